// Shader database bodies: the checked parser, render-path selection and the device objects.
#include "Engine/Render/Shader/ShaderDatabase.h"

#include "Engine/Core/IO/BinaryStreams.h"
#include "Engine/Core/Stream/Stream.h"
#include "Engine/Render/Dx11/DxRenderer.h"
#include "Engine/Render/Shader/DrawRefs.h"
#include "Engine/Render/Shader/ShaderConstants.h"
#include "Engine/Render/Shader/ShaderCreation.h"
#include "Engine/Render/Shader/ShaderSystem.h"
#include "Engine/Render/Texture/TextureManager.h"

#include <cstring>

namespace km
{

namespace
{

// Reads one body, refusing anything that does not fit. Counts are checked against the bytes
// left before anything is allocated for them.
class BodyReader
{
public:
    BodyReader(BinaryStreamReader& reader, ShaderDbError& error) : m_in(reader), m_error(error) {}

    bool fail(const char* what)
    {
        if (!m_error.what)
            m_error.what = what;
        return false;
    }
    bool u32(uint32_t& v) { return m_in.read(v) || fail("truncated"); }
    bool u16(uint16_t& v) { return m_in.read(v) || fail("truncated"); }
    bool u8(uint8_t& v) { return m_in.read(v) || fail("truncated"); }
    bool bytes(void* p, uint64_t n) { return n == 0 || m_in.read(p, n) || fail("truncated"); }
    // A count of records of at least minimumSize bytes each that the rest can hold.
    bool count(uint32_t& n, uint32_t minimumSize)
    {
        if (!u32(n))
            return false;
        return uint64_t(n) * minimumSize <= m_in.remaining() || fail("count passes the end");
    }
    // size more bytes are there.
    bool fits(uint64_t size) { return size <= m_in.remaining() || fail("size passes the end"); }
    bool blob(qvstl::vector<uint8_t>& out)
    {
        uint32_t size = 0;
        if (!count(size, 1))
            return false;
        out.resize(size);
        return bytes(out.data(), size);
    }
    bool guid(Guid& g) { return BinaryStreamReader::readGuid(m_in, g) || fail("truncated"); }
    bool text(String& out)
    {
        out.clear();
        for (;;)
        {
            char c = 0;
            if (!m_in.read(c))
                return fail("unterminated name");
            if (c == 0)
                return true;
            out.push_back(c);
        }
    }
    bool index(uint32_t value, size_t limit, const char* what)
    {
        return value < limit || fail(what);
    }

private:
    BinaryStreamReader& m_in;
    ShaderDbError& m_error;
};

bool readPrograms(BodyReader& in, ShaderDbContent& c)
{
    uint32_t n = 0;
    if (!in.count(n, kProgramMinimumSize))
        return false;
    c.programs.reserve(n);
    for (uint32_t i = 0; i < n; ++i)
    {
        uint32_t total = 0;
        if (!in.u32(total))
            return false;
        if (total < kProgramMinimumSize)
            return in.fail("program record too small");
        if (!in.fits(total - 4))
            return false;
        ShaderProgramRecord* record = new ShaderProgramRecord;
        c.programs.push_back(record);
        record->bytes.resize(total);
        std::memcpy(record->bytes.data(), &total, 4);
        if (!in.bytes(record->bytes.data() + 4, total - 4))
            return false;
        for (uint32_t w = 0; w < kProgramOffsetWordCount; ++w)
            if (record->offsetWord(w) > total)
                return in.fail("program offset outside its record");
        if (!record->entriesFit())
            return in.fail("program entries outside their record");
        record->samplerStates.resize(record->samplerCount(), nullptr);
    }
    return true;
}

bool readTables(BodyReader& in, ShaderDbContent& c)
{
    uint32_t n = 0;
    if (!in.count(n, 4))
        return false;
    c.tables16.reserve(n);
    for (uint32_t i = 0; i < n; ++i)
    {
        ShaderTable16* table = new ShaderTable16;
        c.tables16.push_back(table);
        if (!in.u16(table->count))
            return false;
        table->bytes.resize(size_t(table->count) * 8 + 2);
        if (!in.bytes(table->bytes.data(), table->bytes.size()))
            return false;
    }
    if (!in.count(n, 4))
        return false;
    c.tables32.reserve(n);
    for (uint32_t i = 0; i < n; ++i)
    {
        ShaderTable32* table = new ShaderTable32;
        c.tables32.push_back(table);
        uint32_t words = 0;
        if (!in.count(words, 4))
            return false;
        table->words.resize(words);
        if (!in.bytes(table->words.data(), uint64_t(words) * 4))
            return false;
    }
    return true;
}

// The fields shared by vertex and pixel permutations after the bytecode.
bool readLinks(BodyReader& in, const ShaderDbContent& c, ShaderPermutation& p)
{
    uint32_t program = 0, t16 = 0, t32 = 0;
    if (!in.u32(program) || !in.u32(t16) || !in.u32(t32))
        return false;
    if (!in.index(program, c.programs.size(), "program index out of range") ||
        !in.index(t16, c.tables16.size(), "16-bit table index out of range") ||
        !in.index(t32, c.tables32.size(), "32-bit table index out of range"))
        return false;
    p.program = c.programs[program];
    p.table16 = c.tables16[t16];
    p.table32 = c.tables32[t32];
    return true;
}

bool readVertexPermutations(BodyReader& in, ShaderDbContent& c)
{
    uint32_t n = 0;
    if (!in.count(n, 16 + 4 * 8))
        return false;
    c.vertexPermutations.reserve(n);
    for (uint32_t i = 0; i < n; ++i)
    {
        ShaderPermutation* p = new ShaderPermutation;
        c.vertexPermutations.push_back(p);
        if (!in.guid(p->guid) || !in.blob(p->data) || !readLinks(in, c, *p) ||
            !in.blob(p->signature))
            return false;
        uint32_t elements = 0;
        if (!in.count(elements, kInputElementSize))
            return false;
        p->elements.resize(elements);
        if (!in.bytes(p->elements.data(), uint64_t(elements) * kInputElementSize))
            return false;
        uint32_t names = 0;
        if (!in.count(names, 1))
            return false;
        if (names != elements)
            return in.fail("semantic name count differs from the element count");
        p->semanticNames.resize(names);
        for (uint32_t k = 0; k < names; ++k)
            if (!in.text(p->semanticNames[k]))
                return false;
        if (!in.u32(p->word))
            return false;
    }
    return true;
}

bool readPixelPermutations(BodyReader& in, ShaderDbContent& c)
{
    uint32_t n = 0;
    if (!in.count(n, 16 + 4 * 5))
        return false;
    c.pixelPermutations.reserve(n);
    for (uint32_t i = 0; i < n; ++i)
    {
        ShaderPermutation* p = new ShaderPermutation;
        c.pixelPermutations.push_back(p);
        if (!in.guid(p->guid) || !in.blob(p->data) || !readLinks(in, c, *p) || !in.u32(p->word))
            return false;
    }
    return true;
}

bool readGeometryPermutations(BodyReader& in, ShaderDbContent& c)
{
    uint32_t n = 0;
    if (!in.count(n, 16 + 4 * 2))
        return false;
    c.geometryPermutations.reserve(n);
    for (uint32_t i = 0; i < n; ++i)
    {
        ShaderPermutation* p = new ShaderPermutation;
        c.geometryPermutations.push_back(p);
        if (!in.guid(p->guid) || !in.blob(p->data) || !in.u32(p->word))
            return false;
    }
    return true;
}

bool readSolutions(BodyReader& in, ShaderDbContent& c)
{
    uint32_t n = 0;
    if (!in.count(n, kSolutionSize))
        return false;
    c.solutions.resize(n);
    for (uint32_t i = 0; i < n; ++i)
        if (!in.bytes(c.solutions[i].words, kSolutionSize))
            return false;
    uint32_t m = 0;
    if (!in.count(m, sizeof(ShaderPermutationKey)))
        return false;
    if (m != n)
        return in.fail("key count differs from the solution count");
    c.keys.resize(m);
    if (!in.bytes(c.keys.data(), uint64_t(m) * sizeof(ShaderPermutationKey)))
        return false;
    for (uint32_t i = 0; i < n; ++i)
    {
        ShaderSolution& s = c.solutions[i];
        const uint32_t* w = s.words;
        if (!in.index(w[6], c.vertexPermutations.size(), "vertex permutation index out of range") ||
            !in.index(w[8], c.pixelPermutations.size(), "pixel permutation index out of range") ||
            !in.index(w[12], c.programs.size(), "program index out of range") ||
            !in.index(w[14], c.programs.size(), "program index out of range"))
            return false;
        s.vertexPermutation = c.vertexPermutations[w[6]];
        s.pixelPermutation = c.pixelPermutations[w[8]];
        s.program0 = c.programs[w[12]];
        s.program1 = c.programs[w[14]];
        if (w[10] == kNoGeometryPermutation && w[11] == kNoGeometryPermutation)
        {
            // No geometry permutation: both words read 0 from now on.
            s.words[10] = 0;
            s.words[11] = 0;
            s.geometryPermutation = nullptr;
        }
        else
        {
            if (!in.index(w[10], c.geometryPermutations.size(),
                          "geometry permutation index out of range"))
                return false;
            s.geometryPermutation = c.geometryPermutations[w[10]];
        }
        s.key = &c.keys[i];
        s.keyHash = permutationKeyHash(c.keys[i]);
        s.words[0] = uint32_t(s.keyHash);
        s.words[1] = uint32_t(s.keyHash >> 32);
    }
    return true;
}

bool readGeometryDeclarations(BodyReader& in, ShaderDbContent& c)
{
    uint32_t n = 0;
    if (!in.count(n, 4 + sizeof(GeometryDeclaration)))
        return false;
    c.geometryDeclarations.reserve(n);
    for (uint32_t i = 0; i < n; ++i)
    {
        uint32_t hash = 0;
        GeometryDeclaration declaration;
        if (!in.u32(hash) || !in.bytes(&declaration, sizeof(declaration)))
            return false;
        GeometryDeclarationObject* object =
            new GeometryDeclarationObject(nullptr, declaration, hash, false);
        object->addRef();
        c.geometryDeclarations.push_back(object);
    }
    return true;
}

bool readParameters(BodyReader& in, qvstl::vector<ShaderParameterRecord>& out, bool texture)
{
    uint32_t n = 0;
    // A name's terminator and the three or four words.
    if (!in.count(n, texture ? 17 : 13))
        return false;
    if (n > 0xFFFF)
        return in.fail("too many parameters");
    out.resize(n);
    for (ShaderParameterRecord& p : out)
    {
        if (!in.text(p.name))
            return false;
        if (texture && !in.u32(p.slot))
            return false;
        if (!in.u32(p.words[0]) || !in.u32(p.words[1]) || !in.bytes(p.value, 4))
            return false;
        if (!texture)
            p.slot = kUnassignedSlot;
    }
    return true;
}

bool readSurfaceShaders(BodyReader& in, ShaderDbContent& c)
{
    uint32_t n = 0;
    // Name hash, type, the four flag bytes, eight switch ids and three counts: 56 bytes.
    if (!in.count(n, 4 * 3 + 4 * 8 + 4 * 3))
        return false;
    for (uint32_t i = 0; i < n; ++i)
    {
        SurfaceShaderEntry* e = new SurfaceShaderEntry;
        uint32_t type = 0;
        uint8_t spare = 0;
        bool ok = in.u32(e->nameHash) && in.u32(type) && in.u8(e->flags) && in.u8(e->switchCount) &&
                  in.u8(e->defaultSwitchBits) && in.u8(spare) &&
                  in.bytes(e->switchIds, sizeof(e->switchIds));
        ok = ok && (type <= SurfaceShaderType_TransparentDecal || in.fail("unknown shader type"));
        ok = ok && (e->switchCount <= kMaxStaticSwitches || in.fail("too many static switches"));
        e->type = SurfaceShaderType(type);
        ok = ok && readParameters(in, e->values, false) && readParameters(in, e->textures, true);
        uint32_t s = 0;
        ok = ok && in.count(s, 2);
        if (ok)
        {
            e->solutionIndexes.resize(s);
            ok = in.bytes(e->solutionIndexes.data(), uint64_t(s) * 2);
            for (uint32_t k = 0; ok && k < s; ++k)
                ok = in.index(e->solutionIndexes[k], c.solutions.size(),
                              "solution index out of range");
        }
        if (ok && c.surfaceShaders.find(e->nameHash) != c.surfaceShaders.end())
            ok = in.fail("surface shader listed twice");
        if (!ok)
        {
            delete e;
            return false;
        }
        c.valueParameterCount += uint32_t(e->values.size());
        c.surfaceShaders.insert_or_assign(e->nameHash, e);
    }
    return true;
}

} // namespace

uint32_t ShaderProgramRecord::offsetWord(uint32_t i) const
{
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + kProgramOffsetWords[i], 4);
    return v;
}

namespace
{

uint32_t readU16(const qvstl::vector<uint8_t>& bytes, uint32_t at)
{
    uint16_t v = 0;
    std::memcpy(&v, bytes.data() + at, 2);
    return v;
}

uint32_t readU32(const uint8_t* at)
{
    uint32_t v = 0;
    std::memcpy(&v, at, 4);
    return v;
}

// count entries of entrySize at offset, or 0 when they do not fit in a record of size bytes.
uint32_t fittedCount(uint32_t offset, uint32_t count, uint32_t entrySize, uint32_t size)
{
    return uint64_t(offset) + uint64_t(count) * entrySize <= size ? count : 0;
}

} // namespace

uint32_t ShaderProgramRecord::constantFunctionCount() const
{
    return size() >= kProgramMinimumSize ? bytes[kProgramConstantFunctionCountByte] : 0;
}

const uint8_t* ShaderProgramRecord::staticConstants(uint32_t* firstRegister,
                                                    uint32_t* registerCount) const
{
    *firstRegister = 0;
    *registerCount = 0;
    if (size() < kProgramMinimumSize)
        return nullptr;
    const uint32_t count =
        fittedCount(offsetWord(0), readU16(bytes, kProgramStaticCountByte), 16, size());
    if (count == 0)
        return nullptr;
    *firstRegister = readU16(bytes, kProgramStaticRegisterByte);
    *registerCount = count;
    return bytes.data() + offsetWord(0);
}

uint32_t ShaderProgramRecord::externalValueCount() const
{
    if (size() < kProgramMinimumSize)
        return 0;
    return fittedCount(offsetWord(2), bytes[kProgramExternalValueCountByte],
                       kExternalValueEntrySize, size());
}

ShaderExternalValue ShaderProgramRecord::externalValue(uint32_t i) const
{
    const uint8_t* e = bytes.data() + offsetWord(2) + i * kExternalValueEntrySize;
    ShaderExternalValue v;
    v.parameter = readU32(e);
    v.registerCount = readU32(e + 4);
    std::memcpy(v.defaultValue, e + 8, 16);
    return v;
}

uint32_t ShaderProgramRecord::parameterTextureCount() const
{
    if (size() < kProgramMinimumSize)
        return 0;
    return fittedCount(offsetWord(3), bytes[kProgramParameterTextureCountByte],
                       kParameterTextureEntrySize, size());
}

ShaderParameterTexture ShaderProgramRecord::parameterTexture(uint32_t i) const
{
    const uint8_t* e = bytes.data() + offsetWord(3) + i * kParameterTextureEntrySize;
    return {readU32(e), readU32(e + 4), readU32(e + 8)};
}

uint32_t ShaderProgramRecord::programTextureCount() const
{
    if (size() < kProgramMinimumSize)
        return 0;
    return fittedCount(offsetWord(1), textureBindingCount(), kTextureBindingEntrySize, size());
}

ShaderProgramTexture ShaderProgramRecord::programTexture(uint32_t i) const
{
    const uint8_t* e = bytes.data() + offsetWord(1) + i * kTextureBindingEntrySize;
    return {readU32(e + kTextureBindingSlotOffset), readU32(e + kTextureBindingTextureOffset)};
}

bool ShaderProgramRecord::entriesFit() const
{
    if (size() < kProgramMinimumSize)
        return false;
    uint32_t first = 0;
    uint32_t count = 0;
    staticConstants(&first, &count);
    return count == readU16(bytes, kProgramStaticCountByte) &&
           externalValueCount() == bytes[kProgramExternalValueCountByte] &&
           parameterTextureCount() == bytes[kProgramParameterTextureCountByte] &&
           programTextureCount() == textureBindingCount() &&
           fittedCount(offsetWord(4), samplerCount(), kSamplerEntrySize, size()) == samplerCount();
}

void ShaderDbContent::clear()
{
    for (ShaderSolution& solution : solutions)
    {
        unregisterDrawObject(solution.drawRef);
        solution.drawRef = 0;
    }
    for (ShaderProgramRecord* p : programs)
        delete p;
    for (ShaderTable16* t : tables16)
        delete t;
    for (ShaderTable32* t : tables32)
        delete t;
    for (ShaderPermutation* p : vertexPermutations)
        delete p;
    for (ShaderPermutation* p : pixelPermutations)
        delete p;
    for (ShaderPermutation* p : geometryPermutations)
        delete p;
    for (GeometryDeclarationObject* g : geometryDeclarations)
        g->release();
    for (auto& entry : surfaceShaders)
        delete entry.second;
    programs.clear();
    tables16.clear();
    tables32.clear();
    vertexPermutations.clear();
    pixelPermutations.clear();
    geometryPermutations.clear();
    solutions.clear();
    keys.clear();
    geometryDeclarations.clear();
    surfaceShaders.clear();
    valueParameterCount = 0;
    headerWord = 0;
    renderPath = 0;
}

bool readShaderDbBody(BinaryStreamReader& reader, uint32_t wantedPath, ShaderDbContent& content,
                      ShaderDbError& error)
{
    content.clear();
    error = ShaderDbError();
    BodyReader in(reader, error);
    if (!in.u32(content.headerWord) || !in.u32(content.renderPath))
        return false;
    if (content.renderPath != wantedPath)
    {
        error.what = nullptr;
        content.clear();
        return false;
    }
    using Step = bool (*)(BodyReader&, ShaderDbContent&);
    static const Step kSteps[] = {&readPrograms,
                                  &readTables, // sections 2 and 3
                                  &readVertexPermutations,
                                  &readPixelPermutations,
                                  &readGeometryPermutations,
                                  &readSolutions,
                                  &readGeometryDeclarations,
                                  &readSurfaceShaders};
    static const uint32_t kSections[] = {1, 2, 4, 5, 6, 7, 8, 9};
    for (uint32_t i = 0; i < sizeof(kSteps) / sizeof(kSteps[0]); ++i)
    {
        if (!kSteps[i](in, content))
        {
            error.section = kSections[i];
            if (!error.what)
                error.what = "malformed";
            content.clear();
            return false;
        }
    }
    return true;
}

bool selectRenderPath(Stream& stream, uint32_t wantedPath, const char* name)
{
    BinaryStreamReader in(&stream);
    uint32_t pathCount = 0;
    if (!in.read(pathCount))
    {
        shaderLog("ShaderDb: \"%s\" is truncated before its path list", name ? name : "");
        return false;
    }
    char available[256] = {};
    size_t length = 0;
    for (uint32_t i = 0; i < pathCount; ++i)
    {
        uint32_t path = 0;
        uint32_t size = 0;
        if (!in.read(path) || !in.read(size) || size > in.remaining())
        {
            shaderLog("ShaderDb: \"%s\" has a path entry that passes the end of the file",
                      name ? name : "");
            return false;
        }
        if (path >= ShaderRenderPathCount)
        {
            shaderLog("ShaderDb: \"%s\" names the unknown render path %u", name ? name : "", path);
            return false;
        }
        if (path == wantedPath)
            return true;
        const char* shortName = shaderRenderPathShortName(path);
        const int written = std::snprintf(available + length, sizeof(available) - length, "%s%s",
                                          length ? ", " : "", shortName);
        if (written > 0)
            length = std::min(sizeof(available) - 1, length + size_t(written));
        in.skip(size);
    }
    if (name)
        shaderLog("Wanted shader path %s wasn't found in shader solution database %s, available "
                  "paths: %s",
                  shaderRenderPathName(wantedPath), name, available);
    return false;
}

// ---- ShaderDatabase ----------------------------------------------------------------------------

ShaderDatabase::ShaderDatabase(Allocator& allocator, const char* name, ShaderSystem* system)
    : m_allocator(&allocator), m_system(system)
{
    if (name)
        m_name.assign(name, std::strlen(name));
}

ShaderDatabase::~ShaderDatabase() = default;

uint32_t ShaderDatabase::release()
{
    const uint32_t left = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

const SurfaceShaderEntry* ShaderDatabase::findSurfaceShader(uint32_t nameHash) const
{
    auto it = m_content.surfaceShaders.find(nameHash);
    return it == m_content.surfaceShaders.end() ? nullptr : it->second;
}

void ShaderDatabase::unloadBase()
{
    m_ready.store(false, std::memory_order_release);
    if (m_system)
        m_system->removeDatabase(this);
    m_content.clear();
    m_loaded = false;
}

// ---- DxShaderDatabase --------------------------------------------------------------------------

namespace
{

class OwnershipScope
{
public:
    explicit OwnershipScope(DxRenderer* renderer) : m_renderer(renderer)
    {
        m_renderer->lockThreadOwnership();
    }
    ~OwnershipScope() { m_renderer->unlockThreadOwnership(); }

private:
    DxRenderer* m_renderer;
};

void releaseShader(ShaderPermutation& p)
{
    if (Platform::ID3D11DeviceChild* shader = p.shader.exchange(nullptr))
        shader->Release();
}

template <class T> void releaseObject(T*& object)
{
    if (object)
    {
        object->Release();
        object = nullptr;
    }
}

} // namespace

DxShaderDatabase::DxShaderDatabase(Allocator& allocator, const char* name, ShaderSystem* system)
    : ShaderDatabase(allocator, name, system)
{
}

DxShaderDatabase::~DxShaderDatabase()
{
    unload();
}

const ShaderSolution* DxShaderDatabase::getSolution(uint32_t index) const
{
    return index < m_content.solutions.size() ? &m_content.solutions[index] : nullptr;
}

bool DxShaderDatabase::load(Stream& stream, uint32_t flag)
{
    m_loadedByShaderSystem = flag;
    const uint32_t wanted = m_system ? m_system->getRenderPath() : ShaderRenderPath_Dx11;
    if (!g_dxRenderer)
        return false;
    BinaryStreamReader reader(&stream);
    ShaderDbError error;
    if (!readShaderDbBody(reader, wanted, m_content, error))
    {
        if (error.what)
            shaderLog("ShaderDb: \"%s\" refused: %s (section %u)", getName(), error.what,
                      error.section);
        return false;
    }
    for (ShaderSolution& solution : m_content.solutions)
        solution.drawRef = registerDrawObject(&solution);
    // Registers come from the file: entries outside the function buffers are never written
    // (the write is bounded); the load says how many there are.
    if (m_system)
    {
        const ShaderSystemSettings& s = *m_system->getSettings();
        uint32_t overruns = 0;
        for (const ShaderPermutation* p : m_content.vertexPermutations)
            overruns += countConstantListOverruns(p->table16, s.DxVsFunctionConstantBufferSize);
        for (const ShaderPermutation* p : m_content.pixelPermutations)
            overruns += countConstantListOverruns(p->table16, s.DxPsFunctionConstantBufferSize);
        if (overruns)
            shaderLog("ShaderDb: \"%s\": %u constant functions outside their buffers are not "
                      "written",
                      getName(), overruns);
    }
    createInputLayouts();
    createShaders();
    m_loaded = true;
    if (m_system)
        m_system->addDatabase(this);
    return true;
}

void DxShaderDatabase::createInputLayouts()
{
    DxRenderer* renderer = g_dxRenderer;
    OwnershipScope ownership(renderer);
    for (ShaderPermutation* p : m_content.vertexPermutations)
    {
        qvstl::vector<Platform::D3D11_INPUT_ELEMENT_DESC> namedElements(p->elements.size());
        for (size_t i = 0; i < p->elements.size(); ++i)
        {
            const ShaderInputElement& e = p->elements[i];
            namedElements[i] = {p->semanticNames[i].c_str(),
                                e.semanticIndex,
                                Platform::DXGI_FORMAT(e.format),
                                e.inputSlot,
                                e.alignedByteOffset,
                                Platform::D3D11_INPUT_CLASSIFICATION(e.inputSlotClass),
                                e.instanceDataStepRate};
        }
        releaseObject(p->inputLayout);
        checkDxResult(renderer->getDevice()->CreateInputLayout(
                          namedElements.data(), uint32_t(namedElements.size()), p->signature.data(),
                          p->signature.size(), &p->inputLayout),
                      "g_dxRenderer->getDevice()->CreateInputLayout( namedElements.data(), "
                      "namedElements.size(), signatureData.data(), signatureData.size(), "
                      "&permutation->inputLayout.assignGet())");
        // The signature and names are not kept.
        p->signature.clear();
        p->signature.shrink_to_fit();
        p->semanticNames.clear();
        p->semanticNames.shrink_to_fit();
    }
}

void DxShaderDatabase::createShaders()
{
    if (!m_system || !g_dxRenderer)
        return;
    OwnershipScope ownership(g_dxRenderer);
    createDatabaseShaders(*this, *m_system->getSettings());
}

void createProgramSamplerStates(ShaderProgramRecord& record, Platform::ID3D11Device* device)
{
    for (uint32_t s = 0; s < record.samplerCount() && s < record.samplerStates.size(); ++s)
    {
        Platform::D3D11_SAMPLER_DESC desc;
        std::memcpy(&desc, record.samplerEntry(s) + kSamplerDescOffset, sizeof(desc));
        releaseObject(record.samplerStates[s]);
        checkDxResult(device->CreateSamplerState(&desc, &record.samplerStates[s]),
                      "device->CreateSamplerState(&state.desc, &state.state.assignGet())");
    }
}

void DxShaderDatabase::createResources()
{
    DxRenderer* renderer = g_dxRenderer;
    if (!renderer || !m_loaded)
        return;
    OwnershipScope ownership(renderer);
    uint32_t bindingCount = 0;
    for (ShaderProgramRecord* record : m_content.programs)
    {
        for (uint32_t w = 0; w < kProgramOffsetWordCount; ++w)
            record->addresses[w] = record->bytes.data() + record->offsetWord(w);
        createProgramSamplerStates(*record, renderer->getDevice());
        bindingCount += record->textureBindingCount();
    }
    qvstl::vector<TextureBindingEntry> entries;
    entries.reserve(bindingCount);
    for (ShaderProgramRecord* record : m_content.programs)
        for (uint32_t t = 0; t < record->textureBindingCount(); ++t)
            entries.push_back({record->textureBinding(t) + 8, record->textureBinding(t) + 136});
    qvstl::vector<TextureValueParameter> values;
    values.reserve(m_content.valueParameterCount);
    for (auto& entry : m_content.surfaceShaders)
        for (ShaderParameterRecord& p : entry.second->values)
            values.push_back({p.name.c_str(), &p.slot});
    if (g_textureManager)
        g_textureManager->registerTextureBindings(this, entries.data(), uint32_t(entries.size()),
                                                  values.data(), uint32_t(values.size()));
    m_ready.store(true, std::memory_order_release);
}

void DxShaderDatabase::unload()
{
    DxRenderer* renderer = g_dxRenderer;
    if (renderer)
    {
        OwnershipScope ownership(renderer);
        if (g_textureManager)
            g_textureManager->unregisterTextureBindings(this);
        for (ShaderProgramRecord* record : m_content.programs)
            for (Platform::ID3D11SamplerState*& state : record->samplerStates)
                releaseObject(state);
        for (ShaderPermutation* p : m_content.vertexPermutations)
        {
            releaseShader(*p);
            releaseObject(p->inputLayout);
        }
        for (ShaderPermutation* p : m_content.pixelPermutations)
            releaseShader(*p);
        for (ShaderPermutation* p : m_content.geometryPermutations)
            releaseShader(*p);
    }
    unloadBase();
}

bool DxShaderDatabase::reload(Stream& stream)
{
    unload();
    return load(stream, 0);
}

// ---- Resource handler -------------------------------------------------------------------------

ShaderDatabase* ShaderDatabaseResourceHandler::create(Allocator& allocator, const char* name,
                                                      Stream& stream)
{
    ShaderDatabase* database = m_system->createDatabase(allocator, name);
    if (!database)
        return nullptr;
    database->addRef();
    if (selectRenderPath(stream, m_system->getRenderPath(), name) &&
        m_system->getSettings()->DatabaseLoadingEnable)
        database->load(stream, 0);
    return database;
}

void ShaderDatabaseResourceHandler::finish(ShaderDatabase& database)
{
    database.createResources();
}

bool ShaderDatabaseResourceHandler::reload(ShaderDatabase& database, Stream& stream)
{
    if (!selectRenderPath(stream, m_system->getRenderPath(), database.getName()))
    {
        // Nothing for this path any more: the database empties.
        database.unload();
        return false;
    }
    return database.reload(stream);
}

} // namespace km

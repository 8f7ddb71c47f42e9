#include "Engine/Render/Shader/Dx11/DxShaderProgramDatabase.h"

#include "Engine/Core/IO/BinaryStreams.h"
#include "Engine/Core/Jobs/JobScheduler.h"
#include "Engine/Core/Jobs/ParallelForJob.h"
#include "Engine/Core/Text/TextUtil.h"
#include "Engine/Render/Dx11/DxRenderer.h"
#include "Engine/Render/Formats/RenderFormats.h"
#include "Engine/Render/Shader/ShaderDatabase.h"
#include "Engine/Render/Shader/ShaderSystem.h"
#include "Platform/Graphics/Dxbc.h"
#include "Platform/Graphics/ShaderReflection.h"

#include <algorithm>

namespace km
{

DxShaderProgramDatabase* g_dxShaderProgramDatabase = nullptr;

namespace
{

// The kinds in the order the file stores them.
constexpr DxProgramKind kFileOrder[DxProgramKindCount] = {
    DxProgramKind_Vertex, DxProgramKind_Pixel,    DxProgramKind_Hull,
    DxProgramKind_Domain, DxProgramKind_Geometry, DxProgramKind_Compute};

// The program kind behind each slot position; the fifth position has none.
constexpr int32_t kSlotProgramKind[DxSlotKindCount] = {
    DxProgramKind_Vertex, DxProgramKind_Pixel, DxProgramKind_Hull, DxProgramKind_Domain, -1,
    DxProgramKind_Compute};

template <class T> void releaseObject(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

bool fail(const char** error, const char* text)
{
    if (error)
        *error = text;
    return false;
}

bool readSection(BinaryStreamReader& in, DxShaderProgramContent& out, const char** error)
{
    for (DxProgramKind kind : kFileOrder)
    {
        uint32_t count = 0;
        if (!in.read(count) || count > in.remaining() / 4)
            return fail(error, "program count passes the end of the section");
        if (kind != DxProgramKind_Geometry)
            out.programs[kind].reserve(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            uint32_t length = 0;
            if (!in.read(length) || length > in.remaining())
                return fail(error, "program bytecode passes the end of the section");
            if (kind == DxProgramKind_Geometry)
            {
                // Geometry programs are not used by the screen passes.
                in.skip(length);
                continue;
            }
            DxShaderProgram* program = new DxShaderProgram;
            out.programs[kind].push_back(program);
            program->m_bytecode.resize(length);
            if (length && !in.read(program->m_bytecode.data(), length))
                return fail(error, "program bytecode passes the end of the section");
            if (kind == DxProgramKind_Vertex)
            {
                if (!in.read(&program->m_declaration, sizeof(GeometryDeclaration)))
                    return fail(error, "geometry declaration passes the end of the section");
                if (program->m_declaration.elementCount > 16)
                    return fail(error, "geometry declaration has more than 16 elements");
            }
        }
    }
    out.slots.resize(kDxProgramSlotCount);
    if (!in.read(out.slots.data(), kDxProgramSlotCount * sizeof(DxProgramSlot)))
        return fail(error, "slot table passes the end of the section");
    uint32_t keyCount = 0;
    if (!in.read(keyCount) || keyCount > in.remaining() / sizeof(DxProgramKey))
        return fail(error, "key vector passes the end of the section");
    out.keys.resize(keyCount);
    if (keyCount && !in.read(out.keys.data(), uint64_t(keyCount) * sizeof(DxProgramKey)))
        return fail(error, "key vector passes the end of the section");
    for (const DxProgramSlot& slot : out.slots)
        for (uint32_t k = 0; k < DxSlotKindCount; ++k)
        {
            const uint32_t end = uint32_t(slot.starts[k]) + slot.counts[k];
            if (end > keyCount)
                return fail(error, "slot key range passes the key vector");
            if (kSlotProgramKind[k] < 0)
                continue;
            const size_t programs = out.programs[kSlotProgramKind[k]].size();
            for (uint32_t i = slot.starts[k]; i < end; ++i)
                if (out.keys[i].program >= programs)
                    return fail(error, "key names a program past its kind");
        }
    return true;
}

void createVertexJob(void* element)
{
    createShaderProgram(DxProgramKind_Vertex, **static_cast<DxShaderProgram**>(element));
}
void createPixelJob(void* element)
{
    createShaderProgram(DxProgramKind_Pixel, **static_cast<DxShaderProgram**>(element));
}
void createHullJob(void* element)
{
    createShaderProgram(DxProgramKind_Hull, **static_cast<DxShaderProgram**>(element));
}
void createDomainJob(void* element)
{
    createShaderProgram(DxProgramKind_Domain, **static_cast<DxShaderProgram**>(element));
}
void createComputeJob(void* element)
{
    createShaderProgram(DxProgramKind_Compute, **static_cast<DxShaderProgram**>(element));
}

Platform::ID3D11DeviceChild* createShaderObject(Platform::ID3D11Device* device, DxProgramKind kind,
                                                const qvstl::vector<uint8_t>& code)
{
    switch (kind)
    {
    case DxProgramKind_Vertex:
    {
        Platform::ID3D11VertexShader* shader = nullptr;
        checkDxResult(device->CreateVertexShader(code.data(), code.size(), nullptr, &shader),
                      "g_dxRenderer->getDevice()->CreateVertexShader( shader->m_bytecode.data(), "
                      "shader->m_bytecode.size(), 0, &shader->m_shader.assignGet())");
        return shader;
    }
    case DxProgramKind_Pixel:
    {
        Platform::ID3D11PixelShader* shader = nullptr;
        checkDxResult(device->CreatePixelShader(code.data(), code.size(), nullptr, &shader),
                      "g_dxRenderer->getDevice()->CreatePixelShader( shader->m_bytecode.data(), "
                      "shader->m_bytecode.size(), 0, &shader->m_shader.assignGet())");
        return shader;
    }
    case DxProgramKind_Hull:
    {
        Platform::ID3D11HullShader* shader = nullptr;
        checkDxResult(device->CreateHullShader(code.data(), code.size(), nullptr, &shader),
                      "g_dxRenderer->getDevice()->CreateHullShader( shader->m_bytecode.data(), "
                      "shader->m_bytecode.size(), 0, &shader->m_shader.assignGet())");
        return shader;
    }
    case DxProgramKind_Domain:
    {
        Platform::ID3D11DomainShader* shader = nullptr;
        checkDxResult(device->CreateDomainShader(code.data(), code.size(), nullptr, &shader),
                      "g_dxRenderer->getDevice()->CreateDomainShader( shader->m_bytecode.data(), "
                      "shader->m_bytecode.size(), 0, &shader->m_shader.assignGet())");
        return shader;
    }
    case DxProgramKind_Compute:
    {
        Platform::ID3D11ComputeShader* shader = nullptr;
        checkDxResult(device->CreateComputeShader(code.data(), code.size(), nullptr, &shader),
                      "g_dxRenderer->getDevice()->CreateComputeShader( shader->m_bytecode.data(), "
                      "shader->m_bytecode.size(), 0, &shader->m_shader.assignGet())");
        return shader;
    }
    default:
        return nullptr;
    }
}

void createInputLayout(Platform::ID3D11Device* device, DxShaderProgram& program)
{
    const GeometryDeclaration& geomDesc = program.m_declaration;
    Platform::D3D11_INPUT_ELEMENT_DESC dxElements[16] = {};
    const uint32_t count = std::min<uint32_t>(geomDesc.elementCount, 16);
    for (uint32_t i = 0; i < count; ++i)
    {
        const GeometryElement e = geometryElement(geomDesc, i);
        const bool instanced = geometryStreamInstanced(geomDesc, e.stream);
        dxElements[i] = {"TEXCOORD",
                         i,
                         getVertexElementFormat(e.format),
                         e.stream,
                         e.offset,
                         instanced ? Platform::D3D11_INPUT_PER_INSTANCE_DATA
                                   : Platform::D3D11_INPUT_PER_VERTEX_DATA,
                         instanced ? 1u : 0u};
    }
    Platform::ID3D11InputLayout* layout = nullptr;
    checkDxResult(device->CreateInputLayout(dxElements, count, program.m_bytecode.data(),
                                            program.m_bytecode.size(), &layout),
                  "g_dxRenderer->getDevice()->CreateInputLayout( dxElements, "
                  "geomDesc.elementCount, bytecodeData, bytecodeSize, &layout)");
    releaseObject(program.m_inputLayout);
    program.m_inputLayout = layout;
}

void putEntry(qvstl::vector<DxReflectionEntry>& table, uint32_t hash, uint32_t first,
              uint32_t second)
{
    for (DxReflectionEntry& e : table)
        if (e.hash == hash)
        {
            e.first = uint16_t(first);
            e.second = uint16_t(second);
            return;
        }
    table.push_back({hash, uint16_t(first), uint16_t(second)});
}

} // namespace

// ---- programs and content ------------------------------------------------------------------

DxShaderProgram::~DxShaderProgram()
{
    releaseObjects();
}

void DxShaderProgram::releaseObjects()
{
    releaseObject(m_shader);
    releaseObject(m_inputLayout);
    m_reflection.clear();
}

const DxReflectionEntry* DxShaderProgram::find(uint32_t hash) const
{
    auto it = std::lower_bound(m_reflection.begin(), m_reflection.end(), hash,
                               [](const DxReflectionEntry& e, uint32_t h) { return e.hash < h; });
    return it != m_reflection.end() && it->hash == hash ? &*it : nullptr;
}

void DxShaderProgramContent::clear()
{
    for (auto& kind : programs)
    {
        for (DxShaderProgram* p : kind)
            delete p;
        kind.clear();
    }
    slots.clear();
    keys.clear();
}

bool readShaderProgramSection(Stream& stream, uint32_t renderPath, DxShaderProgramContent& out,
                              const char** error)
{
    out.clear();
    if (!selectRenderPath(stream, renderPath, nullptr))
        return fail(error, nullptr);
    BinaryStreamReader in(&stream);
    if (readSection(in, out, error))
        return true;
    out.clear();
    return false;
}

bool reflectShaderProgram(DxShaderProgram& program)
{
    program.m_reflection.clear();
    Platform::ID3D11ShaderReflection* reflection = nullptr;
    if (checkDxResult(
            Platform::D3DReflect(program.m_bytecode.data(), program.m_bytecode.size(), &reflection),
            "D3DReflect( bytecode, bytecodeSize, IID_ID3D11ShaderReflection, "
            "(void**)&reflection.assignGet())") < 0 ||
        !reflection)
        return false;
    Platform::D3D11_SHADER_DESC desc = {};
    reflection->GetDesc(&desc);
    qvstl::vector<DxReflectionEntry> samplers; // hash and bind point
    for (uint32_t resIt = 0; resIt < desc.BoundResources; ++resIt)
    {
        Platform::D3D11_SHADER_INPUT_BIND_DESC resDesc = {};
        if (reflection->GetResourceBindingDesc(resIt, &resDesc) < 0 || !resDesc.Name)
            continue;
        const uint32_t hash = hashStringNoCase(resDesc.Name);
        if (resDesc.Type == Platform::D3D_SIT_TEXTURE)
            putEntry(program.m_reflection, hash, resDesc.BindPoint, resDesc.BindPoint);
        else if (resDesc.Type == Platform::D3D_SIT_SAMPLER)
            putEntry(samplers, hash, resDesc.BindPoint, 0);
    }
    // A sampler joins the texture of its name; samplers without one are dropped.
    for (DxReflectionEntry& e : program.m_reflection)
        for (auto it = samplers.begin(); it != samplers.end(); ++it)
            if (it->hash == e.hash)
            {
                e.first = it->first;
                samplers.erase(it);
                break;
            }
    // The constants come last, so they win over a texture of the same hash.
    Platform::ID3D11ShaderReflectionConstantBuffer* cbReflection =
        reflection->GetConstantBufferByName("$Globals");
    Platform::D3D11_SHADER_BUFFER_DESC bufferDesc = {};
    if (cbReflection && cbReflection->GetDesc(&bufferDesc) >= 0)
        for (uint32_t v = 0; v < bufferDesc.Variables; ++v)
        {
            Platform::ID3D11ShaderReflectionVariable* var = cbReflection->GetVariableByIndex(v);
            Platform::D3D11_SHADER_VARIABLE_DESC varDesc = {};
            if (!var || var->GetDesc(&varDesc) < 0 || !varDesc.Name)
                continue;
            putEntry(program.m_reflection, hashStringNoCase(varDesc.Name), varDesc.StartOffset,
                     varDesc.Size);
        }
    std::sort(program.m_reflection.begin(), program.m_reflection.end(),
              [](const DxReflectionEntry& a, const DxReflectionEntry& b)
              { return a.hash < b.hash; });
    reflection->Release();
    return true;
}

void createShaderProgram(DxProgramKind kind, DxShaderProgram& program)
{
    DxRenderer* renderer = g_dxRenderer;
    if (!renderer)
        return;
    Platform::ID3D11Device* device = renderer->getDevice();
    releaseObject(program.m_shader);
    program.m_shader = createShaderObject(device, kind, program.m_bytecode);
    reflectShaderProgram(program);
    if (kind == DxProgramKind_Vertex)
        createInputLayout(device, program);
}

// ---- database ------------------------------------------------------------------------------

DxShaderProgramDatabase::DxShaderProgramDatabase(Allocator& allocator) : m_allocator(&allocator)
{
    g_dxShaderProgramDatabase = this;
}

DxShaderProgramDatabase::~DxShaderProgramDatabase()
{
    freePrograms();
    if (g_dxShaderProgramDatabase == this)
        g_dxShaderProgramDatabase = nullptr;
}

void DxShaderProgramDatabase::release()
{
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

void DxShaderProgramDatabase::freePrograms()
{
    m_content.clear();
}

bool DxShaderProgramDatabase::load(Stream& stream)
{
    m_renderPath = g_shaderSystem ? g_shaderSystem->getRenderPath() : ShaderRenderPath_Dx11;
    const char* error = nullptr;
    if (!readShaderProgramSection(stream, m_renderPath, m_content, &error))
    {
        if (!error)
            return true; // no section for this path: an empty database
        shaderLog("DxShaderProgramDatabase refused: %s", error);
        return false;
    }
    createPrograms();
    return true;
}

bool DxShaderProgramDatabase::reload(Stream& stream)
{
    freePrograms();
    return load(stream);
}

void DxShaderProgramDatabase::createPrograms()
{
    if (!g_dxRenderer)
        return;
    struct Group
    {
        const char* name;
        DxProgramKind kind;
        ParallelForJob::Callback callback;
    };
    static const Group s_groups[5] = {
        {"shadProgCreatePs", DxProgramKind_Pixel, &createPixelJob},
        {"shadProgCreateVs", DxProgramKind_Vertex, &createVertexJob},
        {"shadProgCreateHs", DxProgramKind_Hull, &createHullJob},
        {"shadProgCreateDs", DxProgramKind_Domain, &createDomainJob},
        {"shadProgCreateCs", DxProgramKind_Compute, &createComputeJob},
    };
    ParallelForJob jobs[5];
    for (uint32_t g = 0; g < 5; ++g)
    {
        qvstl::vector<DxShaderProgram*>& programs = m_content.programs[s_groups[g].kind];
        jobs[g].start(s_groups[g].name, s_groups[g].callback, uint32_t(programs.size()),
                      programs.data(), uint32_t(sizeof(DxShaderProgram*)), kDxProgramCreateBatch);
    }
    for (ParallelForJob& job : jobs)
        waitForJob(job.completion, 63);
}

const DxShaderProgram* DxShaderProgramDatabase::find(DxSlotKind slotKind, DxProgramKind kind,
                                                     uint32_t slot, uint32_t key) const
{
    if (slot >= m_content.slots.size())
        return nullptr;
    const DxProgramSlot& entry = m_content.slots[slot];
    const uint32_t start = entry.starts[slotKind];
    const uint32_t end = start + entry.counts[slotKind];
    if (end > m_content.keys.size())
        return nullptr;
    for (uint32_t i = start; i < end; ++i)
    {
        const DxProgramKey& k = m_content.keys[i];
        if (k.key < key)
            continue;
        if (k.key != key)
            return nullptr;
        return program(kind, k.program);
    }
    return nullptr;
}

DxProgramSelection DxShaderProgramDatabase::getProgram(uint32_t slot, const uint32_t keys[2]) const
{
    DxProgramSelection selection;
    selection.pixel = find(DxSlotKind_Pixel, DxProgramKind_Pixel, slot, keys[0]);
    selection.vertex = find(DxSlotKind_Vertex, DxProgramKind_Vertex, slot, keys[1]);
    return selection;
}

const DxShaderProgram* DxShaderProgramDatabase::getComputeProgram(uint32_t slot, uint32_t key) const
{
    return find(DxSlotKind_Compute, DxProgramKind_Compute, slot, key);
}

const DxShaderProgram* DxShaderProgramDatabase::getHullProgram(uint32_t slot, uint32_t key) const
{
    return find(DxSlotKind_Hull, DxProgramKind_Hull, slot, key);
}

const DxShaderProgram* DxShaderProgramDatabase::getDomainProgram(uint32_t slot, uint32_t key) const
{
    return find(DxSlotKind_Domain, DxProgramKind_Domain, slot, key);
}

// ---- resource handler ----------------------------------------------------------------------

DxShaderProgramDatabase* DxShaderProgramDatabaseHandler::create(Allocator& allocator,
                                                                Stream& stream)
{
    DxShaderProgramDatabase* database = new DxShaderProgramDatabase(allocator);
    database->addRef();
    database->load(stream);
    return database;
}

bool DxShaderProgramDatabaseHandler::reload(DxShaderProgramDatabase& database, Stream& stream)
{
    return database.reload(stream);
}

} // namespace km

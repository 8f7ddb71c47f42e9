// Reader and writer of the DXBC container and its RDEF, ISGN and program chunks.
#include "Platform/Graphics/Dxbc.h"

#include <cstring>

namespace Platform
{
namespace
{
constexpr uint32_t fourCc(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}

constexpr uint32_t kMagic = fourCc('D', 'X', 'B', 'C');
constexpr uint32_t kRdef = fourCc('R', 'D', 'E', 'F');
constexpr uint32_t kIsgn = fourCc('I', 'S', 'G', 'N');
constexpr uint32_t kShdr = fourCc('S', 'H', 'D', 'R');
constexpr uint32_t kShex = fourCc('S', 'H', 'E', 'X');
constexpr uint32_t kRd11 = fourCc('R', 'D', '1', '1');
constexpr size_t kHeaderSize = 32; // magic, checksum, version, total size, chunk count
constexpr uint32_t kMaxChunks = 64;
constexpr uint32_t kMaxItems = 4096; // bindings, buffers, variables or signature elements

// The program kind as RDEF writes it.
uint16_t rdefProgramType(uint32_t stage)
{
    static const uint16_t types[] = {0xFFFF, 0xFFFE, 0x4753, 0x4853, 0x4453, 0x4353};
    return stage < 6 ? types[stage] : 0;
}

class Writer
{
public:
    std::vector<uint8_t> bytes;

    size_t size() const { return bytes.size(); }
    void put8(uint8_t v) { bytes.push_back(v); }
    void put16(uint16_t v) { append(&v, 2); }
    void put32(uint32_t v) { append(&v, 4); }
    void append(const void* data, size_t n)
    {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + n);
    }
    void patch32(size_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
    uint32_t putString(const std::string& s)
    {
        const uint32_t at = uint32_t(size());
        append(s.c_str(), s.size() + 1);
        return at;
    }
    void align4()
    {
        while (bytes.size() % 4)
        {
            put8(0xAB); // the compiler pads its string pool with this byte
        }
    }
};

// A bounds-checked view of one chunk's data.
struct Reader
{
    const uint8_t* data;
    size_t size;

    bool u32(size_t at, uint32_t& v) const
    {
        if (at > size || size - at < 4)
        {
            return false;
        }
        std::memcpy(&v, data + at, 4);
        return true;
    }
    bool u16(size_t at, uint16_t& v) const
    {
        if (at > size || size - at < 2)
        {
            return false;
        }
        std::memcpy(&v, data + at, 2);
        return true;
    }
    bool u8(size_t at, uint8_t& v) const
    {
        if (at >= size)
        {
            return false;
        }
        v = data[at];
        return true;
    }
    // A zero-terminated name that ends inside the chunk.
    bool string(size_t at, std::string& s) const
    {
        if (at >= size)
        {
            return false;
        }
        const void* end = std::memchr(data + at, 0, size - at);
        if (!end)
        {
            return false;
        }
        s.assign(reinterpret_cast<const char*>(data + at),
                 static_cast<const uint8_t*>(end) - (data + at));
        return true;
    }
    // True when count records of recordSize bytes fit from at.
    bool span(size_t at, uint32_t count, size_t recordSize) const
    {
        return at <= size && uint64_t(count) * recordSize <= size - at;
    }
};

std::vector<uint8_t> writeRdef(const DxbcShader& shader)
{
    const bool sm5 = shader.major >= 5;
    const size_t variableSize = sm5 ? 40 : 24;
    const size_t typeSize = sm5 ? 36 : 16;
    Writer w;
    w.put32(uint32_t(shader.constantBuffers.size()));
    w.put32(0); // constant buffer offset, patched
    w.put32(uint32_t(shader.bindings.size()));
    w.put32(0); // binding offset, patched
    w.put8(shader.minor);
    w.put8(shader.major);
    w.put16(rdefProgramType(shader.stage));
    w.put32(0); // flags
    w.put32(0); // creator offset, patched
    if (sm5)
    {
        const uint32_t rd11[] = {kRd11, 60, 24, 32, 40, 36, 12, 0};
        w.append(rd11, sizeof rd11);
    }
    // Records first, names after: remember where each name offset goes.
    struct Patch
    {
        size_t at;
        const std::string* name;
    };
    std::vector<Patch> names;
    w.patch32(12, uint32_t(w.size()));
    for (const DxbcBinding& b : shader.bindings)
    {
        names.push_back({w.size(), &b.name});
        const uint32_t fields[] = {
            0, b.type, b.returnType, b.dimension, b.numSamples, b.bindPoint, b.bindCount, b.flags};
        w.append(fields, sizeof fields);
    }
    w.patch32(4, uint32_t(w.size()));
    std::vector<size_t> variableOffsetAt;
    for (const DxbcConstantBuffer& cb : shader.constantBuffers)
    {
        names.push_back({w.size(), &cb.name});
        variableOffsetAt.push_back(w.size() + 8);
        const uint32_t fields[] = {0, uint32_t(cb.variables.size()), 0, cb.size, cb.flags, cb.type};
        w.append(fields, sizeof fields);
    }
    std::vector<std::pair<size_t, const DxbcVariable*>> typeAt;
    for (size_t i = 0; i < shader.constantBuffers.size(); ++i)
    {
        w.patch32(variableOffsetAt[i], uint32_t(w.size()));
        for (const DxbcVariable& v : shader.constantBuffers[i].variables)
        {
            names.push_back({w.size(), &v.name});
            typeAt.push_back({w.size() + 16, &v});
            const uint32_t fields[] = {0, v.startOffset, v.size, v.flags, 0, 0};
            w.append(fields, sizeof fields);
            for (size_t pad = 24; pad < variableSize; pad += 4)
            {
                w.put32(pad == 24 || pad == 32 ? 0xFFFFFFFFu : 0u); // no textures or samplers
            }
        }
    }
    for (const auto& [at, v] : typeAt)
    {
        w.patch32(at, uint32_t(w.size()));
        w.put16(v->typeClass);
        w.put16(v->type);
        w.put16(v->rows);
        w.put16(v->columns);
        w.put16(v->elements);
        w.put16(0); // members
        w.put32(0); // member offset
        for (size_t pad = 16; pad < typeSize; pad += 4)
        {
            w.put32(0);
        }
    }
    for (const Patch& p : names)
    {
        w.patch32(p.at, w.putString(*p.name));
    }
    w.patch32(24, w.putString(shader.creator));
    w.align4();
    return std::move(w.bytes);
}

std::vector<uint8_t> writeIsgn(const DxbcShader& shader)
{
    Writer w;
    w.put32(uint32_t(shader.inputs.size()));
    w.put32(8);
    std::vector<size_t> nameAt;
    for (const DxbcSignatureElement& e : shader.inputs)
    {
        nameAt.push_back(w.size());
        const uint32_t fields[] = {0, e.semanticIndex, e.systemValue, e.componentType,
                                   e.registerIndex};
        w.append(fields, sizeof fields);
        w.put8(e.mask);
        w.put8(e.readWriteMask);
        w.put16(0);
    }
    for (size_t i = 0; i < shader.inputs.size(); ++i)
    {
        w.patch32(nameAt[i], w.putString(shader.inputs[i].semanticName));
    }
    w.align4();
    return std::move(w.bytes);
}

std::vector<uint8_t> writeProgram(const DxbcShader& shader)
{
    Writer w;
    w.put32(shader.stage << 16 | uint32_t(shader.major & 0xF) << 4 | (shader.minor & 0xF));
    w.put32(0); // length in words, patched
    w.append(shader.payload.data(), shader.payload.size());
    while (w.size() % 4)
    {
        w.put8(0);
    }
    w.patch32(4, uint32_t(w.size() / 4));
    return std::move(w.bytes);
}

// The chunk table of a checked container: each chunk's code, data and size.
struct Chunk
{
    uint32_t code;
    const uint8_t* data;
    uint32_t size;
};

bool readChunks(const void* data, size_t size, std::vector<Chunk>& chunks)
{
    const Reader all{static_cast<const uint8_t*>(data), size};
    uint32_t magic, version, total, count;
    if (!data || !all.u32(0, magic) || magic != kMagic || !all.u32(20, version) || version != 1 ||
        !all.u32(24, total) || total != size || !all.u32(28, count) || count > kMaxChunks ||
        !all.span(kHeaderSize, count, 4))
    {
        return false;
    }
    const size_t tableEnd = kHeaderSize + size_t(count) * 4;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t offset, code, chunkSize;
        if (!all.u32(kHeaderSize + size_t(i) * 4, offset) || offset < tableEnd ||
            !all.u32(offset, code) || !all.u32(size_t(offset) + 4, chunkSize) ||
            !all.span(size_t(offset) + 8, chunkSize, 1))
        {
            return false;
        }
        chunks.push_back({code, all.data + offset + 8, chunkSize});
    }
    return true;
}

const Chunk* findChunk(const std::vector<Chunk>& chunks, uint32_t code)
{
    for (const Chunk& c : chunks)
    {
        if (c.code == code)
        {
            return &c;
        }
    }
    return nullptr;
}

const Chunk* findProgram(const std::vector<Chunk>& chunks)
{
    const Chunk* program = findChunk(chunks, kShex);
    return program ? program : findChunk(chunks, kShdr);
}

bool readProgram(const Chunk& chunk, DxbcShader& out)
{
    const Reader r{chunk.data, chunk.size};
    uint32_t token, words;
    if (!r.u32(0, token) || !r.u32(4, words) || words < 2 || uint64_t(words) * 4 > chunk.size)
    {
        return false;
    }
    out.stage = token >> 16;
    out.major = uint8_t((token >> 4) & 0xF);
    out.minor = uint8_t(token & 0xF);
    if (out.stage > D3D11_SHVER_COMPUTE_SHADER)
    {
        return false;
    }
    out.payload.assign(chunk.data + 8, chunk.data + size_t(words) * 4);
    return true;
}

bool readRdef(const Chunk& chunk, DxbcShader& out)
{
    const Reader r{chunk.data, chunk.size};
    uint32_t cbCount, cbOffset, bindCount, bindOffset, creatorOffset, marker = 0;
    uint8_t minor, major;
    if (!r.u32(0, cbCount) || !r.u32(4, cbOffset) || !r.u32(8, bindCount) ||
        !r.u32(12, bindOffset) || !r.u8(16, minor) || !r.u8(17, major) ||
        !r.u32(24, creatorOffset) || !r.string(creatorOffset, out.creator) || cbCount > kMaxItems ||
        bindCount > kMaxItems || !r.span(bindOffset, bindCount, 32) ||
        !r.span(cbOffset, cbCount, 24))
    {
        return false;
    }
    r.u32(28, marker);
    const size_t variableSize = (major >= 5 && marker == kRd11) ? 40 : 24;
    out.bindings.resize(bindCount);
    for (uint32_t i = 0; i < bindCount; ++i)
    {
        const size_t at = bindOffset + size_t(i) * 32;
        DxbcBinding& b = out.bindings[i];
        uint32_t nameOffset;
        if (!r.u32(at, nameOffset) || !r.string(nameOffset, b.name) || !r.u32(at + 4, b.type) ||
            !r.u32(at + 8, b.returnType) || !r.u32(at + 12, b.dimension) ||
            !r.u32(at + 16, b.numSamples) || !r.u32(at + 20, b.bindPoint) ||
            !r.u32(at + 24, b.bindCount) || !r.u32(at + 28, b.flags))
        {
            return false;
        }
    }
    out.constantBuffers.resize(cbCount);
    for (uint32_t i = 0; i < cbCount; ++i)
    {
        const size_t at = cbOffset + size_t(i) * 24;
        DxbcConstantBuffer& cb = out.constantBuffers[i];
        uint32_t nameOffset, variableCount, variableOffset;
        if (!r.u32(at, nameOffset) || !r.string(nameOffset, cb.name) ||
            !r.u32(at + 4, variableCount) || !r.u32(at + 8, variableOffset) ||
            !r.u32(at + 12, cb.size) || !r.u32(at + 16, cb.flags) || !r.u32(at + 20, cb.type) ||
            variableCount > kMaxItems || !r.span(variableOffset, variableCount, variableSize))
        {
            return false;
        }
        cb.variables.resize(variableCount);
        for (uint32_t j = 0; j < variableCount; ++j)
        {
            const size_t v = variableOffset + size_t(j) * variableSize;
            DxbcVariable& var = cb.variables[j];
            uint32_t varName, typeOffset;
            if (!r.u32(v, varName) || !r.string(varName, var.name) ||
                !r.u32(v + 4, var.startOffset) || !r.u32(v + 8, var.size) ||
                !r.u32(v + 12, var.flags) || !r.u32(v + 16, typeOffset) ||
                !r.u16(typeOffset, var.typeClass) || !r.u16(typeOffset + 2, var.type) ||
                !r.u16(typeOffset + 4, var.rows) || !r.u16(typeOffset + 6, var.columns) ||
                !r.u16(typeOffset + 8, var.elements))
            {
                return false;
            }
        }
    }
    return true;
}

bool readIsgn(const Chunk& chunk, DxbcShader& out)
{
    const Reader r{chunk.data, chunk.size};
    uint32_t count;
    if (!r.u32(0, count) || count > kMaxItems || !r.span(8, count, 24))
    {
        return false;
    }
    out.inputs.resize(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const size_t at = 8 + size_t(i) * 24;
        DxbcSignatureElement& e = out.inputs[i];
        uint32_t nameOffset;
        if (!r.u32(at, nameOffset) || !r.string(nameOffset, e.semanticName) ||
            !r.u32(at + 4, e.semanticIndex) || !r.u32(at + 8, e.systemValue) ||
            !r.u32(at + 12, e.componentType) || !r.u32(at + 16, e.registerIndex) ||
            !r.u8(at + 20, e.mask) || !r.u8(at + 21, e.readWriteMask))
        {
            return false;
        }
    }
    return true;
}
} // namespace

std::vector<uint8_t> writeDxbc(const DxbcShader& shader)
{
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> chunks;
    if (shader.hasReflection)
    {
        chunks.push_back({kRdef, writeRdef(shader)});
    }
    if (shader.hasInputSignature)
    {
        chunks.push_back({kIsgn, writeIsgn(shader)});
    }
    chunks.push_back({shader.major >= 5 ? kShex : kShdr, writeProgram(shader)});

    Writer w;
    w.put32(kMagic);
    for (int i = 0; i < 4; ++i)
    {
        w.put32(0); // checksum: not computed
    }
    w.put32(1);
    w.put32(0); // total size, patched
    w.put32(uint32_t(chunks.size()));
    const size_t table = w.size();
    for (size_t i = 0; i < chunks.size(); ++i)
    {
        w.put32(0);
    }
    for (size_t i = 0; i < chunks.size(); ++i)
    {
        w.patch32(table + i * 4, uint32_t(w.size()));
        w.put32(chunks[i].first);
        w.put32(uint32_t(chunks[i].second.size()));
        w.append(chunks[i].second.data(), chunks[i].second.size());
    }
    w.patch32(24, uint32_t(w.size()));
    return std::move(w.bytes);
}

bool checkDxbcContainer(const void* data, size_t size)
{
    std::vector<Chunk> chunks;
    return readChunks(data, size, chunks);
}

bool dxbcStage(const void* data, size_t size, uint32_t& stage)
{
    std::vector<Chunk> chunks;
    DxbcShader shader;
    if (!readChunks(data, size, chunks))
    {
        return false;
    }
    const Chunk* program = findProgram(chunks);
    if (!program || !readProgram(*program, shader))
    {
        return false;
    }
    stage = shader.stage;
    return true;
}

bool parseDxbc(const void* data, size_t size, DxbcShader& out)
{
    std::vector<Chunk> chunks;
    if (!readChunks(data, size, chunks))
    {
        return false;
    }
    const Chunk* program = findProgram(chunks);
    const Chunk* rdef = findChunk(chunks, kRdef);
    const Chunk* isgn = findChunk(chunks, kIsgn);
    out = DxbcShader();
    out.hasReflection = rdef != nullptr;
    out.hasInputSignature = isgn != nullptr;
    out.creator.clear();
    return program && readProgram(*program, out) && (!rdef || readRdef(*rdef, out)) &&
           (!isgn || readIsgn(*isgn, out));
}
} // namespace Platform

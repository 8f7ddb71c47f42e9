// The shader program database: the compiled programs of the fixed screen-space passes, found by
// slot index and key. A resource holds one section per render path; only the section of the
// shader system's path is read. Loading creates every shader on the job workers in parallel,
// reflects each program once (named constants and textures by name hash) and creates the input
// layout of every vertex program.
//
// The slot table and key vector are kept as read; every slot range is checked against the key
// vector and every program index against its kind's programs when the section is read, and
// lookups check the slot index, so no lookup reads past either table.
//
// Entry points: DxShaderProgramDatabase, DxShaderProgram, DxProgramSlot, DxProgramKey,
// DxReflectionEntry, DxShaderProgramContent, readShaderProgramSection, reflectShaderProgram,
// DxShaderProgramDatabaseHandler, g_dxShaderProgramDatabase.
#pragma once

#include "Engine/Render/Shader/ShaderTypes.h"
#include "External/Qv/qvstl/Vector.h"
#include "Platform/Graphics/D3D11.h"

#include <atomic>
#include <cstdint>

namespace km
{

class Allocator;
class Stream;

// Program kinds in their storage order.
enum DxProgramKind : uint32_t
{
    DxProgramKind_Pixel = 0,
    DxProgramKind_Vertex = 1,
    DxProgramKind_Geometry = 2,
    DxProgramKind_Hull = 3,
    DxProgramKind_Domain = 4,
    DxProgramKind_Compute = 5,
    DxProgramKindCount = 6,
};

// The kinds' positions inside a slot entry.
enum DxSlotKind : uint32_t
{
    DxSlotKind_Vertex = 0,
    DxSlotKind_Pixel = 1,
    DxSlotKind_Hull = 2,
    DxSlotKind_Domain = 3,
    DxSlotKind_Fifth = 4, // counted, never looked up
    DxSlotKind_Compute = 5,
    DxSlotKindCount = 6,
};

constexpr uint32_t kDxProgramSlotCount = 225;
constexpr uint32_t kDxProgramCreateBatch = 4;

// A name's entry in a program's reflection table: for a texture its sampler slot and texture
// slot, for a "$Globals" constant its byte offset and size.
struct DxReflectionEntry
{
    uint32_t hash;
    uint16_t first;
    uint16_t second;
};
static_assert(sizeof(DxReflectionEntry) == 8);

struct DxProgramSlot
{
    uint16_t counts[DxSlotKindCount];
    uint16_t starts[DxSlotKindCount];
};
static_assert(sizeof(DxProgramSlot) == 24);

struct DxProgramKey
{
    uint32_t key;
    uint32_t program;
};
static_assert(sizeof(DxProgramKey) == 8);

struct DxShaderProgram
{
    DxShaderProgram() = default;
    ~DxShaderProgram();
    DxShaderProgram(const DxShaderProgram&) = delete;
    DxShaderProgram& operator=(const DxShaderProgram&) = delete;

    // The entry of a name hash, or null.
    const DxReflectionEntry* find(uint32_t hash) const;
    // Drops the device objects and the reflection table (the bytecode stays).
    void releaseObjects();

    Platform::ID3D11DeviceChild* m_shader = nullptr;
    qvstl::vector<uint8_t> m_bytecode;
    qvstl::vector<DxReflectionEntry> m_reflection;        // sorted by hash
    Platform::ID3D11InputLayout* m_inputLayout = nullptr; // vertex programs
    GeometryDeclaration m_declaration;                    // vertex programs
};

// A section as read: programs of each kind (geometry programs stay empty), slots and keys.
struct DxShaderProgramContent
{
    DxShaderProgramContent() = default;
    ~DxShaderProgramContent() { clear(); }
    DxShaderProgramContent(const DxShaderProgramContent&) = delete;
    DxShaderProgramContent& operator=(const DxShaderProgramContent&) = delete;
    void clear();

    qvstl::vector<DxShaderProgram*> programs[DxProgramKindCount];
    qvstl::vector<DxProgramSlot> slots; // kDxProgramSlotCount entries once read
    qvstl::vector<DxProgramKey> keys;
};

// Positions the stream at the section of renderPath (silently false when none matches), then
// reads it into out. A truncated or inconsistent section (a length past the bytes left, a slot
// range past the key vector, a program index past its kind) answers false with one line in
// `error` (when given) and leaves out empty.
bool readShaderProgramSection(Stream& stream, uint32_t renderPath, DxShaderProgramContent& out,
                              const char** error = nullptr);

// Fills the program's reflection table from its bytecode: textures (sharing an entry with a
// sampler of the same name), then the "$Globals" variables, which win on equal hashes. False
// when the bytecode cannot be reflected.
bool reflectShaderProgram(DxShaderProgram& program);

// The programs of one slot and key pair; no geometry program is ever selected.
struct DxProgramSelection
{
    const DxShaderProgram* pixel = nullptr;
    const DxShaderProgram* vertex = nullptr;
    const DxShaderProgram* geometry = nullptr;
};

class DxShaderProgramDatabase
{
public:
    // Records itself as the current database.
    explicit DxShaderProgramDatabase(Allocator& allocator);
    DxShaderProgramDatabase(const DxShaderProgramDatabase&) = delete;
    DxShaderProgramDatabase& operator=(const DxShaderProgramDatabase&) = delete;

    void addRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // The last release frees every program, clears the current database and deletes this.
    void release();
    uint32_t refCount() const { return m_refCount.load(std::memory_order_relaxed); }

    // Reads the section of the shader system's render path and creates the device objects.
    // Nothing is loaded (true, empty) when the resource has no such section; false for a
    // malformed section, which leaves the database empty.
    bool load(Stream& stream);
    // Frees every program, then loads again into this object.
    bool reload(Stream& stream);
    void freePrograms();

    DxProgramSelection getProgram(uint32_t slot, const uint32_t keys[2]) const;
    const DxShaderProgram* getComputeProgram(uint32_t slot, uint32_t key) const;
    const DxShaderProgram* getHullProgram(uint32_t slot, uint32_t key) const;
    const DxShaderProgram* getDomainProgram(uint32_t slot, uint32_t key) const;

    uint32_t getRenderPath() const { return m_renderPath; }
    uint32_t programCount(DxProgramKind kind) const
    {
        return uint32_t(m_content.programs[kind].size());
    }
    const DxShaderProgram* program(DxProgramKind kind, uint32_t index) const
    {
        return index < m_content.programs[kind].size() ? m_content.programs[kind][index] : nullptr;
    }
    const DxShaderProgramContent& content() const { return m_content; }
    Allocator& allocator() const { return *m_allocator; }

private:
    ~DxShaderProgramDatabase();
    const DxShaderProgram* find(DxSlotKind slotKind, DxProgramKind kind, uint32_t slot,
                                uint32_t key) const;
    void createPrograms();

    std::atomic<uint32_t> m_refCount{0};
    uint32_t m_renderPath = 0;
    Allocator* m_allocator;
    DxShaderProgramContent m_content;
};

extern DxShaderProgramDatabase* g_dxShaderProgramDatabase;

// Creates one program of the kind: shader from the bytecode, reflection, and for a vertex
// program its input layout. Nothing without a renderer.
void createShaderProgram(DxProgramKind kind, DxShaderProgram& program);

// The resource manager's loader of "DxShaderProgramDatabase" resources.
class DxShaderProgramDatabaseHandler
{
public:
    // A new database holding one reference; empty when the stream has no section for the path.
    DxShaderProgramDatabase* create(Allocator& allocator, Stream& stream);
    bool reload(DxShaderProgramDatabase& database, Stream& stream);
};

} // namespace km

// Shader databases: one level's compiled shaders for one render path. A "ShaderDb" file holds
// one body per render path; selectRenderPath positions a stream at the body of the system's
// path, and a body's nine sections are parsed by readShaderDbBody into a ShaderDbContent. The
// parser checks every count against the bytes left, every index against its section and
// every offset of a program record against the record, and answers false for anything that
// does not fit: such a file gives an empty database that is never added to the shader system.
//
// Indexes of the file are never turned into addresses inside the loaded bytes: each solution
// and program record has a side table of resolved pointers, and the bytes stay as read.
//
// DxShaderDatabase adds the device objects: one input layout per vertex permutation (created
// while loading), the sampler states of the program records and the texture-binding
// registration (createResources, which sets the ready flag; only ready databases are bound).
//
// Entry points: ShaderDatabase, DxShaderDatabase, ShaderDbContent, ShaderSolution,
// ShaderProgramRecord, ShaderPermutation, SurfaceShaderEntry, readShaderDbBody,
// selectRenderPath, ShaderDatabaseResourceHandler.
#pragma once

#include "Engine/Core/Container/String.h"
#include "Engine/Core/Text/Guid.h"
#include "Engine/Render/Shader/ShaderTypes.h"
#include "External/Qv/qvstl/Map.h"
#include "External/Qv/qvstl/Vector.h"
#include "Platform/Graphics/D3D11.h"

#include <atomic>
#include <cstdint>

namespace km
{

class Allocator;
class BinaryStreamReader;
class GeometryDeclarationObject;
class ShaderSystem;
class Stream;

constexpr uint32_t kProgramOffsetWordCount = 5;
constexpr uint32_t kProgramOffsetWords[kProgramOffsetWordCount] = {8, 16, 24, 32, 40};
constexpr uint32_t kProgramTextureBindingCountByte = 53;
constexpr uint32_t kProgramSamplerCountByte = 56;
constexpr uint32_t kProgramMinimumSize = 57;
constexpr uint32_t kTextureBindingEntrySize = 152;
constexpr uint32_t kSamplerEntrySize = 64;
constexpr uint32_t kSamplerDescOffset = 4;
// The inner layout the shader contexts read. Offset word 0 addresses the static constants (u16
// first register at byte 12, u16 register count at byte 14, 16 bytes a register); offset word 1
// the texture-binding entries, which are the program textures (u32 slot at 0, the name at 8,
// the texture manager's slot word at 136, the bound texture's draw-object reference at 140);
// offset word 2 the external values (byte 52 counts them; u32 parameter id, u32 register
// count, the default vector); offset word 3 the parameter textures (byte 54 counts them; u32
// parameter id, u32 slot, u32 default texture kind); byte 55 counts the constant functions.
constexpr uint32_t kProgramStaticRegisterByte = 12;
constexpr uint32_t kProgramStaticCountByte = 14;
constexpr uint32_t kProgramExternalValueCountByte = 52;
constexpr uint32_t kProgramParameterTextureCountByte = 54;
constexpr uint32_t kProgramConstantFunctionCountByte = 55;
constexpr uint32_t kTextureBindingSlotOffset = 0;
constexpr uint32_t kTextureBindingTextureOffset = 140;
constexpr uint32_t kExternalValueEntrySize = 24;
constexpr uint32_t kParameterTextureEntrySize = 12;
constexpr uint32_t kInputElementSize = 24;
constexpr uint32_t kSolutionSize = 64;
constexpr uint32_t kNoGeometryPermutation = 0xFFFFFFFFu;
constexpr uint32_t kMaxStaticSwitches = 8;
constexpr uint32_t kUnassignedSlot = 0xFFFFFFFFu;

struct ShaderExternalValue
{
    uint32_t parameter;
    uint32_t registerCount;
    float defaultValue[4];
};

struct ShaderParameterTexture
{
    uint32_t parameter;
    uint32_t slot;
    uint32_t defaultKind;
};

struct ShaderProgramTexture
{
    uint32_t slot;
    uint32_t texture; // draw-object reference, 0 none
};

// A program record as loaded (size word first). The five offset words stay as read; their
// addresses live in `addresses` once the database's resources are created. The entry readers
// answer nothing for lists that do not fit in the record (the loader refuses such records).
struct ShaderProgramRecord
{
    qvstl::vector<uint8_t> bytes;
    uint8_t* addresses[kProgramOffsetWordCount] = {};
    // One per sampler entry, created by createResources.
    qvstl::vector<Platform::ID3D11SamplerState*> samplerStates;

    uint32_t size() const { return uint32_t(bytes.size()); }
    uint32_t offsetWord(uint32_t i) const;
    uint32_t textureBindingCount() const { return bytes[kProgramTextureBindingCountByte]; }
    uint32_t samplerCount() const { return bytes[kProgramSamplerCountByte]; }
    uint8_t* textureBinding(uint32_t i)
    {
        return bytes.data() + offsetWord(1) + i * kTextureBindingEntrySize;
    }
    uint8_t* samplerEntry(uint32_t i)
    {
        return bytes.data() + offsetWord(4) + i * kSamplerEntrySize;
    }

    uint32_t constantFunctionCount() const;
    // The static constants: their bytes, first register and register count (0 when none).
    const uint8_t* staticConstants(uint32_t* firstRegister, uint32_t* registerCount) const;
    uint32_t externalValueCount() const;
    ShaderExternalValue externalValue(uint32_t i) const;
    uint32_t parameterTextureCount() const;
    ShaderParameterTexture parameterTexture(uint32_t i) const;
    uint32_t programTextureCount() const;
    ShaderProgramTexture programTexture(uint32_t i) const;
    // Whether every list of the inner layout lies inside the record.
    bool entriesFit() const;
};

// (Re)creates the sampler state of each sampler entry of a program record.
void createProgramSamplerStates(ShaderProgramRecord& record, Platform::ID3D11Device* device);

// A 16-bit table: the count and the 8 x count + 2 bytes that follow it.
struct ShaderTable16
{
    uint16_t count = 0;
    qvstl::vector<uint8_t> bytes;
};

struct ShaderTable32
{
    qvstl::vector<uint32_t> words;
};

// One Direct3D 11 input element after its semantic name.
struct ShaderInputElement
{
    uint32_t semanticIndex;
    uint32_t format;
    uint32_t inputSlot;
    uint32_t alignedByteOffset;
    uint32_t inputSlotClass;
    uint32_t instanceDataStepRate;
};
static_assert(sizeof(ShaderInputElement) == kInputElementSize);

enum ShaderPermutationKind : uint32_t
{
    ShaderPermutationKind_Vertex = 0,
    ShaderPermutationKind_Pixel = 1,
    ShaderPermutationKind_Geometry = 2,
};

struct ShaderPermutation
{
    Guid guid = {};
    const ShaderTable16* table16 = nullptr;
    const ShaderTable32* table32 = nullptr;
    ShaderProgramRecord* program = nullptr;
    // The created shader (vertex, pixel or geometry), null until created; published with
    // release order, read with acquire order (the draw path creates it lazily).
    std::atomic<Platform::ID3D11DeviceChild*> shader{nullptr};
    Platform::ID3D11InputLayout* inputLayout = nullptr; // vertex permutations
    uint32_t word = 0;
    qvstl::vector<uint8_t> data; // bytecode
    // Vertex permutations: the input signature and elements until the layout is made.
    qvstl::vector<uint8_t> signature;
    qvstl::vector<ShaderInputElement> elements;
    qvstl::vector<String> semanticNames;
};

// A solution: its sixteen words as read (words 0-1 recomputed from the key) and the resolved
// side table.
struct ShaderSolution
{
    uint32_t words[16] = {};
    uint64_t keyHash = 0;
    const ShaderPermutationKey* key = nullptr;
    ShaderPermutation* vertexPermutation = nullptr;
    ShaderPermutation* pixelPermutation = nullptr;
    ShaderPermutation* geometryPermutation = nullptr; // null: none
    ShaderProgramRecord* program0 = nullptr;
    ShaderProgramRecord* program1 = nullptr;
    // The solution's draw object reference (DrawRefs.h) while loaded; 0 when the table was
    // full, and such a solution is never drawn.
    uint32_t drawRef = 0;
};

struct ShaderParameterRecord
{
    uint32_t words[2] = {};
    uint8_t value[4] = {};
    String name;
    uint32_t slot = kUnassignedSlot;
};

struct SurfaceShaderEntry
{
    uint32_t nameHash = 0;
    SurfaceShaderType type = SurfaceShaderType_Opaque;
    uint8_t flags = 0;
    uint8_t switchCount = 0;
    uint8_t defaultSwitchBits = 0;
    uint32_t switchIds[kMaxStaticSwitches] = {};
    qvstl::vector<ShaderParameterRecord> values;
    qvstl::vector<ShaderParameterRecord> textures;
    qvstl::vector<uint16_t> solutionIndexes;
};

// Everything one body holds, indexes resolved.
struct ShaderDbContent
{
    ShaderDbContent() = default;
    ShaderDbContent(const ShaderDbContent&) = delete;
    ShaderDbContent& operator=(const ShaderDbContent&) = delete;
    ~ShaderDbContent() { clear(); }

    uint32_t headerWord = 0;
    uint32_t renderPath = 0;
    qvstl::vector<ShaderProgramRecord*> programs;
    qvstl::vector<ShaderTable16*> tables16;
    qvstl::vector<ShaderTable32*> tables32;
    qvstl::vector<ShaderPermutation*> vertexPermutations;
    qvstl::vector<ShaderPermutation*> pixelPermutations;
    qvstl::vector<ShaderPermutation*> geometryPermutations;
    qvstl::vector<ShaderSolution> solutions;
    qvstl::vector<ShaderPermutationKey> keys;
    // Unregistered interned declarations, one per record of section 8.
    qvstl::vector<GeometryDeclarationObject*> geometryDeclarations;
    qvstl::map<uint32_t, SurfaceShaderEntry*> surfaceShaders;
    uint32_t valueParameterCount = 0;

    // Frees everything (device objects must have been released first).
    void clear();
};

// Why a body was refused: the first thing that did not fit, for the log line.
struct ShaderDbError
{
    const char* what = nullptr;
    uint32_t section = 0; // 1-9, 0 before the sections
};

// Reads a body (header word, render path, nine sections) into content. False when the body's
// path is not wanted (error.what null) or anything is malformed (error.what says what); content
// is then empty.
bool readShaderDbBody(BinaryStreamReader& reader, uint32_t wantedPath, ShaderDbContent& content,
                      ShaderDbError& error);

// Positions the stream at the body for wantedPath: true when found. When none matches the
// stream is left after the last entry and, when name is given, the line "Wanted shader path
// <path> wasn't found in shader solution database <name>, available paths: <a>, <b>" is
// logged. A size that passes the end of the stream, or an unknown path value, stops the search
// (false, logged as malformed).
bool selectRenderPath(Stream& stream, uint32_t wantedPath, const char* name);

class ShaderDatabase
{
public:
    ShaderDatabase(Allocator& allocator, const char* name, ShaderSystem* system);
    virtual ~ShaderDatabase();
    ShaderDatabase(const ShaderDatabase&) = delete;
    ShaderDatabase& operator=(const ShaderDatabase&) = delete;

    void addRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // The release to zero destroys the database.
    uint32_t release();
    uint32_t refCount() const { return m_refCount.load(std::memory_order_relaxed); }

    // Reads a body; true when it was for the system's path and well formed (the database is
    // then added to the system's pending list). flag: 1 when loaded by the shader system.
    virtual bool load(Stream& stream, uint32_t flag) = 0;
    virtual void createResources() = 0;
    virtual bool reload(Stream& stream) = 0;
    // Releases the device objects and empties the database (removed from the system).
    virtual void unload() = 0;
    virtual uint32_t getSolutionCount() const = 0;
    virtual const ShaderSolution* getSolution(uint32_t index) const = 0;

    const char* getName() const { return m_name.c_str(); }
    bool isReady() const { return m_ready.load(std::memory_order_acquire); }
    bool isLoaded() const { return m_loaded; }
    uint32_t getLoadedByShaderSystem() const { return m_loadedByShaderSystem; }
    uint32_t getRenderPath() const { return m_content.renderPath; }
    uint32_t getValueParameterCount() const { return m_content.valueParameterCount; }
    const ShaderDbContent& content() const { return m_content; }
    // The surface shader table entry of a name hash, or null.
    const SurfaceShaderEntry* findSurfaceShader(uint32_t nameHash) const;
    Allocator& allocator() const { return *m_allocator; }

    // The system is going away: the database no longer reaches it.
    void detachSystem() { m_system = nullptr; }

protected:
    // The ShaderDatabase part of unload: ready flag and total cleared, removed from the
    // system, the tables and surface shader table emptied.
    void unloadBase();

    Allocator* m_allocator;
    ShaderSystem* m_system;
    String m_name;
    std::atomic<uint32_t> m_refCount{0};
    std::atomic<bool> m_ready{false};
    bool m_loaded = false;
    uint32_t m_loadedByShaderSystem = 0;
    ShaderDbContent m_content;
};

class DxShaderDatabase final : public ShaderDatabase
{
public:
    DxShaderDatabase(Allocator& allocator, const char* name, ShaderSystem* system);
    ~DxShaderDatabase() override;

    bool load(Stream& stream, uint32_t flag) override;
    void createResources() override;
    bool reload(Stream& stream) override;
    uint32_t getSolutionCount() const override { return uint32_t(m_content.solutions.size()); }
    const ShaderSolution* getSolution(uint32_t index) const override;
    void unload() override;

private:
    void createInputLayouts();
    void createShaders();
};

// The resource handler of the shader database type: no state of its own. create positions the
// stream at the body of the system's path and loads it (flag 0) when DatabaseLoadingEnable is
// set; finish creates the database's resources; reload positions the stream the same way.
class ShaderDatabaseResourceHandler
{
public:
    explicit ShaderDatabaseResourceHandler(ShaderSystem& system) : m_system(&system) {}
    // A new database holding one reference (empty when no body matched or it was refused).
    ShaderDatabase* create(Allocator& allocator, const char* name, Stream& stream);
    void finish(ShaderDatabase& database);
    bool reload(ShaderDatabase& database, Stream& stream);

private:
    ShaderSystem* m_system;
};

} // namespace km

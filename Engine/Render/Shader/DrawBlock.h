// The draw formats that pass between renderers and the draw code, and the DrawBlockBuilder
// that records them. A builder is a local object of one pass of draw code on one thread: it
// keeps 8 levels of draw state with three parameter lists, turns each draw into a
// self-contained record in the shader system's frame memory and closes a block into a header
// followed by 16-byte entries. Nothing is freed one by one: the frame memory is rewound at the
// end of the frame.
//
// Every record keeps its 32-bit layout: links are 32-bit draw references (DrawRefs.h), texture
// handles are object references. Every frame allocation is rounded up to 16 bytes, so what
// follows a header, record or parameter block stays 16-byte aligned. When the frame memory is
// exhausted the draw (or block) is dropped and counted; the frame allocator logs the first
// failure of each frame.
//
// Entry points: DrawState, StencilDesc, ViewConstants, DrawDesc, DrawRecord, BlockEntry,
// BlockHeader, DrawBlockBuilder, FrameChunkCursor, parameterBlockSize, initParameterBlock,
// createParameterBlock, setParameterVector(s)/Texture/Byte, initDefaultDrawState,
// primitiveCountFromVertices, vertexCountFromPrimitives.
#pragma once

#include "Engine/Core/Math/MathTypes.h"

#include <cstdint>

namespace km
{

class Allocator;
class FrameAllocator;

enum PrimitiveType : uint32_t
{
    PrimitiveType_PointList = 0,
    PrimitiveType_LineList = 1,
    PrimitiveType_LineStrip = 2,
    PrimitiveType_TriangleList = 3,
    PrimitiveType_TriangleStrip = 5,
    PrimitiveType_QuadList = 7,
    PrimitiveType_XenonRectList = 8,
};

enum ShaderGeometrySpace : uint32_t
{
    ShaderGeometrySpace_Object = 0,
    ShaderGeometrySpace_ObjectScaled = 1,
    ShaderGeometrySpace_World = 2,
    ShaderGeometrySpace_Screen = 3,
};

enum ShaderSkinningMethod : uint32_t
{
    ShaderSkinningMethod_None = 0,
    ShaderSkinningMethod_Linear1Bone = 1,
    ShaderSkinningMethod_Linear2Bone = 2,
    ShaderSkinningMethod_Linear4Bone = 4,
    ShaderSkinningMethod_Linear8Bone = 8,
    ShaderSkinningMethod_Null = 9,
    ShaderSkinningMethod_DualQuaternion4Bone = 10,
    ShaderSkinningMethod_Deformation = 16,
};

enum RenderDepthMode : uint32_t
{
    RenderDepthMode_Disabled = 0,
    RenderDepthMode_ReadOnly = 1,
    RenderDepthMode_ReadAndWrite = 2,
    RenderDepthMode_WriteOnly = 3,
};

enum DepthStencilCompareFunc : uint32_t
{
    DepthStencilCompareFunc_Never = 0,
    DepthStencilCompareFunc_Less = 1,
    DepthStencilCompareFunc_Equal = 2,
    DepthStencilCompareFunc_LessEqual = 3,
    DepthStencilCompareFunc_Greater = 4,
    DepthStencilCompareFunc_NotEqual = 5,
    DepthStencilCompareFunc_GreaterEqual = 6,
    DepthStencilCompareFunc_Always = 7,
};

enum StencilOperation : uint32_t
{
    StencilOperation_Keep = 0,
    StencilOperation_Zero = 1,
    StencilOperation_Replace = 2,
    StencilOperation_IncrementSaturate = 3,
    StencilOperation_DecrementSaturate = 4,
    StencilOperation_Invert = 5,
    StencilOperation_IncrementWrap = 6,
    StencilOperation_DecrementWrap = 7,
};

// Presence-mask bits of the draw state's fields.
enum DrawStateBit : uint32_t
{
    DrawStateBit_Material = 2, // material header, material block and shader object
    DrawStateBit_VertexFragment = 3,
    DrawStateBit_Bones = 4,
    DrawStateBit_GeometrySpace = 5,
    DrawStateBit_Skinning = 6,
    DrawStateBit_WorldMatrices = 7,
    DrawStateBit_PrevWorldMatrices = 8,
    DrawStateBit_LightProbes = 9,
    DrawStateBit_LightMapTransforms = 10,
    DrawStateBit_OutdoorLight = 11,
    DrawStateBit_ViewConstants = 12,
    DrawStateBit_Orientation = 14,
    DrawStateBit_CullFlip = 15,
    DrawStateBit_Transparency = 16,
    DrawStateBit_EnvmapColors = 17,
    DrawStateBit_Stencil = 18,
    DrawStateBit_Wireframe = 19,
    DrawStateBit_Viewport = 20,
    DrawStateBit_Scissor = 21,
    DrawStateBit_DepthMode = 22,
    DrawStateBit_DepthBiasGroup = 23,
    DrawStateBit_ZOnly = 24,
    DrawStateBit_Tessellation = 25,
    DrawStateBit_Technique = 27,
    DrawStateBit_FrustumPlanes = 28,
    DrawStateBit_Reserved = 29,
    DrawStateBit_LightMapTextures = 30,
};

constexpr uint32_t kDefaultDrawStateMask = 0x0FCFD862u;
constexpr uint32_t kDefaultDrawStateWord1 = 0x00080000u;
constexpr uint32_t kDefaultDrawStateWord2 = 0x00040404u;

// Word 1: bone vector count (0-18), instance count (19-30), z-only (31).
constexpr uint32_t drawBoneCount(uint32_t word1)
{
    return word1 & 0x7FFFFu;
}
constexpr uint32_t drawInstanceCount(uint32_t word1)
{
    return (word1 >> 19) & 0xFFFu;
}
constexpr bool drawZOnly(uint32_t word1)
{
    return (word1 >> 31) != 0;
}
// Word 2 sub-fields.
constexpr uint32_t drawCullFlip(uint32_t w2)
{
    return w2 & 1u;
}
constexpr uint32_t drawWireframe(uint32_t w2)
{
    return (w2 >> 1) & 1u;
}
constexpr uint32_t drawOrientation(uint32_t w2)
{
    return (w2 >> 2) & 1u;
}
constexpr uint32_t drawTessellation(uint32_t w2)
{
    return (w2 >> 3) & 1u;
}
constexpr uint32_t drawTechnique(uint32_t w2)
{
    return (w2 >> 4) & 0xFu;
}
constexpr uint32_t drawGeometrySpace(uint32_t w2)
{
    return (w2 >> 10) & 3u;
}
constexpr uint32_t drawSkinning(uint32_t w2)
{
    return (w2 >> 12) & 0x1Fu;
}
constexpr uint32_t drawDepthMode(uint32_t w2)
{
    return (w2 >> 17) & 3u;
}
constexpr uint32_t drawDepthBiasGroup(uint32_t w2)
{
    return (w2 >> 19) & 0xFu;
}

// The draw state: seven 16-byte vectors. Field comments give the presence-mask bit.
struct alignas(16) DrawState
{
    uint32_t mask;
    uint32_t word1;              // 4 (bits 0-18), 24 (bit 31)
    uint32_t word2;              // per sub-field
    uint16_t materialHeader;     // 2
    uint16_t builderHeader;      // -
    uint32_t materialBlock;      // 2
    uint32_t builderBlock;       // -
    uint32_t shader;             // 2: SurfaceShaderHandle
    uint32_t vertexFragment;     // 3
    uint32_t viewConstants;      // 12: ViewConstants
    uint32_t viewport;           // 20: four u16 x, y, width, height
    uint32_t scissor;            // 21: four u16 x, y, width, height
    uint32_t bones;              // 4: bone-count vectors
    uint32_t worldMatrices;      // 7: instance-count Mat4
    uint32_t prevWorldMatrices;  // 8
    uint32_t lightProbes;        // 9: 4 vectors per instance
    uint32_t lightMapTransforms; // 10: 2 vectors per instance
    uint32_t unmerged;           // -
    uint32_t lightMapTextures;   // 30: 4 texture references
    uint32_t outdoorLight;       // 11: OutdoorLight
    uint32_t transparency;       // 16: one vector
    uint32_t frustumPlanes;      // 28: 8 vectors
    uint32_t reserved;           // 29, merged with word 2 bits 8-9
    uint32_t stencil;            // 18: StencilDesc
    uint32_t envmapColors;       // 17: 3 vectors
    Vec4 lastVector;             // -
};
static_assert(sizeof(DrawState) == 112);

struct StencilDesc
{
    uint8_t mode; // 0 off, 1 one-sided (back = front), 2 two-sided
    uint8_t reference;
    uint8_t readMask;
    uint8_t writeMask;
    uint8_t frontFunc;
    uint8_t frontFail;
    uint8_t frontDepthFail;
    uint8_t frontPass;
    uint8_t backFunc;
    uint8_t backFail;
    uint8_t backDepthFail;
    uint8_t backPass;
};
static_assert(sizeof(StencilDesc) == 12);

// The view constants: 23 vectors.
struct alignas(16) ViewConstants
{
    Mat4 projection;
    Mat4 view;
    Mat4 cameraRelativeView;
    Vec4 eye;
    Vec4 nearFar; // near, far, 0, 0
    Mat4 prevProjection;
    Mat4 prevView;
    Vec4 depthCoefficients; // x, y used
};
static_assert(sizeof(ViewConstants) == 23 * 16);

// A view as setViews takes it.
struct DrawView
{
    Mat4 projection;
    Mat4 view; // world to view
    Vec4 eye;
    float nearPlane = 0;
    float farPlane = 0;
    bool frontFaceOrientation = true;
    Plane frustum[6] = {};
};

// The geometry of a draw: three 16-byte rows of 32-bit words and references.
struct DrawGeometry
{
    uint8_t streamCount;
    uint8_t instancingMethod; // written by mesh producers
    uint8_t spare[2];
    uint32_t indexBuffer;      // object reference: the index buffer object
    uint32_t vertexBuffers[4]; // object references
    uint32_t offsets[4];
    uint32_t zeroWord;
    uint32_t declaration; // object reference: GeometryDeclarationObject
};
static_assert(sizeof(DrawGeometry) == 48);

// What a producer hands to addDraw and its siblings (a local value, never stored as it is).
struct DrawDesc
{
    DrawGeometry geometry = {};
    uint32_t primitiveType = PrimitiveType_TriangleList;
    uint8_t passMask = 0xFF;
    uint32_t word1 = 0; // primitive count; inline: unused (vertices below)
    uint32_t word2 = 0; // start index; inline: vertex count
    uint16_t word3 = 0; // instance count; inline: vertex stride (low byte)
    const void* inlineVertices = nullptr;
};

enum DrawKind : uint32_t
{
    DrawKind_Indexed = 0,
    DrawKind_NonIndexed = 1,
    DrawKind_Inline = 2,
    DrawKind_StreamOutput = 3,
};

struct alignas(16) DrawRecord
{
    uint32_t primitiveCount;
    uint32_t startIndex;
    uint16_t instanceCount;
    uint16_t spare;
    uint32_t flags;          // 0-7 pass mask, 8-12 primitive type, 13-14 kind, 15-22 inline stride
    uint32_t inlineVertices; // frame reference (inline kind)
    uint32_t spare2[3];
    DrawState state;
    DrawGeometry geometry;

    uint32_t passMask() const { return flags & 0xFFu; }
    uint32_t primitiveType() const { return (flags >> 8) & 0x1Fu; }
    uint32_t kind() const { return (flags >> 13) & 3u; }
    uint32_t inlineStride() const { return (flags >> 15) & 0xFFu; }
};
static_assert(sizeof(DrawRecord) == 192);

struct BlockEntry
{
    uint32_t keyLow;
    uint32_t keyHigh;
    uint32_t record;   // frame reference: DrawRecord
    uint32_t solution; // filled by the prepare stage
    uint64_t key() const { return (uint64_t(keyHigh) << 32) | keyLow; }
    void setKey(uint64_t key)
    {
        keyLow = uint32_t(key);
        keyHigh = uint32_t(key >> 32);
    }
};
static_assert(sizeof(BlockEntry) == 16);

constexpr uint32_t kBlockNameSize = 48;

struct alignas(16) BlockHeader
{
    char name[kBlockNameSize];
    uint32_t entryCount;
    uint32_t entries; // frame reference: the first entry, right after the header
    uint32_t spare[2];
};
static_assert(sizeof(BlockHeader) == 64);

// ---- Parameter blocks ------------------------------------------------------------------------

constexpr uint16_t kParameterSizeMask = 0x1FFF;
constexpr uint16_t kParameterVectorsBit = 0x2000;
constexpr uint16_t kParameterTexturesBit = 0x4000;
constexpr uint16_t kParameterBytesBit = 0x8000;

struct ParameterBlockHeader
{
    uint16_t header;
    uint16_t size;
    uint8_t vectorCount;
    uint8_t textureCount;
    uint8_t byteCount;
    uint8_t spare;
    uint8_t reserved[8];
};
static_assert(sizeof(ParameterBlockHeader) == 16);

struct ShaderParameterEntry
{
    uint32_t id;
    uint16_t offset;      // from byte 16
    uint16_t vectorCount; // vector entries only
};
static_assert(sizeof(ShaderParameterEntry) == 8);

// The size of a block with these parameters (vectorCounts: vectors per vector parameter, null
// for one each); 0 when there are none, also when the size passes the 13-bit size field.
uint32_t parameterBlockSize(uint32_t vectorParams, uint32_t textureParams, uint32_t byteParams,
                            const uint16_t* vectorCounts);
// Lays out the header and entry table of a zeroed block of parameterBlockSize bytes.
void initParameterBlock(void* block, uint32_t vectorParams, uint32_t textureParams,
                        uint32_t byteParams, const uint16_t* vectorCounts);
// Allocates (16-byte aligned), zeroes and lays out a block; null when there are no parameters.
void* createParameterBlock(Allocator& allocator, uint32_t vectorParams, uint32_t textureParams,
                           uint32_t byteParams, const uint16_t* vectorCounts);
// Setters by position within the entry's kind; false for a position outside the block.
bool setParameterVector(void* block, uint32_t position, uint32_t id, const Vec4& vector);
bool setParameterVectors(void* block, uint32_t position, uint32_t id, uint32_t count,
                         const Vec4* vectors);
bool setParameterTexture(void* block, uint32_t position, uint32_t id, uint32_t texture);
bool setParameterByte(void* block, uint32_t position, uint32_t id, uint8_t value);

// Lookups in one block: the first entry of the id, or null.
const Vec4* findParameterVectors(const void* block, uint32_t id, uint32_t* countOut);
bool findParameterTexture(const void* block, uint32_t id, uint32_t* textureOut);
bool findParameterByte(const void* block, uint32_t id, uint8_t* valueOut);

// ---- Primitive counts ------------------------------------------------------------------------

uint32_t primitiveCountFromVertices(uint32_t type, uint32_t vertices);
uint32_t vertexCountFromPrimitives(uint32_t type, uint32_t primitives);

// ---- Frame chunks ----------------------------------------------------------------------------

// A thread's private view of the frame memory: requests come from the current chunk, a new
// chunk is taken by one atomic add when the request does not fit, and requests larger than a
// chunk go straight to the frame allocator. Every request is rounded up to 16 bytes.
struct FrameChunkCursor
{
    FrameAllocator* frame = nullptr;
    uint32_t chunkSize = 0;
    uint32_t used = 0;
    uint8_t* chunk = nullptr;

    void bind(FrameAllocator* allocator, uint32_t size)
    {
        frame = allocator;
        chunkSize = (size + 15u) & ~15u;
        used = 0;
        chunk = nullptr;
    }
    // size bytes, 16-byte aligned; null when the frame memory is exhausted.
    void* alloc(uint32_t size);
};

// Fills every field whose bit is set in the default state's mask and clear in the draw's mask
// from the default state (bits 0, 1, 13, 26 and 31 carry nothing); the mask becomes the union.
void mergeDefaults(DrawState& draw, const DrawState& defaults);

// The default draw state of the shader system: the mask, words, the shared constant blocks
// (registered draw objects, held for the process) and the default transparency and stencil.
void initDefaultDrawState(DrawState& state);

// ---- The builder -----------------------------------------------------------------------------

class DrawBlockBuilder
{
public:
    static constexpr uint32_t kStateLevels = 8;
    static constexpr uint32_t kMaxVectorParameters = 64;
    static constexpr uint32_t kMaxTextureParameters = 64;
    static constexpr uint32_t kMaxByteParameters = 8;
    static constexpr uint32_t kChunkSize = 4096;
    static constexpr uint32_t kDefaultCapacity = 4096;

    DrawBlockBuilder();
    ~DrawBlockBuilder();
    DrawBlockBuilder(const DrawBlockBuilder&) = delete;
    DrawBlockBuilder& operator=(const DrawBlockBuilder&) = delete;

    // Binds to the given frame memory (the shader system's when null).
    void reset(uint32_t capacity, FrameAllocator* frame = nullptr);
    void clearBlock();
    void beginBlock(const char* name);
    void pushState();
    void popState();
    // Index of the parameter; -1 (dropped) when the list is full.
    int32_t addVectorParameter(uint32_t id, const Vec4& vector);
    // Where the next n ids and vectors go (null when they do not fit).
    bool reserveVectorParameters(uint32_t n, uint32_t** idsOut, Vec4** vectorsOut);
    int32_t addTextureParameter(uint32_t id, uint32_t texture);
    int32_t addByteParameter(uint32_t id, uint8_t value);
    void setWorldMatrix(const Mat4& matrix);
    void setWorldMatrices(uint32_t n, const Mat4* matrices, bool copy);
    void setPreviousWorldMatrix(const Mat4& matrix);
    void setLightProbes(uint32_t n, const Vec4* data, bool copy);
    void setLightMapTransforms(uint32_t n, const Vec4* data, bool copy);
    void setLightMapTextures(const uint32_t* textures, bool copy);
    void setViewConstants(const ViewConstants* block, bool copy);
    void setFrustumPlanes(const Vec4* planes);
    void setFrustumPlanesFromView(const DrawView& view);
    void setStencil(const StencilDesc& description);
    void setZOnly(bool flag);
    void setViews(const DrawView& view, const DrawView& cullView, const DrawView& previousView);
    void beginDefaultState();
    const DrawState* captureState();
    void addDraw(const DrawDesc& description, uint64_t key);
    void addDrawNonIndexed(const DrawDesc& description, uint64_t key);
    void addDrawInline(const DrawDesc& description, uint64_t key);
    const BlockHeader* finishBlock();
    void release();

    DrawState& currentState() { return m_states[m_stateDepth].state; }
    uint32_t stateDepth() const { return m_stateDepth; }
    uint32_t entryCount() const { return m_entryCount; }
    uint32_t entryCapacity() const { return m_entryCapacity; }
    const BlockEntry* entries() const { return m_entries; }
    uint32_t vectorCount() const { return m_vectorCount; }
    uint32_t textureCount() const { return m_textureCount; }
    uint32_t byteCount() const { return m_byteCount; }
    const char* name() const { return m_name; }
    bool defaultStateBegun() const { return m_defaultStateBegun != 0; }
    FrameAllocator* frame() const { return m_frame.frame; }
    // Draws, blocks and copies dropped for want of frame memory, entry room or parameter room.
    uint32_t droppedCount() const { return m_dropped; }
    // A frame reference of a place in this builder's frame memory.
    uint32_t ref(const void* p) const;
    // Copies bytes into frame memory and answers the reference (0 when exhausted).
    uint32_t copyToFrame(const void* data, uint32_t size);

private:
    struct alignas(16) Level
    {
        DrawState state;
        uint32_t vectorCount;
        uint32_t byteCount;
        uint32_t textureCount;
        uint32_t spare;
    };

    uint32_t packParameters(uint16_t* headerOut);
    void addDrawKind(const DrawDesc& description, uint64_t key, DrawKind kind);
    // Stores data (copied, or its own reference when it lies in frame memory and copy is off).
    uint32_t storeData(const void* data, uint32_t size, bool copy);

    FrameChunkCursor m_frame;
    char m_name[kBlockNameSize] = {};
    uint8_t m_defaultStateBegun = 0;
    uint32_t m_entryCount = 0;
    uint32_t m_entryCapacity = 0;
    BlockEntry* m_entries = nullptr;
    int32_t m_scratchMark = 0;
    bool m_haveMark = false;
    uint32_t m_stateDepth = 0;
    Level m_states[kStateLevels] = {};
    uint32_t m_vectorCount = 0;
    uint32_t m_byteCount = 0;
    uint32_t m_textureCount = 0;
    uint32_t m_vectorIds[kMaxVectorParameters] = {};
    Vec4 m_vectors[kMaxVectorParameters] = {};
    uint32_t m_byteIds[kMaxByteParameters] = {};
    uint8_t m_bytes[kMaxByteParameters] = {};
    uint32_t m_textureIds[kMaxTextureParameters] = {};
    uint32_t m_textures[kMaxTextureParameters] = {};
    uint32_t m_dropped = 0;
};

} // namespace km

// Draw formats and the block builder. Records, copies, parameter blocks and block headers come
// from thread-private 4 KB chunks of the frame memory; the entries of the open block live in
// the thread's scratch stack until finishBlock copies them behind the block's header.
#include "Engine/Render/Shader/DrawBlock.h"

#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Memory/ScratchAllocator.h"
#include "Engine/Render/Shader/DrawRefs.h"
#include "Engine/Render/Shader/ShaderSystem.h"

#include <cstring>

namespace km
{

namespace
{

constexpr uint32_t round16(uint32_t n)
{
    return (n + 15u) & ~15u;
}

uint32_t vectorsOf(const uint16_t* vectorCounts, uint32_t i)
{
    return vectorCounts ? vectorCounts[i] : 1u;
}

} // namespace

// ---- Parameter blocks ------------------------------------------------------------------------

uint32_t parameterBlockSize(uint32_t vectorParams, uint32_t textureParams, uint32_t byteParams,
                            const uint16_t* vectorCounts)
{
    const uint32_t entries = vectorParams + textureParams + byteParams;
    if (entries == 0 || vectorParams > 255 || textureParams > 255 || byteParams > 255)
        return 0;
    uint64_t size = 16 + 8ull * entries;
    if (vectorParams)
        size = (size + 15) & ~15ull;
    for (uint32_t i = 0; i < vectorParams; ++i)
        size += 16ull * vectorsOf(vectorCounts, i);
    size += 4ull * textureParams + byteParams;
    // The header's 13-bit size field must hold the total.
    if (size > kParameterSizeMask)
        return 0;
    return uint32_t(size);
}

void initParameterBlock(void* block, uint32_t vectorParams, uint32_t textureParams,
                        uint32_t byteParams, const uint16_t* vectorCounts)
{
    const uint32_t size = parameterBlockSize(vectorParams, textureParams, byteParams, vectorCounts);
    if (!block || size == 0)
        return;
    auto* h = static_cast<ParameterBlockHeader*>(block);
    h->header = uint16_t(size | (vectorParams ? kParameterVectorsBit : 0) |
                         (textureParams ? kParameterTexturesBit : 0) |
                         (byteParams ? kParameterBytesBit : 0));
    h->size = uint16_t(size);
    h->vectorCount = uint8_t(vectorParams);
    h->textureCount = uint8_t(textureParams);
    h->byteCount = uint8_t(byteParams);
    const uint32_t entries = vectorParams + textureParams + byteParams;
    auto* e = reinterpret_cast<ShaderParameterEntry*>(static_cast<uint8_t*>(block) + 16);
    uint32_t offset = 8 * entries;
    if (vectorParams)
        offset = round16(offset);
    for (uint32_t i = 0; i < vectorParams; ++i)
    {
        e[i].offset = uint16_t(offset);
        e[i].vectorCount = uint16_t(vectorsOf(vectorCounts, i));
        offset += 16 * vectorsOf(vectorCounts, i);
    }
    for (uint32_t i = 0; i < textureParams; ++i)
    {
        e[vectorParams + i].offset = uint16_t(offset);
        offset += 4;
    }
    for (uint32_t i = 0; i < byteParams; ++i)
    {
        e[vectorParams + textureParams + i].offset = uint16_t(offset);
        offset += 1;
    }
}

void* createParameterBlock(Allocator& allocator, uint32_t vectorParams, uint32_t textureParams,
                           uint32_t byteParams, const uint16_t* vectorCounts)
{
    const uint32_t size = parameterBlockSize(vectorParams, textureParams, byteParams, vectorCounts);
    if (size == 0)
        return nullptr;
    void* block = allocator.alloc(round16(size), 16);
    if (!block)
        return nullptr;
    std::memset(block, 0, round16(size));
    initParameterBlock(block, vectorParams, textureParams, byteParams, vectorCounts);
    return block;
}

namespace
{

const ParameterBlockHeader* header(const void* block)
{
    return static_cast<const ParameterBlockHeader*>(block);
}

ShaderParameterEntry* entryAt(void* block, uint32_t index)
{
    return reinterpret_cast<ShaderParameterEntry*>(static_cast<uint8_t*>(block) + 16) + index;
}

const ShaderParameterEntry* entryAt(const void* block, uint32_t index)
{
    return reinterpret_cast<const ShaderParameterEntry*>(static_cast<const uint8_t*>(block) + 16) +
           index;
}

// The data of an entry, when it lies inside the block.
uint8_t* entryData(void* block, const ShaderParameterEntry& e, uint32_t bytes)
{
    const uint32_t size = header(block)->size;
    if (16u + e.offset + bytes > size)
        return nullptr;
    return static_cast<uint8_t*>(block) + 16 + e.offset;
}

const uint8_t* entryData(const void* block, const ShaderParameterEntry& e, uint32_t bytes)
{
    return entryData(const_cast<void*>(block), e, bytes);
}

} // namespace

bool setParameterVector(void* block, uint32_t position, uint32_t id, const Vec4& vector)
{
    return setParameterVectors(block, position, id, 1, &vector);
}

bool setParameterVectors(void* block, uint32_t position, uint32_t id, uint32_t count,
                         const Vec4* vectors)
{
    if (!block || position >= header(block)->vectorCount)
        return false;
    ShaderParameterEntry* e = entryAt(block, position);
    if (count > e->vectorCount)
        return false;
    uint8_t* data = entryData(block, *e, 16 * count);
    if (!data)
        return false;
    e->id = id;
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8)
        std::memcpy(data + 16 * i, vectors + i, 16 * 8);
    for (; i < count; ++i)
        std::memcpy(data + 16 * i, vectors + i, 16);
    return true;
}

bool setParameterTexture(void* block, uint32_t position, uint32_t id, uint32_t texture)
{
    if (!block || position >= header(block)->textureCount)
        return false;
    ShaderParameterEntry* e = entryAt(block, header(block)->vectorCount + position);
    uint8_t* data = entryData(block, *e, 4);
    if (!data)
        return false;
    e->id = id;
    std::memcpy(data, &texture, 4);
    return true;
}

bool setParameterByte(void* block, uint32_t position, uint32_t id, uint8_t value)
{
    if (!block || position >= header(block)->byteCount)
        return false;
    const ParameterBlockHeader* h = header(block);
    ShaderParameterEntry* e = entryAt(block, h->vectorCount + h->textureCount + position);
    uint8_t* data = entryData(block, *e, 1);
    if (!data)
        return false;
    e->id = id;
    *data = value;
    return true;
}

const Vec4* findParameterVectors(const void* block, uint32_t id, uint32_t* countOut)
{
    if (!block)
        return nullptr;
    const ParameterBlockHeader* h = header(block);
    for (uint32_t i = 0; i < h->vectorCount; ++i)
    {
        const ShaderParameterEntry* e = entryAt(block, i);
        if (e->id != id)
            continue;
        const uint8_t* data = entryData(block, *e, 16u * e->vectorCount);
        if (!data)
            return nullptr;
        if (countOut)
            *countOut = e->vectorCount;
        return reinterpret_cast<const Vec4*>(data);
    }
    return nullptr;
}

bool findParameterTexture(const void* block, uint32_t id, uint32_t* textureOut)
{
    if (!block)
        return false;
    const ParameterBlockHeader* h = header(block);
    for (uint32_t i = 0; i < h->textureCount; ++i)
    {
        const ShaderParameterEntry* e = entryAt(block, h->vectorCount + i);
        if (e->id != id)
            continue;
        const uint8_t* data = entryData(block, *e, 4);
        if (!data)
            return false;
        std::memcpy(textureOut, data, 4);
        return true;
    }
    return false;
}

bool findParameterByte(const void* block, uint32_t id, uint8_t* valueOut)
{
    if (!block)
        return false;
    const ParameterBlockHeader* h = header(block);
    for (uint32_t i = 0; i < h->byteCount; ++i)
    {
        const ShaderParameterEntry* e = entryAt(block, h->vectorCount + h->textureCount + i);
        if (e->id != id)
            continue;
        const uint8_t* data = entryData(block, *e, 1);
        if (!data)
            return false;
        *valueOut = *data;
        return true;
    }
    return false;
}

// ---- Primitive counts ------------------------------------------------------------------------

uint32_t primitiveCountFromVertices(uint32_t type, uint32_t n)
{
    switch (type)
    {
    case PrimitiveType_PointList:
        return n;
    case PrimitiveType_LineList:
        return n / 2;
    case PrimitiveType_LineStrip:
        return n - 1;
    case PrimitiveType_TriangleList:
        return n / 3;
    case PrimitiveType_TriangleStrip:
        return n - 2;
    case PrimitiveType_QuadList:
        return n / 4;
    case PrimitiveType_XenonRectList:
        return n / 3;
    default:
        return 0;
    }
}

uint32_t vertexCountFromPrimitives(uint32_t type, uint32_t n)
{
    switch (type)
    {
    case PrimitiveType_PointList:
        return n;
    case PrimitiveType_LineList:
        return 2 * n;
    case PrimitiveType_LineStrip:
        return n + 1;
    case PrimitiveType_TriangleList:
        return 3 * n;
    case PrimitiveType_TriangleStrip:
        return n + 2;
    case PrimitiveType_QuadList:
        return 4 * n;
    case PrimitiveType_XenonRectList:
        return 3 * n;
    default:
        return 0;
    }
}

// ---- Frame chunks ----------------------------------------------------------------------------

void* FrameChunkCursor::alloc(uint32_t size)
{
    if (!frame)
        return nullptr;
    const uint32_t s = round16(size == 0 ? 16 : size);
    if (s < size) // wrapped
        return nullptr;
    if (s > chunkSize)
        return frame->alloc(s, 16);
    if (!chunk || used + s > chunkSize)
    {
        chunk = static_cast<uint8_t*>(frame->alloc(chunkSize, 16));
        used = 0;
        if (!chunk)
            return nullptr;
    }
    uint8_t* p = chunk + used;
    used += s;
    return p;
}

// ---- Default state ---------------------------------------------------------------------------

namespace
{

struct DefaultStateData
{
    ViewConstants view;
    Mat4 identity;
    Vec4 transparency;
    StencilDesc stencil;
    uint32_t viewRef, identityRef, transparencyRef, stencilRef;
};

const DefaultStateData& defaultStateData()
{
    static const DefaultStateData* s_data = []
    {
        auto* d = new DefaultStateData{};
        d->identity.setIdentity();
        d->view.projection.setIdentity();
        d->view.view.setIdentity();
        d->view.cameraRelativeView.setIdentity();
        d->view.prevProjection.setIdentity();
        d->view.prevView.setIdentity();
        d->view.eye = {0, 0, 0, 1};
        d->view.nearFar = {0.1f, 1000.0f, 0, 0};
        d->transparency = {0, 0.1f, 0, 0};
        d->stencil = {
            0, 0, 255, 255, DepthStencilCompareFunc_Always, 0, 0, 0, DepthStencilCompareFunc_Always,
            0, 0, 0};
        d->viewRef = registerDrawObject(&d->view);
        d->identityRef = registerDrawObject(&d->identity);
        d->transparencyRef = registerDrawObject(&d->transparency);
        d->stencilRef = registerDrawObject(&d->stencil);
        return d;
    }();
    return *s_data;
}

} // namespace

void initDefaultDrawState(DrawState& state)
{
    const DefaultStateData& d = defaultStateData();
    std::memset(&state, 0, sizeof(state));
    state.mask = kDefaultDrawStateMask;
    state.word1 = kDefaultDrawStateWord1;
    state.word2 = kDefaultDrawStateWord2;
    state.viewConstants = d.viewRef;
    state.worldMatrices = d.identityRef;
    state.prevWorldMatrices = d.identityRef;
    state.transparency = d.transparencyRef;
    state.stencil = d.stencilRef;
    state.lastVector = {0, 0, 1, 0};
}

// ---- Merging -----------------------------------------------------------------------------------

namespace
{

void takeBits(uint32_t& to, uint32_t from, uint32_t bits)
{
    to = (to & ~bits) | (from & bits);
}

} // namespace

void mergeDefaults(DrawState& s, const DrawState& d)
{
    const uint32_t take = d.mask & ~s.mask;
    // Highest set bit down, each once.
    for (uint32_t bits = take; bits;)
    {
        const uint32_t bit = 31u - uint32_t(__builtin_clz(bits));
        bits &= ~(1u << bit);
        switch (bit)
        {
        case DrawStateBit_Material:
            s.materialHeader = d.materialHeader;
            s.materialBlock = d.materialBlock;
            s.shader = d.shader;
            break;
        case DrawStateBit_VertexFragment:
            s.vertexFragment = d.vertexFragment;
            break;
        case DrawStateBit_Bones:
            takeBits(s.word1, d.word1, 0x7FFFFu);
            s.bones = d.bones;
            break;
        case DrawStateBit_GeometrySpace:
            takeBits(s.word2, d.word2, 3u << 10);
            break;
        case DrawStateBit_Skinning:
            takeBits(s.word2, d.word2, 0x1Fu << 12);
            break;
        case DrawStateBit_WorldMatrices:
            takeBits(s.word1, d.word1, 0xFFFu << 19);
            s.worldMatrices = d.worldMatrices;
            break;
        case DrawStateBit_PrevWorldMatrices:
            s.prevWorldMatrices = d.prevWorldMatrices;
            break;
        case DrawStateBit_LightProbes:
            s.lightProbes = d.lightProbes;
            break;
        case DrawStateBit_LightMapTransforms:
            s.lightMapTransforms = d.lightMapTransforms;
            break;
        case DrawStateBit_OutdoorLight:
            s.outdoorLight = d.outdoorLight;
            break;
        case DrawStateBit_ViewConstants:
            s.viewConstants = d.viewConstants;
            break;
        case DrawStateBit_Orientation:
            takeBits(s.word2, d.word2, 1u << 2);
            break;
        case DrawStateBit_CullFlip:
            takeBits(s.word2, d.word2, 1u);
            break;
        case DrawStateBit_Transparency:
            s.transparency = d.transparency;
            break;
        case DrawStateBit_EnvmapColors:
            s.envmapColors = d.envmapColors;
            break;
        case DrawStateBit_Stencil:
            s.stencil = d.stencil;
            break;
        case DrawStateBit_Wireframe:
            takeBits(s.word2, d.word2, 1u << 1);
            break;
        case DrawStateBit_Viewport:
            s.viewport = d.viewport;
            break;
        case DrawStateBit_Scissor:
            s.scissor = d.scissor;
            break;
        case DrawStateBit_DepthMode:
            takeBits(s.word2, d.word2, 3u << 17);
            break;
        case DrawStateBit_DepthBiasGroup:
            takeBits(s.word2, d.word2, 0xFu << 19);
            break;
        case DrawStateBit_ZOnly:
            takeBits(s.word1, d.word1, 1u << 31);
            break;
        case DrawStateBit_Tessellation:
            takeBits(s.word2, d.word2, 1u << 3);
            break;
        case DrawStateBit_Technique:
            takeBits(s.word2, d.word2, 0xFu << 4);
            break;
        case DrawStateBit_FrustumPlanes:
            s.frustumPlanes = d.frustumPlanes;
            break;
        case DrawStateBit_Reserved:
            takeBits(s.word2, d.word2, 3u << 8);
            s.reserved = d.reserved;
            break;
        case DrawStateBit_LightMapTextures:
            s.lightMapTextures = d.lightMapTextures;
            break;
        default:
            break;
        }
    }
    s.mask |= d.mask;
}

// ---- The builder -----------------------------------------------------------------------------

DrawBlockBuilder::DrawBlockBuilder() = default;

DrawBlockBuilder::~DrawBlockBuilder()
{
    release();
}

void DrawBlockBuilder::reset(uint32_t capacity, FrameAllocator* frame)
{
    release();
    if (!frame && g_shaderSystem)
        frame = g_shaderSystem->getFrameAllocator();
    m_frame.bind(frame, kChunkSize);
    m_defaultStateBegun = 0;
    m_entryCapacity = capacity ? capacity : kDefaultCapacity;
    m_entries = nullptr;
    if (ScratchStack* scratch = ScratchStack::current())
    {
        m_scratchMark = scratch->mark();
        m_haveMark = true;
        m_entries = static_cast<BlockEntry*>(
            scratch->alloc(m_entryCapacity * uint32_t(sizeof(BlockEntry)), 16));
    }
    if (!m_entries)
        m_entryCapacity = 0;
    m_dropped = 0;
    clearBlock();
}

void DrawBlockBuilder::clearBlock()
{
    m_entryCount = 0;
    m_stateDepth = 0;
    m_vectorCount = 0;
    m_byteCount = 0;
    m_textureCount = 0;
    std::memset(static_cast<void*>(m_states), 0, sizeof(m_states));
}

void DrawBlockBuilder::beginBlock(const char* name)
{
    clearBlock();
    std::memset(m_name, 0, sizeof(m_name));
    if (name)
        std::strncpy(m_name, name, kBlockNameSize - 1);
}

void DrawBlockBuilder::pushState()
{
    // Past the last level the push is refused: the caller's limit, kept without overrun.
    if (m_stateDepth + 1 >= kStateLevels)
    {
        ++m_dropped;
        return;
    }
    Level& next = m_states[m_stateDepth + 1];
    next.state = m_states[m_stateDepth].state;
    next.vectorCount = m_vectorCount;
    next.byteCount = m_byteCount;
    next.textureCount = m_textureCount;
    ++m_stateDepth;
}

void DrawBlockBuilder::popState()
{
    if (m_stateDepth == 0)
        return;
    const Level& level = m_states[m_stateDepth];
    m_vectorCount = level.vectorCount;
    m_byteCount = level.byteCount;
    m_textureCount = level.textureCount;
    --m_stateDepth;
}

int32_t DrawBlockBuilder::addVectorParameter(uint32_t id, const Vec4& vector)
{
    if (m_vectorCount >= kMaxVectorParameters)
    {
        ++m_dropped;
        return -1;
    }
    m_vectorIds[m_vectorCount] = id;
    m_vectors[m_vectorCount] = vector;
    return int32_t(m_vectorCount++);
}

bool DrawBlockBuilder::reserveVectorParameters(uint32_t n, uint32_t** idsOut, Vec4** vectorsOut)
{
    if (n > kMaxVectorParameters - m_vectorCount)
    {
        ++m_dropped;
        *idsOut = nullptr;
        *vectorsOut = nullptr;
        return false;
    }
    *idsOut = m_vectorIds + m_vectorCount;
    *vectorsOut = m_vectors + m_vectorCount;
    m_vectorCount += n;
    return true;
}

int32_t DrawBlockBuilder::addTextureParameter(uint32_t id, uint32_t texture)
{
    if (m_textureCount >= kMaxTextureParameters)
    {
        ++m_dropped;
        return -1;
    }
    m_textureIds[m_textureCount] = id;
    m_textures[m_textureCount] = texture;
    return int32_t(m_textureCount++);
}

int32_t DrawBlockBuilder::addByteParameter(uint32_t id, uint8_t value)
{
    if (m_byteCount >= kMaxByteParameters)
    {
        ++m_dropped;
        return -1;
    }
    m_byteIds[m_byteCount] = id;
    m_bytes[m_byteCount] = value;
    return int32_t(m_byteCount++);
}

uint32_t DrawBlockBuilder::ref(const void* p) const
{
    return m_frame.frame ? frameRef(*m_frame.frame, p) : 0;
}

uint32_t DrawBlockBuilder::copyToFrame(const void* data, uint32_t size)
{
    void* p = m_frame.alloc(size);
    if (!p)
    {
        ++m_dropped;
        return 0;
    }
    std::memcpy(p, data, size);
    return ref(p);
}

uint32_t DrawBlockBuilder::storeData(const void* data, uint32_t size, bool copy)
{
    if (!data)
        return 0;
    // A reference can only name frame memory or a registered object: data elsewhere is copied
    // whatever the caller asked.
    if (!copy)
        if (const uint32_t r = ref(data))
            return r;
    return copyToFrame(data, size);
}

void DrawBlockBuilder::setWorldMatrix(const Mat4& matrix)
{
    setWorldMatrices(1, &matrix, true);
}

void DrawBlockBuilder::setWorldMatrices(uint32_t n, const Mat4* matrices, bool copy)
{
    DrawState& s = currentState();
    if (n > 0xFFFu)
        n = 0xFFFu;
    s.worldMatrices = storeData(matrices, n * uint32_t(sizeof(Mat4)), copy);
    s.word1 = (s.word1 & ~(0xFFFu << 19)) | (n << 19);
    s.mask |= 1u << DrawStateBit_WorldMatrices;
}

void DrawBlockBuilder::setPreviousWorldMatrix(const Mat4& matrix)
{
    DrawState& s = currentState();
    s.prevWorldMatrices = storeData(&matrix, sizeof(Mat4), true);
    s.mask |= 1u << DrawStateBit_PrevWorldMatrices;
}

void DrawBlockBuilder::setLightProbes(uint32_t n, const Vec4* data, bool copy)
{
    DrawState& s = currentState();
    s.lightProbes = storeData(data, n * 4 * 16, copy);
    s.mask |= 1u << DrawStateBit_LightProbes;
}

void DrawBlockBuilder::setLightMapTransforms(uint32_t n, const Vec4* data, bool copy)
{
    DrawState& s = currentState();
    s.lightMapTransforms = storeData(data, n * 2 * 16, copy);
    s.mask |= 1u << DrawStateBit_LightMapTransforms;
}

void DrawBlockBuilder::setLightMapTextures(const uint32_t* textures, bool copy)
{
    DrawState& s = currentState();
    s.lightMapTextures = storeData(textures, 16, copy);
    s.mask |= 1u << DrawStateBit_LightMapTextures;
}

void DrawBlockBuilder::setViewConstants(const ViewConstants* block, bool copy)
{
    DrawState& s = currentState();
    s.viewConstants = storeData(block, sizeof(ViewConstants), copy);
    s.mask |= 1u << DrawStateBit_ViewConstants;
}

void DrawBlockBuilder::setFrustumPlanes(const Vec4* planes)
{
    DrawState& s = currentState();
    s.frustumPlanes = storeData(planes, 8 * 16, true);
    s.mask |= 1u << DrawStateBit_FrustumPlanes;
}

void DrawBlockBuilder::setFrustumPlanesFromView(const DrawView& view)
{
    // Planes 0-3 as four component vectors, then planes 4, 5, 4, 5 the same way.
    Vec4 out[8];
    const Plane* p = view.frustum;
    out[0] = {p[0].x, p[1].x, p[2].x, p[3].x};
    out[1] = {p[0].y, p[1].y, p[2].y, p[3].y};
    out[2] = {p[0].z, p[1].z, p[2].z, p[3].z};
    out[3] = {p[0].w, p[1].w, p[2].w, p[3].w};
    out[4] = {p[4].x, p[5].x, p[4].x, p[5].x};
    out[5] = {p[4].y, p[5].y, p[4].y, p[5].y};
    out[6] = {p[4].z, p[5].z, p[4].z, p[5].z};
    out[7] = {p[4].w, p[5].w, p[4].w, p[5].w};
    setFrustumPlanes(out);
}

void DrawBlockBuilder::setStencil(const StencilDesc& description)
{
    DrawState& s = currentState();
    s.stencil = storeData(&description, sizeof(StencilDesc), true);
    s.mask |= 1u << DrawStateBit_Stencil;
}

void DrawBlockBuilder::setZOnly(bool flag)
{
    DrawState& s = currentState();
    s.word1 = (s.word1 & 0x7FFFFFFFu) | (flag ? 0x80000000u : 0u);
    s.mask |= 1u << DrawStateBit_ZOnly;
}

void DrawBlockBuilder::setViews(const DrawView& view, const DrawView& cullView,
                                const DrawView& previousView)
{
    ViewConstants c = {};
    c.projection = view.projection;
    c.view = view.view;
    c.cameraRelativeView = view.view;
    c.cameraRelativeView.m41 = 0;
    c.cameraRelativeView.m42 = 0;
    c.cameraRelativeView.m43 = 0;
    c.eye = view.eye;
    c.nearFar = {view.nearPlane, view.farPlane, 0, 0};
    c.prevProjection = previousView.projection;
    c.prevView = previousView.view;
    // Views built here carry the depth coefficients of the view's own range.
    const double n = view.nearPlane;
    const double f = view.farPlane;
    if (f != n)
        c.depthCoefficients = {float(f / (f - n)), float(-f * n / (f - n)), 0, 0};
    setViewConstants(&c, true);
    DrawState& s = currentState();
    s.mask |= 1u << DrawStateBit_Orientation;
    s.word2 = (s.word2 & ~4u) | (view.frontFaceOrientation ? 4u : 0u);
    setFrustumPlanesFromView(cullView);
}

void DrawBlockBuilder::beginDefaultState()
{
    m_vectorCount = 0;
    m_byteCount = 0;
    m_textureCount = 0;
    pushState();
    m_defaultStateBegun = 1;
    initDefaultDrawState(currentState());
}

uint32_t DrawBlockBuilder::packParameters(uint16_t* headerOut)
{
    *headerOut = 0;
    if (m_vectorCount == 0 && m_textureCount == 0 && m_byteCount == 0)
        return 0;
    const uint32_t size = parameterBlockSize(m_vectorCount, m_textureCount, m_byteCount, nullptr);
    uint8_t* block = size ? static_cast<uint8_t*>(m_frame.alloc(size)) : nullptr;
    if (!block)
        return 0;
    std::memset(block, 0, round16(size));
    initParameterBlock(block, m_vectorCount, m_textureCount, m_byteCount, nullptr);
    for (uint32_t i = 0; i < m_vectorCount; ++i)
        setParameterVector(block, i, m_vectorIds[i], m_vectors[i]);
    for (uint32_t i = 0; i < m_textureCount; ++i)
        setParameterTexture(block, i, m_textureIds[i], m_textures[i]);
    for (uint32_t i = 0; i < m_byteCount; ++i)
        setParameterByte(block, i, m_byteIds[i], m_bytes[i]);
    *headerOut = reinterpret_cast<ParameterBlockHeader*>(block)->header;
    return ref(block);
}

const DrawState* DrawBlockBuilder::captureState()
{
    auto* copy = static_cast<DrawState*>(m_frame.alloc(sizeof(DrawState)));
    if (!copy)
    {
        ++m_dropped;
        popState();
        return nullptr;
    }
    *copy = currentState();
    uint16_t header = 0;
    const uint32_t block = packParameters(&header);
    if (header && !block)
    {
        ++m_dropped;
        popState();
        return nullptr;
    }
    copy->builderHeader = block ? header : 0;
    copy->builderBlock = block;
    popState();
    return copy;
}

void DrawBlockBuilder::addDrawKind(const DrawDesc& d, uint64_t key, DrawKind kind)
{
    if (m_entryCount >= m_entryCapacity)
    {
        ++m_dropped;
        return;
    }
    auto* r = static_cast<DrawRecord*>(m_frame.alloc(sizeof(DrawRecord)));
    if (!r)
    {
        ++m_dropped;
        return;
    }
    std::memset(static_cast<void*>(r), 0, sizeof(DrawRecord));
    r->geometry = d.geometry;
    r->flags = uint32_t(d.passMask) | ((d.primitiveType & 0x1Fu) << 8) | (uint32_t(kind) << 13);
    if (kind == DrawKind_Inline)
    {
        const uint32_t stride = d.word3 & 0xFFu;
        r->primitiveCount = primitiveCountFromVertices(d.primitiveType, d.word2);
        r->startIndex = 0;
        r->instanceCount = 1;
        r->flags |= stride << 15;
        const uint64_t bytes = uint64_t(d.word2) * stride;
        if (d.inlineVertices && bytes)
        {
            if (bytes > 0xFFFFFFF0ull)
            {
                ++m_dropped;
                return;
            }
            r->inlineVertices = copyToFrame(d.inlineVertices, uint32_t(bytes));
            if (!r->inlineVertices)
                return;
        }
    }
    else
    {
        r->primitiveCount = d.word1;
        r->startIndex = d.word2;
        r->instanceCount = d.word3;
    }
    r->state = currentState();
    uint16_t header = 0;
    const uint32_t block = packParameters(&header);
    if (header && !block)
    {
        ++m_dropped;
        return;
    }
    r->state.builderHeader = block ? header : 0;
    r->state.builderBlock = block;
    BlockEntry& e = m_entries[m_entryCount++];
    e.setKey(key);
    e.record = ref(r);
    e.solution = 0;
    if (drawInstanceCount(r->state.word1) == 0)
        r->state.word1 |= 1u << 19;
}

void DrawBlockBuilder::addDraw(const DrawDesc& d, uint64_t key)
{
    addDrawKind(d, key, DrawKind_Indexed);
}

void DrawBlockBuilder::addDrawNonIndexed(const DrawDesc& d, uint64_t key)
{
    addDrawKind(d, key, DrawKind_NonIndexed);
}

void DrawBlockBuilder::addDrawInline(const DrawDesc& d, uint64_t key)
{
    addDrawKind(d, key, DrawKind_Inline);
}

const BlockHeader* DrawBlockBuilder::finishBlock()
{
    if (m_entryCount == 0)
        return nullptr;
    const uint64_t bytes = sizeof(BlockHeader) + uint64_t(m_entryCount) * sizeof(BlockEntry);
    auto* h = bytes <= 0xFFFFFFF0ull ? static_cast<BlockHeader*>(m_frame.alloc(uint32_t(bytes)))
                                     : nullptr;
    if (!h)
    {
        ++m_dropped;
        clearBlock();
        return nullptr;
    }
    auto* entries = reinterpret_cast<BlockEntry*>(h + 1);
    h->entryCount = m_entryCount;
    h->entries = ref(entries);
    h->spare[0] = h->spare[1] = 0;
    std::memcpy(entries, m_entries, m_entryCount * sizeof(BlockEntry));
    std::memcpy(h->name, m_name, kBlockNameSize);
    clearBlock();
    return h;
}

void DrawBlockBuilder::release()
{
    if (m_haveMark)
    {
        if (ScratchStack* scratch = ScratchStack::current())
            scratch->rewind(m_scratchMark);
        m_haveMark = false;
    }
    m_entries = nullptr;
    m_entryCapacity = 0;
    m_entryCount = 0;
}

} // namespace km

// The shader context: the object through which sorted draws reach one Direct3D 11 device
// context (the immediate one, or a deferred one filled by a dispatch job). It owns the
// per-context buffers (function and external constant buffers sized from the settings, the
// 352-byte view constant buffer, the 8 MB inline-vertex and instancing rings), the 17 blend
// states, a state-object cache, the cache of everything it last bound, and the constant-function
// inputs of the current draw.
//
// Bounds: an inline draw or instance upload larger than its 8 MB ring is rejected with a log
// line; the scratch area that stands in for the mapped buffers when DxStatesEnable is off is
// sized from the settings' buffer sizes, and every register write is bounded by its buffer.
// The view constants are uploaded unless the kept copy of the last upload compares equal.
//
// Entry points: ShaderContext, PassParameters, RenderStateCache, TessellationPrograms,
// needsSecondDecalPass, depthBiasFor,
// selectBlendStateIndex, rasterizerDescFor, samplerMipBias, topologyFor.
#pragma once

#include "Engine/Render/Shader/DrawBlock.h"
#include "Engine/Render/Shader/ShaderConstants.h"
#include "Engine/Render/Shader/ShaderDatabase.h"
#include "Engine/Render/Shader/ShaderTypes.h"
#include "External/Qv/qvstl/Vector.h"
#include "Platform/Graphics/D3D11.h"

#include <atomic>
#include <cstdint>

namespace km
{

class Allocator;
class DxRenderTargetSet;
class DxRenderTargetView;
class FrameAllocator;
class ShaderSystemSettings;

constexpr uint32_t kViewConstantRegisters = 22;
constexpr uint32_t kRingCapacity = 8u << 20;
constexpr uint32_t kBlendStateCount = 17;
constexpr uint32_t kCachedSamplerSlots = 16;
constexpr uint32_t kCachedViewSlots = 32;

enum ShaderBlendMode : uint32_t
{
    ShaderBlendMode_Lerp = 0,
    ShaderBlendMode_Additive = 1,
    ShaderBlendMode_Multiply = 2,
    ShaderBlendMode_LerpPremultiplied = 3,
    ShaderBlendMode_DecalLerpNoSpec = 4,
    ShaderBlendMode_DecalLerpNormal = 5,
    ShaderBlendMode_DecalLerpNormalMultiplyDiffuse = 6,
    ShaderBlendMode_DecalLerpDiffuse = 7,
    ShaderBlendMode_DecalLerpDiffuseNoSpec = 8,
};

enum ShaderDepthBiasGroup : uint32_t
{
    ShaderDepthBiasGroup_Default = 0,
    ShaderDepthBiasGroup_Decal = 1,
    ShaderDepthBiasGroup_EmitterOcclusion = 2,
    ShaderDepthBiasGroup_EdgeModel = 3,
    ShaderDepthBiasGroup_TerrainDecal = 4,
    ShaderDepthBiasGroup_TerrainDecalZPass = 5,
    ShaderDepthBiasGroup_Shadow16Bit = 6,
    ShaderDepthBiasGroup_Shadow24Bit = 7,
    ShaderDepthBiasGroup_ZPass = 8,
    ShaderDepthBiasGroup_VehicleTransparentBadges = 9,
    ShaderDepthBiasGroupCount = 10,
};

// The solution's third word: byte 0 flags (bit 0 double-sided, bit 1 gamma-corrected
// textures), byte 1 the draw category (4 transparent, 5 transparent decal), byte 2 the blend
// mode.
inline uint32_t solutionFlags(const ShaderSolution& s)
{
    return s.words[2] & 0xFFu;
}
inline uint32_t solutionCategory(const ShaderSolution& s)
{
    return (s.words[2] >> 8) & 0xFFu;
}
inline uint32_t solutionBlendMode(const ShaderSolution& s)
{
    return (s.words[2] >> 16) & 0xFFu;
}

struct PassParameters
{
    // The target: the set's embedded view when a set is given, else the view.
    DxRenderTargetSet* renderTargetSet = nullptr;
    DxRenderTargetView* renderTargetView = nullptr;
    uint32_t passValue = 0;          // depth-buffer texture reference
    uint32_t bestFitNormalScale = 0; // texture reference
    float timeA = 0;
    float timeB = 0;
    const DrawState* defaultState = nullptr;
    float passScalar = 0;  // sampler mip-level bias
    uint32_t passWord = 0; // depth-bias group override, 0 none
};

// Depth bias of a group; a group outside the table uses the default group's.
struct DepthBias
{
    int32_t bias;
    float slopeScaled;
};
DepthBias depthBiasFor(uint32_t group);
// The group in force: passWord when non-zero, else the state's word 2 bits 19-22.
uint32_t depthBiasGroupFor(uint32_t passWord, uint32_t word2);
Platform::D3D11_RASTERIZER_DESC rasterizerDescFor(uint32_t word2, bool doubleSided,
                                                  uint32_t passWord, bool scissor,
                                                  bool multisample);
uint32_t selectBlendStateIndex(uint32_t renderMode, bool zOnly, uint32_t category,
                               uint32_t blendMode);
// Whether a solution's draws are issued a second time: transparent decals that lerp normals and
// multiply diffuse, on paths without blend state 12 (which does both in one pass).
bool needsSecondDecalPass(const ShaderSolution& solution, uint32_t renderPath);
// The pass bias clamped to -16..15.99.
float samplerMipBias(float passScalar);
Platform::D3D11_PRIMITIVE_TOPOLOGY topologyFor(uint32_t primitiveType);
// The description of blend state index (0-16) for the render path; false for index 12 on paths
// without it.
bool blendDescFor(uint32_t index, uint32_t renderPath, Platform::D3D11_BLEND_DESC& desc);
// The view constant buffer's 22 registers from a draw's inputs.
void buildViewConstantBuffer(Vec4* out, float timeA, float timeB, const Vec4& screenSize,
                             const Vec4& debugColor, const ViewConstants& view,
                             const Vec4& transparency);

// Where tessellated draws take their hull and domain shaders from: the shader program
// database's programs of a slot and key. The shader system hands a context its source; a
// context without one draws tessellated geometry with both stages unbound.
class TessellationPrograms
{
public:
    virtual ~TessellationPrograms() = default;
    virtual Platform::ID3D11HullShader* hullShader(uint32_t slot, uint32_t key) const = 0;
    virtual Platform::ID3D11DomainShader* domainShader(uint32_t slot, uint32_t key) const = 0;
};
// The program slot and key of the tessellation stages.
constexpr uint32_t kTessellationProgramSlot = 128;
constexpr uint32_t kTessellationProgramKey = 0;

// Find-or-create maps from state descriptions to state objects.
class RenderStateCache
{
public:
    ~RenderStateCache();
    Platform::ID3D11RasterizerState* rasterizer(const Platform::D3D11_RASTERIZER_DESC& desc);
    Platform::ID3D11DepthStencilState* depthStencil(const Platform::D3D11_DEPTH_STENCIL_DESC& desc);
    Platform::ID3D11SamplerState* sampler(const Platform::D3D11_SAMPLER_DESC& desc);
    uint32_t size() const;
    uint32_t samplerCount() const { return uint32_t(m_samplers.size()); }
    Platform::D3D11_SAMPLER_DESC samplerDesc(uint32_t i) const;

private:
    // Descriptions are kept as bytes: a copied structure need not keep its padding.
    template <class Desc, class Object> struct Entry
    {
        uint8_t desc[sizeof(Desc)];
        Object* object;
    };
    qvstl::vector<Entry<Platform::D3D11_RASTERIZER_DESC, Platform::ID3D11RasterizerState>>
        m_rasterizers;
    qvstl::vector<Entry<Platform::D3D11_DEPTH_STENCIL_DESC, Platform::ID3D11DepthStencilState>>
        m_depthStencils;
    qvstl::vector<Entry<Platform::D3D11_SAMPLER_DESC, Platform::ID3D11SamplerState>> m_samplers;
};

class ShaderContext
{
public:
    ShaderContext(Allocator& allocator, bool deferred, uint32_t renderPath,
                  ShaderSystemSettings* settings, const FrameAllocator* frame);
    virtual ~ShaderContext();
    ShaderContext(const ShaderContext&) = delete;
    ShaderContext& operator=(const ShaderContext&) = delete;

    virtual void addRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    virtual uint32_t release();

    void setSettings(ShaderSystemSettings* settings);
    void setTessellationPrograms(const TessellationPrograms* programs)
    {
        m_tessellation = programs;
    }
    void beginPass(const PassParameters* pass, uint32_t userValue);
    // Deferred: the recorded command list (the caller owns it); immediate: null.
    Platform::ID3D11CommandList* finishPass();

    // Draws count records (frame references) with their solutions (object references).
    void drawSolutions(uint32_t userValue, uint32_t count, const uint32_t* records,
                       const uint32_t* solutions, uint32_t renderMode);
    void setDrawState(const DrawState& defaults, const DrawState& draw);
    void applyDrawState(const DrawRecord& record, const ShaderSolution& solution, uint32_t instance,
                        Vec4* target);
    void uploadViewConstants();
    void uploadInstanceData(const DrawRecord& record, const ShaderSolution& solution,
                            const DrawState& state);
    void bindGeometry(const DrawRecord& record);
    void issueDraw(const DrawRecord& record, const ShaderSolution& solution, bool single,
                   uint32_t instances);
    // The engine textures a permutation lists (its 32-bit table: the function id in the first
    // byte of each word, the slot in the third), each bound as the texture's second view.
    void bindEngineTextures(const ShaderPermutation* permutation, uint32_t stage);
    // The texture reference an engine-texture function names for the current draw (0: none).
    uint32_t engineTexture(uint32_t function) const;

    // Parameter lookups over the collected blocks, in collection order.
    const Vec4* findVectorParameter(uint32_t id, uint32_t* count) const;
    bool findTextureParameter(uint32_t id, uint32_t* texture) const;

    Platform::ID3D11DeviceContext* deviceContext() const { return m_deviceContext; }
    bool isDeferred() const { return m_deferred; }
    uint32_t functionBufferRegisters(uint32_t stage) const { return m_functionSizes[stage]; }
    uint32_t externalBufferRegisters(uint32_t stage) const { return m_externalSizes[stage]; }
    uint32_t scratchRegisters() const { return m_scratchRegisters; }
    Platform::ID3D11Buffer* viewConstantBuffer() const { return m_viewConstantBuffer; }
    Platform::ID3D11Buffer* functionBuffer(uint32_t stage) const
    {
        return m_functionBuffers[stage];
    }
    Platform::ID3D11Buffer* externalBuffer(uint32_t stage) const
    {
        return m_externalBuffers[stage];
    }
    Platform::ID3D11Buffer* inlineVertexBuffer() const { return m_inlineVertexBuffer; }
    Platform::ID3D11Buffer* instancingBuffer() const { return m_instancingBuffer; }
    uint32_t inlinePosition() const { return m_inlinePosition; }
    uint32_t passCount() const { return m_passCount; }
    uint64_t viewConstantUploads() const { return m_viewUploads; }
    uint64_t rejectedUploads() const { return m_rejected; }
    uint64_t inlineDiscardMaps() const { return m_inlineDiscards; }
    uint32_t parameterBlockCount() const { return m_blockCount; }
    const DrawState& mergedState() const { return m_state; }
    const ShaderConstantInputs& inputs() const { return m_inputs; }
    const RenderStateCache& stateCache() const { return m_cache; }
    Platform::ID3D11BlendState* blendState(uint32_t index) const
    {
        return index < kBlendStateCount ? m_blendStates[index] : nullptr;
    }

private:
    struct BoundCache
    {
        uint32_t blendIndex;
        Platform::ID3D11DepthStencilState* depthStencil;
        uint32_t stencilRef;
        Platform::ID3D11RasterizerState* rasterizer;
        const ShaderPermutation* vertex;
        const ShaderPermutation* pixel;
        const ShaderPermutation* geometry;
        DrawGeometry geometryRows;
        uint32_t primitiveType;
        Platform::ID3D11HullShader* hull;
        Platform::ID3D11DomainShader* domain;
        uint16_t viewport[4];
        uint16_t scissor[4];
        Platform::ID3D11SamplerState* samplers[2][kCachedSamplerSlots];
        Platform::ID3D11ShaderResourceView* views[2][kCachedViewSlots];
    };

    const void* resolve(uint32_t ref) const;
    void createBuffers();
    void bindShaders(const ShaderSolution& solution);
    void applyRasterizerState(const ShaderSolution& solution);
    void applyDepthStencilState(const ShaderSolution& solution);
    void applyBlendState(const ShaderSolution& solution);
    // The samplers of a program record on a stage (0 vertex, 1 pixel); the slot is the
    // entry's first word, and slots past the cached 16 are not bound.
    void bindSamplers(ShaderProgramRecord* program, uint32_t stage, bool tessellation);
    // Samplers (with DxSamplerStatesEnable), program textures and parameter textures of the
    // vertex program (vertex stage), the pixel program and the pixel solution part.
    void bindSamplersAndTextures(const ShaderSolution& solution, bool tessellation);
    void bindProgramTextures(const ShaderProgramRecord* program, uint32_t stage, bool gamma,
                             bool tessellation);
    void bindParameterTextures(const ShaderProgramRecord* program, uint32_t stage, bool gamma,
                               bool tessellation);
    // Binds a view at a slot of a stage (the vertex stage also to hull and domain under
    // tessellation) when it differs from the cached one; slots past the cache are not bound.
    void bindView(uint32_t stage, uint32_t slot, Platform::ID3D11ShaderResourceView* view,
                  bool tessellation);
    void uploadFunctionConstants(const ShaderProgramRecord* program,
                                 const ShaderProgramRecord* part,
                                 const ShaderPermutation* permutation, uint32_t stage,
                                 Vec4* target);
    void uploadExternalValues(const ShaderProgramRecord* program, uint32_t stage);
    bool uploadInlineVertices(const DrawRecord& record);
    Vec4* mapBuffer(Platform::ID3D11Buffer* buffer, const char* failureText);

    std::atomic<uint32_t> m_refCount{0};
    Allocator* m_allocator;
    uint32_t m_passCount = 0;
    uint32_t m_renderPath;
    bool m_deferred;
    const FrameAllocator* m_frame;
    Platform::ID3D11DeviceContext* m_deviceContext = nullptr;
    Platform::ID3D11Buffer* m_viewConstantBuffer = nullptr;
    Platform::ID3D11Buffer* m_functionBuffers[2] = {};
    Platform::ID3D11Buffer* m_externalBuffers[2] = {};
    Platform::ID3D11Buffer* m_inlineVertexBuffer = nullptr;
    uint32_t m_inlinePosition = 0;
    bool m_inlineRestart = false;
    Platform::ID3D11Buffer* m_instancingBuffer = nullptr;
    Platform::ID3D11ShaderResourceView* m_instancingView = nullptr;
    uint8_t* m_instancingStaging = nullptr;
    Platform::ID3D11BlendState* m_blendStates[kBlendStateCount] = {};
    uint32_t m_functionSizes[2] = {};
    uint32_t m_externalSizes[2] = {};
    RenderStateCache m_cache;
    ShaderSystemSettings* m_settings = nullptr;
    const TessellationPrograms* m_tessellation = nullptr;
    const PassParameters* m_pass = nullptr;
    uint32_t m_userValue = 0;
    uint32_t m_renderMode = 0;
    BoundCache m_bound;
    Vec4 m_lastView[kViewConstantRegisters] = {};
    bool m_haveLastView = false;
    uint64_t m_viewUploads = 0;
    uint64_t m_rejected = 0;
    uint64_t m_inlineDiscards = 0;
    uint32_t m_blockCount = 0;
    uint16_t m_blockHeaders[4] = {};
    const void* m_blocks[4] = {};
    DrawState m_state = {};
    ShaderConstantInputs m_inputs;
    Vec4* m_scratch = nullptr;
    uint32_t m_scratchRegisters = 0;
    bool m_loggedReject = false;
};

} // namespace km

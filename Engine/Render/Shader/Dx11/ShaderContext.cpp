// The shader context's buffers, pass bracket, uploads and per-draw state path. Every binding is
// compared with the cache of last-bound objects (all invalid after beginPass) and skipped when
// equal; state objects come from the context's find-or-create cache.
#include "Engine/Render/Shader/Dx11/ShaderContext.h"

#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Render/Dx11/DxRenderer.h"
#include "Engine/Render/Dx11/DxResources.h"
#include "Engine/Render/Shader/DrawRefs.h"
#include "Engine/Render/Shader/OutdoorLight.h"
#include "Engine/Render/Shader/ShaderCreation.h"
#include "Engine/Render/Shader/ShaderSystem.h"

#include <cstring>
#include <type_traits>

namespace km
{

using namespace Platform;

namespace
{

// D3D11 numeric values used by the state descriptions.
constexpr uint32_t kBlendZero = 1, kBlendOne = 2, kBlendInvSrcAlpha = 6, kBlendDestAlpha = 7,
                   kBlendDestColor = 9, kBlendOpAdd = 1;
constexpr uint8_t kMaskRGBA = 0xF, kMaskRGB = 0x7;
constexpr uint32_t kFillWireframe = 2, kFillSolid = 3;
constexpr uint32_t kCullNone = 1, kCullFront = 2, kCullBack = 3;
constexpr uint32_t kComparisonLessEqual = 4;
constexpr uint32_t kPatchList3 = 35;

const DepthBias kDepthBias[ShaderDepthBiasGroupCount] = {
    {0, 0},    {-2500, 0}, {0, 0},       {150, 0},     {-100, 0},
    {-200, 0}, {2, 3.0f},  {1000, 3.0f}, {1000, 1.0f}, {-200, 0},
};

D3D11_RENDER_TARGET_BLEND_DESC target(bool enable, uint32_t src, uint32_t dst, uint32_t srcA,
                                      uint32_t dstA, uint8_t mask)
{
    return {enable ? 1 : 0, src, dst, kBlendOpAdd, srcA, dstA, kBlendOpAdd, mask};
}

template <class T> void releaseRef(T*& object)
{
    if (object)
    {
        object->Release();
        object = nullptr;
    }
}

} // namespace

DepthBias depthBiasFor(uint32_t group)
{
    // Groups come from draw states and pass words: outside the table, the default group.
    return group < ShaderDepthBiasGroupCount ? kDepthBias[group] : kDepthBias[0];
}

uint32_t depthBiasGroupFor(uint32_t passWord, uint32_t word2)
{
    return passWord ? passWord : drawDepthBiasGroup(word2);
}

D3D11_RASTERIZER_DESC rasterizerDescFor(uint32_t word2, bool doubleSided, uint32_t passWord,
                                        bool scissor, bool multisample)
{
    D3D11_RASTERIZER_DESC d;
    std::memset(&d, 0, sizeof(d));
    d.FillMode = drawWireframe(word2) ? kFillWireframe : kFillSolid;
    if (doubleSided)
        d.CullMode = kCullNone;
    else
        d.CullMode = (drawCullFlip(word2) ^ drawOrientation(word2)) ? kCullBack : kCullFront;
    d.FrontCounterClockwise = 1;
    const DepthBias bias = depthBiasFor(depthBiasGroupFor(passWord, word2));
    d.DepthBias = bias.bias;
    d.SlopeScaledDepthBias = bias.slopeScaled;
    d.DepthBiasClamp = 0;
    d.DepthClipEnable = 1;
    d.ScissorEnable = scissor ? 1 : 0;
    d.MultisampleEnable = multisample ? 1 : 0;
    d.AntialiasedLineEnable = 0;
    return d;
}

uint32_t selectBlendStateIndex(uint32_t renderMode, bool zOnly, uint32_t category,
                               uint32_t blendMode)
{
    if (category == 4 || category == 5)
    {
        if (category == 5 && (renderMode == ShaderRenderMode_DeferredShadingGBufferLayout0 ||
                              renderMode == ShaderRenderMode_DeferredShadingGBufferLayout1))
            return blendMode == ShaderBlendMode_Additive ? 2 : 7;
        if (blendMode == ShaderBlendMode_Additive)
            return 2;
        return blendMode == ShaderBlendMode_Multiply ? 3 : 4;
    }
    return (renderMode == ShaderRenderMode_ZOnly || zOnly) ? 1 : 0;
}

bool needsSecondDecalPass(const ShaderSolution& solution, uint32_t renderPath)
{
    return solutionCategory(solution) == 5 &&
           solutionBlendMode(solution) == ShaderBlendMode_DecalLerpNormalMultiplyDiffuse &&
           renderPath != ShaderRenderPath_Dx10_1 && renderPath != ShaderRenderPath_Dx11;
}

float samplerMipBias(float passScalar)
{
    if (passScalar < -16.0f)
        return -16.0f;
    if (passScalar > 15.99f)
        return 15.99f;
    return passScalar;
}

D3D11_PRIMITIVE_TOPOLOGY topologyFor(uint32_t type)
{
    switch (type)
    {
    case PrimitiveType_PointList:
        return D3D11_PRIMITIVE_TOPOLOGY_POINTLIST;
    case PrimitiveType_LineList:
        return D3D11_PRIMITIVE_TOPOLOGY_LINELIST;
    case PrimitiveType_LineStrip:
        return D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP;
    case PrimitiveType_TriangleStrip:
        return D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP;
    default:
        return D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
    }
}

bool blendDescFor(uint32_t index, uint32_t renderPath, D3D11_BLEND_DESC& d)
{
    std::memset(&d, 0, sizeof(d));
    const auto premultiplied =
        target(true, kBlendOne, kBlendInvSrcAlpha, kBlendOne, kBlendInvSrcAlpha, kMaskRGBA);
    switch (index)
    {
    case 0:
        d.RenderTarget[0] = target(false, kBlendOne, kBlendZero, kBlendOne, kBlendZero, kMaskRGBA);
        break;
    case 1:
        d.RenderTarget[0] = target(false, kBlendOne, kBlendZero, kBlendOne, kBlendZero, 0);
        break;
    case 2:
        d.RenderTarget[0] = target(true, kBlendOne, kBlendOne, kBlendOne, kBlendOne, kMaskRGBA);
        break;
    case 3:
        d.RenderTarget[0] =
            target(true, kBlendDestColor, kBlendZero, kBlendDestAlpha, kBlendZero, kMaskRGBA);
        break;
    case 4:
    case 5:
    case 6:
    case 14:
    case 15:
    case 16:
        d.RenderTarget[0] = premultiplied;
        break;
    case 7:
    case 8:
        d.IndependentBlendEnable = 1;
        for (auto& t : d.RenderTarget)
            t = target(true, kBlendOne, kBlendInvSrcAlpha, kBlendZero, kBlendInvSrcAlpha, 0);
        d.RenderTarget[0].RenderTargetWriteMask = index == 7 ? kMaskRGB : kMaskRGBA;
        d.RenderTarget[1].RenderTargetWriteMask = index == 7 ? kMaskRGB : kMaskRGBA;
        break;
    case 9:
    case 10:
    case 11:
        d.IndependentBlendEnable = 1;
        for (int i = 0; i < 2; ++i)
            d.RenderTarget[i] =
                target(true, kBlendOne, kBlendInvSrcAlpha, kBlendZero, kBlendInvSrcAlpha, 0);
        d.RenderTarget[0].RenderTargetWriteMask = index == 11 ? kMaskRGB : 0;
        d.RenderTarget[1].RenderTargetWriteMask =
            index == 9 ? kMaskRGB : (index == 10 ? kMaskRGBA : 0);
        break;
    case 12:
        if (renderPath != ShaderRenderPath_Dx10_1 && renderPath != ShaderRenderPath_Dx11)
            return false;
        d.IndependentBlendEnable = 1;
        d.RenderTarget[0] =
            target(true, kBlendOne, kBlendInvSrcAlpha, kBlendOne, kBlendInvSrcAlpha, kMaskRGB);
        d.RenderTarget[1] =
            target(true, kBlendDestColor, kBlendZero, kBlendDestAlpha, kBlendZero, kMaskRGB);
        break;
    case 13:
        d.IndependentBlendEnable = 1;
        for (int i = 0; i < 2; ++i)
            d.RenderTarget[i] =
                target(true, kBlendDestColor, kBlendZero, kBlendZero, kBlendInvSrcAlpha, 0);
        d.RenderTarget[1].RenderTargetWriteMask = kMaskRGB;
        break;
    default:
        return false;
    }
    return true;
}

void buildViewConstantBuffer(Vec4* out, float timeA, float timeB, const Vec4& screenSize,
                             const Vec4& debugColor, const ViewConstants& v,
                             const Vec4& transparency)
{
    out[0] = {timeA, timeB, 0, 0};
    out[1] = screenSize;
    out[2] = debugColor;
    writeTransposed(out + 3, v.view);
    writeTransposed(out + 7, v.projection);
    writeTransposed(out + 11, multiplyRows(v.view, v.projection));
    writeTransposed(out + 15, multiplyRows(v.cameraRelativeView, v.projection));
    float kz = 0;
    float kw = 0;
    depthTerms(v.nearFar.x, v.nearFar.y, kz, kw);
    out[19] = {0, 1, kz, kw};
    out[20] = v.eye;
    out[21] = transparency;
}

// ---- State cache -------------------------------------------------------------------------------

RenderStateCache::~RenderStateCache()
{
    for (auto& e : m_rasterizers)
        releaseRef(e.object);
    for (auto& e : m_depthStencils)
        releaseRef(e.object);
    for (auto& e : m_samplers)
        releaseRef(e.object);
}

namespace
{

template <class Entries, class Desc, class Create>
auto findOrCreate(Entries& entries, const Desc& desc, Create create) -> decltype(entries[0].object)
{
    for (auto& e : entries)
        if (std::memcmp(e.desc, &desc, sizeof(Desc)) == 0)
            return e.object;
    decltype(entries[0].object) object = nullptr;
    create(object);
    if (object)
    {
        typename std::remove_reference<decltype(entries[0])>::type entry;
        std::memcpy(entry.desc, &desc, sizeof(Desc));
        entry.object = object;
        entries.push_back(entry);
    }
    return object;
}

} // namespace

ID3D11RasterizerState* RenderStateCache::rasterizer(const D3D11_RASTERIZER_DESC& desc)
{
    return findOrCreate(m_rasterizers, desc,
                        [&](ID3D11RasterizerState*& o)
                        {
                            checkDxResult(
                                g_dxRenderer->getDevice()->CreateRasterizerState(&desc, &o),
                                "g_dxRenderer->getDevice()->CreateRasterizerState(&desc, &object)");
                        });
}

ID3D11DepthStencilState* RenderStateCache::depthStencil(const D3D11_DEPTH_STENCIL_DESC& desc)
{
    return findOrCreate(
        m_depthStencils, desc,
        [&](ID3D11DepthStencilState*& o)
        {
            checkDxResult(g_dxRenderer->getDevice()->CreateDepthStencilState(&desc, &o),
                          "g_dxRenderer->getDevice()->CreateDepthStencilState(&desc, &object)");
        });
}

ID3D11SamplerState* RenderStateCache::sampler(const D3D11_SAMPLER_DESC& desc)
{
    return findOrCreate(m_samplers, desc,
                        [&](ID3D11SamplerState*& o)
                        {
                            checkDxResult(
                                g_dxRenderer->getDevice()->CreateSamplerState(&desc, &o),
                                "g_dxRenderer->getDevice()->CreateSamplerState(&desc, &object)");
                        });
}

D3D11_SAMPLER_DESC RenderStateCache::samplerDesc(uint32_t i) const
{
    D3D11_SAMPLER_DESC desc = {};
    if (i < m_samplers.size())
        std::memcpy(&desc, m_samplers[i].desc, sizeof(desc));
    return desc;
}

uint32_t RenderStateCache::size() const
{
    return uint32_t(m_rasterizers.size() + m_depthStencils.size() + m_samplers.size());
}

// ---- Context -----------------------------------------------------------------------------------

ShaderContext::ShaderContext(Allocator& allocator, bool deferred, uint32_t renderPath,
                             ShaderSystemSettings* settings, const FrameAllocator* frame)
    : m_allocator(&allocator), m_renderPath(renderPath), m_deferred(deferred), m_frame(frame)
{
    std::memset(static_cast<void*>(&m_bound), 0xFF, sizeof(m_bound));
    DxRenderer* renderer = g_dxRenderer;
    if (!renderer)
        return;
    renderer->lockThreadOwnership();
    if (deferred)
        checkDxResult(renderer->getDevice()->CreateDeferredContext(0, &m_deviceContext),
                      "g_dxRenderer->getDevice()->CreateDeferredContext(0, "
                      "&m_deviceContext.assignGet())");
    setSettings(settings);
    m_functionSizes[0] = settings ? settings->DxVsFunctionConstantBufferSize : 256;
    m_functionSizes[1] = settings ? settings->DxPsFunctionConstantBufferSize : 92;
    m_externalSizes[0] = settings ? settings->DxVsExternalConstantBufferSize : 32;
    m_externalSizes[1] = settings ? settings->DxPsExternalConstantBufferSize : 64;
    // The scratch area stands in for any of the four buffers: the largest of them.
    for (uint32_t s = 0; s < 2; ++s)
    {
        if (m_functionSizes[s] > m_scratchRegisters)
            m_scratchRegisters = m_functionSizes[s];
        if (m_externalSizes[s] > m_scratchRegisters)
            m_scratchRegisters = m_externalSizes[s];
    }
    m_scratch = static_cast<Vec4*>(allocator.alloc((m_scratchRegisters + 1) * 16, 16));
    createBuffers();
    m_instancingStaging = static_cast<uint8_t*>(allocator.alloc(kRingCapacity, 128));
    for (uint32_t i = 0; i < kBlendStateCount; ++i)
    {
        D3D11_BLEND_DESC desc;
        if (blendDescFor(i, renderPath, desc))
            checkDxResult(renderer->getDevice()->CreateBlendState(&desc, &m_blendStates[i]),
                          "g_dxRenderer->getDevice()->CreateBlendState(&desc, &object)");
    }
    renderer->unlockThreadOwnership();
}

void ShaderContext::createBuffers()
{
    ID3D11Device* device = g_dxRenderer->getDevice();
    D3D11_BUFFER_DESC cb = {};
    cb.Usage = D3D11_USAGE_DYNAMIC;
    cb.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    cb.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    for (uint32_t s = 0; s < 2; ++s)
    {
        cb.ByteWidth = m_functionSizes[s] * 16;
        checkDxResult(device->CreateBuffer(&cb, nullptr, &m_functionBuffers[s]),
                      "g_dxRenderer->getDevice()->CreateBuffer(&cbDesc, 0, "
                      "&m_functionConstantBuffers[i].assignGet())");
        cb.ByteWidth = m_externalSizes[s] * 16;
        checkDxResult(device->CreateBuffer(&cb, nullptr, &m_externalBuffers[s]),
                      "g_dxRenderer->getDevice()->CreateBuffer(&cbDesc, 0, "
                      "&m_externalValueConstantBuffers[i].assignGet())");
    }
    cb.ByteWidth = kViewConstantRegisters * 16;
    checkDxResult(device->CreateBuffer(&cb, nullptr, &m_viewConstantBuffer),
                  "g_dxRenderer->getDevice()->CreateBuffer(&cbDesc, 0, "
                  "&m_viewConstantBuffer.assignGet())");
    D3D11_BUFFER_DESC vb = {};
    vb.ByteWidth = kRingCapacity;
    vb.Usage = D3D11_USAGE_DYNAMIC;
    vb.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    vb.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    checkDxResult(device->CreateBuffer(&vb, nullptr, &m_inlineVertexBuffer),
                  "g_dxRenderer->getDevice()->CreateBuffer(&vbDesc, 0, "
                  "&m_inlineVertexBuffer.assignGet())");
    D3D11_BUFFER_DESC ib = {};
    ib.ByteWidth = kRingCapacity;
    ib.Usage = D3D11_USAGE_DEFAULT;
    ib.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    checkDxResult(device->CreateBuffer(&ib, nullptr, &m_instancingBuffer),
                  "g_dxRenderer->getDevice()->CreateBuffer(&ibDesc, 0, "
                  "&m_instancingBuffer.assignGet())");
    D3D11_SHADER_RESOURCE_VIEW_DESC view = {};
    view.Format = DXGI_FORMAT_R32G32B32A32_FLOAT;
    view.ViewDimension = D3D11_VIEW_DIMENSION_BUFFER;
    view.FirstArraySlice = 0;
    view.ArraySize = kRingCapacity / 16;
    checkDxResult(device->CreateShaderResourceView(m_instancingBuffer, &view, &m_instancingView),
                  "g_dxRenderer->getDevice()->CreateShaderResourceView(m_instancingBuffer, "
                  "&srvDesc, &m_instancingBufferSRV.assignGet())");
}

ShaderContext::~ShaderContext()
{
    if (m_instancingStaging)
        m_allocator->free(m_instancingStaging);
    if (m_scratch)
        m_allocator->free(m_scratch);
    setSettings(nullptr);
    for (ID3D11BlendState*& b : m_blendStates)
        releaseRef(b);
    for (uint32_t s = 0; s < 2; ++s)
    {
        releaseRef(m_functionBuffers[s]);
        releaseRef(m_externalBuffers[s]);
    }
    releaseRef(m_viewConstantBuffer);
    releaseRef(m_inlineVertexBuffer);
    releaseRef(m_instancingView);
    releaseRef(m_instancingBuffer);
    releaseRef(m_deviceContext);
}

uint32_t ShaderContext::release()
{
    const uint32_t left = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

void ShaderContext::setSettings(ShaderSystemSettings* settings)
{
    if (settings == m_settings)
        return;
    if (settings)
        settings->addRef();
    if (m_settings)
        m_settings->release();
    m_settings = settings;
}

const void* ShaderContext::resolve(uint32_t ref) const
{
    if (!ref)
        return nullptr;
    if (ref & kDrawObjectRefBit)
        return drawObject(ref);
    return m_frame ? resolveDrawRef(*m_frame, ref) : nullptr;
}

void ShaderContext::beginPass(const PassParameters* pass, uint32_t userValue)
{
    ++m_passCount;
    m_pass = pass;
    m_userValue = userValue;
    std::memset(static_cast<void*>(&m_bound), 0xFF, sizeof(m_bound));
    if (!m_deferred && g_dxRenderer)
    {
        m_deviceContext = g_dxRenderer->getDeviceContext();
        if (m_deviceContext)
            m_deviceContext->AddRef();
    }
    if (!m_deviceContext || !pass)
        return;
    DxRenderTargetView* view =
        pass->renderTargetSet ? &pass->renderTargetSet->getView() : pass->renderTargetView;
    if (view)
    {
        ID3D11RenderTargetView* targets[kMaxRenderTargets] = {};
        for (uint32_t i = 0; i < view->getTargetCount() && i < kMaxRenderTargets; ++i)
            targets[i] = view->getRenderTargetView(i);
        m_deviceContext->OMSetRenderTargets(view->getTargetCount(), targets,
                                            view->getDepthStencilView());
    }
    m_inputs.time = {pass->timeA, pass->timeB, 0, 0};
    const DxBackBufferInfo& back = g_dxRenderer->getBackBufferInfo();
    const float w = float(back.width ? back.width : 1);
    const float h = float(back.height ? back.height : 1);
    m_inputs.screenSize = {w, h, 1.0f / w, 1.0f / h};
    if (m_settings)
    {
        const Vec3& c = m_settings->DebugNonFiniteColor;
        m_inputs.debugColor = {c.x, c.y, c.z, 0};
    }
    ID3D11Buffer* vs[3] = {m_functionBuffers[0], m_externalBuffers[0], m_viewConstantBuffer};
    ID3D11Buffer* ps[3] = {m_functionBuffers[1], m_externalBuffers[1], m_viewConstantBuffer};
    m_deviceContext->VSSetConstantBuffers(0, 3, vs);
    m_deviceContext->HSSetConstantBuffers(0, 3, vs);
    m_deviceContext->DSSetConstantBuffers(0, 3, vs);
    m_deviceContext->PSSetConstantBuffers(0, 3, ps);
    m_deviceContext->VSSetShaderResources(0, 1, &m_instancingView);
    m_deviceContext->PSSetShaderResources(0, 1, &m_instancingView);
    m_inputs.instanceOffset = 0;
    if (m_deferred)
        m_inlineRestart = true;
    m_loggedReject = false;
}

ID3D11CommandList* ShaderContext::finishPass()
{
    m_pass = nullptr;
    m_userValue = 0;
    if (!m_deviceContext)
        return nullptr;
    if (!m_deferred)
    {
        m_deviceContext->RSSetScissorRects(0, nullptr);
        m_deviceContext->GSSetShader(nullptr, nullptr, 0);
        releaseRef(m_deviceContext);
        return nullptr;
    }
    m_deviceContext->ClearState();
    ID3D11CommandList* list = nullptr;
    checkDxResult(m_deviceContext->FinishCommandList(1, &list),
                  "m_deviceContext->FinishCommandList(true, &commandList)");
    return list;
}

Vec4* ShaderContext::mapBuffer(ID3D11Buffer* buffer, const char* failureText)
{
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    if (checkDxResult(m_deviceContext->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped),
                      failureText) < 0)
        return nullptr;
    return static_cast<Vec4*>(mapped.pData);
}

void ShaderContext::uploadViewConstants()
{
    static const ViewConstants s_identityView = []
    {
        ViewConstants v = {};
        v.projection.setIdentity();
        v.view.setIdentity();
        v.cameraRelativeView.setIdentity();
        v.prevProjection.setIdentity();
        v.prevView.setIdentity();
        return v;
    }();
    Vec4 block[kViewConstantRegisters];
    const Vec4 noTransparency = {};
    buildViewConstantBuffer(block, m_inputs.time.x, m_inputs.time.y, m_inputs.screenSize,
                            m_inputs.debugColor, m_inputs.view ? *m_inputs.view : s_identityView,
                            m_inputs.transparency ? *m_inputs.transparency : noTransparency);
    // The kept copy decides: a checksum alone cannot tell every change apart.
    if (m_haveLastView && std::memcmp(block, m_lastView, sizeof(block)) == 0)
        return;
    std::memcpy(m_lastView, block, sizeof(block));
    m_haveLastView = true;
    if (!m_deviceContext)
        return;
    Vec4* mapped = mapBuffer(m_viewConstantBuffer, "m_deviceContext->Map( m_viewConstantBuffer, "
                                                   "0, D3D11_MAP_WRITE_DISCARD, 0, "
                                                   "&mappedResource)");
    if (!mapped)
        return;
    std::memcpy(mapped, block, sizeof(block));
    m_deviceContext->Unmap(m_viewConstantBuffer, 0);
    ++m_viewUploads;
}

void ShaderContext::uploadInstanceData(const DrawRecord& record, const ShaderSolution& solution,
                                       const DrawState& state)
{
    const uint32_t n = record.instanceCount ? record.instanceCount : 1;
    const uint32_t lighting = solution.key ? solution.key->objectLighting : 0;
    const uint32_t skinning = drawSkinning(state.word2);
    const uint32_t extra = lighting == ShaderObjectLighting_LightProbe ? 4
                           : lighting == ShaderObjectLighting_LightMap ? 2
                                                                       : 0;
    const bool matrix =
        skinning == ShaderSkinningMethod_None || skinning == ShaderSkinningMethod_Null;
    const uint32_t boneShare =
        skinning != ShaderSkinningMethod_None ? drawBoneCount(state.word1) / n : 0;
    const uint32_t stride = extra + (matrix ? 3 : 0) + boneShare;
    const uint64_t bytes = uint64_t(n) * stride * 16;
    if (bytes > kRingCapacity || !m_instancingStaging)
    {
        ++m_rejected;
        if (!m_loggedReject)
            shaderLog("ShaderContext: instance data of %llu bytes rejected (ring of %u bytes)",
                      static_cast<unsigned long long>(bytes), kRingCapacity);
        m_loggedReject = true;
        return;
    }
    const auto* extraData = static_cast<const Vec4*>(
        resolve(lighting == ShaderObjectLighting_LightProbe ? state.lightProbes
                : lighting == ShaderObjectLighting_LightMap ? state.lightMapTransforms
                                                            : 0));
    const auto* worlds = static_cast<const Mat4*>(resolve(state.worldMatrices));
    const auto* bones = static_cast<const Vec4*>(resolve(state.bones));
    auto* out = reinterpret_cast<Vec4*>(m_instancingStaging);
    for (uint32_t i = 0; i < n; ++i)
    {
        Vec4* row = out + uint64_t(i) * stride;
        for (uint32_t e = 0; e < extra; ++e)
            row[e] = extraData ? extraData[i * extra + e] : Vec4{};
        row += extra;
        if (matrix)
        {
            Mat4 m;
            if (worlds)
                m = worlds[i];
            else
                m.setIdentity();
            for (int c = 0; c < 3; ++c)
                row[c] = {m.get(0, c), m.get(1, c), m.get(2, c), m.get(3, c)};
            row += 3;
        }
        for (uint32_t b = 0; b < boneShare; ++b)
            row[b] = bones ? bones[i * boneShare + b] : Vec4{};
    }
    if (bytes && m_deviceContext && g_dxRenderer)
    {
        D3D11_BOX box = {0, 0, 0, uint32_t(bytes), 1, 1};
        g_dxRenderer->updateSubresourceOnContext(m_deviceContext, m_instancingBuffer, 0, &box,
                                                 m_instancingStaging, 0, 0, false, 1);
    }
    m_inputs.instanceOffset = 0;
    m_inputs.instanceStride = float(stride);
}

bool ShaderContext::uploadInlineVertices(const DrawRecord& record)
{
    const uint64_t size =
        uint64_t(vertexCountFromPrimitives(record.primitiveType(), record.primitiveCount)) *
        record.inlineStride();
    const void* data = resolve(record.inlineVertices);
    if (size > kRingCapacity)
    {
        ++m_rejected;
        if (!m_loggedReject)
            shaderLog("ShaderContext: inline draw of %llu bytes rejected (ring of %u bytes)",
                      static_cast<unsigned long long>(size), kRingCapacity);
        m_loggedReject = true;
        return false;
    }
    if (!data || size == 0 || !m_deviceContext)
        return false;
    bool discard = m_inlineRestart || m_inlinePosition + size > kRingCapacity;
    if (discard)
    {
        m_inlinePosition = 0;
        ++m_inlineDiscards;
    }
    m_inlineRestart = false;
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    if (checkDxResult(
            m_deviceContext->Map(m_inlineVertexBuffer, 0,
                                 discard ? D3D11_MAP_WRITE_DISCARD : D3D11_MAP_WRITE_NO_OVERWRITE,
                                 0, &mapped),
            "m_deviceContext->Map( m_inlineVertexBuffer, 0, discard ? "
            "D3D11_MAP_WRITE_DISCARD : D3D11_MAP_WRITE_NO_OVERWRITE, 0, "
            "&mappedResource)") < 0)
        return false;
    std::memcpy(static_cast<uint8_t*>(mapped.pData) + m_inlinePosition, data, size_t(size));
    m_deviceContext->Unmap(m_inlineVertexBuffer, 0);
    const uint32_t stride = record.inlineStride();
    const uint32_t offset = m_inlinePosition;
    m_deviceContext->IASetVertexBuffers(0, 1, &m_inlineVertexBuffer, &stride, &offset);
    m_inlinePosition += uint32_t(size);
    return true;
}

// ---- Per draw ----------------------------------------------------------------------------------

void ShaderContext::setDrawState(const DrawState& defaults, const DrawState& draw)
{
    m_state = draw;
    mergeDefaults(m_state, defaults);
    m_blockCount = 0;
    const uint16_t headers[4] = {draw.builderHeader, draw.materialHeader, defaults.builderHeader,
                                 defaults.materialHeader};
    const uint32_t refs[4] = {draw.builderBlock, draw.materialBlock, defaults.builderBlock,
                              defaults.materialBlock};
    for (int i = 0; i < 4; ++i)
        if ((headers[i] & kParameterSizeMask) != 0)
            if (const void* block = resolve(refs[i]))
            {
                m_blockHeaders[m_blockCount] = headers[i];
                m_blocks[m_blockCount++] = block;
            }
}

const Vec4* ShaderContext::findVectorParameter(uint32_t id, uint32_t* count) const
{
    for (uint32_t i = 0; i < m_blockCount; ++i)
        if (const Vec4* v = findParameterVectors(m_blocks[i], id, count))
            return v;
    return nullptr;
}

bool ShaderContext::findTextureParameter(uint32_t id, uint32_t* texture) const
{
    for (uint32_t i = 0; i < m_blockCount; ++i)
        if (findParameterTexture(m_blocks[i], id, texture))
            return true;
    return false;
}

void ShaderContext::bindShaders(const ShaderSolution& s)
{
    if (!m_settings || !m_settings->DxStatesEnable || !m_deviceContext)
        return;
    if (s.vertexPermutation != m_bound.vertex)
    {
        m_bound.vertex = s.vertexPermutation;
        m_deviceContext->VSSetShader(
            s.vertexPermutation ? static_cast<ID3D11VertexShader*>(
                                      s.vertexPermutation->shader.load(std::memory_order_acquire))
                                : nullptr,
            nullptr, 0);
        m_deviceContext->IASetInputLayout(s.vertexPermutation ? s.vertexPermutation->inputLayout
                                                              : nullptr);
    }
    if (s.pixelPermutation != m_bound.pixel)
    {
        m_bound.pixel = s.pixelPermutation;
        m_deviceContext->PSSetShader(
            s.pixelPermutation ? static_cast<ID3D11PixelShader*>(
                                     s.pixelPermutation->shader.load(std::memory_order_acquire))
                               : nullptr,
            nullptr, 0);
    }
    if (s.geometryPermutation != m_bound.geometry)
    {
        m_bound.geometry = s.geometryPermutation;
        m_deviceContext->GSSetShader(s.geometryPermutation ? static_cast<ID3D11GeometryShader*>(
                                                                 s.geometryPermutation->shader.load(
                                                                     std::memory_order_acquire))
                                                           : nullptr,
                                     nullptr, 0);
    }
}

void ShaderContext::applyRasterizerState(const ShaderSolution& s)
{
    const bool scissor = m_state.scissor != 0;
    const D3D11_RASTERIZER_DESC desc =
        rasterizerDescFor(m_state.word2, (solutionFlags(s) & 1) != 0, m_pass ? m_pass->passWord : 0,
                          scissor, m_settings && m_settings->DxMultisampleEnable);
    ID3D11RasterizerState* state = m_cache.rasterizer(desc);
    if (state != m_bound.rasterizer)
    {
        m_bound.rasterizer = state;
        if (m_settings && m_settings->DxStatesEnable && m_deviceContext)
            m_deviceContext->RSSetState(state);
    }
}

void ShaderContext::applyDepthStencilState(const ShaderSolution& s)
{
    const uint32_t category = solutionCategory(s);
    const uint32_t mode = drawDepthMode(m_state.word2);
    const bool write = category != 4 && category != 5 && mode == RenderDepthMode_ReadAndWrite;
    // Zeroed whole: the cache compares descriptions byte for byte, padding included.
    D3D11_DEPTH_STENCIL_DESC d;
    std::memset(&d, 0, sizeof(d));
    if (mode != RenderDepthMode_Disabled && m_settings && m_settings->DepthEnable)
    {
        d.DepthEnable = 1;
        d.DepthWriteMask = write ? 1 : 0;
    }
    d.DepthFunc = kComparisonLessEqual;
    uint32_t reference = 0;
    const auto* stencil = static_cast<const StencilDesc*>(resolve(m_state.stencil));
    if (stencil && (stencil->mode == 1 || stencil->mode == 2) && m_settings &&
        m_settings->StencilEnable)
    {
        d.StencilEnable = 1;
        d.StencilReadMask = stencil->readMask;
        d.StencilWriteMask = stencil->writeMask;
        reference = stencil->reference;
        d.FrontFace = {
            uint32_t(stencil->frontFail & 7) + 1u, uint32_t(stencil->frontDepthFail & 7) + 1u,
            uint32_t(stencil->frontPass & 7) + 1u, uint32_t(stencil->frontFunc & 7) + 1u};
        if (stencil->mode == 1)
            d.BackFace = d.FrontFace;
        else
            d.BackFace = {
                uint32_t(stencil->backFail & 7) + 1u, uint32_t(stencil->backDepthFail & 7) + 1u,
                uint32_t(stencil->backPass & 7) + 1u, uint32_t(stencil->backFunc & 7) + 1u};
    }
    ID3D11DepthStencilState* state = m_cache.depthStencil(d);
    if (state != m_bound.depthStencil || reference != m_bound.stencilRef)
    {
        m_bound.depthStencil = state;
        m_bound.stencilRef = reference;
        if (m_deviceContext)
            m_deviceContext->OMSetDepthStencilState(state, reference);
    }
}

void ShaderContext::applyBlendState(const ShaderSolution& s)
{
    const uint32_t index = selectBlendStateIndex(m_renderMode, drawZOnly(m_state.word1),
                                                 solutionCategory(s), solutionBlendMode(s));
    if (index != m_bound.blendIndex && m_deviceContext)
    {
        m_bound.blendIndex = index;
        const float factor[4] = {0, 0, 0, 0};
        m_deviceContext->OMSetBlendState(m_blendStates[index], factor, 0xFFFFFFFFu);
    }
}

void ShaderContext::bindSamplers(ShaderProgramRecord* program, uint32_t stage, bool tessellation)
{
    if (!program || !m_deviceContext)
        return;
    const float bias = m_pass ? m_pass->passScalar : 0.0f;
    const uint32_t count = program->samplerCount();
    for (uint32_t i = 0; i < count && i < program->samplerStates.size(); ++i)
    {
        const uint8_t* entry = program->samplerEntry(i);
        uint32_t slot = 0;
        std::memcpy(&slot, entry, 4);
        if (slot >= kCachedSamplerSlots)
            continue;
        ID3D11SamplerState* state = program->samplerStates[i];
        if (bias != 0.0f)
        {
            D3D11_SAMPLER_DESC desc;
            std::memcpy(&desc, entry + kSamplerDescOffset, sizeof(desc));
            desc.MipLODBias = samplerMipBias(bias);
            state = m_cache.sampler(desc);
        }
        if (state == m_bound.samplers[stage][slot])
            continue;
        m_bound.samplers[stage][slot] = state;
        if (stage == 0)
        {
            m_deviceContext->VSSetSamplers(slot, 1, &state);
            if (tessellation)
            {
                m_deviceContext->HSSetSamplers(slot, 1, &state);
                m_deviceContext->DSSetSamplers(slot, 1, &state);
            }
        }
        else
            m_deviceContext->PSSetSamplers(slot, 1, &state);
    }
}

uint32_t ShaderContext::engineTexture(uint32_t function) const
{
    const auto* lightMaps = static_cast<const uint32_t*>(resolve(m_state.lightMapTextures));
    const OutdoorLight* light = m_inputs.outdoorLight;
    switch (function)
    {
    case ShaderConstantFunction_LightMapIrradianceChromaTexture:
    case ShaderConstantFunction_LightMapIrradianceLumaTexture:
    case ShaderConstantFunction_LightMapDirectionTexture:
    case ShaderConstantFunction_LightMapSkyVisibilityTexture:
        return lightMaps
                   ? lightMaps[function - ShaderConstantFunction_LightMapIrradianceChromaTexture]
                   : 0;
    case ShaderConstantFunction_DepthBufferTexture:
        return m_pass ? m_pass->passValue : 0;
    case ShaderConstantFunction_OutdoorLightTransparencyShadowmapTexture:
        return light ? light->transparencyShadowmap : 0;
    case ShaderConstantFunction_OutdoorLightSkyEnvmap:
        return light ? light->skyEnvmap : 0;
    case ShaderConstantFunction_OutdoorLightCustomEnvmap:
        return light ? light->customEnvmap : 0;
    case ShaderConstantFunction_OutdoorLightDynamicEnvmap:
        return light ? light->dynamicEnvmap : 0;
    case ShaderConstantFunction_BestFitNormalScaleTexture:
        return m_pass ? m_pass->bestFitNormalScale : 0;
    default:
        return light ? light->shadowmap : 0;
    }
}

void ShaderContext::bindView(uint32_t stage, uint32_t slot, ID3D11ShaderResourceView* view,
                             bool tessellation)
{
    if (slot >= kCachedViewSlots || !m_deviceContext || view == m_bound.views[stage][slot])
        return;
    m_bound.views[stage][slot] = view;
    if (stage == 0)
    {
        m_deviceContext->VSSetShaderResources(slot, 1, &view);
        if (tessellation)
        {
            m_deviceContext->HSSetShaderResources(slot, 1, &view);
            m_deviceContext->DSSetShaderResources(slot, 1, &view);
        }
    }
    else
        m_deviceContext->PSSetShaderResources(slot, 1, &view);
}

void ShaderContext::bindEngineTextures(const ShaderPermutation* permutation, uint32_t stage)
{
    if (!permutation || !permutation->table32 || !m_deviceContext)
        return;
    for (uint32_t word : permutation->table32->words)
    {
        const uint32_t function = word & 0xFFu;
        const uint32_t slot = (word >> 16) & 0xFFu;
        const auto* texture = static_cast<const DxTexture*>(drawObject(engineTexture(function)));
        bindView(stage, slot, texture ? texture->getShaderView(false) : nullptr, false);
    }
}

namespace
{

// The first view of a texture, or its second when gamma-corrected textures are drawn.
ID3D11ShaderResourceView* textureView(const DxTexture* texture, bool gamma)
{
    return texture ? texture->getShaderView(!gamma) : nullptr;
}

} // namespace

void ShaderContext::bindProgramTextures(const ShaderProgramRecord* program, uint32_t stage,
                                        bool gamma, bool tessellation)
{
    if (!program)
        return;
    const uint32_t count = program->programTextureCount();
    for (uint32_t i = 0; i < count; ++i)
    {
        const ShaderProgramTexture entry = program->programTexture(i);
        bindView(stage, entry.slot,
                 textureView(static_cast<const DxTexture*>(drawObject(entry.texture)), gamma),
                 tessellation);
    }
}

void ShaderContext::bindParameterTextures(const ShaderProgramRecord* program, uint32_t stage,
                                          bool gamma, bool tessellation)
{
    if (!program)
        return;
    const uint32_t count = program->parameterTextureCount();
    for (uint32_t i = 0; i < count; ++i)
    {
        const ShaderParameterTexture entry = program->parameterTexture(i);
        uint32_t ref = 0;
        const DxTexture* texture = nullptr;
        if (findTextureParameter(entry.parameter, &ref))
            texture = static_cast<const DxTexture*>(drawObject(ref));
        else if (g_dxRenderer)
            texture = g_dxRenderer->getDefaultTexture(entry.defaultKind, 0);
        bindView(stage, entry.slot, textureView(texture, gamma), tessellation);
    }
}

void ShaderContext::bindSamplersAndTextures(const ShaderSolution& s, bool tessellation)
{
    const bool gamma =
        (solutionFlags(s) & 2) != 0 && m_settings && m_settings->TextureGammaCorrectionEnable;
    ShaderProgramRecord* vertex = s.vertexPermutation ? s.vertexPermutation->program : nullptr;
    ShaderProgramRecord* pixel = s.pixelPermutation ? s.pixelPermutation->program : nullptr;
    if (m_settings && m_settings->DxSamplerStatesEnable)
    {
        bindSamplers(vertex, 0, tessellation);
        bindSamplers(pixel, 1, false);
        bindSamplers(s.program1, 1, false);
    }
    bindProgramTextures(vertex, 0, gamma, tessellation);
    bindProgramTextures(pixel, 1, gamma, false);
    bindProgramTextures(s.program1, 1, gamma, false);
    bindParameterTextures(vertex, 0, gamma, tessellation);
    bindParameterTextures(pixel, 1, gamma, false);
    bindParameterTextures(s.program1, 1, gamma, false);
}

void ShaderContext::uploadFunctionConstants(const ShaderProgramRecord* program,
                                            const ShaderProgramRecord* part,
                                            const ShaderPermutation* permutation, uint32_t stage,
                                            Vec4* target)
{
    const ShaderTable16* list = permutation ? permutation->table16 : nullptr;
    // The static constants of the part, or of the program when the part has none.
    uint32_t first = 0;
    uint32_t registers = 0;
    const uint8_t* statics = part ? part->staticConstants(&first, &registers) : nullptr;
    if (!statics && program)
        statics = program->staticConstants(&first, &registers);
    // Records without constant functions or static constants (and an empty list) leave the
    // buffer as it is.
    if (constantListCount(list) == 0 && !statics &&
        (!program || program->constantFunctionCount() == 0) &&
        (!part || part->constantFunctionCount() == 0))
        return;
    const bool states = m_settings && m_settings->DxStatesEnable && m_deviceContext;
    Vec4* out = target;
    bool mapped = false;
    if (!out)
    {
        if (states)
        {
            out = mapBuffer(m_functionBuffers[stage],
                            "m_deviceContext->Map( m_functionConstantBuffers[type], 0, "
                            "D3D11_MAP_WRITE_DISCARD, 0, &mappedResource)");
            mapped = out != nullptr;
        }
        else
            out = m_scratch;
    }
    if (!out)
        return;
    ShaderRegisterWriter writer{out, m_functionSizes[stage], 0};
    evaluateConstantFunctionList(writer, m_inputs, list);
    if (statics && uint64_t(first) + registers <= m_functionSizes[stage])
        std::memcpy(static_cast<void*>(out + first), statics, size_t(registers) * 16);
    if (mapped)
        m_deviceContext->Unmap(m_functionBuffers[stage], 0);
}

void ShaderContext::uploadExternalValues(const ShaderProgramRecord* program, uint32_t stage)
{
    const uint32_t count = program ? program->externalValueCount() : 0;
    if (count == 0)
        return;
    const bool states = m_settings && m_settings->DxStatesEnable && m_deviceContext;
    Vec4* out = nullptr;
    if (states)
        out = mapBuffer(m_externalBuffers[stage],
                        "m_deviceContext->Map( m_externalValueConstantBuffers[type], 0, "
                        "D3D11_MAP_WRITE_DISCARD, 0, &mappedResource)");
    else
        out = m_scratch;
    if (!out)
        return;
    // Every write stays inside the stage's buffer (or the scratch area sized for the largest).
    const uint32_t capacity = m_externalSizes[stage];
    auto clear = [&](uint32_t from, uint32_t n)
    {
        for (uint32_t r = from; r < from + n && r < capacity; ++r)
            out[r] = Vec4{0, 0, 0, 0};
    };
    clear(0, count);
    uint32_t reg = 0;
    for (uint32_t i = 0; i < count && reg < capacity; ++i)
    {
        const ShaderExternalValue entry = program->externalValue(i);
        const uint32_t n =
            entry.registerCount < capacity - reg ? entry.registerCount : capacity - reg;
        uint32_t found = 0;
        if (const Vec4* v = findVectorParameter(entry.parameter, &found))
        {
            if (found != entry.registerCount)
                clear(reg, n);
            const uint32_t copy = found < n ? found : n;
            std::memcpy(static_cast<void*>(out + reg), v, size_t(copy) * sizeof(Vec4));
        }
        else
        {
            const Vec4 value{entry.defaultValue[0], entry.defaultValue[1], entry.defaultValue[2],
                             entry.defaultValue[3]};
            for (uint32_t r = 0; r < n; ++r)
                out[reg + r] = value;
        }
        reg += n;
    }
    if (states)
        m_deviceContext->Unmap(m_externalBuffers[stage], 0);
}

void ShaderContext::applyDrawState(const DrawRecord& record, const ShaderSolution& s, uint32_t j,
                                   Vec4* target)
{
    const DrawState& st = m_state;
    m_inputs.view = static_cast<const ViewConstants*>(resolve(st.viewConstants));
    const auto* worlds = static_cast<const Mat4*>(resolve(st.worldMatrices));
    const auto* prev = static_cast<const Mat4*>(resolve(st.prevWorldMatrices));
    m_inputs.world = worlds ? worlds + j : nullptr;
    m_inputs.prevWorld = prev ? prev + j : m_inputs.world;
    const auto* probes = static_cast<const Vec4*>(resolve(st.lightProbes));
    const auto* lightMaps = static_cast<const Vec4*>(resolve(st.lightMapTransforms));
    m_inputs.lightProbes = probes ? probes + 4 * j : nullptr;
    m_inputs.lightMapTransform = lightMaps ? lightMaps + 2 * j : nullptr;
    m_inputs.record = &record;
    m_inputs.state = &st;
    m_inputs.bones = static_cast<const Vec4*>(resolve(st.bones));
    m_inputs.boneCount = drawBoneCount(st.word1);
    m_inputs.outdoorLight = static_cast<const OutdoorLight*>(resolve(st.outdoorLight));
    m_inputs.outdoorLightHasShadowmap = m_inputs.outdoorLight && m_inputs.outdoorLight->shadowmap;
    m_inputs.envmapColors = static_cast<const Vec4*>(resolve(st.envmapColors));
    m_inputs.transparency = static_cast<const Vec4*>(resolve(st.transparency));

    const bool states = m_settings && m_settings->DxStatesEnable && m_deviceContext;
    if (states)
    {
        uint16_t vp[4] = {0, 0, 1, 1};
        if (!(m_settings->ZeroViewportEnable))
        {
            const auto* v = static_cast<const uint16_t*>(resolve(st.viewport));
            if (v)
                std::memcpy(vp, v, 8);
        }
        if (std::memcmp(vp, m_bound.viewport, 8) != 0)
        {
            std::memcpy(m_bound.viewport, vp, 8);
            const D3D11_VIEWPORT viewport = {float(vp[0]), float(vp[1]), float(vp[2]),
                                             float(vp[3]), 0.0f,         1.0f};
            m_deviceContext->RSSetViewports(1, &viewport);
        }
    }
    if (const auto* sc = static_cast<const uint16_t*>(resolve(st.scissor)))
        if (std::memcmp(sc, m_bound.scissor, 8) != 0)
        {
            std::memcpy(m_bound.scissor, sc, 8);
            if (states)
            {
                const D3D11_RECT rect = {int32_t(sc[0]), int32_t(sc[1]), int32_t(sc[0] + sc[2]),
                                         int32_t(sc[1] + sc[3])};
                m_deviceContext->RSSetScissorRects(1, &rect);
            }
        }
    ID3D11HullShader* hull = nullptr;
    ID3D11DomainShader* domain = nullptr;
    if (drawTessellation(st.word2) && m_tessellation)
    {
        hull = m_tessellation->hullShader(kTessellationProgramSlot, kTessellationProgramKey);
        domain = m_tessellation->domainShader(kTessellationProgramSlot, kTessellationProgramKey);
    }
    if (m_deviceContext && (hull != m_bound.hull || domain != m_bound.domain))
    {
        m_bound.hull = hull;
        m_bound.domain = domain;
        m_deviceContext->HSSetShader(hull, nullptr, 0);
        m_deviceContext->DSSetShader(domain, nullptr, 0);
    }
    bindShaders(s);
    applyRasterizerState(s);
    applyDepthStencilState(s);
    applyBlendState(s);
    bindSamplersAndTextures(s, drawTessellation(st.word2) != 0);
    const ShaderProgramRecord* vertexProgram =
        s.vertexPermutation ? s.vertexPermutation->program : nullptr;
    const ShaderProgramRecord* pixelProgram =
        s.pixelPermutation ? s.pixelPermutation->program : nullptr;
    uploadFunctionConstants(vertexProgram, s.program0, s.vertexPermutation, 0, target);
    uploadFunctionConstants(pixelProgram, s.program1, s.pixelPermutation, 1, nullptr);
    uploadExternalValues(vertexProgram, 0);
    uploadExternalValues(s.program1, 1);
    bindEngineTextures(s.vertexPermutation, 0);
    bindEngineTextures(s.pixelPermutation, 1);
    uploadViewConstants();
}

void ShaderContext::bindGeometry(const DrawRecord& record)
{
    if (!m_deviceContext)
        return;
    if (record.kind() == DrawKind_Inline)
    {
        uploadInlineVertices(record);
        std::memset(static_cast<void*>(&m_bound.geometryRows), 0xFF, sizeof(m_bound.geometryRows));
    }
    else if (std::memcmp(&record.geometry, &m_bound.geometryRows, sizeof(DrawGeometry)) != 0)
    {
        m_bound.geometryRows = record.geometry;
        const auto* decl =
            static_cast<const GeometryDeclarationObject*>(drawObject(record.geometry.declaration));
        const uint32_t streams = record.geometry.streamCount < 4 ? record.geometry.streamCount : 4;
        for (uint32_t i = 0; i < streams; ++i)
        {
            const auto* vb =
                static_cast<const DxRenderBuffer*>(drawObject(record.geometry.vertexBuffers[i]));
            ID3D11Buffer* buffer = vb ? vb->getBuffer() : nullptr;
            // The declaration's stride serves stream 0; other streams take the second word.
            const uint32_t stride =
                decl ? (i == 0 ? decl->declaration().stride : decl->declaration().words[0]) : 0;
            const uint32_t offset = record.geometry.offsets[i];
            m_deviceContext->IASetVertexBuffers(i, 1, &buffer, &stride, &offset);
        }
        if (record.kind() == DrawKind_Indexed)
        {
            const auto* ib =
                static_cast<const DxRenderBuffer*>(drawObject(record.geometry.indexBuffer));
            const bool wide = ib && ib->getIndexFormat() == 1;
            m_deviceContext->IASetIndexBuffer(ib ? ib->getBuffer() : nullptr,
                                              wide ? DXGI_FORMAT_R32_UINT : DXGI_FORMAT_R16_UINT,
                                              0);
        }
    }
    if (record.primitiveType() != m_bound.primitiveType)
    {
        m_bound.primitiveType = record.primitiveType();
        m_deviceContext->IASetPrimitiveTopology(topologyFor(record.primitiveType()));
    }
    if (drawTessellation(m_state.word2))
    {
        m_deviceContext->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY(kPatchList3));
        m_bound.primitiveType = 0xFFFFFFFFu;
    }
}

void ShaderContext::issueDraw(const DrawRecord& record, const ShaderSolution& s, bool single,
                              uint32_t b)
{
    if (!m_deviceContext)
        return;
    const uint32_t count =
        vertexCountFromPrimitives(record.primitiveType(), single ? 1 : record.primitiveCount);
    const uint32_t instancing = s.key ? s.key->instancingMethod : 0;
    if (instancing != ShaderInstancingMethod_None)
    {
        if (record.kind() == DrawKind_Indexed)
            m_deviceContext->DrawIndexedInstanced(count, b, record.startIndex, 0, 0);
        else
            m_deviceContext->DrawInstanced(count, b, 0, 0);
        return;
    }
    switch (record.kind())
    {
    case DrawKind_Indexed:
        m_deviceContext->DrawIndexed(count, record.startIndex, 0);
        break;
    case DrawKind_StreamOutput:
        m_deviceContext->DrawAuto();
        break;
    default:
        m_deviceContext->Draw(count, 0);
        break;
    }
}

void ShaderContext::drawSolutions(uint32_t userValue, uint32_t count, const uint32_t* records,
                                  const uint32_t* solutions, uint32_t renderMode)
{
    m_renderMode = renderMode;
    m_userValue = userValue;
    if (!m_settings)
        return;
    // Missing shader objects first (delayed creation).
    const ShaderSolution* batch[64];
    for (uint32_t i = 0; i < count; i += 64)
    {
        const uint32_t n = count - i < 64 ? count - i : 64;
        for (uint32_t k = 0; k < n; ++k)
            batch[k] = static_cast<const ShaderSolution*>(drawObject(solutions[i + k]));
        createSolutionShaders(n, batch, *m_settings);
    }
    static const DrawState s_noDefaults = {};
    const DrawState& defaults =
        m_pass && m_pass->defaultState ? *m_pass->defaultState : s_noDefaults;
    for (uint32_t i = 0; i < count; ++i)
    {
        const auto* record = static_cast<const DrawRecord*>(resolve(records[i]));
        const auto* solution = static_cast<const ShaderSolution*>(drawObject(solutions[i]));
        if (!record || !solution)
            continue;
        setDrawState(defaults, record->state);
        const uint32_t b = record->instanceCount ? record->instanceCount : 1;
        uint32_t n = drawInstanceCount(m_state.word1);
        const uint32_t instancing = solution->key ? solution->key->instancingMethod : 0;
        if (instancing == ShaderInstancingMethod_DxBuffer)
        {
            uploadInstanceData(*record, *solution, m_state);
            n = 1;
        }
        if (m_settings->DxStatesEnable)
            bindGeometry(*record);
        const bool secondDecalPass = needsSecondDecalPass(*solution, m_renderPath);
        for (uint32_t j = 0; j < n; ++j)
        {
            if (m_settings->StatesEnable)
                applyDrawState(*record, *solution, j, nullptr);
            if (m_settings->DrawCallEnable)
                for (uint32_t r = 0; r < m_settings->DrawCallMultiplier; ++r)
                    issueDraw(*record, *solution, false, b);
            if (secondDecalPass)
            {
                // The blend selection does not tell the passes apart, so the second pass
                // blends with the first pass's state.
                if (m_settings->StatesEnable)
                    applyBlendState(*solution);
                if (m_settings->DrawCallEnable)
                    for (uint32_t r = 0; r < m_settings->DrawCallMultiplier; ++r)
                        issueDraw(*record, *solution, false, b);
            }
        }
    }
}

} // namespace km

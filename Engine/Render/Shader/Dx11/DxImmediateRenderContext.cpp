#include "Engine/Render/Shader/Dx11/DxImmediateRenderContext.h"

#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Render/Dx11/DxResources.h"
#include "Engine/Render/Shader/DrawBlock.h"
#include "Engine/Render/Shader/Dx11/DxShaderProgramDatabase.h"
#include "Engine/Render/Shader/ShaderSystem.h"

#include <algorithm>
#include <cstring>

namespace km
{

using namespace Platform;

namespace
{

template <class T> void releaseObject(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

constexpr uint32_t kBlendFactors[] = {1 /* ZERO */,
                                      2 /* ONE */,
                                      3 /* SRC_COLOR */,
                                      4 /* INV_SRC_COLOR */,
                                      5 /* SRC_ALPHA */,
                                      6 /* INV_SRC_ALPHA */,
                                      9 /* DEST_COLOR */,
                                      10 /* INV_DEST_COLOR */,
                                      7 /* DEST_ALPHA */,
                                      8 /* INV_DEST_ALPHA */,
                                      11 /* SRC_ALPHA_SAT */};

uint32_t blendFactor(RenderBlendMode mode)
{
    return mode < sizeof(kBlendFactors) / sizeof(kBlendFactors[0]) ? kBlendFactors[mode] : 2;
}

uint32_t blendOp(RenderBlendOp op)
{
    return op <= RenderBlendOp_Max ? op + 1 : 1;
}

// Engine comparison functions (Never .. Always) and stencil operations (Keep .. DecrementWrap)
// are the D3D11 values less one.
uint32_t comparisonFunc(uint32_t engine)
{
    return engine <= 7 ? engine + 1 : 8;
}
uint32_t stencilOp(uint32_t engine)
{
    return engine <= 7 ? engine + 1 : 1;
}

constexpr uint32_t kComparisonAlways = 8;
constexpr uint32_t kComparisonLess = 2;
constexpr uint32_t kComparisonLessEqual = 4;
constexpr uint32_t kComparisonFilter = 0x94; // COMPARISON_MIN_MAG_LINEAR_MIP_POINT

uint32_t addressMode(uint8_t engine)
{
    switch (engine)
    {
    case RenderTextureAddress_Wrap:
        return 1;
    case RenderTextureAddress_Mirror:
        return 2;
    case RenderTextureAddress_Border:
        return 4;
    default:
        return 3; // clamp
    }
}

} // namespace

uint32_t primitiveIndexCount(uint32_t primitiveType, uint32_t primitiveCount)
{
    switch (primitiveType)
    {
    case PrimitiveType_PointList:
        return primitiveCount;
    case PrimitiveType_LineList:
        return primitiveCount * 2;
    case PrimitiveType_LineStrip:
        return primitiveCount + 1;
    case PrimitiveType_TriangleStrip:
        return primitiveCount + 2;
    default:
        return primitiveCount * 3;
    }
}

D3D11_SAMPLER_DESC samplerDescFor(const RenderSamplerDesc& sampler)
{
    D3D11_SAMPLER_DESC d = {};
    if (sampler.comparison)
        d.Filter = kComparisonFilter;
    else if (sampler.minFilter == RenderTextureFilter_Anisotropic ||
             sampler.magFilter == RenderTextureFilter_Anisotropic ||
             sampler.mipFilter == RenderTextureFilter_Anisotropic)
        d.Filter = 0x55;
    else
        d.Filter = (sampler.minFilter ? 0x10u : 0u) | (sampler.magFilter ? 0x4u : 0u) |
                   (sampler.mipFilter ? 0x1u : 0u);
    d.AddressU = addressMode(sampler.addressU);
    d.AddressV = addressMode(sampler.addressV);
    d.AddressW = addressMode(sampler.addressW);
    d.MipLODBias = sampler.mipLodBias;
    d.MaxAnisotropy = sampler.maxAnisotropy;
    d.ComparisonFunc = sampler.comparison ? kComparisonLess : kComparisonAlways;
    d.MinLOD = float(sampler.minLod);
    d.MaxLOD = float(sampler.maxLod);
    return d;
}

DxImmediateRenderContext::DxImmediateRenderContext(Allocator& allocator, ID3D11Device* device)
    : m_allocator(&allocator), m_device(device), m_context(nullptr)
{
    device->GetImmediateContext(&m_context);
    if (m_context)
        m_context->Release(); // the device keeps it alive
    D3D11_BUFFER_DESC dbd = {};
    dbd.ByteWidth = kDxRenderContextConstantBufferSize;
    dbd.Usage = D3D11_USAGE_DYNAMIC;
    dbd.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    dbd.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    for (uint32_t typeIt = 0; typeIt < kDxRenderContextConstantBufferCount; ++typeIt)
        checkDxResult(m_device->CreateBuffer(&dbd, nullptr, &m_constantBuffers[typeIt]),
                      "d3dDevice->CreateBuffer(&dbd, 0, &m_constantBuffers[typeIt].assignGet())");
    D3D11_BUFFER_DESC bufferDesc = {};
    bufferDesc.ByteWidth = kDxRenderContextVertexBufferSize;
    bufferDesc.Usage = D3D11_USAGE_DYNAMIC;
    bufferDesc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    bufferDesc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    checkDxResult(m_device->CreateBuffer(&bufferDesc, nullptr, &m_vertexBuffer),
                  "g_dxRenderer->getDevice()->CreateBuffer( &bufferDesc, nullptr, "
                  "&m_vertexBuffer.assignGet())");
    resetState();
}

DxImmediateRenderContext::~DxImmediateRenderContext()
{
    for (uint32_t t = 0; t < kDxRenderContextConstantBufferCount; ++t)
    {
        if (m_mapped[t])
            m_context->Unmap(m_constantBuffers[t], 0);
        m_mapped[t] = nullptr;
        releaseObject(m_constantBuffers[t]);
    }
    releaseObject(m_vertexBuffer);
    // The rasterizer and depth-stencil states belong to the state cache.
    m_rasterizerState = nullptr;
    m_depthState = nullptr;
    releaseObject(m_blendState);
}

void DxImmediateRenderContext::resetState()
{
    // Cached states from the cache are owned by it; the blend state is ours.
    m_rasterizerState = nullptr;
    m_depthState = nullptr;
    releaseObject(m_blendState);
    for (uint32_t t = 0; t < kDxRenderContextConstantBufferCount; ++t)
    {
        if (m_mapped[t])
            m_context->Unmap(m_constantBuffers[t], 0);
        m_mapped[t] = nullptr;
    }
    m_rasterizerDesc = {};
    m_rasterizerDesc.FillMode = 3; // solid
    m_rasterizerDesc.CullMode = 1; // none
    m_depthDesc = {};
    m_depthDesc.DepthFunc = kComparisonLessEqual;
    m_blendDesc = {};
    for (D3D11_RENDER_TARGET_BLEND_DESC& t : m_blendDesc.RenderTarget)
    {
        t.SrcBlend = t.DestBlend = t.SrcBlendAlpha = t.DestBlendAlpha = 2; // one
        t.BlendOp = t.BlendOpAlpha = 1;                                    // add
        t.RenderTargetWriteMask = 0xF;
    }
    m_stencilRef = 0;
    ID3D11ShaderResourceView* const views[128] = {};
    m_context->PSSetShaderResources(0, 128, views);
    m_context->GSSetShader(nullptr, nullptr, 0);
    m_context->HSSetShader(nullptr, nullptr, 0);
    m_context->DSSetShader(nullptr, nullptr, 0);
    m_context->IASetPrimitiveTopology(topologyFor(PrimitiveType_TriangleList));
}

void DxImmediateRenderContext::forgetPrograms()
{
    m_programIndex = 0;
    m_vertexProgram = m_geometryProgram = m_pixelProgram = nullptr;
}

void DxImmediateRenderContext::setShaderProgram(uint32_t index, const uint32_t keys[2])
{
    DxProgramSelection selection;
    if (g_dxShaderProgramDatabase)
        selection = g_dxShaderProgramDatabase->getProgram(index, keys);
    m_programIndex = index;
    m_vertexProgram = selection.vertex;
    m_pixelProgram = selection.pixel;
    m_geometryProgram = nullptr;
    m_context->VSSetShader(
        m_vertexProgram ? static_cast<ID3D11VertexShader*>(m_vertexProgram->m_shader) : nullptr,
        nullptr, 0);
    m_context->PSSetShader(
        m_pixelProgram ? static_cast<ID3D11PixelShader*>(m_pixelProgram->m_shader) : nullptr,
        nullptr, 0);
    m_context->GSSetShader(nullptr, nullptr, 0);
    m_context->IASetInputLayout(m_vertexProgram ? m_vertexProgram->m_inputLayout : nullptr);
}

void DxImmediateRenderContext::setShaderProgram(uint32_t index)
{
    const uint32_t keys[2] = {0, 0};
    setShaderProgram(index, keys);
}

void DxImmediateRenderContext::dropBlend()
{
    releaseObject(m_blendState);
}

void DxImmediateRenderContext::setBlendEnable(bool enable)
{
    for (D3D11_RENDER_TARGET_BLEND_DESC& t : m_blendDesc.RenderTarget)
        t.BlendEnable = enable;
    m_blendDesc.IndependentBlendEnable = 0;
    dropBlend();
}

void DxImmediateRenderContext::setBlendFunc(RenderBlendMode src, RenderBlendMode dst,
                                            RenderBlendMode srcAlpha, RenderBlendMode dstAlpha)
{
    D3D11_RENDER_TARGET_BLEND_DESC& t = m_blendDesc.RenderTarget[0];
    t.SrcBlend = blendFactor(src);
    t.DestBlend = blendFactor(dst);
    t.SrcBlendAlpha = blendFactor(srcAlpha);
    t.DestBlendAlpha = blendFactor(dstAlpha);
    dropBlend();
}

void DxImmediateRenderContext::setBlendOp(RenderBlendOp color, RenderBlendOp alpha)
{
    m_blendDesc.RenderTarget[0].BlendOp = blendOp(color);
    m_blendDesc.RenderTarget[0].BlendOpAlpha = blendOp(alpha);
    dropBlend();
}

void DxImmediateRenderContext::setColorWriteMask(uint32_t mask)
{
    for (D3D11_RENDER_TARGET_BLEND_DESC& t : m_blendDesc.RenderTarget)
        t.RenderTargetWriteMask = uint8_t(mask & 0xF);
    dropBlend();
}

void DxImmediateRenderContext::setDepthMode(uint32_t depthMode)
{
    switch (depthMode)
    {
    case RenderDepthMode_ReadOnly:
        m_depthDesc.DepthEnable = 1;
        m_depthDesc.DepthWriteMask = 0;
        m_depthDesc.DepthFunc = kComparisonLessEqual;
        break;
    case RenderDepthMode_ReadAndWrite:
        m_depthDesc.DepthEnable = 1;
        m_depthDesc.DepthWriteMask = 1;
        m_depthDesc.DepthFunc = kComparisonLessEqual;
        break;
    case RenderDepthMode_WriteOnly:
        m_depthDesc.DepthEnable = 1;
        m_depthDesc.DepthWriteMask = 1;
        m_depthDesc.DepthFunc = kComparisonAlways;
        break;
    default:
        m_depthDesc.DepthEnable = 0;
        m_depthDesc.DepthWriteMask = 0;
        break;
    }
    m_depthState = nullptr;
}

void DxImmediateRenderContext::setStencil(const uint8_t desc[12])
{
    const uint8_t mode = desc[0];
    m_depthDesc.StencilEnable = mode != 0;
    m_stencilRef = desc[1];
    m_depthDesc.StencilReadMask = desc[2];
    m_depthDesc.StencilWriteMask = desc[3];
    const auto face = [](const uint8_t* f)
    {
        D3D11_DEPTH_STENCILOP_DESC d;
        d.StencilFunc = comparisonFunc(f[0]);
        d.StencilFailOp = stencilOp(f[1]);
        d.StencilDepthFailOp = stencilOp(f[2]);
        d.StencilPassOp = stencilOp(f[3]);
        return d;
    };
    m_depthDesc.FrontFace = face(desc + 4);
    m_depthDesc.BackFace = mode == 1 ? m_depthDesc.FrontFace : face(desc + 8);
    m_depthState = nullptr;
}

void DxImmediateRenderContext::setCullMode(RenderCullMode mode)
{
    m_rasterizerDesc.CullMode = mode == RenderCullMode_Front  ? 2
                                : mode == RenderCullMode_Back ? 3
                                                              : 1;
    m_rasterizerState = nullptr;
}

void DxImmediateRenderContext::setFillMode(RenderFillMode mode)
{
    m_rasterizerDesc.FillMode = mode == RenderFillMode_Wireframe ? 2 : 3;
    m_rasterizerState = nullptr;
}

uint8_t* DxImmediateRenderContext::mapConstantBuffer(uint32_t type)
{
    if (type >= kDxRenderContextConstantBufferCount)
        return nullptr;
    if (!m_mapped[type])
    {
        D3D11_MAPPED_SUBRESOURCE mappedResource = {};
        checkDxResult(
            m_context->Map(m_constantBuffers[type], 0, D3D11_MAP_WRITE_DISCARD, 0, &mappedResource),
            "g_dxRenderer->getDeviceContext()->Map( m_constantBuffers[type], 0, "
            "D3D11_MAP_WRITE_DISCARD, 0, &mappedResource)");
        m_mapped[type] = static_cast<uint8_t*>(mappedResource.pData);
    }
    return m_mapped[type];
}

void DxImmediateRenderContext::writeConstants(uint32_t type, const void* data, uint32_t length)
{
    uint8_t* mapped = mapConstantBuffer(type);
    if (mapped && data)
        std::memcpy(mapped, data, std::min(length, kDxRenderContextConstantBufferSize));
}

void DxImmediateRenderContext::writeNamed(uint32_t type, const DxShaderProgram* program,
                                          uint32_t nameHash, const void* data, uint32_t size)
{
    if (!program)
        return;
    const DxReflectionEntry* entry = program->find(nameHash);
    if (!entry)
        return;
    // The offset comes from the program's reflection: stay inside the buffer.
    if (uint32_t(entry->first) + size > kDxRenderContextConstantBufferSize)
        return;
    uint8_t* mapped = mapConstantBuffer(type);
    if (mapped)
        std::memcpy(mapped + entry->first, data, size);
}

void DxImmediateRenderContext::setVertexMatrix(uint32_t h, const float m[16])
{
    writeNamed(DxConstantBufferType_Vertex, m_vertexProgram, h, m, 64);
}
void DxImmediateRenderContext::setVertexVectorArray(uint32_t h, const float* v, uint32_t count)
{
    if (count <= kDxRenderContextConstantBufferSize / 16)
        writeNamed(DxConstantBufferType_Vertex, m_vertexProgram, h, v, count * 16);
}
void DxImmediateRenderContext::setVertexVector(uint32_t h, const float v[4])
{
    writeNamed(DxConstantBufferType_Vertex, m_vertexProgram, h, v, 16);
}
void DxImmediateRenderContext::setVertexVector4(uint32_t h, float x, float y, float z, float w)
{
    const float v[4] = {x, y, z, w};
    setVertexVector(h, v);
}
void DxImmediateRenderContext::setVertexBool(uint32_t h, bool value)
{
    const uint8_t b = value ? 1 : 0;
    writeNamed(DxConstantBufferType_Vertex, m_vertexProgram, h, &b, 1);
}
void DxImmediateRenderContext::setVertexFloat(uint32_t h, float value)
{
    writeNamed(DxConstantBufferType_Vertex, m_vertexProgram, h, &value, 4);
}
void DxImmediateRenderContext::setVertexInt(uint32_t h, int32_t value)
{
    writeNamed(DxConstantBufferType_Vertex, m_vertexProgram, h, &value, 4);
}
void DxImmediateRenderContext::setPixelMatrix(uint32_t h, const float m[16])
{
    writeNamed(DxConstantBufferType_Pixel, m_pixelProgram, h, m, 64);
}
void DxImmediateRenderContext::setPixelVectorArray(uint32_t h, const float* v, uint32_t count)
{
    if (count <= kDxRenderContextConstantBufferSize / 16)
        writeNamed(DxConstantBufferType_Pixel, m_pixelProgram, h, v, count * 16);
}
void DxImmediateRenderContext::setPixelVector(uint32_t h, const float v[4])
{
    writeNamed(DxConstantBufferType_Pixel, m_pixelProgram, h, v, 16);
}
void DxImmediateRenderContext::setPixelVector4(uint32_t h, float x, float y, float z, float w)
{
    const float v[4] = {x, y, z, w};
    setPixelVector(h, v);
}
void DxImmediateRenderContext::setPixelBool(uint32_t h, bool value)
{
    const uint8_t b = value ? 1 : 0;
    writeNamed(DxConstantBufferType_Pixel, m_pixelProgram, h, &b, 1);
}
void DxImmediateRenderContext::setPixelFloat(uint32_t h, float value)
{
    writeNamed(DxConstantBufferType_Pixel, m_pixelProgram, h, &value, 4);
}
void DxImmediateRenderContext::setPixelInt(uint32_t h, int32_t value)
{
    writeNamed(DxConstantBufferType_Pixel, m_pixelProgram, h, &value, 4);
}

void DxImmediateRenderContext::setPixelTexture(uint32_t nameHash, const DxTexture* texture,
                                               const RenderSamplerDesc& sampler)
{
    const DxReflectionEntry* entry = m_pixelProgram ? m_pixelProgram->find(nameHash) : nullptr;
    if (!entry || entry->first >= 16 || entry->second >= 128)
        return;
    ID3D11SamplerState* state = m_stateCache.sampler(samplerDescFor(sampler));
    m_context->PSSetSamplers(entry->first, 1, &state);
    ID3D11ShaderResourceView* view = texture ? texture->getShaderView(false) : nullptr;
    m_context->PSSetShaderResources(entry->second, 1, &view);
}

void DxImmediateRenderContext::applyState()
{
    static const uint32_t s_types[3] = {DxConstantBufferType_Vertex, DxConstantBufferType_Geometry,
                                        DxConstantBufferType_Pixel};
    for (uint32_t type : s_types)
    {
        if (!m_mapped[type])
            continue;
        m_context->Unmap(m_constantBuffers[type], 0);
        m_mapped[type] = nullptr;
        ID3D11Buffer* buffer = m_constantBuffers[type];
        if (type == DxConstantBufferType_Vertex)
            m_context->VSSetConstantBuffers(0, 1, &buffer);
        else if (type == DxConstantBufferType_Pixel)
            m_context->PSSetConstantBuffers(0, 1, &buffer);
        else
            m_context->GSSetConstantBuffers(0, 1, &buffer);
    }
    if (!m_rasterizerState)
        m_rasterizerState = m_stateCache.rasterizer(m_rasterizerDesc);
    if (!m_depthState)
        m_depthState = m_stateCache.depthStencil(m_depthDesc);
    if (!m_blendState)
        checkDxResult(m_device->CreateBlendState(&m_blendDesc, &m_blendState),
                      "m_device->CreateBlendState(&m_blendDesc, &m_blendState.assignGet())");
    m_context->RSSetState(m_rasterizerState);
    const float factor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    m_context->OMSetBlendState(m_blendState, factor, 0xFFFFFFFFu);
    m_context->OMSetDepthStencilState(m_depthState, m_stencilRef);
}

bool DxImmediateRenderContext::drawInline(uint32_t primitive, uint32_t vertexCount, uint32_t stride,
                                          const void* data)
{
    const uint64_t bytes = uint64_t(vertexCount) * stride;
    if (bytes > kDxRenderContextVertexBufferSize || (bytes && !data))
    {
        shaderLog("DxRenderContext: inline draw of %llu bytes passes its %u-byte vertex buffer",
                  static_cast<unsigned long long>(bytes), kDxRenderContextVertexBufferSize);
        return false;
    }
    applyState();
    D3D11_MAPPED_SUBRESOURCE mappedResource = {};
    checkDxResult(
        m_context->Map(m_vertexBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mappedResource),
        "deviceContext->Map( m_vertexBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mappedResource)");
    if (mappedResource.pData && bytes)
        std::memcpy(mappedResource.pData, data, size_t(bytes));
    m_context->Unmap(m_vertexBuffer, 0);
    const uint32_t offset = 0;
    m_context->IASetVertexBuffers(0, 1, &m_vertexBuffer, &stride, &offset);
    m_context->IASetPrimitiveTopology(topologyFor(primitive));
    m_context->Draw(vertexCount, 0);
    return true;
}

void DxImmediateRenderContext::drawBuffer(uint32_t primitive, const DxRenderBuffer* vertexBuffer,
                                          uint32_t stride, uint32_t vertexCount,
                                          uint32_t firstVertex)
{
    applyState();
    ID3D11Buffer* buffer = vertexBuffer ? vertexBuffer->getBuffer() : nullptr;
    const uint32_t offset = 0;
    m_context->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
    m_context->IASetPrimitiveTopology(topologyFor(primitive));
    m_context->Draw(vertexCount, firstVertex);
}

void DxImmediateRenderContext::drawIndexed(uint32_t primitive, uint32_t primitiveCount,
                                           const DxRenderBuffer* vertexBuffer, uint32_t stride,
                                           uint32_t vertexByteOffset,
                                           const DxRenderBuffer* indexBuffer, uint32_t firstIndex)
{
    applyState();
    ID3D11Buffer* buffer = vertexBuffer ? vertexBuffer->getBuffer() : nullptr;
    m_context->IASetVertexBuffers(0, 1, &buffer, &stride, &vertexByteOffset);
    const bool wide = indexBuffer && indexBuffer->getIndexFormat() != 0;
    m_context->IASetIndexBuffer(indexBuffer ? indexBuffer->getBuffer() : nullptr,
                                wide ? DXGI_FORMAT_R32_UINT : DXGI_FORMAT_R16_UINT,
                                firstIndex * (wide ? 4u : 2u));
    m_context->IASetPrimitiveTopology(topologyFor(primitive));
    m_context->DrawIndexed(primitiveIndexCount(primitive, primitiveCount), 0, 0);
}

void DxRenderContextSteps::createRenderContext(DxRenderer& renderer)
{
    renderer.setRenderContext(
        new DxImmediateRenderContext(g_defaultAllocator, renderer.getDevice()));
}

} // namespace km

// The immediate render context over the device's immediate context: a fixed-function state
// description that setters edit and draws turn into state objects lazily, shader programs of
// the program database bound by index and keys, named constants written straight into mapped
// dynamic constant buffers, and draws from a 3600-byte dynamic vertex buffer or caller buffers.
//
// Constant buffers are indexed by shader type: 0 vertex, 1 pixel, 4 geometry, each bound at
// slot 0 of its stage when a draw applies the state. A stage's buffer is mapped with discard
// by the first constant written after a draw, so a draw's constants follow its program.
//
// Entry points: DxImmediateRenderContext, kDxRenderContextVertexBufferSize,
// kDxRenderContextConstantBufferSize, primitiveIndexCount, DxRenderContextSteps.
#pragma once

#include "Engine/Render/Dx11/DxRenderContext.h"
#include "Engine/Render/Dx11/DxRenderer.h"
#include "Engine/Render/Shader/Dx11/ShaderContext.h"
#include "Platform/Graphics/D3D11.h"

namespace km
{

class Allocator;
struct DxShaderProgram;

constexpr uint32_t kDxRenderContextVertexBufferSize = 3600;
constexpr uint32_t kDxRenderContextConstantBufferSize = 12800;
constexpr uint32_t kDxRenderContextConstantBufferCount = 6;

enum DxConstantBufferType : uint32_t
{
    DxConstantBufferType_Vertex = 0,
    DxConstantBufferType_Pixel = 1,
    DxConstantBufferType_Geometry = 4,
};

// Indices drawn for a primitive count of the engine primitive type.
uint32_t primitiveIndexCount(uint32_t primitiveType, uint32_t primitiveCount);
// The D3D11 sampler description of an engine sampler description.
Platform::D3D11_SAMPLER_DESC samplerDescFor(const RenderSamplerDesc& sampler);

class DxImmediateRenderContext final : public DxRenderContext
{
public:
    DxImmediateRenderContext(Allocator& allocator, Platform::ID3D11Device* device);
    ~DxImmediateRenderContext() override;

    void setShaderProgram(uint32_t index, const uint32_t keys[2]) override;
    void setShaderProgram(uint32_t index) override;
    void setBlendEnable(bool enable) override;
    void setBlendFunc(RenderBlendMode src, RenderBlendMode dst, RenderBlendMode srcAlpha,
                      RenderBlendMode dstAlpha) override;
    void setBlendOp(RenderBlendOp color, RenderBlendOp alpha) override;
    void setDepthMode(uint32_t depthMode) override;
    void setStencil(const uint8_t desc[12]) override;
    void setColorWriteMask(uint32_t mask) override;
    void setCullMode(RenderCullMode mode) override;
    void setFillMode(RenderFillMode mode) override;

    void setVertexMatrix(uint32_t nameHash, const float matrix[16]) override;
    void setVertexVectorArray(uint32_t nameHash, const float* vectors, uint32_t count) override;
    void setVertexVector(uint32_t nameHash, const float vector[4]) override;
    void setVertexVector4(uint32_t nameHash, float x, float y, float z, float w) override;
    void setVertexBool(uint32_t nameHash, bool value) override;
    void setVertexFloat(uint32_t nameHash, float value) override;
    void setVertexInt(uint32_t nameHash, int32_t value) override;
    void setPixelTexture(uint32_t nameHash, const DxTexture* texture,
                         const RenderSamplerDesc& sampler) override;
    void setPixelMatrix(uint32_t nameHash, const float matrix[16]) override;
    void setPixelVectorArray(uint32_t nameHash, const float* vectors, uint32_t count) override;
    void setPixelVector(uint32_t nameHash, const float vector[4]) override;
    void setPixelVector4(uint32_t nameHash, float x, float y, float z, float w) override;
    void setPixelBool(uint32_t nameHash, bool value) override;
    void setPixelFloat(uint32_t nameHash, float value) override;
    void setPixelInt(uint32_t nameHash, int32_t value) override;

    void drawBuffer(uint32_t primitive, const DxRenderBuffer* vertexBuffer, uint32_t stride,
                    uint32_t vertexCount, uint32_t firstVertex) override;
    bool drawInline(uint32_t primitive, uint32_t vertexCount, uint32_t stride,
                    const void* data) override;
    void drawIndexed(uint32_t primitive, uint32_t primitiveCount,
                     const DxRenderBuffer* vertexBuffer, uint32_t stride, uint32_t vertexByteOffset,
                     const DxRenderBuffer* indexBuffer, uint32_t firstIndex) override;

    void resetState() override;
    void forgetPrograms() override;
    void applyState();
    // The mapped data of the buffer (mapping it with discard when it is not mapped yet).
    uint8_t* mapConstantBuffer(uint32_t type);
    // Maps the buffer and copies length bytes (at most the buffer) to its start.
    void writeConstants(uint32_t type, const void* data, uint32_t length);

    const Platform::D3D11_RASTERIZER_DESC& rasterizerDesc() const { return m_rasterizerDesc; }
    const Platform::D3D11_DEPTH_STENCIL_DESC& depthStencilDesc() const { return m_depthDesc; }
    const Platform::D3D11_BLEND_DESC& blendDesc() const { return m_blendDesc; }
    uint32_t stencilRef() const { return m_stencilRef; }
    Platform::ID3D11Buffer* constantBuffer(uint32_t type) const { return m_constantBuffers[type]; }
    Platform::ID3D11Buffer* vertexBuffer() const { return m_vertexBuffer; }
    bool isMapped(uint32_t type) const { return m_mapped[type] != nullptr; }

private:
    void writeNamed(uint32_t type, const DxShaderProgram* program, uint32_t nameHash,
                    const void* data, uint32_t size);
    void dropBlend();

    Allocator* m_allocator;
    Platform::ID3D11Device* m_device;
    Platform::ID3D11DeviceContext* m_context;
    Platform::ID3D11Buffer* m_vertexBuffer = nullptr;
    Platform::ID3D11Buffer* m_constantBuffers[kDxRenderContextConstantBufferCount] = {};
    uint8_t* m_mapped[kDxRenderContextConstantBufferCount] = {};

    Platform::D3D11_RASTERIZER_DESC m_rasterizerDesc = {};
    Platform::D3D11_DEPTH_STENCIL_DESC m_depthDesc = {};
    Platform::D3D11_BLEND_DESC m_blendDesc = {};
    uint32_t m_stencilRef = 0;
    Platform::ID3D11RasterizerState* m_rasterizerState = nullptr;
    Platform::ID3D11DepthStencilState* m_depthState = nullptr;
    Platform::ID3D11BlendState* m_blendState = nullptr;
    RenderStateCache m_stateCache;

    uint32_t m_programIndex = 0;
    const DxShaderProgram* m_vertexProgram = nullptr;
    const DxShaderProgram* m_geometryProgram = nullptr;
    const DxShaderProgram* m_pixelProgram = nullptr;
};

// Renderer start-up steps that also make the immediate render context.
class DxRenderContextSteps : public DxRendererSteps
{
public:
    void createRenderContext(DxRenderer& renderer) override;
};

} // namespace km

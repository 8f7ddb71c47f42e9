// The immediate render context's interface: the small immediate-mode drawing layer that
// screen-space passes borrow from the renderer (acquireImmediateRenderContext) to draw a few
// primitives with a chosen shader program. The renderer owns the one context; the
// implementation lives with the shader programs it binds (Engine/Render/Shader/Dx11).
//
// Entry points: DxRenderContext, RenderBlendMode, RenderBlendOp, RenderCullMode, RenderFillMode,
// RenderWriteMask, RenderSamplerDesc.
#pragma once

#include <cstdint>

namespace km
{

class DxRenderBuffer;
class DxTexture;

enum RenderBlendMode : uint32_t
{
    RenderBlendMode_Zero = 0,
    RenderBlendMode_One = 1,
    RenderBlendMode_SourceColor = 2,
    RenderBlendMode_InvSourceColor = 3,
    RenderBlendMode_SourceAlpha = 4,
    RenderBlendMode_InvSourceAlpha = 5,
    RenderBlendMode_DestColor = 6,
    RenderBlendMode_InvDestColor = 7,
    RenderBlendMode_DestAlpha = 8,
    RenderBlendMode_InvDestAlpha = 9,
    RenderBlendMode_SourceAlphaSaturate = 10,
};

enum RenderBlendOp : uint32_t
{
    RenderBlendOp_Add = 0,
    RenderBlendOp_Subtract = 1,
    RenderBlendOp_RevSubtract = 2,
    RenderBlendOp_Min = 3,
    RenderBlendOp_Max = 4,
};

enum RenderCullMode : uint32_t
{
    RenderCullMode_None = 0,
    RenderCullMode_Front = 1,
    RenderCullMode_Back = 2,
};

enum RenderFillMode : uint32_t
{
    RenderFillMode_Solid = 0,
    RenderFillMode_Wireframe = 1,
};

enum RenderWriteMask : uint32_t
{
    RenderWriteMask_Red = 1,
    RenderWriteMask_Green = 2,
    RenderWriteMask_Blue = 4,
    RenderWriteMask_Alpha = 8,
    RenderWriteMask_All = 15,
};

enum RenderTextureFilter : uint8_t
{
    RenderTextureFilter_Point = 0,
    RenderTextureFilter_Linear = 1,
    RenderTextureFilter_Anisotropic = 2,
};

enum RenderTextureAddress : uint8_t
{
    RenderTextureAddress_Wrap = 0,
    RenderTextureAddress_Mirror = 1,
    RenderTextureAddress_Clamp = 2,
    RenderTextureAddress_Border = 3,
};

// The engine's description of a sampler.
struct RenderSamplerDesc
{
    uint8_t minFilter = RenderTextureFilter_Linear;
    uint8_t magFilter = RenderTextureFilter_Linear;
    uint8_t mipFilter = RenderTextureFilter_Point;
    uint8_t addressU = RenderTextureAddress_Clamp;
    uint8_t addressV = RenderTextureAddress_Clamp;
    uint8_t addressW = RenderTextureAddress_Clamp;
    bool comparison = false;
    float mipLodBias = 0.0f;
    uint32_t maxAnisotropy = 1;
    int32_t minLod = 0;
    int32_t maxLod = 1000;
};

class DxRenderContext
{
public:
    virtual ~DxRenderContext() = default;

    // The pixel program of key 0 and the vertex program of key 1 of entry index.
    virtual void setShaderProgram(uint32_t index, const uint32_t keys[2]) = 0;
    virtual void setShaderProgram(uint32_t index) = 0;
    virtual void setBlendEnable(bool enable) = 0;
    virtual void setBlendFunc(RenderBlendMode src, RenderBlendMode dst, RenderBlendMode srcAlpha,
                              RenderBlendMode dstAlpha) = 0;
    virtual void setBlendOp(RenderBlendOp color, RenderBlendOp alpha) = 0;
    virtual void setDepthMode(uint32_t depthMode) = 0; // RenderDepthMode
    // mode (0 off, 1 one-sided, 2 two-sided), reference, read mask, write mask, then function,
    // fail, depth-fail and pass operations of the front face and of the back face.
    virtual void setStencil(const uint8_t desc[12]) = 0;
    virtual void unused0(uint32_t) {}
    virtual void setColorWriteMask(uint32_t mask) = 0; // RenderWriteMask bits
    virtual void setCullMode(RenderCullMode mode) = 0;
    virtual void setFillMode(RenderFillMode mode) = 0;
    virtual void unused1(uint32_t, uint32_t) {}

    // Named constants of the current vertex program; names it does not use are ignored.
    virtual void setVertexMatrix(uint32_t nameHash, const float matrix[16]) = 0;
    virtual void setVertexVectorArray(uint32_t nameHash, const float* vectors, uint32_t count) = 0;
    virtual void setVertexVector(uint32_t nameHash, const float vector[4]) = 0;
    virtual void setVertexVector4(uint32_t nameHash, float x, float y, float z, float w) = 0;
    virtual void setVertexBool(uint32_t nameHash, bool value) = 0;
    virtual void setVertexFloat(uint32_t nameHash, float value) = 0;
    virtual void setVertexInt(uint32_t nameHash, int32_t value) = 0;

    virtual void setPixelTexture(uint32_t nameHash, const DxTexture* texture,
                                 const RenderSamplerDesc& sampler) = 0;

    // The same for the current pixel program.
    virtual void setPixelMatrix(uint32_t nameHash, const float matrix[16]) = 0;
    virtual void setPixelVectorArray(uint32_t nameHash, const float* vectors, uint32_t count) = 0;
    virtual void setPixelVector(uint32_t nameHash, const float vector[4]) = 0;
    virtual void setPixelVector4(uint32_t nameHash, float x, float y, float z, float w) = 0;
    virtual void setPixelBool(uint32_t nameHash, bool value) = 0;
    virtual void setPixelFloat(uint32_t nameHash, float value) = 0;
    virtual void setPixelInt(uint32_t nameHash, int32_t value) = 0;

    virtual void drawBuffer(uint32_t primitive, const DxRenderBuffer* vertexBuffer, uint32_t stride,
                            uint32_t vertexCount, uint32_t firstVertex) = 0;
    // False (nothing drawn, one log line) when count x stride passes the inline buffer.
    virtual bool drawInline(uint32_t primitive, uint32_t vertexCount, uint32_t stride,
                            const void* data) = 0;
    virtual void drawIndexed(uint32_t primitive, uint32_t primitiveCount,
                             const DxRenderBuffer* vertexBuffer, uint32_t stride,
                             uint32_t vertexByteOffset, const DxRenderBuffer* indexBuffer,
                             uint32_t firstIndex) = 0;

    // The default state; acquire also forgets the current programs.
    virtual void resetState() = 0;
    virtual void forgetPrograms() = 0;
};

} // namespace km

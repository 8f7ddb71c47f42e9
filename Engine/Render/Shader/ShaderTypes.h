// The shader system's value types: the enumerations shared by the shader databases, the draw
// path and the content tools (with their value-to-name functions), the parameter value types
// that material data holds in reflected arrays, the 76-byte vertex geometry declaration and
// the 32-byte shader permutation key with its 64-bit hash.
//
// Entry points: ShaderParameterType and the other enumerations with their *Name functions,
// shaderRenderPathShortName, BoolShaderParameter, VectorShaderParameter,
// TextureShaderParameter, VectorArrayShaderParameter, GeometryDeclaration,
// ShaderPermutationKey, permutationKeyHash.
#pragma once

#include "Engine/Core/Container/Array.h"
#include "Engine/Core/Container/String.h"
#include "Engine/Core/Math/MathTypes.h"

#include <cstdint>

namespace km
{

class DataContainer;

enum ShaderParameterType : uint32_t
{
    ShaderParameterType_Bool = 0,
    ShaderParameterType_Int = 1,
    ShaderParameterType_Scalar = 2,
    ShaderParameterType_Vec2 = 3,
    ShaderParameterType_Vec3 = 4,
    ShaderParameterType_Vec4 = 5,
    ShaderParameterType_Color = 6,
    ShaderParameterType_TextureSlice = 7,
    ShaderParameterTypeCount = 8,
};

enum TextureCompressQualityMode : uint32_t
{
    TextureCompressQualityMode_Default = 0,
    TextureCompressQualityMode_Simple = 1,
    TextureCompressQualityMode_HighQuality = 2,
};

enum SurfaceShaderType : uint32_t
{
    SurfaceShaderType_Opaque = 0,
    SurfaceShaderType_OpaqueAlphaTest = 1,
    SurfaceShaderType_OpaqueAlphaTestDecal = 2,
    SurfaceShaderType_OpaqueAlphaTestSimple = 3,
    SurfaceShaderType_Transparent = 4,
    SurfaceShaderType_TransparentDecal = 5,
};

enum ShaderRenderPath : uint32_t
{
    ShaderRenderPath_Dx10 = 0,
    ShaderRenderPath_Dx10Plus = 1,
    ShaderRenderPath_Dx10_1 = 2,
    ShaderRenderPath_Dx11 = 3,
    ShaderRenderPath_Xenon = 4,
    ShaderRenderPath_Ps3 = 5,
    ShaderRenderPath_Gl = 6,
    ShaderRenderPathCount = 7,
};

enum ShaderRenderMode : uint32_t
{
    ShaderRenderMode_Default = 0,
    ShaderRenderMode_DynamicEnvmap = 1,
    ShaderRenderMode_ZOnly = 2,
    ShaderRenderMode_DeferredShadingGBufferLayout0 = 3,
    ShaderRenderMode_DeferredShadingGBufferLayout1 = 4,
    ShaderRenderMode_DeferredShadingEmissive = 5,
    ShaderRenderMode_DeferredShadingUnlit = 6,
    ShaderRenderMode_VelocityVector = 7,
    ShaderRenderMode_AmbientOcclusionVolume = 8,
    ShaderRenderMode_DebugSimple = 9,
    ShaderRenderMode_DebugMulti = 10,
    ShaderRenderMode_DebugOverdraw = 11,
    ShaderRenderMode_DebugShaderCost = 12,
    ShaderRenderModeCount = 13,
};

enum ShaderInstancingMethod : uint32_t
{
    ShaderInstancingMethod_None = 0,
    ShaderInstancingMethod_ObjectTransform4x3Half = 1,
    ShaderInstancingMethod_ObjectTransform4x3InstanceData4x1Half = 2,
    ShaderInstancingMethod_ObjectTransform4x3InstanceData4x2Half = 3,
    ShaderInstancingMethod_WorldTransform4x3Float = 4,
    ShaderInstancingMethod_ObjectTranslationScaleHalf = 5,
    ShaderInstancingMethod_ObjectTranslationScaleHalfInstanceData4x1Half = 6,
    ShaderInstancingMethod_ObjectTranslationScaleHalfInstanceData4x2Half = 7,
    ShaderInstancingMethod_VertexAnimation = 8,
    ShaderInstancingMethod_DxBuffer = 9,
    ShaderInstancingMethodCount = 10,
};

enum ShaderObjectLighting : uint32_t
{
    ShaderObjectLighting_None = 0,
    ShaderObjectLighting_LightProbe = 1,
    ShaderObjectLighting_LightMap = 2,
};

enum ShaderShadowmapMethod : uint32_t
{
    ShaderShadowmapMethod_None = 0,
    ShaderShadowmapMethod_Single = 1,
    ShaderShadowmapMethod_SingleDiscard = 2,
    ShaderShadowmapMethod_CascadedBox3 = 3,
    ShaderShadowmapMethod_CascadedBox4 = 4,
};

enum ShaderShadowmapQuality : uint32_t
{
    ShaderShadowmapQuality_Pcf2x2 = 0,
    ShaderShadowmapQuality_Pcf4x4 = 1,
    ShaderShadowmapQuality_Gaussian = 2,
};

// The value-to-name functions: the enumerator's name, "InvalidEnumValue" for any other value.
const char* shaderParameterTypeName(uint32_t value);
const char* textureCompressQualityModeName(uint32_t value);
const char* surfaceShaderTypeName(uint32_t value);
const char* shaderRenderPathName(uint32_t value);
const char* shaderRenderModeName(uint32_t value);
const char* shaderInstancingMethodName(uint32_t value);
const char* shaderObjectLightingName(uint32_t value);
const char* shaderShadowmapMethodName(uint32_t value);
const char* shaderShadowmapQualityName(uint32_t value);
// "Dx10", "Dx10Plus", "Dx10_1", "Dx11", "Xenon", "Ps3", "Gl", else "Unknown".
const char* shaderRenderPathShortName(uint32_t value);

// Parameter value types of material data. Copies copy their names as new texts; the arrays of
// them are the engine's reflected arrays (empty arrays share the one sentinel).
struct BoolShaderParameter
{
    CString ParameterName;
    bool Value = false;
};

struct alignas(16) VectorShaderParameter
{
    Vec4 Value = {};
    ShaderParameterType ParameterType = ShaderParameterType_Bool;
    CString ParameterName;
};

struct TextureShaderParameter
{
    CString ParameterName;
    DataContainer* Value = nullptr; // a TextureBaseAsset, not owned
};

struct VectorArrayShaderParameter
{
    CString ParameterName;
    ShaderParameterType ParameterType = ShaderParameterType_Bool;
    Array<Vec4> Values;
};

struct SurfaceShaderInstanceDataStruct
{
    DataContainer* Shader = nullptr; // a SurfaceShaderBaseAsset, not owned
    Array<BoolShaderParameter> BoolParameters;
    Array<VectorShaderParameter> VectorParameters;
    Array<VectorArrayShaderParameter> VectorArrayParameters;
    Array<TextureShaderParameter> TextureParameters;
};

// The vertex geometry declaration: sixteen four-byte elements, their count, the stride and two
// words. Its identity is the Fletcher checksum of its 76 bytes.
struct GeometryDeclaration
{
    uint32_t elements[16] = {};
    uint16_t elementCount = 0;
    uint16_t stride = 0;
    uint32_t words[2] = {};
};
static_assert(sizeof(GeometryDeclaration) == 76);

uint32_t geometryDeclarationHash(const GeometryDeclaration& declaration);

// One element word of a declaration: usage in bits 0-7, vertex element format code
// (VertexElementFormat) in bits 8-15, byte offset in its stream in bits 16-23, stream in bits
// 24-31. Bit s of words[0] marks stream s as per-instance data; clear bits are per-vertex.
struct GeometryElement
{
    uint8_t usage = 0;
    uint8_t format = 0;
    uint8_t offset = 0;
    uint8_t stream = 0;
};

inline GeometryElement geometryElement(const GeometryDeclaration& declaration, uint32_t index)
{
    const uint32_t word = declaration.elements[index];
    return {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24)};
}

inline uint32_t makeGeometryElement(uint8_t usage, uint8_t format, uint8_t offset, uint8_t stream)
{
    return uint32_t(usage) | uint32_t(format) << 8 | uint32_t(offset) << 16 |
           uint32_t(stream) << 24;
}

inline bool geometryStreamInstanced(const GeometryDeclaration& declaration, uint32_t stream)
{
    return stream < 32 && (declaration.words[0] >> stream & 1u) != 0;
}

// The 32-byte key a draw is resolved by (zero-filled before it is built); stored as it is in
// shader database files.
struct ShaderPermutationKey
{
    uint32_t shaderNameHash = 0;
    uint32_t vertexShaderFragmentNameHash = 0;
    uint32_t geometryDeclarationHash = 0;
    uint8_t renderMode = 0;
    uint8_t geometrySpace = 0;
    uint8_t skinningMethod = 0;
    uint8_t instancingMethod = 0;
    uint8_t objectLighting = 0;
    uint8_t zero17 = 0;
    uint8_t technique = 0;
    uint8_t boolPermutation = 0;
    uint8_t zero20 = 0;
    uint8_t tessellation = 0;
    uint8_t outdoorLightEnable = 0;
    uint8_t outdoorLightShadowmapMethod = 0;
    uint8_t outdoorLightShadowmapQuality = 0;
    uint8_t outdoorLightTransparencyShadowmapEnable = 0;
    uint8_t zero26[6] = {};
};
static_assert(sizeof(ShaderPermutationKey) == 32);

// The key's 32 bytes as sixteen big-endian 16-bit words; words 0-7 give the low half and 8-15
// the high half, each a folded Fletcher pair of sums.
uint64_t permutationKeyHash(const ShaderPermutationKey& key);

} // namespace km

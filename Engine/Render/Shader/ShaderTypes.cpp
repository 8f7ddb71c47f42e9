// Enumeration names and the geometry-declaration and permutation-key hashes.
#include "Engine/Render/Shader/ShaderTypes.h"

#include "Engine/Core/Stream/Checksum.h"

namespace km
{

namespace
{

constexpr const char* kInvalidEnumValue = "InvalidEnumValue";

template <uint32_t N> const char* nameOf(const char* const (&names)[N], uint32_t value)
{
    return value < N ? names[value] : kInvalidEnumValue;
}

} // namespace

const char* shaderParameterTypeName(uint32_t value)
{
    static const char* const kNames[] = {
        "ShaderParameterType_Bool",   "ShaderParameterType_Int",
        "ShaderParameterType_Scalar", "ShaderParameterType_Vec2",
        "ShaderParameterType_Vec3",   "ShaderParameterType_Vec4",
        "ShaderParameterType_Color",  "ShaderParameterType_TextureSlice",
        "ShaderParameterTypeCount"};
    return nameOf(kNames, value);
}

const char* textureCompressQualityModeName(uint32_t value)
{
    static const char* const kNames[] = {"TextureCompressQualityMode_Default",
                                         "TextureCompressQualityMode_Simple",
                                         "TextureCompressQualityMode_HighQuality"};
    return nameOf(kNames, value);
}

const char* surfaceShaderTypeName(uint32_t value)
{
    static const char* const kNames[] = {"SurfaceShaderType_Opaque",
                                         "SurfaceShaderType_OpaqueAlphaTest",
                                         "SurfaceShaderType_OpaqueAlphaTestDecal",
                                         "SurfaceShaderType_OpaqueAlphaTestSimple",
                                         "SurfaceShaderType_Transparent",
                                         "SurfaceShaderType_TransparentDecal"};
    return nameOf(kNames, value);
}

const char* shaderRenderPathName(uint32_t value)
{
    static const char* const kNames[] = {"ShaderRenderPath_Dx10",   "ShaderRenderPath_Dx10Plus",
                                         "ShaderRenderPath_Dx10_1", "ShaderRenderPath_Dx11",
                                         "ShaderRenderPath_Xenon",  "ShaderRenderPath_Ps3",
                                         "ShaderRenderPath_Gl",     "ShaderRenderPathCount"};
    return nameOf(kNames, value);
}

const char* shaderRenderModeName(uint32_t value)
{
    static const char* const kNames[] = {"ShaderRenderMode_Default",
                                         "ShaderRenderMode_DynamicEnvmap",
                                         "ShaderRenderMode_ZOnly",
                                         "ShaderRenderMode_DeferredShadingGBufferLayout0",
                                         "ShaderRenderMode_DeferredShadingGBufferLayout1",
                                         "ShaderRenderMode_DeferredShadingEmissive",
                                         "ShaderRenderMode_DeferredShadingUnlit",
                                         "ShaderRenderMode_VelocityVector",
                                         "ShaderRenderMode_AmbientOcclusionVolume",
                                         "ShaderRenderMode_DebugSimple",
                                         "ShaderRenderMode_DebugMulti",
                                         "ShaderRenderMode_DebugOverdraw",
                                         "ShaderRenderMode_DebugShaderCost",
                                         "ShaderRenderModeCount"};
    return nameOf(kNames, value);
}

const char* shaderInstancingMethodName(uint32_t value)
{
    static const char* const kNames[] = {
        "ShaderInstancingMethod_None",
        "ShaderInstancingMethod_ObjectTransform4x3Half",
        "ShaderInstancingMethod_ObjectTransform4x3InstanceData4x1Half",
        "ShaderInstancingMethod_ObjectTransform4x3InstanceData4x2Half",
        "ShaderInstancingMethod_WorldTransform4x3Float",
        "ShaderInstancingMethod_ObjectTranslationScaleHalf",
        "ShaderInstancingMethod_ObjectTranslationScaleHalfInstanceData4x1Half",
        "ShaderInstancingMethod_ObjectTranslationScaleHalfInstanceData4x2Half",
        "ShaderInstancingMethod_VertexAnimation",
        "ShaderInstancingMethod_DxBuffer",
        "ShaderInstancingMethodCount"};
    return nameOf(kNames, value);
}

const char* shaderObjectLightingName(uint32_t value)
{
    static const char* const kNames[] = {"ShaderObjectLighting_None",
                                         "ShaderObjectLighting_LightProbe",
                                         "ShaderObjectLighting_LightMap"};
    return nameOf(kNames, value);
}

const char* shaderShadowmapMethodName(uint32_t value)
{
    static const char* const kNames[] = {
        "ShaderShadowmapMethod_None", "ShaderShadowmapMethod_Single",
        "ShaderShadowmapMethod_SingleDiscard", "ShaderShadowmapMethod_CascadedBox3",
        "ShaderShadowmapMethod_CascadedBox4"};
    return nameOf(kNames, value);
}

const char* shaderShadowmapQualityName(uint32_t value)
{
    static const char* const kNames[] = {"ShaderShadowmapQuality_Pcf2x2",
                                         "ShaderShadowmapQuality_Pcf4x4",
                                         "ShaderShadowmapQuality_Gaussian"};
    return nameOf(kNames, value);
}

const char* shaderRenderPathShortName(uint32_t value)
{
    static const char* const kNames[] = {"Dx10",  "Dx10Plus", "Dx10_1", "Dx11",
                                         "Xenon", "Ps3",      "Gl"};
    return value < 7 ? kNames[value] : "Unknown";
}

uint32_t geometryDeclarationHash(const GeometryDeclaration& declaration)
{
    return fletcher32Words(sizeof(declaration), &declaration);
}

uint64_t permutationKeyHash(const ShaderPermutationKey& key)
{
    // Each half is the Fletcher pair of eight big-endian words: no intermediate fold happens
    // within eight words, so the checksum routine gives exactly the folded sums.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&key);
    const uint64_t low = fletcher32Words(16, bytes);
    const uint64_t high = fletcher32Words(16, bytes + 16);
    return low | (high << 32);
}

} // namespace km

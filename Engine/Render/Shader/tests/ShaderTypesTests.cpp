// Enumeration names, parameter arrays, the permutation key hash and the shader assets.
#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Render/Shader/ShaderAssets.h"
#include "Engine/Render/Shader/ShaderTypes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace km
{
namespace
{

TEST(ShaderTypes, EnumerationNames)
{
    struct Case
    {
        const char* (*name)(uint32_t);
        uint32_t value;
        const char* expected;
    };
    const Case cases[] = {
        {&shaderParameterTypeName, 0, "ShaderParameterType_Bool"},
        {&shaderParameterTypeName, 7, "ShaderParameterType_TextureSlice"},
        {&shaderParameterTypeName, 8, "ShaderParameterTypeCount"},
        {&shaderParameterTypeName, 9, "InvalidEnumValue"},
        {&textureCompressQualityModeName, 2, "TextureCompressQualityMode_HighQuality"},
        {&textureCompressQualityModeName, 3, "InvalidEnumValue"},
        {&surfaceShaderTypeName, 5, "SurfaceShaderType_TransparentDecal"},
        {&surfaceShaderTypeName, 6, "InvalidEnumValue"},
        {&shaderRenderPathName, 2, "ShaderRenderPath_Dx10_1"},
        {&shaderRenderPathName, 7, "ShaderRenderPathCount"},
        {&shaderRenderModeName, 6, "ShaderRenderMode_DeferredShadingUnlit"},
        {&shaderRenderModeName, 13, "ShaderRenderModeCount"},
        {&shaderRenderModeName, 14, "InvalidEnumValue"},
        {&shaderInstancingMethodName, 9, "ShaderInstancingMethod_DxBuffer"},
        {&shaderObjectLightingName, 2, "ShaderObjectLighting_LightMap"},
        {&shaderShadowmapMethodName, 4, "ShaderShadowmapMethod_CascadedBox4"},
        {&shaderShadowmapQualityName, 2, "ShaderShadowmapQuality_Gaussian"},
        {&shaderShadowmapQualityName, 0xFFFFFFFF, "InvalidEnumValue"},
        {&shaderRenderPathShortName, 1, "Dx10Plus"},
        {&shaderRenderPathShortName, 6, "Gl"},
        {&shaderRenderPathShortName, 7, "Unknown"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.name(c.value), c.expected) << c.value;
}

TEST(ShaderTypes, EmptyParameterArraysShareTheSentinel)
{
    Array<VectorShaderParameter> a;
    Array<VectorShaderParameter> copy(a);
    EXPECT_TRUE(copy.usesSentinel());
    EXPECT_EQ(copy.data(), a.data());
    Array<BoolShaderParameter> b;
    EXPECT_EQ(static_cast<void*>(b.data()), static_cast<void*>(a.data()));
    b.setCount(5); // never written
    EXPECT_EQ(b.size(), 0u);
}

TEST(ShaderTypes, ResizingCopiesTheValueWithItsOwnNameCopies)
{
    Array<VectorShaderParameter> params;
    VectorShaderParameter first;
    first.ParameterName.assign("a");
    params.pushBack(first);
    params.pushBack(first);
    VectorShaderParameter fill;
    fill.Value = {1, 2, 3, 4};
    fill.ParameterType = ShaderParameterType_Color;
    fill.ParameterName.assign("tint");
    params.resize(5, fill);
    ASSERT_EQ(params.size(), 5u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(params.data()) % 16, 0u);
    EXPECT_STREQ(params[1].ParameterName.c_str(), "a");
    for (uint32_t i = 2; i < 5; ++i)
    {
        EXPECT_STREQ(params[i].ParameterName.c_str(), "tint");
        EXPECT_NE(params[i].ParameterName.c_str(), fill.ParameterName.c_str());
        EXPECT_EQ(params[i].ParameterType, ShaderParameterType_Color);
        EXPECT_EQ(params[i].Value.z, 3.0f);
        for (uint32_t k = 2; k < i; ++k)
            EXPECT_NE(params[i].ParameterName.c_str(), params[k].ParameterName.c_str());
    }
    params.resize(1, fill);
    EXPECT_EQ(params.size(), 1u);
    EXPECT_STREQ(params[0].ParameterName.c_str(), "a");
}

TEST(ShaderTypes, VectorArrayParametersCopyTheirValues)
{
    VectorArrayShaderParameter p;
    p.ParameterName.assign("bones");
    p.Values.resize(3, Vec4{1, 1, 1, 1});
    VectorArrayShaderParameter copy = p;
    EXPECT_NE(copy.Values.data(), p.Values.data());
    EXPECT_EQ(copy.Values.size(), 3u);
    EXPECT_NE(copy.ParameterName.c_str(), p.ParameterName.c_str());
}

// The hash as its definition reads: sixteen big-endian words, sums and running sums folded.
uint64_t referenceKeyHash(const ShaderPermutationKey& key)
{
    uint8_t bytes[32];
    std::memcpy(bytes, &key, 32);
    auto half = [&](int first)
    {
        uint32_t s1 = 0, s2 = 0;
        for (int i = 0; i < 8; ++i)
        {
            s1 += uint32_t(bytes[2 * (first + i)]) << 8 | bytes[2 * (first + i) + 1];
            s2 += s1;
        }
        auto fold = [](uint32_t x) { return (x & 0xFFFF) + (x >> 16); };
        return uint64_t(fold(fold(s1)) << 16 | fold(fold(s2)));
    };
    return half(0) | half(8) << 32;
}

TEST(ShaderTypes, PermutationKeyHashFollowsItsDefinition)
{
    ShaderPermutationKey zero;
    EXPECT_EQ(permutationKeyHash(zero), 0u);
    ShaderPermutationKey keys[3];
    keys[0].shaderNameHash = 0xFFFFFFFF;
    keys[0].geometryDeclarationHash = 0x12345678;
    keys[1].renderMode = 9;
    keys[1].outdoorLightEnable = 1;
    keys[1].technique = 200;
    std::memset(static_cast<void*>(&keys[2]), 0xFF, sizeof(keys[2]));
    for (const ShaderPermutationKey& key : keys)
        EXPECT_EQ(permutationKeyHash(key), referenceKeyHash(key));
    // The low half depends only on bytes 0-15.
    ShaderPermutationKey a, b;
    b.outdoorLightEnable = 1;
    EXPECT_EQ(uint32_t(permutationKeyHash(a)), uint32_t(permutationKeyHash(b)));
    EXPECT_NE(permutationKeyHash(a), permutationKeyHash(b));
}

} // namespace
} // namespace km

namespace km
{
namespace
{

TEST(ShaderAssets, ReflectedClassesAndTheirFields)
{
    TypeInfo::initializeAll();
    EXPECT_EQ(ShaderGraph::s_typeInfo.fieldCount(), 2u);
    EXPECT_EQ(VertexShaderFragmentAsset::s_typeInfo.fieldCount(), 2u);
    EXPECT_EQ(ShaderDatabaseAsset::s_typeInfo.fieldCount(), 1u);
    ShaderGraph* graph = static_cast<ShaderGraph*>(
        ShaderGraph::s_typeInfo.createInstance(true, false, nullptr, nullptr));
    graph->addRef();
    TypeInfo* type = nullptr;
    void* field = graph->findFieldAddress("maxsubmaterialcount", &type);
    EXPECT_EQ(field, &graph->MaxSubMaterialCount);
    SurfaceShaderInstanceData* data = static_cast<SurfaceShaderInstanceData*>(
        SurfaceShaderInstanceData::s_typeInfo.createInstance(true, false, nullptr, nullptr));
    data->addRef();
    EXPECT_EQ(data->findFieldAddress("Shader", &type), &data->Shader);
    data->release();
    graph->release();
}

} // namespace
} // namespace km

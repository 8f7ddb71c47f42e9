#include "Engine/Render/Shader/DrawBlock.h"
#include "Engine/Render/Shader/OutdoorLight.h"
#include "Engine/Render/Shader/ShaderConstants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace km
{
namespace
{

Mat4 filled(float seed)
{
    Mat4 m;
    float* d = m.data();
    for (int i = 0; i < 16; ++i)
        d[i] = seed + float(i) * 0.25f - float(i % 3);
    return m;
}

// Row-vector product in double, the test's own.
Mat4 product(const Mat4& a, const Mat4& b)
{
    Mat4 out;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            double s = 0;
            for (int k = 0; k < 4; ++k)
                s += double(a.get(i, k)) * double(b.get(k, j));
            *out.element(i, j) = float(s);
        }
    return out;
}

void expectTransposed(const Vec4* r, const Mat4& m, const char* what)
{
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row)
            EXPECT_NEAR(r[c].component(row), m.get(row, c), 1e-3f * (1 + std::fabs(m.get(row, c))))
                << what << " register " << c << " row " << row;
}

struct Fixture
{
    ViewConstants view = {};
    Mat4 world = filled(1);
    Mat4 prev = filled(2);
    Vec4 probes[4] = {{1, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 3, 0}, {0, 0, 0, 4}};
    Vec4 lightMap[2] = {{5, 5, 5, 5}, {6, 6, 6, 6}};
    Vec4 bones[11];
    OutdoorLight light = {};
    Vec4 env[3] = {{7, 0, 0, 0}, {8, 0, 0, 0}, {9, 0, 0, 0}};
    Vec4 transparency = {0, 0.1f, 0, 0};
    ShaderConstantInputs in;
    std::vector<Vec4> buffer = std::vector<Vec4>(64, Vec4{-1, -1, -1, -1});
    ShaderRegisterWriter writer;

    Fixture()
    {
        view.projection = filled(3);
        view.view = filled(4);
        view.cameraRelativeView = filled(5);
        view.eye = {10, 20, 30, 1};
        view.nearFar = {0.5f, 2000.0f, 0, 0};
        view.prevProjection = filled(6);
        view.prevView = filled(7);
        view.depthCoefficients = {0.25f, 0.75f, 9, 9};
        for (int i = 0; i < 11; ++i)
            bones[i] = {float(i), 0, 0, 0};
        light.direction = {0, -1, 0, 0};
        light.hemisphereDirection = {0, 1, 0, 0};
        light.topColor = {1, 2, 3, 4};
        light.bottomColor = {5, 6, 7, 8};
        light.keyColor = {9, 9, 9, 9};
        light.keySpecularColorAndHemisphereVisibility = {1, 1, 1, 0.5f};
        light.shadowmapSizeAndInvSize = {1024, 1024, 1.0f / 1024, 1.0f / 1024};
        for (int i = 0; i < 4; ++i)
            light.shadowMatrices[i] = filled(float(20 + i));
        in.time = {1, 2, 0, 0};
        in.screenSize = {1280, 720, 1.0f / 1280, 1.0f / 720};
        in.debugColor = {1, 0, 1, 0};
        in.view = &view;
        in.world = &world;
        in.prevWorld = &prev;
        in.lightProbes = probes;
        in.lightMapTransform = lightMap;
        in.bones = bones;
        in.boneCount = 11;
        in.outdoorLight = &light;
        in.outdoorLightHasShadowmap = true;
        in.envmapColors = env;
        in.transparency = &transparency;
        in.instanceOffset = 0;
        in.instanceStride = 7;
        writer.base = buffer.data();
        writer.capacity = uint32_t(buffer.size());
    }
    uint32_t eval(uint32_t f, uint32_t index = 0, uint32_t reg = 0)
    {
        std::fill(buffer.begin(), buffer.end(), Vec4{-1, -1, -1, -1});
        return evaluateConstantFunction(writer, in, f, index, reg);
    }
};

TEST(ShaderConstants, MatrixFunctionsWriteTheirProductsTransposed)
{
    Fixture f;
    const ViewConstants& v = f.view;
    Mat4 relative = f.world;
    relative.m41 -= 10;
    relative.m42 -= 20;
    relative.m43 -= 30;
    const struct
    {
        uint32_t id;
        Mat4 expected;
    } cases[] = {
        {ShaderConstantFunction_ViewMatrix, v.view},
        {ShaderConstantFunction_ViewProjMatrix, product(v.view, v.projection)},
        {ShaderConstantFunction_WorldViewMatrix, product(f.world, v.view)},
        {ShaderConstantFunction_WorldViewProjMatrix,
         product(product(f.world, v.view), v.projection)},
        {ShaderConstantFunction_CrViewProjMatrix, product(v.cameraRelativeView, v.projection)},
        {ShaderConstantFunction_CrWorldViewProjMatrix,
         product(relative, product(v.cameraRelativeView, v.projection))},
        {ShaderConstantFunction_PrevViewProjMatrix, product(v.prevView, v.prevProjection)},
        {ShaderConstantFunction_PrevWorldViewProjMatrix,
         product(product(f.prev, v.prevView), v.prevProjection)},
        {ShaderConstantFunction_WorldMatrix, f.world},
        {ShaderConstantFunction_PrevWorldMatrix, f.prev},
        {ShaderConstantFunction_OutdoorLightShadowTransform, f.light.shadowMatrices[0]},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(f.eval(c.id, 0, 3), 4u) << c.id;
        expectTransposed(f.buffer.data() + 3, c.expected, "matrix");
        EXPECT_EQ(f.buffer[2].x, -1.0f);
        EXPECT_EQ(f.buffer[7].x, -1.0f);
    }
    EXPECT_EQ(f.eval(ShaderConstantFunction_OutdoorLightShadowTransform, 2), 4u);
    expectTransposed(f.buffer.data(), f.light.shadowMatrices[2], "slice 2");
}

TEST(ShaderConstants, VectorFunctions)
{
    Fixture f;
    float kz = float(2000.0 / (2000.0 - 0.5));
    float kw = float(-2000.0 * 0.5 / (2000.0 - 0.5));
    const struct
    {
        uint32_t id;
        Vec4 expected;
    } cases[] = {
        {ShaderConstantFunction_CameraPos, {10, 20, 30, 1}},
        {ShaderConstantFunction_LightProbeShR, {1, 0, 0, 0}},
        {ShaderConstantFunction_LightProbeShG, {0, 2, 0, 0}},
        {ShaderConstantFunction_LightProbeShB, {0, 0, 3, 0}},
        {ShaderConstantFunction_LightProbeShO, {0, 0, 0, 4}},
        {ShaderConstantFunction_LightMapUvTransform, {5, 5, 5, 5}},
        {ShaderConstantFunction_LightMapUvTranslation, {6, 6, 6, 6}},
        {ShaderConstantFunction_ViewportZMinMaxKzKw, {0, 1, kz, kw}},
        {ShaderConstantFunction_Time, {1, 2, 0, 0}},
        {ShaderConstantFunction_ScreenSize, {1280, 720, 1.0f / 1280, 1.0f / 720}},
        {ShaderConstantFunction_OutdoorLightDir, {0, -1, 0, 0}},
        {ShaderConstantFunction_OutdoorLightHemisphereDir, {0, 1, 0, 0}},
        {ShaderConstantFunction_OutdoorLightKeyColor, {9, 9, 9, 9}},
        {ShaderConstantFunction_OutdoorLightKeySpecularColorAndHemisphereVisibility,
         {1, 1, 1, 0.5f}},
        {ShaderConstantFunction_OutdoorLightTopColor, {1, 2, 3, 4}},
        {ShaderConstantFunction_OutdoorLightBottomColor, {5, 6, 7, 8}},
        {ShaderConstantFunction_OutdoorLightShadowmapSizeAndInvSize,
         {1024, 1024, 1.0f / 1024, 1.0f / 1024}},
        {ShaderConstantFunction_OutdoorLightTopColorEnvmap, {8, 0, 0, 0}},
        {ShaderConstantFunction_OutdoorLightBottomColorEnvmap, {9, 0, 0, 0}},
        {ShaderConstantFunction_OutdoorLightKeyColorEnvmap, {7, 0, 0, 0}},
        {ShaderConstantFunction_TransparentStartAndEndAndClamp, {0, 0.1f, 0, 0}},
        {ShaderConstantFunction_DebugNonFiniteColor, {1, 0, 1, 0}},
        {ShaderConstantFunction_DxVectorBufferOffsets, {0, 7, 0, 0}},
        {ShaderConstantFunction_DepthCoefficients, {0.25f, 0.75f, 0, 0}},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(f.eval(c.id), 1u) << c.id;
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(f.buffer[0].component(i), c.expected.component(i))
                << c.id << " lane " << i;
        EXPECT_EQ(f.buffer[1].x, -1.0f);
    }
}

TEST(ShaderConstants, CameraAxesAreViewColumnsAndLeaveW)
{
    Fixture f;
    EXPECT_EQ(f.eval(ShaderConstantFunction_CameraForward), 1u);
    EXPECT_EQ(f.buffer[0].x, f.view.view.m13);
    EXPECT_EQ(f.buffer[0].y, f.view.view.m23);
    EXPECT_EQ(f.buffer[0].z, f.view.view.m33);
    EXPECT_EQ(f.buffer[0].w, -1.0f);
    EXPECT_EQ(f.eval(ShaderConstantFunction_CameraUp), 1u);
    EXPECT_EQ(f.buffer[0].x, f.view.view.m11);
    EXPECT_EQ(f.buffer[0].y, f.view.view.m21);
    EXPECT_EQ(f.buffer[0].z, f.view.view.m31);
    EXPECT_EQ(f.buffer[0].w, -1.0f);
}

TEST(ShaderConstants, FunctionsWithoutValueWriteNothing)
{
    Fixture f;
    const uint32_t none[] = {ShaderConstantFunction_PrevBoneVectors,
                             ShaderConstantFunction_LightMapIrradianceTexture,
                             ShaderConstantFunction_LightMapIrradianceChromaTexture,
                             ShaderConstantFunction_LightMapIrradianceLumaTexture,
                             ShaderConstantFunction_LightMapDirectionTexture,
                             ShaderConstantFunction_LightMapSkyVisibilityTexture,
                             ShaderConstantFunction_DepthBufferTexture,
                             ShaderConstantFunction_OutdoorLightShadowmapTexture,
                             ShaderConstantFunction_OutdoorLightTransparencyShadowmapTexture,
                             ShaderConstantFunction_OutdoorLightSkyEnvmap,
                             ShaderConstantFunction_OutdoorLightCustomEnvmap,
                             ShaderConstantFunction_OutdoorLightDynamicEnvmap,
                             ShaderConstantFunction_BestFitNormalScaleTexture,
                             ShaderConstantFunction_SceneTexture,
                             ShaderConstantFunction_ColorScale,
                             ShaderConstantFunction_XenonInstancingIndexCount,
                             ShaderConstantFunction_Ps3ClipPlane,
                             ShaderConstantFunctionCount,
                             200};
    for (uint32_t id : none)
    {
        EXPECT_EQ(f.eval(id), 0u) << id;
        EXPECT_EQ(f.buffer[0].x, -1.0f) << id;
    }
    // Every id below the count either writes or is in the list above: 55 ids in all.
    uint32_t writing = 0;
    for (uint32_t id = 0; id < ShaderConstantFunctionCount; ++id)
        writing += f.eval(id) ? 1 : 0;
    EXPECT_EQ(writing + 17, 55u);
}

TEST(ShaderConstants, FallbacksForAbsentInputs)
{
    Fixture f;
    f.in.prevWorld = nullptr;
    f.eval(ShaderConstantFunction_PrevWorldMatrix);
    expectTransposed(f.buffer.data(), f.world, "previous world is world");
    f.in.outdoorLightHasShadowmap = false;
    EXPECT_EQ(f.eval(ShaderConstantFunction_OutdoorLightShadowTransform, 1), 4u);
    const Vec4 fixed[4] = {{1, 0, 0, 1e8f}, {0, 1, 0, 1e8f}, {0, 0, 1, 1e8f}, {0, 0, 0, 1}};
    for (int r = 0; r < 4; ++r)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(f.buffer[r].component(i), fixed[r].component(i));
    // A slice index past the four slices takes the same fixed matrix.
    f.in.outdoorLightHasShadowmap = true;
    f.eval(ShaderConstantFunction_OutdoorLightShadowTransform, 9);
    EXPECT_EQ(f.buffer[0].w, 1e8f);
    f.in.world = nullptr;
    f.eval(ShaderConstantFunction_WorldMatrix);
    Mat4 identity;
    identity.setIdentity();
    expectTransposed(f.buffer.data(), identity, "no world: identity");
}

TEST(ShaderConstants, BoneVectorsAllOfThem)
{
    Fixture f;
    EXPECT_EQ(f.eval(ShaderConstantFunction_BoneVectors, 0, 2), 11u);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(f.buffer[2 + i].x, float(i));
    EXPECT_EQ(f.buffer[13].x, -1.0f);
}

TEST(ShaderConstants, WritesPastTheBufferAreRefused)
{
    Fixture f;
    f.writer.capacity = 6;
    EXPECT_EQ(f.eval(ShaderConstantFunction_ViewMatrix, 0, 3), 0u);
    EXPECT_EQ(f.buffer[3].x, -1.0f);
    EXPECT_EQ(f.eval(ShaderConstantFunction_ViewMatrix, 0, 2), 4u);
    EXPECT_EQ(f.eval(ShaderConstantFunction_BoneVectors, 0, 0), 0u);
    EXPECT_EQ(f.eval(ShaderConstantFunction_Time, 0, 0xFFFFFFFFu), 0u);
}

TEST(ShaderConstants, DepthTermsInDouble)
{
    float kz = 0;
    float kw = 0;
    depthTerms(0.1f, 100000.0f, kz, kw);
    const double n = 0.1f;
    const double far = 100000.0f;
    EXPECT_EQ(kz, float(far / (far - n)));
    EXPECT_EQ(kw, float(-far * n / (far - n)));
    depthTerms(5, 5, kz, kw);
    EXPECT_EQ(kz, 0.0f);
}

} // namespace
} // namespace km

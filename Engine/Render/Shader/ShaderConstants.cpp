#include "Engine/Render/Shader/ShaderConstants.h"

#include "Engine/Render/Shader/DrawBlock.h"
#include "Engine/Render/Shader/OutdoorLight.h"
#include "Engine/Render/Shader/ShaderDatabase.h"

#include <cstring>

namespace km
{

void depthTerms(float nearPlane, float farPlane, float& kz, float& kw)
{
    const double n = nearPlane;
    const double f = farPlane;
    if (f == n)
    {
        kz = kw = 0;
        return;
    }
    kz = float(f / (f - n));
    kw = float(-f * n / (f - n));
}

Mat4 multiplyRows(const Mat4& a, const Mat4& b)
{
    Mat4 out;
    const float* A = a.data();
    const float* B = b.data();
    float* O = out.data();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            O[i * 4 + j] = A[i * 4 + 0] * B[0 * 4 + j] + A[i * 4 + 1] * B[1 * 4 + j] +
                           A[i * 4 + 2] * B[2 * 4 + j] + A[i * 4 + 3] * B[3 * 4 + j];
    return out;
}

void writeTransposed(Vec4* out, const Mat4& m)
{
    for (int c = 0; c < 4; ++c)
        out[c] = {m.get(0, c), m.get(1, c), m.get(2, c), m.get(3, c)};
}

namespace
{

bool isMatrix(uint32_t f)
{
    switch (f)
    {
    case ShaderConstantFunction_ViewMatrix:
    case ShaderConstantFunction_ViewProjMatrix:
    case ShaderConstantFunction_WorldViewMatrix:
    case ShaderConstantFunction_WorldViewProjMatrix:
    case ShaderConstantFunction_CrViewProjMatrix:
    case ShaderConstantFunction_CrWorldViewProjMatrix:
    case ShaderConstantFunction_PrevViewProjMatrix:
    case ShaderConstantFunction_PrevWorldViewProjMatrix:
    case ShaderConstantFunction_WorldMatrix:
    case ShaderConstantFunction_PrevWorldMatrix:
    case ShaderConstantFunction_OutdoorLightShadowTransform:
        return true;
    default:
        return false;
    }
}

bool writesNothing(uint32_t f)
{
    if (f >= ShaderConstantFunctionCount)
        return true;
    if (f >= ShaderConstantFunction_LightMapIrradianceTexture &&
        f <= ShaderConstantFunction_DepthBufferTexture)
        return true;
    if (f >= ShaderConstantFunction_OutdoorLightShadowmapTexture &&
        f <= ShaderConstantFunction_OutdoorLightDynamicEnvmap)
        return true;
    switch (f)
    {
    case ShaderConstantFunction_PrevBoneVectors:
    case ShaderConstantFunction_BestFitNormalScaleTexture:
    case ShaderConstantFunction_SceneTexture:
    case ShaderConstantFunction_ColorScale:
    case ShaderConstantFunction_XenonInstancingIndexCount:
    case ShaderConstantFunction_Ps3ClipPlane:
        return true;
    default:
        return false;
    }
}

Mat4 identityMatrix()
{
    Mat4 m;
    m.setIdentity();
    return m;
}

const Mat4& orIdentity(const Mat4* m)
{
    static const Mat4 s_identity = identityMatrix();
    return m ? *m : s_identity;
}

} // namespace

uint32_t constantFunctionRegisterCount(uint32_t f, const ShaderConstantInputs& in)
{
    if (writesNothing(f))
        return 0;
    if (isMatrix(f))
        return 4;
    if (f == ShaderConstantFunction_BoneVectors)
        return in.bones ? in.boneCount : 0;
    return 1;
}

uint32_t evaluateConstantFunction(ShaderRegisterWriter& w, const ShaderConstantInputs& in,
                                  uint32_t f, uint32_t index, uint32_t reg)
{
    w.written = 0;
    const uint32_t count = constantFunctionRegisterCount(f, in);
    if (count == 0 || !w.base || uint64_t(reg) + count > w.capacity)
        return 0;
    Vec4* out = w.base + reg;
    static const ViewConstants s_noView = []
    {
        ViewConstants v = {};
        v.projection.setIdentity();
        v.view.setIdentity();
        v.cameraRelativeView.setIdentity();
        v.prevProjection.setIdentity();
        v.prevView.setIdentity();
        return v;
    }();
    const ViewConstants& v = in.view ? *in.view : s_noView;
    const Mat4& world = orIdentity(in.world);
    const Mat4& prevWorld = in.prevWorld ? *in.prevWorld : world;
    auto vector = [&](const Vec4& value)
    {
        out[0] = value;
        return 1u;
    };
    auto vector3 = [&](float x, float y, float z)
    {
        out[0].x = x;
        out[0].y = y;
        out[0].z = z;
        return 1u;
    };
    auto matrix = [&](const Mat4& m)
    {
        writeTransposed(out, m);
        return 4u;
    };
    const Vec4 zero = {};
    switch (f)
    {
    case ShaderConstantFunction_ViewMatrix:
        w.written = matrix(v.view);
        break;
    case ShaderConstantFunction_ViewProjMatrix:
        w.written = matrix(multiplyRows(v.view, v.projection));
        break;
    case ShaderConstantFunction_WorldViewMatrix:
        w.written = matrix(multiplyRows(world, v.view));
        break;
    case ShaderConstantFunction_WorldViewProjMatrix:
        w.written = matrix(multiplyRows(multiplyRows(world, v.view), v.projection));
        break;
    case ShaderConstantFunction_CrViewProjMatrix:
        w.written = matrix(multiplyRows(v.cameraRelativeView, v.projection));
        break;
    case ShaderConstantFunction_CrWorldViewProjMatrix:
    {
        Mat4 relative = world;
        relative.m41 -= v.eye.x;
        relative.m42 -= v.eye.y;
        relative.m43 -= v.eye.z;
        w.written =
            matrix(multiplyRows(relative, multiplyRows(v.cameraRelativeView, v.projection)));
        break;
    }
    case ShaderConstantFunction_CameraPos:
        w.written = vector(v.eye);
        break;
    case ShaderConstantFunction_PrevViewProjMatrix:
        w.written = matrix(multiplyRows(v.prevView, v.prevProjection));
        break;
    case ShaderConstantFunction_PrevWorldViewProjMatrix:
        w.written = matrix(multiplyRows(multiplyRows(prevWorld, v.prevView), v.prevProjection));
        break;
    case ShaderConstantFunction_WorldMatrix:
        w.written = matrix(world);
        break;
    case ShaderConstantFunction_PrevWorldMatrix:
        w.written = matrix(prevWorld);
        break;
    case ShaderConstantFunction_BoneVectors:
    {
        uint32_t i = 0;
        for (; i + 8 <= count; i += 8)
            std::memcpy(out + i, in.bones + i, 8 * sizeof(Vec4));
        for (; i < count; ++i)
            out[i] = in.bones[i];
        w.written = count;
        break;
    }
    case ShaderConstantFunction_LightProbeShR:
    case ShaderConstantFunction_LightProbeShG:
    case ShaderConstantFunction_LightProbeShB:
    case ShaderConstantFunction_LightProbeShO:
        w.written = vector(in.lightProbes ? in.lightProbes[f - ShaderConstantFunction_LightProbeShR]
                                          : zero);
        break;
    case ShaderConstantFunction_LightMapUvTransform:
    case ShaderConstantFunction_LightMapUvTranslation:
        w.written =
            vector(in.lightMapTransform
                       ? in.lightMapTransform[f - ShaderConstantFunction_LightMapUvTransform]
                       : zero);
        break;
    case ShaderConstantFunction_ViewportZMinMaxKzKw:
    {
        float kz = 0;
        float kw = 0;
        depthTerms(v.nearFar.x, v.nearFar.y, kz, kw);
        w.written = vector({0, 1, kz, kw});
        break;
    }
    case ShaderConstantFunction_Time:
        w.written = vector(in.time);
        break;
    case ShaderConstantFunction_ScreenSize:
        w.written = vector(in.screenSize);
        break;
    case ShaderConstantFunction_OutdoorLightDir:
    case ShaderConstantFunction_OutdoorLightHemisphereDir:
    case ShaderConstantFunction_OutdoorLightKeyColor:
    case ShaderConstantFunction_OutdoorLightKeySpecularColorAndHemisphereVisibility:
    case ShaderConstantFunction_OutdoorLightTopColor:
    case ShaderConstantFunction_OutdoorLightBottomColor:
    case ShaderConstantFunction_OutdoorLightShadowmapSizeAndInvSize:
    {
        const OutdoorLight* l = in.outdoorLight;
        if (!l)
        {
            w.written = vector(zero);
            break;
        }
        const Vec4* value = nullptr;
        switch (f)
        {
        case ShaderConstantFunction_OutdoorLightDir:
            value = &l->direction;
            break;
        case ShaderConstantFunction_OutdoorLightHemisphereDir:
            value = &l->hemisphereDirection;
            break;
        case ShaderConstantFunction_OutdoorLightKeyColor:
            value = &l->keyColor;
            break;
        case ShaderConstantFunction_OutdoorLightKeySpecularColorAndHemisphereVisibility:
            value = &l->keySpecularColorAndHemisphereVisibility;
            break;
        case ShaderConstantFunction_OutdoorLightTopColor:
            value = &l->topColor;
            break;
        case ShaderConstantFunction_OutdoorLightBottomColor:
            value = &l->bottomColor;
            break;
        default:
            value = &l->shadowmapSizeAndInvSize;
            break;
        }
        w.written = vector(*value);
        break;
    }
    case ShaderConstantFunction_OutdoorLightShadowTransform:
        if (in.outdoorLight && in.outdoorLightHasShadowmap && index < 4)
            w.written = matrix(in.outdoorLight->shadowMatrices[index]);
        else
        {
            // Every point lands far outside the shadow map.
            out[0] = {1, 0, 0, 1e8f};
            out[1] = {0, 1, 0, 1e8f};
            out[2] = {0, 0, 1, 1e8f};
            out[3] = {0, 0, 0, 1};
            w.written = 4;
        }
        break;
    case ShaderConstantFunction_OutdoorLightTopColorEnvmap:
        w.written = vector(in.envmapColors ? in.envmapColors[1] : zero);
        break;
    case ShaderConstantFunction_OutdoorLightBottomColorEnvmap:
        w.written = vector(in.envmapColors ? in.envmapColors[2] : zero);
        break;
    case ShaderConstantFunction_OutdoorLightKeyColorEnvmap:
        w.written = vector(in.envmapColors ? in.envmapColors[0] : zero);
        break;
    case ShaderConstantFunction_TransparentStartAndEndAndClamp:
        w.written = vector(in.transparency ? *in.transparency : zero);
        break;
    case ShaderConstantFunction_DebugNonFiniteColor:
        w.written = vector(in.debugColor);
        break;
    case ShaderConstantFunction_DxVectorBufferOffsets:
        w.written = vector({in.instanceOffset, in.instanceStride, 0, 0});
        break;
    case ShaderConstantFunction_CameraForward:
        w.written = vector3(v.view.m13, v.view.m23, v.view.m33);
        break;
    case ShaderConstantFunction_CameraUp:
        w.written = vector3(v.view.m11, v.view.m21, v.view.m31);
        break;
    case ShaderConstantFunction_DepthCoefficients:
        w.written = vector({v.depthCoefficients.x, v.depthCoefficients.y, 0, 0});
        break;
    default:
        break;
    }
    return w.written;
}

uint32_t constantListCount(const ShaderTable16* table)
{
    if (!table)
        return 0;
    const uint32_t fit = table->bytes.size() >= 8 ? uint32_t((table->bytes.size() - 2) / 8) : 0;
    return table->count < fit ? table->count : fit;
}

ShaderConstantListEntry constantListEntry(const ShaderTable16& table, uint32_t i)
{
    const uint8_t* p = table.bytes.data() + 8 * i;
    ShaderConstantListEntry e;
    e.function = p[0];
    e.index = p[1];
    e.reg = uint16_t(p[2] | (p[3] << 8));
    return e;
}

void evaluateConstantFunctionList(ShaderRegisterWriter& writer, const ShaderConstantInputs& in,
                                  const ShaderTable16* table)
{
    const uint32_t n = constantListCount(table);
    for (uint32_t i = 0; i < n; ++i)
    {
        const ShaderConstantListEntry e = constantListEntry(*table, i);
        evaluateConstantFunction(writer, in, e.function, e.index, e.reg);
    }
}

uint32_t countConstantListOverruns(const ShaderTable16* table, uint32_t capacity)
{
    ShaderConstantInputs one;
    static const Vec4 s_bone = {};
    one.bones = &s_bone;
    one.boneCount = 1;
    uint32_t overruns = 0;
    const uint32_t n = constantListCount(table);
    for (uint32_t i = 0; i < n; ++i)
    {
        const ShaderConstantListEntry e = constantListEntry(*table, i);
        const uint32_t count = constantFunctionRegisterCount(e.function, one);
        if (count && uint32_t(e.reg) + count > capacity)
            ++overruns;
    }
    return overruns;
}

} // namespace km

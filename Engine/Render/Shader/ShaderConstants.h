// The shader constant functions: the engine values a shader program binds by id. Each
// permutation lists (function id, index, register); for every draw and repetition the context
// evaluates the list into the stage's function constant buffer. Matrices are row-vector 4x4
// floats written transposed (four registers, the columns).
//
// Every write is bounded by the buffer: a function whose registers would pass the buffer's end
// writes nothing (registers come from shader database files).
//
// Entry points: ShaderConstantFunction, ShaderConstantInputs, ShaderRegisterWriter,
// evaluateConstantFunction, constantFunctionRegisterCount, depthTerms, multiplyRows.
#pragma once

#include "Engine/Core/Math/MathTypes.h"

#include <cstdint>

namespace km
{

struct DrawRecord;
struct ShaderTable16;
struct DrawState;
struct OutdoorLight;
struct ViewConstants;

enum ShaderConstantFunction : uint32_t
{
    ShaderConstantFunction_ViewMatrix = 0,
    ShaderConstantFunction_ViewProjMatrix,
    ShaderConstantFunction_WorldViewMatrix,
    ShaderConstantFunction_WorldViewProjMatrix,
    ShaderConstantFunction_CrViewProjMatrix,
    ShaderConstantFunction_CrWorldViewProjMatrix,
    ShaderConstantFunction_CameraPos,
    ShaderConstantFunction_PrevViewProjMatrix,
    ShaderConstantFunction_PrevWorldViewProjMatrix,
    ShaderConstantFunction_WorldMatrix,
    ShaderConstantFunction_PrevWorldMatrix,
    ShaderConstantFunction_BoneVectors,
    ShaderConstantFunction_PrevBoneVectors,
    ShaderConstantFunction_LightProbeShR,
    ShaderConstantFunction_LightProbeShG,
    ShaderConstantFunction_LightProbeShB,
    ShaderConstantFunction_LightProbeShO,
    ShaderConstantFunction_LightMapUvTransform,
    ShaderConstantFunction_LightMapUvTranslation,
    ShaderConstantFunction_LightMapIrradianceTexture,
    ShaderConstantFunction_LightMapIrradianceChromaTexture,
    ShaderConstantFunction_LightMapIrradianceLumaTexture,
    ShaderConstantFunction_LightMapDirectionTexture,
    ShaderConstantFunction_LightMapSkyVisibilityTexture,
    ShaderConstantFunction_DepthBufferTexture,
    ShaderConstantFunction_ViewportZMinMaxKzKw,
    ShaderConstantFunction_Time,
    ShaderConstantFunction_ScreenSize,
    ShaderConstantFunction_OutdoorLightDir,
    ShaderConstantFunction_OutdoorLightHemisphereDir,
    ShaderConstantFunction_OutdoorLightKeyColor,
    ShaderConstantFunction_OutdoorLightKeySpecularColorAndHemisphereVisibility,
    ShaderConstantFunction_OutdoorLightTopColor,
    ShaderConstantFunction_OutdoorLightBottomColor,
    ShaderConstantFunction_OutdoorLightShadowTransform,
    ShaderConstantFunction_OutdoorLightShadowmapSizeAndInvSize,
    ShaderConstantFunction_OutdoorLightShadowmapTexture,
    ShaderConstantFunction_OutdoorLightTransparencyShadowmapTexture,
    ShaderConstantFunction_OutdoorLightSkyEnvmap,
    ShaderConstantFunction_OutdoorLightCustomEnvmap,
    ShaderConstantFunction_OutdoorLightDynamicEnvmap,
    ShaderConstantFunction_OutdoorLightTopColorEnvmap,
    ShaderConstantFunction_OutdoorLightBottomColorEnvmap,
    ShaderConstantFunction_OutdoorLightKeyColorEnvmap,
    ShaderConstantFunction_TransparentStartAndEndAndClamp,
    ShaderConstantFunction_BestFitNormalScaleTexture,
    ShaderConstantFunction_SceneTexture,
    ShaderConstantFunction_ColorScale,
    ShaderConstantFunction_DebugNonFiniteColor,
    ShaderConstantFunction_XenonInstancingIndexCount,
    ShaderConstantFunction_Ps3ClipPlane,
    ShaderConstantFunction_DxVectorBufferOffsets,
    ShaderConstantFunction_CameraForward,
    ShaderConstantFunction_CameraUp,
    ShaderConstantFunction_DepthCoefficients,
    ShaderConstantFunctionCount,
};

// The per-draw inputs, kept by the shader context; pointers are resolved from the merged draw
// state (null when absent).
struct ShaderConstantInputs
{
    Vec4 time = {};
    Vec4 screenSize = {};
    Vec4 debugColor = {};
    const ViewConstants* view = nullptr;
    const Mat4* world = nullptr;
    const Mat4* prevWorld = nullptr;
    const Vec4* lightProbes = nullptr;       // 4 vectors of the instance
    const Vec4* lightMapTransform = nullptr; // 2 vectors of the instance
    const DrawRecord* record = nullptr;
    const DrawState* state = nullptr;
    const Vec4* bones = nullptr;
    uint32_t boneCount = 0;
    const OutdoorLight* outdoorLight = nullptr;
    bool outdoorLightHasShadowmap = false;
    const Vec4* envmapColors = nullptr; // key, top, bottom
    const Vec4* transparency = nullptr;
    float instanceOffset = 0;
    float instanceStride = 0;
};

// Where a function's registers go: base[capacity] registers of 16 bytes.
struct ShaderRegisterWriter
{
    Vec4* base = nullptr;
    uint32_t capacity = 0;
    uint32_t written = 0; // registers written by the last evaluation
};

// The registers a function writes (bone vectors: the inputs' bone count); 0 for functions
// that write nothing.
uint32_t constantFunctionRegisterCount(uint32_t function, const ShaderConstantInputs& inputs);

// Writes the function's value at reg; nothing for ids of 55 and above, for functions without a
// value, or when reg + count passes the capacity. Answers the registers written.
uint32_t evaluateConstantFunction(ShaderRegisterWriter& writer, const ShaderConstantInputs& inputs,
                                  uint32_t function, uint32_t index, uint32_t reg);

// A permutation's constant-function list (its 16-bit table): count entries of 8 bytes, each
// the function id (u8), the index (u8), the register (u16) and two unused u16.
struct ShaderConstantListEntry
{
    uint8_t function;
    uint8_t index;
    uint16_t reg;
};
uint32_t constantListCount(const ShaderTable16* table);
ShaderConstantListEntry constantListEntry(const ShaderTable16& table, uint32_t i);
// Evaluates every entry of the list (entries past the buffer write nothing).
void evaluateConstantFunctionList(ShaderRegisterWriter& writer, const ShaderConstantInputs& in,
                                  const ShaderTable16* table);
// Entries whose registers cannot fit a buffer of capacity registers (bone vectors counted as
// one register: their count is known only per draw).
uint32_t countConstantListOverruns(const ShaderTable16* table, uint32_t capacity);

// kz = far / (far - near), kw = -far x near / (far - near), in double precision; 0 for an empty
// range.
void depthTerms(float nearPlane, float farPlane, float& kz, float& kw);
// a x b in row-vector form (each result row: b's rows weighted by a's row).
Mat4 multiplyRows(const Mat4& a, const Mat4& b);
// The four columns of m as registers.
void writeTransposed(Vec4* out, const Mat4& m);

} // namespace km

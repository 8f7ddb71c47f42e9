// What the world renderer hands the draw path: the sun record a draw state points to (416
// bytes; the shadow matrices of its four slices, the light's directions and colours, the
// shadow-map size and the references of its five textures). The world renderer fills it; the
// constant functions and the engine-texture binding read it.
#pragma once

#include "Engine/Core/Math/MathTypes.h"

#include <cstddef>
#include <cstdint>

namespace km
{

struct alignas(16) OutdoorLight
{
    Mat4 shadowMatrices[4];
    Vec4 direction;
    Vec4 hemisphereDirection;
    Vec4 topColor;
    Vec4 bottomColor;
    Vec4 keyColor;
    Vec4 keySpecularColorAndHemisphereVisibility;
    Vec4 reserved352;
    Vec4 shadowmapSizeAndInvSize;
    uint32_t reserved384[2];
    // Texture object references (DrawRefs.h); 0 for none.
    uint32_t shadowmap;
    uint32_t transparencyShadowmap;
    uint32_t skyEnvmap;
    uint32_t customEnvmap;
    uint32_t dynamicEnvmap;
    uint32_t spare;
};
static_assert(sizeof(OutdoorLight) == 416);
static_assert(offsetof(OutdoorLight, direction) == 256);
static_assert(offsetof(OutdoorLight, shadowmapSizeAndInvSize) == 368);
static_assert(offsetof(OutdoorLight, shadowmap) == 392);

} // namespace km

// The render view description a client frame hands the game renderer: where the camera is,
// its projection (near and far plane, field of view in radians, aspect ratio, or an
// orthographic width and height), the render shift, and the frame's world-fade and blur
// amounts. Four flags ask for defaults of the near plane and three fixed projection values.
//
// Entry points: RenderViewDesc, rotateViewRoll.
#pragma once

#include "Engine/Core/Math/MathTypes.h"

#include <cstdint>

namespace km
{

enum RenderViewDefaultFlags : uint32_t
{
    RenderViewDefault_NearPlane = 0x1,    // near plane := |NearPlane|
    RenderViewDefault_FarPlane = 0x2,     // far plane := 5
    RenderViewDefault_ViewDistance = 0x4, // view distance := 100
    RenderViewDefault_Fov = 0x8,          // field of view := 0.3
};

struct RenderViewDesc
{
    // Rows: right, up, forward, position (w unused).
    Vec4 transform[4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    float nearPlane = 0.1f;
    float farPlane = 1000.0f;
    float viewDistance = 1000.0f;
    float fov = 1.0f; // radians
    float aspectRatio = 16.0f / 9.0f;
    bool orthographic = false;
    float orthoWidth = 0;
    float orthoHeight = 0;
    bool renderShiftEnabled = false;
    float renderShiftX = 0;
    float renderShiftY = 0;
    float worldFadeAmount = 0;
    float blurAmount = 0;
    bool fadeDisabled = false;
    uint32_t defaultFlags = 0;
};

// Turns the view transform about its forward axis by degrees.
void rotateViewRoll(RenderViewDesc& view, float degrees);

} // namespace km

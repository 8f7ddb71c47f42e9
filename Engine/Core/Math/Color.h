// Colour helpers. A packed 32-bit colour holds alpha in bits 24-31, red 16-23, green 8-15 and
// blue 0-7. HSV values carry the hue in degrees in x, saturation in y and value in z.
//
// Color.h, Vec2Ops.h, MathTables.h (axisDirections, identityMatrix, quarterSinCosTable).
#pragma once

#include "Engine/Core/Math/MathTypes.h"

#include <cstdint>

namespace km
{

// Per channel (a*e + b*(256 - e)) >> 8 with e = floor(t*256): t in [1, 2) gives a, t below
// 1/128 (zero and negatives included), NaN and t of 2 and more give b.
void lerpColor32(uint32_t* out, uint32_t a, uint32_t b, float t);
uint32_t lerpColor32(uint32_t a, uint32_t b, float t);
void hsvToRgb(Vec3* out, const Vec3& hsv);
// A grey colour (max == min > 0) gives hue 0; black gives hue -1 and saturation 0.
void rgbToHsv(Vec3* out, const Vec3& rgb);

} // namespace km

// Scalar helpers of the math library: single-precision wrappers, the bit-pattern floor and the
// validity checks that screen data before it is trusted (network input, physics results,
// camera state). A valid float is finite and is neither debug-heap fill pattern.
#pragma once

#include "Engine/Core/Math/MathTypes.h"

#include <cstdint>

namespace km
{

float mathSin(float x);
float mathCos(float x);
float mathTan(float x);
float mathAsin(float x);
float mathAsinClamped(float x);
float mathAcos(float x);
float mathAtan2(float y, float x);
float mathAbs(float x);
float mathSquare(float x);
// a when b > a, else b: b for equal values and whenever a comparison with NaN fails.
inline float minFloat(float a, float b)
{
    return b > a ? a : b;
}
float minOf3(const float* a, const float* b, const float* c);
float maxOf3(const float* a, const float* b, const float* c);
// min(max(value, low), high) with unsigned comparisons: low above high yields high.
uint32_t clampUInt32(const uint32_t* value, const uint32_t* low, const uint32_t* high);

// Floor computed on the bit pattern: integral values, |x| >= 2^23 and NaN pass unchanged;
// magnitudes below 1 give +0 / -1 by sign, and -0 stays -0.
float fastFloorf(float x);

uint32_t floatBits(float f);
float floatFromBits(uint32_t bits);

bool isNanFloat(float f);
bool isInfFloat(float f);
// 0xcdcdcdcd (uninitialised) and 0xfeeefeee (freed) debug-heap memory.
bool isDebugFillValue(float f);
bool isValidFloat(float f);
bool isValidVec3(const Vec3& v);
bool isValidBox(const AxisAlignedBox& b);
bool isValidTransform(const LinearTransform& t);
bool isOrthogonalTransform(const LinearTransform& t);

} // namespace km

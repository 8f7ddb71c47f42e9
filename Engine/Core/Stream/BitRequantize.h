// What a receiver decodes of a value: each helper writes the value with the named codec into a
// scratch stream and reads it back, so a sender can keep exactly the value its peers hold.
#pragma once

#include "Engine/Core/Math/MathTypes.h"

#include <cstdint>

namespace km
{

// The value of writeClampedUnitFloat(value, n, scale) read back with readScaledFloat(n, scale).
float requantizeScaledFloat(float value, uint32_t n, float scale);
// The quaternion writeQuatDelta(q, reference, n) gives back through readQuatDelta.
Quat roundTripQuatDelta(const Quat& q, const Quat& reference, uint32_t n);
// The position writePositionInFrame(p, reference, n) gives back through readPositionInFrame, with
// the stream's default delta widths.
Vec3 requantizePositionInFrame(const Vec3& p, const Vec3& reference, uint32_t n);
// The position writeQuantisedPosition(p, reference, n) gives back through readQuantisedPosition,
// with the stream's default delta widths.
Vec3 requantizePosition(const Vec3& p, const Vec3& reference, uint32_t n);

} // namespace km

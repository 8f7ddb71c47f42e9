// Rotation quaternions (x, y, z, w; w the scalar part) and transform interpolation. With the
// row-vector rotation builders, Quat::fromMatrix of makeRotationXMatrix(a) is
// (sin(a/2), 0, 0, cos(a/2)), and a.multiply(b) is the rotation of a followed by that of b.
//
// Quaternion.h (Quat::fromMatrix, Quat::multiply = b then a, slerp, squad, log/exp, dual-quaternion
// arrays); Geometry.h; Frustum.h (Frustum, FrustumPlanesSoA).
#pragma once

#include "Engine/Core/Math/MathTypes.h"

#include <cstdint>

namespace km
{

// 32 bytes: rotation q (x, y, z, w), then the dual part d0..d3 in the engine's own order.
struct DualQuatEntry
{
    float q[4];
    float d[4];
};
static_assert(sizeof(DualQuatEntry) == 32);

Quat quatIdentity();
Quat quatConjugate(const Quat& q);
// Hamilton product a (x) b (the usual mathematical order).
Quat quatHamilton(const Quat& a, const Quat& b);
// a + t(b - a) when dot4(a, b) >= 0, else a - t*a - t*b; not normalised.
Quat quatLerpShortest(const Quat& a, const Quat& b, float t);
// Spherical blend along the shorter arc; linear when the two are within 1e-6 of each other.
Quat quatSlerp(const Quat& a, const Quat& b, float t);
Quat quatLog(const Quat& q);
Quat quatExp(const Quat& q);
// Spline between q1 (t = 0) and q2 (t = 1) with q0 and q3 as neighbouring keys.
Quat quatSquad(const Quat& q0, const Quat& q1, const Quat& q2, const Quat& q3, float t);
// Rows of the rotation of a quaternion of any length (the length is divided out, also when its
// square under- or overflows a float); the zero quaternion gives the identity.
LinearTransform quatToRows(const Quat& q);

void encodeDualQuats(const LinearTransform* source, DualQuatEntry* destination, uint32_t count);
void decodeDualQuats(const DualQuatEntry* source, LinearTransform* destination, uint32_t count);

} // namespace km

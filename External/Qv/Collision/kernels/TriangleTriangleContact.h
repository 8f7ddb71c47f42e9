// The contact between two fattened triangles, A (a0, a1, a2, radiusA) and B (b0, b1, b2,
// radiusB): a separating-axis search over the face normals and edge-edge axes, an exact
// vertex-edge direction where one applies, the feature of each triangle facing the other, and the
// feature-pair routine's points (at most six) as contacts. The normal points from B towards A.
#pragma once

#include "External/Qv/Collision/kernels/ContactOutput.h"

#include <cstdint>

namespace zw::collision
{

// Always 1; whether contacts were written shows in the output's count. Nothing is written, not
// even the normal, when the triangles lie farther apart than radiusA + radiusB + tolerance, or
// when no finite normal or points can be formed (a degenerate triangle). parallelCosineSquared
// decides parallel and perpendicular directions for the facing features and goes on to the
// feature-pair routine; offsets of squared length not above minDistanceSquared are not used as
// directions.
int32_t TriangleTriangleContact(ContactOutput* out, const Vector3* a0, const Vector3* a1,
                                const Vector3* a2, const VecFloat* radiusA, const Vector3* b0,
                                const Vector3* b1, const Vector3* b2, const VecFloat* radiusB,
                                const VecFloat* tolerance, const VecFloat* parallelCosineSquared,
                                const VecFloat* minDistanceSquared);

} // namespace zw::collision

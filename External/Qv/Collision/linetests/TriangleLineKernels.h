// The triangle line segment kernels: the first contact of a sphere of radius fatness moving along
// start + s*delta (s in [0, 1]) with a triangle grown by triangleRadius. The vertices are given
// in the segment's frame; the front normal is the direction of (V1 - V0) x (V2 - V0).
//
// Both kernels end in FinishTriangleLineHit. A hit writes `normal`, `t`, `position` and
// `feature` = (b1, b2, (triangleRadius - x)^2, same) with b the barycentric weights of the touched
// triangle point and x the distance of `position` from it along the normal; a miss writes the
// unit front normal, zero `t`, `position` and `feature`. Neither writes `volume`.
#pragma once

#include "External/Qv/Collision/linetests/LineSegmentHit.h"

#include <cstdint>

namespace zw::collision
{

using zw::math::vpu::Vector3;
using zw::math::vpu::Vector4;

// Only approaches from the front side count. 1 on a hit, 0 on a miss.
int IntersectFatLineTriangleOneSided(LineSegmentHit* result, const Vector3* start,
                                     const Vector3* delta, const Vector3* v0, const Vector3* v1,
                                     const Vector3* v2, float fatness, float triangleRadius);
// Approaches from either side; the normal faces the side the segment comes from.
int IntersectFatLineTriangleTwoSided(LineSegmentHit* result, const Vector3* start,
                                     const Vector3* delta, const Vector3* v0, const Vector3* v1,
                                     const Vector3* v2, float fatness, float triangleRadius);

// Writes the kernels' answer: a hit when entered or inside. distance is travelled along the
// segment, inverseLength 1/|delta|, direction the unit direction, weights (b0, b1, b2, -).
int FinishTriangleLineHit(LineSegmentHit* result, bool entered, bool inside, float distance,
                          float inverseLength, float fatness, float triangleRadius,
                          const Vector3* start, const Vector3* direction, const Vector3* hitNormal,
                          const Vector3* v0, const Vector3* v1, const Vector3* v2,
                          const Vector4* weights);

} // namespace zw::collision

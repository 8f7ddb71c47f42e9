// The feature-walk line test against a triangle: a sphere of radius R moves along a segment,
// jumps first to the triangle's plane offset by R, and then walks over the triangle's features
// (vertex spheres and edge cylinders), following the sphere from one feature's region to the next
// until it meets one. Parameters are held as fractions and compared by cross multiplication.
#pragma once

#include "External/Qv/Collision/linetests/LineSegmentHit.h"

#include <cstdint>

namespace zw::collision
{

using zw::math::vpu::VecFloat;
using zw::math::vpu::Vector3;

// Region codes of ClosestPointOnTriangleRegion: the feature the nearest point lies on.
enum TriangleRegion : int32_t
{
    TriangleRegion_Vertex0 = 0,
    TriangleRegion_Vertex1 = 1,
    TriangleRegion_Vertex2 = 2,
    TriangleRegion_Edge01 = 3,
    TriangleRegion_Edge02 = 4,
    TriangleRegion_Edge12 = 5,
    TriangleRegion_Interior = 6,
};

// The point of triangle v0, v1, v2 nearest p, as v0 + g*(v1 - v0) + h*(v2 - v0); returns its
// region. A degenerate triangle answers a point of its longest edge line's feature.
int32_t ClosestPointOnTriangleRegion(Vector3* outPoint, float* outG, float* outH, const Vector3* p,
                                     const Vector3* v0, const Vector3* v1, const Vector3* v2);

// The first touch of the sphere of radius r moving from start by delta on the triangle. The
// caller stores the triangle's unit normal in result->normal first. Returns 1 on a hit with t,
// position (the sphere's centre), normal and feature (weights g, h, the squared depth of a start
// inside, and g again) written; 0 on a miss, with t at 0, at the offset plane or at the last
// change of feature and the other fields as they were. The walk makes at most five feature
// tests; one that still changes feature at the fifth is a miss. outFeatureTests, when given,
// receives the number of feature tests made.
int32_t IntersectFatLineTriangleWalk(LineSegmentHit* result, const Vector3* start,
                                     const Vector3* delta, const Vector3* v0, const Vector3* v1,
                                     const Vector3* v2, const VecFloat* r,
                                     uint32_t* outFeatureTests = nullptr);

} // namespace zw::collision

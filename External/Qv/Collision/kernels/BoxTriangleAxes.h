// Box-triangle pieces that stand on their own: the best separating axis of a box and a triangle,
// the corner-edge axis of the bodies apart, and the contact polygon of a box face against a
// triangle for a chosen normal.
//
// The axis selections work in the box's frame (centred at the origin, edges along x, y, z; the
// caller passes the triangle's vertices in that frame). A candidate is an unnormalised axis n
// oriented from the box towards the triangle, its separation s along n (positive when apart) and
// L = |n|^2; candidates rank by s*|s|/L, compared by cross-multiplication. The placeholder
// (s = -1, L = 0) ranks below every candidate with L > 0.
#pragma once

#include "External/Qv/Math/Vpu.h"

#include <cstdint>

namespace zw::collision
{

using zw::math::vpu::VecFloat;
using zw::math::vpu::Vector3;
using zw::math::vpu::Vector4;

// The box face a normal faces, from the squared cosines with the three axes: axis 0 when
// s0 > s1 and s0 >= s2, else axis 1 when s1 > s2, else axis 2 (so 0 wins a tie with 2, 1 with 0,
// 2 with 1, and 2 a three-way tie).
uint32_t BoxFacingAxis(float s0, float s1, float s2);

// The best of the triangle normal, the three box axes and the nine edge-axis crosses, by a fixed
// elimination (see the source). Writes the winner's axis (fourth lane 0), separation and squared
// length; returns outAxis.
Vector3* BoxTriangleBestAxis(Vector3* outAxis, VecFloat* outSeparation, VecFloat* outLengthSquared,
                             const Vector3* v0, const Vector3* v1, const Vector3* v2,
                             const Vector3* halfExtents, const VecFloat* parallelCosineSquared);

// For each edge, in the order {v0, v2}, {v1, v0}, {v2, v1}, the axis from the box corner nearest
// the edge's line to that line; the best of the three, or (0, -1, 0) for axis, separation and
// squared length when none has L > 0.
void BoxTriangleCornerEdgeAxis(Vector3* outAxis, VecFloat* outSeparation,
                               VecFloat* outLengthSquared, const Vector3* v0, const Vector3* v1,
                               const Vector3* v2, const VecFloat* halfExtentX,
                               const VecFloat* halfExtentY, const VecFloat* halfExtentZ);

// The contact slots of a triangle against the box face that the normal (unit, from the box
// towards the triangle) faces: the triangle projected along the normal onto the face, clipped to
// the face's rectangle (not widened) and clamped. Slot k: valid (all set or all clear), the point
// on the fattened triangle and the point on the fattened box. A zero normal gives unspecified
// values.
void BoxFaceTriangleClip(Vector4* valid0, Vector3* trianglePoint0, Vector3* boxPoint0,
                         Vector4* valid1, Vector3* trianglePoint1, Vector3* boxPoint1,
                         Vector4* valid2, Vector3* trianglePoint2, Vector3* boxPoint2,
                         Vector4* valid3, Vector3* trianglePoint3, Vector3* boxPoint3,
                         Vector4* valid4, Vector3* trianglePoint4, Vector3* boxPoint4,
                         Vector4* valid5, Vector3* trianglePoint5, Vector3* boxPoint5,
                         Vector4* valid6, Vector3* trianglePoint6, Vector3* boxPoint6,
                         const Vector3* normal, const Vector3* p0, const Vector3* p1,
                         const Vector3* p2, const VecFloat* triangleRadius,
                         const Vector3* boxCenter, const Vector3* boxAxis0, const Vector3* boxAxis1,
                         const Vector3* boxAxis2, const VecFloat* halfExtent0,
                         const VecFloat* halfExtent1, const VecFloat* halfExtent2,
                         const VecFloat* boxRadius, const VecFloat* parallelCosineSquared);

} // namespace zw::collision

// The contact between a fattened triangle (A) and a fattened oriented box (B), with the contact
// polygon clipped by the table-driven slab clipper: a vertex pre-test, a separating-axis search
// (triangle normal, box axes, edge-axis crosses, and corner-edge axes when apart), the facing
// feature of each body, and up to seven point pairs from the clipped polygon. The normal points
// from the box towards the triangle. The box axes are expected orthonormal (not checked); of the
// half extents lane 0 of halfExtent0, lane 1 of halfExtent1 and lane 2 of halfExtent2 are read.
#pragma once

#include "External/Qv/Collision/kernels/ContactOutput.h"

#include <cstdint>

namespace zw::collision
{

// Answers 0 when no contact is made (no usable axis, a normal without a finite value, or the
// bodies farther apart than the reach); 1 when the normal was offered to the output, whether or
// not it was accepted.
int32_t TriangleBoxContact(ContactOutput* out, const Vector3* p0, const Vector3* p1,
                           const Vector3* p2, const VecFloat* triangleRadius,
                           const Vector3* boxCenter, const Vector3* boxAxis0,
                           const Vector3* boxAxis1, const Vector3* boxAxis2,
                           const VecFloat* halfExtent0, const VecFloat* halfExtent1,
                           const VecFloat* halfExtent2, const VecFloat* boxRadius,
                           const VecFloat* tolerance, const VecFloat* parallelCosineSquared,
                           const VecFloat* minDistanceSquared);

// The same computation into caller vectors. *resultMask: all clear when no usable axis exists
// (nothing else written), else all set. Bodies farther apart than the reach: only the seven
// masks are written, all clear. Otherwise the normal and all seven slots (mask, triangle point,
// box point).
void TriangleBoxContactPoints(
    Vector4* resultMask, Vector3* normalOut, Vector4* mask0, Vector3* trianglePoint0,
    Vector3* boxPoint0, Vector4* mask1, Vector3* trianglePoint1, Vector3* boxPoint1, Vector4* mask2,
    Vector3* trianglePoint2, Vector3* boxPoint2, Vector4* mask3, Vector3* trianglePoint3,
    Vector3* boxPoint3, Vector4* mask4, Vector3* trianglePoint4, Vector3* boxPoint4, Vector4* mask5,
    Vector3* trianglePoint5, Vector3* boxPoint5, Vector4* mask6, Vector3* trianglePoint6,
    Vector3* boxPoint6, const Vector3* p0, const Vector3* p1, const Vector3* p2,
    const VecFloat* triangleRadius, const Vector3* boxCenter, const Vector3* boxAxis0,
    const Vector3* boxAxis1, const Vector3* boxAxis2, const VecFloat* halfExtent0,
    const VecFloat* halfExtent1, const VecFloat* halfExtent2, const VecFloat* boxRadius,
    const VecFloat* tolerance, const VecFloat* parallelCosineSquared,
    const VecFloat* minDistanceSquared);

} // namespace zw::collision

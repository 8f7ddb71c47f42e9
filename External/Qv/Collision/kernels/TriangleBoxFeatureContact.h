// The contact between a fattened triangle (A) and a fattened oriented box (B) by feature cases:
// a vertex pre-test, a separating-axis search (triangle normal, box axes, edge-axis crosses, and
// corner-edge axes when apart), then the facing feature of each body (face, edge or vertex /
// corner) and one construction per feature pair, clipping where faces are involved. clipMargin
// widens the face rectangle in face-face clipping and lets segment ends within it beyond a bound
// stay unclipped. The normal points from the box towards the triangle; the box axes are expected
// orthonormal and right-handed (not checked).
#pragma once

#include "External/Qv/Collision/kernels/ContactOutput.h"

#include <cstdint>

namespace zw::collision
{

// Answers 0 when no usable normal exists (the winning axis shorter than sqrt(minDistanceSquared),
// or a normal without a finite value, as from a degenerate triangle): nothing is written.
// Otherwise -1, whether or not contacts were written (apart, refused, or added). A clipped piece
// of an edge that comes out empty adds nothing.
int32_t TriangleBoxFeatureContact(ContactOutput* out, const Vector3* p0, const Vector3* p1,
                                  const Vector3* p2, const VecFloat* triangleRadius,
                                  const Vector3* boxCenter, const Vector3* axisX,
                                  const Vector3* axisY, const Vector3* axisZ, const VecFloat* halfX,
                                  const VecFloat* halfY, const VecFloat* halfZ,
                                  const VecFloat* boxRadius, const VecFloat* tolerance,
                                  const VecFloat* parallelCosineSquared,
                                  const VecFloat* minDistanceSquared, const VecFloat* clipMargin);

} // namespace zw::collision

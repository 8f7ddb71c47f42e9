// The contact between a (possibly fattened) triangle, A, and a capsule, B, given as its axis
// segment centre +- halfHeight*axis and a radius. The normal points from the capsule's axis
// towards the triangle.
//
// Three configurations: an axis that is not parallel to the face gives one pair, found over the
// vertices, then the edges, then the face; an axis parallel to the face and to one edge gives the
// ends of the segment's overlap with that edge (beside the triangle) or of its part over the face;
// an axis parallel to the face alone gives the ends of the segment's part over the face, or the
// nearest pair of the segment and the triangle's edges. Two pairs share the first pair's normal.
#pragma once

#include "External/Qv/Collision/kernels/ContactOutput.h"

#include <cstdint>

namespace zw::collision
{

// 0 when no normal can be formed: the segment passes through the triangle, the first pair lies
// closer than minDistanceSquared, or the normal or a point has no finite value (a degenerate
// triangle); nothing is written then. Otherwise -1 (all bits set), whether or not contacts were
// written: none when the surfaces are tolerance or more apart or the output refuses the normal.
int32_t TriangleCapsuleContact(ContactOutput* out, const Vector3* a, const Vector3* b,
                               const Vector3* c, const VecFloat* triangleRadius,
                               const Vector3* center, const Vector3* axis,
                               const VecFloat* halfHeight, const VecFloat* capsuleRadius,
                               const VecFloat* tolerance, const VecFloat* parallelCosineSquared,
                               const VecFloat* minDistanceSquared);

} // namespace zw::collision

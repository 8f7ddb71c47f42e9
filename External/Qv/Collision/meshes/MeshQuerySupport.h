// What the mesh providers' queries share: frames, triangle boxes and the completion of a line
// result, so that every mesh kind reports its hits the same way.
#pragma once

#include "External/Qv/Collision/queries/VolumeBBoxQuery.h"
#include "External/Qv/Collision/queries/VolumeLineQuery.h"

#include <cstdint>

namespace zw::collision
{

// Rᵀ(p - t): a point into the frame of a rotation and translation.
Vector3 InverseTransformPoint(const Matrix44Affine& transform, const Vector3& point);
// The box around a box brought into the frame of a rotation and translation (centre moved,
// extents by the absolute rotation).
BoundingBox InverseTransformBox(const BoundingBox& box, const Matrix44Affine& transform);
// The box of three points, each transformed first when a transform is given.
BoundingBox TriangleBox(const Vector3& v0, const Vector3& v1, const Vector3& v2,
                        const Matrix44Affine* transform);
// The fat line test of a triangle against the query's segment in the mesh's frame, one-sided
// (from the front only) unless asked otherwise.
bool TestLineTriangle(LineSegmentHit* hit, const Vector3& start, const Vector3& delta,
                      const Vector3& v0, const Vector3& v1, const Vector3& v2, float fatness,
                      bool oneSided = true);
// Completes result m_resultCount of the query (its hit already written in the mesh's frame by
// the triangle test) for the triangle volume primitive, counts it and lowers m_closestT in the
// any and nearest modes. Returns true when m_closestT was lowered.
bool CompleteLineHit(VolumeLineQuery* query, Volume* primitive, const Matrix44Affine* transform,
                     uint32_t tag, uint32_t tagBits);

} // namespace zw::collision

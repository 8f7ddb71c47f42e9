// The line segment tests of the volume types: the IntersectLineSegment slot of each volume type
// record (the aggregate has none; its parts are tested one by one by its own line query).
//
// Each test grows the volume's core shape by radius + fatness and reports the first point of the
// segment inside it. start and end are in the frame that transform maps the volume's parent frame
// into (the parent frame itself when transform is null). Every hit decision is written so that a
// NaN answers "miss": degenerate input (a zero-length segment, a zero axis, non-finite values)
// never turns a miss into a hit, and a hit always has t in [0, 1].
#pragma once

#include "External/Qv/Collision/linetests/LineSegmentHit.h"
#include "External/Qv/Collision/volumes/Volume.h"

#include <cstdint>

namespace zw::collision
{

// What a test build counts of the cylinder test's work; passed by the caller, never global.
struct LineTestCounters
{
    // Quartic root searches of the rim (the Durand-Kerner or the Newton solver).
    uint32_t rimRootSearches = 0;
};

bool SphereIntersectLineSegment(Volume* volume, const Vector3* start, const Vector3* end,
                                const Matrix44Affine* transform, LineSegmentHit* result,
                                float fatness);
bool CapsuleIntersectLineSegment(Volume* volume, const Vector3* start, const Vector3* end,
                                 const Matrix44Affine* transform, LineSegmentHit* result,
                                 float fatness);
bool BoxIntersectLineSegment(Volume* volume, const Vector3* start, const Vector3* end,
                             const Matrix44Affine* transform, LineSegmentHit* result,
                             float fatness);
// The one-sided kernel for VolumeFlag_OneSided, else the two-sided one; `feature` holds the
// barycentric weights of vertices 1 and 2 and a squared distance term.
bool TriangleIntersectLineSegment(Volume* volume, const Vector3* start, const Vector3* end,
                                  const Matrix44Affine* transform, LineSegmentHit* result,
                                  float fatness);
bool CylinderIntersectLineSegment(Volume* volume, const Vector3* start, const Vector3* end,
                                  const Matrix44Affine* transform, LineSegmentHit* result,
                                  float fatness);
// The same test, counting its root searches into counters when they are given.
bool CylinderIntersectLineSegmentCounted(Volume* volume, const Vector3* start, const Vector3* end,
                                         const Matrix44Affine* transform, LineSegmentHit* result,
                                         float fatness, LineTestCounters* counters);

} // namespace zw::collision

// First hits of a sphere moving along a straight path: on a ring (a circle such as a cylinder
// cap's rim, whose touching centres form a torus) and on a solid capped cylinder. Both report the
// distance travelled until the first touch, the touched point and the outward unit normal there,
// and whether the sphere already touched at its start; a start that touches is not a hit.
//
// Every root search inside is step-capped, so any input returns at once. Non-finite answers
// from non-finite or degenerate inputs are reported as misses.
#pragma once

#include "External/Qv/Math/Vpu.h"

#include <cstdint>

namespace zw::collision
{

using zw::math::vpu::VecFloat;
using zw::math::vpu::Vector3;

// The sphere (radius sphereRadius) from start along the unit direction over distance, against the
// ring of ringRadius about ringCenter in the plane across the unit ringAxis. Impacts are looked
// for from the path fraction minFraction on. Returns true for an impact within the motion. On a
// miss (or a start that touches, which sets *initiallyTouching to 1) *travel is distance (0 for
// the touching start) and the point and normal are zero (those of the start when touching).
bool SweptSphereRingImpact(VecFloat* travel, Vector3* contactPoint, Vector3* normal,
                           int32_t* initiallyTouching, const Vector3* start,
                           const Vector3* direction, const VecFloat* distance,
                           const Vector3* ringCenter, const Vector3* ringAxis,
                           const VecFloat* ringRadius, const VecFloat* sphereRadius,
                           const VecFloat* minFraction);

// The sphere from start along the unit direction over distance against the cylinder of
// cylinderRadius about cylinderCenter, capped at +-halfHeight along the unit cylinderAxis. True
// for a first touch along the motion; a sphere that overlaps the cylinder at its start answers
// false with *initiallyTouching 1, *travel 0 and the overlap's point and normal.
bool SweptSphereCylinderHit(VecFloat* travel, Vector3* contactPoint, Vector3* normal,
                            int32_t* initiallyTouching, const Vector3* start,
                            const Vector3* direction, const VecFloat* distance,
                            const Vector3* cylinderCenter, const Vector3* cylinderAxis,
                            const VecFloat* halfHeight, const VecFloat* cylinderRadius,
                            const VecFloat* sphereRadius);

} // namespace zw::collision

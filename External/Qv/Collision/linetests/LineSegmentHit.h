// The answer of every line segment test: the first point at which a sphere moving along a segment
// (a fat line; its radius may be 0) touches a volume grown by its own radius.
//
// On a miss every volume test writes `volume`, sets `t` to 0 and the three vectors to zero; the
// triangle kernels write the triangle's front normal instead (TriangleLineKernels.h).
#pragma once

#include "External/Qv/Math/Vpu.h"

namespace zw::collision
{

struct Volume;

struct alignas(16) LineSegmentHit
{
    // The volume tested; written on a hit and on a miss.
    Volume* volume;
    // start + t*(end - start) - fatness*normal: the point of the fat line touching the volume.
    zw::math::vpu::Vector3 position;
    // Unit outward normal of the grown shape at the hit.
    zw::math::vpu::Vector3 normal;
    // Where on the volume the hit lies, per type (zero for spheres and cylinders).
    zw::math::vpu::Vector3 feature;
    // Distance travelled over the segment's length, in [0, 1]; 0 for a start inside.
    float t;
};

} // namespace zw::collision

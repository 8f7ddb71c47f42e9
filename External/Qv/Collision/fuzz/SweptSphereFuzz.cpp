// Fuzzes the swept sphere tests (ring and capped cylinder) with arbitrary paths and shapes,
// non-finite values included. Their root searches are step-capped, so every input returns at
// once; a hit or a touching start has finite travel, point and normal, and anything else leaves
// the normal zero.
#include "External/Qv/Collision/fuzz/FuzzInput.h"
#include "External/Qv/Collision/linetests/SweptSphereTests.h"

#include <cmath>
#include <cstdlib>

using namespace zw::collision;
using zw::collision::fuzz::FuzzInput;

namespace
{

bool Finite(const Vector3& v)
{
    return std::isfinite(v.X()) && std::isfinite(v.Y()) && std::isfinite(v.Z());
}

void Check(bool hit, int32_t touching, const VecFloat& travel, const Vector3& point,
           const Vector3& normal)
{
    if (touching != 0 && touching != 1)
        abort();
    if (hit && touching)
        abort();
    if (hit || touching)
    {
        if (!std::isfinite(travel.Get()) || !Finite(point) || !Finite(normal))
            abort();
    }
    else if (normal.X() != 0.0f || normal.Y() != 0.0f || normal.Z() != 0.0f)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    const Vector3 start = in.Vector(), direction = in.Vector(), centre = in.Vector(),
                  axis = in.Vector();
    const VecFloat distance = in.Splat(), radius = in.Splat(), sphereRadius = in.Splat(),
                   extra = in.Splat();
    VecFloat travel;
    Vector3 point, normal;
    int32_t touching = 3;
    bool hit = SweptSphereRingImpact(&travel, &point, &normal, &touching, &start, &direction,
                                     &distance, &centre, &axis, &radius, &sphereRadius, &extra);
    Check(hit, touching, travel, point, normal);
    touching = 3;
    hit = SweptSphereCylinderHit(&travel, &point, &normal, &touching, &start, &direction, &distance,
                                 &centre, &axis, &extra, &radius, &sphereRadius);
    Check(hit, touching, travel, point, normal);
    return 0;
}

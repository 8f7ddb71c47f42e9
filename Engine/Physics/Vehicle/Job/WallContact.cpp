#include "Engine/Physics/Vehicle/Job/WallContact.h"

#include <cmath>

namespace km
{
namespace
{

constexpr float kEpsilon = 1.1920929e-7f;

float dot3(const Vec4& a, const Vec4& b)
{
    return (a.x * b.x + a.y * b.y) + a.z * b.z;
}

float length3(const Vec4& a)
{
    return std::sqrt(dot3(a, a));
}

Vec4 difference(const Vec4& a, const Vec4& b)
{
    return Vec4{a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}

} // namespace

void classifyWallContact(const ByteRegion<2112>& params, const WallContactRecord& contact,
                         WallContactResult& result)
{
    const float speed = contact.noImpact ? 0.0f : contact.impactSpeed;
    const float start = params.getFloat(kContactRangeStart);
    const float end = params.getFloat(kContactRangeEnd);
    if (speed > start)
    {
        const float range = end - start;
        float strength = 0.0f;
        if (range > kEpsilon)
        {
            float f = (speed - start) / range;
            f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
            strength = params.getFloat(kContactStrengthScale) * f;
        }
        result.strength = std::fmax(result.strength, strength);
    }

    const Vec4& n = contact.normal;
    if (!(std::fabs(n.y) < 0.1f) ||
        !(length3(contact.velocity) < params.getFloat(kContactSpeedLimit)))
        return;

    const Vec4& m = contact.direction;
    const Vec4 separation = difference(contact.pointA, contact.pointB);
    const float reach = 0.75f * contact.extent.z;
    if (result.scrape == 0.0f &&
        length3(contact.scrapeVelocity) < params.getFloat(kContactScrapeSpeedLimit) &&
        dot3(n, m) <= 0.0f && dot3(m, separation) > reach)
    {
        const float along = dot3(n, contact.response);
        const float sign = along > 0.0f ? 1.0f : (along < 0.0f ? -1.0f : 0.0f);
        result.scrape = sign - along;
    }
    if (result.glance == 0.0f && contact.approach < 0.0f)
    {
        const float l = dot3(contact.response, n);
        if (std::fabs(l) > kEpsilon && std::fabs(dot3(separation, m)) > reach)
            result.glance = l;
    }
}

} // namespace km

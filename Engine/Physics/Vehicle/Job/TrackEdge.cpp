#include "Engine/Physics/Vehicle/Job/TrackEdge.h"

#include <cmath>

namespace km
{
namespace
{

constexpr float kTiny = 1.1920929e-7f;
constexpr float kBendAngle = 12.0f * 0.01745329238474369f;

Vec4 toVec4(const Vec3& v)
{
    return Vec4{v.x, v.y, v.z, v.w};
}

Vec4 flatDifference(const Vec3& p, const Vec4& origin)
{
    return Vec4{p.x - origin.x, 0.0f, p.z - origin.z, 0.0f};
}

// The y component of a x b.
float crossY(const Vec4& a, const Vec4& b)
{
    return a.z * b.x - a.x * b.z;
}

float dot3(const Vec4& a, const Vec4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

bool isZero(const Vec4& v)
{
    return std::fabs(v.x) <= kTiny && std::fabs(v.y) <= kTiny && std::fabs(v.z) <= kTiny;
}

Vec4 normalised(const Vec4& v)
{
    const float inverse = 1.0f / std::sqrt(dot3(v, v));
    return Vec4{v.x * inverse, v.y * inverse, v.z * inverse, 0.0f};
}

} // namespace

bool findEdgeCrossing(const RacingLineBlock& edge, const Vec4& origin, const Vec4& direction,
                      float side, Vec4& point, Vec4& bearing)
{
    const uint32_t count = edge.validCount();
    uint32_t k = 1;
    for (; k < count; ++k)
    {
        const Vec4 current = flatDifference(edge.points[k], origin);
        const Vec4 previous = flatDifference(edge.points[k - 1], origin);
        if (side * crossY(current, previous) > 0.0f)
            break;
    }
    if (k >= count || k <= 2)
        return false;

    const Vec4 before = flatDifference(edge.points[k - 1], origin);
    if (!(dot3(direction, before) > 0.0f))
        return false;
    point = toVec4(edge.points[k - 1]);
    bearing = normalised(before);

    bool bend = false;
    const Vec4 corner = toVec4(edge.points[k]);
    for (uint32_t j = k + 1; j < count; ++j)
    {
        const Vec4 p = toVec4(edge.points[j]);
        const Vec4 r{p.x - origin.x, p.y - origin.y, p.z - origin.z, 0.0f};
        if (!isZero(r) && side * crossY(r, bearing) < 0.0f)
            return false;
        if (bend)
            continue;
        const Vec4 along{p.x - corner.x, p.y - corner.y, p.z - corner.z, 0.0f};
        if (isZero(along))
            continue;
        const float t = crossY(normalised(along), direction);
        const float turn = std::asin(t < -1.0f ? -1.0f : (t > 1.0f ? 1.0f : t));
        if (side * t > 0.0f && std::fabs(turn) > kBendAngle)
            bend = true;
    }
    return bend;
}

void probeTrackEdges(const TrackEdgeProbeInput& input, TrackEdgeProbe& probe)
{
    probe = TrackEdgeProbe{};
    if (!input.line || !input.leftEdge || !input.rightEdge)
        return;
    probe.basePoint = input.position;
    if (input.line->validCount() < 5)
        return;
    const Vec3& first = input.line->points[0];
    const Vec3& fifth = input.line->points[4];
    const Vec4 r{fifth.x - first.x, 0.0f, fifth.z - first.z, 0.0f};
    if (isZero(r) || !(dot3(r, r) > 0.0f))
        return;
    probe.lineDirection = normalised(r);

    Vec4 point;
    Vec4 bearing;
    if (findEdgeCrossing(*input.leftEdge, probe.basePoint, probe.lineDirection, -1.0f, point,
                         bearing) &&
        crossY(probe.lineDirection, bearing) > 0.0f)
    {
        probe.leftFound = 1;
        probe.leftPoint = point;
        probe.leftBearing = bearing;
    }
    if (findEdgeCrossing(*input.rightEdge, probe.basePoint, probe.lineDirection, 1.0f, point,
                         bearing) &&
        crossY(bearing, probe.lineDirection) > 0.0f)
    {
        probe.rightFound = 1;
        probe.rightPoint = point;
        probe.rightBearing = bearing;
    }
    probe.valid = 1;
}

} // namespace km

// Vec2 helpers and the polygon centroid. The centroid sums four edges at a time in separate
// partial sums, then the remaining edges, so the float additions follow that grouping.
#include "Engine/Core/Math/Vec2Ops.h"

namespace km
{

Vec2& Vec2::add(const Vec2& o)
{
    x += o.x;
    y += o.y;
    return *this;
}

Vec2 Vec2::divide(float s) const
{
    return {x / s, y / s};
}

Vec2 vec2Min(const Vec2& a, const Vec2& b)
{
    return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y};
}

Vec2 vec2Max(const Vec2& a, const Vec2& b)
{
    return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y};
}

Vec2 vec2FromXZ(const Vec3& v)
{
    return {v.x, v.z};
}

Vec2 polygonCentroid(const Vec2* points, uint32_t count)
{
    if (count == 0)
        return {0.0f, 0.0f};
    if (count == 1)
        return points[0];
    if (count == 2)
        return {(points[0].x + points[1].x) * 0.5f, (points[0].y + points[1].y) * 0.5f};

    float sumX[4] = {}, sumY[4] = {}, sumC[4] = {};
    auto edge = [&](uint32_t i, int lane)
    {
        const Vec2& p = points[i];
        const Vec2& q = points[(i + 1) % count];
        const float c = p.x * q.y - q.x * p.y;
        sumX[lane] += (p.x + q.x) * c;
        sumY[lane] += (p.y + q.y) * c;
        sumC[lane] += c;
    };
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4)
        for (int lane = 0; lane < 4; ++lane)
            edge(i + uint32_t(lane), lane);
    float x = (sumX[0] + sumX[1]) + (sumX[2] + sumX[3]);
    float y = (sumY[0] + sumY[1]) + (sumY[2] + sumY[3]);
    float c = (sumC[0] + sumC[1]) + (sumC[2] + sumC[3]);
    for (; i < count; ++i)
    {
        const Vec2& p = points[i];
        const Vec2& q = points[(i + 1) % count];
        const float ci = p.x * q.y - q.x * p.y;
        x += (p.x + q.x) * ci;
        y += (p.y + q.y) * ci;
        c += ci;
    }
    const float d = 3.0f * c;
    return {x / d, y / d};
}

} // namespace km

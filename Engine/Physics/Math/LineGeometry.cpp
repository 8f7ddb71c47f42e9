#include "Engine/Physics/Math/LineGeometry.h"

#include "Engine/Core/Math/Transform.h"

#include <cmath>
#include <initializer_list>

namespace km
{

namespace
{

float dot3(const Vec4& a, const Vec4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec4 sub(const Vec4& a, const Vec4& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}

Vec4 madd(const Vec4& base, const Vec4& d, float t)
{
    return {base.x + d.x * t, base.y + d.y * t, base.z + d.z * t, base.w + d.w * t};
}

float length3(const Vec4& v)
{
    return std::sqrt(dot3(v, v));
}

float side(const Vec4& plane, const Vec4& p)
{
    return dot3(plane, p) + plane.w;
}

// The common crossing step: opposite sides only, then t and the crossing point.
bool crossing(const Vec4& p0, const Vec4& p1, const Vec4& m, const Vec4& plane, Vec4& outPoint,
              float& outT)
{
    const float s0 = side(plane, p0);
    const float s1 = side(plane, p1);
    if (!(s0 * s1 < 0.0f))
        return false;
    outT = s0 / (s0 - s1);
    outPoint = madd(p0, m, outT);
    return true;
}

float clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

} // namespace

bool crossPlaneFromFront(const Vec4& p0, const Vec4& p1, const Vec4& m, const Vec4& plane,
                         Vec4& outPoint, float& outValue)
{
    if (!(dot3(plane, m) < 0.0f))
        return false;
    float t;
    if (!crossing(p0, p1, m, plane, outPoint, t))
        return false;
    outValue = -length3(m) * (1.0f - t);
    return true;
}

bool crossPlaneFromFrontParam(const Vec4& p0, const Vec4& p1, const Vec4& m, const Vec4& plane,
                              Vec4& outPoint, float& outT)
{
    outT = 0.0f;
    if (!(dot3(plane, m) < 0.0f))
        return false;
    float t;
    if (!crossing(p0, p1, m, plane, outPoint, t))
        return false;
    outT = t;
    return true;
}

bool crossPlaneFromBack(const Vec4& p0, const Vec4& p1, const Vec4& m, const Vec4& plane,
                        Vec4& outPoint, float& outValue)
{
    if (!(dot3(plane, m) > 0.0f))
        return false;
    float t;
    if (!crossing(p0, p1, m, plane, outPoint, t))
        return false;
    outValue = -length3(m) * t;
    return true;
}

bool crossPlaneEitherWay(const Vec4& p0, const Vec4& p1, const Vec4& m, const Vec4& plane,
                         Vec4& outPoint, float& outValue)
{
    const float d = dot3(plane, m);
    if (d < 0.0f)
        return crossPlaneFromFront(p0, p1, m, plane, outPoint, outValue);
    if (d > 0.0f)
        return crossPlaneFromBack(p0, p1, m, plane, outPoint, outValue);
    return false;
}

bool crossPlane(const Vec4& p0, const Vec4& p1, const Vec4& m, const Vec4& plane, Vec4& outPoint)
{
    if (dot3(plane, m) == 0.0f)
        return false;
    float t;
    return crossing(p0, p1, m, plane, outPoint, t);
}

void projectOnAxis(Vec4& out, const Vec4& v, const Vec4& axis, float* outT)
{
    const float t = dot3(v, axis) / dot3(axis, axis);
    out = {axis.x * t, axis.y * t, axis.z * t, axis.w * t};
    if (outT)
        *outT = t;
}

void closestPointOnRay(Vec4& out, const Vec4& point, const Vec4& base, const Vec4& direction,
                       float* outT)
{
    const Vec4 v = sub(point, base);
    const float t = dot3(v, direction) / dot3(direction, direction);
    out = t < 0.0f ? base : madd(base, direction, t);
    if (outT)
        *outT = t;
}

void closestPointOnSegment(Vec4& out, const Vec4& point, const Vec4& start, const Vec4& end,
                           float* outT)
{
    const Vec4 v = sub(point, start);
    const Vec4 a = sub(end, start);
    const float t = dot3(v, a) / dot3(a, a);
    if (t < 0.0f)
        out = start;
    else if (t > 1.0f)
        out = end;
    else
        out = madd(start, a, t);
    if (outT)
        *outT = t;
}

float distanceToSegment(const Vec4& point, const Vec4& start, const Vec4& end, Vec4* outClosest)
{
    const Vec4 a = sub(end, start);
    const float e = dot3(sub(point, start), a);
    const float g = dot3(a, a);
    Vec4 closest;
    if (e <= 0.0f)
        closest = start;
    else if (g <= e)
        closest = end;
    else
    {
        const float h = std::fabs(g) < 0x1.0p-23f ? 1.0f : e / g;
        closest = madd(start, a, h);
    }
    if (outClosest)
        *outClosest = closest;
    return length3(sub(point, closest));
}

float squaredDistanceToLine(const Vec4& point, const Vec4& base, const Vec4& direction, float* outT)
{
    const Vec4 v = sub(point, base);
    const float t = dot3(v, direction) / dot3(direction, direction);
    if (outT)
        *outT = t;
    const Vec4 r = madd(v, direction, -t);
    return dot3(r, r);
}

float squaredDistanceToRay(const Vec4& point, const Vec4& base, const Vec4& direction, float* outT)
{
    const Vec4 v = sub(point, base);
    float t = dot3(v, direction) / dot3(direction, direction);
    if (t < 0.0f)
    {
        if (outT)
            *outT = 0.0f;
        return dot3(v, v);
    }
    if (outT)
        *outT = t;
    const Vec4 r = madd(v, direction, -t);
    return dot3(r, r);
}

float squaredDistanceToSegment(const Vec4& point, const Vec4& start, const Vec4& end, float* outT)
{
    const Vec4 v = sub(point, start);
    const Vec4 a = sub(end, start);
    const float t = clamp01(dot3(v, a) / dot3(a, a));
    if (outT)
        *outT = t;
    const Vec4 r = madd(v, a, -t);
    return dot3(r, r);
}

void closestPointOnUnitLine(Vec4& out, const Vec4& base, const Vec4& unitDirection,
                            const Vec4& point)
{
    out = madd(base, unitDirection, dot3(sub(point, base), unitDirection));
}

float segmentSegmentSquaredDistance(const LineSegment& sa, const LineSegment& sb, float* outS,
                                    float* outT)
{
    // Q(s, t) = a s^2 + 2 b s t + c t^2 + 2 d s + 2 e t + f over the unit square. Q is convex:
    // when its free minimum lies inside the square it is the answer, otherwise the minimum lies
    // on one of the four edges, each a clamped one-dimensional minimum. Parallel segments (no
    // single free minimum) go straight to the edges, which also gives their true minimum.
    const Vec4 delta = sub(sa.base, sb.base);
    const float a = dot3(sa.direction, sa.direction);
    const float b = -dot3(sa.direction, sb.direction);
    const float c = dot3(sb.direction, sb.direction);
    const float d = dot3(sa.direction, delta);
    const float e = -dot3(sb.direction, delta);
    const float f = dot3(delta, delta);
    auto q = [&](float s, float t)
    { return s * (a * s + b * t + 2.0f * d) + t * (b * s + c * t + 2.0f * e) + f; };

    float bestS = 0.0f, bestT = 0.0f;
    bool found = false;
    const float det = a * c - b * b;
    if (std::fabs(det) >= 0.001f)
    {
        const float s = (b * e - c * d) / det;
        const float t = (b * d - a * e) / det;
        if (s >= 0.0f && s <= 1.0f && t >= 0.0f && t <= 1.0f)
        {
            bestS = s;
            bestT = t;
            found = true;
        }
    }
    if (!found)
    {
        float best = 0.0f;
        auto consider = [&](float s, float t)
        {
            const float v = q(s, t);
            if (!found || v < best)
            {
                best = v;
                bestS = s;
                bestT = t;
                found = true;
            }
        };
        for (float s : {0.0f, 1.0f})
            consider(s, c > 0.0f ? clamp01(-(b * s + e) / c) : 0.0f);
        for (float t : {0.0f, 1.0f})
            consider(a > 0.0f ? clamp01(-(b * t + d) / a) : 0.0f, t);
    }
    if (outS)
        *outS = bestS;
    if (outT)
        *outT = bestT;
    const float result = q(bestS, bestT);
    return result < 0.0f ? 0.0f : result;
}

float segmentSegmentDistance(const LineSegment& a, const LineSegment& b, float* outS, float* outT)
{
    return std::sqrt(segmentSegmentSquaredDistance(a, b, outS, outT));
}

void rotationAboutAxisThroughPivot(LinearTransform& out, const Vec3& axis, const Vec3& pivot,
                                   float angle)
{
    // (p - pivot) R + pivot: the rotation rows of R and the translation pivot - pivot R.
    const Mat4 r = makeRotationAxisMatrix(axis, angle);
    Vec3* rows[3] = {&out.right, &out.up, &out.forward};
    for (int i = 0; i < 3; ++i)
        *rows[i] = {r.get(i, 0), r.get(i, 1), r.get(i, 2), 0.0f};
    const Vec3 moved = rotateVector(pivot, out);
    out.trans = {pivot.x - moved.x, pivot.y - moved.y, pivot.z - moved.z, 0.0f};
}

} // namespace km

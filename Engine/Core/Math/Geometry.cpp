// Intersection and proximity tests. Where a result is a distance or parameter the arithmetic
// follows the documented precision (double where noted, rounded once); thresholds are the
// floats written in the comments.
#include "Engine/Core/Math/Geometry.h"

#include "Engine/Core/Math/Scalar.h"
#include "Engine/Core/Math/Vec2Ops.h"
#include "Engine/Core/Math/VecOps.h"

#include <cmath>
#include <cstring>

namespace km
{
namespace
{

float dot3(const Vec3& a, const Vec3& b)
{
    return vecGetX(vecDot3(vecLoad(a), vecLoad(b)));
}
Vec3 sub(const Vec3& a, const Vec3& b)
{
    return toVec3(vecSubtract(vecLoad(a), vecLoad(b)));
}
Vec3 cross(const Vec3& a, const Vec3& b)
{
    return toVec3(vecCross3(vecLoad(a), vecLoad(b)));
}
Vec3 normalOf(const Plane& p)
{
    return {p.x, p.y, p.z, 0.0f};
}
float lane(const Vec3& v, int i)
{
    return (&v.x)[i];
}

} // namespace

bool raySphereDistance(const Ray& ray, const Vec3& centre, float radius, float& distance)
{
    const float r2 = float(double(radius) * double(radius));
    const Vec3 v = sub(centre, ray.origin);
    const float v2 = dot3(v, v);
    if (r2 > v2)
    {
        distance = 0.0f;
        return true;
    }
    const float proj = dot3(ray.direction, v);
    const float disc = float(double(r2) - double(v2) + double(proj) * double(proj));
    if (disc < 0.0f)
        return false;
    const float s = std::sqrt(disc);
    const float farT = proj + s;
    if (farT < 0.0f)
        return false;
    const float nearT = proj - s;
    distance = nearT >= 0.0f ? nearT : farT;
    return true;
}

bool raySphereIntersect(const Ray& ray, float maxDistance, const Vec3& centre, float radius,
                        float& distance)
{
    float d;
    if (!raySphereDistance(ray, centre, radius, d))
        d = maxDistance;
    if (!(d < maxDistance))
        return false;
    distance = d;
    return true;
}

bool raySphereHitWithin(const Ray& ray, float maxDistance, const Vec3& centre, float radius)
{
    float d = maxDistance;
    return raySphereIntersect(ray, maxDistance, centre, radius, d);
}

bool rayHitsSphere(const Ray& ray, const Vec3& centre, float radius)
{
    const Vec3 w = sub(ray.origin, centre);
    const float l2 = dot3(w, w);
    const float r2 = radius * radius;
    if (l2 <= r2)
        return true;
    const float d = dot3(w, ray.direction);
    return d < 0.0f && d * d >= l2 - r2;
}

bool rayBoxIntersect(const Ray& ray, const AxisAlignedBox& box, Vec3& hitPoint)
{
    float maxT[3] = {-1.0f, -1.0f, -1.0f};
    float candidate[3] = {0.0f, 0.0f, 0.0f};
    bool inside = true;
    for (int i = 0; i < 3; ++i)
    {
        const float o = lane(ray.origin, i);
        const float d = lane(ray.direction, i);
        bool outside = false;
        if (o < lane(box.min, i))
            candidate[i] = lane(box.min, i), outside = true;
        else if (o > lane(box.max, i))
            candidate[i] = lane(box.max, i), outside = true;
        if (outside)
        {
            inside = false;
            if (floatBits(d) != 0)
                maxT[i] = float((double(candidate[i]) - double(o)) / double(d));
        }
    }
    if (inside)
    {
        hitPoint = ray.origin;
        return true;
    }
    int plane = 0;
    if (maxT[1] > maxT[plane])
        plane = 1;
    if (maxT[2] > maxT[plane])
        plane = 2;
    if (floatBits(maxT[plane]) & 0x80000000u)
        return false;
    float hit[3];
    const float eps = 9.9999997e-7f;
    for (int j = 0; j < 3; ++j)
    {
        if (j == plane)
        {
            hit[j] = candidate[j];
            continue;
        }
        hit[j] = lane(ray.origin, j) + maxT[plane] * lane(ray.direction, j);
        if (hit[j] < lane(box.min, j) - eps || hit[j] > lane(box.max, j) + eps)
            return false;
    }
    hitPoint = {hit[0], hit[1], hit[2], 0.0f};
    return true;
}

bool rayHitsBox(const Ray& ray, const AxisAlignedBox& box)
{
    Vec3 p;
    return rayBoxIntersect(ray, box, p);
}

bool rayTriangleIntersect(const Ray& ray, const Vec3& a, const Vec3& b, const Vec3& c, float& t,
                          float& u, float& v)
{
    const Vec3 e1 = sub(b, a), e2 = sub(c, a);
    const Vec3 p = cross(ray.direction, e2);
    const float det = dot3(e1, p);
    if (det > -9.9999997e-6f && det < 9.9999997e-6f)
        return false;
    const float inv = float(1.0 / double(det));
    const Vec3 s = sub(ray.origin, a);
    u = dot3(s, p) * inv;
    if (u < 0.0f || u > 1.0f)
        return false;
    const Vec3 q = cross(s, e1);
    v = dot3(ray.direction, q) * inv;
    if (v < 0.0f || u + v > 1.0f)
        return false;
    t = dot3(e2, q) * inv;
    return true;
}

bool rayTriangleHitPoint(const Ray& ray, const Vec3& a, const Vec3& b, const Vec3& c, Vec3& point)
{
    float t, u, v;
    if (!rayTriangleIntersect(ray, a, b, c, t, u, v))
        return false;
    point = toVec3(vecAdd(vecLoad(ray.origin), vecScale(vecLoad(ray.direction), t)));
    return true;
}

bool linePlaneParameter(const Plane& plane, const Vec3& p, const Vec3& q, float& t)
{
    const Vec3 n = normalOf(plane);
    const float denom = dot3(n, sub(q, p));
    if (denom == 0.0f)
        return false;
    const Vec3 onPlane = toVec3(vecScale(vecLoad(n), -plane.w));
    t = dot3(n, sub(onPlane, p)) / denom;
    return true;
}

bool segmentPlaneIntersect(const Plane& plane, const Vec3& p, const Vec3& q, Vec3& point,
                           bool& onSegment)
{
    float t;
    if (!linePlaneParameter(plane, p, q, t))
        return false;
    const Vec128 vp = vecLoad(p);
    point = toVec3(vecAdd(vecSubtract(vp, vecScale(vp, t)), vecScale(vecLoad(q), t)));
    onSegment = t >= 0.0f && t <= 1.0f;
    return true;
}

bool rayPlaneParameter(const Plane& plane, const Ray& ray, float& t)
{
    const Vec3 q = toVec3(vecAdd(vecLoad(ray.origin), vecLoad(ray.direction)));
    return linePlaneParameter(plane, ray.origin, q, t);
}

void threePlaneIntersection(Vec3& point, const Plane& p, const Plane& q, const Plane& r)
{
    const Vec128 np = vecLoad(p), nq = vecLoad(q), nr = vecLoad(r);
    const Vec128 qr = vecCross3(nq, nr), rp = vecCross3(nr, np), pq = vecCross3(np, nq);
    Vec128 num = vecNegate(vecScale(qr, p.w));
    num = vecSubtract(num, vecScale(rp, q.w));
    num = vecSubtract(num, vecScale(pq, r.w));
    const Vec128 den = vecWithW1(vecDot3(np, qr));
    point = toVec3(vecDivide(num, den));
}

float closestPointsOfLines(const Vec3& p1, const Vec3& d1, const Vec3& p2, const Vec3& d2, float& s,
                           float& t)
{
    auto dd = [](const Vec3& x, const Vec3& y)
    { return double(x.x) * y.x + double(x.y) * y.y + double(x.z) * y.z; };
    const Vec3 w = sub(p1, p2);
    const double a = dd(d2, d2), b = -dd(d1, d2), c = dd(d1, d1);
    const double det = std::fabs(a * c - b * b);
    const double r = dd(d1, w);
    const double w2 = dd(w, w);
    double dist;
    if (det >= double(9.9999997e-6f))
    {
        const double e = -dd(w, d2);
        const double sd = (e * b - r * a) / det;
        const double td = (r * b - e * c) / det;
        s = float(sd);
        t = float(td);
        dist = (sd * b + a * td + 2.0 * e) * td + (sd * c + b * td + 2.0 * r) * sd + w2;
    }
    else
    {
        const double sd = -r / c;
        s = float(sd);
        t = 0.0f;
        dist = r * sd + w2;
    }
    return std::fabs(float(dist));
}

bool segmentsWithinDistance(const Vec3& a1, const Vec3& b1, const Vec3& a2, const Vec3& b2,
                            float distance, float& s, float& t)
{
    const float d2 = closestPointsOfLines(a1, sub(b1, a1), a2, sub(b2, a2), s, t);
    return d2 <= distance * distance && s >= 0.0f && s <= 1.0f && t >= 0.0f && t <= 1.0f;
}

bool raysWithinDistance(const Ray& ray1, const Ray& ray2, float distance, float& s, float& t)
{
    const float d2 =
        closestPointsOfLines(ray1.origin, ray1.direction, ray2.origin, ray2.direction, s, t);
    return d2 <= distance * distance && s >= 0.0f && t >= 0.0f;
}

bool planeBoxOverlap(const Vec3& normal, float d, const Vec3& h)
{
    float vmin[3], vmax[3];
    for (int i = 0; i < 3; ++i)
    {
        const float hi = lane(h, i);
        if (lane(normal, i) > 0.0f)
            vmin[i] = -hi, vmax[i] = hi;
        else
            vmin[i] = hi, vmax[i] = -hi;
    }
    const Vec3 mn = {vmin[0], vmin[1], vmin[2], 0.0f}, mx = {vmax[0], vmax[1], vmax[2], 0.0f};
    if (dot3(normal, mn) + d > 0.0f)
        return false;
    return dot3(normal, mx) + d >= 0.0f;
}

bool triangleBoxOverlap(const Vec3& centre, const Vec3& h, const float tri[9])
{
    Vec3 v[3];
    for (int i = 0; i < 3; ++i)
        v[i] = sub({tri[i * 3], tri[i * 3 + 1], tri[i * 3 + 2], 0.0f}, centre);
    const Vec3 f[3] = {sub(v[1], v[0]), sub(v[2], v[1]), sub(v[0], v[2])};

    // The nine axes e_i x f_j: vertices j and j + 1 project alike, so j and the opposite one
    // bound the triangle.
    for (int j = 0; j < 3; ++j)
    {
        const Vec3& e = f[j];
        const Vec3 axes[3] = {
            {0.0f, -e.z, e.y, 0.0f}, {e.z, 0.0f, -e.x, 0.0f}, {-e.y, e.x, 0.0f, 0.0f}};
        for (const Vec3& axis : axes)
        {
            const float pa = dot3(axis, v[j]);
            const float pb = dot3(axis, v[(j + 2) % 3]);
            const float rad =
                h.x * std::fabs(axis.x) + h.y * std::fabs(axis.y) + h.z * std::fabs(axis.z);
            const float mn = pa < pb ? pa : pb;
            const float mx = pa > pb ? pa : pb;
            if (mn > rad || mx < -rad)
                return false;
        }
    }
    for (int i = 0; i < 3; ++i)
    {
        const float a = lane(v[0], i), b = lane(v[1], i), c = lane(v[2], i);
        const float hi = lane(h, i);
        if (minOf3(&a, &b, &c) > hi || maxOf3(&a, &b, &c) < -hi)
            return false;
    }
    const Vec3 n = cross(f[0], f[1]);
    const float d = -dot3(n, v[0]);
    return planeBoxOverlap(n, d, h);
}

bool orientedBoxesOverlap(const Vec3& halfA, const LinearTransform& transA, const Vec3& halfB,
                          const LinearTransform& transB)
{
    const Vec3* A[3] = {&transA.right, &transA.up, &transA.forward};
    const Vec3* B[3] = {&transB.right, &transB.up, &transB.forward};
    const float a[3] = {halfA.x, halfA.y, halfA.z};
    const float b[3] = {halfB.x, halfB.y, halfB.z};
    const Vec3 T = sub(transA.trans, transB.trans);
    float R[3][3], absR[3][3];
    bool nearParallel = false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            R[i][j] = dot3(*A[i], *B[j]);
            absR[i][j] = std::fabs(R[i][j]);
            if (absR[i][j] > 0.99989998f)
                nearParallel = true;
        }
    float t[3];
    for (int i = 0; i < 3; ++i)
    {
        t[i] = dot3(T, *A[i]);
        if (std::fabs(t[i]) > a[i] + (b[0] * absR[i][0] + b[1] * absR[i][1] + b[2] * absR[i][2]))
            return false;
    }
    for (int j = 0; j < 3; ++j)
    {
        const float tb = dot3(T, *B[j]);
        if (std::fabs(tb) > (a[0] * absR[0][j] + a[1] * absR[1][j] + a[2] * absR[2][j]) + b[j])
            return false;
    }
    if (nearParallel)
        return true;
    for (int i = 0; i < 3; ++i)
    {
        const int k = (i + 1) % 3, l = (i + 2) % 3;
        for (int j = 0; j < 3; ++j)
        {
            const int m = (j + 1) % 3, n = (j + 2) % 3;
            const float lhs = std::fabs(t[l] * R[k][j] - t[k] * R[l][j]);
            const float rhs =
                a[k] * absR[l][j] + a[l] * absR[k][j] + b[m] * absR[i][n] + b[n] * absR[i][m];
            if (lhs > rhs)
                return false;
        }
    }
    return true;
}

bool AxisAlignedBox::overlaps(const AxisAlignedBox& b) const
{
    const Vec128 sep = vecMax(vecSubtract(vecLoad(min), vecLoad(b.max)),
                              vecSubtract(vecLoad(b.min), vecLoad(max)));
    return (vecMoveMask(vecLess(sep, vecZero())) & 7) == 7;
}

bool AxisAlignedBox::overlapsSphere(const Vec3& centre, float radius) const
{
    const Vec128 c = vecLoad(centre);
    const Vec128 e =
        vecMin(vecMin(vecSubtract(c, vecLoad(min)), vecSubtract(vecLoad(max), c)), vecZero());
    return vecGetX(vecLengthSquared3(e)) <= radius * radius;
}

bool AxisAlignedBox::overlapsTriangle(const Vec3& a, const Vec3& b, const Vec3& c) const
{
    const float tri[9] = {a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z};
    return triangleBoxOverlap(getCenter(), getHalfExtents(), tri);
}

bool segmentsIntersect2D(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d)
{
    const float den = (b.x - a.x) * (d.y - c.y) - (b.y - a.y) * (d.x - c.x);
    const float r = ((a.y - c.y) * (d.x - c.x) - (a.x - c.x) * (d.y - c.y)) / den;
    const float s = ((a.y - c.y) * (b.x - a.x) - (a.x - c.x) * (b.y - a.y)) / den;
    return r >= 0.0f && r <= 1.0f && s >= 0.0f && s <= 1.0f;
}

bool segmentCrossesBoxXZ(const AxisAlignedBox& box, const Vec3& p, const Vec3& q)
{
    const Vec2 a = vec2FromXZ(p), b = vec2FromXZ(q);
    const Vec2 corners[4] = {{box.min.x, box.min.z},
                             {box.max.x, box.min.z},
                             {box.max.x, box.max.z},
                             {box.min.x, box.max.z}};
    for (int i = 0; i < 4; ++i)
        if (segmentsIntersect2D(a, b, corners[i], corners[(i + 1) % 4]))
            return true;
    return false;
}

bool isPointInPolygon(float x, float z, const float* points, uint32_t count)
{
    if (count < 3)
        return false;
    bool inside = false;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t j = i + 1 == count ? 0 : i + 1;
        const float ix = points[2 * i], iz = points[2 * i + 1];
        const float jx = points[2 * j], jz = points[2 * j + 1];
        const float zlo = iz < jz ? iz : jz;
        const float zhi = iz > jz ? iz : jz;
        const float xhi = ix > jx ? ix : jx;
        if (!(z > zlo && z <= zhi && x <= xhi && iz != jz))
            continue;
        if (ix == jx || x < ix + (jx - ix) * (z - iz) / (jz - iz))
            inside = !inside;
    }
    return inside;
}

static_assert(sizeof(Vec2) == 2 * sizeof(float), "Vec2 arrays are packed float pairs");

bool pointInPolygon2D(const Vec2& p, const Vec2* polygon, uint32_t count)
{
    return isPointInPolygon(p.x, p.y, count ? &polygon[0].x : nullptr, count);
}

bool pointInPolygonSimd(const Vec3& point, const Vec3* polygon, uint32_t count)
{
    if (count < 3)
        return false;
    const Vec128 px = vecSplat(point.x), py = vecSplat(point.y);
    Vec128 parity = vecZero();
    for (uint32_t i = 0; i < count; i += 4)
    {
        // Four edges (i + k) -> (i + k + 1); lanes past the last edge are masked off.
        const uint32_t n = count - i < 4 ? count - i : 4;
        Vec128 a[4], b[4];
        for (uint32_t k = 0; k < 4; ++k)
        {
            const uint32_t e = k < n ? i + k : i;
            a[k] = vecLoad(polygon[e]);
            b[k] = vecLoad(polygon[e + 1]);
        }
        Vec128 xi, yi, xj, yj, unused0, unused1;
        vecTranspose4(a[0], a[1], a[2], a[3], xi, yi, unused0, unused1);
        vecTranspose4(b[0], b[1], b[2], b[3], xj, yj, unused0, unused1);
        const Vec128 live = vecLaneMask(n > 0, n > 1, n > 2, n > 3);
        const Vec128 ylo = vecMin(yi, yj), yhi = vecMax(yi, yj), xhi = vecMax(xi, xj);
        Vec128 counted = vecAnd(vecGreater(py, ylo), vecLessEqual(py, yhi));
        counted = vecAnd(counted, vecLessEqual(px, xhi));
        counted = vecAnd(counted, vecNotEqual(yi, yj));
        const Vec128 xAt =
            vecAdd(xi, vecMultiply(vecMultiply(vecSubtract(xj, xi), vecSubtract(py, yi)),
                                   vecReciprocal(vecSubtract(yj, yi))));
        const Vec128 crosses = vecOr(vecEqual(xi, xj), vecLess(px, xAt));
        parity = vecXor(parity, vecAnd(vecAnd(counted, crosses), live));
    }
    const int bits = vecMoveMask(parity);
    return (__builtin_popcount(unsigned(bits)) & 1) != 0;
}

} // namespace km

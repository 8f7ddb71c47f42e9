// Closest point on a triangle, triangle-sphere proximity and the triangle-sphere kernels. The
// region tests are formed for all edges at once and then read in their fixed order; divisions by
// squared lengths use the refined reciprocal estimate, the normal the refined reciprocal root.
#include "External/Qv/Collision/kernels/TriangleSphereContacts.h"

#include "External/Qv/Collision/kernels/PointPairContacts.h"

namespace zw::collision
{

namespace vpu = zw::math::vpu;

namespace
{

float Lane0(__m128 v)
{
    return _mm_cvtss_f32(v);
}

float Dot(__m128 a, __m128 b)
{
    return Lane0(vpu::Dot3(a, b));
}

// a + e * (d / length), the division by the refined reciprocal.
__m128 AlongEdge(__m128 a, __m128 e, float d, float length)
{
    const __m128 inverse = vpu::ReciprocalRefined(_mm_set1_ps(length));
    return _mm_add_ps(a, _mm_mul_ps(e, _mm_mul_ps(_mm_set1_ps(d), inverse)));
}

__m128 NearestPoint(__m128 p, __m128 a, __m128 b, __m128 c)
{
    const __m128 e0 = _mm_sub_ps(b, a), e1 = _mm_sub_ps(c, b), e2 = _mm_sub_ps(a, c);
    const __m128 n = vpu::Cross(e0, e1);
    const float l0 = Dot(e0, e0), l1 = Dot(e1, e1), l2 = Dot(e2, e2);
    const __m128 pa = _mm_sub_ps(p, a), pb = _mm_sub_ps(p, b), pc = _mm_sub_ps(p, c);
    const float d0 = Dot(pa, e0), d1 = Dot(pb, e1), d2 = Dot(pc, e2);
    const bool insideAB = d0 * Dot(e0, e1) < Dot(pa, e1) * l0;
    const bool insideBC = d1 * Dot(e1, e2) < Dot(pb, e2) * l1;
    const bool insideCA = d2 * Dot(e2, e0) < Dot(pc, e0) * l2;

    if (insideAB && insideBC && insideCA)
    {
        const __m128 nn = vpu::Dot3(n, n);
        const __m128 height = _mm_mul_ps(vpu::Dot3(pa, n), vpu::ReciprocalRefined(nn));
        return _mm_sub_ps(p, _mm_mul_ps(n, height));
    }
    if (!insideAB && d0 > 0.0f && d0 < l0)
        return AlongEdge(a, e0, d0, l0);
    if (!insideBC && d1 > 0.0f && d1 < l1)
        return AlongEdge(b, e1, d1, l1);
    if (!insideCA && d2 > 0.0f && d2 < l2)
        return AlongEdge(c, e2, d2, l2);
    if (d2 >= l2 && d0 <= 0.0f)
        return a;
    if (d0 >= l0 && d1 <= 0.0f)
        return b;
    return c;
}

// The nearest pair of a triangle and a sphere's centre: q, v = q - p, s = |v|^2, the normal.
struct TriangleSpherePair
{
    Vector3 q;
    __m128 s;
    Vector3 n;
};

TriangleSpherePair Nearest(const Vector3* a, const Vector3* b, const Vector3* c,
                           const Vector3* center)
{
    TriangleSpherePair pair;
    pair.q.v = NearestPoint(center->v, a->v, b->v, c->v);
    const __m128 v = _mm_sub_ps(pair.q.v, center->v);
    pair.s = vpu::Dot3(v, v);
    pair.n.v = _mm_mul_ps(v, vpu::ReciprocalSqrtRefined(pair.s));
    return pair;
}

float ReachSquared(const VecFloat* triangleRadius, const VecFloat* sphereRadius,
                   const VecFloat* tolerance)
{
    const __m128 r = _mm_add_ps(_mm_add_ps(triangleRadius->v, sphereRadius->v), tolerance->v);
    return Lane0(_mm_mul_ps(r, r));
}

} // namespace

Vector3* ClosestPointOnTriangle(Vector3* out, const Vector3* point, const Vector3* a,
                                const Vector3* b, const Vector3* c)
{
    out->v = NearestPoint(point->v, a->v, b->v, c->v);
    return out;
}

Vector4* TriangleSphereProximity(Vector4* outSeparated, Vector3* outNormal, Vector4* outWithinReach,
                                 Vector3* outTrianglePoint, Vector3* outSpherePoint,
                                 const Vector3* a, const Vector3* b, const Vector3* c,
                                 const VecFloat* triangleRadius, const Vector3* centre,
                                 const VecFloat* sphereRadius, const VecFloat* tolerance,
                                 const VecFloat* minDistanceSquared)
{
    const TriangleSpherePair pair = Nearest(a, b, c, centre);
    const __m128 r = _mm_add_ps(_mm_add_ps(triangleRadius->v, sphereRadius->v), tolerance->v);
    outSeparated->v = _mm_cmple_ps(minDistanceSquared->v, pair.s);
    outWithinReach->v = _mm_cmple_ps(pair.s, _mm_mul_ps(r, r));
    *outNormal = pair.n;
    outTrianglePoint->v = _mm_sub_ps(pair.q.v, _mm_mul_ps(pair.n.v, triangleRadius->v));
    outSpherePoint->v = _mm_add_ps(centre->v, _mm_mul_ps(pair.n.v, sphereRadius->v));
    return outSeparated;
}

int32_t TriangleSphereContact(ContactOutput* out, const Vector3* a, const Vector3* b,
                              const Vector3* c, const VecFloat* triangleRadius,
                              const Vector3* center, const VecFloat* sphereRadius,
                              const VecFloat* tolerance, const VecFloat* minDistanceSquared)
{
    const TriangleSpherePair pair = Nearest(a, b, c, center);
    const float s = Lane0(pair.s);
    if (!(double(s) > double(minDistanceSquared->Get())))
        return 0;
    if (!(double(ReachSquared(triangleRadius, sphereRadius, tolerance)) > double(s)))
        return 1;
    if (OfferContactPairs(out, &pair.n, triangleRadius, sphereRadius, &pair.q, center, 1) ==
        ContactOffer::NotFinite)
        return 0;
    return 1;
}

int32_t TriangleSphereContactInRange(ContactOutput* out, const Vector3* a, const Vector3* b,
                                     const Vector3* c, const VecFloat* triangleRadius,
                                     const Vector3* center, const VecFloat* sphereRadius,
                                     const VecFloat* tolerance, const VecFloat* minDistanceSquared)
{
    const TriangleSpherePair pair = Nearest(a, b, c, center);
    const float s = Lane0(pair.s);
    if (!(minDistanceSquared->Get() <= s &&
          s <= ReachSquared(triangleRadius, sphereRadius, tolerance)))
        return 0;
    if (OfferContactPairs(out, &pair.n, triangleRadius, sphereRadius, &pair.q, center, 1) ==
        ContactOffer::NotFinite)
        return 0;
    return 1;
}

} // namespace zw::collision

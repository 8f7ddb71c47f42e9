// The candidate axes of the cylinder kernels, tried in a fixed order; the first sets the best
// gap, a later one replaces it only when strictly larger, so ties keep the earlier axis.
#include "External/Qv/Collision/kernels/CylinderSeparation.h"

#include "External/Qv/Collision/kernels/RimKernels.h"

#include <initializer_list>

namespace zw::collision
{
namespace vpu = zw::math::vpu;

namespace
{

__m128 Negate(__m128 a)
{
    return _mm_sub_ps(_mm_setzero_ps(), a);
}

Vector3 V(__m128 a)
{
    return Vector3(a);
}

// Squared length over x, y, z widened to double, for the parallel tests.
double LengthSquared(__m128 a)
{
    return static_cast<double>(_mm_cvtss_f32(vpu::Dot3(a, a)));
}

bool IsParallel(__m128 cross, const VecFloat* epsilon)
{
    return LengthSquared(cross) < static_cast<double>(epsilon->Get());
}

// e x d normalised, e = x when |d.x| < 0.5, else y.
__m128 FallbackPerpendicular(__m128 d)
{
    const float dx = _mm_cvtss_f32(d);
    const __m128 e = (dx < 0.5f && dx > -0.5f) ? _mm_setr_ps(1, 0, 0, 0) : _mm_setr_ps(0, 1, 0, 0);
    return vpu::NormalizeRefined(vpu::Cross(e, d));
}

// The best gap so far and its axis (from B towards A).
struct AxisSearch
{
    VecFloat m_best;
    Vector3 m_axis;
    bool m_started = false;

    void Test(__m128 n, const Interval& a, const Interval& b)
    {
        VecFloat gap, sign;
        a.IntervalGap(&gap, &b, &sign);
        if (!m_started || m_best.Get() < gap.Get())
        {
            m_best = gap;
            m_axis = V(_mm_mul_ps(n, sign.v));
            m_started = true;
        }
    }

    VecFloat* Finish(VecFloat* outSeparation, Vector3* outAxis) const
    {
        *outSeparation = m_best;
        *outAxis = m_axis;
        return outSeparation;
    }
};

Interval Centred(const VecFloat* halfLength)
{
    Interval out;
    out.m_lower = Vector4(Negate(halfLength->v));
    out.m_upper = Vector4(halfLength->v);
    return out;
}

// The axis across a segment from s along u, seen from a cylinder axis line through the origin
// along d: the perpendicular towards the line when parallel, else towards the nearer end when the
// point nearest the axis line lies beyond the segment, else d x u. Not normalised.
__m128 EdgeSideAxis(__m128 d, __m128 s, __m128 u, const VecFloat* epsilon)
{
    const __m128 c = vpu::Cross(d, u);
    if (IsParallel(c, epsilon))
    {
        const __m128 n = vpu::Cross(d, vpu::Cross(s, u));
        return IsParallel(n, epsilon) ? FallbackPerpendicular(d) : n;
    }
    const __m128 e = vpu::Cross(d, c);
    const float lambda = -_mm_cvtss_f32(vpu::Dot3(e, s)) / _mm_cvtss_f32(vpu::Dot3(e, u));
    if (lambda > 1.0f)
    {
        const __m128 end = _mm_add_ps(s, u);
        return vpu::Cross(d, vpu::Cross(end, d));
    }
    if (lambda < 0.0f)
    {
        return vpu::Cross(d, vpu::Cross(s, d));
    }
    return c;
}

} // namespace

VecFloat* CylinderCylinderSeparation(VecFloat* outSeparation, Vector3* outAxis,
                                     const Vector3* centreA, const Vector3* directionA,
                                     const VecFloat* halfHeightA, const VecFloat* radiusA,
                                     const Vector3* centreB, const Vector3* directionB,
                                     const VecFloat* halfHeightB, const VecFloat* radiusB,
                                     const VecFloat* parallelEpsilon)
{
    const __m128 a = directionA->v;
    const __m128 b = directionB->v;
    const Vector3 d = V(_mm_sub_ps(centreB->v, centreA->v));
    const Vector3 dBA = V(Negate(d.v));
    AxisSearch search;
    Interval ia, ib;

    ProjectCylinder(&ib, directionA, &d, directionB, halfHeightB, radiusB);
    search.Test(a, Centred(halfHeightA), ib);
    ProjectCylinder(&ia, directionB, &dBA, directionA, halfHeightA, radiusA);
    search.Test(b, ia, Centred(halfHeightB));

    // A candidate across both axes: A's interval about its centre, B's about d.
    auto testAcross = [&](__m128 n)
    {
        const Vector3 axis = V(n);
        ProjectCylinderCentred(&ia, &axis, directionA, halfHeightA, radiusA);
        ProjectCylinder(&ib, &axis, &d, directionB, halfHeightB, radiusB);
        search.Test(n, ia, ib);
    };

    const __m128 c = vpu::Cross(a, b);
    if (IsParallel(c, parallelEpsilon))
    {
        __m128 n = vpu::Cross(a, vpu::Cross(d.v, b));
        n = IsParallel(n, parallelEpsilon) ? FallbackPerpendicular(a) : vpu::NormalizeRefined(n);
        testAcross(n);
        return search.Finish(outSeparation, outAxis);
    }
    const __m128 across = vpu::NormalizeRefined(c);
    testAcross(across);

    // Each rim against the other's axis segment, from the cap on the segment line's side.
    auto rimAgainstSegment =
        [&](__m128 axis, const VecFloat* halfHeight, const VecFloat* radius, __m128 p, __m128 q)
    {
        const __m128 s = _mm_sub_ps(q, p);
        const bool below = _mm_cvtss_f32(vpu::Dot3(vpu::Cross(s, vpu::Cross(s, p)), axis)) < 0.0f;
        const Vector3 m = V(below ? axis : Negate(axis));
        const Vector3 capCentre = V(_mm_mul_ps(halfHeight->v, m.v));
        const Vector3 start = V(p), end = V(q);
        Vector3 direction;
        CircleSegmentDirection(&direction, &capCentre, &m, radius, &start, &end);
        testAcross(direction.v);
    };
    const __m128 offB = _mm_mul_ps(halfHeightB->v, b);
    rimAgainstSegment(a, halfHeightA, radiusA, _mm_add_ps(d.v, offB), _mm_sub_ps(d.v, offB));
    const __m128 offA = _mm_mul_ps(halfHeightA->v, a);
    rimAgainstSegment(b, halfHeightB, radiusB, _mm_add_ps(dBA.v, offA), _mm_sub_ps(dBA.v, offA));

    // Rim against rim: A's direction turned against b, four cap pairs under their conditions.
    const bool sameWay = _mm_cvtss_f32(vpu::Dot3(a, b)) > 0.0f;
    const __m128 P = sameWay ? Negate(a) : a;
    const __m128 h = sameWay ? Negate(across) : across;
    struct CapPair
    {
        float aSide, bSide;
        bool both;
        bool aPositive, bPositive; // the sign of w.P and w.b each condition asks for
        float hintSign;
    };
    static const CapPair s_pairs[4] = {{1, 1, false, true, false, 1},
                                       {-1, -1, false, false, true, 1},
                                       {-1, 1, true, false, false, -1},
                                       {1, -1, true, true, true, -1}};
    for (const CapPair& pair : s_pairs)
    {
        const __m128 capA = _mm_mul_ps(_mm_set1_ps(pair.aSide), _mm_mul_ps(halfHeightA->v, P));
        const __m128 capB = _mm_add_ps(d.v, _mm_mul_ps(_mm_set1_ps(pair.bSide), offB));
        const __m128 w = _mm_sub_ps(capB, capA);
        const float wP = _mm_cvtss_f32(vpu::Dot3(w, P));
        const float wb = _mm_cvtss_f32(vpu::Dot3(w, b));
        const bool condA = pair.aPositive ? wP > 0.0f : wP < 0.0f;
        const bool condB = pair.bPositive ? wb > 0.0f : wb < 0.0f;
        if (!(pair.both ? (condA && condB) : (condA || condB)))
        {
            continue;
        }
        const Vector3 origin = V(_mm_setzero_ps());
        const Vector3 normalA = V(_mm_mul_ps(_mm_set1_ps(pair.aSide), P));
        const Vector3 centreOfB = V(w);
        const Vector3 normalB = V(_mm_mul_ps(_mm_set1_ps(pair.bSide), b));
        const Vector3 hint = V(_mm_mul_ps(_mm_set1_ps(pair.hintSign), h));
        Vector3 direction;
        if (CircleCircleDirection(&origin, &normalA, radiusA, &centreOfB, &normalB, radiusB, &hint,
                                  &direction))
        {
            testAcross(direction.v);
        }
    }
    return search.Finish(outSeparation, outAxis);
}

VecFloat* TriangleCylinderSeparation(VecFloat* outSeparation, Vector3* outAxis,
                                     const Vector3* centre, const Vector3* direction,
                                     const VecFloat* halfHeight, const VecFloat* radius,
                                     const Vector3* v0, const Vector3* v1, const Vector3* v2,
                                     const VecFloat* parallelEpsilon)
{
    const __m128 d = direction->v;
    const Vector3 p[3] = {V(_mm_sub_ps(v0->v, centre->v)), V(_mm_sub_ps(v1->v, centre->v)),
                          V(_mm_sub_ps(v2->v, centre->v))};
    AxisSearch search;
    Interval ia, ib;
    auto triangle = [&](__m128 n)
    {
        const Vector3 axis = V(n);
        ProjectTriangle(&ib, &axis, &p[0], &p[1], &p[2]);
        return ib;
    };
    auto testFull = [&](__m128 n)
    {
        const Vector3 axis = V(n);
        ProjectCylinderCentred(&ia, &axis, direction, halfHeight, radius);
        search.Test(n, ia, triangle(n));
    };

    search.Test(d, Centred(halfHeight), triangle(d));
    const __m128 t = vpu::Cross(_mm_sub_ps(p[1].v, p[0].v), _mm_sub_ps(p[2].v, p[1].v));
    if (LengthSquared(t) > static_cast<double>(parallelEpsilon->Get()))
    {
        testFull(vpu::NormalizeRefined(t));
    }
    for (int i = 0; i < 3; ++i)
    {
        const __m128 s = p[i].v;
        const __m128 u = _mm_sub_ps(p[(i + 1) % 3].v, s);
        const __m128 n = vpu::NormalizeRefined(EdgeSideAxis(d, s, u, parallelEpsilon));
        search.Test(n, Centred(radius), triangle(n));
    }
    for (float side : {1.0f, -1.0f})
    {
        const Vector3 normal = V(_mm_mul_ps(_mm_set1_ps(side), d));
        const Vector3 capCentre = V(_mm_mul_ps(halfHeight->v, normal.v));
        for (int i = 0; i < 3; ++i)
        {
            Vector3 n;
            CircleSegmentDirection(&n, &capCentre, &normal, radius, &p[i], &p[(i + 1) % 3]);
            testFull(n.v);
        }
    }
    return search.Finish(outSeparation, outAxis);
}

VecFloat* BoxCylinderSeparation(VecFloat* outSeparation, Vector3* outAxis, const Vector3* centre,
                                const Vector3* direction, const VecFloat* halfHeight,
                                const VecFloat* radius, const Vector3* boxCentre,
                                const Vector3* boxAxis0, const Vector3* boxAxis1,
                                const Vector3* boxAxis2, const VecFloat* halfExtent0,
                                const VecFloat* halfExtent1, const VecFloat* halfExtent2,
                                const VecFloat* parallelEpsilon)
{
    const __m128 d = direction->v;
    const Vector3 D = V(_mm_sub_ps(boxCentre->v, centre->v));
    const Vector3* u[3] = {boxAxis0, boxAxis1, boxAxis2};
    const VecFloat* e[3] = {halfExtent0, halfExtent1, halfExtent2};
    AxisSearch search;
    Interval ia, ib;
    auto box = [&](__m128 n)
    {
        const Vector3 axis = V(n);
        ProjectBox(&ib, &axis, &D, boxAxis0, boxAxis1, boxAxis2, halfExtent0, halfExtent1,
                   halfExtent2);
        return ib;
    };
    auto testFull = [&](__m128 n)
    {
        const Vector3 axis = V(n);
        ProjectCylinderCentred(&ia, &axis, direction, halfHeight, radius);
        search.Test(n, ia, box(n));
    };
    auto corner = [&](const float sigma[3])
    {
        __m128 k = D.v;
        for (int i = 0; i < 3; ++i)
        {
            k = _mm_add_ps(k, _mm_mul_ps(_mm_set1_ps(sigma[i]), _mm_mul_ps(e[i]->v, u[i]->v)));
        }
        return k;
    };

    search.Test(d, Centred(halfHeight), box(d));
    for (int i = 0; i < 3; ++i)
    {
        const Vector3 axis = *u[i];
        ProjectCylinderCentred(&ia, &axis, direction, halfHeight, radius);
        const __m128 m = vpu::Dot3(D.v, axis.v);
        ib.m_lower = Vector4(_mm_sub_ps(m, e[i]->v));
        ib.m_upper = Vector4(_mm_add_ps(m, e[i]->v));
        search.Test(axis.v, ia, ib);
    }

    // The edges through the corner that faces the cylinder's axis line.
    const __m128 towardsAxis = _mm_sub_ps(_mm_mul_ps(vpu::Dot3(D.v, d), d), D.v);
    float k[3];
    for (int i = 0; i < 3; ++i)
    {
        k[i] = _mm_cvtss_f32(vpu::Dot3(towardsAxis, u[i]->v)) >= 0.0f ? 1.0f : -1.0f;
    }
    const __m128 facing = corner(k);
    for (int i = 0; i < 3; ++i)
    {
        float from[3] = {k[0], k[1], k[2]};
        from[i] = -from[i];
        const __m128 s = corner(from);
        const __m128 n =
            vpu::NormalizeRefined(EdgeSideAxis(d, s, _mm_sub_ps(facing, s), parallelEpsilon));
        search.Test(n, Centred(radius), box(n));
    }

    // Each cap's rim against the nine edges of the three faces at its corner.
    static const int8_t s_edges[9][2][3] = {
        {{-1, 1, 1}, {1, 1, 1}}, {{-1, -1, 1}, {-1, 1, 1}}, {{-1, 1, -1}, {-1, 1, 1}},
        {{1, -1, 1}, {1, 1, 1}}, {{1, -1, -1}, {1, -1, 1}}, {{-1, -1, 1}, {1, -1, 1}},
        {{1, 1, -1}, {1, 1, 1}}, {{-1, 1, -1}, {1, 1, -1}}, {{1, -1, -1}, {1, 1, -1}}};
    float tauLow[3];
    for (int i = 0; i < 3; ++i)
    {
        tauLow[i] = _mm_cvtss_f32(vpu::Dot3(u[i]->v, d)) >= 0.0f ? 1.0f : -1.0f;
    }
    for (float side : {-1.0f, 1.0f})
    {
        const Vector3 normal = V(_mm_mul_ps(_mm_set1_ps(side), d));
        const Vector3 capCentre = V(_mm_mul_ps(halfHeight->v, normal.v));
        for (const auto& edge : s_edges)
        {
            float from[3], to[3];
            for (int i = 0; i < 3; ++i)
            {
                const float tau = side < 0.0f ? tauLow[i] : -tauLow[i];
                from[i] = static_cast<float>(edge[0][i]) * tau;
                to[i] = static_cast<float>(edge[1][i]) * tau;
            }
            const Vector3 start = V(corner(from)), end = V(corner(to));
            Vector3 n;
            CircleSegmentDirection(&n, &capCentre, &normal, radius, &start, &end);
            testFull(n.v);
        }
    }
    return search.Finish(outSeparation, outAxis);
}

} // namespace zw::collision

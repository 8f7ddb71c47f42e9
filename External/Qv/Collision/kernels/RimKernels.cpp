// Rim searches and manifold reduction; see RimKernels.h.
#include "External/Qv/Collision/kernels/RimKernels.h"

#include <cmath>

namespace zw::collision
{

namespace vpu = zw::math::vpu;

namespace
{

// The smallest normal float: the threshold of the circle-circle search's own length tests.
constexpr float SmallestNormal = 1.17549435e-38f;
constexpr int AlternationSteps = 20;
constexpr float AlternationStop = 0.0001f;
constexpr int FalsePositionSteps = 10;
constexpr int CircleCircleSteps = 10;

inline float Lane0(__m128 v)
{
    return _mm_cvtss_f32(v);
}

inline float Dot(__m128 a, __m128 b)
{
    return Lane0(vpu::Dot3(a, b));
}

inline __m128 Scale(__m128 v, float s)
{
    return _mm_mul_ps(v, _mm_set1_ps(s));
}

inline float Reciprocal(float d)
{
    return Lane0(vpu::ReciprocalRefined(_mm_set1_ps(d)));
}

struct Circle
{
    __m128 centre;
    __m128 axis;
    __m128 radius; // all lanes

    // The part of p - centre across the axis.
    __m128 Across(__m128 p) const
    {
        const __m128 rel = _mm_sub_ps(p, centre);
        return _mm_sub_ps(rel, _mm_mul_ps(vpu::Dot3(rel, axis), axis));
    }

    __m128 Nearest(__m128 p) const
    {
        const __m128 q = Across(p);
        const __m128 q2 = vpu::Dot3(q, q);
        const __m128 unit = _mm_mul_ps(q, vpu::ReciprocalSqrtRefined(q2));
        const __m128 along =
            vpu::Select(_mm_cmplt_ps(q2, _mm_set1_ps(vpu::SmallLengthSquared)), q, unit);
        return _mm_add_ps(centre, _mm_mul_ps(radius, along));
    }
};

// v normalised when |v|^2 > limit (true), else untouched (false).
inline bool NormalizeAbove(__m128 v, float limit, int steps, __m128* out)
{
    const __m128 v2 = vpu::Dot3(v, v);
    if (!(double(Lane0(v2)) > double(limit)))
        return false;
    *out = _mm_mul_ps(v, vpu::ReciprocalSqrtRefined(v2, steps));
    return true;
}

// A point of the segment, its nearest circle point and the slope (Q - P).f.
struct SegmentPair
{
    __m128 p;
    __m128 q;
    float slope;
};

SegmentPair MakePair(const Circle& circle, __m128 p, __m128 f)
{
    SegmentPair pair;
    pair.p = p;
    pair.q = circle.Nearest(p);
    pair.slope = Dot(_mm_sub_ps(pair.q, p), f);
    return pair;
}

} // namespace

Vector3* CircleSegmentDirection(Vector3* out, const Vector3* centre, const Vector3* axis,
                                const VecFloat* radius, const Vector3* segmentStart,
                                const Vector3* segmentEnd)
{
    const Circle circle{centre->v, axis->v, radius->v};
    const __m128 a = axis->v;
    const __m128 s = segmentStart->v;
    const __m128 e = segmentEnd->v;
    const __m128 f = _mm_sub_ps(e, s);

    // 1. The segment parameter whose point comes closest to the axis in projection.
    const __m128 across = vpu::Cross(vpu::Cross(a, f), a);
    const float ffAcross = Dot(f, across);
    const float v =
        ffAcross > 0.0f ? Dot(_mm_sub_ps(circle.centre, s), across) * Reciprocal(ffAcross) : 0.0f;

    // 2. Two starting points.
    const bool descending = Dot(f, a) < 0.0f;
    const __m128 p1 = (0.0f < v && v < 1.0f) ? _mm_add_ps(s, Scale(f, v)) : (descending ? s : e);
    const __m128 p2 = descending ? e : s;
    SegmentPair pair1 = MakePair(circle, p1, f);
    SegmentPair pair2 = MakePair(circle, p2, f);
    SegmentPair result;

    if (double(pair1.slope) * double(pair2.slope) > 0.0)
    {
        // 3. No sign change: alternate between the segment and the circle from the second point.
        SegmentPair current = pair2;
        bool settled = false;
        const __m128 span = _mm_sub_ps(pair2.p, pair1.p);
        const float span2 = Dot(span, span);
        if (Dot(_mm_sub_ps(pair1.p, circle.centre), a) < 0.0f && span2 > 0.0f)
        {
            const float inverse = Reciprocal(span2);
            float previous = 2.0f;
            bool left = false;
            for (int step = 0; step < AlternationSteps; ++step)
            {
                const float t = Dot(_mm_sub_ps(current.q, pair1.p), span) * inverse;
                if (!(0.0f <= t && t <= 1.0f))
                {
                    left = true;
                    break;
                }
                const __m128 x = _mm_add_ps(pair1.p, Scale(span, t));
                if (std::fabs(t - previous) < AlternationStop)
                {
                    current.p = x;
                    settled = true;
                    break;
                }
                current.p = x;
                current.q = circle.Nearest(x);
                previous = t;
            }
            settled = settled || !left;
        }
        if (settled)
            result = current;
        else
            result = std::fabs(pair1.slope) < std::fabs(pair2.slope) ? pair1 : current;
    }
    else
    {
        // 4. A sign change: false position between the two, with a shrinking weight.
        if (pair2.slope > pair1.slope)
        {
            const SegmentPair t = pair1;
            pair1 = pair2;
            pair2 = t;
        }
        float weight = 1.0f;
        for (int step = 0; step < FalsePositionSteps && pair1.slope > pair2.slope; ++step)
        {
            const float t =
                (pair1.slope / (pair1.slope - pair2.slope) + weight * 0.5f) / (1.0f + weight);
            const __m128 p = _mm_add_ps(Scale(pair1.p, 1.0f - t), Scale(pair2.p, t));
            const SegmentPair next = MakePair(circle, p, f);
            if (next.slope < 0.0f)
                pair2 = next;
            else
                pair1 = next;
            weight *= 0.5f;
        }
        result = pair1.slope <= -pair2.slope ? pair1 : pair2;
    }

    // 5. From the circle point to the segment point; the tangent across the segment when they
    // meet; the axis when that vanishes too.
    __m128 direction;
    if (!NormalizeAbove(_mm_sub_ps(result.p, result.q), vpu::SmallLengthSquared, 1, &direction) &&
        !NormalizeAbove(vpu::Cross(vpu::Cross(_mm_sub_ps(result.q, circle.centre), a), f),
                        vpu::SmallLengthSquared, 1, &direction))
        direction = a;
    out->v = direction;
    return out;
}

bool CircleCircleDirection(const Vector3* centreA, const Vector3* axisA, const VecFloat* radiusA,
                           const Vector3* centreB, const Vector3* axisB, const VecFloat* radiusB,
                           const Vector3* hint, Vector3* out)
{
    const Circle a{centreA->v, axisA->v, radiusA->v};
    const Circle b{centreB->v, axisB->v, radiusB->v};
    const float rA = radiusA->Get(), rB = radiusB->Get();
    const __m128 h = hint->v;

    // 1. A tolerance below the smallest normal float: give up.
    const float tol = std::fmin(rA, rB) * 1.0e-7f;
    if (double(tol) < double(SmallestNormal))
        return false;

    // 2. Start points; give up when one lies within the other circle's radius of its axis line.
    const __m128 pA = _mm_add_ps(a.centre, _mm_mul_ps(a.radius, vpu::Cross(a.axis, h)));
    const __m128 pB = _mm_sub_ps(b.centre, _mm_mul_ps(b.radius, vpu::Cross(b.axis, h)));
    const __m128 offA = vpu::Cross(vpu::Cross(_mm_sub_ps(pA, b.centre), b.axis), b.axis);
    const __m128 offB = vpu::Cross(vpu::Cross(_mm_sub_ps(pB, a.centre), a.axis), a.axis);
    if (double(rB * rB) > double(Dot(offA, offA)) || double(rA * rA) > double(Dot(offB, offB)))
        return false;

    // 3. Centres level along the hint: one step from B's start point.
    if (std::fabs(double(Dot(_mm_sub_ps(a.centre, b.centre), h))) < double(tol))
    {
        const __m128 q = a.Nearest(pB);
        const __m128 onB = b.Nearest(q);
        __m128 direction;
        if (!NormalizeAbove(_mm_sub_ps(onB, q), SmallestNormal, 2, &direction))
            direction = vpu::NormalizeRefined(vpu::Cross(_mm_add_ps(a.axis, b.axis), h), 2);
        out->v = direction;
        return true;
    }

    // 4. The start point V: on the circle where spheres about the two centres meet, or A's centre.
    __m128 start = a.centre;
    const __m128 apart = _mm_sub_ps(a.centre, b.centre);
    const float d2 = Dot(apart, apart);
    const float reach = rA + rB;
    if (double(reach * reach) > double(d2) && double(d2) > double(SmallestNormal))
    {
        const float d = std::sqrt(d2);
        const float s = (reach + d) * 0.5f;
        const float rho = 2.0f * std::sqrt((s - d) * s * (s - rA) * (s - rB)) / d;
        start = _mm_add_ps(a.centre, Scale(_mm_sub_ps(pA, a.centre), rho / rA));
    }

    // side(q, b): zero when b is B's point nearest to q (or farthest), its sign the side of it.
    auto side = [&](__m128 q, __m128 onB)
    { return Dot(vpu::Cross(b.axis, _mm_sub_ps(q, b.centre)), _mm_sub_ps(onB, b.centre)); };
    struct Pair
    {
        __m128 onB;
        __m128 q;
        float side;
    };
    auto makePair = [&](__m128 onB)
    {
        const __m128 q = a.Nearest(onB);
        return Pair{onB, q, side(q, onB)};
    };

    // 5. Two pairs on either side of a zero of side().
    const Pair pair1 = makePair(b.Nearest(start));
    Pair pair0 = makePair(pB);
    if (double(pair1.side) * double(pair0.side) > 0.0)
    {
        pair0 = makePair(_mm_sub_ps(_mm_add_ps(b.centre, b.centre), pB));
        if (double(pair1.side) * double(pair0.side) > 0.0)
            return false;
    }

    // 6. False position on circle B with a shrinking weight.
    Pair upper = pair0.side <= pair1.side ? pair1 : pair0;
    Pair lower = pair0.side <= pair1.side ? pair0 : pair1;
    float weight = 1.0f;
    Pair finish;
    for (int count = 0;; ++count)
    {
        if (double(upper.side) > -double(lower.side))
        {
            if (double(lower.side) > -double(tol) || count == CircleCircleSteps)
            {
                finish = lower;
                break;
            }
        }
        else if (double(upper.side) < double(tol) || count == CircleCircleSteps)
        {
            finish = upper;
            break;
        }
        const float t = (upper.side / (upper.side - lower.side) + weight * 0.5f) / (1.0f + weight);
        const __m128 blend = _mm_add_ps(Scale(upper.onB, 1.0f - t), Scale(lower.onB, t));
        const __m128 onB = _mm_add_ps(
            b.centre, _mm_mul_ps(b.radius, vpu::NormalizeRefined(_mm_sub_ps(blend, b.centre), 2)));
        const Pair next = makePair(onB);
        if (!(next.side < 0.0f))
            upper = next;
        else
            lower = next;
        weight *= 0.5f;
    }

    // 7. From A's point to B's; the cross of the two tangents when the points meet; A's axis.
    __m128 direction;
    if (!NormalizeAbove(_mm_sub_ps(finish.onB, finish.q), vpu::SmallLengthSquared, 1, &direction) &&
        !NormalizeAbove(vpu::Cross(vpu::Cross(_mm_sub_ps(finish.q, a.centre), a.axis),
                                   vpu::Cross(_mm_sub_ps(finish.onB, b.centre), b.axis)),
                        vpu::SmallLengthSquared, 1, &direction))
        direction = a.axis;
    out->v = direction;
    return true;
}

Vector3* CylinderCapSegmentDirection(Vector3* out, const Vector3* axis, const VecFloat* halfLength,
                                     const VecFloat* radius, const Vector3* segmentStart,
                                     const Vector3* segmentEnd)
{
    const __m128 f = _mm_sub_ps(segmentEnd->v, segmentStart->v);
    const float foot = Dot(vpu::Cross(vpu::Cross(segmentStart->v, f), f), axis->v);
    const __m128 capAxis = Scale(axis->v, foot < 0.0f ? 1.0f : -1.0f);
    const Vector3 capCentre(_mm_mul_ps(capAxis, halfLength->v));
    const Vector3 capNormal(capAxis);
    return CircleSegmentDirection(out, &capCentre, &capNormal, radius, segmentStart, segmentEnd);
}

void TestCylinderBoxCornerEdges(const Vector3* cylinderAxis, const Vector3* boxHalfX,
                                const Vector3* boxHalfY, const Vector3* boxHalfZ,
                                const Vector3* boxCentre, const Vector3* cylinderDirection,
                                const VecFloat* cylinderHalfLength, const VecFloat* cylinderRadius,
                                const Vector3 boxUnitAxes[3], const VecFloat boxExtents[3],
                                VecFloat* bestGap, Vector3* bestAxis)
{
    const __m128 x2 = _mm_add_ps(boxHalfX->v, boxHalfX->v);
    const __m128 y2 = _mm_add_ps(boxHalfY->v, boxHalfY->v);
    const __m128 z2 = _mm_add_ps(boxHalfZ->v, boxHalfZ->v);
    const __m128 k =
        _mm_add_ps(_mm_add_ps(_mm_sub_ps(boxCentre->v, boxHalfX->v), boxHalfY->v), boxHalfZ->v);
    const Vector3 capCentre(_mm_mul_ps(cylinderAxis->v, cylinderHalfLength->v));
    const Vector3 edges[3][2] = {{Vector3(k), Vector3(_mm_add_ps(k, x2))},
                                 {Vector3(_mm_sub_ps(k, y2)), Vector3(k)},
                                 {Vector3(_mm_sub_ps(k, z2)), Vector3(k)}};
    for (const auto& edge : edges)
    {
        Vector3 n;
        CircleSegmentDirection(&n, &capCentre, cylinderAxis, cylinderRadius, &edge[0], &edge[1]);
        Interval cylinder, box;
        ProjectCylinderCentred(&cylinder, &n, cylinderDirection, cylinderHalfLength,
                               cylinderRadius);
        ProjectBox(&box, &n, boxCentre, &boxUnitAxes[0], &boxUnitAxes[1], &boxUnitAxes[2],
                   &boxExtents[0], &boxExtents[1], &boxExtents[2]);
        UpdateBestAxisFromIntervals(&n, &cylinder, &box, bestGap, bestAxis);
    }
}

VecFloat* TestCylinderSegmentAxes(VecFloat* bestGap, Vector3* bestAxis,
                                  const Vector3* cylinderCentre, const Vector3* cylinderAxis,
                                  const VecFloat* halfLength, const VecFloat* radius,
                                  const Vector3* segmentCentre, const Vector3* segmentDirection,
                                  const VecFloat* segmentHalfLength,
                                  const VecFloat* parallelThreshold)
{
    const __m128 u = cylinderAxis->v;
    const Vector3 o(_mm_sub_ps(segmentCentre->v, cylinderCentre->v));
    const __m128 reach = _mm_mul_ps(segmentDirection->v, segmentHalfLength->v);
    const __m128 ePlus = _mm_add_ps(o.v, reach);
    const __m128 eMinus = _mm_sub_ps(o.v, reach);
    const __m128 b = _mm_sub_ps(eMinus, ePlus);
    const float threshold = parallelThreshold->Get();

    // 1. The cylinder axis: [-t, t] against the segment's interval.
    Interval cylinder, segment;
    const Vector4 negativeHalf(_mm_xor_ps(halfLength->v, _mm_set1_ps(-0.0f)));
    const Vector4 positiveHalf(halfLength->v);
    cylinder.StorePair(&negativeHalf, &positiveHalf);
    const Vector3 axis(u);
    ProjectSegment(&segment, &axis, &o, segmentDirection, segmentHalfLength);
    VecFloat sign;
    cylinder.IntervalGap(bestGap, &segment, &sign);
    bestAxis->v = _mm_mul_ps(u, sign.v);

    // 2. The axis across both, or across the cylinder towards the segment's nearer end.
    __m128 n2 = _mm_setzero_ps();
    bool usable = true;
    const __m128 uxb = vpu::Cross(u, b);
    if (Dot(uxb, uxb) < threshold)
    {
        n2 = vpu::Cross(u, vpu::Cross(ePlus, b));
        if (Dot(n2, n2) < threshold)
        {
            const __m128 k =
                std::fabs(Lane0(u)) < 0.5f ? _mm_setr_ps(1, 0, 0, 0) : _mm_setr_ps(0, 1, 0, 0);
            n2 = vpu::Cross(k, u);
        }
        n2 = vpu::NormalizeRefined(n2);
    }
    else
    {
        const __m128 m = vpu::Cross(u, uxb);
        const float s = -Dot(m, ePlus) / Dot(m, b);
        if (0.0f <= s && s <= 1.0f)
            n2 = vpu::NormalizeRefined(uxb);
        else
        {
            const __m128 end = s > 1.0f ? eMinus : ePlus;
            const __m128 across = vpu::Cross(u, vpu::Cross(end, u));
            // An end on the axis line gives no direction.
            usable = NormalizeAbove(across, vpu::SmallLengthSquared, 1, &n2);
        }
    }
    if (usable)
    {
        const Vector3 axis2(n2);
        const Vector4 negativeRadius(_mm_xor_ps(radius->v, _mm_set1_ps(-0.0f)));
        const Vector4 positiveRadius(radius->v);
        cylinder.StorePair(&negativeRadius, &positiveRadius);
        ProjectSegment(&segment, &axis2, &o, segmentDirection, segmentHalfLength);
        UpdateBestAxisFromIntervals(&axis2, &cylinder, &segment, bestGap, bestAxis);
    }

    // 3. The rim of the cap on the side of the foot of the perpendicular to the segment's line.
    const __m128 cap =
        Dot(vpu::Cross(b, vpu::Cross(b, ePlus)), u) < 0.0f ? u : _mm_xor_ps(u, _mm_set1_ps(-0.0f));
    const Vector3 rimCentre(_mm_mul_ps(cap, halfLength->v));
    const Vector3 rimAxis(cap);
    const Vector3 from(ePlus), to(eMinus);
    Vector3 n3;
    CircleSegmentDirection(&n3, &rimCentre, &rimAxis, radius, &from, &to);
    ProjectCylinderCentred(&cylinder, &n3, &axis, halfLength, radius);
    ProjectSegment(&segment, &n3, &o, segmentDirection, segmentHalfLength);
    UpdateBestAxisFromIntervals(&n3, &cylinder, &segment, bestGap, bestAxis);
    return bestGap;
}

uint32_t ReduceContactManifold(const Vector3* pointsOnA, const Vector3* pointsOnB, uint32_t count,
                               const Vector3* normal, uint32_t out[4])
{
    if (count == 0)
        return 0;
    const __m128 n = normal->v;

    // 1. The deepest pair.
    uint32_t i0 = 0;
    double deepest = Dot(_mm_sub_ps(pointsOnA[0].v, pointsOnB[0].v), n);
    for (uint32_t i = 1; i < count; ++i)
    {
        const double depth = Dot(_mm_sub_ps(pointsOnA[i].v, pointsOnB[i].v), n);
        if (depth < deepest)
        {
            deepest = depth;
            i0 = i;
        }
    }
    const __m128 e = pointsOnA[i0].v;

    // The first index with the largest score (strict comparisons: the earliest wins ties).
    auto largest = [&](auto score)
    {
        uint32_t best = 0;
        double bestScore = score(_mm_sub_ps(pointsOnA[0].v, e));
        for (uint32_t i = 1; i < count; ++i)
        {
            const double s = score(_mm_sub_ps(pointsOnA[i].v, e));
            if (s > bestScore)
            {
                bestScore = s;
                best = i;
            }
        }
        return best;
    };

    // 2. The farthest from it.
    const uint32_t i1 = largest([](__m128 k) { return double(Dot(k, k)); });
    out[0] = i0;
    if (i1 == i0)
        return 1;

    // 3. The farthest from their line.
    const __m128 m = _mm_sub_ps(pointsOnA[i1].v, e);
    const uint32_t i2 = largest(
        [&](__m128 k)
        {
            const __m128 c = vpu::Cross(k, m);
            return double(Dot(c, c));
        });
    out[1] = i1;
    out[2] = i2;
    if (i2 == i0 || i2 == i1)
        return 2;

    // 4. The one that widens the triangle (e, e + m, e + g) the most.
    const __m128 g = _mm_sub_ps(pointsOnA[i2].v, e);
    const __m128 nm = vpu::Cross(n, m);
    const float orientation = Dot(nm, g) >= 0.0f ? 1.0f : -1.0f;
    const __m128 edgeOut = Scale(nm, orientation);
    const __m128 otherOut = Scale(vpu::Cross(n, g), orientation);
    const __m128 gm = _mm_sub_ps(g, m);
    uint32_t i3 = i0;
    double bestScore = -1.0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const __m128 k = _mm_sub_ps(pointsOnA[i].v, e);
        __m128 c;
        if (!(double(Dot(k, edgeOut)) > 0.0))
            c = vpu::Cross(k, m);
        else if (double(Dot(k, otherOut)) > 0.0)
            c = vpu::Cross(k, g);
        else
            c = vpu::Cross(_mm_sub_ps(k, m), gm);
        const double s = Dot(c, c);
        if (s > bestScore)
        {
            bestScore = s;
            i3 = i;
        }
    }
    out[3] = i3;
    return (i3 != i0 && i3 != i1 && i3 != i2) ? 4 : 3;
}

} // namespace zw::collision

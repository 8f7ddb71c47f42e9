// Sphere and capsule contact kernels. Scalar decisions read lane 0 of splatted values; the
// normals use the refined reciprocal square root estimate and 1/d the refined reciprocal.
#include "External/Qv/Collision/kernels/SphereCapsuleContacts.h"

#include "External/Qv/Collision/kernels/PointPairContacts.h"

#include <cmath>

namespace zw::collision
{

namespace vpu = zw::math::vpu;

namespace
{

constexpr int32_t Handled = -1;

float Lane0(__m128 v)
{
    return _mm_cvtss_f32(v);
}

float Dot(__m128 a, __m128 b)
{
    return Lane0(vpu::Dot3(a, b));
}

__m128 Scaled(__m128 v, float s)
{
    return _mm_mul_ps(v, _mm_set1_ps(s));
}

// The maximum with the lower bound first, then the minimum with the upper bound.
float Clamp(float x, float lower, float upper)
{
    x = x < lower ? lower : x;
    return x > upper ? upper : x;
}

// min(limit, x) that keeps a NaN x, so that a parameter without a finite answer stays visible.
float UpperBound(float limit, float x)
{
    return limit < x ? limit : x;
}

// The common closing steps of the filtered kernels for count pairs whose first pair decides:
// the degenerate test, the reach test, the normal, and the offer to the output.
int32_t FinishPairs(ContactOutput* out, const Vector3* coreA, const Vector3* coreB, uint32_t count,
                    const VecFloat* radiusA, const VecFloat* radiusB, const VecFloat* tolerance,
                    const VecFloat* minDistanceSquared, bool strictReach)
{
    const __m128 v = _mm_sub_ps(coreA[0].v, coreB[0].v);
    const __m128 s = vpu::Dot3(v, v);
    const float s0 = Lane0(s);
    if (double(s0) < double(minDistanceSquared->Get()))
        return 0;
    const __m128 reach = _mm_add_ps(_mm_add_ps(radiusA->v, radiusB->v), tolerance->v);
    const float reachSquared = Lane0(_mm_mul_ps(reach, reach));
    const bool inReach = strictReach ? double(s0) < double(reachSquared) : s0 <= reachSquared;
    if (!inReach)
        return Handled;
    const Vector3 n(_mm_mul_ps(v, vpu::ReciprocalSqrtRefined(s)));
    if (OfferContactPairs(out, &n, radiusA, radiusB, coreA, coreB, count) ==
        ContactOffer::NotFinite)
        return 0;
    return Handled;
}

// The closest core points of two capsules whose axes are not parallel (c = axisA . axisB): A's
// lower end, A's upper end, then B's ends or the interior pair, first matching rule.
void CapsuleClosestPair(const Vector3* centerA, const Vector3* axisA, float a,
                        const Vector3* centerB, const Vector3* axisB, float b, float c, Vector3* pA,
                        Vector3* pB)
{
    const __m128 d = _mm_sub_ps(centerB->v, centerA->v);
    const float g = Dot(d, axisA->v);
    const float f = Dot(d, axisB->v);
    float t = -Clamp(f + c * a, -b, b);
    if (g + c * t <= -a)
    {
        pA->v = _mm_sub_ps(centerA->v, Scaled(axisA->v, a));
        pB->v = _mm_add_ps(centerB->v, Scaled(axisB->v, t));
        return;
    }
    t = Clamp(c * a - f, -b, b);
    if (g + c * t >= a)
    {
        pA->v = _mm_add_ps(centerA->v, Scaled(axisA->v, a));
        pB->v = _mm_add_ps(centerB->v, Scaled(axisB->v, t));
        return;
    }
    const float det = 1.0f - c * c;
    const float w = c * g - f;
    float s;
    if (w <= -det * b)
    {
        s = g - c * b;
        t = -b;
    }
    else if (w >= det * b)
    {
        s = g + c * b;
        t = b;
    }
    else
    {
        const float inverse = Lane0(vpu::ReciprocalRefined(_mm_set1_ps(det)));
        s = (g - c * f) * inverse;
        t = w * inverse;
    }
    pA->v = _mm_add_ps(centerA->v, Scaled(axisA->v, s));
    pB->v = _mm_add_ps(centerB->v, Scaled(axisB->v, t));
}

// The pairs of two parallel capsules: one pair when they lie end to end, else the two ends of
// their overlap along the axis. Returns the number of pairs.
uint32_t ParallelCapsulePairs(const Vector3* centerA, const Vector3* axisA, float a,
                              const Vector3* centerB, const Vector3* axisB, float b, float c,
                              Vector3 pA[2], Vector3 pB[2])
{
    const __m128 axisBSame = c < 0.0f ? _mm_xor_ps(axisB->v, _mm_set1_ps(-0.0f)) : axisB->v;
    const __m128 d = _mm_sub_ps(centerB->v, centerA->v);
    const float gf = Dot(d, axisA->v);
    const float ff = Dot(d, axisBSame);
    const double g = gf, f = ff, sum = double(a + b), diff = double(a - b);

    const __m128 aLower = _mm_sub_ps(centerA->v, Scaled(axisA->v, a));
    const __m128 aUpper = _mm_add_ps(centerA->v, Scaled(axisA->v, a));
    const __m128 bLower = _mm_sub_ps(centerB->v, Scaled(axisBSame, b));
    const __m128 bUpper = _mm_add_ps(centerB->v, Scaled(axisBSame, b));
    const __m128 bAtALower = _mm_sub_ps(centerB->v, Scaled(axisBSame, a + ff));
    const __m128 bAtAUpper = _mm_add_ps(centerB->v, Scaled(axisBSame, a - ff));
    const __m128 aAtBLower = _mm_add_ps(centerA->v, Scaled(axisA->v, gf - b));
    const __m128 aAtBUpper = _mm_add_ps(centerA->v, Scaled(axisA->v, gf + b));

    auto set = [&](uint32_t i, __m128 onA, __m128 onB)
    {
        pA[i].v = onA;
        pB[i].v = onB;
    };
    if (f >= g)
    {
        if (g >= sum)
            return set(0, aUpper, bLower), 1u;
        if (-f >= sum)
            return set(0, aLower, bUpper), 1u;
        if (-f >= diff && f >= diff)
            set(0, aLower, bAtALower), set(1, aUpper, bAtAUpper);
        else if (-f >= diff)
            set(0, aLower, bAtALower), set(1, aAtBUpper, bUpper);
        else if (diff >= g)
            set(0, aAtBLower, bLower), set(1, aAtBUpper, bUpper);
        else
            set(0, aAtBLower, bLower), set(1, aUpper, bAtAUpper);
        return 2u;
    }
    if (f >= sum)
        return set(0, aUpper, bLower), 1u;
    if (-g >= sum)
        return set(0, aLower, bUpper), 1u;
    if (f >= diff && -f >= diff)
        set(0, aUpper, bAtAUpper), set(1, aLower, bAtALower);
    else if (f >= diff)
        set(0, aUpper, bAtAUpper), set(1, aAtBLower, bLower);
    else if (diff >= -g)
        set(0, aAtBUpper, bUpper), set(1, aAtBLower, bLower);
    else
        set(0, aAtBUpper, bUpper), set(1, aLower, bAtALower);
    return 2u;
}

} // namespace

int32_t SphereSphereContact(ContactOutput* out, const Vector3* centerA, const VecFloat* radiusA,
                            const Vector3* centerB, const VecFloat* radiusB,
                            const VecFloat* tolerance, const VecFloat* minDistanceSquared)
{
    return FinishPairs(out, centerA, centerB, 1, radiusA, radiusB, tolerance, minDistanceSquared,
                       false);
}

int32_t CapsuleSphereContact(ContactOutput* out, const Vector3* center, const Vector3* axis,
                             const VecFloat* halfHeight, const VecFloat* capsuleRadius,
                             const Vector3* sphereCenter, const VecFloat* sphereRadius,
                             const VecFloat* tolerance, const VecFloat* minDistanceSquared)
{
    const float h = halfHeight->Get();
    const float t = Clamp(Dot(_mm_sub_ps(sphereCenter->v, center->v), axis->v), -h, h);
    const Vector3 onAxis(_mm_add_ps(center->v, Scaled(axis->v, t)));
    return FinishPairs(out, &onAxis, sphereCenter, 1, capsuleRadius, sphereRadius, tolerance,
                       minDistanceSquared, false);
}

int32_t CapsuleCapsuleContact(ContactOutput* out, const Vector3* centerA, const Vector3* axisA,
                              const VecFloat* halfHeightA, const VecFloat* radiusA,
                              const Vector3* centerB, const Vector3* axisB,
                              const VecFloat* halfHeightB, const VecFloat* radiusB,
                              const VecFloat* tolerance, const VecFloat* parallelCosineSquared,
                              const VecFloat* minDistanceSquared)
{
    const float a = halfHeightA->Get(), b = halfHeightB->Get();
    const float c = Dot(axisA->v, axisB->v);
    Vector3 pA[2], pB[2];
    uint32_t count = 1;
    if (double(c * c) > double(parallelCosineSquared->Get()))
        count = ParallelCapsulePairs(centerA, axisA, a, centerB, axisB, b, c, pA, pB);
    else
        CapsuleClosestPair(centerA, axisA, a, centerB, axisB, b, c, &pA[0], &pB[0]);
    return FinishPairs(out, pA, pB, count, radiusA, radiusB, tolerance, minDistanceSquared, true);
}

int32_t CapsuleCapsuleContactUnfiltered(ContactOutput* out, const Vector3* centerA,
                                        const Vector3* axisA, const VecFloat* halfHeightA,
                                        const VecFloat* radiusA, const Vector3* centerB,
                                        const Vector3* axisB, const VecFloat* halfHeightB,
                                        const VecFloat* radiusB, const VecFloat* tolerance,
                                        const VecFloat* parallelCosineSquared,
                                        const VecFloat* minDistanceSquared)
{
    const float a = halfHeightA->Get(), b = halfHeightB->Get();
    const __m128 e = _mm_sub_ps(centerA->v, centerB->v);
    const float c = Dot(axisA->v, axisB->v);
    const __m128 x = vpu::Cross(axisA->v, axisB->v);
    const __m128 f2 = vpu::Dot3(x, x);
    const float f2s = Lane0(f2);
    const float reach = Lane0(_mm_add_ps(_mm_add_ps(tolerance->v, radiusA->v), radiusB->v));
    const float reachSquared = reach * reach;
    const bool parallel = f2s < 1.0f - parallelCosineSquared->Get();
    const float eA = Dot(e, axisA->v), eB = Dot(e, axisB->v);
    const float alongA = eA - c * eB, alongB = eB - c * eA;

    Vector3 n, pA[2], pB[2];
    bool inReach;
    if (!parallel && std::fabs(alongB) <= b * f2s && std::fabs(alongA) <= a * f2s)
    {
        // The interior pair: the normal is the axes' cross product, turned towards A.
        n.v = _mm_mul_ps(x, vpu::ReciprocalSqrtRefined(f2));
        if (Dot(n.v, e) < 0.0f)
            n.v = _mm_xor_ps(n.v, _mm_set1_ps(-0.0f));
        const float inverse = Lane0(vpu::ReciprocalRefined(f2));
        pA[0].v = _mm_sub_ps(centerA->v, Scaled(axisA->v, alongA * inverse));
        pB[0].v = _mm_add_ps(centerB->v, Scaled(axisB->v, alongB * inverse));
        const float xe = Dot(x, e);
        inReach = xe * xe < reachSquared * f2s;
    }
    else
    {
        CapsuleClosestPair(centerA, axisA, a, centerB, axisB, b, c, &pA[0], &pB[0]);
        const __m128 u = _mm_sub_ps(pA[0].v, pB[0].v);
        const __m128 uu = vpu::Dot3(u, u);
        n.v = _mm_mul_ps(u, vpu::ReciprocalSqrtRefined(uu));
        if (!(Lane0(uu) > minDistanceSquared->Get()))
            return 0;
        const float gap =
            Dot(e, u) - std::fabs(Dot(axisA->v, u)) * a - std::fabs(Dot(axisB->v, u)) * b;
        inReach = gap * std::fabs(gap) < reachSquared * Lane0(uu);
    }
    if (!inReach)
        return 0;

    uint32_t count = 1;
    if (parallel)
    {
        // The two ends of the overlap, each projected within the plane normal to n.
        const __m128 axisBSame = c < 0.0f ? _mm_xor_ps(axisB->v, _mm_set1_ps(-0.0f)) : axisB->v;
        const float kA = Dot(axisA->v, n.v), kB = Dot(axisBSame, n.v), g = Dot(e, n.v);
        const float lambda = std::fabs(c) - kA * kB;
        const float lB = Dot(axisBSame, e), nA = Dot(axisA->v, e);
        const float invB = Lane0(vpu::ReciprocalRefined(_mm_set1_ps(1.0f - kB * kB)));
        const float invA = Lane0(vpu::ReciprocalRefined(_mm_set1_ps(1.0f - kA * kA)));
        const float tPlus = UpperBound(b, (lB - kB * g + lambda * a) * invB);
        const float sPlus = UpperBound(a, (kA * g - nA + lambda * b) * invA);
        const float tMinus = UpperBound(b, (lambda * a - (lB - kB * g)) * invB);
        const float sMinus = UpperBound(a, (lambda * b - (kA * g - nA)) * invA);
        Vector3 ends[4];
        ends[0].v = _mm_sub_ps(centerA->v, Scaled(axisA->v, sMinus));
        ends[1].v = _mm_sub_ps(centerB->v, Scaled(axisBSame, tMinus));
        ends[2].v = _mm_add_ps(centerA->v, Scaled(axisA->v, sPlus));
        ends[3].v = _mm_add_ps(centerB->v, Scaled(axisBSame, tPlus));
        if (IsFinite3(&ends[0]) && IsFinite3(&ends[1]) && IsFinite3(&ends[2]) &&
            IsFinite3(&ends[3]))
        {
            pA[0] = ends[0], pB[0] = ends[1], pA[1] = ends[2], pB[1] = ends[3];
            count = 2;
        }
    }

    Vector3 onA[2], onB[2];
    bool finite = IsFinite3(&n);
    for (uint32_t i = 0; i < count; ++i)
    {
        onA[i].v = _mm_sub_ps(pA[i].v, _mm_mul_ps(n.v, radiusA->v));
        onB[i].v = _mm_add_ps(pB[i].v, _mm_mul_ps(n.v, radiusB->v));
        finite = finite && IsFinite3(&onA[i]) && IsFinite3(&onB[i]);
    }
    if (!finite)
        return 0;
    out->WriteNormal(&n);
    const Vector4 all(_mm_castsi128_ps(_mm_set1_epi32(-1)));
    for (uint32_t i = 0; i < count; ++i)
        out->AddPointsIfNonZero(&onA[i], &onB[i], &all);
    return 1;
}

} // namespace zw::collision

// The cylinder's line segment test. The grown shape is the core cylinder (disc radius rho, half
// height h) swept by R = radius + fatness: a side of radius rho + R between -h and h, two flat
// caps of radius rho at +-(h + R) and two rims, quarter tori of major radius rho and minor radius
// R. The side and the caps are found in closed form; a rim needs a quartic's first root, searched
// only when the segment reaches the slab box around that rim.
#include "External/Qv/Collision/linetests/VolumeLineTests.h"

#include "External/Qv/Collision/linetests/QuarticSolvers.h"
#include "External/Qv/Collision/linetests/detail/LineCore.h"

#include <cmath>

namespace zw::collision
{

using namespace zw::math::vpu;
using namespace zw::collision::detail;

namespace
{

bool Miss(LineSegmentHit* result, Volume* volume)
{
    result->volume = volume;
    result->position.v = Zero();
    result->normal.v = Zero();
    result->feature.v = Zero();
    result->t = 0.0f;
    return false;
}

bool HitAt(LineSegmentHit* result, Volume* volume, __m128 start, __m128 delta, float t,
           __m128 normal, float fatness)
{
    if (std::isnan(t))
        return Miss(result, volume);
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    result->volume = volume;
    result->t = t;
    result->normal.v = normal;
    result->position.v = Sub(Add(start, Scale(delta, t)), Scale(normal, fatness));
    result->feature.v = Zero();
    return true;
}

// The point's offset from the rim circle (radius rho about the local z axis), in the rim frame.
__m128 RimOffset(__m128 p, float rho)
{
    const __m128 flat = _mm_and_ps(p, _mm_castsi128_ps(_mm_setr_epi32(-1, -1, 0, 0)));
    const float inverse = ReciprocalSqrt(Dot(flat, flat));
    return Sub(p, Scale(flat, rho * inverse));
}

} // namespace

bool CylinderIntersectLineSegmentCounted(Volume* volume, const Vector3* start, const Vector3* end,
                                         const Matrix44Affine* transform, LineSegmentHit* result,
                                         float fatness, LineTestCounters* counters)
{
    const __m128 S = start->v;
    const __m128 D = Sub(end->v, S);
    const float dd = Dot(D, D);
    const float inverseLength = ReciprocalSqrt(dd);
    const float L = dd * inverseLength;
    const __m128 u = Scale(D, inverseLength);

    const Matrix44Affine& own = volume->transform;
    const __m128 c0 =
        transform != nullptr ? TransformPoint(*transform, own.row[3].v) : own.row[3].v;
    const __m128 a =
        NormalizeRefined(transform != nullptr ? Rotate(*transform, own.row[2].v) : own.row[2].v);
    const float h = volume->typeWords.words[0];
    const float rho = volume->typeWords.words[1];
    const float R = volume->radius + fatness;

    // Cap slab.
    float capDistance;
    __m128 capNormal;
    bool capInside;
    const int capCrossing = SlabStep(&capDistance, &capNormal, &capInside, S, u, L, c0, a, h + R);
    if (!capInside && capCrossing != 1)
        return Miss(result, volume);
    const float x0 = Dot(Sub(S, c0), a);
    const float capT = capInside ? 0.0f : capDistance * inverseLength;

    // Side.
    float sideDistance;
    __m128 sideNormal;
    bool sideInside;
    const int sideEntry =
        CylinderSideStep(&sideDistance, &sideNormal, &sideInside, S, u, L, c0, a, rho + R);
    if (!sideInside && sideEntry != 1)
        return Miss(result, volume);
    const float x = x0 + sideDistance * Dot(u, a);
    if (std::fabs(x) < h)
        return HitAt(result, volume, S, D, sideInside ? 0.0f : sideDistance * inverseLength,
                     sideNormal, fatness);
    if (!(std::fabs(x) >= h))
        return Miss(result, volume);

    // Cap region of the cap on x's side.
    const float sign = x >= 0.0f ? 1.0f : -1.0f;
    const float rr = rho * rho;
    auto radial2 = [&](__m128 p)
    {
        const __m128 w = Sub(p, c0);
        const float along = Dot(w, a);
        return Dot(w, w) - along * along;
    };
    if (sideInside && std::fabs(x0) < h + R && radial2(S) < rr)
        return HitAt(result, volume, S, D, 0.0f, capNormal, fatness);
    if (capCrossing == 1 && radial2(Add(S, Scale(D, capT))) < rr)
        return HitAt(result, volume, S, D, capT, capNormal, fatness);

    // Rim: a frame about the rim's centre with a as its z axis.
    const __m128 helper =
        std::fabs(Lane0(a)) < 0.5f ? _mm_setr_ps(1, 0, 0, 0) : _mm_setr_ps(0, 1, 0, 0);
    const __m128 e1 = NormalizeRefined(Cross(a, helper));
    const __m128 e2 = Cross(a, e1);
    const __m128 k = Add(c0, Scale(a, sign * h));
    const __m128 w = Sub(S, k);
    const __m128 q = _mm_setr_ps(Dot(w, e1), Dot(w, e2), Dot(w, a), 0.0f);
    const __m128 v = _mm_setr_ps(Dot(D, e1), Dot(D, e2), Dot(D, a), 0.0f);

    // Slab prefilter against the box around the rim, the segment padded by 0.001.
    __m128 inverse, low, high;
    SetupFatLineDelta(&inverse, &low, &high, q, v, 0.001f, 1.0e-6f);
    const __m128 F = _mm_setr_ps(rho + R, rho + R, R, 0.0f);
    float enter = 0.0f, leave = 1.0f;
    ClipSlabs(&enter, &leave, inverse, low, high, Sub(Zero(), F), F);
    if (!(enter < leave))
        return Miss(result, volume);

    auto worldNormal = [&](__m128 local)
    {
        const __m128 n = NormalizeRefined(RimOffset(local, rho));
        return Add(Add(Scale(e1, Lane0(n)), Scale(e2, Lane0(SplatY(n)))),
                   Scale(a, Lane0(SplatZ(n))));
    };
    const __m128 tube = RimOffset(q, rho);
    if (Dot(tube, tube) <= R * R)
        return HitAt(result, volume, S, D, 0.0f, worldNormal(q), fatness);

    // The torus over the slab interval: P0 + sigma*V, sigma in [0, 1].
    const float span = leave - enter;
    Vector3 P0, V;
    P0.v = Add(q, Scale(v, enter));
    V.v = Scale(v, span);
    Vector4 m0, m1, m2, m3, m4;
    const Vector4 major(Splat(rho)), minor(Splat(R));
    TorusQuarticCoefficients4(&m0, &m1, &m2, &m3, &m4, &P0, &V, &major, &minor);
    const VecFloat c[5] = {VecFloat(m0.v), VecFloat(m1.v), VecFloat(m2.v), VecFloat(m3.v),
                           VecFloat(m4.v)};
    Vector4 root;
    int found;
    if (counters != nullptr)
        ++counters->rimRootSearches;
    const float px = P0.X(), py = P0.Y();
    if (px * px + py * py <= rr)
    {
        const VecFloat tolerance(0.005f);
        found = SmallestRealQuarticRoot(&root, &c[0], &c[1], &c[2], &c[3], &c[4], &tolerance);
    }
    else
        found = FirstQuarticRootNewton(&c[0], &c[1], &c[2], &c[3], &c[4], &root);
    float p = enter + span * root.X();
    if (!(found != 0 && std::fabs(p - 0.5f) < 0.5f + 0.005f * span))
        return Miss(result, volume);
    // The quartic's root is only as good as its 0.005 stopping step and its single-precision
    // coefficients; two Newton steps on the distance to the tube (whose slope along the segment
    // is the tube normal's component along it) bring it to the surface. A step larger than the
    // acceptance band would leave the root found, so it is not taken.
    for (int i = 0; i < 2; ++i)
    {
        const __m128 offset = RimOffset(Add(q, Scale(v, p)), rho);
        const float ll = Dot(offset, offset);
        const float inverse = ReciprocalSqrt(ll);
        const float slope = Dot(offset, v) * inverse;
        const float step = (ll * inverse - R) * Reciprocal(slope);
        if (!(std::fabs(step) <= 0.005f * span))
            break;
        p -= step;
    }
    p = p < 0.0f ? 0.0f : (p > 1.0f ? 1.0f : p);
    return HitAt(result, volume, S, D, p, worldNormal(Add(q, Scale(v, p))), fatness);
}

} // namespace zw::collision

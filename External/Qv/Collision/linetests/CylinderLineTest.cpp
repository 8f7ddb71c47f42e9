// The cylinder's line segment test and the swept sphere against a capped cylinder, over one sweep.
// The grown shape is the core cylinder (disc radius rho, half height h) swept by R: a side of
// radius rho + R between -h and h, two flat caps of radius rho at +-(h + R) and two rims, quarter
// tori of major radius rho and minor radius R. The side and the caps are found in closed form; a
// rim needs a quartic's first root, searched only when the segment reaches the slab box around
// that rim.
#include "External/Qv/Collision/linetests/SweptSphereTests.h"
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

// The point's component across the rim circle's plane (x, y of the rim frame).
__m128 Flat(__m128 p)
{
    return _mm_and_ps(p, _mm_castsi128_ps(_mm_setr_epi32(-1, -1, 0, 0)));
}

// The point's offset from the rim circle (radius rho about the local z axis), in the rim frame.
__m128 RimOffset(__m128 p, float rho)
{
    const __m128 flat = Flat(p);
    const float inverse = ReciprocalSqrt(Dot(flat, flat));
    return Sub(p, Scale(flat, rho * inverse));
}

bool IsFinite3(__m128 v)
{
    return std::isfinite(Lane0(v)) && std::isfinite(Lane0(SplatY(v))) &&
           std::isfinite(Lane0(SplatZ(v)));
}

} // namespace

namespace detail
{

CylinderSweep SweepCylinder(__m128 S, __m128 u, float L, float inverseLength, __m128 D, __m128 c0,
                            __m128 a, float h, float rho, float R, uint32_t* rimRootSearches)
{
    CylinderSweep out;
    auto leave = [&](CylinderWay way, float t = 0.0f, __m128 normal = Zero())
    {
        out.way = way;
        out.t = t;
        out.normal = normal;
        return out;
    };

    // Cap slab.
    float capDistance;
    __m128 capNormal;
    bool capInside;
    const int capCrossing = SlabStep(&capDistance, &capNormal, &capInside, S, u, L, c0, a, h + R);
    if (!capInside && capCrossing != 1)
        return leave(CylinderWay::OutsideCapSlab);
    const float x0 = Dot(Sub(S, c0), a);
    const float capT = capInside ? 0.0f : capDistance * inverseLength;

    // Side.
    float sideDistance;
    __m128 sideNormal;
    bool sideInside;
    const int sideEntry =
        CylinderSideStep(&sideDistance, &sideNormal, &sideInside, S, u, L, c0, a, rho + R);
    if (!sideInside && sideEntry != 1)
        return leave(CylinderWay::NoSideEntry);
    const float x = x0 + sideDistance * Dot(u, a);
    if (std::fabs(x) < h)
        return sideInside ? leave(CylinderWay::InsideSide, 0.0f, sideNormal)
                          : leave(CylinderWay::SideEntry, sideDistance * inverseLength, sideNormal);
    if (!(std::fabs(x) >= h))
        return leave(CylinderWay::RimRejected);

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
        return leave(CylinderWay::InsideCap, 0.0f, capNormal);
    if (capCrossing == 1 && radial2(Add(S, Scale(D, capT))) < rr)
        return leave(CylinderWay::CapDisc, capT, capNormal);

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
    float enter = 0.0f, exit = 1.0f;
    ClipSlabs(&enter, &exit, inverse, low, high, Sub(Zero(), F), F);
    if (!(enter < exit))
        return leave(CylinderWay::EmptyRimSlab);

    auto toWorld = [&](__m128 local)
    {
        return Add(Add(Scale(e1, Lane0(local)), Scale(e2, Lane0(SplatY(local)))),
                   Scale(a, Lane0(SplatZ(local))));
    };
    // Normal and rim point at the local centre p.
    auto rimLeave = [&](CylinderWay way, float t, __m128 p)
    {
        const __m128 flat = Flat(p);
        out.rimPoint = Add(k, toWorld(Scale(flat, rho * ReciprocalSqrt(Dot(flat, flat)))));
        return leave(way, t, toWorld(NormalizeRefined(RimOffset(p, rho))));
    };
    const __m128 tube = RimOffset(q, rho);
    if (Dot(tube, tube) <= R * R)
        return rimLeave(CylinderWay::InsideTube, 0.0f, q);

    // The torus over the slab interval: P0 + sigma*V, sigma in [0, 1].
    const float span = exit - enter;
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
    if (rimRootSearches != nullptr)
        ++*rimRootSearches;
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
        return leave(CylinderWay::RimRejected);
    // The quartic's root is only as good as its 0.005 stopping step and its single-precision
    // coefficients; two Newton steps on the distance to the tube (whose slope along the segment
    // is the tube normal's component along it) bring it to the surface. A step larger than the
    // acceptance band would leave the root found, so it is not taken.
    for (int i = 0; i < 2; ++i)
    {
        const __m128 offset = RimOffset(Add(q, Scale(v, p)), rho);
        const float ll = Dot(offset, offset);
        const float inverseRoot = ReciprocalSqrt(ll);
        const float slope = Dot(offset, v) * inverseRoot;
        const float step = (ll * inverseRoot - R) * Reciprocal(slope);
        if (!(std::fabs(step) <= 0.005f * span))
            break;
        p -= step;
    }
    p = p < 0.0f ? 0.0f : (p > 1.0f ? 1.0f : p);
    return rimLeave(CylinderWay::RimHit, p, Add(q, Scale(v, p)));
}

} // namespace detail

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

    const CylinderSweep sweep =
        SweepCylinder(S, u, L, inverseLength, D, c0, a, h, rho, R,
                      counters != nullptr ? &counters->rimRootSearches : nullptr);
    switch (sweep.way)
    {
    case CylinderWay::SideEntry:
    case CylinderWay::InsideSide:
    case CylinderWay::InsideCap:
    case CylinderWay::CapDisc:
    case CylinderWay::InsideTube:
    case CylinderWay::RimHit:
        return HitAt(result, volume, S, D, sweep.t, sweep.normal, fatness);
    default:
        return Miss(result, volume);
    }
}

bool SweptSphereCylinderHit(VecFloat* travel, Vector3* contactPoint, Vector3* normal,
                            int32_t* initiallyTouching, const Vector3* start,
                            const Vector3* direction, const VecFloat* distance,
                            const Vector3* cylinderCenter, const Vector3* cylinderAxis,
                            const VecFloat* halfHeight, const VecFloat* cylinderRadius,
                            const VecFloat* sphereRadius)
{
    const __m128 S = start->v;
    const __m128 u = direction->v;
    const float L = distance->Get();
    const __m128 D = Mul(u, distance->v);
    const float R = sphereRadius->Get();
    const CylinderSweep sweep =
        SweepCylinder(S, u, L, Reciprocal(L), D, cylinderCenter->v, cylinderAxis->v,
                      halfHeight->Get(), cylinderRadius->Get(), R, nullptr);

    bool hit = false;
    bool touching = false;
    __m128 moved = distance->v;
    __m128 point = Zero();
    __m128 n = Zero();
    switch (sweep.way)
    {
    case CylinderWay::NoSideEntry:
        point = Add(S, D);
        break;
    case CylinderWay::SideEntry:
    case CylinderWay::CapDisc:
    case CylinderWay::InsideSide:
    case CylinderWay::InsideCap:
        touching = sweep.way == CylinderWay::InsideSide || sweep.way == CylinderWay::InsideCap;
        hit = !touching;
        moved = Mul(distance->v, Splat(sweep.t));
        n = sweep.normal;
        point = Sub(Add(S, Mul(u, moved)), Scale(n, R));
        break;
    case CylinderWay::InsideTube:
    case CylinderWay::RimHit:
        touching = sweep.way == CylinderWay::InsideTube;
        hit = !touching;
        moved = Mul(distance->v, Splat(sweep.t));
        n = sweep.normal;
        point = sweep.rimPoint;
        break;
    default:
        break;
    }
    // A touch that cannot be stated in finite numbers (degenerate or non-finite input) is a miss.
    if ((hit || touching) && !(std::isfinite(Lane0(moved)) && IsFinite3(point) && IsFinite3(n)))
    {
        hit = touching = false;
        moved = distance->v;
        point = n = Zero();
    }
    travel->v = moved;
    contactPoint->v = point;
    normal->v = n;
    *initiallyTouching = touching ? 1 : 0;
    return hit;
}

} // namespace zw::collision

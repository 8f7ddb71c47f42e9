// The line segment tests of the sphere, capsule, box, triangle and cylinder volume types.
//
// Common set-up: D = end - start, L = |D| and u = D/L through the refined reciprocal square
// root; the volume's centre and axes are its transform's rows carried by the given transform.
// Each test finds the distance travelled to the first point inside the grown shape; Hit turns it
// into t = distance/L (0 for a start inside), clamped to [0, 1], a NaN being a miss.
#include "External/Qv/Collision/linetests/VolumeLineTests.h"

#include "External/Qv/Collision/linetests/QuarticSolvers.h"
#include "External/Qv/Collision/linetests/TriangleLineKernels.h"
#include "External/Qv/Collision/linetests/detail/LineCore.h"

#include <cmath>

namespace zw::collision
{

using namespace zw::math::vpu;
using namespace zw::collision::detail;

namespace
{

struct Segment
{
    __m128 start;
    __m128 delta;
    __m128 u;
    float length;
    float inverseLength;
};

Segment MakeSegment(const Vector3* start, const Vector3* end)
{
    Segment s;
    s.start = start->v;
    s.delta = Sub(end->v, start->v);
    const float dd = Dot(s.delta, s.delta);
    s.inverseLength = ReciprocalSqrt(dd);
    s.u = Scale(s.delta, s.inverseLength);
    s.length = dd * s.inverseLength;
    return s;
}

__m128 Centre(const Volume* volume, const Matrix44Affine* transform)
{
    const __m128 c = volume->transform.row[3].v;
    return transform != nullptr ? TransformPoint(*transform, c) : c;
}

__m128 Axis(const Volume* volume, const Matrix44Affine* transform, int row)
{
    const __m128 a = volume->transform.row[row].v;
    return transform != nullptr ? Rotate(*transform, a) : a;
}

bool Miss(LineSegmentHit* result, Volume* volume)
{
    result->volume = volume;
    result->position.v = Zero();
    result->normal.v = Zero();
    result->feature.v = Zero();
    result->t = 0.0f;
    return false;
}

bool HitAt(LineSegmentHit* result, Volume* volume, const Segment& s, float t, __m128 normal,
           __m128 feature, float fatness)
{
    if (std::isnan(t))
        return Miss(result, volume);
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    result->volume = volume;
    result->t = t;
    result->normal.v = normal;
    result->position.v = Sub(Add(s.start, Scale(s.delta, t)), Scale(normal, fatness));
    result->feature.v = feature;
    return true;
}

bool Hit(LineSegmentHit* result, Volume* volume, const Segment& s, const LineAnswer& answer,
         __m128 feature, float fatness)
{
    if (answer.state == Line_Miss)
        return Miss(result, volume);
    const float t = answer.state == Line_Inside ? 0.0f : answer.distance * s.inverseLength;
    return HitAt(result, volume, s, t, answer.normal, feature, fatness);
}

} // namespace

bool SphereIntersectLineSegment(Volume* volume, const Vector3* start, const Vector3* end,
                                const Matrix44Affine* transform, LineSegmentHit* result,
                                float fatness)
{
    const Segment s = MakeSegment(start, end);
    const LineAnswer answer =
        SphereLine(s.start, s.u, s.length, Centre(volume, transform), volume->radius + fatness);
    return Hit(result, volume, s, answer, Zero(), fatness);
}

bool CapsuleIntersectLineSegment(Volume* volume, const Vector3* start, const Vector3* end,
                                 const Matrix44Affine* transform, LineSegmentHit* result,
                                 float fatness)
{
    const Segment s = MakeSegment(start, end);
    const float h = volume->typeWords.words[0];
    const LineAnswer answer =
        CapsuleLine(s.start, s.u, s.length, Centre(volume, transform),
                    NormalizeRefined(Axis(volume, transform, 2)), h, volume->radius + fatness);
    // The end spheres are marked by the sign of their axial coordinate.
    const float mark = std::fabs(answer.axial) == h ? (answer.axial >= 0.0f ? 1.0f : -1.0f) : 0.0f;
    return Hit(result, volume, s, answer, _mm_set_ss(mark), fatness);
}

namespace
{

// Core-box coordinate within 1e-5 of the half extent: the sign of that face, else 0.
float FeatureLane(float core, float half)
{
    return std::fabs(std::fabs(core) - half) <= 1.0e-5f ? (core >= 0.0f ? 1.0f : -1.0f) : 0.0f;
}

} // namespace

bool BoxIntersectLineSegment(Volume* volume, const Vector3* start, const Vector3* end,
                             const Matrix44Affine* transform, LineSegmentHit* result, float fatness)
{
    const Segment seg = MakeSegment(start, end);
    const float R = volume->radius + fatness;
    const __m128 c0 = Centre(volume, transform);
    const __m128 r0 = Axis(volume, transform, 0);
    const __m128 r2 = Axis(volume, transform, 2);
    __m128 frame[3];
    frame[0] = NormalizeRefined(r0);
    frame[1] = NormalizeRefined(Cross(r2, r0));
    frame[2] = Cross(frame[0], frame[1]);

    const __m128 rel = Sub(seg.start, c0);
    float s[3], g[3], B[3], F[3];
    for (int i = 0; i < 3; ++i)
    {
        s[i] = Dot(rel, frame[i]);
        g[i] = Dot(seg.delta, frame[i]);
        B[i] = volume->typeWords.words[i];
        F[i] = B[i] + R;
    }

    // Slabs of the box grown by R on every face.
    float T = 0.0f, exit = 1.0f;
    // The face plane through which the segment enters, so the entry point lies on it exactly.
    int entryAxis = -1;
    float entryPlane = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        float entry, leave, plane = 0.0f;
        if (std::fabs(g[i]) < 1.0e-6f)
        {
            const bool within = std::fabs(s[i]) <= F[i];
            entry = within ? 0.0f : 1.0f;
            leave = within ? 1.0f : 0.0f;
        }
        else
        {
            const float r = Reciprocal(g[i]);
            const float t1 = (F[i] - s[i]) * r;
            const float t2 = (-F[i] - s[i]) * r;
            entry = t1 < t2 ? t1 : t2;
            leave = t1 < t2 ? t2 : t1;
            plane = t1 < t2 ? F[i] : -F[i];
        }
        if (!(entry <= leave))
            return Miss(result, volume);
        if (entry > T)
        {
            T = entry;
            entryAxis = i;
            entryPlane = plane;
        }
        exit = leave < exit ? leave : exit;
    }
    if (!(T <= exit && T >= 0.0f && T <= 1.0f))
        return Miss(result, volume);

    float p[3], sigma[3];
    int withinCore = 0, edgeAxis = -1;
    for (int i = 0; i < 3; ++i)
    {
        p[i] = i == entryAxis ? entryPlane : s[i] + T * g[i];
        sigma[i] = p[i] > 0.0f ? 1.0f : -1.0f;
        if (std::fabs(p[i]) <= B[i])
        {
            ++withinCore;
            edgeAxis = i;
        }
    }

    LineAnswer answer;
    float core[3] = {p[0], p[1], p[2]};
    // A box without rounding has no edge capsules: an entry through an edge or a corner keeps
    // the normal of the nearest face.
    if (withinCore >= 2 || !(R > 0.0f))
    {
        int k = 0;
        float best = INFINITY;
        for (int i = 0; i < 3; ++i)
        {
            const float a = std::fabs(F[i] - p[i]), b = std::fabs(p[i] + F[i]);
            const float d = a < b ? a : b;
            if (d < best)
            {
                best = d;
                k = i;
            }
        }
        const __m128 normal = Scale(frame[k], sigma[k]);
        core[k] -= sigma[k] * R;
        const __m128 feature = _mm_setr_ps(FeatureLane(core[0], B[0]), FeatureLane(core[1], B[1]),
                                           FeatureLane(core[2], B[2]), 0.0f);
        return HitAt(result, volume, seg, T, normal, feature, fatness);
    }

    int k = edgeAxis;
    if (withinCore == 0)
    {
        // Corner region: the edge along the axis whose core face plane the segment crosses
        // first (z when none is crossed within the segment).
        k = 2;
        float best = 1.0f;
        for (int i = 0; i < 3; ++i)
        {
            if (std::fabs(g[i]) < 1.0e-6f)
                continue;
            const float r = Reciprocal(g[i]);
            const float coreCrossing = (sigma[i] * B[i] - s[i]) * r;
            const float grownCrossing = (sigma[i] * F[i] - s[i]) * r;
            const float v = coreCrossing > grownCrossing ? coreCrossing : grownCrossing;
            if (v < best)
            {
                best = v;
                k = i;
            }
        }
    }
    // The edge's capsule, in the box's frame.
    float corner[3];
    for (int i = 0; i < 3; ++i)
        corner[i] = i == k ? 0.0f : sigma[i] * B[i];
    const __m128 localStart = _mm_setr_ps(s[0], s[1], s[2], 0.0f);
    const __m128 localU = Scale(_mm_setr_ps(g[0], g[1], g[2], 0.0f), seg.inverseLength);
    const __m128 unit[3] = {_mm_setr_ps(1, 0, 0, 0), _mm_setr_ps(0, 1, 0, 0),
                            _mm_setr_ps(0, 0, 1, 0)};
    answer = CapsuleLine(localStart, localU, seg.length,
                         _mm_setr_ps(corner[0], corner[1], corner[2], 0.0f), unit[k], B[k], R);
    if (answer.state == Line_Miss)
        return Miss(result, volume);
    const float n[3] = {Lane0(answer.normal), Lane0(SplatY(answer.normal)),
                        Lane0(SplatZ(answer.normal))};
    answer.normal = Add(Add(Scale(frame[0], n[0]), Scale(frame[1], n[1])), Scale(frame[2], n[2]));
    corner[k] = answer.axial;
    const __m128 feature = _mm_setr_ps(FeatureLane(corner[0], B[0]), FeatureLane(corner[1], B[1]),
                                       FeatureLane(corner[2], B[2]), 0.0f);
    return Hit(result, volume, seg, answer, feature, fatness);
}

bool TriangleIntersectLineSegment(Volume* volume, const Vector3* start, const Vector3* end,
                                  const Matrix44Affine* transform, LineSegmentHit* result,
                                  float fatness)
{
    Vector3 v0, v1, v2;
    static_cast<TriangleVolume*>(volume)->GetVertices(&v0, &v1, &v2, transform);
    Vector3 delta;
    delta.v = Sub(end->v, start->v);
    const int hit = (volume->flags & VolumeFlag_OneSided) != 0
                        ? IntersectFatLineTriangleOneSided(result, start, &delta, &v0, &v1, &v2,
                                                           fatness, volume->radius)
                        : IntersectFatLineTriangleTwoSided(result, start, &delta, &v0, &v1, &v2,
                                                           fatness, volume->radius);
    result->volume = volume;
    return hit != 0;
}

bool CylinderIntersectLineSegment(Volume* volume, const Vector3* start, const Vector3* end,
                                  const Matrix44Affine* transform, LineSegmentHit* result,
                                  float fatness)
{
    return CylinderIntersectLineSegmentCounted(volume, start, end, transform, result, fatness,
                                               nullptr);
}

} // namespace zw::collision

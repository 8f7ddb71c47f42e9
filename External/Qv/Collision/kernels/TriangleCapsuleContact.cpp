// Triangle-capsule contact. The segment point of parameter s is P - s*D (P the centre, D the
// axis, s in [-h, h]); pairs are (T on the triangle, S on the segment). Divisions by squared
// lengths and by the edge determinant use the refined reciprocal estimate, the normal the refined
// reciprocal square root.
#include "External/Qv/Collision/kernels/TriangleCapsuleContact.h"

#include "External/Qv/Collision/kernels/PointPairContacts.h"

#include <cmath>
#include <initializer_list>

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

__m128 Scaled(__m128 v, float s)
{
    return _mm_mul_ps(v, _mm_set1_ps(s));
}

float Reciprocal(float d)
{
    return Lane0(vpu::ReciprocalRefined(_mm_set1_ps(d)));
}

float Clamp(float x, float lower, float upper)
{
    x = x < lower ? lower : x;
    return x > upper ? upper : x;
}

struct Segment
{
    __m128 p, d; // centre and unit axis
    float h;

    __m128 At(float s) const { return _mm_sub_ps(p, Scaled(d, s)); }
};

// Up to two pairs; the first decides the normal.
struct Pairs
{
    Vector3 t[2], s[2];
    uint32_t count = 0;
    bool through = false; // the segment passes through the triangle: no normal

    void Add(__m128 onTriangle, __m128 onSegment)
    {
        t[count].v = onTriangle;
        s[count].v = onSegment;
        ++count;
    }
};

float DistanceSquared(__m128 a, __m128 b)
{
    const __m128 d = _mm_sub_ps(a, b);
    return Dot(d, d);
}

// Orders two pairs so that the nearer one comes first.
void NearerFirst(Pairs* pairs)
{
    if (pairs->count == 2 && DistanceSquared(pairs->t[1].v, pairs->s[1].v) <
                                 DistanceSquared(pairs->t[0].v, pairs->s[0].v))
    {
        const Vector3 t = pairs->t[0], s = pairs->s[0];
        pairs->t[0] = pairs->t[1], pairs->s[0] = pairs->s[1];
        pairs->t[1] = t, pairs->s[1] = s;
    }
}

// The axis is not parallel to the face: vertices, then edges, then the face.
void GeneralPair(const __m128 v[3], const Segment& seg, Pairs* pairs)
{
    for (int i = 0; i < 3; ++i)
    {
        const __m128 vertex = v[i];
        const float s = Clamp(Dot(seg.d, _mm_sub_ps(seg.p, vertex)), -seg.h, seg.h);
        const __m128 q = seg.At(s);
        const __m128 qv = _mm_sub_ps(q, vertex);
        if (Dot(_mm_sub_ps(v[(i + 1) % 3], vertex), qv) <= 0.0f &&
            Dot(_mm_sub_ps(v[(i + 2) % 3], vertex), qv) <= 0.0f)
        {
            pairs->Add(vertex, q);
            return;
        }
    }

    // Edges from c to b, from a to c, from b to a; w runs from the third vertex to the start.
    const int starts[3] = {2, 0, 1}, ends[3] = {1, 2, 0}, thirds[3] = {0, 1, 2};
    for (int k = 0; k < 3; ++k)
    {
        const __m128 vertex = v[starts[k]];
        const __m128 e = _mm_sub_ps(v[ends[k]], vertex);
        const __m128 w = _mm_sub_ps(vertex, v[thirds[k]]);
        const __m128 r = _mm_sub_ps(seg.p, vertex);
        const float ee = Dot(e, e), de = Dot(seg.d, e), dr = Dot(seg.d, r), er = Dot(e, r);
        const float den = ee - de * de;
        const float num = ee * dr - er * de;
        if (std::fabs(seg.h * den) <= std::fabs(num))
        {
            const float s = std::copysign(seg.h, num);
            const float t = er - s * de;
            const __m128 q = seg.At(s);
            const float inverse = Reciprocal(ee);
            const __m128 across = _mm_sub_ps(w, Scaled(e, Dot(w, e) * inverse));
            if (t >= 0.0f && t < ee && Dot(across, _mm_sub_ps(q, vertex)) >= 0.0f)
            {
                pairs->Add(_mm_add_ps(vertex, Scaled(e, t * inverse)), q);
                return;
            }
        }
        else
        {
            const float inverse = Reciprocal(den);
            const float s = num * inverse;
            const float t = er - dr * de;
            if (t >= 0.0f && t < den && den * Dot(w, r) >= num * Dot(w, seg.d) + t * Dot(w, e))
            {
                pairs->Add(_mm_add_ps(vertex, Scaled(e, t * inverse)), seg.At(s));
                return;
            }
        }
    }

    const __m128 n = vpu::Cross(_mm_sub_ps(v[1], v[2]), _mm_sub_ps(v[0], v[1]));
    const float d = Dot(n, _mm_sub_ps(seg.p, v[0]));
    const float nd = Dot(n, seg.d);
    if (std::fabs(d) < std::fabs(seg.h * nd))
    {
        pairs->through = true;
        return;
    }
    const float s = std::copysign(seg.h, nd * d);
    const __m128 onSegment = seg.At(s);
    const float height = (d - s * nd) * Reciprocal(Dot(n, n));
    pairs->Add(_mm_sub_ps(onSegment, Scaled(n, height)), onSegment);
}

// The closest points of the segment and the edge from v to v + e: parameters along the segment
// (0 at the end P + h*D) and along the edge, both in [0, 1].
void SegmentEdgeClosest(const Segment& seg, __m128 v, __m128 e, __m128* onSegment, __m128* onEdge)
{
    const __m128 p1 = _mm_add_ps(seg.p, Scaled(seg.d, seg.h));
    const __m128 d1 = Scaled(seg.d, -2.0f * seg.h);
    const __m128 r = _mm_sub_ps(p1, v);
    const float a = Dot(d1, d1), ee = Dot(e, e), f = Dot(e, r);
    float sigma = 0.0f, tau = 0.0f;
    if (a <= vpu::SmallLengthSquared)
        tau = ee <= vpu::SmallLengthSquared ? 0.0f : Clamp(f / ee, 0.0f, 1.0f);
    else
    {
        const float c = Dot(d1, r);
        if (ee <= vpu::SmallLengthSquared)
            sigma = Clamp(-c / a, 0.0f, 1.0f);
        else
        {
            const float b = Dot(d1, e);
            const float denominator = a * ee - b * b;
            sigma = denominator > 0.0f ? Clamp((b * f - c * ee) / denominator, 0.0f, 1.0f) : 0.0f;
            tau = (b * sigma + f) / ee;
            if (tau < 0.0f)
            {
                tau = 0.0f;
                sigma = Clamp(-c / a, 0.0f, 1.0f);
            }
            else if (tau > 1.0f)
            {
                tau = 1.0f;
                sigma = Clamp((b - c) / a, 0.0f, 1.0f);
            }
        }
    }
    *onSegment = _mm_add_ps(p1, Scaled(d1, sigma));
    *onEdge = _mm_add_ps(v, Scaled(e, tau));
}

// The segment beside the edge from u to v0, which runs along the axis: the ends of their overlap
// along it, or the nearer vertex with the nearer segment end when they do not overlap.
void EdgeOverlapPairs(const Segment& seg, __m128 u, __m128 v0, Pairs* pairs)
{
    const __m128 edge = _mm_sub_ps(v0, u);
    const __m128 along = Dot(seg.d, edge) < 0.0f ? _mm_xor_ps(seg.d, _mm_set1_ps(-0.0f)) : seg.d;
    const float length = Dot(along, edge);
    const float p0 = Dot(along, _mm_sub_ps(seg.p, u));
    if (p0 + seg.h < 0.0f)
    {
        pairs->Add(u, _mm_add_ps(seg.p, Scaled(along, seg.h)));
        return;
    }
    if (p0 - seg.h > length)
    {
        pairs->Add(v0, _mm_sub_ps(seg.p, Scaled(along, seg.h)));
        return;
    }
    const float lower = std::fmax(0.0f, p0 - seg.h), upper = std::fmin(length, p0 + seg.h);
    const float inverse = Reciprocal(length);
    for (float x : {lower, upper})
    {
        // A vertex where the overlap ends at one.
        const __m128 onEdge = x <= 0.0f     ? u
                              : x >= length ? v0
                                            : _mm_add_ps(u, Scaled(edge, x * inverse));
        pairs->Add(onEdge, _mm_add_ps(seg.p, Scaled(along, x - p0)));
        if (upper <= lower)
            break;
    }
    NearerFirst(pairs);
}

// The axis is parallel to the face. parallelEdge (-1 for none) names the edge k, from v[k] to
// v[(k + 1) % 3], that runs along the axis.
void ParallelPairs(const __m128 v[3], const Segment& seg, int parallelEdge, Pairs* pairs)
{
    const __m128 n = vpu::Cross(_mm_sub_ps(v[0], v[1]), _mm_sub_ps(v[2], v[0]));
    const float nn = Dot(n, n);

    // The part of the segment over the triangle: each edge's inward side, within the plane. A
    // segment of no length (a zero axis) is a single point.
    const bool point = Dot(seg.d, seg.d) * seg.h * seg.h <= vpu::SmallLengthSquared;
    float lower = -seg.h, upper = point ? -seg.h : seg.h;
    bool over = true;
    for (int k = 0; k < 3 && over; ++k)
    {
        const __m128 start = v[k];
        __m128 inward = vpu::Cross(n, _mm_sub_ps(v[(k + 1) % 3], start));
        if (Dot(inward, _mm_sub_ps(v[(k + 2) % 3], start)) < 0.0f)
            inward = _mm_xor_ps(inward, _mm_set1_ps(-0.0f));
        const float alpha = Dot(inward, _mm_sub_ps(seg.p, start)), beta = Dot(inward, seg.d);
        // alpha - s*beta >= 0 keeps the point on the inward side.
        if (beta > 0.0f)
            upper = std::fmin(upper, alpha / beta);
        else if (beta < 0.0f)
            lower = std::fmax(lower, alpha / beta);
        else if (!(alpha >= 0.0f))
            over = false;
        over = over && lower <= upper;
    }
    if (over)
    {
        const float inverse = Reciprocal(nn);
        float heights[2];
        for (float s : {lower, upper})
        {
            const __m128 onSegment = seg.At(s);
            const float height = Dot(n, _mm_sub_ps(onSegment, v[0]));
            heights[pairs->count] = height;
            pairs->Add(_mm_sub_ps(onSegment, Scaled(n, height * inverse)), onSegment);
            if (upper <= lower)
                break;
        }
        // Parallel to the face alone, a segment that crosses the plane over the triangle has no
        // normal; along an edge it keeps its pairs and the first pair's normal.
        if (parallelEdge < 0 && pairs->count == 2 && heights[0] * heights[1] < 0.0f)
            pairs->through = true;
        NearerFirst(pairs);
        return;
    }

    // Outside the triangle's prism: the nearest pair over the three edges, or the overlap with the
    // edge along the axis when that edge is (within rounding) as near as any.
    float best = INFINITY, parallelDistance = INFINITY;
    __m128 bestT = v[0], bestS = seg.p;
    for (int k = 0; k < 3; ++k)
    {
        __m128 onSegment, onEdge;
        SegmentEdgeClosest(seg, v[k], _mm_sub_ps(v[(k + 1) % 3], v[k]), &onSegment, &onEdge);
        const float distance = DistanceSquared(onSegment, onEdge);
        if (k == parallelEdge)
            parallelDistance = distance;
        if (distance < best)
        {
            best = distance;
            bestT = onEdge;
            bestS = onSegment;
        }
    }
    if (parallelEdge >= 0 && parallelDistance <= best * (1.0f + 1e-4f) + vpu::SmallLengthSquared)
    {
        EdgeOverlapPairs(seg, v[parallelEdge], v[(parallelEdge + 1) % 3], pairs);
        return;
    }
    pairs->Add(bestT, bestS);
}

} // namespace

int32_t TriangleCapsuleContact(ContactOutput* out, const Vector3* a, const Vector3* b,
                               const Vector3* c, const VecFloat* triangleRadius,
                               const Vector3* center, const Vector3* axis,
                               const VecFloat* halfHeight, const VecFloat* capsuleRadius,
                               const VecFloat* tolerance, const VecFloat* parallelCosineSquared,
                               const VecFloat* minDistanceSquared)
{
    const __m128 v[3] = {a->v, b->v, c->v};
    const Segment seg{center->v, axis->v, halfHeight->Get()};
    const float e = parallelCosineSquared->Get();
    const __m128 n = vpu::Cross(_mm_sub_ps(a->v, b->v), _mm_sub_ps(c->v, a->v));
    const float dn = Dot(seg.d, n);

    Pairs pairs;
    if (dn * dn >= (1.0f - e) * Dot(n, n))
        GeneralPair(v, seg, &pairs);
    else
    {
        // Edges in the order a-b, c-a, b-c, each named by the index of its first vertex in the
        // order a, b, c (edge k runs from v[k] to v[(k + 1) % 3]).
        const int edges[3] = {0, 2, 1};
        int parallelEdge = -1;
        for (int k : edges)
        {
            const __m128 u = _mm_sub_ps(v[(k + 1) % 3], v[k]);
            const float du = Dot(seg.d, u);
            if (du * du > e * Dot(u, u))
            {
                parallelEdge = k;
                break;
            }
        }
        ParallelPairs(v, seg, parallelEdge, &pairs);
    }
    if (pairs.through || pairs.count == 0)
        return 0;

    const __m128 first = _mm_sub_ps(pairs.t[0].v, pairs.s[0].v);
    const __m128 squared = vpu::Dot3(first, first);
    const float s0 = Lane0(squared);
    if (s0 < minDistanceSquared->Get())
        return 0;
    const __m128 reach = _mm_add_ps(_mm_add_ps(triangleRadius->v, capsuleRadius->v), tolerance->v);
    if (double(Lane0(_mm_mul_ps(reach, reach))) <= double(s0))
        return -1;
    const Vector3 normal(_mm_mul_ps(first, vpu::ReciprocalSqrtRefined(squared)));
    if (OfferContactPairs(out, &normal, triangleRadius, capsuleRadius, pairs.t, pairs.s,
                          pairs.count) == ContactOffer::NotFinite)
        return 0;
    return -1;
}

} // namespace zw::collision

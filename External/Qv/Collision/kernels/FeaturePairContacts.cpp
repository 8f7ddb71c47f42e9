// The feature-pair routines work on the plain three-float vectors of Float3.h; the record's arrays
// take the results as Vector3 with a zero fourth lane. Side values of a face's edges are taken
// about the face's own winding relative to the normal, so an inside test is "on the inner side of
// every edge" for either winding where a routine allows both.
#include "External/Qv/Collision/kernels/FeaturePairContacts.h"

#include "External/Qv/Collision/kernels/Float3.h"

#include <cmath>
#include <initializer_list>

namespace zw::collision
{
namespace
{

using detail::Cross;
using detail::Dot;
using detail::V3;
using detail::operator+;
using detail::operator-;
using detail::operator*;

V3 Load(const Vector3& v)
{
    return detail::Load(&v);
}
V3 operator-(V3 a)
{
    return {-a.x, -a.y, -a.z};
}
float Length2(V3 a)
{
    return Dot(a, a);
}
float Clamp01(float t)
{
    return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
}

constexpr float ZeroLength2 = 1e-30f;
constexpr float Perpendicular = 1e-37f;
constexpr float FarAway = 1e37f;
constexpr uint32_t MaxFaceVertices = 64;

// Appends one pair unless the record is full.
void Append(ContactPointPairs& out, V3 a, V3 b)
{
    if (out.mCount >= out.mCapacity)
        return;
    out.mPointsA[out.mCount] = detail::Store(a);
    out.mPointsB[out.mCount] = detail::Store(b);
    ++out.mCount;
}

// The point where the line through p along n meets the plane through q with normal m.
V3 ProjectAlong(V3 p, V3 n, V3 q, V3 m)
{
    return p + n * (Dot(m, q - p) / Dot(m, n));
}

V3 ClosestOnSegment(V3 a, V3 b, V3 p)
{
    const V3 d = b - a;
    const float l = Length2(d);
    const float t = l > ZeroLength2 ? Clamp01(Dot(p - a, d) / l) : 0.0f;
    return a + d * t;
}

V3 Unit(V3 a)
{
    return a * (1.0f / std::sqrt(Length2(a)));
}

struct Face
{
    V3 v[MaxFaceVertices];
    uint32_t count;
    V3 normal; // (V1 - V0) x (V2 - V1)

    Face(const Vector3* vertices, uint32_t n) : count(n < MaxFaceVertices ? n : MaxFaceVertices)
    {
        for (uint32_t i = 0; i < count; ++i)
            v[i] = Load(vertices[i]);
        normal = Cross(v[1] - v[0], v[2] - v[1]);
    }
    V3 Edge(uint32_t i) const { return v[(i + 1) % count] - v[i]; }
    V3 Project(V3 p, V3 n) const { return ProjectAlong(p, n, v[0], normal); }
    // Seen along n: p on the inner side of (or on) every edge, for the face's own winding.
    bool Contains(V3 p, V3 n) const
    {
        const float sense = Dot(normal, n) < 0.0f ? 1.0f : -1.0f;
        for (uint32_t i = 0; i < count; ++i)
        {
            if (sense * Dot(Cross(n, Edge(i)), v[i] - p) < 0.0f)
                return false;
        }
        return true;
    }
};

// The face-against-point rule: edge i is chosen when p lies outside it (or on it), the next edge
// does not also claim p beyond its start, and p lies beyond edge i's start or outside the previous
// edge. Later edges take priority; no edge chosen means p lies over the face.
void FacePoint(ContactPointPairs& out, V3 n, const Face& face, V3 p, bool eitherWinding)
{
    V3 side = n;
    if (eitherWinding && Dot(n, face.normal) > 0.0f)
        side = -n;
    bool outside[MaxFaceVertices], beyond[MaxFaceVertices];
    const uint32_t N = face.count;
    for (uint32_t i = 0; i < N; ++i)
    {
        const V3 e = face.Edge(i);
        outside[i] = Dot(Cross(side, e), p - face.v[i]) >= 0.0f;
        beyond[i] = Dot(p - face.v[i], e) >= 0.0f;
    }
    for (uint32_t k = N; k-- > 0;)
    {
        const uint32_t next = (k + 1) % N, previous = (k + N - 1) % N;
        if (outside[k] && !(outside[next] && beyond[next]) && (beyond[k] || !outside[previous]))
        {
            Append(out, ClosestOnSegment(face.v[k], face.v[next], p), p);
            return;
        }
    }
    Append(out, face.Project(p, n), p);
}

// The three phases of a face against a segment: along an edge, clipped by the edge planes, or the
// closest features.
void FaceSegment(ContactPointPairs& out, V3 n, const Face& face, V3 s0, V3 s1, float threshold)
{
    const uint32_t N = face.count;
    const V3 F = s1 - s0;
    float d[MaxFaceVertices], I[MaxFaceVertices], ratio[MaxFaceVertices];
    for (uint32_t i = 0; i < N; ++i)
    {
        const V3 e = face.Edge(i);
        const V3 outward = Cross(n, e);
        d[i] = Dot(outward, face.v[i] - s0);
        I[i] = Dot(F, outward);
        const float J = Dot(F, e);
        ratio[i] = (std::fabs(J) > Perpendicular && (d[i] < 0.0f || d[i] < I[i]))
                       ? std::fabs(I[i] / J)
                       : 2.0f;
    }

    // Phase 1: the lowest edge only on a strict minimum over the later ones.
    uint32_t k = N - 1;
    for (uint32_t i = 0; i + 1 < N; ++i)
    {
        bool strictly = true;
        for (uint32_t j = i + 1; j < N; ++j)
            strictly = strictly && ratio[i] < ratio[j];
        if (strictly)
        {
            k = i;
            break;
        }
    }
    if (std::sqrt(1.0f - threshold) > ratio[k])
    {
        V3 a = face.v[k];
        V3 f = face.Edge(k);
        if (Dot(f, F) < 0.0f)
        {
            a = face.v[(k + 1) % N];
            f = -f;
        }
        const float ff = Length2(f);
        const float h = Dot(s0 - a, f) / ff, g = Dot(s1 - a, f) / ff;
        const float lo = h > 0.0f ? h : 0.0f, hi = g < 1.0f ? g : 1.0f;
        if (hi > lo)
        {
            for (float t : {lo, hi})
                Append(out, a + f * t, s0 + F * ((t - h) / (g - h)));
            return;
        }
    }

    // Phase 2: clip the segment by the edge planes.
    bool clipped = true;
    for (uint32_t i = 0; i < N; ++i)
        clipped = clipped && !(d[i] < 0.0f && d[i] < I[i]);
    if (clipped)
    {
        float tmin = 0.0f, tmax = 1.0f;
        int32_t entry = -1, exit = -1;
        for (uint32_t i = 0; i < N; ++i)
        {
            const float t = d[i] / I[i];
            if (I[i] < -Perpendicular && t > tmin)
            {
                tmin = t;
                entry = int32_t(i);
            }
            else if (I[i] > Perpendicular && t < tmax)
            {
                tmax = t;
                exit = int32_t(i);
            }
        }
        if (tmax > tmin)
        {
            const V3 k3 = Cross(F, n);
            auto edgePoint = [&](int32_t i)
            {
                const V3 a = face.v[i];
                const V3 e = face.Edge(uint32_t(i));
                return a + e * (Dot(s0 - a, k3) / Dot(e, k3));
            };
            Append(out, entry >= 0 ? edgePoint(entry) : face.Project(s0, n), s0 + F * tmin);
            Append(out, exit >= 0 ? edgePoint(exit) : face.Project(s1, n), s0 + F * tmax);
            return;
        }
    }

    // Phase 3: the nearest of the edges' closest points to the ends and the segment's to the
    // vertices; the earlier candidate wins a tie.
    float best = FarAway;
    V3 bestA{}, bestB{};
    auto offer = [&](V3 a, V3 b)
    {
        const float l = Length2(a - b);
        if (l < best)
        {
            best = l;
            bestA = a;
            bestB = b;
        }
    };
    for (uint32_t i = 0; i < N; ++i)
    {
        const V3 a = face.v[i], b = face.v[(i + 1) % N];
        offer(ClosestOnSegment(a, b, s0), s0);
        offer(ClosestOnSegment(a, b, s1), s1);
        offer(b, ClosestOnSegment(s0, s1, b));
    }
    Append(out, bestA, bestB);
}

// The closest points of two segments (parameters clamped).
void ClosestSegmentPoints(V3 a0, V3 a1, V3 b0, V3 b1, V3* onA, V3* onB)
{
    const V3 u = a1 - a0, v = b1 - b0, w = a0 - b0;
    const float a = Length2(u), e = Length2(v), b = Dot(u, v), c = Dot(u, w), f = Dot(v, w);
    float s = 0.0f, t = 0.0f;
    if (a <= ZeroLength2 && e <= ZeroLength2)
    {
    }
    else if (a <= ZeroLength2)
        t = Clamp01(f / e);
    else if (e <= ZeroLength2)
        s = Clamp01(-c / a);
    else
    {
        const float denominator = a * e - b * b;
        s = denominator > 0.0f ? Clamp01((b * f - c * e) / denominator) : 0.0f;
        t = (b * s + f) / e;
        if (t < 0.0f)
        {
            t = 0.0f;
            s = Clamp01(-c / a);
        }
        else if (t > 1.0f)
        {
            t = 1.0f;
            s = Clamp01((b - c) / a);
        }
    }
    *onA = a0 + u * s;
    *onB = b0 + v * t;
}

// The disc's extreme points c + F', c + E, c - F', c - E for a face of unit normal o.
void ExtremePoints(V3 out[4], V3 c, V3 m, float r, V3 o)
{
    V3 across = Cross(o, m);
    if (Length2(across) < 1e-6f)
    {
        const V3 axis = std::fabs(o.y) < std::fabs(o.x) ? V3{0, 1, 0} : V3{1, 0, 0};
        across = Cross(o, axis);
    }
    const V3 E = Unit(across) * r;
    const V3 F = Cross(E, m);
    out[0] = c + F;
    out[1] = c + E;
    out[2] = c - F;
    out[3] = c - E;
}

// A face's unit normal for the disc routines, n when the face is degenerate.
V3 DiscFaceNormal(V3 cross, float r, V3 n)
{
    return Length2(cross) <= 1e-10f * r ? n : Unit(cross);
}

} // namespace

void ContactPointsPointPoint(ContactPointPairs& out, const Vector3&, const Vector3& a,
                             const Vector3& b)
{
    Append(out, Load(a), Load(b));
}

void ContactPointsSegmentPoint(ContactPointPairs& out, const Vector3& normal, const Vector3& s0v,
                               const Vector3& s1v, const Vector3& pv)
{
    const V3 n = Load(normal), s0 = Load(s0v), p = Load(pv);
    const V3 d = Load(s1v) - s0;
    const V3 across = d - n * Dot(d, n);
    const V3 q = (p - s0) - n * Dot(p - s0, n);
    const float l = Length2(across);
    const float t = l > ZeroLength2 ? Clamp01(Dot(q, across) / l) : 0.0f;
    Append(out, s0 + d * t, p);
}

void ContactPointsDiscPoint(ContactPointPairs& out, const Vector3& normal, const Vector3& centre,
                            const Vector3& discNormal, const VecFloat& radius, const Vector3& pv)
{
    const V3 n = Load(normal), c = Load(centre), m = Load(discNormal), p = Load(pv);
    const float r = radius.Get();
    V3 q = ProjectAlong(p, n, c, m);
    const float l = Length2(q - c);
    if (l > r * r)
        q = c + (q - c) * (r / std::sqrt(l));
    Append(out, q, p);
}

void ContactPointsDiscSegment(ContactPointPairs& out, const Vector3& normal, const Vector3& centre,
                              const Vector3& discNormal, const VecFloat& radius, const Vector3& s0v,
                              const Vector3& s1v)
{
    const V3 n = Load(normal), c = Load(centre), m = Load(discNormal);
    const V3 s0 = Load(s0v), s1 = Load(s1v);
    const float r = radius.Get();
    const V3 g0 = ProjectAlong(s0, n, c, m), g1 = ProjectAlong(s1, n, c, m);
    const V3 U = g1 - g0, F = s1 - s0;
    const float uu = Length2(U);
    const bool in0 = Length2(g0 - c) < r * r, in1 = Length2(g1 - c) < r * r;
    const float mu = uu > ZeroLength2 ? Dot(c - g0, U) / uu : 0.0f;
    const float delta = uu > ZeroLength2 ? (r * r - Length2(c - g0)) / uu + mu * mu : -1.0f;
    const uint32_t before = out.mCount;
    if (in0)
        Append(out, g0, s0);
    if (delta > 0.0f)
    {
        const float sigma = std::sqrt(delta);
        const float entry = mu - sigma, exit = mu + sigma;
        if (!in0 && entry >= 0.0f && entry <= 1.0f)
            Append(out, g0 + U * entry, s0 + F * entry);
        if (!in1 && exit >= 0.0f && exit <= 1.0f)
            Append(out, g0 + U * exit, s0 + F * exit);
    }
    if (in1)
        Append(out, g1, s1);
    if (out.mCount == before)
    {
        const float t = Clamp01(mu);
        const V3 point = g0 + U * t;
        const V3 towards = point - c;
        const V3 rim = Length2(towards) > ZeroLength2 ? c + Unit(towards) * r : c;
        Append(out, rim, s0 + F * t);
    }
}

void ContactPointsSegmentSegment(ContactPointPairs& out, const Vector3&, const Vector3& a0v,
                                 const Vector3& a1v, const Vector3& b0v, const Vector3& b1v,
                                 const VecFloat& parallelThreshold)
{
    const V3 a0 = Load(a0v), a1 = Load(a1v);
    V3 b0 = Load(b0v), b1 = Load(b1v);
    const V3 u = a1 - a0, v = b1 - b0;
    const float uu = Length2(u), vv = Length2(v), uv = Dot(u, v);
    if (uu > ZeroLength2 && vv > ZeroLength2 && uv * uv >= uu * vv * parallelThreshold.Get())
    {
        if (uv < 0.0f)
        {
            const V3 swap = b0;
            b0 = b1;
            b1 = swap;
        }
        const float t0 = Dot(b0 - a0, u) / uu, t1 = Dot(b1 - a0, u) / uu;
        const float lo = t0 > 0.0f ? t0 : 0.0f, hi = t1 < 1.0f ? t1 : 1.0f;
        if (hi >= lo && t1 > t0)
        {
            for (float t : {lo, hi})
                Append(out, a0 + u * t, b0 + (b1 - b0) * ((t - t0) / (t1 - t0)));
        }
        else if (t1 < 0.0f)
            Append(out, a0, b1);
        else
            Append(out, a1, b0);
        return;
    }
    V3 onA, onB;
    ClosestSegmentPoints(a0, a1, b0, b1, &onA, &onB);
    Append(out, onA, onB);
}

void ContactPointsTrianglePoint(ContactPointPairs& out, const Vector3& n, const Vector3* v,
                                const Vector3& p)
{
    FacePoint(out, Load(n), Face(v, 3), Load(p), true);
}

void ContactPointsQuadPoint(ContactPointPairs& out, const Vector3& n, const Vector3* v,
                            const Vector3& p)
{
    FacePoint(out, Load(n), Face(v, 4), Load(p), false);
}

void ContactPointsPolygonPoint(ContactPointPairs& out, const Vector3& n, const Vector3* v,
                               uint32_t count, const Vector3& p)
{
    FacePoint(out, Load(n), Face(v, count), Load(p), false);
}

void ContactPointsTriangleSegment(ContactPointPairs& out, const Vector3& n, const Vector3* v,
                                  const Vector3& s0, const Vector3& s1,
                                  const VecFloat& parallelThreshold)
{
    FaceSegment(out, Load(n), Face(v, 3), Load(s0), Load(s1), parallelThreshold.Get());
}

void ContactPointsQuadSegment(ContactPointPairs& out, const Vector3& n, const Vector3* v,
                              const Vector3& s0, const Vector3& s1,
                              const VecFloat& parallelThreshold)
{
    FaceSegment(out, Load(n), Face(v, 4), Load(s0), Load(s1), parallelThreshold.Get());
}

void ContactPointsPolygonSegment(ContactPointPairs& out, const Vector3& n, const Vector3* v,
                                 uint32_t count, const Vector3& s0, const Vector3& s1,
                                 const VecFloat& parallelThreshold)
{
    FaceSegment(out, Load(n), Face(v, count), Load(s0), Load(s1), parallelThreshold.Get());
}

void ContactPointsDiscDisc(ContactPointPairs& out, const Vector3& normal, const Vector3* discA,
                           const Vector3* discB)
{
    const V3 n = Load(normal);
    const V3 cA = Load(discA[0]), mA = Load(discA[1]), cB = Load(discB[0]), mB = Load(discB[1]);
    const float rA = discA[2].X(), rB = discB[2].X();
    const V3 cBA = ProjectAlong(cB, n, cA, mA); // B's centre in A's plane
    const V3 cAB = ProjectAlong(cA, n, cB, mB); // A's centre in B's plane
    const V3 between = (cA - cB) - n * Dot(cA - cB, n);
    const float d = std::sqrt(Length2(between));
    auto pair = [&](V3 p) { Append(out, p, ProjectAlong(p, n, cB, mB)); };

    const bool aLarger = rB < rA;
    const float rMax = aLarger ? rA : rB, rMin = aLarger ? rB : rA;
    if (d < rMax - 0.5f * rMin)
    {
        const V3 cs = aLarger ? cBA : cA;
        const V3 cl = aLarger ? cA : cBA;
        V3 u = Cross(mA, mB);
        if (Length2(u) > 0.0f)
            u = Unit(u);
        else if (d > 0.0f)
            u = between * (1.0f / d);
        else
            u = Unit(Cross(mA, std::fabs(mA.y) < std::fabs(mA.x) ? V3{0, 1, 0} : V3{1, 0, 0}));
        const V3 w = Cross(u, mA);
        const V3 points[4] = {cs + u * rMin, cs + w * rMin, cs - u * rMin, cs - w * rMin};
        for (V3 p : points)
        {
            const float l = Length2(p - cl);
            if (l > rMax * rMax)
                p = cl + (p - cl) * (rMax / std::sqrt(l));
            pair(p);
        }
        return;
    }
    const V3 e = between * (-1.0f / d);
    if (d >= rA + rB)
    {
        auto rim = [](V3 c, float r, V3 towards)
        {
            const float l = Length2(towards - c);
            return l <= r * r ? towards : c + (towards - c) * (r / std::sqrt(l));
        };
        Append(out, rim(cA, rA, cBA), rim(cB, rB, cAB));
        return;
    }
    const float x = (d * d - rA * rA + rB * rB) / (2.0f * d);
    if (x < 0.999f * rB)
    {
        const V3 M = cBA - e * x;
        const float h = std::sqrt(rB * rB - x * x);
        const V3 across = Cross(n, e);
        pair(M + across * h);
        pair(M - across * h);
    }
    pair(cA + e * (d - rB));
    pair(cA + e * rA);
}

void ContactPointsDiscTriangle(ContactPointPairs& out, const Vector3& normal, const Vector3* disc,
                               const Vector3* v)
{
    const V3 n = Load(normal), c = Load(disc[0]), m = Load(disc[1]);
    const float r = disc[2].X(), rr = r * r;
    const V3 V[3] = {Load(v[0]), Load(v[1]), Load(v[2])};
    const V3 o = DiscFaceNormal(Cross(V[1] - V[0], V[2] - V[0]), r, n);
    auto onFace = [&](V3 p) { return ProjectAlong(p, n, V[0], o); };
    V3 g[3];
    bool inside[3];
    for (int i = 0; i < 3; ++i)
    {
        g[i] = ProjectAlong(V[i], n, c, m);
        inside[i] = Length2(g[i] - c) < rr;
    }
    float mu[3], sigma[3];
    bool crosses[3];
    V3 U[3], D[3];
    for (int i = 0; i < 3; ++i)
    {
        const int j = (i + 1) % 3;
        U[i] = g[j] - g[i];
        D[i] = V[j] - V[i];
        const float uu = Length2(U[i]);
        mu[i] = Dot(c - g[i], U[i]) / uu;
        const float delta = (rr - Length2(c - g[i])) / uu + mu[i] * mu[i];
        sigma[i] = std::sqrt(std::fabs(delta));
        crosses[i] = delta > 0.0f && mu[i] >= 0.0f && mu[i] <= 1.0f;
    }
    const uint32_t before = out.mCount;
    auto edgePair = [&](int i, float t) { Append(out, g[i] + U[i] * t, V[i] + D[i] * t); };
    for (int i = 0; i < 3; ++i)
    {
        if (inside[i])
            Append(out, g[i], V[i]);
    }
    for (int i = 0; i < 3; ++i)
    {
        if (!inside[i] && (inside[(i + 1) % 3] || crosses[i]))
            edgePair(i, mu[i] - sigma[i]);
    }
    for (int i = 0; i < 3; ++i)
    {
        if ((inside[i] || crosses[i]) && !inside[(i + 1) % 3])
            edgePair(i, mu[i] + sigma[i]);
    }
    V3 extreme[4];
    ExtremePoints(extreme, c, m, r, o);
    auto within = [&](V3 p)
    {
        for (int i = 0; i < 3; ++i)
        {
            if (Dot(p - g[i], Cross(m, U[i])) > 0.0f)
                return false;
        }
        return true;
    };
    if (out.mCount != before)
    {
        for (V3 p : extreme)
        {
            if (within(p))
                Append(out, p, onFace(p));
        }
        return;
    }
    if (within(c))
    {
        for (V3 p : extreme)
            Append(out, p, onFace(p));
        return;
    }
    int best = 0;
    float bestDistance = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        const float l = Length2(g[i] + U[i] * Clamp01(mu[i]) - c);
        if (i == 0 || l < bestDistance)
        {
            best = i;
            bestDistance = l;
        }
    }
    const float t = Clamp01(mu[best]);
    Append(out, c + Unit(g[best] + U[best] * t - c) * r, V[best] + D[best] * t);
}

void ContactPointsDiscPolygon(ContactPointPairs& out, const Vector3& normal, const Vector3* disc,
                              const Vector3* v, uint32_t count)
{
    const V3 n = Load(normal), c = Load(disc[0]), m = Load(disc[1]);
    const float r = disc[2].X(), rr = r * r;
    const Face face(v, count);
    const uint32_t N = face.count;
    const V3 last = face.v[N - 1];
    const V3 o = DiscFaceNormal(Cross(face.v[0] - last, face.v[1] - last), r, n);
    auto onFace = [&](V3 p) { return ProjectAlong(p, n, face.v[0], o); };
    V3 extreme[4];
    ExtremePoints(extreme, c, m, r, o);
    float largestSide[4] = {-1.0f, -1.0f, -1.0f, -1.0f};

    const uint32_t before = out.mCount;
    bool written = false;
    bool kept = false;
    float keptDistance = 3.4028235e38f;
    V3 keptPoint{}, keptOnFace{};
    V3 e = last;
    V3 I = ProjectAlong(e, n, c, m);
    bool eInside = Length2(I - c) < rr;
    for (uint32_t k = 0; k < N; ++k)
    {
        const V3 vv = face.v[k];
        const V3 R = ProjectAlong(vv, n, c, m);
        const bool vInside = Length2(R - c) < rr;
        const V3 U = R - I;
        const float uu = Length2(U);
        const float mu = Dot(c - I, U) / uu;
        const float delta = (rr - Length2(c - I)) / uu + mu * mu;
        const float sigma = std::sqrt(std::fabs(delta));
        auto edgePair = [&](float t)
        {
            Append(out, I + U * t, e + (vv - e) * t);
            written = true;
        };
        if (eInside)
        {
            Append(out, I, e);
            written = true;
            if (!vInside)
            {
                if (delta > 0.0f)
                    edgePair(mu + sigma);
                else
                    Append(out, R, vv);
            }
        }
        else if (vInside)
        {
            if (delta > 0.0f)
                edgePair(mu - sigma);
        }
        else if (delta > 0.0f && std::fabs(mu - 0.5f) < 0.5f)
        {
            edgePair(mu - sigma);
            edgePair(mu + sigma);
        }
        else if (!written && Dot(c - I, Cross(m, U)) > 0.0f)
        {
            const float t = Clamp01(mu);
            const V3 point = I + U * t;
            const float l = Length2(point - c);
            if (l < keptDistance)
            {
                keptDistance = l;
                keptPoint = point;
                keptOnFace = e + (vv - e) * t;
                kept = true;
            }
        }
        if (delta > 0.0f)
        {
            for (int i = 0; i < 4; ++i)
            {
                const float side = Dot(extreme[i] - I, Cross(m, U));
                if (side > largestSide[i])
                    largestSide[i] = side;
            }
        }
        e = vv;
        I = R;
        eInside = vInside;
    }
    if (out.mCount != before || written)
    {
        for (int i = 0; i < 4; ++i)
        {
            if (largestSide[i] <= 0.0f)
                Append(out, extreme[i], onFace(extreme[i]));
        }
        return;
    }
    if (kept)
    {
        const V3 P = ProjectAlong(keptPoint, n, c, m);
        Append(out, c + Unit(P - c) * r, keptOnFace);
        return;
    }
    for (V3 p : extreme)
        Append(out, p, onFace(p));
}

uint32_t ClipPolygonPolygon(ContactPointPairs& out, const Vector3& normal, const Vector3* pv,
                            uint32_t countP, const Vector3* qv, uint32_t countQ)
{
    const V3 n = Load(normal);
    const Face P(pv, countP), Q(qv, countQ);
    const uint32_t before = out.mCount;
    uint32_t qInside = 0;
    for (uint32_t j = 0; j < Q.count; ++j)
    {
        if (P.Contains(Q.v[j], n))
        {
            Append(out, P.Project(Q.v[j], n), Q.v[j]);
            ++qInside;
        }
    }
    if (qInside == Q.count)
        return out.mCount - before;
    for (uint32_t i = 0; i < P.count; ++i)
    {
        if (Q.Contains(P.v[i], n))
            Append(out, P.v[i], Q.Project(P.v[i], n));
    }
    // Boundary crossings seen along n: solve a0 + s*u = b0 + t*v across n.
    for (uint32_t i = 0; i < P.count; ++i)
    {
        const V3 a0 = P.v[i], u = P.Edge(i);
        for (uint32_t j = 0; j < Q.count; ++j)
        {
            const V3 b0 = Q.v[j], v = Q.Edge(j);
            const float det = Dot(Cross(u, v), n);
            if (std::fabs(det) <= Perpendicular)
                continue;
            const V3 w = b0 - a0;
            const float s = Dot(Cross(w, v), n) / det;
            const float t = Dot(Cross(w, u), n) / det;
            // Half-open on each edge so that a crossing at a shared vertex counts once.
            if (s >= 0.0f && s < 1.0f && t >= 0.0f && t < 1.0f)
                Append(out, a0 + u * s, b0 + v * t);
        }
    }
    return out.mCount - before;
}

void ClosestPointsPolygonPolygon(ContactPointPairs& out, const Vector3& normal, const Vector3* pv,
                                 uint32_t countP, const Vector3* qv, uint32_t countQ,
                                 const VecFloat& parallelThreshold)
{
    const V3 n = Load(normal);
    const Face P(pv, countP), Q(qv, countQ);
    // The nearest edge pair, measured across n. Where several pairs are nearest alike (edges
    // meeting at a nearest vertex), a pair of parallel edges is preferred: it gives the whole
    // stretch along which the faces face each other.
    float distance[MaxFaceVertices][MaxFaceVertices];
    float best = FarAway;
    for (uint32_t i = 0; i < P.count; ++i)
    {
        for (uint32_t j = 0; j < Q.count; ++j)
        {
            V3 onA, onB;
            ClosestSegmentPoints(P.v[i], P.v[(i + 1) % P.count], Q.v[j], Q.v[(j + 1) % Q.count],
                                 &onA, &onB);
            const V3 gap = (onA - onB) - n * Dot(onA - onB, n);
            distance[i][j] = Length2(gap);
            best = distance[i][j] < best ? distance[i][j] : best;
        }
    }
    const float threshold = parallelThreshold.Get();
    const float near = best + 1e-6f * best + ZeroLength2;
    uint32_t bi = 0, bj = 0;
    bool found = false, parallel = false;
    for (uint32_t i = 0; i < P.count && !parallel; ++i)
    {
        for (uint32_t j = 0; j < Q.count && !parallel; ++j)
        {
            if (!(distance[i][j] <= near))
                continue;
            const V3 u = P.Edge(i), v = Q.Edge(j);
            const float uv = Dot(u, v);
            parallel = uv * uv >= Length2(u) * Length2(v) * threshold;
            if (!found || parallel)
            {
                bi = i;
                bj = j;
                found = true;
            }
        }
    }
    ContactPointsSegmentSegment(out, normal, pv[bi], pv[(bi + 1) % P.count], qv[bj],
                                qv[(bj + 1) % Q.count], parallelThreshold);
}

void ContactPointsPolygonPolygon(ContactPointPairs& out, const Vector3& n, const Vector3* p,
                                 uint32_t countP, const Vector3* q, uint32_t countQ,
                                 const VecFloat& parallelThreshold)
{
    if (ClipPolygonPolygon(out, n, p, countP, q, countQ) == 0)
        ClosestPointsPolygonPolygon(out, n, p, countP, q, countQ, parallelThreshold);
}

namespace
{

// The most pairs a kind pair yields for well-formed (convex, planar) features.
uint32_t CellMaximum(uint32_t a, uint32_t b)
{
    if (a > b)
        return CellMaximum(b, a);
    if (a == FeatureKind_Disc)
        return b == FeatureKind_Disc
                   ? 4
                   : (b == FeatureKind_Point ? 1 : (b == FeatureKind_Segment ? 2 : 2 * b + 4));
    if (a == FeatureKind_Point)
        return 1;
    if (a == FeatureKind_Segment)
        return 2;
    return a + b;
}

void Dispatch(ContactPointPairs& out, const Vector3& n, const Vector3* featureA, uint32_t kindA,
              const Vector3* featureB, uint32_t kindB, const VecFloat& parallelThreshold);

} // namespace

void ComputeFeatureContactPoints(ContactPointPairs& out, const Vector3& n, const Vector3* featureA,
                                 uint32_t kindA, const Vector3* featureB, uint32_t kindB,
                                 const VecFloat& parallelThreshold)
{
    // Malformed faces (not convex, not planar) could give more pairs than the kind pair's
    // maximum; the room is bounded by it as well as by the caller's capacity.
    const uint32_t capacity = out.mCapacity;
    const uint64_t bound = uint64_t(out.mCount) + CellMaximum(kindA, kindB);
    if (bound < capacity)
        out.mCapacity = uint32_t(bound);
    Dispatch(out, n, featureA, kindA, featureB, kindB, parallelThreshold);
    out.mCapacity = capacity;
}

namespace
{

void Dispatch(ContactPointPairs& out, const Vector3& n, const Vector3* featureA, uint32_t kindA,
              const Vector3* featureB, uint32_t kindB, const VecFloat& parallelThreshold)
{
    // Discs first, then the feature with more vertices; two faces as given.
    const bool exchange = (kindA != FeatureKind_Disc && kindB == FeatureKind_Disc) ||
                          (kindA != FeatureKind_Disc && kindA < kindB &&
                           !(kindA >= FeatureKind_Triangle && kindB >= FeatureKind_Triangle));
    Vector3 direction = n;
    const Vector3* first = featureA;
    const Vector3* second = featureB;
    uint32_t kindFirst = kindA, kindSecond = kindB;
    if (exchange)
    {
        Vector3* swap = out.mPointsA;
        out.mPointsA = out.mPointsB;
        out.mPointsB = swap;
        direction = Vector3(-n.X(), -n.Y(), -n.Z());
        first = featureB;
        second = featureA;
        kindFirst = kindB;
        kindSecond = kindA;
    }
    const Vector3& d = direction;
    if (kindFirst == FeatureKind_Disc)
    {
        const VecFloat radius(first[2].X());
        switch (kindSecond)
        {
        case FeatureKind_Disc:
            ContactPointsDiscDisc(out, d, first, second);
            return;
        case FeatureKind_Point:
            ContactPointsDiscPoint(out, d, first[0], first[1], radius, second[0]);
            return;
        case FeatureKind_Segment:
            ContactPointsDiscSegment(out, d, first[0], first[1], radius, second[0], second[1]);
            return;
        case FeatureKind_Triangle:
            ContactPointsDiscTriangle(out, d, first, second);
            return;
        default:
            ContactPointsDiscPolygon(out, d, first, second, kindSecond);
            return;
        }
    }
    if (kindSecond >= FeatureKind_Triangle)
    {
        ContactPointsPolygonPolygon(out, d, first, kindFirst, second, kindSecond,
                                    parallelThreshold);
        return;
    }
    if (kindSecond == FeatureKind_Point)
    {
        switch (kindFirst)
        {
        case FeatureKind_Point:
            ContactPointsPointPoint(out, d, first[0], second[0]);
            return;
        case FeatureKind_Segment:
            ContactPointsSegmentPoint(out, d, first[0], first[1], second[0]);
            return;
        case FeatureKind_Triangle:
            ContactPointsTrianglePoint(out, d, first, second[0]);
            return;
        case FeatureKind_Quad:
            ContactPointsQuadPoint(out, d, first, second[0]);
            return;
        default:
            ContactPointsPolygonPoint(out, d, first, kindFirst, second[0]);
            return;
        }
    }
    if (kindSecond != FeatureKind_Segment)
        return; // kind 0 never reaches here; no other second kind is below the first
    switch (kindFirst)
    {
    case FeatureKind_Segment:
        ContactPointsSegmentSegment(out, d, first[0], first[1], second[0], second[1],
                                    parallelThreshold);
        return;
    case FeatureKind_Triangle:
        ContactPointsTriangleSegment(out, d, first, second[0], second[1], parallelThreshold);
        return;
    case FeatureKind_Quad:
        ContactPointsQuadSegment(out, d, first, second[0], second[1], parallelThreshold);
        return;
    default:
        ContactPointsPolygonSegment(out, d, first, kindFirst, second[0], second[1],
                                    parallelThreshold);
        return;
    }
}

} // namespace

uint32_t ComputeFeatureContactPoints(Vector3* pointsA, Vector3* pointsB, uint32_t capacity,
                                     const Vector3& n, const Vector3* featureA, uint32_t kindA,
                                     const Vector3* featureB, uint32_t kindB,
                                     const VecFloat& parallelThreshold)
{
    ContactPointPairs out{pointsA, pointsB, capacity, 0};
    ComputeFeatureContactPoints(out, n, featureA, kindA, featureB, kindB, parallelThreshold);
    return out.mCount;
}

} // namespace zw::collision

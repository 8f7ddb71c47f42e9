// The walk keeps the current point X, the rest of the motion and the feature whose region X lies
// in. A feature test either meets the feature (a hit), or moves X to the plane where the motion
// leaves the feature's region (the next feature), or misses. The vertex and edge regions are
// bounded by the planes through each vertex across its edges.
#include "External/Qv/Collision/linetests/TriangleWalk.h"

#include "External/Qv/Collision/linetests/LineTestBlocks.h"
#include "External/Qv/Collision/linetests/detail/LineCore.h"

#include <cmath>

namespace zw::collision
{

using namespace zw::math::vpu;
using namespace zw::collision::detail;

namespace
{

constexpr float Tiny = 2.938735877e-39f; // 2^-128

double DotD(__m128 a, __m128 b)
{
    alignas(16) float x[4], y[4];
    _mm_store_ps(x, a);
    _mm_store_ps(y, b);
    return double(x[0]) * y[0] + double(x[1]) * y[1] + double(x[2]) * y[2];
}

double LengthD(__m128 a)
{
    return std::sqrt(DotD(a, a));
}

// A parameter as numerator over a positive denominator.
struct Fraction
{
    float num;
    float den;

    // This one is not later than o.
    bool NotLaterThan(const Fraction& o) const { return num * o.den <= o.num * den; }
    float Value() const { return num / den; }
};

enum class Feature
{
    Vertex,
    Edge,
};

} // namespace

int32_t ClosestPointOnTriangleRegion(Vector3* outPoint, float* outG, float* outH, const Vector3* p,
                                     const Vector3* v0, const Vector3* v1, const Vector3* v2)
{
    const __m128 g = Sub(v1->v, v0->v);
    const __m128 c = Sub(v2->v, v0->v);
    const __m128 toV0 = Sub(v0->v, p->v);
    const float l = Dot(g, g), e = Dot(c, c), r = Dot(c, g);
    const float det = e * l - r * r;
    const float w = Dot(toV0, c), A = Dot(toV0, g);
    const float ns = w * r - A * e, nt = A * r - w * l;
    const float E = l - 2.0f * r + e;

    int lineCase;
    if (det < Tiny)
    {
        if (e < l)
            lineCase = l > E ? 0 : 2;
        else
            lineCase = e > E ? 1 : 2;
    }
    else if (ns + nt > det)
    {
        if (ns < 0.0f)
            lineCase = w + e < A + r ? 1 : 2;
        else
            lineCase = (nt < 0.0f && w + r > A + l) ? 0 : 2;
    }
    else if (ns < 0.0f)
        lineCase = -w > 0.0f ? 1 : 0;
    else if (nt < 0.0f)
        lineCase = -A > 0.0f ? 0 : 1;
    else
        lineCase = 3;

    int32_t region;
    float G = 0.0f, H = 0.0f;
    switch (lineCase)
    {
    case 0:
        if (A >= 0.0f)
            region = TriangleRegion_Vertex0;
        else if (l <= -A)
        {
            region = TriangleRegion_Vertex1;
            G = 1.0f;
        }
        else
        {
            region = TriangleRegion_Edge01;
            G = -A / l;
        }
        break;
    case 1:
        if (w >= 0.0f)
            region = TriangleRegion_Vertex0;
        else if (e <= -w)
        {
            region = TriangleRegion_Vertex2;
            H = 1.0f;
        }
        else
        {
            region = TriangleRegion_Edge02;
            H = -w / e;
        }
        break;
    case 2:
    {
        const float J = w + e - r - A;
        if (J <= 0.0f)
        {
            region = TriangleRegion_Vertex2;
            H = 1.0f;
        }
        else if (E <= J)
        {
            region = TriangleRegion_Vertex1;
            G = 1.0f;
        }
        else
        {
            region = TriangleRegion_Edge12;
            G = J / E;
            H = 1.0f - J / E;
        }
        break;
    }
    default:
        region = TriangleRegion_Interior;
        G = ns / det;
        H = nt / det;
        break;
    }
    *outG = G;
    *outH = H;
    outPoint->v = Add(v0->v, Add(Scale(g, G), Scale(c, H)));
    return region;
}

int32_t IntersectFatLineTriangleWalk(LineSegmentHit* result, const Vector3* start,
                                     const Vector3* delta, const Vector3* v0, const Vector3* v1,
                                     const Vector3* v2, const VecFloat* r,
                                     uint32_t* outFeatureTests)
{
    result->t = 0.0f;
    if (outFeatureTests != nullptr)
        *outFeatureTests = 0;
    const __m128 S = start->v, D = delta->v;
    const __m128 V[3] = {v0->v, v1->v, v2->v};
    const __m128 N = result->normal.v;
    const float R = r->Get();
    const __m128 e1 = Sub(V[1], V[0]), e2 = Sub(V[2], V[0]);

    // Orientation: the side of the triangle the segment approaches.
    const __m128 p = Cross(D, e2);
    const __m128 q = Cross(e1, D);
    float det = Dot(p, e1);
    float sigma = 1.0f;
    if (det < 0.0f)
    {
        sigma = -1.0f;
        det = -det;
    }

    // Gates: the infinite line against the triangle grown by R.
    const __m128 s0 = Sub(S, V[0]);
    const double pR = LengthD(p) * R, qR = LengthD(q) * R;
    const double u = sigma * DotD(p, s0), v = sigma * DotD(q, s0);
    if (!(sigma * DotD(s0, N) >= -double(R)) || !(u >= -pR && u <= pR + det) ||
        !(v >= -qR && v <= qR + det) || !(u + v <= qR + pR + det))
        return 0;

    __m128 X = S;
    __m128 rest = D;
    double t = 0.0;
    if (det > Tiny)
    {
        const __m128 shifted = Sub(s0, Scale(N, sigma * R));
        const float w = sigma * Dot(Cross(e1, e2), shifted);
        if (w > det)
            return 0;
        if (w >= 0.0f)
        {
            t = w / det;
            result->t = float(t);
            const float uu = sigma * Dot(p, shifted), vv = sigma * Dot(q, shifted);
            if (uu >= 0.0f && uu <= det && vv >= 0.0f && uu + vv <= det)
            {
                result->position.v = Add(S, Scale(D, float(t)));
                result->normal.v = Scale(N, sigma);
                result->feature.v = _mm_setr_ps(uu / det, vv / det, 0.0f, uu / det);
                return 1;
            }
            X = Add(S, Scale(D, float(t)));
            rest = Scale(D, float(1.0 - t));
        }
    }

    // A start (or plane point) already within R of the triangle.
    Vector3 K;
    float G, H;
    const Vector3 x(X);
    const int32_t region = ClosestPointOnTriangleRegion(&K, &G, &H, &x, v0, v1, v2);
    const __m128 away = Sub(X, K.v);
    const float depth2 = Dot(away, away);
    if (depth2 < R * R)
    {
        result->position.v = X;
        if (depth2 > 1.4210855e-13f * Dot(X, X))
            result->normal.v = NormalizeRefined(away);
        result->feature.v = _mm_setr_ps(G, H, R * R - depth2, G);
        return 1;
    }
    if (region == TriangleRegion_Interior)
    {
        result->position.v = X;
        result->normal.v = Scale(N, sigma);
        result->feature.v = _mm_setr_ps(G, H, 0.0f, G);
        return 1;
    }

    // The current feature: a vertex index, or an edge from a to b (a < b).
    Feature feature = region <= TriangleRegion_Vertex2 ? Feature::Vertex : Feature::Edge;
    int a = region <= TriangleRegion_Vertex2 ? region : 0;
    int b = region == TriangleRegion_Edge12 ? 2 : (region == TriangleRegion_Edge02 ? 2 : 1);
    if (region == TriangleRegion_Edge12)
        a = 1;

    // The hit of the motion's fraction lambda of the rest.
    auto advance = [&](float lambda)
    {
        t = t + (1.0 - t) * double(lambda);
        result->t = float(t);
        return Add(X, Scale(rest, lambda));
    };

    for (uint32_t test = 1; test <= 5; ++test)
    {
        if (outFeatureTests != nullptr)
            *outFeatureTests = test;
        const Vector3 xs(X), rs(rest);
        bool change = false;
        Fraction crossing{0.0f, 1.0f};
        if (feature == Feature::Vertex)
        {
            const __m128 T = V[a];
            const Vector3 centre(T);
            float sphere[2];
            const int answer = SegmentSphereFraction(sphere, &xs, &rs, &centre, r);
            if (answer < 0)
                return 0;
            bool have = answer == 1;
            Fraction best{sphere[0], sphere[1]};
            int next = -1;
            for (int o = 0; o < 3; ++o)
            {
                if (o == a)
                    continue;
                const __m128 towards = Sub(V[o], T);
                const float rate = Dot(rest, towards);
                const float behind = Dot(Sub(T, X), towards);
                if (!(rate > Tiny && behind > 0.0f))
                    continue;
                const Fraction c{behind, rate};
                if (!have || c.NotLaterThan(best))
                {
                    best = c;
                    have = true;
                    next = o;
                }
            }
            if (!have)
                return 0;
            if (next < 0)
            {
                const float lambda = best.Value();
                const __m128 position = advance(lambda);
                result->position.v = position;
                result->normal.v = Scale(Sub(position, T), 1.0f / R);
                const float f1 = a == 1 ? 1.0f : 0.0f, f2 = a == 2 ? 1.0f : 0.0f;
                result->feature.v = _mm_setr_ps(f1, f2, 0.0f, f1);
                return 1;
            }
            crossing = best;
            change = true;
            feature = Feature::Edge;
            const int lo = a < next ? a : next, hi = a < next ? next : a;
            a = lo;
            b = hi;
        }
        else
        {
            const __m128 A = V[a], B = V[b];
            const __m128 axis = Sub(B, A);
            const Vector3 axisPoint(A), axisVector(axis);
            const VecFloat axisLength2(Dot(axis, axis));
            float cylinder[2];
            const int answer = SegmentCylinderFraction(cylinder, &xs, &rs, &axisPoint, &axisVector,
                                                       &axisLength2, r, false, false);
            if (answer < 0)
                return 0;
            const bool hasHit = answer == 1;
            const Fraction hit{cylinder[0], cylinder[1]};
            const float forward = Dot(rest, axis);
            const float beforeB = Dot(Sub(B, X), axis);
            const float backward = -forward;
            const float afterA = Dot(Sub(X, A), axis);
            const Fraction toB{beforeB, forward}, toA{afterA, backward};
            if (forward > Tiny && beforeB > 0.0f && (!hasHit || toB.NotLaterThan(hit)))
            {
                crossing = toB;
                change = true;
                feature = Feature::Vertex;
                a = b;
            }
            else if (backward > Tiny && afterA > 0.0f && (!hasHit || toA.NotLaterThan(hit)))
            {
                crossing = toA;
                change = true;
                feature = Feature::Vertex;
            }
            else if (!hasHit)
                return 0;
            else
            {
                const float lambda = hit.Value();
                const __m128 position = advance(lambda);
                const float m = Dot(Sub(position, A), axis) / Dot(axis, axis);
                result->position.v = position;
                result->normal.v = Scale(Sub(position, Add(A, Scale(axis, m))), 1.0f / R);
                if (a == 0 && b == 1)
                    result->feature.v = _mm_setr_ps(m, 0.0f, 0.0f, m);
                else if (a == 0)
                    result->feature.v = _mm_setr_ps(0.0f, m, 0.0f, 0.0f);
                else
                    result->feature.v = _mm_setr_ps(1.0f - m, m, 0.0f, 1.0f - m);
                return 1;
            }
        }
        if (change)
        {
            const float lambda = crossing.Value();
            if (!(lambda <= 1.0f))
                return 0;
            X = advance(lambda);
            rest = Scale(rest, 1.0f - lambda);
        }
    }
    // The fifth test moved on again without meeting a feature: no hit is known.
    return 0;
}

} // namespace zw::collision

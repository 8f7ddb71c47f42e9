// The one-sided and two-sided triangle line segment kernels.
//
// Thin segments (radius 0) cross the plane inside the triangle, with a tolerance of 0.0005 of the
// barycentric weights outside each edge; both ends of the segment are excluded. Fat segments
// first place the sphere on the plane offset by the radius (the face phase) and fall back to the
// capsules of the edges when the touched point lies outside the triangle: the edge opposite the
// one vertex outside, or at a corner the edges that meet there. Decisions are made on numerators
// against denominators, so a parameter that reaches exactly 0 or 1 is judged without rounding,
// and every hit condition is written so that a NaN answers "miss".
#include "External/Qv/Collision/linetests/TriangleLineKernels.h"

#include "External/Qv/Collision/linetests/detail/LineCore.h"

#include <cmath>

namespace zw::collision
{

using namespace zw::math::vpu;

namespace detail
{

namespace
{

constexpr float EdgeTolerance = 0.0005f;

float L1(__m128 a)
{
    const __m128 m = Abs(a);
    return Lane0(m) + Lane0(SplatY(m)) + Lane0(SplatZ(m));
}

// Weights of point o against the triangle, from the signed areas of the sub-triangles measured
// along the (unnormalised) normal n; the offset of o from the plane does not enter.
void AreaWeights(float b[3], __m128 o, const __m128 v[3], __m128 n, float nn)
{
    const float inverse = Reciprocal(nn);
    for (int i = 0; i < 3; ++i)
        b[i] = Dot(Cross(Sub(v[(i + 1) % 3], o), Sub(v[(i + 2) % 3], o)), n) * inverse;
}

struct EdgeAnswer
{
    LineAnswer line;
    float h = 0.0f;
    __m128 weights = _mm_setzero_ps();
};

// The capsule of the edge from vertex i to vertex i + 1, centred at its midpoint.
EdgeAnswer EdgeCapsule(__m128 start, __m128 u, float length, const __m128 v[3], int i, float r)
{
    const int j = (i + 1) % 3;
    const __m128 along = Sub(v[j], v[i]);
    const float ll = Dot(along, along);
    const float inverseLength = ReciprocalSqrt(ll);
    EdgeAnswer edge;
    edge.h = 0.5f * ll * inverseLength;
    edge.line = CapsuleLine(start, u, length, Scale(Add(v[i], v[j]), 0.5f),
                            Scale(along, inverseLength), edge.h, r);
    // Position along the edge from its first vertex.
    const float w = (edge.line.axial + edge.h) * inverseLength;
    alignas(16) float b[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    b[i] = 1.0f - w;
    b[j] = w;
    b[3] = b[2];
    edge.weights = _mm_load_ps(b);
    return edge;
}

TriangleAnswer FromEdge(const EdgeAnswer& edge)
{
    TriangleAnswer answer;
    answer.entered = edge.line.state == Line_Entered;
    answer.inside = edge.line.state == Line_Inside;
    answer.distance = edge.line.distance;
    answer.normal = edge.line.normal;
    answer.weights = edge.weights;
    return answer;
}

bool IsHit(const EdgeAnswer& e)
{
    return e.line.state != Line_Miss;
}

// The edge and corner regions: inRegion[i] tells whether weight i counts as inside the
// triangle; o is the point of the face phase.
TriangleAnswer EdgesAndCorners(__m128 start, __m128 u, float length, const __m128 v[3], float r,
                               const bool inRegion[3], __m128 o)
{
    const int count = int(inRegion[0]) + int(inRegion[1]) + int(inRegion[2]);
    if (count == 2)
    {
        const int out = !inRegion[0] ? 0 : (!inRegion[1] ? 1 : 2);
        return FromEdge(EdgeCapsule(start, u, length, v, (out + 1) % 3, r));
    }
    if (count != 1)
        return TriangleAnswer();

    const int k = inRegion[0] ? 0 : (inRegion[1] ? 1 : 2);
    const int next = (k + 1) % 3, previous = (k + 2) % 3;
    const __m128 toNext = Sub(v[next], v[k]), toPrevious = Sub(v[previous], v[k]);
    if (Dot(toPrevious, toNext) > 0.0f)
    {
        // Acute corner: the edge whose perpendicular plane through the corner the line reaches
        // first.
        const __m128 nN = NormalizeRefined(toNext), nP = NormalizeRefined(toPrevious);
        const __m128 fromO = Sub(v[k], o);
        const float lambdaN = Dot(fromO, nN) * Reciprocal(Dot(nN, u));
        const float lambdaP = Dot(fromO, nP) * Reciprocal(Dot(nP, u));
        const bool useNext = lambdaN > 0.0f && (lambdaN < lambdaP || lambdaP < 0.0f);
        return FromEdge(EdgeCapsule(start, u, length, v, useNext ? k : previous, r));
    }

    const EdgeAnswer first = EdgeCapsule(start, u, length, v, k, r);
    const EdgeAnswer second = EdgeCapsule(start, u, length, v, previous, r);
    const bool firstInside = first.line.state == Line_Inside;
    const bool secondInside = second.line.state == Line_Inside;
    bool takeFirst;
    if (firstInside && secondInside)
        takeFirst = std::fabs(second.line.axial) == second.h;
    else
    {
        const float firstDistance = IsHit(first) ? first.line.distance : INFINITY;
        const float secondDistance = IsHit(second) ? second.line.distance : INFINITY;
        takeFirst = IsHit(first) && secondDistance > firstDistance;
    }
    TriangleAnswer answer = FromEdge(takeFirst ? first : second);
    answer.inside = firstInside || secondInside;
    answer.entered =
        !answer.inside && (first.line.state == Line_Entered || second.line.state == Line_Entered);
    if (answer.inside)
        answer.distance = 0.0f;
    return answer;
}

} // namespace

TriangleAnswer ThinTriangle(__m128 start, __m128 delta, float length, const __m128 v[3],
                            bool oneSided)
{
    TriangleAnswer answer;
    const __m128 e0 = Sub(v[1], v[0]), f = Sub(v[2], v[0]);
    const __m128 p = Cross(delta, f);
    const float det = Dot(p, e0);
    if (oneSided ? !(det > 0.0f) : !(det > 0.0f || det < 0.0f))
        return answer;
    const float sigma = det >= 0.0f ? 1.0f : -1.0f;
    const float ad = std::fabs(det);
    const __m128 s = Sub(start, v[0]);
    const __m128 q = Cross(s, e0);
    // t*|det|: both ends of the segment are excluded.
    const float tn = sigma * Dot(q, f);
    if (!(tn > 0.0f && tn < ad))
        return answer;
    const float n1 = sigma * Dot(s, p), n2 = sigma * Dot(q, delta);
    const float n0 = ad - n1 - n2;
    const float inverse = Reciprocal(ad);
    answer.crossed = true;
    answer.distance = tn * inverse * length;
    answer.normal = Scale(NormalizeRefined(Cross(e0, f)), sigma);
    answer.weights = Scale(_mm_setr_ps(n0, n1, n2, n2), inverse);
    const float tolerance = -EdgeTolerance * ad;
    answer.entered = n0 >= tolerance && n1 >= tolerance && n2 >= tolerance;
    return answer;
}

TriangleAnswer FatTriangleOneSided(__m128 start, __m128 delta, __m128 u, float length,
                                   const __m128 v[3], float r)
{
    TriangleAnswer answer;
    const __m128 e0 = Sub(v[1], v[0]), e1 = Sub(v[2], v[1]);
    const __m128 n = Cross(e0, e1);
    const float c = Dot(n, delta);
    const __m128 rel = Sub(start, v[1]);
    const float a = Dot(n, rel);
    // Only a segment moving against the front normal can hit.
    if (!(c < 0.0f))
        return answer;
    const float nn = Dot(n, n);
    const float rr = r * r;
    // Neither the start more than r behind the plane nor the end more than r in front of it.
    const float m = -a > a + c ? -a : a + c;
    if (!(m * std::fabs(m) <= rr * nn))
        return answer;
    // The line's edge functions against a cheap bound that never rejects a true hit.
    const __m128 d1 = Cross(delta, e1), d0 = Cross(delta, e0);
    const float g0 = -Dot(d1, rel), g2 = -Dot(d0, rel);
    const float g1 = std::fabs(c) - g0 - g2;
    const float l0 = L1(d0), l1 = L1(d1);
    if (!(g0 >= -r * l1 && g1 >= -r * (l0 + l1) && g2 >= -r * l0))
        return answer;

    // Face phase: the sphere reaches the plane offset by r on the front side.
    const float normLength = nn * ReciprocalSqrt(nn);
    float pf = (a - r * normLength) * Reciprocal(std::fabs(c));
    pf = pf > 0.0f ? pf : 0.0f;
    pf = pf < 1.0f ? pf : 1.0f;
    const __m128 o = Add(start, Scale(delta, pf));
    float b[3];
    AreaWeights(b, o, v, n, nn);
    const bool inRegion[3] = {b[0] > 0.0f, b[1] > 0.0f, b[2] > 0.0f};
    if (inRegion[0] && inRegion[1] && inRegion[2])
    {
        answer.inside = a * a < rr * nn;
        answer.entered = !answer.inside;
        answer.distance = answer.inside ? 0.0f : pf * length;
        answer.normal = Scale(n, (a >= 0.0f ? 1.0f : -1.0f) * ReciprocalSqrt(nn));
        answer.weights = _mm_setr_ps(b[0], b[1], b[2], b[2]);
        return answer;
    }
    return EdgesAndCorners(start, u, length, v, r, inRegion, o);
}

TriangleAnswer FatTriangleTwoSided(__m128 start, __m128 delta, __m128 u, float length,
                                   const __m128 v[3], float r)
{
    TriangleAnswer answer;
    // The box of the grown triangle, reached by the padded segment.
    const __m128 grow = Splat(r);
    const __m128 lo = Sub(Min(Min(v[0], v[1]), v[2]), grow);
    const __m128 hi = Add(Max(Max(v[0], v[1]), v[2]), grow);
    float boxEnter;
    bool boxInside;
    if (!SegmentReachesBox(&boxEnter, &boxInside, start, delta, lo, hi, 1.0e-6f))
        return answer;

    // Plane phase on the unnormalised normal n: distances scale by |n|.
    const __m128 n = Cross(Sub(v[1], v[0]), Sub(v[2], v[0]));
    const float nn = Dot(n, n);
    const float normLength = nn * ReciprocalSqrt(nn);
    const float ds = Dot(n, Sub(start, v[0]));
    const bool insideSlab = ds * ds <= r * r * nn;
    const float kappa = -Dot(n, delta);
    const float num = ds - (kappa >= 0.0f ? r : -r) * normLength;
    const bool reached =
        !insideSlab && (kappa > 0.0f ? (num >= 0.0f && num <= kappa)
                                     : (kappa < 0.0f && num <= 0.0f && num >= kappa));
    if (!reached && !insideSlab)
        return answer;
    float pf = 0.0f;
    if (reached)
    {
        pf = num * Reciprocal(kappa);
        pf = pf > 0.0f ? (pf < 1.0f ? pf : 1.0f) : 0.0f;
    }
    const __m128 o = Add(start, Scale(delta, pf));
    float b[3];
    AreaWeights(b, o, v, n, nn);
    const bool inRegion[3] = {b[0] >= 0.0f, b[1] >= 0.0f, b[2] >= 0.0f};
    if (inRegion[0] && inRegion[1] && inRegion[2])
    {
        answer.entered = reached;
        answer.inside = insideSlab;
        answer.distance = pf * length;
        answer.normal = Scale(n, (ds >= 0.0f ? 1.0f : -1.0f) * ReciprocalSqrt(nn));
        answer.weights = _mm_setr_ps(b[0], b[1], b[2], b[2]);
        return answer;
    }
    return EdgesAndCorners(start, u, length, v, r, inRegion, o);
}

} // namespace detail

using namespace zw::collision::detail;

namespace
{

int RunKernel(LineSegmentHit* result, const Vector3* start, const Vector3* delta, const Vector3* v0,
              const Vector3* v1, const Vector3* v2, float fatness, float triangleRadius,
              bool oneSided)
{
    const float r = fatness + triangleRadius;
    const __m128 v[3] = {v0->v, v1->v, v2->v};
    const float dd = Dot(delta->v, delta->v);
    const float inverseLength = ReciprocalSqrt(dd);
    const float length = dd * inverseLength;
    Vector3 u;
    u.v = Scale(delta->v, inverseLength);
    TriangleAnswer answer;
    if (r == 0.0f)
        answer = ThinTriangle(start->v, delta->v, length, v, oneSided);
    else
        answer = (oneSided ? &FatTriangleOneSided : &FatTriangleTwoSided)(start->v, delta->v, u.v,
                                                                          length, v, r);
    Vector3 normal;
    normal.v = answer.normal;
    Vector4 weights;
    weights.v = answer.weights;
    return FinishTriangleLineHit(result, answer.entered, answer.inside, answer.distance,
                                 inverseLength, fatness, triangleRadius, start, &u, &normal, v0, v1,
                                 v2, &weights);
}

} // namespace

int IntersectFatLineTriangleOneSided(LineSegmentHit* result, const Vector3* start,
                                     const Vector3* delta, const Vector3* v0, const Vector3* v1,
                                     const Vector3* v2, float fatness, float triangleRadius)
{
    return RunKernel(result, start, delta, v0, v1, v2, fatness, triangleRadius, true);
}

int IntersectFatLineTriangleTwoSided(LineSegmentHit* result, const Vector3* start,
                                     const Vector3* delta, const Vector3* v0, const Vector3* v1,
                                     const Vector3* v2, float fatness, float triangleRadius)
{
    return RunKernel(result, start, delta, v0, v1, v2, fatness, triangleRadius, false);
}

int FinishTriangleLineHit(LineSegmentHit* result, bool entered, bool inside, float distance,
                          float inverseLength, float fatness, float triangleRadius,
                          const Vector3* start, const Vector3* direction, const Vector3* hitNormal,
                          const Vector3* v0, const Vector3* v1, const Vector3* v2,
                          const Vector4* weights)
{
    float t = inside ? 0.0f : distance * inverseLength;
    if ((entered || inside) && !std::isnan(t))
    {
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        const __m128 n = hitNormal->v;
        const __m128 position =
            Sub(Add(start->v, Scale(direction->v, inside ? 0.0f : distance)), Scale(n, fatness));
        const __m128 w = weights->v;
        const __m128 q =
            Add(Add(Mul(SplatX(w), v0->v), Mul(SplatY(w), v1->v)), Mul(SplatZ(w), v2->v));
        const float x = Dot(Sub(position, q), n);
        const float term = (triangleRadius - x) * (triangleRadius - x);
        result->normal.v = n;
        result->t = t;
        result->position.v = position;
        result->feature.v = _mm_setr_ps(Lane0(SplatY(w)), Lane0(SplatZ(w)), term, term);
        return 1;
    }
    result->normal.v = NormalizeRefined(Cross(Sub(v0->v, v1->v), Sub(v0->v, v2->v)), 2);
    result->t = 0.0f;
    result->position.v = Zero();
    result->feature.v = Zero();
    return 0;
}

} // namespace zw::collision

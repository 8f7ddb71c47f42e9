// Scores are signed squared separations s*|s|/|axis|^2, compared without roots; the single root
// is taken once the direction is chosen.
#include "External/Qv/Collision/kernels/TriangleTriangleContact.h"

#include "External/Qv/Collision/kernels/FeaturePairContacts.h"
#include "External/Qv/Collision/kernels/Float3.h"

#include <cmath>

namespace zw::collision
{
namespace vpu = zw::math::vpu;

namespace
{

using detail::SignedSquare;

constexpr float CrossEpsilon = 1e-8f;

float Lane0(__m128 a)
{
    return _mm_cvtss_f32(a);
}
float Dot(__m128 a, __m128 b)
{
    return Lane0(vpu::Dot3(a, b));
}
__m128 Scale(__m128 a, float s)
{
    return _mm_mul_ps(a, _mm_set1_ps(s));
}
float Clamp01(float t)
{
    return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
}
bool Finite3(__m128 v)
{
    return std::isfinite(Lane0(v)) && std::isfinite(Lane0(vpu::SplatY(v))) &&
           std::isfinite(Lane0(vpu::SplatZ(v)));
}

// One separation along an unnormalised axis: the vertices' projections p give s = lo, or -hi
// with the axis turned when the other side is nearer.
void FaceAxis(__m128 normal, const float p[3], __m128* axis, float* score)
{
    float lo = p[0], hi = p[0];
    for (int i = 1; i < 3; ++i)
    {
        lo = p[i] < lo ? p[i] : lo;
        hi = p[i] > hi ? p[i] : hi;
    }
    float s = lo;
    *axis = normal;
    if (lo < -hi)
    {
        *axis = _mm_sub_ps(_mm_setzero_ps(), normal);
        s = -hi;
    }
    *score = SignedSquare(s) / Dot(normal, normal);
}

struct FacingFeature
{
    alignas(16) Vector3 vertices[3];
    uint32_t kind;
};

// The feature of triangle x whose outward direction (towards the other triangle) is out; faces
// are listed so that their normal points towards the other triangle.
FacingFeature Facing(const __m128 x[3], __m128 normal, __m128 out, bool flip, float c)
{
    FacingFeature f;
    const __m128 across = vpu::Cross(normal, out);
    if (Dot(across, across) < Dot(normal, normal) * (1.0f - c))
    {
        f.kind = FeatureKind_Triangle;
        f.vertices[0] = Vector3(x[0]);
        f.vertices[1] = Vector3(flip ? x[2] : x[1]);
        f.vertices[2] = Vector3(flip ? x[1] : x[2]);
        return f;
    }
    __m128 g[3];
    float d[3];
    for (int k = 0; k < 3; ++k)
    {
        g[k] = _mm_sub_ps(x[(k + 1) % 3], x[k]);
        d[k] = Dot(out, g[k]);
    }
    for (int k = 0; k < 3; ++k)
    {
        const float dk = d[k] * d[k];
        const int k1 = (k + 1) % 3, k2 = (k + 2) % 3;
        if (dk <= Dot(g[k], g[k]) * (1.0f - c) && dk <= d[k1] * d[k1] && dk <= d[k2] * d[k2] &&
            d[k1] <= 0.0f)
        {
            f.kind = FeatureKind_Segment;
            f.vertices[0] = Vector3(x[k]);
            f.vertices[1] = Vector3(x[k1]);
            return f;
        }
    }
    f.kind = FeatureKind_Point;
    const int v = (d[2] > 0.0f && d[0] <= 0.0f) ? 0 : ((d[0] > 0.0f && d[1] <= 0.0f) ? 1 : 2);
    f.vertices[0] = Vector3(x[v]);
    return f;
}

} // namespace

int32_t TriangleTriangleContact(ContactOutput* out, const Vector3* a0, const Vector3* a1,
                                const Vector3* a2, const VecFloat* radiusA, const Vector3* b0,
                                const Vector3* b1, const Vector3* b2, const VecFloat* radiusB,
                                const VecFloat* tolerance, const VecFloat* parallelCosineSquared,
                                const VecFloat* minDistanceSquared)
{
    const __m128 a[3] = {a0->v, a1->v, a2->v};
    const __m128 b[3] = {b0->v, b1->v, b2->v};
    __m128 e[3], f[3];
    for (int i = 0; i < 3; ++i)
    {
        e[i] = _mm_sub_ps(a[(i + 1) % 3], a[i]);
        f[i] = _mm_sub_ps(b[(i + 1) % 3], b[i]);
    }
    const __m128 nA = vpu::Cross(e[0], e[1]);
    const __m128 nB = vpu::Cross(f[0], f[1]);
    const float c = parallelCosineSquared->Get();
    const float minimum = minDistanceSquared->Get();
    const float reach = radiusA->Get() + radiusB->Get() + tolerance->Get();

    // Stage 1: the face axes.
    float p[3], q[3];
    for (int i = 0; i < 3; ++i)
    {
        p[i] = Dot(nA, _mm_sub_ps(a[0], b[i]));
        q[i] = Dot(nB, _mm_sub_ps(a[i], b[0]));
    }
    __m128 bestAxis, axisB;
    float bestScore, scoreB;
    FaceAxis(nA, p, &bestAxis, &bestScore);
    FaceAxis(nB, q, &axisB, &scoreB);
    if (bestScore < scoreB)
    {
        bestAxis = axisB;
        bestScore = scoreB;
    }

    // Stage 2: edge-edge axes, when the faces are not parallel.
    const __m128 faces = vpu::Cross(nA, nB);
    if (Dot(nA, nA) * CrossEpsilon * Dot(nB, nB) < Dot(faces, faces))
    {
        for (int i = 0; i < 3; ++i)
        {
            for (int j = 0; j < 3; ++j)
            {
                __m128 axis = vpu::Cross(e[i], f[j]);
                const float ll = Dot(axis, axis);
                if (!(Dot(e[i], e[i]) * CrossEpsilon * Dot(f[j], f[j]) < ll))
                    continue;
                const float u = Dot(axis, e[(i + 1) % 3]), w = Dot(axis, f[(j + 1) % 3]);
                if (!(u * w < 0.0f))
                    continue;
                if (u - w < 0.0f)
                    axis = _mm_sub_ps(_mm_setzero_ps(), axis);
                const float s = Dot(axis, _mm_sub_ps(a[i], b[j]));
                const float score = SignedSquare(s) / ll;
                if (score > bestScore)
                {
                    bestScore = score;
                    bestAxis = axis;
                }
            }
        }
    }

    // Stage 3: vertex-edge directions, each from B's feature to A's.
    float best2 = minimum;
    __m128 vertexEdge = _mm_setzero_ps();
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
        {
            const __m128 ab = _mm_sub_ps(a[i], b[j]);
            {
                const float t = Clamp01(-Dot(ab, e[i]) / Dot(e[i], e[i]));
                const __m128 d = _mm_add_ps(ab, Scale(e[i], t));
                const float dd = Dot(d, d);
                if (Dot(d, e[(i + 1) % 3]) > 0.0f && Dot(d, f[j]) < 0.0f &&
                    Dot(d, f[(j + 2) % 3]) > 0.0f && best2 < dd)
                {
                    best2 = dd;
                    vertexEdge = d;
                }
            }
            {
                const float t = Clamp01(Dot(ab, f[j]) / Dot(f[j], f[j]));
                const __m128 d = _mm_sub_ps(ab, Scale(f[j], t));
                const float dd = Dot(d, d);
                if (Dot(d, f[(j + 1) % 3]) < 0.0f && Dot(d, e[i]) > 0.0f &&
                    Dot(d, e[(i + 2) % 3]) < 0.0f && best2 < dd)
                {
                    best2 = dd;
                    vertexEdge = d;
                }
            }
        }
    }

    // Stage 4: the normal and the distance.
    __m128 direction = bestAxis;
    float score = bestScore;
    if (best2 > minimum)
    {
        direction = vertexEdge;
        score = best2;
    }
    __m128 n = vpu::NormalizeRefined(direction);
    float distance = (score < 0.0f ? -1.0f : 1.0f) * std::sqrt(std::fabs(score));
    // A degenerate triangle gives no finite normal: no contact.
    if (!Finite3(n) || std::isnan(distance))
        return 1;
    if (distance > reach)
        return 1;

    // Stage 5: the features facing each other.
    const FacingFeature featureA =
        Facing(a, nA, _mm_sub_ps(_mm_setzero_ps(), n), Dot(n, nA) > 0.0f, c);
    const FacingFeature featureB = Facing(b, nB, n, Dot(n, nB) < 0.0f, c);

    // Stage 6: the point pairs.
    alignas(16) Vector3 onA[6], onB[6];
    ContactPointPairs pairs{onA, onB, 6, 0};
    const Vector3 normal(n);
    ComputeFeatureContactPoints(pairs, normal, featureA.vertices, featureA.kind, featureB.vertices,
                                featureB.kind, *parallelCosineSquared);
    const uint32_t count = pairs.mCount;
    for (uint32_t k = 0; k < count; ++k)
    {
        if (!Finite3(onA[k].v) || !Finite3(onB[k].v))
            return 1;
    }

    // Stage 7: one or two pairs apart refine the normal and the distance.
    if (count == 1 || count == 2)
    {
        __m128 d = _mm_sub_ps(onA[0].v, onB[0].v);
        float s = Dot(d, n);
        if (count == 2)
        {
            const __m128 d1 = _mm_sub_ps(onA[1].v, onB[1].v);
            const float s1 = Dot(d1, n);
            if (s1 < s)
            {
                d = d1;
                s = s1;
            }
        }
        if (s > 0.0f)
        {
            const float dd = Dot(d, d);
            distance = s;
            if (dd > minimum)
            {
                const float r = std::sqrt(dd);
                if (s < r)
                {
                    n = Scale(d, 1.0f / r);
                    distance = r;
                }
            }
        }
    }

    // Stage 8: the contacts.
    if (distance > reach)
        return 1;
    const Vector3 finalNormal(n);
    if (out->SetNormal(&finalNormal) == 0 || count == 0)
        return 1;
    for (uint32_t k = 0; k < count; ++k)
    {
        const Vector3 pointA(_mm_sub_ps(onA[k].v, Scale(n, radiusA->Get())));
        const Vector3 pointB(_mm_add_ps(onB[k].v, Scale(n, radiusB->Get())));
        out->AddContact(&finalNormal, &pointA, &pointB);
    }
    return 1;
}

} // namespace zw::collision

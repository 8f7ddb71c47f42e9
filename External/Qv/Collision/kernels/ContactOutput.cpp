// The contact output and the triangle normal filter; see ContactOutput.h.
//
// The filter classifies the outward contact direction -n against the triangle: a face contact
// when it lies within the face cosine of the normal, else the vertex or edge whose cone holds it.
// It works with the unnormalised normal w = E0 x E1 and compares squared quantities scaled by
// |w|^2 and |Ej|^2 instead of normalising, so a triangle of zero area never refuses.
#include "External/Qv/Collision/kernels/ContactOutput.h"

#include <atomic>
#include <cmath>

namespace zw::collision
{

namespace vpu = zw::math::vpu;

namespace
{

std::atomic<float> s_faceCosine{0.99985f};

// x*|x|.
inline float SignedSquare(float x)
{
    return x * std::fabs(x);
}

inline float Lane0(__m128 v)
{
    return _mm_cvtss_f32(v);
}

inline float Dot(__m128 a, __m128 b)
{
    return Lane0(vpu::Dot3(a, b));
}

inline uint32_t MaskLanes(const Vector4& m)
{
    return uint32_t(_mm_movemask_ps(m.v));
}

const __m128 AllSet = _mm_castsi128_ps(_mm_set1_epi32(-1));

// A stored edge cosine of exactly -1 means no limit at all.
inline float ReadEdgeCosine(float stored)
{
    return stored == -1.0f ? -2.0f : stored;
}

// What the filter knows of one triangle and one normal.
struct TriangleView
{
    __m128 n;
    __m128 edges[3]; // E0 = v1 - v0, E1 = v2 - v1, E2 = v0 - v2
    __m128 w;        // E0 x E1
    float w2;        // |w|^2
    float d;         // n . w
    float ne[3];     // n . Ej
    float e2[3];     // |Ej|^2
    float cosines[3];
    bool oneSided;
    bool convex[3];
    bool disabled[3];

    // n . (Ej x w) < 0: -n points outward across edge j.
    bool PointsOutAcross(int j) const { return Dot(n, vpu::Cross(edges[j], w)) < 0.0f; }
};

enum class Feature
{
    Face,
    Vertex,
    Edge,
    None
};

} // namespace

float GetDefaultFaceCosine()
{
    return s_faceCosine.load(std::memory_order_relaxed);
}

float SetDefaultFaceCosine(float value)
{
    return s_faceCosine.exchange(value, std::memory_order_relaxed);
}

void ContactOutput::Init(Vector3* normalOut, Vector3* pointsOnA, Vector3* pointsOnB,
                         uint32_t capacity, uint32_t stride)
{
    m_normalOut = normalOut;
    m_pointsOnA = pointsOnA;
    m_pointsOnB = pointsOnB;
    m_capacity = capacity;
    m_stride = stride;
    m_sign = VecFloat(1.0f);
    m_count = 0;
    m_filterA = nullptr;
    m_filterB = nullptr;
}

void ContactOutput::SetFilterThresholds(const VecFloat* snapCosineLimit, const VecFloat* coneSlack,
                                        const VecFloat* faceCosine, const VecFloat* edgeTolerance)
{
    m_snapCosineLimit = *snapCosineLimit;
    m_coneSlack = *coneSlack;
    m_faceCosine = *faceCosine;
    m_edgeTolerance = *edgeTolerance;
}

void ContactOutput::SetTriangleFilterA(const WorldPrimitive* primitive, const VecFloat* radiusOfB)
{
    m_filterA = primitive;
    m_radiusForFilterA = *radiusOfB;
}

void ContactOutput::SetTriangleFilterB(const WorldPrimitive* primitive, const VecFloat* radiusOfA)
{
    m_filterB = primitive;
    m_radiusForFilterB = *radiusOfA;
}

void ContactOutput::WriteNormal(const Vector3* n)
{
    m_normalOut->v = _mm_mul_ps(n->v, m_sign.v);
}

int32_t ContactOutput::SetNormal(const Vector3* n)
{
    m_normalOut->v = _mm_mul_ps(n->v, m_sign.v);
    m_snappedA = false;
    m_snappedB = false;
    if (m_filterA && FilterTriangleNormal(m_filterA, n, &m_snappedA))
        return 0;
    if (m_filterB)
    {
        const Vector3 reversed(_mm_xor_ps(n->v, _mm_set1_ps(-0.0f)));
        if (FilterTriangleNormal(m_filterB, &reversed, &m_snappedB))
            return 0;
        if (m_snappedA && m_snappedB)
            return 0;
    }
    return 1;
}

void ContactOutput::WritePair(const Vector3& a, const Vector3& b)
{
    // The arrays hold m_capacity pairs; a pair past them is dropped rather than written outside.
    if (m_count >= m_capacity)
        return;
    *m_pointsOnA = a;
    *m_pointsOnB = b;
    m_pointsOnA += m_stride;
    m_pointsOnB += m_stride;
    ++m_count;
}

void ContactOutput::AddContact(const Vector3* n, const Vector3* pointOnA, const Vector3* pointOnB)
{
    // A snapped flag is only acted on with its filter in place: the flags outlive Init.
    if (m_snappedA && m_filterA)
    {
        const __m128 f = m_filterA->normals[0].v;
        const __m128 r = m_radiusForFilterA.v;
        const __m128 b = _mm_sub_ps(pointOnB->v, _mm_mul_ps(r, n->v));
        const __m128 a = _mm_sub_ps(b, _mm_mul_ps(vpu::Dot3(_mm_sub_ps(b, pointOnA->v), f), f));
        WritePair(Vector3(a), Vector3(_mm_sub_ps(b, _mm_mul_ps(r, f))));
    }
    else if (m_snappedB && m_filterB)
    {
        const __m128 f = m_filterB->normals[0].v;
        const __m128 r = m_radiusForFilterB.v;
        const __m128 c = _mm_add_ps(pointOnA->v, _mm_mul_ps(r, n->v));
        const __m128 b = _mm_sub_ps(c, _mm_mul_ps(vpu::Dot3(_mm_sub_ps(c, pointOnB->v), f), f));
        WritePair(Vector3(_mm_sub_ps(c, _mm_mul_ps(r, f))), Vector3(b));
    }
    else
    {
        WritePair(*pointOnA, *pointOnB);
    }
}

void ContactOutput::AddContactIfNonZero(const Vector3* n, const Vector3* pointOnA,
                                        const Vector3* pointOnB, const Vector4* mask)
{
    if (_mm_movemask_ps(_mm_cmpeq_ps(mask->v, _mm_setzero_ps())) == 0xF)
        return;
    AddContact(n, pointOnA, pointOnB);
}

void ContactOutput::AddPointsIfNonZero(const Vector3* pointOnA, const Vector3* pointOnB,
                                       const Vector4* mask)
{
    if (_mm_movemask_ps(_mm_cmpeq_ps(mask->v, _mm_setzero_ps())) == 0xF)
        return;
    WritePair(*pointOnA, *pointOnB);
}

void ContactOutput::SwapSides()
{
    Vector3* points = m_pointsOnA;
    m_pointsOnA = m_pointsOnB;
    m_pointsOnB = points;
    const WorldPrimitive* filter = m_filterA;
    m_filterA = m_filterB;
    m_filterB = filter;
    const VecFloat radius = m_radiusForFilterA;
    m_radiusForFilterA = m_radiusForFilterB;
    m_radiusForFilterB = radius;
    m_sign.v = _mm_xor_ps(m_sign.v, _mm_set1_ps(-0.0f));
}

bool ContactOutput::FilterTriangleNormal(const WorldPrimitive* primitive, const Vector3* n,
                                         bool* snapped) const
{
    const uint32_t flags = primitive->flags;
    Vector4 vertexMask, convexMask, oneSidedMask;
    DecodeTriangleFlagMasks(&vertexMask, &convexMask, &oneSidedMask, flags);

    TriangleView t;
    t.n = n->v;
    const __m128 v0 = primitive->GetTriangleVertex0().v;
    const __m128 v1 = primitive->GetTriangleVertex1().v;
    const __m128 v2 = primitive->GetTriangleVertex2().v;
    t.edges[0] = _mm_sub_ps(v1, v0);
    t.edges[1] = _mm_sub_ps(v2, v1);
    t.edges[2] = _mm_sub_ps(v0, v2);
    t.w = vpu::Cross(t.edges[0], t.edges[1]);
    t.w2 = Dot(t.w, t.w);
    t.d = Dot(t.n, t.w);
    t.oneSided = (MaskLanes(oneSidedMask) & 1u) != 0;
    for (int j = 0; j < 3; ++j)
    {
        t.ne[j] = Dot(t.n, t.edges[j]);
        t.e2[j] = Dot(t.edges[j], t.edges[j]);
        t.cosines[j] = ReadEdgeCosine(primitive->edgeCosines[j]);
        t.convex[j] = (MaskLanes(convexMask) >> j & 1u) != 0;
        t.disabled[j] = (MaskLanes(vertexMask) >> j & 1u) != 0;
    }

    // Classify -n.
    const float kf = m_faceCosine.Get();
    const float tol = m_edgeTolerance.Get();
    Feature feature = Feature::None;
    int index = 2;
    bool disabledVertexInCone = false;
    if (kf * kf * t.w2 < t.d * t.d)
    {
        feature = Feature::Face;
    }
    else
    {
        float m[3], u[3];
        for (int j = 0; j < 3; ++j)
        {
            m[j] = SignedSquare(t.ne[j]) * t.w2;
            u[j] = tol * tol * (t.w2 - t.d * t.d) * t.e2[j];
        }
        for (int j = 2; j >= 0; --j)
        {
            const int previous = (j + 2) % 3;
            if (u[j] < m[j] && u[previous] < -m[previous])
            {
                feature = Feature::Vertex;
                index = j; // the lowest-numbered vertex in its cone, for the tests below
                disabledVertexInCone = disabledVertexInCone || t.disabled[j];
            }
        }
        if (feature == Feature::None)
        {
            bool b[3];
            for (int j = 0; j < 3; ++j)
            {
                const int previous = (j + 2) % 3;
                b[j] = t.e2[previous] * m[j] < -m[previous] * t.e2[j];
            }
            for (int j = 0; j < 3; ++j)
            {
                if (b[j] && !b[(j + 1) % 3])
                {
                    feature = Feature::Edge;
                    index = j;
                    break;
                }
            }
        }
    }

    if ((flags & VolumeFlag_EdgeCosines) == 0)
    {
        if (t.oneSided && t.d > 0.0f)
            return true;
        switch (feature)
        {
        case Feature::Edge:
            return !t.convex[index];
        case Feature::Vertex:
            return disabledVertexInCone;
        default:
            return false;
        }
    }

    *snapped = false;
    const float kc = m_coneSlack.Get();
    const double ks = m_snapCosineLimit.Get();
    // -n leans further from the face normal, across edge j, than the edge allows.
    auto vertexSubTest = [&](int j)
    {
        const float e = t.cosines[j];
        bool candidate;
        if (t.oneSided && !t.convex[j])
        {
            candidate = true;
        }
        else
        {
            const float sign = t.convex[j] ? 1.0f : -1.0f;
            const float s = sign * t.e2[j] * SignedSquare(t.d);
            candidate = (t.ne[j] * t.ne[j] - t.e2[j]) * SignedSquare(e) * t.w2 < s;
        }
        return candidate && t.PointsOutAcross(j);
    };

    switch (feature)
    {
    case Feature::Face:
        return t.oneSided && t.d > 0.0f;
    case Feature::Edge:
    {
        const int j = index;
        const float e = t.cosines[j];
        bool candidate;
        bool snap = false;
        if (t.oneSided && !t.convex[j])
        {
            if (ks < double(e) || double(e) <= 0.0)
            {
                candidate = true;
            }
            else
            {
                // c: the cosine between -n and the unit triangle normal.
                const float c = -t.d * Lane0(vpu::ReciprocalSqrtRefined(_mm_set_ss(t.w2)));
                snap = c > std::sqrt(1.0f - e * e);
                candidate = !snap;
            }
        }
        else
        {
            const float s = t.convex[j] ? SignedSquare(t.d) : -SignedSquare(t.d);
            candidate = -kc - t.w2 * SignedSquare(e) < s;
        }
        *snapped = snap;
        return candidate && t.PointsOutAcross(j);
    }
    case Feature::Vertex:
        if (disabledVertexInCone)
            return true;
        [[fallthrough]];
    default:
    {
        const int j = index;
        const bool first = vertexSubTest(j);
        const bool second = vertexSubTest((j + 2) % 3);
        return first || second;
    }
    }
}

void ContactRecord::InitOutput(ContactOutput* out)
{
    out->Init(&m_normal, &m_points[0], &m_points[1], Capacity, 2);
}

void DecodeTriangleFlagMasks(Vector4* vertexMask, Vector4* convexMask, Vector4* oneSidedMask,
                             uint32_t flags)
{
    const __m128i word = _mm_set1_epi32(int32_t(flags));
    const __m128i vertexBits = _mm_setr_epi32(1 << 9, 1 << 10, 1 << 11, 1 << 10);
    const __m128i convexBits = _mm_setr_epi32(1 << 5, 1 << 6, 1 << 7, 1 << 6);
    const __m128i oneSidedBit = _mm_set1_epi32(1 << 4);
    vertexMask->v = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(word, vertexBits), vertexBits));
    convexMask->v = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(word, convexBits), convexBits));
    oneSidedMask->v =
        _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(word, oneSidedBit), oneSidedBit));
}

void TriangleBackFaceMask(Vector4* out, const Vector3* n, const Vector3* v0, const Vector3* v1,
                          const Vector3* v2)
{
    const __m128 w = vpu::Cross(_mm_sub_ps(v1->v, v0->v), _mm_sub_ps(v2->v, v1->v));
    out->v = _mm_cmpgt_ps(vpu::Dot3(n->v, w), _mm_setzero_ps());
}

void TriangleFeatureFilterMask(Vector4* out, const Vector3* n, const Vector4* featureMask,
                               const Vector3* v0, const Vector3* v1, const Vector3* v2,
                               const Vector4* convexMask, const Vector4* vertexMask,
                               const Vector4* oneSidedMask)
{
    Vector4 backFace;
    TriangleBackFaceMask(&backFace, n, v0, v1, v2);
    const uint32_t feature = MaskLanes(*featureMask) & 7u;
    const uint32_t convex = MaskLanes(*convexMask);
    const uint32_t disabled = MaskLanes(*vertexMask);
    bool refuse = false;
    if ((MaskLanes(*oneSidedMask) & 1u) && (MaskLanes(backFace) & 1u))
    {
        refuse = true;
    }
    else if (feature != 7u)
    {
        for (uint32_t j = 0; j < 3 && !refuse; ++j)
        {
            const uint32_t edge = (1u << j) | (1u << ((j + 1) % 3));
            refuse = (feature & edge) == edge && !(convex >> j & 1u);
        }
        if (!refuse && (feature == 1u || feature == 2u || feature == 4u))
            refuse = (disabled & feature) != 0;
    }
    out->v = refuse ? AllSet : _mm_setzero_ps();
}

} // namespace zw::collision

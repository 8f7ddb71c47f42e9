// The small feature operations and unfiltered round-shape kernels; see FeatureOperations.h.
#include "External/Qv/Collision/kernels/FeatureOperations.h"

#include "External/Qv/Collision/kernels/PointPairContacts.h"
#include "External/Qv/Collision/kernels/SlabClipper.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>

namespace zw::collision
{

namespace vpu = zw::math::vpu;

namespace
{

inline float Lane0(__m128 v)
{
    return _mm_cvtss_f32(v);
}

inline __m128 AllSet()
{
    return _mm_castsi128_ps(_mm_set1_epi32(-1));
}

inline __m128 Mask(bool b)
{
    return b ? AllSet() : _mm_setzero_ps();
}

inline __m128 ClampLanes(__m128 x, __m128 lo, __m128 hi)
{
    return _mm_min_ps(_mm_max_ps(x, lo), hi);
}

// (1, 0, 0) when |a.x| < 0.5, else (0, 1, 0): a direction not close to a.
inline __m128 Helper(__m128 a)
{
    return std::fabs(Lane0(a)) < 0.5f ? _mm_setr_ps(1, 0, 0, 0) : _mm_setr_ps(0, 1, 0, 0);
}

// Writes the normal and one pair, unfiltered; nothing when a value is not finite.
int32_t WriteUnfiltered(ContactOutput* out, const Vector3& n, const Vector3& onA,
                        const Vector3& onB)
{
    if (!IsFinite3(&n) || !IsFinite3(&onA) || !IsFinite3(&onB))
        return 0;
    out->WriteNormal(&n);
    const Vector4 all(AllSet());
    out->AddPointsIfNonZero(&onA, &onB, &all);
    return 1;
}

// The pair of two cores qA (radius rA) and qB (radius rB) within reach: n = (qA - qB)
// normalised.
int32_t RoundPair(ContactOutput* out, __m128 qA, __m128 rA, __m128 qB, __m128 rB, __m128 reach,
                  const VecFloat* minDistanceSquared)
{
    const __m128 d = _mm_sub_ps(qA, qB);
    const float s = Lane0(vpu::Dot3(d, d));
    const float r = Lane0(reach);
    if (!(s <= r * r) || !(minDistanceSquared->Get() <= s))
        return 0;
    const Vector3 n(vpu::NormalizeRefined(d));
    const Vector3 onA(_mm_sub_ps(qA, _mm_mul_ps(rA, n.v)));
    const Vector3 onB(_mm_add_ps(qB, _mm_mul_ps(rB, n.v)));
    return WriteUnfiltered(out, n, onA, onB);
}

} // namespace

int32_t SphereSphereContactUnfiltered(ContactOutput* out, const Vector3* centreA,
                                      const VecFloat* radiusA, const Vector3* centreB,
                                      const VecFloat* radiusB, const VecFloat* tolerance,
                                      const VecFloat* minDistanceSquared)
{
    const __m128 reach = _mm_add_ps(_mm_add_ps(radiusA->v, radiusB->v), tolerance->v);
    return RoundPair(out, centreA->v, radiusA->v, centreB->v, radiusB->v, reach,
                     minDistanceSquared);
}

int32_t CapsuleSphereContactUnfiltered(ContactOutput* out, const Vector3* capsuleCentre,
                                       const Vector3* axis, const VecFloat* halfLength,
                                       const VecFloat* capsuleRadius, const Vector3* sphereCentre,
                                       const VecFloat* sphereRadius, const VecFloat* tolerance,
                                       const VecFloat* minDistanceSquared)
{
    const __m128 along = vpu::Dot3(_mm_sub_ps(sphereCentre->v, capsuleCentre->v), axis->v);
    const __m128 h = halfLength->v;
    const __m128 t = ClampLanes(along, _mm_sub_ps(_mm_setzero_ps(), h), h);
    const __m128 q = _mm_add_ps(capsuleCentre->v, _mm_mul_ps(t, axis->v));
    const __m128 reach = _mm_add_ps(_mm_add_ps(capsuleRadius->v, sphereRadius->v), tolerance->v);
    return RoundPair(out, q, capsuleRadius->v, sphereCentre->v, sphereRadius->v, reach,
                     minDistanceSquared);
}

int32_t BoxSphereContactUnfiltered(ContactOutput* out, const Vector3* sphereCentre,
                                   const Vector3* axisX, const Vector3* axisY, const Vector3* axisZ,
                                   const VecFloat* halfX, const VecFloat* halfY,
                                   const VecFloat* halfZ, const VecFloat* sphereRadius,
                                   const Vector3* boxCentre, const VecFloat* boxRadius,
                                   const VecFloat* tolerance, const VecFloat* minDistanceSquared)
{
    const __m128 axes[3] = {axisX->v, axisY->v, axisZ->v};
    const __m128 halves[3] = {halfX->v, halfY->v, halfZ->v};
    const __m128 offset = _mm_sub_ps(sphereCentre->v, boxCentre->v);
    __m128 k[3], c[3], residual[3];
    __m128 s = _mm_setzero_ps();
    for (int i = 0; i < 3; ++i)
    {
        k[i] = vpu::Dot3(offset, axes[i]);
        c[i] = ClampLanes(k[i], _mm_sub_ps(_mm_setzero_ps(), halves[i]), halves[i]);
        residual[i] = _mm_sub_ps(k[i], c[i]);
        s = _mm_add_ps(s, _mm_mul_ps(residual[i], residual[i]));
    }
    const float reach = tolerance->Get() + sphereRadius->Get() + boxRadius->Get();
    const float s0 = Lane0(s);
    if (!(s0 <= reach * reach))
        return 0;
    Vector3 n;
    __m128 q = boxCentre->v;
    if (s0 > minDistanceSquared->Get())
    {
        __m128 d = _mm_setzero_ps();
        for (int i = 0; i < 3; ++i)
        {
            d = _mm_add_ps(d, _mm_mul_ps(residual[i], axes[i]));
            q = _mm_add_ps(q, _mm_mul_ps(c[i], axes[i]));
        }
        n.v = vpu::NormalizeRefined(d);
    }
    else
    {
        float depth[3];
        for (int i = 0; i < 3; ++i)
            depth[i] = Lane0(halves[i]) - std::fabs(Lane0(c[i]));
        int face = 2;
        if (depth[0] < depth[1] && depth[0] < depth[2])
            face = 0;
        else if (depth[1] < depth[2])
            face = 1;
        // The sign bit of the projection chooses the side: +0 takes the positive axis.
        const bool negative = std::signbit(Lane0(k[face]));
        n.v = negative ? _mm_xor_ps(axes[face], _mm_set1_ps(-0.0f)) : axes[face];
        for (int i = 0; i < 3; ++i)
        {
            const __m128 coordinate =
                i == face ? (negative ? _mm_sub_ps(_mm_setzero_ps(), halves[i]) : halves[i]) : c[i];
            q = _mm_add_ps(q, _mm_mul_ps(coordinate, axes[i]));
        }
    }
    const Vector3 onA(_mm_sub_ps(sphereCentre->v, _mm_mul_ps(sphereRadius->v, n.v)));
    const Vector3 onB(_mm_add_ps(q, _mm_mul_ps(boxRadius->v, n.v)));
    return WriteUnfiltered(out, n, onA, onB);
}

int32_t CylinderSupportFeature(SupportFeature* out, const Vector3* d, const Vector3* centre,
                               const Vector3* axis, const VecFloat* halfLength,
                               const VecFloat* radius, const VecFloat* threshold)
{
    const __m128 c = vpu::Dot3(axis->v, d->v);
    const float c0 = Lane0(c);
    const __m128 g = c0 < 0.0f ? _mm_xor_ps(axis->v, _mm_set1_ps(-0.0f)) : axis->v;
    const __m128 p = _mm_add_ps(centre->v, _mm_mul_ps(halfLength->v, g));
    const double e = threshold->Get();
    const double c2 = static_cast<double>(c0) * c0;
    if (c2 >= e)
    {
        out->m_point.v = p;
        out->m_second.v = g;
        out->m_radius = Vector4(radius->Get(), 0, 0, 0);
        return 0;
    }
    const __m128 w = vpu::NormalizeRefined(_mm_sub_ps(d->v, _mm_mul_ps(c, axis->v)));
    out->m_point.v = _mm_add_ps(p, _mm_mul_ps(radius->v, w));
    if (c2 <= 1.0 - e)
    {
        const __m128 length = _mm_add_ps(halfLength->v, halfLength->v);
        out->m_second.v = _mm_sub_ps(out->m_point.v, _mm_mul_ps(length, g));
        return 2;
    }
    return 1;
}

int32_t PointSupportFeature(SupportFeature* out, const Vector3*, const Vector3* p)
{
    out->m_point = *p;
    return 1;
}

void PointCylinderSeparation(VecFloat* gap, Vector3* direction, const Vector3* centre,
                             const Vector3* axis, const VecFloat* halfLength,
                             const VecFloat* radius, const Vector3* p,
                             const VecFloat* parallelThreshold)
{
    const __m128 a = axis->v;
    const __m128 e = _mm_sub_ps(p->v, centre->v);
    const float g = Lane0(vpu::Dot3(e, a));
    const float w = std::fabs(g) - halfLength->Get();
    const __m128 axial = g > 0.0f ? _mm_xor_ps(a, _mm_set1_ps(-0.0f)) : a;
    __m128 t = vpu::Cross(vpu::Cross(e, a), a);
    if (Lane0(vpu::Dot3(t, t)) < parallelThreshold->Get())
        t = vpu::Cross(a, vpu::Cross(Helper(a), a));
    const __m128 t2 = vpu::Dot3(t, t);
    const __m128 inv = vpu::ReciprocalSqrtRefined(t2);
    const float v = Lane0(_mm_mul_ps(t2, inv)) - radius->Get();
    if (w < v)
    {
        *gap = VecFloat(v);
        direction->v = _mm_mul_ps(t, inv);
    }
    else
    {
        *gap = VecFloat(w);
        direction->v = axial;
    }
}

Vector3* PerpendicularToAxis(Vector3* out, const Vector3* c, const Vector3* b, const Vector3* a,
                             const VecFloat* parallelThreshold)
{
    __m128 f = vpu::Cross(c->v, vpu::Cross(a->v, b->v));
    if (Lane0(vpu::Dot3(f, f)) < parallelThreshold->Get())
        f = vpu::Cross(Helper(c->v), c->v);
    out->v = vpu::NormalizeRefined(f);
    return out;
}

Vector3* AxisSegmentPerpendicular(Vector3* out, const Vector3* u, const Vector3* a,
                                  const Vector3* c, const VecFloat* parallelThreshold)
{
    const float threshold = parallelThreshold->Get();
    const __m128 d = _mm_sub_ps(c->v, a->v);
    const __m128 ud = vpu::Cross(u->v, d);
    __m128 n;
    if (Lane0(vpu::Dot3(ud, ud)) < threshold)
    {
        n = vpu::Cross(u->v, vpu::Cross(a->v, d));
        if (Lane0(vpu::Dot3(n, n)) < threshold)
            n = vpu::Cross(Helper(u->v), u->v);
    }
    else
    {
        const __m128 M = vpu::Cross(u->v, ud);
        const float s = -Lane0(vpu::Dot3(M, a->v)) / Lane0(vpu::Dot3(M, d));
        if (s >= 0.0f && s <= 1.0f)
            n = ud;
        else
        {
            const __m128 end = s > 1.0f ? c->v : a->v;
            n = vpu::Cross(u->v, vpu::Cross(end, u->v));
        }
    }
    out->v = vpu::NormalizeRefined(n);
    return out;
}

void TriangleBoxVertexSeparation(Vector3* outVector, Vector4* outMask, const Vector3* v0,
                                 const Vector3* v1, const Vector3* v2, const Vector3* d)
{
    const __m128 lo = _mm_sub_ps(_mm_setzero_ps(), d->v);
    auto offset = [&](__m128 v) { return _mm_sub_ps(v, ClampLanes(v, lo, d->v)); };
    const __m128 o0 = offset(v0->v), o1 = offset(v1->v), o2 = offset(v2->v);
    const __m128 e01 = _mm_sub_ps(v0->v, v1->v), e12 = _mm_sub_ps(v1->v, v2->v),
                 e20 = _mm_sub_ps(v2->v, v0->v);
    auto dot = [](__m128 a, __m128 b) { return Lane0(vpu::Dot3(a, b)); };
    const bool q0 = dot(o0, e20) > 0.0f && dot(o0, e01) < 0.0f;
    const bool q1 = dot(o1, e01) > 0.0f && dot(o1, e12) < 0.0f;
    const bool q2 = dot(o2, e12) > 0.0f && dot(o2, e20) < 0.0f;
    outVector->v = q0 ? o0 : (q1 ? o1 : o2);
    outMask->v = Mask(q0 || q1 || q2);
}

void SegmentsClosestToZeroStep(const Vector3* e, const Vector3* s1, const Vector3* s2,
                               const Vector3* w, const Vector3* s3, const Vector3* s4,
                               const Vector3* p, VecFloat* best, Vector3* bestVector)
{
    auto dot = [](__m128 a, __m128 b) { return Lane0(vpu::Dot3(a, b)); };
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);

    const __m128 ta = ClampLanes(_mm_mul_ps(_mm_sub_ps(zero, vpu::Dot3(p->v, e->v)),
                                            vpu::ReciprocalRefined(vpu::Dot3(e->v, e->v))),
                                 zero, one);
    const __m128 x = _mm_add_ps(p->v, _mm_mul_ps(ta, e->v));
    const float lx = dot(x, x);
    if (best->Get() < lx && dot(x, s1->v) > 0.0f && dot(x, s4->v) > 0.0f && dot(x, w->v) < 0.0f)
    {
        *best = VecFloat(lx);
        bestVector->v = x;
    }
    const __m128 tb =
        ClampLanes(_mm_mul_ps(vpu::Dot3(p->v, w->v), vpu::ReciprocalRefined(vpu::Dot3(w->v, w->v))),
                   zero, one);
    const __m128 y = _mm_sub_ps(p->v, _mm_mul_ps(tb, w->v));
    const float ly = dot(y, y);
    if (best->Get() < ly && dot(y, s3->v) < 0.0f && dot(y, e->v) > 0.0f && dot(y, s2->v) < 0.0f)
    {
        *best = VecFloat(ly);
        bestVector->v = y;
    }
}

uint32_t ClassifyFeatureCombination(const Vector4* m1, const Vector4* m2, const Vector4* m3,
                                    const Vector4* m4, const Vector4* m5)
{
    // A lane is set when it does not compare equal to 0.0 (NaN included).
    auto lanes = [](const Vector4* m)
    { return _mm_movemask_ps(_mm_cmpneq_ps(m->v, _mm_setzero_ps())); };
    const int b1 = lanes(m1), b2 = lanes(m2), b3 = lanes(m3), b4 = lanes(m4), b5 = lanes(m5);
    if ((b4 & b5) != 0)
        return 0;
    uint32_t classes = 0, weight = 1;
    for (int i = 0; i < 4; ++i, weight *= 3)
        classes += weight * (2u * ((b5 >> i) & 1) + ((b4 >> i) & 1));
    const uint32_t index =
        64u * classes + (b3 != 0 ? 32u : 0u) + 2u * static_cast<uint32_t>(b2) + (b1 != 0 ? 1u : 0u);
    return GetSlabCaseTables().m_caseIndex[index];
}

int32_t DecodeFeatureWord(Vector4* out1, Vector4* out2, Vector4* out3, Vector4* out4, uint32_t code)
{
    const uint32_t c = code & 0xFFu;
    if (c >= SlabCaseCount)
    {
        out1->v = out2->v = out3->v = out4->v = _mm_setzero_ps();
        return 1;
    }
    const uint32_t w = GetSlabCaseTables().m_kind[c];
    // Nibble q counted from the least significant.
    auto nibble = [w](int q) { return (w >> (4 * q)) & 0xFu; };
    const int first[4] = {7, 6, 5, 4}, second[4] = {3, 2, 1, 2};
    alignas(16) uint32_t a[4], b[4], c1[4], d1[4];
    for (int i = 0; i < 4; ++i)
    {
        a[i] = nibble(first[i]) != 0 ? ~0u : 0u;
        b[i] = nibble(second[i]) != 0 ? ~0u : 0u;
        c1[i] = nibble(first[i]) == 1 ? ~0u : 0u;
        d1[i] = nibble(second[i]) == 1 ? ~0u : 0u;
    }
    out1->v = _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(a)));
    out2->v = _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(b)));
    out3->v = _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(c1)));
    out4->v = _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(d1)));
    return 1;
}

Vector4* ReflectXZ(Vector4* out, const Vector4* v)
{
    out->v = _mm_xor_ps(v->v, _mm_setr_ps(-0.0f, 0.0f, -0.0f, 0.0f));
    return out;
}

Vector4* ReflectXY(Vector4* out, const Vector4* v)
{
    out->v = _mm_xor_ps(v->v, _mm_setr_ps(-0.0f, -0.0f, 0.0f, 0.0f));
    return out;
}

uint32_t BitMatrix::Test(uint32_t row, uint32_t column) const
{
    const uint32_t i = row * m_stride + column;
    return m_words[i / 32u] & (1u << (i % 32u));
}

float ZeroResult()
{
    return 0.0f;
}

} // namespace zw::collision

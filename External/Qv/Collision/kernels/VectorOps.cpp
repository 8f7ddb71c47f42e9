// The shared four-lane steps of the contact kernels; see VectorOps.h.
#include "External/Qv/Collision/kernels/VectorOps.h"

namespace zw::collision
{

namespace vpu = zw::math::vpu;

namespace
{

const __m128 SignBits = _mm_set1_ps(-0.0f);

inline __m128 Negate(__m128 a)
{
    return _mm_xor_ps(a, SignBits);
}

// x where b < a, else y.
inline __m128 SelectIfLess(__m128 b, __m128 a, __m128 x, __m128 y)
{
    return vpu::Select(_mm_cmplt_ps(b, a), x, y);
}

inline Interval* StoreAbout(Interval* out, __m128 m, __m128 r)
{
    out->m_lower.v = _mm_sub_ps(m, r);
    out->m_upper.v = _mm_add_ps(m, r);
    return out;
}

inline __m128 CylinderExtent(const Vector3* axis, const Vector3* direction,
                             const VecFloat* halfLength, const VecFloat* radius)
{
    const __m128 c = vpu::ClearSign(vpu::Dot3(axis->v, direction->v));
    const __m128 across =
        _mm_max_ps(_mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(c, c)), _mm_setzero_ps());
    return _mm_add_ps(_mm_mul_ps(_mm_sqrt_ps(across), radius->v), _mm_mul_ps(halfLength->v, c));
}

} // namespace

Interval* Interval::StorePair(const Vector4* a, const Vector4* b)
{
    m_lower = *a;
    m_upper = *b;
    return this;
}

void Interval::IntervalGap(VecFloat* gap, const Interval* b, VecFloat* sign) const
{
    const __m128 g1 = _mm_sub_ps(b->m_lower.v, m_upper.v);
    const __m128 g2 = _mm_sub_ps(m_lower.v, b->m_upper.v);
    const __m128 below = _mm_cmplt_ps(g1, g2);
    // max(g1, g2) as a blend: g2 where g1 < g2, else g1.
    gap->v = vpu::Select(below, g2, g1);
    sign->v = vpu::Select(below, _mm_set1_ps(1.0f), _mm_set1_ps(-1.0f));
}

Vector4* ClampSymmetric(Vector4* out, const Vector4* v, const Vector4* limit)
{
    const __m128 low = Negate(limit->v);
    const __m128 raised = SelectIfLess(low, v->v, v->v, low);  // max(v, -limit)
    out->v = SelectIfLess(raised, limit->v, raised, limit->v); // min(., limit)
    return out;
}

Vector4* ApplySignOf(Vector4* out, const Vector4* a, const Vector4* b)
{
    out->v = _mm_xor_ps(b->v, _mm_and_ps(a->v, SignBits));
    return out;
}

Vector4* ApplyRelativeSign(Vector4* out, const Vector4* a, const Vector4* b, const Vector4* c)
{
    out->v = _mm_xor_ps(c->v, _mm_and_ps(_mm_xor_ps(a->v, b->v), SignBits));
    return out;
}

Vector4* GreaterMask(Vector4* out, const Vector4* a, const Vector4* b)
{
    out->v = _mm_cmplt_ps(b->v, a->v);
    return out;
}

Vector4* SignedSquareLessMask(Vector4* out, const Vector4* a, const Vector4* b, const Vector4* c,
                              const Vector4* d)
{
    const __m128 left = _mm_mul_ps(b->v, _mm_mul_ps(c->v, vpu::ClearSign(c->v)));
    const __m128 right = _mm_mul_ps(d->v, _mm_mul_ps(a->v, vpu::ClearSign(a->v)));
    out->v = _mm_cmplt_ps(left, right);
    return out;
}

Vector4* NegativeMask(Vector4* out, const Vector4* v)
{
    out->v = _mm_cmplt_ps(v->v, _mm_setzero_ps());
    return out;
}

Vector4* SelectLargerMagnitude(Vector4* out, const Vector4* a, const Vector4* b)
{
    out->v = SelectIfLess(vpu::ClearSign(b->v), vpu::ClearSign(a->v), a->v, b->v);
    return out;
}

Vector4* SelectLargestMagnitude3(Vector4* out, const Vector4* a, const Vector4* b, const Vector4* c)
{
    const __m128 t = SelectIfLess(vpu::ClearSign(b->v), vpu::ClearSign(a->v), a->v, b->v);
    out->v = SelectIfLess(vpu::ClearSign(c->v), vpu::ClearSign(t), t, c->v);
    return out;
}

Vector4* SelectSmallerMagnitude(Vector4* out, const Vector4* a, const Vector4* b)
{
    out->v = SelectIfLess(vpu::ClearSign(b->v), vpu::ClearSign(a->v), b->v, a->v);
    return out;
}

Vector4* AndMask(Vector4* out, const Vector4* a, const Vector4* b)
{
    out->v = _mm_and_ps(a->v, b->v);
    return out;
}

Vector4* NegativeAbs(Vector4* out, const Vector4* v)
{
    out->v = _mm_or_ps(v->v, SignBits);
    return out;
}

bool IsInHalfOpenRange(const VecFloat* x, const VecFloat* y)
{
    const double dx = x->Get();
    return 0.0 <= dx && dx < double(y->Get());
}

bool IsNegative(const VecFloat* x)
{
    return x->Get() < 0.0f;
}

Vector4* SwapVectors(Vector4* a, Vector4* b)
{
    const Vector4 t = *a;
    *a = *b;
    *b = t;
    return a;
}

uint32_t* SwapWords(uint32_t* p, uint32_t* q)
{
    const uint32_t t = *p;
    *p = *q;
    *q = t;
    return p;
}

Vector4* ScaleByLaneX(Vector4* v, const Vector4* s)
{
    v->v = _mm_mul_ps(v->v, vpu::SplatX(s->v));
    return v;
}

Vector4* ScaleByLaneY(Vector4* v, const Vector4* s)
{
    v->v = _mm_mul_ps(v->v, vpu::SplatY(s->v));
    return v;
}

Vector4* ScaleByLaneZ(Vector4* v, const Vector4* s)
{
    v->v = _mm_mul_ps(v->v, vpu::SplatZ(s->v));
    return v;
}

VecFloat* LaneZOverScalar(VecFloat* out, const Vector4* v, const VecFloat* x)
{
    const float reciprocal = float(1.0 / double(x->Get()));
    out->v = _mm_mul_ps(vpu::SplatZ(v->v), _mm_set1_ps(reciprocal));
    return out;
}

Vector4* Min3(Vector4* out, const Vector4* a, const Vector4* b, const Vector4* c)
{
    out->v = _mm_min_ps(_mm_min_ps(a->v, b->v), c->v);
    return out;
}

BoundingBox* MergeBoxes(BoundingBox* out, const BoundingBox* a, const BoundingBox* b)
{
    out->m_min.v = _mm_min_ps(a->m_min.v, b->m_min.v);
    out->m_max.v = _mm_max_ps(a->m_max.v, b->m_max.v);
    return out;
}

Vector4* MultiplyByLaneX(Vector4* out, const Vector4* a, const Vector4* b)
{
    out->v = _mm_mul_ps(vpu::SplatX(a->v), b->v);
    return out;
}

Vector4* MultiplyByLaneY(Vector4* out, const Vector4* a, const Vector4* b)
{
    out->v = _mm_mul_ps(vpu::SplatY(a->v), b->v);
    return out;
}

Vector4* MultiplyByLaneZ(Vector4* out, const Vector4* a, const Vector4* b)
{
    out->v = _mm_mul_ps(vpu::SplatZ(a->v), b->v);
    return out;
}

Vector4* MultiplyByLaneW(Vector4* out, const Vector4* a, const Vector4* b)
{
    out->v = _mm_mul_ps(_mm_shuffle_ps(a->v, a->v, _MM_SHUFFLE(3, 3, 3, 3)), b->v);
    return out;
}

Vector4 GatherX4(const Vector4* a, const Vector4* b, const Vector4* c, const Vector4* d)
{
    Vector4 r;
    r.GatherX4(a, b, c, d);
    return r;
}

Vector4 GatherY4(const Vector4* a, const Vector4* b, const Vector4* c, const Vector4* d)
{
    Vector4 r;
    r.GatherY4(a, b, c, d);
    return r;
}

Vector4 GatherYZX(const Vector4* a, const Vector4* b, const Vector4* c)
{
    Vector4 r;
    r.GatherYZX(a, b, c);
    return r;
}

Vector4 GatherZW(const Vector4* a, const Vector4* b)
{
    Vector4 r;
    r.GatherZW(a, b);
    return r;
}

Vector4* RotateYZX(Vector4* out, const Vector4* a)
{
    out->v = _mm_shuffle_ps(a->v, a->v, _MM_SHUFFLE(0, 0, 2, 1));
    return out;
}

Vector4* NormalizeThree(Vector4* out, Vector4* a, Vector4* b, Vector4* c)
{
    const __m128 ya = vpu::ReciprocalSqrtRefined(vpu::Dot3(a->v, a->v));
    const __m128 yb = vpu::ReciprocalSqrtRefined(vpu::Dot3(b->v, b->v));
    const __m128 yc = vpu::ReciprocalSqrtRefined(vpu::Dot3(c->v, c->v));
    a->v = _mm_mul_ps(a->v, ya);
    b->v = _mm_mul_ps(b->v, yb);
    c->v = _mm_mul_ps(c->v, yc);
    const __m128 la = vpu::ReciprocalRefined(ya);
    const __m128 lb = vpu::ReciprocalRefined(yb);
    const __m128 lc = vpu::ReciprocalRefined(yc);
    const __m128 ab = _mm_unpacklo_ps(la, lb); // la lb la lb
    out->v = _mm_shuffle_ps(ab, lc, _MM_SHUFFLE(0, 0, 1, 0));
    return out;
}

Vector3* PerpendicularOffset(Vector3* out, const Vector3* d, const Vector3* p, const Vector3* axis,
                             const VecFloat* r)
{
    const __m128 e = _mm_sub_ps(d->v, _mm_mul_ps(vpu::Dot3(d->v, axis->v), axis->v));
    const __m128 e2 = vpu::Dot3(e, e);
    const __m128 unit = _mm_mul_ps(e, vpu::ReciprocalSqrtRefined(e2));
    const __m128 offset = SelectIfLess(e2, _mm_set1_ps(vpu::SmallLengthSquared), e, unit);
    out->v = _mm_add_ps(p->v, _mm_mul_ps(r->v, offset));
    return out;
}

VecFloat* TripleProduct(VecFloat* out, const Vector3* c, const Vector3* d, const Vector3* a,
                        const Vector3* b)
{
    out->v = vpu::Dot3(vpu::Cross(b->v, _mm_sub_ps(c->v, a->v)), _mm_sub_ps(d->v, a->v));
    return out;
}

Vector3* SeparationDirection(Vector3* out, const Vector3* a, const Vector3* b, const Vector3* c,
                             const Vector3* d, const Vector3* e)
{
    const __m128 small = _mm_set1_ps(vpu::SmallLengthSquared);
    const __m128 ab = _mm_sub_ps(b->v, a->v);
    const __m128 ab2 = vpu::Dot3(ab, ab);
    const __m128 w = vpu::Cross(vpu::Cross(_mm_sub_ps(a->v, c->v), d->v), e->v);
    const __m128 w2 = vpu::Dot3(w, w);
    const __m128 fallback =
        SelectIfLess(small, w2, _mm_mul_ps(w, vpu::ReciprocalSqrtRefined(w2)), d->v);
    out->v = SelectIfLess(small, ab2, _mm_mul_ps(ab, vpu::ReciprocalSqrtRefined(ab2)), fallback);
    return out;
}

Interval* ProjectSegment(Interval* out, const Vector3* axis, const Vector3* centre,
                         const Vector3* direction, const VecFloat* halfLength)
{
    const __m128 m = vpu::Dot3(axis->v, centre->v);
    const __m128 r = _mm_mul_ps(vpu::ClearSign(vpu::Dot3(axis->v, direction->v)), halfLength->v);
    return StoreAbout(out, m, r);
}

Interval* ProjectTriangle(Interval* out, const Vector3* axis, const Vector3* v0, const Vector3* v1,
                          const Vector3* v2)
{
    const __m128 d0 = vpu::Dot3(axis->v, v0->v);
    const __m128 d1 = vpu::Dot3(axis->v, v1->v);
    const __m128 d2 = vpu::Dot3(axis->v, v2->v);
    out->m_lower.v = _mm_min_ps(_mm_min_ps(d0, d1), d2);
    out->m_upper.v = _mm_max_ps(_mm_max_ps(d0, d1), d2);
    return out;
}

Interval* ProjectBox(Interval* out, const Vector3* axis, const Vector3* centre, const Vector3* x,
                     const Vector3* y, const Vector3* z, const VecFloat* ex, const VecFloat* ey,
                     const VecFloat* ez)
{
    const __m128 m = vpu::Dot3(axis->v, centre->v);
    const __m128 r =
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(vpu::ClearSign(vpu::Dot3(axis->v, x->v)), ex->v),
                              _mm_mul_ps(vpu::ClearSign(vpu::Dot3(axis->v, y->v)), ey->v)),
                   _mm_mul_ps(vpu::ClearSign(vpu::Dot3(axis->v, z->v)), ez->v));
    return StoreAbout(out, m, r);
}

Interval* ProjectCylinder(Interval* out, const Vector3* axis, const Vector3* centre,
                          const Vector3* direction, const VecFloat* halfLength,
                          const VecFloat* radius)
{
    return StoreAbout(out, vpu::Dot3(axis->v, centre->v),
                      CylinderExtent(axis, direction, halfLength, radius));
}

Interval* ProjectCylinderCentred(Interval* out, const Vector3* axis, const Vector3* direction,
                                 const VecFloat* halfLength, const VecFloat* radius)
{
    return StoreAbout(out, _mm_setzero_ps(), CylinderExtent(axis, direction, halfLength, radius));
}

void UpdateBestAxisFromIntervals(const Vector3* axis, const Interval* a, const Interval* b,
                                 VecFloat* best, Vector3* bestAxis)
{
    VecFloat gap, sign;
    a->IntervalGap(&gap, b, &sign);
    const __m128 better = _mm_cmplt_ps(best->v, gap.v);
    best->v = vpu::Select(better, gap.v, best->v);
    bestAxis->v = vpu::Select(better, _mm_mul_ps(axis->v, sign.v), bestAxis->v);
}

void UpdateBestAxis(const VecFloat* candidate, const VecFloat* s, const Vector3* axis,
                    VecFloat* best, Vector3* bestAxis)
{
    const __m128 better = _mm_cmplt_ps(best->v, candidate->v);
    const __m128 negative = _mm_cmplt_ps(s->v, _mm_setzero_ps());
    const __m128 signedAxis = vpu::Select(negative, Negate(axis->v), axis->v);
    best->v = vpu::Select(better, candidate->v, best->v);
    bestAxis->v = vpu::Select(better, signedAxis, bestAxis->v);
}

void TestBoxBoxEdgeAxis(const Vector3* a, const Vector3* b, const Vector3* d,
                        const Vector3 halfAxesA[3], const Vector3 halfAxesB[3], VecFloat* best,
                        Vector3* bestAxis, const VecFloat* threshold)
{
    const __m128 axb = vpu::Cross(a->v, b->v);
    const __m128 length2 = vpu::Dot3(axb, axb);
    if (!(threshold->Get() < _mm_cvtss_f32(length2)))
        return;
    const __m128 n = _mm_mul_ps(axb, vpu::ReciprocalSqrtRefined(length2));
    const __m128 dn = vpu::Dot3(d->v, n);
    __m128 gap = vpu::ClearSign(dn);
    for (int i = 0; i < 3; ++i)
    {
        gap = _mm_sub_ps(gap, vpu::ClearSign(vpu::Dot3(halfAxesA[i].v, n)));
        gap = _mm_sub_ps(gap, vpu::ClearSign(vpu::Dot3(halfAxesB[i].v, n)));
    }
    const __m128 better = _mm_cmplt_ps(best->v, gap);
    const __m128 signedAxis = vpu::Select(_mm_cmplt_ps(dn, _mm_setzero_ps()), Negate(n), n);
    best->v = vpu::Select(better, gap, best->v);
    bestAxis->v = vpu::Select(better, signedAxis, bestAxis->v);
}

void TestEdgeEdgeAxis(const Vector3* a, const Vector3* p, const Vector3* b, const Vector3* q,
                      const Vector3* L, VecFloat* best, Vector3* bestAxis)
{
    const __m128 e = vpu::Cross(a->v, b->v);
    const float e2 = _mm_cvtss_f32(vpu::Dot3(e, e));
    const float a2 = _mm_cvtss_f32(vpu::Dot3(a->v, a->v));
    const float b2 = _mm_cvtss_f32(vpu::Dot3(b->v, b->v));
    const float pe = _mm_cvtss_f32(vpu::Dot3(p->v, e));
    const float qe = _mm_cvtss_f32(vpu::Dot3(q->v, e));
    if (!(a2 * b2 * vpu::ParallelTolerance < e2) || !(qe * pe < 0.0f))
        return;
    const float difference = pe - qe;
    const float s = difference > 0.0f ? 1.0f : (difference < 0.0f ? -1.0f : 0.0f);
    const __m128 h = _mm_mul_ps(_mm_set1_ps(s), e);
    const __m128 lh = vpu::Dot3(L->v, h);
    const __m128 v =
        _mm_mul_ps(_mm_mul_ps(lh, vpu::ClearSign(lh)), vpu::ReciprocalRefined(_mm_set1_ps(e2)));
    const __m128 better = _mm_cmplt_ps(best->v, v);
    best->v = vpu::Select(better, v, best->v);
    bestAxis->v = vpu::Select(better, h, bestAxis->v);
}

} // namespace zw::collision

// Lane-parallel operations on 16-byte vectors (one SSE register, four float lanes). Lane masks
// are all-ones or all-zeros per lane. Three-lane reductions add y + x + z in that order, and
// the refined reciprocal and reciprocal square root start from the hardware estimates, which
// differ between processor makers by a few units in the last place of the estimate.
#pragma once

#include "Engine/Core/Math/MathTypes.h"

#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <xmmintrin.h>
#ifdef __SSE4_1__
#include <smmintrin.h>
#endif

namespace km
{

using Vec128 = __m128;

template <class T> inline Vec128 vecLoad(const T& v)
{
    static_assert(sizeof(T) == 16 && alignof(T) == 16, "a 16-byte SIMD value");
    return _mm_load_ps(reinterpret_cast<const float*>(&v));
}
inline Vec128 vecLoad(const float* p)
{
    return _mm_load_ps(p);
}
inline Vec128 vecCopy(Vec128 v)
{
    return v;
}

template <class T> inline void vecStore(T& out, Vec128 v)
{
    static_assert(sizeof(T) == 16 && alignof(T) == 16, "a 16-byte SIMD value");
    _mm_store_ps(reinterpret_cast<float*>(&out), v);
}
template <class T> inline T vecTo(Vec128 v)
{
    T out;
    vecStore(out, v);
    return out;
}
inline Vec3 toVec3(Vec128 v)
{
    return vecTo<Vec3>(v);
}
inline Vec4 toVec4(Vec128 v)
{
    return vecTo<Vec4>(v);
}

inline Vec128 vecSet(float x, float y, float z, float w)
{
    return _mm_setr_ps(x, y, z, w);
}
inline Vec128 vecZero()
{
    return _mm_setzero_ps();
}

inline Vec128 vecAdd(Vec128 a, Vec128 b)
{
    return _mm_add_ps(a, b);
}
inline Vec128 vecSubtract(Vec128 a, Vec128 b)
{
    return _mm_sub_ps(a, b);
}
inline Vec128 vecMultiply(Vec128 a, Vec128 b)
{
    return _mm_mul_ps(a, b);
}
inline Vec128 vecDivide(Vec128 a, Vec128 b)
{
    return _mm_div_ps(a, b);
}
inline Vec128 vecScale(Vec128 v, float s)
{
    return _mm_mul_ps(v, _mm_set1_ps(s));
}
inline void vecScaleInPlace(Vec128& v, float s)
{
    v = vecScale(v, s);
}
inline void vecDivideInPlace(Vec128& v, float s)
{
    v = _mm_div_ps(v, _mm_set1_ps(s));
}
inline Vec128 vecNegate(Vec128 v)
{
    return _mm_sub_ps(_mm_setzero_ps(), v);
}
inline Vec128 vecAbs(Vec128 v)
{
    return _mm_max_ps(v, vecNegate(v));
}
inline Vec128 vecMin(Vec128 a, Vec128 b)
{
    return _mm_min_ps(a, b);
}
inline Vec128 vecMax(Vec128 a, Vec128 b)
{
    return _mm_max_ps(a, b);
}
inline Vec128 vecOr(Vec128 a, Vec128 b)
{
    return _mm_or_ps(a, b);
}
inline Vec128 vecAnd(Vec128 a, Vec128 b)
{
    return _mm_and_ps(a, b);
}
inline Vec128 vecXor(Vec128 a, Vec128 b)
{
    return _mm_xor_ps(a, b);
}

// Bits of b where the mask is set, bits of a elsewhere.
inline Vec128 vecSelect(Vec128 a, Vec128 b, Vec128 mask)
{
#ifdef __SSE4_1__
    return _mm_blendv_ps(a, b, mask);
#else
    return _mm_or_ps(_mm_and_ps(mask, b), _mm_andnot_ps(mask, a));
#endif
}

inline Vec128 vecLess(Vec128 a, Vec128 b)
{
    return _mm_cmplt_ps(a, b);
}
inline Vec128 vecLessEqual(Vec128 a, Vec128 b)
{
    return _mm_cmple_ps(a, b);
}
inline Vec128 vecGreater(Vec128 a, Vec128 b)
{
    return _mm_cmpgt_ps(a, b);
}
inline Vec128 vecEqual(Vec128 a, Vec128 b)
{
    return _mm_cmpeq_ps(a, b);
}
inline Vec128 vecNotEqual(Vec128 a, Vec128 b)
{
    return _mm_cmpneq_ps(a, b);
}
inline Vec128 vecNotNanMask(Vec128 v)
{
    return _mm_cmpeq_ps(v, v);
}
inline bool vecAllLess(Vec128 a, Vec128 b)
{
    return _mm_movemask_ps(_mm_cmplt_ps(a, b)) == 0xF;
}
inline bool vecAllLessEqual(Vec128 a, Vec128 b)
{
    return _mm_movemask_ps(_mm_cmple_ps(a, b)) == 0xF;
}
inline int vecMoveMask(Vec128 mask)
{
    return _mm_movemask_ps(mask);
}

#define KM_SHUFFLE(v, x, y, z, w) _mm_shuffle_ps((v), (v), _MM_SHUFFLE((w), (z), (y), (x)))

inline Vec128 vecSplat(float f)
{
    return _mm_set1_ps(f);
}
inline Vec128 vecSplatBits(uint32_t bits)
{
    return _mm_castsi128_ps(_mm_set1_epi32(int32_t(bits)));
}
inline Vec128 vecSplatX(Vec128 v)
{
    return KM_SHUFFLE(v, 0, 0, 0, 0);
}
inline Vec128 vecSplatY(Vec128 v)
{
    return KM_SHUFFLE(v, 1, 1, 1, 1);
}
inline Vec128 vecSplatZ(Vec128 v)
{
    return KM_SHUFFLE(v, 2, 2, 2, 2);
}
inline Vec128 vecSplatW(Vec128 v)
{
    return KM_SHUFFLE(v, 3, 3, 3, 3);
}
inline Vec128 vecHalf()
{
    return _mm_set1_ps(0.5f);
}
inline Vec128 vecMaxValue()
{
    return vecSplatBits(0x7f7f7f7fu);
}
inline Vec128 vecUnitZ()
{
    return _mm_setr_ps(0.0f, 0.0f, 1.0f, 0.0f);
}

inline Vec128 vecLaneMask(bool x, bool y, bool z, bool w)
{
    return _mm_castsi128_ps(_mm_setr_epi32(x ? -1 : 0, y ? -1 : 0, z ? -1 : 0, w ? -1 : 0));
}
inline Vec128 vecSetY(Vec128 a, Vec128 b)
{
    return vecSelect(a, b, vecLaneMask(false, true, false, false));
}
inline Vec128 vecSetZ(Vec128 a, Vec128 b)
{
    return vecSelect(a, b, vecLaneMask(false, false, true, false));
}
inline Vec128 vecClearW(Vec128 v)
{
    return _mm_and_ps(v, vecLaneMask(true, true, true, false));
}
inline Vec128 vecWithW1(Vec128 v)
{
    return vecSelect(v, _mm_set1_ps(1.0f), vecLaneMask(false, false, false, true));
}
inline Vec128 vecMoveYToZ(Vec128 v)
{
    return _mm_and_ps(KM_SHUFFLE(v, 1, 1, 1, 1), vecLaneMask(false, false, true, false));
}
inline Vec128 vecMoveZToY(Vec128 v)
{
    return _mm_and_ps(KM_SHUFFLE(v, 2, 2, 2, 2), vecLaneMask(false, true, false, false));
}
inline Vec128 vecMoveXToZ(Vec128 v)
{
    return _mm_and_ps(KM_SHUFFLE(v, 0, 0, 0, 0), vecLaneMask(false, false, true, false));
}

inline float vecGetX(Vec128 v)
{
    return _mm_cvtss_f32(v);
}
inline float vecGetY(Vec128 v)
{
    return _mm_cvtss_f32(vecSplatY(v));
}
inline float vecGetZ(Vec128 v)
{
    return _mm_cvtss_f32(vecSplatZ(v));
}
inline float vecGetW(Vec128 v)
{
    return _mm_cvtss_f32(vecSplatW(v));
}
inline uint32_t vecGetXBits(Vec128 v)
{
    return uint32_t(_mm_cvtsi128_si32(_mm_castps_si128(v)));
}

// OR of the four lanes' bits, replicated: non-zero when any lane mask is set.
inline Vec128 vecAnyBits(Vec128 v)
{
    Vec128 t = _mm_or_ps(v, KM_SHUFFLE(v, 2, 3, 0, 1));
    return _mm_or_ps(t, KM_SHUFFLE(t, 1, 0, 3, 2));
}

// out k = (in0[k], in1[k], in2[k], in3[k]).
inline void vecTranspose4(Vec128 in0, Vec128 in1, Vec128 in2, Vec128 in3, Vec128& out0,
                          Vec128& out1, Vec128& out2, Vec128& out3)
{
    Vec128 t0 = _mm_unpacklo_ps(in0, in1);
    Vec128 t1 = _mm_unpacklo_ps(in2, in3);
    Vec128 t2 = _mm_unpackhi_ps(in0, in1);
    Vec128 t3 = _mm_unpackhi_ps(in2, in3);
    out0 = _mm_movelh_ps(t0, t1);
    out1 = _mm_movehl_ps(t1, t0);
    out2 = _mm_movelh_ps(t2, t3);
    out3 = _mm_movehl_ps(t3, t2);
}

// x*x' + y*y' + z*z' added as (y + x) + z, replicated.
inline Vec128 vecDot3(Vec128 a, Vec128 b)
{
    Vec128 m = _mm_mul_ps(a, b);
    Vec128 s = _mm_add_ss(vecSplatY(m), m);
    s = _mm_add_ss(s, vecSplatZ(m));
    return vecSplatX(s);
}
// ((y + x) + z) + w, replicated.
inline Vec128 vecDot4(Vec128 a, Vec128 b)
{
    Vec128 m = _mm_mul_ps(a, b);
    Vec128 s = _mm_add_ss(vecSplatY(m), m);
    s = _mm_add_ss(s, vecSplatZ(m));
    s = _mm_add_ss(s, vecSplatW(m));
    return vecSplatX(s);
}
inline Vec128 vecLengthSquared3(Vec128 v)
{
    return vecDot3(v, v);
}
inline Vec128 vecDistanceSquared3(Vec128 a, Vec128 b)
{
    return vecLengthSquared3(_mm_sub_ps(a, b));
}

// a x b = (a.y b.z - a.z b.y, a.z b.x - a.x b.z, a.x b.y - a.y b.x); w lane 0 for finite input.
inline Vec128 vecCross3(Vec128 a, Vec128 b)
{
    Vec128 l = _mm_mul_ps(KM_SHUFFLE(a, 1, 2, 0, 3), KM_SHUFFLE(b, 2, 0, 1, 3));
    Vec128 r = _mm_mul_ps(KM_SHUFFLE(a, 2, 0, 1, 3), KM_SHUFFLE(b, 1, 2, 0, 3));
    return _mm_sub_ps(l, r);
}

inline Vec128 vecReciprocalEstimate(Vec128 v)
{
    return _mm_rcp_ps(v);
}
inline Vec128 vecRsqrtEstimate(Vec128 v)
{
    return vecSplatX(_mm_rsqrt_ss(v));
}

// Two Newton-Raphson steps on the estimate; where the refinement is NaN (1/0, 1/inf) the
// estimate itself is kept, so 1/0 gives +inf.
inline Vec128 vecReciprocal(Vec128 v)
{
    const Vec128 one = _mm_set1_ps(1.0f);
    Vec128 r0 = _mm_rcp_ps(v);
    Vec128 r1 = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, _mm_mul_ps(v, r0)), r0), r0);
    Vec128 r2 = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, _mm_mul_ps(v, r1)), r1), r1);
    return vecSelect(r0, r2, vecNotNanMask(r1));
}

// One Newton-Raphson step on the estimate of lane x, replicated:
// (0.5 - (v*0.5)*(y*y))*y + y.
inline Vec128 vecRsqrt(Vec128 v)
{
    Vec128 vx = vecSplatX(v);
    Vec128 y = vecRsqrtEstimate(vx);
    Vec128 t = _mm_sub_ps(vecHalf(), _mm_mul_ps(_mm_mul_ps(vx, vecHalf()), _mm_mul_ps(y, y)));
    return _mm_add_ps(_mm_mul_ps(t, y), y);
}

// v * rsqrt(length^2) in all four lanes; a zero-length vector gives exactly zero.
inline Vec128 vecNormalize3(Vec128 v)
{
    Vec128 l2 = vecLengthSquared3(v);
    Vec128 n = _mm_mul_ps(v, vecRsqrt(l2));
    return _mm_andnot_ps(_mm_cmpeq_ps(l2, _mm_setzero_ps()), n);
}

// Square root in double precision of (y^2 + x^2) + z^2, rounded to float.
float vecLength3(Vec128 v);
// The same over four lanes: ((y^2 + x^2) + z^2) + w^2.
float vecLength4(Vec128 v);
// v * (1/length) in all four lanes with length and reciprocal in double precision; no zero
// guard (a zero vector becomes NaN).
void vecNormalize3Exact(Vec128& v);

inline Vec4 Vec4FromVec3(const Vec3& v, float w)
{
    return {v.x, v.y, v.z, w};
}
inline Vec3 makeVec3(float x, float y, float z)
{
    return {x, y, z, 0.0f};
}

} // namespace km

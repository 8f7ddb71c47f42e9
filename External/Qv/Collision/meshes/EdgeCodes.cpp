#include "External/Qv/Collision/meshes/EdgeCodes.h"

#include <emmintrin.h>

#include <cfloat>
#include <cstring>

namespace zw::collision
{

using namespace zw::math::vpu;

namespace
{

constexpr uint32_t PiSquaredBits = 0x411DE9E6u;

float PiSquaredSingle()
{
    float f;
    std::memcpy(&f, &PiSquaredBits, sizeof f);
    return f;
}

// 8 << k as a signed 32-bit value, formed without overflow.
int32_t AngleDivisor(uint32_t code)
{
    return int32_t(8u << (code & 31u));
}

// 1 - pi^2 / divisor in every lane, one four-lane division.
__m128 CosinesFromDivisors(__m128i divisors)
{
    const __m128 quotient = _mm_div_ps(_mm_set1_ps(PiSquaredSingle()), _mm_cvtepi32_ps(divisors));
    return _mm_sub_ps(_mm_set1_ps(1.0f), quotient);
}

uint32_t Bit(uint32_t code, uint32_t from, uint32_t to)
{
    return ((code >> from) & 1u) << to;
}

// The shared-edge cosine in all lanes and the convex mask.
void SharedEdge(__m128* cosine, __m128* convexMask, __m128 p0, __m128 p1, __m128 p2, __m128 p3)
{
    const __m128 nA = Cross(Sub(p1, p0), Sub(p2, p0));
    const __m128 nB = Cross(Sub(p2, p3), Sub(p1, p3));
    const __m128 sA = Dot3(nA, nA);
    const __m128 sB = Dot3(nB, nB);
    const __m128 tiny = _mm_set1_ps(FLT_MIN);
    const __m128 usable = _mm_and_ps(_mm_cmpgt_ps(sA, tiny), _mm_cmpgt_ps(sB, tiny));
    const __m128 value =
        Mul(Mul(Dot3(nA, nB), ReciprocalSqrtRefined2(sA)), ReciprocalSqrtRefined2(sB));
    *cosine = Select(usable, value, _mm_set1_ps(1.0f));
    *convexMask = _mm_cmpgt_ps(Dot3(Cross(nA, nB), Sub(p2, p1)), _mm_setzero_ps());
}

} // namespace

void SplatPiSquared(Vector4* out)
{
    out->v = _mm_set1_ps(PiSquaredSingle());
}

float GetPiSquared()
{
    return 9.869605f;
}

float DecodeEdgeCosine(uint32_t code)
{
    return _mm_cvtss_f32(CosinesFromDivisors(_mm_set1_epi32(AngleDivisor(code))));
}

Vector4 DecodeEdgeCosines3(uint32_t c0, uint32_t c1, uint32_t c2)
{
    return DecodeEdgeCosines4(c0, c1, c2, c0);
}

Vector4 DecodeEdgeCosines4(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3)
{
    return Vector4(CosinesFromDivisors(
        _mm_setr_epi32(AngleDivisor(c0), AngleDivisor(c1), AngleDivisor(c2), AngleDivisor(c3))));
}

float EdgeCosineFromCode(uint32_t code)
{
    return float(1.0 - double(GetPiSquared()) / double(AngleDivisor(code)));
}

uint32_t TriangleFlagsFromEdgeCodes(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t u)
{
    return TriangleFlagsFromSplitCodes(c0, c1, c2, c0, c1, c2, u);
}

uint32_t TriangleFlagsFromSplitCodes(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t b0,
                                     uint32_t b1, uint32_t b2, uint32_t u)
{
    return 0x101u | (u & 0x10u) | Bit(a0, 5, 5) | Bit(a1, 5, 6) | Bit(a2, 5, 7) | Bit(b0, 6, 9) |
           Bit(b1, 6, 10) | Bit(b2, 6, 11);
}

uint32_t DecodeTriangleEdgeCodes(Vector4* outCosines, const uint8_t* codes, uint32_t u)
{
    *outCosines = DecodeEdgeCosines3(codes[0], codes[1], codes[2]);
    return TriangleFlagsFromEdgeCodes(codes[0], codes[1], codes[2], u);
}

float QuadSharedEdge(uint8_t* convex, const Vector3& p0, const Vector3& p1, const Vector3& p2,
                     const Vector3& p3)
{
    __m128 cosine, mask;
    SharedEdge(&cosine, &mask, p0.v, p1.v, p2.v, p3.v);
    *convex = (_mm_movemask_ps(mask) & 1) != 0 ? 0x20 : 0;
    return _mm_cvtss_f32(cosine);
}

void QuadSharedEdgeMasked(Vector4* outCosine, Vector4* outConvexMask, const Vector3& p0,
                          const Vector3& p1, const Vector3& p2, const Vector3& p3)
{
    SharedEdge(&outCosine->v, &outConvexMask->v, p0.v, p1.v, p2.v, p3.v);
}

void DecodeQuadEdgeCodes(Vector4* outCosinesA, uint32_t* outFlagsA, Vector4* outCosinesB,
                         uint32_t* outFlagsB, const Vector3& p0, const Vector3& p1,
                         const Vector3& p2, const Vector3& p3, const uint8_t* codes, uint32_t u)
{
    const uint32_t c0 = codes[0], c1 = codes[1], c2 = codes[2], c3 = codes[3];
    __m128 shared, mask;
    SharedEdge(&shared, &mask, p0.v, p1.v, p2.v, p3.v);
    const uint32_t convex = (uint32_t(_mm_movemask_ps(mask)) & 1u) << 5;
    const __m128 outer = DecodeEdgeCosines4(c0, c1, c2, c3).v; // cos c0, c1, c2, c3
    // A = {c0, shared, c2, c2}; B = {c3, shared, c1, c1}.
    const __m128 a = _mm_shuffle_ps(outer, outer, _MM_SHUFFLE(2, 2, 0, 0));
    const __m128 b = _mm_shuffle_ps(outer, outer, _MM_SHUFFLE(1, 1, 3, 3));
    const __m128 laneY = _mm_castsi128_ps(_mm_setr_epi32(0, -1, 0, 0));
    outCosinesA->v = Select(laneY, shared, a);
    outCosinesB->v = Select(laneY, shared, b);
    *outFlagsA = TriangleFlagsFromSplitCodes(c0, convex, c2, c0, c1, c2, u);
    *outFlagsB = TriangleFlagsFromSplitCodes(c3, convex, c1, c3, c2, c1, u);
}

} // namespace zw::collision

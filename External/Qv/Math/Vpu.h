// The maker's four-lane single-precision math used by its collision library.
//
// Every type is a 16-byte aligned image of SSE lanes: Vector3 carries a fourth lane without
// meaning, VecFloat holds one value in all four lanes (scalar decisions read lane 0), and
// Matrix44Affine holds the three axis rows then the translation row. Divisions and
// normalisations go through the estimate helpers below: the processor's reciprocal or reciprocal
// square root estimate refined by Newton-Raphson steps, so every caller rounds the same way.
#pragma once

#include <xmmintrin.h>

#include <cstdint>

namespace zw::math::vpu
{

// A squared length below this counts as zero length: normalisation is skipped.
inline constexpr float SmallLengthSquared = 1.0e-30f;
// Relative squared length of a cross product below which two directions count as parallel.
inline constexpr float ParallelTolerance = 1.0e-8f;

struct alignas(16) Vector4
{
    __m128 v;

    Vector4() = default;
    explicit Vector4(__m128 lanes) : v(lanes) {}
    Vector4(float x, float y, float z, float w) : v(_mm_setr_ps(x, y, z, w)) {}

    float X() const { return _mm_cvtss_f32(v); }
    float Y() const { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1))); }
    float Z() const { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2))); }
    float W() const { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3))); }
    float Lane(uint32_t i) const
    {
        alignas(16) float f[4];
        _mm_store_ps(f, v);
        return f[i & 3u];
    }

    // Lane gathers into this vector; each returns this.
    Vector4* CopyTo(Vector4* destination) const
    {
        destination->v = v;
        return destination;
    }
    // (a.x, b.y, c.z, c.x).
    Vector4* PackXYZ(const Vector4* a, const Vector4* b, const Vector4* c)
    {
        const __m128 xy = _mm_shuffle_ps(a->v, b->v, _MM_SHUFFLE(1, 1, 0, 0)); // ax ax by by
        const __m128 zx = _mm_shuffle_ps(c->v, c->v, _MM_SHUFFLE(0, 0, 0, 2)); // cz cx
        v = _mm_shuffle_ps(xy, zx, _MM_SHUFFLE(1, 0, 2, 0));
        return this;
    }
    // (a.x, b.y, a.x, a.x).
    Vector4* PackXY(const Vector4* a, const Vector4* b)
    {
        const __m128 xy = _mm_shuffle_ps(a->v, b->v, _MM_SHUFFLE(1, 1, 0, 0));
        v = _mm_shuffle_ps(xy, xy, _MM_SHUFFLE(0, 0, 2, 0));
        return this;
    }
    // (a.x, b.x, c.x, d.x).
    Vector4* GatherX4(const Vector4* a, const Vector4* b, const Vector4* c, const Vector4* d)
    {
        v = _mm_shuffle_ps(_mm_unpacklo_ps(a->v, b->v), _mm_unpacklo_ps(c->v, d->v),
                           _MM_SHUFFLE(1, 0, 1, 0));
        return this;
    }
    // (a.y, b.y, c.y, d.y).
    Vector4* GatherY4(const Vector4* a, const Vector4* b, const Vector4* c, const Vector4* d)
    {
        v = _mm_shuffle_ps(_mm_unpacklo_ps(a->v, b->v), _mm_unpacklo_ps(c->v, d->v),
                           _MM_SHUFFLE(3, 2, 3, 2));
        return this;
    }
    // (a.y, b.z, c.x, c.x).
    Vector4* GatherYZX(const Vector4* a, const Vector4* b, const Vector4* c)
    {
        const __m128 yz = _mm_shuffle_ps(a->v, b->v, _MM_SHUFFLE(2, 2, 1, 1)); // ay ay bz bz
        v = _mm_shuffle_ps(yz, c->v, _MM_SHUFFLE(0, 0, 2, 0));
        return this;
    }
    // (a.z, b.w, a.z, a.z).
    Vector4* GatherZW(const Vector4* a, const Vector4* b)
    {
        const __m128 zw = _mm_shuffle_ps(a->v, b->v, _MM_SHUFFLE(3, 3, 2, 2)); // az az bw bw
        v = _mm_shuffle_ps(zw, zw, _MM_SHUFFLE(0, 0, 2, 0));
        return this;
    }
};

struct alignas(16) Vector3 : Vector4
{
    Vector3() = default;
    explicit Vector3(__m128 lanes) : Vector4(lanes) {}
    Vector3(float x, float y, float z) : Vector4(x, y, z, 0.0f) {}
    Vector3(float x, float y, float z, float w) : Vector4(x, y, z, w) {}
};

struct alignas(16) VecFloat
{
    __m128 v;

    VecFloat() = default;
    explicit VecFloat(__m128 lanes) : v(lanes) {}
    explicit VecFloat(float f) : v(_mm_set1_ps(f)) {}
    float Get() const { return _mm_cvtss_f32(v); }
};

struct alignas(16) Matrix44Affine
{
    Vector4 row[4];

    static Matrix44Affine Identity()
    {
        Matrix44Affine m;
        m.row[0] = Vector4(1, 0, 0, 0);
        m.row[1] = Vector4(0, 1, 0, 0);
        m.row[2] = Vector4(0, 0, 1, 0);
        m.row[3] = Vector4(0, 0, 0, 0);
        return m;
    }
};

static_assert(sizeof(Vector4) == 16 && alignof(Vector4) == 16);
static_assert(sizeof(Vector3) == 16 && alignof(Vector3) == 16);
static_assert(sizeof(VecFloat) == 16 && alignof(VecFloat) == 16);
static_assert(sizeof(Matrix44Affine) == 64 && alignof(Matrix44Affine) == 16);

// Lane operations.
inline __m128 Add(__m128 a, __m128 b)
{
    return _mm_add_ps(a, b);
}
inline __m128 Sub(__m128 a, __m128 b)
{
    return _mm_sub_ps(a, b);
}
inline __m128 Mul(__m128 a, __m128 b)
{
    return _mm_mul_ps(a, b);
}
inline __m128 Min(__m128 a, __m128 b)
{
    return _mm_min_ps(a, b);
}
inline __m128 Max(__m128 a, __m128 b)
{
    return _mm_max_ps(a, b);
}
inline __m128 Splat(float f)
{
    return _mm_set1_ps(f);
}
inline __m128 SplatX(__m128 a)
{
    return _mm_shuffle_ps(a, a, _MM_SHUFFLE(0, 0, 0, 0));
}
inline __m128 SplatY(__m128 a)
{
    return _mm_shuffle_ps(a, a, _MM_SHUFFLE(1, 1, 1, 1));
}
inline __m128 SplatZ(__m128 a)
{
    return _mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 2, 2, 2));
}
// Lane-wise mask ? a : b; a mask lane is all bits set or all clear.
inline __m128 Select(__m128 mask, __m128 a, __m128 b)
{
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}
// v with every sign bit clear.
inline __m128 ClearSign(__m128 a)
{
    return _mm_andnot_ps(_mm_set1_ps(-0.0f), a);
}
// |v| as the larger of v and -v.
inline __m128 Abs(__m128 a)
{
    return _mm_max_ps(a, _mm_mul_ps(a, _mm_set1_ps(-1.0f)));
}
inline __m128 Sqrt(__m128 a)
{
    return _mm_sqrt_ps(a);
}

// x.x*y.x + x.y*y.y + x.z*y.z in every lane.
inline __m128 Dot3(__m128 a, __m128 b)
{
    __m128 p = _mm_mul_ps(a, b);
    return _mm_add_ps(_mm_add_ps(SplatX(p), SplatY(p)), SplatZ(p));
}

// Cross product over x, y, z; the fourth lane comes out 0.
inline __m128 Cross(__m128 a, __m128 b)
{
    __m128 a1 = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 2, 1));
    __m128 b1 = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 0, 2, 1));
    __m128 c = _mm_sub_ps(_mm_mul_ps(a, b1), _mm_mul_ps(a1, b));
    return _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 0, 2, 1));
}

// v.x*row0 + v.y*row1 + v.z*row2.
inline __m128 Rotate(const Matrix44Affine& m, __m128 v)
{
    return _mm_add_ps(
        _mm_add_ps(_mm_mul_ps(SplatX(v), m.row[0].v), _mm_mul_ps(SplatY(v), m.row[1].v)),
        _mm_mul_ps(SplatZ(v), m.row[2].v));
}

// v.x*row0 + v.y*row1 + v.z*row2 + row3.
inline __m128 TransformPoint(const Matrix44Affine& m, __m128 v)
{
    return _mm_add_ps(Rotate(m, v), m.row[3].v);
}

// The refined reciprocal: x' = x*(2 - d*x) from the processor's estimate, one or two steps.
inline __m128 ReciprocalRefined(__m128 d, int steps = 1)
{
    __m128 x = _mm_rcp_ps(d);
    const __m128 two = _mm_set1_ps(2.0f);
    for (int i = 0; i < steps; ++i)
        x = _mm_mul_ps(x, _mm_sub_ps(two, _mm_mul_ps(d, x)));
    return x;
}
inline __m128 ReciprocalRefined2(__m128 d)
{
    return ReciprocalRefined(d, 2);
}

// The refined reciprocal square root: y' = y + 0.5*y*(1 - y*y*s), one or two steps.
inline __m128 ReciprocalSqrtRefined(__m128 s, int steps = 1)
{
    __m128 y = _mm_rsqrt_ps(s);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 one = _mm_set1_ps(1.0f);
    for (int i = 0; i < steps; ++i)
        y = _mm_add_ps(
            y, _mm_mul_ps(_mm_mul_ps(half, y), _mm_sub_ps(one, _mm_mul_ps(_mm_mul_ps(y, y), s))));
    return y;
}
inline __m128 ReciprocalSqrtRefined2(__m128 s)
{
    return ReciprocalSqrtRefined(s, 2);
}

// v times the refined reciprocal root of its squared length over x, y, z (one or two steps).
inline __m128 NormalizeRefined(__m128 a, int steps = 1)
{
    return _mm_mul_ps(a, ReciprocalSqrtRefined(Dot3(a, a), steps));
}

} // namespace zw::math::vpu

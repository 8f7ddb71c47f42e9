// The engine's float math value types. Vec3, Vec4, Quat and Plane are one 128-bit SIMD register
// each (16 bytes, 16-aligned; Vec3 carries an unused w lane that copies move along but no
// operation gives meaning); LinearTransform, Mat4 and AxisAlignedBox are rows of such registers.
// Vec2 and QuatTransform are plain floats with 4-byte alignment. Conventions: row vectors
// (p' = p.x*right + p.y*up + p.z*forward + trans), x right, y up, z forward, radians.
//
// MathTypes.h types and layouts; VecOps.h lane operations (vecDot3, vecReciprocal, vecRsqrt,
// vecNormalize3, ...); Scalar.h (fastFloorf, isValidFloat, ...). ScalarHelpers.h (bitLength64,
// unpackQuat32, packQuaternion32: a zero or non-finite quaternion gives the identity code
// 0xDFF7FDFF).
#pragma once

#include <cstdint>

namespace km
{

struct LinearTransform;
struct Mat4;
struct Transposed3x4;

struct Vec2
{
    float x, y;

    Vec2& add(const Vec2& o);
    Vec2 divide(float s) const;
};

struct alignas(16) Vec3
{
    float x, y, z;
    float w; // unused lane: not part of the value, never streamed or reflected
};

struct alignas(16) Vec4
{
    float x, y, z, w;

    float getW() const { return w; }
    float component(int i) const { return (&x)[i]; }
};

struct alignas(16) Quat
{
    float x, y, z, w;

    static Quat fromMatrix(const LinearTransform& m);
    static Quat fromMatrix(const Mat4& m);
    // Hamilton product b (x) a with a = *this: the rotation of a followed by that of b.
    Quat multiply(const Quat& b) const;
    Vec4 toEulerAngles() const;
    // q * (v, 0) * conjugate(q); the result's fourth lane is 0.
    Vec3 rotate(const Vec3& v) const;
};

struct alignas(16) Plane
{
    float x, y, z, w; // normal (x, y, z); n.p + w > 0 is the outer side
};

struct alignas(16) LinearTransform
{
    Vec3 right, up, forward, trans;

    static LinearTransform identity();
    LinearTransform inverse() const;
    void toTransposed3x4(Transposed3x4& out) const;

    static LinearTransform lookAt(const Vec3& position, const Vec3& target, const Vec3& up);
    static LinearTransform lookAtDefaultUp(const Vec3& position, const Vec3& target);
    static LinearTransform fromDirection(const Vec3& direction);
    static LinearTransform fromForwardAndUp(const Vec3& translation, const Vec3& forward,
                                            const Vec3& up);

    static LinearTransform lerp(const LinearTransform& a, const LinearTransform& b, float t);
    static LinearTransform slerp(const LinearTransform& a, const LinearTransform& b, float t);
};

struct alignas(16) Mat4
{
    float m11, m12, m13, m14;
    float m21, m22, m23, m24;
    float m31, m32, m33, m34;
    float m41, m42, m43, m44;

    float* data() { return reinterpret_cast<float*>(this); }
    const float* data() const { return reinterpret_cast<const float*>(this); }

    void setZero();
    void setIdentity();
    void copy(const Mat4& o) { *this = o; }
    void setRows(const Vec4& r0, const Vec4& r1, const Vec4& r2, const Vec4& r3);
    Vec4 row(int i) const;
    void setRow(int i, const Vec4& r);
    float* element(int i, int j) { return data() + i * 4 + j; }
    const float* element(int i, int j) const { return data() + i * 4 + j; }
    float get(int i, int j) const { return data()[i * 4 + j]; }
    Mat4 add(const Mat4& o) const;
    Mat4 subtract(const Mat4& o) const;
    Mat4 scaled(float s) const;
    static Mat4 diagonal(const Vec4& v);

    static Mat4 fromLinearTransform(const LinearTransform& t);
    static Mat4 lookAt(const Vec3& position, const Vec3& target, const Vec3& up);
    static Mat4 lookAtDefaultUp(const Vec3& position, const Vec3& target);
    static Mat4 fromDirection(const Vec3& direction);

    float determinant() const;
    Mat4 inverse() const;
    Mat4 inverseAffine() const;
    Mat4 inverseRigid() const;
};

struct alignas(16) AxisAlignedBox
{
    Vec3 min, max;

    void setEmpty();
    void expand(const Vec3& p);
    Vec3 getSize() const;
    Vec3 getHalfExtents() const;
    Vec3 getCenter() const;
    // Bit 2 of the index takes x, bit 1 y, bit 0 z from max, else from min (8 and up: min).
    Vec3 getCorner(uint32_t index) const;
    Vec3 distanceVector(const Vec3& p) const;
    float distanceTo(const Vec3& p) const;
    float distanceSquaredTo(const Vec3& p) const;
    float signedDistanceTo(const Vec3& p) const;

    bool overlaps(const AxisAlignedBox& b) const;
    bool overlapsSphere(const Vec3& centre, float radius) const;
    bool overlapsTriangle(const Vec3& a, const Vec3& b, const Vec3& c) const;
};

// Translation in x, y, z and a uniform scale in w, then the rotation. Plain floats: written
// without any 16-byte alignment assumption.
struct QuatTransform
{
    float transAndScale[4];
    float rotation[4];

    Vec4 getTransAndScale() const
    {
        return {transAndScale[0], transAndScale[1], transAndScale[2], transAndScale[3]};
    }
    Quat getRotation() const { return {rotation[0], rotation[1], rotation[2], rotation[3]}; }
    void setIdentity();
    static QuatTransform fromLinearTransform(const LinearTransform& t, bool removeScale);
};

// Three rows of (right[k], up[k], forward[k], trans[k]) for k = x, y, z.
struct Transposed3x4
{
    float m[3][4];
};

static_assert(sizeof(Vec2) == 8 && alignof(Vec2) == 4);
static_assert(sizeof(Vec3) == 16 && alignof(Vec3) == 16);
static_assert(sizeof(Vec4) == 16 && alignof(Vec4) == 16);
static_assert(sizeof(Quat) == 16 && alignof(Quat) == 16);
static_assert(sizeof(Plane) == 16 && alignof(Plane) == 16);
static_assert(sizeof(LinearTransform) == 64 && alignof(LinearTransform) == 16);
static_assert(sizeof(Mat4) == 64 && alignof(Mat4) == 16);
static_assert(sizeof(AxisAlignedBox) == 32 && alignof(AxisAlignedBox) == 16);
static_assert(sizeof(QuatTransform) == 32 && alignof(QuatTransform) == 4);
static_assert(sizeof(Transposed3x4) == 48);

// The empty box bounds: 0x7f7f7f7f and 0xff7f7f7f, not the largest float.
inline constexpr float kEmptyBoxMax = 3.3961514e38f;

} // namespace km

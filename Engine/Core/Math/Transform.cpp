// Transform construction, conversion, inversion and application. Cofactor inverses work in
// double precision and round once; the scaled-rigid inverse uses the refined reciprocal.
// Frame builders evaluate both helper vectors and pick one by lane mask.
#include "Engine/Core/Math/Transform.h"

#include "Engine/Core/Math/MathTables.h"
#include "Engine/Core/Math/Scalar.h"
#include "Engine/Core/Math/VecOps.h"

#include <cmath>
#include <cstring>

namespace km
{
namespace
{

constexpr float kDegenerateLength2 = 9.9999997e-7f;
constexpr float kNearVertical = 0.99989998f;

// right = normalise(helper x forward), up = forward x right; helper = up, or its (y, z, x)
// swizzle when forward is within the near-vertical threshold.
LinearTransform buildFrame(Vec128 forward, Vec128 up, Vec128 trans)
{
    const Vec128 swizzled = KM_SHUFFLE(up, 1, 2, 0, 3);
    const Vec128 vertical = vecGreater(vecAbs(vecSplatY(forward)), vecSplat(kNearVertical));
    const Vec128 helper = vecSelect(up, swizzled, vertical);
    const Vec128 right = vecNormalize3(vecCross3(helper, forward));
    LinearTransform t;
    vecStore(t.right, right);
    vecStore(t.up, vecCross3(forward, right));
    vecStore(t.forward, forward);
    vecStore(t.trans, trans);
    return t;
}

Vec128 forwardOrUnitZ(Vec128 d)
{
    const Vec128 degenerate = vecLess(vecLengthSquared3(d), vecSplat(kDegenerateLength2));
    return vecSelect(vecNormalize3(d), vecUnitZ(), degenerate);
}

double det3(double a, double b, double c, double d, double e, double f, double g, double h,
            double i)
{
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

// Adjugate inverse of a 3x3 block in double precision. Returns the determinant.
double inverse3x3(const float in[3][4], float out[3][4])
{
    double m[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] = in[r][c];
    double cof[3][3];
    cof[0][0] = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    cof[0][1] = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    cof[0][2] = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    cof[1][0] = m[0][2] * m[2][1] - m[0][1] * m[2][2];
    cof[1][1] = m[0][0] * m[2][2] - m[0][2] * m[2][0];
    cof[1][2] = m[0][1] * m[2][0] - m[0][0] * m[2][1];
    cof[2][0] = m[0][1] * m[1][2] - m[0][2] * m[1][1];
    cof[2][1] = m[0][2] * m[1][0] - m[0][0] * m[1][2];
    cof[2][2] = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    const double det = m[0][0] * cof[0][0] + m[0][1] * cof[0][1] + m[0][2] * cof[0][2];
    const double invDet = 1.0 / det;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[r][c] = float(cof[c][r] * invDet);
    return det;
}

void rowsOf(const LinearTransform& t, float rows[4][4])
{
    std::memcpy(rows, &t, 64);
}

} // namespace

LinearTransform LinearTransform::identity()
{
    return {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 0}};
}

LinearTransform LinearTransform::inverse() const
{
    float rows[4][4];
    rowsOf(*this, rows);
    float inv[3][4] = {};
    inverse3x3(rows, inv);
    LinearTransform out;
    out.right = {inv[0][0], inv[0][1], inv[0][2], 0.0f};
    out.up = {inv[1][0], inv[1][1], inv[1][2], 0.0f};
    out.forward = {inv[2][0], inv[2][1], inv[2][2], 0.0f};
    vecStore(out.trans, vecClearW(vecNegate(vecLoad(rotateVector(trans, out)))));
    return out;
}

void LinearTransform::toTransposed3x4(Transposed3x4& out) const
{
    const Vec3* r[4] = {&right, &up, &forward, &trans};
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 4; ++c)
            out.m[k][c] = (&r[c]->x)[k];
}

LinearTransform LinearTransform::lookAt(const Vec3& position, const Vec3& target, const Vec3& up)
{
    const Vec128 f = forwardOrUnitZ(vecSubtract(vecLoad(target), vecLoad(position)));
    return buildFrame(f, vecLoad(up), vecLoad(position));
}

LinearTransform LinearTransform::lookAtDefaultUp(const Vec3& position, const Vec3& target)
{
    // The (y, z, x) swizzle of (0, 1, 0) is the (1, 0, 0) fallback helper.
    const Vec128 f = forwardOrUnitZ(vecSubtract(vecLoad(target), vecLoad(position)));
    return buildFrame(f, vecSet(0.0f, 1.0f, 0.0f, 0.0f), vecLoad(position));
}

LinearTransform LinearTransform::fromDirection(const Vec3& direction)
{
    const Vec128 f = forwardOrUnitZ(vecLoad(direction));
    return buildFrame(f, vecSet(0.0f, 1.0f, 0.0f, 0.0f), vecZero());
}

LinearTransform LinearTransform::fromForwardAndUp(const Vec3& translation, const Vec3& forward,
                                                  const Vec3& up)
{
    return buildFrame(vecLoad(forward), vecLoad(up), vecLoad(translation));
}

void Mat4::setZero()
{
    *this = Mat4{};
}

void Mat4::setIdentity()
{
    *this = identityMatrix();
}

void Mat4::setRows(const Vec4& r0, const Vec4& r1, const Vec4& r2, const Vec4& r3)
{
    setRow(0, r0);
    setRow(1, r1);
    setRow(2, r2);
    setRow(3, r3);
}

Vec4 Mat4::row(int i) const
{
    Vec4 r;
    std::memcpy(&r, data() + i * 4, 16);
    return r;
}

void Mat4::setRow(int i, const Vec4& r)
{
    std::memcpy(data() + i * 4, &r, 16);
}

Mat4 Mat4::add(const Mat4& o) const
{
    Mat4 r;
    for (int i = 0; i < 16; ++i)
        r.data()[i] = data()[i] + o.data()[i];
    return r;
}

Mat4 Mat4::subtract(const Mat4& o) const
{
    Mat4 r;
    for (int i = 0; i < 16; ++i)
        r.data()[i] = data()[i] - o.data()[i];
    return r;
}

Mat4 Mat4::scaled(float s) const
{
    Mat4 r;
    for (int i = 0; i < 16; ++i)
        r.data()[i] = data()[i] * s;
    return r;
}

Mat4 Mat4::diagonal(const Vec4& v)
{
    Mat4 r{};
    r.m11 = v.x;
    r.m22 = v.y;
    r.m33 = v.z;
    r.m44 = v.w;
    return r;
}

Mat4 Mat4::fromLinearTransform(const LinearTransform& t)
{
    Mat4 m;
    m.setRows(Vec4FromVec3(t.right, 0.0f), Vec4FromVec3(t.up, 0.0f), Vec4FromVec3(t.forward, 0.0f),
              Vec4FromVec3(t.trans, 1.0f));
    return m;
}

Mat4 Mat4::lookAt(const Vec3& position, const Vec3& target, const Vec3& up)
{
    return fromLinearTransform(LinearTransform::lookAt(position, target, up));
}

Mat4 Mat4::lookAtDefaultUp(const Vec3& position, const Vec3& target)
{
    return fromLinearTransform(LinearTransform::lookAtDefaultUp(position, target));
}

Mat4 Mat4::fromDirection(const Vec3& direction)
{
    return fromLinearTransform(LinearTransform::fromDirection(direction));
}

float Mat4::determinant() const
{
    const float* m = data();
    double a[16];
    for (int i = 0; i < 16; ++i)
        a[i] = m[i];
    const double d0 = det3(a[5], a[6], a[7], a[9], a[10], a[11], a[13], a[14], a[15]);
    const double d1 = det3(a[4], a[6], a[7], a[8], a[10], a[11], a[12], a[14], a[15]);
    const double d2 = det3(a[4], a[5], a[7], a[8], a[9], a[11], a[12], a[13], a[15]);
    const double d3 = det3(a[4], a[5], a[6], a[8], a[9], a[10], a[12], a[13], a[14]);
    return float(a[0] * d0 - a[1] * d1 + a[2] * d2 - a[3] * d3);
}

Mat4 Mat4::inverse() const
{
    double a[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            a[r][c] = get(r, c);
    double cof[4][4];
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            double minor[9];
            int n = 0;
            for (int rr = 0; rr < 4; ++rr)
                for (int cc = 0; cc < 4; ++cc)
                    if (rr != r && cc != c)
                        minor[n++] = a[rr][cc];
            const double d = det3(minor[0], minor[1], minor[2], minor[3], minor[4], minor[5],
                                  minor[6], minor[7], minor[8]);
            cof[r][c] = ((r + c) & 1) ? -d : d;
        }
    }
    const double det =
        a[0][0] * cof[0][0] + a[0][1] * cof[0][1] + a[0][2] * cof[0][2] + a[0][3] * cof[0][3];
    const double invDet = 1.0 / det;
    Mat4 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            *out.element(r, c) = float(cof[c][r] * invDet);
    return out;
}

Mat4 Mat4::inverseAffine() const
{
    float rows[3][4];
    std::memcpy(rows, data(), 48);
    float inv[3][4] = {};
    const double det = inverse3x3(rows, inv);
    LinearTransform t;
    t.right = {inv[0][0], inv[0][1], inv[0][2], 0.0f};
    t.up = {inv[1][0], inv[1][1], inv[1][2], 0.0f};
    t.forward = {inv[2][0], inv[2][1], inv[2][2], 0.0f};
    const Vec3 trans = {m41, m42, m43, 0.0f};
    vecStore(t.trans, vecNegate(vecLoad(rotateVector(trans, t))));
    Mat4 out = fromLinearTransform(t);
    out.m44 = float(det * (1.0 / det));
    return out;
}

Mat4 Mat4::inverseRigid() const
{
    const Vec128 r0 = vecLoad(data()), r1 = vecLoad(data() + 4), r2 = vecLoad(data() + 8),
                 r3 = vecLoad(data() + 12);
    Mat4 out;
    out.setRow(0, {m11, m21, m31, m14});
    out.setRow(1, {m12, m22, m32, m24});
    out.setRow(2, {m13, m23, m33, m34});
    out.setRow(
        3, {-vecGetX(vecDot4(r3, r0)), -vecGetX(vecDot4(r3, r1)), -vecGetX(vecDot4(r3, r2)), m44});
    return out;
}

void convertTransformsToMat4(const void* source, void* destination, uint32_t count,
                             size_t sourceStride, size_t destinationStride)
{
    const uint8_t* src = static_cast<const uint8_t*>(source);
    uint8_t* dst = static_cast<uint8_t*>(destination);
    for (uint32_t i = 0; i < count; ++i)
    {
        LinearTransform t;
        std::memcpy(&t, src + i * sourceStride, 64);
        const Mat4 m = Mat4::fromLinearTransform(t);
        std::memcpy(dst + i * destinationStride, &m, 64);
    }
}

void convertTransformsToTransposed3x4(const LinearTransform* source, Transposed3x4* destination,
                                      uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        source[i].toTransposed3x4(destination[i]);
}

Mat4 makeRotationXMatrix(float angle)
{
    const float c = mathCos(angle), s = mathSin(angle);
    return {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1};
}

Mat4 makeRotationYMatrix4(float angle)
{
    const float c = mathCos(angle), s = mathSin(angle);
    return {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
}

Mat4 makeRotationZMatrix(float angle)
{
    const float c = mathCos(angle), s = mathSin(angle);
    return {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

LinearTransform makeRotationYMatrix(float angle)
{
    const float c = mathCos(angle), s = mathSin(angle);
    return {{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 0}};
}

Mat4 makeRotationAxisMatrix(const Vec3& n, float angle)
{
    const float c = mathCos(angle), s = mathSin(angle), k = 1.0f - c;
    Mat4 m = identityMatrix();
    const float nn[3] = {n.x, n.y, n.z};
    const float K[3][3] = {{0, n.z, -n.y}, {-n.z, 0, n.x}, {n.y, -n.x, 0}};
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 4; ++col)
            *m.element(r, col) =
                col == 3 ? 0.0f : (r == col ? c : 0.0f) + k * nn[r] * nn[col] + s * K[r][col];
    return m;
}

Mat4 makePerspectiveProjection(float fovY, float aspect, float nearZ, float farZ, bool rightHanded)
{
    const float half = fovY * 0.5f;
    const float cot = float(std::cos(double(half)) / std::sin(double(half)));
    Mat4 m{};
    m.m11 = cot / aspect;
    m.m22 = cot;
    const double n = nearZ, f = farZ;
    if (rightHanded)
    {
        m.m33 = float(f / (n - f));
        m.m34 = -1.0f;
        m.m43 = float(n * f / (n - f));
    }
    else
    {
        m.m33 = float(f / (f - n));
        m.m34 = 1.0f;
        m.m43 = float(-f * n / (f - n));
    }
    return m;
}

Mat4 makeOrthoProjection(float width, float height, float nearZ, float farZ, bool rightHanded)
{
    Mat4 m{};
    m.m11 = 2.0f / width;
    m.m22 = 2.0f / height;
    m.m44 = 1.0f;
    const double n = nearZ, f = farZ;
    m.m43 = float(n / (n - f));
    m.m33 = rightHanded ? float(1.0 / (n - f)) : float(1.0 / (f - n));
    return m;
}

void invertScaledRigidTransform(const LinearTransform& in, LinearTransform& out)
{
    const Vec128 r0 = vecLoad(in.right);
    const Vec128 k = vecReciprocal(vecLengthSquared3(r0));
    Vec128 c0, c1, c2, c3;
    vecTranspose4(r0, vecLoad(in.up), vecLoad(in.forward), vecZero(), c0, c1, c2, c3);
    const Vec128 n0 = vecMultiply(c0, k), n1 = vecMultiply(c1, k), n2 = vecMultiply(c2, k);
    const Vec128 t = vecLoad(in.trans);
    const Vec128 tr = vecAdd(vecAdd(vecMultiply(vecSplatX(t), n0), vecMultiply(vecSplatY(t), n1)),
                             vecMultiply(vecSplatZ(t), n2));
    vecStore(out.right, n0);
    vecStore(out.up, n1);
    vecStore(out.forward, n2);
    vecStore(out.trans, vecNegate(tr));
}

Vec3 rotateVector(const Vec3& v, const LinearTransform& m)
{
    const Vec128 p = vecLoad(v);
    const Vec128 r = vecAdd(vecAdd(vecMultiply(vecSplatX(p), vecLoad(m.right)),
                                   vecMultiply(vecSplatY(p), vecLoad(m.up))),
                            vecMultiply(vecSplatZ(p), vecLoad(m.forward)));
    return toVec3(r);
}

Vec3 transformPoint(const Vec3& p, const LinearTransform& m)
{
    const Vec128 v = vecLoad(p);
    Vec128 r = vecAdd(vecMultiply(vecSplatX(v), vecLoad(m.right)), vecLoad(m.trans));
    r = vecAdd(r, vecMultiply(vecSplatY(v), vecLoad(m.up)));
    r = vecAdd(r, vecMultiply(vecSplatZ(v), vecLoad(m.forward)));
    return toVec3(r);
}

Plane planeFromNormalAndPoint(const Vec3& n, const Vec3& p)
{
    return {n.x, n.y, n.z, -vecGetX(vecDot3(vecLoad(n), vecLoad(p)))};
}

Plane transformPlane(const Plane& plane, const LinearTransform& m)
{
    const Vec3 n = {plane.x, plane.y, plane.z, 0.0f};
    const Vec3 n2 = rotateVector(n, m);
    const Vec3 p0 = toVec3(vecScale(vecLoad(n), -plane.w));
    const Vec3 p1 = transformPoint(p0, m);
    return {n2.x, n2.y, n2.z, -vecGetX(vecDot3(vecLoad(n2), vecLoad(p1)))};
}

} // namespace km

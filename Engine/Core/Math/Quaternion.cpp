// Quaternion extraction, products, blends and the dual-quaternion array form. Sines, cosines
// and arc cosines of the blends go through the single-precision wrappers.
#include "Engine/Core/Math/Quaternion.h"

#include "Engine/Core/Math/Scalar.h"
#include "Engine/Core/Math/Transform.h"
#include "Engine/Core/Math/VecOps.h"

#include <cmath>

namespace km
{
namespace
{

Quat fromRows(const float m[3][4])
{
    const float trace = float(double(m[0][0]) + double(m[1][1]) + double(m[2][2]));
    Quat q;
    if (trace > 0.0f)
    {
        const float w = float(0.5 * std::sqrt(double(trace + 1.0f)));
        const float k = 1.0f / (4.0f * w);
        q.x = (m[1][2] - m[2][1]) * k;
        q.y = (m[2][0] - m[0][2]) * k;
        q.z = (m[0][1] - m[1][0]) * k;
        q.w = w;
        return q;
    }
    int i = m[0][0] < m[1][1] ? 1 : 0;
    if (m[2][2] > m[i][i])
        i = 2;
    const int j = (i + 1) % 3, k = (j + 1) % 3;
    const float s = float(0.5 * std::sqrt(double(m[i][i] - (m[j][j] + m[k][k]) + 1.0f)));
    const float h = 1.0f / (4.0f * s);
    float v[3];
    v[i] = s;
    v[j] = (m[i][j] + m[j][i]) * h;
    v[k] = (m[i][k] + m[k][i]) * h;
    q.x = v[0];
    q.y = v[1];
    q.z = v[2];
    q.w = (m[j][k] - m[k][j]) * h;
    return q;
}

float dot4(const Quat& a, const Quat& b)
{
    return vecGetX(vecDot4(vecLoad(a), vecLoad(b)));
}

Quat scaleQuat(const Quat& q, float s)
{
    return {q.x * s, q.y * s, q.z * s, q.w * s};
}

Quat addQuat(const Quat& a, const Quat& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}

} // namespace

Quat Quat::fromMatrix(const LinearTransform& t)
{
    const float m[3][4] = {{t.right.x, t.right.y, t.right.z, 0},
                           {t.up.x, t.up.y, t.up.z, 0},
                           {t.forward.x, t.forward.y, t.forward.z, 0}};
    return fromRows(m);
}

Quat Quat::fromMatrix(const Mat4& t)
{
    const float m[3][4] = {
        {t.m11, t.m12, t.m13, 0}, {t.m21, t.m22, t.m23, 0}, {t.m31, t.m32, t.m33, 0}};
    return fromRows(m);
}

// Each component summed in the order of its b.y, b.x, b.z and b.w terms.
Quat Quat::multiply(const Quat& b) const
{
    const Quat& a = *this;
    Quat r;
    r.x = ((a.z * b.y + a.w * b.x) - a.y * b.z) + a.x * b.w;
    r.y = ((a.w * b.y - a.z * b.x) + a.x * b.z) + a.y * b.w;
    r.z = ((-a.x * b.y + a.y * b.x) + a.w * b.z) + a.z * b.w;
    r.w = ((-a.y * b.y - a.x * b.x) - a.z * b.z) + a.w * b.w;
    return r;
}

Vec4 Quat::toEulerAngles() const
{
    const float len = vecLength4(vecLoad(*this));
    if (len < 1e-6f)
        return {0.0f, 0.0f, 0.0f, 0.0f};
    const float inv = 1.0f / len;
    const float x = this->x * inv, y = this->y * inv, z = this->z * inv, w = this->w * inv;
    const float a0 = mathAtan2(2.0f * (x * z + y * w), 1.0f - 2.0f * (y * y + z * z));
    const float a1 = mathAsinClamped(2.0f * (w * z - x * y));
    const float a2 = mathAtan2(2.0f * (x * w + z * y), 1.0f - 2.0f * (x * x + z * z));
    return {a0 * len, a1 * len, a2 * len, 0.0f};
}

Vec3 Quat::rotate(const Vec3& v) const
{
    const Quat p = {v.x, v.y, v.z, 0.0f};
    const Quat r = quatHamilton(quatHamilton(*this, p), quatConjugate(*this));
    return {r.x, r.y, r.z, 0.0f};
}

Quat quatIdentity()
{
    return {0.0f, 0.0f, 0.0f, 1.0f};
}

Quat quatConjugate(const Quat& q)
{
    return {-q.x, -q.y, -q.z, q.w};
}

Quat quatHamilton(const Quat& a, const Quat& b)
{
    return b.multiply(a);
}

Quat quatLerpShortest(const Quat& a, const Quat& b, float t)
{
    if (dot4(a, b) >= 0.0f)
        return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z),
                a.w + t * (b.w - a.w)};
    return {a.x - t * a.x - t * b.x, a.y - t * a.y - t * b.y, a.z - t * a.z - t * b.z,
            a.w - t * a.w - t * b.w};
}

Quat quatSlerp(const Quat& a, const Quat& b, float t)
{
    float c = dot4(a, b);
    const float sign = c >= 0.0f ? 1.0f : -1.0f;
    c *= sign;
    float wa, wb;
    if (1.0 - double(c) > double(9.9999997e-7f))
    {
        const float theta = mathAcos(c);
        const float s = mathSin(theta);
        wa = mathSin((1.0f - t) * theta) / s;
        wb = mathSin(t * theta) / s;
    }
    else
    {
        wa = 1.0f - t;
        wb = t;
    }
    return addQuat(scaleQuat(a, wa), scaleQuat(b, wb * sign));
}

Quat quatLog(const Quat& q)
{
    const float w = q.w < -1.0f ? -1.0f : (q.w > 1.0f ? 1.0f : q.w);
    const float theta = mathAcos(w);
    const float s = mathSin(theta);
    if (mathAbs(s) <= 1e-6f)
        return {q.x, q.y, q.z, 0.0f};
    const float k = theta / s;
    return {q.x * k, q.y * k, q.z * k, 0.0f};
}

Quat quatExp(const Quat& q)
{
    const float theta = vecLength3(vecLoad(q));
    const float s = mathSin(theta);
    const float c = mathCos(theta);
    if (mathAbs(s) <= 1e-6f)
        return {q.x, q.y, q.z, c};
    const float k = s / theta;
    return {q.x * k, q.y * k, q.z * k, c};
}

Quat quatSquad(const Quat& q0, const Quat& q1In, const Quat& q2In, const Quat& q3In, float t)
{
    Quat q1 = q1In, q2 = q2In, q3 = q3In;
    if (dot4(q1, q0) < 0.0f)
        q1 = scaleQuat(q1, -1.0f);
    if (dot4(q2, q1) < 0.0f)
        q2 = scaleQuat(q2, -1.0f);
    if (dot4(q3, q2) < 0.0f)
        q3 = scaleQuat(q3, -1.0f);

    auto inner = [](const Quat& prev, const Quat& q, const Quat& next)
    {
        const Quat qc = quatConjugate(q);
        const Quat l = addQuat(quatLog(quatHamilton(qc, prev)), quatLog(quatHamilton(qc, next)));
        return quatHamilton(q, quatExp(scaleQuat(l, -0.25f)));
    };
    const Quat a = inner(q0, q1, q2);
    const Quat b = inner(q1, q2, q3);
    return quatSlerp(quatSlerp(q1, q2, t), quatSlerp(a, b, t), 2.0f * t * (1.0f - t));
}

LinearTransform quatToRows(const Quat& qIn)
{
    Quat q = qIn;
    const float d = vecGetX(vecDot4(vecLoad(q), vecLoad(q)));
    if (!(d >= 1e-30f && d <= 1e30f))
    {
        // The squared length underflows (or overflows): divide by the largest component first,
        // which leaves a squared length between 1 and 16 and the same rotation. The zero
        // quaternion has no rotation and gives the identity.
        const float m =
            std::fmax(std::fmax(mathAbs(q.x), mathAbs(q.y)), std::fmax(mathAbs(q.z), mathAbs(q.w)));
        if (m == 0.0f)
            return LinearTransform::identity();
        // A power of two scales exactly, also denormal components whose reciprocal overflows.
        const int e = std::ilogb(m);
        q = {std::scalbn(q.x, -e), std::scalbn(q.y, -e), std::scalbn(q.z, -e),
             std::scalbn(q.w, -e)};
    }
    const float s = vecGetX(vecReciprocal(vecDot4(vecLoad(q), vecLoad(q))));
    const float s2 = 2.0f * s;
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    LinearTransform t;
    t.right = {1.0f - s2 * (y * y + z * z), s2 * (x * y + z * w), s2 * (x * z - y * w), 0.0f};
    t.up = {s2 * (x * y - z * w), 1.0f - s2 * (x * x + z * z), s2 * (y * z + x * w), 0.0f};
    t.forward = {s2 * (x * z + y * w), s2 * (y * z - x * w), 1.0f - s2 * (x * x + y * y), 0.0f};
    t.trans = {0.0f, 0.0f, 0.0f, 0.0f};
    return t;
}

LinearTransform LinearTransform::lerp(const LinearTransform& a, const LinearTransform& b, float t)
{
    LinearTransform r = quatToRows(quatLerpShortest(Quat::fromMatrix(a), Quat::fromMatrix(b), t));
    const Vec128 ta = vecLoad(a.trans);
    vecStore(r.trans, vecAdd(vecSubtract(ta, vecScale(ta, t)), vecScale(vecLoad(b.trans), t)));
    return r;
}

LinearTransform LinearTransform::slerp(const LinearTransform& a, const LinearTransform& b, float t)
{
    LinearTransform r = quatToRows(quatSlerp(Quat::fromMatrix(a), Quat::fromMatrix(b), t));
    const Vec128 ta = vecLoad(a.trans);
    vecStore(r.trans, vecAdd(vecSubtract(ta, vecScale(ta, t)), vecScale(vecLoad(b.trans), t)));
    return r;
}

void QuatTransform::setIdentity()
{
    transAndScale[0] = transAndScale[1] = transAndScale[2] = 0.0f;
    transAndScale[3] = 1.0f;
    rotation[0] = rotation[1] = rotation[2] = 0.0f;
    rotation[3] = 1.0f;
}

QuatTransform QuatTransform::fromLinearTransform(const LinearTransform& t, bool removeScale)
{
    QuatTransform out;
    out.transAndScale[0] = t.trans.x;
    out.transAndScale[1] = t.trans.y;
    out.transAndScale[2] = t.trans.z;
    Quat q;
    if (removeScale)
    {
        const float s = vecLength3(vecLoad(t.right));
        const float k = 1.0f / s; // one factor: the scale is assumed uniform
        LinearTransform u = t;
        vecStore(u.right, vecScale(vecLoad(t.right), k));
        vecStore(u.up, vecScale(vecLoad(t.up), k));
        vecStore(u.forward, vecScale(vecLoad(t.forward), k));
        out.transAndScale[3] = s;
        q = Quat::fromMatrix(u);
    }
    else
    {
        out.transAndScale[3] = 1.0f;
        q = Quat::fromMatrix(t);
    }
    out.rotation[0] = q.x;
    out.rotation[1] = q.y;
    out.rotation[2] = q.z;
    out.rotation[3] = q.w;
    return out;
}

void encodeDualQuats(const LinearTransform* source, DualQuatEntry* destination, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        const Quat q = Quat::fromMatrix(source[i]);
        const double tx = source[i].trans.x, ty = source[i].trans.y, tz = source[i].trans.z;
        const double x = q.x, y = q.y, z = q.z, w = q.w;
        DualQuatEntry& e = destination[i];
        e.q[0] = q.x;
        e.q[1] = q.y;
        e.q[2] = q.z;
        e.q[3] = q.w;
        e.d[0] = float(-0.5 * (tx * y + ty * z + tz * w));
        e.d[1] = float(0.5 * (tx * x + ty * w - tz * z));
        e.d[2] = float(0.5 * (ty * x - tx * w + tz * y));
        e.d[3] = float(0.5 * (tx * z - ty * y + tz * x));
    }
}

void decodeDualQuats(const DualQuatEntry* source, LinearTransform* destination, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        const DualQuatEntry& e = source[i];
        const Quat q = {e.q[0], e.q[1], e.q[2], e.q[3]};
        LinearTransform t = quatToRows(q);
        const float x = q.x, y = q.y, z = q.z, w = q.w;
        const float d0 = e.d[0], d1 = e.d[1], d2 = e.d[2], d3 = e.d[3];
        t.trans = {2.0f * (x * d1 - d0 * y - w * d2 + d3 * z),
                   2.0f * (w * d1 - z * d0 + x * d2 - d3 * y),
                   2.0f * (y * d2 - z * d1 - w * d0 + x * d3), 0.0f};
        destination[i] = t;
    }
}

} // namespace km

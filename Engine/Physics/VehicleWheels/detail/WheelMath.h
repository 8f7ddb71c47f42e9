// Small vector helpers of the wheel code (row vectors, x right, y up, z forward).
#pragma once

#include "Engine/Core/Math/MathTypes.h"

#include <cmath>

namespace km::wheel
{

inline Vec4 v4(float x, float y, float z)
{
    return Vec4{x, y, z, 0.0f};
}
inline Vec4 v4(const Vec3& v)
{
    return Vec4{v.x, v.y, v.z, 0.0f};
}
inline Vec4 add(const Vec4& a, const Vec4& b)
{
    return v4(a.x + b.x, a.y + b.y, a.z + b.z);
}
inline Vec4 sub(const Vec4& a, const Vec4& b)
{
    return v4(a.x - b.x, a.y - b.y, a.z - b.z);
}
inline Vec4 scale(const Vec4& a, float s)
{
    return v4(a.x * s, a.y * s, a.z * s);
}
inline float dot(const Vec4& a, const Vec4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec4 cross(const Vec4& a, const Vec4& b)
{
    return v4(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline float length(const Vec4& a)
{
    return std::sqrt(dot(a, a));
}
// a / |a|, or zero when |a| is below minLength.
inline Vec4 normalizedOrZero(const Vec4& a, float minLength = 1e-6f)
{
    const float l = length(a);
    return l < minLength ? Vec4{} : scale(a, 1.0f / l);
}
inline Vec4 lerp(const Vec4& a, const Vec4& b, float t)
{
    return v4(a.x * (1.0f - t) + b.x * t, a.y * (1.0f - t) + b.y * t, a.z * (1.0f - t) + b.z * t);
}
inline Vec4 transformPoint(const LinearTransform& m, const Vec4& p)
{
    return v4(p.x * m.right.x + p.y * m.up.x + p.z * m.forward.x + m.trans.x,
              p.x * m.right.y + p.y * m.up.y + p.z * m.forward.y + m.trans.y,
              p.x * m.right.z + p.y * m.up.z + p.z * m.forward.z + m.trans.z);
}
inline Vec4 rotateVector(const LinearTransform& m, const Vec4& p)
{
    return v4(p.x * m.right.x + p.y * m.up.x + p.z * m.forward.x,
              p.x * m.right.y + p.y * m.up.y + p.z * m.forward.y,
              p.x * m.right.z + p.y * m.up.z + p.z * m.forward.z);
}
// The rotation by angle radians about axis 0 (x), 1 (y) or 2 (z); identity for other axes.
inline Quat axisRotation(int32_t axis, float angle)
{
    Quat q{0.0f, 0.0f, 0.0f, std::cos(angle * 0.5f)};
    if (axis < 0 || axis > 2)
        return Quat{0.0f, 0.0f, 0.0f, 1.0f};
    (&q.x)[axis] = std::sin(angle * 0.5f);
    return q;
}
inline float clampf(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}
// The axis index when it names x, y or z; otherwise a message naming the field and -1 (the
// value then drives nothing).
int32_t checkedAxisIndex(int32_t index, const char* field);
// The rotation matrix of a unit quaternion with the given translation.
LinearTransform rotationWithTranslation(const Quat& q, const Vec4& translation);

// The contact part of a pose blended from two wheel snapshots (a at t = 0, b at t = 1): in
// contact when either was, the ground word blended, the normal blended between the snapshots
// in contact, the material of the nearer snapshot that was in contact.
template <class Pose, class State>
void blendPoseContact(Pose& out, const State& a, const State& b, bool aIn, bool bIn, float t,
                      const Vec4& contactPosition)
{
    const float u = 1.0f - t;
    out.inContact = (aIn || bIn) ? 1 : 0;
    out.groundContact = static_cast<int32_t>(u * static_cast<float>(a.groundContact) +
                                             t * static_cast<float>(b.groundContact));
    if (aIn || bIn)
    {
        const Vec4 na = aIn ? a.contactNormal : b.contactNormal;
        const Vec4 nb = bIn ? b.contactNormal : a.contactNormal;
        out.contactNormal = normalizedOrZero(lerp(na, nb, t), 0.0f);
    }
    else
    {
        out.contactNormal = Vec4{};
    }
    out.contactPosition = contactPosition;
    if (t >= 0.5f)
        out.materialIndex = bIn ? b.materialIndex : a.materialIndex;
    else
        out.materialIndex = aIn ? a.materialIndex : b.materialIndex;
}

} // namespace km::wheel

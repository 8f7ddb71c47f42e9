// Plain three-float vectors and separating-axis candidates for the scalar parts of the
// box-triangle kernels: their arithmetic
// is single precision, lane by lane as the four-lane forms would do it, and loads and stores go
// through Vector3 images.
#pragma once

#include "External/Qv/Math/Vpu.h"

#include <cmath>

namespace zw::collision::detail
{

struct V3
{
    float x, y, z;
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
};

inline V3 operator+(V3 a, V3 b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline V3 operator-(V3 a, V3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline V3 operator*(V3 a, float s)
{
    return {a.x * s, a.y * s, a.z * s};
}
inline float Dot(V3 a, V3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline V3 Cross(V3 a, V3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline V3 Load(const zw::math::vpu::Vector4* v)
{
    return {v->X(), v->Y(), v->Z()};
}
inline zw::math::vpu::Vector3 Store(V3 v)
{
    return zw::math::vpu::Vector3(v.x, v.y, v.z);
}
inline float SignedSquare(float s)
{
    return s * std::fabs(s);
}

inline V3 UnitAxis(int i)
{
    return {i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f};
}

// A separating-axis candidate: the unnormalised axis, the separation along it and its squared
// length; ranked by s*|s|/L through cross-multiplication.
struct Candidate
{
    V3 axis;
    float s;
    float L;
};

// a ranks strictly above b.
inline bool Above(const Candidate& a, const Candidate& b)
{
    return SignedSquare(a.s) * b.L > SignedSquare(b.s) * a.L;
}

// The box's support extent along an axis given in the box frame.
inline float Support(V3 axis, V3 h)
{
    return h.x * std::fabs(axis.x) + h.y * std::fabs(axis.y) + h.z * std::fabs(axis.z);
}

} // namespace zw::collision::detail

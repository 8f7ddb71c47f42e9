// Scalar helpers and validity checks. fastFloorf works on the bits only (no conversion to
// integer, no rounding-mode change), with one branch on the exponent.
#include "Engine/Core/Math/Scalar.h"

#include "Engine/Core/Math/VecOps.h"

#include <cmath>
#include <cstring>

namespace km
{

float mathSin(float x)
{
    return std::sin(x);
}
float mathCos(float x)
{
    return std::cos(x);
}
float mathTan(float x)
{
    return std::tan(x);
}
float mathAsin(float x)
{
    return std::asin(x);
}
float mathAsinClamped(float x)
{
    return std::asin(x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x));
}
float mathAcos(float x)
{
    return std::acos(x);
}
float mathAtan2(float y, float x)
{
    return std::atan2(y, x);
}
float mathAbs(float x)
{
    return std::fabs(x);
}
float mathSquare(float x)
{
    return x * x;
}

float minOf3(const float* a, const float* b, const float* c)
{
    float m = *a < *b ? *a : *b;
    return m < *c ? m : *c;
}

float maxOf3(const float* a, const float* b, const float* c)
{
    float m = *a > *b ? *a : *b;
    return m > *c ? m : *c;
}

uint32_t clampUInt32(const uint32_t* value, const uint32_t* low, const uint32_t* high)
{
    uint32_t v = *value > *low ? *value : *low;
    return v < *high ? v : *high;
}

uint32_t floatBits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

float floatFromBits(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

float fastFloorf(float x)
{
    const uint32_t b = floatBits(x);
    const int32_t e = int32_t((b >> 23) & 0xFF) - 127;
    const uint32_t sign = b & 0x80000000u;
    if (e < 0)
    {
        const bool negativeNonZero = sign != 0 && (b & 0x7FFFFFFFu) != 0;
        return floatFromBits(sign | (negativeNonZero ? 0x3F800000u : 0u));
    }
    if (e >= 23)
        return x;
    const uint32_t m = 0x7FFFFFu >> e;
    if ((b & m) == 0)
        return x;
    uint32_t r = b & ~m;
    if (sign != 0)
        r += m + 1; // one unit more magnitude; may carry into the exponent
    return floatFromBits(r);
}

bool isNanFloat(float f)
{
    const uint32_t b = floatBits(f);
    return (b & 0x7F800000u) == 0x7F800000u && (b & 0x7FFFFFu) != 0;
}

bool isInfFloat(float f)
{
    const uint32_t b = floatBits(f);
    return (b & 0x7F800000u) == 0x7F800000u && (b & 0x7FFFFFu) == 0;
}

bool isDebugFillValue(float f)
{
    const uint32_t b = floatBits(f);
    return b == 0xcdcdcdcdu || b == 0xfeeefeeeu;
}

bool isValidFloat(float f)
{
    return !isNanFloat(f) && !isInfFloat(f) && !isDebugFillValue(f);
}

bool isValidVec3(const Vec3& v)
{
    return isValidFloat(v.x) && isValidFloat(v.y) && isValidFloat(v.z);
}

bool isValidBox(const AxisAlignedBox& b)
{
    return isValidVec3(b.min) && isValidVec3(b.max);
}

bool isValidTransform(const LinearTransform& t)
{
    return isValidVec3(t.right) && isValidVec3(t.up) && isValidVec3(t.forward) &&
           isValidVec3(t.trans);
}

bool isOrthogonalTransform(const LinearTransform& t)
{
    if (!isValidTransform(t))
        return false;
    const Vec128 r = vecLoad(t.right), u = vecLoad(t.up), f = vecLoad(t.forward);
    const float lr = vecGetX(vecLengthSquared3(r));
    const float lu = vecGetX(vecLengthSquared3(u));
    const float lf = vecGetX(vecLengthSquared3(f));
    const float minLength2 = 9.9999997e-10f;
    if (!(lr > minLength2) || !(lu > minLength2) || !(lf > minLength2))
        return false;
    const float len[3] = {vecLength3(r), vecLength3(u), vecLength3(f)};
    struct Pair
    {
        Vec128 a, b;
        float la, lb;
    };
    const Pair pairs[3] = {{u, r, len[1], len[0]}, {f, r, len[2], len[0]}, {f, u, len[2], len[1]}};
    for (const Pair& p : pairs)
    {
        if (!(std::fabs(vecGetX(vecDot3(p.a, p.b))) < 0.01f * p.la * p.lb))
            return false;
    }
    return true;
}

float vecLength3(Vec128 v)
{
    return float(std::sqrt(double(vecGetX(vecLengthSquared3(v)))));
}

float vecLength4(Vec128 v)
{
    return float(std::sqrt(double(vecGetX(vecDot4(v, v)))));
}

void vecNormalize3Exact(Vec128& v)
{
    const double length = double(float(std::sqrt(double(vecGetX(vecLengthSquared3(v))))));
    v = vecScale(v, float(1.0 / length));
}

} // namespace km

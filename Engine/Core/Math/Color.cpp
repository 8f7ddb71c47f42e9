// Colour blending and HSV conversion.
#include "Engine/Core/Math/Color.h"

#include "Engine/Core/Math/Scalar.h"

namespace km
{

void lerpColor32(uint32_t* out, uint32_t a, uint32_t b, float t)
{
    // The exponent word includes the sign, so every negative t counts as "above" and gives b.
    const uint32_t exponent = floatBits(t) >> 23;
    if (exponent == 127)
    {
        *out = a;
        return;
    }
    if (exponent < 120 || exponent > 127)
    {
        *out = b;
        return;
    }
    // t in [1/128, 1): the weight of a out of 256, monotonic in t.
    const uint32_t e = uint32_t(fastFloorf(t * 256.0f));
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8)
    {
        const uint32_t ca = (a >> shift) & 0xFF;
        const uint32_t cb = (b >> shift) & 0xFF;
        result |= (((ca * e + cb * (256 - e)) >> 8) & 0xFF) << shift;
    }
    *out = result;
}

uint32_t lerpColor32(uint32_t a, uint32_t b, float t)
{
    uint32_t out;
    lerpColor32(&out, a, b, t);
    return out;
}

void hsvToRgb(Vec3* out, const Vec3& hsv)
{
    const float s = hsv.y, v = hsv.z;
    if (s == 0.0f)
    {
        out->x = out->y = out->z = v;
        return;
    }
    const float h = float(double(hsv.x) / 60.0);
    const float i = fastFloorf(h);
    const float f = h - i;
    const float p = v * (1.0f - s);
    const float q = v * (1.0f - s * f);
    const float t = v * (1.0f - s * (1.0f - f));
    float r, g, bl;
    if (i == 0.0f)
        r = v, g = t, bl = p;
    else if (i == 1.0f)
        r = q, g = v, bl = p;
    else if (i == 2.0f)
        r = p, g = v, bl = t;
    else if (i == 3.0f)
        r = p, g = q, bl = v;
    else if (i == 4.0f)
        r = t, g = p, bl = v;
    else
        r = v, g = p, bl = q;
    out->x = r;
    out->y = g;
    out->z = bl;
}

void rgbToHsv(Vec3* out, const Vec3& rgb)
{
    const float r = rgb.x, g = rgb.y, b = rgb.z;
    const float v = maxOf3(&r, &g, &b);
    const float mn = minOf3(&r, &g, &b);
    float h, s;
    if (v == 0.0f)
    {
        s = 0.0f;
        h = -1.0f;
    }
    else
    {
        const float delta = v - mn;
        s = delta / v;
        if (delta == 0.0f)
            h = 0.0f;
        else if (r == v)
            h = (g - b) / delta;
        else if (g == v)
            h = (b - r) / delta + 2.0f;
        else
            h = (r - g) / delta + 4.0f;
        h *= 60.0f;
        if (h < 0.0f)
            h += 360.0f;
    }
    out->x = h;
    out->y = s;
    out->z = v;
}

} // namespace km

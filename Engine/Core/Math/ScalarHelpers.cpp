// Bit length and packed quaternions.
#include "Engine/Core/Math/ScalarHelpers.h"

#include <cmath>

namespace km
{

int32_t bitLength64(uint64_t v)
{
    return v ? 64 - __builtin_clzll(v) : 0;
}

Quat unpackQuat32(uint32_t word)
{
    auto unit = [](uint32_t v) { return static_cast<float>(double(v) / 1023.0 * 2.0 - 1.0); };
    uint32_t i = word >> 30;
    float a = unit((word >> 20) & 0x3FF);
    float b = unit((word >> 10) & 0x3FF);
    float c = unit(word & 0x3FF);
    float radicand = static_cast<float>(1.0 - double(a) * a - double(b) * b - double(c) * c);
    float omitted = radicand > 0.0f ? std::sqrt(radicand) : 0.0f;
    float parts[4];
    parts[i] = omitted;
    parts[(i + 1) & 3] = a;
    parts[(i + 2) & 3] = b;
    parts[(i + 3) & 3] = c;
    Quat q;
    q.x = parts[0];
    q.y = parts[1];
    q.z = parts[2];
    q.w = parts[3];
    return q;
}

uint32_t packQuaternion32(const Quat& q)
{
    float c[4] = {q.x, q.y, q.z, q.w};
    const float lengthSquared = c[0] * c[0] + c[1] * c[1] + c[2] * c[2] + c[3] * c[3];
    if (!(lengthSquared > 0.0f) || !std::isfinite(lengthSquared))
        return kPackedQuat32Identity;
    const float inverse = 1.0f / std::sqrt(lengthSquared);
    uint32_t largest = 0;
    for (uint32_t i = 0; i < 4; ++i)
        c[i] *= inverse;
    for (uint32_t i = 1; i < 4; ++i)
        if (std::fabs(c[i]) > std::fabs(c[largest]))
            largest = i;
    const bool negate = c[largest] < 0.0f;
    uint32_t word = largest << 30;
    for (uint32_t k = 1; k < 4; ++k)
    {
        float v = c[(largest + k) & 3];
        if (negate)
            v = -v;
        float f = (v + 1.0f) * 0.5f;
        f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
        word |= static_cast<uint32_t>(f * 1023.0f) << (10 * (3 - k));
    }
    return word;
}

} // namespace km

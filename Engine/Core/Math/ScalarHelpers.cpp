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

} // namespace km

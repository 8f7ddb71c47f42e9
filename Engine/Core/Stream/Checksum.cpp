// Adler-32 and the Fletcher sums.
#include "Engine/Core/Stream/Checksum.h"

#include <cstring>

namespace km
{
namespace
{

constexpr uint32_t kAdlerModulus = 65521;
// The most bytes that can be summed before the 32-bit sums must be reduced.
constexpr size_t kAdlerBlock = 5552;

} // namespace

uint32_t adler32Update(uint32_t value, const void* bytes, size_t count)
{
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    uint32_t a = value & 0xFFFF;
    uint32_t b = value >> 16;
    while (count > 0)
    {
        size_t block = count < kAdlerBlock ? count : kAdlerBlock;
        count -= block;
        while (block >= 16)
        {
            for (int i = 0; i < 16; ++i)
            {
                a += p[i];
                b += a;
            }
            p += 16;
            block -= 16;
        }
        while (block--)
        {
            a += *p++;
            b += a;
        }
        a %= kAdlerModulus;
        b %= kAdlerModulus;
    }
    return (b << 16) | a;
}

uint32_t adler32(size_t count, const void* bytes)
{
    return adler32Update(1, bytes, count);
}

uint32_t fletcher32Words(size_t count, const void* bytes)
{
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    uint32_t s1 = 0;
    uint32_t s2 = 0;
    size_t words = count / 2;
    while (words > 0)
    {
        size_t block = words < 360 ? words : 360;
        words -= block;
        while (block--)
        {
            s1 += (uint32_t(p[0]) << 8) | p[1];
            s2 += s1;
            p += 2;
        }
        s1 = (s1 & 0xFFFF) + (s1 >> 16);
        s2 = (s2 & 0xFFFF) + (s2 >> 16);
    }
    if (count & 1)
    {
        s1 += uint32_t(*p) << 8;
        s2 += s1;
    }
    return ((s2 & 0xFFFF) + (s2 >> 16)) | (((s1 & 0xFFFF) + (s1 >> 16)) << 16);
}

uint32_t fletcher32Words(const char* text)
{
    return fletcher32Words(text ? std::strlen(text) : 0, text);
}

uint16_t fletcherCheckBytes8(size_t count, const void* bytes)
{
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    uint8_t a = 0;
    uint8_t s = 0;
    for (size_t i = 0; i < count; ++i)
    {
        a = uint8_t(a + p[i]);
        s = uint8_t(s + a);
    }
    const uint8_t c0 = uint8_t(255 - s - a);
    const uint8_t c1 = uint8_t(255 - c0 - a);
    return uint16_t((c0 << 8) | c1);
}

} // namespace km

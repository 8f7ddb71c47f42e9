// Fills and pattern checks. Word stores go through memcpy so that any destination alignment is
// sound; the aligned paths only decide how many whole words are stored at once.
#include "External/Qv/StdC/MemoryFill.h"

#include "External/Qv/StdC/TimeStamp.h"

#include <cstring>

namespace Qv::Support
{
namespace
{

inline uint8_t* Bytes(void* p)
{
    return static_cast<uint8_t*>(p);
}
inline const uint8_t* Bytes(const void* p)
{
    return static_cast<const uint8_t*>(p);
}

// Repeats the first `have` bytes of d (a whole number of patterns) by doubling copies.
void Replicate(uint8_t* d, size_t have, size_t total)
{
    while (have < total)
    {
        const size_t n = have < total - have ? have : total - have;
        std::memcpy(d + have, d, n);
        have += n;
    }
}

} // namespace

void* Fill16(void* destination, uint16_t value, size_t count)
{
    uint8_t* d = Bytes(destination);
    size_t i = 0;
    if (count > 32)
    {
        if (reinterpret_cast<uintptr_t>(d) & 2)
        {
            std::memcpy(d, &value, 2);
            d += 2;
            ++i;
        }
        const uint32_t pair = uint32_t(value) | (uint32_t(value) << 16);
        for (; i + 2 <= count; i += 2, d += 4)
            std::memcpy(d, &pair, 4);
    }
    for (; i < count; ++i, d += 2)
        std::memcpy(d, &value, 2);
    return destination;
}

void* Fill16Bytes(void* destination, uint16_t value, size_t byteCount)
{
    uint8_t* d = Bytes(destination);
    const uint32_t pair = uint32_t(value) | (uint32_t(value) << 16);
    size_t i = 0;
    for (; i + 4 <= byteCount; i += 4)
        std::memcpy(d + i, &pair, 4);
    for (; i < byteCount; ++i)
        d[i] = uint8_t(i & 1 ? value >> 8 : value);
    return destination;
}

void* Fill24(const uint8_t pattern[3], void* destination, size_t byteCount)
{
    uint8_t* d = Bytes(destination);
    if (byteCount >= 12)
    {
        // Twelve bytes (four patterns) are three 32-bit words.
        uint8_t block[12];
        for (int k = 0; k < 12; ++k)
            block[k] = pattern[k % 3];
        size_t i = 0;
        for (; i + 12 <= byteCount; i += 12)
            std::memcpy(d + i, block, 12);
        for (; i < byteCount; ++i)
            d[i] = pattern[i % 3];
        return destination;
    }
    for (size_t i = 0; i < byteCount; ++i)
        d[i] = pattern[i % 3];
    return destination;
}

void* Fill24Value(void* destination, uint32_t value, size_t byteCount)
{
    const uint8_t pattern[3] = {uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    return Fill24(pattern, destination, byteCount);
}

void* Fill32(void* destination, uint32_t value, size_t count)
{
    uint8_t* d = Bytes(destination);
    for (size_t i = 0; i < count; ++i)
        std::memcpy(d + 4 * i, &value, 4);
    return destination;
}

void* Fill32Bytes(void* destination, uint32_t value, size_t byteCount)
{
    uint8_t* d = Bytes(destination);
    size_t i = 0;
    const uint64_t two = uint64_t(value) | (uint64_t(value) << 32);
    for (; i + 32 <= byteCount; i += 32)
    {
        std::memcpy(d + i, &two, 8);
        std::memcpy(d + i + 8, &two, 8);
        std::memcpy(d + i + 16, &two, 8);
        std::memcpy(d + i + 24, &two, 8);
    }
    for (; i + 4 <= byteCount; i += 4)
        std::memcpy(d + i, &value, 4);
    for (size_t k = 0; i < byteCount; ++i, ++k)
        d[i] = uint8_t(value >> (8 * k));
    return d + byteCount;
}

void* Fill64(void* destination, uint64_t value, size_t count)
{
    uint8_t* d = Bytes(destination);
    for (size_t i = 0; i < count; ++i)
        std::memcpy(d + 8 * i, &value, 8);
    return destination;
}

void* Fill64Bytes(void* destination, uint64_t value, size_t byteCount)
{
    return FillPattern(destination, &value, 8, byteCount);
}

void* Fill128Bytes(const uint8_t pattern[16], void* destination, size_t byteCount)
{
    return FillPattern(destination, pattern, 16, byteCount);
}

void* FillPattern(void* destination, const void* pattern, size_t patternSize, size_t byteCount)
{
    if (patternSize == 0 || byteCount == 0)
        return destination;
    uint8_t* d = Bytes(destination);
    const size_t first = patternSize < byteCount ? patternSize : byteCount;
    std::memmove(d, pattern, first);
    Replicate(d, first, byteCount);
    return destination;
}

void* FillSpecific(void* destination, const void* pattern, size_t byteCount, size_t patternSize)
{
    const uint8_t* p = Bytes(pattern);
    switch (patternSize)
    {
    case 1:
        std::memset(destination, p[0], byteCount);
        return destination;
    case 2:
        return Fill16Bytes(destination, uint16_t(p[0] | (p[1] << 8)), byteCount);
    case 3:
        return Fill24(p, destination, byteCount);
    case 4:
    {
        uint32_t v;
        std::memcpy(&v, p, 4);
        Fill32Bytes(destination, v, byteCount);
        return destination;
    }
    case 16:
        return Fill128Bytes(p, destination, byteCount);
    default:
        return FillPattern(destination, pattern, patternSize, byteCount);
    }
}

void* FillFromTimeStamp(void* destination, size_t byteCount)
{
    const uint64_t stamp = ReadTimeStampCounter();
    uint8_t* d = Bytes(destination);
    for (size_t i = 0; i < byteCount; ++i)
        d[i] = uint8_t(stamp >> (8 * (i % 8)));
    return destination;
}

const void* FindNotEqual8(const void* data, uint8_t value, size_t byteCount)
{
    const uint8_t* p = Bytes(data);
    for (size_t i = 0; i < byteCount; ++i)
        if (p[i] != value)
            return p + i;
    return nullptr;
}

namespace
{
template <typename Word>
const void* FindNotEqualWord(const void* data, Word value, size_t byteCount)
{
    const uint8_t* p = Bytes(data);
    for (size_t i = 0; i < byteCount; ++i)
    {
        const unsigned lane = unsigned(reinterpret_cast<uintptr_t>(p + i) % sizeof(Word));
        if (p[i] != uint8_t(value >> (8 * lane)))
            return p + i;
    }
    return nullptr;
}
} // namespace

const void* FindNotEqual16(const void* data, uint16_t value, size_t byteCount)
{
    return FindNotEqualWord(data, value, byteCount);
}
const void* FindNotEqual32(const void* data, uint32_t value, size_t byteCount)
{
    return FindNotEqualWord(data, value, byteCount);
}
const void* FindNotEqual64(const void* data, uint64_t value, size_t byteCount)
{
    return FindNotEqualWord(data, value, byteCount);
}

const void* FindByte(const void* data, uint8_t value, size_t byteCount)
{
    return byteCount ? std::memchr(data, value, byteCount) : nullptr;
}

int32_t CompareBytes(const void* a, const void* b, size_t byteCount)
{
    const uint8_t* x = Bytes(a);
    const uint8_t* y = Bytes(b);
    for (size_t i = 0; i < byteCount; ++i)
    {
        const int8_t u = int8_t(x[i]);
        const int8_t v = int8_t(y[i]);
        if (u != v)
            return u < v ? -1 : 1;
    }
    return 0;
}

} // namespace Qv::Support

// Small bit helpers: bits of byte arrays, trailing zeros, population count, the FNV-1 text hash
// and branch-free minimum and selection.
//
// Entry points: testBit, setBit, countTrailingZeros, popCount32, fnv1Hash (the support library's
// FNV-1, Qv::Support::HashFnv1String), minBranchless, selectByMinusSign.
#pragma once

#include <cstdint>

namespace km
{

// Bit i of a byte array: bit position i % 8 of byte i / 8, least significant bit first.
inline bool testBit(const void* bytes, uint32_t i)
{
    return (static_cast<const uint8_t*>(bytes)[i >> 3] >> (i & 7) & 1) != 0;
}
inline void setBit(void* bytes, uint32_t i)
{
    static_cast<uint8_t*>(bytes)[i >> 3] |= uint8_t(1u << (i & 7));
}

// 32 for 0.
inline uint32_t countTrailingZeros(uint32_t x)
{
    return x == 0 ? 32u : uint32_t(__builtin_ctz(x));
}

// The parallel bit count: pairs, nibbles, then the byte sums gathered by one multiply.
inline uint32_t popCount32(uint32_t x)
{
    x = x - ((x >> 1) & 0x55555555u);
    x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0Fu;
    return (x * 0x01010101u) >> 24;
}

// 32-bit FNV-1 of a NUL-terminated text (multiply, then exclusive or; characters as unsigned
// bytes); the empty or null text gives the start value 0x811c9dc5.
uint32_t fnv1Hash(const char* text);

inline int32_t minBranchless(int32_t a, int32_t b)
{
    const int64_t d = int64_t(a) - int64_t(b);
    return int32_t(int64_t(b) + (d & (d >> 63)));
}

// b when a is negative, else c.
inline int32_t selectByMinusSign(int32_t a, int32_t b, int32_t c)
{
    const uint32_t mask = uint32_t(a >> 31);
    return int32_t((uint32_t(b) & mask) | (uint32_t(c) & ~mask));
}

} // namespace km

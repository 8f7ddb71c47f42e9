// Table-driven CRCs. Every table is built at compile time by the standard table rule of its
// polynomial. Crc32, the zlib polynomial, folds long inputs with carry-less multiplies and leaves
// the rest to zlib's crc32.
#include "External/Qv/StdC/Hash.h"

#include <immintrin.h>
#include <zlib.h>

#include <array>
#include <cstring>

namespace Qv::Support
{
namespace
{

template <typename Word> constexpr std::array<Word, 256> ReflectedTable(Word reversedPoly)
{
    std::array<Word, 256> t{};
    for (uint32_t i = 0; i < 256; ++i)
    {
        Word c = Word(i);
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? Word((c >> 1) ^ reversedPoly) : Word(c >> 1);
        t[i] = c;
    }
    return t;
}

template <typename Word, int Width> constexpr std::array<Word, 256> MsbTable(Word poly)
{
    constexpr Word top = Word(Word(1) << (Width - 1));
    std::array<Word, 256> t{};
    for (uint32_t i = 0; i < 256; ++i)
    {
        Word c = Word(Word(i) << (Width - 8));
        for (int k = 0; k < 8; ++k)
            c = (c & top) ? Word((c << 1) ^ poly) : Word(c << 1);
        t[i] = c;
    }
    return t;
}

constexpr auto kCrc16Table = ReflectedTable<uint16_t>(0xA001);
constexpr auto kCrc24Table = ReflectedTable<uint32_t>(0xAD85DD);
constexpr auto kCrc32MsbTable = MsbTable<uint32_t, 32>(0x04C11DB7u);
constexpr auto kCrc64Table = MsbTable<uint64_t, 64>(0x42F0E1EBA9EA3693ull);

constexpr auto kCrc32Table = ReflectedTable<uint32_t>(0xEDB88320u);

static_assert(kCrc32Table[1] == 0x77073096u, "CRC-32 table");
static_assert(kCrc32MsbTable[1] == 0x04C11DB7u, "CRC-32/BZIP2 table");
static_assert(kCrc16Table[1] == 0xC0C1, "CRC-16/ARC table");

} // namespace

uint16_t Crc16(const void* data, size_t count, uint16_t start, bool complement)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint16_t c = start;
    for (size_t i = 0; i < count; ++i)
        c = uint16_t((c >> 8) ^ kCrc16Table[(c ^ p[i]) & 0xFF]);
    return complement ? uint16_t(~c) : c;
}

uint32_t Crc24(const void* data, size_t count, uint32_t start, bool complement)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t c = start & 0xFFFFFF;
    for (size_t i = 0; i < count; ++i)
        c = (c >> 8) ^ kCrc24Table[(c ^ p[i]) & 0xFF];
    return complement ? (~c & 0xFFFFFF) : c;
}

uint32_t Crc32Msb(const void* data, size_t count, uint32_t start, bool complement)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t c = start;
    for (size_t i = 0; i < count; ++i)
        c = (c << 8) ^ kCrc32MsbTable[(c >> 24) ^ p[i]];
    return complement ? ~c : c;
}

namespace
{

// Folding with carry-less multiplies: four 128-bit lanes are folded 64 bytes at a time, then into
// one lane, which a Barrett reduction turns into the 32-bit register. The constants are powers of
// x modulo the polynomial (bit-reflected): x^(4*128+32) and x^(4*128-32) fold by four lanes,
// x^(128+32) and x^(128-32) by one, x^64 shortens 64 bits to 32, and the last pair is the
// polynomial with its Barrett quotient. count is a multiple of 16, at least 64.
#define QV_CRC_TARGET __attribute__((target("pclmul,sse4.1")))

QV_CRC_TARGET inline __m128i Load128(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// x times the two fold constants in k (low half by low, high by high), plus next.
QV_CRC_TARGET inline __m128i Fold128(__m128i x, __m128i k, __m128i next)
{
    const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

QV_CRC_TARGET uint32_t Crc32Fold(const uint8_t* p, size_t count, uint32_t c)
{
    const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
    const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124);
    const __m128i poly = _mm_set_epi64x(0x1F7011641, 0x1DB710641);
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
    __m128i x1 = _mm_xor_si128(Load128(p), _mm_cvtsi32_si128(int32_t(c)));
    __m128i x2 = Load128(p + 16), x3 = Load128(p + 32), x4 = Load128(p + 48);
    p += 64;
    count -= 64;
    for (; count >= 64; count -= 64, p += 64)
    {
        x1 = Fold128(x1, k1k2, Load128(p));
        x2 = Fold128(x2, k1k2, Load128(p + 16));
        x3 = Fold128(x3, k1k2, Load128(p + 32));
        x4 = Fold128(x4, k1k2, Load128(p + 48));
    }
    x1 = Fold128(x1, k3k4, x2);
    x1 = Fold128(x1, k3k4, x3);
    x1 = Fold128(x1, k3k4, x4);
    for (; count >= 16; count -= 16, p += 16)
        x1 = Fold128(x1, k3k4, Load128(p));

    // 128 bits to 64, adding the 32 zero bits the register needs.
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, k3k4, 0x10), _mm_srli_si128(x1, 8));
    // 64 bits to 32.
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k5, 0x00),
                       _mm_srli_si128(x1, 4));
    // Barrett reduction.
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), poly, 0x00);
    return uint32_t(_mm_extract_epi32(_mm_xor_si128(x1, t), 1));
}

const bool s_haveCarrylessMultiply =
    __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");

} // namespace

// Long inputs fold with carry-less multiplies where the processor has them; the rest goes to
// zlib's crc32 for the same polynomial, which complements the register on entry and on exit
// (complementing around it gives the plain register, so any start value and either final form
// come out as the byte-at-a-time rule gives them).
uint32_t Crc32(const void* data, size_t count, uint32_t start, bool complement)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t c = start;
    if (count >= 64 && s_haveCarrylessMultiply)
    {
        const size_t folded = count & ~size_t(15);
        c = Crc32Fold(p, folded, c);
        p += folded;
        count -= folded;
        for (; count; --count, ++p)
            c = (c >> 8) ^ kCrc32Table[(c ^ *p) & 0xFF];
    }
    else if (count)
        c = ~uint32_t(crc32_z(~c & 0xFFFFFFFFu, p, count)); // zlib answers 0 for a null buffer
    return complement ? ~c : c;
}

uint64_t Crc64(const void* data, size_t count, uint64_t start, bool complement)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint64_t c = start;
    for (size_t i = 0; i < count; ++i)
        c = (c << 8) ^ kCrc64Table[(c >> 56) ^ p[i]];
    return complement ? ~c : c;
}

uint32_t Crc32Direct(const void* data, size_t count)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (count == 0)
        return 0;
    if (count >= 4)
    {
        uint32_t c = ~((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) |
                       uint32_t(p[3]));
        for (size_t i = 4; i < count; ++i)
            c = ((c << 8) | p[i]) ^ kCrc32MsbTable[c >> 24];
        return ~c;
    }
    uint32_t c = p[0];
    for (size_t i = 0; i < count; ++i)
        c = ((c << 8) | p[i]) ^ kCrc32MsbTable[c & 0xFF];
    return c;
}

} // namespace Qv::Support

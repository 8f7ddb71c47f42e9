// Table-driven CRCs. Every table is built at compile time by the standard table rule of its
// polynomial; Crc32 uses eight derived tables (slicing by eight) so that it consumes eight bytes
// per round while giving exactly the byte-at-a-time result.
#include "External/Qv/StdC/Hash.h"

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

constexpr std::array<std::array<uint32_t, 256>, 8> Crc32Slices()
{
    std::array<std::array<uint32_t, 256>, 8> s{};
    s[0] = ReflectedTable<uint32_t>(0xEDB88320u);
    for (int k = 1; k < 8; ++k)
        for (int i = 0; i < 256; ++i)
            s[k][i] = (s[k - 1][i] >> 8) ^ s[0][s[k - 1][i] & 0xFF];
    return s;
}
constexpr auto kCrc32 = Crc32Slices();

static_assert(kCrc32[0][1] == 0x77073096u, "CRC-32 table");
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

uint32_t Crc32(const void* data, size_t count, uint32_t start, bool complement)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t c = start;
    for (; count >= 8; count -= 8, p += 8)
    {
        uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        lo ^= c;
        c = kCrc32[7][lo & 0xFF] ^ kCrc32[6][(lo >> 8) & 0xFF] ^ kCrc32[5][(lo >> 16) & 0xFF] ^
            kCrc32[4][lo >> 24] ^ kCrc32[3][hi & 0xFF] ^ kCrc32[2][(hi >> 8) & 0xFF] ^
            kCrc32[1][(hi >> 16) & 0xFF] ^ kCrc32[0][hi >> 24];
    }
    for (; count; --count, ++p)
        c = (c >> 8) ^ kCrc32[0][(c ^ *p) & 0xFF];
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

// Guid hash, text form and the two constant Guids. The text writes each byte as two lower-case
// hexadecimal digits in the order 3 2 1 0 - 5 4 - 7 6 - 8 9 - 10..15, so the words read as
// numbers; parsing reverses exactly that order and accepts nothing else.
#include "External/Qv/GD/Guid.h"

#include "External/Qv/StdC/Hash.h"

#include <cstring>

namespace Qv::GD
{
namespace
{

// Byte index written at each of the 16 two-digit positions of the text.
constexpr int kByteOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr bool DashAt(size_t position)
{
    return position == 8 || position == 13 || position == 18 || position == 23;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Constant-initialised: the objects exist with their bytes before any code runs, so first
// calls from several threads cannot race.
constexpr Guid kNull = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
constexpr Guid kAllOnes = {
    0xFFFFFFFFu, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};

} // namespace

uint32_t Guid::GetHash(const Guid& guid)
{
    return Qv::Support::Crc32Msb(&guid, sizeof(Guid), 0xFFFFFFFFu, true);
}

char* Guid::ToString(char* out, const Guid& guid)
{
    static const char kDigits[] = "0123456789abcdef";
    uint8_t bytes[16];
    std::memcpy(bytes, &guid, 16);
    size_t pos = 0;
    for (int i = 0; i < 16; ++i)
    {
        if (DashAt(pos))
            out[pos++] = '-';
        const uint8_t b = bytes[kByteOrder[i]];
        out[pos++] = kDigits[b >> 4];
        out[pos++] = kDigits[b & 0xF];
    }
    out[pos] = '\0';
    return out;
}

bool Guid::FromString(const char* text, size_t length, Guid& out)
{
    if (!text || length != kTextLength)
        return false;
    uint8_t bytes[16];
    size_t pos = 0;
    for (int i = 0; i < 16; ++i)
    {
        if (DashAt(pos))
        {
            if (text[pos] != '-')
                return false;
            ++pos;
        }
        const int hi = HexValue(text[pos]);
        const int lo = HexValue(text[pos + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes[kByteOrder[i]] = uint8_t((hi << 4) | lo);
        pos += 2;
    }
    std::memcpy(&out, bytes, 16);
    return true;
}

const Guid& Guid::Null()
{
    return kNull;
}
const Guid& Guid::AllOnes()
{
    return kAllOnes;
}

bool operator==(const Guid& a, const Guid& b)
{
    return std::memcmp(&a, &b, sizeof(Guid)) == 0;
}

} // namespace Qv::GD

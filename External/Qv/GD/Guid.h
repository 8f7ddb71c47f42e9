// The toolkit data library's 16-byte identifier of assets, layouts and imports: a 32-bit word,
// two 16-bit words and eight bytes, in memory in that order (words little-endian). Every
// operation reads the 16 bytes as they lie in memory, so a Guid's hash and text are the same
// wherever it was read from.
//
// Entry points:
// - Guid::GetHash (CRC-32/BZIP2 of the 16 bytes as they lie in memory, the key of the toolkit's
//   Guid-indexed tables), Guid::ToString (36 lower-case characters, "xxxxxxxx-xxxx-..."),
//   Guid::FromString (exactly that form, either case, bounded by the given length), Guid::Null and
//   Guid::AllOnes (the same constant object on every call), == / !=.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Qv::GD
{

struct Guid
{
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];

    // CRC-32/BZIP2 of the 16 bytes in memory order.
    static uint32_t GetHash(const Guid& guid);
    // Writes "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (36 lower-case hexadecimal characters and
    // dashes) and a NUL into out, which holds at least kTextSize characters; returns out.
    static char* ToString(char* out, const Guid& guid);
    // Reads exactly the text form of ToString (either case) from length characters; false, with
    // out unchanged, for anything else.
    static bool FromString(const char* text, size_t length, Guid& out);

    // The same object on every call: all bytes 0, and all bytes 0xFF.
    static const Guid& Null();
    static const Guid& AllOnes();

    static constexpr size_t kTextLength = 36;
    static constexpr size_t kTextSize = kTextLength + 1;
};
static_assert(sizeof(Guid) == 16, "Guid is 16 bytes");
static_assert(offsetof(Guid, data2) == 4 && offsetof(Guid, data3) == 6 &&
                  offsetof(Guid, data4) == 8,
              "Guid field offsets");

bool operator==(const Guid& a, const Guid& b);
inline bool operator!=(const Guid& a, const Guid& b)
{
    return !(a == b);
}

} // namespace Qv::GD

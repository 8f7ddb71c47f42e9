// The engine's 16-byte identifier: a 32-bit word, two 16-bit words and eight bytes, with its
// text form "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (upper-case digits).
#pragma once

#include <cstdint>

namespace km
{

struct Guid
{
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];

    // Writes the 36-character text and its terminator into buffer (37 bytes); answers buffer.
    static char* toString(const Guid& guid, char* buffer);
    // Reads the text form. Fields that the text does not supply are 0; answers whether all
    // eleven values were read.
    static bool fromString(const char* text, Guid& guid);

    bool operator==(const Guid& other) const;
    bool operator!=(const Guid& other) const { return !(*this == other); }
};
static_assert(sizeof(Guid) == 16, "Guid is 16 bytes");

} // namespace km

// The engine's 32-bit name hash of field, message and updater names: h = 5381, then for each
// byte (0-255, up to the terminator) h = (h * 33) XOR byte. The case-folded variant lowers A-Z
// first. Accessors pass the hashes of their names as constants, so the function is constexpr.
#pragma once

#include <cstdint>

namespace km
{

constexpr uint32_t fieldNameHash(const char* name)
{
    uint32_t h = 5381;
    if (name)
        for (; *name; ++name)
            h = (h * 33u) ^ uint32_t(static_cast<unsigned char>(*name));
    return h;
}

constexpr uint32_t fieldNameHashNoCase(const char* name)
{
    uint32_t h = 5381;
    if (name)
        for (; *name; ++name)
        {
            uint32_t c = static_cast<unsigned char>(*name);
            if (c >= 'A' && c <= 'Z')
                c += 'a' - 'A';
            h = (h * 33u) ^ c;
        }
    return h;
}

} // namespace km

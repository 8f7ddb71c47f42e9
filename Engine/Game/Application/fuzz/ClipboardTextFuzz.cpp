// The clipboard's UTF-16 text to UTF-8: any units give valid UTF-8 with no surrogate encoded.
#include "Engine/Game/Application/ShellText.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const size_t count = size / 2;
    char16_t* units = new char16_t[count + 1];
    std::memcpy(units, data, count * 2);
    units[count] = 0;
    km::String out;
    km::clipboardTextToUtf8(units, count, out);
    const auto* p = reinterpret_cast<const unsigned char*>(out.c_str());
    const size_t n = out.size();
    for (size_t i = 0; i < n;)
    {
        const unsigned char c = p[i];
        const size_t length = c < 0x80         ? 1
                              : (c >> 5) == 6  ? 2
                              : (c >> 4) == 14 ? 3
                              : (c >> 3) == 30 ? 4
                                               : 0;
        if (length == 0 || i + length > n)
            __builtin_trap();
        for (size_t k = 1; k < length; ++k)
            if ((p[i + k] & 0xC0) != 0x80)
                __builtin_trap();
        if (length == 3 && c == 0xED && p[i + 1] >= 0xA0) // an encoded surrogate
            __builtin_trap();
        if (c == 0)
            __builtin_trap();
        i += length;
    }
    delete[] units;
    return 0;
}

// The "gamePort", "pid" and "parentHwnd" number parsers: any text gives a value, and a value
// other than 0 prints back to the same digits.
#include "Engine/Game/Application/ShellText.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    char* text = new char[size + 1];
    std::memcpy(text, data, size);
    text[size] = 0;
    const int32_t number = km::parseOptionInt32(text);
    if (number != 0)
    {
        char back[32];
        std::snprintf(back, sizeof(back), "%d", number);
        const char* digits = text[0] == '+' ? text + 1 : text;
        // Leading zeros are the only other spelling.
        while (digits[0] == '0' && digits[1] != 0)
            ++digits;
        if (digits[0] == '-')
        {
            const char* rest = digits + 1;
            while (rest[0] == '0' && rest[1] != 0)
                ++rest;
            if (back[0] != '-' || std::strcmp(back + 1, rest) != 0)
                __builtin_trap();
        }
        else if (std::strcmp(back, digits) != 0)
            __builtin_trap();
    }
    km::parseOptionHandle(text);
    delete[] text;
    return 0;
}

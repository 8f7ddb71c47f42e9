#include "Engine/Game/Application/ShellText.h"

#include "External/Qv/StdC/String.h"
#include "External/Qv/qvstl/Vector.h"

namespace km
{

void clipboardTextToUtf8(const char16_t* text, size_t count, String& out)
{
    if (!text)
        return;
    // Pair the surrogates first so that the converter sees only whole characters.
    qvstl::vector<char16_t> units;
    for (size_t i = 0; i < count && text[i] != 0; ++i)
    {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF)
        {
            if (i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            {
                units.push_back(unit);
                units.push_back(text[++i]);
            }
            else
                units.push_back(0xFFFD);
        }
        else if (unit >= 0xDC00 && unit <= 0xDFFF)
            units.push_back(0xFFFD);
        else
            units.push_back(unit);
    }
    if (units.empty())
        return;
    const size_t bytes = Qv::Support::Utf16ToUtf8(nullptr, units.data(), 0, units.size());
    const size_t start = out.size();
    out.resize(start + bytes);
    Qv::Support::Utf16ToUtf8(out.data() + start, units.data(), bytes + 1, units.size());
}

int32_t parseOptionInt32(const char* text)
{
    if (!text || !*text)
        return 0;
    bool negative = false;
    if (*text == '-' || *text == '+')
        negative = *text++ == '-';
    if (!*text)
        return 0;
    int64_t value = 0;
    for (; *text; ++text)
    {
        if (*text < '0' || *text > '9')
            return 0;
        value = value * 10 + (*text - '0');
        if (value > int64_t(INT32_MAX) + 1)
            return 0;
    }
    if (negative)
        value = -value;
    return value < INT32_MIN || value > INT32_MAX ? 0 : int32_t(value);
}

uintptr_t parseOptionHandle(const char* text)
{
    if (!text || !*text)
        return 0;
    uint32_t base = 10;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    {
        base = 16;
        text += 2;
        if (!*text)
            return 0;
    }
    uintptr_t value = 0;
    for (; *text; ++text)
    {
        uint32_t digit;
        const char c = *text;
        if (c >= '0' && c <= '9')
            digit = uint32_t(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = uint32_t(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = uint32_t(c - 'A' + 10);
        else
            return 0;
        if (value > (UINTPTR_MAX - digit) / base)
            return 0;
        value = value * base + digit;
    }
    return value;
}

} // namespace km

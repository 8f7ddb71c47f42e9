#include "External/Qv/QvIO/Text.h"

#include "External/Qv/StdC/String.h"

#include <cctype>

namespace Qv::IO
{

size_t EncodeUnicode8(char* dest, size_t capacity, const char16_t* source, intptr_t sourceLength)
{
    size_t total = 0;
    size_t stored = 0;
    // Once a character does not fit nothing more is stored; only the count goes on.
    bool storing = dest != nullptr;
    const size_t end = source ? (sourceLength < 0 ? SIZE_MAX : size_t(sourceLength)) : 0;
    for (size_t i = 0; i < end && source[i]; ++i)
    {
        const uint32_t u = source[i];
        const size_t n = u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
        total += n;
        if (!storing)
            continue;
        if (stored + n + 1 > capacity)
        {
            storing = false;
            continue;
        }
        if (n == 1)
            dest[stored++] = char(u);
        else
            stored += size_t(Qv::Support::Utf8EncodeCodePoint(u, dest + stored));
    }
    if (dest && capacity > 0)
        dest[stored] = 0;
    return total;
}

size_t DecodeUnicode8(char16_t* dest, size_t capacity, const char* source, intptr_t sourceLength)
{
    const uint8_t* s = reinterpret_cast<const uint8_t*>(source);
    size_t left = s ? (sourceLength < 0 ? SIZE_MAX : size_t(sourceLength)) : 0;
    size_t units = 0;
    size_t stored = 0;
    while (left > 0)
    {
        const uint8_t lead = *s;
        uint32_t value = lead;
        int length = 1;
        if (lead == 0)
            break;
        if (lead >= 0x80)
        {
            if (lead >= 0xC2 && lead <= 0xDF)
                length = 2;
            else if (lead >= 0xE0 && lead <= 0xEF)
                length = 3;
            else if (lead >= 0xF0 && lead <= 0xF4)
                length = 4;
            else
                break;
            if (size_t(length) > left)
                break;
            bool inRange = false;
            if (!Qv::Support::Utf8DecodeSequence(s, length, &value, &inRange) || !inRange)
                break;
        }
        if (dest && stored + 2 <= capacity)
            dest[stored++] = char16_t(value & 0xFFFF);
        ++units;
        s += length;
        left -= size_t(length);
    }
    if (dest && capacity > 0)
        dest[stored] = 0;
    return units;
}

namespace
{

template <typename Char> size_t length(const Char* text)
{
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

template <typename Char> size_t copyBounded(Char* dest, const Char* source, size_t capacity)
{
    const size_t n = length(source);
    if (capacity == 0)
        return n;
    const size_t copied = n < capacity ? n : capacity - 1;
    for (size_t i = 0; i < copied; ++i)
        dest[i] = source[i];
    dest[copied] = 0;
    return n;
}

} // namespace

size_t StringCopyBounded(char* dest, const char* source, size_t capacity)
{
    return copyBounded(dest, source, capacity);
}
size_t StringCopyBounded(char16_t* dest, const char16_t* source, size_t capacity)
{
    return copyBounded(dest, source, capacity);
}

bool StringEquals16(const char16_t* a, const char16_t* b)
{
    while (*a && *a == *b)
        ++a, ++b;
    return *a == *b;
}

size_t StringLength16(const char16_t* text)
{
    return length(text);
}
const char* StringEnd(const char* text)
{
    return text + length(text);
}
const char16_t* StringEnd(const char16_t* text)
{
    return text + length(text);
}

const char16_t* StringFindChar16(const char16_t* text, char16_t unit)
{
    for (; *text; ++text)
        if (*text == unit)
            return text;
    return unit == 0 ? text : nullptr;
}

char16_t ToLower16(char16_t unit)
{
    return unit <= 255 ? char16_t(std::tolower(unit)) : unit;
}

void FillUnits16(char16_t* dest, size_t count, char16_t unit)
{
    for (size_t i = 0; i < count; ++i)
        dest[i] = unit;
}

char16_t* UnsignedToDecimal(uint32_t value, char16_t (&buffer)[16])
{
    char16_t* p = buffer + 15;
    *p = 0;
    while (value != 0)
    {
        *--p = char16_t(u'0' + value % 10);
        value /= 10;
    }
    return p;
}

} // namespace Qv::IO

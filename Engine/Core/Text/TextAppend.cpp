// Text appends and conversions.
#include "Engine/Core/Text/TextAppend.h"

#include "Engine/Core/Text/TextUtil.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace km
{

TextBuffer& appendInt(TextBuffer& buffer, int32_t value)
{
    char digits[12];
    int n = 0;
    // Work on the negative side so that the most negative value needs no special case.
    int32_t v = value < 0 ? value : -value;
    do
    {
        digits[n++] = static_cast<char>('0' - v % 10);
        v /= 10;
    } while (v != 0);
    if (value < 0)
        buffer.appendChar('-');
    while (n > 0)
        buffer.pushChar(digits[--n]);
    return buffer.appendN("", 0);
}

TextBuffer& appendHex32(uint32_t value, TextBuffer& buffer)
{
    static const char s_digits[] = "0123456789abcdef";
    char text[9];
    for (int i = 0; i < 8; ++i)
        text[i] = s_digits[(value >> (28 - 4 * i)) & 15];
    text[8] = 0;
    return buffer.appendCString(text);
}

TextBuffer& appendFloat(float x, TextBuffer& buffer, int32_t decimals)
{
    if (x < 0)
        buffer.appendChar('-');
    float magnitude = std::fabs(x);
    float lg = std::log10(magnitude);
    int32_t integerPart = static_cast<int32_t>(magnitude);
    if (!(lg >= 0))
        buffer.appendChar('0');
    else
    {
        int32_t digits = static_cast<int32_t>(lg) + 1;
        int64_t power = 1;
        for (int32_t j = 1; j < digits; ++j)
            power *= 10;
        for (int32_t j = digits; j >= 1; --j, power /= 10)
            buffer.pushChar(static_cast<char>('0' + (integerPart % (power * 10)) / power));
    }
    float fraction = magnitude - float(integerPart);
    int32_t count = decimals < 0 ? -decimals : decimals;
    for (int32_t i = 0; i < count; ++i)
    {
        if (i == 0)
            buffer.pushChar('.');
        fraction *= 10.0f;
        int32_t digit = static_cast<int32_t>(fraction);
        fraction -= float(digit);
        buffer.pushChar(static_cast<char>('0' + digit));
        if (decimals < 0 && fraction == 0.0f)
            break;
    }
    return buffer.appendN("", 0);
}

TextBuffer& appendVec3(const float* xyz, TextBuffer& buffer, const char* separator,
                       int32_t decimals)
{
    appendFloat(xyz[0], buffer, decimals).appendCString(separator);
    appendFloat(xyz[1], buffer, decimals).appendCString(separator);
    return appendFloat(xyz[2], buffer, decimals);
}

TextBuffer& appendUrlEncoded(const char* text, TextBuffer& buffer)
{
    static const char s_digits[] = "0123456789abcdef";
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p; ++p)
    {
        uint8_t c = *p;
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     strchr("_.;/?:@=#&-", c) != nullptr;
        if (plain)
            buffer.pushChar(static_cast<char>(c));
        else
        {
            buffer.pushChar('%');
            buffer.pushChar(s_digits[c >> 4]);
            buffer.pushChar(s_digits[c & 15]);
        }
    }
    return buffer.appendN("", 0);
}

TextBuffer& appendHexBytes(const uint8_t* bytes, size_t count, TextBuffer& buffer)
{
    char pair[3];
    for (size_t i = 0; i < count; ++i)
        buffer.appendCString(hexEncode(bytes + i, 1, pair));
    return buffer;
}

TextBuffer& appendFlagNames(uint32_t flags, const char* const* names, uint32_t count,
                            const char* noneName, TextBuffer& buffer)
{
    if (flags == 0)
        return buffer.appendCString(noneName);
    for (uint32_t i = 0; i < count && i < 32; ++i)
        if (flags & (1u << i))
        {
            if (!buffer.empty())
                buffer.appendChar('|');
            buffer.appendCString(names[i]);
        }
    return buffer;
}

TextBuffer& appendFormatV(TextBuffer& buffer, size_t limit, const char* format, va_list args)
{
    if (limit == 0)
        return buffer;
    char local[512];
    char* area = limit + 1 <= sizeof(local) ? local : new char[limit + 1];
    int n = vsnprintf(area, limit + 1, format, args);
    size_t length = n < 0 ? 0 : (static_cast<size_t>(n) > limit ? limit : static_cast<size_t>(n));
    buffer.appendRange(area, area + length);
    if (area != local)
        delete[] area;
    return buffer;
}

TextBuffer& appendFormat(TextBuffer& buffer, size_t limit, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    appendFormatV(buffer, limit, format, args);
    va_end(args);
    return buffer;
}

TextBuffer& appendAsciiFromWide(const char16_t* text, TextBuffer& buffer)
{
    for (; *text; ++text)
        if (*text < 0x80)
            buffer.pushChar(static_cast<char>(*text));
    return buffer.appendN("", 0);
}

TextBuffer& appendUtf8FromWide(const char16_t* text, TextBuffer& buffer)
{
    for (; *text; ++text)
    {
        uint32_t u = *text;
        if (u >= 0xD800 && u <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF)
        {
            u = 0x10000 + ((u - 0xD800) << 10) + (text[1] - 0xDC00);
            ++text;
            buffer.pushChar(static_cast<char>(0xF0 | (u >> 18)));
            buffer.pushChar(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
            buffer.pushChar(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            buffer.pushChar(static_cast<char>(0x80 | (u & 0x3F)));
        }
        else if (u < 0x80)
            buffer.pushChar(static_cast<char>(u));
        else if (u < 0x800)
        {
            buffer.pushChar(static_cast<char>(0xC0 | (u >> 6)));
            buffer.pushChar(static_cast<char>(0x80 | (u & 0x3F)));
        }
        else
        {
            buffer.pushChar(static_cast<char>(0xE0 | (u >> 12)));
            buffer.pushChar(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            buffer.pushChar(static_cast<char>(0x80 | (u & 0x3F)));
        }
    }
    return buffer.appendN("", 0);
}

WTextBuffer& appendWideFromAscii(const char* text, WTextBuffer& buffer)
{
    for (; *text; ++text)
        buffer.pushChar(static_cast<char16_t>(*text & 0x7F));
    return buffer.appendN(u"", 0);
}

WTextBuffer& appendWideFromUtf8(const char* text, WTextBuffer& buffer)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    size_t length = strlen(text);
    uint32_t codePoint = 0;
    int expected = 0;
    for (size_t i = 0; i < length; ++i)
    {
        uint8_t b = p[i];
        if (expected > 0)
        {
            if (b >= 0x80 && b <= 0xBF)
            {
                codePoint = (codePoint << 6) | (b & 0x3F);
                if (--expected == 0)
                {
                    if (codePoint > 0xFFFF && codePoint <= 0x10FFFF)
                    {
                        codePoint -= 0x10000;
                        buffer.pushChar(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
                        buffer.pushChar(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
                    }
                    else if (codePoint <= 0xFFFF)
                        buffer.pushChar(static_cast<char16_t>(codePoint));
                }
                continue;
            }
            expected = 0; // an incomplete sequence produces nothing
        }
        if (b < 0x80)
            buffer.pushChar(static_cast<char16_t>(b));
        else
        {
            int ones = 0;
            while (ones < 8 && (b & (0x80 >> ones)))
                ++ones;
            if (ones < 2 || ones > 4)
                continue; // a stray continuation byte or an invalid lead byte
            expected = ones - 1;
            codePoint = b & (0xFF >> (ones + 1));
        }
    }
    return buffer.appendN(u"", 0);
}

} // namespace km

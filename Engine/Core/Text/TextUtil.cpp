// Text utilities: comparison, search, paths, hexadecimal text, URLs, tokenizing, bounded
// formatting and the query-string reader.
#include "Engine/Core/Text/TextUtil.h"

#include "Engine/Core/Text/Guid.h"
#include "Platform/System/Process.h"
#include "Platform/System/System.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace km
{

namespace
{

constexpr auto makeLowerTable()
{
    struct Table
    {
        uint8_t v[256];
    } t{};
    for (int i = 0; i < 256; ++i)
        t.v[i] = static_cast<uint8_t>(i >= 'A' && i <= 'Z' ? i + 32 : i);
    return t;
}
constexpr auto s_table = makeLowerTable();

int sign(int v)
{
    return (v > 0) - (v < 0);
}

char16_t foldW(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}
char16_t upperW(char16_t c)
{
    return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
}

} // namespace

const uint8_t s_toLowerTable[256] = {
#define KM_ROW(b)                                                                                  \
    s_table.v[b + 0], s_table.v[b + 1], s_table.v[b + 2], s_table.v[b + 3], s_table.v[b + 4],      \
        s_table.v[b + 5], s_table.v[b + 6], s_table.v[b + 7], s_table.v[b + 8], s_table.v[b + 9],  \
        s_table.v[b + 10], s_table.v[b + 11], s_table.v[b + 12], s_table.v[b + 13],                \
        s_table.v[b + 14], s_table.v[b + 15]
    KM_ROW(0),   KM_ROW(16),  KM_ROW(32),  KM_ROW(48),  KM_ROW(64),  KM_ROW(80),
    KM_ROW(96),  KM_ROW(112), KM_ROW(128), KM_ROW(144), KM_ROW(160), KM_ROW(176),
    KM_ROW(192), KM_ROW(208), KM_ROW(224), KM_ROW(240),
#undef KM_ROW
};

int compareNoCase(const char* a, const char* b)
{
    const uint8_t* x = reinterpret_cast<const uint8_t*>(a);
    const uint8_t* y = reinterpret_cast<const uint8_t*>(b);
    for (;; ++x, ++y)
    {
        int d = int(s_toLowerTable[*x]) - int(s_toLowerTable[*y]);
        if (d != 0)
            return sign(d);
        if (*x == 0)
            return 0;
    }
}

bool equalsNoCase(const char* a, const char* b)
{
    return a == b || compareNoCase(a, b) == 0;
}

int compareNoCaseUpTo(const char* a, const char* b, size_t n)
{
    return n == 0 ? 0 : sign(strncasecmp(a, b, n));
}

bool equalsNoCaseN(const char* a, const char* b, size_t n)
{
    return n == 0 || strncasecmp(a, b, n) == 0;
}

int compareNoCaseUpToW(const char16_t* a, const char16_t* b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
    {
        int d = int(foldW(a[i])) - int(foldW(b[i]));
        if (d != 0)
            return sign(d);
        if (a[i] == 0)
            return 0;
    }
    return 0;
}

int compareNoCaseW(const char16_t* a, const char16_t* b)
{
    return compareNoCaseUpToW(a, b, ~size_t(0));
}

bool equalsNoCaseW(const char16_t* a, const char16_t* b)
{
    return compareNoCaseW(a, b) == 0;
}

bool equalsNoCaseUpToW(const char16_t* a, const char16_t* b, size_t n)
{
    return compareNoCaseUpToW(a, b, n) == 0;
}

int32_t findNoCase(const char* text, const char* part)
{
    size_t textLength = strlen(text);
    size_t partLength = strlen(part);
    if (partLength == 0)
        return 0;
    for (size_t i = 0; i + partLength <= textLength; ++i)
        if (strncasecmp(text + i, part, partLength) == 0)
            return static_cast<int32_t>(i);
    return -1;
}

char* toLowerInPlace(char* text)
{
    for (char* p = text; *p; ++p)
        *p = toLower(*p);
    return text;
}

char* toLowerCopy(char* dst, const char* src)
{
    char* out = dst;
    while ((*out++ = toLower(*src++)) != 0)
    {
    }
    return dst;
}

char* toUpperInPlace(char* text)
{
    for (char* p = text; *p; ++p)
        if (*p >= 'a' && *p <= 'z')
            *p = static_cast<char>(*p - 32);
    return text;
}

char16_t* toLowerInPlaceW(char16_t* text)
{
    for (char16_t* p = text; *p; ++p)
        *p = foldW(*p);
    return text;
}

char16_t* toUpperInPlaceW(char16_t* text)
{
    for (char16_t* p = text; *p; ++p)
        *p = upperW(*p);
    return text;
}

int32_t countLines(const char* text)
{
    if (!text)
        return 0;
    int32_t lines = 0;
    const char* lineStart = text;
    for (const char* p = text; *p; ++p)
        if (*p == '\n')
        {
            ++lines;
            lineStart = p + 1;
        }
    return lines + (*lineStart ? 1 : 0);
}

const char* getExtension(const char* path)
{
    const char* dot = strrchr(path, '.');
    return dot ? dot + 1 : path + strlen(path);
}

const char* getFileName(const char* path)
{
    for (const char* p = path + strlen(path); p > path; --p)
        if (p[-1] == '/' || p[-1] == '\\')
            return p;
    return path;
}

char* stripExtensionInPlace(char* path)
{
    char* dot = strrchr(path, '.');
    if (dot && dot[1] != '/' && dot[1] != '\\')
    {
        // A "." inside a directory name is no extension: only cut when no separator follows.
        if (!strchr(dot, '/') && !strchr(dot, '\\'))
            *dot = 0;
    }
    return path;
}

char* replaceSeparators(char* path, char c)
{
    for (char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            *p = c;
    return path;
}

int32_t copyBounded(char* dst, const char* src, size_t size)
{
    size_t i = 0;
    for (; i + 1 < size && src[i]; ++i)
        dst[i] = src[i];
    dst[i] = 0;
    return src[i] ? -1 : static_cast<int32_t>(i);
}

const char* boolToText(bool b)
{
    return b ? "true" : "false";
}
bool isWhitespace(char c)
{
    return c == 9 || c == 10 || c == 13 || c == 32;
}
bool isLineBreak(char c)
{
    return c == 13 || c == 10;
}

bool isAlnumText(const char* text)
{
    for (; *text; ++text)
    {
        char c = *text;
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    }
    return true;
}

bool startsWith(const char* prefix, const char* text)
{
    return strncmp(prefix, text, strlen(prefix)) == 0;
}

uint32_t hexDigitValue(char c, bool* error)
{
    if (c >= '0' && c <= '9')
        return uint32_t(c - '0');
    if (c >= 'A' && c <= 'F')
        return uint32_t(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return uint32_t(c - 'a' + 10);
    if (error)
        *error = true;
    return 0;
}

uint32_t parseHex(const char* text, size_t length, bool* error)
{
    uint32_t value = 0;
    for (size_t i = 0; i < length; ++i)
    {
        bool bad = false;
        uint32_t digit = hexDigitValue(text[i], &bad);
        if (bad)
        {
            if (error)
            {
                *error = true;
                return 0;
            }
            continue;
        }
        value = (value << 4) | digit;
    }
    return value;
}

bool parseHexPairs(uint8_t* out, size_t count, const char* text)
{
    bool bad = false;
    for (size_t i = 0; i < count; ++i)
    {
        uint32_t high = hexDigitValue(text[2 * i], &bad);
        uint32_t low = hexDigitValue(text[2 * i + 1], &bad);
        out[i] = static_cast<uint8_t>((high << 4) | low);
    }
    return !bad;
}

char* hexEncode(const uint8_t* bytes, size_t count, char* out)
{
    static const char s_digits[] = "0123456789abcdef";
    for (size_t i = 0; i < count; ++i)
    {
        out[2 * i] = s_digits[bytes[i] >> 4];
        out[2 * i + 1] = s_digits[bytes[i] & 15];
    }
    out[2 * count] = 0;
    return out;
}

char* Guid::toString(const Guid& g, char* buffer)
{
    snprintf(buffer, 37, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.data1, g.data2,
             g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5],
             g.data4[6], g.data4[7]);
    return buffer;
}

bool Guid::fromString(const char* text, Guid& g)
{
    unsigned v[11] = {};
    int n = sscanf(text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", &v[0], &v[1], &v[2],
                   &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10]);
    g.data1 = v[0];
    g.data2 = static_cast<uint16_t>(v[1]);
    g.data3 = static_cast<uint16_t>(v[2]);
    for (int i = 0; i < 8; ++i)
        g.data4[i] = static_cast<uint8_t>(v[3 + i]);
    return n == 11;
}

bool Guid::operator==(const Guid& o) const
{
    return data1 == o.data1 && data2 == o.data2 && data3 == o.data3 &&
           memcmp(data4, o.data4, sizeof(data4)) == 0;
}

bool splitHttpUrl(const char* url, HttpUrlParts& parts)
{
    if (strncmp(url, "http://", 7) != 0 || strlen(url) <= 7)
        return false;
    const char* p = url + 7;
    const char* host = p;
    while (*p && *p != '/' && *p != ':')
        ++p;
    if (p == host)
        return false;
    parts.hostStart = 7;
    parts.hostLength = static_cast<int32_t>(p - host);
    if (*p == 0)
        return true;
    if (*p == ':')
    {
        ++p;
        int64_t port = 0;
        while (*p >= '0' && *p <= '9')
        {
            port = port * 10 + (*p++ - '0');
            if (port > 0xFFFF)
                return false; // no port number is that large
        }
        parts.port = static_cast<int32_t>(port);
        if (port == 0)
            return false;
        if (*p == 0)
            return true;
    }
    if (*p != '/')
        return false;
    parts.pathStart = static_cast<int32_t>(p - url);
    parts.pathLength = static_cast<int32_t>(strlen(p));
    return true;
}

size_t urlDecodeInPlace(char* text)
{
    char* out = text;
    for (const char* in = text; *in;)
    {
        if (*in == '%' && in[1] && in[2])
        {
            *out++ = static_cast<char>(parseHex(in + 1, 2, nullptr));
            in += 3;
        }
        else
            *out++ = *in++;
    }
    *out = 0;
    return static_cast<size_t>(out - text);
}

uint32_t tokenize(TextRange* ranges, uint32_t capacity, const char* text, const char* delimiters,
                  uint32_t flags)
{
    uint32_t count = 0;
    uint32_t stored = 0;
    const char* tokenStart = text;
    for (const char* p = text;; ++p)
    {
        bool atEnd = *p == 0;
        bool split = !atEnd && strchr(delimiters, *p) != nullptr;
        if (split && (flags & Tokenize_BackslashEscapes) && p > text && p[-1] == '\\')
            split = false;
        if (!split && !atEnd)
            continue;
        bool empty = p == tokenStart;
        // A delimiter at the very end makes no empty last token.
        if (!(atEnd && empty) && (!empty || (flags & Tokenize_KeepEmpty)))
        {
            if (stored < capacity)
            {
                ranges[stored++] = TextRange{tokenStart, p};
                ++count;
            }
            else if (flags & Tokenize_CountPastFull)
                ++count;
            else if (!(flags & Tokenize_ScanPastFull))
                return count;
        }
        if (atEnd)
            return count;
        tokenStart = p + 1;
    }
}

uint32_t countTokens(const char* text, const char* delimiters)
{
    return tokenize(nullptr, 0, text, delimiters, Tokenize_CountPastFull);
}

uint32_t splitInPlace(char** values, uint32_t capacity, char* text, const char* delimiters,
                      uint32_t flags)
{
    TextRange ranges[64];
    uint32_t count = 0;
    // Tokenize in batches of 64 ranges so any capacity works without a heap array.
    const char* rest = text;
    while (count < capacity)
    {
        uint32_t want = capacity - count < 64 ? capacity - count : 64;
        uint32_t n = tokenize(ranges, want, rest, delimiters,
                              flags & ~(Tokenize_ScanPastFull | Tokenize_CountPastFull));
        for (uint32_t i = 0; i < n; ++i)
        {
            char* first = const_cast<char*>(ranges[i].first);
            char* last = const_cast<char*>(ranges[i].last);
            values[count++] = first;
            bool end = *last == 0;
            *last = 0;
            if (end)
                return count;
        }
        if (n < want || n == 0)
            break;
        rest = ranges[n - 1].last + 1;
    }
    return count;
}

int vsnprintfTruncate(char* buffer, size_t size, bool truncate, const char* format, va_list args)
{
    (void)truncate; // a text that does not fit is always cut, never left unterminated
    if (!buffer || size == 0)
        return -1;
    int n = vsnprintf(buffer, size, format, args);
    if (n < 0 || static_cast<size_t>(n) >= size)
    {
        buffer[size - 1] = 0;
        return -1;
    }
    return n;
}

QueryStringReader::QueryStringReader(const char* query)
{
    if (!query)
        query = "";
    if (*query == '?')
        ++query;
    m_position = query;
    m_end = query + strlen(query);
}

bool QueryStringReader::next()
{
    if (m_position >= m_end)
        return false;
    const char* stop = m_position;
    while (stop < m_end && *stop != '&')
        ++stop;
    m_key.clear();
    m_value.clear();
    const char* equals = m_position;
    while (equals < stop && *equals != '=')
        ++equals;
    if (equals < stop)
    {
        m_key.appendRange(m_position, equals);
        m_value.appendRange(equals + 1, stop);
    }
    else
        m_key.appendRange(m_position, stop);
    urlDecodeInPlace(m_key.data());
    m_key.popBack(m_key.length() - strlen(m_key.c_str()));
    urlDecodeInPlace(m_value.data());
    m_value.popBack(m_value.length() - strlen(m_value.c_str()));
    m_position = stop < m_end ? stop + 1 : stop;
    return true;
}

bool setProcessPriority(int32_t level)
{
    if (level < 0 || level > 2)
        return false;
    return Platform::setProcessPriorityClass(static_cast<Platform::ProcessPriorityClass>(level));
}

int64_t readPerformanceCounter()
{
    return Platform::performanceCounter();
}

char* formatShortString(char (&buffer)[128], const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintfTruncate(buffer, sizeof(buffer), true, format, args);
    va_end(args);
    return buffer;
}

char* formatShortStringCopy(char (&buffer)[128], const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintfTruncate(buffer, sizeof(buffer), true, format, args);
    va_end(args);
    return buffer;
}

uint32_t hashStringNoCase(const char* text)
{
    uint32_t h = 5381;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    {
        const uint32_t c = (*p >= 'A' && *p <= 'Z') ? uint32_t(*p + 32) : uint32_t(*p);
        h = (h * 33u) ^ c;
    }
    return h;
}

} // namespace km

// Value text conversion: the per-kind text forms, the scanners and the dispatch by kind.
//
// Numbers are written with to_chars, which formats as printf does in the "C" locale, and read
// with from_chars or strtod_l over the "C" locale, so no process locale changes a text. Every
// reader works on NUL-terminated text and stops at the terminator.
#include "Engine/Core/Reflection/ValueText.h"
#include "Engine/Core/Reflection/detail/PrimitiveHandlerSlots.h"

#include "Engine/Core/Reflection/DataContainer.h"
#include "Engine/Core/Reflection/PrimitiveTypes.h"
#include "Engine/Core/Text/TextUtil.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>

namespace km
{
namespace
{

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One pair of surrounding double quotes removed into storage the caller keeps.
class Unquoted
{
public:
    explicit Unquoted(const char* text)
    {
        const size_t n = std::strlen(text);
        if (n >= 2 && text[0] == '"' && text[n - 1] == '"')
        {
            m_copy.assign(text + 1, n - 2);
            m_text = m_copy.c_str();
        }
        else
        {
            m_text = text;
        }
    }
    const char* c_str() const { return m_text; }

private:
    qvstl::string m_copy;
    const char* m_text;
};

TextBuffer& asBuffer(void* buffer)
{
    return *static_cast<TextBuffer*>(buffer);
}

void appendChars(TextBuffer& buffer, const char* first, const char* last)
{
    buffer.appendRange(first, last);
}

template <class T> void appendInteger(TextBuffer& buffer, T value)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof(text), value);
    appendChars(buffer, text, result.ptr);
}

// printf "%.<precision>G" in the "C" locale.
size_t formatG(char* text, size_t size, double value, int precision)
{
    const auto result =
        std::to_chars(text, text + size - 1, value, std::chars_format::general, precision);
    char* end = result.ec == std::errc() ? result.ptr : text;
    for (char* p = text; p != end; ++p)
        if (*p >= 'a' && *p <= 'z')
            *p = char(*p - 'a' + 'A');
    *end = 0;
    return size_t(end - text);
}

locale_t cLocale()
{
    static locale_t s_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return s_locale;
}

// ---- Decimal scans ---------------------------------------------------------------------------

struct DecimalScan
{
    bool negative = false;
    bool started = false; // false when the first character ended the scan
    const char* digits = nullptr;
};

DecimalScan beginScan(const char* text)
{
    DecimalScan scan;
    const char* p = text;
    while (isSpace(*p))
        ++p;
    if (*p == '-' || *p == '+')
    {
        scan.negative = *p == '-';
        ++p;
    }
    scan.started = p != text || (*p >= '0' && *p <= '9');
    scan.digits = p;
    return scan;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// ---- Primitive operations --------------------------------------------------------------------

template <class T> void copyPlain(void* dst, const void* src)
{
    std::memcpy(dst, src, sizeof(T));
}

void voidText(const TypeInfo*, void* buffer, const void*, const TextFormatOptions*)
{
    asBuffer(buffer).appendCString("<nil>");
}
bool voidParse(const TypeInfo*, void*, const char*, const TextFormatOptions*)
{
    return false;
}
void voidCopy(void*, const void*) {}
int voidCompare(const void*, const void*)
{
    return 0;
}

void boolText(const TypeInfo*, void* buffer, const void* value, const TextFormatOptions*)
{
    asBuffer(buffer).appendCString(*static_cast<const bool*>(value) ? "true" : "false");
}
bool boolParse(const TypeInfo*, void* value, const char* text, const TextFormatOptions*)
{
    Unquoted t(text);
    bool result;
    if (equalsNoCase(t.c_str(), "true") || std::strcmp(t.c_str(), "1") == 0)
        result = true;
    else if (equalsNoCase(t.c_str(), "false") || std::strcmp(t.c_str(), "0") == 0)
        result = false;
    else
        return false;
    *static_cast<bool*>(value) = result;
    return true;
}

template <class T>
void unsignedText(const TypeInfo*, void* buffer, const void* value, const TextFormatOptions*)
{
    T v;
    std::memcpy(&v, value, sizeof(T));
    appendInteger(asBuffer(buffer), uint64_t(v));
}
template <class T>
void signedText(const TypeInfo*, void* buffer, const void* value, const TextFormatOptions*)
{
    T v;
    std::memcpy(&v, value, sizeof(T));
    appendInteger(asBuffer(buffer), int64_t(v));
}

template <class T>
bool unsignedSmallParse(const TypeInfo*, void* value, const char* text, const TextFormatOptions*)
{
    Unquoted t(text);
    uint32_t v = 0;
    if (!parseUnsigned32Text(t.c_str(), v) || v > uint32_t(T(~T(0))))
        return false;
    const T stored = T(v);
    std::memcpy(value, &stored, sizeof(T));
    return true;
}
bool uint64Parse(const TypeInfo*, void* value, const char* text, const TextFormatOptions*)
{
    Unquoted t(text);
    uint64_t v = 0;
    if (!parseUnsigned64Text(t.c_str(), v))
        return false;
    std::memcpy(value, &v, sizeof(v));
    return true;
}
template <class T>
bool signedSmallParse(const TypeInfo*, void* value, const char* text, const TextFormatOptions*)
{
    Unquoted t(text);
    int32_t v = 0;
    T stored;
    if (parseSigned32Text(t.c_str(), v) && v >= int32_t(std::numeric_limits<T>::min()) &&
        v <= int32_t(std::numeric_limits<T>::max()))
    {
        stored = T(v);
    }
    else
    {
        uint64_t u = 0;
        if (!parseUnsigned64Text(t.c_str(), u))
            return false;
        stored = T(u); // the low bits: 255 as s8 is -1
    }
    std::memcpy(value, &stored, sizeof(T));
    return true;
}
bool int64Parse(const TypeInfo*, void* value, const char* text, const TextFormatOptions*)
{
    Unquoted t(text);
    int64_t v = 0;
    if (!parseSigned64Text(t.c_str(), v))
    {
        uint64_t u = 0;
        if (!parseUnsigned64Text(t.c_str(), u))
            return false;
        v = int64_t(u);
    }
    std::memcpy(value, &v, sizeof(v));
    return true;
}

void floatText(const TypeInfo*, void* buffer, const void* value, const TextFormatOptions*)
{
    float f;
    std::memcpy(&f, value, sizeof(f));
    char text[40];
    size_t n = formatG(text, sizeof(text), double(f), 7);
    double back = 0;
    const bool readBack = scanDouble(text, back) != 0 && float(back) == f;
    if (!readBack)
        n = formatG(text, sizeof(text), double(f), 9);
    appendChars(asBuffer(buffer), text, text + n);
}
bool floatParse(const TypeInfo*, void* value, const char* text, const TextFormatOptions*)
{
    Unquoted t(text);
    double d = 0;
    if (!scanDouble(t.c_str(), d))
        return false;
    const float f = float(d);
    std::memcpy(value, &f, sizeof(f));
    return true;
}
void doubleText(const TypeInfo*, void* buffer, const void* value, const TextFormatOptions*)
{
    double d;
    std::memcpy(&d, value, sizeof(d));
    char text[48];
    const size_t n = formatG(text, sizeof(text), d, 18);
    appendChars(asBuffer(buffer), text, text + n);
}
bool doubleParse(const TypeInfo*, void* value, const char* text, const TextFormatOptions*)
{
    Unquoted t(text);
    double d = 0;
    scanDouble(t.c_str(), d); // a text without a number reads as 0
    std::memcpy(value, &d, sizeof(d));
    return true;
}

void guidText(const TypeInfo*, void* buffer, const void* value, const TextFormatOptions*)
{
    Guid g;
    std::memcpy(&g, value, sizeof(g));
    char text[48];
    std::snprintf(text, sizeof(text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  unsigned(g.data1), unsigned(g.data2), unsigned(g.data3), g.data4[0], g.data4[1],
                  g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
    asBuffer(buffer).appendCString(text);
}
bool guidParse(const TypeInfo*, void* value, const char* text, const TextFormatOptions*)
{
    Guid g;
    if (!parseGuidText(text, g))
        return false;
    std::memcpy(value, &g, sizeof(g));
    return true;
}
void sha1Text(const TypeInfo*, void* buffer, const void* value, const TextFormatOptions*)
{
    static const char digits[] = "0123456789abcdef";
    const uint8_t* bytes = static_cast<const uint8_t*>(value);
    char text[41];
    for (int i = 0; i < 20; ++i)
    {
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 15];
    }
    text[40] = 0;
    asBuffer(buffer).appendCString(text);
}
bool sha1Parse(const TypeInfo*, void* value, const char* text, const TextFormatOptions*)
{
    return parseSha1Text(text, static_cast<uint8_t*>(value));
}

void cstringText(const TypeInfo*, void* buffer, const void* value, const TextFormatOptions* options)
{
    appendQuotedText(asBuffer(buffer), static_cast<const CString*>(value)->c_str(), options);
}
bool cstringParse(const TypeInfo*, void* value, const char* text, const TextFormatOptions* options)
{
    String parsed;
    if (!readQuotedText(parsed, text, options))
        return false;
    static_cast<CString*>(value)->assign(parsed.c_str(), uint32_t(parsed.size()));
    return true;
}
void cstringCopy(void* dst, const void* src)
{
    *static_cast<CString*>(dst) = *static_cast<const CString*>(src);
}

void stringText(const TypeInfo*, void* buffer, const void* value, const TextFormatOptions* options)
{
    appendQuotedText(asBuffer(buffer), static_cast<const String*>(value)->c_str(), options);
}
bool stringParse(const TypeInfo*, void* value, const char* text, const TextFormatOptions* options)
{
    String parsed;
    if (!readQuotedText(parsed, text, options))
        return false;
    static_cast<String*>(value)->assignRange(parsed.data(), parsed.data() + parsed.size());
    return true;
}
void stringCopy(void* dst, const void* src)
{
    *static_cast<String*>(dst) = *static_cast<const String*>(src);
}

bool dbObjectParse(const TypeInfo*, void*, const char*, const TextFormatOptions*)
{
    return false;
}
void dbObjectText(const TypeInfo*, void*, const void*, const TextFormatOptions*) {}

// The XML slots make binary or text nodes; the archive slots pass (value, count) to the kind's
// archive operation; void and DbObject archive nothing.
#define KM_ARCHIVED_                                                                               \
    &makePrimitiveXmlNode, &readPrimitiveXmlNode, &writePrimitiveToArchive,                        \
        &readPrimitiveFromArchive
const PrimitiveOps s_ops[TypeKind_Count] = {
    /* void */ {&voidText, &voidParse, &voidCopy, &voidCompare, &makePrimitiveXmlNode,
                &readPrimitiveXmlNode},
    /* DbObject (until the document library installs its own) */
    {&dbObjectText, &dbObjectParse, &voidCopy, &voidCompare},
    /* ValueType */ {},
    /* Class */ {},
    /* Array */ {},
    /* FixedArray */ {},
    /* String */ {&stringText, &stringParse, &stringCopy, &compareStringValues, KM_ARCHIVED_},
    /* CString */ {&cstringText, &cstringParse, &cstringCopy, &compareCStringValues, KM_ARCHIVED_},
    /* enum */ {},
    /* file */ {&cstringText, &cstringParse, &cstringCopy, &compareCStringValues, KM_ARCHIVED_},
    /* bool */ {&boolText, &boolParse, &copyPlain<bool>, &compareBoolValues, KM_ARCHIVED_},
    /* s8 */
    {&signedText<int8_t>, &signedSmallParse<int8_t>, &copyPlain<int8_t>, &compareInt8Values,
     KM_ARCHIVED_},
    /* u8 */
    {&unsignedText<uint8_t>, &unsignedSmallParse<uint8_t>, &copyPlain<uint8_t>, &compareUint8Values,
     KM_ARCHIVED_},
    /* s16 */
    {&signedText<int16_t>, &signedSmallParse<int16_t>, &copyPlain<int16_t>, &compareInt16Values,
     KM_ARCHIVED_},
    /* u16 */
    {&unsignedText<uint16_t>, &unsignedSmallParse<uint16_t>, &copyPlain<uint16_t>,
     &compareUint16Values, KM_ARCHIVED_},
    /* s32 */
    {&signedText<int32_t>, &signedSmallParse<int32_t>, &copyPlain<int32_t>, &compareInt32Values,
     KM_ARCHIVED_},
    /* u32 */
    {&unsignedText<uint32_t>, &unsignedSmallParse<uint32_t>, &copyPlain<uint32_t>,
     &compareUint32Values, KM_ARCHIVED_},
    /* s64 */
    {&signedText<int64_t>, &int64Parse, &copyPlain<int64_t>, &compareInt64Values, KM_ARCHIVED_},
    /* u64 */
    {&unsignedText<uint64_t>, &uint64Parse, &copyPlain<uint64_t>, &compareUint64Values,
     KM_ARCHIVED_},
    /* float */ {&floatText, &floatParse, &copyPlain<float>, &compareFloatValues, KM_ARCHIVED_},
    /* double */
    {&doubleText, &doubleParse, &copyPlain<double>, &compareDoubleValues, KM_ARCHIVED_},
    /* Guid */ {&guidText, &guidParse, &copyPlain<Guid>, &compareGuidValues, KM_ARCHIVED_},
    /* SHA1 */ {&sha1Text, &sha1Parse, &copyPlain<Sha1Digest>, &compareSha1Values, KM_ARCHIVED_},
};
#undef KM_ARCHIVED_

} // namespace

const PrimitiveOps* primitiveOpsOfKind(uint32_t kind)
{
    return kind < TypeKind_Count && s_ops[kind].appendText ? &s_ops[kind] : nullptr;
}

// ---- Tables and scans --------------------------------------------------------------------------

const uint8_t hexDigitTable[256] = {
#define KM_HEX_ROW_INVALID                                                                         \
    0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40
    KM_HEX_ROW_INVALID,
    KM_HEX_ROW_INVALID,
    KM_HEX_ROW_INVALID,
    0,
    1,
    2,
    3,
    4,
    5,
    6,
    7,
    8,
    9,
    0x40,
    0x40,
    0x40,
    0x40,
    0x40,
    0x40,
    0x40,
    10,
    11,
    12,
    13,
    14,
    15,
    0x40,
    0x40,
    0x40,
    0x40,
    0x40,
    0x40,
    0x40,
    0x40,
    0x40,
    KM_HEX_ROW_INVALID,
    0x40,
    10,
    11,
    12,
    13,
    14,
    15,
    0x40,
    0x40,
    0x40,
    0x40,
    0x40,
    0x40,
    0x40,
    0x40,
    0x40,
    KM_HEX_ROW_INVALID,
    KM_HEX_ROW_INVALID,
    KM_HEX_ROW_INVALID,
    KM_HEX_ROW_INVALID,
    KM_HEX_ROW_INVALID,
    KM_HEX_ROW_INVALID,
    KM_HEX_ROW_INVALID,
    KM_HEX_ROW_INVALID,
    KM_HEX_ROW_INVALID,
#undef KM_HEX_ROW_INVALID
};

bool parseUnsigned32Text(const char* text, uint32_t& out)
{
    const DecimalScan scan = beginScan(text);
    if (!scan.started)
        return false;
    uint32_t value = 0;
    for (const char* p = scan.digits; isDigit(*p); ++p)
    {
        const uint32_t digit = uint32_t(*p - '0');
        if (value > 429496729u || (value == 429496729u && digit > 5))
            return false;
        value = value * 10 + digit;
    }
    out = value;
    return !scan.negative;
}

bool parseUnsigned64Text(const char* text, uint64_t& out)
{
    const DecimalScan scan = beginScan(text);
    if (!scan.started)
        return false;
    uint64_t value = 0;
    for (const char* p = scan.digits; isDigit(*p); ++p)
    {
        const uint64_t digit = uint64_t(*p - '0');
        if (value > 1844674407370955161ull || (value == 1844674407370955161ull && digit > 5))
            return false;
        value = value * 10 + digit;
    }
    out = value;
    return !scan.negative;
}

bool parseSigned32Text(const char* text, int32_t& out)
{
    const DecimalScan scan = beginScan(text);
    if (!scan.started)
        return false;
    const uint32_t lastDigit = scan.negative ? 8 : 7;
    uint32_t value = 0;
    for (const char* p = scan.digits; isDigit(*p); ++p)
    {
        const uint32_t digit = uint32_t(*p - '0');
        if (value > 214748364u || (value == 214748364u && digit > lastDigit))
            return false;
        value = value * 10 + digit;
    }
    out = scan.negative ? int32_t(0u - value) : int32_t(value);
    return true;
}

bool parseSigned64Text(const char* text, int64_t& out)
{
    const DecimalScan scan = beginScan(text);
    if (!scan.started)
        return false;
    const uint64_t lastDigit = scan.negative ? 8 : 7;
    uint64_t value = 0;
    for (const char* p = scan.digits; isDigit(*p); ++p)
    {
        const uint64_t digit = uint64_t(*p - '0');
        if (value > 922337203685477580ull || (value == 922337203685477580ull && digit > lastDigit))
            return false;
        value = value * 10 + digit;
    }
    out = scan.negative ? int64_t(0ull - value) : int64_t(value);
    return true;
}

size_t scanDouble(const char* text, double& out)
{
    char* end = nullptr;
    const double value = strtod_l(text, &end, cLocale());
    if (end == text)
        return 0;
    out = value;
    return size_t(end - text);
}

bool parseGuidText(const char* text, Guid& out)
{
    const size_t length = std::strlen(text);
    if (length && text[length - 1] == '"' && text[0] == '"')
        ++text;
    // The fixed positions 0..35 are read only once all 36 characters are known to exist.
    if (std::strlen(text) < 36)
        return false;
    uint8_t bad = 0;
    auto hex = [&](int position, int count)
    {
        uint32_t v = 0;
        for (int i = 0; i < count; ++i)
        {
            const uint8_t d = hexDigitTable[uint8_t(text[position + i])];
            bad |= d;
            v = (v << 4) | (d & 15);
        }
        return v;
    };
    Guid g;
    g.data1 = hex(0, 8);
    g.data2 = uint16_t(hex(9, 4));
    g.data3 = uint16_t(hex(14, 4));
    g.data4[0] = uint8_t(hex(19, 2));
    g.data4[1] = uint8_t(hex(21, 2));
    for (int i = 0; i < 6; ++i)
        g.data4[2 + i] = uint8_t(hex(24 + 2 * i, 2));
    if (bad & 0x40)
        return false;
    out = g;
    return true;
}

bool parseSha1Text(const char* text, uint8_t* out)
{
    Unquoted t(text);
    const char* s = t.c_str();
    if (std::strlen(s) < 40)
        return false;
    uint8_t bytes[20];
    uint8_t bad = 0;
    for (int i = 0; i < 20; ++i)
    {
        const uint8_t hi = hexDigitTable[uint8_t(s[2 * i])];
        const uint8_t lo = hexDigitTable[uint8_t(s[2 * i + 1])];
        bad |= hi | lo;
        bytes[i] = uint8_t(((hi & 15) << 4) | (lo & 15));
    }
    if (bad & 0x40)
        return false;
    std::memcpy(out, bytes, 20);
    return true;
}

int32_t parseIndexKey(const char* key, int32_t defaultValue)
{
    int32_t value = defaultValue;
    if (!key || !TypeInfo::setValueFromString(&g_int32Type, &value, key, nullptr))
        return defaultValue;
    return value;
}

// ---- Strings -----------------------------------------------------------------------------------

// A backslash escapes the character after it: a double quote or a backslash in the text is
// written with one in front, so every text reads back as it was and a text without backslashes
// is written exactly as before backslashes were escaped.
void appendQuotedText(TextBuffer& buffer, const char* text, const TextFormatOptions* options)
{
    const uint32_t flags = textFlags(options);
    if (!(flags & TextFlag_Nested) || (flags & TextFlag_RawStrings))
    {
        buffer.appendCString(text);
        return;
    }
    buffer.appendChar('"');
    for (const char* p = text; *p; ++p)
    {
        if (*p == '"' || *p == '\\')
            buffer.appendChar('\\');
        buffer.appendChar(*p);
    }
    buffer.appendChar('"');
}

bool readQuotedText(String& out, const char* text, const TextFormatOptions* options)
{
    const uint32_t flags = textFlags(options);
    if (!(flags & TextFlag_Nested) || (flags & TextFlag_RawStrings))
    {
        out.assignCString(text);
        return true;
    }
    if (text[0] != '"')
        return false;
    // The content ends at the first double quote that no backslash escapes, or at the end.
    const char* first = text + 1;
    const char* last = first;
    bool escaped = false;
    for (; *last && *last != '"'; ++last)
        if (*last == '\\')
        {
            escaped = true;
            if (!last[1])
                break;
            ++last;
        }
    if (!escaped)
    {
        out.assignRange(first, last);
        return true;
    }
    // Each backslash gives way to the character it escapes; a lone one at the end is dropped.
    String content;
    for (const char* p = first; p < last; ++p)
    {
        if (*p == '\\')
            ++p;
        if (p < last)
            content.push_back(*p);
    }
    out.assignRange(content.data(), content.data() + content.size());
    return true;
}

// ---- Enums -------------------------------------------------------------------------------------

void appendEnumText(const EnumTypeInfo* type, TextBuffer& buffer, const void* value,
                    const TextFormatOptions* options)
{
    int32_t v;
    std::memcpy(&v, value, sizeof(v));
    const uint32_t flags = textFlags(options);
    const EnumValueData* values = type->values();
    for (uint32_t i = 0; i < type->valueCount(); ++i)
    {
        if (values[i].value != v)
            continue;
        if (flags & TextFlag_LuaTable)
            buffer.appendChar('\'').appendCString(values[i].name).appendChar('\'');
        else if (flags & TextFlag_Json)
            buffer.appendChar('"').appendCString(values[i].name).appendChar('"');
        else
            buffer.appendCString(values[i].name);
        return;
    }
    char text[128];
    if (flags & TextFlag_LuaTable)
        formatShortString(text, "'_InvalidEnumValue_%d'", v);
    else if (flags & TextFlag_Json)
        formatShortString(text, "\"_InvalidEnumValue_%u\"", uint32_t(v));
    else
        formatShortString(text, "_InvalidEnumValue_%d", v);
    buffer.appendCString(text);
}

bool parseEnumText(const EnumTypeInfo* type, void* value, const char* text,
                   const TextFormatOptions*)
{
    Unquoted t(text);
    if (const EnumValueData* found = type->findValueByName(t.c_str(), 0))
    {
        std::memcpy(value, &found->value, sizeof(int32_t));
        return true;
    }
    // The common prefix of the value names, then shorter and shorter suffix matches.
    const EnumValueData* values = type->values();
    size_t prefix = type->valueCount() ? std::strlen(values[0].name) : 99;
    for (uint32_t i = 1; i < type->valueCount(); ++i)
    {
        const char* name = values[i].name;
        const size_t n = std::min(prefix, std::strlen(name));
        size_t k = 0;
        while (k < n && values[0].name[k] == name[k])
            ++k;
        if (k < n)
            prefix = k;
    }
    if (prefix == 0)
        return false;
    for (size_t offset = prefix; offset >= 1; --offset)
    {
        if (const EnumValueData* found = type->findValueByName(t.c_str(), uint32_t(offset)))
        {
            std::memcpy(value, &found->value, sizeof(int32_t));
            return true;
        }
    }
    return false;
}

// ---- Scanner -----------------------------------------------------------------------------------

namespace
{
// Deeper nesting of outside text is cut off rather than recursing without bound.
constexpr uint32_t kMaxScanDepth = 64;
} // namespace

ValueTextScanner::ValueTextScanner(const char* text)
    : m_start(text), m_position(text), m_end(text + std::strlen(text))
{
}

void ValueTextScanner::skipSpaces()
{
    while (current() == ' ' || current() == '\t' || current() == '\n' || current() == '\r')
        advance();
}

bool ValueTextScanner::atValueEnd() const
{
    const char c = current();
    return c == 0 || c == ')' || c == ',' || c == ']' || c == '}';
}

bool ValueTextScanner::expectChar(char c)
{
    if (current() != c || c == 0)
        return false;
    advance();
    if (c == ',')
        skipSpaces();
    return true;
}

void ValueTextScanner::readToken(String& token)
{
    skipSpaces();
    if (m_depth >= kMaxScanDepth)
    {
        // Too deep: the rest of the text is one scalar.
        while (current())
        {
            token.push_back(current());
            advance();
        }
        return;
    }
    ++m_depth;
    switch (current())
    {
    case '(':
        readParenGroup(token);
        break;
    case '[':
        readBracketGroup(token);
        break;
    case '{':
        readBraceGroup(token);
        break;
    default:
        readScalar(token);
        break;
    }
    --m_depth;
}

void ValueTextScanner::readScalar(String& token)
{
    skipSpaces();
    if (current() == '"' || current() == '\'')
    {
        readQuoted(token);
        return;
    }
    const char* first = m_position;
    while (!atValueEnd())
        advance();
    token.appendRange(first, m_position);
}

void ValueTextScanner::readQuoted(String& token)
{
    token.push_back('"');
    const char quote = current();
    advance();
    while (current() && current() != quote)
    {
        if (current() == '\\')
        {
            token.push_back('\\');
            advance();
            if (!current())
                break;
        }
        token.push_back(current());
        advance();
    }
    if (current() == quote)
        advance();
    token.push_back('"');
}

void ValueTextScanner::readParenGroup(String& token)
{
    skipSpaces();
    if (current() == '(')
        advance();
    bool first = true;
    for (;;)
    {
        token.push_back(first ? '(' : ',');
        first = false;
        readToken(token);
        if (current() != ',')
            break;
        advance();
        skipSpaces();
    }
    if (current() == ')')
        advance();
    token.push_back(')');
}

void ValueTextScanner::readBracketGroup(String& token)
{
    skipSpaces();
    if (current() != '[')
        return;
    advance();
    token.push_back('[');
    for (;;)
    {
        readToken(token);
        if (current() != ',')
            break;
        token.push_back(',');
        advance();
        skipSpaces();
    }
    if (current() == ']')
        advance();
    token.push_back(']');
}

void ValueTextScanner::readKeyValue(String& value, String& key)
{
    skipSpaces();
    key.clear();
    if (current() == '[')
    {
        advance();
        skipSpaces();
        readScalar(key);
        if (key.size() >= 2 && key[0] == '"' && key[key.size() - 1] == '"')
        {
            String inner(key.data() + 1, key.size() - 2);
            key.assignRange(inner.data(), inner.data() + inner.size());
        }
        skipSpaces();
        if (current() == ']')
            advance();
        skipSpaces();
        if (current() == '=')
            advance();
    }
    readToken(value);
}

void ValueTextScanner::readBraceGroup(String& token)
{
    skipSpaces();
    if (current() != '{')
        return;
    advance();
    token.push_back('{');
    String key;
    String value;
    for (;;)
    {
        value.clear();
        const char* before = m_position;
        readKeyValue(value, key);
        if (!key.empty())
        {
            token.push_back('[');
            token.appendRange(key.data(), key.data() + key.size());
            token.appendCString("]=");
        }
        token.appendRange(value.data(), value.data() + value.size());
        if (current() != ',' || (m_position == before && current() != ','))
            break;
        token.push_back(',');
        advance();
        skipSpaces();
    }
    if (current() == '}')
        advance();
    token.push_back('}');
}

uint32_t countListElements(const char* text)
{
    ValueTextScanner scanner(text);
    String scratch;
    uint32_t count = 0;
    while (!scanner.atValueEnd())
    {
        scratch.clear();
        const char* before = scanner.position();
        scanner.readToken(scratch);
        scanner.expectChar(',');
        ++count;
        if (scanner.position() == before)
            break; // no progress: stop rather than loop
    }
    return count;
}

uint32_t countKeyedElements(const char* text, int32_t& largestKey)
{
    ValueTextScanner scanner(text);
    String key;
    String value;
    uint32_t count = 0;
    largestKey = 0;
    while (!scanner.atValueEnd())
    {
        value.clear();
        const char* before = scanner.position();
        scanner.readKeyValue(value, key);
        const int32_t k = parseIndexKey(key.c_str(), 0);
        if (k > largestKey)
            largestKey = k;
        scanner.expectChar(',');
        ++count;
        if (scanner.position() == before)
            break;
    }
    return count;
}

// ---- Dispatch ----------------------------------------------------------------------------------

void TypeInfo::appendValueText(const TypeInfo* type, void* textBuffer, const void* value,
                               const TextFormatOptions* options)
{
    switch (type->getKind())
    {
    case TypeKind_ValueType:
        static_cast<const ValueTypeInfo*>(type)->toText(textBuffer, value, options);
        return;
    case TypeKind_Enum:
        appendEnumText(static_cast<const EnumTypeInfo*>(type), asBuffer(textBuffer), value,
                       options);
        return;
    case TypeKind_Class:
        ClassInfo::appendRecordText(static_cast<const ClassInfo*>(type), textBuffer, value,
                                    options);
        return;
    case TypeKind_Array:
        ArrayTypeInfo::appendArrayText(static_cast<const ArrayTypeInfo*>(type), textBuffer, value,
                                       options);
        return;
    case TypeKind_FixedArray:
        return;
    default:
        if (type->getCategory() == TypeCategory_PrimitiveType)
        {
            const PrimitiveOps* ops = static_cast<const PrimitiveTypeHandler*>(type)->ops();
            if (ops && ops->appendText)
                ops->appendText(type, textBuffer, value, options);
        }
        return;
    }
}

void TypeInfo::toString(const TypeInfo* type, String& destination, const void* value,
                        const TextFormatOptions* options)
{
    GrowableTextBuffer<128> buffer;
    appendValueText(type, &static_cast<TextBuffer&>(buffer), value, options);
    destination.assignRange(buffer.c_str(), buffer.c_str() + buffer.length());
}

bool TypeInfo::setValueFromString(const TypeInfo* type, void* value, const char* text,
                                  const TextFormatOptions* options)
{
    if (!type || !value || !text)
        return false;
    switch (type->getKind())
    {
    case TypeKind_ValueType:
        return static_cast<const ValueTypeInfo*>(type)->parseText(value, text, options);
    case TypeKind_Enum:
        return parseEnumText(static_cast<const EnumTypeInfo*>(type), value, text, options);
    case TypeKind_Class:
        // value is a reference slot: nested texts are references, others the record text of
        // the object held.
        if (textFlags(options) & TextFlag_Nested)
            return ClassInfo::parseReferenceText(static_cast<const ClassInfo*>(type), value, text,
                                                 options);
        return ClassInfo::parseRecordText(static_cast<const ClassInfo*>(type),
                                          *static_cast<DataContainer**>(value), text, options);
    case TypeKind_Array:
        return ArrayTypeInfo::parseArrayText(static_cast<const ArrayTypeInfo*>(type), value, text,
                                             options);
    case TypeKind_FixedArray:
        return false;
    default:
        if (type->getCategory() == TypeCategory_PrimitiveType)
        {
            const PrimitiveOps* ops = static_cast<const PrimitiveTypeHandler*>(type)->ops();
            return ops && ops->parseText && ops->parseText(type, value, text, options);
        }
        return false;
    }
}

} // namespace km

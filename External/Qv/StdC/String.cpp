// Character class table and the NUL-terminated string routines, written once as templates over
// the character type and exposed as 8-bit and 16-bit overloads.
//
// Invariant: no routine reads past the terminating NUL of an input, and bounded routines never
// write at or beyond the size they are given.
#include "External/Qv/StdC/String.h"

#include "External/Qv/StdC/NumberText.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

namespace Qv::Support
{
namespace
{

constexpr uint8_t ClassOf(int c)
{
    uint8_t f = 0;
    if ((c <= 0x08) || (c >= 0x0E && c <= 0x1F) || c == 0x7F || (c >= 0x80 && c <= 0x9F) ||
        c == 0xAD)
        f |= kCharControl;
    if (c >= 0x09 && c <= 0x0D)
        f |= kCharSpace;
    if (c == 0x20 || c == 0xA0)
        f |= kCharBlank;
    if ((c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
        (c >= 0x7B && c <= 0x7E) || (c >= 0xA1 && c <= 0xAC) || (c >= 0xAE && c <= 0xBF) ||
        c == 0xF7)
        f |= kCharPunct;
    if (c >= '0' && c <= '9')
        f |= kCharDigit | kCharHexDigit;
    if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))
        f |= kCharHexDigit;
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFF && c != 0xF7))
        f |= kCharLower;
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDF))
        f |= kCharUpper;
    return f;
}

struct ClassTable
{
    uint8_t v[768];
};

constexpr ClassTable MakeClassTable()
{
    ClassTable t{};
    for (int c = 0; c < 256; ++c)
    {
        t.v[c] = ClassOf(c);
        t.v[256 + c] = static_cast<uint8_t>((c >= 'A' && c <= 'Z') ? c + 32 : c);
        t.v[512 + c] = static_cast<uint8_t>((c >= 'a' && c <= 'z') ? c - 32 : c);
    }
    return t;
}

constexpr ClassTable s_classTable = MakeClassTable();

struct LeadTable
{
    uint8_t v[256];
};

constexpr LeadTable MakeLeadTable()
{
    LeadTable t{};
    for (int c = 0; c < 256; ++c)
        t.v[c] = c < 0x80 ? 1 : c < 0xC2 ? 0 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF5 ? 4 : 0;
    return t;
}

constexpr LeadTable s_leadTable = MakeLeadTable();

template <typename C> inline uint32_t U(C c)
{
    return static_cast<std::make_unsigned_t<C>>(c);
}

template <typename C> size_t Len(const C* s)
{
    const C* p = s;
    while (*p)
        ++p;
    return static_cast<size_t>(p - s);
}

template <typename C> C* Copy(C* dst, const C* src)
{
    C* d = dst;
    while ((*d++ = *src++) != 0)
    {
    }
    return dst;
}

template <typename C> C* CopyPadded(C* dst, const C* src, size_t n)
{
    size_t i = 0;
    for (; i < n && src[i]; ++i)
        dst[i] = src[i];
    for (; i < n; ++i)
        dst[i] = 0;
    return dst;
}

template <typename C> C* CopyMax(C* dst, const C* src, size_t n)
{
    size_t i = 0;
    for (; i < n && src[i]; ++i)
        dst[i] = src[i];
    if (i < n)
        dst[i] = 0;
    return dst;
}

template <typename C> size_t CopyFilled(C* dst, const C* src, size_t size)
{
    size_t len = Len(src);
    if (size > 0)
    {
        CopyPadded(dst, src, size - 1);
        dst[size - 1] = 0;
    }
    return len;
}

template <typename C> size_t CopyLimited(C* dst, const C* src, size_t size)
{
    size_t len = Len(src);
    if (len < size)
        std::memcpy(dst, src, (len + 1) * sizeof(C));
    else if (size > 0)
    {
        std::memcpy(dst, src, (size - 1) * sizeof(C));
        dst[size - 1] = 0;
    }
    return len;
}

template <typename C> C* AppendMax(C* dst, const C* src, size_t n)
{
    C* d = dst + Len(dst);
    size_t i = 0;
    for (; i < n && src[i]; ++i)
        d[i] = src[i];
    d[i] = 0;
    return dst;
}

template <typename C> size_t AppendLimited(C* dst, const C* src, size_t size)
{
    size_t srcLen = Len(src);
    if (size == 0)
        return srcLen;
    // Never read the existing text beyond the buffer: it may be unterminated within size.
    size_t have = 0;
    while (have < size && dst[have])
        ++have;
    size_t total = have + srcLen;
    if (total < size)
    {
        std::memcpy(dst + have, src, (srcLen + 1) * sizeof(C));
    }
    else if (have < size - 1)
    {
        size_t fit = size - 1 - have;
        std::memcpy(dst + have, src, fit * sizeof(C));
        dst[size - 1] = 0;
    }
    return total;
}

template <typename C> C* ToUpperInPlace(C* s)
{
    for (C* p = s; *p; ++p)
        *p = ToUpper(*p);
    return s;
}

template <typename C> C* ToLowerInPlace(C* s)
{
    for (C* p = s; *p; ++p)
        *p = ToLower(*p);
    return s;
}

template <typename C> bool InSet(C c, const C* set)
{
    for (const C* p = set; *p; ++p)
        if (*p == c)
            return true;
    return false;
}

template <typename C> C* Capitalise(C* dst, const C* src, const C* delimiters)
{
    bool wordStart = true;
    size_t i = 0;
    for (; src[i]; ++i)
    {
        C c = src[i];
        if (wordStart)
        {
            if (IsLower(c))
            {
                c = ToUpper(c);
                wordStart = false;
            }
            else if (IsUpper(c))
                wordStart = false;
        }
        else if (IsUpper(c))
            c = ToLower(c);
        if (InSet(c, delimiters))
            wordStart = true;
        dst[i] = c;
    }
    dst[i] = 0;
    return dst;
}

template <typename C> const C* FindChar(const C* s, C c)
{
    for (;; ++s)
    {
        if (*s == c)
            return s;
        if (*s == 0)
            return nullptr;
    }
}

template <typename C> const C* FindLastChar(const C* s, C c)
{
    const C* found = nullptr;
    for (;; ++s)
    {
        if (*s == c)
            found = s;
        if (*s == 0)
            return found;
    }
}

template <typename C> size_t Span(const C* s, const C* set, bool inSet)
{
    size_t i = 0;
    while (s[i] && InSet(s[i], set) == inSet)
        ++i;
    return i;
}

template <typename C> const C* FindAny(const C* s, const C* set)
{
    for (; *s; ++s)
        if (InSet(*s, set))
            return s;
    return nullptr;
}

template <typename C> bool MatchAt(const C* s, const C* sub, bool noCase)
{
    for (size_t i = 0; sub[i]; ++i)
    {
        if (!s[i])
            return false;
        if (noCase ? ToLower(s[i]) != ToLower(sub[i]) : s[i] != sub[i])
            return false;
    }
    return true;
}

template <typename C> const C* Find(const C* s, const C* sub, bool noCase)
{
    if (!*sub)
        return s;
    for (; *s; ++s)
        if (MatchAt(s, sub, noCase))
            return s;
    return nullptr;
}

template <typename C> const C* FindLast(const C* s, const C* sub, bool noCase)
{
    if (!*sub)
        return s;
    const C* found = nullptr;
    for (; *s; ++s)
        if (MatchAt(s, sub, noCase))
            found = s;
    return found;
}

template <typename C> C* Tokenize(C* s, const C* delimiters, C** context)
{
    if (!s)
    {
        if (!context || !*context)
            return nullptr;
        s = *context;
    }
    // Quick mask: a clear bit proves a character is no delimiter.
    uint32_t mask = 0;
    for (const C* d = delimiters; *d; ++d)
        mask |= 1u << (31 - (U(*d) & 31));
    auto isDelim = [&](C c) { return (mask & (1u << (31 - (U(c) & 31)))) && InSet(c, delimiters); };

    while (*s && isDelim(*s))
        ++s;
    if (!*s)
    {
        *context = nullptr;
        return nullptr;
    }
    C* token = s;
    while (*s && !isDelim(*s))
        ++s;
    if (*s)
    {
        *s = 0;
        *context = s + 1;
    }
    else
        *context = nullptr;
    return token;
}

template <typename C>
const C* NextToken(const C* s, const C* delimiters, size_t* length, bool first)
{
    if (!first)
        while (*s && !InSet(*s, delimiters))
            ++s;
    while (*s && InSet(*s, delimiters))
        ++s;
    if (!*s)
    {
        if (length)
            *length = 0;
        return nullptr;
    }
    const C* token = s;
    while (*s && !InSet(*s, delimiters))
        ++s;
    if (length)
        *length = static_cast<size_t>(s - token);
    return token;
}

template <typename C> C* SetAll(C* s, C c)
{
    for (C* p = s; *p; ++p)
        *p = c;
    return s;
}

template <typename C> C* SetCount(C* s, C c, size_t n)
{
    for (size_t i = 0; i < n && s[i]; ++i)
        s[i] = c;
    return s;
}

template <typename C> C* Reverse(C* s)
{
    size_t n = Len(s);
    for (size_t i = 0; i < n / 2; ++i)
    {
        C t = s[i];
        s[i] = s[n - 1 - i];
        s[n - 1 - i] = t;
    }
    return s;
}

template <typename C> int Compare(const C* a, const C* b, size_t n, bool noCase)
{
    for (size_t i = 0; i < n; ++i)
    {
        uint32_t ca = noCase ? U(ToLower(a[i])) : U(a[i]);
        uint32_t cb = noCase ? U(ToLower(b[i])) : U(b[i]);
        if (ca != cb)
            return static_cast<int>(ca) - static_cast<int>(cb);
        if (ca == 0)
            break;
    }
    return 0;
}

template <typename C> int CompareNatural(const C* a, const C* b, bool noCase)
{
    size_t i = 0;
    size_t runStart = 0;
    uint32_t ca = 0, cb = 0;
    for (;; ++i)
    {
        ca = noCase ? U(ToLower(a[i])) : U(a[i]);
        cb = noCase ? U(ToLower(b[i])) : U(b[i]);
        if (ca != cb || ca == 0)
            break;
        if (!(ca >= '0' && ca <= '9'))
            runStart = i + 1;
    }
    bool da = ca >= '0' && ca <= '9';
    bool db = cb >= '0' && cb <= '9';
    if (!da && !db)
        return static_cast<int>(ca) - static_cast<int>(cb);
    if (da != db)
        return da ? 1 : -1;
    int64_t va = ParseInt64(a + runStart, nullptr, 10);
    int64_t vb = ParseInt64(b + runStart, nullptr, 10);
    // The difference, saturated so that large numbers never wrap to the wrong sign.
    if (va == vb)
        return 0;
    if (va < vb)
        return (vb - va > 0 && vb - va <= 0x7FFFFFFF) ? static_cast<int>(va - vb) : INT32_MIN;
    return (va - vb > 0 && va - vb <= 0x7FFFFFFF) ? static_cast<int>(va - vb) : INT32_MAX;
}

template <typename C> C* Duplicate(const C* s)
{
    if (!s)
        return nullptr;
    size_t n = Len(s) + 1;
    C* p = static_cast<C*>(::operator new(n * sizeof(C)));
    std::memcpy(p, s, n * sizeof(C));
    return p;
}

} // namespace

const uint8_t CharClassTable[768] = {
#define KM_ROW(i) s_classTable.v[i]
#define KM_R8(i)                                                                                   \
    KM_ROW(i), KM_ROW(i + 1), KM_ROW(i + 2), KM_ROW(i + 3), KM_ROW(i + 4), KM_ROW(i + 5),          \
        KM_ROW(i + 6), KM_ROW(i + 7)
#define KM_R64(i)                                                                                  \
    KM_R8(i), KM_R8(i + 8), KM_R8(i + 16), KM_R8(i + 24), KM_R8(i + 32), KM_R8(i + 40),            \
        KM_R8(i + 48), KM_R8(i + 56)
#define KM_R256(i) KM_R64(i), KM_R64(i + 64), KM_R64(i + 128), KM_R64(i + 192)
    KM_R256(0), KM_R256(256), KM_R256(512)};

const uint8_t Utf8LeadLength[256] = {
#undef KM_ROW
#define KM_ROW(i) s_leadTable.v[i]
    KM_R256(0)};
#undef KM_ROW
#undef KM_R8
#undef KM_R64
#undef KM_R256

char* StringCopy(char* dst, const char* src)
{
    return Copy(dst, src);
}
char16_t* StringCopy(char16_t* dst, const char16_t* src)
{
    return Copy(dst, src);
}
char* StringCopyPadded(char* dst, const char* src, size_t n)
{
    return CopyPadded(dst, src, n);
}
char16_t* StringCopyPadded(char16_t* dst, const char16_t* src, size_t n)
{
    return CopyPadded(dst, src, n);
}
char* StringCopyMax(char* dst, const char* src, size_t n)
{
    return CopyMax(dst, src, n);
}
char16_t* StringCopyMax(char16_t* dst, const char16_t* src, size_t n)
{
    return CopyMax(dst, src, n);
}
size_t StringCopyFilled(char* dst, const char* src, size_t size)
{
    return CopyFilled(dst, src, size);
}
size_t StringCopyFilled(char16_t* dst, const char16_t* src, size_t size)
{
    return CopyFilled(dst, src, size);
}
size_t StringCopyLimited(char* dst, const char* src, size_t size)
{
    return CopyLimited(dst, src, size);
}
size_t StringCopyLimited(char16_t* dst, const char16_t* src, size_t size)
{
    return CopyLimited(dst, src, size);
}

char* StringAppend(char* dst, const char* src)
{
    return Copy(dst + Len(dst), src), dst;
}
char16_t* StringAppend(char16_t* dst, const char16_t* src)
{
    return Copy(dst + Len(dst), src), dst;
}
char* StringAppendMax(char* dst, const char* src, size_t n)
{
    return AppendMax(dst, src, n);
}
char16_t* StringAppendMax(char16_t* dst, const char16_t* src, size_t n)
{
    return AppendMax(dst, src, n);
}
char* StringAppendMaxOrNothing(char* dst, const char* src, size_t n)
{
    return n ? AppendMax(dst, src, n) : dst;
}
char16_t* StringAppendMaxOrNothing(char16_t* dst, const char16_t* src, size_t n)
{
    return n ? AppendMax(dst, src, n) : dst;
}
size_t StringAppendLimited(char* dst, const char* src, size_t size)
{
    return AppendLimited(dst, src, size);
}
size_t StringAppendLimited(char16_t* dst, const char16_t* src, size_t size)
{
    return AppendLimited(dst, src, size);
}

size_t StringLength(const char* s)
{
    return std::strlen(s);
}
size_t StringLength(const char16_t* s)
{
    return Len(s);
}

size_t Utf8CharCount(const char* s)
{
    size_t n = 0;
    for (; *s; ++s)
        if ((static_cast<uint8_t>(*s) & 0xC0) != 0x80)
            ++n;
    return n;
}

size_t Utf8Length(const char16_t* s)
{
    return Utf16ToUtf8(nullptr, s, 0, SIZE_MAX);
}

char* StringEnd(char* s)
{
    return s + std::strlen(s);
}
const char* StringEnd(const char* s)
{
    return s + std::strlen(s);
}
char16_t* StringEnd(char16_t* s)
{
    return s + Len(s);
}
const char16_t* StringEnd(const char16_t* s)
{
    return s + Len(s);
}

char* StringDuplicate(const char* s)
{
    return Duplicate(s);
}
char16_t* StringDuplicate(const char16_t* s)
{
    return Duplicate(s);
}
void StringFree(char* p)
{
    ::operator delete(p);
}
void StringFree(char16_t* p)
{
    ::operator delete(p);
}

char* StringToUpper(char* s)
{
    return ToUpperInPlace(s);
}
char16_t* StringToUpper(char16_t* s)
{
    return ToUpperInPlace(s);
}
char* StringToLower(char* s)
{
    return ToLowerInPlace(s);
}
char16_t* StringToLower(char16_t* s)
{
    return ToLowerInPlace(s);
}
char* StringCapitalise(char* dst, const char* src, const char* delimiters)
{
    return Capitalise(dst, src, delimiters);
}
char16_t* StringCapitalise(char16_t* dst, const char16_t* src, const char16_t* delimiters)
{
    return Capitalise(dst, src, delimiters);
}

const char* StringFindChar(const char* s, char c)
{
    return FindChar(s, c);
}
const char16_t* StringFindChar(const char16_t* s, char16_t c)
{
    return FindChar(s, c);
}
const char* StringFindLastChar(const char* s, char c)
{
    return FindLastChar(s, c);
}
const char16_t* StringFindLastChar(const char16_t* s, char16_t c)
{
    return FindLastChar(s, c);
}
size_t StringSpan(const char* s, const char* set)
{
    return Span(s, set, true);
}
size_t StringSpan(const char16_t* s, const char16_t* set)
{
    return Span(s, set, true);
}
size_t StringSpanExcluding(const char* s, const char* set)
{
    return Span(s, set, false);
}
size_t StringSpanExcluding(const char16_t* s, const char16_t* set)
{
    return Span(s, set, false);
}
const char* StringFindAny(const char* s, const char* set)
{
    return FindAny(s, set);
}
const char16_t* StringFindAny(const char16_t* s, const char16_t* set)
{
    return FindAny(s, set);
}
const char* StringFind(const char* s, const char* sub)
{
    return Find(s, sub, false);
}
const char16_t* StringFind(const char16_t* s, const char16_t* sub)
{
    return Find(s, sub, false);
}
const char* StringFindNoCase(const char* s, const char* sub)
{
    return Find(s, sub, true);
}
const char16_t* StringFindNoCase(const char16_t* s, const char16_t* sub)
{
    return Find(s, sub, true);
}
const char* StringFindLast(const char* s, const char* sub)
{
    return FindLast(s, sub, false);
}
const char16_t* StringFindLast(const char16_t* s, const char16_t* sub)
{
    return FindLast(s, sub, false);
}
const char* StringFindLastNoCase(const char* s, const char* sub)
{
    return FindLast(s, sub, true);
}
const char16_t* StringFindLastNoCase(const char16_t* s, const char16_t* sub)
{
    return FindLast(s, sub, true);
}

char* StringTokenize(char* s, const char* delimiters, char** context)
{
    return Tokenize(s, delimiters, context);
}
char16_t* StringTokenize(char16_t* s, const char16_t* delimiters, char16_t** context)
{
    return Tokenize(s, delimiters, context);
}
const char* StringNextToken(const char* s, const char* delimiters, size_t* length, bool first)
{
    return NextToken(s, delimiters, length, first);
}
const char16_t* StringNextToken(const char16_t* s, const char16_t* delimiters, size_t* length,
                                bool first)
{
    return NextToken(s, delimiters, length, first);
}

char* StringSet(char* s, char c)
{
    return SetAll(s, c);
}
char16_t* StringSet(char16_t* s, char16_t c)
{
    return SetAll(s, c);
}
char* StringSetCount(char* s, char c, size_t n)
{
    return SetCount(s, c, n);
}
char16_t* StringSetCount(char16_t* s, char16_t c, size_t n)
{
    return SetCount(s, c, n);
}
char* StringReverse(char* s)
{
    return Reverse(s);
}
char16_t* StringReverse(char16_t* s)
{
    return Reverse(s);
}

int StringCompare(const char* a, const char* b)
{
    return Compare(a, b, SIZE_MAX, false);
}
int StringCompare(const char16_t* a, const char16_t* b)
{
    return Compare(a, b, SIZE_MAX, false);
}
int StringCompareMax(const char* a, const char* b, size_t n)
{
    return Compare(a, b, n, false);
}
int StringCompareMax(const char16_t* a, const char16_t* b, size_t n)
{
    return Compare(a, b, n, false);
}
int StringCompareNoCase(const char* a, const char* b)
{
    return Compare(a, b, SIZE_MAX, true);
}
int StringCompareNoCase(const char16_t* a, const char16_t* b)
{
    return Compare(a, b, SIZE_MAX, true);
}
int StringCompareMaxNoCase(const char* a, const char* b, size_t n)
{
    return Compare(a, b, n, true);
}
int StringCompareMaxNoCase(const char16_t* a, const char16_t* b, size_t n)
{
    return Compare(a, b, n, true);
}
int StringCompareNatural(const char* a, const char* b)
{
    return CompareNatural(a, b, false);
}
int StringCompareNatural(const char16_t* a, const char16_t* b)
{
    return CompareNatural(a, b, false);
}
int StringCompareNaturalNoCase(const char* a, const char* b)
{
    return CompareNatural(a, b, true);
}
int StringCompareNaturalNoCase(const char16_t* a, const char16_t* b)
{
    return CompareNatural(a, b, true);
}

} // namespace Qv::Support

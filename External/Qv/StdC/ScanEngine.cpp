// The formatted-input engines: conversion parsing, the integer and floating-point readers, the
// built-in character sources and the operations, written once as templates over the text width.
//
// Invariants: every character is requested from the source once, with at most one push-back per
// token; the parser never moves past the format's NUL; in the bounded forms nothing is written
// at or beyond a text target's capacity, whose last element is kept for the NUL.
#include "External/Qv/StdC/Scan.h"

#include "External/Qv/StdC/Format.h"
#include "External/Qv/StdC/String.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace Qv::Support
{
namespace
{

constexpr int kNone = -2; // no look-ahead character (the width ran out before reading it)

inline bool IsWhiteChar(int c)
{
    return c >= 0 && c < 256 && (CharClassTable[c] & (kCharSpace | kCharBlank));
}

inline bool IsDigitChar(int c)
{
    return c >= '0' && c <= '9';
}

// Reads characters for one number within a width; `c` is the current look-ahead.
struct Reader
{
    ScanCharSource source;
    void* context;
    int32_t width;
    int32_t used = 0; // characters of the number accepted (toward the width)
    int c = kNone;

    int Read() { return source(kScanRead, 0, context); }
    void Fetch() { c = used < width ? Read() : kNone; }
    void Accept()
    {
        ++used;
        Fetch();
    }
    void PushBack()
    {
        if (c >= 0)
            source(kScanPushBack, c, context);
        c = kNone;
    }
    // Skips white space (not counted toward the width); returns how many were skipped.
    int SkipWhite()
    {
        int n = 0;
        c = width > 0 ? Read() : kNone;
        while (IsWhiteChar(c))
        {
            ++n;
            c = Read();
        }
        return n;
    }
};

inline int LowerAscii(int c)
{
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

int DigitOf(int c)
{
    if (IsDigitChar(c))
        return c - '0';
    int l = LowerAscii(c);
    if (l >= 'a' && l <= 'z')
        return l - 'a' + 10;
    return 99;
}

// Combines up to 24 significant digits and a decimal exponent into the nearest double.
double DigitsToDouble(const char* digits, int count, int exponent, bool* rangeError)
{
    int magnitude = exponent + count; // the value lies in [10^(magnitude-1), 10^magnitude)
    if (magnitude > 310)
    {
        *rangeError = true;
        return HUGE_VAL;
    }
    if (magnitude < -330)
    {
        *rangeError = true;
        return 0.0;
    }
    static constexpr double kPow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    double result;
    if (count <= 15 && exponent >= -22 && exponent <= 22)
    {
        // Exact integer and exact power of ten: one correctly rounded operation.
        double v = 0;
        for (int i = 0; i < count; ++i)
            v = v * 10 + (digits[i] - '0');
        result = exponent >= 0 ? v * kPow10[exponent] : v / kPow10[-exponent];
    }
    else
    {
        // Digits, 'e' and an exponent only: no decimal point, so no locale is involved.
        char text[48];
        std::memcpy(text, digits, static_cast<size_t>(count));
        int n = count;
        text[n++] = 'e';
        int e = exponent;
        if (e < 0)
        {
            text[n++] = '-';
            e = -e;
        }
        char tmp[8];
        int k = 0;
        do
        {
            tmp[k++] = static_cast<char>('0' + e % 10);
            e /= 10;
        } while (e);
        while (k)
            text[n++] = tmp[--k];
        text[n] = 0;
        result = std::strtod(text, nullptr);
    }
    if (result > 1.7976931348623157e308)
        *rangeError = true;
    else if (result != 0 && result < 2.2250738585072014e-308)
        *rangeError = true;
    return result;
}

} // namespace

int ReadScanInteger(ScanCharSource source, void* context, int base, int32_t width,
                    uint64_t* magnitude, bool* negative)
{
    Reader r{source, context, width};
    *magnitude = 0;
    *negative = false;
    int white = r.SkipWhite();
    if (r.c == '-' || r.c == '+')
    {
        *negative = r.c == '-';
        r.Accept();
    }
    int digits = 0;
    bool needHexDigit = false;
    if ((base == 0 || base == 16) && r.c == '0')
    {
        r.Accept();
        if (r.c == 'x' || r.c == 'X')
        {
            r.Accept();
            base = 16;
            needHexDigit = true;
        }
        else
        {
            if (base == 0)
                base = 8;
            digits = 1; // the '0' itself
        }
    }
    if (base == 0)
        base = 10;
    uint64_t value = 0;
    for (;;)
    {
        int d = r.c >= 0 && r.c < 256 ? DigitOf(r.c) : 99;
        if (d >= base)
            break;
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        ++digits;
        r.Accept();
    }
    r.PushBack();
    (void)needHexDigit;
    if (digits == 0)
        return 0;
    *magnitude = value;
    return white + r.used;
}

int ReadScanDouble(ScanCharSource source, void* context, int32_t width, int decimalPoint,
                   double* value, bool* rangeError)
{
    Reader r{source, context, width};
    *value = 0;
    *rangeError = false;
    int white = r.SkipWhite();
    bool negative = false;
    if (r.c == '-' || r.c == '+')
    {
        negative = r.c == '-';
        r.Accept();
    }
    auto fail = [&]()
    {
        r.PushBack();
        return 0;
    };
    int l = LowerAscii(r.c);
    if (l == 'i')
    {
        static const char kWord[] = "infinity";
        int matched = 0;
        while (matched < 8 && LowerAscii(r.c) == kWord[matched])
        {
            ++matched;
            r.Accept();
        }
        if (matched != 3 && matched != 8)
            return fail();
        r.PushBack();
        *value = negative ? -HUGE_VAL : HUGE_VAL;
        return white + r.used;
    }
    if (l == 'n')
    {
        static const char kWord[] = "nan(";
        int matched = 0;
        while (matched < 4 && LowerAscii(r.c) == kWord[matched])
        {
            ++matched;
            r.Accept();
        }
        if (matched < 3)
            return fail();
        if (matched == 4)
        {
            int n = 0;
            while (n < 32 && r.c >= 0 && r.c < 256 &&
                   (IsDigitChar(r.c) || (LowerAscii(r.c) >= 'a' && LowerAscii(r.c) <= 'z')))
            {
                ++n;
                r.Accept();
            }
            if (r.c != ')')
                return fail();
            r.Accept();
        }
        r.PushBack();
        *value = negative ? -std::nan("") : std::nan("");
        return white + r.used;
    }

    char digits[24];
    int count = 0;
    int exponent = 0;
    bool anyDigit = false;
    while (r.c == '0')
    {
        anyDigit = true;
        r.Accept();
    }
    while (IsDigitChar(r.c))
    {
        anyDigit = true;
        if (count < 24)
            digits[count++] = static_cast<char>(r.c);
        else
            ++exponent;
        r.Accept();
    }
    if (r.c == decimalPoint)
    {
        r.Accept();
        while (IsDigitChar(r.c))
        {
            anyDigit = true;
            if (count == 0 && r.c == '0')
                --exponent;
            else if (count < 24)
            {
                digits[count++] = static_cast<char>(r.c);
                --exponent;
            }
            r.Accept();
        }
    }
    if (!anyDigit)
        return fail();
    if (r.c == 'e' || r.c == 'E')
    {
        r.Accept();
        bool negExp = false;
        if (r.c == '-' || r.c == '+')
        {
            negExp = r.c == '-';
            r.Accept();
        }
        if (!IsDigitChar(r.c))
            return fail();
        int e = 0;
        while (IsDigitChar(r.c))
        {
            if (e <= 100000)
                e = e * 10 + (r.c - '0');
            if (e > 308)
                *rangeError = true;
            r.Accept();
        }
        exponent += negExp ? -e : e;
    }
    r.PushBack();
    while (count > 0 && digits[count - 1] == '0')
    {
        --count;
        ++exponent;
    }
    double v = count == 0 ? 0.0 : DigitsToDouble(digits, count, exponent, rangeError);
    *value = negative ? -v : v;
    return white + r.used;
}

// ---- Sources -----------------------------------------------------------------------------------

int FileCharSource(int request, int character, void* context)
{
    FILE* f = static_cast<FILE*>(context);
    switch (request)
    {
    case kScanBegin:
        return 1;
    case kScanRead:
    {
        int c = std::fgetc(f);
        return c == EOF ? -1 : c;
    }
    case kScanPushBack:
        std::ungetc(character, f);
        return 0;
    case kScanAtEnd:
        return std::feof(f);
    case kScanInError:
        return std::ferror(f);
    default:
        return 0;
    }
}

namespace
{

template <typename State> int TextSource(int request, int character, void* context)
{
    State* s = static_cast<State*>(context);
    switch (request)
    {
    case kScanRead:
        if (*s->position == 0)
        {
            s->atEnd = true;
            return -1;
        }
        return static_cast<int>(
            static_cast<std::make_unsigned_t<
                std::remove_cv_t<std::remove_pointer_t<decltype(s->position)>>>>(*s->position++));
    case kScanPushBack:
        if (s->atEnd)
            s->atEnd = false;
        else
            --s->position;
        (void)character;
        return 0;
    case kScanAtEnd:
        return s->atEnd ? 1 : 0;
    default:
        return 0;
    }
}

} // namespace

int TextCharSource8(int request, int character, void* context)
{
    return TextSource<TextSourceState8>(request, character, context);
}

int TextCharSource16(int request, int character, void* context)
{
    return TextSource<TextSourceState16>(request, character, context);
}

// ---- Conversion parsing ------------------------------------------------------------------------

namespace
{

template <typename C> inline uint32_t UC(C c)
{
    return static_cast<std::make_unsigned_t<C>>(c);
}

template <typename C> const C* ParseSpec(const C* p, ScanSpec& spec)
{
    ++p; // the '%'
    spec.conversion = 0;
    if (*p == '%')
    {
        spec.conversion = '%';
        return p + 1;
    }
    if (*p == '*')
    {
        spec.suppressed = 1;
        ++p;
        if (IsDigitChar(static_cast<int>(UC(*p))))
            return p; // a width and '*' together are not accepted
    }
    else if (IsDigitChar(static_cast<int>(UC(*p))))
    {
        int64_t w = 0;
        while (IsDigitChar(static_cast<int>(UC(*p))))
        {
            if (w < 2147483647)
                w = w * 10 + (*p - '0');
            ++p;
        }
        spec.width = w > 2147483647 ? 2147483647 : static_cast<int32_t>(w);
        spec.widthGiven = 1;
    }
    const C* beforeLength = p;
    bool validLength = true;
    p = ParseLengthModifier(p, spec.length, validLength);
    if (!validLength)
        return p;
    bool hasModifier = p != beforeLength;
    C conv = *p;
    if (conv == 0)
        return p;
    ++p;
    switch (conv)
    {
    case 'A':
    case 'E':
    case 'F':
    case 'G':
    case 'a':
    case 'e':
    case 'f':
    case 'g':
        if (spec.length == kLengthH || spec.length == kLengthLL)
            return p;
        if (spec.length == kLengthL || spec.length == kLengthBigL)
            spec.length = kLengthDouble;
        break;
    case 'C':
    case 'S':
    case 'c':
    case 's':
        if (spec.length == kLengthL)
            spec.length = kLengthWide;
        else if (spec.length == kLengthH)
            spec.length = kLengthHH;
        else if (hasModifier)
            return p;
        else
        {
            bool lower = conv == 'c' || conv == 's';
            spec.length = (lower == (sizeof(C) == 1)) ? kLengthHH : kLengthWide;
        }
        if (conv == 's' || conv == 'S')
        {
            spec.set.Clear();
            spec.set.Invert();
            for (uint32_t c = 0x09; c <= 0x0D; ++c)
                spec.set.bits[c >> 5] &= ~(1u << (c & 31));
            spec.set.bits[0x20 >> 5] &= ~(1u << (0x20 & 31));
        }
        break;
    case 'X':
    case 'b':
    case 'd':
    case 'i':
    case 'o':
    case 'u':
    case 'x':
        if (spec.length == kLengthBigL)
            return p;
        break;
    case '[':
    {
        if (hasModifier && spec.length != kLengthL)
            return p;
        spec.length = (sizeof(C) == 2 || spec.length == kLengthL) ? kLengthWide : kLengthHH;
        spec.set.Clear();
        bool negate = false;
        if (*p == '^')
        {
            negate = true;
            ++p;
        }
        if (*p == ']')
        {
            spec.set.Set16(UC(*p));
            ++p;
        }
        for (;;)
        {
            if (*p == 0)
                return p; // no closing ']'
            if (*p == ']')
            {
                ++p;
                break;
            }
            uint32_t from = UC(*p);
            if (p[1] == '-' && p[2] != ']' && p[2] != 0)
            {
                uint32_t to = UC(p[2]);
                if (to < from)
                    to = from;
                for (uint32_t c = from; c <= to && c < 256; ++c)
                    spec.set.Set(c);
                p += 3;
            }
            else
            {
                spec.set.Set16(from);
                ++p;
            }
        }
        if (negate)
            spec.set.Invert();
        break;
    }
    case 'n':
        break;
    case 'p':
        conv = 'x';
        spec.length = kLengthI64; // pointer width here
        break;
    default:
        return p;
    }
    spec.conversion = static_cast<int32_t>(conv);
    return p;
}

// ---- Engine
// --------------------------------------------------------------------------------------

struct ScanState
{
    ScanCharSource source;
    void* context;
    int64_t consumed = 0;
    int stored = 0;
    int done = 0;
    bool truncatedUtf8 = false;

    int Read() { return source(kScanRead, 0, context); }
    void PushBack(int c)
    {
        if (c >= 0)
            source(kScanPushBack, c, context);
    }
};

// A text target of either width with an optional capacity (elements, NUL included).
struct TextTarget
{
    void* base;
    bool wide;
    size_t capacity; // SIZE_MAX when unbounded
    size_t count = 0;
    bool overflow = false;

    bool Fits(size_t n, bool nul) const { return count + n + (nul ? 1 : 0) <= capacity; }
    void PutUnit(uint32_t u)
    {
        if (!base)
            return;
        if (wide)
            static_cast<char16_t*>(base)[count] = static_cast<char16_t>(u);
        else
            static_cast<char*>(base)[count] = static_cast<char>(u);
        ++count;
    }
    // Stores a whole character of n units, or marks the overflow.
    bool Put(const uint32_t* units, size_t n, bool nul)
    {
        if (base && !Fits(n, nul))
        {
            overflow = true;
            return false;
        }
        for (size_t i = 0; i < n; ++i)
            PutUnit(units[i]);
        if (!base)
            count += n;
        return true;
    }
    void Terminate()
    {
        if (!base)
            return;
        if (wide)
            static_cast<char16_t*>(base)[count] = 0;
        else
            static_cast<char*>(base)[count] = 0;
    }
    void Empty()
    {
        count = 0;
        if (base && capacity > 0)
            Terminate();
    }
};

template <typename C> ScanSpec FreshSpec()
{
    ScanSpec s;
    s.set.Clear();
    return s;
}

// Stores one input character into a text target, decoding or encoding UTF-8 where the widths
// differ. Returns false when the target is full; sets truncatedUtf8 when the input ended inside
// a sequence.
template <typename C>
bool StoreChar(ScanState& st, TextTarget& t, int c, bool nul, int& taken, int32_t width,
               const CharSet256& set)
{
    uint32_t units[4];
    size_t n = 0;
    if (sizeof(C) == 1 && t.wide && c >= 0x80)
    {
        uint8_t bytes[4] = {static_cast<uint8_t>(c)};
        int len = Utf8LeadLength[c];
        uint32_t cp = 0xFFFD;
        if (len >= 2)
        {
            int k = 1;
            for (; k < len; ++k)
            {
                int b = st.Read();
                if (b < 0)
                {
                    st.truncatedUtf8 = true;
                    return false;
                }
                ++st.consumed;
                if ((b & 0xC0) != 0x80)
                {
                    // Not a continuation: it starts the next character.
                    st.PushBack(b);
                    --st.consumed;
                    break;
                }
                bytes[k] = static_cast<uint8_t>(b);
            }
            bool valid = false;
            uint32_t v = 0;
            if (k == len && Utf8DecodeSequence(bytes, len, &v, &valid) && valid)
                cp = v;
        }
        if (cp >= 0x10000)
        {
            units[n++] = 0xD800 + ((cp - 0x10000) >> 10);
            units[n++] = 0xDC00 + ((cp - 0x10000) & 0x3FF);
        }
        else
            units[n++] = cp;
    }
    else if (sizeof(C) == 2 && !t.wide)
    {
        uint32_t cp = static_cast<uint32_t>(c);
        if (cp >= 0xD800 && cp <= 0xDBFF && taken + 1 < width)
        {
            int next = st.Read();
            if (next >= 0xDC00 && next <= 0xDFFF && set.Test16(static_cast<uint32_t>(next)))
            {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(next) - 0xDC00);
                ++taken;
                ++st.consumed;
            }
            else
                st.PushBack(next);
        }
        char bytes[4];
        int len = Utf8EncodeCodePoint(cp, bytes);
        for (int i = 0; i < len; ++i)
            units[n++] = static_cast<uint8_t>(bytes[i]);
    }
    else
        units[n++] = static_cast<uint32_t>(c);
    return t.Put(units, n, nul);
}

template <typename C>
int Engine(ScanCharSource source, void* context, const C* format, va_list args, uint32_t options)
{
    va_list ap;
    va_copy(ap, args);
    ScanState st{source, context};
    source(kScanBegin, 0, context);
    const bool bounded = (options & kScanBounded) != 0;
    const C* p = format;
    while (*p)
    {
        if (IsWhiteChar(static_cast<int>(UC(*p))))
        {
            while (IsWhiteChar(static_cast<int>(UC(*p))))
                ++p;
            int c = st.Read();
            while (IsWhiteChar(c))
            {
                ++st.consumed;
                c = st.Read();
            }
            st.PushBack(c);
            continue;
        }
        if (*p != '%')
        {
            int c = st.Read();
            if (c < 0)
                break;
            if (static_cast<uint32_t>(c) != UC(*p))
            {
                st.PushBack(c);
                break;
            }
            ++st.consumed;
            ++p;
            continue;
        }
        ScanSpec spec = FreshSpec<C>();
        p = ParseSpec(p, spec);
        int32_t conv = spec.conversion;
        if (conv == 0)
            break;
        void* target = nullptr;
        size_t capacity = SIZE_MAX;
        if (conv != '%' && !spec.suppressed)
        {
            target = va_arg(ap, void*);
            if (bounded &&
                (conv == 's' || conv == 'S' || conv == '[' || conv == 'c' || conv == 'C'))
                capacity = va_arg(ap, size_t);
        }
        if (conv != 'n' && (source(kScanInError, 0, context) || source(kScanAtEnd, 0, context)))
            break;

        bool stop = false;
        switch (conv)
        {
        case '%':
        {
            int c = st.Read();
            while (IsWhiteChar(c))
            {
                ++st.consumed;
                c = st.Read();
            }
            if (c != '%')
            {
                st.PushBack(c);
                stop = true;
            }
            else
                ++st.consumed;
            break;
        }
        case 'A':
        case 'E':
        case 'F':
        case 'G':
        case 'a':
        case 'e':
        case 'f':
        case 'g':
        {
            double v = 0;
            bool range = false;
            int n = ReadScanDouble(source, context, spec.width, spec.decimalPoint, &v, &range);
            if (n == 0)
            {
                stop = true;
                break;
            }
            st.consumed += n;
            ++st.done;
            if (target)
            {
                if (spec.length == kLengthNone)
                    *static_cast<float*>(target) = static_cast<float>(v);
                else if (spec.length == kLengthDouble)
                    *static_cast<double*>(target) = v;
                ++st.stored;
            }
            break;
        }
        case 'X':
        case 'b':
        case 'd':
        case 'i':
        case 'o':
        case 'u':
        case 'x':
        {
            int base = (conv == 'x' || conv == 'X') ? 16 : conv == 'b' ? 2 : conv == 'o' ? 8 : 10;
            uint64_t mag = 0;
            bool negative = false;
            int n = ReadScanInteger(source, context, base, spec.width, &mag, &negative);
            if (n == 0)
            {
                stop = true;
                break;
            }
            st.consumed += n;
            ++st.done;
            int32_t len = spec.length;
            bool wide64 = len == kLengthLL || len == kLengthJ || len == kLengthI64 ||
                          len == kLengthZ || len == kLengthT;
            uint64_t v = mag;
            if (negative)
                v = wide64 ? ~mag + 1 : static_cast<uint32_t>(~static_cast<uint32_t>(mag) + 1u);
            if (target)
            {
                switch (len)
                {
                case kLengthHH:
                case kLengthI8:
                    *static_cast<uint8_t*>(target) = static_cast<uint8_t>(v);
                    break;
                case kLengthH:
                case kLengthI16:
                    *static_cast<uint16_t*>(target) = static_cast<uint16_t>(v);
                    break;
                case kLengthNone:
                case kLengthL:
                case kLengthI32:
                    *static_cast<uint32_t*>(target) = static_cast<uint32_t>(v);
                    break;
                case kLengthLL:
                case kLengthJ:
                case kLengthI64:
                case kLengthZ:
                case kLengthT:
                    *static_cast<uint64_t*>(target) = v;
                    break;
                default:
                    break; // I128: counted, not stored
                }
                ++st.stored;
            }
            break;
        }
        case 'c':
        case 'C':
        {
            int32_t want = spec.widthGiven ? spec.width : 1;
            TextTarget t{target, spec.length == kLengthWide, capacity};
            if (target && bounded && static_cast<uint64_t>(want) > capacity)
            {
                stop = true;
                break;
            }
            int got = 0;
            while (got < want)
            {
                int c = st.Read();
                if (c < 0)
                    break;
                uint32_t u = static_cast<uint32_t>(c);
                if (!t.wide)
                    u &= 0xFF;
                t.Put(&u, 1, false);
                ++got;
            }
            if (got == 0)
            {
                stop = true;
                break;
            }
            st.consumed += got;
            ++st.done;
            if (target)
                ++st.stored;
            break;
        }
        case 's':
        case 'S':
        case '[':
        {
            if (conv != '[')
            {
                int c = st.Read();
                while (IsWhiteChar(c))
                {
                    ++st.consumed;
                    c = st.Read();
                }
                st.PushBack(c);
            }
            TextTarget t{target, spec.length == kLengthWide, capacity};
            if (target && capacity == 0)
            {
                stop = true;
                break;
            }
            int taken = 0;
            int64_t before = st.consumed;
            bool ranOut = false;
            while (taken < spec.width)
            {
                int c = st.Read();
                if (c < 0)
                {
                    ranOut = true;
                    break;
                }
                bool member = sizeof(C) == 1 ? spec.set.Test(static_cast<uint32_t>(c))
                                             : spec.set.Test16(static_cast<uint32_t>(c));
                if (!member)
                {
                    st.PushBack(c);
                    break;
                }
                ++st.consumed;
                if (!StoreChar<C>(st, t, c, true, taken, spec.width, spec.set))
                    break;
                ++taken;
            }
            (void)ranOut;
            if (st.truncatedUtf8)
            {
                t.Empty();
                source(kScanEnd, 0, context);
                va_end(ap);
                return -1;
            }
            if (t.overflow)
            {
                t.Empty();
                stop = true;
                break;
            }
            if (taken == 0)
            {
                if (!spec.suppressed)
                    stop = true;
                break;
            }
            (void)before;
            t.Terminate();
            ++st.done;
            if (target)
                ++st.stored;
            break;
        }
        case 'n':
        {
            if (!target)
                break;
            int64_t n = st.consumed;
            switch (spec.length)
            {
            case kLengthHH:
            case kLengthI8:
                *static_cast<int8_t*>(target) = static_cast<int8_t>(n);
                break;
            case kLengthH:
            case kLengthI16:
                *static_cast<int16_t*>(target) = static_cast<int16_t>(n);
                break;
            case kLengthLL:
            case kLengthJ:
            case kLengthI64:
            case kLengthZ:
            case kLengthT:
                *static_cast<int64_t*>(target) = n;
                break;
            case kLengthNone:
            case kLengthL:
            case kLengthI32:
                *static_cast<int32_t*>(target) = static_cast<int32_t>(n);
                break;
            default:
                break;
            }
            break;
        }
        default:
            stop = true;
            break;
        }
        if (stop)
            break;
    }
    int result = st.stored;
    if (st.done == 0 && source(kScanInError, 0, context))
        result = -1;
    source(kScanEnd, 0, context);
    va_end(ap);
    return result;
}

} // namespace

const char* ParseScanSpec(const char* format, ScanSpec* spec)
{
    return ParseSpec(format, *spec);
}
const char16_t* ParseScanSpec(const char16_t* format, ScanSpec* spec)
{
    return ParseSpec(format, *spec);
}

int ScanEngine(ScanCharSource source, void* context, const char* format, va_list args,
               uint32_t options)
{
    return Engine<char>(source, context, format, args, options);
}

int ScanEngine(ScanCharSource source, void* context, const char16_t* format, va_list args,
               uint32_t options)
{
    return Engine<char16_t>(source, context, format, args, options);
}

// ---- Operations --------------------------------------------------------------------------------

namespace
{

template <typename C> struct TextStateOf;
template <> struct TextStateOf<char>
{
    using Type = TextSourceState8;
    static constexpr ScanCharSource kSource = TextCharSource8;
};
template <> struct TextStateOf<char16_t>
{
    using Type = TextSourceState16;
    static constexpr ScanCharSource kSource = TextCharSource16;
};

template <typename C>
int ScanTextImpl(const C* text, const C* format, va_list args, uint32_t options)
{
    typename TextStateOf<C>::Type state{text, false};
    return Engine<C>(TextStateOf<C>::kSource, &state, format, args, options);
}

} // namespace

#define KM_SCAN_OPS(C, SUFFIX, OPTIONS)                                                            \
    int ScanSource##SUFFIX##V(ScanCharSource source, void* context, const C* format, va_list args) \
    {                                                                                              \
        return Engine<C>(source, context, format, args, OPTIONS);                                  \
    }                                                                                              \
    int ScanSource##SUFFIX(ScanCharSource source, void* context, const C* format, ...)             \
    {                                                                                              \
        va_list ap;                                                                                \
        va_start(ap, format);                                                                      \
        int r = Engine<C>(source, context, format, ap, OPTIONS);                                   \
        va_end(ap);                                                                                \
        return r;                                                                                  \
    }                                                                                              \
    int ScanFile##SUFFIX##V(FILE* file, const C* format, va_list args)                             \
    {                                                                                              \
        return Engine<C>(FileCharSource, file, format, args, OPTIONS);                             \
    }                                                                                              \
    int ScanFile##SUFFIX(FILE* file, const C* format, ...)                                         \
    {                                                                                              \
        va_list ap;                                                                                \
        va_start(ap, format);                                                                      \
        int r = Engine<C>(FileCharSource, file, format, ap, OPTIONS);                              \
        va_end(ap);                                                                                \
        return r;                                                                                  \
    }                                                                                              \
    int ScanStdin##SUFFIX##V(const C* format, va_list args)                                        \
    {                                                                                              \
        return Engine<C>(FileCharSource, stdin, format, args, OPTIONS);                            \
    }                                                                                              \
    int ScanStdin##SUFFIX(const C* format, ...)                                                    \
    {                                                                                              \
        va_list ap;                                                                                \
        va_start(ap, format);                                                                      \
        int r = Engine<C>(FileCharSource, stdin, format, ap, OPTIONS);                             \
        va_end(ap);                                                                                \
        return r;                                                                                  \
    }                                                                                              \
    int ScanText##SUFFIX##V(const C* text, const C* format, va_list args)                          \
    {                                                                                              \
        return ScanTextImpl<C>(text, format, args, OPTIONS);                                       \
    }                                                                                              \
    int ScanText##SUFFIX(const C* text, const C* format, ...)                                      \
    {                                                                                              \
        va_list ap;                                                                                \
        va_start(ap, format);                                                                      \
        int r = ScanTextImpl<C>(text, format, ap, OPTIONS);                                        \
        va_end(ap);                                                                                \
        return r;                                                                                  \
    }

KM_SCAN_OPS(char, , 0)
KM_SCAN_OPS(char16_t, , 0)
KM_SCAN_OPS(char, Bounded, kScanBounded)
KM_SCAN_OPS(char16_t, Bounded, kScanBounded)
#undef KM_SCAN_OPS

} // namespace Qv::Support

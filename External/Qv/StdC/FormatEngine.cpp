// The formatting engines: conversion parsing, the plain engine and the ordered engine, written
// once as templates over the text width.
//
// Invariants: each conversion's text is built in a work buffer of kFormatWorkSize characters
// that lives in the call (a conversion whose text would not fit is written literally instead);
// the parser never moves past the format's NUL; arguments are read only for conversions that
// need them. The plain engine reads its arguments through an argument source, so the ordered
// engine can run it over one argument it has already taken from the list.
#include "External/Qv/StdC/Format.h"

#include "External/Qv/StdC/NumberText.h"
#include "External/Qv/StdC/String.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace Qv::Support
{
namespace
{

template <typename C> using Writer = int (*)(const C*, size_t, void*);

// ---- Argument sources ------------------------------------------------------------------------

struct VaArgs
{
    va_list* ap;
    int32_t Int() { return va_arg(*ap, int); }
    int64_t Int64() { return va_arg(*ap, long long); }
    double Double() { return va_arg(*ap, double); }
    const void* Ptr() { return va_arg(*ap, const void*); }
    bool HasStar() const { return ap != nullptr; }
};

// One argument taken earlier from the list, read back as whatever its conversion asks for.
struct ArgSlot
{
    enum Kind
    {
        kNone,
        kInt,
        kInt64,
        kDouble,
        kPtr
    } kind = kNone;
    int64_t i = 0;
    double d = 0;
    const void* p = nullptr;
};

struct SlotArgs
{
    const ArgSlot* slot;
    int32_t Int() { return static_cast<int32_t>(slot->i); }
    int64_t Int64() { return slot->i; }
    double Double() { return slot->d; }
    const void* Ptr() { return slot->p; }
    bool HasStar() const { return false; }
};

// ---- Conversion parsing ----------------------------------------------------------------------

template <typename C> inline bool IsDigitC(C c)
{
    return c >= '0' && c <= '9';
}

template <typename C> int32_t ReadNumber(const C*& p)
{
    int64_t v = 0;
    while (IsDigitC(*p))
    {
        if (v < INT32_MAX)
            v = v * 10 + (*p - '0');
        ++p;
    }
    return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

// Parses the conversion at p (its '%'). Args is null-safe: without a source a '*' is invalid.
template <typename C, typename Args> const C* ParseSpec(const C* p, FormatSpec& spec, Args* args)
{
    ++p; // the '%'
    if (*p == '%')
    {
        spec.conversion = '%';
        return p + 1;
    }
    bool invalid = false;
    int32_t replacedAlignment = spec.alignment;
    for (;; ++p)
    {
        if (*p == '-')
            spec.alignment = kAlignLeft;
        else if (*p == '0')
        {
            if (spec.alignment != kAlignLeft)
            {
                if (spec.alignment != kAlignZeroFill)
                    replacedAlignment = spec.alignment;
                spec.alignment = kAlignZeroFill;
            }
        }
        else if (*p == '+')
            spec.signMode = kSignAlways;
        else if (*p == ' ')
        {
            if (spec.signMode != kSignAlways)
                spec.signMode = kSignBlank;
        }
        else if (*p == '#')
            spec.alternate = 1;
        else
            break;
    }
    if (*p == '*')
    {
        ++p;
        if (args && args->HasStar())
        {
            int32_t w = args->Int();
            if (w < 0)
            {
                spec.alignment = kAlignLeft;
                w = w == INT32_MIN ? INT32_MAX : -w;
            }
            spec.width = w;
        }
        else
            invalid = true;
    }
    else
        spec.width = ReadNumber(p);
    if (spec.width > kFormatMaxWidth)
        invalid = true;

    if (static_cast<int32_t>(*p) == spec.decimalPoint)
    {
        ++p;
        if (*p == '*')
        {
            ++p;
            if (args && args->HasStar())
            {
                int32_t v = args->Int();
                spec.precision = v < 0 ? 0 : v;
            }
            else
                invalid = true;
        }
        else
        {
            // Written digits never stand for "no precision", whatever their value.
            spec.precision = ReadNumber(p);
            if (spec.precision > kFormatMaxWidth)
                invalid = true;
        }
        if (spec.precision > kFormatMaxWidth && spec.precision != kFormatNoPrecision)
            invalid = true;
    }

    bool validLength = true;
    p = ParseLengthModifier(p, spec.length, validLength);
    if (!validLength)
    {
        spec.conversion = 0;
        return p;
    }

    C conv = *p;
    if (conv == 0)
    {
        spec.conversion = 0;
        return p; // never past the NUL
    }
    ++p;
    switch (conv)
    {
    case 'A':
    case 'E':
    case 'F':
    case 'a':
    case 'e':
    case 'f':
        if (spec.precision == kFormatNoPrecision)
            spec.precision = 6;
        break;
    case 'G':
    case 'g':
        if (spec.precision == 0)
            spec.precision = 1;
        else if (spec.precision == kFormatNoPrecision)
            spec.precision = 6;
        break;
    case 'X':
    case 'b':
    case 'd':
    case 'i':
    case 'o':
    case 'u':
    case 'x':
        if (spec.precision == kFormatNoPrecision)
            spec.precision = 1;
        else if (spec.alignment == kAlignZeroFill)
            spec.alignment = kAlignRight;
        break;
    case 'p':
        // Pointer width on this platform.
        spec.length = kLengthI64;
        spec.precision = 1;
        conv = 'x';
        break;
    case 'C':
    case 'S':
    case 'c':
    case 's':
        if (spec.alignment == kAlignZeroFill)
            spec.alignment = replacedAlignment;
        if (spec.length == kLengthH)
            spec.length = kLengthHH;
        else if (spec.length == kLengthL)
            spec.length = kLengthWide;
        else
        {
            bool lower = conv == 'c' || conv == 's';
            bool narrowEngine = sizeof(C) == 1;
            spec.length = (lower == narrowEngine) ? kLengthHH : kLengthWide;
        }
        break;
    case 'n':
    case '%':
        break;
    default:
        invalid = true;
        break;
    }
    spec.conversion = invalid ? 0 : static_cast<int32_t>(conv);
    return p;
}

// ---- Conversion text -------------------------------------------------------------------------

// Text built backwards from the end of the work buffer.
template <typename C> struct Work
{
    C buf[kFormatWorkSize];
    int pos = kFormatWorkSize - 1; // first used character
    bool overflow = false;

    Work() { buf[kFormatWorkSize - 1] = 0; }
    void Prepend(char c)
    {
        if (pos == 0)
        {
            overflow = true;
            return;
        }
        buf[--pos] = static_cast<C>(c);
    }
    void PrependText(const char* s, int n)
    {
        for (int i = n - 1; i >= 0; --i)
            Prepend(s[i]);
    }
    void PrependZeros(int n)
    {
        for (int i = 0; i < n; ++i)
            Prepend('0');
    }
    const C* Text() const { return buf + pos; }
    int Length() const { return kFormatWorkSize - 1 - pos; }
};

// "00" .. "99": two decimal digits per division.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233"
    "34353637383940414243444546474849505152535455565758596061626364656667"
    "6869707172737475767778798081828384858687888990919293949596979899";

// Writes the decimal digits of value backwards, ending before end (room for 20 is needed);
// answers the first digit.
template <typename C> C* WriteDecimalBackwards(C* end, uint64_t value)
{
    C* p = end;
    while (value > 0xFFFFFFFFu)
    {
        const unsigned pair = unsigned(value % 100) * 2;
        value /= 100;
        *--p = C(kDigitPairs[pair + 1]);
        *--p = C(kDigitPairs[pair]);
    }
    uint32_t small = uint32_t(value); // 32-bit divisions from here on
    while (small >= 100)
    {
        const unsigned pair = (small % 100) * 2;
        small /= 100;
        *--p = C(kDigitPairs[pair + 1]);
        *--p = C(kDigitPairs[pair]);
    }
    if (small >= 10)
    {
        *--p = C(kDigitPairs[small * 2 + 1]);
        *--p = C(kDigitPairs[small * 2]);
    }
    else
        *--p = C('0' + small);
    return p;
}

// Prepends the decimal digits of value; answers their count.
template <typename C> int PrependDecimal(Work<C>& w, uint64_t value)
{
    if (w.pos < 20) [[unlikely]]
    {
        int digits = 0;
        do
        {
            w.Prepend(char('0' + value % 10));
            value /= 10;
            ++digits;
        } while (value);
        return digits;
    }
    C* const end = w.buf + w.pos;
    C* const first = WriteDecimalBackwards(end, value);
    w.pos = int(first - w.buf);
    return int(end - first);
}

bool IsSignedConv(int32_t c)
{
    return c == 'd' || c == 'i';
}

template <typename C>
void FormatInteger(Work<C>& w, uint64_t value, bool negative, const FormatSpec& spec)
{
    int32_t conv = spec.conversion;
    if (value == 0 && spec.precision == 0 && !spec.alternate)
    {
        if (IsSignedConv(conv))
        {
            if (spec.signMode == kSignAlways)
                w.Prepend('+');
            else if (spec.signMode == kSignBlank)
                w.Prepend(' ');
        }
        return;
    }
    unsigned base = 10;
    if (conv == 'x' || conv == 'X')
        base = 16;
    else if (conv == 'b')
        base = 2;
    else if (conv == 'o')
        base = 8;
    int digits = 0;
    if (base == 10)
        digits = PrependDecimal(w, value);
    else
    {
        // Powers of two: the digits are bit fields.
        const char* digitSet = conv == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
        const unsigned shift = base == 16 ? 4 : base == 8 ? 3 : 1;
        do
        {
            w.Prepend(digitSet[value & (base - 1)]);
            value >>= shift;
            ++digits;
        } while (value);
    }
    if (spec.alternate && base == 8 && w.buf[w.pos] != '0')
    {
        w.Prepend('0');
        ++digits;
    }
    int minDigits = spec.precision;
    bool prefixed = spec.alternate && (base == 2 || base == 16);
    if (spec.alignment == kAlignZeroFill)
    {
        if (IsSignedConv(conv) || negative)
            minDigits = spec.width - 1;
        else if (prefixed)
            minDigits = spec.width - 2;
        else
            minDigits = spec.width;
    }
    if (digits < minDigits)
        w.PrependZeros(minDigits - digits);
    if (IsSignedConv(conv))
    {
        if (negative)
            w.Prepend('-');
        else if (spec.signMode == kSignAlways)
            w.Prepend('+');
        else if (spec.signMode == kSignBlank)
            w.Prepend(' ');
    }
    if (prefixed)
    {
        w.Prepend(static_cast<char>(conv));
        w.Prepend('0');
    }
}

// Builds the floating-point text forwards in a scratch area, then moves it into the work buffer.
struct FloatOut
{
    char* buf;
    int cap;
    int len = 0;
    bool overflow = false;
    void Put(char c)
    {
        if (len < cap)
            buf[len++] = c;
        else
            overflow = true;
    }
    void Zeros(int n)
    {
        for (int i = 0; i < n; ++i)
            Put('0');
    }
};

// Writes the 'e' form from n significant digits (digits[0..n)) and exponent x.
void PutExponentForm(FloatOut& o, const char* digits, int n, int x, char expChar, bool alternate,
                     char point)
{
    o.Put(digits[0]);
    if (n > 1 || alternate)
        o.Put(point);
    for (int i = 1; i < n; ++i)
        o.Put(digits[i]);
    o.Put(expChar);
    o.Put(x < 0 ? '-' : '+');
    int ax = x < 0 ? -x : x;
    char tmp[8];
    int k = 0;
    do
    {
        tmp[k++] = static_cast<char>('0' + ax % 10);
        ax /= 10;
    } while (ax);
    if (k < 2)
        tmp[k++] = '0';
    while (k)
        o.Put(tmp[--k]);
}

// Writes the 'f' form of value with fracDigits digits after the point. Returns the index in the
// output where the fraction starts (after the point), or -1 when there is no point.
int PutFixedForm(FloatOut& o, double value, int fracDigits, bool alternate, char point)
{
    char digits[kDigitBufferSize];
    int dp = 0, sign = 0;
    DigitsFixed(value, fracDigits, &dp, &sign, digits);
    int count = static_cast<int>(std::strlen(digits));
    auto digitAt = [&](int i) { return i >= 0 && i < count ? digits[i] : '0'; };
    if (dp <= 0)
        o.Put('0');
    for (int i = 0; i < dp; ++i)
        o.Put(digitAt(i));
    if (fracDigits == 0 && !alternate)
        return -1;
    o.Put(point);
    int start = o.len;
    for (int k = 0; k < fracDigits; ++k)
        o.Put(digitAt(dp + k));
    return start;
}

// Writes the 'f' form of n significant digits (digits[0..n)) with exponent x (-n < x < n), that is
// with n - 1 - x digits after the point. Returns as PutFixedForm.
int PutFixedFromDigits(FloatOut& o, const char* digits, int n, int x, bool alternate, char point)
{
    if (x < 0)
        o.Put('0');
    for (int i = 0; i <= x; ++i)
        o.Put(digits[i]);
    const int frac = n - 1 - x;
    if (frac == 0 && !alternate)
        return -1;
    o.Put(point);
    const int start = o.len;
    if (x < 0)
    {
        o.Zeros(-x - 1);
        for (int i = 0; i < n; ++i)
            o.Put(digits[i]);
    }
    else
        for (int i = x + 1; i < n; ++i)
            o.Put(digits[i]);
    return start;
}

// False when the conversion must be written literally.
template <typename C> bool FormatDouble(Work<C>& w, double value, const FormatSpec& spec)
{
    int32_t conv = spec.conversion;
    bool upper = conv == 'A' || conv == 'E' || conv == 'F' || conv == 'G';
    bool negative = std::signbit(value);
    if (std::isnan(value) || std::isinf(value))
    {
        w.PrependText(std::isnan(value) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf"), 3);
        if (negative)
            w.Prepend('-');
        return true;
    }
    if (spec.precision > kFormatWorkSize)
        return false;
    int p = spec.precision;
    char point = static_cast<char>(spec.decimalPoint);
    char text[kFormatWorkSize + 8];
    FloatOut o{text, kFormatWorkSize - 2};
    if (negative)
        o.Put('-');
    else if (spec.signMode == kSignAlways)
        o.Put('+');
    else if (spec.signMode == kSignBlank)
        o.Put(' ');

    char digits[kDigitBufferSize];
    int dp = 0, sign = 0;
    if (conv == 'e' || conv == 'E')
    {
        DigitsSignificant(value, p + 1, &dp, &sign, digits);
        int x = value == 0.0 ? 0 : dp - 1;
        PutExponentForm(o, digits, p + 1, x, static_cast<char>(conv), spec.alternate, point);
    }
    else if (conv == 'f' || conv == 'F')
        PutFixedForm(o, value, p, spec.alternate, point);
    else
    {
        // 'g', 'G', 'a', 'A': p significant digits decide between the two forms.
        DigitsSignificant(value, p, &dp, &sign, digits);
        int x = value == 0.0 ? 0 : dp - 1;
        if (x < -4 || x >= p)
        {
            int n = p;
            if (!spec.alternate)
                while (n > 1 && digits[n - 1] == '0')
                    --n;
            PutExponentForm(o, digits, n, x, conv == 'g' ? 'e' : 'E', spec.alternate, point);
        }
        else
        {
            // p significant digits: p - 1 - x of them after the point, for any exponent. Rounding
            // to them rounds at the same place as rounding to p significant digits, so the digits
            // at hand are the fixed form's digits.
            int start = PutFixedFromDigits(o, digits, p, x, spec.alternate, point);
            if (!spec.alternate && start >= 0)
            {
                while (o.len > start && o.buf[o.len - 1] == '0')
                    --o.len;
                if (o.len == start)
                    --o.len; // the point
            }
        }
    }
    if (o.overflow)
        return false;
    for (int i = o.len - 1; i >= 0; --i)
        w.Prepend(o.buf[i]);
    return !w.overflow;
}

// ---- Engine ----------------------------------------------------------------------------------

template <typename C> struct Output
{
    Writer<C> writer;
    void* context;
    int64_t count = 0;
    bool failed = false;

    bool Write(const C* text, size_t n)
    {
        if (n == 0)
            return true;
        if (writer(text, n, context) == -1)
        {
            failed = true;
            return false;
        }
        count += static_cast<int64_t>(n);
        return true;
    }
    bool Pad(C c, int64_t n)
    {
        if (n <= 0)
            return true;
        C run[64];
        for (int i = 0; i < 64; ++i)
            run[i] = c;
        while (n > 0)
        {
            size_t k = n > 64 ? 64 : static_cast<size_t>(n);
            if (!Write(run, k))
                return false;
            n -= static_cast<int64_t>(k);
        }
        return true;
    }
    // Writes text of length len within the conversion's width.
    bool Padded(const C* text, int64_t len, const FormatSpec& spec)
    {
        int64_t pad = spec.width > len ? spec.width - len : 0;
        if (spec.alignment == kAlignLeft)
            return Write(text, static_cast<size_t>(len)) && Pad(' ', pad);
        if (spec.alignment == kAlignZeroFill)
        {
            if (len > 0 && (text[0] == '+' || text[0] == '-' || text[0] == ' '))
            {
                if (!Write(text, 1))
                    return false;
                ++text;
                --len;
            }
            return Pad('0', pad) && Write(text, static_cast<size_t>(len));
        }
        return Pad(' ', pad) && Write(text, static_cast<size_t>(len));
    }
};

// What a null string argument prints.
template <typename C> const C* NullText()
{
    if constexpr (sizeof(C) == 1)
        return "(null)";
    else
        return u"(null)";
}

template <typename T> size_t BoundedLength(const T* s, int32_t precision)
{
    size_t limit = precision == kFormatNoPrecision ? SIZE_MAX : static_cast<size_t>(precision);
    size_t n = 0;
    while (n < limit && s[n])
        ++n;
    return n;
}

enum class ConvResult
{
    kWritten,
    kInvalid,
    kFailed, // writer failure or refusal: the engine returns -1
};

template <typename C, typename Args>
ConvResult Convert(Output<C>& out, const FormatSpec& spec, Args& args, uint32_t options)
{
    Work<C> w;
    int32_t conv = spec.conversion;
    switch (conv)
    {
    case '%':
        w.Prepend('%');
        break;
    case 'A':
    case 'E':
    case 'F':
    case 'G':
    case 'a':
    case 'e':
    case 'f':
    case 'g':
    {
        double v = args.Double();
        if (!FormatDouble(w, v, spec))
            return ConvResult::kInvalid;
        break;
    }
    case 'c':
    case 'C':
    {
        uint32_t v = static_cast<uint32_t>(args.Int());
        v = spec.length == kLengthWide ? (v & 0xFFFF) : (v & 0xFF);
        if (sizeof(C) == 1)
            v &= 0xFF;
        w.buf[--w.pos] = static_cast<C>(v);
        break;
    }
    case 's':
    case 'S':
    {
        const void* p = args.Ptr();
        bool wide = spec.length == kLengthWide;
        if (wide == (sizeof(C) == 2))
        {
            // Own width: written straight from the argument.
            const C* s = p ? static_cast<const C*>(p) : NullText<C>();
            size_t len = BoundedLength(s, spec.precision);
            return out.Padded(s, static_cast<int64_t>(len), spec) ? ConvResult::kWritten
                                                                  : ConvResult::kFailed;
        }
        size_t srcCount =
            spec.precision == kFormatNoPrecision ? SIZE_MAX : static_cast<size_t>(spec.precision);
        if constexpr (sizeof(C) == 1)
        {
            const char16_t* s = p ? static_cast<const char16_t*>(p) : u"(null)";
            Utf16ToUtf8(w.buf, s, kFormatWorkSize, srcCount);
        }
        else
        {
            const char* s = p ? static_cast<const char*>(p) : "(null)";
            if (Utf8ToUtf16(w.buf, s, kFormatWorkSize, srcCount) < 0)
                return ConvResult::kInvalid;
        }
        size_t len = BoundedLength(w.buf, kFormatNoPrecision);
        return out.Padded(w.buf, static_cast<int64_t>(len), spec) ? ConvResult::kWritten
                                                                  : ConvResult::kFailed;
    }
    case 'X':
    case 'b':
    case 'o':
    case 'u':
    case 'x':
    case 'd':
    case 'i':
    {
        if (spec.length == kLengthI128)
        {
            // 128-bit values are not supported: the 16 bytes are consumed and the conversion
            // appears literally.
            args.Int64();
            args.Int64();
            return ConvResult::kInvalid;
        }
        bool is64 = spec.length == kLengthLL || spec.length == kLengthJ ||
                    spec.length == kLengthI64 || spec.length == kLengthZ || spec.length == kLengthT;
        bool isSigned = IsSignedConv(conv);
        uint64_t mag;
        bool negative = false;
        if (is64)
        {
            int64_t v = args.Int64();
            negative = isSigned && v < 0;
            mag = negative ? ~static_cast<uint64_t>(v) + 1 : static_cast<uint64_t>(v);
        }
        else
        {
            int32_t v = args.Int();
            if (spec.length == kLengthHH || spec.length == kLengthI8)
                v = isSigned ? static_cast<int8_t>(v) : static_cast<uint8_t>(v);
            else if (spec.length == kLengthH || spec.length == kLengthI16)
                v = isSigned ? static_cast<int16_t>(v) : static_cast<uint16_t>(v);
            negative = isSigned && v < 0;
            uint32_t u = static_cast<uint32_t>(v);
            mag = negative ? (~u + 1u) : u;
        }
        FormatInteger(w, mag, negative, spec);
        if (w.overflow)
            return ConvResult::kInvalid;
        break;
    }
    case 'n':
    {
        if (!(options & kFormatAllowCountStore))
            return ConvResult::kFailed;
        void* p = const_cast<void*>(args.Ptr());
        int64_t n = out.count;
        switch (spec.length)
        {
        case kLengthHH:
        case kLengthI8:
            *static_cast<int8_t*>(p) = static_cast<int8_t>(n);
            break;
        case kLengthH:
        case kLengthI16:
            *static_cast<int16_t*>(p) = static_cast<int16_t>(n);
            break;
        case kLengthLL:
        case kLengthJ:
        case kLengthI64:
            *static_cast<int64_t*>(p) = n;
            break;
        default:
            *static_cast<int32_t*>(p) = static_cast<int32_t>(n);
            break;
        }
        return ConvResult::kWritten;
    }
    default:
        return ConvResult::kInvalid;
    }
    return out.Padded(w.Text(), w.Length(), spec) ? ConvResult::kWritten : ConvResult::kFailed;
}

template <typename C> int Finish(const Output<C>& out)
{
    if (out.failed || out.count > INT_MAX)
        return -1;
    return static_cast<int>(out.count);
}

template <typename C, typename Args>
int RunPlain(Writer<C> writer, void* context, const C* format, Args& args, uint32_t options)
{
    Output<C> out{writer, context};
    const C* p = format;
    for (;;)
    {
        const C* run = p;
        while (*p && *p != '%')
            ++p;
        if (!out.Write(run, static_cast<size_t>(p - run)))
            return -1;
        if (!*p)
            break;
        if (!p[1])
        {
            // A lone '%' at the end stands as it is.
            if (!out.Write(p, 1))
                return -1;
            break;
        }
        if (p[1] == 'd' || p[1] == 'i' || p[1] == 'u')
        {
            // The plain 32-bit forms, the most common conversions, written directly: with no
            // flag, width, precision or length they come to the digits and a '-'.
            const int32_t v = args.Int();
            const bool negative = p[1] != 'u' && v < 0;
            C text[16];
            C* first = WriteDecimalBackwards(text + 16, negative ? 0u - uint32_t(v) : uint32_t(v));
            if (negative)
                *--first = C('-');
            if (!out.Write(first, static_cast<size_t>(text + 16 - first)))
                return -1;
            p += 2;
            continue;
        }
        if (p[1] == 's')
        {
            // The plain own-width string, likewise.
            const void* arg = args.Ptr();
            const C* text = arg ? static_cast<const C*>(arg) : NullText<C>();
            if (!out.Write(text, BoundedLength(text, kFormatNoPrecision)))
                return -1;
            p += 2;
            continue;
        }
        FormatSpec spec;
        const C* next = ParseSpec(p, spec, &args);
        ConvResult r = spec.conversion ? Convert(out, spec, args, options) : ConvResult::kInvalid;
        if (r == ConvResult::kFailed)
            return -1;
        if (r == ConvResult::kInvalid && !out.Write(p, static_cast<size_t>(next - p)))
            return -1;
        p = next;
    }
    return Finish(out);
}

template <typename C>
int PlainEngine(Writer<C> writer, void* context, const C* format, va_list args, uint32_t options)
{
    va_list ap;
    va_copy(ap, args);
    VaArgs source{&ap};
    int r = RunPlain(writer, context, format, source, options);
    va_end(ap);
    return r;
}

// ---- Ordered engine ----------------------------------------------------------------------------

constexpr int kOrderedMaxSegments = 19;
constexpr int kOrderedMaxConversions = 10;
constexpr int kOrderedMaxConvText = 16;

template <typename C> struct Segment
{
    bool conversion;
    const C* literal; // literal: a range of the format, "%%" pairs standing for '%'
    size_t literalLength;
    C text[kOrderedMaxConvText + 1]; // conversion: '%' and the rest, without the digit
    int arg;
};

template <typename C> bool IsOrderedConvChar(C c)
{
    switch (c)
    {
    case 'A':
    case 'C':
    case 'E':
    case 'F':
    case 'G':
    case 'S':
    case 'X':
    case 'a':
    case 'b':
    case 'c':
    case 'd':
    case 'e':
    case 'f':
    case 'g':
    case 'i':
    case 'n':
    case 'o':
    case 'p':
    case 's':
    case 'u':
    case 'x':
        return true;
    default:
        return false;
    }
}

ArgSlot::Kind KindOf(const FormatSpec& spec)
{
    switch (spec.conversion)
    {
    case 's':
    case 'S':
    case 'n':
    case 'p':
        return ArgSlot::kPtr;
    case 'A':
    case 'E':
    case 'F':
    case 'G':
    case 'a':
    case 'e':
    case 'f':
    case 'g':
        return ArgSlot::kDouble;
    case 'c':
    case 'C':
        return ArgSlot::kInt;
    default:
        break;
    }
    switch (spec.length)
    {
    case kLengthLL:
    case kLengthJ:
    case kLengthI64:
    case kLengthZ:
    case kLengthT:
        return ArgSlot::kInt64;
    default:
        return ArgSlot::kInt;
    }
}

template <typename C>
int OrderedEngine(Writer<C> writer, void* context, const C* format, va_list args)
{
    Segment<C> segs[kOrderedMaxSegments];
    int segCount = 0;
    int convCount = 0;
    bool zeroBased = false;
    const C* p = format;
    while (*p)
    {
        if (segCount == kOrderedMaxSegments)
            return -1;
        Segment<C>& s = segs[segCount];
        if (p[0] == '%' && IsDigitC(p[1]))
        {
            if (++convCount > kOrderedMaxConversions)
                return -1;
            s.conversion = true;
            s.arg = p[1] - '0';
            zeroBased |= s.arg == 0;
            const C* q = p + 2;
            int n = 0;
            s.text[n++] = '%';
            for (;;)
            {
                if (!*q || *q == '%' || n == kOrderedMaxConvText)
                    return -1;
                s.text[n++] = *q;
                if (IsOrderedConvChar(*q++))
                    break;
            }
            s.text[n] = 0;
            p = q;
        }
        else
        {
            s.conversion = false;
            s.literal = p;
            while (*p)
            {
                if (p[0] == '%')
                {
                    if (p[1] != '%')
                        break;
                    p += 2;
                }
                else
                    ++p;
            }
            if (p == s.literal)
                return -1; // '%' followed by neither a digit nor '%'
            s.literalLength = static_cast<size_t>(p - s.literal);
        }
        ++segCount;
    }

    // Take the arguments in number order, each as its conversion's kind.
    int base = zeroBased ? 0 : 1;
    ArgSlot slots[kOrderedMaxConversions];
    int argCount = 0;
    for (int i = 0; i < segCount; ++i)
        if (segs[i].conversion && segs[i].arg - base + 1 > argCount)
            argCount = segs[i].arg - base + 1;
    FormatSpec specs[kOrderedMaxSegments];
    for (int i = 0; i < segCount; ++i)
    {
        if (!segs[i].conversion)
            continue;
        const C* end = ParseSpec<C, VaArgs>(segs[i].text, specs[i], nullptr);
        if (*end != 0 || specs[i].conversion == 0 || specs[i].conversion == 'n' ||
            specs[i].length == kLengthI128)
            return -1;
    }
    va_list ap;
    va_copy(ap, args);
    bool ok = true;
    for (int a = 0; a < argCount && ok; ++a)
    {
        ArgSlot& slot = slots[a];
        slot.kind = ArgSlot::kNone;
        for (int i = 0; i < segCount; ++i)
        {
            if (!segs[i].conversion || segs[i].arg - base != a)
                continue;
            ArgSlot::Kind kind = KindOf(specs[i]);
            if (slot.kind == ArgSlot::kNone)
            {
                slot.kind = kind;
                switch (kind)
                {
                case ArgSlot::kInt:
                    slot.i = va_arg(ap, int);
                    break;
                case ArgSlot::kInt64:
                    slot.i = va_arg(ap, long long);
                    break;
                case ArgSlot::kDouble:
                    slot.d = va_arg(ap, double);
                    break;
                default:
                    slot.p = va_arg(ap, const void*);
                    break;
                }
            }
            else if (slot.kind != kind)
                ok = false; // one argument read as two different types
        }
        if (slot.kind == ArgSlot::kNone)
            ok = false; // a gap in the numbers
    }
    va_end(ap);
    if (!ok)
        return -1;

    int64_t total = 0;
    for (int i = 0; i < segCount; ++i)
    {
        const Segment<C>& s = segs[i];
        if (s.conversion)
        {
            SlotArgs one{&slots[s.arg - base]};
            int r = RunPlain(writer, context, s.text, one, 0);
            if (r < 0)
                return -1;
            total += r;
            continue;
        }
        // Literal text with "%%" standing for '%'.
        const C* q = s.literal;
        const C* end = s.literal + s.literalLength;
        while (q < end)
        {
            const C* run = q;
            while (q < end && *q != '%')
                ++q;
            if (q < end)
                ++q; // keep the first '%' of the pair
            size_t n = static_cast<size_t>(q - run);
            if (n && writer(run, n, context) == -1)
                return -1;
            total += static_cast<int64_t>(n);
            if (q < end && *q == '%')
                ++q; // drop the second
        }
    }
    return total > INT_MAX ? -1 : static_cast<int>(total);
}

} // namespace

const char* ParseFormatSpec(const char* format, FormatSpec* spec, va_list* args)
{
    if (!args)
        return ParseSpec<char, VaArgs>(format, *spec, nullptr);
    VaArgs a{args};
    return ParseSpec(format, *spec, &a);
}

const char16_t* ParseFormatSpec(const char16_t* format, FormatSpec* spec, va_list* args)
{
    if (!args)
        return ParseSpec<char16_t, VaArgs>(format, *spec, nullptr);
    VaArgs a{args};
    return ParseSpec(format, *spec, &a);
}

int FormatEngine(FormatWriter8 writer, void* context, const char* format, va_list args,
                 uint32_t options)
{
    return PlainEngine<char>(writer, context, format, args, options);
}

int FormatEngine(FormatWriter16 writer, void* context, const char16_t* format, va_list args,
                 uint32_t options)
{
    return PlainEngine<char16_t>(writer, context, format, args, options);
}

int FormatEngineOrdered(FormatWriter8 writer, void* context, const char* format, va_list args)
{
    return OrderedEngine<char>(writer, context, format, args);
}

int FormatEngineOrdered(FormatWriter16 writer, void* context, const char16_t* format, va_list args)
{
    return OrderedEngine<char16_t>(writer, context, format, args);
}

} // namespace Qv::Support

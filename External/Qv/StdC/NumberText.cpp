// Number text conversion: integer parsing and printing, the simple double parser, the exact
// decimal digit generator and the short float text.
//
// Digits of a double are produced from its exact value: the significand M and exponent E give
// the integer M * 2^E (E >= 0) or M * 5^-E scaled by 10^E (E < 0), held in a big integer on the
// stack and divided down to decimal. Rounding then looks at the exact tail, so every result is
// correctly rounded (ties to even) and no state is shared between calls.
#include "External/Qv/StdC/NumberText.h"

#include "External/Qv/StdC/String.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace Qv::Support
{
namespace
{

// ---- Integers --------------------------------------------------------------------------------

template <typename C> inline bool IsWhite(C c)
{
    uint32_t u = static_cast<std::make_unsigned_t<C>>(c);
    return u < 256 && (CharClassTable[u] & (kCharSpace | kCharBlank));
}

template <typename C> inline int DigitValue(C c)
{
    uint32_t u = static_cast<std::make_unsigned_t<C>>(c);
    if (u >= '0' && u <= '9')
        return static_cast<int>(u - '0');
    if (u >= 'a' && u <= 'z')
        return static_cast<int>(u - 'a' + 10);
    if (u >= 'A' && u <= 'Z')
        return static_cast<int>(u - 'A' + 10);
    return 99;
}

template <typename C> uint64_t ParseInteger(const C* text, const C** end, int base, bool isUnsigned)
{
    const C* p = text;
    while (IsWhite(*p))
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }
    if (base < 0 || base == 1 || base > 36)
    {
        if (end)
            *end = text;
        return 0;
    }
    if (base == 0)
    {
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        {
            base = 16;
            p += 2;
        }
        else if (p[0] == '0')
            base = 8;
        else
            base = 10;
    }
    else if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        p += 2;

    uint64_t value = 0;
    bool overflow = false;
    const C* digitsStart = p;
    for (;; ++p)
    {
        int d = DigitValue(*p);
        if (d >= base)
            break;
        uint64_t ub = static_cast<uint64_t>(base);
        if (value > (UINT64_MAX - static_cast<uint64_t>(d)) / ub)
            overflow = true;
        else
            value = value * ub + static_cast<uint64_t>(d);
    }
    if (p == digitsStart)
    {
        if (end)
            *end = text;
        return 0;
    }
    if (end)
        *end = p;
    constexpr uint64_t kMaxPos = 0x7FFFFFFFFFFFFFFFull;
    if (overflow)
    {
        errno = ERANGE;
        if (isUnsigned)
            return UINT64_MAX;
        return negative ? kMaxPos + 1 : kMaxPos;
    }
    if (!isUnsigned)
    {
        if (!negative && value > kMaxPos)
        {
            errno = ERANGE;
            return kMaxPos;
        }
        if (negative && value > kMaxPos + 1)
        {
            errno = ERANGE;
            return kMaxPos + 1;
        }
    }
    return negative ? (~value + 1) : value;
}

template <typename C> double ParseDouble(const C* text, const C** end)
{
    const C* p = text;
    while (IsWhite(*p))
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }
    double value = 0.0;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = value * 10.0 + (*p - '0');
    if (*p == '.')
    {
        ++p;
        double f = 1.0;
        for (; *p >= '0' && *p <= '9'; ++p)
        {
            f *= 0.1;
            value += (*p - '0') * f;
        }
    }
    if (*p == 'e' || *p == 'E')
    {
        ++p;
        bool negExp = false;
        if (*p == '-' || *p == '+')
        {
            negExp = *p == '-';
            ++p;
        }
        int exponent = 0;
        for (; *p >= '0' && *p <= '9'; ++p)
            if (exponent < 100000)
                exponent = exponent * 10 + (*p - '0');
        // Zero stays zero: 0 * inf would be NaN.
        if (value != 0.0)
        {
            double scale = PowerInt(10.0, exponent);
            value = negExp ? value / scale : value * scale;
        }
    }
    if (end)
        *end = p;
    return negative ? -value : value;
}

template <typename C> C* WriteInteger(int base, uint64_t magnitude, C* dst, bool negative)
{
    if (base < 2 || base > 36)
    {
        dst[0] = 0;
        return dst;
    }
    char tmp[72];
    int n = 0;
    do
    {
        int d = static_cast<int>(magnitude % static_cast<uint64_t>(base));
        tmp[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        magnitude /= static_cast<uint64_t>(base);
    } while (magnitude);
    C* p = dst;
    if (negative)
        *p++ = '-';
    while (n)
        *p++ = static_cast<C>(tmp[--n]);
    *p = 0;
    return dst;
}

// ---- Exact decimal digits --------------------------------------------------------------------

// Enough 32-bit limbs for the largest product M * 5^1074 (about 2550 bits).
constexpr int kLimbs = 84;

struct BigNum
{
    uint32_t w[kLimbs];
    int n; // limbs in use; w[n - 1] != 0 unless n == 0

    void Set(uint64_t v)
    {
        n = 0;
        while (v)
        {
            w[n++] = static_cast<uint32_t>(v);
            v >>= 32;
        }
    }
    void MulSmall(uint32_t m)
    {
        uint64_t carry = 0;
        for (int i = 0; i < n; ++i)
        {
            uint64_t t = static_cast<uint64_t>(w[i]) * m + carry;
            w[i] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        if (carry)
            w[n++] = static_cast<uint32_t>(carry);
    }
    void ShiftLeft(int bits)
    {
        if (n == 0)
            return;
        int words = bits / 32;
        int rest = bits % 32;
        w[n] = 0;
        if (rest)
        {
            for (int i = n; i > 0; --i)
                w[i] = (w[i] << rest) | (w[i - 1] >> (32 - rest));
            w[0] <<= rest;
            if (w[n])
                ++n;
        }
        if (words)
        {
            std::memmove(w + words, w, static_cast<size_t>(n) * sizeof(uint32_t));
            std::memset(w, 0, static_cast<size_t>(words) * sizeof(uint32_t));
            n += words;
        }
    }
    uint32_t DivSmall(uint32_t d)
    {
        uint64_t rem = 0;
        for (int i = n - 1; i >= 0; --i)
        {
            uint64_t cur = (rem << 32) | w[i];
            w[i] = static_cast<uint32_t>(cur / d);
            rem = cur % d;
        }
        while (n > 0 && w[n - 1] == 0)
            --n;
        return static_cast<uint32_t>(rem);
    }
};

// All significant digits of |value| (finite, nonzero), trailing zeros removed; the value is
// 0.d1d2... * 10^*decimalPoint. out holds at least 800 characters. Returns the digit count.
int ExactDigits(double value, char* out, int* decimalPoint)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    uint64_t mant = bits & ((1ull << 52) - 1);
    int biased = static_cast<int>((bits >> 52) & 0x7FF);
    uint64_t m = biased ? (mant | (1ull << 52)) : mant;
    int e = biased ? biased - 1075 : -1074;
    while (e < 0 && (m & 1) == 0)
    {
        m >>= 1;
        ++e;
    }
    BigNum big;
    big.Set(m);
    if (e >= 0)
        big.ShiftLeft(e);
    else
    {
        int k = -e;
        while (k >= 13)
        {
            big.MulSmall(1220703125u); // 5^13
            k -= 13;
        }
        static constexpr uint32_t kPow5[13] = {
            1, 5, 25, 125, 625, 3125, 15625, 78125, 390625, 1953125, 9765625, 48828125, 244140625};
        if (k)
            big.MulSmall(kPow5[k]);
    }
    uint32_t chunks[96];
    int nc = 0;
    while (big.n)
        chunks[nc++] = big.DivSmall(1000000000u);
    int len = 0;
    char tmp[12];
    for (int i = nc - 1; i >= 0; --i)
    {
        uint32_t c = chunks[i];
        for (int k = 8; k >= 0; --k)
        {
            tmp[k] = static_cast<char>('0' + c % 10);
            c /= 10;
        }
        int start = 0;
        if (i == nc - 1)
            while (start < 8 && tmp[start] == '0')
                ++start;
        for (int k = start; k < 9; ++k)
            out[len++] = tmp[k];
    }
    *decimalPoint = len + (e < 0 ? e : 0);
    while (len > 0 && out[len - 1] == '0')
        --len;
    return len;
}

// Rounds the exact digits d[0..len) to their first `keep` digits (ties to even) into out.
// Returns the number of digits written; a carry out of the first digit raises *decimalPoint and,
// with growOnCarry, writes one digit more.
int RoundDigits(const char* d, int len, int* decimalPoint, int keep, char* out, bool growOnCarry)
{
    if (keep < 0)
        return 0;
    if (keep == 0)
    {
        if (len > 0 && (d[0] > '5' || (d[0] == '5' && len > 1)))
        {
            out[0] = '1';
            ++*decimalPoint;
            return 1;
        }
        return 0;
    }
    if (keep >= len)
    {
        std::memcpy(out, d, static_cast<size_t>(len));
        std::memset(out + len, '0', static_cast<size_t>(keep - len));
        return keep;
    }
    std::memcpy(out, d, static_cast<size_t>(keep));
    char r = d[keep];
    bool up = r > '5' || (r == '5' && (len > keep + 1 || ((out[keep - 1] - '0') & 1)));
    if (!up)
        return keep;
    int i = keep - 1;
    while (i >= 0 && out[i] == '9')
        out[i--] = '0';
    if (i >= 0)
    {
        ++out[i];
        return keep;
    }
    out[0] = '1';
    ++*decimalPoint;
    if (growOnCarry)
    {
        out[keep] = '0';
        return keep + 1;
    }
    return keep;
}

bool SignBit(double v)
{
    return std::signbit(v);
}

template <typename C> void Widen(const char* src, C* dst)
{
    while ((*dst++ = static_cast<C>(static_cast<uint8_t>(*src++))) != 0)
    {
    }
}

// ---- Short float text ------------------------------------------------------------------------

template <typename C> struct TextOut
{
    C* dst;
    int size;
    int len = 0;
    bool failed = false;

    // Stores c unless the text with its NUL would pass size.
    bool Put(char c, bool fractionDigit)
    {
        if (failed)
            return false;
        if (len + 1 >= size)
        {
            failed = true;
            if (fractionDigit)
                while (len > 0 && dst[len - 1] == '0')
                    --len;
            dst[len] = 0;
            return false;
        }
        dst[len++] = static_cast<C>(c);
        dst[len] = 0;
        return true;
    }
};

int DecimalDigitCount(int v)
{
    int n = 1;
    while (v >= 10)
    {
        v /= 10;
        ++n;
    }
    return n;
}

template <typename C>
C* FloatText(double value, C* dst, int size, int precision, bool exponentAllowed)
{
    if (size <= 0)
        return nullptr;
    TextOut<C> out{dst, size};
    dst[0] = 0;
    if (std::isnan(value) || std::isinf(value))
    {
        const char* t = std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
        for (; *t; ++t)
            if (!out.Put(*t, false))
                return nullptr;
        return dst;
    }
    if (exponentAllowed)
    {
        int x = value == 0.0 ? 0 : static_cast<int>(std::floor(std::log10(std::fabs(value))));
        if (x >= precision || x < -4)
        {
            int ax = x < 0 ? -x : x;
            int expDigits = DecimalDigitCount(ax);
            // Scale in two steps so that neither power of ten leaves the double range.
            double mantissa = value;
            int half = x / 2;
            mantissa =
                half >= 0 ? mantissa / PowerInt(10.0, half) : mantissa * PowerInt(10.0, -half);
            int restExp = x - half;
            mantissa = restExp >= 0 ? mantissa / PowerInt(10.0, restExp)
                                    : mantissa * PowerInt(10.0, -restExp);
            if (!FloatText(mantissa, dst, size - expDigits - 2, precision - 1, false))
            {
                return nullptr;
            }
            out.len = static_cast<int>(StringLength(dst));
            char expText[16];
            int n = 0;
            expText[n++] = 'e';
            expText[n++] = x < 0 ? '-' : '+';
            char digits[12];
            WriteInteger(10, static_cast<uint64_t>(ax), digits, false);
            for (int i = 0; digits[i]; ++i)
                expText[n++] = digits[i];
            for (int i = 0; i < n; ++i)
                if (!out.Put(expText[i], false))
                    return nullptr;
            return dst;
        }
    }
    char digits[kDigitBufferSize];
    int dp = 0, sign = 0;
    DigitsFixed(value, 8, &dp, &sign, digits);
    int count = static_cast<int>(std::strlen(digits));
    if (value < 0 && !out.Put('-', false))
        return nullptr;
    if (dp <= 0 && !out.Put('0', false))
        return nullptr;
    for (int i = 0; i < dp; ++i)
        if (!out.Put(digits[i], false))
            return nullptr;
    // Fraction: -dp leading zeros when the point lies before the digits, then the digits after
    // the point, up to the precision and the last non-zero one.
    int lead = dp < 0 ? -dp : 0;
    int fracStart = dp > 0 ? dp : 0;
    int lastNonZero = -1; // index into the fraction
    for (int i = fracStart; i < count; ++i)
        if (digits[i] != '0')
            lastNonZero = lead + (i - fracStart);
    if (lastNonZero >= 0 && precision > 0)
    {
        if (!out.Put('.', false))
            return nullptr;
        int limit = lastNonZero + 1 < precision ? lastNonZero + 1 : precision;
        for (int k = 0; k < limit; ++k)
        {
            char c = k < lead ? '0' : digits[fracStart + (k - lead)];
            if (!out.Put(c, true))
                return nullptr;
        }
    }
    return dst;
}

template <typename C> int ReduceText(C* text, int length)
{
    if (length < 0)
    {
        length = 0;
        while (text[length])
            ++length;
    }
    int dot = -1, expPos = length;
    for (int i = 0; i < length; ++i)
    {
        if (text[i] == '.' && dot < 0)
            dot = i;
        if ((text[i] == 'e' || text[i] == 'E') && expPos == length)
            expPos = i;
    }
    if (dot >= 0 && dot < expPos)
    {
        int cut = expPos;
        while (cut - 1 > dot && text[cut - 1] == '0')
            --cut;
        if (cut - 1 == dot)
            --cut;
        if (cut != expPos)
        {
            for (int i = expPos; i < length; ++i)
                text[cut + i - expPos] = text[i];
            length -= expPos - cut;
            text[length] = 0;
        }
    }
    bool onlyZeros = length > 0;
    for (int i = 0; i < length; ++i)
        if (text[i] != '0' && text[i] != '.')
            onlyZeros = false;
    if (onlyZeros)
    {
        text[0] = '0';
        text[1] = 0;
        return 1;
    }
    if (length >= 3 && text[0] == '0' && text[1] == '.')
    {
        for (int i = 0; i < length; ++i)
            text[i] = text[i + 1];
        --length;
    }
    text[length] = 0;
    return length;
}

} // namespace

int64_t ParseInt64(const char* text, const char** end, int base)
{
    return static_cast<int64_t>(ParseInteger(text, end, base, false));
}
int64_t ParseInt64(const char16_t* text, const char16_t** end, int base)
{
    return static_cast<int64_t>(ParseInteger(text, end, base, false));
}
uint64_t ParseUInt64(const char* text, const char** end, int base)
{
    return ParseInteger(text, end, base, true);
}
uint64_t ParseUInt64(const char16_t* text, const char16_t** end, int base)
{
    return ParseInteger(text, end, base, true);
}

double ParseDoubleSimple(const char* text, const char** end)
{
    return ParseDouble(text, end);
}
double ParseDoubleSimple(const char16_t* text, const char16_t** end)
{
    return ParseDouble(text, end);
}

char* IntegerToText(int base, uint64_t magnitude, char* dst, bool negative)
{
    return WriteInteger(base, magnitude, dst, negative);
}
char16_t* IntegerToText(int base, uint64_t magnitude, char16_t* dst, bool negative)
{
    return WriteInteger(base, magnitude, dst, negative);
}

template <typename C> static C* SignedToText(int64_t value, uint64_t asUnsigned, C* dst, int base)
{
    if (base == 10 && value < 0)
        return WriteInteger(10, ~static_cast<uint64_t>(value) + 1, dst, true);
    return WriteInteger(base, asUnsigned, dst, false);
}

char* Int32ToText(int32_t value, char* dst, int base)
{
    return SignedToText(value, static_cast<uint32_t>(value), dst, base);
}
char16_t* Int32ToText(int32_t value, char16_t* dst, int base)
{
    return SignedToText(value, static_cast<uint32_t>(value), dst, base);
}
char* UInt32ToText(uint32_t value, char* dst, int base)
{
    return WriteInteger(base, value, dst, false);
}
char16_t* UInt32ToText(uint32_t value, char16_t* dst, int base)
{
    return WriteInteger(base, value, dst, false);
}
char* Int64ToText(int64_t value, char* dst, int base)
{
    return SignedToText(value, static_cast<uint64_t>(value), dst, base);
}
char16_t* Int64ToText(int64_t value, char16_t* dst, int base)
{
    return SignedToText(value, static_cast<uint64_t>(value), dst, base);
}
char* UInt64ToText(uint64_t value, char* dst, int base)
{
    return WriteInteger(base, value, dst, false);
}
char16_t* UInt64ToText(uint64_t value, char16_t* dst, int base)
{
    return WriteInteger(base, value, dst, false);
}

namespace
{

// The fast path of the digit generators: the standard library's correctly rounded conversions
// with a precision (exact, ties to even, as printf) for the counts that formatting asks for;
// larger counts and values go to the exact big-number digits. Answers false to fall back.
constexpr int kFastDigitLimit = 60;

bool FastDigitsSignificant(double value, int n, int* decimalPoint, char* dst)
{
    if (n < 1 || n > kFastDigitLimit)
        return false;
    char text[kFastDigitLimit + 16];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, std::fabs(value),
                                                 std::chars_format::scientific, n - 1);
    if (r.ec != std::errc())
        return false;
    // "d.ddd...e+XX" or "de+XX".
    const char* p = text;
    int count = 0;
    for (; p < r.ptr && *p != 'e'; ++p)
        if (*p != '.')
            dst[count++] = *p;
    if (count != n || p == r.ptr)
        return false;
    dst[count] = 0;
    int exponent = 0;
    std::from_chars(p[1] == '+' ? p + 2 : p + 1, r.ptr, exponent);
    *decimalPoint = exponent + 1;
    return true;
}

bool FastDigitsFixed(double value, int n, int* decimalPoint, char* dst)
{
    const double magnitude = std::fabs(value);
    if (n < 0 || n > kFastDigitLimit || !(magnitude < 1e20))
        return false;
    char text[kFastDigitLimit + 40];
    const std::to_chars_result r =
        std::to_chars(text, text + sizeof text, magnitude, std::chars_format::fixed, n);
    if (r.ec != std::errc())
        return false;
    // The digits without the point and without leading zeros.
    int count = 0;
    for (const char* p = text; p < r.ptr; ++p)
        if (*p != '.' && (count > 0 || *p != '0'))
            dst[count++] = *p;
    dst[count] = 0;
    *decimalPoint = count ? count - n : -n;
    return true;
}

} // namespace

char* DigitsSignificant(double value, int n, int* decimalPoint, int* sign, char* dst)
{
    *sign = SignBit(value) ? 1 : 0;
    if (n < 0)
        n = 0;
    if (n > kMaxDigitCount)
        n = kMaxDigitCount;
    if (!std::isfinite(value))
    {
        *decimalPoint = 0;
        dst[0] = 0;
        return dst;
    }
    if (value == 0.0)
    {
        std::memset(dst, '0', static_cast<size_t>(n));
        dst[n] = 0;
        *decimalPoint = 1;
        return dst;
    }
    if (FastDigitsSignificant(value, n, decimalPoint, dst))
        return dst;
    char exact[800];
    int dp = 0;
    int len = ExactDigits(value, exact, &dp);
    int count = RoundDigits(exact, len, &dp, n, dst, false);
    dst[count] = 0;
    *decimalPoint = dp;
    return dst;
}

char* DigitsFixed(double value, int n, int* decimalPoint, int* sign, char* dst)
{
    *sign = SignBit(value) ? 1 : 0;
    if (n < 0)
        n = 0;
    if (n > kMaxDigitCount)
        n = kMaxDigitCount;
    dst[0] = 0;
    if (!std::isfinite(value))
    {
        *decimalPoint = 0;
        return dst;
    }
    if (value == 0.0)
    {
        *decimalPoint = -n;
        return dst;
    }
    if (FastDigitsFixed(value, n, decimalPoint, dst))
        return dst;
    char exact[800];
    int dp = 0;
    int len = ExactDigits(value, exact, &dp);
    int keep = dp + n;
    if (keep > kMaxDigitCount)
    {
        // More digits than any caller's buffer holds: keep the leading ones, rounded there.
        keep = kMaxDigitCount;
    }
    int count = RoundDigits(exact, len, &dp, keep, dst, keep == dp + n);
    dst[count] = 0;
    // Unclamped, the point sits n digits before the end; clamped, the missing digits are zeros.
    *decimalPoint = count ? dp : -n;
    return dst;
}

char16_t* DigitsSignificant(double value, int n, int* decimalPoint, int* sign, char16_t* dst)
{
    char tmp[kDigitBufferSize];
    DigitsSignificant(value, n, decimalPoint, sign, tmp);
    Widen(tmp, dst);
    return dst;
}

char16_t* DigitsFixed(double value, int n, int* decimalPoint, int* sign, char16_t* dst)
{
    char tmp[kDigitBufferSize];
    DigitsFixed(value, n, decimalPoint, sign, tmp);
    Widen(tmp, dst);
    return dst;
}

char* FloatToText(double value, char* dst, int size, int precision, bool exponentAllowed)
{
    return FloatText(value, dst, size, precision, exponentAllowed);
}
char16_t* FloatToText(double value, char16_t* dst, int size, int precision, bool exponentAllowed)
{
    return FloatText(value, dst, size, precision, exponentAllowed);
}

int ReduceFloatText(char* text, int length)
{
    return ReduceText(text, length);
}
int ReduceFloatText(char16_t* text, int length)
{
    return ReduceText(text, length);
}

double PowerInt(double x, int n)
{
    uint32_t k = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    double result = 1.0;
    double base = x;
    while (k)
    {
        if (k & 1)
            result *= base;
        base *= base;
        k >>= 1;
    }
    return n < 0 ? 1.0 / result : result;
}

} // namespace Qv::Support

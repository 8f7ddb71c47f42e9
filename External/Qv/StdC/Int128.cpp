// 128-bit integer arithmetic and text. The arithmetic works on the four 32-bit words, taken two
// at a time as 64-bit halves; signed values share the unsigned code and differ only in
// comparison, division (magnitudes, the quotient negated when the signs differ, the remainder
// carrying the dividend's sign), base-10 text and the floating-point conversions.
#include "External/Qv/StdC/Int128.h"

#include "External/Qv/StdC/String.h"

#include <cmath>

namespace Qv::Support
{

struct Int128Ops
{
    template <typename S, bool B> static uint32_t* Words(Int128Base<S, B>& v) { return v.m_words; }
    template <typename S, bool B> static const uint32_t* Words(const Int128Base<S, B>& v)
    {
        return v.m_words;
    }
};

namespace
{

struct Pair
{
    uint64_t lo;
    uint64_t hi;
};

template <typename V> Pair Load(const V& v)
{
    const uint32_t* w = Int128Ops::Words(v);
    return {uint64_t(w[0]) | uint64_t(w[1]) << 32, uint64_t(w[2]) | uint64_t(w[3]) << 32};
}

template <typename V> V Make(Pair p)
{
    return V(uint32_t(p.lo), uint32_t(p.lo >> 32), uint32_t(p.hi), uint32_t(p.hi >> 32));
}

bool IsZero(Pair a)
{
    return (a.lo | a.hi) == 0;
}
bool Equal(Pair a, Pair b)
{
    return a.lo == b.lo && a.hi == b.hi;
}
bool Less(Pair a, Pair b)
{
    return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo;
}
bool IsTopBitSet(Pair a)
{
    return (a.hi >> 63) != 0;
}

Pair Add(Pair a, Pair b)
{
    const uint64_t lo = a.lo + b.lo;
    return {lo, a.hi + b.hi + (lo < a.lo ? 1 : 0)};
}

Pair Sub(Pair a, Pair b)
{
    return {a.lo - b.lo, a.hi - b.hi - (a.lo < b.lo ? 1 : 0)};
}

Pair Negate(Pair a)
{
    return Sub({0, 0}, a);
}

// The low 128 bits of the product, from the 32-bit partial products that reach them.
Pair Mul(Pair a, Pair b)
{
    const uint32_t x[4] = {uint32_t(a.lo), uint32_t(a.lo >> 32), uint32_t(a.hi),
                           uint32_t(a.hi >> 32)};
    const uint32_t y[4] = {uint32_t(b.lo), uint32_t(b.lo >> 32), uint32_t(b.hi),
                           uint32_t(b.hi >> 32)};
    uint32_t r[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i)
    {
        uint64_t carry = 0;
        for (int j = 0; i + j < 4; ++j)
        {
            const uint64_t t = uint64_t(x[i]) * y[j] + r[i + j] + carry;
            r[i + j] = uint32_t(t);
            carry = t >> 32;
        }
    }
    return {uint64_t(r[0]) | uint64_t(r[1]) << 32, uint64_t(r[2]) | uint64_t(r[3]) << 32};
}

// Logical shifts by 0..127.
Pair ShiftLeft(Pair a, uint32_t n)
{
    if (n == 0)
        return a;
    if (n >= 64)
        return {0, a.lo << (n - 64)};
    return {a.lo << n, a.hi << n | a.lo >> (64 - n)};
}

Pair ShiftRight(Pair a, uint32_t n)
{
    if (n == 0)
        return a;
    if (n >= 64)
        return {a.hi >> (n - 64), 0};
    return {a.lo >> n | a.hi << (64 - n), a.hi >> n};
}

// Left by n; a negative n shifts right; 128 or more either way gives 0.
Pair Shift(Pair a, int32_t n)
{
    const int64_t count = n;
    if (count <= -128 || count >= 128)
        return {0, 0};
    return count >= 0 ? ShiftLeft(a, uint32_t(count)) : ShiftRight(a, uint32_t(-count));
}

int32_t HighestBit(Pair a)
{
    if (a.hi)
        return 127 - __builtin_clzll(a.hi);
    return a.lo ? 63 - __builtin_clzll(a.lo) : -1;
}

// Unsigned long division, one bit at a time from the dividend's highest set bit. A zero
// divisor gives quotient 0 and remainder a.
void DivMod(Pair a, Pair b, Pair& q, Pair& r)
{
    q = {0, 0};
    r = {0, 0};
    if (IsZero(b))
    {
        r = a;
        return;
    }
    if (a.hi == 0 && b.hi == 0)
    {
        q = {a.lo / b.lo, 0};
        r = {a.lo % b.lo, 0};
        return;
    }
    for (int32_t n = HighestBit(a); n >= 0; --n)
    {
        // r < b here, so a remainder whose top bit falls off is certainly at least b.
        const bool carry = IsTopBitSet(r);
        r = ShiftLeft(r, 1);
        r.lo |= (n >= 64 ? a.hi >> (n - 64) : a.lo >> n) & 1;
        if (carry || !Less(r, b))
        {
            r = Sub(r, b);
            if (n >= 64)
                q.hi |= uint64_t(1) << (n - 64);
            else
                q.lo |= uint64_t(1) << n;
        }
    }
}

// Signed division truncating toward zero: a == q * b + r, r has the sign of a.
void DivModSigned(Pair a, Pair b, Pair& q, Pair& r)
{
    const bool negA = IsTopBitSet(a);
    const bool negB = IsTopBitSet(b);
    DivMod(negA ? Negate(a) : a, negB ? Negate(b) : b, q, r);
    if (negA != negB)
        q = Negate(q);
    if (negA)
        r = Negate(r);
}

// Divides in place by a 32-bit divisor; answers the remainder.
uint32_t DivideSmall(Pair& a, uint32_t d)
{
    uint32_t w[4] = {uint32_t(a.lo), uint32_t(a.lo >> 32), uint32_t(a.hi), uint32_t(a.hi >> 32)};
    uint64_t rem = 0;
    for (int i = 3; i >= 0; --i)
    {
        const uint64_t cur = rem << 32 | w[i];
        w[i] = uint32_t(cur / d);
        rem = cur % d;
    }
    a = {uint64_t(w[0]) | uint64_t(w[1]) << 32, uint64_t(w[2]) | uint64_t(w[3]) << 32};
    return uint32_t(rem);
}

// The magnitude of a floating-point value truncated to 64 bits.
uint64_t Magnitude64(double value)
{
    const double m = std::fabs(value);
    if (std::isnan(m))
        return 0;
    return m < 18446744073709551616.0 ? uint64_t(m) : ~uint64_t(0);
}

long double ToLongDouble(Pair a)
{
    return (long double)(a.hi >> 32) * 79228162514264337593543950336.0L // 2^96
           + (long double)uint32_t(a.hi) * 18446744073709551616.0L      // 2^64
           + (long double)(a.lo >> 32) * 4294967296.0L + (long double)uint32_t(a.lo);
}

// ---- Parts and bits ----------------------------------------------------------------------------

template <typename V> uint64_t GetPart(const V& v, int32_t index, int32_t bits)
{
    if (index < 0 || index >= 128 / bits)
        return 0;
    const Pair p = Load(v);
    const int32_t shift = index * bits;
    const uint64_t half = shift >= 64 ? p.hi : p.lo;
    const uint64_t mask = bits == 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1;
    return (half >> (shift & 63)) & mask;
}

template <typename V> void SetPart(V& v, int32_t index, int32_t bits, uint64_t value)
{
    if (index < 0 || index >= 128 / bits)
        return;
    Pair p = Load(v);
    const int32_t shift = index * bits;
    uint64_t& half = shift >= 64 ? p.hi : p.lo;
    const uint64_t mask = (bits == 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1) << (shift & 63);
    half = (half & ~mask) | ((value << (shift & 63)) & mask);
    v = Make<V>(p);
}

// ---- Text --------------------------------------------------------------------------------------

bool IsParseSpace(char c)
{
    return IsSpace(c) != 0;
}
bool IsParseSpace(char16_t c)
{
    return c <= 126 && IsSpace(c);
}

int32_t DigitValue(uint32_t c)
{
    if (c >= '0' && c <= '9')
        return int32_t(c - '0');
    if (c >= 'a' && c <= 'f')
        return int32_t(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return int32_t(c - 'A' + 10);
    return 99;
}

template <typename C> Pair ParseText(const C* text, const C** end, int32_t base)
{
    if (!text)
    {
        if (end)
            *end = text;
        return {0, 0};
    }
    const C* p = text;
    while (IsParseSpace(*p))
        ++p;
    bool negative = false;
    if (*p == C('+') || *p == C('-'))
    {
        negative = *p == C('-');
        ++p;
    }
    if (base < 0 || base == 1 || base > 36)
    {
        if (end)
            *end = text;
        return {0, 0};
    }
    if (base == 0)
        base = *p == C('0') ? 8 : 10;
    if (base != 2 && base != 10 && base != 16)
    {
        if (end)
            *end = nullptr;
        return {0, 0};
    }
    if (base == 16 && p[0] == C('0') && (p[1] == C('x') || p[1] == C('X')))
        p += 2;

    const int32_t maxDigits = base == 2 ? 128 : base == 10 ? 39 : 32;
    const uint32_t shift = base == 2 ? 1 : 4;
    Pair value{0, 0};
    int32_t digits = 0;
    for (; digits < maxDigits; ++digits, ++p)
    {
        const int32_t d = DigitValue(uint32_t(*p));
        if (d >= base)
            break;
        if (base == 10)
            value = Add(Mul(value, {10, 0}), {uint64_t(d), 0});
        else
            value = {value.lo << shift | uint64_t(d), value.hi << shift | value.lo >> (64 - shift)};
    }
    if (end)
        *end = digits ? p : text;
    return negative ? Negate(value) : value;
}

// Narrow text of a value into out (kInt128TextSize + 1 characters); answers the length.
size_t FormatNarrow(Pair v, bool asSigned, int32_t base, char* out)
{
    static const char kDigits[] = "0123456789abcdef";
    size_t n = 0;
    if (base == 2)
    {
        int32_t bit = HighestBit(v);
        if (bit < 0)
            out[n++] = '0';
        for (; bit >= 0; --bit)
            out[n++] = char('0' + ((bit >= 64 ? v.hi >> (bit - 64) : v.lo >> bit) & 1));
    }
    else if (base == 10)
    {
        if (asSigned && IsTopBitSet(v))
        {
            out[n++] = '-';
            v = Negate(v); // the smallest value stays 2^127 as an unsigned magnitude
        }
        char digits[40];
        size_t count = 0;
        do
            digits[count++] = char('0' + DivideSmall(v, 10));
        while (!IsZero(v));
        while (count)
            out[n++] = digits[--count];
    }
    else if (base == 16)
    {
        out[n++] = '0';
        out[n++] = 'x';
        for (int32_t i = 31; i >= 0; --i)
            out[n++] = kDigits[(i >= 16 ? v.hi >> ((i - 16) * 4) : v.lo >> (i * 4)) & 15];
    }
    out[n] = 0;
    return n;
}

template <typename C>
C* FormatText(Pair v, bool asSigned, C* buffer, size_t size, C** end, int32_t base)
{
    char text[kInt128TextSize + 1];
    const size_t length = FormatNarrow(v, asSigned, base, text);
    if (!buffer || length >= size)
    {
        if (buffer && size > 0)
            buffer[0] = 0;
        if (end)
            *end = buffer;
        return nullptr;
    }
    for (size_t i = 0; i <= length; ++i)
        buffer[i] = C(uint8_t(text[i]));
    if (end)
        *end = buffer + length;
    return buffer;
}

} // namespace

// ---- The shared operator set ---------------------------------------------------------------

template <typename Self, bool Signed>
uint8_t Int128Base<Self, Signed>::GetUInt8(int32_t index) const
{
    return uint8_t(GetPart(self(), index, 8));
}
template <typename Self, bool Signed>
uint16_t Int128Base<Self, Signed>::GetUInt16(int32_t index) const
{
    return uint16_t(GetPart(self(), index, 16));
}
template <typename Self, bool Signed>
uint32_t Int128Base<Self, Signed>::GetUInt32(int32_t index) const
{
    return uint32_t(GetPart(self(), index, 32));
}
template <typename Self, bool Signed>
uint64_t Int128Base<Self, Signed>::GetUInt64(int32_t index) const
{
    return GetPart(self(), index, 64);
}
template <typename Self, bool Signed>
void Int128Base<Self, Signed>::SetUInt8(int32_t index, uint8_t value)
{
    SetPart(self(), index, 8, value);
}
template <typename Self, bool Signed>
void Int128Base<Self, Signed>::SetUInt16(int32_t index, uint16_t value)
{
    SetPart(self(), index, 16, value);
}
template <typename Self, bool Signed>
void Int128Base<Self, Signed>::SetUInt32(int32_t index, uint32_t value)
{
    SetPart(self(), index, 32, value);
}
template <typename Self, bool Signed>
void Int128Base<Self, Signed>::SetUInt64(int32_t index, uint64_t value)
{
    SetPart(self(), index, 64, value);
}
template <typename Self, bool Signed> bool Int128Base<Self, Signed>::GetBit(int32_t bit) const
{
    return GetPart(self(), bit, 1) != 0;
}
template <typename Self, bool Signed> void Int128Base<Self, Signed>::SetBit(int32_t bit, bool value)
{
    SetPart(self(), bit, 1, value ? 1 : 0);
}

template <typename Self, bool Signed>
Self Int128Base<Self, Signed>::Parse(const char* text, const char** end, int32_t base)
{
    return Make<Self>(ParseText(text, end, base));
}
template <typename Self, bool Signed>
Self Int128Base<Self, Signed>::Parse(const char16_t* text, const char16_t** end, int32_t base)
{
    return Make<Self>(ParseText(text, end, base));
}
template <typename Self, bool Signed>
char* Int128Base<Self, Signed>::Format(char* buffer, size_t size, char** end, int32_t base) const
{
    return FormatText(Load(self()), Signed, buffer, size, end, base);
}
template <typename Self, bool Signed>
char16_t* Int128Base<Self, Signed>::Format(char16_t* buffer, size_t size, char16_t** end,
                                           int32_t base) const
{
    return FormatText(Load(self()), Signed, buffer, size, end, base);
}

template <typename Self, bool Signed> Self& Int128Base<Self, Signed>::operator+=(const Self& b)
{
    return self() = Make<Self>(Add(Load(self()), Load(b)));
}
template <typename Self, bool Signed> Self& Int128Base<Self, Signed>::operator-=(const Self& b)
{
    return self() = Make<Self>(Sub(Load(self()), Load(b)));
}
template <typename Self, bool Signed> Self& Int128Base<Self, Signed>::operator*=(const Self& b)
{
    return self() = Make<Self>(Mul(Load(self()), Load(b)));
}
template <typename Self, bool Signed> Self& Int128Base<Self, Signed>::operator/=(const Self& b)
{
    Pair q, r;
    if constexpr (Signed)
        DivModSigned(Load(self()), Load(b), q, r);
    else
        DivMod(Load(self()), Load(b), q, r);
    return self() = Make<Self>(q);
}
template <typename Self, bool Signed> Self& Int128Base<Self, Signed>::operator%=(const Self& b)
{
    Pair q, r;
    if constexpr (Signed)
        DivModSigned(Load(self()), Load(b), q, r);
    else
        DivMod(Load(self()), Load(b), q, r);
    return self() = Make<Self>(r);
}
template <typename Self, bool Signed> Self& Int128Base<Self, Signed>::operator&=(const Self& b)
{
    for (int i = 0; i < 4; ++i)
        m_words[i] &= b.m_words[i];
    return self();
}
template <typename Self, bool Signed> Self& Int128Base<Self, Signed>::operator|=(const Self& b)
{
    for (int i = 0; i < 4; ++i)
        m_words[i] |= b.m_words[i];
    return self();
}
template <typename Self, bool Signed> Self& Int128Base<Self, Signed>::operator^=(const Self& b)
{
    for (int i = 0; i < 4; ++i)
        m_words[i] ^= b.m_words[i];
    return self();
}
template <typename Self, bool Signed> Self& Int128Base<Self, Signed>::operator<<=(int32_t n)
{
    return self() = Make<Self>(Shift(Load(self()), n));
}
template <typename Self, bool Signed> Self& Int128Base<Self, Signed>::operator>>=(int32_t n)
{
    return self() = Make<Self>(Shift(Load(self()), n == INT32_MIN ? INT32_MAX : -n));
}
template <typename Self, bool Signed> Self Int128Base<Self, Signed>::operator-() const
{
    return Make<Self>(Negate(Load(self())));
}
template <typename Self, bool Signed> Self Int128Base<Self, Signed>::operator~() const
{
    return Self(~m_words[0], ~m_words[1], ~m_words[2], ~m_words[3]);
}

template <typename Self, bool Signed> bool Int128Base<Self, Signed>::Equals(const Self& b) const
{
    return Equal(Load(self()), Load(b));
}
template <typename Self, bool Signed> bool Int128Base<Self, Signed>::IsLess(const Self& b) const
{
    const Pair x = Load(self());
    const Pair y = Load(b);
    if (Signed && IsTopBitSet(x) != IsTopBitSet(y))
        return IsTopBitSet(x);
    return Less(x, y);
}

template class Int128Base<UInt128, false>;
template class Int128Base<Int128, true>;

// ---- What differs: floating-point conversions --------------------------------------------------

UInt128::UInt128(float value) : UInt128(Magnitude64(value))
{
    if (value < 0)
        *this = -*this;
}
UInt128::UInt128(double value) : UInt128(Magnitude64(value)) {}
UInt128::UInt128(const Int128& value) : UInt128(Make<UInt128>(Load(value))) {}

UInt128::operator float() const
{
    return float(ToLongDouble(Load(*this)));
}
UInt128::operator double() const
{
    return double(ToLongDouble(Load(*this)));
}

Int128::Int128(float value) : Int128(Magnitude64(value))
{
    if (value < 0)
        *this = -*this;
}
Int128::Int128(double value) : Int128(Magnitude64(value))
{
    if (value < 0)
        *this = -*this;
}
// Magnitude64 answers an unsigned value, so the constructors above zero-extend it.
Int128::Int128(const UInt128& value) : Int128(Make<Int128>(Load(value))) {}

Int128::operator float() const
{
    return float(double(*this));
}
Int128::operator double() const
{
    const Pair p = Load(*this);
    return IsTopBitSet(p) ? -double(ToLongDouble(Negate(p))) : double(ToLongDouble(p));
}

} // namespace Qv::Support

// 128-bit integers: UInt128 (unsigned) and Int128 (signed, two's complement). Each holds four
// 32-bit words, least significant first; Int128 is negative when bit 31 of word 3 is set.
//
// Every operation wraps modulo 2^128. Division truncates toward zero and keeps
// a == (a / b) * b + a % b, as the built-in integers do (Int128: -7 / 2 is -3, -7 % 2 is -1);
// a zero divisor answers quotient 0 and remainder a (the same identity, never a trap). Shifts are
// logical for both types (>> of a negative Int128 fills with zeros); a negative count shifts the
// other way and a count of 128 or more gives 0.
//
// Text: Parse reads bases 2, 10 and 16 (at most 128, 39 or 32 digits; base 0 picks 10, or 8
// after a leading "0", and base 8 reads nothing); Format writes bases 2, 10 and 16 and never
// writes past the size it is given.
//
// Entry points: UInt128 and Int128 (four 32-bit words, least significant first): construction from
// words, integers (sign-extended when signed), floats (the magnitude truncated to 64 bits; a
// negative float negates for both types, a negative double only for Int128) and text; conversions
// to integers (low bits) and floats; parts by index (GetUInt8 ... SetUInt64, out of range reads 0
// and writes nothing), GetBit / SetBit; all arithmetic, bitwise, shift, increment and comparison
// operators, modulo 2^128. Division truncates toward zero and keeps a == q * b + r (Int128 -7 / 2
// is -3 remainder -1); a zero divisor answers quotient 0, remainder a. Shifts are logical for both
// types; a negative count shifts the other way. Parse (bases 2, 10, 16, with base 0 choosing 10, or
// 8 after a leading "0", which reads nothing and leaves end null; at most 128, 39 or 32 digits; end
// at the start when no digit was read) and Format (bases 2, 10, 16 into a buffer of a given size,
// kInt128TextSize for any value; too small a buffer gets the empty text and a null answer), narrow
// and char16_t.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace Qv::Support
{

// Characters Format may need: 128 binary digits and the NUL.
constexpr size_t kInt128TextSize = 129;

class Int128;
class UInt128;
struct Int128Ops;

// The one operator set of both types: Self is the type itself, Signed chooses the signed
// division, comparison and base-10 text.
template <typename Self, bool Signed> class Int128Base
{
public:
    constexpr Int128Base() : m_words{0, 0, 0, 0} {}
    constexpr Int128Base(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3)
        : m_words{w0, w1, w2, w3}
    {
    }
    constexpr Int128Base(uint32_t low, uint32_t high) : m_words{low, high, 0, 0} {}
    // Unsigned values are zero-extended, signed ones sign-extended.
    template <std::integral T> constexpr Int128Base(T value) : m_words{0, 0, 0, 0}
    {
        SetFromInteger(value);
    }
    Int128Base(const char* text, int32_t base) { *this = Parse(text, nullptr, base); }
    Int128Base(const char16_t* text, int32_t base) { *this = Parse(text, nullptr, base); }

    // The low bits.
    template <std::integral T> explicit constexpr operator T() const
    {
        return static_cast<T>(uint64_t(m_words[0]) | uint64_t(m_words[1]) << 32);
    }

    // Parts by index, 0 the least significant; an index out of range reads 0 and writes nothing.
    uint8_t GetUInt8(int32_t index) const;
    uint16_t GetUInt16(int32_t index) const;
    uint32_t GetUInt32(int32_t index) const;
    uint64_t GetUInt64(int32_t index) const;
    void SetUInt8(int32_t index, uint8_t value);
    void SetUInt16(int32_t index, uint16_t value);
    void SetUInt32(int32_t index, uint32_t value);
    void SetUInt64(int32_t index, uint64_t value);
    bool GetBit(int32_t bit) const;
    void SetBit(int32_t bit, bool value);

    bool IsZero() const { return (m_words[0] | m_words[1] | m_words[2] | m_words[3]) == 0; }
    bool IsNonZero() const { return !IsZero(); }

    // Reads optional white space, one sign and the digits of the base; a "-" negates (by two's
    // complement). end gets the position after the last digit read; the start of the text when
    // no digit was read or the base is outside 0 and 2..36; null for a base in range that is not
    // 2, 10 or 16.
    static Self Parse(const char* text, const char** end, int32_t base);
    static Self Parse(const char16_t* text, const char16_t** end, int32_t base);
    // Writes the text in base 2 (no leading zeros), 10 or 16 ("0x" and 32 lower-case digits);
    // any other base writes the empty text. Int128 writes "-" and the magnitude of a negative
    // value in base 10, the two's complement bits in bases 2 and 16. Answers buffer, with end at
    // the NUL; when the text does not fit in size characters, writes the empty text (size > 0)
    // and answers null.
    char* Format(char* buffer, size_t size, char** end, int32_t base) const;
    char16_t* Format(char16_t* buffer, size_t size, char16_t** end, int32_t base) const;

    Self& operator+=(const Self& b);
    Self& operator-=(const Self& b);
    Self& operator*=(const Self& b);
    Self& operator/=(const Self& b);
    Self& operator%=(const Self& b);
    Self& operator&=(const Self& b);
    Self& operator|=(const Self& b);
    Self& operator^=(const Self& b);
    Self& operator<<=(int32_t n);
    Self& operator>>=(int32_t n);
    Self& operator++() { return *this += Self(1); }
    Self& operator--() { return *this -= Self(1); }
    Self operator++(int)
    {
        Self old = self();
        ++*this;
        return old;
    }
    Self operator--(int)
    {
        Self old = self();
        --*this;
        return old;
    }
    Self operator-() const;
    Self operator~() const;

    friend Self operator+(Self a, const Self& b) { return a += b; }
    friend Self operator-(Self a, const Self& b) { return a -= b; }
    friend Self operator*(Self a, const Self& b) { return a *= b; }
    friend Self operator/(Self a, const Self& b) { return a /= b; }
    friend Self operator%(Self a, const Self& b) { return a %= b; }
    friend Self operator&(Self a, const Self& b) { return a &= b; }
    friend Self operator|(Self a, const Self& b) { return a |= b; }
    friend Self operator^(Self a, const Self& b) { return a ^= b; }
    friend Self operator<<(Self a, int32_t n) { return a <<= n; }
    friend Self operator>>(Self a, int32_t n) { return a >>= n; }
    friend bool operator==(const Self& a, const Self& b) { return a.Equals(b); }
    friend bool operator<(const Self& a, const Self& b) { return a.IsLess(b); }
    friend bool operator!=(const Self& a, const Self& b) { return !(a == b); }
    friend bool operator>(const Self& a, const Self& b) { return b < a; }
    friend bool operator<=(const Self& a, const Self& b) { return !(b < a); }
    friend bool operator>=(const Self& a, const Self& b) { return !(a < b); }

protected:
    friend struct Int128Ops;
    Self& self() { return static_cast<Self&>(*this); }
    const Self& self() const { return static_cast<const Self&>(*this); }
    bool Equals(const Self& b) const;
    bool IsLess(const Self& b) const;
    template <typename T> constexpr void SetFromInteger(T value)
    {
        const uint64_t low = static_cast<uint64_t>(value);
        uint32_t fill = 0;
        if constexpr (std::is_signed_v<T>)
            fill = value < 0 ? 0xFFFFFFFFu : 0u;
        m_words[0] = uint32_t(low);
        m_words[1] = uint32_t(low >> 32);
        m_words[2] = fill;
        m_words[3] = fill;
    }

    uint32_t m_words[4];
};

class UInt128 : public Int128Base<UInt128, false>
{
public:
    using Int128Base::Int128Base;
    // The magnitude truncated toward zero to 64 bits (NaN gives 0, larger magnitudes the largest
    // 64-bit value); a negative float is negated, a negative double is not.
    explicit UInt128(float value);
    explicit UInt128(double value);
    explicit UInt128(const Int128& value);

    explicit operator float() const;
    explicit operator double() const;
};

class Int128 : public Int128Base<Int128, true>
{
public:
    using Int128Base::Int128Base;
    // The magnitude truncated toward zero to 64 bits (NaN gives 0, larger magnitudes the largest
    // 64-bit value), negated when the value is negative.
    explicit Int128(float value);
    explicit Int128(double value);
    explicit Int128(const UInt128& value);

    explicit operator float() const;
    explicit operator double() const;

    bool IsNegative() const { return (m_words[3] & 0x80000000u) != 0; }
    bool IsNonNegative() const { return !IsNegative(); }
};

extern template class Int128Base<UInt128, false>;
extern template class Int128Base<Int128, true>;

static_assert(sizeof(UInt128) == 16 && sizeof(Int128) == 16);

} // namespace Qv::Support

// 128-bit integers against the compiler's __int128 (arithmetic, comparison, shifts, text in
// bases 2, 10 and 16 through an independent printer), plus the parse and format cases worth
// pinning. Also writes the seeds of fuzz/Int128ParseFuzz.cpp.
#include "External/Qv/StdC/Int128.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

using namespace Qv::Support;

namespace
{

using U = unsigned __int128;
using S = __int128;

U ToNative(const UInt128& v)
{
    return U(v.GetUInt64(1)) << 64 | v.GetUInt64(0);
}
S ToNative(const Int128& v)
{
    return S(U(v.GetUInt64(1)) << 64 | v.GetUInt64(0));
}
UInt128 FromNative(U v)
{
    return UInt128(uint32_t(v), uint32_t(v >> 32), uint32_t(v >> 64), uint32_t(v >> 96));
}
Int128 FromNative(S s)
{
    const U v = U(s);
    return Int128(uint32_t(v), uint32_t(v >> 32), uint32_t(v >> 64), uint32_t(v >> 96));
}

// An independent printer of native values.
std::string NativeText(U v, int base)
{
    if (base == 16)
    {
        std::string s = "0x";
        for (int i = 31; i >= 0; --i)
            s += "0123456789abcdef"[unsigned(v >> (i * 4)) & 15];
        return s;
    }
    std::string s;
    do
    {
        s.insert(s.begin(), char('0' + unsigned(v % U(base))));
        v /= U(base);
    } while (v);
    return s;
}
std::string NativeSignedText(S v)
{
    if (v >= 0)
        return NativeText(U(v), 10);
    return "-" + NativeText(U(0) - U(v), 10);
}

std::string Text(const UInt128& v, int base)
{
    char buffer[kInt128TextSize];
    char* end = nullptr;
    EXPECT_EQ(v.Format(buffer, sizeof buffer, &end, base), buffer);
    EXPECT_EQ(end, buffer + std::strlen(buffer));
    return buffer;
}
std::string Text(const Int128& v, int base)
{
    char buffer[kInt128TextSize];
    char* end = nullptr;
    EXPECT_EQ(v.Format(buffer, sizeof buffer, &end, base), buffer);
    EXPECT_EQ(end, buffer + std::strlen(buffer));
    return buffer;
}

// Values with every kind of word: zero, small, edges of each word, random.
std::vector<U> SampleValues()
{
    std::vector<U> values = {0,
                             1,
                             2,
                             3,
                             7,
                             10,
                             0xFFFFFFFFu,
                             0x100000000ull,
                             ~uint64_t(0),
                             U(1) << 64,
                             U(1) << 96,
                             U(1) << 127,
                             ~U(0),
                             ~U(0) - 1,
                             (U(1) << 127) - 1,
                             U(10000000000000000000ull) * 10000000000ull};
    std::mt19937_64 random(12345);
    for (int i = 0; i < 60; ++i)
    {
        const U v = U(random()) << 64 | random();
        // Vary the magnitude so that short values meet long ones.
        values.push_back(v >> (random() % 128));
    }
    const size_t n = values.size();
    for (size_t i = 0; i < n; ++i)
        values.push_back(U(0) - values[i]);
    return values;
}

} // namespace

TEST(Int128, ConstructionAndParts)
{
    EXPECT_TRUE(UInt128().IsZero());
    EXPECT_EQ(ToNative(UInt128(1u, 2u, 3u, 4u)), U(4) << 96 | U(3) << 64 | U(2) << 32 | 1);
    EXPECT_EQ(ToNative(UInt128(5u, 6u)), U(6) << 32 | 5);
    EXPECT_EQ(ToNative(UInt128(uint8_t(200))), U(200));
    EXPECT_EQ(ToNative(UInt128(int8_t(-1))), ~U(0));
    EXPECT_EQ(ToNative(Int128(int16_t(-300))), S(-300));
    EXPECT_EQ(ToNative(Int128(int32_t(INT32_MIN))), S(INT32_MIN));
    EXPECT_EQ(ToNative(Int128(INT64_MIN)), S(INT64_MIN));
    EXPECT_EQ(ToNative(Int128(uint64_t(~uint64_t(0)))), S(~uint64_t(0)));
    EXPECT_EQ(int64_t(Int128(-5)), -5);
    EXPECT_EQ(uint8_t(UInt128(0x1234u)), 0x34);
    EXPECT_EQ(int32_t(FromNative(S(-1) << 80)), 0);

    UInt128 v(0x11223344u, 0x55667788u, 0x99AABBCCu, 0xDDEEFF00u);
    EXPECT_EQ(v.GetUInt8(0), 0x44);
    EXPECT_EQ(v.GetUInt8(15), 0xDD);
    EXPECT_EQ(v.GetUInt8(16), 0);
    EXPECT_EQ(v.GetUInt8(-1), 0);
    EXPECT_EQ(v.GetUInt16(3), 0x5566);
    EXPECT_EQ(v.GetUInt32(2), 0x99AABBCCu);
    EXPECT_EQ(v.GetUInt64(1), 0xDDEEFF0099AABBCCull);
    EXPECT_EQ(v.GetUInt64(2), 0u);
    const UInt128 before = v;
    v.SetUInt8(16, 1);
    v.SetUInt32(-1, 1);
    v.SetUInt64(2, 1);
    EXPECT_EQ(v, before); // out of range writes nothing
    v.SetUInt8(1, 0xAB);
    EXPECT_EQ(v.GetUInt32(0), 0x1122AB44u);
    v.SetUInt16(7, 0x0102);
    EXPECT_EQ(v.GetUInt32(3), 0x0102FF00u);
    v.SetUInt64(0, 0);
    EXPECT_EQ(v.GetUInt64(0), 0u);
    EXPECT_EQ(v.GetUInt64(1), 0x0102FF0099AABBCCull);

    UInt128 bits;
    bits.SetBit(127, true);
    bits.SetBit(0, true);
    bits.SetBit(128, true);
    bits.SetBit(-1, true);
    EXPECT_EQ(ToNative(bits), U(1) << 127 | 1);
    EXPECT_TRUE(bits.GetBit(127));
    EXPECT_FALSE(bits.GetBit(126));
    EXPECT_FALSE(bits.GetBit(200));
    bits.SetBit(0, false);
    EXPECT_EQ(ToNative(bits), U(1) << 127);

    Int128 negative = FromNative(S(-3));
    EXPECT_TRUE(negative.IsNegative());
    EXPECT_FALSE(negative.IsNonNegative());
    EXPECT_TRUE(negative.IsNonZero());
    EXPECT_TRUE(Int128().IsNonNegative());
    EXPECT_EQ(ToNative(UInt128(negative)), U(S(-3)));
    EXPECT_EQ(ToNative(Int128(FromNative(~U(0)))), S(-1));
}

TEST(Int128, FloatingPoint)
{
    EXPECT_EQ(ToNative(Int128(-2.75)), S(-2));
    EXPECT_EQ(ToNative(Int128(1e18f)), S(int64_t(1e18f)));
    EXPECT_EQ(ToNative(UInt128(-2.75)), U(2)); // a double's magnitude, not negated
    EXPECT_EQ(ToNative(UInt128(-2.75f)), U(0) - 2);
    EXPECT_EQ(ToNative(UInt128(1e30)), U(~uint64_t(0))); // beyond 64 bits: the largest
    EXPECT_EQ(ToNative(Int128(std::nan(""))), S(0));

    for (U v : SampleValues())
    {
        EXPECT_DOUBLE_EQ(double(FromNative(v)), double(v));
        EXPECT_FLOAT_EQ(float(FromNative(v)), float(v));
        EXPECT_DOUBLE_EQ(double(FromNative(S(v))), double(S(v)));
        EXPECT_FLOAT_EQ(float(FromNative(S(v))), float(S(v)));
    }
}

TEST(Int128, ArithmeticAgainstNative)
{
    const std::vector<U> values = SampleValues();
    for (U a : values)
    {
        const UInt128 x = FromNative(a);
        const Int128 sx = FromNative(S(a));
        ASSERT_EQ(ToNative(-x), U(0) - a);
        ASSERT_EQ(ToNative(~x), ~a);
        UInt128 inc = x;
        ASSERT_EQ(ToNative(inc++), a);
        ASSERT_EQ(ToNative(inc), a + 1);
        ASSERT_EQ(ToNative(--inc), a);
        ASSERT_EQ(ToNative(inc--), a);
        ASSERT_EQ(ToNative(inc), a - 1);
        Int128 sinc = sx;
        ASSERT_EQ(ToNative(++sinc), S(a + 1));
        for (U b : values)
        {
            const UInt128 y = FromNative(b);
            const Int128 sy = FromNative(S(b));
            ASSERT_EQ(ToNative(x + y), a + b);
            ASSERT_EQ(ToNative(x - y), a - b);
            ASSERT_EQ(ToNative(x * y), a * b);
            ASSERT_EQ(ToNative(x & y), a & b);
            ASSERT_EQ(ToNative(x | y), a | b);
            ASSERT_EQ(ToNative(x ^ y), a ^ b);
            ASSERT_EQ(x == y, a == b);
            ASSERT_EQ(x != y, a != b);
            ASSERT_EQ(x < y, a < b);
            ASSERT_EQ(x <= y, a <= b);
            ASSERT_EQ(x > y, a > b);
            ASSERT_EQ(x >= y, a >= b);
            ASSERT_EQ(sx < sy, S(a) < S(b));
            ASSERT_EQ(sx >= sy, S(a) >= S(b));
            ASSERT_EQ(ToNative(sx * sy), S(a * b));
            if (b != 0)
            {
                ASSERT_EQ(ToNative(x / y), a / b)
                    << NativeText(a, 10) << " / " << NativeText(b, 10);
                ASSERT_EQ(ToNative(x % y), a % b);
                // Signed division truncates; the smallest value over -1 wraps.
                const S sa = S(a), sb = S(b);
                const bool overflow = sa == S(U(1) << 127) && sb == -1;
                const S q = overflow ? sa : sa / sb;
                const S r = overflow ? 0 : sa % sb;
                ASSERT_EQ(ToNative(sx / sy), q)
                    << NativeSignedText(sa) << " / " << NativeSignedText(sb);
                ASSERT_EQ(ToNative(sx % sy), r);
                ASSERT_EQ(ToNative((sx / sy) * sy + sx % sy), sa);
            }
            UInt128 c = x;
            c += y;
            c *= y;
            c -= x;
            ASSERT_EQ(ToNative(c), (a + b) * b - a);
        }
    }
}

TEST(Int128, SignedDivisionTruncates)
{
    const struct
    {
        int64_t a, b, q, r;
    } cases[] = {{-7, 2, -3, -1}, {7, -2, -3, 1}, {-7, -2, 3, -1},
                 {7, 2, 3, 1},    {0, -5, 0, 0},  {-1, 5, 0, -1}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(int64_t(Int128(c.a) / Int128(c.b)), c.q) << c.a << " / " << c.b;
        EXPECT_EQ(int64_t(Int128(c.a) % Int128(c.b)), c.r) << c.a << " % " << c.b;
    }
    // A zero divisor answers quotient 0 and remainder the dividend.
    EXPECT_EQ(Int128(-9) / Int128(0), Int128(0));
    EXPECT_EQ(Int128(-9) % Int128(0), Int128(-9));
    EXPECT_EQ(UInt128(9u) / 0, UInt128(0u));
    EXPECT_EQ(UInt128(9u) % 0, UInt128(9u));
}

TEST(Int128, Shifts)
{
    for (U a : SampleValues())
    {
        const UInt128 x = FromNative(a);
        const Int128 sx = FromNative(S(a));
        for (int n : {0, 1, 4, 31, 32, 33, 63, 64, 65, 96, 127})
        {
            ASSERT_EQ(ToNative(x << n), a << n);
            ASSERT_EQ(ToNative(x >> n), a >> n);
            ASSERT_EQ(ToNative(x << -n), a >> n);
            ASSERT_EQ(ToNative(x >> -n), a << n);
            // Int128 shifts logically too.
            ASSERT_EQ(U(ToNative(sx >> n)), a >> n);
            ASSERT_EQ(U(ToNative(sx << n)), a << n);
        }
        for (int n : {128, 129, 1000, -128, INT32_MAX, INT32_MIN})
        {
            ASSERT_TRUE((x << n).IsZero());
            ASSERT_TRUE((x >> n).IsZero());
        }
        UInt128 y = x;
        y <<= -4;
        ASSERT_EQ(y, x >> 4);
    }
}

TEST(Int128, FormatAgainstNative)
{
    for (U a : SampleValues())
    {
        const UInt128 x = FromNative(a);
        ASSERT_EQ(Text(x, 2), NativeText(a, 2));
        ASSERT_EQ(Text(x, 10), NativeText(a, 10));
        ASSERT_EQ(Text(x, 16), NativeText(a, 16));
        const Int128 sx = FromNative(S(a));
        ASSERT_EQ(Text(sx, 10), NativeSignedText(S(a)));
        ASSERT_EQ(Text(sx, 2), NativeText(a, 2));
        ASSERT_EQ(Text(sx, 16), NativeText(a, 16));
        // And back.
        for (int base : {2, 10, 16})
        {
            const std::string t = Text(x, base);
            const char* end = nullptr;
            ASSERT_EQ(UInt128::Parse(t.c_str(), &end, base), x) << t;
            ASSERT_EQ(end, t.c_str() + t.size());
        }
        const std::string st = Text(sx, 10);
        ASSERT_EQ(Int128::Parse(st.c_str(), nullptr, 10), sx) << st;
    }
}

TEST(Int128, FormatCases)
{
    EXPECT_EQ(Text(UInt128(), 16), "0x00000000000000000000000000000000");
    EXPECT_EQ(Text(UInt128(1u), 2), "1");
    EXPECT_EQ(Text(UInt128(), 2), "0");
    EXPECT_EQ(Text(UInt128(), 10), "0");
    EXPECT_EQ(Text(Int128(), 10), "0");
    EXPECT_EQ(Text(Int128(-1), 16), "0xffffffffffffffffffffffffffffffff");
    EXPECT_EQ(Text(FromNative(S(U(1) << 127)), 10), "-170141183460469231731687303715884105728");
    EXPECT_EQ(Text(UInt128(5u), 8), "");
    EXPECT_EQ(Text(UInt128(5u), 0), "");
    EXPECT_EQ(Text(UInt128(5u), 36), "");
    EXPECT_EQ(Text(FromNative(~U(0)), 2), std::string(128, '1'));

    // Too small a buffer: the empty text and null, nothing written past the size.
    char small[8];
    std::memset(small, 'x', sizeof small);
    char* end = small + 3;
    EXPECT_EQ(UInt128(5u).Format(small, 4, &end, 16), nullptr);
    EXPECT_EQ(small[0], 0);
    EXPECT_EQ(small[1], 'x');
    EXPECT_EQ(end, small);
    EXPECT_EQ(UInt128(123u).Format(small, 4, &end, 10), small);
    EXPECT_STREQ(small, "123");
    EXPECT_EQ(UInt128(1234u).Format(small, 4, nullptr, 10), nullptr);
    EXPECT_EQ(UInt128(1u).Format(static_cast<char*>(nullptr), 0, nullptr, 10), nullptr);

    char16_t wide[kInt128TextSize];
    char16_t* wend = nullptr;
    EXPECT_EQ(Int128(-42).Format(wide, kInt128TextSize, &wend, 10), wide);
    EXPECT_EQ(std::u16string(wide), u"-42");
    EXPECT_EQ(wend, wide + 3);
}

TEST(Int128, ParseCases)
{
    const char* end = nullptr;
    const char* text = "  -0x1F";
    EXPECT_EQ(Int128::Parse(text, &end, 16), Int128(-31));
    EXPECT_EQ(end, text + 7);

    text = "017";
    end = text;
    EXPECT_EQ(Int128::Parse(text, &end, 0), Int128(0)); // base 8: not read
    EXPECT_EQ(end, nullptr);
    text = "17";
    EXPECT_EQ(Int128::Parse(text, &end, 0), Int128(17));
    EXPECT_EQ(end, text + 2);

    // 40 digits: the first 39 are read.
    text = "1234567890123456789012345678901234567895";
    const Int128 v39 = Int128::Parse(text, &end, 10);
    EXPECT_EQ(end, text + 39);
    U expected = 0;
    for (int i = 0; i < 39; ++i)
        expected = expected * 10 + U(text[i] - '0');
    EXPECT_EQ(ToNative(v39), S(expected));
    EXPECT_EQ(ToNative(UInt128::Parse(text, nullptr, 10)), expected);
    // 39 nines wrap modulo 2^128.
    const std::string nines(39, '9');
    U wrap = 0;
    for (int i = 0; i < 39; ++i)
        wrap = wrap * 10 + 9;
    EXPECT_EQ(ToNative(UInt128::Parse(nines.c_str(), nullptr, 10)), wrap);

    // 129 binary digits: 128 are read; 33 hexadecimal digits: 32.
    const std::string ones(129, '1');
    EXPECT_EQ(ToNative(UInt128::Parse(ones.c_str(), &end, 2)), ~U(0));
    EXPECT_EQ(end, ones.c_str() + 128);
    const std::string hex = "0X" + std::string(33, 'F');
    EXPECT_EQ(ToNative(UInt128::Parse(hex.c_str(), &end, 16)), ~U(0));
    EXPECT_EQ(end, hex.c_str() + 34);
    EXPECT_EQ(ToNative(UInt128::Parse("aBcDeF", nullptr, 16)), U(0xABCDEF));
    EXPECT_EQ(ToNative(UInt128::Parse("-1", nullptr, 10)), ~U(0));
    EXPECT_EQ(ToNative(UInt128::Parse("+101x", &end, 2)), U(5));

    const struct
    {
        const char* text;
        int base;
        int64_t value;
        int endOffset; // -1: null
    } cases[] = {
        {"", 10, 0, 0},
        {"   ", 10, 0, 0},
        {"-", 10, 0, 0},
        {"abc", 10, 0, 0},
        {"0x", 16, 0, 0},
        {"0xg", 16, 0, 0},
        {"12", 1, 0, 0},
        {"12", 37, 0, 0},
        {"12", -2, 0, 0},
        {"12", 8, 0, -1},
        {"12", 36, 0, -1},
        {"  +12 ", 10, 12, 5},
        {"\t\n-9z", 10, -9, 4},
        {"1012", 2, 5, 3},
        {"0", 0, 0, -1},
        {"9", 0, 9, 1},
        {"--1", 10, 0, 0},
        {"ff", 10, 0, 0},
        {"\xa0"
         "5",
         10, 5, 2},
    };
    for (const auto& c : cases)
    {
        end = reinterpret_cast<const char*>(1);
        const Int128 v = Int128::Parse(c.text, &end, c.base);
        EXPECT_EQ(v, Int128(c.value)) << '"' << c.text << "\" base " << c.base;
        if (c.endOffset < 0)
            EXPECT_EQ(end, nullptr) << c.text;
        else
            EXPECT_EQ(end, c.text + c.endOffset) << '"' << c.text << "\" base " << c.base;
    }

    // Wide text: white space is tested only up to 126, so U+00A0 is not skipped.
    const char16_t* wend = nullptr;
    const char16_t* wide = u" -ff";
    EXPECT_EQ(Int128::Parse(wide, &wend, 16), Int128(-255));
    EXPECT_EQ(wend, wide + 4);
    const char16_t* nbsp = u"\u00a05";
    EXPECT_EQ(Int128::Parse(nbsp, &wend, 10), Int128(0));
    EXPECT_EQ(wend, nbsp);
    EXPECT_EQ(UInt128(u"1\u0661", 10), UInt128(1u)); // only ASCII digits
    EXPECT_EQ(Int128("-101", 2), Int128(-5));
    EXPECT_EQ(Int128::Parse(static_cast<const char*>(nullptr), &end, 10), Int128(0));
}

TEST(Int128, WritesFuzzSeeds)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::path("fuzz-corpus") / "Int128ParseFuzz";
    std::error_code error;
    fs::create_directories(dir, error);
    ASSERT_FALSE(error) << error.message();
    // A base byte, then the text.
    const struct
    {
        char base;
        const char* text;
    } seeds[] = {{16, "  -0x1F"},
                 {10, "170141183460469231731687303715884105728"},
                 {2, "-1011"},
                 {0, "017"},
                 {10, "12345678901234567890123456789012345678901"},
                 {16, "0Xdeadbeefcafef00d0123456789abcdef"}};
    int n = 0;
    for (const auto& s : seeds)
    {
        std::ofstream out(dir / ("seed" + std::to_string(n++)), std::ios::binary);
        out << s.base << s.text;
        ASSERT_TRUE(out.good());
    }
}

// Number text: integer parsing against strtoll/strtoull, integers to text, exact digits against
// glibc's correctly rounded printf, the short float text and its reduction.
#include "External/Qv/StdC/NumberText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

using namespace Qv::Support;

namespace
{

struct ParseCase
{
    const char* text;
    int base;
};

const ParseCase kParseCases[] = {
    {"  -42xyz", 10},
    {"z", 36},
    {"0x1A", 0},
    {"017", 0},
    {"0x1A", 16},
    {"+77", 8},
    {"\t\n 123", 10},
    {"9223372036854775807", 10},
    {"9223372036854775808", 10},
    {"-9223372036854775808", 10},
    {"-9223372036854775809", 10},
    {"999999999999999999999999999999", 10},
    {"18446744073709551615", 10},
    {"18446744073709551616", 10},
    {"-18446744073709551616", 10},
    {"-1", 10},
    {"ffffffffffffffff", 16},
    {"10000000000000000", 16},
    {"", 10},
    {"-", 10},
    {"abc", 10},
    {"1Z", 36},
    {"0", 0},
    {"08", 0},
    {"111", 2},
    {"12", 2},
    {"-0", 10},
    {"1", 1},
    {"1", 37},
    {"1", -1},
    {"  +", 0},
};

} // namespace

TEST(StdcNumberText, ParseFollowsStrtoll)
{
    for (const ParseCase& c : kParseCases)
    {
        if (c.base < 0 || c.base == 1 || c.base > 36)
        {
            // An invalid base: 0 with the end at the start (strtoll leaves it untouched).
            const char* end = nullptr;
            EXPECT_EQ(ParseInt64(c.text, &end, c.base), 0);
            EXPECT_EQ(end, c.text);
            continue;
        }
        char* libEnd = nullptr;
        errno = 0;
        long long expected = std::strtoll(c.text, &libEnd, c.base);
        int libErr = errno == ERANGE ? ERANGE : 0;
        const char* end = nullptr;
        errno = 0;
        int64_t got = ParseInt64(c.text, &end, c.base);
        int err = errno == ERANGE ? ERANGE : 0;
        EXPECT_EQ(got, expected) << c.text << " base " << c.base;
        EXPECT_EQ(end, libEnd) << c.text << " base " << c.base;
        EXPECT_EQ(err, libErr) << c.text << " base " << c.base;

        errno = 0;
        unsigned long long uexpected = std::strtoull(c.text, &libEnd, c.base);
        libErr = errno == ERANGE ? ERANGE : 0;
        errno = 0;
        uint64_t ugot = ParseUInt64(c.text, &end, c.base);
        err = errno == ERANGE ? ERANGE : 0;
        EXPECT_EQ(ugot, uexpected) << c.text << " base " << c.base;
        EXPECT_EQ(end, libEnd) << c.text << " base " << c.base;
        EXPECT_EQ(err, libErr) << c.text << " base " << c.base;
    }
}

TEST(StdcNumberText, ParseHexPrefixWithoutDigits)
{
    // The one documented difference: strtoll leaves the end after the '0'; ours at the start.
    const char* text = "0x";
    const char* end = nullptr;
    EXPECT_EQ(ParseInt64(text, &end, 16), 0);
    EXPECT_EQ(end, text);
    EXPECT_EQ(ParseUInt64("0xg", &end, 0), 0u);
    const char16_t* w = u"  -42xyz";
    const char16_t* wend = nullptr;
    EXPECT_EQ(ParseInt64(w, &wend, 10), -42);
    EXPECT_EQ(wend, w + 5);
    const char* nines = "999999999999999999999999999999x";
    errno = 0;
    EXPECT_EQ(ParseInt64(nines, &end, 10), INT64_MAX);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(end, nines + 30);
}

TEST(StdcNumberText, IntegersToText)
{
    char buf[80];
    EXPECT_STREQ(Int32ToText(-255, buf, 16), "ffffff01");
    EXPECT_STREQ(Int32ToText(-255, buf, 10), "-255");
    EXPECT_STREQ(UInt64ToText(35, buf, 36), "z");
    EXPECT_STREQ(Int64ToText(INT64_MIN, buf, 10), "-9223372036854775808");
    EXPECT_STREQ(UInt64ToText(UINT64_MAX, buf, 2), std::string(64, '1').c_str());
    EXPECT_STREQ(UInt32ToText(0, buf, 10), "0");
    EXPECT_STREQ(IntegerToText(16, 255, buf, true), "-ff");
    EXPECT_STREQ(Int32ToText(5, buf, 1), "");
    char16_t w[80];
    Int32ToText(-255, w, 16);
    EXPECT_EQ(std::u16string(w), u"ffffff01");
}

TEST(StdcNumberText, ParseDoubleSimple)
{
    const char* t = "1.5e3x";
    const char* end = nullptr;
    EXPECT_DOUBLE_EQ(ParseDoubleSimple(t, &end), 1500.0);
    EXPECT_EQ(end, t + 5);
    t = "2e";
    EXPECT_DOUBLE_EQ(ParseDoubleSimple(t, &end), 2.0);
    EXPECT_EQ(end, t + 2);
    EXPECT_DOUBLE_EQ(ParseDoubleSimple(" -0.25", nullptr), -0.25);
    EXPECT_DOUBLE_EQ(ParseDoubleSimple("25e-2", nullptr), 0.25);
    EXPECT_EQ(ParseDoubleSimple("0e999", nullptr), 0.0);
    EXPECT_DOUBLE_EQ(PowerInt(2.0, 10), 1024.0);
    EXPECT_DOUBLE_EQ(PowerInt(2.0, -2), 0.25);
    EXPECT_DOUBLE_EQ(PowerInt(3.0, 0), 1.0);
}

TEST(StdcNumberText, DigitsMatchCorrectlyRoundedPrintf)
{
    std::mt19937_64 rng(12345);
    char ours[kDigitBufferSize];
    char lib[2048];
    const double fixedValues[] = {0.5,
                                  1.5,
                                  2.5,
                                  0.125,
                                  1e-300,
                                  5e-324,
                                  1.7976931348623157e308,
                                  123456.789,
                                  9.9999999,
                                  0.1,
                                  1.0 / 3.0,
                                  2.2250738585072014e-308};
    for (int iter = 0; iter < 3000; ++iter)
    {
        double v;
        if (iter < static_cast<int>(std::size(fixedValues)))
            v = fixedValues[iter];
        else
        {
            uint64_t bits = rng();
            std::memcpy(&v, &bits, sizeof v);
            if (!std::isfinite(v))
                continue;
        }
        v = std::fabs(v);
        int n = 1 + static_cast<int>(rng() % 40);
        if (iter % 50 == 0)
            n = 800;
        int dp = 0, sign = 0;
        DigitsSignificant(v, n, &dp, &sign, ours);
        std::snprintf(lib, sizeof lib, "%.*e", n - 1, v);
        std::string libDigits;
        for (const char* p = lib; *p && *p != 'e'; ++p)
            if (*p != '.')
                libDigits += *p;
        int libExp = std::atoi(std::strchr(lib, 'e') + 1);
        ASSERT_EQ(std::string(ours), libDigits) << lib;
        if (v != 0)
        {
            ASSERT_EQ(dp - 1, libExp) << lib;
        }

        int f = static_cast<int>(rng() % 30);
        DigitsFixed(v, f, &dp, &sign, ours);
        if (v < 1e30)
        {
            std::snprintf(lib, sizeof lib, "%.*f", f, v);
            std::string libFixed;
            for (const char* p = lib; *p; ++p)
                if (*p != '.')
                    libFixed += *p;
            size_t nz = libFixed.find_first_not_of('0');
            libFixed = nz == std::string::npos ? "" : libFixed.substr(nz);
            ASSERT_EQ(std::string(ours), libFixed) << lib;
            ASSERT_EQ(dp, static_cast<int>(libFixed.size()) - f) << lib;
        }
    }
}

TEST(StdcNumberText, DigitsOfOrdinaryMagnitudesMatchPrintfOnBothSidesOfTheFastLimit)
{
    // Values that formatting meets (1e-25 .. 1e25, and exact binary fractions whose digits end
    // in a tie), digit counts on both sides of the fast path's limit.
    std::mt19937_64 rng(777);
    std::uniform_real_distribution<double> exponent(-25.0, 25.0);
    char ours[kDigitBufferSize];
    char lib[2048];
    for (int iter = 0; iter < 4000; ++iter)
    {
        const double v = iter % 4 == 0 ? double(rng() % 100000) / 1024.0
                                       : std::pow(10.0, exponent(rng)) * (1 + double(rng() % 7));
        const int n = 1 + int(rng() % 75);
        int dp = 0, sign = 0;
        DigitsSignificant(v, n, &dp, &sign, ours);
        std::snprintf(lib, sizeof lib, "%.*e", n - 1, v);
        std::string libDigits;
        for (const char* p = lib; *p && *p != 'e'; ++p)
            if (*p != '.')
                libDigits += *p;
        ASSERT_EQ(std::string(ours), libDigits) << lib;
        ASSERT_EQ(dp - 1, std::atoi(std::strchr(lib, 'e') + 1)) << lib;

        const int f = int(rng() % 75);
        DigitsFixed(v, f, &dp, &sign, ours);
        std::snprintf(lib, sizeof lib, "%.*f", f, v);
        std::string libFixed;
        for (const char* p = lib; *p; ++p)
            if (*p != '.')
                libFixed += *p;
        const size_t nz = libFixed.find_first_not_of('0');
        libFixed = nz == std::string::npos ? "" : libFixed.substr(nz);
        ASSERT_EQ(std::string(ours), libFixed) << lib;
        ASSERT_EQ(dp, libFixed.empty() ? -f : int(libFixed.size()) - f) << lib;
    }
}

TEST(StdcNumberText, DigitsEdges)
{
    char d[kDigitBufferSize];
    int dp = 0, sign = 0;
    DigitsFixed(0.6, 0, &dp, &sign, d);
    EXPECT_STREQ(d, "1");
    EXPECT_EQ(dp, 1);
    DigitsFixed(0.001, 2, &dp, &sign, d);
    EXPECT_STREQ(d, "");
    EXPECT_EQ(dp, -2);
    DigitsFixed(0.5, 0, &dp, &sign, d); // ties to even
    EXPECT_STREQ(d, "");
    DigitsSignificant(9.96, 2, &dp, &sign, d);
    EXPECT_STREQ(d, "10");
    EXPECT_EQ(dp, 2);
    DigitsSignificant(-0.0, 3, &dp, &sign, d);
    EXPECT_STREQ(d, "000");
    EXPECT_EQ(sign, 1);
}

TEST(StdcNumberText, FloatToText)
{
    char buf[32];
    EXPECT_STREQ(FloatToText(123456.0, buf, sizeof buf, 3, true), "1.23e+5");
    EXPECT_STREQ(FloatToText(0.5, buf, sizeof buf, 6, true), "0.5");
    EXPECT_STREQ(FloatToText(0.00001, buf, sizeof buf, 6, true), "1e-5");
    EXPECT_STREQ(FloatToText(-2.25, buf, sizeof buf, 6, true), "-2.25");
    EXPECT_STREQ(FloatToText(0.0, buf, sizeof buf, 6, true), "0");
    EXPECT_STREQ(FloatToText(0.00012, buf, sizeof buf, 6, false), "0.00012");
    EXPECT_STREQ(FloatToText(3.0, buf, sizeof buf, 6, false), "3");
    EXPECT_EQ(FloatToText(1.0, buf, 0, 6, true), nullptr);
    // Too small: cut, terminated, and trailing zeros of a cut fraction removed.
    EXPECT_EQ(FloatToText(1.2345, buf, 4, 6, false), nullptr);
    EXPECT_STREQ(buf, "1.2");
    EXPECT_EQ(FloatToText(1.0005, buf, 5, 6, false), nullptr);
    EXPECT_STREQ(buf, "1.");
    EXPECT_EQ(FloatToText(123456.0, buf, 3, 8, false), nullptr);
    EXPECT_STREQ(buf, "12");
    EXPECT_STREQ(FloatToText(1e-320, buf, sizeof buf, 3, true), "9.99e-321");
    EXPECT_STREQ(FloatToText(INFINITY, buf, sizeof buf, 3, true), "inf");
    char16_t w[32];
    FloatToText(123456.0, w, 32, 3, true);
    EXPECT_EQ(std::u16string(w), u"1.23e+5");
}

TEST(StdcNumberText, ReduceFloatText)
{
    struct Case
    {
        const char* in;
        const char* out;
    } cases[] = {{"1.2300e+10", "1.23e+10"},
                 {"5.000", "5"},
                 {"0.250", ".25"},
                 {"000", "0"},
                 {"0.000", "0"},
                 {"120", "120"},
                 {"1.0e5", "1e5"},
                 {"-1.50", "-1.5"}};
    for (const Case& c : cases)
    {
        char buf[32];
        std::strcpy(buf, c.in);
        int n = ReduceFloatText(buf, -1);
        EXPECT_STREQ(buf, c.out) << c.in;
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.out))) << c.in;
    }
    char16_t w[16] = u"2.500";
    EXPECT_EQ(ReduceFloatText(w, -1), 3);
    EXPECT_EQ(std::u16string(w), u"2.5");
}

// Formatted input: the edge cases of the reader, the bounded forms, and a differential test
// against glibc's sscanf (leaving out '%i', which reads decimal here).
#include "External/Qv/StdC/Scan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

using namespace Qv::Support;

TEST(StdcScan, IntegersAndCounts)
{
    int a = 0, n = 0;
    char s[16];
    EXPECT_EQ(ScanText("  42 abc", "%d %s", &a, s), 2);
    EXPECT_EQ(a, 42);
    EXPECT_STREQ(s, "abc");
    EXPECT_EQ(ScanText("  42", "%d%n", &a, &n), 1);
    EXPECT_EQ(n, 4);
    unsigned u = 0;
    EXPECT_EQ(ScanText("-17", "%u", &u), 1);
    EXPECT_EQ(u, 4294967279u);
    EXPECT_EQ(ScanText("0x1F", "%x", &u), 1);
    EXPECT_EQ(u, 31u);
    EXPECT_EQ(ScanText("1F", "%x", &u), 1);
    EXPECT_EQ(u, 31u);
    u = 99;
    EXPECT_EQ(ScanText("0x", "%x", &u), 0);
    EXPECT_EQ(u, 99u);
    EXPECT_EQ(ScanText("010", "%i", &a), 1);
    EXPECT_EQ(a, 10);
    EXPECT_EQ(ScanText("0x10", "%i%s", &a, s), 2);
    EXPECT_EQ(a, 0);
    EXPECT_STREQ(s, "x10");
    int b = 0;
    EXPECT_EQ(ScanText("12345", "%3d%d", &a, &b), 2);
    EXPECT_EQ(a, 123);
    EXPECT_EQ(b, 45);
    EXPECT_EQ(ScanText("", "%d", &a), 0);
    EXPECT_EQ(ScanText("101", "%b", &a), 1);
    EXPECT_EQ(a, 5);
    signed char c8 = 0;
    short h = 0;
    long long ll = 0;
    EXPECT_EQ(ScanText("-1 70000 -9223372036854775808", "%hhd %hd %lld", &c8, &h, &ll), 3);
    EXPECT_EQ(c8, -1);
    EXPECT_EQ(h, 4464);
    EXPECT_EQ(ll, INT64_MIN);
    size_t z = 0;
    EXPECT_EQ(ScanText("1099511627776", "%zu", &z), 1);
    EXPECT_EQ(z, static_cast<size_t>(1) << 40);
    EXPECT_EQ(ScanText("5 6", "%*d %d", &a), 1);
    EXPECT_EQ(a, 6);
    EXPECT_EQ(ScanText("5", "%*5d", &a), 0); // width and '*' together are invalid
}

TEST(StdcScan, FloatingPoint)
{
    float f = 0;
    double d = 0;
    EXPECT_EQ(ScanText("3.25e2", "%f", &f), 1);
    EXPECT_EQ(f, 325.0f);
    EXPECT_EQ(ScanText("120", "%lf", &d), 1);
    EXPECT_EQ(d, 120.0);
    EXPECT_EQ(ScanText(".5", "%lf", &d), 1);
    EXPECT_EQ(d, 0.5);
    EXPECT_EQ(ScanText(".", "%lf", &d), 0);
    EXPECT_EQ(ScanText("1e", "%lf", &d), 0);
    EXPECT_EQ(ScanText("5.", "%lf", &d), 1);
    EXPECT_EQ(d, 5.0);
    EXPECT_EQ(ScanText("inf", "%lf", &d), 1);
    EXPECT_EQ(d, HUGE_VAL);
    EXPECT_EQ(ScanText("INFINITY", "%lf", &d), 1);
    EXPECT_EQ(d, HUGE_VAL);
    EXPECT_EQ(ScanText("-Inf", "%lf", &d), 1);
    EXPECT_EQ(d, -HUGE_VAL);
    EXPECT_EQ(ScanText("infin", "%lf", &d), 0);
    EXPECT_EQ(ScanText("nan(abc)", "%lf", &d), 1);
    EXPECT_TRUE(std::isnan(d));
    EXPECT_EQ(ScanText("NAN", "%lf", &d), 1);
    EXPECT_TRUE(std::isnan(d));
    EXPECT_EQ(ScanText("nan(abc", "%lf", &d), 0);
    EXPECT_EQ(ScanText("1e400", "%lf", &d), 1);
    EXPECT_EQ(d, HUGE_VAL);
    EXPECT_EQ(ScanText("1e-400", "%lf", &d), 1);
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(ScanText("1e-10", "%lf", &d), 1);
    EXPECT_EQ(d, 1e-10);
    // Values near the ends of the range are read, not flushed to zero.
    EXPECT_EQ(ScanText("5e-308 4.9e-324", "%lf", &d), 1);
    EXPECT_EQ(d, 5e-308);
    EXPECT_EQ(ScanText("100000e-309", "%lf", &d), 1);
    EXPECT_EQ(d, 1e-304);
    // 30 digits: the first 24 count, the exponent rises by 6.
    EXPECT_EQ(ScanText("123456789012345678901234999999", "%lf", &d), 1);
    EXPECT_EQ(d, 123456789012345678901234e6);
    EXPECT_EQ(ScanText("1.5", "%Lf", &d), 1); // 'L' stores a double here
    EXPECT_EQ(d, 1.5);
    EXPECT_EQ(ScanText("1.5", "%hf", &d), 0);
    EXPECT_EQ(ScanText("  -2.5x", "%3lf", &d), 1);
    EXPECT_EQ(d, -2.0);
}

TEST(StdcScan, SetsAndText)
{
    char s[32];
    EXPECT_EQ(ScanText("abc]def", "%[^]]", s), 1);
    EXPECT_STREQ(s, "abc");
    EXPECT_EQ(ScanText("]ab-x", "%[]a-c]", s), 1);
    EXPECT_STREQ(s, "]ab");
    EXPECT_EQ(ScanText("abc", "%[a-", s), 0);
    EXPECT_EQ(ScanText("a-b", "%[a-]", s), 1);
    EXPECT_STREQ(s, "a-");
    EXPECT_EQ(ScanText("zza", "%[z-a]", s), 1);
    EXPECT_STREQ(s, "zz");
    ScanSpec spec;
    ParseScanSpec("%[a-\xE9]", &spec);
    EXPECT_TRUE(spec.set.Test(0x61));
    EXPECT_TRUE(spec.set.Test(0xE9));
    EXPECT_TRUE(spec.set.Test(0x80));
    EXPECT_FALSE(spec.set.Test(0xEA));
    EXPECT_EQ(ScanText("hello world", "%s", s), 1);
    EXPECT_STREQ(s, "hello");
    std::memset(s, 'x', sizeof s);
    EXPECT_EQ(ScanText("hello world", "%5c", s), 1);
    EXPECT_EQ(std::memcmp(s, "hellox", 6), 0);
    EXPECT_EQ(ScanText("ab", "ac"), 0);
    EXPECT_EQ(ScanText("\xE9", "\xE9%n", &spec.width), 0);
    EXPECT_EQ(spec.width, 1);
    int n = 0;
    EXPECT_EQ(ScanText("xyz7", "%*[a-z]%d", &n), 1);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(ScanText("7", "%*[a-z]%d", &n), 1); // a suppressed set that matched nothing goes on
}

TEST(StdcScan, WideTextAndUtf8)
{
    char16_t w[16];
    EXPECT_EQ(ScanText("x\xC3\xA9 y", "%ls", w), 1);
    EXPECT_EQ(std::u16string(w), u"x\u00e9");
    EXPECT_EQ(ScanText("\xF0\x9F\x98\x80!", "%l[^!]", w), 1);
    EXPECT_EQ(std::u16string(w), u"\U0001F600");
    EXPECT_EQ(ScanText("a\xE2\x82", "%ls", w), -1); // input ends inside a sequence
    EXPECT_EQ(ScanText("\xFF"
                       "a",
                       "%ls", w),
              1);
    EXPECT_EQ(std::u16string(w), u"\uFFFDa");

    char s[16];
    EXPECT_EQ(ScanText(u"\u00e9 rest", u"%hs", s), 1);
    EXPECT_STREQ(s, "\xC3\xA9");
    EXPECT_EQ(ScanText(u"\U0001F600", u"%hs", s), 1);
    EXPECT_STREQ(s, "\xF0\x9F\x98\x80");
    char16_t w2[16];
    int v = 0;
    EXPECT_EQ(ScanText(u"  12 \u0101bc", u"%d %s", &v, w2), 2);
    EXPECT_EQ(v, 12);
    EXPECT_EQ(std::u16string(w2), u"\u0101bc");
}

TEST(StdcScan, BoundedForms)
{
    char small[4];
    EXPECT_EQ(ScanTextBounded("abc def", "%s", small, sizeof small), 1);
    EXPECT_STREQ(small, "abc");
    std::memset(small, 'x', sizeof small);
    int n = 0;
    EXPECT_EQ(ScanTextBounded("abcd 5", "%s %d", small, sizeof small, &n), 0);
    EXPECT_STREQ(small, ""); // too long: refused, left empty
    EXPECT_EQ(ScanTextBounded("abcdef", "%[a-z]", small, sizeof small), 0);
    EXPECT_EQ(ScanTextBounded("abcdef", "%3[a-z]", small, sizeof small), 1);
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(ScanTextBounded("abcdef", "%4c", small, sizeof small), 1);
    EXPECT_EQ(std::memcmp(small, "abcd", 4), 0);
    EXPECT_EQ(ScanTextBounded("abcdef", "%5c", small, sizeof small), 0);
    char16_t w[3];
    EXPECT_EQ(ScanTextBounded("a\xF0\x9F\x98\x80", "%ls", w, static_cast<size_t>(3)),
              0); // pair would not fit
    EXPECT_EQ(ScanTextBounded("\xF0\x9F\x98\x80", "%ls", w, static_cast<size_t>(3)), 1);
    EXPECT_EQ(w[0], 0xD83D);
    char u8[3];
    EXPECT_EQ(ScanTextBounded(u"\u20ac", u"%hs", u8, sizeof u8), 0); // 3 bytes + NUL
    EXPECT_EQ(ScanTextBounded("x 5", "%*s %d", &n), 1);
    EXPECT_EQ(n, 5);
}

TEST(StdcScan, FilesAndSources)
{
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fputs("17 word", f);
    std::rewind(f);
    int a = 0;
    char s[16];
    EXPECT_EQ(ScanFileBounded(f, "%d %s", &a, s, sizeof s), 2);
    EXPECT_EQ(a, 17);
    EXPECT_STREQ(s, "word");
    EXPECT_EQ(ScanFile(f, "%d", &a), 0); // end of an error-free file
    std::fclose(f);
}

// ---- Differential test against glibc -----------------------------------------------------------

TEST(StdcScanDifferential, AgainstSscanf)
{
    const char* inputs[] = {"0",
                            "42",
                            "-42",
                            "+7",
                            "  123abc",
                            "0x1F",
                            "1F",
                            "077",
                            "-0",
                            "4294967295",
                            "12345678901",
                            "3.25",
                            "-1.5e3",
                            ".5",
                            "5.",
                            "1e-10",
                            "2.2250738585072014e-308",
                            "0.1",
                            "123456.789e-3",
                            "9007199254740993",
                            "1.7976931348623157e308",
                            "1e308",
                            "0.000001",
                            "abc",
                            "  x",
                            "hello world",
                            "-",
                            "1e5x",
                            "inf",
                            "-INFINITY",
                            "nan"};
    const char* formats[] = {"%d",  "%u",  "%x",   "%X",   "%o",  "%3d",
                             "%2x", "%hd", "%hhu", "%lld", "%llx"};
    for (const char* in : inputs)
    {
        for (const char* fmt : formats)
        {
            long long lib = 0x5555, ours = 0x5555;
            int libN = std::sscanf(in, fmt, &lib);
            int n = ScanText(in, fmt, &ours);
            if (std::strcmp(in, "0x1F") == 0 && fmt[1] == '2')
                continue; // "0x" under a width of 2: glibc stores 0
            ASSERT_EQ(n, libN < 0 ? 0 : libN) << in << " " << fmt;
            ASSERT_EQ(ours, lib) << in << " " << fmt;
        }
        bool hexFloat =
            std::strncmp(in, "0x", 2) == 0; // C reads hexadecimal floats; ours stops at 'x'
        for (const char* fmt : {"%lf", "%4lf", "%le"})
        {
            if (hexFloat)
                continue;
            double lib = -7, ours = -7;
            int libN = std::sscanf(in, fmt, &lib);
            int n = ScanText(in, fmt, &ours);
            ASSERT_EQ(n, libN < 0 ? 0 : libN) << in << " " << fmt;
            if (std::isnan(lib))
                ASSERT_TRUE(std::isnan(ours)) << in;
            else
                ASSERT_EQ(ours, lib) << in << " " << fmt;
        }
        for (int once = 0; once < 1; ++once)
        {
            float lib = -7, ours = -7;
            if (hexFloat)
                continue;
            int libN = std::sscanf(in, "%f", &lib);
            int n = ScanText(in, "%f", &ours);
            ASSERT_EQ(n, libN < 0 ? 0 : libN) << in;
            if (!std::isnan(lib))
            {
                ASSERT_EQ(ours, lib) << in;
            }
        }
        for (const char* fmt : {"%s", "%3s", "%[a-z]", "%[^ ]", "%2c", "%d%n", "%s%n"})
        {
            char lib[64] = {}, ours[64] = {};
            int libCount = -1, ourCount = -1;
            int libN, n;
            if (std::strstr(fmt, "%d"))
            {
                int lv = 0, ov = 0;
                libN = std::sscanf(in, fmt, &lv, &libCount);
                n = ScanText(in, fmt, &ov, &ourCount);
                ASSERT_EQ(ov, lv) << in << " " << fmt;
            }
            else if (std::strstr(fmt, "%n"))
            {
                libN = std::sscanf(in, fmt, lib, &libCount);
                n = ScanText(in, fmt, ours, &ourCount);
            }
            else
            {
                libN = std::sscanf(in, fmt, lib);
                n = ScanText(in, fmt, ours);
            }
            ASSERT_EQ(n, libN < 0 ? 0 : libN) << in << " " << fmt;
            ASSERT_STREQ(ours, lib) << in << " " << fmt;
            ASSERT_EQ(ourCount, libCount) << in << " " << fmt;
        }
    }
}

// Formatted output: the edge cases of both engines and all sinks, '%n' only in literal formats,
// and a table-driven differential test against glibc's snprintf.
#include "External/Qv/StdC/Format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace Qv::Support;

namespace
{

std::string F(const char* format, ...)
{
    char buf[4096];
    va_list ap;
    va_start(ap, format);
    int n = FormatToBufferV(buf, sizeof buf, format, ap);
    va_end(ap);
    EXPECT_GE(n, 0) << format;
    EXPECT_EQ(n, static_cast<int>(std::strlen(buf))) << format;
    return buf;
}

std::u16string W(const char16_t* format, ...)
{
    char16_t buf[1024];
    va_list ap;
    va_start(ap, format);
    int n = FormatToBufferV(buf, 1024, format, ap);
    va_end(ap);
    EXPECT_GE(n, 0);
    return buf;
}

std::string Ordered(const char* format, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, format);
    int n = FormatOrderedToBufferV(buf, sizeof buf, format, ap);
    va_end(ap);
    if (n < 0)
        return "<fail>";
    return buf;
}

struct Recorder
{
    std::string text;
    int calls = 0;
    int failOnCall = -1;
};

int RecordWriter(const char* text, size_t count, void* context)
{
    Recorder* r = static_cast<Recorder*>(context);
    if (++r->calls == r->failOnCall)
        return -1;
    r->text.append(text, count);
    return static_cast<int>(count);
}

} // namespace

TEST(StdcFormat, Percent)
{
    EXPECT_EQ(F("%5%"), "    %");
    EXPECT_EQ(F("%%"), "%");
    EXPECT_EQ(F("100%"), "100%");
    EXPECT_EQ(F("a%-3%b"), "a%  b");
}

TEST(StdcFormat, Integers)
{
    EXPECT_EQ(F("%.0d", 0), "");
    EXPECT_EQ(F("%.0d", -5), "-5");
    EXPECT_EQ(F("%#.0o", 0), "0");
    EXPECT_EQ(F("%#x", 0), "0x0");
    EXPECT_EQ(F("%#o", 8), "010");
    EXPECT_EQ(F("%05d", -42), "-0042");
    EXPECT_EQ(F("%+05d", 42), "+0042");
    EXPECT_EQ(F("%-05d", 42), "42   ");
    EXPECT_EQ(F("%05s", "ab"), "   ab");
    EXPECT_EQ(F("%06.3d", 7), "   007");
    EXPECT_EQ(F("%#06x", 255), "0x00ff");
    EXPECT_EQ(F("%X", 255), "FF");
    EXPECT_EQ(F("%b", 5), "101");
    EXPECT_EQ(F("%#b", 5), "0b101");
    EXPECT_EQ(F("%p", reinterpret_cast<void*>(0x1234abcdef)), "1234abcdef");
    EXPECT_EQ(F("%*d", -4, 7), "7   ");
    EXPECT_EQ(F("%*d", 4, 7), "   7");
    EXPECT_EQ(F("%hhd", 300), "44");
    EXPECT_EQ(F("%hd", 70000), "4464");
    EXPECT_EQ(F("%hhu", -1), "255");
    EXPECT_EQ(F("%I64d", INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(F("%lld", 1234567890123LL), "1234567890123");
    EXPECT_EQ(F("%zu", static_cast<size_t>(1) << 40), "1099511627776");
    EXPECT_EQ(F("%ld", 7), "7"); // 'l' reads 32 bits
    EXPECT_EQ(F("%d", INT32_MIN), "-2147483648");
}

TEST(StdcFormat, InvalidConversionsAppearLiterally)
{
    EXPECT_EQ(F("%2000d|", 5), "%2000d|");
    EXPECT_EQ(F("%.2000f|", 1.0), "%.2000f|");
    EXPECT_EQ(F("a%yb"), "a%yb");
    EXPECT_EQ(F("%I5d"), "%I5d");
    EXPECT_EQ(F("x%-"), "x%-");
    EXPECT_EQ(F("x%"), "x%");
    // Text that would not fit the work buffer is refused, not cut.
    EXPECT_EQ(F("%.1000f", 1e300), "%.1000f");
    EXPECT_EQ(F("%I128d|"), "%I128d|");
    // A precision written in digits above the limit is refused, also the value that '*' uses
    // for "no precision" and values too large to read.
    EXPECT_EQ(F("%.2147483647s|", "abc"), "%.2147483647s|");
    EXPECT_EQ(F("%.99999999999d|", 5), "%.99999999999d|");
    EXPECT_EQ(F("%.1025g|", 1.0), "%.1025g|");
    EXPECT_EQ(F("%.*s|", 2147483647, "abc"), "abc|");
}

TEST(StdcFormat, FloatingPoint)
{
    EXPECT_EQ(F("%e", 12345.678), "1.234568e+04");
    EXPECT_EQ(F("%.0e", 5.0), "5e+00");
    EXPECT_EQ(F("%#.0e", 5.0), "5.e+00");
    EXPECT_EQ(F("%E", 0.0), "0.000000E+00");
    EXPECT_EQ(F("%f", 0.5), "0.500000");
    EXPECT_EQ(F("%.0f", 2.4), "2");
    EXPECT_EQ(F("%.2f", 3.14159), "3.14");
    EXPECT_EQ(F("%#.0f", 3.0), "3.");
    EXPECT_EQ(F("%g", 100000.0), "100000");
    EXPECT_EQ(F("%g", 1000000.0), "1e+06");
    EXPECT_EQ(F("%g", 0.0001), "0.0001");
    EXPECT_EQ(F("%g", 0.00001), "1e-05");
    EXPECT_EQ(F("%#g", 1.0), "1.00000");
    EXPECT_EQ(F("%G", 1e-10), "1E-10");
    // Significant digits for every exponent, below 1 as above it.
    EXPECT_EQ(F("%g", 0.000123456), "0.000123456");
    EXPECT_EQ(F("%.3g", 0.0001234), "0.000123");
    EXPECT_EQ(F("%.2g", 0.0995), "0.1"); // rounding carries into the next exponent
    EXPECT_EQ(F("%#.3g", 0.5), "0.500");
    EXPECT_EQ(F("%f", INFINITY), "inf");
    EXPECT_EQ(F("%F", -INFINITY), "-INF");
    EXPECT_EQ(F("%e", std::nan("")), "nan");
    EXPECT_EQ(F("%+8.2f", 3.14159), "   +3.14");
    EXPECT_EQ(F("%-8.2f|", 3.14159), "3.14    |");
    EXPECT_EQ(F("%08.2f", -3.14159), "-0003.14");
    EXPECT_EQ(F("% f", 1.0), " 1.000000");
    EXPECT_EQ(F("%f", 1e20), "100000000000000000000.000000");
    EXPECT_EQ(F("%.3f", 2.0005), "2.001"); // 2.0005 is 2.000500000000000078...
    EXPECT_EQ(F("%.0f", 0.5), "0");        // ties to even on the exact value
    EXPECT_EQ(F("%.0f", 1.5), "2");
    EXPECT_EQ(F("%a", 0.5), "0.5"); // 'a' is taken as 'g'
    EXPECT_EQ(F("%Lf", 1.0), "1.000000");
}

TEST(StdcFormat, CharactersAndStrings)
{
    EXPECT_EQ(F("%s", static_cast<const char*>(nullptr)), "(null)");
    EXPECT_EQ(F("%.3s", "abcdef"), "abc");
    EXPECT_EQ(F("%.*s", -1, "abc"), "");
    EXPECT_EQ(F("%ls", u"\u00e9"), "\xC3\xA9");
    EXPECT_EQ(F("%S", u"\U0001F600"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(F("%ls", static_cast<const char16_t*>(nullptr)), "(null)");
    EXPECT_EQ(F("%c%c", 'a', 'b'), "ab");
    EXPECT_EQ(F("%-3c|", 'a'), "a  |");
    EXPECT_EQ(F("%lc", 0x41), "A");
    EXPECT_EQ(W(u"%s|%hs|%S", u"w\u20ac", "\xE2\x82\xAC", "x"), u"w\u20ac|\u20ac|x");
    EXPECT_EQ(W(u"%c%hc%C", u'\u0101', 'b', 'c'), u"\u0101bc");
    EXPECT_EQ(W(u"%5.1f|%d", 2.25, -3), u"  2.2|-3");
    // Malformed UTF-8 bound for 16-bit text makes the conversion invalid.
    EXPECT_EQ(W(u"[%hs]", "\xC3"), u"[%hs]");
}

TEST(StdcFormat, BufferSinks)
{
    char buf[16];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(FormatToBuffer(buf, 5, "hello world"), 11);
    EXPECT_STREQ(buf, "hell");
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(FormatToBuffer(buf, 0, "hello world"), 11);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(FormatToBuffer(buf, 4, "ab%s", "\xE2\x82\xAC"), 5);
    EXPECT_STREQ(buf, "ab");
    EXPECT_EQ(FormatToBuffer(buf, 5, "a\xE2\x82\xAC"), 4); // exactly fills all but the NUL slot
    EXPECT_STREQ(buf, "a\xE2\x82\xAC");
    EXPECT_EQ(FormatToBuffer(buf, 4, "a\xE2\x82\xAC"), 4); // never cut into the character
    EXPECT_STREQ(buf, "a");
    EXPECT_EQ(FormatToBuffer(buf, 6, "a\xF0\x9F\x98\x80z"), 6);
    EXPECT_STREQ(buf, "a\xF0\x9F\x98\x80");
    EXPECT_EQ(FormatToBuffer(nullptr, 10, "%d", 12345), 5);
    EXPECT_EQ(FormatToBufferUnbounded(buf, "%d-%s", 7, "x"), 3);
    EXPECT_STREQ(buf, "7-x");

    char16_t w[8];
    EXPECT_EQ(FormatToBuffer(w, 3, u"abc\U0001F600"), 5);
    EXPECT_EQ(std::u16string(w), u"ab");
    EXPECT_EQ(FormatToBuffer(w, 5, u"abc\U0001F600"), 5);
    EXPECT_EQ(std::u16string(w), u"abc"); // the pair is not split
}

int LengthOf(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    int n = FormatLengthV(format, ap);
    va_end(ap);
    return n;
}

TEST(StdcFormat, WritersFilesAndLength)
{
    EXPECT_EQ(LengthOf("%d items", 1234), 10);
    EXPECT_EQ(FormatLength("%s", "abc"), 3);
    Recorder r;
    EXPECT_EQ(FormatToWriter(RecordWriter, &r, "a%db%5s", 1, "x"), 8);
    EXPECT_EQ(r.text, "a1b    x");
    Recorder failing;
    failing.failOnCall = 2;
    EXPECT_EQ(FormatToWriter(RecordWriter, &failing, "a%db", 1), -1);
    EXPECT_EQ(failing.text, "a");

    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(FormatToFile(f, "%s=%d\n", "x", 5), 4);
    EXPECT_EQ(FormatToFile(f, u"%s", u"ab"), 2);
    std::rewind(f);
    char back[16] = {};
    EXPECT_EQ(std::fread(back, 1, sizeof back, f), 8u);
    EXPECT_EQ(std::memcmp(back, "x=5\na\0b\0", 8), 0);
    std::fclose(f);
}

TEST(StdcFormat, CountStoreOnlyInLiteralFormats)
{
    char buf[32];
    int n = -1;
    EXPECT_EQ(FormatToBuffer(buf, sizeof buf, LiteralFormat<char>("abc%n"), &n), 3);
    EXPECT_EQ(n, 3);
    signed char small = 0;
    long long big = 0;
    EXPECT_EQ(FormatToBuffer(buf, sizeof buf, LiteralFormat<char>("abcd%hhn%lln"), &small, &big),
              4);
    EXPECT_EQ(small, 4);
    EXPECT_EQ(big, 4);
    Recorder r;
    EXPECT_EQ(FormatToWriter(RecordWriter, &r, LiteralFormat<char>("ab%nc"), &n), 3);
    EXPECT_EQ(n, 2);

    // A format that is data (here: built at run time) is refused when it holds %n.
    char dataFormat[16];
    std::strcpy(dataFormat, "abc%n");
    n = -1;
    EXPECT_EQ(FormatToBuffer(buf, sizeof buf, dataFormat, &n), -1);
    EXPECT_EQ(n, -1);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(FormatOrderedToBuffer(buf, sizeof buf, "%1s%2n", "x", &n), -1);
    EXPECT_EQ(n, -1);
}

TEST(StdcFormat, OrderedEngine)
{
    EXPECT_EQ(Ordered("%2s %1d", 42, "x"), "x 42");
    EXPECT_EQ(Ordered("%0d %1d", 1, 2), "1 2");
    EXPECT_EQ(Ordered("%1s has %2d%% of %3.2f", "abc", 50, 2.5), "abc has 50% of 2.50");
    EXPECT_EQ(Ordered("%1lld/%1lld", 7LL), "7/7");
    EXPECT_EQ(Ordered("%1-5d|%2#x", 3, 255), "3    |0xff");
    EXPECT_EQ(Ordered("no conversions"), "no conversions");
    EXPECT_EQ(Ordered("%2d", 1), "<fail>");     // gap: argument 1 unused
    EXPECT_EQ(Ordered("%1*d", 1, 2), "<fail>"); // no '*'
    EXPECT_EQ(Ordered("%1I128d", 1), "<fail>");
    EXPECT_EQ(Ordered("%1d %1s", 1), "<fail>"); // one argument, two types
    EXPECT_EQ(Ordered("%1y"), "<fail>");
    EXPECT_EQ(Ordered("50% off"), "<fail>");
    EXPECT_EQ(Ordered("%1-1234567890123456d", 1), "<fail>"); // conversion text too long
    // Ten conversions are allowed, eleven are not; at most 19 segments.
    EXPECT_EQ(Ordered("%0d%1d%2d%3d%4d%5d%6d%7d%8d%9d", 0, 1, 2, 3, 4, 5, 6, 7, 8, 9),
              "0123456789");
    EXPECT_EQ(Ordered("%0d%1d%2d%3d%4d%5d%6d%7d%8d%9d%9d", 0, 1, 2, 3, 4, 5, 6, 7, 8, 9), "<fail>");
    EXPECT_EQ(Ordered("%1d,%2d,%3d,%4d,%5d,%6d,%7d,%8d,%9d,", 1, 2, 3, 4, 5, 6, 7, 8, 9),
              "1,2,3,4,5,6,7,8,9,");
    EXPECT_EQ(Ordered("%1d,%2d,%3d,%4d,%5d,%6d,%7d,%8d,%9d,,%1d", 1, 2, 3, 4, 5, 6, 7, 8, 9),
              "1,2,3,4,5,6,7,8,9,,1");
    EXPECT_EQ(Ordered("%1d,%2d,%3d,%4d,%5d,%6d,%7d,%8d,%9d,,%1d!", 1, 2, 3, 4, 5, 6, 7, 8, 9),
              "<fail>");
    char16_t w[64];
    EXPECT_EQ(FormatOrderedToBuffer(w, 64, u"%2s %1d", 42, u"x"), 4);
    EXPECT_EQ(std::u16string(w), u"x 42");
    EXPECT_EQ(FormatOrderedLength("%1s!", "abc"), 4);
}

TEST(StdcFormat, ThreadsFormatAtOnce)
{
    std::vector<std::thread> threads;
    std::vector<int> bad(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back(
            [t, &bad]
            {
                for (int i = 0; i < 2000; ++i)
                {
                    double v = (t * 2000 + i) * 1.000123e-3;
                    char ours[64], lib[64];
                    FormatToBuffer(ours, sizeof ours, "%.9e|%g", v, v * 7);
                    std::snprintf(lib, sizeof lib, "%.9e|%g", v, v * 7);
                    if (std::strcmp(ours, lib) != 0)
                        ++bad[t];
                }
            });
    for (std::thread& th : threads)
        th.join();
    for (int b : bad)
        EXPECT_EQ(b, 0);
}

// ---- Differential test against glibc ----------------------------------------------------------
//
// Documented differences, left out of the table: '#' with d, i, u, x, X of zero ("0", "0x0");
// 'a'/'A' (taken as 'g'); 'p' (no "0x"); 'l' (32 bits); width on '%%'; signs and zero padding on
// infinities and NaNs.

namespace
{

std::vector<std::string> Specs(const char* convs, bool withPrecision)
{
    static const char* kFlags[] = {"", "-", "+", " ", "#", "0", "-+", "+0", " 0", "#0", "-#", "+ "};
    static const char* kWidths[] = {"", "1", "5", "12"};
    static const char* kPrecisions[] = {"", ".0", ".1", ".3", ".10"};
    std::vector<std::string> out;
    for (const char* c = convs; *c; ++c)
        for (const char* f : kFlags)
            for (const char* w : kWidths)
                for (const char* p : kPrecisions)
                {
                    if (!withPrecision && *p)
                        continue;
                    out.push_back(std::string("%") + f + w + p + *c);
                }
    return out;
}

} // namespace

TEST(StdcFormatDifferential, Integers)
{
    const int values[] = {0, 1, -1, 7, 42, -42, 255, 4096, 123456789, 2147483647, INT32_MIN};
    int checked = 0;
    for (const std::string& spec : Specs("diuoxX", true))
        for (int v : values)
        {
            if (v == 0 && spec.back() != 'o' && spec.find('#') != std::string::npos)
                continue;
            std::string fmt = "[" + spec + "]";
            char lib[256];
            int libN = std::snprintf(lib, sizeof lib, fmt.c_str(), v);
            char ours[256];
            int n = FormatToBuffer(ours, sizeof ours, fmt.c_str(), v);
            ASSERT_EQ(std::string(ours), std::string(lib)) << fmt << " of " << v;
            ASSERT_EQ(n, libN) << fmt;
            ++checked;
        }
    EXPECT_GT(checked, 10000);

    const long long wide[] = {0, -1, INT64_MIN, INT64_MAX, 1LL << 40};
    for (const std::string& spec : Specs("diuoxX", true))
        for (long long v : wide)
        {
            std::string fmt = spec;
            fmt.insert(fmt.size() - 1, "ll");
            if (v == 0 && spec.back() != 'o' && spec.find('#') != std::string::npos)
                continue;
            char lib[256], ours[256];
            std::snprintf(lib, sizeof lib, fmt.c_str(), v);
            FormatToBuffer(ours, sizeof ours, fmt.c_str(), v);
            ASSERT_EQ(std::string(ours), std::string(lib)) << fmt << " of " << v;
        }
}

TEST(StdcFormatDifferential, FloatingPoint)
{
    const double values[] = {0.0,
                             -0.0,
                             0.5,
                             -1.25,
                             3.14159265358979,
                             12345.678,
                             1e10,
                             1e-5,
                             2.5,
                             0.125,
                             123456789.0,
                             9.9999995,
                             999999.5,
                             1e300,
                             -2.5e-300,
                             5e-324,
                             1.7976931348623157e308,
                             100.0,
                             0.000123,
                             0.0001234,
                             -0.0995,
                             0.00099999,
                             0.05,
                             65536.0};
    int checked = 0;
    for (const std::string& spec : Specs("eEfFgG", true))
        for (double v : values)
        {
            bool g = spec.back() == 'g' || spec.back() == 'G';
            // glibc drops the zeros of '#' when rounding carries into a new exponent.
            if (g && v == 999999.5 && spec.find('#') != std::string::npos)
                continue;
            char lib[4096], ours[4096];
            int libN = std::snprintf(lib, sizeof lib, spec.c_str(), v);
            int n = FormatToBuffer(ours, sizeof ours, spec.c_str(), v);
            ASSERT_EQ(std::string(ours), std::string(lib)) << spec << " of " << v;
            ASSERT_EQ(n, libN) << spec;
            ++checked;
        }
    EXPECT_GT(checked, 10000);
}

TEST(StdcFormatDifferential, CharactersAndStrings)
{
    const char* strings[] = {"", "a", "abc", "hello world"};
    for (const std::string& spec : Specs("s", true))
        for (const char* s : strings)
        {
            char lib[256], ours[256];
            std::snprintf(lib, sizeof lib, spec.c_str(), s);
            FormatToBuffer(ours, sizeof ours, spec.c_str(), s);
            ASSERT_EQ(std::string(ours), std::string(lib)) << spec << " of " << s;
        }
    for (const std::string& spec : Specs("c", false))
    {
        char lib[64], ours[64];
        std::snprintf(lib, sizeof lib, spec.c_str(), 'q');
        FormatToBuffer(ours, sizeof ours, spec.c_str(), 'q');
        ASSERT_EQ(std::string(ours), std::string(lib)) << spec;
    }
    char lib[128], ours[128];
    const char* mixed = "x=%d, y=%-6.2f|%s|%5c|%#o|%+.3e";
    std::snprintf(lib, sizeof lib, mixed, -17, 2.345, "str", 'z', 64, 1234.5);
    FormatToBuffer(ours, sizeof ours, mixed, -17, 2.345, "str", 'z', 64, 1234.5);
    EXPECT_STREQ(ours, lib);
}

// ---- Seeded differential tests: the ordered engine against glibc's positional conversions, the
// 16-bit engine against the 8-bit one --------------------------------------------------------

namespace
{

enum ArgKind
{
    kArgInt,
    kArgLongLong,
    kArgDouble,
    kArgText,
};

// The fixed argument list every generated format draws from (each kind once).
constexpr ArgKind kArgKinds[] = {kArgInt, kArgDouble, kArgText, kArgLongLong};

struct RandomSpecs
{
    std::mt19937 random;

    int below(int n) { return int(random() % uint32_t(n)); }

    // One conversion for the kind, without its '%' (and without an argument number): at most two
    // flags, so that an ordered conversion stays within its 16 characters.
    std::string spec(ArgKind kind)
    {
        static const char* kFlags[] = {"", "", "-", "+", " ", "0", "#", "-+", "0+", " #"};
        std::string s = kFlags[below(10)];
        if (below(2))
            s += std::to_string(1 + below(14));
        if (below(2))
            s += "." + std::to_string(below(11));
        switch (kind)
        {
        case kArgInt:
            return s + "diuxXo"[below(6)];
        case kArgLongLong:
            return s + "ll" + "diuxXo"[below(6)];
        case kArgDouble:
        {
            const char conv = "eEfFgG"[below(6)];
            // glibc drops the zeros of '#' 'g' when rounding carries into a new exponent.
            if ((conv == 'g' || conv == 'G') && s.find('#') != std::string::npos)
                s.erase(s.find('#'), 1);
            return s + conv;
        }
        default:
            for (char flag : {'+', ' ', '0', '#'})
                while (s.find(flag) != std::string::npos)
                    s.erase(s.find(flag), 1);
            return s + 's';
        }
    }

    std::string literal()
    {
        static const char* kTexts[] = {"", "", "ab", " ", "%%", "x=", ", ", "%%%%"};
        return kTexts[below(8)];
    }

    // Non-zero integers, so that '#' never meets the documented difference at zero.
    int32_t intValue()
    {
        const int32_t v = int32_t(random() >> below(32));
        return v == 0 ? 7 : v;
    }
    long long longValue()
    {
        const uint64_t v = (uint64_t(random()) << 32 | random()) >> below(64);
        return v == 0 ? -12 : (long long)v;
    }
    double doubleValue()
    {
        const double mantissa = double(int32_t(random())) / 1024.0;
        return mantissa * std::pow(10.0, below(40) - 20);
    }
};

} // namespace

TEST(StdcFormatDifferential, OrderedEngineAgainstPositionalPrintf)
{
    RandomSpecs gen{std::mt19937(1811)};
    int checked = 0;
    for (int round = 0; round < 3000; ++round)
    {
        const int32_t i = gen.intValue();
        const double d = gen.doubleValue();
        const char* texts[] = {"", "a", "Kelmor", "hello world"};
        const char* s = texts[gen.below(4)];
        const long long ll = gen.longValue();

        // Every argument at least once, in a random order, some twice with their own kind.
        std::vector<int> uses = {1, 2, 3, 4};
        for (int extra = gen.below(5); extra > 0; --extra)
            uses.push_back(1 + gen.below(4));
        std::shuffle(uses.begin(), uses.end(), gen.random);

        std::string ours, positional;
        for (int arg : uses)
        {
            const std::string lit = gen.literal();
            const std::string spec = gen.spec(kArgKinds[arg - 1]);
            ours += lit + "%" + std::to_string(arg) + spec;
            positional += lit + "%" + std::to_string(arg) + "$" + spec;
        }
        const std::string tail = gen.literal();
        ours += tail;
        positional += tail;

        char lib[2048], mine[2048];
        const int libN = std::snprintf(lib, sizeof lib, positional.c_str(), i, d, s, ll);
        const int n = FormatOrderedToBuffer(mine, sizeof mine, ours.c_str(), i, d, s, ll);
        ASSERT_EQ(n, libN) << ours << " vs " << positional;
        ASSERT_STREQ(mine, lib) << ours << " vs " << positional;
        ++checked;
    }
    EXPECT_EQ(checked, 3000);
}

TEST(StdcFormatDifferential, WideEngineMatchesTheNarrowOne)
{
    RandomSpecs gen{std::mt19937(2207)};
    for (int round = 0; round < 3000; ++round)
    {
        const int32_t i1 = gen.intValue(), i2 = gen.intValue();
        const double d1 = gen.doubleValue(), d2 = gen.doubleValue();
        const long long ll = gen.longValue();
        const int c = 'A' + gen.below(26);
        const char* narrow[] = {"", "q", "wide text", "(ascii)"};
        const char16_t* wide[] = {u"", u"q", u"wide text", u"(ascii)"};
        const int k = gen.below(4), k2 = gen.below(4);

        // int, double, own-width text, long long, character, other-width text, int, double.
        std::string format = gen.literal() + "%" + gen.spec(kArgInt) + gen.literal() + "%" +
                             gen.spec(kArgDouble) + gen.literal() + "%" + gen.spec(kArgText) +
                             gen.literal() + "%" + gen.spec(kArgLongLong) + "|%" +
                             std::to_string(1 + gen.below(5)) + "c|%";
        // The other text: plain 's' is the engine's own width, 'ls' 16-bit and 'hs' 8-bit in both.
        const char modifier = "\0lh"[gen.below(3)];
        std::string other = gen.spec(kArgText);
        if (modifier)
            other.insert(other.size() - 1, 1, modifier);
        format += other + gen.literal() + "%" + gen.spec(kArgInt) + "%" + gen.spec(kArgDouble);
        const std::u16string format16(format.begin(), format.end());
        const void* other8 = modifier == 'l' ? static_cast<const void*>(wide[k2]) : narrow[k2];
        const void* other16 = modifier == 'h' ? static_cast<const void*>(narrow[k2]) : wide[k2];

        char out8[2048];
        char16_t out16[2048];
        const int n8 = FormatToBuffer(out8, sizeof out8, format.c_str(), i1, d1, narrow[k], ll, c,
                                      other8, i2, d2);
        const int n16 =
            FormatToBuffer(out16, 2048, format16.c_str(), i1, d1, wide[k], ll, c, other16, i2, d2);
        ASSERT_EQ(n16, n8) << format;
        const std::string widened(out16, out16 + n16);
        ASSERT_EQ(widened, std::string(out8)) << format;
    }
}

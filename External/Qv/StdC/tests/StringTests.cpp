// Character classes, string routines, natural ordering and UTF-8 conversions.
#include "External/Qv/StdC/String.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

using namespace Qv::Support;

TEST(StdcCharClass, AsciiAgreesWithCLocale)
{
    for (int c = 0; c < 128; ++c)
    {
        char ch = static_cast<char>(c);
        EXPECT_EQ(IsAlpha(ch) != 0, std::isalpha(c) != 0) << c;
        EXPECT_EQ(IsDigit(ch) != 0, std::isdigit(c) != 0) << c;
        EXPECT_EQ(IsSpace(ch) != 0, std::isspace(c) != 0) << c;
        EXPECT_EQ(IsLower(ch) != 0, std::islower(c) != 0) << c;
        EXPECT_EQ(IsUpper(ch) != 0, std::isupper(c) != 0) << c;
        EXPECT_EQ(ToLower(ch), static_cast<char>(std::tolower(c))) << c;
        EXPECT_EQ(ToUpper(ch), static_cast<char>(std::toupper(c))) << c;
        EXPECT_EQ((CharClassTable[c] & kCharPunct) != 0, std::ispunct(c) != 0) << c;
        EXPECT_EQ((CharClassTable[c] & kCharControl) != 0, std::iscntrl(c) != 0 && !std::isspace(c))
            << c;
    }
}

TEST(StdcCharClass, Latin1AndWide)
{
    EXPECT_EQ(CharClassTable['0'], 0x30);
    EXPECT_EQ(CharClassTable['A'], 0xA0);
    EXPECT_EQ(CharClassTable['a'], 0x60);
    EXPECT_TRUE(IsUpper(static_cast<char>(0xC9)));
    EXPECT_EQ(ToLower(static_cast<char>(0xC9)), static_cast<char>(0xC9));
    EXPECT_TRUE(IsUpper(static_cast<char>(0xD7)));
    EXPECT_TRUE(IsLower(static_cast<char>(0xFF)));
    EXPECT_FALSE(IsLower(static_cast<char>(0xF7)));
    EXPECT_TRUE(IsSpace(static_cast<char>(0xA0)));
    EXPECT_EQ(CharClassTable[0xAD], kCharControl);
    EXPECT_FALSE(IsAlpha(u'\u0100'));
    EXPECT_EQ(ToUpper(u'\u0101'), u'\u0101');
    EXPECT_TRUE(IsDigit(u'7'));
    EXPECT_EQ(StringCompareNoCase("\xC9", "\xE9") != 0, true);
}

TEST(StdcString, CopyFamily)
{
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    StringCopyPadded(buf, "ab", 5);
    EXPECT_EQ(0, std::memcmp(buf, "ab\0\0\0x", 6));
    std::memset(buf, 'x', sizeof buf);
    StringCopyPadded(buf, "abcdef", 3);
    EXPECT_EQ(0, std::memcmp(buf, "abcx", 4));
    std::memset(buf, 'x', sizeof buf);
    StringCopyMax(buf, "ab", 5);
    EXPECT_EQ(0, std::memcmp(buf, "ab\0x", 4));

    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(StringCopyFilled(buf, "abc", 3), 3u);
    EXPECT_EQ(0, std::memcmp(buf, "ab\0", 3));
    EXPECT_EQ(StringCopyFilled(buf, "abc", 4), 3u);
    EXPECT_STREQ(buf, "abc");
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(StringCopyFilled(buf, "abc", 0), 3u);
    EXPECT_EQ(buf[0], 'x');

    EXPECT_EQ(StringCopyLimited(buf, "abcdefghij", 4), 10u);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(StringCopyLimited(buf, "ab", 4), 2u);
    EXPECT_STREQ(buf, "ab");
}

TEST(StdcString, AppendFamily)
{
    char buf[8] = "ab";
    StringAppend(buf, "cd");
    EXPECT_STREQ(buf, "abcd");
    StringAppendMax(buf, "efgh", 2);
    EXPECT_STREQ(buf, "abcdef");
    EXPECT_EQ(StringAppendMaxOrNothing(buf, "zz", 0), buf);
    EXPECT_STREQ(buf, "abcdef");

    char b2[6] = "ab";
    EXPECT_EQ(StringAppendLimited(b2, "cdefgh", 6), 8u);
    EXPECT_STREQ(b2, "abcde");
    EXPECT_EQ(StringAppendLimited(b2, "xyz", 6), 8u); // already full: nothing written
    EXPECT_STREQ(b2, "abcde");
    EXPECT_EQ(StringAppendLimited(b2, "xyz", 0), 3u);
    char b3[6] = "a";
    EXPECT_EQ(StringAppendLimited(b3, "bc", 6), 3u);
    EXPECT_STREQ(b3, "abc");
}

TEST(StdcString, CaseAndCapitalise)
{
    char s[] = "Hello \xC9t\xE9!";
    StringToUpper(s);
    EXPECT_STREQ(s, "HELLO \xC9T\xE9!");
    StringToLower(s);
    EXPECT_STREQ(s, "hello \xC9t\xE9!");
    char out[32];
    StringCapitalise(out, "hello wORLD-foo", " ");
    EXPECT_STREQ(out, "Hello World-foo");
    StringCapitalise(out, "hello wORLD-foo", " -");
    EXPECT_STREQ(out, "Hello World-Foo");
    StringCapitalise(out, "", " ");
    EXPECT_STREQ(out, "");
    char16_t w[32];
    StringCapitalise(w, u"\u0101bc DEF", u" ");
    EXPECT_EQ(std::u16string(w), u"\u0101Bc Def"); // U+0101 is no letter: the word has not started
}

TEST(StdcString, Searching)
{
    const char* s = "abcabc";
    EXPECT_EQ(StringFindChar(s, 'c'), s + 2);
    EXPECT_EQ(StringFindChar(s, '\0'), s + 6);
    EXPECT_EQ(StringFindLastChar(s, 'c'), s + 5);
    EXPECT_EQ(StringFindLastChar(s, '\0'), s + 6);
    EXPECT_EQ(StringFindChar(s, 'z'), nullptr);
    EXPECT_EQ(StringFind(s, ""), s);
    EXPECT_EQ(StringFind(s, "ca"), s + 2);
    EXPECT_EQ(StringFind(s, "cx"), nullptr);
    EXPECT_EQ(StringFindNoCase(s, "BCA"), s + 1);
    EXPECT_EQ(StringFindLast(s, "bc"), s + 4);
    EXPECT_EQ(StringFindLastNoCase(s, "AB"), s + 3);
    EXPECT_EQ(StringFindLast(s, ""), s);
    EXPECT_EQ(StringSpan("aabbc", "ab"), 4u);
    EXPECT_EQ(StringSpanExcluding("aabbc", "c"), 4u);
    EXPECT_EQ(StringFindAny(s, "xc"), s + 2);
    EXPECT_EQ(StringFindAny("", "x"), nullptr);
    const char16_t* w = u"h\u00e9llo";
    EXPECT_EQ(StringFind(w, u"llo"), w + 2);
}

TEST(StdcString, Tokenize)
{
    char text[] = ",,a,,b";
    char* ctx = nullptr;
    char* t = StringTokenize(text, ",", &ctx);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, "a");
    t = StringTokenize(nullptr, ",", &ctx);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, "b");
    EXPECT_EQ(ctx, nullptr);
    EXPECT_EQ(StringTokenize(nullptr, ",", &ctx), nullptr);

    // Delimiters sharing quick-mask bits with ordinary characters (' ' and '@' differ by 32).
    char t2[] = "x@y z";
    ctx = nullptr;
    EXPECT_STREQ(StringTokenize(t2, " ", &ctx), "x@y");
    EXPECT_STREQ(StringTokenize(nullptr, " ", &ctx), "z");

    char16_t w[] = u"  one two";
    char16_t* wctx = nullptr;
    EXPECT_EQ(std::u16string(StringTokenize(w, u" ", &wctx)), u"one");
    EXPECT_EQ(std::u16string(StringTokenize(nullptr, u" ", &wctx)), u"two");
    EXPECT_EQ(StringTokenize(nullptr, u" ", &wctx), nullptr);
}

TEST(StdcString, NextToken)
{
    const char* s = "  ab cde  ";
    size_t len = 0;
    const char* t = StringNextToken(s, " ", &len, true);
    EXPECT_EQ(t, s + 2);
    EXPECT_EQ(len, 2u);
    t = StringNextToken(t, " ", &len, false);
    EXPECT_EQ(t, s + 5);
    EXPECT_EQ(len, 3u);
    t = StringNextToken(t + 1, " ", &len, false);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(len, 0u);
}

TEST(StdcString, SetReverseDuplicate)
{
    char s[] = "abcd";
    StringReverse(s);
    EXPECT_STREQ(s, "dcba");
    char e[] = "";
    StringReverse(e);
    StringSetCount(s, 'x', 2);
    EXPECT_STREQ(s, "xxba");
    StringSetCount(e, 'x', 2);
    EXPECT_STREQ(e, "");
    StringSet(s, 'y');
    EXPECT_STREQ(s, "yyyy");
    char* d = StringDuplicate("copy");
    EXPECT_STREQ(d, "copy");
    StringFree(d);
    EXPECT_EQ(StringDuplicate(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_EQ(StringEnd(s), s + 4);
}

TEST(StdcString, Compare)
{
    EXPECT_EQ(StringCompare("abc", "abc"), 0);
    EXPECT_EQ(StringCompare("abc", "abd"), 'c' - 'd');
    EXPECT_GT(StringCompare("\xE9", "a"), 0); // unsigned values
    EXPECT_EQ(StringCompareMax("abcx", "abcy", 3), 0);
    EXPECT_EQ(StringCompareNoCase("HeLLo", "hello"), 0);
    EXPECT_EQ(StringCompareMaxNoCase("ABx", "aby", 2), 0);
    EXPECT_EQ(StringCompare(u"\u0100", u"\u00ff"), 1);
}

TEST(StdcString, CompareNatural)
{
    EXPECT_LT(StringCompareNatural("file9", "file10"), 0);
    EXPECT_GT(StringCompareNatural("file10", "file9"), 0);
    EXPECT_EQ(StringCompareNatural("a010", "a10"), 0);
    EXPECT_EQ(StringCompareNatural("abc", "abc"), 0);
    EXPECT_LT(StringCompareNatural("abc", "abd"), 0);
    EXPECT_GT(StringCompareNatural("a1", "a"), 0);
    EXPECT_LT(StringCompareNatural("a", "a1"), 0);
    EXPECT_EQ(StringCompareNatural("x12", "x15"), -3);
    EXPECT_EQ(StringCompareNaturalNoCase("FILE9", "file9"), 0);
    EXPECT_LT(StringCompareNaturalNoCase("FILE9", "file10"), 0);
    EXPECT_LT(StringCompareNatural(u"v2", u"v10"), 0);
    // Numbers far apart keep their order instead of wrapping around 32 bits.
    EXPECT_GT(StringCompareNatural("n4294967296", "n0"), 0);
    EXPECT_LT(StringCompareNatural("n0", "n4294967296"), 0);
}

TEST(StdcUtf8, Utf16ToUtf8)
{
    char out[16];
    EXPECT_EQ(Utf16ToUtf8(out, u"\u00e9", sizeof out, SIZE_MAX), 2u);
    EXPECT_STREQ(out, "\xC3\xA9");
    EXPECT_EQ(Utf16ToUtf8(out, u"\u20ac", sizeof out, SIZE_MAX), 3u);
    EXPECT_STREQ(out, "\xE2\x82\xAC");
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(Utf16ToUtf8(out, u"\u20ac", 3, SIZE_MAX), 3u);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(Utf16ToUtf8(out, u"a\u20acb", 5, SIZE_MAX), 5u);
    EXPECT_STREQ(out, "a\xE2\x82\xAC"); // 'b' would leave no room for the NUL
    EXPECT_EQ(Utf16ToUtf8(out, u"abc", sizeof out, 2), 2u);
    EXPECT_STREQ(out, "ab");
    EXPECT_EQ(Utf16ToUtf8(nullptr, u"abc", 0, SIZE_MAX), 3u);
    EXPECT_EQ(Utf8Length(u"a\u00e9\u20ac"), 6u);
}

TEST(StdcUtf8, SurrogatePairs)
{
    // U+1F600 is D83D DE00 in UTF-16 and F0 9F 98 80 in UTF-8.
    char out[16];
    EXPECT_EQ(Utf16ToUtf8(out, u"\U0001F600", sizeof out, SIZE_MAX), 4u);
    EXPECT_STREQ(out, "\xF0\x9F\x98\x80");
    EXPECT_EQ(Utf8Length(u"\U0001F600"), 4u);
    // A lone surrogate keeps its three-byte form.
    const char16_t lone[] = {0xD83D, u'x', 0};
    EXPECT_EQ(Utf16ToUtf8(out, lone, sizeof out, SIZE_MAX), 4u);
    EXPECT_STREQ(out, "\xED\xA0\xBDx");
    // A pair cut by srcCount is not joined.
    EXPECT_EQ(Utf16ToUtf8(out, u"\U0001F600", sizeof out, 1), 3u);
    // A pair never splits at the end of the buffer.
    EXPECT_EQ(Utf16ToUtf8(out, u"a\U0001F600", 5, SIZE_MAX), 5u);
    EXPECT_STREQ(out, "a");

    char16_t w[8];
    EXPECT_EQ(Utf8ToUtf16(w, "\xF0\x9F\x98\x80", 8, SIZE_MAX), 2);
    EXPECT_EQ(w[0], 0xD83D);
    EXPECT_EQ(w[1], 0xDE00);
    EXPECT_EQ(w[2], 0);
    // Stored whole or not at all.
    EXPECT_EQ(Utf8ToUtf16(w, "a\xF0\x9F\x98\x80", 3, SIZE_MAX), 3);
    EXPECT_EQ(w[0], u'a');
    EXPECT_EQ(w[1], 0);
    // Round trip of every plane boundary.
    const char32_t cps[] = {0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF};
    for (char32_t cp : cps)
    {
        char utf8[8];
        int n = Utf8EncodeCodePoint(cp, utf8);
        utf8[n] = 0;
        char16_t u16[4];
        int64_t units = Utf8ToUtf16(u16, utf8, 4, SIZE_MAX);
        ASSERT_EQ(units, cp >= 0x10000 ? 2 : 1) << static_cast<uint32_t>(cp);
        char back[8];
        EXPECT_EQ(Utf16ToUtf8(back, u16, sizeof back, SIZE_MAX), static_cast<size_t>(n));
        EXPECT_STREQ(back, utf8);
    }
}

TEST(StdcUtf8, Utf8ToUtf16Failures)
{
    char16_t w[8];
    EXPECT_EQ(Utf8ToUtf16(w, "\xC0\x80", 8, SIZE_MAX), -1); // 0xC0 is no lead byte
    EXPECT_EQ(Utf8ToUtf16(w, "\x80", 8, SIZE_MAX), -1);
    EXPECT_EQ(Utf8ToUtf16(w, "\xF5\x80\x80\x80", 8, SIZE_MAX), -1);
    EXPECT_EQ(Utf8ToUtf16(w, "\xE2\x82", 8, 2), -1);             // cut short by srcCount
    EXPECT_EQ(Utf8ToUtf16(w, "\xE2\x82", 8, SIZE_MAX), -1);      // cut short by the NUL
    EXPECT_EQ(Utf8ToUtf16(w, "\xC3x", 8, SIZE_MAX), -1);         // bad continuation
    EXPECT_EQ(Utf8ToUtf16(w, "a\xE0\x80\x80z", 8, SIZE_MAX), 1); // overlong: quiet stop
    EXPECT_EQ(std::u16string(w), u"a");
    EXPECT_EQ(Utf8ToUtf16(w, "\xE0\x80\x80", 8, SIZE_MAX), 0);
    EXPECT_EQ(Utf8ToUtf16(w, "\xF4\x90\x80\x80", 8, SIZE_MAX), 0); // beyond U+10FFFF
    EXPECT_EQ(Utf8ToUtf16(w, "\xC3\xA9x", 8, 3), 2);
    EXPECT_EQ(std::u16string(w), u"\u00e9x");
    EXPECT_EQ(Utf8ToUtf16(w, "\xC3\xA9x", 8, 2), 1);
    EXPECT_EQ(std::u16string(w), u"\u00e9");
    EXPECT_EQ(Utf8ToUtf16(nullptr, "abc", 0, SIZE_MAX), 3);
    EXPECT_EQ(Utf8ToUtf16(w, "abcdef", 3, SIZE_MAX), 6);
    EXPECT_EQ(std::u16string(w), u"ab");
    EXPECT_EQ(Utf8CharCount("a\xC3\xA9\xE2\x82\xAC"), 3u);
}

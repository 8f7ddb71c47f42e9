#include "External/Qv/QvIO/Allocation.h"
#include "External/Qv/QvIO/Text.h"
#include "TestAllocator.h"

#include <fnmatch.h>
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <random>
#include <string>

using namespace Qv::IO;

TEST(QvIOText, EncodeStoresWholeCharactersAndCountsAll)
{
    const char16_t source[] = {0x41, 0xE9, 0x20AC, 0};
    char out[16];
    std::memset(out, 0x7F, sizeof(out));
    EXPECT_EQ(EncodeUnicode8(out, 16, source), 6u);
    EXPECT_EQ(std::string(out), "\x41\xC3\xA9\xE2\x82\xAC");

    std::memset(out, 0x7F, sizeof(out));
    EXPECT_EQ(EncodeUnicode8(out, 4, source), 6u);
    EXPECT_EQ(std::string(out), "\x41\xC3\xA9");
    EXPECT_EQ(out[4], 0x7F); // nothing written past the capacity

    // Once a character does not fit nothing later is stored, even a smaller one.
    const char16_t mixed[] = {0x20AC, 0x41, 0};
    EXPECT_EQ(EncodeUnicode8(out, 3, mixed), 4u);
    EXPECT_EQ(out[0], 0);

    // Surrogates are encoded unit by unit; a NUL ends an explicit length.
    const char16_t pair[] = {0xD83D, 0xDE00, 0, 0x41};
    EXPECT_EQ(EncodeUnicode8(nullptr, 0, pair, 4), 6u);
    EXPECT_EQ(EncodeUnicode8(out, 0, pair), 6u);
}

TEST(QvIOText, DecodeStopsAtTheFirstMalformedSequence)
{
    struct Case
    {
        const char* bytes;
        intptr_t length;
        std::u16string stored;
        size_t result;
    };
    const Case cases[] = {
        {"\xC3\xA9", 2, u"\u00E9", 1},
        {"\xC0\x80", 2, u"", 0}, // overlong NUL
        {"\xE2\x82"
         "A",
         -1, u"", 0},                           // bad continuation
        {"ab\xE2\x82", -1, u"ab", 2},           // cut sequence
        {"a\xF5\x80\x80\x80", -1, u"a", 1},     // invalid lead
        {"\xF4\x90\x80\x80", -1, u"", 0},       // above U+10FFFF
        {"\xE0\x9F\xBF", -1, u"", 0},           // overlong three-byte form
        {"\xED\xA0\x80x", -1, u"\xD800x", 2},   // surrogate code points pass
        {"\xF0\x9F\x98\x80", -1, u"\xF600", 1}, // U+1F600 keeps its low 16 bits
        {"ab\0cd", 5, u"ab", 2},                // a NUL ends an explicit length
        {"abcdef", 3, u"abc", 3},
    };
    for (const Case& c : cases)
    {
        char16_t out[16];
        EXPECT_EQ(DecodeUnicode8(out, 16, c.bytes, c.length), c.result) << c.bytes;
        EXPECT_EQ(std::u16string(out), c.stored) << c.bytes;
    }
    char16_t small[3];
    EXPECT_EQ(DecodeUnicode8(small, 3, "abcd"), 4u);
    EXPECT_EQ(std::u16string(small), u"ab");
}

// Valid text decodes and encodes as iconv converts it (for characters of the basic plane).
TEST(QvIOText, RoundTripMatchesIconv)
{
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    ASSERT_NE(cd, iconv_t(-1));
    std::mt19937 random(7);
    for (int round = 0; round < 500; ++round)
    {
        std::u16string text;
        const int n = int(random() % 20);
        for (int i = 0; i < n; ++i)
        {
            char16_t u;
            do
                u = char16_t(1 + random() % 0xFFFE);
            while (u >= 0xD800 && u <= 0xDFFF);
            text.push_back(u);
        }
        char utf8[80];
        const size_t bytes = EncodeUnicode8(utf8, sizeof(utf8), text.c_str());
        ASSERT_EQ(bytes, std::strlen(utf8));

        char16_t viaIconv[40] = {};
        char* in = utf8;
        size_t inLeft = bytes;
        char* out = reinterpret_cast<char*>(viaIconv);
        size_t outLeft = sizeof(viaIconv) - 2;
        ASSERT_NE(iconv(cd, &in, &inLeft, &out, &outLeft), size_t(-1));
        EXPECT_EQ(std::u16string(viaIconv), text);

        char16_t decoded[40];
        EXPECT_EQ(DecodeUnicode8(decoded, 40, utf8), text.size());
        EXPECT_EQ(std::u16string(decoded), text);
    }
    iconv_close(cd);
}

TEST(QvIOText, BoundedCopiesAndHelpers)
{
    char out[4];
    EXPECT_EQ(StringCopyBounded(out, "0123456789", 4), 10u);
    EXPECT_STREQ(out, "012");
    EXPECT_EQ(StringCopyBounded(out, "ab", 4), 2u);
    EXPECT_STREQ(out, "ab");
    EXPECT_EQ(StringCopyBounded(out, "ab", 0), 2u);
    char16_t wide[8];
    EXPECT_EQ(StringCopyBounded(wide, u"abcdefghij", 8), 10u);
    EXPECT_EQ(std::u16string(wide), u"abcdefg");

    EXPECT_TRUE(StringEquals16(u"abc", u"abc"));
    EXPECT_FALSE(StringEquals16(u"abc", u"abcd"));
    EXPECT_EQ(StringLength16(u"hello"), 5u);
    const char16_t* text = u"a/b";
    EXPECT_EQ(StringFindChar16(text, u'/'), text + 1);
    EXPECT_EQ(StringFindChar16(text, u'x'), nullptr);
    EXPECT_EQ(ToLower16(u'Q'), u'q');
    EXPECT_EQ(ToLower16(char16_t(0x0100)), char16_t(0x0100));

    char16_t digits[16];
    char16_t* first = UnsignedToDecimal(1234, digits);
    EXPECT_EQ(std::u16string(first), u"1234");
    EXPECT_EQ(first + 4, digits + 15);
    EXPECT_EQ(std::u16string(UnsignedToDecimal(0, digits)), u"");
    EXPECT_EQ(std::u16string(UnsignedToDecimal(4294967295u, digits)), u"4294967295");
}

TEST(QvIOWildcard, ChoicesOfTheMatcher)
{
    struct Case
    {
        const char* pattern;
        const char* text;
        uint32_t flags;
        bool match;
    };
    const Case cases[] = {
        {"*.txt", "a.txt", 0, true},
        {"*.txt", "A.TXT", 0, false},
        {"*.txt", "A.TXT", MatchCaseFold, true},
        {"*.txt", "dir\\a.txt", MatchPathname, false}, // backslash separates by default
        {"*.txt", "dir/a.txt", MatchPathname, true},   // the slash is ordinary then
        {"*.txt", "dir/a.txt", MatchPathname | MatchUnixPath, false},
        {"*\\*.txt", "dir\\a.txt", MatchPathname, true},
        {"d*", "dir\\a.txt", MatchPathname | MatchLeadingDir, true},
        {"dir", "dir\\a.txt", MatchLeadingDir, true},
        {"dir", "dir\\a.txt", 0, false},
        {"\\*", "*", MatchUnixPath, true}, // escape with the slash separator
        {"\\*", "x", MatchUnixPath, false},
        {"a\\", "a\\", MatchUnixPath, true}, // a trailing backslash matches itself
        {"\\*", "\\x", 0, true},             // no escapes with the backslash separator
        {"?x", ".x", MatchPeriod, false},
        {"*x", ".x", MatchPeriod, false},
        {"*x", ".x", 0, true},
        {"a/*", "a/.x", MatchUnixPath | MatchPathname | MatchPeriod, false},
        {"a*", "a.x", MatchPeriod, true},
        {"[!a]b", "xb", 0, true},
        {"[^a]b", "ab", 0, false},
        {"[a-c]", "B", MatchCaseFold, true},
        {"[a-c", "b", 0, false}, // unclosed bracket
        {"[\\]]", "]", MatchUnixPath, true},
        {"[\xE0-\xFF]", "\xE9", 0, true}, // bytes compare unsigned
        {"a[/]b", "a/b", MatchUnixPath | MatchPathname, false},
        {"ab**", "ab", 0, true},
        {"*", "", 0, true},
        {"a\\b", "a", MatchPrefixDirs, true}, // pattern continues with a separator
        {"a\\b", "", MatchPrefixDirs, false},
        {"\\x", "\\", MatchPrefixDirs, true}, // the text is just one separator
        {"abc", "ab", MatchPrefixDirs, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WildcardMatch(c.pattern, c.text, c.flags), c.match)
            << c.pattern << " vs " << c.text << " flags " << c.flags;

    EXPECT_TRUE(WildcardMatch(u"*.TXT", u"a.txt", MatchCaseFold));
    EXPECT_FALSE(WildcardMatch(u"*.txt", u"dir\\a.txt", MatchPathname));
}

// Where the two rule sets coincide (the slash as separator, no "]" first in a bracket) the
// matcher answers as the C library's fnmatch.
TEST(QvIOWildcard, AgreesWithFnmatch)
{
    const char alphabet[] = "ab./*?[]!-\\";
    const char textAlphabet[] = "ab./-";
    std::mt19937 random(11);
    struct FlagPair
    {
        uint32_t ours;
        int theirs;
    };
    const FlagPair flags[] = {
        {MatchUnixPath, 0},
        {MatchUnixPath | MatchPathname, FNM_PATHNAME},
        {MatchUnixPath | MatchNoEscape, FNM_NOESCAPE},
        {MatchUnixPath | MatchPeriod, FNM_PERIOD},
        {MatchUnixPath | MatchPathname | MatchPeriod, FNM_PATHNAME | FNM_PERIOD},
        {MatchUnixPath | MatchCaseFold, FNM_CASEFOLD},
        {MatchUnixPath | MatchLeadingDir, FNM_LEADING_DIR},
    };
    int compared = 0;
    for (int round = 0; round < 40000; ++round)
    {
        std::string pattern, text;
        const int pn = int(random() % 7), tn = int(random() % 7);
        for (int i = 0; i < pn; ++i)
            pattern.push_back(alphabet[random() % (sizeof(alphabet) - 1)]);
        for (int i = 0; i < tn; ++i)
            text.push_back(textAlphabet[random() % (sizeof(textAlphabet) - 1)]);
        // Brackets are compared only in forms both read alike: no "]" or "-" or escape at the
        // start or end of a set, and no set left unclosed.
        if (pattern.find('[') != std::string::npos)
            continue;
        const FlagPair& f = flags[random() % (sizeof(flags) / sizeof(flags[0]))];
        const bool ours = WildcardMatch(pattern.c_str(), text.c_str(), f.ours);
        const bool theirs = fnmatch(pattern.c_str(), text.c_str(), f.theirs) == 0;
        if (pattern.size() && pattern.back() == '\\' && !(f.ours & MatchNoEscape))
            continue; // a trailing backslash: matches itself here, an error in glibc
        if ((f.ours & MatchPathname) && pattern.find("\\/") != std::string::npos)
            continue; // glibc lets no star reach an escaped separator
        EXPECT_EQ(ours, theirs) << "'" << pattern << "' vs '" << text << "' flags " << f.ours;
        ++compared;
    }
    EXPECT_GT(compared, 10000);

    const char* bracketCases[][2] = {{"[ab]", "a"},     {"[!ab]", "c"}, {"[a-c]x", "bx"},
                                     {"x[!a-c]", "xd"}, {"[.]", "."},   {"[a-]", "-"}};
    for (const auto& c : bracketCases)
        EXPECT_EQ(WildcardMatch(c[0], c[1], MatchUnixPath), fnmatch(c[0], c[1], 0) == 0) << c[0];
}

TEST(QvIOWildcard, ManyStarsStayFast)
{
    std::string pattern;
    for (int i = 0; i < 30; ++i)
        pattern += "*a";
    pattern += "b";
    const std::string text(200, 'a');
    EXPECT_FALSE(WildcardMatch(pattern.c_str(), text.c_str(), 0));
}

TEST(QvIOAllocation, ZoneObjectsReturnToTheirAllocator)
{
    struct Probe : ZoneObject
    {
        int value = 5;
    };
    QvIOTest::CountingAllocator allocator;
    Probe* probe = new (&allocator, "probe", 0u) Probe;
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(allocator.live, 1);
    EXPECT_EQ(allocator.lastSize, sizeof(Probe) + 8);
    EXPECT_EQ(allocator.lastLabel, "probe");
    EXPECT_EQ(allocator.lastAlignment, 4u);
    EXPECT_EQ(allocator.lastAlignmentOffset, 8u);
    delete probe;
    EXPECT_EQ(allocator.live, 0);

    // The default allocator serves when none is given; the label defaults too.
    QvIOTest::CountingAllocator fallback;
    ICoreAllocator* previous = GetAllocator();
    SetAllocator(&fallback);
    Probe* other = new Probe;
    EXPECT_EQ(fallback.lastLabel, "QvIO/QvIOZoneObject");
    SetAllocator(previous);
    delete other; // goes back to the allocator named in its header
    EXPECT_EQ(fallback.live, 0);

    allocator.failAfter = 0;
    EXPECT_EQ(ZoneObject::Allocate(16, &allocator, nullptr, 0), nullptr);
}

TEST(QvIOAllocation, DefaultAllocatorIsInstalled)
{
    ICoreAllocator* allocator = GetAllocator();
    ASSERT_NE(allocator, nullptr);
    void* aligned = allocator->Alloc(100, "x", 0, 64, 8);
    ASSERT_NE(aligned, nullptr);
    EXPECT_EQ((reinterpret_cast<uintptr_t>(aligned) + 8) % 64, 0u);
    allocator->Free(aligned, 0);
    allocator->Free(allocator->Alloc(10, "y", 0), 10);
}

TEST(QvIOAllocation, HandlerStackHoldsEightPairs)
{
    HandlerStack stack;
    auto handler = [](void* context) -> intptr_t { return reinterpret_cast<intptr_t>(context); };
    EXPECT_EQ(stack.Top().handler(nullptr), 0);
    for (intptr_t i = 1; i <= 8; ++i)
        EXPECT_TRUE(stack.Push(handler, reinterpret_cast<void*>(i)));
    EXPECT_FALSE(stack.Push(handler, reinterpret_cast<void*>(9)));
    EXPECT_EQ(stack.Top().handler(stack.Top().context), 8);
    EXPECT_TRUE(stack.Remove(handler, reinterpret_cast<void*>(3)));
    EXPECT_FALSE(stack.Remove(handler, reinterpret_cast<void*>(3)));
    EXPECT_EQ(stack.Count(), 7u);
    EXPECT_TRUE(stack.Remove(handler, reinterpret_cast<void*>(8)));
    EXPECT_EQ(stack.Top().handler(stack.Top().context), 7);
}

// Wildcard matching: the listed cases, and every short text and pattern compared with a
// straightforward recursive matcher (the oracle: "*" tries the rest at each text position).
// Also writes the seeds of fuzz/WildcardFuzz.cpp.
#include "External/Qv/StdC/Wildcard.h"

#include "External/Qv/StdC/String.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace Qv::Support;

namespace
{

// The recursive definition: a last "*" takes the rest; a used-up text needs a used-up pattern;
// another "*" tries the rest of the pattern at each position before the end of the text.
bool Oracle(const char* t, const char* p, bool caseSensitive)
{
    for (;;)
    {
        if (*p == '*' && p[1] == 0)
            return true;
        if (*t == 0)
            return *p == 0;
        if (*p == '*')
        {
            for (; *t; ++t)
                if (Oracle(t, p + 1, caseSensitive))
                    return true;
            return false;
        }
        const char a = caseSensitive ? *p : ToLower(*p);
        const char b = caseSensitive ? *t : ToLower(*t);
        if (*p != '?' && a != b)
            return false;
        ++p;
        ++t;
    }
}

std::u16string Widen(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

void AllStrings(const std::string& alphabet, size_t maxLength, std::vector<std::string>& out)
{
    out.push_back("");
    for (size_t begin = 0, length = 1; length <= maxLength; ++length)
    {
        const size_t end = out.size();
        for (size_t i = begin; i < end; ++i)
            for (char c : alphabet)
                out.push_back(out[i] + c);
        begin = end;
    }
}

} // namespace

TEST(Wildcard, Cases)
{
    const struct
    {
        const char* text;
        const char* pattern;
        bool match;
    } cases[] = {
        {"", "*", true},
        {"", "", true},
        {"a", "", false},
        {"", "a", false},
        {"", "?", false},
        {"", "**", false},
        {"ab", "a*b", true},
        {"axyzb", "a*b", true},
        {"axyzc", "a*b", false},
        {"xab", "a*b", false},
        {"abx", "a*b", false},
        {"axb", "a?b", true},
        {"ab", "a?b", false},
        {"axxb", "a?b", false},
        {"abc", "abc", true},
        {"abc", "ab", false},
        {"ab", "abc", false},
        {"ab", "ab*", true},
        {"ab", "ab**", false},
        {"abc", "ab**", true},
        {"abc", "*c*", true},
        {"mississippi", "m*iss*ppi", true},
        {"mississippi", "m*iss*x", false},
        {"aaaaaaaaab", "*a*a*a*b", true},
        {"aaaaaaaaaa", "*a*a*a*b", false},
        {"a*b", "a\\*b", false},
        {"a*b", "a*b", true},
        {"ABC", "abc", false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(MatchWildcard(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
        EXPECT_EQ(MatchWildcard(c.text, c.pattern), Oracle(c.text, c.pattern, true));
        EXPECT_EQ(MatchWildcard(Widen(c.text).c_str(), Widen(c.pattern).c_str()), c.match)
            << c.text << " ~ " << c.pattern;
    }
    EXPECT_TRUE(MatchWildcard("ABC", "a?c", false));
    EXPECT_TRUE(MatchWildcard("File.TXT", "*.txt", false));
    EXPECT_FALSE(MatchWildcard("File.TXT", "*.txt", true));
    EXPECT_TRUE(MatchWildcard(u"File.TXT", u"*.t?t", false));
    // Only ASCII letters fold: Latin-1 and other characters must match exactly.
    EXPECT_FALSE(MatchWildcard("\xC9", "\xE9", false));
    EXPECT_FALSE(MatchWildcard(u"\u00C9", u"\u00E9", false));
    EXPECT_FALSE(MatchWildcard(u"\u0410", u"\u0430", false));
    EXPECT_FALSE(MatchWildcard(static_cast<const char*>(nullptr), "*"));
    EXPECT_FALSE(MatchWildcard("a", static_cast<const char*>(nullptr)));
}

TEST(Wildcard, EqualsRecursiveMatcherOnEveryShortInput)
{
    std::vector<std::string> texts, patterns;
    AllStrings("aAb", 5, texts);
    AllStrings("ab*?", 5, patterns);
    for (const std::string& p : patterns)
        for (const std::string& t : texts)
        {
            for (bool caseSensitive : {true, false})
            {
                const bool expected = Oracle(t.c_str(), p.c_str(), caseSensitive);
                ASSERT_EQ(MatchWildcard(t.c_str(), p.c_str(), caseSensitive), expected)
                    << '"' << t << "\" ~ \"" << p << "\" case " << caseSensitive;
                ASSERT_EQ(MatchWildcard(Widen(t).c_str(), Widen(p).c_str(), caseSensitive),
                          expected);
            }
        }
}

TEST(Wildcard, LongInputsStayCheap)
{
    // Exponential for naive recursion; at most text x pattern steps here.
    const std::string text(20000, 'a');
    std::string pattern;
    for (int i = 0; i < 200; ++i)
        pattern += "*a";
    EXPECT_FALSE(MatchWildcard(text.c_str(), (pattern + "b").c_str()));
    EXPECT_TRUE(MatchWildcard(text.c_str(), (pattern + "*").c_str()));
    EXPECT_TRUE(MatchWildcard(text.c_str(), pattern.c_str()));
    // Long texts and patterns in caseless matching need no buffers.
    const std::string upper(5000, 'A');
    EXPECT_TRUE(MatchWildcard(upper.c_str(), std::string(5000, 'a').c_str(), false));
}

TEST(Wildcard, WritesFuzzSeeds)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::path("fuzz-corpus") / "WildcardFuzz";
    std::error_code error;
    fs::create_directories(dir, error);
    ASSERT_FALSE(error) << error.message();
    // A split byte (the pattern's length), the pattern, the text.
    const struct
    {
        const char* pattern;
        const char* text;
    } seeds[] = {{"a*b", "axyzb"},
                 {"*.txt", "File.TXT"},
                 {"m*iss*ppi", "mississippi"},
                 {"ab**", "ab"},
                 {"?*?", "xy"}};
    int n = 0;
    for (const auto& s : seeds)
    {
        std::string bytes(1, char(std::strlen(s.pattern)));
        bytes += s.pattern;
        bytes += s.text;
        std::ofstream out(dir / ("seed" + std::to_string(n++)), std::ios::binary);
        out << bytes;
        ASSERT_TRUE(out.good());
    }
}

// Globbing against the C library's fnmatch (no FNM_PATHNAME or FNM_PERIOD, so slashes and dots
// are ordinary; FNM_CASEFOLD for the case-blind form) over every short pattern of a small
// alphabet rich in glob syntax, and over texts of the letters it can match.
#include <fnmatch.h>

namespace
{

std::vector<std::string> AllStrings(const std::string& alphabet, size_t maxLength)
{
    std::vector<std::string> out{""};
    for (size_t begin = 0, length = 1; length <= maxLength; ++length)
    {
        const size_t end = out.size();
        for (size_t i = begin; i < end; ++i)
            for (char c : alphabet)
                out.push_back(out[i] + c);
        begin = end;
    }
    return out;
}

TEST(MatchGlob, AgreesWithFnmatch)
{
    const std::vector<std::string> patterns = AllStrings("aB*?[]!-\\", 4);
    const std::vector<std::string> texts = AllStrings("abB-]", 3);
    for (bool caseSensitive : {true, false})
        for (const std::string& pattern : patterns)
            for (const std::string& text : texts)
            {
                const bool expected =
                    fnmatch(pattern.c_str(), text.c_str(), caseSensitive ? 0 : FNM_CASEFOLD) == 0;
                ASSERT_EQ(MatchGlob(text.c_str(), pattern.c_str(), caseSensitive), expected)
                    << "pattern '" << pattern << "' text '" << text << "' case " << caseSensitive;
            }
}

TEST(MatchGlob, ListedCases)
{
    struct Case
    {
        const char* text;
        const char* pattern;
        bool caseSensitive;
        bool expected;
    } cases[] = {
        {"Vehicles.Car", "*.car", false, true},
        {"Vehicles.Car", "*.car", true, false},
        {"a/b.c", "a?b?c", true, true},
        {"x1", "x[0-9]", true, true},
        {"xa", "x[!0-9]", true, true},
        {"x5", "x[^0-9]", true, false},
        {"a*", "a\\*", true, true},
        {"ab", "a\\*", true, false},
        {"ab", "ab**", true, true},
        {"[", "[", true, true},
        {"]", "[]]", true, true},
        {"", "", true, true},
        {"", "*", true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchGlob(c.text, c.pattern, c.caseSensitive), c.expected)
            << c.text << " " << c.pattern;
    const std::u16string wide = u"Physics.Wheel";
    EXPECT_TRUE(MatchGlob(wide.c_str(), u"*.w[ah]eel", false));
}

TEST(MatchGlob, ManyStarsDoNotBacktrackExponentially)
{
    // A recursive matcher tries every split of the text among the stars here.
    const std::string text(4000, 'a');
    std::string pattern;
    for (int i = 0; i < 40; ++i)
        pattern += "*a";
    EXPECT_FALSE(MatchGlob(text.c_str(), (pattern + "b").c_str(), true));
    EXPECT_TRUE(MatchGlob(text.c_str(), (pattern + "*").c_str(), true));
}

} // namespace

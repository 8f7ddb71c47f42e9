#include "Engine/Core/Text/Guid.h"
#include "Engine/Core/Text/TextUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace km;

TEST(TextUtil, FoldTableOnlyFoldsAscii)
{
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(s_toLowerTable[i], (i >= 'A' && i <= 'Z') ? i + 32 : i) << i;
    EXPECT_EQ(compareNoCase("Apple", "apple"), 0);
    EXPECT_EQ(compareNoCase("a", "B"), -1);
    EXPECT_EQ(compareNoCase("b", "A"), 1);
    EXPECT_NE(compareNoCase("\xE9", "\xC9"), 0);
    EXPECT_EQ(compareNoCase("\xE9", "a"), 1); // unsigned bytes
    EXPECT_TRUE(equalsNoCaseN("abc", "xyz", 0));
    EXPECT_EQ(compareNoCaseUpTo("abc", "xyz", 0), 0);
    EXPECT_TRUE(equalsNoCaseN("ABcd", "abCX", 3));
    EXPECT_TRUE(equalsNoCaseW(u"WiDe", u"wide"));
    EXPECT_EQ(compareNoCaseW(u"a", u"B"), -1);
    EXPECT_TRUE(equalsNoCaseUpToW(u"abX", u"ABy", 2));
}

TEST(TextUtil, SearchAndCase)
{
    EXPECT_EQ(findNoCase("Hello World", "WORLD"), 6);
    EXPECT_EQ(findNoCase("abc", "abcd"), -1);
    EXPECT_EQ(findNoCase("abc", ""), 0);
    std::string text(600, 'Q');
    toLowerInPlace(text.data());
    EXPECT_EQ(text, std::string(600, 'q'));
    char copy[8];
    EXPECT_STREQ(toLowerCopy(copy, "MiXeD"), "mixed");
    char upper[] = "abc1";
    EXPECT_STREQ(toUpperInPlace(upper), "ABC1");
}

TEST(TextUtil, LinesAndPaths)
{
    EXPECT_EQ(countLines("a\n\nb"), 3);
    EXPECT_EQ(countLines("a\nb"), 2);
    EXPECT_EQ(countLines("a\n"), 1);
    EXPECT_EQ(countLines(""), 0);
    EXPECT_EQ(countLines(nullptr), 0);
    EXPECT_STREQ(getExtension("dir.old/file"), "old/file");
    EXPECT_STREQ(getExtension("noext"), "");
    EXPECT_STREQ(getFileName("a/b\\c.txt"), "c.txt");
    EXPECT_STREQ(getFileName("plain"), "plain");
    char p1[] = "dir.old/file";
    EXPECT_STREQ(stripExtensionInPlace(p1), "dir.old/file");
    char p2[] = "dir/file.dbx";
    EXPECT_STREQ(stripExtensionInPlace(p2), "dir/file");
    char p3[] = "a/b\\c";
    EXPECT_STREQ(replaceSeparators(p3, '|'), "a|b|c");
    char dst[4];
    EXPECT_EQ(copyBounded(dst, "abc", 4), 3);
    EXPECT_EQ(copyBounded(dst, "abcd", 4), -1);
    EXPECT_STREQ(dst, "abc");
    EXPECT_TRUE(isAlnumText(""));
    EXPECT_FALSE(isAlnumText("a-b"));
    EXPECT_TRUE(startsWith("ab", "abc"));
    EXPECT_FALSE(startsWith("aB", "abc"));
}

TEST(TextUtil, Hex)
{
    EXPECT_EQ(parseHex("1g2", 3, nullptr), 0x12u);
    bool error = false;
    EXPECT_EQ(parseHex("1g2", 3, &error), 0u);
    EXPECT_TRUE(error);
    EXPECT_EQ(parseHex("123456789", 9, nullptr), 0x23456789u);
    EXPECT_EQ(parseHex("ff", 0, nullptr), 0u);
    uint8_t bytes[3];
    EXPECT_TRUE(parseHexPairs(bytes, 3, "0aFf10"));
    EXPECT_EQ(bytes[0], 0x0A);
    EXPECT_EQ(bytes[1], 0xFF);
    EXPECT_FALSE(parseHexPairs(bytes, 1, "z1"));
    EXPECT_EQ(bytes[0], 0x01);
    char out[7];
    EXPECT_STREQ(hexEncode(reinterpret_cast<const uint8_t*>("\x01\xAB\xFF"), 3, out), "01abff");
}

TEST(TextUtil, GuidText)
{
    Guid g{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 0xFF}};
    char text[37];
    EXPECT_STREQ(Guid::toString(g, text), "12345678-9ABC-DEF0-0102-0304050607FF");
    Guid back{};
    EXPECT_TRUE(Guid::fromString(text, back));
    EXPECT_EQ(back, g);
    Guid partial;
    memset(&partial, 0xEE, sizeof(partial));
    EXPECT_FALSE(Guid::fromString("12345678-zz", partial));
    EXPECT_EQ(partial.data1, 0x12345678u);
    EXPECT_EQ(partial.data2, 0u);
}

TEST(TextUtil, SplitHttpUrl)
{
    HttpUrlParts parts{};
    parts.port = 80;
    ASSERT_TRUE(splitHttpUrl("http://srv:8080/a/b", parts));
    EXPECT_EQ(parts.hostStart, 7);
    EXPECT_EQ(parts.hostLength, 3);
    EXPECT_EQ(parts.port, 8080);
    EXPECT_EQ(parts.pathStart, 15);
    EXPECT_EQ(parts.pathLength, 4);

    HttpUrlParts plain{};
    plain.port = 80;
    ASSERT_TRUE(splitHttpUrl("http://host/x", plain));
    EXPECT_EQ(plain.port, 80);
    EXPECT_EQ(plain.pathStart, 11);
    ASSERT_TRUE(splitHttpUrl("http://host", plain));
    for (const char* bad : {"http://srv:0/a", "http://", "http:///a", "https://srv/a",
                            "http://srv:80x", "http://srv:99999999999999999999/"})
        EXPECT_FALSE(splitHttpUrl(bad, parts)) << bad;
}

TEST(TextUtil, UrlDecodeAndQueryString)
{
    char text[] = "a%20b%4";
    urlDecodeInPlace(text);
    EXPECT_STREQ(text, "a b%4");

    QueryStringReader reader("?x=1&flag&y=a%3Db");
    std::vector<std::pair<std::string, std::string>> pairs;
    while (reader.next())
        pairs.emplace_back(reader.key(), reader.value());
    std::vector<std::pair<std::string, std::string>> expected = {
        {"x", "1"}, {"flag", ""}, {"y", "a=b"}};
    EXPECT_EQ(pairs, expected);

    std::string longKey(100, 'k');
    std::string query = longKey + "=v";
    QueryStringReader cut(query.c_str());
    ASSERT_TRUE(cut.next());
    EXPECT_EQ(std::string(cut.key()), longKey.substr(0, 63));
    QueryStringReader empty(nullptr);
    EXPECT_FALSE(empty.next());
}

TEST(TextUtil, Tokenize)
{
    auto run = [](const char* text, uint32_t flags, uint32_t capacity = 8)
    {
        TextRange ranges[8];
        uint32_t n = tokenize(ranges, capacity, text, ",", flags);
        std::vector<std::string> out;
        for (uint32_t i = 0; i < n && i < capacity; ++i)
            out.emplace_back(ranges[i].first, ranges[i].last);
        return std::make_pair(n, out);
    };
    EXPECT_EQ(run("a,,b,", 0).second, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(run("a,,b,", Tokenize_KeepEmpty).second, (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(run("", 0).first, 0u);
    EXPECT_EQ(run("a\\,b,c", Tokenize_BackslashEscapes).second,
              (std::vector<std::string>{"a\\,b", "c"}));
    EXPECT_EQ(run("a,b,c,d", 0, 2).first, 2u);
    EXPECT_EQ(run("a,b,c,d", Tokenize_CountPastFull, 2).first, 4u);
    EXPECT_EQ(run("a,b,c,d", Tokenize_ScanPastFull, 2).first, 2u);
    EXPECT_EQ(countTokens("x,,y,z,", ","), 3u);

    char text[] = "one two  three";
    char* values[4];
    uint32_t n = splitInPlace(values, 4, text, " ", 0);
    ASSERT_EQ(n, 3u);
    EXPECT_STREQ(values[0], "one");
    EXPECT_STREQ(values[2], "three");
}

TEST(TextUtil, ShortStringCutsAt127)
{
    char buffer[128];
    std::string fits(127, 'a');
    EXPECT_EQ(std::string(formatShortString(buffer, "%s", fits.c_str())), fits);
    std::string tooLong(128, 'b');
    EXPECT_EQ(std::string(formatShortString(buffer, "%s", tooLong.c_str())),
              tooLong.substr(0, 127));
    EXPECT_STREQ(formatShortStringCopy(buffer, "Job%d[%s%s]", 1, "0", "+1"), "Job1[0+1]");
    EXPECT_FALSE(setProcessPriority(3));
    EXPECT_FALSE(setProcessPriority(-1));
    EXPECT_GT(readPerformanceCounter(), 0);
}

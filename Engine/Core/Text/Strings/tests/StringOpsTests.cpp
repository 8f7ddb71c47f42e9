#include "Engine/Core/Text/Strings/StringOps.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace km;

namespace
{

std::string str(const String& s)
{
    return std::string(s.data(), s.size());
}

} // namespace

TEST(StringMembers, ResizeAppendErase)
{
    String s("abc");
    s.resize(5);
    EXPECT_EQ(s.size(), 5u);
    EXPECT_EQ(str(s), std::string("abc\0\0", 5));
    s.resize(1);
    EXPECT_EQ(str(s), "a");

    String e;
    append(e, 3, 'x');
    EXPECT_EQ(str(e), "xxx");
    EXPECT_EQ(e.capacity(), 8u);

    String full;
    full.setCapacity(20);
    append(full, 20, 'y');
    ASSERT_EQ(full.capacity(), 20u);
    append(full, 1, 'z');
    EXPECT_EQ(full.capacity(), 40u);

    String t("0123456789");
    t.erase(2, 3);
    EXPECT_EQ(str(t), "0156789");
    t.erase(5, 100);
    EXPECT_EQ(str(t), "01567");
}

TEST(StringFind, Text)
{
    const String s("hello");
    EXPECT_EQ(find(s, "lo", 0), 3u);
    EXPECT_EQ(find(s, "lo", 4), kNoPosition);
    EXPECT_EQ(find(s, "hello!", 0), kNoPosition);
    EXPECT_EQ(find(s, "l", 0, 1), 2u);
    EXPECT_EQ(find(s, "lz", 0, 1), 2u); // only n characters count
    EXPECT_EQ(find(s, String("ell"), 0), 1u);
    // An empty text is found at pos while pos is within the length.
    EXPECT_EQ(find(s, "", 2), 2u);
    EXPECT_EQ(find(s, "", 5), 5u);
    EXPECT_EQ(find(s, "", 6), kNoPosition);
    EXPECT_EQ(find(String(), "", 0), 0u);
    EXPECT_EQ(find(String(), "a", 0), kNoPosition);
}

TEST(StringFind, Character)
{
    const String s("banana");
    EXPECT_EQ(find(s, 'n', 0), 2u);
    EXPECT_EQ(find(s, 'n', 3), 4u);
    EXPECT_EQ(find(s, 'a', 5), 5u);
    EXPECT_EQ(find(s, 'a', 6), kNoPosition);
    EXPECT_EQ(find(s, 'a', 100), kNoPosition);
    EXPECT_EQ(find(s, 'z', 0), kNoPosition);
}

TEST(StringFind, LastOf)
{
    EXPECT_EQ(findLastOf(String("a/b\\c"), "/\\"), 3u);
    EXPECT_EQ(findLastOf(String("a/b\\c"), "/\\", 2), 1u);
    EXPECT_EQ(findLastOf(String("abc"), "/\\"), kNoPosition);
    EXPECT_EQ(findLastOf(String(), "/\\"), kNoPosition);
    EXPECT_EQ(findLastOf(String("/abc"), "/", 0), 0u);
    EXPECT_EQ(findLastOf(String("abc"), ""), kNoPosition);
}

TEST(StringFind, Reverse)
{
    const String s("abcabc");
    EXPECT_EQ(rfind(s, "bc"), 4u);
    EXPECT_EQ(rfind(s, "bc", 3), 1u);
    EXPECT_EQ(rfind(s, "bc", 0), kNoPosition);
    EXPECT_EQ(rfind(s, "abc", 0), 0u);
    EXPECT_EQ(rfind(s, "abcabcx"), kNoPosition); // longer than the String
    EXPECT_EQ(rfind(s, "", 3, 0), 3u);
    EXPECT_EQ(rfind(s, "", 99, 0), 6u);
    EXPECT_EQ(rfind(s, "cz", kNoPosition, 1), 5u);
    EXPECT_EQ(rfind(s, 'a'), 3u);
    EXPECT_EQ(rfind(s, 'a', 2), 0u);
    EXPECT_EQ(rfind(s, 'c', 100), 5u);
    EXPECT_EQ(rfind(s, 'z'), kNoPosition);
    EXPECT_EQ(rfind(String(), 'a'), kNoPosition);
    EXPECT_EQ(rfind(String(), "a"), kNoPosition);
}

TEST(StringReplace, ByPositionAndRange)
{
    String s("hello world");
    replace(s, 0, 5, "goodbye");
    EXPECT_EQ(str(s), "goodbye world");
    replace(s, 8, kNoPosition, "all");
    EXPECT_EQ(str(s), "goodbye all");
    replace(s, 4, 3, String(""));
    EXPECT_EQ(str(s), "good all");
    replace(s, 100, 1, "!"); // past the end: appended
    EXPECT_EQ(str(s), "good all!");
    String empty;
    replace(empty, 0, 0, "x");
    EXPECT_EQ(str(empty), "x");
}

TEST(StringReplace, SourceInsideTheSameString)
{
    // Growing from a source inside the String, which moves when the storage grows.
    String s("abcdef");
    replace(s, s.data() + 1, s.data() + 2, s.data(), s.data() + 6);
    EXPECT_EQ(str(s), "aabcdefcdef");
    // Shrinking with an overlapping source.
    String t("0123456789");
    replace(t, t.data(), t.data() + 5, t.data() + 3, t.data() + 6);
    EXPECT_EQ(str(t), "34556789");
}

TEST(StringFormat, AppendAndAssign)
{
    String s("x=");
    EXPECT_TRUE(appendFormat(s, "%d,%s", 42, "ok"));
    EXPECT_EQ(str(s), "x=42,ok");
    String t;
    t.setCapacity(40);
    EXPECT_TRUE(appendFormat(t, "%s", "fits"));
    EXPECT_EQ(str(t), "fits");
    EXPECT_EQ(t.capacity(), 40u);
}

TEST(StringFormat, GrowsPastTenThousandCharacters)
{
    std::string expected;
    for (int i = 0; i < 2000; ++i)
        expected += "abcd|";
    String s("head:");
    EXPECT_TRUE(appendFormat(s, "%s", expected.c_str()));
    EXPECT_EQ(str(s), "head:" + expected);
    EXPECT_EQ(s.c_str()[s.size()], 0);

    // An exact fit of the spare room: the output fills it to the last character.
    String exact;
    exact.setCapacity(16);
    exact.append("0123456789");
    EXPECT_TRUE(appendFormat(exact, "%s", "abcdef"));
    EXPECT_EQ(str(exact), "0123456789abcdef");
    EXPECT_TRUE(appendFormat(exact, "%s", "g"));
    EXPECT_EQ(str(exact), "0123456789abcdefg");

    String a("old text");
    char big[12001];
    std::snprintf(big, sizeof(big), "%012000d", 7);
    auto assign = [](String& target, const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        const bool ok = assignFormatV(target, format, args);
        va_end(args);
        return ok;
    };
    EXPECT_TRUE(assign(a, "%s", big));
    EXPECT_EQ(str(a), std::string(big));
}

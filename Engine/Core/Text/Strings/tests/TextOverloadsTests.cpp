#include "Engine/Core/Text/Strings/TextOverloads.h"

#include <gtest/gtest.h>

using namespace km;

TEST(TextOverloads, EveryOperandKindGivesTheSameAnswer)
{
    String apple("Apple");
    CString lower("apple", 5);
    EXPECT_EQ(compareNoCase(apple, "APPLE"), 0);
    EXPECT_EQ(compareNoCase("apple", apple), 0);
    EXPECT_EQ(compareNoCase(apple, lower), 0);
    EXPECT_TRUE(equalsNoCase(lower, apple));
    EXPECT_FALSE(equalsNoCase(lower, "pear"));
    String hello("Hello World");
    EXPECT_EQ(findNoCase(hello, "WORLD"), 6);
    EXPECT_EQ(findNoCase("Hello World", CString("world", 5)), 6);
    EXPECT_EQ(countLines(CString("a\nb", 3)), 2);
}

TEST(TextOverloads, InPlaceEditsOnStrings)
{
    String s("A/b\\C%20d%4");
    replaceSeparators(s, '|');
    EXPECT_STREQ(s.c_str(), "A|b|C%20d%4");
    urlDecodeInPlace(s);
    EXPECT_STREQ(s.c_str(), "A|b|C d%4");
    EXPECT_EQ(s.size(), 9u);
    toLowerInPlace(s);
    EXPECT_STREQ(s.c_str(), "a|b|c d%4");
    toUpperInPlace(s);
    EXPECT_STREQ(s.c_str(), "A|B|C D%4");
    String empty;
    urlDecodeInPlace(empty);
    EXPECT_TRUE(empty.empty());
}

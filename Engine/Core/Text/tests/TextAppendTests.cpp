#include "Engine/Core/Text/TextAppend.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

using namespace km;

namespace
{

std::string text(TextBuffer& b)
{
    return b.c_str();
}

} // namespace

TEST(TextAppend, Integers)
{
    for (int32_t v : {0, -45, 123456789, INT32_MIN, INT32_MAX})
    {
        GrowableTextBuffer<4> b;
        appendInt(b, v);
        EXPECT_EQ(text(b), std::to_string(v));
    }
    GrowableTextBuffer<16> hex;
    appendHex32(0x1A, hex);
    EXPECT_EQ(text(hex), "0000001a");
}

TEST(TextAppend, Floats)
{
    struct Case
    {
        float x;
        int32_t decimals;
        const char* expected;
    } cases[] = {{-3.25f, 2, "-3.25"}, {-3.25f, -4, "-3.25"}, {-3.25f, 0, "-3"},
                 {0.5f, 1, "0.5"},     {0.0f, 2, "0.00"},     {1234.5f, 1, "1234.5"},
                 {10.0f, -3, "10.0"},  {7.0f, 0, "7"}};
    for (const Case& c : cases)
    {
        GrowableTextBuffer<32> b;
        appendFloat(c.x, b, c.decimals);
        EXPECT_EQ(text(b), c.expected) << c.x << " " << c.decimals;
    }
    GrowableTextBuffer<32> v;
    float xyz[3] = {1.5f, -2.0f, 0.25f};
    appendVec3(xyz, v, ", ", -2);
    EXPECT_EQ(text(v), "1.5, -2.0, 0.25");
}

TEST(TextAppend, UrlHexFlagsAndFormat)
{
    GrowableTextBuffer<8> url;
    appendUrlEncoded("a b/c?d\xE9", url);
    EXPECT_EQ(text(url), "a%20b/c?d%e9");
    GrowableTextBuffer<8> hex;
    appendHexBytes(reinterpret_cast<const uint8_t*>("\x01\xFF"), 2, hex);
    EXPECT_EQ(text(hex), "01ff");

    const char* names[] = {"a", "b", "c"};
    GrowableTextBuffer<8> flags;
    appendFlagNames(5, names, 3, "none", flags);
    EXPECT_EQ(text(flags), "a|c");
    GrowableTextBuffer<8> none;
    appendFlagNames(0, names, 3, "none", none);
    EXPECT_EQ(text(none), "none");

    GrowableTextBuffer<8> formatted;
    appendFormat(formatted, 5, "%d-%s", 12, "abcdef");
    EXPECT_EQ(text(formatted), "12-ab"); // cut to exactly the limit
    std::string big(20000, 'x');
    GrowableTextBuffer<8> grown;
    appendFormat(grown, 30000, "%s", big.c_str());
    EXPECT_EQ(grown.length(), 20000u);
}

TEST(TextAppend, UnicodeConversions)
{
    GrowableTextBuffer<4> utf8;
    appendUtf8FromWide(u"\u00E9\u20AC\U0001F600", utf8);
    EXPECT_EQ(text(utf8), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    GrowableTextBuffer<4> ascii;
    appendAsciiFromWide(u"a\u00E9b", ascii);
    EXPECT_EQ(text(ascii), "ab");

    GrowableWTextBuffer<4> wide;
    appendWideFromUtf8("\xC3\xA9\x41", wide);
    EXPECT_EQ(std::u16string(wide.c_str()), u"\u00E9A");
    GrowableWTextBuffer<4> broken;
    appendWideFromUtf8("\xC3\x41", broken);
    EXPECT_EQ(std::u16string(broken.c_str()), u"A");
    GrowableWTextBuffer<4> astral;
    appendWideFromUtf8("\xF0\x9F\x98\x80", astral);
    EXPECT_EQ(std::u16string(astral.c_str()), u"\U0001F600");
    GrowableWTextBuffer<4> masked;
    appendWideFromAscii("a\xC1", masked);
    EXPECT_EQ(std::u16string(masked.c_str()), u"aA");
}

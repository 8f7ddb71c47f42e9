// The clipboard's UTF-16 to UTF-8 conversion and the option number parsers.
#include "Engine/Game/Application/ShellText.h"

#include <gtest/gtest.h>

#include <string>

using namespace km;

TEST(ShellText, ClipboardTextBecomesUtf8WithLoneSurrogatesReplaced)
{
    struct Case
    {
        std::u16string in;
        std::string out;
    };
    const Case cases[] = {
        {u"", ""},
        {u"plain", "plain"},
        {u"caf\u00e9", "caf\xc3\xa9"},
        {u"\u20ac", "\xe2\x82\xac"},
        {std::u16string{0xD83D, 0xDE97}, "\xf0\x9f\x9a\x97"}, // a pair: one character
        {std::u16string{u'a', 0xD83D, u'b'}, "a\xef\xbf\xbd"
                                             "b"}, // high alone
        {std::u16string{u'a', 0xDE97, u'b'}, "a\xef\xbf\xbd"
                                             "b"},                    // low alone
        {std::u16string{0xDE97, 0xD83D}, "\xef\xbf\xbd\xef\xbf\xbd"}, // reversed
        {std::u16string{u'x', 0xD83D}, "x\xef\xbf\xbd"},              // high at the end
        {std::u16string{u'a', 0, u'b'}, "a"},                         // 0 ends the text
    };
    for (const Case& c : cases)
    {
        String out("> ");
        clipboardTextToUtf8(c.in.data(), c.in.size(), out);
        EXPECT_EQ(std::string(out.c_str(), out.size()), "> " + c.out);
    }
    // A pair cut by the count is a lone high surrogate.
    const char16_t pair[] = {0xD83D, 0xDE97};
    String cut;
    clipboardTextToUtf8(pair, 1, cut);
    EXPECT_STREQ(cut.c_str(), "\xef\xbf\xbd");
    String none;
    clipboardTextToUtf8(nullptr, 5, none);
    EXPECT_TRUE(none.empty());
}

TEST(ShellText, OptionNumbersAreWholeNumbersOrZero)
{
    struct Case
    {
        const char* text;
        int32_t value;
    };
    const Case cases[] = {{"0", 0},
                          {"1234", 1234},
                          {"-17", -17},
                          {"+5", 5},
                          {"2147483647", 2147483647},
                          {"-2147483648", INT32_MIN},
                          {"2147483648", 0},
                          {"99999999999999999999", 0},
                          {"", 0},
                          {"-", 0},
                          {"12ab", 0},
                          {" 12", 0},
                          {"0x10", 0},
                          {nullptr, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(parseOptionInt32(c.text), c.value) << (c.text ? c.text : "(null)");

    struct HandleCase
    {
        const char* text;
        uintptr_t value;
    };
    const HandleCase handles[] = {{"0", 0},
                                  {"65536", 65536},
                                  {"0x1f", 0x1f},
                                  {"0XABCDEF", 0xABCDEF},
                                  {"0x", 0},
                                  {"0xg", 0},
                                  {"-1", 0},
                                  {"window", 0},
                                  {"18446744073709551615", UINTPTR_MAX},
                                  {"18446744073709551616", 0},
                                  {"0x10000000000000000", 0},
                                  {nullptr, 0}};
    for (const HandleCase& c : handles)
        EXPECT_EQ(parseOptionHandle(c.text), c.value) << (c.text ? c.text : "(null)");
}

#include "Engine/Core/Text/TextBuffer.h"

#include <gtest/gtest.h>

#include <string>

using namespace km;

TEST(TextBuffer, FixedBufferCutsAndStaysTerminated)
{
    char storage[4];
    TextBuffer buffer(storage, sizeof(storage));
    buffer.appendCString("abcdef");
    EXPECT_STREQ(buffer.c_str(), "abc");
    EXPECT_EQ(buffer.length(), 3u);
    buffer.appendChar('x').appendN("yz", 2);
    EXPECT_STREQ(buffer.c_str(), "abc"); // later characters never land out of order
    EXPECT_FALSE(buffer.isOnHeap());
}

TEST(TextBuffer, RefusedReserveOnFullFixedBufferMovesEndBack)
{
    FixedTextBuffer<4> buffer;
    buffer.appendCString("abc");
    EXPECT_FALSE(buffer.reserve(10));
    EXPECT_STREQ(buffer.c_str(), "ab");
    EXPECT_TRUE(buffer.reserve(3));
}

TEST(TextBuffer, GrowableMovesToHeapAndDoubles)
{
    GrowableTextBuffer<4> buffer;
    EXPECT_TRUE(buffer.isGrowable());
    buffer.appendCString("abcdef");
    EXPECT_STREQ(buffer.c_str(), "abcdef");
    EXPECT_TRUE(buffer.isOnHeap());
    EXPECT_EQ(buffer.capacity(), 7u); // 4 -> 8 elements
    std::string longText(1000, 'q');
    buffer.appendCString(longText.c_str());
    EXPECT_EQ(buffer.length(), 1006u);
}

TEST(TextBuffer, ResizePopBackClear)
{
    GrowableTextBuffer<8> buffer;
    buffer.appendCString("ab");
    buffer.resize(12, '-');
    EXPECT_STREQ(buffer.c_str(), "ab----------");
    buffer.resize(1, '-');
    EXPECT_STREQ(buffer.c_str(), "a");
    buffer.popBack(5);
    EXPECT_TRUE(buffer.empty());

    FixedTextBuffer<4> fixed;
    fixed.appendCString("a");
    fixed.resize(3, 'z'); // room for three characters and the terminator
    EXPECT_STREQ(fixed.c_str(), "azz");
    fixed.resize(5, 'z'); // refused: the full buffer is left as the refused reserve trims it
    EXPECT_STREQ(fixed.c_str(), "az");
    fixed.clear();
    EXPECT_STREQ(fixed.c_str(), "");
}

TEST(TextBuffer, WideBufferGrows)
{
    GrowableWTextBuffer<2> buffer;
    buffer.appendCString(u"wide text");
    EXPECT_EQ(std::u16string(buffer.c_str()), u"wide text");
    FixedWTextBuffer<3> fixed;
    fixed.appendCString(u"xyz");
    EXPECT_EQ(std::u16string(fixed.c_str()), u"xy");
}

TEST(TextBuffer, LongAndMicroFormatting)
{
    char micro[16];
    EXPECT_STREQ(formatMicroString(micro, "%04d-%02d-%02d", 2026, 12, 17), "2026-12-17");
    EXPECT_STREQ(formatMicroString(micro, "%s", "0123456789abcdefXYZ"), "0123456789abcde");
    char longBuffer[1024];
    std::string big(2000, 'k');
    formatLongString(longBuffer, "%s", big.c_str());
    EXPECT_EQ(std::string(longBuffer), big.substr(0, 1023));
}

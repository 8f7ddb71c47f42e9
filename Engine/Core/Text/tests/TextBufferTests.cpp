#include "Engine/Core/Text/TextBuffer.h"

#include <gtest/gtest.h>

#include <cstring>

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

TEST(TextBuffer, Formatting512And2048CutAndTerminate)
{
    char small[512];
    char large[2048];
    const std::string big(5000, 'q');
    struct Case
    {
        size_t length;
        size_t expected512;
        size_t expected2048;
    };
    for (const Case c : {Case{0, 0, 0}, Case{10, 10, 10}, Case{511, 511, 511}, Case{512, 511, 512},
                         Case{2047, 511, 2047}, Case{2048, 511, 2047}, Case{5000, 511, 2047}})
    {
        std::memset(small, 'x', sizeof(small));
        std::memset(large, 'x', sizeof(large));
        const std::string text = big.substr(0, c.length);
        EXPECT_EQ(formatText512(small, "%s", text.c_str()), small);
        EXPECT_EQ(formatText2048(large, "%s", text.c_str()), large);
        EXPECT_EQ(std::strlen(small), c.expected512) << c.length;
        EXPECT_EQ(std::strlen(large), c.expected2048) << c.length;
    }
    EXPECT_STREQ(formatText512(small, "%d-%s", 42, "ok"), "42-ok");
}

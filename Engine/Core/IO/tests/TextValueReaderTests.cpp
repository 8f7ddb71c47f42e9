#include "Engine/Core/IO/TextValueReader.h"

#include "Engine/Core/Container/String.h"
#include "IoTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using namespace km;
using km::test::ByteSink;

namespace
{

ByteSink textStream(const std::string& text)
{
    return ByteSink(std::vector<uint8_t>(text.begin(), text.end()));
}

} // namespace

TEST(TextValueReader, WorkedExampleOverAStream)
{
    ByteSink stream = textStream(" 12 0x1F 3.5 word");
    TextValueReader reader(&stream);
    EXPECT_TRUE(reader.isOwned());
    int32_t a = 0, b = 0;
    float f = 0;
    char word[16];
    EXPECT_TRUE(reader.read(a));
    EXPECT_TRUE(reader.read(b));
    EXPECT_TRUE(reader.read(f));
    reader.readWord(word, sizeof(word));
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, 31);
    EXPECT_EQ(f, 3.5f);
    EXPECT_STREQ(word, "word");
    EXPECT_EQ(reader.remaining(), 0u);
}

TEST(TextValueReader, WorkedExampleOverUnterminatedMemory)
{
    // The text is followed by digits that are not part of it: nothing may read them.
    const char block[] = " 12 0x1F 3.5 word99999";
    TextValueReader reader(block, 17);
    EXPECT_FALSE(reader.isOwned());
    int32_t a = 0, b = 0;
    float f = 0;
    String word;
    EXPECT_TRUE(reader.read(a));
    EXPECT_TRUE(reader.read(b));
    EXPECT_TRUE(reader.read(f));
    reader.readWord(word);
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, 31);
    EXPECT_EQ(f, 3.5f);
    EXPECT_STREQ(word.c_str(), "word");
    EXPECT_EQ(reader.remaining(), 0u);

    // A number cut by the end of the range is read as what lies inside it.
    TextValueReader cut("12345", 2);
    int32_t n = 0;
    EXPECT_TRUE(cut.read(n));
    EXPECT_EQ(n, 12);
}

TEST(TextValueReader, HeapOnlyText)
{
    // Exactly the bytes of the text on the heap, no terminator: AddressSanitizer sees any
    // read past them.
    const std::string text = "7 -3 250 300 ff 0.25 x";
    std::unique_ptr<char[]> heap(new char[text.size()]);
    std::memcpy(heap.get(), text.data(), text.size());
    TextValueReader reader(heap.get(), text.size());
    uint8_t u8 = 0;
    int8_t i8 = 0;
    uint16_t u16 = 0;
    int16_t i16 = 0;
    uint32_t hex = 0;
    double d = 0;
    char c = 0;
    EXPECT_TRUE(reader.read(u8));
    EXPECT_TRUE(reader.read(i8));
    EXPECT_TRUE(reader.read(u16));
    EXPECT_TRUE(reader.read(i16));
    EXPECT_TRUE(reader.readHex(hex));
    EXPECT_TRUE(reader.read(d));
    EXPECT_TRUE(reader.read(c));
    EXPECT_EQ(u8, 7);
    EXPECT_EQ(i8, -3);
    EXPECT_EQ(u16, 250);
    EXPECT_EQ(i16, 300);
    EXPECT_EQ(hex, 0xFFu);
    EXPECT_EQ(d, 0.25);
    EXPECT_EQ(c, 'x');
    EXPECT_FALSE(reader.read(c));
    EXPECT_FALSE(reader.read(i16)); // nothing left
}

TEST(TextValueReader, FailedParseLeavesTarget)
{
    const char text[] = "abc 5";
    TextValueReader reader(text, 5);
    int32_t v = 42;
    EXPECT_FALSE(reader.read(v));
    EXPECT_EQ(v, 42);
    EXPECT_TRUE(reader.read(v)); // the bad token was passed
    EXPECT_EQ(v, 5);
}

TEST(TextValueReader, Lines)
{
    const char text[] = "first line\r\n\r\nsecond\nthird";
    TextValueReader reader(text, sizeof(text) - 1);
    GrowableTextBuffer<8> line;
    reader.readLine(line);
    EXPECT_STREQ(line.c_str(), "first line");
    line.clear();
    reader.readLine(line);
    EXPECT_STREQ(line.c_str(), "second");
    line.clear();
    reader.readLine(line);
    EXPECT_STREQ(line.c_str(), "third");
    EXPECT_EQ(reader.remaining(), 0u);
}

TEST(TextValueReader, CutLines)
{
    const char text[] = "abcdefgh ijk lmn\nnext";
    TextValueReader reader(text, sizeof(text) - 1);
    char buffer[5];
    reader.readLine(buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "abcd");
    // The cut word was skipped; the rest of the line remains.
    char word[8];
    reader.skipWhitespace();
    reader.readWord(word, sizeof(word));
    EXPECT_STREQ(word, "ijk");
    reader.readLine(buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "lmn");
    reader.readLine(buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "next");
    reader.readLine(buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "");
}

TEST(TextValueReader, WordsAndSkips)
{
    const char text[] = "\t alpha  beta\r\ngamma";
    TextValueReader reader(text, sizeof(text) - 1);
    reader.skipWhitespace();
    char small[3];
    reader.readWord(small, sizeof(small));
    EXPECT_STREQ(small, "al"); // cut, the whole word consumed
    reader.skipWord();
    reader.skipLineBreaks();
    String w;
    reader.readWord(w);
    EXPECT_STREQ(w.c_str(), "gamma");
}

TEST(TextValueReader, AttachAndEmpty)
{
    TextValueReader empty;
    int32_t v = 1;
    EXPECT_EQ(empty.remaining(), 0u);
    EXPECT_FALSE(empty.read(v));
    EXPECT_FALSE(empty.attach(nullptr));
    ByteSink stream = textStream("\n\n 99");
    EXPECT_TRUE(empty.attach(&stream));
    EXPECT_EQ(empty.remaining(), 2u);
    EXPECT_TRUE(empty.read(v));
    EXPECT_EQ(v, 99);
    ByteSink nothing = textStream("");
    EXPECT_TRUE(empty.attach(&nothing));
    EXPECT_EQ(empty.remaining(), 0u);
}

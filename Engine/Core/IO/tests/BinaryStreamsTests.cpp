#include "Engine/Core/IO/BinaryStreams.h"

#include "Engine/Core/Container/String.h"
#include "Engine/Core/IO/BufferedInput.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Text/Guid.h"
#include "IoTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace km;
using km::test::ByteSink;

TEST(ByteOrderStreams, SixteenBitOrder)
{
    ByteSink big;
    ByteOrderStreamWriter swapped(&big, 1);
    swapped.write(uint16_t(0x1234));
    EXPECT_EQ(big.bytes, (std::vector<uint8_t>{0x12, 0x34}));

    ByteSink little;
    ByteOrderStreamWriter plain(&little, 0);
    plain.write(uint16_t(0x1234));
    EXPECT_EQ(little.bytes, (std::vector<uint8_t>{0x34, 0x12}));

    ByteSink negative;
    ByteOrderStreamWriter asZero(&negative, -3);
    asZero.write(uint16_t(0x1234));
    EXPECT_EQ(negative.bytes, little.bytes);
}

TEST(ByteOrderStreams, WholeValuesReversedAndReadBack)
{
    ByteSink sink;
    ByteOrderStreamWriter writer(&sink, 1);
    writer.write(uint64_t(0x0102030405060708ull));
    writer.write(int32_t(-2));
    writer.write(uint32_t(0xA1B2C3D4u));
    writer.write(int16_t(-3));
    writer.write(int64_t(-4));
    writer.write(1.5f);
    writer.write(-2.25);
    writer.write(uint8_t(0xEE));
    writer.write(int8_t(-7));
    writer.write(true);
    ASSERT_GE(sink.bytes.size(), 8u);
    EXPECT_EQ(std::vector<uint8_t>(sink.bytes.begin(), sink.bytes.begin() + 8),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    // The float's bytes are reversed too: 1.5f is 0x3FC00000.
    EXPECT_EQ(std::vector<uint8_t>(sink.bytes.begin() + 26, sink.bytes.begin() + 30),
              (std::vector<uint8_t>{0x3F, 0xC0, 0x00, 0x00}));

    ByteOrderStreamReader reader(&sink, 1);
    uint64_t u64 = 0;
    int32_t i32 = 0;
    uint32_t u32 = 0;
    int16_t i16 = 0;
    int64_t i64 = 0;
    float f = 0;
    double d = 0;
    uint8_t u8 = 0;
    int8_t i8 = 0;
    bool b = false;
    EXPECT_TRUE(reader.read(u64));
    EXPECT_TRUE(reader.read(i32));
    EXPECT_TRUE(reader.read(u32));
    EXPECT_TRUE(reader.read(i16));
    EXPECT_TRUE(reader.read(i64));
    EXPECT_TRUE(reader.read(f));
    EXPECT_TRUE(reader.read(d));
    EXPECT_TRUE(reader.read(u8));
    EXPECT_TRUE(reader.read(i8));
    EXPECT_TRUE(reader.read(b));
    EXPECT_EQ(u64, 0x0102030405060708ull);
    EXPECT_EQ(i32, -2);
    EXPECT_EQ(u32, 0xA1B2C3D4u);
    EXPECT_EQ(i16, -3);
    EXPECT_EQ(i64, -4);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(d, -2.25);
    EXPECT_EQ(u8, 0xEE);
    EXPECT_EQ(i8, -7);
    EXPECT_TRUE(b);
    EXPECT_EQ(reader.remaining(), 0u);
}

TEST(BinaryStreams, PlainRoundTripMatchesMemory)
{
    ByteSink sink;
    BinaryStreamWriter writer(&sink);
    writer.write(uint32_t(0x11223344u));
    writer.write(uint16_t(0x5566));
    writer.write(0.5);
    EXPECT_EQ(sink.bytes.size(), 14u);
    uint32_t raw;
    std::memcpy(&raw, sink.bytes.data(), 4);
    EXPECT_EQ(raw, 0x11223344u);
    BinaryStreamReader reader(&sink);
    uint32_t a = 0;
    uint16_t b = 0;
    double c = 0;
    char ch = 0;
    EXPECT_TRUE(reader.read(a) && reader.read(b) && reader.read(c));
    EXPECT_EQ(a, 0x11223344u);
    EXPECT_EQ(b, 0x5566);
    EXPECT_EQ(c, 0.5);
    // At the end: the read fails and stores zero.
    a = 99;
    EXPECT_FALSE(reader.read(a));
    EXPECT_EQ(a, 0u);
    EXPECT_FALSE(reader.read(ch));
}

TEST(BinaryStreams, BoolReadingDiffers)
{
    ByteSink bytes(std::vector<uint8_t>{2, 3});
    BinaryStreamReader plain(&bytes);
    bool value = false;
    EXPECT_TRUE(plain.read(value));
    EXPECT_TRUE(value); // any non-zero byte

    ByteSink bytes2(std::vector<uint8_t>{2, 3});
    ByteOrderStreamReader ordered(&bytes2, 0);
    EXPECT_TRUE(ordered.read(value));
    EXPECT_FALSE(value); // bit 0 only
    EXPECT_TRUE(ordered.read(value));
    EXPECT_TRUE(value);

    ByteSink out;
    BinaryStreamWriter writer(&out);
    writer.write(true);
    writer.write(false);
    EXPECT_EQ(out.bytes, (std::vector<uint8_t>{1, 0}));
}

TEST(BinaryStreams, GuidOrder)
{
    Guid g{};
    ASSERT_TRUE(Guid::fromString("01234567-89AB-CDEF-0123-456789ABCDEF", g));
    ByteSink sink;
    ByteOrderStreamWriter writer(&sink, 1);
    EXPECT_TRUE(writeGuid(writer, g));
    const std::vector<uint8_t> expected = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                           0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(sink.bytes, expected);
    ByteOrderStreamReader reader(&sink, 1);
    Guid back{};
    EXPECT_TRUE(BinaryStreamReader::readGuid(reader, back));
    EXPECT_EQ(back, g);

    ByteSink plainSink;
    BinaryStreamWriter plain(&plainSink);
    writeGuid(plain, g);
    EXPECT_EQ(plainSink.bytes[0], 0x67); // little-endian words
    EXPECT_EQ(plainSink.bytes[8], 0x01); // the eight bytes in order

    ByteSink shortSink(std::vector<uint8_t>{1, 2, 3});
    BinaryStreamReader cut(&shortSink);
    EXPECT_FALSE(BinaryStreamReader::readGuid(cut, back));
}

TEST(BinaryStreams, Texts)
{
    ByteSink sink;
    BinaryStreamWriter writer(&sink);
    writer.write("ab");
    writer.write(CString("cd"));
    writer.write(String("ef"));
    GrowableTextBuffer<8> tb;
    tb.appendCString("gh");
    writer.write(tb);
    writer.write(static_cast<const char*>(nullptr));
    EXPECT_EQ(sink.text(), std::string("ab\0cd\0ef\0gh\0\0", 13));

    BinaryStreamReader reader(&sink);
    FixedTextBuffer<2> small; // holds one character
    EXPECT_TRUE(readText(reader, small));
    EXPECT_STREQ(small.c_str(), "a");
    CString c;
    EXPECT_TRUE(readText(reader, c));
    EXPECT_STREQ(c.c_str(), "cd");
    String s;
    EXPECT_TRUE(readText(reader, s));
    EXPECT_STREQ(s.c_str(), "ef");
    GrowableTextBuffer<4> grown;
    grown.appendCString("old");
    EXPECT_TRUE(readText(reader, grown));
    EXPECT_STREQ(grown.c_str(), "gh");
    EXPECT_TRUE(readText(reader, s));
    EXPECT_STREQ(s.c_str(), "");

    ByteSink unterminated(std::vector<uint8_t>{'x', 'y'});
    BinaryStreamReader r2(&unterminated);
    EXPECT_FALSE(readText(r2, s));
    EXPECT_STREQ(s.c_str(), "xy");
}

TEST(BinaryStreams, SkipAndNullStream)
{
    ByteSink sink(std::vector<uint8_t>{1, 2, 3, 4});
    BinaryStreamReader reader(&sink);
    reader.skip(3);
    uint8_t v = 0;
    EXPECT_TRUE(reader.read(v));
    EXPECT_EQ(v, 4);
    reader.setStream(nullptr);
    EXPECT_EQ(reader.getStream(), nullptr);
    EXPECT_EQ(reader.remaining(), 0u);
    EXPECT_FALSE(reader.read(v));
    BinaryStreamWriter writer(nullptr);
    EXPECT_FALSE(writer.write(uint32_t(1)));
}

TEST(BufferedInput, OpensOverAllocatorBlock)
{
    ByteSink sink(std::vector<uint8_t>{0xE5, 0x8E, 0x26, 0x05});
    BufferedStreamReader reader{};
    ASSERT_TRUE(openBufferedStreamReader(reader, &sink, g_defaultAllocator, 2));
    EXPECT_EQ(reader.readVarUInt(), 624485u);
    EXPECT_EQ(reader.readVarUInt(), 5u);
    EXPECT_FALSE(reader.failed);
    reader.readByte();
    EXPECT_TRUE(reader.failed);
    g_defaultAllocator.free(reader.block);

    BufferedStreamReader none{};
    EXPECT_FALSE(openBufferedStreamReader(none, &sink, g_defaultAllocator, 0));
    EXPECT_EQ(none.readVarUInt(), 0u);
    EXPECT_TRUE(none.failed);
}

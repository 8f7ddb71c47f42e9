#include "Engine/Core/IO/TextStreamWriter.h"

#include "Engine/Core/Container/String.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Text/Guid.h"
#include "IoTestUtil.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>

using namespace km;
using km::test::ByteSink;

TEST(TextStreamWriter, DefaultFormats)
{
    ByteSink sink;
    TextStreamWriter writer(&sink);
    EXPECT_EQ(writer.getSink(), &sink);
    EXPECT_EQ(writer.intFormat(), nullptr);
    writer.writeInt(int32_t(-5)).write("|").writeUInt(uint32_t(4000000000u)).write("|");
    writer.writeFloat(0.5f).write("|").writeDouble(0.25).write("|");
    writer.writeInt(int16_t(-300)).write("|").writeUInt(uint16_t(65535)).write("|");
    writer.writeUInt(uint8_t(255));
    EXPECT_EQ(sink.text(), "-5|4000000000|0.5|0.25|-300|65535|255");
}

TEST(TextStreamWriter, FormatOverrides)
{
    ByteSink sink;
    TextStreamWriter writer(&sink);
    writer.setIntFormat("%02d").setUIntFormat("<%u>");
    writer.writeInt(int32_t(7)).write(" ").writeUInt(uint32_t(7)).write(" ");
    writer.writeInt(int16_t(3)).write(" ").writeUInt(uint8_t(9));
    EXPECT_EQ(sink.text(), "07 <7> 03 <9>");

    ByteSink floats;
    TextStreamWriter w2(&floats);
    w2.setFloatFormat("%.2f").setDoubleFormat("%.3f");
    w2.writeFloat(1.0f).write(" ").writeDouble(1.0);
    EXPECT_EQ(floats.text(), "1.00 1.000");
    // Null restores the default.
    w2.setFloatFormat(nullptr);
    EXPECT_EQ(w2.floatFormat(), nullptr);
}

TEST(TextStreamWriter, Int64UsesA64BitFormat)
{
    const int64_t values[] = {0, -1, INT64_MIN, INT64_MAX, 5000000000ll};
    for (int64_t v : values)
    {
        ByteSink sink;
        TextStreamWriter writer(&sink);
        // A 32-bit override of the unsigned format must not truncate the 64-bit value.
        writer.setUIntFormat("%u");
        writer.writeInt64(v);
        char expected[32];
        std::snprintf(expected, sizeof(expected), "%" PRId64, v);
        EXPECT_EQ(sink.text(), expected);
    }
}

TEST(TextStreamWriter, TextsLinesAndHex)
{
    ByteSink sink;
    TextStreamWriter writer(&sink);
    writer.write(static_cast<const char*>(nullptr)).endLine();
    writer.write("").write("ab", 1);
    const uint8_t bytes[] = {0x0A, 0xFF};
    writer.writeHexBytes(bytes, 2);
    EXPECT_EQ(sink.text(), "<null>\r\na0aff");
    writer.flush();
    EXPECT_EQ(sink.flushes, 1);

    ByteSink many;
    TextStreamWriter w2(&many);
    std::vector<uint8_t> block(1000);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = uint8_t(i);
    w2.writeHexBytes(block.data(), block.size());
    ASSERT_EQ(many.bytes.size(), 2000u);
    EXPECT_EQ(many.text().substr(0, 6), "000102");
    EXPECT_EQ(many.text().substr(1994), "e5e6e7");
}

TEST(TextStreamWriter, PointerAndOperators)
{
    ByteSink sink;
    TextStreamWriter writer(&sink);
    int object = 0;
    writer.writePointer(&object);
    char expected[32];
    std::snprintf(expected, sizeof(expected), "%p", static_cast<void*>(&object));
    EXPECT_EQ(sink.text(), expected);

    ByteSink s2;
    TextStreamWriter w2(&s2);
    write(w2, CString("c|"));
    write(w2, String("s|"));
    GrowableTextBuffer<16> tb;
    tb.appendCString("t|");
    write(w2, tb);
    Guid g{};
    ASSERT_TRUE(Guid::fromString("01234567-89AB-CDEF-0123-456789ABCDEF", g));
    writeGuid(w2, g);
    EXPECT_EQ(s2.text(), "c|s|t|01234567-89AB-CDEF-0123-456789ABCDEF");
}

TEST(TextStreamWriter, WideAsAscii)
{
    ByteSink sink;
    TextStreamWriter writer(&sink);
    // Characters above 0x7F (a surrogate pair among them) are left out.
    writeWideAsAscii(writer, u"ab\u00e9c\U0001F600d");
    EXPECT_EQ(sink.text(), "abcd");

    ByteSink longSink;
    TextStreamWriter w2(&longSink);
    std::u16string longText(3000, u'x');
    writeWideAsAscii(w2, longText.c_str());
    EXPECT_EQ(longSink.bytes.size(), 1023u);
}

TEST(TextStreamWriter, Formatted)
{
    ByteSink sink;
    TextStreamWriter writer(&sink);
    const int value = 41;
    writeFormatted<int>(writer, value,
                        [](const int& v, TextBuffer& buffer)
                        {
                            buffer.appendCString("value=");
                            for (int i = 0; i < 100; ++i)
                                buffer.appendChar(char('0' + (v + i) % 10));
                        });
    EXPECT_EQ(sink.bytes.size(), 106u);
    EXPECT_EQ(sink.text().substr(0, 8), "value=12");
}

TEST(AllocatingTextWriter, CollectsAndTerminates)
{
    AllocatingTextWriter writer(&g_defaultAllocator);
    writer.write("abc").writeInt(int32_t(12));
    EXPECT_STREQ(writer.text(), "abc12");
    // Each call adds a zero byte.
    writer.text();
    EXPECT_EQ(writer.buffer().size(), 7u);
    std::string big(5000, 'q');
    AllocatingTextWriter w2(&g_defaultAllocator);
    w2.write(big.c_str());
    EXPECT_EQ(std::string(w2.text()), big);
}

TEST(StringTextWriter, Collects)
{
    StringTextWriter writer;
    for (int i = 0; i < 100; ++i)
        writer.writeInt(int32_t(i)).write(",");
    std::string expected;
    for (int i = 0; i < 100; ++i)
        expected += std::to_string(i) + ",";
    EXPECT_EQ(std::string(writer.text()), expected);
    EXPECT_EQ(writer.length(), expected.size());
    EXPECT_STREQ(writer.getSink()->getName(), "StringOutBuffer");
}

TEST(CopyStream, CopiesInChunks)
{
    std::vector<uint8_t> data(10000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 31);
    ByteSink source(data);
    ByteSink destination;
    EXPECT_TRUE(copyStream(destination, source, 4096));
    EXPECT_EQ(destination.bytes, data);
    EXPECT_EQ(destination.writes, 3);

    ByteSink empty(std::vector<uint8_t>{});
    ByteSink d2;
    EXPECT_TRUE(copyStream(d2, empty, 4096));
    EXPECT_TRUE(d2.bytes.empty());
}

#include "External/Qv/QvIO/MemoryStream.h"
#include "External/Qv/QvIO/SmallStreams.h"
#include "External/Qv/QvIO/Stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Qv::IO;

namespace
{

// A memory stream holding the given bytes, resizable so the adapters can write into it.
struct Bytes
{
    explicit Bytes(std::vector<uint8_t> bytes = {})
        : stream(bytes.data(), uint32_t(bytes.size()), false, true)
    {
        stream.SetOption(MemoryStream::OptionResizable, 1.0f);
        if (bytes.empty())
            stream.SetData(nullptr, 0, false, false);
    }
    std::vector<uint8_t> contents() const
    {
        const uint8_t* data = static_cast<const uint8_t*>(stream.GetData());
        return std::vector<uint8_t>(data, data + stream.GetSize());
    }
    MemoryStream stream;
};

} // namespace

TEST(QvIOStream, TypedReadsInBothByteOrders)
{
    Bytes in({0, 0, 1, 2, 0, 0, 1, 2});
    uint32_t value = 0;
    EXPECT_TRUE(ReadUint32(&in.stream, value, EndianBig));
    EXPECT_EQ(value, 258u);
    EXPECT_TRUE(ReadUint32(&in.stream, value, EndianLittle));
    EXPECT_EQ(value, 0x02010000u);
    EXPECT_FALSE(ReadUint32(&in.stream, value, EndianBig)); // nothing left

    Bytes floats({0x3F, 0x80, 0, 0, 0x40, 0, 0, 0});
    float f[2];
    EXPECT_TRUE(ReadUint32(&floats.stream, f, 2, Endian(7))); // any non-little order swaps
    EXPECT_EQ(f[0], 1.0f);
    EXPECT_EQ(f[1], 2.0f);

    Bytes partial({1, 2, 3});
    uint16_t shorts[2];
    EXPECT_FALSE(ReadUint16(&partial.stream, shorts, 2, EndianLittle));
    bool flag;
    Bytes one({7});
    EXPECT_TRUE(ReadBool8(&one.stream, flag));
    EXPECT_TRUE(flag);
}

TEST(QvIOStream, TypedWritesInBothByteOrders)
{
    Bytes out;
    EXPECT_TRUE(WriteUint16(&out.stream, uint16_t(0x0102), EndianBig));
    EXPECT_TRUE(WriteUint32(&out.stream, 0x01020304u, EndianLittle));
    const uint64_t pair[2] = {1, 0x0102030405060708ull};
    EXPECT_TRUE(WriteUint64(&out.stream, pair, 2, EndianBig));
    EXPECT_TRUE(WriteUint64(&out.stream, pair, 0, EndianBig));
    EXPECT_TRUE(WriteBool8(&out.stream, true));
    const std::vector<uint8_t> expected = {1, 2, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0,
                                           0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 1};
    EXPECT_EQ(out.contents(), expected);

    // A write that cannot complete reports failure.
    uint8_t fixed[3];
    FixedMemoryStream small(fixed, 3);
    EXPECT_FALSE(WriteUint32(&small, 5u, EndianLittle));
    small.SetPosition(0);
    const uint16_t two[2] = {1, 2};
    EXPECT_FALSE(WriteUint16(&small, two, 2, EndianBig)); // stops at the element that fails
}

TEST(QvIOStream, StringsMeasureStoreAndSkip)
{
    Bytes out;
    EXPECT_TRUE(WriteString(&out.stream, "hello", -1, EndianBig));
    EXPECT_TRUE(WriteString(&out.stream, u"hi", -1, EndianBig));
    EXPECT_TRUE(WriteString(&out.stream, "", 0, EndianLittle));
    const std::vector<uint8_t> expected = {0, 0, 0, 5,   'h', 'e', 'l', 'l', 'o', 0, 0,
                                           0, 2, 0, 'h', 0,   'i', 0,   0,   0,   0};
    EXPECT_EQ(out.contents(), expected);

    out.stream.SetPosition(0);
    EXPECT_EQ(ReadString(&out.stream, static_cast<char*>(nullptr), 0, EndianBig), 5u);
    EXPECT_EQ(out.stream.GetPosition(), 0);
    char small[3];
    EXPECT_EQ(ReadString(&out.stream, small, 3, EndianBig), 5u);
    EXPECT_STREQ(small, "he");
    EXPECT_EQ(out.stream.GetPosition(), 9);
    char16_t wide[8];
    EXPECT_EQ(ReadString(&out.stream, wide, 8, EndianBig), 2u);
    EXPECT_EQ(std::u16string(wide), u"hi");
    char empty[4] = "xyz";
    EXPECT_EQ(ReadString(&out.stream, empty, 4, EndianLittle), 0u);
    EXPECT_STREQ(empty, "");
    EXPECT_EQ(ReadString(&out.stream, empty, 4, EndianLittle), 0xFFFFFFFFu);
}

TEST(QvIOStream, ReadLineOverEveryLineEnd)
{
    struct Case
    {
        std::string bytes;
        std::vector<int32_t> results;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"ab\r\ncd", {2, 2, -2}, {"ab", "cd"}},
        {"ab\rcd", {2, 2, -2}, {"ab", "cd"}},
        {"ab\r", {2, -2}, {"ab"}},
        {"\n\nx", {0, 0, 1, -2}, {"", "", "x"}},
        {"abcdef\n", {6, -2}, {"abc"}}, // beyond capacity: counted, not stored
    };
    for (const Case& c : cases)
    {
        Bytes in(std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
        for (size_t i = 0; i < c.results.size(); ++i)
        {
            char line[4];
            const int32_t result = ReadLine(&in.stream, line, 4);
            EXPECT_EQ(result, c.results[i]) << c.bytes << " line " << i;
            if (result >= 0 && i < c.lines.size())
            {
                EXPECT_EQ(std::string(line), c.lines[i]);
            }
        }
    }

    // Without a buffer the position stays.
    Bytes in({'a', 'b', '\n'});
    EXPECT_EQ(ReadLine(&in.stream, nullptr, 0), 2);
    EXPECT_EQ(in.stream.GetPosition(), 0);

    // 16-bit lines in big-endian order: CR is recognised in the stream's order.
    Bytes wide({0, 'a', 0, '\r', 0, 'b', 0, '\n'});
    char16_t line[8];
    EXPECT_EQ(ReadLine(&wide.stream, line, 8, EndianBig), 1);
    EXPECT_EQ(std::u16string(line), u"a");
    EXPECT_EQ(ReadLine(&wide.stream, line, 8, EndianBig), 1);
    EXPECT_EQ(std::u16string(line), u"b");
    EXPECT_EQ(ReadLine(&wide.stream, line, 8, EndianBig), -2);
}

TEST(QvIOStream, WriteLineEnds)
{
    struct Case
    {
        const char* text;
        LineEnd end;
        std::string written;
    };
    const Case cases[] = {
        {"ab\n", LineEndAuto, "ab\n"},  {"ab\r", LineEndAuto, "ab\r"},
        {"", LineEndAuto, "\n"},        {"ab", LineEndAuto, "ab\n"},
        {"ab", LineEndNone, "ab"},      {"ab", LineEndCrLf, "ab\r\n"},
        {"ab", LineEndNewline, "ab\n"},
    };
    for (const Case& c : cases)
    {
        Bytes out;
        EXPECT_TRUE(WriteLine(&out.stream, c.text, -1, c.end));
        const std::vector<uint8_t> bytes = out.contents();
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.written) << c.text;
    }
    Bytes wide;
    EXPECT_TRUE(WriteLine(&wide.stream, u"a", -1, LineEndNewline, EndianBig));
    EXPECT_EQ(wide.contents(), (std::vector<uint8_t>{0, 'a', 0, 0x0A}));
}

// A stream whose size is unknown: copying runs until a read answers 0.
struct UnsizedStream : RefCounted<IStream>
{
    uint32_t left = 5000;
    uint32_t GetType() const override { return 1; }
    uint32_t GetAccessFlags() const override { return AccessRead; }
    int32_t GetState() const override { return 0; }
    bool Close() override { return true; }
    uint32_t GetSize() const override { return kSizeTypeError; }
    bool SetSize(uint32_t) override { return false; }
    int32_t GetPosition(PositionType) const override { return 0; }
    bool SetPosition(int32_t, PositionType) override { return false; }
    uint32_t GetAvailable() const override { return kSizeTypeError; }
    uint32_t Read(void* buffer, uint32_t count) override
    {
        const uint32_t n = count < left ? count : left;
        std::memset(buffer, 'x', n);
        left -= n;
        return n;
    }
    bool Flush() override { return true; }
    bool Write(const void*, uint32_t) override { return false; }
};

TEST(QvIOStream, CopyStreamLimits)
{
    std::vector<uint8_t> bytes(3000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i);
    Bytes source(bytes);
    Bytes dest;
    EXPECT_EQ(CopyStream(&source.stream, &dest.stream, 100000), 3000u);
    EXPECT_EQ(dest.contents(), bytes);

    UnsizedStream unsized;
    Bytes sink;
    EXPECT_EQ(CopyStream(&unsized, &sink.stream, 10), 5000u);

    UnsizedStream failing;
    EXPECT_EQ(CopyStream(&failing, &unsized, 10), 0xFFFFFFFFu); // the write fails
}

TEST(QvIOStream, GuardedReaderChecksRoom)
{
    Bytes in(std::vector<uint8_t>(10));
    GuardedReader reader(&in.stream);
    EXPECT_TRUE(reader.CanRead(2, 4));
    EXPECT_FALSE(reader.CanRead(3, 4));
    EXPECT_FALSE(reader.IsGood());
    GuardedReader huge(&in.stream);
    EXPECT_FALSE(huge.CanRead(0x80000000u, 4)); // the product is taken in 64 bits
    GuardedReader checked(&in.stream);
    EXPECT_TRUE(checked.Check(true));
    EXPECT_FALSE(checked.Check(false));
    EXPECT_FALSE(checked.IsGood());
}

TEST(QvIOStream, ReleaseDeletesAtTheLastReference)
{
    static int destroyed;
    destroyed = 0;
    struct Probe : NullStream
    {
        ~Probe() override { ++destroyed; }
    };
    Probe* probe = new Probe;
    EXPECT_EQ(probe->AddRef(), 1);
    EXPECT_EQ(probe->AddRef(), 2);
    EXPECT_EQ(probe->Release(), 1);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(probe->Release(), 0);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ((new Probe)->Release(), 0); // a count of 0 destroys too
    EXPECT_EQ(destroyed, 2);
}

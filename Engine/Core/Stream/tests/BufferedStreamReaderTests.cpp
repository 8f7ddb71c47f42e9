#include "Engine/Core/Stream/BufferedStream.h"
#include "Engine/Core/Stream/Stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace km;

namespace
{

// Serves a byte vector; reads past the end are refused.
class BytesStream final : public Stream
{
public:
    explicit BytesStream(std::vector<uint8_t> bytes) : Stream(StreamMode_In), data(std::move(bytes))
    {
    }
    int readBytes(void* buffer, uint64_t count) override
    {
        if (count > data.size() - at)
            return -1;
        std::memcpy(buffer, data.data() + at, count);
        at += count;
        ++reads;
        return 0;
    }
    uint64_t remaining() override { return data.size() - at; }
    void skip(uint64_t count) override { at += count < remaining() ? count : remaining(); }
    int writeBytes(const void*, uint64_t) override { return -1; }
    void seek(uint64_t position) override { at = position; }
    uint64_t tell() override { return at; }
    void flush() override {}

    std::vector<uint8_t> data;
    size_t at = 0;
    int reads = 0;
};

struct Reader
{
    explicit Reader(std::vector<uint8_t> bytes, uint32_t capacity = 4)
        : stream(std::move(bytes)), block(capacity)
    {
        reader.attach(&stream, block.data(), capacity);
    }
    BytesStream stream;
    std::vector<uint8_t> block;
    BufferedStreamReader reader{};
};

} // namespace

TEST(BufferedStreamReader, VarUIntWorkedExample)
{
    Reader r({0xE5, 0x8E, 0x26});
    EXPECT_EQ(r.reader.readVarUInt(), 624485u);
    EXPECT_FALSE(r.reader.failed);
}

TEST(BufferedStreamReader, VarUIntForms)
{
    struct Case
    {
        std::vector<uint8_t> bytes;
        uint32_t value;
        bool failed;
    };
    const Case cases[] = {
        {{0x00}, 0, false},
        {{0x7F}, 127, false},
        {{0x80, 0x01}, 128, false},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 0xFFFFFFFFu, false},
        // A fifth byte above bit 31, or a sixth byte, is malformed.
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x1F}, 0, true},
        {{0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, 0, true},
        // Cut short.
        {{0x80, 0x80}, 0, true},
        {{}, 0, true},
    };
    for (const Case& c : cases)
    {
        Reader r(c.bytes, 2);
        EXPECT_EQ(r.reader.readVarUInt(), c.value);
        EXPECT_EQ(r.reader.failed, c.failed);
    }
}

TEST(BufferedStreamReader, ReadsAcrossRefills)
{
    std::vector<uint8_t> bytes(23);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7);
    Reader r(bytes, 5);
    uint8_t out[23];
    ASSERT_TRUE(r.reader.read(out, 10));
    EXPECT_EQ(r.reader.readByte(), bytes[10]);
    ASSERT_TRUE(r.reader.read(out + 11, 12));
    out[10] = bytes[10];
    EXPECT_EQ(std::memcmp(out, bytes.data(), bytes.size()), 0);
    EXPECT_FALSE(r.reader.failed);
}

TEST(BufferedStreamReader, ReadPastEndFailsWithZeros)
{
    Reader r({1, 2, 3}, 2);
    uint8_t out[6];
    std::memset(out, 0xAA, sizeof(out));
    EXPECT_FALSE(r.reader.read(out, sizeof(out)));
    const uint8_t expected[6] = {1, 2, 3, 0, 0, 0};
    EXPECT_EQ(std::memcmp(out, expected, sizeof(out)), 0);
    EXPECT_TRUE(r.reader.failed);
    EXPECT_EQ(r.reader.readByte(), 0);
}

TEST(BufferedStreamReader, StringTableIsBounded)
{
    const char data[] = "alpha\0beta\0gam"; // the last text has no terminator in range
    const uint32_t offsets[] = {0, 6, 11, 40};
    Reader r({1, 0, 7, 2, 3});
    r.reader.setStringTable(offsets, 4, data, 14);
    EXPECT_STREQ(r.reader.readString(), "beta");
    EXPECT_STREQ(r.reader.readString(), "alpha");
    EXPECT_FALSE(r.reader.failed);
    EXPECT_EQ(r.reader.readString(), nullptr); // index 7 is outside the table
    EXPECT_TRUE(r.reader.failed);
    EXPECT_EQ(r.reader.readString(), nullptr); // "gam" runs off the data
    EXPECT_EQ(r.reader.stringAt(3), nullptr);  // offset outside the data
    EXPECT_STREQ(r.reader.stringAt(1), "beta");
}

TEST(BufferedStreamReader, NoTableFindsNothing)
{
    Reader r({0});
    EXPECT_EQ(r.reader.readString(), nullptr);
    EXPECT_EQ(r.reader.stringAt(0), nullptr);
}

TEST(BufferedStreamReader, ReadOfFailingStreamGivesNoBytes)
{
    // A stream that says it has bytes and then refuses the read.
    class Liar final : public Stream
    {
    public:
        Liar() : Stream(StreamMode_In) {}
        int readBytes(void*, uint64_t) override { return -1; }
        uint64_t remaining() override { return 100; }
        void skip(uint64_t) override {}
        int writeBytes(const void*, uint64_t) override { return -1; }
        void seek(uint64_t) override {}
        uint64_t tell() override { return 0; }
        void flush() override {}
    } liar;
    uint8_t block[8];
    BufferedStreamReader reader{};
    reader.attach(&liar, block, sizeof(block));
    EXPECT_EQ(reader.filled, 0u);
    EXPECT_EQ(reader.readVarUInt(), 0u);
    EXPECT_TRUE(reader.failed);
}

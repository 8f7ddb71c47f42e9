#include "StreamTestUtil.h"

#include "Engine/Core/Stream/MemoryStreams.h"
#include "Engine/Core/Stream/NamedStream.h"

#include <gtest/gtest.h>

using namespace km;
using streamtest::lcgBytes;
using streamtest::ProbeStream;

namespace
{

// Minimal concrete forms of the four bases, to see what they answer for what they leave alone.
struct TestIn : InStream
{
    TestIn() : InStream("in") {}
    int readBytes(void*, uint64_t) override { return 0; }
    uint64_t remaining() override { return 5; }
    void skip(uint64_t) override {}
};
struct TestOut : OutStream
{
    TestOut() : OutStream(nullptr) {}
    int writeBytes(const void*, uint64_t) override { return 0; }
    void flush() override {}
};
struct TestInBuffer : InBuffer
{
    TestInBuffer() : InBuffer("inbuf") {}
    int readBytes(void*, uint64_t) override { return 0; }
    uint64_t remaining() override { return 0; }
    void skip(uint64_t) override {}
    void seek(uint64_t) override {}
    uint64_t tell() override { return 3; }
};
struct TestOutBuffer : OutBuffer
{
    TestOutBuffer() : OutBuffer("outbuf") {}
    int writeBytes(const void*, uint64_t) override { return 0; }
    void seek(uint64_t) override {}
    uint64_t tell() override { return 0; }
    void flush() override {}
};

} // namespace

TEST(StreamBases, ModesAndUnsupportedOperations)
{
    uint8_t byte = 0x5A;
    TestIn in;
    EXPECT_EQ(in.mode(), 1u);
    EXPECT_EQ(in.write(&byte, 1), -1);
    EXPECT_EQ(in.tell(), 0u);

    TestOut out;
    EXPECT_EQ(out.mode(), 2u);
    EXPECT_EQ(out.read(&byte, 1), -1);
    EXPECT_EQ(byte, 0x5A);
    EXPECT_EQ(out.remaining(), 0u);
    EXPECT_EQ(out.tell(), 0u);
    EXPECT_STREQ(out.getName(), "");

    TestInBuffer inBuffer;
    EXPECT_EQ(inBuffer.mode(), 5u);
    EXPECT_EQ(inBuffer.write(&byte, 1), -1);

    TestOutBuffer outBuffer;
    EXPECT_EQ(outBuffer.mode(), 6u);
    EXPECT_EQ(outBuffer.read(&byte, 1), -1);
    EXPECT_EQ(outBuffer.remaining(), 0u);
    EXPECT_EQ(outBuffer.getHandle(), 0u);
}

TEST(StreamBases, NamesAreKeptAndReplaced)
{
    TestIn in;
    EXPECT_STREQ(in.getName(), "in");
    const std::string longName(500, 'n');
    in.setName(longName.c_str());
    EXPECT_EQ(std::string(in.getName()), longName);
    in.setName(in.getName());
    EXPECT_EQ(std::string(in.getName()), longName);
    in.setName(nullptr);
    EXPECT_STREQ(in.getName(), "");
}

TEST(StreamSize, MeasuresFromStartKeepsPositionAndCaches)
{
    ProbeStream s(lcgBytes(1, 100));
    s.seek(40);
    EXPECT_EQ(s.size(), 100u);
    EXPECT_EQ(s.position, 40u);
    const int seeks = s.seeks, tells = s.tells;
    s.data.resize(10); // a second call does not touch the stream
    EXPECT_EQ(s.size(), 100u);
    EXPECT_EQ(s.seeks, seeks);
    EXPECT_EQ(s.tells, tells);
}

TEST(StreamSkipByReading, ReadsInBlocksOf8192)
{
    ProbeStream s(lcgBytes(2, 20000));
    EXPECT_EQ(s.skipByReading(20000), 0);
    EXPECT_EQ(s.position, 20000u);
    EXPECT_EQ(s.readSizes, (std::vector<uint64_t>{8192, 8192, 3616}));
    EXPECT_EQ(s.skipByReading(0), 0);
}

TEST(StreamSkipByReading, StopsAtFirstFailingRead)
{
    ProbeStream s(lcgBytes(2, 40000));
    s.failReadAt = 2;
    EXPECT_EQ(s.skipByReading(40000), -7);
    EXPECT_EQ(s.reads, 2);
    // Past the end: the read's own error comes back.
    ProbeStream shortStream(lcgBytes(2, 100));
    EXPECT_EQ(shortStream.skipByReading(200), -1);
}

TEST(StreamReadThroughScratch, CopiesInChunksOf32768)
{
    const auto bytes = lcgBytes(3, 70000);
    ProbeStream s(bytes);
    std::vector<uint8_t> out(70000);
    EXPECT_EQ(s.readThroughScratch(out.data(), out.size()), 0);
    EXPECT_EQ(out, bytes);
    EXPECT_EQ(s.readSizes, (std::vector<uint64_t>{32768, 32768, 4464}));
}

TEST(StreamReadThroughScratch, StopsAtFirstFailingReadAndLeavesTheRest)
{
    ProbeStream s(lcgBytes(3, 70000));
    s.failReadAt = 2;
    std::vector<uint8_t> out(70000, 0xEE);
    EXPECT_EQ(s.readThroughScratch(out.data(), out.size()), -7);
    EXPECT_EQ(s.reads, 2);
    EXPECT_EQ(out[32767], lcgBytes(3, 70000)[32767]);
    EXPECT_EQ(out[32768], 0xEE);
    EXPECT_EQ(out[69999], 0xEE);
}

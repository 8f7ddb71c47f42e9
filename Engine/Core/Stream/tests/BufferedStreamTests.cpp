#include "StreamTestUtil.h"

#include "Engine/Core/Stream/BufferedStreams.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace km;
using streamtest::CountingAllocator;
using streamtest::lcgBytes;
using streamtest::ProbeStream;

TEST(BufferedInStream, ReadsThroughTheBlock)
{
    const auto bytes = lcgBytes(10, 100);
    ProbeStream inner(bytes);
    BufferedInStream in(&inner, false, 16);
    EXPECT_STREQ(in.getName(), "probe");
    EXPECT_EQ(in.getHandle(), 77u);
    std::vector<uint8_t> out(100);
    EXPECT_EQ(in.read(out.data(), 5), 0);
    EXPECT_EQ(inner.readSizes, (std::vector<uint64_t>{16}));
    EXPECT_EQ(in.tell(), 5u);
    EXPECT_EQ(in.remaining(), 95u);
    EXPECT_EQ(in.read(out.data() + 5, 15), 0); // 11 from the block, then a refill
    EXPECT_EQ(inner.readSizes, (std::vector<uint64_t>{16, 16}));
    EXPECT_EQ(in.read(out.data() + 20, 80), 0); // more than a block: straight through
    EXPECT_EQ(out, bytes);
    EXPECT_EQ(in.remaining(), 0u);
}

TEST(BufferedInStream, EndOfInnerIsAShortReadFailure)
{
    ProbeStream inner(lcgBytes(11, 10));
    BufferedInStream in(&inner, false, 16);
    uint8_t out[12];
    std::memset(out, 0xCC, sizeof(out));
    EXPECT_EQ(in.read(out, 12), -1); // a request that cannot be filled is not a success
    EXPECT_EQ(out[9], lcgBytes(11, 10)[9]);
    EXPECT_EQ(out[10], 0xCC);
    EXPECT_EQ(in.remaining(), 0u);
    EXPECT_EQ(in.read(out, 1), -1);
    EXPECT_EQ(in.read(out, 0), 0);
}

TEST(BufferedInStream, AnswersAsTheFileStreamsDoAtTheEnd)
{
    // Reads of every size from every position: success exactly when the bytes are there.
    const auto bytes = lcgBytes(12, 40);
    for (uint64_t start = 0; start <= 40; start += 5)
        for (uint64_t count : {1u, 7u, 16u, 17u, 40u})
        {
            ProbeStream inner(bytes);
            BufferedInStream in(&inner, false, 16);
            in.seek(start);
            std::vector<uint8_t> out(count);
            const int expected = start + count <= bytes.size() ? 0 : -1;
            EXPECT_EQ(in.read(out.data(), count), expected) << start << " " << count;
            if (expected == 0)
            {
                EXPECT_TRUE(std::equal(out.begin(), out.end(), bytes.begin() + long(start)));
            }
        }
}

TEST(BufferedInStream, InnerErrorIsAnswered)
{
    ProbeStream inner(lcgBytes(11, 100));
    inner.failReadAt = 1;
    BufferedInStream in(&inner, false, 16);
    uint8_t out[4];
    EXPECT_EQ(in.read(out, 4), -7);
    EXPECT_EQ(in.remaining(), 100u);
}

TEST(BufferedInStream, SeekInsideTheBlockKeepsIt)
{
    const auto bytes = lcgBytes(12, 100);
    ProbeStream inner(bytes);
    BufferedInStream in(&inner, false, 16);
    uint8_t out[4];
    in.read(out, 4); // block holds 0..15, inner at 16
    in.seek(2);
    EXPECT_EQ(inner.seeks, 0);
    EXPECT_EQ(in.tell(), 2u);
    EXPECT_EQ(in.read(out, 4), 0);
    EXPECT_EQ(std::memcmp(out, bytes.data() + 2, 4), 0);
    in.seek(15);
    EXPECT_EQ(inner.seeks, 0);
    in.seek(16); // just past the block: the inner stream moves
    EXPECT_EQ(inner.seeks, 1);
    EXPECT_EQ(in.read(out, 4), 0);
    EXPECT_EQ(std::memcmp(out, bytes.data() + 16, 4), 0);
    in.seek(0);
    EXPECT_EQ(inner.seeks, 2);
    EXPECT_EQ(in.read(out, 1), 0);
    EXPECT_EQ(out[0], bytes[0]);
}

TEST(BufferedInStream, SkipUsesTheBlockFirst)
{
    const auto bytes = lcgBytes(13, 100);
    ProbeStream inner(bytes);
    BufferedInStream in(&inner, false, 16);
    uint8_t out[1];
    in.read(out, 1);
    in.skip(5);
    EXPECT_EQ(in.tell(), 6u);
    in.skip(20); // 10 from the block, 10 on the inner stream
    EXPECT_EQ(in.tell(), 26u);
    EXPECT_EQ(in.read(out, 1), 0);
    EXPECT_EQ(out[0], bytes[26]);
}

TEST(BufferedInStream, OwnedInnerIsDeleted)
{
    auto* inner = new ProbeStream(lcgBytes(1, 4));
    BufferedInStream in(inner, true, 8); // the leak checker of the asan build watches this
    uint8_t out[4];
    EXPECT_EQ(in.read(out, 4), 0);
}

TEST(BufferedOutStream, CollectsAndWritesWholeBlocks)
{
    CountingAllocator allocator;
    ProbeStream inner;
    {
        BufferedOutStream out(&allocator, &inner, false, 8, false);
        EXPECT_EQ(allocator.allocations, 1);
        const auto bytes = lcgBytes(14, 30);
        EXPECT_EQ(out.write(bytes.data(), 5), 0);
        EXPECT_EQ(inner.writes, 0);
        EXPECT_EQ(out.write(bytes.data() + 5, 5), 0); // fills 3, block goes, 2 stay
        EXPECT_EQ(inner.writeSizes, (std::vector<uint64_t>{8}));
        EXPECT_EQ(out.bytesInBlock(), 2u);
        EXPECT_EQ(out.tell(), 10u); // tell hands the block down first
        EXPECT_EQ(inner.writeSizes, (std::vector<uint64_t>{8, 2}));
        out.write(bytes.data() + 10, 3);
        out.flush();
        EXPECT_EQ(inner.flushes, 1);
        EXPECT_EQ(inner.data.size(), 13u);
        out.write(bytes.data() + 13, 1);
    }
    EXPECT_EQ(inner.data.size(), 14u); // the destructor hands the rest down
    EXPECT_EQ(inner.data, lcgBytes(14, 14));
    EXPECT_EQ(allocator.live, 0);
}

TEST(BufferedOutStream, LargeWriteGoesStraightThroughAfterFlushing)
{
    CountingAllocator allocator;
    ProbeStream inner;
    BufferedOutStream out(&allocator, &inner, false, 8, false);
    const auto bytes = lcgBytes(15, 23);
    out.write(bytes.data(), 3);
    EXPECT_EQ(out.write(bytes.data() + 3, 20), 0);
    EXPECT_EQ(inner.writeSizes, (std::vector<uint64_t>{3, 20}));
    EXPECT_EQ(inner.data, bytes);
}

TEST(BufferedOutStream, LineModeFlushesOnNewline)
{
    CountingAllocator allocator;
    ProbeStream inner;
    BufferedOutStream out(&allocator, &inner, false, 64, true);
    out.write("abc", 3);
    EXPECT_EQ(inner.writes, 0);
    out.write("d\nef", 4);
    EXPECT_EQ(inner.writeSizes, (std::vector<uint64_t>{7}));
}

TEST(BufferedOutStream, InnerFailureIsAnswered)
{
    CountingAllocator allocator;
    ProbeStream inner;
    inner.failWrites = true;
    BufferedOutStream out(&allocator, &inner, false, 4, false);
    EXPECT_EQ(out.write("ab", 2), 0);
    EXPECT_EQ(out.write("cdef", 4), -3);
    EXPECT_EQ(out.write("0123456789", 10), -3);
}

TEST(BufferedOutStream, AFailedWriteDownKeepsTheBytesAndStaysFailed)
{
    CountingAllocator allocator;
    ProbeStream inner;
    BufferedOutStream out(&allocator, &inner, false, 4, false);
    EXPECT_EQ(out.write("ab", 2), 0);
    EXPECT_EQ(out.error(), 0);
    inner.failWrites = true;
    EXPECT_EQ(out.write("cdef", 4), -3); // "cd" fill the block, which cannot go down
    EXPECT_EQ(out.error(), -3);
    EXPECT_EQ(out.bytesInBlock(), 4u); // kept, not dropped
    EXPECT_EQ(out.tell(), 4u);         // the position of every accepted byte
    inner.failWrites = false;          // even when the inner stream recovers: still failed
    EXPECT_EQ(out.write("x", 1), -3);
    const int writesBefore = inner.writes;
    out.seek(0); // refused: the block's bytes never reached their place
    EXPECT_EQ(inner.seeks, 0);
    out.flush();
    EXPECT_EQ(out.close(), -3);
    EXPECT_EQ(inner.writes, writesBefore);
    EXPECT_TRUE(inner.data.empty());
    EXPECT_EQ(out.bytesInBlock(), 4u);
}

TEST(BufferedOutStream, CloseAnswersTheFailureOfAFlush)
{
    struct Case
    {
        const char* name;
        void (*act)(BufferedOutStream&);
    };
    const Case cases[] = {
        {"flush", [](BufferedOutStream& out) { out.flush(); }},
        {"seek", [](BufferedOutStream& out) { out.seek(0); }},
        {"tell", [](BufferedOutStream& out) { out.tell(); }},
        {"close", [](BufferedOutStream& out) { out.close(); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CountingAllocator allocator;
        ProbeStream inner;
        BufferedOutStream out(&allocator, &inner, false, 16, false);
        EXPECT_EQ(out.write("hello", 5), 0);
        inner.failWrites = true;
        c.act(out);
        EXPECT_EQ(out.error(), -3);
        EXPECT_EQ(out.bytesInBlock(), 5u);
        EXPECT_EQ(out.close(), -3);
        EXPECT_EQ(out.write("!", 1), -3);
    }
    CountingAllocator allocator;
    ProbeStream inner;
    BufferedOutStream out(&allocator, &inner, false, 16, false);
    EXPECT_EQ(out.write("hello", 5), 0);
    EXPECT_EQ(out.close(), 0);
    EXPECT_EQ(std::string(inner.data.begin(), inner.data.end()), "hello");
    EXPECT_EQ(inner.flushes, 1);
}

TEST(BufferedOutStream, AFailedDirectWriteFailsTheStream)
{
    CountingAllocator allocator;
    ProbeStream inner;
    inner.failWrites = true;
    BufferedOutStream out(&allocator, &inner, false, 4, false);
    EXPECT_EQ(out.write("0123456789", 10), -3);
    inner.failWrites = false;
    EXPECT_EQ(out.write("ab", 2), -3);
    EXPECT_EQ(out.close(), -3);
}

TEST(BufferedOutStream, WithoutABlockWritesGoStraightThrough)
{
    CountingAllocator allocator;
    allocator.refuse = true;
    ProbeStream inner;
    BufferedOutStream out(&allocator, &inner, false, 4, false);
    EXPECT_EQ(out.blockSize(), 0u);
    EXPECT_EQ(out.write("ab", 2), 0);
    EXPECT_EQ(inner.writeSizes, (std::vector<uint64_t>{2}));
}

TEST(BufferedOutStream, SeekHandsTheBlockDownFirst)
{
    CountingAllocator allocator;
    ProbeStream inner;
    BufferedOutStream out(&allocator, &inner, false, 16, false);
    out.write("hello", 5);
    out.seek(1);
    out.write("E", 1);
    out.flush();
    EXPECT_EQ(std::string(inner.data.begin(), inner.data.end()), "hEllo");
}

TEST(StreamWindow, PositionsRelativeToItsRange)
{
    const auto bytes = lcgBytes(16, 200);
    ProbeStream inner(bytes);
    StreamWindow window(&inner, 100, 50, false);
    EXPECT_EQ(window.mode(), 7u);
    EXPECT_STREQ(window.getName(), "probe");
    EXPECT_EQ(inner.position, 100u);
    window.seek(10);
    EXPECT_EQ(window.tell(), 10u);
    EXPECT_EQ(window.remaining(), 40u);
    uint8_t out[4];
    EXPECT_EQ(window.read(out, 4), 0);
    EXPECT_EQ(out[0], bytes[110]);
    EXPECT_EQ(window.size(), 50u);
    EXPECT_EQ(window.tell(), 14u);
    EXPECT_EQ(window.getHandle(), 77u);
}

TEST(StreamWindow, ReadsDoNotCrossTheWindowEnd)
{
    ProbeStream inner(lcgBytes(16, 200));
    StreamWindow window(&inner, 100, 50, false);
    window.seek(48);
    uint8_t out[4];
    EXPECT_EQ(window.read(out, 4), -1);
    EXPECT_EQ(window.tell(), 48u);
    EXPECT_EQ(window.read(out, 2), 0);
    EXPECT_EQ(window.remaining(), 0u);
    inner.seek(20); // the inner stream moved before the window
    EXPECT_EQ(window.remaining(), 0u);
}

TEST(StreamWindow, WritesDoNotCrossTheWindowEnd)
{
    const auto bytes = lcgBytes(17, 200);
    ProbeStream inner(bytes);
    StreamWindow window(&inner, 100, 50, false);
    window.seek(48);
    EXPECT_EQ(window.write("abcd", 4), -1);
    EXPECT_EQ(inner.writes, 0);
    EXPECT_EQ(inner.data, bytes); // the bytes after the window are untouched
    EXPECT_EQ(window.write("ab", 2), 0);
    EXPECT_EQ(inner.data[148], 'a');
    EXPECT_EQ(inner.data[149], 'b');
    EXPECT_EQ(window.write("c", 1), -1);
    EXPECT_EQ(inner.data[150], bytes[150]);
    inner.seek(20); // before the window: no room either
    EXPECT_EQ(window.write("c", 1), -1);
    EXPECT_EQ(inner.data[20], bytes[20]);
}

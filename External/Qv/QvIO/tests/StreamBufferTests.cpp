#include "External/Qv/QvIO/MemoryStream.h"
#include "External/Qv/QvIO/StreamBuffer.h"
#include "TestAllocator.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Qv::IO;

namespace
{

// A memory stream that records the reads and writes it is asked for.
struct RecordingStream : MemoryStream
{
    RecordingStream(uint32_t size) : MemoryStream(nullptr, size, false, true)
    {
        SetOption(OptionResizable, 1.0f);
        for (uint32_t i = 0; i < size; ++i)
            static_cast<uint8_t*>(GetData())[i] = uint8_t(i);
    }
    uint32_t Read(void* buffer, uint32_t count) override
    {
        reads.push_back(count);
        return MemoryStream::Read(buffer, count);
    }
    bool Write(const void* data, uint32_t count) override
    {
        writes.push_back(count);
        return !failWrites && MemoryStream::Write(data, count);
    }
    uint32_t GetAccessFlags() const override { return access; }

    std::vector<uint32_t> reads;
    std::vector<uint32_t> writes;
    bool failWrites = false;
    uint32_t access = AccessRead | AccessWrite;
};

} // namespace

TEST(QvIOStreamBuffer, BufferSizeRules)
{
    QvIOTest::CountingAllocator allocator;
    struct Case
    {
        uint32_t asked;
        uint32_t kept;
    };
    const Case cases[] = {{0xFFFFFFFFu, 2000}, {3, 4}, {5, 4}, {17000000, 16000000}, {64, 64}};
    for (const Case& c : cases)
    {
        StreamBuffer buffer(c.asked, c.asked, nullptr, &allocator);
        uint32_t read, write;
        buffer.GetBufferSizes(read, write);
        EXPECT_EQ(read, c.kept) << c.asked;
        EXPECT_EQ(write, c.kept) << c.asked;
        EXPECT_EQ(allocator.lastLabel, "QvIO/StreamBuffer");
    }
    EXPECT_EQ(allocator.live, 0);

    StreamBuffer buffer(100, 100, nullptr, &allocator);
    buffer.SetBufferSizes(0, StreamBuffer::kBufferSizeUnchanged); // 0 keeps the buffer
    uint32_t read, write;
    buffer.GetBufferSizes(read, write);
    EXPECT_EQ(read, 100u);
    EXPECT_EQ(write, 100u);

    // Caller buffers are installed where none is held, and never freed by the stream.
    StreamBuffer owned(StreamBuffer::kBufferSizeUnchanged, StreamBuffer::kBufferSizeUnchanged);
    uint8_t memory[4096];
    owned.SetBuffers(nullptr, 0, memory, sizeof(memory));
    owned.GetBufferSizes(read, write);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(write, 4096u);
}

TEST(QvIOStreamBuffer, LargeReadsGoStraightThrough)
{
    RecordingStream* inner = new RecordingStream(20000);
    StreamBuffer buffer(2000, 2000, inner);
    std::vector<uint8_t> out(10000);
    EXPECT_EQ(buffer.Read(out.data(), 10000), 10000u);
    EXPECT_EQ(inner->reads, std::vector<uint32_t>{10000});
    EXPECT_EQ(out[9999], uint8_t(9999));

    inner->reads.clear();
    EXPECT_EQ(buffer.Read(out.data(), 3000), 3000u);
    EXPECT_EQ(inner->reads, (std::vector<uint32_t>{2000, 2000})); // the buffer fills twice
    EXPECT_EQ(out[0], uint8_t(10000));
    EXPECT_EQ(out[2999], uint8_t(12999));
    EXPECT_EQ(buffer.GetPosition(), 13000);
}

TEST(QvIOStreamBuffer, ReadThenWriteShareOnePosition)
{
    RecordingStream* inner = new RecordingStream(100);
    StreamBuffer buffer(2000, 2000, inner);
    uint8_t ten[10];
    EXPECT_EQ(buffer.Read(ten, 10), 10u);
    const uint8_t five[5] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4};
    EXPECT_TRUE(buffer.Write(five, 5));
    EXPECT_EQ(buffer.GetPosition(), 15);
    EXPECT_TRUE(buffer.Flush());
    const uint8_t* data = static_cast<const uint8_t*>(inner->GetData());
    EXPECT_EQ(data[9], 9);
    EXPECT_EQ(data[10], 0xA0);
    EXPECT_EQ(data[14], 0xA4);
    EXPECT_EQ(data[15], 15);

    // Reading again after the write sees the written bytes.
    buffer.SetPosition(10);
    uint8_t back[5];
    EXPECT_EQ(buffer.Read(back, 5), 5u);
    EXPECT_EQ(back[0], 0xA0);
}

TEST(QvIOStreamBuffer, PendingWritesAndSize)
{
    RecordingStream* inner = new RecordingStream(0);
    inner->AddRef(); // kept past the detach below
    StreamBuffer buffer(2000, 2000, inner);
    std::vector<uint8_t> bytes(100, 7);
    EXPECT_TRUE(buffer.Write(bytes.data(), 100));
    EXPECT_TRUE(inner->writes.empty());
    EXPECT_EQ(buffer.GetSize(), 100u);      // pending bytes beyond the underlying end count
    EXPECT_TRUE(buffer.SetStream(nullptr)); // detaching flushes
    EXPECT_EQ(inner->writes, std::vector<uint32_t>{100});
    inner->Release();
}

TEST(QvIOStreamBuffer, WritesSpanningTheBufferLandInOrder)
{
    RecordingStream* inner = new RecordingStream(0);
    inner->AddRef();
    {
        StreamBuffer buffer(StreamBuffer::kBufferSizeUnchanged, 16, inner);
        for (uint8_t i = 0; i < 50; ++i)
            EXPECT_TRUE(buffer.Write(&i, 1));
        std::vector<uint8_t> block(40, 0xEE);
        EXPECT_TRUE(buffer.Write(block.data(), 40));
    } // the destructor flushes and releases
    ASSERT_EQ(inner->GetSize(), 90u);
    const uint8_t* data = static_cast<const uint8_t*>(inner->GetData());
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(data[i], i);
    EXPECT_EQ(data[89], 0xEE);
    inner->Release();
}

TEST(QvIOStreamBuffer, FailedFlushDropsAndResynchronises)
{
    RecordingStream* inner = new RecordingStream(0);
    StreamBuffer buffer(2000, 2000, inner);
    inner->failWrites = true;
    const uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_TRUE(buffer.Write(bytes, 4));
    EXPECT_FALSE(buffer.Flush());
    EXPECT_TRUE(buffer.Flush()); // nothing is pending any more
}

TEST(QvIOStreamBuffer, StreamWithoutAccessIsKeptButReported)
{
    RecordingStream* inner = new RecordingStream(10);
    inner->access = 0;
    StreamBuffer buffer;
    EXPECT_FALSE(buffer.SetStream(inner));
    EXPECT_EQ(buffer.GetStream(), inner);
    EXPECT_TRUE(buffer.SetStream(inner)); // the same stream again
}

TEST(QvIOStreamBuffer, ShortUnbufferedReadAdvancesByWhatArrived)
{
    RecordingStream* inner = new RecordingStream(10);
    StreamBuffer buffer(0, 0, inner);
    uint8_t out[20];
    EXPECT_EQ(buffer.Read(out, 20), 10u);
    EXPECT_EQ(buffer.GetPosition(), 10);
    EXPECT_EQ(buffer.Read(out, 20), 0u);
}

TEST(QvIOStreamBuffer, WithoutAStreamEverythingFails)
{
    StreamBuffer buffer;
    uint8_t byte = 0;
    EXPECT_EQ(buffer.Read(&byte, 1), 0xFFFFFFFFu);
    EXPECT_FALSE(buffer.Write(&byte, 1));
    EXPECT_FALSE(buffer.Flush());
    EXPECT_FALSE(buffer.Close());
    EXPECT_EQ(buffer.GetSize(), 0xFFFFFFFFu);
    EXPECT_EQ(buffer.GetAccessFlags(), 0u);
}

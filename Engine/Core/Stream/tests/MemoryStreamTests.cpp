#include "StreamTestUtil.h"

#include "Engine/Core/Stream/MemoryStreams.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace km;
using streamtest::CountingAllocator;
using streamtest::lcgBytes;

TEST(MemoryInBuffer, ReadsSkipsSeeksWithinTheBlock)
{
    const auto bytes = lcgBytes(4, 64);
    MemoryInBuffer in(bytes.data(), bytes.size(), "MemoryInBuffer");
    EXPECT_EQ(in.mode(), 5u);
    EXPECT_STREQ(in.getName(), "MemoryInBuffer");
    EXPECT_EQ(in.getData(), bytes.data());
    uint8_t out[16];
    EXPECT_EQ(in.read(out, 16), 0);
    EXPECT_EQ(std::memcmp(out, bytes.data(), 16), 0);
    in.skip(8);
    EXPECT_EQ(in.tell(), 24u);
    EXPECT_EQ(in.remaining(), 40u);
    in.seek(60);
    EXPECT_EQ(in.read(out, 4), 0);
    EXPECT_EQ(out[3], bytes[63]);
    EXPECT_EQ(in.remaining(), 0u);
    EXPECT_EQ(in.size(), 64u);
}

TEST(MemoryInBuffer, RefusesToCrossItsEnd)
{
    const auto bytes = lcgBytes(4, 10);
    MemoryInBuffer in(bytes.data(), bytes.size(), nullptr);
    uint8_t out[16] = {};
    in.seek(6);
    EXPECT_EQ(in.read(out, 5), -1);
    EXPECT_EQ(in.tell(), 6u);
    EXPECT_EQ(out[0], 0);
    in.skip(100);
    EXPECT_EQ(in.tell(), 10u);
    in.seek(1000);
    EXPECT_EQ(in.tell(), 10u);
}

TEST(MemoryInBuffer, AttachAndFillFrom)
{
    uint8_t block[8] = {};
    MemoryInBuffer in(nullptr, 0, "m");
    in.attach(block, sizeof(block));
    in.skip(5);
    const auto source = lcgBytes(5, 8);
    MemoryInBuffer from(source.data(), source.size(), "src");
    EXPECT_EQ(in.fillFrom(from), 0);
    EXPECT_EQ(std::memcmp(block, source.data(), 5), 0);
    EXPECT_EQ(block[5], 0);
    EXPECT_EQ(from.tell(), 5u);
}

TEST(MemoryOutBuffer, ClampedWriteStoresWhatFitsAndSucceeds)
{
    uint8_t memory[4] = {};
    MemoryOutBuffer out(memory, 4, true);
    EXPECT_EQ(out.mode(), 2u);
    EXPECT_STREQ(out.getName(), "MemoryOutBuffer");
    const uint8_t six[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(out.write(six, 6), 0);
    EXPECT_EQ(out.memoryBufferSize(), 4u);
    EXPECT_EQ(std::memcmp(memory, six, 4), 0);
    EXPECT_EQ(out.write(six, 1), 0);
    EXPECT_EQ(out.memoryBufferSize(), 4u);
}

TEST(MemoryOutBuffer, UnclampedWriteThatDoesNotFitIsRefused)
{
    MemoryOutBuffer out(4, false);
    const uint8_t six[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(out.write(six, 3), 0);
    EXPECT_EQ(out.write(six, 3), -1);
    EXPECT_EQ(out.memoryBufferSize(), 3u);
    EXPECT_EQ(out.write(six, 0), 0);
}

TEST(MemoryOutBuffer, SeekTellRewindCopyTo)
{
    MemoryOutBuffer out(8, false);
    EXPECT_EQ(out.capacity(), 8u);
    const uint8_t bytes[4] = {9, 8, 7, 6};
    out.write(bytes, 4);
    out.seek(2);
    EXPECT_EQ(out.tell(), 2u);
    uint8_t copy[2];
    out.copyTo(copy);
    EXPECT_EQ(copy[0], 9);
    EXPECT_EQ(copy[1], 8);
    out.seek(100);
    EXPECT_EQ(out.tell(), 8u);
    out.rewind();
    EXPECT_EQ(out.memoryBufferSize(), 0u);
}

TEST(MemoryOutBuffer, AnOwnedBlockHoldsNoStaleBytes)
{
    // A seek forward makes the skipped bytes part of the data: they are zeros, not heap leftovers.
    MemoryOutBuffer out(64, false);
    out.seek(60);
    out.write("end", 3);
    ASSERT_EQ(out.memoryBufferSize(), 63u);
    for (int i = 0; i < 60; ++i)
        ASSERT_EQ(out.data()[i], 0) << i;
    EXPECT_EQ(std::memcmp(out.data() + 60, "end", 3), 0);
}

TEST(GrowingMemoryOutBuffer, GrowsToNeedOrStep)
{
    GrowingMemoryOutBuffer out(16, 16);
    const auto bytes = lcgBytes(6, 64);
    EXPECT_EQ(out.write(bytes.data(), 20), 0);
    EXPECT_EQ(out.capacity(), 20u); // max(20, 0 + 16)
    EXPECT_EQ(out.write(bytes.data() + 20, 1), 0);
    EXPECT_EQ(out.capacity(), 36u); // max(21, 20 + 16)
    EXPECT_EQ(out.memoryBufferSize(), 21u);
    EXPECT_EQ(std::memcmp(out.data(), bytes.data(), 21), 0);
    EXPECT_FALSE(out.isClamped());
}

TEST(GrowingMemoryOutBuffer, CallerMemoryIsCopiedAndSeekGrows)
{
    uint8_t memory[4] = {};
    GrowingMemoryOutBuffer out(memory, 4);
    EXPECT_EQ(out.growthStep(), 4u);
    const uint8_t bytes[3] = {1, 2, 3};
    out.write(bytes, 3);
    EXPECT_EQ(out.data(), memory);
    out.seek(10); // max(10, 3 + 4)
    EXPECT_EQ(out.capacity(), 10u);
    EXPECT_NE(out.data(), memory);
    EXPECT_EQ(out.data()[2], 3);
    EXPECT_EQ(out.tell(), 10u);
    out.seek(5); // inside: no growth
    EXPECT_EQ(out.capacity(), 10u);

    GrowingMemoryOutBuffer stepped(memory, 4, 100);
    stepped.seek(6); // max(6, 0 + 100)
    EXPECT_EQ(stepped.capacity(), 100u);
}

TEST(GrowingMemoryOutBuffer, SeekBeyondTheCapacityLeavesZerosInTheGap)
{
    for (uint64_t target : {5u, 9u, 40u, 1000u})
    {
        GrowingMemoryOutBuffer out(8, 4);
        out.write("abc", 3);
        out.seek(target);
        out.write("Z", 1);
        ASSERT_EQ(out.memoryBufferSize(), target + 1);
        EXPECT_EQ(std::memcmp(out.data(), "abc", 3), 0);
        for (uint64_t i = 3; i < target; ++i)
            ASSERT_EQ(out.data()[i], 0) << "target " << target << " byte " << i;
        EXPECT_EQ(out.data()[target], 'Z');
    }
}

TEST(GrowingMemoryOutBuffer, GrowingAfterABackwardSeekKeepsEverythingWritten)
{
    const auto bytes = lcgBytes(7, 64);
    GrowingMemoryOutBuffer out(16, 16);
    out.write(bytes.data(), 16);
    out.seek(4);
    out.write(bytes.data() + 32, 20); // grows from position 4: bytes 4..23 new, nothing lost
    EXPECT_EQ(out.memoryBufferSize(), 24u);
    EXPECT_EQ(std::memcmp(out.data(), bytes.data(), 4), 0);
    EXPECT_EQ(std::memcmp(out.data() + 4, bytes.data() + 32, 20), 0);

    GrowingMemoryOutBuffer back(16, 16);
    back.write(bytes.data(), 16);
    back.seek(2);
    back.seek(40); // grows while the cursor is at 2: the 16 bytes stay, then zeros
    EXPECT_EQ(std::memcmp(back.data(), bytes.data(), 16), 0);
    for (int i = 16; i < 40; ++i)
        EXPECT_EQ(back.data()[i], 0) << i;

    GrowingMemoryOutBuffer small(8, 4);
    small.write(bytes.data(), 8);
    small.seek(1);
    small.write(bytes.data() + 40, 9); // needs 10 bytes: grows, keeping byte 0 and nothing stale
    EXPECT_EQ(small.memoryBufferSize(), 10u);
    EXPECT_EQ(small.data()[0], bytes[0]);
    EXPECT_EQ(std::memcmp(small.data() + 1, bytes.data() + 40, 9), 0);
}

TEST(AllocatingBuffer, GrowsTo128ThenDoubles)
{
    CountingAllocator allocator;
    {
        AllocatingBuffer buffer(&allocator, "AllocatingBuffer");
        EXPECT_EQ(buffer.mode(), 6u);
        EXPECT_EQ(buffer.capacity(), 0u);
        const auto bytes = lcgBytes(7, 300);
        EXPECT_EQ(buffer.write(bytes.data(), 1), 0);
        EXPECT_EQ(buffer.capacity(), 128u);
        EXPECT_EQ(buffer.write(bytes.data() + 1, 200), 0);
        EXPECT_EQ(buffer.capacity(), 256u);
        EXPECT_EQ(buffer.size(), 201u);
        EXPECT_EQ(allocator.allocations, 2);
        EXPECT_EQ(allocator.live, 1);

        buffer.seek(0);
        std::vector<uint8_t> back(201);
        EXPECT_EQ(buffer.read(back.data(), 201), 0);
        EXPECT_EQ(std::memcmp(back.data(), bytes.data(), 201), 0);
        EXPECT_EQ(buffer.read(back.data(), 1), -1);
        EXPECT_EQ(buffer.remaining(), 0u);

        buffer.clear();
        EXPECT_EQ(buffer.size(), 0u);
        EXPECT_EQ(buffer.capacity(), 256u);
    }
    EXPECT_EQ(allocator.live, 0);
}

TEST(AllocatingBuffer, MinimumCapacityDetachReleaseAndRefusal)
{
    CountingAllocator allocator;
    AllocatingBuffer buffer(&allocator, "b");
    buffer.setMinimumCapacity(1000);
    const uint8_t b = 1;
    buffer.write(&b, 1);
    EXPECT_EQ(buffer.capacity(), 1000u);
    uint8_t* data = buffer.detachData();
    EXPECT_EQ(buffer.capacity(), 0u);
    EXPECT_EQ(data[0], 1);
    allocator.free(data);
    EXPECT_EQ(allocator.live, 0);

    buffer.write(&b, 1);
    buffer.release();
    EXPECT_EQ(allocator.live, 0);
    EXPECT_EQ(buffer.size(), 0u);

    allocator.refuse = true;
    EXPECT_EQ(buffer.write(&b, 1), -1);
    EXPECT_EQ(buffer.size(), 0u);
}

TEST(AllocatingBuffer, SeekPastEndThenWriteLeavesZeros)
{
    CountingAllocator allocator;
    AllocatingBuffer buffer(&allocator, "b");
    const uint8_t b[2] = {7, 8};
    buffer.write(b, 2);
    buffer.seek(10);
    buffer.write(b, 2);
    EXPECT_EQ(buffer.size(), 12u);
    for (int i = 2; i < 10; ++i)
        EXPECT_EQ(buffer.data()[i], 0) << i;
    EXPECT_EQ(buffer.data()[11], 8);
    // An overwrite in the middle keeps the size.
    buffer.seek(1);
    buffer.write(b, 2);
    EXPECT_EQ(buffer.size(), 12u);
    EXPECT_EQ(buffer.data()[0], 7);
    EXPECT_EQ(buffer.data()[1], 7);
}

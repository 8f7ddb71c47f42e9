// The disc thread: opens and 256 KB pieces on rings, the read-ahead stream over them, spans
// across pieces, buffers given back, and the quit flag ending the thread.
#include "Engine/Core/Resource/DiscThread.h"

#include "Engine/Core/FileSystem/FileSystem.h"
#include "Engine/Core/FileSystem/MemoryFileSystem.h"
#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Memory/QuitFlag.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace km
{
namespace
{

class Disc : public ::testing::Test
{
protected:
    void SetUp() override
    {
        vfs = std::make_unique<VirtualFileSystem>(&g_defaultAllocator);
        vfs->mount(&files, "/files");
        data.resize(3 * DiscThread::kBufferSize + 1234);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(i * 7 + (i >> 12));
        std::unique_ptr<Stream> s(vfs->open(kBcfWriteFile, "/files/big"));
        ASSERT_TRUE(s);
        ASSERT_EQ(s->write(data.data(), data.size()), 0);
    }
    void TearDown() override
    {
        disc.reset();
        vfs->unmount("/files");
        g_quitFlag.store(0);
    }

    MemoryFileSystem files{&g_defaultAllocator};
    std::unique_ptr<VirtualFileSystem> vfs;
    std::unique_ptr<DiscThread> disc;
    std::vector<uint8_t> data;
};

} // namespace

TEST_F(Disc, StreamsReadAheadInPiecesAndGiveTheBuffersBack)
{
    disc = std::make_unique<DiscThread>(&g_defaultAllocator, vfs.get());
    ASSERT_TRUE(disc->start());
    {
        DiscStream stream(disc.get(), 0);
        ASSERT_TRUE(stream.open("/files/big", BcfRead | BcfUncached));
        EXPECT_EQ(stream.remaining(), data.size());
        std::vector<uint8_t> out(data.size());
        // Spans that cross from one piece into the next.
        const uint64_t cuts[] = {10, DiscThread::kBufferSize - 15, 30, DiscThread::kBufferSize,
                                 data.size() - 10 - (DiscThread::kBufferSize - 15) - 30 -
                                     DiscThread::kBufferSize};
        uint64_t at = 0;
        for (uint64_t n : cuts)
        {
            ASSERT_EQ(stream.read(out.data() + at, n), 0) << at;
            at += n;
        }
        EXPECT_EQ(stream.remaining(), 0u);
        EXPECT_EQ(out, data);
        EXPECT_NE(stream.read(out.data(), 1), 0); // past the end
    }
    EXPECT_EQ(disc->freeBufferCount(), DiscThread::kBufferCount);

    {
        DiscStream stream(disc.get(), 1);
        ASSERT_TRUE(stream.open("/files/big", BcfRead | BcfUncached));
        stream.skip(DiscThread::kBufferSize + 5);
        EXPECT_EQ(stream.tell(), DiscThread::kBufferSize + 5);
        uint8_t byte = 0;
        ASSERT_EQ(stream.read(&byte, 1), 0);
        EXPECT_EQ(byte, data[DiscThread::kBufferSize + 5]);
        // Closed with reads still in flight.
    }
    EXPECT_EQ(disc->freeBufferCount(), DiscThread::kBufferCount);

    DiscStream missing(disc.get(), 0);
    EXPECT_FALSE(missing.open("/files/none", BcfRead | BcfUncached));
}

TEST_F(Disc, RingsQueueInOrderAndRefuseWhenFull)
{
    disc = std::make_unique<DiscThread>(&g_defaultAllocator, vfs.get());
    // Not started: entries stay queued, so the ring fills.
    for (uint32_t i = 0; i < DiscThread::kRingSize; ++i)
        EXPECT_EQ(disc->queueOpen(0, BcfRead, "/files/big"), int32_t(i));
    EXPECT_EQ(disc->queueOpen(0, BcfRead, "/files/big"), -1);
    EXPECT_EQ(disc->queueOpen(1, BcfRead, "/files/big"), 0);
    EXPECT_EQ(disc->queueRead(1, nullptr, DiscThread::kBufferSize + 1), -1);
}

TEST_F(Disc, TheQuitFlagEndsTheThread)
{
    disc = std::make_unique<DiscThread>(&g_defaultAllocator, vfs.get());
    ASSERT_TRUE(disc->start());
    g_quitFlag.store(1);
    for (int i = 0; i < 200 && disc->running(); ++i)
        threadSleep(5);
    EXPECT_FALSE(disc->running());
    DiscStream stream(disc.get(), 0);
    EXPECT_FALSE(stream.open("/files/big", BcfRead | BcfUncached));
}

// A stream answers whether its next bytes have arrived, so a reader can yield instead of waiting:
// while another stream holds every buffer, nothing arrives.
TEST_F(Disc, ReadinessTellsWhetherAReadWouldWait)
{
    std::vector<uint8_t> many((DiscThread::kBufferCount + 1) * DiscThread::kBufferSize);
    for (size_t i = 0; i < many.size(); ++i)
        many[i] = uint8_t(i * 13 + (i >> 16));
    {
        std::unique_ptr<Stream> s(vfs->open(kBcfWriteFile, "/files/many"));
        ASSERT_TRUE(s);
        ASSERT_EQ(s->write(many.data(), many.size()), 0);
    }
    disc = std::make_unique<DiscThread>(&g_defaultAllocator, vfs.get());
    ASSERT_TRUE(disc->start());
    DiscStream holder(disc.get(), 0);
    ASSERT_TRUE(holder.open("/files/many", BcfRead | BcfUncached));
    bool ready = false;
    for (int i = 0; i < 400 && !ready; ++i, threadSleep(5))
        ready = holder.ready(many.size()) && disc->freeBufferCount() == 0;
    ASSERT_TRUE(ready); // twelve pieces arrived and hold every buffer

    DiscStream waiting(disc.get(), 1);
    ASSERT_TRUE(waiting.open("/files/big", BcfRead | BcfUncached));
    for (int i = 0; i < 5; ++i, threadSleep(10))
        EXPECT_FALSE(waiting.ready(1));

    std::vector<uint8_t> out(many.size());
    ASSERT_EQ(holder.read(out.data(), out.size()), 0);
    EXPECT_EQ(out, many);
    ready = false;
    for (int i = 0; i < 400 && !ready; ++i, threadSleep(5))
        ready = waiting.ready(data.size());
    EXPECT_TRUE(ready);
    out.assign(data.size(), 0);
    ASSERT_EQ(waiting.read(out.data(), out.size()), 0);
    EXPECT_EQ(out, data);
    EXPECT_TRUE(waiting.ready(10)); // at the end: the read answers at once
}

} // namespace km

namespace km
{

// Spans hand the bytes out in place: one segment inside a piece, two across a piece boundary;
// the pieces they lie in stay held until released; a span longer than a piece or past the end
// fails. Opens can be polled instead of waited for.
TEST_F(Disc, SpansLieInThePiecesAndHoldThemUntilReleased)
{
    disc = std::make_unique<DiscThread>(&g_defaultAllocator, vfs.get());
    ASSERT_TRUE(disc->start());
    {
        DiscStream stream(disc.get(), 0);
        ASSERT_TRUE(stream.beginOpen("/files/big", BcfRead | BcfUncached));
        int32_t opened = -1;
        for (int i = 0; i < 5000 && opened < 0; ++i)
        {
            opened = stream.pollOpen();
            if (opened < 0)
                threadSleep(1);
        }
        ASSERT_EQ(opened, 1);
        EXPECT_EQ(stream.remaining(), data.size());
        const auto take = [&](uint32_t n, DiscSpan& span)
        {
            DiscStream::SpanResult result = DiscStream::Span_Wait;
            for (int i = 0; i < 5000 && result == DiscStream::Span_Wait; ++i)
            {
                result = stream.takeSpan(n, span);
                if (result == DiscStream::Span_Wait)
                    threadSleep(1);
            }
            return result;
        };
        DiscSpan span;
        ASSERT_EQ(take(DiscThread::kBufferSize - 100, span), DiscStream::Span_Taken);
        EXPECT_EQ(span.second, nullptr);
        EXPECT_EQ(0, std::memcmp(span.first, data.data(), span.firstSize));
        ASSERT_EQ(take(300, span), DiscStream::Span_Taken);
        EXPECT_EQ(span.firstSize, 100u);
        EXPECT_EQ(span.secondSize, 200u);
        std::vector<uint8_t> copy(300);
        span.copyOut(0, 300, copy.data());
        EXPECT_EQ(0, std::memcmp(copy.data(), data.data() + DiscThread::kBufferSize - 100, 300));
        span.copyOut(90, 20, copy.data());
        EXPECT_EQ(0, std::memcmp(copy.data(), data.data() + DiscThread::kBufferSize - 10, 20));
        EXPECT_EQ(stream.tell(), DiscThread::kBufferSize + 200);
        EXPECT_EQ(take(DiscThread::kBufferSize + 1, span), DiscStream::Span_Failed);
        // Every piece passed stays held while spans may still be copied from; once the last
        // piece is current, every read has finished.
        stream.skip(stream.remaining() - 10);
        EXPECT_EQ(disc->freeBufferCount(), DiscThread::kBufferCount - 4);
        stream.releaseHeld();
        EXPECT_EQ(disc->freeBufferCount(), DiscThread::kBufferCount - 1);
        EXPECT_EQ(take(11, span), DiscStream::Span_Failed); // past the end
        ASSERT_EQ(take(10, span), DiscStream::Span_Taken);
        EXPECT_EQ(0, std::memcmp(span.first, data.data() + data.size() - 10, 10));
    }
    EXPECT_EQ(disc->freeBufferCount(), DiscThread::kBufferCount);

    DiscStream missing(disc.get(), 1);
    ASSERT_TRUE(missing.beginOpen("/files/none", BcfRead | BcfUncached));
    int32_t opened = -1;
    for (int i = 0; i < 5000 && opened < 0; ++i)
    {
        opened = missing.pollOpen();
        if (opened < 0)
            threadSleep(1);
    }
    EXPECT_EQ(opened, 0);
}

} // namespace km

// Scratch stacks: marks, block moves between the pool and the stacks, dedicated heap blocks,
// alignment, records of exited threads, the 32-record and 64-block limits, and the scratch
// allocator over it all, on one thread and across threads.
#include "Engine/Core/Memory/ScratchAllocator.h"

#include "Engine/Core/Memory/HeapListener.h"
#include "Platform/System/System.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace km;

namespace
{

constexpr uint32_t kKB = 1024;

class ScratchStackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(createScratchPool(8, 256 * kKB));
        ScratchStack* stack = ScratchStack::current();
        ASSERT_NE(stack, nullptr);
        ASSERT_EQ(stack->index(), -1) << "an earlier test left scratch blocks behind";
    }
};

uintptr_t offsetIn(const ScratchStack& stack, const void* p)
{
    return reinterpret_cast<uintptr_t>(p) -
           reinterpret_cast<uintptr_t>(stack.entry(uint32_t(stack.index())).block);
}

// Runs body on a thread of its own and waits for it to end.
template <class F> void onNewThread(F body)
{
    std::thread thread(body);
    thread.join();
}

} // namespace

TEST_F(ScratchStackTest, AFreshThreadsMarkGivesEveryBlockBack)
{
    const uint32_t freeBefore = scratchPoolFreeBlocks();
    onNewThread(
        [&]
        {
            ScratchStack* stack = ScratchStack::current();
            ASSERT_NE(stack, nullptr);
            EXPECT_EQ(stack->mark(), int32_t(uint32_t(-1) << 24));
            EXPECT_EQ(stack->mark(), kScratchEmptyMark);
            const int32_t mark = stack->mark();
            for (int i = 0; i < 3; ++i)
                std::memset(stack->alloc(200 * kKB, 16), 0xA5, 200 * kKB);
            EXPECT_EQ(stack->index(), 2);
            EXPECT_EQ(scratchPoolFreeBlocks(), freeBefore - 3);
            stack->rewind(mark);
            EXPECT_EQ(stack->index(), -1);
            EXPECT_EQ(stack->remaining(), 0u);
            EXPECT_EQ(scratchPoolFreeBlocks(), freeBefore);
        });
}

TEST_F(ScratchStackTest, AnOversizedRequestGetsADedicatedHeapBlock)
{
    ScratchStack* stack = ScratchStack::current();
    const uint32_t freeBefore = scratchPoolFreeBlocks();
    {
        ScratchStackMark mark;
        EXPECT_EQ(mark.mark(), kScratchEmptyMark);
        void* p = stack->alloc(300 * kKB, 16);
        ASSERT_NE(p, nullptr);
        std::memset(p, 1, 300 * kKB);
        const ScratchEntry& entry = stack->entry(0);
        EXPECT_EQ(entry.block, p);
        EXPECT_EQ(entry.size, 300 * kKB);
        EXPECT_FALSE(entry.fromPool);
        EXPECT_EQ(stack->remaining(), 0u);
        EXPECT_EQ(scratchPoolFreeBlocks(), freeBefore);
    }
    // Released to the heap, not pushed on the pool.
    EXPECT_EQ(stack->index(), -1);
    EXPECT_EQ(scratchPoolFreeBlocks(), freeBefore);
}

TEST_F(ScratchStackTest, AlignmentWithinABlock)
{
    ScratchStack* stack = ScratchStack::current();
    ScratchStackMark mark;
    void* first = stack->alloc(10, 1);
    EXPECT_EQ(offsetIn(*stack, first), 0u);
    void* second = stack->alloc(100, 64);
    EXPECT_EQ(offsetIn(*stack, second), 64u);
    EXPECT_EQ(stack->remaining(), 256 * kKB - 164);
    EXPECT_TRUE(stack->entry(0).fromPool);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(stack->entry(0).block) % kScratchBlockAlignment, 0u);
    // Alignments above the block alignment are honoured by address, and non-powers of two
    // round up.
    void* wide = stack->alloc(8, 4096);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(wide) % 4096, 0u);
    void* odd = stack->alloc(8, 24);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(odd) % 32, 0u);
    EXPECT_EQ(stack->index(), 0);
}

TEST_F(ScratchStackTest, MovesOnToANewBlockWhenTheAlignedRequestDoesNotFit)
{
    struct Case
    {
        uint32_t size;
        uint32_t alignment;
        bool newBlock;
    };
    // 100 bytes remain: a request moves on when 100 < alignment + size - 1.
    const Case cases[] = {
        {100, 16, true}, {100, 1, false}, {90, 8, false}, {85, 16, false}, {95, 8, true},
    };
    ScratchStack* stack = ScratchStack::current();
    for (const Case& c : cases)
    {
        ScratchStackMark mark;
        stack->alloc(256 * kKB - 100, 1);
        ASSERT_EQ(stack->remaining(), 100u);
        void* p = stack->alloc(c.size, c.alignment);
        EXPECT_EQ(stack->index(), c.newBlock ? 1 : 0) << c.size << "/" << c.alignment;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.alignment, 0u);
        if (c.newBlock)
        {
            EXPECT_EQ(offsetIn(*stack, p), 0u);
        }
    }
    EXPECT_EQ(stack->index(), -1);
}

TEST_F(ScratchStackTest, RewindToAnInnerMarkKeepsItsBlockAndPosition)
{
    ScratchStack* stack = ScratchStack::current();
    ScratchStackMark outer;
    stack->alloc(1000, 8);
    const int32_t inner = stack->mark();
    EXPECT_EQ(inner >> 24, 0);
    EXPECT_EQ(uint32_t(inner) & 0xFFFFFF, 256 * kKB - 1000);
    const uint32_t freeAtInner = scratchPoolFreeBlocks();
    stack->alloc(200 * kKB, 8);
    stack->alloc(200 * kKB, 8);
    stack->alloc(500 * kKB, 8); // dedicated
    EXPECT_EQ(stack->index(), 2);
    stack->rewind(inner);
    EXPECT_EQ(stack->index(), 0);
    EXPECT_EQ(stack->remaining(), 256 * kKB - 1000);
    EXPECT_EQ(scratchPoolFreeBlocks(), freeAtInner);
    EXPECT_EQ(stack->entry(1).block, nullptr);
}

TEST_F(ScratchStackTest, AnEmptyPoolIsStoodInForByHeapBlocks)
{
    ASSERT_TRUE(createScratchPool(1, 64 * kKB));
    ScratchStack* stack = ScratchStack::current();
    ScratchStackMark mark;
    stack->alloc(60 * kKB, 4);
    EXPECT_TRUE(stack->entry(0).fromPool);
    EXPECT_EQ(scratchPoolFreeBlocks(), 0u);
    void* p = stack->alloc(60 * kKB, 4);
    ASSERT_NE(p, nullptr);
    std::memset(p, 3, 60 * kKB);
    EXPECT_EQ(stack->index(), 1);
    EXPECT_FALSE(stack->entry(1).fromPool);
    EXPECT_EQ(stack->entry(1).size, 64 * kKB);
    stack->rewind(mark.mark());
    // Only the pool's own block goes back; the stand-in went to the heap.
    EXPECT_EQ(scratchPoolFreeBlocks(), 1u);
    EXPECT_EQ(scratchPoolCapacity(), 1u);
}

TEST_F(ScratchStackTest, BlocksOfAReplacedPoolGoBackToTheHeap)
{
    ScratchStack* stack = ScratchStack::current();
    ScratchStackMark mark;
    void* p = stack->alloc(100, 16);
    ASSERT_TRUE(createScratchPool(4, 128 * kKB));
    EXPECT_EQ(scratchPoolBlockSize(), 128 * kKB);
    stack->rewind(mark.mark());
    EXPECT_EQ(scratchPoolFreeBlocks(), 4u);
    EXPECT_FALSE(scratchPoolContains(p));
}

TEST(ScratchPool, TheApplicationPoolAndTheHeapListener)
{
    ASSERT_TRUE(createApplicationScratchPool());
    const uint32_t expected = Platform::processorCount() + 8;
    EXPECT_EQ(scratchPoolCapacity(), expected);
    EXPECT_EQ(scratchPoolFreeBlocks(), expected);
    EXPECT_EQ(scratchPoolBlockSize(), 262144u);
    HeapListener* listener = scratchHeapListener();
    ASSERT_NE(listener, nullptr);
    uint32_t found = 0;
    for (uint32_t i = 0; i < heapListenerCount(); ++i)
        found += heapListenerAt(i) == listener ? 1u : 0u;
    EXPECT_EQ(found, 1u);
    // A second creation does not register again.
    ASSERT_TRUE(createApplicationScratchPool());
    found = 0;
    for (uint32_t i = 0; i < heapListenerCount(); ++i)
        found += heapListenerAt(i) == listener ? 1u : 0u;
    EXPECT_EQ(found, 1u);
}

TEST_F(ScratchStackTest, AnExitingThreadGivesBackItsRecordAndBlocks)
{
    const uint32_t records = scratchRecordsInUse();
    const uint32_t freeBefore = scratchPoolFreeBlocks();
    onNewThread(
        []
        {
            ScratchStack* stack = ScratchStack::current();
            ASSERT_NE(stack, nullptr);
            // Left allocated on purpose: the exit hook gives the blocks back.
            stack->alloc(1000, 16);
            stack->alloc(250 * kKB, 16);
            stack->alloc(400 * kKB, 16);
        });
    EXPECT_EQ(scratchRecordsInUse(), records);
    EXPECT_EQ(scratchPoolFreeBlocks(), freeBefore);
}

TEST_F(ScratchStackTest, TrimReclaimsTheRecordsOfExitedThreads)
{
    ScratchStack::setReleaseAtThreadExit(false);
    const uint32_t records = scratchRecordsInUse();
    const uint32_t freeBefore = scratchPoolFreeBlocks();
    onNewThread([] { ScratchStack::current()->alloc(64, 16); });
    onNewThread([] { ScratchStack::current()->alloc(64, 16); });
    EXPECT_EQ(scratchRecordsInUse(), records + 2);
    EXPECT_EQ(scratchPoolFreeBlocks(), freeBefore - 2);
    // A live thread's record survives the trim.
    ScratchStack* mine = ScratchStack::current();
    ASSERT_NE(scratchHeapListener(), nullptr);
    scratchHeapListener()->trim();
    EXPECT_EQ(scratchRecordsInUse(), records);
    EXPECT_EQ(scratchPoolFreeBlocks(), freeBefore);
    EXPECT_EQ(ScratchStack::current(), mine);
    ScratchStack::setReleaseAtThreadExit(true);
    reclaimExitedScratch();
    EXPECT_EQ(scratchRecordsInUse(), records);
}

TEST_F(ScratchStackTest, WithAllRecordsTakenTheAllocatorFallsBackToTheHeap)
{
    const uint32_t holders = kScratchRecordCount - scratchRecordsInUse();
    Platform::Handle release = Platform::createEvent(true, false);
    std::atomic<uint32_t> ready{0};
    std::vector<std::thread> threads;
    for (uint32_t i = 0; i < holders; ++i)
        threads.emplace_back(
            [&]
            {
                EXPECT_NE(ScratchStack::current(), nullptr);
                ready.fetch_add(1);
                Platform::waitForSingleObject(release, Platform::kInfinite, false);
            });
    while (ready.load() < holders)
        Platform::yieldThread();
    EXPECT_EQ(scratchRecordsInUse(), kScratchRecordCount);

    onNewThread(
        []
        {
            EXPECT_EQ(ScratchStack::current(), nullptr);
            ScratchStackMark mark;
            EXPECT_EQ(mark.stack(), nullptr);
            ScratchAllocator scratch;
            EXPECT_TRUE(scratch.usingHeapFallback());
            for (uint32_t alignment : {4u, 16u, 64u, 256u})
            {
                void* p = scratch.alloc(1000, alignment);
                ASSERT_NE(p, nullptr);
                EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u);
                std::memset(p, 7, 1000);
                scratch.free(p); // does nothing; the scope end releases
            }
        });

    Platform::setEvent(release);
    for (std::thread& t : threads)
        t.join();
    Platform::closeHandle(release);
    EXPECT_LT(scratchRecordsInUse(), kScratchRecordCount);
    onNewThread([] { EXPECT_NE(ScratchStack::current(), nullptr); });
}

TEST_F(ScratchStackTest, TheScratchAllocatorRewindsAtScopeEnd)
{
    ScratchStack* stack = ScratchStack::current();
    {
        ScratchAllocator outer;
        EXPECT_STREQ(outer.getName(), "(unknown)");
        EXPECT_TRUE(outer.handlesSizeAndAlignment());
        EXPECT_FALSE(outer.usingHeapFallback());
        EXPECT_EQ(outer.stack(), stack);
        char* text = Allocator::strdupText(&outer, "scratch");
        EXPECT_STREQ(text, "scratch");
        {
            ScratchAllocator inner;
            EXPECT_EQ(inner.mark(), stack->mark());
            void* big = inner.alloc(600 * kKB, 32);
            ASSERT_NE(big, nullptr);
            EXPECT_EQ(stack->index(), 1);
        }
        EXPECT_EQ(stack->index(), 0);
        EXPECT_STREQ(text, "scratch");
    }
    EXPECT_EQ(stack->index(), -1);
}

TEST_F(ScratchStackTest, ManyThreadsShareThePool)
{
    constexpr uint32_t kThreads = 8;
    constexpr uint32_t kRounds = 200;
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [t]
            {
                uint32_t seed = 12345u + t;
                for (uint32_t round = 0; round < kRounds; ++round)
                {
                    ScratchAllocator scratch;
                    ASSERT_FALSE(scratch.usingHeapFallback());
                    uint8_t* blocks[6];
                    uint32_t sizes[6];
                    for (uint32_t i = 0; i < 6; ++i)
                    {
                        seed = seed * 1103515245u + 12345u;
                        sizes[i] = (seed >> 8) % (i == 5 ? 400 * kKB : 40 * kKB) + 1;
                        blocks[i] = static_cast<uint8_t*>(scratch.alloc(sizes[i], 16));
                        ASSERT_NE(blocks[i], nullptr);
                        std::memset(blocks[i], int(t * 16 + i), sizes[i]);
                    }
                    for (uint32_t i = 0; i < 6; ++i)
                    {
                        ASSERT_EQ(blocks[i][0], uint8_t(t * 16 + i));
                        ASSERT_EQ(blocks[i][sizes[i] - 1], uint8_t(t * 16 + i));
                    }
                }
                EXPECT_EQ(ScratchStack::current()->index(), -1);
            });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(scratchPoolFreeBlocks(), scratchPoolCapacity());
}

// ---- Defined failures ------------------------------------------------------------------------

// Death tests run before every other test of the binary; they touch the scratch state only in
// the child process, so the parent's heap listeners stay as the heap tests expect them.

TEST(ScratchStackDeathTest, ASixtyFifthBlockStopsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            createScratchPool(2, 4096);
            ScratchStack* stack = ScratchStack::current();
            for (int i = 0; i < 65; ++i)
                stack->alloc(4000, 1);
        },
        "already holds 64 blocks");
}

TEST(ScratchStackDeathTest, MarksRewoundOutOfOrderStopTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            createScratchPool(8, 256 * kKB);
            ScratchStack* stack = ScratchStack::current();
            stack->alloc(100, 4);
            const int32_t first = stack->mark();
            stack->alloc(300 * kKB, 4);
            const int32_t second = stack->mark();
            stack->rewind(first);
            stack->rewind(second);
        },
        "does not lie below");
}

TEST(ScratchStackDeathTest, PoolBlocksAMarkCannotDescribeAreRefused)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(createScratchPool(1, 16 * 1024 * 1024), "block size");
    EXPECT_DEATH(createScratchPool(1, 0), "block size");
}

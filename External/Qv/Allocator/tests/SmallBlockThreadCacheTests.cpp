// Tests of the thread-cached small-block allocator: the batch and limit table, refills and
// hand-backs, blocks released by another thread, and Trim reclaiming exited threads' caches.
#include "External/Qv/Allocator/ThreadCachedSmallBlockAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace
{

using Qv::Allocator::SmallBlockAllocator;
using Qv::Allocator::ThreadCachedSmallBlockAllocator;

constexpr uint32_t kRangeBytes = 64u << 20;

// The engine keeps its heap in static storage set up before any constructor runs, and never
// tears it down at exit.
static_assert(std::is_trivially_destructible_v<ThreadCachedSmallBlockAllocator>);
static_assert(std::is_trivially_destructible_v<SmallBlockAllocator>);
constinit ThreadCachedSmallBlockAllocator s_staticHeap;

TEST(ThreadCacheStaticTest, AStaticAllocatorServesNothingBeforeInit)
{
    uint32_t classSize = 0;
    EXPECT_EQ(s_staticHeap.Allocate(16, 4, &classSize), nullptr);
    int local = 0;
    EXPECT_EQ(s_staticHeap.Release(&local), 0u);
    EXPECT_FALSE(s_staticHeap.Trimming());
    s_staticHeap.Trim();
    s_staticHeap.FlushThreadCache();
    EXPECT_EQ(s_staticHeap.CachedBytes(), 0u);
}

// Runs the function on a fresh thread (a thread without a cache) and waits for it.
template <class F> void OnFreshThread(F&& function)
{
    std::thread thread(std::forward<F>(function));
    thread.join();
}

class ThreadCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_range = Platform::vmReserve(kRangeBytes);
        ASSERT_NE(m_range, nullptr);
        ASSERT_TRUE(m_allocator.Init(m_range, kRangeBytes));
    }
    void TearDown() override
    {
        m_allocator.Shutdown();
        Platform::vmRelease(m_range);
    }

    SmallBlockAllocator& Shared() { return m_allocator.SmallBlock(); }

    void* m_range = nullptr;
    ThreadCachedSmallBlockAllocator m_allocator;
};

TEST(ThreadCacheTableTest, BatchAndLimitPerClass)
{
    struct Row
    {
        uint32_t size, batch, limit;
    };
    const Row rows[19] = {{4, 8048, 40240}, {8, 4024, 20120}, {12, 2682, 13410}, {16, 2012, 10060},
                          {32, 1006, 5030}, {48, 670, 3350},  {64, 503, 2515},   {80, 402, 2010},
                          {96, 335, 1675},  {112, 287, 1435}, {128, 251, 1255},  {144, 223, 1115},
                          {160, 201, 1005}, {176, 182, 910},  {192, 167, 835},   {208, 154, 770},
                          {224, 143, 715},  {240, 134, 670},  {256, 125, 625}};
    for (const Row& row : rows)
    {
        EXPECT_EQ(ThreadCachedSmallBlockAllocator::BatchSize(row.size), row.batch) << row.size;
        EXPECT_EQ(ThreadCachedSmallBlockAllocator::CacheLimit(row.size), row.limit) << row.size;
    }
}

TEST_F(ThreadCacheTest, FirstAllocationOfAThreadTakesABatch)
{
    OnFreshThread(
        [&]
        {
            uint32_t classSize = 0;
            void* block = m_allocator.Allocate(200, 4, &classSize);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(classSize, 208u);
            EXPECT_EQ(m_allocator.ThreadCachedCount(208), 153u);
            EXPECT_EQ(Shared().FreeBlockCount(208), SmallBlockAllocator::BlocksPerPage(208) - 154);
            EXPECT_EQ(m_allocator.CachedBytes(), 153u * 208u);
            // The next allocations come from the cache, not the pool.
            EXPECT_NE(m_allocator.Allocate(208, 16, &classSize), nullptr);
            EXPECT_EQ(m_allocator.ThreadCachedCount(208), 152u);
            EXPECT_EQ(Shared().FreeBlockCount(208), SmallBlockAllocator::BlocksPerPage(208) - 154);
        });
}

TEST_F(ThreadCacheTest, EverySizeAndAlignmentGetsTheRoundedClass)
{
    for (size_t alignment : {1, 2, 4, 8, 16, 32, 64, 128, 256})
        for (size_t size = 0; size <= 257; ++size)
        {
            const uint32_t expected = SmallBlockAllocator::RoundedClassSize(size, alignment);
            uint32_t classSize = 0;
            void* block = m_allocator.Allocate(size, alignment, &classSize);
            if (expected == 0)
            {
                EXPECT_EQ(block, nullptr) << size << " at " << alignment;
                continue;
            }
            ASSERT_NE(block, nullptr) << size << " at " << alignment;
            EXPECT_EQ(classSize, expected) << size << " at " << alignment;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u);
            EXPECT_EQ(m_allocator.Release(block), expected);
        }
}

TEST_F(ThreadCacheTest, RefusalsAndForeignPointers)
{
    uint32_t classSize = 0;
    EXPECT_EQ(m_allocator.Allocate(257, 4, &classSize), nullptr);
    EXPECT_EQ(m_allocator.Allocate(200, 512, &classSize), nullptr);
    EXPECT_NE(m_allocator.Allocate(241, 32, &classSize), nullptr);
    EXPECT_EQ(classSize, 256u);
    int onStack = 0;
    EXPECT_EQ(m_allocator.Release(&onStack), 0u);
    EXPECT_EQ(m_allocator.Release(nullptr), 0u);
    EXPECT_EQ(m_allocator.Release(static_cast<char*>(m_range) + 65536 * 3 + 16), 0u);
}

TEST_F(ThreadCacheTest, ReleasingTwiceTheLimitHandsBackLimitLessOne)
{
    // 1250 blocks of 256 bytes taken straight from the pool, released on a thread that never
    // allocated them.
    uint32_t count = 0;
    void* last = nullptr;
    void* first = Shared().AllocateBatch(256, 2 * 625, &count, &last);
    ASSERT_EQ(count, 1250u);
    std::vector<void*> blocks;
    for (void* b = first; b; b = Shared().NextInChain(b))
        blocks.push_back(b);
    const uint32_t poolBefore = Shared().FreeBlockCount(256);

    OnFreshThread(
        [&]
        {
            for (size_t i = 0; i < blocks.size(); ++i)
            {
                EXPECT_EQ(m_allocator.Release(blocks[i]), 256u);
                if (i + 1 == 1249)
                {
                    EXPECT_EQ(m_allocator.ThreadCachedCount(256), 1249u);
                }
            }
            EXPECT_EQ(m_allocator.ThreadCachedCount(256), 626u);
            EXPECT_EQ(Shared().FreeBlockCount(256), poolBefore + 624);
            // The 624 handed back are the oldest, spliced in front of the pool's list.
            uint32_t classSize = 0;
            EXPECT_EQ(Shared().Allocate(256, 4, &classSize), blocks[623]);
            Shared().Release(blocks[623]);
            // The cache serves the newest first.
            EXPECT_EQ(m_allocator.Allocate(256, 4, &classSize), blocks.back());

            // Keep releasing: the cycle repeats from limit + 1 with the same splice size.
            std::vector<void*> more;
            for (int i = 0; i < 1249 - 625; ++i)
                more.push_back(m_allocator.Allocate(256, 4, &classSize));
            EXPECT_EQ(m_allocator.ThreadCachedCount(256), 1u);
            for (void* b : more)
                m_allocator.Release(b);
            EXPECT_EQ(m_allocator.ThreadCachedCount(256), 625u);
        });
}

TEST_F(ThreadCacheTest, HandBackKeepsEveryBlockAccountedFor)
{
    // Walk one class through many hand-back cycles with allocations in between; afterwards a
    // flush must leave the shared lists whole.
    OnFreshThread(
        [&]
        {
            std::vector<void*> held;
            uint32_t classSize = 0;
            for (int round = 0; round < 6; ++round)
            {
                for (int i = 0; i < 1400; ++i)
                    held.push_back(m_allocator.Allocate(250, 8, &classSize));
                for (int i = 0; i < 1400 - round * 100; ++i)
                {
                    m_allocator.Release(held.back());
                    held.pop_back();
                }
            }
            for (void* b : held)
                m_allocator.Release(b);
            m_allocator.FlushThreadCache();
            EXPECT_EQ(m_allocator.ThreadCachedCount(256), 0u);
        });
    m_allocator.Trim();
    EXPECT_EQ(m_allocator.InUseBytes(), 0u);
    EXPECT_EQ(m_allocator.CachedBytes(), 0u);
}

TEST_F(ThreadCacheTest, ABlockReleasedByAnotherThreadEndsInThatThreadsCache)
{
    uint32_t classSize = 0;
    void* block = m_allocator.Allocate(40, 4, &classSize);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(classSize, 48u);
    const uint32_t mine = m_allocator.ThreadCachedCount(48);
    const uint32_t pool = Shared().FreeBlockCount(48);

    OnFreshThread(
        [&]
        {
            EXPECT_EQ(m_allocator.ThreadCachedCount(48), 0u);
            EXPECT_EQ(m_allocator.Release(block), 48u);
            EXPECT_EQ(m_allocator.ThreadCachedCount(48), 1u);
            // And the releasing thread's next allocation of the class is that block.
            uint32_t size = 0;
            EXPECT_EQ(m_allocator.Allocate(48, 4, &size), block);
            m_allocator.Release(block);
        });
    EXPECT_EQ(m_allocator.ThreadCachedCount(48), mine);
    EXPECT_EQ(Shared().FreeBlockCount(48), pool);
}

TEST_F(ThreadCacheTest, TrimReclaimsTheCachesOfExitedThreads)
{
    uint32_t classSize = 0;
    void* mainBlock = m_allocator.Allocate(16, 4, &classSize);
    ASSERT_NE(mainBlock, nullptr);
    const uint32_t internalWithOneCache = m_allocator.InternalBytes();
    EXPECT_EQ(m_allocator.ThreadCacheCount(), 1u);

    OnFreshThread(
        [&]
        {
            uint32_t size = 0;
            void* a = m_allocator.Allocate(100, 4, &size);
            void* b = m_allocator.Allocate(8, 4, &size);
            m_allocator.Release(a);
            m_allocator.Release(b);
        });
    // The exited thread's cache still holds its blocks until a trim.
    EXPECT_EQ(m_allocator.ThreadCacheCount(), 2u);
    EXPECT_GT(m_allocator.InternalBytes(), internalWithOneCache);
    const uint64_t cachedBefore = m_allocator.CachedBytes();
    EXPECT_GE(cachedBefore, uint64_t(ThreadCachedSmallBlockAllocator::BatchSize(112)) * 112);

    m_allocator.Trim();
    EXPECT_EQ(m_allocator.ThreadCacheCount(), 1u);
    EXPECT_EQ(m_allocator.InternalBytes(), internalWithOneCache);
    EXPECT_EQ(m_allocator.CachedBytes(), 0u);
    // Only the live block and the allocator's own records keep pages: the 112- and 8-byte
    // pages went back to the system.
    EXPECT_EQ(Shared().FreeBlockCount(112), 0u);
    EXPECT_EQ(Shared().FreeBlockCount(8), 0u);
    EXPECT_EQ(m_allocator.InUseBytes(), 16u);
    m_allocator.Release(mainBlock);
}

TEST_F(ThreadCacheTest, TrimFlushesLiveCachesAndReturnsEmptyPages)
{
    std::vector<void*> blocks;
    uint32_t classSize = 0;
    for (int i = 0; i < 5000; ++i)
        blocks.push_back(m_allocator.Allocate(64, 4, &classSize));
    const uint32_t pagesWithBlocks = Shared().PagesTaken();
    for (void* b : blocks)
        m_allocator.Release(b);
    EXPECT_GT(m_allocator.CachedBytes(), 0u);
    m_allocator.Trim();
    EXPECT_FALSE(m_allocator.Trimming());
    EXPECT_EQ(m_allocator.CachedBytes(), 0u);
    EXPECT_LT(Shared().PagesTaken(), pagesWithBlocks);
    // Only the page that also holds the cache-list lock stays.
    EXPECT_EQ(Shared().FreeBlockCount(64), SmallBlockAllocator::BlocksPerPage(64) - 1);
    // The thread's cache survives a trim and refills on the next allocation.
    EXPECT_NE(m_allocator.Allocate(64, 4, &classSize), nullptr);
    EXPECT_EQ(m_allocator.ThreadCachedCount(64),
              ThreadCachedSmallBlockAllocator::BatchSize(64) - 1);
}

TEST_F(ThreadCacheTest, ExhaustionAnswersNull)
{
    // Take every page the range has left for 256-byte blocks.
    uint32_t count = 0;
    void* last = nullptr;
    void* first = Shared().AllocateBatch(256, 0xFFFFFFFFu, &count, &last);
    ASSERT_NE(first, nullptr);
    OnFreshThread(
        [&]
        {
            uint32_t classSize = 0;
            // No page is left for this thread's cache records.
            EXPECT_EQ(m_allocator.Allocate(8, 4, &classSize), nullptr);
            EXPECT_EQ(m_allocator.ThreadCacheCount(), 0u);
            // A release without a cache goes straight to the pool.
            void* one = first;
            first = Shared().NextInChain(one);
            EXPECT_EQ(m_allocator.Release(one), 256u);
        });
    EXPECT_EQ(Shared().FreeBlockCount(256), 1u);
}

TEST_F(ThreadCacheTest, ChainsHandedBackOverTheBudgetRefillAnotherThreadWhole)
{
    // Blocks of four classes, none up to twice its limit, released in turn on one thread: the
    // release that passes the budget hands the whole cache back as chains (cut at the mark where
    // a list is over its limit), which wait for refills instead of going to the pools.
    const uint32_t sizes[] = {48, 64, 80, 96};
    const uint32_t counts[] = {6000, 5000, 4000, 3000};
    std::vector<std::vector<void*>> perClass;
    uint32_t pools[4];
    for (int c = 0; c < 4; ++c)
    {
        ASSERT_LT(counts[c], 2 * ThreadCachedSmallBlockAllocator::CacheLimit(sizes[c]));
        uint32_t got = 0;
        void* last = nullptr;
        void* first = Shared().AllocateBatch(sizes[c], counts[c], &got, &last);
        ASSERT_EQ(got, counts[c]);
        perClass.emplace_back();
        for (void* b = first; b; b = Shared().NextInChain(b))
            perClass.back().push_back(b);
        pools[c] = Shared().FreeBlockCount(sizes[c]);
    }
    std::vector<void*> order;
    for (uint32_t i = 0; i < 6000; ++i)
        for (int c = 0; c < 4; ++c)
            if (i < counts[c])
                order.push_back(perClass[c][i]);

    size_t released = 0;
    uint64_t releasedBytes = 0;
    OnFreshThread(
        [&]
        {
            for (void* b : order)
            {
                releasedBytes += m_allocator.Release(b);
                ++released;
                if (m_allocator.ThreadCachedCount(48) == 0)
                    break;
            }
        });
    ASSERT_LT(released, order.size());
    EXPECT_GT(releasedBytes, ThreadCachedSmallBlockAllocator::kThreadCacheBudget);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(Shared().FreeBlockCount(sizes[c]), pools[c]) << sizes[c];
    EXPECT_EQ(m_allocator.CachedBytes(), releasedBytes);

    // Another thread's refill takes a chain whole, without touching the pool.
    OnFreshThread(
        [&]
        {
            uint32_t classSize = 0;
            void* block = m_allocator.Allocate(64, 4, &classSize);
            ASSERT_NE(block, nullptr);
            const uint32_t cached = m_allocator.ThreadCachedCount(64);
            EXPECT_LT(cached + 1, ThreadCachedSmallBlockAllocator::CacheLimit(64));
            EXPECT_NE(cached + 1, ThreadCachedSmallBlockAllocator::BatchSize(64));
            EXPECT_EQ(Shared().FreeBlockCount(64), pools[1]);
            m_allocator.Release(block);
        });
    for (size_t i = released; i < order.size(); ++i)
        Shared().Release(order[i]);
    m_allocator.Trim();
    EXPECT_EQ(m_allocator.CachedBytes(), 0u);
    EXPECT_EQ(m_allocator.InUseBytes(), 0u);
}

TEST_F(ThreadCacheTest, AFullRangeReusesPagesLeftEmptyInOtherClasses)
{
    OnFreshThread(
        [&]
        {
            // Every page of the range goes to 16-byte blocks.
            std::vector<void*> blocks;
            uint32_t classSize = 0;
            while (void* block = m_allocator.Allocate(16, 4, &classSize))
                blocks.push_back(block);
            ASSERT_GT(blocks.size(), 1000000u);
            EXPECT_EQ(m_allocator.Allocate(16, 4, &classSize), nullptr);
            // With all of them released, the pages lie free in the 16-byte pool: a 256-byte
            // request gets one of them instead of null.
            for (void* block : blocks)
                m_allocator.Release(block);
            void* large = m_allocator.Allocate(256, 4, &classSize);
            ASSERT_NE(large, nullptr);
            EXPECT_EQ(classSize, 256u);
            EXPECT_LT(Shared().PagesTaken(), Shared().PageCount() - 1);
            m_allocator.Release(large);
        });
    m_allocator.Trim();
    EXPECT_EQ(m_allocator.InUseBytes(), 0u);
}

TEST_F(ThreadCacheTest, SuccessiveAllocatorsNeverShareACache)
{
    uint32_t classSize = 0;
    void* block = m_allocator.Allocate(32, 4, &classSize);
    ASSERT_NE(block, nullptr);
    m_allocator.Release(block);
    m_allocator.Shutdown();
    EXPECT_EQ(m_allocator.Allocate(32, 4, &classSize), nullptr);
    EXPECT_EQ(m_allocator.Release(block), 0u);

    // A new allocator in its place: this thread gets a new cache over the new range.
    void* range = Platform::vmReserve(kRangeBytes);
    ASSERT_NE(range, nullptr);
    ThreadCachedSmallBlockAllocator second;
    ASSERT_TRUE(second.Init(range, kRangeBytes));
    void* fresh = second.Allocate(32, 4, &classSize);
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(second.Contains(fresh));
    EXPECT_EQ(second.ThreadCacheCount(), 1u);
    EXPECT_EQ(second.Release(fresh), 32u);
    second.Shutdown();
    Platform::vmRelease(range);

    ASSERT_TRUE(m_allocator.Init(m_range, kRangeBytes));
}

TEST_F(ThreadCacheTest, CrossThreadFreesUnderLoad)
{
    // Producers allocate and hand blocks over; consumers check and release them. A trimming
    // thread runs a few trims meanwhile.
    constexpr int kProducers = 3;
    constexpr int kConsumers = 3;
    constexpr int kPerProducer = 6000;
    std::mutex lock;
    std::condition_variable ready;
    std::deque<std::pair<unsigned char*, uint32_t>> queue;
    int producersLeft = kProducers;
    std::atomic<bool> stopTrimming{false};

    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p)
        threads.emplace_back(
            [&, p]
            {
                for (int i = 0; i < kPerProducer; ++i)
                {
                    const uint32_t size = 1 + (i * 7 + p * 13) % 256;
                    uint32_t classSize = 0;
                    auto* block =
                        static_cast<unsigned char*>(m_allocator.Allocate(size, 4, &classSize));
                    ASSERT_NE(block, nullptr);
                    ASSERT_GE(classSize, size);
                    memset(block, size & 0xFF, size);
                    std::lock_guard<std::mutex> guard(lock);
                    queue.emplace_back(block, size);
                    ready.notify_one();
                }
                std::lock_guard<std::mutex> guard(lock);
                --producersLeft;
                ready.notify_all();
            });
    for (int c = 0; c < kConsumers; ++c)
        threads.emplace_back(
            [&]
            {
                for (;;)
                {
                    std::pair<unsigned char*, uint32_t> item;
                    {
                        std::unique_lock<std::mutex> guard(lock);
                        ready.wait(guard, [&] { return !queue.empty() || producersLeft == 0; });
                        if (queue.empty())
                            return;
                        item = queue.front();
                        queue.pop_front();
                    }
                    for (uint32_t k = 0; k < item.second; ++k)
                        ASSERT_EQ(item.first[k], item.second & 0xFF);
                    ASSERT_NE(m_allocator.Release(item.first), 0u);
                }
            });
    std::thread trimmer(
        [&]
        {
            for (int trims = 0; trims < 10 && !stopTrimming.load(); ++trims)
            {
                m_allocator.Trim();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    for (auto& thread : threads)
        thread.join();
    stopTrimming = true;
    trimmer.join();

    // Every worker has exited: a trim leaves only this thread's records (if any) in use.
    m_allocator.Trim();
    EXPECT_EQ(m_allocator.ThreadCacheCount(), 0u);
    EXPECT_EQ(m_allocator.CachedBytes(), 0u);
    EXPECT_EQ(m_allocator.InUseBytes(), 0u);
}

// ---- Stress: many threads handing blocks to each other, with trims in between --------------

// A single-producer single-consumer hand-over of blocks in segments, as a game's job threads
// pass small objects to each other.
struct HandOver
{
    static constexpr uint32_t kSegments = 8;
    static constexpr uint32_t kPerSegment = 128;
    unsigned char* blocks[kSegments][kPerSegment];
    uint32_t sizes[kSegments][kPerSegment];
    std::atomic<uint32_t> published{0};
    std::atomic<uint32_t> drained{0};
};

struct ChurnResult
{
    std::atomic<uint64_t> nulls{0};
    std::atomic<uint64_t> damaged{0};
    std::atomic<uint64_t> foreign{0};
};

// pairs producer/consumer threads; each producer hands over segments x kPerSegment blocks of 1
// to 256 bytes filled with a pattern, and also churns blocks of its own; each consumer checks
// and releases what it receives. With trims set, another thread trims throughout.
void RunChurn(ThreadCachedSmallBlockAllocator& heap, int pairs, uint32_t segments, bool trims,
              ChurnResult& result, uint32_t* trimCount)
{
    std::vector<HandOver> rings(static_cast<size_t>(pairs));
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int p = 0; p < pairs; ++p)
    {
        HandOver& ring = rings[static_cast<size_t>(p)];
        threads.emplace_back(
            [&, p]
            {
                uint32_t seed = 2654435761u * uint32_t(p + 1);
                void* own[64] = {};
                for (uint32_t segment = 0; segment < segments; ++segment)
                {
                    while (segment - ring.drained.load(std::memory_order_acquire) >=
                           HandOver::kSegments)
                        std::this_thread::yield();
                    const uint32_t slot = segment % HandOver::kSegments;
                    for (uint32_t i = 0; i < HandOver::kPerSegment; ++i)
                    {
                        seed = seed * 1664525u + 1013904223u;
                        const uint32_t size = 1 + (seed >> 8) % 256;
                        uint32_t classSize = 0;
                        auto* block =
                            static_cast<unsigned char*>(heap.Allocate(size, 4, &classSize));
                        if (!block)
                            result.nulls.fetch_add(1, std::memory_order_relaxed);
                        else
                            memset(block, int(size & 0xFF), size);
                        ring.blocks[slot][i] = block;
                        ring.sizes[slot][i] = size;
                        // Same-thread churn beside the hand-over.
                        void*& mine = own[(seed >> 4) % 64];
                        if (mine)
                            heap.Release(mine);
                        mine = heap.Allocate(1 + (seed >> 16) % 256, 4, &classSize);
                        if (!mine)
                            result.nulls.fetch_add(1, std::memory_order_relaxed);
                    }
                    ring.published.store(segment + 1, std::memory_order_release);
                }
                for (void* mine : own)
                    if (mine)
                        heap.Release(mine);
            });
        threads.emplace_back(
            [&]
            {
                for (uint32_t segment = 0; segment < segments; ++segment)
                {
                    while (ring.published.load(std::memory_order_acquire) == segment)
                        std::this_thread::yield();
                    const uint32_t slot = segment % HandOver::kSegments;
                    for (uint32_t i = 0; i < HandOver::kPerSegment; ++i)
                    {
                        unsigned char* block = ring.blocks[slot][i];
                        if (!block)
                            continue;
                        const uint32_t size = ring.sizes[slot][i];
                        bool intact = true;
                        for (uint32_t k = 0; k < size; ++k)
                            intact = intact && block[k] == (size & 0xFF);
                        if (!intact)
                            result.damaged.fetch_add(1, std::memory_order_relaxed);
                        if (heap.Release(block) == 0)
                            result.foreign.fetch_add(1, std::memory_order_relaxed);
                    }
                    ring.drained.store(segment + 1, std::memory_order_release);
                }
            });
    }
    std::thread trimmer;
    if (trims)
        trimmer = std::thread(
            [&]
            {
                while (!done.load())
                {
                    heap.Trim();
                    ++*trimCount;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
    for (auto& thread : threads)
        thread.join();
    done = true;
    if (trimmer.joinable())
        trimmer.join();
}

TEST_F(ThreadCacheTest, CrossThreadChurnAt32ThreadsNeverAnswersNull)
{
    // 16 producer/consumer pairs: every consumer's cache only ever grows from released blocks,
    // which the per-thread budget hands back, so the range never runs dry.
    ChurnResult result;
    RunChurn(m_allocator, 16, 1500, false, result, nullptr);
    EXPECT_EQ(result.nulls.load(), 0u);
    EXPECT_EQ(result.damaged.load(), 0u);
    EXPECT_EQ(result.foreign.load(), 0u);

    m_allocator.Trim();
    EXPECT_EQ(m_allocator.ThreadCacheCount(), 0u);
    EXPECT_EQ(m_allocator.CachedBytes(), 0u);
    EXPECT_EQ(m_allocator.InUseBytes(), 0u);
}

TEST_F(ThreadCacheTest, TrimsDuringChurnLoseNothing)
{
    ChurnResult result;
    uint32_t trims = 0;
    RunChurn(m_allocator, 16, 1000, true, result, &trims);
    EXPECT_GT(trims, 0u);
    EXPECT_EQ(result.nulls.load(), 0u);
    EXPECT_EQ(result.damaged.load(), 0u);
    EXPECT_EQ(result.foreign.load(), 0u);

    m_allocator.Trim();
    EXPECT_FALSE(m_allocator.Trimming());
    EXPECT_EQ(m_allocator.ThreadCacheCount(), 0u);
    EXPECT_EQ(m_allocator.CachedBytes(), 0u);
    EXPECT_EQ(m_allocator.InUseBytes(), 0u);
    // Every page went back: only the cache-list lock's page is still taken.
    EXPECT_EQ(Shared().PagesTaken(), 1u);
}

TEST_F(ThreadCacheTest, ATrimAsksLiveThreadsToFlushAndTheyDoOnTheirNextCall)
{
    std::mutex lock;
    std::condition_variable changed;
    int step = 0;
    uint32_t cachedAfterHonour = 1;
    std::thread worker(
        [&]
        {
            std::vector<void*> blocks;
            uint32_t classSize = 0;
            for (int i = 0; i < 300; ++i)
                blocks.push_back(m_allocator.Allocate(96, 4, &classSize));
            for (void* b : blocks)
                m_allocator.Release(b);
            {
                std::unique_lock<std::mutex> guard(lock);
                step = 1;
                changed.notify_all();
                changed.wait(guard, [&] { return step == 2; });
            }
            // The posted request is honoured here: the cache is handed back, then refilled.
            void* one = m_allocator.Allocate(96, 4, &classSize);
            cachedAfterHonour = m_allocator.ThreadCachedCount(96);
            m_allocator.Release(one);
            std::lock_guard<std::mutex> guard(lock);
            step = 3;
            changed.notify_all();
        });
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return step == 1; });
    }
    const uint64_t cachedBefore = m_allocator.CachedBytes();
    EXPECT_GE(cachedBefore, 300u * 96u);
    m_allocator.Trim();
    // The worker's cache is its own: the trim leaves it to the worker.
    EXPECT_EQ(m_allocator.CachedBytes(), cachedBefore);
    {
        std::unique_lock<std::mutex> guard(lock);
        step = 2;
        changed.notify_all();
        changed.wait(guard, [&] { return step == 3; });
    }
    worker.join();
    EXPECT_EQ(cachedAfterHonour, ThreadCachedSmallBlockAllocator::BatchSize(96) - 1);
    m_allocator.Trim();
    EXPECT_EQ(m_allocator.CachedBytes(), 0u);
    EXPECT_EQ(m_allocator.InUseBytes(), 0u);
}

TEST_F(ThreadCacheTest, AThreadThatOnlyReleasesKeepsAtMostTheBudget)
{
    // Blocks of every class made elsewhere and released on one thread: its cache never holds
    // more than the budget, and what it handed back is free in the pools again.
    constexpr uint32_t kPerClass = 1200;
    std::vector<void*> blocks;
    for (uint32_t i = 0; i < SmallBlockAllocator::kClassCount; ++i)
    {
        uint32_t count = 0;
        void* last = nullptr;
        void* first =
            Shared().AllocateBatch(SmallBlockAllocator::ClassSize(i), kPerClass, &count, &last);
        ASSERT_EQ(count, kPerClass);
        for (void* b = first; b; b = Shared().NextInChain(b))
            blocks.push_back(b);
    }
    uint64_t most = 0;
    OnFreshThread(
        [&]
        {
            for (void* b : blocks)
            {
                ASSERT_NE(m_allocator.Release(b), 0u);
                uint64_t cached = 0;
                for (uint32_t i = 0; i < SmallBlockAllocator::kClassCount; ++i)
                    cached +=
                        uint64_t(m_allocator.ThreadCachedCount(SmallBlockAllocator::ClassSize(i))) *
                        SmallBlockAllocator::ClassSize(i);
                most = std::max(most, cached);
            }
        });
    EXPECT_LE(most, ThreadCachedSmallBlockAllocator::kThreadCacheBudget);
    EXPECT_GT(most, ThreadCachedSmallBlockAllocator::kThreadCacheBudget / 2);
    m_allocator.Trim();
    EXPECT_EQ(m_allocator.InUseBytes(), 0u);
}

} // namespace

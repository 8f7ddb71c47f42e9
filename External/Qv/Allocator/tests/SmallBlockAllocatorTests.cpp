// Tests of the shared small-block pools: the class table, rounding and refusals, pages taken
// from the reserved range and given back by trims, and the commit accounting.
#include "External/Qv/Allocator/SmallBlockAllocator.h"

#include "External/Qv/Allocator/GeneralAllocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace
{

using Qv::Allocator::SmallBlockAllocator;

constexpr uint32_t kRangeBytes = 64u << 20;

uint64_t CommitCounter()
{
    return Qv::Allocator::g_virtualCommitCounter.load();
}

class SmallBlockAllocatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_range = Platform::vmReserve(kRangeBytes);
        ASSERT_NE(m_range, nullptr);
        ASSERT_TRUE(m_allocator.Init(m_range, kRangeBytes, 1));
    }
    void TearDown() override
    {
        m_allocator.Shutdown();
        Platform::vmRelease(m_range);
    }

    Platform::VmState StateOfPage(const void* page) const
    {
        Platform::VmRegionInfo info{};
        EXPECT_TRUE(Platform::vmQuery(page, info));
        return info.state;
    }
    char* PageOf(const void* block) const
    {
        const auto offset = static_cast<const char*>(block) - static_cast<const char*>(m_range);
        return static_cast<char*>(m_range) + (offset & ~ptrdiff_t(0xFFFF));
    }

    void* m_range = nullptr;
    SmallBlockAllocator m_allocator;
};

TEST(SmallBlockClassesTest, TableOfClasses)
{
    struct Row
    {
        uint32_t size, blocks, overhead;
    };
    // Index, block size, blocks per page and per-page overhead, as the heap's design lists them.
    const Row rows[19] = {{4, 16383, 4},   {8, 8191, 8},    {12, 5460, 16},  {16, 4095, 16},
                          {32, 2047, 32},  {48, 1364, 64},  {64, 1023, 64},  {80, 818, 96},
                          {96, 681, 160},  {112, 584, 128}, {128, 511, 128}, {144, 454, 160},
                          {160, 408, 256}, {176, 371, 240}, {192, 340, 256}, {208, 314, 224},
                          {224, 291, 352}, {240, 272, 256}, {256, 255, 256}};
    for (uint32_t i = 0; i < 19; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(SmallBlockAllocator::ClassSize(i), rows[i].size);
        EXPECT_EQ(SmallBlockAllocator::ClassIndex(rows[i].size), i);
        EXPECT_EQ(SmallBlockAllocator::BlocksPerPage(rows[i].size), rows[i].blocks);
        EXPECT_EQ(SmallBlockAllocator::PageOverhead(rows[i].size), rows[i].overhead);
        // Blocks and overhead fill the page exactly.
        EXPECT_EQ((rows[i].blocks + 1) * rows[i].size + rows[i].overhead - rows[i].size, 65536u);
    }
}

TEST(SmallBlockClassesTest, RoundingAndRefusals)
{
    struct Case
    {
        size_t size, alignment;
        uint32_t classSize;
    };
    const Case cases[] = {
        {13, 4, 16},   {12, 4, 12},    {257, 4, 0},      {200, 512, 0},    {241, 32, 256},
        {1, 1, 4},     {0, 4, 4},      {4, 4, 4},        {5, 4, 8},        {9, 2, 12},
        {15, 1, 16},   {16, 4, 16},    {17, 4, 32},      {24, 8, 32},      {4, 8, 8},
        {5, 16, 16},   {100, 64, 128}, {200, 4, 208},    {129, 128, 256},  {1, 256, 256},
        {256, 4, 256}, {0, 512, 0},    {1u << 20, 4, 0}, {SIZE_MAX, 4, 0}, {48, 32, 64},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.size << " @ " << c.alignment);
        EXPECT_EQ(SmallBlockAllocator::RoundedClassSize(c.size, c.alignment), c.classSize);
    }
}

TEST(SmallBlockClassesTest, AlignmentThatIsNotAPowerOfTwoBreaks)
{
    EXPECT_DEATH(SmallBlockAllocator::RoundedClassSize(8, 3), "");
}

TEST(SmallBlockClassesTest, InitRefusesSizesThatAreNotPageMultiples)
{
    void* range = Platform::vmReserve(1 << 20);
    ASSERT_NE(range, nullptr);
    EXPECT_DEATH(
        {
            SmallBlockAllocator allocator;
            allocator.Init(range, (1 << 20) - 100, 0);
        },
        "");
    Platform::vmRelease(range);
}

TEST_F(SmallBlockAllocatorTest, ServesFromTheRoundedClassAndZeroFills)
{
    uint32_t classSize = 0;
    char* block = static_cast<char*>(m_allocator.Allocate(13, 4, &classSize));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(classSize, 16u);
    EXPECT_EQ(m_allocator.ClassSizeOf(block), 16u);
    // The page header word holds the class size.
    EXPECT_EQ(*reinterpret_cast<uint32_t*>(PageOf(block)), 16u);

    memset(block, 0xAB, 16);
    EXPECT_EQ(m_allocator.Release(block), 16u);
    // Last freed, first reused; the requested bytes come back zeroed.
    char* again = static_cast<char*>(m_allocator.Allocate(13, 4, &classSize));
    EXPECT_EQ(again, block);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(again[i], 0) << i;

    EXPECT_NE(m_allocator.Allocate(12, 4, &classSize), nullptr);
    EXPECT_EQ(classSize, 12u);
}

TEST_F(SmallBlockAllocatorTest, RefusesWhatRoundsAboveTheClasses)
{
    uint32_t classSize = 77;
    EXPECT_EQ(m_allocator.Allocate(257, 4, &classSize), nullptr);
    EXPECT_EQ(m_allocator.Allocate(200, 512, &classSize), nullptr);
    EXPECT_EQ(classSize, 77u);
    EXPECT_EQ(m_allocator.PagesTaken(), 0u);
    void* block = m_allocator.Allocate(241, 32, &classSize);
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(classSize, 256u);
}

TEST_F(SmallBlockAllocatorTest, BlocksHonourTheirAlignment)
{
    for (size_t alignment = 1; alignment <= 256; alignment *= 2)
        for (size_t size : {1, 3, 4, 7, 8, 12, 13, 16, 33, 48, 100, 130, 200, 256})
        {
            uint32_t classSize = 0;
            void* block = m_allocator.Allocate(size, alignment, &classSize);
            if (SmallBlockAllocator::RoundedClassSize(size, alignment) == 0)
            {
                EXPECT_EQ(block, nullptr);
                continue;
            }
            ASSERT_NE(block, nullptr);
            // Several blocks, so that the test sees more than the first slot of a page.
            for (int k = 0; k < 3; ++k)
            {
                void* other = m_allocator.Allocate(size, alignment, &classSize);
                EXPECT_EQ(reinterpret_cast<uintptr_t>(other) % alignment, 0u)
                    << size << " @ " << alignment;
                EXPECT_EQ(reinterpret_cast<uintptr_t>(other) % (size > 15 ? 16 : 4), 0u);
            }
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u);
            EXPECT_GE(classSize, size);
        }
}

TEST_F(SmallBlockAllocatorTest, ForeignPointersAreNotReleased)
{
    uint32_t classSize = 0;
    void* block = m_allocator.Allocate(64, 4, &classSize);
    ASSERT_NE(block, nullptr);
    int onStack = 0;
    EXPECT_EQ(m_allocator.Release(&onStack), 0u);
    EXPECT_EQ(m_allocator.Release(nullptr), 0u);
    // Page 0 is never handed out; a page never taken reads as foreign without being touched.
    EXPECT_EQ(m_allocator.Release(m_range), 0u);
    EXPECT_EQ(m_allocator.Release(static_cast<char*>(m_range) + 5 * 65536 + 64), 0u);
    EXPECT_EQ(m_allocator.Release(static_cast<char*>(m_range) + kRangeBytes), 0u);
    EXPECT_EQ(m_allocator.FreeBlockCount(64), SmallBlockAllocator::BlocksPerPage(64) - 1);
}

TEST_F(SmallBlockAllocatorTest, ARangeOf64MegabytesOffers1023Pages)
{
    uint32_t count = 0;
    void* last = nullptr;
    void* first = m_allocator.AllocateBatch(256, 0xFFFFFFFFu, &count, &last);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(count, 1023u * 255u);
    EXPECT_EQ(m_allocator.PagesTaken(), 1023u);
    EXPECT_EQ(m_allocator.UsedPageBytes(), 1023ull * 65536);
    uint32_t classSize = 0;
    EXPECT_EQ(m_allocator.Allocate(4, 4, &classSize), nullptr);

    m_allocator.ReleaseChain(256, first, last, count);
    EXPECT_TRUE(m_allocator.CheckFreeLists());
    m_allocator.ReleaseEmptyPages();
    EXPECT_EQ(m_allocator.PagesTaken(), 0u);
    EXPECT_EQ(m_allocator.OverheadBytes(), 0u);
    EXPECT_NE(m_allocator.Allocate(4, 4, &classSize), nullptr);
}

TEST_F(SmallBlockAllocatorTest, LargerRangesUseTheFirst1024Pages)
{
    SmallBlockAllocator big;
    const uint32_t bigBytes = 128u << 20;
    void* range = Platform::vmReserve(bigBytes);
    ASSERT_NE(range, nullptr);
    ASSERT_TRUE(big.Init(range, bigBytes, 0));
    EXPECT_EQ(big.PageCount(), 1024u);
    EXPECT_EQ(big.Release(static_cast<char*>(range) + (1024u << 16) + 64), 0u);
    big.Shutdown();
    Platform::vmRelease(range);
}

TEST_F(SmallBlockAllocatorTest, BatchesAreChainsEndedByNull)
{
    const uint32_t perPage = SmallBlockAllocator::BlocksPerPage(128);
    uint32_t count = 0;
    void* last = nullptr;
    // More than a page: the chain runs on into a second page.
    void* first = m_allocator.AllocateBatch(128, perPage + 10, &count, &last);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(count, perPage + 10);
    uint32_t walked = 0;
    void* block = first;
    void* previous = nullptr;
    while (block)
    {
        EXPECT_EQ(m_allocator.ClassSizeOf(block), 128u);
        previous = block;
        block = m_allocator.NextInChain(block);
        ++walked;
    }
    EXPECT_EQ(walked, count);
    EXPECT_EQ(previous, last);
    EXPECT_EQ(m_allocator.PagesTaken(), 2u);
    EXPECT_EQ(m_allocator.FreeBlockCount(128), perPage - 10);

    EXPECT_EQ(m_allocator.AllocateBatch(100, 5, &count, &last), nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(last, nullptr);
}

TEST_F(SmallBlockAllocatorTest, TrimDecommitsEmptyPagesAndTheNextAllocationCommitsAgain)
{
    const uint64_t commitBefore = CommitCounter();
    const uint32_t perPage = SmallBlockAllocator::BlocksPerPage(64);
    std::vector<void*> blocks;
    uint32_t classSize = 0;
    for (uint32_t i = 0; i < perPage; ++i)
        blocks.push_back(m_allocator.Allocate(64, 4, &classSize));
    EXPECT_EQ(m_allocator.PagesTaken(), 1u);
    EXPECT_EQ(m_allocator.OverheadBytes(), 64u);
    EXPECT_EQ(CommitCounter() - commitBefore, 65536u);
    char* page = PageOf(blocks[0]);
    EXPECT_EQ(StateOfPage(page), Platform::VmState::Committed);

    for (void* block : blocks)
        EXPECT_EQ(m_allocator.Release(block), 64u);
    EXPECT_TRUE(m_allocator.CheckFreeLists());
    m_allocator.ReleaseEmptyPages();
    EXPECT_EQ(m_allocator.PagesTaken(), 0u);
    EXPECT_EQ(m_allocator.FreeBlockCount(64), 0u);
    EXPECT_EQ(StateOfPage(page), Platform::VmState::Reserved);
    // A stale pointer into the decommitted page reads as foreign.
    EXPECT_EQ(m_allocator.Release(blocks[5]), 0u);
    // Decommits do not lower the commit figure.
    EXPECT_EQ(CommitCounter() - commitBefore, 65536u);

    void* again = m_allocator.Allocate(64, 4, &classSize);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(PageOf(again), page); // the page given back is the next one taken
    EXPECT_EQ(m_allocator.PagesTaken(), 1u);
    EXPECT_EQ(StateOfPage(page), Platform::VmState::Committed);
    EXPECT_EQ(CommitCounter() - commitBefore, 2u * 65536u);
}

TEST_F(SmallBlockAllocatorTest, TrimServesTheFullestPagesFirstInAddressOrder)
{
    // Three pages of the 256-byte class; pages A and C keep blocks in use, B empties.
    const uint32_t perPage = SmallBlockAllocator::BlocksPerPage(256);
    uint32_t count = 0;
    void* last = nullptr;
    void* first = m_allocator.AllocateBatch(256, 3 * perPage, &count, &last);
    ASSERT_EQ(count, 3 * perPage);
    std::vector<char*> blocks;
    for (void* b = first; b; b = m_allocator.NextInChain(b))
        blocks.push_back(static_cast<char*>(b));
    std::sort(blocks.begin(), blocks.end());
    char* pageA = PageOf(blocks[0]);
    char* pageB = PageOf(blocks[perPage]);
    char* pageC = PageOf(blocks[2 * perPage]);
    ASSERT_TRUE(pageA != pageB && pageB != pageC);

    // A: 5 free blocks, released in descending order; B: all free; C: 2 free.
    for (uint32_t i : {9u, 7u, 5u, 3u, 1u})
        m_allocator.Release(blocks[i]);
    for (uint32_t i = perPage; i < 2 * perPage; ++i)
        m_allocator.Release(blocks[i]);
    m_allocator.Release(blocks[2 * perPage + 4]);
    m_allocator.Release(blocks[2 * perPage + 2]);
    EXPECT_EQ(m_allocator.PagesTaken(), 3u);

    m_allocator.ReleaseEmptyPages();
    EXPECT_EQ(m_allocator.PagesTaken(), 2u);
    EXPECT_EQ(StateOfPage(pageB), Platform::VmState::Reserved);
    EXPECT_EQ(StateOfPage(pageC), Platform::VmState::Committed);
    EXPECT_EQ(m_allocator.FreeBlockCount(256), 7u);

    // C (2 free) before A (5 free), each in address order.
    const char* expected[] = {blocks[2 * perPage + 2],
                              blocks[2 * perPage + 4],
                              blocks[1],
                              blocks[3],
                              blocks[5],
                              blocks[7],
                              blocks[9]};
    uint32_t classSize = 0;
    for (const char* e : expected)
        EXPECT_EQ(m_allocator.Allocate(256, 4, &classSize), e);
}

TEST_F(SmallBlockAllocatorTest, AccountingFollowsPagesAndFreeLists)
{
    uint32_t classSize = 0;
    std::vector<void*> blocks;
    uint64_t requested = 0;
    for (uint32_t i = 0; i < 19; ++i)
    {
        const uint32_t size = SmallBlockAllocator::ClassSize(i);
        blocks.push_back(m_allocator.Allocate(size, 4, &classSize));
        requested += size;
    }
    EXPECT_EQ(m_allocator.PagesTaken(), 19u);
    uint32_t overhead = 0;
    for (uint32_t i = 0; i < 19; ++i)
        overhead += SmallBlockAllocator::PageOverhead(SmallBlockAllocator::ClassSize(i));
    EXPECT_EQ(m_allocator.OverheadBytes(), overhead);
    EXPECT_EQ(m_allocator.BlockBytes(), 19ull * 65536 - overhead);
    EXPECT_EQ(m_allocator.InUseBytes(), requested);
    EXPECT_FALSE(m_allocator.CheckFreeLists());
    for (void* block : blocks)
        m_allocator.Release(block);
    EXPECT_EQ(m_allocator.InUseBytes(), 0u);
    EXPECT_TRUE(m_allocator.CheckFreeLists());
    m_allocator.ReleaseEmptyPages();
    EXPECT_EQ(m_allocator.UsedPageBytes(), 0u);
    EXPECT_TRUE(m_allocator.CheckFreeLists());
}

TEST_F(SmallBlockAllocatorTest, ThreadsShareThePoolsSafely)
{
    constexpr int kThreads = 6;
    constexpr int kRounds = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [this, t]
            {
                std::vector<void*> held;
                uint32_t classSize = 0;
                for (int r = 0; r < kRounds; ++r)
                {
                    // Half the threads share classes with each other, half do not.
                    const size_t size = t % 2 ? 24 : 8 + 16 * ((r + t) % 15);
                    char* block = static_cast<char*>(m_allocator.Allocate(size, 4, &classSize));
                    ASSERT_NE(block, nullptr);
                    memset(block, t, size);
                    held.push_back(block);
                    if (r % 3 == 2)
                    {
                        EXPECT_NE(m_allocator.Release(held.front()), 0u);
                        held.erase(held.begin());
                    }
                    if (t == 0 && r % 500 == 0)
                        m_allocator.ReleaseEmptyPages();
                }
                for (void* block : held)
                    m_allocator.Release(block);
            });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(m_allocator.InUseBytes(), 0u);
    EXPECT_TRUE(m_allocator.CheckFreeLists());
    m_allocator.ReleaseEmptyPages();
    EXPECT_EQ(m_allocator.PagesTaken(), 0u);
}

} // namespace

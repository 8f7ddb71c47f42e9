// Tests of StackArena (top movement, growth sizes, aligned placement, reallocation, FreeTo and
// the caller's block) and FixedSizePool (element sizes, carving, free list, blocks).
#include "External/Qv/Allocator/FixedPool.h"
#include "External/Qv/Allocator/StackArena.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

using Qv::Allocator::FixedSizePool;
using Qv::Allocator::StackArena;

namespace
{

// Block functions over malloc that record what they were asked for.
struct BlockLog
{
    std::vector<size_t> requested;
    std::vector<void*> released;
    size_t extra = 0;  // reported beyond the request
    bool fail = false; // answer null
};

void* LoggedAllocate(size_t size, size_t* obtained, void* context)
{
    auto* log = static_cast<BlockLog*>(context);
    log->requested.push_back(size);
    if (log->fail)
        return nullptr;
    if (obtained)
        *obtained = size + log->extra;
    return std::malloc(size + log->extra);
}

void LoggedRelease(void* block, size_t, void* context)
{
    static_cast<BlockLog*>(context)->released.push_back(block);
    std::free(block);
}

uintptr_t Address(const void* p)
{
    return reinterpret_cast<uintptr_t>(p);
}

} // namespace

TEST(StackArenaTest, TopMovesByRoundedSizes)
{
    BlockLog log;
    StackArena arena;
    ASSERT_TRUE(arena.Init(nullptr, 0, LoggedAllocate, LoggedRelease, &log));
    ASSERT_EQ(log.requested, std::vector<size_t>{StackArena::kDefaultBlockSize});
    char* top = static_cast<char*>(arena.Top());
    EXPECT_EQ(Address(top) % 8, 0u);
    struct Case
    {
        size_t size;
        size_t advance;
    };
    for (Case c : {Case{5, 8}, Case{8, 8}, Case{0, 0}, Case{9, 16}, Case{100, 104}})
    {
        void* p = arena.Allocate(c.size);
        EXPECT_EQ(p, top);
        top += c.advance;
        EXPECT_EQ(arena.Top(), top) << c.size;
        EXPECT_EQ(arena.Position(), top);
    }
    EXPECT_EQ(log.requested.size(), 1u);
    // Init on an arena that has a block changes nothing.
    EXPECT_TRUE(arena.Init(nullptr, 100, LoggedAllocate, LoggedRelease, &log));
    EXPECT_EQ(arena.Top(), top);
}

TEST(StackArenaTest, GrowthRules)
{
    // With an open object of 1000 bytes and a request of 104: 1000 + 250 + 104 + 4104 = 5458,
    // raised to 8192.
    EXPECT_EQ(StackArena::GrowthBlockSize(1000, 104), 8192u);
    EXPECT_EQ(StackArena::GrowthBlockSize(8000, 104), 8000u + 2000 + 104 + 4104);
    EXPECT_EQ(StackArena::GrowthBlockSize(0, 10000), 14104u);

    BlockLog log;
    log.extra = 40; // the allocate function may obtain more than asked
    StackArena arena;
    ASSERT_TRUE(arena.Init(nullptr, 0, LoggedAllocate, LoggedRelease, &log));
    EXPECT_EQ(arena.BlockEnd() - reinterpret_cast<char*>(arena.CurrentBlock()),
              static_cast<ptrdiff_t>(8192 + 40));
    // Grows when fewer than n + 24 bytes would remain.
    const size_t room = static_cast<size_t>(arena.BlockEnd() - static_cast<char*>(arena.Top()));
    arena.Allocate(room - 24 - 64);
    EXPECT_EQ(arena.BlockCount(), 1u);
    void* grown = arena.Allocate(72); // 64 + 24 > 72 left? 88 left, 72 + 24 = 96 > 88
    EXPECT_EQ(arena.BlockCount(), 2u);
    EXPECT_EQ(log.requested.back(), StackArena::GrowthBlockSize(0, 72));
    EXPECT_GE(Address(grown), Address(arena.CurrentBlock()));
    EXPECT_LT(Address(grown), Address(arena.BlockEnd()));
    // A large request grows by its own size.
    arena.Allocate(20000);
    EXPECT_EQ(log.requested.back(), 20000u + 4104);

    // Without may-grow, or when the block cannot be had, a request that does not fit fails.
    char* top = static_cast<char*>(arena.Top());
    EXPECT_EQ(arena.Allocate(1 << 20, false), nullptr);
    log.fail = true;
    EXPECT_EQ(arena.Allocate(1 << 20, true), nullptr);
    EXPECT_EQ(arena.Top(), top);
}

TEST(StackArenaTest, FreeToAnOlderBlockReleasesNewerOnes)
{
    BlockLog log;
    StackArena arena;
    ASSERT_TRUE(arena.Init(nullptr, 0, LoggedAllocate, LoggedRelease, &log));
    char* first = static_cast<char*>(arena.Allocate(100));
    char* keep = static_cast<char*>(arena.Allocate(100));
    StackArena::Bookmark early{}, late{};
    arena.AddBookmark(&early);
    arena.Allocate(9000); // second block
    arena.Allocate(9000); // third block
    arena.AddBookmark(&late);
    ASSERT_EQ(arena.BlockCount(), 3u);
    EXPECT_EQ(arena.BookmarkCount(), 2u);

    arena.FreeTo(keep);
    EXPECT_EQ(arena.BlockCount(), 1u);
    EXPECT_EQ(log.released.size(), 2u);
    EXPECT_EQ(arena.Top(), keep);
    EXPECT_EQ(arena.BookmarkCount(), 1u); // the bookmark in a released block is dropped
    EXPECT_EQ(arena.Allocate(8), keep);

    arena.FreeTo(first);
    EXPECT_EQ(arena.Top(), first);
    EXPECT_EQ(log.released.size(), 2u);

    arena.FreeAll();
    EXPECT_EQ(arena.BlockCount(), 0u);
    EXPECT_EQ(log.released.size(), 3u);
    EXPECT_EQ(arena.Top(), nullptr);
    EXPECT_EQ(arena.BookmarkCount(), 0u);
    EXPECT_EQ(arena.Allocate(8, false), nullptr);
    EXPECT_NE(arena.Allocate(8, true), nullptr); // grows a fresh block
    EXPECT_EQ(arena.BlockCount(), 1u);
}

TEST(StackArenaTest, CallersFirstBlockIsUsedAndNeverReleased)
{
    BlockLog log;
    alignas(16) static char buffer[1024];
    {
        StackArena arena;
        ASSERT_TRUE(arena.Init(buffer, sizeof(buffer), LoggedAllocate, LoggedRelease, &log));
        EXPECT_TRUE(log.requested.empty());
        void* p = arena.Allocate(64);
        EXPECT_GE(Address(p), Address(buffer));
        EXPECT_LT(Address(p), Address(buffer) + sizeof(buffer));
        arena.Allocate(2000); // grows
        EXPECT_EQ(arena.BlockCount(), 2u);
        arena.FreeAll();
        EXPECT_EQ(log.released.size(), 1u); // only the grown block
        EXPECT_EQ(arena.BlockCount(), 0u);
    }
    // A caller's block too small for its header is not used.
    BlockLog smallLog;
    StackArena small;
    char tiny[12];
    ASSERT_TRUE(small.Init(tiny, sizeof(tiny), LoggedAllocate, LoggedRelease, &smallLog));
    EXPECT_EQ(smallLog.requested.size(), 1u);
    EXPECT_NE(Address(small.CurrentBlock()), Address(tiny));
}

TEST(StackArenaTest, AlignedAllocationAndReallocation)
{
    BlockLog log;
    StackArena arena;
    ASSERT_TRUE(arena.Init(nullptr, 0, LoggedAllocate, LoggedRelease, &log));
    struct Case
    {
        size_t size, alignment, offset;
    };
    const Case cases[] = {{10, 16, 0},    {3, 64, 0}, {100, 32, 8},
                          {40, 4096, 16}, {5, 1, 0},  {8000, 256, 0}};
    for (const Case& c : cases)
    {
        char* p = static_cast<char*>(arena.AllocateAligned(c.size, c.alignment, c.offset));
        ASSERT_NE(p, nullptr);
        const size_t m = ((c.alignment ? c.alignment - 1 : 0) | 7) + 1;
        EXPECT_EQ((Address(p) + c.offset) % m, 0u) << c.alignment;
        EXPECT_LE(Address(p) + c.size, Address(arena.BlockEnd()));
        EXPECT_GE(Address(arena.Top()), Address(p) + c.size);
        std::memset(p, 0x11, c.size);
    }

    char* text = static_cast<char*>(arena.Allocate(16));
    std::memcpy(text, "arena contents!", 16);
    char* copy = static_cast<char*>(arena.Reallocate(text, 32));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, text);
    EXPECT_STREQ(copy, "arena contents!");
    EXPECT_EQ(arena.Reallocate(copy, 0), nullptr);
    EXPECT_NE(arena.Reallocate(nullptr, 8), nullptr);
    // A copy near the end of a block takes only the bytes up to that block's end.
    char* nearEnd = static_cast<char*>(arena.Allocate(
        static_cast<size_t>(arena.BlockEnd() - static_cast<char*>(arena.Top())) - 32));
    char* last = static_cast<char*>(arena.Allocate(8));
    (void)nearEnd;
    std::memset(last, 'z', static_cast<size_t>(arena.BlockEnd() - last));
    char* moved = static_cast<char*>(arena.Reallocate(last, 4096));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved[0], 'z');
}

TEST(FixedSizePoolTest, ElementSizesAndDefaults)
{
    struct Case
    {
        size_t size, alignment, expected, expectedAlignment;
    };
    const Case cases[] = {{3, 0, 8, 8},     {1, 0, 8, 8},   {9, 0, 16, 8}, {24, 0, 24, 8},
                          {40, 32, 64, 32}, {12, 4, 12, 4}, {3, 4, 8, 4},  {5, 6, 8, 8}};
    for (const Case& c : cases)
    {
        BlockLog log;
        FixedSizePool pool;
        pool.Init(c.size, c.alignment, 0, nullptr, 0, LoggedAllocate, LoggedRelease, &log);
        EXPECT_EQ(pool.ElementSize(), c.expected) << c.size << "/" << c.alignment;
        EXPECT_EQ(pool.Alignment(), c.expectedAlignment);
        EXPECT_EQ(pool.ElementsPerBlock(), 128u);
        ASSERT_EQ(log.requested.size(), 1u);
        EXPECT_EQ(log.requested[0], 130 * c.expected + sizeof(FixedSizePool::BlockHeader) + 4);
    }
}

TEST(FixedSizePoolTest, BlocksAreCarvedInAddressOrder)
{
    BlockLog log;
    FixedSizePool pool;
    pool.Init(24, 16, 4, nullptr, 0, LoggedAllocate, LoggedRelease, &log);
    ASSERT_EQ(pool.ElementSize(), 32u);
    ASSERT_EQ(pool.BlockCount(), 1u);
    const size_t blockSize = 6 * 32 + sizeof(FixedSizePool::BlockHeader) + 4;
    ASSERT_EQ(log.requested[0], blockSize);
    const size_t count = pool.FreeCount();
    EXPECT_GE(count, 5u);
    std::vector<char*> elements;
    for (size_t i = 0; i < count; ++i)
        elements.push_back(static_cast<char*>(pool.Allocate()));
    for (size_t i = 0; i < count; ++i)
    {
        EXPECT_EQ(Address(elements[i]) % 16, 0u);
        if (i)
        {
            EXPECT_EQ(elements[i] - elements[i - 1], 32);
        }
        std::memset(elements[i], 0xEE, 32);
    }
    EXPECT_EQ(log.requested.size(), 1u);
    // Empty: the next element comes from a new block.
    void* more = pool.Allocate();
    EXPECT_NE(more, nullptr);
    EXPECT_EQ(pool.BlockCount(), 2u);
    pool.Release(elements[2]);
    EXPECT_EQ(pool.Allocate(), elements[2]); // last released, first reused

    EXPECT_FALSE(pool.AddBlock(nullptr, SIZE_MAX));
    alignas(16) static char own[512];
    EXPECT_TRUE(pool.AddBlock(own, sizeof(own)));
    char* fromOwn = static_cast<char*>(pool.Allocate());
    EXPECT_GE(fromOwn, own + sizeof(FixedSizePool::BlockHeader));
    EXPECT_LE(fromOwn + 32, own + sizeof(own));
    EXPECT_FALSE(pool.AddBlock(own, 20)); // no element fits

    pool.FreeAll();
    EXPECT_EQ(pool.BlockCount(), 0u);
    EXPECT_EQ(pool.FreeListHead(), nullptr);
    EXPECT_EQ(log.released.size(), 2u); // the caller's block is not released
    log.fail = true;
    EXPECT_EQ(pool.Allocate(), nullptr);
    EXPECT_EQ(pool.BlockCount(), 0u);
}

TEST(FixedSizePoolTest, DefaultFunctionsUseTheLibraryHeap)
{
    FixedSizePool pool;
    pool.Init(3);
    EXPECT_EQ(pool.ElementSize(), 8u);
    std::set<void*> seen;
    for (int i = 0; i < 1000; ++i)
        EXPECT_TRUE(seen.insert(pool.Allocate()).second);
    EXPECT_GE(pool.BlockCount(), 7u);
    StackArena arena;
    ASSERT_TRUE(arena.Init());
    for (int i = 0; i < 100; ++i)
        std::memset(arena.Allocate(1000), i, 1000);
    arena.FreeAll();
}

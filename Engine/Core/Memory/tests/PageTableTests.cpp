// The page ownership table. Regions used here are either reserved by the test or lie far from
// anything the process maps (16 TB), and every test clears what it marked. Owners are static so
// that the binary as a whole stays well inside the 19 owner slots.
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Memory/PageTable.h"
#include "Platform/System/System.h"
#include "RecordingAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace km;

namespace
{

kmtest::RecordingAllocator s_ownerA;
kmtest::RecordingAllocator s_ownerB;

// Far from the heap, the stack and the libraries; nothing is ever mapped there in a test run.
uint8_t* const kFarAway = reinterpret_cast<uint8_t*>(uintptr_t(0x100000000000ull));
constexpr size_t kPage = 65536;

uintptr_t wordOf(const void* p)
{
    uintptr_t word = 0;
    allocatorKindOfPointer(p, word);
    return word;
}

} // namespace

TEST(PageTable, InitialOwnerWords)
{
    ASSERT_GE(pageOwnerCount(), 5u);
    EXPECT_EQ(pageOwnerWord(0), 0u);
    EXPECT_EQ(pageOwnerWord(1), 1u);
    EXPECT_EQ(pageOwnerWord(2), 2u);
    EXPECT_EQ(pageOwnerWord(3),
              reinterpret_cast<uintptr_t>(static_cast<Allocator*>(&g_serverAllocator)));
    EXPECT_EQ(pageOwnerWord(4),
              reinterpret_cast<uintptr_t>(static_cast<Allocator*>(&g_levelAllocator)));
}

TEST(PageTable, UnregisteredPageIsKindZeroAndResolvesToTheDefaultHeap)
{
    uint8_t* p = kFarAway + 5 * kPage + 123;
    uintptr_t word = 99;
    EXPECT_EQ(allocatorKindOfPointer(p, word), PageOwnerKind_Invalid);
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(allocatorOfPointer(p), &g_defaultAllocator);
    // Above 48 address bits, and the null page.
    const void* high = reinterpret_cast<void*>(uintptr_t(0xFFFF800000001000ull));
    EXPECT_EQ(allocatorKindOfPointer(high, word), PageOwnerKind_Invalid);
    EXPECT_EQ(allocatorKindOfPointer(nullptr, word), PageOwnerKind_Invalid);
}

TEST(PageTable, KindsAndOwners)
{
    uint8_t* base = kFarAway;
    registerGeneralHeapPages(base, kPage);
    registerUnmanagedPages(base + kPage, kPage);
    registerPages(base + 2 * kPage, kPage, &s_ownerA);

    uintptr_t word = 0;
    EXPECT_EQ(allocatorKindOfPointer(base + 10, word), PageOwnerKind_GeneralHeap);
    EXPECT_EQ(word, 1u);
    EXPECT_EQ(allocatorOfPointer(base + 10), &g_defaultAllocator);

    EXPECT_EQ(allocatorKindOfPointer(base + kPage + 10, word), PageOwnerKind_Unmanaged);
    EXPECT_EQ(word, 2u);
    EXPECT_EQ(allocatorOfPointer(base + kPage + 10), nullptr);

    EXPECT_EQ(allocatorKindOfPointer(base + 2 * kPage + kPage - 1, word), PageOwnerKind_Allocator);
    EXPECT_EQ(word, reinterpret_cast<uintptr_t>(static_cast<Allocator*>(&s_ownerA)));
    EXPECT_EQ(allocatorOfPointer(base + 2 * kPage), &s_ownerA);

    unregisterPages(base, 3 * kPage);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(allocatorKindOfPointer(base + i * kPage, word), PageOwnerKind_Invalid);
}

TEST(PageTable, OnlyWholePagesAreMarked)
{
    uint8_t* base = kFarAway + 16 * kPage;
    registerPages(base, 0x1FFFF, &s_ownerA);
    EXPECT_EQ(allocatorOfPointer(base + 0xFFFF), &s_ownerA);
    EXPECT_EQ(allocatorOfPointer(base + 0x10000), &g_defaultAllocator);
    unregisterPages(base, 0x1FFFF);
    EXPECT_EQ(allocatorOfPointer(base), &g_defaultAllocator);
}

TEST(PageTable, ARegionBelowOnePageMarksNothingButAddsTheOwner)
{
    // A word no other test uses: the address of a static that is no allocator at all.
    static char s_marker;
    const uintptr_t word = reinterpret_cast<uintptr_t>(&s_marker);
    const uint32_t before = pageOwnerCount();
    setPageOwner(kFarAway + 20 * kPage, 0xFFFF, word);
    EXPECT_EQ(pageOwnerCount(), before + 1);
    EXPECT_EQ(pageOwnerWord(before), word);
    EXPECT_EQ(wordOf(kFarAway + 20 * kPage), 0u);
}

TEST(PageTable, RegisteringTheSameOwnerAgainReusesItsIndex)
{
    uint8_t* base = kFarAway + 30 * kPage;
    registerPages(base, kPage, &s_ownerB);
    const uint32_t count = pageOwnerCount();
    const uint32_t index = pageOwnerIndexOfPointer(base);
    registerPages(base + kPage, kPage, &s_ownerB);
    EXPECT_EQ(pageOwnerCount(), count);
    EXPECT_EQ(pageOwnerIndexOfPointer(base + kPage), index);
    EXPECT_EQ(pageOwnerWord(index),
              reinterpret_cast<uintptr_t>(static_cast<Allocator*>(&s_ownerB)));
    // The named heaps keep the indexes they were seeded with.
    registerPages(base, kPage, &g_levelAllocator);
    EXPECT_EQ(pageOwnerIndexOfPointer(base), 4u);
    unregisterPages(base, 2 * kPage);
}

TEST(PageTable, RegionsCrossingATableLeafAreMarkedOnBothSides)
{
    // 4 GB leaves: start two pages before a leaf boundary and end two pages after it.
    uint8_t* boundary = reinterpret_cast<uint8_t*>(uintptr_t(0x100100000000ull));
    uint8_t* start = boundary - 2 * kPage;
    registerPages(start, 4 * kPage, &s_ownerA);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(allocatorOfPointer(start + i * kPage), &s_ownerA) << i;
    EXPECT_EQ(allocatorOfPointer(start + 4 * kPage), &g_defaultAllocator);
    EXPECT_EQ(allocatorOfPointer(start - 1), &g_defaultAllocator);
    unregisterPages(start, 4 * kPage);
    EXPECT_EQ(allocatorOfPointer(boundary), &g_defaultAllocator);
}

TEST(PageTable, ReservedMemoryCanBeOwnedAndReleasedThroughTheOwner)
{
    void* region = Platform::vmReserve(2 * kPage, true);
    ASSERT_NE(region, nullptr);
    registerPages(region, 2 * kPage, &s_ownerA);
    EXPECT_EQ(allocatorOfPointer(static_cast<char*>(region) + kPage + 8), &s_ownerA);
    // The default heap object hands the release to the real owner.
    s_ownerA.m_frees.clear();
    g_defaultAllocator.free(static_cast<char*>(region) + 64);
    // The owner has no size handling: its header word (still 0 here) is read in front.
    ASSERT_EQ(s_ownerA.m_frees.size(), 1u);
    EXPECT_EQ(s_ownerA.m_frees[0].block, static_cast<char*>(region) + 60);
    EXPECT_EQ(s_ownerA.m_frees[0].size, 0u);
    unregisterPages(region, 2 * kPage);
    Platform::vmRelease(region);
}

TEST(PageTable, UnmanagedBlocksAreLeftAloneByTheEngineHeapObjects)
{
    registerUnmanagedPages(kFarAway + 40 * kPage, kPage);
    // Nothing is read or released: the block is not even mapped.
    g_defaultAllocator.free(kFarAway + 40 * kPage + 16);
    g_levelAllocator.free(kFarAway + 40 * kPage + 16);
    g_defaultAllocator.freeSized(kFarAway + 40 * kPage + 16, 8);
    unregisterPages(kFarAway + 40 * kPage, kPage);
}

TEST(PageTable, ReadersNeedNoLockWhileAnotherThreadRegisters)
{
    uint8_t* base = kFarAway + 0x40000000ull; // a leaf of its own, created while readers run
    std::atomic<bool> done{false};
    std::thread reader(
        [&]
        {
            while (!done.load())
            {
                for (int i = 0; i < 8; ++i)
                {
                    Allocator* owner = allocatorOfPointer(base + i * kPage);
                    ASSERT_TRUE(owner == &s_ownerA || owner == &g_defaultAllocator);
                }
            }
        });
    for (int round = 0; round < 2000; ++round)
    {
        registerPages(base, 8 * kPage, &s_ownerA);
        unregisterPages(base, 8 * kPage);
    }
    done.store(true);
    reader.join();
}

TEST(PageTableDeathTest, ATwentiethOwnerStopsLoudly)
{
    EXPECT_DEATH(
        {
            for (uintptr_t word = 0x1000; word < 0x1000 + 8 * 32; word += 8)
                setPageOwner(kFarAway, 0, word);
        },
        "page ownership table full");
}

TEST(PageTableDeathTest, AddPageOwnerAppendsWithoutSearching)
{
    EXPECT_EXIT(
        {
            const uint32_t count = pageOwnerCount();
            addPageOwner(1);
            bool ok = pageOwnerCount() == count + 1 && pageOwnerWord(count) == 1;
            // Searching still finds the first copy.
            registerGeneralHeapPages(kFarAway, kPage);
            ok = ok && pageOwnerIndexOfPointer(kFarAway) == 1;
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// Registration entry points of the page ownership table. Owners are never removed and a
// process has 19 slots, so every scenario runs in a fresh child process (the threadsafe death
// test style re-runs the binary for just that test).
#include "Engine/Core/Memory/PageOwnerRegistration.h"

#include "RecordingAllocator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using namespace km;

namespace
{

#define CHILD_CHECK(condition)                                                                     \
    do                                                                                             \
    {                                                                                              \
        if (!(condition))                                                                          \
        {                                                                                          \
            std::fprintf(stderr, "check failed: %s\n", #condition);                                \
            std::exit(1);                                                                          \
        }                                                                                          \
    } while (0)

void registerOneMegabyte()
{
    static kmtest::RecordingAllocator s_allocator;
    const uintptr_t base = 0x10000000;
    const uint32_t slot =
        registerAllocatorPages(reinterpret_cast<void*>(base), 1 << 20, &s_allocator);
    CHILD_CHECK(slot >= 5 && slot < kMaxPageOwners);
    for (uintptr_t page = 0x1000; page <= 0x100f; ++page)
        CHILD_CHECK(pageOwnerIndexOfPointer(reinterpret_cast<void*>(page << 16)) == slot);
    CHILD_CHECK(pageOwnerIndexOfPointer(reinterpret_cast<void*>(0x1010ull << 16)) == 0);
    CHILD_CHECK(pageOwnerIndexOfPointer(reinterpret_cast<void*>(0x0fffull << 16)) == 0);
    uintptr_t word = 0;
    CHILD_CHECK(pageOwnerKindOf(reinterpret_cast<void*>(base + 12345), word) ==
                PageOwnerKind_Allocator);
    CHILD_CHECK(word == reinterpret_cast<uintptr_t>(&s_allocator));
    // The same owner again reuses its slot.
    const uint32_t count = pageOwnerCount();
    CHILD_CHECK(registerAllocatorPages(reinterpret_cast<void*>(base + (1 << 20)), 1 << 16,
                                       &s_allocator) == slot);
    CHILD_CHECK(pageOwnerCount() == count);
    // Unregistering returns the pages to nobody.
    onAllocatorRange(&s_allocator, reinterpret_cast<void*>(base), 1 << 20, false);
    CHILD_CHECK(pageOwnerKindOf(reinterpret_cast<void*>(base), word) == PageOwnerKind_Invalid);
    CHILD_CHECK(word == 0);
    std::exit(0);
}

void registerPartPages()
{
    static kmtest::RecordingAllocator s_allocator;
    initPageOwnerTable();
    const uint32_t count = pageOwnerCount();
    // 65,535 bytes: no page, but the owner is entered.
    const uint32_t slot =
        registerAllocatorPages(reinterpret_cast<void*>(0x20000000), 65535, &s_allocator);
    CHILD_CHECK(slot == count);
    CHILD_CHECK(pageOwnerCount() == count + 1);
    CHILD_CHECK(pageOwnerIndexOfPointer(reinterpret_cast<void*>(0x20000000)) == 0);
    // A start inside a page: the low 16 bits are dropped; 1.5 pages record one page.
    onAllocatorRange(&s_allocator, reinterpret_cast<void*>(0x20018000), 0x18000, true);
    CHILD_CHECK(pageOwnerIndexOfPointer(reinterpret_cast<void*>(0x20010000)) == slot);
    CHILD_CHECK(pageOwnerIndexOfPointer(reinterpret_cast<void*>(0x2001FFFF)) == slot);
    CHILD_CHECK(pageOwnerIndexOfPointer(reinterpret_cast<void*>(0x20020000)) == 0);
    // Kinds below 3 answer themselves.
    registerGeneralHeapPages(reinterpret_cast<void*>(0x20100000), 0x10000);
    registerUnmanagedPages(reinterpret_cast<void*>(0x20200000), 0x10000);
    uintptr_t word = 7;
    CHILD_CHECK(pageOwnerKindOf(reinterpret_cast<void*>(0x20100010), word) ==
                PageOwnerKind_GeneralHeap);
    CHILD_CHECK(word == 1);
    CHILD_CHECK(pageOwnerKindOf(reinterpret_cast<void*>(0x20200010), word) ==
                PageOwnerKind_Unmanaged);
    CHILD_CHECK(registerPageOwner(reinterpret_cast<void*>(0x20300000), 0x10000, 2) == 2);
    unregisterPages(reinterpret_cast<void*>(0x20000000), 0x400000);
    std::exit(0);
}

void fillEveryOwnerSlot()
{
    static kmtest::RecordingAllocator s_allocators[kMaxPageOwners];
    uint32_t i = 0;
    while (pageOwnerCount() < kMaxPageOwners)
        registerAllocatorPages(nullptr, 0, &s_allocators[i++]);
    CHILD_CHECK(pageOwnerCount() == 19);
    // An owner already present still registers.
    registerAllocatorPages(nullptr, 0, &s_allocators[0]);
    std::fprintf(stderr, "nineteen owners\n");
    // The twentieth distinct owner stops the program instead of writing past the slots.
    static kmtest::RecordingAllocator s_twentieth;
    registerAllocatorPages(reinterpret_cast<void*>(0x30000000), 0x10000, &s_twentieth);
    std::exit(0); // not reached
}

void appendIntoAFullTable()
{
    while (pageOwnerCount() < kMaxPageOwners)
        appendPageOwner(0x1000 + pageOwnerCount());
    appendPageOwner(0x9999);
    std::exit(0); // not reached
}

class PageOwnerRegistrationTest : public ::testing::Test
{
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

} // namespace

TEST_F(PageOwnerRegistrationTest, OneMegabyteForAnAllocator)
{
    EXPECT_EXIT(registerOneMegabyte(), ::testing::ExitedWithCode(0), "");
}

TEST_F(PageOwnerRegistrationTest, WholePagesOnly)
{
    EXPECT_EXIT(registerPartPages(), ::testing::ExitedWithCode(0), "");
}

TEST_F(PageOwnerRegistrationTest, TwentiethOwnerFailsLoudly)
{
    EXPECT_DEATH(fillEveryOwnerSlot(), "nineteen owners(.|\n)*page ownership table full");
}

TEST_F(PageOwnerRegistrationTest, AppendIntoAFullTableFailsLoudly)
{
    EXPECT_DEATH(appendIntoAFullTable(), "page ownership table full");
}

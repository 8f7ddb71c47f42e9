#include "FrameworkFixture.h"

#include <cstring>

using namespace km;
using namespace km::test;

namespace
{

std::vector<AllocationEvent> g_allocations;
std::vector<ReleaseEvent> g_releases;
std::vector<ShrinkEvent> g_shrinks;
std::vector<OverBudgetEvent> g_overBudget;

void onAllocation(const AllocationEvent* e)
{
    g_allocations.push_back(*e);
}
void onRelease(const ReleaseEvent* e)
{
    g_releases.push_back(*e);
}
void onShrink(const ShrinkEvent* e)
{
    g_shrinks.push_back(*e);
}
void onOverBudget(const OverBudgetEvent* e)
{
    g_overBudget.push_back(*e);
}

class CategoryTest : public FrameworkTest
{
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        g_allocations.clear();
        g_releases.clear();
        g_shrinks.clear();
        g_overBudget.clear();
        fw->registerAllocator("Small", &small);
        fw->registerAllocator("Big", &big);
    }
    HeapTestAllocator small{16, 64};
    HeapTestAllocator big{16};
};

} // namespace

TEST_F(CategoryTest, SecondAllocatorServesWhatTheFirstDeclines)
{
    configure(
        "AddCategory Cat []\nAddCategoryAllocator Cat Small []\nAddCategoryAllocator Cat Big []\n");
    void* a = fw->alloc("Cat", 40, "a");
    void* b = fw->alloc("Cat", 40, "b"); // Small has 64 bytes only
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(small.sizeOf(a), 48u);
    EXPECT_EQ(big.sizeOf(b), 48u);
    EXPECT_EQ(fw->sizeOf(b), 48u);
    EXPECT_EQ(fw->findCategory("Cat")->sizeOf(a), 48u);
    fw->free("Cat", a);
    fw->free(b); // found through the owning allocator
    EXPECT_EQ(small.liveBlocks() + big.liveBlocks(), 0u);
    fw->free(nullptr);
}

TEST_F(CategoryTest, FailurePolicy)
{
    configure("AddCategory Cat []\nAddCategory May []\nAddCategoryAllocator Cat Small []\n"
              "AddCategoryAllocator May Small [allowfail=1]\n");
    EXPECT_EQ(fw->alloc("May", 1000, "x"), nullptr);
    EXPECT_EQ(g_fatal.outOfMemory, 0);
    EXPECT_EQ(fw->allocAligned("Cat", 1000, "x", 2 | 1, 0, 0),
              nullptr); // the caller accepts failure
    EXPECT_EQ(g_fatal.outOfMemory, 0);
    EXPECT_EQ(fw->alloc("Cat", 1000, "big one"), nullptr);
    EXPECT_EQ(g_fatal.outOfMemory, 1);
    EXPECT_EQ(g_fatal.lastCategory, "Cat");
    EXPECT_EQ(g_fatal.lastName, "big one");
    EXPECT_EQ(g_fatal.lastSize, 1000u);
}

TEST_F(CategoryTest, AlignedAllocationFlagsFollowTheEntry)
{
    configure("AddCategory Cat []\nAddCategory Tmp []\nAddCategoryAllocator Cat Big "
              "[defaultalignment=32]\n"
              "AddCategoryAllocator Tmp Big [temporaryalloc=1, defaultalignment=64]\n");
    void* a = fw->allocAligned("Cat", 10, "a", 1, 0, 0);
    EXPECT_EQ(big.lastFlags, 1u);
    EXPECT_EQ(big.lastAlignment, 32u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 32, 0u);
    void* b = fw->allocAligned("Tmp", 10, "b", 1, 128, 0);
    EXPECT_EQ(big.lastFlags, 0u); // bit 0 cleared for a temporary entry
    EXPECT_EQ(big.lastAlignment, 128u);
    void* c = fw->alloc("Tmp", 10, "c"); // a temporary entry is asked through allocAligned
    EXPECT_EQ(big.lastAlignment, 64u);
    for (void* p : {a, b, c})
        fw->free(p);
}

TEST_F(CategoryTest, FillsCallbacksAndCoreAllocator)
{
    configure(
        "AddCategory Cat []\nAddCategoryAllocator Cat Big [clearalloc=0xAB, clearfree=0xCD]\n");
    fw->setAllocationCallback(&onAllocation);
    fw->setReleaseCallback(&onRelease);
    Qv::Allocator::ICoreAllocator* core = fw->coreAllocatorFor("Cat");
    auto* block = static_cast<uint8_t*>(core->Alloc(20, "core", 1));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(block[i], 0xAB);
    ASSERT_EQ(g_allocations.size(), 1u);
    EXPECT_STREQ(g_allocations[0].categoryName, "Cat");
    EXPECT_STREQ(g_allocations[0].name, "core");
    EXPECT_EQ(g_allocations[0].usableSize, 32u);
    EXPECT_EQ(g_allocations[0].requestedSize, 20u);
    EXPECT_EQ(g_allocations[0].alignment, 16u);
    void* aligned = core->Alloc(8, "x", 1, 64, 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 64, 0u);
    EXPECT_EQ(g_allocations[1].alignment, 64u);
    core->Free(block);
    ASSERT_EQ(g_releases.size(), 1u);
    EXPECT_EQ(g_releases[0].usableSize, 32u);
    EXPECT_EQ(g_releases[0].block, block);
    core->Free(aligned);
}

TEST_F(CategoryTest, ShrinkOnlyMakesBlocksSmaller)
{
    configure("AddCategory Cat []\nAddCategoryAllocator Cat Big []\n");
    fw->setShrinkCallback(&onShrink);
    void* block = fw->alloc("Cat", 100, "s");
    fw->findCategory("Cat")->shrink(block, 200);
    EXPECT_EQ(fw->sizeOf(block), 112u);
    EXPECT_TRUE(g_shrinks.empty());
    fw->findCategory("Cat")->shrink(block, 30);
    EXPECT_EQ(fw->sizeOf(block), 32u);
    ASSERT_EQ(g_shrinks.size(), 1u);
    EXPECT_EQ(g_shrinks[0].oldUsableSize, 112u);
    EXPECT_EQ(g_shrinks[0].newUsableSize, 32u);
    fw->free(block);
}

TEST_F(CategoryTest, StatisticsAndTheirTable)
{
    configure("AddCategory Tracked [budget=64]\nAddCategory Plain []\n"
              "AddCategoryAllocator Tracked Big [tracking=1]\nAddCategoryAllocator Plain Big []\n");
    fw->setOverBudgetCallback(&onOverBudget);
    void* a = fw->alloc("Tra", 40, "a");
    void* b = fw->alloc("Tra", 40, "b");
    void* c = fw->alloc("Pla", 40, "c");
    ASSERT_EQ(g_overBudget.size(), 1u); // 96 bytes reached the budget of 64
    EXPECT_EQ(g_overBudget[0].unused, -1);
    EXPECT_EQ(g_overBudget[0].persistent, 1);
    EXPECT_EQ(g_overBudget[0].category, fw->findCategory("Tra"));
    fw->free("Tra", a);

    CategoryStats stats;
    ASSERT_TRUE(fw->categoryStats("Tracked", stats, false));
    EXPECT_EQ(stats.totals.allocationCount, 1u);
    EXPECT_EQ(stats.totals.allocationCountHighWater, 2u);
    EXPECT_EQ(stats.totals.bytesAllocated, 48u);
    EXPECT_EQ(stats.totals.bytesAllocatedHighWater, 96u);
    EXPECT_EQ(stats.totals.localBytesHighWater, 96u);
    ASSERT_TRUE(fw->categoryStats("Tracked", stats, true));
    ASSERT_TRUE(fw->categoryStats("Tracked", stats, false));
    EXPECT_EQ(stats.totals.localBytesHighWater, 0u);
    EXPECT_EQ(stats.totals.bytesAllocatedHighWater, 96u);
    ASSERT_TRUE(fw->categoryStats("Plain", stats, false));
    EXPECT_EQ(stats.totals.allocationCount, 0u); // untracked categories report no totals
    CategoryAllocatorEntry entry;
    ASSERT_TRUE(fw->categoryAllocatorStats("Plain", "Big", entry, false));
    EXPECT_EQ(entry.allocationCount, 1u);
    EXPECT_FALSE(fw->categoryAllocatorStats("Plain", "Small", entry, false));

    uint32_t cursor;
    ASSERT_TRUE(fw->firstCategory(cursor, stats));
    EXPECT_STREQ(stats.name, "Tracked");
    ASSERT_TRUE(fw->nextCategory(cursor, stats));
    EXPECT_STREQ(stats.name, "Plain");
    EXPECT_FALSE(fw->nextCategory(cursor, stats));

    char text[1024] = "";
    fw->formatCategoryStats(text, sizeof(text));
    char expected[1024];
    snprintf(
        expected, sizeof(expected),
        "Memory Categories (HW=High Water)\n%20s\t%9s\t%9s\t%9s\t%9s\n%20s\t%9d\t%9d\t%9d\t%9d\n"
        "%20s\t%9s\t%9s\t%9s\t%9s\n\n",
        "Category", "Allocs", "Alloc HW", "Size", "Size HW", "Tracked", 1, 2, 48, 96, "Plain", "-",
        "-", "-", "-");
    EXPECT_STREQ(text, expected);
    // A small buffer is filled, terminated and never overrun.
    std::unique_ptr<char[]> small(new char[40]);
    small[0] = 0;
    fw->formatCategoryStats(small.get(), 40);
    EXPECT_EQ(strlen(small.get()), 39u);

    fw->printCategoryStats("stats.txt");
    const std::string written = readFile(folder() + "/stats.txt");
    EXPECT_EQ(written.rfind("\nMemory Categories (HW=High Water)", 0), 0u);
    EXPECT_NE(written.find(" Tracked\t"), std::string::npos);
    fw->free("Tra", b);
    fw->free("Pla", c);
}

TEST_F(CategoryTest, ThreadLabels)
{
    EXPECT_EQ(fw->threadLabel(), nullptr);
    fw->setThreadLabel("Loading level");
    EXPECT_STREQ(fw->threadLabel(), "Loading level");
    fw->setThreadLabel("Again");
    EXPECT_STREQ(fw->threadLabel(), "Again");
    configure("AddCategory Dbg []\nAddCategoryAllocator Dbg Big []\nSetDebugCategory Dbg\n");
    fw->setThreadLabel("From debug");
    EXPECT_STREQ(fw->threadLabel(), "From debug");
    EXPECT_EQ(big.liveBlocks(), 1u);
    fw->setThreadLabel(nullptr);
    EXPECT_EQ(fw->threadLabel(), nullptr);
    EXPECT_EQ(big.liveBlocks(), 0u);
    EXPECT_GT(MemoryFramework::availablePhysicalMemory(), 0u);
}

TEST_F(CategoryTest, ShuttingDownIgnoresReleases)
{
    configure("AddCategory Cat []\nAddCategoryAllocator Cat Big []\n");
    void* block = fw->alloc("Cat", 10, "x");
    fw->setShuttingDown();
    fw->free("Cat", block);
    EXPECT_EQ(big.liveBlocks(), 1u);
    MemoryFramework::reset();
    fw->registerAllocator("Big", &big);
    fw->addCategory("Cat")->addAllocator("Big", 16);
    fw->free("Cat", block);
    EXPECT_EQ(big.liveBlocks(), 0u);
}

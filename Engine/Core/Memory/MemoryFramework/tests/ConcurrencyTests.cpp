#include "FrameworkFixture.h"

#include <atomic>
#include <thread>

using namespace km;
using namespace km::test;

namespace
{

class ConcurrencyTest : public FrameworkTest
{
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        fw->registerAllocator("DebugHeap", &debugHeap);
        fw->registerAllocator("Main", &mainHeap);
        configure(
            "AddCategory Debug []\nAddCategory Tracked []\nAddCategory Guarded []\n"
            "AddCategoryAllocator Debug DebugHeap []\n"
            "AddCategoryAllocator Tracked Main [tracking=1, trackingsnapshot=1]\n"
            "AddCategoryAllocator Guarded Main [tracking=1, boundary=8, trackingcallstack=1]\n"
            "SetDebugCategory Debug\nSetLogging concurrent.log Guarded [buffering=8192]\n");
    }
    HeapTestAllocator debugHeap{16};
    HeapTestAllocator mainHeap{16};
};

} // namespace

TEST_F(ConcurrencyTest, TrackedAllocationsFromManyThreads)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 400;
    uint32_t high, low;
    fw->currentSequence(high, low);
    const uint64_t start = (uint64_t(high) << 32) | low;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [this, t]
            {
                std::vector<void*> live;
                for (int i = 0; i < kRounds; ++i)
                {
                    const char* category = (i + t) % 2 ? "Tracked" : "Guarded";
                    void* block = fw->alloc(category, size_t(8 + (i * 7) % 200), "worker");
                    live.push_back(block);
                    if (i % 3 == 2)
                    {
                        fw->free(live.front());
                        live.erase(live.begin());
                    }
                }
                for (void* block : live)
                    fw->free(block);
            });
    // Dumps and validation run while the workers allocate.
    for (int i = 0; i < 5; ++i)
    {
        std::string text;
        EXPECT_TRUE(fw->dumpTracked(nullptr, nullptr, 0, ~uint64_t(0), nullptr, (i & 1) != 0,
                                    &appendText, &text));
        fw->validateTrackedBlocks();
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mainHeap.liveBlocks(), 0u);
    EXPECT_EQ(g_fatal.corruption + g_fatal.invalidRelease + g_fatal.trackerOutOfMemory, 0);
    fw->currentSequence(high, low);
    EXPECT_EQ(((uint64_t(high) << 32) | low) - start,
              uint64_t(kThreads * kRounds / 2)); // one per Tracked block
    fw->closeLog();
    const std::string log = readFile(folder() + "/concurrent.log");
    char last[32];
    snprintf(last, sizeof(last), ",%d\n", kThreads * kRounds / 2);
    EXPECT_NE(log.find(last), std::string::npos);
}

// Shrinks rewrite tracking records while other threads free-path look them up (sizeOf), read
// them whole (lookupBlock) and dump the table: every read sees a whole record (the
// ThreadSanitizer build reports a read outside the record's lock).
TEST_F(ConcurrencyTest, ShrinksRaceLookupsAndDumps)
{
    constexpr int kBlocks = 48;
    constexpr int kRounds = 40;
    const uint32_t tracked = fw->categoryIndex("Tracked");
    std::vector<void*> blocks;
    for (int i = 0; i < kBlocks; ++i)
        blocks.push_back(fw->alloc("Tracked", 4000, "shrinking"));
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};

    std::thread shrinker(
        [&]
        {
            for (int r = 1; r <= kRounds; ++r)
                for (void* block : blocks)
                    fw->shrink(block, size_t(4000 - r * 80));
            done.store(true);
        });
    auto reader = [&]
    {
        while (!done.load())
            for (void* block : blocks)
            {
                const size_t size = fw->sizeOf(block);
                BlockInfo info;
                if (size == 0 || size > 4000 || !fw->lookupBlock(block, info) ||
                    info.categoryIndex != tracked || info.requestedSize > info.usableSize)
                    bad.fetch_add(1);
            }
    };
    std::thread readerA(reader);
    std::thread readerB(reader);
    while (!done.load())
    {
        std::string text;
        EXPECT_TRUE(
            fw->dumpTracked(nullptr, nullptr, 0, ~uint64_t(0), nullptr, false, &appendText, &text));
    }
    shrinker.join();
    readerA.join();
    readerB.join();
    EXPECT_EQ(bad.load(), 0);
    for (void* block : blocks)
    {
        BlockInfo info;
        ASSERT_TRUE(fw->lookupBlock(block, info));
        EXPECT_EQ(info.requestedSize, size_t(4000 - kRounds * 80));
        fw->free(block);
    }
    EXPECT_EQ(mainHeap.liveBlocks(), 0u);
    EXPECT_EQ(g_fatal.corruption + g_fatal.invalidRelease + g_fatal.trackerOutOfMemory, 0);
}

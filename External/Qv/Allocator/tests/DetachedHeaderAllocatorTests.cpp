// Tests of DetachedHeaderAllocator: sizing and splitting, high and aligned placement, merging,
// cores (add, extend, remove), the null address option, hash growth, reallocation, the failure
// handler, record exhaustion, look-ups, descriptions, threads and a randomized tiling check.
#include "External/Qv/Allocator/DetachedHeaderAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

using Qv::Allocator::DetachedHeaderAllocator;
using Address = DetachedHeaderAllocator::Address;

namespace
{

constexpr Address kBase = 0x10000000; // addresses are never touched without the data option
constexpr size_t MB = 1024 * 1024;

// Record functions over malloc that can be told to fail after a number of records.
struct Records
{
    int live = 0;
    int failAfter = -1; // -1: never
};

void* RecordAllocate(size_t size, void* context)
{
    auto* records = static_cast<Records*>(context);
    if (records->failAfter == 0)
        return nullptr;
    if (records->failAfter > 0)
        --records->failAfter;
    ++records->live;
    return std::malloc(size);
}

void RecordRelease(void* record, size_t, void* context)
{
    --static_cast<Records*>(context)->live;
    std::free(record);
}

struct Fixture
{
    Records records;
    DetachedHeaderAllocator heap;
    explicit Fixture(Address base = kBase, size_t size = 1 * MB)
    {
        EXPECT_TRUE(heap.Init(RecordAllocate, RecordRelease, &records, base, size));
    }
};

// Every block of every core, in walk order.
std::vector<DetachedHeaderAllocator::WalkEntry> Walk(DetachedHeaderAllocator& heap, uint32_t flags)
{
    std::vector<DetachedHeaderAllocator::WalkEntry> entries;
    heap.ForEachBlock(
        [](const DetachedHeaderAllocator::WalkEntry& e, void* context)
        {
            static_cast<std::vector<DetachedHeaderAllocator::WalkEntry>*>(context)->push_back(e);
            return true;
        },
        &entries, flags);
    return entries;
}

constexpr uint32_t kAll = DetachedHeaderAllocator::kWalkInUse | DetachedHeaderAllocator::kWalkFree;

} // namespace

TEST(DetachedHeaderAllocatorTest, SizingAndSplitting)
{
    Fixture f;
    struct Case
    {
        size_t request;
        int64_t usable;
    };
    for (Case c : {Case{1, 16}, Case{0, 16}, Case{16, 16}, Case{17, 32}, Case{100, 112}})
    {
        const Address a = f.heap.Allocate(c.request);
        ASSERT_NE(a, 0u);
        EXPECT_EQ(f.heap.UsableSize(a), c.usable) << c.request;
    }
    EXPECT_EQ(f.heap.Allocate(0xFFFFFFEFu), 0u);
    EXPECT_EQ(f.heap.UsableSize(kBase + 8), -1);

    // A free block whose rest would be below the minimum split is taken whole.
    Fixture small(kBase, 48);
    const Address a = small.heap.Allocate(20); // 32 bytes, rest 16 = the minimum split
    EXPECT_EQ(small.heap.UsableSize(a), 32);
    EXPECT_EQ(small.heap.LargestFreeBlock(), 16u);
    small.heap.Release(a);
    small.heap.SetOption(DetachedHeaderAllocator::kOptionMinimumSplit, 32);
    const Address b = small.heap.Allocate(20);
    EXPECT_EQ(small.heap.UsableSize(b), 48);
    EXPECT_EQ(small.heap.LargestFreeBlock(), 0u);
    small.heap.SetOption(DetachedHeaderAllocator::kOptionMinimumSplit, 3);
    EXPECT_EQ(small.heap.GetOption(DetachedHeaderAllocator::kOptionMinimumSplit), 16);
}

TEST(DetachedHeaderAllocatorTest, HighRequestsComeFromTheNewestCoresTop)
{
    Fixture f;
    EXPECT_EQ(f.heap.Allocate(16, DetachedHeaderAllocator::kFlagHigh), kBase + MB - 16);
    EXPECT_EQ(f.heap.Allocate(100, DetachedHeaderAllocator::kFlagHigh), kBase + MB - 16 - 112);
    EXPECT_EQ(f.heap.Allocate(16), kBase);
    ASSERT_TRUE(f.heap.AddCore(0x20000000, 4096));
    EXPECT_EQ(f.heap.Allocate(16, DetachedHeaderAllocator::kFlagHigh), 0x20000000u + 4096 - 16);
    // Low requests take the best fit by size class: the small second core's block.
    EXPECT_EQ(f.heap.Allocate(4000), 0x20000000u);
}

TEST(DetachedHeaderAllocatorTest, AlignedPlacement)
{
    Fixture f(kBase + 16, MB); // a base that is 16- but not 32-aligned
    struct Case
    {
        size_t size, alignment, offset;
        uint32_t flags;
    };
    const Case cases[] = {{10, 16, 0, 0},   {10, 64, 0, 0}, {100, 256, 0, 1},  {33, 128, 8, 0},
                          {16, 4096, 4, 1}, {1, 32, 0, 1},  {5000, 1024, 0, 0}};
    std::vector<std::pair<Address, size_t>> blocks;
    for (const Case& c : cases)
    {
        const Address a = f.heap.AllocateAligned(c.size, c.alignment, c.offset, c.flags);
        ASSERT_NE(a, 0u);
        EXPECT_EQ((a + c.offset) % std::max<size_t>(c.alignment, 16), 0u) << c.alignment;
        EXPECT_GE(f.heap.UsableSize(a), static_cast<int64_t>(c.size));
        EXPECT_EQ(f.heap.FindBlock(a, 1), a);
        blocks.push_back({a, c.size});
    }
    // The walk still tiles the core exactly, and no two blocks overlap.
    Address at = kBase + 16;
    for (const auto& e : Walk(f.heap, kAll))
    {
        EXPECT_EQ(e.record->start, at);
        EXPECT_EQ(e.record->start % 16, 0u);
        at += e.size;
    }
    EXPECT_EQ(at, kBase + 16 + MB);
    std::sort(blocks.begin(), blocks.end());
    for (size_t i = 1; i < blocks.size(); ++i)
        EXPECT_GE(blocks[i].first, blocks[i - 1].first + blocks[i - 1].second);
    for (const auto& b : blocks)
        f.heap.Release(b.first);
    EXPECT_EQ(f.heap.LargestFreeBlock(), MB);
    EXPECT_EQ(Walk(f.heap, kAll).size(), 1u);
}

TEST(DetachedHeaderAllocatorTest, ReleaseMergesBothNeighbours)
{
    Fixture f(kBase, 4096);
    const Address a = f.heap.Allocate(1000);
    const Address b = f.heap.Allocate(1000);
    const Address c = f.heap.Allocate(1000);
    EXPECT_EQ(f.records.live, 4 + 1); // four block records and the hash buckets
    f.heap.Release(a);
    f.heap.Release(c); // merges with the free rest above it
    EXPECT_EQ(Walk(f.heap, kAll).size(), 3u);
    f.heap.Release(b); // merges both ways
    const auto entries = Walk(f.heap, kAll);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].size, 4096u);
    EXPECT_EQ(entries[0].type, DetachedHeaderAllocator::kWalkFree);
    EXPECT_EQ(f.records.live, 1 + 1);
    f.heap.Release(b);         // unknown now: ignored
    f.heap.Release(0);         // the null value: ignored
    f.heap.Release(kBase + 3); // never allocated: ignored
    EXPECT_EQ(f.heap.LargestFreeBlock(), 4096u);
}

TEST(DetachedHeaderAllocatorTest, CoresAddExtendAndRemove)
{
    Fixture f(kBase, 4096);
    struct Released
    {
        std::vector<std::pair<Address, size_t>> cores;
    } released;
    auto onRelease = [](DetachedHeaderAllocator*, Address base, size_t size, void* context) {
        static_cast<Released*>(context)->cores.push_back({base, size});
    };
    EXPECT_TRUE(f.heap.AddCore(0x30000000, 8192, onRelease, &released));
    EXPECT_FALSE(f.heap.AddCore(kBase + 1024, 4096)); // overlaps the first core
    EXPECT_FALSE(f.heap.AddCore(0x40000000, 8));      // rounds down to nothing
    EXPECT_EQ(f.heap.CoreCount(), 2u);

    const Address a = f.heap.Allocate(100, DetachedHeaderAllocator::kFlagHigh);
    EXPECT_EQ(a, 0x30000000u + 8192 - 112);
    EXPECT_EQ(f.heap.RemoveCore(0x30000000), 0); // a block is live
    // Extending a core whose highest block is in use adds a free block above it.
    EXPECT_TRUE(f.heap.ExtendCore(0x30000000, 4096));
    EXPECT_FALSE(f.heap.ExtendCore(0x30000000, 100));  // not a multiple of 16
    EXPECT_FALSE(f.heap.ExtendCore(0x50000000, 4096)); // no such core
    EXPECT_EQ(f.heap.FindBlock(0x30000000 + 8192 + 100, 2), 0x30000000u + 8192);
    f.heap.Release(a);
    EXPECT_EQ(f.heap.LargestFreeBlock(), 8192u + 4096);
    // Extending a core whose highest block is free grows that block.
    EXPECT_TRUE(f.heap.ExtendCore(0x30000000, 4096));
    EXPECT_EQ(f.heap.LargestFreeBlock(), 16384u);
    EXPECT_EQ(Walk(f.heap, kAll).size(), 2u);

    EXPECT_EQ(f.heap.RemoveCore(0x30000000), 1);
    ASSERT_EQ(released.cores.size(), 1u);
    EXPECT_EQ(released.cores[0], (std::pair<Address, size_t>{0x30000000, 16384}));
    EXPECT_EQ(f.heap.CoreCount(), 1u);
    EXPECT_EQ(f.heap.RemoveCore(0x30000000), 0);

    // Base 0 removes every wholly free core and counts them.
    EXPECT_TRUE(f.heap.AddCore(0x60000000, 4096));
    const Address live = f.heap.Allocate(16);
    EXPECT_EQ(f.heap.RemoveCore(0), 1); // the core holding `live` stays
    f.heap.Release(live);
    EXPECT_EQ(f.heap.RemoveCore(0), 1);
    EXPECT_EQ(f.heap.CoreCount(), 0u);
    EXPECT_EQ(f.heap.Allocate(16), 0u);
    // The built-in core record is free again.
    EXPECT_TRUE(f.heap.AddCore(kBase, 4096));
}

TEST(DetachedHeaderAllocatorTest, NullAddressOption)
{
    Fixture f(0, 4096); // a range that starts at address 0
    // With the default null value 0, the first block cannot be told from a failure.
    EXPECT_EQ(f.heap.Allocate(16), 0u);
    EXPECT_EQ(f.heap.FindBlock(0, 1), 0u);
    f.heap.Release(0); // the null value: ignored, so the block stays allocated
    EXPECT_EQ(f.heap.UsableSize(0), 16);

    Fixture g(0, 4096);
    const Address none = ~Address(0);
    g.heap.SetOption(DetachedHeaderAllocator::kOptionNullAddress, static_cast<int64_t>(none));
    EXPECT_EQ(g.heap.GetOption(DetachedHeaderAllocator::kOptionNullAddress),
              static_cast<int64_t>(none));
    const Address first = g.heap.Allocate(16);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(g.heap.FindBlock(0, 1), 0u);
    EXPECT_EQ(g.heap.FindBlock(0x10000, 1), none);
    EXPECT_EQ(g.heap.Allocate(8192), none);
    EXPECT_EQ(g.heap.Reallocate(0x777, 16), none);
    g.heap.Release(first);
    EXPECT_EQ(g.heap.UsableSize(first), -1);
    EXPECT_EQ(g.heap.LargestFreeBlock(), 4096u);
}

TEST(DetachedHeaderAllocatorTest, HashTableGrowsAtHalfLoad)
{
    Records records;
    DetachedHeaderAllocator heap;
    ASSERT_TRUE(heap.Init(RecordAllocate, RecordRelease, &records, kBase, 16 * MB));
    EXPECT_EQ(heap.HashBucketCount(), 0u); // empty until first use
    std::vector<Address> blocks;
    for (int i = 0; i < 2047; ++i)
        blocks.push_back(heap.Allocate(16));
    EXPECT_EQ(heap.HashBucketCount(), 4096u);
    EXPECT_EQ(heap.HashEntryCount(), 2047u);
    blocks.push_back(heap.Allocate(16)); // 4 * 2047 + 4 reaches 2 * 4096
    EXPECT_EQ(heap.HashBucketCount(), 8193u);
    for (int i = 0; i < 4000; ++i)
        blocks.push_back(heap.Allocate(16));
    EXPECT_EQ(heap.HashBucketCount(), 16387u);
    for (Address a : blocks)
        EXPECT_EQ(heap.FindBlock(a, 1), a);
    for (Address a : blocks)
        heap.Release(a);
    EXPECT_EQ(heap.HashEntryCount(), 0u);
    EXPECT_EQ(heap.LargestFreeBlock(), 16 * MB);

    // An initial bucket count below the minimum is raised to it.
    DetachedHeaderAllocator sized(RecordAllocate, RecordRelease, &records, kBase, MB, nullptr,
                                  nullptr, 100);
    EXPECT_EQ(sized.HashBucketCount(), 4096u);
}

TEST(DetachedHeaderAllocatorTest, ReallocateKeepsSmallerMovesLarger)
{
    std::vector<unsigned char> memory(64 * 1024 + 16);
    const Address base = (reinterpret_cast<Address>(memory.data()) + 15) & ~Address(15);
    Fixture f(base, 64 * 1024);
    const Address a = f.heap.Allocate(100); // 112 bytes of capacity
    const Address guard = f.heap.Allocate(16);
    std::memset(reinterpret_cast<void*>(a), 'r', 112);
    ASSERT_TRUE(f.heap.SetTag(a, 0xABCD));

    // Smaller or equal: the same address, the block unchanged.
    EXPECT_EQ(f.heap.Reallocate(a, 50), a);
    EXPECT_EQ(f.heap.UsableSize(a), 112);
    EXPECT_EQ(f.heap.Reallocate(a, 112), a);
    EXPECT_EQ(f.heap.Tag(a), 0xABCDu);

    // Larger: a new block with the tag and the old capacity's bytes; the old one is free.
    const Address b = f.heap.Reallocate(a, 500);
    ASSERT_NE(b, 0u);
    EXPECT_NE(b, a);
    EXPECT_EQ(f.heap.Tag(b), 0xABCDu);
    EXPECT_EQ(f.heap.UsableSize(a), -1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 112), std::string(112, 'r'));

    // A copy function of the owner's is used.
    struct Copies
    {
        int count = 0;
    } copies;
    f.heap.SetMemoryFunctions(
        [](Address d, Address s, size_t n, void* context)
        {
            ++static_cast<Copies*>(context)->count;
            std::memcpy(reinterpret_cast<void*>(d), reinterpret_cast<void*>(s), n);
        },
        nullptr, nullptr, &copies);
    const Address c = f.heap.Reallocate(b, 2000);
    EXPECT_EQ(copies.count, 1);
    EXPECT_EQ(reinterpret_cast<char*>(c)[0], 'r');

    // Unknown addresses answer the null value; the null value allocates; failure keeps the old.
    EXPECT_EQ(f.heap.Reallocate(base + 8, 10), 0u);
    const Address d = f.heap.Reallocate(0, 10);
    EXPECT_NE(d, 0u);
    EXPECT_EQ(f.heap.Reallocate(c, 1 << 20), 0u);
    EXPECT_EQ(f.heap.UsableSize(c), 2000);
    f.heap.Release(guard);
}

TEST(DetachedHeaderAllocatorTest, FailureHandlerAndRecordExhaustion)
{
    Fixture f(kBase, 4096);
    struct Calls
    {
        std::vector<std::pair<size_t, size_t>> args;
        bool addCore = false;
    } calls;
    f.heap.SetFailureHandler(
        [](DetachedHeaderAllocator* heap, size_t requested, size_t blockSize, void* context)
        {
            auto* c = static_cast<Calls*>(context);
            c->args.push_back({requested, blockSize});
            if (c->addCore)
                return heap->AddCore(0x70000000, 1 * MB); // the lock is not held here
            return true;
        },
        &calls);
    EXPECT_EQ(f.heap.Allocate(5000), 0u);
    ASSERT_EQ(calls.args.size(), 3u); // one less than the maximum retries (4)
    EXPECT_EQ(calls.args[0], (std::pair<size_t, size_t>{5000, 5008}));
    calls.args.clear();
    EXPECT_EQ(f.heap.AllocateAligned(5000, 64, 0), 0u);
    ASSERT_EQ(calls.args.size(), 3u);
    EXPECT_EQ(calls.args[0], (std::pair<size_t, size_t>{5008, 5072}));
    calls.args.clear();
    calls.addCore = true;
    EXPECT_EQ(f.heap.Allocate(5000), 0x70000000u);
    EXPECT_EQ(calls.args.size(), 1u);
    f.heap.SetOption(DetachedHeaderAllocator::kOptionMaxFailureRetries, 1);
    calls.args.clear();
    EXPECT_EQ(f.heap.Allocate(10 * MB), 0u);
    EXPECT_TRUE(calls.args.empty());

    // Without records: the split is skipped and the whole block used; AddCore fails.
    Fixture g(kBase, 4096);
    g.heap.Release(g.heap.Allocate(16)); // the hash buckets exist
    g.records.failAfter = 0;
    const Address a = g.heap.Allocate(16);
    EXPECT_EQ(g.heap.UsableSize(a), 4096);
    EXPECT_FALSE(g.heap.AddCore(0x80000000, 4096));
    g.records.failAfter = -1;
    g.heap.Release(a);

    // AllocateMultiple gives back what it obtained when one block fails.
    const size_t sizes[] = {100, 200, 8000};
    Address results[3] = {};
    EXPECT_EQ(g.heap.AllocateMultiple(3, sizes, nullptr, nullptr, results), nullptr);
    EXPECT_EQ(g.heap.LargestFreeBlock(), 4096u);
    const size_t fits[] = {100, 200, 300};
    const size_t alignments[] = {0, 256, 0};
    ASSERT_EQ(g.heap.AllocateMultiple(3, fits, alignments, nullptr, results), results);
    EXPECT_EQ(results[1] % 256, 0u);
    for (Address r : results)
        EXPECT_EQ(g.heap.FindBlock(r, 1), r);
}

TEST(DetachedHeaderAllocatorTest, FindBlockModesAndOptions)
{
    Fixture f(kBase, 4096);
    const Address a = f.heap.Allocate(100);
    const Address aligned = f.heap.AllocateAligned(16, 256, 0);
    ASSERT_GT(aligned, kBase + 128);
    struct Case
    {
        Address address;
        int32_t mode;
        Address expected;
    };
    const Case cases[] = {
        {a, 1, a},          {a + 8, 1, 0},        {a + 8, 0, a},         {a + 8, -1, a + 8},
        {a + 8, 2, a},      {kBase + 4000, 0, 0}, {kBase + 5000, -1, 0}, {aligned, 0, aligned},
        {kBase - 16, 2, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.heap.FindBlock(c.address, c.mode), c.expected)
            << std::hex << c.address << " mode " << std::dec << c.mode;
    // The free block above answers its start in the any-state mode.
    const Address freeStart = Walk(f.heap, DetachedHeaderAllocator::kWalkFree).back().record->start;
    EXPECT_EQ(f.heap.FindBlock(freeStart + 32, 2), freeStart);

    using D = DetachedHeaderAllocator;
    EXPECT_EQ(f.heap.GetOption(D::kOptionLock), 1);
    EXPECT_EQ(f.heap.GetOption(D::kOptionReadOnlyOne), 1);
    EXPECT_EQ(f.heap.GetOption(D::kOptionMaxFailureRetries), 4);
    f.heap.SetOption(D::kOptionSecondFlag, 5);
    EXPECT_EQ(f.heap.GetOption(D::kOptionSecondFlag), 1);
    f.heap.SetOption(D::kOptionLock, 0);
    EXPECT_EQ(f.heap.GetOption(D::kOptionLock), 0);
    EXPECT_EQ(f.heap.Allocate(16) != 0, true);
    f.heap.SetOption(D::kOptionLock, 1);
    EXPECT_EQ(f.heap.GetOption(D::kOptionLock), 1);
    f.heap.LockBarrier();
}

TEST(DetachedHeaderAllocatorTest, DescribeAndTrace)
{
    std::vector<unsigned char> memory(4096 + 16);
    const Address base = (reinterpret_cast<Address>(memory.data()) + 15) & ~Address(15);
    Fixture f(base, 4096);
    const Address a = f.heap.Allocate(40);
    std::memcpy(reinterpret_cast<void*>(a), "wave data", 9);

    char address[40];
    std::snprintf(address, sizeof(address), "addr: 0x%012llx\t",
                  static_cast<unsigned long long>(a));
    char line[1000];
    EXPECT_EQ(f.heap.DescribeBlock(a, line, 23), 0u);
    EXPECT_EQ(f.heap.DescribeBlock(a, line, 24), 21u); // the address figure: written
    EXPECT_EQ(std::string(line), address);
    f.heap.DescribeBlock(a, line, sizeof(line));
    EXPECT_EQ(std::string(line), std::string(address) + "size:         48 (      30)\t");
    f.heap.SetOption(DetachedHeaderAllocator::kOptionDescribeData, 1);
    f.heap.DescribeBlock(a, line, sizeof(line), true);
    EXPECT_NE(std::string(line).find("data: 77 61 76 65 20 64 61 74 61 "), std::string::npos);
    EXPECT_NE(std::string(line).find("\twave data"), std::string::npos);
    EXPECT_EQ(std::string(line).back(), '\n');
    f.heap.SetOption(DetachedHeaderAllocator::kOptionDescribeData, 0);
    f.heap.DescribeBlock(a + 48, line, sizeof(line));
    EXPECT_NE(std::string(line).find("size:       4048 (     fd0)\t<space>\t"), std::string::npos);
    EXPECT_EQ(f.heap.DescribeBlock(base + 8192, line, sizeof(line)), 0u);

    std::vector<std::string> lines;
    f.heap.TraceBlocks([](void* context, const char* text)
                       { static_cast<std::vector<std::string>*>(context)->push_back(text); },
                       &lines, kAll);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind(address, 0), 0u);
    EXPECT_NE(lines[1].find("<space>"), std::string::npos);
}

TEST(DetachedHeaderAllocatorTest, RandomOperationsKeepCoresTiled)
{
    Fixture f(kBase, 4 * MB);
    ASSERT_TRUE(f.heap.AddCore(kBase + 8 * MB, 1 * MB));
    std::mt19937 random(99);
    std::map<Address, size_t> live;
    for (int step = 0; step < 20000; ++step)
    {
        if (live.empty() || random() % 100 < 55)
        {
            const size_t size = random() % 5000;
            const uint32_t flags = random() % 3 == 0 ? DetachedHeaderAllocator::kFlagHigh : 0;
            const Address a = random() % 4 == 0
                                  ? f.heap.AllocateAligned(size, size_t(16) << (random() % 6),
                                                           (random() % 3) * 8, flags)
                                  : f.heap.Allocate(size, flags);
            if (a)
                live[a] = size;
        }
        else
        {
            auto it = live.begin();
            std::advance(it, random() % live.size());
            f.heap.Release(it->first);
            live.erase(it);
        }
        if (step % 5000 == 0 || step == 19999)
        {
            Address previousEnd = 0;
            for (const auto& [a, size] : live)
            {
                ASSERT_GE(a, previousEnd);
                ASSERT_GE(f.heap.UsableSize(a), static_cast<int64_t>(size));
                previousEnd = a + size;
            }
            // Both cores tiled by their blocks, no two free blocks side by side.
            Address core = 0, at = 0;
            bool lastFree = false;
            for (const auto& e : Walk(f.heap, kAll))
            {
                if (e.core != core)
                {
                    core = e.core;
                    at = core;
                    lastFree = false;
                }
                ASSERT_EQ(e.record->start, at);
                const bool isFree = e.type == DetachedHeaderAllocator::kWalkFree;
                ASSERT_FALSE(isFree && lastFree);
                lastFree = isFree;
                at += e.size;
            }
        }
    }
    for (const auto& [a, size] : live)
        f.heap.Release(a);
    EXPECT_EQ(Walk(f.heap, kAll).size(), 2u);
    EXPECT_EQ(f.records.live, 2 + 2); // two block records, the second core record, the buckets
}

TEST(DetachedHeaderAllocatorTest, ThreadsShareOneAllocator)
{
    Fixture f(kBase, 16 * MB);
    auto work = [&f](uint32_t seed)
    {
        std::mt19937 random(seed);
        std::vector<Address> mine;
        for (int i = 0; i < 3000; ++i)
        {
            if (mine.size() < 50 && random() % 2)
            {
                if (Address a = f.heap.Allocate(random() % 3000, random() % 2))
                    mine.push_back(a);
            }
            else if (!mine.empty())
            {
                f.heap.Release(mine.back());
                mine.pop_back();
            }
        }
        for (Address a : mine)
            f.heap.Release(a);
    };
    std::thread one(work, 1), two(work, 2);
    for (int i = 0; i < 20; ++i)
        Walk(f.heap, kAll);
    one.join();
    two.join();
    EXPECT_EQ(f.heap.LargestFreeBlock(), 16 * MB);
}

TEST(DetachedHeaderAllocatorTest, ShutdownReleasesRecordsAndCores)
{
    Records records;
    int releasedCores = 0;
    {
        DetachedHeaderAllocator heap;
        auto onRelease = [](DetachedHeaderAllocator*, Address, size_t, void* context)
        { ++*static_cast<int*>(context); };
        ASSERT_TRUE(heap.Init(RecordAllocate, RecordRelease, &records, kBase, MB, onRelease,
                              &releasedCores));
        heap.AddCore(0x20000000, MB, onRelease, &releasedCores);
        for (int i = 0; i < 100; ++i)
            heap.Allocate(100, i % 2);
        EXPECT_GT(records.live, 100);
        heap.Shutdown();
        EXPECT_EQ(records.live, 0);
        EXPECT_EQ(releasedCores, 2);
        EXPECT_FALSE(heap.IsInitialized());
        // It may be initialized again, with its lock.
        ASSERT_TRUE(heap.Init(RecordAllocate, RecordRelease, &records, kBase, MB));
        EXPECT_EQ(heap.GetOption(DetachedHeaderAllocator::kOptionLock), 1);
        EXPECT_EQ(heap.Allocate(16), kBase);
        // Default record functions (the library heap) when none are given.
        DetachedHeaderAllocator plain;
        ASSERT_TRUE(plain.Init(nullptr, nullptr, nullptr, 0x1000, 4096));
        EXPECT_EQ(plain.Allocate(16, 1), 0x1000u + 4096 - 16);
    }
    EXPECT_EQ(records.live, 0);
}

// Tests of GeneralAllocator: chunk sizing, merging, the top chunk and the high/low boundary,
// mapped chunks, core growth and release, aligned and multiple allocation, options, handlers,
// and a randomized stress against a shadow model that checks for overlaps and lost bytes.
#include "External/Qv/Allocator/GeneralAllocator.h"

#include "Platform/System/System.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <thread>
#include <vector>

using Qv::Allocator::GeneralAllocator;

namespace
{

constexpr size_t KB = 1024;
constexpr size_t MB = 1024 * 1024;
// An allocator whose first core is exactly `size` bytes (the header, fence and rounding fit in
// the 128 bytes given up); later cores are reserved in 64 KB steps.
class SizedAllocator : public GeneralAllocator
{
public:
    explicit SizedAllocator(size_t size)
    {
        SetOption(kOptionCoreReserveSize, 64 * 1024);
        Init(nullptr, size - 128);
    }
};

struct ListenerLog
{
    size_t added = 0;
    size_t removed = 0;
    int calls = 0;
};

void RecordCore(void* context, void*, size_t size, int added)
{
    auto* log = static_cast<ListenerLog*>(context);
    ++log->calls;
    (added ? log->added : log->removed) += size;
}

struct AssertLog
{
    int count = 0;
};

void RecordAssert(void* context, const char*)
{
    ++static_cast<AssertLog*>(context)->count;
}

// Sum of chunk overheads that are neither in-use nor free chunks: per core the header and fence.
void ExpectCoresAccountedFor(GeneralAllocator& allocator)
{
    GeneralAllocator::Usage usage;
    allocator.GetUsage(usage);
    EXPECT_EQ(usage.inUseChunkBytes + usage.freeChunkBytes +
                  usage.coreCount *
                      (GeneralAllocator::kCoreHeaderSize + GeneralAllocator::kFenceSize),
              usage.committedBytes);
}

uintptr_t Address(const void* p)
{
    return reinterpret_cast<uintptr_t>(p);
}

} // namespace

TEST(GeneralAllocatorTest, RequestSizesMapToChunkSizes)
{
    SizedAllocator allocator(1 * MB);
    struct Case
    {
        size_t request;
        size_t chunk;
        int64_t usable;
    };
    // The smallest chunk holds a header and two list pointers: 24 bytes, 20 usable.
    const Case cases[] = {{0, 24, 20},     {1, 24, 20},       {12, 24, 20},    {13, 24, 20},
                          {20, 24, 20},    {21, 32, 28},      {100, 104, 100}, {500, 504, 500},
                          {508, 512, 508}, {4000, 4008, 4004}};
    for (const Case& c : cases)
    {
        void* p = allocator.Allocate(c.request);
        ASSERT_NE(p, nullptr) << c.request;
        EXPECT_EQ(Address(p) % 8, 0u);
        EXPECT_EQ(allocator.ChunkSizeOf(p), c.chunk) << c.request;
        EXPECT_EQ(allocator.UsableSize(p), c.usable) << c.request;
        std::memset(p, 0x5A, static_cast<size_t>(c.usable));
        allocator.Release(p);
        EXPECT_EQ(allocator.UsableSize(p), -1) << "released chunk reads as not in use";
    }
    ExpectCoresAccountedFor(allocator);
}

TEST(GeneralAllocatorTest, NeighboursMergeAndTopGrows)
{
    SizedAllocator allocator(1 * MB);
    const size_t topBefore = allocator.LargestFreeBlock();
    void* a = allocator.Allocate(100);
    void* b = allocator.Allocate(200);
    void* c = allocator.Allocate(300);
    void* guard = allocator.Allocate(40);
    EXPECT_EQ(allocator.LargestFreeBlock(), topBefore - 104 - 208 - 304 - 48);

    allocator.Release(a);
    allocator.Release(b);
    GeneralAllocator::Usage usage;
    allocator.GetUsage(usage);
    EXPECT_EQ(usage.freeChunkCount, 2u) << "a and b form one chunk beside the top";
    EXPECT_EQ(usage.inUseChunkCount, 2u);

    // A new request of exactly a + b comes from the merged chunk.
    void* ab = allocator.Allocate(104 + 208 - 4);
    EXPECT_EQ(ab, a);
    allocator.Release(ab);

    // Freeing the last block next to the top enlarges the top.
    const size_t top = allocator.LargestFreeBlock();
    allocator.Release(guard);
    EXPECT_EQ(allocator.LargestFreeBlock(), top + 48);
    allocator.Release(c);
    EXPECT_EQ(allocator.LargestFreeBlock(), topBefore) << "everything merged back into the top";
    allocator.GetUsage(usage);
    EXPECT_EQ(usage.freeChunkCount, 1u);
    EXPECT_EQ(usage.inUseChunkCount, 0u);
}

TEST(GeneralAllocatorTest, HighAndLowTakeOppositeEndsOfSingleCore)
{
    SizedAllocator allocator(8 * MB);
    GeneralAllocator::Usage usage;
    allocator.GetUsage(usage);
    ASSERT_EQ(usage.coreCount, 1u);

    void* low = allocator.Allocate(1 * MB);
    void* high = allocator.Allocate(1 * MB, GeneralAllocator::kFlagHigh);
    ASSERT_NE(low, nullptr);
    ASSERT_NE(high, nullptr);
    EXPECT_LT(Address(low), Address(high));
    // The high block ends at the end of the core (just before the fence).
    const size_t chunk = allocator.ChunkSizeOf(high);
    const uintptr_t coreStart = Address(low) - 8 - GeneralAllocator::kCoreHeaderSize;
    EXPECT_EQ(Address(high) - 8 + chunk,
              coreStart + usage.committedBytes - GeneralAllocator::kFenceSize);
    EXPECT_EQ(allocator.MappedCount(), 0u);

    // A small low block freed below the boundary is not used for a high request.
    void* small = allocator.Allocate(64);
    void* separator = allocator.Allocate(64);
    allocator.Release(small);
    void* highSmall = allocator.Allocate(64, GeneralAllocator::kFlagHigh);
    EXPECT_NE(highSmall, small);
    EXPECT_GT(Address(highSmall), Address(separator));
    void* lowSmall = allocator.Allocate(64);
    EXPECT_EQ(lowSmall, small);

    // A second core disables the boundary: both sides then take whatever fits.
    alignas(16) static unsigned char buffer[256 * KB];
    ASSERT_TRUE(allocator.AddCore(buffer, sizeof(buffer)));
    void* afterLow = allocator.Allocate(1000);
    void* afterHigh = allocator.Allocate(1000, GeneralAllocator::kFlagHigh);
    // The old top joined the unsorted list; both come from its low end now.
    EXPECT_LT(Address(afterLow), Address(high));
    EXPECT_EQ(Address(afterHigh), Address(afterLow) + 1008);
    for (void* p : {low, high, separator, highSmall, lowSmall, afterLow, afterHigh})
        allocator.Release(p);
    ExpectCoresAccountedFor(allocator);
}

TEST(GeneralAllocatorTest, LargeRequestTheHeapCannotServeIsMapped)
{
    SizedAllocator allocator(256 * KB);
    ListenerLog log;
    allocator.SetCoreListener(RecordCore, &log);
    allocator.SetOption(GeneralAllocator::kOptionMappedPageSize, 64 * KB);

    struct Case
    {
        size_t request;
        size_t mapping;
    };
    // Header, 24-byte trailer and slack: request + 38 rounded up to the mapped page size.
    const Case cases[] = {
        {300 * KB, 320 * KB}, {320 * KB - 38, 320 * KB}, {320 * KB - 37, 384 * KB}};
    for (const Case& c : cases)
    {
        void* p = allocator.Allocate(c.request);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(allocator.MappedCount(), 1u);
        EXPECT_EQ(allocator.MappedBytes(), c.mapping) << c.request;
        EXPECT_EQ(allocator.UsableSize(p), static_cast<int64_t>(c.mapping - 32));
        std::memset(p, 1, c.request);
        Platform::VmRegionInfo info{};
        ASSERT_TRUE(Platform::vmQuery(p, info));
        EXPECT_EQ(info.allocationBase, static_cast<char*>(p) - 8);
        allocator.Release(p);
        EXPECT_EQ(allocator.MappedCount(), 0u);
        EXPECT_EQ(allocator.MappedBytes(), 0u);
        ASSERT_TRUE(Platform::vmQuery(static_cast<char*>(p) - 8, info));
        EXPECT_EQ(info.state, Platform::VmState::Free) << "a mapping goes straight back";
    }
    EXPECT_EQ(log.added, log.removed);

    // The mapped flag asks for a mapping even for a small request.
    void* forced = allocator.Allocate(100, GeneralAllocator::kFlagMapped);
    EXPECT_EQ(allocator.MappedCount(), 1u);
    // Reallocation keeps a mapping while it fits, and moves it when it does not.
    EXPECT_EQ(allocator.Reallocate(forced, 1000), forced);
    std::memset(forced, 0x42, 1000);
    void* moved = allocator.Reallocate(forced, 200 * KB);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(moved)[999], 0x42);
    allocator.Release(moved);
    EXPECT_EQ(allocator.MappedCount(), 0u);
}

TEST(GeneralAllocatorTest, EmptyLaterCoresGoBackFirstCoreStays)
{
    SizedAllocator allocator(256 * KB);
    ListenerLog log;
    allocator.SetCoreListener(RecordCore, &log);
    allocator.SetOption(GeneralAllocator::kOptionMappedThreshold, 64 * MB); // no mappings
    GeneralAllocator::Usage usage;
    allocator.GetUsage(usage);
    const size_t firstCommitted = usage.committedBytes;

    std::vector<void*> blocks;
    for (int i = 0; i < 40; ++i)
        blocks.push_back(allocator.Allocate(16 * KB));
    allocator.GetUsage(usage);
    EXPECT_GE(usage.coreCount, 2u);
    EXPECT_GT(log.added, 0u);
    ExpectCoresAccountedFor(allocator);

    for (void* p : blocks)
        allocator.Release(p);
    // Releases of 256 KB or more next to a fence trim on their own; a final explicit call
    // catches anything left.
    allocator.ReleaseEmptyCores();
    allocator.GetUsage(usage);
    EXPECT_EQ(usage.coreCount, 1u);
    EXPECT_EQ(usage.committedBytes, firstCommitted);
    EXPECT_EQ(usage.inUseChunkCount, 0u);
    EXPECT_EQ(usage.freeChunkCount, 1u);
    EXPECT_EQ(log.added, log.removed);
    EXPECT_EQ(allocator.LargestFreeBlock(),
              firstCommitted - GeneralAllocator::kCoreHeaderSize - GeneralAllocator::kFenceSize);
}

TEST(GeneralAllocatorTest, ReleaseOfLargeBlockTrimsItsCore)
{
    SizedAllocator allocator(64 * KB);
    allocator.SetOption(GeneralAllocator::kOptionMappedThreshold, 64 * MB);
    allocator.SetOption(GeneralAllocator::kOptionCoreReserveSize, 64 * KB);
    void* filler = allocator.Allocate(60 * KB);
    void* big = allocator.Allocate(600 * KB); // a core of its own
    GeneralAllocator::Usage usage;
    allocator.GetUsage(usage);
    ASSERT_EQ(usage.coreCount, 2u);
    allocator.Release(big); // >= trim threshold and next to the fence: the core goes back
    allocator.GetUsage(usage);
    EXPECT_EQ(usage.coreCount, 1u);
    allocator.Release(filler);
}

TEST(GeneralAllocatorTest, CoreGrowthCommitsInsideReservationFirst)
{
    SizedAllocator allocator(64 * KB);
    allocator.SetOption(GeneralAllocator::kOptionMappedThreshold, 64 * MB);
    allocator.SetOption(GeneralAllocator::kOptionCoreReserveSize, 8 * MB);
    allocator.SetOption(GeneralAllocator::kOptionCoreCommitIncrement, 256 * KB);
    void* a = allocator.Allocate(60 * KB);
    void* b = allocator.Allocate(100 * KB); // new core: 8 MB reserved, 256 KB committed
    GeneralAllocator::Usage usage;
    allocator.GetUsage(usage);
    ASSERT_EQ(usage.coreCount, 2u);
    const size_t committed = usage.committedBytes;
    EXPECT_EQ(usage.reservedBytes, 64 * KB + 8 * MB);

    std::vector<void*> more;
    for (int i = 0; i < 10; ++i)
        more.push_back(allocator.Allocate(100 * KB));
    allocator.GetUsage(usage);
    EXPECT_EQ(usage.coreCount, 2u) << "the second core grew instead of a third appearing";
    EXPECT_GT(usage.committedBytes, committed);
    ExpectCoresAccountedFor(allocator);
    for (void* p : more)
        allocator.Release(p);
    allocator.Release(b);
    allocator.Release(a);
    allocator.ReleaseEmptyCores();
    allocator.GetUsage(usage);
    EXPECT_EQ(usage.coreCount, 1u);
}

TEST(GeneralAllocatorTest, InitialCoreOfTheProcessHeapSize)
{
    GeneralAllocator allocator(nullptr, GeneralAllocator::kProcessHeapDefaultReservedSize);
    GeneralAllocator::Usage usage;
    allocator.GetUsage(usage);
    EXPECT_EQ(usage.coreCount, 1u);
    EXPECT_EQ(usage.reservedBytes, 96 * MB);
    EXPECT_EQ(usage.committedBytes, 96 * MB);
    EXPECT_EQ(GeneralAllocator::ProcessHeapInitialReservedSize(),
              GeneralAllocator::kProcessHeapDefaultReservedSize)
        << "the test program exports no size function";
}

TEST(GeneralAllocatorTest, ReallocateGrowsIntoTopAndSuccessor)
{
    SizedAllocator allocator(1 * MB);
    void* p = allocator.Allocate(100);
    std::memset(p, 7, 100);
    void* grown = allocator.Reallocate(p, 5000);
    EXPECT_EQ(grown, p) << "next to the top: grows in place";
    EXPECT_EQ(static_cast<unsigned char*>(grown)[99], 7);

    void* next = allocator.Allocate(2000);
    void* fence = allocator.Allocate(100);
    allocator.Release(next);
    void* intoSuccessor = allocator.Reallocate(grown, 6000);
    EXPECT_EQ(intoSuccessor, p) << "the free successor suffices";

    // Shrinking keeps the place and gives back the tail.
    void* shrunk = allocator.Reallocate(intoSuccessor, 100);
    EXPECT_EQ(shrunk, p);
    EXPECT_EQ(allocator.ChunkSizeOf(shrunk), 104u);

    // A block that cannot grow in place moves and keeps its content.
    void* blocker = allocator.Allocate(40);
    (void)blocker;
    std::memset(fence, 9, 100);
    void* moved = allocator.Reallocate(fence, 20000);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(moved)[99], 9);
    EXPECT_EQ(allocator.Reallocate(nullptr, 10) != nullptr, true) << "null reallocates as allocate";
    ExpectCoresAccountedFor(allocator);
}

TEST(GeneralAllocatorTest, AlignedAllocations)
{
    SizedAllocator allocator(4 * MB);
    struct Case
    {
        size_t size;
        size_t alignment;
        size_t offset;
        uint32_t flags;
    };
    const uint32_t search = GeneralAllocator::kFlagEndFit | GeneralAllocator::kFlagAlignedSearch;
    const Case cases[] = {
        {24, 32, 0, 0},
        {1, 16, 0, 0},
        {100, 64, 0, 0},
        {1000, 4096, 0, 0},
        {50, 64, 8, 0},
        {50, 64, 16, 0},
        {70, 48, 0, 0},
        {200 * KB, 64 * KB, 0, 0},
        {24, 8, 0, GeneralAllocator::kFlagForceAligned},
        {300, 128, 0, search},
        {300, 128, 0, search | GeneralAllocator::kFlagHigh},
        {300, 256, 0, search | GeneralAllocator::kFlagHigh | GeneralAllocator::kFlagAlignSteer},
    };
    std::vector<void*> keep;
    for (int round = 0; round < 3; ++round)
        for (const Case& c : cases)
        {
            size_t a = 16;
            while (a < c.alignment)
                a <<= 1;
            void* p = allocator.AllocateAligned(c.size, c.alignment, c.offset, c.flags);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ((Address(p) + c.offset) % a, 0u) << c.size << " " << c.alignment;
            EXPECT_GE(allocator.UsableSize(p), static_cast<int64_t>(c.size));
            std::memset(p, 0xA5, c.size);
            keep.push_back(p);
            // Leave holes so later rounds find aligned chunks in the bins.
            if (keep.size() % 3 == 0)
            {
                allocator.Release(keep.front());
                keep.erase(keep.begin());
            }
        }
    ExpectCoresAccountedFor(allocator);
    for (void* p : keep)
        allocator.Release(p);
    ExpectCoresAccountedFor(allocator);
    GeneralAllocator::Usage usage;
    allocator.GetUsage(usage);
    EXPECT_EQ(usage.inUseChunkCount, 0u);
    EXPECT_EQ(usage.freeChunkCount, 1u);
}

TEST(GeneralAllocatorTest, AlignedSearchTakesLowChunkFarBelowTopAndTopFirstSkipsBins)
{
    SizedAllocator allocator(64 * MB);
    const uint32_t search = GeneralAllocator::kFlagEndFit | GeneralAllocator::kFlagAlignedSearch;
    void* hole = allocator.Allocate(1000);
    void* keep = allocator.Allocate(100);
    void* big = allocator.Allocate(30 * MB); // moves the top more than 20 MB above the hole
    allocator.Release(hole);
    void* aligned = allocator.AllocateAligned(200, 64, 0, search);
    EXPECT_EQ(Address(aligned) % 64, 0u);
    EXPECT_GE(Address(aligned), Address(hole) - 8);
    EXPECT_LT(Address(aligned), Address(hole) + 1000);

    // Top first: a free chunk of the exact size is passed over for the top.
    void* a = allocator.Allocate(300);
    void* b = allocator.Allocate(40);
    allocator.Release(a);
    void* fromTop = allocator.Allocate(300, GeneralAllocator::kFlagTopFirst);
    EXPECT_GT(Address(fromTop), Address(b));
    void* fromBin = allocator.Allocate(300);
    EXPECT_EQ(fromBin, a);

    // An internal allocation is marked as such in its chunk.
    void* internal = allocator.Allocate(50, GeneralAllocator::kFlagInternal);
    EXPECT_NE(static_cast<uint32_t*>(internal)[-1] & GeneralAllocator::kIsInternal, 0u);
    for (void* p : {keep, big, aligned, b, fromTop, fromBin, internal})
        allocator.Release(p);
    ExpectCoresAccountedFor(allocator);
    GeneralAllocator::Usage usage;
    allocator.GetUsage(usage);
    EXPECT_EQ(usage.inUseChunkCount, 0u);
}

TEST(GeneralAllocatorTest, ZeroedAndMultiple)
{
    SizedAllocator allocator(1 * MB);
    void* dirty = allocator.Allocate(4000);
    std::memset(dirty, 0xFF, 4000);
    allocator.Release(dirty);
    auto* zero = static_cast<unsigned char*>(allocator.AllocateZeroed(10, 400));
    ASSERT_NE(zero, nullptr);
    EXPECT_TRUE(std::all_of(zero, zero + 4000, [](unsigned char b) { return b == 0; }));
    EXPECT_EQ(allocator.AllocateZeroed(SIZE_MAX / 2, 4), nullptr) << "count x size wraps";

    const size_t sizes[] = {10, 100, 1000};
    void** blocks = allocator.AllocateMultiple(3, sizes, false, nullptr);
    ASSERT_NE(blocks, nullptr);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_GE(allocator.UsableSize(blocks[i]), static_cast<int64_t>(sizes[i]));
        std::memset(blocks[i], i, sizes[i]);
    }
    EXPECT_EQ(Address(blocks[1]), Address(blocks[0]) + 24);
    EXPECT_EQ(Address(blocks[2]), Address(blocks[1]) + 104);
    EXPECT_GE(allocator.UsableSize(blocks), static_cast<int64_t>(3 * sizeof(void*)));
    for (int i = 0; i < 3; ++i)
        allocator.Release(blocks[i]);
    allocator.Release(blocks);

    void* mine[4];
    const size_t one = 50;
    ASSERT_EQ(allocator.AllocateMultiple(4, &one, true, mine), mine);
    for (void* p : mine)
    {
        EXPECT_GE(allocator.UsableSize(p), 50);
        allocator.Release(p);
    }
    EXPECT_EQ(allocator.AllocateMultiple(0, sizes, false, mine), mine);
    void** empty = allocator.AllocateMultiple(0, sizes, false, nullptr);
    EXPECT_NE(empty, nullptr);
    allocator.Release(empty);
    allocator.Release(zero);
    GeneralAllocator::Usage usage;
    allocator.GetUsage(usage);
    EXPECT_EQ(usage.inUseChunkCount, 0u);
}

TEST(GeneralAllocatorTest, UserCoresAndAddCoreLimits)
{
    alignas(16) static unsigned char buffer[64 * KB];
    struct Released
    {
        int calls = 0;
        size_t size = 0;
    } released;
    auto releaseFunction = [](GeneralAllocator*, void*, size_t size, void* context)
    {
        auto* r = static_cast<Released*>(context);
        ++r->calls;
        r->size = size;
    };
    {
        GeneralAllocator allocator;
        EXPECT_FALSE(allocator.AddCore(buffer, 63));
        EXPECT_FALSE(allocator.AddCore(nullptr, 4096));
        EXPECT_FALSE(allocator.AddCore(buffer, 64))
            << "too small for a header, a chunk and a fence";
        allocator.SetOption(GeneralAllocator::kOptionSystemCores, 0);
        ASSERT_TRUE(
            allocator.AddCore(buffer, sizeof(buffer) - 8, true, false, releaseFunction, &released));
        void* p = allocator.Allocate(1000);
        EXPECT_GE(Address(p), Address(buffer));
        EXPECT_LT(Address(p), Address(buffer) + sizeof(buffer));
        EXPECT_EQ(allocator.Allocate(100 * KB), nullptr) << "no system cores, no mappings";
        allocator.Release(p);
        EXPECT_EQ(released.calls, 0) << "the only core holds the top; it is released at shutdown";
    }
    EXPECT_EQ(released.calls, 1);
    EXPECT_EQ(released.size, sizeof(buffer) - 16);
}

TEST(GeneralAllocatorTest, FailureHandlerRetriesWithLockReleased)
{
    alignas(16) static unsigned char buffer[32 * KB];
    GeneralAllocator allocator(buffer, sizeof(buffer));
    allocator.SetOption(GeneralAllocator::kOptionSystemCores, 0);
    struct State
    {
        GeneralAllocator* allocator;
        void* victim;
        int calls;
    } state{&allocator, allocator.Allocate(20 * KB), 0};
    auto handler = [](GeneralAllocator* a, size_t requested, size_t plus64, void* context)
    {
        auto* s = static_cast<State*>(context);
        EXPECT_EQ(plus64, requested + 64);
        ++s->calls;
        std::thread other([a] { a->LockBarrier(); }); // would deadlock if the lock were held
        other.join();
        if (s->victim)
        {
            a->Release(s->victim);
            s->victim = nullptr;
            return true;
        }
        return false;
    };
    allocator.SetFailureHandler(handler, &state);
    void* p = allocator.Allocate(20 * KB);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(state.calls, 1);

    // Without anything to free the handler is called at most retries - 1 times.
    allocator.SetFailureHandler(
        [](GeneralAllocator*, size_t, size_t, void* context)
        {
            ++*static_cast<int*>(context);
            return true;
        },
        &state.calls);
    state.calls = 0;
    allocator.SetOption(GeneralAllocator::kOptionMaxFailureRetries, 5);
    EXPECT_EQ(allocator.Allocate(30 * KB), nullptr);
    EXPECT_EQ(state.calls, 4);
    allocator.Release(p);
}

TEST(GeneralAllocatorTest, OptionsTable)
{
    SizedAllocator allocator(64 * KB);
    // Unknown ids are ignored; known ones take effect as observable through behaviour.
    allocator.SetOption(2, 123);
    allocator.SetOption(999, 1);
    allocator.SetOption(GeneralAllocator::kOptionLockBarrier, 0);
    allocator.SetOption(GeneralAllocator::kOptionLock, 0);
    void* p = allocator.Allocate(100);
    EXPECT_NE(p, nullptr) << "works without a lock";
    allocator.SetOption(GeneralAllocator::kOptionLock, 1);
    allocator.Release(p);

    allocator.SetOption(GeneralAllocator::kOptionMappedThreshold, 64 * KB);
    allocator.SetOption(GeneralAllocator::kOptionMappedPageSize, 64 * KB);
    void* mapped = allocator.Allocate(64 * KB);
    EXPECT_EQ(allocator.MappedCount(), 1u);
    allocator.Release(mapped);
    allocator.SetOption(GeneralAllocator::kOptionMaxMappedCount, 0);
    void* notMapped = allocator.Allocate(64 * KB);
    EXPECT_EQ(allocator.MappedCount(), 0u);
    allocator.Release(notMapped);

    // Freed chunks straight into their bins behave the same to callers.
    allocator.SetOption(GeneralAllocator::kOptionFreeToUnsorted, 0);
    void* a = allocator.Allocate(200);
    void* b = allocator.Allocate(200);
    allocator.Release(a);
    EXPECT_EQ(allocator.Allocate(200), a);
    allocator.Release(a);
    allocator.Release(b);
    ExpectCoresAccountedFor(allocator);
}

TEST(GeneralAllocatorTest, HeapEntryFormsAdjustSizes)
{
    struct Case
    {
        size_t in;
        size_t out;
    };
    const Case cases[] = {{65399, 65399}, {65400, 65656}, {131000, 131256},
                          {65535, 65791}, {65536, 65536}, {0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(GeneralAllocator::AdjustHeapRequestSize(c.in), c.out) << c.in;

    SizedAllocator allocator(8 * MB);
    allocator.ConfigureAsProcessHeap(false);
    void* low = allocator.HeapAllocAligned(1000, 16);
    void* high = allocator.HeapAllocAligned(200 * KB, 32); // above 128 KB: placed high
    EXPECT_EQ(Address(low) % 16, 0u);
    EXPECT_EQ(Address(high) % 32, 0u);
    EXPECT_GT(Address(high), Address(low) + 4 * MB);
    void* zero = allocator.HeapAllocZeroed(65400);
    EXPECT_GE(allocator.UsableSize(zero), 65656);
    for (void* p : {low, high, zero})
        allocator.Release(p);

    SizedAllocator tool(256 * KB);
    tool.ConfigureAsProcessHeap(true);
    void* big = tool.Allocate(300 * KB);
    EXPECT_EQ(tool.MappedCount(), 1u);
    EXPECT_EQ(tool.MappedBytes(), 320 * KB);
    tool.Release(big);
}

TEST(GeneralAllocatorTest, DoubleReleaseIsReportedNotCorrupting)
{
    SizedAllocator allocator(1 * MB);
    AssertLog log;
    allocator.SetAssertHandler(RecordAssert, &log);
    void* a = allocator.Allocate(100);
    void* b = allocator.Allocate(100);
    allocator.Release(a);
    allocator.Release(a);
    EXPECT_EQ(log.count, 1);
    allocator.Release(b);
    ExpectCoresAccountedFor(allocator);
}

TEST(GeneralAllocatorTest, HooksTypeAndVersion)
{
    struct Seen
    {
        int inits = 0;
        int shutdowns = 0;
    } seen;
    Qv::Allocator::GeneralAllocatorHook hook{nullptr,
                                             [](GeneralAllocator*, int init, void* context)
                                             {
                                                 auto* s = static_cast<Seen*>(context);
                                                 ++(init ? s->inits : s->shutdowns);
                                             },
                                             &seen};
    GeneralAllocator::AddHook(&hook);
    {
        SizedAllocator allocator(64 * KB);
        allocator.Init(nullptr, 64 * KB); // a second Init adds a core but notifies no one
        EXPECT_EQ(seen.inits, 1);
        EXPECT_EQ(allocator.AsInterface(GeneralAllocator::kTypeId), &allocator);
        EXPECT_EQ(allocator.AsInterface(0x8843221Au), nullptr);
        allocator.Shutdown();
        EXPECT_EQ(seen.shutdowns, 1);
        allocator.Init(nullptr, 64 * KB);
        EXPECT_EQ(seen.inits, 2) << "Init after Shutdown notifies again";
    }
    EXPECT_EQ(seen.shutdowns, 2);
    GeneralAllocator::RemoveHook(&hook);
    {
        GeneralAllocator allocator;
    }
    EXPECT_EQ(seen.inits, 2);

    auto version = Qv::Allocator::GetAllocatorLibraryVersion();
    EXPECT_EQ(version.major, 1);
    EXPECT_EQ(version.minor, 17);
    EXPECT_EQ(version.patch, 0);
    EXPECT_TRUE(Qv::Allocator::CheckAllocatorLibraryVersion(1, 17, 0));
    EXPECT_FALSE(Qv::Allocator::CheckAllocatorLibraryVersion(1, 16, 0));
    EXPECT_FALSE(Qv::Allocator::CheckAllocatorLibraryVersion(1, 17, 1));
}

TEST(GeneralAllocatorTest, ShutdownReturnsEverythingToTheSystem)
{
    const size_t before = Platform::vmCommittedBytes();
    {
        GeneralAllocator allocator;
        ListenerLog log;
        allocator.SetCoreListener(RecordCore, &log);
        allocator.SetOption(GeneralAllocator::kOptionCoreReserveSize, 64 * KB);
        allocator.Init(nullptr, 1 * MB - 128);
        for (int i = 0; i < 10; ++i)
            allocator.Allocate(200 * KB);
        allocator.Allocate(100, GeneralAllocator::kFlagMapped);
        allocator.Shutdown();
        EXPECT_EQ(log.added, log.removed);
        EXPECT_FALSE(allocator.IsInitialized());
    }
    EXPECT_EQ(Platform::vmCommittedBytes(), before);
}

TEST(GeneralAllocatorTest, RequestsTooLargeFail)
{
    SizedAllocator allocator(64 * KB);
    EXPECT_EQ(allocator.Allocate(SIZE_MAX), nullptr);
    EXPECT_EQ(allocator.Allocate(size_t(3) << 30), nullptr);
    EXPECT_EQ(allocator.AllocateAligned(SIZE_MAX - 100, 64), nullptr);
    void* p = allocator.Allocate(10);
    EXPECT_EQ(allocator.Reallocate(p, SIZE_MAX), nullptr);
    EXPECT_EQ(allocator.UsableSize(p), 20) << "a failed reallocation leaves the block";
    allocator.Release(p);
    allocator.Release(nullptr);
}

TEST(GeneralAllocatorTest, ThreadsShareOneHeap)
{
    SizedAllocator allocator(4 * MB);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&allocator, t]
            {
                std::mt19937 random(t);
                std::vector<std::pair<unsigned char*, size_t>> mine;
                for (int i = 0; i < 3000; ++i)
                {
                    if (mine.size() < 50 && random() % 3)
                    {
                        size_t n = 1 + random() % 3000;
                        auto* p = static_cast<unsigned char*>(allocator.Allocate(n));
                        ASSERT_NE(p, nullptr);
                        std::memset(p, t + 1, n);
                        mine.emplace_back(p, n);
                    }
                    else if (!mine.empty())
                    {
                        auto [p, n] = mine.back();
                        mine.pop_back();
                        ASSERT_TRUE(
                            std::all_of(p, p + n, [t](unsigned char b) { return b == t + 1; }));
                        allocator.Release(p);
                    }
                }
                for (auto& [p, n] : mine)
                    allocator.Release(p);
            });
    for (auto& thread : threads)
        thread.join();
    GeneralAllocator::Usage usage;
    allocator.GetUsage(usage);
    EXPECT_EQ(usage.inUseChunkCount, 0u);
    ExpectCoresAccountedFor(allocator);
}

// Random allocate / aligned allocate / reallocate / release against a shadow model. Every live
// block is filled with its own byte; the model checks that no two blocks overlap, that contents
// survive every operation, and that the heap accounts for every byte of every core.
class GeneralAllocatorStress : public ::testing::TestWithParam<int>
{
};

TEST_P(GeneralAllocatorStress, ShadowModelFindsNoOverlapAndNoLostByte)
{
    const int variant = GetParam();
    SizedAllocator allocator(512 * KB);
    AssertLog asserts;
    allocator.SetAssertHandler(RecordAssert, &asserts);
    allocator.SetOption(GeneralAllocator::kOptionMappedThreshold, 256 * KB);
    allocator.SetOption(GeneralAllocator::kOptionMappedPageSize, 64 * KB);
    allocator.SetOption(GeneralAllocator::kOptionCoreReserveSize, 1 * MB);
    ListenerLog cores;
    allocator.SetCoreListener(RecordCore, &cores);
    if (variant == 1)
        allocator.SetOption(GeneralAllocator::kOptionFreeToUnsorted, 0);
    if (variant == 2)
        allocator.SetOption(GeneralAllocator::kOptionTrimThreshold, 64 * KB);

    struct Block
    {
        size_t size;
        unsigned char fill;
    };
    std::map<uintptr_t, Block> live; // user address -> block
    std::mt19937 random(1234 + variant);
    unsigned char nextFill = 1;

    auto sizeOf = [&]() -> size_t
    {
        switch (random() % 10)
        {
        case 0:
            return random() % 24;
        case 1:
            return 500 + random() % 2000;
        case 2:
            return 4000 + random() % 40000;
        case 3:
            return random() % 300 == 0 ? 200 * KB + random() % (200 * KB) : 64 + random() % 100;
        default:
            return 16 + random() % 480;
        }
    };
    auto check = [&](uintptr_t at, const Block& block)
    {
        auto* p = reinterpret_cast<unsigned char*>(at);
        for (size_t i = 0; i < block.size; ++i)
            if (p[i] != block.fill)
                return false;
        return true;
    };
    auto insert = [&](void* p, size_t n)
    {
        ASSERT_NE(p, nullptr);
        const uintptr_t at = Address(p);
        ASSERT_GE(allocator.UsableSize(p), static_cast<int64_t>(n));
        auto after = live.lower_bound(at);
        if (after != live.end())
        {
            ASSERT_LE(at + n, after->first) << "overlaps the next block";
        }
        if (after != live.begin())
        {
            auto before = std::prev(after);
            ASSERT_LE(before->first + before->second.size, at) << "overlaps the previous block";
        }
        unsigned char fill = nextFill++;
        if (!nextFill)
            nextFill = 1;
        std::memset(p, fill, n);
        live[at] = Block{n, fill};
    };
    auto pickLive = [&]()
    {
        auto it = live.lower_bound(static_cast<uintptr_t>(random()) * 4096u);
        if (it == live.end())
            it = live.begin();
        return it;
    };

    for (int step = 0; step < 20000; ++step)
    {
        const unsigned op = random() % 100;
        if (live.empty() || (op < 45 && live.size() < 600))
        {
            const size_t n = sizeOf();
            const uint32_t flags = random() % 4 == 0 ? GeneralAllocator::kFlagHigh : 0;
            insert(allocator.Allocate(n, flags), n);
        }
        else if (op < 55)
        {
            const size_t n = sizeOf();
            const size_t alignment = size_t(8) << (random() % 8);
            const uint32_t flags =
                random() % 3 == 0
                    ? (GeneralAllocator::kFlagEndFit | GeneralAllocator::kFlagAlignedSearch |
                       (random() % 2 ? GeneralAllocator::kFlagHigh : 0))
                    : 0;
            void* p = allocator.AllocateAligned(n, alignment, 0, flags);
            ASSERT_EQ(Address(p) % std::max<size_t>(alignment, 8), 0u);
            insert(p, n);
        }
        else if (op < 70)
        {
            auto it = pickLive();
            const Block block = it->second;
            ASSERT_TRUE(check(it->first, block)) << "content changed before reallocation";
            const size_t n = sizeOf();
            void* p = allocator.Reallocate(reinterpret_cast<void*>(it->first), n);
            ASSERT_NE(p, nullptr);
            live.erase(it);
            const size_t kept = std::min(n, block.size);
            auto* bytes = static_cast<unsigned char*>(p);
            for (size_t i = 0; i < kept; ++i)
                ASSERT_EQ(bytes[i], block.fill) << "reallocation lost content";
            insert(p, n);
        }
        else
        {
            auto it = pickLive();
            ASSERT_TRUE(check(it->first, it->second)) << "content changed while live";
            allocator.Release(reinterpret_cast<void*>(it->first));
            live.erase(it);
        }

        if (step % 1000 == 0)
        {
            GeneralAllocator::Usage usage;
            allocator.GetUsage(usage);
            size_t liveChunkBytes = 0;
            size_t liveChunks = 0;
            for (auto& [at, block] : live)
                if (allocator.UsableSize(reinterpret_cast<void*>(at)) + 8 !=
                    static_cast<int64_t>(allocator.ChunkSizeOf(reinterpret_cast<void*>(at))))
                {
                    liveChunkBytes += allocator.ChunkSizeOf(reinterpret_cast<void*>(at));
                    ++liveChunks;
                }
            ASSERT_EQ(usage.inUseChunkBytes, liveChunkBytes) << "in-use bytes match live blocks";
            ASSERT_EQ(usage.inUseChunkCount, liveChunks);
            ExpectCoresAccountedFor(allocator);
        }
    }
    for (auto& [at, block] : live)
    {
        ASSERT_TRUE(check(at, block));
        allocator.Release(reinterpret_cast<void*>(at));
    }
    live.clear();
    EXPECT_EQ(asserts.count, 0);
    EXPECT_GT(cores.calls, 20) << "the run grew, mapped and released memory many times";
    allocator.ReleaseEmptyCores();
    GeneralAllocator::Usage usage;
    allocator.GetUsage(usage);
    EXPECT_EQ(usage.inUseChunkCount, 0u);
    EXPECT_EQ(usage.coreCount, 1u) << "every later core went back";
    EXPECT_EQ(usage.freeChunkCount, 1u) << "the first core is one free chunk again";
    EXPECT_EQ(usage.mappedCount, 0u);
    EXPECT_EQ(allocator.LargestFreeBlock(), usage.committedBytes -
                                                GeneralAllocator::kCoreHeaderSize -
                                                GeneralAllocator::kFenceSize);
    EXPECT_EQ(cores.added, cores.removed) << "everything obtained after start-up went back";
}

INSTANTIATE_TEST_SUITE_P(Variants, GeneralAllocatorStress, ::testing::Values(0, 1, 2));

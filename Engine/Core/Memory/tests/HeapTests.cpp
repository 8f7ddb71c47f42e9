// The engine heaps and the global operators. This binary replaces operator new and delete, so
// GoogleTest itself runs on the engine heaps: every test here is also an integration test.
// With KM_SYSTEM_HEAP the heaps are the C library's, and tests of the real heaps are skipped.
#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Memory/CoreAllocatorAdapter.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Memory/GeneralHeap.h"
#include "Engine/Core/Memory/GlobalNew.h"
#include "Engine/Core/Memory/HeapListener.h"
#include "Engine/Core/Memory/JobMemory.h"
#include "Engine/Core/Memory/PageTable.h"
#include "Engine/Core/Memory/QuitFlag.h"
#include "Engine/Core/Memory/detail/StaticStorage.h"
#include "Engine/Core/Messaging/MessageManager.h"
#include "Engine/Core/Thread/Thread.h"
#include "External/Qv/Allocator/SmallBlockAllocator.h"
#include "External/Qv/Allocator/ThreadCachedSmallBlockAllocator.h"
#include "Platform/System/System.h"
#include "RecordingAllocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

using namespace km;

#define SKIP_WITH_SYSTEM_HEAP()                                                                    \
    do                                                                                             \
    {                                                                                              \
        if (kSystemHeap)                                                                           \
            GTEST_SKIP() << "the engine heaps are the C library's in this build";                  \
    } while (0)

namespace
{

// Hides where a pointer came from, so the compiler does not second-guess deliberate misuse.
template <class T> T* launder(T* p)
{
    T* volatile hidden = p;
    return hidden;
}

bool aligned(const void* p, size_t alignment)
{
    return reinterpret_cast<uintptr_t>(p) % alignment == 0;
}

PageOwnerKind kindOf(const void* p)
{
    uintptr_t word = 0;
    return allocatorKindOfPointer(p, word);
}

Allocator* ownerOf(const void* p)
{
    uintptr_t word = 0;
    return allocatorKindOfPointer(p, word) == PageOwnerKind_Allocator
               ? reinterpret_cast<Allocator*>(word)
               : nullptr;
}

// Allocated by a static constructor and released by a static destructor at exit: the heaps
// must come up for the first and still be there for the second.
struct ExitTimeUser
{
    ExitTimeUser() : m_block(new std::vector<int>(100, 7)), m_startedFirst(memoryStarted()) {}
    ~ExitTimeUser()
    {
        delete m_block;
        void* late = ::operator new(48);
        ::operator delete(late);
    }
    std::vector<int>* m_block;
    bool m_startedFirst;
};
ExitTimeUser s_exitTimeUser;

class CountingListener final : public HeapListener
{
public:
    void trim() override { ++m_trims; }
    void flushThreadCache() override { ++m_flushes; }
    void setLoading(int32_t loading) override { m_loading.push_back(loading); }
    int m_trims = 0;
    int m_flushes = 0;
    std::vector<int32_t> m_loading;
};

} // namespace

// ---- Start-up --------------------------------------------------------------------------------

TEST(MemoryStartup, HeapsAreUpBeforeAnyOtherStaticConstructor)
{
    EXPECT_TRUE(memoryStarted());
    EXPECT_TRUE(s_exitTimeUser.m_startedFirst);
    EXPECT_EQ(s_exitTimeUser.m_block->at(99), 7);
    EXPECT_NE(currentMessageManager(), nullptr);
    ASSERT_NE(currentThread(), nullptr);
    EXPECT_STREQ(currentThread()->getName(), "Main");
}

TEST(MemoryStartup, TheNineHeapListeners)
{
    // The default heap object, the four named heaps, the small-block heap, the general heap and
    // its two statistics listeners. Without the real heaps the small-block and general heaps
    // are absent. Later subsystems (the scratch pool) may have added theirs behind these.
    const uint32_t expected = kSystemHeap ? 7u : 9u;
    ASSERT_GE(heapListenerCount(), expected);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < expected; ++i)
    {
        HeapDescription info;
        if (heapListenerAt(i)->describe(info))
        {
            names.push_back(info.name);
            if (names.back() == "Virtual Address Space")
            {
                EXPECT_EQ(info.figure0, 0u);
            }
            // Every small-block page commit counts, and the heaps have committed some.
            if (names.back() == "Virtual Commit" && !kSystemHeap)
            {
                EXPECT_GE(info.figure0, 65536u);
            }
        }
    }
    std::vector<std::string> wanted = {"Virtual Address Space", "Virtual Commit"};
    if (!kSystemHeap)
        wanted.insert(wanted.begin(), "Global/SmallBlock");
    EXPECT_EQ(names, wanted);
    auto contains = [&](HeapListener* listener)
    {
        for (uint32_t i = 0; i < expected; ++i)
            if (heapListenerAt(i) == listener)
                return true;
        return false;
    };
    EXPECT_TRUE(contains(&g_serverAllocator));
    EXPECT_TRUE(contains(&g_settingsAllocator));
    EXPECT_TRUE(contains(&g_levelAllocator));
    EXPECT_TRUE(contains(&g_reflectionAllocator));
    EXPECT_TRUE(contains(dynamic_cast<HeapListener*>(&g_defaultAllocator)));
}

TEST(MemoryStartup, TheEngineHeapObjects)
{
    EXPECT_STREQ(g_defaultAllocator.getName(), "(unknown)");
    EXPECT_STREQ(g_levelAllocator.getName(), "");
    EXPECT_TRUE(g_defaultAllocator.handlesSizeAndAlignment());
    EXPECT_TRUE(g_serverAllocator.handlesSizeAndAlignment());
    if (kSystemHeap)
        return;
    ASSERT_NE(g_smallBlockHeap, nullptr);
    EXPECT_EQ(g_smallBlockHeap->SmallBlock().RangeSize(), 67108864u);
    ASSERT_NE(generalAllocatorInstance(), nullptr);
    // "Level" has a small-block front over a reserved region owned by it.
    ASSERT_NE(g_levelAllocator.smallBlock(), nullptr);
    EXPECT_EQ(allocatorOfPointer(g_levelAllocator.region()), &g_levelAllocator);
    EXPECT_EQ(g_serverAllocator.smallBlock(), nullptr);
    EXPECT_EQ(g_reflectionAllocator.smallBlock(), nullptr);
}

// ---- Global operators ------------------------------------------------------------------------

TEST(GlobalNew, NewZeroGivesABlock)
{
    void* p = launder(::operator new(0));
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xAB, 4);
    if (!kSystemHeap)
    {
        EXPECT_EQ(kindOf(p), PageOwnerKind_GeneralHeap);
        EXPECT_GE(g_smallBlockHeap->SmallBlock().ClassSizeOf(p), 4u);
    }
    ::operator delete(p);
    ::operator delete(nullptr);
    ::operator delete[](nullptr);
}

TEST(GlobalNew, EveryFormAllocatesAndReleases)
{
    for (size_t size :
         {size_t(1), size_t(24), size_t(256), size_t(300), size_t(70000), size_t(3u << 20)})
    {
        SCOPED_TRACE(size);
        void* a = ::operator new(size);
        void* b = ::operator new[](size);
        void* c = ::operator new(size, std::nothrow);
        void* d = ::operator new[](size, std::nothrow);
        void* e = ::operator new(size, std::align_val_t(64));
        void* f = ::operator new[](size, std::align_val_t(128));
        void* g = ::operator new(size, std::align_val_t(32), std::nothrow);
        void* h = ::operator new[](size, std::align_val_t(4096), std::nothrow);
        void* i = ::operator new[](size, "qvstl", 0, 0, __FILE__, __LINE__);
        for (void* p : {a, b, c, d, e, f, g, h, i})
        {
            ASSERT_NE(p, nullptr);
            EXPECT_TRUE(aligned(p, 4));
            std::memset(p, 0x5A, size);
        }
        EXPECT_TRUE(aligned(e, 64));
        EXPECT_TRUE(aligned(f, 128));
        EXPECT_TRUE(aligned(g, 32));
        EXPECT_TRUE(aligned(h, 4096));
        ::operator delete(a, size);
        ::operator delete[](b, size);
        ::operator delete(c, std::nothrow);
        ::operator delete[](d, std::nothrow);
        ::operator delete(e, size, std::align_val_t(64));
        ::operator delete[](f, std::align_val_t(128));
        ::operator delete(g, std::align_val_t(32), std::nothrow);
        ::operator delete[](h, size, std::align_val_t(4096));
        ::operator delete[](i, "qvstl", 0, 0, __FILE__, __LINE__);
    }
}

TEST(GlobalNew, ObjectsAndContainersRunOnTheEngineHeaps)
{
    auto* text = new std::string(200, 'x');
    std::vector<int> numbers(5000, 3);
    struct alignas(64) Wide
    {
        char bytes[64];
    };
    auto* wide = new Wide[3];
    EXPECT_TRUE(aligned(wide, 64));
    if (!kSystemHeap)
    {
        EXPECT_EQ(kindOf(text), PageOwnerKind_GeneralHeap);
        EXPECT_EQ(kindOf(text->data()), PageOwnerKind_GeneralHeap);
        EXPECT_EQ(kindOf(numbers.data()), PageOwnerKind_GeneralHeap);
        EXPECT_EQ(kindOf(wide), PageOwnerKind_GeneralHeap);
    }
    delete[] wide;
    delete text;
}

TEST(GlobalNew, HugeRequests)
{
    EXPECT_EQ(::operator new(size_t(1) << 40, std::nothrow), nullptr);
    EXPECT_EQ(::operator new[](size_t(-1) / 2, std::nothrow), nullptr);
    EXPECT_EQ(engineAllocAligned(size_t(1) << 33, 16), nullptr);
}

TEST(GlobalNewDeathTest, ExhaustionStopsThePlainForms)
{
    EXPECT_DEATH(::operator delete(::operator new(size_t(1) << 40)), "out of memory");
}

TEST(GlobalNewDeathTest, DeletingAPointerOnAnUnregisteredPageStops)
{
    SKIP_WITH_SYSTEM_HEAP();
    void* region = Platform::vmReserve(65536, true);
    ASSERT_NE(region, nullptr);
    EXPECT_DEATH(::operator delete(launder(static_cast<char*>(region) + 16)), "no heap owns");
    int onStack = 0;
    EXPECT_DEATH(::operator delete(launder(&onStack)), "no heap owns");
    Platform::vmRelease(region);
}

TEST(GlobalNew, DeletingAnUnmanagedPointerDoesNothing)
{
    void* region = Platform::vmReserve(65536, true);
    ASSERT_NE(region, nullptr);
    registerUnmanagedPages(region, 65536);
    ::operator delete(launder(static_cast<char*>(region) + 16));
    unregisterPages(region, 65536);
    Platform::vmRelease(region);
}

TEST(GlobalNew, DeletingALevelBlockReleasesItToTheLevelHeap)
{
    SKIP_WITH_SYSTEM_HEAP();
    void* block = g_levelAllocator.alloc(100, 4);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(kindOf(block), PageOwnerKind_Allocator);
    EXPECT_EQ(ownerOf(block), &g_levelAllocator);
    // A small block of the level heap's own front: its free list hands it out again.
    ::operator delete(block);
    void* again = g_levelAllocator.alloc(100, 4);
    EXPECT_EQ(again, block);
    g_levelAllocator.free(again);

    void* large = g_levelAllocator.alloc(100000, 16);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(ownerOf(large), &g_levelAllocator);
    EXPECT_TRUE(aligned(large, 16));
    ::operator delete(large);
}

TEST(GlobalNew, StaticHeapsLiveInTheProgramImage)
{
    SKIP_WITH_SYSTEM_HEAP();
    for (HeapAllocator* heap : {&g_serverAllocator, &g_settingsAllocator})
    {
        void* block = heap->alloc(1000, 8);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(ownerOf(block), heap);
        EXPECT_TRUE(aligned(block, 8));
        ::operator delete(block);
    }
    void* reflection = g_reflectionAllocator.alloc(64, 4);
    EXPECT_EQ(ownerOf(reflection), &g_reflectionAllocator);
    g_reflectionAllocator.free(reflection);
}

TEST(GlobalNew, BlocksMoveBetweenThreads)
{
    // Blocks made on one thread are released on another: the consumer sees the producer's bytes,
    // and once it has released them the heap counts none of them as in use any more.
    constexpr int kBlocks = 2000;
    std::vector<void*> blocks;
    blocks.reserve(kBlocks);
    const uint64_t inUseBefore = smallBlockHeapUsedBytes();
    std::thread producer(
        [&]
        {
            for (int i = 0; i < kBlocks; ++i)
            {
                const size_t size = size_t(8 + i % 300);
                void* p = ::operator new(size);
                std::memset(p, i & 0xFF, size);
                blocks.push_back(p);
            }
        });
    producer.join();
    ASSERT_EQ(blocks.size(), size_t(kBlocks));
    int intact = 0;
    std::thread consumer(
        [&]
        {
            for (int i = 0; i < kBlocks; ++i)
            {
                const size_t size = size_t(8 + i % 300);
                const unsigned char* bytes = static_cast<const unsigned char*>(blocks[i]);
                bool same = true;
                for (size_t k = 0; k < size; ++k)
                    same = same && bytes[k] == (i & 0xFF);
                intact += same ? 1 : 0;
                ::operator delete(blocks[i]);
            }
        });
    consumer.join();
    EXPECT_EQ(intact, kBlocks);
    if (!kSystemHeap)
    {
        EXPECT_EQ(smallBlockHeapUsedBytes(), inUseBefore);
    }
}

// ---- Engine heap functions ---------------------------------------------------------------

TEST(EngineHeap, AlignmentsAreHonoured)
{
    struct Case
    {
        size_t size, alignment;
    };
    for (Case c : {Case{24, 32}, Case{24, 8}, Case{1000, 32}, Case{24, 512}, Case{3, 4},
                   Case{200000, 64}, Case{2, 1}})
    {
        SCOPED_TRACE(testing::Message() << c.size << " / " << c.alignment);
        void* p = engineAllocAligned(c.size, c.alignment);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(aligned(p, c.alignment));
        std::memset(p, 1, c.size);
        generalHeapFree(p);
    }
}

TEST(EngineHeap, LargeAndOverAlignedRequestsGoToTheGeneralHeap)
{
    SKIP_WITH_SYSTEM_HEAP();
    // 512-byte alignment is beyond the small-block classes: the general heap answers.
    void* p = engineAllocAligned(24, 512);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(g_smallBlockHeap->SmallBlock().ClassSizeOf(p), 0u);
    EXPECT_GE(generalHeapUsableSize(p), 24);
    EXPECT_EQ(generalHeapFreeWithResult(p), 0u);

    void* small = engineAllocAligned(24, 32);
    EXPECT_EQ(g_smallBlockHeap->SmallBlock().ClassSizeOf(small), 32u);
    EXPECT_EQ(generalHeapFreeWithResult(small), 32u);
}

TEST(EngineHeap, EntryPointSizeRules)
{
    SKIP_WITH_SYSTEM_HEAP();
    const auto& sb = g_smallBlockHeap->SmallBlock();
    void* a = engineAlloc(1);
    EXPECT_EQ(sb.ClassSizeOf(a), 4u);
    void* b = engineAlloc16(1);
    EXPECT_TRUE(aligned(b, 16));
    EXPECT_EQ(sb.ClassSizeOf(b), 16u);
    void* c = engineAllocUnclamped(1, 1);
    EXPECT_EQ(sb.ClassSizeOf(c), 4u);
    void* d = defaultHeapAlloc(2, 4);
    EXPECT_EQ(sb.ClassSizeOf(d), 4u);
    void* e = defaultHeapAlloc(40, 64);
    EXPECT_TRUE(aligned(e, 64));
    void* f = engineAlloc(5000);
    EXPECT_EQ(sb.ClassSizeOf(f), 0u);
    EXPECT_TRUE(aligned(f, 16));
    generalHeapFree(a);
    generalHeapFreeSized(b, 1);
    generalHeapFreeNonNull(c);
    defaultHeapFree(d, 2);
    g_defaultAllocator.free(e);
    g_defaultAllocator.freeSized(f, 5000);
    generalHeapFree(nullptr);
    EXPECT_EQ(generalHeapFreeWithResult(nullptr), 0u);
}

TEST(EngineHeap, DefaultAllocatorHandlesSizes)
{
    void* p = g_defaultAllocator.alloc(10, 2);
    ASSERT_NE(p, nullptr);
    std::memset(p, 0, 10);
    g_defaultAllocator.free(p);
    char* text = Allocator::strdupText(&g_defaultAllocator, "default heap");
    EXPECT_STREQ(text, "default heap");
    ::operator delete(text);
}

TEST(EngineHeap, SmallBlockUsageAndWarmUp)
{
    heapWarmUp();
    SmallBlockUsage usage;
    std::memset(&usage, 0xFF, sizeof(usage));
    smallBlockUsage(usage);
    EXPECT_EQ(usage.words[0], 0u);
    EXPECT_EQ(usage.words[1], 0u);
    EXPECT_EQ(usage.words[3], 0u);
    if (!kSystemHeap)
    {
        EXPECT_GT(usage.words[2], 0u); // GoogleTest itself holds small blocks
        EXPECT_FALSE(smallBlockHeapTrimming());
    }
}

// ---- HeapAllocator ---------------------------------------------------------------------------

TEST(HeapAllocator, GeneralPathSizeRule)
{
    EXPECT_EQ(HeapAllocator::adjustGeneralSize(65400), 65656u);
    EXPECT_EQ(HeapAllocator::adjustGeneralSize(131000), 131256u);
    EXPECT_EQ(HeapAllocator::adjustGeneralSize(65399), 65399u);
    EXPECT_EQ(HeapAllocator::adjustGeneralSize(65535), 65791u);
    EXPECT_EQ(HeapAllocator::adjustGeneralSize(65536), 65536u);
}

TEST(HeapAllocator, GeneralPathAsksForTheAdjustedSize)
{
    SKIP_WITH_SYSTEM_HEAP();
    for (uint32_t size : {65400u, 131000u, 65399u})
    {
        void* p = g_reflectionAllocator.allocRaw(size, 16);
        ASSERT_NE(p, nullptr);
        EXPECT_GE(g_reflectionAllocator.general().UsableSize(p),
                  int64_t(HeapAllocator::adjustGeneralSize(size)));
        if (size == 65399u)
        {
            EXPECT_LT(g_reflectionAllocator.general().UsableSize(p), 65400 + 256);
        }
        g_reflectionAllocator.freeRaw(p, 0);
    }
}

TEST(HeapAllocator, SmallBlockFrontZeroFillsAndSizeZeroBecomesOne)
{
    SKIP_WITH_SYSTEM_HEAP();
    auto* p = static_cast<uint8_t*>(g_levelAllocator.allocRaw(0, 4));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(g_levelAllocator.smallBlock()->ClassSizeOf(p), 4u);
    g_levelAllocator.freeRaw(p, 0);
    auto* q = static_cast<uint8_t*>(g_levelAllocator.allocRaw(200, 4));
    std::memset(q, 0xEE, 200);
    g_levelAllocator.freeRaw(q, 0);
    auto* r = static_cast<uint8_t*>(g_levelAllocator.allocRaw(200, 4));
    ASSERT_EQ(r, q);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(r[i], 0) << i;
    g_levelAllocator.freeRaw(r, 0);
}

TEST(HeapAllocator, AFrontConstructedAfterEveryRegionIsTakenGetsNoneAndStillWorks)
{
    SKIP_WITH_SYSTEM_HEAP();
    // Static storage keeps the owner words the same however often the test runs.
    static detail::StaticStorage<HeapAllocator> s_heaps[kHeapRegionCount];
    HeapAllocator* heaps[kHeapRegionCount];
    // "Level" holds one region; three are left.
    for (uint32_t i = 0; i < kHeapRegionCount; ++i)
        heaps[i] = s_heaps[i].construct("Test", true, nullptr, 0);
    for (uint32_t i = 0; i + 1 < kHeapRegionCount; ++i)
        EXPECT_NE(heaps[i]->smallBlock(), nullptr) << i;
    HeapAllocator* last = heaps[kHeapRegionCount - 1];
    EXPECT_EQ(last->smallBlock(), nullptr);
    EXPECT_EQ(takeReservedRegion(), nullptr);

    for (HeapAllocator* heap : heaps)
    {
        const uint64_t usedBefore = heap->usedBytes(); // the front's own object, when it has one
        void* small = heap->alloc(24, 8);
        void* large = heap->alloc(200000, 64);
        ASSERT_NE(small, nullptr);
        ASSERT_NE(large, nullptr);
        EXPECT_EQ(ownerOf(small), heap);
        EXPECT_EQ(ownerOf(large), heap);
        EXPECT_TRUE(aligned(large, 64));
        ::operator delete(small);
        heap->free(large);
        heap->trim();
        EXPECT_EQ(heap->usedBytes(), usedBefore);
    }
    const uint32_t listeners = heapListenerCount();
    for (HeapAllocator* heap : heaps)
        heap->~HeapAllocator();
    EXPECT_EQ(heapListenerCount(), listeners - kHeapRegionCount);
    // Their regions went back to the pool.
    void* regions[kHeapRegionCount] = {};
    for (uint32_t i = 0; i + 1 < kHeapRegionCount; ++i)
        EXPECT_NE(regions[i] = takeReservedRegion(), nullptr);
    EXPECT_EQ(takeReservedRegion(), nullptr);
    for (void* region : regions)
        returnReservedRegion(region);
}

// ---- Heap listeners --------------------------------------------------------------------------

TEST(HeapListeners, BroadcastsReachEveryListenerAndStopAtQuit)
{
    CountingListener first;
    CountingListener second;
    EXPECT_GT(second.listenerId(), first.listenerId());
    const uint32_t count = heapListenerCount();
    registerHeapListener(&first);
    registerHeapListener(&second);
    EXPECT_EQ(heapListenerCount(), count + 2);

    trimAllHeaps();
    flushAllThreadCaches();
    setLoadingAllHeaps(1);
    setLoadingAllHeaps(0);
    for (CountingListener* l : {&first, &second})
    {
        EXPECT_EQ(l->m_trims, 1);
        EXPECT_EQ(l->m_flushes, 1);
        EXPECT_EQ(l->m_loading, (std::vector<int32_t>{1, 0}));
    }

    g_quitFlag.store(1);
    trimAllHeaps();
    g_quitFlag.store(0);
    EXPECT_EQ(first.m_trims, 1);
    EXPECT_EQ(second.m_trims, 1);

    // Removal moves the last entry into the hole.
    unregisterHeapListener(&first);
    EXPECT_EQ(heapListenerAt(count), &second);
    unregisterHeapListener(&first);
    unregisterHeapListener(&second);
    EXPECT_EQ(heapListenerCount(), count);
}

TEST(HeapListeners, DefaultBodies)
{
    CountingListener l;
    HeapListener& base = l;
    HeapDescription info;
    EXPECT_FALSE(base.describe(info));
    EXPECT_EQ(base.usedBytes(), 0u);
    EXPECT_EQ(base.reservedBytes(), 0u);
    EXPECT_EQ(base.filterHeapValue(1, 2), 2u);
    base.onHeapEvent(3);
}

TEST(HeapListeners, TrimmingTheRealHeapsKeepsThemWorking)
{
    // A trim after a burst of small blocks gives the burst's pages back, keeps the caller's
    // cache empty, and the heaps go on serving every size afterwards.
    const uint64_t inUseBefore = smallBlockHeapUsedBytes();
    std::vector<void*> blocks;
    blocks.reserve(5000);
    for (int i = 0; i < 5000; ++i)
        blocks.push_back(::operator new(size_t(16 + i % 200)));
    const uint64_t pagesAtPeak = kSystemHeap ? 0 : g_smallBlockHeap->UsedPageBytes();
    for (void* p : blocks)
        ::operator delete(p);
    trimAllHeaps();
    if (!kSystemHeap)
    {
        EXPECT_EQ(smallBlockHeapUsedBytes(), inUseBefore);
        EXPECT_LT(g_smallBlockHeap->UsedPageBytes(), pagesAtPeak);
        for (uint32_t i = 0; i < Qv::Allocator::SmallBlockAllocator::kClassCount; ++i)
            EXPECT_EQ(g_smallBlockHeap->ThreadCachedCount(
                          Qv::Allocator::SmallBlockAllocator::ClassSize(i)),
                      0u);
    }
    for (size_t size : {size_t(1), size_t(100), size_t(256), size_t(4000), size_t(200000)})
    {
        unsigned char* p = static_cast<unsigned char*>(::operator new(size));
        ASSERT_NE(p, nullptr);
        std::memset(p, 0x5A, size);
        EXPECT_EQ(p[0], 0x5A);
        EXPECT_EQ(p[size - 1], 0x5A);
        if (!kSystemHeap)
        {
            EXPECT_EQ(g_smallBlockHeap->Contains(p), size <= 256) << size;
        }
        ::operator delete(p);
    }
}

// ---- Adapters and job memory -----------------------------------------------------------------

TEST(CoreAllocatorAdapter, OverAnAllocatorThatHandlesSizes)
{
    kmtest::RecordingAllocator a(AllocatorFlags_HandlesSizeAndAlignment);
    CoreAllocatorAdapter adapter(&a);
    void* p = adapter.Alloc(10, "name", 0, 32, 0);
    ASSERT_EQ(a.m_allocs.size(), 1u);
    EXPECT_EQ(a.m_allocs[0].size, 10u);
    EXPECT_EQ(a.m_allocs[0].alignment, 32u);
    void* q = adapter.Alloc(7, "name", 0);
    EXPECT_EQ(a.m_allocs[1].size, 7u);
    EXPECT_EQ(a.m_allocs[1].alignment, 4u);
    adapter.Free(p, 10);
    adapter.Free(q, 7);
    ASSERT_EQ(a.m_frees.size(), 2u);
    EXPECT_EQ(a.m_frees[0].block, p);
    EXPECT_EQ(a.m_frees[0].size, 10u);
}

TEST(CoreAllocatorAdapter, OverAnAllocatorWithHeadersEveryBlockGoesBackWhole)
{
    kmtest::RecordingAllocator a;
    CoreAllocatorAdapter adapter(&a);
    auto* p = static_cast<uint8_t*>(adapter.Alloc(10, "name", 0));
    ASSERT_EQ(a.m_allocs.size(), 1u);
    EXPECT_EQ(a.m_allocs[0].size, 16u);
    EXPECT_EQ(p, static_cast<uint8_t*>(a.m_allocs[0].block) + 4);
    uint32_t header;
    std::memcpy(&header, p - 4, 4);
    EXPECT_EQ(header, 16u);
    auto* q = static_cast<uint8_t*>(adapter.Alloc(10, "name", 0, 16, 0));
    adapter.Free(p, 10);
    adapter.Free(q);
    ASSERT_EQ(a.m_frees.size(), 2u);
    EXPECT_EQ(a.m_frees[0].block, a.m_allocs[0].block);
    EXPECT_EQ(a.m_frees[0].size, 16u);
    EXPECT_EQ(a.m_frees[1].block, a.m_allocs[1].block);
    EXPECT_EQ(a.m_frees[1].size, 32u);
}

TEST(CoreAllocatorAdapter, EngineHeapAdapters)
{
    ASSERT_EQ(getCoreHeapAdapter(), &g_coreHeapAdapter);
    void* a = g_coreHeapAdapter.Alloc(1, "a", 0);
    void* b = g_coreHeapAdapter.Alloc(100, "b", 0, 64, 0);
    void* c = g_coreHeapAdapter16.Alloc(3, "c", 0, 4, 0);
    void* d = g_coreHeapAdapter16.Alloc(5000, "d", 0);
    void* e = g_coreHeapAdapter.AllocDebug(40, "e", 0, 8, 0, __FILE__, __LINE__);
    for (void* p : {a, b, c, d, e})
        ASSERT_NE(p, nullptr);
    EXPECT_TRUE(aligned(b, 64));
    EXPECT_TRUE(aligned(c, 16));
    EXPECT_TRUE(aligned(d, 16));
    EXPECT_TRUE(aligned(e, 8));
    if (!kSystemHeap)
    {
        EXPECT_GE(g_smallBlockHeap->SmallBlock().ClassSizeOf(a), 4u);
    }
    g_coreHeapAdapter.Free(a, 1);
    g_coreHeapAdapter.Free(b);
    g_coreHeapAdapter16.Free(c);
    g_coreHeapAdapter16.Free(d);
    ::operator delete(e);
}

TEST(JobMemory, TransfersCopyTheBytes)
{
    char source[16] = "job memory move";
    char a[16] = {};
    jobMemoryTransferA("name", a, source, sizeof(source), 7);
    EXPECT_STREQ(a, source);
    // Overlapping ranges move as memmove does.
    char overlap[16] = "abcdefghij";
    jobMemoryTransferA(nullptr, overlap + 2, overlap, 8, 0);
    EXPECT_STREQ(overlap, "ababcdefgh");
    jobMemoryTransferA(nullptr, nullptr, nullptr, 0, 0);
    noOpJobCallback(nullptr);
}

TEST(GlobalOperators, CountTheCallingThreadsAllocations)
{
    const uint64_t before = threadGlobalAllocationCount();
    // Direct operator calls: a compiler may drop a new-expression whose block is unused.
    void* a = ::operator new(8);
    void* b = ::operator new[](32);
    EXPECT_EQ(before + 2, threadGlobalAllocationCount());
    ::operator delete(a);
    ::operator delete[](b);
    EXPECT_EQ(before + 2, threadGlobalAllocationCount());
}

TEST(CoreAllocatorAdapter, DefaultAlignmentOverAnEngineHeap)
{
    CoreAllocatorAdapter adapter(&g_levelAllocator);
    void* a = adapter.Alloc(10, "zero alignment", 0, 0, 0);
    void* b = adapter.Alloc(10, "three-argument form", 0);
    void* c = g_coreHeapAdapter.Alloc(10, "zero alignment", 0, 0, 0);
    void* d = g_levelAllocator.allocDirect(10, 0);
    for (void* p : {a, b, c, d})
    {
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(aligned(p, 4));
    }
    adapter.Free(a, 10);
    adapter.Free(b, 10);
    g_coreHeapAdapter.Free(c);
    g_levelAllocator.freeRaw(d, 0);
}

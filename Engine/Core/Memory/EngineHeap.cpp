// The default engine heap, the named heap allocators, the reserved region pool and memory
// start-up.
//
// Start-up runs exactly once, from the first static initialiser or the first allocation,
// whichever comes first; other threads that allocate meanwhile wait for it. The default heap
// counts as ready once the general heap and the small-block heap exist (step 5), so the later
// steps (thread registry) may allocate. Every heap object lives in storage
// that is never destroyed.
#include "Engine/Core/Memory/EngineHeap.h"

#include "Engine/Core/Memory/GeneralHeap.h"
#include "Engine/Core/Memory/PageTable.h"
#include "Engine/Core/Memory/detail/HeapInternal.h"
#include "Engine/Core/Memory/detail/StaticStorage.h"
#include "Engine/Core/Thread/Sync.h"
#include "Engine/Core/Thread/Thread.h"
#include "External/Qv/Allocator/SmallBlockAllocator.h"
#include "External/Qv/Allocator/ThreadCachedSmallBlockAllocator.h"
#include "Platform/System/System.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

// The program may size the small-block heap by exporting this function.
extern "C" uint32_t __smallblockReservedSize() __attribute__((weak));

namespace km
{
namespace
{

using Qv::Allocator::GeneralAllocator;
using Qv::Allocator::SmallBlockAllocator;
using Qv::Allocator::ThreadCachedSmallBlockAllocator;

constexpr size_t kDefaultSmallBlockReserve = 67108864; // 64 MB

// ---- Default heap objects ----------------------------------------------------------------

class DefaultHeapAllocator final : public Allocator, public HeapListener
{
public:
    DefaultHeapAllocator() : Allocator(AllocatorFlags_HandlesSizeAndAlignment) {}
    void* allocRaw(uint32_t size, uint32_t alignment) override
    {
        return defaultHeapAlloc(size, alignment);
    }
    void freeRaw(void* block, uint32_t size) override { defaultHeapFree(block, size); }
};

class SmallBlockHeapListener final : public HeapListener
{
public:
    bool describe(HeapDescription& info) override
    {
        info.name = "Global/SmallBlock";
        info.figure0 = g_smallBlockHeap->UsedPageBytes();
        info.figure1 = g_smallBlockHeap->CachedBytes();
        return true;
    }
    uint64_t usedBytes() override { return g_smallBlockHeap->InUseBytes(); }
    void trim() override { g_smallBlockHeap->Trim(); }
    void flushThreadCache() override { g_smallBlockHeap->FlushThreadCache(); }
};

detail::StaticStorage<SmallBlockHeapListener> s_smallBlockListener;
detail::StaticStorage<DefaultHeapAllocator> s_defaultHeap;
detail::StaticStorage<HeapAllocator> s_serverHeap;
detail::StaticStorage<HeapAllocator> s_settingsHeap;
detail::StaticStorage<HeapAllocator> s_levelHeap;
detail::StaticStorage<HeapAllocator> s_reflectionHeap;

// The "Server" and "Settings" heaps live in the program image.
alignas(64) unsigned char s_staticHeapBuffer[kStaticHeapBufferSize];

// ---- Start-up state --------------------------------------------------------------------------

enum StartupState : int32_t
{
    Startup_NotStarted = 0,
    Startup_Running = 1,
    Startup_Done = 2,
};
constinit std::atomic<int32_t> s_startupState{Startup_NotStarted};
constinit std::atomic<bool> s_defaultHeapReady{false};
constinit thread_local bool t_runningStartup = false;

// ---- Reserved regions ------------------------------------------------------------------------

detail::StaticStorage<CriticalSection> s_regionLockStorage;
constinit CriticalSection* s_regionLock = nullptr;
constinit void* s_regions[kHeapRegionCount] = {};
constinit uint32_t s_regionIndex = 0;

// ---- Helpers ---------------------------------------------------------------------------------

bool ensureDefaultHeap()
{
    if (s_defaultHeapReady.load(std::memory_order_acquire)) [[likely]]
        return true;
    memoryStartup();
    if (s_defaultHeapReady.load(std::memory_order_acquire))
        return true;
    Platform::fatal("engine heap used during memory start-up before it exists");
}

void* systemAlloc(size_t size, size_t alignment)
{
    if (alignment < sizeof(void*))
        alignment = sizeof(void*);
    if (alignment & (alignment - 1))
        return nullptr;
    void* block = nullptr;
    return posix_memalign(&block, alignment, size ? size : 1) == 0 ? block : nullptr;
}

void* smallBlockPath(size_t size, size_t alignment)
{
    if (g_smallBlockHeap->Trimming())
        return nullptr;
    uint32_t classSize = 0;
    return g_smallBlockHeap->Allocate(size, alignment, &classSize);
}

void startDefaultHeap()
{
    detail::createHeapListenerLock();
    if (kSystemHeap)
    {
        s_defaultHeapReady.store(true, std::memory_order_release);
        return;
    }
    createGeneralHeap();

    ThreadCachedSmallBlockAllocator* heap = &g_smallBlockHeapObject;
    g_smallBlockHeap = heap;
    size_t reserve =
        __smallblockReservedSize ? __smallblockReservedSize() : kDefaultSmallBlockReserve;
    // Whole 64 KB pages, and within the small-block allocator's 32-bit range size.
    reserve = (reserve + 0xFFFF) & ~size_t(0xFFFF);
    if (reserve == 0 || reserve > 0xFFFF0000u)
        Platform::fatal("memory start-up: small-block reserve of %zu bytes is not usable", reserve);
    void* range = Platform::vmReserve(reserve, false);
    if (!range)
        Platform::fatal("memory start-up: cannot reserve %zu bytes for the small-block heap",
                        reserve);
    if (!heap->Init(range, uint32_t(reserve)))
        Platform::fatal("memory start-up: the small-block heap refused its range");
    registerGeneralHeapPages(range, reserve);
    s_defaultHeapReady.store(true, std::memory_order_release);
    registerHeapListener(s_smallBlockListener.construct());
}

void runStartup()
{
    // 1. The page table is static: nothing to set up. 2-3. The address-space counter is reset
    // with the statistics listeners; stack capture needs no resolving here.
    reserveHeapRegions();             // 4
    startDefaultHeap();               // 5
    registerVirtualMemoryListeners(); // 6

    // 7. The engine heaps.
    registerHeapListener(s_defaultHeap.construct());
    uintptr_t base =
        (reinterpret_cast<uintptr_t>(s_staticHeapBuffer) + 0x10000) & ~uintptr_t(0xFFFF);
    void* serverBuffer = reinterpret_cast<void*>(base);
    void* settingsBuffer = reinterpret_cast<void*>(base + kServerHeapSize);
    s_serverHeap.construct("Server", false, serverBuffer, kServerHeapSize);
    s_settingsHeap.construct("Settings", false, settingsBuffer, kSettingsHeapSize);
    if (!kSystemHeap)
    {
        registerPages(serverBuffer, kServerHeapSize, &g_serverAllocator);
        registerPages(settingsBuffer, kSettingsHeapSize, &g_settingsAllocator);
    }
    s_levelHeap.construct("Level", true, nullptr, kLevelHeapSize);
    s_reflectionHeap.construct("Reflection", false, nullptr, 0);

    initMainThread(); // 8
    // 9. The default message manager is built by its own library's start-up (the messaging
    // layer sits above memory), before any static constructor of the program can queue.
}

// Cores and mappings start on 64 KB boundaries inside their own reservations, so rounding a
// notified range outward to whole pages never reaches another owner's memory.
void roundToPages(void*& address, size_t& size)
{
    const uintptr_t start = reinterpret_cast<uintptr_t>(address) & ~uintptr_t(0xFFFF);
    const uintptr_t end =
        (reinterpret_cast<uintptr_t>(address) + size + 0xFFFF) & ~uintptr_t(0xFFFF);
    address = reinterpret_cast<void*>(start);
    size = end - start;
}

} // namespace

// Constant-initialised and trivially destructible: inert (serving nothing, owning no block) until
// start-up initialises it, and never torn down.
constinit ThreadCachedSmallBlockAllocator g_smallBlockHeapObject;
constinit ThreadCachedSmallBlockAllocator* g_smallBlockHeap = nullptr;

constinit Allocator& g_defaultAllocator = s_defaultHeap.m_value;
constinit HeapAllocator& g_serverAllocator = s_serverHeap.m_value;
constinit HeapAllocator& g_settingsAllocator = s_settingsHeap.m_value;
constinit HeapAllocator& g_levelAllocator = s_levelHeap.m_value;
constinit HeapAllocator& g_reflectionAllocator = s_reflectionHeap.m_value;

// ---- Memory start-up -------------------------------------------------------------------------

void memoryStartup()
{
    int32_t state = Startup_NotStarted;
    if (s_startupState.compare_exchange_strong(state, Startup_Running, std::memory_order_acq_rel))
    {
        t_runningStartup = true;
        runStartup();
        t_runningStartup = false;
        s_startupState.store(Startup_Done, std::memory_order_release);
        return;
    }
    if (state == Startup_Done || t_runningStartup)
        return;
    while (s_startupState.load(std::memory_order_acquire) != Startup_Done)
        Platform::yieldThread();
}

bool memoryStarted()
{
    return s_startupState.load(std::memory_order_acquire) == Startup_Done;
}

// ---- Default heap entry points -------------------------------------------------------------

void* engineAllocUnclamped(size_t size, size_t alignment)
{
    if (size > kMaxEngineAllocation)
        return nullptr;
    if (alignment == 0)
        alignment = 1;
    if (kSystemHeap)
        return systemAlloc(size, alignment);
    ensureDefaultHeap();
    if (void* block = smallBlockPath(size, alignment))
        return block;
    return generalHeapAllocAligned(size, alignment < 16 ? 16 : alignment);
}

void* engineAllocAligned(size_t size, size_t alignment)
{
    return engineAllocUnclamped(size < 4 ? 4 : size, alignment);
}

void* engineAlloc(size_t size)
{
    return size > kMaxEngineAllocation ? nullptr : defaultHeapAlloc(uint32_t(size), 4);
}

void* engineAlloc16(size_t size)
{
    if (size > kMaxEngineAllocation)
        return nullptr;
    if (size < 4)
        size = 4;
    if (kSystemHeap)
        return systemAlloc(size, 16);
    ensureDefaultHeap();
    if (void* block = smallBlockPath(size, 16))
        return block;
    return generalHeapAllocAligned(size, 16);
}

void* defaultHeapAlloc(uint32_t size, uint32_t alignment)
{
    if (alignment > 4)
        return engineAllocAligned(size, alignment);
    if (size > kMaxEngineAllocation)
        return nullptr;
    if (size < 4)
        size = 4;
    if (kSystemHeap)
        return systemAlloc(size, 4);
    ensureDefaultHeap();
    if (void* block = smallBlockPath(size, 4))
        return block;
    return generalHeapAllocAligned(size, 16);
}

void defaultHeapFree(void* block, uint32_t)
{
    generalHeapFree(block);
}

uint32_t generalHeapFreeWithResult(void* block)
{
    if (!block)
        return 0;
    if (kSystemHeap)
    {
        std::free(block);
        return 0;
    }
    if (uint32_t classSize = g_smallBlockHeap->Release(block))
        return classSize;
    generalHeapRelease(block);
    return 0;
}

void generalHeapFree(void* block)
{
    generalHeapFreeWithResult(block);
}
void generalHeapFreeSized(void* block, size_t)
{
    generalHeapFreeWithResult(block);
}
void generalHeapFreeNonNull(void* block)
{
    generalHeapFreeWithResult(block);
}

// ---- Small-block heap ------------------------------------------------------------------------

bool smallBlockHeapTrimming()
{
    return g_smallBlockHeap && g_smallBlockHeap->Trimming();
}

uint64_t smallBlockHeapUsedBytes()
{
    return g_smallBlockHeap ? g_smallBlockHeap->InUseBytes() : 0;
}

void smallBlockUsage(SmallBlockUsage& record)
{
    std::memset(&record, 0, sizeof(record));
    const uint64_t used = smallBlockHeapUsedBytes();
    record.words[2] = used > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(used);
}

void heapWarmUp()
{
    // Through the replaceable operators on purpose: this is what the first real allocation of
    // the program does.
    ::operator delete(::operator new(1));
}

// ---- Reserved regions ------------------------------------------------------------------------

void reserveHeapRegions()
{
    if (s_regionLock)
        return;
    s_regionLock = s_regionLockStorage.construct("HeapRegions");
    if (kSystemHeap)
        return;
    for (uint32_t i = 0; i < kHeapRegionCount; ++i)
        s_regions[i] = Platform::vmReserve(kHeapRegionSize, false);
}

void* takeReservedRegion()
{
    memoryStartup();
    s_regionLock->lock();
    void* region = nullptr;
    for (uint32_t n = 0; n < kHeapRegionCount; ++n)
    {
        const uint32_t slot = (s_regionIndex + n) % kHeapRegionCount;
        if (s_regions[slot])
        {
            region = s_regions[slot];
            s_regions[slot] = nullptr;
            s_regionIndex = (slot + 1) % kHeapRegionCount;
            break;
        }
    }
    s_regionLock->unlock();
    return region;
}

void returnReservedRegion(void* region)
{
    if (!region)
        return;
    memoryStartup();
    s_regionLock->lock();
    for (uint32_t n = 0; n < kHeapRegionCount; ++n)
    {
        const uint32_t slot = (s_regionIndex + n) % kHeapRegionCount;
        if (!s_regions[slot])
        {
            s_regions[slot] = region;
            region = nullptr;
            break;
        }
    }
    s_regionLock->unlock();
}

// ---- HeapAllocator ---------------------------------------------------------------------------

HeapAllocator::HeapAllocator(const char*, bool withSmallBlock, void* buffer, uint32_t size)
    : Allocator(AllocatorFlags_HandlesSizeAndAlignment)
{
    if (kSystemHeap)
    {
        registerHeapListener(this);
        return;
    }
    m_general.SetCoreListener(&HeapAllocator::onCoreChange, this);
    const uint32_t coreSize = (size ? size : 65536u) - 128u;
    m_general.Init(buffer, coreSize);
    m_general.SetOption(GeneralAllocator::kOptionMappedThreshold, 1048576);
    m_general.SetOption(GeneralAllocator::kOptionMappedPageSize, 65536);
    m_general.SetOption(GeneralAllocator::kOptionCoreReserveSize, 65536);

    if (withSmallBlock)
    {
        if (void* region = takeReservedRegion())
        {
            void* room = m_general.AllocateAligned(sizeof(SmallBlockAllocator), 16);
            if (room)
            {
                auto* front = ::new (room) SmallBlockAllocator();
                if (front->Init(region, uint32_t(kHeapRegionSize), 1))
                {
                    m_smallBlock = front;
                    m_region = region;
                    registerPages(region, kHeapRegionSize, this);
                }
                else
                {
                    front->~SmallBlockAllocator();
                    m_general.Release(room);
                }
            }
            if (!m_region)
                returnReservedRegion(region);
        }
    }
    registerHeapListener(this);
}

HeapAllocator::~HeapAllocator()
{
    unregisterHeapListener(this);
    if (m_smallBlock)
    {
        m_smallBlock->Shutdown();
        m_smallBlock->~SmallBlockAllocator();
        m_general.Release(m_smallBlock);
        m_smallBlock = nullptr;
        unregisterPages(m_region, kHeapRegionSize);
        for (size_t offset = 0; offset < kHeapRegionSize; offset += 65536)
            Platform::vmDecommit(static_cast<uint8_t*>(m_region) + offset, 65536);
        returnReservedRegion(m_region);
        m_region = nullptr;
    }
    // The general allocator shuts itself down as a member, returning its system cores.
}

void HeapAllocator::onCoreChange(void* context, void* address, size_t size, int added)
{
    roundToPages(address, size);
    if (added)
        registerPages(address, size, static_cast<HeapAllocator*>(context));
    else
        unregisterPages(address, size);
}

void* HeapAllocator::allocRaw(uint32_t size, uint32_t alignment)
{
    if (size == 0)
        size = 1;
    if (alignment == 0)
        alignment = 4;
    if (kSystemHeap)
        return size > kMaxEngineAllocation ? nullptr : systemAlloc(size, alignment);
    if (m_smallBlock)
    {
        uint32_t classSize = 0;
        if (void* block = m_smallBlock->Allocate(size, alignment, &classSize))
            return block;
    }
    if (size > kMaxEngineAllocation)
        return nullptr;
    return m_general.AllocateAligned(adjustGeneralSize(size), alignment, 0, 0);
}

void HeapAllocator::freeRaw(void* block, uint32_t)
{
    if (!block)
        return;
    if (kSystemHeap)
    {
        std::free(block);
        return;
    }
    if (m_smallBlock && m_smallBlock->Release(block) != 0)
        return;
    m_general.Release(block);
}

uint64_t HeapAllocator::usedBytes()
{
    if (kSystemHeap)
        return 0;
    GeneralAllocator::Usage usage{};
    m_general.GetUsage(usage);
    return usage.inUseChunkBytes + usage.mappedBytes +
           (m_smallBlock ? m_smallBlock->InUseBytes() : 0);
}

uint64_t HeapAllocator::reservedBytes()
{
    if (kSystemHeap)
        return 0;
    GeneralAllocator::Usage usage{};
    m_general.GetUsage(usage);
    return usage.reservedBytes;
}

void HeapAllocator::trim()
{
    if (kSystemHeap)
        return;
    if (m_smallBlock)
        m_smallBlock->ReleaseEmptyPages();
    m_general.ReleaseEmptyCores();
}

} // namespace km

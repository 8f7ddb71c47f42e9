// The process general heap and the two virtual-memory statistics listeners.
#include "Engine/Core/Memory/GeneralHeap.h"

#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Memory/Environment.h"
#include "Engine/Core/Memory/HeapListener.h"
#include "Engine/Core/Memory/PageTable.h"
#include "Engine/Core/Memory/detail/StaticStorage.h"
#include "External/Qv/Allocator/GeneralAllocator.h"

#include <cstdlib>
#include <cstring>

namespace km
{
namespace
{

using Qv::Allocator::GeneralAllocator;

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

void onGeneralHeapCore(void*, void* address, size_t size, int added)
{
    roundToPages(address, size);
    if (added)
        registerGeneralHeapPages(address, size);
    else
        unregisterPages(address, size);
}

class ProcessGeneralHeap final : public Allocator, public HeapListener
{
public:
    ProcessGeneralHeap() : Allocator(AllocatorFlags_HandlesSizeAndAlignment) {}

    void* allocRaw(uint32_t size, uint32_t alignment) override
    {
        return generalHeapAllocAligned(size, alignment);
    }
    void freeRaw(void* block, uint32_t) override { generalHeapRelease(block); }

    uint64_t usedBytes() override { return m_allocator.MappedBytes(); }
    void trim() override { m_allocator.ReleaseEmptyCores(); }

    GeneralAllocator m_allocator;
};

class VirtualMemoryListener final : public HeapListener
{
public:
    VirtualMemoryListener(const char* name, uint64_t (*counter)())
        : m_name(name), m_counter(counter)
    {
    }
    bool describe(HeapDescription& info) override
    {
        info.name = m_name;
        info.figure0 = m_counter();
        return true;
    }

private:
    const char* m_name;
    uint64_t (*m_counter)();
};

detail::StaticStorage<ProcessGeneralHeap> s_generalHeapStorage;
constinit ProcessGeneralHeap* s_generalHeap = nullptr;
detail::StaticStorage<VirtualMemoryListener> s_addressSpaceListener;
detail::StaticStorage<VirtualMemoryListener> s_commitListener;
constinit bool s_virtualMemoryListenersRegistered = false;

void* systemAllocAligned(size_t size, size_t alignment)
{
    if (alignment < sizeof(void*))
        alignment = sizeof(void*);
    void* block = nullptr;
    return posix_memalign(&block, alignment, size ? size : 1) == 0 ? block : nullptr;
}

} // namespace

void createGeneralHeap()
{
    if (s_generalHeap || kSystemHeap)
        return;
    ProcessGeneralHeap* heap = s_generalHeapStorage.construct();
    GeneralAllocator& allocator = heap->m_allocator;
    allocator.SetCoreListener(&onGeneralHeapCore, nullptr);
    allocator.Init(nullptr, GeneralAllocator::ProcessHeapInitialReservedSize());
    allocator.ConfigureAsProcessHeap(isToolProcess());
    s_generalHeap = heap;
    registerHeapListener(heap);
}

void* generalHeapAllocAligned(size_t size, size_t alignment)
{
    if (size > kMaxEngineAllocation)
        return nullptr;
    if (kSystemHeap)
        return systemAllocAligned(size, alignment);
    return s_generalHeap->m_allocator.HeapAllocAligned(size, alignment);
}

void* generalHeapAllocZeroed(size_t size)
{
    if (size > kMaxEngineAllocation)
        return nullptr;
    if (kSystemHeap)
        return std::calloc(1, size ? size : 1);
    return s_generalHeap->m_allocator.HeapAllocZeroed(size);
}

void generalHeapRelease(void* block)
{
    if (kSystemHeap)
        std::free(block);
    else
        s_generalHeap->m_allocator.Release(block);
}

int64_t generalHeapUsableSize(const void* block)
{
    if (kSystemHeap || !s_generalHeap)
        return -1;
    return s_generalHeap->m_allocator.UsableSize(block);
}

GeneralAllocator* generalAllocatorInstance()
{
    return s_generalHeap ? &s_generalHeap->m_allocator : nullptr;
}

void registerVirtualMemoryListeners()
{
    if (s_virtualMemoryListenersRegistered)
        return;
    s_virtualMemoryListenersRegistered = true;
    // The address-space counter is set to 0 here once and nothing raises it afterwards; the
    // commit counter is raised by every small-block page commit attempt.
    Qv::Allocator::g_virtualAddressSpaceCounter.store(0, std::memory_order_relaxed);
    registerHeapListener(s_addressSpaceListener.construct(
        "Virtual Address Space", []
        { return Qv::Allocator::g_virtualAddressSpaceCounter.load(std::memory_order_relaxed); }));
    registerHeapListener(s_commitListener.construct(
        "Virtual Commit",
        [] { return Qv::Allocator::g_virtualCommitCounter.load(std::memory_order_relaxed); }));
}

} // namespace km

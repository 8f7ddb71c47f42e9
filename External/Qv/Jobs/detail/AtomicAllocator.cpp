// The lock-free element pool (see AtomicAllocator.h).
#include "External/Qv/Jobs/AtomicAllocator.h"

#include "External/Qv/Allocator/ICoreAllocator.h"
#include "External/Qv/Jobs/JobScheduler.h"

#include <cstring>

namespace Qv
{
namespace Jobs
{

namespace
{
constexpr const char* kBlockName = "Qv::Jobs::AtomicAllocator::(memory block)";
constexpr int32_t kBlockHeaderBytes = 16;
} // namespace

void AtomicAllocator::Init(Qv::Allocator::ICoreAllocator* allocator, int32_t elementSize,
                           int32_t alignment, int32_t initialCount, int32_t growCount,
                           int32_t linkOffset, LowMemoryCallback lowMemory, void* lowMemoryArgument)
{
    m_allocator = allocator ? allocator : GetGlobalAllocator();
    m_elementSize = elementSize;
    m_alignment = alignment < kBlockHeaderBytes ? kBlockHeaderBytes : alignment;
    m_growCount = growCount > 0 ? growCount : 1;
    m_linkOffset = linkOffset;
    m_lowMemory = lowMemory;
    m_lowMemoryArgument = lowMemoryArgument;
    m_liveCount.store(0);
    m_highWater.store(0);
    if (initialCount > 0)
        Grow(initialCount);
}

bool AtomicAllocator::Grow(int32_t count)
{
    if (count <= 0 || !m_allocator)
        return false;
    const size_t bytes = static_cast<size_t>(m_alignment) +
                         static_cast<size_t>(count) * static_cast<size_t>(m_elementSize) +
                         kBlockHeaderBytes;
    char* base = static_cast<char*>(
        m_allocator->Alloc(bytes, kBlockName, 1, static_cast<uint32_t>(m_alignment)));
    if (!base)
        return false;
    std::memset(base, 0, bytes);
    char* elements = base + m_alignment;
    uint64_t* header = reinterpret_cast<uint64_t*>(elements - kBlockHeaderBytes);
    header[0] = reinterpret_cast<uint64_t>(base);
    Detail::ListPush(m_blockList, header, 8);
    // Pushed last to first so that the pool hands out ascending addresses.
    for (int32_t i = count - 1; i >= 0; --i)
        Detail::ListPush(m_freeList, elements + static_cast<size_t>(i) * m_elementSize,
                         m_linkOffset);
    return true;
}

void* AtomicAllocator::Alloc()
{
    void* element = Detail::ListPop(m_freeList, m_linkOffset);
    if (!element && m_batchLinkOffset >= 0)
    {
        // Break a batch up: keep its first element, the rest joins the free list.
        element = Detail::ListPop(m_batchList, m_batchLinkOffset);
        if (element)
        {
            void* rest = reinterpret_cast<void*>(
                Detail::AtomicLoad64(Detail::LinkWord(element, m_linkOffset)));
            Detail::AtomicStore64(Detail::LinkWord(element, m_linkOffset), 0);
            if (rest)
            {
                void* tail = rest;
                while (void* next = reinterpret_cast<void*>(
                           Detail::AtomicLoad64(Detail::LinkWord(tail, m_linkOffset))))
                    tail = next;
                Detail::ListPushChain(m_freeList, rest, tail, m_linkOffset);
            }
        }
    }
    if (!element && m_lowMemory)
    {
        m_lowMemory(m_lowMemoryArgument);
        element = Detail::ListPop(m_freeList, m_linkOffset);
    }
    while (!element)
    {
        if (!Grow(m_growCount))
            return nullptr;
        element = Detail::ListPop(m_freeList, m_linkOffset);
    }
    const int32_t live = m_liveCount.fetch_add(1, std::memory_order_relaxed) + 1;
    int32_t high = m_highWater.load(std::memory_order_relaxed);
    while (live > high && !m_highWater.compare_exchange_weak(high, live, std::memory_order_relaxed))
    {
    }
    return element;
}

void AtomicAllocator::Free(void* element)
{
    if (!element)
        return;
    Detail::ListPush(m_freeList, element, m_linkOffset);
    m_liveCount.fetch_sub(1, std::memory_order_relaxed);
}

namespace
{
// A cache holds up to twice the batch; past that one batch goes back to the pool in one swap.
constexpr int32_t kCacheBatch = 32;
} // namespace

void* AtomicAllocator::Alloc(AtomicAllocatorCache& cache)
{
    void* element = cache.m_head;
    if (!element)
    {
        // Refill with one batch another thread's cache gave back, else take a single element.
        element = m_batchLinkOffset >= 0 && !Detail::HeadEmpty(m_batchList)
                      ? Detail::ListPop(m_batchList, m_batchLinkOffset)
                      : nullptr;
        if (!element)
            return Alloc();
        const int32_t live =
            m_liveCount.fetch_add(kCacheBatch, std::memory_order_relaxed) + kCacheBatch;
        int32_t high = m_highWater.load(std::memory_order_relaxed);
        while (live > high &&
               !m_highWater.compare_exchange_weak(high, live, std::memory_order_relaxed))
        {
        }
        cache.m_count = kCacheBatch;
    }
    void* next =
        reinterpret_cast<void*>(Detail::AtomicLoad64(Detail::LinkWord(element, m_linkOffset)));
    // The next element was most likely last written by another processor: ask for it now.
    if (next)
        __builtin_prefetch(next, 1);
    cache.m_head = next;
    Detail::AtomicStore64(Detail::LinkWord(element, m_linkOffset), 0);
    --cache.m_count;
    return element;
}

void AtomicAllocator::Free(AtomicAllocatorCache& cache, void* element)
{
    if (!element)
        return;
    Detail::AtomicStore64(Detail::LinkWord(element, m_linkOffset),
                          reinterpret_cast<uint64_t>(cache.m_head));
    cache.m_head = element;
    if (++cache.m_count < 2 * kCacheBatch)
        return;
    // The newest batch stays cached; the older one goes back whole.
    void* last = element;
    for (int32_t i = 1; i < kCacheBatch; ++i)
        last = reinterpret_cast<void*>(Detail::AtomicLoad64(Detail::LinkWord(last, m_linkOffset)));
    void* rest =
        reinterpret_cast<void*>(Detail::AtomicLoad64(Detail::LinkWord(last, m_linkOffset)));
    Detail::AtomicStore64(Detail::LinkWord(last, m_linkOffset), 0);
    cache.m_count = kCacheBatch;
    m_liveCount.fetch_sub(kCacheBatch, std::memory_order_relaxed);
    if (m_batchLinkOffset >= 0)
    {
        Detail::ListPush(m_batchList, rest, m_batchLinkOffset);
        return;
    }
    void* tail = rest;
    while (void* next =
               reinterpret_cast<void*>(Detail::AtomicLoad64(Detail::LinkWord(tail, m_linkOffset))))
        tail = next;
    Detail::ListPushChain(m_freeList, rest, tail, m_linkOffset);
}

void AtomicAllocator::Flush(AtomicAllocatorCache& cache)
{
    if (!cache.m_head)
        return;
    void* tail = cache.m_head;
    while (void* next =
               reinterpret_cast<void*>(Detail::AtomicLoad64(Detail::LinkWord(tail, m_linkOffset))))
        tail = next;
    Detail::ListPushChain(m_freeList, cache.m_head, tail, m_linkOffset);
    m_liveCount.fetch_sub(cache.m_count, std::memory_order_relaxed);
    cache.m_head = nullptr;
    cache.m_count = 0;
}

void AtomicAllocator::Destroy()
{
    void* header = Detail::ListTakeAll(m_blockList);
    while (header)
    {
        uint64_t* words = static_cast<uint64_t*>(header);
        void* next = reinterpret_cast<void*>(words[1]);
        m_allocator->Free(reinterpret_cast<void*>(words[0]));
        header = next;
    }
    Detail::ListTakeAll(m_freeList);
    Detail::ListTakeAll(m_batchList);
    m_liveCount.store(0);
}

} // namespace Jobs
} // namespace Qv

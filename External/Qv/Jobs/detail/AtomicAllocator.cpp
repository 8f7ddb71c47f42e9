// The lock-free element pool (see AtomicAllocator.h).
#include "External/Qv/Jobs/AtomicAllocator.h"

#include "External/Qv/Allocator/ICoreAllocator.h"
#include "External/Qv/Jobs/JobScheduler.h"

#include <cstddef>
#include <cstring>

namespace Qv
{
namespace Jobs
{

namespace
{
constexpr const char* kBlockName = "Qv::Jobs::AtomicAllocator::(memory block)";
constexpr const char* kBatchName = "Qv::Jobs::AtomicAllocator::(batch)";
constexpr int32_t kBlockHeaderBytes = 16;
constexpr int32_t kBatch = AtomicAllocatorCache::kBatch;
// How many allocations ahead a cache asks for an element's lines: enough to cover a miss to
// another processor's cache between two allocations of a busy producer.
constexpr int32_t kPrefetchAhead = 4;

// A batch block: the addresses of one batch of elements. Link words first, as the lists expect.
struct alignas(64) Batch
{
    uint64_t m_link;      // batch list or spare list
    uint64_t m_blockLink; // the list of every batch block
    void* m_items[kBatch];
};
constexpr int32_t kBatchBlockLinkOffset = offsetof(Batch, m_blockLink);

void RaiseHighWater(std::atomic<int32_t>& highWater, int32_t live)
{
    int32_t high = highWater.load(std::memory_order_relaxed);
    while (live > high && !highWater.compare_exchange_weak(high, live, std::memory_order_relaxed))
    {
    }
}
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
    if (!element && m_batched)
    {
        // Break a batch up: keep its first element, the rest joins the free list.
        if (auto* batch = static_cast<Batch*>(Detail::ListPop(m_batchList, 0)))
        {
            element = batch->m_items[0];
            PushElements(batch->m_items + 1, kBatch - 1);
            Detail::ListPush(m_spareList, batch, 0);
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
    RaiseHighWater(m_highWater, m_liveCount.fetch_add(1, std::memory_order_relaxed) + 1);
    // The free list's pop leaves the link word 0.
    return element;
}

void AtomicAllocator::Free(void* element)
{
    if (!element)
        return;
    Detail::ListPush(m_freeList, element, m_linkOffset);
    m_liveCount.fetch_sub(1, std::memory_order_relaxed);
}

void AtomicAllocator::PushElements(void* const* items, int32_t count)
{
    if (count <= 0)
        return;
    for (int32_t i = 0; i + 1 < count; ++i)
        Detail::AtomicStore64(Detail::LinkWord(items[i], m_linkOffset),
                              reinterpret_cast<uint64_t>(items[i + 1]));
    Detail::ListPushChain(m_freeList, items[0], items[count - 1], m_linkOffset);
}

bool AtomicAllocator::TakeBatch(AtomicAllocatorCache& cache)
{
    if (!m_batched || Detail::HeadEmpty(m_batchList))
        return false;
    auto* batch = static_cast<Batch*>(Detail::ListPop(m_batchList, 0));
    if (!batch)
        return false;
    std::memcpy(cache.m_items, batch->m_items, sizeof(batch->m_items));
    Detail::ListPush(m_spareList, batch, 0);
    cache.m_count = kBatch;
    RaiseHighWater(m_highWater, m_liveCount.fetch_add(kBatch, std::memory_order_relaxed) + kBatch);
    for (int32_t i = 1; i <= kPrefetchAhead; ++i)
    {
        __builtin_prefetch(cache.m_items[kBatch - i], 1);
        if (m_elementSize > 64)
            __builtin_prefetch(static_cast<char*>(cache.m_items[kBatch - i]) + 64, 1);
    }
    return true;
}

void AtomicAllocator::GiveBatch(AtomicAllocatorCache& cache)
{
    Batch* batch = nullptr;
    if (m_batched)
    {
        batch = static_cast<Batch*>(Detail::ListPop(m_spareList, 0));
        if (!batch && m_allocator)
        {
            batch = static_cast<Batch*>(m_allocator->Alloc(sizeof(Batch), kBatchName, 1,
                                                           static_cast<uint32_t>(alignof(Batch))));
            if (batch)
            {
                std::memset(batch, 0, sizeof(Batch));
                Detail::ListPush(m_batchBlocks, batch, kBatchBlockLinkOffset);
            }
        }
    }
    // The older half goes back (the newest elements stay, most likely still in this
    // processor's cache): as one batch, or to the free list when no batch block can be had.
    if (batch)
    {
        std::memcpy(batch->m_items, cache.m_items, sizeof(batch->m_items));
        Detail::ListPush(m_batchList, batch, 0);
    }
    else
    {
        PushElements(cache.m_items, kBatch);
    }
    std::memmove(cache.m_items, cache.m_items + kBatch, sizeof(void*) * (cache.m_count - kBatch));
    cache.m_count -= kBatch;
    m_liveCount.fetch_sub(kBatch, std::memory_order_relaxed);
}

void* AtomicAllocator::Alloc(AtomicAllocatorCache& cache)
{
    if (cache.m_count == 0 && !TakeBatch(cache))
        return Alloc();
    void* element = cache.m_items[--cache.m_count];
    // Elements were most likely last written by another processor: ask for the lines of the one
    // handed out a few allocations from now, so that they arrive before it is filled in.
    if (cache.m_count >= kPrefetchAhead)
    {
        void* ahead = cache.m_items[cache.m_count - kPrefetchAhead];
        __builtin_prefetch(ahead, 1);
        if (m_elementSize > 64)
            __builtin_prefetch(static_cast<char*>(ahead) + 64, 1);
    }
    Detail::AtomicStore64(Detail::LinkWord(element, m_linkOffset), 0);
    return element;
}

void AtomicAllocator::Free(AtomicAllocatorCache& cache, void* element)
{
    if (!element)
        return;
    cache.m_items[cache.m_count++] = element;
    if (cache.m_count == 2 * kBatch)
        GiveBatch(cache);
}

void AtomicAllocator::Flush(AtomicAllocatorCache& cache)
{
    if (cache.m_count == 0)
        return;
    PushElements(cache.m_items, cache.m_count);
    m_liveCount.fetch_sub(cache.m_count, std::memory_order_relaxed);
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
    void* batch = Detail::ListTakeAll(m_batchBlocks);
    while (batch)
    {
        void* next = reinterpret_cast<void*>(static_cast<Batch*>(batch)->m_blockLink);
        m_allocator->Free(batch);
        batch = next;
    }
    Detail::ListTakeAll(m_freeList);
    Detail::ListTakeAll(m_batchList);
    Detail::ListTakeAll(m_spareList);
    m_liveCount.store(0);
}

} // namespace Jobs
} // namespace Qv

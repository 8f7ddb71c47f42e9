// A lock-free pool of fixed-size elements for the job scheduler's records.
//
// Elements are handed out from a tagged free list and pushed back onto it; they are never given
// back to the allocator one by one: every block stays until Destroy. A block is one allocation
// of alignment + count * element size + 16 bytes; its elements start at block + alignment and
// the 16 bytes below them hold {allocation base, block-list link}. Elements are zero-filled when
// their block is added, so fields that live across reuse (stamps, generations) start at 0 once.
//
// Threads that take and return many elements keep a cache: an array of element addresses, so
// that the owner knows the next few elements without touching them and asks for their lines
// ahead (elements mostly come back from other processors). Caches trade with the pool in
// batches: a batch is a small block of addresses on a batch list, never a chain through the
// elements, so taking one touches no element. Batch blocks are reused and stay until Destroy.
//
// Entry points: the lock-free element pool behind the scheduler's records.
#pragma once

#include "External/Qv/Jobs/detail/LockFree.h"

#include <atomic>
#include <cstdint>

namespace Qv
{
namespace Allocator
{
class ICoreAllocator;
}

namespace Jobs
{

using LowMemoryCallback = void (*)(void* argument);

// A thread's private stock of a pool's elements: its owner takes from and returns to it without
// touching the shared free list, and moves elements to and from the pool in batches. Elements
// in a cache count as live. The newest element is handed out first.
struct AtomicAllocatorCache
{
    static constexpr int32_t kBatch = 32;
    void* m_items[2 * kBatch];
    int32_t m_count = 0;
};

class AtomicAllocator
{
public:
    AtomicAllocator() = default;
    AtomicAllocator(const AtomicAllocator&) = delete;
    AtomicAllocator& operator=(const AtomicAllocator&) = delete;
    ~AtomicAllocator() { Destroy(); }

    // Sets the pool up and adds initialCount elements (none when 0).
    void Init(Qv::Allocator::ICoreAllocator* allocator, int32_t elementSize, int32_t alignment,
              int32_t initialCount, int32_t growCount, int32_t linkOffset,
              LowMemoryCallback lowMemory = nullptr, void* lowMemoryArgument = nullptr);
    // Takes an element: on an empty pool the low-memory callback is tried once, then the pool
    // grows by the grow count. Raises the high-water mark.
    void* Alloc();
    // Puts an element back.
    void Free(void* element);
    // The same through the calling thread's own cache.
    void* Alloc(AtomicAllocatorCache& cache);
    void Free(AtomicAllocatorCache& cache, void* element);
    // Gives every element of the cache back to the pool.
    void Flush(AtomicAllocatorCache& cache);
    // Lets caches hand back and take whole batches at once (otherwise a full cache gives its
    // older half back to the free list, and an empty one takes single elements).
    void EnableBatches() { m_batched = true; }
    // Adds count zero-filled elements in one block.
    bool Grow(int32_t count);
    // Frees every block; the pool must not be used afterwards (Init may set it up again).
    void Destroy();

    int32_t GetLiveCount() const { return m_liveCount.load(std::memory_order_relaxed); }
    int32_t GetHighWaterMark() const { return m_highWater.load(std::memory_order_relaxed); }
    int32_t GetElementSize() const { return m_elementSize; }
    // Drops the live count without returning an element (the element went back another way).
    void DecrementLive() { m_liveCount.fetch_sub(1, std::memory_order_relaxed); }

private:
    // Moves a full batch of the cache's older elements into the pool; refills an empty cache
    // from a batch (false when none waits).
    void GiveBatch(AtomicAllocatorCache& cache);
    bool TakeBatch(AtomicAllocatorCache& cache);
    // Links count elements through their link words and pushes them with one swap.
    void PushElements(void* const* items, int32_t count);

    Detail::TaggedListHead m_freeList;
    Detail::TaggedListHead m_batchList;   // batch blocks holding elements
    Detail::TaggedListHead m_spareList;   // empty batch blocks
    Detail::TaggedListHead m_batchBlocks; // every batch block, for Destroy
    Detail::TaggedListHead m_blockList;
    bool m_batched = false;
    Qv::Allocator::ICoreAllocator* m_allocator = nullptr;
    int32_t m_elementSize = 0;
    int32_t m_alignment = 16;
    int32_t m_growCount = 0;
    int32_t m_linkOffset = 0;
    std::atomic<int32_t> m_highWater{0};
    std::atomic<int32_t> m_liveCount{0};
    LowMemoryCallback m_lowMemory = nullptr;
    void* m_lowMemoryArgument = nullptr;
};

} // namespace Jobs
} // namespace Qv

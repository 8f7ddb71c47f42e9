// A lock-free pool of fixed-size elements for the job scheduler's records.
//
// Elements are handed out from a tagged free list and pushed back onto it; they are never given
// back to the allocator one by one: every block stays until Destroy. A block is one allocation
// of alignment + count * element size + 16 bytes; its elements start at block + alignment and
// the 16 bytes below them hold {allocation base, block-list link}. Elements are zero-filled when
// their block is added, so fields that live across reuse (stamps, generations) start at 0 once.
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
    Detail::TaggedListHead m_freeList;
    Detail::TaggedListHead m_blockList;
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

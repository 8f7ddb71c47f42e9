// The interface of every allocator the memory framework manages, and the per-category counters
// an allocator keeps for each category that lists it. The framework passes the category's entry
// on every allocation and release; which counters an allocator raises and lowers is its own
// choice (the framework only sums and reports them).
//
// Entry points: the allocator interface, CategoryAllocatorEntry and the atomic counter helpers
// allocators and reports share, AllocatorFactory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace km
{

class KeyValueBlock;

// Reports read an entry's counters while allocators update them on other threads: both sides
// go through these relaxed atomic accessors.
inline uint64_t counterLoad(const uint64_t& counter)
{
    return __atomic_load_n(&counter, __ATOMIC_RELAXED);
}
inline void counterStore(uint64_t& counter, uint64_t value)
{
    __atomic_store_n(&counter, value, __ATOMIC_RELAXED);
}
inline void counterAdd(uint64_t& counter, int64_t delta)
{
    __atomic_fetch_add(&counter, uint64_t(delta), __ATOMIC_RELAXED);
}
// Raises a high-water counter to value.
inline void counterRaise(uint64_t& counter, uint64_t value)
{
    uint64_t seen = counterLoad(counter);
    while (seen < value && !__atomic_compare_exchange_n(&counter, &seen, value, true,
                                                        __ATOMIC_RELAXED, __ATOMIC_RELAXED))
    {
    }
}

struct CategoryAllocatorEntry
{
    uint64_t allocationCount;
    uint64_t allocationCountHighWater;
    uint64_t resettableCount0;
    uint64_t resettableCount1;
    uint64_t bytesAllocated;
    uint64_t bytesAllocatedHighWater;
    uint64_t localBytesHighWater; // resettable; AllocatedLocalHW in heap dumps
    uint32_t alignmentMinusOne;
    uint32_t defaultAlignment;
    uint32_t persistent; // 1 normally; 0 when the allocator serves the category as temporary

    // A consistent-enough copy for reports (each counter read atomically).
    CategoryAllocatorEntry snapshot() const
    {
        CategoryAllocatorEntry copy = *this;
        copy.allocationCount = counterLoad(allocationCount);
        copy.allocationCountHighWater = counterLoad(allocationCountHighWater);
        copy.resettableCount0 = counterLoad(resettableCount0);
        copy.resettableCount1 = counterLoad(resettableCount1);
        copy.bytesAllocated = counterLoad(bytesAllocated);
        copy.bytesAllocatedHighWater = counterLoad(bytesAllocatedHighWater);
        copy.localBytesHighWater = counterLoad(localBytesHighWater);
        return copy;
    }
    // Clears the three counters that reports may reset.
    void resetCounters()
    {
        counterStore(resettableCount0, 0);
        counterStore(resettableCount1, 0);
        counterStore(localBytesHighWater, 0);
    }

    void clear(uint32_t alignment)
    {
        memset(this, 0, sizeof(*this));
        alignmentMinusOne = alignment ? alignment - 1 : 0;
        defaultAlignment = alignment;
        persistent = 1;
    }
};

class MemoryFrameworkAllocator
{
public:
    virtual ~MemoryFrameworkAllocator() = default;

    // The framework is shutting down.
    virtual void onShutdown() {}
    // Ends an allocator the framework created through a registered type.
    virtual void destroy() { delete this; }

    // Usable size of a block this allocator handed out, 0 for any other pointer.
    virtual size_t sizeOf(const void* block) = 0;
    virtual void* allocAligned(CategoryAllocatorEntry& entry, size_t size, uint32_t flags,
                               uint32_t alignment, uint32_t alignmentOffset) = 0;
    virtual void* alloc(CategoryAllocatorEntry& entry, size_t size) = 0;
    virtual void free(CategoryAllocatorEntry& entry, void* block) = 0;
    // True when the pointer lies anywhere in this allocator's memory.
    virtual bool owns(const void* pointer) = 0;
    // Makes a block smaller in place; blocks are never moved.
    virtual void shrink(CategoryAllocatorEntry& /*entry*/, void* /*block*/, size_t /*newSize*/) {}
    virtual void fill(void* block, uint32_t value, size_t size)
    {
        memset(block, int(value & 0xFF), size);
    }
    // True when the allocator's own structures are sound.
    virtual bool validate() { return true; }
    // The address range the allocator serves from; false (and zeros) when it has none.
    virtual bool range(uintptr_t& start, uintptr_t& end)
    {
        start = end = 0;
        return false;
    }
    virtual size_t largestFree() { return 0; }
    // Bytes the allocator reports as allocated (heap dumps); 0 lets the framework sum its
    // categories' counters instead.
    virtual size_t allocatedBytes() { return 0; }
    // A second figure of the allocator's choosing, listed beside the allocated bytes.
    virtual size_t secondaryBytes() { return 0; }
};

// Creates an allocator of a registered type from the parsed parameter block; null on failure.
using AllocatorFactory = MemoryFrameworkAllocator* (*)(const KeyValueBlock& parameters);

} // namespace km

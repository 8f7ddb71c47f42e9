// Per-thread scratch stacks: temporary memory bumped upward through large blocks and given back
// all at once when a scope ends (ScratchStackMark, ScratchAllocator).
//
// Blocks come from one process-wide pool of equal blocks, or straight from the engine heap for
// requests a pool block cannot hold. A thread's stack record is taken on its first use and freed
// when the thread exits (thread-exit hook) or when a heap trim finds the thread gone.
//
// Invariants:
//   - a record is touched only by its own thread, except that a record whose thread has exited
//     is reclaimed under the table lock; the pool and the record table share that one lock;
//   - a mark is (entry index << 24) | remaining bytes, so remaining bytes always fit 24 bits:
//     pool blocks are at most 16 MB - 1, and a dedicated block is used up by its one request;
//   - a block goes back to the pool only when it came from the pool, has the pool's current
//     block size and the pool array has room; anything else goes back to the engine heap.
// Marks and scratch allocators are destroyed on their creating thread in reverse order.
//
// Entry points: ScratchStack, ScratchStackMark, ScratchAllocator, createScratchPool,
// createApplicationScratchPool ((logical processors + 8) blocks of 256 KB, registered as a heap
// listener), reclaimExitedScratch; the lock "Scratch" sits after "Malloc".
#pragma once

#include "Engine/Core/Memory/Allocator.h"
#include "Platform/System/System.h"

#include <cstdint>

namespace km
{

class HeapListener;

constexpr uint32_t kScratchRecordCount = 32;
constexpr uint32_t kScratchEntryCount = 64;
constexpr uint32_t kScratchBlockAlignment = 128;
// The largest pool block size a mark can describe (24 bits of remaining bytes).
constexpr uint32_t kScratchMaxPoolBlockSize = 0xFFFFFFu;
// The pool created when a thread registers while the pool holds no block.
constexpr uint32_t kScratchDefaultPoolBlocks = 8;
constexpr uint32_t kScratchDefaultBlockSize = 131072;
// The application's pool: logical processors + 8 blocks of this size.
constexpr uint32_t kScratchApplicationBlockSize = 262144;
constexpr uint32_t kScratchApplicationExtraBlocks = 8;

// The mark of a stack that holds no block.
constexpr int32_t kScratchEmptyMark = int32_t(0xFF000000u);

struct ScratchEntry
{
    uint8_t* block = nullptr;
    uint32_t size = 0;
    // Taken from the pool (as opposed to a dedicated or fallback heap block).
    bool fromPool = false;
};

class ScratchStack
{
public:
    // The calling thread's record, taken on first use; null when all 32 records belong to live
    // threads. Creates the default pool (8 blocks of 128 KB) when the pool holds no block.
    static ScratchStack* current();

    // size bytes aligned to alignment (rounded up to a power of two; 0 acts as 1). Null only
    // when the engine heap cannot supply a needed block. Stops the program when the record
    // already holds 64 blocks.
    void* alloc(uint32_t size, uint32_t alignment)
    {
        // The common case: a power-of-two alignment and room in the current block.
        if (m_index >= 0 && alignment != 0 && (alignment & (alignment - 1)) == 0 &&
            uint64_t(m_remaining) + 1 >= uint64_t(alignment) + size)
            return bump(size, alignment);
        return allocSlow(size, alignment);
    }
    // Gives back every block above the mark's entry and restores its position. A mark above
    // the current position (marks rewound out of order) stops the program.
    void rewind(int32_t mark);
    int32_t mark() const
    {
        return int32_t((uint32_t(m_index) << 24) | (m_remaining & kScratchMaxPoolBlockSize));
    }

    int32_t index() const { return m_index; }
    uint32_t remaining() const { return m_remaining; }
    const ScratchEntry& entry(uint32_t i) const { return m_entries[i]; }

    // For tests: whether the thread-exit hook frees the exiting thread's record (default true).
    // With it off, records wait for reclaimExitedScratch.
    static void setReleaseAtThreadExit(bool release);

private:
    friend struct ScratchTable;

    void clear();
    void* allocSlow(uint32_t size, uint32_t alignment);
    // Places size bytes at alignment in the current block, which has room for them.
    void* bump(uint32_t size, uint32_t alignment)
    {
        const ScratchEntry& entry = m_entries[m_index];
        const uintptr_t start = reinterpret_cast<uintptr_t>(entry.block);
        const uintptr_t used = start + (entry.size - m_remaining);
        const uintptr_t address = (used + alignment - 1) & ~uintptr_t(alignment - 1);
        m_remaining -= uint32_t(address - used) + size;
        return reinterpret_cast<void*>(address);
    }
    // Moves to the next entry with a block that can hold size bytes at alignment.
    bool nextBlock(uint32_t size, uint32_t alignment);

    int32_t m_index = -1;
    uint32_t m_remaining = 0;
    Platform::Handle m_thread = nullptr;
    ScratchEntry m_entries[kScratchEntryCount] = {};
};

// Allocates the pointer array and the blocks from the engine heap and makes them the pool
// (releasing the untaken blocks and array of an earlier pool); registers the scratch heap
// listener once. A block size of 0 or above kScratchMaxPoolBlockSize stops the program; false
// when the engine heap cannot supply the pool (the old pool is kept).
bool createScratchPool(uint32_t blockCount, uint32_t blockSize);
// The application's start-up pool: logical processors + 8 blocks of 256 KB.
bool createApplicationScratchPool();
// Frees the records of threads that have exited (the scratch heap listener's trim), giving
// their blocks back.
void reclaimExitedScratch();

// Inspection (diagnostics and tests).
uint32_t scratchPoolFreeBlocks();
uint32_t scratchPoolCapacity();
uint32_t scratchPoolBlockSize();
bool scratchPoolContains(const void* block);
uint32_t scratchRecordsInUse();
// The scratch heap listener, or null before a pool was created.
HeapListener* scratchHeapListener();

// Remembers the calling thread's position and rewinds to it when it goes out of scope.
class ScratchStackMark
{
public:
    ScratchStackMark();
    ~ScratchStackMark();
    ScratchStackMark(const ScratchStackMark&) = delete;
    ScratchStackMark& operator=(const ScratchStackMark&) = delete;

    ScratchStack* stack() const { return m_stack; }
    int32_t mark() const { return m_mark; }

private:
    ScratchStack* m_stack;
    int32_t m_mark;
};

// An Allocator over the calling thread's scratch stack: blocks live until the allocator goes
// out of scope; releasing one does nothing. When the thread can get no stack record (all 32
// taken), blocks come from the engine heap instead and are released together at scope end.
class ScratchAllocator final : public Allocator
{
public:
    ScratchAllocator();
    ~ScratchAllocator() override;
    ScratchAllocator(const ScratchAllocator&) = delete;
    ScratchAllocator& operator=(const ScratchAllocator&) = delete;

    void* allocRaw(uint32_t size, uint32_t alignment) override;
    void freeRaw(void*, uint32_t) override {}

    ScratchStack* stack() const { return m_stack; }
    int32_t mark() const { return m_mark; }
    // True when the allocator is serving from the engine heap (no stack record).
    bool usingHeapFallback() const { return m_stack == nullptr; }

private:
    ScratchStack* m_stack;
    int32_t m_mark;
    // Heap blocks of the fallback, newest first; each starts with the link to the next.
    void* m_fallbackBlocks = nullptr;
};

} // namespace km

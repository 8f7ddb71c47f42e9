// The scratch record table, the shared block pool and the per-thread stacks over them.
//
// The table lock guards the 32 records' thread handles and the pool; a record's position and
// entries belong to its thread. Lock order: the heap listener lock "Malloc" (held while the
// listener's trim runs), then the table lock, then the engine heap's own locks. The table lock
// is never held while registering the heap listener.
#include "Engine/Core/Memory/ScratchAllocator.h"

#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Memory/HeapListener.h"
#include "Engine/Core/Memory/detail/StaticStorage.h"
#include "Engine/Core/Thread/Sync.h"

#include <atomic>

namespace km
{

namespace
{

struct ScratchPool
{
    uint8_t** blocks;   // a stack of free blocks
    uint32_t count;     // free blocks in the array
    uint32_t capacity;  // length of the array
    uint32_t blockSize; // bytes per pool block
};

constinit ScratchPool s_pool{};
constinit ScratchStack s_records[kScratchRecordCount];
// The calling thread's record number, 1-based (0: none yet).
constinit thread_local int32_t t_recordNumber = 0;
constinit std::atomic<bool> s_releaseAtExit{true};

detail::StaticStorage<CriticalSection> s_lockStorage;

CriticalSection& tableLock()
{
    static CriticalSection* const s_lock = s_lockStorage.construct("Scratch");
    return *s_lock;
}

class TableLockHolder
{
public:
    TableLockHolder() { tableLock().lock(); }
    ~TableLockHolder() { tableLock().unlock(); }
    TableLockHolder(const TableLockHolder&) = delete;
    TableLockHolder& operator=(const TableLockHolder&) = delete;
};

// Trimming the heaps frees the records of exited threads.
class ScratchHeapListener final : public HeapListener
{
public:
    void trim() override { reclaimExitedScratch(); }
};

detail::StaticStorage<ScratchHeapListener> s_listenerStorage;
constinit std::atomic<HeapListener*> s_listener{nullptr};

void registerListenerOnce()
{
    static const bool s_registered = []
    {
        ScratchHeapListener* listener = s_listenerStorage.construct();
        registerHeapListener(listener);
        s_listener.store(listener, std::memory_order_release);
        return true;
    }();
    (void)s_registered;
}

// Allocates a pool of blocks; null array and false when the heap cannot supply it.
bool allocatePool(uint32_t blockCount, uint32_t blockSize, ScratchPool& out)
{
    out = ScratchPool{nullptr, 0, blockCount, blockSize};
    if (blockCount == 0)
        return true;
    if (blockCount > (kMaxEngineAllocation / sizeof(uint8_t*)))
        return false;
    out.blocks = static_cast<uint8_t**>(engineAllocAligned(blockCount * sizeof(uint8_t*), 16));
    if (!out.blocks)
        return false;
    for (uint32_t i = 0; i < blockCount; ++i)
    {
        out.blocks[i] =
            static_cast<uint8_t*>(engineAllocAligned(blockSize, kScratchBlockAlignment));
        if (!out.blocks[i])
        {
            for (uint32_t j = 0; j < i; ++j)
                generalHeapFree(out.blocks[j]);
            generalHeapFree(out.blocks);
            out.blocks = nullptr;
            return false;
        }
    }
    out.count = blockCount;
    return true;
}

void releasePool(const ScratchPool& pool)
{
    for (uint32_t i = 0; i < pool.count; ++i)
        generalHeapFree(pool.blocks[i]);
    generalHeapFree(pool.blocks);
}

// Replaces the pool and releases the old one's untaken blocks; false when allocation failed.
bool installPool(uint32_t blockCount, uint32_t blockSize)
{
    if (blockSize == 0 || blockSize > kScratchMaxPoolBlockSize)
        Platform::fatal("scratch pool block size %u outside 1..%u", blockSize,
                        kScratchMaxPoolBlockSize);
    ScratchPool fresh;
    if (!allocatePool(blockCount, blockSize, fresh))
        return false;
    ScratchPool old;
    {
        TableLockHolder hold;
        old = s_pool;
        s_pool = fresh;
    }
    releasePool(old);
    registerListenerOnce();
    return true;
}

void onThreadExit();

void addExitHookOnce()
{
    // When the hook list is full, exited threads' records wait for a heap trim.
    static const bool s_added = Platform::addThreadExitCallback(&onThreadExit);
    (void)s_added;
}

} // namespace

// The operations on records that need the table lock or another thread's record.
struct ScratchTable
{
    // Lock held. Back to the pool when it is a pool block of the current size and the array has
    // room; otherwise to the engine heap.
    static void releaseBlock(const ScratchEntry& entry)
    {
        if (entry.fromPool && entry.size == s_pool.blockSize && s_pool.count < s_pool.capacity)
            s_pool.blocks[s_pool.count++] = entry.block;
        else
            generalHeapFree(entry.block);
    }

    // Lock held. Gives back every block of the record from the top down and frees it.
    static void freeRecord(ScratchStack& record)
    {
        for (int32_t i = record.m_index; i >= 0; --i)
            releaseBlock(record.m_entries[i]);
        if (record.m_thread)
            Platform::closeHandle(record.m_thread);
        record.clear();
        record.m_thread = nullptr;
    }

    static ScratchStack* registerThread()
    {
        addExitHookOnce();
        bool needPool;
        {
            TableLockHolder hold;
            needPool = s_pool.count == 0;
        }
        // At first use, or when every block is taken, a default pool replaces the old one.
        if (needPool)
            installPool(kScratchDefaultPoolBlocks, kScratchDefaultBlockSize);

        TableLockHolder hold;
        for (uint32_t i = 0; i < kScratchRecordCount; ++i)
        {
            ScratchStack& record = s_records[i];
            if (record.m_thread)
                continue;
            record.clear();
            record.m_thread = Platform::duplicateHandle(Platform::currentThreadHandle());
            t_recordNumber = int32_t(i + 1);
            return &record;
        }
        return nullptr;
    }

    static void threadExit()
    {
        const int32_t number = t_recordNumber;
        if (number == 0 || !s_releaseAtExit.load(std::memory_order_relaxed))
            return;
        {
            TableLockHolder hold;
            freeRecord(s_records[number - 1]);
        }
        t_recordNumber = 0;
    }

    static uint32_t recordsInUse()
    {
        TableLockHolder hold;
        uint32_t count = 0;
        for (const ScratchStack& record : s_records)
            count += record.m_thread ? 1u : 0u;
        return count;
    }

    static void reclaim()
    {
        TableLockHolder hold;
        for (ScratchStack& record : s_records)
        {
            uint32_t code = 0;
            if (record.m_thread && Platform::getExitCode(record.m_thread, code) &&
                code != Platform::kStillActive)
                freeRecord(record);
        }
    }
};

namespace
{

void onThreadExit()
{
    ScratchTable::threadExit();
}

} // namespace

// ---- ScratchStack ----------------------------------------------------------------------------

ScratchStack* ScratchStack::current()
{
    if (const int32_t number = t_recordNumber)
        return &s_records[number - 1];
    return ScratchTable::registerThread();
}

void ScratchStack::setReleaseAtThreadExit(bool release)
{
    s_releaseAtExit.store(release, std::memory_order_relaxed);
}

void ScratchStack::clear()
{
    m_index = -1;
    m_remaining = 0;
    for (ScratchEntry& entry : m_entries)
        entry = ScratchEntry{};
}

bool ScratchStack::nextBlock(uint32_t size, uint32_t alignment)
{
    if (m_index + 1 >= int32_t(kScratchEntryCount))
        Platform::fatal("scratch stack of thread %u already holds %u blocks",
                        Platform::currentThreadId(), kScratchEntryCount);

    // A pool block is 128-aligned, so alignments above 128 may cost padding at its start.
    const uint64_t poolNeed =
        uint64_t(size) +
        (alignment > kScratchBlockAlignment ? alignment - kScratchBlockAlignment : 0);
    ScratchEntry entry;
    uint32_t heapSize;
    {
        TableLockHolder hold;
        if (poolNeed <= s_pool.blockSize)
        {
            heapSize = s_pool.blockSize;
            if (s_pool.count > 0)
            {
                // The first block is taken and the last moved into its place.
                entry.block = s_pool.blocks[0];
                s_pool.blocks[0] = s_pool.blocks[--s_pool.count];
                entry.size = s_pool.blockSize;
                entry.fromPool = true;
            }
        }
        else
        {
            heapSize = size;
        }
    }
    if (!entry.block)
    {
        // An oversized request gets a block of exactly its size; an empty pool is stood in for
        // by a heap block of the pool's size. Both go back to the heap on rewind.
        const uint32_t blockAlignment =
            alignment > kScratchBlockAlignment ? alignment : kScratchBlockAlignment;
        entry.block = static_cast<uint8_t*>(engineAllocAligned(heapSize, blockAlignment));
        if (!entry.block)
            return false;
        entry.size = heapSize;
        entry.fromPool = false;
    }
    m_entries[++m_index] = entry;
    m_remaining = entry.size;
    return true;
}

void* ScratchStack::allocSlow(uint32_t size, uint32_t alignment)
{
    alignment = normaliseAlignment(alignment);
    if (m_index < 0 || uint64_t(m_remaining) + 1 < uint64_t(alignment) + size)
    {
        if (!nextBlock(size, alignment))
            return nullptr;
    }
    return bump(size, alignment);
}

void ScratchStack::rewind(int32_t mark)
{
    const int32_t target = mark >> 24;
    if (target > m_index || target < -1)
        Platform::fatal("scratch mark %08x does not lie below the stack's position (entry %d)",
                        uint32_t(mark), m_index);
    if (target < m_index)
    {
        TableLockHolder hold;
        for (int32_t i = m_index; i > target; --i)
        {
            ScratchTable::releaseBlock(m_entries[i]);
            m_entries[i] = ScratchEntry{};
        }
    }
    m_index = target;
    m_remaining = uint32_t(mark) & kScratchMaxPoolBlockSize;
}

// ---- Pool ------------------------------------------------------------------------------------

bool createScratchPool(uint32_t blockCount, uint32_t blockSize)
{
    return installPool(blockCount, blockSize);
}

bool createApplicationScratchPool()
{
    return createScratchPool(Platform::processorCount() + kScratchApplicationExtraBlocks,
                             kScratchApplicationBlockSize);
}

void reclaimExitedScratch()
{
    ScratchTable::reclaim();
}

uint32_t scratchPoolFreeBlocks()
{
    TableLockHolder hold;
    return s_pool.count;
}

uint32_t scratchPoolCapacity()
{
    TableLockHolder hold;
    return s_pool.capacity;
}

uint32_t scratchPoolBlockSize()
{
    TableLockHolder hold;
    return s_pool.blockSize;
}

bool scratchPoolContains(const void* block)
{
    TableLockHolder hold;
    for (uint32_t i = 0; i < s_pool.count; ++i)
        if (s_pool.blocks[i] == block)
            return true;
    return false;
}

uint32_t scratchRecordsInUse()
{
    return ScratchTable::recordsInUse();
}

HeapListener* scratchHeapListener()
{
    return s_listener.load(std::memory_order_acquire);
}

// ---- Marks and the scratch allocator ---------------------------------------------------------

ScratchStackMark::ScratchStackMark()
    : m_stack(ScratchStack::current()), m_mark(m_stack ? m_stack->mark() : kScratchEmptyMark)
{
}

ScratchStackMark::~ScratchStackMark()
{
    if (m_stack)
        m_stack->rewind(m_mark);
}

ScratchAllocator::ScratchAllocator()
    : Allocator(AllocatorFlags_HandlesSizeAndAlignment), m_stack(ScratchStack::current()),
      m_mark(m_stack ? m_stack->mark() : kScratchEmptyMark)
{
}

ScratchAllocator::~ScratchAllocator()
{
    if (m_stack)
        m_stack->rewind(m_mark);
    while (m_fallbackBlocks)
    {
        void* next = *static_cast<void**>(m_fallbackBlocks);
        generalHeapFree(m_fallbackBlocks);
        m_fallbackBlocks = next;
    }
}

void* ScratchAllocator::allocRaw(uint32_t size, uint32_t alignment)
{
    if (m_stack)
        return m_stack->alloc(size, alignment);

    // No record: a heap block with a link word in front, released when the scope ends.
    alignment = normaliseAlignment(alignment < 16 ? 16 : alignment);
    const uint64_t total = uint64_t(alignment) + size;
    if (total > kMaxEngineAllocation)
        return nullptr;
    uint8_t* raw = static_cast<uint8_t*>(engineAllocAligned(size_t(total), alignment));
    if (!raw)
        return nullptr;
    *reinterpret_cast<void**>(raw) = m_fallbackBlocks;
    m_fallbackBlocks = raw;
    return raw + alignment;
}

} // namespace km

// ThreadCachedSmallBlockAllocator: a per-thread cache of free blocks in front of a
// SmallBlockAllocator, so that most small allocations and releases touch no shared lock and no
// locked instruction.
//
// Each thread's cache holds one list per size class, refilled from the shared pools in batches
// and handed back in one splice when it grows to twice its limit, or wholly (to per-class transfer
// slots that other threads' refills take whole) when the thread's cached bytes over all classes
// pass kThreadCacheBudget. A block released by any thread goes to the releasing thread's cache,
// whichever thread allocated it.
//
// Invariants:
// - A cache's lists are touched only by its own thread, with two exceptions that cannot race
//   with it: a cache whose thread has exited (the exit hook has run; the thread touches no cache
//   afterwards) is flushed and freed by ReclaimExitedThreads, and Shutdown, with no other user.
//   Trim flushes the calling thread's cache and posts a flush request to every other live cache,
//   which its owner honours on its next allocation or release.
// - Counts are atomics written only by the owner, so that CachedBytes can sum them anywhere.
// - Lock order: the cache-list lock, a class's transfer slots, a pool lock, the page lock.
// - The caches' own records come from the small-block allocator, never from the global heap.
//
// The process small-block heap. Refills take max(10, 32192 / size) blocks; a list hands limit - 1
// blocks back in one splice when it reaches twice the limit (5 x batch). Over the budget (1 MB)
// the lists go, as chains of fewer than the class limit (cut at the mark), to 32 transfer slots
// per class, where the next refill of the class on any thread takes a chain whole instead of
// walking a batch off the pool; the slots count as cached and trims give them to the pools. A
// refill that finds the range full first flushes its own cache, asks the other caches to flush,
// and gives pages left wholly free in any class back to the range before it answers null (after a
// reclaim that found nothing, the next waits until the caches have given back at least a page, or
// an eighth of the pools). A thread-exit hook (Platform::addThreadExitCallback) marks an exiting
// thread's cache; ReclaimExitedThreads (run by Trim) flushes and frees marked caches. Trim releases
// empty pages with Trimming() set, so that the engine can divert allocations meanwhile. The
// caches' records and the cache-list lock are blocks of the allocator itself.
//
// Entry points for the engine heaps: Init(range, size[, flag]), Allocate(size, alignment,
// &classSize) (null when the request is not for the small-block classes or the range is exhausted:
// serve it elsewhere), Release(block) (0 for foreign blocks: release them elsewhere), Trim /
// ReleaseEmptyPages, FlushThreadCache, Trimming, Shutdown, and the figures UsedPageBytes,
// OverheadBytes, InUseBytes, CachedBytes, InternalBytes. Both classes are constant-initialisable
// and trivially destructible, so a static instance outlives every user; both fit 16-byte aligned
// storage.
#pragma once

#include "External/Qv/Allocator/SmallBlockAllocator.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Qv
{
namespace Allocator
{

namespace detail
{
// One thread-local slot per live allocator: the cache of this thread and the generation of the
// allocator that made it. Plain data, readable until the very end of a thread's exit.
struct ThreadCacheSlot
{
    uint64_t generation;
    void* cache;
};
inline constexpr uint32_t kMaxThreadCachedAllocators = 8;
extern constinit thread_local ThreadCacheSlot t_threadCacheSlots[kMaxThreadCachedAllocators];

// The class index serving each size at alignment 4 or less (sizes 0 to 256), as
// SmallBlockAllocator::RoundedClassSize rounds: 0 as 1, to 4 up to 15 bytes, to 16 above.
struct ClassIndexTable
{
    uint8_t index[SmallBlockAllocator::kMaxBlockSize + 1];
};
constexpr ClassIndexTable MakeClassIndexTable()
{
    ClassIndexTable table{};
    for (uint32_t size = 0; size <= SmallBlockAllocator::kMaxBlockSize; ++size)
    {
        const uint32_t n = size == 0 ? 1 : size;
        const uint32_t alignment = n > 15 ? 16 : 4;
        const uint32_t rounded = (n + alignment - 1) & ~(alignment - 1);
        table.index[size] = static_cast<uint8_t>(SmallBlockAllocator::ClassIndex(rounded));
    }
    return table;
}
inline constexpr ClassIndexTable kClassIndexTable = MakeClassIndexTable();
} // namespace detail

class ThreadCachedSmallBlockAllocator
{
public:
    static constexpr uint32_t kClassCount = SmallBlockAllocator::kClassCount;
    // Allocators that may be live at once in one process (each owns one thread-local slot).
    static constexpr uint32_t kMaxInstances = detail::kMaxThreadCachedAllocators;
    // Cached bytes over all classes above which a thread's release hands its whole cache back,
    // so that threads that only release (consumers of other threads' blocks) cannot hoard the
    // range. Well above what one class's own cycle holds at most (twice its limit, about 320 KB
    // for every class), so that a thread working one class never reaches it.
    static constexpr uint64_t kThreadCacheBudget = 1u << 20;

    // Blocks taken from the shared pool at a time: max(10, 32192 / class size).
    static constexpr uint32_t BatchSize(uint32_t classSize)
    {
        return 32192 / classSize > 10 ? 32192 / classSize : 10;
    }
    // Cached blocks of a class at which the next hand-back is prepared: 5 x batch.
    static constexpr uint32_t CacheLimit(uint32_t classSize) { return 5 * BatchSize(classSize); }

    constexpr ThreadCachedSmallBlockAllocator() = default;
    ThreadCachedSmallBlockAllocator(const ThreadCachedSmallBlockAllocator&) = delete;
    ThreadCachedSmallBlockAllocator& operator=(const ThreadCachedSmallBlockAllocator&) = delete;

    // Initialises the small-block allocator over the range (flag 0) and creates the cache-list
    // lock; false when either fails, or when kMaxInstances allocators are already live.
    bool Init(void* rangeStart, uint32_t rangeSize);
    // Frees every cache, the cache-list lock and the small-block allocator's locks. No other
    // thread may use the allocator meanwhile or afterwards.
    void Shutdown();

    // A block (not zero-filled) of the class serving (size, alignment), or null: too large for
    // the classes, no cache could be made for the calling thread, or the shared pool is
    // exhausted. The class size goes to outClassSize.
    void* Allocate(size_t size, size_t alignment, uint32_t* outClassSize)
    {
        uint32_t classSize;
        uint32_t index;
        // Alignments 1, 2 and 4 (the usual ones) read the class from a table.
        if (size <= SmallBlockAllocator::kMaxBlockSize && alignment < 5 &&
            ((0x16u >> alignment) & 1) != 0) [[likely]]
        {
            index = detail::kClassIndexTable.index[size];
            classSize = SmallBlockAllocator::ClassSize(index);
        }
        else
        {
            classSize = SmallBlockAllocator::RoundedClassSize(size, alignment);
            if (classSize == 0)
                return nullptr;
            index = SmallBlockAllocator::ClassIndex(classSize);
        }
        ThreadCache* cache = CurrentCache();
        if (cache && cache->flushRequest.load(std::memory_order_relaxed) == 0) [[likely]]
        {
            const uint32_t head = cache->heads[index];
            if (head != 0) [[likely]]
            {
                void* block = m_smallBlock.BlockAtOffset(head);
                cache->heads[index] = LoadLink(block);
                cache->counts[index].store(cache->counts[index].load(std::memory_order_relaxed) - 1,
                                           std::memory_order_relaxed);
                cache->bytes -= classSize;
                if (outClassSize)
                    *outClassSize = classSize;
                return block;
            }
        }
        return AllocateSlow(classSize, outClassSize);
    }
    // The class size when the pointer was one of our blocks (now cached), else 0 so that the
    // caller can release it elsewhere.
    uint32_t Release(void* block)
    {
        const uint32_t classSize = m_smallBlock.ClassSizeOf(block);
        if (classSize == 0)
            return 0;
        ThreadCache* cache = CurrentCache();
        if (cache && cache->flushRequest.load(std::memory_order_relaxed) == 0) [[likely]]
        {
            const uint32_t index = SmallBlockAllocator::ClassIndex(classSize);
            const uint32_t head = cache->heads[index];
            const uint32_t count = cache->counts[index].load(std::memory_order_relaxed) + 1;
            const uint64_t bytes = cache->bytes + classSize;
            const uint32_t limit = m_limit[index];
            // The common case: a non-empty list that reaches neither a mark nor a hand-back.
            if (head != 0 && count != limit && count != 2 * limit && bytes <= kThreadCacheBudget)
                [[likely]]
            {
                StoreLink(block, head);
                cache->heads[index] = m_smallBlock.OffsetOf(block);
                cache->counts[index].store(count, std::memory_order_relaxed);
                cache->bytes = bytes;
                return classSize;
            }
        }
        return ReleaseSlow(block, classSize);
    }

    // Gives the calling thread's cached blocks back to the shared pools.
    void FlushThreadCache();
    // Reclaims exited threads' caches, flushes the calling thread's cache, asks every other
    // live cache to flush itself on its next use and gives empty pages back to the system.
    // Callers that must not allocate meanwhile check Trimming() first and go elsewhere.
    void Trim();
    // Frees the caches of threads that have exited, giving their blocks back to the pools.
    void ReclaimExitedThreads();

    // Set only while Trim gives empty pages back.
    bool Trimming() const { return m_trimming.load(std::memory_order_relaxed); }
    // True when the pointer lies on a page of our range (cheap; no lock).
    bool Contains(const void* pointer) const { return m_smallBlock.ClassSizeOf(pointer) != 0; }

    // Figures.
    // Bytes held in all caches (counts x class sizes), the transfer slots included.
    uint64_t CachedBytes() const;
    // Class sizes of the blocks taken for the allocator's own records (caches, cache-list lock).
    uint32_t InternalBytes() const { return m_internalBytes.load(std::memory_order_relaxed); }
    // Block bytes held by users: neither free in a pool, nor cached, nor our own records.
    uint64_t InUseBytes() const;
    uint32_t ThreadCacheCount() const;
    // Cached blocks of a class in the calling thread's cache (0 without a cache).
    uint32_t ThreadCachedCount(uint32_t classSize) const;
    uint64_t UsedPageBytes() const { return m_smallBlock.UsedPageBytes(); }
    SmallBlockAllocator& SmallBlock() { return m_smallBlock; }
    const SmallBlockAllocator& SmallBlock() const { return m_smallBlock; }

private:
    friend struct ThreadCacheExitHook;

    struct ThreadCache
    {
        std::atomic<uint32_t> flushRequest; // set by Trim, cleared by the owner when it flushes
        std::atomic<uint32_t> exited;       // set by the thread-exit hook
        uint32_t threadId;
        uint32_t reserved;
        uint64_t bytes;                            // cached bytes over all classes
        ThreadCache* next;                         // next cache of the allocator's list
        uint32_t* marksTails;                      // [0, 19) marks, [19, 38) tails
        uint32_t heads[kClassCount];               // most recently cached block first; 0 empty
        std::atomic<uint32_t> counts[kClassCount]; // blocks on each list
    };

    static uint32_t LoadLink(const void* block)
    {
        uint32_t link;
        memcpy(&link, block, sizeof(link));
        return link;
    }
    static void StoreLink(void* block, uint32_t link) { memcpy(block, &link, sizeof(link)); }

    ThreadCache* CurrentCache() const
    {
        const detail::ThreadCacheSlot& slot = detail::t_threadCacheSlots[m_slot];
        return slot.generation == m_generation ? static_cast<ThreadCache*>(slot.cache) : nullptr;
    }
    void* AllocateSlow(uint32_t classSize, uint32_t* outClassSize);
    uint32_t ReleaseSlow(void* block, uint32_t classSize);
    // Honours a posted flush request; answers the cache.
    ThreadCache* HonourFlushRequest(ThreadCache* cache);
    // Before a refill answers null: gives pages that lie wholly free in any class back to the
    // range; false when nothing was tried.
    bool ReclaimPagesForRefill(ThreadCache& cache);
    // After a reclaim that found nothing: no walk until the caches have given back more.
    void CloseReclaimGate();
    // Hands a whole cache back when it is over the budget: each class list goes, as one or two
    // chains of fewer than limit blocks, to the class's transfer slots (the pool when full).
    void FlushCacheOverBudget(ThreadCache& cache);
    void PushTransfer(uint32_t index, uint32_t first, uint32_t last, uint32_t count);
    // Pops a chain for a refill: true with its first and last offsets and count.
    bool PopTransfer(uint32_t index, uint32_t& first, uint32_t& last, uint32_t& count);
    // Gives every chain of the transfer slots to the pools.
    void DrainTransfer();
    uint64_t TransferBytes() const;
    ThreadCache* CreateCache();
    void FlushCache(ThreadCache& cache);
    void FreeCache(ThreadCache& cache);
    Platform::CriticalSection* ListLock() const { return m_listLock; }

    SmallBlockAllocator m_smallBlock;
    ThreadCache* m_caches = nullptr;
    // Lives in a block of the small-block allocator; null until Init.
    Platform::CriticalSection* m_listLock = nullptr;
    std::atomic<uint32_t> m_internalBytes{0};
    std::atomic<bool> m_trimming{false};
    // Chains handed back over the budget wait here for the next refill of their class, so that a
    // refill by another thread takes them whole (the pools can only hand out a batch by walking
    // its blocks). A chain holds fewer than its class's limit, so that a cache filled with it
    // keeps the mark rule. Trims, reclaims and Shutdown give them to the pools.
    struct TransferChain
    {
        uint32_t first;
        uint32_t last;
        uint32_t count;
    };
    static constexpr uint32_t kTransferChains = 32;
    struct TransferFields
    {
        std::atomic<uint32_t> lock{0};
        std::atomic<uint32_t> used{0}; // changed under the lock; read without it to skip empties
        TransferChain chains[kTransferChains] = {};
    };
    struct TransferSlots : TransferFields
    {
        unsigned char padding[64 - sizeof(TransferFields) % 64] = {};
    };
    mutable TransferSlots m_transfer[kClassCount];

    // Bytes the caches have given back to the pools so far, and the figure it must pass before
    // the next reclaim for a refill walks the pools (set when a reclaim found nothing).
    std::atomic<uint64_t> m_returnedBytes{0};
    std::atomic<uint64_t> m_reclaimGate{0};
    // Thread-local slot of this allocator and the generation that makes the slot's contents
    // ours (0 while not initialised).
    uint32_t m_slot = 0;
    uint64_t m_generation = 0;
    uint32_t m_batch[kClassCount] = {};
    uint32_t m_limit[kClassCount] = {};
};

static_assert(alignof(ThreadCachedSmallBlockAllocator) <= 16, "placed in 16-byte aligned blocks");
static_assert(2ull * ThreadCachedSmallBlockAllocator::CacheLimit(4) * 4 <
                      ThreadCachedSmallBlockAllocator::kThreadCacheBudget / 2 &&
                  2ull * ThreadCachedSmallBlockAllocator::CacheLimit(256) * 256 <
                      ThreadCachedSmallBlockAllocator::kThreadCacheBudget / 2,
              "the budget leaves room above what a single class's cycle holds");

} // namespace Allocator
} // namespace Qv

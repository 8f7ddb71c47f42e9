// ThreadCachedSmallBlockAllocator: a per-thread cache of free blocks in front of a
// SmallBlockAllocator, so that most small allocations and releases touch no shared lock.
//
// Each thread's cache holds one list per size class, refilled from the shared pools in batches
// and handed back in one splice when it grows to twice its limit. A block released by any thread
// goes to the releasing thread's cache, whichever thread allocated it.
//
// Invariants:
// - A cache's spin word is taken only by its own thread and by Trim (and Shutdown/CachedBytes,
//   which visit every cache); nothing else touches a cache's lists.
// - Lock order: the cache-list lock, a cache's spin word, a pool lock, the page lock.
// - A thread's exit marks its caches exited (thread-exit hook); ReclaimExitedThreads (run by
//   Trim) is what frees them, so their blocks stay counted until then.
// - The caches' own records come from the small-block allocator, never from the global heap.
//
// ThreadCachedSmallBlockAllocator (ThreadCachedSmallBlockAllocator.h): the process small-block
// heap. Per-thread caches (one list per class, guarded by a spin word that only the owner and Trim
// take) are refilled in batches of max(10, 32192 / size) and hand limit - 1 blocks back in one
// splice when they reach twice the limit (5 x batch). A block released by any thread goes to the
// releasing thread's cache. A thread-exit hook (Platform::addThreadExitCallback) marks an exiting
// thread's cache; Trim (and ReclaimExitedThreads) frees marked caches, flushes the others and
// releases empty pages with Trimming() set, so that the engine can divert allocations meanwhile.
// The caches' records and the cache-list lock are blocks of the allocator itself.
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

namespace Qv
{
namespace Allocator
{

class ThreadCachedSmallBlockAllocator
{
public:
    static constexpr uint32_t kClassCount = SmallBlockAllocator::kClassCount;
    // Allocators that may be live at once in one process (each owns one thread-local slot).
    static constexpr uint32_t kMaxInstances = 8;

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
    void* Allocate(size_t size, size_t alignment, uint32_t* outClassSize);
    // The class size when the pointer was one of our blocks (now cached), else 0 so that the
    // caller can release it elsewhere.
    uint32_t Release(void* block);

    // Gives the calling thread's cached blocks back to the shared pools.
    void FlushThreadCache();
    // Reclaims exited threads' caches, flushes every cache and gives empty pages back to the
    // system. Allocations of other threads wait meanwhile; callers that must not wait check
    // Trimming() first and go elsewhere.
    void Trim();
    // Frees the caches of threads that have exited, giving their blocks back to the pools.
    void ReclaimExitedThreads();

    // Set only while Trim gives empty pages back.
    bool Trimming() const { return m_trimming.load(std::memory_order_relaxed); }
    // True when the pointer lies on a page of our range (cheap; no lock).
    bool Contains(const void* pointer) const { return m_smallBlock.ClassSizeOf(pointer) != 0; }

    // Figures.
    // Bytes held in all caches (counts x class sizes).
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
    struct ThreadCache;
    friend struct ThreadCacheExitHook;

    ThreadCache* CurrentCache() const;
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
    // Thread-local slot of this allocator and the generation that makes the slot's contents
    // ours (0 while not initialised).
    uint32_t m_slot = 0;
    uint64_t m_generation = 0;
    uint32_t m_batch[kClassCount] = {};
    uint32_t m_limit[kClassCount] = {};
};

static_assert(alignof(ThreadCachedSmallBlockAllocator) <= 16, "placed in 16-byte aligned blocks");

} // namespace Allocator
} // namespace Qv

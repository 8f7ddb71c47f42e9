// ThreadCachedSmallBlockAllocator: per-thread caches over the shared small-block pools.
//
// A thread finds its cache through a thread-local slot owned by the allocator (one slot per live
// allocator, matched by a generation so that a slot left over from an allocator that has shut
// down is never trusted). Cache lists are linked through the blocks' first words as 32-bit
// offsets from the range start, exactly as the shared pools link them, so refills and hand-backs
// move whole chains without touching the blocks in between.
//
// Hand-back: when a class's count reaches its limit the block just pushed becomes the mark; when
// the count reaches twice the limit, the limit - 1 oldest blocks (behind the mark) go back to
// the shared pool in one splice, the mark becomes the tail and the block behind the head the new
// mark. The count then is limit + 1, and the mark is again limit - 1 blocks from the tail.
#include "External/Qv/Allocator/ThreadCachedSmallBlockAllocator.h"

#include <cstring>
#include <new>

namespace Qv
{
namespace Allocator
{

namespace detail
{
constinit thread_local ThreadCacheSlot t_threadCacheSlots[kMaxThreadCachedAllocators] = {};
} // namespace detail

namespace
{

constexpr uint32_t kListLockSpinCount = 1000;
constexpr uint32_t kMarksTailsBytes = 2 * SmallBlockAllocator::kClassCount * sizeof(uint32_t);

using TlsSlot = detail::ThreadCacheSlot;
// Set once the thread-exit hook has run: later calls on this thread make no cache.
thread_local bool t_exited = false;

// Generation of the live allocator in each slot (0 = free), guarded by s_registryLock. The
// exit hook marks a cache only while its allocator's generation is still registered, so a
// shut-down allocator's caches are never touched.
uint64_t s_registry[ThreadCachedSmallBlockAllocator::kMaxInstances];
uint64_t s_nextGeneration = 1;
std::atomic<uint32_t> s_registryLock{0};

void LockRegistry()
{
    while (s_registryLock.exchange(1, std::memory_order_acquire) != 0)
        Platform::yieldThread();
}

void UnlockRegistry()
{
    s_registryLock.store(0, std::memory_order_release);
}

} // namespace

// The thread-exit hook: marks the exiting thread's caches so that the next reclaim frees them.
struct ThreadCacheExitHook
{
    static void OnThreadExit()
    {
        t_exited = true;
        for (uint32_t slot = 0; slot < ThreadCachedSmallBlockAllocator::kMaxInstances; ++slot)
        {
            TlsSlot entry = detail::t_threadCacheSlots[slot];
            detail::t_threadCacheSlots[slot] = TlsSlot{0, nullptr};
            if (!entry.cache)
                continue;
            LockRegistry();
            if (s_registry[slot] == entry.generation)
                static_cast<ThreadCachedSmallBlockAllocator::ThreadCache*>(entry.cache)
                    ->exited.store(1, std::memory_order_release);
            UnlockRegistry();
        }
    }
};

bool ThreadCachedSmallBlockAllocator::Init(void* rangeStart, uint32_t rangeSize)
{
    if (m_generation != 0)
        return false;
    if (!Platform::addThreadExitCallback(&ThreadCacheExitHook::OnThreadExit))
        return false;

    uint32_t slot = kMaxInstances;
    uint64_t generation = 0;
    LockRegistry();
    for (uint32_t i = 0; i < kMaxInstances; ++i)
        if (s_registry[i] == 0)
        {
            slot = i;
            generation = s_nextGeneration++;
            s_registry[i] = generation;
            break;
        }
    UnlockRegistry();
    if (slot == kMaxInstances)
        return false;

    auto giveSlotBack = [&]
    {
        LockRegistry();
        s_registry[slot] = 0;
        UnlockRegistry();
    };
    if (!m_smallBlock.Init(rangeStart, rangeSize, 0))
    {
        giveSlotBack();
        return false;
    }
    for (uint32_t i = 0; i < kClassCount; ++i)
    {
        m_batch[i] = BatchSize(SmallBlockAllocator::ClassSize(i));
        m_limit[i] = CacheLimit(SmallBlockAllocator::ClassSize(i));
    }
    uint32_t lockClass = 0;
    void* lockBlock = m_smallBlock.Allocate(sizeof(Platform::CriticalSection),
                                            alignof(Platform::CriticalSection), &lockClass);
    if (!lockBlock)
    {
        m_smallBlock.Shutdown();
        giveSlotBack();
        return false;
    }
    m_listLock = new (lockBlock) Platform::CriticalSection(kListLockSpinCount);
    m_internalBytes.store(lockClass, std::memory_order_relaxed);
    m_caches = nullptr;
    m_trimming.store(false, std::memory_order_relaxed);
    m_returnedBytes.store(0, std::memory_order_relaxed);
    m_reclaimGate.store(0, std::memory_order_relaxed);
    m_slot = slot;
    m_generation = generation;
    return true;
}

void ThreadCachedSmallBlockAllocator::Shutdown()
{
    if (m_generation == 0)
        return;
    LockRegistry();
    s_registry[m_slot] = 0;
    UnlockRegistry();
    m_generation = 0;

    for (ThreadCache* cache = m_caches; cache;)
    {
        ThreadCache* next = cache->next;
        FlushCache(*cache);
        FreeCache(*cache);
        cache = next;
    }
    m_caches = nullptr;
    DrainTransfer();
    Platform::CriticalSection* lock = m_listLock;
    m_listLock = nullptr;
    lock->~CriticalSection();
    m_internalBytes.fetch_sub(m_smallBlock.Release(lock), std::memory_order_relaxed);
    m_smallBlock.Shutdown();
}

ThreadCachedSmallBlockAllocator::ThreadCache* ThreadCachedSmallBlockAllocator::CreateCache()
{
    static_assert(sizeof(ThreadCache) <= SmallBlockAllocator::kMaxBlockSize,
                  "a thread cache must be a small block");
    if (m_generation == 0 || !m_listLock || t_exited)
        return nullptr;
    // Makes sure the thread-exit hook will run for this thread.
    const uint32_t threadId = Platform::currentThreadId();

    uint32_t cacheClass = 0;
    uint32_t arraysClass = 0;
    void* record = m_smallBlock.Allocate(sizeof(ThreadCache), alignof(ThreadCache), &cacheClass);
    if (!record)
        return nullptr;
    void* arrays = m_smallBlock.Allocate(kMarksTailsBytes, alignof(uint32_t), &arraysClass);
    if (!arrays)
    {
        m_smallBlock.Release(record);
        return nullptr;
    }
    ThreadCache* cache = new (record) ThreadCache{};
    cache->threadId = threadId;
    cache->marksTails = static_cast<uint32_t*>(arrays); // zero-filled by Allocate

    m_listLock->enter();
    m_internalBytes.fetch_add(cacheClass + arraysClass, std::memory_order_relaxed);
    cache->next = m_caches;
    m_caches = cache;
    m_listLock->leave();

    detail::t_threadCacheSlots[m_slot] = TlsSlot{m_generation, cache};
    return cache;
}

void ThreadCachedSmallBlockAllocator::FlushCache(ThreadCache& cache)
{
    uint32_t* marks = cache.marksTails;
    uint32_t* tails = marks + kClassCount;
    for (uint32_t i = 0; i < kClassCount; ++i)
    {
        if (cache.heads[i])
            m_smallBlock.ReleaseChain(SmallBlockAllocator::ClassSize(i),
                                      m_smallBlock.BlockAtOffset(cache.heads[i]),
                                      m_smallBlock.BlockAtOffset(tails[i]),
                                      cache.counts[i].load(std::memory_order_relaxed));
        cache.heads[i] = 0;
        tails[i] = 0;
        marks[i] = 0;
        cache.counts[i].store(0, std::memory_order_relaxed);
    }
    if (cache.bytes != 0)
        m_returnedBytes.fetch_add(cache.bytes, std::memory_order_relaxed);
    cache.bytes = 0;
}

void ThreadCachedSmallBlockAllocator::FreeCache(ThreadCache& cache)
{
    uint32_t freed = m_smallBlock.Release(cache.marksTails);
    cache.~ThreadCache();
    freed += m_smallBlock.Release(&cache);
    m_internalBytes.fetch_sub(freed, std::memory_order_relaxed);
}

ThreadCachedSmallBlockAllocator::ThreadCache*
ThreadCachedSmallBlockAllocator::HonourFlushRequest(ThreadCache* cache)
{
    if (cache->flushRequest.load(std::memory_order_relaxed) != 0)
    {
        cache->flushRequest.store(0, std::memory_order_relaxed);
        FlushCache(*cache);
    }
    return cache;
}

bool ThreadCachedSmallBlockAllocator::ReclaimPagesForRefill(ThreadCache& cache)
{
    // The range has no page left for the class, but pages may lie wholly free in other classes'
    // pools or in this thread's cache. A range that is really full must not cost a walk of the
    // pools per request: after a walk that found nothing, the next one waits until the caches
    // have given back a page's worth of blocks, or an eighth of what the pools held then, so
    // that walking stays proportional to the bytes given back.
    FlushCache(cache);
    if (m_returnedBytes.load(std::memory_order_relaxed) <
        m_reclaimGate.load(std::memory_order_relaxed))
        return false;
    // Other threads' cached blocks come back when they next allocate or release.
    m_listLock->enter();
    for (ThreadCache* other = m_caches; other; other = other->next)
        if (other != &cache)
            other->flushRequest.store(1, std::memory_order_relaxed);
    m_listLock->leave();
    DrainTransfer();
    m_smallBlock.ReleaseEmptyPages();
    return true;
}

void ThreadCachedSmallBlockAllocator::CloseReclaimGate()
{
    const uint64_t pools = m_smallBlock.FreeBytes() / 8;
    m_reclaimGate.store(
        m_returnedBytes.load(std::memory_order_relaxed) +
            (pools > SmallBlockAllocator::kPageBytes ? pools : SmallBlockAllocator::kPageBytes),
        std::memory_order_relaxed);
}

void* ThreadCachedSmallBlockAllocator::AllocateSlow(uint32_t classSize, uint32_t* outClassSize)
{
    ThreadCache* cache = CurrentCache();
    if (!cache && !(cache = CreateCache()))
        return nullptr;
    HonourFlushRequest(cache);
    const uint32_t index = SmallBlockAllocator::ClassIndex(classSize);

    uint32_t head = cache->heads[index];
    uint32_t count = cache->counts[index].load(std::memory_order_relaxed);
    if (head == 0)
    {
        uint32_t got = 0;
        void* last = nullptr;
        void* first = nullptr;
        uint32_t chainFirst = 0;
        uint32_t chainLast = 0;
        if (PopTransfer(index, chainFirst, chainLast, got))
        {
            first = m_smallBlock.BlockAtOffset(chainFirst);
            last = m_smallBlock.BlockAtOffset(chainLast);
        }
        else
            first = m_smallBlock.AllocateBatch(classSize, m_batch[index], &got, &last);
        if (!first && ReclaimPagesForRefill(*cache))
        {
            first = m_smallBlock.AllocateBatch(classSize, m_batch[index], &got, &last);
            if (first)
                m_reclaimGate.store(0, std::memory_order_relaxed);
            else
                CloseReclaimGate();
        }
        if (!first)
            return nullptr;
        head = m_smallBlock.OffsetOf(first);
        cache->marksTails[kClassCount + index] = m_smallBlock.OffsetOf(last);
        count += got;
        cache->bytes += uint64_t(got) * classSize;
    }
    void* block = m_smallBlock.BlockAtOffset(head);
    cache->heads[index] = LoadLink(block);
    cache->counts[index].store(count - 1, std::memory_order_relaxed);
    cache->bytes -= classSize;
    if (outClassSize)
        *outClassSize = classSize;
    return block;
}

uint32_t ThreadCachedSmallBlockAllocator::ReleaseSlow(void* block, uint32_t classSize)
{
    ThreadCache* cache = CurrentCache();
    if (!cache && !(cache = CreateCache()))
    {
        m_returnedBytes.fetch_add(classSize, std::memory_order_relaxed);
        return m_smallBlock.Release(block);
    }
    HonourFlushRequest(cache);
    const uint32_t index = SmallBlockAllocator::ClassIndex(classSize);
    const uint32_t offset = m_smallBlock.OffsetOf(block);

    uint32_t* marks = cache->marksTails;
    uint32_t* tails = marks + kClassCount;
    if (cache->heads[index] == 0)
        tails[index] = offset;
    StoreLink(block, cache->heads[index]);
    cache->heads[index] = offset;
    uint32_t count = cache->counts[index].load(std::memory_order_relaxed) + 1;
    cache->bytes += classSize;
    const uint32_t limit = m_limit[index];
    if (count == limit)
    {
        marks[index] = offset;
    }
    else if (count == 2 * limit)
    {
        // The limit - 1 oldest blocks, from the mark's successor to the tail, go back at once.
        void* mark = m_smallBlock.BlockAtOffset(marks[index]);
        void* oldest = m_smallBlock.BlockAtOffset(LoadLink(mark));
        m_smallBlock.ReleaseChain(classSize, oldest, m_smallBlock.BlockAtOffset(tails[index]),
                                  limit - 1);
        StoreLink(mark, 0);
        tails[index] = marks[index];
        marks[index] = LoadLink(block);
        count = limit + 1;
        cache->bytes -= uint64_t(limit - 1) * classSize;
        m_returnedBytes.fetch_add(uint64_t(limit - 1) * classSize, std::memory_order_relaxed);
    }
    cache->counts[index].store(count, std::memory_order_relaxed);
    if (cache->bytes > kThreadCacheBudget)
        FlushCacheOverBudget(*cache);
    return classSize;
}

namespace
{

void LockTransferSlots(std::atomic<uint32_t>& lock)
{
    while (lock.exchange(1, std::memory_order_acquire) != 0)
        while (lock.load(std::memory_order_relaxed) != 0)
            Platform::yieldThread();
}

} // namespace

void ThreadCachedSmallBlockAllocator::PushTransfer(uint32_t index, uint32_t first, uint32_t last,
                                                   uint32_t count)
{
    TransferSlots& slots = m_transfer[index];
    LockTransferSlots(slots.lock);
    const uint32_t used = slots.used.load(std::memory_order_relaxed);
    if (used < kTransferChains)
    {
        slots.chains[used] = TransferChain{first, last, count};
        slots.used.store(used + 1, std::memory_order_relaxed);
        slots.lock.store(0, std::memory_order_release);
        return;
    }
    slots.lock.store(0, std::memory_order_release);
    m_smallBlock.ReleaseChain(SmallBlockAllocator::ClassSize(index),
                              m_smallBlock.BlockAtOffset(first), m_smallBlock.BlockAtOffset(last),
                              count);
}

bool ThreadCachedSmallBlockAllocator::PopTransfer(uint32_t index, uint32_t& first, uint32_t& last,
                                                  uint32_t& count)
{
    TransferSlots& slots = m_transfer[index];
    // Unlocked peek: empty slots are the common case of a refill.
    if (slots.used.load(std::memory_order_relaxed) == 0)
        return false;
    LockTransferSlots(slots.lock);
    const uint32_t used = slots.used.load(std::memory_order_relaxed);
    const bool found = used != 0;
    if (found)
    {
        slots.used.store(used - 1, std::memory_order_relaxed);
        const TransferChain chain = slots.chains[used - 1];
        first = chain.first;
        last = chain.last;
        count = chain.count;
    }
    slots.lock.store(0, std::memory_order_release);
    return found;
}

void ThreadCachedSmallBlockAllocator::DrainTransfer()
{
    for (uint32_t i = 0; i < kClassCount; ++i)
    {
        TransferSlots& slots = m_transfer[i];
        if (slots.used.load(std::memory_order_relaxed) == 0)
            continue;
        LockTransferSlots(slots.lock);
        const uint32_t used = slots.used.load(std::memory_order_relaxed);
        for (uint32_t k = 0; k < used; ++k)
            m_smallBlock.ReleaseChain(SmallBlockAllocator::ClassSize(i),
                                      m_smallBlock.BlockAtOffset(slots.chains[k].first),
                                      m_smallBlock.BlockAtOffset(slots.chains[k].last),
                                      slots.chains[k].count);
        slots.used.store(0, std::memory_order_relaxed);
        slots.lock.store(0, std::memory_order_release);
    }
}

uint64_t ThreadCachedSmallBlockAllocator::TransferBytes() const
{
    uint64_t bytes = 0;
    for (uint32_t i = 0; i < kClassCount; ++i)
    {
        TransferSlots& slots = m_transfer[i];
        LockTransferSlots(slots.lock);
        const uint32_t used = slots.used.load(std::memory_order_relaxed);
        for (uint32_t k = 0; k < used; ++k)
            bytes += uint64_t(slots.chains[k].count) * SmallBlockAllocator::ClassSize(i);
        slots.lock.store(0, std::memory_order_release);
    }
    return bytes;
}

void ThreadCachedSmallBlockAllocator::FlushCacheOverBudget(ThreadCache& cache)
{
    uint32_t* marks = cache.marksTails;
    uint32_t* tails = marks + kClassCount;
    for (uint32_t i = 0; i < kClassCount; ++i)
    {
        uint32_t head = cache.heads[i];
        if (head == 0)
            continue;
        const uint32_t count = cache.counts[i].load(std::memory_order_relaxed);
        const uint32_t limit = m_limit[i];
        if (count < limit)
        {
            PushTransfer(i, head, tails[i], count);
        }
        else
        {
            // The mark has exactly limit - 1 blocks behind it: cut there.
            void* mark = m_smallBlock.BlockAtOffset(marks[i]);
            PushTransfer(i, LoadLink(mark), tails[i], limit - 1);
            StoreLink(mark, 0);
            const uint32_t front = count - (limit - 1);
            if (front < limit)
                PushTransfer(i, head, marks[i], front);
            else
                m_smallBlock.ReleaseChain(SmallBlockAllocator::ClassSize(i),
                                          m_smallBlock.BlockAtOffset(head),
                                          m_smallBlock.BlockAtOffset(marks[i]), front);
        }
        cache.heads[i] = 0;
        tails[i] = 0;
        marks[i] = 0;
        cache.counts[i].store(0, std::memory_order_relaxed);
    }
    m_returnedBytes.fetch_add(cache.bytes, std::memory_order_relaxed);
    cache.bytes = 0;
}

void ThreadCachedSmallBlockAllocator::FlushThreadCache()
{
    ThreadCache* cache = CurrentCache();
    if (!cache)
        return;
    cache->flushRequest.store(0, std::memory_order_relaxed);
    FlushCache(*cache);
}

void ThreadCachedSmallBlockAllocator::ReclaimExitedThreads()
{
    if (!m_listLock)
        return;
    m_listLock->enter();
    for (ThreadCache** link = &m_caches; *link;)
    {
        ThreadCache* cache = *link;
        if (cache->exited.load(std::memory_order_acquire) == 0)
        {
            link = &cache->next;
            continue;
        }
        *link = cache->next;
        FlushCache(*cache);
        FreeCache(*cache);
    }
    m_listLock->leave();
}

void ThreadCachedSmallBlockAllocator::Trim()
{
    if (!m_listLock)
        return;
    ReclaimExitedThreads();
    ThreadCache* mine = CurrentCache();
    if (mine)
        FlushThreadCache();
    m_listLock->enter();
    // Other live caches belong to running threads: they flush themselves on their next use.
    for (ThreadCache* cache = m_caches; cache; cache = cache->next)
        if (cache != mine)
            cache->flushRequest.store(1, std::memory_order_relaxed);
    DrainTransfer();
    m_trimming.store(true, std::memory_order_relaxed);
    m_smallBlock.ReleaseEmptyPages();
    m_trimming.store(false, std::memory_order_relaxed);
    m_listLock->leave();
}

uint64_t ThreadCachedSmallBlockAllocator::CachedBytes() const
{
    if (!m_listLock)
        return 0;
    uint64_t bytes = 0;
    m_listLock->enter();
    for (ThreadCache* cache = m_caches; cache; cache = cache->next)
        for (uint32_t i = 0; i < kClassCount; ++i)
            bytes += uint64_t(cache->counts[i].load(std::memory_order_relaxed)) *
                     SmallBlockAllocator::ClassSize(i);
    m_listLock->leave();
    return bytes + TransferBytes();
}

uint64_t ThreadCachedSmallBlockAllocator::InUseBytes() const
{
    const uint64_t held = CachedBytes() + InternalBytes();
    const uint64_t outside = m_smallBlock.InUseBytes();
    return outside > held ? outside - held : 0;
}

uint32_t ThreadCachedSmallBlockAllocator::ThreadCacheCount() const
{
    if (!m_listLock)
        return 0;
    uint32_t count = 0;
    m_listLock->enter();
    for (ThreadCache* cache = m_caches; cache; cache = cache->next)
        ++count;
    m_listLock->leave();
    return count;
}

uint32_t ThreadCachedSmallBlockAllocator::ThreadCachedCount(uint32_t classSize) const
{
    ThreadCache* cache = CurrentCache();
    if (!cache || !SmallBlockAllocator::IsClassSize(classSize))
        return 0;
    return cache->counts[SmallBlockAllocator::ClassIndex(classSize)].load(
        std::memory_order_relaxed);
}

} // namespace Allocator
} // namespace Qv

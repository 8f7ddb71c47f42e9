// SmallBlockAllocator: pools of equal blocks over 64 KB pages of a reserved range.
//
// Each pool has its own lock, so classes never contend with each other; the page stack has one
// lock, always taken inside a pool lock. A trim works one class at a time, under that class's
// pool lock: it groups the free blocks by page, gives whole pages back, and rebuilds the list so
// that the fullest pages serve first and sparse pages get the chance to empty out.
#include "External/Qv/Allocator/SmallBlockAllocator.h"

#include "External/Qv/Allocator/GeneralAllocator.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Qv
{
namespace Allocator
{

namespace
{

constexpr uint32_t kLockSpinCount = 1000;

inline uint32_t LoadLink(const char* block)
{
    uint32_t link;
    memcpy(&link, block, sizeof(link));
    return link;
}

inline void StoreLink(char* block, uint32_t link)
{
    memcpy(block, &link, sizeof(link));
}

// Working memory of a trim: never from the global heap (which may be this allocator).
class TrimArray
{
public:
    explicit TrimArray(size_t count)
    {
        if (count <= kLocalCount)
        {
            m_data = m_local;
            return;
        }
        m_mapped = Platform::vmReserve(count * sizeof(uint32_t), true);
        m_data = static_cast<uint32_t*>(m_mapped);
    }
    ~TrimArray()
    {
        if (m_mapped)
            Platform::vmRelease(m_mapped);
    }
    TrimArray(const TrimArray&) = delete;
    TrimArray& operator=(const TrimArray&) = delete;

    uint32_t* data() const { return m_data; }

private:
    static constexpr size_t kLocalCount = 1024;
    uint32_t m_local[kLocalCount];
    uint32_t* m_data = nullptr;
    void* m_mapped = nullptr;
};

} // namespace

uint32_t SmallBlockAllocator::BadAlignment()
{
    Platform::debugOutput("SmallBlockAllocator: alignment is not a power of two\n");
    Platform::debugBreak();
    return 0;
}

Platform::CriticalSection& SmallBlockAllocator::PoolLock(uint32_t index) const
{
    return *std::launder(reinterpret_cast<Platform::CriticalSection*>(
        const_cast<unsigned char*>(m_pools[index].lockStorage)));
}

Platform::CriticalSection& SmallBlockAllocator::PageLock() const
{
    return *std::launder(reinterpret_cast<Platform::CriticalSection*>(
        const_cast<unsigned char*>(m_pageLockStorage)));
}

bool SmallBlockAllocator::Init(void* rangeStart, uint32_t rangeSize, uint32_t flag)
{
    if (rangeSize % Platform::kPageSize != 0)
    {
        Platform::debugOutput("SmallBlockAllocator: range size is not a multiple of 4096\n");
        Platform::debugBreak();
        return false;
    }
    if (m_initialized || !rangeStart || reinterpret_cast<uintptr_t>(rangeStart) % kMaxBlockSize)
        return false;

    m_rangeStart = reinterpret_cast<uintptr_t>(rangeStart);
    m_rangeSize = rangeSize;
    m_flag = flag;
    m_pageCount = std::min<uint32_t>(rangeSize / kPageBytes, kMaxPages);
    m_usableBytes = uintptr_t(m_pageCount) * kPageBytes;

    for (uint32_t i = 0; i < kClassCount; ++i)
    {
        new (m_pools[i].lockStorage) Platform::CriticalSection(kLockSpinCount);
        m_pools[i].head = nullptr;
        m_pools[i].blockSize = ClassSize(i);
        m_pools[i].freeCount = 0;
    }
    new (m_pageLockStorage) Platform::CriticalSection(kLockSpinCount);

    m_overhead.store(0, std::memory_order_relaxed);
    m_pagesTaken.store(0, std::memory_order_relaxed);
    for (uint32_t page = 0; page < kMaxPages; ++page)
    {
        m_pageStack[page] = static_cast<uint16_t>(page < m_pageCount ? page : 0);
        m_pageClass[page].store(0, std::memory_order_relaxed);
    }
    m_stackTop = static_cast<int32_t>(m_pageCount) - 1;
    m_initialized = true;
    return true;
}

void SmallBlockAllocator::Shutdown()
{
    if (!m_initialized)
        return;
    m_initialized = false;
    PageLock().~CriticalSection();
    for (uint32_t i = kClassCount; i-- > 0;)
    {
        PoolLock(i).~CriticalSection();
        m_pools[i].head = nullptr;
        m_pools[i].freeCount = 0;
    }
    // Nothing is served any more: every pointer reads as foreign.
    m_usableBytes = 0;
}

bool SmallBlockAllocator::TakeNewPage(Pool& pool)
{
    const uint32_t size = pool.blockSize;
    Platform::CriticalSection& lock = PageLock();
    lock.enter();
    if (m_stackTop <= 0)
    {
        lock.leave();
        return false;
    }
    const uint32_t pageNumber = m_pageStack[m_stackTop];
    char* page = reinterpret_cast<char*>(m_rangeStart + uintptr_t(pageNumber) * kPageBytes);
    bool committed = Platform::vmCommit(page, kPageBytes) || Platform::vmCommit(page, kPageBytes);
    g_virtualCommitCounter.fetch_add(kPageBytes, std::memory_order_relaxed);
    if (!committed)
    {
        lock.leave();
        return false;
    }
    StoreLink(page, size);
    --m_stackTop;
    m_overhead.fetch_add(PageOverhead(size), std::memory_order_relaxed);
    m_pagesTaken.fetch_add(1, std::memory_order_relaxed);
    m_pageClass[pageNumber].store(static_cast<uint16_t>(size), std::memory_order_relaxed);
    lock.leave();

    // Link the blocks in address order, from the second slot on; the last one ends the list.
    const uint32_t count = BlocksPerPage(size);
    const uint32_t pageOffset = pageNumber * kPageBytes;
    char* block = page + size;
    for (uint32_t i = 1; i < count; ++i, block += size)
        StoreLink(block, pageOffset + (i + 1) * size);
    StoreLink(block, 0);
    pool.head = page + size;
    pool.freeCount = count;
    return true;
}

void* SmallBlockAllocator::Allocate(size_t size, size_t alignment, uint32_t* outClassSize)
{
    const uint32_t classSize = RoundedClassSize(size, alignment);
    if (classSize == 0 || !m_initialized)
        return nullptr;
    const uint32_t index = ClassIndex(classSize);
    Pool& pool = m_pools[index];
    Platform::CriticalSection& lock = PoolLock(index);
    lock.enter();
    if (!pool.head && !TakeNewPage(pool))
    {
        lock.leave();
        return nullptr;
    }
    char* block = pool.head;
    pool.head = static_cast<char*>(BlockAtOffset(LoadLink(block)));
    --pool.freeCount;
    lock.leave();
    if (outClassSize)
        *outClassSize = classSize;
    memset(block, 0, size);
    return block;
}

void* SmallBlockAllocator::AllocateBatch(uint32_t classSize, uint32_t count, uint32_t* outCount,
                                         void** outLast)
{
    if (outCount)
        *outCount = 0;
    if (outLast)
        *outLast = nullptr;
    if (!IsClassSize(classSize) || count == 0 || !m_initialized)
        return nullptr;
    const uint32_t index = ClassIndex(classSize);
    Pool& pool = m_pools[index];
    Platform::CriticalSection& lock = PoolLock(index);
    lock.enter();
    char* first = nullptr;
    char* last = nullptr;
    uint32_t got = 0;
    while (got < count)
    {
        if (!pool.head && !TakeNewPage(pool))
            break;
        // Walk as far into the list as the batch needs; the walked part is cut off whole.
        char* runFirst = pool.head;
        char* runLast = runFirst;
        uint32_t run = 1;
        uint32_t link = LoadLink(runLast);
        while (run < count - got && link)
        {
            runLast = reinterpret_cast<char*>(m_rangeStart + link);
            link = LoadLink(runLast);
            ++run;
        }
        pool.head = static_cast<char*>(BlockAtOffset(link));
        pool.freeCount -= run;
        StoreLink(runLast, 0);
        if (last)
            StoreLink(last, OffsetOf(runFirst));
        else
            first = runFirst;
        last = runLast;
        got += run;
    }
    lock.leave();
    if (outCount)
        *outCount = got;
    if (outLast)
        *outLast = last;
    return first;
}

uint32_t SmallBlockAllocator::Release(void* block)
{
    const uint32_t classSize = ClassSizeOf(block);
    if (classSize == 0)
        return 0;
    const uint32_t index = ClassIndex(classSize);
    Pool& pool = m_pools[index];
    Platform::CriticalSection& lock = PoolLock(index);
    lock.enter();
    StoreLink(static_cast<char*>(block), OffsetOf(pool.head));
    pool.head = static_cast<char*>(block);
    ++pool.freeCount;
    lock.leave();
    return classSize;
}

void SmallBlockAllocator::ReleaseChain(uint32_t classSize, void* first, void* last, uint32_t count)
{
    if (!first || !last || !IsClassSize(classSize) || !m_initialized)
        return;
    const uint32_t index = ClassIndex(classSize);
    Pool& pool = m_pools[index];
    Platform::CriticalSection& lock = PoolLock(index);
    lock.enter();
    StoreLink(static_cast<char*>(last), OffsetOf(pool.head));
    pool.head = static_cast<char*>(first);
    pool.freeCount += count;
    lock.leave();
}

void SmallBlockAllocator::ReleaseEmptyPages()
{
    if (!m_initialized)
        return;
    for (uint32_t i = 0; i < kClassCount; ++i)
        TrimClass(i);
}

void SmallBlockAllocator::TrimClass(uint32_t index)
{
    Pool& pool = m_pools[index];
    const uint32_t size = pool.blockSize;
    const uint32_t perPage = BlocksPerPage(size);
    Platform::CriticalSection& lock = PoolLock(index);
    lock.enter();
    const uint32_t total = pool.freeCount;
    if (total == 0)
    {
        lock.leave();
        return;
    }

    // Count the free blocks of each page; `start` then becomes each page's first array index.
    uint32_t start[kMaxPages] = {};
    uint32_t walked = 0;
    for (uint32_t link = OffsetOf(pool.head); link; ++walked)
    {
        if (walked == total || link >= m_usableBytes)
            Platform::fatal("SmallBlockAllocator: free list of class %u is corrupt", size);
        ++start[link >> kPageShift];
        link = LoadLink(reinterpret_cast<char*>(m_rangeStart + link));
    }
    if (walked != total)
        Platform::fatal("SmallBlockAllocator: free list of class %u is corrupt", size);

    TrimArray array(total);
    uint32_t* blocks = array.data();
    if (!blocks)
    {
        // No working memory: leave this class as it is.
        lock.leave();
        return;
    }

    struct PageRun
    {
        uint32_t count;
        uint32_t first;
        uint32_t page;
    };
    PageRun runs[kMaxPages];
    uint32_t runCount = 0;
    uint32_t next = 0;
    for (uint32_t page = 0; page < m_pageCount; ++page)
    {
        const uint32_t count = start[page];
        if (count == 0)
            continue;
        runs[runCount++] = PageRun{count, next, page};
        start[page] = next;
        next += count;
    }
    // Scatter the blocks by page (a counting sort), then order each page's blocks by address.
    for (uint32_t link = OffsetOf(pool.head); link;)
    {
        blocks[start[link >> kPageShift]++] = link;
        link = LoadLink(reinterpret_cast<char*>(m_rangeStart + link));
    }
    for (uint32_t r = 0; r < runCount; ++r)
        std::sort(blocks + runs[r].first, blocks + runs[r].first + runs[r].count);
    // Fullest pages first (fewest free blocks), ties by address.
    std::sort(runs, runs + runCount,
              [](const PageRun& a, const PageRun& b)
              { return a.count != b.count ? a.count < b.count : a.first < b.first; });

    char* head = nullptr;
    char* tail = nullptr;
    uint32_t kept = 0;
    for (uint32_t r = 0; r < runCount; ++r)
    {
        const PageRun& run = runs[r];
        if (run.count >= perPage)
        {
            char* page = reinterpret_cast<char*>(m_rangeStart + uintptr_t(run.page) * kPageBytes);
            Platform::CriticalSection& pageLock = PageLock();
            pageLock.enter();
            m_pageClass[run.page].store(0, std::memory_order_relaxed);
            Platform::vmDecommit(page, kPageBytes);
            m_pageStack[++m_stackTop] = static_cast<uint16_t>(run.page);
            m_overhead.fetch_sub(PageOverhead(size), std::memory_order_relaxed);
            m_pagesTaken.fetch_sub(1, std::memory_order_relaxed);
            pageLock.leave();
            continue;
        }
        for (uint32_t k = 0; k < run.count; ++k)
        {
            const uint32_t link = blocks[run.first + k];
            char* block = reinterpret_cast<char*>(m_rangeStart + link);
            if (tail)
                StoreLink(tail, link);
            else
                head = block;
            tail = block;
        }
        kept += run.count;
    }
    if (tail)
        StoreLink(tail, 0);
    pool.head = head;
    pool.freeCount = kept;
    lock.leave();
}

uint64_t SmallBlockAllocator::FreeBytes() const
{
    uint64_t bytes = 0;
    for (uint32_t i = 0; i < kClassCount; ++i)
        bytes += uint64_t(FreeBlockCount(ClassSize(i))) * ClassSize(i);
    return bytes;
}

uint32_t SmallBlockAllocator::FreeBlockCount(uint32_t classSize) const
{
    if (!IsClassSize(classSize) || !m_initialized)
        return 0;
    const uint32_t index = ClassIndex(classSize);
    Platform::CriticalSection& lock = PoolLock(index);
    lock.enter();
    const uint32_t count = m_pools[index].freeCount;
    lock.leave();
    return count;
}

bool SmallBlockAllocator::CheckFreeLists() const
{
    if (!m_initialized)
        return false;
    uint64_t bytes = 0;
    for (uint32_t i = 0; i < kClassCount; ++i)
    {
        Platform::CriticalSection& lock = PoolLock(i);
        lock.enter();
        const uint32_t limit = m_pools[i].freeCount;
        uint32_t walked = 0;
        for (const char* block = m_pools[i].head; block && walked <= limit; ++walked)
            block = static_cast<const char*>(NextInChain(block));
        lock.leave();
        if (walked != limit)
            return false;
        bytes += uint64_t(walked) * ClassSize(i);
    }
    return bytes == BlockBytes();
}

} // namespace Allocator
} // namespace Qv

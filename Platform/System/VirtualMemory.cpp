// Virtual memory over mmap. Every reservation is entered in a sorted region table (kept in
// memory mapped by this file, never from the heaps above) with a bitmap of its committed pages,
// so that queries answer from the table rather than from the kernel.
#include "Platform/System/System.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace Platform
{
namespace
{

struct Region
{
    uintptr_t base;
    size_t size;
    uint64_t* commitBits; // one bit per 4 KB page
    size_t bitsBytes;
};

std::mutex s_lock;
Region* s_regions = nullptr;
size_t s_count = 0;
size_t s_capacity = 0;
std::atomic<size_t> s_committedBytes{0};

size_t roundUp(size_t v, size_t a)
{
    return (v + a - 1) & ~(a - 1);
}

bool growTable()
{
    size_t newCapacity = s_capacity ? s_capacity * 2 : 1024;
    void* p = mmap(nullptr, newCapacity * sizeof(Region), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return false;
    if (s_regions)
    {
        memcpy(p, s_regions, s_count * sizeof(Region));
        munmap(s_regions, s_capacity * sizeof(Region));
    }
    s_regions = static_cast<Region*>(p);
    s_capacity = newCapacity;
    return true;
}

// Index of the region holding addr, or -1. Caller holds the lock.
ptrdiff_t findRegion(uintptr_t addr)
{
    size_t lo = 0, hi = s_count;
    while (lo < hi)
    {
        size_t mid = (lo + hi) / 2;
        if (s_regions[mid].base + s_regions[mid].size <= addr)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < s_count && s_regions[lo].base <= addr)
        return static_cast<ptrdiff_t>(lo);
    return -1;
}

bool testBit(const Region& r, size_t page)
{
    return (r.commitBits[page >> 6] >> (page & 63)) & 1;
}

// Sets or clears the commit bits of pages [first, last); answers how many changed.
size_t markPages(Region& r, size_t first, size_t last, bool committed)
{
    size_t changed = 0;
    for (size_t page = first; page < last; ++page)
    {
        uint64_t bit = 1ull << (page & 63);
        uint64_t& word = r.commitBits[page >> 6];
        if (((word & bit) != 0) != committed)
        {
            word ^= bit;
            ++changed;
        }
    }
    return changed;
}

// Finds the region and page range for [addr, addr + size); false when it leaves one region.
bool pageRange(void* addr, size_t size, Region*& region, size_t& first, size_t& last)
{
    uintptr_t start = reinterpret_cast<uintptr_t>(addr) & ~(kPageSize - 1);
    uintptr_t end = roundUp(reinterpret_cast<uintptr_t>(addr) + size, kPageSize);
    ptrdiff_t index = findRegion(start);
    if (index < 0 || size == 0)
        return false;
    region = &s_regions[index];
    if (end > region->base + region->size)
        return false;
    first = (start - region->base) / kPageSize;
    last = (end - region->base) / kPageSize;
    return true;
}

} // namespace

void* vmReserve(size_t size, bool commit)
{
    if (size == 0 || size > (size_t(1) << 46))
        return nullptr;
    size = roundUp(size, kAllocationGranularity);
    size_t span = size + kAllocationGranularity;
    void* raw = mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    uintptr_t base = roundUp(reinterpret_cast<uintptr_t>(raw), kAllocationGranularity);
    size_t head = base - reinterpret_cast<uintptr_t>(raw);
    if (head)
        munmap(raw, head);
    size_t tail = span - head - size;
    if (tail)
        munmap(reinterpret_cast<void*>(base + size), tail);

    size_t pages = size / kPageSize;
    size_t bitsBytes = roundUp((pages + 63) / 64 * 8, kPageSize);
    void* bits =
        mmap(nullptr, bitsBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (bits == MAP_FAILED)
    {
        munmap(reinterpret_cast<void*>(base), size);
        return nullptr;
    }

    std::lock_guard<std::mutex> guard(s_lock);
    if (s_count == s_capacity && !growTable())
    {
        munmap(bits, bitsBytes);
        munmap(reinterpret_cast<void*>(base), size);
        return nullptr;
    }
    size_t at = 0;
    while (at < s_count && s_regions[at].base < base)
        ++at;
    memmove(&s_regions[at + 1], &s_regions[at], (s_count - at) * sizeof(Region));
    s_regions[at] = Region{base, size, static_cast<uint64_t*>(bits), bitsBytes};
    ++s_count;
    if (commit)
    {
        if (mprotect(reinterpret_cast<void*>(base), size, PROT_READ | PROT_WRITE) != 0)
        {
            munmap(bits, bitsBytes);
            munmap(reinterpret_cast<void*>(base), size);
            memmove(&s_regions[at], &s_regions[at + 1], (s_count - at - 1) * sizeof(Region));
            --s_count;
            return nullptr;
        }
        markPages(s_regions[at], 0, pages, true);
        s_committedBytes += size;
    }
    return reinterpret_cast<void*>(base);
}

bool vmCommit(void* addr, size_t size)
{
    std::lock_guard<std::mutex> guard(s_lock);
    Region* region;
    size_t first, last;
    if (!pageRange(addr, size, region, first, last))
        return false;
    void* start = reinterpret_cast<void*>(region->base + first * kPageSize);
    if (mprotect(start, (last - first) * kPageSize, PROT_READ | PROT_WRITE) != 0)
        return false;
    s_committedBytes += markPages(*region, first, last, true) * kPageSize;
    return true;
}

bool vmDecommit(void* addr, size_t size)
{
    std::lock_guard<std::mutex> guard(s_lock);
    Region* region;
    size_t first, last;
    if (!pageRange(addr, size, region, first, last))
        return false;
    void* start = reinterpret_cast<void*>(region->base + first * kPageSize);
    size_t bytes = (last - first) * kPageSize;
    // Fresh zero pages on the next commit, and the memory goes back to the system now.
    madvise(start, bytes, MADV_DONTNEED);
    if (mprotect(start, bytes, PROT_NONE) != 0)
        return false;
    s_committedBytes -= markPages(*region, first, last, false) * kPageSize;
    return true;
}

bool vmRelease(void* base)
{
    std::lock_guard<std::mutex> guard(s_lock);
    ptrdiff_t index = findRegion(reinterpret_cast<uintptr_t>(base));
    if (index < 0 || s_regions[index].base != reinterpret_cast<uintptr_t>(base))
        return false;
    Region r = s_regions[index];
    size_t pages = r.size / kPageSize;
    size_t committed = 0;
    for (size_t p = 0; p < pages; ++p)
        committed += testBit(r, p);
    s_committedBytes -= committed * kPageSize;
    munmap(reinterpret_cast<void*>(r.base), r.size);
    munmap(r.commitBits, r.bitsBytes);
    memmove(&s_regions[index], &s_regions[index + 1], (s_count - index - 1) * sizeof(Region));
    --s_count;
    return true;
}

bool vmQuery(const void* addr, VmRegionInfo& out)
{
    std::lock_guard<std::mutex> guard(s_lock);
    uintptr_t page = reinterpret_cast<uintptr_t>(addr) & ~(kPageSize - 1);
    ptrdiff_t index = findRegion(page);
    if (index < 0)
    {
        // A free run: up to the next reservation above the address.
        uintptr_t end = ~uintptr_t(0) & ~(kPageSize - 1);
        for (size_t i = 0; i < s_count; ++i)
            if (s_regions[i].base > page)
            {
                end = s_regions[i].base;
                break;
            }
        out = VmRegionInfo{nullptr, 0, reinterpret_cast<void*>(page), end - page, VmState::Free};
        return true;
    }
    const Region& r = s_regions[index];
    size_t pages = r.size / kPageSize;
    size_t at = (page - r.base) / kPageSize;
    bool committed = testBit(r, at);
    size_t first = at, last = at + 1;
    while (first > 0 && testBit(r, first - 1) == committed)
        --first;
    while (last < pages && testBit(r, last) == committed)
        ++last;
    out = VmRegionInfo{reinterpret_cast<void*>(r.base), r.size,
                       reinterpret_cast<void*>(r.base + first * kPageSize),
                       (last - first) * kPageSize,
                       committed ? VmState::Committed : VmState::Reserved};
    return true;
}

size_t vmCommittedBytes()
{
    return s_committedBytes.load(std::memory_order_relaxed);
}

} // namespace Platform

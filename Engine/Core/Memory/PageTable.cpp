// The page ownership table. Index bytes live in leaves of 65,536 pages (4 GB each) hung off a
// static top level covering 48 address bits; leaves come from the system layer's virtual memory
// (never from a heap, which would recurse) and are never freed, so a reader that found a leaf
// may keep using it without a lock.
#include "Engine/Core/Memory/PageTable.h"

#include "Engine/Core/Memory/EngineHeap.h"
#include "Platform/System/System.h"

#include <atomic>

namespace km
{
namespace
{

constexpr uint32_t kLeafShift = 16;                    // pages per leaf: 65,536
constexpr uint32_t kTopEntries = 1u << (48 - 16 - 16); // 65,536 leaves cover 48 bits
constexpr uint64_t kLeafMask = (uint64_t(1) << kLeafShift) - 1;

constinit std::atomic<uint8_t*> s_pageOwnerIndex[kTopEntries] = {};
constinit std::atomic<uintptr_t> s_pageOwners[kMaxPageOwners] = {};
// 0 until the initial words are in place (done by the first registration).
constinit std::atomic<uint32_t> s_pageOwnerCount{0};

void seedOwners()
{
    if (s_pageOwnerCount.load(std::memory_order_acquire) != 0)
        return;
    s_pageOwners[0].store(PageOwnerKind_Invalid, std::memory_order_relaxed);
    s_pageOwners[1].store(PageOwnerKind_GeneralHeap, std::memory_order_relaxed);
    s_pageOwners[2].store(PageOwnerKind_Unmanaged, std::memory_order_relaxed);
    s_pageOwners[3].store(reinterpret_cast<uintptr_t>(static_cast<Allocator*>(&g_serverAllocator)),
                          std::memory_order_relaxed);
    s_pageOwners[4].store(reinterpret_cast<uintptr_t>(static_cast<Allocator*>(&g_levelAllocator)),
                          std::memory_order_relaxed);
    s_pageOwnerCount.store(5, std::memory_order_release);
}

uint8_t* leafFor(uint64_t page, bool create)
{
    const uint64_t top = page >> kLeafShift;
    std::atomic<uint8_t*>& slot = s_pageOwnerIndex[top];
    uint8_t* leaf = slot.load(std::memory_order_acquire);
    if (leaf || !create)
        return leaf;
    uint8_t* fresh = static_cast<uint8_t*>(Platform::vmReserve(size_t(1) << kLeafShift, true));
    if (!fresh)
        Platform::fatal("page ownership table: cannot commit a table leaf");
    if (slot.compare_exchange_strong(leaf, fresh, std::memory_order_acq_rel))
        return fresh;
    Platform::vmRelease(fresh); // another thread installed the leaf first
    return leaf;
}

uint32_t appendOwner(uintptr_t ownerWord)
{
    const uint32_t index = s_pageOwnerCount.load(std::memory_order_relaxed);
    if (index >= kMaxPageOwners)
        Platform::fatal("page ownership table full: cannot add owner %#llx (%u owners in use)",
                        static_cast<unsigned long long>(ownerWord), index);
    s_pageOwners[index].store(ownerWord, std::memory_order_relaxed);
    s_pageOwnerCount.store(index + 1, std::memory_order_release);
    return index;
}

} // namespace

void setPageOwner(const void* start, size_t size, uintptr_t ownerWord)
{
    seedOwners();
    const uint32_t count = s_pageOwnerCount.load(std::memory_order_relaxed);
    uint32_t index = count;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (s_pageOwners[i].load(std::memory_order_relaxed) == ownerWord)
        {
            index = i;
            break;
        }
    }
    if (index == count)
        index = appendOwner(ownerWord);

    const uint64_t pages = uint64_t(size) >> kPageShift;
    if (pages == 0)
        return;
    const uint64_t first = reinterpret_cast<uintptr_t>(start) >> kPageShift;
    if (first + pages > (uint64_t(kTopEntries) << kLeafShift) || first + pages < first)
        Platform::fatal("page ownership table: region %p + %#zx lies outside 48 address bits",
                        start, size);
    for (uint64_t page = first; page < first + pages;)
    {
        const uint64_t leafEnd = ((page >> kLeafShift) + 1) << kLeafShift;
        const uint64_t end = leafEnd < first + pages ? leafEnd : first + pages;
        // Clearing pages of a leaf that never existed changes nothing.
        uint8_t* leaf = leafFor(page, index != 0);
        if (leaf)
        {
            for (; page < end; ++page)
                std::atomic_ref<uint8_t>(leaf[page & kLeafMask])
                    .store(uint8_t(index), std::memory_order_release);
        }
        page = end;
    }
}

void registerPages(const void* start, size_t size, Allocator* allocator)
{
    setPageOwner(start, size, reinterpret_cast<uintptr_t>(allocator));
}

void registerGeneralHeapPages(const void* start, size_t size)
{
    setPageOwner(start, size, PageOwnerKind_GeneralHeap);
}

void registerUnmanagedPages(const void* start, size_t size)
{
    setPageOwner(start, size, PageOwnerKind_Unmanaged);
}

void unregisterPages(const void* start, size_t size)
{
    setPageOwner(start, size, PageOwnerKind_Invalid);
}

void addPageOwner(uintptr_t ownerWord)
{
    seedOwners();
    appendOwner(ownerWord);
}

uint32_t pageOwnerIndexOfPointer(const void* pointer)
{
    const uint64_t page = reinterpret_cast<uintptr_t>(pointer) >> kPageShift;
    if ((page >> kLeafShift) >= kTopEntries)
        return 0;
    const uint8_t* leaf = s_pageOwnerIndex[page >> kLeafShift].load(std::memory_order_acquire);
    if (!leaf)
        return 0;
    return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(leaf[page & kLeafMask]))
        .load(std::memory_order_acquire);
}

PageOwnerKind allocatorKindOfPointer(const void* pointer, uintptr_t& outOwnerWord)
{
    const uintptr_t word =
        s_pageOwners[pageOwnerIndexOfPointer(pointer)].load(std::memory_order_relaxed);
    outOwnerWord = word;
    return word < PageOwnerKind_Allocator ? PageOwnerKind(word) : PageOwnerKind_Allocator;
}

Allocator* allocatorOfPointer(const void* pointer)
{
    uintptr_t word;
    switch (allocatorKindOfPointer(pointer, word))
    {
    case PageOwnerKind_Unmanaged:
        return nullptr;
    case PageOwnerKind_Allocator:
        return reinterpret_cast<Allocator*>(word);
    default:
        return &g_defaultAllocator;
    }
}

uint32_t pageOwnerCount()
{
    seedOwners();
    return s_pageOwnerCount.load(std::memory_order_acquire);
}

uintptr_t pageOwnerWord(uint32_t index)
{
    seedOwners();
    return index < kMaxPageOwners ? s_pageOwners[index].load(std::memory_order_acquire) : 0;
}

} // namespace km

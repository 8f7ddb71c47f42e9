// The registration side of the page ownership table under the names the allocators' range
// callback and the memory start-up use. These are thin entry points over PageTable.h: there is
// one table. Ranges are recorded in whole 64 KB pages (a trailing part page, or a range below
// 64 KB, records no page but still enters a new owner into the 19 owner slots); a twentieth
// distinct owner stops the program.
#pragma once

#include "Engine/Core/Memory/PageTable.h"

#include <cstddef>
#include <cstdint>

namespace km
{

// Finds or adds the owner word, records the range's whole pages, answers the owner's slot.
uint32_t registerPageOwner(const void* address, size_t size, uintptr_t ownerWord);
uint32_t registerAllocatorPages(const void* address, size_t size, Allocator* allocator);
// Appends the owner word without searching (a full table stops the program).
inline void appendPageOwner(uintptr_t ownerWord)
{
    addPageOwner(ownerWord);
}
// min(owner word of the page, 3) with the word itself in outOwnerWord.
inline PageOwnerKind pageOwnerKindOf(const void* address, uintptr_t& outOwnerWord)
{
    return allocatorKindOfPointer(address, outOwnerWord);
}
// The memory system's first start-up step. The table's initial state is static data, so there
// is nothing to do.
inline void initPageOwnerTable() {}

// The range callback of the core allocators: registering adds the allocator's pages, otherwise
// they return to nobody.
void onAllocatorRange(Allocator* allocator, const void* address, size_t size, bool registering);

} // namespace km

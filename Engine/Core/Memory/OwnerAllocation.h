// Allocation by address: memory from whatever allocator owns a given object, and release of a
// block by its address alone. Containers and strings embedded in objects use these so that
// their storage comes from, and goes back to, the heap of the object that holds them.
//
// Entry points: allocFromOwningAllocator, engineFreeSized.
#pragma once

#include <cstddef>
#include <cstdint>

namespace km
{

class Allocator;

// The allocator that owns the memory at the address, for allocating on its behalf: the page
// table's owner, or the default engine heap for memory that no allocator owns (the stack, the
// program image, unmanaged pages).
Allocator* owningAllocatorForAllocation(const void* objectAddress);
// size bytes with the alignment from the allocator owning the object; null on failure.
void* allocFromOwningAllocator(const void* objectAddress, uint32_t size, uint32_t alignment);
// Releases a block by its address through the global release; the size is not used and a null
// block does nothing.
void engineFreeSized(void* block, size_t size);

} // namespace km

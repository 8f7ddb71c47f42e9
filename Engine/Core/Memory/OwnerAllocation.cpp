// Allocation from the owner of an address, and release by address.
#include "Engine/Core/Memory/OwnerAllocation.h"

#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Memory/GlobalNew.h"
#include "Engine/Core/Memory/PageTable.h"

namespace km
{

Allocator* owningAllocatorForAllocation(const void* objectAddress)
{
    // Unmanaged pages resolve to no allocator; allocating from nothing would crash the caller,
    // so such objects allocate from the default heap, which releases by address as well.
    Allocator* owner = allocatorOfPointer(objectAddress);
    return owner ? owner : &g_defaultAllocator;
}

void* allocFromOwningAllocator(const void* objectAddress, uint32_t size, uint32_t alignment)
{
    return owningAllocatorForAllocation(objectAddress)->alloc(size, alignment);
}

void engineFreeSized(void* block, size_t)
{
    globalRelease(block);
}

} // namespace km

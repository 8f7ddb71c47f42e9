// The container allocator handle: binds to the owner of its own address on first use.
#include "Engine/Core/Container/ContainerAllocator.h"

#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Memory/OwnerAllocation.h"

namespace km
{

Allocator* ContainerAllocator::bind()
{
    if (!m_allocator)
        m_allocator = owningAllocatorForAllocation(this);
    return m_allocator;
}

void* ContainerAllocator::allocate(size_t n, int flags)
{
    // Pointer alignment: containers hold pointers, which are 8 bytes here.
    return allocateAligned(n, alignof(void*), flags);
}

void* ContainerAllocator::allocateAligned(size_t n, size_t alignment, int)
{
    if (n > 0xFFFFFFF0u || alignment > 0x10000000u)
        return nullptr;
    return bind()->alloc(uint32_t(n), uint32_t(alignment));
}

void ContainerAllocator::deallocate(void* block, size_t)
{
    if (!block)
        return;
    // A block always comes from a bound handle; an unbound one (a handle replaced after the
    // allocation) releases by address rather than binding to a possibly different owner.
    if (m_allocator)
        m_allocator->free(block);
    else
        engineFreeSized(block, 0);
}

} // namespace km

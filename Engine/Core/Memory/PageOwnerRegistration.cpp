// Registration entry points over the page ownership table.
#include "Engine/Core/Memory/PageOwnerRegistration.h"

namespace km
{

uint32_t registerPageOwner(const void* address, size_t size, uintptr_t ownerWord)
{
    setPageOwner(address, size, ownerWord);
    const uint32_t count = pageOwnerCount();
    for (uint32_t i = 0; i < count; ++i)
        if (pageOwnerWord(i) == ownerWord)
            return i;
    return 0; // not reached: setPageOwner entered the word or stopped the program
}

uint32_t registerAllocatorPages(const void* address, size_t size, Allocator* allocator)
{
    return registerPageOwner(address, size, reinterpret_cast<uintptr_t>(allocator));
}

void onAllocatorRange(Allocator* allocator, const void* address, size_t size, bool registering)
{
    if (registering)
        registerAllocatorPages(address, size, allocator);
    else
        unregisterPages(address, size);
}

} // namespace km

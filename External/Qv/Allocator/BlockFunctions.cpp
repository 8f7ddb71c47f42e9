// The library heap and the two ready-made pairs of block functions; see BlockFunctions.h.
#include "External/Qv/Allocator/BlockFunctions.h"

#include "External/Qv/Allocator/GeneralAllocator.h"
#include "External/Qv/Allocator/ICoreAllocator.h"

#include <new>

namespace Qv
{
namespace Allocator
{

GeneralAllocator& LibraryHeap()
{
    // Built in place and never destroyed, so blocks may be released during static destruction.
    alignas(GeneralAllocator) static unsigned char s_storage[sizeof(GeneralAllocator)];
    static GeneralAllocator* s_heap = new (s_storage) GeneralAllocator();
    return *s_heap;
}

void* LibraryHeapAllocate(size_t size, size_t* sizeObtained, void*)
{
    void* block = LibraryHeap().Allocate(size);
    if (sizeObtained)
        *sizeObtained = block ? size : 0;
    return block;
}

void LibraryHeapRelease(void* block, size_t, void*)
{
    LibraryHeap().Release(block);
}

void* CoreAllocatorAllocate(size_t size, size_t* sizeObtained, void* context)
{
    void* block = context ? static_cast<ICoreAllocator*>(context)->Alloc(
                                size, "Qv::Allocator", ICoreAllocator::MEM_PERM, 8)
                          : nullptr;
    if (sizeObtained)
        *sizeObtained = block ? size : 0;
    return block;
}

void CoreAllocatorRelease(void* block, size_t size, void* context)
{
    if (context && block)
        static_cast<ICoreAllocator*>(context)->Free(block, size);
}

} // namespace Allocator
} // namespace Qv

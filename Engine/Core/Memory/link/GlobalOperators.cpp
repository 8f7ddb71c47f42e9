// The program's global allocation and release operators. This file is linked as an object into
// every program that links km_core_memory (a static library member would only be pulled in by
// chance), and it starts memory as the first static initialiser of the program.
#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Memory/GlobalNew.h"
#include "Engine/Core/Memory/PageTable.h"
#include "External/Qv/Allocator/ThreadCachedSmallBlockAllocator.h"
#include "Platform/System/System.h"

#include <cstdlib>
#include <new>

namespace km
{
namespace
{

// The small-block heap's inline fast path first (the same call the default heap makes first),
// then the full default-heap entry point.
thread_local uint64_t s_threadAllocations = 0;

inline void* allocFast(size_t size, size_t alignment)
{
    ++s_threadAllocations;
    if (!kSystemHeap && alignment != 0 && !g_smallBlockHeapObject.Trimming()) [[likely]]
    {
        uint32_t classSize = 0;
        if (void* block =
                g_smallBlockHeapObject.Allocate(size < 4 ? 4 : size, alignment, &classSize))
            return block;
    }
    return engineAllocAligned(size, alignment);
}

void* allocOrStop(size_t size, size_t alignment)
{
    void* block = allocFast(size, alignment);
    if (!block) [[unlikely]]
        Platform::fatal("out of memory: %zu bytes (alignment %zu)", size, alignment);
    return block;
}

__attribute__((constructor(101))) void startMemoryFirst()
{
    memoryStartup();
}

} // namespace

uint64_t threadGlobalAllocationCount()
{
    return s_threadAllocations;
}

void globalRelease(void* block)
{
    if (!block)
        return;
    // The small-block range is registered as general-heap pages as a whole, so a block inside it
    // needs no page-table walk: one compare and the page's class load in Release.
    if (!kSystemHeap && g_smallBlockHeapObject.Release(block) != 0) [[likely]]
        return;
    uintptr_t owner = 0;
    switch (allocatorKindOfPointer(block, owner))
    {
    case PageOwnerKind_Invalid:
        if (kSystemHeap)
        {
            std::free(block);
            return;
        }
        Platform::fatal("operator delete: %p lies on a page that no heap owns", block);
    case PageOwnerKind_GeneralHeap:
        generalHeapFree(block);
        return;
    case PageOwnerKind_Unmanaged:
        return;
    case PageOwnerKind_Allocator:
        reinterpret_cast<Allocator*>(owner)->free(block);
        return;
    }
}

} // namespace km

// ---- new -------------------------------------------------------------------------------------

void* operator new(size_t size)
{
    return km::allocOrStop(size, 4);
}
void* operator new[](size_t size)
{
    return km::allocOrStop(size, 4);
}
void* operator new(size_t size, std::align_val_t alignment)
{
    return km::allocOrStop(size, size_t(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment)
{
    return km::allocOrStop(size, size_t(alignment));
}
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return km::allocFast(size, 4);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return km::allocFast(size, 4);
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return km::allocFast(size, size_t(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return km::allocFast(size, size_t(alignment));
}
void* operator new[](size_t size, const char*, int, unsigned, const char*, int)
{
    return km::allocOrStop(size, 4);
}

// ---- delete ----------------------------------------------------------------------------------

void operator delete(void* block) noexcept
{
    km::globalRelease(block);
}
void operator delete[](void* block) noexcept
{
    km::globalRelease(block);
}
void operator delete(void* block, size_t) noexcept
{
    km::globalRelease(block);
}
void operator delete[](void* block, size_t) noexcept
{
    km::globalRelease(block);
}
void operator delete(void* block, std::align_val_t) noexcept
{
    km::globalRelease(block);
}
void operator delete[](void* block, std::align_val_t) noexcept
{
    km::globalRelease(block);
}
void operator delete(void* block, size_t, std::align_val_t) noexcept
{
    km::globalRelease(block);
}
void operator delete[](void* block, size_t, std::align_val_t) noexcept
{
    km::globalRelease(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept
{
    km::globalRelease(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    km::globalRelease(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    km::globalRelease(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    km::globalRelease(block);
}
void operator delete[](void* block, const char*, int, unsigned, const char*, int) noexcept
{
    km::globalRelease(block);
}

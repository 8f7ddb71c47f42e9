// Adapters from the maker's allocator interface to engine heaps.
#include "Engine/Core/Memory/CoreAllocatorAdapter.h"

#include "Engine/Core/Memory/EngineHeap.h"

#include <cstring>

namespace km
{

constinit CoreHeapAdapter g_coreHeapAdapter{false};
constinit CoreHeapAdapter g_coreHeapAdapter16{true};

Qv::Allocator::ICoreAllocator* getCoreHeapAdapter()
{
    return &g_coreHeapAdapter;
}

void* CoreAllocatorAdapter::Alloc(size_t size, const char*, uint32_t, uint32_t alignment, uint32_t)
{
    if (size > kMaxEngineAllocation)
        return nullptr;
    // 0 asks for the default alignment; the engine's allocators give at least 4.
    if (alignment < 4)
        alignment = 4;
    if (m_allocator->handlesSizeAndAlignment())
        return m_allocator->allocRaw(uint32_t(size), alignment);
    return m_allocator->alloc(uint32_t(size), alignment);
}

void* CoreAllocatorAdapter::Alloc(size_t size, const char*, uint32_t)
{
    if (size > kMaxEngineAllocation)
        return nullptr;
    if (m_allocator->handlesSizeAndAlignment())
        return m_allocator->allocRaw(uint32_t(size), 4);
    // The header of Allocator::alloc without the alignment bit: total in the first word.
    const uint32_t total = ((uint32_t(size) + 3u) & ~3u) + 4u;
    uint8_t* raw = static_cast<uint8_t*>(m_allocator->allocRaw(total, 4));
    if (!raw)
        return nullptr;
    std::memcpy(raw, &total, 4);
    return raw + 4;
}

void CoreAllocatorAdapter::Free(void* block, size_t size)
{
    if (m_allocator->handlesSizeAndAlignment())
        m_allocator->freeSized(block, uint32_t(size));
    else
        m_allocator->freeBlock(block);
}

void* CoreHeapAdapter::Alloc(size_t size, const char*, uint32_t, uint32_t alignment, uint32_t)
{
    if (m_always16)
        return engineAlloc16(size);
    return engineAllocUnclamped(size < 4 ? 4 : size, alignment ? alignment : 4);
}

void CoreHeapAdapter::Free(void* block, size_t)
{
    generalHeapFree(block);
}

} // namespace km

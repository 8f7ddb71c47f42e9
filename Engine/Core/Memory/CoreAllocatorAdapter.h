// Adapters that let the maker's libraries allocate from engine heaps through their allocator
// interface. Names, flags and alignment offsets are not used.
//
// Entry points: CoreAllocatorAdapter, g_coreHeapAdapter, g_coreHeapAdapter16.
#pragma once

#include "Engine/Core/Memory/Allocator.h"
#include "External/Qv/Allocator/ICoreAllocator.h"

namespace km
{

// Wraps one engine Allocator. Over an allocator that handles sizes itself, blocks come straight
// from allocRaw and go back with the caller's size. Over one that does not, every block carries
// the header word of Allocator::alloc and goes back through it, so both Alloc forms pair with
// Free whatever size the caller passes.
class CoreAllocatorAdapter : public Qv::Allocator::ICoreAllocator
{
public:
    explicit CoreAllocatorAdapter(Allocator* allocator) : m_allocator(allocator) {}

    void* Alloc(size_t size, const char* name, uint32_t flags, uint32_t alignment,
                uint32_t alignmentOffset = 0) override;
    void* Alloc(size_t size, const char* name, uint32_t flags) override;
    void Free(void* block, size_t size = 0) override;

    Allocator* allocator() const { return m_allocator; }

private:
    Allocator* m_allocator;
};

// The default engine heap as an ICoreAllocator: sizes below 4 become 4, the small-block heap
// first (with the given alignment, or 16 for the aligned-16 adapter), then the general heap with
// the alignment raised to at least 16. Free is generalHeapFree.
class CoreHeapAdapter : public Qv::Allocator::ICoreAllocator
{
public:
    explicit constexpr CoreHeapAdapter(bool always16) : m_always16(always16) {}

    void* Alloc(size_t size, const char* name, uint32_t flags, uint32_t alignment,
                uint32_t alignmentOffset = 0) override;
    void* Alloc(size_t size, const char* name, uint32_t flags) override
    {
        return Alloc(size, name, flags, 4, 0);
    }
    void Free(void* block, size_t size = 0) override;

private:
    bool m_always16;
};

extern CoreHeapAdapter g_coreHeapAdapter;
extern CoreHeapAdapter g_coreHeapAdapter16;

// The adapter handed to the collision and animation libraries.
Qv::Allocator::ICoreAllocator* getCoreHeapAdapter();

} // namespace km

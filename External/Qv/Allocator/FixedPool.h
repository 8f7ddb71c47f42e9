// FixedSizePool: equal elements carved from blocks into one free list, linked through each free
// element's first word.
//
// Invariants: the element size is at least a pointer and a multiple of the alignment; every
// element on the free list lies wholly inside one block of the chain; blocks the pool obtained
// go back through the release function, blocks the caller supplied are never released.
#pragma once

#include "External/Qv/Allocator/BlockFunctions.h"

#include <cstddef>
#include <cstdint>

namespace Qv
{
namespace Allocator
{

class FixedSizePool
{
public:
    static constexpr size_t kDefaultAlignment = 8;
    static constexpr size_t kDefaultElementsPerBlock = 128;

    struct BlockHeader
    {
        BlockHeader* next;
        size_t size; // top bit: the caller's memory
    };

    FixedSizePool() = default;
    ~FixedSizePool();
    FixedSizePool(const FixedSizePool&) = delete;
    FixedSizePool& operator=(const FixedSizePool&) = delete;

    // Sets the defaults, then configures: a non-zero alignment (a power of two) replaces the
    // alignment, a non-zero element size becomes max(size, pointer size) rounded up to the
    // alignment, a non-zero count replaces the elements per block, non-null functions replace
    // the defaults (the library heap); a pool without a block then adds the given one.
    void Init(size_t elementSize, size_t alignment = 0, size_t elementsPerBlock = 0,
              void* firstBlock = nullptr, size_t firstBlockSize = 0,
              BlockAllocateFunction allocate = nullptr, BlockReleaseFunction release = nullptr,
              void* context = nullptr);
    // Adds a block (the given memory, or one allocated: size 0 for the default size, SIZE_MAX
    // refused) and puts its elements, in address order, in front of the free list.
    bool AddBlock(void* memory, size_t size);
    // Releases every block the pool obtained; the free list becomes empty.
    void FreeAll();

    // Pops an element, adding a block when the list is empty; null when none can be had.
    void* Allocate();
    // Pushes an element back.
    void Release(void* element);

    size_t ElementSize() const { return m_elementSize; }
    size_t Alignment() const { return m_alignment; }
    size_t ElementsPerBlock() const { return m_elementsPerBlock; }
    size_t FreeCount() const;
    size_t BlockCount() const;
    void* FreeListHead() const { return m_free; }

private:
    static void* NextOf(void* element);
    static void SetNext(void* element, void* next);

    size_t m_elementSize = 0;
    size_t m_alignment = kDefaultAlignment;
    size_t m_elementsPerBlock = kDefaultElementsPerBlock;
    BlockHeader* m_blocks = nullptr;
    void* m_free = nullptr;
    BlockAllocateFunction m_allocate = LibraryHeapAllocate;
    BlockReleaseFunction m_release = LibraryHeapRelease;
    void* m_context = nullptr;
};

} // namespace Allocator
} // namespace Qv

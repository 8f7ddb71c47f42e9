// StackArena: objects are built at the top of a chain of blocks and freed in stack order:
// FreeTo releases everything at and above an address at once.
//
// Invariants: the current block is the newest; top <= position <= the current block's end;
// every object handed out lies wholly inside one block (an object that would not fit is built
// in a new, larger block, or refused). Blocks come from the owner's allocate function and go
// back through its release function; a first block supplied by the caller is never released.
#pragma once

#include "External/Qv/Allocator/BlockFunctions.h"

#include <cstddef>
#include <cstdint>

namespace Qv
{
namespace Allocator
{

class StackArena
{
public:
    static constexpr size_t kDefaultBlockSize = 8192;

    struct BlockHeader
    {
        BlockHeader* previous;
        char* end;
    };

    // A position recorded by the owner (for its consistency checks); dropped when the block it
    // points into is released.
    struct Bookmark
    {
        Bookmark* next;
        void* position;
    };

    StackArena() = default;
    ~StackArena();
    StackArena(const StackArena&) = delete;
    StackArena& operator=(const StackArena&) = delete;

    // Takes the given block, or allocates one (size 0: the default block size), when the arena
    // has none yet; non-null functions replace the defaults (the library heap). A given block
    // too small for its header and one object is not used. Answers whether a block is current.
    bool Init(void* block = nullptr, size_t size = 0, BlockAllocateFunction allocate = nullptr,
              BlockReleaseFunction release = nullptr, void* context = nullptr);

    // The top, which moves past the object (size rounded up to 8). Null when the object does
    // not fit and the arena may not, or cannot, grow.
    void* Allocate(size_t size, bool mayGrow = true);
    // An address whose (address + offset) is a multiple of the alignment.
    void* AllocateAligned(size_t size, size_t alignment, size_t offset = 0, bool mayGrow = true);
    // A new copy at the top of min(size, bytes from pointer to its block's end) bytes; a null
    // pointer allocates; size 0 answers null.
    void* Reallocate(void* pointer, size_t size, bool mayGrow = true);
    // Frees everything at and above the address: its block becomes current and newer blocks go
    // back; an address in no block empties the arena.
    void FreeTo(void* address);
    void FreeAll() { FreeTo(nullptr); }

    void AddBookmark(Bookmark* bookmark);
    void RemoveBookmark(Bookmark* bookmark);
    size_t BookmarkCount() const;

    // Size of the block made when growing for `request` bytes with `openBytes` of open object.
    static size_t GrowthBlockSize(size_t openBytes, size_t request);

    void* Top() const { return m_top; }
    void* Position() const { return m_position; }
    BlockHeader* CurrentBlock() const { return m_block; }
    char* BlockEnd() const { return m_end; }
    size_t BlockCount() const;

private:
    static char* DataStart(BlockHeader* block);
    bool Grow(size_t request);
    void ReleaseBlock(BlockHeader* block);
    BlockHeader* BlockHolding(const void* address) const;

    size_t m_defaultBlockSize = kDefaultBlockSize;
    BlockHeader* m_block = nullptr;
    char* m_end = nullptr;
    char* m_top = nullptr;
    char* m_position = nullptr;
    BlockAllocateFunction m_allocate = LibraryHeapAllocate;
    BlockReleaseFunction m_release = LibraryHeapRelease;
    void* m_context = nullptr;
    Bookmark* m_bookmarks = nullptr;
    BlockHeader* m_callerBlock = nullptr; // the caller's first block: never released
};

} // namespace Allocator
} // namespace Qv

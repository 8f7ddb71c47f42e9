// BlockLinearAllocator: memory handed out by bumping a position through a chain of blocks and
// given back only all at once (to a mark, or completely). LinearAllocatorAdapter exposes one as
// an Allocator whose release does nothing.
//
// Blocks are chained newest to oldest; each starts with a 16-byte header followed by its data,
// which is 16-aligned. With a block size of exactly 64 KB blocks come from the system (whole
// 64 KB reservations, committed); otherwise from the parent allocator with alignment 16.
// A block that cannot be had makes the request answer null and leaves the allocator unchanged.
// Marks live inside the allocator's own memory and must be reset in reverse order of creation.
// Not locked: one thread at a time.
//
// Entry points: BlockLinearAllocator (init, alloc, allocBytes, copyText, pushMark, reset to a mark
// or completely with keep-first, newBlock, releaseAll, totalCapacity) and LinearAllocatorAdapter,
// an Allocator whose release does nothing. A block size of exactly 64 KB takes whole 64 KB system
// reservations; other sizes take blocks from a parent Allocator (default: the engine heap). A block
// that cannot be had answers null.
#pragma once

#include "Engine/Core/Memory/Allocator.h"

#include <cstddef>
#include <cstdint>

namespace km
{

class BlockLinearAllocator
{
public:
    static constexpr uint32_t kSystemBlockSize = 65536;

    struct BlockHeader
    {
        BlockHeader* previous; // the next older block
        uint32_t capacity;     // data bytes after the header
        uint32_t used;         // data bytes handed out
        uint8_t* data() { return reinterpret_cast<uint8_t*>(this + 1); }
    };
    static_assert(sizeof(BlockHeader) == 16, "the data must follow a 16-byte header");

    struct Mark
    {
        Mark* previous;
        BlockHeader* block; // current when the mark was taken
        uint32_t used;      // that block's used bytes just after the mark was allocated
    };

    BlockLinearAllocator() = default;
    BlockLinearAllocator(uint32_t blockSize, Allocator* parent) { init(blockSize, parent); }
    ~BlockLinearAllocator() { releaseAll(); }
    BlockLinearAllocator(const BlockLinearAllocator&) = delete;
    BlockLinearAllocator& operator=(const BlockLinearAllocator&) = delete;

    // Releases what the allocator holds and starts an empty chain. A block size of exactly
    // 64 KB selects system blocks; a null parent stands for the default engine heap.
    void init(uint32_t blockSize, Allocator* parent);

    // size bytes at alignment (0 acts as 1, other non-powers of two round up); a new block when
    // the current one has fewer than size + alignment bytes left. Null when no block can be had.
    void* alloc(uint32_t size, uint32_t alignment);
    void* allocBytes(uint32_t size) { return alloc(size, 1); }

    // A NUL-terminated, 4-aligned copy; null for a null text or when no block can be had.
    char* copyText(const char* text);
    char* copyText(const char* text, uint32_t length);
    // Any string with data() and size() (the engine String, CString, ...).
    template <class StringLike>
    requires requires(const StringLike& s)
    {
        s.data();
        s.size();
    }
    char* copyText(const StringLike& text) { return copyText(text.data(), uint32_t(text.size())); }

    // Records the current position; null when the mark's own memory cannot be had.
    Mark* pushMark();
    // Frees back to the mark: blocks newer than the mark's block go, that block becomes current
    // with its used count restored, and the mark before it becomes the newest. A mark not in
    // this allocator's chain stops the program. A null mark acts as reset(false).
    void reset(Mark* mark);
    // Frees every block, except that with keepFirst the oldest one stays, emptied and current.
    // Forgets the marks.
    void reset(bool keepFirst);

    // A new current block able to hold size bytes at alignment; null when it cannot be had.
    BlockHeader* newBlock(uint32_t size, uint32_t alignment);
    // Frees every block and forgets the marks.
    void releaseAll();

    uint64_t totalCapacity() const;
    uint32_t blockCount() const;
    BlockHeader* currentBlock() const { return m_current; }
    Mark* newestMark() const { return m_marks; }
    uint32_t blockSize() const { return m_blockSize; }
    bool systemBlocks() const { return m_systemBlocks; }

private:
    void freeBlock(BlockHeader* block);

    Allocator* m_parent = nullptr;
    BlockHeader* m_current = nullptr;
    Mark* m_marks = nullptr;
    uint32_t m_blockSize = 0;
    bool m_systemBlocks = false;
};

// An Allocator over an embedded BlockLinearAllocator whose parent is the default engine heap.
// Releasing does nothing; everything goes when the adapter does.
class LinearAllocatorAdapter final : public Allocator
{
public:
    // 64 KB selects system blocks.
    explicit LinearAllocatorAdapter(uint32_t blockSize);

    void* allocRaw(uint32_t size, uint32_t alignment) override;
    void freeRaw(void*, uint32_t) override {}

    BlockLinearAllocator& linear() { return m_linear; }

private:
    BlockLinearAllocator m_linear;
};

} // namespace km

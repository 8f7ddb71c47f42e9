// The engine's allocator interface and the helpers every caller allocates through.
//
// An Allocator has a name, a raw allocate and a raw release. Callers use the non-virtual
// helpers (alloc, free, strdup, ...), which raise the alignment to at least 4 and, for an
// allocator that cannot track sizes itself, put a header word in front of each block:
//   - the 32-bit word before the block holds the byte count obtained from allocRaw, with bit 0
//     set when the requested alignment was above 4 (totals are multiples of 4);
//   - when bit 0 is set, the word before that holds the distance from the raw start.
// Blocks of an allocator with AllocatorFlags_HandlesSizeAndAlignment carry no header.
//
// Entry points: Allocator (getName, allocRaw, freeRaw; helpers alloc, free, freeBlock, freeSized,
// strdup, strdupText, allocCopy, reallocate), the flags AllocatorFlags_HandlesSizeAndAlignment and
// AllocatorFlags_NoFree, NullAllocator (g_nullAllocator) and AllocatedBuffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace km
{

enum AllocatorFlags : uint32_t
{
    // Honours the alignment itself and releases without being told the size; no header word.
    AllocatorFlags_HandlesSizeAndAlignment = 1u << 0,
    // Releasing is a no-op (scratch and linear allocators).
    AllocatorFlags_NoFree = 1u << 1,
};

// The alignment an allocator works with: 0 and 1 act as 1, other non-powers of two round up to
// the next power of two (at most 2^31).
uint32_t normaliseAlignment(uint32_t alignment);

class Allocator
{
public:
    explicit constexpr Allocator(uint32_t flags) : m_flags(flags) {}
    virtual ~Allocator() = default;

    // A NUL-terminated name for diagnostics; "(unknown)" unless the allocator names itself.
    virtual const char* getName() const;
    // At least size bytes aligned to alignment, or null.
    virtual void* allocRaw(uint32_t size, uint32_t alignment) = 0;
    // Releases a block from allocRaw; size is what was asked of allocRaw, or 0 for allocators
    // that handle sizes themselves. The base does nothing.
    virtual void freeRaw(void* block, uint32_t size);

    uint32_t flags() const { return m_flags; }
    bool handlesSizeAndAlignment() const
    {
        return (m_flags & AllocatorFlags_HandlesSizeAndAlignment) != 0;
    }

    // Aligned allocation (alignment below 4 acts as 4), with a header word when the allocator
    // does not handle sizes itself. Null when allocRaw fails or the padded size overflows.
    void* alloc(uint32_t size, uint32_t alignment);
    // allocRaw unchanged.
    void* allocDirect(uint32_t size, uint32_t alignment) { return allocRaw(size, alignment); }
    // Releases a block from alloc. The two engine heap objects first look up the block's real
    // owner in the page table (a block on an unmanaged page is left alone).
    void free(void* block);
    // Releases on this allocator: nothing with AllocatorFlags_NoFree or a null block; freeRaw
    // (block, 0) when the allocator handles sizes; otherwise through the header word.
    void freeBlock(void* block);
    // Releases a block whose size the caller knows (allocators that handle sizes), without
    // reading a header; the owner is resolved as by free.
    void freeSized(void* block, uint32_t size);

    // Copies length + 1 bytes (the text and its NUL) into new memory; null text gives null.
    static char* strdup(Allocator* allocator, const char* text, uint32_t length);
    static char* strdupText(Allocator* allocator, const char* text);
    // alloc followed by a copy of size bytes from source.
    static void* allocCopy(Allocator* allocator, const void* source, uint32_t size,
                           uint32_t alignment);
    // A new block of newSize bytes with min(oldSize, newSize) bytes copied, the old block then
    // released like free. newSize 0 releases the old block and answers null. When the new block
    // cannot be had, the old block is kept untouched and null is answered.
    static void* reallocate(Allocator* allocator, void* oldBlock, uint32_t alignment,
                            uint32_t oldSize, uint32_t newSize);

protected:
    uint32_t m_flags;

private:
    // The allocator that really owns a block released through this one.
    Allocator* resolveOwner(void* block);
};

// Never provides memory; for code that needs an allocator object that gives nothing.
class NullAllocator final : public Allocator
{
public:
    constexpr NullAllocator() : Allocator(0) {}
    void* allocRaw(uint32_t, uint32_t) override { return nullptr; }
    void freeRaw(void*, uint32_t) override {}
};

extern NullAllocator g_nullAllocator;

// A buffer owned through an Allocator, 128-byte aligned. The name is the caller's text and is
// not copied.
struct AllocatedBuffer
{
    uint8_t* m_data = nullptr;
    uint32_t m_size = 0;
    uint16_t m_owned = 0;
    uint32_t m_used = 0;
    Allocator* m_allocator = nullptr;
    const char* m_name = nullptr;

    void init(Allocator* allocator, uint32_t size, const char* name);
    void release();
    void reset() { m_used = 0; }
};

} // namespace km

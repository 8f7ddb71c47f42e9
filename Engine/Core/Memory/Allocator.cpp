// The allocator helpers: header words for allocators that cannot track sizes, release to the
// real owner for the engine heap objects, and the small text and copy helpers.
#include "Engine/Core/Memory/Allocator.h"

#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Memory/PageTable.h"

#include <cstring>

namespace km
{

uint32_t normaliseAlignment(uint32_t alignment)
{
    if (alignment <= 1)
        return 1;
    if ((alignment & (alignment - 1)) == 0)
        return alignment;
    if (alignment > 0x80000000u)
        return 0x80000000u;
    return 1u << (32 - __builtin_clz(alignment));
}

constinit NullAllocator g_nullAllocator;

const char* Allocator::getName() const
{
    return "(unknown)";
}

void Allocator::freeRaw(void*, uint32_t) {}

void* Allocator::alloc(uint32_t size, uint32_t alignment)
{
    if (alignment < 4)
        alignment = 4;
    if (handlesSizeAndAlignment())
        return allocRaw(size, alignment);

    // total = size rounded up to the alignment, plus one alignment for the header.
    const uint64_t rounded = (uint64_t(size) + alignment - 1) / alignment * alignment;
    const uint64_t total = rounded + alignment;
    if (total > 0xFFFFFFFCull)
        return nullptr;
    uint8_t* raw = static_cast<uint8_t*>(allocRaw(uint32_t(total), alignment));
    if (!raw)
        return nullptr;
    uint8_t* block = raw + alignment;
    const uint32_t header = alignment > 4 ? uint32_t(total) | 1u : uint32_t(total);
    std::memcpy(block - 4, &header, 4);
    if (header & 1u)
        std::memcpy(block - 8, &alignment, 4);
    return block;
}

Allocator* Allocator::resolveOwner(void* block)
{
    if (this == &g_defaultAllocator || this == &static_cast<Allocator&>(g_levelAllocator))
        return allocatorOfPointer(block);
    return this;
}

void Allocator::free(void* block)
{
    if (!block)
        return;
    if (Allocator* owner = resolveOwner(block))
        owner->freeBlock(block);
}

void Allocator::freeBlock(void* block)
{
    if ((m_flags & AllocatorFlags_NoFree) || !block)
        return;
    if (handlesSizeAndAlignment())
    {
        freeRaw(block, 0);
        return;
    }
    uint8_t* user = static_cast<uint8_t*>(block);
    uint32_t header;
    std::memcpy(&header, user - 4, 4);
    if (header & 1u)
    {
        uint32_t distance;
        std::memcpy(&distance, user - 8, 4);
        freeRaw(user - distance, header & ~1u);
    }
    else
    {
        freeRaw(user - 4, header);
    }
}

void Allocator::freeSized(void* block, uint32_t size)
{
    if ((m_flags & AllocatorFlags_NoFree) || !block)
        return;
    if (Allocator* owner = resolveOwner(block))
        owner->freeRaw(block, size);
}

char* Allocator::strdup(Allocator* allocator, const char* text, uint32_t length)
{
    if (!text || length == 0xFFFFFFFFu)
        return nullptr;
    const uint32_t bytes = length + 1;
    if (allocator->handlesSizeAndAlignment())
    {
        char* copy = static_cast<char*>(allocator->allocRaw(bytes, 4));
        if (copy)
        {
            std::memcpy(copy, text, length);
            copy[length] = 0;
        }
        return copy;
    }
    const uint64_t total = ((uint64_t(bytes) + 3) & ~uint64_t(3)) + 4;
    if (total > 0xFFFFFFFCull)
        return nullptr;
    uint8_t* raw = static_cast<uint8_t*>(allocator->allocRaw(uint32_t(total), 4));
    if (!raw)
        return nullptr;
    const uint32_t header = uint32_t(total);
    std::memcpy(raw, &header, 4);
    char* copy = reinterpret_cast<char*>(raw + 4);
    std::memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

char* Allocator::strdupText(Allocator* allocator, const char* text)
{
    if (!text)
        return nullptr;
    const size_t length = std::strlen(text);
    if (length >= 0xFFFFFFFFu)
        return nullptr;
    return strdup(allocator, text, uint32_t(length));
}

void* Allocator::allocCopy(Allocator* allocator, const void* source, uint32_t size,
                           uint32_t alignment)
{
    void* block = allocator->alloc(size, alignment);
    if (block && size)
        std::memcpy(block, source, size);
    return block;
}

void* Allocator::reallocate(Allocator* allocator, void* oldBlock, uint32_t alignment,
                            uint32_t oldSize, uint32_t newSize)
{
    void* newBlock = nullptr;
    if (newSize)
    {
        newBlock = allocator->alloc(newSize, alignment);
        // Losing the old contents because the new block could not be had helps nobody: keep
        // the old block, as realloc does.
        if (!newBlock)
            return nullptr;
        if (oldBlock)
            std::memcpy(newBlock, oldBlock, oldSize < newSize ? oldSize : newSize);
    }
    if (oldBlock)
        allocator->free(oldBlock);
    return newBlock;
}

void AllocatedBuffer::init(Allocator* allocator, uint32_t size, const char* name)
{
    m_size = size;
    m_allocator = allocator;
    m_data = static_cast<uint8_t*>(allocator->alloc(size, 128));
    m_name = name;
    m_owned = 1;
    m_used = 0;
}

void AllocatedBuffer::release()
{
    if (m_owned && m_allocator)
        m_allocator->free(m_data);
    // Forget the block so a second release cannot free it twice.
    m_data = nullptr;
    m_owned = 0;
}

} // namespace km

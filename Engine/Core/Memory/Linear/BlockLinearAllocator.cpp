// Block chain management for the linear allocator: sizing new blocks, bumping within them and
// freeing back to a mark or completely.
#include "Engine/Core/Memory/Linear/BlockLinearAllocator.h"

#include "Engine/Core/Memory/EngineHeap.h"
#include "Platform/System/System.h"

#include <cstring>

namespace km
{

namespace
{

constexpr uint64_t kHeaderSize = sizeof(BlockLinearAllocator::BlockHeader);

} // namespace

void BlockLinearAllocator::init(uint32_t blockSize, Allocator* parent)
{
    releaseAll();
    m_blockSize = blockSize;
    m_systemBlocks = blockSize == kSystemBlockSize;
    m_parent = parent ? parent : &g_defaultAllocator;
}

BlockLinearAllocator::BlockHeader* BlockLinearAllocator::newBlock(uint32_t size, uint32_t alignment)
{
    const uint64_t need = uint64_t(size) + normaliseAlignment(alignment);
    void* memory;
    uint64_t total;
    if (m_systemBlocks)
    {
        // The header shares the reservation, so it is counted before rounding to 64 KB.
        total = need + kHeaderSize > m_blockSize ? need + kHeaderSize : m_blockSize;
        total = (total + kSystemBlockSize - 1) / kSystemBlockSize * kSystemBlockSize;
        if (total > 0xFFFFFFFFull)
            return nullptr;
        memory = Platform::vmReserve(size_t(total), true);
    }
    else
    {
        total = (need > m_blockSize ? need : m_blockSize) + kHeaderSize;
        if (total > 0xFFFFFFFFull || !m_parent)
            return nullptr;
        memory = m_parent->alloc(uint32_t(total), 16);
    }
    if (!memory)
        return nullptr;
    BlockHeader* block = static_cast<BlockHeader*>(memory);
    block->previous = m_current;
    block->capacity = uint32_t(total - kHeaderSize);
    block->used = 0;
    m_current = block;
    return block;
}

void* BlockLinearAllocator::alloc(uint32_t size, uint32_t alignment)
{
    alignment = normaliseAlignment(alignment);
    if (!m_current || uint64_t(m_current->capacity) - m_current->used < uint64_t(size) + alignment)
    {
        if (!newBlock(size, alignment))
            return nullptr;
    }
    // Aligned by address, so alignments above the data area's 16 hold as well.
    uint8_t* data = m_current->data();
    const uintptr_t start = reinterpret_cast<uintptr_t>(data);
    const uintptr_t address = (start + m_current->used + alignment - 1) & ~uintptr_t(alignment - 1);
    const uint32_t position = uint32_t(address - start);
    m_current->used = position + size;
    return data + position;
}

char* BlockLinearAllocator::copyText(const char* text)
{
    return text ? copyText(text, uint32_t(strlen(text))) : nullptr;
}

char* BlockLinearAllocator::copyText(const char* text, uint32_t length)
{
    if (!text || length == 0xFFFFFFFFu)
        return nullptr;
    char* copy = static_cast<char*>(alloc(length + 1, 4));
    if (!copy)
        return nullptr;
    memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

BlockLinearAllocator::Mark* BlockLinearAllocator::pushMark()
{
    Mark* mark = static_cast<Mark*>(alloc(sizeof(Mark), alignof(Mark)));
    if (!mark)
        return nullptr;
    mark->previous = m_marks;
    mark->block = m_current;
    mark->used = m_current->used;
    m_marks = mark;
    return mark;
}

void BlockLinearAllocator::reset(Mark* mark)
{
    if (!mark)
    {
        reset(false);
        return;
    }
    bool found = false;
    for (BlockHeader* block = m_current; block; block = block->previous)
        if (block == mark->block)
        {
            found = true;
            break;
        }
    if (!found)
        Platform::fatal("linear allocator reset to a mark whose block is not in its chain");

    m_marks = mark->previous;
    while (m_current != mark->block)
    {
        BlockHeader* previous = m_current->previous;
        freeBlock(m_current);
        m_current = previous;
    }
    m_current->used = mark->used;
}

void BlockLinearAllocator::reset(bool keepFirst)
{
    BlockHeader* block = m_current;
    m_current = nullptr;
    m_marks = nullptr;
    while (block)
    {
        BlockHeader* previous = block->previous;
        if (!previous && keepFirst)
        {
            block->used = 0;
            m_current = block;
            break;
        }
        freeBlock(block);
        block = previous;
    }
}

void BlockLinearAllocator::releaseAll()
{
    reset(false);
}

void BlockLinearAllocator::freeBlock(BlockHeader* block)
{
    if (m_systemBlocks)
        Platform::vmRelease(block);
    else
        m_parent->free(block);
}

uint64_t BlockLinearAllocator::totalCapacity() const
{
    uint64_t total = 0;
    for (const BlockHeader* block = m_current; block; block = block->previous)
        total += block->capacity;
    return total;
}

uint32_t BlockLinearAllocator::blockCount() const
{
    uint32_t count = 0;
    for (const BlockHeader* block = m_current; block; block = block->previous)
        ++count;
    return count;
}

LinearAllocatorAdapter::LinearAllocatorAdapter(uint32_t blockSize)
    : Allocator(AllocatorFlags_NoFree), m_linear(blockSize, &g_defaultAllocator)
{
}

void* LinearAllocatorAdapter::allocRaw(uint32_t size, uint32_t alignment)
{
    return m_linear.alloc(size, alignment);
}

} // namespace km

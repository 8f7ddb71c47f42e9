// FixedSizePool: configuration, block carving and the free list; see FixedPool.h. Links are read
// and written with memcpy because an element need only be aligned to the pool's alignment.
#include "External/Qv/Allocator/FixedPool.h"

#include <algorithm>
#include <cstring>

namespace Qv
{
namespace Allocator
{

namespace
{

constexpr size_t kCallerMemory = size_t(1) << (sizeof(size_t) * 8 - 1);

inline uintptr_t RoundUp(uintptr_t value, uintptr_t step)
{
    return (value + step - 1) / step * step;
}

} // namespace

FixedSizePool::~FixedSizePool()
{
    FreeAll();
}

void* FixedSizePool::NextOf(void* element)
{
    void* next;
    std::memcpy(&next, element, sizeof(next));
    return next;
}

void FixedSizePool::SetNext(void* element, void* next)
{
    std::memcpy(element, &next, sizeof(next));
}

void FixedSizePool::Init(size_t elementSize, size_t alignment, size_t elementsPerBlock,
                         void* firstBlock, size_t firstBlockSize, BlockAllocateFunction allocate,
                         BlockReleaseFunction release, void* context)
{
    if (!m_blocks)
    {
        m_alignment = kDefaultAlignment;
        m_elementsPerBlock = kDefaultElementsPerBlock;
    }
    if (alignment)
    {
        size_t a = 1;
        while (a < alignment && a < (size_t(1) << 20))
            a <<= 1;
        m_alignment = a;
    }
    if (elementSize)
        m_elementSize = RoundUp(std::max(elementSize, sizeof(void*)), m_alignment);
    if (elementsPerBlock)
        m_elementsPerBlock = elementsPerBlock;
    if (allocate)
        m_allocate = allocate;
    if (release)
        m_release = release;
    if (allocate || release)
        m_context = context;
    if (!m_blocks)
        AddBlock(firstBlock, firstBlockSize);
}

bool FixedSizePool::AddBlock(void* memory, size_t size)
{
    if (!m_elementSize)
        return false;
    const bool callerMemory = memory != nullptr;
    if (!memory)
    {
        if (size == SIZE_MAX)
            return false;
        if (size == 0)
            size = (m_elementsPerBlock + 2) * m_elementSize + sizeof(BlockHeader) + 4;
        size_t obtained = size;
        memory = m_allocate(size, &obtained, m_context);
        if (!memory)
            return false;
        size = std::max(obtained, size);
    }
    const uintptr_t start = reinterpret_cast<uintptr_t>(memory);
    const uintptr_t end = start + size;
    const uintptr_t first = RoundUp(start + sizeof(BlockHeader), m_alignment);
    if (size >= kCallerMemory || end < start || first + m_elementSize > end)
    {
        if (!callerMemory)
            m_release(memory, size, m_context);
        return false; // not even one element fits
    }
    auto* header = static_cast<BlockHeader*>(memory);
    header->next = m_blocks;
    header->size = size | (callerMemory ? kCallerMemory : 0);
    m_blocks = header;
    // Link the elements in address order, the last one to the old free list.
    void* chainHead = reinterpret_cast<void*>(first);
    uintptr_t at = first;
    while (at + 2 * m_elementSize <= end)
    {
        SetNext(reinterpret_cast<void*>(at), reinterpret_cast<void*>(at + m_elementSize));
        at += m_elementSize;
    }
    SetNext(reinterpret_cast<void*>(at), m_free);
    m_free = chainHead;
    return true;
}

void FixedSizePool::FreeAll()
{
    while (m_blocks)
    {
        BlockHeader* block = m_blocks;
        m_blocks = block->next;
        if (!(block->size & kCallerMemory))
            m_release(block, block->size, m_context);
    }
    m_free = nullptr;
}

void* FixedSizePool::Allocate()
{
    if (!m_free && !AddBlock(nullptr, 0))
        return nullptr;
    void* element = m_free;
    m_free = NextOf(element);
    return element;
}

void FixedSizePool::Release(void* element)
{
    if (!element)
        return;
    SetNext(element, m_free);
    m_free = element;
}

size_t FixedSizePool::FreeCount() const
{
    size_t count = 0;
    for (void* e = m_free; e; e = NextOf(e))
        ++count;
    return count;
}

size_t FixedSizePool::BlockCount() const
{
    size_t count = 0;
    for (BlockHeader* b = m_blocks; b; b = b->next)
        ++count;
    return count;
}

} // namespace Allocator
} // namespace Qv

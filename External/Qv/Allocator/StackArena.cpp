// StackArena: blocks, growth, aligned placement and stack-order release; see StackArena.h.
#include "External/Qv/Allocator/StackArena.h"

#include <algorithm>
#include <cstring>

namespace Qv
{
namespace Allocator
{

namespace
{

inline uintptr_t RoundUp(uintptr_t value, uintptr_t step)
{
    return (value + step - 1) / step * step;
}
// Room the growth test keeps free above an object.
constexpr ptrdiff_t kGrowSlack = 24;

} // namespace

StackArena::~StackArena()
{
    FreeAll();
}

char* StackArena::DataStart(BlockHeader* block)
{
    return reinterpret_cast<char*>(RoundUp(reinterpret_cast<uintptr_t>(block + 1), 8));
}

bool StackArena::Init(void* block, size_t size, BlockAllocateFunction allocate,
                      BlockReleaseFunction release, void* context)
{
    if (m_block)
        return true;
    if (allocate)
        m_allocate = allocate;
    if (release)
        m_release = release;
    if (allocate || release)
        m_context = context;
    if (size >= 1 && size <= 11)
        size = 12;
    else if (size == 0)
        size = m_defaultBlockSize;
    auto* header = static_cast<BlockHeader*>(block);
    if (header)
    {
        // A caller's block must hold its header and at least one 8-byte object.
        if (DataStart(header) + 8 > static_cast<char*>(block) + size)
            header = nullptr;
        else
            m_callerBlock = header;
    }
    if (!header)
    {
        size = std::max(size, sizeof(BlockHeader) + 16);
        size_t obtained = size;
        header = static_cast<BlockHeader*>(m_allocate(size, &obtained, m_context));
        if (!header)
            return false;
        size = std::max(obtained, size);
    }
    header->previous = nullptr;
    header->end = reinterpret_cast<char*>(header) + size;
    m_block = header;
    m_end = header->end;
    m_top = m_position = DataStart(header);
    return true;
}

size_t StackArena::GrowthBlockSize(size_t openBytes, size_t request)
{
    return std::max<size_t>(openBytes + openBytes / 4 + request + 4104, kDefaultBlockSize);
}

bool StackArena::Grow(size_t request)
{
    const size_t open = m_block ? static_cast<size_t>(m_position - m_top) : 0;
    const size_t size = GrowthBlockSize(open, request);
    size_t obtained = size;
    auto* block = static_cast<BlockHeader*>(m_allocate(size, &obtained, m_context));
    if (!block)
        return false;
    block->previous = m_block;
    block->end = reinterpret_cast<char*>(block) + std::max(obtained, size);
    char* data = DataStart(block);
    if (open)
        std::memcpy(data, m_top, open);
    m_block = block;
    m_end = block->end;
    m_top = data;
    m_position = data + open;
    return true;
}

void* StackArena::Allocate(size_t size, bool mayGrow)
{
    if (size > (size_t(1) << 40))
        return nullptr;
    const size_t n = RoundUp(size, 8);
    if (mayGrow && (!m_block || m_end - m_top - static_cast<ptrdiff_t>(n) - kGrowSlack < 0))
        Grow(n);
    if (!m_block || n > static_cast<size_t>(m_end - m_top))
        return nullptr;
    char* object = m_top;
    m_top = m_position = object + n;
    return object;
}

void* StackArena::AllocateAligned(size_t size, size_t alignment, size_t offset, bool mayGrow)
{
    if (size > (size_t(1) << 40) || alignment > (size_t(1) << 30) || offset > (size_t(1) << 30))
        return nullptr;
    const size_t m = (alignment ? alignment - 1 : 0) | 7;
    const size_t n = RoundUp(size, 8);
    auto place = [&]() -> char*
    {
        return reinterpret_cast<char*>(RoundUp(reinterpret_cast<uintptr_t>(m_top) + offset, m + 1) -
                                       offset);
    };
    char* object = m_block ? place() : nullptr;
    if (mayGrow && (!object || object + n > m_end))
    {
        if (Grow(n + m + offset + 1))
            object = place();
    }
    if (!object || object + n > m_end)
        return nullptr;
    m_top = m_position = object + n;
    return object;
}

StackArena::BlockHeader* StackArena::BlockHolding(const void* address) const
{
    const char* at = static_cast<const char*>(address);
    for (BlockHeader* block = m_block; block; block = block->previous)
        if (at >= DataStart(block) && at <= block->end)
            return block;
    return nullptr;
}

void* StackArena::Reallocate(void* pointer, size_t size, bool mayGrow)
{
    if (!pointer)
        return Allocate(size, mayGrow);
    if (size == 0)
        return nullptr;
    BlockHeader* source = BlockHolding(pointer);
    if (!source)
        return nullptr;
    void* copy = Allocate(size, mayGrow);
    if (!copy)
        return nullptr;
    // The source block stays alive: a grown arena only adds blocks in front of it.
    const size_t available = static_cast<size_t>(source->end - static_cast<char*>(pointer));
    std::memmove(copy, pointer, std::min(size, available));
    return copy;
}

void StackArena::ReleaseBlock(BlockHeader* block)
{
    const char* start = reinterpret_cast<char*>(block);
    for (Bookmark** link = &m_bookmarks; *link;)
    {
        const char* at = static_cast<const char*>((*link)->position);
        if (at >= start && at <= block->end)
            *link = (*link)->next;
        else
            link = &(*link)->next;
    }
    if (block == m_callerBlock)
        m_callerBlock = nullptr;
    else
        m_release(block, static_cast<size_t>(block->end - start), m_context);
}

void StackArena::FreeTo(void* address)
{
    BlockHeader* holder = address ? BlockHolding(address) : nullptr;
    while (m_block && m_block != holder)
    {
        BlockHeader* block = m_block;
        m_block = block->previous;
        ReleaseBlock(block);
    }
    if (!m_block)
    {
        m_end = m_top = m_position = nullptr;
        return;
    }
    m_end = m_block->end;
    m_top = m_position = static_cast<char*>(address);
}

void StackArena::AddBookmark(Bookmark* bookmark)
{
    bookmark->position = m_top;
    bookmark->next = m_bookmarks;
    m_bookmarks = bookmark;
}

void StackArena::RemoveBookmark(Bookmark* bookmark)
{
    for (Bookmark** link = &m_bookmarks; *link; link = &(*link)->next)
        if (*link == bookmark)
        {
            *link = bookmark->next;
            return;
        }
}

size_t StackArena::BookmarkCount() const
{
    size_t count = 0;
    for (Bookmark* b = m_bookmarks; b; b = b->next)
        ++count;
    return count;
}

size_t StackArena::BlockCount() const
{
    size_t count = 0;
    for (BlockHeader* b = m_block; b; b = b->previous)
        ++count;
    return count;
}

} // namespace Allocator
} // namespace Qv

// The crash reserve: a stack of blocks with deferred frees in one committed region.
#include "Engine/Core/Diagnostics/Crash/CrashReserve.h"

#include "Platform/System/System.h"

namespace km
{

namespace
{
// Each block is preceded by this header; blocks are 16-byte aligned at least.
struct BlockHeader
{
    uint64_t previousTop;   // the top of the stack before this block
    uint32_t previousBlock; // the previous block's header offset + 1 (0 for the first block)
    uint32_t freed;
};
static_assert(sizeof(BlockHeader) == 16, "block header keeps 16-byte alignment");

size_t roundUp(size_t value, size_t alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}
} // namespace

CrashReserveAllocator::~CrashReserveAllocator()
{
    if (m_base)
        Platform::vmRelease(m_base);
}

bool CrashReserveAllocator::reserve(size_t size)
{
    if (m_base)
        return true;
    if (size == 0 || size > UINT32_MAX) // header offsets are 32-bit
        return false;
    m_base = static_cast<uint8_t*>(Platform::vmReserve(size, true));
    if (!m_base)
        return false;
    m_size = roundUp(size, Platform::kAllocationGranularity);
    m_top = 0;
    m_lastBlock = 0;
    return true;
}

void* CrashReserveAllocator::Alloc(size_t size, const char*, uint32_t, uint32_t alignment, uint32_t)
{
    if (!m_base)
        return nullptr;
    if (alignment < 16)
        alignment = 16;
    if ((alignment & (alignment - 1)) != 0)
        return nullptr;
    const size_t start = roundUp(m_top + sizeof(BlockHeader), alignment);
    if (start > m_size || size > m_size - start)
        return nullptr;
    BlockHeader* header = reinterpret_cast<BlockHeader*>(m_base + start - sizeof(BlockHeader));
    header->previousTop = m_top;
    header->previousBlock = uint32_t(m_lastBlock);
    header->freed = 0;
    m_lastBlock = start - sizeof(BlockHeader) + 1;
    m_top = roundUp(start + size, 16);
    if (m_top > m_size)
        m_top = m_size;
    if (m_top > m_highWater)
        m_highWater = m_top;
    return m_base + start;
}

void* CrashReserveAllocator::Alloc(size_t size, const char* name, uint32_t flags)
{
    return Alloc(size, name, flags, 16, 0);
}

void CrashReserveAllocator::Free(void* block, size_t)
{
    uint8_t* p = static_cast<uint8_t*>(block);
    if (!p || !m_base || p < m_base + sizeof(BlockHeader) || p >= m_base + m_size)
        return;
    reinterpret_cast<BlockHeader*>(p - sizeof(BlockHeader))->freed = 1;
    // Drop every freed block from the top of the stack.
    while (m_lastBlock)
    {
        BlockHeader* top = reinterpret_cast<BlockHeader*>(m_base + m_lastBlock - 1);
        if (!top->freed)
            break;
        m_top = size_t(top->previousTop);
        m_lastBlock = top->previousBlock;
    }
}

} // namespace km

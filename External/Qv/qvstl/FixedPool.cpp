// FixedPool set-up and the container library's fatal stops.
#include "External/Qv/qvstl/FixedPool.h"

#include "Platform/System/System.h"

namespace qvstl
{

char* FixedPool::init(void* memory, size_t memorySize, size_t nodeSize, size_t alignment, size_t)
{
    if (!memory)
        return nullptr;
    if (alignment == 0)
        alignment = 1;
    const uintptr_t start = reinterpret_cast<uintptr_t>(memory);
    const uintptr_t aligned = (start + alignment - 1) & ~uintptr_t(alignment - 1);
    // The free-list link must fit: one pointer (8 bytes in this 64-bit build).
    if (nodeSize < kFixedPoolMinNodeSize)
        nodeSize = (kFixedPoolMinNodeSize + alignment - 1) & ~size_t(alignment - 1);
    m_head = nullptr;
    m_next = reinterpret_cast<char*>(aligned);
    m_nodeSize = nodeSize;
    const uintptr_t end = start + memorySize;
    const size_t usable = end > aligned ? size_t(end - aligned) : 0;
    m_capacity = m_next + nodeSize * (usable / nodeSize);
    return m_capacity;
}

namespace detail
{

void outOfMemory(size_t bytes)
{
    Platform::fatal("qvstl: out of memory allocating %zu bytes", bytes);
}

void capacityExceeded(const char* container)
{
    Platform::fatal("qvstl: %s used beyond its declared capacity", container);
}

} // namespace detail
} // namespace qvstl

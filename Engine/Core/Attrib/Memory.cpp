#include "Engine/Core/Attrib/Memory.h"

#include "Engine/Core/Memory/EngineHeap.h"

#include <atomic>

namespace km::Attrib
{

namespace
{
std::atomic<uint64_t> g_current{0};
std::atomic<uint64_t> g_peak{0};
} // namespace

void adjustMemory(size_t bytes, bool add)
{
    uint64_t now = add ? g_current.fetch_add(bytes) + bytes : g_current.fetch_sub(bytes) - bytes;
    uint64_t peak = g_peak.load(std::memory_order_relaxed);
    while (peak < now && !g_peak.compare_exchange_weak(peak, now))
    {
    }
}

uint64_t currentMemory()
{
    return g_current.load();
}
uint64_t peakMemory()
{
    return g_peak.load();
}

void* allocate(size_t bytes, const char* /*label*/)
{
    if (bytes == 0)
        return nullptr;
    void* block = engineAllocAligned(bytes, 16);
    if (block)
        adjustMemory(bytes, true);
    return block;
}

void release(void* block, size_t bytes)
{
    if (!block)
        return;
    generalHeapFree(block);
    adjustMemory(bytes, false);
}

} // namespace km::Attrib

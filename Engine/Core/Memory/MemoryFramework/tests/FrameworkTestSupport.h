// Test allocators for the memory framework: blocks from the C heap (so sanitizers see them),
// rounded up to a granularity so usable sizes exceed requests, a byte limit to make them decline,
// and counters kept under the allocator's lock. Shared by the tests and the fuzz target.
#pragma once

#include "Engine/Core/Memory/MemoryFramework/MemoryFramework.h"
#include "Engine/Core/Memory/MemoryFramework/Statements.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace km::test
{

class HeapTestAllocator : public MemoryFrameworkAllocator
{
public:
    explicit HeapTestAllocator(size_t granularity = 16, size_t limit = SIZE_MAX)
        : m_granularity(granularity ? granularity : 1), m_limit(limit)
    {
    }
    ~HeapTestAllocator() override
    {
        for (auto& [address, size] : m_blocks)
            ::free(reinterpret_cast<void*>(address));
    }

    size_t sizeOf(const void* block) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_blocks.find(reinterpret_cast<uintptr_t>(block));
        return it == m_blocks.end() ? 0 : it->second;
    }
    void* allocAligned(CategoryAllocatorEntry& entry, size_t size, uint32_t flags,
                       uint32_t alignment, uint32_t) override
    {
        lastFlags.store(flags);
        lastAlignment.store(alignment);
        return take(entry, size, alignment);
    }
    void* alloc(CategoryAllocatorEntry& entry, size_t size) override
    {
        return take(entry, size, entry.defaultAlignment);
    }
    void free(CategoryAllocatorEntry& entry, void* block) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_blocks.find(reinterpret_cast<uintptr_t>(block));
        if (it == m_blocks.end())
            return;
        m_used -= it->second;
        counterAdd(entry.allocationCount, -1);
        counterAdd(entry.bytesAllocated, -int64_t(it->second));
        m_blocks.erase(it);
        ::free(block);
        ++frees;
    }
    bool owns(const void* pointer) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const uintptr_t p = reinterpret_cast<uintptr_t>(pointer);
        auto it = m_blocks.upper_bound(p);
        if (it == m_blocks.begin())
            return false;
        --it;
        return p < it->first + it->second;
    }
    void shrink(CategoryAllocatorEntry& entry, void* block, size_t newSize) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_blocks.find(reinterpret_cast<uintptr_t>(block));
        if (it == m_blocks.end())
            return;
        const size_t rounded = round(newSize);
        if (rounded < it->second)
        {
            counterAdd(entry.bytesAllocated, -int64_t(it->second - rounded));
            m_used -= it->second - rounded;
            it->second = rounded;
        }
    }
    bool validate() override { return valid; }
    size_t largestFree() override { return 1000; }
    size_t liveBlocks()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_blocks.size();
    }

    std::atomic<bool> valid{true};
    std::atomic<uint32_t> lastFlags{0};
    std::atomic<uint32_t> lastAlignment{0};
    size_t frees = 0; // under the lock

private:
    size_t round(size_t size) const
    {
        return (size + m_granularity - 1) / m_granularity * m_granularity;
    }

    void* take(CategoryAllocatorEntry& entry, size_t size, uint32_t alignment)
    {
        if (size > (size_t(1) << 40))
            return nullptr;
        const size_t rounded = round(size ? size : 1);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_used + rounded > m_limit)
            return nullptr;
        void* block =
            alignment > 16
                ? aligned_alloc(alignment, (rounded + alignment - 1) / alignment * alignment)
                : malloc(rounded);
        if (!block)
            return nullptr;
        m_blocks[reinterpret_cast<uintptr_t>(block)] = rounded;
        m_used += rounded;
        counterAdd(entry.allocationCount, 1);
        counterRaise(entry.allocationCountHighWater, counterLoad(entry.allocationCount));
        counterAdd(entry.bytesAllocated, int64_t(rounded));
        counterRaise(entry.bytesAllocatedHighWater, counterLoad(entry.bytesAllocated));
        counterRaise(entry.localBytesHighWater, counterLoad(entry.bytesAllocated));
        return block;
    }

    std::mutex m_mutex;
    std::map<uintptr_t, size_t> m_blocks;
    size_t m_granularity;
    size_t m_limit;
    size_t m_used = 0;
};

// Factory of the "Heap" type: "granularity" and "limit" keys.
inline MemoryFrameworkAllocator* createHeapTestAllocator(const KeyValueBlock& parameters)
{
    int64_t granularity = parameters.getNumber("granularity", 10, 16);
    int64_t limit = parameters.getNumber("limit", 10, 0);
    if (granularity <= 0 || granularity > 4096)
        granularity = 16;
    return new HeapTestAllocator(size_t(granularity), limit > 0 ? size_t(limit) : SIZE_MAX);
}

} // namespace km::test

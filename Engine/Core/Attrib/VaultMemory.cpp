#include "Engine/Core/Attrib/VaultMemory.h"

#include "Platform/System/System.h"

#include <cstring>
#include <mutex>

namespace km::Attrib
{

namespace
{

constexpr size_t kHeader = 16;
constexpr uint32_t kMaxFreeRanges = 4096;

struct Range
{
    size_t offset;
    size_t size;
};

class VaultRegionAllocator final : public Allocator
{
public:
    VaultRegionAllocator() : Allocator(AllocatorFlags_HandlesSizeAndAlignment) {}
    const char* getName() const override { return "AttribVaults"; }

    void* allocRaw(uint32_t size, uint32_t alignment) override
    {
        if (size == 0 || alignment > 16)
            return nullptr;
        const size_t total = (size_t(size) + kHeader + 15) & ~size_t(15);
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_base && !(m_base = static_cast<uint8_t*>(Platform::vmReserve(kVaultRegionSize))))
            return nullptr;
        size_t offset = SIZE_MAX;
        for (uint32_t i = 0; i < m_freeCount; ++i)
            if (m_free[i].size >= total)
            {
                offset = m_free[i].offset;
                m_free[i].offset += total;
                m_free[i].size -= total;
                if (m_free[i].size == 0)
                    eraseFree(i);
                break;
            }
        if (offset == SIZE_MAX)
        {
            if (kVaultRegionSize - m_top < total)
                return nullptr;
            if (!commitUpTo(m_top + total))
                return nullptr;
            offset = m_top;
            m_top += total;
        }
        uint8_t* block = m_base + offset;
        std::memcpy(block, &total, sizeof(total));
        m_inUse += total;
        return block + kHeader;
    }

    void freeRaw(void* block, uint32_t) override
    {
        if (!block)
            return;
        std::lock_guard<std::mutex> guard(m_lock);
        uint8_t* start = static_cast<uint8_t*>(block) - kHeader;
        size_t total;
        std::memcpy(&total, start, sizeof(total));
        m_inUse -= total;
        addFree(Range{size_t(start - m_base), total});
    }

    bool contains(const void* p)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto* b = static_cast<const uint8_t*>(p);
        return m_base && b >= m_base && b < m_base + kVaultRegionSize;
    }
    uint64_t inUse()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_inUse;
    }

private:
    bool commitUpTo(size_t end)
    {
        if (end <= m_committed)
            return true;
        const size_t newEnd =
            (end + Platform::kAllocationGranularity - 1) & ~(Platform::kAllocationGranularity - 1);
        if (!Platform::vmCommit(m_base + m_committed, newEnd - m_committed))
            return false;
        m_committed = newEnd;
        return true;
    }

    void eraseFree(uint32_t i)
    {
        std::memmove(m_free + i, m_free + i + 1, (m_freeCount - i - 1) * sizeof(Range));
        --m_freeCount;
    }

    // Inserts in offset order, joins neighbours, and gives a range that reaches the top back.
    void addFree(Range range)
    {
        uint32_t i = 0;
        while (i < m_freeCount && m_free[i].offset < range.offset)
            ++i;
        if (i > 0 && m_free[i - 1].offset + m_free[i - 1].size == range.offset)
        {
            --i;
            range.offset = m_free[i].offset;
            range.size += m_free[i].size;
            eraseFree(i);
        }
        if (i < m_freeCount && range.offset + range.size == m_free[i].offset)
        {
            range.size += m_free[i].size;
            eraseFree(i);
        }
        if (range.offset + range.size == m_top)
        {
            m_top = range.offset;
            return; // a free neighbour below was joined above, so none ends at the new top
        }
        if (m_freeCount == kMaxFreeRanges)
            return; // the range stays unused: the region keeps working, a little smaller
        std::memmove(m_free + i + 1, m_free + i, (m_freeCount - i) * sizeof(Range));
        m_free[i] = range;
        ++m_freeCount;
    }

    std::mutex m_lock;
    uint8_t* m_base = nullptr;
    size_t m_top = 0;
    size_t m_committed = 0;
    uint64_t m_inUse = 0;
    Range m_free[kMaxFreeRanges] = {};
    uint32_t m_freeCount = 0;
};

VaultRegionAllocator& region()
{
    // Never destroyed: blocks may be freed by static destructors that run after this file's.
    static VaultRegionAllocator* s_region = new VaultRegionAllocator();
    return *s_region;
}

} // namespace

Allocator* vaultAllocator()
{
    return &region();
}

bool inVaultRegion(const void* block)
{
    return region().contains(block);
}

uint64_t vaultBytesInUse()
{
    return region().inUse();
}

} // namespace km::Attrib

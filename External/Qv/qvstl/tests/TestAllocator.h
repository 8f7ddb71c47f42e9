// A counting allocator for the container tests: records every allocation and release in one
// shared record that each test resets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace qvstl_test
{

struct AllocationRecord
{
    int allocations = 0;
    int alignedAllocations = 0;
    int releases = 0;
    std::vector<size_t> sizes;
    std::vector<int> flags;
    std::vector<const void*> released;
};

inline AllocationRecord g_record;

inline void resetRecord()
{
    g_record = AllocationRecord();
}

class CountingAllocator
{
public:
    void* allocate(size_t n, int flags = 0)
    {
        ++g_record.allocations;
        g_record.sizes.push_back(n);
        g_record.flags.push_back(flags);
        return ::operator new(n);
    }
    void* allocateAligned(size_t n, size_t alignment, int flags = 0)
    {
        ++g_record.alignedAllocations;
        g_record.sizes.push_back(n);
        g_record.flags.push_back(flags);
        return ::operator new(n, std::align_val_t(alignment));
    }
    void deallocate(void* block, size_t)
    {
        ++g_record.releases;
        g_record.released.push_back(block);
        ::operator delete(block);
    }
    void deallocateAligned(void* block, size_t alignment)
    {
        ++g_record.releases;
        g_record.released.push_back(block);
        ::operator delete(block, std::align_val_t(alignment));
    }
    bool operator==(const CountingAllocator&) const { return true; }
};

} // namespace qvstl_test

namespace qvstl_test
{

// A stateful allocator for ownership tests: each instance carries an arena number, equal only to
// allocators of the same arena, and a shared ledger notes which arena handed out each live block.
// A block released through another arena than the one that gave it is counted as a stray.
struct OwnershipLedger
{
    std::vector<std::pair<const void*, int>> live; // block, arena
    int strays = 0;
    int unknown = 0;

    int liveIn(int arena) const
    {
        int n = 0;
        for (const auto& entry : live)
            n += entry.second == arena ? 1 : 0;
        return n;
    }
};

inline OwnershipLedger g_ledger;

class ArenaAllocator
{
public:
    ArenaAllocator() = default;
    explicit ArenaAllocator(int arena) : m_arena(arena) {}

    void* allocate(size_t n, int = 0) { return note(::operator new(n)); }
    void* allocateAligned(size_t n, size_t alignment, int = 0)
    {
        return note(::operator new(n, std::align_val_t(alignment)));
    }
    void deallocate(void* block, size_t)
    {
        forget(block);
        ::operator delete(block);
    }
    void deallocateAligned(void* block, size_t alignment)
    {
        forget(block);
        ::operator delete(block, std::align_val_t(alignment));
    }
    int arena() const { return m_arena; }
    bool operator==(const ArenaAllocator& other) const { return m_arena == other.m_arena; }

private:
    void* note(void* block)
    {
        g_ledger.live.push_back({block, m_arena});
        return block;
    }
    void forget(const void* block)
    {
        for (size_t i = 0; i < g_ledger.live.size(); ++i)
        {
            if (g_ledger.live[i].first != block)
                continue;
            if (g_ledger.live[i].second != m_arena)
                ++g_ledger.strays;
            g_ledger.live.erase(g_ledger.live.begin() + std::ptrdiff_t(i));
            return;
        }
        ++g_ledger.unknown;
    }

    int m_arena = 0;
};

} // namespace qvstl_test

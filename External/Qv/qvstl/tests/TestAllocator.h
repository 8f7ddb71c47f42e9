// A counting allocator for the container tests: records every allocation and release in one
// shared record that each test resets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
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

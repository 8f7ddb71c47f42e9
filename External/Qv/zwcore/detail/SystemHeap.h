// An allocator over the C library's heap for the library's benchmarks and fuzz targets, which
// run without an engine heap.
#pragma once

#include "External/Qv/Allocator/ICoreAllocator.h"

#include <cstdlib>

namespace zw::core::filesystem::detail
{

class SystemHeap final : public Qv::Allocator::ICoreAllocator
{
public:
    void* Alloc(size_t size, const char*, uint32_t, uint32_t alignment, uint32_t) override
    {
        return std::aligned_alloc(alignment > 16 ? alignment : 16, (size + 15) & ~size_t(15));
    }
    void* Alloc(size_t size, const char* name, uint32_t flags) override
    {
        return Alloc(size, name, flags, 16, 0);
    }
    void Free(void* block, size_t) override { std::free(block); }
};

} // namespace zw::core::filesystem::detail

// An allocator for the tests that counts live blocks and records the last request.
#pragma once

#include "External/Qv/Allocator/ICoreAllocator.h"

#include <cstdlib>
#include <string>

namespace QvIOTest
{

class CountingAllocator final : public Qv::Allocator::ICoreAllocator
{
public:
    void* Alloc(size_t size, const char* name, uint32_t flags, uint32_t alignment,
                uint32_t alignmentOffset) override
    {
        lastAlignment = alignment;
        lastAlignmentOffset = alignmentOffset;
        return take(size, name, flags);
    }
    void* Alloc(size_t size, const char* name, uint32_t flags) override
    {
        lastAlignment = 0;
        lastAlignmentOffset = 0;
        return take(size, name, flags);
    }
    void Free(void* block, size_t) override
    {
        if (block)
        {
            --live;
            std::free(block);
        }
    }

    int live = 0;
    int allocations = 0;
    int failAfter = -1; // allocations that succeed before every later one fails
    size_t lastSize = 0;
    uint32_t lastAlignment = 0;
    uint32_t lastAlignmentOffset = 0;
    std::string lastLabel;

private:
    void* take(size_t size, const char* name, uint32_t)
    {
        lastSize = size;
        lastLabel = name ? name : "";
        if (failAfter >= 0 && allocations >= failAfter)
            return nullptr;
        ++allocations;
        ++live;
        return std::malloc(size ? size : 1);
    }
};

} // namespace QvIOTest

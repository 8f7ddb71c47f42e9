// A test allocator that records every raw call and serves blocks from the C library (or, for
// page-table tests, from a region the test owns), so the helpers' arithmetic can be checked
// against what they asked for.
#pragma once

#include "Engine/Core/Memory/Allocator.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace kmtest
{

struct RawCall
{
    void* block;
    uint32_t size;
    uint32_t alignment;
};

class RecordingAllocator final : public km::Allocator
{
public:
    explicit RecordingAllocator(uint32_t flags = 0) : km::Allocator(flags) {}
    ~RecordingAllocator() override
    {
        for (void* block : m_live)
            std::free(block);
    }

    const char* getName() const override { return "Recording"; }
    void* allocRaw(uint32_t size, uint32_t alignment) override
    {
        void* block = nullptr;
        if (!m_failNext)
        {
            const size_t a = alignment < sizeof(void*) ? sizeof(void*) : alignment;
            if (posix_memalign(&block, a, size ? size : 1) != 0)
                block = nullptr;
        }
        m_failNext = false;
        m_allocs.push_back({block, size, alignment});
        if (block)
            m_live.push_back(block);
        return block;
    }
    void freeRaw(void* block, uint32_t size) override
    {
        m_frees.push_back({block, size, 0});
        for (size_t i = 0; i < m_live.size(); ++i)
        {
            if (m_live[i] == block)
            {
                std::free(block);
                m_live.erase(m_live.begin() + long(i));
                break;
            }
        }
    }
    void setFlags(uint32_t flags) { m_flags = flags; }

    std::vector<RawCall> m_allocs;
    std::vector<RawCall> m_frees;
    std::vector<void*> m_live;
    bool m_failNext = false;
};

} // namespace kmtest

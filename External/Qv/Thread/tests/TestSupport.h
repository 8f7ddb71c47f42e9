// Small helpers for the thread library's tests: a counting allocator for the hook, a scoped
// manual clock and a bounded poll.
#pragma once

#include "External/Qv/Allocator/ICoreAllocator.h"
#include "External/Qv/Thread/Thread.h"
#include "Platform/System/System.h"

#include <atomic>
#include <cstdlib>

namespace QvThreadTest
{

class CountingAllocator final : public Qv::Allocator::ICoreAllocator
{
public:
    void* Alloc(size_t size, const char*, uint32_t, uint32_t alignment, uint32_t) override
    {
        m_allocs.fetch_add(1);
        return aligned_alloc(alignment < 16 ? 16 : alignment, (size + 15) & ~size_t(15));
    }
    void* Alloc(size_t size, const char* name, uint32_t flags) override
    {
        return Alloc(size, name, flags, 16, 0);
    }
    void Free(void* block, size_t) override
    {
        if (block)
            m_frees.fetch_add(1);
        free(block);
    }

    std::atomic<int> m_allocs{0};
    std::atomic<int> m_frees{0};
};

// Installs a manual clock for the scope; set before any thread reads time, removed after.
class ScopedManualClock
{
public:
    explicit ScopedManualClock(uint64_t startMs) : m_clock(startMs * 1000000ull)
    {
        Platform::setClock(&m_clock);
    }
    ~ScopedManualClock() { Platform::setClock(nullptr); }
    Platform::ManualClock& clock() { return m_clock; }

private:
    Platform::ManualClock m_clock;
};

// Polls the condition, sleeping 1 ms between tries, for at most about ten seconds.
template <class Condition> bool eventually(Condition condition)
{
    for (int i = 0; i < 10000; ++i)
    {
        if (condition())
            return true;
        Platform::sleep(1, false);
    }
    return condition();
}

} // namespace QvThreadTest

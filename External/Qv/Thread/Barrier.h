// Cyclic barrier of the thread library: each cycle releases `height` threads together. Two
// semaphores serve alternate cycles, so threads of the next cycle never take the posts meant for
// late wakers of the previous one. The arrival count and the cycle number share one word, so a
// waiter that times out can tell whether its cycle is still open: then it gives its arrival back
// (the cycle waits for one more thread, as before it came); otherwise the cycle completed just
// as it gave up, and it takes the post meant for it and passes.
#pragma once

#include "External/Qv/Thread/Semaphore.h"

#include <atomic>

namespace Qv
{
namespace Thread
{

struct BarrierParameters
{
    static constexpr size_t kNameSize = 16;

    explicit BarrierParameters(int32_t height = 0, bool intraProcess = true,
                               const char* name = nullptr);

    int32_t m_height;
    bool m_intraProcess;
    char m_name[kNameSize];
};

class Barrier
{
public:
    explicit Barrier(const BarrierParameters* parameters = nullptr, bool useDefaults = true);
    explicit Barrier(int32_t height);
    ~Barrier() = default;
    Barrier(const Barrier&) = delete;
    Barrier& operator=(const Barrier&) = delete;

    // False for a null record, a barrier that already has a height, or a height below 1.
    bool Init(const BarrierParameters* parameters);

    // 0 for exactly one thread of each cycle (the primary), 1 for the others; kResultTimeout or
    // kResultError.
    int Wait(const ThreadTime& timeout = kTimeoutNone);
    int GetHeight() const { return m_height; }

private:
    // cycle << 32 plus the arrivals the cycle still waits for (a signed 32-bit count).
    std::atomic<int64_t> m_current{0};
    int32_t m_height = 0;
    std::atomic<int32_t> m_index{0};
    Semaphore m_semaphores[2] = {Semaphore{nullptr, false}, Semaphore{nullptr, false}};
};

} // namespace Thread
} // namespace Qv

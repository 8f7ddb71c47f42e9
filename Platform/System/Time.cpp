// Time: one clock behind every reading, the monotonic system clock unless a test installs its
// own. Ticks are milliseconds; the performance counter counts nanoseconds.
#include "Platform/System/System.h"

#include <atomic>
#include <cerrno>
#include <ctime>

namespace Platform
{
namespace
{

class MonotonicClock final : public Clock
{
public:
    uint64_t nowNanoseconds() override
    {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
    }
};

MonotonicClock s_monotonic;
std::atomic<Clock*> s_clock{nullptr};

} // namespace

uint64_t ManualClock::nowNanoseconds()
{
    return __atomic_load_n(&m_now, __ATOMIC_ACQUIRE);
}

void ManualClock::advanceNanoseconds(uint64_t ns)
{
    __atomic_fetch_add(&m_now, ns, __ATOMIC_ACQ_REL);
}

void ManualClock::setNanoseconds(uint64_t ns)
{
    __atomic_store_n(&m_now, ns, __ATOMIC_RELEASE);
}

void setClock(Clock* c)
{
    s_clock.store(c, std::memory_order_release);
}

Clock& clock()
{
    Clock* c = s_clock.load(std::memory_order_acquire);
    return c ? *c : s_monotonic;
}

uint64_t tickCount64()
{
    return clock().nowNanoseconds() / 1000000ull;
}
uint32_t tickCount()
{
    return static_cast<uint32_t>(tickCount64());
}
int64_t performanceCounter()
{
    return static_cast<int64_t>(clock().nowNanoseconds());
}
int64_t performanceFrequency()
{
    return 1000000000;
}

uint64_t systemTimeAsFileTime()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // 1601-01-01 to 1970-01-01 in 100 ns units.
    constexpr uint64_t kEpochDelta = 116444736000000000ull;
    return kEpochDelta + uint64_t(ts.tv_sec) * 10000000ull + uint64_t(ts.tv_nsec) / 100;
}

uint64_t monotonicNanoseconds()
{
    return s_monotonic.nowNanoseconds();
}

void sleepUntilMonotonic(uint64_t deadlineNs)
{
    timespec deadline;
    deadline.tv_sec = time_t(deadlineNs / 1000000000ull);
    deadline.tv_nsec = long(deadlineNs % 1000000000ull);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR)
    {
    }
}

bool timerPeriodMilliseconds(uint32_t& ms)
{
    timespec resolution;
    if (clock_getres(CLOCK_MONOTONIC, &resolution) != 0)
        return false;
    uint64_t ns = uint64_t(resolution.tv_sec) * 1000000000ull + uint64_t(resolution.tv_nsec);
    uint64_t whole = (ns + 999999ull) / 1000000ull;
    ms = whole < 1 ? 1 : uint32_t(whole);
    return true;
}

} // namespace Platform

// Condition variable of the thread library, used with a Mutex the caller holds once.
//
// Waiters register with an atomic increment; a signal takes the gate, moves one or all
// registered waiters to "to unblock" and posts the block queue that many times; the last woken
// waiter opens the gate again. Waiters that leave without a signal meant for them (time-outs)
// are counted as gone and subtracted at the next signal. Wakeups may be spurious: callers wait
// in a loop on their own predicate. Lock order: the caller's mutex is released before the
// unblock lock is taken; the gate is taken while the unblock lock is held.
#pragma once

#include "External/Qv/Thread/Mutex.h"
#include "External/Qv/Thread/Semaphore.h"

#include <atomic>

namespace Qv
{
namespace Thread
{

struct ConditionParameters
{
    static constexpr size_t kNameSize = 16;

    explicit ConditionParameters(bool intraProcess = true, const char* name = nullptr);

    bool m_intraProcess;
    char m_name[kNameSize];
};

class Condition
{
public:
    explicit Condition(const ConditionParameters* parameters = nullptr, bool useDefaults = true);
    ~Condition() = default;
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;

    bool Init(const ConditionParameters* parameters);

    // The caller holds the mutex once. Answers 0 when woken, kResultTimeout, or kResultError
    // (also, without waiting and without touching the condition, when the calling thread does
    // not hold the mutex). The mutex is held again on every return except that error.
    int Wait(Mutex* mutex, const ThreadTime& timeout = kTimeoutNone);
    // Wakes one waiter, or all with broadcast; false only when an internal lock failed.
    bool Signal(bool broadcast = false);

private:
    std::atomic<int32_t> m_waitersBlocked{0};
    int32_t m_waitersToUnblock = 0; // under m_unblockLock
    int32_t m_waitersGone = 0;      // under m_unblockLock
    Semaphore m_blockQueue{nullptr, false};
    Semaphore m_blockLock{nullptr, false}; // the gate
    Mutex m_unblockLock{nullptr, false};
    bool m_initialised = false;
};

} // namespace Thread
} // namespace Qv

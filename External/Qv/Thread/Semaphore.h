// Counting semaphore of the thread library.
//
// Inside the process the count lives in an interlocked counter and the system semaphore only
// parks waiters: a negative count is the number of registered waiters. A waiter that times out
// gives its registration back (raising a negative count, never above 0); what a post had
// already released for it is kept as excess and cancels a later registration, so the counter
// stays consistent with the waiters. Between processes a named system semaphore holds the count.
#pragma once

#include "External/Qv/Thread/Common.h"

#include <atomic>

namespace Platform
{
struct SyncObject;
}

namespace Qv
{
namespace Thread
{

class Semaphore;
namespace detail
{
int32_t GetSemaphoreRawCount(const Semaphore& semaphore); // for the library's tests
}

struct SemaphoreParameters
{
    static constexpr size_t kNameSize = 16;

    explicit SemaphoreParameters(int32_t initialCount = 0, bool intraProcess = true,
                                 const char* name = nullptr);

    int32_t m_initialCount;
    bool m_intraProcess;
    char m_name[kNameSize];
};

class Semaphore
{
public:
    static constexpr int32_t kMaxCount = 0x3FFFFFFF;

    explicit Semaphore(const SemaphoreParameters* parameters = nullptr, bool useDefaults = true);
    // Intra-process, unnamed, with the initial count (negative counts start at 0).
    explicit Semaphore(int32_t initialCount);
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // False for a null record, a second call, or when the system refused the object.
    bool Create(const SemaphoreParameters* parameters);

    // Answers the count after the wait (never below 0), kResultTimeout or kResultError.
    int Wait(const ThreadTime& timeout = kTimeoutNone);
    // Adds count; answers the new count (never below 0) or kResultError. Counts of 0 or less
    // change nothing.
    int Post(int32_t count = 1);
    int GetCount() const;
    bool IsIntraProcess() const { return m_intraProcess; }

private:
    Platform::SyncObject* m_handle = nullptr;
    std::atomic<int32_t> m_count{0};
    std::atomic<int32_t> m_excess{0};
    bool m_intraProcess = true;

    void undo(int32_t registrations);

    friend int32_t detail::GetSemaphoreRawCount(const Semaphore& semaphore);
};

} // namespace Thread
} // namespace Qv

// Recursive mutex of the thread library, working inside the process (a critical section) or
// between processes (a named system mutex).
//
// The lock count belongs to the owner: only the thread holding the mutex changes it, and it is
// above 0 exactly while some thread holds the mutex. Unlock by a thread that does not hold the
// mutex is refused with -1 and changes nothing.
//
// Mutex.h (recursive), Semaphore.h, Condition.h, RWMutex.h, Barrier.h, ThreadLocalStorage.h: each
// works inside the process or, with the intra-process flag off, over named system objects.
#pragma once

#include "External/Qv/Thread/Common.h"

#include <atomic>

namespace Platform
{
class CriticalSection;
struct SyncObject;
} // namespace Platform

namespace Qv
{
namespace Thread
{

struct MutexParameters
{
    static constexpr size_t kNameSize = 128;

    explicit MutexParameters(bool intraProcess = true, const char* name = nullptr);

    bool m_intraProcess;
    char m_name[kNameSize]; // empty for an unnamed mutex
};

class Mutex
{
public:
    // With a null record and useDefaults the default record is used; with neither the mutex
    // stays unusable until Init.
    explicit Mutex(const MutexParameters* parameters = nullptr, bool useDefaults = true);
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // False for a null record, an initialised mutex or when the system refused the object.
    bool Init(const MutexParameters* parameters);

    // Answers the new lock count (1 or more), kResultTimeout or kResultError.
    int Lock(const ThreadTime& timeout = kTimeoutNone);
    // Answers the new lock count (0 when released), or kResultError when the calling thread
    // does not hold the mutex.
    int Unlock();

    int GetLockCount() const { return m_lockCount.load(std::memory_order_relaxed); }
    bool HasLock() const { return GetLockCount() > 0; }
    bool IsLockedByCurrentThread() const;
    bool IsIntraProcess() const { return m_intraProcess; }

private:
    alignas(8) unsigned char m_criticalSection[64]; // a Platform::CriticalSection when intra
    Platform::SyncObject* m_systemMutex = nullptr;  // inter-process
    std::atomic<int32_t> m_lockCount{0};
    std::atomic<uint32_t> m_owner{0}; // system thread id of the holder, 0 when free
    bool m_intraProcess = true;
    bool m_initialised = false;

    Platform::CriticalSection* criticalSection();
};

} // namespace Thread
} // namespace Qv

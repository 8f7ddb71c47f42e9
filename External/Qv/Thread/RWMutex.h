// Read/write mutex of the thread library: any number of readers or one writer. Readers are not
// held back by waiting writers. The fields are guarded by an internal mutex; the active reader
// count and the writer are also readable without it (GetLockCount).
#pragma once

#include "External/Qv/Thread/Condition.h"
#include "External/Qv/Thread/Mutex.h"

#include <atomic>

namespace Qv
{
namespace Thread
{

struct RWMutexParameters
{
    static constexpr size_t kNameSize = 16;

    explicit RWMutexParameters(bool intraProcess = true, const char* name = nullptr);

    bool m_intraProcess;
    char m_name[kNameSize];
};

class RWMutex
{
public:
    enum LockType
    {
        kLockTypeNone = 0,
        kLockTypeRead = 1,
        kLockTypeWrite = 2,
    };

    explicit RWMutex(const RWMutexParameters* parameters = nullptr, bool useDefaults = true);
    ~RWMutex() = default;
    RWMutex(const RWMutex&) = delete;
    RWMutex& operator=(const RWMutex&) = delete;

    bool Init(const RWMutexParameters* parameters);

    // Read: answers the number of active readers; write: answers 1; kResultTimeout on time-out.
    // Any other kind answers 0 and takes nothing.
    int Lock(int lockType, const ThreadTime& timeout = kTimeoutNone);
    // Answers the number of readers still active, else 0; kResultError when nothing is held.
    int Unlock();
    // Without locking: kind read gives the active readers, kind write 1 while a writer holds it.
    int GetLockCount(int lockType) const;

private:
    Mutex m_mutex{nullptr, false};
    Condition m_readCondition{nullptr, false};
    Condition m_writeCondition{nullptr, false};
    int32_t m_readersWaiting = 0; // under m_mutex
    int32_t m_writersWaiting = 0; // under m_mutex
    std::atomic<int32_t> m_activeReaders{0};
    std::atomic<void*> m_writer{nullptr}; // current-thread handle of the writer

    void wakeWaiters(); // caller holds m_mutex
};

} // namespace Thread
} // namespace Qv

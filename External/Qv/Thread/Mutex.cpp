// Recursive mutex: a critical section inside the process, a system mutex between processes.
// Timed intra-process locks poll try-enter once a millisecond until the absolute time-out.
#include "External/Qv/Thread/Mutex.h"

#include "Platform/System/SyncObjects.h"
#include "Platform/System/System.h"

#include <new>

namespace Qv
{
namespace Thread
{

static_assert(sizeof(Platform::CriticalSection) <= 64, "critical section storage too small");

MutexParameters::MutexParameters(bool intraProcess, const char* name) : m_intraProcess(intraProcess)
{
    CopyName(m_name, kNameSize, name);
}

Mutex::Mutex(const MutexParameters* parameters, bool useDefaults)
{
    if (parameters)
        Init(parameters);
    else if (useDefaults)
    {
        MutexParameters defaults;
        Init(&defaults);
    }
}

Mutex::~Mutex()
{
    if (!m_initialised)
        return;
    if (m_intraProcess)
        criticalSection()->~CriticalSection();
    else
        Platform::closeSyncObject(m_systemMutex);
}

Platform::CriticalSection* Mutex::criticalSection()
{
    return std::launder(reinterpret_cast<Platform::CriticalSection*>(m_criticalSection));
}

bool Mutex::Init(const MutexParameters* parameters)
{
    if (!parameters || m_initialised)
        return false;
    m_lockCount.store(0, std::memory_order_relaxed);
    m_owner.store(0, std::memory_order_relaxed);
    m_intraProcess = parameters->m_intraProcess;
    if (m_intraProcess)
    {
        new (m_criticalSection) Platform::CriticalSection();
        m_initialised = true;
        return true;
    }
    m_systemMutex =
        Platform::createMutex(false, parameters->m_name[0] ? parameters->m_name : nullptr);
    m_initialised = m_systemMutex != nullptr;
    return m_initialised;
}

int Mutex::Lock(const ThreadTime& timeout)
{
    if (!m_initialised)
        return kResultError;
    if (m_intraProcess)
    {
        Platform::CriticalSection* cs = criticalSection();
        if (timeout == kTimeoutNone)
            cs->enter();
        else
            while (!cs->tryEnter())
            {
                if (IsTimeoutReached(timeout, GetThreadTime()))
                    return kResultTimeout;
                Platform::sleep(1, false);
            }
    }
    else
    {
        uint32_t result =
            Platform::waitMutex(m_systemMutex, GetRelativeTimeout(timeout, GetThreadTime()));
        if (result == Platform::kWaitTimeout)
            return kResultTimeout;
        if (result != Platform::kWaitObject0)
        {
            // An abandoned mutex was handed to us: its ended owner's count is void. Give the
            // mutex back and report the error.
            if (result == Platform::kWaitAbandoned0)
            {
                m_lockCount.store(0, std::memory_order_relaxed);
                m_owner.store(0, std::memory_order_relaxed);
                Platform::releaseMutex(m_systemMutex);
            }
            return kResultError;
        }
    }
    // We hold the lock now: the count is ours to change.
    int32_t count = m_lockCount.load(std::memory_order_relaxed) + 1;
    m_lockCount.store(count, std::memory_order_relaxed);
    if (count == 1)
        m_owner.store(Platform::currentThreadId(), std::memory_order_relaxed);
    return count;
}

int Mutex::Unlock()
{
    if (!m_initialised || !IsLockedByCurrentThread())
        return kResultError;
    int32_t count = m_lockCount.load(std::memory_order_relaxed) - 1;
    m_lockCount.store(count, std::memory_order_relaxed);
    if (count == 0)
        m_owner.store(0, std::memory_order_relaxed);
    if (m_intraProcess)
        criticalSection()->leave();
    else
        Platform::releaseMutex(m_systemMutex);
    return count;
}

bool Mutex::IsLockedByCurrentThread() const
{
    return m_lockCount.load(std::memory_order_relaxed) > 0 &&
           m_owner.load(std::memory_order_relaxed) == Platform::currentThreadId();
}

} // namespace Thread
} // namespace Qv

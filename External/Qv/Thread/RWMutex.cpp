// Read/write mutex over a mutex and two conditions.
//
// A waiter that times out may have taken the wake-up meant for the next holder; it passes the
// wake-up on before leaving, so waiting readers or writers never sleep on a free lock.
#include "External/Qv/Thread/RWMutex.h"

#include "External/Qv/Thread/Thread.h"

namespace Qv
{
namespace Thread
{

RWMutexParameters::RWMutexParameters(bool intraProcess, const char* name)
    : m_intraProcess(intraProcess)
{
    CopyName(m_name, kNameSize, name);
}

RWMutex::RWMutex(const RWMutexParameters* parameters, bool useDefaults)
{
    if (parameters)
        Init(parameters);
    else if (useDefaults)
    {
        RWMutexParameters defaults;
        Init(&defaults);
    }
}

bool RWMutex::Init(const RWMutexParameters* parameters)
{
    if (!parameters)
        return false;
    // The members stay unnamed: only the flag is passed on.
    MutexParameters mutexParameters(parameters->m_intraProcess);
    ConditionParameters conditionParameters(parameters->m_intraProcess);
    bool ok = m_mutex.Init(&mutexParameters);
    ok = m_readCondition.Init(&conditionParameters) && ok;
    ok = m_writeCondition.Init(&conditionParameters) && ok;
    return ok;
}

void RWMutex::wakeWaiters()
{
    if (m_writer.load(std::memory_order_relaxed))
        return;
    if (m_writersWaiting > 0 && m_activeReaders.load(std::memory_order_relaxed) == 0)
        m_writeCondition.Signal(false);
    else if (m_readersWaiting > 0)
        m_readCondition.Signal(true);
}

int RWMutex::Lock(int lockType, const ThreadTime& timeout)
{
    if (lockType != kLockTypeRead && lockType != kLockTypeWrite)
        return 0;
    if (m_mutex.Lock() < 0)
        return kResultError;
    int result;
    if (lockType == kLockTypeRead)
    {
        while (m_writer.load(std::memory_order_relaxed))
        {
            ++m_readersWaiting;
            int r = m_readCondition.Wait(&m_mutex, timeout);
            --m_readersWaiting;
            if (r < 0)
            {
                wakeWaiters();
                m_mutex.Unlock();
                return r;
            }
        }
        result = m_activeReaders.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    else
    {
        while (m_activeReaders.load(std::memory_order_relaxed) > 0 ||
               m_writer.load(std::memory_order_relaxed))
        {
            ++m_writersWaiting;
            int r = m_writeCondition.Wait(&m_mutex, timeout);
            --m_writersWaiting;
            if (r < 0)
            {
                wakeWaiters();
                m_mutex.Unlock();
                return r;
            }
        }
        void* self = GetCurrentThreadHandle();
        // Any non-null value marks the writer should the handle be unavailable.
        m_writer.store(self ? self : this, std::memory_order_relaxed);
        result = 1;
    }
    m_mutex.Unlock();
    return result;
}

int RWMutex::Unlock()
{
    if (m_mutex.Lock() < 0)
        return kResultError;
    if (m_writer.load(std::memory_order_relaxed))
        m_writer.store(nullptr, std::memory_order_relaxed);
    else
    {
        const int32_t readers = m_activeReaders.load(std::memory_order_relaxed);
        if (readers <= 0)
        {
            m_mutex.Unlock(); // nothing held: refuse rather than go negative
            return kResultError;
        }
        m_activeReaders.store(readers - 1, std::memory_order_relaxed);
        if (readers - 1 > 0)
        {
            m_mutex.Unlock();
            return readers - 1;
        }
    }
    if (m_writersWaiting > 0)
        m_writeCondition.Signal(false);
    else if (m_readersWaiting > 0)
        m_readCondition.Signal(true);
    m_mutex.Unlock();
    return 0;
}

int RWMutex::GetLockCount(int lockType) const
{
    if (lockType == kLockTypeRead)
        return m_activeReaders.load(std::memory_order_relaxed);
    if (lockType == kLockTypeWrite)
        return m_writer.load(std::memory_order_relaxed) ? 1 : 0;
    return 0;
}

} // namespace Thread
} // namespace Qv

// Condition variable over two semaphores and a mutex (block queue, gate, unblock lock).
#include "External/Qv/Thread/Condition.h"

#include "External/Qv/Thread/detail/Internal.h"

namespace Qv
{
namespace Thread
{
namespace
{
constexpr int32_t kWaitersGoneLimit = 0x3FFFFFFF;
}

ConditionParameters::ConditionParameters(bool intraProcess, const char* name)
    : m_intraProcess(intraProcess)
{
    CopyName(m_name, kNameSize, name);
}

Condition::Condition(const ConditionParameters* parameters, bool useDefaults)
{
    if (parameters)
        Init(parameters);
    else if (useDefaults)
    {
        ConditionParameters defaults;
        Init(&defaults);
    }
}

bool Condition::Init(const ConditionParameters* parameters)
{
    if (!parameters || m_initialised)
        return false;
    char name[ConditionParameters::kNameSize];
    detail::MakeMemberName(name, sizeof(name), parameters->m_name, 'q');
    SemaphoreParameters queue(0, parameters->m_intraProcess, name);
    detail::MakeMemberName(name, sizeof(name), parameters->m_name, 'g');
    SemaphoreParameters gate(1, parameters->m_intraProcess, name);
    detail::MakeMemberName(name, sizeof(name), parameters->m_name, 'm');
    MutexParameters lock(parameters->m_intraProcess, name);
    m_initialised =
        m_blockQueue.Create(&queue) && m_blockLock.Create(&gate) && m_unblockLock.Init(&lock);
    return m_initialised;
}

int Condition::Wait(Mutex* mutex, const ThreadTime& timeout)
{
    // Refuse before registering: a waiter that never waits must not count as blocked.
    if (!m_initialised || !mutex || !mutex->IsLockedByCurrentThread())
        return kResultError;

    m_waitersBlocked.fetch_add(1, std::memory_order_acq_rel);
    mutex->Unlock();

    int result = m_blockQueue.Wait(timeout);

    m_unblockLock.Lock();
    const int32_t signalsLeft = m_waitersToUnblock;
    if (signalsLeft != 0)
        --m_waitersToUnblock;
    else if (++m_waitersGone == kWaitersGoneLimit)
    {
        // Fold the gone waiters in before the counter can overflow.
        m_blockLock.Wait();
        m_waitersBlocked.fetch_sub(m_waitersGone, std::memory_order_acq_rel);
        m_blockLock.Post(1);
        m_waitersGone = 0;
    }
    m_unblockLock.Unlock();
    if (signalsLeft == 1)
        m_blockLock.Post(1); // the last waiter of a signal opens the gate

    if (mutex->Lock() < 0)
        return kResultError;
    return result < 0 ? result : 0;
}

bool Condition::Signal(bool broadcast)
{
    if (!m_initialised || m_unblockLock.Lock() < 0)
        return false;
    int32_t toSignal = 0;
    if (m_waitersToUnblock != 0)
    {
        // A signal is still being delivered: add to it.
        if (m_waitersBlocked.load(std::memory_order_acquire) == 0)
        {
            m_unblockLock.Unlock();
            return true;
        }
        if (broadcast)
        {
            toSignal = m_waitersBlocked.exchange(0, std::memory_order_acq_rel);
            m_waitersToUnblock += toSignal;
        }
        else
        {
            toSignal = 1;
            ++m_waitersToUnblock;
            m_waitersBlocked.fetch_sub(1, std::memory_order_acq_rel);
        }
    }
    else
    {
        if (m_waitersGone >= m_waitersBlocked.load(std::memory_order_acquire))
        {
            m_unblockLock.Unlock();
            return true; // nobody to wake
        }
        if (m_blockLock.Wait() < 0)
        {
            m_unblockLock.Unlock();
            return false;
        }
        if (m_waitersGone != 0)
        {
            m_waitersBlocked.fetch_sub(m_waitersGone, std::memory_order_acq_rel);
            m_waitersGone = 0;
        }
        if (broadcast)
            toSignal = m_waitersToUnblock = m_waitersBlocked.exchange(0, std::memory_order_acq_rel);
        else
        {
            toSignal = m_waitersToUnblock = 1;
            m_waitersBlocked.fetch_sub(1, std::memory_order_acq_rel);
        }
    }
    m_unblockLock.Unlock();
    m_blockQueue.Post(toSignal);
    return true;
}

} // namespace Thread
} // namespace Qv

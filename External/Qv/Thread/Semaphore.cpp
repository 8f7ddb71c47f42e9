// Semaphore: interlocked count with a system semaphore for the waiters that must block.
#include "External/Qv/Thread/Semaphore.h"

#include "Platform/System/SyncObjects.h"
#include "Platform/System/System.h"

namespace Qv
{
namespace Thread
{

SemaphoreParameters::SemaphoreParameters(int32_t initialCount, bool intraProcess, const char* name)
    : m_initialCount(initialCount), m_intraProcess(intraProcess)
{
    CopyName(m_name, kNameSize, name);
}

Semaphore::Semaphore(const SemaphoreParameters* parameters, bool useDefaults)
{
    if (parameters)
        Create(parameters);
    else if (useDefaults)
    {
        SemaphoreParameters defaults;
        Create(&defaults);
    }
}

Semaphore::Semaphore(int32_t initialCount)
{
    SemaphoreParameters parameters(initialCount);
    Create(&parameters);
}

Semaphore::~Semaphore()
{
    if (m_handle)
        Platform::closeSyncObject(m_handle);
}

bool Semaphore::Create(const SemaphoreParameters* parameters)
{
    if (!parameters || m_handle)
        return false;
    int32_t count = parameters->m_initialCount;
    if (count < 0)
        count = 0;
    if (count > kMaxCount)
        count = kMaxCount;
    m_count.store(count, std::memory_order_relaxed);
    m_excess.store(0, std::memory_order_relaxed);
    m_intraProcess = parameters->m_intraProcess;
    if (m_intraProcess)
        m_handle = Platform::createSemaphore(0, kMaxCount);
    else
        m_handle = Platform::createSemaphore(count, kMaxCount,
                                             parameters->m_name[0] ? parameters->m_name : nullptr);
    return m_handle != nullptr;
}

int Semaphore::GetCount() const
{
    int32_t count = m_count.load(std::memory_order_acquire);
    return count > 0 ? count : 0;
}

void Semaphore::undo(int32_t registrations)
{
    int32_t count = m_count.load(std::memory_order_acquire);
    while (registrations > 0 && count < 0)
    {
        int32_t raise = registrations < -count ? registrations : -count;
        if (m_count.compare_exchange_weak(count, count + raise, std::memory_order_acq_rel))
        {
            registrations -= raise;
            count += raise;
        }
    }
    // Posts already released the system semaphore for these: keep them as excess.
    if (registrations > 0)
        m_excess.fetch_add(registrations, std::memory_order_acq_rel);
}

int Semaphore::Wait(const ThreadTime& timeout)
{
    if (!m_handle)
        return kResultError;
    if (!m_intraProcess)
    {
        uint32_t result =
            Platform::waitSemaphore(m_handle, GetRelativeTimeout(timeout, GetThreadTime()));
        if (result == Platform::kWaitTimeout)
            return kResultTimeout;
        if (result != Platform::kWaitObject0)
            return kResultError;
        int32_t count = m_count.fetch_sub(1, std::memory_order_acq_rel) - 1;
        return count > 0 ? count : 0;
    }

    if (m_count.fetch_sub(1, std::memory_order_acq_rel) - 1 >= 0)
        return GetCount();
    uint32_t result =
        Platform::waitSemaphore(m_handle, GetRelativeTimeout(timeout, GetThreadTime()));
    if (result == Platform::kWaitObject0)
        return GetCount();
    undo(1);
    return kResultTimeout;
}

int Semaphore::Post(int32_t count)
{
    if (!m_handle)
        return kResultError;
    if (count <= 0)
        return GetCount();
    if (!m_intraProcess)
    {
        int32_t old = m_count.fetch_add(count, std::memory_order_acq_rel);
        if (!Platform::releaseSemaphore(m_handle, count))
        {
            m_count.fetch_sub(count, std::memory_order_acq_rel);
            return kResultError;
        }
        return old + count;
    }

    if (m_excess.load(std::memory_order_acquire) > 0 && m_count.load(std::memory_order_acquire) < 0)
    {
        int32_t excess = m_excess.exchange(0, std::memory_order_acq_rel);
        if (excess > 0)
            undo(excess);
    }
    int32_t old = m_count.fetch_add(count, std::memory_order_acq_rel);
    if (old < 0)
    {
        int32_t release = count < -old ? count : -old;
        Platform::releaseSemaphore(m_handle, release);
    }
    int32_t now = old + count;
    return now > 0 ? now : 0;
}

namespace detail
{
int32_t GetSemaphoreRawCount(const Semaphore& semaphore)
{
    return semaphore.m_count.load(std::memory_order_acquire);
}
} // namespace detail

} // namespace Thread
} // namespace Qv

// Engine locks, events, waits and sleeps over the system platform layer.
//
// The waits map the platform's answers onto the engine's fixed convention and loop over the
// wake-ups that queued calls cause, so callers never see those wake-ups: only threadSleep
// reports them (192).
#include "Engine/Core/Thread/Sync.h"

namespace km
{

// ---- Locks ---------------------------------------------------------------------------------

void CriticalSection::init(uint32_t spinCount, const char* name)
{
    (void)name;
    m_section.setSpinCount(spinCount);
}

void acquireSRWLockShared(SRWLock* lock)
{
    Platform::acquireSrwShared(*lock);
}

void releaseSRWLockShared(SRWLock* lock)
{
    Platform::releaseSrwShared(*lock);
}

void acquireSRWLockExclusive(SRWLock* lock)
{
    Platform::acquireSrwExclusive(*lock);
}

int32_t releaseSRWLockExclusive(SRWLock* lock)
{
    Platform::releaseSrwExclusive(*lock);
    return 0;
}

ScopedSRWLock::ScopedSRWLock(SRWLock* lock) : m_lock(lock), m_held(true)
{
    acquireSRWLockExclusive(m_lock);
}

void ScopedSRWLock::unlock()
{
    if (!m_held)
        return;
    releaseSRWLockExclusive(m_lock);
    m_held = false;
}

ScopedSRWLockShared::ScopedSRWLockShared(SRWLock* lock) : m_lock(lock), m_held(true)
{
    acquireSRWLockShared(m_lock);
}

void ScopedSRWLockShared::unlock()
{
    if (!m_held)
        return;
    releaseSRWLockShared(m_lock);
    m_held = false;
}

// ---- Events --------------------------------------------------------------------------------

bool Event::create(bool manualReset, bool initiallySet, const char* name)
{
    m_handle = Platform::createEvent(manualReset, initiallySet, name);
    return m_handle != nullptr;
}

int32_t Event::set()
{
    return Platform::setEvent(m_handle) ? 1 : 0;
}

int32_t Event::reset()
{
    return Platform::resetEvent(m_handle) ? 1 : 0;
}

int32_t Event::close()
{
    Platform::Handle handle = m_handle;
    m_handle = nullptr;
    return Platform::closeHandle(handle) ? 1 : 0;
}

// ---- Waits ---------------------------------------------------------------------------------

namespace
{

uint32_t toPlatformTimeout(int32_t timeoutMs)
{
    if (timeoutMs == -1)
        return Platform::kInfinite;
    if (timeoutMs < 0)
        return static_cast<uint32_t>(~timeoutMs);
    return static_cast<uint32_t>(timeoutMs);
}

// Maps an answer of a multiple-object wait; Platform::kWaitIoCompletion is handled by callers.
WaitResult mapMultiple(uint32_t result, uint32_t count)
{
    if (result == Platform::kWaitTimeout)
        return WaitResult_TimedOut;
    if (result < Platform::kWaitObject0 + count)
        return static_cast<WaitResult>(WaitResult_Signalled + (result - Platform::kWaitObject0));
    return WaitResult_Abandoned; // an abandoned handle or a failed wait
}

WaitResult waitForHandles(uint32_t count, const HandleHolder* const* holders, bool waitAll,
                          int32_t timeoutMs, bool alertable)
{
    if (count == 0 || count > kMaxWaitHandles || !holders)
        return WaitResult_Abandoned;
    Platform::Handle handles[kMaxWaitHandles];
    for (uint32_t i = 0; i < count; ++i)
    {
        // A missing holder or handle cannot be waited on; the platform refuses the wait.
        if (!holders[i] || !holders[i]->m_handle)
            return WaitResult_Abandoned;
        handles[i] = holders[i]->m_handle;
    }
    const uint32_t timeout = toPlatformTimeout(timeoutMs);
    for (;;)
    {
        uint32_t result =
            Platform::waitForMultipleObjects(count, handles, waitAll, timeout, alertable);
        if (result != Platform::kWaitIoCompletion)
            return mapMultiple(result, count);
    }
}

} // namespace

WaitResult waitForHandle(const HandleHolder* holder, int32_t timeoutMs, bool alertable)
{
    Platform::Handle handle = holder ? holder->m_handle : nullptr;
    const uint32_t timeout = toPlatformTimeout(timeoutMs);
    for (;;)
    {
        uint32_t result = Platform::waitForSingleObject(handle, timeout, alertable);
        if (result == Platform::kWaitObject0)
            return WaitResult_Signalled;
        if (result == Platform::kWaitAbandoned0)
            return WaitResult_Abandoned;
        if (result == Platform::kWaitTimeout)
            return WaitResult_TimedOut;
        if (result == Platform::kWaitIoCompletion)
            continue;
        // The wait failed: a holder that never received a handle counts as already done.
        return handle ? WaitResult_Abandoned : WaitResult_Signalled;
    }
}

WaitResult waitForAnyHandle(uint32_t count, const HandleHolder* const* holders, int32_t timeoutMs,
                            bool alertable)
{
    return waitForHandles(count, holders, false, timeoutMs, alertable);
}

WaitResult waitForAllHandles(uint32_t count, const HandleHolder* const* holders, int32_t timeoutMs,
                             bool alertable)
{
    return waitForHandles(count, holders, true, timeoutMs, alertable);
}

uint32_t threadSleep(uint32_t ms)
{
    uint32_t result = Platform::sleep(ms, true);
    if (result == Platform::kWaitIoCompletion)
        return kThreadSleepWoken;
    if (ms == 0)
        Platform::yieldThread();
    return 0;
}

// ---- Threads -------------------------------------------------------------------------------

namespace
{
thread_local uint32_t t_cachedThreadId = 0;
}

uint32_t getCurrentThreadId()
{
    uint32_t id = t_cachedThreadId;
    if (id == 0)
    {
        id = Platform::currentThreadId();
        t_cachedThreadId = id;
    }
    return id;
}

void setThreadName(uint32_t threadId, const char* name)
{
    if (!name)
        return;
    if (threadId != kCurrentThreadIdAlias && threadId != getCurrentThreadId())
        return; // the system names only the calling thread
    Platform::setCurrentThreadName(name);
}

bool setCurrentThreadAffinity(uint64_t mask)
{
    return Platform::setThreadAffinity(Platform::currentThreadHandle(), mask);
}

} // namespace km

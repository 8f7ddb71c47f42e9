// The lock order of the spatial queries: a realm's "SpatialQueryManager" lock is always taken
// before its "AsyncEntityQueryManager" lock (both recursive). The guards count, per thread, how
// deep each is held; taking the manager's lock for the first time while the asynchronous lock is
// held is a lock-order fault and stops loudly in debug builds.
#pragma once

#include "Engine/Core/Thread/Sync.h"

#include <cassert>
#include <cstdint>

namespace km
{

struct SpatialLockDepth
{
    static thread_local uint32_t manager;
    static thread_local uint32_t async;
};

class SpatialManagerLockGuard
{
public:
    explicit SpatialManagerLockGuard(CriticalSection& lock) : m_lock(lock)
    {
        assert((SpatialLockDepth::async == 0 || SpatialLockDepth::manager > 0) &&
               "SpatialQueryManager taken after AsyncEntityQueryManager");
        m_lock.lock();
        ++SpatialLockDepth::manager;
    }
    ~SpatialManagerLockGuard()
    {
        --SpatialLockDepth::manager;
        m_lock.unlock();
    }
    SpatialManagerLockGuard(const SpatialManagerLockGuard&) = delete;
    SpatialManagerLockGuard& operator=(const SpatialManagerLockGuard&) = delete;

private:
    CriticalSection& m_lock;
};

class AsyncQueryLockGuard
{
public:
    explicit AsyncQueryLockGuard(CriticalSection& lock) : m_lock(lock)
    {
        m_lock.lock();
        ++SpatialLockDepth::async;
    }
    ~AsyncQueryLockGuard()
    {
        --SpatialLockDepth::async;
        m_lock.unlock();
    }
    AsyncQueryLockGuard(const AsyncQueryLockGuard&) = delete;
    AsyncQueryLockGuard& operator=(const AsyncQueryLockGuard&) = delete;

private:
    CriticalSection& m_lock;
};

} // namespace km

// The partition database locks.
#include "Engine/Core/Partition/DatabaseLock.h"

#include "Engine/Core/Partition/DatabaseManager.h"
#include "Engine/Core/Thread/Sync.h"

namespace km
{

namespace
{

CriticalSection& databaseLock()
{
    static CriticalSection* s_lock = new CriticalSection("PartitionDatabase");
    return *s_lock;
}

} // namespace

DatabaseLockScope::DatabaseLockScope() : m_lock(&databaseLock()), m_held(true)
{
    m_lock->lock();
}

DatabaseLockScope::DatabaseLockScope(DatabaseManager& manager)
    : m_lock(&manager.lock()), m_held(true)
{
    m_lock->lock();
}

DatabaseLockScope::~DatabaseLockScope()
{
    release();
}

void DatabaseLockScope::release()
{
    if (!m_held)
        return;
    m_held = false;
    m_lock->unlock();
}

} // namespace km

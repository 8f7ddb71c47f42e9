// The partition database lock.
#include "Engine/Core/Partition/DatabaseLock.h"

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

DatabaseLockScope::DatabaseLockScope() : m_held(true)
{
    databaseLock().lock();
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
    databaseLock().unlock();
}

} // namespace km

// The locks of the partition database, entered and left through DatabaseLockScope: a database
// manager's own recursive "DatabaseManager" lock, which every database operation of that manager
// takes, or the process-wide critical section of the partition database.
#pragma once

namespace km
{

class CriticalSection;
class DatabaseManager;

class DatabaseLockScope
{
public:
    // Enters the process-wide lock (re-entrant for the owning thread).
    DatabaseLockScope();
    // Enters the manager's lock (re-entrant for the owning thread).
    explicit DatabaseLockScope(DatabaseManager& manager);
    // Leaves the lock unless release already did.
    ~DatabaseLockScope();
    DatabaseLockScope(const DatabaseLockScope&) = delete;
    DatabaseLockScope& operator=(const DatabaseLockScope&) = delete;

    // Leaves the lock once; later calls do nothing.
    void release();

private:
    CriticalSection* m_lock;
    bool m_held;
};

} // namespace km

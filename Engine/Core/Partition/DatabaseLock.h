// The process-wide lock of the partition database: one critical section, entered and left
// through DatabaseLockScope.
#pragma once

namespace km
{

class DatabaseLockScope
{
public:
    // Enters the lock (re-entrant for the owning thread).
    DatabaseLockScope();
    // Leaves the lock unless release already did.
    ~DatabaseLockScope();
    DatabaseLockScope(const DatabaseLockScope&) = delete;
    DatabaseLockScope& operator=(const DatabaseLockScope&) = delete;

    // Leaves the lock once; later calls do nothing.
    void release();

private:
    bool m_held;
};

} // namespace km

// Engine locks, events and waits: a thin layer over the system platform layer.
//
// What callers rely on is the result convention of the waits (2 signalled, 2 + i for the i-th
// handle of a multiple wait, 1 timed out, 0 abandoned or failed, and a holder with no handle
// counts as already done), that every wait here is alertable and resumes after a queued call,
// and that `threadSleep` answers 192 when a queued call ended it early.
//
// Entry points:
// - CriticalSection (recursive; spin count; names accepted and dropped) and ScopedLock, SRWLock
//   with acquireSRWLockShared/Exclusive, releaseSRWLockShared/Exclusive, ScopedSRWLock,
//   ScopedSRWLockShared, the ConditionVariable member type.
// - HandleHolder (anything waitable: Event, Thread), Event (create, set, reset, close; close
//   forgets the handle).
// - waitForHandle, waitForAnyHandle, waitForAllHandles: answer WaitResult - 2 signalled (2 + i for
//   the i-th of several), 1 timed out, 0 abandoned or failed; a holder without a handle counts as
//   done (2). Time-outs in ms: -1 for ever, other negatives wait their complement. Alertable waits
//   resume by themselves after a queued call.
// - threadSleep (alertable; 0 when the time ran out, 192 when Thread::wake ended it), setThreadName
//   (names the calling thread for system tools; other threads: no effect),
//   setCurrentThreadAffinity, getCurrentThreadId (cached per thread).
#pragma once

#include "Platform/System/System.h"

#include <cstdint>

namespace km
{

// ---- Locks ---------------------------------------------------------------------------------

// A recursive lock: the owning thread may enter again. The name that the constructors and
// setName receive is not kept; the lock behaves the same either way.
class CriticalSection
{
public:
    explicit CriticalSection(uint32_t spinCount = 0) : m_section(spinCount) {}
    // The named form; the name is for diagnostics only and is dropped.
    explicit CriticalSection(const char* name, uint32_t spinCount = 0) : m_section(spinCount)
    {
        (void)name;
    }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    // Sets the spin count of an already constructed lock; the name is dropped.
    void init(uint32_t spinCount, const char* name = nullptr);
    void setName(const char* name) { (void)name; }

    int32_t lock()
    {
        m_section.enter();
        return 0;
    }
    int32_t unlock()
    {
        m_section.leave();
        return 0;
    }
    bool tryLock() { return m_section.tryEnter(); }

private:
    Platform::CriticalSection m_section;
};

// Holds a CriticalSection for the life of a scope.
class ScopedLock
{
public:
    explicit ScopedLock(CriticalSection& lock) : m_lock(lock) { m_lock.lock(); }
    ~ScopedLock() { m_lock.unlock(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    CriticalSection& m_lock;
};

// A slim reader/writer lock: all-zero bytes are the unlocked state, so an owner clears it when
// it constructs the object that holds it. Not recursive; released by the acquiring thread.
using SRWLock = Platform::SrwLock;

void acquireSRWLockShared(SRWLock* lock);
void releaseSRWLockShared(SRWLock* lock);
void acquireSRWLockExclusive(SRWLock* lock);
int32_t releaseSRWLockExclusive(SRWLock* lock);

// Holds a slim reader/writer lock exclusively from construction until unlock or destruction,
// whichever comes first; an early unlock is not repeated at destruction.
class ScopedSRWLock
{
public:
    explicit ScopedSRWLock(SRWLock* lock);
    ~ScopedSRWLock() { unlock(); }
    ScopedSRWLock(const ScopedSRWLock&) = delete;
    ScopedSRWLock& operator=(const ScopedSRWLock&) = delete;

    void unlock();

private:
    SRWLock* m_lock;
    bool m_held;
};

// The shared-mode twin of ScopedSRWLock.
class ScopedSRWLockShared
{
public:
    explicit ScopedSRWLockShared(SRWLock* lock);
    ~ScopedSRWLockShared() { unlock(); }
    ScopedSRWLockShared(const ScopedSRWLockShared&) = delete;
    ScopedSRWLockShared& operator=(const ScopedSRWLockShared&) = delete;

    void unlock();

private:
    SRWLock* m_lock;
    bool m_held;
};

// A condition variable word, cleared at construction. The engine offers no wait or wake on it:
// it exists as a member type only, and destruction releases nothing.
class ConditionVariable
{
public:
    ConditionVariable() : m_word(0) {}
    ~ConditionVariable() = default;

    uintptr_t word() const { return m_word; }

private:
    uintptr_t m_word;
};

// ---- Handle holders and events ------------------------------------------------------------

// Anything the engine waits on: events and engine thread records. A null handle means the
// holder never received one (or gave it back), and every wait treats it as already done.
struct HandleHolder
{
    Platform::Handle m_handle = nullptr;
};

// A system event. Not closed by its destructor: the owner calls close.
class Event : public HandleHolder
{
public:
    // Creates an event (named when name is non-null and non-empty); answers whether a handle
    // was stored. A failure leaves the handle null.
    bool create(bool manualReset, bool initiallySet, const char* name = nullptr);
    // Non-zero on success.
    int32_t set();
    int32_t reset();
    // Closes the handle and forgets it, so a late wait counts the event as done instead of
    // touching a released object, and a second close does nothing.
    int32_t close();

    Platform::Handle handle() const { return m_handle; }
};

// ---- Waits and sleeps ----------------------------------------------------------------------

enum WaitResult : int32_t
{
    WaitResult_Abandoned = 0,
    WaitResult_TimedOut = 1,
    WaitResult_Signalled = 2,
};

constexpr uint32_t kMaxWaitHandles = Platform::kMaxWaitObjects; // 64

// Time-outs are milliseconds; -1 waits for ever and any other negative value waits its bitwise
// complement (-2 waits 1 ms). A queued call that ends an alertable wait makes it wait again
// with the whole time-out.
WaitResult waitForHandle(const HandleHolder* holder, int32_t timeoutMs, bool alertable = true);
// Ends when one holder is signalled: answers 2 + its index. count must be 1 to 64; a null
// holder or a holder without a handle makes the wait fail (0).
WaitResult waitForAnyHandle(uint32_t count, const HandleHolder* const* holders, int32_t timeoutMs,
                            bool alertable = true);
// Ends when every holder is signalled: answers 2.
WaitResult waitForAllHandles(uint32_t count, const HandleHolder* const* holders, int32_t timeoutMs,
                             bool alertable = true);

constexpr uint32_t kThreadSleepWoken = Platform::kWaitIoCompletion; // 192

// An alertable sleep of the calling thread: 0 when the time ran out, 192 when a queued call
// (Thread::wake) ended it early. A sleep of 0 gives up the rest of the time slice.
uint32_t threadSleep(uint32_t ms);

// ---- Threads -------------------------------------------------------------------------------

// Passed as the thread id, names the calling thread.
constexpr uint32_t kCurrentThreadIdAlias = 0xFFFFFFFFu;

// Names a thread for debuggers and system tools. Only the calling thread can be named here
// (its own id or kCurrentThreadIdAlias; the system keeps 15 characters); for another thread the
// call does nothing. Never fails and has no other effect.
void setThreadName(uint32_t threadId, const char* name);

// Sets the calling thread's processor affinity mask; true when the system accepted it.
bool setCurrentThreadAffinity(uint64_t mask);

// The calling thread's system id, read from the system once per thread and then kept.
uint32_t getCurrentThreadId();

} // namespace km

// The system platform layer: what the engine needs of the operating system, in the engine's own
// terms. Virtual memory with 64 KB reservations, recursive locks, waitable objects (events and
// threads) with single and multiple waits, alertable sleeps woken by queued calls, threads that
// start suspended, time from a monotonic or an injected clock, and fatal stops.
//
// Result conventions follow what the engine relies on: waits answer an index for a signalled
// object, kWaitTimeout, kWaitIoCompletion (192) when a queued call ended an alertable wait, or
// kWaitFailed. Objects are reference counted handles; closeHandle drops one reference.
//
// Nothing here allocates through the global operator new: the engine heaps sit on top of this.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Platform
{

// ---- Fatal stops ---------------------------------------------------------------------------

// Prints the message to standard error and stops the process at a debug trap.
[[noreturn]] void fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Stops at a debug trap (SIGTRAP); a debugger may continue past it.
void debugBreak();
// Writes a line to the debugger output channel (standard error here).
void debugOutput(const char* text);

// ---- Virtual memory ------------------------------------------------------------------------

constexpr size_t kPageSize = 4096;
constexpr size_t kAllocationGranularity = 64 * 1024;

enum class VmState : uint8_t
{
    Free,      // not part of any reservation
    Reserved,  // reserved, not committed (no access)
    Committed, // readable and writable
};

struct VmRegionInfo
{
    void* allocationBase;  // base of the reservation holding the address (null when free)
    size_t allocationSize; // whole size of that reservation
    void* base;            // page-aligned start of the run of pages in one state
    size_t size;           // length of that run
    VmState state;
};

// Reserves address space: the size is rounded up to 64 KB, the base is 64 KB aligned. With
// commit the whole range is committed as well. Null on failure.
void* vmReserve(size_t size, bool commit = false);
// Commits / decommits whole pages of the range [addr, addr + size) inside one reservation.
bool vmCommit(void* addr, size_t size);
bool vmDecommit(void* addr, size_t size);
// Releases a whole reservation given its base.
bool vmRelease(void* base);
// Answers the state of the page holding addr and the run of pages around it in that state.
bool vmQuery(const void* addr, VmRegionInfo& out);
// Bytes committed through this layer, over all reservations.
size_t vmCommittedBytes();

// ---- Time ----------------------------------------------------------------------------------

// The source of all time in this layer. Tests install a ManualClock to drive time by hand.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual uint64_t nowNanoseconds() = 0;
};

class ManualClock final : public Clock
{
public:
    explicit ManualClock(uint64_t startNs = 0) : m_now(startNs) {}
    uint64_t nowNanoseconds() override;
    void advanceNanoseconds(uint64_t ns);
    void advanceMilliseconds(uint64_t ms) { advanceNanoseconds(ms * 1000000ull); }
    void setNanoseconds(uint64_t ns);

private:
    uint64_t m_now; // accessed atomically
};

// Installs a clock (null restores the monotonic system clock). Not for use while other
// threads read the time.
void setClock(Clock* clock);
Clock& clock();

uint32_t tickCount();   // milliseconds, wraps after 49.7 days
uint64_t tickCount64(); // milliseconds
int64_t performanceCounter();
int64_t performanceFrequency(); // counter ticks per second
// Sleeps until the system's monotonic clock (not the installed clock) reaches deadlineNs, as an
// absolute wait (clock_nanosleep with TIMER_ABSTIME); at once when it is past.
uint64_t monotonicNanoseconds();
void sleepUntilMonotonic(uint64_t deadlineNs);
// The smallest sleep period of the system timer in whole milliseconds (at least 1); false when it
// cannot be queried.
bool timerPeriodMilliseconds(uint32_t& ms);
// Calendar time: 100 ns units since 1601-01-01 UTC (the system file-time origin).
uint64_t systemTimeAsFileTime();

// ---- System information --------------------------------------------------------------------

uint32_t processorCount();
uint32_t currentProcessId();
// The executable's path, or an empty text when it cannot be read.
const char* executablePath();
// Reads an environment variable into out (at most size - 1 characters); answers the length, or
// 0 when unset.
size_t getEnvironmentVariable(const char* name, char* out, size_t size);

// ---- Locks ---------------------------------------------------------------------------------

// A recursive lock: the owner may enter again. With a spin count the lock spins on try-enter
// that many times before it blocks.
class CriticalSection
{
public:
    explicit CriticalSection(uint32_t spinCount = 0);
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void enter();
    bool tryEnter();
    void leave();
    void setSpinCount(uint32_t spinCount) { m_spinCount = spinCount; }

private:
    alignas(8) unsigned char m_storage[48];
    uint32_t m_spinCount;
};

// A slim reader/writer lock whose all-zero bytes are the unlocked state. Not recursive.
struct SrwLock
{
    alignas(8) unsigned char storage[56];
};
void acquireSrwExclusive(SrwLock& lock);
void releaseSrwExclusive(SrwLock& lock);
void acquireSrwShared(SrwLock& lock);
void releaseSrwShared(SrwLock& lock);
bool tryAcquireSrwExclusive(SrwLock& lock);
bool tryAcquireSrwShared(SrwLock& lock);

// ---- Waitable objects ----------------------------------------------------------------------

class WaitObject;
using Handle = WaitObject*;

constexpr uint32_t kInfinite = 0xFFFFFFFFu;
constexpr uint32_t kWaitObject0 = 0;
constexpr uint32_t kWaitAbandoned0 = 0x80;
constexpr uint32_t kWaitIoCompletion = 0xC0; // 192
constexpr uint32_t kWaitTimeout = 0x102;
constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;
constexpr uint32_t kMaxWaitObjects = 64;

// Events. A named event is shared by every create call with the same name while it lives.
Handle createEvent(bool manualReset, bool initiallySet, const char* name = nullptr);
bool setEvent(Handle event);
bool resetEvent(Handle event);
// Adds a reference (for a second owner of the handle); closeHandle drops one.
Handle duplicateHandle(Handle handle);
bool closeHandle(Handle handle);

// Waits; the time-out is in milliseconds (kInfinite for none). Auto-reset events are reset by
// the wait that they end. An alertable wait runs the calling thread's queued calls and returns
// kWaitIoCompletion when there were any.
uint32_t waitForSingleObject(Handle handle, uint32_t timeoutMs, bool alertable);
uint32_t waitForMultipleObjects(uint32_t count, const Handle* handles, bool waitAll,
                                uint32_t timeoutMs, bool alertable);
// Sleeps; alertable sleeps return kWaitIoCompletion when a queued call ends them, else 0.
uint32_t sleep(uint32_t ms, bool alertable);
void yieldThread();

// ---- Threads -------------------------------------------------------------------------------

constexpr uint32_t kStillActive = 259;

using ThreadEntry = uint32_t (*)(void* argument);
using QueuedCall = void (*)(uintptr_t argument);

enum ThreadPriority : int32_t
{
    ThreadPriority_Idle = -15,
    ThreadPriority_Lowest = -2,
    ThreadPriority_BelowNormal = -1,
    ThreadPriority_Normal = 0,
    ThreadPriority_AboveNormal = 1,
    ThreadPriority_Highest = 2,
    ThreadPriority_TimeCritical = 15,
};

// Creates a thread; with startSuspended it waits for resumeThread before running its entry.
// Answers the thread's handle (waitable: signalled when the thread has ended) or null.
Handle createThread(ThreadEntry entry, void* argument, size_t stackSize, bool startSuspended,
                    uint32_t* threadIdOut = nullptr);
// Suspend counts: a thread runs once its count reaches 0. Answers the previous count, or
// 0xFFFFFFFF for a handle that is not a thread. A running thread is held only at its start.
uint32_t resumeThread(Handle thread);
uint32_t suspendThread(Handle thread);
// Ends the calling thread with the code; its handle becomes signalled.
[[noreturn]] void exitThread(uint32_t exitCode);
// kStillActive while the thread runs. False for a handle that is not a thread.
bool getExitCode(Handle thread, uint32_t& exitCode);
uint32_t getThreadId(Handle thread);
uint32_t currentThreadId();
// A handle for the calling thread that needs no closing (closeHandle on it does nothing).
Handle currentThreadHandle();
bool setThreadPriority(Handle thread, int32_t priority);
int32_t getThreadPriority(Handle thread);
bool setThreadAffinity(Handle thread, uint64_t mask);
// Names the calling thread for debuggers and system tools (cut to 15 characters).
void setCurrentThreadName(const char* name);
// Queues a call to run on the thread at its next alertable wait or sleep.
bool queueCall(Handle thread, QueuedCall call, uintptr_t argument);

// Calls run on every thread's exit, platform-created or not, after its code has finished.
// At most 16 are kept; answers false when full.
using ThreadExitCallback = void (*)();
bool addThreadExitCallback(ThreadExitCallback callback);

// ---- Interlocked helpers ---------------------------------------------------------------------

// 16-byte compare-and-swap on a 16-byte aligned pair of words; answers true when it swapped and
// otherwise loads the current value into expected. Inline: lock-free lists call it on every push
// and pop, and with -mcx16 it is one lock cmpxchg16b.
inline bool compareExchange128(volatile void* target, uint64_t& expectedLow, uint64_t& expectedHigh,
                               uint64_t desiredLow, uint64_t desiredHigh)
{
    using U128 = unsigned __int128;
    const U128 expected = (U128(expectedHigh) << 64) | expectedLow;
    const U128 desired = (U128(desiredHigh) << 64) | desiredLow;
    const U128 previous =
        __sync_val_compare_and_swap(static_cast<volatile U128*>(target), expected, desired);
    if (previous == expected)
        return true;
    expectedLow = static_cast<uint64_t>(previous);
    expectedHigh = static_cast<uint64_t>(previous >> 64);
    return false;
}

} // namespace Platform

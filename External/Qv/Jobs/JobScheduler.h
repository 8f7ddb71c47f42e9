// The job scheduler of the maker's job library: one lock-free scheduler per process that runs
// small jobs on worker threads.
//
// A job is created from a JobDeclaration (name, priority, affinity, entry) and four
// pointer-sized arguments, and is known to callers only by a JobInstanceHandle. A handle is done
// once the job record's generation has moved on past the one it stored; records are pooled and
// reused, and every completion advances the generation, so a handle stays done for ever. Jobs go
// to one of three ready queues: default priority and affinity to the "normal" list, default
// affinity with a priority above 128 to the "low priority" list (both last-in first-out), all
// others to the priority queue, which hands out the oldest matching job first. With two or more
// workers, normal jobs wait in the submitting thread's own queue instead of the shared list and
// idle workers steal them. Completion, start and queue activity are signalled through
// continuation records attached to waitables; a continuation fires exactly once however attach
// and completion race.
//
// Entry points: JobScheduler (Init, InitDefault, AddThread, AddJob, AddJobAfter, RunOneJob,
// AcquireContext/ReleaseContext, Shutdown, ScheduleNode/ScheduleNodes/ ScheduleGraph, DumpQueues,
// accessors), JobDeclaration, JobArgumentRecord, JobInstanceHandle (IsDone, Kick,
// AddContinuation[Once], AddGroupJobs, AddGroupWaitables, MakeDependency, ReleaseAt, Wait,
// WaitBlocking), JobDependency tokens, JobSyncObject waitables and JobSignal, JobSchedulerSettings,
// JobThreadParameters, JobWorkerReference, JobThreadContext::ContinueAs,
// SetGlobalAllocator/GetGlobalAllocator.
#pragma once

#include "External/Qv/Jobs/detail/LockFree.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Qv
{
namespace Allocator
{
class ICoreAllocator;
}

namespace Jobs
{

class JobScheduler;
class JobSchedulerImpl;
class JobThreadContext;
class JobGraphNode;
struct JobRecord;
struct ContinuationRecord;
struct JobProfileRecord;
struct ExecutionFrame;

constexpr int32_t kJobNameSize = 16;
constexpr int32_t kDefaultJobPriority = 128;
constexpr int32_t kDefaultJobAffinity = 63;
constexpr int32_t kMaxJobThreads = 32;
constexpr int32_t kDependencyAfterStart = 0;
constexpr int32_t kDependencyAfterCompletion = 1;
constexpr const char* kDefaultJobName = "noname-DefaultEP";
constexpr const char* kDefaultWorkerName = "Job Manager - Job Thread";

using JobFunction = void (*)(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d);
using JobContextFunction = void (*)(JobThreadContext* context, uintptr_t a, uintptr_t b,
                                    uintptr_t c, uintptr_t d);
// Called by a flush with the record's user data, the record, and the flush's argument.
using ContinuationCallback = void (*)(void* userData, ContinuationRecord* record,
                                      uintptr_t argument);
// A poll of a wait: 0 ends the wait, 2 asks for a yield, anything else continues.
using JobPollFunction = int32_t (*)(void* argument);

// ---- The library's global allocator ----------------------------------------------------------

// All memory of the library comes from this allocator unless the settings name another. The
// default allocates from the C library. Install before creating schedulers.
void SetGlobalAllocator(Qv::Allocator::ICoreAllocator* allocator);
Qv::Allocator::ICoreAllocator* GetGlobalAllocator();

// ---- Declarations and arguments --------------------------------------------------------------

// The name field holds a NUL-terminated name of at most 15 characters; only the default
// "noname-DefaultEP" fills all 16 bytes without a terminator, so read it with a bound ("%.16s",
// strnlen).
struct JobDeclaration
{
    char m_name[kJobNameSize];
    int32_t m_priority = kDefaultJobPriority;     // smaller is more urgent
    int32_t m_affinityMask = kDefaultJobAffinity; // only the low 8 bits are used
    uint8_t m_debugBreak = 0;
    uint8_t m_takesContext = 0;    // the entry is a JobContextFunction
    JobFunction m_entry = nullptr; // null: a job that runs nothing

    JobDeclaration();
    explicit JobDeclaration(const char* name, JobFunction entry = nullptr,
                            int32_t priority = kDefaultJobPriority,
                            int32_t affinityMask = kDefaultJobAffinity);
    // Cut to 15 characters and a NUL; null sets the default name.
    void SetName(const char* name);
    void SetEntry(JobFunction entry);
    void SetContextEntry(JobContextFunction entry);
};

// The four arguments of a job as one record. The constructor takes (a, b, c, d) and stores them
// in the order a, d, b, c: callers that build argument records rely on that order.
struct JobArgumentRecord
{
    uintptr_t m_args[4];
    JobArgumentRecord(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) : m_args{a, d, b, c} {}
};

// ---- Tokens ----------------------------------------------------------------------------------

constexpr uint32_t kTokenReleaseJob = 0x80000001u;
constexpr uint32_t kTokenStoreValue = 1;
constexpr uint32_t kTokenCallFunction = 2;
constexpr uint32_t kTokenStoreValueAlt = 3;

struct JobDependency;
using JobDependencyFunction = uintptr_t (*)(uintptr_t target, JobDependency* token);

// A token that does one thing when released: release a job's pending count, store a value, or
// call a function (the last two once an optional counter reaches 0).
struct JobDependency
{
    uint32_t m_tag = 0;
    int32_t* m_counter = nullptr;  // may be null
    uintptr_t m_value = 0;         // a job record, a value to store, or a JobDependencyFunction
    uintptr_t m_target = 0;        // an int32 to store into, or the function's argument
    uintptr_t m_extra[2] = {0, 0}; // generation and identity of the releasing job

    // Performs the token's action; answers the function's result for tag 2, else 0.
    uintptr_t Release();
};
static_assert(sizeof(JobDependency) <= 48, "a token must fit a continuation payload");

// ---- Waitables and handles -------------------------------------------------------------------

// Anything a continuation can wait for. Attach fires the record at once when the condition
// already holds, otherwise queues it to fire when the condition becomes true.
class JobSyncObject
{
public:
    virtual void Attach(ContinuationRecord* record) const = 0;

protected:
    ~JobSyncObject() = default;
};

class JobInstanceHandle : public JobSyncObject
{
public:
    JobInstanceHandle() = default;
    explicit JobInstanceHandle(JobRecord* job);
    JobInstanceHandle(JobRecord* job, uint32_t generation) : m_job(job), m_generation(generation) {}
    JobInstanceHandle(const JobInstanceHandle&) = default;
    JobInstanceHandle& operator=(const JobInstanceHandle&) = default;

    bool IsValid() const { return m_job != nullptr; }
    bool IsDone() const;
    bool operator==(const JobInstanceHandle& other) const;
    bool operator!=(const JobInstanceHandle& other) const { return !(*this == other); }

    // Generation at creation in the low half and the record address (low 32 bits) in the high
    // half, while the job has not started in this handle's lifetime; else 0.
    uint64_t GetProfilingIdentity() const;
    uintptr_t* GetArgument(int32_t index) const;
    JobScheduler* GetScheduler() const;
    JobRecord* GetRecord() const { return m_job; }
    uint32_t GetGeneration() const { return m_generation; }

    // Dispatches a job made by AddJob that has no dependencies.
    void Kick() const;
    // Makes this job wait for other's completion (kind 1) or start (other kinds).
    void AddContinuation(const JobInstanceHandle& other,
                         int32_t kind = kDependencyAfterCompletion) const;
    void AddContinuation(const JobInstanceHandle* other,
                         int32_t kind = kDependencyAfterCompletion) const;
    // As AddContinuation unless a releasing continuation of this job already waits on other's
    // chosen list; answers whether one existed.
    bool AddContinuationOnce(const JobInstanceHandle& other,
                             int32_t kind = kDependencyAfterCompletion) const;
    void AddGroupJobs(const JobInstanceHandle* handles, int32_t count,
                      int32_t kind = kDependencyAfterCompletion) const;
    void AddGroupJobs(const JobInstanceHandle* const* handles, int32_t count,
                      int32_t kind = kDependencyAfterCompletion) const;
    void AddGroupWaitables(const JobSyncObject* const* waitables, int32_t count) const;
    // One releasing continuation attached straight to a continuation list, keeping its
    // generation and checking none: the job waits for the list's next flush.
    void AddGroupJobs(Detail::TaggedListHead& list) const;
    // Raises the pending count and answers a token whose release drops it again.
    JobDependency MakeDependency() const;
    // Releases the token when this job starts (kind other than 1) or completes (kind 1), or at
    // once when that already happened.
    void ReleaseAt(const JobDependency& token, int32_t kind) const;

    // Waits until done, helping when the scheduler is set to help while waiting.
    void Wait(JobPollFunction poll = nullptr, void* pollArgument = nullptr,
              int32_t sleepMs = -1) const;
    // Blocks on a semaphore until done; runs no jobs.
    void WaitBlocking() const;

    void Attach(ContinuationRecord* record) const override;

private:
    JobRecord* m_job = nullptr;
    uint32_t m_generation = 0;
};

// Done-ness of a handle given by pointer: null answers nullAnswer.
bool IsJobDone(const JobInstanceHandle* handle, bool nullAnswer);

// A waitable raised once: continuations attached before fire on Raise, after it at once.
class JobSignal : public JobSyncObject
{
public:
    void Raise();
    bool IsRaised() const { return m_raised.load(std::memory_order_acquire) != 0; }
    // Lowers the flag for another round; continuations still queued stay for the next Raise.
    void Reset() { m_raised.store(0, std::memory_order_release); }
    void Attach(ContinuationRecord* record) const override;

private:
    std::atomic<uint8_t> m_raised{0};
    mutable Detail::TaggedListHead m_list;
};

// ---- Settings --------------------------------------------------------------------------------

using ProfilingCallback = void (*)(const JobProfileRecord* records, int32_t count, void* userData);

enum JobPool : int32_t
{
    JobPool_JobRecords = 0,
    JobPool_ProfileRecords = 1,
    JobPool_ContinuationRecords = 2,
    JobPool_ThreadContexts = 3,
    JobPool_Count = 4,
};

struct JobSchedulerSettings
{
    Qv::Allocator::ICoreAllocator* m_allocator = nullptr; // null: the global allocator
    uint8_t m_helpWhileWaiting = 0;
    uint8_t m_runInline = 0;
    int32_t m_affinityWarnings = 0;
    uint8_t m_profiling = 0;
    ProfilingCallback m_profilingCallback = nullptr;
    void* m_profilingUserData = nullptr;
    int32_t m_priorityQueueCapacity = 128;
    int32_t m_priorityQueueLocalBlocks = 0;
    int32_t m_workerWaitTimeoutMs = 33;
    int32_t m_poolInitial[JobPool_Count] = {64, 2, 32, 32};
    int32_t m_poolGrow[JobPool_Count] = {256, 128, 32, 32};

    // Only queue 0 exists; other numbers change nothing (and read 0).
    void SetPriorityQueueCapacity(int32_t queue, int32_t capacity);
    int32_t GetPriorityQueueCapacity(int32_t queue) const;
    void SetPriorityQueueLocalBlocks(int32_t queue, int32_t blocks);
    int32_t GetPriorityQueueLocalBlocks(int32_t queue) const;
    // Byte amounts divided by the pool's element size give the counts.
    void SetPoolBytes(int32_t pool, int32_t initialBytes, int32_t growBytes);
    int32_t GetPoolInitialCount(int32_t pool) const;
    int32_t GetPoolGrowCount(int32_t pool) const;
    void SetProfiling(bool enabled, ProfilingCallback callback, void* userData);
    static int32_t PoolElementSize(int32_t pool);
};

struct JobThreadParameters
{
    int32_t m_kind = 0;                           // only 0, a local worker thread
    int32_t m_stackSize = 0;                      // 0: the system default
    int32_t m_priority = 0;                       // 0: as created
    int32_t m_processor = -1;                     // ideal processor, -1 none
    int32_t m_affinityMask = kDefaultJobAffinity; // job affinity bits served
    const char* m_name = kDefaultWorkerName;
    uint8_t m_flag = 0;
};

// The result of JobScheduler::AddThread; empty (null scheduler, slot -1) on failure.
struct JobWorkerReference
{
    JobScheduler* m_scheduler = nullptr;
    int32_t m_slot = -1;
    JobThreadParameters m_parameters;

    bool IsValid() const { return m_scheduler != nullptr && m_slot >= 0; }
    uint32_t GetSystemThreadId() const;
    void WaitUntilStarted() const;
    void RequestStop() const;
    void Join() const;
};

// ---- Thread contexts -------------------------------------------------------------------------

// Every thread that runs jobs does so through a context: workers keep one for life, helping
// threads take one for the length of a wait. Entries that take the context may call ContinueAs.
class JobThreadContext
{
public:
    // Turns the running job into a new job in the same lifetime: the handle (same record, same
    // generation) completes only after the new entry has run.
    JobInstanceHandle ContinueAs(const JobDeclaration& declaration, uintptr_t a = 0,
                                 uintptr_t b = 0, uintptr_t c = 0, uintptr_t d = 0);
    JobInstanceHandle ContinueAs(const JobDeclaration& declaration, const JobArgumentRecord& args);
    JobScheduler* GetScheduler() const;
    // The handle of the job this context is running (empty when none).
    JobInstanceHandle GetCurrentJob() const;

    // Runs at most one ready job whose affinity meets mask (the relaxed-affinity warning applies
    // when mask reaches past this context's own mask), then restores the context's mask.
    bool RunOneJob(int32_t affinityMask);

    // Scheduler internals.
    void Execute(JobRecord* job);
    bool RunOneJob();
    void WorkerLoop(JobSignal& stopSignal);

    uint64_t m_poolLink = 0;
    JobSchedulerImpl* m_owner = nullptr;
    int32_t m_affinityMask = 0; // 0 means 63
    ExecutionFrame* m_frame = nullptr;
    std::atomic<uint8_t> m_quit{0};
    std::atomic<uint8_t> m_hasEvent{0}; // set once m_event is valid
    void* m_event = nullptr;            // the wake-up event (a system handle)
    // A worker's slot (-1 for helping threads) and where it starts looking for jobs to steal.
    int32_t m_slot = -1;
    uint32_t m_stealSeed = 0;
};

// ---- The scheduler ---------------------------------------------------------------------------

class JobScheduler
{
public:
    JobScheduler();
    ~JobScheduler();
    JobScheduler(const JobScheduler&) = delete;
    JobScheduler& operator=(const JobScheduler&) = delete;

    bool Init(const JobSchedulerSettings& settings);
    bool InitDefault();
    bool InitDefault(int32_t priorityQueueCapacity);
    void Shutdown();
    bool IsInitialised() const { return m_impl != nullptr; }

    JobWorkerReference AddThread(const JobThreadParameters& parameters);
    void AddThreadsForAllProcessors();
    int32_t GetWorkerCount(bool flag = false) const;
    // The system thread id of the first active worker (lowest slot) that serves the affinity
    // bit; 0 when none does.
    uint32_t GetThreadForAffinityBit(int32_t bit) const;
    void WakeWorkers(bool flag = false);

    JobInstanceHandle AddJob(const JobDeclaration& declaration, uintptr_t a = 0, uintptr_t b = 0,
                             uintptr_t c = 0, uintptr_t d = 0);
    JobInstanceHandle AddJobAfter(const JobDeclaration& declaration, uintptr_t a = 0,
                                  uintptr_t b = 0, uintptr_t c = 0, uintptr_t d = 0);
    JobInstanceHandle AddJobAfter(const JobDeclaration& declaration, const JobArgumentRecord& args);

    // Runs at most one ready job whose affinity meets mask on a temporary context.
    bool RunOneJob(int32_t affinityMask);
    JobThreadContext* AcquireContext();
    void ReleaseContext(JobThreadContext* context);

    JobInstanceHandle ScheduleNode(JobGraphNode& node);
    void ScheduleNodes(JobGraphNode* nodes, int32_t count);
    void ScheduleGraph(JobGraphNode& root);

    bool GetHelpWhileWaiting() const;
    void SetHelpWhileWaiting(bool help);
    bool GetRunInline() const;
    void SetRunInline(bool runInline);
    bool GetProfiling() const;
    void SetProfiling(bool profiling);
    int32_t GetWorkerWaitTimeout() const;
    void SetWorkerWaitTimeout(int32_t milliseconds);
    void AddProfilingCallback(ProfilingCallback callback, void* userData);
    void RemoveProfilingCallback(ProfilingCallback callback, void* userData);
    void FlushProfileRecords();
    // Prints the three ready queues to standard output (for a quiet scheduler).
    void DumpQueues();

    JobSchedulerImpl* GetImpl() const { return m_impl; }

private:
    JobSchedulerImpl* m_impl = nullptr;
    uint8_t m_profiling = 1;
    int32_t m_workerWaitTimeoutMs = 1;
    ProfilingCallback m_profilingCallback = nullptr;
    void* m_profilingUserData = nullptr;
};

} // namespace Jobs
} // namespace Qv

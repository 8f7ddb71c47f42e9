// Internal records of the job scheduler: job records, continuation records, execution frames,
// the ready queues, workers and the scheduler's implementation object.
//
// Ownership: every record comes from one of the scheduler's four lock-free pools and goes back
// to it, job and continuation records through the stock of the thread that takes or returns them
// (see ThreadStock); nothing is freed before shutdown. Fields written at creation are complete
// before the record is published by a push (a swap, or a release store of a queue's bottom);
// fields read by threads that may race with reuse are atomics, and nothing of a job is read after
// it was queued.
#pragma once

#include "External/Qv/Jobs/AtomicAllocator.h"
#include "External/Qv/Jobs/JobProfiling.h"
#include "External/Qv/Jobs/JobScheduler.h"
#include "External/Qv/Thread/Thread.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Platform
{
class CriticalSection;
}

namespace Qv
{
namespace Jobs
{

enum JobFlags : int32_t
{
    JobFlag_PriorityQueue = 2,
    JobFlag_TakesContext = 8,
    JobFlag_DebugBreak = 16,
    JobFlag_LowPriority = 32,
};

// Records are two whole cache lines: one thread fills a record while another runs its
// neighbour, and every line a record spans moves between processors with the job. The identity
// address is the record's own, so it is not stored.
struct alignas(64) JobRecord
{
    Detail::TaggedListHead m_doneList;  // tag: the job's generation
    Detail::TaggedListHead m_startList; // flushed at the first start of each lifetime
    JobSchedulerImpl* m_owner;
    JobProfileRecord* m_profile;
    JobFunction m_entry;
    int32_t m_flags;
    std::atomic<int32_t> m_pendingCount;
    std::atomic<int32_t> m_invocationCount;
    std::atomic<uint32_t> m_identityGeneration;
    uint64_t m_listLink;
    uintptr_t m_args[4];
    std::atomic<uint32_t> m_releasingGeneration;
    uint16_t m_serial;
    uint8_t m_priority;
    uint8_t m_affinity;
    std::atomic<uint64_t> m_releasingIdentity;

    uint32_t Generation() const { return Detail::HeadTag(m_doneList); }
    uint32_t StartGeneration() const { return Detail::HeadTag(m_startList); }
    uint64_t IdentityAddress() const { return reinterpret_cast<uint64_t>(this); }
};
static_assert(sizeof(JobRecord) == 128, "a job record is two cache lines");

constexpr int32_t kJobListLinkOffset = offsetof(JobRecord, m_listLink);

constexpr size_t kPayloadWords = 6;

struct alignas(64) ContinuationRecord
{
    // Header, swapped as one 16-byte word: link, stamp = 2 * record generation + claimed bit.
    uint64_t m_link;
    uint64_t m_stamp;
    std::atomic<ContinuationCallback> m_callback;
    std::atomic<void*> m_userData;
    std::atomic<AtomicAllocator*> m_pool; // null: not pooled
    std::atomic<uint64_t> m_jobGeneration;
    std::atomic<uint64_t> m_jobIdentity;
    std::atomic<uint64_t> m_payload[kPayloadWords];

    uint32_t Stamp() const { return static_cast<uint32_t>(Detail::AtomicLoad64(&m_stamp)); }
    void SetPayload(const JobDependency& token);
    JobDependency GetPayload() const;
};

// Runs the record's callback unless it was claimed, then recycles it. Answers the next link.
ContinuationRecord* FireContinuation(ContinuationRecord* record, uintptr_t argument);
// Fires the record's callback on this thread if it has not fired since generationStamp (the
// stamp read before it was attached); the record stays on its list to be recycled later.
void ClaimContinuation(ContinuationRecord* record, uint32_t generationStamp);
// Detaches a continuation list (advancing its generation) and fires every record on it.
void FlushContinuationList(Detail::TaggedListHead& list, uintptr_t argument);
// Pushes keeping the generation.
inline uint32_t AttachToList(Detail::TaggedListHead& list, ContinuationRecord* record)
{
    return Detail::ListAttach(list, record, 0);
}
// Attaches to a job's done or start list under generation, with the attach-and-recheck rule.
void AttachToJobList(Detail::TaggedListHead& list, uint32_t generation, ContinuationRecord* record);

struct ExecutionFrame
{
    JobRecord* m_job = nullptr;
    JobProfileRecord* m_profile = nullptr;
    uint8_t m_runAgain = 0;
    ExecutionFrame* m_previous = nullptr;
};

// A waitable whose condition is "the list holds something": attach queues and flushes when true.
class JobList : public JobSyncObject
{
public:
    void Push(JobRecord* job);
    JobRecord* Pop();
    bool IsEmpty() const { return Detail::HeadEmpty(m_jobs); }
    // Wakes the waiters when there are any and jobs are queued.
    void NotifyIfNeeded();
    void Attach(ContinuationRecord* record) const override;
    JobRecord* First() const
    {
        return reinterpret_cast<JobRecord*>(Detail::AtomicLoad64(&m_jobs.m_first));
    }

    mutable Detail::TaggedListHead m_jobs;
    mutable Detail::TaggedListHead m_waiters;
};

struct alignas(16) PriorityEntry
{
    uint64_t m_job; // 0: free
    uint64_t m_key; // serial << 16 | priority << 8 | affinity
};

struct PriorityIndexElement
{
    uint64_t m_slot;
    uint64_t m_link;
};

class PriorityJobQueue : public JobSyncObject
{
public:
    bool Init(Qv::Allocator::ICoreAllocator* allocator, int32_t capacity, int32_t localBlocks);
    void Destroy(Qv::Allocator::ICoreAllocator* allocator);
    // False when every shared slot is taken.
    bool Push(JobRecord* job);
    JobRecord* Pop(int32_t mask);
    bool IsEmpty() const { return m_entryCount.load(std::memory_order_acquire) == 0; }
    void NotifyIfNeeded();
    void Attach(ContinuationRecord* record) const override;

    std::atomic<int32_t> m_entryCount{0};
    PriorityEntry* m_entries = nullptr;
    int32_t m_capacity = 0;
    int32_t m_localBlocks = 0;
    std::atomic<uint16_t> m_lastSerial{0};
    mutable Detail::TaggedListHead m_waiters;
    Detail::TaggedListHead m_freeIndices;
    PriorityIndexElement* m_indexElements = nullptr;

private:
    int32_t findBest(int32_t mask, uint64_t& job, uint64_t& key) const;
};

// The count of threads inside the worker loop or a help call; waitable for "no thread busy".
class BusyCounter : public JobSyncObject
{
public:
    void Increment() { m_count.fetch_add(1, std::memory_order_acq_rel); }
    void Decrement();
    void Attach(ContinuationRecord* record) const override;

    std::atomic<int32_t> m_count{0};
    mutable Detail::TaggedListHead m_waiters;
};

class ProfilingCallbackList
{
public:
    struct Entry
    {
        Entry* m_next;
        ProfilingCallback m_callback;
        void* m_userData;
        std::atomic<uint8_t> m_enabled;
    };
    void Add(ProfilingCallback callback, void* userData);
    void Remove(ProfilingCallback callback, void* userData);
    void Call(const JobProfileRecord* records, int32_t count);
    bool HasEnabled() const;
    void FreeAll(Qv::Allocator::ICoreAllocator* allocator);

    std::atomic<Entry*> m_head{nullptr};
    Qv::Allocator::ICoreAllocator* m_allocator = nullptr;
    Platform::CriticalSection* m_lock = nullptr;
};

namespace Detail
{

// A worker's own ready jobs (a Chase-Lev deque of fixed capacity): the owner pushes and pops at
// the bottom without a swap, other threads steal the oldest at the top with one swap. Only the
// owner pushes; anyone may steal.
class WorkDeque
{
public:
    static constexpr int64_t kCapacity = 4096;

    // False when full.
    bool Push(JobRecord* job);
    JobRecord* Pop();
    JobRecord* Steal();
    // Takes up to most of the oldest jobs, at most half of those queued, with one swap. Only
    // for queues whose owner never pops (the owner's pop assumes thieves take one at a time).
    int32_t StealBatch(JobRecord** jobs, int32_t most);
    bool IsEmpty() const
    {
        return m_bottom.load(std::memory_order_seq_cst) <= m_top.load(std::memory_order_seq_cst);
    }

private:
    alignas(64) std::atomic<int64_t> m_top{0};
    alignas(64) std::atomic<int64_t> m_bottom{0};
    int64_t m_topSeen = 0; // the owner's last look at m_top: a lower bound, so Push rarely reads it
    alignas(64) std::atomic<JobRecord*> m_slots[kCapacity] = {};
};

// What one thread keeps for itself in a scheduler: its own ready jobs and stocks of job and
// continuation records. Worker i owns stock i; other threads that submit claim one of the
// remaining stocks on first use (first come, while any is free) and keep it.
struct alignas(64) ThreadStock
{
    std::atomic<uint64_t> m_owner{0}; // 0: free (stocks of other threads only)
    AtomicAllocatorCache m_jobCache;
    AtomicAllocatorCache m_continuationCache;
    // Serials taken from the shared counter a block at a time (with two or more workers).
    uint32_t m_serialNext = 0;
    uint32_t m_serialEnd = 0;
    WorkDeque m_deque;
};

constexpr uint32_t kSerialBlock = 64;
constexpr int32_t kStealBatch = 16;

constexpr int32_t kOtherThreadStocks = 8;
constexpr int32_t kThreadStocks = kMaxJobThreads + kOtherThreadStocks;

class LocalJobThread : public Qv::Thread::IRunnable
{
public:
    ~LocalJobThread() override = default;
    intptr_t Run(void* context) override;

    std::atomic<uint8_t> m_active{0};
    JobSignal m_startSignal;
    JobSignal m_stopSignal;
    Qv::Thread::Thread m_thread;
    JobSchedulerImpl* m_owner = nullptr;
    JobThreadContext* m_context = nullptr;
    JobThreadParameters m_parameters;
    char m_name[64] = {};
    // The job affinity bits this worker serves (all for 0), readable by any thread.
    std::atomic<int32_t> m_servedMask{0};
};
} // namespace Detail

class JobSchedulerImpl
{
public:
    bool Init(JobScheduler* owner, const JobSchedulerSettings& settings);
    void Shutdown();

    JobRecord* CreateJob(const JobDeclaration& declaration, const uintptr_t* args);
    void InitJob(JobRecord* job, const JobDeclaration& declaration, const uintptr_t* args);
    void Dispatch(JobRecord* job);
    JobThreadContext* AcquireContext();
    void ReleaseContext(JobThreadContext* context);
    ContinuationRecord* TakeContinuation(ContinuationCallback callback, void* userData);
    // Blocks on a semaphore until the waitable fires; runs no jobs.
    void WaitOn(const JobSyncObject& waitable);
    bool RunOneJob(int32_t mask);
    void FlushProfileRecords();
    void DumpQueues();
    void AttachProfile(JobRecord* job, const JobDeclaration& declaration);
    // True when no queue, shared or a worker's own, holds a job.
    bool QueuesEmpty() const;
    // The next job for a thread with this mask: the priority queue, the thread's own jobs (a
    // worker's), the shared normal list, other workers' jobs, then the low list.
    JobRecord* PopReady(int32_t mask, JobThreadContext* context = nullptr);
    // Wakes one sleeping worker that serves affinity (0x100: any worker) unless a worker is
    // already looking for work.
    void NotifyWorkers(int32_t affinity);
    // Wakes one sleeping worker that serves affinity; false when none sleeps.
    bool WakeOneWorker(int32_t affinity);
    void WakeAllWorkers();
    void FreeJob(JobRecord* job);
    // The calling thread's stock in this scheduler: a worker's own, else the one this thread
    // claimed (claiming one when asked to and one is free); null when it has none.
    Detail::ThreadStock* StockOfThisThread(bool claim);
    // A job's serial: the shared counter + 1, taken a block at a time per thread while there
    // are two or more workers (then creation order across threads no longer binds).
    uint16_t NextSerial();

    Qv::Allocator::ICoreAllocator* m_allocator = nullptr;
    JobScheduler* m_owner = nullptr;
    PriorityJobQueue m_priorityQueue;
    JobList m_normalList;
    std::atomic<uint8_t> m_profiling{0};
    AtomicAllocator m_jobPool;
    AtomicAllocator m_profilePool;
    AtomicAllocator m_continuationPool;
    AtomicAllocator m_contextPool;
    Detail::TaggedListHead m_pendingProfiles;
    // Apart from the busy count, which idle workers change all the time.
    alignas(64) std::atomic<int32_t> m_serialCounter{0};
    alignas(64) BusyCounter m_busy;
    JobList m_lowList;
    JobThreadParameters m_threadParameters[kMaxJobThreads];
    std::atomic<uint8_t> m_helpWhileWaiting{0};
    std::atomic<uint8_t> m_runInline{0};
    int32_t m_affinityWarnings = 0;
    ProfilingCallbackList m_callbacks;
    Detail::LocalJobThread* m_threads = nullptr;
    std::atomic<int32_t> m_workerWaitTimeoutMs{33};

    // Workers keep their own jobs only while there are two or more of them: with one worker the
    // shared queues give the exact orders.
    std::atomic<int32_t> m_workerCount{0};
    Detail::ThreadStock* m_stocks = nullptr;
    uint64_t m_instance = 0; // unique per initialisation: tells a thread's claim is current
    // Bit i: worker i sleeps (or is about to); a waker clears the bit before it signals.
    alignas(64) std::atomic<uint32_t> m_sleepMask{0};
    // Workers looking for work (spinning or just woken): while one looks, pushes wake nobody.
    alignas(64) std::atomic<int32_t> m_searching{0};
};

constexpr int32_t kAnyWorker = 0x100;

// Engine-independent helpers shared by the scheduler's files.
void* LibraryAlloc(Qv::Allocator::ICoreAllocator* allocator, size_t size, const char* name,
                   uint32_t alignment);
void LibraryFree(Qv::Allocator::ICoreAllocator* allocator, void* block);
// The release callback of dependencies: drops one pending count of the job (user data).
void ReleaseJobCallback(void* userData, ContinuationRecord* record, uintptr_t argument);
// Drops count pending counts of the job; the release that brings it to 0 dispatches it.
void ReleaseJobPending(JobRecord* job, uint64_t releasingGeneration, uint64_t releasingIdentity,
                       int32_t count = 1);
// The poll of every wait: 0 ends the wait, else the poll function's answer (2 without one).
int32_t PollWait(JobPollFunction poll, void* argument, int32_t sleepMs, int64_t startTime);
// Relaxed-affinity warning check, once a second at most across all threads.
void CheckAffinityWarning(int32_t warnings, int32_t requestedMask, int32_t contextMask);
// Stamps and queues profile data around an execution.
void ProfileStart(JobRecord* job, JobProfileRecord* record);
void ProfileEnd(JobSchedulerImpl* impl, JobProfileRecord* record);

} // namespace Jobs
} // namespace Qv

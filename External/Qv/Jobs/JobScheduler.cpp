// The job scheduler's core: the library allocator, continuation records, the ready queues, job
// creation, dispatch and execution, thread contexts, workers and the scheduler's lifetime.
//
// Invariant behind completion: a job's done-list generation advances exactly once per lifetime,
// in the flush that completes it, and a continuation record fires its callback exactly once:
// either the flush that detaches it or the attaching thread's claim runs it, decided by one
// 16-byte swap of the record's {link, stamp} header.
#include "External/Qv/Jobs/detail/JobSchedulerImpl.h"

#include "External/Qv/Allocator/ICoreAllocator.h"
#include "External/Qv/Thread/Semaphore.h"
#include "Platform/System/System.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace Qv
{
namespace Jobs
{

// ---- The library's global allocator ----------------------------------------------------------

namespace
{

class MallocAllocator final : public Qv::Allocator::ICoreAllocator
{
public:
    void* Alloc(size_t size, const char*, uint32_t, uint32_t alignment, uint32_t) override
    {
        size_t align = alignment < 16 ? 16 : alignment;
        size_t rounded = (size + align - 1) / align * align;
        return std::aligned_alloc(align, rounded ? rounded : align);
    }
    void* Alloc(size_t size, const char* name, uint32_t flags) override
    {
        return Alloc(size, name, flags, 16, 0);
    }
    void Free(void* block, size_t) override { std::free(block); }
};

MallocAllocator s_mallocAllocator;
std::atomic<Qv::Allocator::ICoreAllocator*> s_globalAllocator{nullptr};

} // namespace

void SetGlobalAllocator(Qv::Allocator::ICoreAllocator* allocator)
{
    s_globalAllocator.store(allocator, std::memory_order_release);
}

Qv::Allocator::ICoreAllocator* GetGlobalAllocator()
{
    Qv::Allocator::ICoreAllocator* allocator = s_globalAllocator.load(std::memory_order_acquire);
    return allocator ? allocator : &s_mallocAllocator;
}

void* LibraryAlloc(Qv::Allocator::ICoreAllocator* allocator, size_t size, const char* name,
                   uint32_t alignment)
{
    if (!allocator)
        allocator = GetGlobalAllocator();
    void* block = allocator->Alloc(size, name, 1, alignment);
    if (!block)
        Platform::fatal("Qv::Jobs: out of memory allocating %zu bytes for %s", size, name);
    return block;
}

void LibraryFree(Qv::Allocator::ICoreAllocator* allocator, void* block)
{
    if (!block)
        return;
    if (!allocator)
        allocator = GetGlobalAllocator();
    allocator->Free(block);
}

// ---- Declarations ----------------------------------------------------------------------------

JobDeclaration::JobDeclaration()
{
    SetName(nullptr);
}

JobDeclaration::JobDeclaration(const char* name, JobFunction entry, int32_t priority,
                               int32_t affinityMask)
    : m_priority(priority), m_affinityMask(affinityMask), m_entry(entry)
{
    SetName(name);
}

void JobDeclaration::SetName(const char* name)
{
    std::memset(m_name, 0, sizeof(m_name));
    if (!name)
    {
        // The default is the one name that fills the whole field.
        std::memcpy(m_name, kDefaultJobName, kJobNameSize);
        return;
    }
    // A given name keeps at most 15 characters and always ends with a NUL.
    std::memcpy(m_name, name, strnlen(name, kJobNameSize - 1));
}

void JobDeclaration::SetEntry(JobFunction entry)
{
    m_entry = entry;
    m_takesContext = 0;
}

void JobDeclaration::SetContextEntry(JobContextFunction entry)
{
    m_entry = reinterpret_cast<JobFunction>(reinterpret_cast<void (*)()>(entry));
    m_takesContext = 1;
}

// ---- Worker identity -------------------------------------------------------------------------

namespace
{
// The context of the worker loop running on this thread (null on other threads).
thread_local JobThreadContext* s_workerContext = nullptr;

// This thread's worker context when it is a worker of impl.
JobThreadContext* WorkerOf(const JobSchedulerImpl* impl)
{
    JobThreadContext* context = s_workerContext;
    return context && context->m_owner == impl ? context : nullptr;
}

// The stock this (non-worker) thread claimed last, with the scheduler instance it belongs to;
// compared, never followed, until the instance matches the live scheduler asking.
struct ClaimedStock
{
    const JobSchedulerImpl* m_impl = nullptr;
    uint64_t m_instance = 0;
    Detail::ThreadStock* m_stock = nullptr;
};
thread_local ClaimedStock s_claimedStock;

std::atomic<uint64_t> s_instanceCounter{0};
} // namespace

uint16_t JobSchedulerImpl::NextSerial()
{
    if (m_workerCount.load(std::memory_order_relaxed) >= 2)
    {
        if (Detail::ThreadStock* stock = StockOfThisThread(true))
        {
            if (stock->m_serialNext == stock->m_serialEnd)
            {
                stock->m_serialNext = static_cast<uint32_t>(m_serialCounter.fetch_add(
                                          static_cast<int32_t>(Detail::kSerialBlock))) +
                                      1u;
                stock->m_serialEnd = stock->m_serialNext + Detail::kSerialBlock;
            }
            return static_cast<uint16_t>(stock->m_serialNext++);
        }
    }
    return static_cast<uint16_t>(m_serialCounter.fetch_add(1) + 1);
}

Detail::ThreadStock* JobSchedulerImpl::StockOfThisThread(bool claim)
{
    if (JobThreadContext* worker = WorkerOf(this); worker && worker->m_slot >= 0)
        return &m_stocks[worker->m_slot];
    ClaimedStock& claimed = s_claimedStock;
    if (claimed.m_impl == this && claimed.m_instance == m_instance)
        return claimed.m_stock;
    if (!claim)
        return nullptr;
    claimed = ClaimedStock{this, m_instance, nullptr};
    const uint64_t key = reinterpret_cast<uint64_t>(&claimed);
    for (int32_t i = kMaxJobThreads; i < Detail::kThreadStocks && !claimed.m_stock; ++i)
    {
        uint64_t free = 0;
        if (m_stocks[i].m_owner.compare_exchange_strong(free, key, std::memory_order_acq_rel))
            claimed.m_stock = &m_stocks[i];
    }
    return claimed.m_stock;
}

// ---- Continuation records --------------------------------------------------------------------

void ContinuationRecord::SetPayload(const JobDependency& token)
{
    m_payload[0].store(token.m_tag, std::memory_order_relaxed);
    m_payload[1].store(reinterpret_cast<uint64_t>(token.m_counter), std::memory_order_relaxed);
    m_payload[2].store(token.m_value, std::memory_order_relaxed);
    m_payload[3].store(token.m_target, std::memory_order_relaxed);
    m_payload[4].store(token.m_extra[0], std::memory_order_relaxed);
    m_payload[5].store(token.m_extra[1], std::memory_order_relaxed);
}

JobDependency ContinuationRecord::GetPayload() const
{
    JobDependency token;
    token.m_tag = static_cast<uint32_t>(m_payload[0].load(std::memory_order_relaxed));
    token.m_counter = reinterpret_cast<int32_t*>(m_payload[1].load(std::memory_order_relaxed));
    token.m_value = m_payload[2].load(std::memory_order_relaxed);
    token.m_target = m_payload[3].load(std::memory_order_relaxed);
    token.m_extra[0] = m_payload[4].load(std::memory_order_relaxed);
    token.m_extra[1] = m_payload[5].load(std::memory_order_relaxed);
    return token;
}

namespace
{
Detail::TaggedListHead& Header(ContinuationRecord* record)
{
    return *reinterpret_cast<Detail::TaggedListHead*>(record);
}
} // namespace

ContinuationRecord* FireContinuation(ContinuationRecord* record, uintptr_t argument)
{
    Detail::TaggedListHead& header = Header(record);
    Detail::HeadValue v = Detail::LoadHead(header);
    while (!Detail::SwapHead(header, v, 0, static_cast<uint32_t>((v.tag & ~1ull) + 2)))
        Detail::CpuPause();
    if ((v.tag & 1) == 0)
    {
        ContinuationCallback callback = record->m_callback.load(std::memory_order_acquire);
        if (callback)
            callback(record->m_userData.load(std::memory_order_relaxed), record, argument);
    }
    record->m_callback.store(nullptr, std::memory_order_relaxed);
    if (AtomicAllocator* pool = record->m_pool.load(std::memory_order_relaxed))
    {
        // A worker's context is valid while its loop runs, so its scheduler is alive.
        JobThreadContext* worker = s_workerContext;
        if (worker && worker->m_slot >= 0 && pool == &worker->m_owner->m_continuationPool)
            pool->Free(worker->m_owner->m_stocks[worker->m_slot].m_continuationCache, record);
        else
            pool->Free(record);
    }
    return reinterpret_cast<ContinuationRecord*>(v.first);
}

void ClaimContinuation(ContinuationRecord* record, uint32_t generationStamp)
{
    // Everything the callback needs is copied before the claim: once claimed, a concurrent
    // flush may recycle the record at any moment.
    ContinuationRecord copy;
    Detail::TaggedListHead& header = Header(record);
    Detail::HeadValue v = Detail::LoadHead(header);
    for (;;)
    {
        if ((static_cast<uint32_t>(v.tag) & ~1u) != generationStamp || (v.tag & 1) != 0)
            return; // fired (or claimed) already
        copy.m_callback.store(record->m_callback.load(std::memory_order_acquire));
        copy.m_userData.store(record->m_userData.load(std::memory_order_relaxed));
        copy.m_jobGeneration.store(record->m_jobGeneration.load(std::memory_order_relaxed));
        copy.m_jobIdentity.store(record->m_jobIdentity.load(std::memory_order_relaxed));
        for (size_t i = 0; i < kPayloadWords; ++i)
            copy.m_payload[i].store(record->m_payload[i].load(std::memory_order_relaxed));
        if (Detail::SwapHead(header, v, v.first, v.tag | 1))
            break;
        Detail::CpuPause();
    }
    copy.m_link = 0;
    copy.m_stamp = 0;
    copy.m_pool.store(nullptr);
    if (ContinuationCallback callback = copy.m_callback.load())
        callback(copy.m_userData.load(), &copy, 0);
}

void FlushContinuationList(Detail::TaggedListHead& list, uintptr_t argument)
{
    ContinuationRecord* record = static_cast<ContinuationRecord*>(Detail::ListTakeAll(list));
    while (record)
        record = FireContinuation(record, argument);
}

void AttachToJobList(Detail::TaggedListHead& list, uint32_t generation, ContinuationRecord* record)
{
    if (Detail::HeadTag(list) != generation)
    {
        FireContinuation(record, 0);
        return;
    }
    const uint32_t stamp = record->Stamp() & ~1u;
    AttachToList(list, record);
    // Completed meanwhile: the record may sit on the flushed chain or on the next lifetime's
    // list; the claim decides against the flush which of the two runs it.
    if (Detail::HeadTag(list) != generation)
        ClaimContinuation(record, stamp);
}

// ---- Waitables -------------------------------------------------------------------------------

void JobSignal::Raise()
{
    m_raised.store(1, std::memory_order_release);
    FlushContinuationList(m_list, 0);
}

void JobSignal::Attach(ContinuationRecord* record) const
{
    AttachToList(m_list, record);
    if (IsRaised())
        FlushContinuationList(m_list, 0);
}

void JobList::Push(JobRecord* job)
{
    Detail::ListPush(m_jobs, job, kJobListLinkOffset);
    NotifyIfNeeded();
}

JobRecord* JobList::Pop()
{
    return static_cast<JobRecord*>(Detail::ListPop(m_jobs, kJobListLinkOffset));
}

void JobList::NotifyIfNeeded()
{
    if (!Detail::HeadEmpty(m_waiters) && !IsEmpty())
        FlushContinuationList(m_waiters, 0);
}

void JobList::Attach(ContinuationRecord* record) const
{
    AttachToList(m_waiters, record);
    if (!IsEmpty())
        FlushContinuationList(m_waiters, 0);
}

void BusyCounter::Decrement()
{
    if (m_count.fetch_sub(1, std::memory_order_acq_rel) == 1)
        FlushContinuationList(m_waiters, 0);
}

void BusyCounter::Attach(ContinuationRecord* record) const
{
    AttachToList(m_waiters, record);
    if (m_count.load(std::memory_order_acquire) == 0)
        FlushContinuationList(m_waiters, 0);
}

// ---- The priority queue ----------------------------------------------------------------------

namespace
{
constexpr int32_t kLocalBlockEntries = 16;
constexpr int32_t kIndexLinkOffset = offsetof(PriorityIndexElement, m_link);
} // namespace

bool PriorityJobQueue::Init(Qv::Allocator::ICoreAllocator* allocator, int32_t capacity,
                            int32_t localBlocks)
{
    m_capacity = capacity > 0 ? capacity : 1;
    m_localBlocks = localBlocks > 0 ? localBlocks : 0;
    const size_t entries =
        static_cast<size_t>(m_capacity) + static_cast<size_t>(kLocalBlockEntries) * m_localBlocks;
    m_entries = static_cast<PriorityEntry*>(LibraryAlloc(allocator, entries * sizeof(PriorityEntry),
                                                         "Qv::Jobs::PriorityJobQueue::Entry", 128));
    std::memset(static_cast<void*>(m_entries), 0, entries * sizeof(PriorityEntry));
    m_indexElements = static_cast<PriorityIndexElement*>(
        LibraryAlloc(allocator, sizeof(PriorityIndexElement) * m_capacity,
                     "Qv::Jobs::PriorityJobQueue::IndexListElement", 16));
    for (int32_t i = m_capacity - 1; i >= 0; --i)
    {
        m_indexElements[i].m_slot = static_cast<uint64_t>(i);
        m_indexElements[i].m_link = 0;
        Detail::ListPush(m_freeIndices, &m_indexElements[i], kIndexLinkOffset);
    }
    m_entryCount.store(0);
    return true;
}

void PriorityJobQueue::Destroy(Qv::Allocator::ICoreAllocator* allocator)
{
    LibraryFree(allocator, m_indexElements);
    LibraryFree(allocator, m_entries);
    m_indexElements = nullptr;
    m_entries = nullptr;
}

void PriorityJobQueue::NotifyIfNeeded()
{
    if (!Detail::HeadEmpty(m_waiters) && !IsEmpty())
        FlushContinuationList(m_waiters, 0);
}

void PriorityJobQueue::Attach(ContinuationRecord* record) const
{
    AttachToList(m_waiters, record);
    if (!IsEmpty())
        FlushContinuationList(m_waiters, 0);
}

bool PriorityJobQueue::Push(JobRecord* job)
{
    auto* element =
        static_cast<PriorityIndexElement*>(Detail::ListPop(m_freeIndices, kIndexLinkOffset));
    if (!element)
    {
        NotifyIfNeeded(); // let the workers drain the queue
        return false;
    }
    m_lastSerial.store(job->m_serial, std::memory_order_relaxed);
    const uint64_t key = (static_cast<uint64_t>(job->m_serial) << 16) |
                         (static_cast<uint64_t>(job->m_priority) << 8) | job->m_affinity;
    PriorityEntry& entry = m_entries[element->m_slot];
    // The key lands before the job: a reader that sees the job sees its key.
    Detail::AtomicStore64(&entry.m_key, key);
    Detail::AtomicStore64(&entry.m_job, reinterpret_cast<uint64_t>(job));
    m_entryCount.fetch_add(1, std::memory_order_acq_rel);
    NotifyIfNeeded();
    return true;
}

// The search keeps the best entry per lane (even and odd positions, as a two-wide vector search
// would): ties inside a lane keep the first found, and the even lane wins only when strictly
// smaller. Keys compare with the affinity byte masked off, so the serial dominates.
int32_t PriorityJobQueue::findBest(int32_t mask, uint64_t& job, uint64_t& key) const
{
    int32_t best[2] = {-1, -1};
    uint32_t bestKey[2] = {0, 0};
    uint64_t bestJob[2] = {0, 0};
    uint64_t bestFull[2] = {0, 0};
    auto consider = [&](int32_t position)
    {
        const PriorityEntry& entry = m_entries[position];
        const uint64_t j = Detail::AtomicLoad64(&entry.m_job);
        if (!j)
            return;
        const uint64_t k = Detail::AtomicLoad64(&entry.m_key);
        if ((k & static_cast<uint64_t>(mask) & 0xFF) == 0)
            return;
        const uint32_t ordered = static_cast<uint32_t>(k) & ~0xFFu;
        const int lane = position & 1;
        if (best[lane] < 0 || ordered < bestKey[lane])
        {
            best[lane] = position;
            bestKey[lane] = ordered;
            bestJob[lane] = j;
            bestFull[lane] = k;
        }
    };
    for (int32_t i = 0; i < m_capacity; ++i)
        consider(i);
    for (int32_t b = 0; b < m_localBlocks; ++b)
    {
        consider(m_capacity + kLocalBlockEntries * b);
        consider(m_capacity + kLocalBlockEntries * b + 1);
    }
    int lane;
    if (best[0] < 0 && best[1] < 0)
        return -1;
    if (best[0] < 0)
        lane = 1;
    else if (best[1] < 0)
        lane = 0;
    else
        lane = bestKey[0] < bestKey[1] ? 0 : 1;
    job = bestJob[lane];
    key = bestFull[lane];
    return best[lane];
}

JobRecord* PriorityJobQueue::Pop(int32_t mask)
{
    for (;;)
    {
        if (m_entryCount.load(std::memory_order_acquire) == 0)
            return nullptr;
        uint64_t job = 0;
        uint64_t key = 0;
        const int32_t position = findBest(mask, job, key);
        if (position < 0)
            return nullptr;
        PriorityEntry& entry = m_entries[position];
        uint64_t expectedJob = job;
        uint64_t expectedKey = key;
        if (!Platform::compareExchange128(&entry, expectedJob, expectedKey, 0, key))
        {
            Detail::CpuPause();
            continue; // lost it (or read a torn pair): search again
        }
        if (position < m_capacity)
            Detail::ListPush(m_freeIndices, &m_indexElements[position], kIndexLinkOffset);
        m_entryCount.fetch_sub(1, std::memory_order_acq_rel);
        JobRecord* record = reinterpret_cast<JobRecord*>(job);
        Detail::AtomicStore64(&record->m_listLink, 0);
        return record;
    }
}

// ---- Jobs ------------------------------------------------------------------------------------

namespace
{

void ApplyDeclaration(JobSchedulerImpl* impl, JobRecord* job, const JobDeclaration& declaration,
                      const uintptr_t* args)
{
    const int32_t priority = declaration.m_priority;
    const int32_t mask = declaration.m_affinityMask;
    const bool hasEntry = declaration.m_entry != nullptr;
    job->m_priority = hasEntry ? static_cast<uint8_t>(priority) : 0;
    job->m_affinity = static_cast<uint8_t>(mask & 0xFF);
    job->m_serial = impl->NextSerial();
    job->m_entry = declaration.m_entry;
    int32_t flags = 0;
    if (declaration.m_takesContext)
        flags |= JobFlag_TakesContext;
    if (declaration.m_debugBreak)
        flags |= JobFlag_DebugBreak;
    if (mask != kDefaultJobAffinity || priority < kDefaultJobPriority || !hasEntry)
        flags |= JobFlag_PriorityQueue;
    else if (priority > kDefaultJobPriority)
        flags |= JobFlag_LowPriority;
    job->m_flags = flags;
    for (int i = 0; i < 4; ++i)
        job->m_args[i] = args ? args[i] : 0;
    job->m_releasingGeneration.store(0, std::memory_order_relaxed);
    job->m_releasingIdentity.store(0, std::memory_order_relaxed);
}

} // namespace

void JobSchedulerImpl::InitJob(JobRecord* job, const JobDeclaration& declaration,
                               const uintptr_t* args)
{
    job->m_invocationCount.store(0, std::memory_order_relaxed);
    job->m_identityGeneration.store(job->StartGeneration(), std::memory_order_relaxed);
    // Records never change schedulers: written once, so readers of old handles see no change.
    if (job->m_owner != this)
        job->m_owner = this;
    job->m_pendingCount.store(0, std::memory_order_relaxed);
    job->m_profile = nullptr;
    ApplyDeclaration(this, job, declaration, args);
    if (m_profiling.load(std::memory_order_relaxed))
        AttachProfile(job, declaration);
}

JobRecord* JobSchedulerImpl::CreateJob(const JobDeclaration& declaration, const uintptr_t* args)
{
    Detail::ThreadStock* stock = StockOfThisThread(true);
    JobRecord* job =
        static_cast<JobRecord*>(stock ? m_jobPool.Alloc(stock->m_jobCache) : m_jobPool.Alloc());
    if (!job)
        Platform::fatal("Qv::Jobs: the job-record pool could not grow");
    InitJob(job, declaration, args);
    return job;
}

void JobSchedulerImpl::Dispatch(JobRecord* job)
{
    if (m_runInline.load(std::memory_order_relaxed))
    {
        JobThreadContext* context = AcquireContext();
        context->Execute(job);
        ReleaseContext(context);
        return;
    }
    // Read before the push: once queued, the job may run and its record be reused at once.
    const int32_t affinity = job->m_affinity;
    if (job->m_flags & JobFlag_PriorityQueue)
    {
        if (m_priorityQueue.Push(job))
        {
            NotifyWorkers(affinity);
            return;
        }
        if (JobThreadContext* worker = WorkerOf(this))
        {
            // A worker waiting for the queue to drain may be waiting for itself (it can be the
            // only one): it drains the queue itself, and runs the job here once it finds
            // nothing it may take.
            for (;;)
            {
                if (!worker->RunOneJob())
                {
                    worker->Execute(job);
                    return;
                }
                if (m_priorityQueue.Push(job))
                {
                    NotifyWorkers(affinity);
                    return;
                }
            }
        }
        const LongWaitCallback longWait = GetLongWaitCallback();
        const int64_t start = longWait ? Platform::performanceCounter() : 0;
        const int64_t limit = Platform::performanceFrequency() * 12;
        for (;;)
        {
            if (m_helpWhileWaiting.load(std::memory_order_relaxed) && RunOneJob(63))
            {
                if (m_priorityQueue.Push(job))
                {
                    NotifyWorkers(affinity);
                    return;
                }
                continue;
            }
            if (longWait && Platform::performanceCounter() - start >= limit && !longWait())
            {
                // Giving up on the queue must not lose the job: its handle would never
                // complete. It runs here, on the submitting thread, instead.
                JobThreadContext* context = AcquireContext();
                context->Execute(job);
                ReleaseContext(context);
                return;
            }
            Platform::sleep(0, true);
            if (m_priorityQueue.Push(job))
            {
                NotifyWorkers(affinity);
                return;
            }
        }
    }
    if (job->m_flags & JobFlag_LowPriority)
    {
        m_lowList.Push(job);
    }
    else
    {
        // A thread keeps the jobs it makes ready where workers can steal them; with fewer than
        // two workers every job goes to the shared list, which keeps the exact order.
        Detail::ThreadStock* stock =
            m_workerCount.load(std::memory_order_relaxed) >= 2 ? StockOfThisThread(true) : nullptr;
        if (!stock || !stock->m_deque.Push(job))
            m_normalList.Push(job);
    }
    NotifyWorkers(kAnyWorker);
}

// ---- Workers' own queues ---------------------------------------------------------------------

bool Detail::WorkDeque::Push(JobRecord* job)
{
    const int64_t bottom = m_bottom.load(std::memory_order_relaxed);
    if (bottom - m_topSeen >= kCapacity)
    {
        m_topSeen = m_top.load(std::memory_order_acquire);
        if (bottom - m_topSeen >= kCapacity)
            return false;
    }
    m_slots[bottom & (kCapacity - 1)].store(job, std::memory_order_relaxed);
    m_bottom.store(bottom + 1, std::memory_order_release);
    return true;
}

JobRecord* Detail::WorkDeque::Pop()
{
    if (IsEmpty())
        return nullptr;
    const int64_t bottom = m_bottom.load(std::memory_order_relaxed) - 1;
    m_bottom.store(bottom, std::memory_order_seq_cst);
    int64_t top = m_top.load(std::memory_order_seq_cst);
    if (top > bottom)
    {
        m_bottom.store(bottom + 1, std::memory_order_seq_cst);
        return nullptr;
    }
    JobRecord* job = m_slots[bottom & (kCapacity - 1)].load(std::memory_order_relaxed);
    if (top == bottom)
    {
        // The last job: race the thieves for it.
        if (!m_top.compare_exchange_strong(top, top + 1, std::memory_order_seq_cst))
            job = nullptr;
        m_bottom.store(bottom + 1, std::memory_order_seq_cst);
    }
    return job;
}

int32_t Detail::WorkDeque::StealBatch(JobRecord** jobs, int32_t most)
{
    int64_t top = m_top.load(std::memory_order_seq_cst);
    const int64_t bottom = m_bottom.load(std::memory_order_seq_cst);
    const int64_t available = bottom - top;
    if (available <= 0)
        return 0;
    int64_t count = (available + 1) / 2;
    if (count > most)
        count = most;
    // The slots stay put until top moves past them: the owner only overwrites slots below top.
    for (int64_t k = 0; k < count; ++k)
        jobs[k] = m_slots[(top + k) & (kCapacity - 1)].load(std::memory_order_relaxed);
    if (!m_top.compare_exchange_strong(top, top + count, std::memory_order_seq_cst))
        return 0;
    return static_cast<int32_t>(count);
}

JobRecord* Detail::WorkDeque::Steal()
{
    int64_t top = m_top.load(std::memory_order_seq_cst);
    const int64_t bottom = m_bottom.load(std::memory_order_seq_cst);
    if (top >= bottom)
        return nullptr;
    JobRecord* job = m_slots[top & (kCapacity - 1)].load(std::memory_order_relaxed);
    if (!m_top.compare_exchange_strong(top, top + 1, std::memory_order_seq_cst))
        return nullptr;
    return job;
}

JobRecord* JobSchedulerImpl::PopReady(int32_t mask, JobThreadContext* context)
{
    if (!m_priorityQueue.IsEmpty())
        if (JobRecord* job = m_priorityQueue.Pop(mask ? mask : kDefaultJobAffinity))
            return job;
    const int32_t slot = context ? context->m_slot : -1;
    Detail::ThreadStock* stock = StockOfThisThread(false);
    // Only workers pop their own queue; other threads' queues are only ever stolen from (by
    // their owners too), which lets thieves take several jobs at once.
    Detail::WorkDeque* own = stock && slot >= 0 ? &stock->m_deque : nullptr;
    if (own)
        if (JobRecord* job = own->Pop())
            return job;
    if (!m_normalList.IsEmpty())
    {
        if (own && m_workerCount.load(std::memory_order_relaxed) >= 2)
        {
            // Take the whole shared list at once: one swap instead of one per job, and the
            // rest lands where other workers can steal it.
            auto* job = static_cast<JobRecord*>(Detail::ListTakeAll(m_normalList.m_jobs));
            if (job)
            {
                auto* rest = reinterpret_cast<JobRecord*>(Detail::AtomicLoad64(&job->m_listLink));
                Detail::AtomicStore64(&job->m_listLink, 0);
                while (rest)
                {
                    // The link is cleared before the push: once pushed, a thief may run and
                    // recycle the job at once.
                    auto* next =
                        reinterpret_cast<JobRecord*>(Detail::AtomicLoad64(&rest->m_listLink));
                    Detail::AtomicStore64(&rest->m_listLink, 0);
                    if (!own->Push(rest))
                    {
                        Detail::AtomicStore64(&rest->m_listLink, reinterpret_cast<uint64_t>(next));
                        JobRecord* tail = rest;
                        while (JobRecord* after = reinterpret_cast<JobRecord*>(
                                   Detail::AtomicLoad64(&tail->m_listLink)))
                            tail = after;
                        Detail::ListPushChain(m_normalList.m_jobs, rest, tail, kJobListLinkOffset);
                        break;
                    }
                    rest = next;
                }
                if (!own->IsEmpty())
                    NotifyWorkers(kAnyWorker);
                return job;
            }
        }
        else if (JobRecord* job = m_normalList.Pop())
        {
            return job;
        }
    }
    // Steal, starting at a different stock each time so thieves spread out.
    uint32_t start = 0;
    if (context)
    {
        context->m_stealSeed = context->m_stealSeed * 1664525u + 1013904223u;
        start = context->m_stealSeed >> 16;
    }
    for (int32_t i = 0; i < Detail::kThreadStocks; ++i)
    {
        Detail::ThreadStock& victim = m_stocks[(start + static_cast<uint32_t>(i)) %
                                               static_cast<uint32_t>(Detail::kThreadStocks)];
        if (&victim == stock && own)
            continue;
        Detail::WorkDeque& deque = victim.m_deque;
        const bool batch = own && &victim >= m_stocks + kMaxJobThreads;
        while (!deque.IsEmpty())
        {
            if (batch)
            {
                // A submitting thread's queue: take up to half of it and keep the rest here,
                // where other workers can steal it in turn.
                JobRecord* taken[Detail::kStealBatch];
                const int32_t count = deque.StealBatch(taken, Detail::kStealBatch);
                for (int32_t k = 1; k < count; ++k)
                    if (!own->Push(taken[k]))
                        m_normalList.Push(taken[k]);
                if (count > 0)
                {
                    if (count > 1)
                        NotifyWorkers(kAnyWorker);
                    return taken[0];
                }
            }
            else if (JobRecord* job = deque.Steal())
            {
                return job;
            }
            Detail::CpuPause();
        }
    }
    return m_lowList.Pop();
}

bool JobSchedulerImpl::QueuesEmpty() const
{
    if (!m_priorityQueue.IsEmpty() || !m_normalList.IsEmpty() || !m_lowList.IsEmpty())
        return false;
    for (int32_t i = 0; i < Detail::kThreadStocks; ++i)
        if (!m_stocks[i].m_deque.IsEmpty())
            return false;
    return true;
}

void JobSchedulerImpl::NotifyWorkers(int32_t affinity)
{
    // Pairs with a worker's announcing its sleep and looking once more: either it sees the job
    // just published or this sees its sleep bit.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (m_sleepMask.load(std::memory_order_relaxed) == 0)
        return;
    if (affinity == kAnyWorker && m_searching.load(std::memory_order_relaxed) > 0)
        return;
    WakeOneWorker(affinity);
}

bool JobSchedulerImpl::WakeOneWorker(int32_t affinity)
{
    uint32_t sleepers = m_sleepMask.load(std::memory_order_acquire);
    while (sleepers)
    {
        const int32_t i = __builtin_ctz(sleepers);
        const uint32_t bit = 1u << i;
        sleepers &= ~bit;
        Detail::LocalJobThread& worker = m_threads[i];
        if (affinity != kAnyWorker &&
            (worker.m_servedMask.load(std::memory_order_relaxed) & affinity) == 0)
            continue;
        // Counted as looking before it is claimed, so that it never shows as neither.
        m_searching.fetch_add(1, std::memory_order_acq_rel);
        if (m_sleepMask.fetch_and(~bit, std::memory_order_acq_rel) & bit)
        {
            Platform::setEvent(static_cast<Platform::Handle>(worker.m_context->m_event));
            return true;
        }
        m_searching.fetch_sub(1, std::memory_order_acq_rel);
    }
    return false;
}

void JobSchedulerImpl::WakeAllWorkers()
{
    while (WakeOneWorker(kAnyWorker))
    {
    }
}

void JobSchedulerImpl::FreeJob(JobRecord* job)
{
    if (Detail::ThreadStock* stock = StockOfThisThread(false))
        m_jobPool.Free(stock->m_jobCache, job);
    else
        m_jobPool.Free(job);
}

ContinuationRecord* JobSchedulerImpl::TakeContinuation(ContinuationCallback callback,
                                                       void* userData)
{
    Detail::ThreadStock* stock = StockOfThisThread(true);
    auto* record = static_cast<ContinuationRecord*>(
        stock ? m_continuationPool.Alloc(stock->m_continuationCache) : m_continuationPool.Alloc());
    if (!record)
        Platform::fatal("Qv::Jobs: the continuation pool could not grow");
    record->m_userData.store(userData, std::memory_order_relaxed);
    record->m_pool.store(&m_continuationPool, std::memory_order_relaxed);
    record->m_jobGeneration.store(0, std::memory_order_relaxed);
    record->m_jobIdentity.store(0, std::memory_order_relaxed);
    record->m_callback.store(callback, std::memory_order_release);
    return record;
}

void ReleaseJobPending(JobRecord* job, uint64_t releasingGeneration, uint64_t releasingIdentity,
                       int32_t count)
{
    if (job->m_pendingCount.fetch_sub(count, std::memory_order_acq_rel) == count)
    {
        job->m_releasingGeneration.store(static_cast<uint32_t>(releasingGeneration),
                                         std::memory_order_relaxed);
        job->m_releasingIdentity.store(releasingIdentity, std::memory_order_relaxed);
        job->m_owner->Dispatch(job);
    }
}

void ReleaseJobCallback(void* userData, ContinuationRecord* record, uintptr_t)
{
    ReleaseJobPending(static_cast<JobRecord*>(userData),
                      record->m_jobGeneration.load(std::memory_order_relaxed),
                      record->m_jobIdentity.load(std::memory_order_relaxed));
}

namespace
{

// A blocking wait's semaphore and the flag that says the poster no longer touches it.
struct BlockingWaiter
{
    Qv::Thread::Semaphore m_semaphore{0};
    std::atomic<uint8_t> m_posted{0};
};

void PostWaiterCallback(void* userData, ContinuationRecord*, uintptr_t)
{
    auto* waiter = static_cast<BlockingWaiter*>(userData);
    waiter->m_semaphore.Post(1);
    waiter->m_posted.store(1, std::memory_order_release);
}

} // namespace

void JobSchedulerImpl::WaitOn(const JobSyncObject& waitable)
{
    BlockingWaiter waiter;
    waitable.Attach(TakeContinuation(&PostWaiterCallback, &waiter));
    waiter.m_semaphore.Wait(Qv::Thread::kTimeoutNone);
    while (!waiter.m_posted.load(std::memory_order_acquire))
        Detail::CpuPause();
}

int32_t PollWait(JobPollFunction poll, void* argument, int32_t sleepMs, int64_t startTime)
{
    int32_t answer = 2;
    if (poll)
    {
        answer = poll(argument);
        if (answer == 0)
            return 0;
    }
    if (sleepMs >= 0)
        Platform::sleep(static_cast<uint32_t>(sleepMs), true);
    if (answer == 2)
        Platform::sleep(0, true);
    if (LongWaitCallback longWait = GetLongWaitCallback())
    {
        if (Platform::performanceCounter() - startTime > Platform::performanceFrequency() * 8 &&
            !longWait())
            return 0;
    }
    return answer;
}

// ---- Thread contexts -------------------------------------------------------------------------

JobThreadContext* JobSchedulerImpl::AcquireContext()
{
    void* memory = m_contextPool.Alloc();
    if (!memory)
        Platform::fatal("Qv::Jobs: the thread-context pool could not grow");
    auto* context = new (memory) JobThreadContext();
    context->m_owner = this;
    return context;
}

void JobSchedulerImpl::ReleaseContext(JobThreadContext* context)
{
    if (!context)
        return;
    if (context->m_hasEvent.load(std::memory_order_acquire))
    {
        context->m_hasEvent.store(0, std::memory_order_relaxed);
        Platform::closeHandle(static_cast<Platform::Handle>(context->m_event));
        context->m_event = nullptr;
    }
    FlushProfileRecords();
    context->~JobThreadContext();
    m_contextPool.Free(context);
}

JobScheduler* JobThreadContext::GetScheduler() const
{
    return m_owner ? m_owner->m_owner : nullptr;
}

JobInstanceHandle JobThreadContext::GetCurrentJob() const
{
    if (!m_frame || !m_frame->m_job)
        return JobInstanceHandle();
    return JobInstanceHandle(m_frame->m_job);
}

void JobThreadContext::Execute(JobRecord* job)
{
    ExecutionFrame frame;
    frame.m_job = job;
    frame.m_profile = job->m_profile;
    job->m_profile = nullptr;
    frame.m_previous = m_frame;
    m_frame = &frame;
    job->m_pendingCount.store(1, std::memory_order_relaxed);

    JobProfileRecord* profile = frame.m_profile;
    if (profile)
        ProfileStart(job, profile);
    job->m_invocationCount.fetch_add(1, std::memory_order_relaxed);
    if (job->StartGeneration() == job->Generation())
        FlushContinuationList(job->m_startList, 0);
    if (job->m_flags & JobFlag_DebugBreak)
        Platform::debugBreak();
    if (job->m_entry)
    {
        if (job->m_flags & JobFlag_TakesContext)
            reinterpret_cast<JobContextFunction>(reinterpret_cast<void (*)()>(job->m_entry))(
                this, job->m_args[0], job->m_args[1], job->m_args[2], job->m_args[3]);
        else
            job->m_entry(job->m_args[0], job->m_args[1], job->m_args[2], job->m_args[3]);
    }
    if (profile)
        ProfileEnd(m_owner, profile);

    m_frame = frame.m_previous;
    JobSchedulerImpl* owner = job->m_owner;
    if (!frame.m_runAgain)
    {
        FlushContinuationList(job->m_doneList, 0);
        owner->FreeJob(job);
        return;
    }
    job->m_invocationCount.store(0, std::memory_order_relaxed);
    if (job->m_pendingCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        owner->Dispatch(job);
}

JobInstanceHandle JobThreadContext::ContinueAs(const JobDeclaration& declaration, uintptr_t a,
                                               uintptr_t b, uintptr_t c, uintptr_t d)
{
    if (!m_frame || !m_frame->m_job)
        return JobInstanceHandle();
    m_frame->m_runAgain = 1;
    JobRecord* job = m_frame->m_job;
    const uintptr_t args[4] = {a, b, c, d};
    ApplyDeclaration(m_owner, job, declaration, args);
    if (m_owner->m_profiling.load(std::memory_order_relaxed))
        m_owner->AttachProfile(job, declaration);
    return JobInstanceHandle(job);
}

JobInstanceHandle JobThreadContext::ContinueAs(const JobDeclaration& declaration,
                                               const JobArgumentRecord& args)
{
    return ContinueAs(declaration, args.m_args[0], args.m_args[1], args.m_args[2], args.m_args[3]);
}

bool JobThreadContext::RunOneJob()
{
    m_owner->m_busy.Increment();
    JobRecord* job = m_owner->PopReady(m_affinityMask, this);
    if (job)
        Execute(job);
    m_owner->m_busy.Decrement();
    return job != nullptr;
}

namespace
{

void QuitContextCallback(void* userData, ContinuationRecord*, uintptr_t)
{
    auto* context = static_cast<JobThreadContext*>(userData);
    context->m_quit.store(1, std::memory_order_release);
    Platform::setEvent(static_cast<Platform::Handle>(context->m_event));
}

} // namespace

// The idle protocol: a worker that finds nothing looks on (spins) for a short while, counted in
// the scheduler's searching count, then announces its sleep in the sleep mask, looks once more
// and sleeps on its event. A push wakes one sleeper, and only when nobody is looking; a woken
// worker counts as looking, and the last looker to find work wakes the next sleeper, so a burst
// of jobs brings the workers up one by one without every push paying for a wake-up.
void JobThreadContext::WorkerLoop(JobSignal& stopSignal)
{
    // About 200 microseconds at 2 GHz: longer than the gaps between a frame's job bursts.
    constexpr uint64_t kSpinCycles = 400000;
    constexpr int32_t kMostSearching = 2;
    JobSchedulerImpl* owner = m_owner;
    if (!m_hasEvent.load(std::memory_order_acquire))
    {
        m_event = Platform::createEvent(false, false);
        m_hasEvent.store(1, std::memory_order_release);
    }
    s_workerContext = this;
    m_stealSeed = static_cast<uint32_t>(m_slot) * 2654435761u + 1u;
    const uint32_t bit = m_slot >= 0 ? 1u << m_slot : 0u;
    owner->m_busy.Increment();
    m_quit.store(0, std::memory_order_relaxed);
    stopSignal.Attach(owner->TakeContinuation(&QuitContextCallback, this));

    bool searching = false;
    uint64_t idleSince = 0;
    int32_t backoff = 8;
    auto stopSearching = [&]()
    {
        if (!searching)
            return;
        searching = false;
        // The last one looking hands the search on before it gets busy.
        if (owner->m_searching.fetch_sub(1, std::memory_order_acq_rel) == 1)
            owner->WakeOneWorker(kAnyWorker);
    };
    while (!m_quit.load(std::memory_order_acquire))
    {
        if (JobRecord* job = owner->PopReady(m_affinityMask, this))
        {
            stopSearching();
            idleSince = 0;
            backoff = 8;
            Execute(job);
            continue;
        }
        const uint64_t now = __builtin_ia32_rdtsc();
        if (idleSince == 0)
        {
            idleSince = now;
            // A few lookers are enough to pick up new work (each wakes the next when it finds
            // some); more would only crowd the queue ends the producers write.
            if (!searching && owner->m_searching.load(std::memory_order_relaxed) < kMostSearching)
            {
                searching = true;
                owner->m_searching.fetch_add(1, std::memory_order_acq_rel);
            }
        }
        if (searching && now - idleSince < kSpinCycles)
        {
            // Back off between looks: every look reads the queue ends that producers write.
            for (int32_t i = 0; i < backoff; ++i)
                Detail::CpuPause();
            backoff = backoff < 512 ? backoff * 2 : backoff;
            continue;
        }
        idleSince = 0;
        if (searching)
        {
            searching = false;
            owner->m_searching.fetch_sub(1, std::memory_order_acq_rel);
        }
        if (bit)
        {
            owner->m_sleepMask.fetch_or(bit, std::memory_order_seq_cst);
            if (JobRecord* job = owner->PopReady(m_affinityMask, this))
            {
                // Still announced: take the bit back; if a waker took it, it counted this
                // worker as looking.
                if ((owner->m_sleepMask.fetch_and(~bit, std::memory_order_acq_rel) & bit) == 0)
                {
                    searching = true;
                    stopSearching();
                }
                Execute(job);
                continue;
            }
        }
        owner->FlushProfileRecords();
        owner->m_busy.Decrement();
        Platform::waitForSingleObject(static_cast<Platform::Handle>(m_event),
                                      static_cast<uint32_t>(owner->m_workerWaitTimeoutMs.load()),
                                      false);
        owner->m_busy.Increment();
        if (bit && (owner->m_sleepMask.fetch_and(~bit, std::memory_order_acq_rel) & bit) == 0)
            searching = true; // woken: the waker counted this worker as looking
    }
    if (searching)
        owner->m_searching.fetch_sub(1, std::memory_order_acq_rel);
    owner->m_busy.Decrement();
    if (m_slot >= 0)
    {
        owner->m_jobPool.Flush(owner->m_stocks[m_slot].m_jobCache);
        owner->m_continuationPool.Flush(owner->m_stocks[m_slot].m_continuationCache);
    }
    s_workerContext = nullptr;
}

// ---- Workers ---------------------------------------------------------------------------------

intptr_t Detail::LocalJobThread::Run(void*)
{
    if (!m_startSignal.IsRaised())
        m_startSignal.Raise();
    m_context->m_affinityMask = m_parameters.m_affinityMask;
    m_context->WorkerLoop(m_stopSignal);
    return 0;
}

// ---- The implementation object ---------------------------------------------------------------

bool JobSchedulerImpl::Init(JobScheduler* owner, const JobSchedulerSettings& settings)
{
    m_allocator = settings.m_allocator ? settings.m_allocator : GetGlobalAllocator();
    m_owner = owner;
    m_profiling.store(settings.m_profiling);
    m_runInline.store(settings.m_runInline);
    m_helpWhileWaiting.store(settings.m_helpWhileWaiting);
    m_affinityWarnings = settings.m_affinityWarnings;
    m_workerWaitTimeoutMs.store(settings.m_workerWaitTimeoutMs);

    m_jobPool.Init(m_allocator, sizeof(JobRecord), 128, settings.m_poolInitial[0],
                   settings.m_poolGrow[0], kJobListLinkOffset);
    m_profilePool.Init(
        m_allocator, sizeof(JobProfileRecord), 128, settings.m_poolInitial[1],
        settings.m_poolGrow[1], offsetof(JobProfileRecord, m_link),
        [](void* impl) { static_cast<JobSchedulerImpl*>(impl)->FlushProfileRecords(); }, this);
    m_continuationPool.Init(m_allocator, sizeof(ContinuationRecord), 64, settings.m_poolInitial[2],
                            settings.m_poolGrow[2], 0);
    m_contextPool.Init(m_allocator, sizeof(JobThreadContext), 64, settings.m_poolInitial[3],
                       settings.m_poolGrow[3], offsetof(JobThreadContext, m_poolLink));
    m_jobPool.EnableBatches();
    m_continuationPool.EnableBatches();

    for (JobThreadParameters& parameters : m_threadParameters)
        parameters = JobThreadParameters();
    m_callbacks.m_allocator = m_allocator;
    m_callbacks.m_lock = new (LibraryAlloc(m_allocator, sizeof(Platform::CriticalSection),
                                           "Qv::Jobs::Detail::ProfilingCallbackList", 16))
        Platform::CriticalSection();

    void* threads = LibraryAlloc(m_allocator, sizeof(Detail::LocalJobThread) * kMaxJobThreads,
                                 "Qv::Jobs::Detail::LocalJobThread", 64);
    m_threads = static_cast<Detail::LocalJobThread*>(threads);
    for (int32_t i = 0; i < kMaxJobThreads; ++i)
    {
        new (&m_threads[i]) Detail::LocalJobThread();
        m_threads[i].m_owner = this;
    }
    if (settings.m_profilingCallback)
        m_callbacks.Add(settings.m_profilingCallback, settings.m_profilingUserData);
    m_priorityQueue.Init(m_allocator, settings.m_priorityQueueCapacity,
                         settings.m_priorityQueueLocalBlocks);
    Detail::ListTakeAll(m_pendingProfiles);
    void* stocks = LibraryAlloc(m_allocator, sizeof(Detail::ThreadStock) * Detail::kThreadStocks,
                                "Qv::Jobs::Detail::ThreadStock", 64);
    m_stocks = static_cast<Detail::ThreadStock*>(stocks);
    for (int32_t i = 0; i < Detail::kThreadStocks; ++i)
        new (&m_stocks[i]) Detail::ThreadStock();
    m_instance = s_instanceCounter.fetch_add(1, std::memory_order_relaxed) + 1;
    return true;
}

void JobSchedulerImpl::Shutdown()
{
    // Drain: every queued job runs before the workers stop. With no worker left to run them,
    // the calling thread runs them itself, and so it does with jobs whose affinity no worker
    // serves.
    bool anyWorker = false;
    int32_t served = 0;
    for (int32_t i = 0; i < kMaxJobThreads; ++i)
    {
        if (!m_threads[i].m_active.load())
            continue;
        anyWorker = true;
        const int32_t mask = m_threads[i].m_parameters.m_affinityMask;
        served |= mask ? mask : kDefaultJobAffinity;
    }
    const int32_t unserved = ~served & 0xFF;
    const int64_t start = Platform::performanceCounter();
    while (!QueuesEmpty())
    {
        m_priorityQueue.NotifyIfNeeded();
        m_normalList.NotifyIfNeeded();
        m_lowList.NotifyIfNeeded();
        WakeAllWorkers();
        if (anyWorker && unserved)
        {
            if (JobRecord* job = m_priorityQueue.Pop(unserved))
            {
                JobThreadContext* context = AcquireContext();
                context->Execute(job);
                ReleaseContext(context);
                continue;
            }
        }
        if (m_helpWhileWaiting.load() || !anyWorker)
            RunOneJob(63);
        if (!PollWait(nullptr, nullptr, -1, start))
            break;
    }
    WaitOn(m_busy);

    for (int32_t i = 0; i < kMaxJobThreads; ++i)
        if (m_threads[i].m_active.load() && !m_threads[i].m_stopSignal.IsRaised())
            m_threads[i].m_stopSignal.Raise();
    for (int32_t i = 0; i < kMaxJobThreads; ++i)
    {
        if (!m_threads[i].m_active.load())
            continue;
        m_threads[i].m_thread.WaitForEnd(Qv::Thread::kTimeoutNone);
        m_threads[i].m_active.store(0);
        m_workerCount.fetch_sub(1, std::memory_order_relaxed);
    }
    FlushProfileRecords();
    for (int32_t i = 0; i < Detail::kThreadStocks; ++i)
    {
        m_jobPool.Flush(m_stocks[i].m_jobCache);
        m_continuationPool.Flush(m_stocks[i].m_continuationCache);
        m_stocks[i].~ThreadStock();
    }
    LibraryFree(m_allocator, m_stocks);
    m_stocks = nullptr;

    m_priorityQueue.Destroy(m_allocator);
    for (int32_t i = 0; i < kMaxJobThreads; ++i)
    {
        if (m_threads[i].m_context)
            ReleaseContext(m_threads[i].m_context);
        m_threads[i].~LocalJobThread();
    }
    LibraryFree(m_allocator, m_threads);
    m_threads = nullptr;
    m_callbacks.FreeAll(m_allocator);
    m_callbacks.m_lock->~CriticalSection();
    LibraryFree(m_allocator, m_callbacks.m_lock);
    m_callbacks.m_lock = nullptr;
    m_contextPool.Destroy();
    m_continuationPool.Destroy();
    m_profilePool.Destroy();
    m_jobPool.Destroy();
}

bool JobSchedulerImpl::RunOneJob(int32_t mask)
{
    JobThreadContext* context = AcquireContext();
    const bool ran = context->RunOneJob(mask);
    ReleaseContext(context);
    return ran;
}

bool JobThreadContext::RunOneJob(int32_t affinityMask)
{
    CheckAffinityWarning(m_owner->m_affinityWarnings, affinityMask, m_affinityMask);
    const int32_t saved = m_affinityMask;
    m_affinityMask = affinityMask;
    const bool ran = RunOneJob();
    m_affinityMask = saved;
    return ran;
}

// ---- Settings --------------------------------------------------------------------------------

void JobSchedulerSettings::SetPriorityQueueCapacity(int32_t queue, int32_t capacity)
{
    if (queue == 0)
        m_priorityQueueCapacity = capacity;
}
int32_t JobSchedulerSettings::GetPriorityQueueCapacity(int32_t queue) const
{
    return queue == 0 ? m_priorityQueueCapacity : 0;
}
void JobSchedulerSettings::SetPriorityQueueLocalBlocks(int32_t queue, int32_t blocks)
{
    if (queue == 0)
        m_priorityQueueLocalBlocks = blocks;
}
int32_t JobSchedulerSettings::GetPriorityQueueLocalBlocks(int32_t queue) const
{
    return queue == 0 ? m_priorityQueueLocalBlocks : 0;
}

int32_t JobSchedulerSettings::PoolElementSize(int32_t pool)
{
    switch (pool)
    {
    case JobPool_JobRecords:
        return static_cast<int32_t>(sizeof(JobRecord));
    case JobPool_ProfileRecords:
        return static_cast<int32_t>(sizeof(JobProfileRecord));
    case JobPool_ContinuationRecords:
        return static_cast<int32_t>(sizeof(ContinuationRecord));
    case JobPool_ThreadContexts:
        return static_cast<int32_t>(sizeof(JobThreadContext));
    default:
        return 0;
    }
}

void JobSchedulerSettings::SetPoolBytes(int32_t pool, int32_t initialBytes, int32_t growBytes)
{
    if (pool < 0 || pool >= JobPool_Count)
        return;
    const int32_t size = PoolElementSize(pool);
    m_poolInitial[pool] = initialBytes / size;
    m_poolGrow[pool] = growBytes / size;
}
int32_t JobSchedulerSettings::GetPoolInitialCount(int32_t pool) const
{
    return pool >= 0 && pool < JobPool_Count ? m_poolInitial[pool] : 0;
}
int32_t JobSchedulerSettings::GetPoolGrowCount(int32_t pool) const
{
    return pool >= 0 && pool < JobPool_Count ? m_poolGrow[pool] : 0;
}
void JobSchedulerSettings::SetProfiling(bool enabled, ProfilingCallback callback, void* userData)
{
    m_profiling = enabled ? 1 : 0;
    m_profilingCallback = callback;
    m_profilingUserData = userData;
}

// ---- The public scheduler object -------------------------------------------------------------

JobScheduler::JobScheduler() = default;

JobScheduler::~JobScheduler()
{
    Shutdown();
}

bool JobScheduler::Init(const JobSchedulerSettings& settings)
{
    if (m_impl)
        return false;
    Qv::Allocator::ICoreAllocator* allocator =
        settings.m_allocator ? settings.m_allocator : GetGlobalAllocator();
    void* memory = LibraryAlloc(allocator, sizeof(JobSchedulerImpl), "JobSchedulerImpl", 128);
    auto* impl = new (memory) JobSchedulerImpl();
    impl->Init(this, settings);
    m_workerWaitTimeoutMs = settings.m_workerWaitTimeoutMs;
    m_impl = impl;
    return true;
}

bool JobScheduler::InitDefault()
{
    JobSchedulerSettings settings;
    settings.m_profiling = m_profiling;
    settings.m_workerWaitTimeoutMs = m_workerWaitTimeoutMs;
    settings.m_profilingCallback = m_profilingCallback;
    settings.m_profilingUserData = m_profilingUserData;
    return Init(settings);
}

bool JobScheduler::InitDefault(int32_t priorityQueueCapacity)
{
    JobSchedulerSettings settings;
    settings.m_profiling = m_profiling;
    settings.m_workerWaitTimeoutMs = m_workerWaitTimeoutMs;
    settings.m_priorityQueueCapacity = priorityQueueCapacity;
    if (!Init(settings))
        return false;
    AddProfilingCallback(m_profilingCallback, m_profilingUserData);
    return true;
}

void JobScheduler::Shutdown()
{
    JobSchedulerImpl* impl = m_impl;
    if (!impl)
        return;
    m_impl = nullptr;
    impl->Shutdown();
    Qv::Allocator::ICoreAllocator* allocator = impl->m_allocator;
    impl->~JobSchedulerImpl();
    LibraryFree(allocator, impl);
}

JobWorkerReference JobScheduler::AddThread(const JobThreadParameters& parameters)
{
    JobWorkerReference result;
    JobSchedulerImpl* impl = m_impl;
    if (!impl || parameters.m_kind != 0)
        return result;
    impl->m_callbacks.m_lock->enter();
    int32_t slot = -1;
    for (int32_t i = 0; i < kMaxJobThreads && slot < 0; ++i)
        if (!impl->m_threads[i].m_active.load())
            slot = i;
    if (slot < 0)
    {
        impl->m_callbacks.m_lock->leave();
        return result;
    }
    Detail::LocalJobThread& worker = impl->m_threads[slot];
    // The caller's name buffer may be reused as soon as this returns: keep a copy.
    std::memset(worker.m_name, 0, sizeof(worker.m_name));
    std::strncpy(worker.m_name, parameters.m_name ? parameters.m_name : kDefaultWorkerName,
                 sizeof(worker.m_name) - 1);
    worker.m_parameters = parameters;
    worker.m_parameters.m_name = worker.m_name;
    impl->m_threadParameters[slot] = worker.m_parameters;
    worker.m_servedMask.store(parameters.m_affinityMask ? parameters.m_affinityMask
                                                        : kDefaultJobAffinity,
                              std::memory_order_relaxed);
    worker.m_active.store(1);
    if (!worker.m_context)
        worker.m_context = impl->AcquireContext();
    worker.m_context->m_slot = slot;
    worker.m_startSignal.Reset();
    worker.m_stopSignal.Reset();

    Qv::Thread::ThreadParameters threadParameters;
    threadParameters.m_name = worker.m_name;
    threadParameters.m_processor = parameters.m_processor;
    threadParameters.m_priority = parameters.m_priority;
    threadParameters.m_stackSize = static_cast<uint32_t>(parameters.m_stackSize);
    if (!worker.m_thread.Begin(&worker, nullptr, &threadParameters))
    {
        // A worker that did not start must not count as one.
        worker.m_active.store(0);
        worker.m_context->m_slot = -1;
        impl->ReleaseContext(worker.m_context);
        worker.m_context = nullptr;
        impl->m_threadParameters[slot] = JobThreadParameters();
        impl->m_callbacks.m_lock->leave();
        return result;
    }
    impl->m_workerCount.fetch_add(1, std::memory_order_relaxed);
    impl->m_callbacks.m_lock->leave();
    result.m_scheduler = this;
    result.m_slot = slot;
    result.m_parameters = worker.m_parameters;
    return result;
}

void JobScheduler::AddThreadsForAllProcessors()
{
    int32_t count = static_cast<int32_t>(Platform::processorCount());
    if (count < 2)
        count = 2;
    for (int32_t i = 0; i < count; ++i)
    {
        JobThreadParameters parameters;
        parameters.m_processor = i;
        AddThread(parameters);
    }
}

int32_t JobScheduler::GetWorkerCount(bool flag) const
{
    if (flag || !m_impl)
        return 0;
    int32_t count = 0;
    for (int32_t i = 0; i < kMaxJobThreads; ++i)
        count += m_impl->m_threads[i].m_active.load() ? 1 : 0;
    return count;
}

uint32_t JobScheduler::GetThreadForAffinityBit(int32_t bit) const
{
    if (!m_impl || bit < 0 || bit >= 8)
        return 0;
    for (int32_t i = 0; i < kMaxJobThreads; ++i)
    {
        const Detail::LocalJobThread& worker = m_impl->m_threads[i];
        if (worker.m_active.load() && (worker.m_servedMask.load() & (1 << bit)))
        {
            JobWorkerReference reference;
            reference.m_scheduler = const_cast<JobScheduler*>(this);
            reference.m_slot = i;
            return reference.GetSystemThreadId();
        }
    }
    return 0;
}

void JobScheduler::WakeWorkers(bool flag)
{
    if (flag || !m_impl)
        return;
    for (int32_t i = 0; i < kMaxJobThreads; ++i)
    {
        Detail::LocalJobThread& worker = m_impl->m_threads[i];
        if (worker.m_active.load() && worker.m_context &&
            worker.m_context->m_hasEvent.load(std::memory_order_acquire))
            Platform::setEvent(static_cast<Platform::Handle>(worker.m_context->m_event));
    }
}

JobInstanceHandle JobScheduler::AddJob(const JobDeclaration& declaration, uintptr_t a, uintptr_t b,
                                       uintptr_t c, uintptr_t d)
{
    if (!m_impl)
        return JobInstanceHandle();
    const uintptr_t args[4] = {a, b, c, d};
    return JobInstanceHandle(m_impl->CreateJob(declaration, args));
}

JobInstanceHandle JobScheduler::AddJobAfter(const JobDeclaration& declaration, uintptr_t a,
                                            uintptr_t b, uintptr_t c, uintptr_t d)
{
    if (!m_impl)
        return JobInstanceHandle();
    const uintptr_t args[4] = {a, b, c, d};
    JobRecord* job = m_impl->CreateJob(declaration, args);
    JobInstanceHandle handle(job);
    m_impl->Dispatch(job);
    return handle;
}

JobInstanceHandle JobScheduler::AddJobAfter(const JobDeclaration& declaration,
                                            const JobArgumentRecord& args)
{
    return AddJobAfter(declaration, args.m_args[0], args.m_args[1], args.m_args[2], args.m_args[3]);
}

bool JobScheduler::RunOneJob(int32_t affinityMask)
{
    return m_impl ? m_impl->RunOneJob(affinityMask) : false;
}

JobThreadContext* JobScheduler::AcquireContext()
{
    return m_impl ? m_impl->AcquireContext() : nullptr;
}

void JobScheduler::ReleaseContext(JobThreadContext* context)
{
    if (m_impl)
        m_impl->ReleaseContext(context);
}

bool JobScheduler::GetHelpWhileWaiting() const
{
    return m_impl && m_impl->m_helpWhileWaiting.load() != 0;
}
void JobScheduler::SetHelpWhileWaiting(bool help)
{
    if (m_impl)
        m_impl->m_helpWhileWaiting.store(help ? 1 : 0);
}
bool JobScheduler::GetRunInline() const
{
    return m_impl && m_impl->m_runInline.load() != 0;
}
void JobScheduler::SetRunInline(bool runInline)
{
    if (m_impl)
        m_impl->m_runInline.store(runInline ? 1 : 0);
}
bool JobScheduler::GetProfiling() const
{
    return m_impl && m_impl->m_profiling.load() != 0;
}
void JobScheduler::SetProfiling(bool profiling)
{
    if (m_impl)
        m_impl->m_profiling.store(profiling ? 1 : 0);
}
int32_t JobScheduler::GetWorkerWaitTimeout() const
{
    return m_impl ? m_impl->m_workerWaitTimeoutMs.load() : m_workerWaitTimeoutMs;
}
void JobScheduler::SetWorkerWaitTimeout(int32_t milliseconds)
{
    m_workerWaitTimeoutMs = milliseconds;
    if (m_impl)
        m_impl->m_workerWaitTimeoutMs.store(milliseconds);
}
void JobScheduler::AddProfilingCallback(ProfilingCallback callback, void* userData)
{
    if (m_impl && callback)
        m_impl->m_callbacks.Add(callback, userData);
}
void JobScheduler::RemoveProfilingCallback(ProfilingCallback callback, void* userData)
{
    if (m_impl)
        m_impl->m_callbacks.Remove(callback, userData);
}
void JobScheduler::FlushProfileRecords()
{
    if (m_impl)
        m_impl->FlushProfileRecords();
}
void JobScheduler::DumpQueues()
{
    if (m_impl)
        m_impl->DumpQueues();
}

// ---- Worker references -----------------------------------------------------------------------

namespace
{
Detail::LocalJobThread* WorkerOf(const JobWorkerReference& reference)
{
    if (!reference.IsValid() || reference.m_slot >= kMaxJobThreads)
        return nullptr;
    JobSchedulerImpl* impl = reference.m_scheduler->GetImpl();
    return impl ? &impl->m_threads[reference.m_slot] : nullptr;
}
} // namespace

uint32_t JobWorkerReference::GetSystemThreadId() const
{
    Detail::LocalJobThread* worker = WorkerOf(*this);
    return worker ? Qv::Thread::GetThreadIdFromHandle(worker->m_thread.GetId()) : 0;
}

void JobWorkerReference::WaitUntilStarted() const
{
    Detail::LocalJobThread* worker = WorkerOf(*this);
    if (worker && !worker->m_startSignal.IsRaised())
        worker->m_owner->WaitOn(worker->m_startSignal);
}

void JobWorkerReference::RequestStop() const
{
    Detail::LocalJobThread* worker = WorkerOf(*this);
    if (worker && !worker->m_stopSignal.IsRaised())
        worker->m_stopSignal.Raise();
}

void JobWorkerReference::Join() const
{
    Detail::LocalJobThread* worker = WorkerOf(*this);
    if (!worker || !worker->m_active.load())
        return;
    worker->m_thread.WaitForEnd(Qv::Thread::kTimeoutNone);
    worker->m_active.store(0);
    worker->m_owner->m_workerCount.fetch_sub(1, std::memory_order_relaxed);
}

} // namespace Jobs
} // namespace Qv

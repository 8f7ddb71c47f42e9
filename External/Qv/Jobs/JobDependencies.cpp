// Handles, dependencies, tokens and waits: everything a caller does with a job after creating it.
//
// A dependency raises the dependent job's pending count before it attaches a releasing
// continuation, so no release can dispatch the job early; the job is dispatched by the release
// that brings the count to 0.
#include "External/Qv/Jobs/detail/JobSchedulerImpl.h"

#include "Platform/System/System.h"

namespace Qv
{
namespace Jobs
{

// ---- Tokens ----------------------------------------------------------------------------------

namespace
{

// True when the counter is absent, already 0, or brought to 0 by this release.
bool CounterReleases(int32_t* counter)
{
    if (!counter)
        return true;
    int32_t value = __atomic_load_n(counter, __ATOMIC_ACQUIRE);
    for (;;)
    {
        if (value == 0)
            return true;
        if (__atomic_compare_exchange_n(counter, &value, value - 1, true, __ATOMIC_ACQ_REL,
                                        __ATOMIC_ACQUIRE))
            return value - 1 == 0;
    }
}

void ReleaseTokenCallback(void*, ContinuationRecord* record, uintptr_t)
{
    JobDependency token = record->GetPayload();
    token.Release();
}

} // namespace

uintptr_t JobDependency::Release()
{
    switch (m_tag)
    {
    case kTokenReleaseJob:
        if (m_value)
            ReleaseJobPending(reinterpret_cast<JobRecord*>(m_value), m_extra[0], m_extra[1]);
        return 0;
    case kTokenStoreValue:
    case kTokenStoreValueAlt:
        if (CounterReleases(m_counter) && m_target)
            __atomic_store_n(reinterpret_cast<int32_t*>(m_target), static_cast<int32_t>(m_value),
                             __ATOMIC_RELEASE);
        return 0;
    case kTokenCallFunction:
        if (CounterReleases(m_counter) && m_value)
            return reinterpret_cast<JobDependencyFunction>(m_value)(m_target, this);
        return 0;
    default:
        return 0;
    }
}

// ---- Handles ---------------------------------------------------------------------------------

JobInstanceHandle::JobInstanceHandle(JobRecord* job)
    : m_job(job), m_generation(job ? job->Generation() : 0)
{
}

bool JobInstanceHandle::IsDone() const
{
    return !m_job || m_job->Generation() != m_generation;
}

bool IsJobDone(const JobInstanceHandle* handle, bool nullAnswer)
{
    return handle ? handle->IsDone() : nullAnswer;
}

bool JobInstanceHandle::operator==(const JobInstanceHandle& other) const
{
    return m_job && m_job == other.m_job && m_generation == other.m_generation;
}

uint64_t JobInstanceHandle::GetProfilingIdentity() const
{
    if (!m_job || m_job->StartGeneration() != m_generation)
        return 0;
    const uint64_t generation = m_job->m_identityGeneration.load(std::memory_order_relaxed);
    const uint64_t address = m_job->IdentityAddress();
    return (address << 32) | static_cast<uint32_t>(generation);
}

uintptr_t* JobInstanceHandle::GetArgument(int32_t index) const
{
    if (!m_job || index < 0 || index >= 4)
        return nullptr;
    return &m_job->m_args[index];
}

JobScheduler* JobInstanceHandle::GetScheduler() const
{
    return m_job ? m_job->m_owner->m_owner : nullptr;
}

void JobInstanceHandle::Kick() const
{
    if (m_job)
        m_job->m_owner->Dispatch(m_job);
}

void JobInstanceHandle::Attach(ContinuationRecord* record) const
{
    if (!m_job)
    {
        FireContinuation(record, 0);
        return;
    }
    AttachToJobList(m_job->m_doneList, m_generation, record);
}

namespace
{

// Attaches one releasing continuation of dependent to other's done (kind 1) or start list. The
// pending count has been raised already.
void AttachRelease(JobRecord* dependent, const JobInstanceHandle& other, int32_t kind)
{
    JobRecord* job = other.GetRecord();
    if (!job)
    {
        ReleaseJobPending(dependent, 0, 0);
        return;
    }
    ContinuationRecord* record =
        dependent->m_owner->TakeContinuation(&ReleaseJobCallback, dependent);
    record->m_jobGeneration.store(other.GetGeneration(), std::memory_order_relaxed);
    record->m_jobIdentity.store(reinterpret_cast<uint64_t>(job), std::memory_order_relaxed);
    Detail::TaggedListHead& list =
        kind == kDependencyAfterCompletion ? job->m_doneList : job->m_startList;
    AttachToJobList(list, other.GetGeneration(), record);
}

} // namespace

void JobInstanceHandle::AddContinuation(const JobInstanceHandle& other, int32_t kind) const
{
    if (!m_job)
        return;
    m_job->m_pendingCount.fetch_add(1, std::memory_order_acq_rel);
    AttachRelease(m_job, other, kind);
}

void JobInstanceHandle::AddContinuation(const JobInstanceHandle* other, int32_t kind) const
{
    AddContinuation(other ? *other : JobInstanceHandle(), kind);
}

bool JobInstanceHandle::AddContinuationOnce(const JobInstanceHandle& other, int32_t kind) const
{
    if (!m_job)
        return false;
    if (JobRecord* job = other.GetRecord())
    {
        Detail::TaggedListHead& list =
            kind == kDependencyAfterCompletion ? job->m_doneList : job->m_startList;
        auto* record = reinterpret_cast<ContinuationRecord*>(Detail::AtomicLoad64(&list.m_first));
        while (record)
        {
            if (record->m_callback.load(std::memory_order_acquire) == &ReleaseJobCallback &&
                record->m_userData.load(std::memory_order_relaxed) == m_job)
                return true;
            record = reinterpret_cast<ContinuationRecord*>(Detail::AtomicLoad64(&record->m_link));
        }
    }
    AddContinuation(other, kind);
    return false;
}

namespace
{

// Raises dependent's pending count by count, attaches a releasing continuation for each handle
// whose job has not yet completed (kind 1) or started, and releases the others together at the
// end: one decrement for all of them instead of a continuation each. Until then the raised
// count keeps the dependent from being dispatched early.
template <class HandleAt>
void AttachGroup(JobRecord* dependent, int32_t count, int32_t kind, HandleAt handleAt)
{
    dependent->m_pendingCount.fetch_add(count, std::memory_order_acq_rel);
    int32_t released = 0;
    uint64_t lastGeneration = 0;
    uint64_t lastIdentity = 0;
    constexpr int32_t kLookAhead = 8;
    for (int32_t i = 0; i < count && i < kLookAhead; ++i)
        __builtin_prefetch(handleAt(i).GetRecord());
    for (int32_t i = 0; i < count; ++i)
    {
        // Most records were last written by the worker that ran the job: ask for the lines a
        // few handles ahead so that their misses overlap.
        if (i + kLookAhead < count)
            __builtin_prefetch(handleAt(i + kLookAhead).GetRecord());
        const JobInstanceHandle handle = handleAt(i);
        JobRecord* job = handle.GetRecord();
        if (job)
        {
            const Detail::TaggedListHead& list =
                kind == kDependencyAfterCompletion ? job->m_doneList : job->m_startList;
            if (Detail::HeadTag(list) == handle.GetGeneration())
            {
                AttachRelease(dependent, handle, kind);
                continue;
            }
        }
        ++released;
        lastGeneration = job ? handle.GetGeneration() : 0;
        lastIdentity = reinterpret_cast<uint64_t>(job);
    }
    if (released > 0)
        ReleaseJobPending(dependent, lastGeneration, lastIdentity, released);
}

} // namespace

void JobInstanceHandle::AddGroupJobs(const JobInstanceHandle* handles, int32_t count,
                                     int32_t kind) const
{
    if (!m_job || count <= 0)
        return;
    AttachGroup(m_job, count, kind, [handles](int32_t i) { return handles[i]; });
}

void JobInstanceHandle::AddGroupJobs(const JobInstanceHandle* const* handles, int32_t count,
                                     int32_t kind) const
{
    if (!m_job || count <= 0)
        return;
    AttachGroup(m_job, count, kind,
                [handles](int32_t i) { return handles[i] ? *handles[i] : JobInstanceHandle(); });
}

void JobInstanceHandle::AddGroupWaitables(const JobSyncObject* const* waitables,
                                          int32_t count) const
{
    if (!m_job || count <= 0)
        return;
    m_job->m_pendingCount.fetch_add(count, std::memory_order_acq_rel);
    for (int32_t i = 0; i < count; ++i)
    {
        if (!waitables[i])
        {
            ReleaseJobPending(m_job, 0, 0);
            continue;
        }
        waitables[i]->Attach(m_job->m_owner->TakeContinuation(&ReleaseJobCallback, m_job));
    }
}

void JobInstanceHandle::AddGroupJobs(Detail::TaggedListHead& list) const
{
    if (!m_job)
        return;
    m_job->m_pendingCount.fetch_add(1, std::memory_order_acq_rel);
    AttachToList(list, m_job->m_owner->TakeContinuation(&ReleaseJobCallback, m_job));
}

JobDependency JobInstanceHandle::MakeDependency() const
{
    JobDependency token;
    if (!m_job)
        return token;
    m_job->m_pendingCount.fetch_add(1, std::memory_order_acq_rel);
    token.m_tag = kTokenReleaseJob;
    token.m_value = reinterpret_cast<uintptr_t>(m_job);
    return token;
}

void JobInstanceHandle::ReleaseAt(const JobDependency& token, int32_t kind) const
{
    if (!m_job)
    {
        JobDependency copy = token;
        copy.Release();
        return;
    }
    ContinuationRecord* record;
    if (token.m_tag == kTokenReleaseJob)
    {
        record = m_job->m_owner->TakeContinuation(&ReleaseJobCallback,
                                                  reinterpret_cast<JobRecord*>(token.m_value));
        record->m_jobGeneration.store(m_generation, std::memory_order_relaxed);
        record->m_jobIdentity.store(reinterpret_cast<uint64_t>(m_job), std::memory_order_relaxed);
    }
    else
    {
        record = m_job->m_owner->TakeContinuation(&ReleaseTokenCallback, nullptr);
        record->SetPayload(token);
    }
    Detail::TaggedListHead& list =
        kind == kDependencyAfterCompletion ? m_job->m_doneList : m_job->m_startList;
    AttachToJobList(list, m_generation, record);
}

void JobInstanceHandle::Wait(JobPollFunction poll, void* pollArgument, int32_t sleepMs) const
{
    if (!m_job)
        return;
    const int64_t start = Platform::performanceCounter();
    JobSchedulerImpl* impl = m_job->m_owner;
    JobThreadContext* context =
        impl->m_helpWhileWaiting.load(std::memory_order_relaxed) ? impl->AcquireContext() : nullptr;
    while (!IsDone())
    {
        if (context)
            context->RunOneJob();
        if (!PollWait(poll, pollArgument, sleepMs, start))
            break;
    }
    if (context)
        impl->ReleaseContext(context);
}

void JobInstanceHandle::WaitBlocking() const
{
    // A short look before sleeping: most waits end within microseconds, sooner than the
    // semaphore's sleep and wake-up.
    const uint64_t start = __builtin_ia32_rdtsc();
    while (!IsDone())
    {
        if (__builtin_ia32_rdtsc() - start > 200000)
        {
            m_job->m_owner->WaitOn(*this);
            return;
        }
        for (int i = 0; i < 16; ++i)
            Detail::CpuPause();
    }
}

} // namespace Jobs
} // namespace Qv

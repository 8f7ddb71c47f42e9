// Job profiling records and their delivery, the profiling callback list, the relaxed-affinity
// warning, the queue dump, the process-wide hooks and the library's clocks.
//
// Pending profile records sit on one lock-free list (newest first); a flush takes the whole list
// at once and hands the records out oldest first, at most 32 per callback call.
#include "External/Qv/Jobs/detail/JobSchedulerImpl.h"

#include "External/Qv/Allocator/ICoreAllocator.h"
#include "External/Qv/Thread/Thread.h"
#include "Platform/System/System.h"
#include "Platform/System/ThreadInfo.h"

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <x86intrin.h>

namespace Qv
{
namespace Jobs
{

// ---- Process-wide hooks ----------------------------------------------------------------------

namespace
{

std::atomic<LongWaitCallback> s_longWait{nullptr};

void DefaultTextOutput(const char* text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
}

std::atomic<TextOutputFunction> s_textOutput{&DefaultTextOutput};

// The last relaxed-affinity warning; INT64_MIN until the first, which always prints.
std::atomic<int64_t> s_lastAffinityWarning{INT64_MIN};

} // namespace

void SetLongWaitCallback(LongWaitCallback callback)
{
    s_longWait.store(callback);
}
LongWaitCallback GetLongWaitCallback()
{
    return s_longWait.load(std::memory_order_acquire);
}

void SetTextOutput(TextOutputFunction output)
{
    s_textOutput.store(output ? output : &DefaultTextOutput);
}
TextOutputFunction GetTextOutput()
{
    return s_textOutput.load();
}

int32_t CurrentProcessorNumber()
{
    return static_cast<int32_t>(Platform::currentProcessorNumber());
}

void CheckAffinityWarning(int32_t warnings, int32_t requestedMask, int32_t contextMask)
{
    if (warnings != 1)
        return;
    const int32_t own = contextMask ? contextMask : kDefaultJobAffinity;
    if ((requestedMask & ~own) == 0)
        return;
    const int64_t now = Platform::performanceCounter();
    int64_t last = s_lastAffinityWarning.load(std::memory_order_acquire);
    // One thread wins the swap of the time stamp, so the text prints at most once a second.
    if (last != INT64_MIN && now - last <= Platform::performanceFrequency())
        return;
    if (s_lastAffinityWarning.compare_exchange_strong(last, now))
        Platform::debugOutput(kAffinityWarningText);
}

// ---- Clocks ----------------------------------------------------------------------------------

int64_t GetPerformanceFrequency()
{
    return Platform::performanceFrequency();
}
int64_t GetPerformanceCounter()
{
    return Platform::performanceCounter();
}
uint64_t ReadTimeStampCounter()
{
    return __rdtsc();
}

float TicksToSeconds(int64_t ticks)
{
    static const double s_inverse = 1.0 / static_cast<double>(Platform::performanceFrequency());
    return static_cast<float>(static_cast<double>(ticks) * s_inverse);
}

double TickDifferenceToSeconds(int64_t start, int64_t end)
{
    return static_cast<double>(static_cast<long double>(end - start) /
                               static_cast<long double>(Platform::performanceFrequency()));
}

namespace
{
uint64_t ReadCounterTicks()
{
    return static_cast<uint64_t>(Platform::performanceCounter());
}
} // namespace

TscClock::TscClock()
    : m_ticksPerMs(static_cast<uint64_t>(Platform::performanceFrequency()) / 1000),
      m_readTsc(&ReadTimeStampCounter), m_readCounter(&ReadCounterTicks)
{
    m_tscBase = m_readTsc();
    m_counterBase = m_readCounter();
}

void TscClock::SetReaders(Reader timeStamp, Reader counter)
{
    m_readTsc = timeStamp ? timeStamp : &ReadTimeStampCounter;
    m_readCounter = counter ? counter : &ReadCounterTicks;
    m_tscBase = m_readTsc();
    m_counterBase = m_readCounter();
    m_last = 0;
    m_interval = 10000;
    m_ratioNumerator = 1;
    m_ratioDenominator = 1;
}

uint64_t TscClock::Now()
{
    const uint64_t tsc = m_readTsc();
    if (tsc - m_tscBase > m_interval)
    {
        const uint64_t counter = m_readCounter();
        const uint64_t tscDelta = tsc - m_tscBase;
        const uint64_t counterDelta = counter - m_counterBase;
        if (counterDelta > 0)
            m_interval = static_cast<uint64_t>(static_cast<unsigned __int128>(m_ticksPerMs) *
                                               tscDelta / counterDelta);
        else
            m_interval = m_interval * 2 + 1;
        m_tscBase = tsc;
        m_counterBase = counter;
        if (tscDelta == 0 || counterDelta == 0)
        {
            m_ratioNumerator = 1;
            m_ratioDenominator = 1;
        }
        else
        {
            m_ratioNumerator = tscDelta;
            m_ratioDenominator = counterDelta;
        }
    }
    const uint64_t value = ToCounterTicks(tsc);
    if (value > m_last)
        m_last = value;
    return m_last;
}

uint64_t TscClock::ToCounterTicks(uint64_t timeStamp) const
{
    const unsigned __int128 scaled = static_cast<unsigned __int128>(timeStamp - m_tscBase) *
                                     m_ratioDenominator / m_ratioNumerator;
    return m_counterBase + static_cast<uint64_t>(scaled);
}

// ---- Profile records -------------------------------------------------------------------------

namespace
{
constexpr int32_t kProfileLinkOffset = offsetof(JobProfileRecord, m_link);
}

void JobSchedulerImpl::AttachProfile(JobRecord* job, const JobDeclaration& declaration)
{
    auto* record = static_cast<JobProfileRecord*>(m_profilePool.Alloc());
    if (!record)
        return;
    record->m_creationTime = Platform::performanceCounter();
    record->m_startTime = 0;
    record->m_endTime = 0;
    record->m_jobGeneration =
        static_cast<uint32_t>(job->m_identityGeneration.load(std::memory_order_relaxed));
    record->m_jobIdentity = reinterpret_cast<uintptr_t>(job);
    record->m_releasingGeneration = 0;
    record->m_releasingIdentity = 0;
    record->m_thread = nullptr;
    record->m_reserved = 0;
    record->m_declaration = declaration;
    record->m_processor = -1;
    job->m_profile = record;
}

void ProfileStart(JobRecord* job, JobProfileRecord* record)
{
    record->m_thread = Qv::Thread::GetCurrentThreadHandle();
    record->m_reserved = 0;
    record->m_releasingGeneration =
        static_cast<uint32_t>(job->m_releasingGeneration.load(std::memory_order_relaxed));
    record->m_releasingIdentity =
        static_cast<uintptr_t>(job->m_releasingIdentity.load(std::memory_order_relaxed));
    record->m_processor = CurrentProcessorNumber();
    record->m_startTime = Platform::performanceCounter();
}

void ProfileEnd(JobSchedulerImpl* impl, JobProfileRecord* record)
{
    record->m_endTime = Platform::performanceCounter();
    // Keep creation < start < end even when the counter did not move between them.
    if (record->m_startTime <= record->m_creationTime)
        record->m_startTime = record->m_creationTime + 1;
    if (record->m_endTime <= record->m_startTime)
        record->m_endTime = record->m_startTime + 1;
    Detail::ListPush(impl->m_pendingProfiles, record, kProfileLinkOffset);
}

void JobSchedulerImpl::FlushProfileRecords()
{
    if (!m_profiling.load(std::memory_order_relaxed) || Detail::HeadEmpty(m_pendingProfiles))
        return;
    // The list holds the newest first: turn the chain round so batches go out oldest first.
    auto* record = static_cast<JobProfileRecord*>(Detail::ListTakeAll(m_pendingProfiles));
    JobProfileRecord* oldest = nullptr;
    while (record)
    {
        auto* next = reinterpret_cast<JobProfileRecord*>(Detail::AtomicLoad64(&record->m_link));
        Detail::AtomicStore64(&record->m_link, reinterpret_cast<uint64_t>(oldest));
        oldest = record;
        record = next;
    }
    JobProfileRecord batch[kProfileBatchSize];
    while (oldest)
    {
        int32_t count = 0;
        for (JobProfileRecord* r = oldest; r && count < kProfileBatchSize;
             r = reinterpret_cast<JobProfileRecord*>(Detail::AtomicLoad64(&r->m_link)))
            ++count;
        // The filled tail of the batch holds the records: slots 32 - count to 31.
        const int32_t first = kProfileBatchSize - count;
        for (int32_t i = 0; i < kProfileBatchSize; ++i)
        {
            std::memset(static_cast<void*>(&batch[i]), 0, sizeof(JobProfileRecord));
            new (&batch[i].m_declaration) JobDeclaration();
        }
        for (int32_t i = first; i < kProfileBatchSize; ++i)
        {
            JobProfileRecord* next =
                reinterpret_cast<JobProfileRecord*>(Detail::AtomicLoad64(&oldest->m_link));
            std::memcpy(static_cast<void*>(&batch[i]), oldest, sizeof(JobProfileRecord));
            batch[i].m_link = 0;
            m_profilePool.Free(oldest);
            oldest = next;
        }
        m_callbacks.Call(&batch[first], count);
    }
}

// ---- Profiling callbacks ---------------------------------------------------------------------

void ProfilingCallbackList::Add(ProfilingCallback callback, void* userData)
{
    for (Entry* e = m_head.load(std::memory_order_acquire); e; e = e->m_next)
    {
        if (e->m_callback == callback && e->m_userData == userData && !e->m_enabled.load())
        {
            e->m_enabled.store(1);
            return;
        }
    }
    void* memory = LibraryAlloc(m_allocator, sizeof(Entry),
                                "Qv::Jobs::Detail::ProfilingCallbackList::Entry", 16);
    Entry* entry = new (memory) Entry{nullptr, callback, userData, {1}};
    Entry* head = m_head.load(std::memory_order_acquire);
    do
    {
        entry->m_next = head;
    } while (!m_head.compare_exchange_weak(head, entry) && (Detail::CpuPause(), true));
}

void ProfilingCallbackList::Remove(ProfilingCallback callback, void* userData)
{
    for (Entry* e = m_head.load(std::memory_order_acquire); e; e = e->m_next)
    {
        if (e->m_callback == callback && e->m_userData == userData && e->m_enabled.load())
        {
            e->m_enabled.store(0);
            return;
        }
    }
}

void ProfilingCallbackList::Call(const JobProfileRecord* records, int32_t count)
{
    for (Entry* e = m_head.load(std::memory_order_acquire); e; e = e->m_next)
        if (e->m_enabled.load(std::memory_order_relaxed))
            e->m_callback(records, count, e->m_userData);
}

bool ProfilingCallbackList::HasEnabled() const
{
    for (Entry* e = m_head.load(std::memory_order_acquire); e; e = e->m_next)
        if (e->m_enabled.load(std::memory_order_relaxed))
            return true;
    return false;
}

void ProfilingCallbackList::FreeAll(Qv::Allocator::ICoreAllocator* allocator)
{
    Entry* e = m_head.exchange(nullptr);
    while (e)
    {
        Entry* next = e->m_next;
        e->~Entry();
        LibraryFree(allocator, e);
        e = next;
    }
}

// ---- Queue dump ------------------------------------------------------------------------------

namespace
{

// The identity as one 64-bit value: generation in the low half, the record address (its low
// 32 bits) in the high half.
uint64_t JobIdentity(const JobRecord* job)
{
    return (job->IdentityAddress() << 32) | static_cast<uint32_t>(job->m_identityGeneration.load());
}

void DumpList(const char* title, const JobList& list)
{
    std::printf("%s", title);
    int line = 1;
    for (JobRecord* job = list.First(); job;
         job = reinterpret_cast<JobRecord*>(Detail::AtomicLoad64(&job->m_listLink)))
    {
        std::printf("%3d 0x%016" PRIx64 " 0x%08" PRIxPTR " 0x%08" PRIxPTR " 0x%08" PRIxPTR
                    " 0x%08" PRIxPTR " 0x%08" PRIxPTR "\n",
                    line++, JobIdentity(job), reinterpret_cast<uintptr_t>(job->m_entry),
                    job->m_args[0], job->m_args[1], job->m_args[2], job->m_args[3]);
    }
}

} // namespace

void JobSchedulerImpl::DumpQueues()
{
    DumpList("low priority local\n", m_lowList);
    DumpList("normal local\n", m_normalList);
    std::printf("high priority local\n");
    int line = 1;
    for (int32_t i = 0; i < m_priorityQueue.m_capacity; ++i)
    {
        auto* job =
            reinterpret_cast<JobRecord*>(Detail::AtomicLoad64(&m_priorityQueue.m_entries[i].m_job));
        if (!job)
            continue;
        std::printf("%3d 0x%016" PRIx64 " 0x%08" PRIxPTR " 0x%08" PRIxPTR " 0x%08" PRIxPTR
                    " 0x%08" PRIxPTR " 0x%08" PRIxPTR " [%d]\n",
                    line++, JobIdentity(job), reinterpret_cast<uintptr_t>(job->m_entry),
                    job->m_args[0], job->m_args[1], job->m_args[2], job->m_args[3],
                    static_cast<int>(job->m_serial));
    }
    std::fflush(stdout);
}

} // namespace Jobs
} // namespace Qv

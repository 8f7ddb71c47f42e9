#include "Engine/Core/Jobs/ParallelForJob.h"

#include "Engine/Core/Jobs/JobScheduler.h"

namespace km
{

namespace
{

void workerEntry(uintptr_t a, uintptr_t, uintptr_t, uintptr_t)
{
    parallelForBody(*reinterpret_cast<ParallelForJob*>(a));
}

} // namespace

void parallelForBody(ParallelForJob& job)
{
    for (;;)
    {
        const uint32_t first = job.next.fetch_add(job.grain, std::memory_order_relaxed);
        if (first >= job.count)
            return;
        const uint32_t end = job.count - first < job.grain ? job.count : first + job.grain;
        for (uint32_t n = first; n < end; ++n)
            job.callback(job.array + uint64_t(n) * job.elementSize);
    }
}

void ParallelForJob::start(const char* name, Callback function, uint32_t elementCount,
                           void* elements, uint32_t size, uint32_t elementsPerClaim)
{
    using Qv::Jobs::JobDeclaration;
    completion = Qv::Jobs::JobInstanceHandle();
    if (elementCount == 0)
        return;
    count = elementCount;
    elementSize = size;
    grain = elementsPerClaim ? elementsPerClaim : 4;
    next.store(0, std::memory_order_relaxed);
    array = static_cast<uint8_t*>(elements);
    callback = function;
    Qv::Jobs::JobScheduler* scheduler = g_jobScheduler;
    if (!scheduler)
    {
        parallelForBody(*this);
        return;
    }
    // The held dependency keeps the completion job from running before every worker is
    // attached to it.
    completion = scheduler->AddJob(JobDeclaration(nullptr, nullptr, 128, 63));
    Qv::Jobs::JobDependency hold = completion.MakeDependency();
    const int32_t workers = scheduler->GetWorkerCount();
    if (workers != -1)
    {
        const JobDeclaration worker(name, &workerEntry, 128, 63);
        for (int32_t i = 0; i < workers + 1; ++i)
        {
            const Qv::Jobs::JobInstanceHandle job =
                scheduler->AddJob(worker, reinterpret_cast<uintptr_t>(this));
            completion.AddContinuation(job);
            job.Kick();
        }
    }
    hold.Release();
}

} // namespace km

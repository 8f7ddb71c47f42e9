// The engine's job scheduler start-up, teardown and job functions.
//
// Start-up never waits for a registration that cannot come: a worker that fails to start gets
// no registration job, and at most 32 workers (the scheduler's slots) are asked for.
#include "Engine/Core/Jobs/JobScheduler.h"

#include "Engine/Core/Memory/CoreAllocatorAdapter.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Settings/CoreSettings.h"
#include "Engine/Core/Thread/Sync.h"
#include "Engine/Core/Thread/Thread.h"
#include "External/Qv/Allocator/ICoreAllocator.h"
#include "External/Qv/Jobs/JobProfiling.h"
#include "Platform/System/System.h"

#include <cstdio>
#include <new>

namespace km
{

Qv::Jobs::JobScheduler* g_jobScheduler = nullptr;
std::atomic<uint8_t> g_startingWorkers{0};
std::atomic<uint8_t> g_workerRegistered{0};

namespace
{

constexpr const char* kSchedulerName = "Qv::Jobs::JobScheduler";

std::atomic<uint32_t> s_processorOverride{0};
std::atomic<CoreAllocatorAdapter*> s_adapter{nullptr};

// Runs as a job on the worker just created: enters it in the registry under its name, then
// holds it until start-up has created every worker.
void registerWorkerJob(uintptr_t name, uintptr_t stackSizeAddress, uintptr_t, uintptr_t)
{
    registerCurrentThread(reinterpret_cast<const char*>(name),
                          *reinterpret_cast<const int32_t*>(stackSizeAddress));
    g_workerRegistered.store(1, std::memory_order_release);
    while (g_startingWorkers.load(std::memory_order_acquire))
        threadSleep(1);
}

CoreAllocatorAdapter* defaultHeapAdapter()
{
    CoreAllocatorAdapter* adapter = s_adapter.load(std::memory_order_acquire);
    if (adapter)
        return adapter;
    void* memory = g_defaultAllocator.allocRaw(sizeof(CoreAllocatorAdapter), 16);
    if (!memory)
        Platform::fatal("Job scheduler: cannot allocate the allocator adapter");
    adapter = new (memory) CoreAllocatorAdapter(&g_defaultAllocator);
    s_adapter.store(adapter, std::memory_order_release);
    return adapter;
}

} // namespace

bool engineLongWaitCallback()
{
    return true;
}

void setJobProcessorCountOverride(uint32_t processors)
{
    s_processorOverride.store(processors, std::memory_order_relaxed);
}

uint32_t jobProcessorCount()
{
    if (const uint32_t injected = s_processorOverride.load(std::memory_order_relaxed))
        return injected;
    static const uint32_t s_system = Platform::processorCount();
    return s_system;
}

int32_t computeJobWorkerLimit(uint8_t singleWorker, uint32_t processors, int32_t jobProcessorCount,
                              int32_t maxJobThreadCount)
{
    uint32_t n = singleWorker ? 1u : processors;
    if (static_cast<uint32_t>(maxJobThreadCount) < n)
        n = static_cast<uint32_t>(maxJobThreadCount);
    if (jobProcessorCount > 0)
        n = jobProcessorCount <= 2 ? 2u : static_cast<uint32_t>(jobProcessorCount);
    // The scheduler has 32 worker slots: never ask for more.
    const uint32_t first = singleWorker ? 0u : 1u;
    if (n > first + static_cast<uint32_t>(Qv::Jobs::kMaxJobThreads))
        n = first + static_cast<uint32_t>(Qv::Jobs::kMaxJobThreads);
    return static_cast<int32_t>(n);
}

void formatJobWorkerName(int32_t index, char* out, size_t outSize)
{
    char number[16] = "";
    const bool paired = index >= 1 && index <= 5;
    if (paired)
        std::snprintf(number, sizeof(number), "%d", index);
    std::snprintf(out, outSize, "Job%d[%s%s]", index, paired ? "0+" : "0", number);
}

int32_t jobWorkerAffinityMask(int32_t index)
{
    return index >= 1 && index <= 5 ? (1 | (1 << index)) : 1;
}

void* allocateSchedulerMemory(size_t size)
{
    return Qv::Jobs::GetGlobalAllocator()->Alloc(size, kSchedulerName, 1, 16);
}

void freeSchedulerMemory(void* block)
{
    if (block)
        Qv::Jobs::GetGlobalAllocator()->Free(block);
}

void startJobScheduler(uint8_t singleWorker)
{
    if (g_jobScheduler)
        return;
    Qv::Jobs::SetGlobalAllocator(defaultHeapAdapter());
    Qv::Jobs::SetLongWaitCallback(&engineLongWaitCallback);

    Qv::Jobs::JobSchedulerSettings settings;
    settings.m_affinityWarnings = 0;
    settings.m_profiling = 0;
    settings.SetPriorityQueueCapacity(0, 1024);

    void* memory = allocateSchedulerMemory(sizeof(Qv::Jobs::JobScheduler));
    if (!memory)
        Platform::fatal("Job scheduler: cannot allocate the scheduler");
    auto* scheduler = new (memory) Qv::Jobs::JobScheduler();
    g_jobScheduler = scheduler;
    scheduler->Init(settings);

    const CoreSettings& core = coreSettings();
    const int32_t n = computeJobWorkerLimit(singleWorker, jobProcessorCount(),
                                            core.JobProcessorCount, core.MaxJobThreadCount);
    g_startingWorkers.store(1, std::memory_order_release);
    char name[kJobWorkerNameSize];
    for (int32_t i = singleWorker ? 0 : 1; i < n; ++i)
    {
        formatJobWorkerName(i, name, sizeof(name));
        Qv::Jobs::JobThreadParameters parameters;
        parameters.m_kind = 0;
        parameters.m_stackSize = 0;
        parameters.m_priority = 0;
        parameters.m_processor = i;
        parameters.m_affinityMask = jobWorkerAffinityMask(i);
        parameters.m_name = name;
        if (!scheduler->AddThread(parameters).IsValid())
            break; // no worker could take the registration job: do not wait for it

        g_workerRegistered.store(0, std::memory_order_release);
        Qv::Jobs::JobDeclaration declaration;
        declaration.m_priority = 128;
        declaration.m_affinityMask = 1;
        declaration.SetEntry(&registerWorkerJob);
        scheduler->AddJobAfter(declaration, reinterpret_cast<uintptr_t>(name),
                               reinterpret_cast<uintptr_t>(&parameters.m_stackSize), 0, 0);
        while (!g_workerRegistered.load(std::memory_order_acquire))
            threadSleep(1);
    }
    g_startingWorkers.store(0, std::memory_order_release);
}

void stopJobScheduler()
{
    Qv::Jobs::JobScheduler* scheduler = g_jobScheduler;
    if (!scheduler)
        return;
    scheduler->Shutdown();
    scheduler->~JobScheduler();
    freeSchedulerMemory(scheduler);
    g_jobScheduler = nullptr;
}

void waitForJob(const Qv::Jobs::JobInstanceHandle& handle, int32_t affinityMask)
{
    if (handle.IsDone())
        return;
    Qv::Jobs::JobScheduler* scheduler = handle.GetScheduler();
    if (!scheduler)
        scheduler = g_jobScheduler;
    Qv::Jobs::JobThreadContext* context = scheduler->AcquireContext();
    while (!handle.IsDone())
    {
        context->RunOneJob(affinityMask);
        Platform::yieldThread();
    }
    scheduler->ReleaseContext(context);
}

void waitForJobDefault(const Qv::Jobs::JobInstanceHandle& handle)
{
    waitForJob(handle, 1);
}

Qv::Jobs::JobInstanceHandle scheduleGroupJob(Qv::Jobs::JobInstanceHandle* out, int32_t count,
                                             const Qv::Jobs::JobInstanceHandle* handles,
                                             int32_t affinityMask, const char* name)
{
    Qv::Jobs::JobInstanceHandle group;
    if (count > 0 && g_jobScheduler)
    {
        Qv::Jobs::JobDeclaration declaration(name ? name : "groupJob", nullptr, 128, affinityMask);
        group = g_jobScheduler->AddJob(declaration);
        group.AddGroupJobs(handles, count, Qv::Jobs::kDependencyAfterCompletion);
    }
    if (out)
        *out = group;
    return group;
}

int32_t jobWorkerCount()
{
    return g_jobScheduler ? g_jobScheduler->GetWorkerCount() : 0;
}

int32_t findJobWorkerIndex(uint32_t threadId)
{
    if (!g_jobScheduler || threadId == 0)
        return -1;
    for (int32_t slot = 0; slot < Qv::Jobs::kMaxJobThreads; ++slot)
    {
        Qv::Jobs::JobWorkerReference worker;
        worker.m_scheduler = g_jobScheduler;
        worker.m_slot = slot;
        if (worker.GetSystemThreadId() == threadId)
            return slot;
    }
    return -1;
}

uint32_t getThreadForAffinityBit(int32_t pool, int32_t bit)
{
    if (pool != 0 || !g_jobScheduler)
        return 0;
    return g_jobScheduler->GetThreadForAffinityBit(bit);
}

} // namespace km

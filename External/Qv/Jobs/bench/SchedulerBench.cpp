// Nanoseconds per job of the job scheduler under three loads: recursive fork-join (every job
// splits in two until a depth, joined by continuations), a parallel loop of small jobs joined
// by one group job, and one thread feeding empty jobs to all workers. Run by hand:
//   cmake --preset bench -B build/bench && cmake --build build/bench --target
//   qv_jobs_bench_SchedulerBench build/bench/External/Qv/Jobs/qv_jobs_bench_SchedulerBench
#include "External/Qv/Jobs/JobScheduler.h"

#include "Platform/System/System.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace
{

using namespace Qv::Jobs;

int32_t WorkerCount()
{
    return std::clamp(static_cast<int32_t>(Platform::processorCount()) - 1, 1, 8);
}

struct Bench
{
    JobScheduler scheduler;
    explicit Bench(int32_t workers)
    {
        JobSchedulerSettings settings;
        settings.SetPriorityQueueCapacity(0, 1024);
        settings.m_poolInitial[JobPool_JobRecords] = 4096;
        settings.m_poolInitial[JobPool_ContinuationRecords] = 4096;
        scheduler.Init(settings);
        for (int32_t i = 0; i < workers; ++i)
            scheduler.AddThread(JobThreadParameters()).WaitUntilStarted();
    }
};

void JoinEntry(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {}

void ForkEntry(JobThreadContext* context, uintptr_t depth, uintptr_t counter, uintptr_t, uintptr_t)
{
    reinterpret_cast<std::atomic<int64_t>*>(counter)->fetch_add(1, std::memory_order_relaxed);
    if (depth == 0)
        return;
    JobDeclaration fork("fork");
    fork.SetContextEntry(&ForkEntry);
    JobScheduler* scheduler = context->GetScheduler();
    const JobInstanceHandle children[2] = {scheduler->AddJobAfter(fork, depth - 1, counter),
                                           scheduler->AddJobAfter(fork, depth - 1, counter)};
    // The parent completes only after its join runs, after both children complete.
    JobInstanceHandle join = context->ContinueAs(JobDeclaration("join", &JoinEntry));
    join.AddGroupJobs(children, 2);
}

void BM_RecursiveForkJoin(benchmark::State& state)
{
    Bench bench(WorkerCount());
    const uintptr_t depth = static_cast<uintptr_t>(state.range(0));
    std::atomic<int64_t> jobs{0};
    JobDeclaration fork("fork");
    fork.SetContextEntry(&ForkEntry);
    for (auto _ : state)
    {
        JobInstanceHandle root =
            bench.scheduler.AddJobAfter(fork, depth, reinterpret_cast<uintptr_t>(&jobs));
        root.WaitBlocking();
    }
    state.SetItemsProcessed(jobs.load());
    state.counters["ns_per_job"] =
        benchmark::Counter(static_cast<double>(jobs.load()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RecursiveForkJoin)->Arg(12)->UseRealTime()->Unit(benchmark::kMicrosecond);

void SmallWork(uintptr_t seed, uintptr_t sink, uintptr_t, uintptr_t)
{
    uint64_t x = seed;
    for (int i = 0; i < 64; ++i)
        x = x * 6364136223846793005ull + 1442695040888963407ull;
    reinterpret_cast<std::atomic<uint64_t>*>(sink)->fetch_add(x & 1, std::memory_order_relaxed);
}

void BM_ParallelLoop(benchmark::State& state)
{
    Bench bench(WorkerCount());
    const int32_t count = static_cast<int32_t>(state.range(0));
    std::atomic<uint64_t> sink{0};
    std::vector<JobInstanceHandle> handles(static_cast<size_t>(count));
    for (auto _ : state)
    {
        for (int32_t i = 0; i < count; ++i)
            handles[i] = bench.scheduler.AddJobAfter(JobDeclaration("loop", &SmallWork),
                                                     static_cast<uintptr_t>(i),
                                                     reinterpret_cast<uintptr_t>(&sink));
        JobInstanceHandle group = bench.scheduler.AddJob(JobDeclaration("groupJob"));
        group.AddGroupJobs(handles.data(), count);
        group.WaitBlocking();
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["ns_per_job"] =
        benchmark::Counter(static_cast<double>(state.iterations() * count),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParallelLoop)->Arg(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);

void EmptyEntry(uintptr_t counter, uintptr_t, uintptr_t, uintptr_t)
{
    reinterpret_cast<std::atomic<int64_t>*>(counter)->fetch_add(1, std::memory_order_relaxed);
}

void BM_OneFeederAllWorkers(benchmark::State& state)
{
    Bench bench(WorkerCount());
    const int32_t count = static_cast<int32_t>(state.range(0));
    std::atomic<int64_t> done{0};
    int64_t expected = 0;
    for (auto _ : state)
    {
        for (int32_t i = 0; i < count; ++i)
            bench.scheduler.AddJobAfter(JobDeclaration("feed", &EmptyEntry),
                                        reinterpret_cast<uintptr_t>(&done));
        expected += count;
        while (done.load(std::memory_order_acquire) < expected)
            Platform::yieldThread();
    }
    state.SetItemsProcessed(expected);
    state.counters["ns_per_job"] = benchmark::Counter(
        static_cast<double>(expected), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OneFeederAllWorkers)->Arg(10000)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

// The job scheduler beside oneTBB, same process, same machine, at 32 and 8 threads:
//   - Feed: one producer submits 200,000 empty jobs that the other threads run;
//   - ForkJoin: a binary tree of 131,071 jobs (depth 16), each parent joined after its children;
//   - Loop: a parallel loop of 1,000 small chunks joined by one group job.
// Each workload runs as <Workload>/Qv/<threads> and <Workload>/Tbb/<threads>; the ratio of the
// two times is the figure the README keeps. Run by hand:
//   cmake --preset bench && cmake --build --preset bench --target qv_jobs_bench_SchedulerBench
//   build/bench/External/Qv/Jobs/qv_jobs_bench_SchedulerBench
#include "External/Qv/Jobs/JobScheduler.h"

#include <benchmark/benchmark.h>
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace
{

using namespace Qv::Jobs;

constexpr int32_t kFeedJobs = 200000;
constexpr uintptr_t kTreeDepth = 16; // 2^17 - 1 = 131,071 jobs
constexpr int32_t kLoopChunks = 1000;

// A scheduler with `workers` workers whose records are warm before timing starts.
std::unique_ptr<JobScheduler> MakeScheduler(int32_t workers)
{
    auto scheduler = std::make_unique<JobScheduler>();
    JobSchedulerSettings settings;
    settings.SetPriorityQueueCapacity(0, 1024);
    settings.m_poolInitial[JobPool_JobRecords] = 1 << 16;
    settings.m_poolInitial[JobPool_ContinuationRecords] = 1 << 16;
    scheduler->Init(settings);
    for (int32_t i = 0; i < workers; ++i)
        scheduler->AddThread(JobThreadParameters()).WaitUntilStarted();
    return scheduler;
}

void SmallWork(uint64_t seed, std::atomic<uint64_t>& sink)
{
    uint64_t x = seed;
    for (int i = 0; i < 64; ++i)
        x = x * 6364136223846793005ull + 1442695040888963407ull;
    sink.fetch_add(x & 1, std::memory_order_relaxed);
}

// ---- Feed ------------------------------------------------------------------------------------

void CountEntry(uintptr_t counter, uintptr_t, uintptr_t, uintptr_t)
{
    reinterpret_cast<std::atomic<int64_t>*>(counter)->fetch_add(1, std::memory_order_relaxed);
}

void BM_Feed_Qv(benchmark::State& state)
{
    const int32_t threads = static_cast<int32_t>(state.range(0));
    auto scheduler = MakeScheduler(threads - 1);
    std::atomic<int64_t> done{0};
    int64_t expected = 0;
    const JobDeclaration declaration("feed", &CountEntry);
    for (auto _ : state)
    {
        for (int32_t i = 0; i < kFeedJobs; ++i)
            scheduler->AddJobAfter(declaration, reinterpret_cast<uintptr_t>(&done));
        expected += kFeedJobs;
        while (done.load(std::memory_order_acquire) < expected)
            std::this_thread::yield();
    }
    state.SetItemsProcessed(expected);
}

void BM_Feed_Tbb(benchmark::State& state)
{
    tbb::task_arena arena(static_cast<int>(state.range(0)));
    std::atomic<int64_t> done{0};
    int64_t expected = 0;
    for (auto _ : state)
    {
        arena.execute(
            [&]
            {
                tbb::task_group group;
                for (int32_t i = 0; i < kFeedJobs; ++i)
                    group.run([&] { done.fetch_add(1, std::memory_order_relaxed); });
                group.wait();
            });
        expected += kFeedJobs;
    }
    state.SetItemsProcessed(expected);
}

// ---- Fork-join tree --------------------------------------------------------------------------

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

void BM_ForkJoin_Qv(benchmark::State& state)
{
    const int32_t threads = static_cast<int32_t>(state.range(0));
    auto scheduler = MakeScheduler(threads);
    std::atomic<int64_t> jobs{0};
    JobDeclaration fork("fork");
    fork.SetContextEntry(&ForkEntry);
    for (auto _ : state)
    {
        JobInstanceHandle root =
            scheduler->AddJobAfter(fork, kTreeDepth, reinterpret_cast<uintptr_t>(&jobs));
        root.WaitBlocking();
    }
    state.SetItemsProcessed(jobs.load());
}

void TbbFork(tbb::task_group& group, uintptr_t depth, std::atomic<int64_t>& counter)
{
    counter.fetch_add(1, std::memory_order_relaxed);
    if (depth == 0)
        return;
    tbb::task_group children;
    children.run([&] { TbbFork(children, depth - 1, counter); });
    children.run([&] { TbbFork(children, depth - 1, counter); });
    children.wait();
    (void)group;
}

void BM_ForkJoin_Tbb(benchmark::State& state)
{
    tbb::task_arena arena(static_cast<int>(state.range(0)));
    std::atomic<int64_t> jobs{0};
    for (auto _ : state)
        arena.execute(
            [&]
            {
                tbb::task_group root;
                root.run([&] { TbbFork(root, kTreeDepth, jobs); });
                root.wait();
            });
    state.SetItemsProcessed(jobs.load());
}

// ---- Parallel loop ---------------------------------------------------------------------------

void LoopEntry(uintptr_t index, uintptr_t sink, uintptr_t, uintptr_t)
{
    SmallWork(index, *reinterpret_cast<std::atomic<uint64_t>*>(sink));
}

void BM_Loop_Qv(benchmark::State& state)
{
    const int32_t threads = static_cast<int32_t>(state.range(0));
    auto scheduler = MakeScheduler(threads);
    std::atomic<uint64_t> sink{0};
    std::vector<JobInstanceHandle> handles(kLoopChunks);
    const JobDeclaration loop("loop", &LoopEntry);
    // Where an iteration's time goes, in microseconds: making the jobs, attaching the group, and
    // waiting for the rest.
    using Clock = std::chrono::steady_clock;
    Clock::duration make{};
    Clock::duration attach{};
    Clock::duration wait{};
    for (auto _ : state)
    {
        const Clock::time_point start = Clock::now();
        for (int32_t i = 0; i < kLoopChunks; ++i)
            handles[i] = scheduler->AddJobAfter(loop, static_cast<uintptr_t>(i),
                                                reinterpret_cast<uintptr_t>(&sink));
        const Clock::time_point made = Clock::now();
        JobInstanceHandle group = scheduler->AddJob(JobDeclaration("groupJob"));
        group.AddGroupJobs(handles.data(), kLoopChunks);
        const Clock::time_point attached = Clock::now();
        group.WaitBlocking();
        make += made - start;
        attach += attached - made;
        wait += Clock::now() - attached;
    }
    const auto perIteration = [&state](Clock::duration total)
    {
        return std::chrono::duration<double, std::micro>(total).count() /
               static_cast<double>(state.iterations());
    };
    state.counters["make_us"] = perIteration(make);
    state.counters["attach_us"] = perIteration(attach);
    state.counters["wait_us"] = perIteration(wait);
    state.SetItemsProcessed(state.iterations() * kLoopChunks);
}

void BM_Loop_Tbb(benchmark::State& state)
{
    tbb::task_arena arena(static_cast<int>(state.range(0)));
    std::atomic<uint64_t> sink{0};
    for (auto _ : state)
        arena.execute(
            [&]
            {
                tbb::parallel_for(
                    tbb::blocked_range<int32_t>(0, kLoopChunks, 1),
                    [&](const tbb::blocked_range<int32_t>& range)
                    {
                        for (int32_t i = range.begin(); i != range.end(); ++i)
                            SmallWork(static_cast<uint64_t>(i), sink);
                    },
                    tbb::simple_partitioner());
            });
    state.SetItemsProcessed(state.iterations() * kLoopChunks);
}

void Threads(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Arg(32)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
}

BENCHMARK(BM_Feed_Qv)->Apply(Threads);
BENCHMARK(BM_Feed_Tbb)->Apply(Threads);
BENCHMARK(BM_ForkJoin_Qv)->Apply(Threads);
BENCHMARK(BM_ForkJoin_Tbb)->Apply(Threads);
BENCHMARK(BM_Loop_Qv)->Apply(Threads);
BENCHMARK(BM_Loop_Tbb)->Apply(Threads);

} // namespace

BENCHMARK_MAIN();

// The scheduler under load: many producers, fork-join trees that workers steal from each other,
// affinities while every queue is busy, dependencies across threads, shutdown while jobs still
// make more jobs, and the exact queue orders that hold with a single worker. Sized to run in
// seconds, also under the sanitizers.
#include "JobTestSupport.h"

#include <algorithm>
#include <thread>

using namespace JobTest;

namespace
{

// Each job marks its own slot; a slot marked twice or never is a lost or repeated job.
struct Marks
{
    explicit Marks(size_t count) : m_slots(count) {}
    std::vector<std::atomic<int32_t>> m_slots;
    bool AllOnce() const
    {
        return std::all_of(m_slots.begin(), m_slots.end(),
                           [](const std::atomic<int32_t>& slot) { return slot.load() == 1; });
    }
};

void MarkEntry(uintptr_t marks, uintptr_t index, uintptr_t, uintptr_t)
{
    reinterpret_cast<Marks*>(marks)->m_slots[index].fetch_add(1);
}

TEST(JobSchedulerStress, ManyProducersEveryQueueEachJobOnce)
{
    // More producers than the scheduler keeps stocks for: the last ones use the shared pools.
    constexpr int kProducers = 12;
    constexpr int kJobsEach = 16000;
    auto scheduler = MakeScheduler(8);
    for (int round = 0; round < 6; ++round)
    {
        Marks marks(kProducers * kJobsEach);
        std::vector<std::thread> producers;
        for (int p = 0; p < kProducers; ++p)
            producers.emplace_back(
                [&, p]
                {
                    std::vector<JobInstanceHandle> handles;
                    for (int i = 0; i < kJobsEach; ++i)
                    {
                        // Normal, low and priority-queue jobs, some of them with no entry at all.
                        const int32_t priority = i % 7 == 0 ? 64 : (i % 5 == 0 ? 200 : 128);
                        handles.push_back(scheduler->AddJobAfter(
                            Declaration(&MarkEntry, priority), reinterpret_cast<uintptr_t>(&marks),
                            static_cast<uintptr_t>(p * kJobsEach + i)));
                    }
                    EXPECT_TRUE(
                        WaitForAllJobs(handles.data(), static_cast<int32_t>(handles.size())));
                });
        for (std::thread& producer : producers)
            producer.join();
        EXPECT_TRUE(marks.AllOnce()) << "round " << round;
    }
}

void ForkEntry(JobThreadContext* context, uintptr_t depth, uintptr_t counter, uintptr_t, uintptr_t)
{
    reinterpret_cast<std::atomic<int32_t>*>(counter)->fetch_add(1);
    if (depth == 0)
        return;
    JobDeclaration fork("fork");
    fork.SetContextEntry(&ForkEntry);
    JobScheduler* scheduler = context->GetScheduler();
    const JobInstanceHandle children[2] = {scheduler->AddJobAfter(fork, depth - 1, counter),
                                           scheduler->AddJobAfter(fork, depth - 1, counter)};
    JobInstanceHandle join = context->ContinueAs(Declaration(&NothingEntry));
    join.AddGroupJobs(children, 2);
}

TEST(JobSchedulerStress, ForkJoinTreesCompleteWhileWorkersSteal)
{
    constexpr uintptr_t kDepth = 13;
    auto scheduler = MakeScheduler(8);
    JobDeclaration fork("fork");
    fork.SetContextEntry(&ForkEntry);
    for (int round = 0; round < 40; ++round)
    {
        std::atomic<int32_t> counter{0};
        JobInstanceHandle root =
            scheduler->AddJobAfter(fork, kDepth, reinterpret_cast<uintptr_t>(&counter));
        root.WaitBlocking();
        // The root completes only after its whole tree did.
        EXPECT_EQ(counter.load(), (1 << (kDepth + 1)) - 1) << "round " << round;
    }
}

struct AffinityCheck
{
    std::atomic<int32_t> m_ran{0};
    std::atomic<int32_t> m_wrong{0};
};

void AffinityEntry(JobThreadContext* context, uintptr_t check, uintptr_t affinity, uintptr_t,
                   uintptr_t)
{
    auto* result = reinterpret_cast<AffinityCheck*>(check);
    const int32_t mask = context->m_affinityMask ? context->m_affinityMask : kDefaultJobAffinity;
    if ((mask & static_cast<int32_t>(affinity)) == 0)
        result->m_wrong.fetch_add(1);
    result->m_ran.fetch_add(1);
}

TEST(JobSchedulerStress, AffinitiesHoldUnderLoad)
{
    // The engine's worker masks: every worker serves bit 0, worker i also bit i.
    auto scheduler = MakeScheduler(6, {}, {1, 3, 5, 9, 17, 33});
    for (int round = 0; round < 6; ++round)
    {
        AffinityCheck check;
        constexpr int kProducers = 4;
        constexpr int kJobsEach = 8000;
        std::vector<std::thread> producers;
        for (int p = 0; p < kProducers; ++p)
            producers.emplace_back(
                [&, p]
                {
                    std::vector<JobInstanceHandle> handles;
                    for (int i = 0; i < kJobsEach; ++i)
                    {
                        const int32_t affinity = 1 << ((i + p) % 6);
                        JobDeclaration declaration("affinity", nullptr, 128, affinity);
                        declaration.SetContextEntry(&AffinityEntry);
                        handles.push_back(
                            scheduler->AddJobAfter(declaration, reinterpret_cast<uintptr_t>(&check),
                                                   static_cast<uintptr_t>(affinity)));
                        // Jobs any worker may take keep every worker's own queue busy meanwhile.
                        handles.push_back(scheduler->AddJobAfter(Declaration(&NothingEntry)));
                    }
                    EXPECT_TRUE(
                        WaitForAllJobs(handles.data(), static_cast<int32_t>(handles.size())));
                });
        for (std::thread& producer : producers)
            producer.join();
        EXPECT_EQ(check.m_ran.load(), kProducers * kJobsEach);
        EXPECT_EQ(check.m_wrong.load(), 0);
    }
}

// Records the order jobs completed in, and checks each job ran after the jobs it waited for.
struct Layers
{
    std::atomic<int32_t> m_clock{0};
    std::vector<std::atomic<int32_t>> m_finished;
    explicit Layers(size_t count) : m_finished(count) {}
};

void StampEntry(uintptr_t layers, uintptr_t index, uintptr_t, uintptr_t)
{
    auto* l = reinterpret_cast<Layers*>(layers);
    l->m_finished[index].store(l->m_clock.fetch_add(1) + 1);
}

TEST(JobSchedulerStress, DependenciesAcrossThreadsHold)
{
    constexpr int kLayers = 24;
    constexpr int kWidth = 128;
    auto scheduler = MakeScheduler(8);
    for (int round = 0; round < 20; ++round)
    {
        Layers layers(kLayers * kWidth);
        std::vector<JobInstanceHandle> handles(kLayers * kWidth);
        std::vector<std::pair<int, int>> edges;
        uint32_t seed = 12345u + static_cast<uint32_t>(round);
        auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
        for (int layer = 0; layer < kLayers; ++layer)
            for (int i = 0; i < kWidth; ++i)
            {
                const int index = layer * kWidth + i;
                handles[index] = scheduler->AddJob(Declaration(&StampEntry, 128),
                                                   reinterpret_cast<uintptr_t>(&layers),
                                                   static_cast<uintptr_t>(index));
                if (layer > 0)
                    for (int d = 0; d < 2; ++d)
                    {
                        const int before = (layer - 1) * kWidth + static_cast<int>(next() % kWidth);
                        handles[index].AddContinuation(handles[before]);
                        edges.emplace_back(before, index);
                    }
            }
        // The first layer is kicked from several threads at once.
        std::vector<std::thread> kickers;
        for (int t = 0; t < 4; ++t)
            kickers.emplace_back(
                [&, t]
                {
                    for (int i = t; i < kWidth; i += 4)
                        handles[i].Kick();
                });
        for (std::thread& kicker : kickers)
            kicker.join();
        EXPECT_TRUE(WaitForAllJobs(handles.data(), static_cast<int32_t>(handles.size())));
        for (const auto& [before, after] : edges)
            EXPECT_LT(layers.m_finished[before].load(), layers.m_finished[after].load());
    }
}

TEST(JobSchedulerStress, ShutdownUnderLoadRunsEveryJob)
{
    // Chains of dependent jobs are still releasing each other when the shutdown starts; the
    // drain must run every link.
    constexpr int kProducers = 3;
    constexpr int kChainsEach = 120;
    constexpr int kLength = 24;
    for (int round = 0; round < 12; ++round)
    {
        auto scheduler = MakeScheduler(6);
        Marks marks(kProducers * kChainsEach * kLength);
        std::vector<std::thread> producers;
        for (int p = 0; p < kProducers; ++p)
            producers.emplace_back(
                [&, p]
                {
                    for (int c = 0; c < kChainsEach; ++c)
                    {
                        const int first = (p * kChainsEach + c) * kLength;
                        JobInstanceHandle head = scheduler->AddJob(
                            Declaration(&MarkEntry, c % 3 == 0 ? 64 : 128),
                            reinterpret_cast<uintptr_t>(&marks), static_cast<uintptr_t>(first));
                        JobInstanceHandle previous = head;
                        for (int i = 1; i < kLength; ++i)
                        {
                            JobInstanceHandle link =
                                scheduler->AddJob(Declaration(&MarkEntry, i % 4 == 0 ? 200 : 128),
                                                  reinterpret_cast<uintptr_t>(&marks),
                                                  static_cast<uintptr_t>(first + i));
                            link.AddContinuation(previous);
                            previous = link;
                        }
                        head.Kick();
                    }
                });
        for (std::thread& producer : producers)
            producer.join();
        scheduler->Shutdown();
        EXPECT_TRUE(marks.AllOnce()) << "round " << round;
    }
}

// ---- One worker: the exact orders ----------------------------------------------------------

struct Gate
{
    std::atomic<bool> m_entered{false};
    std::atomic<bool> m_open{false};
};

void GateEntry(uintptr_t gate, uintptr_t, uintptr_t, uintptr_t)
{
    auto* g = reinterpret_cast<Gate*>(gate);
    g->m_entered = true;
    while (!g->m_open)
        std::this_thread::yield();
}

// Appends b to the vector at a; the single worker runs one job at a time.
void OrderEntry(uintptr_t order, uintptr_t value, uintptr_t, uintptr_t)
{
    reinterpret_cast<std::vector<uintptr_t>*>(order)->push_back(value);
}

TEST(JobSchedulerStress, OneWorkerKeepsEveryQueueOrder)
{
    auto scheduler = MakeScheduler(1);
    Gate gate;
    scheduler->AddJobAfter(Declaration(&GateEntry), reinterpret_cast<uintptr_t>(&gate));
    while (!gate.m_entered)
        std::this_thread::yield();
    // The worker is held: queue normal, low and priority-queue jobs in a mixed order.
    std::vector<uintptr_t> order;
    const uintptr_t o = reinterpret_cast<uintptr_t>(&order);
    std::vector<JobInstanceHandle> handles;
    handles.push_back(scheduler->AddJobAfter(Declaration(&OrderEntry, 128), o, 1));
    handles.push_back(scheduler->AddJobAfter(Declaration(&OrderEntry, 200), o, 2));
    handles.push_back(scheduler->AddJobAfter(Declaration(&OrderEntry, 100), o, 3));
    handles.push_back(scheduler->AddJobAfter(Declaration(&OrderEntry, 128), o, 4));
    handles.push_back(scheduler->AddJobAfter(Declaration(&OrderEntry, 10), o, 5));
    handles.push_back(scheduler->AddJobAfter(Declaration(&OrderEntry, 200), o, 6));
    handles.push_back(scheduler->AddJobAfter(Declaration(&OrderEntry, 128, 1), o, 7));
    gate.m_open = true;
    EXPECT_TRUE(WaitForAllJobs(handles.data(), static_cast<int32_t>(handles.size())));
    // Priority queue oldest first, then the normal list and the low list last in first out.
    EXPECT_EQ(order, (std::vector<uintptr_t>{3, 5, 7, 4, 1, 6, 2}));
}

} // namespace

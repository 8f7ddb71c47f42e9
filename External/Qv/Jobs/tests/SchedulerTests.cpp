// The scheduler core: queue choice, queue order, affinity, handles across record reuse,
// continuation races, full queues, workers and shutdown.
#include "JobTestSupport.h"

#include "Platform/System/System.h"

#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace JobTest;

namespace
{

enum Queue
{
    Normal,
    Low,
    Priority
};

struct QueueCase
{
    int32_t priority;
    int32_t affinity;
    bool nullEntry;
    Queue expected;
};

TEST(JobSchedulerQueues, PriorityAndAffinityChooseTheQueue)
{
    const QueueCase cases[] = {
        {128, 63, false, Normal},  {200, 63, false, Low},        {129, 63, false, Low},
        {64, 63, false, Priority}, {127, 63, false, Priority},   {128, 2, false, Priority},
        {200, 1, false, Priority}, {128, 0xFF, false, Priority}, {128, 63, true, Priority},
    };
    for (const QueueCase& c : cases)
    {
        auto scheduler = MakeScheduler(0);
        JobSchedulerImpl* impl = scheduler->GetImpl();
        std::atomic<int32_t> counter{0};
        JobDeclaration declaration =
            Declaration(c.nullEntry ? nullptr : &CountEntry, c.priority, c.affinity);
        JobInstanceHandle handle =
            scheduler->AddJobAfter(declaration, reinterpret_cast<uintptr_t>(&counter));
        EXPECT_EQ(!impl->m_normalList.IsEmpty(), c.expected == Normal)
            << c.priority << "/" << c.affinity;
        EXPECT_EQ(!impl->m_lowList.IsEmpty(), c.expected == Low) << c.priority << "/" << c.affinity;
        EXPECT_EQ(!impl->m_priorityQueue.IsEmpty(), c.expected == Priority)
            << c.priority << "/" << c.affinity;
        EXPECT_FALSE(handle.IsDone());
        EXPECT_TRUE(scheduler->RunOneJob(0xFF));
        EXPECT_TRUE(handle.IsDone());
        EXPECT_EQ(counter.load(), c.nullEntry ? 0 : 1);
    }
}

TEST(JobSchedulerQueues, PriorityQueueHandsOutTheOldestMatchingJobFirst)
{
    auto scheduler = MakeScheduler(0);
    std::vector<uintptr_t> order;
    const uintptr_t v = reinterpret_cast<uintptr_t>(&order);
    // Later jobs have more urgent priorities; the oldest still goes first.
    scheduler->AddJobAfter(Declaration(&RecordEntry, 100, 63), v, 1);
    scheduler->AddJobAfter(Declaration(&RecordEntry, 10, 63), v, 2);
    scheduler->AddJobAfter(Declaration(&RecordEntry, 0, 0x40), v, 3);
    scheduler->AddJobAfter(Declaration(&RecordEntry, 5, 63), v, 4);
    // Mask 0x40 only matches job 3.
    EXPECT_TRUE(scheduler->RunOneJob(0x40));
    EXPECT_FALSE(scheduler->RunOneJob(0x80));
    while (scheduler->RunOneJob(63))
    {
    }
    EXPECT_EQ(order, (std::vector<uintptr_t>{3, 1, 2, 4}));
}

TEST(JobSchedulerQueues, PriorityOnlyOrdersJobsOfEqualSerial)
{
    // Serials wrap at 16 bits: a job made 65536 jobs later shares the serial, and then the
    // priority byte decides.
    auto scheduler = MakeScheduler(0);
    JobSchedulerImpl* impl = scheduler->GetImpl();
    std::vector<uintptr_t> order;
    const uintptr_t v = reinterpret_cast<uintptr_t>(&order);
    impl->m_serialCounter.store(100);
    scheduler->AddJobAfter(Declaration(&RecordEntry, 90, 63), v, 1); // serial 101
    impl->m_serialCounter.store(100 + 65536);
    scheduler->AddJobAfter(Declaration(&RecordEntry, 20, 63), v, 2); // serial 101 again
    impl->m_serialCounter.store(50);
    scheduler->AddJobAfter(Declaration(&RecordEntry, 120, 63), v, 3); // serial 51: oldest by key
    while (scheduler->RunOneJob(63))
    {
    }
    EXPECT_EQ(order, (std::vector<uintptr_t>{3, 2, 1}));
}

TEST(JobSchedulerQueues, NormalAndLowListsAreLastInFirstOut)
{
    auto scheduler = MakeScheduler(0);
    std::vector<uintptr_t> order;
    const uintptr_t v = reinterpret_cast<uintptr_t>(&order);
    for (uintptr_t i = 1; i <= 3; ++i)
        scheduler->AddJobAfter(Declaration(&RecordEntry, 200, 63), v, 10 + i);
    for (uintptr_t i = 1; i <= 3; ++i)
        scheduler->AddJobAfter(Declaration(&RecordEntry, 128, 63), v, i);
    while (scheduler->RunOneJob(63))
    {
    }
    // Normal before low; each list newest first.
    EXPECT_EQ(order, (std::vector<uintptr_t>{3, 2, 1, 13, 12, 11}));
}

void RecordMaskEntry(JobThreadContext* context, uintptr_t seen, uintptr_t required, uintptr_t,
                     uintptr_t)
{
    auto* bad = reinterpret_cast<std::atomic<int32_t>*>(seen);
    if ((context->m_affinityMask & static_cast<int32_t>(required)) == 0)
        bad->fetch_add(1);
}

TEST(JobSchedulerWorkers, AffinityIsHonoured)
{
    auto scheduler = MakeScheduler(3, {}, {1, 3, 5});
    std::atomic<int32_t> bad{0};
    std::vector<JobInstanceHandle> handles;
    for (int i = 0; i < 300; ++i)
    {
        const int32_t mask = (i % 3 == 0) ? 2 : (i % 3 == 1 ? 4 : 1);
        JobDeclaration declaration("affinity", nullptr, 128, mask);
        declaration.SetContextEntry(&RecordMaskEntry);
        handles.push_back(scheduler->AddJobAfter(declaration, reinterpret_cast<uintptr_t>(&bad),
                                                 static_cast<uintptr_t>(mask)));
    }
    EXPECT_TRUE(WaitForAllJobs(handles.data(), static_cast<int32_t>(handles.size())));
    EXPECT_EQ(bad.load(), 0);
}

TEST(JobSchedulerHandles, HandleStaysDoneAfterItsRecordIsReused)
{
    JobSchedulerSettings settings;
    settings.m_poolInitial[JobPool_JobRecords] = 1;
    settings.m_poolGrow[JobPool_JobRecords] = 1;
    auto scheduler = MakeScheduler(0, settings);
    JobInstanceHandle first = scheduler->AddJobAfter(Declaration(&NothingEntry));
    EXPECT_FALSE(first.IsDone());
    EXPECT_TRUE(scheduler->RunOneJob(63));
    EXPECT_TRUE(first.IsDone());
    JobInstanceHandle second = scheduler->AddJob(Declaration(&NothingEntry));
    ASSERT_EQ(first.GetRecord(), second.GetRecord());
    EXPECT_TRUE(first.IsDone());
    EXPECT_FALSE(second.IsDone());
    EXPECT_NE(first, second);
    EXPECT_EQ(second.GetScheduler(), scheduler.get());
    second.Kick();
    EXPECT_TRUE(scheduler->RunOneJob(63));
    EXPECT_TRUE(first.IsDone());
    EXPECT_TRUE(second.IsDone());
    EXPECT_TRUE(JobInstanceHandle().IsDone());
    EXPECT_TRUE(IsJobDone(nullptr, true));
    EXPECT_FALSE(IsJobDone(nullptr, false));
}

TEST(JobSchedulerHandles, ContinuationFiresExactlyOnceUnderARace)
{
    auto scheduler = MakeScheduler(4);
    constexpr int kRounds = 1500;
    std::vector<std::atomic<int32_t>> counters(kRounds);
    std::vector<JobInstanceHandle> dependents;
    dependents.reserve(kRounds);
    for (int i = 0; i < kRounds; ++i)
    {
        JobInstanceHandle job = scheduler->AddJobAfter(Declaration(&NothingEntry));
        JobInstanceHandle dependent =
            scheduler->AddJob(Declaration(&CountEntry), reinterpret_cast<uintptr_t>(&counters[i]));
        // Races the worker completing `job`.
        dependent.AddContinuation(job);
        dependents.push_back(dependent);
    }
    for (const JobInstanceHandle& handle : dependents)
        handle.WaitBlocking();
    scheduler->Shutdown();
    for (int i = 0; i < kRounds; ++i)
        ASSERT_EQ(counters[i].load(), 1) << i;
}

uintptr_t BumpToken(uintptr_t counter, JobDependency*)
{
    reinterpret_cast<std::atomic<int32_t>*>(counter)->fetch_add(1);
    return 0;
}

TEST(JobSchedulerHandles, TokensAttachedWhileJobsRunFireExactlyOnce)
{
    auto scheduler = MakeScheduler(4);
    constexpr int kRounds = 1500;
    std::vector<std::atomic<int32_t>> started(kRounds);
    std::vector<std::atomic<int32_t>> completed(kRounds);
    std::vector<JobInstanceHandle> jobs;
    for (int i = 0; i < kRounds; ++i)
    {
        JobInstanceHandle job = scheduler->AddJobAfter(Declaration(&NothingEntry));
        JobDependency token;
        token.m_tag = kTokenCallFunction;
        token.m_value = reinterpret_cast<uintptr_t>(&BumpToken);
        token.m_target = reinterpret_cast<uintptr_t>(&started[i]);
        job.ReleaseAt(token, kDependencyAfterStart); // races the start on a worker
        token.m_target = reinterpret_cast<uintptr_t>(&completed[i]);
        job.ReleaseAt(token, kDependencyAfterCompletion); // races the completion
        jobs.push_back(job);
    }
    EXPECT_TRUE(WaitForAllJobs(jobs.data(), kRounds));
    scheduler->Shutdown(); // every continuation has run once the workers are joined
    for (int i = 0; i < kRounds; ++i)
    {
        ASSERT_EQ(started[i].load(), 1) << i;
        ASSERT_EQ(completed[i].load(), 1) << i;
    }
}

TEST(JobSchedulerLifetime, ShutdownRunsEveryQueuedJob)
{
    for (int workers : {0, 2})
    {
        JobSchedulerSettings settings;
        settings.m_priorityQueueCapacity = 1024; // without workers nothing drains it early
        auto scheduler = MakeScheduler(workers, settings);
        std::atomic<int32_t> counter{0};
        const uintptr_t c = reinterpret_cast<uintptr_t>(&counter);
        for (int i = 0; i < 500; ++i)
        {
            scheduler->AddJobAfter(Declaration(&CountEntry, 128 + (i % 3) * 40), c);
            scheduler->AddJobAfter(Declaration(&CountEntry, 128, 1 + (i % 2)), c);
        }
        scheduler->Shutdown();
        EXPECT_EQ(counter.load(), 1000) << workers;
        EXPECT_FALSE(scheduler->IsInitialised());
    }
}

TEST(JobSchedulerLifetime, RunInlineExecutesOnTheDispatchingThread)
{
    JobSchedulerSettings settings;
    settings.m_runInline = 1;
    auto scheduler = MakeScheduler(0, settings);
    std::atomic<int32_t> counter{0};
    JobInstanceHandle handle =
        scheduler->AddJobAfter(Declaration(&CountEntry), reinterpret_cast<uintptr_t>(&counter));
    EXPECT_TRUE(handle.IsDone());
    EXPECT_EQ(counter.load(), 1);
}

TEST(JobSchedulerWorkers, AtMost32WorkersAndCounts)
{
    auto scheduler = MakeScheduler(0);
    std::vector<JobWorkerReference> workers;
    for (int i = 0; i < kMaxJobThreads; ++i)
    {
        workers.push_back(scheduler->AddThread(JobThreadParameters()));
        ASSERT_TRUE(workers.back().IsValid());
    }
    EXPECT_FALSE(scheduler->AddThread(JobThreadParameters()).IsValid());
    JobThreadParameters wrongKind;
    wrongKind.m_kind = 1;
    EXPECT_FALSE(scheduler->AddThread(wrongKind).IsValid());
    EXPECT_EQ(scheduler->GetWorkerCount(), kMaxJobThreads);
    EXPECT_EQ(scheduler->GetWorkerCount(true), 0);
    workers[3].WaitUntilStarted();
    EXPECT_NE(workers[3].GetSystemThreadId(), 0u);
    workers[3].RequestStop();
    workers[3].Join();
    EXPECT_EQ(scheduler->GetWorkerCount(), kMaxJobThreads - 1);
    scheduler->WakeWorkers();
    scheduler->Shutdown();
}

TEST(JobSchedulerQueues, FullPriorityQueueRetriesUntilAWorkerFreesASlot)
{
    JobSchedulerSettings settings;
    settings.m_priorityQueueCapacity = 2;
    auto scheduler = MakeScheduler(1, settings);
    std::atomic<int32_t> counter{0};
    std::vector<JobInstanceHandle> handles;
    for (int i = 0; i < 200; ++i)
        handles.push_back(scheduler->AddJobAfter(Declaration(&CountEntry, 64),
                                                 reinterpret_cast<uintptr_t>(&counter)));
    EXPECT_TRUE(WaitForAllJobs(handles.data(), static_cast<int32_t>(handles.size())));
    EXPECT_EQ(counter.load(), 200);
}

TEST(JobSchedulerQueues, FullPriorityQueueHelpsWhenAskedTo)
{
    JobSchedulerSettings settings;
    settings.m_priorityQueueCapacity = 1;
    settings.m_helpWhileWaiting = 1;
    auto scheduler = MakeScheduler(0, settings);
    std::atomic<int32_t> counter{0};
    for (int i = 0; i < 10; ++i)
        scheduler->AddJobAfter(Declaration(&CountEntry, 64), reinterpret_cast<uintptr_t>(&counter));
    // Each submission past the first ran the job ahead of it.
    EXPECT_EQ(counter.load(), 9);
}

// A clock that moves one second every time it is read.
class SteppingClock final : public Platform::Clock
{
public:
    uint64_t nowNanoseconds() override { return m_now.fetch_add(1000000000ull) + 1000000000ull; }

private:
    std::atomic<uint64_t> m_now{1000000000ull};
};

std::atomic<int32_t> s_longWaitCalls{0};
bool GiveUp()
{
    s_longWaitCalls.fetch_add(1);
    return false;
}

TEST(JobSchedulerQueues, AbandonedSubmissionRunsOnTheSubmittingThread)
{
    JobSchedulerSettings settings;
    settings.m_priorityQueueCapacity = 1;
    auto scheduler = MakeScheduler(0, settings);
    std::atomic<int32_t> counter{0};
    const uintptr_t c = reinterpret_cast<uintptr_t>(&counter);
    JobInstanceHandle queued = scheduler->AddJobAfter(Declaration(&CountEntry, 64), c);
    SteppingClock clock;
    Platform::setClock(&clock);
    SetLongWaitCallback(&GiveUp);
    JobInstanceHandle overflow = scheduler->AddJobAfter(Declaration(&CountEntry, 64), c);
    SetLongWaitCallback(nullptr);
    Platform::setClock(nullptr);
    EXPECT_GE(s_longWaitCalls.load(), 1);
    EXPECT_TRUE(overflow.IsDone()); // not dropped: it ran here
    EXPECT_EQ(counter.load(), 1);
    EXPECT_FALSE(queued.IsDone());
    EXPECT_TRUE(scheduler->RunOneJob(63));
    EXPECT_TRUE(queued.IsDone());
    EXPECT_EQ(counter.load(), 2);
}

TEST(JobSchedulerWaits, BlockingWaitAndHelpingWait)
{
    auto scheduler = MakeScheduler(2);
    std::atomic<int32_t> counter{0};
    JobInstanceHandle a =
        scheduler->AddJobAfter(Declaration(&CountEntry), reinterpret_cast<uintptr_t>(&counter));
    a.WaitBlocking();
    EXPECT_TRUE(a.IsDone());
    scheduler->SetHelpWhileWaiting(true);
    EXPECT_TRUE(scheduler->GetHelpWhileWaiting());
    JobInstanceHandle b =
        scheduler->AddJobAfter(Declaration(&CountEntry), reinterpret_cast<uintptr_t>(&counter));
    b.Wait();
    EXPECT_TRUE(b.IsDone());
    EXPECT_EQ(counter.load(), 2);
}

TEST(JobSchedulerSettingsTest, AccessorsAndPoolBytes)
{
    JobSchedulerSettings settings;
    settings.SetPriorityQueueCapacity(0, 1024);
    settings.SetPriorityQueueCapacity(1, 7);
    EXPECT_EQ(settings.GetPriorityQueueCapacity(0), 1024);
    EXPECT_EQ(settings.GetPriorityQueueCapacity(1), 0);
    const int32_t size = JobSchedulerSettings::PoolElementSize(JobPool_ContinuationRecords);
    settings.SetPoolBytes(JobPool_ContinuationRecords, size * 10, size * 4 + 1);
    EXPECT_EQ(settings.GetPoolInitialCount(JobPool_ContinuationRecords), 10);
    EXPECT_EQ(settings.GetPoolGrowCount(JobPool_ContinuationRecords), 4);

    JobScheduler scheduler;
    EXPECT_EQ(scheduler.GetWorkerWaitTimeout(), 1);
    ASSERT_TRUE(scheduler.InitDefault(64));
    EXPECT_EQ(scheduler.GetImpl()->m_priorityQueue.m_capacity, 64);
    EXPECT_TRUE(scheduler.GetProfiling());
    scheduler.SetWorkerWaitTimeout(5);
    EXPECT_EQ(scheduler.GetWorkerWaitTimeout(), 5);
    JobDeclaration declaration;
    EXPECT_EQ(std::string(declaration.m_name, strnlen(declaration.m_name, kJobNameSize)),
              "noname-DefaultEP");
    EXPECT_EQ(declaration.m_priority, 128);
    EXPECT_EQ(declaration.m_affinityMask, 63);
}

TEST(JobSchedulerPools, AtomicAllocatorGrowsAndTracksLiveCounts)
{
    AtomicAllocator pool;
    pool.Init(nullptr, 32, 16, 2, 3, 0);
    void* a = pool.Alloc();
    void* b = pool.Alloc();
    void* c = pool.Alloc(); // grows
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c) % 16, 0u);
    EXPECT_EQ(pool.GetLiveCount(), 3);
    pool.Free(b);
    EXPECT_EQ(pool.Alloc(), b);
    pool.Free(a);
    pool.Free(b);
    pool.Free(c);
    EXPECT_EQ(pool.GetLiveCount(), 0);
    EXPECT_EQ(pool.GetHighWaterMark(), 3);
}

TEST(JobSchedulerPools, AtomicAllocatorCachesTradeWholeBatches)
{
    constexpr int32_t kBatch = AtomicAllocatorCache::kBatch;
    AtomicAllocator pool;
    pool.Init(nullptr, 128, 64, 0, 16, 8);
    pool.EnableBatches();
    const auto link = [](void* element)
    { return *reinterpret_cast<uint64_t*>(static_cast<char*>(element) + 8); };
    AtomicAllocatorCache a;
    AtomicAllocatorCache b;
    // An empty cache with no batch waiting takes single elements (the pool grows).
    std::vector<void*> taken;
    for (int32_t i = 0; i < 2 * kBatch; ++i)
        taken.push_back(pool.Alloc(a));
    EXPECT_EQ(std::set<void*>(taken.begin(), taken.end()).size(), taken.size());
    EXPECT_EQ(pool.GetLiveCount(), 2 * kBatch);
    // Filling the cache gives its older half back as one batch.
    for (void* element : taken)
        pool.Free(a, element);
    EXPECT_EQ(a.m_count, kBatch);
    EXPECT_EQ(pool.GetLiveCount(), kBatch);
    // Another cache takes that batch whole: the elements freed first, with their links clear.
    const std::set<void*> older(taken.begin(), taken.begin() + kBatch);
    std::set<void*> got;
    for (int32_t i = 0; i < kBatch; ++i)
    {
        void* element = pool.Alloc(b);
        EXPECT_EQ(link(element), 0u);
        got.insert(element);
    }
    EXPECT_EQ(got, older);
    EXPECT_EQ(pool.GetLiveCount(), 2 * kBatch);
    // A cache hands its newest element out first.
    EXPECT_EQ(pool.Alloc(a), taken.back());
    pool.Free(a, taken.back());
    // Flushing returns what a cache holds; the elements come back through the free list.
    for (void* element : got)
        pool.Free(b, element);
    pool.Flush(a);
    pool.Flush(b);
    EXPECT_EQ(a.m_count, 0);
    EXPECT_EQ(b.m_count, 0);
    EXPECT_EQ(pool.GetLiveCount(), 0);
    std::set<void*> again;
    for (int32_t i = 0; i < 2 * kBatch; ++i)
    {
        void* element = pool.Alloc();
        EXPECT_EQ(link(element), 0u);
        again.insert(element);
    }
    EXPECT_EQ(again, std::set<void*>(taken.begin(), taken.end()));
    EXPECT_EQ(pool.GetLiveCount(), 2 * kBatch);
    EXPECT_EQ(pool.GetHighWaterMark(), 2 * kBatch);
}

TEST(JobSchedulerStress, ManyThreadsSubmitAndComplete)
{
    auto scheduler = MakeScheduler(4);
    std::atomic<int32_t> counter{0};
    std::vector<std::thread> submitters;
    for (int t = 0; t < 3; ++t)
    {
        submitters.emplace_back(
            [&, t]
            {
                std::vector<JobInstanceHandle> handles;
                for (int i = 0; i < 400; ++i)
                    handles.push_back(scheduler->AddJobAfter(
                        Declaration(&CountEntry, (i % 4 == 0) ? 64 : 128 + t * 40),
                        reinterpret_cast<uintptr_t>(&counter)));
                for (const JobInstanceHandle& h : handles)
                    h.WaitBlocking();
            });
    }
    for (std::thread& t : submitters)
        t.join();
    EXPECT_EQ(counter.load(), 1200);
}

struct Deadline
{
    std::chrono::steady_clock::time_point m_end;
};

// Keeps a wait going until the deadline, then gives up.
int32_t UntilDeadline(void* argument)
{
    return std::chrono::steady_clock::now() < static_cast<Deadline*>(argument)->m_end ? 2 : 0;
}

TEST(JobSchedulerQueues, AWorkerFindingTheQueueFullDoesNotWaitForItself)
{
    JobSchedulerSettings settings;
    settings.m_priorityQueueCapacity = 2;
    auto scheduler = MakeScheduler(1, settings);
    SetLongWaitCallback([] { return true; }); // as the engine's: never gives up
    std::atomic<int32_t> counter{0};
    const uintptr_t c = reinterpret_cast<uintptr_t>(&counter);
    // The completing worker's flush releases ten urgent dependents into two slots.
    JobInstanceHandle first = scheduler->AddJob(Declaration(&CountEntry), c);
    std::vector<JobInstanceHandle> dependents;
    for (int i = 0; i < 10; ++i)
    {
        dependents.push_back(scheduler->AddJob(Declaration(&CountEntry, 64), c));
        dependents.back().AddContinuation(first);
    }
    first.Kick();
    Deadline deadline{std::chrono::steady_clock::now() + std::chrono::seconds(20)};
    const bool done = WaitForAllJobs(dependents.data(), 10, &UntilDeadline, &deadline) != 0;
    SetLongWaitCallback(nullptr);
    EXPECT_TRUE(done);
    EXPECT_EQ(counter.load(), 11);
    if (!done)
        scheduler.release(); // its worker is stuck: leave it
}

TEST(JobSchedulerLifetime, ShutdownRunsJobsNoWorkerServesOnTheCaller)
{
    auto scheduler = MakeScheduler(1, {}, {1});
    std::atomic<int32_t> counter{0};
    const uintptr_t c = reinterpret_cast<uintptr_t>(&counter);
    scheduler->AddJobAfter(Declaration(&CountEntry, 128, 2), c);
    scheduler->AddJobAfter(Declaration(&CountEntry, 128, 16), c);
    scheduler->AddJobAfter(Declaration(&CountEntry, 64, 1), c);
    std::atomic<bool> finished{false};
    std::thread stopper(
        [&]
        {
            scheduler->Shutdown();
            finished = true;
        });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!finished && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(finished.load());
    stopper.join();
    EXPECT_EQ(counter.load(), 3);
}

TEST(JobDeclarations, GivenNamesKeepFifteenCharactersAndATerminator)
{
    struct NameCase
    {
        const char* given;
        const char* kept;
    };
    const NameCase cases[] = {
        {"memCopy", "memCopy"},
        {"fifteen-chars-x", "fifteen-chars-x"},
        {"sixteen-chars-xy", "sixteen-chars-x"},
        {"a name much longer than the field", "a name much lon"},
        {"", ""},
    };
    for (const NameCase& nameCase : cases)
    {
        JobDeclaration declaration;
        std::memset(declaration.m_name, 'z', sizeof(declaration.m_name));
        declaration.SetName(nameCase.given);
        EXPECT_STREQ(declaration.m_name, nameCase.kept) << nameCase.given;
        EXPECT_EQ(declaration.m_name[kJobNameSize - 1], '\0') << nameCase.given;
    }
    JobDeclaration named("sixteen-chars-xy");
    EXPECT_STREQ(named.m_name, "sixteen-chars-x");
    JobDeclaration fallback("custom");
    fallback.SetName(nullptr);
    EXPECT_EQ(std::string(fallback.m_name, kJobNameSize), "noname-DefaultEP");
}

} // namespace

// Dependencies, tokens, re-armed jobs, job graphs and waits.
#include "JobTestSupport.h"

#include "Platform/System/System.h"

using namespace JobTest;

namespace
{

TEST(JobDependencies, DependingOnADoneHandleReleasesAtOnce)
{
    auto scheduler = MakeScheduler(0);
    JobInstanceHandle done = scheduler->AddJobAfter(Declaration(&NothingEntry));
    ASSERT_TRUE(scheduler->RunOneJob(63));
    std::atomic<int32_t> counter{0};
    JobInstanceHandle dependent =
        scheduler->AddJob(Declaration(&CountEntry), reinterpret_cast<uintptr_t>(&counter));
    dependent.AddContinuation(done);
    // Dispatched during the call: it sits in the normal list now.
    EXPECT_FALSE(scheduler->GetImpl()->m_normalList.IsEmpty());
    EXPECT_TRUE(scheduler->RunOneJob(63));
    EXPECT_EQ(counter.load(), 1);
    // An empty handle counts as done as well.
    JobInstanceHandle other = scheduler->AddJob(Declaration(&NothingEntry));
    other.AddContinuation(JobInstanceHandle());
    EXPECT_TRUE(scheduler->RunOneJob(63));
    EXPECT_TRUE(other.IsDone());
}

TEST(JobDependencies, TwoDependenciesReleaseAfterBothAndNameTheLast)
{
    auto scheduler = MakeScheduler(0);
    JobInstanceHandle a = scheduler->AddJob(Declaration(&NothingEntry, 128, 2));
    JobInstanceHandle b = scheduler->AddJob(Declaration(&NothingEntry, 128, 4));
    std::atomic<int32_t> counter{0};
    JobInstanceHandle c =
        scheduler->AddJob(Declaration(&CountEntry), reinterpret_cast<uintptr_t>(&counter));
    const JobInstanceHandle group[2] = {a, b};
    c.AddGroupJobs(group, 2);
    a.Kick();
    b.Kick();
    EXPECT_TRUE(scheduler->RunOneJob(2));  // a
    EXPECT_FALSE(scheduler->RunOneJob(1)); // c still waits for b
    EXPECT_TRUE(scheduler->RunOneJob(4));  // b
    JobRecord* record = c.GetRecord();
    EXPECT_EQ(record->m_releasingIdentity.load(), reinterpret_cast<uint64_t>(b.GetRecord()));
    EXPECT_EQ(record->m_releasingGeneration.load(), b.GetGeneration());
    EXPECT_TRUE(scheduler->RunOneJob(63));
    EXPECT_EQ(counter.load(), 1);
}

TEST(JobDependencies, GroupsReleaseDoneHandlesAtOnceAndWaitForTheRest)
{
    auto scheduler = MakeScheduler(0);
    std::atomic<int32_t> counter{0};
    const uintptr_t c = reinterpret_cast<uintptr_t>(&counter);
    JobInstanceHandle done = scheduler->AddJobAfter(Declaration(&NothingEntry, 128, 2));
    EXPECT_TRUE(scheduler->RunOneJob(2));
    for (int kind : {kDependencyAfterCompletion, kDependencyAfterStart})
    {
        JobInstanceHandle pending = scheduler->AddJob(Declaration(&NothingEntry, 128, 4));
        JobInstanceHandle group = scheduler->AddJob(Declaration(&CountEntry, 128, 8), c);
        const JobInstanceHandle handles[3] = {done, JobInstanceHandle(), pending};
        group.AddGroupJobs(handles, 3, kind);
        EXPECT_EQ(group.GetRecord()->m_pendingCount.load(), 1) << kind;
        EXPECT_FALSE(scheduler->RunOneJob(8)) << kind;
        pending.Kick();
        EXPECT_TRUE(scheduler->RunOneJob(4));
        EXPECT_EQ(group.GetRecord()->m_releasingIdentity.load(),
                  reinterpret_cast<uint64_t>(pending.GetRecord()));
        EXPECT_TRUE(scheduler->RunOneJob(8)) << kind;
        EXPECT_TRUE(group.IsDone());

        // Only done handles: released during the call, naming the last of them.
        JobInstanceHandle all = scheduler->AddJob(Declaration(&CountEntry, 128, 8), c);
        const JobInstanceHandle* pointers[3] = {&pending, nullptr, &done};
        all.AddGroupJobs(pointers, 3, kind);
        EXPECT_EQ(all.GetRecord()->m_releasingIdentity.load(),
                  reinterpret_cast<uint64_t>(done.GetRecord()));
        EXPECT_TRUE(scheduler->RunOneJob(8)) << kind;
        EXPECT_TRUE(all.IsDone());
    }
    EXPECT_EQ(counter.load(), 4);
}

TEST(JobDependencies, OnceOnlyDependencyAddsOneContinuation)
{
    auto scheduler = MakeScheduler(0);
    JobInstanceHandle a = scheduler->AddJob(Declaration(&NothingEntry));
    JobInstanceHandle c = scheduler->AddJob(Declaration(&NothingEntry));
    EXPECT_FALSE(c.AddContinuationOnce(a));
    EXPECT_TRUE(c.AddContinuationOnce(a));
    EXPECT_EQ(c.GetRecord()->m_pendingCount.load(), 1);
    a.Kick();
    EXPECT_TRUE(scheduler->RunOneJob(63));
    EXPECT_TRUE(scheduler->RunOneJob(63));
    EXPECT_TRUE(c.IsDone());
}

TEST(JobDependencies, TokensStoreOrCallAtTheRightRelease)
{
    int32_t counter = 3;
    int32_t target = 0;
    JobDependency store;
    store.m_tag = kTokenStoreValue;
    store.m_counter = &counter;
    store.m_value = 42;
    store.m_target = reinterpret_cast<uintptr_t>(&target);
    store.Release();
    store.Release();
    EXPECT_EQ(target, 0);
    store.Release();
    EXPECT_EQ(target, 42);
    EXPECT_EQ(counter, 0);

    static int32_t s_called = 0;
    JobDependency call;
    call.m_tag = kTokenCallFunction;
    call.m_value = reinterpret_cast<uintptr_t>(+[](uintptr_t t, JobDependency*) -> uintptr_t
                                               {
                                                   s_called += static_cast<int32_t>(t);
                                                   return 7;
                                               });
    call.m_target = 5;
    EXPECT_EQ(call.Release(), 7u);
    EXPECT_EQ(s_called, 5);

    JobDependency other;
    other.m_tag = 9;
    EXPECT_EQ(other.Release(), 0u);
}

TEST(JobDependencies, TokenReleasedWhenAJobCompletes)
{
    auto scheduler = MakeScheduler(0);
    int32_t flag = 0;
    JobInstanceHandle job = scheduler->AddJobAfter(Declaration(&NothingEntry));
    JobDependency token;
    token.m_tag = kTokenStoreValueAlt;
    token.m_value = 1;
    token.m_target = reinterpret_cast<uintptr_t>(&flag);
    job.ReleaseAt(token, kDependencyAfterCompletion);
    EXPECT_EQ(flag, 0);
    EXPECT_TRUE(scheduler->RunOneJob(63));
    EXPECT_EQ(flag, 1);
    flag = 0;
    job.ReleaseAt(token, kDependencyAfterCompletion); // already done: at once
    EXPECT_EQ(flag, 1);

    // A made dependency holds a job until its token is released by another job's start.
    std::atomic<int32_t> counter{0};
    JobInstanceHandle held =
        scheduler->AddJob(Declaration(&CountEntry), reinterpret_cast<uintptr_t>(&counter));
    JobDependency hold = held.MakeDependency();
    JobInstanceHandle starter = scheduler->AddJobAfter(Declaration(&NothingEntry));
    starter.ReleaseAt(hold, kDependencyAfterStart);
    EXPECT_TRUE(scheduler->RunOneJob(63)); // starter, which releases held
    EXPECT_TRUE(scheduler->RunOneJob(63));
    EXPECT_EQ(counter.load(), 1);
}

struct StartProbe
{
    std::atomic<int32_t> released{0};
    JobInstanceHandle self;
    std::atomic<int32_t> sawDone{0};
};

void ProbeEntry(uintptr_t probe, uintptr_t, uintptr_t, uintptr_t)
{
    auto* p = reinterpret_cast<StartProbe*>(probe);
    // The dependent (kind 0) was released when this job started, before it completes.
    p->sawDone.store(p->self.IsDone() ? 1 : 0);
}

TEST(JobDependencies, KindZeroReleasesAtStart)
{
    auto scheduler = MakeScheduler(0);
    StartProbe probe;
    JobInstanceHandle first =
        scheduler->AddJob(Declaration(&ProbeEntry, 128, 2), reinterpret_cast<uintptr_t>(&probe));
    std::atomic<int32_t> counter{0};
    JobInstanceHandle dependent =
        scheduler->AddJob(Declaration(&CountEntry), reinterpret_cast<uintptr_t>(&counter));
    probe.self = first;
    dependent.AddContinuation(first, kDependencyAfterStart);
    first.Kick();
    EXPECT_TRUE(scheduler->RunOneJob(2));
    EXPECT_EQ(probe.sawDone.load(), 0);
    EXPECT_TRUE(scheduler->RunOneJob(63));
    EXPECT_EQ(counter.load(), 1);
}

struct ContinueState
{
    int32_t runs = 0;
    int32_t secondRuns = 0;
    JobInstanceHandle handleBefore;
    bool doneInsideSecond = true;
};

void SecondEntry(JobThreadContext* context, uintptr_t state, uintptr_t, uintptr_t, uintptr_t)
{
    auto* s = reinterpret_cast<ContinueState*>(state);
    ++s->secondRuns;
    s->doneInsideSecond = s->handleBefore.IsDone();
    (void)context;
}

void FirstEntry(JobThreadContext* context, uintptr_t state, uintptr_t, uintptr_t, uintptr_t)
{
    auto* s = reinterpret_cast<ContinueState*>(state);
    ++s->runs;
    JobDeclaration next("second", nullptr, 128, 63);
    next.SetContextEntry(&SecondEntry);
    JobInstanceHandle same = context->ContinueAs(next, state);
    EXPECT_EQ(same, s->handleBefore);
}

TEST(JobDependencies, ContinueAsRunsAgainAndCompletesAfterTheLastRun)
{
    auto scheduler = MakeScheduler(0);
    ContinueState state;
    JobDeclaration first("first", nullptr, 128, 63);
    first.SetContextEntry(&FirstEntry);
    state.handleBefore = scheduler->AddJob(first, reinterpret_cast<uintptr_t>(&state));
    int32_t starts = 0;
    JobDependency token;
    token.m_tag = kTokenCallFunction;
    token.m_value = reinterpret_cast<uintptr_t>(+[](uintptr_t t, JobDependency*) -> uintptr_t
                                                {
                                                    ++*reinterpret_cast<int32_t*>(t);
                                                    return 0;
                                                });
    token.m_target = reinterpret_cast<uintptr_t>(&starts);
    state.handleBefore.ReleaseAt(token, kDependencyAfterStart);
    state.handleBefore.Kick();
    EXPECT_TRUE(scheduler->RunOneJob(63));
    EXPECT_FALSE(state.handleBefore.IsDone());
    EXPECT_TRUE(scheduler->RunOneJob(63));
    EXPECT_TRUE(state.handleBefore.IsDone());
    EXPECT_EQ(state.runs, 1);
    EXPECT_EQ(state.secondRuns, 1);
    EXPECT_FALSE(state.doneInsideSecond);
    EXPECT_EQ(starts, 1); // start continuations fire on the first start only
}

struct Diamond
{
    std::atomic<int32_t> runs[4];
    std::vector<int> order;
    std::atomic<int32_t> orderLock{0};
};

void DiamondEntry(uintptr_t diamond, uintptr_t index, uintptr_t, uintptr_t)
{
    auto* d = reinterpret_cast<Diamond*>(diamond);
    d->runs[index].fetch_add(1);
    while (d->orderLock.exchange(1))
    {
    }
    d->order.push_back(static_cast<int>(index));
    d->orderLock.store(0);
}

TEST(JobGraphs, DiamondSchedulesTheSharedNodeOnce)
{
    auto scheduler = MakeScheduler(3);
    for (int round = 0; round < 20; ++round)
    {
        Diamond d{};
        const uintptr_t p = reinterpret_cast<uintptr_t>(&d);
        JobGraphNode top("top"), left("left"), right("right"), bottom("bottom");
        top.SetEntry(&DiamondEntry, p, 0);
        left.SetEntry(&DiamondEntry, p, 1);
        right.SetEntry(&DiamondEntry, p, 2);
        bottom.SetEntry(&DiamondEntry, p, 3);
        left.DependsOnNode(top);
        right.DependsOnNode(top);
        bottom.DependsOnNode(left);
        bottom.DependsOnNode(right);
        EXPECT_EQ(top.GetChildCount(), 2);
        EXPECT_EQ(bottom.GetDependencyCount(), 2);
        scheduler->ScheduleGraph(left); // reaches every node through children and dependencies
        bottom.WaitBlocking();
        const JobGraphNode* all[4] = {&top, &left, &right, &bottom};
        EXPECT_TRUE(WaitForAllNodes(all, 4));
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(d.runs[i].load(), 1) << i;
        ASSERT_EQ(d.order.size(), 4u);
        EXPECT_EQ(d.order.front(), 0);
        EXPECT_EQ(d.order.back(), 3);
        EXPECT_EQ(top.m_visited, 0);
    }
}

TEST(JobGraphs, NodesScheduleRepeatedlyWithTokensAndWaitables)
{
    auto scheduler = MakeScheduler(2);
    std::atomic<int32_t> counter{0};
    JobSignal signal;
    JobGraphNode a("a"), b("b");
    a.SetEntry(&CountEntry, reinterpret_cast<uintptr_t>(&counter));
    b.SetEntry(&CountEntry, reinterpret_cast<uintptr_t>(&counter));
    b.DependsOnNode(a);
    b.DependsOnWaitable(&signal);
    int32_t flag = 0;
    JobDependency token;
    token.m_tag = kTokenStoreValue;
    token.m_value = 5;
    token.m_target = reinterpret_cast<uintptr_t>(&flag);
    b.AddToken(token, 1);
    JobGraphNode nodes[1];
    nodes[0].SetEntry(&CountEntry, reinterpret_cast<uintptr_t>(&counter));
    scheduler->ScheduleNodes(nodes, 1);
    nodes[0].WaitBlocking();
    JobGraphNode* pair[2] = {&a, &b};
    for (int round = 0; round < 3; ++round)
    {
        scheduler->ScheduleNode(a);
        scheduler->ScheduleNode(b);
        a.WaitBlocking();
        EXPECT_FALSE(b.IsDone()); // still held by the signal
        signal.Raise();
        b.WaitBlocking();
        // The handle is done as soon as the completion starts; its tokens follow at once.
        while (__atomic_load_n(&flag, __ATOMIC_ACQUIRE) != 5)
            Platform::yieldThread();
        __atomic_store_n(&flag, 0, __ATOMIC_RELEASE);
        signal.Reset();
        EXPECT_TRUE(WaitForAllNodes(pair, 2));
    }
    EXPECT_EQ(counter.load(), 7);
    b.Reset();
    EXPECT_EQ(b.GetDependencyCount(), 0);
    EXPECT_EQ(b.GetTokenCount(1), 0);
    EXPECT_TRUE(b.IsDone());
}

TEST(JobGraphs, ListsGrowPastTheirInlineRoom)
{
    auto scheduler = MakeScheduler(2);
    std::atomic<int32_t> counter{0};
    JobGraphNode sink("sink");
    sink.SetEntry(&CountEntry, reinterpret_cast<uintptr_t>(&counter));
    std::vector<std::unique_ptr<JobGraphNode>> sources;
    for (int i = 0; i < 25; ++i)
    {
        sources.push_back(std::make_unique<JobGraphNode>("src"));
        sources.back()->SetEntry(&CountEntry, reinterpret_cast<uintptr_t>(&counter));
        sink.DependsOnNode(*sources.back());
    }
    EXPECT_EQ(sink.GetDependencyCount(), 25);
    scheduler->ScheduleGraph(sink);
    sink.WaitBlocking();
    EXPECT_EQ(counter.load(), 26);
}

int32_t StopAtOnce(void* calls)
{
    ++*static_cast<int32_t*>(calls);
    return 0;
}

TEST(JobWaits, PollAnsweringZeroEndsTheWait)
{
    auto scheduler = MakeScheduler(0);
    JobInstanceHandle pending = scheduler->AddJob(Declaration(&NothingEntry));
    int32_t calls = 0;
    pending.Wait(&StopAtOnce, &calls, 0);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(pending.IsDone());
    EXPECT_FALSE(WaitForAllJobs(&pending, 1, &StopAtOnce, &calls));
    EXPECT_EQ(calls, 2);
    const JobInstanceHandle mixed[2] = {pending, JobInstanceHandle()};
    EXPECT_TRUE(WaitForAnyJob(mixed, 2)); // the empty one counts as done
    const JobInstanceHandle* pointers[2] = {&pending, nullptr};
    EXPECT_FALSE(WaitForAnyJob(pointers, 2, &StopAtOnce, &calls));
    pending.Kick();
    EXPECT_TRUE(scheduler->RunOneJob(63));
    EXPECT_TRUE(WaitForAllJobs(pointers, 2)); // null counts as done
}

TEST(JobWaits, WaitingHelpsWhenTheSchedulerIsSetTo)
{
    JobSchedulerSettings settings;
    settings.m_helpWhileWaiting = 1;
    auto scheduler = MakeScheduler(0, settings);
    std::atomic<int32_t> counter{0};
    JobInstanceHandle a =
        scheduler->AddJobAfter(Declaration(&CountEntry), reinterpret_cast<uintptr_t>(&counter));
    JobInstanceHandle b =
        scheduler->AddJob(Declaration(&CountEntry, 64), reinterpret_cast<uintptr_t>(&counter));
    b.AddContinuation(a);
    b.Wait(); // no workers: the waiting thread runs a, then b
    EXPECT_TRUE(b.IsDone());
    EXPECT_EQ(counter.load(), 2);
}

struct ScriptedPoll
{
    JobScheduler* scheduler;
    int32_t calls = 0;
};

// Answers 5, then runs the pending job and answers 7.
int32_t FiveThenRunAndSeven(void* argument)
{
    auto* poll = static_cast<ScriptedPoll*>(argument);
    if (++poll->calls == 1)
        return 5;
    poll->scheduler->RunOneJob(63);
    return 7;
}

TEST(JobWaits, WaitForSeveralAnswersThePollsLastResult)
{
    auto scheduler = MakeScheduler(0);
    JobInstanceHandle pending = scheduler->AddJobAfter(Declaration(&NothingEntry));
    ScriptedPoll poll{scheduler.get()};
    EXPECT_EQ(WaitForAllJobs(&pending, 1, &FiveThenRunAndSeven, &poll), 7);
    EXPECT_EQ(poll.calls, 2);
    EXPECT_TRUE(pending.IsDone());
    // Done before any poll: 1; no poll function: the poll answers 2.
    EXPECT_EQ(WaitForAnyJob(&pending, 1, &FiveThenRunAndSeven, &poll), 1);
    EXPECT_EQ(poll.calls, 2);
    JobInstanceHandle next = scheduler->AddJobAfter(Declaration(&NothingEntry));
    const JobInstanceHandle* pointers[1] = {&next};
    poll.calls = 0;
    EXPECT_EQ(WaitForAnyJob(pointers, 1, &FiveThenRunAndSeven, &poll), 7);
    int32_t calls = 0;
    JobInstanceHandle stuck = scheduler->AddJob(Declaration(&NothingEntry));
    EXPECT_EQ(WaitForAllJobs(&stuck, 1, &StopAtOnce, &calls), 0);
    stuck.Kick();
    scheduler->RunOneJob(63);
}

TEST(JobDependencies, GroupJobOnAContinuationListWaitsForItsNextFlush)
{
    auto scheduler = MakeScheduler(0);
    std::atomic<int32_t> counter{0};
    Detail::TaggedListHead list;
    list.m_tag = 41; // any generation: none is checked
    JobInstanceHandle job =
        scheduler->AddJob(Declaration(&CountEntry), reinterpret_cast<uintptr_t>(&counter));
    job.AddGroupJobs(list);
    EXPECT_FALSE(scheduler->RunOneJob(63)); // held until the list flushes
    EXPECT_FALSE(Detail::HeadEmpty(list));
    FlushContinuationList(list, 0);
    EXPECT_EQ(Detail::HeadTag(list), 42u);
    EXPECT_TRUE(scheduler->RunOneJob(63));
    EXPECT_TRUE(job.IsDone());
    EXPECT_EQ(counter.load(), 1);

    // Attached to another job's done list, it runs once that job completes.
    JobInstanceHandle first =
        scheduler->AddJob(Declaration(&CountEntry, 64), reinterpret_cast<uintptr_t>(&counter));
    JobInstanceHandle second =
        scheduler->AddJob(Declaration(&CountEntry), reinterpret_cast<uintptr_t>(&counter));
    second.AddGroupJobs(first.GetRecord()->m_doneList);
    first.Kick();
    EXPECT_TRUE(scheduler->RunOneJob(63));
    EXPECT_TRUE(first.IsDone());
    EXPECT_TRUE(scheduler->RunOneJob(63));
    EXPECT_TRUE(second.IsDone());
    EXPECT_EQ(counter.load(), 3);
}

} // namespace

// Locks, events, waits and sleeps: the wait result convention, alertable behaviour and the
// scoped lock holders.
#include "Engine/Core/Thread/Sync.h"
#include "Engine/Core/Thread/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <type_traits>

namespace
{

using namespace km;

// Runs fn on a plain platform thread and waits for it to end.
template <class Fn> void runOnPlatformThread(Fn fn)
{
    struct Box
    {
        Fn* fn;
    } box{&fn};
    Platform::Handle h = Platform::createThread(
        [](void* p) -> uint32_t
        {
            (*static_cast<Box*>(p)->fn)();
            return 0;
        },
        &box, 0, false);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Platform::waitForSingleObject(h, Platform::kInfinite, false), Platform::kWaitObject0);
    Platform::closeHandle(h);
}

TEST(WaitResultTest, ValuesAreFixed)
{
    EXPECT_EQ(WaitResult_Abandoned, 0);
    EXPECT_EQ(WaitResult_TimedOut, 1);
    EXPECT_EQ(WaitResult_Signalled, 2);
    EXPECT_EQ(kThreadSleepWoken, 192u);
}

TEST(CriticalSectionTest, IsRecursiveAndOwnedByTheEnteringThread)
{
    CriticalSection cs;
    EXPECT_EQ(cs.lock(), 0);
    EXPECT_EQ(cs.lock(), 0);
    bool otherGotIt = true;
    runOnPlatformThread(
        [&]
        {
            otherGotIt = cs.tryLock();
            if (otherGotIt)
                cs.unlock();
        });
    EXPECT_FALSE(otherGotIt);
    EXPECT_EQ(cs.unlock(), 0);
    EXPECT_EQ(cs.unlock(), 0);
    runOnPlatformThread(
        [&]
        {
            otherGotIt = cs.tryLock();
            if (otherGotIt)
                cs.unlock();
        });
    EXPECT_TRUE(otherGotIt);
}

TEST(CriticalSectionTest, NamedAndSpinningFormsBehaveAlike)
{
    CriticalSection pools(1000);
    CriticalSection named("PartitionDatabase", 4000);
    named.setName("Renamed");
    named.init(0, "Again");
    for (CriticalSection* cs : {&pools, &named})
    {
        EXPECT_EQ(cs->lock(), 0);
        EXPECT_TRUE(cs->tryLock());
        cs->unlock();
        EXPECT_EQ(cs->unlock(), 0);
    }
}

TEST(CriticalSectionTest, GuardsACounterAcrossThreads)
{
    CriticalSection cs;
    int64_t counter = 0;
    constexpr int kThreads = 4, kRounds = 2000;
    Thread threads[kThreads];
    struct Ctx
    {
        CriticalSection* cs;
        int64_t* counter;
    } ctx{&cs, &counter};
    for (Thread& t : threads)
        t.start(
            "Counter", 0,
            [](void* p) -> uint32_t
            {
                Ctx* c = static_cast<Ctx*>(p);
                for (int i = 0; i < kRounds; ++i)
                {
                    c->cs->lock();
                    ++*c->counter;
                    c->cs->unlock();
                }
                return 0;
            },
            &ctx);
    for (Thread& t : threads)
        t.join();
    EXPECT_EQ(counter, int64_t(kThreads) * kRounds);
}

TEST(SRWLockTest, ExclusiveExcludesAndSharedShares)
{
    SRWLock lock{};
    acquireSRWLockShared(&lock);
    bool sharedAgain = false, exclusive = true;
    runOnPlatformThread(
        [&]
        {
            sharedAgain = Platform::tryAcquireSrwShared(lock);
            if (sharedAgain)
                releaseSRWLockShared(&lock);
            exclusive = Platform::tryAcquireSrwExclusive(lock);
        });
    EXPECT_TRUE(sharedAgain);
    EXPECT_FALSE(exclusive);
    releaseSRWLockShared(&lock);

    acquireSRWLockExclusive(&lock);
    runOnPlatformThread([&] { sharedAgain = Platform::tryAcquireSrwShared(lock); });
    EXPECT_FALSE(sharedAgain);
    EXPECT_EQ(releaseSRWLockExclusive(&lock), 0);
    EXPECT_TRUE(Platform::tryAcquireSrwExclusive(lock));
    releaseSRWLockExclusive(&lock);
}

TEST(SRWLockTest, ScopedHoldersReleaseOnceOnly)
{
    SRWLock lock{};
    {
        ScopedSRWLock held(&lock);
        EXPECT_FALSE(Platform::tryAcquireSrwShared(lock));
        held.unlock();
        held.unlock(); // a second early release does nothing
        // Taken again by hand: the holder's destructor must not release it.
        acquireSRWLockExclusive(&lock);
    }
    EXPECT_FALSE(Platform::tryAcquireSrwShared(lock));
    releaseSRWLockExclusive(&lock);

    {
        ScopedSRWLockShared held(&lock);
        EXPECT_FALSE(Platform::tryAcquireSrwExclusive(lock));
        held.unlock();
        acquireSRWLockShared(&lock);
    }
    EXPECT_FALSE(Platform::tryAcquireSrwExclusive(lock));
    releaseSRWLockShared(&lock);
    {
        ScopedSRWLock held(&lock);
    }
    EXPECT_TRUE(Platform::tryAcquireSrwExclusive(lock));
    releaseSRWLockExclusive(&lock);
}

TEST(ConditionVariableTest, ConstructsAndDestructs)
{
    // One system condition word, cleared by construction; destruction releases nothing.
    static_assert(sizeof(ConditionVariable) == sizeof(void*));
    static_assert(std::is_trivially_destructible_v<ConditionVariable>);
    alignas(ConditionVariable) unsigned char storage[sizeof(ConditionVariable)];
    std::memset(storage, 0xA5, sizeof(storage));
    auto* cv = new (storage) ConditionVariable();
    for (unsigned char byte : storage)
        EXPECT_EQ(byte, 0);
    cv->~ConditionVariable();
    for (unsigned char byte : storage)
        EXPECT_EQ(byte, 0);
}

TEST(EventTest, AutoResetEventIsConsumedByTheWaitItEnds)
{
    Event e;
    ASSERT_TRUE(e.create(false, false));
    EXPECT_EQ(waitForHandle(&e, 0, true), WaitResult_TimedOut);
    EXPECT_NE(e.set(), 0);
    EXPECT_EQ(waitForHandle(&e, 0, true), WaitResult_Signalled);
    EXPECT_EQ(waitForHandle(&e, 0, true), WaitResult_TimedOut);
    EXPECT_NE(e.close(), 0);
}

TEST(EventTest, ManualEventStaysSignalledUntilReset)
{
    Event e;
    ASSERT_TRUE(e.create(true, true));
    EXPECT_EQ(waitForHandle(&e, 0, true), WaitResult_Signalled);
    EXPECT_EQ(waitForHandle(&e, 0, false), WaitResult_Signalled);
    EXPECT_NE(e.reset(), 0);
    EXPECT_EQ(waitForHandle(&e, 0, true), WaitResult_TimedOut);
    EXPECT_NE(e.close(), 0);
}

TEST(EventTest, HolderWithoutHandleCountsAsDone)
{
    Event never;
    EXPECT_EQ(waitForHandle(&never, -1, true), WaitResult_Signalled);
    EXPECT_EQ(waitForHandle(nullptr, -1, true), WaitResult_Signalled);
    EXPECT_EQ(never.set(), 0);
    EXPECT_EQ(never.reset(), 0);

    Event closed;
    ASSERT_TRUE(closed.create(false, false));
    EXPECT_NE(closed.close(), 0);
    EXPECT_EQ(closed.handle(), nullptr);
    EXPECT_EQ(closed.close(), 0); // a second close does nothing
    EXPECT_EQ(waitForHandle(&closed, -1, true), WaitResult_Signalled);
}

TEST(EventTest, NamedEventsAreShared)
{
    Event a, b;
    ASSERT_TRUE(a.create(false, false, "DxAsyncResourceManager"));
    ASSERT_TRUE(b.create(false, false, "DxAsyncResourceManager"));
    EXPECT_NE(a.set(), 0);
    EXPECT_EQ(waitForHandle(&b, 0, true), WaitResult_Signalled);
    a.close();
    b.close();
}

TEST(WaitTest, NegativeTimeOutsWaitTheirComplement)
{
    Event e;
    ASSERT_TRUE(e.create(false, false));
    for (int32_t timeout : {-2, -3, -11, 0, 1})
        EXPECT_EQ(waitForHandle(&e, timeout, true), WaitResult_TimedOut) << timeout;
    e.set();
    EXPECT_EQ(waitForHandle(&e, -1, true), WaitResult_Signalled);
    e.close();
}

std::atomic<int> s_queuedCalls{0};

TEST(WaitTest, QueuedCallDoesNotEndAWait)
{
    Event started, go;
    ASSERT_TRUE(started.create(true, false));
    ASSERT_TRUE(go.create(false, false));
    struct Ctx
    {
        Event* started;
        Event* go;
        std::atomic<int32_t> result{-1};
    } ctx{&started, &go};
    Thread waiter;
    waiter.start(
        "Waiter", 0,
        [](void* p) -> uint32_t
        {
            Ctx* c = static_cast<Ctx*>(p);
            c->started->set();
            c->result = waitForHandle(c->go, -1, true);
            return 0;
        },
        &ctx);
    ASSERT_EQ(waitForHandle(&started, -1, true), WaitResult_Signalled);
    s_queuedCalls = 0;
    ASSERT_TRUE(Platform::queueCall(
        waiter.m_handle, [](uintptr_t) { ++s_queuedCalls; }, 0));
    while (s_queuedCalls.load() == 0) // the call runs inside the waiter's wait
        Platform::yieldThread();
    EXPECT_EQ(ctx.result.load(), -1);
    go.set();
    waiter.join();
    EXPECT_EQ(ctx.result.load(), WaitResult_Signalled);
    started.close();
    go.close();
}

struct EventSet
{
    Event events[Platform::kMaxWaitObjects];
    const HandleHolder* holders[Platform::kMaxWaitObjects];
    explicit EventSet(uint32_t count, bool manual)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            events[i].create(manual, false);
            holders[i] = &events[i];
        }
    }
    ~EventSet()
    {
        for (Event& e : events)
            e.close();
    }
};

TEST(WaitTest, AnyAnswersTwoPlusTheIndex)
{
    EventSet set(64, false);
    EXPECT_EQ(waitForAnyHandle(3, set.holders, 0), WaitResult_TimedOut);
    struct Case
    {
        uint32_t count, signalled;
    } cases[] = {{1, 0}, {3, 1}, {3, 2}, {64, 63}, {64, 0}};
    for (const Case& c : cases)
    {
        set.events[c.signalled].set();
        EXPECT_EQ(waitForAnyHandle(c.count, set.holders, -1), int32_t(2 + c.signalled))
            << c.count << " " << c.signalled;
    }
}

TEST(WaitTest, AllEndsWhenEveryHandleIsSignalled)
{
    EventSet set(4, true);
    set.events[0].set();
    set.events[1].set();
    set.events[2].set();
    EXPECT_EQ(waitForAllHandles(4, set.holders, 0), WaitResult_TimedOut);
    EXPECT_EQ(waitForAnyHandle(4, set.holders, 0), WaitResult_Signalled);
    set.events[3].set();
    EXPECT_EQ(waitForAllHandles(4, set.holders, -1), WaitResult_Signalled);
}

TEST(WaitTest, BadHolderListsFail)
{
    EventSet set(2, true);
    set.events[0].set();
    Event empty;
    const HandleHolder* withEmpty[] = {&set.events[0], &empty};
    const HandleHolder* withNull[] = {&set.events[0], nullptr};
    const HandleHolder* same[] = {&set.events[0], &set.events[0]};
    EXPECT_EQ(waitForAnyHandle(0, set.holders, 0), WaitResult_Abandoned);
    EXPECT_EQ(waitForAnyHandle(65, set.holders, 0), WaitResult_Abandoned);
    EXPECT_EQ(waitForAnyHandle(1, nullptr, 0), WaitResult_Abandoned);
    EXPECT_EQ(waitForAnyHandle(2, withEmpty, 0), WaitResult_Abandoned);
    EXPECT_EQ(waitForAllHandles(2, withNull, 0), WaitResult_Abandoned);
    EXPECT_EQ(waitForAllHandles(2, same, 0), WaitResult_Abandoned);
}

TEST(SleepTest, RunsOutOrIsWoken)
{
    EXPECT_EQ(threadSleep(0), 0u);
    EXPECT_EQ(threadSleep(1), 0u);

    struct Ctx
    {
        std::atomic<uint32_t> result{1};
    } ctx;
    Thread sleeper;
    sleeper.start(
        "Sleeper", 0,
        [](void* p) -> uint32_t
        {
            static_cast<Ctx*>(p)->result = threadSleep(Platform::kInfinite);
            return 0;
        },
        &ctx, true);
    // Queued before the sleep starts or during it: either way the sleep ends early.
    EXPECT_TRUE(sleeper.wake());
    sleeper.resume();
    sleeper.join();
    EXPECT_EQ(ctx.result.load(), 192u);
}

TEST(ThreadIdTest, CachedPerThread)
{
    const uint32_t mine = getCurrentThreadId();
    EXPECT_NE(mine, 0u);
    EXPECT_EQ(mine, Platform::currentThreadId());
    EXPECT_EQ(getCurrentThreadId(), mine);
    uint32_t other = 0;
    runOnPlatformThread([&] { other = getCurrentThreadId(); });
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, mine);
}

std::string systemThreadName(uint32_t id)
{
    std::ifstream comm("/proc/self/task/" + std::to_string(id) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

TEST(ThreadNameTest, NamesTheCallingThreadOnly)
{
    std::string own, alias, afterOther, afterNull;
    runOnPlatformThread(
        [&]
        {
            const uint32_t id = getCurrentThreadId();
            setThreadName(id, "NamedByItsOwnIdAndLonger");
            own = systemThreadName(id);
            setThreadName(kCurrentThreadIdAlias, "Alias");
            alias = systemThreadName(id);
            setThreadName(id + 1000000, "Other");
            afterOther = systemThreadName(id);
            setThreadName(id, nullptr);
            afterNull = systemThreadName(id);
        });
    EXPECT_EQ(own, "NamedByItsOwnId"); // the system keeps 15 characters
    EXPECT_EQ(alias, "Alias");
    EXPECT_EQ(afterOther, "Alias");
    EXPECT_EQ(afterNull, "Alias");
}

TEST(AffinityTest, AcceptsAllProcessorsAndRefusesAnEmptyMask)
{
    bool one = false, none = true;
    runOnPlatformThread(
        [&]
        {
            one = setCurrentThreadAffinity(~uint64_t(0));
            none = setCurrentThreadAffinity(0);
        });
    EXPECT_TRUE(one);
    EXPECT_FALSE(none);
}

} // namespace

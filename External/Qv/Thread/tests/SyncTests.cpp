#include "External/Qv/Thread/Barrier.h"
#include "External/Qv/Thread/Common.h"
#include "External/Qv/Thread/Condition.h"
#include "External/Qv/Thread/Mutex.h"
#include "External/Qv/Thread/RWMutex.h"
#include "External/Qv/Thread/Semaphore.h"
#include "External/Qv/Thread/ThreadLocalStorage.h"
#include "External/Qv/Thread/detail/Internal.h"
#include "Platform/System/SyncObjects.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace Qv::Thread;
using QvThreadTest::CountingAllocator;
using QvThreadTest::eventually;
using QvThreadTest::ScopedManualClock;

namespace
{

// Runs fn on another thread and waits for it.
template <class Fn> void onOtherThread(Fn fn)
{
    std::thread t(fn);
    t.join();
}

} // namespace

// ---- Time-outs -----------------------------------------------------------------------------

TEST(Timeouts, WrapAwareComparison)
{
    struct Case
    {
        ThreadTime timeout, now;
        bool reached;
        uint32_t relative;
    };
    const Case cases[] = {
        {kTimeoutNone, 5, false, Platform::kInfinite},
        {kTimeoutImmediate, 5, true, 0},
        {1000, 999, false, 1},
        {1000, 1000, true, 0},
        {1000, 5000, true, 0},
        // The tick counter wrapped after the time-out was made: still 100 ms to go.
        {0x00000040u, 0xFFFFFFDCu, false, 100},
        // The time-out lies just before the wrap and has passed after it.
        {0xFFFFFFF0u, 0x00000010u, true, 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(IsTimeoutReached(c.timeout, c.now), c.reached) << c.timeout << " at " << c.now;
        EXPECT_EQ(GetRelativeTimeout(c.timeout, c.now), c.relative) << c.timeout << " at " << c.now;
    }
}

TEST(Timeouts, FromNowSkipsReservedValues)
{
    ScopedManualClock manual(0xFFFFFFFFull - 10);
    EXPECT_EQ(GetThreadTime(), 0xFFFFFFF5u);
    EXPECT_EQ(GetTimeoutFromNow(10), 1u); // would be kTimeoutNone
    EXPECT_EQ(GetTimeoutFromNow(11), 1u); // would be 0
    EXPECT_EQ(GetTimeoutFromNow(20), 9u);
}

TEST(Names, CutToFieldSize)
{
    const std::string longName(200, 'n');
    MutexParameters mp(true, longName.c_str());
    EXPECT_EQ(strlen(mp.m_name), 127u);
    SemaphoreParameters sp(0, true, longName.c_str());
    EXPECT_EQ(strlen(sp.m_name), 15u);
    ConditionParameters cp(true, longName.c_str());
    EXPECT_EQ(strlen(cp.m_name), 15u);
    BarrierParameters bp(2, true, "short");
    EXPECT_STREQ(bp.m_name, "short");
}

// ---- Mutex ---------------------------------------------------------------------------------

TEST(Mutex, RecursiveCountsAndImmediateTimeout)
{
    Mutex mutex;
    EXPECT_EQ(mutex.Lock(kTimeoutImmediate), 1); // free: one attempt succeeds
    EXPECT_EQ(mutex.Lock(), 2);
    EXPECT_TRUE(mutex.HasLock());
    EXPECT_TRUE(mutex.IsLockedByCurrentThread());

    onOtherThread(
        [&]
        {
            EXPECT_EQ(mutex.Lock(kTimeoutImmediate), kResultTimeout);
            EXPECT_EQ(mutex.Lock(GetThreadTime() - 1), kResultTimeout); // already past
            EXPECT_FALSE(mutex.IsLockedByCurrentThread());
            EXPECT_EQ(mutex.Unlock(), kResultError); // held elsewhere: refused
        });
    EXPECT_EQ(mutex.GetLockCount(), 2);
    EXPECT_EQ(mutex.Unlock(), 1);
    EXPECT_EQ(mutex.Unlock(), 0);
    EXPECT_FALSE(mutex.HasLock());
    EXPECT_EQ(mutex.Unlock(), kResultError); // not held: refused, count unchanged
    EXPECT_EQ(mutex.GetLockCount(), 0);
    // Still a working mutex afterwards.
    EXPECT_EQ(mutex.Lock(kTimeoutImmediate), 1);
    EXPECT_EQ(mutex.Unlock(), 0);
}

TEST(Mutex, UninitialisedAndInit)
{
    Mutex mutex(nullptr, false);
    EXPECT_EQ(mutex.Lock(), kResultError);
    EXPECT_EQ(mutex.Unlock(), kResultError);
    EXPECT_FALSE(mutex.Init(nullptr));
    MutexParameters parameters;
    EXPECT_TRUE(mutex.Init(&parameters));
    EXPECT_FALSE(mutex.Init(&parameters)); // a live mutex is not initialised twice
    EXPECT_EQ(mutex.Lock(), 1);
    EXPECT_EQ(mutex.Unlock(), 0);
}

TEST(Mutex, TimedLockWaitsAcrossTickWrap)
{
    ScopedManualClock manual(0xFFFFFF00ull);
    Mutex mutex;
    ASSERT_EQ(mutex.Lock(), 1);
    std::atomic<int> result{99};
    // 0x100 + 60000 ms ahead wraps to a small value; the lock must wait, not give up at once.
    const ThreadTime timeout = GetThreadTime() + 60000;
    ASSERT_LT(timeout, GetThreadTime());
    std::thread t(
        [&]
        {
            result = mutex.Lock(timeout);
            if (result == 1)
                mutex.Unlock();
        });
    Platform::sleep(20, false);
    EXPECT_EQ(result.load(), 99);
    EXPECT_EQ(mutex.Unlock(), 0);
    t.join();
    EXPECT_EQ(result.load(), 1);
}

TEST(Mutex, TimedLockGivesUpWhenClockPassesTimeout)
{
    ScopedManualClock manual(5000);
    Mutex mutex;
    ASSERT_EQ(mutex.Lock(), 1);
    std::atomic<int> result{99};
    std::thread t([&] { result = mutex.Lock(5100); });
    manual.clock().advanceMilliseconds(100);
    t.join();
    EXPECT_EQ(result.load(), kResultTimeout);
    EXPECT_EQ(mutex.Unlock(), 0);
}

TEST(Mutex, MutualExclusion)
{
    Mutex mutex;
    int64_t counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 2000; ++i)
                {
                    ASSERT_GE(mutex.Lock(), 1);
                    ++counter;
                    ASSERT_GE(mutex.Unlock(), 0);
                }
            });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 8000);
}

TEST(Mutex, InterProcessNamedShared)
{
    MutexParameters parameters(false, "qvthread-test-mutex");
    Mutex first(&parameters);
    Mutex second(&parameters);
    EXPECT_FALSE(first.IsIntraProcess());
    EXPECT_EQ(first.Lock(kTimeoutImmediate), 1);
    EXPECT_EQ(first.Lock(), 2);
    onOtherThread(
        [&]
        {
            EXPECT_EQ(second.Lock(kTimeoutImmediate), kResultTimeout); // same system mutex
            EXPECT_EQ(second.Unlock(), kResultError);
        });
    EXPECT_EQ(first.Unlock(), 1);
    EXPECT_EQ(first.Unlock(), 0);
    onOtherThread(
        [&]
        {
            EXPECT_EQ(second.Lock(kTimeoutImmediate), 1);
            EXPECT_EQ(second.Unlock(), 0);
        });
}

TEST(Mutex, InterProcessAbandonedReportsErrorAndFrees)
{
    MutexParameters parameters(false);
    Mutex mutex(&parameters);
    onOtherThread([&] { EXPECT_EQ(mutex.Lock(), 1); }); // ends while holding it
    EXPECT_EQ(mutex.Lock(), kResultError);
    EXPECT_EQ(mutex.Lock(kTimeoutImmediate), 1); // given back, usable again
    EXPECT_EQ(mutex.Unlock(), 0);
}

// ---- Semaphore -----------------------------------------------------------------------------

TEST(Semaphore, InitialCounts)
{
    struct Case
    {
        int32_t initial;
        int expected;
    };
    for (const Case& c : {Case{-5, 0}, Case{0, 0}, Case{3, 3}, Case{0x7FFFFFFF, 0x3FFFFFFF}})
    {
        Semaphore semaphore(c.initial);
        EXPECT_EQ(semaphore.GetCount(), c.expected) << c.initial;
        SemaphoreParameters parameters(c.initial, false);
        Semaphore inter(&parameters);
        EXPECT_EQ(inter.GetCount(), c.expected) << c.initial;
    }
}

TEST(Semaphore, CreateOnceAndUncreated)
{
    Semaphore semaphore(nullptr, false);
    EXPECT_EQ(semaphore.Wait(kTimeoutImmediate), kResultError);
    EXPECT_EQ(semaphore.Post(1), kResultError);
    EXPECT_FALSE(semaphore.Create(nullptr));
    SemaphoreParameters parameters(2);
    EXPECT_TRUE(semaphore.Create(&parameters));
    EXPECT_FALSE(semaphore.Create(&parameters));
    EXPECT_EQ(semaphore.GetCount(), 2);
}

TEST(Semaphore, WaitPastTimeRestoresCount)
{
    ScopedManualClock manual(10000);
    Semaphore semaphore(0);
    EXPECT_EQ(semaphore.Wait(5000), kResultTimeout);
    EXPECT_EQ(semaphore.GetCount(), 0);
    EXPECT_EQ(semaphore.Wait(kTimeoutImmediate), kResultTimeout);
    EXPECT_EQ(semaphore.GetCount(), 0);
    EXPECT_EQ(semaphore.Post(1), 1);
    EXPECT_EQ(semaphore.Wait(kTimeoutImmediate), 0);
    EXPECT_EQ(semaphore.Post(0), 0);
    EXPECT_EQ(semaphore.Post(-3), 0);
}

TEST(Semaphore, PostThreeToTwoBlockedWaiters)
{
    Semaphore semaphore(0);
    std::atomic<int> done{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i)
        waiters.emplace_back(
            [&]
            {
                EXPECT_GE(semaphore.Wait(), 0);
                ++done;
            });
    // Both registered: the count reads 0 outside while it holds -2 inside.
    ASSERT_TRUE(eventually([&] { return detail::GetSemaphoreRawCount(semaphore) == -2; }));
    EXPECT_EQ(semaphore.GetCount(), 0);
    EXPECT_EQ(semaphore.Post(3), 1);
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(done.load(), 2);
    EXPECT_EQ(semaphore.GetCount(), 1);
    EXPECT_EQ(semaphore.Wait(kTimeoutImmediate), 0);
    // Exactly two releases reached the system semaphore: nothing is left for a fourth waiter.
    EXPECT_EQ(semaphore.Wait(kTimeoutImmediate), kResultTimeout);
    EXPECT_EQ(semaphore.GetCount(), 0);
}

TEST(Semaphore, TimedOutWaitersKeepCountConsistent)
{
    // Waiters with short time-outs race posts; the excess bookkeeping must keep every posted
    // unit: units posted = units taken + units left.
    Semaphore semaphore(0);
    std::atomic<int> taken{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> waiters;
    for (int t = 0; t < 4; ++t)
        waiters.emplace_back(
            [&, t]
            {
                while (!stop)
                    if (semaphore.Wait(GetTimeoutFromNow(t % 2)) >= 0)
                        ++taken;
            });
    const int kPosts = 3000;
    for (int i = 0; i < kPosts; ++i)
    {
        semaphore.Post(1);
        if (i % 64 == 0)
            Platform::yieldThread();
    }
    ASSERT_TRUE(eventually([&] { return taken.load() + semaphore.GetCount() >= kPosts; }));
    stop = true;
    for (auto& t : waiters)
        t.join();
    int left = 0;
    while (semaphore.Wait(kTimeoutImmediate) >= 0)
        ++left;
    EXPECT_EQ(taken.load() + left, kPosts);
    EXPECT_EQ(semaphore.GetCount(), 0);
}

TEST(Semaphore, WaitAcrossTickWrap)
{
    ScopedManualClock manual(0xFFFFFF00ull);
    Semaphore semaphore(0);
    std::atomic<int> result{99};
    const ThreadTime timeout = GetThreadTime() + 60000; // wraps
    std::thread t([&] { result = semaphore.Wait(timeout); });
    Platform::sleep(20, false);
    EXPECT_EQ(result.load(), 99);
    semaphore.Post(1);
    t.join();
    EXPECT_EQ(result.load(), 0);
}

TEST(Semaphore, InterProcessNamedShared)
{
    SemaphoreParameters parameters(1, false, "qvthread-sem");
    Semaphore first(&parameters);
    Semaphore second(&parameters);
    EXPECT_EQ(second.Wait(kTimeoutImmediate), 0); // the unit made by the first
    EXPECT_EQ(second.Wait(kTimeoutImmediate), kResultTimeout);
    // Each object answers its own view of the count; the units are shared.
    EXPECT_EQ(first.Post(2), 3);
    EXPECT_GE(second.Wait(), 0);
    EXPECT_GE(second.Wait(kTimeoutImmediate), 0);
    EXPECT_EQ(second.Wait(kTimeoutImmediate), kResultTimeout);
}

// ---- Condition -----------------------------------------------------------------------------

TEST(Condition, SignalWithoutWaitersChangesNothing)
{
    Condition condition;
    Mutex mutex;
    EXPECT_TRUE(condition.Signal(false));
    EXPECT_TRUE(condition.Signal(true));
    ASSERT_EQ(mutex.Lock(), 1);
    EXPECT_EQ(condition.Wait(&mutex, kTimeoutImmediate), kResultTimeout); // no stored signal
    EXPECT_EQ(mutex.GetLockCount(), 1); // held again after the time-out
    EXPECT_EQ(mutex.Unlock(), 0);
}

TEST(Condition, WaitWithoutHoldingMutexFailsCleanly)
{
    Condition condition;
    Mutex mutex;
    EXPECT_LT(condition.Wait(&mutex, kTimeoutNone), 0); // returns at once, not held
    EXPECT_LT(condition.Wait(nullptr), 0);
    // Held by another (ended) thread: refused as well.
    Mutex held;
    std::atomic<bool> locked{false}, release{false};
    std::thread owner(
        [&]
        {
            held.Lock();
            locked = true;
            while (!release)
                Platform::yieldThread();
            held.Unlock();
        });
    while (!locked)
        Platform::yieldThread();
    EXPECT_LT(condition.Wait(&held, kTimeoutNone), 0);
    release = true;
    owner.join();

    // The counters were left alone: a signal now finds nobody, and stores nothing that a later
    // waiter could take as a wake-up.
    EXPECT_TRUE(condition.Signal(false));
    Mutex fresh;
    ASSERT_EQ(fresh.Lock(), 1);
    EXPECT_EQ(condition.Wait(&fresh, kTimeoutImmediate), kResultTimeout);
    EXPECT_EQ(fresh.Unlock(), 0);
}

TEST(Condition, ProducerConsumer)
{
    Condition condition;
    Mutex mutex;
    int queued = 0, consumed = 0;
    const int kItems = 2000;
    std::vector<std::thread> consumers;
    for (int c = 0; c < 3; ++c)
        consumers.emplace_back(
            [&]
            {
                for (;;)
                {
                    mutex.Lock();
                    while (queued == 0 && consumed < kItems)
                        ASSERT_GE(condition.Wait(&mutex), 0);
                    if (consumed >= kItems)
                    {
                        mutex.Unlock();
                        return;
                    }
                    --queued;
                    if (++consumed == kItems)
                        condition.Signal(true);
                    mutex.Unlock();
                }
            });
    for (int i = 0; i < kItems; ++i)
    {
        mutex.Lock();
        ++queued;
        condition.Signal(false);
        mutex.Unlock();
    }
    for (auto& t : consumers)
        t.join();
    EXPECT_EQ(consumed, kItems);
    EXPECT_EQ(queued, 0);
}

TEST(Condition, BroadcastWakesAll)
{
    Condition condition;
    Mutex mutex;
    bool go = false;
    int waiting = 0, woken = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 5; ++i)
        threads.emplace_back(
            [&]
            {
                mutex.Lock();
                ++waiting;
                while (!go)
                    condition.Wait(&mutex);
                ++woken;
                mutex.Unlock();
            });
    ASSERT_TRUE(eventually(
        [&]
        {
            mutex.Lock();
            bool all = waiting == 5;
            mutex.Unlock();
            return all;
        }));
    mutex.Lock();
    go = true;
    EXPECT_TRUE(condition.Signal(true));
    mutex.Unlock();
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(woken, 5);
}

TEST(Condition, TimedWaitsThenSignalsStillWork)
{
    // Waiters that time out are counted as gone; later signals still reach a real waiter.
    Condition condition;
    Mutex mutex;
    for (int i = 0; i < 20; ++i)
    {
        mutex.Lock();
        EXPECT_EQ(condition.Wait(&mutex, kTimeoutImmediate), kResultTimeout);
        mutex.Unlock();
    }
    bool flag = false;
    std::thread waiter(
        [&]
        {
            mutex.Lock();
            while (!flag)
                condition.Wait(&mutex);
            mutex.Unlock();
        });
    Platform::sleep(5, false);
    mutex.Lock();
    flag = true;
    condition.Signal(false);
    mutex.Unlock();
    waiter.join();
}

// ---- RWMutex -------------------------------------------------------------------------------

TEST(RWMutex, KindsAndCounts)
{
    RWMutex rw;
    EXPECT_EQ(rw.Lock(RWMutex::kLockTypeNone), 0);
    EXPECT_EQ(rw.Lock(7), 0);
    EXPECT_EQ(rw.Unlock(), kResultError); // nothing held
    EXPECT_EQ(rw.Lock(RWMutex::kLockTypeRead), 1);
    EXPECT_EQ(rw.Lock(RWMutex::kLockTypeRead), 2);
    EXPECT_EQ(rw.GetLockCount(RWMutex::kLockTypeRead), 2);
    EXPECT_EQ(rw.GetLockCount(RWMutex::kLockTypeWrite), 0);
    EXPECT_EQ(rw.GetLockCount(0), 0);
    onOtherThread(
        [&] { EXPECT_EQ(rw.Lock(RWMutex::kLockTypeWrite, kTimeoutImmediate), kResultTimeout); });
    EXPECT_EQ(rw.Unlock(), 1);
    EXPECT_EQ(rw.Unlock(), 0);
    EXPECT_EQ(rw.Lock(RWMutex::kLockTypeWrite, kTimeoutImmediate), 1);
    EXPECT_EQ(rw.GetLockCount(RWMutex::kLockTypeWrite), 1);
    onOtherThread(
        [&]
        {
            EXPECT_EQ(rw.Lock(RWMutex::kLockTypeRead, kTimeoutImmediate), kResultTimeout);
            EXPECT_EQ(rw.Lock(RWMutex::kLockTypeWrite, kTimeoutImmediate), kResultTimeout);
        });
    EXPECT_EQ(rw.Unlock(), 0);
    EXPECT_EQ(rw.GetLockCount(RWMutex::kLockTypeWrite), 0);
    EXPECT_EQ(rw.Unlock(), kResultError);
}

TEST(RWMutex, ReadersAndWritersExclude)
{
    RWMutex rw;
    std::atomic<int> readers{0}, writers{0};
    std::atomic<bool> violation{false};
    int64_t value = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < 500; ++i)
                {
                    if (t % 3 == 0)
                    {
                        ASSERT_EQ(rw.Lock(RWMutex::kLockTypeWrite), 1);
                        if (++writers != 1 || readers != 0)
                            violation = true;
                        ++value;
                        --writers;
                        rw.Unlock();
                    }
                    else
                    {
                        ASSERT_GE(rw.Lock(RWMutex::kLockTypeRead), 1);
                        ++readers;
                        if (writers != 0)
                            violation = true;
                        --readers;
                        rw.Unlock();
                    }
                }
            });
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(violation.load());
    EXPECT_EQ(value, 2 * 500);
}

TEST(RWMutex, TimedOutWriterDoesNotStrandReaders)
{
    RWMutex rw;
    ASSERT_EQ(rw.Lock(RWMutex::kLockTypeWrite), 1);
    std::thread reader(
        [&]
        {
            EXPECT_GE(rw.Lock(RWMutex::kLockTypeRead), 1);
            rw.Unlock();
        });
    std::thread writer(
        [&]
        {
            int r = rw.Lock(RWMutex::kLockTypeWrite, GetTimeoutFromNow(1));
            if (r == 1)
                rw.Unlock();
        });
    writer.join();
    EXPECT_EQ(rw.Unlock(), 0);
    reader.join();
}

// ---- Barrier -------------------------------------------------------------------------------

TEST(Barrier, HeightOneReturnsPrimaryAtOnce)
{
    Barrier barrier(1);
    EXPECT_EQ(barrier.Wait(), 0);
    EXPECT_EQ(barrier.Wait(kTimeoutImmediate), 0);
}

TEST(Barrier, InitRules)
{
    Barrier barrier(nullptr, false);
    EXPECT_EQ(barrier.Wait(), kResultError);
    EXPECT_FALSE(barrier.Init(nullptr));
    BarrierParameters zero(0);
    EXPECT_FALSE(barrier.Init(&zero));
    BarrierParameters two(2, true, "pair");
    EXPECT_TRUE(barrier.Init(&two));
    EXPECT_FALSE(barrier.Init(&two));
    EXPECT_EQ(barrier.GetHeight(), 2);
}

TEST(Barrier, OnePrimaryPerCycle)
{
    const int kHeight = 4, kCycles = 50;
    Barrier barrier(kHeight);
    std::atomic<int> primaries[kCycles] = {};
    std::atomic<int> arrived[kCycles] = {};
    std::atomic<bool> early{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kHeight; ++t)
        threads.emplace_back(
            [&]
            {
                for (int c = 0; c < kCycles; ++c)
                {
                    ++arrived[c];
                    int r = barrier.Wait();
                    ASSERT_GE(r, 0);
                    if (arrived[c].load() != kHeight)
                        early = true; // released before everyone arrived
                    if (r == 0)
                        ++primaries[c];
                }
            });
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(early.load());
    for (int c = 0; c < kCycles; ++c)
        EXPECT_EQ(primaries[c].load(), 1) << "cycle " << c;
}

TEST(Barrier, TimeOut)
{
    Barrier barrier(2);
    EXPECT_EQ(barrier.Wait(kTimeoutImmediate), kResultTimeout);
}

TEST(Barrier, TimedOutArrivalIsGivenBack)
{
    Barrier barrier(2);
    EXPECT_EQ(barrier.Wait(kTimeoutImmediate), kResultTimeout);
    EXPECT_EQ(barrier.Wait(GetTimeoutFromNow(5)), kResultTimeout);
    // A lone thread still does not complete a cycle of two...
    EXPECT_EQ(barrier.Wait(kTimeoutImmediate), kResultTimeout);
    // ...and two threads still complete one, with one primary, cycle after cycle.
    for (int cycle = 0; cycle < 3; ++cycle)
    {
        std::atomic<int> other{-5};
        std::thread partner([&] { other = barrier.Wait(); });
        const int mine = barrier.Wait();
        partner.join();
        EXPECT_EQ(mine + other.load(), 1) << "cycle " << cycle;
    }
}

// ---- ThreadLocalStorage --------------------------------------------------------------------

TEST(ThreadLocalStorage, PerThreadValues)
{
    ThreadLocalStorage tls;
    ASSERT_TRUE(tls.IsValid());
    EXPECT_EQ(tls.GetValue(), nullptr);
    int mine = 1, theirs = 2;
    EXPECT_TRUE(tls.SetValue(&mine));
    onOtherThread(
        [&]
        {
            EXPECT_EQ(tls.GetValue(), nullptr);
            EXPECT_TRUE(tls.SetValue(&theirs));
            EXPECT_EQ(tls.GetValue(), &theirs);
        });
    EXPECT_EQ(tls.GetValue(), &mine);
}

TEST(ThreadLocalStorage, FreshSlotReadsNull)
{
    int value = 5;
    {
        ThreadLocalStorage tls;
        tls.SetValue(&value);
    }
    ThreadLocalStorage again; // may reuse the index
    EXPECT_EQ(again.GetValue(), nullptr);
}

// ---- Factories, allocator hook, version ----------------------------------------------------

TEST(Factories, CreateDestroyThroughHook)
{
    CountingAllocator allocator;
    SetAllocator(&allocator);
    Mutex* mutex = CreateObject<Mutex>();
    Semaphore* semaphore = CreateObject<Semaphore>();
    Condition* condition = CreateObject<Condition>();
    SetAllocator(nullptr); // blocks still go back to the allocator that made them
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(allocator.m_allocs.load(), 3);
    EXPECT_EQ(mutex->Lock(), 1);
    EXPECT_EQ(mutex->Unlock(), 0);
    EXPECT_EQ(semaphore->Post(2), 2);
    DestroyObject(mutex);
    DestroyObject(semaphore);
    DestroyObject(condition);
    EXPECT_EQ(allocator.m_frees.load(), 3);

    RWMutex* rw = CreateObject<RWMutex>(); // global operator new
    ASSERT_NE(rw, nullptr);
    EXPECT_EQ(rw->Lock(RWMutex::kLockTypeRead), 1);
    EXPECT_EQ(rw->Unlock(), 0);
    DestroyObject(rw);
}

TEST(Factories, ConstructInPlace)
{
    alignas(Barrier) unsigned char memory[ObjectSize<Barrier>()];
    Barrier* barrier = ConstructObject<Barrier>(memory);
    BarrierParameters one(1);
    EXPECT_TRUE(barrier->Init(&one));
    EXPECT_EQ(barrier->Wait(), 0);
    DestructObject(barrier);
    EXPECT_EQ(ConstructObject<Mutex>(nullptr), nullptr);
}

TEST(Version, QueryAndCheck)
{
    const Version* version = GetVersion();
    EXPECT_EQ(version->m_major, 1);
    EXPECT_EQ(version->m_minor, 15);
    EXPECT_EQ(version->m_patch, 1);
    EXPECT_TRUE(CheckVersion(1, 15, 1));
    EXPECT_FALSE(CheckVersion(1, 15, 2));
}

// ---- System layer objects ------------------------------------------------------------------

TEST(PlatformSyncObjects, LimitsNamesAndOwnership)
{
    using namespace Platform;
    SyncHandle semaphore = createSemaphore(1, 2, "qvthread-kind");
    ASSERT_NE(semaphore, nullptr);
    EXPECT_EQ(createMutex(false, "qvthread-kind"), nullptr); // name held by the other kind
    int32_t previous = -1;
    EXPECT_TRUE(releaseSemaphore(semaphore, 1, &previous));
    EXPECT_EQ(previous, 1);
    EXPECT_FALSE(releaseSemaphore(semaphore, 1)); // past the maximum
    EXPECT_FALSE(releaseSemaphore(semaphore, 0));
    EXPECT_EQ(waitSemaphore(semaphore, 0), kWaitObject0);
    EXPECT_EQ(waitSemaphore(semaphore, 0), kWaitObject0);
    EXPECT_EQ(waitSemaphore(semaphore, 0), kWaitTimeout);
    EXPECT_EQ(createSemaphore(3, 2), nullptr);
    EXPECT_TRUE(closeSyncObject(semaphore));

    SyncHandle mutex = createMutex(true);
    ASSERT_NE(mutex, nullptr);
    std::thread(
        [&]
        {
            EXPECT_FALSE(releaseMutex(mutex));
            EXPECT_EQ(waitMutex(mutex, 0), kWaitTimeout);
        })
        .join();
    EXPECT_TRUE(releaseMutex(mutex));
    EXPECT_FALSE(releaseMutex(mutex));
    EXPECT_TRUE(closeSyncObject(mutex));
}

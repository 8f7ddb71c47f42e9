#include "Platform/System/System.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

using namespace Platform;

TEST(VirtualMemory, ReserveCommitDecommitQueryRelease)
{
    size_t before = vmCommittedBytes();
    char* base = static_cast<char*>(vmReserve(100000));
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % kAllocationGranularity, 0u);

    VmRegionInfo info;
    ASSERT_TRUE(vmQuery(base + 5000, info));
    EXPECT_EQ(info.allocationBase, base);
    EXPECT_EQ(info.allocationSize, 128u * 1024);
    EXPECT_EQ(info.state, VmState::Reserved);

    ASSERT_TRUE(vmCommit(base + kPageSize, 2 * kPageSize));
    EXPECT_EQ(vmCommittedBytes() - before, 2 * kPageSize);
    base[kPageSize] = 7;
    ASSERT_TRUE(vmQuery(base + kPageSize + 10, info));
    EXPECT_EQ(info.state, VmState::Committed);
    EXPECT_EQ(info.base, base + kPageSize);
    EXPECT_EQ(info.size, 2 * kPageSize);
    ASSERT_TRUE(vmQuery(base, info));
    EXPECT_EQ(info.state, VmState::Reserved);
    EXPECT_EQ(info.size, kPageSize);

    // Recommitting after a decommit gives zero pages again.
    ASSERT_TRUE(vmDecommit(base + kPageSize, kPageSize));
    ASSERT_TRUE(vmCommit(base + kPageSize, kPageSize));
    EXPECT_EQ(base[kPageSize], 0);

    EXPECT_FALSE(vmCommit(base + 120 * 1024, 16 * 1024)); // leaves the reservation
    EXPECT_FALSE(vmRelease(base + kPageSize));            // not a base
    ASSERT_TRUE(vmRelease(base));
    EXPECT_EQ(vmCommittedBytes(), before);
    ASSERT_TRUE(vmQuery(base, info));
    EXPECT_EQ(info.state, VmState::Free);
}

TEST(Time, ManualClockDrivesTicks)
{
    ManualClock manual(5000000000ull);
    setClock(&manual);
    EXPECT_EQ(tickCount64(), 5000u);
    manual.advanceMilliseconds(250);
    EXPECT_EQ(tickCount(), 5250u);
    EXPECT_EQ(performanceCounter(), 5250000000);
    setClock(nullptr);
    EXPECT_EQ(performanceFrequency(), 1000000000);
}

TEST(Events, AutoAndManualReset)
{
    Handle autoEvent = createEvent(false, true);
    EXPECT_EQ(waitForSingleObject(autoEvent, 0, false), kWaitObject0);
    EXPECT_EQ(waitForSingleObject(autoEvent, 0, false), kWaitTimeout);
    Handle manual = createEvent(true, true);
    EXPECT_EQ(waitForSingleObject(manual, 0, false), kWaitObject0);
    EXPECT_EQ(waitForSingleObject(manual, 0, false), kWaitObject0);
    resetEvent(manual);
    EXPECT_EQ(waitForSingleObject(manual, 10, false), kWaitTimeout);

    Handle pair[2] = {autoEvent, manual};
    setEvent(manual);
    EXPECT_EQ(waitForMultipleObjects(2, pair, false, 0, false), kWaitObject0 + 1);
    EXPECT_EQ(waitForMultipleObjects(2, pair, true, 0, false), kWaitTimeout);
    setEvent(autoEvent);
    EXPECT_EQ(waitForMultipleObjects(2, pair, true, 0, false), kWaitObject0);
    EXPECT_EQ(waitForSingleObject(autoEvent, 0, false), kWaitTimeout); // consumed by wait-all
    closeHandle(autoEvent);
    closeHandle(manual);
}

TEST(Events, NamedEventsAreShared)
{
    Handle a = createEvent(false, false, "SharedTestEvent");
    Handle b = createEvent(false, false, "SharedTestEvent");
    EXPECT_EQ(a, b);
    setEvent(a);
    EXPECT_EQ(waitForSingleObject(b, 0, false), kWaitObject0);
    closeHandle(a);
    closeHandle(b);
}

TEST(Threads, SuspendedStartExitCodeAndWait)
{
    static std::atomic<int> ran{0};
    ran = 0;
    uint32_t id = 0;
    Handle t = createThread(
        [](void*) -> uint32_t
        {
            ran = 1;
            return 7;
        },
        nullptr, 0, true, &id);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(getThreadId(t), id);
    EXPECT_EQ(waitForSingleObject(t, 30, false), kWaitTimeout);
    EXPECT_EQ(ran.load(), 0);
    uint32_t code = 0;
    ASSERT_TRUE(getExitCode(t, code));
    EXPECT_EQ(code, kStillActive);
    EXPECT_EQ(resumeThread(t), 1u);
    EXPECT_EQ(waitForSingleObject(t, kInfinite, false), kWaitObject0);
    EXPECT_EQ(ran.load(), 1);
    ASSERT_TRUE(getExitCode(t, code));
    EXPECT_EQ(code, 7u);
    closeHandle(t);
}

TEST(Threads, ExitThreadAndExitCallbacks)
{
    static std::atomic<int> exits{0};
    ASSERT_TRUE(addThreadExitCallback([] { exits++; }));
    int before = exits.load();
    Handle t = createThread([](void*) -> uint32_t { exitThread(42); }, nullptr, 0, false);
    ASSERT_EQ(waitForSingleObject(t, kInfinite, false), kWaitObject0);
    uint32_t code = 0;
    getExitCode(t, code);
    EXPECT_EQ(code, 42u);
    closeHandle(t);
    // A thread this layer did not start still reports its exit once it used the layer.
    std::thread([] { currentThreadId(); }).join();
    EXPECT_GE(exits.load(), before + 2);
}

TEST(Threads, QueuedCallEndsAlertableSleep)
{
    static std::atomic<int> called{0};
    Handle ready = createEvent(true, false);
    struct Args
    {
        Handle ready;
        uint32_t result;
    } args{ready, 0};
    Handle t = createThread(
        [](void* p) -> uint32_t
        {
            auto* a = static_cast<Args*>(p);
            setEvent(a->ready);
            a->result = sleep(kInfinite, true);
            return 0;
        },
        &args, 0, false);
    waitForSingleObject(ready, kInfinite, false);
    ASSERT_TRUE(queueCall(
        t, [](uintptr_t v) { called = int(v); }, 5));
    waitForSingleObject(t, kInfinite, false);
    EXPECT_EQ(args.result, kWaitIoCompletion);
    EXPECT_EQ(called.load(), 5);
    EXPECT_FALSE(queueCall(
        t, [](uintptr_t) {}, 0)); // ended threads take no calls
    closeHandle(t);
    closeHandle(ready);
    EXPECT_EQ(sleep(1, true), 0u);
}

TEST(Locks, CriticalSectionIsRecursiveAndExclusive)
{
    CriticalSection cs(100);
    cs.enter();
    EXPECT_TRUE(cs.tryEnter());
    std::atomic<bool> other{true};
    std::thread([&] { other = cs.tryEnter(); }).join();
    EXPECT_FALSE(other.load());
    cs.leave();
    cs.leave();

    SrwLock srw;
    memset(&srw, 0, sizeof(srw));
    acquireSrwShared(srw);
    EXPECT_TRUE(tryAcquireSrwShared(srw));
    EXPECT_FALSE(tryAcquireSrwExclusive(srw));
    releaseSrwShared(srw);
    releaseSrwShared(srw);
    EXPECT_TRUE(tryAcquireSrwExclusive(srw));
    releaseSrwExclusive(srw);
}

TEST(Interlocked, CompareExchange128)
{
    alignas(16) uint64_t pair[2] = {1, 2};
    uint64_t lo = 1, hi = 2;
    EXPECT_TRUE(compareExchange128(pair, lo, hi, 3, 4));
    EXPECT_EQ(pair[0], 3u);
    EXPECT_EQ(pair[1], 4u);
    EXPECT_FALSE(compareExchange128(pair, lo, hi, 5, 6));
    EXPECT_EQ(lo, 3u);
    EXPECT_EQ(hi, 4u);
}

TEST(MonotonicSleep, AnAbsoluteSleepEndsAtOrAfterItsDeadline)
{
    const uint64_t deadline = Platform::monotonicNanoseconds() + 2000000ull;
    Platform::sleepUntilMonotonic(deadline);
    EXPECT_GE(Platform::monotonicNanoseconds(), deadline);
    // A deadline in the past returns at once.
    Platform::sleepUntilMonotonic(0);
    uint32_t period = 0;
    ASSERT_TRUE(Platform::timerPeriodMilliseconds(period));
    EXPECT_GE(period, 1u);
}

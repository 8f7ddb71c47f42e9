#include "External/Qv/Thread/Semaphore.h"
#include "External/Qv/Thread/Thread.h"
#include "External/Qv/Thread/detail/Internal.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Qv::Thread;
using QvThreadTest::CountingAllocator;
using QvThreadTest::eventually;

namespace
{

intptr_t returnSeven(void*)
{
    return 7;
}
intptr_t returnContext(void* context)
{
    return reinterpret_cast<intptr_t>(context);
}
intptr_t waitOnSemaphore(void* context)
{
    static_cast<Semaphore*>(context)->Wait();
    return 3;
}

struct Probe
{
    ThreadId selfHandle = nullptr;
    uint32_t selfId = 0;
};

intptr_t recordSelf(void* context)
{
    auto* probe = static_cast<Probe*>(context);
    probe->selfHandle = GetCurrentThreadHandle();
    probe->selfId = Platform::currentThreadId();
    return 0;
}

intptr_t exitWithNine(void*)
{
    ExitThread(9);
}

intptr_t sleepUntilWoken(void*)
{
    ThreadSleep(kTimeoutNone);
    return 5;
}

class AddRunnable final : public IRunnable
{
public:
    intptr_t Run(void* context) override { return 100 + reinterpret_cast<intptr_t>(context); }
};

std::atomic<int> s_wrapperCalls{0};
intptr_t countingWrapper(ThreadFunction function, void* context)
{
    ++s_wrapperCalls;
    return function(context) * 2;
}
// Process-wide wrappers stay set for every later test, so they change nothing but a counter.
std::atomic<int> s_globalWrapperCalls{0};
intptr_t passThroughWrapper(ThreadFunction function, void* context)
{
    ++s_globalWrapperCalls;
    return function(context);
}
intptr_t passThroughRunnableWrapper(IRunnable* runnable, void* context)
{
    ++s_globalWrapperCalls;
    return runnable->Run(context);
}
intptr_t otherWrapper(ThreadFunction, void*)
{
    return -1;
}

intptr_t countingRunnableWrapper(IRunnable* runnable, void* context)
{
    ++s_wrapperCalls;
    return runnable->Run(context) + 1;
}

// The ideal processor a null-parameter function thread should get from the counter value.
int expectedRoundRobin(int32_t counter)
{
    int32_t next = counter;
    do
    {
        next = next + 1 >= 32 ? 0 : next + 1;
    } while ((static_cast<uint64_t>(next) & GetDefaultProcessorMask()) == 0);
    return next % GetProcessorCount();
}

} // namespace

TEST(Thread, BodyResultAndEnd)
{
    Thread thread;
    ASSERT_NE(thread.Begin(returnSeven), nullptr);
    intptr_t result = 0;
    EXPECT_EQ(thread.WaitForEnd(kTimeoutNone, &result), ThreadStatus_Ended);
    EXPECT_EQ(result, 7);
    result = 0;
    EXPECT_EQ(thread.WaitForEnd(kTimeoutImmediate, &result), ThreadStatus_Ended); // no wait
    EXPECT_EQ(result, 7);
    result = 0;
    EXPECT_EQ(thread.GetStatus(&result), ThreadStatus_Ended);
    EXPECT_EQ(result, 7);
    EXPECT_EQ(thread.GetThreadData()->m_handle.load(), nullptr); // closed once the end was seen
    EXPECT_NE(thread.GetId(), nullptr);
}

TEST(Thread, NeverStarted)
{
    Thread thread;
    intptr_t result = 42;
    EXPECT_EQ(thread.GetStatus(&result), ThreadStatus_None);
    EXPECT_EQ(thread.WaitForEnd(kTimeoutNone, &result), ThreadStatus_None); // bounded
    EXPECT_EQ(result, 42);
    EXPECT_EQ(thread.GetPriority(), INT_MIN);
    EXPECT_FALSE(thread.SetPriority(1));
    EXPECT_EQ(thread.GetId(), nullptr);
    EXPECT_STREQ(thread.GetName(), "");
    thread.SetName("ignored");
    thread.Wake();
    EXPECT_EQ(thread.GetProcessor(), kProcessorNone);
}

TEST(Thread, FailedStartLeavesObjectEmptyAndWaitsBounded)
{
    Thread thread;
    ASSERT_NE(thread.Begin(returnSeven), nullptr);
    ASSERT_EQ(thread.WaitForEnd(), ThreadStatus_Ended);
    const int inUse = detail::GetThreadDataPoolInUse();
    EXPECT_EQ(thread.Begin(static_cast<ThreadFunction>(nullptr)), nullptr);
    EXPECT_EQ(thread.Begin(static_cast<IRunnable*>(nullptr)), nullptr);
    EXPECT_EQ(thread.GetThreadData(), nullptr);
    EXPECT_EQ(thread.WaitForEnd(kTimeoutNone), ThreadStatus_None);
    EXPECT_EQ(detail::GetThreadDataPoolInUse(), inUse - 1); // the old record was dropped
}

TEST(Thread, WaitWithPastTimeOnRunningThread)
{
    Semaphore gate(0);
    Thread thread;
    ASSERT_NE(thread.Begin(waitOnSemaphore, &gate), nullptr);
    EXPECT_EQ(thread.WaitForEnd(GetThreadTime() - 1), ThreadStatus_Running);
    EXPECT_EQ(thread.WaitForEnd(kTimeoutImmediate), ThreadStatus_Running);
    EXPECT_EQ(thread.GetStatus(), ThreadStatus_Running);
    gate.Post(1);
    intptr_t result = 0;
    EXPECT_EQ(thread.WaitForEnd(kTimeoutNone, &result), ThreadStatus_Ended);
    EXPECT_EQ(result, 3);
}

TEST(Thread, NamesKeepSixtyThreeCharacters)
{
    const std::string longName(100, 'x');
    Semaphore gate(0);
    ThreadParameters parameters;
    parameters.m_name = longName.c_str();
    Thread thread;
    ASSERT_NE(thread.Begin(waitOnSemaphore, &gate, &parameters), nullptr);
    EXPECT_EQ(std::string(thread.GetName()), longName.substr(0, 63));
    thread.SetName("Renamed");
    EXPECT_STREQ(thread.GetName(), "Renamed");
    gate.Post(1);
    EXPECT_EQ(thread.WaitForEnd(), ThreadStatus_Ended);
}

TEST(Thread, CurrentHandleIsTheThreadsId)
{
    Probe probe;
    Thread thread;
    ThreadId id = thread.Begin(recordSelf, &probe);
    ASSERT_NE(id, nullptr);
    ASSERT_EQ(thread.WaitForEnd(), ThreadStatus_Ended);
    EXPECT_EQ(probe.selfHandle, id);
    EXPECT_EQ(thread.GetId(), id);
    EXPECT_EQ(probe.selfId, thread.GetThreadData()->m_threadId);
}

TEST(Thread, PriorityWalk)
{
    Semaphore gate(0);
    Thread thread;
    ASSERT_NE(thread.Begin(waitOnSemaphore, &gate), nullptr);
    struct Case
    {
        int requested, applied;
    };
    for (const Case& c :
         {Case{7, 15}, Case{-20, -15}, Case{-5, -2}, Case{2, 2}, Case{40, 15}, Case{0, 0}})
    {
        EXPECT_TRUE(thread.SetPriority(c.requested)) << c.requested;
        EXPECT_EQ(thread.GetPriority(), c.applied) << c.requested;
    }
    gate.Post(1);
    ASSERT_EQ(thread.WaitForEnd(), ThreadStatus_Ended);
    EXPECT_EQ(thread.GetPriority(), INT_MIN); // the handle is closed
}

TEST(Thread, ParametersApplyPriorityAndProcessor)
{
    Semaphore gate(0);
    ThreadParameters parameters;
    parameters.m_priority = 1;
    parameters.m_processor = 3;
    parameters.m_stackSize = 256 * 1024;
    parameters.m_name = "Worker";
    Thread thread;
    ASSERT_NE(thread.Begin(waitOnSemaphore, &gate, &parameters), nullptr);
    EXPECT_EQ(thread.GetPriority(), 1);
    EXPECT_EQ(thread.GetProcessor(), 3 % GetProcessorCount());
    thread.SetProcessor(-4);
    EXPECT_EQ(thread.GetProcessor(), kProcessorNone);
    thread.SetProcessor(GetProcessorCount() + 1);
    EXPECT_EQ(thread.GetProcessor(), 1 % GetProcessorCount());
    gate.Post(1);
    EXPECT_EQ(thread.WaitForEnd(), ThreadStatus_Ended);
}

TEST(Thread, RoundRobinProcessors)
{
    for (int i = 0; i < 40; ++i)
    {
        const int32_t counter = detail::GetProcessorCounter();
        Thread thread;
        ASSERT_NE(thread.Begin(returnSeven), nullptr);
        EXPECT_EQ(thread.GetProcessor(), expectedRoundRobin(counter)) << "counter " << counter;
        ASSERT_EQ(thread.WaitForEnd(), ThreadStatus_Ended);
    }
    // A runnable takes the counter's next value without wrap or skip.
    AddRunnable runnable;
    const int32_t counter = detail::GetProcessorCounter();
    Thread thread;
    ASSERT_NE(thread.Begin(&runnable), nullptr);
    EXPECT_EQ(thread.GetProcessor(), (counter + 1) % GetProcessorCount());
    ASSERT_EQ(thread.WaitForEnd(), ThreadStatus_Ended);
}

TEST(Thread, RunnableAndWrappers)
{
    AddRunnable runnable;
    Thread thread;
    ASSERT_NE(thread.Begin(&runnable, reinterpret_cast<void*>(intptr_t(5))), nullptr);
    intptr_t result = 0;
    EXPECT_EQ(thread.WaitForEnd(kTimeoutNone, &result), ThreadStatus_Ended);
    EXPECT_EQ(result, 105);

    s_wrapperCalls = 0;
    ASSERT_NE(thread.Begin(returnContext, reinterpret_cast<void*>(intptr_t(21)), nullptr,
                           countingWrapper),
              nullptr);
    EXPECT_EQ(thread.WaitForEnd(kTimeoutNone, &result), ThreadStatus_Ended);
    EXPECT_EQ(result, 42);
    ASSERT_NE(thread.Begin(&runnable, nullptr, nullptr, countingRunnableWrapper), nullptr);
    EXPECT_EQ(thread.WaitForEnd(kTimeoutNone, &result), ThreadStatus_Ended);
    EXPECT_EQ(result, 101);
    EXPECT_EQ(s_wrapperCalls.load(), 2);
}

TEST(Thread, WrappersAreSetOnce)
{
    // Set once per process (a repeated run finds them set already).
    SetThreadRunWrapper(nullptr);
    SetThreadRunWrapper(passThroughWrapper);
    SetThreadRunWrapper(otherWrapper); // the first non-null setting wins
    EXPECT_EQ(GetThreadRunWrapper(), &passThroughWrapper);
    SetRunnableRunWrapper(passThroughRunnableWrapper);
    SetRunnableRunWrapper(nullptr);
    EXPECT_EQ(GetRunnableRunWrapper(), &passThroughRunnableWrapper);

    s_globalWrapperCalls = 0;
    Thread thread;
    ASSERT_NE(thread.Begin(returnSeven), nullptr); // the stored wrapper is the default
    intptr_t result = 0;
    EXPECT_EQ(thread.WaitForEnd(kTimeoutNone, &result), ThreadStatus_Ended);
    EXPECT_EQ(result, 7);
    AddRunnable runnable;
    ASSERT_NE(thread.Begin(&runnable), nullptr);
    EXPECT_EQ(thread.WaitForEnd(kTimeoutNone, &result), ThreadStatus_Ended);
    EXPECT_EQ(result, 100);
    EXPECT_EQ(s_globalWrapperCalls.load(), 2);
}

TEST(Thread, RecordsBeyondThePoolComeFromTheHeap)
{
    ASSERT_EQ(detail::GetThreadDataPoolInUse(), 0);
    CountingAllocator allocator;
    SetAllocator(&allocator);
    {
        std::vector<Thread> threads(kThreadDataPoolSize + 1);
        for (Thread& thread : threads)
        {
            ASSERT_NE(thread.Begin(returnContext, nullptr, nullptr, nullptr), nullptr);
            ASSERT_EQ(thread.WaitForEnd(), ThreadStatus_Ended); // record kept by the object
        }
        EXPECT_EQ(detail::GetThreadDataPoolInUse(), kThreadDataPoolSize);
        EXPECT_EQ(allocator.m_allocs.load(), 1);
        EXPECT_FALSE(threads[kThreadDataPoolSize - 1].GetThreadData()->m_fromHeap);
        EXPECT_TRUE(threads[kThreadDataPoolSize].GetThreadData()->m_fromHeap);
        SetAllocator(nullptr);
    }
    EXPECT_EQ(allocator.m_frees.load(), 1); // freed, not put in the pool
    EXPECT_EQ(detail::GetThreadDataPoolInUse(), 0);
}

TEST(Thread, ObjectMayGoFirst)
{
    const int inUse = detail::GetThreadDataPoolInUse();
    auto gate = std::make_unique<Semaphore>(0);
    {
        Thread thread;
        ASSERT_NE(thread.Begin(waitOnSemaphore, gate.get()), nullptr);
        EXPECT_EQ(detail::GetThreadDataPoolInUse(), inUse + 1);
    }
    EXPECT_EQ(detail::GetThreadDataPoolInUse(), inUse + 1); // the thread still holds it
    gate->Post(1);
    EXPECT_TRUE(eventually([&] { return detail::GetThreadDataPoolInUse() == inUse; }));
}

TEST(Thread, CopiesShareTheRecord)
{
    Thread first;
    ASSERT_NE(first.Begin(returnSeven), nullptr);
    Thread second(first);
    Thread third;
    third = second;
    third = third;
    EXPECT_EQ(second.GetThreadData(), first.GetThreadData());
    EXPECT_EQ(third.GetThreadData(), first.GetThreadData());
    intptr_t result = 0;
    EXPECT_EQ(third.WaitForEnd(kTimeoutNone, &result), ThreadStatus_Ended);
    EXPECT_EQ(first.GetStatus(&result), ThreadStatus_Ended);
    EXPECT_EQ(result, 7);
}

TEST(Thread, ExitThreadStoresValue)
{
    const int inUse = detail::GetThreadDataPoolInUse();
    Thread thread;
    ASSERT_NE(thread.Begin(exitWithNine), nullptr);
    intptr_t result = 0;
    EXPECT_EQ(thread.WaitForEnd(kTimeoutNone, &result), ThreadStatus_Ended);
    EXPECT_EQ(result, 9);
    thread = Thread();
    EXPECT_EQ(detail::GetThreadDataPoolInUse(), inUse);
}

TEST(Thread, WakeEndsAlertableSleep)
{
    Thread thread;
    ASSERT_NE(thread.Begin(sleepUntilWoken), nullptr);
    thread.Wake(); // before or during the sleep: a queued call ends it either way
    intptr_t result = 0;
    EXPECT_EQ(thread.WaitForEnd(kTimeoutNone, &result), ThreadStatus_Ended);
    EXPECT_EQ(result, 5);
}

TEST(CurrentThread, ForeignThreadHandleIsRegisteredAndClosed)
{
    const int registered = detail::GetRegisteredHandleCount();
    ThreadId seen = nullptr;
    uint32_t id = 0;
    std::thread(
        [&]
        {
            seen = GetCurrentThreadHandle();
            EXPECT_EQ(GetCurrentThreadHandle(), seen); // made once
            EXPECT_EQ(detail::GetRegisteredHandleCount(), registered + 1);
            id = GetThreadIdFromHandle(seen);
            EXPECT_EQ(id, Platform::currentThreadId());
        })
        .join();
    EXPECT_NE(seen, nullptr);
    EXPECT_EQ(detail::GetRegisteredHandleCount(), registered);
    EXPECT_EQ(GetThreadIdFromHandle(nullptr), 0u);
}

TEST(CurrentThread, Services)
{
    EXPECT_GE(GetProcessorCount(), 1);
    EXPECT_LT(GetCurrentProcessorNumber(), 4096u);
    (void)GetApicId();
    int local = 0;
    char* base = static_cast<char*>(GetCurrentStackBase());
    ASSERT_NE(base, nullptr);
    EXPECT_GT(base, reinterpret_cast<char*>(&local));
    EXPECT_TRUE(SetCurrentThreadPriority(7));
    EXPECT_EQ(GetCurrentThreadPriority(), 15);
    EXPECT_TRUE(SetCurrentThreadPriority(0));
    EXPECT_EQ(SetCurrentThreadProcessor(-1), kProcessorNone);
    EXPECT_EQ(SetCurrentThreadProcessor(GetProcessorCount()), 0);
    ThreadSleep(0);
    SetDefaultProcessor(-7);
    EXPECT_EQ(GetDefaultProcessor(), kProcessorDefaultAny);
}

TEST(CurrentThread, DefaultProcessorUsedWithoutParameters)
{
    SetDefaultProcessor(2);
    Thread thread;
    ASSERT_NE(thread.Begin(returnSeven), nullptr);
    EXPECT_EQ(thread.GetProcessor(), 2 % GetProcessorCount());
    EXPECT_EQ(thread.WaitForEnd(), ThreadStatus_Ended);
    SetDefaultProcessor(kProcessorDefaultAny);
}

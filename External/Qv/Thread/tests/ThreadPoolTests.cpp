#include "External/Qv/Thread/ThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace Qv::Thread;

namespace
{

std::atomic<int> s_ran{0};
std::atomic<int> s_concurrent{0};
std::atomic<int> s_peak{0};
std::atomic<bool> s_release{false};

intptr_t countJob(void*)
{
    s_ran++;
    return 0;
}

intptr_t blockingJob(void*)
{
    int now = ++s_concurrent;
    int peak = s_peak.load();
    while (now > peak && !s_peak.compare_exchange_weak(peak, now))
    {
    }
    while (!s_release.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    --s_concurrent;
    s_ran++;
    return 0;
}

struct CountingRunnable : IRunnable
{
    std::atomic<int> runs{0};
    intptr_t Run(void* context) override
    {
        runs += static_cast<int>(reinterpret_cast<intptr_t>(context));
        return 0;
    }
};

void resetCounters()
{
    s_ran = 0;
    s_concurrent = 0;
    s_peak = 0;
    s_release = false;
}

} // namespace

TEST(ThreadPool, DefaultPoolStartsEmptyAndGrowsOnDemand)
{
    resetCounters();
    ThreadPool pool;
    EXPECT_TRUE(pool.IsInitialized());
    EXPECT_EQ(pool.GetThreadCount(), 0);
    EXPECT_EQ(pool.Begin(countJob), 1);
    CountingRunnable runnable;
    int32_t second = pool.Begin(&runnable, reinterpret_cast<void*>(intptr_t(5)));
    EXPECT_EQ(second, 2);
    EXPECT_EQ(pool.WaitForJobCompletion(-1, ThreadPoolWait_All), 0);
    EXPECT_EQ(s_ran.load(), 1);
    EXPECT_EQ(runnable.runs.load(), 5);
    EXPECT_GE(pool.GetThreadCount(), 1);
    EXPECT_EQ(pool.WaitForJobCompletion(12345, ThreadPoolWait_All), 0); // never queued
}

TEST(ThreadPool, MaximumBoundsWorkersAndIsCutTo16)
{
    resetCounters();
    ThreadPoolParameters parameters;
    parameters.m_maxCount = 2;
    ThreadPool pool(&parameters);
    for (int i = 0; i < 3; ++i)
        pool.Begin(blockingJob);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LE(pool.GetThreadCount(), 2);
    EXPECT_EQ(pool.WaitForJobCompletion(3, ThreadPoolWait_All, GetTimeoutFromNow(20)),
              kResultTimeout);
    s_release = true;
    EXPECT_EQ(pool.WaitForJobCompletion(-1, ThreadPoolWait_All), 0);
    EXPECT_EQ(s_ran.load(), 3);
    EXPECT_LE(s_peak.load(), 2);

    ThreadPoolParameters big;
    big.m_maxCount = 40;
    ThreadPool capped(&big);
    EXPECT_EQ(capped.GetMaxCount(), 16);
}

TEST(ThreadPool, IdleWorkersLeave)
{
    resetCounters();
    ThreadPoolParameters parameters;
    parameters.m_idleTimeoutMs = 30;
    ThreadPool pool(&parameters);
    pool.Begin(countJob);
    pool.WaitForJobCompletion(-1, ThreadPoolWait_All);
    for (int i = 0; i < 1000 && pool.GetThreadCount() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(pool.GetThreadCount(), 0);
    EXPECT_EQ(pool.Begin(countJob), 2); // a new worker starts for the next job
    pool.WaitForJobCompletion(-1, ThreadPoolWait_All);
    EXPECT_EQ(s_ran.load(), 2);
}

TEST(ThreadPool, ShutdownModes)
{
    resetCounters();
    {
        ThreadPoolParameters parameters;
        parameters.m_maxCount = 1;
        ThreadPool pool(&parameters);
        pool.Begin(blockingJob);
        for (int i = 0; i < 5; ++i)
            pool.Begin(countJob);
        while (s_concurrent.load() == 0) // the blocking job has started
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // It is released only after shutdown has dropped the queue.
        std::thread releaser(
            []
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                s_release = true;
            });
        EXPECT_TRUE(pool.Shutdown(ThreadPoolWait_None));
        releaser.join();
        EXPECT_EQ(pool.GetThreadCount(), 0);
        EXPECT_EQ(s_ran.load(), 1); // queued jobs were dropped
        EXPECT_EQ(pool.Begin(countJob), -1);
    }
    resetCounters();
    {
        ThreadPool pool;
        pool.Pause(true);
        for (int i = 0; i < 10; ++i)
            pool.Begin(countJob);
        pool.Pause(false);
        EXPECT_TRUE(pool.Shutdown(ThreadPoolWait_All));
        EXPECT_EQ(s_ran.load(), 10);
    }
}

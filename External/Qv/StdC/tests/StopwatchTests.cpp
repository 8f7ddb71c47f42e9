// Stopwatches driven by a manual clock, so that every elapsed time is exact and nothing here
// waits; one test uses the real time-stamp counter (its calibration runs once, lazily).
#include "External/Qv/StdC/Stopwatch.h"

#include "External/Qv/StdC/tests/ManualClockTest.h"
#include "Platform/System/System.h"

#include <gtest/gtest.h>

using namespace Qv::Support;

using StopwatchTest = ManualClockTest;

TEST_F(StopwatchTest, FrequencyAndFactors)
{
    EXPECT_EQ(GetStopwatchFrequency(), uint64_t(Platform::performanceFrequency()));
    const float f = float(GetStopwatchFrequency());
    EXPECT_EQ(GetUnitsPerStopwatchCount(StopwatchUnits_Nanoseconds), 1000000000.0f / f);
    EXPECT_EQ(GetUnitsPerStopwatchCount(StopwatchUnits_Microseconds), 1000000.0f / f);
    EXPECT_EQ(GetUnitsPerStopwatchCount(StopwatchUnits_Milliseconds), 1000.0f / f);
    EXPECT_EQ(GetUnitsPerStopwatchCount(StopwatchUnits_Seconds), 1.0f / f);
    EXPECT_EQ(GetUnitsPerStopwatchCount(StopwatchUnits_Minutes), 0.01666666753590107f / f);
    EXPECT_EQ(GetUnitsPerStopwatchCount(StopwatchUnits_Counts), 1.0f);
    EXPECT_EQ(GetUnitsPerStopwatchCount(StopwatchUnits_CpuCycles), 1.0f);
    EXPECT_EQ(GetUnitsPerStopwatchCount(7), 1.0f);
    EXPECT_EQ(GetUnitsPerStopwatchCount(-1), 1.0f);
}

TEST_F(StopwatchTest, StartStopAndElapsed)
{
    CounterStopwatch never(StopwatchUnits_Milliseconds);
    EXPECT_EQ(never.GetElapsedTime(), 0u);
    EXPECT_EQ(never.GetElapsedTimeFloat(), 0.0f);
    EXPECT_FALSE(never.IsRunning());

    CounterStopwatch instant(StopwatchUnits_Counts, true);
    EXPECT_TRUE(instant.IsRunning());
    instant.Stop();
    EXPECT_EQ(instant.GetElapsedTime(), 1u); // at least one count, however short
    instant.Stop();                          // stopping a stopped watch changes nothing
    EXPECT_EQ(instant.GetElapsedTime(), 1u);

    CounterStopwatch ms(StopwatchUnits_Milliseconds, true);
    m_clock.advanceMilliseconds(5);
    EXPECT_EQ(ms.GetElapsedTime(), 5u); // running: the current period counts
    EXPECT_TRUE(ms.IsRunning());
    m_clock.advanceMilliseconds(2);
    ms.Stop();
    m_clock.advanceMilliseconds(100); // stopped: no longer counts
    EXPECT_EQ(ms.GetElapsedTime(), 7u);
    EXPECT_NEAR(ms.GetElapsedTimeFloat(), 7.0f, 0.001f);
    ms.Start();
    m_clock.advanceMilliseconds(3);
    ms.Stop();
    EXPECT_EQ(ms.GetElapsedTime(), 10u);

    CounterStopwatch counts(StopwatchUnits_Counts, true);
    m_clock.advanceNanoseconds(1000 + m_overhead);
    counts.Stop();
    EXPECT_EQ(counts.GetElapsedTime(), 1000u); // the read overhead is taken off
    counts.Reset();
    EXPECT_EQ(counts.GetElapsedTime(), 0u);
}

TEST_F(StopwatchTest, SetElapsedAndUnits)
{
    CounterStopwatch ms(StopwatchUnits_Milliseconds);
    ms.SetElapsedTime(1500);
    EXPECT_NEAR(double(ms.GetElapsedTime()), 1500.0, 1.0);
    ms.SetElapsedTimeFloat(2.5f);
    EXPECT_NEAR(ms.GetElapsedTimeFloat(), 2.5f, 0.001f);
    ms.SetElapsedTimeFloat(-4.0f); // a negative time counts as none
    EXPECT_EQ(ms.GetElapsedTime(), 0u);

    CounterStopwatch raw(7, true); // unknown units report raw counts
    EXPECT_EQ(raw.GetUnits(), 7);
    m_clock.advanceNanoseconds(5000 + m_overhead);
    raw.Stop();
    EXPECT_EQ(raw.GetElapsedTime(), 5000u);
    raw.SetUnits(StopwatchUnits_Microseconds);
    EXPECT_EQ(raw.GetElapsedTime(), 5u);
    raw.SetUnits(StopwatchUnits_Seconds);
    EXPECT_EQ(raw.GetElapsedTime(), 0u);
    raw.SetElapsedTime(3);
    EXPECT_EQ(raw.GetElapsedTime(), 3u);
    raw.SetUnits(StopwatchUnits_Minutes);
    EXPECT_NEAR(raw.GetElapsedTimeFloat(), 0.05f, 0.0001f);
}

TEST_F(StopwatchTest, TimeLimit)
{
    CounterLimitStopwatch limit(StopwatchUnits_Milliseconds);
    limit.SetTimeLimit(10, true);
    EXPECT_TRUE(limit.IsRunning());
    EXPECT_NEAR(limit.GetTimeRemaining(), 10.0f, 0.001f);
    m_clock.advanceMilliseconds(4);
    EXPECT_NEAR(limit.GetTimeRemaining(), 6.0f, 0.001f);
    m_clock.advanceMilliseconds(10);
    EXPECT_LT(limit.GetTimeRemaining(), 0.0f);
    EXPECT_NEAR(limit.GetTimeRemaining(), -4.0f, 0.001f);
    EXPECT_EQ(limit.GetElapsedTime(), 14u);

    // A running stopwatch is not restarted by a new limit.
    limit.SetTimeLimit(1, true);
    EXPECT_EQ(limit.GetElapsedTime(), 14u);
    CounterLimitStopwatch idle(StopwatchUnits_Seconds);
    idle.SetTimeLimit(2, false);
    EXPECT_FALSE(idle.IsRunning());
    EXPECT_NEAR(idle.GetTimeRemaining(), 2.0f, 0.0001f);
}

TEST(CpuStopwatch, TimeStampCounter)
{
    CalibrateTiming();
    CalibrateTiming(); // once only
    const uint64_t cpu = GetCpuFrequency();
    EXPECT_GT(cpu, 1u);
    EXPECT_EQ(GetUnitsPerCpuCount(StopwatchUnits_Seconds), 1.0f / float(cpu));
    EXPECT_EQ(GetUnitsPerCpuCount(9), 1.0f);
    CounterStopwatch cycles(StopwatchUnits_CpuCycles, true);
    cycles.Stop();
    EXPECT_GE(cycles.GetElapsedTime(), 1u);
    cycles.Start();
    volatile uint64_t sink = 0;
    for (int i = 0; i < 100000; ++i)
        sink = sink + uint64_t(i);
    cycles.Stop();
    EXPECT_GT(cycles.GetElapsedTimeFloat(), 0.0f);
}

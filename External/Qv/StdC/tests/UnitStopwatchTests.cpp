// Unit stopwatches driven by a manual clock, so every elapsed time is exact and nothing waits;
// the cycle unit uses the real time-stamp counter (its calibration runs once, lazily).
#include "External/Qv/StdC/UnitStopwatch.h"

#include "External/Qv/StdC/tests/ManualClockTest.h"
#include "Platform/System/System.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Qv::Support;

using UnitStopwatchTest = ManualClockTest;

TEST_F(UnitStopwatchTest, FactorsAndInverses)
{
    EXPECT_EQ(GetCounterFrequency(), uint64_t(Platform::performanceFrequency()));
    EXPECT_EQ(ReadCounter(), uint64_t(Platform::performanceCounter()));
    for (int32_t units = StopwatchUnits_Nanoseconds; units <= StopwatchUnits_Minutes; ++units)
    {
        EXPECT_EQ(UnitStopwatch(units).GetFactor(), GetUnitsPerStopwatchCount(units));
        EXPECT_EQ(UnitsToTicksFactor(units), 1.0f / GetUnitsPerStopwatchCount(units));
    }
    const float f = float(GetCounterFrequency());
    EXPECT_EQ(UnitStopwatch(StopwatchUnits_Milliseconds).GetFactor(), 1000.0f / f);
    EXPECT_EQ(UnitStopwatch(StopwatchUnits_Minutes).GetFactor(), 0.016666668f / f);
    EXPECT_EQ(UnitsToTicksFactor(StopwatchUnits_Counts), 1.0f);
    EXPECT_EQ(UnitsToTicksFactor(StopwatchUnits_CpuCycles), 1.0f);
    EXPECT_EQ(UnitsToTicksFactor(StopwatchUnits_CallerDefined), 1.0f);
    EXPECT_EQ(UnitsToCyclesFactor(7), 1.0f);
    EXPECT_EQ(UnitStopwatch(StopwatchUnits_Counts).GetFactor(), 1.0f);
    EXPECT_EQ(UnitStopwatch(StopwatchUnits_CpuCycles).GetFactor(), 1.0f);
    EXPECT_EQ(UnitStopwatch(StopwatchUnits_CallerDefined).GetFactor(), 1.0f);
}

TEST_F(UnitStopwatchTest, StartStopAndElapsed)
{
    UnitStopwatch never(StopwatchUnits_Milliseconds);
    EXPECT_FALSE(never.IsRunning());
    EXPECT_EQ(never.GetElapsed(), 0u);

    UnitStopwatch instant(StopwatchUnits_Counts, true);
    instant.Stop(); // no time passed: one tick
    EXPECT_EQ(instant.GetElapsed(), 1u);
    instant.Stop();
    EXPECT_EQ(instant.GetElapsed(), 1u);

    UnitStopwatch ms(StopwatchUnits_Milliseconds, true);
    m_clock.advanceMilliseconds(5);
    EXPECT_EQ(ms.GetElapsed(), 5u); // running: the current period counts
    EXPECT_TRUE(ms.IsRunning());
    m_clock.advanceMilliseconds(2);
    ms.Stop();
    m_clock.advanceMilliseconds(50);
    EXPECT_EQ(ms.GetElapsed(), 7u);
    EXPECT_NEAR(ms.GetElapsedFloat(), 7.0f, 0.001f);

    UnitStopwatch ticks(StopwatchUnits_Counts, true);
    m_clock.advanceNanoseconds(1000 + m_overhead);
    ticks.Stop();
    EXPECT_EQ(ticks.GetElapsed(), 1000u); // the read overhead is taken off
}

TEST_F(UnitStopwatchTest, UnitsAndElapsedSetters)
{
    UnitStopwatch w(StopwatchUnits_Microseconds, true);
    m_clock.advanceNanoseconds(4000 + m_overhead);
    w.Stop();
    EXPECT_EQ(w.GetElapsed(), 4u);
    w.SetUnits(7); // unknown: stored, the factor stays
    EXPECT_EQ(w.GetUnits(), 7);
    EXPECT_EQ(w.GetElapsed(), 4u);
    w.SetUnits(StopwatchUnits_CallerDefined);
    EXPECT_EQ(w.GetElapsed(), 4000u); // factor 1 until set
    w.SetUnitsPerTickInverse(500.0f); // 500 ticks per unit
    EXPECT_EQ(w.GetElapsed(), 8u);
    w.SetElapsed(3);
    EXPECT_EQ(w.GetElapsed(), 3u);
    EXPECT_NEAR(w.GetElapsedFloat(), 3.0f, 0.001f);
    w.SetElapsedFloat(2.5f); // truncated to whole ticks (one is 0.002 units)
    EXPECT_NEAR(w.GetElapsedFloat(), 2.5f, 0.0021f);
    w.SetElapsedFloat(-1.0f); // a negative time counts as none
    EXPECT_EQ(w.GetElapsed(), 0u);

    UnitStopwatch ms(StopwatchUnits_Milliseconds);
    ms.SetElapsed(1500);
    EXPECT_NEAR(double(ms.GetElapsed()), 1500.0, 1.0);
    ms.SetUnits(StopwatchUnits_Seconds);
    EXPECT_NEAR(ms.GetElapsedFloat(), 1.5f, 0.0001f);
    ms.SetUnits(StopwatchUnits_Minutes);
    EXPECT_NEAR(ms.GetElapsedFloat(), 0.025f, 0.00001f);
}

TEST_F(UnitStopwatchTest, TimeLimit)
{
    UnitLimitStopwatch none(StopwatchUnits_Milliseconds);
    EXPECT_FALSE(none.HasTimeLimit());
    EXPECT_FALSE(none.IsExpired());
    EXPECT_EQ(none.GetRemaining(), INT64_MAX);

    UnitLimitStopwatch limit(StopwatchUnits_Milliseconds);
    limit.SetTimeLimit(10, true);
    EXPECT_TRUE(limit.IsRunning());
    EXPECT_EQ(limit.GetRemaining(), 10);
    m_clock.advanceMilliseconds(4);
    EXPECT_EQ(limit.GetRemaining(), 6);
    EXPECT_FALSE(limit.IsExpired());
    m_clock.advanceMilliseconds(6);
    EXPECT_FALSE(limit.IsExpired()); // at the deadline, not past it
    m_clock.advanceNanoseconds(1);
    EXPECT_TRUE(limit.IsExpired());
    m_clock.advanceMilliseconds(4);
    EXPECT_EQ(limit.GetRemaining(), -4);
    EXPECT_EQ(limit.GetElapsed(), 14u);

    // A new limit with startNow restarts the stopwatch: the running period starts again.
    limit.SetTimeLimit(2, true);
    EXPECT_EQ(limit.GetElapsed(), 0u);
    EXPECT_EQ(limit.GetRemaining(), 2);
    m_clock.advanceMilliseconds(3);
    EXPECT_EQ(limit.GetElapsed(), 3u);
    EXPECT_TRUE(limit.IsExpired());
}

TEST_F(UnitStopwatchTest, ZeroLimitExpiresOnceTheCounterMoves)
{
    UnitLimitStopwatch zero(StopwatchUnits_Seconds);
    zero.SetTimeLimit(0, false);
    EXPECT_FALSE(zero.IsRunning());
    EXPECT_FALSE(zero.IsExpired());
    m_clock.advanceNanoseconds(1);
    EXPECT_TRUE(zero.IsExpired());
}

TEST_F(UnitStopwatchTest, DestroyedThroughTheBase)
{
    std::unique_ptr<UnitStopwatch> w =
        std::make_unique<UnitLimitStopwatch>(StopwatchUnits_Counts, true);
    m_clock.advanceNanoseconds(10 + m_overhead);
    EXPECT_EQ(w->GetElapsed(), 10u);
}

TEST(UnitStopwatchCycles, CountsCycles)
{
    EnsureTimingCalibrated();
    EnsureTimingCalibrated(); // once only
    EXPECT_GT(GetCycleFrequency(), 1u);
    EXPECT_EQ(GetCyclesPerTick(), GetCycleFrequency() / GetCounterFrequency());
    EXPECT_EQ(UnitsToCyclesFactor(StopwatchUnits_Seconds),
              1.0f / GetUnitsPerCpuCount(StopwatchUnits_Seconds));

    UnitStopwatch cycles(StopwatchUnits_CpuCycles, true);
    cycles.Stop();
    EXPECT_GE(cycles.GetElapsed(), 1u);
    cycles.Start();
    volatile uint64_t sink = 0;
    for (int i = 0; i < 200000; ++i)
        sink = sink + uint64_t(i);
    cycles.Stop();
    // Raw cycles: far more than the seconds the loop took, with factor 1.
    EXPECT_EQ(cycles.GetFactor(), 1.0f);
    EXPECT_GT(cycles.GetElapsed(), 1000u);
    EXPECT_NEAR(double(cycles.GetElapsedFloat()), double(cycles.GetElapsed()),
                1.0 + 1e-6 * double(cycles.GetElapsed()));
}

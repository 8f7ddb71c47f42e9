// The frame timer over a fake clock and sleeper: modes, clamping, stalls, time scale, the
// limiter's reports and the smoother's drift corrections. Nothing here is timed.
#include "Engine/Game/Time/FrameTimer.h"

#include "Engine/Core/Messaging/MessageManager.h"

#include <gtest/gtest.h>

#include <vector>

using namespace km;

namespace
{

// Time moves only when the timer sleeps or waits, when the test advances it, and by spinStepNs
// on every reading (so that spins end).
struct FakePlatform final : FrameTimerPlatform
{
    uint64_t nowNanoseconds() override
    {
        now += spinStepNs;
        return now;
    }
    void sleepMilliseconds(uint32_t ms) override
    {
        sleeps.push_back(ms);
        now += uint64_t(ms) * 1000000ull;
    }
    void waitOnTimer(int64_t hundredNs) override
    {
        timerWaits.push_back(hundredNs);
        now += uint64_t(hundredNs) * 100ull;
    }
    bool runPendingJob() override { return false; }
    bool queryTimerPeriod(uint32_t& ms) override
    {
        ms = 1;
        return periodKnown;
    }
    bool isMainWindowActive() override { return windowActive; }
    void advanceSeconds(double seconds) { now += uint64_t(seconds * 1e9 + 0.5); }

    uint64_t now = 1000000000ull;
    uint64_t spinStepNs = 0;
    bool periodKnown = true;
    bool windowActive = true;
    std::vector<uint32_t> sleeps;
    std::vector<int64_t> timerWaits;
};

struct ReportListener final : MessageListener
{
    void onMessage(const Message& message) override
    {
        if (message.typeHash() != fieldNameHash("CoreGameTimerMessage"))
            return;
        reports.push_back(*static_cast<const CoreGameTimerMessage&>(message).m_report);
    }
    std::vector<GameTimerReport> reports;
};

// Binary-exact rates: 32 ticks a second, frames of 1/16 s.
struct ExactSettings : GameTimeSettings
{
    ExactSettings() { MaxSimFps = 32.0f; }
};

TEST(FrameTimer, ClampTicksDropsTheSurplusAndTheDeltaFollowsTheTicksKept)
{
    FakePlatform platform;
    ExactSettings settings;
    FrameTimer timer(settings, 32, FrameTimer::Mode_Measured, platform);
    platform.advanceSeconds(0.25); // 8 tick boundaries
    timer.tick();
    EXPECT_EQ(2u, timer.getTicksAdvanced());
    EXPECT_EQ(8u, timer.getTicks());
    EXPECT_DOUBLE_EQ(2.0 / 32.0, timer.getFrameDelta());
    EXPECT_DOUBLE_EQ(0.25, timer.getUnscaledFrameDelta());
    EXPECT_DOUBLE_EQ(0.25, timer.getMeasuredFrameTime());

    platform.advanceSeconds(0.0625);
    timer.tick();
    EXPECT_EQ(2u, timer.getTicksAdvanced());
    EXPECT_DOUBLE_EQ(0.0625, timer.getFrameDelta());
}

TEST(FrameTimer, DefaultSettingsClampAFifthOfASecondToTwoTicks)
{
    FakePlatform platform;
    GameTimeSettings settings;
    FrameTimer timer(settings, 30, FrameTimer::Mode_Measured, platform);
    platform.advanceSeconds(0.2);
    timer.tick();
    EXPECT_EQ(2u, timer.getTicksAdvanced());
    EXPECT_DOUBLE_EQ(2.0 / 30.0, timer.getFrameDelta());
}

TEST(FrameTimer, AStallCountsAsOneNominalFrameForTheTicksAsWell)
{
    FakePlatform platform;
    ExactSettings settings;
    FrameTimer timer(settings, 32, FrameTimer::Mode_Measured, platform);
    platform.advanceSeconds(0.25 + 1.0 / 64.0);
    timer.tick();
    ASSERT_EQ(8u, timer.getTicks());

    platform.advanceSeconds(1.5);
    timer.tick();
    EXPECT_DOUBLE_EQ(1.0 / 32.0, timer.getFrameDelta());
    EXPECT_DOUBLE_EQ(1.0 / 32.0, timer.getMeasuredFrameTime());
    EXPECT_EQ(1u, timer.getTicksAdvanced());
    EXPECT_EQ(9u, timer.getTicks());
    EXPECT_DOUBLE_EQ(0.25 + 1.0 / 64.0 + 1.0 / 32.0, timer.getElapsed());

    // Time goes on from there at the normal rate.
    platform.advanceSeconds(0.0625);
    timer.tick();
    EXPECT_EQ(2u, timer.getTicksAdvanced());
}

TEST(FrameTimer, TimeScaleZeroFreezesTheCountAndItResumesWithoutAJump)
{
    FakePlatform platform;
    ExactSettings settings;
    FrameTimer timer(settings, 32, FrameTimer::Mode_Measured, platform);
    platform.advanceSeconds(0.0625);
    timer.tick();
    ASSERT_EQ(2u, timer.getTicks());

    timer.setTimeScale(0.0f);
    for (int i = 0; i < 10; ++i)
    {
        platform.advanceSeconds(0.0625);
        timer.tick();
        EXPECT_EQ(2u, timer.getTicks());
        EXPECT_EQ(0u, timer.getTicksAdvanced());
        EXPECT_EQ(0.0, timer.getFrameDelta());
        EXPECT_DOUBLE_EQ(0.0625, timer.getUnscaledFrameDelta());
    }
    timer.setTimeScale(1.0f);
    platform.advanceSeconds(0.0625);
    timer.tick();
    EXPECT_EQ(4u, timer.getTicks());
    EXPECT_EQ(2u, timer.getTicksAdvanced());

    timer.setTimeScale(0.5f);
    platform.advanceSeconds(0.125);
    timer.tick();
    EXPECT_EQ(6u, timer.getTicks());
    EXPECT_DOUBLE_EQ(0.0625, timer.getFrameDelta());
}

TEST(FrameTimer, WithoutASimulationRateEveryModeOnlyMeasures)
{
    for (int32_t mode : {0, 1, 2, 3, 4})
    {
        FakePlatform platform;
        GameTimeSettings settings;
        settings.MaxSimFps = 0.0f;
        FrameTimer timer(settings, 32, mode, platform);
        platform.advanceSeconds(0.03125);
        timer.tick();
        EXPECT_DOUBLE_EQ(0.03125, timer.getFrameDelta()) << mode;
        EXPECT_EQ(1u, timer.getTicksAdvanced()) << mode;
        EXPECT_TRUE(platform.sleeps.empty()) << mode;
    }
}

TEST(FrameTimer, TheLimiterAdvancesOneTickAFrameAndSleepsToItsSchedule)
{
    FakePlatform platform;
    GameTimeSettings settings;
    MessageManager messages;
    FrameTimer timer(settings, 30, FrameTimer::Mode_Limiter, platform, &messages);
    for (int frame = 1; frame <= 20; ++frame)
    {
        platform.advanceSeconds(frame % 5 == 0 ? 0.2 : 0.005); // some frames run long
        timer.tick();
        EXPECT_EQ(1u, timer.getTicksAdvanced()) << frame;
        EXPECT_EQ(uint32_t(frame), timer.getTicks());
        EXPECT_DOUBLE_EQ(1.0 / 30.0, timer.getFrameDelta());
    }
    EXPECT_FALSE(platform.sleeps.empty());
}

TEST(FrameTimer, LimiterReportsAtOnceWhenOnlyConstructedAndTenSecondsAfterAStart)
{
    FakePlatform platform;
    GameTimeSettings settings;
    MessageManager messages;
    ReportListener listener;
    messages.registerListener(fieldNameHash("Core"), &listener);

    {
        FrameTimer constructed(settings, 30, FrameTimer::Mode_Limiter, platform, &messages);
        platform.advanceSeconds(0.02);
        constructed.tick();
        EXPECT_EQ(1u, listener.reports.size());
    }
    listener.reports.clear();

    FrameTimer timer(settings, 30, FrameTimer::Mode_Limiter, platform, &messages);
    timer.start(0);
    double lastReportStart = 0.0;
    for (int frame = 0; frame < 700; ++frame)
    {
        platform.advanceSeconds(frame == 100 ? 0.5 : 0.001);
        timer.tick();
        if (!listener.reports.empty() && lastReportStart == 0.0)
            lastReportStart = listener.reports.back().time;
    }
    ASSERT_EQ(2u, listener.reports.size());
    const GameTimerReport& first = listener.reports[0];
    EXPECT_GT(first.time + 1.0 / 60.0, 10.0);
    EXPECT_LT(first.time, 10.0 + 1.0 / 30.0);
    EXPECT_GE(first.slowFrameCount, 1u);
    EXPECT_GE(first.longestFrame, 0.5);
    EXPECT_GT(first.sleepTime, 0.0);
    const GameTimerReport& second = listener.reports[1];
    EXPECT_GT(second.time + 1.0 / 60.0, first.time + 10.0);
    EXPECT_LT(second.time, first.time + 10.0 + 1.0 / 30.0);
    // The sums started again after the first report.
    EXPECT_EQ(0u, second.slowFrameCount);
    EXPECT_LT(second.longestFrame, 0.1);
    EXPECT_LT(second.frameCount, first.frameCount + 10);
    messages.unregisterListener(fieldNameHash("Core"), &listener);
}

TEST(FrameTimer, TheLimiterDropsABacklogOfMoreThanTwoSeconds)
{
    FakePlatform platform;
    GameTimeSettings settings;
    MessageManager messages;
    ReportListener listener;
    messages.registerListener(fieldNameHash("Core"), &listener);
    FrameTimer timer(settings, 30, FrameTimer::Mode_Limiter, platform, &messages);
    for (int frame = 0; frame < 16; ++frame)
    {
        platform.advanceSeconds(0.9); // slow frames, each under the stall limit
        timer.tick();
    }
    ASSERT_EQ(2u, listener.reports.size());
    EXPECT_GT(listener.reports[1].droppedTime, 2.0);
    EXPECT_EQ(listener.reports[1].frameCount, listener.reports[1].slowFrameCount);
    messages.unregisterListener(fieldNameHash("Core"), &listener);
}

class FixedModes : public ::testing::TestWithParam<int32_t>
{
};
INSTANTIATE_TEST_SUITE_P(FrameTimer, FixedModes, ::testing::Values(0, 2));

TEST_P(FixedModes, WaitForTheFrameBySleeping)
{
    FakePlatform platform;
    platform.spinStepNs = 100000;
    GameTimeSettings settings;
    FrameTimer timer(settings, 30, GetParam(), platform);
    uint64_t before = platform.now;
    int idleCalls = 0;
    IdleCallback idle{&idleCalls, [](void* count) { ++*static_cast<int*>(count); }};
    timer.tick(idle);
    EXPECT_GE(timer.getFrameDelta(), 1.0 / 30.0);
    EXPECT_LT(timer.getFrameDelta(), 1.0 / 30.0 + 0.002);
    EXPECT_GE(platform.now - before, uint64_t(1e9 / 30.0));
    EXPECT_FALSE(platform.sleeps.empty());
    EXPECT_GT(idleCalls, 0);
    for (uint32_t ms : platform.sleeps)
        EXPECT_LE(ms, 1u); // the larger of YieldTime and the timer period
}

TEST(FrameTimer, WaitableTimersWaitOnceAndSpinTheRest)
{
    FakePlatform platform;
    platform.spinStepNs = 100000;
    GameTimeSettings settings;
    settings.UseWaitableTimers = true;
    FrameTimer timer(settings, 30, FrameTimer::Mode_Fixed, platform);
    timer.tick();
    ASSERT_EQ(1u, platform.timerWaits.size());
    EXPECT_TRUE(platform.sleeps.empty());
    EXPECT_GE(timer.getFrameDelta(), 1.0 / 30.0);
    EXPECT_LT(timer.getFrameDelta(), 1.0 / 30.0 + 0.001);
}

TEST(FrameTimer, VariableModeRunsFramesUpToItsCapWhileTicksFollowTheTickRate)
{
    FakePlatform platform;
    platform.spinStepNs = 50000;
    GameTimeSettings settings;
    settings.MaxVariableFps = 120.0f;
    FrameTimer timer(settings, 30, FrameTimer::Mode_Variable, platform);
    uint64_t start = platform.now;
    uint32_t frames = 0;
    while (platform.now - start < 1000000000ull)
    {
        timer.tick();
        ++frames;
    }
    EXPECT_LE(frames, 125u);
    EXPECT_GE(frames, 30u);
    EXPECT_NEAR(30.0, double(timer.getTicks()), 2.0);

    platform.windowActive = false; // minimised: at most MaxInactiveVariableFps
    start = platform.now;
    frames = 0;
    while (platform.now - start < 1000000000ull)
    {
        timer.tick();
        ++frames;
    }
    EXPECT_LE(frames, 12u);
}

TEST(FrameTimer, AnUnknownTimerPeriodIs9999)
{
    FakePlatform platform;
    platform.periodKnown = false;
    GameTimeSettings settings;
    FrameTimer timer(settings, 30, FrameTimer::Mode_Measured, platform);
    EXPECT_EQ(9999u, timer.getTimerPeriodMs());
    FakePlatform known;
    FrameTimer other(settings, 30, FrameTimer::Mode_Measured, known);
    EXPECT_EQ(1u, other.getTimerPeriodMs());
}

TEST(FrameTimeSmoother, DriftCorrectionsAndTheirThresholds)
{
    struct Case
    {
        double x;
        double average;
        double smoothedTotal;
    };
    const double base = 1.0 / 30.0;
    const Case cases[] = {
        {base, base, base},                                        // no drift
        {base + 0.005, 1.005 / 30.0, 1.005 / 30.0},                // drift below 0.005
        {base + 0.01, 1.01 / 30.0 - 0.0005, 1.01 / 30.0 + 0.0005}, // small positive drift
        {base - 0.01, 0.99 / 30.0 + 0.0005, 0.99 / 30.0 - 0.0005}, // small negative drift
        {1.0, (29.0 / 30.0 + 1.0) / 30.0 - 0.005, (29.0 / 30.0 + 1.0) / 30.0 + 0.005}, // large
    };
    for (const Case& c : cases)
    {
        FrameTimeSmoother<30> smoother;
        smoother.init(30.0);
        EXPECT_DOUBLE_EQ(base, smoother.average());
        smoother.add(c.x);
        EXPECT_NEAR(c.average, smoother.average(), 1e-12) << c.x;
        EXPECT_NEAR(c.smoothedTotal, smoother.smoothedTotal(), 1e-12) << c.x;
        EXPECT_DOUBLE_EQ(c.x, smoother.rawTotal());
    }

    FrameTimeSmoother<8> eight;
    eight.init(120.0);
    EXPECT_DOUBLE_EQ(1.0 / 120.0, eight.average());
    eight.add(1.0 / 120.0);
    EXPECT_DOUBLE_EQ(1.0 / 120.0, eight.average());
}

} // namespace

#include "Engine/Game/Application/DemoSetup.h"
#include "Engine/Game/Application/GameApplication.h"
#include "Engine/Game/Application/ServerHost.h"
#include "Engine/Game/Application/ShellState.h"
#include "Engine/Game/Time/FrameTimer.h"

#include "ShellTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace km;

namespace
{

using Calls = std::vector<std::string>;

// A clock that moves only when the timer waits, so frames are exact.
class FakeTimerPlatform final : public FrameTimerPlatform
{
public:
    uint64_t nowNanoseconds() override { return now += 1000; }
    void sleepMilliseconds(uint32_t ms) override { now += uint64_t(ms) * 1000000; }
    void waitOnTimer(int64_t hundredNs) override
    {
        now += uint64_t(hundredNs > 0 ? hundredNs : 1) * 100;
    }
    bool runPendingJob() override { return false; }
    bool queryTimerPeriod(uint32_t& ms) override
    {
        ms = 1;
        return true;
    }
    bool isMainWindowActive() override { return true; }
    uint64_t now = 1000000000;
};

class FrameNeighbours final : public NullApplicationNeighbours
{
public:
    void add(const std::string& call)
    {
        if (recording)
            calls.push_back(call);
    }
    FrameTimerPlatform& timerPlatform() override { return platform; }
    double secondsNow() override { return seconds; }
    bool namedLockMissing(const char* name) override
    {
        add(std::string("lock ") + name);
        return lockMissing;
    }
    bool clientAlive() override { return alive; }
    void updateBase() override { add("base"); }
    void updateFileSystem() override { add("fileSystem"); }
    void waitForServerJob() override { add("waitServerJob"); }
    bool clientHasLevel() override { return clientLevel; }
    void clearServerStarted() override { add("clearServerStarted"); }
    void updateAnimationToolkit() override { add("toolkit"); }
    void applyDebugToggles() override { add("debugToggles"); }
    void fileSystemIoLoop() override { add("ioLoop"); }
    void terrainFrame() override { add("terrain"); }
    bool inLoadScreen() override { return loadScreen; }
    bool serverExists() override { return server; }
    bool serverHasLevel() override { return serverLevel; }
    bool readVSyncEnabled() override
    {
        add("readVSync");
        return userVsync;
    }
    void setVSync(bool on) override { add(on ? "vsync 1" : "vsync 0"); }
    void clientPreUpdate() override { add("preUpdate"); }
    bool subLevelsPending() override { return pending; }
    bool streamingBlocked(float) override { return blocked; }
    void sendPauseForSubLevel(bool pause) override { add(pause ? "subLevel 1" : "subLevel 0"); }
    void sendPauseForStreaming(bool pause) override { add(pause ? "streaming 1" : "streaming 0"); }
    void setLevelPhysicsStep(bool on) override { add(on ? "physics 1" : "physics 0"); }
    bool clientGameActive() override { return active; }
    void setUiBinding(uint32_t hash, int32_t value) override
    {
        add((hash == kWaitingForContentBinding ? "waiting " : "binding ") + std::to_string(value));
    }
    void updateFrameworks(float) override { add("frameworks"); }
    bool serverStepsAsJob() override { return asJob; }
    void addServerJob(ServerFrameRecord& record) override
    {
        add("serverJob");
        jobRecord = &record;
    }
    bool serverTryUpdate(const ServerFrameRecord&) override
    {
        add("tryUpdate");
        return serverOk;
    }
    bool serverEndsApplication() override { return endsApplication; }
    void stopServer() override { add("stopServer"); }
    bool clientStep(const ClientFrameRecord&) override
    {
        add("client");
        return clientOk;
    }

    GameTimeSettings& time() { return *gameTimeSettings(); }

    FakeTimerPlatform platform;
    Calls calls;
    bool recording = false;
    double seconds = 0.0;
    bool lockMissing = false;
    bool alive = true;
    bool clientLevel = false;
    bool loadScreen = false;
    bool server = false;
    bool serverLevel = false;
    bool userVsync = false;
    bool pending = false;
    bool blocked = false;
    bool active = true;
    bool asJob = false;
    bool serverOk = true;
    bool endsApplication = false;
    bool clientOk = true;
    ServerFrameRecord* jobRecord = nullptr;
};

class FrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_quitting.store(0);
        g_serverJobBusy.store(false);
        g_vsyncOn.store(true);
        g_vsyncForced.store(false);
        test::setCommandLine({});
    }
    void TearDown() override
    {
        g_quitting.store(0);
        test::setCommandLine({});
    }
    static long count(const Calls& calls, const std::string& call)
    {
        return std::count(calls.begin(), calls.end(), call);
    }
};

} // namespace

TEST_F(FrameTest, StepsRunInOrder)
{
    FrameNeighbours n;
    Main app(n, 1);
    n.recording = true;
    EXPECT_TRUE(app.update());
    const Calls expected = {"base",    "fileSystem",   "waitServerJob", "clearServerStarted",
                            "toolkit", "debugToggles", "ioLoop",        "terrain",
                            "vsync 1", "preUpdate",    "frameworks",    "client"};
    EXPECT_EQ(n.calls, expected);
}

TEST_F(FrameTest, NoFrameAfterAFailedInit)
{
    struct Failing final : public NullApplicationNeighbours
    {
        bool runStartupScript() override { return false; }
        void updateBase() override { ++frames; }
        int frames = 0;
    } n;
    testing::internal::CaptureStdout();
    Main app(n, 1);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(app.update());
    EXPECT_EQ(n.frames, 0);
}

TEST_F(FrameTest, TheServerManagerLockIsCheckedAtMostOnceASecond)
{
    test::setCommandLine({"-pravoletGuid", "{12345678-9abc-def0-1234-56789abcdef0}"});
    FrameNeighbours n;
    Main app(n, 1);
    n.recording = true;
    n.seconds = 10.0;
    EXPECT_TRUE(app.update()); // starts the clock
    n.seconds = 10.9;
    EXPECT_TRUE(app.update());
    EXPECT_EQ(count(n.calls, "lock {12345678-9abc-def0-1234-56789abcdef0}"), 0);
    n.seconds = 11.1;
    EXPECT_TRUE(app.update());
    EXPECT_EQ(count(n.calls, "lock {12345678-9abc-def0-1234-56789abcdef0}"), 1);
    n.seconds = 11.5;
    EXPECT_TRUE(app.update());
    EXPECT_EQ(count(n.calls, "lock {12345678-9abc-def0-1234-56789abcdef0}"), 1);
    n.lockMissing = true;
    n.seconds = 12.2;
    EXPECT_FALSE(app.update()); // a vanished lock quits (no quit tasks: at once)
}

TEST_F(FrameTest, OnlyAGuidShapedValueNamesALock)
{
    EXPECT_TRUE(isGuidShaped("12345678-9abc-def0-1234-56789ABCDEF0"));
    EXPECT_TRUE(isGuidShaped("{12345678-9abc-def0-1234-56789abcdef0}"));
    for (const char* text :
         {"", "../../x", "12345678-9abc-def0-1234-56789abcdef", "not-a-guid",
          "12345678-9abc-def0-1234-56789abcdefg", "{12345678-9abc-def0-1234-56789abcdef0"})
        EXPECT_FALSE(isGuidShaped(text)) << text;
    test::setCommandLine({"-pravoletGuid", "../../etc/passwd"});
    FrameNeighbours n;
    n.lockMissing = true;
    Main app(n, 1);
    n.recording = true;
    n.seconds = 1.0;
    app.update();
    n.seconds = 3.0;
    EXPECT_TRUE(app.update());
    EXPECT_EQ(n.calls.end(),
              std::find_if(n.calls.begin(), n.calls.end(),
                           [](const std::string& c) { return c.rfind("lock ", 0) == 0; }));
}

TEST_F(FrameTest, VsyncIsForcedWhileLoadingAndTheUserChoiceReadOnceAfter)
{
    FrameNeighbours n;
    Main app(n, 1);
    n.recording = true;
    n.loadScreen = true;
    app.update();
    app.update();
    EXPECT_EQ(count(n.calls, "vsync 1"), 2);
    EXPECT_EQ(count(n.calls, "readVSync"), 0);
    n.loadScreen = false;
    n.userVsync = false;
    app.update();
    app.update();
    EXPECT_EQ(count(n.calls, "readVSync"), 1);
    EXPECT_EQ(count(n.calls, "vsync 0"), 2);
    EXPECT_FALSE(g_vsyncForced.load());
}

TEST_F(FrameTest, OnePauseMessagePairPerSubLevelTransition)
{
    FrameNeighbours n;
    n.clientLevel = true;
    Main app(n, 1);
    n.recording = true;
    n.pending = true;
    app.update();
    app.update();
    EXPECT_TRUE(app.pausedForSubLevel());
    n.pending = false;
    app.update();
    app.update();
    Calls pauses;
    for (const std::string& c : n.calls)
        if (c.rfind("subLevel", 0) == 0 || c.rfind("waiting", 0) == 0)
            pauses.push_back(c);
    EXPECT_EQ(pauses, (Calls{"subLevel 1", "waiting 1", "subLevel 0", "waiting 0"}));
}

TEST_F(FrameTest, BlockingStreamingOutsideTheGameSwitchesPhysicsOff)
{
    FrameNeighbours n;
    n.clientLevel = true;
    n.active = false;
    Main app(n, 1);
    n.recording = true;
    n.blocked = true;
    app.update();
    app.update();
    EXPECT_TRUE(app.streamingOutsideGame());
    n.blocked = false;
    app.update();
    EXPECT_EQ(count(n.calls, "streaming 1"), 0);
    EXPECT_EQ(count(n.calls, "physics 0"), 1);
    EXPECT_EQ(count(n.calls, "physics 1"), 1);
    EXPECT_EQ(count(n.calls, "waiting 1"), 1);
    EXPECT_EQ(count(n.calls, "waiting 0"), 1);

    // In the game the same blocking pauses it with one message pair.
    n.active = true;
    n.blocked = true;
    app.update();
    n.blocked = false;
    app.update();
    EXPECT_EQ(count(n.calls, "streaming 1"), 1);
    EXPECT_EQ(count(n.calls, "streaming 0"), 1);
}

TEST_F(FrameTest, PauseOrAZeroTimeScaleStopsTheClientClock)
{
    FrameNeighbours n;
    Main app(n, 1);
    app.update();
    app.update();
    EXPECT_GT(app.lastClientRecord().clientDelta, 0.0f);
    app.setPauseFlags(1);
    app.update();
    EXPECT_EQ(app.lastClientRecord().clientDelta, 0.0f);
    app.setPauseFlags(0);
    n.time().TimeScale = 0.0f;
    app.update(); // the time scale read at the end of the last frame is still 1
    app.update();
    EXPECT_EQ(app.lastClientRecord().clientDelta, 0.0f);
}

TEST_F(FrameTest, InlineServerThatEndsTheApplicationEndsTheGame)
{
    FrameNeighbours n;
    n.server = true;
    n.serverLevel = true;
    Main app(n, 1);
    n.recording = true;
    EXPECT_TRUE(app.update());
    EXPECT_EQ(count(n.calls, "tryUpdate"), 1);
    n.serverOk = false;
    n.endsApplication = true;
    EXPECT_FALSE(app.update()); // no quit tasks: the loop ends after this frame
    EXPECT_EQ(count(n.calls, "stopServer"), 1);
}

TEST_F(FrameTest, ServerJobResultIsHandledOnTheNextFrame)
{
    FrameNeighbours n;
    n.server = true;
    n.serverLevel = true;
    n.asJob = true;
    Main app(n, 1);
    n.recording = true;
    EXPECT_TRUE(app.update());
    ASSERT_NE(n.jobRecord, nullptr);
    EXPECT_EQ(count(n.calls, "serverJob"), 1);
    n.serverOk = false;
    app.runServerStepJob(*n.jobRecord);
    EXPECT_TRUE(n.jobRecord->runsAsJob);
    EXPECT_TRUE(app.serverJobResultPending());
    EXPECT_TRUE(app.update()); // the server stops; it does not end the application
    EXPECT_EQ(count(n.calls, "stopServer"), 1);
    EXPECT_FALSE(app.serverJobResultPending());
    g_serverJobBusy.store(true); // a loop job runs: nothing is added
    app.update();
    EXPECT_EQ(count(n.calls, "serverJob"), 1);
    EXPECT_EQ(count(n.calls, "waitServerJob"), 2);
    g_serverJobBusy.store(false);
}

TEST_F(FrameTest, ForcedDemoTicks)
{
    FrameNeighbours n;
    Main app(n, 1);
    app.demo()->setForcedTickCount(3);
    app.demo()->setPlaybackFile("/data/x");
    app.update();
    EXPECT_EQ(app.lastClientRecord().clientTicks, 3u);
    EXPECT_FLOAT_EQ(app.lastClientRecord().clientDelta, 0.1f);
    EXPECT_FLOAT_EQ(app.lastClientRecord().clientInterpolation, 0.1f);
    EXPECT_FLOAT_EQ(app.lastClientRecord().timeScale, 1.0f);
}

TEST_F(FrameTest, AFailedClientStepQuits)
{
    FrameNeighbours n;
    Main app(n, 1);
    n.clientOk = false;
    EXPECT_FALSE(app.update());
}

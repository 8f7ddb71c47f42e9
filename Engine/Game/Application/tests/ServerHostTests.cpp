// The server host over a fake server, factory and system services.
#include "Engine/Game/Application/ServerHost.h"

#include "Engine/Game/Time/FrameTimer.h"
#include "Engine/Game/Time/GameTime.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace km;

namespace
{

std::vector<std::string>* s_log = nullptr;
void note(const std::string& entry)
{
    if (s_log)
        s_log->push_back(entry);
}

const char* contextName()
{
    RealmContext* context = getThreadGameContext();
    if (context == &g_serverRealmContext)
        return "server";
    if (context == &g_clientRealmContext)
        return "client";
    return "none";
}

struct FakeServer final : Server
{
    void requestStop() override { note("requestStop"); }
    bool isLoadFinished() const override
    {
        note("loadFinished?");
        return ++polls > pollsUntilLoaded;
    }
    bool hasLevel() const override { return level; }
    bool wantsApplicationEnd() const override { return endApplication; }
    bool stepsAsJob() const override { return asJob; }
    void loadLevel(const void*, uintptr_t argument) override
    {
        note("loadLevel " + std::to_string(argument));
    }
    bool isIdle() const override { return idle; }
    void markLevels() override { note("markLevels"); }
    void requestLevelExit() override { note("requestLevelExit"); }
    uintptr_t getValue() const override { return 77; }

    mutable int polls = 0;
    int pollsUntilLoaded = 0;
    bool level = true;
    bool endApplication = false;
    bool asJob = false;
    bool idle = false;
};

struct FakeFactory final : ServerFactory
{
    Server* createServer(const ServerCreationRecord& r, ApplicationInfo*) override
    {
        record = r;
        note(std::string("create in ") + contextName());
        return &server;
    }
    void destroyServer(Server*) override
    {
        bool lockedElsewhere = true;
        std::thread([&] { lockedElsewhere = !host->m_serverLock.tryLock(); }).join();
        note(std::string("destroy in ") + contextName() + (lockedElsewhere ? " locked" : ""));
    }
    void onServerShutdown() override { note("shutdownHook"); }

    FakeServer server;
    ServerCreationRecord record;
    ServerHost* host = nullptr;
};

struct FakeServices final : ServerHostServices
{
    void ioPumpStep() override { note("pump"); }
    void sleepMilliseconds(uint32_t ms) override { note("sleep " + std::to_string(ms)); }
    void runOneJob() override { note("job"); }
    void waitForJob(const Qv::Jobs::JobInstanceHandle&) override { note("waitServerJob"); }
    void runExitJob() override { note("exitJob"); }
    void releasePhysicsThreadMemory() override { note("releaseHere"); }
};

struct RecordingModule final : GameModule
{
    explicit RecordingModule(const char* name) : m_name(name) {}
    void onServerDestroying() override { note(m_name + " destroying in " + contextName()); }
    void onServerDestroyed() override { note(m_name + " destroyed in " + contextName()); }
    void onBroadcast(uintptr_t value) override
    {
        note(m_name + " broadcast " + std::to_string(value));
    }
    std::string m_name;
};

class ServerHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_log = &log;
        modules.push_back(&serverModule);
        modules.push_back(&clientModule);
        factory.host = &host;
        g_serverJobBusy.store(false);
    }
    void TearDown() override
    {
        s_log = nullptr;
        setThreadGameContext(nullptr);
    }

    std::vector<std::string> log;
    RecordingModule serverModule{"serverModule"};
    RecordingModule clientModule{"clientModule"};
    GameModuleList modules;
    FakeFactory factory;
    FakeServices services;
    ServerHost host{factory, services, &modules, nullptr};
};

TEST_F(ServerHostTest, StartServerFillsTheRecordInTheServerContext)
{
    int fileSystem = 0, demo = 0;
    host.m_fileSystem = &fileSystem;
    host.m_demo = &demo;
    host.m_serverStarted = true;
    g_serverJobBusy.store(true);
    EXPECT_EQ(77u, host.startServer(nullptr));
    EXPECT_TRUE(host.hasServer());
    EXPECT_FALSE(host.m_serverStarted);
    EXPECT_FALSE(g_serverJobBusy.load());
    EXPECT_EQ(&fileSystem, factory.record.fileSystem);
    EXPECT_EQ(&demo, factory.record.demo);
    EXPECT_EQ(30u, factory.record.clientTicksPerSecond);
    EXPECT_EQ(&modules, factory.record.modules);
    EXPECT_EQ(std::vector<std::string>{"create in server"}, log);
    EXPECT_EQ(&g_clientRealmContext, getThreadGameContext());
}

TEST_F(ServerHostTest, StopServerWaitsForTheLoadThenDestroysUnderTheLock)
{
    host.startServer(nullptr);
    log.clear();
    factory.server.pollsUntilLoaded = 2;
    g_serverJobBusy.store(true);
    host.stopServer();
    const std::vector<std::string> expected = {
        "requestStop",
        "loadFinished?",
        "pump",
        "sleep 10",
        "job",
        "loadFinished?",
        "pump",
        "sleep 10",
        "job",
        "loadFinished?",
        "waitServerJob",
        "serverModule destroying in server",
        "clientModule destroying in server",
        "destroy in server locked",
        "serverModule destroyed in client",
        "clientModule destroyed in client",
        "releaseHere",
        "shutdownHook",
    };
    EXPECT_EQ(expected, log);
    EXPECT_FALSE(host.hasServer());
    EXPECT_FALSE(g_serverJobBusy.load());
    EXPECT_EQ(nullptr, getThreadGameContext());
}

TEST_F(ServerHostTest, AServerThatSteppedAsAJobReleasesItsThreadMemoryInTheExitJob)
{
    struct Case
    {
        bool level;
        bool endApplication;
        bool asJob;
        const char* release; // null: none
    };
    const Case cases[] = {
        {true, false, true, "exitJob"},
        {true, false, false, "releaseHere"},
        {false, false, true, nullptr},
        {true, true, true, nullptr},
    };
    for (const Case& c : cases)
    {
        host.startServer(nullptr);
        factory.server.level = c.level;
        factory.server.endApplication = c.endApplication;
        factory.server.asJob = c.asJob;
        log.clear();
        host.stopServer();
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ("shutdownHook", log.back());
        const std::string& before = log[log.size() - 2];
        if (c.release)
            EXPECT_EQ(c.release, before);
        else
            EXPECT_EQ("clientModule destroyed in client", before);
    }
}

TEST_F(ServerHostTest, WithoutAServerStopOnlyWaitsForTheLastJob)
{
    g_serverJobBusy.store(true);
    host.stopServer();
    EXPECT_EQ(std::vector<std::string>{"waitServerJob"}, log);
    EXPECT_FALSE(g_serverJobBusy.load());
    EXPECT_TRUE(host.isServerIdle());
    host.markServerLevels();
    host.requestServerLevelExit();
    host.loadServerLevel(nullptr, 3);
    EXPECT_EQ(1u, log.size());
}

TEST_F(ServerHostTest, ForwardsToTheServerAndTheModules)
{
    host.startServer(nullptr);
    log.clear();
    host.loadServerLevel(nullptr, 5);
    host.markServerLevels();
    host.requestServerLevelExit();
    EXPECT_FALSE(host.isServerIdle());
    factory.server.idle = true;
    EXPECT_TRUE(host.isServerIdle());
    host.broadcastToModules(9);
    const std::vector<std::string> expected = {"loadLevel 5", "markLevels", "requestLevelExit",
                                               "serverModule broadcast 9",
                                               "clientModule broadcast 9"};
    EXPECT_EQ(expected, log);
}

TEST_F(ServerHostTest, PauseFlagsAndTheStartNotice)
{
    EXPECT_FALSE(host.isPaused());
    host.setPauseFlags(true, 0x5);
    EXPECT_TRUE(host.isPaused());
    host.setPauseFlags(false, 0x1);
    EXPECT_EQ(0x4u, host.m_pauseFlags);
    host.setPauseFlags(false, 0x4);
    EXPECT_FALSE(host.isPaused());

    struct Platform final : FrameTimerPlatform
    {
        uint64_t nowNanoseconds() override { return now; }
        void sleepMilliseconds(uint32_t) override {}
        void waitOnTimer(int64_t) override {}
        bool runPendingJob() override { return false; }
        bool queryTimerPeriod(uint32_t&) override { return false; }
        bool isMainWindowActive() override { return true; }
        uint64_t now = 0;
    } platform;
    GameTimeSettings settings;
    FrameTimer client(settings, 30, FrameTimer::Mode_Measured, platform);
    FrameTimer server(settings, 30, FrameTimer::Mode_Measured, platform);
    platform.now += 100000000;
    client.tick();
    server.tick();
    ASSERT_NE(0u, client.getTicks());
    host.m_clientTimer = &client;
    host.m_serverTimer = &server;
    g_serverJobBusy.store(true);
    host.onServerStarted();
    EXPECT_EQ(0u, client.getTicks());
    EXPECT_EQ(0u, server.getTicks());
    EXPECT_TRUE(host.m_serverStarted);
    EXPECT_FALSE(g_serverJobBusy.load());
}

} // namespace

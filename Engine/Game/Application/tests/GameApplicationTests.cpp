#include "Engine/Game/Application/AutomatedBenchmark.h"
#include "Engine/Game/Application/DemoSetup.h"
#include "Engine/Game/Application/GameApplication.h"
#include "Engine/Game/Application/ServerHost.h"
#include "Engine/Game/Application/ShellState.h"
#include "Engine/Game/Application/StartupScript.h"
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

class RecordingModule final : public GameModule
{
public:
    RecordingModule(const char* name, Calls& calls) : m_name(name), m_calls(&calls) {}
    ~RecordingModule() override { m_calls->push_back(m_name + ".destroy"); }
    void onStarted() override { m_calls->push_back(m_name + ".onStarted"); }
    void onClientCreated() override { m_calls->push_back(m_name + ".onClientCreated"); }
    void onShuttingDown() override { m_calls->push_back(m_name + ".onShuttingDown"); }

private:
    std::string m_name;
    Calls* m_calls;
};

class ScriptedBenchmark final : public AutomatedBenchmark
{
public:
    explicit ScriptedBenchmark(Calls& calls) : m_calls(&calls) {}
    bool init(const char*) override { return true; }
    uint32_t nextCommand(String& name) override
    {
        name.assignCString("timed");
        return Command_Run;
    }
    void benchmarkStarted() override {}
    void frameDisplayed(double) override {}
    void cleanup() override { m_calls->push_back("benchmark.cleanup"); }

private:
    Calls* m_calls;
};

// Records every neighbour call by name, with the values that matter.
class RecordingNeighbours final : public NullApplicationNeighbours
{
public:
    RecordingNeighbours() : m_benchmark(calls) {}

    void add(const std::string& call) { calls.push_back(call); }

    void createScratchPool(uint32_t count, uint32_t size) override
    {
        add("scratch " + std::to_string(count) + " " + std::to_string(size));
    }
    void registerPackageListener() override { add("packageListener"); }
    void registerLogChannel(const char* name) override { add(std::string("log ") + name); }
    void selectDataPlatform(const char* a, const char* b) override
    {
        add(std::string("platform ") + a + " " + b);
    }
    bool startFileSystem() override
    {
        add("fileSystem");
        return fileSystemWorks;
    }
    void createResourceManager(const char* branch) override
    {
        add(std::string("resourceManager ") + (branch ? branch : "(none)"));
    }
    bool runStartupScript() override
    {
        add("settings");
        return settingsWork;
    }
    void loadLocalisation() override { add("localisation"); }
    void createCoreAllocator() override { add("coreAllocator"); }
    void createBundleManager() override { add("bundleManager"); }
    void createLevelBundleLoader(uint32_t limit) override
    {
        add("bundleLoader " + std::to_string(limit));
    }
    void createStreaming() override { add("streaming"); }
    void createRealms() override { add("realms"); }
    void setServerPort(uint16_t port) override { add("port " + std::to_string(port)); }
    void createAttributeManager() override { add("attributeManager"); }
    void registerResourceProviders() override { add("providers"); }
    void logInfo(const char* name, const char* text) override
    {
        add(std::string(name) + ": " + text);
    }
    void runModuleHook(ModuleHook hook) override { add("hook " + std::to_string(uint32_t(hook))); }
    GameModule* createServerGameModule() override
    {
        add("serverModule");
        return new RecordingModule("server", calls);
    }
    void registerBookmarkCustomer() override { add("bookmarkCustomer"); }
    void createServerGameStatus() override { add("serverGameStatus"); }
    GameModule* createClientGameModule() override
    {
        add("clientModule");
        return new RecordingModule("client", calls);
    }
    void mountUserFolders() override { add("userFolders"); }
    bool renderEnabled() override
    {
        add("renderEnabled");
        return render;
    }
    uint32_t startJobScheduler() override
    {
        add("jobScheduler");
        return workers;
    }
    DemoSettings* demoSettings() override { return &demo; }
    AutomatedBenchmark& benchmark() override
    {
        return useBenchmark ? static_cast<AutomatedBenchmark&>(m_benchmark)
                            : NullApplicationNeighbours::benchmark();
    }
    GameTimeSettings* gameTimeSettings() override { return &time; }
    void startTerrain(bool server) override { add(std::string("terrain ") + (server ? "1" : "0")); }
    void startServerSide(bool dedicated) override
    {
        add(std::string("serverSide ") + (dedicated ? "1" : "0"));
    }
    void createCameraShakeAndFade() override { add("shakeAndFade"); }
    void installEmptyProfiler() override { add("emptyProfiler"); }
    void setToolkitMemory(uint32_t a, uint32_t b) override
    {
        add("toolkitMemory " + std::to_string(a) + " " + std::to_string(b));
    }
    void publishDemo(DemoRecord* record) override { add(record ? "publishDemo" : "unpublishDemo"); }
    bool createClient(const ClientCreationRecord& record) override
    {
        add("client " + std::to_string(record.ticksPerSecond) +
            (record.consoleMode ? " console" : "") + (record.multithreaded ? " mt" : ""));
        clientModules = record.modules;
        if (quitDuringClient)
            g_quitting.store(1);
        return true;
    }
    void installDefaultHooks() override { add("defaultHooks"); }
    void installPhysicsManagerFactory() override { add("physicsFactory"); }
    void finishDatabaseStartup() override { add("databaseStartup"); }
    void registerCoreListener() override { add("coreListener"); }
    void startAnimationToolkit() override { add("toolkit"); }

    void unregisterCoreListener() override { add("~coreListener"); }
    void clearSettingsCallback() override { add("~settingsCallback"); }
    void stopServer() override { add("~server"); }
    void shutdownServerSide() override { add("~serverSide"); }
    void destroyClient() override { add("~client"); }
    void destroyStreaming() override { add("~streaming"); }
    void destroyServerGameStatus() override { add("~serverGameStatus"); }
    void destroyRealms() override { add("~realms"); }
    void destroyFrameworkObjects() override { add("~framework"); }
    void shutdownTerrain() override { add("~terrain"); }
    void releaseGameGlobals() override { add("~gameGlobals"); }
    void destroyPhysicsManager() override { add("~physicsManager"); }
    void shutdownUiFlow() override { add("~uiFlow"); }
    void shutdownAnimationToolkit() override { add("~toolkit"); }
    void stopContentPackageManager() override { add("~packages"); }
    void shutdownJobScheduler() override { add("~jobScheduler"); }
    void destroyAttributeManager() override { add("~attributeManager"); }
    void releaseFileSystem() override { add("~fileSystem"); }

    Calls calls;
    bool fileSystemWorks = true;
    bool settingsWork = true;
    bool render = false;
    bool quitDuringClient = false;
    bool useBenchmark = false;
    uint32_t workers = 3;
    DemoSettings demo;
    GameTimeSettings time;
    GameModuleList* clientModules = nullptr;

private:
    ScriptedBenchmark m_benchmark;
};

class GameApplicationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_quitting.store(0);
        test::setCommandLine({});
    }
    void TearDown() override { g_quitting.store(0); }

    // The calls from first to the end (or up to but not including last).
    static Calls slice(const Calls& calls, const std::string& first, const std::string& last = "")
    {
        auto begin = std::find(calls.begin(), calls.end(), first);
        auto end = last.empty() ? calls.end() : std::find(begin, calls.end(), last);
        return Calls(begin, end);
    }
};

} // namespace

TEST_F(GameApplicationTest, InitRunsTheStepsInOrder)
{
    RecordingNeighbours n;
    {
        Main app(n, 4);
        EXPECT_TRUE(app.started());
        EXPECT_TRUE(app.canRunFrames());
        EXPECT_EQ(app.initResult(), Main::InitResult::Started);
        EXPECT_TRUE(app.consoleMode());
        ASSERT_EQ(app.modules().size(), 2u);
        EXPECT_EQ(n.clientModules, &app.modules());
        EXPECT_EQ(app.clientTimer()->getTicksPerSecond(), 30u);
    }
    const Calls init = slice(n.calls, "scratch 12 262144", "~coreListener");
    ASSERT_GE(init.size(), 20u);
    // "Memory Total" depends on the machine: checked on its own below.
    Calls withoutMemory;
    for (const std::string& call : init)
        if (call.rfind("Memory Total: ", 0) != 0)
            withoutMemory.push_back(call);
    const Calls expected = {
        "scratch 12 262144",
        "packageListener",
        "log zelq",
        "platform Win32 win32",
        "fileSystem",
        "resourceManager (none)",
        "settings",
        "localisation",
        "coreAllocator",
        "bundleManager",
        "bundleLoader 5",
        "streaming",
        "realms",
        "attributeManager",
        "providers",
        "Machine Info: 64-bit",
        "hook 0",
        "hook 1",
        "hook 2",
        "hook 3",
        "hook 4",
        "hook 5",
        "hook 6",
        "hook 7",
        "serverModule",
        "bookmarkCustomer",
        "serverGameStatus",
        "clientModule",
        "userFolders",
        "renderEnabled",
        "jobScheduler",
        "terrain 0",
        "serverSide 0",
        "shakeAndFade",
        "emptyProfiler",
        "toolkitMemory 32 240",
        "publishDemo",
        "client 30 console mt",
        "defaultHooks",
        "server.onClientCreated",
        "client.onClientCreated",
        "physicsFactory",
        "server.onStarted",
        "client.onStarted",
        "databaseStartup",
        "coreListener",
        "toolkit",
    };
    EXPECT_EQ(withoutMemory, expected);
    EXPECT_EQ(init.size(), expected.size() + 1);
}

TEST_F(GameApplicationTest, ShutdownRunsTheStepsInOrder)
{
    RecordingNeighbours n;
    {
        Main app(n, 1);
    }
    const Calls shutdown = slice(n.calls, "~coreListener");
    const Calls expected = {
        "~coreListener",
        "~settingsCallback",
        "server.onShuttingDown",
        "client.onShuttingDown",
        "~server",
        "~serverSide",
        "~client",
        "~streaming",
        "~serverGameStatus",
        "~realms",
        "~framework",
        "~terrain",
        "client.destroy",
        "server.destroy",
        "~gameGlobals",
        "unpublishDemo",
        "~physicsManager",
        "~uiFlow",
        "~toolkit",
        "~packages",
        "~jobScheduler",
        "~attributeManager",
        "~fileSystem",
    };
    EXPECT_EQ(shutdown, expected);
    EXPECT_NE(g_quitting.load(), 0); // raised first
}

TEST_F(GameApplicationTest, FailedFileSystemStopsInitAndTearsDownOnlyWhatExists)
{
    RecordingNeighbours n;
    n.fileSystemWorks = false;
    testing::internal::CaptureStdout();
    {
        Main app(n, 2);
        EXPECT_EQ(app.initResult(), Main::InitResult::FileSystemFailed);
        EXPECT_FALSE(app.canRunFrames());
        EXPECT_FALSE(app.update());
        EXPECT_TRUE(app.modules().empty());
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to init file system\n");
    const Calls expected = {
        "scratch 10 262144", "packageListener",   "log zelq", "platform Win32 win32",
        "fileSystem",        "~settingsCallback", "~server",  "~gameGlobals",
        "unpublishDemo",     "~uiFlow",           "~packages"};
    EXPECT_EQ(n.calls, expected);
}

TEST_F(GameApplicationTest, AQuitBeforeTheFileSystemStepStopsThere)
{
    RecordingNeighbours n;
    g_quitting.store(1);
    testing::internal::CaptureStdout();
    {
        Main app(n, 2);
        EXPECT_EQ(app.initResult(), Main::InitResult::FileSystemFailed);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to init file system\n");
    EXPECT_EQ(n.calls.back(), "~fileSystem"); // it was mounted, so it is released
}

TEST_F(GameApplicationTest, FailedSettingsStopInit)
{
    RecordingNeighbours n;
    n.settingsWork = false;
    testing::internal::CaptureStdout();
    {
        Main app(n, 2);
        EXPECT_EQ(app.initResult(), Main::InitResult::SettingsFailed);
        EXPECT_FALSE(app.canRunFrames());
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to init settings\n");
    EXPECT_EQ(slice(n.calls, "settings", "~settingsCallback"), Calls{"settings"});
    EXPECT_EQ(std::count(n.calls.begin(), n.calls.end(), "~jobScheduler"), 0);
}

TEST_F(GameApplicationTest, AQuitDuringClientCreationStopsThere)
{
    RecordingNeighbours n;
    n.quitDuringClient = true;
    {
        Main app(n, 2);
        EXPECT_EQ(app.initResult(), Main::InitResult::QuitDuringClient);
        EXPECT_FALSE(app.canRunFrames());
    }
    const Calls after = slice(n.calls, "client 30 console mt", "~settingsCallback");
    EXPECT_EQ(after, Calls{"client 30 console mt"});
    EXPECT_EQ(std::count(n.calls.begin(), n.calls.end(), "~client"), 1);
    EXPECT_EQ(std::count(n.calls.begin(), n.calls.end(), "~coreListener"), 0);
    EXPECT_EQ(std::count(n.calls.begin(), n.calls.end(), "client.destroy"), 1);
}

TEST_F(GameApplicationTest, BranchOptionOverDatabaseId)
{
    struct Case
    {
        std::initializer_list<const char*> arguments;
        const char* expected;
    };
    const Case cases[] = {
        {{}, "resourceManager (none)"},
        {{"-databaseId", "db"}, "resourceManager db"},
        {{"-databaseId", "db", "-branch", "br"}, "resourceManager br"},
        {{"-branch", "br"}, "resourceManager br"},
    };
    for (const Case& c : cases)
    {
        test::setCommandLine(c.arguments);
        RecordingNeighbours n;
        {
            Main app(n, 1);
        }
        EXPECT_EQ(std::count(n.calls.begin(), n.calls.end(), c.expected), 1) << c.expected;
        g_quitting.store(0);
    }
}

TEST_F(GameApplicationTest, GamePortIsAnUnsigned16BitNumber)
{
    struct Case
    {
        std::initializer_list<const char*> arguments;
        uint16_t expected;
    };
    const Case cases[] = {
        {{}, 0},
        {{"-gamePort", "0"}, 0},
        {{"-gamePort", "25200"}, 25200},
        {{"-gamePort", "65535"}, 65535},
        {{"-gamePort", "65536"}, 0},
        {{"-gamePort", "12x"}, 0},
    };
    for (const Case& c : cases)
    {
        test::setCommandLine(c.arguments);
        EXPECT_EQ(parseGamePortOption(), c.expected);
        RecordingNeighbours n;
        {
            Main app(n, 1);
        }
        const bool set =
            std::count(n.calls.begin(), n.calls.end(), "port " + std::to_string(c.expected)) == 1;
        EXPECT_EQ(set, c.expected != 0);
        g_quitting.store(0);
    }
}

TEST_F(GameApplicationTest, ServerJobAffinityFromTheWorkerCount)
{
    EXPECT_EQ(serverJobAffinityFor(0), 1);
    EXPECT_EQ(serverJobAffinityFor(3), 8);
    EXPECT_EQ(serverJobAffinityFor(5), 32);
    EXPECT_EQ(serverJobAffinityFor(8), 32);
    RecordingNeighbours n;
    n.workers = 3;
    {
        Main app(n, 1);
        EXPECT_EQ(g_serverJobAffinity.load(), 8);
    }
}

TEST_F(GameApplicationTest, TimersSettingsAndRenderMode)
{
    RecordingNeighbours n;
    n.render = true;
    n.time.setFlags(0x8000 | 0x4000);
    n.time.TimeScale = 0.5f;
    {
        Main app(n, 1);
        EXPECT_FALSE(app.consoleMode());
        EXPECT_EQ(std::count(n.calls.begin(), n.calls.end(), "emptyProfiler"), 0);
        EXPECT_FALSE(n.time.hasFlag(0x8000));
        EXPECT_TRUE(n.time.hasFlag(0x4000));
        EXPECT_FLOAT_EQ(app.timeScale(), 0.5f);
        EXPECT_EQ(app.clientTimer()->getMode(), int32_t(kClientTimerMode));
        EXPECT_EQ(app.serverTimer()->getMode(), int32_t(kServerTimerMode));
    }
}

TEST_F(GameApplicationTest, BenchmarkRunNameBecomesTheTimeDemo)
{
    test::setCommandLine({"-openautomate", "harness"});
    RecordingNeighbours n;
    n.useBenchmark = true;
    {
        Main app(n, 1);
        EXPECT_TRUE(app.benchmarkMode());
        EXPECT_STREQ(n.demo.TimeDemo.c_str(), "timed");
        EXPECT_STREQ(app.demo()->m_playbackFile.c_str(), "/data/timed");
        EXPECT_EQ(app.demo()->m_playing, 1);
    }
    EXPECT_EQ(std::count(n.calls.begin(), n.calls.end(), "benchmark.cleanup"), 1);

    test::setCommandLine({"-openautomate", "harness"});
    g_quitting.store(0);
    RecordingNeighbours off; // the null harness does not initialise
    {
        Main app(off, 1);
        EXPECT_FALSE(app.benchmarkMode());
        EXPECT_TRUE(off.demo.TimeDemo.empty());
    }
}

TEST(GameApplicationText, MachineInfoAndMemoryTotal)
{
    EXPECT_STREQ(machineInfoText(), "64-bit");
    String text;
    memoryTotalText(uint64_t(16384) << 20 | 5, uint64_t(131072) << 20, text);
    EXPECT_STREQ(text.c_str(), "Physical: 16384MB. Virtual: 131072MB.");
}

// The process entry and the main thread: the game thread's window request and quit, the second
// instance, the watched process, the patch path, the system parameters and the start-up spin.
#include "Engine/Game/Application/Entry.h"
#include "Engine/Game/Application/MainWindow.h"
#include "Engine/Game/Application/PatchCheck.h"
#include "Engine/Game/Application/ShellState.h"
#include "ShellTestSupport.h"

#include "Engine/Core/FileSystem/ContentPackageManager.h"
#include "Engine/Core/Messaging/MessageManager.h"
#include "Engine/Core/Settings/Runtime/Environment.h"
#include "Platform/System/Process.h"
#include "Platform/System/ProcessControl.h"
#include "Platform/System/System.h"
#include "Platform/Window/SystemParameters.h"
#include "Platform/Window/Window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace km;
using namespace Platform;
using km::test::setCommandLine;
using km::test::TempFolder;

namespace
{
// What the stand-in game thread saw.
struct GameRecord
{
    std::atomic<int> runs{0};
    std::atomic<bool> hadWindow{false};
    std::atomic<bool> sawQuitRequest{false};
};
GameRecord s_game;

void postQuitToMain()
{
    postThreadMessage(g_mainThreadId.load(), WM_QUIT, 0, 0);
}

// Asks for the game window, sets the title and ends.
void windowedGame(GameLoopRunnable&)
{
    ++s_game.runs;
    requestMainWindow(false);
    s_game.hadWindow = g_mainWindow.load() != nullptr;
    setWindowTitle("Racing");
    Platform::sleep(20, false);
    postQuitToMain();
}

// Ends before asking for a window (an initialisation that stopped early).
void earlyQuitGame(GameLoopRunnable&)
{
    ++s_game.runs;
    postQuitToMain();
}

// Waits (bounded) for the main thread's quit request.
void waitingGame(GameLoopRunnable&)
{
    ++s_game.runs;
    requestMainWindow(true);
    for (int i = 0; i < 300 && !g_quitRequested.load(); ++i)
        Platform::sleep(10, false);
    s_game.sawQuitRequest = g_quitRequested.load();
    postQuitToMain();
}

class EntryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MessageManager::createDefault();
        char pattern[] = "/tmp/kelmor-entry-XXXXXX";
        m_runtime = ::mkdtemp(pattern);
        ::setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1);
        s_game.runs = 0;
        s_game.hadWindow = false;
        s_game.sawQuitRequest = false;
        g_quitRequested.store(false);
        g_quitting.store(0);
        resetMainWindowState();
        setCommandLine({});
    }
    void TearDown() override
    {
        setGameThreadBody(nullptr);
        resetMainWindowState();
        g_quitRequested.store(false);
        g_quitting.store(0);
        MSG msg;
        while (peekMessage(msg, nullptr, 0, 0, PM_REMOVE))
        {
        }
        ::unsetenv("XDG_RUNTIME_DIR");
        std::system(("rm -rf " + m_runtime).c_str());
    }
    std::string m_runtime;
};
} // namespace

TEST_F(EntryTest, TheGameThreadGetsItsWindowAndTheQuitEndsTheLoop)
{
    setGameThreadBody(&windowedGame);
    EXPECT_EQ(runApplication(), 0);
    EXPECT_EQ(s_game.runs.load(), 1);
    EXPECT_TRUE(s_game.hadWindow.load());
    HWND window = g_mainWindow.load();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(isIconic(window)); // minimised, not destroyed
    char title[64];
    getWindowText(window, title, sizeof(title));
    EXPECT_STREQ(title, "Racing");
    EXPECT_EQ(g_quitting.load(), 1);
    EXPECT_TRUE(isApplicationClosing());
    setApplicationClosing(false);
    // The instance lock went with the run.
    InstanceLock lock;
    ASSERT_TRUE(acquireInstanceLock(kInstanceMutexName, lock));
    EXPECT_TRUE(lock.isFirstInstance);
    releaseInstanceLock(lock);
}

TEST_F(EntryTest, ASecondInstanceEndsBeforeAnyThreadOrWindow)
{
    InstanceLock first;
    ASSERT_TRUE(acquireInstanceLock(kInstanceMutexName, first));
    ASSERT_TRUE(first.isFirstInstance);
    setGameThreadBody(&windowedGame);
    EXPECT_EQ(runApplication(), 0);
    EXPECT_EQ(s_game.runs.load(), 0);
    EXPECT_EQ(g_mainWindow.load(), nullptr);
    releaseInstanceLock(first);
}

TEST_F(EntryTest, AGameThatStopsEarlyGetsNoWindow)
{
    setGameThreadBody(&earlyQuitGame);
    EXPECT_EQ(runApplication(), 0);
    EXPECT_EQ(s_game.runs.load(), 1);
    EXPECT_EQ(g_mainWindow.load(), nullptr);
    setGameThreadBody(nullptr); // no game at all: the thread ends the loop itself
    EXPECT_EQ(runApplication(), 0);
}

TEST_F(EntryTest, TheEndOfTheWatchedProcessAsksTheGameToQuit)
{
    const char* args[] = {"0.2"};
    const uint32_t child = spawnProcess("/bin/sleep", args, 1);
    ASSERT_NE(child, 0u);
    const std::string pid = std::to_string(child);
    setCommandLine({"-pid", pid.c_str()});
    setGameThreadBody(&waitingGame);
    EXPECT_EQ(runApplication(), 0);
    EXPECT_TRUE(s_game.sawQuitRequest.load());
    int32_t code;
    waitChildProcess(child, code);

    // 0, a process that cannot be opened and a text change nothing.
    for (const char* value : {"0", "2147483646", "abc"})
    {
        g_quitRequested.store(false);
        resetMainWindowState();
        setCommandLine({"-pid", value});
        s_game.sawQuitRequest = false;
        setGameThreadBody(&windowedGame);
        EXPECT_EQ(runApplication(), 0);
        EXPECT_FALSE(g_quitRequested.load()) << value;
    }
}

TEST_F(EntryTest, LowPriorityLowersTheProcessPriority)
{
    setCommandLine({"-lowPriority"});
    setGameThreadBody(&earlyQuitGame);
    EXPECT_EQ(runApplication(), 0);
    EXPECT_EQ(getProcessPriorityClass(), ProcessPriority_BelowNormal);
    setProcessPriorityClass(ProcessPriority_Normal);
}

TEST_F(EntryTest, AFoundPatchThatCannotBeVerifiedEndsWithAnErrorCode)
{
    // The local version file sits beside the executable.
    std::string local = executablePath();
    local = local.substr(0, local.rfind('/') + 1) + "versioninfo.txt";
    TempFolder server;
    server.write("versioninfo.txt", "2.0");
    ::mkdir(server.file("2.0").c_str(), 0755);
    server.write("2.0/patch.exe", "#!/bin/sh\n");
    {
        std::FILE* file = std::fopen(local.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("1.0", file);
        std::fclose(file);
    }
    const std::string url = "file://" + server.path + "/";
    setCommandLine({"-patchUrl", url.c_str()});
    setGameThreadBody(&windowedGame);
    setShellLogSink([](const char*) {});
    EXPECT_EQ(runApplication(), 1);
    EXPECT_EQ(s_game.runs.load(), 0);
    // Equal versions: no patch, the game runs.
    server.write("versioninfo.txt", "1.0");
    EXPECT_EQ(runApplication(), 0);
    EXPECT_EQ(s_game.runs.load(), 1);
    setShellLogSink(nullptr);
    ::unlink(local.c_str());
}

TEST(EntrySystemParameters, HotKeysAreOffWhileRunningForFeaturesThatWereOff)
{
    struct Case
    {
        uint32_t stickyFlags;
        uint32_t expectedWhileRunning;
    };
    const uint32_t hotKeys = ACCESS_HOTKEY_ACTIVE | ACCESS_CONFIRM_HOTKEY;
    const Case cases[] = {
        {ACCESS_AVAILABLE | hotKeys, ACCESS_AVAILABLE},
        {ACCESS_FEATURE_ON | ACCESS_AVAILABLE | hotKeys,
         ACCESS_FEATURE_ON | ACCESS_AVAILABLE | hotKeys}, // on: left alone
        {ACCESS_AVAILABLE | ACCESS_HOTKEY_ACTIVE, ACCESS_AVAILABLE},
    };
    for (const Case& c : cases)
    {
        resetSystemParameters();
        STICKYKEYS sticky{sizeof(STICKYKEYS), c.stickyFlags};
        systemParametersInfo(SPI_SETSTICKYKEYS, 0, &sticky, 0);
        saveSystemParameters();
        STICKYKEYS running{sizeof(STICKYKEYS), 0};
        systemParametersInfo(SPI_GETSTICKYKEYS, 0, &running, 0);
        EXPECT_EQ(running.dwFlags, c.expectedWhileRunning);
        FILTERKEYS filter{sizeof(FILTERKEYS), 0, 0, 0, 0, 0};
        systemParametersInfo(SPI_GETFILTERKEYS, 0, &filter, 0);
        EXPECT_EQ(filter.dwFlags, ACCESS_AVAILABLE);
        EXPECT_EQ(filter.iWaitMSec, 1000u); // the rest of the record is kept
        allowAccessibilityShortcuts(true);
        systemParametersInfo(SPI_GETSTICKYKEYS, 0, &running, 0);
        EXPECT_EQ(running.dwFlags, c.stickyFlags);
        systemParametersInfo(SPI_GETFILTERKEYS, 0, &filter, 0);
        EXPECT_EQ(filter.dwFlags, ACCESS_AVAILABLE | hotKeys);
    }
    EXPECT_EQ(systemParameterBroadcastCount(), 1u); // only the screen saver's switch broadcasts
    resetSystemParameters();
}

TEST(EntrySystemParameters, MouseTrailsAndTheScreenSaver)
{
    struct Case
    {
        int32_t trails;
        int32_t whileRunning;
        bool screenSaver;
    };
    for (const Case c : {Case{0, 0, true}, Case{1, 1, false}, Case{2, 0, true}, Case{7, 0, false}})
    {
        resetSystemParameters();
        systemParametersInfo(SPI_SETMOUSETRAILS, uint32_t(c.trails), nullptr, 0);
        systemParametersInfo(SPI_SETSCREENSAVEACTIVE, c.screenSaver ? 1 : 0, nullptr, 0);
        saveSystemParameters();
        int32_t trails = -1, active = -1;
        systemParametersInfo(SPI_GETMOUSETRAILS, 0, &trails, 0);
        systemParametersInfo(SPI_GETSCREENSAVEACTIVE, 0, &active, 0);
        EXPECT_EQ(trails, c.whileRunning);
        EXPECT_EQ(active, 0);
        EXPECT_EQ(systemParameterBroadcastCount(), c.screenSaver ? 1u : 0u);
        // The restore half of restoreSystemParameters.
        allowAccessibilityShortcuts(true);
        if (g_savedScreenSaverActive)
            systemParametersInfo(SPI_SETSCREENSAVEACTIVE, 1, nullptr, SPIF_SENDCHANGE);
        systemParametersInfo(SPI_GETMOUSETRAILS, 0, &trails, 0);
        systemParametersInfo(SPI_GETSCREENSAVEACTIVE, 0, &active, 0);
        EXPECT_EQ(trails, c.trails);
        EXPECT_EQ(active, c.screenSaver ? 1 : 0);
    }
    resetSystemParameters();
}

namespace
{
std::atomic<int> s_readyPolls{0};

class SlowPackageManager final : public ContentPackageManager
{
public:
    bool isReady(int32_t timeoutMs, bool block) override
    {
        EXPECT_EQ(timeoutMs, -1);
        EXPECT_FALSE(block);
        return ++s_readyPolls >= 3;
    }
};
} // namespace

TEST(EntryProcess, TheStartupSpinWaitsUntilClearedAndTheProcessRunsThrough)
{
    char pattern[] = "/tmp/kelmor-entry-XXXXXX";
    const std::string runtime = ::mkdtemp(pattern);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    MessageManager::createDefault();
    resetSystemParameters();
    setPackageManagerFactory([](const char*, const char*) -> ContentPackageManager*
                             { return new SlowPackageManager(); });
    s_readyPolls = 0;
    g_startupSpin.store(true);
    std::atomic<bool> prepared{false};
    const char* argv[] = {"kelmor", "-startupDebugSpin"};
    std::thread process(
        [&]
        {
            preInitProcess(2, argv);
            prepared = true;
        });
    Platform::sleep(300, false);
    EXPECT_FALSE(prepared.load());
    EXPECT_EQ(s_readyPolls.load(), 0); // nothing else started
    g_startupSpin.store(false);
    process.join();
    EXPECT_TRUE(prepared.load());
    EXPECT_EQ(s_readyPolls.load(), 3);
    EXPECT_EQ(getPackageManager(), g_packageManager);
    EXPECT_NE(g_commandLine, nullptr);
    int32_t active = 1;
    systemParametersInfo(SPI_GETSCREENSAVEACTIVE, 0, &active, 0);
    EXPECT_EQ(active, 0);
    restoreSystemParameters();
    EXPECT_EQ(getPackageManager(), nullptr);
    EXPECT_EQ(g_commandLine, nullptr);
    systemParametersInfo(SPI_GETSCREENSAVEACTIVE, 0, &active, 0);
    EXPECT_EQ(active, 1);
    setPackageManagerFactory(nullptr);

    // The whole entry with a game that stops early.
    resetMainWindowState();
    setGameThreadBody(&earlyQuitGame);
    const char* plain[] = {"kelmor"};
    EXPECT_EQ(gameMain(1, plain), 0);
    setGameThreadBody(nullptr);
    g_quitting.store(0);
    resetSystemParameters();
    ::unsetenv("XDG_RUNTIME_DIR");
    std::system(("rm -rf " + runtime).c_str());
}

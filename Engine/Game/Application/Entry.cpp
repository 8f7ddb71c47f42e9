#include "Engine/Game/Application/Entry.h"

#include "Engine/Core/Diagnostics/Crash/UnhandledException.h"
#include "Engine/Core/FileSystem/ContentPackageManager.h"
#include "Engine/Core/FileSystem/UpdatePackageManager.h"
#include "Engine/Core/Settings/Runtime/CommandLine.h"
#include "Engine/Core/Settings/Runtime/CorePaths.h"
#include "Engine/Core/Settings/Runtime/Environment.h"
#include "Engine/Core/Settings/Runtime/InitCore.h"
#include "Engine/Core/Thread/Thread.h"
#include "Engine/Game/Application/MainWindow.h"
#include "Engine/Game/Application/PatchCheck.h"
#include "Engine/Game/Application/ShellState.h"
#include "Engine/Game/Application/ShellText.h"
#include "Platform/System/Process.h"
#include "Platform/System/ProcessControl.h"
#include "Platform/System/System.h"
#include "Platform/Window/Window.h"

namespace km
{
using namespace Platform;

CommandLine* g_commandLine = nullptr;
ContentPackageManager* g_packageManager = nullptr;
std::atomic<bool> g_startupSpin{true};
bool g_savedScreenSaverActive = false;
STICKYKEYS g_savedStickyKeys{sizeof(STICKYKEYS), 0};
TOGGLEKEYS g_savedToggleKeys{sizeof(TOGGLEKEYS), 0};
FILTERKEYS g_savedFilterKeys{sizeof(FILTERKEYS), 0, 0, 0, 0, 0};
int32_t g_savedMouseTrails = 0;

namespace
{
std::atomic<PackageManagerFactory> s_packageManagerFactory{nullptr};

bool allowStartup(CommandLine&)
{
    return true;
}

uint32_t gameLoopEntry(void* argument)
{
    GameLoopRunnable& runnable = *static_cast<GameLoopRunnable*>(argument);
    if (GameThreadBody body = gameThreadBody())
        body(runnable);
    else
        postThreadMessage(g_mainThreadId.load(), WM_QUIT, 0, 0);
    return 0;
}

// A copy of a saved record with its hot key switched off, written when the feature is off.
template <class Record> void switchHotKeyOff(const Record& saved, uint32_t action)
{
    if (saved.dwFlags & ACCESS_FEATURE_ON)
        return;
    Record copy = saved;
    copy.dwFlags &= ~(ACCESS_HOTKEY_ACTIVE | ACCESS_CONFIRM_HOTKEY);
    systemParametersInfo(action, sizeof(Record), &copy, 0);
}

// Step 9: read only the window request (or the game thread's early WM_QUIT); other messages
// stay queued for the loop. True when the message loop is to run.
bool waitForWindowRequest()
{
    for (;;)
    {
        MSG msg;
        if (peekMessage(msg, nullptr, kMsgWindowRequest, kMsgWindowRequest, PM_REMOVE))
        {
            createMainWindow((msg.lParam & 1) != 0, uint32_t(msg.wParam));
            return true;
        }
        if (peekMessage(msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
            return false;
        // A quit is noticed within 10 ms; the request wakes the wait at once.
        waitMessage(10, kMsgWindowRequest, kMsgWindowRequest);
    }
}
} // namespace

void setPackageManagerFactory(PackageManagerFactory factory)
{
    s_packageManagerFactory.store(factory);
}

void allowAccessibilityShortcuts(bool allow)
{
    if (allow)
    {
        STICKYKEYS sticky = g_savedStickyKeys;
        TOGGLEKEYS toggle = g_savedToggleKeys;
        FILTERKEYS filter = g_savedFilterKeys;
        systemParametersInfo(SPI_SETSTICKYKEYS, sizeof(sticky), &sticky, 0);
        systemParametersInfo(SPI_SETTOGGLEKEYS, sizeof(toggle), &toggle, 0);
        systemParametersInfo(SPI_SETFILTERKEYS, sizeof(filter), &filter, 0);
        systemParametersInfo(SPI_SETMOUSETRAILS, uint32_t(g_savedMouseTrails), nullptr, 0);
        return;
    }
    switchHotKeyOff(g_savedStickyKeys, SPI_SETSTICKYKEYS);
    switchHotKeyOff(g_savedToggleKeys, SPI_SETTOGGLEKEYS);
    switchHotKeyOff(g_savedFilterKeys, SPI_SETFILTERKEYS);
    if (g_savedMouseTrails > 1)
        systemParametersInfo(SPI_SETMOUSETRAILS, 0, nullptr, 0);
}

void saveSystemParameters()
{
    int32_t active = 0;
    systemParametersInfo(SPI_GETSCREENSAVEACTIVE, 0, &active, 0);
    g_savedScreenSaverActive = active != 0;
    if (g_savedScreenSaverActive)
        systemParametersInfo(SPI_SETSCREENSAVEACTIVE, 0, nullptr, SPIF_SENDCHANGE);
    g_savedStickyKeys = {sizeof(STICKYKEYS), 0};
    g_savedToggleKeys = {sizeof(TOGGLEKEYS), 0};
    g_savedFilterKeys = {sizeof(FILTERKEYS), 0, 0, 0, 0, 0};
    systemParametersInfo(SPI_GETSTICKYKEYS, sizeof(STICKYKEYS), &g_savedStickyKeys, 0);
    systemParametersInfo(SPI_GETTOGGLEKEYS, sizeof(TOGGLEKEYS), &g_savedToggleKeys, 0);
    systemParametersInfo(SPI_GETFILTERKEYS, sizeof(FILTERKEYS), &g_savedFilterKeys, 0);
    systemParametersInfo(SPI_GETMOUSETRAILS, 0, &g_savedMouseTrails, 0);
    allowAccessibilityShortcuts(false);
}

void preInitProcess(int32_t argc, const char* const* argv)
{
    // No open-file error boxes exist on this platform to switch off.
    setApplicationName("Game");
    g_commandLine = new CommandLine(argc, argv);
    if (CommandLine::getOption("startupDebugSpin"))
    {
        while (g_startupSpin.load())
            Platform::sleep(100, false);
    }
    PackageManagerFactory factory = s_packageManagerFactory.load();
    g_packageManager = (factory ? factory : &createUpdatePackageManager)(getDataPath(), "Update");
    setPackageManager(g_packageManager);
    initCore(*g_commandLine, &allowStartup);
    while (g_packageManager && !g_packageManager->isReady(-1, false))
        Platform::sleep(10, false);
    saveSystemParameters();
}

void restoreSystemParameters()
{
    allowAccessibilityShortcuts(true);
    setPackageManager(nullptr);
    delete g_packageManager;
    g_packageManager = nullptr;
    if (g_savedScreenSaverActive)
        systemParametersInfo(SPI_SETSCREENSAVEACTIVE, 1, nullptr, SPIF_SENDCHANGE);
    g_quitting.store(1);
    delete g_commandLine;
    g_commandLine = nullptr;
}

int32_t runApplication()
{
    // 1. The patch check.
    PatchCheck patchCheck;
    if (patchCheck.check())
    {
        endAfrProcesses();
        const int32_t count = CommandLine::argumentCount();
        qvstl::vector<const char*> arguments;
        for (int32_t i = 1; i < count; ++i)
            arguments.push_back(CommandLine::argument(i));
        const PatchLaunch launched =
            patchCheck.launchPatcher(arguments.data(), uint32_t(arguments.size()));
        return launched == PatchLaunch::Started ? 0 : 1;
    }

    // 2. One instance per user; a second one ends before any thread or window exists.
    InstanceLock instance;
    if (acquireInstanceLock(kInstanceMutexName, instance) && !instance.isFirstInstance)
    {
        releaseInstanceLock(instance);
        return 0;
    }

    // 3-5. (No multimedia timer period exists to begin here.)
    if (CommandLine::getOption("lowPriority"))
        setProcessPriorityClass(ProcessPriority_BelowNormal);
    g_mainThreadId.store(currentThreadId());

    // 6. The watched process.
    ProcessWatcher watcher;
    const int32_t pid = parseOptionInt32(CommandLine::getOption("pid", "0"));
    if (pid > 0)
        watcher.watch(uint32_t(pid));
    setShellProcessWatcher(&watcher);

    // 7-8. The game thread, and a thread timer so the loop wakes at least once a second.
    GameLoopRunnable runnable;
    Thread gameThread;
    gameThread.start("GameLoop", 0, &gameLoopEntry, &runnable);
    setTimer(nullptr, kMainThreadTimerId, kMainThreadTimerMs);

    // 9-10. The window request, then the message loop until WM_QUIT.
    if (waitForWindowRequest())
    {
        MSG msg;
        while (getMessage(msg, nullptr, 0, 0))
        {
            translateMessage(msg);
            dispatchMessage(msg);
            checkWatchedProcesses();
        }
    }

    // 11-16. The quit path.
    g_quitting.store(1);
    waitForHandle(&gameThread, kGameThreadEndWaitMs);
    setApplicationClosing(true);
    killTimer(nullptr, kMainThreadTimerId);
    HWND window = g_mainWindow.load();
    if (window && isWindow(window) && !g_windowDestroyed.load())
        closeWindow(window);
    gameThread.join();
    setShellProcessWatcher(nullptr);
    releaseInstanceLock(instance);
    return 0;
}

int32_t gameMain(int32_t argc, const char* const* argv)
{
    preInitProcess(argc, argv);
    const bool filterInstalled = installCrashSignalHandling();
    const int32_t result = runApplication();
    if (filterInstalled)
        uninstallCrashSignalHandling();
    restoreSystemParameters();
    return result;
}

} // namespace km

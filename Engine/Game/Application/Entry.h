// The process entry and the main thread's life: prepare the process, check for a patch and for
// another instance, start the "GameLoop" thread, create the main window when that thread asks,
// pump messages until the game thread posts WM_QUIT, then restore what was changed.
//
// The main thread never runs the game: it owns the window, the message loop and the watcher of
// the process named by the option "pid".
#pragma once

#include "Platform/Window/SystemParameters.h"

#include <atomic>
#include <cstdint>

namespace km
{

class CommandLine;
class ContentPackageManager;

// The per-user instance lock's name.
constexpr const char* kInstanceMutexName =
    "Global\\{5C009BF0-B353-4fc3-A37D-CC14511238AC}_Instance_Mutex";
// The timer that wakes the main thread's loop at least once a second.
constexpr uintptr_t kMainThreadTimerId = 2000;
constexpr uint32_t kMainThreadTimerMs = 1000;
// How long the main thread waits for the game thread before restoring the system.
constexpr int32_t kGameThreadEndWaitMs = 3000;

extern CommandLine* g_commandLine;
extern ContentPackageManager* g_packageManager;
// Cleared from outside (a debugger) to end the "startupDebugSpin" wait.
extern std::atomic<bool> g_startupSpin;
extern bool g_savedScreenSaverActive;
extern Platform::STICKYKEYS g_savedStickyKeys;
extern Platform::TOGGLEKEYS g_savedToggleKeys;
extern Platform::FILTERKEYS g_savedFilterKeys;
extern int32_t g_savedMouseTrails;

// The whole process: preInitProcess, the crash handling, runApplication, its removal and
// restoreSystemParameters. Answers runApplication's exit code.
int32_t gameMain(int32_t argc, const char* const* argv);

void preInitProcess(int32_t argc, const char* const* argv);
// Steps 8-10 of the preparation: save the screen saver switch (switching it off, broadcast,
// when it was on), the accessibility records and the mouse trails, then switch the hot keys off.
void saveSystemParameters();
// 0 on every path, except a found patch whose patcher could not be fetched, verified or
// started (1).
int32_t runApplication();
void restoreSystemParameters();
// true: writes the saved records and trails back; false: switches the hot keys of features that
// are off (and trails above 1) off. No write broadcasts.
void allowAccessibilityShortcuts(bool allow);

// Makes the content package manager preInitProcess registers (the null manager until set).
using PackageManagerFactory = ContentPackageManager* (*)(const char* installFolder,
                                                         const char* folderName);
void setPackageManagerFactory(PackageManagerFactory factory);

} // namespace km

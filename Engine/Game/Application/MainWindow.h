// The program's one top-level window: the game window (kind 2) or, without rendering, the
// console window (kind 1) with its list of console lines, an input box, a button and three
// information boxes. It is created on the main thread when the game thread asks for it.
//
// Other threads change the window only through private messages (WM_APP + n) whose payloads
// they leave under a lock: the title (0x8001), the information panel (0x8002) and console lines
// (0x8003). Each payload posts at most one message until the main thread has consumed it; the
// pending payload is compared and replaced under its lock. The headless window layer is
// in-process, so only this program can post these messages.
#pragma once

#include "Engine/Core/Container/String.h"
#include "Platform/Window/Window.h"

#include <atomic>
#include <cstdint>

namespace km
{

// The private messages.
constexpr uint32_t kMsgSetTitle = Platform::WM_APP + 0x01;
constexpr uint32_t kMsgSetInfoPanel = Platform::WM_APP + 0x02;
constexpr uint32_t kMsgConsoleLines = Platform::WM_APP + 0x03;
constexpr uint32_t kMsgReparent = Platform::WM_APP + 0x04;
constexpr uint32_t kMsgWindowRequest = Platform::WM_APP + 0x07;
constexpr uint32_t kMsgGameStarted = Platform::WM_APP + 0x0A;
constexpr uint32_t kMsgPing = Platform::WM_APP + 0x0B;
constexpr uint32_t kMsgPong = Platform::WM_APP + 0x0C;
constexpr uint32_t kMsgPriorityNormal = Platform::WM_APP + 0x0F;
constexpr uint32_t kMsgPriorityBackground = Platform::WM_APP + 0x10;
constexpr uint32_t kMsgLeaveClipboardAndQuit = Platform::WM_APP + 0x11;
constexpr uint32_t kMsgRestore = Platform::WM_APP + 0x14;

constexpr int32_t kWindowKindConsole = 1;
constexpr int32_t kWindowKindGame = 2;
constexpr uint32_t kMaxPendingConsoleLines = 2000;
constexpr uint32_t kMaxConsoleListLines = 1000;
constexpr uint32_t kMaxInfoEntries = 78;

// The product title (the window title and, without "instanceName", the class name).
constexpr const char* kProductTitle = "Kelmor";

extern std::atomic<Platform::HWND> g_mainWindow;
extern std::atomic<uint32_t> g_windowThreadId;
extern std::atomic<int32_t> g_windowKind;   // initially 2
extern std::atomic<bool> g_eraseBackground; // initially true
extern std::atomic<bool> g_windowDestroyed;
extern Platform::HWND g_parentWindow;        // main thread
extern Platform::HWND g_nextClipboardViewer; // main thread

// Console controls of the console window (main thread).
struct ConsoleControls
{
    Platform::HWND list = nullptr;
    Platform::HWND input = nullptr;
    Platform::HWND button = nullptr;
    Platform::HWND info[3] = {};
    Platform::WNDPROC previousInputProcedure = nullptr;
};
extern ConsoleControls g_console;

// The game thread's request (any thread): posts 0x8007 to the main thread (its id, console flag)
// and waits without limit until the window has been created or has failed.
void requestMainWindow(bool console);
// The application's request: the console window when rendering is switched off.
void requestClientWindow();

// Main thread: creates the window for the requesting thread; false after a failure (the
// created event is still set and WM_QUIT is posted to this thread).
bool createMainWindow(bool console, uint32_t requestingThreadId);

Platform::LRESULT windowProcedure(Platform::HWND window, uint32_t message, Platform::WPARAM wParam,
                                  Platform::LPARAM lParam);
void reparentMainWindow(Platform::HWND window, bool detach);
// The styles of the options "noBorder", "noResize", "noTaskbar" and "alwaysOnTop"; a parent
// makes a child window without extended styles whatever else is given.
void computeWindowStyles(bool hasParent, uint32_t& style, uint32_t& exStyle);
void onCloseRequest();

// Any thread.
void setWindowTitle(const char* text);
void setInfoPanel(const StringPair* entries, uint32_t count);
// The same list followed by ("Version", the build version text).
void setInfoPanelWithVersion(const StringPair* entries, uint32_t count);
void pushConsoleLines(const String* lines, uint32_t count);

// The console's command executor ("ingame|text") and completion; both do nothing until set.
using ConsoleExecutor = void (*)(const char* command);
// Writes the completed text and the candidate lines; false when nothing completes.
using ConsoleCompletion = bool (*)(const char* text, String& completed, StringVector& candidates);
void setConsoleHandlers(ConsoleExecutor executor, ConsoleCompletion completion);

// The build version text shown by setInfoPanelWithVersion.
void setBuildVersionText(const char* text);

// The colour the last background erase of the game window used (0x00BBGGRR).
uint32_t lastEraseColour();
// Whether the console's "disable-input" switch is on.
bool consoleInputDisabled();

// Back to the state before any window (tests).
void resetMainWindowState();

} // namespace km

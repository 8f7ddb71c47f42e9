// Windows and their messages, headless: in-process windows with a window procedure, a client
// size and visible / minimised / foreground flags, and one message queue per thread. Messages
// and constants keep the values of the public Win32 documentation.
//
// A window belongs to the thread that created it; messages posted to it go to that thread's
// queue and reach the procedure when that thread dispatches them. Handles are checked: a handle
// that is not a live window is refused.
//
// Entry points: createWindow, setWindowLong / callWindowProc (subclassing), getClientRect,
// isIconic, isWindowVisible, getForegroundWindow, postMessage, sendMessage, peekMessage,
// translateMessage, dispatchMessage, showWindow, and the headless user's actions
// (simulateUserResize).
#pragma once

#include <cstdint>

namespace Platform
{
struct WindowObject;
using HWND = WindowObject*;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using WNDPROC = LRESULT (*)(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);

constexpr uint32_t WM_NULL = 0x0000;
constexpr uint32_t WM_CREATE = 0x0001;
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_SIZE = 0x0005;
constexpr uint32_t WM_ACTIVATE = 0x0006;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_SHOWWINDOW = 0x0018;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
constexpr uint32_t WM_ENTERSIZEMOVE = 0x0231;
constexpr uint32_t WM_EXITSIZEMOVE = 0x0232;
constexpr uint32_t WM_USER = 0x0400;

constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;

constexpr int32_t GWL_WNDPROC = -4;
constexpr uint32_t PM_NOREMOVE = 0x0;
constexpr uint32_t PM_REMOVE = 0x1;

constexpr int32_t SW_HIDE = 0;
constexpr int32_t SW_SHOWNORMAL = 1;
constexpr int32_t SW_SHOWMINIMIZED = 2;
constexpr int32_t SW_SHOW = 5;
constexpr int32_t SW_MINIMIZE = 6;
constexpr int32_t SW_RESTORE = 9;

struct MSG
{
    HWND hwnd;
    uint32_t message;
    WPARAM wParam;
    LPARAM lParam;
    uint32_t time; // tick count when posted
};

struct WindowRect
{
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// WM_SIZE's lParam: width in the low word, height in the high word.
constexpr LPARAM makeSizeParam(int32_t width, int32_t height)
{
    return LPARAM((uint32_t(height) & 0xFFFFu) << 16 | (uint32_t(width) & 0xFFFFu));
}

// A hidden window of the given client size, owned by the calling thread; null for a null
// procedure or a negative size. The procedure receives WM_CREATE before this returns.
HWND createWindow(const char* title, int32_t width, int32_t height, WNDPROC procedure);
// Sends WM_DESTROY, then the handle is dead. False for a handle that is not a live window.
bool destroyWindow(HWND window);

// GWL_WNDPROC replaces the procedure and answers the previous one (as an integer); 0 for
// another index, a null value or a dead handle.
intptr_t setWindowLong(HWND window, int32_t index, intptr_t value);
intptr_t getWindowLong(HWND window, int32_t index);
// Calls a procedure, for the chain of a subclassed window.
LRESULT callWindowProc(WNDPROC procedure, HWND window, uint32_t message, WPARAM wParam,
                       LPARAM lParam);

bool getClientRect(HWND window, WindowRect& rect);
bool isIconic(HWND window);
bool isWindowVisible(HWND window);
HWND getForegroundWindow();
bool setForegroundWindow(HWND window);
// Changes visibility and the minimised state; a change of state sends WM_SIZE. Answers whether
// the window was visible before.
bool showWindow(HWND window, int32_t command);

// Queues the message on the window owner's thread. False for a dead handle.
bool postMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
// Posts to a thread's queue without a window (hwnd null in the message).
bool postThreadMessage(uint32_t threadId, uint32_t message, WPARAM wParam, LPARAM lParam);
// Calls the window's procedure at once and answers its result (0 for a dead handle).
LRESULT sendMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
// The calling thread's first queued message for the window (any window when null) whose value
// lies in [first, last] (any when both are 0); removed with PM_REMOVE. False when none.
bool peekMessage(MSG& message, HWND window, uint32_t first, uint32_t last, uint32_t remove);
// Character messages are not made here: keys arrive as they are posted. Answers false.
bool translateMessage(const MSG& message);
// Calls the procedure of the message's window; 0 for thread messages or dead windows.
LRESULT dispatchMessage(const MSG& message);

// The headless user drags the window's frame: WM_ENTERSIZEMOVE, WM_SIZE (SIZE_RESTORED,
// new size) and WM_EXITSIZEMOVE are posted in that order and the client size changes.
bool simulateUserResize(HWND window, int32_t width, int32_t height);
} // namespace Platform

// Windows and their messages, headless: in-process windows with a window procedure, a client
// size and visible / minimised / foreground flags, and one message queue per thread. Messages
// and constants keep the values of the public Win32 documentation.
//
// A window belongs to the thread that created it; messages posted to it go to that thread's
// queue and reach the procedure when that thread dispatches them. Handles are checked: a handle
// that is not a live window is refused.
//
// Windows made from a registered class have a style and an extended style; their outer rectangle
// is the client area plus a frame that follows from the style (a sizing border of 8, a thin
// border of 3, a caption of 23; none for pop-up and child windows without border styles). The
// z-order is kept as "top" or "bottom" plus the top-most extended style.
//
// Timers fire as WM_TIMER when the owning thread finds no other message; a timer set without a
// window belongs to the thread and arrives as a thread message. getMessage blocks until a
// message arrives and answers false for WM_QUIT.
//
// The built-in classes "LISTBOX", "EDIT" and "BUTTON" keep their lines and texts for the
// headless user and the tests (LB_* messages, WM_SETTEXT / WM_GETTEXT).
//
// Entry points: createWindow, registerClass / createWindowEx, setWindowLong / callWindowProc
// (subclassing), getClientRect, getWindowRect, setWindowPos, setParent, isIconic,
// isWindowVisible, getForegroundWindow, postMessage, sendMessage, peekMessage, getMessage,
// postQuitMessage, setTimer / killTimer, translateMessage, dispatchMessage, defWindowProc,
// showWindow, closeWindow, and the headless user's actions (simulateUserResize,
// simulateUserClose). Clipboard.h and SystemParameters.h hold the rest of the desktop.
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
constexpr uint32_t WM_SETFOCUS = 0x0007;
constexpr uint32_t WM_SETTEXT = 0x000C;
constexpr uint32_t WM_GETTEXT = 0x000D;
constexpr uint32_t WM_GETTEXTLENGTH = 0x000E;
constexpr uint32_t WM_PAINT = 0x000F;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_ERASEBKGND = 0x0014;
constexpr uint32_t WM_SHOWWINDOW = 0x0018;
constexpr uint32_t WM_SETFONT = 0x0030;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
constexpr uint32_t WM_COMMAND = 0x0111;
constexpr uint32_t WM_SYSCOMMAND = 0x0112;
constexpr uint32_t WM_TIMER = 0x0113;
constexpr uint32_t WM_ENTERSIZEMOVE = 0x0231;
constexpr uint32_t WM_EXITSIZEMOVE = 0x0232;
constexpr uint32_t WM_DRAWCLIPBOARD = 0x0308;
constexpr uint32_t WM_CHANGECBCHAIN = 0x030D;
constexpr uint32_t WM_USER = 0x0400;
constexpr uint32_t WM_APP = 0x8000;

// WM_SYSCOMMAND commands.
constexpr WPARAM SC_CLOSE = 0xF060;
constexpr WPARAM SC_KEYMENU = 0xF100;
constexpr WPARAM SC_SCREENSAVE = 0xF140;
constexpr WPARAM SC_MONITORPOWER = 0xF170;

// List box messages of the built-in "LISTBOX" class.
constexpr uint32_t LB_ADDSTRING = 0x0180;
constexpr uint32_t LB_DELETESTRING = 0x0182;
constexpr uint32_t LB_SETCURSEL = 0x0186;
constexpr uint32_t LB_GETCURSEL = 0x0188;
constexpr uint32_t LB_GETTEXT = 0x0189;
constexpr uint32_t LB_GETTEXTLEN = 0x018A;
constexpr uint32_t LB_GETCOUNT = 0x018B;
constexpr LRESULT LB_ERR = -1;
// The edit box's caret and selection.
constexpr uint32_t EM_SETSEL = 0x00B1;

// Window styles.
constexpr uint32_t WS_OVERLAPPED = 0x00000000;
constexpr uint32_t WS_POPUP = 0x80000000;
constexpr uint32_t WS_CHILD = 0x40000000;
constexpr uint32_t WS_MINIMIZE = 0x20000000;
constexpr uint32_t WS_VISIBLE = 0x10000000;
constexpr uint32_t WS_BORDER = 0x00800000;
constexpr uint32_t WS_DLGFRAME = 0x00400000;
constexpr uint32_t WS_CAPTION = 0x00C00000;
constexpr uint32_t WS_VSCROLL = 0x00200000;
constexpr uint32_t WS_SYSMENU = 0x00080000;
constexpr uint32_t WS_THICKFRAME = 0x00040000;
constexpr uint32_t WS_MINIMIZEBOX = 0x00020000;
constexpr uint32_t WS_MAXIMIZEBOX = 0x00010000;
constexpr uint32_t WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr uint32_t WS_EX_TOPMOST = 0x00000008;
constexpr uint32_t WS_EX_TOOLWINDOW = 0x00000080;
constexpr uint32_t WS_EX_CLIENTEDGE = 0x00000200;
// List box and edit box styles used by the console.
constexpr uint32_t LBS_DISABLENOSCROLL = 0x1000;
constexpr uint32_t ES_MULTILINE = 0x0004;
constexpr uint32_t ES_AUTOHSCROLL = 0x0080;
constexpr uint32_t ES_READONLY = 0x0800;

constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;

constexpr int32_t GWL_WNDPROC = -4;
constexpr int32_t GWL_STYLE = -16;
constexpr int32_t GWL_EXSTYLE = -20;
constexpr int32_t GWLP_USERDATA = -21;
constexpr uint32_t PM_NOREMOVE = 0x0;
constexpr uint32_t PM_REMOVE = 0x1;

constexpr int32_t SW_HIDE = 0;
constexpr int32_t SW_SHOWNORMAL = 1;
constexpr int32_t SW_SHOWMINIMIZED = 2;
constexpr int32_t SW_SHOWNOACTIVATE = 4;
constexpr int32_t SW_SHOW = 5;
constexpr int32_t SW_MINIMIZE = 6;
constexpr int32_t SW_SHOWMINNOACTIVE = 7;
constexpr int32_t SW_RESTORE = 9;

// setWindowPos flags.
constexpr uint32_t SWP_NOSIZE = 0x0001;
constexpr uint32_t SWP_NOMOVE = 0x0002;
constexpr uint32_t SWP_NOZORDER = 0x0004;
constexpr uint32_t SWP_NOREDRAW = 0x0008;
constexpr uint32_t SWP_NOACTIVATE = 0x0010;
constexpr uint32_t SWP_FRAMECHANGED = 0x0020;
constexpr uint32_t SWP_SHOWWINDOW = 0x0040;
constexpr uint32_t SWP_HIDEWINDOW = 0x0080;

// setWindowPos's insert-after values.
enum class ZOrder : int32_t
{
    Top = 0,
    Bottom = 1,
    TopMost = -1,
    NoTopMost = -2,
};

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

struct WindowClass
{
    const char* name;
    WNDPROC procedure;
    int32_t windowExtraBytes;
    int32_t iconResource;
    uint32_t background; // the brush, kept for the tests to read
};

// Background brushes.
constexpr uint32_t BRUSH_DC = 18;          // the stock device-context brush
constexpr uint32_t BRUSH_WINDOW_COLOR = 6; // the system "window" colour + 1

// Registers a class by name (0 for a null name or procedure, or a name already registered);
// answers a non-zero atom.
uint16_t registerClass(const WindowClass& windowClass);
bool unregisterClass(const char* name);
// The background a class was registered with; 0 when unknown.
uint32_t getClassBackground(const char* name);

// A window of a registered class: the outer rectangle (x, y, width, height) and the styles as
// given; WS_VISIBLE shows it. Null when the class is unknown, the size negative or the parent is
// not a live window. The procedure receives WM_CREATE before this returns.
HWND createWindowEx(uint32_t exStyle, const char* className, const char* title, uint32_t style,
                    int32_t x, int32_t y, int32_t width, int32_t height, HWND parent);
bool isWindow(HWND window);

// The frame a style adds around the client area (left + right, top + bottom).
void frameSizeOfStyle(uint32_t style, uint32_t exStyle, int32_t& width, int32_t& height);

// A hidden window of the given client size, owned by the calling thread; null for a null
// procedure or a negative size. The procedure receives WM_CREATE before this returns.
HWND createWindow(const char* title, int32_t width, int32_t height, WNDPROC procedure);
// Sends WM_DESTROY, then the handle is dead. False for a handle that is not a live window.
bool destroyWindow(HWND window);

// GWL_WNDPROC replaces the procedure and answers the previous one (as an integer); 0 for
// another index, a null value or a dead handle.
intptr_t setWindowLong(HWND window, int32_t index, intptr_t value);
// GWL_STYLE, GWL_EXSTYLE and GWLP_USERDATA keep their values (the frame follows the new style,
// keeping the outer rectangle).
intptr_t getWindowLong(HWND window, int32_t index);
// Calls a procedure, for the chain of a subclassed window.
LRESULT callWindowProc(WNDPROC procedure, HWND window, uint32_t message, WPARAM wParam,
                       LPARAM lParam);

bool getClientRect(HWND window, WindowRect& rect);
// The outer rectangle in screen (or parent) coordinates.
bool getWindowRect(HWND window, WindowRect& rect);
// Moves, sizes (outer size), reorders, shows or hides. A size change sends WM_SIZE.
bool setWindowPos(HWND window, ZOrder insertAfter, int32_t x, int32_t y, int32_t width,
                  int32_t height, uint32_t flags);
// Where the window stands: Bottom, Top, or TopMost for the top-most extended style.
ZOrder getZOrder(HWND window);
// Answers the previous parent (null also for a failure).
HWND setParent(HWND window, HWND parent);
HWND getParent(HWND window);
bool setWindowText(HWND window, const char* text);
// Copies at most size - 1 characters and a NUL; answers the length copied.
int32_t getWindowText(HWND window, char* text, int32_t size);
HWND setFocus(HWND window);
HWND getFocus();
// Paints: sends WM_ERASEBKGND (device context 0) and WM_PAINT.
bool updateWindow(HWND window);
// Minimises without destroying (the platform's close-window call).
bool closeWindow(HWND window);
// Attaches one thread's input to another's (recorded only: one input state exists here).
bool attachThreadInput(uint32_t fromThread, uint32_t toThread, bool attach);
// The default procedure: WM_CLOSE destroys, WM_SYSCOMMAND SC_CLOSE sends WM_CLOSE, WM_SETTEXT
// stores the text, WM_GETTEXT copies it, WM_ERASEBKGND answers 1; the rest answers 0.
LRESULT defWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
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
// Waits for the calling thread's next message as peekMessage (PM_REMOVE) would take it; answers
// false for WM_QUIT (which is removed too).
bool getMessage(MSG& message, HWND window, uint32_t first, uint32_t last);
// Waits until the calling thread has a queued message (or a due timer) whose value lies in
// [first, last] (any when both are 0), at most timeoutMs (0xFFFFFFFF: no limit); answers
// whether one is there. Nothing is removed.
bool waitMessage(uint32_t timeoutMs, uint32_t first = 0, uint32_t last = 0);
// Posts WM_QUIT with the exit code to the calling thread.
void postQuitMessage(int32_t exitCode);
// A timer of the window (the calling thread's own when window is null) that fires every
// elapse milliseconds; setting an existing id again restarts it. Answers the id (0 for a dead
// window). A thread timer's WM_TIMER has no window.
uintptr_t setTimer(HWND window, uintptr_t id, uint32_t elapseMs);
bool killTimer(HWND window, uintptr_t id);
// Character messages are not made here: keys arrive as they are posted. Answers false.
bool translateMessage(const MSG& message);
// Calls the procedure of the message's window; 0 for thread messages or dead windows.
LRESULT dispatchMessage(const MSG& message);

// The headless user drags the window's frame: WM_ENTERSIZEMOVE, WM_SIZE (SIZE_RESTORED,
// new size) and WM_EXITSIZEMOVE are posted in that order and the client size changes.
bool simulateUserResize(HWND window, int32_t width, int32_t height);
// The headless user clicks the close box: WM_SYSCOMMAND SC_CLOSE is posted.
bool simulateUserClose(HWND window);
// The headless desktop's display mode (1920 x 1080 until changed).
void getDisplayMode(int32_t& width, int32_t& height);
void setDisplayMode(int32_t width, int32_t height);
} // namespace Platform

// Headless windows: a table of live windows, registered classes, timers and per-thread message
// queues, all behind one lock. Procedures are always called without the lock held, so they may
// call back in. A posted message wakes every thread waiting in getMessage.
#include "Platform/Window/Window.h"

#include "Platform/System/System.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace Platform
{
struct WindowObject
{
    std::string title;
    WNDPROC procedure;
    int32_t width; // client size
    int32_t height;
    bool visible = false;
    bool iconic = false;
    uint32_t thread;
    std::string className;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int32_t x = 0;
    int32_t y = 0;
    HWND parent = nullptr;
    ZOrder zOrder = ZOrder::Top;
    intptr_t userData = 0;
    std::vector<std::string> lines; // built-in list box
    int32_t selection = -1;
};

namespace
{
struct Timer
{
    uint32_t thread;
    HWND window;
    uintptr_t id;
    uint32_t elapseMs;
    uint64_t due;
};

std::mutex s_lock;
std::condition_variable s_posted;
std::set<WindowObject*> s_windows;
std::map<uint32_t, std::deque<MSG>> s_queues;
std::map<std::string, WindowClass> s_classes;
std::vector<Timer> s_timers;
HWND s_foreground = nullptr;
HWND s_focus = nullptr;
int32_t s_displayWidth = 1920;
int32_t s_displayHeight = 1080;

bool live(HWND window)
{
    return window && s_windows.count(window) != 0;
}

WNDPROC procedureOf(HWND window)
{
    std::lock_guard<std::mutex> guard(s_lock);
    return live(window) ? window->procedure : nullptr;
}

bool post(uint32_t thread, HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    s_queues[thread].push_back({window, message, wParam, lParam, tickCount()});
    s_posted.notify_all();
    return true;
}

void frameOf(const WindowObject& w, int32_t& width, int32_t& height)
{
    frameSizeOfStyle(w.style, w.exStyle, width, height);
}

LRESULT builtinProcedure(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);

bool matches(const MSG& m, HWND window, uint32_t first, uint32_t last)
{
    const bool anyValue = first == 0 && last == 0;
    return (!window || m.hwnd == window) && (anyValue || (m.message >= first && m.message <= last));
}

// The first queued message that matches, else a due timer (timers come last, as WM_TIMER).
bool takeMessage(MSG& out, HWND window, uint32_t first, uint32_t last, bool remove)
{
    const uint32_t thread = currentThreadId();
    auto queue = s_queues.find(thread);
    if (queue != s_queues.end())
    {
        for (auto it = queue->second.begin(); it != queue->second.end(); ++it)
        {
            if (!matches(*it, window, first, last))
                continue;
            out = *it;
            if (remove)
                queue->second.erase(it);
            return true;
        }
    }
    const uint64_t now = tickCount64();
    for (Timer& timer : s_timers)
    {
        if (timer.thread != thread || timer.due > now)
            continue;
        const MSG m{timer.window, WM_TIMER, timer.id, 0, uint32_t(now)};
        if (!matches(m, window, first, last))
            continue;
        out = m;
        if (remove)
            timer.due = now + timer.elapseMs;
        return true;
    }
    return false;
}

// Milliseconds until the calling thread's next timer is due; -1 when it has none.
int64_t untilNextTimer()
{
    const uint32_t thread = currentThreadId();
    const uint64_t now = tickCount64();
    int64_t best = -1;
    for (const Timer& timer : s_timers)
    {
        if (timer.thread != thread)
            continue;
        const int64_t wait = timer.due > now ? int64_t(timer.due - now) : 0;
        if (best < 0 || wait < best)
            best = wait;
    }
    return best;
}

void dropWindowLocked(HWND window)
{
    s_windows.erase(window);
    if (s_foreground == window)
        s_foreground = nullptr;
    if (s_focus == window)
        s_focus = nullptr;
    // Queued messages and timers of the window are dropped with it.
    for (auto& [thread, queue] : s_queues)
    {
        for (auto it = queue.begin(); it != queue.end();)
            it = it->hwnd == window ? queue.erase(it) : it + 1;
    }
    s_timers.erase(std::remove_if(s_timers.begin(), s_timers.end(),
                                  [&](const Timer& t) { return t.window == window; }),
                   s_timers.end());
}

HWND makeWindow(const char* title, const std::string& className, uint32_t style, uint32_t exStyle,
                int32_t x, int32_t y, int32_t clientWidth, int32_t clientHeight, HWND parent,
                WNDPROC procedure)
{
    HWND window = new WindowObject{};
    window->title = title ? title : "";
    window->procedure = procedure;
    window->width = clientWidth;
    window->height = clientHeight;
    window->thread = currentThreadId();
    window->className = className;
    window->style = style & ~WS_VISIBLE;
    window->exStyle = exStyle;
    window->x = x;
    window->y = y;
    window->parent = parent;
    {
        std::lock_guard<std::mutex> guard(s_lock);
        s_windows.insert(window);
    }
    procedure(window, WM_CREATE, 0, 0);
    return window;
}

bool caseEqual(const std::string& a, const char* b)
{
    return a.size() == std::strlen(b) &&
           std::equal(a.begin(), a.end(), b,
                      [](char x, char y) { return (x | 0x20) == (y | 0x20) || x == y; });
}
} // namespace

void frameSizeOfStyle(uint32_t style, uint32_t exStyle, int32_t& width, int32_t& height)
{
    int32_t border = 0;
    if (style & WS_THICKFRAME)
        border = 8;
    else if (style & (WS_BORDER | WS_DLGFRAME))
        border = 3;
    int32_t caption = 0;
    if ((style & WS_CAPTION) == WS_CAPTION)
        caption = (exStyle & WS_EX_TOOLWINDOW) ? 17 : 23;
    if (exStyle & WS_EX_CLIENTEDGE)
        border += 2;
    width = 2 * border;
    height = 2 * border + caption;
}

uint16_t registerClass(const WindowClass& windowClass)
{
    if (!windowClass.name || !windowClass.procedure || !windowClass.name[0])
        return 0;
    std::lock_guard<std::mutex> guard(s_lock);
    if (!s_classes.emplace(windowClass.name, windowClass).second)
        return 0;
    return uint16_t(0xC000 + s_classes.size());
}

bool unregisterClass(const char* name)
{
    std::lock_guard<std::mutex> guard(s_lock);
    return name && s_classes.erase(name) != 0;
}

uint32_t getClassBackground(const char* name)
{
    std::lock_guard<std::mutex> guard(s_lock);
    auto it = name ? s_classes.find(name) : s_classes.end();
    return it == s_classes.end() ? 0 : it->second.background;
}

HWND createWindowEx(uint32_t exStyle, const char* className, const char* title, uint32_t style,
                    int32_t x, int32_t y, int32_t width, int32_t height, HWND parent)
{
    if (!className || width < 0 || height < 0)
        return nullptr;
    WNDPROC procedure = nullptr;
    {
        std::lock_guard<std::mutex> guard(s_lock);
        if (parent && !live(parent))
            return nullptr;
        auto it = s_classes.find(className);
        if (it != s_classes.end())
            procedure = it->second.procedure;
        else if (caseEqual(className, "LISTBOX") || caseEqual(className, "EDIT") ||
                 caseEqual(className, "BUTTON"))
            procedure = &builtinProcedure;
    }
    if (!procedure)
        return nullptr;
    int32_t frameWidth, frameHeight;
    frameSizeOfStyle(style, exStyle, frameWidth, frameHeight);
    HWND window =
        makeWindow(title, className, style, exStyle, x, y, std::max(0, width - frameWidth),
                   std::max(0, height - frameHeight), parent, procedure);
    if (style & WS_VISIBLE)
        showWindow(window, SW_SHOW);
    return window;
}

bool isWindow(HWND window)
{
    std::lock_guard<std::mutex> guard(s_lock);
    return live(window);
}

HWND createWindow(const char* title, int32_t width, int32_t height, WNDPROC procedure)
{
    if (!procedure || width < 0 || height < 0)
        return nullptr;
    return makeWindow(title, "", 0, 0, 0, 0, width, height, nullptr, procedure);
}

bool destroyWindow(HWND window)
{
    WNDPROC procedure = procedureOf(window);
    if (!procedure)
        return false;
    // Children go first.
    std::vector<HWND> children;
    {
        std::lock_guard<std::mutex> guard(s_lock);
        for (HWND w : s_windows)
            if (w->parent == window)
                children.push_back(w);
    }
    for (HWND child : children)
        destroyWindow(child);
    procedure(window, WM_DESTROY, 0, 0);
    std::lock_guard<std::mutex> guard(s_lock);
    if (!live(window))
        return true; // destroyed again from inside its own WM_DESTROY
    dropWindowLocked(window);
    delete window;
    return true;
}

intptr_t setWindowLong(HWND window, int32_t index, intptr_t value)
{
    std::lock_guard<std::mutex> guard(s_lock);
    if (!live(window))
        return 0;
    intptr_t previous = 0;
    switch (index)
    {
    case GWL_WNDPROC:
        if (value == 0)
            return 0;
        previous = reinterpret_cast<intptr_t>(window->procedure);
        window->procedure = reinterpret_cast<WNDPROC>(value);
        return previous;
    case GWL_STYLE:
    case GWL_EXSTYLE:
    {
        // The outer rectangle stays; the client area follows the new frame.
        int32_t oldWidth, oldHeight, newWidth, newHeight;
        frameOf(*window, oldWidth, oldHeight);
        if (index == GWL_STYLE)
        {
            previous = intptr_t(window->style);
            window->style = uint32_t(value) & ~WS_VISIBLE;
        }
        else
        {
            previous = intptr_t(window->exStyle);
            window->exStyle = uint32_t(value);
        }
        frameOf(*window, newWidth, newHeight);
        window->width = std::max(0, window->width + oldWidth - newWidth);
        window->height = std::max(0, window->height + oldHeight - newHeight);
        return previous;
    }
    case GWLP_USERDATA:
        previous = window->userData;
        window->userData = value;
        return previous;
    default:
        return 0;
    }
}

intptr_t getWindowLong(HWND window, int32_t index)
{
    std::lock_guard<std::mutex> guard(s_lock);
    if (!live(window))
        return 0;
    switch (index)
    {
    case GWL_WNDPROC:
        return reinterpret_cast<intptr_t>(window->procedure);
    case GWL_STYLE:
        return intptr_t(window->style | (window->visible ? WS_VISIBLE : 0) |
                        (window->iconic ? WS_MINIMIZE : 0));
    case GWL_EXSTYLE:
        return intptr_t(window->exStyle);
    case GWLP_USERDATA:
        return window->userData;
    default:
        return 0;
    }
}

LRESULT callWindowProc(WNDPROC procedure, HWND window, uint32_t message, WPARAM wParam,
                       LPARAM lParam)
{
    return procedure ? procedure(window, message, wParam, lParam) : 0;
}

bool getClientRect(HWND window, WindowRect& rect)
{
    std::lock_guard<std::mutex> guard(s_lock);
    if (!live(window))
        return false;
    rect = {0, 0, window->iconic ? 0 : window->width, window->iconic ? 0 : window->height};
    return true;
}

bool getWindowRect(HWND window, WindowRect& rect)
{
    std::lock_guard<std::mutex> guard(s_lock);
    if (!live(window))
        return false;
    int32_t frameWidth, frameHeight;
    frameOf(*window, frameWidth, frameHeight);
    rect = {window->x, window->y, window->x + window->width + frameWidth,
            window->y + window->height + frameHeight};
    return true;
}

bool setWindowPos(HWND window, ZOrder insertAfter, int32_t x, int32_t y, int32_t width,
                  int32_t height, uint32_t flags)
{
    WNDPROC procedure;
    bool sized = false;
    LPARAM size = 0;
    {
        std::lock_guard<std::mutex> guard(s_lock);
        if (!live(window))
            return false;
        procedure = window->procedure;
        if (!(flags & SWP_NOMOVE))
        {
            window->x = x;
            window->y = y;
        }
        if (!(flags & SWP_NOSIZE))
        {
            int32_t frameWidth, frameHeight;
            frameOf(*window, frameWidth, frameHeight);
            const int32_t clientWidth = std::max(0, width - frameWidth);
            const int32_t clientHeight = std::max(0, height - frameHeight);
            sized = clientWidth != window->width || clientHeight != window->height;
            window->width = clientWidth;
            window->height = clientHeight;
            size = makeSizeParam(clientWidth, clientHeight);
        }
        if (!(flags & SWP_NOZORDER))
        {
            switch (insertAfter)
            {
            case ZOrder::TopMost:
                window->exStyle |= WS_EX_TOPMOST;
                window->zOrder = ZOrder::Top;
                break;
            case ZOrder::NoTopMost:
                window->exStyle &= ~WS_EX_TOPMOST;
                break;
            default:
                window->zOrder = insertAfter;
            }
        }
        if (flags & SWP_SHOWWINDOW)
            window->visible = true;
        if (flags & SWP_HIDEWINDOW)
            window->visible = false;
        if (window->visible && !(flags & SWP_NOACTIVATE) && !window->parent)
            s_foreground = window;
    }
    if (sized && !isIconic(window))
        procedure(window, WM_SIZE, SIZE_RESTORED, size);
    return true;
}

ZOrder getZOrder(HWND window)
{
    std::lock_guard<std::mutex> guard(s_lock);
    if (!live(window))
        return ZOrder::Top;
    return (window->exStyle & WS_EX_TOPMOST) ? ZOrder::TopMost : window->zOrder;
}

HWND setParent(HWND window, HWND parent)
{
    std::lock_guard<std::mutex> guard(s_lock);
    if (!live(window) || (parent && !live(parent)) || parent == window)
        return nullptr;
    HWND previous = window->parent;
    window->parent = parent;
    return previous;
}

HWND getParent(HWND window)
{
    std::lock_guard<std::mutex> guard(s_lock);
    return live(window) ? window->parent : nullptr;
}

bool setWindowText(HWND window, const char* text)
{
    if (!isWindow(window))
        return false;
    return sendMessage(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) != 0;
}

int32_t getWindowText(HWND window, char* text, int32_t size)
{
    if (!text || size <= 0 || !isWindow(window))
        return 0;
    return int32_t(sendMessage(window, WM_GETTEXT, WPARAM(size), reinterpret_cast<LPARAM>(text)));
}

HWND setFocus(HWND window)
{
    std::lock_guard<std::mutex> guard(s_lock);
    HWND previous = s_focus;
    if (!window || live(window))
        s_focus = window;
    return previous;
}

HWND getFocus()
{
    std::lock_guard<std::mutex> guard(s_lock);
    return s_focus;
}

bool updateWindow(HWND window)
{
    if (!isWindow(window))
        return false;
    sendMessage(window, WM_ERASEBKGND, 0, 0);
    sendMessage(window, WM_PAINT, 0, 0);
    return true;
}

bool closeWindow(HWND window)
{
    if (!isWindow(window))
        return false;
    showWindow(window, SW_MINIMIZE);
    return true;
}

bool attachThreadInput(uint32_t fromThread, uint32_t toThread, bool)
{
    return fromThread != 0 && toThread != 0 && fromThread != toThread;
}

LRESULT defWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_CLOSE:
        destroyWindow(window);
        return 0;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_CLOSE)
            sendMessage(window, WM_CLOSE, 0, 0);
        return 0;
    case WM_SETTEXT:
    {
        std::lock_guard<std::mutex> guard(s_lock);
        if (!live(window))
            return 0;
        const char* text = reinterpret_cast<const char*>(lParam);
        window->title = text ? text : "";
        return 1;
    }
    case WM_GETTEXT:
    {
        std::lock_guard<std::mutex> guard(s_lock);
        char* out = reinterpret_cast<char*>(lParam);
        if (!live(window) || !out || wParam == 0)
            return 0;
        const size_t n = std::min<size_t>(window->title.size(), wParam - 1);
        std::memcpy(out, window->title.data(), n);
        out[n] = 0;
        return LRESULT(n);
    }
    case WM_GETTEXTLENGTH:
    {
        std::lock_guard<std::mutex> guard(s_lock);
        return live(window) ? LRESULT(window->title.size()) : 0;
    }
    case WM_ERASEBKGND:
        return 1;
    default:
        return 0;
    }
}

namespace
{
// The built-in controls: a list box keeps lines and a selection; edit boxes and buttons keep
// their text through the default procedure.
LRESULT builtinProcedure(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case LB_ADDSTRING:
    case LB_DELETESTRING:
    case LB_SETCURSEL:
    case LB_GETCURSEL:
    case LB_GETTEXT:
    case LB_GETTEXTLEN:
    case LB_GETCOUNT:
        break;
    case EM_SETSEL:
        return 0;
    default:
        return defWindowProc(window, message, wParam, lParam);
    }
    std::lock_guard<std::mutex> guard(s_lock);
    if (!live(window) || !caseEqual(window->className, "LISTBOX"))
        return LB_ERR;
    std::vector<std::string>& lines = window->lines;
    const size_t index = size_t(wParam);
    switch (message)
    {
    case LB_ADDSTRING:
        lines.emplace_back(lParam ? reinterpret_cast<const char*>(lParam) : "");
        return LRESULT(lines.size() - 1);
    case LB_DELETESTRING:
        if (index >= lines.size())
            return LB_ERR;
        lines.erase(lines.begin() + index);
        if (window->selection == int32_t(index))
            window->selection = -1;
        else if (window->selection > int32_t(index))
            --window->selection;
        return LRESULT(lines.size());
    case LB_SETCURSEL:
        window->selection = index < lines.size() ? int32_t(index) : -1;
        return window->selection < 0 ? LB_ERR : window->selection;
    case LB_GETCURSEL:
        return window->selection < 0 ? LB_ERR : window->selection;
    case LB_GETTEXT:
        if (index >= lines.size() || !lParam)
            return LB_ERR;
        std::memcpy(reinterpret_cast<char*>(lParam), lines[index].c_str(), lines[index].size() + 1);
        return LRESULT(lines[index].size());
    case LB_GETTEXTLEN:
        return index < lines.size() ? LRESULT(lines[index].size()) : LB_ERR;
    default:
        return LRESULT(lines.size());
    }
}
} // namespace

bool isIconic(HWND window)
{
    std::lock_guard<std::mutex> guard(s_lock);
    return live(window) && window->iconic;
}

bool isWindowVisible(HWND window)
{
    std::lock_guard<std::mutex> guard(s_lock);
    return live(window) && window->visible;
}

HWND getForegroundWindow()
{
    std::lock_guard<std::mutex> guard(s_lock);
    return s_foreground;
}

bool setForegroundWindow(HWND window)
{
    std::lock_guard<std::mutex> guard(s_lock);
    if (!live(window))
        return false;
    s_foreground = window;
    return true;
}

bool showWindow(HWND window, int32_t command)
{
    WNDPROC procedure;
    bool wasVisible, sizeChanged = false;
    WPARAM kind = SIZE_RESTORED;
    LPARAM size = 0;
    {
        std::lock_guard<std::mutex> guard(s_lock);
        if (!live(window))
            return false;
        procedure = window->procedure;
        wasVisible = window->visible;
        const bool wasIconic = window->iconic;
        switch (command)
        {
        case SW_HIDE:
            window->visible = false;
            break;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
        case SW_SHOWMINNOACTIVE:
            window->visible = true;
            window->iconic = true;
            if (s_foreground == window)
                s_foreground = nullptr;
            break;
        case SW_RESTORE:
        case SW_SHOWNORMAL:
        case SW_SHOWNOACTIVATE:
        case SW_SHOW:
            window->visible = true;
            if (command != SW_SHOW)
                window->iconic = false;
            if (command != SW_SHOWNOACTIVATE && !window->parent)
                s_foreground = window; // showing a top-level window activates it
            break;
        default:
            return wasVisible;
        }
        if (wasIconic != window->iconic)
        {
            sizeChanged = true;
            kind = window->iconic ? SIZE_MINIMIZED : SIZE_RESTORED;
            size = window->iconic ? 0 : makeSizeParam(window->width, window->height);
        }
    }
    if (sizeChanged)
        procedure(window, WM_SIZE, kind, size);
    return wasVisible;
}

bool postMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    std::lock_guard<std::mutex> guard(s_lock);
    return live(window) && post(window->thread, window, message, wParam, lParam);
}

bool postThreadMessage(uint32_t threadId, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    std::lock_guard<std::mutex> guard(s_lock);
    return threadId != 0 && post(threadId, nullptr, message, wParam, lParam);
}

LRESULT sendMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    WNDPROC procedure = procedureOf(window);
    return procedure ? procedure(window, message, wParam, lParam) : 0;
}

bool peekMessage(MSG& out, HWND window, uint32_t first, uint32_t last, uint32_t remove)
{
    std::lock_guard<std::mutex> guard(s_lock);
    return takeMessage(out, window, first, last, (remove & PM_REMOVE) != 0);
}

bool getMessage(MSG& out, HWND window, uint32_t first, uint32_t last)
{
    std::unique_lock<std::mutex> guard(s_lock);
    while (!takeMessage(out, window, first, last, true))
    {
        // Wake for posts, and at least every 10 ms so timers under an installed clock fire too.
        const int64_t timer = untilNextTimer();
        const int64_t waitMs = timer < 0 || timer > 10 ? 10 : std::max<int64_t>(timer, 1);
        s_posted.wait_for(guard, std::chrono::milliseconds(waitMs));
    }
    return out.message != WM_QUIT;
}

bool waitMessage(uint32_t timeoutMs, uint32_t first, uint32_t last)
{
    std::unique_lock<std::mutex> guard(s_lock);
    const uint64_t start = tickCount64();
    MSG ignored;
    while (!takeMessage(ignored, nullptr, first, last, false))
    {
        const uint64_t waited = tickCount64() - start;
        if (timeoutMs != 0xFFFFFFFFu && waited >= timeoutMs)
            return false;
        const int64_t timer = untilNextTimer();
        int64_t waitMs = timer < 0 || timer > 10 ? 10 : std::max<int64_t>(timer, 1);
        if (timeoutMs != 0xFFFFFFFFu)
            waitMs = std::min<int64_t>(waitMs, int64_t(timeoutMs - waited));
        s_posted.wait_for(guard, std::chrono::milliseconds(std::max<int64_t>(waitMs, 1)));
    }
    return true;
}

void postQuitMessage(int32_t exitCode)
{
    postThreadMessage(currentThreadId(), WM_QUIT, WPARAM(exitCode), 0);
}

uintptr_t setTimer(HWND window, uintptr_t id, uint32_t elapseMs)
{
    std::lock_guard<std::mutex> guard(s_lock);
    if (window && !live(window))
        return 0;
    const uint32_t thread = window ? window->thread : currentThreadId();
    const uint64_t due = tickCount64() + elapseMs;
    for (Timer& timer : s_timers)
    {
        if (timer.window == window && timer.id == id && timer.thread == thread)
        {
            timer.elapseMs = elapseMs;
            timer.due = due;
            return id;
        }
    }
    s_timers.push_back({thread, window, id, elapseMs, due});
    s_posted.notify_all();
    return id;
}

bool killTimer(HWND window, uintptr_t id)
{
    std::lock_guard<std::mutex> guard(s_lock);
    const uint32_t thread = window ? 0 : currentThreadId();
    const size_t before = s_timers.size();
    s_timers.erase(std::remove_if(s_timers.begin(), s_timers.end(),
                                  [&](const Timer& t) {
                                      return t.window == window && t.id == id &&
                                             (window || t.thread == thread);
                                  }),
                   s_timers.end());
    return s_timers.size() != before;
}

bool translateMessage(const MSG&)
{
    return false;
}

LRESULT dispatchMessage(const MSG& message)
{
    WNDPROC procedure = procedureOf(message.hwnd);
    return procedure ? procedure(message.hwnd, message.message, message.wParam, message.lParam) : 0;
}

bool simulateUserResize(HWND window, int32_t width, int32_t height)
{
    std::lock_guard<std::mutex> guard(s_lock);
    if (!live(window) || width < 0 || height < 0)
        return false;
    window->width = width;
    window->height = height;
    window->iconic = false;
    post(window->thread, window, WM_ENTERSIZEMOVE, 0, 0);
    post(window->thread, window, WM_SIZE, SIZE_RESTORED, makeSizeParam(width, height));
    post(window->thread, window, WM_EXITSIZEMOVE, 0, 0);
    return true;
}

bool simulateUserClose(HWND window)
{
    std::lock_guard<std::mutex> guard(s_lock);
    return live(window) && post(window->thread, window, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void getDisplayMode(int32_t& width, int32_t& height)
{
    std::lock_guard<std::mutex> guard(s_lock);
    width = s_displayWidth;
    height = s_displayHeight;
}

void setDisplayMode(int32_t width, int32_t height)
{
    std::lock_guard<std::mutex> guard(s_lock);
    s_displayWidth = width;
    s_displayHeight = height;
}
} // namespace Platform

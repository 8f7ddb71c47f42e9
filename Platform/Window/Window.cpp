// Headless windows: a table of live windows and per-thread message queues, all behind one lock.
// Procedures are always called without the lock held, so they may call back in.
#include "Platform/Window/Window.h"

#include "Platform/System/System.h"

#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace Platform
{
struct WindowObject
{
    std::string title;
    WNDPROC procedure;
    int32_t width;
    int32_t height;
    bool visible = false;
    bool iconic = false;
    uint32_t thread;
};

namespace
{
std::mutex s_lock;
std::set<WindowObject*> s_windows;
std::map<uint32_t, std::deque<MSG>> s_queues;
HWND s_foreground = nullptr;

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
    return true;
}
} // namespace

HWND createWindow(const char* title, int32_t width, int32_t height, WNDPROC procedure)
{
    if (!procedure || width < 0 || height < 0)
    {
        return nullptr;
    }
    HWND window = new WindowObject{title ? title : "", procedure, width, height, false, false,
                                   currentThreadId()};
    {
        std::lock_guard<std::mutex> guard(s_lock);
        s_windows.insert(window);
    }
    procedure(window, WM_CREATE, 0, 0);
    return window;
}

bool destroyWindow(HWND window)
{
    WNDPROC procedure = procedureOf(window);
    if (!procedure)
    {
        return false;
    }
    procedure(window, WM_DESTROY, 0, 0);
    std::lock_guard<std::mutex> guard(s_lock);
    s_windows.erase(window);
    if (s_foreground == window)
    {
        s_foreground = nullptr;
    }
    // Queued messages for the window are dropped with it.
    for (auto& [thread, queue] : s_queues)
    {
        for (auto it = queue.begin(); it != queue.end();)
        {
            it = it->hwnd == window ? queue.erase(it) : it + 1;
        }
    }
    delete window;
    return true;
}

intptr_t setWindowLong(HWND window, int32_t index, intptr_t value)
{
    std::lock_guard<std::mutex> guard(s_lock);
    if (!live(window) || index != GWL_WNDPROC || value == 0)
    {
        return 0;
    }
    const intptr_t previous = reinterpret_cast<intptr_t>(window->procedure);
    window->procedure = reinterpret_cast<WNDPROC>(value);
    return previous;
}

intptr_t getWindowLong(HWND window, int32_t index)
{
    std::lock_guard<std::mutex> guard(s_lock);
    return live(window) && index == GWL_WNDPROC ? reinterpret_cast<intptr_t>(window->procedure) : 0;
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
    {
        return false;
    }
    rect = {0, 0, window->iconic ? 0 : window->width, window->iconic ? 0 : window->height};
    return true;
}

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
    {
        return false;
    }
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
        {
            return false;
        }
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
            window->visible = true;
            window->iconic = true;
            if (s_foreground == window)
            {
                s_foreground = nullptr;
            }
            break;
        case SW_RESTORE:
        case SW_SHOWNORMAL:
        case SW_SHOW:
            window->visible = true;
            if (command != SW_SHOW)
            {
                window->iconic = false;
            }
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
    {
        procedure(window, WM_SIZE, kind, size);
    }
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
    auto queue = s_queues.find(currentThreadId());
    if (queue == s_queues.end())
    {
        return false;
    }
    const bool anyValue = first == 0 && last == 0;
    for (auto it = queue->second.begin(); it != queue->second.end(); ++it)
    {
        if ((window && it->hwnd != window) ||
            (!anyValue && (it->message < first || it->message > last)))
        {
            continue;
        }
        out = *it;
        if (remove & PM_REMOVE)
        {
            queue->second.erase(it);
        }
        return true;
    }
    return false;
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
    {
        return false;
    }
    window->width = width;
    window->height = height;
    window->iconic = false;
    post(window->thread, window, WM_ENTERSIZEMOVE, 0, 0);
    post(window->thread, window, WM_SIZE, SIZE_RESTORED, makeSizeParam(width, height));
    post(window->thread, window, WM_EXITSIZEMOVE, 0, 0);
    return true;
}
} // namespace Platform

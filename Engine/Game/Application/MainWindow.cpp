#include "Engine/Game/Application/MainWindow.h"

#include "Engine/Core/Messaging/MessageManager.h"
#include "Engine/Core/Settings/Runtime/CommandLine.h"
#include "Engine/Core/Settings/Runtime/Environment.h"
#include "Engine/Core/Thread/Sync.h"
#include "Engine/Game/Application/CoreMessages.h"
#include "Engine/Game/Application/PatchCheck.h"
#include "Engine/Game/Application/ShellSettings.h"
#include "Engine/Game/Application/ShellState.h"
#include "Engine/Game/Application/ShellText.h"
#include "Platform/System/Process.h"
#include "Platform/System/System.h"
#include "Platform/Window/Clipboard.h"

#include <cstring>

namespace km
{
using namespace Platform;

std::atomic<HWND> g_mainWindow{nullptr};
std::atomic<uint32_t> g_windowThreadId{0};
std::atomic<int32_t> g_windowKind{kWindowKindGame};
std::atomic<bool> g_eraseBackground{true};
std::atomic<bool> g_windowDestroyed{false};
HWND g_parentWindow = nullptr;
HWND g_nextClipboardViewer = nullptr;
ConsoleControls g_console;

namespace
{
constexpr uint32_t kVirtualKeyTab = 0x09;
constexpr uint32_t kVirtualKeyReturn = 0x0D;
constexpr uint32_t kConsoleInputMax = 1023;

// One cross-thread payload: its lock, its text(s) and whether its message waits on the queue.
struct TitlePayload
{
    CriticalSection lock;
    String title;
    bool posted = false;
};

struct InfoPayload
{
    CriticalSection lock;
    qvstl::vector<StringPair> entries;
    bool posted = false;
};

struct ConsolePayload
{
    CriticalSection lock;
    StringVector lines;
    bool posted = false;
};

TitlePayload& titlePayload()
{
    static TitlePayload s_payload;
    return s_payload;
}

InfoPayload& infoPayload()
{
    static InfoPayload s_payload;
    return s_payload;
}

ConsolePayload& consolePayload()
{
    static ConsolePayload s_payload;
    return s_payload;
}

Event& windowCreatedEvent()
{
    static Event s_event;
    static const bool s_created = s_event.create(false, false);
    (void)s_created;
    return s_event;
}

String& buildVersion()
{
    static String s_version("0");
    return s_version;
}

std::atomic<ConsoleExecutor> s_executor{nullptr};
std::atomic<ConsoleCompletion> s_completion{nullptr};
std::atomic<uint32_t> s_lastEraseColour{0};
std::atomic<bool> s_disableInput{false};
String s_className; // main thread: the registered class, for the tests' reset

constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b)
{
    return r | (g << 8) | (b << 16);
}

void windowSize(bool console, int32_t& width, int32_t& height)
{
    if (console)
    {
        width = 600;
        height = 800;
        return;
    }
    const WindowSettings& settings = shellWindowSettings();
    width = settings.Width ? int32_t(settings.Width) : 1280;
    height = settings.Height ? int32_t(settings.Height) : 720;
}

// The "parentHwnd" option's window, or null when absent, not a number or not a live window.
HWND optionParentWindow()
{
    const char* text = CommandLine::getOption("parentHwnd");
    if (!text)
        return nullptr;
    HWND parent = reinterpret_cast<HWND>(parseOptionHandle(text));
    return parent && isWindow(parent) ? parent : nullptr;
}

void frameSize(HWND window, int32_t& width, int32_t& height)
{
    WindowRect outer{}, client{};
    getWindowRect(window, outer);
    getClientRect(window, client);
    width = (outer.right - outer.left) - client.right;
    height = (outer.bottom - outer.top) - client.bottom;
}

void layoutConsole(int32_t width, int32_t height)
{
    const uint32_t flags = SWP_NOZORDER | SWP_NOACTIVATE;
    setWindowPos(g_console.list, ZOrder::Top, 0, 0, width, height - 400, flags);
    setWindowPos(g_console.input, ZOrder::Top, 0, height - 400, width, 17, flags);
    setWindowPos(g_console.button, ZOrder::Top, width - 80, height - 16, 80, 16, flags);
    for (int32_t i = 0; i < 3; ++i)
        setWindowPos(g_console.info[i], ZOrder::Top, 250 * i, height - 383,
                     i < 2 ? 250 : width - 500, 383, flags);
}

LRESULT consoleInputProcedure(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_KEYDOWN && (wParam == kVirtualKeyReturn || wParam == kVirtualKeyTab))
    {
        char text[kConsoleInputMax + 1];
        getWindowText(window, text, sizeof(text));
        if (wParam == kVirtualKeyReturn)
        {
            setWindowText(window, "");
            String command("ingame|");
            command.appendCString(text);
            if (ConsoleExecutor executor = s_executor.load())
                executor(command.c_str());
        }
        else if (ConsoleCompletion completion = s_completion.load())
        {
            String completed;
            StringVector candidates;
            if (completion(text, completed, candidates))
            {
                if (candidates.size() == 1)
                    completed.appendCString(" ");
                setWindowText(window, completed.c_str());
                sendMessage(window, EM_SETSEL, completed.size(), LPARAM(completed.size()));
            }
            if (!candidates.empty())
                pushConsoleLines(candidates.data(), uint32_t(candidates.size()));
        }
    }
    return callWindowProc(g_console.previousInputProcedure, window, message, wParam, lParam);
}

bool createConsoleControls(HWND window, int32_t width, int32_t height)
{
    g_console.list =
        createWindowEx(0, "LISTBOX", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_DISABLENOSCROLL,
                       0, 0, width, height - 400, window);
    g_console.input =
        createWindowEx(WS_EX_CLIENTEDGE, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0,
                       height - 400, width, 17, window);
    g_console.button = createWindowEx(0, "BUTTON", "Input", WS_CHILD | WS_VISIBLE, width - 80,
                                      height - 16, 80, 16, window);
    for (HWND& box : g_console.info)
        box = createWindowEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY, 0,
                             height - 383, 250, 383, window);
    if (!g_console.list || !g_console.input || !g_console.button)
        return false;
    layoutConsole(width, height);
    g_console.previousInputProcedure = reinterpret_cast<WNDPROC>(setWindowLong(
        g_console.input, GWL_WNDPROC, reinterpret_cast<intptr_t>(&consoleInputProcedure)));
    return true;
}

void takeTitle(HWND window)
{
    TitlePayload& payload = titlePayload();
    String title;
    payload.lock.lock();
    title = payload.title;
    payload.posted = false;
    payload.lock.unlock();
    setWindowText(window, title.c_str());
}

void showInfoPanel()
{
    if (!g_console.input)
        return;
    InfoPayload& payload = infoPayload();
    String texts[3];
    payload.lock.lock();
    const size_t count =
        payload.entries.size() < kMaxInfoEntries ? payload.entries.size() : kMaxInfoEntries;
    for (size_t i = 0; i < count; ++i)
    {
        String& text = texts[i / 26];
        text.appendCString(payload.entries[i].first.c_str());
        text.appendCString(": ");
        text.appendCString(payload.entries[i].second.c_str());
        text.appendCString("\r\n");
    }
    payload.posted = false;
    payload.lock.unlock();
    for (int i = 0; i < 3; ++i)
        setWindowText(g_console.info[i], texts[i].c_str());
}

void showConsoleLines()
{
    if (!g_console.list)
        return;
    const LRESULT selection = sendMessage(g_console.list, LB_GETCURSEL, 0, 0);
    const LRESULT before = sendMessage(g_console.list, LB_GETCOUNT, 0, 0);
    ConsolePayload& payload = consolePayload();
    StringVector lines;
    payload.lock.lock();
    lines.swap(payload.lines);
    payload.posted = false;
    payload.lock.unlock();
    for (const String& line : lines)
        sendMessage(g_console.list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    while (sendMessage(g_console.list, LB_GETCOUNT, 0, 0) > LRESULT(kMaxConsoleListLines))
        sendMessage(g_console.list, LB_DELETESTRING, 0, 0);
    const bool followLast =
        (selection != LB_ERR && selection == before - 1) || (selection == LB_ERR && !lines.empty());
    if (followLast)
        sendMessage(g_console.list, LB_SETCURSEL,
                    WPARAM(sendMessage(g_console.list, LB_GETCOUNT, 0, 0) - 1), 0);
}

void updateClipboard(HWND window)
{
    if (g_nextClipboardViewer)
        sendMessage(g_nextClipboardViewer, WM_DRAWCLIPBOARD, 0, 0);
    if (!isClipboardFormatAvailable(CF_UNICODETEXT) || !openClipboard(window))
        return;
    if (const char16_t* text = getClipboardData(CF_UNICODETEXT))
    {
        size_t count = 0;
        while (text[count])
            ++count;
        String utf8;
        clipboardTextToUtf8(text, count, utf8);
        auto* message = new CoreUpdateClipboardMessage();
        message->m_text.assign(utf8.c_str(), uint32_t(utf8.size()));
        MessageManager::queueMessage(message, 0.0f);
    }
    closeClipboard();
}

void leaveClipboardChain(HWND window)
{
    changeClipboardChain(window, g_nextClipboardViewer);
}
} // namespace

void computeWindowStyles(bool hasParent, uint32_t& style, uint32_t& exStyle)
{
    exStyle = 0;
    style = WS_OVERLAPPEDWINDOW;
    if (CommandLine::getOption("noBorder"))
        style = WS_POPUP;
    if (CommandLine::getOption("noResize"))
        style &= ~(WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
    if (CommandLine::getOption("noTaskbar"))
        exStyle |= WS_EX_TOOLWINDOW;
    if (CommandLine::getOption("alwaysOnTop"))
        exStyle |= WS_EX_TOPMOST;
    if (hasParent)
    {
        style = WS_CHILD;
        exStyle = 0;
    }
}

void requestMainWindow(bool console)
{
    shellWindowSettings();
    if (!console)
        shellDisplaySettings();
    Event& created = windowCreatedEvent();
    postThreadMessage(g_mainThreadId.load(), kMsgWindowRequest, currentThreadId(), console ? 1 : 0);
    waitForHandle(&created, -1);
}

void requestClientWindow()
{
    requestMainWindow(!shellRenderSettings().Enable);
}

bool createMainWindow(bool console, uint32_t requestingThreadId)
{
    g_windowThreadId.store(currentThreadId());
    if (!console)
        endAfrProcesses();
    int32_t width, height;
    windowSize(console, width, height);
    WindowSettings& settings = shellWindowSettings();
    const int32_t x = settings.PosX, y = settings.PosY;

    int32_t fullWidth = width, fullHeight = height;
    if (settings.FullscreenAutoSize)
        getDisplayMode(fullWidth, fullHeight);
    if (!console)
    {
        DxDisplaySettings& display = shellDisplaySettings();
        display.FullscreenWidth = uint32_t(fullWidth);
        display.FullscreenHeight = uint32_t(fullHeight);
    }

    const char* title = kProductTitle;
    s_className.assignCString(CommandLine::getOption("instanceName", title));
    if (console)
        g_windowKind.store(kWindowKindConsole);
    const uint32_t background =
        g_windowKind.load() == kWindowKindGame ? BRUSH_DC : BRUSH_WINDOW_COLOR;
    HWND window = nullptr;
    if (registerClass({s_className.c_str(), &windowProcedure, 8, 101, background}))
    {
        const bool hidden = settings.Hidden || settings.Minimized;
        g_parentWindow = optionParentWindow();
        uint32_t style, exStyle;
        computeWindowStyles(g_parentWindow != nullptr, style, exStyle);
        window = createWindowEx(exStyle, s_className.c_str(), title, style, x, y, width, height,
                                g_parentWindow);
        if (window)
        {
            int32_t frameWidth, frameHeight;
            frameSize(window, frameWidth, frameHeight);
            g_mainWindow.store(window);
            if (console)
                createConsoleControls(window, width, height);
            setWindowPos(window, hidden ? ZOrder::Bottom : ZOrder::Top, 0, 0, width + frameWidth,
                         height + frameHeight, SWP_NOMOVE | (hidden ? SWP_NOACTIVATE : 0));
            if (!hidden)
            {
                showWindow(window, SW_SHOWNORMAL);
                setFocus(window);
            }
            updateWindow(window);
            setMainWindow(window);
        }
    }
    if (!window)
    {
        windowCreatedEvent().set();
        postQuitMessage(0);
        return false;
    }
    if (requestingThreadId != currentThreadId())
        attachThreadInput(requestingThreadId, currentThreadId(), true);
    windowCreatedEvent().set();
    g_nextClipboardViewer = setClipboardViewer(window);
    return true;
}

void onCloseRequest()
{
    HWND window = g_mainWindow.load();
    if (shellWindowSettings().HibernateOnClose && window && isWindowVisible(window))
    {
        if (MessageManager* manager = currentMessageManager())
            manager->dispatchMessage(CoreHibernateMessage());
        return;
    }
    leaveClipboardChain(window);
    g_quitRequested.store(true);
    g_windowDestroyed.store(true);
}

void reparentMainWindow(HWND window, bool detach)
{
    HWND parent = detach ? nullptr : optionParentWindow();
    setParent(window, parent);
    g_parentWindow = parent;
    if (detach)
    {
        uint32_t style, exStyle;
        computeWindowStyles(false, style, exStyle);
        setWindowLong(window, GWL_STYLE, intptr_t(style));
        setWindowLong(window, GWL_EXSTYLE, intptr_t(exStyle));
    }
    int32_t width, height;
    windowSize(false, width, height);
    setWindowPos(window, ZOrder::Top, 0, 0, width, height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED |
                     (detach ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
    int32_t frameWidth, frameHeight;
    frameSize(window, frameWidth, frameHeight);
    setWindowPos(window, ZOrder::Top, 0, 0, width + frameWidth, height + frameHeight,
                 SWP_NOMOVE | SWP_NOZORDER);
}

LRESULT windowProcedure(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_DESTROY:
        leaveClipboardChain(window);
        if (!g_windowDestroyed.exchange(true))
            g_quitRequested.store(true);
        break;
    case WM_SIZE:
        if (g_console.list && wParam != SIZE_MINIMIZED)
            layoutConsole(int32_t(lParam & 0xFFFF), int32_t((lParam >> 16) & 0xFFFF));
        break;
    case WM_ACTIVATE:
    {
        const LRESULT result = defWindowProc(window, message, wParam, lParam);
        if (g_console.input)
            setFocus(g_console.input);
        return result;
    }
    case WM_CLOSE:
        if (!g_windowDestroyed.load())
            onCloseRequest();
        return 0;
    case WM_ERASEBKGND:
        if (!g_eraseBackground.load() && window == g_mainWindow.load())
            return 1;
        if (g_windowKind.load() == kWindowKindGame)
            s_lastEraseColour.store(shellUISettings().System == UISystem_None ? rgb(41, 41, 41)
                                                                              : rgb(0, 0, 0));
        break;
    case WM_COMMAND:
        if (g_console.button && lParam == reinterpret_cast<LPARAM>(g_console.button) &&
            ((wParam >> 16) & 0xFFFF) == 0)
        {
            s_disableInput.store(!s_disableInput.load());
        }
        else if ((wParam & 0xFFFF) == 2)
        {
            destroyWindow(window);
            g_windowDestroyed.store(true);
            return 0;
        }
        break;
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0)
        {
        case SC_CLOSE:
            // One close request per click: the default procedure would turn it into WM_CLOSE
            // and ask a second time.
            onCloseRequest();
            return 0;
        case SC_KEYMENU:
        case SC_SCREENSAVE:
        case SC_MONITORPOWER:
            return 0;
        default:
            break;
        }
        break;
    case WM_TIMER:
        checkWatchedProcesses();
        break;
    case WM_DRAWCLIPBOARD:
        updateClipboard(window);
        return 0;
    case WM_CHANGECBCHAIN:
        if (reinterpret_cast<HWND>(wParam) == g_nextClipboardViewer)
            g_nextClipboardViewer = reinterpret_cast<HWND>(lParam);
        else if (g_nextClipboardViewer)
            sendMessage(g_nextClipboardViewer, message, wParam, lParam);
        return 0;
    case kMsgSetTitle:
        takeTitle(window);
        break;
    case kMsgSetInfoPanel:
        showInfoPanel();
        break;
    case kMsgConsoleLines:
        showConsoleLines();
        break;
    case kMsgReparent:
        reparentMainWindow(window, wParam != 0);
        return 0;
    case kMsgGameStarted:
    {
        setWindowLong(window, GWL_STYLE,
                      intptr_t((uint32_t(getWindowLong(window, GWL_STYLE)) | WS_MINIMIZEBOX) &
                               ~(WS_VISIBLE | WS_MINIMIZE)));
        const WindowSettings& settings = shellWindowSettings();
        if (settings.Minimized && !settings.Hidden)
            showWindow(window, SW_SHOWMINNOACTIVE);
        break;
    }
    case kMsgPing:
        g_pingRequested.store(true);
        break;
    case kMsgPriorityNormal:
        setProcessPriorityClass(ProcessPriority_Normal);
        break;
    case kMsgPriorityBackground:
        // Background mode begins and ends at once on the platform, leaving below normal.
        setProcessPriorityClass(ProcessPriority_BelowNormal);
        break;
    case kMsgLeaveClipboardAndQuit:
        leaveClipboardChain(window);
        g_quitRequested.store(true);
        return 0;
    case kMsgRestore:
        showWindow(window, SW_RESTORE);
        return 0;
    default:
        break;
    }
    return defWindowProc(window, message, wParam, lParam);
}

void setWindowTitle(const char* text)
{
    TitlePayload& payload = titlePayload();
    payload.lock.lock();
    if (!String::equalsCString(payload.title, text ? text : ""))
    {
        payload.title.assignCString(text ? text : "");
        if (!payload.posted)
            payload.posted = postMessage(g_mainWindow.load(), kMsgSetTitle, 0, 0);
    }
    payload.lock.unlock();
}

void setInfoPanel(const StringPair* entries, uint32_t count)
{
    if (isIconic(g_mainWindow.load()))
        return;
    InfoPayload& payload = infoPayload();
    payload.lock.lock();
    bool same = payload.entries.size() == count;
    for (uint32_t i = 0; same && i < count; ++i)
        same = String::equals(payload.entries[i].first, entries[i].first) &&
               String::equals(payload.entries[i].second, entries[i].second);
    if (!same)
    {
        payload.entries.clear();
        for (uint32_t i = 0; i < count; ++i)
            payload.entries.push_back(entries[i]);
        if (!payload.posted)
            payload.posted = postMessage(g_mainWindow.load(), kMsgSetInfoPanel, 0, 0);
    }
    payload.lock.unlock();
}

void setInfoPanelWithVersion(const StringPair* entries, uint32_t count)
{
    qvstl::vector<StringPair> list;
    for (uint32_t i = 0; i < count; ++i)
        list.push_back(entries[i]);
    list.push_back(StringPair{String("Version"), buildVersion()});
    setInfoPanel(list.data(), uint32_t(list.size()));
}

void pushConsoleLines(const String* lines, uint32_t count)
{
    ConsolePayload& payload = consolePayload();
    payload.lock.lock();
    for (uint32_t i = 0; i < count; ++i)
        payload.lines.push_back(lines[i]);
    if (payload.lines.size() > kMaxPendingConsoleLines)
        payload.lines.erase(payload.lines.begin(),
                            payload.lines.begin() +
                                (payload.lines.size() - kMaxPendingConsoleLines));
    if (!payload.posted)
        payload.posted = postMessage(g_mainWindow.load(), kMsgConsoleLines, 0, 0);
    payload.lock.unlock();
}

void setConsoleHandlers(ConsoleExecutor executor, ConsoleCompletion completion)
{
    s_executor.store(executor);
    s_completion.store(completion);
}

void setBuildVersionText(const char* text)
{
    buildVersion().assignCString(text ? text : "");
}

uint32_t lastEraseColour()
{
    return s_lastEraseColour.load();
}

bool consoleInputDisabled()
{
    return s_disableInput.load();
}

void resetMainWindowState()
{
    if (HWND window = g_mainWindow.exchange(nullptr))
    {
        g_windowDestroyed.store(true); // a destroy here is no user's close
        destroyWindow(window);
    }
    if (!s_className.empty())
        unregisterClass(s_className.c_str());
    s_className.clear();
    g_console = ConsoleControls();
    g_windowThreadId.store(0);
    g_windowKind.store(kWindowKindGame);
    g_eraseBackground.store(true);
    g_windowDestroyed.store(false);
    g_parentWindow = nullptr;
    g_nextClipboardViewer = nullptr;
    s_disableInput.store(false);
    titlePayload().title.clear();
    titlePayload().posted = false;
    infoPayload().entries.clear();
    infoPayload().posted = false;
    consolePayload().lines.clear();
    consolePayload().posted = false;
    windowCreatedEvent().reset();
    setMainWindow(nullptr);
}

} // namespace km

// The main window: creation, sizes and styles, the private messages and their payloads, closing,
// the erase colour and the clipboard.
#include "Engine/Game/Application/CoreMessages.h"
#include "Engine/Game/Application/MainWindow.h"
#include "Engine/Game/Application/ShellSettings.h"
#include "Engine/Game/Application/ShellState.h"
#include "ShellTestSupport.h"

#include "Engine/Core/Messaging/MessageManager.h"
#include "Platform/System/Process.h"
#include "Platform/System/System.h"
#include "Platform/Window/Clipboard.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace km;
using namespace Platform;
using km::test::setCommandLine;

namespace
{
void resetWindowSettings()
{
    WindowSettings& s = shellWindowSettings();
    s.PosX = s.PosY = 0;
    s.Width = s.Height = 0;
    s.FullscreenAutoSize = s.HibernateOnClose = s.Hidden = s.Minimized = false;
}

struct CoreListener final : MessageListener
{
    void onMessage(const Message& message) override { hashes.push_back(message.typeHash()); }
    std::vector<uint32_t> hashes;
};

class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MessageManager::createDefault();
        setCommandLine({});
        resetMainWindowState();
        resetWindowSettings();
        shellUISettings().System = UISystem_Flow;
        g_quitRequested.store(false);
        g_pingRequested.store(false);
        drain();
    }
    void TearDown() override
    {
        resetMainWindowState();
        resetWindowSettings();
        g_quitRequested.store(false);
        drain();
    }
    // Runs this thread's queue; answers the number of messages of the given value seen.
    static int drain(uint32_t count = 0)
    {
        int seen = 0;
        MSG msg;
        while (peekMessage(msg, nullptr, 0, 0, PM_REMOVE))
        {
            seen += count && msg.message == count;
            dispatchMessage(msg);
        }
        return seen;
    }
    static void clientSize(HWND window, int32_t& width, int32_t& height)
    {
        WindowRect rect{};
        getClientRect(window, rect);
        width = rect.right;
        height = rect.bottom;
    }
    static std::string text(HWND window)
    {
        char buffer[8192];
        getWindowText(window, buffer, sizeof(buffer));
        return buffer;
    }
};
} // namespace

TEST_F(MainWindowTest, TheClientAreaHasExactlyTheRequestedSize)
{
    struct Case
    {
        uint32_t width, height;
        int32_t expectedWidth, expectedHeight;
    };
    for (const Case c : {Case{0, 0, 1280, 720}, Case{800, 600, 800, 600}, Case{0, 500, 1280, 500}})
    {
        resetMainWindowState();
        shellWindowSettings().Width = c.width;
        shellWindowSettings().Height = c.height;
        shellWindowSettings().PosX = 30;
        ASSERT_TRUE(createMainWindow(false, currentThreadId()));
        HWND window = g_mainWindow.load();
        int32_t w, h;
        clientSize(window, w, h);
        EXPECT_EQ(w, c.expectedWidth);
        EXPECT_EQ(h, c.expectedHeight);
        WindowRect outer{};
        getWindowRect(window, outer);
        EXPECT_EQ(outer.left, 30);
        EXPECT_GT(outer.right - outer.left, w); // the frame is around it
        EXPECT_TRUE(isWindowVisible(window));
        EXPECT_EQ(getZOrder(window), ZOrder::Top);
        EXPECT_EQ(text(window), kProductTitle);
        EXPECT_EQ(getClassBackground(kProductTitle), BRUSH_DC);
        EXPECT_EQ(shellDisplaySettings().FullscreenWidth, uint32_t(c.expectedWidth));
    }
    resetMainWindowState();
    shellWindowSettings().FullscreenAutoSize = true;
    setDisplayMode(2560, 1440);
    setCommandLine({"-instanceName", "KelmorTwo"});
    ASSERT_TRUE(createMainWindow(false, currentThreadId()));
    EXPECT_EQ(shellDisplaySettings().FullscreenWidth, 2560u);
    EXPECT_EQ(shellDisplaySettings().FullscreenHeight, 1440u);
    EXPECT_EQ(getClassBackground("KelmorTwo"), BRUSH_DC);
    setDisplayMode(1920, 1080);
}

TEST_F(MainWindowTest, StyleOptions)
{
    struct Case
    {
        std::vector<const char*> options;
        bool parent;
        uint32_t style, exStyle;
    };
    const Case cases[] = {
        {{}, false, WS_OVERLAPPEDWINDOW, 0},
        {{"-noBorder"}, false, WS_POPUP, 0},
        {{"-noBorder", "-noResize"}, false, WS_POPUP, 0},
        {{"-noResize"}, false, WS_CAPTION | WS_SYSMENU, 0},
        {{"-noTaskbar"}, false, WS_OVERLAPPEDWINDOW, WS_EX_TOOLWINDOW},
        {{"-alwaysOnTop", "-noTaskbar"},
         false,
         WS_OVERLAPPEDWINDOW,
         WS_EX_TOPMOST | WS_EX_TOOLWINDOW},
        {{"-noBorder", "-alwaysOnTop", "-noTaskbar"}, true, WS_CHILD, 0},
    };
    for (const Case& c : cases)
    {
        std::vector<const char*> argv{"kelmor"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        CommandLine::reset();
        CommandLine(int32_t(argv.size()), argv.data());
        uint32_t style = 1, exStyle = 1;
        computeWindowStyles(c.parent, style, exStyle);
        EXPECT_EQ(style, c.style) << argv.size();
        EXPECT_EQ(exStyle, c.exStyle) << argv.size();
    }
}

TEST_F(MainWindowTest, AParentHwndMakesAChildAndAnUnknownHandleIsIgnored)
{
    registerClass({"KelmorHost", &defWindowProc, 0, 0, 0});
    HWND host = createWindowEx(0, "KelmorHost", "host", WS_POPUP, 0, 0, 2000, 2000, nullptr);
    const std::string handle = std::to_string(reinterpret_cast<uintptr_t>(host));
    setCommandLine({"-parentHwnd", handle.c_str(), "-alwaysOnTop"});
    ASSERT_TRUE(createMainWindow(false, currentThreadId()));
    HWND window = g_mainWindow.load();
    EXPECT_EQ(getParent(window), host);
    EXPECT_EQ(g_parentWindow, host);
    EXPECT_EQ(uint32_t(getWindowLong(window, GWL_STYLE)) & WS_CHILD, WS_CHILD);
    EXPECT_EQ(getWindowLong(window, GWL_EXSTYLE), 0);

    // 0x8004 detaches (and the styles return) or attaches again.
    sendMessage(window, kMsgReparent, 1, 0);
    EXPECT_EQ(getParent(window), nullptr);
    EXPECT_EQ(uint32_t(getWindowLong(window, GWL_STYLE)) & WS_CAPTION, WS_CAPTION);
    EXPECT_EQ(getWindowLong(window, GWL_EXSTYLE), intptr_t(WS_EX_TOPMOST));
    EXPECT_TRUE(isWindowVisible(window));
    int32_t w, h;
    clientSize(window, w, h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    sendMessage(window, kMsgReparent, 0, 0);
    EXPECT_EQ(getParent(window), host);
    EXPECT_FALSE(isWindowVisible(window));
    resetMainWindowState();

    for (const char* value : {"12345", "not-a-number", "0"})
    {
        setCommandLine({"-parentHwnd", value});
        ASSERT_TRUE(createMainWindow(false, currentThreadId()));
        EXPECT_EQ(getParent(g_mainWindow.load()), nullptr) << value;
        resetMainWindowState();
    }
    destroyWindow(host);
    unregisterClass("KelmorHost");
}

TEST_F(MainWindowTest, HiddenAndMinimizedWindowsStayBackUntilTheGameStarts)
{
    struct Case
    {
        bool hidden, minimized;
        bool shownMinimized;
    };
    for (const Case c : {Case{true, false, false}, Case{false, true, true}, Case{true, true, false},
                         Case{false, false, false}})
    {
        resetMainWindowState();
        shellWindowSettings().Hidden = c.hidden;
        shellWindowSettings().Minimized = c.minimized;
        ASSERT_TRUE(createMainWindow(false, currentThreadId()));
        HWND window = g_mainWindow.load();
        const bool back = c.hidden || c.minimized;
        EXPECT_EQ(isWindowVisible(window), !back);
        EXPECT_EQ(getZOrder(window), back ? ZOrder::Bottom : ZOrder::Top);
        EXPECT_EQ(getForegroundWindow() == window, !back);
        postMessage(window, kMsgGameStarted, 0, 0);
        drain();
        EXPECT_EQ(isIconic(window), c.shownMinimized);
        EXPECT_NE(uint32_t(getWindowLong(window, GWL_STYLE)) & WS_MINIMIZEBOX, 0u);
    }
}

TEST_F(MainWindowTest, TheConsoleWindowLaysItsControlsOut)
{
    ASSERT_TRUE(createMainWindow(true, currentThreadId()));
    HWND window = g_mainWindow.load();
    EXPECT_EQ(g_windowKind.load(), kWindowKindConsole);
    EXPECT_EQ(getClassBackground(kProductTitle), BRUSH_WINDOW_COLOR);
    int32_t w, h;
    clientSize(window, w, h);
    EXPECT_EQ(w, 600);
    EXPECT_EQ(h, 800);
    auto rectOf = [](HWND control)
    {
        WindowRect r{};
        getWindowRect(control, r);
        return r;
    };
    EXPECT_EQ(rectOf(g_console.list).bottom, 400);
    EXPECT_EQ(rectOf(g_console.input).top, 400);
    EXPECT_EQ(rectOf(g_console.button).left, 520);
    EXPECT_EQ(rectOf(g_console.info[2]).left, 500);
    simulateUserResize(window, 1000, 900);
    drain();
    EXPECT_EQ(rectOf(g_console.list).bottom, 500);
    EXPECT_EQ(rectOf(g_console.info[2]).right - rectOf(g_console.info[2]).left, 500);
    EXPECT_EQ(rectOf(g_console.info[1]).left, 250);
    EXPECT_EQ(rectOf(g_console.info[1]).top, 900 - 383);

    // The button toggles "disable-input".
    EXPECT_FALSE(consoleInputDisabled());
    sendMessage(window, WM_COMMAND, 0, reinterpret_cast<LPARAM>(g_console.button));
    EXPECT_TRUE(consoleInputDisabled());
}

TEST_F(MainWindowTest, TitlesPostOnceUntilConsumedAndShowTheLast)
{
    ASSERT_TRUE(createMainWindow(false, currentThreadId()));
    HWND window = g_mainWindow.load();
    drain();
    setWindowTitle("Lap 1");
    setWindowTitle("Lap 2");
    EXPECT_EQ(drain(kMsgSetTitle), 1);
    EXPECT_EQ(text(window), "Lap 2");
    setWindowTitle("Lap 2");
    EXPECT_EQ(drain(kMsgSetTitle), 0);
    setWindowTitle("Lap 3");
    EXPECT_EQ(drain(kMsgSetTitle), 1);
    EXPECT_EQ(text(window), "Lap 3");
}

TEST_F(MainWindowTest, TheInfoPanelShowsAtMost78EntriesInThreeBoxes)
{
    ASSERT_TRUE(createMainWindow(true, currentThreadId()));
    drain();
    std::vector<StringPair> entries;
    for (int i = 0; i < 80; ++i)
        entries.push_back(StringPair{String(("n" + std::to_string(i)).c_str()),
                                     String(("v" + std::to_string(i)).c_str())});
    setInfoPanel(entries.data(), uint32_t(entries.size()));
    setInfoPanel(entries.data(), uint32_t(entries.size()));
    EXPECT_EQ(drain(kMsgSetInfoPanel), 1);
    const std::string first = text(g_console.info[0]);
    EXPECT_EQ(first.rfind("n0: v0\r\nn1: v1\r\n", 0), 0u);
    EXPECT_NE(first.find("n25: v25\r\n"), std::string::npos);
    EXPECT_EQ(first.find("n26"), std::string::npos);
    EXPECT_EQ(text(g_console.info[1]).rfind("n26: v26\r\n", 0), 0u);
    const std::string third = text(g_console.info[2]);
    EXPECT_NE(third.find("n77: v77\r\n"), std::string::npos);
    EXPECT_EQ(third.find("n78"), std::string::npos);
    // The same list posts nothing; a minimised window takes nothing.
    setInfoPanel(entries.data(), uint32_t(entries.size()));
    EXPECT_EQ(drain(kMsgSetInfoPanel), 0);
    setBuildVersionText("1.0.7");
    setInfoPanelWithVersion(entries.data(), 1);
    drain();
    EXPECT_EQ(text(g_console.info[0]), "n0: v0\r\nVersion: 1.0.7\r\n");
    showWindow(g_mainWindow.load(), SW_MINIMIZE);
    setInfoPanel(entries.data(), 3);
    EXPECT_EQ(drain(kMsgSetInfoPanel), 0);
}

TEST_F(MainWindowTest, ConsoleLinesKeepTheNewestAndFollowTheLastLine)
{
    ASSERT_TRUE(createMainWindow(true, currentThreadId()));
    drain();
    std::vector<String> lines;
    for (int i = 0; i < 2500; ++i)
        lines.push_back(String(("line " + std::to_string(i)).c_str()));
    pushConsoleLines(lines.data(), 1200);
    pushConsoleLines(lines.data() + 1200, 1300);
    EXPECT_EQ(drain(kMsgConsoleLines), 1);
    EXPECT_EQ(sendMessage(g_console.list, LB_GETCOUNT, 0, 0), LRESULT(kMaxConsoleListLines));
    char buffer[64];
    sendMessage(g_console.list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(buffer));
    EXPECT_STREQ(buffer, "line 1500");
    EXPECT_EQ(sendMessage(g_console.list, LB_GETCURSEL, 0, 0), 999); // followed the new last line
    // A selection away from the last line stays where it is.
    sendMessage(g_console.list, LB_SETCURSEL, 10, 0);
    pushConsoleLines(lines.data(), 2);
    drain();
    EXPECT_EQ(sendMessage(g_console.list, LB_GETCURSEL, 0, 0), 8); // two oldest lines dropped
}

TEST_F(MainWindowTest, ConsoleInputGoesToTheExecutorAndCompletes)
{
    static std::vector<std::string> s_commands;
    s_commands.clear();
    setConsoleHandlers([](const char* command) { s_commands.push_back(command); },
                       [](const char* text, String& completed, StringVector& candidates)
                       {
                           if (std::string(text) != "sp")
                               return false;
                           completed.assignCString("speed");
                           candidates.push_back(String("speed"));
                           return true;
                       });
    ASSERT_TRUE(createMainWindow(true, currentThreadId()));
    drain();
    setWindowText(g_console.input, "sp");
    sendMessage(g_console.input, WM_KEYDOWN, 0x09, 0);
    EXPECT_EQ(text(g_console.input), "speed ");
    drain();
    EXPECT_EQ(sendMessage(g_console.list, LB_GETCOUNT, 0, 0), 1);
    sendMessage(g_console.input, WM_KEYDOWN, 0x0D, 0);
    EXPECT_EQ(text(g_console.input), "");
    ASSERT_EQ(s_commands.size(), 1u);
    EXPECT_EQ(s_commands[0], "ingame|speed ");
    setConsoleHandlers(nullptr, nullptr);
}

TEST_F(MainWindowTest, ClosingHibernatesOrQuits)
{
    CoreListener listener;
    MessageManager& manager = *currentMessageManager();
    manager.registerListener(fieldNameHash("Core"), &listener);

    shellWindowSettings().HibernateOnClose = true;
    ASSERT_TRUE(createMainWindow(false, currentThreadId()));
    HWND window = g_mainWindow.load();
    simulateUserClose(window);
    drain();
    sendMessage(window, WM_CLOSE, 0, 0);
    ASSERT_EQ(listener.hashes.size(), 2u);
    EXPECT_EQ(listener.hashes[0], fieldNameHash("CoreHibernateMessage"));
    EXPECT_FALSE(g_quitRequested.load());
    EXPECT_FALSE(g_windowDestroyed.load());

    shellWindowSettings().HibernateOnClose = false;
    simulateUserClose(window);
    drain();
    EXPECT_EQ(listener.hashes.size(), 2u);
    EXPECT_TRUE(g_quitRequested.load());
    EXPECT_TRUE(g_windowDestroyed.load());
    EXPECT_TRUE(isWindow(window)); // the game ends the process; the window is not destroyed
    manager.unregisterListener(fieldNameHash("Core"), &listener);
}

TEST_F(MainWindowTest, PrivateRequestsFromTheController)
{
    ASSERT_TRUE(createMainWindow(false, currentThreadId()));
    HWND window = g_mainWindow.load();
    postMessage(window, kMsgPing, 0, 0);
    drain();
    EXPECT_TRUE(g_pingRequested.load());
    showWindow(window, SW_MINIMIZE);
    postMessage(window, kMsgRestore, 0, 0);
    drain();
    EXPECT_FALSE(isIconic(window));
    postMessage(window, kMsgPriorityBackground, 0, 0);
    drain();
    EXPECT_EQ(getProcessPriorityClass(), ProcessPriority_BelowNormal);
    postMessage(window, kMsgPriorityNormal, 0, 0);
    drain();
    if (::geteuid() == 0) // raising the priority again needs the privilege
    {
        EXPECT_EQ(getProcessPriorityClass(), ProcessPriority_Normal);
    }
    postMessage(window, kMsgLeaveClipboardAndQuit, 0, 0);
    drain();
    EXPECT_TRUE(g_quitRequested.load());
    // The cancel command destroys the window and counts as one quit request.
    g_quitRequested.store(false);
    sendMessage(window, WM_COMMAND, 2, 0);
    EXPECT_FALSE(isWindow(window));
    EXPECT_TRUE(g_windowDestroyed.load());
    EXPECT_TRUE(g_quitRequested.load());
    g_mainWindow.store(nullptr);
}

TEST_F(MainWindowTest, TheGameWindowErasesOnlyUntilTheFirstFrame)
{
    ASSERT_TRUE(createMainWindow(false, currentThreadId()));
    HWND window = g_mainWindow.load();
    shellUISettings().System = UISystem_None;
    EXPECT_EQ(sendMessage(window, WM_ERASEBKGND, 0, 0), 1);
    EXPECT_EQ(lastEraseColour(), 0x292929u);
    shellUISettings().System = UISystem_Flow;
    sendMessage(window, WM_ERASEBKGND, 0, 0);
    EXPECT_EQ(lastEraseColour(), 0u);
    g_eraseBackground.store(false);
    shellUISettings().System = UISystem_None;
    EXPECT_EQ(sendMessage(window, WM_ERASEBKGND, 0, 0), 1);
    EXPECT_EQ(lastEraseColour(), 0u); // nothing erased
}

TEST_F(MainWindowTest, ClipboardTextIsQueuedAsUtf8)
{
    MessageManager& manager = *currentMessageManager();
    manager.clearQueue();
    ASSERT_TRUE(createMainWindow(false, currentThreadId()));
    const char16_t text[] = {u'G', u'o', 0xD83D, u'!', 0};
    setClipboardText(text, 4);
    drain();
    Message* queued = manager.queueHead();
    ASSERT_NE(queued, nullptr);
    EXPECT_EQ(queued->typeHash(), fieldNameHash("CoreUpdateClipboardMessage"));
    EXPECT_EQ(queued->dueTime(), manager.queueClock());
    EXPECT_STREQ(static_cast<CoreUpdateClipboardMessage*>(queued)->m_text.c_str(),
                 "Go\xef\xbf\xbd!");
    EXPECT_EQ(queued->getType(), &CoreUpdateClipboardMessage::s_typeInfo);
    manager.clearQueue();
    clearClipboard();
    drain();
    EXPECT_EQ(manager.queueHead(), nullptr); // no text: nothing queued
}

TEST_F(MainWindowTest, ACreationFailureSetsTheEventAndPostsQuit)
{
    registerClass({kProductTitle, &defWindowProc, 0, 0, 0}); // the class name is taken
    EXPECT_FALSE(createMainWindow(false, currentThreadId()));
    EXPECT_EQ(g_mainWindow.load(), nullptr);
    MSG msg;
    ASSERT_TRUE(peekMessage(msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    unregisterClass(kProductTitle);
    // The waiting game thread is released.
    g_mainThreadId.store(currentThreadId());
    postThreadMessage(currentThreadId(), WM_USER, 0, 0); // requestMainWindow posts its own too
    std::thread requester([] { requestMainWindow(true); });
    requester.join();
    ASSERT_TRUE(peekMessage(msg, nullptr, kMsgWindowRequest, kMsgWindowRequest, PM_REMOVE));
    EXPECT_EQ(msg.lParam, 1);
}

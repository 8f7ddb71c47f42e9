// Classes, styles and frames, z-order, timers, blocking message reads, the built-in list box,
// the clipboard chain and the system-parameter store of the headless desktop.
#include "Platform/System/System.h"
#include "Platform/Window/Clipboard.h"
#include "Platform/Window/SystemParameters.h"
#include "Platform/Window/Window.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace Platform;

namespace
{
std::vector<MSG> s_received;

LRESULT recordingProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    s_received.push_back({window, message, wParam, lParam, 0});
    return defWindowProc(window, message, wParam, lParam);
}

struct ClassGuard
{
    explicit ClassGuard(const char* name, uint32_t background = BRUSH_DC) : name(name)
    {
        registerClass({name, &recordingProc, 8, 101, background});
    }
    ~ClassGuard() { unregisterClass(name); }
    const char* name;
};
} // namespace

TEST(Desktop, ClassesAreRegisteredOnceAndKeepTheirBackground)
{
    ClassGuard guard("KelmorTestClass", BRUSH_WINDOW_COLOR);
    EXPECT_EQ(registerClass({"KelmorTestClass", &recordingProc, 0, 0, 0}), 0);
    EXPECT_EQ(registerClass({nullptr, &recordingProc, 0, 0, 0}), 0);
    EXPECT_EQ(getClassBackground("KelmorTestClass"), BRUSH_WINDOW_COLOR);
    EXPECT_EQ(createWindowEx(0, "NoSuchClass", "t", 0, 0, 0, 10, 10, nullptr), nullptr);
}

TEST(Desktop, TheFrameFollowsTheStyleAndTheClientAreaIsWhatIsLeft)
{
    struct Case
    {
        uint32_t style;
        uint32_t exStyle;
        int32_t frameWidth;
        int32_t frameHeight;
    };
    for (const Case c : {Case{WS_OVERLAPPEDWINDOW, 0, 16, 39}, Case{WS_POPUP, 0, 0, 0},
                         Case{WS_CHILD, 0, 0, 0}, Case{WS_CAPTION | WS_SYSMENU, 0, 6, 29},
                         Case{WS_OVERLAPPEDWINDOW, WS_EX_TOOLWINDOW, 16, 33}})
    {
        int32_t w, h;
        frameSizeOfStyle(c.style, c.exStyle, w, h);
        EXPECT_EQ(w, c.frameWidth);
        EXPECT_EQ(h, c.frameHeight);
    }
    ClassGuard guard("KelmorFrameClass");
    HWND window =
        createWindowEx(0, "KelmorFrameClass", "t", WS_OVERLAPPEDWINDOW, 10, 20, 816, 639, nullptr);
    ASSERT_NE(window, nullptr);
    WindowRect client{}, outer{};
    ASSERT_TRUE(getClientRect(window, client));
    ASSERT_TRUE(getWindowRect(window, outer));
    EXPECT_EQ(client.right, 800);
    EXPECT_EQ(client.bottom, 600);
    EXPECT_EQ(outer.left, 10);
    EXPECT_EQ(outer.bottom - outer.top, 639);
    // A style change keeps the outer rectangle.
    setWindowLong(window, GWL_STYLE, WS_POPUP);
    getClientRect(window, client);
    EXPECT_EQ(client.right, 816);
    EXPECT_EQ(getWindowLong(window, GWL_STYLE) & WS_POPUP, intptr_t(WS_POPUP));
    // setWindowPos sizes the outer rectangle and reorders.
    s_received.clear();
    ASSERT_TRUE(setWindowPos(window, ZOrder::Bottom, 0, 0, 300, 200,
                             SWP_NOMOVE | SWP_NOACTIVATE | SWP_SHOWWINDOW));
    getWindowRect(window, outer);
    EXPECT_EQ(outer.left, 10);
    EXPECT_EQ(outer.right - outer.left, 300);
    EXPECT_EQ(getZOrder(window), ZOrder::Bottom);
    EXPECT_TRUE(isWindowVisible(window));
    EXPECT_NE(getForegroundWindow(), window);
    ASSERT_FALSE(s_received.empty());
    EXPECT_EQ(s_received.back().message, WM_SIZE);
    setWindowLong(window, GWL_EXSTYLE, WS_EX_TOPMOST);
    EXPECT_EQ(getZOrder(window), ZOrder::TopMost);
    destroyWindow(window);
}

TEST(Desktop, ParentsTextsAndTheDefaultProcedure)
{
    ClassGuard guard("KelmorParentClass");
    HWND parent =
        createWindowEx(0, "KelmorParentClass", "Parent", WS_POPUP, 0, 0, 100, 100, nullptr);
    HWND child = createWindowEx(0, "KelmorParentClass", "Child", WS_CHILD, 0, 0, 10, 10, parent);
    EXPECT_EQ(getParent(child), parent);
    EXPECT_EQ(setParent(child, nullptr), parent);
    EXPECT_EQ(getParent(child), nullptr);
    setParent(child, parent);
    ASSERT_TRUE(setWindowText(parent, "Kelmor title"));
    char text[8];
    EXPECT_EQ(getWindowText(parent, text, sizeof(text)), 7);
    EXPECT_STREQ(text, "Kelmor ");
    // WM_CLOSE through the default procedure destroys the window and its children.
    sendMessage(parent, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(isWindow(parent));
    EXPECT_FALSE(isWindow(child));
    EXPECT_EQ(createWindowEx(0, "KelmorParentClass", "x", WS_CHILD, 0, 0, 1, 1, parent), nullptr);
}

TEST(Desktop, ThreadTimersFireAsThreadMessagesWhenNothingElseWaits)
{
    ManualClock clock(1000000000ull);
    setClock(&clock);
    ASSERT_EQ(setTimer(nullptr, 2000, 1000), 2000u);
    MSG msg;
    EXPECT_FALSE(peekMessage(msg, nullptr, 0, 0, PM_REMOVE));
    clock.advanceMilliseconds(1000);
    postThreadMessage(currentThreadId(), WM_USER, 0, 0);
    ASSERT_TRUE(getMessage(msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_USER); // queued messages come before timers
    ASSERT_TRUE(getMessage(msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(msg.hwnd, nullptr);
    EXPECT_EQ(msg.wParam, 2000u);
    EXPECT_FALSE(peekMessage(msg, nullptr, 0, 0, PM_REMOVE)); // rearmed for the next second
    // Filtering by value skips the timer.
    clock.advanceMilliseconds(1000);
    EXPECT_FALSE(peekMessage(msg, nullptr, WM_APP + 7, WM_APP + 7, PM_REMOVE));
    EXPECT_TRUE(killTimer(nullptr, 2000));
    EXPECT_FALSE(peekMessage(msg, nullptr, 0, 0, PM_REMOVE));
    setClock(nullptr);
}

TEST(Desktop, GetMessageWaitsForAPostAndAnswersFalseForQuit)
{
    const uint32_t self = currentThreadId();
    std::thread poster(
        [self]
        {
            sleep(20, false);
            postThreadMessage(self, WM_APP + 7, 42, 1);
        });
    MSG msg;
    ASSERT_TRUE(getMessage(msg, nullptr, WM_APP + 7, WM_APP + 7));
    EXPECT_EQ(msg.wParam, 42u);
    poster.join();
    EXPECT_FALSE(waitMessage(5));
    postThreadMessage(self, WM_USER, 0, 0);
    EXPECT_TRUE(waitMessage(0xFFFFFFFFu));
    EXPECT_FALSE(waitMessage(5, WM_APP, WM_APP)); // another value does not end the wait
    ASSERT_TRUE(peekMessage(msg, nullptr, 0, 0, PM_REMOVE));
    postQuitMessage(3);
    EXPECT_FALSE(getMessage(msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
}

TEST(Desktop, TheBuiltInListBoxKeepsLinesAndASelection)
{
    ClassGuard guard("KelmorListOwner");
    HWND owner = createWindowEx(0, "KelmorListOwner", "o", WS_POPUP, 0, 0, 10, 10, nullptr);
    HWND list = createWindowEx(0, "LISTBOX", "", WS_CHILD | WS_VSCROLL, 0, 0, 10, 10, owner);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(sendMessage(list, LB_GETCURSEL, 0, 0), LB_ERR);
    for (const char* line : {"one", "two", "three"})
        sendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
    EXPECT_EQ(sendMessage(list, LB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(sendMessage(list, LB_SETCURSEL, 2, 0), 2);
    sendMessage(list, LB_DELETESTRING, 0, 0);
    EXPECT_EQ(sendMessage(list, LB_GETCURSEL, 0, 0), 1);
    char text[16];
    EXPECT_EQ(sendMessage(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(text)), 3);
    EXPECT_STREQ(text, "two");
    HWND edit = createWindowEx(0, "EDIT", "", WS_CHILD, 0, 0, 10, 10, owner);
    setWindowText(edit, "typed");
    EXPECT_EQ(getWindowText(edit, text, sizeof(text)), 5);
    destroyWindow(owner);
    EXPECT_FALSE(isWindow(list));
}

TEST(Desktop, ClipboardChainAndUnicodeText)
{
    ClassGuard guard("KelmorViewer");
    HWND first = createWindowEx(0, "KelmorViewer", "a", WS_POPUP, 0, 0, 1, 1, nullptr);
    HWND second = createWindowEx(0, "KelmorViewer", "b", WS_POPUP, 0, 0, 1, 1, nullptr);
    HWND nextOfFirst = setClipboardViewer(first);
    EXPECT_EQ(setClipboardViewer(second), first);
    s_received.clear();
    setClipboardText(u"h\u00e9", 2);
    MSG msg;
    ASSERT_TRUE(peekMessage(msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, second);
    EXPECT_EQ(msg.message, WM_DRAWCLIPBOARD);
    EXPECT_TRUE(isClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_EQ(getClipboardData(CF_UNICODETEXT), nullptr); // not open
    ASSERT_TRUE(openClipboard(second));
    EXPECT_FALSE(openClipboard(first));
    EXPECT_EQ(std::u16string(getClipboardData(CF_UNICODETEXT)), u"h\u00e9");
    EXPECT_TRUE(closeClipboard());
    // The first window leaves: the head is told.
    s_received.clear();
    changeClipboardChain(first, nextOfFirst);
    ASSERT_EQ(s_received.size(), 1u);
    EXPECT_EQ(s_received[0].hwnd, second);
    EXPECT_EQ(s_received[0].message, WM_CHANGECBCHAIN);
    EXPECT_EQ(s_received[0].wParam, reinterpret_cast<WPARAM>(first));
    changeClipboardChain(second, nullptr);
    clearClipboard();
    EXPECT_FALSE(peekMessage(msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(isClipboardFormatAvailable(CF_UNICODETEXT));
    destroyWindow(first);
    destroyWindow(second);
}

TEST(Desktop, SystemParametersRoundTripAndCountBroadcasts)
{
    resetSystemParameters();
    int32_t active = 0;
    ASSERT_TRUE(systemParametersInfo(SPI_GETSCREENSAVEACTIVE, 0, &active, 0));
    EXPECT_EQ(active, 1);
    ASSERT_TRUE(systemParametersInfo(SPI_SETSCREENSAVEACTIVE, 0, nullptr, SPIF_SENDCHANGE));
    systemParametersInfo(SPI_GETSCREENSAVEACTIVE, 0, &active, 0);
    EXPECT_EQ(active, 0);
    EXPECT_EQ(systemParameterBroadcastCount(), 1u);

    STICKYKEYS sticky{sizeof(STICKYKEYS), 0};
    ASSERT_TRUE(systemParametersInfo(SPI_GETSTICKYKEYS, sizeof(sticky), &sticky, 0));
    EXPECT_EQ(sticky.dwFlags, ACCESS_AVAILABLE | ACCESS_HOTKEY_ACTIVE | ACCESS_CONFIRM_HOTKEY);
    STICKYKEYS wrong{3, 0};
    EXPECT_FALSE(systemParametersInfo(SPI_GETSTICKYKEYS, 0, &wrong, 0));
    FILTERKEYS filter{sizeof(FILTERKEYS), 0, 0, 0, 0, 0};
    ASSERT_TRUE(systemParametersInfo(SPI_GETFILTERKEYS, 0, &filter, 0));
    filter.dwFlags = ACCESS_FEATURE_ON;
    ASSERT_TRUE(systemParametersInfo(SPI_SETFILTERKEYS, 0, &filter, 0));
    FILTERKEYS back{sizeof(FILTERKEYS), 0, 0, 0, 0, 0};
    systemParametersInfo(SPI_GETFILTERKEYS, 0, &back, 0);
    EXPECT_EQ(back.dwFlags, ACCESS_FEATURE_ON);
    EXPECT_EQ(back.iWaitMSec, 1000u);
    ASSERT_TRUE(systemParametersInfo(SPI_SETMOUSETRAILS, 7, nullptr, 0));
    int32_t trails = 0;
    systemParametersInfo(SPI_GETMOUSETRAILS, 0, &trails, 0);
    EXPECT_EQ(trails, 7);
    EXPECT_EQ(systemParameterBroadcastCount(), 1u);
    EXPECT_FALSE(systemParametersInfo(0x9999, 0, &trails, 0));
    resetSystemParameters();
}

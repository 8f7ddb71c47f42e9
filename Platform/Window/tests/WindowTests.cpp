#include "Platform/System/System.h"
#include "Platform/Window/Window.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace Platform;

namespace
{
struct Seen
{
    const char* by;
    uint32_t message;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<Seen> s_seen;
WNDPROC s_original = nullptr;

LRESULT originalProc(HWND, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    s_seen.push_back({"original", message, wParam, lParam});
    return 7;
}

// A subclass that sees every message first and hands it on.
LRESULT subclassProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    s_seen.push_back({"subclass", message, wParam, lParam});
    return callWindowProc(s_original, window, message, wParam, lParam) + 1;
}

void pump()
{
    MSG msg;
    while (peekMessage(msg, nullptr, 0, 0, PM_REMOVE))
    {
        translateMessage(msg);
        dispatchMessage(msg);
    }
}
} // namespace

TEST(Window, SubclassedProcedureChains)
{
    s_seen.clear();
    HWND window = createWindow("Kelmor", 640, 480, originalProc);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(s_seen.size(), 1u);
    EXPECT_EQ(s_seen[0].message, WM_CREATE);
    s_original = reinterpret_cast<WNDPROC>(
        setWindowLong(window, GWL_WNDPROC, reinterpret_cast<intptr_t>(&subclassProc)));
    EXPECT_EQ(s_original, &originalProc);
    EXPECT_EQ(getWindowLong(window, GWL_WNDPROC), reinterpret_cast<intptr_t>(&subclassProc));
    s_seen.clear();
    EXPECT_EQ(sendMessage(window, WM_USER + 1, 2, 3), 8);
    ASSERT_EQ(s_seen.size(), 2u);
    EXPECT_STREQ(s_seen[0].by, "subclass");
    EXPECT_STREQ(s_seen[1].by, "original");
    EXPECT_EQ(s_seen[1].lParam, 3);
    EXPECT_EQ(setWindowLong(window, -21, 5), 0);
    EXPECT_TRUE(destroyWindow(window));
    EXPECT_FALSE(destroyWindow(window));
    EXPECT_EQ(sendMessage(window, WM_USER, 0, 0), 0);
}

TEST(Window, ClientRectangleAndFlags)
{
    s_seen.clear();
    HWND window = createWindow("Kelmor", 800, 600, originalProc);
    WindowRect rect{};
    ASSERT_TRUE(getClientRect(window, rect));
    EXPECT_EQ(rect.right, 800);
    EXPECT_EQ(rect.bottom, 600);
    EXPECT_FALSE(isWindowVisible(window));
    EXPECT_FALSE(showWindow(window, SW_SHOW));
    EXPECT_TRUE(isWindowVisible(window));
    EXPECT_TRUE(setForegroundWindow(window));
    EXPECT_EQ(getForegroundWindow(), window);

    s_seen.clear();
    showWindow(window, SW_MINIMIZE);
    EXPECT_TRUE(isIconic(window));
    EXPECT_EQ(getForegroundWindow(), nullptr);
    ASSERT_TRUE(getClientRect(window, rect));
    EXPECT_EQ(rect.right, 0);
    ASSERT_EQ(s_seen.size(), 1u);
    EXPECT_EQ(s_seen[0].message, WM_SIZE);
    EXPECT_EQ(s_seen[0].wParam, SIZE_MINIMIZED);
    showWindow(window, SW_RESTORE);
    EXPECT_FALSE(isIconic(window));
    ASSERT_EQ(s_seen.size(), 2u);
    EXPECT_EQ(s_seen[1].wParam, SIZE_RESTORED);
    EXPECT_EQ(s_seen[1].lParam, makeSizeParam(800, 600));
    destroyWindow(window);
    EXPECT_FALSE(isWindowVisible(window));
    EXPECT_FALSE(getClientRect(window, rect));
}

TEST(Window, ResizeMessagesArriveThroughTheQueueInOrder)
{
    s_seen.clear();
    HWND window = createWindow("Kelmor", 640, 480, originalProc);
    s_seen.clear();
    ASSERT_TRUE(simulateUserResize(window, 1024, 768));
    EXPECT_TRUE(s_seen.empty()); // nothing until the thread pumps
    pump();
    ASSERT_EQ(s_seen.size(), 3u);
    EXPECT_EQ(s_seen[0].message, WM_ENTERSIZEMOVE);
    EXPECT_EQ(s_seen[1].message, WM_SIZE);
    EXPECT_EQ(s_seen[1].lParam & 0xFFFF, 1024);
    EXPECT_EQ(s_seen[1].lParam >> 16, 768);
    EXPECT_EQ(s_seen[2].message, WM_EXITSIZEMOVE);
    WindowRect rect{};
    getClientRect(window, rect);
    EXPECT_EQ(rect.right, 1024);
    destroyWindow(window);
}

TEST(Window, MessagesGoToTheOwningThreadsQueue)
{
    s_seen.clear();
    HWND window = createWindow("Kelmor", 10, 10, originalProc);
    s_seen.clear();
    std::thread(
        [&]
        {
            EXPECT_TRUE(postMessage(window, WM_USER + 5, 1, 2));
            MSG msg;
            EXPECT_FALSE(peekMessage(msg, nullptr, 0, 0, PM_REMOVE)); // not this thread's
        })
        .join();
    ASSERT_TRUE(postThreadMessage(currentThreadId(), WM_QUIT, 3, 0));
    MSG msg;
    ASSERT_TRUE(peekMessage(msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
    EXPECT_EQ(msg.hwnd, nullptr);
    ASSERT_TRUE(peekMessage(msg, window, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 5u);
    EXPECT_EQ(dispatchMessage(msg), 7);
    ASSERT_TRUE(peekMessage(msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(dispatchMessage(msg), 0);
    EXPECT_FALSE(peekMessage(msg, nullptr, 0, 0, PM_REMOVE));
    // Messages of a destroyed window are dropped.
    postMessage(window, WM_USER, 0, 0);
    destroyWindow(window);
    EXPECT_FALSE(peekMessage(msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(postMessage(window, WM_USER, 0, 0));
}

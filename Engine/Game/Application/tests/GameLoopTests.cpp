// The game loop thread's body and frame step, and the quit-task tracker's states and waits.
#include "Engine/Game/Application/CoreMessages.h"
#include "Engine/Game/Application/GameLoop.h"
#include "Engine/Game/Application/MainWindow.h"
#include "Engine/Game/Application/QuitTaskTracker.h"

#include "Engine/Core/Messaging/MessageManager.h"
#include "Engine/Game/Client/Profile/ProfileMessages.h"
#include "Platform/System/System.h"
#include "Platform/Window/Window.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace km;
using namespace Platform;

namespace
{

// A "Core" listener that names quit tasks when a quit is requested.
struct QuitListener final : MessageListener
{
    void onMessage(const Message& message) override
    {
        hashes.push_back(message.typeHash());
        if (message.typeHash() != CoreQuittingInitiatedMessage::kTypeHash)
            return;
        QuitRequest* reply = static_cast<const CoreQuittingInitiatedMessage&>(message).reply;
        for (const std::string& task : tasks)
            reply->addHoldReason(task.c_str());
    }
    std::vector<std::string> tasks;
    std::vector<uint32_t> hashes;
};

struct FakeApplication final : GameApplicationObject
{
    explicit FakeApplication(MessageManager* messages) : tracker(messages, &settings) {}
    ~FakeApplication() override
    {
        if (destroyed)
            *destroyed = true;
    }
    bool update() override
    {
        ++updates;
        if (onFrame)
            onFrame(updates);
        return tracker.update(1.0f / 30.0f);
    }
    QuitTaskTracker* getQuitTasks() override { return &tracker; }
    bool canRunFrames() const override { return runnable; }

    GameSettings settings;
    QuitTaskTracker tracker;
    bool runnable = true;
    int updates = 0;
    bool* destroyed = nullptr;
    std::function<void(int)> onFrame;
};

LRESULT quietProcedure(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    return defWindowProc(window, message, wParam, lParam);
}

class GameLoopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MessageManager::createDefault();
        messages = currentMessageManager();
        messages->registerListener(fieldNameHash("Core"), &listener);
        window = createWindow("game loop test", 64, 64, &quietProcedure);
        g_mainWindow.store(window);
        g_mainThreadId.store(currentThreadId());
        g_quitRequested.store(false);
        g_pingRequested.store(false);
        g_quitting.store(0);
        g_windowKind.store(2);
        g_eraseBackground.store(true);
        drain();
    }
    void TearDown() override
    {
        messages->unregisterListener(fieldNameHash("Core"), &listener);
        setGameApplicationFactory(nullptr);
        g_quitRequested.store(false);
        g_quitting.store(0);
        g_mainWindow.store(nullptr);
        drain();
        destroyWindow(window);
    }
    std::vector<uint32_t> drain()
    {
        std::vector<uint32_t> posted;
        MSG msg;
        while (peekMessage(msg, nullptr, 0, 0, PM_REMOVE))
            posted.push_back(msg.message);
        return posted;
    }

    MessageManager* messages = nullptr;
    QuitListener listener;
    HWND window = nullptr;
};

FakeApplication* s_next = nullptr;
GameApplicationObject* makeNext()
{
    return s_next;
}

TEST_F(GameLoopTest, TheThreadBodyInitsRunsFramesUntilTheQuitAndPostsQuit)
{
    bool destroyed = false;
    auto* app = new FakeApplication(messages);
    app->destroyed = &destroyed;
    app->onFrame = [](int frame)
    {
        if (frame == 3)
            g_quitRequested.store(true);
    };
    s_next = app;
    setGameApplicationFactory(&makeNext);
    GameLoopRunnable runnable;
    gameThreadBody()(runnable);

    // No listener names a task: the quit ends the loop on the next frame (the fourth update).
    EXPECT_EQ(3, runnable.m_frameCounter.load());
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(nullptr, runnable.m_application);
    EXPECT_EQ(1, g_quitting.load());
    ASSERT_FALSE(listener.hashes.empty());
    EXPECT_EQ(fieldNameHash("CoreMainThreadInitMessage"), listener.hashes.front());
    std::vector<uint32_t> posted = drain();
    ASSERT_EQ(2u, posted.size());
    EXPECT_EQ(kGameThreadStartedMessage, posted[0]);
    EXPECT_EQ(WM_QUIT, posted[1]);
}

TEST_F(GameLoopTest, AnInitThatStoppedEarlyRunsNoFrame)
{
    bool destroyed = false;
    auto* app = new FakeApplication(messages);
    app->destroyed = &destroyed;
    app->runnable = false;
    GameLoopRunnable runnable;
    s_next = app;
    setGameApplicationFactory(&makeNext);
    int updates = -1;
    app->onFrame = [&](int frame) { updates = frame; };
    gameLoopThread(runnable);
    EXPECT_EQ(-1, updates);
    EXPECT_EQ(0, runnable.m_frameCounter.load());
    EXPECT_TRUE(destroyed);
    std::vector<uint32_t> posted = drain();
    ASSERT_EQ(2u, posted.size());
    EXPECT_EQ(WM_QUIT, posted[1]);
}

TEST_F(GameLoopTest, FrameStepForwardsTheQuitOnceAnswersPingsAndSetsTheBackgroundOnce)
{
    FakeApplication app(messages);
    listener.tasks = {"save"};
    GameLoopRunnable runnable;
    runnable.m_application = &app;
    g_windowKind.store(1);

    EXPECT_TRUE(frameStep(runnable));
    EXPECT_TRUE(g_eraseBackground.load());
    g_windowKind.store(2);
    g_eraseBackground.store(false);
    g_quitRequested.store(true);
    g_pingRequested.store(true);
    EXPECT_TRUE(frameStep(runnable));
    EXPECT_FALSE(g_eraseBackground.load()); // the first-frame rule ran once only
    EXPECT_FALSE(g_pingRequested.load());
    EXPECT_EQ(std::vector<uint32_t>{kPingAnswerMessage}, drain());
    EXPECT_EQ(QuitTaskTracker::Waiting, app.tracker.state());

    // The task ends; a second forward would have started nothing new either way.
    app.tracker.removeQuitTask("save");
    EXPECT_FALSE(frameStep(runnable));
    EXPECT_EQ(2, runnable.m_frameCounter.load());
    int quitNotices = 0;
    for (uint32_t hash : listener.hashes)
        quitNotices += hash == CoreQuittingInitiatedMessage::kTypeHash;
    EXPECT_EQ(1, quitNotices);
}

TEST_F(GameLoopTest, ATaskRemovedAfterNFramesDelaysTheQuitByExactlyThoseFrames)
{
    for (int n : {1, 2, 5})
    {
        auto* app = new FakeApplication(messages);
        listener.tasks = {"upload"};
        app->onFrame = [app, n](int frame)
        {
            if (frame == 1)
                g_quitRequested.store(true);
            // The quit is forwarded after frame 1; without a task frame 2 ends the loop. The
            // task lives through n more frames.
            if (frame == 2 + n)
                app->tracker.removeQuitTask("upload");
        };
        g_quitRequested.store(false);
        s_next = app;
        setGameApplicationFactory(&makeNext);
        GameLoopRunnable runnable;
        gameLoopThread(runnable);
        EXPECT_EQ(n, runnable.m_frameCounter.load() - 1) << n;
        drain();
    }
}

TEST(QuitTaskTracker, NamesAreListedOnceAndRemovedWhole)
{
    GameSettings settings;
    MessageManager messages;
    QuitTaskTracker tracker(&messages, &settings);
    tracker.addQuitTask("a");
    tracker.addQuitTask("a");
    tracker.addQuitTask("b");
    EXPECT_EQ(2u, tracker.taskCount());
    tracker.removeQuitTask("a");
    EXPECT_EQ(1u, tracker.taskCount());
    tracker.removeQuitTask("a");
    tracker.removeQuitTask("b");
    EXPECT_EQ(0u, tracker.taskCount());
}

TEST(QuitTaskTracker, StatesAndTheWaitLimit)
{
    GameSettings settings;
    settings.TimeToWaitForQuitTaskCompletion = 1.0f;
    MessageManager messages;
    QuitTaskTracker tracker(&messages, &settings);
    EXPECT_EQ(QuitTaskTracker::Idle, tracker.state());
    EXPECT_TRUE(tracker.update(5.0f));

    tracker.addQuitTask("never");
    tracker.requestQuit();
    EXPECT_EQ(QuitTaskTracker::Waiting, tracker.state());
    EXPECT_EQ(0.0f, tracker.secondsWaited());
    EXPECT_TRUE(tracker.update(0.5f));
    EXPECT_TRUE(tracker.update(0.5f)); // 1.0 does not exceed the limit
    EXPECT_FALSE(tracker.update(0.25f));
    EXPECT_EQ(QuitTaskTracker::Quitting, tracker.state());
    EXPECT_FALSE(tracker.update(0.0f));
    tracker.requestQuit(); // not idle: nothing
    EXPECT_EQ(QuitTaskTracker::Quitting, tracker.state());

    QuitTaskTracker empty(&messages, &settings);
    empty.requestQuit();
    EXPECT_EQ(QuitTaskTracker::Quitting, empty.state());
    EXPECT_FALSE(empty.update(0.0f));
}

} // namespace

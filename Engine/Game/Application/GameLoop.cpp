#include "Engine/Game/Application/GameLoop.h"

#include "Engine/Core/Messaging/MessageManager.h"
#include "Engine/Game/Application/CoreMessages.h"
#include "Engine/Game/Application/MainWindow.h"
#include "Engine/Game/Application/QuitTaskTracker.h"
#include "Platform/Window/Window.h"

#include <atomic>

namespace km
{

namespace
{
std::atomic<GameApplicationFactory> s_factory{nullptr};

GameApplicationObject* application(GameLoopRunnable& runnable)
{
    return static_cast<GameApplicationObject*>(runnable.m_application);
}
} // namespace

void setGameApplicationFactory(GameApplicationFactory factory)
{
    s_factory.store(factory, std::memory_order_release);
    setGameThreadBody(factory ? &gameLoopThread : nullptr);
}

void gameLoopThread(GameLoopRunnable& runnable)
{
    GameApplicationFactory factory = s_factory.load(std::memory_order_acquire);
    GameApplicationObject* app = factory ? factory() : nullptr;
    runnable.m_application = app;

    CoreMainThreadInitMessage init;
    if (MessageManager* messages = currentMessageManager())
        messages->dispatchMessage(init);
    Platform::postMessage(g_mainWindow.load(), kGameThreadStartedMessage, 0, 0);

    if (app && app->canRunFrames())
        while (frameStep(runnable))
        {
        }

    g_quitting.store(1);
    delete app;
    runnable.m_application = nullptr;
    Platform::postThreadMessage(g_mainThreadId.load(), Platform::WM_QUIT, 0, 0);
}

bool frameStep(GameLoopRunnable& runnable)
{
    GameApplicationObject* app = application(runnable);
    if (!app || !app->update())
        return false;
    if (!runnable.m_quitForwarded && g_quitRequested.load())
    {
        if (QuitTaskTracker* tracker = app->getQuitTasks())
            tracker->requestQuit();
        runnable.m_quitForwarded = true;
    }
    if (g_pingRequested.exchange(false))
        Platform::postMessage(g_mainWindow.load(), kPingAnswerMessage, 0, 0);
    if (runnable.m_firstFrame)
    {
        runnable.m_firstFrame = false;
        g_eraseBackground.store(g_windowKind.load() != 2);
    }
    runnable.m_frameCounter.fetch_add(1);
    return true;
}

} // namespace km

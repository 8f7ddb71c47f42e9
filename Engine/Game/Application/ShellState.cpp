#include "Engine/Game/Application/ShellState.h"

#include "Platform/System/ProcessControl.h"

namespace km
{

std::atomic<bool> g_quitRequested{false};
std::atomic<bool> g_pingRequested{false};
std::atomic<int32_t> g_quitting{0};
std::atomic<uint32_t> g_mainThreadId{0};

namespace
{
std::atomic<GameThreadBody> s_gameThreadBody{nullptr};
Platform::ProcessWatcher* s_watcher = nullptr; // main thread only
bool s_watchedEnded = false;
} // namespace

void setShellProcessWatcher(Platform::ProcessWatcher* watcher)
{
    s_watcher = watcher;
    s_watchedEnded = false;
}

void checkWatchedProcesses()
{
    if (!s_watcher || s_watchedEnded)
        return;
    if (s_watcher->allEnded())
    {
        s_watchedEnded = true;
        g_quitRequested.store(true);
    }
}

void setGameThreadBody(GameThreadBody body)
{
    s_gameThreadBody.store(body, std::memory_order_release);
}

GameThreadBody gameThreadBody()
{
    return s_gameThreadBody.load(std::memory_order_acquire);
}

} // namespace km

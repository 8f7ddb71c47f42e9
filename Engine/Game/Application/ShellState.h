// The process-wide flags the main thread and the game thread share, and the records of the
// game thread's start.
//
// g_quitRequested is written by the main thread (window closed, watched process gone, clipboard
// chain left) and read by the game thread; g_pingRequested is set by message 0x800B and
// consumed by the game thread; g_quitting is the engine-wide quit flag (not 0: quitting) that
// waits and loads poll.
#pragma once

#include <atomic>
#include <cstdint>

namespace Platform
{
class ProcessWatcher;
}

namespace km
{

extern std::atomic<bool> g_quitRequested;
extern std::atomic<bool> g_pingRequested;
extern std::atomic<int32_t> g_quitting;
// The main thread's id: the game thread posts its window request there.
extern std::atomic<uint32_t> g_mainThreadId;

// What the main thread hands the "GameLoop" thread (a value on the main thread's stack).
struct GameLoopRunnable
{
    bool m_firstFrame = true;
    bool m_quitForwarded = false;
    void* m_application = nullptr;
    std::atomic<int32_t> m_frameCounter{0};
};

// The body of the "GameLoop" thread: it runs the game and, when the game loop ends, posts
// WM_QUIT to g_mainThreadId. Installed by the game; without one the thread posts WM_QUIT at once.
using GameThreadBody = void (*)(GameLoopRunnable& runnable);
void setGameThreadBody(GameThreadBody body);
GameThreadBody gameThreadBody();

// The main thread's process watcher (null when none): until it has once answered that every
// watched process ended, each check asks it again; the first yes sets g_quitRequested.
void setShellProcessWatcher(Platform::ProcessWatcher* watcher);
void checkWatchedProcesses();

} // namespace km

// The body of the "GameLoop" thread: it creates the game application object, runs its frames
// until the object answers that the game ends, destroys it and tells the main thread to end.
//
// The application object is used only on the game loop thread. frameStep also carries the
// main thread's requests over (quit, ping) and applies the first frame's window background rule.
#pragma once

#include "Engine/Game/Application/ShellState.h"

#include <cstdint>

namespace km
{

class QuitTaskTracker;

// Private window messages of the game loop to the main window.
constexpr uint32_t kGameThreadStartedMessage = 0x800A;
constexpr uint32_t kPingAnswerMessage = 0x800C;

// What the game loop needs of the game application object.
class GameApplicationObject
{
public:
    virtual ~GameApplicationObject() = default;
    // One frame; false ends the loop.
    virtual bool update() = 0;
    // The tracker of a requested quit (null: quit requests are not forwarded).
    virtual QuitTaskTracker* getQuitTasks() = 0;
    // False when the initialisation stopped at its file-system or settings step: no frame runs.
    virtual bool canRunFrames() const = 0;
};

// Creates and initialises the application object (null when it cannot be created).
using GameApplicationFactory = GameApplicationObject* (*)();

// Installs the factory and gameLoopThread as the game thread's body (null removes both).
void setGameApplicationFactory(GameApplicationFactory factory);

// The thread body: create, CoreMainThreadInitMessage, 0x800A, frames, g_quitting, destroy,
// WM_QUIT to g_mainThreadId.
void gameLoopThread(GameLoopRunnable& runnable);
// One frame of the loop; false ends it.
bool frameStep(GameLoopRunnable& runnable);

} // namespace km

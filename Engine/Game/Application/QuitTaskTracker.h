// Decides when a requested quit may finish. A quit request asks every "Core" listener, through
// CoreQuittingInitiatedMessage, to name the work it must finish first (a quit task); the game
// loop goes on until every named task has been removed or the configured wait has run out.
//
// Used on the game loop thread only.
#pragma once

#include "Engine/Core/Container/String.h"
#include "Engine/Game/Client/Profile/ProfileServices.h"
#include "Engine/Game/Settings/GameSettings.h"
#include "External/Qv/qvstl/Vector.h"

#include <cstdint>

namespace km
{

class MessageManager;

class QuitTaskTracker : public QuitRequest
{
public:
    enum State : int32_t
    {
        Idle = 0,
        Waiting = 1,
        Quitting = 2,
    };

    // messages receives the quit notice (null: the current manager); settings gives the wait
    // limit (null: the registered GameSettings, else its defaults).
    explicit QuitTaskTracker(MessageManager* messages = nullptr,
                             const GameSettings* settings = nullptr);
    virtual ~QuitTaskTracker();
    QuitTaskTracker(const QuitTaskTracker&) = delete;
    QuitTaskTracker& operator=(const QuitTaskTracker&) = delete;

    // Lists the name unless an equal name is listed already.
    virtual void addQuitTask(const char* name);
    // Removes every listed name equal to this one.
    virtual void removeQuitTask(const char* name);

    // Nothing unless idle: asks the listeners for their quit tasks, then waits for them (or
    // quits at once when none was named).
    void requestQuit();
    // Answers whether the game loop goes on after this frame.
    bool update(float frameSeconds);

    State state() const { return m_state; }
    uint32_t taskCount() const { return static_cast<uint32_t>(m_tasks.size()); }
    float secondsWaited() const { return m_secondsWaited; }

    void addHoldReason(const char* reason) override { addQuitTask(reason); }
    void removeHoldReason(const char* reason) override { removeQuitTask(reason); }

private:
    float timeLimit() const;

    MessageManager* m_messages;
    const GameSettings* m_settings;
    State m_state = Idle;
    qvstl::vector<String> m_tasks;
    float m_secondsWaited = 0.0f;
};

} // namespace km

#include "Engine/Game/Application/QuitTaskTracker.h"

#include "Engine/Core/Messaging/MessageManager.h"
#include "Engine/Core/Settings/Runtime/SettingsManager.h"
#include "Engine/Game/Client/Profile/ProfileMessages.h"

#include <cstring>

namespace km
{

QuitTaskTracker::QuitTaskTracker(MessageManager* messages, const GameSettings* settings)
    : m_messages(messages), m_settings(settings)
{
}

QuitTaskTracker::~QuitTaskTracker() = default;

void QuitTaskTracker::addQuitTask(const char* name)
{
    for (const String& task : m_tasks)
        if (std::strcmp(task.c_str(), name) == 0)
            return;
    m_tasks.push_back(String(name));
}

void QuitTaskTracker::removeQuitTask(const char* name)
{
    for (size_t i = 0; i < m_tasks.size();)
    {
        if (std::strcmp(m_tasks[i].c_str(), name) == 0)
            m_tasks.erase(m_tasks.begin() + i);
        else
            ++i;
    }
}

void QuitTaskTracker::requestQuit()
{
    if (m_state != Idle)
        return;
    CoreQuittingInitiatedMessage message;
    message.reply = this;
    if (MessageManager* messages = m_messages ? m_messages : currentMessageManager())
        messages->dispatchMessage(message);
    if (m_tasks.empty())
        m_state = Quitting;
    else
    {
        m_state = Waiting;
        m_secondsWaited = 0.0f;
    }
}

float QuitTaskTracker::timeLimit() const
{
    if (m_settings)
        return m_settings->TimeToWaitForQuitTaskCompletion;
    if (const GameSettings* registered = getSettingsManager().findByType<GameSettings>())
        return registered->TimeToWaitForQuitTaskCompletion;
    return GameSettings().TimeToWaitForQuitTaskCompletion;
}

bool QuitTaskTracker::update(float frameSeconds)
{
    if (m_state == Idle)
        return true;
    m_secondsWaited += frameSeconds;
    if (m_state == Waiting)
    {
        if (m_tasks.empty() || m_secondsWaited > timeLimit())
        {
            m_state = Quitting;
            return false;
        }
        return true;
    }
    return false;
}

} // namespace km

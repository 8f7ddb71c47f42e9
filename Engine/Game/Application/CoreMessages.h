// The "Core" messages the shell sends: the game thread's start-up notice, the hibernate request
// of a window close, and the clipboard text. Their reflection records and create functions are
// written here by hand.
#pragma once

#include "Engine/Core/Container/String.h"
#include "Engine/Core/Reflection/Messages.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"

namespace km
{

KM_DECLARE_REFLECTION_MODULE(GameApplication)

// Dispatched synchronously by the game thread once the application object exists.
class CoreMainThreadInitMessage final : public Message
{
    KM_REFLECTED_CLASS(CoreMainThreadInitMessage)
public:
    CoreMainThreadInitMessage();
};

// Dispatched instead of quitting when the window is closed with WindowSettings.HibernateOnClose.
class CoreHibernateMessage final : public Message
{
    KM_REFLECTED_CLASS(CoreHibernateMessage)
public:
    CoreHibernateMessage();
};

// Queued with the clipboard's text (UTF-8) whenever the clipboard changes.
class CoreUpdateClipboardMessage final : public Message
{
    KM_REFLECTED_CLASS(CoreUpdateClipboardMessage)
public:
    CoreUpdateClipboardMessage();
    CString m_text;
};

// The game was created; the player entered or left the game.
class CoreGameCreatedMessage final : public Message
{
    KM_REFLECTED_CLASS(CoreGameCreatedMessage)
public:
    CoreGameCreatedMessage();
};

class CoreEnteredIngameMessage final : public Message
{
    KM_REFLECTED_CLASS(CoreEnteredIngameMessage)
public:
    CoreEnteredIngameMessage();
};

class CoreExitIngameMessage final : public Message
{
    KM_REFLECTED_CLASS(CoreExitIngameMessage)
public:
    CoreExitIngameMessage();
};

Message* createCoreMainThreadInitMessage();
Message* createCoreHibernateMessage();
Message* createCoreUpdateClipboardMessage();

} // namespace km

#include "Engine/Game/Application/CoreMessages.h"

namespace km
{

KM_REFLECTION_MODULE(GameApplication)

namespace
{
constexpr uint32_t kCore = fieldNameHash("Core");
}

CoreMainThreadInitMessage::CoreMainThreadInitMessage()
    : Message(kCore, fieldNameHash("CoreMainThreadInitMessage"))
{
}

CoreHibernateMessage::CoreHibernateMessage() : Message(kCore, fieldNameHash("CoreHibernateMessage"))
{
}

CoreUpdateClipboardMessage::CoreUpdateClipboardMessage()
    : Message(kCore, fieldNameHash("CoreUpdateClipboardMessage"))
{
}

CoreGameCreatedMessage::CoreGameCreatedMessage()
    : Message(kCore, fieldNameHash("CoreGameCreatedMessage"))
{
}

CoreEnteredIngameMessage::CoreEnteredIngameMessage()
    : Message(kCore, fieldNameHash("CoreEnteredIngameMessage"))
{
}

CoreExitIngameMessage::CoreExitIngameMessage()
    : Message(kCore, fieldNameHash("CoreExitIngameMessage"))
{
}

// Messages are reflected roots of their own (they are not data containers).
KM_CLASS(CoreMainThreadInitMessage, CoreMainThreadInitMessage, GameApplication)
KM_CLASS(CoreHibernateMessage, CoreHibernateMessage, GameApplication)
KM_CLASS(CoreGameCreatedMessage, CoreGameCreatedMessage, GameApplication)
KM_CLASS(CoreEnteredIngameMessage, CoreEnteredIngameMessage, GameApplication)
KM_CLASS(CoreExitIngameMessage, CoreExitIngameMessage, GameApplication)
KM_CLASS(CoreUpdateClipboardMessage, CoreUpdateClipboardMessage, GameApplication,
         KM_FIELD(m_text, "Text"))

Message* createCoreMainThreadInitMessage()
{
    return new CoreMainThreadInitMessage();
}

Message* createCoreHibernateMessage()
{
    return new CoreHibernateMessage();
}

Message* createCoreUpdateClipboardMessage()
{
    return new CoreUpdateClipboardMessage();
}

} // namespace km

#include "Engine/Game/Logic/GateEntities.h"

#include "Engine/Entity/GhostStream.h"
#include "Engine/Game/Settings/GameSettings.h"

namespace km
{

KM_REFLECTION_MODULE(GameLogic)

KM_ENUM(EventCompareGateType, GameLogic,
        KM_ENUM_VALUE(EventCompareGate_Equals) KM_ENUM_VALUE(EventCompareGate_NotEquals)
            KM_ENUM_VALUE(EventCompareGate_Less) KM_ENUM_VALUE(EventCompareGate_LessEquals)
                KM_ENUM_VALUE(EventCompareGate_Greater)
                    KM_ENUM_VALUE(EventCompareGate_GreaterEquals))

KM_CLASS(EventCompareGateEntityData, EntityData, GameLogic,
         KM_FIELD(m_value, "Value") KM_FIELD(m_compareType, "CompareType")
             KM_FIELD(m_realm, "Realm"))
KM_CLASS(EventSplitterEntityData, EntityData, GameLogic,
         KM_FIELD(m_realm, "Realm") KM_FIELD(m_runOnce, "RunOnce"))
KM_CLASS(PlatformSplitterEntityData, EntityData, GameLogic,
         KM_FIELD(m_realm, "Realm") KM_FIELD(m_runOnce, "RunOnce"))
KM_CLASS(EventCompareGateEntity, LogicEntityBase, GameLogic, )
KM_CLASS(EventSplitterEntity, LogicEntityBase, GameLogic, )
KM_CLASS(PlatformSplitterEntity, LogicEntityBase, GameLogic, )

bool eventCompareGateHolds(EventCompareGateType type, int32_t value, int32_t reference)
{
    switch (type)
    {
    case EventCompareGate_Equals:
        return value == reference;
    case EventCompareGate_NotEquals:
        return value != reference;
    case EventCompareGate_Less:
        return value < reference;
    case EventCompareGate_LessEquals:
        return value <= reference;
    case EventCompareGate_Greater:
        return value > reference;
    case EventCompareGate_GreaterEquals:
        return value >= reference;
    }
    return false;
}

void EventCompareGateEntity::onEvent(EntityEvent& event)
{
    if (event.m_id != LogicNames::Impulse ||
        !event.getType()->isKindOf(&IntParameterEvent::s_typeInfo))
        return;
    const int32_t value = static_cast<const IntParameterEvent&>(event).m_parameter;
    IntParameterEvent out(LogicNames::OnImpulseDenied, value);
    if (eventCompareGateHolds(data()->m_compareType, value, data()->m_value))
        out.m_id = LogicNames::OnImpulsePass;
    if (m_bus)
        sendEventObject(out);
}

void EventSplitterEntity::onEvent(EntityEvent& event)
{
    if (m_hasFired && data()->m_runOnce)
        return;
    m_hasFired = true;
    forward(LogicNames::OnImpulse, event);
}

void EventSplitterEntity::init(const EntityInitInfo& info)
{
    LogicEntity::init(info);
    if (GhostStreamReader* reader = info.ghostReader)
        m_hasFired = reader->readBool();
}

void EventSplitterEntity::writeGhost(GhostStreamWriter& writer) const
{
    writer.writeBool(m_hasFired);
}

namespace
{
int32_t platformEvent(const GameSettings* settings)
{
    switch (settings ? settings->Platform : GamePlatform_Invalid)
    {
    case GamePlatform_Ps3:
        return LogicNames::Platform_Ps3;
    case GamePlatform_Win32:
        return LogicNames::Platform_Win32;
    case GamePlatform_Xenon:
        return LogicNames::Platform_Xenon;
    default:
        return LogicNames::Platform_Default;
    }
}
} // namespace

void PlatformSplitterEntity::onEvent(EntityEvent& event)
{
    if (m_hasFired && data()->m_runOnce)
        return;
    m_hasFired = true;
    forward(LogicNames::Platform_Default, event);
    forward(platformEvent(findGameSettings()), event);
}

} // namespace km

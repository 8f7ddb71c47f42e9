// Small logic entities level logic wires between other entities: a gate that compares an
// integer arriving with an event against a constant, a splitter that re-fires what it receives
// under one name, and a splitter that fires a default event and then one named after the
// platform. They hold no transform and no update; they only react to events, alike in both
// realms.
#pragma once

#include "Engine/Entity/EntityData.h"
#include "Engine/Entity/Logic/LogicEntity.h"

#include <cstdint>

namespace km
{

KM_DECLARE_REFLECTION_MODULE(GameLogic)

class GhostStreamWriter;

namespace LogicNames
{
constexpr int32_t Impulse = int32_t(fieldNameHash("Impulse"));
constexpr int32_t OnImpulsePass = int32_t(fieldNameHash("OnImpulsePass"));
constexpr int32_t OnImpulseDenied = int32_t(fieldNameHash("OnImpulseDenied"));
constexpr int32_t OnImpulse = int32_t(fieldNameHash("OnImpulse"));
constexpr int32_t Platform_Default = int32_t(fieldNameHash("Platform_Default"));
constexpr int32_t Platform_Ps3 = int32_t(fieldNameHash("Platform_Ps3"));
constexpr int32_t Platform_Win32 = int32_t(fieldNameHash("Platform_Win32"));
constexpr int32_t Platform_Xenon = int32_t(fieldNameHash("Platform_Xenon"));
} // namespace LogicNames

enum EventCompareGateType : int32_t
{
    EventCompareGate_Equals = 0,
    EventCompareGate_NotEquals = 1,
    EventCompareGate_Less = 2,
    EventCompareGate_LessEquals = 3,
    EventCompareGate_Greater = 4,
    EventCompareGate_GreaterEquals = 5,
};
KM_DECLARE_REFLECTED_ENUM(EventCompareGateType)

// True when value compares to reference by type; a type outside the table never holds.
bool eventCompareGateHolds(EventCompareGateType type, int32_t value, int32_t reference);

class EventCompareGateEntityData : public EntityData
{
    KM_REFLECTED_CLASS(EventCompareGateEntityData)
public:
    Realm getRealm() const override { return m_realm; }
    int32_t m_value = 0;
    EventCompareGateType m_compareType = EventCompareGate_Equals;
    Realm m_realm = Realm_Client;
};

class EventSplitterEntityData : public EntityData
{
    KM_REFLECTED_CLASS(EventSplitterEntityData)
public:
    Realm getRealm() const override { return m_realm; }
    Realm m_realm = Realm_Client;
    bool m_runOnce = false;
};

class PlatformSplitterEntityData : public EntityData
{
    KM_REFLECTED_CLASS(PlatformSplitterEntityData)
public:
    Realm getRealm() const override { return m_realm; }
    Realm m_realm = Realm_Client;
    bool m_runOnce = false;
};

// Accepts only an IntParameterEvent named "Impulse" and fires exactly one of OnImpulsePass and
// OnImpulseDenied carrying the input value.
class EventCompareGateEntity : public LogicEntity<EventCompareGateEntityData>
{
    KM_REFLECTED_CLASS(EventCompareGateEntity)
public:
    EventCompareGateEntity(const EntityCreationInfo& info, EventCompareGateEntityData* data)
        : LogicEntity(info, data)
    {
    }
    void onEvent(EntityEvent& event) override;
};

// Forwards every received event object under "OnImpulse"; with RunOnce only the first. The fired
// flag is the entity's saved state (one bit).
class EventSplitterEntity : public LogicEntity<EventSplitterEntityData>
{
    KM_REFLECTED_CLASS(EventSplitterEntity)
public:
    EventSplitterEntity(const EntityCreationInfo& info, EventSplitterEntityData* data)
        : LogicEntity(info, data)
    {
    }
    void onEvent(EntityEvent& event) override;
    void init(const EntityInitInfo& info) override;
    void writeGhost(GhostStreamWriter& writer) const;
    bool hasFired() const { return m_hasFired; }

private:
    bool m_hasFired = false;
};

// Forwards under "Platform_Default", then under the platform's own event (Default again for a
// platform without one). The fired flag lives in memory only.
class PlatformSplitterEntity : public LogicEntity<PlatformSplitterEntityData>
{
    KM_REFLECTED_CLASS(PlatformSplitterEntity)
public:
    PlatformSplitterEntity(const EntityCreationInfo& info, PlatformSplitterEntityData* data)
        : LogicEntity(info, data)
    {
    }
    void onEvent(EntityEvent& event) override;

private:
    bool m_hasFired = false;
};

} // namespace km

// Console command entities that level data may name in either realm. They run no command: they
// accept events and property changes and do nothing with them, so that levels that contain them
// load and connect without error.
#pragma once

#include "Engine/Core/Container/Array.h"
#include "Engine/Core/Container/String.h"
#include "Engine/Entity/EntityData.h"
#include "Engine/Entity/Logic/LogicEntity.h"
#include "Engine/Game/Logic/GateEntities.h"

namespace km
{

class ConsoleCommandEntityData : public EntityData
{
    KM_REFLECTED_CLASS(ConsoleCommandEntityData)
public:
    Realm getRealm() const override { return m_realm; }
    Array<CString> m_commands;
    Realm m_realm = Realm_Client;
};

class ConsoleCommandTriggerEntityData : public EntityData
{
    KM_REFLECTED_CLASS(ConsoleCommandTriggerEntityData)
public:
    Realm getRealm() const override { return m_realm; }
    CString m_commandName;
    Realm m_realm = Realm_Client;
};

class ConsoleCommandEntity : public LogicEntity<ConsoleCommandEntityData>
{
    KM_REFLECTED_CLASS(ConsoleCommandEntity)
public:
    using LogicEntity::LogicEntity;
    void onEvent(EntityEvent&) override {}
    void onPropertyChanged(const PropertyChangeEvent*) override {}
};

class ConsoleCommandTriggerEntity : public LogicEntity<ConsoleCommandTriggerEntityData>
{
    KM_REFLECTED_CLASS(ConsoleCommandTriggerEntity)
public:
    using LogicEntity::LogicEntity;
    void onEvent(EntityEvent&) override {}
    void onPropertyChanged(const PropertyChangeEvent*) override {}
};

} // namespace km

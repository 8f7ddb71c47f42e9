// The logic entities that drive blueprint bundles from level data, each in a client and a server
// form: a selector that picks a bundle, a loader that loads what its selector picked, and a
// state-logic entity that loads or unloads a fixed list. They talk to their realm's
// BlueprintBundleManager (setRealmBlueprintBundleManager) and report "OnLoaded" / "OnUnloaded"
// once every request they made has finished.
//
// The server forms carry the player of the incoming event (a PlayerEntityEvent) on the events
// they fire; the client forms fire plain events. An entity destroyed with requests still queued
// takes its callbacks off them first, so the manager never calls back into freed memory.
#pragma once

#include "Engine/Core/Container/String.h"
#include "Engine/Entity/Entity.h"
#include "Engine/Entity/EntityData.h"
#include "Engine/Entity/EntityEvent.h"
#include "Engine/Game/Blueprint/VehicleBlueprintSelection.h"
#include "External/Qv/qvstl/Set.h"

#include <cstdint>

namespace km
{

KM_DECLARE_REFLECTION_MODULE(GameBlueprint)

class BlueprintBundleManager;

namespace BlueprintBundleEvents
{
constexpr int32_t Select = int32_t(fieldNameHash("Select"));
constexpr int32_t OnSelected = int32_t(fieldNameHash("OnSelected"));
constexpr int32_t Load = int32_t(fieldNameHash("Load"));
constexpr int32_t Unload = int32_t(fieldNameHash("Unload"));
constexpr int32_t OnLoaded = int32_t(fieldNameHash("OnLoaded"));
constexpr int32_t OnUnloaded = int32_t(fieldNameHash("OnUnloaded"));
constexpr uint32_t SelectorEntity = fieldNameHash("SelectorEntity");
} // namespace BlueprintBundleEvents

// The manager of realm 0 (client) or 1 (server), set by the realm at start-up; null clears.
void setRealmBlueprintBundleManager(int32_t realm, BlueprintBundleManager* manager);
BlueprintBundleManager* realmBlueprintBundleManager(int32_t realm);

class BlueprintBundleSelectorEntityData : public GameEntityData
{
    KM_REFLECTED_CLASS(BlueprintBundleSelectorEntityData)
public:
    // Not owned; the level data keeps the selector object.
    SpawnEntitySelector* m_blueprintSelector = nullptr;
};

class BlueprintBundleLoaderEntityData : public GameEntityData
{
    KM_REFLECTED_CLASS(BlueprintBundleLoaderEntityData)
public:
    // The selector entity's data on the loader's bus.
    BlueprintBundleSelectorEntityData* m_selectorEntity = nullptr;
};

class BlueprintBundleStateLogicEntityData : public GameEntityData
{
    KM_REFLECTED_CLASS(BlueprintBundleStateLogicEntityData)
public:
    Array<CString> m_bundleNames;
};

// Shared by every form: the player an event carries and the events fired with it.
class BlueprintBundleEntityBase : public TypedEntity<Entity>
{
public:
    BlueprintBundleEntityBase(const EntityCreationInfo& info, GameObjectData* data)
        : TypedEntity(info, data)
    {
    }
    virtual uint32_t getEventPlayer(const EntityEvent& event) const = 0;
    virtual bool firesPlayerEvents() const = 0;

protected:
    void fire(int32_t eventId, uint32_t player);
};

// The selector's bundle-name interface.
class BlueprintBundleNameSource
{
public:
    virtual String getBlueprintName() const = 0;
    virtual String getBundleName() const = 0;
    virtual void* getSelectedObject() const { return nullptr; }
    virtual DataContainer* getSourceData() const = 0;

protected:
    ~BlueprintBundleNameSource() = default;
};

class BlueprintBundleSelectorEntity : public BlueprintBundleEntityBase,
                                      public BlueprintBundleNameSource
{
public:
    BlueprintBundleSelectorEntity(const EntityCreationInfo& info,
                                  BlueprintBundleSelectorEntityData* data);
    void onEvent(EntityEvent& event) override;
    String getBlueprintName() const override;
    String getBundleName() const override;
    DataContainer* getSourceData() const override { return m_data; }
    virtual BlueprintBundleManager* getBlueprintBundleManager() const = 0;

private:
    CString m_blueprintName;
    CString m_bundleName;
};

// What the loader and state-logic entities share: the pending set and the completion callback.
class BlueprintBundleRequesterEntity : public BlueprintBundleEntityBase
{
public:
    BlueprintBundleRequesterEntity(const EntityCreationInfo& info, GameObjectData* data)
        : BlueprintBundleEntityBase(info, data)
    {
    }
    ~BlueprintBundleRequesterEntity() override;
    virtual BlueprintBundleManager* getBlueprintBundleManager() const = 0;

    const qvstl::set<String>& pending() const { return m_pending; }
    uint32_t player() const { return m_player; }
    // The manager's completion callback: outcome 0 (started) changes nothing; otherwise the
    // name leaves the pending set and, once it is empty, 1 fires OnLoaded and 2 OnUnloaded.
    static void onRequestDone(void* context, const char* name, int32_t outcome);

protected:
    void requestLoad(const String& name);
    void requestUnload(const String& name);

    uint32_t m_player = 0;
    qvstl::set<String> m_pending;
    // The manager the requests went to (the destructor cannot ask the realm form any more).
    BlueprintBundleManager* m_manager = nullptr;
};

class BlueprintBundleLoaderEntity : public BlueprintBundleRequesterEntity
{
public:
    BlueprintBundleLoaderEntity(const EntityCreationInfo& info,
                                BlueprintBundleLoaderEntityData* data)
        : BlueprintBundleRequesterEntity(info, data)
    {
    }
    void onEvent(EntityEvent& event) override;
    const qvstl::set<String>& requested() const { return m_requested; }

private:
    qvstl::set<String> m_requested;
};

class BlueprintBundleStateLogicEntity : public BlueprintBundleRequesterEntity
{
public:
    BlueprintBundleStateLogicEntity(const EntityCreationInfo& info,
                                    BlueprintBundleStateLogicEntityData* data)
        : BlueprintBundleRequesterEntity(info, data)
    {
    }
    void onEvent(EntityEvent& event) override;
};

// The realm forms: the client's manager and plain events; the server's manager and the player.
template <class Base, int32_t RealmIndex> class BlueprintBundleRealmEntity : public Base
{
public:
    using Base::Base;
    BlueprintBundleManager* getBlueprintBundleManager() const override
    {
        return realmBlueprintBundleManager(RealmIndex);
    }
    uint32_t getEventPlayer(const EntityEvent& event) const override
    {
        if (RealmIndex == 0 || !event.getType()->isKindOf(&PlayerEntityEvent::s_typeInfo))
            return 0;
        return static_cast<const PlayerEntityEvent&>(event).m_player;
    }
    bool firesPlayerEvents() const override { return RealmIndex != 0; }
};

using ClientBlueprintBundleSelectorEntity =
    BlueprintBundleRealmEntity<BlueprintBundleSelectorEntity, 0>;
using ServerBlueprintBundleSelectorEntity =
    BlueprintBundleRealmEntity<BlueprintBundleSelectorEntity, 1>;
using ClientBlueprintBundleLoaderEntity =
    BlueprintBundleRealmEntity<BlueprintBundleLoaderEntity, 0>;
using ServerBlueprintBundleLoaderEntity =
    BlueprintBundleRealmEntity<BlueprintBundleLoaderEntity, 1>;
using ClientBlueprintBundleStateLogicEntity =
    BlueprintBundleRealmEntity<BlueprintBundleStateLogicEntity, 0>;
using ServerBlueprintBundleStateLogicEntity =
    BlueprintBundleRealmEntity<BlueprintBundleStateLogicEntity, 1>;

} // namespace km

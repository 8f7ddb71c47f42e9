// Game entities: entities that are active or not (flag 0x8000), take per-frame update passes and
// handle the "Enable" and "Disable" events themselves; the client game entity base adds the
// client creation context. Subclasses call the base onEvent first and act on their own events
// only while active.
#pragma once

#include "Engine/Core/Reflection/FieldNameHash.h"
#include "Engine/Entity/Entity.h"
#include "Engine/Entity/EntityEvent.h"
#include "Engine/Entity/EntityFactory.h"

#include <cstdint>

namespace km
{

class ClientSpatialStreamingManager;

// What client entity factories receive: the generic context and the client's services.
struct ClientEntityCreationContext : EntityCreationContext
{
    ClientSpatialStreamingManager* spatialStreamingManager = nullptr;
};

class GameEntity : public TypedEntity<SpatialEntity>
{
public:
    static constexpr int32_t kEnableEvent = int32_t(fieldNameHash("Enable"));
    static constexpr int32_t kDisableEvent = int32_t(fieldNameHash("Disable"));

    GameEntity(const EntityCreationInfo& info, GameObjectData* data) : TypedEntity(info, data) {}

    bool isActive() const { return hasFlag(EntityFlag_Active); }
    virtual void activate() { setFlags(EntityFlag_Active); }
    virtual void deactivate() { clearFlags(EntityFlag_Active); }
    // 0 switches per-frame updates off.
    void setUpdatePasses(uint32_t passes) { m_updatePasses = passes; }
    uint32_t updatePasses() const { return m_updatePasses; }
    virtual void update(float dt) { (void)dt; }

    // "Enable" activates an inactive entity, "Disable" deactivates an active one.
    void onEvent(EntityEvent& event) override;

private:
    uint32_t m_updatePasses = 0;
};

class ClientGameEntity : public GameEntity
{
public:
    ClientGameEntity(const ClientEntityCreationContext& context, GameObjectData* data);
    // Runs before the entity is destroyed, while its neighbours still exist.
    virtual void destroyStep() {}
};

} // namespace km

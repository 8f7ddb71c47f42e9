// The game framework's side of the entity framework: the realm's concrete entity world, whose
// spatial operations go to the realm's spatial query manager, and game entities, which are
// spatial entities that can be activated. There is no spatial query manager yet: the spatial
// operations and the spatial registration of activation do nothing until it exists.
#pragma once

#include "Engine/Entity/EntityWorld.h"

namespace km
{

KM_DECLARE_REFLECTION_MODULE(GameWorld)

namespace game
{

class EntityWorld final : public km::EntityWorld
{
public:
    EntityWorld(EntityOwner* rootOwner, uintptr_t word0, uintptr_t word1)
        : km::EntityWorld(rootOwner, word0, word1)
    {
    }

    void addSpatialEntity(Entity* entity) override;
    void removeSpatialEntity(Entity* entity) override;
    void updateSpatialEntity(Entity* entity) override;
};

} // namespace game

class GameEntity : public SpatialEntity
{
    KM_REFLECTED_CLASS(GameEntity)
public:
    explicit GameEntity(const EntityCreationInfo& info) : SpatialEntity(info) {}

    // Sets (clears) the active flag and registers (unregisters) the entity with the spatial
    // query manager.
    void activate();
    void deactivate();
    bool isActive() const { return hasFlag(EntityFlag_Active); }
};

} // namespace km

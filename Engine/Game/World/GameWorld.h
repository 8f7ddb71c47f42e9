// The game framework's side of the entity framework: the realm's concrete entity world, whose
// spatial operations go to the realm's spatial query manager (owned by the world once
// initSpatialQueries made it; until then they do nothing), and game entities, which are spatial
// entities that can be activated. An entity is registered at most once: registration through
// init and through activation meet in the manager pointer the entity holds.
#pragma once

#include "Engine/Entity/EntityWorld.h"

namespace km
{

class Allocator;
class SpatialQueryManager;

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
    ~EntityWorld() override;

    // Creates the realm's spatial query manager (asynchronous queries on); false when it exists
    // already or cannot be made.
    bool initSpatialQueries(Allocator* allocator, float historySpan, uint32_t historyRate);
    SpatialQueryManager* spatialQueryManager() const { return m_spatial; }

    void addSpatialEntity(Entity* entity) override;
    void removeSpatialEntity(Entity* entity) override;
    void updateSpatialEntity(Entity* entity) override;

private:
    Allocator* m_spatialAllocator = nullptr;
    SpatialQueryManager* m_spatial = nullptr;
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

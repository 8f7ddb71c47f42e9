// The game framework's entity world and game entity activation.
#include "Engine/Game/World/GameWorld.h"

namespace km
{

KM_REFLECTION_MODULE(GameWorld)
KM_CLASS(GameEntity, SpatialEntity, GameWorld, )

namespace game
{

// The realm's spatial query manager takes these once it exists.
void EntityWorld::addSpatialEntity(Entity* entity)
{
    (void)entity;
}

void EntityWorld::removeSpatialEntity(Entity* entity)
{
    (void)entity;
}

void EntityWorld::updateSpatialEntity(Entity* entity)
{
    (void)entity;
}

} // namespace game

void GameEntity::activate()
{
    setFlags(EntityFlag_Active);
}

void GameEntity::deactivate()
{
    clearFlags(EntityFlag_Active);
}

} // namespace km

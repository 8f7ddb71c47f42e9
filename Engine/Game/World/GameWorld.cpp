// The game framework's entity world and game entity activation.
#include "Engine/Game/World/GameWorld.h"

#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Entity/Spatial/SpatialQueryManager.h"

#include <new>

namespace km
{

KM_REFLECTION_MODULE(GameWorld)
KM_CLASS(GameEntity, SpatialEntity, GameWorld, )

namespace game
{

EntityWorld::~EntityWorld()
{
    if (m_spatial != nullptr)
    {
        m_spatial->~SpatialQueryManager();
        m_spatialAllocator->free(m_spatial);
    }
}

bool EntityWorld::initSpatialQueries(Allocator* allocator, float historySpan, uint32_t historyRate)
{
    if (m_spatial != nullptr)
        return false;
    void* memory = allocator->alloc(uint32_t(sizeof(SpatialQueryManager)), 128);
    if (memory == nullptr)
        return false;
    m_spatialAllocator = allocator;
    m_spatial = new (memory) SpatialQueryManager(allocator, this, historySpan, historyRate, true);
    return true;
}

void EntityWorld::addSpatialEntity(Entity* entity)
{
    auto* spatial = static_cast<SpatialEntity*>(entity);
    if (m_spatial != nullptr && spatial->m_spatialManager == nullptr)
        m_spatial->registerEntity(spatial);
}

void EntityWorld::removeSpatialEntity(Entity* entity)
{
    auto* spatial = static_cast<SpatialEntity*>(entity);
    if (m_spatial != nullptr && spatial->m_spatialManager == m_spatial)
    {
        m_spatial->unregisterEntity(spatial);
        spatial->m_spatialManager = nullptr;
    }
}

void EntityWorld::updateSpatialEntity(Entity* entity)
{
    auto* spatial = static_cast<SpatialEntity*>(entity);
    if (m_spatial != nullptr && spatial->m_spatialManager == m_spatial)
        m_spatial->entityMoved(spatial);
}

} // namespace game

void GameEntity::activate()
{
    setFlags(EntityFlag_Active);
    if (km::EntityWorld* world = km::EntityWorld::forRealm(realm()))
        world->addSpatialEntity(this);
}

void GameEntity::deactivate()
{
    clearFlags(EntityFlag_Active);
    if (km::EntityWorld* world = km::EntityWorld::forRealm(realm()))
        world->removeSpatialEntity(this);
}

} // namespace km

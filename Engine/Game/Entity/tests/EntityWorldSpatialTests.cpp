// The game framework's entity world and game entity activation.
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Entity/EntityBus.h"
#include "Engine/Entity/Spatial/SpatialQueryManager.h"
#include "Engine/Game/Entity/EntityWorld.h"
#include "Engine/Game/Entity/GameEntity.h"

#include <gtest/gtest.h>

#include <new>

namespace km
{
namespace
{

class Car final : public game::GameEntity
{
public:
    using GameEntity::GameEntity;
    void enable(const LinearTransform* transform, uintptr_t argument, bool notify) override
    {
        activateAndNotify(transform, argument, notify);
    }
    void activate() { GameEntity::activate(0); }
    void deactivate() { GameEntity::deactivate(game::DeactivationRecord{}); }
};

TEST(GameWorldTest, TheRealmWorldTakesSpatialCallsAndGameEntitiesActivate)
{
    TypeInfo::initializeAll();
    EntityOwner* owner =
        EntityOwner::create("level", nullptr, &g_defaultAllocator, &g_defaultAllocator, 1);
    EntityData* data = static_cast<EntityData*>(
        EntityData::s_typeInfo.createInstance(true, false, nullptr, nullptr));
    data->addRef();
    {
        game::EntityWorld world(owner, 0, 0);
        EXPECT_EQ(km::EntityWorld::forRealm(1), &world);
        EntityCreationInfo info;
        info.flags = EntityFlag_Server;
        void* memory = g_defaultAllocator.alloc(sizeof(Car), 16);
        Car* car = new (memory) Car(info, data);
        car->setFlags(EntityFlag_SpatialA);
        car->onCreate(info);
        world.addEntity(car, nullptr);
        EntityInitInfo init;
        init.realm = 1;
        car->initialiseOnce(init); // registers as a spatial object: accepted, nothing kept yet
        EXPECT_FALSE(car->isActive());
        car->activate();
        EXPECT_TRUE(car->isActive());
        EXPECT_TRUE(car->hasFlag(EntityFlag_Active));
        car->deactivate();
        EXPECT_FALSE(car->isActive());
        EXPECT_TRUE(game::GameEntity::s_typeInfo.isKindOf(&SpatialEntity::s_typeInfo));
        world.destroyAll();
    }
    EXPECT_EQ(km::EntityWorld::forRealm(1), nullptr);
    data->release();
    owner->release();
}

uint32_t gridEntries(SpatialQueryManager& m)
{
    uint32_t n = 0;
    for (uint32_t g = 0; g < 4; ++g)
    {
        const GridBlock& b = m.grid(g)->block(0);
        for (uint32_t c = 0; c < b.cellsUsed; ++c)
            n += b.counts[c];
    }
    return n;
}

TEST(GameWorldTest, SpatialCallsReachTheWorldsManagerOncePerEntity)
{
    TypeInfo::initializeAll();
    EntityOwner* owner =
        EntityOwner::create("level", nullptr, &g_defaultAllocator, &g_defaultAllocator, 1);
    EntityData* data = static_cast<EntityData*>(
        EntityData::s_typeInfo.createInstance(true, false, nullptr, nullptr));
    data->addRef();
    {
        game::EntityWorld world(owner, 0, 0);
        ASSERT_TRUE(world.initSpatialQueries(&g_defaultAllocator, 0.0f, 0));
        EXPECT_FALSE(world.initSpatialQueries(&g_defaultAllocator, 0.0f, 0));
        SpatialQueryManager& manager = *world.spatialQueryManager();
        EXPECT_NE(manager.asyncQueries(), nullptr);
        EntityCreationInfo info;
        info.flags = EntityFlag_Server;
        void* memory = g_defaultAllocator.alloc(sizeof(Car), 16);
        Car* car = new (memory) Car(info, data);
        car->setFlags(EntityFlag_SpatialA);
        car->onCreate(info);
        world.addEntity(car, nullptr);
        EntityInitInfo init;
        init.realm = 1;
        car->initialiseOnce(init);
        EXPECT_EQ(car->m_spatialManager, &manager);
        EXPECT_EQ(gridEntries(manager), 1u);
        car->activate(); // already registered: not twice
        EXPECT_EQ(gridEntries(manager), 1u);
        world.updateSpatialEntity(car);
        car->deactivate();
        EXPECT_EQ(gridEntries(manager), 0u);
        EXPECT_EQ(car->m_spatialManager, nullptr);
        car->activate();
        EXPECT_EQ(gridEntries(manager), 1u);
        world.destroyAll();
        EXPECT_EQ(gridEntries(manager), 0u);
    }
    data->release();
    owner->release();
}

} // namespace
} // namespace km

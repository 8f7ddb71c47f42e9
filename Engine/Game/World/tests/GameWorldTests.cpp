// The game framework's entity world and game entity activation.
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Entity/EntityBus.h"
#include "Engine/Game/World/GameWorld.h"

#include <gtest/gtest.h>

#include <new>

namespace km
{
namespace
{

class Car final : public TypedEntity<GameEntity>
{
public:
    using TypedEntity::TypedEntity;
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
        EXPECT_TRUE(GameEntity::s_typeInfo.isKindOf(&SpatialEntity::s_typeInfo));
        world.destroyAll();
    }
    EXPECT_EQ(km::EntityWorld::forRealm(1), nullptr);
    data->release();
    owner->release();
}

} // namespace
} // namespace km

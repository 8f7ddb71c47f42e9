// Client entity factories: the data class test, allocation from the owner's allocator, the
// attach and world steps of create, and destruction through the world's class entry.
#include "EntityTestSupport.h"

#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Entity/ClientEntityFactory.h"

#include <gtest/gtest.h>

namespace km
{

KM_DECLARE_REFLECTION_MODULE(ClientFactoryTest)

class ClientFactoryTestEntity : public ClientGameEntity
{
    KM_REFLECTED_CLASS(ClientFactoryTestEntity)
public:
    ClientFactoryTestEntity(const ClientEntityCreationContext& context, GameEntityData* data)
        : ClientGameEntity(context, data), manager(context.spatialStreamingManager)
    {
    }
    ClientSpatialStreamingManager* manager;
};

KM_CLASS(ClientFactoryTestEntity, SpatialEntity, ClientFactoryTest, )
KM_REFLECTION_MODULE(ClientFactoryTest)

namespace
{

class CountingHeap final : public Allocator
{
public:
    CountingHeap() : Allocator(0) {}
    void* allocRaw(uint32_t size, uint32_t alignment) override
    {
        ++allocations;
        return g_defaultAllocator.allocRaw(size, alignment);
    }
    void freeRaw(void* block, uint32_t size) override
    {
        ++frees;
        g_defaultAllocator.freeRaw(block, size);
    }
    int allocations = 0, frees = 0;
};

struct ClientEntityFactoryTest : ::testing::Test
{
    void SetUp() override
    {
        TypeInfo::initializeAll();
        root = EntityOwner::create("level", nullptr, &heap, &heap, Realm_Client);
        world = new TestWorld(root, 0, 0);
        busData = makeData<EntityBusData>();
        bus.assign(EntityBus::createFor(root, nullptr, nullptr, busData));
        data = makeData<GameEntityData>();
        info.bus = bus.get();
        info.hasBus = 1;
        context.info = &info;
        context.data = data;
        context.owner = root;
        context.world = world;
        context.spatialStreamingManager =
            reinterpret_cast<ClientSpatialStreamingManager*>(uintptr_t(0x40));
    }
    void TearDown() override
    {
        if (!world->shuttingDown())
            world->destroyAll();
        bus.assign(nullptr);
        delete world;
        data->release();
        busData->release();
        root->release();
    }

    CountingHeap heap;
    EntityOwner* root = nullptr;
    TestWorld* world = nullptr;
    EntityBusData* busData = nullptr;
    EntityBusRef bus;
    GameEntityData* data = nullptr;
    EntityCreationInfo info;
    ClientEntityCreationContext context;
};

TEST_F(ClientEntityFactoryTest, ListsItselfForTheClientAndKnowsItsClasses)
{
    ClientTypedEntityFactory<ClientFactoryTestEntity, GameEntityData> factory;
    EXPECT_EQ(factory.listIndex(), 0u);
    EXPECT_TRUE(factory.linked());
    EXPECT_EQ(EntityFactory::listHead(0), &factory);
    EXPECT_EQ(factory.dataType(), &GameEntityData::s_typeInfo);
    EXPECT_EQ(factory.entityType(), &ClientFactoryTestEntity::s_typeInfo);
    EXPECT_EQ(factory.entitySize(), sizeof(ClientFactoryTestEntity));
    ClientTypedEntityFactory<ClientFactoryTestEntity, GameEntityData> loose(false);
    EXPECT_FALSE(loose.linked());
}

TEST_F(ClientEntityFactoryTest, CreatesFromTheOwnersAllocatorAttachedAndInTheWorld)
{
    ClientTypedEntityFactory<ClientFactoryTestEntity, GameEntityData> factory(false);
    const int before = heap.allocations;
    Entity* entity = factory.create(context);
    ASSERT_NE(entity, nullptr);
    EXPECT_GE(heap.allocations, before + 1); // the entity (and its world collection)
    EXPECT_EQ(reinterpret_cast<uintptr_t>(entity) % 16, 0u);
    auto* typed = static_cast<ClientFactoryTestEntity*>(entity);
    EXPECT_EQ(typed->manager, context.spatialStreamingManager);
    EXPECT_EQ(entity->getData(), data);
    EXPECT_EQ(entity->getBus(), bus.get());
    EXPECT_TRUE(entity->hasFlag(EntityFlag_InWorld));
    EntityCollection* collection =
        world->findCollection(&ClientFactoryTestEntity::s_typeInfo, root);
    ASSERT_NE(collection, nullptr);
    EXPECT_EQ(collection->size(), 1u);

    // Filed under its class, the world's destruction hands it back to the factory.
    factory.registerClass();
    const int frees = heap.frees;
    world->removeEntity(entity, entity->getBus(), true);
    world->processPendingDestructions();
    EXPECT_EQ(heap.frees, frees + 1);
}

TEST_F(ClientEntityFactoryTest, RefusesDataOfAnotherClass)
{
    ClientTypedEntityFactory<ClientFactoryTestEntity, GameEntityData> factory(false);
    context.data = nullptr;
    EXPECT_EQ(factory.create(context), nullptr);
    EntityData* plain = makeData<EntityData>();
    context.data = plain;
    EXPECT_EQ(factory.create(context), nullptr);
    plain->release();
    factory.destroyEntity(nullptr);
}

} // namespace
} // namespace km

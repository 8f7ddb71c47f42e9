// Game entities: construction flags, activation into the world and the updaters, the enable and
// disable events and property, shutdown, child lists and component walks.
#include "TestEntities.h"

#include "Engine/Entity/EntityWorld.h"
#include "Engine/Entity/Spatial/SpatialQueryManager.h"
#include "Engine/Game/Entity/EntityWorld.h"

#include <gtest/gtest.h>

namespace km::game::test
{
namespace
{

struct Entities : ::testing::Test
{
    EntityOwner* owner = nullptr;
    RecordingBus* bus = nullptr;
    std::vector<int32_t> sent;
    GameEntityData* data = nullptr;
    EntityUpdaterTable table;
    std::unique_ptr<EntityWorld> world;
    std::vector<Entity*> made;

    void SetUp() override
    {
        TypeInfo::initializeAll();
        owner = EntityOwner::create("level", nullptr, &g_defaultAllocator, &g_defaultAllocator, 1);
        bus = make<RecordingBus>(owner, &sent);
        bus->addRef();
        data = static_cast<GameEntityData*>(
            GameEntityData::s_typeInfo.createInstance(true, false, nullptr, nullptr));
        data->addRef();
        world = std::make_unique<EntityWorld>(owner, 0, 0);
        ASSERT_TRUE(world->initSpatialQueries(&g_defaultAllocator, 0.0f, 0));
    }
    void TearDown() override
    {
        world->destroyAll();
        for (Entity* e : made)
            Entity::destroy(e);
        for (uint32_t slot = 0; slot < 14; ++slot)
            if (EntityPassUpdater* u = table.entries[slot])
            {
                EntityUpdaterQueue& q =
                    EntityUpdaterQueue::get(int32_t(slot / 7), int32_t(slot % 7));
                q.queueRemove(u);
                q.applyPending();
                delete u;
            }
        world.reset();
        data->release();
        EntityBus::release(bus);
        owner->release();
    }
    PassEntity* create(uint32_t passMask, ComponentBlock* block = nullptr, uint32_t identity = 0)
    {
        EntityCreationInfo info;
        info.flags = EntityFlag_Server | EntityFlag_SpatialA;
        info.bus = bus;
        info.hasBus = 1;
        info.identity = identity;
        PassEntity* e = make<PassEntity>(info, data, passMask, &table, block);
        made.push_back(e);
        return e;
    }
    static void send(GameEntity* e, int32_t id)
    {
        EntityEvent event(id);
        e->onEvent(event);
    }
    uint32_t gridEntries()
    {
        uint32_t n = 0;
        for (uint32_t g = 0; g < 4; ++g)
        {
            const GridBlock& b = world->spatialQueryManager()->grid(g)->block(0);
            for (uint32_t c = 0; c < b.cellsUsed; ++c)
                n += b.counts[c];
        }
        return n;
    }
};

TEST(GameEntityNamesTest, EventAndFieldIdsAreTheNameHashes)
{
    EXPECT_EQ(uint32_t(GameEntity::kEnableEvent), fieldNameHash("Enable"));
    EXPECT_EQ(uint32_t(GameEntity::kDisableEvent), fieldNameHash("Disable"));
    EXPECT_EQ(uint32_t(GameEntity::kOnEnabledEvent), fieldNameHash("OnEnabled"));
    EXPECT_EQ(uint32_t(GameEntity::kOnDisabledEvent), fieldNameHash("OnDisabled"));
    EXPECT_EQ(GameEntity::kEnabledField, fieldNameHash("Enabled"));
    EXPECT_EQ(GameEntity::kEnabledField, GameEntityData::kEnabledHash);
    // The values the data's connections carry.
    EXPECT_EQ(fieldNameHash("OnEnabled"), 0x9e88ca61u);
    EXPECT_EQ(fieldNameHash("OnDisabled"), 0xfc4bbbb4u);
    EXPECT_EQ(fieldNameHash("Enable"), 0x8ba423e4u);
    EXPECT_EQ(fieldNameHash("Disable"), 0xf90216b1u);
    EXPECT_EQ(fieldNameHash("Enabled"), 0x0028a000u);
}

TEST_F(Entities, ConstructionSetsTheFlagsAndTheTransformStorage)
{
    PassEntity* plain = create(0);
    EXPECT_TRUE(plain->hasFlag(EntityFlag_WorldOwned));
    EXPECT_FALSE(plain->hasFlag(EntityFlag_HasUid));
    EXPECT_FALSE(plain->hasFlag(GameEntityFlag_HasComponents));
    EXPECT_FALSE(plain->isActive());
    EXPECT_EQ(plain->m_spatialGridHandle, -1);
    EXPECT_EQ(uint32_t(plain->m_spatialGridHandle), 0xffffffffu);
    EXPECT_EQ(plain->updateInterval(), 0u);
    EXPECT_EQ(plain->getBus(), bus);
    EXPECT_EQ(plain->getData(), data);
    EXPECT_EQ(plain->componentBlock(), nullptr);
    void* object = &object;
    EXPECT_EQ(plain->findRuntimeObject(fieldNameHash("Anything"), &object), 0u);
    EXPECT_EQ(object, nullptr);

    PassEntity* fromBlueprint = create(0, nullptr, 1);
    EXPECT_TRUE(fromBlueprint->hasFlag(EntityFlag_HasUid));

    ComponentBlock* block = makeBlock(2);
    EntityCreationInfo info;
    const LinearTransform placed = translation(4, 5, 6);
    info.transform = &placed;
    PassEntity* withBlock = make<PassEntity>(info, nullptr, 0u, nullptr, block);
    EXPECT_TRUE(withBlock->hasFlag(GameEntityFlag_HasComponents));
    EXPECT_EQ(withBlock->componentBlock(), block);
    EXPECT_EQ(block->m_owner, withBlock);
    EXPECT_FLOAT_EQ(block->entityTransform().trans.y, 5.0f);
    withBlock->setPosition(Vec3{1, 2, 3, 0});
    EXPECT_FLOAT_EQ(block->entityTransform().trans.z, 3.0f);
    LinearTransform out;
    withBlock->getTransform(&out);
    EXPECT_FLOAT_EQ(out.trans.x, 1.0f);
    Entity::destroy(withBlock);
    g_defaultAllocator.free(block);
}

TEST_F(Entities, ActivationEntersTheWorldAndRegistersOnlyForANonZeroInterval)
{
    PassEntity* e = create(0b0001);
    world->addEntity(e, bus);
    e->activate(0);
    EXPECT_TRUE(e->isActive());
    EXPECT_TRUE(e->hasFlag(EntityFlag_Enabled));
    EXPECT_EQ(gridEntries(), 1u);
    EXPECT_EQ(table.entries[7], nullptr); // interval 0: no updater
    e->deactivate(DeactivationRecord{0});
    EXPECT_FALSE(e->isActive());
    EXPECT_FALSE(e->hasFlag(EntityFlag_Enabled));
    EXPECT_EQ(gridEntries(), 0u);

    e->setUpdateInterval(2);
    e->activate(0);
    ASSERT_NE(table.entries[7], nullptr);
    EXPECT_NE(table.entries[7]->find(e), nullptr);
    // A destroying deactivation leaves the world state alone.
    e->deactivate(DeactivationRecord{1});
    EXPECT_FALSE(e->isActive());
    EXPECT_TRUE(e->hasFlag(EntityFlag_Enabled));
    EXPECT_EQ(table.entries[7]->find(e), nullptr);
    world->removeEntity(e, bus, false);
}

TEST_F(Entities, EnableAndDisableActOnlyOnAChangeAndTellTheBus)
{
    PassEntity* e = create(0);
    send(e, GameEntity::kEnableEvent);
    EXPECT_TRUE(e->isActive());
    EXPECT_EQ(e->enableCalls, 1u);
    EXPECT_EQ(sent, std::vector<int32_t>{GameEntity::kOnEnabledEvent});
    send(e, GameEntity::kEnableEvent);
    EXPECT_EQ(e->enableCalls, 1u);
    EXPECT_EQ(sent.size(), 1u);
    send(e, GameEntity::kDisableEvent);
    EXPECT_FALSE(e->isActive());
    EXPECT_EQ(sent.back(), GameEntity::kOnDisabledEvent);
    send(e, GameEntity::kDisableEvent);
    send(e, int32_t(fieldNameHash("Other")));
    EXPECT_EQ(sent.size(), 2u);
    e->deactivateAndNotify(true); // inactive: nothing
    EXPECT_EQ(sent.size(), 2u);
    e->activateAndNotify(nullptr, 0, false);
    EXPECT_EQ(sent.size(), 2u);
    e->deactivateAndNotify(true);
    EXPECT_EQ(sent.size(), 3u);
}

TEST_F(Entities, TheEnabledPropertyIsReadThroughTheBus)
{
    PassEntity* e = create(0);
    PropertyChangeEvent change{GameEntity::kEnabledField, nullptr};
    data->m_enabled = true;
    e->onPropertyChanged(&change);
    EXPECT_TRUE(e->isActive());
    data->m_enabled = false;
    PropertyChangeEvent other{fieldNameHash("Transform"), nullptr};
    e->onPropertyChanged(&other);
    EXPECT_TRUE(e->isActive());
    e->onPropertyChanged(&change);
    EXPECT_FALSE(e->isActive());
    EXPECT_EQ(sent.back(), GameEntity::kOnDisabledEvent);
    e->onPropertyChanged(&change);
    EXPECT_EQ(sent.size(), 2u);
}

TEST_F(Entities, ShutdownOfAnActiveEntityStaysEnabledInItsWorld)
{
    PassEntity* e = create(0);
    world->addEntity(e, bus);
    e->activate(0);
    EntityDeinitInfo info;
    info.realm = 1;
    e->deinit(info);
    EXPECT_FALSE(e->isActive());
    EXPECT_TRUE(e->hasFlag(EntityFlag_Enabled));
    e->prepareDestroy();
    EXPECT_TRUE(e->hasFlag(GameEntityFlag_Destroying));
    world->removeEntity(e, bus, false);
}

TEST_F(Entities, ChildListsInitialiseAndAnEmptyListIsLeftAlone)
{
    PassEntity* child = create(0);
    Entity* children[1] = {child};
    PassEntity* parent = create(0);
    EXPECT_TRUE(child->hasFlag(EntityFlag_WorldOwned));
    parent->initialiseChildren(EntityInitInfo{}, children, 1);
    EXPECT_TRUE(child->hasFlag(EntityFlag_Initialised));
    EXPECT_FALSE(child->hasFlag(EntityFlag_WorldOwned));
    Entity** none = nullptr;
    uint8_t count = 3;
    parent->destroyChildren(none, count);
    EXPECT_EQ(count, 3);
}

TEST_F(Entities, AnUninitialisedChildSurvivesItsStoppingLevel)
{
    PassEntity* child = create(0);
    PassEntity* parent = create(0);
    auto** list = static_cast<Entity**>(g_defaultAllocator.alloc(sizeof(Entity*), 16));
    list[0] = child;
    uint8_t count = 1;
    owner->setStopped();
    parent->destroyChildren(list, count);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(child->hasFlag(EntityFlag_WorldOwned)); // still there: the fixture destroys it
}

TEST_F(Entities, ComponentWalksFollowTheRecordOrder)
{
    std::vector<std::string> log;
    ComponentBlock* block = makeBlock(4);
    EntityCreationInfo info;
    PassEntity* e = make<PassEntity>(info, nullptr, 0u, nullptr, block);
    ComponentCreationParams params;
    params.block = block;
    TestComponent* a = make<TestComponent>(params, &log, "A");
    EXPECT_EQ(a->getOwnerAllocator(), nullptr); // the entity has no bus
    make<TestComponent>(params, &log, "B");
    TestComponent* c = make<TestComponent>(params, &log, "C");
    const uint8_t depths[3] = {0, 1, 0};
    ASSERT_TRUE(block->setTreeFromDepths(depths, 3));
    e->enableComponents();
    EXPECT_TRUE(a->isEnabled());
    e->disableComponents();
    EXPECT_FALSE(c->isEnabled());
    c->enableForwarding();
    e->forwardToFlaggedComponents(1);
    e->destroyComponents();
    const std::vector<std::string> expected = {
        "A enable+",  "B enable+",    "C enable+", "C disable+", "B disable+",
        "A disable+", "C forwarded+", "pre A",     "~A",         "pre B",
        "~B",         "pre C",        "~C"};
    EXPECT_EQ(log, expected);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(block->record(i).component, nullptr);
    Entity::destroy(e);
    g_defaultAllocator.free(block);
}

} // namespace
} // namespace km::game::test

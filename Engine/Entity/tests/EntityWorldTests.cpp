// The entity world: collections and their enabled part, class and class-range iteration,
// removal and pending destructions, owner shutdown in slices, destroyAll and the server's list
// of destroyed identities.
#include "EntityTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace km
{
namespace
{

class EntityWorldTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TypeInfo::initializeAll();
        root = newOwner(Realm_Client);
        busData = makeData<EntityBusData>();
        data = makeData<EntityData>();
        world = new TestWorld(root, 0, 0);
        bus.assign(EntityBus::createFor(root, nullptr, nullptr, busData));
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
    template <class E = TestEntity>
    E* add(const char* name, bool enabled, EntityBus* on = nullptr, uint32_t flags = 0,
           uint32_t identity = 0)
    {
        E* e = newEntity<E>(on ? on : bus.get(), data, flags, identity);
        if constexpr (std::is_base_of_v<TestEntity, E>)
        {
            e->log = &log;
            e->name = name;
        }
        if (enabled)
            e->setFlags(EntityFlag_Enabled);
        world->addEntity(e, e->getBus());
        return e;
    }
    std::vector<std::string> names(EntityIterator& it)
    {
        std::vector<std::string> out;
        while (Entity* e = it.next())
            out.push_back(static_cast<TestEntity*>(e)->name);
        return out;
    }
    std::vector<std::string> rangeNames(EntityRangeIterator& it)
    {
        std::vector<std::string> out;
        while (Entity* e = it.next())
        {
            auto* t = dynamic_cast<TestEntity*>(e);
            out.push_back(t ? t->name : "?");
        }
        return out;
    }
    EntityCollection* collectionOf(const ClassInfo* type, EntityOwner* owner = nullptr)
    {
        return world->findCollection(type, owner ? owner : root);
    }

    EntityOwner* root = nullptr;
    EntityBusData* busData = nullptr;
    EntityData* data = nullptr;
    TestWorld* world = nullptr;
    EntityBusRef bus;
    std::vector<std::string> log;
};

TEST(EntityOwnerTest, CarriesItsCompartmentAndCountsItsChildren)
{
    TypeInfo::initializeAll();
    EntityOwner* level = newOwner(Realm_Client);
    EXPECT_EQ(level->compartment(), 216);
    level->setCompartment(3);
    EntityOwner* sub = newOwner(Realm_Client, level);
    sub->setCompartment(97);
    EXPECT_EQ(level->count(), 2u);
    EXPECT_EQ(level->compartment(), 3);
    EXPECT_EQ(sub->compartment(), 97);
    sub->release();
    EXPECT_EQ(level->count(), 1u);
    level->release();
}

TEST_F(EntityWorldTest, CollectionsSplitEnabledAtTop)
{
    TestEntity* d1 = add("d1", false);
    TestEntity* e1 = add("e1", true);
    TestEntity* e2 = add("e2", true);
    EntityCollection* c = collectionOf(&TestEntity::s_typeInfo);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->top, 2u);
    EXPECT_EQ(c->size(), 3u);
    EXPECT_EQ(c->entities[2], d1);
    EXPECT_TRUE(e1->hasFlag(EntityFlag_InWorld));
    EXPECT_TRUE(std::set<Entity*>(c->entities.begin(), c->entities.begin() + 2) ==
                (std::set<Entity*>{e1, e2}));

    d1->setEnabledInWorld(true);
    EXPECT_EQ(c->top, 3u);
    e1->setEnabledInWorld(false);
    EXPECT_EQ(c->top, 2u);
    EXPECT_EQ(c->entities[2], e1);
    EXPECT_FALSE(e1->hasFlag(EntityFlag_Enabled));
    e1->setEnabledInWorld(false); // already: nothing
    EXPECT_EQ(c->top, 2u);

    EntityIterator it;
    world->beginClassIteration(&TestEntity::s_typeInfo, it, true);
    std::vector<std::string> enabled = names(it);
    std::sort(enabled.begin(), enabled.end());
    EXPECT_EQ(enabled, (std::vector<std::string>{"d1", "e2"}));
    world->beginClassIteration(&TestEntity::s_typeInfo, it, false);
    EXPECT_EQ(names(it).size(), 3u);
}

TEST_F(EntityWorldTest, EachOwnerHasItsOwnCollectionAtTheHeadOfTheChain)
{
    EntityOwner* sub = newOwner(Realm_Client, root);
    EntityBusRef subBus;
    subBus.assign(EntityBus::createFor(sub, bus.get(), nullptr, busData));
    add("root", true);
    add("sub", true, subBus.get());
    EntityCollection* rootC = collectionOf(&TestEntity::s_typeInfo, root);
    EntityCollection* subC = collectionOf(&TestEntity::s_typeInfo, sub);
    ASSERT_TRUE(rootC && subC);
    EXPECT_EQ(subC->next, rootC);
    EXPECT_EQ(rootC->previous, subC);
    EntityIterator it;
    world->beginClassIteration(&TestEntity::s_typeInfo, it, false);
    EXPECT_EQ(names(it), (std::vector<std::string>{"sub", "root"}));
    world->destroyAll();
    subBus.assign(nullptr);
    sub->release();
}

TEST_F(EntityWorldTest, ClassRangeIterationVisitsSubclasses)
{
    add<TestChildEntity>("child", true);
    add<OtherEntity>("other", true);
    EntityRangeIterator range;
    world->beginClassRangeIteration(&TestEntity::s_typeInfo, range, false);
    EXPECT_EQ(rangeNames(range), std::vector<std::string>{"child"}); // TestEntity has none
    add("parent", false);
    world->beginClassRangeIteration(&TestEntity::s_typeInfo, range, false);
    EXPECT_EQ(rangeNames(range), (std::vector<std::string>{"parent", "child"}));
    world->beginClassRangeIteration(&TestEntity::s_typeInfo, range, true);
    EXPECT_EQ(rangeNames(range), std::vector<std::string>{"child"});
    world->beginClassRangeIteration(&Entity::s_typeInfo, range, false);
    EXPECT_EQ(rangeNames(range).size(), 3u);
    EntityIterator it;
    world->beginClassIteration(&TestEntity::s_typeInfo, it, false);
    EXPECT_EQ(names(it), std::vector<std::string>{"parent"});
}

bool s_allow = false;
int s_asked = 0;
bool allowWhenToldTo(void*)
{
    ++s_asked;
    return s_allow;
}

TEST_F(EntityWorldTest, RemovalQueuesDestructionAndRetriesCallbacksThatAnswerFalse)
{
    TestEntity* a = add("a", true);
    TestEntity* b = add("b", false);
    a->callback = &allowWhenToldTo;
    s_allow = false;
    s_asked = 0;
    EntityRealm{0}.destroyEntity(a, false);
    EntityRealm{0}.destroyEntity(b, false);
    EntityRealm{0}.destroyEntity(nullptr, false);
    EXPECT_EQ(a->deinits, 1);
    EXPECT_FALSE(a->hasFlag(EntityFlag_InWorld));
    EXPECT_EQ(world->pendingCount(), 2u);
    world->processPendingDestructions();
    EXPECT_EQ(log, (std::vector<std::string>{"prepare b", "destroy b"}));
    EXPECT_EQ(world->pendingCount(), 1u);
    world->processPendingDestructions();
    EXPECT_EQ(s_asked, 2);
    EXPECT_EQ(world->pendingCount(), 1u);
    s_allow = true;
    world->processPendingDestructions();
    EXPECT_EQ(world->pendingCount(), 0u);
    EXPECT_EQ(log.back(), "destroy a");
    EXPECT_EQ(collectionOf(&TestEntity::s_typeInfo)->size(), 0u);
}

TEST_F(EntityWorldTest, RemovingWithoutDestroyingCancelsAPendingDestruction)
{
    TestEntity* a = add("a", true);
    a->callback = &allowWhenToldTo;
    s_allow = false;
    world->removeEntity(a, a->getBus(), true);
    EXPECT_EQ(world->pendingCount(), 1u);
    world->removeEntity(a, a->getBus(), true); // not in its collection: nothing
    EXPECT_EQ(world->pendingCount(), 1u);
    world->removeEntity(a, a->getBus(), false);
    EXPECT_EQ(world->pendingCount(), 0u);
    Entity::destroy(a);
}

TEST_F(EntityWorldTest, DeferredDeinitialisationLeavesTheEntityToItsOwnCode)
{
    TestEntity* a = add("a", true);
    a->setFlags(EntityFlag_DeferredDeinit);
    world->removeEntity(a, a->getBus(), true);
    EXPECT_EQ(a->deferredDeinits, 1);
    EXPECT_EQ(world->pendingCount(), 0u);
    Entity::destroy(a);
}

TEST_F(EntityWorldTest, StoppingOwnersKeepTheirEntitiesUnlessForced)
{
    EntityOwner* sub = newOwner(Realm_Client, root);
    EntityBusRef subBus;
    subBus.assign(EntityBus::createFor(sub, bus.get(), nullptr, busData));
    TestEntity* a = add("a", true, subBus.get());
    sub->setStopped();
    EntityRealm{0}.destroyEntity(a, false);
    EXPECT_TRUE(a->hasFlag(EntityFlag_InWorld));
    EntityRealm{0}.destroyEntity(a, true);
    EXPECT_FALSE(a->hasFlag(EntityFlag_InWorld));
    world->processPendingDestructions();
    world->destroyAll();
    subBus.assign(nullptr);
    sub->release();
}

int32_t oneAtATimeForChildren(void*, const ClassInfo* type)
{
    return type == &TestChildEntity::s_typeInfo ? Shutdown_OnePerStep : Shutdown_WithOthers;
}

TEST_F(EntityWorldTest, OwnerShutdownSlicesByTheClassTest)
{
    EntityOwner* sub = newOwner(Realm_Client, root);
    EntityBusRef subBus;
    subBus.assign(EntityBus::createFor(sub, bus.get(), nullptr, busData));
    add<TestChildEntity>("c1", true, subBus.get());
    add<TestChildEntity>("c2", true, subBus.get());
    add<OtherEntity>("o1", true, subBus.get());
    add("kept", true); // another owner's
    int argument = 0;
    sub->beginShutdown(&argument, &oneAtATimeForChildren); // runs the first step
    EXPECT_TRUE(sub->stopping());
    EXPECT_EQ(world->pendingCount(), 1u);
    EXPECT_FALSE(sub->shutdownStep()); // the second child
    EXPECT_EQ(world->pendingCount(), 2u);
    EXPECT_TRUE(sub->shutdownStep()); // the others together
    EXPECT_EQ(world->pendingCount(), 3u);
    EXPECT_TRUE(sub->stopped());
    EXPECT_FALSE(sub->stopping());
    EXPECT_EQ(sub->collectionCount(), 0u);
    world->processPendingDestructions();
    EntityIterator it;
    world->beginClassIteration(&TestEntity::s_typeInfo, it, false);
    EXPECT_EQ(names(it), std::vector<std::string>{"kept"});
    world->destroyAll();
    subBus.assign(nullptr);
    sub->release();
}

TEST_F(EntityWorldTest, DestroyCollectionWithMaximumZeroDoesNothing)
{
    add("a", true);
    EntityCollection* c = collectionOf(&TestEntity::s_typeInfo);
    EXPECT_EQ(world->destroyCollection(c, 0), 0);
    EXPECT_EQ(c->size(), 1u);
    EXPECT_EQ(world->destroyCollection(c, 1), 1);
    EXPECT_EQ(collectionOf(&TestEntity::s_typeInfo), nullptr); // emptied and freed
}

TEST_F(EntityWorldTest, DestroyAllKeepsItsOrder)
{
    TestEntity* pending = add("pending", true);
    pending->callback = &allowWhenToldTo;
    s_allow = false;
    world->removeEntity(pending, pending->getBus(), true);
    add("a", true);
    add<TestChildEntity>("b", false);
    world->destroyAll();
    EXPECT_EQ(log, (std::vector<std::string>{"prepare pending", "destroy pending", "prepare a",
                                             "destroy a", "prepare b", "destroy b"}));
    EXPECT_TRUE(world->shuttingDown());
    EXPECT_TRUE(root->stopped());
    EXPECT_EQ(root->collectionCount(), 0u);
}

TEST_F(EntityWorldTest, DisablingDuringShutdownLeavesTheEntityInTheEnabledPart)
{
    TestEntity* a = add("a", true);
    a->initialiseOnce(EntityInitInfo{});
    EntityCollection* c = collectionOf(&TestEntity::s_typeInfo);
    uint32_t topSeen = 99;
    bool enabledSeen = true;
    a->onDeinit = [&](TestEntity* self)
    {
        self->setEnabledInWorld(false);
        topSeen = c->top;
        enabledSeen = self->hasFlag(EntityFlag_Enabled);
    };
    world->destroyAll();
    EXPECT_EQ(topSeen, 1u);
    EXPECT_FALSE(enabledSeen);
}

TEST_F(EntityWorldTest, ForEachEntityStopsWhenTheFunctionAnswersFalse)
{
    add("a", true);
    add("b", true);
    int seen = 0;
    auto count = [](Entity*, void* argument)
    {
        ++*static_cast<int*>(argument);
        return false;
    };
    EXPECT_FALSE(world->forEachEntity(count, &seen));
    EXPECT_EQ(seen, 1);
}

class RecordingFactory final : public EntityFactory
{
public:
    RecordingFactory() : EntityFactory(0, false) {}
    Entity* create(EntityCreationContext&) override { return nullptr; }
    void destroyEntity(Entity* entity) override
    {
        ++destroyed;
        EntityFactory::destroyEntity(entity);
    }
    int destroyed = 0;
};

TEST_F(EntityWorldTest, TheClassEntrysFactoryDestroysItsEntities)
{
    RecordingFactory factory;
    world->setClassEntry(&TestChildEntity::s_typeInfo, &factory);
    TestChildEntity* child = add<TestChildEntity>("child", true);
    add("parent", true);
    world->removeEntity(child, child->getBus(), true);
    world->processPendingDestructions();
    EXPECT_EQ(factory.destroyed, 1);
    add<TestChildEntity>("again", false);
    world->destroyAll();
    EXPECT_EQ(factory.destroyed, 2);
}

class ServerWorldTest : public ::testing::Test
{
};

TEST_F(ServerWorldTest, TheServerListsDestroyedIdentitiesPerOwner)
{
    TypeInfo::initializeAll();
    EntityOwner* owner = newOwner(Realm_Server);
    EntityBusData* busData = makeData<EntityBusData>();
    EntityData* data = makeData<EntityData>();
    data->m_indexInBlueprint = 9;
    {
        TestWorld world(owner, 0, 0);
        EXPECT_EQ(EntityWorld::forRealm(1), &world);
        EntityBusRef bus;
        bus.assign(EntityBus::createFor(owner, nullptr, nullptr, busData));
        TestEntity* withUid = newEntity(bus.get(), data, EntityFlag_Server, 1);
        TestEntity* without = newEntity(bus.get(), data, EntityFlag_Server, 0);
        world.addEntity(withUid, bus.get());
        world.addEntity(without, bus.get());
        EntityUid expected;
        withUid->getBusContext(&expected);
        EntityRealm{1}.destroyEntity(withUid, false);
        EntityRealm{1}.destroyEntity(without, false);
        ASSERT_EQ(owner->destroyedUidCount(), 1u);
        EXPECT_EQ(owner->destroyedUidAt(0), expected);
        EXPECT_NE(expected.m_id, 0u);
        world.processPendingDestructions();
        world.destroyAll();
        bus.assign(nullptr);
    }
    EXPECT_EQ(EntityWorld::forRealm(1), nullptr);
    data->release();
    busData->release();
    owner->release();
}

} // namespace
} // namespace km

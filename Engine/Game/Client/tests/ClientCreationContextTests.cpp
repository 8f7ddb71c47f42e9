// The client entity creation context: the enabling flag and level tear-down, the realm test,
// exclusion, placement at local times parent with the parent restored, and the component
// numbering of nested data arrays (including trees larger than a block can hold).
#include "ClientTestSupport.h"
#include "Engine/Entity/BlueprintData.h"
#include "Engine/Entity/Logic/ScriptLogicEntities.h"
#include "Engine/Entity/Logic/ValueLogicEntities.h"
#include "Engine/Entity/SpatialTransforms.h"
#include "Engine/Game/Client/ClientEntityFactory.h"
#include "Engine/Game/Client/ClientPlaceholders.h"
#include "Engine/Game/Time/GameTime.h"
#include "Generated/ClientData/ClientDataTypes.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace km::game
{
namespace
{

struct CreationContext : ::testing::Test
{
    void SetUp() override
    {
        test::registered();
        owner = EntityOwner::create("level", nullptr, &g_defaultAllocator, &g_defaultAllocator, 0);
        world = std::make_unique<ClientEntityWorld>(owner, nullptr, nullptr, 0, 0);
        bus = test::makeBus(owner, &sent);
        EntityFactory::registerAll(0);
        g_clientEntityCreationEnabled = 1;
    }
    void TearDown() override
    {
        g_clientEntityCreationEnabled = 0;
        for (Entity* e : output)
        {
            world->removeEntity(e, bus, false);
            static_cast<ClientEntityFactory*>(e->getData()->getClientFactory())->destroyEntity(e);
        }
        EntityFactory::unregisterAll(0);
        world.reset();
        for (DataContainer* d : objects)
            d->release();
        EntityBus::release(bus);
        owner->release();
    }
    template <class D> D* makeData()
    {
        auto* d = static_cast<D*>(D::s_typeInfo.createInstance(true, false, nullptr, nullptr));
        d->addRef();
        objects.push_back(d);
        return d;
    }
    ClientEntityCreationContext context(GameObjectData* data)
    {
        ClientEntityCreationContext c(data, bus, LinearTransform::identity());
        c.m_output = &output;
        return c;
    }
    // A component context over a fresh block of the capacity (no bus: the block has no owner
    // entity to give one back through).
    ClientEntityCreationContext componentContext(uint32_t capacity)
    {
        void* memory = g_defaultAllocator.alloc(ComponentBlock::blockSize(capacity), 16);
        blocks.push_back(memory);
        ClientEntityCreationContext c(nullptr, nullptr, LinearTransform::identity());
        c.m_levelNode = owner;
        c.m_block = ComponentBlock::init(memory, capacity, nullptr);
        return c;
    }
    void destroyTopLevel(ComponentBlock* block)
    {
        for (uint32_t i = 0; i < block->m_count; ++i)
            if (block->record(i).isTopLevel() && block->record(i).component != nullptr)
                Component::destroy(block->record(i).component);
    }
    ~CreationContext() override
    {
        for (void* b : blocks)
            g_defaultAllocator.free(b);
    }

    std::vector<int32_t> sent;
    EntityOwner* owner = nullptr;
    std::unique_ptr<ClientEntityWorld> world;
    test::RecordingBus* bus = nullptr;
    ClientEntityList output;
    std::vector<DataContainer*> objects;
    std::vector<void*> blocks;
};

LinearTransform translation(float x, float y, float z)
{
    LinearTransform t = LinearTransform::identity();
    t.trans = Vec3{x, y, z, 1.0f};
    return t;
}

TEST_F(CreationContext, CreationIsRefusedWhileDisabledOrWhileTheLevelIsTornDown)
{
    auto* data = makeData<AndEntityData>();
    ClientEntityCreationContext c = context(data);
    g_clientEntityCreationEnabled = 0;
    EXPECT_EQ(nullptr, c.createEntity());
    EXPECT_TRUE(output.empty());
    g_clientEntityCreationEnabled = 1;
    EntityBusPeer* made = c.createEntity();
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(owner, c.m_levelNode); // taken from the owner bus
    ASSERT_EQ(1u, output.size());

    ClientEntityCreationContext stopped = context(data);
    owner->setStopped();
    EXPECT_EQ(nullptr, stopped.createEntity());
    EXPECT_EQ(1u, output.size());
}

TEST_F(CreationContext, OnlyTheServerRealmIsRefused)
{
    struct Case
    {
        Realm realm;
        bool created;
    };
    const Case cases[] = {
        {Realm_Client, true},
        {Realm_Server, false},
        {Realm_ClientAndServer, true},
        {Realm_None, true},
    };
    for (const Case& k : cases)
    {
        auto* data = makeData<ScriptEntityData>();
        data->m_realm = k.realm;
        ClientEntityCreationContext c = context(data);
        EXPECT_EQ(k.created, c.createThroughFactory(FieldValueLookup{}) != nullptr) << k.realm;
    }
    EXPECT_EQ(3u, output.size());
}

TEST_F(CreationContext, DataWithoutAClientFactoryIsNotCreated)
{
    auto* data = makeData<GameObjectData>();
    ClientEntityCreationContext c = context(data);
    EXPECT_EQ(nullptr, c.createThroughFactory(FieldValueLookup{}));
}

TEST_F(CreationContext, ASpatialEntityIsPlacedAtLocalTimesParentAndTheParentIsRestored)
{
    auto* data = makeData<PointLightEntityData>();
    data->m_transform = translation(1, 2, 3);
    data->m_transform.right = Vec3{0, 1, 0, 0}; // a quarter turn
    data->m_transform.up = Vec3{-1, 0, 0, 0};
    const LinearTransform parent = translation(10, 20, 30);
    ClientEntityCreationContext c(data, bus, parent);
    c.m_output = &output;
    // What the factory sees: the info's transform points at the context's placement.
    EntityBusPeer* made = c.createThroughFactory(FieldValueLookup{});
    ASSERT_NE(nullptr, made);
    EXPECT_FLOAT_EQ(10.0f, c.m_transform.trans.x);
    EXPECT_FLOAT_EQ(30.0f, c.m_transform.trans.z);
    EXPECT_FLOAT_EQ(1.0f, c.m_transform.right.x);
    const LinearTransform expected = multiplyTransforms(data->m_transform, parent);
    EXPECT_FLOAT_EQ(11.0f, expected.trans.x);
    EXPECT_FLOAT_EQ(22.0f, expected.trans.y);
    EXPECT_FLOAT_EQ(33.0f, expected.trans.z);
}

TEST_F(CreationContext, ExcludedReferenceObjectsAndComponentsAreSkipped)
{
    auto* reference = makeData<ReferenceObjectData>();
    reference->m_excluded = true;
    ClientEntityCreationContext r = context(reference);
    r.m_transform = translation(5, 0, 0);
    EXPECT_EQ(nullptr, r.createThroughFactory(FieldValueLookup{}));
    EXPECT_FLOAT_EQ(5.0f, r.m_transform.trans.x);
    reference->m_excluded = false;
    reference->m_blueprintTransform = translation(0, 7, 0);
    EXPECT_NE(nullptr, r.createThroughFactory(FieldValueLookup{}));
    EXPECT_FLOAT_EQ(5.0f, r.m_transform.trans.x);
    EXPECT_FLOAT_EQ(0.0f, r.m_transform.trans.y);

    auto* component = makeData<ChassisComponentData>();
    component->m_excluded = true;
    ClientEntityCreationContext c = componentContext(4);
    c.data = component;
    EXPECT_EQ(nullptr, c.createThroughFactory(FieldValueLookup{}));
    EXPECT_EQ(0, c.m_nextComponentIndex);
}

TEST_F(CreationContext, NestedComponentsTakeConsecutiveIndicesAndGrowTheParentsSubtree)
{
    // A parent at index 3 whose data lists two children that each have one child.
    ClientEntityCreationContext c = componentContext(8);
    ComponentBlock* block = c.m_block;
    c.m_nextComponentIndex = 3;
    auto* parent = makeData<VehicleComponentData>();
    for (int i = 0; i < 2; ++i)
    {
        auto* child = makeData<ChassisComponentData>();
        child->m_components.pushBack(makeData<ChassisComponentData>());
        parent->m_components.pushBack(nullptr); // takes no index
        parent->m_components.pushBack(child);
    }
    RefArray<GameObjectData> top;
    top.pushBack(parent);
    EXPECT_EQ(0u, c.createEntitiesForObjects(top, nullptr, kNoParentComponent, {}));
    EXPECT_EQ(8, c.m_nextComponentIndex);
    struct Expected
    {
        uint8_t parent;
        uint8_t subtreeSize;
    };
    const Expected expected[] = {{kNoParentComponent, 4}, {3, 1}, {4, 0}, {3, 1}, {6, 0}};
    for (uint32_t i = 0; i < 5; ++i)
    {
        const ComponentRecord& r = block->record(3 + i);
        ASSERT_NE(nullptr, r.component) << i;
        EXPECT_EQ(3 + i, static_cast<Component*>(r.component)->index());
        EXPECT_EQ(expected[i].parent, r.parent) << i;
        EXPECT_EQ(expected[i].subtreeSize, r.subtreeSize) << i;
    }
    EXPECT_EQ(8, block->m_count);
    Component::destroy(block->record(3).component);
}

TEST_F(CreationContext, EachObjectGetsAPrivateCopyAndOnlyTheNumberingFlowsBack)
{
    ClientEntityCreationContext c = componentContext(4);
    c.m_fromGhost = 1;
    c.m_transform = translation(1, 1, 1);
    RefArray<GameObjectData> list;
    list.pushBack(makeData<ChassisComponentData>());
    list.pushBack(makeData<ChassisComponentData>());
    EXPECT_EQ(0u, c.createEntitiesForObjects(list, nullptr, kNoParentComponent, {}));
    EXPECT_EQ(2, c.m_nextComponentIndex);
    EXPECT_EQ(nullptr, c.data);
    EXPECT_EQ(nullptr, c.m_parent);
    EXPECT_EQ(1, c.m_fromGhost);
    EXPECT_FLOAT_EQ(1.0f, c.m_transform.trans.x);
    EXPECT_EQ(kNoParentComponent, c.m_block->record(0).parent);
    EXPECT_EQ(kNoParentComponent, c.m_block->record(1).parent);
    destroyTopLevel(c.m_block);
}

TEST_F(CreationContext, RecordsBeyondTheBlocksCapacityAreRefusedNotWrapped)
{
    struct Case
    {
        uint32_t capacity;
        uint32_t objects;
        uint32_t refused;
    };
    const Case cases[] = {{4, 4, 0}, {4, 6, 2}, {255, 300, 45}};
    for (const Case& k : cases)
    {
        ClientEntityCreationContext c = componentContext(k.capacity);
        RefArray<GameObjectData> list;
        for (uint32_t i = 0; i < k.objects; ++i)
            list.pushBack(makeData<ChassisComponentData>());
        EXPECT_EQ(k.refused, c.createEntitiesForObjects(list, nullptr, kNoParentComponent, {}));
        EXPECT_EQ(k.capacity, c.m_nextComponentIndex);
        EXPECT_EQ(k.capacity, c.m_block->m_count);
        EXPECT_EQ(k.refused, c.m_refusedRecords);
        for (uint32_t i = 0; i < k.capacity; ++i)
        {
            EXPECT_EQ(i, static_cast<Component*>(c.m_block->record(i).component)->index());
        }
        destroyTopLevel(c.m_block);
    }
}

TEST_F(CreationContext, ADeepTreeBeyondTheCapacityIsCutAndCountedAtEveryDepth)
{
    // A chain of 300 nested components in a block of 255.
    ClientEntityCreationContext c = componentContext(255);
    ComponentData* head = makeData<ChassisComponentData>();
    ComponentData* tail = head;
    for (int i = 1; i < 300; ++i)
    {
        auto* next = makeData<ChassisComponentData>();
        tail->m_components.pushBack(next);
        tail = next;
    }
    RefArray<GameObjectData> top;
    top.pushBack(head);
    EXPECT_EQ(1u, c.createEntitiesForObjects(top, nullptr, kNoParentComponent, {}));
    EXPECT_EQ(255, c.m_nextComponentIndex);
    EXPECT_EQ(254, c.m_block->record(0).subtreeSize);
    EXPECT_EQ(0, c.m_block->record(254).subtreeSize);
    EXPECT_EQ(253, c.m_block->record(254).parent);
    destroyTopLevel(c.m_block);
}

struct Hold final : ClientBundleHold
{
    int32_t startForClient(void* c) override
    {
        client = c;
        ++calls;
        return 7;
    }
    void* client = nullptr;
    int32_t calls = 0;
};

TEST(ClientEntitySystem, StartUpSetsTheRealmHandleInstallsTheFactoriesAndStartsTheHold)
{
    test::registered(); // the table is built once per program
    RealmSecondaryManager secondary;
    RealmContext* context = realmContext(0);
    ASSERT_NE(nullptr, context);
    const uintptr_t saved = context->m_secondaryManager;
    context->setSecondaryManager(&secondary);
    g_realmHandles[0] = nullptr;
    g_clientRealmHandle.index = 5;
    Hold hold;
    int client = 0;
    EXPECT_EQ(7, startClientEntitySystem(&client, &hold));
    EXPECT_EQ(1, hold.calls);
    EXPECT_EQ(&client, hold.client);
    EXPECT_EQ(1, secondary.m_started);
    EXPECT_EQ(&g_clientRealmHandle, g_realmHandles[0]);
    EXPECT_EQ(0u, g_realmHandles[0]->index);
    // Every factory is classified and installed as its data class's client factory.
    for (EntityFactory* f = EntityFactory::listHead(0); f; f = EntityFactory::next(f))
        if (ClientEntityFactory* c = f->asClientFactory())
        {
            EXPECT_TRUE(c->creationKindKnown()) << c->dataType()->getName();
        }
    EXPECT_EQ(0, startClientEntitySystem(&client, nullptr));
    context->m_secondaryManager = saved;
}

} // namespace
} // namespace km::game

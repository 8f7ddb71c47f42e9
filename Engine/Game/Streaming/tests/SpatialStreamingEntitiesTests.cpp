#include "LoadGridBuilder.h"
#include "StreamingFakes.h"

#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Stream/MemoryStreams.h"
#include "Engine/Entity/ClientEntityFactory.h"
#include "Engine/Entity/EntityBus.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Game/Streaming/ClientSpatialStreamingManager.h"
#include "Engine/Game/Streaming/SpatialStreamingEntities.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

using namespace km;
using namespace km::test;

namespace
{

// Records the events entities send on it.
class EventBus final : public EntityBus
{
public:
    EventBus(EntityOwner* owner, std::vector<int32_t>* sent)
        : EntityBus(owner, nullptr), m_sent(sent)
    {
    }
    bool hasEventConnectionsFrom(DataContainer*) const override { return false; }
    bool sendEvent(DataContainer*, EntityEvent& event) override
    {
        m_sent->push_back(event.m_id);
        return true;
    }
    void connectEventTarget(DataContainer*, EntityBusPeer*) override {}
    void disconnectEventTarget(DataContainer*, EntityBusPeer*) override {}
    void getPropertyContext(EntityPropertyContext&) const override {}
    EntityBusPeer* findPeer(DataContainer*) const override { return nullptr; }
    LinearTransform* getWorldTransform(LinearTransform* out) const override { return out; }
    uint8_t connectPropertyTarget(DataContainer*, EntityBusPeer*, int8_t) override { return 0; }
    void disconnectPropertyTarget(DataContainer*, EntityBusPeer*, int8_t) override {}
    bool forwardsPropertyChanges() const override { return false; }
    PropertyConnectionState* getPropertyState() override { return nullptr; }

private:
    std::vector<int32_t>* m_sent;
};

template <class T> T* makeData()
{
    T* object = static_cast<T*>(T::s_typeInfo.createInstance(true, false, nullptr, nullptr));
    object->addRef();
    return object;
}

LoadGridResource* s_lookupGrid = nullptr;
std::string s_lookupName;
LoadGridResource* lookupGrid(const char* name)
{
    s_lookupName = name;
    if (s_lookupGrid)
        s_lookupGrid->addRef();
    return s_lookupGrid;
}

struct Entities : ::testing::Test
{
    CountingAllocator heap;
    FakeRealm realm;
    std::unique_ptr<ClientSpatialStreamingManager> manager;
    EntityOwner* owner = nullptr;
    EventBus* bus = nullptr;
    std::vector<int32_t> sent;
    EntityCreationInfo info;
    ClientEntityCreationContext context;

    void SetUp() override
    {
        TypeInfo::initializeAll();
        manager = std::make_unique<ClientSpatialStreamingManager>(&heap);
        manager->setGameRealm(&realm);
        owner = EntityOwner::create("test", nullptr, &g_defaultAllocator, &g_defaultAllocator,
                                    Realm_Client);
        void* memory = g_defaultAllocator.alloc(sizeof(EventBus), 16);
        bus = new (memory) EventBus(owner, &sent);
        bus->addRef(); // the test's own count
        info.bus = bus;
        info.hasBus = 1;
        context.info = &info;
        context.spatialStreamingManager = manager.get();
    }
    void TearDown() override
    {
        EntityBus::release(bus);
        owner->release();
        setLoadGridLookup(nullptr);
        s_lookupGrid = nullptr;
    }
    template <class E, class D> E* create(D* data)
    {
        void* memory = g_defaultAllocator.alloc(sizeof(E), 16);
        E* entity = new (memory) E(context, data);
        return entity;
    }
    static void send(GameEntity* e, int32_t id)
    {
        EntityEvent event(id);
        e->onEvent(event);
    }
};

struct ListenerLog
{
    std::vector<int32_t> values;
    static void record(void* object, int32_t value)
    {
        static_cast<ListenerLog*>(object)->values.push_back(value);
    }
};

} // namespace

TEST_F(Entities, FocusEntityPushesAndRemovesItsFocusByEvent)
{
    auto* data = makeData<SpatialStreamingFocusEntityData>();
    data->IsResettable = true;
    data->m_transform.trans.x = 5;
    data->m_transform.trans.z = 6;
    auto* entity = create<ClientSpatialStreamingFocusEntity>(data);
    ListenerLog every, once;
    entity->addListener(&every, &ListenerLog::record, false);
    entity->addListener(&once, &ListenerLog::record, true);

    // Inactive: its own events are ignored.
    send(entity, ClientSpatialStreamingFocusEntity::kPushEvent);
    EXPECT_EQ(manager->focusStack().size(), 0u);
    send(entity, GameEntity::kEnableEvent);
    ASSERT_TRUE(entity->isActive());
    send(entity, ClientSpatialStreamingFocusEntity::kPushEvent);
    ASSERT_EQ(manager->focusStack().top(), entity->focus());
    EXPECT_EQ(std::string(entity->focus()->getName()), "Position Focus( Schematic Event ):");
    float x, z;
    entity->focus()->getPosition(x, z);
    EXPECT_EQ(x, 5.0f);
    EXPECT_EQ(z, 6.0f);
    EXPECT_EQ(sent, (std::vector<int32_t>{ClientSpatialStreamingFocusEntity::kPushedEvent}));
    EXPECT_EQ(every.values, (std::vector<int32_t>{1}));
    EXPECT_EQ(once.values, (std::vector<int32_t>{1}));

    // Resettable: the manager's updateFoci takes it off the stack.
    manager->updateFoci();
    EXPECT_EQ(manager->focusStack().size(), 0u);
    entity->pushFocus(false, "Again");
    EXPECT_EQ(sent.size(), 1u);
    send(entity, ClientSpatialStreamingFocusEntity::kRemoveEvent);
    EXPECT_EQ(entity->focus(), nullptr);
    EXPECT_EQ(manager->focusStack().size(), 0u);
    EXPECT_EQ(every.values, (std::vector<int32_t>{1, 1, 0}));
    EXPECT_EQ(once.values, (std::vector<int32_t>{1}));
    // Without its focus a push does nothing.
    entity->pushFocus(true, "Gone");
    EXPECT_EQ(manager->focusStack().size(), 0u);
    send(entity, GameEntity::kDisableEvent);
    EXPECT_FALSE(entity->isActive());
    Entity::destroy(entity);
    data->release();
}

TEST_F(Entities, DestroyingAFocusEntityTakesItsFocusOffTheStack)
{
    auto* data = makeData<SpatialStreamingFocusEntityData>();
    auto* entity = create<ClientSpatialStreamingFocusEntity>(data);
    entity->pushFocus(false, "Label");
    EXPECT_EQ(manager->focusStack().size(), 1u);
    Entity::destroy(entity);
    EXPECT_EQ(manager->focusStack().size(), 0u);
    data->release();
}

TEST_F(Entities, LoadGridEntityActivatesItsGridAndSignalsWhenSettled)
{
    LoadGridBuilder b;
    b.addEntry(3, "Base", 0, nullptr);
    b.header[LoadGridResource::WidthInBlocks] = 1;
    b.header[LoadGridResource::DepthInBlocks] = 1;
    b.blocks = {0};
    b.cells = {b.addList({{0, true, true}})};
    const std::vector<uint8_t> bytes = b.build();
    MemoryInBuffer in(bytes.data(), bytes.size(), "grid");
    auto* grid = new LoadGridResource;
    ASSERT_TRUE(grid->load(in, g_defaultAllocator));
    s_lookupGrid = grid;
    setLoadGridLookup(&lookupGrid);

    auto* data = makeData<StreamerLoadGridData>();
    auto* asset = makeData<StreamerGrid>();
    asset->m_name.assign("Levels/Harbour/LoadGrid");
    data->Grid.reset(asset);
    asset->release();
    data->ActivationTransform.trans.x = 40;
    data->ActivationTransform.trans.z = 50;
    auto* entity = create<ClientSpatialStreamingLoadGridEntity>(data);
    EXPECT_EQ(s_lookupName, "Levels/Harbour/LoadGrid");
    EXPECT_EQ(entity->grid(), grid);
    EXPECT_EQ(grid->refCount(), 2u);
    EXPECT_FALSE(manager->hasGrid()); // registered, not yet current

    send(entity, GameEntity::kEnableEvent);
    EXPECT_EQ(manager->currentGrid(), grid);
    EXPECT_EQ(entity->countdown(), 2u);
    EXPECT_EQ(entity->updatePasses(), 1u);

    realm.busy = true;
    entity->update(0.03f); // 2 -> 1
    EXPECT_TRUE(sent.empty());
    entity->update(0.03f); // 1 -> 0, realm busy: polls again
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(entity->updatePasses(), 1u);
    realm.busy = false;
    entity->update(0.03f);
    EXPECT_EQ(sent, (std::vector<int32_t>{ClientSpatialStreamingLoadGridEntity::kLoadedEvent}));
    EXPECT_EQ(entity->updatePasses(), 0u);

    send(entity, ClientSpatialStreamingLoadGridEntity::kDeactivateEvent);
    EXPECT_FALSE(manager->hasGrid());
    send(entity, ClientSpatialStreamingLoadGridEntity::kActivateEvent);
    EXPECT_EQ(manager->currentGrid(), grid);
    send(entity, GameEntity::kDisableEvent); // game-entity deactivation drops the grid too
    EXPECT_FALSE(manager->hasGrid());

    entity->destroyStep();
    manager->updateFoci(); // an unregistered grid is never picked again
    EXPECT_FALSE(manager->hasGrid());
    Entity::destroy(entity);
    EXPECT_EQ(grid->refCount(), 1u);
    grid->release();
    data->release();
}

TEST_F(Entities, ValidDataEntityEnablesTheManagerWhileItExists)
{
    auto* data = makeData<ValidStreamerLevelData>();
    EXPECT_FALSE(manager->isEnabled());
    auto* entity = create<ClientSpatialStreamingValidDataEntity>(data);
    EXPECT_TRUE(manager->isEnabled());
    Entity::destroy(entity);
    EXPECT_FALSE(manager->isEnabled());
    data->release();
}

TEST_F(Entities, EntitiesWithoutAManagerDoNothing)
{
    context.spatialStreamingManager = nullptr;
    auto* focusData = makeData<SpatialStreamingFocusEntityData>();
    auto* focusEntity = create<ClientSpatialStreamingFocusEntity>(focusData);
    focusEntity->pushFocus(true, "x");
    EXPECT_TRUE(sent.empty());
    Entity::destroy(focusEntity);
    focusData->release();
    auto* gridData = makeData<StreamerLoadGridData>();
    auto* gridEntity = create<ClientSpatialStreamingLoadGridEntity>(gridData);
    send(gridEntity, GameEntity::kEnableEvent);
    gridEntity->update(0.03f);
    EXPECT_TRUE(sent.empty());
    gridEntity->destroyStep();
    Entity::destroy(gridEntity);
    gridData->release();
}

namespace
{

ClientAllocatingEntityFactory* clientFactoryFor(const ClassInfo* dataType)
{
    for (EntityFactory* f = EntityFactory::listHead(0); f; f = EntityFactory::next(f))
    {
        auto* client = static_cast<ClientAllocatingEntityFactory*>(f);
        if (client->dataType() == dataType)
            return client;
    }
    return nullptr;
}

uint32_t clientFactoryCount()
{
    uint32_t n = 0;
    for (EntityFactory* f = EntityFactory::listHead(0); f; f = EntityFactory::next(f))
        ++n;
    return n;
}

} // namespace

TEST_F(Entities, EachEntityHasOneClientFactoryForItsDataClass)
{
    registerSpatialStreamingEntityFactories();
    const uint32_t count = clientFactoryCount();
    registerSpatialStreamingEntityFactories(); // built once
    EXPECT_EQ(clientFactoryCount(), count);

    const struct
    {
        const ClassInfo* data;
        const ClassInfo* entity;
    } cases[] = {
        {&SpatialStreamingFocusEntityData::s_typeInfo,
         &ClientSpatialStreamingFocusEntity::s_typeInfo},
        {&StreamerLoadGridData::s_typeInfo, &ClientSpatialStreamingLoadGridEntity::s_typeInfo},
        {&ValidStreamerLevelData::s_typeInfo, &ClientSpatialStreamingValidDataEntity::s_typeInfo},
    };
    for (const auto& c : cases)
    {
        ClientAllocatingEntityFactory* factory = clientFactoryFor(c.data);
        ASSERT_NE(factory, nullptr);
        EXPECT_EQ(factory->entityType(), c.entity);
        EXPECT_EQ(factory->listIndex(), 0u);
    }
}

TEST_F(Entities, FactoriesCreateWithTheManagerFromTheContext)
{
    registerSpatialStreamingEntityFactories();
    auto* focusData = makeData<SpatialStreamingFocusEntityData>();
    auto* validData = makeData<ValidStreamerLevelData>();
    context.owner = owner;

    context.data = focusData;
    Entity* focus = clientFactoryFor(&SpatialStreamingFocusEntityData::s_typeInfo)->create(context);
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->getType(), &ClientSpatialStreamingFocusEntity::s_typeInfo);
    auto* typed = static_cast<ClientSpatialStreamingFocusEntity*>(focus);
    send(typed, GameEntity::kEnableEvent);
    send(typed, ClientSpatialStreamingFocusEntity::kPushEvent);
    EXPECT_EQ(manager->focusStack().top(), typed->focus());
    send(typed, ClientSpatialStreamingFocusEntity::kRemoveEvent);

    // The valid-data entity enables the manager for as long as it lives.
    context.data = validData;
    ClientAllocatingEntityFactory* validFactory =
        clientFactoryFor(&ValidStreamerLevelData::s_typeInfo);
    Entity* valid = validFactory->create(context);
    ASSERT_NE(valid, nullptr);
    EXPECT_TRUE(manager->isEnabled());
    validFactory->destroyEntity(valid);
    EXPECT_FALSE(manager->isEnabled());

    // Data of another class makes nothing.
    context.data = focusData;
    EXPECT_EQ(validFactory->create(context), nullptr);
    clientFactoryFor(&SpatialStreamingFocusEntityData::s_typeInfo)->destroyEntity(focus);
    focusData->release();
    validData->release();
}

// Entity buses: the kind chosen for the data, the realm filter and order of event connections,
// routing, networked delivery by index, world transforms and destruction.
#include "EntityTestSupport.h"

#include "Engine/Core/Math/Transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace km
{
namespace
{

class EntityBusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TypeInfo::initializeAll();
        client = newOwner(Realm_Client);
        server = newOwner(Realm_Server);
        ServerBusIndexAllocator::instance().reset();
        ClientBusTable::instance().clear();
    }
    void TearDown() override
    {
        for (DataContainer* d : objects)
            d->release();
        client->release();
        server->release();
        ServerBusIndexAllocator::instance().reset();
        ClientBusTable::instance().clear();
    }
    template <class T> T* data()
    {
        T* d = makeData<T>();
        objects.push_back(d);
        return d;
    }
    EventConnection connection(DataContainer* source, DataContainer* target, int32_t sourceEvent,
                               int32_t targetEvent, EventConnectionTargetType type)
    {
        EventConnection c;
        c.m_source.reset(source);
        c.m_target.reset(target);
        c.m_sourceEvent.m_id = sourceEvent;
        c.m_targetEvent.m_id = targetEvent;
        c.m_targetType = type;
        return c;
    }

    EntityOwner* client = nullptr;
    EntityOwner* server = nullptr;
    std::vector<DataContainer*> objects;
};

TEST_F(EntityBusTest, WorldPartDataAnswersTheParent)
{
    EntityBusData* rootData = data<EntityBusData>();
    EntityBusRef root;
    root.assign(EntityBus::create(client, nullptr, nullptr, rootData, rootData->getType()));
    WorldPartData* part = data<WorldPartData>();
    EXPECT_EQ(EntityBus::create(client, root.get(), nullptr, part, part->getType()), root.get());
    EXPECT_EQ(client->liveBusCount(), 1u);
}

TEST_F(EntityBusTest, TheFullBusRuleChoosesTheKind)
{
    EntityBusData* plain = data<EntityBusData>();
    EntityBusData* forced = data<EntityBusData>();
    forced->m_forceCreateAsFull = true;
    EntityBusRef a, b, c;
    a.assign(EntityBus::createFor(client, nullptr, nullptr, plain));
    b.assign(EntityBus::createFor(client, nullptr, nullptr, forced));
    c.assign(EntityBus::createFor(client, nullptr, nullptr, nullptr));
    EXPECT_FALSE(a.get()->hasConnections());
    EXPECT_TRUE(b.get()->hasConnections());
    EXPECT_FALSE(c.get()->hasConnections());
    EXPECT_EQ(a.get()->realm(), uint32_t(Realm_Client));
}

TEST_F(EntityBusTest, EachRealmDropsConnectionsForTheOtherRealmOnly)
{
    EntityData* source = data<EntityData>();
    EntityData* target = data<EntityData>();
    EntityBusData* busData = data<EntityBusData>();
    for (int type = 1; type <= 5; ++type)
        busData->m_eventConnections.pushBack(
            connection(source, target, type, type, EventConnectionTargetType(type)));
    struct Case
    {
        EntityOwner* owner;
        std::vector<int32_t> kept;
    };
    for (const Case& c : {Case{client, {1, 2, 4, 5}}, Case{server, {1, 3, 4, 5}}})
    {
        EntityBusRef ref;
        ref.assign(EntityBus::create(c.owner, nullptr, nullptr, busData, busData->getType()));
        auto* bus = static_cast<BlueprintEntityBus*>(ref.get());
        std::vector<int32_t> kept;
        for (uint32_t i = 0; i < bus->eventConnectionCount(); ++i)
            kept.push_back(bus->eventConnectionAt(i)->m_sourceEvent.m_id);
        EXPECT_EQ(kept, c.kept);
    }
}

TEST_F(EntityBusTest, ConnectionsAreSortedBySourceThenSignedEvent)
{
    EntityData* a = data<EntityData>();
    EntityData* b = data<EntityData>();
    EntityData* target = data<EntityData>();
    EntityBusData* busData = data<EntityBusData>();
    const int32_t events[] = {5, -3, int32_t(0x80000001u), 0, 2};
    for (int32_t e : events)
    {
        busData->m_eventConnections.pushBack(
            connection(b, target, e, e, EventConnectionTargetType_ClientAndServer));
        busData->m_eventConnections.pushBack(
            connection(a, target, e, e, EventConnectionTargetType_ClientAndServer));
    }
    EntityBusRef ref;
    ref.assign(EntityBus::create(client, nullptr, nullptr, busData, busData->getType()));
    auto* bus = static_cast<BlueprintEntityBus*>(ref.get());
    ASSERT_EQ(bus->eventConnectionCount(), 10u);
    for (uint32_t i = 1; i < 10; ++i)
    {
        const EventConnection* p = bus->eventConnectionAt(i - 1);
        const EventConnection* c = bus->eventConnectionAt(i);
        const auto ps = reinterpret_cast<uintptr_t>(p->m_source.get());
        const auto cs = reinterpret_cast<uintptr_t>(c->m_source.get());
        EXPECT_TRUE(ps < cs || (ps == cs && p->m_sourceEvent.m_id <= c->m_sourceEvent.m_id));
    }
    EXPECT_EQ(bus->eventConnectionAt(0)->m_sourceEvent.m_id, int32_t(0x80000001u));
}

TEST_F(EntityBusTest, EventsReachTheirTargetsRenamedAndTheSenderSeesItsOwnIdAgain)
{
    EntityData* sender = data<EntityData>();
    EntityData* receiver = data<EntityData>();
    EntityData* bystander = data<EntityData>();
    for (EntityData* d : {sender, receiver, bystander})
        d->m_isEventConnectionTarget = Realm_ClientAndServer;
    EntityBusData* busData = data<EntityBusData>();
    busData->m_eventConnections.pushBack(
        connection(sender, receiver, 10, 20, EventConnectionTargetType_ClientAndServer));
    EntityBusRef ref;
    ref.assign(EntityBus::create(client, nullptr, nullptr, busData, busData->getType()));
    auto* bus = static_cast<BlueprintEntityBus*>(ref.get());
    TestEntity* from = newEntity(bus, sender);
    TestEntity* to = newEntity(bus, receiver);
    TestEntity* other = newEntity(bus, bystander);
    EXPECT_FALSE(bus->hasTargetEntry(bystander));
    EXPECT_TRUE(bus->hasTargetEntry(receiver));
    EXPECT_EQ(bus->findPeer(receiver), to);

    EntityEvent event(10);
    EXPECT_TRUE(from->sendEventObject(event));
    EXPECT_EQ(to->events, std::vector<int32_t>{20});
    EXPECT_EQ(event.m_id, 10);
    EXPECT_EQ(event.m_currentBus, nullptr);
    EXPECT_FALSE(from->sendEvent(11));
    EXPECT_TRUE(bus->hasEventConnection(sender, 10));
    EXPECT_TRUE(bus->hasEventConnection(sender, EntityBus::kAnyEvent));
    EXPECT_FALSE(bus->hasEventConnection(receiver, EntityBus::kAnyEvent));
    EventTargetList targets;
    bus->collectEventTargets(sender, 10, targets);
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].peer, to);
    EXPECT_EQ(targets[0].targetEvent, 20);

    EntityDeinitInfo info;
    to->deinitialise(info); // detaches: the target entry loses its peer
    EXPECT_EQ(bus->findPeer(receiver), nullptr);
    EXPECT_TRUE(from->sendEvent(10)); // matched, delivered to nobody
    EXPECT_EQ(to->events.size(), 1u);
    for (Entity* e : {(Entity*)from, (Entity*)to, (Entity*)other})
        Entity::destroy(e);
}

struct HookCall
{
    uint32_t index;
    int32_t id;
};
std::vector<HookCall> s_hookCalls;
void recordHook(EntityBus*, uint32_t index, EntityEvent& event)
{
    s_hookCalls.push_back({index, event.m_id});
}

TEST_F(EntityBusTest, NetworkedConnectionsOnTheServerGoThroughTheHook)
{
    EntityData* sender = data<EntityData>();
    EntityData* receiver = data<EntityData>();
    receiver->m_isEventConnectionTarget = Realm_ClientAndServer;
    EntityBusData* busData = data<EntityBusData>();
    busData->m_eventConnections.pushBack(
        connection(sender, receiver, 1, 11, EventConnectionTargetType_NetworkedClient));
    busData->m_eventConnections.pushBack(
        connection(sender, receiver, 1, 12, EventConnectionTargetType_NetworkedClientAndServer));
    s_hookCalls.clear();
    setNetworkedEventHook(&recordHook);
    EntityBusRef ref;
    ref.assign(EntityBus::create(server, nullptr, nullptr, busData, busData->getType()));
    TestEntity* to = newEntity(ref.get(), receiver, EntityFlag_Server);
    EntityEvent event(1);
    EXPECT_TRUE(ref.get()->sendEvent(sender, event));
    ASSERT_EQ(s_hookCalls.size(), 2u);
    EXPECT_EQ(s_hookCalls[0].index, 0u);
    EXPECT_EQ(s_hookCalls[1].index, 1u);
    EXPECT_EQ(to->events, std::vector<int32_t>{12}); // type 4 is not delivered locally
    setNetworkedEventHook(nullptr);
    Entity::destroy(to);
}

TEST_F(EntityBusTest, DeliveryByConnectionIndexChecksTheIndex)
{
    EntityData* sender = data<EntityData>();
    EntityData* receiver = data<EntityData>();
    receiver->m_isEventConnectionTarget = Realm_ClientAndServer;
    EntityBusData* busData = data<EntityBusData>();
    busData->m_eventConnections.pushBack(
        connection(sender, receiver, 1, 33, EventConnectionTargetType_ClientAndServer));
    EntityBusRef ref;
    ref.assign(EntityBus::create(client, nullptr, nullptr, busData, busData->getType()));
    TestEntity* to = newEntity(ref.get(), receiver);
    EntityEvent event(1);
    for (uint32_t bad : {1u, 2u, 0xFFFFFFFFu})
        EXPECT_FALSE(ref.get()->deliverByConnectionIndex(bad, event));
    EXPECT_TRUE(to->events.empty());
    EXPECT_TRUE(ref.get()->deliverByConnectionIndex(0, event));
    EXPECT_EQ(to->events, std::vector<int32_t>{33});
    Entity::destroy(to);
}

LinearTransform translation(float x, float y, float z)
{
    LinearTransform t = LinearTransform::identity();
    t.trans = Vec3{x, y, z, 0};
    return t;
}

bool near(const Vec3& a, const Vec3& b)
{
    return std::fabs(a.x - b.x) < 1e-5f && std::fabs(a.y - b.y) < 1e-5f &&
           std::fabs(a.z - b.z) < 1e-5f;
}

TEST_F(EntityBusTest, WorldTransformIsLocalTimesParent)
{
    EntityBusData* busData = data<EntityBusData>();
    busData->m_forceCreateAsFull = true;
    ReferenceObjectData* outerRef = data<ReferenceObjectData>();
    LinearTransform outerT = makeRotationYMatrix(0.3f);
    outerT.trans = Vec3{10, 0, 0, 0};
    outerRef->m_blueprintTransform = outerT;
    ReferenceObjectData* innerRef = data<ReferenceObjectData>();
    // A quarter turn about y (x -> -z) then a step along x.
    LinearTransform turn = makeRotationYMatrix(float(M_PI / 2));
    turn.trans = Vec3{1, 0, 0, 0};
    innerRef->m_blueprintTransform = turn;

    EntityBusRef root, outer, inner;
    root.assign(EntityBus::createFor(client, nullptr, nullptr, busData));
    outer.assign(EntityBus::createFor(client, root.get(), outerRef, busData));
    inner.assign(EntityBus::createFor(client, outer.get(), innerRef, busData));

    LinearTransform w;
    root.get()->getWorldTransform(&w);
    EXPECT_TRUE(near(w.trans, Vec3{0, 0, 0, 0}));
    outer.get()->getWorldTransform(&w);
    EXPECT_TRUE(near(w.trans, Vec3{10, 0, 0, 0}));
    inner.get()->getWorldTransform(&w);
    // Rows of the local part pass through the parent's rotation; the translation is the local
    // translation as a point in the parent.
    EXPECT_TRUE(near(w.trans, transformPoint(turn.trans, outerT)));
    EXPECT_TRUE(near(w.right, rotateVector(turn.right, outerT)));
    // A point one unit along the inner x axis lands where the two transforms put it.
    EXPECT_TRUE(near(
        transformPoint(Vec3{1, 0, 0, 0}, w),
        transformPoint(transformPoint(Vec3{1, 0, 0, 0}, turn), outerRef->m_blueprintTransform)));

    // A marked transform is taken as the world transform unchanged.
    LinearTransform marked = translation(5, 6, 7);
    const uint32_t marker = 0xAFAFAFAF;
    std::memcpy(&marked.trans.w, &marker, 4);
    innerRef->m_blueprintTransform = marked;
    inner.get()->getWorldTransform(&w);
    EXPECT_TRUE(near(w.trans, Vec3{5, 6, 7, 0}));
    inner.assign(nullptr);
    outer.assign(nullptr);
    root.assign(nullptr);
}

TEST_F(EntityBusTest, FindInParentsAnswersTheNearestPlacingVariation)
{
    EntityBusData* full = data<EntityBusData>();
    full->m_forceCreateAsFull = true;
    EntityBusData* plain = data<EntityBusData>();
    ObjectVariation* outerVariation = data<ObjectVariation>();
    ObjectVariation* innerVariation = data<ObjectVariation>();
    ReferenceObjectData* outerRef = data<ReferenceObjectData>();
    ReferenceObjectData* innerRef = data<ReferenceObjectData>();
    EntityData* spawned = data<EntityData>();
    outerRef->m_objectVariation.reset(outerVariation);

    EntityBusRef root, outer, inner, single;
    root.assign(EntityBus::createFor(client, nullptr, nullptr, full));
    outer.assign(EntityBus::createFor(client, root.get(), outerRef, full));
    inner.assign(EntityBus::createFor(client, outer.get(), innerRef, plain));
    void* memory = g_defaultAllocator.alloc(sizeof(SingleEntityBus), 16);
    single.assign(new (memory) SingleEntityBus(client, inner.get(), spawned));
    ASSERT_FALSE(inner.get()->hasConnections());

    EXPECT_EQ(EntityBus::findInParents(nullptr), nullptr);
    EXPECT_EQ(EntityBus::findInParents(root.get()), nullptr);
    EXPECT_EQ(EntityBus::findInParents(outer.get()), outerVariation);
    // A placing object without a variation passes the question up.
    EXPECT_EQ(EntityBus::findInParents(inner.get()), outerVariation);
    EXPECT_EQ(EntityBus::findInParents(single.get()), outerVariation);
    // The nearest placing object wins.
    innerRef->m_objectVariation.reset(innerVariation);
    EXPECT_EQ(EntityBus::findInParents(inner.get()), innerVariation);
    EXPECT_EQ(EntityBus::findInParents(single.get()), innerVariation);
    EXPECT_EQ(EntityBus::findInParents(outer.get()), outerVariation);

    single.assign(nullptr);
    inner.assign(nullptr);
    outer.assign(nullptr);
    root.assign(nullptr);
}

TEST_F(EntityBusTest, FindInParentsReadsAConnectedVariation)
{
    // The outer blueprint drives its placing object's "ObjectVariation" from a switch's output.
    EntityData* variationSwitch = data<EntityData>();
    ReferenceObjectData* placing = data<ReferenceObjectData>();
    ObjectVariation* own = data<ObjectVariation>();
    ObjectVariation* switched = data<ObjectVariation>();
    placing->m_objectVariation.reset(own);
    EntityBusData* outerData = data<EntityBusData>();
    PropertyConnection c;
    const int32_t output = int32_t(fieldNameHash("CurrentVariation"));
    c.m_source.reset(variationSwitch);
    c.m_target.reset(placing);
    c.m_sourceFieldId = output;
    c.m_targetFieldId = int32_t(ReferenceObjectData::kObjectVariationHash);
    outerData->m_propertyConnections.pushBack(c);
    EntityBusData* innerData = data<EntityBusData>();
    innerData->m_forceCreateAsFull = true;

    EntityBusRef outer, inner;
    outer.assign(EntityBus::createFor(client, nullptr, nullptr, outerData));
    inner.assign(EntityBus::createFor(client, outer.get(), placing, innerData));
    PropertyConnectionTable* table = outer.get()->getPropertyState()->table();
    // Nothing written yet: the placing object's own variation.
    EXPECT_EQ(EntityBus::findInParents(inner.get()), own);
    table->setValuePointer(variationSwitch, output, switched, true);
    EXPECT_EQ(EntityBus::findInParents(inner.get()), switched);
    // A written null reference overrides with nothing.
    table->setValuePointer(variationSwitch, output, nullptr, true);
    EXPECT_EQ(EntityBus::findInParents(inner.get()), nullptr);
    inner.assign(nullptr);
    outer.assign(nullptr);
}

TEST_F(EntityBusTest, ChildBusesCountOnTheirParents)
{
    EntityBusData* busData = data<EntityBusData>();
    EntityBusRef root, child;
    root.assign(EntityBus::createFor(client, nullptr, nullptr, busData));
    child.assign(EntityBus::createFor(client, root.get(), nullptr, busData));
    EXPECT_EQ(root.get()->entityCount(), 2u);
    EXPECT_EQ(client->liveBusCount(), 2u);
    EntityBus* parent = root.get();
    root.assign(nullptr); // the child keeps it alive
    EXPECT_EQ(parent->entityCount(), 1u);
    child.assign(nullptr);
    EXPECT_EQ(client->liveBusCount(), 0u);
}

TEST_F(EntityBusTest, DestroyReleasesTheIndex)
{
    ServerBusIndexAllocator& allocator = ServerBusIndexAllocator::instance();
    allocator.setMaximumIndex();
    EntityBusData* busData = data<EntityBusData>();
    EntityBusRef ref;
    ref.assign(EntityBus::createFor(server, nullptr, nullptr, busData));
    EXPECT_EQ(allocator.assignIndex(ref.get()), 1u);
    EXPECT_EQ(ref.get()->index(), 1u);
    EXPECT_EQ(ref.get()->realm(), uint32_t(Realm_Server));
    ref.assign(nullptr);
    EXPECT_EQ(allocator.freedCount(), 1u);

    ClientBusTable& table = ClientBusTable::instance();
    ref.assign(EntityBus::createFor(client, nullptr, nullptr, busData));
    int32_t position = -1;
    table.registerBus(ref.get(), nullptr, 0, &position);
    EXPECT_EQ(table.busAt(1), ref.get());
    ref.assign(nullptr);
    EXPECT_EQ(table.busAt(1), nullptr);
}

TEST_F(EntityBusTest, ReferenceBusForwardsInTheNameOfItsInterfaceData)
{
    EntityData* inner = data<EntityData>();
    inner->m_isEventConnectionTarget = Realm_ClientAndServer;
    ReferenceObjectData* placing = data<ReferenceObjectData>();
    placing->m_isEventConnectionTarget = Realm_ClientAndServer;
    EntityData* listener = data<EntityData>();
    listener->m_isEventConnectionTarget = Realm_ClientAndServer;
    EntityBusData* parentData = data<EntityBusData>();
    parentData->m_eventConnections.pushBack(
        connection(placing, listener, 5, 6, EventConnectionTargetType_ClientAndServer));
    ObjectBlueprint* blueprint = data<ObjectBlueprint>();
    blueprint->m_object.reset(inner);

    EntityBusRef parent, child;
    parent.assign(EntityBus::createFor(client, nullptr, nullptr, parentData));
    child.assign(EntityBus::createFor(client, parent.get(), placing, blueprint));
    ASSERT_FALSE(child.get()->hasConnections());
    TestEntity* heard = newEntity(parent.get(), listener);
    TestEntity* innerEntity = newEntity(child.get(), inner);
    TestEntity* stranger = newEntity(child.get(), listener);
    EXPECT_TRUE(innerEntity->sendEvent(5));
    EXPECT_EQ(heard->events, std::vector<int32_t>{6});
    EntityEvent event(5);
    EXPECT_FALSE(child.get()->sendEvent(listener, event)); // not its creation argument
    EXPECT_EQ(heard->events.size(), 1u);
    for (Entity* e : {(Entity*)heard, (Entity*)innerEntity, (Entity*)stranger})
        Entity::destroy(e);
}

} // namespace
} // namespace km

namespace km
{
namespace
{

class EntityBridgeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TypeInfo::initializeAll();
        owner = newOwner(Realm_Client);
    }
    void TearDown() override
    {
        for (DataContainer* d : objects)
            d->release();
        owner->release();
    }
    template <class T> T* data()
    {
        T* d = makeData<T>();
        d->m_isEventConnectionTarget = Realm_ClientAndServer;
        objects.push_back(d);
        return d;
    }
    template <class T> T* plain()
    {
        T* d = makeData<T>();
        objects.push_back(d);
        return d;
    }
    static EventConnection link(DataContainer* s, DataContainer* t, int32_t se, int32_t te)
    {
        EventConnection c;
        c.m_source.reset(s);
        c.m_target.reset(t);
        c.m_sourceEvent.m_id = se;
        c.m_targetEvent.m_id = te;
        c.m_targetType = EventConnectionTargetType_ClientAndServer;
        return c;
    }

    EntityOwner* owner = nullptr;
    std::vector<DataContainer*> objects;
};

TEST_F(EntityBridgeTest, EventsCrossTheInterfaceBothWays)
{
    // Outer blueprint: "outer" sends 1 to the placed instance as its input 100, and hears the
    // instance's output 200 as 2.
    ReferenceObjectData* placing = data<ReferenceObjectData>();
    EntityData* outer = data<EntityData>();
    EntityBusData* outerData = plain<EntityBusData>();
    outerData->m_eventConnections.pushBack(link(outer, placing, 1, 100));
    outerData->m_eventConnections.pushBack(link(placing, outer, 200, 2));

    // Inner blueprint: its interface passes input 100 to "inner" as 10, and inner's 20 out as
    // output 200.
    EntityData* inner = data<EntityData>();
    InterfaceDescriptorData* descriptor = plain<InterfaceDescriptorData>();
    Blueprint* innerData = plain<Blueprint>();
    innerData->m_descriptor.reset(descriptor);
    innerData->m_interfaceHasConnections = true;
    innerData->m_eventConnections.pushBack(link(descriptor, inner, 100, 10));
    innerData->m_eventConnections.pushBack(link(inner, descriptor, 20, 200));

    EntityBusRef outerBus, innerBus;
    outerBus.assign(EntityBus::createFor(owner, nullptr, nullptr, outerData));
    innerBus.assign(EntityBus::createFor(owner, outerBus.get(), placing, innerData));
    auto* innerBlueprintBus = static_cast<BlueprintEntityBus*>(innerBus.get());
    ASSERT_NE(innerBlueprintBus->bridge(), nullptr);
    EXPECT_EQ(outerBus.get()->findPeer(placing), innerBlueprintBus->bridge());

    TestEntity* outerEntity = newEntity(outerBus.get(), outer);
    TestEntity* innerEntity = newEntity(innerBus.get(), inner);
    EXPECT_TRUE(outerEntity->sendEvent(1));
    EXPECT_EQ(innerEntity->events, std::vector<int32_t>{10});
    EXPECT_TRUE(innerEntity->sendEvent(20));
    EXPECT_EQ(outerEntity->events, std::vector<int32_t>{2});
    Entity::destroy(outerEntity);
    Entity::destroy(innerEntity);
    innerBus.assign(nullptr);
    EXPECT_EQ(outerBus.get()->findPeer(placing), nullptr); // the bridge left with its bus
}

TEST_F(EntityBridgeTest, ADescriptorWithoutInterfaceConnectionsMakesNoBridge)
{
    ReferenceObjectData* placing = data<ReferenceObjectData>();
    EntityData* outer = data<EntityData>();
    EntityBusData* outerData = plain<EntityBusData>();
    outerData->m_eventConnections.pushBack(link(outer, placing, 1, 100));
    Blueprint* innerData = plain<Blueprint>();
    innerData->m_descriptor.reset(plain<InterfaceDescriptorData>());
    EntityBusRef outerBus, innerBus;
    outerBus.assign(EntityBus::createFor(owner, nullptr, nullptr, outerData));
    innerBus.assign(EntityBus::createFor(owner, outerBus.get(), placing, innerData));
    ASSERT_TRUE(innerBus.get()->hasConnections());
    EXPECT_EQ(static_cast<BlueprintEntityBus*>(innerBus.get())->bridge(), nullptr);
    innerBus.assign(nullptr);
}

TEST_F(EntityBridgeTest, AnObjectBlueprintsObjectSpeaksForThePlacingObject)
{
    ReferenceObjectData* placing = data<ReferenceObjectData>();
    EntityData* outer = data<EntityData>();
    EntityData* object = data<EntityData>();
    EntityBusData* outerData = plain<EntityBusData>();
    outerData->m_eventConnections.pushBack(link(outer, placing, 1, 100));
    ObjectBlueprint* innerData = plain<ObjectBlueprint>();
    innerData->m_object.reset(object);
    innerData->m_forceCreateAsFull = true;
    EntityBusRef outerBus, innerBus;
    outerBus.assign(EntityBus::createFor(owner, nullptr, nullptr, outerData));
    innerBus.assign(EntityBus::createFor(owner, outerBus.get(), placing, innerData));
    auto* bus = static_cast<BlueprintEntityBus*>(innerBus.get());
    EXPECT_EQ(bus->taggedCreationArgument(), object);
    TestEntity* outerEntity = newEntity(outerBus.get(), outer);
    TestEntity* objectEntity = newEntity(innerBus.get(), object);
    EXPECT_EQ(outerBus.get()->findPeer(placing), objectEntity);
    EXPECT_TRUE(outerEntity->sendEvent(1));
    EXPECT_EQ(objectEntity->events, std::vector<int32_t>{100});
    EntityDeinitInfo info;
    objectEntity->deinitialise(info); // detaches from both buses
    EXPECT_EQ(outerBus.get()->findPeer(placing), nullptr);
    Entity::destroy(objectEntity);
    Entity::destroy(outerEntity);
    innerBus.assign(nullptr);
}

} // namespace
} // namespace km

namespace km
{
namespace
{

TEST(EntityBusPropertyTest, BlueprintTransformChangesReachEntitiesThatAskForThem)
{
    TypeInfo::initializeAll();
    EntityOwner* owner = newOwner(Realm_Client);
    SpatialEntityData* mover = makeData<SpatialEntityData>();
    ReferenceObjectData* placing = makeData<ReferenceObjectData>();
    placing->m_isPropertyConnectionTarget = Realm_ClientAndServer;
    EntityBusData* outerData = makeData<EntityBusData>();
    PropertyConnection c;
    c.m_source.reset(mover);
    c.m_target.reset(placing);
    c.m_sourceFieldId = int32_t(fieldNameHash("Transform"));
    c.m_targetFieldId = int32_t(ReferenceObjectData::kBlueprintTransformHash);
    outerData->m_propertyConnections.pushBack(c);
    EntityBusData* innerData = makeData<EntityBusData>();
    innerData->m_forceCreateAsFull = true;
    EntityData* innerObject = makeData<EntityData>();
    {
        EntityBusRef outer, inner;
        outer.assign(EntityBus::createFor(owner, nullptr, nullptr, outerData));
        inner.assign(EntityBus::createFor(owner, outer.get(), placing, innerData));
        EXPECT_TRUE(inner.get()->forwardsPropertyChanges());
        EntityCreationInfo info;
        info.bus = inner.get();
        info.hasBus = 1;
        void* memory = g_defaultAllocator.alloc(sizeof(TestEntity), 16);
        auto* listener = new (memory) TestEntity(info, innerObject);
        listener->wants = true;
        listener->onCreate(info);
        TestEntity* quiet = newEntity(inner.get(), innerObject);
        EXPECT_EQ(static_cast<BlueprintEntityBus*>(inner.get())->propertyListenerCount(), 1u);

        LinearTransform moved = LinearTransform::identity();
        moved.trans = Vec3{3, 0, 0, 0};
        outer.get()->getPropertyState()->table()->setValue(
            mover, int32_t(fieldNameHash("Transform")), &moved, typeInfoOf<LinearTransform>(), true,
            false);
        EXPECT_EQ(listener->propertyChanges,
                  std::vector<uintptr_t>{ReferenceObjectData::kBlueprintTransformHash});
        EXPECT_TRUE(quiet->propertyChanges.empty());
        LinearTransform world;
        inner.get()->getWorldTransform(&world);
        EXPECT_EQ(world.trans.x, 3.0f); // the effective transform, as the parent state sees it

        EntityDeinitInfo deinit;
        listener->deinitialise(deinit);
        EXPECT_EQ(static_cast<BlueprintEntityBus*>(inner.get())->propertyListenerCount(), 0u);
        Entity::destroy(listener);
        Entity::destroy(quiet);
    }
    for (DataContainer* d :
         {(DataContainer*)mover, (DataContainer*)placing, (DataContainer*)outerData,
          (DataContainer*)innerData, (DataContainer*)innerObject})
        d->release();
    owner->release();
}

} // namespace
} // namespace km

namespace km
{
namespace
{

class EntityEventRoutingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TypeInfo::initializeAll();
        owner = newOwner(Realm_Client);
    }
    void TearDown() override
    {
        for (DataContainer* d : objects)
            d->release();
        owner->release();
    }
    template <class T> T* data()
    {
        T* d = makeData<T>();
        objects.push_back(d);
        return d;
    }
    EntityData* entityData()
    {
        EntityData* d = data<EntityData>();
        d->m_isEventConnectionTarget = Realm_ClientAndServer;
        return d;
    }
    static EventConnection link(DataContainer* s, DataContainer* t, int32_t se, int32_t te)
    {
        EventConnection c;
        c.m_source.reset(s);
        c.m_target.reset(t);
        c.m_sourceEvent.m_id = se;
        c.m_targetEvent.m_id = te;
        c.m_targetType = EventConnectionTargetType_ClientAndServer;
        return c;
    }

    EntityOwner* owner = nullptr;
    std::vector<DataContainer*> objects;
};

// Answers every event by sending it on again: two of them wired to each other form a cycle.
class EchoEntity : public TestEntity
{
public:
    using TestEntity::TestEntity;
    void onEvent(EntityEvent& event) override
    {
        ++calls;
        sendEvent(event.m_id);
    }
    int calls = 0;
};

TEST_F(EntityEventRoutingTest, ACycleIsCutAtTheDepthCapAndReported)
{
    EntityData* a = entityData();
    EntityData* b = entityData();
    EntityBusData* busData = data<EntityBusData>();
    busData->m_eventConnections.pushBack(link(a, b, 1, 1));
    busData->m_eventConnections.pushBack(link(b, a, 1, 1));
    EntityBusRef ref;
    ref.assign(EntityBus::createFor(owner, nullptr, nullptr, busData));
    auto* first = newEntity<EchoEntity>(ref.get(), a);
    auto* second = newEntity<EchoEntity>(ref.get(), b);
    const uint64_t dropped = droppedEventCount();
    EXPECT_TRUE(first->sendEvent(1));
    EXPECT_EQ(droppedEventCount(), dropped + 1);
    EXPECT_EQ(first->calls + second->calls, int(kMaxEventRoutingDepth));
    // The depth is back at zero: a fresh send routes as deep again.
    EXPECT_TRUE(first->sendEvent(1));
    EXPECT_EQ(droppedEventCount(), dropped + 2);
    Entity::destroy(first);
    Entity::destroy(second);
}

TEST_F(EntityEventRoutingTest, ASingleBusRoutesUpFromItsEntityAndDownToIt)
{
    // The parent routes the spawned entity's 1 to the listener as 2.
    EntityData* spawned = entityData();
    EntityData* listener = entityData();
    EntityBusData* busData = data<EntityBusData>();
    busData->m_eventConnections.pushBack(link(spawned, listener, 1, 2));
    EntityBusRef parent, single;
    parent.assign(EntityBus::createFor(owner, nullptr, nullptr, busData));
    single.assign(
        ClientBusTable::instance().findOrCreateSingleBus(owner, parent.get(), spawned, -1));
    ASSERT_TRUE(single.get()->isSingle());
    TestEntity* heard = newEntity(parent.get(), listener);
    TestEntity* inner = newEntity(single.get(), spawned);
    EXPECT_TRUE(inner->sendEvent(1)); // up: the single bus hands it to its parent
    EXPECT_EQ(heard->events, std::vector<int32_t>{2});
    // Down: an event that the parent is routing reaches the single bus's entity, and the sender
    // sees its own current bus again afterwards.
    EntityEvent down(4);
    down.m_currentBus = parent.get();
    EXPECT_TRUE(single.get()->sendEvent(listener, down));
    EXPECT_EQ(inner->events, std::vector<int32_t>{4});
    EXPECT_EQ(down.m_currentBus, parent.get());
    EXPECT_EQ(heard->events.size(), 1u);
    Entity::destroy(inner);
    Entity::destroy(heard);
}

TEST_F(EntityEventRoutingTest, ParameterEventsCloneTheirWordButStreamTheIdAlone)
{
    IntParameterEvent event(7, -3);
    EntityEvent* copy = event.clone(&g_defaultAllocator);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getType(), &IntParameterEvent::s_typeInfo);
    EXPECT_EQ(static_cast<IntParameterEvent*>(copy)->m_parameter, -3);
    EXPECT_EQ(copy->m_currentBus, nullptr);
    copy->~EntityEvent();
    g_defaultAllocator.free(copy);
}

} // namespace
} // namespace km

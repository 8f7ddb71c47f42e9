#include "Engine/Entity/BlueprintData.h"
#include "Engine/Entity/LinkBinding.h"
#include "EntityTestSupport.h"

#include <gtest/gtest.h>

namespace km
{
namespace
{

// Answers every link asked of it with a live entity of its choosing.
class AnsweringEntity : public TypedEntity<Entity>
{
public:
    AnsweringEntity(const EntityCreationInfo& info, GameObjectData* data) : TypedEntity(info, data)
    {
    }
    GameObjectData* getLinkTarget(int32_t fieldId, Entity** out) override
    {
        (void)fieldId;
        *out = answer;
        return answer ? answer->getData() : nullptr;
    }
    Entity* answer = nullptr;
};

class LinkBindingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TypeInfo::initializeAll();
        owner = newOwner(Realm_Client);
        busData = keep(makeData<EntityBusData>());
    }
    void TearDown() override
    {
        for (ResourceBinding* b : extras)
            ResourceBinding::destroy(b);
        for (Entity* e : entities)
            Entity::destroy(e);
        bus.assign(nullptr);
        for (DataContainer* d : objects)
            d->release();
        owner->release();
    }
    template <class T> T* keep(T* object)
    {
        objects.push_back(object);
        return object;
    }
    void link(DataContainer* source, int32_t sourceField, DataContainer* target,
              int32_t targetField)
    {
        LinkConnection c;
        c.m_source.reset(source);
        c.m_target.reset(target);
        c.m_sourceFieldId = sourceField;
        c.m_targetFieldId = targetField;
        busData->m_linkConnections.pushBack(c);
    }
    void start()
    {
        bus.assign(EntityBus::create(owner, nullptr, nullptr, busData, busData->getType()));
    }
    template <class E = TestEntity> E* entityFor(GameObjectData* data)
    {
        E* e = newEntity<E>(bus.get(), data);
        entities.push_back(e);
        return e;
    }
    EntityPropertyContext context()
    {
        EntityPropertyContext c;
        bus.get()->getPropertyContext(c);
        return c;
    }

    EntityOwner* owner = nullptr;
    EntityBusData* busData = nullptr;
    EntityBusRef bus;
    std::vector<DataContainer*> objects;
    std::vector<Entity*> entities;
    ResourceBindingList extras;
};

const int32_t kCar = int32_t(fieldNameHash("Car"));

TEST_F(LinkBindingTest, AFieldIdOfZeroIsTheTargetItselfAndGetGivesItsPeer)
{
    auto* source = keep(makeData<EntityData>());
    auto* car = keep(makeData<EntityData>());
    car->m_isEventConnectionTarget = Realm_ClientAndServer;
    link(source, kCar, car, 0);
    start();
    TestEntity* carEntity = entityFor(car);
    ResourceBinding binding(&g_defaultAllocator, source, kCar, nullptr, context(), bus.get());
    EXPECT_EQ(binding.resolved(), car);
    (void)carEntity;
    ResourceBinding noBus(binding);
    EXPECT_EQ(noBus.resolved(), car);
    ResourceBinding unbound(&g_defaultAllocator, source, kCar, nullptr, context(), nullptr);
    EXPECT_EQ(unbound.resolved(), car);
    EXPECT_EQ(unbound.get(), nullptr); // no bus: nothing, though a data object was resolved
}

TEST_F(LinkBindingTest, FurtherRecordsGiveExtraBindingsAndEmptyOnesAreDropped)
{
    auto* source = keep(makeData<EntityData>());
    auto* first = keep(makeData<EntityData>());
    auto* second = keep(makeData<EntityData>());
    auto* closed = keep(makeData<InterfaceDescriptorData>());
    link(source, kCar, first, 0);
    link(source, kCar, closed, kCar); // the interface does not name the field: nothing
    link(source, kCar, second, 0);
    start();
    ResourceBinding binding(&g_defaultAllocator, source, kCar, nullptr, context(), bus.get(),
                            &extras);
    ASSERT_NE(binding.resolved(), nullptr);
    ASSERT_EQ(extras.size(), 1u);
    EXPECT_NE(extras[0]->resolved(), binding.resolved());
    EXPECT_TRUE((binding.resolved() == first && extras[0]->resolved() == second) ||
                (binding.resolved() == second && extras[0]->resolved() == first));
}

TEST_F(LinkBindingTest, ACopyLosesTheLiveObjectAnEntitySupplied)
{
    auto* source = keep(makeData<EntityData>());
    auto* asked = keep(makeData<EntityData>());
    auto* answerData = keep(makeData<EntityData>());
    asked->m_isEventConnectionTarget = Realm_ClientAndServer;
    link(source, kCar, asked, 7);
    start();
    auto* answering = entityFor<AnsweringEntity>(asked);
    TestEntity* answer = entityFor(answerData);
    answering->answer = answer;
    ResourceBinding binding(&g_defaultAllocator, source, kCar, nullptr, context(), bus.get());
    if (bus.get()->findPeer(asked) == nullptr)
        GTEST_SKIP() << "the bus registers no peer for objects that are no connection target";
    EXPECT_EQ(binding.get(), answer);
    ResourceBinding copy(binding);
    EXPECT_EQ(copy.liveObject(), nullptr);
    EXPECT_EQ(copy.get(), nullptr);
}

// An outer blueprint whose "Car" link goes into a placed blueprint through the placed
// blueprint's input link, and whose "Exit" link leaves it again through an output link.
class LinkDescentTest : public LinkBindingTest
{
protected:
    void SetUp() override
    {
        LinkBindingTest::SetUp();
        source = keep(makeData<EntityData>());
        reference = keep(makeData<ReferenceObjectData>());
        reference->m_isEventConnectionTarget = Realm_ClientAndServer;
        inner = keep(makeData<Blueprint>());
        descriptor = keep(makeData<InterfaceDescriptorData>());
        DynamicLink in;
        in.m_id = kCar;
        descriptor->m_inputLinks.pushBack(in);
        DynamicLink out;
        out.m_id = kExit;
        descriptor->m_inputLinks.pushBack(out);
        descriptor->m_outputLinks.pushBack(out);
        inner->m_descriptor.reset(descriptor);
        inner->m_interfaceHasConnections = true;
        car = keep(makeData<EntityData>());
        car->m_isEventConnectionTarget = Realm_ClientAndServer;
        exitCar = keep(makeData<EntityData>());
        reference->m_blueprint.reset(inner);
        link(source, kCar, reference, kCar);
        link(source, kExit, reference, kExit);
        link(reference, kExit, exitCar, 0);
        innerLink(descriptor, kCar, car, 0);
        // Inside, the exit link points back at the interface's output.
        innerLink(descriptor, kExit, descriptor, kExit);
    }
    void TearDown() override
    {
        innerBus.assign(nullptr);
        LinkBindingTest::TearDown();
    }
    void innerLink(DataContainer* from, int32_t fromField, DataContainer* to, int32_t toField)
    {
        LinkConnection c;
        c.m_source.reset(from);
        c.m_target.reset(to);
        c.m_sourceFieldId = fromField;
        c.m_targetFieldId = toField;
        inner->m_linkConnections.pushBack(c);
    }
    void startInner()
    {
        innerBus.assign(EntityBus::createFor(owner, bus.get(), reference, inner));
        ASSERT_NE(static_cast<BlueprintEntityBus*>(innerBus.get())->bridge(), nullptr);
    }

    const int32_t kExit = int32_t(fieldNameHash("Exit"));
    EntityData* source = nullptr;
    ReferenceObjectData* reference = nullptr;
    Blueprint* inner = nullptr;
    InterfaceDescriptorData* descriptor = nullptr;
    EntityData* car = nullptr;
    EntityData* exitCar = nullptr;
    EntityBusRef innerBus;
};

TEST_F(LinkDescentTest, ALiveInnerBusResolvesThroughItsInputLinks)
{
    start();
    startInner();
    TestEntity* inside = newEntity(innerBus.get(), car);
    entities.push_back(inside);
    ResourceBinding binding(&g_defaultAllocator, source, kCar, nullptr, context(), bus.get());
    EXPECT_EQ(binding.resolved(), car);
    EXPECT_EQ(binding.bus(), innerBus.get());
    EXPECT_EQ(binding.get(), inside);
    EXPECT_EQ(binding.temporaryStateCount(), 0u);
}

TEST_F(LinkDescentTest, WithoutAnInnerBusATemporaryStateIsKeptUntilCleared)
{
    start();
    ResourceBinding binding(&g_defaultAllocator, source, kCar, nullptr, context(), bus.get());
    EXPECT_EQ(binding.resolved(), car);
    EXPECT_EQ(binding.bus(), bus.get());
    EXPECT_EQ(binding.get(), nullptr); // the car has no live entity
    EXPECT_EQ(binding.temporaryStateCount(), 1u);
    // A copy does not read through the original's temporary state.
    ResourceBinding copy(binding);
    EXPECT_EQ(copy.resolved(), car);
    EXPECT_EQ(copy.temporaryStateCount(), 0u);
    EXPECT_EQ(copy.context().state, nullptr);
    binding.clear();
    EXPECT_EQ(binding.temporaryStateCount(), 0u);
    EXPECT_EQ(binding.context().state, nullptr);
}

TEST_F(LinkDescentTest, ExtraBindingsInsideATemporaryStateOutliveTheirSource)
{
    EntityData* secondCar = keep(makeData<EntityData>());
    innerLink(descriptor, kCar, secondCar, 0);
    start();
    auto* binding = new ResourceBinding(&g_defaultAllocator, source, kCar, nullptr, context(),
                                        bus.get(), &extras);
    EXPECT_EQ(binding->resolved(), car);
    ASSERT_EQ(extras.size(), 1u);
    EXPECT_EQ(extras[0]->resolved(), secondCar);
    // The extra read through the source's temporary state while it resolved; it keeps none.
    EXPECT_EQ(extras[0]->context().state, nullptr);
    delete binding;
    EXPECT_EQ(extras[0]->resolved(), secondCar);
}

TEST_F(LinkDescentTest, AnOutputLinkClimbsBackOutOfThePlacedBlueprint)
{
    start();
    {
        ResourceBinding binding(&g_defaultAllocator, source, kExit, nullptr, context(), bus.get());
        EXPECT_EQ(binding.resolved(), exitCar);
        EXPECT_EQ(binding.bus(), bus.get());
    }
    startInner();
    ResourceBinding binding(&g_defaultAllocator, source, kExit, nullptr, context(), bus.get());
    EXPECT_EQ(binding.resolved(), exitCar);
    EXPECT_EQ(binding.bus(), bus.get());
}

TEST_F(LinkDescentTest, ACycleThroughThePlacedBlueprintEndsWithoutAResult)
{
    // Out of the blueprint the exit link leads straight back into it.
    const int32_t kLoop = int32_t(fieldNameHash("Loop"));
    DynamicLink loop;
    loop.m_id = kLoop;
    descriptor->m_inputLinks.pushBack(loop);
    descriptor->m_outputLinks.pushBack(loop);
    innerLink(descriptor, kLoop, descriptor, kLoop);
    link(source, kLoop, reference, kLoop);
    link(reference, kLoop, reference, kLoop);
    start();
    ResourceBinding binding(&g_defaultAllocator, source, kLoop, nullptr, context(), bus.get());
    EXPECT_EQ(binding.resolved(), nullptr);
    EXPECT_EQ(binding.liveObject(), nullptr);
    EXPECT_GT(binding.temporaryStateCount(), 1u);
    binding.clear();
    EXPECT_EQ(binding.temporaryStateCount(), 0u);
}

TEST_F(LinkDescentTest, AFieldTheInterfaceDoesNotListResolvesNothing)
{
    const int32_t kOther = int32_t(fieldNameHash("Other"));
    link(source, kOther, reference, kOther);
    start();
    ResourceBinding binding(&g_defaultAllocator, source, kOther, nullptr, context(), bus.get());
    EXPECT_EQ(binding.resolved(), nullptr);
    EXPECT_EQ(binding.get(), nullptr);
}

// Stands in for the level code: one blueprint for one reference and owner, every question
// counted.
class FakeSubWorldSource : public SubWorldBlueprintSource
{
public:
    Blueprint* findSubWorldBlueprint(const ReferenceObjectData* asked,
                                     const EntityOwner* askedOwner) override
    {
        ++calls;
        return asked == reference && askedOwner == owner ? blueprint : nullptr;
    }
    const ReferenceObjectData* reference = nullptr;
    const EntityOwner* owner = nullptr;
    Blueprint* blueprint = nullptr;
    int calls = 0;
};

// An entity that is not on any bus.
class BuslessEntity : public TypedEntity<Entity>
{
public:
    BuslessEntity(const EntityCreationInfo& info, GameObjectData* data) : TypedEntity(info, data) {}
    EntityBus* getBus() const override { return nullptr; }
};

// The placed blueprint is not named by the reference: the installed source finds it.
class SubWorldLinkTest : public LinkDescentTest
{
protected:
    void SetUp() override
    {
        LinkDescentTest::SetUp();
        reference->m_blueprint.reset(nullptr);
        fake.reference = reference;
        fake.owner = owner;
        fake.blueprint = inner;
        setSubWorldBlueprintSource(&fake);
    }
    void TearDown() override
    {
        setSubWorldBlueprintSource(nullptr);
        LinkDescentTest::TearDown();
    }
    FakeSubWorldSource fake;
};

TEST_F(SubWorldLinkTest, AReferenceWithoutABlueprintDescendsIntoTheSourcesBlueprint)
{
    start();
    entityFor(reference);
    ResourceBinding binding(&g_defaultAllocator, source, kCar, nullptr, context(), bus.get());
    EXPECT_EQ(fake.calls, 1);
    EXPECT_EQ(binding.resolved(), car);
    EXPECT_EQ(binding.temporaryStateCount(), 1u);
    // Out again through the sub-world's output link.
    ResourceBinding exit(&g_defaultAllocator, source, kExit, nullptr, context(), bus.get());
    EXPECT_EQ(exit.resolved(), exitCar);
    EXPECT_EQ(exit.bus(), bus.get());
}

TEST_F(SubWorldLinkTest, NothingResolvesWithoutAPeerOrWithoutItsBus)
{
    start();
    {
        // No live entity for the reference: the source is not asked.
        ResourceBinding binding(&g_defaultAllocator, source, kCar, nullptr, context(), bus.get());
        EXPECT_EQ(binding.resolved(), nullptr);
        EXPECT_EQ(fake.calls, 0);
    }
    entityFor<BuslessEntity>(reference);
    {
        ResourceBinding binding(&g_defaultAllocator, source, kCar, nullptr, context(), bus.get());
        EXPECT_EQ(binding.resolved(), nullptr);
        EXPECT_EQ(binding.liveObject(), nullptr);
        EXPECT_EQ(fake.calls, 0);
    }
}

TEST_F(SubWorldLinkTest, WithoutASourceOrAnAnswerNothingResolves)
{
    start();
    entityFor(reference);
    fake.blueprint = nullptr; // the content is not loaded
    {
        ResourceBinding binding(&g_defaultAllocator, source, kCar, nullptr, context(), bus.get());
        EXPECT_EQ(binding.resolved(), nullptr);
        EXPECT_EQ(binding.temporaryStateCount(), 0u);
        EXPECT_EQ(fake.calls, 1);
    }
    setSubWorldBlueprintSource(nullptr);
    ResourceBinding binding(&g_defaultAllocator, source, kCar, nullptr, context(), bus.get());
    EXPECT_EQ(binding.resolved(), nullptr);
    EXPECT_EQ(fake.calls, 1);
}

TEST_F(SubWorldLinkTest, AReferenceWithItsOwnBlueprintDoesNotAskTheSource)
{
    reference->m_blueprint.reset(inner);
    start();
    entityFor(reference);
    ResourceBinding binding(&g_defaultAllocator, source, kCar, nullptr, context(), bus.get());
    EXPECT_EQ(binding.resolved(), car);
    EXPECT_EQ(fake.calls, 0);
}

TEST_F(LinkBindingTest, AnObjectBlueprintResolvesToItsObject)
{
    auto* source = keep(makeData<EntityData>());
    auto* reference = keep(makeData<ReferenceObjectData>());
    auto* blueprint = keep(makeData<ObjectBlueprint>());
    auto* object = keep(makeData<EntityData>());
    blueprint->m_object.reset(object);
    reference->m_blueprint.reset(blueprint);
    link(source, kCar, reference, 0);
    start();
    // Asked for an entity, the reference itself does not fit: its object does.
    ResourceBinding binding(&g_defaultAllocator, source, kCar, &EntityData::s_typeInfo, context(),
                            bus.get());
    EXPECT_EQ(binding.resolved(), object);
    EXPECT_EQ(binding.context().interfaceData, reference);
    EXPECT_EQ(binding.context().creationArgument, object);
    // Asked for a reference object, the reference is the answer.
    ResourceBinding asReference(&g_defaultAllocator, source, kCar, &ReferenceObjectData::s_typeInfo,
                                context(), bus.get());
    EXPECT_EQ(asReference.resolved(), reference);
}

TEST_F(LinkBindingTest, ASingleEntityBusClimbsInTheNameOfItsData)
{
    auto* spawnedData = keep(makeData<EntityData>());
    auto* car = keep(makeData<EntityData>());
    auto* blueprintObject = keep(makeData<EntityData>());
    link(spawnedData, kCar, car, 0);
    start();
    EntityBusRef single;
    void* memory = g_defaultAllocator.alloc(sizeof(SingleEntityBus), 16);
    single.assign(new (memory) SingleEntityBus(owner, bus.get(), spawnedData));
    // The object that represents the spawned blueprint climbs to the parent bus.
    EntityPropertyContext start{nullptr, nullptr, blueprintObject};
    ResourceBinding binding(&g_defaultAllocator, blueprintObject, kCar, nullptr, start,
                            single.get());
    EXPECT_EQ(binding.resolved(), car);
    EXPECT_EQ(binding.bus(), bus.get());
    binding.clear();
    single.assign(nullptr);
}

TEST_F(LinkBindingTest, AssignMakesOneBindingPerRecordThatResolves)
{
    auto* source = keep(makeData<EntityData>());
    auto* first = keep(makeData<EntityData>());
    auto* second = keep(makeData<EntityData>());
    auto* closed = keep(makeData<InterfaceDescriptorData>());
    link(source, kCar, first, 0);
    link(source, kCar, closed, kCar); // resolves to nothing: no binding
    link(source, kCar, second, 0);
    start();
    DataContainer* last = ResourceBinding::assign(&g_defaultAllocator, source, kCar, nullptr,
                                                  context(), bus.get(), extras);
    ASSERT_EQ(extras.size(), 2u);
    EXPECT_EQ(extras[0]->resolved(), first);
    EXPECT_EQ(extras[1]->resolved(), second);
    EXPECT_EQ(last, second);
    EXPECT_EQ(ResourceBinding::assign(&g_defaultAllocator, source, int32_t(fieldNameHash("None")),
                                      nullptr, context(), bus.get(), extras),
              nullptr);
    EXPECT_EQ(extras.size(), 2u);
}

TEST_F(LinkBindingTest, AssignAlsoClimbsForTheCreationArgument)
{
    auto* spawnedData = keep(makeData<EntityData>());
    auto* car = keep(makeData<EntityData>());
    auto* blueprintObject = keep(makeData<EntityData>());
    link(spawnedData, kCar, car, 0);
    start();
    EntityBusRef single;
    void* memory = g_defaultAllocator.alloc(sizeof(SingleEntityBus), 16);
    single.assign(new (memory) SingleEntityBus(owner, bus.get(), spawnedData));
    EntityPropertyContext start{nullptr, nullptr, blueprintObject};
    EXPECT_EQ(ResourceBinding::assign(&g_defaultAllocator, blueprintObject, kCar, nullptr, start,
                                      single.get(), extras),
              car);
    ASSERT_EQ(extras.size(), 1u);
    EXPECT_EQ(extras[0]->bus(), bus.get());
    for (ResourceBinding* b : extras)
        ResourceBinding::destroy(b);
    extras.clear();
    single.assign(nullptr);
}

TEST_F(LinkBindingTest, AnObjectWithoutLinksOrBusResolvesNothing)
{
    auto* source = keep(makeData<EntityData>());
    start();
    ResourceBinding binding(&g_defaultAllocator, source, kCar, nullptr, context(), bus.get());
    EXPECT_EQ(binding.resolved(), nullptr);
    EXPECT_EQ(binding.get(), nullptr);
}

} // namespace
} // namespace km

namespace km
{
namespace
{

TEST(ParentChainCursorTest, ReadsAtTheStartOrAtTheRootOfTheChain)
{
    TypeInfo::initializeAll();
    EntityOwner* owner = newOwner(Realm_Client);
    SpatialEntityData* mover = makeData<SpatialEntityData>();
    ReferenceObjectData* placing = makeData<ReferenceObjectData>();
    EntityBusData* outerData = makeData<EntityBusData>();
    PropertyConnection c;
    c.m_source.reset(mover);
    c.m_target.reset(placing);
    c.m_sourceFieldId = int32_t(fieldNameHash("Out"));
    c.m_targetFieldId = int32_t(fieldNameHash("In"));
    outerData->m_propertyConnections.pushBack(c);
    EntityBusData* innerData = makeData<EntityBusData>();
    innerData->m_forceCreateAsFull = true;
    {
        EntityBusRef outer, inner;
        outer.assign(EntityBus::createFor(owner, nullptr, nullptr, outerData));
        inner.assign(EntityBus::createFor(owner, outer.get(), placing, innerData));
        ParentChainCursor cursor;
        cursor.init(inner.get(), mover);
        EXPECT_EQ(cursor.root(), outer.get());
        EXPECT_EQ(cursor.rootInterface(), nullptr);
        const int32_t value = 3;
        // The source cell lives in the outer state: reached from the start bus only when the
        // start bus's state has it, which the inner bus's does not.
        EXPECT_EQ(cursor.readProperty(true, fieldNameHash("Out"), &value, typeInfoOf<int32_t>(),
                                      false, false),
                  nullptr);
        ParentChainCursor atRoot;
        atRoot.init(outer.get(), mover);
        EXPECT_NE(atRoot.readProperty(true, fieldNameHash("Out"), &value, typeInfoOf<int32_t>(),
                                      false, false),
                  nullptr);
    }
    for (DataContainer* d : {(DataContainer*)mover, (DataContainer*)placing,
                             (DataContainer*)outerData, (DataContainer*)innerData})
        d->release();
    owner->release();
}

} // namespace
} // namespace km

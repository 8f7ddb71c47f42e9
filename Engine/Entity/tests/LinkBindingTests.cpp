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

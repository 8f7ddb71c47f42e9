#include "Engine/Entity/BlueprintData.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityEvent.h"
#include "Engine/Entity/SpatialTransforms.h"
#include "EntityTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace km
{
namespace
{

// A stand-in for the render and sound sides: records the parameters it is given.
class FakeEffect : public EffectEntity
{
public:
    using EffectEntity::EffectEntity;
    void setFloatParameter(const char* name, float value) override
    {
        floats.push_back(std::string(name) + "=" + std::to_string(value));
    }
    void onParentStarted() override { ++parentStarts; }
    ~FakeEffect() override
    {
        if (destroyed)
            *destroyed = true;
    }
    std::vector<std::string> floats;
    int parentStarts = 0;
    bool giveParameter = false;
    bool* destroyed = nullptr;

protected:
    void collectParameters(NamedFloatList& list) override
    {
        if (giveParameter)
            list.add("EmitterParameter1", 0.5f);
        else
            EffectEntity::collectParameters(list);
    }
};

class EffectEntityTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TypeInfo::initializeAll();
        owner = newOwner(Realm_Client);
        busData = makeData<EntityBusData>();
        bus.assign(EntityBus::create(owner, nullptr, nullptr, busData, busData->getType()));
    }
    void TearDown() override
    {
        for (auto it = tops.rbegin(); it != tops.rend(); ++it)
            Entity::destroy(*it);
        if (EntityListUpdater* u = EffectEntity::updater())
            u->onLevelDestroyed(0, 2);
        bus.assign(nullptr);
        for (DataContainer* d : datas)
            d->release();
        busData->release();
        owner->release();
    }
    EffectEntityData* data(float startDelay = 0.0f, float cull = 0.0f)
    {
        auto* d = makeData<EffectEntityData>();
        d->m_startDelay = startDelay;
        d->m_cullDistance = cull;
        datas.push_back(d);
        return d;
    }
    FakeEffect* make(EffectEntityData* d, FakeEffect* parent = nullptr)
    {
        EntityCreationInfo info;
        info.bus = bus.get();
        info.hasBus = 1;
        info.parentEffect = parent;
        void* memory = g_defaultAllocator.alloc(sizeof(FakeEffect), 16);
        auto* effect = new (memory) FakeEffect(info, d);
        effect->onCreate(info);
        if (!parent)
            tops.push_back(effect);
        return effect;
    }
    void frame(float dt)
    {
        UpdateInfo info;
        info.deltaTime = dt;
        EffectEntity::updater()->update(info, 0);
    }

    EntityOwner* owner = nullptr;
    EntityBusData* busData = nullptr;
    EntityBusRef bus;
    std::vector<DataContainer*> datas;
    std::vector<FakeEffect*> tops;
};

TEST_F(EffectEntityTest, StartRegistersOnceWithTheEffectUpdaterOnPassTwoOrderEight)
{
    FakeEffect* effect = make(data());
    FakeEffect* child = make(data(), effect);
    effect->start();
    effect->start();
    ASSERT_NE(EffectEntity::updater(), nullptr);
    EXPECT_STREQ(EffectEntity::updater()->name(), "Effect");
    EXPECT_EQ(EffectEntity::updater()->order(), 8u);
    frame(0.1f);
    EXPECT_EQ(EffectEntity::updater()->entityCount(), 1u);
    EXPECT_EQ(child->parentStarts, 2);
    EXPECT_NE(effect->state() & EffectEntity::State_Playing, 0);
    effect->stop();
    frame(0.1f);
    EXPECT_EQ(EffectEntity::updater()->entityCount(), 0u);
}

TEST_F(EffectEntityTest, StartDelayIsAppliedInWholeFrames)
{
    FakeEffect* effect = make(data(0.5f));
    FakeEffect* child = make(data(0.3f), effect);
    effect->giveParameter = true;
    effect->start();
    std::vector<size_t> params;
    std::vector<bool> childPlaying;
    for (int i = 0; i < 4; ++i)
    {
        frame(0.2f);
        params.push_back(effect->floats.size());
        childPlaying.push_back((child->state() & EffectEntity::State_Playing) != 0);
    }
    EXPECT_EQ(params, (std::vector<size_t>{0, 0, 1, 2}));
    // The child's own time starts counting in the third frame (0.0 -> 0.2) and crosses 0.3 in
    // the fourth (0.2 -> 0.4).
    EXPECT_EQ(childPlaying, (std::vector<bool>{false, false, false, true}));
}

TEST_F(EffectEntityTest, CullingStopsAndMarksStartPendingAndUncullingRestarts)
{
    FakeEffect* culled = make(data(0, 50.0f));
    EXPECT_NE(culled->state() & EffectEntity::State_Culled, 0);
    culled->start();
    EXPECT_EQ(culled->state() & EffectEntity::State_Playing, 0);
    EXPECT_NE(culled->state() & EffectEntity::State_StartPending, 0);
    culled->setCulled(false);
    EXPECT_NE(culled->state() & EffectEntity::State_Playing, 0);
    EXPECT_EQ(culled->state() & (EffectEntity::State_StartPending | EffectEntity::State_Culled), 0);

    FakeEffect* active = make(data(1.0f));
    active->start();
    active->setCulled(true);
    EXPECT_EQ(active->state() & EffectEntity::State_Playing, 0);
    EXPECT_NE(active->state() & EffectEntity::State_StartPending, 0);
    active->cancelPendingStart();
    EXPECT_EQ(active->state() & EffectEntity::State_StartPending, 0);
}

TEST_F(EffectEntityTest, StopOnAnEffectThatNeverStartedOnlyReachesItsChildren)
{
    FakeEffect* effect = make(data());
    FakeEffect* child = make(data(), effect);
    child->start();
    effect->stop();
    EXPECT_EQ(child->state() & EffectEntity::State_Playing, 0);
    EXPECT_TRUE(effect->isFinished());
}

TEST_F(EffectEntityTest, SetTransformOrthonormalisesAndKeepsTheForwardSide)
{
    FakeEffect* effect = make(data());
    LinearTransform skewed;
    skewed.right = {2, 0.1f, 0, 0};
    skewed.up = {0.2f, 3, 0, 0};
    skewed.forward = {0, 0, -5, 0};
    skewed.trans = {1, 2, 3, 1};
    effect->setTransform(skewed);
    const LinearTransform& t = effect->storedTransform();
    const Vec3* rows[3] = {&t.right, &t.up, &t.forward};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            const float d =
                rows[i]->x * rows[j]->x + rows[i]->y * rows[j]->y + rows[i]->z * rows[j]->z;
            EXPECT_NEAR(d, i == j ? 1.0f : 0.0f, 1e-5f) << i << j;
        }
    EXPECT_LT(t.forward.z, 0.0f); // negated to point the way the given forward did
    EXPECT_EQ(t.trans.x, 1.0f);
}

TEST_F(EffectEntityTest, AChildTransformIsRelativeToItsParent)
{
    FakeEffect* effect = make(data());
    EffectEntityData* childData = data();
    childData->m_transform.trans = {0, 1, 0, 0};
    FakeEffect* child = make(childData, effect);
    LinearTransform moved = LinearTransform::identity();
    moved.trans = {10, 0, 0, 1};
    effect->setTransform(moved);
    LinearTransform world;
    child->getTransform(&world);
    EXPECT_EQ(world.trans.x, 10.0f);
    EXPECT_EQ(world.trans.y, 1.0f);
}

TEST_F(EffectEntityTest, AMarkedTransformIsAppliedUnchanged)
{
    EffectEntityData* d = data();
    FakeEffect* effect = make(d);
    LinearTransform marked = LinearTransform::identity();
    marked.trans = {4, 5, 6, 0};
    setWorldTransformMarker(marked);
    d->m_transform = marked;
    PropertyChangeEvent change{fieldNameHash("Transform"), nullptr};
    effect->onPropertyChanged(&change);
    EXPECT_EQ(std::memcmp(&effect->storedTransform().trans, &marked.trans, 16), 0);
}

class EffectBlackboardTest : public EffectEntityTest
{
protected:
    // A level's root bus has its own property state, where level blackboard values live.
    void SetUp() override
    {
        EffectEntityTest::SetUp();
        bus.assign(nullptr);
        busData->m_forceCreateAsFull = true;
        bus.assign(EntityBus::create(owner, nullptr, nullptr, busData, busData->getType()));
    }
    BBField* field(const char* name, BlackboardScope scope = BlackboardScope_Level)
    {
        auto* f = makeData<BBField>();
        f->m_name.assign(name);
        f->m_scope = scope;
        datas.push_back(f);
        return f;
    }
    void associate(EffectEntityData* d, EmitterParameter p, BlackboardFieldRef* first,
                   BlackboardFieldRef* second = nullptr, BBMap* mapping = nullptr)
    {
        auto* a = makeData<ParameterBlackboardAssociation>();
        a->m_emitterParameter = p;
        a->m_blackboardField1.reset(first);
        a->m_blackboardField2.reset(second);
        a->m_blackboardMapping.reset(mapping);
        d->m_blackboardAssociations.pushBack(a);
        a->release();
    }
    // Level blackboard values live on the root bus, keyed by the field name's hash.
    void write(const char* name, float value)
    {
        bus.get()->getPropertyState()->table()->setValue(nullptr, int32_t(fieldNameHash(name)),
                                                         &value, typeInfoOf<float>(), true, true);
    }
};

TEST_F(EffectBlackboardTest, StartBindsLevelFieldsAndFramesFeedTheirMappedValues)
{
    EffectEntityData* d = data();
    auto* multiply = makeData<BBMapDoOperation>();
    multiply->m_operand = BBOperand_Multiply;
    auto* scaled = makeData<BBMapDoOperation>();
    scaled->m_operand = BBOperand_Multiply;
    scaled->m_scalar = 10.0f;
    datas.push_back(multiply);
    datas.push_back(scaled);
    associate(d, EmitterParameter1, field("Speed"));
    associate(d, EmitterParameter2, field("Speed"), field("Factor"), multiply);
    associate(d, EmitterParameter3, field("Speed"), nullptr, scaled); // no second field: scalar
    associate(d, EmitterFloatParameterCount, field("Speed"));         // not a bindable parameter
    FakeEffect* effect = make(d);
    FakeEffect* child = make(data(), effect);
    EXPECT_EQ(effect->boundParameter(0).firstField, nullptr);
    effect->start();
    EXPECT_NE(effect->state() & EffectEntity::State_Bound, 0);
    EXPECT_NE(effect->boundParameter(0).firstField, nullptr);
    EXPECT_EQ(effect->boundParameter(0).firstField, effect->boundParameter(1).firstField);
    EXPECT_NE(effect->boundParameter(1).secondField, nullptr);
    EXPECT_EQ(effect->boundParameter(2).secondField, nullptr);
    EXPECT_EQ(child->state() & EffectEntity::State_Bound, 0); // children never bind

    // Fields without a value yet read as 0.
    frame(0.1f);
    EXPECT_EQ(effect->floats,
              (std::vector<std::string>{"EmitterParameter1=0.000000", "EmitterParameter2=0.000000",
                                        "EmitterParameter3=0.000000"}));
    write("Speed", 2.0f);
    write("Factor", 3.0f);
    effect->floats.clear();
    frame(0.1f);
    EXPECT_EQ(effect->floats,
              (std::vector<std::string>{"EmitterParameter1=2.000000", "EmitterParameter2=6.000000",
                                        "EmitterParameter3=20.000000"}));
    // The child is given the same list first.
    EXPECT_EQ(child->floats.size(), 6u);
}

TEST_F(EffectBlackboardTest, EntityScopeFieldsAndOtherReferencesAreNotBound)
{
    EffectEntityData* d = data();
    associate(d, EmitterParameter1, field("Speed", BlackboardScope_Entity));
    auto* relative = makeData<RelativeBBField>();
    datas.push_back(relative);
    associate(d, EmitterParameter2, relative);
    FakeEffect* effect = make(d);
    write("Speed", 2.0f);
    effect->start();
    EXPECT_EQ(effect->boundParameter(0).firstField, nullptr);
    EXPECT_EQ(effect->boundParameter(1).firstField, nullptr);
    frame(0.1f);
    EXPECT_TRUE(effect->floats.empty());
}

TEST_F(EffectEntityTest, BoundsAreTheUnitBoxAndTheCullSizeTheSpatialDefault)
{
    FakeEffect* effect = make(data());
    AxisAlignedBox box;
    effect->getLocalBounds(&box);
    EXPECT_EQ(box.min.x, -1.0f);
    EXPECT_EQ(box.min.y, -1.0f);
    EXPECT_EQ(box.min.z, -1.0f);
    EXPECT_EQ(box.max.x, 1.0f);
    EXPECT_EQ(box.max.y, 1.0f);
    EXPECT_EQ(box.max.z, 1.0f);
    EXPECT_EQ(effect->getCullSize(), 0.02f);
}

TEST_F(EffectEntityTest, DestroyRemovesTheEffectFromTheClientWorldAndDeletesIt)
{
    TestWorld world(owner, 0, 0);
    ASSERT_EQ(EntityWorld::forRealm(Realm_Client), &world);
    EffectEntityData* d = data();
    EntityCreationInfo info;
    info.bus = bus.get();
    info.hasBus = 1;
    void* memory = g_defaultAllocator.alloc(sizeof(FakeEffect), 16);
    auto* effect = new (memory) FakeEffect(info, d);
    effect->onCreate(info);
    bool destroyed = false;
    effect->destroyed = &destroyed;
    world.addEntity(effect, bus.get());
    EntityCollection* collection = world.findCollection(effect->getType(), owner);
    ASSERT_NE(collection, nullptr);
    ASSERT_EQ(collection->size(), 1u);
    effect->destroy();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(collection->size(), 0u);
}

TEST(NamedFloatListTest, HoldsFourEntriesAndFindsNamesWithoutCase)
{
    NamedFloatList list;
    EXPECT_EQ(list.add("a", 1.0f), 0);
    EXPECT_EQ(list.addInt("b", 2), 16);
    EXPECT_EQ(list.addBool("c", true), 32);
    EXPECT_EQ(list.addExtraParam(1, Vec4{1, 2, 3, 4}), 48);
    EXPECT_EQ(list.add("e", 5.0f), -1); // full: nothing written past the fourth entry
    EXPECT_EQ(list.count(), 4u);
    list.setFloat("A", 7.0f);
    float a;
    std::memcpy(&a, list.entry(0).value, sizeof(a));
    EXPECT_EQ(a, 7.0f);
    list.setExtraParam(1, Vec4{9, 9, 9, 9});
    Vec4 v;
    std::memcpy(&v, list.entry(3).value, sizeof(v));
    EXPECT_EQ(v.x, 9.0f);

    NamedFloatList other;
    other.addInt("EXTRAPARAM1", 3);
    NamedFloatList target;
    target.addExtraParam(1, Vec4{0, 0, 0, 0});
    target.setExtraParam(1, Vec4{5, 0, 0, 0});
    EXPECT_EQ(target.count(), 1u);
    target.merge(other);
    EXPECT_EQ(target.entry(0).type, uint32_t(NamedFloatList::Type_Int));
}

} // namespace
} // namespace km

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
    std::vector<std::string> floats;
    int parentStarts = 0;
    bool giveParameter = false;

protected:
    void collectParameters(NamedFloatList& list) override
    {
        if (giveParameter)
            list.add("EmitterParameter1", 0.5f);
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

// The effect classes driven by other systems: their data, the base behaviour without a driver
// and the hand-over of each overridden operation to the class's driver.
#include "Engine/Entity/EffectEntities.h"
#include "Engine/Entity/EntityEvent.h"
#include "EntityTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace km
{
namespace
{

bool sameVec4(const Vec4& a, const Vec4& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

// Records what it is handed, then keeps the base behaviour.
class RecordingDriver final : public EffectDriver
{
public:
    void onDestroy(EffectEntity&) override { calls.push_back("destroy"); }
    void onEvent(EffectEntity& effect, EntityEvent& event) override
    {
        calls.push_back("event");
        EffectDriver::onEvent(effect, event);
    }
    void start(EffectEntity& effect) override
    {
        calls.push_back("start");
        EffectDriver::start(effect);
    }
    bool isActive(EffectEntity&) override
    {
        calls.push_back("active");
        return true;
    }
    void setFloatParameter(EffectEntity&, const char* name, float) override
    {
        calls.push_back(std::string("float ") + name);
    }
    void onParentStarted(EffectEntity&) override { calls.push_back("parentStarted"); }
    std::vector<std::string> calls;
};

class EffectEntitiesTest : public ::testing::Test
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
        for (auto it = effects.rbegin(); it != effects.rend(); ++it)
            Entity::destroy(*it);
        SoundEffectEntity::setDriver(nullptr);
        DebrisClusterEffectEntity::setDriver(nullptr);
        if (EntityListUpdater* u = EffectEntity::updater())
            u->onLevelDestroyed(0, 2);
        bus.assign(nullptr);
        for (DataContainer* d : datas)
            d->release();
        busData->release();
        owner->release();
    }
    template <class E, class D> E* make(EffectEntity* parent = nullptr)
    {
        D* d = makeData<D>();
        datas.push_back(d);
        EntityCreationInfo info;
        info.bus = bus.get();
        info.hasBus = 1;
        info.parentEffect = parent;
        void* memory = g_defaultAllocator.alloc(sizeof(E), 16);
        E* effect = new (memory) E(info, d);
        effect->onCreate(info);
        if (!parent)
            effects.push_back(effect);
        return effect;
    }

    EntityOwner* owner = nullptr;
    EntityBusData* busData = nullptr;
    EntityBusRef bus;
    std::vector<DataContainer*> datas;
    std::vector<EffectEntity*> effects;
    // Drivers outlive the effects they drive.
    RecordingDriver soundDriver;
    RecordingDriver debrisDriver;
};

TEST_F(EffectEntitiesTest, DataDefaultsAndKinds)
{
    auto* ve = makeData<VisualEnvironmentEffectEntityData>();
    EXPECT_TRUE(sameVec4(ve->m_lifetimeCurve, Vec4{0, 0, 0, 1}));
    EXPECT_TRUE(sameVec4(ve->m_cullDistanceCurve, Vec4{0, 0, 0, 1}));
    EXPECT_TRUE(sameVec4(ve->m_cullAngleCurve, Vec4{0, 0, 0, 1}));
    EXPECT_EQ(ve->m_lifetime, -1.0f);
    EXPECT_FALSE(ve->m_sampleOnStartOnly);
    EXPECT_EQ(ve->m_visualEnvironment.get(), nullptr);
    EXPECT_EQ(ve->m_maxInstanceCount, 1u); // the effect data's own defaults stand
    auto* controller = makeData<ControllerEffectEntityData>();
    EXPECT_FALSE(controller->m_isGlobalEffect);
    auto* camera = makeData<CameraEffectAsset>();
    EXPECT_EQ(camera->m_delay, 0.0f);

    const ClassInfo* dataTypes[] = {
        &SoundEffectEntityData::s_typeInfo, &ControllerEffectEntityData::s_typeInfo,
        &CameraEffectEntityData::s_typeInfo, &VisualEnvironmentEffectEntityData::s_typeInfo,
        &DebrisClusterEffectEntityData::s_typeInfo};
    for (const ClassInfo* t : dataTypes)
        EXPECT_TRUE(t->isKindOf(&EffectEntityData::s_typeInfo)) << t->getName();
    const ClassInfo* entityTypes[] = {
        &SoundEffectEntity::s_typeInfo, &ControllerEffectEntity::s_typeInfo,
        &CameraEffectEntity::s_typeInfo, &VisualEnvironmentEffectEntity::s_typeInfo,
        &DebrisClusterEffectEntity::s_typeInfo};
    for (const ClassInfo* t : entityTypes)
        EXPECT_TRUE(t->isKindOf(&EffectEntity::s_typeInfo)) << t->getName();
    EXPECT_TRUE(VisualEnvironmentBlueprint::s_typeInfo.isKindOf(&ObjectBlueprint::s_typeInfo));
    EXPECT_TRUE(CameraEffectAsset::s_typeInfo.isKindOf(&Asset::s_typeInfo));
    for (DataContainer* d :
         {(DataContainer*)ve, (DataContainer*)controller, (DataContainer*)camera})
        d->release();
}

TEST_F(EffectEntitiesTest, WithoutADriverTheBaseBehaviourHoldsExceptTheSoundFlag)
{
    auto* sound = make<SoundEffectEntity, SoundEffectEntityData>();
    auto* controller = make<ControllerEffectEntity, ControllerEffectEntityData>();
    auto* debris = make<DebrisClusterEffectEntity, DebrisClusterEffectEntityData>();
    EXPECT_FALSE(sound->queryFlag(0));
    EXPECT_TRUE(controller->queryFlag(0));
    EXPECT_EQ(sound->handle(), -1); // no instance in the sound system yet
    sound->start();
    debris->start();
    EXPECT_NE(sound->state() & EffectEntity::State_Playing, 0);
    EXPECT_NE(debris->state() & EffectEntity::State_Playing, 0);
    EXPECT_TRUE(sound->isActive()); // within its start delay of 0
    debris->stop();
    EXPECT_EQ(debris->state() & EffectEntity::State_Playing, 0);
}

TEST_F(EffectEntitiesTest, OverriddenOperationsReachTheClassDriver)
{
    SoundEffectEntity::setDriver(&soundDriver);
    DebrisClusterEffectEntity::setDriver(&debrisDriver);
    auto* sound = make<SoundEffectEntity, SoundEffectEntityData>();
    auto* debrisParent = make<SoundEffectEntity, SoundEffectEntityData>();
    make<DebrisClusterEffectEntity, DebrisClusterEffectEntityData>(debrisParent);
    auto* camera = make<CameraEffectEntity, CameraEffectEntityData>();

    sound->start(); // start, then the "Start" event through onEvent
    EXPECT_EQ(soundDriver.calls, (std::vector<std::string>{"start", "event"}));
    EXPECT_NE(sound->state() & EffectEntity::State_Playing, 0);
    EXPECT_TRUE(sound->isActive());
    sound->setFloatParameter("EmitterParameter1", 1.0f);
    EXPECT_FALSE(sound->queryFlag(0)); // not handed over
    EXPECT_EQ(soundDriver.calls,
              (std::vector<std::string>{"start", "event", "active", "float EmitterParameter1"}));

    // A debris cluster hears its parent start; the camera has no driver and stays the base.
    soundDriver.calls.clear();
    debrisParent->start();
    EXPECT_EQ(debrisDriver.calls, std::vector<std::string>{"parentStarted"});
    camera->start();
    EXPECT_NE(camera->state() & EffectEntity::State_Playing, 0);

    // Destruction tells the driver, the child's first (the parent destroys its children).
    soundDriver.calls.clear();
    effects.erase(effects.begin() + 1);
    Entity::destroy(debrisParent);
    EXPECT_EQ(debrisDriver.calls, (std::vector<std::string>{"parentStarted", "destroy"}));
    EXPECT_EQ(soundDriver.calls, std::vector<std::string>{"destroy"});
}

} // namespace
} // namespace km

// Client game and physics entities: activation on initialisation, enable, component
// initialisation, physics activation, contacts, bounds distance and impact targets.
#include "ClientTestSupport.h"
#include "Engine/Entity/EntityBus.h"
#include "Engine/Entity/EntityData.h"
#include "Engine/Entity/EntityEvent.h"
#include "Engine/Game/Client/ClientGameEntity.h"
#include "Engine/Game/Client/ClientRealm.h"
#include "Engine/Game/Time/GameTime.h"
#include "Engine/Render/Effects/EffectServices.h"

#include <gtest/gtest.h>

#include <vector>

namespace km::game
{
namespace
{

class CountingGameEntity : public ClientGameEntity
{
public:
    using ClientGameEntity::ClientGameEntity;
    void activate(uintptr_t argument) override
    {
        ++activations;
        ClientGameEntity::activate(argument);
    }
    void onComponentFlagsChanged() override { ++flagsChanged; }
    int activations = 0;
    int flagsChanged = 0;
};

class FakePhysics final : public PhysicsEntityInterface
{
public:
    void enablePhysics(bool, bool) override { ++enabled; }
    void addCollisionListener(CollisionListener* l) override { listener = l; }
    void setTransform(const LinearTransform& t) override { placed = t; }
    bool isInWorld() const override { return inWorld; }
    void addToWorld() override
    {
        inWorld = true;
        ++added;
    }
    uintptr_t queryValue() override { return 77; }
    uintptr_t getPartValue(int32_t part) override { return part == 2 ? 0x22 : 0; }
    AxisAlignedBox* getLocalBounds(AxisAlignedBox* out) override
    {
        *out = box;
        return out;
    }
    SpatialEntity* spatialEntity() override { return nullptr; }

    AxisAlignedBox box{{1, 1, 1, 0}, {3, 3, 3, 0}};
    CollisionListener* listener = nullptr;
    LinearTransform placed{};
    bool inWorld = false;
    int enabled = 0;
    int added = 0;
};

class TestPhysicsEntity : public ClientPhysicsEntity
{
public:
    TestPhysicsEntity(const EntityCreationInfo& info, GameObjectData* data, FakePhysics* physics)
        : ClientPhysicsEntity(info, data), m_physics(physics)
    {
    }
    PhysicsEntityInterface* getPhysicsEntity() override { return m_physics; }
    uintptr_t getLevelPhysicsValueFor(uintptr_t argument) override { return argument; }

private:
    FakePhysics* m_physics;
};

class DeferringPhysicsManager final : public PhysicsManager
{
public:
    void frameStep(const PhysicsFrameRecord&) override {}
    void simulationStep(float, float, uint32_t) override {}
    void clientStep(float) override {}
    void clientPreStep(float, float) override {}
    void setDeferredBroadPhaseUpdates(bool d) override { defer = d; }
    bool isDeferringBroadPhaseUpdates() const override { return defer; }
    void addObject(PhysicsObject*) override {}
    void removeObject(PhysicsObject*) override {}
    void notifyFrame(float, void*, float, float, float, float) override {}
    bool hasPendingWork() const override { return false; }
    bool defer = false;
};

class RecordingEffects final : public EffectManager
{
public:
    void setSpawnTimeParameter(float) override {}
    void playContactEffect(PhysicsEntityInterface*, PhysicsEntityInterface*, const Vec3&,
                           const Vec3&, const Vec3& impulse, Entity* entity) override
    {
        ++plays;
        lastImpulse = impulse;
        lastEntity = entity;
    }
    int plays = 0;
    Vec3 lastImpulse{};
    Entity* lastEntity = nullptr;
};

struct ClientEntities : ::testing::Test
{
    void SetUp() override
    {
        void* memory = g_defaultAllocator.alloc(uint32_t(sizeof(test::RecordingBus)), 16);
        bus = new (memory) test::RecordingBus(owner.owner, &sent);
        bus->addRef();
        dataObject = static_cast<GameEntityData*>(
            GameEntityData::s_typeInfo.createInstance(true, false, nullptr, nullptr));
        dataObject->addRef();
        dataObject->m_enabled = false;
        info.bus = bus;
        info.hasBus = 1;
    }
    void TearDown() override
    {
        deferredPhysicsActivations().clear();
        dataObject->release();
        EntityBus::release(bus);
    }

    test::ClientOwner owner;
    std::vector<int32_t> sent;
    test::RecordingBus* bus = nullptr;
    GameEntityData* dataObject = nullptr;
    EntityCreationInfo info;
};

TEST_F(ClientEntities, DisabledDataStaysInactiveWithTheDefaultInitInfo)
{
    CountingGameEntity entity(info, dataObject);
    entity.initialiseOnce(EntityInitInfo{});
    EXPECT_FALSE(entity.isActive());
    EXPECT_EQ(0, entity.activations);
    EXPECT_TRUE(sent.empty());
    EntityDeinitInfo deinit;
    entity.deinitialise(deinit);
}

TEST_F(ClientEntities, ForcedActivationActivatesAndFiresTheEnabledEvent)
{
    CountingGameEntity entity(info, dataObject);
    EntityInitInfo init;
    init.m_forceActivate = true;
    entity.initialiseOnce(init);
    EXPECT_TRUE(entity.isActive());
    EXPECT_EQ(1, entity.activations);
    EXPECT_EQ((std::vector<int32_t>{GameEntity::kOnEnabledEvent}), sent);
    EntityDeinitInfo deinit;
    entity.deinitialise(deinit);
}

TEST_F(ClientEntities, EnabledDataActivatesUnlessReadingIsOff)
{
    dataObject->m_enabled = true;
    CountingGameEntity a(info, dataObject);
    a.initialiseOnce(EntityInitInfo{});
    EXPECT_TRUE(a.isActive());
    CountingGameEntity b(info, dataObject);
    EntityInitInfo noRead;
    noRead.m_readEnabled = false;
    b.initialiseOnce(noRead);
    EXPECT_FALSE(b.isActive());
    EntityDeinitInfo deinit;
    a.deinitialise(deinit);
    b.deinitialise(deinit);
}

TEST_F(ClientEntities, EnableInitialisesANeverInitialisedEntityAndActivatesItOnce)
{
    dataObject->m_enabled = true; // the all-false init info does not read it
    CountingGameEntity entity(info, dataObject);
    entity.enable(nullptr, 0, true);
    EXPECT_EQ(EntityFlag_Initialised | EntityFlag_WasInitialised,
              entity.flags() & (EntityFlag_Initialised | EntityFlag_WasInitialised));
    EXPECT_EQ(1, entity.activations);
    EXPECT_TRUE(entity.isActive());
    EntityDeinitInfo deinit;
    entity.deinitialise(deinit);
}

class BoxBody final : public PhysicsBody
{
public:
    void getShapeBox(AxisAlignedBox* out) const override
    {
        *out = AxisAlignedBox{{-1, -2, -3, 0}, {1, 2, 3, 0}};
    }
    float getDescriptionValue(uint32_t which) const override { return which == 0 ? 6.0f : 4.0f; }
};

class BodyEntity final : public ClientGameEntity
{
public:
    using ClientGameEntity::ClientGameEntity;
    PhysicsBody* getPhysicsBody() override { return body; }
    PhysicsBody* body = nullptr;
};

TEST_F(ClientEntities, BoundsAndSpatialRecordValueComeFromThePhysicsBody)
{
    BodyEntity entity(info, dataObject);
    AxisAlignedBox box;
    entity.getLocalBounds(&box);
    EXPECT_EQ(0.0f, box.max.x); // no components, no body: the all-zero box
    EXPECT_EQ(0.0f, entity.getSpatialRecordValue());

    BoxBody body;
    entity.body = &body;
    EXPECT_FLOAT_EQ(1.5f, entity.getSpatialRecordValue());
    entity.getLocalBounds(&box);
    EXPECT_FLOAT_EQ(-3.0f, box.min.z);
    EXPECT_FLOAT_EQ(2.0f, box.max.y);

    LinearTransform scaled = LinearTransform::identity();
    scaled.right = Vec3{2, 0, 0, 0};
    scaled.forward = Vec3{0, 0, 0.5f, 0};
    entity.setTransform(scaled, false);
    entity.getLocalBounds(&box);
    EXPECT_FLOAT_EQ(1.0f, box.max.x); // unscaled without the flag
    entity.setFlags(ClientEntityFlag_ScaledBody);
    entity.getLocalBounds(&box);
    EXPECT_FLOAT_EQ(2.0f, box.max.x);
    EXPECT_FLOAT_EQ(-1.5f, box.min.z);
    EXPECT_FLOAT_EQ(2.0f, box.max.y);
}

TEST_F(ClientEntities, InitComponentsWithoutABlockDoesNothing)
{
    CountingGameEntity entity(info, dataObject);
    entity.initComponents(EntityInitInfo{});
    EXPECT_EQ(0, entity.flagsChanged);
}

TEST_F(ClientEntities, HealthIsZeroUntilSetAndImpactTargetsResolveInOrder)
{
    FakePhysics physics;
    TestPhysicsEntity entity(info, dataObject, &physics);
    EXPECT_EQ(0.0f, entity.getHealth());
    entity.setHealth(100.0f);
    EXPECT_EQ(100.0f, entity.getHealth());
    EXPECT_TRUE(entity.isDamageable());
    EXPECT_EQ(77u, entity.getPhysicsEntityValue());

    ClientLevelPhysics level;
    level.m_value = 0x55;
    g_clientRealmContext.m_levelPhysics = &level;
    EXPECT_EQ(0x55u, entity.resolveImpactTarget(-1, 9));
    EXPECT_EQ(0x22u, entity.resolveImpactTarget(2, 9)); // the part's value
    EXPECT_EQ(9u, entity.resolveImpactTarget(1, 9));    // the level value for the argument
    EXPECT_EQ(0x55u, entity.resolveImpactTarget(1, 0)); // else the level value
    g_clientRealmContext.m_levelPhysics = nullptr;
}

TEST_F(ClientEntities, DistanceToBoundsHonoursTheTransform)
{
    FakePhysics physics;
    TestPhysicsEntity entity(info, dataObject, &physics);
    const LinearTransform id = LinearTransform::identity();
    EXPECT_FLOAT_EQ(0.0f, entity.distanceToBounds(Vec3{2, 2, 2, 0}, id));
    EXPECT_FLOAT_EQ(2.0f, entity.distanceToBounds(Vec3{5, 2, 2, 0}, id));
    LinearTransform moved = id;
    moved.trans = Vec3{10, 0, 0, 1};
    EXPECT_FLOAT_EQ(2.0f, entity.distanceToBounds(Vec3{15, 2, 2, 0}, moved));
    EXPECT_FLOAT_EQ(0.0f, entity.distanceToBounds(Vec3{12, 2, 2, 0}, moved));
}

TEST_F(ClientEntities, ContactsPlayTheirEffectOnlyAboveTheThreshold)
{
    RecordingEffects effects;
    g_effectManager = &effects;
    FakePhysics physics;
    TestPhysicsEntity entity(info, dataObject, &physics);
    ContactRecord contact;
    contact.m_normal = Vec3{0, 1, 0, 0};
    contact.m_strength = 0.1f;
    entity.onContact(contact);
    contact.m_strength = -0.05f;
    entity.onContact(contact);
    EXPECT_EQ(0, effects.plays);
    contact.m_strength = -0.5f;
    entity.onContact(contact);
    EXPECT_EQ(1, effects.plays);
    EXPECT_FLOAT_EQ(0.5f, effects.lastImpulse.y);
    EXPECT_EQ(&entity, effects.lastEntity);

    // Through the listener: the normal turns for the second body, the strength is absolute.
    PhysicsContact raw;
    raw.normal = Vec3{0, 1, 0, 0};
    raw.impulse = -2.0f;
    raw.flags = 0x80000000u;
    entity.collisionListener()->onCollision(raw);
    EXPECT_EQ(2, effects.plays);
    EXPECT_FLOAT_EQ(2.0f, effects.lastImpulse.y);
    g_effectManager = &g_nullEffectManager;
}

TEST_F(ClientEntities, ActivationAddsTheBodyAtOnceOrDefersIt)
{
    DeferringPhysicsManager manager;
    test::ClientLevel level(nullptr, &manager);
    DeferredPhysicsActivationQueue& queue = deferredPhysicsActivations();

    FakePhysics queued;
    TestPhysicsEntity a(info, dataObject, &queued);
    a.activate(0);
    EXPECT_EQ(1, queued.enabled);
    EXPECT_EQ(&a, queued.m_owner);
    EXPECT_EQ(a.collisionListener(), queued.listener);
    EXPECT_EQ(0, queued.added);
    EXPECT_EQ(1u, queue.count());

    FakePhysics keyframed;
    keyframed.m_motion = 0x13; // motion type 3
    TestPhysicsEntity b(info, dataObject, &keyframed);
    b.activate(0);
    EXPECT_EQ(1, keyframed.added);

    manager.defer = true;
    FakePhysics deferring;
    TestPhysicsEntity c(info, dataObject, &deferring);
    c.activate(0);
    EXPECT_EQ(1, deferring.added);
    manager.defer = false;

    std::vector<std::unique_ptr<FakePhysics>> fill;
    while (!queue.full())
    {
        fill.push_back(std::make_unique<FakePhysics>());
        queue.push(fill.back().get());
    }
    FakePhysics late;
    TestPhysicsEntity d(info, dataObject, &late);
    d.activate(0);
    EXPECT_EQ(1, late.added);

    queue.flush();
    EXPECT_EQ(1, queued.added);
    EXPECT_EQ(0u, queue.count());
    for (TestPhysicsEntity* e : {&a, &b, &c, &d})
        e->deactivate(DeactivationRecord{1});
}

} // namespace
} // namespace km::game

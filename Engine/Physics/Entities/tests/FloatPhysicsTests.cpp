// Float physics: the box corner test, box buoyancy on a scripted body, the friction swap and
// damping, intact damage and its replicated state, and the action that steps the controller.
#include "Engine/Physics/Entities/FloatPhysics.h"

#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Stream/BitStream.h"
#include "Engine/Physics/Data/PhysicsData.h"
#include "Engine/Physics/Entities/PhysicsEntity.h"
#include "Engine/Physics/Entities/VehicleBodyAdapter.h"
#include "Engine/Physics/Kit/HavokMemory.h"
#include "Engine/Physics/World/HavokPhysicsManager.h"
#include "Platform/Physics/Scripted/ScriptedPhysics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace km;
using Platform::Physics::Body;
using Platform::Physics::BodyDescription;
using Platform::Physics::MotionType;
using Platform::Physics::ScriptedSystem;
using Platform::Physics::Shape;

namespace
{

AxisAlignedBox unitBox()
{
    return AxisAlignedBox{Vec3{-1, -1, -1, 0}, Vec3{1, 1, 1, 0}};
}

TEST(SubmergedBox, CornerTestFractionAndCentre)
{
    LinearTransform t = LinearTransform::identity();
    t.trans = Vec3{3.0f, 0.0f, -2.0f, 1.0f};
    const SubmergedBox half = submergedBox(unitBox(), t, 0.5f);
    EXPECT_FLOAT_EQ(half.fraction, 0.75f);
    EXPECT_FLOAT_EQ(half.centre.y, -0.25f);
    EXPECT_FLOAT_EQ(half.centre.x, 3.0f);
    EXPECT_FLOAT_EQ(half.centre.z, -2.0f);
    const SubmergedBox under = submergedBox(unitBox(), t, 5.0f);
    EXPECT_EQ(under.fraction, 1.0f);
    EXPECT_FLOAT_EQ(under.centre.x, 3.0f);
    EXPECT_FLOAT_EQ(under.centre.y, 0.0f);
    const SubmergedBox dry = submergedBox(unitBox(), t, -5.0f);
    EXPECT_EQ(dry.fraction, 0.0f);
}

class Level : public WaterHeightSource
{
public:
    float level = kNoWaterLevel;
    float waterHeightAt(const Vec4&) const override { return level; }
};

class Receiver : public WaterLevelReceiver
{
public:
    std::vector<float> levels;
    void setWaterLevel(float level) override { levels.push_back(level); }
};

class FloatPhysicsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(setPhysicsKitBackEnd(&m_system));
        acquireHavokSystem(1);
        PhysicsWorldCreateInfo info;
        info.realm = kClientRealm;
        info.flag2 = 1;
        m_manager = std::make_unique<HavokPhysicsManager>(info, nullptr, nullptr);
        m_manager->setDelayedWakeUp(false);
        const float half[3] = {1.0f, 1.0f, 1.0f};
        m_box = m_system.createBox(half);
        m_data.m_density = 0.5f;
        m_data.m_filledDensity = 1.2f;
    }
    void TearDown() override
    {
        m_entity.reset();
        m_manager.reset();
        m_box->removeReference();
        releaseHavokSystem();
        EXPECT_TRUE(setPhysicsKitBackEnd(nullptr));
    }
    PhysicsEntity& entity(float y, float mass = 1000.0f)
    {
        BodyDescription description;
        description.shape = m_box;
        description.motion = MotionType::BoxInertia;
        description.mass = mass;
        description.position[1] = y;
        Body* body = m_manager->getKitWorld()->createBody(description);
        PhysicsEntityCreateInfo create;
        create.m_manager = m_manager.get();
        create.m_rigidBody = body;
        create.m_motionClass = 1;
        m_entity =
            std::make_unique<PhysicsEntity>(EntityCreationInfo{}, create, PhysicsKind_Dynamic);
        body->removeReference();
        return *m_entity;
    }

    ScriptedSystem m_system;
    std::unique_ptr<HavokPhysicsManager> m_manager;
    std::unique_ptr<PhysicsEntity> m_entity;
    Shape* m_box = nullptr;
    BoxFloatPhysicsData m_data;
};

TEST_F(FloatPhysicsTest, ConstructionRegistersAndBindsTheAction)
{
    PhysicsEntity& e = entity(0.0f);
    e.setFriction(0.7f);
    {
        BoxFloatPhysics box(&m_data, &e);
        EXPECT_EQ(m_manager->findFloatController(&e), &box);
        ASSERT_NE(box.getAction(), nullptr);
        EXPECT_EQ(box.getAction()->getEntity(), e.getRigidBody());
        EXPECT_FLOAT_EQ(box.getSavedFriction(), 0.7f);
        EXPECT_EQ(box.getWaterLevelOverride(), kNoWaterLevel);
        EXPECT_FLOAT_EQ(box.getBox().max.y, 1.0f);
        EXPECT_EQ(box.getIntact(), 1.0f);
    }
    EXPECT_EQ(m_manager->findFloatController(&e), nullptr);
}

TEST_F(FloatPhysicsTest, FullySubmergedBuoyancyAndDamping)
{
    PhysicsEntity& e = entity(0.0f);
    e.setAngularDamping(0.6f);
    BoxFloatPhysics box(&m_data, &e);
    Receiver receiver;
    box.setWaterLevelReceiver(&receiver);
    box.setWaterLevelOverride(100.0f);
    // Through the action, as the kit step runs it.
    box.getAction()->apply(*e.getRigidBody(), 0.1f);
    ASSERT_EQ(receiver.levels.size(), 1u);
    EXPECT_EQ(receiver.levels[0], 100.0f);
    EXPECT_EQ(box.getWaterLevelOverride(), kNoWaterLevel);
    EXPECT_TRUE(box.isInWater());
    // V = 8, f = 1, rho = 0.5, w = 1000 / (0.5 x 1000 x 8) = 0.25: lift = 8 x 1000 x 9.82 x 0.25.
    ASSERT_EQ(box.pointForces().size(), 2u);
    EXPECT_NEAR(box.pointForces()[1].force.y, 19640.0f, 0.05f);
    EXPECT_FLOAT_EQ(box.pointForces()[1].point.y, 0.0f);
    EXPECT_EQ(box.pointForces()[0].force.x, 0.0f);
    EXPECT_FLOAT_EQ(box.getSavedAngularDamping(), 0.6f);
    EXPECT_FLOAT_EQ(e.getAngularDamping(), 0.2f);
}

TEST_F(FloatPhysicsTest, HalfDiagonalEarlyOutAndTheFrictionSwap)
{
    PhysicsEntity& e = entity(1.8f); // half diagonal sqrt(3) = 1.732 above level 0
    e.setFriction(0.5f);
    e.setAngularDamping(0.6f);
    BoxFloatPhysics box(&m_data, &e);
    Level water;
    water.level = 0.0f;
    box.setWaterHeightSource(&water);
    box.setInWater(true);
    EXPECT_FLOAT_EQ(e.getFriction(), 0.5f);
    box.update(0.1f, 0);
    EXPECT_FALSE(box.isInWater());
    EXPECT_TRUE(box.pointForces().empty());
    EXPECT_FLOAT_EQ(e.getFriction(), 20.0f);
    EXPECT_FLOAT_EQ(box.getSavedFriction(), 0.5f);
    EXPECT_FLOAT_EQ(e.getAngularDamping(), 1.0f); // the saved damping before any submersion
    // Back into the water: the saved friction returns.
    water.level = 10.0f;
    box.update(0.1f, 0);
    EXPECT_TRUE(box.isInWater());
    EXPECT_FLOAT_EQ(e.getFriction(), 0.5f);
}

TEST_F(FloatPhysicsTest, IntactThirdsDensityAndDamage)
{
    PhysicsEntity& e = entity(0.0f);
    BoxFloatPhysics box(&m_data, &e);
    EXPECT_FLOAT_EQ(box.effectiveDensity(), 0.5f);
    box.reduceIntact(0.5f); // counts as one third intact
    EXPECT_FLOAT_EQ(box.effectiveDensity(), float(1.0 - 1.0 / 3.0 + 0.5));
    m_data.m_density = 0.9f;
    EXPECT_FLOAT_EQ(box.effectiveDensity(), 1.2f);
    m_data.m_density = -5.0f;
    EXPECT_FLOAT_EQ(box.effectiveDensity(), 0.01f);
    box.reduceIntact(2.0f);
    EXPECT_EQ(box.getIntact(), 0.0f);

    BoxFloatPhysics other(&m_data, &e);
    const int32_t cells[][2] = {{0, 0}, {-1, 1}, {5, -7}, {INT32_MIN, INT32_MAX}};
    float expected = 1.0f;
    for (const auto& cell : cells)
    {
        other.reduceIntactAt(cell[0], cell[1], 0.9f);
        expected = float(double(expected) - 0.9 / 9.0);
        EXPECT_NEAR(other.getIntact(), expected, 1e-6f);
    }
}

TEST_F(FloatPhysicsTest, ReplicatedIntactState)
{
    PhysicsEntity& e = entity(0.0f);
    BoxFloatPhysics box(&m_data, &e);
    uint32_t size = 0;
    EXPECT_EQ(box.constructState(nullptr, &size), nullptr);
    EXPECT_EQ(size, sizeof(FloatPhysicsState));
    FloatPhysicsState state;
    box.captureState(state);
    EXPECT_EQ(state.value, 3);

    uint32_t words[4] = {};
    BitStreamUntraced stream;
    stream.attachForWriting(words, sizeof(words));
    box.writeState(stream.writer(), state);
    FloatPhysicsState none;
    box.writeState(stream.writer(), none);
    stream.writer().flush();
    EXPECT_EQ(stream.bitPosition(), 4u);
    stream.attachForReading(words, 4);
    EXPECT_EQ(stream.reader().readBits(3), 7u); // a set bool and the bits 11
    stream.attachForReading(words, 4);
    FloatPhysicsState back;
    EXPECT_TRUE(box.readState(stream.reader(), back));
    EXPECT_EQ(back.value, 3);
    EXPECT_TRUE(box.readState(stream.reader(), back));
    EXPECT_EQ(back.value, 4);

    box.reduceIntact(1.0f);
    box.applyState(back); // no value: unchanged
    EXPECT_EQ(box.getIntact(), 0.0f);
    FloatPhysicsState two;
    two.value = 2;
    box.applyState(two);
    EXPECT_FLOAT_EQ(box.getIntact(), 2.0f / 3.0f);
    std::unique_ptr<FloatPhysicsState> allocated(box.allocateState());
    EXPECT_EQ(allocated->value, 4);
}

class EntityOwner : public VehicleBodyOwner
{
public:
    explicit EntityOwner(PhysicsEntity* e) : body(e) {}
    PhysicsEntityVehicleBody body;
    VehicleBody* getBody() override { return &body; }
    bool skipsMotionDamping() const override { return false; }
    Vec4 getCenterOffset() const override { return Vec4{}; }
};

// The vehicle's body forces reach a physics entity through the adapter.
TEST_F(FloatPhysicsTest, VehicleBodyForcesThroughAnEntity)
{
    PhysicsEntity& e = entity(0.0f, 10.0f);
    e.addToWorld();
    EntityOwner owner(&e);
    e.setLinearVelocity(Vec4{0.0f, 0.0f, 2.0f, 0.0f});
    MotionDampingData damping;
    damping.Linear = 1.0f;
    MotionDampingComponent(&damping, &owner).update(0.1f);
    EXPECT_NEAR(e.getLinearVelocity(false)->z, 2.0 * std::exp(-1.0), 1e-5);

    e.setLinearVelocity(Vec4{0.0f, 0.0f, 2.0f, 0.0f});
    AeroDynamicPhysicsData aero;
    aero.BodyDrag = Vec3{0.0f, 0.0f, 0.5f, 0.0f};
    AeroDragComponent(&aero, &owner).update(0.1f, nullptr);
    // D = 0.5 x 10 x 4 = 20 N backwards for 0.1 s on 10 kg: -0.2 m/s.
    EXPECT_NEAR(e.getLinearVelocity(false)->z, 1.8f, 1e-5f);
    e.removeFromWorld();
}

TEST_F(FloatPhysicsTest, ActionWithoutControllerDoesNothing)
{
    PhysicsEntity& e = entity(0.0f);
    auto* box = new BoxFloatPhysics(&m_data, &e);
    FloatPhysicsAction* action = box->getAction();
    action->addReference();
    delete box; // clears the action's controller
    EXPECT_EQ(action->getController(), nullptr);
    action->apply(*e.getRigidBody(), 0.1f);
    action->removeReference();
}

} // namespace

#ifdef KM_FUZZ_CORPUS_DIR
#include <fstream>
#include <iterator>
#include <string>

namespace
{

TEST(FloatStateSeeds, TheSeedsReadAsTheyAreMeant)
{
    const struct
    {
        const char* name;
        int32_t firstValue;
    } seeds[] = {{"full", 3}, {"none", 4}, {"mixed", 1}};
    BoxFloatPhysicsData data;
    BoxFloatPhysics box(&data, nullptr);
    for (const auto& seed : seeds)
    {
        std::ifstream in(std::string(KM_FUZZ_CORPUS_DIR) + "/FloatStateFuzz/" + seed.name,
                         std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>()};
        ASSERT_FALSE(bytes.empty()) << seed.name;
        uint32_t words[4] = {};
        std::memcpy(words, bytes.data(), std::min<size_t>(bytes.size(), sizeof(words)));
        BitStreamUntraced stream;
        stream.attachForReading(words, uint32_t(bytes.size() * 8));
        FloatPhysicsState state;
        EXPECT_TRUE(box.readState(stream.reader(), state));
        EXPECT_EQ(state.value, seed.firstValue) << seed.name;
    }
}

} // namespace
#endif

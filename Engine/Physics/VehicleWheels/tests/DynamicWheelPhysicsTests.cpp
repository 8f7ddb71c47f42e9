#include "Engine/Physics/Data/PhysicsData.h"
#include "Engine/Physics/Kit/HavokMemory.h"
#include "Engine/Physics/VehicleWheels/WheelPhysics.h"
#include "Engine/Physics/VehicleWheels/WheelStates.h"
#include "Engine/Physics/World/PhysicsQueries.h"
#include "Platform/Physics/Scripted/ScriptedPhysics.h"
#include "WheelFakes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace km
{
namespace
{

constexpr float kPi = 3.14159265358979f;

class DynamicWheelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        config.spring.length = 0.5f;
        config.spring.attachOffsetY = 0.1f;
        config.spring.visualClipOffset = 0.05f;
        config.radius = 0.4f;
        config.steeringAngleIndex = 1;
        config.rotationDirectionIndex = 0;
        wheel = DynamicWheelPhysics::create(allocator, &config, &owner, Vec4{1.0f, 0.2f, 2.0f, 0});
        ASSERT_NE(wheel, nullptr);
        wheel->attachToVehicle(&vehicle);
        setWheelPhysicsSettings(&settings);
        settings.m_enableClientWheelRaycasts = false;
    }
    void TearDown() override
    {
        DynamicWheelPhysics::destroy(wheel);
        setWheelPhysicsSettings(nullptr);
        EXPECT_EQ(allocator.live, 0);
        EXPECT_EQ(owner.created, owner.destroyed);
    }
    RayCastHit hitAt(float fraction, const MaterialContainerPair* material = nullptr)
    {
        RayCastHit hit;
        hit.fraction = fraction;
        hit.normal = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
        hit.material = reinterpret_cast<uintptr_t>(material);
        return hit;
    }

    test::TestAllocator allocator;
    test::FakeOwner owner;
    test::FakeVehicle vehicle;
    PhysicsSettings settings;
    WheelConfigData config;
    DynamicWheelPhysics* wheel = nullptr;
};

TEST_F(DynamicWheelTest, SuspensionRayRunsFromTopToTheWheelsLowestPoint)
{
    Vec4 top, bottom;
    wheel->getSuspensionRay(top, bottom);
    EXPECT_FLOAT_EQ(bottom.x, 1.0f);
    EXPECT_FLOAT_EQ(bottom.y, 0.2f + 0.1f - 0.4f);
    EXPECT_FLOAT_EQ(bottom.z, 2.0f);
    EXPECT_FLOAT_EQ(top.y, bottom.y + 0.5f);
    Vec4 scaledTop, scaledBottom;
    wheel->getSuspensionRayScaled(7.0f, scaledTop, scaledBottom);
    EXPECT_FLOAT_EQ(scaledTop.y, top.y);
    EXPECT_FLOAT_EQ(scaledBottom.y, bottom.y);
}

TEST_F(DynamicWheelTest, NoHitExtendsTheSpringFully)
{
    vehicle.transform.trans = Vec3{0.0f, 1.0f, 0.0f, 1.0f};
    Vec4 top, bottom;
    wheel->getSuspensionRay(top, bottom);
    wheel->applySuspensionHit(top, bottom, hitAt(0.0f, owner.materialAt(2)));
    wheel->applySuspensionHit(top, bottom, hitAt(1.0f));
    EXPECT_FLOAT_EQ(wheel->springLength(), 0.5f);
    EXPECT_FLOAT_EQ(wheel->getCompression(), 0.0f);
    EXPECT_FLOAT_EQ(wheel->wheelHeight(), 0.3f);
    EXPECT_FALSE(wheel->isInContact());
    EXPECT_EQ(wheel->getGroundContact(), 0);
    EXPECT_EQ(wheel->getContactMaterial(), nullptr);
    EXPECT_FLOAT_EQ(wheel->getContactNormal().y, 0.0f);
    const Vec4 p = wheel->getContactPosition();
    EXPECT_FLOAT_EQ(p.x, 1.0f);
    EXPECT_FLOAT_EQ(p.y, 1.3f); // through the vehicle transform
    EXPECT_FLOAT_EQ(p.z, 2.0f);
}

TEST_F(DynamicWheelTest, HitsSetSpringLengthAndCapTheHeight)
{
    struct Case
    {
        float fromY, fraction, spring, height;
    };
    const Case cases[] = {
        {0.4f, 0.0f, 0.0f, 0.8f},   // at the top of the ray: fully compressed
        {0.4f, 0.5f, 0.25f, 0.55f}, // half way
        {2.0f, 0.0f, 0.0f, 0.85f},  // above the top: height capped at attach.y + A + L + V
    };
    for (const Case& c : cases)
    {
        const Vec4 from{1.0f, c.fromY, 2.0f, 0.0f};
        const Vec4 to{1.0f, c.fromY - 0.5f, 2.0f, 0.0f};
        wheel->applySuspensionHit(from, to, hitAt(c.fraction));
        EXPECT_NEAR(wheel->springLength(), c.spring, 1e-6f) << c.fromY << " " << c.fraction;
        EXPECT_NEAR(wheel->getCompression(), (0.5f - c.spring) / 0.5f, 1e-5f);
        EXPECT_NEAR(wheel->wheelHeight(), c.height, 1e-6f);
        EXPECT_TRUE(wheel->isInContact());
        EXPECT_EQ(wheel->getGroundContact(), 1);
        // A hit without a material takes the table's default entry.
        EXPECT_EQ(wheel->getContactMaterial(), owner.defaultMaterial());
    }
    wheel->applySuspensionHit(Vec4{1, 0.4f, 2, 0}, Vec4{1, -0.1f, 2, 0},
                              hitAt(0.2f, owner.materialAt(3)));
    EXPECT_EQ(wheel->getContactMaterial(), owner.materialAt(3));
}

TEST_F(DynamicWheelTest, SteeringTurnsAboutTheSteeringAxisByMinusPiPerUnit)
{
    wheel->setSteering(0.5f, true);
    EXPECT_FLOAT_EQ(wheel->getSteering(), 0.5f);
    const LinearTransform& m = wheel->computeLocalTransform();
    // -pi/2 about y (right-handed) turns x into +z.
    EXPECT_NEAR(m.right.x, 0.0f, 1e-6f);
    EXPECT_NEAR(m.right.z, 1.0f, 1e-6f);
    EXPECT_NEAR(m.up.y, 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(m.trans.x, 1.0f);
    EXPECT_FLOAT_EQ(m.trans.z, 2.0f);
    wheel->setSteering(1.0f, false);
    const LinearTransform& half = wheel->getLocalTransform();
    EXPECT_NEAR(half.right.x, -1.0f, 1e-6f);
    EXPECT_NEAR(half.forward.z, -1.0f, 1e-6f);
    LinearTransform free;
    wheel->computeSpinFreeTransform(free);
    EXPECT_NEAR(free.right.x, -1.0f, 1e-6f);
}

TEST_F(DynamicWheelTest, SpinAngleStaysWithinZeroAndTwoPi)
{
    for (float a : {-3.0f, -1.0f, 0.0f, 0.5f, 3.0f, 4.0f, 6.0f, 9.0f})
    {
        wheel->setSpinAngle(a);
        const float got = wheel->getSpinAngle();
        EXPECT_GE(got, 0.0f) << a;
        EXPECT_LE(got, 2.0f * kPi + 1e-5f) << a;
        EXPECT_NEAR(std::cos(got * 0.5f), std::cos(a * 0.5f), 1e-4f) << a;
    }
    wheel->setSpinVelocity(12.0f);
    EXPECT_FLOAT_EQ(wheel->getSpinVelocity(), 12.0f);
    EXPECT_FLOAT_EQ(wheel->rotationBody()->getAngularVelocity().x, 12.0f);
}

TEST_F(DynamicWheelTest, OwnRotationDataFollowsTheWheel)
{
    ASSERT_NE(owner.lastData, nullptr);
    EXPECT_EQ(owner.lastData->m_rotationAxis, 0);
    EXPECT_FLOAT_EQ(owner.lastData->m_mass, config.mass);
    EXPECT_FLOAT_EQ(owner.lastData->m_inertia, config.inertia.x);
    EXPECT_FALSE(owner.lastData->m_useAngularMomentumDamping);
}

TEST_F(DynamicWheelTest, ApplyUpdateWithClientRaycastsChangesOnlySteeringAndSpin)
{
    wheel->applySuspensionHit(Vec4{1, 0.4f, 2, 0}, Vec4{1, -0.1f, 2, 0}, hitAt(1.0f));
    WheelUpdate update;
    update.steeringTarget = 1.0f;
    update.spinVelocity = 5.0f;
    update.wheelHeight = 0.7f;
    update.springLength = 0.1f;
    update.inContact = 1;
    update.groundContact = 1;
    update.materialIndex = 2;
    update.contactNormal = Vec4{0, 1, 0, 0};
    settings.m_enableClientWheelRaycasts = true;
    wheel->applyUpdate(update);
    EXPECT_FLOAT_EQ(wheel->getSteering(), 0.1f);
    EXPECT_FLOAT_EQ(wheel->getSpinVelocity(), 5.0f);
    EXPECT_FLOAT_EQ(wheel->springLength(), 0.5f);
    EXPECT_FLOAT_EQ(wheel->wheelHeight(), 0.3f);
    EXPECT_FALSE(wheel->isInContact());
    EXPECT_EQ(wheel->getContactMaterial(), nullptr);

    settings.m_enableClientWheelRaycasts = false;
    wheel->applyUpdate(update);
    EXPECT_FLOAT_EQ(wheel->getSteering(), 0.1f + 0.9f * 0.1f);
    EXPECT_FLOAT_EQ(wheel->springLength(), 0.1f);
    EXPECT_FLOAT_EQ(wheel->wheelHeight(), 0.7f);
    EXPECT_TRUE(wheel->isInContact());
    EXPECT_EQ(wheel->getGroundContact(), 1);
    EXPECT_EQ(wheel->getContactMaterial(), owner.materialAt(2));
    EXPECT_FLOAT_EQ(wheel->getContactPosition().y, 0.7f);
}

TEST_F(DynamicWheelTest, InterpolateTakesTheContactSidesMaterial)
{
    DynamicWheelState a, b;
    a.flags = DynamicWheelState::kFlagInContact;
    a.materialIndex = 1;
    a.contactNormal = Vec4{0, 1, 0, 0};
    a.wheelHeight = 0.2f;
    a.groundContact = 1;
    b.flags = DynamicWheelState::kFlagInContact;
    b.materialIndex = 2;
    b.contactNormal = Vec4{1, 0, 0, 0};
    b.wheelHeight = 0.4f;
    b.groundContact = 0;
    WheelPose pose;
    wheel->interpolate(&pose, a, b, 0.5f);
    EXPECT_EQ(pose.materialIndex, 2);
    EXPECT_EQ(pose.inContact, 1);
    EXPECT_EQ(pose.groundContact, 0);
    EXPECT_NEAR(pose.contactNormal.x, std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(pose.transform.trans.y, 0.3f, 1e-6f);
    EXPECT_NEAR(pose.contactPosition.y, 0.3f, 1e-6f);
    wheel->interpolate(&pose, a, b, 0.25f);
    EXPECT_EQ(pose.materialIndex, 1);
    b.flags = 0;
    wheel->interpolate(&pose, a, b, 0.75f);
    EXPECT_EQ(pose.materialIndex, 1);
    EXPECT_NEAR(pose.contactNormal.y, 1.0f, 1e-6f); // b lends nothing out of contact
    a.flags = 0;
    wheel->interpolate(&pose, a, b, 0.75f);
    EXPECT_EQ(pose.inContact, 0);
    EXPECT_FLOAT_EQ(pose.contactNormal.y, 0.0f);
}

TEST_F(DynamicWheelTest, AveragersEvictAndResetClearsThem)
{
    for (float r : {10.0f, 20.0f, 30.0f, 40.0f, 50.0f})
        wheel->addSlipRatio(r);
    EXPECT_EQ(wheel->slipRatioAverager()->count, 5u);
    EXPECT_FLOAT_EQ(wheel->getSlipRatio(), 30.0f);
    wheel->addSlipRatio(500.0f); // clamped to 200; the mean weight leaves first
    EXPECT_EQ(wheel->slipRatioAverager()->count, 5u);
    EXPECT_FLOAT_EQ(wheel->slipRatioAverager()->sum, 150.0f - 30.0f + 200.0f);
    for (int i = 0; i < 4; ++i)
        wheel->addSlipAngle(4.0f);
    EXPECT_EQ(wheel->angleAverager()->count, 3u);
    EXPECT_NEAR(wheel->getSlipAngle(), kPi, 1e-5f);
    wheel->setSteering(0.3f, false);
    wheel->setInContact(true);
    wheel->torqueShare = 0.2f;
    wheel->setFullSuspensionForce(0);
    wheel->resetWheel();
    EXPECT_EQ(wheel->slipRatioAverager()->count, 0u);
    EXPECT_EQ(wheel->angleAverager()->count, 0u);
    EXPECT_FLOAT_EQ(wheel->getSlipRatio(), 0.0f);
    EXPECT_FLOAT_EQ(wheel->getSteering(), 0.0f);
    EXPECT_FALSE(wheel->isInContact());
    EXPECT_FLOAT_EQ(wheel->torqueShare, 1.0f);
    EXPECT_EQ(wheel->fullSuspensionForce(), 1);
    EXPECT_EQ(wheel->flags() & DynamicWheelPhysics::kFlagCreated,
              DynamicWheelPhysics::kFlagCreated);
}

TEST_F(DynamicWheelTest, StateRoundTripsThroughGetAndApply)
{
    wheel->applySuspensionHit(Vec4{1, 0.4f, 2, 0}, Vec4{1, -0.1f, 2, 0},
                              hitAt(0.5f, owner.materialAt(3)));
    wheel->setSteering(0.25f, false);
    wheel->addSlipRatio(3.0f);
    wheel->suspensionForce = 42.0f;
    DynamicWheelState state;
    wheel->getState(state);
    EXPECT_EQ(state.materialIndex, 3);
    EXPECT_EQ(state.flags & DynamicWheelState::kFlagInContact, 1);
    wheel->resetWheel();
    vehicle.height = 10.0f;
    wheel->applyState(state);
    EXPECT_FLOAT_EQ(wheel->getSteering(), 0.25f);
    EXPECT_FLOAT_EQ(wheel->springLength(), 0.25f);
    EXPECT_EQ(wheel->getContactMaterial(), owner.materialAt(3));
    EXPECT_TRUE(wheel->isInContact());
    EXPECT_FLOAT_EQ(wheel->getSlipRatio(), 3.0f);
    EXPECT_FLOAT_EQ(wheel->suspensionForce, 42.0f);
    EXPECT_NE(wheel->flags() & DynamicWheelPhysics::kFlagBelowReference, 0);
}

TEST(DynamicWheelFactory, NullOnAllocationFailureOrMissingConfig)
{
    test::TestAllocator allocator;
    test::FakeOwner owner;
    WheelConfigData config;
    EXPECT_EQ(DynamicWheelPhysics::create(allocator, nullptr, &owner, Vec4{}), nullptr);
    allocator.failNext = true;
    EXPECT_EQ(DynamicWheelPhysics::create(allocator, &config, &owner, Vec4{}), nullptr);
    EXPECT_EQ(allocator.live, 0);
}

class WheelPhantomTest : public testing::TestWithParam<bool>
{
};

TEST_P(WheelPhantomTest, SpherePhantomFollowsItsSwitch)
{
    Platform::Physics::ScriptedSystem system;
    ASSERT_TRUE(setPhysicsKitBackEnd(&system));
    Platform::Physics::WorldDescription description{};
    Platform::Physics::World* world = system.createWorld(description);
    ASSERT_NE(world, nullptr);
    {
        test::TestAllocator allocator;
        test::FakeOwner owner;
        test::FakeVehicle vehicle;
        vehicle.world = world;
        WheelConfigData config;
        config.radius = 0.5f;
        config.sphereCollision.enabled = GetParam();
        DynamicWheelPhysics* wheel =
            DynamicWheelPhysics::create(allocator, &config, &owner, Vec4{});
        ASSERT_NE(wheel, nullptr);
        EXPECT_EQ(wheel->spherePhantom(), nullptr);
        wheel->attachToVehicle(&vehicle);
        if (GetParam())
        {
            ASSERT_NE(wheel->spherePhantom(), nullptr);
            EXPECT_EQ(world->statistics().phantoms, 1);
            float lo[3], hi[3];
            wheel->spherePhantom()->shape()->localBounds(lo, hi);
            EXPECT_NEAR(hi[0], 1.5f, 0.05f);
        }
        else
        {
            EXPECT_EQ(wheel->spherePhantom(), nullptr);
            EXPECT_EQ(world->statistics().phantoms, 0);
        }
        DynamicWheelPhysics::destroy(wheel);
        EXPECT_EQ(world->statistics().phantoms, 0);
    }
    world->removeReference();
    EXPECT_TRUE(setPhysicsKitBackEnd(nullptr));
}

INSTANTIATE_TEST_SUITE_P(Enabled, WheelPhantomTest, testing::Bool());

} // namespace
} // namespace km

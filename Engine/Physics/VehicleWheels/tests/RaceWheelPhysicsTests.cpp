#include "Engine/Physics/Data/PhysicsData.h"
#include "Engine/Physics/VehicleWheels/RaceWheelPhysics.h"
#include "Engine/Physics/World/PhysicsQueries.h"
#include "WheelFakes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace km
{
namespace
{

constexpr float kPi = 3.14159265358979f;

float dot3(const Vec3& a, const Vec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

class RaceWheelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        config.spring.length = 0.4f;
        config.radius = 0.3f;
        config.wheelTravelLowerLimit = -0.2f;
        wheel = RaceWheelPhysics::create(allocator, &config, &owner, Vec4{0.8f, 0.5f, 1.5f, 0});
        ASSERT_NE(wheel, nullptr);
        wheel->attachToVehicle(&vehicle);
    }
    void TearDown() override
    {
        RaceWheelPhysics::destroy(wheel);
        EXPECT_EQ(allocator.live, 0);
    }

    test::TestAllocator allocator;
    test::FakeOwner owner;
    test::FakeVehicle vehicle;
    WheelConfigData config;
    RaceWheelPhysics* wheel = nullptr;
};

TEST_F(RaceWheelTest, SpinAdvancesOneThirtiethPerCall)
{
    wheel->setSpinVelocity(3.0f);
    wheel->setSpinVelocity(3.0f);
    EXPECT_NEAR(wheel->getSpinAngle(), 0.2f, 1e-5f);
    EXPECT_FLOAT_EQ(wheel->getSpinVelocity(), 3.0f);
    wheel->advanceSpin(2.0f, 0.05f);
    EXPECT_NEAR(wheel->getSpinAngle(), 0.3f, 1e-5f);
}

TEST_F(RaceWheelTest, SpinAngleStaysWithinMinusPiAndPi)
{
    for (float a : {-7.0f, -3.2f, -1.0f, 0.0f, 2.0f, 3.0f, 3.2f, 5.0f, 6.2f, 2.0f * kPi, 10.0f})
    {
        wheel->setSpinAngle(a);
        const float got = wheel->getSpinAngle();
        EXPECT_GE(got, -kPi) << a;
        EXPECT_LE(got, kPi) << a;
        // Same rotation magnitude: |got| matches the angle brought into (-pi, pi].
        const float wrapped = std::remainder(a, 2.0f * kPi);
        EXPECT_NEAR(std::cos(got), std::cos(wrapped), 1e-4f) << a;
    }
}

TEST_F(RaceWheelTest, SteeringSmoothsExponentially)
{
    const float s = 0.6f;
    for (int n = 1; n <= 6; ++n)
    {
        wheel->setSteering(s, false);
        EXPECT_NEAR(wheel->getSteering(), s * (1.0f - std::pow(0.8f, float(n))), 1e-6f) << n;
    }
    wheel->setSteering(-0.3f, true);
    EXPECT_FLOAT_EQ(wheel->getSteering(), -0.3f);
}

TEST_F(RaceWheelTest, HitsPlaceTheWheelBetweenItsOffsets)
{
    wheel->lowOffset = -0.3f;
    wheel->capOffset = 0.1f;
    struct Case
    {
        float hitY, height;
    };
    // height = min(max(attach.y + low, h + R), attach.y + cap)
    const Case cases[] = {{0.0f, 0.3f}, {-5.0f, 0.2f}, {5.0f, 0.6f}};
    for (const Case& c : cases)
    {
        RayCastHit hit;
        hit.fraction = 0.0f;
        hit.normal = Vec4{0, 1, 0, 0};
        wheel->applySuspensionHit(Vec4{0.8f, c.hitY, 1.5f, 0}, Vec4{0.8f, c.hitY - 1, 1.5f, 0},
                                  hit);
        EXPECT_NEAR(wheel->wheelHeight(), c.height, 1e-6f) << c.hitY;
        EXPECT_TRUE(wheel->isInContact());
        EXPECT_EQ(wheel->getContactMaterial(), owner.defaultMaterial());
    }
    RayCastHit none;
    none.fraction = 1.0f;
    wheel->applySuspensionHit(Vec4{}, Vec4{}, none);
    EXPECT_FLOAT_EQ(wheel->wheelHeight(), 0.3f); // attach.y + WheelTravelLowerLimit
    EXPECT_FALSE(wheel->isInContact());
    EXPECT_FLOAT_EQ(wheel->getContactPosition().y, 0.3f);
}

TEST_F(RaceWheelTest, RayRunsFromAboveTheStart)
{
    wheel->setRayStart(Vec4{1.0f, 2.0f, 3.0f, 0});
    wheel->rayRadius = 0.25f;
    Vec4 top, bottom;
    wheel->getSuspensionRay(top, bottom);
    EXPECT_FLOAT_EQ(top.y, 2.0f + 0.5f + 0.5f);
    EXPECT_FLOAT_EQ(bottom.y, top.y - 2.0f);
    wheel->getSuspensionRayScaled(0.0f, top, bottom);
    EXPECT_FLOAT_EQ(top.y, 2.5f);
    EXPECT_FLOAT_EQ(wheel->attachPoint().x, 1.0f);
    EXPECT_FLOAT_EQ(wheel->attachPoint().z, 3.0f);
}

TEST_F(RaceWheelTest, ContactFrameIsOrthonormalAtTheEffectPoint)
{
    const float n = 1.0f / std::sqrt(1.0f + 0.09f);
    wheel->setContactNormal(Vec4{0.3f * n, n, 0.0f, 0.0f});
    wheel->setSteering(0.1f, true);
    wheel->setEffectPoint(Vec4{0.5f, -0.2f, 1.0f, 0});
    LinearTransform world = LinearTransform::identity();
    world.trans = Vec3{10.0f, 0.0f, -4.0f, 1.0f};
    wheel->updateContactFrame(world);
    const LinearTransform& f = wheel->getLocalTransform();
    EXPECT_NEAR(dot3(f.right, f.right), 1.0f, 1e-5f);
    EXPECT_NEAR(dot3(f.up, f.up), 1.0f, 1e-5f);
    EXPECT_NEAR(dot3(f.forward, f.forward), 1.0f, 1e-5f);
    EXPECT_NEAR(dot3(f.right, f.up), 0.0f, 1e-5f);
    EXPECT_NEAR(dot3(f.right, f.forward), 0.0f, 1e-5f);
    EXPECT_NEAR(dot3(f.up, f.forward), 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(f.trans.x, 10.5f);
    EXPECT_FLOAT_EQ(f.trans.y, -0.2f);
    EXPECT_FLOAT_EQ(f.trans.z, -3.0f);
    EXPECT_FLOAT_EQ(wheel->computeLocalTransform().trans.x, 0.8f);
}

TEST_F(RaceWheelTest, FollowPointRules)
{
    const Vec4 base{0, 0, 0, 0};
    const Vec4 dir{1, 0, 0, 0};
    // Not following: base comes back.
    Vec4 out = wheel->followPoint(0.5f, base, dir);
    EXPECT_FLOAT_EQ(out.x, 0.0f);
    // Armed before the effect point: the first effect point starts following.
    wheel->startFollow();
    EXPECT_FALSE(wheel->isFollowing());
    wheel->setEffectPoint(Vec4{2.0f, 3.0f, 0, 0});
    EXPECT_TRUE(wheel->isFollowing());
    out = wheel->followPoint(0.5f, base, dir);
    EXPECT_FLOAT_EQ(out.x, 1.0f); // projection (2, 0, 0) blended halfway with base
    EXPECT_FLOAT_EQ(out.y, 0.0f);
    // A later effect point does not restart following.
    wheel->setEffectPoint(Vec4{8.0f, 0, 0, 0});
    out = wheel->followPoint(1.0f, base, dir);
    EXPECT_FLOAT_EQ(out.x, 2.0f);
    // A tiny blend stops following.
    out = wheel->followPoint(1e-7f, Vec4{5, 0, 0, 0}, dir);
    EXPECT_FLOAT_EQ(out.x, 5.0f);
    EXPECT_FALSE(wheel->isFollowing());
    // startFollow with an effect point set follows at once.
    wheel->startFollow();
    EXPECT_TRUE(wheel->isFollowing());
}

TEST_F(RaceWheelTest, MaterialPropertyAccessorsUseDefaults)
{
    EXPECT_FLOAT_EQ(wheel->frictionModifier(), 1.0f);
    EXPECT_FLOAT_EQ(wheel->resistance(), 0.0f);
    MaterialPropertyPhysicsData property;
    property.m_dynamicFrictionModifier = 3.0f;
    property.m_resistance = 0.4f;
    property.m_rugosityAmplitude = 0.1f;
    property.m_rugosityFrequency = 7.0f;
    wheel->contactProperty = &property;
    EXPECT_FLOAT_EQ(wheel->frictionModifier(), 1.0f);
    EXPECT_FLOAT_EQ(wheel->resistance(), 0.4f);
    EXPECT_FLOAT_EQ(wheel->rugosityAmplitude(), 0.1f);
    EXPECT_FLOAT_EQ(wheel->rugosityFrequency(), 7.0f);
    wheel->contactProperty = nullptr;
}

TEST_F(RaceWheelTest, ResetRestoresThePreviousContactDefaults)
{
    wheel->setContactNormal(Vec4{1, 0, 0, 0});
    wheel->setInContact(true);
    wheel->snapshotContact();
    EXPECT_EQ(wheel->previousInContact(), 1);
    wheel->resetWheel();
    EXPECT_FLOAT_EQ(wheel->previousContactNormal().y, 1.0f);
    EXPECT_EQ(wheel->previousInContact(), 0);
    EXPECT_FALSE(wheel->isInContact());
    EXPECT_FLOAT_EQ(wheel->getSpinAngle(), 0.0f);
}

TEST(RaceWheelFactory, InvalidSteeringIndexIsRefused)
{
    test::TestAllocator allocator;
    WheelConfigData config;
    config.steeringAngleIndex = 7;
    RaceWheelPhysics* wheel = RaceWheelPhysics::create(allocator, &config, nullptr, Vec4{});
    ASSERT_NE(wheel, nullptr);
    wheel->setSteering(0.5f, true);
    LinearTransform world = LinearTransform::identity();
    wheel->updateContactFrame(world);
    EXPECT_FLOAT_EQ(wheel->computeLocalTransform().right.x, 1.0f); // no rotation
    RaceWheelPhysics::destroy(wheel);
    allocator.failNext = true;
    EXPECT_EQ(RaceWheelPhysics::create(allocator, &config, nullptr, Vec4{}), nullptr);
}

} // namespace
} // namespace km

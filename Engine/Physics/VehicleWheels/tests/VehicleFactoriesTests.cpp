#include "Engine/Physics/VehicleWheels/RaceWheelPhysics.h"
#include "Engine/Physics/VehicleWheels/VehicleFactories.h"
#include "WheelFakes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace km
{
namespace
{

class AckermannTest : public testing::Test
{
protected:
    void SetUp() override
    {
        config.wheelBaseLateral = 1.6f;
        config.wheelBaseLongitudinal = 2.8f;
        wheel = DynamicWheelPhysics::create(allocator, &config, &owner, Vec4{});
        ASSERT_NE(wheel, nullptr);
    }
    void TearDown() override
    {
        DynamicWheelPhysics::destroy(wheel); // frees the device too
        EXPECT_EQ(allocator.live, 0);
    }
    test::TestAllocator allocator;
    test::FakeOwner owner;
    WheelConfigData config;
    DynamicWheelPhysics* wheel = nullptr;
};

TEST_F(AckermannTest, InnerAngleFollowsTheWheelBaseRatio)
{
    AckermannSteeringDevice* device = attachAckermannSteering(*wheel, 1);
    ASSERT_NE(device, nullptr);
    const double b = 1.6 / 2.8;
    struct Case
    {
        int32_t side;
        float theta;
        bool acts;
    };
    const Case cases[] = {{1, -0.3f, true}, {1, -1.2f, true},  {1, 0.3f, false},  {2, 0.3f, true},
                          {2, 0.9f, true},  {2, -0.3f, false}, {0, -0.3f, false}, {3, 0.3f, false}};
    for (const Case& c : cases)
    {
        device->side = c.side;
        wheel->setSteering(c.theta, false);
        device->apply();
        const float got = wheel->getSteering();
        if (!c.acts)
        {
            EXPECT_FLOAT_EQ(got, c.theta) << c.side << " " << c.theta;
            continue;
        }
        // cot|theta'| = cot|theta| + B, same sign, smaller magnitude.
        const double expected = std::atan(1.0 / (1.0 / std::tan(std::fabs(c.theta)) + b));
        EXPECT_NEAR(std::fabs(got), expected, 1e-6) << c.side << " " << c.theta;
        EXPECT_EQ(std::signbit(got), std::signbit(c.theta));
        EXPECT_LT(std::fabs(got), std::fabs(c.theta));
    }
}

TEST_F(AckermannTest, ZeroBaseAndTinyAnglesSteerStraight)
{
    AckermannSteeringDevice* device = attachAckermannSteering(*wheel, 1);
    wheel->setSteering(-1e-8f, false);
    device->apply();
    EXPECT_FLOAT_EQ(wheel->getSteering(), 0.0f);
    config.wheelBaseLongitudinal = 0.0f;
    wheel->setSteering(-0.4f, false);
    device->apply();
    EXPECT_FLOAT_EQ(wheel->getSteering(), 0.0f);
    // d = 1/t - B near zero: 1/tan(theta) == B with theta negative and B negative.
    config.wheelBaseLongitudinal = 1.0f;
    const float theta = -0.5f;
    config.wheelBaseLateral = static_cast<float>(1.0 / double(std::tan(theta)));
    wheel->setSteering(theta, false);
    device->apply();
    EXPECT_FLOAT_EQ(wheel->getSteering(), 0.0f);
    device->wheel = nullptr;
    wheel->setSteering(-0.4f, false);
    device->apply();
    EXPECT_FLOAT_EQ(wheel->getSteering(), -0.4f);
}

TEST(VehicleFactories, NullOnAllocationFailure)
{
    test::TestAllocator allocator;
    VehicleConfigData data;
    ChassisVehiclePhysics* chassis = makeChassisVehiclePhysics(allocator, &data, nullptr);
    ASSERT_NE(chassis, nullptr);
    EXPECT_EQ(chassis->getVehicleConfig(), &data);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(chassis) % 16, 0u);
    destroyChassisVehiclePhysics(allocator, chassis);
    VehiclePhysics* race = makeVehiclePhysics(allocator, &data, nullptr);
    ASSERT_NE(race, nullptr);
    destroyVehiclePhysics(allocator, race);
    EXPECT_EQ(allocator.live, 0);

    allocator.failNext = true;
    EXPECT_EQ(makeChassisVehiclePhysics(allocator, &data, nullptr), nullptr);
    EXPECT_EQ(makeVehiclePhysics(allocator, &data, nullptr), nullptr);
    WheelConfigData config;
    EXPECT_EQ(DynamicWheelPhysics::create(allocator, &config, nullptr, Vec4{}), nullptr);
    EXPECT_EQ(RaceWheelPhysics::create(allocator, &config, nullptr, Vec4{}), nullptr);
    allocator.failNext = false;
    DynamicWheelPhysics* wheel = DynamicWheelPhysics::create(allocator, &config, nullptr, Vec4{});
    allocator.failNext = true;
    EXPECT_EQ(attachAckermannSteering(*wheel, 1), nullptr);
    allocator.failNext = false;
    DynamicWheelPhysics::destroy(wheel);
    EXPECT_EQ(allocator.live, 0);
}

} // namespace
} // namespace km

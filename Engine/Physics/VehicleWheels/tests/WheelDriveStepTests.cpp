#include "Engine/Physics/Data/PhysicsData.h"
#include "Engine/Physics/Entities/MovingBodies.h"
#include "Engine/Physics/VehicleWheels/StandardDriveAdapters.h"
#include "Engine/Physics/VehicleWheels/WheelDriveStep.h"
#include "Engine/Physics/VehicleWheels/WheelPhysics.h"
#include "Engine/Physics/World/PhysicsQueries.h"
#include "WheelFakes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace km
{
namespace
{

class FakeEngine final : public WheelDriveEngine
{
public:
    float getEngineTorque(float throttle, float) const override { return 400.0f * throttle; }
    float updateBoost(const VehicleInputFilter&, float) override { return 1.0f; }
    void addRpmOffset(float offset) override { rpmOffset += offset; }
    float getRpm() const override { return rpm; }
    float rpm = 1000.0f;
    float rpmOffset = 0.0f;
};

class FakeGearbox final : public WheelDriveGearbox
{
public:
    int32_t getGear() const override { return gear; }
    float getGearRatio() const override { return ratio; }
    float clutch() const override { return 0.0f; }
    int32_t clutchRequest() const override { return request; }
    float transmissionEfficiency() const override { return 1.0f; }
    int32_t gear = 1;
    float ratio = 3.0f;
    int32_t request = 0;
};

class DriveStepTest : public testing::Test
{
protected:
    void SetUp() override
    {
        config.drivingType = 1;
        config.radius = 0.5f;
        config.spring.length = 0.5f;
        wheel = DynamicWheelPhysics::create(allocator, &config, &owner, Vec4{1.0f, 0.0f, 1.0f, 0});
        ASSERT_NE(wheel, nullptr);
        wheel->attachToVehicle(&vehicle);
        wheel->engine = &engine;
        wheel->motionA = Vec4{0.0f, 0.0f, 5.0f, 0.0f}; // moving forward at 5 m/s
        touchGround();
        step.bodyTransform = LinearTransform::identity();
        step.gearbox = &gearbox;
        step.engines = engines;
        step.engineCount = 1;
        step.wheels = &wheel;
        step.wheelCount = 1;
        step.controls.throttle = 1.0f;
        step.bodyMass = 1000.0f;
        step.speed = 5.0f;
    }
    void TearDown() override { DynamicWheelPhysics::destroy(wheel); }
    void touchGround()
    {
        RayCastHit hit;
        hit.fraction = 0.5f;
        hit.normal = Vec4{0, 1, 0, 0};
        wheel->applySuspensionHit(Vec4{1, 0.5f, 1, 0}, Vec4{1, -0.5f, 1, 0}, hit);
    }

    test::TestAllocator allocator;
    test::FakeOwner owner;
    test::FakeVehicle vehicle;
    WheelConfigData config;
    FakeEngine engine;
    WheelDriveEngine* engines[1] = {&engine};
    FakeGearbox gearbox;
    DynamicWheelPhysics* wheel = nullptr;
    WheelDriveStep step;
};

TEST_F(DriveStepTest, DrivenWheelGetsTorqueInDriveMode)
{
    runWheelDriveStep(step);
    EXPECT_FLOAT_EQ(wheel->driveTorque, 1.0f * 400.0f * 0.075f * 3.0f * 1.0f * 1.0f * 0.25f);
    EXPECT_TRUE(step.torqueApplied);
    EXPECT_EQ(step.contacts, 1);
    EXPECT_FLOAT_EQ(wheel->longitudinalSpeed, 5.0f);
    EXPECT_FLOAT_EQ(wheel->forwardAxis.z, 1.0f);
}

TEST_F(DriveStepTest, NoTorqueOutsideDriveModeButSlipsAndBrakesRun)
{
    struct Case
    {
        int32_t mode;
        bool useGearbox;
    };
    for (const Case& c : {Case{3, true}, Case{4, false}, Case{0, true}})
    {
        step.vehicleMode = c.mode;
        step.useGearbox = c.useGearbox;
        step.contacts = 0;
        step.torqueApplied = false;
        step.controls.brake = 0.5f;
        config.brakeFactor = 1.0f;
        wheel->resetWheel();
        touchGround();
        wheel->setSpinVelocity(8.0f);
        runWheelDriveStep(step);
        EXPECT_FLOAT_EQ(wheel->driveTorque, 0.0f) << c.mode;
        EXPECT_FALSE(step.torqueApplied);
        EXPECT_EQ(step.contacts, 1);
        EXPECT_EQ(wheel->slipRatioAverager()->count, 1u);   // slips still measured
        EXPECT_NEAR(wheel->getSpinVelocity(), 4.0f, 1e-4f); // brake still damps
    }
}

TEST_F(DriveStepTest, EngineBrakeFactorFollowsSpeedAtZeroDriveTorque)
{
    config.useEngineBrake = true;
    step.controls.throttle = 0.0f; // no drive torque
    struct Case
    {
        float speed, expected;
    };
    const Case cases[] = {
        {12.0f, -1000.0f * 1.0f * 0.01f * 12.0f * 0.03125f},
        {0.0f, -1000.0f * 11.0f * 0.01f * 1.0f * 0.03125f},
        {4.0f, -1000.0f * 7.0f * 0.01f * 4.0f * 0.03125f},
    };
    for (const Case& c : cases)
    {
        step.speed = c.speed;
        runWheelDriveStep(step);
        EXPECT_FLOAT_EQ(wheel->driveTorque, 0.0f);
        EXPECT_NEAR(wheel->resistanceTorque, c.expected, 1e-4f) << c.speed;
    }
    wheel->motionA = Vec4{0, 0, -5.0f, 0}; // reversing: the brake acts the other way
    step.speed = 12.0f;
    runWheelDriveStep(step);
    EXPECT_NEAR(wheel->resistanceTorque, 3.75f, 1e-4f);
    // With drive torque the engine does not brake.
    step.controls.throttle = 1.0f;
    runWheelDriveStep(step);
    EXPECT_FLOAT_EQ(wheel->resistanceTorque, 0.0f);
}

TEST_F(DriveStepTest, FullBrakeStopsTheSpinInOneStep)
{
    struct Case
    {
        float factor, input, handbrake, remaining;
    };
    const Case cases[] = {
        {1.0f, 1.0f, 0.0f, 0.0f}, {2.0f, 0.6f, 0.0f, 0.0f},  {-1.0f, 1.0f, 0.0f, 10.0f},
        {1.0f, 0.0f, 1.0f, 0.0f}, {1.0f, 0.25f, 0.0f, 7.5f},
    };
    for (const Case& c : cases)
    {
        config.brakeFactor = c.factor;
        config.handBrakeFactor = 1.0f;
        step.controls.brake = c.input;
        step.controls.handbrake = c.handbrake;
        wheel->setSpinVelocity(10.0f);
        runWheelDriveStep(step);
        EXPECT_NEAR(wheel->getSpinVelocity(), c.remaining, 1e-4f) << c.factor << " " << c.input;
    }
}

TEST_F(DriveStepTest, RollingResistanceWithoutItsDivisorsIsLeftOut)
{
    config.useRollingResistanceVelocityFactor = true;
    config.rollingResistanceBaseFactor = 2.0f;
    config.rollingResistanceVelocityFactor = 0.0f;
    wheel->setSpinVelocity(3.0f);
    runWheelDriveStep(step);
    EXPECT_TRUE(std::isfinite(wheel->resistanceTorque));
    EXPECT_FLOAT_EQ(wheel->resistanceTorque, 0.0f);
    step.wheelCount = 0; // no wheels: nothing at all
    runWheelDriveStep(step);
    step.wheelCount = 1;
    config.rollingResistanceVelocityFactor = 36.0f; // 10 m/s
    config.width = 0.5f;
    runWheelDriveStep(step);
    const float inertia = owner.lastData->m_inertia;
    EXPECT_NEAR(wheel->resistanceTorque, -2.0f * 0.5f * 2.0f / inertia, 1e-5f); // F clamped to 2
}

TEST_F(DriveStepTest, TrackedTorqueRestartsThroughSteerInertia)
{
    config.steeringType = 2;
    const float inertiaX[] = {0.0f, 100.0f};
    const float inertiaY[] = {4.0f, 4.0f};
    config.steerInertia = WheelCurve{inertiaX, inertiaY, 2};
    step.controls.throttle = 0.0f;
    step.controls.yaw = 1.0f;
    wheel->motionA = Vec4{}; // standing: no slip to weaken the target
    // attach.x > 0: side -1, so the target is -800.
    runWheelDriveStep(step);
    EXPECT_FLOAT_EQ(wheel->trackedSteeringTorque, -200.0f);
    runWheelDriveStep(step);
    EXPECT_FLOAT_EQ(wheel->trackedSteeringTorque, -350.0f);
    EXPECT_FLOAT_EQ(wheel->driveTorque, -350.0f);
    EXPECT_FLOAT_EQ(engine.rpmOffset, 2.0f * std::exp(-step.dt) * 50.0f);
    step.controls.yaw = -1.0f; // the sign changes: restart from 0
    runWheelDriveStep(step);
    EXPECT_FLOAT_EQ(wheel->trackedSteeringTorque, 200.0f);
}

TEST_F(DriveStepTest, SpinLimiterNeverReversesTheSpin)
{
    engine.rpm = 0.0f; // anything over the engine's rpm is too fast
    for (float start : {10.0f, 0.5f, -0.5f, -10.0f})
    {
        wheel->setSpinVelocity(start);
        for (int i = 0; i < 5; ++i)
        {
            limitWheelSpin(1.0f, *wheel, gearbox, 1.0f / 30.0f);
            const float now = wheel->getSpinVelocity();
            EXPECT_GE(now * start, 0.0f) << start;
            EXPECT_LE(std::fabs(now), std::fabs(start));
        }
    }
    wheel->setSpinVelocity(10.0f);
    limitWheelSpin(1.0f, *wheel, gearbox, 0.1f);
    EXPECT_NEAR(wheel->getSpinVelocity(), 6.0f, 1e-4f);
    gearbox.gear = 0; // neutral: untouched
    limitWheelSpin(1.0f, *wheel, gearbox, 0.1f);
    EXPECT_NEAR(wheel->getSpinVelocity(), 6.0f, 1e-4f);
    gearbox.gear = 1;
    engine.rpm = 1e6f; // within what the engine turns
    limitWheelSpin(1.0f, *wheel, gearbox, 0.1f);
    EXPECT_NEAR(wheel->getSpinVelocity(), 6.0f, 1e-4f);
}

TEST(WheelCurves, EvaluateCurveRules)
{
    const float x[] = {0.0f, 10.0f, 10.0f, 20.0f};
    const float y[] = {1.0f, 2.0f, 5.0f, 7.0f};
    const WheelCurve curve{x, y, 4};
    EXPECT_FLOAT_EQ(evaluateCurve(5.0f, curve, 0.0f), 1.5f);
    EXPECT_FLOAT_EQ(evaluateCurve(-10.0f, curve, 0.0f), 0.0f); // first segment extended
    EXPECT_FLOAT_EQ(evaluateCurve(30.0f, curve, 0.0f), 9.0f);  // last segment extended
    EXPECT_FLOAT_EQ(evaluateCurve(10.0f, WheelCurve{x + 1, y + 1, 2}, 0.0f), 5.0f);
    EXPECT_FLOAT_EQ(evaluateCurve(3.0f, WheelCurve{x, y, 1}, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ(evaluateCurve(3.0f, WheelCurve{}, 8.0f), 8.0f);
    WheelConfigData config;
    EXPECT_FLOAT_EQ(trackedSteeringSpeedFactor(3.0f, config), 1.0f);
    config.trackedSpeedFactor = WheelCurve{x + 1, y + 1, 3};
    EXPECT_FLOAT_EQ(trackedSteeringSpeedFactor(1.0f, config), 2.0f); // below the first point
}

} // namespace
} // namespace km

namespace km
{
namespace
{

TEST(StandardDriveAdapters, ReadTheStandardDrivetrain)
{
    float ratios[2] = {3.0f, 2.0f};
    float speeds[2] = {30.0f, 60.0f};
    GearboxConfigData gearboxData;
    gearboxData.ForwardGearRatios = {ratios, 2};
    gearboxData.ForwardGearSpeeds = {speeds, 2};
    gearboxData.TransmissionEfficiency = 0.8f;
    StandardGearbox gearbox(&gearboxData);
    StandardWheelDriveGearbox driveGearbox(gearbox);
    EXPECT_EQ(driveGearbox.getGear(), gearbox.getGear());
    EXPECT_FLOAT_EQ(driveGearbox.getGearRatio(), gearbox.getGearRatio());
    EXPECT_FLOAT_EQ(driveGearbox.transmissionEfficiency(), 0.8f);
    EngineConfigData engineData;
    engineData.Boost.ForwardStrength = 1.5f;
    StandardEngine engine(engineData, 0);
    StandardWheelDriveEngine driveEngine(engine);
    EXPECT_FLOAT_EQ(driveEngine.forwardStrength(), 1.5f);
    EXPECT_FLOAT_EQ(driveEngine.getEngineTorque(1.0f, 0.0f), engine.getEngineTorque(1.0f, 0.0f));
    EXPECT_FLOAT_EQ(driveEngine.getRpm(), engine.m_rpm);
}

} // namespace
} // namespace km

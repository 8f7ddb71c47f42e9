// The drivetrain step: engine speed bounds, neutral, the throttle cut, gear changes in the car's
// step and the shared head carried to the next step.
#include "Engine/Physics/Vehicle/Job/Drivetrain.h"

#include "JobTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace km
{
namespace
{

constexpr float kRadiansPerRpm = 6.2831855f / 60.0f;

EngineParams engineParams()
{
    EngineParams e = test::sampleEngineParams();
    for (int i = 0; i < 8; ++i)
    {
        e.engineBrakingCurve.x[i] = static_cast<float>(i);
        e.engineBrakingCurve.y[i] = 0.02f;
    }
    e.clutchSlipScale = 1.5f;
    e.boostTorqueGain = 1.0f;
    e.throttleCutSpeed[0] = 40.0f;
    e.throttleCutSpeed[1] = 20.0f;
    e.reverseCreepSpeed = 12.0f;
    e.reverseCreepGain = 1.0f;
    return e;
}

EngineInput engineInput(const EngineParams& e, int32_t gear, float rpm, float throttle)
{
    EngineInput in;
    resetEngineInput(in, e, 0.016f);
    in.gear = gear;
    in.engineRpm = rpm;
    in.engineSpeed = rpm * kRadiansPerRpm;
    in.previousEngineSpeed = in.engineSpeed;
    in.throttle = throttle;
    in.pedal = throttle;
    in.inertia = engineInertia(10.0f, gear != 1);
    in.driveInertia = in.inertia;
    in.clutchState = gear == 1 ? ClutchOpen : ClutchEngaged;
    in.frontShare = 0.5f;
    return in;
}

TEST(EngineSpeedStep, StaysWithinIdleAndTheUpperBound)
{
    const EngineParams e = engineParams();
    for (int32_t gear : {0, 1, 2, 4, 7})
        for (float rpm : {800.0f, 3000.0f, 7000.0f, 7070.0f})
            for (float throttle : {0.0f, 0.5f, 1.0f})
                for (float spin : {-200.0f, 0.0f, 50.0f, 400.0f})
                {
                    EngineInput in = engineInput(e, gear, rpm, throttle);
                    for (float& s : in.spin)
                        s = spin;
                    EngineStepResult r{};
                    stepEngineSpeed(e, in, r);
                    EXPECT_GE(r.engineSpeed, 800.0f * kRadiansPerRpm);
                    EXPECT_LE(r.engineSpeed, 7000.0f * kRadiansPerRpm * 1.01f);
                    EXPECT_TRUE(std::isfinite(r.wheelTorque));
                }
}

TEST(EngineSpeedStep, NeutralHasNoClutchCoupling)
{
    const EngineParams e = engineParams();
    EngineInput in = engineInput(e, 1, 3000.0f, 1.0f);
    in.clutchState = ClutchEngaged; // even with the clutch in
    for (float& s : in.spin)
        s = 100.0f;
    EngineStepResult r{};
    stepEngineSpeed(e, in, r);
    EXPECT_EQ(r.clutchTorque, 0.0f);
    EXPECT_EQ(r.wheelTorque, 0.0f);
    // The engine runs free: full throttle raises its speed.
    EXPECT_GT(r.engineSpeed, in.engineSpeed);
    // Off the throttle it runs down against its braking.
    in = engineInput(e, 1, 3000.0f, 0.0f);
    stepEngineSpeed(e, in, r);
    EXPECT_LT(r.engineSpeed, in.engineSpeed);
}

TEST(EngineSpeedStep, AboveTheThrottleCutSpeedTheEngineSeesNoThrottle)
{
    const EngineParams e = engineParams();
    EngineInput in = engineInput(e, 1, 3000.0f, 1.0f);
    in.speed = 39.0f;
    EngineStepResult below{};
    stepEngineSpeed(e, in, below);
    EXPECT_GT(below.acceleration, 0.0f);
    in.speed = 41.0f;
    EngineStepResult above{};
    stepEngineSpeed(e, in, above);
    EXPECT_EQ(above.acceleration, 0.0f);
    EngineInput idle = engineInput(e, 1, 3000.0f, 0.0f);
    EngineStepResult coasting{};
    stepEngineSpeed(e, idle, coasting);
    EXPECT_EQ(above.engineSpeed, coasting.engineSpeed);
    // The flagged second cut speed.
    in.speed = 25.0f;
    in.cutFlag = 1;
    stepEngineSpeed(e, in, above);
    EXPECT_EQ(above.acceleration, 0.0f);
}

TEST(DrivetrainHelpers, GearForSpeedAndPower)
{
    const EngineParams e = engineParams();
    GearboxParams g{};
    for (int i = 2; i < 8; ++i)
        g.upshiftRpm[i] = 6000.0f;
    EXPECT_EQ(gearForSpeed(e, g, 0.0f, 0.33f, 0.33f), 2);
    const int32_t gear = gearForSpeed(e, g, 40.0f, 0.33f, 0.33f);
    EXPECT_GT(gear, 2);
    EXPECT_LE(engineRpmForSpeed(e, 40.0f, gear + 1, 0.33f, 0.33f), 6000.0f);
    EXPECT_GT(engineRpmForSpeed(e, 40.0f, gear, 0.33f, 0.33f), 6000.0f);
    EXPECT_FLOAT_EQ(powerAtRpm(e, 5252.0f, 1.0f), 300.0f * 1.3558f * 0.7376f);
}

struct CarDrive : ::testing::Test
{
    test::CarFixture f;
    RaceCar& car = *f.car;

    CarDrive()
    {
        for (int i = 0; i < 8; ++i)
            car.m_tuning.torqueCurve.y[i] = 250.0f;
        car.m_tuning.torqueCurve.x[7] = 8000.0f;
        for (int i = 0; i < 7; ++i)
            car.m_tuning.torqueCurve.x[i] = 1000.0f * static_cast<float>(i + 1);
        car.m_tuning.torqueCurve.header[0] = 1000.0f;
        car.m_tuning.torqueCurve.header[2] = 8000.0f;
        car.applyTuningChange();
    }

    void steps(int count)
    {
        for (int i = 0; i < count; ++i)
            car.update(0.016f, f.input, f.blocks.get());
    }

    DrivetrainState state() const { return car.m_drivetrain.getRecord<DrivetrainState>(0); }
};

TEST_F(CarDrive, RetuneComputesPeaksAndStartsAtIdle)
{
    const DrivetrainState s = state();
    EXPECT_EQ(s.engineRpm, car.m_tuning.rpmLow);
    EXPECT_FLOAT_EQ(s.peakTorque, 250.0f * (1.0f + car.m_tuning.torqueBoostLow) * 1.3558f);
    EXPECT_GE(s.peakPowerRpm, car.m_tuning.rpmLow);
    EXPECT_LE(s.peakPowerRpm, car.m_tuning.rpmHigh);
    EXPECT_EQ(car.m_drivetrainOutput.getFloat(100), s.peakTorque);
}

TEST_F(CarDrive, AutomaticGearboxLeavesNeutralAndEngineStaysInRange)
{
    f.input.throttle = 1.0f;
    steps(1);
    EXPECT_EQ(car.m_drivetrainOutput.getInt(132), 2) << "the shift into first gear has started";
    steps(60);
    EXPECT_EQ(car.m_drivetrainOutput.getInt(kDrivetrainOutputGear), 2);
    for (int i = 0; i < 200; ++i)
    {
        f.input.throttle = (i / 20) % 2 ? 1.0f : 0.0f;
        f.input.speed = static_cast<float>(i) * 0.2f;
        steps(1);
        const float rpm = state().engineRpm;
        EXPECT_GE(rpm, car.m_tuning.rpmLow);
        EXPECT_LE(rpm, car.m_tuning.rpmHigh * 1.01f);
    }
}

TEST_F(CarDrive, SharedHeadCarriesBoostAndClutchToTheNextStep)
{
    f.input.throttle = 1.0f;
    steps(3);
    const float spool = car.m_drivetrainShared.getFloat(shared::kSpool);
    EXPECT_GT(spool, 0.0f) << "the default boost spools at full throttle";
    EXPECT_EQ(car.m_drivetrainShared.getFloat(shared::kStep), 0.016f);
    steps(1);
    EXPECT_GT(car.m_drivetrainShared.getFloat(shared::kSpool), spool);
}

TEST_F(CarDrive, DirectGearRequestEngagesAtOnce)
{
    f.input.gearRequested = 1;
    f.input.requestedGear = 4;
    steps(1);
    EXPECT_EQ(car.m_drivetrainOutput.getInt(kDrivetrainOutputGear), 4);
    f.input.requestedGear = 14; // past the tables: refused
    steps(1);
    EXPECT_EQ(car.m_drivetrainOutput.getInt(kDrivetrainOutputGear), 4);
}

} // namespace
} // namespace km

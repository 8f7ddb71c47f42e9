// The chassis input gather and the drivetrain's timed curve slots and gear curve.
#include "Engine/Physics/Vehicle/Job/CurveEffects.h"
#include "Engine/Physics/Vehicle/Job/JobRecords.h"
#include "Engine/Physics/Vehicle/Job/SuspensionFormulas.h"

#include "JobTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace km
{
namespace
{

TuningCurve rampCurve(float x0, float y0, float x1, float y1)
{
    TuningCurve c{};
    for (int i = 0; i < 8; ++i)
    {
        c.x[i] = x0 + (x1 - x0) * static_cast<float>(i) / 7.0f;
        c.y[i] = y0 + (y1 - y0) * static_cast<float>(i) / 7.0f;
    }
    return c;
}

struct GatherFixture : ::testing::Test
{
    test::CarFixture fixture;
    RaceCar& car = *fixture.car;
    InputState& input = fixture.input;
    ChassisInput chassisInput;

    GatherFixture()
    {
        car.m_tuning.curvef93bd3f0 = rampCurve(0.0f, 0.0f, 1.0f, 0.5f);  // brake
        car.m_tuning.curvee4b47850 = rampCurve(0.0f, 0.0f, 1.0f, 1.0f);  // throttle -> e
        car.m_tuning.curvea2de8aeb = rampCurve(0.0f, 0.6f, 70.0f, 0.2f); // grip over degrees
        car.m_tuning.curvece93749e = rampCurve(0.0f, 0.8f, 70.0f, 0.4f); // load over degrees
        car.applyTuningChange();
        RaceCar::resetChassisStepRecords(chassisInput, car.m_wheelOutput);
    }

    void gather() { car.gatherChassisInput(0.016f, chassisInput, input); }
};

TEST_F(GatherFixture, DriverValuesFollowTheTable)
{
    input.throttle = 0.7f;
    input.brake = 0.5f;
    input.handbrake = 0.25f;
    input.steering = -0.5f;
    input.throttleTime = 3.0f;
    input.mass = 1300.0f;
    input.speed = -12.0f;
    input.forwardSpeed = 11.0f;
    input.frameDt = 0.02f;
    input.assistFloor = 0.3f;
    car.m_driftAssistState.setFloat(80, 0.45f);
    input.wheelInContact[2] = 1;
    input.surfaceValues576[3][1] = 0.9f;
    input.wheelMountVelocity[3] = Vec3{1.0f, 2.0f, 3.0f, 1.0f};
    car.m_drivetrainOutput.setInt(kDrivetrainOutputGear, 4);
    car.m_drivetrainOutput.setFloat(56, 321.0f);
    car.m_steeringOutput.setFloat(0, 0.125f);
    car.m_chassisFeedback.setFloat(8, 42.0f);
    gather();

    EXPECT_EQ(chassisInput.getFloat(896), 0.7f);
    EXPECT_FLOAT_EQ(chassisInput.getFloat(900), 0.25f);
    EXPECT_EQ(chassisInput.getFloat(904), 0.25f);
    EXPECT_EQ(chassisInput.getFloat(908), -0.5f);
    EXPECT_EQ(chassisInput.getFloat(912), 3.0f);
    EXPECT_EQ(chassisInput.getFloat(916), 0.45f);
    EXPECT_EQ(chassisInput.getFloat(928), 1300.0f);
    EXPECT_EQ(chassisInput.getFloat(kChassisInputSpeed), 12.0f);
    EXPECT_EQ(chassisInput.getFloat(936), 11.0f);
    EXPECT_EQ(chassisInput.getFloat(kChassisInputTimeStep), 0.02f);
    EXPECT_EQ(chassisInput.getByte(975), 1);
    EXPECT_EQ(chassisInput.getFloat(1048 + 16 * 4 + 4 * 1), 0.9f) << "throttleScale of wheel 1";
    EXPECT_EQ(chassisInput.getVec(672 + 48).y, 2.0f);
    EXPECT_EQ(chassisInput.getInt(kChassisInputGear), 4);
    EXPECT_EQ(chassisInput.getFloat(1160), 321.0f);
    EXPECT_EQ(chassisInput.getFloat(1148), 0.125f);
    EXPECT_EQ(chassisInput.getFloat(8), 42.0f) << "feedback copied last";
    EXPECT_EQ(0, std::memcmp(chassisInput.data(), car.m_chassisFeedback.data(), 460));

    input.assistFloor = 0.9f;
    gather();
    EXPECT_EQ(chassisInput.getFloat(916), 0.9f);
}

TEST_F(GatherFixture, DriftFactors)
{
    input.throttle = 1.0f;
    input.driftAngle = 0.0f;
    gather();
    EXPECT_FLOAT_EQ(chassisInput.getFloat(960), 0.6f);
    EXPECT_FLOAT_EQ(chassisInput.getFloat(964), 0.8f);

    input.throttle = 0.0f; // e = 0
    input.driftAngle = -0.5f;
    gather();
    EXPECT_EQ(chassisInput.getFloat(960), 1.0f);
    EXPECT_EQ(chassisInput.getFloat(964), 1.0f);
}

TEST_F(GatherFixture, MassOffsetInBodyAndWorldAxes)
{
    // A chassis turned a quarter about y: right = -z, forward = +x.
    input.chassisTransform.right = Vec3{0.0f, 0.0f, -1.0f, 0.0f};
    input.chassisTransform.up = Vec3{0.0f, 1.0f, 0.0f, 0.0f};
    input.chassisTransform.forward = Vec3{1.0f, 0.0f, 0.0f, 0.0f};
    gather();
    const Vec4 body = chassisInput.getVec(kChassisInputMassOffset);
    const Vec4 world = chassisInput.getVec(kChassisInputMassOffsetWorld);
    EXPECT_EQ(body.x, 0.0f);
    EXPECT_FLOAT_EQ(world.x, body.z);
    EXPECT_FLOAT_EQ(world.y, body.y);
    EXPECT_FLOAT_EQ(world.z, 0.0f);
    const float g = car.m_tuning.layout152;
    const float h = car.m_tuning.layout132;
    EXPECT_FLOAT_EQ(body.z, g - h + h * 0.5f);
    EXPECT_EQ(chassisInput.getVec(kChassisInputBodyAxes).z, -1.0f);
}

TEST(CurveEffects, ClearFlagSlotIsNotAdvanced)
{
    const TuningCurve curve = rampCurve(0.0f, 0.0f, 1.0f, 10.0f);
    CurveTimer timers[2];
    timers[0].end = 0.5f;
    timers[1].end = 0.5f;
    float out[2] = {-1.0f, -1.0f};
    CurveEffectRecord effect{{&out[0], &out[1]},
                             {{{&curve, &curve}, &timers[0]}, {{&curve, &curve}, &timers[1]}}};
    uint8_t flags[2] = {0, 1};
    advanceCurveTimerSlots(flags, 0.25f, effect);
    EXPECT_EQ(timers[0].time, 0.0f);
    EXPECT_EQ(timers[1].time, 0.25f);
    EXPECT_FLOAT_EQ(out[0], 2.5f);
    advanceCurveTimerSlots(flags, 0.25f, effect);
    EXPECT_EQ(flags[1], 1);
    advanceCurveTimerSlots(flags, 0.25f, effect); // 0.75 is past the end
    EXPECT_EQ(flags[1], 0);
    EXPECT_EQ(timers[1].time, 0.0f);
    EXPECT_EQ(timers[1].done, 0);
    EXPECT_EQ(timers[0].time, 0.0f);
}

TEST(CurveEffects, GearCurveValue)
{
    GearCurveTable table{};
    table.curves[0] = rampCurve(0.0f, 0.1f, 1.0f, 0.1f);
    table.curves[1] = rampCurve(0.0f, 0.2f, 1.0f, 0.2f);
    table.curves[2] = rampCurve(0.0f, 0.3f, 1.0f, 0.3f);
    EXPECT_FLOAT_EQ(gearCurveValue(table, {2, 0.5f, 10.0f, 0.1f}), 0.1f) << "first gear: no raise";
    EXPECT_FLOAT_EQ(gearCurveValue(table, {3, 0.5f, 0.0f, 0.5f}), 0.2f);
    EXPECT_GE(gearCurveValue(table, {5, 0.5f, 10.0f, 0.1f}), 1.0f);
    EXPECT_FLOAT_EQ(gearCurveValue(table, {5, 0.5f, 5.0f, 0.1f}), 0.5f * 0.3f + 0.5f);
    EXPECT_FLOAT_EQ(gearCurveValue(table, {7, 0.5f, 5.0f, 0.3f}), 0.3f);
}

} // namespace
} // namespace km

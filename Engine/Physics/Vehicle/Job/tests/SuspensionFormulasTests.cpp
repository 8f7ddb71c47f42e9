// The chassis stage's formulas against hand-computed values.
#include "Engine/Physics/Vehicle/Job/SuspensionFormulas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace km
{
namespace
{

TuningCurve flatCurve(float value)
{
    TuningCurve c{};
    for (int i = 0; i < 8; ++i)
    {
        c.x[i] = static_cast<float>(i) * 20.0f;
        c.y[i] = value;
    }
    return c;
}

SuspensionStepInput uprightInput()
{
    SuspensionStepInput in{};
    in.chassisUp = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
    for (int i = 0; i < 4; ++i)
    {
        in.wheelAxis[i] = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
        in.wheelLoadAxis[i] = Vec4{1.0f, 0.0f, 0.0f, 0.0f};
        in.travelScale[i] = 0.1f;
        in.previousTravel[i] = 0.1f;
    }
    for (int a = 0; a < 2; ++a)
    {
        in.travelMax[a] = 0.3f;
        in.springRate[a] = 50000.0f;
        in.springProgression[a] = 2.0f;
        in.bumpDamping[a] = 3000.0f;
        in.reboundDamping[a] = 2000.0f;
        in.dampingKnee[a] = 0.5f;
        in.dampingPower[a] = 0.5f;
    }
    in.antiRollFront = 10000.0f;
    in.antiRollRear = 8000.0f;
    in.dampingCapScale = 10.0f;
    in.step = 0.01f;
    in.mass = 1200.0f;
    return in;
}

TEST(SuspensionForces, SpringFromTravelRateAndProgression)
{
    const SuspensionStepInput in = uprightInput();
    SuspensionStepOutput out{};
    computeSuspensionForces(in, out);
    const float t = 0.1f;
    const float spring = (2.0f * t + 1.0f) * (50000.0f * t);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(out.travel[i], t);
        EXPECT_FLOAT_EQ(out.force[i], spring) << i;
        EXPECT_EQ(out.antiRoll[i], 0.0f) << "equal travels on an axle";
        // Load axis at right angles to the wheel axis: sin^2 = 1, k = 4 - 3.
        EXPECT_FLOAT_EQ(out.lateralLoad[i], spring);
    }
    EXPECT_EQ(out.loadedWheels, 4);
    EXPECT_FLOAT_EQ(out.minAxleSpread, 0.01f);
    EXPECT_FLOAT_EQ(out.axleSpreadRatio, 1.0f);
    EXPECT_EQ(out.overTravel, 0.0f);
}

TEST(SuspensionForces, AntiRollOppositeOnTheTwoWheelsOfAnAxle)
{
    SuspensionStepInput in = uprightInput();
    in.previousTravel[0] = 0.12f;
    in.previousTravel[1] = 0.1f;
    in.previousTravel[2] = 0.05f;
    in.previousTravel[3] = 0.1f;
    SuspensionStepOutput out{};
    computeSuspensionForces(in, out);
    EXPECT_FLOAT_EQ(out.antiRoll[0], (0.12f - 0.1f) * 10000.0f);
    EXPECT_EQ(out.antiRoll[1], -out.antiRoll[0]);
    EXPECT_FLOAT_EQ(out.antiRoll[2], (0.05f - 0.1f) * 8000.0f);
    EXPECT_EQ(out.antiRoll[3], -out.antiRoll[2]);
}

TEST(SuspensionForces, LateralLoadByTheAngleBetweenLoadAxisAndWheelAxis)
{
    SuspensionStepInput in = uprightInput();
    const float angle = 0.4f;
    in.wheelLoadAxis[0] = Vec4{std::sin(angle), std::cos(angle), 0.0f, 0.0f};
    in.wheelLoadAxis[1] = Vec4{0.0f, 1.0f, 0.0f, 0.0f}; // parallel: k floors at 0.3
    SuspensionStepOutput out{};
    computeSuspensionForces(in, out);
    const float sin2 = std::sin(angle) * std::sin(angle);
    EXPECT_NEAR(out.lateralLoad[0], out.force[0] * std::fmax(4.0f * sin2 - 3.0f, 0.3f), 1e-2);
    EXPECT_FLOAT_EQ(out.lateralLoad[1], out.force[1] * 0.3f);
}

TEST(SuspensionForces, DampingAboveTheCapIsDropped)
{
    SuspensionStepInput in = uprightInput();
    in.travelScale[0] = 0.2f; // v = 10 m/s, no compression with power 1
    in.dampingPower[0] = 1.0f;
    in.dampingCapScale = 2.0f; // cap 9.81 x 1200 x 2 = 23544 N, bump damping 30000 N
    SuspensionStepOutput out{};
    computeSuspensionForces(in, out);
    const float t = 0.2f;
    EXPECT_FLOAT_EQ(out.force[0], (2.0f * t + 1.0f) * (50000.0f * t) + out.antiRoll[0]);
    EXPECT_EQ(out.limitedSpeed[0], 0.0f) << "power 1 never compresses the speed";

    in.dampingCapScale = 10.0f; // below the cap the damping counts
    computeSuspensionForces(in, out);
    EXPECT_FLOAT_EQ(out.force[0],
                    3000.0f * 10.0f + (2.0f * t + 1.0f) * (50000.0f * t) + out.antiRoll[0]);
}

TEST(SuspensionForces, DampingSpeedCompressedAboveTheKnee)
{
    SuspensionStepInput in = uprightInput();
    in.travelScale[0] = 0.12f; // v = 2 m/s, knee 0.5, power 0.5: w = sqrt(4) x 0.5 = 1
    SuspensionStepOutput out{};
    computeSuspensionForces(in, out);
    EXPECT_FLOAT_EQ(out.limitedSpeed[0], 1.0f);
    const float t = 0.12f;
    EXPECT_NEAR(out.force[0], 3000.0f * 1.0f + (2.0f * t + 1.0f) * (50000.0f * t) + out.antiRoll[0],
                0.05f);
}

TEST(SuspensionForces, LevelWheelCarriesNoForceButReportsTravel)
{
    SuspensionStepInput in = uprightInput();
    in.wheelAxis[2] = Vec4{0.98f, 0.199f, 0.0f, 0.0f}; // align 0.199
    in.travelOffset[2] = 0.05f;
    SuspensionStepOutput out{};
    computeSuspensionForces(in, out);
    EXPECT_EQ(out.force[2], 0.0f);
    EXPECT_FLOAT_EQ(out.travel[2], 0.199f * 0.1f + 0.05f);
    EXPECT_EQ(out.loadedWheels, 3);
}

TEST(SuspensionForces, OverTravelIsLimited)
{
    SuspensionStepInput in = uprightInput();
    in.travelScale[1] = 0.5f;
    SuspensionStepOutput out{};
    computeSuspensionForces(in, out);
    EXPECT_FLOAT_EQ(out.travel[1], 0.3f);
    EXPECT_FLOAT_EQ(out.overTravel, 0.2f);
}

struct BrakeAssistFixture : ::testing::Test
{
    TuningCurve curves[8];
    BrakeAssistFixture()
    {
        const float values[8] = {0.5f, 0.6f, 0.3f, 0.7f, 0.8f, 0.2f, 0.25f, 0.4f};
        for (int i = 0; i < 8; ++i)
            curves[i] = flatCurve(values[i]);
    }
};

TEST_F(BrakeAssistFixture, SilentAtLowSpeedOrNearZeroSteering)
{
    const BrakeAssistInput cases[] = {
        {20.0f / 2.23699f, 1.0f, 0.01f, 0.2f, 5.0f, 1.0f, 0.5f, 1.0f},
        {30.0f, 1.0f, 0.01f, 0.0001f, 5.0f, 1.0f, 0.5f, 1.0f},
        {30.0f, 1.0f, 0.01f, -0.00005f, 5.0f, 1.0f, 0.5f, 1.0f},
    };
    for (const BrakeAssistInput& in : cases)
    {
        BrakeAssistOutput out;
        std::memset(&out, 0x7f, sizeof(out));
        brakeAssist(curves, in, out);
        EXPECT_EQ(out.active, 0);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(out.wheelBrake[i], 0.0f);
            EXPECT_EQ(out.wheelRelease[i], 0.0f);
        }
        EXPECT_EQ(out.pedalHold, 0.0f);
    }
}

TEST_F(BrakeAssistFixture, YawAboveThresholdBrakesOneSide)
{
    BrakeAssistInput in{30.0f, 1.0f, 0.01f, 0.2f, 0.6f, 0.0f, 0.5f, 1.0f};
    BrakeAssistOutput out{};
    brakeAssist(curves, in, out);
    EXPECT_EQ(out.active, 1);
    EXPECT_FLOAT_EQ(out.wheelBrake[0], 0.7f);
    EXPECT_FLOAT_EQ(out.wheelBrake[2], 0.8f);
    in.yawDemand = -0.6f;
    brakeAssist(curves, in, out);
    EXPECT_FLOAT_EQ(out.wheelBrake[1], 0.7f);
    EXPECT_FLOAT_EQ(out.wheelBrake[3], 0.8f);
    EXPECT_EQ(out.wheelBrake[0], 0.0f);
}

TEST_F(BrakeAssistFixture, PedalBrakeAndRelease)
{
    // Braking (acceleration <= 0): threshold K1 - lean / (speed cos).
    BrakeAssistInput in{30.0f, 0.0f, 0.01f, 0.2f, 0.1f, 1.0f, 0.5f, 0.9f};
    BrakeAssistOutput out{};
    brakeAssist(curves, in, out);
    EXPECT_EQ(out.active, 1);
    EXPECT_FLOAT_EQ(out.wheelBrake[1], 0.2f); // right, front
    EXPECT_FLOAT_EQ(out.wheelRelease[2], 0.4f);
    EXPECT_FLOAT_EQ(out.pedalHold, 0.91f);
    in.pedal = -1.0f;
    in.driveBias = 1.0f;
    brakeAssist(curves, in, out);
    EXPECT_FLOAT_EQ(out.wheelBrake[2], 0.25f); // left, rear
    EXPECT_FLOAT_EQ(out.wheelRelease[1], 0.4f);
}

TEST(CentreOfMassOffset, BlendSwitchClearUsesHalfTheWheelBase)
{
    ByteRegion<4272> params;
    params.clearAll();
    params.setFloat(kChassisParamsAxle104, 0.3f);
    params.setFloat(kChassisParamsAxle104 + 4, 0.35f);
    params.setFloat(kChassisParamsFrontAxleZ, 1.4f);
    params.setFloat(kChassisParamsWheelBase, 2.6f);
    params.setRecord(kChassisParamsHeightCurve, flatCurve(20.0f));
    params.setRecord(kChassisParamsBlendCurve, flatCurve(30.0f));
    ChassisInput input;
    input.clearAll();
    input.setFloat(kChassisInputSpeed, -30.0f);

    centreOfMassOffset(params, input, 0.0f, 0.0f, 7u, 0.1f, 0.0f, 1.0f);
    EXPECT_EQ(input.getWord(kChassisInputMassOffset), 7u);
    EXPECT_EQ(input.getWord(kChassisInputMassOffset + 12), 7u);
    EXPECT_FLOAT_EQ(input.getFloat(kChassisInputMassOffset + 4), 20.0f * 0.0254f - 0.35f);
    EXPECT_FLOAT_EQ(input.getFloat(kChassisInputMassOffset + 8), 1.4f - 2.6f / 2.0f + 0.1f);

    input.setByte(kChassisInputBlendSwitch, 1);
    centreOfMassOffset(params, input, 10.0f, 0.0f, 0u, 0.0f, 10.0f, 2.0f);
    EXPECT_FLOAT_EQ(input.getFloat(kChassisInputMassOffset + 8), 1.4f - 2.6f + 2.6f * 0.4f);
    EXPECT_FLOAT_EQ(input.getFloat(kChassisInputMassOffset + 4), 10.0f * 0.0254f * 2.0f - 0.35f);
}

TEST(SteeringWork, FilteredAngleAfterClearing)
{
    ByteRegion<2112> params;
    params.clearAll();
    params.setFloat(kSteeringParamsMaxAngle, 30.0f * 0.017453f);
    ByteRegion<160> record;
    std::memset(record.data(), 0x3f, sizeof(record.m_bytes));
    resetSteeringWork(params, 0.5f, 0.1f, record);
    EXPECT_FLOAT_EQ(record.getFloat(0), 0.2f * (30.0f * 0.017453f * 0.5f) + 0.8f * 0.1f);
    for (size_t i = 4; i < 160; ++i)
        EXPECT_EQ(record.getByte(i), 0) << i;
}

} // namespace
} // namespace km

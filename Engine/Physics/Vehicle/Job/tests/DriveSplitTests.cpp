// The drive torque split through the centre and axle differentials.
#include "Engine/Physics/Vehicle/Job/DriveSplit.h"

#include "Engine/Physics/Vehicle/Job/JobMath.h"

#include <gtest/gtest.h>

namespace km
{
namespace
{

DriveSplitInput rollingInput(float total, float frontShare)
{
    DriveSplitInput in;
    resetDriveSplitInput(in);
    for (int w = 0; w < 4; ++w)
    {
        in.previousVelocity[w] = 10.0f;
        in.previousFrictionTorque[w] = 1200.0f;
    }
    in.totalDriveTorque = total;
    in.baseFrontShare = frontShare;
    return in;
}

DriveSplitOutput split(const DifferentialSetup& setup, const DriveSplitInput& in)
{
    DriveSplitOutput out;
    distributeDriveTorque(setup, in, out);
    return out;
}

TEST(DriveSplit, ResetSetsEveryContact)
{
    DriveSplitInput in;
    resetDriveSplitInput(in);
    for (uint8_t c : in.contact)
        EXPECT_EQ(c, 1);
    EXPECT_EQ(in.totalDriveTorque, 0.0f);
}

TEST(DriveSplit, OpenDifferentialsGiveTheBaseShareAndHalves)
{
    const DifferentialSetup open{0.0f, 0.0f, 0.0f, 0.38f};
    const DriveSplitOutput out = split(open, rollingInput(1000.0f, 0.3f));
    EXPECT_FLOAT_EQ(out.wheelTorque[0], 150.0f);
    EXPECT_FLOAT_EQ(out.wheelTorque[1], 150.0f);
    EXPECT_FLOAT_EQ(out.wheelTorque[2], 350.0f);
    EXPECT_FLOAT_EQ(out.wheelTorque[3], 350.0f);
    const DriveSplitOutput none = split(open, rollingInput(0.0f, 0.3f));
    for (float t : none.wheelTorque)
        EXPECT_EQ(t, 0.0f);
}

TEST(DriveSplit, LockedDifferentialSharesBySlipEstimates)
{
    const DifferentialSetup locked{0.0f, 1.0f, 0.0f, 0.38f};
    DriveSplitInput in = rollingInput(1000.0f, 0.0f);
    in.previousFrictionTorque[3] = 400.0f; // the right rear would slip more
    const DriveSplitOutput out = split(locked, in);
    EXPECT_GT(out.wheelTorque[2], out.wheelTorque[3]);
    EXPECT_FLOAT_EQ(out.wheelTorque[2] + out.wheelTorque[3], 1000.0f);
    const float o = slipCurve(500.0f / 1200.0f, 0.38f, 0.15f, 1.0f) + 0.001f;
    const float r = slipCurve(500.0f / 400.0f, 0.38f, 0.15f, 1.0f) + 0.001f;
    EXPECT_NEAR(out.wheelTorque[2], 1000.0f * r / (o + r), 0.01f);
}

TEST(DriveSplit, OneSideWithThreeTimesTheSlipGetsAQuarter)
{
    TorqueBiasInput in{};
    in.slip[0] = 0.3f;
    in.slip[1] = 0.1f;
    in.previousVelocity[0] = in.previousVelocity[1] = 5.0f;
    in.contact[0] = in.contact[1] = 1;
    in.baseShare = 0.5f;
    in.lock = 1.0f;
    float shares[2];
    biasTorqueSplit(in, shares);
    EXPECT_FLOAT_EQ(shares[0], 0.101f / 0.402f);
    EXPECT_NEAR(shares[0], 0.25f, 0.002f);
    EXPECT_FLOAT_EQ(shares[0] + shares[1], 1.0f);
}

TEST(DriveSplit, AirborneWheelOrOppositeRollingOpensTheDifferential)
{
    const DifferentialSetup locked{1.0f, 1.0f, 1.0f, 0.38f};
    DriveSplitInput air = rollingInput(1000.0f, 0.5f);
    air.previousFrictionTorque[1] = 300.0f;
    air.previousFrictionTorque[3] = 300.0f;
    air.contact[1] = 0;
    air.contact[3] = 0;
    DriveSplitOutput out = split(locked, air);
    EXPECT_FLOAT_EQ(out.wheelTorque[0], out.wheelTorque[1]);
    EXPECT_FLOAT_EQ(out.wheelTorque[2], out.wheelTorque[3]);

    DriveSplitInput opposite = rollingInput(1000.0f, 0.5f);
    opposite.previousFrictionTorque[1] = 300.0f;
    opposite.previousVelocity[1] = -1.0f;
    out = split(locked, opposite);
    EXPECT_FLOAT_EQ(out.wheelTorque[0], out.wheelTorque[1]);
}

TEST(DriveSplit, ForcedSharesOverrideEvenAnOpenDifferential)
{
    const DifferentialSetup open{0.0f, 0.0f, 0.0f, 0.38f};
    DriveSplitInput in = rollingInput(1000.0f, 0.5f);
    in.forcedShares[2] = 0.8f;
    in.forcedShares[3] = 0.0f;
    const DriveSplitOutput out = split(open, in);
    EXPECT_FLOAT_EQ(out.wheelTorque[2], 400.0f);
    EXPECT_FLOAT_EQ(out.wheelTorque[3], 0.0f);
    EXPECT_FLOAT_EQ(out.wheelTorque[0], 250.0f);
}

} // namespace
} // namespace km

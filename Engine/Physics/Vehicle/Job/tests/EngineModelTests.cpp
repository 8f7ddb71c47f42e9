// The engine side of the drivetrain: boost modes, torque, engine speed, inertia, fall limit,
// clutch and the driven-wheel averages.
#include "Engine/Physics/Vehicle/Job/EngineModel.h"
#include "JobTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace km
{
namespace
{

BoostSetup boostSetup(int32_t mode)
{
    BoostSetup s{};
    s.lowRpm = 2000.0f;
    s.highRpm = 7000.0f;
    s.torqueFactorHigh = 0.4f;
    s.torqueFactorLow = 0.4f;
    s.mode = mode;
    s.fadeStart = 0.5f;
    s.fullLoad = 0.9f;
    s.loadThreshold = 0.2f;
    s.maxBoost = 1.2f;
    s.liftOff = 1;
    s.spoolTime = 1.0f;
    return s;
}

TEST(Boost, SpoolingSlowsPastTheSpooledMarkAndLiftOffDropsTheTorque)
{
    const BoostSetup s = boostSetup(BoostSpooling);
    BoostInput in{0.01f, 5000.0f, 1.0f, 0.0f, 0.0f};
    BoostState state{};
    int steps = 0;
    while (!(in.previousSpool >= 0.91f))
    {
        computeBoost(s, in, state);
        in.previousSpool = state.spool;
        in.previousGauge = state.gauge;
        ++steps;
    }
    EXPECT_NEAR(steps, 91, 1);
    EXPECT_EQ(state.spooled, 0);
    computeBoost(s, in, state);
    EXPECT_EQ(state.spooled, 1);
    EXPECT_NEAR(state.spool - in.previousSpool, 0.01f * 0.15f, 1e-6);
    EXPECT_NEAR(state.torqueFraction, 1.0f * 0.4f * state.spool, 1e-6);

    in.previousSpool = state.spool;
    in.previousGauge = 1.0f;
    in.load = 0.3f; // lifting
    computeBoost(s, in, state);
    EXPECT_EQ(state.liftOffActive, 1);
    EXPECT_EQ(state.torqueFraction, 0.0f);
    EXPECT_FLOAT_EQ(state.gauge, 1.0f - 30.0f * 0.01f) << "the gauge falls at 30 per second";
}

TEST(Boost, LoadFadedModeFadesAboveTheTopEnd)
{
    const BoostSetup s = boostSetup(BoostLoadFaded);
    BoostState state{};
    BoostInput in{0.01f, 0.93f * 7000.0f, 1.0f, 0.0f, 0.0f};
    computeBoost(s, in, state);
    EXPECT_EQ(state.response, 1.0f);
    EXPECT_FLOAT_EQ(state.torqueFraction, 0.4f);
    EXPECT_FLOAT_EQ(state.gauge, 0.3f) << "rate-limited toward 1.2";
    in.engineRpm = 7000.0f;
    in.previousGauge = 5.0f;
    computeBoost(s, in, state);
    EXPECT_FLOAT_EQ(state.torqueFraction, 0.4f * 0.75f);
    EXPECT_FLOAT_EQ(state.gauge, 1.2f * 0.75f > 5.0f - 0.3f ? 1.2f * 0.75f : 5.0f - 0.3f);
    in.load = 0.1f;
    computeBoost(s, in, state);
    EXPECT_EQ(state.response, 0.0f);
    in.load = 0.6f;
    computeBoost(s, in, state);
    EXPECT_FLOAT_EQ(state.response, 0.5f);
}

TEST(Boost, RpmRampedAndNone)
{
    BoostSetup s = boostSetup(BoostRpmRamped);
    BoostState state{};
    BoostInput in{0.01f, 5750.0f, 0.1f, 0.0f, 0.0f};
    computeBoost(s, in, state);
    EXPECT_EQ(state.response, 1.0f) << "without the load ramp";
    EXPECT_FLOAT_EQ(state.spool, 0.5f); // from 4500 to 7000
    s.loadRamp = 1;
    computeBoost(s, in, state);
    EXPECT_EQ(state.response, 0.0f);
    s.mode = BoostNone;
    state = BoostState{};
    computeBoost(s, in, state);
    EXPECT_EQ(state.spool, 0.0f);
    EXPECT_EQ(state.torqueFraction, 0.0f);
}

EngineParams engineParams()
{
    return test::sampleEngineParams();
}

TEST(EngineFunctions, FullLoadTorqueWithBoost)
{
    const EngineParams e = engineParams();
    const BoostSetup s = boostSetup(BoostLoad);
    const BoostInput in{0.01f, 0.0f, 0.0f, 0.0f, 0.0f};
    EXPECT_FLOAT_EQ(engineFullLoadTorque(e, s, in, 4000.0f), 300.0f * 1.3558f * 1.4f);
}

TEST(EngineFunctions, EngineRpmForSpeed)
{
    const EngineParams e = engineParams();
    EXPECT_EQ(engineRpmForSpeed(e, 0.0f, 3, 0.33f, 0.33f), 800.0f);
    EXPECT_EQ(engineRpmForSpeed(e, 20.0f, 3, 0.0f, 0.0f), 800.0f);
    EXPECT_FLOAT_EQ(engineRpmForSpeed(e, 500.0f, 3, 0.33f, 0.33f), 1.2f * 7000.0f);
    const double w = 2.5 * 3.7 * 20.0 / 0.33;
    const double idle = 800.0 * 2.0 * M_PI / 60.0;
    const double top = 7000.0 * 2.0 * M_PI / 60.0;
    EXPECT_NEAR(engineRpmForSpeed(e, -20.0f, 3, 0.33f, 0.33f),
                (w * (top - idle) / top + idle) * 60.0 / (2.0 * M_PI), 0.5);
    EXPECT_EQ(engineRpmForSpeed(e, 20.0f, 11, 0.33f, 0.33f), 800.0f) << "gear past the tables";
}

TEST(EngineFunctions, InertiaCoupledAndUncoupled)
{
    EXPECT_FLOAT_EQ(engineInertia(4.0f, true), 0.35f);
    EXPECT_FLOAT_EQ(engineInertia(4.0f, false), 0.1225f);
    EXPECT_FLOAT_EQ(engineInertia(0.0f, true), 0.25f);
}

TEST(EngineFunctions, TorqueCapacityOfTheDrivenAxles)
{
    EngineParams e = engineParams();
    const DrivenWheelTorques wheels{{100, 100, 200, 200}, {10, 10, 20, 20}};
    const float ratio = 2.5f * 3.7f;
    EXPECT_FLOAT_EQ(drivenTorqueCapacity(e, wheels, ratio, 3, 1.0f),
                    ((200.0f + 200.0f) * 0.959f - 40.0f) / ratio);
    e.frontDriven = 1;
    EXPECT_FLOAT_EQ(drivenTorqueCapacity(e, wheels, -ratio, 0, 0.5f),
                    ((200.0f * 0.4795f - 20.0f) + (400.0f * 0.4795f - 40.0f)) / ratio);
    EXPECT_EQ(drivenTorqueCapacity(e, wheels, 0.0f, 1, 1.0f), 0.0f) << "neutral";
}

TEST(EngineFunctions, FallLimit)
{
    EngineInput in{};
    in.engineRpm = 5000.0f;
    in.timeStep = 0.01f;
    in.inertia = 0.5f;
    in.gear = 3;
    // 2500 / 0.5 = 5000 rpm/s: at most 50 rpm in the step.
    EXPECT_FLOAT_EQ(limitEngineSpeedFall(in, 1000.0f), 0.55f * 4950.0f + 0.45f * 5000.0f);
    EXPECT_FLOAT_EQ(limitEngineSpeedFall(in, 4990.0f), 0.55f * 4990.0f + 0.45f * 5000.0f);
    EXPECT_FLOAT_EQ(limitEngineSpeedFall(in, 6000.0f), 0.55f * 6000.0f + 0.45f * 5000.0f);
    in.gear = 1;
    EXPECT_FLOAT_EQ(limitEngineSpeedFall(in, 1000.0f), 0.55f * 4700.0f + 0.45f * 5000.0f);
}

TEST(EngineFunctions, ClutchEngagesAtItsRateAndDeclutchesWhileShifting)
{
    ClutchSetup s{};
    s.lowRate = 2.0f;
    s.highRate = 4.0f;
    s.maxEngagement = 1.0f;
    s.releaseRate = 5.0f;
    s.kickGain = 2.0f;
    s.rateSpeedLow = 0.0f;
    s.rateSpeedHigh = 20.0f;
    ClutchInput in{};
    in.timeStep = 0.1f;
    in.gear = 3;
    in.speed = 10.0f / 2.23699f; // half way: rate 3
    in.clutchEnabled = 1;
    in.engagement = 0.2f;
    in.rateScale = 1.0f;
    in.kickScale = 1.0f;
    in.fullEngagement = 1;
    ClutchState out{};
    clutchEngagement(s, in, out);
    EXPECT_NEAR(out.engagement, 0.5f, 1e-5);
    EXPECT_EQ(out.kick, 1.0f);
    EXPECT_FLOAT_EQ(out.shiftTime, 0.1f);

    in.shifting = 1;
    in.releaseRequest = 1;
    in.engagement = 0.8f;
    in.shiftTime = 0.0f;
    in.rateOverride = 1.0f;
    clutchEngagement(s, in, out);
    EXPECT_EQ(out.declutching, 1);
    EXPECT_FLOAT_EQ(out.kick, 2.0f * 0.5f + 1.0f);
    EXPECT_FLOAT_EQ(out.engagement, 0.8f - 0.5f + 0.1f);
    EXPECT_EQ(out.shiftTime, 0.0f);

    in.fullEngagement = 0;
    in.shifting = 0;
    in.engagement = 0.45f;
    clutchEngagement(s, in, out);
    EXPECT_EQ(out.engagement, 0.5f) << "half the maximum without full engagement";

    in.clutchEnabled = 0;
    clutchEngagement(s, in, out);
    EXPECT_EQ(out.engagement, 0.0f);
    EXPECT_EQ(out.shiftTime, 10.0f);
}

TEST(EngineFunctions, DrivenWheelAverages)
{
    const float v[4] = {1.0f, 3.0f, -2.0f, -6.0f};
    EXPECT_EQ(drivenWheelMean(true, false, v), 2.0f);
    EXPECT_EQ(drivenWheelMean(false, true, v), -4.0f);
    EXPECT_EQ(drivenWheelMean(true, true, v), -1.0f);
    EXPECT_EQ(combineAxleAverages(true, true, false, false, v), -4.0f);
    EXPECT_EQ(combineAxleAverages(true, true, true, true, v), -4.0f);
    EXPECT_EQ(combineAxleAverages(true, false, false, true, v), 0.0f);
    float a = 0.0f;
    float b = 0.0f;
    EXPECT_EQ(drivenWheelSums(false, true, v, v, a, b), -16.0f);
    EXPECT_EQ(a, -8.0f);
    float values[4] = {};
    setDrivenValues(true, false, values, 7.0f);
    EXPECT_EQ(values[1], 7.0f);
    EXPECT_EQ(values[2], 0.0f);
}

} // namespace
} // namespace km

// The drift assist's timers and technique choice, and the drift kick.
#include "Engine/Physics/Vehicle/Job/CurveConversion.h"
#include "Engine/Physics/Vehicle/Job/DriftAssist.h"

#include <gtest/gtest.h>

#include <cstring>

namespace km
{
namespace
{

DriftAssistParams makeParams()
{
    DriftAssistParams p{};
    p.lowGripFactor = 1.0f;
    p.lowGripStrength = 0.1f;
    p.brakeFactor = 2.0f;
    p.brakeStrength = 0.5f;
    p.handbrakeFactor = 3.0f;
    p.handbrakeStrength = 0.8f;
    p.flickFactor = 4.0f;
    p.flickStrength = 0.6f;
    p.throttleFactor = 5.0f;
    p.throttleStrength = 0.7f;
    makeConstantCurve(p.strengthOverTime, 1.0f);
    return p;
}

struct Driver
{
    DriftDriverRecord record{};
    DriftAssistState state{};

    Driver() { record.dt = 0.1f; }

    // One step: the state goes through the snapshot as the race car's step carries it.
    void step(const DriftAssistParams& params)
    {
        std::memcpy(record.snapshot, &state, kDriftAssistSnapshotSize);
        DriftAssistState next{};
        DriftAssist::update(params, record, next);
        state = next;
    }
};

TEST(DriftAssistTimers, ThresholdsAtTheirExactValues)
{
    struct Case
    {
        float steering;
        float brake;
        bool steerHeld;
        bool brakeReleased;
    } cases[] = {
        {0.9f, 0.01f, false, true},
        {0.9000001f, 0.0100001f, true, false},
        {-0.9f, 0.0f, false, true},
    };
    for (const Case& c : cases)
    {
        Driver d;
        d.record.steering = c.steering;
        d.record.brake = c.brake;
        DriftAssist::updateTimers(d.record, d.state);
        EXPECT_EQ(d.state.steerRightTime > 0.0f, c.steerHeld) << c.steering;
        EXPECT_EQ(d.state.brakeOffTime > 0.0f, c.brakeReleased) << c.brake;
        EXPECT_EQ(d.state.brakeOnTime > 0.0f, !c.brakeReleased) << c.brake;
    }
}

TEST(DriftAssistTimers, ThrottleLiftIsRemembered)
{
    const DriftAssistParams params = makeParams();
    Driver d;
    d.record.throttle = 0.05f;
    d.step(params);
    d.step(params);
    EXPECT_FLOAT_EQ(d.state.lastThrottleOffTime, 0.2f);
    d.record.throttle = 1.0f;
    d.step(params);
    EXPECT_FLOAT_EQ(d.state.fullThrottleTime, 0.1f);
    EXPECT_EQ(d.state.throttleOffTime, 0.0f);
    EXPECT_FLOAT_EQ(d.state.lastThrottleOffTime, 0.2f);
}

TEST(DriftAssist, ATechniqueLastsAtMostTwoSeconds)
{
    const DriftAssistParams params = makeParams();
    Driver d;
    d.record.steering = 1.0f;
    d.record.handbrake = 1.0f;
    d.record.driftAngle = -0.05f;
    d.step(params);
    ASSERT_EQ(d.state.technique, DriftTechnique_Handbrake);
    int32_t steps = 1;
    while (d.state.technique == DriftTechnique_Handbrake && steps < 100)
    {
        d.step(params);
        ++steps;
        EXPECT_LE(d.state.techniqueTime, 2.0f);
    }
    EXPECT_NE(d.state.technique, DriftTechnique_Handbrake);
    EXPECT_LE(steps, 22);
}

TEST(DriftAssist, LowGripReplacesWithoutComparingButDoesNotRestartItself)
{
    const DriftAssistParams params = makeParams();
    Driver d;
    d.record.steering = 1.0f;
    d.record.handbrake = 1.0f;
    d.step(params);
    ASSERT_EQ(d.state.technique, DriftTechnique_Handbrake);
    d.record.handbrake = 0.0f;
    d.record.surfaceGrip = 0.5f; // weaker strength, replaces all the same
    d.step(params);
    EXPECT_EQ(d.state.technique, DriftTechnique_LowGrip);
    EXPECT_FLOAT_EQ(d.state.strength, params.lowGripStrength);
    d.step(params);
    EXPECT_EQ(d.state.technique, DriftTechnique_LowGrip);
    EXPECT_FLOAT_EQ(d.state.techniqueTime, 0.1f);
}

TEST(DriftAssist, TheForcedFlickRestartsEveryStep)
{
    const DriftAssistParams params = makeParams();
    Driver d;
    d.record.steering = 0.8f; // enough in driver mode 1
    d.record.driverMode = 1;
    d.record.speed = 20.0f;
    for (int i = 0; i < 30; ++i)
    {
        d.step(params);
        EXPECT_EQ(d.state.technique, DriftTechnique_Flick);
        EXPECT_EQ(d.state.techniqueTime, 0.0f);
    }
    EXPECT_FLOAT_EQ(d.state.targetYawRate, params.throttleFactor * 0.8f);
}

TEST(DriftAssist, ALargeDriftAngleStartsNothingAndEndsAnActiveTechnique)
{
    const DriftAssistParams params = makeParams();
    Driver d;
    d.record.steering = 1.0f;
    d.record.handbrake = 1.0f;
    d.record.driftAngle = 0.2617994f; // 15 degrees
    d.step(params);
    EXPECT_EQ(d.state.technique, DriftTechnique_None);
    d.record.driftAngle = 0.0f;
    d.step(params);
    ASSERT_EQ(d.state.technique, DriftTechnique_Handbrake);
    d.record.driftAngle = -0.3f;
    d.step(params);
    EXPECT_EQ(d.state.technique, DriftTechnique_None);
    EXPECT_EQ(d.state.assistStrength, 0.0f);
}

TEST(DriftAssist, StrengthFollowsTheYawRateShortfall)
{
    const DriftAssistParams params = makeParams();
    Driver d;
    d.record.steering = 1.0f;
    d.record.handbrake = 1.0f;
    d.record.driftAngle = -0.05f; // against the steering: assisted
    d.record.yawRate = 1.5f;      // half of the handbrake's target 3
    d.step(params);
    EXPECT_FLOAT_EQ(d.state.progress, 0.5f);
    EXPECT_FLOAT_EQ(d.state.assistStrength, 0.8f * 0.5f);
}

DriftKickInput slidingRearDrivenCar()
{
    DriftKickInput k{};
    k.upAxis = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
    k.kickStrength = 2.0f;
    k.throttle = 1.0f;
    k.steering = 0.5f;
    k.slipRatio[2] = k.slipRatio[3] = 2.0f;
    return k;
}

TEST(DriftKick, KicksARearDrivenCarButNeverAFrontDrivenOne)
{
    DriftKickOutput out{};
    DriftKickInput k = slidingRearDrivenCar();
    DriftKick::update(k, out);
    EXPECT_FLOAT_EQ(out.yawImpulse.y, 2.0f);
    EXPECT_EQ(out.kickDirection, 1.0f);

    k.frontDriven = 1;
    DriftKickOutput front{};
    DriftKick::update(k, front);
    EXPECT_EQ(front.yawImpulse.y, 0.0f);
}

TEST(DriftKick, BoostPushesWhileHoldingADrift)
{
    DriftKickInput k{};
    k.boostFactor = 0.5f;
    k.throttle = 1.0f;
    k.driftAngle = 0.2f; // 72 "turns" of the holding test: held
    k.steeringFlag = 1;
    k.linearVelocity = Vec4{0.0f, 0.0f, 10.0f, 0.0f};
    DriftKickOutput out{};
    EXPECT_TRUE(DriftKick::update(k, out));
    EXPECT_FLOAT_EQ(out.boostForce.z, 5.0f);
    k.speed = 2.0f; // accelerating: no boost
    DriftKickOutput faster{};
    EXPECT_FALSE(DriftKick::update(k, faster));
    EXPECT_EQ(faster.boostForce.z, 0.0f);
}

} // namespace
} // namespace km

// The tyre slip and force step of one wheel.
#include "Engine/Physics/Vehicle/Job/TyreStep.h"
#include "JobTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace km
{
namespace
{

TyreParameters tyre()
{
    return test::sampleTyreParameters();
}

WheelTyreState wheelState()
{
    WheelTyreState s{};
    s.modulateEnter = 10.0f; // no modulation unless a test asks
    for (int i = 0; i < 8; ++i)
    {
        s.lockBlendX[i] = static_cast<float>(i) * 20.0f;
        s.lockBlendY[i] = 0.5f;
        s.slipAngleCurve.x[i] = static_cast<float>(i);
        s.speedCurve.x[i] = static_cast<float>(i);
        s.speedCurve.y[i] = 1.0f;
    }
    return s;
}

TyreStepInput rolling(float v, float lateral = 0.0f)
{
    TyreStepInput in{};
    in.forwardAxis = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
    in.sideAxis = Vec4{1.0f, 0.0f, 0.0f, 0.0f};
    in.contactVelocity = Vec4{lateral, 0.0f, v, 0.0f};
    in.radius = 0.33f;
    in.spin = v / in.radius;
    in.load = 4000.0f;
    in.gripBlend = 1.0f;
    in.timeStep = 0.016f;
    in.frictionCoefficient = 1.1f;
    in.slipCurveShape = 0.38f;
    in.tractionCap = 10.0f;
    in.mass = 1500.0f;
    in.speed = std::fabs(v);
    in.gear = 3;
    return in;
}

TyreStepOutput step(const TyreStepInput& in, const WheelTyreState& state = wheelState())
{
    TyreStepOutput out{};
    tyreSlipStep(state, in, tyre(), TyreForceQuery{}, out);
    return out;
}

TEST(TyreStep, AirborneWheelOnlyDecaysItsSpin)
{
    TyreStepInput in = rolling(10.0f, 2.0f);
    in.load = 0.0f;
    in.spin = 10.0f;
    in.timeStep = 0.1f;
    in.driveTorque = 400.0f; // no throttle: the drive does not spin the wheel
    in.camber = 0.02f;
    const TyreStepOutput out = step(in);
    EXPECT_FLOAT_EQ(out.spin, 9.8f);
    EXPECT_EQ(out.forceLongitudinal, 0.0f);
    EXPECT_EQ(out.forceLateral, 0.0f);
    EXPECT_EQ(out.slipAngle, 0.0f);
    EXPECT_EQ(out.camber, 0.02f);
    in.throttle = 1.0f;
    EXPECT_FLOAT_EQ(step(in).spin, 9.8f + 0.1f * 40.0f);
}

TEST(TyreStep, SlipAngleFadesInBetweenTheTwoSpeeds)
{
    const float full = std::atan2(0.1f, 0.5f);
    struct Case
    {
        float speed;
        float share;
    };
    const Case cases[] = {{0.1f, 0.0f}, {0.2f, 0.0f}, {0.6f, 0.5f}, {1.0f, 1.0f}, {3.0f, 1.0f}};
    for (const Case& c : cases)
    {
        TyreStepInput in = rolling(0.5f, 0.1f);
        in.speed = c.speed;
        EXPECT_NEAR(step(in).slipAngle, full * c.share, 1e-6) << c.speed;
    }
}

TEST(TyreStep, RatiosStayInTheirRanges)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int i = 0; i < 4000; ++i)
    {
        TyreStepInput in = rolling(u(rng) * 40.0f, u(rng) * 10.0f);
        in.spin = u(rng) * 200.0f;
        in.driveTorque = u(rng) * 8000.0f;
        in.brakeInput = std::fabs(u(rng));
        in.brakeTorque = 3000.0f;
        in.handbrakeInput = std::fabs(u(rng));
        in.handbrakeTorque = 2000.0f;
        in.throttle = std::fabs(u(rng));
        in.brakePedal = std::fabs(u(rng));
        in.gear = static_cast<uint16_t>(i % 5);
        in.spinLimitEnabled = static_cast<uint8_t>(i % 2);
        in.spinLimit = u(rng) * 150.0f;
        in.gripBoost = std::fabs(u(rng));
        const TyreStepOutput out = step(in);
        ASSERT_GE(out.torqueRatio, -3.0f) << i;
        ASSERT_LE(out.torqueRatio, 10.0f) << i;
        ASSERT_GE(out.slipRatio, -5.0f) << i;
        ASSERT_LE(out.slipRatio, 5.0f) << i;
        ASSERT_GE(out.frictionTorque, kTyreEpsilon);
        ASSERT_TRUE(std::isfinite(out.spin) && std::isfinite(out.forceLongitudinal) &&
                    std::isfinite(out.forceLateral))
            << i;
    }
}

TEST(TyreStep, FreeRollingKeepsTheSlipSmall)
{
    for (float v : {2.0f, 10.0f, 40.0f, -5.0f})
    {
        const TyreStepOutput out = step(rolling(v));
        // A normalised slip n within +-0.05 gives a measured slip ratio of at most n / (1 - n).
        EXPECT_LE(std::fabs(out.slipRatio), 0.05f / 0.95f + 1e-6f) << v;
        EXPECT_EQ(out.brakingTorque, 0.0f);
    }
}

TEST(TyreStep, StandstillBrakeFollowsTheCreep)
{
    for (float v : {0.5f, 0.25f, -0.4f, 0.0f})
    {
        TyreStepInput in = rolling(v);
        in.brakeInput = 1.0f;
        in.brakeTorque = 3000.0f;
        in.brakePedal = 1.0f;
        const TyreStepOutput out = step(in);
        EXPECT_FLOAT_EQ(out.brakingTorque, -v * 4000.0f / 0.33f) << v;
    }
}

TEST(TyreStep, SpinLimitBoundsTheTarget)
{
    TyreStepInput in = rolling(10.0f);
    in.spinLimitEnabled = 1;
    in.spinLimit = 20.0f;
    in.spin = 20.0f;
    in.driveTorque = 2000.0f;
    EXPECT_FLOAT_EQ(step(in).spin, 20.0f); // the free target 30.3 is held at 20
    TyreStepInput back = rolling(-5.0f);
    back.spinLimitEnabled = 1;
    back.spinLimit = 20.0f;
    back.spin = 0.0f;
    EXPECT_EQ(step(back).spin, 0.0f); // a negative target under a positive bound becomes 0
    back.gear = 1;                    // neutral: no bound
    EXPECT_LT(step(back).spin, 0.0f);
}

TEST(TyreStep, WheelLockCheckModes)
{
    WheelLockResult r{};
    wheelLockCheck({0.5f, 0.3f, 0.0f, 0.0f, 1000.0f, -0.8f, 5.0f, 0.0f}, r);
    EXPECT_EQ(r.modulated, 1);
    EXPECT_FLOAT_EQ(r.modulatedTorque, 400.0f);
    wheelLockCheck({0.5f, 0.3f, 0.0f, 0.0f, 1000.0f, -0.8f, 0.1f, 0.0f}, r);
    EXPECT_EQ(r.modulated, 0);
    wheelLockCheck({0.5f, 0.3f, 0.2f, 1.0f, 1000.0f, -0.8f, 5.0f, -0.5f}, r);
    EXPECT_EQ(r.released, 1);
    EXPECT_EQ(r.modulated, 0);
}

TEST(TyreStep, PeakSlipAngle)
{
    TyreForceQuery q{};
    q.load = 4000.0f;
    q.speed = 20.0f;
    q.gripBlend = 1.0f;
    q.friction = 1.1f;
    float force[2] = {1.0f, 1.0f};
    EXPECT_EQ(findPeakSlipAngle(tyre(), q, force, 0.5f, 0.5f), 0.0f);
    EXPECT_EQ(force[0], 0.0f);
    const float peak = findPeakSlipAngle(tyre(), q, force, 0.0f, 0.6f);
    EXPECT_GT(peak, 0.0f);
    EXPECT_LT(peak, 0.6f);
    EXPECT_LT(force[1], 0.0f);
}

} // namespace
} // namespace km

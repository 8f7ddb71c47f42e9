// The steering models: scheduled steering, the rate and lock limits and the full rate-limited
// model, on small parameter sets built here.
#include "Engine/Physics/Vehicle/Job/CurveConversion.h"
#include "Engine/Physics/Vehicle/Job/JobMath.h"
#include "Engine/Physics/Vehicle/Job/Steering.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace km
{
namespace
{

constexpr float kDeg = 0.01745329238474369f;

void setConstant(SteeringParams& params, size_t offset, float value)
{
    TuningCurve curve;
    makeConstantCurve(curve, value);
    params.setRecord(offset, curve);
}

struct SteeringFixture
{
    std::unique_ptr<SteeringParams> params = std::make_unique<SteeringParams>();
    SteeringInput work;
    SteeringOutput output;

    SteeringFixture()
    {
        params->clearAll();
        // Every curve of the record reads 1 unless a test sets it: 1 is neutral for the gains
        // and multipliers.
        for (size_t offset = 4; offset + 80 <= 1944; offset += 80)
            setConstant(*params, offset, 1.0f);
        setConstant(*params, 1952, 0.0f);
        work.clearAll();
        output.clearAll();
        work.setFloat(kSteerInDt, 0.016f);
        work.setInt(kSteerInFullModel, 1);
        work.setFloat(kSteerInRateScale, 1.0f);
        work.setFloat(kSteerInRateFactor, 1.0f);
        work.setFloat(kSteerInLockCap, kQuarterPi);
        work.setFloat(kSteerInLockScale, 1.0f);
        params->setFloat(2108, 40.0f);
        params->setFloat(2104, 20.0f);
        params->setFloat(2040, 360.0f);
        params->setFloat(2044, 720.0f);
        params->setFloat(2048, 1.0f); // full base rate also at the centre
        params->setFloat(kSteerParamMaxRate, 10.0f);
        // The slip allowance's header: speeds 0 .. 100, allowance 0 .. 0.
        TuningCurve slip;
        makeConstantCurve(slip, 0.0f);
        slip.header[2] = 100.0f;
        params->setRecord(1864, slip);
    }
};

TEST(ScheduledSteering, ZeroSpeedCentredInputGivesTheMidPointOfItsLimits)
{
    SteeringFixture f;
    setConstant(*f.params, 1284, 30.0f);
    setConstant(*f.params, 1444, 10.0f);
    const float lock = 30.0f * kDeg;
    f.work.setFloat(kSteerInPrevLimitLeft, lock);
    f.work.setFloat(kSteerInPrevLimitRight, lock);
    f.work.setFloat(kSteerInDriftAngle, 0.3f); // no widening at rest
    scheduledSteering(*f.params, f.work, f.output, false);
    const float left = f.output.getFloat(kSteerOutLimitLeft);
    const float right = f.output.getFloat(kSteerOutLimitRight);
    EXPECT_FLOAT_EQ(left, lock);
    EXPECT_FLOAT_EQ(right, lock);
    EXPECT_FLOAT_EQ(f.output.getFloat(kSteerOutAngle), 0.5f * (right - left));

    // At speed the drift widens the range toward the drift and shifts the centre by its amount.
    f.work.setFloat(kSteerInSpeed, 20.0f);
    scheduledSteering(*f.params, f.work, f.output, false);
    const float c = 10.0f * kDeg;
    EXPECT_FLOAT_EQ(f.output.getFloat(kSteerOutLimitLeft), lock - c);
    EXPECT_FLOAT_EQ(f.output.getFloat(kSteerOutLimitRight), lock + c);
    EXPECT_NEAR(f.output.getFloat(kSteerOutAngle), c, 1e-6);
}

TEST(ScheduledSteering, TheFlagChoosesTheCurveAndFullInputReachesTheLimits)
{
    SteeringFixture f;
    setConstant(*f.params, 1284, 10.0f);
    setConstant(*f.params, 1364, 20.0f);
    f.work.setFloat(kSteerInPrevLimitLeft, 20.0f * kDeg);
    f.work.setFloat(kSteerInPrevLimitRight, 20.0f * kDeg);
    f.work.setFloat(kSteerInSteering, 1.0f);
    scheduledSteering(*f.params, f.work, f.output, true);
    EXPECT_FLOAT_EQ(f.output.getFloat(kSteerOutAngle), 20.0f * kDeg);
    f.work.setFloat(kSteerInSteering, -1.0f);
    scheduledSteering(*f.params, f.work, f.output, false);
    EXPECT_FLOAT_EQ(f.output.getFloat(kSteerOutAngle), -10.0f * kDeg);
}

TEST(ScheduledSteering, LimitsMoveAtMostAQuarterRadianAStep)
{
    SteeringFixture f;
    setConstant(*f.params, 1284, 5.0f); // the speed lock dropped to 5 degrees
    float left = 60.0f * kDeg;
    float right = 60.0f * kDeg;
    int32_t steps = 0;
    while (left > 5.0f * kDeg + 1e-6f && steps < 10)
    {
        f.work.setFloat(kSteerInPrevLimitLeft, left);
        f.work.setFloat(kSteerInPrevLimitRight, right);
        scheduledSteering(*f.params, f.work, f.output, false);
        const float newLeft = f.output.getFloat(kSteerOutLimitLeft);
        EXPECT_LE(left - newLeft, 0.25f + 1e-6f);
        EXPECT_GE(newLeft, 5.0f * kDeg - 1e-6f);
        left = newLeft;
        right = f.output.getFloat(kSteerOutLimitRight);
        ++steps;
    }
    EXPECT_EQ(steps, 4); // 55 degrees is 0.96 rad: four steps of at most 0.25
}

TEST(ScheduledSteering, ATimeStepAtOrBelowTheThresholdGivesNoRate)
{
    const struct
    {
        float dt;
        bool moves;
    } cases[] = {{1e-5f, false}, {kSteeringRateMinimumStep, false}, {2e-5f, true}, {0.0f, false}};
    for (const auto& c : cases)
    {
        SteeringFixture f;
        setConstant(*f.params, 1284, 30.0f);
        f.work.setFloat(kSteerInDt, c.dt);
        f.work.setFloat(kSteerInSteering, 0.5f);
        scheduledSteering(*f.params, f.work, f.output, false);
        EXPECT_EQ(f.output.getFloat(kSteerOutRate) != 0.0f, c.moves) << c.dt;
    }
}

TEST(SteeringRateLimit, ACentredInputHalvesTheRate)
{
    SteeringFixture f;
    f.work.setFloat(kSteerInSteering, 1.0f);
    f.output.setFloat(kSteerOutRateFactor, 1.0f);
    const float full = steeringRateLimit(*f.params, f.work, f.output);
    SteeringFixture g;
    g.work.setFloat(kSteerInPrevInput, -1.0f); // the same input speed
    g.output.setFloat(kSteerOutRateFactor, 1.0f);
    const float centred = steeringRateLimit(*g.params, g.work, g.output);
    EXPECT_GT(full, 0.0f);
    EXPECT_FLOAT_EQ(centred, 0.5f * full);
}

TEST(SteeringLockLimits, NeverExceedTheCeilingLowerWhileCounterSteering)
{
    for (uint8_t chosen : {uint8_t{0}, uint8_t{1}})
        for (float yaw : {-2.0f, 0.0f, 2.0f})
            for (float drift : {-0.8f, 0.0f, 0.8f})
                for (bool counter : {false, true})
                {
                    SteeringFixture f;
                    f.params->setByte(2094, chosen);
                    setConstant(*f.params, 1604, 3.0f);
                    setConstant(*f.params, 1524, 3.0f);
                    setConstant(*f.params, 884, 90.0f);
                    setConstant(*f.params, 1044, 90.0f);
                    f.params->setFloat(1772, 0.0f);
                    f.output.setFloat(kSteerOutLockCap, 10.0f);
                    f.work.setFloat(kSteerInSpeed, 30.0f);
                    f.work.setVec(kSteerInAngularVelocity, Vec4{0.0f, yaw, 0.0f, 0.0f});
                    f.work.setFloat(kSteerInDriftAngle, drift);
                    f.work.setByte(kSteerInCounterSteerMode, counter ? 1 : 0);
                    float left = kQuarterPi;
                    float right = kQuarterPi;
                    steeringLockLimits(*f.params, f.work, f.output, left, right);
                    const bool counterSteering = f.output.getByte(kSteerOutCounterSteerMode) != 0;
                    EXPECT_EQ(counterSteering, counter);
                    const float ceiling = (counterSteering ? 20.0f : 40.0f) * 0.017453f;
                    EXPECT_LE(left, ceiling);
                    EXPECT_LE(right, ceiling);
                }
}

TEST(SteeringLockLimits, DetectsCounterSteerBeyondTheThreshold)
{
    SteeringFixture f;
    f.params->setFloat(1768, 5.0f);
    f.work.setFloat(kSteerInSteering, 0.5f);
    f.work.setFloat(kSteerInFeedback + 12, 6.0f * 0.017453f);
    float left = kQuarterPi;
    float right = kQuarterPi;
    steeringLockLimits(*f.params, f.work, f.output, left, right);
    EXPECT_EQ(f.output.getByte(kSteerOutCounterSteerMode), 1);
    EXPECT_EQ(f.output.getInt(kSteerOutCounterSteerSide), 0);

    f.work.setFloat(kSteerInFeedback + 12, 4.0f * 0.017453f);
    steeringLockLimits(*f.params, f.work, f.output, left, right);
    EXPECT_EQ(f.output.getByte(kSteerOutCounterSteerMode), 0);
}

TEST(SteerWithRateLimits, ZeroInputAimsAtTheReturnTarget)
{
    SteeringFixture f;
    setConstant(*f.params, kSteerParamResponse, 0.1f);
    f.params->setFloat(2044, 100000.0f);
    f.params->setFloat(2040, 100000.0f);
    steerWithRateLimits(*f.params, f.work, f.output);
    // The lock gain for a centred input is the left lock: min(pi x 1, cap pi/4), times 1.
    const float gain = f.output.getFloat(kSteerOutLimitLeft);
    EXPECT_FLOAT_EQ(f.output.getFloat(kSteerOutAngle), -0.1f * gain);
}

TEST(SteerWithRateLimits, AnAngleOfPiWrapsToMinusPi)
{
    SteeringFixture f;
    f.work.setFloat(kSteerInPrevAngle, 3.1415927f);
    f.params->setFloat(2044, 0.0f); // no movement: only the wrap and the limits act
    f.params->setFloat(2040, 0.0f);
    f.params->setFloat(kSteerParamMaxRate, 0.0f);
    steerWithRateLimits(*f.params, f.work, f.output);
    // Wrapped to -pi, then held inside the left limit.
    EXPECT_FLOAT_EQ(f.output.getFloat(kSteerOutAngle), -f.output.getFloat(kSteerOutLimitLeft));
}

TEST(SteerWithRateLimits, NeverOvershootsTheTargetOrLeavesTheLimits)
{
    for (float start : {-1.2f, -0.3f, 0.0f, 0.2f, 0.7f})
        for (float input : {-1.0f, -0.4f, 0.0f, 0.6f, 1.0f})
            for (float rate : {10.0f, 3000.0f})
            {
                SteeringFixture f;
                f.params->setFloat(2044, rate);
                f.params->setFloat(2040, rate);
                setConstant(*f.params, kSteerParamResponse, 0.5f);
                f.work.setFloat(kSteerInPrevAngle, start);
                f.work.setFloat(kSteerInSteering, input);
                steerWithRateLimits(*f.params, f.work, f.output);
                const float angle = f.output.getFloat(kSteerOutAngle);
                const float left = f.output.getFloat(kSteerOutLimitLeft);
                const float right = f.output.getFloat(kSteerOutLimitRight);
                const float gain = input <= 0.0f ? left : right;
                const float target = (input > 0.0f ? 0.5f : -0.5f) * gain;
                EXPECT_GE(angle, -left - 1e-6f);
                EXPECT_LE(angle, right + 1e-6f);
                const float clampedStart = std::min(std::max(start, -left), right);
                if (start <= target)
                    EXPECT_LE(angle, std::max(target, clampedStart) + 1e-6f)
                        << start << " " << input;
                else
                    EXPECT_GE(angle, std::min(target, clampedStart) - 1e-6f)
                        << start << " " << input;
            }
}

TEST(SteerWithRateLimits, AdvancesAndWrapsTheHistories)
{
    SteeringFixture f;
    f.work.setInt(kSteerInHistoryIndexA, 9);
    f.work.setInt(kSteerInHistoryIndexB, 42); // outside the slots: taken as 0
    f.work.setFloat(kSteerInSteering, 0.5f);
    steerWithRateLimits(*f.params, f.work, f.output);
    EXPECT_EQ(f.output.getInt(kSteerOutHistoryIndexA), 0);
    EXPECT_EQ(f.output.getInt(kSteerOutHistoryIndexB), 1);
    EXPECT_EQ(f.output.getFloat(kSteerOutInputHistory), 1.0f);
}

TEST(SelectSteeringModel, DispatchesByMode)
{
    SteeringFixture f;
    f.params->setFloat(kSteeringParamsMaxAngle, 0.5f);
    f.work.setFloat(kSteerInSteering, 1.0f);
    f.work.setFloat(kSteerInPrevAngle, 0.1f);
    f.work.setInt(kSteerInFullModel, 0);
    selectSteeringModel(*f.params, f.work, f.output);
    EXPECT_FLOAT_EQ(f.output.getFloat(kSteerOutAngle), 0.2f * 0.5f + 0.8f * 0.1f);

    f.output.setFloat(kSteerOutAngle, 7.0f);
    f.work.setInt(kSteerInDriverMode, 3);
    selectSteeringModel(*f.params, f.work, f.output);
    EXPECT_EQ(f.output.getFloat(kSteerOutAngle), 7.0f);
}

TEST(SignedAngleBetween, TurnsAndWraps)
{
    const Vec4 forward{0.0f, 0.0f, 1.0f, 0.0f};
    const Vec4 right{1.0f, 0.0f, 0.0f, 0.0f};
    const Vec4 back{0.0f, 0.0f, -1.0f, 0.0f};
    EXPECT_NEAR(signedAngleBetween(forward, right), 1.5707964f, 1e-6);
    EXPECT_NEAR(signedAngleBetween(right, forward), -1.5707964f, 1e-6);
    EXPECT_NEAR(signedAngleBetween(forward, back), -3.1415927f, 1e-6);
    EXPECT_EQ(signedAngleBetween(forward, Vec4{}), 0.0f);
    EXPECT_EQ(signedAngleBetween(forward, forward), 0.0f);
}

} // namespace
} // namespace km

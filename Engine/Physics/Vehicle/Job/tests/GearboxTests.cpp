// The gearbox rules: shift tables, gearing arithmetic, shift tests and the gear decision.
#include "Engine/Physics/Vehicle/Job/Gearbox.h"

#include <gtest/gtest.h>

#include <cmath>

namespace km
{
namespace
{

TuningCurve flatTorque(float value, float from, float to)
{
    TuningCurve c{};
    for (int i = 0; i < 8; ++i)
    {
        c.x[i] = from + (to - from) * static_cast<float>(i) / 7.0f;
        c.y[i] = value;
    }
    c.header[0] = from;
    c.header[2] = to;
    return c;
}

GearboxParams defaultParams()
{
    GearboxParams p{};
    p.lastGearIndex = 7;
    p.gearCountB = 8;
    p.gearCountC = 8;
    for (int g = 2; g <= 7; ++g)
    {
        p.upshiftRpm[g] = 6900.0f;
        p.downshiftRpm[g] = g == 2 ? 0.0f : 4000.0f;
    }
    p.value18fb3007 = 0.8f;
    p.valueb42685cb = 0.85f;
    p.value0e44489f = 0.16f;
    p.idleRpm = 800.0f;
    p.shiftRpmCeiling = 7000.0f;
    p.upshiftTime = 0.3f;
    p.downshiftTime = 0.2f;
    return p;
}

GearboxQuery query(int32_t gear)
{
    GearboxQuery q{};
    q.currentGear = gear;
    q.holdGear = -1;
    q.timeStep = 0.016f;
    q.clutchValue = 1.0f;
    return q;
}

TEST(ShiftPoints, ScanFindsWhereTheNextGearIsStronger)
{
    // Torque rising with rpm from 3500: the next gear (at lower rpm) is never stronger, so the
    // scan runs to rpmHigh; with a falling curve it is stronger at once.
    TuningCurve falling{};
    for (int i = 0; i < 8; ++i)
    {
        falling.x[i] = 1000.0f * static_cast<float>(i + 1);
        falling.y[i] = 800.0f - 100.0f * static_cast<float>(i);
    }
    const float ratios[10] = {3.0f, 0.0f, 3.0f, 2.0f, 2.0f, 1.0f, 0, 0, 0, 0};
    float up[10];
    float down[10];
    ASSERT_TRUE(computeShiftPoints(falling, 1000.0f, 7000.0f, ratios, 6, 0.0f, 0.0f, up, down, 10));
    // Gear 2 -> 3: F(t) = T(2t/3) x 2/3 against T(t).
    float t = 4000.0f;
    auto torque = [&](float rpm) { return falling.evaluate(rpm); };
    while (!(torque(t * 2.0f / 3.0f) * 2.0f / 3.0f > torque(t)) && t < 7000.0f)
        t += 50.0f;
    EXPECT_FLOAT_EQ(up[2], t);
    EXPECT_FLOAT_EQ(down[3], 2.0f * t / 3.0f * 0.85f);
    EXPECT_FLOAT_EQ(up[3], 7000.0f) << "equal neighbouring ratios: never stronger";
    EXPECT_FLOAT_EQ(up[5], 7000.0f) << "the top gear's upshift is rpmHigh";
    for (int i : {0, 1, 6, 7, 8, 9})
        EXPECT_EQ(up[i], 0.0f) << i;
    for (int i : {0, 1, 2, 6, 7, 8, 9})
        EXPECT_EQ(down[i], 0.0f) << i;
}

TEST(ShiftPoints, ThreeGearsGiveOnlyTheFirstGearUpshift)
{
    const TuningCurve curve = flatTorque(300.0f, 0.0f, 8000.0f);
    const float ratios[10] = {3.0f, 0.0f, 3.0f};
    float up[10];
    float down[10];
    ASSERT_TRUE(computeShiftPoints(curve, 800.0f, 7000.0f, ratios, 3, 0.1f, 0.1f, up, down, 10));
    EXPECT_EQ(up[2], 7000.0f);
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ(down[i], 0.0f);
        if (i != 2)
        {
            EXPECT_EQ(up[i], 0.0f);
        }
    }
}

TEST(ShiftPoints, SmallCapacityIsRefusedWithZeroTables)
{
    const TuningCurve curve = flatTorque(300.0f, 0.0f, 8000.0f);
    const float ratios[12] = {3.0f, 0.0f, 3.0f, 2.0f, 1.5f, 1.2f, 1.0f, 0.9f, 0.8f, 0.7f, 0.6f};
    float up[10];
    float down[10];
    for (int i = 0; i < 10; ++i)
        up[i] = down[i] = 99.0f;
    EXPECT_FALSE(computeShiftPoints(curve, 800.0f, 7000.0f, ratios, 11, 0.0f, 0.0f, up, down, 10));
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ(up[i], 0.0f);
        EXPECT_EQ(down[i], 0.0f);
    }
}

TEST(Gearing, TyreDiameterAndRoadSpeed)
{
    EXPECT_FLOAT_EQ(tyreDiameter(0.4318f, 225.0f, 45.0f), 0.4318f + 0.225f * 2.0f * 0.45f);
    const float ratios[10] = {2.5f, 0.0f, 4.0f, 2.5f, 1.6f, 1.25f, 1.0f, 0.8f, 0, 0};
    EXPECT_EQ(speedAtEngineRpm(ratios, 3.5f, 800.0f, 7000.0f, 0.0f, 0.66f, 0.66f, 3, 800.0f), 0.0f);
    EXPECT_EQ(speedAtEngineRpm(ratios, 0.0f, 800.0f, 7000.0f, 0.0f, 0.66f, 0.66f, 3, 5000.0f),
              0.0f);
    const double expected =
        (5000.0 - 800.0) * 7000.0 / (6200.0 * 2.5 * 3.5) * 2.0 * M_PI / 60.0 * 0.33;
    EXPECT_NEAR(speedAtEngineRpm(ratios, 3.5f, 800.0f, 7000.0f, 0.0f, 0.66f, 0.66f, 3, 5000.0f),
                expected, 1e-3);
    EXPECT_EQ(speedAtEngineRpm(ratios, 3.5f, 800.0f, 7000.0f, 10.0f, 0.66f, 0.66f, 3, 5000.0f),
              10.0f);
    EXPECT_EQ(speedAtEngineRpm(ratios, 3.5f, 800.0f, 7000.0f, 0.0f, 0.66f, 0.66f, 12, 5000.0f),
              0.0f)
        << "a gear past the table has no ratio";
}

TEST(ShiftTests, CanShiftUp)
{
    const GearboxParams p = defaultParams();
    int32_t target = -1;
    GearboxQuery q = query(7);
    q.upshiftRequested = 1;
    EXPECT_FALSE(canShiftUp(p, q, target)) << "top gear";
    q = query(3);
    q.upshiftRequested = 1;
    q.shiftTimer = 0.01f;
    EXPECT_FALSE(canShiftUp(p, q, target));
    q.shiftTimer = 0.0f;
    EXPECT_TRUE(canShiftUp(p, q, target));
    EXPECT_EQ(target, 4);
    q.upshiftRequested = 0;
    EXPECT_FALSE(canShiftUp(p, q, target)) << "third gear without a request";
    q = query(1);
    EXPECT_TRUE(canShiftUp(p, q, target));
    EXPECT_EQ(target, 2);
    q = query(0);
    q.upshiftRequested = 1;
    EXPECT_TRUE(canShiftUp(p, q, target));
    EXPECT_EQ(target, 1);
}

TEST(ShiftTests, ShouldAutoShiftUp)
{
    const GearboxParams p = defaultParams();
    int32_t target = -1;
    GearboxQuery q = query(1);
    EXPECT_TRUE(shouldAutoShiftUp(p, q, target)) << "neutral at zero engine speed";
    EXPECT_EQ(target, 2);
    q = query(2);
    q.engineRpm = 6900.0f;
    q.wheelRpm = 0.8f * 6900.0f;
    EXPECT_TRUE(shouldAutoShiftUp(p, q, target));
    EXPECT_EQ(target, 3);
    q.currentGear = 3;
    EXPECT_FALSE(shouldAutoShiftUp(p, q, target)) << "0.85 share above first gear";
    q.wheelRpm = 0.85f * 6900.0f;
    EXPECT_TRUE(shouldAutoShiftUp(p, q, target));
    q.driftAngle = 0.16f;
    EXPECT_FALSE(shouldAutoShiftUp(p, q, target)) << "drifting";
    q.driftAngle = 0.0f;
    q.brake = 0.21f;
    EXPECT_FALSE(shouldAutoShiftUp(p, q, target)) << "braking";
    q.brake = 0.0f;
    q.holdGear = 3;
    EXPECT_FALSE(shouldAutoShiftUp(p, q, target)) << "held";
    q.holdGear = -1;
    q.shiftTimer = 0.1f;
    EXPECT_FALSE(shouldAutoShiftUp(p, q, target));
    q = query(0);
    EXPECT_FALSE(shouldAutoShiftUp(p, q, target)) << "reverse";
}

TEST(ShiftTests, AutoShiftRpmDriftRaiseFromFourthGearIndex)
{
    const GearboxParams p = defaultParams();
    GearboxQuery q = query(3);
    q.driftAngle = 1.0f;
    const float span = 7000.0f - 4000.0f;
    EXPECT_FLOAT_EQ(autoShiftRpm(p, q, 3), 4000.0f);
    EXPECT_FLOAT_EQ(autoShiftRpm(p, q, 4), 4000.0f + 0.2f * span);
    q.demand = 1.0f;
    q.driftAngle = 0.0f;
    EXPECT_FLOAT_EQ(autoShiftRpm(p, q, 3), 4000.0f + 0.16f * span);
    q.slopeFactor = 0.5f;
    EXPECT_FLOAT_EQ(autoShiftRpm(p, q, 3), 4000.0f + 0.5f * span);
    EXPECT_EQ(shiftDuration(p, 3, 4), 0.3f);
    EXPECT_EQ(shiftDuration(p, 4, 3), 0.2f);
}

TEST(ShiftTests, LastGearIndexPastTheTablesIsBounded)
{
    GearboxParams p = defaultParams();
    p.lastGearIndex = 12;
    int32_t target = -1;
    GearboxQuery q = query(9);
    q.upshiftRequested = 1;
    EXPECT_FALSE(canShiftUp(p, q, target));
    q.engineRpm = 1e6f;
    q.wheelRpm = 1e6f;
    EXPECT_FALSE(shouldAutoShiftUp(p, q, target));
    q = query(8);
    q.engineRpm = 1e6f;
    q.wheelRpm = 1e6f;
    p.upshiftRpm[8] = 6000.0f;
    EXPECT_TRUE(shouldAutoShiftUp(p, q, target));
    EXPECT_EQ(target, 9);
    GearDecision d{};
    q = query(9);
    decideGearChange(p, q, d);
    EXPECT_EQ(d.upshiftRpm, 0.0f);
    q = query(3);
    q.gearRequested = 1;
    q.requestedGear = 10;
    decideGearChange(p, q, d);
    EXPECT_EQ(d.targetGear, 3) << "a requested gear past the tables is refused";
    q.requestedGear = 9;
    decideGearChange(p, q, d);
    EXPECT_EQ(d.targetGear, 9);
}

TEST(GearDecisionTest, ClutchOpensAtStandstillWithoutThrottle)
{
    const GearboxParams p = defaultParams();
    GearboxQuery q = query(2);
    q.engineSpeedA = 800.0f * 6.2831855f / 60.0f;
    q.engineSpeedB = q.engineSpeedA;
    GearDecision d{};
    decideGearChange(p, q, d);
    EXPECT_EQ(d.clutchState, ClutchOpen);
    EXPECT_EQ(d.clutchValue, 0.0f);
    q.throttle = 0.1f;
    decideGearChange(p, q, d);
    EXPECT_EQ(d.clutchState, ClutchEngaged);
    EXPECT_EQ(d.clutchValue, 1.0f);
    q = query(1);
    q.shiftLocked = 1; // else neutral starts the shift into first gear
    decideGearChange(p, q, d);
    EXPECT_EQ(d.clutchState, ClutchOpen) << "neutral";
}

TEST(GearDecisionTest, DownshiftIntoReverseOnlyBelowFiveMetresPerSecond)
{
    const GearboxParams p = defaultParams();
    GearboxQuery q = query(2);
    q.manual = 1;
    q.downshiftRequested = 1;
    q.reverseSpeed = 5.0f;
    q.throttle = 1.0f;
    GearDecision d{};
    decideGearChange(p, q, d);
    EXPECT_EQ(d.targetGear, 2);
    EXPECT_EQ(d.downshiftStarted, 0);
    q.reverseSpeed = 4.9f;
    decideGearChange(p, q, d);
    EXPECT_EQ(d.targetGear, 0);
    EXPECT_EQ(d.downshiftStarted, 1);
    EXPECT_EQ(d.clutchState, ClutchDownshifting);
    EXPECT_EQ(d.shiftDirection, 1);
    EXPECT_EQ(d.shiftStarted, 3);
    EXPECT_EQ(d.duration, 0.2f);
    EXPECT_EQ(d.shiftTimer, 0.2f);
}

TEST(GearDecisionTest, KickDownInOneDecision)
{
    const GearboxParams p = defaultParams();
    GearboxQuery q = query(7); // sixth gear
    q.holdGear = 4;            // third gear
    q.kickDownLowest = 3;
    q.demand = 0.99f;
    q.throttle = 1.0f;
    q.engineRpm = 6000.0f;
    q.wheelRpm = 6000.0f;
    GearDecision d{};
    decideGearChange(p, q, d);
    EXPECT_EQ(d.targetGear, 4);
    EXPECT_EQ(d.downshiftStarted, 1);
    q.demand = 0.9f;
    decideGearChange(p, q, d);
    EXPECT_EQ(d.targetGear, 7) << "below the kick-down demand the rpm rule holds";
}

TEST(GearDecisionTest, RunningTimerBlocksShiftsAndHeldRequestsKeepIt)
{
    const GearboxParams p = defaultParams();
    GearboxQuery q = query(3);
    q.engineRpm = 7000.0f;
    q.wheelRpm = 7000.0f;
    q.shiftTimer = 0.1f;
    GearDecision d{};
    decideGearChange(p, q, d);
    EXPECT_EQ(d.targetGear, 3);
    EXPECT_FLOAT_EQ(d.shiftTimer, 0.1f - 0.016f);
    q.manual = 1;
    q.upshiftRequested = 1;
    decideGearChange(p, q, d);
    EXPECT_EQ(d.targetGear, 3);
    EXPECT_FLOAT_EQ(d.shiftTimer, 0.1f);
    q.shiftTimer = 0.0f;
    decideGearChange(p, q, d);
    EXPECT_EQ(d.targetGear, 4);
    EXPECT_EQ(d.upshiftStarted, 1);
    EXPECT_EQ(d.shiftTimer, 0.3f);
    EXPECT_EQ(d.clutchState, ClutchUpshifting);
}

TEST(PeakSweep, SamplesTheHeaderRangeEveryStep)
{
    // Torque peaking at 4300 rpm on a curve with points every 1000 rpm from 1000.
    TuningCurve curve{};
    for (int i = 0; i < 8; ++i)
        curve.x[i] = 1000.0f + 1000.0f * static_cast<float>(i);
    const float ys[8] = {100, 200, 300, 350, 300, 250, 200, 150};
    for (int i = 0; i < 8; ++i)
        curve.y[i] = ys[i];
    curve.header[0] = 1000.0f;
    curve.header[2] = 9000.0f;
    float rpm = 0.0f;
    const float torque = findPeakTorqueRpm(curve, 800.0f, 7000.0f, 0.0f, 0.0f, rpm);
    EXPECT_EQ(rpm, 4000.0f);
    EXPECT_EQ(torque, 350.0f);
    // Power: the samples land every 100 rpm, the peak of T x rpm is checked by hand.
    float bestPower = 0.0f;
    float bestRpm = 0.0f;
    for (int i = 0; i < 80; ++i)
    {
        const float x = 1000.0f + 100.0f * static_cast<float>(i);
        const float power = curve.evaluate(x) * x / 5252.0f;
        if (power > bestPower)
        {
            bestPower = power;
            bestRpm = x;
        }
    }
    const float power = findPeakPowerRpm(curve, 800.0f, 9000.0f, 0.0f, 0.0f, rpm);
    EXPECT_EQ(rpm, bestRpm);
    EXPECT_FLOAT_EQ(power, bestPower);
    // Limited to the window; nothing positive keeps the start (torque) or 0 (power) before it.
    findPeakPowerRpm(curve, 800.0f, 5000.0f, 0.0f, 0.0f, rpm);
    EXPECT_EQ(rpm, 5000.0f);
    TuningCurve zero{};
    zero.header[0] = 1000.0f;
    zero.header[2] = 9000.0f;
    findPeakTorqueRpm(zero, 800.0f, 7000.0f, 0.0f, 0.0f, rpm);
    EXPECT_EQ(rpm, 1000.0f);
    findPeakPowerRpm(zero, 800.0f, 7000.0f, 0.0f, 0.0f, rpm);
    EXPECT_EQ(rpm, 800.0f);
}

TEST(PeakSweep, RoadSpeedsAtRpmHigh)
{
    const float ratios[10] = {2.5f, 0.0f, 4.0f, 2.5f};
    const float inGear = speedAtRpmInGear(ratios, 3, 3.5f, 800.0f, 7000.0f, 0.0f, 0.66f, 0.66f);
    EXPECT_FLOAT_EQ(
        inGear, speedAtEngineRpm(ratios, 3.5f, 800.0f, 7000.0f, 0.0f, 0.66f, 0.66f, 3, 7000.0f));
    EXPECT_EQ(speedAtRpmNextGear(ratios, 0, 3.5f, 800.0f, 7000.0f, 0.0f, 0.66f, 0.66f), 0.0f);
    EXPECT_FLOAT_EQ(speedAtRpmNextGear(ratios, 2, 3.5f, 800.0f, 7000.0f, 0.0f, 0.66f, 0.66f),
                    inGear);
}

} // namespace
} // namespace km

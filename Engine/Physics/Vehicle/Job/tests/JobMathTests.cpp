// The job's maths against the C library and worked examples.
#include "Engine/Physics/Vehicle/Job/JobMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace km
{
namespace
{

Vec4 splat(float v)
{
    return Vec4{v, v, v, v};
}

TuningCurve lineCurve(float x0, float y0, float x1, float y1)
{
    TuningCurve c{};
    for (int i = 0; i < 8; ++i)
    {
        c.x[i] = x0 + (x1 - x0) * static_cast<float>(i) / 7.0f;
        c.y[i] = y0 + (y1 - y0) * static_cast<float>(i) / 7.0f;
    }
    c.header[0] = x0;
    c.header[2] = x1;
    return c;
}

TEST(JobMath, ApproxCosMatchesTheLibraryOverTwoPeriods)
{
    for (int i = -4000; i <= 4000; ++i)
    {
        const float a = static_cast<float>(i) * 6.2831855f / 2000.0f;
        const Vec4 c = approxCos(Vec4{a, -a, a * 0.5f, 0.0f});
        EXPECT_NEAR(c.x, std::cos(static_cast<double>(a)), 1e-5) << a;
        EXPECT_EQ(c.x, c.y) << "even at " << a;
        EXPECT_NEAR(c.z, std::cos(static_cast<double>(a) * 0.5), 1e-5);
        const Vec4 s = approxSin(splat(a));
        EXPECT_NEAR(s.x, std::sin(static_cast<double>(a)), 1e-5) << a;
    }
}

TEST(JobMath, ApproxCosKeyValues)
{
    EXPECT_FLOAT_EQ(approxCos(splat(0.0f)).x, 1.0f);
    EXPECT_FLOAT_EQ(approxCos(splat(3.1415927f)).x, -1.0f);
    EXPECT_FLOAT_EQ(approxSin(splat(1.5707964f)).x, 1.0f);
}

TEST(JobMath, ClampVectorLengthKeepsDirectionAndCapsLength)
{
    Vec4 shortOne{1.0f, 0.0f, 0.0f, 0.0f};
    clampVectorLength(shortOne, splat(2.0f));
    EXPECT_FLOAT_EQ(shortOne.x, 1.0f);
    Vec4 longOne{0.0f, 3.0f, 4.0f, 0.0f};
    clampVectorLength(longOne, splat(2.0f));
    EXPECT_FLOAT_EQ(longOne.x, 0.0f);
    EXPECT_FLOAT_EQ(longOne.y, 1.2f);
    EXPECT_FLOAT_EQ(longOne.z, 1.6f);
    Vec4 tiny{1e-8f, 0.0f, 0.0f, 0.0f};
    clampVectorLength(tiny, splat(0.0f));
    EXPECT_EQ(tiny.x, 1e-8f);
}

TEST(JobMath, RotateTowardsTurnsByAtMostTheLimit)
{
    const Vec4 c{1.0f, 0.0f, 0.0f, 0.0f};
    const Vec4 b{0.0f, 1.0f, 0.0f, 0.0f};
    const Vec4 limited = rotateTowards(b, c, splat(0.5f));
    EXPECT_NEAR(limited.x, std::cos(0.5), 1e-5);
    EXPECT_NEAR(limited.y, std::sin(0.5), 1e-5);
    EXPECT_NEAR(limited.z, 0.0f, 1e-6);
    const Vec4 reached = rotateTowards(b, c, splat(2.0f));
    EXPECT_EQ(reached.x, b.x);
    EXPECT_EQ(reached.y, b.y);
    const Vec4 opposite{-1.0f, 0.0f, 0.0f, 0.0f};
    const Vec4 back = rotateTowards(opposite, c, splat(0.5f));
    EXPECT_EQ(back.x, -1.0f);
    // Not normalised when reached.
    const Vec4 longTarget{0.0f, 5.0f, 0.0f, 0.0f};
    EXPECT_EQ(rotateTowards(longTarget, c, splat(2.0f)).y, 5.0f);
}

TEST(JobMath, RampedCurveHalvesBelowTheScalePoint)
{
    TuningCurve curve = lineCurve(0.0f, 100.0f, 7000.0f, 800.0f);
    curve.header[0] = 1000.0f;
    EXPECT_FLOAT_EQ(evaluateRampedCurve(&curve, 500.0f), curve.evaluate(1000.0f) * 0.5f);
    EXPECT_FLOAT_EQ(evaluateRampedCurve(&curve, 2000.0f), curve.evaluate(2000.0f));
    curve.header[0] = 0.0f;
    EXPECT_FLOAT_EQ(evaluateRampedCurve(&curve, 500.0f), curve.evaluate(500.0f));
}

TEST(JobMath, AverageOf)
{
    const float values[7] = {1, 2, 3, 4, 5, 6, 7};
    EXPECT_FLOAT_EQ(averageOf(values, 7), 4.0f);
    EXPECT_FLOAT_EQ(averageOf(values, 1), 1.0f);
}

TEST(JobMath, SlipCurveFollowsItsFormulaAndIsOdd)
{
    EXPECT_EQ(slipCurve(0.0f, 0.3f, 0.15f, 1.0f), 0.0f);
    EXPECT_FLOAT_EQ(slipCurve(1.0f, 0.3f, 0.15f, 1.0f), 0.15f);
    const float b = 0.3f;
    const float g = (0.5f - b) * 0.5f;
    EXPECT_FLOAT_EQ(slipCurve(0.5f, b, 0.15f, 1.0f), ((0.15f - g) + g * 0.5f) * 0.5f);
    const float e = 2.0f;
    EXPECT_FLOAT_EQ(slipCurve(e, b, 0.15f, 1.0f),
                    0.15f + (1.0f - std::exp(-1.1111112f)) * (1.0f - 0.15f));
    for (float a : {0.3f, 1.5f, 3.0f, 50.0f, 1e6f})
    {
        EXPECT_EQ(slipCurve(-a, b, 0.15f, 1.0f), -slipCurve(a, b, 0.15f, 1.0f));
        EXPECT_LT(slipCurve(a, b, 0.15f, 1.0f), 1.0f);
    }
    EXPECT_FLOAT_EQ(slipCurve(1e6f, b, 0.15f, 1.0f), 0.9999999f);
}

TEST(JobMath, CurveTimerSetsDoneOneStepAfterTheEnd)
{
    CurveTimer timer;
    timer.end = 1.0f;
    const TuningCurve curve = lineCurve(0.0f, 0.0f, 1.0f, 10.0f);
    float out0 = -1.0f;
    float* outputs[2] = {&out0, nullptr};
    const TuningCurve* curves[2] = {&curve, &curve};
    for (int step = 1; step <= 4; ++step)
    {
        out0 = -1.0f;
        advanceCurveTimer(timer, 0.25f, outputs, curves);
        EXPECT_FALSE(timer.done) << step;
        EXPECT_FLOAT_EQ(out0, 2.5f) << "the step's advance, not the time";
    }
    out0 = -1.0f;
    advanceCurveTimer(timer, 0.25f, outputs, curves);
    EXPECT_TRUE(timer.done);
    EXPECT_FLOAT_EQ(timer.time, 1.25f);
    EXPECT_EQ(out0, -1.0f);
    advanceCurveTimer(timer, 0.25f, outputs, curves);
    EXPECT_FLOAT_EQ(timer.time, 1.25f);
}

TEST(JobMath, RaisePeakAndFlags)
{
    float record[3] = {9.0f, 9.0f, 1.0f};
    raisePeak(record, 0.5f, 0.25f);
    EXPECT_EQ(record[2], 1.0f);
    raisePeak(record, 2.0f, 0.5f);
    EXPECT_EQ(record[2], 2.5f);
    EXPECT_EQ(record[0], 9.0f);
    uint8_t flags[4] = {};
    EXPECT_EQ(setFlagAt(flags, 2), 2u);
    EXPECT_EQ(flagAt(flags, 2), 1);
    EXPECT_EQ(flagAt(flags, 1), 0);
}

struct CurveSet
{
    TuningCurve curves[16];
    uint32_t word;
};

TEST(JobMath, SpeedPredictionsClampAsGiven)
{
    CurveSet set{};
    // Acceleration: speed 0..70 m/s over 0..14 s.
    set.curves[kCurveSetAcceleration] = lineCurve(0.0f, 0.0f, 14.0f, 70.0f);
    // Braking: speed 70..0 over 0..7 s.
    set.curves[kCurveSetBraking] = lineCurve(0.0f, 70.0f, 7.0f, 0.0f);
    set.curves[kCurveSetElement14] = lineCurve(0.0f, 1.0f, 7.0f, 8.0f);
    set.curves[kCurveSetSpeedCurve] = lineCurve(0.0f, 0.0f, 70.0f, 140.0f);

    EXPECT_NEAR(predictSpeedAfterAccelerating(set.curves, 20.0f, 0.3f), 21.5f, 1e-4);
    EXPECT_FLOAT_EQ(predictSpeedAfterAccelerating(set.curves, 90.0f, 0.3f), 70.0f);
    EXPECT_NEAR(predictSpeedAfterBraking(set.curves, 40.0f, 0.3f), 37.0f, 1e-4);
    EXPECT_FLOAT_EQ(predictSpeedAfterBraking(set.curves, 90.0f, 0.3f),
                    set.curves[kCurveSetBraking].evaluate(0.3f));
    EXPECT_FLOAT_EQ(predictSpeedAfterBraking(set.curves, -5.0f, 0.3f), 0.0f);
    EXPECT_FLOAT_EQ(curveSetElement14(set.curves, 3.0f), 4.0f);
    EXPECT_NEAR(curveSetSpeedElement15(set.curves, 10.0f), 10.0f * 2.23699f * 2.0f * 0.44703f,
                1e-4);
}

} // namespace
} // namespace km

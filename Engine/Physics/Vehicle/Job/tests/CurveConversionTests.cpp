// Spline to tuning-curve conversion and its error measures, the flat curve, the curve player and
// the keyed buffer.
#include "Engine/Physics/Vehicle/Job/CurveConversion.h"

#include <gtest/gtest.h>

using namespace km;

namespace
{
SplineCurve rampSpline()
{
    const float x[] = {0.0f, 0.3f, 0.7f, 1.0f};
    const float y[] = {0.0f, 0.6f, 0.8f, 1.0f};
    SplineCurve curve(4);
    EXPECT_EQ(buildSpline(y, x, 4, 1000.0f, 7000.0f, 0.0f, 400.0f, curve), 1);
    return curve;
}
} // namespace

TEST(CurveConversion, SplineToTuningCurveStaysClose)
{
    const SplineCurve spline = rampSpline();
    TuningCurve curve{};
    splineToTuningCurve(spline, curve);
    EXPECT_FLOAT_EQ(curve.header[0], 1000.0f);
    EXPECT_FLOAT_EQ(curve.header[1], 0.0f);
    EXPECT_FLOAT_EQ(curve.header[2], 7000.0f);
    EXPECT_FLOAT_EQ(curve.header[3], 400.0f);
    EXPECT_FLOAT_EQ(curve.x[0], 1000.0f);
    EXPECT_FLOAT_EQ(curve.x[7], 7000.0f);
    for (int i = 1; i < 8; ++i)
        EXPECT_GE(curve.x[i], curve.x[i - 1]) << i;
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(curve.y[i], spline.evaluateClamped(curve.x[i]));
    // Eight points follow a gentle curve within a few percent of its range.
    EXPECT_LT(meanCurveError(curve, spline, false), 2.0f);
    EXPECT_LT(maxCurveError(curve, spline), 5.0f);
    EXPECT_GE(meanCurveError(curve, spline, true), 0.0f);
}

TEST(CurveConversion, EmptyInputRangeReadsAtInputMin)
{
    SplineCurve spline = rampSpline();
    spline.inputMax = spline.inputMin;
    TuningCurve curve{};
    splineToTuningCurve(spline, curve);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_FLOAT_EQ(curve.x[i], 1000.0f);
        EXPECT_FLOAT_EQ(curve.y[i], 200.0f); // the middle of the output range
    }
}

TEST(CurveConversion, ErrorMeasureReleasesItsCopy)
{
    SplineCurve spline = rampSpline();
    TuningCurve flat{};
    makeConstantCurve(flat, 0.5f);
    EXPECT_FLOAT_EQ(flat.header[0], 0.0f);
    EXPECT_FLOAT_EQ(flat.header[1], 0.0f);
    EXPECT_FLOAT_EQ(flat.header[2], 1.0f);
    EXPECT_FLOAT_EQ(flat.header[3], 1.0f);
    EXPECT_FLOAT_EQ(flat.x[7], 0.875f);
    EXPECT_FLOAT_EQ(flat.y[3], 0.5f);
    makeConstantCurve(flat, -2.0f);
    EXPECT_FLOAT_EQ(flat.header[1], -2.0f);
    // The measure works on its own copy; the caller's arrays stay usable.
    maxCurveError(flat, spline);
    EXPECT_NE(spline.knotX, nullptr);
    EXPECT_FLOAT_EQ(spline.evaluate(1000.0f), 0.0f);
}

TEST(CurvePlayer, Phases)
{
    CurvePlayer player;
    player.spline = rampSpline();
    CurvePlayerState state;
    const struct
    {
        int32_t type;
        float start;
        int32_t phase;
        float x;
    } cases[] = {
        {0, 0.0f, CurvePlayerState::Phase_Running, 0.0f},
        {1, 1500.0f, CurvePlayerState::Phase_Running, 1700.0f},
        {1, 7000.0f, CurvePlayerState::Phase_Finished, 7200.0f},
        {2, 0.0f, CurvePlayerState::Phase_Finished, 7000.0f},
        {3, 0.0f, CurvePlayerState::Phase_Finished, 7000.0f},
    };
    player.time = 2.0f;
    player.rate = 100.0f;
    for (const auto& c : cases)
    {
        player.type = c.type;
        player.start = c.start;
        playCurve(player, state);
        EXPECT_EQ(state.phase, c.phase) << c.type;
        EXPECT_FLOAT_EQ(state.x, c.x) << c.type;
        EXPECT_FLOAT_EQ(state.value, player.spline.evaluate(c.x));
    }
    player.type = 5;
    state.x = 3000.0f;
    playCurve(player, state);
    EXPECT_EQ(state.phase, CurvePlayerState::Phase_Held);
    EXPECT_FLOAT_EQ(state.x, 3000.0f);
    player.type = 9;
    state.phase = 42;
    playCurve(player, state);
    EXPECT_EQ(state.phase, 42);
}

TEST(KeyedFloatBuffer, SameKeyKeepsTheBuffer)
{
    KeyedFloatBuffer buffer;
    float* first = buffer.make(4, 7, 1.5f);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(buffer.size(), 5u);
    EXPECT_EQ(buffer.make(9, 7, 2.0f), nullptr);
    EXPECT_EQ(buffer.data(), first);
    EXPECT_NE(buffer.make(2, 8, 2.0f), nullptr);
    EXPECT_EQ(buffer.size(), 3u);
    EXPECT_EQ(buffer.generation(), 2u);
}

// Spline curves: evaluation rules, copies and releases, the builders, and a natural cubic
// through three knots checked against the hand-computed value.
#include "Engine/Physics/Vehicle/SplineCurve.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace km;

namespace
{
SplineCurve threeKnots()
{
    const float x[] = {0.0f, 0.5f, 1.0f};
    const float y[] = {0.0f, 1.0f, 0.0f};
    SplineCurve curve(3);
    EXPECT_EQ(buildSpline(y, x, 3, 10.0f, 20.0f, 100.0f, 200.0f, curve), 1);
    return curve;
}
} // namespace

TEST(SplineCurve, NaturalCubicThroughThreeKnots)
{
    const SplineCurve curve = threeKnots();
    // Natural ends: M0 = M2 = 0; the middle second derivative solves 2 M1 = 6 (-2 - 2) -> -12.
    EXPECT_FLOAT_EQ(curve.secondDerivative[0], 0.0f);
    EXPECT_FLOAT_EQ(curve.secondDerivative[1], -12.0f);
    EXPECT_FLOAT_EQ(curve.secondDerivative[2], 0.0f);
    // u = 0.25: 0.5 * 1 + (0.5^3 - 0.5) * -12 * 0.25 / 6 = 0.6875, mapped onto [100, 200].
    EXPECT_NEAR(curve.evaluate(12.5f), 168.75f, 1e-3f);
    EXPECT_NEAR(curve.evaluate(15.0f), 200.0f, 1e-3f);
    // Outside the input range: the end knots.
    EXPECT_FLOAT_EQ(curve.evaluate(5.0f), 100.0f);
    EXPECT_FLOAT_EQ(curve.evaluate(25.0f), 100.0f);
}

TEST(SplineCurve, EdgeRules)
{
    SplineCurve curve = threeKnots();
    curve.inputMax = curve.inputMin;
    EXPECT_FLOAT_EQ(curve.evaluate(-3.0f), 150.0f);
    EXPECT_FLOAT_EQ(curve.evaluate(42.0f), 150.0f);

    // Equal neighbouring knots give the lower knot's value.
    SplineCurve step(3);
    step.knotX[0] = 0.0f;
    step.knotX[1] = 0.5f;
    step.knotX[2] = 0.5f;
    step.knotY[0] = 0.2f;
    step.knotY[1] = 0.4f;
    step.knotY[2] = 0.9f;
    EXPECT_FLOAT_EQ(step.evaluate(0.5f), 0.4f);

    // An empty curve answers the middle of its output range instead of reading before its arrays.
    SplineCurve empty;
    empty.outputMin = 2.0f;
    empty.outputMax = 4.0f;
    EXPECT_FLOAT_EQ(empty.evaluate(0.3f), 3.0f);
    // Mismatched counts evaluate over the knots all three arrays have.
    SplineCurve uneven(3);
    uneven.knotYCount = 0;
    EXPECT_FLOAT_EQ(uneven.evaluate(0.5f), 0.5f);
}

TEST(SplineCurve, CopiesAndReleases)
{
    SplineCurve a = threeKnots();
    const float* before = a.knotX;
    a = a; // self-assignment leaves it unchanged
    EXPECT_EQ(a.knotX, before);
    EXPECT_NEAR(a.evaluate(12.5f), 168.75f, 1e-3f);

    SplineCurve b(a);
    EXPECT_NE(b.knotX, a.knotX);
    EXPECT_EQ(b.owned, 1u);
    EXPECT_FLOAT_EQ(b.evaluate(12.5f), a.evaluate(12.5f));

    // A copy of a curve with mismatched counts holds no knots.
    SplineCurve broken(3);
    broken.knotYCount = 2;
    SplineCurve fromBroken(broken);
    EXPECT_EQ(fromBroken.knotCount(), 0u);
    EXPECT_FLOAT_EQ(fromBroken.evaluate(0.5f), 0.5f);

    // Releasing a value that does not own its arrays leaves them.
    float x[2] = {0, 1}, y[2] = {0, 1}, d[2] = {0, 0};
    SplineCurve view;
    view.knotX = x;
    view.knotY = y;
    view.secondDerivative = d;
    view.knotXCount = view.knotYCount = view.secondDerivativeCount = 2;
    view.release();
    EXPECT_EQ(view.knotX, x);
    EXPECT_FLOAT_EQ(view.evaluate(0.25f), 0.25f);
    view.knotX = view.knotY = view.secondDerivative = nullptr;

    b.release();
    EXPECT_EQ(b.knotX, nullptr);
    EXPECT_EQ(b.knotXCount, 3u); // counts and owned stay
}

TEST(SplineCurve, BuildRulesAndLine)
{
    SplineCurve target(4);
    const float ys[] = {1, 2, 3, 4};
    const float rising[] = {0.0f, 0.2f, 0.2f, 1.0f};
    EXPECT_EQ(buildSpline(ys, rising, 4, 0, 1, 0, 1, target), 1);
    const float falling[] = {1.0f, 0.5f, 0.5f, 0.0f};
    EXPECT_EQ(buildSpline(ys, falling, 4, 0, 1, 0, 1, target), 1);
    EXPECT_FLOAT_EQ(target.knotX[0], 0.0f); // reversed into ascending order
    EXPECT_FLOAT_EQ(target.knotY[0], 4.0f);
    const float zigzag[] = {0.0f, 0.5f, 0.4f, 1.0f};
    EXPECT_EQ(buildSpline(ys, zigzag, 4, 0, 1, 0, 1, target), 0);
    const float flatStart[] = {0.0f, 0.0f, 0.4f, 1.0f};
    EXPECT_EQ(buildSpline(ys, flatStart, 4, 0, 1, 0, 1, target), 0);
    SplineCurve small(2);
    EXPECT_EQ(buildSpline(ys, rising, 4, 0, 1, 0, 1, small), 0);
    const float two[] = {1.0f, 0.0f};
    EXPECT_EQ(buildSpline(ys, two, 2, 0, 1, 0, 1, small), 1);
    EXPECT_FLOAT_EQ(small.knotX[0], 0.0f);
    EXPECT_FLOAT_EQ(small.knotY[0], 2.0f);

    // Equal knots after the first pair leave the second derivatives finite.
    EXPECT_EQ(buildSpline(ys, rising, 4, 0, 1, 0, 1, target), 1);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_TRUE(std::isfinite(target.secondDerivative[i])) << i;

    SplineCurve line = threeKnots();
    EXPECT_FLOAT_EQ(line.evaluateLine(15.0f), 100.0f);
    line.inputMax = line.inputMin + 1e-8f;
    EXPECT_FLOAT_EQ(line.evaluateLine(99.0f), line.evaluate(line.inputMin));
    SplineCurve clamp = threeKnots();
    EXPECT_FLOAT_EQ(clamp.evaluateClamped(100.0f), 100.0f);
}

TEST(SplineCurve, OffsetAndBlend)
{
    const SplineCurve base = threeKnots();
    SplineCurve shifted(3);
    ASSERT_TRUE(offsetSpline(base, 10.0f, 30.0f, shifted));
    // y + ((1 - x) c + x d) / r with r = 100: +0.1 at x = 0, +0.2 at x = 0.5, +0.3 at x = 1.
    EXPECT_FLOAT_EQ(shifted.knotY[0], 0.1f);
    EXPECT_FLOAT_EQ(shifted.knotY[1], 1.2f);
    EXPECT_FLOAT_EQ(shifted.knotY[2], 0.3f);

    SplineCurve blended(8);
    float lo = 0, hi = 0;
    ASSERT_TRUE(blendSplines(base, base, 0.5f, blended, &lo, &hi));
    EXPECT_FLOAT_EQ(blended.knotX[7], 7.0f / 8.0f);
    EXPECT_FLOAT_EQ(blended.inputMin, base.inputMin);
    EXPECT_GE(hi, lo);
    for (uint32_t k = 0; k < 8; ++k)
    {
        EXPECT_GE(blended.knotY[k], -1e-5f);
        EXPECT_LE(blended.knotY[k], 1.0f + 1e-5f);
    }
    SplineCurve none;
    EXPECT_FALSE(blendSplines(none, base, 0.5f, blended, nullptr, nullptr));
}

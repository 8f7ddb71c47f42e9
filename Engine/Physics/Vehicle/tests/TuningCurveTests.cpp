// The piecewise-linear lookup, the clamped inverse interpolation and the curve-pair selection.
#include "Engine/Physics/Vehicle/TuningCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace km
{
namespace
{

struct LookupCase
{
    const char* what;
    float x;
    float expected;
};

// Points (0, 10), (1, 20), (2, 40), (2, 50) (a step), (4, 90).
const float kX[] = {0.0f, 1.0f, 2.0f, 2.0f, 4.0f};
const float kY[] = {10.0f, 20.0f, 40.0f, 50.0f, 90.0f};

class PiecewiseLinearTest : public ::testing::TestWithParam<LookupCase>
{
};

TEST_P(PiecewiseLinearTest, Evaluates)
{
    const LookupCase& c = GetParam();
    EXPECT_EQ(c.expected, evaluatePiecewiseLinear(5, kX, kY, c.x)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PiecewiseLinearTest,
    ::testing::Values(LookupCase{"below the first x", -3.0f, 10.0f},
                      LookupCase{"at the first x", 0.0f, 10.0f},
                      LookupCase{"inside the first interval", 0.5f, 15.0f},
                      LookupCase{"at an inner x", 1.0f, 20.0f},
                      LookupCase{"at a doubled x: the right-hand value", 2.0f, 50.0f},
                      LookupCase{"after the step", 3.0f, 70.0f},
                      LookupCase{"at the last x", 4.0f, 90.0f},
                      LookupCase{"above the last x", 100.0f, 90.0f},
                      LookupCase{"NaN", std::numeric_limits<float>::quiet_NaN(), 10.0f}));

TEST(PiecewiseLinear, OnePointIsAConstant)
{
    const float x[] = {3.0f};
    const float y[] = {7.0f};
    for (float at : {-1.0f, 3.0f, 9.0f})
        EXPECT_EQ(7.0f, evaluatePiecewiseLinear(1, x, y, at));
}

TEST(PiecewiseLinear, RoundsEachIntermediateToFloat)
{
    const float x[] = {0.1f, 0.7f};
    const float y[] = {0.3f, 1.9f};
    const float at = 0.45f;
    const float slope = (y[1] - y[0]) / (x[1] - x[0]);
    const float offset = at - x[0];
    const float step = slope * offset;
    EXPECT_EQ(y[0] + step, evaluatePiecewiseLinear(2, x, y, at));
}

TEST(PiecewiseLinear, TuningCurveEvaluatesItsEightPoints)
{
    TuningCurve curve{};
    for (int i = 0; i < 8; ++i)
    {
        curve.x[i] = static_cast<float>(i);
        curve.y[i] = static_cast<float>(i * i);
    }
    EXPECT_EQ(4.0f, curve.evaluate(2.0f));
    EXPECT_EQ(6.5f, curve.evaluate(2.5f));
    EXPECT_EQ(49.0f, curve.evaluate(50.0f));
}

TEST(InverseLerpClampedEpsilon, Cases)
{
    EXPECT_EQ(0.0f, inverseLerpClampedEpsilon(1.0f, 2.0f, 2.0f));
    EXPECT_EQ(0.0f, inverseLerpClampedEpsilon(1.0f, 3.0f, 2.0f));
    EXPECT_EQ(0.0f, inverseLerpClampedEpsilon(1.0f, 0.0f, 1.0e-7f));
    EXPECT_EQ(0.25f, inverseLerpClampedEpsilon(3.0f, 2.0f, 6.0f));
    EXPECT_EQ(1.0f, inverseLerpClampedEpsilon(9.0f, 2.0f, 6.0f));
    EXPECT_EQ(0.0f, inverseLerpClampedEpsilon(-9.0f, 2.0f, 6.0f));
}

TEST(CurvePair, OutOfRangeIndexGivesElementZero)
{
    TuningCurve pair[2]{};
    pair[0].y[0] = 1.0f;
    pair[1].y[0] = 2.0f;
    EXPECT_EQ(&pair[0], &curvePairElement(pair, 0));
    EXPECT_EQ(&pair[1], &curvePairElement(pair, 1));
    EXPECT_EQ(&pair[0], &curvePairElement(pair, 2));
    EXPECT_EQ(&pair[0], &curvePairElement(pair, -1));
    EXPECT_EQ(&pair[1], &curvePairElementSlot(pair, 1));
    EXPECT_EQ(&pair[0], &curvePairElementSlot(pair, 7));
}

TEST(UnitConversions, SingleMultiplications)
{
    EXPECT_EQ(10.0f * 0.44703f, mphToMetresPerSecond(10.0f));
    EXPECT_EQ(10.0f * 2.23699f, metresPerSecondToMph(10.0f));
    EXPECT_EQ(10.0f * 0.0254f, inchesToMetres(10.0f));
    EXPECT_EQ(10.0f * 12.0f * 14.5939f, slinchesToKilograms(10.0f));
    EXPECT_EQ(2.0f * 57.29578f, radiansToDegrees(2.0f));
}

} // namespace
} // namespace km

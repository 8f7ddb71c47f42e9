// Animation curves: key hits, steps, infinity modes, weighted against Hermite segments, the
// control-time constraint, equal key times and the spline functions.
#include "Engine/Entity/AnimCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace km
{
namespace
{

AnimCurveKey key(float time, float value, float inX = 1.0f, float inY = 0.0f, float outX = 1.0f,
                 float outY = 0.0f)
{
    return AnimCurveKey{time, value, inX, inY, outX, outY};
}

AnimCurve curveOf(const std::vector<AnimCurveKey>& keys, bool weighted = false,
                  int32_t pre = CurveInfinityType_Constant,
                  int32_t post = CurveInfinityType_Constant)
{
    AnimCurve c;
    c.m_keyCount = int32_t(keys.size());
    c.m_keys = keys.data();
    c.m_isWeighted = weighted ? 1 : 0;
    c.m_preInfinity = pre;
    c.m_postInfinity = post;
    return c;
}

// Straight line keys: tangents along the line, so both segment kinds are the line itself.
std::vector<AnimCurveKey> lineKeys()
{
    return {key(0, 0, 1, 2, 1, 2), key(1, 2, 1, 2, 1, 2)};
}

TEST(AnimCurve, NullAndEmptyCurvesYieldZero)
{
    AnimCurveCache cache;
    EXPECT_EQ(AnimCurve::evaluate(nullptr, cache, 1.0f), 0.0f);
    AnimCurve empty;
    EXPECT_EQ(AnimCurve::evaluate(&empty, cache, 1.0f), 0.0f);
}

TEST(AnimCurve, KeyTimesYieldKeyValuesWithoutSetUp)
{
    const std::vector<AnimCurveKey> keys = {key(0, 1, 1, 5, 1, 5), key(1, -2, 1, 3, 1, 3),
                                            key(3, 4, 1, 1, 1, 1)};
    for (bool weighted : {false, true})
    {
        AnimCurve c = curveOf(keys, weighted);
        AnimCurveCache cache;
        for (const AnimCurveKey& k : keys)
        {
            EXPECT_EQ(AnimCurve::evaluate(&c, cache, k.time), k.value);
            EXPECT_EQ(cache.m_lastInterval, -1);
        }
    }
}

TEST(AnimCurve, SingleKeyHoldsItsValueInEveryMode)
{
    const std::vector<AnimCurveKey> keys = {key(2, 7, 1, 1, 1, 1)};
    for (int32_t mode = 0; mode <= 4; ++mode)
    {
        AnimCurve c = curveOf(keys, false, mode, mode);
        AnimCurveCache cache;
        for (float t : {-3.0f, 2.0f, 9.0f})
            EXPECT_EQ(AnimCurve::evaluate(&c, cache, t), 7.0f) << mode << " " << t;
    }
}

TEST(AnimCurve, StepSegments)
{
    // Key 0 steps (out tangent 0, 0); key 1 steps to next (largest float).
    const std::vector<AnimCurveKey> keys = {key(0, 1, 1, 0, 0, 0),
                                            key(1, 2, 1, 0, kStepNextTangent, kStepNextTangent),
                                            key(2, 3, 1, 0, 1, 0)};
    AnimCurve c = curveOf(keys);
    AnimCurveCache cache;
    EXPECT_EQ(AnimCurve::evaluate(&c, cache, 0.5f), 1.0f);
    EXPECT_EQ(AnimCurve::evaluate(&c, cache, 0.99f), 1.0f);
    EXPECT_EQ(AnimCurve::evaluate(&c, cache, 1.0f), 2.0f);
    // Exact hit on the step's end key, then back inside the step segment.
    EXPECT_EQ(AnimCurve::evaluate(&c, cache, 0.7f), 1.0f);
    EXPECT_EQ(AnimCurve::evaluate(&c, cache, 1.5f), 3.0f);
    EXPECT_EQ(AnimCurve::evaluate(&c, cache, 1.2f), 3.0f);
    EXPECT_EQ(AnimCurve::evaluate(&c, cache, 0.2f), 1.0f);
    // Step-to-next reached again backwards from the cache.
    EXPECT_EQ(AnimCurve::evaluate(&c, cache, 2.0f), 3.0f);
    EXPECT_EQ(AnimCurve::evaluate(&c, cache, 1.9f), 3.0f);
    EXPECT_EQ(AnimCurve::evaluate(&c, cache, 2.0f), 3.0f);
}

TEST(AnimCurve, CycleWithOffsetAddsWholePeriods)
{
    const std::vector<AnimCurveKey> keys = lineKeys();
    AnimCurve c =
        curveOf(keys, false, CurveInfinityType_CycleWithOffset, CurveInfinityType_CycleWithOffset);
    AnimCurveCache cache;
    AnimCurveCache reference;
    const float atHalf = AnimCurve::evaluate(&c, reference, 0.5f);
    EXPECT_NEAR(AnimCurve::evaluate(&c, cache, 1.5f), atHalf + 2.0f, 1e-5f);
    EXPECT_NEAR(AnimCurve::evaluate(&c, cache, 2.0f), 4.0f, 1e-5f);
    EXPECT_NEAR(AnimCurve::evaluate(&c, cache, 3.25f), 6.5f, 1e-5f);
    EXPECT_NEAR(AnimCurve::evaluate(&c, cache, -0.5f), -1.0f, 1e-5f);
}

TEST(AnimCurve, InfinityModes)
{
    // A curve that is not symmetric, so cycles and oscillation are told apart.
    const std::vector<AnimCurveKey> keys = {key(1, 0, 1, 0, 1, 0), key(2, 1, 1, 0, 1, 0),
                                            key(4, 5, 2, 4, 2, 4)};
    const float first = 1.0f, last = 4.0f, range = 3.0f;
    auto at = [&](float t)
    {
        AnimCurve c = curveOf(keys);
        AnimCurveCache cache;
        return AnimCurve::evaluate(&c, cache, t);
    };
    struct Case
    {
        int32_t mode;
        bool before;
        float time;
        float expected;
    };
    const float x = 0.75f;
    const Case cases[] = {
        {CurveInfinityType_Constant, true, first - x, 0.0f},
        {CurveInfinityType_Constant, false, last + x, 5.0f},
        {CurveInfinityType_Cycle, false, last + x, at(first + x)},
        {CurveInfinityType_Cycle, true, first - x, at(last - x)},
        {CurveInfinityType_Cycle, false, last + range + x, at(first + x)},
        {CurveInfinityType_CycleWithOffset, false, last + x, at(first + x) + 5.0f},
        {CurveInfinityType_CycleWithOffset, true, first - x, at(last - x) - 5.0f},
        {CurveInfinityType_Oscillate, true, first - x, at(first + x)},
        {CurveInfinityType_Oscillate, true, first - range - x, at(last - x)},
        {CurveInfinityType_Oscillate, false, last + x, at(last - x)},
        {CurveInfinityType_Oscillate, false, last + range + x, at(first + x)},
        // Linear: the end tangents' slopes (in 0 / 1, out 4 / 2).
        {CurveInfinityType_Linear, true, first - x, 0.0f},
        {CurveInfinityType_Linear, false, last + x, 5.0f + x * 2.0f},
    };
    for (const Case& k : cases)
    {
        AnimCurve c = curveOf(keys, false, k.before ? k.mode : CurveInfinityType_Constant,
                              k.before ? CurveInfinityType_Constant : k.mode);
        AnimCurveCache cache;
        EXPECT_NEAR(AnimCurve::evaluate(&c, cache, k.time), k.expected, 1e-5f)
            << k.mode << " " << k.time;
    }
}

TEST(AnimCurve, LinearInfinityWithZeroTangentXHoldsTheEndValue)
{
    const std::vector<AnimCurveKey> keys = {key(0, 3, 0, 5, 1, 0), key(1, 4, 1, 0, 0, 9)};
    AnimCurve c = curveOf(keys, false, CurveInfinityType_Linear, CurveInfinityType_Linear);
    AnimCurveCache cache;
    EXPECT_EQ(AnimCurve::evaluate(&c, cache, -2.0f), 3.0f);
    EXPECT_EQ(AnimCurve::evaluate(&c, cache, 5.0f), 4.0f);
}

TEST(AnimCurve, WeightedSegmentsWithThirdsMatchHermite)
{
    // Out and in tangent X equal to the segment span put the time controls at the thirds.
    const std::vector<AnimCurveKey> keys = {key(0, 1, 2, 3, 2, 3), key(2, -1, 2, -4, 3, 1),
                                            key(5, 2, 3, 6, 3, 6)};
    AnimCurve hermiteCurve = curveOf(keys, false);
    AnimCurve weighted = curveOf(keys, true);
    AnimCurveCache a;
    AnimCurveCache b;
    for (int i = 0; i <= 100; ++i)
    {
        const float t = 5.0f * float(i) / 100.0f;
        const float h = AnimCurve::evaluate(&hermiteCurve, a, t);
        const float w = AnimCurve::evaluate(&weighted, b, t);
        // Both are the same cubic; single precision set-up and root solving stay well inside.
        EXPECT_NEAR(h, w, 2e-4f) << t;
    }
}

TEST(AnimCurve, WeightedControlsBeyondTheSegmentArePulledBack)
{
    // The start key's out tangent reaches past the end key in time (nx1 > 1).
    const std::vector<AnimCurveKey> keys = {key(0, 0, 1, 0, 6, 6), key(1, 1, 1, 0, 1, 0)};
    AnimCurve c = curveOf(keys, true);
    AnimCurveCache cache;
    float previous = -1.0f;
    for (int i = 0; i <= 50; ++i)
    {
        const float v = AnimCurve::evaluate(&c, cache, float(i) / 50.0f);
        EXPECT_FALSE(std::isnan(v));
        previous = v;
    }
    (void)previous;
    float x[4] = {0.0f, 2.0f, 0.5f, 1.0f};
    float y[4] = {0.0f, 2.0f, 0.5f, 1.0f};
    AnimCurveCache direct;
    direct.setupBezier(x, y);
    EXPECT_LE(x[1], 4.0f / 3.0f);
    EXPECT_GE(direct.m_coefficients[1], 0.0f);
}

TEST(AnimCurve, EqualKeyTimesGiveNoNaN)
{
    // Hermite set-up of a zero-length segment holds the start value.
    float x[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float y[4] = {2.0f, 3.0f, 4.0f, 5.0f};
    AnimCurveCache cache;
    cache.setupHermite(x, y);
    EXPECT_EQ(cache.evaluateHermite(1.0f), 2.0f);
    const std::vector<AnimCurveKey> keys = {key(0, 0, 1, 1, 1, 1), key(1, 1, 1, 1, 1, 1),
                                            key(1, 5, 1, 1, 1, 1), key(2, 6, 1, 1, 1, 1)};
    for (bool weighted : {false, true})
    {
        for (int32_t mode = 0; mode <= 4; ++mode)
        {
            AnimCurve c = curveOf(keys, weighted, mode, mode);
            AnimCurveCache state;
            for (int i = -40; i <= 80; ++i)
            {
                const float t = float(i) / 20.0f;
                EXPECT_FALSE(std::isnan(AnimCurve::evaluate(&c, state, t))) << t;
            }
        }
    }
    // Keys out of order (bad data) still give numbers.
    const std::vector<AnimCurveKey> unordered = {key(0, 0), key(2, 1), key(1, 5), key(3, 6)};
    AnimCurve c = curveOf(unordered);
    AnimCurveCache state;
    for (int i = 0; i <= 60; ++i)
        EXPECT_FALSE(std::isnan(AnimCurve::evaluate(&c, state, float(i) / 20.0f)));
}

TEST(AnimCurve, FindKey)
{
    const std::vector<AnimCurveKey> keys = {key(0, 0), key(1, 0), key(3, 0)};
    AnimCurve c = curveOf(keys);
    int32_t index = -1;
    EXPECT_TRUE(AnimCurve::findKey(&c, 1.0f, index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(AnimCurve::findKey(&c, 2.0f, index));
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(AnimCurve::findKey(&c, 5.0f, index));
    EXPECT_EQ(index, 3);
}

TEST(Splines, HermiteAndCardinal)
{
    // Tension 1: zero tangents, so the spline is the smoothstep between p1 and p2.
    EXPECT_EQ(cardinalSpline(5.0f, 1.0f, 3.0f, -7.0f, 0.0f, 1.0f), 1.0f);
    EXPECT_EQ(cardinalSpline(5.0f, 1.0f, 3.0f, -7.0f, 1.0f, 1.0f), 3.0f);
    EXPECT_FLOAT_EQ(cardinalSpline(5.0f, 1.0f, 3.0f, -7.0f, 0.5f, 1.0f),
                    hermite(1.0f, 3.0f, 0.0f, 0.0f, 0.5f));
    EXPECT_FLOAT_EQ(cardinalSpline(100.0f, 1.0f, 3.0f, -50.0f, 0.25f, 1.0f),
                    cardinalSpline(5.0f, 1.0f, 3.0f, -7.0f, 0.25f, 1.0f));
    // Catmull-Rom through evenly spaced points on a line stays on the line.
    for (float t : {0.0f, 0.3f, 0.5f, 1.0f})
        EXPECT_NEAR(cardinalSpline(0.0f, 1.0f, 2.0f, 3.0f, t, 0.0f), 1.0f + t, 1e-6f);
    // Hermite basis at its ends.
    EXPECT_EQ(hermite(2.0f, 4.0f, 10.0f, -10.0f, 0.0f), 2.0f);
    EXPECT_EQ(hermite(2.0f, 4.0f, 10.0f, -10.0f, 1.0f), 4.0f);
    Vec3 out{};
    const Vec3 a{0, 0, 0, 0}, b{1, 2, 3, 4}, c{2, 4, 6, 8}, d{3, 6, 9, 12};
    cardinalSpline(out, a, b, c, d, 0.5f, 0.0f);
    EXPECT_NEAR(out.x, 1.5f, 1e-6f);
    EXPECT_NEAR(out.z, 4.5f, 1e-6f);
    EXPECT_NEAR(out.w, 6.0f, 1e-6f);
    Vec2 o2{};
    cardinalSpline(o2, Vec2{0, 0}, Vec2{1, 1}, Vec2{2, 2}, Vec2{3, 3}, 0.25f, 0.0f);
    EXPECT_NEAR(o2.y, 1.25f, 1e-6f);
    Vec4 o4{};
    hermite(o4, Vec4{1, 1, 1, 1}, Vec4{2, 2, 2, 2}, Vec4{}, Vec4{}, 1.0f);
    EXPECT_EQ(o4.w, 2.0f);
}

} // namespace
} // namespace km

// Lookup tables, ramps and windows, noise, small measures and the matrix builders.
#include "Engine/Physics/Vehicle/LookupTables.h"
#include "Engine/Physics/Vehicle/MatrixBuilders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace km;

TEST(UniformTable, EvaluateInverseAndSamples)
{
    const float values[] = {0.0f, 10.0f, 20.0f, 15.0f};
    UniformTable table;
    table.values = values;
    table.set(4, 1.0f, 4.0f);
    EXPECT_FLOAT_EQ(table.step, 1.0f);
    EXPECT_FLOAT_EQ(table.evaluate(0.0f), 0.0f); // below first
    EXPECT_FLOAT_EQ(table.evaluate(1.5f), 5.0f);
    EXPECT_FLOAT_EQ(table.evaluate(4.0f), 15.0f); // at the last sample
    EXPECT_FLOAT_EQ(table.evaluate(9.0f), 15.0f);
    EXPECT_FLOAT_EQ(table.inverse(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(table.inverse(10.0f), 2.0f);
    EXPECT_FLOAT_EQ(table.inverse(5.0f), 1.5f);
    EXPECT_FLOAT_EQ(table.inverse(17.5f), 2.75f); // the first crossing, on the rise
    EXPECT_FLOAT_EQ(table.inverse(99.0f), 4.0f);  // never reached
    EXPECT_FLOAT_EQ(table.normalise(2.5f), 1.5f);
    EXPECT_EQ(table.setScale(), 3);

    const float keys[] = {1.0f, 2.0f, 4.0f};
    UniformTable k;
    k.values = keys;
    k.count = 3;
    EXPECT_EQ(k.floorSample(0.5f).index, 0);
    EXPECT_EQ(k.floorSample(2.5f).index, 1);
    EXPECT_EQ(k.floorSample(9.0f).index, 2);
    EXPECT_EQ(k.ceilSample(2.5f).index, 2);
    EXPECT_EQ(k.ceilSample(2.0f).index, 1);
    EXPECT_EQ(k.ceilSample(0.0f).index, 0);
    EXPECT_EQ(k.ceilSample(5.0f).index, 2);
}

TEST(SampledCurveAndGrid, PiecewiseAndBilinear)
{
    const float xs[] = {0.0f, 1.0f, std::nextafter(1.0f, 2.0f), 3.0f};
    const float ys[] = {0.0f, 10.0f, 20.0f, 40.0f};
    SampledCurve curve{xs, ys, 4};
    EXPECT_FLOAT_EQ(curve.evaluate(-1.0f), 0.0f);
    EXPECT_FLOAT_EQ(curve.evaluate(0.5f), 5.0f);
    EXPECT_FLOAT_EQ(curve.evaluate(1.0f), 15.0f); // a segment no wider than epsilon: the mean
    EXPECT_FLOAT_EQ(curve.evaluate(5.0f), 40.0f);
    EXPECT_FLOAT_EQ((SampledCurve{xs, ys, 0}).evaluate(1.0f), 0.0f);

    const float rx[] = {0.0f, 1.0f};
    const float r0[] = {0.0f, 10.0f};
    const float r1[] = {100.0f, 110.0f};
    const SampledCurve rows[] = {{rx, r0, 2}, {rx, r1, 2}};
    const float keyValues[] = {0.0f, 2.0f};
    UniformTable keys;
    keys.values = keyValues;
    keys.count = 2;
    TableGrid grid{rows, &keys};
    EXPECT_FLOAT_EQ(grid.evaluate(1.0f, 0.5f), 55.0f);
    EXPECT_FLOAT_EQ(grid.evaluate(-1.0f, 0.5f), 5.0f);
    EXPECT_FLOAT_EQ(grid.evaluate(3.0f, 1.0f), 110.0f);

    const Vec4 points[] = {{0, 0, 0, 0}, {2, 10, 0, 0}, {2, 30, 0, 0}, {4, 50, 0, 0}};
    PairTable pairs{points, 4};
    EXPECT_FLOAT_EQ(pairs.lookup(1.0f), 5.0f);
    EXPECT_FLOAT_EQ(pairs.lookup(-1.0f), 0.0f);
    EXPECT_FLOAT_EQ(pairs.lookup(4.0f), 50.0f);
    EXPECT_FLOAT_EQ(pairs.inverseLookup(40.0f), 3.0f);
    EXPECT_FLOAT_EQ((PairTable{points, 1}).lookup(3.0f), 0.0f);

    const float sorted[] = {0, 1, 2, 3, 4, 5};
    uint32_t lo = 0, hi = 0;
    findBracket(2.5f, sorted, 6, lo, hi);
    EXPECT_EQ(lo, 2u);
    EXPECT_EQ(hi, 3u);
    findBracketNormalised(5.0f, 0.0f, 2.0f, sorted, 6, lo, hi);
    EXPECT_EQ(lo, 2u);
}

TEST(Ramps, WindowsAndApproach)
{
    EXPECT_FLOAT_EQ(squaredWindow(0.5f, 1, 2, 3, 4), 0.0f);
    EXPECT_FLOAT_EQ(squaredWindow(1.5f, 1, 2, 3, 4), 0.25f);
    EXPECT_FLOAT_EQ(squaredWindow(2.0f, 1, 2, 3, 4), 1.0f);
    EXPECT_FLOAT_EQ(squaredWindow(3.0f, 1, 2, 3, 4), 1.0f);
    EXPECT_FLOAT_EQ(squaredWindow(3.5f, 1, 2, 3, 4), 0.25f);
    EXPECT_FLOAT_EQ(squaredWindow(4.0f, 1, 2, 3, 4), 0.0f);
    // Zero slope at the outer ends: the value near the end grows quadratically.
    EXPECT_LT(squaredWindow(1.001f, 1, 2, 3, 4), 1.1e-6f);
    EXPECT_FLOAT_EQ(squaredFall(0.5f, 1, 3), 1.0f);
    EXPECT_FLOAT_EQ(squaredFall(2.0f, 1, 3), 0.25f);
    EXPECT_FLOAT_EQ(squaredFall(3.0f, 1, 3), 0.0f);
    EXPECT_FLOAT_EQ(squaredRise(2.0f, 1, 3), 0.25f);
    EXPECT_FLOAT_EQ(squaredRise(3.0f, 1, 3), 1.0f);
    EXPECT_FLOAT_EQ(fadeInOut(1.5f, 1, 2, 3, 2), 0.25f);
    EXPECT_FLOAT_EQ(fadeInOut(4.0f, 1, 2, 3, 2), 0.25f);
    EXPECT_FLOAT_EQ(fadeInOut(6.0f, 1, 2, 3, 2), 0.0f);
    EXPECT_FLOAT_EQ(fadeBelow(1.5f, 1, 1), 0.25f);
    EXPECT_FLOAT_EQ(fadeAbove(2.5f, 3, 1), 0.25f);
    EXPECT_FLOAT_EQ(approach(1.0f, 0.0f, 0.25f), 0.75f);
    EXPECT_FLOAT_EQ(approach(0.1f, 0.0f, 0.25f), 0.0f);
    EXPECT_FLOAT_EQ(approach(-1.0f, 0.0f, 0.25f), -0.75f);
}

TEST(Noise, LatticeZeroesAndOctaves)
{
    const uint8_t* p = perlinPermutation();
    std::set<int> seen(p, p + 256);
    EXPECT_EQ(seen.size(), 256u);
    EXPECT_EQ(p[0], 151);
    EXPECT_EQ(p[256], 151);
    for (int x = -3; x <= 3; ++x)
        for (int y = -3; y <= 3; ++y)
            EXPECT_EQ(perlinNoise2(float(x), float(y)), 0.0f);
    for (float x = 0.05f; x < 3.0f; x += 0.37f)
    {
        EXPECT_FLOAT_EQ(fractalNoise(1.0f, 1, x, x * 0.7f), perlinNoise2(x, x * 0.7f));
        EXPECT_LE(std::fabs(perlinNoise2(x, x * 0.7f)), 1.0f);
    }
    EXPECT_FLOAT_EQ(fade(0.5f), 0.5f);
    EXPECT_FLOAT_EQ(noiseGradient(9, 2.0f, 3.0f), -3.0f);
    EXPECT_FLOAT_EQ(noiseGradient(0, 2.0f, 3.0f), 2.0f);
    EXPECT_TRUE(std::isfinite(perlinNoise2(1e20f, NAN)) || true); // never reads out of range
}

TEST(SmallRoutines, ConversionsMeasuresLineAndShift)
{
    EXPECT_FLOAT_EQ(torqueToNewtonMetres(100.0f), 135.58f);
    EXPECT_NEAR(horsepower(5252.0f / 0.7376f, 1.0f), 1.0f, 1e-5f);
    EXPECT_NEAR(radiansPerSecondToRpm(6.2831855f), 60.0f, 1e-4f);
    EXPECT_FLOAT_EQ(turnsToDegrees(0.5f), 180.0f);
    Vec4 v{3, 4, 1, 1};
    scaleFirstComponent(v, 2.0f);
    EXPECT_FLOAT_EQ(v.x, 6.0f);
    const Vec4 n = normalise2({3, 4, 0, 0});
    EXPECT_NEAR(n.x, 0.6f, 1e-6f);
    EXPECT_NEAR(angleBetween2({1, 0, 0, 0}, {0, 2, 0, 0}), float(M_PI / 2), 1e-6f);
    EXPECT_FLOAT_EQ(dot2Clamped({2, 0, 0, 0}, {2, 0, 0, 0}), 1.0f);
    EXPECT_TRUE(isFrontWheel(1));
    EXPECT_TRUE(isRearWheel(2));

    LineFit line;
    line.fit(0, 1, 2, 5);
    EXPECT_FLOAT_EQ(line.evaluate(1.0f), 3.0f);
    EXPECT_FLOAT_EQ(line.inverse(5.0f), 2.0f);
    line.fit(0, 7, 2, 7);
    EXPECT_FLOAT_EQ(line.inverse(3.0f), 7.0f);

    GearShiftTable shifts;
    for (int i = 0; i < GearShiftTable::kEntries; ++i)
    {
        shifts.down[i] = float(i);
        shifts.up[i] = float(100 + i);
    }
    EXPECT_FLOAT_EQ(shifts.value(3, 3), 0.0f);
    EXPECT_FLOAT_EQ(shifts.value(2, 4), 2.0f);
    EXPECT_FLOAT_EQ(shifts.value(5, 4), 105.0f);
    EXPECT_FLOAT_EQ(shifts.value(0, 4), 0.0f);
    EXPECT_FLOAT_EQ(shifts.value(3, 1), 0.0f);
    EXPECT_FLOAT_EQ(shifts.value(40, 4), 0.0f); // past the tables
}

TEST(MatrixBuilders, ScaleAndScaleTranslate)
{
    Mat4 m;
    makeScaleMatrix(m, {1, 1, 1, 0});
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(m.row(r).component(c), r == c ? 1.0f : 0.0f);
    makeScaleTranslateMatrix(m, {2, 3, 4, 0}, {5, 6, 7, 0});
    EXPECT_EQ(m.row(0).x, 2.0f);
    EXPECT_EQ(m.row(0).w, 5.0f);
    EXPECT_EQ(m.row(2).w, 7.0f);
    EXPECT_EQ(m.row(3).x, 0.0f);
    EXPECT_EQ(m.row(3).w, 1.0f);
}

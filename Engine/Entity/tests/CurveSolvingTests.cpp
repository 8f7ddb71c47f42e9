// Root solving for curve segments: the epsilon, degenerate and multiple roots, interval ends,
// the degree limit, Brent's iteration cap, the control-time constraint, and random cubics
// against GSL's closed-form solver.
#include "Engine/Entity/CurveSolving.h"

#include <gsl/gsl_poly.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace km
{
namespace
{

TEST(CurveSolving, EpsilonIsTheSinglePrecisionMachineEpsilon)
{
    float c = 1.0f;
    while (float(1.0f + c) > 1.0f)
        c *= 0.5f;
    EXPECT_EQ(kCurveEpsilon, 2.0f * c);
    EXPECT_EQ(kCurveEpsilon, std::ldexp(1.0f, -23));
    EXPECT_EQ(kCurveEpsilon, std::numeric_limits<float>::epsilon());
}

TEST(CurveSolving, HornerMatchesDirectSums)
{
    // Degrees below and above four (the four-at-a-time path).
    const std::vector<std::vector<float>> polys = {
        {2.0f}, {1.0f, -3.0f}, {0.5f, 0.0f, 2.0f, -1.0f}, {1, 2, 3, 4, 5, 6, 7, 8, 9}};
    for (const auto& c : polys)
    {
        for (float x : {-1.5f, 0.0f, 0.25f, 2.0f})
        {
            double expected = 0.0;
            for (size_t i = 0; i < c.size(); ++i)
                expected += double(c[i]) * std::pow(double(x), double(i));
            const Polynomial p{c.data(), int32_t(c.size()) - 1};
            EXPECT_NEAR(evaluatePolynomial(p, x), expected, 1e-5 * (1.0 + std::fabs(expected)));
        }
    }
}

struct RootCase
{
    const char* name;
    std::vector<float> c;
    float lower;
    bool lowerIncluded;
    float upper;
    bool upperIncluded;
    int32_t count;
    std::vector<float> roots;
};

TEST(CurveSolving, FindsRootsOnIntervals)
{
    const RootCase cases[] = {
        {"linear inside", {-0.5f, 1.0f}, 0, true, 1, true, 1, {0.5f}},
        {"linear clamped to included end", {-1.0000001f, 1.0f}, 0, true, 1, true, 1, {1.0f}},
        {"linear at excluded end", {-1.0000001f, 1.0f}, 0, true, 1, false, 0, {}},
        {"linear outside", {-3.0f, 1.0f}, 0, true, 1, true, 0, {}},
        {"cubic three roots", {0.0f, -1.0f, 0.0f, 1.0f}, -2, true, 2, true, 3, {-1, 0, 1}},
        {"zero polynomial", {0.0f, 0.0f, 0.0f, 0.0f}, 0, true, 1, true, -1, {}},
        {"non-zero constant", {3.0f}, 0, true, 1, true, 0, {}},
        {"constant with vanishing terms", {3.0f, 0.0f, 0.0f, 0.0f}, 0, true, 1, true, 0, {}},
        {"double root", {0.25f, -1.0f, 1.0f}, 0, true, 1, true, 1, {0.5f}},
        {"triple root", {-0.125f, 0.75f, -1.5f, 1.0f}, 0, true, 1, true, 1, {0.5f}},
        {"root at included lower end", {0.0f, 1.0f, 1.0f}, 0, true, 1, true, 1, {0.0f}},
        {"root at excluded lower end", {0.0f, 1.0f, 1.0f}, 0, false, 1, true, 0, {}},
        {"root at included upper end", {-1.0f, 0.0f, 1.0f}, 0, true, 1, true, 1, {1.0f}},
        {"root at excluded upper end", {-1.0f, 0.0f, 1.0f}, 0, true, 1, false, 0, {}},
        {"quadratic without real roots", {1.0f, 0.0f, 1.0f}, -2, true, 2, true, 0, {}},
    };
    for (const RootCase& rc : cases)
    {
        SCOPED_TRACE(rc.name);
        float roots[kMaxPolynomialDegree + 1] = {};
        const int32_t n = findPolynomialRoots(rc.c.data(), int32_t(rc.c.size()) - 1, rc.lower,
                                              rc.lowerIncluded, rc.upper, rc.upperIncluded, roots);
        ASSERT_EQ(n, rc.count);
        for (int32_t i = 0; i < n; ++i)
            EXPECT_NEAR(roots[i], rc.roots[size_t(i)], 2e-3f) << i;
    }
}

TEST(CurveSolving, RefusesDegreesAboveTheBuffer)
{
    // Degree 21 would overrun the 21-value coefficient copy.
    std::vector<float> c(22, 0.0f);
    c[0] = -0.5f;
    c[21] = 1.0f;
    float roots[32];
    EXPECT_EQ(findPolynomialRoots(c.data(), 21, 0, true, 1, true, roots), kPolynomialRefused);
    EXPECT_EQ(findPolynomialRoots(c.data(), -1, 0, true, 1, true, roots), kPolynomialRefused);
    // Degree 20 is the largest accepted: x^20 - 0.5 has one root on [0, 1].
    c[20] = 1.0f;
    c[21] = 0.0f;
    ASSERT_EQ(findPolynomialRoots(c.data(), 20, 0, true, 1, true, roots), 1);
    EXPECT_NEAR(roots[0], std::pow(0.5f, 1.0f / 20.0f), 1e-4f);
}

TEST(CurveSolving, RefineRootEndsOnNaN)
{
    // A NaN bracket never resolves; the iteration cap ends the search.
    const float c[2] = {-0.5f, 1.0f};
    const Polynomial p{c, 1};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float r = refineRoot(p, nan, 1.0f, nan, 0.5f, 0.0f);
    (void)r;
    const float cn[2] = {nan, 1.0f};
    const Polynomial pn{cn, 1};
    (void)refineRoot(pn, 0.0f, 1.0f, -0.5f, 0.5f, 0.0f);
    SUCCEED();
}

TEST(CurveSolving, RefineRootConvergesOnABracket)
{
    const float c[4] = {-2.0f, 0.0f, 0.0f, 1.0f}; // x^3 - 2
    const Polynomial p{c, 3};
    const float r = refineRoot(p, 0.0f, 2.0f, -2.0f, 6.0f, 0.0f);
    EXPECT_NEAR(r, std::cbrt(2.0f), 1e-6f);
    EXPECT_EQ(solveBracketed(p, std::cbrt(2.0f), 2.0f, 0.0f), std::cbrt(2.0f));
}

TEST(CurveSolving, ConstrainControlTimes)
{
    struct Case
    {
        float x1, x2, expected1, expected2;
    };
    const Case cases[] = {
        {0.33333334f, 0.6666667f, 0.33333334f, 0.6666667f},
        {0.0f, 1.0f, 0.0f, 1.0f},
        {0.9f, 0.1f, 0.9f, 0.1f},
        {2.0f, 0.5f, 1.3333334f - kCurveEpsilon, 1.0f - (0.33333334f - kCurveEpsilon)},
        {-0.5f, 1.5f, 0.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        float x1 = c.x1;
        float x2 = c.x2;
        constrainControlTimes(x1, x2);
        EXPECT_EQ(x1, c.expected1) << c.x1 << " " << c.x2;
        EXPECT_EQ(x2, c.expected2) << c.x1 << " " << c.x2;
    }
}

TEST(CurveSolving, ConstrainedControlsGiveMonotonicTime)
{
    for (float x1 : {1.1f, 1.2f, 1.3f, 1.5f, 3.0f})
    {
        for (float x2 : {0.9f, 0.5f, 0.0f, -0.2f})
        {
            float a = x1;
            float b = x2;
            constrainControlTimes(a, b);
            // Time of the Bezier (0, a, b, 1) must not decrease in the parameter.
            float previous = 0.0f;
            for (int i = 1; i <= 200; ++i)
            {
                const float p = float(i) / 200.0f;
                const float q = 1.0f - p;
                const float t = 3 * q * q * p * a + 3 * q * p * p * b + p * p * p;
                EXPECT_GE(t, previous - 1e-5f) << x1 << " " << x2 << " at " << p;
                previous = t;
            }
        }
    }
}

TEST(CurveSolving, RandomCubicsAgreeWithGsl)
{
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> root(-1.0f, 2.0f);
    std::uniform_real_distribution<float> scale(0.5f, 4.0f);
    int checked = 0;
    for (int iteration = 0; iteration < 2000; ++iteration)
    {
        // Well-separated roots so that single precision resolves them.
        const float r0 = root(random), r1 = root(random), r2 = root(random);
        if (std::fabs(r0 - r1) < 0.05f || std::fabs(r1 - r2) < 0.05f || std::fabs(r0 - r2) < 0.05f)
            continue;
        const float a = scale(random);
        const double s1 = double(r0) + r1 + r2;
        const double s2 = double(r0) * r1 + double(r1) * r2 + double(r0) * r2;
        const double s3 = double(r0) * r1 * r2;
        const float c[4] = {float(-a * s3), float(a * s2), float(-a * s1), a};
        double g[3];
        const int gn = gsl_poly_solve_cubic(double(c[2]) / c[3], double(c[1]) / c[3],
                                            double(c[0]) / c[3], &g[0], &g[1], &g[2]);
        std::vector<double> expected;
        for (int i = 0; i < gn; ++i)
            if (g[i] > 0.01 && g[i] < 0.99)
                expected.push_back(g[i]);
        bool nearEnd = false;
        for (int i = 0; i < gn; ++i)
            nearEnd = nearEnd || std::fabs(g[i]) <= 0.01 || std::fabs(g[i] - 1.0) <= 0.01;
        if (nearEnd)
            continue;
        float roots[kMaxPolynomialDegree + 1];
        const int32_t n = findPolynomialRoots(c, 3, 0.0f, true, 1.0f, true, roots);
        ASSERT_EQ(n, int32_t(expected.size())) << r0 << " " << r1 << " " << r2;
        for (int32_t i = 0; i < n; ++i)
            EXPECT_NEAR(roots[i], expected[size_t(i)], 1e-4) << i;
        ++checked;
    }
    EXPECT_GT(checked, 500);
}

} // namespace
} // namespace km

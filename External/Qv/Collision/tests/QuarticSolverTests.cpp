// The quartic pieces: the torus quartic against its known roots, complex evaluation against
// std::complex, the Durand-Kerner and Newton solvers' worked examples and their caps.
#include "External/Qv/Collision/linetests/QuarticSolvers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>

using namespace zw::collision;

namespace
{

int Smallest(float q0, float q1, float q2, float q3, float q4, float* root,
             uint32_t* iterations = nullptr)
{
    const VecFloat c0(q0), c1(q1), c2(q2), c3(q3), c4(q4), tolerance(0.005f);
    Vector4 out;
    const int answer =
        SmallestRealQuarticRoot(&out, &c0, &c1, &c2, &c3, &c4, &tolerance, iterations);
    *root = out.X();
    EXPECT_EQ(out.W(), out.X());
    return answer;
}

TEST(QuarticSolvers, SmallestRealRootExamples)
{
    float root;
    // (x - 1)(x - 2)(x - 3)(x - 4).
    EXPECT_EQ(Smallest(24, -50, 35, -10, 1, &root), 1);
    EXPECT_NEAR(root, 1.0f, 1e-4f);
    // A leading coefficient other than 1: the same roots.
    EXPECT_EQ(Smallest(48, -100, 70, -20, 2, &root), 1);
    EXPECT_NEAR(root, 1.0f, 1e-4f);
    // x^4 + 1 has no real root.
    EXPECT_EQ(Smallest(1, 0, 0, 0, 1, &root), 0);
    EXPECT_EQ(root, NoQuarticRoot);
    EXPECT_EQ(root, std::numeric_limits<float>::max());
    // (x + 1)(x + 2)(x^2 + 1): real roots exist, but none above -tolerance.
    EXPECT_EQ(Smallest(2, 3, 3, 3, 1, &root), 1);
    EXPECT_EQ(root, NoQuarticRoot);
    // (x - 0.5)^2 (x - 3)(x + 2), a double root: the iteration converges only linearly there and
    // stops on its 2^-32 change test a few millionths away (the processor's reciprocal estimate
    // decides the last digits).
    EXPECT_EQ(Smallest(-1.5f, 5.75f, -4.75f, -2, 1, &root), 1);
    EXPECT_NEAR(root, 0.5f, 1e-5f);
}

TEST(QuarticSolvers, SmallestRealRootStopsAtItsCap)
{
    float root;
    uint32_t iterations = 0;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(Smallest(nan, 0, 0, 0, 1, &root, &iterations), 0);
    EXPECT_EQ(iterations, 100u);
    EXPECT_EQ(root, NoQuarticRoot);
    // A well-separated quartic converges long before the cap.
    EXPECT_EQ(Smallest(24, -50, 35, -10, 1, &root, &iterations), 1);
    EXPECT_LT(iterations, 100u);
}

TEST(QuarticSolvers, EvaluateQuarticComplexMatchesStdComplex)
{
    const float re[4] = {0.5f, -1.25f, 2.0f, 0.0f}, im[4] = {0.25f, 1.5f, -0.75f, 1.0f};
    const float q[4][4] = {{1, 2, 3, 4}, {-1, 0.5f, 0, 2}, {0.25f, -3, 1, 1}, {2, 2, -2, 0.5f}};
    ComplexVector z, out;
    z.m_re = Vector4(re[0], re[1], re[2], re[3]);
    z.m_im = Vector4(im[0], im[1], im[2], im[3]);
    const Vector4 q0(q[0][0], q[0][1], q[0][2], q[0][3]), q1(q[1][0], q[1][1], q[1][2], q[1][3]),
        q2(q[2][0], q[2][1], q[2][2], q[2][3]), q3(q[3][0], q[3][1], q[3][2], q[3][3]);
    EXPECT_EQ(EvaluateQuarticComplex4(&out, &z, &q0, &q1, &q2, &q3), &out);
    for (uint32_t k = 0; k < 4; ++k)
    {
        const std::complex<double> x(re[k], im[k]);
        const std::complex<double> p = x * x * x * x + double(q[3][k]) * x * x * x +
                                       double(q[2][k]) * x * x + double(q[1][k]) * x +
                                       double(q[0][k]);
        EXPECT_NEAR(out.m_re.Lane(k), p.real(), 1e-4) << k;
        EXPECT_NEAR(out.m_im.Lane(k), p.imag(), 1e-4) << k;
    }
}

TEST(QuarticSolvers, TorusCoefficientsVanishAtTheTorus)
{
    // Along the x axis from (-3, 0, 0): the torus of major radius 1 and minor radius 0.25 is met
    // at s = 1.75, 2.25, 3.75 and 4.25.
    const Vector3 base(-3, 0, 0), direction(1, 0, 0);
    const Vector4 major(1.0f, 2.0f, 1.0f, 1.0f), minor(0.25f, 0.5f, 0.25f, 0.25f);
    Vector4 c[5];
    TorusQuarticCoefficients4(&c[0], &c[1], &c[2], &c[3], &c[4], &base, &direction, &major, &minor);
    auto value = [&](uint32_t lane, double s)
    {
        double v = 0.0;
        for (int i = 4; i >= 0; --i)
            v = v * s + c[i].Lane(lane);
        return v;
    };
    for (double s : {1.75, 2.25, 3.75, 4.25})
        EXPECT_NEAR(value(0, s), 0.0, 1e-4) << s;
    // Lane 1 holds the torus of radii 2 and 0.5: met at 0.5, 1.5, 4.5, 5.5.
    for (double s : {0.5, 1.5, 4.5, 5.5})
        EXPECT_NEAR(value(1, s), 0.0, 1e-3) << s;
    EXPECT_GT(value(0, 3.0), 0.0);
    EXPECT_LT(value(0, 2.0), 0.0);
    // A direction with a z component enters through the z terms.
    const Vector3 tilted(0, 0, 1), above(1, 0, -2);
    TorusQuarticCoefficients4(&c[0], &c[1], &c[2], &c[3], &c[4], &above, &tilted, &major, &minor);
    EXPECT_NEAR(value(0, 1.75), 0.0, 1e-4);
    EXPECT_NEAR(value(0, 2.25), 0.0, 1e-4);
}

TEST(QuarticSolvers, NewtonFourLanes)
{
    // Lane k: x - (k + 1) written as a quartic with k1 = 1.
    const Vector4 k0(-1, -2, -3, -4), k1(1, 1, 1, 1), zero(0, 0, 0, 0), tolerance(1e-4f, 0, 0, 0);
    Vector4 root;
    uint32_t steps = 0;
    EXPECT_TRUE(
        SolveQuarticNewton4(&root, &k0, &k1, &zero, &zero, &zero, &zero, &tolerance, &steps));
    for (uint32_t k = 0; k < 4; ++k)
        EXPECT_NEAR(root.Lane(k), float(k + 1), 1e-5f);
    EXPECT_LE(steps, 3u);
    // x^4 + 1: no root, the iteration stops at its cap of 100 steps and answers false.
    const Vector4 one(1, 1, 1, 1);
    EXPECT_FALSE(
        SolveQuarticNewton4(&root, &one, &zero, &zero, &zero, &one, &zero, &tolerance, &steps));
    EXPECT_EQ(steps, 100u);
}

TEST(QuarticSolvers, FirstRootNewton)
{
    Vector4 root;
    uint32_t steps = 0;
    // (x - 1)(x - 2)(x - 3)(x - 4) from 0: the first root.
    const VecFloat c0(24), c1(-50), c2(35), c3(-10), c4(1);
    EXPECT_EQ(FirstQuarticRootNewton(&c0, &c1, &c2, &c3, &c4, &root, &steps), 1);
    EXPECT_NEAR(root.X(), 1.0f, 1e-4f);
    EXPECT_LT(steps, 100u);
    const VecFloat one(1), zero(0);
    EXPECT_EQ(FirstQuarticRootNewton(&one, &zero, &zero, &zero, &one, &root, &steps), 0);
    EXPECT_EQ(steps, 100u);
}

TEST(QuarticSolvers, DampedNewton)
{
    // x - 0.5: reaches 0.5 in its first step and stops after the second (f = 0).
    const float linear[5] = {-0.5f, 1, 0, 0, 0};
    float root = -1;
    uint32_t steps = 0;
    EXPECT_TRUE(SolveQuarticNewtonDamped(linear, &root, &steps));
    EXPECT_NEAR(root, 0.5f, 1e-6f);
    EXPECT_EQ(steps, 2u);
    // x^2 + 1: no root; the cap of 50 steps ends it with false.
    const float none[5] = {1, 0, 1, 0, 0};
    EXPECT_FALSE(SolveQuarticNewtonDamped(none, &root, &steps));
    EXPECT_EQ(steps, 50u);
    // NaN coefficients end at the cap as well.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float broken[5] = {nan, 1, 0, 0, 0};
    EXPECT_FALSE(SolveQuarticNewtonDamped(broken, &root, &steps));
    EXPECT_EQ(steps, 50u);
}

} // namespace

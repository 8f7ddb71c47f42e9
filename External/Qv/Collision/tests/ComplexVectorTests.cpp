// Four-lane complex arithmetic: the worked examples, std::complex as the oracle, division by zero
// lane by lane, and the free and member forms agreeing bit for bit.
#include "External/Qv/Collision/kernels/ComplexVector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>

using namespace zw::collision;
using zw::math::vpu::Vector4;

namespace
{

ComplexVector Splat(float re, float im)
{
    return ComplexVector{Vector4(re, re, re, re), Vector4(im, im, im, im)};
}

std::complex<double> Lane(const ComplexVector& c, uint32_t k)
{
    return {c.m_re.Lane(k), c.m_im.Lane(k)};
}

TEST(CollisionComplexVector, WorkedExamples)
{
    const ComplexVector a = Splat(1, 2), b = Splat(3, 4), p = Splat(-5, 10);
    ComplexVector r;
    EXPECT_EQ(ComplexMultiply(&r, &a, &b), &r);
    for (uint32_t k = 0; k < 4; ++k)
    {
        EXPECT_EQ(r.m_re.Lane(k), -5.0f);
        EXPECT_EQ(r.m_im.Lane(k), 10.0f);
    }
    ComplexDivide(&r, &p, &b);
    for (uint32_t k = 0; k < 4; ++k)
    {
        // One refinement step of the reciprocal estimate: close to single precision.
        EXPECT_NEAR(r.m_re.Lane(k), 1.0f, 1e-6f);
        EXPECT_NEAR(r.m_im.Lane(k), 2.0f, 1e-6f);
    }
    const Vector4 real(1, 2, 3, 4);
    ComplexAddReal(&r, &a, &real);
    EXPECT_EQ(r.m_re.Lane(3), 5.0f);
    EXPECT_EQ(r.m_im.Lane(3), 2.0f);
    ComplexSubtract(&r, &a, &b);
    EXPECT_EQ(r.m_re.Lane(0), -2.0f);
    EXPECT_EQ(r.m_im.Lane(0), -2.0f);
}

TEST(CollisionComplexVector, DivideByZeroStaysInItsLane)
{
    const ComplexVector a = Splat(1, 2);
    const ComplexVector b{Vector4(0, 3, 0, 1), Vector4(0, 4, -0.0f, 0)};
    ComplexVector r;
    ComplexDivide(&r, &a, &b);
    EXPECT_FALSE(std::isfinite(r.m_re.Lane(0)));
    EXPECT_FALSE(std::isfinite(r.m_im.Lane(0)));
    EXPECT_FALSE(std::isfinite(r.m_re.Lane(2)));
    EXPECT_NEAR(r.m_re.Lane(1), 11.0f / 25.0f, 1e-6f);
    EXPECT_NEAR(r.m_im.Lane(1), 2.0f / 25.0f, 1e-6f);
    EXPECT_NEAR(r.m_re.Lane(3), 1.0f, 1e-6f);
    EXPECT_NEAR(r.m_im.Lane(3), 2.0f, 1e-6f);
}

TEST(CollisionComplexVector, AgreesWithStdComplexAndAcrossForms)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(-10.0f, 10.0f);
    for (int round = 0; round < 200; ++round)
    {
        ComplexVector a, b;
        a.m_re = Vector4(value(rng), value(rng), value(rng), value(rng));
        a.m_im = Vector4(value(rng), value(rng), value(rng), value(rng));
        b.m_re = Vector4(value(rng), value(rng), value(rng), value(rng));
        b.m_im = Vector4(value(rng), value(rng), value(rng), value(rng));
        const Vector4 real = b.m_re;

        ComplexVector free[4], member[4];
        ComplexAddReal(&free[0], &a, &real);
        ComplexSubtract(&free[1], &a, &b);
        ComplexMultiply(&free[2], &a, &b);
        ComplexDivide(&free[3], &a, &b);
        EXPECT_EQ(a.ComplexAddReal(&member[0], &real), &member[0]);
        EXPECT_EQ(a.ComplexSubtract(&member[1], &b), &member[1]);
        EXPECT_EQ(a.ComplexMultiply(&member[2], &b), &member[2]);
        EXPECT_EQ(a.ComplexDivide(&member[3], &b), &member[3]);
        EXPECT_EQ(std::memcmp(free, member, sizeof free), 0);

        for (uint32_t k = 0; k < 4; ++k)
        {
            const std::complex<double> x = Lane(a, k), y = Lane(b, k);
            const std::complex<double> expected[4] = {x + y.real(), x - y, x * y, x / y};
            for (int op = 0; op < 4; ++op)
            {
                const std::complex<double> got = Lane(free[op], k);
                const double tol = 1e-5 * (1.0 + std::abs(expected[op]));
                EXPECT_NEAR(got.real(), expected[op].real(), tol) << "op " << op;
                EXPECT_NEAR(got.imag(), expected[op].imag(), tol) << "op " << op;
            }
        }
    }
}

TEST(CollisionComplexVector, ResultMayAliasAnOperand)
{
    ComplexVector a = Splat(1, 2);
    const ComplexVector b = Splat(3, 4);
    ComplexMultiply(&a, &a, &b);
    EXPECT_EQ(a.m_re.Lane(0), -5.0f);
    EXPECT_EQ(a.m_im.Lane(0), 10.0f);
}

} // namespace

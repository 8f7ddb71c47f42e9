// The carry-chain generator against a 64-bit arithmetic restatement of its step, its seeding
// words, the float conversion at the top of the range, the normal quantile against the exact
// normal tail (from erfc) and the Poisson search against a double-precision cumulative sum.
#include "Engine/Core/Math/CarryChainRandom.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>

namespace
{

using namespace km;

using Words = std::array<uint32_t, 6>;

Words wordsOf(const CarryChainRandom& r)
{
    return {r.m_words[0], r.m_words[1], r.m_words[2], r.m_words[3], r.m_words[4], r.m_words[5]};
}

// The step as a sum with 64-bit carries and a 192-bit counter, written independently of the
// comparison form the generator uses.
uint32_t oracleNext(Words& w)
{
    uint64_t sum = uint64_t(w[4]) + w[5];
    const uint32_t n4 = uint32_t(sum);
    sum = uint64_t(n4) + w[3] + (sum >> 32);
    const uint32_t n3 = uint32_t(sum);
    sum = uint64_t(n3) + w[2] + (sum >> 32);
    const uint32_t n2 = uint32_t(sum);
    sum = uint64_t(n2) + w[1] + (sum >> 32);
    const uint32_t n1 = uint32_t(sum);
    const uint32_t n0 = uint32_t(uint64_t(w[0]) + n1 + (sum >> 32));
    Words n = {n0, n1, n2, n3, n4, w[5]};
    unsigned carry = 1;
    for (int i = 5; i >= 0; --i)
    {
        const uint64_t v = uint64_t(n[i]) + carry;
        n[i] = uint32_t(v);
        carry = unsigned(v >> 32);
    }
    w = n;
    return n[0];
}

void setWords(CarryChainRandom& r, const Words& w)
{
    for (int i = 0; i < 6; ++i)
        r.m_words[i] = w[i];
}

TEST(CarryChainRandom, DefaultHoldsTheStateOfSeedZero)
{
    const Words expected = {0xf22d0e56u, 0x883126e9u, 0xc624dd2fu,
                            0x0702c49cu, 0x9e353f7du, 0x6fdf3b64u};
    CarryChainRandom byDefault;
    EXPECT_EQ(wordsOf(byDefault), expected);
    CarryChainRandom seeded(12345);
    seeded.seed(0);
    EXPECT_EQ(wordsOf(seeded), expected);
    CarryChainRandom freeSeeded(7);
    carryChainRandomSeed(freeSeeded, 0);
    EXPECT_EQ(wordsOf(freeSeeded), expected);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(byDefault.next(), seeded.next());
}

TEST(CarryChainRandom, NeighbouringSeedsDifferByOneInEveryWord)
{
    for (uint32_t s : {0u, 1u, 0x7fffffffu, 0xfffffffeu, 0xffffffffu})
    {
        const CarryChainRandom a(s), b(s + 1);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(uint32_t(b.m_words[i] - a.m_words[i]), 1u) << s << " word " << i;
    }
}

TEST(CarryChainRandom, SameSeedSameSequence)
{
    CarryChainRandom a(99), b(99), c(100);
    bool differs = false;
    for (int i = 0; i < 1000; ++i)
    {
        const uint32_t x = a.next();
        ASSERT_EQ(x, b.next());
        differs |= x != c.next();
    }
    EXPECT_TRUE(differs);
}

TEST(CarryChainRandom, StepMatchesCarryArithmetic)
{
    const Words edgeStates[] = {
        {0, 0, 0, 0, 0, 0},
        {0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu},
        {1, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu},
        {0, 0, 0, 0xffffffffu, 0x80000000u, 0x80000000u}, // word plus carry wraps
        {5, 0xffffffffu, 0, 0xffffffffu, 1, 0xffffffffu},
        {0x12345678u, 0x9abcdef0u, 0x0fedcba9u, 0x87654321u, 0xdeadbeefu, 0xfffffffeu},
    };
    for (const Words& start : edgeStates)
    {
        CarryChainRandom r;
        setWords(r, start);
        Words oracle = start;
        for (int i = 0; i < 2000; ++i)
        {
            ASSERT_EQ(r.next(), oracleNext(oracle)) << "step " << i;
            ASSERT_EQ(wordsOf(r), oracle);
        }
    }
    for (uint32_t s : {0u, 1u, 42u, 0xffffffffu})
    {
        CarryChainRandom r(s);
        Words oracle = wordsOf(r);
        for (int i = 0; i < 20000; ++i)
            ASSERT_EQ(r.next(), oracleNext(oracle));
    }
}

TEST(CarryChainRandom, CounterStepCarriesTowardsTheFirstWord)
{
    // Every word all ones: the sums give all ones with carries, the counter wraps five words.
    CarryChainRandom r;
    setWords(r, {0, 0, 0, 0, 0, 0xffffffffu});
    // Sums: w4' = 0xffffffff, then 0xffffffff down to w1'; w0' = 0xffffffff. The counter turns
    // w5 to 0, which carries into w4' and on to w0'.
    const uint32_t out = r.next();
    const Words expected = {0, 0, 0, 0, 0, 0};
    EXPECT_EQ(wordsOf(r), expected);
    EXPECT_EQ(out, 0u);
}

// A state whose next output is target (w1..w5 chosen so the counter does not reach w0).
CarryChainRandom stateGiving(uint32_t target)
{
    CarryChainRandom r;
    Words w = {0, 3, 4, 5, 6, 7};
    Words probe = w;
    const uint32_t base = oracleNext(probe); // output with w0 = 0
    w[0] = target - base;
    setWords(r, w);
    return r;
}

TEST(CarryChainRandom, NextFloatCoversZeroToOne)
{
    struct Case
    {
        uint32_t output;
        float expected;
    };
    const Case cases[] = {
        {0u, 0.0f},          {1u, 0x1p-32f},
        {0x80000000u, 0.5f}, {0xffffff7fu, 0x1.fffffep-1f}, // just below the rounding point
        {0xffffff80u, 1.0f},                                // 2^32 - 128 rounds up to 1
        {0xffffffffu, 1.0f},
    };
    for (const Case& c : cases)
    {
        CarryChainRandom r = stateGiving(c.output);
        EXPECT_EQ(r.nextFloat(), c.expected) << std::hex << c.output;
    }
    CarryChainRandom r(3);
    for (int i = 0; i < 10000; ++i)
    {
        const float f = r.nextFloat();
        ASSERT_GE(f, 0.0f);
        ASSERT_LE(f, 1.0f);
    }
}

TEST(CarryChainRandom, GlobalInstance)
{
    globalRandomSeed(77);
    CarryChainRandom local(77);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(globalRandomNext(), local.next());
}

// The exact upper-tail quantile by bisection on 0.5 erfc(z / sqrt 2).
double exactUpperQuantile(double p)
{
    double lo = -10.0, hi = 10.0;
    for (int i = 0; i < 200; ++i)
    {
        const double mid = 0.5 * (lo + hi);
        if (0.5 * std::erfc(mid / std::sqrt(2.0)) > p)
            lo = mid;
        else
            hi = mid;
    }
    return 0.5 * (lo + hi);
}

TEST(NormalQuantileUpper, KnownPoints)
{
    EXPECT_NEAR(normalQuantileUpper(0.025f), 1.959964f, 4.5e-4f);
    EXPECT_NEAR(normalQuantileUpper(0.975f), -1.959964f, 4.5e-4f);
    EXPECT_NEAR(normalQuantileUpper(0.5f), 0.0f, 4.5e-4f);
    EXPECT_GT(normalQuantileUpper(0.025f), 1.9f);
}

TEST(NormalQuantileUpper, WithinTheApproximationErrorEverywhere)
{
    for (double p = 0.0005; p < 1.0; p += 0.0037)
    {
        const float z = normalQuantileUpper(float(p));
        // The stated bound plus a little for the float argument and float arithmetic.
        EXPECT_NEAR(z, exactUpperQuantile(float(p)), 4.6e-4) << p;
    }
}

TEST(PoissonSample, EdgeCases)
{
    EXPECT_EQ(poissonSample(0.0f, 3.0f), 0u);
    EXPECT_EQ(poissonSample(0.0f, 500.0f), 0u);
    for (float u : {0.0f, 0.3f, 0.999f, 1.0f})
        EXPECT_EQ(poissonSample(u, 0.0f), 0u) << u;
    // e^-mean underflows: no term ever counts and the search gives up at 1000.
    EXPECT_EQ(poissonSample(0.9999f, 2000.0f), 1000u);
    EXPECT_LE(poissonSample(0.99999f, 900.0f), 1000u);
    EXPECT_EQ(poissonSample(1.5f, 2.0f), 1000u); // unreachable u
}

TEST(PoissonSample, MatchesTheCumulativeDistribution)
{
    for (float mean : {0.5f, 1.0f, 3.0f, 10.0f, 40.0f})
    {
        for (float u = 0.013f; u < 0.99f; u += 0.047f)
        {
            // Oracle in double; skip values within rounding distance of a boundary.
            double term = std::exp(-double(mean)), cumulative = term;
            uint32_t k = 0;
            bool nearBoundary = std::fabs(cumulative - u) < 1e-5;
            while (cumulative < u)
            {
                ++k;
                term *= mean / k;
                cumulative += term;
                nearBoundary |= std::fabs(cumulative - u) < 1e-5;
            }
            if (!nearBoundary)
            {
                EXPECT_EQ(poissonSample(u, mean), k) << mean << " " << u;
            }
        }
    }
}

TEST(MathLog, NaturalLogarithm)
{
    EXPECT_FLOAT_EQ(mathLog(1.0f), 0.0f);
    EXPECT_NEAR(mathLog(2.718281828f), 1.0f, 1e-6f);
    EXPECT_NEAR(mathLog(0.25f), -1.3862944f, 1e-6f);
}

} // namespace

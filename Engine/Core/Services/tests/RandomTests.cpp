#include "Engine/Core/Services/Random.h"
#include "Engine/Core/Settings/CoreSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <set>
#include <thread>
#include <vector>

using namespace km;

namespace
{

using Oracle = std::linear_congruential_engine<uint32_t, 630360016, 0, 2147483647>;

// Restores the pinned seeds after a test changes them.
struct PinnedSeeds
{
    CoreSettings saved = coreSettings();
    ~PinnedSeeds()
    {
        coreSettings().RandomSessionId = saved.RandomSessionId;
        coreSettings().RandomTimeSeed = saved.RandomTimeSeed;
        coreSettings().RandomTickSeed = saved.RandomTickSeed;
    }
};

uint32_t s_tick = 0;
uint32_t testTick()
{
    return s_tick;
}

} // namespace

TEST(Random, StepsExactlyAsTheOracle)
{
    std::mt19937 pick(12345);
    std::uniform_int_distribution<uint32_t> state(1, 2147483646);
    for (int i = 0; i < 2000; ++i)
    {
        const uint32_t s = i < 3 ? (i == 0 ? 1u : i == 1 ? 2147483646u : 65536u) : state(pick);
        Oracle oracle(s);
        uint32_t x = s;
        for (int k = 0; k < 4; ++k)
        {
            x = randomStep(x);
            ASSERT_EQ(x, oracle()) << "state " << s << " step " << k;
        }
    }
}

TEST(Random, NextFollowsTheSeededState)
{
    Random r;
    r.seed(0x12345678);
    Oracle oracle(r.getState());
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(r.next(), oracle());
}

TEST(Random, ZeroStateStepsAsOne)
{
    EXPECT_EQ(randomStep(0), randomStep(1));
    EXPECT_EQ(randomStep(1), 630360016u);
}

TEST(Random, SeedingMasks)
{
    Random r;
    r.seed(0);
    EXPECT_EQ(r.getState(), 2u);
    r.seed(0xFFFFFFFF);
    EXPECT_EQ(r.getState(), 0x7FFFFFFFu);
    r.reseed(5);
    EXPECT_EQ(r.getState(), 7u);
}

TEST(Random, ModeZeroSubtractsTheOffset)
{
    EXPECT_EQ(Random(RandomSeed_Explicit, 174210736).getState(), 2u);
    Random a(RandomSeed_Explicit, 99), b(RandomSeed_Explicit, 99);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(a.next(), b.next());
    Random c;
    c.seed(99u - 174210736u);
    EXPECT_EQ(Random(RandomSeed_Explicit, 99).getState(), c.getState());
}

TEST(Random, ModeOneWithAPinnedSeed)
{
    PinnedSeeds pins;
    coreSettings().RandomTimeSeed = 7;
    Random a(RandomSeed_Time, 3);
    Random b;
    b.seed(10);
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(a.next(), b.next());
}

TEST(Random, ModeOneDrawsTheSharedGeneratorUnderItsLock)
{
    PinnedSeeds pins;
    coreSettings().RandomTimeSeed = -1;
    EXPECT_STREQ(Random::kSharedLockName, "Random");
    const uint32_t before = Random::sharedState();
    constexpr int kThreads = 4, kEach = 500;
    std::vector<std::vector<uint32_t>> states(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < kEach; ++i)
                    states[t].push_back(Random(RandomSeed_Time, 0).getState());
            });
    for (auto& t : threads)
        t.join();
    // Every construction took exactly one step of the shared generator.
    std::multiset<uint32_t> expected;
    uint32_t x = before;
    for (int i = 0; i < kThreads * kEach; ++i)
    {
        x = randomStep(x);
        expected.insert((x & Random::kSeedMask) | 2);
    }
    std::multiset<uint32_t> got;
    for (auto& v : states)
        got.insert(v.begin(), v.end());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(Random::sharedState(), x);
}

TEST(Random, ModeTwoUsesSessionAndTick)
{
    PinnedSeeds pins;
    coreSettings().RandomSessionId = 3;
    coreSettings().RandomTickSeed = -1;
    Random::initSeedSources(&testTick);
    EXPECT_EQ(Random::sessionId(), 3u);
    s_tick = 40;
    Random r(RandomSeed_Tick, 2);
    Random expected;
    expected.seed(3u * 65536u + 40u + 2u);
    EXPECT_EQ(r.getState(), expected.getState());

    coreSettings().RandomTickSeed = 1000;
    expected.seed(3u * 65536u + 1000u + 2u);
    EXPECT_EQ(Random(RandomSeed_Tick, 2).getState(), expected.getState());
}

TEST(Random, UnknownModeLeavesTheGeneratorAlone)
{
    Random r(9, 1234);
    EXPECT_EQ(r.getState(), 1u);
    EXPECT_FALSE(r.hasCachedGaussian());
}

TEST(Random, NextIntTableAndGuards)
{
    struct Case
    {
        int32_t min, max;
    };
    const Case cases[] = {{0, 0}, {-5, 5}, {10, 20}, {INT32_MIN, 0}, {-1, INT32_MAX}, {7, 7}};
    for (const Case& c : cases)
    {
        Random r, o;
        r.seed(42);
        o.seed(42);
        for (int i = 0; i < 200; ++i)
        {
            const int32_t v = r.nextInt(c.min, c.max);
            const int64_t range = int64_t(c.max) - c.min + 1;
            ASSERT_EQ(v, int32_t(c.min + int64_t(o.next()) % range));
            ASSERT_GE(v, c.min);
            ASSERT_LE(v, c.max);
        }
    }
    // An empty range (max = min - 1) answers min; the full range answers min + next.
    Random r, o;
    r.seed(1);
    o.seed(1);
    EXPECT_EQ(r.nextInt(5, 4), 5);
    o.next();
    EXPECT_EQ(r.nextInt(INT32_MIN, INT32_MAX), int32_t(uint32_t(INT32_MIN) + o.next()));
    EXPECT_EQ(r.nextInt(INT32_MIN + 1, INT32_MIN), INT32_MIN + 1);
}

TEST(Random, NextFloatIsInHalfOpenUnit)
{
    Random r;
    r.seed(77);
    for (int i = 0; i < 100000; ++i)
    {
        const float f = r.nextFloat();
        ASSERT_GT(f, 0.0f);
        ASSERT_LE(f, 1.0f);
    }
}

TEST(Random, NextFloatIsExactlyOneAtTheTop)
{
    // Step back from successors with bits 7 to 30 all set (multiplying by the inverse of the
    // multiplier) to a state that seeding can produce (bit 1 set).
    const uint64_t m = 2147483647, a = 630360016;
    uint64_t inverse = 1, base = a, e = m - 2;
    while (e)
    {
        if (e & 1)
            inverse = inverse * base % m;
        base = base * base % m;
        e >>= 1;
    }
    bool found = false;
    for (uint32_t successor = 0x7FFFFF80u; successor < 0x7FFFFFFFu && !found; ++successor)
    {
        const uint32_t previous = uint32_t(successor * inverse % m);
        ASSERT_EQ(randomStep(previous), successor);
        Random r;
        r.seed(previous);
        if (r.getState() != previous)
            continue;
        EXPECT_EQ(r.nextFloat(), 1.0f);
        found = true;
    }
    EXPECT_TRUE(found);
}

TEST(Random, ChanceBounds)
{
    Random r;
    r.seed(3);
    for (int i = 0; i < 10000; ++i)
    {
        ASSERT_FALSE(r.chance(0.0f));
        ASSERT_TRUE(r.chance(1.0f));
    }
}

TEST(Random, DistributionKinds)
{
    Random r, o;
    r.seed(11);
    o.seed(11);
    EXPECT_EQ(r.nextByDistribution(0, 2.5f, 9.0f), 2.5f);
    EXPECT_EQ(r.nextByDistribution(5, 2.5f, 9.0f), 0.0f);
    EXPECT_EQ(r.getState(), o.getState());
    EXPECT_EQ(r.nextByDistribution(1, 2.0f, 4.0f), o.nextFloatRange(2.0f, 4.0f));
    EXPECT_EQ(r.nextByDistribution(2, 3.0f, 0.0f), o.nextExponential(3.0f));
    EXPECT_EQ(r.nextByDistribution(3, 1.0f, 2.0f), 1.0f + 2.0f * o.nextGaussian());
}

TEST(Random, GaussianValuesComeInPairs)
{
    Random r, o;
    r.seed(2024);
    o.seed(2024);
    const float first = r.nextGaussian();
    EXPECT_TRUE(r.hasCachedGaussian());
    const uint32_t after = r.getState();
    const float second = r.nextGaussian();
    EXPECT_FALSE(r.hasCachedGaussian());
    EXPECT_EQ(r.getState(), after); // the second value draws nothing

    // The pair from the polar method, recomputed.
    float u, v, s;
    int draws = 0;
    do
    {
        u = float(2.0 * o.nextFloat() - 1.0);
        v = float(2.0 * o.nextFloat() - 1.0);
        s = float(double(u) * u + double(v) * v);
        draws += 2;
    } while (s > 1.0f || s == 0.0f);
    EXPECT_GE(draws, 2);
    const float t = float(std::sqrt(double(float(double(float(std::log(double(s)))) * -2.0 / s))));
    EXPECT_EQ(first, t * u);
    EXPECT_EQ(second, t * v);
    EXPECT_EQ(o.getState(), after);

    // Reseeding drops the cached value.
    r.nextGaussian();
    r.seed(1);
    EXPECT_FALSE(r.hasCachedGaussian());
}

TEST(Random, GaussianMoments)
{
    Random r;
    r.seed(5);
    double sum = 0, squares = 0;
    const int n = 200000;
    for (int i = 0; i < n; ++i)
    {
        const double g = r.nextGaussianScaled(10.0f, 2.0f);
        sum += g;
        squares += g * g;
    }
    const double mean = sum / n;
    EXPECT_NEAR(mean, 10.0, 0.05);
    EXPECT_NEAR(std::sqrt(squares / n - mean * mean), 2.0, 0.05);
}

TEST(CrtRandom, ChanceBelowThresholdDrawsNothing)
{
    crtRandomSeed();
    std::srand(5);
    const int expected = std::rand();
    std::srand(5);
    EXPECT_FALSE(crtRandomChance(0.00001f));
    EXPECT_FALSE(crtRandomChance(-1.0f));
    EXPECT_EQ(std::rand(), expected);
    EXPECT_TRUE(crtRandomChance(1.0f));
}

TEST(CrtRandom, RangesAndBytes)
{
    crtRandomSeed();
    for (int i = 0; i < 2000; ++i)
    {
        const float u = crtRandomUnit();
        ASSERT_GE(u, 0.0f);
        ASSERT_LE(u, 1.0f);
        const int32_t k = crtRandomIntRange(-3, 9);
        ASSERT_GE(k, -3);
        ASSERT_LE(k, 9);
        const float f = crtRandomFloatRange(2.0f, 3.0f);
        ASSERT_GE(f, 2.0f);
        ASSERT_LE(f, 3.0f);
        const int32_t r15 = crtRandom15();
        ASSERT_GE(r15, 0);
        ASSERT_LE(r15, 32767);
    }
    uint8_t bytes[64];
    EXPECT_TRUE(crtRandomBytes(bytes, sizeof(bytes)));
    EXPECT_EQ(crtRandomIntRange(INT32_MIN, INT32_MAX) >= INT32_MIN, true);
}

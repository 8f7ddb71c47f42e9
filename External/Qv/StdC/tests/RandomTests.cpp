// The generators' sequences: the LCG's worked example, the fast float mapping and its upper
// edge, and the Mersenne Twister against std::mt19937 (state and output) as the oracle.
#include "External/Qv/StdC/Random.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <vector>

using namespace Qv::Support;

namespace
{

// The 624 state words and the position of a std::mt19937, through its text form.
struct StdState
{
    std::vector<uint32_t> words;
    size_t position;
};

StdState ReadStd(const std::mt19937& mt)
{
    std::stringstream s;
    s << mt;
    StdState st{std::vector<uint32_t>(624), 0};
    for (auto& w : st.words)
        s >> w;
    s >> st.position;
    return st;
}

std::mt19937 MakeStd(const uint32_t* words, size_t position)
{
    std::stringstream s;
    for (int i = 0; i < 624; ++i)
        s << words[i] << ' ';
    s << position;
    std::mt19937 mt;
    s >> mt;
    return mt;
}

uint32_t Temper(uint32_t y)
{
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    return y ^ (y >> 18);
}

// Multiplicative inverse of an odd number modulo 2^32.
uint32_t Inverse(uint32_t a)
{
    uint32_t x = a;
    for (int i = 0; i < 5; ++i)
        x *= 2 - a * x;
    return x;
}

} // namespace

TEST(RandomLcg, Sequence)
{
    RandomLcg lcg;
    lcg.Seed(1);
    EXPECT_EQ(lcg.Next(), 16838u);
    EXPECT_EQ(lcg.GetState(), 1103527590u);
    for (int i = 0; i < 100; ++i)
    {
        const uint32_t s = lcg.GetState();
        const uint64_t v = uint64_t(s) * 1103515245u + 12345u;
        ASSERT_EQ(lcg.Next(), uint32_t(v >> 16));
        ASSERT_EQ(lcg.GetState(), uint32_t(v));
    }
    RandomLcg copy = lcg;
    EXPECT_EQ(copy.Next(), lcg.Next());
    for (int i = 0; i < 50; ++i)
    {
        EXPECT_EQ(lcg.NextLimit(0), 0u);
        EXPECT_EQ(lcg.NextLimit(1), 0u);
        EXPECT_LT(lcg.NextLimit(6), 6u);
    }
    lcg.SetState(0x12345678u);
    EXPECT_EQ(lcg.GetState(), 0x12345678u);
    lcg.Seed(0xFFFFFFFFu); // takes the time-stamp seed: any state, but a working generator
    lcg.Next();
}

TEST(RandomFloatFast, SequenceAndUpperEdge)
{
    RandomFloatFast r(12345);
    uint32_t state = 12345;
    for (int i = 0; i < 1000; ++i)
    {
        state *= 663608941u;
        double expect = double(float(int32_t(state))) / 4294967296.0 + 0.5;
        if (expect >= 1.0)
            expect = 0.0;
        const double got = r.Next();
        ASSERT_EQ(got, expect);
        ASSERT_GE(got, 0.0);
        ASSERT_LT(got, 1.0);
        ASSERT_EQ(r.GetState(), state);
    }
    // A state whose single-precision rounding reaches 2^31 would give 1.0: it gives 0.0.
    for (uint32_t top : {0x7FFFFFFFu, 0x7FFFFFC0u, 0x7FFFFFF0u})
    {
        RandomFloatFast edge(top * Inverse(663608941u));
        EXPECT_EQ(edge.Next(), 0.0);
        EXPECT_EQ(edge.GetState(), top);
    }
    // The largest value below 2^31 in single precision stays below 1.0.
    RandomFloatFast below(0x7FFFFFBFu * Inverse(663608941u));
    EXPECT_LT(below.Next(), 1.0);
    RandomFloatFast unseeded;
    const double v = unseeded.Next();
    EXPECT_NE(unseeded.GetState(), 0u);
    EXPECT_LT(v, 1.0);
}

TEST(RandomMersenneTwister, SeedAsDescribed)
{
    RandomMersenneTwister a(0);
    RandomMersenneTwister b(1);
    std::vector<uint32_t> sa(625), sb(625);
    EXPECT_EQ(a.GetState(sa.data(), 625), 625u);
    b.GetState(sb.data(), 625);
    EXPECT_EQ(sa, sb); // the seed is made odd

    // The seeding words, regenerated once by MT19937's own step, are the generator's state.
    uint32_t words[624];
    uint32_t s = 4357;
    s |= 1;
    for (uint32_t& w : words)
    {
        w = (s & 0xFFFF0000u) | ((s * 69069u) >> 16);
        s = s * 475559465u + 69070u;
    }
    std::mt19937 reference = MakeStd(words, 624);
    RandomMersenneTwister mt(4357);
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(mt.Next(), reference()) << i;
}

TEST(RandomMersenneTwister, StateAndOutputEqualStdMt19937)
{
    for (uint32_t seed : {5489u, 1u, 0xDEADBEEFu})
    {
        std::mt19937 reference(seed);
        // Hand the standard generator's state over as [remaining, words...].
        const StdState st = ReadStd(reference);
        std::vector<uint32_t> words(625);
        words[0] = uint32_t(624 - st.position);
        std::copy(st.words.begin(), st.words.end(), words.begin() + 1);
        RandomMersenneTwister mt(words.data(), 625);
        for (int i = 0; i < 3000; ++i)
        {
            ASSERT_EQ(mt.Next(), reference()) << seed << " " << i;
            if (i % 611 == 0)
            {
                const StdState now = ReadStd(reference);
                std::vector<uint32_t> ours(625);
                mt.GetState(ours.data(), 625);
                ASSERT_EQ(ours[0], 624 - now.position);
                ASSERT_TRUE(std::equal(now.words.begin(), now.words.end(), ours.begin() + 1));
            }
        }
    }
}

TEST(RandomMersenneTwister, GenerationsCopiesAndLimits)
{
    RandomMersenneTwister mt(77);
    std::vector<uint32_t> state(625);
    mt.GetState(state.data(), 625);
    EXPECT_EQ(state[0], 624u);
    for (int i = 0; i < 624; ++i)
        ASSERT_EQ(mt.Next(), Temper(state[1 + i]));
    std::vector<uint32_t> after(625);
    mt.GetState(after.data(), 625);
    EXPECT_EQ(after[0], 0u);
    EXPECT_TRUE(std::equal(state.begin() + 1, state.end(), after.begin() + 1)); // not yet
    mt.Next(); // the 625th call regenerates
    mt.GetState(after.data(), 625);
    EXPECT_EQ(after[0], 623u);
    EXPECT_FALSE(std::equal(state.begin() + 1, state.end(), after.begin() + 1));

    RandomMersenneTwister copy = mt;
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(copy.Next(), mt.Next());

    for (int i = 0; i < 100; ++i)
    {
        EXPECT_EQ(mt.NextLimit(1), 0u);
        EXPECT_LT(mt.NextLimit(10), 10u);
        const double d = mt.NextDouble();
        EXPECT_GE(d, 0.0);
        EXPECT_LT(d, 1.0);
    }
}

TEST(RandomMersenneTwister, SetAndGetStateEdges)
{
    const uint32_t x = 0x80000001u;
    const uint32_t two[2] = {624, x};
    RandomMersenneTwister mt(two, 2);
    EXPECT_EQ(mt.Next(), Temper(x)); // no regeneration before the first word
    std::vector<uint32_t> out(8, 0xCCCCCCCCu);
    EXPECT_EQ(mt.GetState(out.data(), 5), 5u);
    EXPECT_EQ(out[0], 623u);
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(out[i], x);
    EXPECT_EQ(out[5], 0xCCCCCCCCu);
    EXPECT_EQ(mt.GetState(out.data(), 0), 0u);
    std::vector<uint32_t> big(700, 0xCCCCCCCCu);
    EXPECT_EQ(mt.GetState(big.data(), 700), 625u);
    EXPECT_EQ(big[625], 0u);
    EXPECT_EQ(big[699], 0u);

    // Remaining is capped at 624; a count of 1 sets only the position; 0 changes nothing.
    const uint32_t only[1] = {9999};
    mt.SetState(only, 1);
    mt.GetState(out.data(), 2);
    EXPECT_EQ(out[0], 624u);
    EXPECT_EQ(out[1], x);
    const uint32_t three[3] = {2, 10, 20};
    mt.SetState(three, 3);
    mt.SetState(three, 0);
    std::vector<uint32_t> st(625);
    mt.GetState(st.data(), 625);
    EXPECT_EQ(st[0], 2u);
    EXPECT_EQ(st[1], 10u);
    EXPECT_EQ(st[2], 20u);
    EXPECT_EQ(st[624], 20u);
    EXPECT_EQ(mt.Next(), Temper(10)); // word 622
    EXPECT_EQ(mt.Next(), Temper(20)); // word 623
}

TEST(RandomMersenneTwister, NextDoubleMapsTheSignedValue)
{
    // The largest 32-bit outputs wrap to negative values and give results below 0.5.
    const uint32_t words[2] = {624, 0};
    RandomMersenneTwister mt(words, 2);
    EXPECT_EQ(mt.NextDouble(), 0.5); // temper(0) is 0
    // Find a word that tempers to a large value, by untempering through search on a copy.
    RandomMersenneTwister probe(123);
    int seen = 0;
    for (int i = 0; i < 10000 && seen < 20; ++i)
    {
        RandomMersenneTwister copy = probe;
        const uint32_t v = probe.Next();
        const double d = copy.NextDouble();
        EXPECT_EQ(d, double(int32_t(v)) / 4294967296.0 + 0.5);
        if (v >= 0x80000000u)
        {
            EXPECT_LT(d, 0.5);
            ++seen;
        }
    }
    EXPECT_EQ(seen, 20);
}

TEST(RandomSeedMix, CounterChangesResults)
{
    const uint32_t a = RandomSeedMix(0x01020304u, 0x0A0B0C0Du);
    const uint32_t b = RandomSeedMix(0x01020304u, 0x0A0B0C0Du);
    EXPECT_NE(a, b);
    const auto h = [](uint32_t v)
    {
        return (((v & 0xFF) * 257u + ((v >> 8) & 0xFF)) * 257u + ((v >> 16) & 0xFF)) * 257u +
               (v >> 24);
    };
    // Consecutive calls differ only by the counter's step.
    EXPECT_EQ((a ^ h(0x0A0B0C0Du)) + 1, b ^ h(0x0A0B0C0Du));
}

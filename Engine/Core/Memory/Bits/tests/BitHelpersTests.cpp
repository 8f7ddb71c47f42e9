// Bit helpers against independent oracles: the compiler's builtins, a byte-wise FNV-1, and
// plain comparisons.
#include "Engine/Core/Memory/Bits/BitHelpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>

using namespace km;

namespace
{

uint32_t referenceFnv1(const char* text)
{
    uint32_t h = 0x811c9dc5u;
    for (; *text; ++text)
        h = (h * 16777619u) ^ uint8_t(*text);
    return h;
}

} // namespace

TEST(BitHelpers, Fnv1Hash)
{
    EXPECT_EQ(fnv1Hash("abc"), 0x439c2f4bu);
    EXPECT_EQ(fnv1Hash(""), 0x811c9dc5u);
    EXPECT_EQ(fnv1Hash(nullptr), 0x811c9dc5u);
    // Multiply first (FNV-1), not FNV-1a: "a" is 0x050c5d7e under FNV-1 (0xe40c292c under 1a).
    EXPECT_EQ(fnv1Hash("a"), 0x050c5d7eu);
    for (const char* text : {"Level", "Settings", "\x80\xff high bytes", "a longer text to hash"})
        EXPECT_EQ(fnv1Hash(text), referenceFnv1(text)) << text;
}

TEST(BitHelpers, CountsAgainstTheBuiltins)
{
    EXPECT_EQ(countTrailingZeros(0), 32u);
    EXPECT_EQ(popCount32(0), 0u);
    EXPECT_EQ(popCount32(0xFFFFFFFFu), 32u);
    std::mt19937 random(7);
    for (int i = 0; i < 2000; ++i)
    {
        const uint32_t x = random() >> (random() & 31);
        EXPECT_EQ(popCount32(x), uint32_t(__builtin_popcount(x))) << x;
        if (x)
        {
            EXPECT_EQ(countTrailingZeros(x), uint32_t(__builtin_ctz(x))) << x;
        }
    }
    for (uint32_t bit = 0; bit < 32; ++bit)
        EXPECT_EQ(countTrailingZeros(1u << bit), bit);
}

TEST(BitHelpers, BitsOfByteArraysLeastSignificantFirst)
{
    uint8_t bytes[4] = {};
    setBit(bytes, 0);
    setBit(bytes, 9);
    setBit(bytes, 31);
    EXPECT_EQ(bytes[0], 0x01);
    EXPECT_EQ(bytes[1], 0x02);
    EXPECT_EQ(bytes[3], 0x80);
    for (uint32_t i = 0; i < 32; ++i)
        EXPECT_EQ(testBit(bytes, i), i == 0 || i == 9 || i == 31) << i;
}

TEST(BitHelpers, BranchlessMinimumAndSelection)
{
    const int32_t values[] = {0, 1, -1, 5, -7, INT_MAX, INT_MIN, 123456, -123456};
    for (int32_t a : values)
        for (int32_t b : values)
        {
            EXPECT_EQ(minBranchless(a, b), a < b ? a : b) << a << " " << b;
            EXPECT_EQ(selectByMinusSign(a, b, 99), a < 0 ? b : 99) << a;
        }
}

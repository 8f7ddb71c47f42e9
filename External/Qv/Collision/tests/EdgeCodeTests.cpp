// Edge-code decoding: the cosine table in single precision, the double form beside it, flags words
// and the quad's shared edge.
#include "External/Qv/Collision/meshes/EdgeCodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace
{

using namespace zw::collision;

uint32_t Bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

float FromBits(uint32_t b)
{
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

TEST(EdgeCodes, PiSquaredBitPatterns)
{
    Vector4 pi2;
    SplatPiSquared(&pi2);
    for (uint32_t lane = 0; lane < 4; ++lane)
        EXPECT_EQ(Bits(pi2.Lane(lane)), 0x411DE9E6u);
    // One unit in the last place above the splatted value.
    EXPECT_EQ(Bits(GetPiSquared()), 0x411DE9E7u);
    EXPECT_EQ(GetPiSquared(), std::nextafter(FromBits(0x411DE9E6u), 100.0f));
}

TEST(EdgeCodes, SinglePrecisionTable)
{
    const struct
    {
        uint32_t code;
        float cosine;
    } cases[] = {{0, -0.2337f}, {1, 0.3831f}, {2, 0.6916f}, {3, 0.8458f}, {4, 0.9229f}};
    for (const auto& c : cases)
        EXPECT_NEAR(DecodeEdgeCosine(c.code), c.cosine, 1e-4f) << c.code;

    const float pi2 = FromBits(0x411DE9E6u);
    for (uint32_t k = 0; k < 26; ++k)
    {
        // The divisor as the system forms it: 8 << k as a signed 32-bit integer.
        const float expected = 1.0f - pi2 / float(int64_t(8) << k);
        EXPECT_EQ(Bits(DecodeEdgeCosine(k)), Bits(expected)) << k;
    }
    // 8 << 28 is -2^31; the shift leaves 0 for 29..31.
    for (uint32_t k : {26u, 27u, 28u})
        EXPECT_EQ(DecodeEdgeCosine(k), 1.0f) << k;
    for (uint32_t k : {29u, 30u, 31u})
        EXPECT_EQ(DecodeEdgeCosine(k), -std::numeric_limits<float>::infinity()) << k;
    // Only the low five bits are the angle code.
    EXPECT_EQ(Bits(DecodeEdgeCosine(0xE1)), Bits(DecodeEdgeCosine(1)));
}

TEST(EdgeCodes, LaneFormsMatchTheScalar)
{
    for (uint32_t a = 0; a < 32; ++a)
    {
        const uint32_t b = (a * 7u + 3u) & 31u, c = (a * 13u + 5u) & 31u, d = (a + 29u) & 31u;
        const Vector4 three = DecodeEdgeCosines3(a | 0x20u, b | 0x40u, c);
        const Vector4 four = DecodeEdgeCosines4(a, b, c, d);
        const uint32_t expected3[4] = {a, b, c, a};
        const uint32_t expected4[4] = {a, b, c, d};
        for (uint32_t lane = 0; lane < 4; ++lane)
        {
            EXPECT_EQ(Bits(three.Lane(lane)), Bits(DecodeEdgeCosine(expected3[lane])));
            EXPECT_EQ(Bits(four.Lane(lane)), Bits(DecodeEdgeCosine(expected4[lane])));
        }
    }
}

TEST(EdgeCodes, DoubleFormHasItsOwnValues)
{
    const double pi2 = double(FromBits(0x411DE9E7u));
    for (uint32_t k = 0; k < 26; ++k)
        EXPECT_EQ(Bits(EdgeCosineFromCode(k)), Bits(float(1.0 - pi2 / double(int64_t(8) << k))))
            << k;
    EXPECT_NEAR(EdgeCosineFromCode(0), -0.23370063f, 1e-7f);
    EXPECT_EQ(EdgeCosineFromCode(28), 1.0f);
    for (uint32_t k : {29u, 30u, 31u})
        EXPECT_EQ(EdgeCosineFromCode(k), -std::numeric_limits<float>::infinity());
    // The two forms are separate: they disagree in the last bits for some codes.
    bool differs = false;
    for (uint32_t k = 0; k < 26; ++k)
        differs = differs || Bits(EdgeCosineFromCode(k)) != Bits(DecodeEdgeCosine(k));
    EXPECT_TRUE(differs);
}

TEST(EdgeCodes, TriangleFlagsWords)
{
    const struct
    {
        uint32_t c0, c1, c2, u, flags;
    } cases[] = {
        {0x00, 0x00, 0x00, 0x00, 0x101}, {0x00, 0x00, 0x00, 0xFF, 0x111},
        {0x20, 0x00, 0x00, 0x00, 0x121}, {0x00, 0x20, 0x00, 0x00, 0x141},
        {0x00, 0x00, 0x20, 0x00, 0x181}, {0x40, 0x00, 0x00, 0x00, 0x301},
        {0x00, 0x40, 0x00, 0x00, 0x501}, {0x00, 0x00, 0x40, 0x00, 0x901},
        {0x21, 0x42, 0x63, 0x00, 0xDA1}, {0x9F, 0x9F, 0x9F, 0x00, 0x101},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(TriangleFlagsFromEdgeCodes(c.c0, c.c1, c.c2, c.u), c.flags);
        const uint8_t codes[3] = {uint8_t(c.c0), uint8_t(c.c1), uint8_t(c.c2)};
        Vector4 cosines;
        EXPECT_EQ(DecodeTriangleEdgeCodes(&cosines, codes, c.u), c.flags);
        EXPECT_EQ(Bits(cosines.Lane(3)), Bits(cosines.Lane(0)));
    }
    // Convex bits from the first three codes, vertex bits from the last three.
    EXPECT_EQ(TriangleFlagsFromSplitCodes(0x20, 0x20, 0x20, 0, 0, 0, 0), 0x1E1u);
    EXPECT_EQ(TriangleFlagsFromSplitCodes(0x40, 0x40, 0x40, 0, 0, 0, 0), 0x101u);
    EXPECT_EQ(TriangleFlagsFromSplitCodes(0, 0, 0, 0x40, 0x40, 0x40, 0x10), 0xF11u);
}

TEST(EdgeCodes, QuadSharedEdge)
{
    const Vector3 p0(0, 0, 0), p1(1, 0, 0), p2(0, 1, 0);
    const struct
    {
        float z;
        float cosine;
        uint8_t convex;
    } cases[] = {{0.0f, 1.0f, 0}, {-0.5f, 0.8165f, 0x20}, {0.5f, 0.8165f, 0}};
    for (const auto& c : cases)
    {
        const Vector3 p3(1, 1, c.z);
        uint8_t convex = 0xFF;
        const float cosine = QuadSharedEdge(&convex, p0, p1, p2, p3);
        EXPECT_NEAR(cosine, c.cosine, 1e-4f) << c.z;
        EXPECT_EQ(convex, c.convex) << c.z;
        Vector4 laneCosine, mask;
        QuadSharedEdgeMasked(&laneCosine, &mask, p0, p1, p2, p3);
        for (uint32_t lane = 0; lane < 4; ++lane)
        {
            EXPECT_EQ(Bits(laneCosine.Lane(lane)), Bits(cosine));
            EXPECT_EQ(Bits(mask.Lane(lane)), c.convex != 0 ? 0xFFFFFFFFu : 0u);
        }
    }
    // A zero-area triangle gives exactly 1.
    uint8_t convex = 0;
    EXPECT_EQ(QuadSharedEdge(&convex, p0, p1, Vector3(2, 0, 0), Vector3(1, 1, 0)), 1.0f);
}

TEST(EdgeCodes, ScalarAndMaskedQuadFormsAgree)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(-2.0f, 2.0f);
    for (int i = 0; i < 2000; ++i)
    {
        Vector3 p[4];
        for (auto& v : p)
            v = Vector3(coord(rng), coord(rng), coord(rng));
        uint8_t convex = 0;
        const float cosine = QuadSharedEdge(&convex, p[0], p[1], p[2], p[3]);
        Vector4 laneCosine, mask;
        QuadSharedEdgeMasked(&laneCosine, &mask, p[0], p[1], p[2], p[3]);
        ASSERT_EQ(Bits(laneCosine.Lane(0)), Bits(cosine));
        ASSERT_EQ(Bits(mask.Lane(0)) != 0, convex == 0x20);
    }
}

TEST(EdgeCodes, QuadDecodingExample)
{
    const Vector3 p0(0, 0, 0), p1(1, 0, 0), p2(0, 1, 0), p3(1, 1, 0);
    const uint8_t codes[4] = {0x21, 0x42, 0x63, 0x24};
    Vector4 a, b;
    uint32_t flagsA = 0, flagsB = 0;
    DecodeQuadEdgeCodes(&a, &flagsA, &b, &flagsB, p0, p1, p2, p3, codes, 0x10);
    EXPECT_EQ(flagsA, 0xDB1u);
    EXPECT_EQ(flagsB, 0xD31u);
    const float expectedA[4] = {DecodeEdgeCosine(1), 1.0f, DecodeEdgeCosine(3),
                                DecodeEdgeCosine(3)};
    const float expectedB[4] = {DecodeEdgeCosine(4), 1.0f, DecodeEdgeCosine(2),
                                DecodeEdgeCosine(2)};
    for (uint32_t lane = 0; lane < 4; ++lane)
    {
        EXPECT_EQ(Bits(a.Lane(lane)), Bits(expectedA[lane])) << lane;
        EXPECT_EQ(Bits(b.Lane(lane)), Bits(expectedB[lane])) << lane;
    }
    EXPECT_NEAR(a.Lane(0), 0.3831f, 1e-4f);
    EXPECT_NEAR(a.Lane(2), 0.8458f, 1e-4f);
    EXPECT_NEAR(b.Lane(0), 0.9229f, 1e-4f);
    EXPECT_NEAR(b.Lane(2), 0.6916f, 1e-4f);

    // Folded away from A's normal: convex in both words.
    DecodeQuadEdgeCodes(&a, &flagsA, &b, &flagsB, p0, p1, p2, Vector3(1, 1, -0.5f), codes, 0x10);
    EXPECT_EQ(flagsA, 0xDB1u | 0x40u);
    EXPECT_EQ(flagsB, 0xD31u | 0x40u);
    EXPECT_NEAR(a.Lane(1), 0.8165f, 1e-4f);
    EXPECT_EQ(Bits(b.Lane(1)), Bits(a.Lane(1)));
}

} // namespace

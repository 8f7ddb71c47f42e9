// Requantising a scaled float gives what the stream's reader decodes.
#include "Engine/Core/Stream/BitRequantize.h"

#include "Engine/Core/Stream/BitStream.h"

#include <gtest/gtest.h>

#include <cmath>

namespace km
{
namespace
{

TEST(BitRequantize, ScaledFloatMatchesEightBitSteps)
{
    // 8 bits over [0, 10]: steps of 10 / 255; values clamp to the range.
    const struct
    {
        float value, expected;
    } cases[] = {
        {0.0f, 0.0f},
        {10.0f, 10.0f},
        {12.0f, 10.0f},
        {-3.0f, 0.0f},
        {5.0f, 128.0f / 255.0f * 10.0f},
        {0.01f, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(requantizeScaledFloat(c.value, 8, 10.0f), c.expected) << c.value;
}

TEST(BitRequantize, ScaledFloatIsIdempotent)
{
    for (float v = 0.0f; v < 7.0f; v += 0.37f)
    {
        const float once = requantizeScaledFloat(v, 16, 7.0f);
        EXPECT_EQ(requantizeScaledFloat(once, 16, 7.0f), once) << v;
    }
}

TEST(BitRequantize, QuatDeltaMatchesTheStreamReader)
{
    const Quat reference{0.0f, std::sin(0.25f), 0.0f, std::cos(0.25f)};
    const Quat q{0.1f, 0.3f, -0.2f, std::sqrt(1.0f - 0.14f)};
    const Quat once = roundTripQuatDelta(q, reference, 32);
    uint32_t words[64] = {};
    BitStreamUntraced stream;
    stream.attachForWriting(words, sizeof(words));
    stream.writer().writeQuatDelta(q, reference, 32);
    stream.writer().flush();
    stream.attachForReading(words, stream.bitPosition());
    const Quat direct = stream.reader().readQuatDelta(reference, 32);
    EXPECT_EQ(once.x, direct.x);
    EXPECT_EQ(once.y, direct.y);
    EXPECT_EQ(once.z, direct.z);
    EXPECT_EQ(once.w, direct.w);
    EXPECT_NEAR(once.x, q.x, 1e-2f);
    EXPECT_NEAR(once.w, q.w, 1e-2f);
}

TEST(BitRequantize, PositionInFrameIsIdempotentAndClose)
{
    const Vec3 reference{100.0f, 5.0f, -20.0f, 0.0f};
    const Vec3 p{101.37f, 4.2f, -19.01f, 0.0f};
    const Vec3 once = requantizePositionInFrame(p, reference, 8);
    EXPECT_NEAR(once.x, p.x, 0.01f);
    EXPECT_NEAR(once.y, p.y, 0.01f);
    EXPECT_NEAR(once.z, p.z, 0.01f);
    const Vec3 twice = requantizePositionInFrame(once, reference, 8);
    EXPECT_EQ(twice.x, once.x);
    EXPECT_EQ(twice.y, once.y);
    EXPECT_EQ(twice.z, once.z);
}

TEST(BitRequantize, PositionMatchesTheStreamReader)
{
    // Each case lands in another entry of the width table, the last past it (sent raw).
    const Vec3 reference{100.0f, 5.0f, -20.0f, 0.0f};
    const Vec3 cases[] = {{100.3f, 5.1f, -20.2f, 0.0f},
                          {112.7f, 9.9f, -31.3f, 0.0f},
                          {1100.0f, 5.0f, -20.0f, 0.0f},
                          {1.0e6f, 0.0f, 0.0f, 0.0f}};
    for (const Vec3& p : cases)
    {
        const Vec3 once = requantizePosition(p, reference, 10);
        uint32_t words[64] = {};
        BitStreamUntraced stream;
        stream.attachForWriting(words, sizeof(words));
        stream.writer().writeQuantisedPosition(p, reference, 10);
        stream.writer().flush();
        stream.attachForReading(words, stream.bitPosition());
        const Vec3 direct = stream.reader().readQuantisedPosition(reference, 10);
        EXPECT_EQ(once.x, direct.x);
        EXPECT_EQ(once.y, direct.y);
        EXPECT_EQ(once.z, direct.z);
        EXPECT_NEAR(once.x, p.x, 1.0f / 1024.0f);
        EXPECT_NEAR(once.z, p.z, 1.0f / 1024.0f);
    }
}

} // namespace
} // namespace km

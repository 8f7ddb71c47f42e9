// Requantising a scaled float gives what the stream's reader decodes.
#include "Engine/Core/Stream/BitRequantize.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace km

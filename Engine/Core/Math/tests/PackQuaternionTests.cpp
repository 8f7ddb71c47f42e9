#include "Engine/Core/Math/ScalarHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace km;

TEST(PackQuaternion32, IdentityCode)
{
    EXPECT_EQ(packQuaternion32({0, 0, 0, 1}), 0xDFF7FDFFu);
    EXPECT_EQ(packQuaternion32({0, 0, 0, 1}), kPackedQuat32Identity);
    // Length does not matter, nor the sign of the whole rotation.
    EXPECT_EQ(packQuaternion32({0, 0, 0, 5}), 0xDFF7FDFFu);
    EXPECT_EQ(packQuaternion32({0, 0, 0, -1}), 0xDFF7FDFFu);
}

TEST(PackQuaternion32, ZeroAndNonFiniteGiveTheIdentityCode)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(packQuaternion32({0, 0, 0, 0}), kPackedQuat32Identity);
    EXPECT_EQ(packQuaternion32({nan, 0, 0, 1}), kPackedQuat32Identity);
    EXPECT_EQ(packQuaternion32({inf, 0, 0, 1}), kPackedQuat32Identity);
}

TEST(PackQuaternion32, LargestComponentAndTies)
{
    // x largest: index 0; others (y, z, w) = 0 encode as 511.
    EXPECT_EQ(packQuaternion32({1, 0, 0, 0}), (0u << 30) | (511u << 20) | (511u << 10) | 511u);
    // A tie between x and w: the lower index (x) is omitted; w = 1/sqrt2 is the third code.
    const uint32_t tie = packQuaternion32({1, 0, 0, 1});
    EXPECT_EQ(tie >> 30, 0u);
    EXPECT_EQ(tie & 0x3FF, uint32_t(((1.0f / std::sqrt(2.0f)) + 1.0f) * 0.5f * 1023.0f));
    // Negative largest: the others are negated.
    const uint32_t negative = packQuaternion32({0, -0.8f, 0.6f, 0});
    EXPECT_EQ(negative >> 30, 1u);
    EXPECT_EQ((negative >> 20) & 0x3FF, uint32_t((-0.6f + 1.0f) * 0.5f * 1023.0f)); // z
}

TEST(PackQuaternion32, RoundTripsThroughTheDecoder)
{
    const Quat samples[] = {{0.1f, 0.2f, 0.3f, 0.9f},
                            {-0.5f, 0.5f, -0.5f, 0.5f},
                            {0.7f, -0.1f, 0.1f, 0.7f},
                            {0, 0.9f, -0.4f, 0.1f}};
    for (const Quat& q : samples)
    {
        const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        const Quat back = unpackQuat32(packQuaternion32(q));
        const float dot = (back.x * q.x + back.y * q.y + back.z * q.z + back.w * q.w) / n;
        EXPECT_GT(std::fabs(dot), 0.999f);
    }
}

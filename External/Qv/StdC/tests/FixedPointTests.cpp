// 16.16 fixed point, signed and unsigned forms, with their failure values.
#include "External/Qv/StdC/FixedPoint.h"

#include <gtest/gtest.h>

using namespace Qv::Support;

TEST(FixedPoint, Signed)
{
    EXPECT_EQ(FixedMul(int32_t(0x00018000), int32_t(0x00020000)), 0x00030000); // 1.5 * 2
    EXPECT_EQ(FixedMul(int32_t(-0x00018000), int32_t(0x00020000)), -0x00030000);
    EXPECT_EQ(FixedDiv(int32_t(0x00030000), int32_t(0x00020000)), 0x00018000);
    EXPECT_EQ(FixedDiv(int32_t(-0x00030000), int32_t(0x00020000)), -0x00018000);
    EXPECT_EQ(FixedDivSafe(int32_t(0x00010000), int32_t(0)), 0x7FFFFFFF);
    EXPECT_EQ(FixedDivSafe(int32_t(0x00010000), int32_t(1)), 0x7FFFFFFF); // 2^32 does not fit
    EXPECT_EQ(FixedDivSafe(int32_t(0x00010000), int32_t(0x00040000)), 0x00004000);
    EXPECT_EQ(FixedMulDiv(int32_t(100000), int32_t(3000), int32_t(7)), 42857142);
    EXPECT_EQ(FixedMulDiv(int32_t(-6), int32_t(7), int32_t(4)), -10);
    EXPECT_EQ(FixedMulDivSafe(int32_t(INT32_MIN), int32_t(-1), int32_t(1)), 0x7FFFFFFF);
    EXPECT_EQ(FixedMulDivSafe(int32_t(INT32_MIN), int32_t(INT32_MIN), int32_t(-1)), 0x7FFFFFFF);
    EXPECT_EQ(FixedMulDivSafe(int32_t(5), int32_t(6), int32_t(0)), 0x7FFFFFFF);
    EXPECT_EQ(FixedMulDivSafe(int32_t(5), int32_t(6), int32_t(4)), 7);
    EXPECT_EQ(FixedMod(int32_t(0x00018000), int32_t(0x00010000 * 3 + 1)),
              0x00018000 * 65536LL % 196609);
    EXPECT_EQ(FixedModSafe(int32_t(1), int32_t(0)), int32_t(0xFFFFFFFF));
    EXPECT_EQ(FixedModSafe(int32_t(0x00010000), int32_t(1)), int32_t(0xFFFFFFFF));
    EXPECT_EQ(FixedModSafe(int32_t(3), int32_t(5)), 3 * 65536 % 5);
    EXPECT_EQ(FixedDiv(int32_t(1), int32_t(0)), 0); // a plain form never traps
}

TEST(FixedPoint, Unsigned)
{
    EXPECT_EQ(FixedMul(0x00018000u, 0x00020000u), 0x00030000u);
    EXPECT_EQ(FixedMul(0xFFFF0000u, 0x00020000u), 0xFFFE0000u); // 65535 * 2, low 32 bits
    EXPECT_EQ(FixedDiv(0x00030000u, 0x00020000u), 0x00018000u);
    EXPECT_EQ(FixedDivSafe(0x00020000u, 1u), 0xFFFFFFFFu); // 2^33 does not fit
    EXPECT_EQ(FixedDivSafe(0x00020000u, 0u), 0xFFFFFFFFu);
    EXPECT_EQ(FixedDivSafe(0x80000000u, 0x00010000u), 0x80000000u);
    EXPECT_EQ(FixedMulDiv(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu), 0xFFFFFFFFu);
    EXPECT_EQ(FixedMulDivSafe(0xFFFFFFFFu, 2u, 1u), 0xFFFFFFFFu);
    EXPECT_EQ(FixedMulDivSafe(10u, 10u, 3u), 33u);
    EXPECT_EQ(FixedMod(0x00018000u, 0x00030001u), uint32_t(0x180000000ull % 0x30001));
    EXPECT_EQ(FixedModSafe(7u, 0u), 0xFFFFFFFFu);
    EXPECT_EQ(FixedModSafe(0x00020000u, 1u), 0xFFFFFFFFu);
    EXPECT_EQ(FixedModSafe(7u, 10u), 7u * 65536u % 10u);
}

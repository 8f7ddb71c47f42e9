#include "Engine/Core/Stream/Uuid.h"

#include "Platform/System/System.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace km;

TEST(Uuid, TimeUuidFields)
{
    const uint8_t node[6] = {0x00, 0x1b, 0x63, 0x84, 0x45, 0xe6};
    Uuid u;
    makeTimeUuid(u, 0xFFFF, 0x0123456789ABCDEFull, node);
    EXPECT_EQ(u.timeLow, 0x89ABCDEFu);
    EXPECT_EQ(u.timeMid, 0x4567u);
    EXPECT_EQ(u.timeHighAndVersion, 0x1123u);
    EXPECT_EQ(u.clockSeqHighAndReserved, 0xBF);
    EXPECT_EQ(u.clockSeqLow, 0xFF);
    EXPECT_EQ(std::memcmp(u.node, node, 6), 0);
    char text[37];
    EXPECT_EQ(formatUuidLower(text, u), 36);
    EXPECT_STREQ(text, "89abcdef-4567-1123-bfff-001b638445e6");

    makeTimeUuid(u, 0x1234, 0, node);
    EXPECT_EQ(u.clockSeqHighAndReserved, 0x92);
    EXPECT_EQ(u.clockSeqLow, 0x34);
}

TEST(Uuid, TimestampCountsFromTheGregorianReform)
{
    // 1601-01-01 lies 6,653 days after 1582-10-15.
    EXPECT_EQ(kUuidEpochOffset, 6653ull * 86400ull * 10000000ull);
    const uint64_t before = Platform::systemTimeAsFileTime() + kUuidEpochOffset;
    const uint64_t now = uuidTimestampNow();
    const uint64_t after = Platform::systemTimeAsFileTime() + kUuidEpochOffset;
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}

TEST(Uuid, ParseRoundTripAndRejections)
{
    Uuid u;
    ASSERT_EQ(parseUuid("89ABCDEF-4567-1123-bfff-001b638445e6", u), 0);
    char text[37];
    formatUuidLower(text, u);
    EXPECT_STREQ(text, "89abcdef-4567-1123-bfff-001b638445e6");
    // Digits may stand at the dash positions; they are skipped.
    Uuid v;
    ASSERT_EQ(parseUuid("89abcdef04567011230bfff0001b638445e6", v), 0);
    EXPECT_EQ(compareUuid(u, v), 0);

    const Uuid before = u;
    const char* bad[] = {
        "89abcdef-4567-1123-bfff-001b638445e",   // short
        "89abcdef-4567-1123-bfff-001b638445e6a", // long
        "89abcdeg-4567-1123-bfff-001b638445e6",  // not hexadecimal
        "89abcdef-4567-1123-bfff-001b6384-5e6",  // dash elsewhere
        "",
        nullptr,
    };
    for (const char* t : bad)
    {
        EXPECT_EQ(parseUuid(t, u), -1) << (t ? t : "(null)");
        EXPECT_EQ(compareUuid(u, before), 0);
    }
}

TEST(Uuid, CompareIsByteOrder)
{
    Uuid a{}, b{};
    EXPECT_EQ(compareUuid(a, b), 0);
    b.node[5] = 1;
    EXPECT_EQ(compareUuid(a, b), -1);
    EXPECT_EQ(compareUuid(b, a), 1);
    a.timeLow = 0x000000FF; // byte 0 in memory
    EXPECT_EQ(compareUuid(a, b), 1);
}

TEST(Uuid, RandomSeedVaries)
{
    uint8_t a[16], b[16];
    EXPECT_EQ(uuidRandomSeed(a), a);
    uuidRandomSeed(b);
    EXPECT_NE(std::memcmp(a, b, 16), 0);
}

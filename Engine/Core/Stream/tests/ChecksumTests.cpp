#include "StreamTestUtil.h"

#include "Engine/Core/Stream/Checksum.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace km;
using streamtest::lcgBytes;

TEST(Adler32, EqualsZlib)
{
    EXPECT_EQ(adler32(0, nullptr), 1u);
    for (size_t n : {size_t(1), size_t(15), size_t(16), size_t(17), size_t(5552), size_t(5553),
                     size_t(100000)})
    {
        const auto bytes = lcgBytes(uint32_t(n), n);
        EXPECT_EQ(adler32(n, bytes.data()), uint32_t(::adler32(1, bytes.data(), uInt(n)))) << n;
    }
    // All 0xFF bytes stress the reduction.
    const std::vector<uint8_t> ones(20000, 0xFF);
    EXPECT_EQ(adler32(ones.size(), ones.data()),
              uint32_t(::adler32(1, ones.data(), uInt(ones.size()))));
    // Updating in pieces equals one pass.
    const auto bytes = lcgBytes(3, 10000);
    uint32_t value = adler32(3000, bytes.data());
    value = adler32Update(value, bytes.data() + 3000, 7000);
    EXPECT_EQ(value, adler32(bytes.size(), bytes.data()));
}

TEST(Fletcher32Words, WorkedExamples)
{
    const uint8_t two[] = {0x01, 0x02};
    EXPECT_EQ(fletcher32Words(2, two), 0x01020102u);
    const uint8_t one[] = {0x01};
    EXPECT_EQ(fletcher32Words(1, one), 0x01000100u);
    EXPECT_EQ(fletcher32Words(0, nullptr), 0u);
    const uint8_t three[] = {0x01, 0x02, 0x03};
    // s1 = 0x0102 + 0x0300 = 0x0402; s2 = 0x0102 + 0x0402 = 0x0504.
    EXPECT_EQ(fletcher32Words(3, three), 0x04020504u);
    EXPECT_EQ(fletcher32Words("\x01\x02"), 0x01020102u);
}

TEST(Fletcher32Words, MatchesAPlainModelOverBlocks)
{
    // The plain model: the same sums with the fold every 360 words.
    const auto bytes = lcgBytes(21, 2001);
    uint32_t s1 = 0, s2 = 0;
    for (size_t w = 0; w < bytes.size() / 2; ++w)
    {
        s1 += uint32_t(bytes[2 * w]) << 8 | bytes[2 * w + 1];
        s2 += s1;
        if ((w + 1) % 360 == 0 || w + 1 == bytes.size() / 2)
        {
            s1 = (s1 & 0xFFFF) + (s1 >> 16);
            s2 = (s2 & 0xFFFF) + (s2 >> 16);
        }
    }
    s1 += uint32_t(bytes.back()) << 8;
    s2 += s1;
    const uint32_t expected = ((s2 & 0xFFFF) + (s2 >> 16)) | (((s1 & 0xFFFF) + (s1 >> 16)) << 16);
    EXPECT_EQ(fletcher32Words(bytes.size(), bytes.data()), expected);
}

TEST(FletcherCheckBytes8, Table)
{
    EXPECT_EQ(fletcherCheckBytes8(0, nullptr), 0xFF00);
    const uint8_t one[] = {1};
    // a = 1, s = 1: c0 = 253, c1 = 255 - 253 - 1 = 1.
    EXPECT_EQ(fletcherCheckBytes8(1, one), (253 << 8) | 1);
    const uint8_t many[] = {200, 100, 50};
    // a: 200, 44, 94; s: 200, 244, 82. c0 = 255 - 82 - 94 = 79; c1 = 255 - 79 - 94 = 82.
    EXPECT_EQ(fletcherCheckBytes8(3, many), (79 << 8) | 82);
}

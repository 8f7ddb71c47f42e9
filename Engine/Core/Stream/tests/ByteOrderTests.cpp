#include "Engine/Core/Stream/ByteOrder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace km;

TEST(ByteOrder, MirrorRowsTable)
{
    struct Case
    {
        size_t elementSize, count;
        std::vector<uint8_t> in, out;
    };
    const Case cases[] = {
        {2, 2, {1, 2, 3, 4}, {2, 1, 4, 3}},
        {4, 1, {1, 2, 3, 4}, {4, 3, 2, 1}},
        {8, 1, {1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1}},
        {3, 2, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 6, 5, 4}},
        {1, 4, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {4, 0, {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> data = c.in;
        mirrorRows(data.data(), c.elementSize, c.count);
        EXPECT_EQ(data, c.out) << c.elementSize << "x" << c.count;
        std::vector<uint8_t> copy(c.in.size(), 0);
        std::memcpy(copy.data(), c.in.data(), c.in.size());
        mirrorRowsCopy(copy.data(), c.in.data(), c.elementSize, c.count);
        EXPECT_EQ(copy, c.out);
    }
}

TEST(ByteOrder, ByteSwap32)
{
    static_assert(byteSwap32(0x01020304u) == 0x04030201u);
    EXPECT_EQ(byteSwap32(0xDEADBEEFu), 0xEFBEADDEu);
    EXPECT_EQ(byteSwap32(byteSwap32(0x12345678u)), 0x12345678u);
    EXPECT_EQ(byteSwap32(0x000000FFu), 0xFF000000u);
    EXPECT_EQ(byteSwap32(0x12345678u), __builtin_bswap32(0x12345678u));
}

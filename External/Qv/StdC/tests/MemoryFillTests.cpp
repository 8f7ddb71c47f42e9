// Fills checked byte by byte against "the pattern repeated from the first byte" at every
// alignment and length, with guard bytes around the area; pattern checks and compares.
#include "External/Qv/StdC/MemoryFill.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

using namespace Qv::Support;

namespace
{

constexpr uint8_t kGuard = 0xA5;

// Runs fill over every offset 0-15 and length 0-300 of a guarded buffer and compares with the
// pattern repeated from the destination's first byte.
void CheckFill(const std::vector<uint8_t>& pattern,
               const std::function<void(uint8_t*, size_t)>& fill)
{
    alignas(16) uint8_t buffer[16 + 300 + 16];
    for (size_t offset = 0; offset < 16; ++offset)
        for (size_t n = 0; n <= 300; n += (n < 70 ? 1 : 23))
        {
            std::memset(buffer, kGuard, sizeof buffer);
            fill(buffer + offset, n);
            for (size_t i = 0; i < sizeof buffer; ++i)
            {
                const bool inside = i >= offset && i < offset + n;
                const uint8_t expect = inside ? pattern[(i - offset) % pattern.size()] : kGuard;
                ASSERT_EQ(buffer[i], expect)
                    << "offset " << offset << " length " << n << " byte " << i;
            }
        }
}

} // namespace

TEST(MemoryFill, ByteCountFillsRepeatThePattern)
{
    CheckFill({0x34, 0x12}, [](uint8_t* d, size_t n) { EXPECT_EQ(Fill16Bytes(d, 0x1234, n), d); });
    CheckFill({0x11, 0x22, 0x33},
              [](uint8_t* d, size_t n) { EXPECT_EQ(Fill24Value(d, 0x112233, n), d); });
    const uint8_t p3[3] = {9, 8, 7};
    CheckFill({9, 8, 7}, [&](uint8_t* d, size_t n) { EXPECT_EQ(Fill24(p3, d, n), d); });
    CheckFill({0x78, 0x56, 0x34, 0x12},
              [](uint8_t* d, size_t n) { EXPECT_EQ(Fill32Bytes(d, 0x12345678u, n), d + n); });
    CheckFill({8, 7, 6, 5, 4, 3, 2, 1},
              [](uint8_t* d, size_t n) { EXPECT_EQ(Fill64Bytes(d, 0x0102030405060708ull, n), d); });
    std::vector<uint8_t> p16(16);
    for (int i = 0; i < 16; ++i)
        p16[i] = uint8_t(0xF0 + i);
    CheckFill(p16, [&](uint8_t* d, size_t n) { EXPECT_EQ(Fill128Bytes(p16.data(), d, n), d); });
    const std::vector<uint8_t> p5 = {1, 2, 3, 4, 5};
    CheckFill(p5, [&](uint8_t* d, size_t n) { EXPECT_EQ(FillPattern(d, p5.data(), 5, n), d); });
    for (size_t size : {1, 2, 3, 4, 5, 16, 17})
    {
        std::vector<uint8_t> p(size);
        for (size_t i = 0; i < size; ++i)
            p[i] = uint8_t(0x40 + i);
        CheckFill(p,
                  [&](uint8_t* d, size_t n) { EXPECT_EQ(FillSpecific(d, p.data(), n, size), d); });
    }
}

TEST(MemoryFill, WorkedExampleAndEmptyPattern)
{
    uint8_t out[8] = {};
    Fill24Value(out, 0x112233, 7);
    const uint8_t expect[8] = {0x11, 0x22, 0x33, 0x11, 0x22, 0x33, 0x11, 0};
    EXPECT_EQ(std::memcmp(out, expect, 8), 0);
    uint8_t untouched[4] = {1, 2, 3, 4};
    FillPattern(untouched, "x", 0, 4);
    EXPECT_EQ(untouched[0], 1);
}

TEST(MemoryFill, UnitCountFills)
{
    alignas(16) uint8_t buffer[2 + 8 * 80 + 8];
    for (size_t offset : {0, 2, 4, 6})
        for (size_t count : {0, 1, 31, 32, 33, 34, 70})
        {
            std::memset(buffer, kGuard, sizeof buffer);
            Fill16(buffer + offset, 0xBEEF, count);
            for (size_t i = 0; i < count; ++i)
            {
                uint16_t v;
                std::memcpy(&v, buffer + offset + 2 * i, 2);
                ASSERT_EQ(v, 0xBEEF) << offset << " " << count;
            }
            ASSERT_EQ(buffer[offset + 2 * count], kGuard);
            ASSERT_TRUE(offset == 0 || buffer[offset - 1] == kGuard);

            std::memset(buffer, kGuard, sizeof buffer);
            Fill32(buffer + offset, 0xDEADBEEFu, count);
            for (size_t i = 0; i < count; ++i)
            {
                uint32_t v;
                std::memcpy(&v, buffer + offset + 4 * i, 4);
                ASSERT_EQ(v, 0xDEADBEEFu);
            }
            ASSERT_EQ(buffer[offset + 4 * count], kGuard);

            std::memset(buffer, kGuard, sizeof buffer);
            Fill64(buffer + offset, 0x0123456789ABCDEFull, count);
            for (size_t i = 0; i < count; ++i)
            {
                uint64_t v;
                std::memcpy(&v, buffer + offset + 8 * i, 8);
                ASSERT_EQ(v, 0x0123456789ABCDEFull);
            }
            ASSERT_EQ(buffer[offset + 8 * count], kGuard);
        }
}

TEST(MemoryFill, FindNotEqualFollowsTheAddress)
{
    alignas(8) uint8_t data[8] = {0x78, 0x56, 0x34, 0x12, 0x78, 0x56, 0, 0};
    EXPECT_EQ(FindNotEqual32(data, 0x12345678u, 6), nullptr);
    data[4] = 0x00;
    EXPECT_EQ(FindNotEqual32(data, 0x12345678u, 6), data + 4);
    // From an odd address the check expects the value's bytes for that address, not a restart.
    data[4] = 0x78;
    EXPECT_EQ(FindNotEqual32(data + 1, 0x12345678u, 5), nullptr);

    alignas(16) uint8_t guard[64];
    Fill16Bytes(guard, 0xABCD, sizeof guard);
    EXPECT_EQ(FindNotEqual16(guard + 3, 0xABCD, 40), nullptr);
    Fill64Bytes(guard, 0x1122334455667788ull, sizeof guard);
    EXPECT_EQ(FindNotEqual64(guard + 5, 0x1122334455667788ull, 50), nullptr);
    guard[33] ^= 1;
    EXPECT_EQ(FindNotEqual64(guard + 5, 0x1122334455667788ull, 50), guard + 33);
    EXPECT_EQ(FindNotEqual64(guard, 0x1122334455667788ull, 0), nullptr);

    uint8_t bytes[5] = {7, 7, 7, 8, 7};
    EXPECT_EQ(FindNotEqual8(bytes, 7, 5), bytes + 3);
    EXPECT_EQ(FindNotEqual8(bytes, 7, 3), nullptr);
    EXPECT_EQ(FindByte(bytes, 8, 5), bytes + 3);
    EXPECT_EQ(FindByte(bytes, 9, 5), nullptr);
    EXPECT_EQ(FindByte(bytes, 8, 0), nullptr);
}

TEST(MemoryFill, CompareBytesIsSigned)
{
    const uint8_t a[] = {1, 0x80, 3};
    const uint8_t b[] = {1, 0x7F, 3};
    EXPECT_EQ(CompareBytes(a, b, 3), -1);
    EXPECT_EQ(CompareBytes(b, a, 3), 1);
    EXPECT_EQ(CompareBytes(a, a, 3), 0);
    EXPECT_EQ(CompareBytes(a, b, 1), 0);
    EXPECT_EQ(CompareBytes(a, b, 0), 0);
}

TEST(MemoryFill, FromTimeStampRepeatsOneReading)
{
    uint8_t out[20];
    FillFromTimeStamp(out, sizeof out);
    for (size_t i = 8; i < sizeof out; ++i)
        EXPECT_EQ(out[i], out[i % 8]);
}

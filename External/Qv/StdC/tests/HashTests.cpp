// CRCs against their published check values, zlib's crc32 and bit-at-a-time references of
// each polynomial; DJB2 and FNV-1 against known values and their case-folding rules.
#include "External/Qv/StdC/Hash.h"
#include "External/Qv/StdC/Random.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

using namespace Qv::Support;

namespace
{

const char kCheck[] = "123456789";
constexpr size_t kCheckLength = 9;

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed)
{
    RandomLcg random(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = uint8_t(random.Next());
    return v;
}

// Bit-at-a-time references, straight from the polynomial.
uint64_t ReflectedBitwise(const uint8_t* p, size_t n, uint64_t c, uint64_t reversedPoly)
{
    for (size_t i = 0; i < n; ++i)
    {
        c ^= p[i];
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ reversedPoly : c >> 1;
    }
    return c;
}

uint64_t MsbBitwise(const uint8_t* p, size_t n, uint64_t c, uint64_t poly, int width)
{
    const uint64_t top = uint64_t(1) << (width - 1);
    const uint64_t mask = width == 64 ? ~uint64_t(0) : (uint64_t(1) << width) - 1;
    for (size_t i = 0; i < n; ++i)
    {
        c ^= uint64_t(p[i]) << (width - 8);
        for (int k = 0; k < 8; ++k)
            c = ((c & top) ? (c << 1) ^ poly : c << 1) & mask;
    }
    return c;
}

} // namespace

TEST(Crc, StandardCheckValues)
{
    EXPECT_EQ(Crc32(kCheck, kCheckLength, 0xFFFFFFFFu, true), 0xCBF43926u);     // CRC-32
    EXPECT_EQ(Crc32(kCheck, kCheckLength, 0xFFFFFFFFu, false), 0x340BC6D9u);    // JAMCRC
    EXPECT_EQ(Crc32Msb(kCheck, kCheckLength, 0xFFFFFFFFu, true), 0xFC891918u);  // BZIP2
    EXPECT_EQ(Crc32Msb(kCheck, kCheckLength, 0xFFFFFFFFu, false), 0x0376E6E7u); // MPEG-2
    EXPECT_EQ(Crc32Msb(kCheck, kCheckLength, 0, true), 0x765E7680u);            // CKSUM/POSIX
    EXPECT_EQ(Crc16(kCheck, kCheckLength, 0, false), 0xBB3D);                   // ARC
    EXPECT_EQ(Crc16(kCheck, kCheckLength, 0xFFFF, false), 0x4B37);              // MODBUS
    EXPECT_EQ(Crc64(kCheck, kCheckLength, 0, false), 0x6C40DF5F0B497347ull);    // ECMA-182
    EXPECT_EQ(Crc64(kCheck, kCheckLength, ~0ull, true), 0x62EC59E3F1A4F00Aull); // WE
    EXPECT_EQ(Crc32(kCheck, kCheckLength, 0xFFFFFFFFu, true),
              uint32_t(crc32(0, reinterpret_cast<const Bytef*>(kCheck), kCheckLength)));
}

TEST(Crc, EmptyDataReturnsTheStart)
{
    EXPECT_EQ(Crc32(nullptr, 0, 0x1234u, false), 0x1234u);
    EXPECT_EQ(Crc32(nullptr, 0, 0x1234u, true), ~0x1234u);
    EXPECT_EQ(Crc16(nullptr, 0, 0xBEEF, false), 0xBEEF);
    EXPECT_EQ(Crc24(nullptr, 0, 0xABCDEF, true), 0x543210u);
    EXPECT_EQ(Crc64(nullptr, 0, 5, false), 5u);
}

TEST(Crc, Crc32MatchesZlibAtEveryLengthAndAlignment)
{
    const std::vector<uint8_t> data = RandomBytes(4096 + 64, 7);
    for (size_t offset = 0; offset < 8; ++offset)
        for (size_t n : {0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 63, 64, 65, 255, 1000, 4096})
        {
            const uint8_t* p = data.data() + offset;
            ASSERT_EQ(Crc32(p, n, 0xFFFFFFFFu, true), uint32_t(crc32(0, p, uInt(n))))
                << offset << " " << n;
        }
    // Chained calls equal one call, as zlib's running CRC does.
    uint32_t running = 0xFFFFFFFFu;
    uLong zrunning = crc32(0, nullptr, 0);
    for (size_t start = 0, step = 1; start < 4000; start += step, step = step * 3 % 97 + 1)
    {
        running = Crc32(data.data() + start, step, running, false);
        zrunning = crc32(zrunning, data.data() + start, uInt(step));
        ASSERT_EQ(~running, uint32_t(zrunning));
    }
}

TEST(Crc, LongInputsMatchTheBitwiseRuleAndZlib)
{
    // Long inputs take the folding path: every length from 48 to 700 (all tails after the
    // 16-byte blocks, one to several 64-byte rounds), odd alignments and any start register.
    const std::vector<uint8_t> data = RandomBytes(2 << 20, 11);
    uint32_t start = 0x9E3779B9u;
    for (size_t n = 48; n <= 700; ++n)
    {
        const uint8_t* p = data.data() + n % 13;
        start = start * 2654435761u + 1;
        ASSERT_EQ(Crc32(p, n, start, false), ReflectedBitwise(p, n, start, 0xEDB88320u)) << n;
    }
    for (size_t n : {size_t(1) << 20, (size_t(1) << 21) - 5})
        EXPECT_EQ(Crc32(data.data() + 3, n, 0xFFFFFFFFu, true),
                  uint32_t(crc32_z(0, data.data() + 3, n)));
}

TEST(Crc, TablesFollowTheirPolynomials)
{
    const std::vector<uint8_t> data = RandomBytes(777, 3);
    for (size_t n : {1, 2, 5, 31, 777})
    {
        const uint8_t* p = data.data();
        EXPECT_EQ(Crc16(p, n, 0x1D0F, false), ReflectedBitwise(p, n, 0x1D0F, 0xA001));
        EXPECT_EQ(Crc24(p, n, 0xB704CE, false), ReflectedBitwise(p, n, 0xB704CE, 0xAD85DD));
        EXPECT_EQ(Crc24(p, n, 0xB704CE, true),
                  ~ReflectedBitwise(p, n, 0xB704CE, 0xAD85DD) & 0xFFFFFF);
        EXPECT_EQ(Crc32(p, n, 0x12345678u, false),
                  ReflectedBitwise(p, n, 0x12345678u, 0xEDB88320u));
        EXPECT_EQ(Crc32Msb(p, n, 0x87654321u, false),
                  MsbBitwise(p, n, 0x87654321u, 0x04C11DB7u, 32));
        EXPECT_EQ(Crc64(p, n, 0x0123456789ABCDEFull, false),
                  MsbBitwise(p, n, 0x0123456789ABCDEFull, 0x42F0E1EBA9EA3693ull, 64));
    }
}

TEST(Crc, DirectAlgorithm)
{
    // With four or more bytes the register holds the table-driven CRC of all but the last four
    // bytes, XORed with those four bytes read big-endian.
    const std::vector<uint8_t> data = RandomBytes(100, 11);
    for (size_t n : {4, 5, 9, 64, 100})
    {
        const uint8_t* last = data.data() + n - 4;
        const uint32_t tail = (uint32_t(last[0]) << 24) | (uint32_t(last[1]) << 16) |
                              (uint32_t(last[2]) << 8) | last[3];
        const uint32_t expect = ~(Crc32Msb(data.data(), n - 4, 0xFFFFFFFFu, false) ^ tail);
        EXPECT_EQ(Crc32Direct(data.data(), n), expect) << n;
    }
    // Short data: c starts as the first byte and each byte (the first included) is shifted in
    // with the table entry of c's low byte; no complement.
    const auto entry = [](uint32_t index)
    {
        uint32_t r = index << 24;
        for (int k = 0; k < 8; ++k)
            r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
        return r;
    };
    const uint8_t two[2] = {0x31, 0x32};
    uint32_t c = two[0];
    for (uint8_t b : two)
        c = ((c << 8) | b) ^ entry(c & 0xFF);
    EXPECT_EQ(Crc32Direct(two, 2), c);
    EXPECT_EQ(Crc32Direct(two, 0), 0u);
}

TEST(Hash, KnownValues)
{
    EXPECT_EQ(HashFnv1(nullptr, 0, 77u), 77u);
    EXPECT_EQ(HashFnv1String("a", kFnv1Start, HashCase_AsIs), 0x050C5D7Eu);
    EXPECT_EQ(HashFnv1String("foobar", kFnv1Start), 0x31F0B262u);
    EXPECT_EQ(HashFnv1x64String("a", kFnv1x64Start), 0xAF63BD4C8601B7BEull);
    EXPECT_EQ(HashFnv1x64String("foobar", kFnv1x64Start), 0x340D8765A4DDA9C2ull);
    EXPECT_EQ(HashDjb2String("A", kDjb2Start, HashCase_AsIs), 177638u);
    EXPECT_EQ(HashDjb2String("A", kDjb2Start, HashCase_Lower), 177670u);
    EXPECT_EQ(HashDjb2String("a", kDjb2Start, HashCase_Upper), 177638u);
    EXPECT_EQ(HashDjb2(nullptr, 0, 5381u), 5381u);
    EXPECT_EQ(HashDjb2String(static_cast<const char*>(nullptr), 9u), 9u);

    // The byte and string forms agree on plain text; folding makes case irrelevant.
    const char text[] = "Vehicles/Tuning_01";
    EXPECT_EQ(HashFnv1String(text, kFnv1Start), HashFnv1(text, sizeof text - 1, kFnv1Start));
    EXPECT_EQ(HashDjb2String(text, kDjb2Start), HashDjb2(text, sizeof text - 1, kDjb2Start));
    EXPECT_EQ(HashFnv1x64String(text, kFnv1x64Start),
              HashFnv1x64(text, sizeof text - 1, kFnv1x64Start));
    EXPECT_EQ(HashFnv1String(text, kFnv1Start, HashCase_Lower),
              HashFnv1String("vehicles/tuning_01", kFnv1Start));
    EXPECT_EQ(HashFnv1String(text, kFnv1Start, HashCase_Upper),
              HashFnv1String("VEHICLES/TUNING_01", kFnv1Start));
    EXPECT_EQ(HashFnv1String(u"Vehicles/Tuning_01", kFnv1Start, HashCase_Lower),
              HashFnv1String("vehicles/tuning_01", kFnv1Start));
    EXPECT_EQ(HashDjb2String(u"Vehicles", kDjb2Start, HashCase_Upper),
              HashDjb2String("VEHICLES", kDjb2Start));
    EXPECT_EQ(HashFnv1x64String(u"Vehicles", kFnv1x64Start, HashCase_Lower),
              HashFnv1x64String("vehicles", kFnv1x64Start));
}

TEST(Hash, HighCharactersAndSignExtension)
{
    // A folded 8-bit character enters as a signed byte; unfolded ones and 16-bit ones do not.
    const char e9[] = "\xE9";
    const uint32_t plain = HashFnv1String(e9, kFnv1Start, HashCase_AsIs);
    const uint32_t folded = HashFnv1String(e9, kFnv1Start, HashCase_Lower);
    EXPECT_EQ(plain, (kFnv1Start * 16777619u) ^ 0xE9u);
    EXPECT_EQ(folded, (kFnv1Start * 16777619u) ^ 0xFFFFFFE9u);
    EXPECT_NE(plain, folded);
    EXPECT_EQ(HashFnv1x64String(e9, kFnv1x64Start, HashCase_Upper),
              (kFnv1x64Start * 1099511628211ull) ^ 0xFFFFFFFFFFFFFFE9ull);
    EXPECT_EQ(HashDjb2String(e9, 0, HashCase_Lower), 0xFFFFFFE9u);
    EXPECT_EQ(HashDjb2String(e9, 0, HashCase_AsIs), 0xE9u);
    for (int32_t mode : {0, 1, 2})
    {
        EXPECT_EQ(HashFnv1String(u"\u00E9", kFnv1Start, mode), plain);
        EXPECT_EQ(HashFnv1String(u"\u0141", kFnv1Start, mode), (kFnv1Start * 16777619u) ^ 0x141u);
    }
}

// Value codecs: every layout against the bit-by-bit oracle, the listed edge cases, the grid
// table and pole codes, lossless mode, malformed position input, and encode-decode round trips
// within each codec's error over random values.
#include "Engine/Core/Math/Quaternion.h"
#include "Engine/Core/Stream/BitCodecs.h"
#include "Engine/Core/Stream/BitStream.h"

#include "BitStreamTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace km;
using bittest::BitOracle;

namespace
{

struct Encoded
{
    std::vector<uint8_t> bytes;
    uint32_t bits = 0;
};

Encoded encode(const std::function<void(BitStreamWriter&)>& write, BitStream* with = nullptr)
{
    BitStream local;
    BitStream& stream = with ? *with : local;
    Encoded out;
    out.bytes.assign(4096, 0);
    stream.attachForWriting(out.bytes.data(), uint32_t(out.bytes.size()));
    write(stream.writer());
    stream.writer().flush();
    EXPECT_FALSE(stream.overflowed());
    out.bits = stream.bitPosition();
    out.bytes.resize((out.bits + 7) / 8);
    return out;
}

// The reading half over the encoded bits (the stream keeps the widths and reference point of
// with when given).
BitStreamReader& readerOver(BitStream& stream, const Encoded& encoded)
{
    stream.attachForReading(encoded.bytes.data(), encoded.bits);
    return stream.reader();
}

void expectLayout(const Encoded& encoded, const BitOracle& oracle)
{
    EXPECT_EQ(encoded.bits, oracle.position);
    EXPECT_EQ(encoded.bytes, oracle.padded(encoded.bytes.size()));
}

Vec3 v3(float x, float y, float z)
{
    return Vec3{x, y, z, 0.0f};
}

class LosslessScope
{
public:
    LosslessScope() { setLosslessMode(true); }
    ~LosslessScope() { setLosslessMode(false); }
};

} // namespace

// ---- Unit floats --------------------------------------------------------------------------

TEST(BitCodecs, UnitFloatEdgeLayouts)
{
    struct Case
    {
        float v;
        uint32_t n;
        uint64_t bits;
        uint32_t count;
    } cases[] = {
        {0.0f, 8, 0x00, 8},  {1.0f, 8, 0xFF, 8},       {0.5f, 8, 128, 8},
        {-3.0f, 8, 0x00, 8}, {7.0f, 8, 0xFF, 8},       {0.0f, 24, 1, 1},
        {1.0f, 24, 0, 24},   {0.5f, 32, 0x400000, 24}, {0.25f, 3, 2, 3},
    };
    for (const Case& c : cases)
    {
        const Encoded e = encode([&](BitStreamWriter& w) { w.writeUnitFloat(c.v, c.n); });
        BitOracle oracle;
        oracle.put(c.bits, c.count);
        expectLayout(e, oracle);
    }
    BitStream stream;
    const Encoded half = encode([](BitStreamWriter& w) { w.writeUnitFloat(0.5f, 8); });
    EXPECT_EQ(readerOver(stream, half).readUnitFloat(8), 128.0f / 255.0f);
    const Encoded one = encode([](BitStreamWriter& w) { w.writeUnitFloat(1.0f, 24); });
    EXPECT_EQ(readerOver(stream, one).readUnitFloat(24), 1.0f);
    const Encoded half32 = encode([](BitStreamWriter& w) { w.writeUnitFloat(0.5f, 32); });
    EXPECT_EQ(readerOver(stream, half32).readUnitFloat(32), 0.5f);
    const Encoded zero = encode([](BitStreamWriter& w) { w.writeUnitFloat(0.0f, 24); });
    EXPECT_EQ(readerOver(stream, zero).readUnitFloat(24), 0.0f);
}

TEST(BitCodecs, SignedAndScaledFloatLayouts)
{
    {
        const Encoded e = encode([](BitStreamWriter& w) { w.writeSignedUnitFloat(-0.0f, 8); });
        BitOracle oracle;
        oracle.put(1, 1);
        oracle.put(0, 7);
        expectLayout(e, oracle);
        BitStream stream;
        const float back = readerOver(stream, e).readSignedUnitFloat(8);
        EXPECT_EQ(bittest::floatBits(back), 0x80000000u);
    }
    {
        const Encoded e = encode([](BitStreamWriter& w) { w.writeSignedUnitFloat(-2.0f, 5); });
        BitOracle oracle;
        oracle.put(1, 1);
        oracle.put(15, 4);
        expectLayout(e, oracle);
    }
    {
        // 30 of scale 40 is 0.75: U(0.75, 6) = truncate(0.75 x 63 + 0.5) = 47.
        const Encoded e =
            encode([](BitStreamWriter& w) { w.writeClampedUnitFloat(30.0f, 6, 40.0f); });
        BitOracle oracle;
        oracle.put(47, 6);
        expectLayout(e, oracle);
    }
    {
        // -50 clamps to -40: sign 1 and U(1, 5) = 31.
        const Encoded e =
            encode([](BitStreamWriter& w) { w.writeSignedScaledFloat(-50.0f, 6, 40.0f); });
        BitOracle oracle;
        oracle.put(1, 1);
        oracle.put(31, 5);
        expectLayout(e, oracle);
        BitStream stream;
        EXPECT_EQ(readerOver(stream, e).readSignedScaledFloat(6, 40.0f), -40.0f);
    }
}

TEST(BitCodecs, IntegerStringAndRawLayouts)
{
    const char16_t wide[] = u"\u0102Z";
    const Encoded e = encode(
        [&](BitStreamWriter& w)
        {
            w.writeRangedUInt(5, 5, 5);
            w.writeRangedInt(-3, -10, 10);                  // 7 in width(20) = 5 bits
            w.writeBits64(0x123456789ull, 36);              // low word in 32, high in 4
            w.writeRangedUInt64(1000, 10, 0x1FFFFFFFFFull); // 990 in 37 bits
            w.writeBool(3);
            w.writeSignBit(0x80000000u);
            w.writeFloat31(-2.0f);
            w.writeString("hi", 2);
            w.writeWideString(wide, 2);
            w.writeSparseVec3Raw(v3(0.0f, 1.5f, 0.0f));
        });
    BitOracle oracle;
    oracle.put(7, 5);
    oracle.put(0x23456789, 32);
    oracle.put(0x1, 4);
    oracle.put(990, 32);
    oracle.put(0, 5);
    oracle.put(1, 1);
    oracle.put(1, 1);
    oracle.put(bittest::floatBits(2.0f), 31);
    oracle.put(2, 10);
    oracle.put('h', 8);
    oracle.put('i', 8);
    oracle.put(2, 10);
    oracle.put(0x01, 8);
    oracle.put(0x02, 8);
    oracle.put(0x00, 8);
    oracle.put('Z', 8);
    oracle.put(0, 1);
    oracle.put(1, 1);
    oracle.putFloat(1.5f);
    oracle.put(0, 1);
    expectLayout(e, oracle);

    BitStream stream;
    BitStreamReader& r = readerOver(stream, e);
    EXPECT_EQ(r.readRangedUInt(5, 5), 5u);
    EXPECT_EQ(r.readRangedInt(-10, 10), -3);
    EXPECT_EQ(r.readBits64(36), 0x123456789ull);
    EXPECT_EQ(r.readRangedUInt64(10, 0x1FFFFFFFFFull), 1000u);
    EXPECT_TRUE(r.readBool());
    EXPECT_EQ(r.readSignBit(), 0x80000000u);
    EXPECT_EQ(r.readFloat31(), 2.0f);
    GrowableTextBuffer<8> text;
    r.readString(text);
    EXPECT_STREQ(text.c_str(), "hi");
    GrowableWTextBuffer<8> wtext;
    r.readWideString(wtext);
    EXPECT_EQ(std::u16string(wtext.c_str()), std::u16string(wide));
    const Vec3 sparse = r.readSparseVec3Raw();
    EXPECT_EQ(sparse.x, 0.0f);
    EXPECT_EQ(sparse.y, 1.5f);
    EXPECT_FALSE(stream.overflowed());
    EXPECT_EQ(stream.bitsRemaining(), 0u);
}

TEST(BitCodecs, LongStringsAreCutTo1023)
{
    const std::string text(2000, 'q');
    const Encoded e =
        encode([&](BitStreamWriter& w) { w.writeString(text.c_str(), uint32_t(text.size())); });
    EXPECT_EQ(e.bits, 10u + 1023u * 8u);
    BitStream stream;
    GrowableTextBuffer<8> back;
    readerOver(stream, e).readString(back);
    EXPECT_EQ(back.length(), 1023u);
}

TEST(BitCodecs, SignedBitsAndTime)
{
    class Clock : public BitStreamTimeProvider
    {
    public:
        double currentTime() override { return now; }
        double now = 10.0;
    } clock;
    BitStream stream;
    uint8_t memory[16] = {};
    stream.attachForWriting(memory, 16, &clock);
    stream.writer().writeBits(uint32_t(-5), 6);
    stream.writer().writeTime();
    stream.writer().flush();
    clock.now = 12.5;
    stream.attachForReading(memory, 38, &clock);
    EXPECT_EQ(stream.reader().readSignedBits(6), -5);
    EXPECT_FLOAT_EQ(stream.reader().readTimeAge(), 2.5f);
}

// ---- Vectors and directions ---------------------------------------------------------------

TEST(BitCodecs, VectorLayouts)
{
    const Encoded e = encode(
        [](BitStreamWriter& w)
        {
            w.writeVec3InRange(v3(0.0f, 10.0f, 20.0f), 4, 0.0f, 20.0f); // 0, 8, 15
            w.writeSparseScaledVec3(v3(0.0f, -5.0f, 0.0f), 6, 10.0f);   // -, (1, U(0.5,5)=16), -
            w.writeSparseScaledVec3(v3(0.0f, 0.0f, 0.0f), 25, 1.0f);    // three full values
            w.writeScaledUnitVec3(v3(1.0f, 2.0f, -1.0f), 3, 2.0f);      // 4, 7, 0
        });
    BitOracle oracle;
    oracle.put(0, 4);
    oracle.put(8, 4);
    oracle.put(15, 4);
    oracle.put(0, 1);
    oracle.put(1, 1);
    oracle.put(1, 1);
    oracle.put(16, 5);
    oracle.put(0, 1);
    for (int i = 0; i < 3; ++i)
    {
        oracle.put(0, 1);
        oracle.put(1, 1); // U(0, 24): the single 1 bit
    }
    oracle.put(4, 3);
    oracle.put(7, 3);
    oracle.put(0, 3);
    expectLayout(e, oracle);
}

TEST(BitCodecs, DirectionLayoutAndRoundTrip)
{
    // Straight along +x: polar pi/2 (U(0.5, 10) = 512), azimuth 0 (sign 0, U(0, 9) = 0).
    const Encoded e = encode([](BitStreamWriter& w) { w.writeDirection(v3(1, 0, 0), 10); });
    BitOracle oracle;
    oracle.put(512, 10);
    oracle.put(0, 1);
    oracle.put(0, 9);
    expectLayout(e, oracle);

    std::mt19937 random(3);
    std::normal_distribution<float> normal;
    for (int i = 0; i < 500; ++i)
    {
        Vec3 v = v3(normal(random), normal(random), normal(random));
        const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        v = v3(v.x / length, v.y / length, v.z / length);
        const Encoded d = encode([&](BitStreamWriter& w) { w.writeDirection(v, 16); });
        BitStream stream;
        const Vec3 back = readerOver(stream, d).readDirection(16);
        const float dot = v.x * back.x + v.y * back.y + v.z * back.z;
        EXPECT_GT(dot, std::cos(0.001f)) << i;
    }
}

TEST(BitCodecs, UnitVectorGridTable)
{
    const struct
    {
        uint32_t n, rows, columns;
    } cases[] = {{3, 1, 5},    {4, 2, 7},    {5, 3, 9},     {6, 5, 12},    {8, 11, 23},
                 {10, 22, 46}, {12, 44, 92}, {14, 90, 182}, {16, 180, 364}};
    BitStream stream; // builds the table
    for (const auto& c : cases)
    {
        const UnitVectorGridEntry& g = getUnitVectorGrid(c.n);
        EXPECT_EQ(g.rows, c.rows) << c.n;
        EXPECT_EQ(g.columns, c.columns) << c.n;
        EXPECT_FLOAT_EQ(g.polarStep, 3.1415927f / float(c.rows + 1));
        EXPECT_FLOAT_EQ(g.azimuthStep, 6.2831855f / float(c.columns));
    }
    for (uint32_t n = 3; n <= 32; ++n)
    {
        const UnitVectorGridEntry& g = getUnitVectorGrid(n);
        EXPECT_LE(uint64_t(g.rows) * g.columns + 2, uint64_t(1) << n) << n;
    }
    // Below 3 and above 32 use the ends of the table.
    EXPECT_EQ(&getUnitVectorGrid(1), &getUnitVectorGrid(3));
    EXPECT_EQ(&getUnitVectorGrid(40), &getUnitVectorGrid(32));
}

TEST(BitCodecs, UnitVectorPolesAndLayout)
{
    for (uint32_t n : {3u, 8u, 16u, 31u})
    {
        const uint32_t top = uint32_t((uint64_t(1) << n) - 1);
        EXPECT_EQ(unitVectorIndex(v3(0, 1, 0), n), top);
        EXPECT_EQ(unitVectorIndex(v3(0, -1, 0), n), top - 1);
        const Vec3 up = unitVectorFromIndex(top, n);
        const Vec3 down = unitVectorFromIndex(top - 1, n);
        EXPECT_EQ(up.y, 1.0f);
        EXPECT_EQ(down.y, -1.0f);
        EXPECT_EQ(up.x, 0.0f);
    }
    // (1, 0, 0) with n = 8: band = truncate(acos(0) / (pi / 12) + 0.5) = 6; azimuth
    // h = 0 + pi, column = truncate(pi / (2 pi / 23) + 0.5) = 12; code = 12 + 23 x 5 = 127.
    EXPECT_EQ(unitVectorIndex(v3(1, 0, 0), 8), 127u);
    const Encoded e = encode([](BitStreamWriter& w) { w.writeUnitVector(v3(1, 0, 0), 8); });
    BitOracle oracle;
    oracle.put(127, 8);
    expectLayout(e, oracle);
}

TEST(BitCodecs, UnitVectorRoundTrip)
{
    std::mt19937 random(11);
    std::normal_distribution<float> normal;
    for (uint32_t n : {8u, 12u, 16u, 24u})
    {
        const UnitVectorGridEntry& g = getUnitVectorGrid(n);
        // A code's direction lies within one polar and one azimuth step of the input.
        const float bound = g.polarStep + g.azimuthStep;
        for (int i = 0; i < 300; ++i)
        {
            Vec3 v = v3(normal(random), normal(random), normal(random));
            const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            v = v3(v.x / length, v.y / length, v.z / length);
            const Encoded e = encode([&](BitStreamWriter& w) { w.writeUnitVector(v, n); });
            EXPECT_EQ(e.bits, n);
            BitStream stream;
            const Vec3 back = readerOver(stream, e).readUnitVector(n);
            const float dot = std::fmin(1.0f, v.x * back.x + v.y * back.y + v.z * back.z);
            EXPECT_LE(std::acos(dot), bound) << n << " " << i;
        }
    }
}

// ---- Positions ----------------------------------------------------------------------------

TEST(BitCodecs, FullPositionLayout)
{
    BitStream stream;
    stream.setReferencePoint(v3(10, 0, 0));
    // d = (1.5, -2, 0), m = 2: the first width with 2^(w-1) > 2 is 3 (index 2); b = 4 + 3.
    const Encoded e =
        encode([](BitStreamWriter& w) { w.writePosition(v3(11.5f, -2.0f, 0.0f), 4); }, &stream);
    BitOracle oracle;
    oracle.put(2, 3);
    oracle.put(24, 7);
    oracle.put(uint32_t(-32) & 0x7F, 7);
    oracle.put(0, 7);
    expectLayout(e, oracle);
    const Vec3 back = readerOver(stream, e).readPosition(4);
    EXPECT_EQ(back.x, 11.5f);
    EXPECT_EQ(back.y, -2.0f);
    EXPECT_EQ(back.z, 0.0f);
}

TEST(BitCodecs, FarPositionsAreSentRaw)
{
    BitStream stream;
    const Vec3 p = v3(10000.0f, 1.0f, -2.0f);
    const Encoded e = encode([&](BitStreamWriter& w) { w.writePosition(p, 4); }, &stream);
    BitOracle oracle;
    oracle.put(0, 3);
    oracle.putFloat(p.x);
    oracle.putFloat(p.y);
    oracle.putFloat(p.z);
    expectLayout(e, oracle);
    const Vec3 back = readerOver(stream, e).readPosition(4);
    EXPECT_EQ(back.x, p.x);
    EXPECT_EQ(back.z, p.z);
}

TEST(BitCodecs, SparsePositionLayouts)
{
    BitStream stream;
    const Vec3 ref = v3(5, 6, 7);
    {
        const Encoded e =
            encode([&](BitStreamWriter& w) { w.writePositionInFrame(ref, ref, 4); }, &stream);
        BitOracle oracle;
        oracle.put(0, 3);
        expectLayout(e, oracle);
        const Vec3 back = readerOver(stream, e).readPositionInFrame(ref, 4);
        EXPECT_EQ(back.x, 5.0f);
        EXPECT_EQ(back.z, 7.0f);
    }
    {
        // d = (0, 0.5, -0.25): index 1 (width 1), b = 3; y gives 4, z gives -2.
        const Encoded e =
            encode([&](BitStreamWriter& w) { w.writePositionInFrame(v3(5, 6.5f, 6.75f), ref, 3); },
                   &stream);
        BitOracle oracle;
        oracle.put(0, 1);
        oracle.put(1, 1);
        oracle.put(1, 3);
        oracle.put(4, 4);
        oracle.put(1, 1);
        oracle.put(uint32_t(-2) & 0xF, 4);
        expectLayout(e, oracle);
        const Vec3 back = readerOver(stream, e).readPositionInFrame(ref, 3);
        EXPECT_EQ(back.y, 6.5f);
        EXPECT_EQ(back.z, 6.75f);
    }
    {
        const Vec3 far = v3(5, 6, 70000);
        stream.setReferencePoint(ref);
        const Encoded e =
            encode([&](BitStreamWriter& w) { w.writeSparsePosition(far, 2); }, &stream);
        BitOracle oracle;
        oracle.put(1, 1);
        oracle.put(0, 3);
        oracle.putFloat(5);
        oracle.putFloat(6);
        oracle.putFloat(70000);
        expectLayout(e, oracle);
        EXPECT_EQ(readerOver(stream, e).readSparsePosition(2).z, 70000.0f);
    }
}

TEST(BitCodecs, MalformedPositionIndexSetsOverflowAndGivesTheReference)
{
    const uint32_t widths[2] = {4, 6};
    BitStream stream;
    stream.setPositionWidths(widths, 2);
    const Vec3 ref = v3(1, 2, 3);
    {
        BitOracle oracle;
        oracle.put(3, 2); // index 3 of a 2-entry table
        oracle.put(0xFFFFFFFF, 32);
        std::vector<uint8_t> bytes = oracle.padded(8);
        stream.attachForReading(bytes.data(), uint32_t(oracle.position));
        const Vec3 back = stream.reader().readQuantisedPosition(ref, 4);
        EXPECT_TRUE(stream.overflowed());
        EXPECT_EQ(back.x, 1.0f);
        EXPECT_EQ(back.z, 3.0f);
    }
    {
        BitOracle oracle;
        oracle.put(1, 1);
        oracle.put(3, 2);
        std::vector<uint8_t> bytes = oracle.padded(8);
        stream.attachForReading(bytes.data(), uint32_t(oracle.position));
        const Vec3 back = stream.reader().readPositionInFrame(ref, 4);
        EXPECT_TRUE(stream.overflowed());
        EXPECT_EQ(back.y, 2.0f);
    }
    {
        // Index 0 on the second component.
        BitOracle oracle;
        oracle.put(0, 1);
        oracle.put(1, 1);
        oracle.put(0, 2);
        std::vector<uint8_t> bytes = oracle.padded(8);
        stream.attachForReading(bytes.data(), uint32_t(oracle.position));
        const Vec3 back = stream.reader().readPositionInFrame(ref, 4);
        EXPECT_TRUE(stream.overflowed());
        EXPECT_EQ(back.x, 1.0f);
    }
    {
        // Zeros after an overflow decode as the reference point plus nothing.
        uint8_t empty[4] = {};
        stream.attachForReading(empty, 0);
        const Vec3 back = stream.reader().readPositionInFrame(ref, 4);
        EXPECT_TRUE(stream.overflowed());
        EXPECT_EQ(back.z, 3.0f);
    }
}

TEST(BitCodecs, PositionRoundTripsWithinOneStep)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> offset(-8000.0f, 8000.0f);
    std::uniform_real_distribution<float> scale(0.0f, 1.0f);
    for (uint32_t precision : {0u, 3u, 6u})
    {
        const float step = std::ldexp(1.0f, -int(precision));
        for (int i = 0; i < 400; ++i)
        {
            const float s = std::pow(scale(random), 4.0f);
            const Vec3 ref = v3(offset(random), offset(random), offset(random));
            const Vec3 p = v3(ref.x + offset(random) * s, ref.y + offset(random) * s,
                              ref.z + offset(random) * s);
            BitStream stream;
            for (bool sparse : {false, true})
            {
                const Encoded e = encode(
                    [&](BitStreamWriter& w)
                    {
                        if (sparse)
                            w.writePositionInFrame(p, ref, precision);
                        else
                            w.writeQuantisedPosition(p, ref, precision);
                    },
                    &stream);
                BitStreamReader& r = readerOver(stream, e);
                const Vec3 back = sparse ? r.readPositionInFrame(ref, precision)
                                         : r.readQuantisedPosition(ref, precision);
                EXPECT_FALSE(stream.overflowed());
                const float tolerance = step + std::fabs(ref.x) * 2e-7f + 1e-3f;
                EXPECT_NEAR(back.x, p.x, tolerance);
                EXPECT_NEAR(back.y, p.y, step + std::fabs(ref.y) * 2e-7f + 1e-3f);
                EXPECT_NEAR(back.z, p.z, step + std::fabs(ref.z) * 2e-7f + 1e-3f);
            }
        }
    }
}

// ---- Quaternions and transforms -----------------------------------------------------------

TEST(BitCodecs, CompressedAndShortQuaternionLayouts)
{
    const Quat q{0.5f, -0.5f, 0.0f, -0.7071068f};
    {
        const Encoded e = encode([&](BitStreamWriter& w) { w.writeQuatCompressed(q, 9); });
        BitOracle oracle;
        oracle.put(1, 1);
        oracle.put(0, 1);
        oracle.put(128, 8); // U(0.5, 8) = 128
        oracle.put(1, 1);
        oracle.put(128, 8);
        oracle.put(0, 1);
        oracle.put(0, 8);
        expectLayout(e, oracle);
        BitStream stream;
        const Quat back = readerOver(stream, e).readQuatCompressed(9);
        EXPECT_LT(back.w, 0.0f);
        EXPECT_NEAR(back.x, 0.5f, 0.002f);
    }
    {
        // Short form with n = 6: k = truncate(c x 31 +- 0.5): 16, -16, absent.
        const Encoded e = encode([&](BitStreamWriter& w) { w.writeQuatAdaptive(q, 6); });
        BitOracle oracle;
        oracle.put(1, 1);
        oracle.put(1, 1);
        oracle.put(16, 6);
        oracle.put(1, 1);
        oracle.put(uint32_t(-16) & 0x3F, 6);
        oracle.put(0, 1);
        expectLayout(e, oracle);
        BitStream stream;
        const Quat back = readerOver(stream, e).readQuatAdaptive(6);
        EXPECT_FLOAT_EQ(back.x, 16.0f / 31.0f);
        EXPECT_FLOAT_EQ(back.y, -16.0f / 31.0f);
        EXPECT_EQ(back.z, 0.0f);
        EXPECT_LT(back.w, 0.0f);
    }
    {
        // Components within [-1, 1] are not renormalised even when the length is not 1.
        const Quat longer{0.5f, 0.25f, 0.0f, 3.0f};
        const Encoded e = encode([&](BitStreamWriter& w) { w.writeQuatCompressed(longer, 17); });
        BitStream stream;
        const Quat back = readerOver(stream, e).readQuatCompressed(17);
        EXPECT_NEAR(back.x, 0.5f, 1e-4f);
        EXPECT_NEAR(back.y, 0.25f, 1e-4f);
    }
    {
        // A component above 1 divides x, y, z by the length.
        const Quat big{2.0f, 0.0f, 0.0f, 0.0f};
        const Encoded e = encode([&](BitStreamWriter& w) { w.writeQuatCompressed(big, 12); });
        BitStream stream;
        const Quat back = readerOver(stream, e).readQuatCompressed(12);
        EXPECT_NEAR(back.x, 1.0f, 1e-3f);
    }
}

TEST(BitCodecs, QuaternionDeltaLayout)
{
    const Quat ref{0.1f, 0.2f, 0.3f, 0.9f};
    const Quat q{0.3f, 0.2f, 0.1f, 0.93f};
    // e = (0.1, 0, -0.1); long form n = 25: sign(w), then signed unit floats of 25 bits.
    const Encoded e = encode([&](BitStreamWriter& w) { w.writeQuatDelta(q, ref, 25); });
    BitOracle oracle;
    oracle.put(0, 1);
    for (float c : {(q.x - ref.x) / 2.0f, (q.y - ref.y) / 2.0f, (q.z - ref.z) / 2.0f})
    {
        oracle.put(bittest::floatBits(c) >> 31, 1);
        const float f = float(double(std::fabs(c)) + 1.0);
        if (f == 1.0f)
            oracle.put(1, 1);
        else
        {
            oracle.put(0, 1);
            oracle.put(bittest::floatBits(f) & 0x7FFFFF, 23);
        }
    }
    expectLayout(e, oracle);
    BitStream stream;
    const Quat back = readerOver(stream, e).readQuatDelta(ref, 25);
    EXPECT_NEAR(back.x, 0.3f, 1e-6f);
    EXPECT_NEAR(back.z, 0.1f, 1e-6f);
}

TEST(BitCodecs, QuaternionRoundTrips)
{
    std::mt19937 random(9);
    std::normal_distribution<float> normal;
    auto randomQuat = [&]()
    {
        Quat q{normal(random), normal(random), normal(random), normal(random)};
        const float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        return Quat{q.x / l, q.y / l, q.z / l, q.w / l};
    };
    auto distance = [](const Quat& a, const Quat& b)
    {
        const float dot = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
        return 1.0f - std::fmin(dot, 1.0f);
    };
    BitStream scratch;
    for (int i = 0; i < 300; ++i)
    {
        const Quat q = randomQuat();
        for (uint32_t n : {10u, 16u, 24u, 30u})
        {
            const Encoded c = encode([&](BitStreamWriter& w) { w.writeQuat(q, n); });
            BitStream stream;
            const Quat back = readerOver(stream, c).readQuat(n);
            // Each component to within one step of n - 1 bits; w follows from unit length.
            const float step = n < 25 ? 1.5f / float((1u << (n - 1)) - 1) + 1e-7f : 2e-7f;
            EXPECT_NEAR(back.x, q.x, step);
            EXPECT_NEAR(back.y, q.y, step);
            EXPECT_NEAR(back.z, q.z, step);
            EXPECT_LT(distance(back, q), 400.0f * step) << n;

            const Quat adaptive = loopbackQuatAdaptive(scratch, q, n);
            EXPECT_LT(distance(adaptive, q), 400.0f * step) << n;
        }
        // Deltas from a nearby reference.
        Quat ref = randomQuat();
        Quat near{q.x + 0.05f * normal(random), q.y + 0.05f * normal(random),
                  q.z + 0.05f * normal(random), q.w};
        const float l =
            std::sqrt(near.x * near.x + near.y * near.y + near.z * near.z + near.w * near.w);
        near = Quat{near.x / l, near.y / l, near.z / l, near.w / l};
        ref = q;
        for (uint32_t n : {12u, 20u, 28u})
        {
            const Quat back = loopbackQuatDelta(scratch, near, ref, n);
            const float step = n < 25 ? 2.0f / float((1u << (n - 1)) - 1) : 4e-7f;
            EXPECT_NEAR(back.x, near.x, step);
            EXPECT_NEAR(back.y, near.y, step);
            EXPECT_NEAR(back.z, near.z, step);
        }
    }
}

TEST(BitCodecs, TransformsRoundTrip)
{
    const Quat rotation{0.2f, -0.4f, 0.1f, std::sqrt(1.0f - 0.04f - 0.16f - 0.01f)};
    LinearTransform m = quatToRows(rotation);
    m.trans = v3(100.5f, -3.25f, 7.0f);
    {
        const Encoded e = encode([&](BitStreamWriter& w) { w.writeTransform(m, 16); });
        EXPECT_EQ(e.bits, 96u + 1u + 3u * 16u);
        BitStream stream;
        const LinearTransform back = readerOver(stream, e).readTransform(16);
        EXPECT_EQ(back.trans.x, 100.5f);
        EXPECT_NEAR(back.right.x, m.right.x, 1e-3f);
        EXPECT_NEAR(back.up.z, m.up.z, 1e-3f);
        EXPECT_NEAR(back.forward.y, m.forward.y, 1e-3f);
    }
    {
        const Encoded e =
            encode([&](BitStreamWriter& w) { w.writeScaledTransform(m, 20, 128.0f, 16); });
        BitStream stream;
        const LinearTransform back = readerOver(stream, e).readScaledTransform(20, 128.0f, 16);
        EXPECT_NEAR(back.trans.x, 100.5f, 128.0f / float((1u << 19) - 1));
        EXPECT_NEAR(back.forward.x, m.forward.x, 1e-3f);
    }
}

// ---- Lossless mode, quantisers and loopbacks ----------------------------------------------------

TEST(BitCodecs, LosslessModeSendsRawFloats)
{
    LosslessScope lossless;
    const Vec3 p = v3(1.1f, 0.0f, -3.3f);
    const Quat q{0.1f, 0.2f, 0.3f, 0.5f};
    const Encoded e = encode(
        [&](BitStreamWriter& w)
        {
            w.writePosition(p, 4);
            w.writeSparsePosition(p, 4);
            w.writeUnitVector(p, 8);
            w.writeQuat(q, 10);
            w.writeQuatAdaptive(q, 10);
            w.writeQuatDelta(q, Quat{0, 0, 0, 1}, 10);
        });
    BitOracle oracle;
    for (float c : {p.x, p.y, p.z})
        oracle.putFloat(c);
    oracle.put(1, 1);
    oracle.putFloat(p.x);
    oracle.put(0, 1);
    oracle.put(1, 1);
    oracle.putFloat(p.z);
    for (float c : {p.x, p.y, p.z})
        oracle.putFloat(c);
    for (int k = 0; k < 3; ++k)
        for (float c : {q.x, q.y, q.z, q.w})
            oracle.putFloat(c);
    expectLayout(e, oracle);
    BitStream stream;
    BitStreamReader& r = readerOver(stream, e);
    EXPECT_EQ(r.readPosition(4).x, p.x);
    EXPECT_EQ(r.readSparsePosition(4).z, p.z);
    EXPECT_EQ(r.readUnitVector(8).x, p.x);
    EXPECT_EQ(r.readQuat(10).w, q.w);
    EXPECT_EQ(r.readQuatAdaptive(10).y, q.y);
    EXPECT_EQ(r.readQuatDelta(Quat{0, 0, 0, 1}, 10).z, q.z);
}

TEST(BitCodecs, QuantisersPredictTheDecoder)
{
    std::mt19937 random(13);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    for (int i = 0; i < 500; ++i)
    {
        const float v = value(random);
        for (uint32_t n : {4u, 9u, 17u, 24u, 32u})
        {
            const Encoded e = encode(
                [&](BitStreamWriter& w)
                {
                    w.writeUnitFloat(v, n);
                    w.writeSignedUnitFloat(v, n);
                    w.writeClampedUnitFloat(v, n, 2.0f);
                    w.writeSignedScaledFloat(v, n, 2.0f);
                });
            BitStream stream;
            BitStreamReader& r = readerOver(stream, e);
            const float unit = r.readUnitFloat(n);
            EXPECT_EQ(unit, quantiseUnitFloat(v, n));
            const float clamped = v < 0 ? 0.0f : (v > 1 ? 1.0f : v);
            EXPECT_NEAR(unit, clamped, n < 24 ? 0.5f / float((1u << n) - 1) + 1e-7f : 1.2e-7f);
            const float signedUnit = r.readSignedUnitFloat(n);
            EXPECT_EQ(signedUnit, quantiseSignedUnitFloat(v, n));
            EXPECT_EQ(r.readScaledFloat(n, 2.0f), quantiseScaledFloat(v < 0 ? 0.0f : v, n, 2.0f));
            EXPECT_EQ(r.readSignedScaledFloat(n, 2.0f), quantiseSignedScaledFloat(v, n, 2.0f));
        }
    }
    const Vec3 stepped = quantiseToStep(v3(1.37f, -1.37f, 0.0f), 2);
    EXPECT_EQ(stepped.x, 1.25f);
    EXPECT_EQ(stepped.y, -1.25f);
    const Vec3 snapped = snapFraction(v3(3.8f, -2.3f, 0.5f), 1);
    EXPECT_EQ(snapped.x, 3.5f);
    EXPECT_EQ(snapped.y, -2.0f);
    EXPECT_EQ(snapped.z, 0.5f);
}

TEST(BitCodecs, PositionLoopbacksMatchTheReceiverAndWriteTheTarget)
{
    const uint32_t widths[3] = {2, 6, 12};
    BitStream target;
    target.setPositionWidths(widths, 3);
    target.setReferencePoint(v3(100, 0, 0));
    uint8_t memory[64] = {};
    target.attachForWriting(memory, 64);
    BitStream scratch;
    const Vec3 p = v3(103.3f, -7.77f, 0.01f);
    const Vec3 full = loopbackPosition(scratch, target, p, 3);
    const Vec3 sparse = loopbackSparsePosition(scratch, target, p, v3(100, -8, 0), 5);
    target.writer().flush();
    const uint32_t bits = target.bitPosition();

    BitStream receiver;
    receiver.setPositionWidths(widths, 3);
    receiver.setReferencePoint(v3(100, 0, 0));
    receiver.attachForReading(memory, bits);
    const Vec3 a = receiver.reader().readPosition(3);
    const Vec3 b = receiver.reader().readPositionInFrame(v3(100, -8, 0), 5);
    EXPECT_FALSE(receiver.overflowed());
    EXPECT_EQ(receiver.bitsRemaining(), 0u);
    EXPECT_EQ(a.x, full.x);
    EXPECT_EQ(a.y, full.y);
    EXPECT_EQ(b.z, sparse.z);
    EXPECT_EQ(b.y, sparse.y);
    EXPECT_EQ(loopbackPositionInFrame(scratch, p, v3(100, -8, 0), 5).y, sparse.y);
    // The scratch stream is left detached.
    EXPECT_EQ(scratch.writeBuffer().capacity(), 0u);
}

// ---- 16-bit normals -------------------------------------------------------------------------

TEST(BitCodecs, UnitNormal16Layout)
{
    const float k = 126.0f * std::sqrt(0.5f);
    // Straight up: row floor(K) = 89, column 0, index (255 - 89) x 89 / 2 = 7387.
    EXPECT_EQ(packUnitNormal16(v3(0, 1, 0)), 7387);
    // Signs in bits 15, 14, 13.
    EXPECT_EQ(packUnitNormal16(v3(-0.0f, -1, -0.0f)), 0xE000 | 7387);
    const uint16_t packed = packUnitNormal16(v3(0.6f, 0.0f, -0.8f));
    EXPECT_EQ(packed, 0x2000 | uint16_t(std::floor(k * 0.6f)));
    const Vec3 back = unpackUnitNormal16(packed);
    EXPECT_NEAR(back.x, 0.6f, 1.0f / k);
    EXPECT_NEAR(back.z, -0.8f, 0.02f);
    EXPECT_EQ(back.y, 0.0f);
}

TEST(BitCodecs, UnitNormal16RoundTrip)
{
    std::mt19937 random(17);
    std::normal_distribution<float> normal;
    for (int i = 0; i < 2000; ++i)
    {
        Vec3 v = v3(normal(random), normal(random), normal(random));
        const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        v = v3(v.x / length, v.y / length, v.z / length);
        const Vec3 back = unpackUnitNormal16(packUnitNormal16(v));
        // x and y are truncated to steps of 1 / K; the angle stays small.
        const float dot = v.x * back.x + v.y * back.y + v.z * back.z;
        EXPECT_GT(dot, 0.97f) << v.x << " " << v.y << " " << v.z;
        EXPECT_NEAR(back.x, v.x, 1.0f / 89.0f);
        EXPECT_NEAR(back.y, v.y, 1.0f / 89.0f);
    }
    // Every 16-bit pattern decodes to something finite.
    for (uint32_t bits = 0; bits < 65536; ++bits)
    {
        const Vec3 v = unpackUnitNormal16(uint16_t(bits));
        ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
    }
}

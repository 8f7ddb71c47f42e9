// The range coder's start, flush, carry and bit round trip, the bounded buffer, and the tables
// of the two data models.
#include "Engine/Physics/Vehicle/RangeCoder.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace km;

TEST(ArithmeticCodec, StartDecoderAndEmptyFlush)
{
    uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78, 0x9a};
    ArithmeticCodec decoder(bytes, sizeof bytes, nullptr);
    decoder.startDecoder();
    EXPECT_EQ(decoder.value(), 0x12345678u);
    EXPECT_EQ(decoder.cursorOffset(), 3u);
    EXPECT_EQ(decoder.mode(), ArithmeticCodec::Mode_Decoding);

    uint8_t out[8] = {};
    ArithmeticCodec encoder(out, sizeof out, nullptr);
    encoder.startEncoder();
    EXPECT_EQ(encoder.stopEncoder(), 1u);
    EXPECT_FALSE(encoder.overflowed());
}

TEST(ArithmeticCodec, RoundTripsRandomBits)
{
    std::mt19937 random(5);
    std::vector<bool> bits(10000);
    for (size_t i = 0; i < bits.size(); ++i)
        bits[i] = (random() & 1) != 0;
    std::vector<uint8_t> buffer(bits.size() / 8 + 16);
    ArithmeticCodec encoder(buffer.data(), uint32_t(buffer.size()), nullptr);
    encoder.startEncoder();
    for (bool b : bits)
        encoder.putBit(b);
    const uint32_t written = encoder.stopEncoder();
    EXPECT_FALSE(encoder.overflowed());
    EXPECT_LE(written, bits.size() / 8 + 2);

    ArithmeticCodec decoder(buffer.data(), written, nullptr);
    decoder.startDecoder();
    for (size_t i = 0; i < bits.size(); ++i)
        ASSERT_EQ(decoder.getBit(), bits[i]) << i;
}

TEST(ArithmeticCodec, CarryRunsThroughFFBytes)
{
    // Ones drive low towards its top: a long run of set bits produces 0xFF bytes that a later
    // carry must turn to 0x00 while incrementing the byte before them. The round trip proves it.
    for (int ones = 20; ones < 70; ++ones)
    {
        std::vector<bool> bits(3, false);
        bits.insert(bits.end(), size_t(ones), true);
        bits.push_back(true);
        bits.push_back(false);
        std::vector<uint8_t> buffer(64);
        ArithmeticCodec encoder(buffer.data(), uint32_t(buffer.size()), nullptr);
        encoder.startEncoder();
        for (bool b : bits)
            encoder.putBit(b);
        const uint32_t written = encoder.stopEncoder();
        ArithmeticCodec decoder(buffer.data(), written, nullptr);
        decoder.startDecoder();
        for (size_t i = 0; i < bits.size(); ++i)
            ASSERT_EQ(decoder.getBit(), bits[i]) << ones << " " << i;
    }
}

TEST(ArithmeticCodec, BoundedBuffers)
{
    uint8_t small[2] = {0xab, 0xcd};
    ArithmeticCodec decoder(small, sizeof small, nullptr);
    decoder.startDecoder();
    EXPECT_TRUE(decoder.overflowed());
    EXPECT_EQ(decoder.value(), 0xabcd0000u);
    for (int i = 0; i < 200; ++i)
        decoder.getBit();
    EXPECT_LE(decoder.cursorOffset(), 2u);

    uint8_t out[1] = {};
    ArithmeticCodec encoder(out, sizeof out, nullptr);
    encoder.startEncoder();
    for (int i = 0; i < 100; ++i)
        encoder.putBit(i % 3 == 0);
    encoder.stopEncoder();
    EXPECT_TRUE(encoder.overflowed());
}

TEST(DataModels, StaticTablesAndAdaptiveCycle)
{
    EXPECT_EQ(StaticDataModel::create(1), nullptr);
    EXPECT_EQ(StaticDataModel::create((1u << 16) + 1), nullptr);
    StaticDataModel* sixteen = StaticDataModel::create(16);
    ASSERT_NE(sixteen, nullptr);
    EXPECT_EQ(sixteen->decoderTable, nullptr);
    EXPECT_EQ(sixteen->tableSize, 0u);
    EXPECT_EQ(sixteen->distribution[1], 2048u); // 1/16 of 2^15
    StaticDataModel* seventeen = StaticDataModel::create(17);
    ASSERT_NE(seventeen, nullptr);
    EXPECT_NE(seventeen->decoderTable, nullptr);
    EXPECT_EQ(seventeen->tableSize, 8u);
    EXPECT_EQ(seventeen->tableShift, 12u);
    // Table entry i + 1 holds the last symbol whose distribution starts below i << shift... and
    // the tail holds the last symbol.
    EXPECT_EQ(seventeen->decoderTable[0], 0u);
    EXPECT_EQ(seventeen->decoderTable[9], 16u);

    {
        uint8_t buffer[8] = {};
        ArithmeticCodec codec(buffer, sizeof buffer, seventeen);
        EXPECT_EQ(codec.modelKind(), IEntropyDataModel::Kind_Static);
    }
    sixteen->release();
    seventeen->release();

    AdaptiveDataModel* adaptive = AdaptiveDataModel::create(4);
    ASSERT_NE(adaptive, nullptr);
    // After the reset: total 4, cycle (5 x 4) >> 2 = 5, distribution at quarters of 2^15.
    EXPECT_EQ(adaptive->totalCount, 4u);
    EXPECT_EQ(adaptive->updateCycle, 5u);
    EXPECT_EQ(adaptive->symbolsUntilUpdate, 5u);
    EXPECT_EQ(adaptive->distribution[2], 16384u);
    for (int i = 0; i < 40; ++i)
        adaptive->update();
    EXPECT_EQ(adaptive->updateCycle, (4u + 6u) * 8u); // capped
    EXPECT_LE(adaptive->totalCount, 1u << 15);
    adaptive->symbolCounts[0] = 1000;
    adaptive->update();
    EXPECT_GT(adaptive->distribution[1], adaptive->distribution[0]);
    EXPECT_EQ(adaptive->addRef(), 2);
    EXPECT_EQ(adaptive->release(), 1);
    adaptive->release();

    AdaptiveDataModel* big = AdaptiveDataModel::create(300);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->tableSize, 128u); // 4 x 2^7 >= 300
    EXPECT_EQ(big->tableShift, 8u);
    big->release();
}

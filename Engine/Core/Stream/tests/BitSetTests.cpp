// Bit sets: sizing and storage, the set operations, the compact bit-stream form (and the
// refusal of widths and counts no writer sends), and the SlidingBitSet window examples.
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Stream/BitSet.h"
#include "Engine/Core/Stream/BitStream.h"

#include "BitStreamTestUtil.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

using namespace km;
using bittest::BitOracle;

TEST(BitSet, Sizing)
{
    BitSet empty;
    EXPECT_EQ(empty.bitCount(), 0u);
    EXPECT_EQ(empty.wordCount(), 1u);
    EXPECT_TRUE(empty.usesInlineWord());

    BitSet zero(0u);
    EXPECT_EQ(zero.wordCount(), 1u);
    EXPECT_TRUE(zero.usesInlineWord());
    BitSet thirtyTwo(32u);
    EXPECT_EQ(thirtyTwo.wordCount(), 1u);
    EXPECT_TRUE(thirtyTwo.usesInlineWord());
    BitSet thirtyThree(33u);
    EXPECT_EQ(thirtyThree.wordCount(), 2u);
    EXPECT_FALSE(thirtyThree.usesInlineWord());
    EXPECT_TRUE(thirtyThree.ownsHeapWords());

    uint32_t buffer[4] = {~0u, ~0u, ~0u, ~0u};
    BitSet over(100u, buffer, sizeof(buffer));
    EXPECT_EQ(over.words(), buffer);
    EXPECT_EQ(over.wordCount(), 4u);
    EXPECT_EQ(buffer[3], 0u); // zeroed
    EXPECT_FALSE(over.ownsHeapWords());

    // A buffer too small for more than one word gives no words.
    BitSet tooSmall(100u, buffer, 8);
    EXPECT_EQ(tooSmall.wordCount(), 0u);
    EXPECT_TRUE(tooSmall.isEmpty());
    tooSmall.clearAll();
    tooSmall.set(3);
    EXPECT_FALSE(tooSmall.test(3));

    BitSet relaid(10u);
    relaid.reset(200, &g_defaultAllocator);
    EXPECT_EQ(relaid.wordCount(), 7u);
    relaid.resetOverBuffer(20, buffer, sizeof(buffer));
    EXPECT_EQ(relaid.words(), buffer);
}

TEST(BitSet, Operations)
{
    BitSet set(40u);
    for (uint32_t i = 0; i < 40; ++i)
        set.set(i);
    EXPECT_EQ(set.findFirstClear(), -1);
    set.clear(5);
    EXPECT_EQ(set.findFirstClear(), 5);
    EXPECT_EQ(set.countSet(), 39u);
    set.setAll();
    EXPECT_EQ(set.countSet(), 40u);
    EXPECT_EQ(set.findFirstClear(), -1);
    set.clearAll();
    EXPECT_TRUE(set.isEmpty());
    EXPECT_EQ(set.findFirstSet(), -1);
    EXPECT_EQ(set.findFirstClear(), 0);

    set.set(3);
    set.set(31);
    set.set(32);
    set.set(39);
    EXPECT_EQ(set.findFirstSet(), 3);
    uint32_t out[8];
    ASSERT_EQ(set.listSet(out, 8), 4u);
    EXPECT_EQ(out[2], 32u);
    ASSERT_EQ(set.listSet(out, 2), 2u);
    EXPECT_EQ(out[1], 31u);
    ASSERT_EQ(set.listSetFrom(31, out, 8), 3u);
    EXPECT_EQ(out[0], 31u);
    ASSERT_EQ(set.listSetFrom(33, out, 8), 1u);
    EXPECT_EQ(out[0], 39u);

    BitSet other(10u);
    other.set(3);
    ASSERT_EQ(set.listMissing(other, out), 3u);
    EXPECT_EQ(out[0], 31u);
    EXPECT_EQ(out[2], 39u);

    // OR with a smaller set touches only the words both have.
    BitSet small(8u);
    small.set(7);
    set.orWith(small);
    EXPECT_TRUE(set.test(7));
    small.orWith(set);
    EXPECT_TRUE(small.test(3));
    EXPECT_FALSE(small.test(31));
    EXPECT_EQ(small.countSet(), 2u);

    BitSet copy(set);
    EXPECT_EQ(copy.bitCount(), 40u);
    EXPECT_EQ(copy.countSet(), set.countSet());
    BitSet assigned;
    assigned = set;
    EXPECT_TRUE(assigned.test(39));
    EXPECT_NE(assigned.words(), set.words());
}

TEST(BitSet, WriteLayoutOfAFiveBitSet)
{
    BitSet set(5u);
    set.set(0);
    set.set(4);
    uint8_t memory[8] = {};
    BitStream stream;
    stream.attachForWriting(memory, 8);
    set.write(stream.writer());
    stream.writer().flush();
    BitOracle oracle;
    oracle.put(2, 6);
    oracle.put(5, 3);
    oracle.put(0x11, 5);
    EXPECT_EQ(stream.bitPosition(), oracle.position);
    EXPECT_EQ(std::vector<uint8_t>(memory, memory + 8), oracle.padded(8));
}

TEST(BitSet, ReadFromBitStreamOfAFortyBitSet)
{
    BitOracle oracle;
    oracle.put(5, 6);
    oracle.put(40, 6);
    oracle.put(0x80000001u, 32);
    oracle.put(0xA5, 8);
    std::vector<uint8_t> bytes = oracle.padded(12);
    BitStream stream;
    stream.attachForReading(bytes.data(), uint32_t(oracle.position));
    BitSet set;
    ASSERT_TRUE(set.readFromBitStream(stream.reader()));
    EXPECT_EQ(set.bitCount(), 40u);
    EXPECT_EQ(set.wordCount(), 2u);
    EXPECT_EQ(set.words()[0], 0x80000001u);
    EXPECT_EQ(set.words()[1], 0xA5u);
    EXPECT_TRUE(set.test(0));
    EXPECT_TRUE(set.test(31));
    EXPECT_TRUE(set.test(32));
    EXPECT_EQ(stream.bitsRemaining(), 0u);
}

TEST(BitSet, RoundTripsThroughTheBitStream)
{
    std::mt19937 random(21);
    for (uint32_t bits : {0u, 1u, 2u, 31u, 32u, 33u, 64u, 100u, 1000u})
    {
        BitSet set(bits);
        for (uint32_t i = 0; i < bits; ++i)
            if (random() & 1)
                set.set(i);
        std::vector<uint8_t> memory(256, 0);
        BitStream stream;
        stream.attachForWriting(memory.data(), 256);
        set.write(stream.writer());
        stream.writer().flush();
        stream.attachForReading(memory.data(), stream.writeBuffer().position());
        BitSet back(7u);
        ASSERT_TRUE(back.readFromBitStream(stream.reader())) << bits;
        EXPECT_EQ(back.bitCount(), bits);
        for (uint32_t i = 0; i < bits; ++i)
            ASSERT_EQ(back.test(i), set.test(i)) << bits << " " << i;
        EXPECT_EQ(stream.bitsRemaining(), 0u);
    }
}

TEST(BitSet, RefusesWidthsAndCountsNoWriterSends)
{
    {
        // Width field 40: a 41-bit count.
        BitOracle oracle;
        oracle.put(40, 6);
        oracle.put(0, 41);
        std::vector<uint8_t> bytes = oracle.padded(16);
        BitStream stream;
        stream.attachForReading(bytes.data(), uint32_t(oracle.position));
        BitSet set(3u);
        set.set(1);
        EXPECT_FALSE(set.readFromBitStream(stream.reader()));
        EXPECT_TRUE(stream.overflowed());
        // Malformed input reads as past the end from then on.
        EXPECT_EQ(stream.reader().readBits(8), 0u);
        EXPECT_EQ(set.bitCount(), 3u);
        EXPECT_TRUE(set.test(1));
    }
    {
        // A count of 2^32 - 1 bits in an 8-byte message.
        BitOracle oracle;
        oracle.put(31, 6);
        oracle.put(0xFFFFFFFFu, 32);
        std::vector<uint8_t> bytes = oracle.padded(8);
        BitStream stream;
        stream.attachForReading(bytes.data(), 64);
        BitSet set;
        EXPECT_FALSE(set.readFromBitStream(stream.reader()));
        EXPECT_TRUE(stream.overflowed());
        EXPECT_EQ(set.bitCount(), 0u);
    }
    {
        // Truncated inside the count.
        BitOracle oracle;
        oracle.put(9, 6);
        oracle.put(3, 4);
        std::vector<uint8_t> bytes = oracle.padded(4);
        BitStream stream;
        stream.attachForReading(bytes.data(), uint32_t(oracle.position));
        BitSet set;
        EXPECT_FALSE(set.readFromBitStream(stream.reader()));
    }
}

// ---- SlidingBitSet
// -------------------------------------------------------------------------------

namespace
{

std::vector<uint32_t> members(const SlidingBitSet& set)
{
    std::vector<uint32_t> out(4096);
    out.resize(set.listSetBits(out.data(), uint32_t(out.size())));
    return out;
}

} // namespace

TEST(SlidingBitSet, Construction)
{
    SlidingBitSet small(0, 0, 0);
    EXPECT_EQ(small.capacity(), 32u);
    EXPECT_EQ(small.wordCount(), 1u);
    EXPECT_TRUE(small.usesInlineWord());
    SlidingBitSet big(33, 64, 70);
    EXPECT_EQ(big.wordCount(), 3u);
    EXPECT_EQ(big.capacity(), 96u);
    EXPECT_FALSE(big.usesInlineWord());
    EXPECT_TRUE(big.isEmpty());
    EXPECT_EQ(big.firstSetBit(), 0xFFFFFFFFu);
    EXPECT_EQ(big.lastSetBit(), 0xFFFFFFFFu);
}

TEST(SlidingBitSet, SettingFarAheadOnAnEmptyInlineSetMovesTheBase)
{
    SlidingBitSet set(0, 0, 0);
    set.set(100);
    EXPECT_EQ(set.base(), 96u);
    EXPECT_TRUE(set.usesInlineWord());
    set.set(97);
    EXPECT_EQ(set.base(), 96u);
    EXPECT_EQ(members(set), (std::vector<uint32_t>{97, 100}));
    EXPECT_FALSE(set.testChecked(50));
    EXPECT_FALSE(set.testChecked(5000));
}

TEST(SlidingBitSet, BelowTheBaseSlidesBackwardWhenTheLastWordIsEmpty)
{
    SlidingBitSet set(0, 0, 64);
    set.set(200); // grows back: the set was empty
    const uint32_t base = set.base();
    set.clearChecked(200);
    set.set(base + 3);
    EXPECT_EQ(set.wordCount(), 2u);
    set.set(base - 5);
    EXPECT_EQ(set.base(), base - 32);
    EXPECT_EQ(set.wordCount(), 2u);
    EXPECT_EQ(members(set), (std::vector<uint32_t>{base - 5, base + 3}));
}

TEST(SlidingBitSet, GrowingBackDropsEmptyLeadingWords)
{
    SlidingBitSet set(0, 0, 64);
    set.set(40);
    set.set(100);
    EXPECT_EQ(set.base(), 32u);
    EXPECT_EQ(set.wordCount(), 3u);
    EXPECT_EQ(set.capacity(), 96u);
    EXPECT_EQ(members(set), (std::vector<uint32_t>{40, 100}));
    for (uint32_t x = 32; x < 128; ++x)
        EXPECT_EQ(set.testChecked(x), x == 40 || x == 100) << x;
}

TEST(SlidingBitSet, EmptiedSetRelaysOverTheInlineWord)
{
    SlidingBitSet set(0, 0, 0);
    set.set(1);
    set.set(40); // word 0 holds 1: grows to heap words
    EXPECT_FALSE(set.usesInlineWord());
    set.clearChecked(1);
    set.clearChecked(40);
    EXPECT_TRUE(set.isEmpty());
    set.ensureRange(500, 510);
    EXPECT_TRUE(set.usesInlineWord());
    EXPECT_EQ(set.base(), 480u);
    EXPECT_TRUE(set.isEmpty());
    set.set(505);
    EXPECT_EQ(members(set), (std::vector<uint32_t>{505}));
}

TEST(SlidingBitSet, ListClearAllAndChecks)
{
    SlidingBitSet set(32, 32, 64);
    set.set(5);
    set.set(7);
    set.set(40);
    uint32_t out[2];
    EXPECT_EQ(set.listSetBits(out, 2), 2u);
    EXPECT_EQ(out[0], 5u);
    EXPECT_EQ(out[1], 7u);
    EXPECT_EQ(set.firstSetBit(), 5u);
    EXPECT_EQ(set.lastSetBit(), 40u);
    set.assign(7, false);
    set.assign(1000, false);
    EXPECT_FALSE(set.testChecked(1000));
    set.assign(41, true);
    EXPECT_EQ(members(set), (std::vector<uint32_t>{5, 40, 41}));
    const uint64_t capacity = set.capacity();
    set.set(1000);
    set.clearAll();
    EXPECT_TRUE(set.isEmpty());
    EXPECT_EQ(set.base(), 0u);
    EXPECT_GE(set.capacity(), capacity);
    set.set(64);
    set.set(65);
    EXPECT_FALSE(set.testChecked(3)); // below the base or absent
}

TEST(SlidingBitSet, UnionEnsureAndCompact)
{
    SlidingBitSet a(64, 64, 32);
    SlidingBitSet b(0, 0, 32);
    a.set(10);
    b.set(5000);
    b.set(5070);
    a.unionWith(b);
    EXPECT_EQ(members(a), (std::vector<uint32_t>{10, 5000, 5070}));
    a.clearChecked(10);
    a.compact();
    EXPECT_LE(a.wordCount(), 2u + 2u + 3u);
    EXPECT_EQ(members(a), (std::vector<uint32_t>{5000, 5070}));
    a.ensureContains(9000);
    EXPECT_TRUE(uint64_t(a.base()) + a.capacity() > 9000);
    EXPECT_EQ(members(a), (std::vector<uint32_t>{5000, 5070}));
    a.clearChecked(5000);
    a.clearChecked(5070);
    a.compact();
    EXPECT_TRUE(a.isEmpty());
    EXPECT_EQ(a.wordCount(), 2u);
}

TEST(SlidingBitSet, RandomWalksMatchAStdSet)
{
    std::mt19937 random(4);
    for (int round = 0; round < 30; ++round)
    {
        SlidingBitSet set(random() % 100, random() % 100, random() % 100);
        std::set<uint32_t> oracle;
        uint32_t centre = 100000;
        for (int step = 0; step < 400; ++step)
        {
            centre += random() % 40;
            const uint32_t x = centre - 300 + random() % 600;
            switch (random() % 5)
            {
            case 0:
            case 1:
                set.set(x);
                oracle.insert(x);
                break;
            case 2:
                set.clearChecked(x);
                oracle.erase(x);
                break;
            case 3:
                if (!oracle.empty())
                {
                    const uint32_t y = *oracle.begin();
                    set.clearChecked(y);
                    oracle.erase(y);
                }
                break;
            default:
                set.compact();
                break;
            }
            ASSERT_EQ(set.testChecked(x), oracle.count(x) == 1);
        }
        EXPECT_EQ(members(set), std::vector<uint32_t>(oracle.begin(), oracle.end()));
        EXPECT_EQ(set.firstSetBit(), oracle.empty() ? 0xFFFFFFFFu : *oracle.begin());
        EXPECT_EQ(set.lastSetBit(), oracle.empty() ? 0xFFFFFFFFu : *oracle.rbegin());
    }
}

// Bit buffer and bit stream: the MSB-first word format against a bit-by-bit oracle, sticky
// overflow, seeks, blobs, partial last words, trace tables, kind names and the trace text.
#include "Engine/Core/FileSystem/FileStreams.h"
#include "Engine/Core/FileSystem/NativeFileSystem.h"
#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Stream/BitBuffer.h"
#include "Engine/Core/Stream/BitStream.h"
#include "Platform/System/System.h"

#include "BitStreamTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace km;
using bittest::BitOracle;

namespace
{

class FixedTime : public BitStreamTimeProvider
{
public:
    explicit FixedTime(double t) : m_time(t) {}
    double currentTime() override { return m_time; }
    double m_time;
};

} // namespace

TEST(BitBuffer, FiveOnesThenThreeZerosGiveF8)
{
    uint8_t memory[4] = {0, 0, 0, 0};
    BitBuffer buffer;
    buffer.attach(memory, 4);
    buffer.writeBits(0x1F, 5);
    buffer.writeBits(0, 3);
    buffer.flush();
    EXPECT_EQ(memory[0], 0xF8);
    EXPECT_EQ(memory[1], 0x00);
}

TEST(BitBuffer, WriterKeepsBitsItDoesNotWrite)
{
    uint8_t memory[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    BitBuffer buffer;
    buffer.attach(memory, 4);
    buffer.writeBits(0, 4);
    buffer.flush();
    EXPECT_EQ(memory[0], 0x0F);
    EXPECT_EQ(memory[1], 0xFF);
    EXPECT_EQ(memory[2], 0xFF);
    EXPECT_EQ(memory[3], 0xFF);
}

TEST(BitBuffer, RandomWidthsMatchTheOracleAndReadBack)
{
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round)
    {
        std::vector<std::pair<uint32_t, uint32_t>> values;
        BitOracle oracle;
        for (int i = 0; i < 300; ++i)
        {
            const uint32_t n = random() % 33;
            const uint32_t v = n == 0 ? 0 : uint32_t(random()) & (n == 32 ? ~0u : (1u << n) - 1);
            values.push_back({v, n});
            oracle.put(v, n);
        }
        const size_t bytes = (oracle.position + 31) / 32 * 4;
        std::vector<uint8_t> memory(bytes, 0);
        BitBuffer writer;
        writer.attach(memory.data(), uint32_t(bytes));
        for (auto [v, n] : values)
            writer.writeBits(v | (n < 32 ? ~0u << n : 0u) * (round & 1), n); // high junk ignored
        writer.flush();
        EXPECT_FALSE(writer.overflowed());
        EXPECT_EQ(writer.position(), oracle.position);
        EXPECT_EQ(memory, oracle.padded(bytes));

        BitBuffer reader;
        reader.attachWords(memory.data(), uint32_t(oracle.position));
        for (auto [v, n] : values)
            ASSERT_EQ(reader.readBits(n), v);
        EXPECT_FALSE(reader.overflowed());
        EXPECT_EQ(reader.bitsLeft(), 0u);
    }
}

TEST(BitBuffer, ReadingPastTheCapacityOverflowsAndStays)
{
    const uint8_t memory[4] = {0xAB, 0xCD, 0xEF, 0x12};
    BitBuffer reader;
    reader.attachWords(memory, 20);
    EXPECT_EQ(reader.readBits(20), 0xABCDEu);
    EXPECT_FALSE(reader.overflowed());
    EXPECT_EQ(reader.readBits(1), 0u);
    EXPECT_TRUE(reader.overflowed());
    EXPECT_GT(reader.position(), reader.capacity());
    EXPECT_EQ(reader.readBits(0), 0u);
    EXPECT_TRUE(reader.overflowed());
}

TEST(BitBuffer, SeekReadBounds)
{
    const uint8_t memory[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    BitBuffer reader;
    reader.attachWords(memory, 64);
    reader.seekRead(64);
    EXPECT_FALSE(reader.overflowed());
    EXPECT_EQ(reader.position(), 64u);
    reader.seekRead(65);
    EXPECT_TRUE(reader.overflowed());
    EXPECT_EQ(reader.position(), 64u);
    // An in-range seek clears the overflow.
    reader.seekRead(36);
    EXPECT_FALSE(reader.overflowed());
    EXPECT_EQ(reader.readBits(12), 0x506u);
    reader.skipRead(4);
    EXPECT_EQ(reader.readBits(8), 0x70u);
}

TEST(BitBuffer, ZeroBitWriteChangesNothing)
{
    uint8_t memory[4] = {};
    BitBuffer writer;
    writer.attach(memory, 4);
    writer.writeBits(3, 2);
    writer.flush();
    const uint8_t flags = writer.flags();
    EXPECT_TRUE(flags & BitBufferFlags_Flushed);
    writer.writeBits(0xFFFFFFFF, 0);
    EXPECT_EQ(writer.flags(), flags);
    EXPECT_EQ(writer.position(), 2u);
}

TEST(BitBuffer, ZeroBitWriteBeyondTheCapacityChangesNothing)
{
    uint8_t memory[4] = {0x12, 0x34, 0x56, 0x78};
    BitBuffer writer;
    writer.attach(memory, 4);
    // A seek past the capacity does not overflow by itself, and neither does writing nothing.
    writer.seekWrite(40);
    writer.flush();
    const uint8_t flags = writer.flags();
    writer.writeBits(0xFFFFFFFF, 0);
    EXPECT_EQ(writer.flags(), flags);
    EXPECT_FALSE(writer.overflowed());
    EXPECT_EQ(writer.position(), 40u);
    // The first real bit does, and the held word is the one at the seek.
    writer.writeBits(1, 1);
    EXPECT_TRUE(writer.overflowed());
    EXPECT_FALSE(writer.flags() & BitBufferFlags_Flushed);
    EXPECT_EQ(writer.position(), 41u);
    writer.flush();
    EXPECT_EQ(memory[0], 0x12);
    EXPECT_EQ(memory[3], 0x78);
}

TEST(BitBuffer, WritingPastTheCapacityIsDroppedAndSticky)
{
    uint8_t memory[4] = {};
    BitBuffer writer;
    writer.attach(memory, 4);
    writer.writeBits(0xFFFFFFFF, 30);
    writer.writeBits(0xF, 4);
    EXPECT_TRUE(writer.overflowed());
    writer.flush();
    EXPECT_EQ(memory[3], 0xFC);
    // seekWrite clears the flag; rewriting replaces exactly the bits written.
    writer.seekWrite(8);
    EXPECT_FALSE(writer.overflowed());
    writer.writeBits(0, 8);
    writer.flush();
    EXPECT_EQ(memory[0], 0xFF);
    EXPECT_EQ(memory[1], 0x00);
    EXPECT_EQ(memory[2], 0xFF);
}

TEST(BitBuffer, PartialLastWordsStayInsideTheMemory)
{
    // Exact-size heap blocks: a sanitizer build sees any byte touched past them.
    for (uint32_t size = 1; size <= 9; ++size)
    {
        std::unique_ptr<uint8_t[]> memory(new uint8_t[size]);
        std::fill(memory.get(), memory.get() + size, 0xA5);
        BitBuffer writer;
        writer.attach(memory.get(), size);
        BitOracle oracle;
        for (uint32_t i = 0; i < size * 8 / 3; ++i)
        {
            writer.writeBits(i & 7, 3);
            oracle.put(i & 7, 3);
        }
        writer.flush();
        EXPECT_FALSE(writer.overflowed());
        for (uint32_t i = 0; i < oracle.position / 8; ++i)
            EXPECT_EQ(memory[i], oracle.bytes[i]) << size << " " << i;

        BitBuffer reader;
        reader.attachWords(memory.get(), uint32_t(oracle.position));
        for (uint32_t i = 0; i < size * 8 / 3; ++i)
            ASSERT_EQ(reader.readBits(3), i & 7);
        EXPECT_EQ(reader.readBits(1), 0u);
        EXPECT_TRUE(reader.overflowed());
        // Seeks into the last partial word stay inside too.
        reader.seekRead(uint32_t(oracle.position) - 1);
        reader.readBits(1);
        writer.seekWrite(size * 8 - 1);
        writer.writeBits(1, 1);
        writer.flush();
    }
}

namespace
{

// The bit-level meaning of the buffer's operations, one bit at a time over a copy of the memory.
struct BitModel
{
    std::vector<uint8_t> memory;
    uint64_t capacity = 0;
    uint64_t position = 0;
    bool overflow = false;

    bool bit(uint64_t p) const { return (memory[p / 8] >> (7 - p % 8)) & 1; }
    void setBit(uint64_t p, bool value)
    {
        const uint8_t mask = uint8_t(0x80u >> (p % 8));
        memory[p / 8] = value ? uint8_t(memory[p / 8] | mask) : uint8_t(memory[p / 8] & ~mask);
    }
    void write(uint32_t value, uint32_t n)
    {
        if (n == 0)
            return;
        if (overflow || position + n > capacity)
        {
            overflow = true;
            position = std::min<uint64_t>(position + n, 0xFFFFFFFFu);
            return;
        }
        for (uint32_t i = 0; i < n; ++i)
            setBit(position + i, (value >> (n - 1 - i)) & 1);
        position += n;
    }
    uint32_t read(uint32_t n)
    {
        if (position + n > capacity)
        {
            overflow = true;
            position = std::min<uint64_t>(position + n, 0xFFFFFFFFu);
            return 0;
        }
        uint32_t value = 0;
        for (uint32_t i = 0; i < n; ++i)
            value = value << 1 | (bit(position + i) ? 1 : 0);
        position += n;
        return value;
    }
};

} // namespace

TEST(BitBuffer, RandomWritesSeeksAndFlushesMatchTheBitModel)
{
    std::mt19937 random(4242);
    for (int round = 0; round < 300; ++round)
    {
        const uint32_t size = 1 + random() % 40; // often not a whole number of words
        std::vector<uint8_t> memory(size);
        for (uint8_t& b : memory)
            b = uint8_t(random());
        BitModel model{memory, uint64_t(size) * 8};
        BitBuffer writer;
        writer.attach(memory.data(), size);
        for (int step = 0; step < 60; ++step)
        {
            const uint32_t choice = random() % 10;
            if (choice < 7)
            {
                const uint32_t n = random() % 33;
                const uint32_t value = uint32_t(random()); // bits above n must be ignored
                writer.writeBits(value, n);
                model.write(n == 32 ? value : value & ((1u << n) - 1), n);
            }
            else if (choice < 9)
            {
                const uint32_t pos = random() % (size * 8 + 40); // also past the end
                writer.seekWrite(pos);
                model.position = pos;
                model.overflow = false;
                ASSERT_EQ(memory, model.memory) << "round " << round << " step " << step;
            }
            else
            {
                writer.flush();
                ASSERT_EQ(memory, model.memory) << "round " << round << " step " << step;
            }
            ASSERT_EQ(writer.position(), model.position);
            ASSERT_EQ(writer.overflowed(), model.overflow);
        }
        writer.flush();
        ASSERT_EQ(memory, model.memory) << "round " << round;

        // Reads of random widths and seeks over a random prefix of the same bytes.
        const uint32_t bitCount = random() % (size * 8 + 1);
        BitBuffer reader;
        reader.attachWords(memory.data(), bitCount);
        BitModel readModel{memory, bitCount};
        for (int step = 0; step < 60; ++step)
        {
            if (random() % 8 == 0)
            {
                const uint32_t pos = random() % (bitCount + 8);
                reader.seekRead(pos);
                if (pos < bitCount)
                {
                    readModel.position = pos;
                    readModel.overflow = false;
                }
                else
                {
                    readModel.overflow = readModel.overflow || pos > bitCount;
                    readModel.position = bitCount;
                }
            }
            else
            {
                const uint32_t n = random() % 33;
                ASSERT_EQ(reader.readBits(n), readModel.read(n)) << "round " << round;
            }
            ASSERT_EQ(reader.position(), readModel.position);
            ASSERT_EQ(reader.overflowed(), readModel.overflow);
        }
    }
}

TEST(BitBuffer, PartialWordReachesMemoryOnlyThroughFlushOrSeek)
{
    uint8_t memory[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    BitBuffer writer;
    writer.attach(memory, 8);
    writer.writeBits(0xFFFF, 16);
    EXPECT_EQ(memory[0], 0x11); // still in the word being filled
    writer.writeBits(0, 20);    // completes the first word
    EXPECT_EQ(memory[0], 0xFF);
    EXPECT_EQ(memory[3], 0x00);
    EXPECT_EQ(memory[4], 0x55);
    writer.flush();
    EXPECT_EQ(memory[4], 0x05); // 4 bits written, the other 4 kept
    EXPECT_EQ(memory[5], 0x66);
}

TEST(BitBuffer, Blob16RoundTripAndShortInputs)
{
    uint8_t memory[64] = {};
    BitBuffer writer;
    writer.attach(memory, sizeof(memory));
    writer.writeBits(1, 3);
    writer.writeBlob16("hello", 5);
    writer.writeCString16("abc");
    writer.flush();

    BitBuffer reader;
    reader.attachWords(memory, writer.position());
    reader.readBits(3);
    GrowableTextBuffer<16> text;
    text.appendCString(">");
    EXPECT_TRUE(reader.readBlob16(text));
    EXPECT_STREQ(text.c_str(), ">hello");
    EXPECT_TRUE(reader.readString16(text));
    EXPECT_STREQ(text.c_str(), "abc");

    // Fewer than 16 bits left.
    reader.attachWords(memory, 12);
    EXPECT_FALSE(reader.readBlob16(text));
    EXPECT_TRUE(reader.overflowed());
    EXPECT_EQ(reader.position(), 12u);

    // A count larger than the whole bytes remaining.
    uint8_t lying[4] = {0x00, 0x09, 'a', 'b'};
    reader.attachWords(lying, 32);
    EXPECT_FALSE(reader.readString16(text));
    EXPECT_TRUE(reader.overflowed());
    EXPECT_EQ(reader.position(), 32u);
    EXPECT_STREQ(text.c_str(), "abc");
}

TEST(BitBuffer, CopyBitsMovesExactlyTheBits)
{
    BitOracle oracle;
    for (int i = 0; i < 40; ++i)
        oracle.put(uint32_t(i * 2654435761u), 7);
    std::vector<uint8_t> source = oracle.padded(40);
    BitBuffer reader;
    reader.attachWords(source.data(), uint32_t(oracle.position));
    reader.readBits(5);
    uint8_t memory[40] = {};
    BitBuffer writer;
    writer.attach(memory, sizeof(memory));
    writer.writeBits(1, 1);
    writer.copyBits(reader, 100);
    writer.copyRemaining(reader);
    writer.flush();
    EXPECT_EQ(writer.position(), 1 + oracle.position - 5);
    BitBuffer check;
    check.attachWords(memory, writer.position());
    BitBuffer original;
    original.attachWords(source.data(), uint32_t(oracle.position));
    original.readBits(5);
    EXPECT_EQ(check.readBits(1), 1u);
    while (original.bitsLeft() > 0)
        ASSERT_EQ(check.readBits(1), original.readBits(1));
}

TEST(BitStream, AttachModesAndSizes)
{
    BitStream stream;
    uint8_t memory[16] = {};
    stream.attachForWriting(memory, 16);
    EXPECT_EQ(stream.mode(), uint32_t(BitStreamMode_Writing));
    stream.writer().writeBits(0x5, 11);
    EXPECT_EQ(stream.bitPosition(), 11u);
    EXPECT_EQ(stream.bitSize(), 11u);
    EXPECT_EQ(stream.byteSize(), 2u);
    EXPECT_EQ(stream.bitCapacity(), 128u);
    EXPECT_EQ(stream.bitsRemaining(), 117u);
    stream.writer().flush();

    stream.attachForReading(memory, 11);
    EXPECT_EQ(stream.mode(), uint32_t(BitStreamMode_Reading));
    EXPECT_EQ(stream.bitSize(), 11u);
    EXPECT_TRUE(stream.skip(3));
    EXPECT_EQ(stream.reader().readBits(8), 0x5u);
    EXPECT_FALSE(stream.skip(1));
    stream.seek(0);
    EXPECT_FALSE(stream.overflowed());
    EXPECT_EQ(stream.reader().readBits(11), 0x5u);
}

TEST(BitStream, ReferencePointAndWidthSettings)
{
    BitStream stream;
    EXPECT_EQ(stream.getPositionWidths().count, 7u);
    EXPECT_EQ(stream.getPositionWidths().table[6], 14u);
    const Vec3 origin = stream.getReferencePoint();
    EXPECT_EQ(origin.x, 0.0f);
    stream.setDefaultReferencePoint(Vec3{1, 2, 3, 0});
    stream.setReferencePoint(Vec3{5, 5, 5, 0});
    EXPECT_EQ(stream.getReferencePoint().x, 5.0f);
    stream.resetReferencePoint();
    EXPECT_EQ(stream.getReferencePoint().z, 3.0f);
    const uint32_t widths[2] = {4, 8};
    stream.setPositionWidths(widths, 2);
    EXPECT_EQ(stream.getPositionWidths().count, 2u);
    stream.resetPositionWidths();
    EXPECT_EQ(stream.getPositionWidths().count, 7u);
    // The writer half reaches the same settings.
    BitStreamWriter& writer = stream;
    EXPECT_EQ(writer.getReferencePoint().y, 2.0f);
}

TEST(BitStream, UntracedTablesReuseTheInlineEntry)
{
    BitStreamUntraced stream;
    uint8_t memory[8] = {};
    stream.attachForWriting(memory, 8);
    stream.writer().writeBoolTraced(true);
    stream.writer().writeBits(3, 5);
    stream.writer().writeBoolTraced(true);
    EXPECT_EQ(stream.BitStreamWriter::valueTraceBegun(), 2u);
    EXPECT_EQ(stream.valueTraceCount(), 0u);
    EXPECT_EQ(stream.scopeTraceCount(), 0u);
}

TEST(BitStream, TracedTablesRecordStartsLengthsAndScopes)
{
    BitStream stream(true);
    uint8_t memory[64] = {};
    stream.attachForWriting(memory, 64);
    BitStreamWriter& w = stream.writer();
    w.writeScopeFlag(true);  // scope 0 begins at 1
    w.writeBoolTraced(true); // value 0 begins at 2
    w.writeBits(0, 10);
    w.writeBoolTraced(false); // value 0 ends (length 10), value 1 begins at 13
    w.writeBits(0, 4);
    w.writeScopeFlag(false); // value 1 ends (length 4), scope 0 ends (16), scope 1 at 18
    w.endScope();
    ASSERT_EQ(stream.valueTraceCount(), 2u);
    ASSERT_EQ(stream.scopeTraceCount(), 2u);
    const BitTraceEntry v0 = stream.getValueTraceEntry(0);
    EXPECT_EQ(v0.word & 0xFFFF, 2u);
    EXPECT_EQ((v0.word >> 16) & 0x7FFF, 10u);
    EXPECT_EQ(v0.word >> 31, 1u);
    const BitTraceEntry v1 = stream.getValueTraceEntry(1);
    EXPECT_EQ(v1.word & 0xFFFF, 13u);
    EXPECT_EQ((v1.word >> 16) & 0x7FFF, 4u);
    EXPECT_EQ(v1.word >> 31, 0u);
    const BitScopeEntry s0 = stream.getScopeTraceEntry(0);
    EXPECT_EQ(s0.word & 0xFFFF, 1u);
    EXPECT_EQ((s0.word >> 16) & 0x7FFF, 16u);
    EXPECT_EQ(s0.valueCount, 2u);
    const BitScopeEntry s1 = stream.getScopeTraceEntry(1);
    EXPECT_EQ(s1.word & 0xFFFF, 18u);
    EXPECT_EQ(s1.word >> 31, 0u);

    // The reading half records the same entries over the same bits.
    stream.copyTraceToOtherHalf();
    stream.writer().flush();
    stream.attachForReading(memory, 18);
    EXPECT_EQ(stream.valueTraceCount(), 2u);
    stream.clearTrace();
    EXPECT_EQ(stream.valueTraceCount(), 0u);
    BitStreamReader& r = stream.reader();
    EXPECT_TRUE(r.readScopeFlag());
    EXPECT_TRUE(r.readBoolTraced());
    r.readBits(10);
    EXPECT_FALSE(r.readBoolTraced());
    EXPECT_EQ(stream.getValueTraceEntry(0).word, v0.word);
}

TEST(BitStream, TracedTablesKeepCountingPastCapacity)
{
    // The memory outlives the stream, whose destruction flushes the writing buffer once.
    std::vector<uint8_t> memory(1024, 0);
    BitStream stream(true);
    stream.attachForWriting(memory.data(), 1024);
    for (int i = 0; i < 600; ++i)
        stream.writer().writeBoolTraced(true);
    EXPECT_EQ(stream.BitStreamWriter::valueTraceBegun(), 600u);
    EXPECT_EQ(stream.valueTraceCount(), kBitTraceValueCapacity - 1);
}

TEST(BitStream, KindNames)
{
    BitStream stream;
    const struct
    {
        uint32_t kind;
        const char* name;
    } cases[] = {{0, "Flag"}, {12, "String"}, {23, "UnitQuaternion"}, {30, "Networkable"},
                 {31, "OOB"}, {200, "OOB"},   {27, "Stream"},         {29, "UnsignedLimit64"}};
    for (const auto& c : cases)
        EXPECT_STREQ(stream.getValueKindName(c.kind), c.name) << c.kind;
}

TEST(BitStream, TimeText)
{
    BitStream stream;
    EXPECT_STREQ(stream.getTimeText().text, "no time provider");
    FixedTime time(65.25);
    stream.setTimeProvider(&time);
    EXPECT_STREQ(stream.getTimeText().text, "01:05.0.25");
    time.m_time = 3600.5;
    EXPECT_STREQ(stream.getTimeText().text, "60:00.0.50");
}

// The trace file comes from the opener the file system installs; without one, or when it
// refuses, the stream stays untraced. The opener is asked for "/temp/" name connection ".txt".
namespace
{
std::string s_askedPath;
Stream* refusingOpener(const char* path)
{
    s_askedPath = path;
    return nullptr;
}
} // namespace

TEST(BitStream, TraceFileComesFromTheInstalledOpener)
{
    getVirtualFileSystem(); // the file system installs its opener
    BitStream stream;
    uint8_t memory[16] = {};
    stream.attachForWriting(memory, 16, nullptr);

    setBitTraceFileOpener(&refusingOpener);
    EXPECT_FALSE(stream.openTrace("laps", 12));
    EXPECT_EQ(s_askedPath, "/temp/laps12.txt");
    EXPECT_FALSE(stream.isTracing());

    setBitTraceFileOpener(nullptr);
    EXPECT_FALSE(stream.openTrace("laps", 12));
    EXPECT_FALSE(stream.isTracing());

    setBitTraceFileOpener(&openTraceFileStream);
}

TEST(BitStream, TraceFileHeaderAndLines)
{
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() /
        ("km_bits_trace_" + std::to_string(Platform::currentProcessId()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    NativeFileSystem native(root.string().c_str());
    ASSERT_TRUE(getVirtualFileSystem().mount(&native, "/temp/"));
    {
        BitStream stream;
        FixedTime time(65.25);
        uint8_t memory[16] = {};
        stream.attachForWriting(memory, 16, &time);
        EXPECT_FALSE(stream.isTracing());
        stream.traceValue(BitValueKind_Bool, 1, "x"); // no file: only clears the label
        ASSERT_TRUE(stream.openTrace("ghosts", 7));
        EXPECT_TRUE(stream.isTracing());
        stream.writer().writeBits(0, 9);
        stream.pushTraceIndent();
        stream.setTraceLabel("speed");
        stream.traceValue(BitValueKind_String, 3, "abc");
        stream.traceValue(BitValueKind_Float, 42, "1.5", 100);
        stream.popTraceIndent();
        stream.traceTime("tick");
        stream.closeTrace();
        EXPECT_FALSE(stream.isTracing());
    }
    getVirtualFileSystem().unmount("/temp/");
    std::ifstream file(root / "ghosts7.txt", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), "Bitstream Output. Started for connection#7\r\n"
                          "....9\tString\t3\t(\"abc\")\tspeed\r\n"
                          "....100\tFloat\t42\t(1.5)\t\r\n"
                          "tick time:01:05.0.25\r\n");
    std::filesystem::remove_all(root);
}

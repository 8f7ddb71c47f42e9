// The binary partition archive slots: the GUID decomposition, byte order on both sides, the bool
// and 64-bit readers, reference numbering over two passes, and the GUID instance filter.
#include "Engine/Core/Partition/BinaryPartitionArchive.h"

#include "Engine/Core/Reflection/DataContainer.h"
#include "Engine/Core/Stream/MemoryStreams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace km
{
namespace
{

std::vector<uint8_t> bytesOf(const MemoryOutBuffer& out)
{
    return std::vector<uint8_t>(out.data(), out.data() + out.memoryBufferSize());
}

// Records the typed calls the Guid operation makes on the writer itself.
class RecordingWriter : public BinaryPartitionObjectWriter
{
public:
    RecordingWriter() : BinaryPartitionObjectWriter(nullptr, false) {}
    void writeUint32(const uint32_t*, uint32_t count) override
    {
        calls += "u32x" + std::to_string(count) + " ";
    }
    void writeUint16(const uint16_t*, uint32_t count) override
    {
        calls += "u16x" + std::to_string(count) + " ";
    }
    void writeUint8(const uint8_t*, uint32_t count) override
    {
        calls += "u8x" + std::to_string(count) + " ";
    }
    std::string calls;
};

TEST(BinaryPartitionArchive, GuidsAreWrittenAsTheirParts)
{
    RecordingWriter writer;
    Guid guids[2]{};
    writer.writeFixedBytes(guids, 16, 2);
    EXPECT_EQ(writer.calls, "u32x1 u16x1 u16x1 u8x8 u32x1 u16x1 u16x1 u8x8 ");
}

TEST(BinaryPartitionArchive, ValuesRoundTripInEitherByteOrder)
{
    const Guid guid{0x01020304u, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
    const uint32_t word = 0x11223344u;
    const int16_t half = -2;
    const double real = 3.25;
    const uint64_t wide = 0x0102030405060708ull;
    const bool flags[3] = {true, false, true};
    for (bool swap : {false, true})
    {
        SCOPED_TRACE(swap);
        MemoryOutBuffer out(256, false);
        BinaryPartitionObjectWriter writer(&out, swap);
        writer.writeFixedBytes(&guid, 16, 1);
        writer.writeUint32(&word, 1);
        writer.writeInt16(&half, 1);
        writer.writeDouble(&real, 1);
        writer.writeUint64(&wide, 1);
        writer.writeBool(flags, 3);
        ASSERT_TRUE(writer.ok());
        const std::vector<uint8_t> bytes = bytesOf(out);
        ASSERT_EQ(bytes.size(), 16u + 4 + 2 + 8 + 8 + 3);
        // The first number byte shows the order: the Guid's first word.
        EXPECT_EQ(bytes[0], swap ? 0x01 : 0x04);
        EXPECT_EQ(bytes[8], 9); // single bytes are never swapped

        MemoryInBuffer in(bytes.data(), bytes.size(), "archive");
        BinaryPartitionObjectReader reader(&in, swap ? 1u : 0u);
        EXPECT_EQ(reader.byteSwapWord(), swap ? 1u : 0u);
        Guid g{};
        uint32_t w = 0;
        int16_t h = 0;
        double r = 0;
        uint64_t u = 0;
        bool b[3] = {};
        reader.readFixedBytes(&g, 16, 1);
        reader.readUint32(&w, 1);
        reader.readInt16(&h, 1);
        reader.readDouble(&r, 1);
        reader.readUint64(&u, 1);
        reader.readBool(b, 3);
        EXPECT_TRUE(reader.ok());
        EXPECT_EQ(g, guid);
        EXPECT_EQ(w, word);
        EXPECT_EQ(h, half);
        EXPECT_EQ(r, real);
        EXPECT_EQ(u, wide);
        EXPECT_TRUE(b[0] && !b[1] && b[2]);
        // Past the end: zeros and a failure.
        reader.readUint32(&w, 1);
        EXPECT_EQ(w, 0u);
        EXPECT_FALSE(reader.ok());
    }
}

TEST(BinaryPartitionArchive, BoolAndSwappedWideReads)
{
    const uint8_t boolBytes[] = {0, 1, 2, 255};
    MemoryInBuffer boolsIn(boolBytes, sizeof boolBytes, "bools");
    BinaryPartitionObjectReader bools(&boolsIn, 0);
    bool values[4];
    bools.readBool(values, 4);
    EXPECT_FALSE(values[0]);
    EXPECT_TRUE(values[1] && values[2] && values[3]);

    const uint8_t wideBytes[] = {1, 2, 3, 4, 5, 6, 7, 8};
    MemoryInBuffer wideIn(wideBytes, sizeof wideBytes, "wide");
    BinaryPartitionObjectReader wide(&wideIn, 1);
    uint64_t value = 0;
    wide.readUint64(&value, 1);
    uint8_t memory[8];
    std::memcpy(memory, &value, 8);
    const uint8_t expected[] = {8, 7, 6, 5, 4, 3, 2, 1};
    EXPECT_EQ(std::memcmp(memory, expected, 8), 0);

    uint64_t pair[2] = {0x0102030405060708ull, 0x1112131415161718ull};
    EXPECT_EQ(reverseBytes64(pair, 2), 2u);
    EXPECT_EQ(pair[0], 0x0807060504030201ull);
    EXPECT_EQ(pair[1], 0x1817161514131211ull);
}

TEST(BinaryPartitionArchive, ReferencesAreNumberedFromTheCollectingPass)
{
    std::vector<DataContainer*> objects;
    for (int i = 0; i < 2; ++i)
        objects.push_back(DataContainer::s_typeInfo.createInstance(false, true, nullptr, nullptr));
    for (DataContainer* object : objects)
        object->addRef();
    BinaryPartitionObjectWriter writer(nullptr, false);
    EXPECT_EQ(writer.writeReferenceOf(nullptr, objects[1]), 1u);
    writer.writeReference(objects[0]);
    writer.writeReference(objects[1]);
    writer.writeReference(nullptr);
    ASSERT_EQ(writer.collected().size(), 2u);

    MemoryOutBuffer out(64, false);
    writer.startWriting(&out);
    writer.writeReference(objects[0]);
    writer.writeReference(nullptr);
    writer.writeReferenceOf(objects[0], objects[1]);
    const std::vector<uint8_t> bytes = bytesOf(out);
    ASSERT_EQ(bytes.size(), 12u);
    int32_t numbers[3];
    std::memcpy(numbers, bytes.data(), 12);
    EXPECT_EQ(numbers[0], 2);
    EXPECT_EQ(numbers[1], 0);
    EXPECT_EQ(numbers[2], 1);

    Guid guid = *objects[0]->getInstanceGuid();
    GuidInstanceFilter filter(&guid);
    EXPECT_TRUE(filter.matches(objects[0]));
    EXPECT_FALSE(filter.matches(objects[1]));
    DataContainer* plain = DataContainer::s_typeInfo.createInstance(true, false, nullptr, nullptr);
    plain->addRef();
    EXPECT_FALSE(filter.matches(plain)); // no instance GUID
    plain->release();
    for (DataContainer* object : objects)
        object->release();
}

} // namespace
} // namespace km

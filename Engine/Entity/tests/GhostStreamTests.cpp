#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Entity/EntityEvent.h"
#include "Engine/Entity/GhostStream.h"
#include "EntityTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace km
{

class SpeedEvent : public EntityEvent
{
    KM_REFLECTED_CLASS(SpeedEvent)
public:
    void writeToGhostStream(GhostStreamWriter& writer) const override
    {
        EntityEvent::writeToGhostStream(writer);
        writer.writeFloat(speed);
    }
    void readFromGhostStream(GhostStreamReader& reader) override
    {
        EntityEvent::readFromGhostStream(reader);
        speed = reader.readFloat();
    }
    float speed = 0;
};

KM_CLASS(SpeedEvent, EntityEvent, EntityTest, )

namespace
{

struct MemoryOut : GhostOutStream
{
    explicit MemoryOut(uint32_t bytes = 256) : memory(bytes, 0)
    {
        m_bits.attach(memory.data(), bytes);
    }
    // The written bits as a '0'/'1' text.
    std::string text()
    {
        m_bits.flush();
        std::string s;
        for (uint32_t i = 0; i < m_bits.position(); ++i)
            s += (memory[i / 8] >> (7 - i % 8)) & 1 ? '1' : '0';
        return s;
    }
    uint32_t idForObject(const void* object) override { return object ? 0x01000005u : 0; }
    std::vector<uint8_t> memory;
};

struct MemoryIn : GhostInStream
{
    MemoryIn(const std::vector<uint8_t>& bytes, uint32_t bits) : memory(bytes)
    {
        memory.resize(memory.size() + 8);
        m_bits.attachWords(memory.data(), bits);
    }
    void* objectForId(uint32_t id) override { return id == 0x01000005u ? this : nullptr; }
    std::vector<uint8_t> memory;
};

TEST(GhostStreamWriter, WidthsOfEveryWrite)
{
    struct Case
    {
        const char* name;
        void (*write)(GhostStreamWriter&);
        uint32_t bits;
    };
    static const uint32_t word = 7;
    const Case cases[] = {
        {"bool", [](GhostStreamWriter& w) { w.writeBool(true); }, 1},
        {"uint8", [](GhostStreamWriter& w) { w.writeUInt8(3); }, 8},
        {"uint16", [](GhostStreamWriter& w) { w.writeUInt16(3); }, 16},
        {"int32", [](GhostStreamWriter& w) { w.writeInt32(-3); }, 32},
        {"uint32", [](GhostStreamWriter& w) { w.writeUInt32(3); }, 32},
        {"ranged 211", [](GhostStreamWriter& w) { w.writeRanged(5, 211); }, 8},
        {"ranged 6", [](GhostStreamWriter& w) { w.writeRanged(5, 6); }, 3},
        {"ranged 0", [](GhostStreamWriter& w) { w.writeRanged(0, 0); }, 0},
        {"float", [](GhostStreamWriter& w) { w.writeFloat(1.5f); }, 32},
        {"uint64", [](GhostStreamWriter& w) { w.writeUInt64(1); }, 64},
        {"bytes", [](GhostStreamWriter& w) { w.writeBytes("abc", 3); }, 24},
        {"string", [](GhostStreamWriter& w) { w.writeString(String("abcd")); }, 16 + 32},
        {"cstring", [](GhostStreamWriter& w) { w.writeCString("ab"); }, 16 + 16},
        {"vec3",
         [](GhostStreamWriter& w) {
             w.writeVec3(Vec3{1, 2, 3, 4});
         },
         96},
        {"vec4",
         [](GhostStreamWriter& w) {
             w.writeVec4(Vec4{1, 2, 3, 4});
         },
         128},
        {"quat",
         [](GhostStreamWriter& w) {
             w.writeQuat(Quat{1, 2, 3, 4});
         },
         128},
        {"transform",
         [](GhostStreamWriter& w) { w.writeLinearTransform(LinearTransform::identity()); }, 384},
        {"word", [](GhostStreamWriter& w) { w.writeWordAt(&word); }, 32},
        {"reference", [](GhostStreamWriter& w) { w.writeReference(9); }, 32},
        {"object ref", [](GhostStreamWriter& w) { w.writeObjectRef(&word); }, 32},
    };
    for (const Case& c : cases)
    {
        MemoryOut out;
        GhostStreamWriter writer(&out);
        c.write(writer);
        EXPECT_EQ(out.bits().position(), c.bits) << c.name;
        EXPECT_EQ(writer.changed(), true) << c.name;
    }
}

TEST(GhostStreamWriter, MostSignificantBitFirstAndByteOrders)
{
    MemoryOut out;
    GhostStreamWriter writer(&out);
    writer.writeRanged(5, 6);
    writer.writeUInt16(0x8001);
    writer.writeUInt64(0x0102);
    EXPECT_EQ(out.text(), "101"
                          "1000000000000001"
                          "00000010"
                          "00000001" +
                              std::string(48, '0'));
}

TEST(GhostStreamWriter, ChangedFlagFollowsTheCompareBracket)
{
    MemoryOut out;
    GhostStreamWriter writer(&out);
    writer.beginCompare(false);
    writer.writeFloat(2.0f);
    writer.endCompare();
    EXPECT_FALSE(writer.changed());
    writer.writeBool(false);
    EXPECT_TRUE(writer.changed());

    GhostStreamWriter reported(&out);
    reported.beginCompare(true);
    EXPECT_TRUE(reported.changed());
    EXPECT_FALSE(reported.markOnWrite());
    reported.endCompare();
    EXPECT_TRUE(reported.markOnWrite());
}

TEST(GhostStreamReader, ReadsBackWhatWasWritten)
{
    MemoryOut out(512);
    GhostStreamWriter writer(&out);
    LinearTransform t = LinearTransform::identity();
    t.trans = Vec3{4, 5, 6, 1};
    writer.writeBool(true);
    writer.writeUInt8(200);
    writer.writeUInt16(60000);
    writer.writeInt32(-12);
    writer.writeRanged(100, 211);
    writer.writeRanged(0, 0);
    writer.writeFloat(-0.25f);
    writer.writeUInt64(0x1122334455667788ull);
    writer.writeString(String("hello"));
    writer.writeCString("ghost");
    writer.writeVec3(Vec3{1, 2, 3, 9});
    writer.writeQuat(Quat{0, 0, 0, 1});
    writer.writeLinearTransform(t);
    writer.writeObjectRef(&t);
    writer.writeObjectRef(nullptr);
    out.bits().flush();

    MemoryIn in(out.memory, out.bits().position());
    GhostStreamReader reader(&in);
    EXPECT_TRUE(reader.readBool());
    EXPECT_EQ(reader.readUInt8(), 200);
    EXPECT_EQ(reader.readUInt16(), 60000);
    EXPECT_EQ(reader.readInt32(), -12);
    EXPECT_EQ(reader.readRanged(211), 100u);
    EXPECT_EQ(reader.readRanged(0), 0u);
    EXPECT_EQ(reader.readFloat(), -0.25f);
    EXPECT_EQ(reader.readUInt64(), 0x1122334455667788ull);
    String s;
    EXPECT_TRUE(reader.readString(s));
    EXPECT_STREQ(s.c_str(), "hello");
    char storage[32];
    TextBuffer text(storage, sizeof(storage));
    EXPECT_TRUE(reader.readText(text));
    EXPECT_STREQ(text.c_str(), "ghost");
    const Vec3 v = reader.readVec3();
    EXPECT_EQ(v.x, 1);
    EXPECT_EQ(v.z, 3);
    EXPECT_EQ(v.w, 0.0f);
    EXPECT_EQ(reader.readQuat().w, 1);
    const LinearTransform back = reader.readLinearTransform();
    EXPECT_EQ(back.trans.y, 5);
    EXPECT_EQ(back.trans.w, 0.0f);
    bool invalid = true;
    EXPECT_EQ(reader.readObjectRef(&invalid), &in);
    EXPECT_FALSE(invalid);
    EXPECT_EQ(reader.readObjectRef(&invalid), nullptr);
    EXPECT_TRUE(invalid);
    EXPECT_FALSE(reader.overflowed());
}

TEST(GhostStreamReader, ShortTextIsAFailure)
{
    const std::vector<uint8_t> bytes = {0x00, 0x09, 'a'};
    MemoryIn in(bytes, 24);
    GhostStreamReader reader(&in);
    String s;
    EXPECT_FALSE(reader.readString(s));
    EXPECT_TRUE(s.empty());
}

TEST(NetworkObjectIdCodec, LayoutsOfTheWorkedExamples)
{
    NetworkIdCounters counters;
    for (uint32_t& c : counters.next)
        c = 1;
    counters.next[0] = 6;
    counters.next[2] = 9;
    struct Case
    {
        uint32_t id;
        const char* bits;
    };
    const Case cases[] = {{5, "1101"}, {0x02000007, "0000000010111"}};
    for (const Case& c : cases)
    {
        MemoryOut out;
        GhostStreamWriter writer(&out);
        ASSERT_TRUE(writeNetworkObjectId(counters, c.id, writer));
        const uint32_t length = out.bits().position();
        EXPECT_EQ(out.text(), c.bits);
        MemoryIn in(out.memory, length);
        GhostStreamReader reader(&in);
        uint32_t id = 0;
        ASSERT_TRUE(readNetworkObjectId(counters, reader, id));
        EXPECT_EQ(id, c.id);
    }
}

TEST(NetworkObjectIdCodec, GroupsBeyondTheCountersAreRefused)
{
    NetworkIdCounters counters;
    for (uint32_t& c : counters.next)
        c = 1;
    MemoryOut out;
    GhostStreamWriter writer(&out);
    EXPECT_FALSE(writeNetworkObjectId(counters, 0xd4000001u, writer));
    EXPECT_EQ(out.bits().position(), 0u);

    // Group bits 0, then 255 as the ranged group: group 256.
    const std::vector<uint8_t> bytes = {0x7f, 0x80, 0, 0};
    MemoryIn in(bytes, 32);
    GhostStreamReader reader(&in);
    uint32_t id = 1;
    EXPECT_FALSE(readNetworkObjectId(counters, reader, id));
    EXPECT_EQ(id, 0u);
}

TEST(GhostStreamReader, EventsOfRegisteredKindsOnly)
{
    TypeInfo::initializeAll();
    ASSERT_TRUE(registerGhostEventFactory(&SpeedEvent::s_typeInfo,
                                          [](Allocator* a) -> EntityEvent* {
                                              return new (a->alloc(sizeof(SpeedEvent), 16))
                                                  SpeedEvent();
                                          }));
    SpeedEvent event;
    event.m_id = 77;
    event.speed = 12.5f;
    MemoryOut out;
    GhostStreamWriter writer(&out);
    writer.writeEvent(&event);
    writer.writeEvent(nullptr);
    // A class that is no event: refused, nothing made.
    writer.writeBool(false);
    writer.writeCString("RegistryContainer");
    out.bits().flush();

    MemoryIn in(out.memory, out.bits().position());
    GhostStreamReader reader(&in);
    bool refused = true;
    EntityEvent* read = reader.readEvent(&g_defaultAllocator, &refused);
    ASSERT_NE(read, nullptr);
    EXPECT_FALSE(refused);
    EXPECT_EQ(read->getType(), &SpeedEvent::s_typeInfo);
    EXPECT_EQ(read->m_id, 77);
    EXPECT_EQ(static_cast<SpeedEvent*>(read)->speed, 12.5f);
    read->~EntityEvent();
    g_defaultAllocator.free(read);
    EXPECT_EQ(reader.readEvent(&g_defaultAllocator, &refused), nullptr);
    EXPECT_FALSE(refused);
    EXPECT_EQ(reader.readEvent(&g_defaultAllocator, &refused), nullptr);
    EXPECT_TRUE(refused);
}

} // namespace
} // namespace km

namespace km
{
namespace
{

TEST(ParameterEventGhost, OnlyTheIdTravelsAndTransformEventsStreamNothing)
{
    MemoryOut out;
    GhostStreamWriter writer(&out);
    FloatParameterEvent sent(0x1234, 9.5f);
    sent.writeToGhostStream(writer);
    TransformParameterEvent transform(0x55, LinearTransform::identity());
    transform.writeToGhostStream(writer);
    const std::string bits = out.text();
    ASSERT_EQ(bits.size(), 32u);

    MemoryIn in(out.memory, 32);
    GhostStreamReader reader(&in);
    FloatParameterEvent received(0, -1.0f);
    received.readFromGhostStream(reader);
    EXPECT_EQ(received.m_id, 0x1234);
    EXPECT_EQ(received.m_value, -1.0f); // the payload keeps what it held
    TransformParameterEvent quiet(0x77, LinearTransform::identity());
    quiet.readFromGhostStream(reader);
    EXPECT_EQ(quiet.m_id, 0x77);
    EXPECT_FALSE(reader.overflowed());
}

} // namespace
} // namespace km

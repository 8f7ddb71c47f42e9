// Property tracks: compiling (group order, later parts winning, invalid tracks left out), the
// discard records of unbound tracks, None/Linear/CatmullRom/Bool evaluation with integer
// truncation, transform groups from rotation channels, binding through property connections,
// and applying records.
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Reflection/ListenerList.h"
#include "Engine/Entity/EntityUtilities.h"
#include "Engine/Entity/PropertyTracks.h"
#include "EntityTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace km
{
namespace
{

class FakeKeySource final : public AnimTrackKeySource
{
public:
    const AnimCurveKey* findKeys(const char* name, uint32_t& keyCount) override
    {
        auto it = blocks.find(name);
        if (it == blocks.end())
            return nullptr;
        keyCount = uint32_t(it->second.size());
        return it->second.data();
    }
    std::map<std::string, std::vector<AnimCurveKey>> blocks;
};

// A property cell with its own storage, standing in for a connected property.
struct Cell
{
    alignas(16) uint8_t storage[64] = {};
    ListenerList list;
    Cell() { list.valueWord = reinterpret_cast<uintptr_t>(storage); }
    template <class T> T as() const
    {
        T v;
        std::memcpy(&v, storage, sizeof(T));
        return v;
    }
    bool written() const { return (list.valueWord & ListenerList::kWrittenBit) != 0; }
};

class PropertyTracksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TypeInfo::initializeAll();
        data = makeData<SequenceEntityData>();
    }
    void TearDown() override
    {
        for (DataContainer* t : owned)
            t->release();
        data->release();
    }
    template <class T> T* track(int32_t id, std::vector<int32_t> times)
    {
        T* t = makeData<T>();
        t->m_id = id;
        for (int32_t time : times)
            t->m_times.pushBack(time);
        data->m_propertyTracks.pushBack(t);
        owned.push_back(t);
        return t;
    }
    TransformPartPropertyTrackData* part(int32_t id, TransformPart which, const char* resource,
                                         uint32_t start, uint32_t count)
    {
        auto* t = track<TransformPartPropertyTrackData>(id, {});
        t->m_transformPart = which;
        t->m_resourceName.assign(resource);
        t->m_keyStartIndex = start;
        t->m_keyCount = count;
        return t;
    }
    // Evaluates the simple tracks at time (ms) into a buffer and applies it.
    std::vector<uint8_t> evaluate(CompiledSequence& compiled, SequenceTrackBinding* bindings,
                                  float time)
    {
        std::vector<uint8_t> buffer(size_t(compiled.recordBytes()) + 1, 0xcd);
        ValueRecordWriter writer{buffer.data(), buffer.data() + compiled.recordBytes()};
        compiled.evaluateSimpleTracks(bindings, time, int32_t(time), data->m_sequenceStartTime,
                                      data->m_sequenceLength, data->m_looping, writer);
        EXPECT_EQ(writer.cursor - buffer.data(), compiled.simpleRecordBytes());
        applyValueRecords(buffer.data(), writer.cursor);
        return buffer;
    }

    SequenceEntityData* data = nullptr;
    std::vector<DataContainer*> owned;
    FakeKeySource keys;
};

TEST_F(PropertyTracksTest, NoTracksReserveNothing)
{
    CompiledSequence compiled(&g_defaultAllocator);
    compiled.compileTracks(data, &keys);
    EXPECT_EQ(compiled.recordBytes(), 0);
    EXPECT_EQ(compiled.bindSimpleTracks(&g_defaultAllocator, nullptr, data), nullptr);
    uint8_t byte = 0;
    ValueRecordWriter writer{&byte, &byte};
    compiled.evaluateSimpleTracks(nullptr, 0.0f, 0, 0, 10000, false, writer);
    compiled.evaluateTransformGroups(nullptr, 0.0f, writer);
    EXPECT_EQ(writer.cursor, &byte);
}

TEST_F(PropertyTracksTest, GroupsAscendByIdAndTheLaterPartWins)
{
    keys.blocks["anim"] = {
        {0, 1, 1, 0, 1, 0}, {1, 2, 1, 0, 1, 0}, {0, 7, 1, 0, 1, 0}, {0, 9, 1, 0, 1, 0}};
    part(30, TransformPart_TranslationX, "anim", 0, 2);
    part(10, TransformPart_TranslationY, "anim", 2, 1);
    part(30, TransformPart_TranslationX, "anim", 3, 1); // replaces the first
    part(20, TransformPart_RotationZ, "", 0, 1);        // no resource name: ignored
    part(20, TransformPart_RotationZ, "missing", 0, 1); // not loaded: ignored
    auto* f = track<FloatPropertyTrackData>(5, {0, 100});
    f->m_values.pushBack(1.0f);
    f->m_values.pushBack(2.0f);
    CompiledSequence compiled(&g_defaultAllocator);
    compiled.compileTracks(data, &keys);
    ASSERT_EQ(compiled.groupCount(), 2u);
    EXPECT_EQ(compiled.group(0).id, 10);
    EXPECT_EQ(compiled.group(1).id, 30);
    ASSERT_NE(compiled.group(1).curves[TransformPart_TranslationX], nullptr);
    EXPECT_EQ(compiled.group(1).curves[TransformPart_TranslationX]->m_keyCount, 1);
    EXPECT_EQ(compiled.group(1).curves[TransformPart_TranslationX]->m_keys[0].value, 9.0f);
    EXPECT_EQ(compiled.group(1).curves[TransformPart_TranslationY], nullptr);
    EXPECT_EQ(compiled.simpleTrackCount(), 1u);
    EXPECT_EQ(compiled.transformRecordBytes(), int32_t(2 * valueRecordSize(64)));
    EXPECT_EQ(compiled.simpleRecordBytes(), int32_t(valueRecordSize(4)));

    // The later track drives the channel.
    TransformGroupState* states = compiled.bindTransformGroups(&g_defaultAllocator, nullptr, data);
    Cell cell;
    states[1].property = &cell.list;
    std::vector<uint8_t> buffer(size_t(compiled.transformRecordBytes()));
    ValueRecordWriter writer{buffer.data(), buffer.data() + buffer.size()};
    compiled.evaluateTransformGroups(states, 0.5f, writer);
    EXPECT_EQ(writer.cursor, buffer.data() + buffer.size());
    applyValueRecords(buffer.data(), writer.cursor);
    EXPECT_EQ(cell.as<LinearTransform>().trans.x, 9.0f);
    CompiledSequence::freeBindings(&g_defaultAllocator, states);
}

TEST_F(PropertyTracksTest, KeyRangesAreCheckedAgainstTheKeyBlock)
{
    keys.blocks["anim"] = std::vector<AnimCurveKey>(4, AnimCurveKey{0, 1, 1, 0, 1, 0});
    struct Range
    {
        uint32_t start, count;
        bool accepted;
    };
    const Range ranges[] = {{0, 4, true},           {3, 1, true},  {4, 0, true},
                            {4, 1, false},          {0, 5, false}, {0xffffffffu, 2, false},
                            {1, 0xffffffffu, false}};
    for (const Range& r : ranges)
    {
        data->m_propertyTracks.resize(0);
        part(1, TransformPart_TranslationZ, "anim", r.start, r.count);
        CompiledSequence compiled(&g_defaultAllocator);
        compiled.compileTracks(data, &keys);
        EXPECT_EQ(compiled.groupCount(), r.accepted ? 1u : 0u) << r.start << " " << r.count;
    }
}

TEST_F(PropertyTracksTest, ValuesShorterThanTimesRejectTheTrack)
{
    auto* f = track<FloatPropertyTrackData>(5, {0, 100, 200});
    f->m_values.pushBack(1.0f);
    f->m_values.pushBack(2.0f);
    track<SimplePropertyTrackData>(6, {0}); // no value type
    CompiledSequence compiled(&g_defaultAllocator);
    compiled.compileTracks(data, &keys);
    EXPECT_EQ(compiled.simpleTrackCount(), 0u);
    EXPECT_EQ(compiled.simpleRecordBytes(), 0);
}

TEST_F(PropertyTracksTest, UnboundTracksWriteOneDiscardRecord)
{
    auto* f = track<Vec3PropertyTrackData>(5, {0, 100});
    f->m_values.pushBack(Vec3{1, 2, 3, 0});
    f->m_values.pushBack(Vec3{4, 5, 6, 0});
    CompiledSequence compiled(&g_defaultAllocator);
    compiled.compileTracks(data, &keys);
    SequenceTrackBinding* bindings = compiled.bindSimpleTracks(&g_defaultAllocator, nullptr, data);
    ASSERT_NE(bindings, nullptr);
    EXPECT_EQ(bindings[0].property, nullptr);
    for (float t : {0.0f, 50.0f, 500.0f})
    {
        std::vector<uint8_t> buffer = evaluate(compiled, bindings, t);
        EXPECT_EQ(buffer[0], 16);
        ListenerList* target = nullptr;
        std::memcpy(&target, &buffer[1], sizeof(target));
        EXPECT_EQ(target, discardProperty());
    }
    CompiledSequence::freeBindings(&g_defaultAllocator, bindings);
}

TEST_F(PropertyTracksTest, SimpleTrackModes)
{
    auto* none = track<FloatPropertyTrackData>(1, {0, 1000, 2000});
    auto* linear = track<FloatPropertyTrackData>(2, {0, 1000, 2000});
    auto* spline = track<FloatPropertyTrackData>(3, {0, 1000, 2000});
    auto* flag = track<BoolPropertyTrackData>(4, {0, 1000, 2000});
    auto* count = track<IntPropertyTrackData>(5, {0, 1000});
    none->m_interpolationType = InterpolationType_None;
    spline->m_interpolationType = InterpolationType_CatmullRom;
    for (float v : {0.0f, 10.0f, 30.0f})
    {
        none->m_values.pushBack(v);
        linear->m_values.pushBack(v);
        spline->m_values.pushBack(v);
    }
    flag->m_values.pushBack(true);
    flag->m_values.pushBack(false);
    flag->m_values.pushBack(true);
    count->m_values.pushBack(0);
    count->m_values.pushBack(3);
    CompiledSequence compiled(&g_defaultAllocator);
    compiled.compileTracks(data, &keys);
    ASSERT_EQ(compiled.simpleTrackCount(), 5u);
    SequenceTrackBinding* b = compiled.bindSimpleTracks(&g_defaultAllocator, nullptr, data);
    Cell cells[5];
    for (int i = 0; i < 5; ++i)
        b[i].property = &cells[i].list;

    evaluate(compiled, b, 500.0f);
    EXPECT_EQ(cells[0].as<float>(), 0.0f);
    EXPECT_FLOAT_EQ(cells[1].as<float>(), 5.0f);
    EXPECT_FLOAT_EQ(cells[2].as<float>(), cardinalSpline(0.0f, 0.0f, 10.0f, 30.0f, 0.5f, 0.0f));
    EXPECT_TRUE(cells[3].as<bool>());
    EXPECT_EQ(cells[4].as<int32_t>(), 1); // 1.5 truncated
    EXPECT_TRUE(cells[0].written());

    evaluate(compiled, b, 1500.0f);
    EXPECT_EQ(cells[0].as<float>(), 10.0f);
    EXPECT_FLOAT_EQ(cells[1].as<float>(), 20.0f);
    EXPECT_FALSE(cells[3].as<bool>()); // holds the earlier key's value
    EXPECT_EQ(cells[4].as<int32_t>(), 3);

    // After the last key: the last values.
    evaluate(compiled, b, 2500.0f);
    EXPECT_EQ(cells[0].as<float>(), 30.0f);
    EXPECT_FLOAT_EQ(cells[1].as<float>(), 30.0f);
    EXPECT_TRUE(cells[3].as<bool>());
    CompiledSequence::freeBindings(&g_defaultAllocator, b);
}

TEST_F(PropertyTracksTest, BeforeTheFirstKeyYieldsTheFirstValue)
{
    auto* f = track<FloatPropertyTrackData>(1, {500, 1000});
    f->m_values.pushBack(4.0f);
    f->m_values.pushBack(8.0f);
    CompiledSequence compiled(&g_defaultAllocator);
    compiled.compileTracks(data, &keys);
    SequenceTrackBinding* b = compiled.bindSimpleTracks(&g_defaultAllocator, nullptr, data);
    Cell cell;
    b[0].property = &cell.list;
    evaluate(compiled, b, 100.0f);
    EXPECT_EQ(cell.as<float>(), 4.0f);
    CompiledSequence::freeBindings(&g_defaultAllocator, b);
}

TEST_F(PropertyTracksTest, TransformTracksLinearAndCatmullRom)
{
    auto* t = track<TransformPropertyTrackData>(1, {0, 1000, 2000, 3000});
    for (int i = 0; i < 4; ++i)
    {
        LinearTransform m;
        transformFromEuler(m, 0.0f, float(i) * 0.3f, 0.0f, Vec3{float(i), 0, 0, 0});
        m.trans.w = 1.0f;
        t->m_values.pushBack(m);
    }
    t->m_interpolationType = InterpolationType_CatmullRom;
    CompiledSequence compiled(&g_defaultAllocator);
    compiled.compileTracks(data, &keys);
    SequenceTrackBinding* b = compiled.bindSimpleTracks(&g_defaultAllocator, nullptr, data);
    Cell cell;
    b[0].property = &cell.list;
    evaluate(compiled, b, 1500.0f);
    const LinearTransform r = cell.as<LinearTransform>();
    // Evenly spaced keys: the spline passes the midpoint at s = 0.5.
    EXPECT_NEAR(r.trans.x, 1.5f, 1e-5f);
    LinearTransform expected;
    transformFromEuler(expected, 0.0f, 0.45f, 0.0f, Vec3{0, 0, 0, 0});
    EXPECT_NEAR(r.right.x, expected.right.x, 1e-4f);
    EXPECT_NEAR(r.right.z, expected.right.z, 1e-4f);
    EXPECT_NEAR(r.forward.x, expected.forward.x, 1e-4f);
    CompiledSequence::freeBindings(&g_defaultAllocator, b);
}

TEST_F(PropertyTracksTest, RotationYChannelBuildsTheAxes)
{
    keys.blocks["anim"] = {{0, 90, 1, 0, 1, 0}};
    part(7, TransformPart_RotationY, "anim", 0, 1);
    CompiledSequence compiled(&g_defaultAllocator);
    compiled.compileTracks(data, &keys);
    TransformGroupState* s = compiled.bindTransformGroups(&g_defaultAllocator, nullptr, data);
    Cell cell;
    s[0].property = &cell.list;
    std::vector<uint8_t> buffer(size_t(compiled.recordBytes()));
    ValueRecordWriter writer{buffer.data(), buffer.data() + buffer.size()};
    compiled.evaluateTransformGroups(s, 3.0f, writer);
    applyValueRecords(buffer.data(), writer.cursor);
    const LinearTransform r = cell.as<LinearTransform>();
    const float e = 1e-6f;
    EXPECT_NEAR(r.right.x, 0, e);
    EXPECT_NEAR(r.right.y, 0, e);
    EXPECT_NEAR(r.right.z, -1, e);
    EXPECT_NEAR(r.up.x, 0, e);
    EXPECT_NEAR(r.up.y, 1, e);
    EXPECT_NEAR(r.up.z, 0, e);
    EXPECT_NEAR(r.forward.x, 1, e);
    EXPECT_NEAR(r.forward.y, 0, e);
    EXPECT_NEAR(r.forward.z, 0, e);
    EXPECT_EQ(r.trans.x, 0.0f);
    EXPECT_EQ(r.trans.y, 0.0f);
    EXPECT_EQ(r.trans.z, 0.0f);
    CompiledSequence::freeBindings(&g_defaultAllocator, s);
}

TEST_F(PropertyTracksTest, WriterRefusesRecordsPastItsEnd)
{
    uint8_t buffer[8];
    ValueRecordWriter writer{buffer, buffer + sizeof(buffer)};
    const float v = 1.0f;
    EXPECT_FALSE(writer.write(discardProperty(), &v, 4));
    EXPECT_EQ(writer.cursor, buffer);
    // A truncated record at the end of a range is not applied.
    applyValueRecords(buffer, buffer + 3);
}

TEST_F(PropertyTracksTest, EventOrderIsStableByTime)
{
    const int32_t times[] = {500, 100, 500, 0};
    for (int32_t i = 0; i < 4; ++i)
    {
        SequenceEventData e;
        e.m_event.m_id = i;
        e.m_time = times[i];
        data->m_events.pushBack(e);
    }
    CompiledSequence compiled(&g_defaultAllocator);
    compiled.compileTracks(data, &keys);
    ASSERT_EQ(compiled.eventCount(), 4u);
    EXPECT_EQ(compiled.eventAt(0), 3);
    EXPECT_EQ(compiled.eventAt(1), 1);
    EXPECT_EQ(compiled.eventAt(2), 0);
    EXPECT_EQ(compiled.eventAt(3), 2);
}

TEST_F(PropertyTracksTest, BindingPublishesTheFirstValuesWithAutoPlayFirstFrame)
{
    auto* f = track<FloatPropertyTrackData>(int32_t(fieldNameHash("Out")), {0, 100});
    f->m_values.pushBack(6.0f);
    f->m_values.pushBack(7.0f);
    EntityOwner* owner = newOwner(Realm_Client);
    auto* target = makeData<EntityData>();
    auto* busData = makeData<EntityBusData>();
    PropertyConnection c;
    c.m_source.reset(data);
    c.m_target.reset(target);
    c.m_sourceFieldId = int32_t(fieldNameHash("Out"));
    c.m_targetFieldId = int32_t(fieldNameHash("In"));
    busData->m_propertyConnections.pushBack(c);
    for (bool autoPlay : {false, true})
    {
        data->m_autoPlayFirstFrame = autoPlay;
        EntityBusRef bus;
        bus.assign(EntityBus::createFor(owner, nullptr, nullptr, busData));
        CompiledSequence compiled(&g_defaultAllocator);
        compiled.compileTracks(data, &keys);
        SequenceTrackBinding* b = compiled.bindSimpleTracks(&g_defaultAllocator, bus.get(), data);
        ASSERT_NE(b[0].property, nullptr);
        const bool written = (b[0].property->valueWord & ListenerList::kWrittenBit) != 0;
        EXPECT_EQ(written, autoPlay);
        if (autoPlay)
        {
            EXPECT_EQ(*static_cast<const float*>(b[0].property->storage()), 6.0f);
        }
        evaluate(compiled, b, 50.0f);
        EXPECT_FLOAT_EQ(*static_cast<const float*>(b[0].property->storage()), 6.5f);
        CompiledSequence::freeBindings(&g_defaultAllocator, b);
    }
    busData->release();
    target->release();
    owner->release();
}

} // namespace
} // namespace km

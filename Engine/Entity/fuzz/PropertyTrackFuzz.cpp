// Property track compile, bind and evaluation over generated track data: the input gives a key
// block (its keys' raw floats), then track records with mutated key ranges, value counts and
// modes; the tracks are compiled against the key block, bound, evaluated at several times
// (looping and not) and the records applied to stand-in cells.
//
// Layout: u8 key count (0..63), that many 24-byte keys, then 14-byte track records: u8 kind
// (0-6 simple value kinds, else transform part), u8 part or interpolation, u8 pre infinity,
// u8 post infinity, u8 flags (1 static, 2 weighted, 4 looping), u8 time count, u8 value count,
// u8 id, u32 key start, u16 key count (0xffff: 0xffffffff), then the times' low bytes.
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Reflection/ListenerList.h"
#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Entity/PropertyTracks.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace km;

namespace
{

class BlockSource final : public AnimTrackKeySource
{
public:
    const AnimCurveKey* findKeys(const char* name, uint32_t& keyCount) override
    {
        if (std::strcmp(name, "keys") != 0)
            return nullptr;
        keyCount = uint32_t(keys.size());
        return keys.data();
    }
    std::vector<AnimCurveKey> keys;
};

template <class T> T* make()
{
    T* object = static_cast<T*>(T::s_typeInfo.createInstance(true, false, nullptr, nullptr));
    object->addRef();
    return object;
}

template <class Track, class V> PropertyTrackData* simple(uint32_t values, V value)
{
    Track* t = make<Track>();
    for (uint32_t i = 0; i < values; ++i)
        t->m_values.pushBack(value);
    return t;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    TypeInfo::initializeAll();
    size_t at = 0;
    BlockSource source;
    const uint32_t keyCount = bytes[at++] & 63u;
    for (uint32_t i = 0; i < keyCount && at + sizeof(AnimCurveKey) <= size; ++i)
    {
        AnimCurveKey k;
        std::memcpy(&k, bytes + at, sizeof(k));
        source.keys.push_back(k);
        at += sizeof(k);
    }
    SequenceEntityData* data = make<SequenceEntityData>();
    bool looping = false;
    while (at + 14 <= size && data->m_propertyTracks.size() < 16)
    {
        const uint8_t* r = bytes + at;
        at += 14;
        const uint8_t kind = r[0];
        const uint32_t timeCount = r[5] & 15u;
        const uint32_t valueCount = r[6] & 15u;
        looping = looping || (r[4] & 4) != 0;
        PropertyTrackData* track = nullptr;
        switch (kind)
        {
        case 0:
            track = simple<BoolPropertyTrackData>(valueCount, true);
            break;
        case 1:
            track = simple<IntPropertyTrackData>(valueCount, int32_t(r[7]) * 1000000);
            break;
        case 2:
            track = simple<FloatPropertyTrackData>(valueCount, float(r[7]));
            break;
        case 3:
            track = simple<Vec2PropertyTrackData>(valueCount, Vec2{1, 2});
            break;
        case 4:
            track = simple<Vec3PropertyTrackData>(valueCount, Vec3{1, 2, 3, 0});
            break;
        case 5:
            track = simple<Vec4PropertyTrackData>(valueCount, Vec4{1, 2, 3, 4});
            break;
        case 6:
            track = simple<TransformPropertyTrackData>(valueCount, LinearTransform::identity());
            break;
        default:
        {
            auto* part = make<TransformPartPropertyTrackData>();
            part->m_transformPart = TransformPart(r[1] % 7);
            part->m_preInfinity = CurveInfinityType(r[2] % 6);
            part->m_postInfinity = CurveInfinityType(r[3] % 6);
            part->m_isStatic = (r[4] & 1) != 0;
            part->m_weighted = (r[4] & 2) != 0;
            part->m_resourceName.assign((r[4] & 8) ? "other" : "keys");
            std::memcpy(&part->m_keyStartIndex, r + 8, 4);
            uint16_t count;
            std::memcpy(&count, r + 12, 2);
            part->m_keyCount = count == 0xffff ? 0xffffffffu : count;
            track = part;
            break;
        }
        }
        if (kind <= 6)
            static_cast<SimplePropertyTrackData*>(track)->m_interpolationType =
                InterpolationType(r[1] % 5);
        track->m_id = r[7];
        int32_t time = 0;
        for (uint32_t i = 0; i < timeCount; ++i)
        {
            time += at < size ? int32_t(bytes[at++]) * 40 : 40;
            track->m_times.pushBack(time);
        }
        data->m_propertyTracks.pushBack(track);
        track->release();
    }
    data->m_looping = looping;
    data->m_sequenceLength = 5000;
    data->m_sequenceStartTime = 500;

    CompiledSequence compiled(&g_defaultAllocator);
    compiled.compileTracks(data, &source);
    SequenceTrackBinding* bindings = compiled.bindSimpleTracks(&g_defaultAllocator, nullptr, data);
    TransformGroupState* states = compiled.bindTransformGroups(&g_defaultAllocator, nullptr, data);
    // Every bound track writes to a cell of its own.
    std::vector<uint8_t> storage(size_t(compiled.simpleTrackCount() + compiled.groupCount()) * 64 +
                                 64);
    std::vector<ListenerList> cells(compiled.simpleTrackCount() + compiled.groupCount());
    for (size_t i = 0; i < cells.size(); ++i)
        cells[i].valueWord = reinterpret_cast<uintptr_t>(&storage[i * 64]);
    for (uint32_t i = 0; i < compiled.simpleTrackCount() && bindings; ++i)
        bindings[i].property = &cells[i];
    for (uint32_t i = 0; i < compiled.groupCount() && states; ++i)
        states[i].property = &cells[compiled.simpleTrackCount() + i];
    std::vector<uint8_t> buffer(size_t(compiled.recordBytes()));
    for (float ms : {0.0f, 250.0f, 900.0f, 4999.0f, 7000.0f, 12345.0f})
    {
        ValueRecordWriter writer{buffer.data(), buffer.data() + buffer.size()};
        compiled.evaluateTransformGroups(states, ms * 0.001f, writer);
        compiled.evaluateSimpleTracks(bindings, ms, int32_t(ms), data->m_sequenceStartTime,
                                      data->m_sequenceLength, looping, writer);
        applyValueRecords(buffer.data(), writer.cursor);
    }
    CompiledSequence::freeBindings(&g_defaultAllocator, bindings);
    CompiledSequence::freeBindings(&g_defaultAllocator, states);
    data->release();
    return 0;
}

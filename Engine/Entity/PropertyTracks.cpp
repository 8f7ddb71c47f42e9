// Compiling, binding and evaluating property tracks, and applying their value records.
#include "Engine/Entity/PropertyTracks.h"

#include "Engine/Core/Math/Quaternion.h"
#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Reflection/ListenerList.h"
#include "Engine/Entity/EntityBus.h"
#include "Engine/Entity/EntityUtilities.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace km
{
namespace
{

// The scratch value storage of the discard cell: big enough for any value (a transform).
alignas(16) uint8_t s_discardStorage[64];
ListenerList s_discardProperty{reinterpret_cast<uintptr_t>(s_discardStorage), 0, 0};

constexpr float kDegreesToRadians = 3.1415927f / 180.0f;

bool kindOf(const DataContainer* track, TrackValueKind& kind, uint32_t& valueCount)
{
    const ClassInfo* type = track->getType();
    if (type == &BoolPropertyTrackData::s_typeInfo)
    {
        kind = TrackValueKind_Bool;
        valueCount = static_cast<const BoolPropertyTrackData*>(track)->m_values.size();
    }
    else if (type == &IntPropertyTrackData::s_typeInfo)
    {
        kind = TrackValueKind_Int;
        valueCount = static_cast<const IntPropertyTrackData*>(track)->m_values.size();
    }
    else if (type == &FloatPropertyTrackData::s_typeInfo)
    {
        kind = TrackValueKind_Float;
        valueCount = static_cast<const FloatPropertyTrackData*>(track)->m_values.size();
    }
    else if (type == &Vec2PropertyTrackData::s_typeInfo)
    {
        kind = TrackValueKind_Vec2;
        valueCount = static_cast<const Vec2PropertyTrackData*>(track)->m_values.size();
    }
    else if (type == &Vec3PropertyTrackData::s_typeInfo)
    {
        kind = TrackValueKind_Vec3;
        valueCount = static_cast<const Vec3PropertyTrackData*>(track)->m_values.size();
    }
    else if (type == &Vec4PropertyTrackData::s_typeInfo)
    {
        kind = TrackValueKind_Vec4;
        valueCount = static_cast<const Vec4PropertyTrackData*>(track)->m_values.size();
    }
    else if (type == &TransformPropertyTrackData::s_typeInfo)
    {
        kind = TrackValueKind_Transform;
        valueCount = static_cast<const TransformPropertyTrackData*>(track)->m_values.size();
    }
    else
    {
        return false;
    }
    return true;
}

const TypeInfo* typeOfKind(TrackValueKind kind)
{
    switch (kind)
    {
    case TrackValueKind_Bool:
        return typeInfoOf<bool>();
    case TrackValueKind_Int:
        return typeInfoOf<int32_t>();
    case TrackValueKind_Float:
        return typeInfoOf<float>();
    case TrackValueKind_Vec2:
        return typeInfoOf<Vec2>();
    case TrackValueKind_Vec3:
        return typeInfoOf<Vec3>();
    case TrackValueKind_Vec4:
        return typeInfoOf<Vec4>();
    case TrackValueKind_Transform:
        return typeInfoOf<LinearTransform>();
    }
    return nullptr;
}

// Storage big and aligned enough for any track value.
union TrackValue
{
    bool b;
    int32_t i;
    float f;
    Vec2 v2;
    Vec3 v3;
    Vec4 v4;
    LinearTransform t;
    TrackValue() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};

// The value at index (the zero value without values): false, 0, 0.0, zero vectors, identity.
void valueAt(const SimpleTrackEntry& entry, uint32_t index, TrackValue& out)
{
    const DataContainer* track = entry.track;
    switch (entry.kind)
    {
    case TrackValueKind_Bool:
    {
        const auto& v = static_cast<const BoolPropertyTrackData*>(track)->m_values;
        out.b = index < v.size() ? v.data()[index] : false;
        break;
    }
    case TrackValueKind_Int:
    {
        const auto& v = static_cast<const IntPropertyTrackData*>(track)->m_values;
        out.i = index < v.size() ? v.data()[index] : 0;
        break;
    }
    case TrackValueKind_Float:
    {
        const auto& v = static_cast<const FloatPropertyTrackData*>(track)->m_values;
        out.f = index < v.size() ? v.data()[index] : 0.0f;
        break;
    }
    case TrackValueKind_Vec2:
    {
        const auto& v = static_cast<const Vec2PropertyTrackData*>(track)->m_values;
        out.v2 = index < v.size() ? v.data()[index] : Vec2{0, 0};
        break;
    }
    case TrackValueKind_Vec3:
    {
        const auto& v = static_cast<const Vec3PropertyTrackData*>(track)->m_values;
        out.v3 = index < v.size() ? v.data()[index] : Vec3{0, 0, 0, 0};
        break;
    }
    case TrackValueKind_Vec4:
    {
        const auto& v = static_cast<const Vec4PropertyTrackData*>(track)->m_values;
        out.v4 = index < v.size() ? v.data()[index] : Vec4{0, 0, 0, 0};
        break;
    }
    case TrackValueKind_Transform:
    {
        const auto& v = static_cast<const TransformPropertyTrackData*>(track)->m_values;
        if (index < v.size())
        {
            out.t = v.data()[index];
        }
        else
        {
            out.t = LinearTransform::identity();
            out.t.trans = Vec3{0, 0, 0, 1};
        }
        break;
    }
    }
}

template <class Track> auto valuesOf(const DataContainer* track)
{
    return static_cast<const Track*>(track)->m_values.data();
}

Quat rotationOf(const LinearTransform& t)
{
    return Quat::fromMatrix(t);
}

} // namespace

uint8_t trackValueLength(TrackValueKind kind)
{
    switch (kind)
    {
    case TrackValueKind_Bool:
        return 1;
    case TrackValueKind_Int:
    case TrackValueKind_Float:
        return 4;
    case TrackValueKind_Vec2:
        return 8;
    case TrackValueKind_Vec3:
    case TrackValueKind_Vec4:
        return 16;
    case TrackValueKind_Transform:
        return 64;
    }
    return 0;
}

bool ValueRecordWriter::write(ListenerList* target, const void* value, uint8_t length)
{
    if (cursor == nullptr || uint32_t(end - cursor) < valueRecordSize(length))
        return false;
    cursor[0] = length;
    std::memcpy(cursor + 1, &target, sizeof(target));
    std::memcpy(cursor + kValueRecordHeader, value, length);
    cursor += valueRecordSize(length);
    return true;
}

void applyValueRecords(const uint8_t* begin, const uint8_t* end)
{
    const uint8_t* p = begin;
    while (p != nullptr && end - p >= ptrdiff_t(kValueRecordHeader))
    {
        const uint8_t length = p[0];
        if (end - p < ptrdiff_t(valueRecordSize(length)))
            break;
        ListenerList* target;
        std::memcpy(&target, p + 1, sizeof(target));
        if (target != nullptr && target != &s_discardProperty)
            writeProperty(target, p + kValueRecordHeader, length);
        p += valueRecordSize(length);
    }
}

ListenerList* discardProperty()
{
    return &s_discardProperty;
}

void transformFromChannels(LinearTransform& out, const float channels[6])
{
    transformFromEuler(out, channels[TransformPart_RotationX] * kDegreesToRadians,
                       channels[TransformPart_RotationY] * kDegreesToRadians,
                       channels[TransformPart_RotationZ] * kDegreesToRadians,
                       Vec3{channels[TransformPart_TranslationX],
                            channels[TransformPart_TranslationY],
                            channels[TransformPart_TranslationZ], 0.0f});
}

CompiledSequence::CompiledSequence(Allocator* allocator)
    : m_allocator(allocator), m_simpleTracks(ContainerAllocator(allocator)),
      m_groups(ContainerAllocator(allocator)), m_eventOrder(ContainerAllocator(allocator)),
      m_customTracks(ContainerAllocator(allocator))
{
}

CompiledSequence::~CompiledSequence()
{
    for (TransformTrackGroup& g : m_groups)
    {
        for (AnimCurve*& curve : g.curves)
        {
            if (curve != nullptr)
            {
                curve->~AnimCurve();
                m_allocator->free(curve);
                curve = nullptr;
            }
        }
    }
}

void CompiledSequence::compileTracks(SequenceEntityData* data, AnimTrackKeySource* keys)
{
    m_simpleRecordBytes = 0;
    const uint32_t trackCount = data->m_propertyTracks.size();
    for (uint32_t i = 0; i < trackCount; ++i)
    {
        PropertyTrackData* track = data->m_propertyTracks[i];
        if (track == nullptr)
            continue;
        if (track->getType() != &TransformPartPropertyTrackData::s_typeInfo)
        {
            TrackValueKind kind;
            uint32_t valueCount = 0;
            // Tracks without a value type, or with fewer values than key times, cannot be
            // evaluated safely: they are left out.
            if (!kindOf(track, kind, valueCount) || valueCount < track->m_times.size())
                continue;
            m_simpleTracks.push_back(
                SimpleTrackEntry{track->m_id, static_cast<SimplePropertyTrackData*>(track), kind});
            m_simpleRecordBytes += int32_t(valueRecordSize(trackValueLength(kind)));
            continue;
        }
        auto* part = static_cast<TransformPartPropertyTrackData*>(track);
        const char* name = part->m_resourceName.c_str();
        if (name == nullptr || name[0] == '\0' || keys == nullptr)
            continue;
        if (uint32_t(part->m_transformPart) > TransformPart_RotationZ)
            continue;
        uint32_t blockKeys = 0;
        const AnimCurveKey* block = keys->findKeys(name, blockKeys);
        // The key range must lie inside the resource's key block.
        if (block == nullptr ||
            uint64_t(part->m_keyStartIndex) + uint64_t(part->m_keyCount) > uint64_t(blockKeys) ||
            part->m_keyCount > 0x7fffffffu)
            continue;
        void* memory = m_allocator->alloc(sizeof(AnimCurve), alignof(AnimCurve));
        if (memory == nullptr)
            continue;
        auto* curve = new (memory) AnimCurve();
        curve->m_keyCount = int32_t(part->m_keyCount);
        curve->m_isWeighted = part->m_weighted ? 1 : 0;
        curve->m_isStatic = part->m_isStatic ? 1 : 0;
        curve->m_ownsKeys = 0;
        curve->m_preInfinity = part->m_preInfinity;
        curve->m_postInfinity = part->m_postInfinity;
        curve->m_keys = block + part->m_keyStartIndex;

        TransformTrackGroup* group = nullptr;
        auto it =
            std::lower_bound(m_groups.begin(), m_groups.end(), part->m_id,
                             [](const TransformTrackGroup& g, int32_t id) { return g.id < id; });
        if (it != m_groups.end() && it->id == part->m_id)
        {
            group = &*it;
        }
        else
        {
            TransformTrackGroup fresh;
            fresh.id = part->m_id;
            const size_t at = size_t(it - m_groups.begin());
            m_groups.insert(it, fresh);
            group = &m_groups[at];
        }
        AnimCurve*& slot = group->curves[part->m_transformPart];
        if (slot != nullptr)
        {
            slot->~AnimCurve();
            m_allocator->free(slot);
        }
        slot = curve;
    }
    m_transformRecordBytes = int32_t(m_groups.size()) *
                             int32_t(valueRecordSize(trackValueLength(TrackValueKind_Transform)));

    // The event order: a stable sort of the positions by Time keeps data order for ties.
    const uint32_t eventCount = std::min<uint32_t>(data->m_events.size(), 0xffffu);
    for (uint32_t i = 0; i < eventCount; ++i)
        m_eventOrder.push_back(uint16_t(i));
    const SequenceEventData* events = data->m_events.data();
    std::stable_sort(m_eventOrder.begin(), m_eventOrder.end(),
                     [events](uint16_t a, uint16_t b)
                     { return events[a].m_time < events[b].m_time; });
    for (uint32_t i = 0; i < data->m_customSequenceTracks.size(); ++i)
        m_customTracks.push_back(data->m_customSequenceTracks[i]);
}

SequenceTrackBinding* CompiledSequence::bindSimpleTracks(Allocator* allocator, EntityBus* bus,
                                                         SequenceEntityData* data) const
{
    const uint32_t count = uint32_t(m_simpleTracks.size());
    if (count == 0)
        return nullptr;
    void* memory = allocator->alloc(uint32_t(sizeof(SequenceTrackBinding) * count), 16);
    if (memory == nullptr)
        return nullptr;
    auto* bindings = static_cast<SequenceTrackBinding*>(memory);
    for (uint32_t i = 0; i < count; ++i)
    {
        const SimpleTrackEntry& entry = m_simpleTracks[i];
        SequenceTrackBinding& b = *new (&bindings[i]) SequenceTrackBinding();
        const auto& times = entry.track->m_times;
        int32_t first = 0;
        while (uint32_t(first) < times.size() && times.data()[first] < data->m_sequenceStartTime)
            ++first;
        b.firstKeyIndex = first;
        b.cursor = first;
        TrackValue initial;
        valueAt(entry, 0, initial);
        b.property = bus ? readBusProperty(bus, data, entry.id, &initial, typeOfKind(entry.kind),
                                           data->m_autoPlayFirstFrame, false)
                         : nullptr;
    }
    return bindings;
}

TransformGroupState* CompiledSequence::bindTransformGroups(Allocator* allocator, EntityBus* bus,
                                                           SequenceEntityData* data) const
{
    const uint32_t count = uint32_t(m_groups.size());
    if (count == 0)
        return nullptr;
    void* memory = allocator->alloc(uint32_t(sizeof(TransformGroupState) * count), 16);
    if (memory == nullptr)
        return nullptr;
    auto* states = static_cast<TransformGroupState*>(memory);
    for (uint32_t i = 0; i < count; ++i)
    {
        TransformGroupState& s = *new (&states[i]) TransformGroupState();
        float channels[6];
        for (int part = 0; part < 6; ++part)
        {
            s.caches[part].reset();
            channels[part] = AnimCurve::evaluate(m_groups[i].curves[part], s.caches[part], 0.0f);
        }
        LinearTransform transform;
        transformFromChannels(transform, channels);
        s.property =
            bus ? readBusProperty(bus, data, m_groups[i].id, &transform,
                                  typeInfoOf<LinearTransform>(), data->m_autoPlayFirstFrame, false)
                : nullptr;
    }
    return states;
}

void CompiledSequence::freeBindings(Allocator* allocator, void* bindings)
{
    if (bindings != nullptr)
        allocator->free(bindings);
}

void CompiledSequence::evaluateTransformGroups(TransformGroupState* states, float seconds,
                                               ValueRecordWriter& writer) const
{
    for (uint32_t i = 0; i < m_groups.size(); ++i)
    {
        LinearTransform transform = LinearTransform::identity();
        ListenerList* target = &s_discardProperty;
        if (states != nullptr && states[i].property != nullptr)
        {
            float channels[6];
            for (int part = 0; part < 6; ++part)
                channels[part] =
                    AnimCurve::evaluate(m_groups[i].curves[part], states[i].caches[part], seconds);
            transformFromChannels(transform, channels);
            target = states[i].property;
        }
        writer.write(target, &transform, 64);
    }
}

void CompiledSequence::resetCursors(SequenceTrackBinding* bindings) const
{
    if (bindings == nullptr)
        return;
    for (uint32_t i = 0; i < m_simpleTracks.size(); ++i)
        bindings[i].cursor = bindings[i].firstKeyIndex;
}

void CompiledSequence::evaluateSimpleTracks(SequenceTrackBinding* bindings, float time,
                                            int32_t timeInt, int32_t start, int32_t length,
                                            bool looping, ValueRecordWriter& writer) const
{
    for (uint32_t i = 0; i < m_simpleTracks.size(); ++i)
    {
        const SimpleTrackEntry& entry = m_simpleTracks[i];
        const uint8_t valueLength = trackValueLength(entry.kind);
        const auto& times = entry.track->m_times;
        SequenceTrackBinding* b = bindings ? &bindings[i] : nullptr;
        TrackValue value;
        if (b == nullptr || b->property == nullptr || times.size() == 0)
        {
            writer.write(&s_discardProperty, &value, valueLength);
            continue;
        }
        KeyTable table{times.data(), int32_t(times.size()), looping,
                       length,       b->firstKeyIndex,      start};
        b->cursor = findKeyIndex(table, b->cursor, timeInt);
        KeyNeighbours w;
        getKeyNeighbours(w, table, b->cursor);
        const int32_t count = int32_t(times.size());
        auto clampIndex = [count](int32_t index)
        { return index < 0 ? 0 : (index >= count ? count - 1 : index); };
        const uint32_t prev = uint32_t(clampIndex(w.twoBefore));
        const uint32_t from = uint32_t(clampIndex(w.before));
        const uint32_t to = uint32_t(clampIndex(w.current));
        const uint32_t next = uint32_t(clampIndex(w.after));

        int32_t mode = entry.track->m_interpolationType;
        // Curves has no evaluation of its own for simple tracks: it interpolates linearly.
        if (mode == InterpolationType_Curves)
            mode = InterpolationType_Linear;
        if (mode != InterpolationType_Linear && mode != InterpolationType_CatmullRom)
            mode = InterpolationType_None;
        if (w.before == w.current || w.beforeTime == w.currentTime)
            mode = InterpolationType_None;
        if (entry.kind == TrackValueKind_Bool || mode == InterpolationType_None)
        {
            valueAt(entry, from, value);
            writer.write(b->property, &value, valueLength);
            continue;
        }
        float s = (time - float(w.beforeTime)) / float(w.currentTime - w.beforeTime);
        if (s > 1.0f)
            s = 1.0f;
        const DataContainer* track = entry.track;
        const bool linear = mode == InterpolationType_Linear;
        switch (entry.kind)
        {
        case TrackValueKind_Int:
        {
            const int32_t* v = valuesOf<IntPropertyTrackData>(track);
            float r;
            if (linear)
            {
                const float a = float(v[from]);
                const float c = float(v[to]);
                r = lerpFloat(&a, &c, s);
            }
            else
            {
                r = cardinalSpline(float(v[prev]), float(v[from]), float(v[to]), float(v[next]), s,
                                   0.0f);
            }
            // Truncated toward zero; values beyond the integer range saturate.
            value.i = !(r == r)             ? 0
                      : r >= 2147483520.0f  ? 2147483647
                      : r <= -2147483648.0f ? int32_t(-2147483647 - 1)
                                            : int32_t(r);
            break;
        }
        case TrackValueKind_Float:
        {
            const float* v = valuesOf<FloatPropertyTrackData>(track);
            value.f = linear ? lerpFloat(&v[from], &v[to], s)
                             : cardinalSpline(v[prev], v[from], v[to], v[next], s, 0.0f);
            break;
        }
        case TrackValueKind_Vec2:
        {
            const Vec2* v = valuesOf<Vec2PropertyTrackData>(track);
            if (linear)
                value.v2 = Vec2{(1.0f - s) * v[from].x + s * v[to].x,
                                (1.0f - s) * v[from].y + s * v[to].y};
            else
                cardinalSpline(value.v2, v[prev], v[from], v[to], v[next], s, 0.0f);
            break;
        }
        case TrackValueKind_Vec3:
        {
            const Vec3* v = valuesOf<Vec3PropertyTrackData>(track);
            if (linear)
                value.v3 = Vec3{v[from].x - s * v[from].x + s * v[to].x,
                                v[from].y - s * v[from].y + s * v[to].y,
                                v[from].z - s * v[from].z + s * v[to].z,
                                v[from].w - s * v[from].w + s * v[to].w};
            else
                cardinalSpline(value.v3, v[prev], v[from], v[to], v[next], s, 0.0f);
            break;
        }
        case TrackValueKind_Vec4:
        {
            const Vec4* v = valuesOf<Vec4PropertyTrackData>(track);
            if (linear)
                value.v4 = Vec4{v[from].x - s * v[from].x + s * v[to].x,
                                v[from].y - s * v[from].y + s * v[to].y,
                                v[from].z - s * v[from].z + s * v[to].z,
                                v[from].w - s * v[from].w + s * v[to].w};
            else
                cardinalSpline(value.v4, v[prev], v[from], v[to], v[next], s, 0.0f);
            break;
        }
        case TrackValueKind_Transform:
        {
            const LinearTransform* v = valuesOf<TransformPropertyTrackData>(track);
            if (linear)
            {
                value.t = LinearTransform::lerp(v[from], v[to], s);
            }
            else
            {
                const Quat q = quatSquad(rotationOf(v[prev]), rotationOf(v[from]),
                                         rotationOf(v[to]), rotationOf(v[next]), s);
                const LinearTransform rows = quatToRows(q);
                value.t.right = rows.right;
                value.t.up = rows.up;
                value.t.forward = rows.forward;
                cardinalSpline(value.t.trans, v[prev].trans, v[from].trans, v[to].trans,
                               v[next].trans, s, 0.0f);
            }
            break;
        }
        case TrackValueKind_Bool:
            break;
        }
        writer.write(b->property, &value, valueLength);
    }
}

} // namespace km

// Property tracks of sequences: compiling a sequence's tracks once per data object, binding them
// to the property cells of each sequence entity, evaluating them at a time into value records,
// and applying the records afterwards.
//
// Evaluation runs in a parallel job and writes only the entity's own bindings and caches and its
// own reserved range of the record buffer; nothing is written to property cells then. The
// records (length byte, target cell pointer, value bytes; packed, no alignment) are applied
// later on the game-loop thread, where listeners run. Every compiled track writes exactly one
// record per evaluation, also when unbound (to the discard cell), so the bytes one entity needs
// are known when the sequence is compiled.
#pragma once

#include "Engine/Core/Container/ContainerAllocator.h"
#include "Engine/Entity/AnimCurve.h"
#include "Engine/Entity/SequenceData.h"
#include "External/Qv/qvstl/Vector.h"

#include <atomic>
#include <cstdint>

namespace km
{

class Allocator;
class EntityBus;
struct ListenerList;

// Finds the key blocks of loaded animation track resources by name for the compiler. The level
// answers from its resource compartment; tests answer from memory.
class AnimTrackKeySource
{
public:
    virtual ~AnimTrackKeySource() = default;
    // The key block of the named resource and its key count, or null when none is loaded.
    virtual const AnimCurveKey* findKeys(const char* name, uint32_t& keyCount) = 0;
};

// The value kinds of simple tracks and the bytes their records carry.
enum TrackValueKind : uint8_t
{
    TrackValueKind_Bool,
    TrackValueKind_Int,
    TrackValueKind_Float,
    TrackValueKind_Vec2,
    TrackValueKind_Vec3,
    TrackValueKind_Vec4,
    TrackValueKind_Transform,
};
uint8_t trackValueLength(TrackValueKind kind);

// A record is this header (length byte, target pointer) followed by the value's bytes.
inline constexpr uint32_t kValueRecordHeader = 1 + sizeof(void*);
inline constexpr uint32_t valueRecordSize(uint32_t length)
{
    return kValueRecordHeader + length;
}

// Appends records between cursor and end; a record that does not fit is refused.
struct ValueRecordWriter
{
    uint8_t* cursor = nullptr;
    uint8_t* end = nullptr;

    bool write(ListenerList* target, const void* value, uint8_t length);
};

// Applies every record in [begin, end): the value goes to its target cell, which is marked
// written and notifies its listeners. Records for the discard cell are skipped.
void applyValueRecords(const uint8_t* begin, const uint8_t* end);

// The shared cell unbound tracks write to; nothing reads it.
ListenerList* discardProperty();

struct SequenceTrackBinding
{
    ListenerList* property = nullptr;
    int32_t firstKeyIndex = 0;
    int32_t cursor = 0;
};

struct TransformGroupState
{
    ListenerList* property = nullptr;
    AnimCurveCache caches[6];
};

struct TransformTrackGroup
{
    int32_t id = 0;
    AnimCurve* curves[6] = {};
};

struct SimpleTrackEntry
{
    int32_t id = 0;
    SimplePropertyTrackData* track = nullptr;
    TrackValueKind kind = TrackValueKind_Float;
};

// What a sequence data object compiles to, shared by every entity of that data and counted.
class CompiledSequence
{
public:
    explicit CompiledSequence(Allocator* allocator);
    ~CompiledSequence();
    CompiledSequence(const CompiledSequence&) = delete;
    CompiledSequence& operator=(const CompiledSequence&) = delete;

    // Simple tracks in data order; transform-part tracks grouped by id in ascending id order
    // (the later track for the same id and part wins); the event order. Tracks whose data is
    // invalid (fewer values than times, keys beyond their key block, no resource) are left out.
    void compileTracks(SequenceEntityData* data, AnimTrackKeySource* keys);

    // One binding per simple track, allocated from allocator (free with freeBindings). Without
    // a bus every track stays unbound.
    SequenceTrackBinding* bindSimpleTracks(Allocator* allocator, EntityBus* bus,
                                           SequenceEntityData* data) const;
    // One state per group with reset caches; the values at time 0 are handed to the cells.
    TransformGroupState* bindTransformGroups(Allocator* allocator, EntityBus* bus,
                                             SequenceEntityData* data) const;
    static void freeBindings(Allocator* allocator, void* bindings);

    // Writes one record per group.
    void evaluateTransformGroups(TransformGroupState* states, float seconds,
                                 ValueRecordWriter& writer) const;
    // Writes one record per simple track; times in milliseconds.
    void evaluateSimpleTracks(SequenceTrackBinding* bindings, float time, int32_t timeInt,
                              int32_t start, int32_t length, bool looping,
                              ValueRecordWriter& writer) const;
    // Puts every cursor back on its first key.
    void resetCursors(SequenceTrackBinding* bindings) const;

    int32_t simpleRecordBytes() const { return m_simpleRecordBytes; }
    int32_t transformRecordBytes() const { return m_transformRecordBytes; }
    int32_t recordBytes() const { return m_simpleRecordBytes + m_transformRecordBytes; }
    uint32_t simpleTrackCount() const { return uint32_t(m_simpleTracks.size()); }
    const SimpleTrackEntry& simpleTrack(uint32_t i) const { return m_simpleTracks[i]; }
    uint32_t groupCount() const { return uint32_t(m_groups.size()); }
    const TransformTrackGroup& group(uint32_t i) const { return m_groups[i]; }

    // Positions in Events sorted by Time (ties keep data order).
    uint32_t eventCount() const { return uint32_t(m_eventOrder.size()); }
    uint16_t eventAt(uint32_t i) const { return m_eventOrder[i]; }
    const CustomSequenceTrackData* customTrack(uint32_t i) const { return m_customTracks[i]; }
    uint32_t customTrackCount() const { return uint32_t(m_customTracks.size()); }

    void addRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // The remaining count.
    int32_t release() { return m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    int32_t refCount() const { return m_refCount.load(std::memory_order_relaxed); }

private:
    Allocator* m_allocator;
    std::atomic<int32_t> m_refCount{0};
    qvstl::vector<SimpleTrackEntry, ContainerAllocator> m_simpleTracks;
    qvstl::vector<TransformTrackGroup, ContainerAllocator> m_groups;
    qvstl::vector<uint16_t, ContainerAllocator> m_eventOrder;
    qvstl::vector<const CustomSequenceTrackData*, ContainerAllocator> m_customTracks;
    int32_t m_simpleRecordBytes = 0;
    int32_t m_transformRecordBytes = 0;
};

// The transform of six channels: rotation X, Y, Z in degrees (about fixed axes, X first) and
// translation X, Y, Z, each in its TransformPart slot.
void transformFromChannels(LinearTransform& out, const float channels[6]);

} // namespace km

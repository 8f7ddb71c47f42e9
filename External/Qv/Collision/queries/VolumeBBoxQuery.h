// The resumable bounding-box query: every volume whose box overlaps a query box, among a list of
// input volumes and, through their part providers, among the parts of the aggregates it meets.
//
// A query lives in one caller block (record, aggregate stack, primitive volumes, results,
// workspace) and never allocates. A pass stops when an aggregate runs out of room; the aggregate
// stays current and resumes from the workspace in the next pass. Input volumes that find the
// results full are dropped with a flag. A query, its buffers and workspace belong to one thread;
// the volumes and providers are only read.
#pragma once

#include "External/Qv/Collision/trees/KDTree.h"
#include "External/Qv/Collision/volumes/BoundingBox.h"
#include "External/Qv/Collision/volumes/MemoryBlock.h"
#include "External/Qv/Collision/volumes/Volume.h"

#include <cstdint>

namespace zw::collision
{

// One stacked aggregate, pending volume or result. m_transform points at the entry's own copy
// (or is null), so copies go through the assignment below, which points the copy at its own.
struct alignas(16) VolumeQueryEntry
{
    Matrix44Affine m_transformCopy;
    BoundingBox m_bbox;
    Volume* m_volume;
    const Matrix44Affine* m_transform;
    uint32_t m_tag;
    uint8_t m_tagBits;
    // The input volume the entry was reached through (read by the line query).
    uint32_t m_input;

    VolumeQueryEntry() = default;
    VolumeQueryEntry(const VolumeQueryEntry& other) { *this = other; }
    VolumeQueryEntry& operator=(const VolumeQueryEntry& other);

    // Fills every field; the transform is copied when given.
    void Set(Volume* volume, const Matrix44Affine* transform, const BoundingBox& box, uint32_t tag,
             uint8_t tagBits, uint32_t input);
};

enum BBoxQueryFlag : uint32_t
{
    BBoxQueryFlag_ResultsFull = 0x1,
    BBoxQueryFlag_StackFull = 0x2,
    BBoxQueryFlag_PrimitivesFull = 0x4,
};

// Touching boxes overlap; a NaN makes them apart.
bool BoxesOverlap(const BoundingBox& a, const BoundingBox& b);
// The box grown by margin in every direction.
BoundingBox GrowBox(const BoundingBox& box, float margin);
// True when the transform counts as the identity (rows 0 and 1 barely read, no translation).
bool IsNearIdentity(const Matrix44Affine& transform);
// The placement of a volume placed by placement inside frame: rows 0..2 rotated by frame, the
// position transformed as a point.
Matrix44Affine CombineTransforms(const Matrix44Affine& placement, const Matrix44Affine& frame);

class alignas(16) VolumeBBoxQuery
{
public:
    // Bytes of the workspace a part provider keeps its walk in.
    static constexpr uint32_t WorkspaceSize = 10208;

    static MemoryRequirement GetMemoryRequirement(uint32_t maxStack, uint32_t maxResults);
    // Points the buffers at consecutive regions after the record; m_flags = 0.
    void Initialize(uint32_t maxStack, uint32_t maxPrimitives, uint32_t maxResults);
    // Null (building nothing) for a missing or misaligned address.
    static VolumeBBoxQuery* InitializeInMemory(const MemoryBlock& block, uint32_t maxStack,
                                               uint32_t maxResults);

    // Starts a new search; transforms may be null, and so may any of its entries.
    void Begin(Volume* const* volumes, const Matrix44Affine* const* transforms, uint32_t count,
               const BoundingBox& box);
    bool AddResult(Volume* volume, const Matrix44Affine* transform, const BoundingBox& box,
                   uint32_t tag, uint32_t tagBits);
    bool AddVolume(Volume* volume, const Matrix44Affine* transform, const BoundingBox& box,
                   uint32_t tag, uint32_t tagBits);
    // One pass; returns the number of results it wrote.
    uint32_t GetOverlaps();
    bool IsFinished() const
    {
        return m_nextInputVolume >= m_numInputVolumes && m_currentAggregate.m_volume == nullptr &&
               m_stackCount == 0;
    }
    // The next free primitive volume, counted; null when the buffer is full.
    Volume* TakePrimitive()
    {
        return m_primitiveCount < m_primitiveCapacity ? &m_primitives[m_primitiveCount++] : nullptr;
    }

    Volume* const* m_inputVolumes;
    const Matrix44Affine* const* m_inputTransforms;
    uint32_t m_numInputVolumes;
    uint32_t m_nextInputVolume;
    BoundingBox m_queryBox;
    VolumeQueryEntry m_currentAggregate;
    VolumeQueryEntry* m_stack;
    uint32_t m_stackCount;
    uint32_t m_stackCapacity;
    VolumeQueryEntry* m_results;
    uint32_t m_resultCount;
    uint32_t m_resultCapacity;
    Volume* m_primitives;
    uint32_t m_primitiveCount;
    uint32_t m_primitiveCapacity;
    void* m_workspace;
    void* m_aggregateState;
    uint32_t m_parentTag;
    uint8_t m_parentTagBits;
    uint32_t m_flags;
    uint32_t m_aggregateResume[3];
};

} // namespace zw::collision

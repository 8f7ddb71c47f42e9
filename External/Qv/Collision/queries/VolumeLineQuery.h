// The resumable line query: where a segment, fattened into a capsule of radius m_fatness, hits a
// set of volumes, opening aggregates through their part providers with two bounded stacks and no
// recursion. Three ways of running it: all hits (repeat until IsFinished, reading each pass),
// any hit, and the nearest hit.
//
// Non-aggregate volumes are queued on the pending stack and tested there; aggregates go on the
// aggregate stack and are opened one at a time. Every queued entry keeps the index of the input
// it was reached through, so each result names its own input volume. A query, its buffers and
// workspace belong to one thread; the volumes and providers are only read.
#pragma once

#include "External/Qv/Collision/linetests/LineSegmentHit.h"
#include "External/Qv/Collision/queries/VolumeBBoxQuery.h"

#include <cstdint>

namespace zw::collision
{

struct alignas(16) VolumeLineQueryResult
{
    // hit.volume names the input volume through which the hit volume was reached.
    LineSegmentHit hit;
    Matrix44Affine m_transformCopy;
    Volume* m_primitive;
    const Matrix44Affine* m_transform;
    uint32_t m_tag;
    uint8_t m_tagBits;

    VolumeLineQueryResult() = default;
    VolumeLineQueryResult(const VolumeLineQueryResult& other) { *this = other; }
    VolumeLineQueryResult& operator=(const VolumeLineQueryResult& other);
    // Copies the transform when given, else clears m_transform.
    void SetTransform(const Matrix44Affine* transform);
};

enum LineQueryMode : uint32_t
{
    LineQueryMode_All = 0,
    LineQueryMode_Any = 1,
    LineQueryMode_Nearest = 2,
};

class alignas(16) VolumeLineQuery
{
public:
    // Bytes of the workspace a part provider keeps its walk in.
    static constexpr uint32_t WorkspaceSize = 10352;

    // The pending stack holds maxPending entries; the two-count form sizes it by maxResults.
    static MemoryRequirement GetMemoryRequirement(uint32_t maxStack, uint32_t maxPending,
                                                  uint32_t maxResults);
    static MemoryRequirement GetMemoryRequirement(uint32_t maxStack, uint32_t maxResults)
    {
        return GetMemoryRequirement(maxStack, maxResults, maxResults);
    }
    void Initialize(uint32_t maxStack, uint32_t maxPending, uint32_t maxResults);
    // Null (building nothing) for a missing or misaligned address.
    static VolumeLineQuery* InitializeInMemory(const MemoryBlock& block, uint32_t maxStack,
                                               uint32_t maxPending, uint32_t maxResults);
    static VolumeLineQuery* InitializeInMemory(const MemoryBlock& block, uint32_t maxStack,
                                               uint32_t maxResults)
    {
        return InitializeInMemory(block, maxStack, maxResults, maxResults);
    }

    // The caller's start of a search: inputs, segment and fatness, and every progress field
    // cleared (m_closestT at the largest float).
    void Begin(Volume* const* volumes, const Matrix44Affine* const* transforms, uint32_t count,
               const Vector3& start, const Vector3& end, float fatness);

    bool PushPending(Volume* volume, const Matrix44Affine* transform, uint32_t tag,
                     uint32_t tagBits);
    bool AddVolume(Volume* volume, const Matrix44Affine* transform, uint32_t tag, uint32_t tagBits);
    bool IsFinished() const
    {
        return m_nextInputVolume >= m_numInputVolumes && m_currentAggregate.m_volume == nullptr &&
               m_stackCount == 0 && m_pendingCount == 0;
    }
    // One pass; returns the number of results it wrote.
    uint32_t Step();
    uint32_t GetAllIntersections();
    VolumeLineQueryResult* GetAnyIntersection();
    VolumeLineQueryResult* GetNearestIntersection();

    // The next free primitive volume, counted; null when the buffer is full.
    Volume* TakePrimitive()
    {
        return m_primitiveCount < m_primitiveCapacity ? &m_primitives[m_primitiveCount++] : nullptr;
    }
    // The input volume the aggregate being opened was reached through (for providers that write
    // their hits themselves).
    Volume* GetCurrentInput() const { return m_inputVolumes[m_currentInput]; }

    Volume* const* m_inputVolumes;
    const Matrix44Affine* const* m_inputTransforms;
    uint32_t m_numInputVolumes;
    uint32_t m_nextInputVolume;
    VolumeLineQueryResult* m_results;
    uint32_t m_resultCount;
    uint32_t m_resultLimit;
    uint32_t m_resultCapacity;
    Vector3 m_lineStart;
    Vector3 m_lineEnd;
    float m_fatness;
    VolumeQueryEntry* m_stack;
    VolumeQueryEntry m_currentAggregate;
    uint32_t m_stackCount;
    uint32_t m_stackCapacity;
    VolumeQueryEntry* m_pending;
    uint32_t m_pendingCount;
    uint32_t m_pendingCapacity;
    Volume* m_primitives;
    uint32_t m_primitiveCount;
    uint32_t m_primitiveCapacity;
    void* m_workspace;
    void* m_aggregateState;
    float m_closestT;
    uint32_t m_mode;
    uint32_t m_parentTag;
    uint8_t m_parentTagBits;
    // The input that entries queued now came through.
    uint32_t m_currentInput;
    // Set by a pass that could neither gather nor test (a provider blocked on a buffer the pass
    // cannot empty); the run operations stop on it instead of spinning.
    bool m_stalled;
};

} // namespace zw::collision

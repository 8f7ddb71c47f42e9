#include "External/Qv/Collision/queries/VolumeLineQuery.h"

#include "External/Qv/Collision/volumes/PartProvider.h"

#include <cfloat>
#include <new>

namespace zw::collision
{

VolumeLineQueryResult& VolumeLineQueryResult::operator=(const VolumeLineQueryResult& other)
{
    if (this == &other)
        return *this;
    hit = other.hit;
    m_transformCopy = other.m_transformCopy;
    m_primitive = other.m_primitive;
    m_transform = other.m_transform != nullptr ? &m_transformCopy : nullptr;
    m_tag = other.m_tag;
    m_tagBits = other.m_tagBits;
    return *this;
}

void VolumeLineQueryResult::SetTransform(const Matrix44Affine* transform)
{
    if (transform != nullptr)
    {
        m_transformCopy = *transform;
        m_transform = &m_transformCopy;
    }
    else
    {
        m_transform = nullptr;
    }
}

MemoryRequirement VolumeLineQuery::GetMemoryRequirement(uint32_t maxStack, uint32_t maxPending,
                                                        uint32_t maxResults)
{
    const size_t size = sizeof(VolumeLineQuery) + sizeof(VolumeQueryEntry) * size_t(maxStack) +
                        sizeof(VolumeQueryEntry) * size_t(maxPending) +
                        sizeof(Volume) * size_t(maxResults) +
                        sizeof(VolumeLineQueryResult) * size_t(maxResults) + WorkspaceSize;
    return MemoryRequirement{size, 16};
}

void VolumeLineQuery::Initialize(uint32_t maxStack, uint32_t maxPending, uint32_t maxResults)
{
    uint8_t* cursor = reinterpret_cast<uint8_t*>(this) + sizeof(VolumeLineQuery);
    m_stack = reinterpret_cast<VolumeQueryEntry*>(cursor);
    m_stackCapacity = maxStack;
    cursor += sizeof(VolumeQueryEntry) * size_t(maxStack);
    m_pending = reinterpret_cast<VolumeQueryEntry*>(cursor);
    m_pendingCapacity = maxPending;
    cursor += sizeof(VolumeQueryEntry) * size_t(maxPending);
    m_primitives = reinterpret_cast<Volume*>(cursor);
    m_primitiveCapacity = maxResults;
    cursor += sizeof(Volume) * size_t(maxResults);
    m_results = reinterpret_cast<VolumeLineQueryResult*>(cursor);
    m_resultCapacity = maxResults;
    cursor += sizeof(VolumeLineQueryResult) * size_t(maxResults);
    m_workspace = cursor;
}

VolumeLineQuery* VolumeLineQuery::InitializeInMemory(const MemoryBlock& block, uint32_t maxStack,
                                                     uint32_t maxPending, uint32_t maxResults)
{
    void* address = UsableAddress(block);
    if (address == nullptr)
        return nullptr;
    auto* query = ::new (address) VolumeLineQuery;
    query->Initialize(maxStack, maxPending, maxResults);
    return query;
}

void VolumeLineQuery::Begin(Volume* const* volumes, const Matrix44Affine* const* transforms,
                            uint32_t count, const Vector3& start, const Vector3& end, float fatness)
{
    m_inputVolumes = volumes;
    m_inputTransforms = transforms;
    m_numInputVolumes = count;
    m_nextInputVolume = 0;
    m_lineStart = start;
    m_lineEnd = end;
    m_fatness = fatness;
    m_stackCount = 0;
    m_pendingCount = 0;
    m_resultCount = 0;
    m_primitiveCount = 0;
    m_aggregateState = nullptr;
    m_currentAggregate.m_volume = nullptr;
    m_closestT = FLT_MAX;
    m_mode = LineQueryMode_All;
    m_parentTag = 0;
    m_parentTagBits = 0;
    m_currentInput = 0;
    m_stalled = false;
}

bool VolumeLineQuery::PushPending(Volume* volume, const Matrix44Affine* transform, uint32_t tag,
                                  uint32_t tagBits)
{
    if (m_pendingCount >= m_pendingCapacity)
        return false;
    m_pending[m_pendingCount++].Set(volume, transform, BoundingBox(), tag,
                                    static_cast<uint8_t>(tagBits), m_currentInput);
    return true;
}

bool VolumeLineQuery::AddVolume(Volume* volume, const Matrix44Affine* transform, uint32_t tag,
                                uint32_t tagBits)
{
    if (volume->GetType() != VolumeType_Aggregate)
        return PushPending(volume, transform, tag, tagBits);
    if (m_stackCount >= m_stackCapacity)
        return false;
    m_stack[m_stackCount++].Set(volume, transform, BoundingBox(), tag,
                                static_cast<uint8_t>(tagBits), m_currentInput);
    return true;
}

uint32_t VolumeLineQuery::Step()
{
    m_resultCount = 0;
    m_primitiveCount = 0;
    m_parentTag = 0;
    m_parentTagBits = 0;
    m_stalled = false;
    while (!IsFinished() && m_resultCount < m_resultLimit)
    {
        // Gathering: queue inputs and open aggregates until something blocks.
        bool progressed = false;
        for (;;)
        {
            if (m_currentAggregate.m_volume == nullptr && m_stackCount == 0)
            {
                if (m_nextInputVolume >= m_numInputVolumes)
                    break;
                Volume* volume = m_inputVolumes[m_nextInputVolume];
                if (volume->IsEnabled() == 0)
                {
                    ++m_nextInputVolume;
                    progressed = true;
                    continue;
                }
                const Matrix44Affine* transform =
                    m_inputTransforms != nullptr ? m_inputTransforms[m_nextInputVolume] : nullptr;
                m_currentInput = m_nextInputVolume;
                if (!AddVolume(volume, transform, 0, 0))
                    break;
                ++m_nextInputVolume;
                progressed = true;
            }
            if (m_currentAggregate.m_volume == nullptr)
            {
                if (m_stackCount == 0)
                    continue;
                m_currentAggregate = m_stack[--m_stackCount];
                progressed = true;
            }
            m_parentTag = m_currentAggregate.m_tag;
            m_parentTagBits = m_currentAggregate.m_tagBits;
            m_currentInput = m_currentAggregate.m_input;
            Volume* volume = m_currentAggregate.m_volume;
            if (volume->GetType() == VolumeType_Aggregate)
            {
                Matrix44Affine combined = volume->transform;
                if (m_currentAggregate.m_transform != nullptr)
                    combined =
                        CombineTransforms(volume->transform, *m_currentAggregate.m_transform);
                const uint32_t resultsBefore = m_resultCount;
                PartProvider* provider = static_cast<AggregateVolume*>(volume)->GetAggregate();
                if (provider->LineQuery(this, &combined) == 0)
                {
                    progressed = progressed || m_resultCount != resultsBefore;
                    break;
                }
                m_aggregateState = nullptr;
                m_currentAggregate.m_volume = nullptr;
                progressed = true;
            }
            else
            {
                if (!PushPending(volume, m_currentAggregate.m_transform, m_currentAggregate.m_tag,
                                 m_currentAggregate.m_tagBits))
                    break;
                m_currentAggregate.m_volume = nullptr;
                progressed = true;
            }
        }

        // Testing: the pending volumes, last queued first.
        while (m_pendingCount > 0 && m_resultCount < m_resultLimit)
        {
            progressed = true;
            const VolumeQueryEntry& entry = m_pending[--m_pendingCount];
            if (entry.m_volume->IsEnabled() == 0)
                continue;
            VolumeLineQueryResult& result = m_results[m_resultCount];
            if (!entry.m_volume->IntersectLineSegment(&m_lineStart, &m_lineEnd, entry.m_transform,
                                                      &result.hit, m_fatness))
                continue;
            if (m_mode != LineQueryMode_All && result.hit.t < m_closestT)
                m_closestT = result.hit.t;
            result.hit.volume = m_inputVolumes[entry.m_input];
            result.m_primitive = entry.m_volume;
            result.SetTransform(entry.m_transform);
            result.m_tag = entry.m_tag;
            result.m_tagBits = entry.m_tagBits;
            ++m_resultCount;
        }
        if (!progressed)
        {
            m_stalled = true;
            break;
        }
    }
    return m_resultCount;
}

uint32_t VolumeLineQuery::GetAllIntersections()
{
    m_mode = LineQueryMode_All;
    m_resultLimit = m_resultCapacity;
    return Step();
}

VolumeLineQueryResult* VolumeLineQuery::GetAnyIntersection()
{
    m_mode = LineQueryMode_Any;
    m_resultLimit = 1;
    return Step() != 0 ? m_results : nullptr;
}

VolumeLineQueryResult* VolumeLineQuery::GetNearestIntersection()
{
    m_mode = LineQueryMode_Nearest;
    m_resultLimit = m_resultCapacity;
    VolumeLineQueryResult best;
    best.hit.t = FLT_MAX;
    best.m_transform = nullptr;
    while (!IsFinished())
    {
        const uint32_t n = Step();
        for (uint32_t i = 0; i < n; ++i)
        {
            if (best.hit.t > m_results[i].hit.t)
            {
                best = m_results[i];
                m_closestT = best.hit.t;
            }
        }
        if (m_stalled || m_resultCapacity == 0)
            break;
    }
    if (best.hit.t < FLT_MAX && m_resultCapacity > 0)
    {
        m_results[0] = best;
        return m_results;
    }
    return nullptr;
}

} // namespace zw::collision

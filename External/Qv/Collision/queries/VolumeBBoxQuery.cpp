#include "External/Qv/Collision/queries/VolumeBBoxQuery.h"

#include "External/Qv/Collision/volumes/PartProvider.h"

#include <cmath>
#include <cstring>
#include <new>

namespace zw::collision
{

using namespace zw::math::vpu;

VolumeQueryEntry& VolumeQueryEntry::operator=(const VolumeQueryEntry& other)
{
    if (this == &other)
        return *this;
    m_transformCopy = other.m_transformCopy;
    m_bbox = other.m_bbox;
    m_volume = other.m_volume;
    m_transform = other.m_transform != nullptr ? &m_transformCopy : nullptr;
    m_tag = other.m_tag;
    m_tagBits = other.m_tagBits;
    m_input = other.m_input;
    return *this;
}

void VolumeQueryEntry::Set(Volume* volume, const Matrix44Affine* transform, const BoundingBox& box,
                           uint32_t tag, uint8_t tagBits, uint32_t input)
{
    m_volume = volume;
    if (transform != nullptr)
    {
        m_transformCopy = *transform;
        m_transform = &m_transformCopy;
    }
    else
    {
        m_transform = nullptr;
    }
    m_bbox = box;
    m_tag = tag;
    m_tagBits = tagBits;
    m_input = input;
}

bool BoxesOverlap(const BoundingBox& a, const BoundingBox& b)
{
    for (uint32_t i = 0; i < 3; ++i)
    {
        if (!(a.m_min.Lane(i) <= b.m_max.Lane(i) && b.m_min.Lane(i) <= a.m_max.Lane(i)))
            return false;
    }
    return true;
}

BoundingBox GrowBox(const BoundingBox& box, float margin)
{
    const __m128 m = _mm_set1_ps(margin);
    return BoundingBox(Vector3(Sub(box.m_min.v, m)), Vector3(Add(box.m_max.v, m)));
}

bool IsNearIdentity(const Matrix44Affine& transform)
{
    const float epsilon = std::ldexp(1.0f, -23);
    const float dx = static_cast<float>(std::fabs(double(transform.row[0].X()) - 1.0));
    const float dy = static_cast<float>(std::fabs(double(transform.row[1].Y()) - 1.0));
    uint32_t tinyBits = 0x00200000u;
    float tiny;
    std::memcpy(&tiny, &tinyBits, sizeof tiny);
    const Vector4& p = transform.row[3];
    const float lengthSquared = p.X() * p.X() + p.Y() * p.Y() + p.Z() * p.Z();
    return dx < epsilon && dy < epsilon && lengthSquared < tiny;
}

Matrix44Affine CombineTransforms(const Matrix44Affine& placement, const Matrix44Affine& frame)
{
    Matrix44Affine out;
    for (uint32_t i = 0; i < 3; ++i)
        out.row[i] = Vector4(Rotate(frame, placement.row[i].v));
    out.row[3] = Vector4(TransformPoint(frame, placement.row[3].v));
    return out;
}

MemoryRequirement VolumeBBoxQuery::GetMemoryRequirement(uint32_t maxStack, uint32_t maxResults)
{
    const size_t size = sizeof(VolumeBBoxQuery) + sizeof(VolumeQueryEntry) * size_t(maxStack) +
                        sizeof(Volume) * size_t(maxResults) +
                        sizeof(VolumeQueryEntry) * size_t(maxResults) + WorkspaceSize;
    return MemoryRequirement{size, 16};
}

void VolumeBBoxQuery::Initialize(uint32_t maxStack, uint32_t maxPrimitives, uint32_t maxResults)
{
    uint8_t* cursor = reinterpret_cast<uint8_t*>(this) + sizeof(VolumeBBoxQuery);
    m_stack = reinterpret_cast<VolumeQueryEntry*>(cursor);
    m_stackCapacity = maxStack;
    cursor += sizeof(VolumeQueryEntry) * size_t(maxStack);
    m_primitives = reinterpret_cast<Volume*>(cursor);
    m_primitiveCapacity = maxPrimitives;
    cursor += sizeof(Volume) * size_t(maxPrimitives);
    m_results = reinterpret_cast<VolumeQueryEntry*>(cursor);
    m_resultCapacity = maxResults;
    cursor += sizeof(VolumeQueryEntry) * size_t(maxResults);
    m_workspace = cursor;
    m_flags = 0;
}

VolumeBBoxQuery* VolumeBBoxQuery::InitializeInMemory(const MemoryBlock& block, uint32_t maxStack,
                                                     uint32_t maxResults)
{
    void* address = UsableAddress(block);
    if (address == nullptr)
        return nullptr;
    auto* query = ::new (address) VolumeBBoxQuery;
    query->Initialize(maxStack, maxResults, maxResults);
    return query;
}

void VolumeBBoxQuery::Begin(Volume* const* volumes, const Matrix44Affine* const* transforms,
                            uint32_t count, const BoundingBox& box)
{
    m_inputVolumes = volumes;
    m_inputTransforms = transforms;
    m_numInputVolumes = count;
    m_queryBox = box;
    m_nextInputVolume = 0;
    m_stackCount = 0;
    m_resultCount = 0;
    m_primitiveCount = 0;
    m_parentTag = 0;
    m_parentTagBits = 0;
    m_flags = 0;
    m_aggregateState = nullptr;
    m_currentAggregate.m_volume = nullptr;
}

bool VolumeBBoxQuery::AddResult(Volume* volume, const Matrix44Affine* transform,
                                const BoundingBox& box, uint32_t tag, uint32_t tagBits)
{
    if (m_resultCount >= m_resultCapacity)
    {
        m_flags |= BBoxQueryFlag_ResultsFull;
        return false;
    }
    m_results[m_resultCount++].Set(volume, transform, box, tag, static_cast<uint8_t>(tagBits), 0);
    return true;
}

bool VolumeBBoxQuery::AddVolume(Volume* volume, const Matrix44Affine* transform,
                                const BoundingBox& box, uint32_t tag, uint32_t tagBits)
{
    if (volume->GetType() != VolumeType_Aggregate)
        return AddResult(volume, transform, box, tag, tagBits);
    if (m_stackCount >= m_stackCapacity)
    {
        m_flags |= BBoxQueryFlag_StackFull;
        return false;
    }
    m_stack[m_stackCount++].Set(volume, transform, box, tag, static_cast<uint8_t>(tagBits), 0);
    return true;
}

uint32_t VolumeBBoxQuery::GetOverlaps()
{
    m_flags = 0;
    m_resultCount = 0;
    m_primitiveCount = 0;
    m_parentTagBits = 0;
    for (;;)
    {
        if (IsFinished())
            break;
        if (m_currentAggregate.m_volume == nullptr && m_stackCount == 0 &&
            m_nextInputVolume < m_numInputVolumes)
        {
            Volume* volume = m_inputVolumes[m_nextInputVolume];
            const Matrix44Affine* transform =
                m_inputTransforms != nullptr ? m_inputTransforms[m_nextInputVolume] : nullptr;
            ++m_nextInputVolume;
            if (volume->IsEnabled() == 0)
                continue;
            BoundingBox box;
            if (volume->GetBoundingBox(transform, nullptr, &box) && BoxesOverlap(box, m_queryBox))
                AddVolume(volume, transform, box, 0, 0);
        }
        if (m_currentAggregate.m_volume == nullptr)
        {
            if (m_stackCount == 0)
                continue;
            m_currentAggregate = m_stack[--m_stackCount];
        }
        m_parentTag = m_currentAggregate.m_tag;
        m_parentTagBits = m_currentAggregate.m_tagBits;
        Volume* volume = m_currentAggregate.m_volume;
        if (volume->GetType() != VolumeType_Aggregate)
        {
            if (!AddResult(volume, m_currentAggregate.m_transform, m_currentAggregate.m_bbox,
                           m_currentAggregate.m_tag, m_currentAggregate.m_tagBits))
                break;
            m_currentAggregate.m_volume = nullptr;
            continue;
        }
        Matrix44Affine combined;
        const Matrix44Affine* handed = nullptr;
        if (m_currentAggregate.m_transform != nullptr)
        {
            combined = CombineTransforms(volume->transform, *m_currentAggregate.m_transform);
            handed = &combined;
        }
        else if (!IsNearIdentity(volume->transform))
        {
            handed = &volume->transform;
        }
        PartProvider* provider = static_cast<AggregateVolume*>(volume)->GetAggregate();
        if (provider->BBoxQuery(this, handed) == 0)
            break;
        m_aggregateState = nullptr;
        m_currentAggregate.m_volume = nullptr;
    }
    return m_resultCount;
}

} // namespace zw::collision

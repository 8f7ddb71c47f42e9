#include "External/Qv/Collision/queries/VolumePairQuery.h"

#include "External/Qv/Collision/kernels/ContactOutput.h"
#include "External/Qv/Collision/volumes/WorldPrimitive.h"

#include <new>

namespace zw::collision
{

using namespace zw::math::vpu;

namespace
{

size_t Align16(size_t value)
{
    return (value + 15u) & ~size_t(15u);
}

BoundingBox UnionOfResults(const VolumeBBoxQuery& query, uint32_t count)
{
    BoundingBox box = query.m_results[0].m_bbox;
    for (uint32_t i = 1; i < count; ++i)
    {
        box.m_min = Vector3(Min(box.m_min.v, query.m_results[i].m_bbox.m_min.v));
        box.m_max = Vector3(Max(box.m_max.v, query.m_results[i].m_bbox.m_max.v));
    }
    return box;
}

} // namespace

bool VolumePairQuery::GroupExclusionTable::IsExcluded(uint32_t groupA, uint32_t groupB) const
{
    const uint64_t bit = uint64_t(groupA) * m_words[1] + groupB;
    return ((m_words[3 + bit / 32] >> (bit % 32)) & 1u) != 0;
}

float BoxVolume3(const BoundingBox& box)
{
    const double x = double(box.m_max.X()) - double(box.m_min.X());
    const double y = double(box.m_max.Y()) - double(box.m_min.Y());
    const double z = double(box.m_max.Z()) - double(box.m_min.Z());
    return static_cast<float>(x * y * z);
}

MemoryRequirement VolumePairQuery::GetMemoryRequirement(uint32_t maxStack, uint32_t maxPairs)
{
    const size_t query = Align16(VolumeBBoxQuery::GetMemoryRequirement(maxStack, maxPairs).size);
    const size_t size = sizeof(VolumePairQuery) + 2 * query + Align16(8 * size_t(maxPairs)) +
                        sizeof(ContactRecord) * size_t(maxPairs) +
                        sizeof(WorldPrimitive) * (size_t(maxPairs) + 1);
    return MemoryRequirement{size, 16};
}

void VolumePairQuery::Initialize(uint32_t maxStack, uint32_t maxPairs)
{
    const size_t querySize =
        Align16(VolumeBBoxQuery::GetMemoryRequirement(maxStack, maxPairs).size);
    uint8_t* cursor = reinterpret_cast<uint8_t*>(this) + sizeof(VolumePairQuery);
    m_queryA = ::new (cursor) VolumeBBoxQuery;
    m_queryA->Initialize(maxStack, maxPairs, maxPairs);
    cursor += querySize;
    m_queryB = ::new (cursor) VolumeBBoxQuery;
    m_queryB->Initialize(maxStack, maxPairs, maxPairs);
    cursor += querySize;
    m_pairBuffer = reinterpret_cast<uint32_t*>(cursor);
    cursor += Align16(8 * size_t(maxPairs));
    m_contacts = reinterpret_cast<ContactRecord*>(cursor);
    cursor += sizeof(ContactRecord) * size_t(maxPairs);
    m_instances = reinterpret_cast<WorldPrimitive*>(cursor);
    m_pairBufferSize = maxPairs;
    m_contactCapacity = maxPairs;
    m_snapCosineLimit = -1.0f;
    m_coneSlack = 0.0f;
    m_groupExclusion = nullptr;
    m_pairCount = 0;
    m_groupCount = 0;
}

VolumePairQuery* VolumePairQuery::InitializeInMemory(const MemoryBlock& block, uint32_t maxStack,
                                                     uint32_t maxPairs)
{
    void* address = UsableAddress(block);
    if (address == nullptr)
        return nullptr;
    auto* query = ::new (address) VolumePairQuery;
    query->Initialize(maxStack, maxPairs);
    return query;
}

uint32_t VolumePairQuery::FindPairs()
{
    BoundingBox volumeBox;
    if (!m_volume->GetBoundingBox(m_volumeTransform, nullptr, &volumeBox))
        volumeBox = BoundingBox(Vector3(0, 0, 0), Vector3(-1, -1, -1));
    const float volumeB = BoxVolume3(volumeBox);
    volumeBox = GrowBox(volumeBox, m_margin);

    m_pairCount = 0;
    m_groupCount = 0;
    uint64_t budget = 8 * uint64_t(m_pairBufferSize);
    if (budget < 16)
        return 0;
    uint32_t word = 0;
    while (m_nextVolume < m_numVolumes)
    {
        Volume* listVolume = m_volumes[m_nextVolume];
        const Matrix44Affine* listTransform =
            m_transforms != nullptr ? m_transforms[m_nextVolume] : nullptr;
        ++m_nextVolume;
        BoundingBox listBox;
        if (!listVolume->GetBoundingBox(listTransform, nullptr, &listBox))
            continue;
        const float volumeA = BoxVolume3(listBox);
        listBox = GrowBox(listBox, m_margin);

        const bool listIsBig = double(volumeA) > double(volumeB);
        const uint32_t headFlag = listIsBig ? 1u : 0u;
        m_sideVolumes[0] = listIsBig ? listVolume : m_volume;
        m_sideTransforms[0] = listIsBig ? listTransform : m_volumeTransform;
        m_sideVolumes[1] = listIsBig ? m_volume : listVolume;
        m_sideTransforms[1] = listIsBig ? m_volumeTransform : listTransform;
        const BoundingBox& smallBox = listIsBig ? volumeBox : listBox;

        m_queryA->Begin(&m_sideVolumes[0], &m_sideTransforms[0], 1, smallBox);
        const uint32_t countA = m_queryA->GetOverlaps();
        if (countA == 0)
            continue;
        m_queryB->Begin(&m_sideVolumes[1], &m_sideTransforms[1], 1,
                        GrowBox(UnionOfResults(*m_queryA, countA), m_margin));
        const uint32_t countB = m_queryB->GetOverlaps();
        if (countB == 0)
            continue;

        const uint32_t groupsBefore = m_groupCount;
        for (uint32_t h = 0; h < countB && budget >= 16; ++h)
        {
            const VolumeQueryEntry& head = m_queryB->m_results[h];
            budget -= 12;
            uint32_t* group = &m_pairBuffer[word];
            group[0] = h;
            group[1] = 0;
            group[2] = headFlag;
            const BoundingBox headBox = GrowBox(head.m_bbox, m_margin);
            for (uint32_t e = 0; e < countA && budget >= 4; ++e)
            {
                const VolumeQueryEntry& entry = m_queryA->m_results[e];
                if (m_groupExclusion != nullptr &&
                    m_groupExclusion->IsExcluded(head.m_volume->GetGroup(),
                                                 entry.m_volume->GetGroup()))
                    continue;
                if (!BoxesOverlap(entry.m_bbox, headBox))
                    continue;
                group[3 + group[1]] = e;
                ++group[1];
                ++m_pairCount;
                budget -= 4;
            }
            if (group[1] != 0)
            {
                ++m_groupCount;
                word += 3 + group[1];
            }
            else
            {
                budget += 12;
            }
        }
        // The next list volume's searches would overwrite the results these groups index.
        if (m_groupCount != groupsBefore || budget < 16)
            break;
    }
    return m_pairCount;
}

} // namespace zw::collision

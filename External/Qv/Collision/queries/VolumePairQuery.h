// The pair query: one volume (m_volume) against a list of volumes, finding for a list volume the
// pairs of parts whose boxes come within m_margin of each other. Both sides reach the pair test
// through their own bounding-box query, so a non-aggregate is its own single part.
//
// The pair buffer holds groups of 32-bit words: {head, n, flag, pair 0 .. pair n-1}. The head is
// an index into m_queryB's results, each pair an index into m_queryA's; flag 1 means the head is
// a part of m_volume. A call stops after the first list volume that produced a group, so every
// group of one call refers to the results that are still in the two queries. The object, its two
// queries and its buffers lie in one caller block and belong to one thread.
#pragma once

#include "External/Qv/Collision/queries/VolumeBBoxQuery.h"

#include <cstdint>

namespace zw::collision
{

struct ContactRecord;
struct WorldPrimitive;

class alignas(16) VolumePairQuery
{
public:
    // Read-only: word 1 is the row width, the bit array starts at word 3.
    struct GroupExclusionTable
    {
        const uint32_t* m_words;
        bool IsExcluded(uint32_t groupA, uint32_t groupB) const;
    };

    static MemoryRequirement GetMemoryRequirement(uint32_t maxStack, uint32_t maxPairs);
    void Initialize(uint32_t maxStack, uint32_t maxPairs);
    // Null (building nothing) for a missing or misaligned address.
    static VolumePairQuery* InitializeInMemory(const MemoryBlock& block, uint32_t maxStack,
                                               uint32_t maxPairs);

    // Fills the pair buffer from list volume m_nextVolume on; returns m_pairCount.
    uint32_t FindPairs();

    // Walking the groups of the last FindPairs: the first group starts at word 0, each next one
    // at the word GetNextGroup gives.
    uint32_t GetNextGroup(uint32_t group) const { return group + 3u + m_pairBuffer[group + 1]; }
    uint32_t GetPairCountOfGroup(uint32_t group) const { return m_pairBuffer[group + 1]; }
    uint32_t GetHeadFlag(uint32_t group) const { return m_pairBuffer[group + 2]; }
    const VolumeQueryEntry* GetGroupHead(uint32_t group) const
    {
        return &m_queryB->m_results[m_pairBuffer[group]];
    }
    const VolumeQueryEntry* GetGroupPair(uint32_t group, uint32_t i) const
    {
        return &m_queryA->m_results[m_pairBuffer[group + 3u + i]];
    }

    Volume* const* m_volumes;
    const Matrix44Affine* const* m_transforms;
    uint32_t m_numVolumes;
    uint32_t m_nextVolume;
    const GroupExclusionTable* m_groupExclusion;
    float m_margin;
    float m_snapCosineLimit;
    float m_coneSlack;
    uint32_t* m_pairBuffer;
    uint32_t m_pairCount;
    uint32_t m_pairBufferSize;
    uint32_t m_groupCount;
    WorldPrimitive* m_instances;
    ContactRecord* m_contacts;
    uint32_t m_contactCapacity;
    Volume* m_volume;
    const Matrix44Affine* m_volumeTransform;
    VolumeBBoxQuery* m_queryA;
    VolumeBBoxQuery* m_queryB;
    // The one-volume input lists of the two searches.
    Volume* m_sideVolumes[2];
    const Matrix44Affine* m_sideTransforms[2];
};

// The product of the box's three side lengths, each formed in double precision.
float BoxVolume3(const BoundingBox& box);

} // namespace zw::collision

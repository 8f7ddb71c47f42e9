// Field orders of the library's records: every slot comes in its fixed place.
#include "External/Qv/Collision/trees/KDTree.h"
#include "External/Qv/Collision/volumes/PartProvider.h"
#include "External/Qv/Collision/volumes/WorldPrimitive.h"

#include <gtest/gtest.h>

#include <cstddef>

using namespace zw::collision;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

TEST(RecordOrder, FieldsComeInTheirFixedOrder)
{
    const size_t typeRecord[] = {offsetof(VolumeTypeRecord, typeId),
                                 offsetof(VolumeTypeRecord, GetBoundingBox),
                                 offsetof(VolumeTypeRecord, GetBoundingSize),
                                 offsetof(VolumeTypeRecord, unusedOperations),
                                 offsetof(VolumeTypeRecord, FillPrimitive),
                                 offsetof(VolumeTypeRecord, IntersectLineSegment),
                                 offsetof(VolumeTypeRecord, Reserved),
                                 offsetof(VolumeTypeRecord, name),
                                 offsetof(VolumeTypeRecord, unusedWords),
                                 offsetof(VolumeTypeRecord, ClearScaleMarkers),
                                 offsetof(VolumeTypeRecord, ScaleUniformly)};
    const size_t volume[] = {offsetof(Volume, transform), offsetof(Volume, typeRecord),
                             offsetof(Volume, typeWords), offsetof(Volume, radius),
                             offsetof(Volume, group),     offsetof(Volume, surface),
                             offsetof(Volume, flags)};
    const size_t descriptor[] = {offsetof(PartProviderDescriptor, typeId),
                                 offsetof(PartProviderDescriptor, GetSize),
                                 offsetof(PartProviderDescriptor, alignment),
                                 offsetof(PartProviderDescriptor, reserved),
                                 offsetof(PartProviderDescriptor, UpdateBoundingBox),
                                 offsetof(PartProviderDescriptor, LineQuery),
                                 offsetof(PartProviderDescriptor, BBoxQuery),
                                 offsetof(PartProviderDescriptor, reserved2),
                                 offsetof(PartProviderDescriptor, ClearScaleMarkers),
                                 offsetof(PartProviderDescriptor, ScaleUniformly)};
    const size_t provider[] = {offsetof(PartProvider, m_bbox), offsetof(PartProvider, m_descriptor),
                               offsetof(PartProvider, m_numTagBits),
                               offsetof(PartProvider, m_numParts), offsetof(PartProvider, m_flags)};
    const size_t primitive[] = {
        offsetof(WorldPrimitive, position),   offsetof(WorldPrimitive, normals),
        offsetof(WorldPrimitive, edges),      offsetof(WorldPrimitive, dimensions),
        offsetof(WorldPrimitive, volume),     offsetof(WorldPrimitive, radius),
        offsetof(WorldPrimitive, tag),        offsetof(WorldPrimitive, numNormals),
        offsetof(WorldPrimitive, numEdges),   offsetof(WorldPrimitive, type),
        offsetof(WorldPrimitive, flags),      offsetof(WorldPrimitive, edgeCosines),
        offsetof(WorldPrimitive, typeRoutine)};
    const size_t tree[] = {offsetof(KDTree, m_branchNodes), offsetof(KDTree, m_numBranchNodes),
                           offsetof(KDTree, m_numEntries), offsetof(KDTree, m_unused),
                           offsetof(KDTree, m_bbox)};
    const size_t subTree[] = {offsetof(KDSubTree, m_bbox), offsetof(KDSubTree, m_branchIndexOffset),
                              offsetof(KDSubTree, m_rootLeafFirstEntry),
                              offsetof(KDSubTree, m_unusedWords)};
    const size_t withSubTrees[] = {
        offsetof(KDTreeWithSubTrees, m_bbox), offsetof(KDTreeWithSubTrees, m_numSubTrees),
        offsetof(KDTreeWithSubTrees, m_subTrees), offsetof(KDTreeWithSubTrees, m_unusedWords)};
    const struct
    {
        const char* name;
        const size_t* offsets;
        size_t count;
    } records[] = {
        {"VolumeTypeRecord", typeRecord, std::size(typeRecord)},
        {"Volume", volume, std::size(volume)},
        {"PartProviderDescriptor", descriptor, std::size(descriptor)},
        {"PartProvider", provider, std::size(provider)},
        {"WorldPrimitive", primitive, std::size(primitive)},
        {"KDTree", tree, std::size(tree)},
        {"KDSubTree", subTree, std::size(subTree)},
        {"KDTreeWithSubTrees", withSubTrees, std::size(withSubTrees)},
    };
    for (const auto& r : records)
        for (size_t i = 1; i < r.count; ++i)
            EXPECT_LT(r.offsets[i - 1], r.offsets[i]) << r.name << " field " << i;
    EXPECT_EQ(offsetof(Volume, transform), 0u);
    EXPECT_EQ(offsetof(PartProvider, m_bbox), 0u);
}

#pragma GCC diagnostic pop

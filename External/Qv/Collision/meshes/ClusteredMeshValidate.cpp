// Validation of a clustered mesh before its units are read. Beyond the relations between the
// header fields and the order of the tree walk, every pointer and stored offset is checked
// against the mesh's block ([this, this + mSizeOfThis)), every cluster's unit data against the
// cluster's stated size, and every unit's bytes and vertex indexes against its cluster before the
// unit decoder runs, so that a damaged block answers false instead of being read out of bounds.
#include "External/Qv/Collision/meshes/ClusteredMesh.h"
#include "External/Qv/Collision/trees/KDTreeNodeIterator.h"

namespace zw::collision
{

using namespace zw::math::vpu;

namespace
{

// The block a mesh occupies, with checked sub-ranges.
struct BlockBounds
{
    uintptr_t begin;
    uintptr_t end;

    bool Holds(const void* p, uint64_t size) const
    {
        const uintptr_t a = reinterpret_cast<uintptr_t>(p);
        return a >= begin && a <= end && size <= uint64_t(end - a);
    }
};

// Vertex block size in 16-byte blocks for a cluster's compression mode.
uint32_t VertexBlocks(uint32_t vertexCount, uint32_t mode)
{
    if (mode == ClusterCompression_16Bit)
        return (6u * vertexCount + 27u) >> 4;
    if (mode == ClusterCompression_32Bit)
        return (12u * vertexCount + 15u) >> 4;
    return vertexCount;
}

bool ClusterIsSound(const ClusteredMeshCluster* cluster, const BlockBounds& block)
{
    if ((reinterpret_cast<uintptr_t>(cluster) & 15u) != 0 ||
        !block.Holds(cluster, sizeof(ClusteredMeshCluster)))
        return false;
    const uint16_t v = uint16_t(VertexBlocks(cluster->vertexCount, cluster->compressionMode));
    if (cluster->normalStart != v ||
        cluster->unitDataStart != uint16_t(cluster->normalStart + cluster->normalCount))
        return false;
    // The unit data must end inside the cluster's stated size, and the cluster inside the block.
    const uint64_t unitEnd = 16u + 16u * uint64_t(cluster->unitDataStart) + cluster->unitDataSize;
    return unitEnd <= cluster->totalSize && block.Holds(cluster, cluster->totalSize);
}

// The size of the unit at offset, reading only bytes inside the cluster; 0 for a unit that
// starts past the stated unit data, runs past the cluster's end, has a type above 2 or names a
// vertex the cluster does not hold. The stated size may fall short of the last unit's end (the
// walk only requires the units to fill at least it), so a unit is bounded by the cluster.
uint32_t CheckedUnitSize(const ClusteredMeshCluster* cluster, uint32_t offset, uint32_t groupIdSize,
                         uint32_t surfaceIdSize)
{
    if (offset >= cluster->unitDataSize)
        return 0;
    const uint32_t limit = cluster->totalSize - 16u - 16u * uint32_t(cluster->unitDataStart);
    const uint8_t* unit = cluster->GetUnitData() + offset;
    const uint32_t flags = unit[0];
    const uint32_t type = flags & 15u;
    if (type > UnitType_Quad)
        return 0;
    const uint32_t indexCount = type == UnitType_Quad ? 4u : 3u;
    uint32_t size = 1u + indexCount;
    if ((flags & UnitFlag_EdgeCodes) != 0)
        size += indexCount;
    // The decoder reads one id byte, and a second when the id size is 2.
    if ((flags & UnitFlag_GroupId) != 0)
        size += groupIdSize == 2 ? 2u : 1u;
    if ((flags & UnitFlag_SurfaceId) != 0)
        size += surfaceIdSize == 2 ? 2u : 1u;
    if (size > limit - offset)
        return 0;
    for (uint32_t i = 0; i < indexCount; ++i)
    {
        if (unit[1 + i] >= cluster->vertexCount)
            return 0;
    }
    return size;
}

// The triangle's corners inside the box (touching counts as inside; a NaN does not).
bool TriangleInside(const TriangleVolume& triangle, const BoundingBox& box)
{
    Vector3 corners[3];
    triangle.GetVertices(&corners[0], &corners[1], &corners[2], nullptr);
    for (const Vector3& p : corners)
    {
        for (uint32_t k = 0; k < 3; ++k)
        {
            if (!(p.Lane(k) >= box.m_min.Lane(k)) || !(p.Lane(k) <= box.m_max.Lane(k)))
                return false;
        }
    }
    return true;
}

bool TreeIsSound(const KDTreeWithSubTrees* tree, const BlockBounds& block)
{
    if ((reinterpret_cast<uintptr_t>(tree) & 15u) != 0 ||
        !block.Holds(tree, sizeof(KDTreeWithSubTrees)))
        return false;
    if (tree->m_numBranchNodes != 0 &&
        !block.Holds(tree->m_branchNodes, uint64_t(tree->m_numBranchNodes) * sizeof(BranchNode)))
        return false;
    if (tree->m_numSubTrees == 0)
        return true;
    if (!block.Holds(tree->m_subTrees, uint64_t(tree->m_numSubTrees) * sizeof(KDSubTree)))
        return false;
    // Each sub-tree's nodes must lie inside the whole tree's node array.
    const BlockBounds nodes{reinterpret_cast<uintptr_t>(tree->m_branchNodes),
                            reinterpret_cast<uintptr_t>(tree->m_branchNodes) +
                                uintptr_t(tree->m_numBranchNodes) * sizeof(BranchNode)};
    for (uint32_t i = 0; i < tree->m_numSubTrees; ++i)
    {
        const KDSubTree& sub = tree->m_subTrees[i];
        if (sub.m_numBranchNodes != 0 &&
            (tree->m_numBranchNodes == 0 ||
             !nodes.Holds(sub.m_branchNodes, uint64_t(sub.m_numBranchNodes) * sizeof(BranchNode))))
            return false;
    }
    return true;
}

} // namespace

bool ClusteredMesh::Validate() const
{
    const uintptr_t base = reinterpret_cast<uintptr_t>(this);
    if (mSizeOfThis < sizeof(ClusteredMesh) || uint64_t(base) + mSizeOfThis > UINTPTR_MAX)
        return false;
    const BlockBounds block{base, base + mSizeOfThis};

    // Header.
    if (mKDTree == nullptr || !m_bbox.IsValid() || !TreeIsSound(mKDTree, block) ||
        mKDTree->Validate() == 0)
        return false;
    if (mCluster == nullptr || (reinterpret_cast<uintptr_t>(mCluster) & 3u) != 0 ||
        mNumClusters == 0 || mNumClusters > mMaxClusters || mNumUnits == 0 ||
        mNumUnits > mMaxUnits || mGroupIdSize > 2 || mSurfaceIdSize > 2)
        return false;
    if (!block.Holds(mCluster, uint64_t(mNumClusters) * sizeof(uint32_t)))
        return false;

    // Clusters.
    for (uint32_t i = 0; i < mNumClusters; ++i)
    {
        const uintptr_t address = reinterpret_cast<uintptr_t>(mCluster) + mCluster[i];
        if (address < reinterpret_cast<uintptr_t>(mCluster) ||
            !ClusterIsSound(reinterpret_cast<const ClusteredMeshCluster*>(address), block))
            return false;
    }

    // The walk: leaves in order meet the units in storage order.
    const KDTree* tree = mKDTree;
    const float grow = 2.0f * mVertexGranularity;
    const Vector3 growth(grow, grow, grow, grow);
    uint32_t c = 0;
    uint32_t o = 0;
    uint32_t seenInCluster = 0;
    uint32_t finished = 0;
    KDTreeNodeIterator it(tree, KDTreeNodeBox(0, tree->m_bbox), 0);
    KDTreeNodeBox nodeBox;
    while (it.Pop(&nodeBox))
    {
        if (it.IsBranch())
        {
            const uint32_t i = it.GetBranchIndex();
            if (i >= tree->m_numBranchNodes)
                return false;
            const BranchNode& node = tree->m_branchNodes[i];
            const uint32_t axis = node.m_axis;
            if (axis > 2)
                return false;
            KDTreeNodeBox left(i, nodeBox.m_bbox);
            KDTreeNodeBox right(i, nodeBox.m_bbox);
            SetElement(&right.m_bbox.m_min, axis, node.m_extents[1]);
            SetElement(&left.m_bbox.m_max, axis, node.m_extents[0]);
            if (!it.PushChild(1, right) || !it.PushChild(0, left))
                return false;
            continue;
        }

        uint32_t reference = 0;
        uint32_t count = 0;
        it.GetLeafEntries(&reference, &count);
        if (count == 0)
            continue;
        uint32_t referencedCluster = 0;
        uint32_t referencedOffset = 0;
        GetUnitReferenceParts(reference, &referencedCluster, &referencedOffset);
        if (c >= mNumClusters || referencedCluster != c || referencedOffset != o)
            return false;
        const BoundingBox region(Vector3(_mm_sub_ps(nodeBox.m_bbox.m_min.v, growth.v)),
                                 Vector3(_mm_add_ps(nodeBox.m_bbox.m_max.v, growth.v)));
        for (uint32_t u = 0; u < count; ++u)
        {
            if (c >= mNumClusters)
                return false;
            const ClusteredMeshCluster* cluster = GetCluster(c);
            if (CheckedUnitSize(cluster, o, mGroupIdSize, mSurfaceIdSize) == 0)
                return false;
            TriangleVolume triangles[2];
            uint32_t triangleCount = 0;
            o += GetUnitVolumes(c, o, triangles, &triangleCount);
            ++seenInCluster;
            if (seenInCluster == cluster->unitCount)
            {
                if (o < cluster->unitDataSize)
                    return false;
                finished += seenInCluster;
                ++c;
                o = 0;
                seenInCluster = 0;
                if (c == mNumClusters && finished < mNumUnits)
                    return false;
            }
            if (!TriangleInside(triangles[0], region))
                return false;
        }
    }
    return !it.HasOverflowed();
}

} // namespace zw::collision

// Clustered meshes built the way a caller builds them, for the mesh tests, fuzz targets and
// benchmarks: a KD-tree over the triangles' boxes by the library's builder, clusters made of
// whole sub-trees of at most maxUnitsPerCluster units, one triangle unit per input triangle with
// edge codes and ids, the tree's leaves rewritten to unit references, then the tag bits, the box
// and the per-cluster sub-trees.
#pragma once

#include "External/Qv/Collision/meshes/ClusteredMesh.h"
#include "External/Qv/Collision/tests/TreeFixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

namespace zw::collision::test
{

struct MeshTriangle
{
    Vector3 v[3];
    uint8_t codes[3];
    uint32_t groupId;
    uint32_t surfaceId;
};

struct AlignedFree
{
    void operator()(uint8_t* p) const { std::free(p); }
};

struct BuiltMesh
{
    std::unique_ptr<uint8_t, AlignedFree> storage;
    std::unique_ptr<uint8_t, AlignedFree> scratch;
    ClusteredMesh* mesh = nullptr;
    // Per input triangle: its cluster and its unit's offset.
    std::vector<uint32_t> clusterOf;
    std::vector<uint32_t> unitOffsetOf;
    bool subTreesComplete = false;
};

inline std::unique_ptr<uint8_t, AlignedFree> AlignedBytes(size_t size)
{
    return std::unique_ptr<uint8_t, AlignedFree>(
        static_cast<uint8_t*>(std::aligned_alloc(16, (size + 15) & ~size_t(15))));
}

namespace detail
{

struct ClusterPlan
{
    // Entry positions of the cluster's units, in order.
    std::vector<uint32_t> positions;
};

inline uint32_t SubtreeCount(const std::vector<BranchNode>& nodes, const NodeRef& ref)
{
    if (ref.m_content != NodeRef::BranchContent)
        return ref.m_content;
    const BranchNode& n = nodes[ref.m_index];
    return SubtreeCount(nodes, n.m_childRefs[0]) + SubtreeCount(nodes, n.m_childRefs[1]);
}

// Gives each leaf position below ref the cluster; clusterOfLeaf maps a leaf (node, slot) to its
// cluster, -1 for an empty leaf outside every cluster.
inline void MarkLeaves(const std::vector<BranchNode>& nodes, uint32_t node, int32_t cluster,
                       std::map<uint64_t, int32_t>* clusterOfLeaf, std::vector<ClusterPlan>* plans)
{
    for (uint32_t slot = 0; slot < 2; ++slot)
    {
        const NodeRef& ref = nodes[node].m_childRefs[slot];
        if (ref.m_content == NodeRef::BranchContent)
        {
            MarkLeaves(nodes, ref.m_index, cluster, clusterOfLeaf, plans);
            continue;
        }
        (*clusterOfLeaf)[uint64_t(node) * 2 + slot] = cluster;
        for (uint32_t k = 0; k < ref.m_content; ++k)
            (*plans)[size_t(cluster)].positions.push_back(ref.m_index + k);
    }
}

inline void Assign(const std::vector<BranchNode>& nodes, uint32_t node, uint32_t maxUnits,
                   std::map<uint64_t, int32_t>* clusterOfLeaf, std::vector<ClusterPlan>* plans)
{
    const NodeRef self{NodeRef::BranchContent, node};
    if (SubtreeCount(nodes, self) <= maxUnits)
    {
        plans->emplace_back();
        MarkLeaves(nodes, node, int32_t(plans->size() - 1), clusterOfLeaf, plans);
        return;
    }
    for (uint32_t slot = 0; slot < 2; ++slot)
    {
        const NodeRef& ref = nodes[node].m_childRefs[slot];
        if (ref.m_content == NodeRef::BranchContent)
        {
            Assign(nodes, ref.m_index, maxUnits, clusterOfLeaf, plans);
            continue;
        }
        int32_t cluster = -1;
        if (ref.m_content != 0)
        {
            plans->emplace_back();
            cluster = int32_t(plans->size() - 1);
            for (uint32_t k = 0; k < ref.m_content; ++k)
                plans->back().positions.push_back(ref.m_index + k);
        }
        (*clusterOfLeaf)[uint64_t(node) * 2 + slot] = cluster;
    }
}

} // namespace detail

// maxUnitsPerCluster at most 85 (three distinct vertices per triangle) and at least 8 (two leaves
// of the builder's 4 entries).
inline BuiltMesh BuildMesh(const std::vector<MeshTriangle>& triangles, uint32_t maxUnitsPerCluster,
                           uint8_t mode, float granularity, uint32_t headerSize = 96)
{
    BuiltMesh built;
    const uint32_t n = uint32_t(triangles.size());
    std::vector<EntryBox> boxes(n);
    // The boxes of the triangles as the mesh will hold them: quantised vertices decode to their
    // truncated multiples of the granularity.
    const float r = float(1.0 / double(granularity));
    auto stored = [&](float x)
    {
        if (mode != ClusterCompression_16Bit && mode != ClusterCompression_32Bit)
            return x;
        return float(double(float(int64_t(x * r))) * double(granularity));
    };
    for (uint32_t i = 0; i < n; ++i)
    {
        for (int a = 0; a < 3; ++a)
        {
            float lo = stored(triangles[i].v[0].Lane(a)), hi = lo;
            for (int k = 1; k < 3; ++k)
            {
                lo = std::min(lo, stored(triangles[i].v[k].Lane(a)));
                hi = std::max(hi, stored(triangles[i].v[k].Lane(a)));
            }
            boxes[i].m_min[a] = lo;
            boxes[i].m_max[a] = hi;
        }
    }
    CountingAllocator allocator;
    KDTreeBuilder builder(&allocator);
    builder.BuildTree(n, boxes.data(), 4, 0.5f, 0.1f, 4, 0.1f);
    if (!builder.m_success)
        return built;
    std::unique_ptr<HandTree> temp = WriteTree(builder, n);
    if (temp == nullptr)
        return built;
    const std::vector<BranchNode>& nodes = temp->nodes;
    const uint32_t nb = uint32_t(nodes.size());

    std::map<uint64_t, int32_t> clusterOfLeaf;
    std::vector<detail::ClusterPlan> plans;
    if (nb == 0)
    {
        plans.emplace_back();
        for (uint32_t p = 0; p < n; ++p)
            plans[0].positions.push_back(p);
    }
    else
    {
        detail::Assign(nodes, 0, maxUnitsPerCluster, &clusterOfLeaf, &plans);
    }

    // Per cluster: distinct vertices and sizes.
    const UnitTemplate unitTemplate{0xE0, 2, 1};
    std::vector<ClusterParams> params(plans.size());
    std::vector<std::vector<Vector3>> vertices(plans.size());
    std::vector<std::vector<uint32_t>> indexes(plans.size());
    uint64_t clusterDataSize = 0;
    for (size_t c = 0; c < plans.size(); ++c)
    {
        ClusterParams& p = params[c];
        p = ClusterParams{};
        p.compressionMode = mode;
        p.groupIdSize = 2;
        p.surfaceIdSize = 1;
        for (uint32_t position : plans[c].positions)
        {
            const MeshTriangle& t = triangles[builder.m_entryOrder[position]];
            for (const Vector3& v : t.v)
            {
                uint32_t k = 0;
                while (k < vertices[c].size() &&
                       !(vertices[c][k].X() == v.X() && vertices[c][k].Y() == v.Y() &&
                         vertices[c][k].Z() == v.Z()))
                    ++k;
                if (k == vertices[c].size())
                    vertices[c].push_back(v);
                indexes[c].push_back(k);
            }
            ++p.triangleUnitCount;
            p.extraUnitBytes = uint16_t(p.extraUnitBytes + 3);
            p.groupIdCount = uint16_t(p.groupIdCount + (t.groupId != 0));
            p.surfaceIdCount = uint16_t(p.surfaceIdCount + (t.surfaceId != 0));
        }
        p.vertexCount = uint8_t(vertices[c].size());
        clusterDataSize += (GetClusterSize(p) + 15u) & ~15u;
    }

    const BoundingBox rootBox = builder.GetRootBox();
    const SizeAndAlignment size =
        ClusteredMesh::GetMemoryRequirement(uint32_t(plans.size()), uint32_t(clusterDataSize), nb,
                                            n, rootBox, granularity, headerSize, true);
    built.storage = AlignedBytes(size.size);
    ClusteredMesh* mesh = ClusteredMesh::Initialize(
        MemoryBlock(built.storage.get()), uint32_t(plans.size()), uint32_t(clusterDataSize), nb, n,
        rootBox, granularity, headerSize, true);
    mesh->mGroupIdSize = 2;
    mesh->mSurfaceIdSize = 1;

    built.clusterOf.assign(n, 0);
    built.unitOffsetOf.assign(n, 0);
    std::vector<uint32_t> unitOffsetAtPosition(n, 0);
    std::vector<uint32_t> clusterAtPosition(n, 0);
    for (size_t c = 0; c < plans.size(); ++c)
    {
        ClusteredMeshCluster* cluster = mesh->AllocateCluster(params[c]);
        if (cluster == nullptr)
            return built;
        int32_t lo[3] = {0, 0, 0};
        for (int a = 0; a < 3; ++a)
        {
            float m = vertices[c][0].Lane(a);
            for (const Vector3& v : vertices[c])
                m = std::min(m, v.Lane(a));
            lo[a] = int32_t(m * r) - 1;
        }
        cluster->SetVertexOffset(lo[0], lo[1], lo[2]);
        for (const Vector3& v : vertices[c])
            if (!cluster->AddVertex(v, granularity))
                return built;
        for (size_t k = 0; k < plans[c].positions.size(); ++k)
        {
            const uint32_t position = plans[c].positions[k];
            const uint32_t triangle = builder.m_entryOrder[position];
            const MeshTriangle& t = triangles[triangle];
            const uint32_t offset = cluster->unitDataSize;
            if (cluster->AddTriangleUnit(unitTemplate, t.groupId, t.surfaceId, indexes[c][3 * k],
                                         indexes[c][3 * k + 1], indexes[c][3 * k + 2], t.codes[0],
                                         t.codes[1], t.codes[2]) == nullptr)
                return built;
            built.clusterOf[triangle] = uint32_t(c);
            built.unitOffsetOf[triangle] = offset;
            unitOffsetAtPosition[position] = offset;
            clusterAtPosition[position] = uint32_t(c);
        }
    }

    // The tree's leaves name their first unit by its reference.
    BranchNode* out = mesh->mKDTree->m_branchNodes;
    for (uint32_t i = 0; i < nb; ++i)
    {
        out[i] = nodes[i];
        for (uint32_t slot = 0; slot < 2; ++slot)
        {
            NodeRef& ref = out[i].m_childRefs[slot];
            if (ref.m_content == NodeRef::BranchContent)
                continue;
            const int32_t cluster = clusterOfLeaf[uint64_t(i) * 2 + slot];
            if (ref.m_content != 0)
                ref.m_index = mesh->MakeUnitReference(clusterAtPosition[ref.m_index],
                                                      unitOffsetAtPosition[ref.m_index]);
            else
                ref.m_index = cluster < 0 ? 0u : mesh->MakeUnitReference(uint32_t(cluster), 0);
        }
    }
    builder.Release();

    mesh->UpdateBoundingBox();
    const SizeAndAlignment scratch = mesh->GetSubTreeScratchRequirement();
    built.scratch = AlignedBytes(scratch.size);
    built.subTreesComplete =
        BuildClusterSubTrees(mesh->mKDTree->m_subTrees, MemoryBlock(built.scratch.get()), mesh);
    built.mesh = mesh;
    return built;
}

// count small random triangles in a cube of side extent, with codes and ids from the same seed.
inline std::vector<MeshTriangle> RandomTriangles(uint32_t count, float extent, uint32_t seed)
{
    uint32_t state = seed * 2654435761u + 1u;
    auto next = [&state]()
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    auto unit = [&next]() { return float(next() & 0xFFFF) / 65535.0f; };
    std::vector<MeshTriangle> triangles(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        MeshTriangle& t = triangles[i];
        const Vector3 centre((unit() - 0.5f) * extent, (unit() - 0.5f) * extent,
                             (unit() - 0.5f) * extent);
        for (Vector3& v : t.v)
            v = Vector3(centre.X() + unit(), centre.Y() + unit(), centre.Z() + unit());
        for (uint8_t& code : t.codes)
            code = uint8_t(next() & 0x7F);
        t.groupId = next() % 3 == 0 ? 0 : next() & 0xFFFF;
        t.surfaceId = next() % 3 == 0 ? 0 : next() & 0xFF;
    }
    return triangles;
}

} // namespace zw::collision::test

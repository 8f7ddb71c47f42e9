// KD triangle meshes for the tests and benchmarks: made by hand over a given tree, or built with
// the KD-tree builder (triangles stored in the builder's leaf order), plus random meshes.
#pragma once

#include "External/Qv/Collision/meshes/KDTriangleMesh.h"
#include "External/Qv/Collision/tests/TreeFixtures.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace zw::collision::test
{

struct FreeKDBlock
{
    void operator()(void* p) const { std::free(p); }
};

struct KDMeshTriangle
{
    uint32_t a, b, c, id;
};

struct OwnedKDMesh
{
    std::unique_ptr<void, FreeKDBlock> block;
    KDTriangleMesh* mesh = nullptr;
    // Element p: the caller's triangle stored at position p.
    std::vector<uint32_t> order;
};

inline OwnedKDMesh AllocateKDMesh(uint32_t numVertices, uint32_t numTriangles,
                                  uint32_t numBranchNodes, const BoundingBox& bbox)
{
    OwnedKDMesh owned;
    const MemoryRequirement r =
        KDTriangleMesh::GetMemoryRequirement(numVertices, numTriangles, numBranchNodes);
    owned.block.reset(std::aligned_alloc(16, r.size));
    owned.mesh = KDTriangleMesh::InitializeInMemory(MemoryBlock(owned.block.get()), numVertices,
                                                    numTriangles, numBranchNodes, &bbox,
                                                    &KDTriangleMeshDescriptor, 80);
    owned.mesh->UpdateBoundingBox();
    return owned;
}

inline void FillKDMesh(OwnedKDMesh* owned, const std::vector<zw::math::vpu::Vector3>& vertices,
                       const std::vector<KDMeshTriangle>& triangles)
{
    for (size_t i = 0; i < vertices.size(); ++i)
        owned->mesh->m_vertices[i] = vertices[i];
    for (size_t p = 0; p < triangles.size(); ++p)
    {
        const KDMeshTriangle& t = triangles[owned->order.empty() ? p : owned->order[p]];
        owned->mesh->m_triangles[p] = KDTriangle{{t.a, t.b, t.c}, t.id};
    }
}

// A mesh over a hand-made tree; triangles are stored as given.
inline OwnedKDMesh MakeKDMesh(const std::vector<zw::math::vpu::Vector3>& vertices,
                              const std::vector<KDMeshTriangle>& triangles,
                              const std::vector<BranchNode>& nodes, const BoundingBox& bbox)
{
    OwnedKDMesh owned = AllocateKDMesh(uint32_t(vertices.size()), uint32_t(triangles.size()),
                                       uint32_t(nodes.size()), bbox);
    for (size_t i = 0; i < nodes.size(); ++i)
        owned.mesh->m_kdTree->m_branchNodes[i] = nodes[i];
    FillKDMesh(&owned, vertices, triangles);
    return owned;
}

// A mesh whose tree the builder makes (at most maxPerLeaf triangles a leaf).
inline OwnedKDMesh BuildKDMesh(const std::vector<zw::math::vpu::Vector3>& vertices,
                               const std::vector<KDMeshTriangle>& triangles,
                               uint32_t maxPerLeaf = 4)
{
    std::vector<EntryBox> boxes;
    for (const KDMeshTriangle& t : triangles)
    {
        EntryBox box;
        for (uint32_t axis = 0; axis < 3; ++axis)
        {
            const float a = vertices[t.a].Lane(axis), b = vertices[t.b].Lane(axis),
                        c = vertices[t.c].Lane(axis);
            box.m_min[axis] = std::min(a, std::min(b, c));
            box.m_max[axis] = std::max(a, std::max(b, c));
        }
        boxes.push_back(box);
    }
    CountingAllocator allocator;
    KDTreeBuilder builder(&allocator);
    builder.BuildTree(uint32_t(boxes.size()), boxes.data(), maxPerLeaf, 1.0f, 0.0f, 0, 0.0f);
    const uint32_t numBranchNodes = builder.m_numNodes == 0 ? 0 : (builder.m_numNodes - 1) / 2;
    OwnedKDMesh owned = AllocateKDMesh(uint32_t(vertices.size()), uint32_t(triangles.size()),
                                       numBranchNodes, builder.GetRootBox());
    if (numBranchNodes > 0)
        builder.WriteBranchNodes(owned.mesh->m_kdTree);
    owned.order.assign(builder.m_entryOrder, builder.m_entryOrder + triangles.size());
    builder.Release();
    FillKDMesh(&owned, vertices, triangles);
    return owned;
}

struct RandomKDTriangles
{
    std::vector<zw::math::vpu::Vector3> vertices;
    std::vector<KDMeshTriangle> triangles;
};

// count separate triangles of about size in a cube of side extent.
inline RandomKDTriangles MakeRandomKDTriangles(uint32_t count, float extent, float size,
                                               uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> position(0.0f, extent);
    std::uniform_real_distribution<float> offset(-size, size);
    RandomKDTriangles out;
    for (uint32_t i = 0; i < count; ++i)
    {
        const float x = position(random), y = position(random), z = position(random);
        for (int k = 0; k < 3; ++k)
        {
            // One draw after the other, so that other programs can draw the same triangles.
            const float vx = x + offset(random);
            const float vy = y + offset(random);
            const float vz = z + offset(random);
            out.vertices.emplace_back(vx, vy, vz);
        }
        out.triangles.push_back(KDMeshTriangle{3 * i, 3 * i + 1, 3 * i + 2, i});
    }
    return out;
}

} // namespace zw::collision::test

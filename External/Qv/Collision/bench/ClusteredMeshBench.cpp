// Decoding every unit of a clustered mesh of 10^5 triangles into world primitives
// (GetUnitPrimitives, 16-bit vertices, edge codes and ids) beside Bullet's quantised BVH over the
// same triangles: every leaf of btQuantizedBvh's node array unquantised, its triangle's indices
// and vertices read from the btTriangleIndexVertexArray and its unit normal formed. Both report
// units per second. Run by hand (bench preset).
#include "External/Qv/Collision/meshes/ClusteredMesh.h"
#include "External/Qv/Collision/tests/MeshFixtures.h"

#include <BulletCollision/CollisionShapes/btOptimizedBvh.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <LinearMath/btAabbUtil2.h>
#include <benchmark/benchmark.h>

#include <vector>

using namespace zw::collision;
using namespace zw::collision::test;

namespace
{

constexpr uint32_t Units = 100000;
constexpr float Extent = 500.0f;

const std::vector<MeshTriangle>& Triangles()
{
    static const std::vector<MeshTriangle> triangles = RandomTriangles(Units, Extent, 1);
    return triangles;
}

void ClusteredMeshUnitPrimitives(benchmark::State& state)
{
    RegisterVolumeTypes();
    static BuiltMesh built = BuildMesh(Triangles(), 64, ClusterCompression_16Bit, 0.01f);
    const ClusteredMesh* mesh = built.mesh;
    const UnitParameters params = mesh->GetUnitParameters();
    const BoundingBox everything(Vector3(-1e6f, -1e6f, -1e6f), Vector3(1e6f, 1e6f, 1e6f));
    const Matrix44Affine identity = Matrix44Affine::Identity();
    uint64_t units = 0;
    for (auto _ : state)
    {
        for (uint32_t c = 0; c < mesh->mNumClusters; ++c)
        {
            const ClusteredMeshCluster* cluster = mesh->GetCluster(c);
            uint32_t offset = 0;
            for (uint32_t u = 0; u < cluster->unitCount; ++u)
            {
                WorldPrimitive primitives[2];
                uint32_t count = 0;
                offset += cluster->GetUnitPrimitives(offset, everything, &identity, primitives,
                                                     &count, &params);
                benchmark::DoNotOptimize(primitives[0].flags);
                units += 1;
            }
        }
    }
    state.SetItemsProcessed(int64_t(units));
}

void BulletQuantizedBvhTriangles(benchmark::State& state)
{
    const std::vector<MeshTriangle>& triangles = Triangles();
    std::vector<float> vertices;
    std::vector<int> indices;
    for (const MeshTriangle& t : triangles)
        for (const Vector3& v : t.v)
        {
            indices.push_back(int(vertices.size() / 3));
            vertices.push_back(v.X());
            vertices.push_back(v.Y());
            vertices.push_back(v.Z());
        }
    btTriangleIndexVertexArray array(int(triangles.size()), indices.data(), 3 * sizeof(int),
                                     int(vertices.size() / 3), vertices.data(), 3 * sizeof(float));
    btOptimizedBvh bvh;
    const btVector3 lo(-Extent, -Extent, -Extent), hi(Extent, Extent, Extent);
    bvh.build(&array, true, lo * 1.01f, hi * 1.01f);
    const unsigned char* vertexBase = nullptr;
    const unsigned char* indexBase = nullptr;
    int numVerts = 0, vertexStride = 0, indexStride = 0, numFaces = 0;
    PHY_ScalarType vertexType, indexType;
    array.getLockedReadOnlyVertexIndexBase(&vertexBase, numVerts, vertexType, vertexStride,
                                           &indexBase, indexStride, numFaces, indexType, 0);
    const btVector3 queryMin(-1e6f, -1e6f, -1e6f), queryMax(1e6f, 1e6f, 1e6f);
    uint64_t units = 0;
    for (auto _ : state)
    {
        QuantizedNodeArray& nodes = bvh.getQuantizedNodeArray();
        for (int i = 0; i < nodes.size(); ++i)
        {
            const btQuantizedBvhNode& node = nodes[i];
            if (!node.isLeafNode())
                continue;
            const btVector3 nodeMin = bvh.unQuantize(node.m_quantizedAabbMin);
            const btVector3 nodeMax = bvh.unQuantize(node.m_quantizedAabbMax);
            if (!TestAabbAgainstAabb2(nodeMin, nodeMax, queryMin, queryMax))
                continue;
            const int* tri =
                reinterpret_cast<const int*>(indexBase + node.getTriangleIndex() * indexStride);
            btVector3 v[3];
            for (int k = 0; k < 3; ++k)
            {
                const float* p = reinterpret_cast<const float*>(vertexBase + tri[k] * vertexStride);
                v[k] = btVector3(p[0], p[1], p[2]);
            }
            const btVector3 normal = (v[1] - v[0]).cross(v[2] - v[0]).normalized();
            benchmark::DoNotOptimize(normal);
            units += 1;
        }
    }
    array.unLockReadOnlyVertexBase(0);
    state.SetItemsProcessed(int64_t(units));
}

} // namespace

BENCHMARK(ClusteredMeshUnitPrimitives)->Unit(benchmark::kMillisecond);
BENCHMARK(BulletQuantizedBvhTriangles)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

// Validation of clustered meshes: the header and cluster relations, the walk over the tree in
// storage order, the leaf regions, and the bounds of every offset, cluster, unit and vertex index
// in a block that was damaged after building.
#include "External/Qv/Collision/meshes/ClusteredMesh.h"
#include "External/Qv/Collision/tests/MeshFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

using namespace zw::collision;
using namespace zw::collision::test;

const float Granularity = 0.01f;

// One uncompressed cluster of four vertices and two triangle units (4 bytes each), under a tree
// of one leaf {2, 0} (no branch nodes) or of one branch node with leaves {1, 0} and {1, 4}.
struct SmallMesh
{
    std::unique_ptr<uint8_t, AlignedFree> bytes;
    ClusteredMesh* mesh = nullptr;
    ClusteredMeshCluster* cluster = nullptr;

    explicit SmallMesh(float x3 = 1.0f, uint32_t branchNodes = 0, uint8_t mode = 0)
    {
        const BoundingBox box(Vector3(0, 0, 0), Vector3(1, 1, 1));
        ClusterParams p{};
        p.vertexCount = 4;
        p.compressionMode = mode;
        p.triangleUnitCount = 2;
        const uint32_t clusterBytes = (GetClusterSize(p) + 15u) & ~15u;
        const SizeAndAlignment s = ClusteredMesh::GetMemoryRequirement(
            1, clusterBytes, branchNodes, 2, box, Granularity, 96, false);
        bytes = AlignedBytes(s.size);
        std::memset(bytes.get(), 0, s.size);
        mesh = ClusteredMesh::Initialize(MemoryBlock(bytes.get()), 1, clusterBytes, branchNodes, 2,
                                         box, Granularity, 96, false);
        cluster = mesh->AllocateCluster(p);
        const Vector3 v[4] = {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0),
                              Vector3(x3, 1, 0)};
        for (const Vector3& vertex : v)
            cluster->AddVertex(vertex, Granularity);
        const UnitTemplate t{0, 0, 0};
        cluster->AddTriangleUnit(t, 0, 0, 0, 1, 2, 0, 0, 0);
        cluster->AddTriangleUnit(t, 0, 0, 1, 3, 2, 0, 0, 0);
        if (branchNodes == 1)
        {
            BranchNode& n = mesh->mKDTree->m_branchNodes[0];
            n.m_parent = 0;
            n.m_axis = 0;
            n.m_childRefs[0] = NodeRef{1, mesh->MakeUnitReference(0, 0)};
            n.m_childRefs[1] = NodeRef{1, mesh->MakeUnitReference(0, 4)};
            n.m_extents[0] = 1.0f;
            n.m_extents[1] = 0.0f;
        }
        mesh->UpdateBoundingBox();
    }
};

TEST(ClusteredMeshValidate, WorkedExampleIsValid)
{
    SmallMesh m;
    ASSERT_NE(m.cluster, nullptr);
    EXPECT_EQ(m.cluster->unitDataSize, 8u);
    EXPECT_EQ(m.cluster->unitCount, 2u);
    EXPECT_EQ(m.mesh->mNumUnits, 2u);
    EXPECT_TRUE(m.mesh->Validate());
    SmallMesh split(1.0f, 1);
    EXPECT_TRUE(split.mesh->Validate());
}

TEST(ClusteredMeshValidate, HeaderAndClusterRelations)
{
    struct Case
    {
        const char* name;
        void (*damage)(SmallMesh*);
        bool valid;
    };
    const Case cases[] = {
        {"unit data size 9", [](SmallMesh* m) { m->cluster->unitDataSize = 9; }, false},
        {"unit data size 7", [](SmallMesh* m) { m->cluster->unitDataSize = 7; }, true},
        {"three units counted",
         [](SmallMesh* m)
         {
             m->mesh->mNumUnits = 3;
             m->mesh->mMaxUnits = 3;
         },
         false},
        {"cluster unit count 3", [](SmallMesh* m) { m->cluster->unitCount = 3; }, true},
        {"group id size 3", [](SmallMesh* m) { m->mesh->mGroupIdSize = 3; }, false},
        {"surface id size 3", [](SmallMesh* m) { m->mesh->mSurfaceIdSize = 3; }, false},
        {"no tree", [](SmallMesh* m) { m->mesh->mKDTree = nullptr; }, false},
        {"no cluster table", [](SmallMesh* m) { m->mesh->mCluster = nullptr; }, false},
        {"no clusters", [](SmallMesh* m) { m->mesh->mNumClusters = 0; }, false},
        {"more clusters than room", [](SmallMesh* m) { m->mesh->mMaxClusters = 0; }, false},
        {"more units than room", [](SmallMesh* m) { m->mesh->mMaxUnits = 1; }, false},
        {"inverted box", [](SmallMesh* m) { m->mesh->m_bbox.m_min = Vector3(2, 0, 0); }, false},
        {"normal start", [](SmallMesh* m) { m->cluster->normalStart = 3; }, false},
        {"unit data start",
         [](SmallMesh* m) { m->cluster->unitDataStart = uint16_t(m->cluster->unitDataStart + 1); },
         false},
        {"unit type 3", [](SmallMesh* m) { m->cluster->GetUnitData()[4] = 3; }, false},
        {"unit type 15", [](SmallMesh* m) { m->cluster->GetUnitData()[0] = 15; }, false},
    };
    for (const Case& c : cases)
    {
        SmallMesh m;
        c.damage(&m);
        EXPECT_EQ(m.mesh->Validate(), c.valid) << c.name;
    }
}

TEST(ClusteredMeshValidate, NormalStartByCompressionMode)
{
    // 10 vertices: (60 + 27) >> 4 = 5 in mode 1, (120 + 15) >> 4 = 8 in mode 2, else 10.
    const struct
    {
        uint8_t mode;
        uint16_t normalStart;
    } cases[] = {{1, 5}, {2, 8}, {0, 10}};
    for (const auto& c : cases)
    {
        SmallMesh m(1.0f, 0, c.mode);
        ASSERT_TRUE(m.mesh->Validate()) << int(c.mode);
        SmallMesh wrong(1.0f, 0, c.mode);
        wrong.cluster->vertexCount = 10;
        wrong.cluster->normalStart = uint16_t(c.normalStart + 1);
        wrong.cluster->unitDataStart = uint16_t(c.normalStart + 1);
        EXPECT_FALSE(wrong.mesh->Validate()) << int(c.mode);
    }
}

TEST(ClusteredMeshValidate, WrongUnitReferenceOffset)
{
    SmallMesh m(1.0f, 1);
    m.mesh->mKDTree->m_branchNodes[0].m_childRefs[1].m_index = m.mesh->MakeUnitReference(0, 5);
    EXPECT_FALSE(m.mesh->Validate());
    SmallMesh other(1.0f, 1);
    other.mesh->mKDTree->m_branchNodes[0].m_childRefs[0].m_index =
        other.mesh->MakeUnitReference(1, 0);
    EXPECT_FALSE(other.mesh->Validate());
}

TEST(ClusteredMeshValidate, VertexToleranceIsTwiceTheGranularity)
{
    EXPECT_TRUE(SmallMesh(1.0f + 1.5f * Granularity).mesh->Validate());
    EXPECT_FALSE(SmallMesh(1.0f + 3.0f * Granularity).mesh->Validate());
}

// Damage that the readers would follow out of the block: each makes the mesh invalid.
TEST(ClusteredMeshValidate, OffsetsAndIndexesOutsideTheirBounds)
{
    struct Case
    {
        const char* name;
        void (*damage)(SmallMesh*);
    };
    const Case cases[] = {
        {"cluster offset past the block", [](SmallMesh* m) { m->mesh->mCluster[0] = 0x7FFFFFF0u; }},
        {"cluster offset misaligned", [](SmallMesh* m) { m->mesh->mCluster[0] += 4; }},
        {"cluster size past the block", [](SmallMesh* m) { m->cluster->totalSize = 0xFFF0; }},
        {"unit data past the cluster",
         [](SmallMesh* m) { m->cluster->unitDataSize = uint16_t(m->cluster->totalSize); }},
        {"vertex index past the cluster", [](SmallMesh* m) { m->cluster->GetUnitData()[6] = 4; }},
        {"vertex index 255", [](SmallMesh* m) { m->cluster->GetUnitData()[1] = 255; }},
        {"unit bytes past the cluster",
         [](SmallMesh* m)
         {
             // The second unit claims edge codes and ids that run past the cluster's end.
             m->cluster->GetUnitData()[4] = 0xE1;
             m->mesh->mGroupIdSize = 2;
             m->mesh->mSurfaceIdSize = 2;
         }},
        {"more clusters than the table holds",
         [](SmallMesh* m)
         {
             m->mesh->mMaxClusters = 0x10000000u;
             m->mesh->mNumClusters = 0x10000000u;
         }},
        {"block size below the record", [](SmallMesh* m) { m->mesh->mSizeOfThis = 8; }},
    };
    for (const Case& c : cases)
    {
        SmallMesh m;
        c.damage(&m);
        EXPECT_FALSE(m.mesh->Validate()) << c.name;
    }
}

TEST(ClusteredMeshValidate, BuiltMeshesValidate)
{
    for (const uint8_t mode : {0, 1, 2})
    {
        const std::vector<MeshTriangle> triangles = RandomTriangles(200, 30.0f, 7u + mode);
        BuiltMesh built = BuildMesh(triangles, 40, mode, 0.01f);
        ASSERT_NE(built.mesh, nullptr);
        EXPECT_TRUE(built.mesh->Validate()) << int(mode);
        // Any flipped unit byte either stays valid or is refused; it never reads out of bounds
        // (checked under the sanitizers).
        ClusteredMeshCluster* c = built.mesh->GetCluster(0);
        c->GetUnitData()[0] = 0x02;
        built.mesh->Validate();
    }
}

} // namespace

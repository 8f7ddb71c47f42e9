// Building clustered meshes: sizes, the block layout, clusters, vertices and units, tag bits,
// refused input, sub-trees per cluster, and the round trip through the unit readers.
#include "External/Qv/Collision/meshes/ClusteredMesh.h"
#include "External/Qv/Collision/tests/MeshFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{

using namespace zw::collision;
using namespace zw::collision::test;

size_t Round16(size_t n)
{
    return (n + 15) & ~size_t(15);
}

const BoundingBox UnitBox(Vector3(0, 0, 0), Vector3(1, 1, 1));

ClusterParams Params(uint8_t vertices, uint8_t mode, uint16_t triangles, uint16_t quads = 0,
                     uint16_t extra = 0)
{
    ClusterParams p{};
    p.vertexCount = vertices;
    p.compressionMode = mode;
    p.triangleUnitCount = triangles;
    p.quadUnitCount = quads;
    p.extraUnitBytes = extra;
    return p;
}

// A mesh in a buffer of its own size.
struct MeshBlock
{
    std::unique_ptr<uint8_t, AlignedFree> bytes;
    ClusteredMesh* mesh = nullptr;

    MeshBlock(uint32_t maxClusters, uint32_t clusterDataSize, uint32_t numBranchNodes = 0,
              uint32_t headerSize = 96, bool subTrees = false)
    {
        const SizeAndAlignment s = ClusteredMesh::GetMemoryRequirement(
            maxClusters, clusterDataSize, numBranchNodes, 0, UnitBox, 0.01f, headerSize, subTrees);
        bytes = AlignedBytes(s.size);
        std::memset(bytes.get(), 0xCD, s.size);
        mesh = ClusteredMesh::Initialize(MemoryBlock(bytes.get()), maxClusters, clusterDataSize,
                                         numBranchNodes, 0, UnitBox, 0.01f, headerSize, subTrees);
    }
};

TEST(ClusteredMeshBuild, MemoryRequirement)
{
    // The worked example's terms, with this build's record sizes: cluster data, the tree with
    // its branch nodes and sub-trees, the table, the header. With the 32-bit records (64-byte
    // tree and sub-tree records, a header of 96) it comes to 1496.
    const size_t tree = Round16(KDTreeWithSubTrees::GetMemoryRequirement({4, 3}).size);
    const size_t header = Round16(std::max<size_t>(96, sizeof(ClusteredMesh)));
    EXPECT_EQ(ClusteredMesh::GetMemoryRequirement(3, 1000, 4, 7, UnitBox, 0.01f, 96, true).size,
              1000 + tree + 16 + header);
    EXPECT_EQ(
        ClusteredMesh::GetMemoryRequirement(3, 1000, 4, 7, UnitBox, 0.01f, 96, true).alignment,
        16u);
    // Without sub-trees only the tree record and its nodes.
    const size_t bare = Round16(KDTreeWithSubTrees::GetMemoryRequirement({4, 0}).size);
    EXPECT_EQ(ClusteredMesh::GetMemoryRequirement(3, 1000, 4, 7, UnitBox, 0.01f, 96, false).size,
              1000 + bare + 16 + header);
    // A header larger than the record is kept.
    EXPECT_EQ(ClusteredMesh::GetMemoryRequirement(3, 1000, 4, 7, UnitBox, 0.01f, 1000, true).size,
              1000 + tree + 16 + 1008);
    // The same terms with the 32-bit records: a 64-byte tree record, 32-byte branch nodes and
    // 64-byte sub-trees.
    EXPECT_EQ(1000 + (64 + 32 * 4 + 64 * 3) + 16 + 96, 1496);
}

TEST(ClusteredMeshBuild, ClusterSizes)
{
    EXPECT_EQ(GetClusterSize(ClusterParams{}), 32u);
    EXPECT_EQ(GetClusterSize(Params(10, 1, 2)), 104u);
    EXPECT_EQ(GetClusterSize(Params(1, 0, 0)), 32u);
    EXPECT_EQ(GetClusterSize(Params(1, 0, 1)), 36u);
    const struct
    {
        uint32_t n, mode, bytes;
    } blocks[] = {{0, 1, 16}, {1, 1, 32}, {10, 1, 80}, {0, 2, 0},     {1, 2, 16},
                  {4, 2, 48}, {5, 2, 64}, {3, 0, 48},  {255, 0, 4080}};
    for (const auto& b : blocks)
        EXPECT_EQ(GetVertexBlockBytes(b.n, b.mode), b.bytes) << b.n << " " << b.mode;
    EXPECT_EQ(GetUnitDataSize(2, 1, 6, 3, 2, 1, 1), 6u + 1u + 8u + 5u + 6u);
    const UnitTemplate plain{0x00, 1, 1}, coded{0xE0, 2, 1};
    EXPECT_EQ(GetUnitSize(1, plain, true, true), 4u);
    EXPECT_EQ(GetUnitSize(2, plain, true, true), 5u);
    EXPECT_EQ(GetUnitSize(1, coded, false, false), 7u);
    EXPECT_EQ(GetUnitSize(2, coded, true, false), 11u);
    EXPECT_EQ(GetUnitSize(1, coded, true, true), 10u);
    EXPECT_EQ(MakeUnitFlags(0xE0, 1, false, true), 0xA1u);
    EXPECT_EQ(MakeUnitFlags(0xE0, 2, true, false), 0x62u);
    // Sizes over 16 bits are not folded.
    EXPECT_EQ(GetClusterSize(Params(0, 0, 0xFFFF, 0xFFFF)), 4u * 0xFFFF + 5u * 0xFFFF + 16u);
}

TEST(ClusteredMeshBuild, LayoutHelpers)
{
    EXPECT_EQ(AlignUp(17, 16), 32u);
    EXPECT_EQ(AlignUp(32, 16), 32u);
    EXPECT_EQ(AlignUp(17, 1), 17u);
    EXPECT_EQ(AlignUp(17, 0), 17u);
    MemoryCursor cursor{4};
    uintptr_t at = 0;
    EXPECT_EQ(cursor.Take(&at, 10, 8), &at);
    EXPECT_EQ(at, 8u);
    EXPECT_EQ(cursor.m_position, 18u);
    cursor.Advance(4, 16);
    EXPECT_EQ(cursor.m_position, 36u);
    SizeAndAlignment s{20, 4};
    s.Add({8, 16});
    EXPECT_EQ(s.size, 40u);
    EXPECT_EQ(s.alignment, 16u);
}

TEST(ClusteredMeshBuild, InitializeSetsTheRecord)
{
    MeshBlock b(3, 1000, 4, 96, true);
    ClusteredMesh* m = b.mesh;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->m_descriptor, &ClusteredMeshDescriptor);
    EXPECT_EQ(m->m_numParts, 0u);
    EXPECT_EQ(m->mMeshFlags, 0x10u);
    EXPECT_EQ(m->mGroupIdSize, 1u);
    EXPECT_EQ(m->mSurfaceIdSize, 1u);
    EXPECT_EQ(m->mReserved0, 0u);
    EXPECT_EQ(m->mReserved1, 0u);
    EXPECT_EQ(m->mReserved2, 0x80u);
    EXPECT_EQ(m->mNumClusters, 0u);
    EXPECT_EQ(m->mMaxClusters, 3u);
    EXPECT_EQ(m->mNumClusterTagBits, 0u);
    EXPECT_EQ(m->mVertexGranularity, 0.01f);
    EXPECT_EQ(m->mSizeOfThis,
              ClusteredMesh::GetMemoryRequirement(3, 1000, 4, 0, UnitBox, 0.01f, 96, true).size);
    EXPECT_EQ(m->m_descriptor->GetSize(m), m->mSizeOfThis);
    EXPECT_EQ(m->mCluster[0], 16u) << "the first cluster follows the table";
    EXPECT_EQ(m->mKDTree->m_numBranchNodes, 4u);
    EXPECT_EQ(m->mKDTree->m_numSubTrees, 3u);

    ClusteredMesh* big =
        ClusteredMesh::Initialize(MemoryBlock(nullptr), 3, 1000, 4, 0, UnitBox, 0.01f, 96, true);
    EXPECT_EQ(big, nullptr);
    EXPECT_EQ(ClusteredMesh::Initialize(MemoryBlock(b.bytes.get() + 8), 3, 1000, 4, 0, UnitBox,
                                        0.01f, 96, true),
              nullptr);
    // A block whose size does not fit 32 bits is refused.
    EXPECT_EQ(ClusteredMesh::GetMemoryRequirement(0xFFFFFFF0u, 0xFFFFFFF0u, 0, 0, UnitBox, 0.01f,
                                                  96, false)
                  .size,
              0u);
    EXPECT_EQ(ClusteredMesh::Initialize(MemoryBlock(b.bytes.get()), 0xFFFFFFF0u, 0xFFFFFFF0u, 0, 0,
                                        UnitBox, 0.01f, 96, false),
              nullptr);
}

TEST(ClusteredMeshBuild, OffsetBitFlagForVeryManyClusters)
{
    MeshBlock many(70000, 4097 * 32);
    ASSERT_NE(many.mesh, nullptr);
    EXPECT_EQ(many.mesh->mMeshFlags, 0x14u);
    MeshBlock limit(65536, 32);
    EXPECT_EQ(limit.mesh->mMeshFlags, 0x10u);

    // With 20 offset bits a reference holds cluster indexes below 4096 only: the next cluster is
    // refused instead of aliasing cluster 0.
    for (uint32_t i = 0; i < 4096; ++i)
        ASSERT_NE(many.mesh->AllocateCluster(ClusterParams{}), nullptr) << i;
    const uint32_t next = many.mesh->mCluster[4096];
    EXPECT_EQ(many.mesh->AllocateCluster(ClusterParams{}), nullptr);
    EXPECT_EQ(many.mesh->mNumClusters, 4096u);
    EXPECT_EQ(many.mesh->mCluster[4096], next);
    uint32_t cluster = 0, offset = 0;
    many.mesh->GetUnitReferenceParts(many.mesh->MakeUnitReference(4095, 7), &cluster, &offset);
    EXPECT_EQ(cluster, 4095u);
    EXPECT_EQ(offset, 7u);
}

TEST(ClusteredMeshBuild, ClusterOffsetsAndTheTableEnd)
{
    MeshBlock b(4, 512);
    ClusteredMesh* m = b.mesh;
    m->mCluster[0] = 64;
    // 40, 100 and 32 bytes.
    ClusteredMeshCluster* c0 = m->AllocateCluster(Params(0, 0, 6));
    ClusteredMeshCluster* c1 = m->AllocateCluster(Params(0, 0, 21));
    ClusteredMeshCluster* c2 = m->AllocateCluster(Params(0, 0, 0));
    ASSERT_NE(c0, nullptr);
    ASSERT_NE(c1, nullptr);
    ASSERT_NE(c2, nullptr);
    EXPECT_EQ(c0->totalSize, 40u);
    EXPECT_EQ(c1->totalSize, 100u);
    EXPECT_EQ(c2->totalSize, 32u);
    const uint8_t* table = reinterpret_cast<const uint8_t*>(m->mCluster);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(c0) - table, 64);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(c1) - table, 112);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(c2) - table, 224);
    EXPECT_EQ(m->mCluster[3], 256u);
    EXPECT_EQ(m->mNumClusters, 3u);
    EXPECT_EQ(m->mNumUnits, 27u);
    EXPECT_EQ(m->GetCluster(1), c1);
}

TEST(ClusteredMeshBuild, LastClusterWritesNoTableEntryAndTheNextIsRefused)
{
    MeshBlock b(2, 256);
    ClusteredMesh* m = b.mesh;
    const uint8_t* table = reinterpret_cast<const uint8_t*>(m->mCluster);
    ASSERT_NE(m->AllocateCluster(Params(0, 0, 6)), nullptr);
    const uint32_t recorded = m->mCluster[1];
    uint8_t padding[8];
    std::memcpy(padding, table + 8, 8);
    ClusteredMeshCluster* second = m->AllocateCluster(Params(0, 0, 1));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(second) - table, int64_t(recorded));
    EXPECT_EQ(std::memcmp(padding, table + 8, 8), 0) << "no entry past the table";

    // A third cluster is past the capacity: refused, nothing changed.
    EXPECT_EQ(m->AllocateCluster(Params(0, 0, 1)), nullptr);
    EXPECT_EQ(m->AllocateClusterSpace(32, 1), nullptr);
    EXPECT_EQ(m->mNumClusters, 2u);
    EXPECT_EQ(m->mNumUnits, 7u);
    EXPECT_EQ(std::memcmp(padding, table + 8, 8), 0);
}

TEST(ClusteredMeshBuild, ClustersMustFitTheBlockAndSixteenBits)
{
    MeshBlock b(4, 64);
    ClusteredMesh* m = b.mesh;
    ASSERT_NE(m->AllocateCluster(Params(0, 0, 6)), nullptr); // 48 bytes
    EXPECT_EQ(m->AllocateCluster(Params(0, 0, 6)), nullptr) << "past the block's end";
    EXPECT_EQ(m->mNumClusters, 1u);
    ASSERT_NE(m->AllocateClusterSpace(16, 2), nullptr);
    EXPECT_EQ(m->mNumUnits, 8u);

    MeshBlock large(2, 200000);
    EXPECT_EQ(large.mesh->AllocateCluster(Params(0, 0, 16380)), nullptr) << "65,536 bytes";
    EXPECT_EQ(large.mesh->AllocateClusterSpace(65536, 1), nullptr);
    EXPECT_NE(large.mesh->AllocateCluster(Params(0, 0, 16379)), nullptr) << "65,532 bytes";
    alignas(16) uint8_t bytes[64];
    EXPECT_EQ(ClusteredMeshCluster::InitializeClusterInMemory(bytes, Params(0, 0, 16380)), nullptr);
    EXPECT_EQ(ClusteredMeshCluster::InitializeClusterInMemory(nullptr, ClusterParams{}), nullptr);
}

TEST(ClusteredMeshBuild, InitializeCluster)
{
    alignas(16) uint8_t bytes[256];
    std::memset(bytes, 0xEE, sizeof bytes);
    const struct
    {
        uint8_t n, mode;
        uint16_t start;
    } cases[] = {{10, 1, 5}, {10, 2, 8}, {10, 0, 10}, {0, 1, 1}, {0, 2, 0}};
    for (const auto& c : cases)
    {
        ClusteredMeshCluster* cl =
            ClusteredMeshCluster::InitializeClusterInMemory(bytes, Params(c.n, c.mode, 2));
        ASSERT_EQ(reinterpret_cast<uint8_t*>(cl), bytes);
        EXPECT_EQ(cl->unitDataStart, c.start);
        EXPECT_EQ(cl->normalStart, c.start);
        EXPECT_EQ(cl->unitCount, 0u);
        EXPECT_EQ(cl->unitDataSize, 0u);
        EXPECT_EQ(cl->vertexCount, 0u);
        EXPECT_EQ(cl->normalCount, 0u);
        EXPECT_EQ(cl->compressionMode, c.mode);
        EXPECT_EQ(cl->totalSize, GetClusterSize(Params(c.n, c.mode, 2)));
    }
}

TEST(ClusteredMeshBuild, AddVertexQuantisesByTruncation)
{
    alignas(16) uint8_t bytes[256] = {};
    ClusteredMeshCluster* c =
        ClusteredMeshCluster::InitializeClusterInMemory(bytes, Params(4, 1, 0));
    c->SetVertexOffset(0, 0, 0);
    ASSERT_TRUE(c->AddVertex(Vector3(0.019f, 1.0f, 2.5f), 0.01f));
    uint16_t q[3];
    std::memcpy(q, bytes + 28, 6);
    EXPECT_EQ(q[0], 1u);
    EXPECT_EQ(q[1], 100u);
    EXPECT_EQ(q[2], 250u);
    EXPECT_EQ(c->vertexCount, 1u);

    // With an offset the stored value is the difference.
    c->SetVertexOffset(-100, 0, 7);
    ASSERT_TRUE(c->AddVertex(Vector3(0.0f, 0.05f, 0.075f), 0.01f));
    std::memcpy(q, bytes + 34, 6);
    EXPECT_EQ(q[0], 100u);
    EXPECT_EQ(q[1], 5u);
    EXPECT_EQ(q[2], 0u);
    const float g = 0.01f;
    Vector3 v;
    c->GetVertex(&v, 1, &g);
    EXPECT_NEAR(v.Z(), 0.07f, 1e-7f);

    // Mode 2 stores the truncated integers; mode 0 the floats with x repeated.
    ClusteredMeshCluster* c2 =
        ClusteredMeshCluster::InitializeClusterInMemory(bytes, Params(2, 2, 0));
    ASSERT_TRUE(c2->AddVertex(Vector3(-0.019f, 123.456f, 0.0f), 0.01f));
    int32_t ints[3];
    std::memcpy(ints, bytes + 16, 12);
    EXPECT_EQ(ints[0], -1);
    EXPECT_EQ(ints[1], int32_t(123.456f * 100.0f));
    EXPECT_EQ(ints[2], 0);
    ClusteredMeshCluster* c0 =
        ClusteredMeshCluster::InitializeClusterInMemory(bytes, Params(2, 0, 0));
    ASSERT_TRUE(c0->AddVertex(Vector3(1.5f, 2.5f, 3.5f), 0.01f));
    float f[4];
    std::memcpy(f, bytes + 16, 16);
    EXPECT_EQ(f[0], 1.5f);
    EXPECT_EQ(f[2], 3.5f);
    EXPECT_EQ(f[3], 1.5f);
}

TEST(ClusteredMeshBuild, AddVertexRefusesWhatDoesNotFit)
{
    alignas(16) uint8_t bytes[8192] = {};
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    ClusteredMeshCluster* c =
        ClusteredMeshCluster::InitializeClusterInMemory(bytes, Params(8, 1, 0));
    c->SetVertexOffset(0, 0, 0);
    const Vector3 refused1[] = {Vector3(-0.02f, 0, 0), Vector3(0, 655.36f, 0), Vector3(0, 0, nan),
                                Vector3(inf, 0, 0), Vector3(0, 3e7f, 0)};
    for (const Vector3& v : refused1)
        EXPECT_FALSE(c->AddVertex(v, 0.01f)) << v.X() << " " << v.Y() << " " << v.Z();
    EXPECT_EQ(c->vertexCount, 0u);
    EXPECT_TRUE(c->AddVertex(Vector3(655.35f, 0, 0), 0.01f));

    ClusteredMeshCluster* c2 =
        ClusteredMeshCluster::InitializeClusterInMemory(bytes, Params(8, 2, 0));
    EXPECT_FALSE(c2->AddVertex(Vector3(0, 0, 3e7f), 0.01f));
    EXPECT_FALSE(c2->AddVertex(Vector3(0, -3e7f, 0), 0.01f));
    EXPECT_TRUE(c2->AddVertex(Vector3(0, 2e7f, 0), 0.01f));

    // The vertex block holds what the cluster was sized for; the 256th vertex never fits.
    for (uint8_t mode : {uint8_t(0), uint8_t(1), uint8_t(2)})
    {
        std::memset(bytes, 0xAB, sizeof bytes);
        ClusteredMeshCluster* s =
            ClusteredMeshCluster::InitializeClusterInMemory(bytes, Params(3, mode, 1));
        s->SetVertexOffset(0, 0, 0);
        const uint8_t before = bytes[16 + s->VertexBlockCapacity()];
        uint32_t added = 0;
        while (added < 10 && s->AddVertex(Vector3(1, 1, 1), 0.01f))
            ++added;
        const uint32_t room = mode == 0 ? 3u : (mode == 1 ? 3u : 4u);
        EXPECT_EQ(added, room) << int(mode);
        EXPECT_EQ(bytes[16 + s->VertexBlockCapacity()], before) << "unit data untouched";

        ClusteredMeshCluster* full =
            ClusteredMeshCluster::InitializeClusterInMemory(bytes, Params(255, mode, 0));
        full->SetVertexOffset(0, 0, 0);
        for (uint32_t i = 0; i < 255; ++i)
            ASSERT_TRUE(full->AddVertex(Vector3(0, 0, 0), 0.01f)) << i;
        full->unitDataStart = 400; // room or not, the count stops at 255
        EXPECT_FALSE(full->AddVertex(Vector3(0, 0, 0), 0.01f));
        EXPECT_EQ(full->vertexCount, 255u);
    }
}

TEST(ClusteredMeshBuild, Units)
{
    alignas(16) uint8_t bytes[256] = {};
    ClusterParams p = Params(4, 0, 2, 1, 10);
    p.groupIdCount = 1;
    p.groupIdSize = 2;
    p.surfaceIdCount = 2;
    p.surfaceIdSize = 1;
    ClusteredMeshCluster* c = ClusteredMeshCluster::InitializeClusterInMemory(bytes, p);
    const UnitTemplate t{0xE0, 2, 1};
    uint8_t* u0 = c->AddTriangleUnit(t, 0, 0x56, 0, 1, 2, 0x21, 0x42, 0x63);
    ASSERT_NE(u0, nullptr);
    EXPECT_EQ(u0, c->GetUnitData());
    const uint8_t expected0[] = {0xA1, 0, 1, 2, 0x21, 0x42, 0x63, 0x56};
    EXPECT_EQ(std::memcmp(u0, expected0, sizeof expected0), 0);
    uint8_t* u1 = c->AddQuadUnit(t, 0x1234, 0x78, 0, 1, 2, 3, 1, 2, 3, 4);
    ASSERT_NE(u1, nullptr);
    const uint8_t expected1[] = {0xE2, 0, 1, 2, 3, 1, 2, 3, 4, 0x34, 0x12, 0x78};
    EXPECT_EQ(std::memcmp(u1, expected1, sizeof expected1), 0);
    EXPECT_EQ(c->unitDataSize, 20u);
    EXPECT_EQ(c->unitCount, 2u);

    // Out of range: an index over 255, ids too wide for their sizes. Nothing is written.
    EXPECT_EQ(c->AddTriangleUnit(t, 0, 0, 0, 256, 2, 0, 0, 0), nullptr);
    EXPECT_EQ(c->AddTriangleUnit(t, 0x10000, 0, 0, 1, 2, 0, 0, 0), nullptr);
    EXPECT_EQ(c->AddTriangleUnit(t, 0, 0x100, 0, 1, 2, 0, 0, 0), nullptr);
    EXPECT_EQ(c->unitDataSize, 20u);
    EXPECT_EQ(c->unitCount, 2u);

    // The last unit the cluster was sized for fits; one more does not.
    const UnitTemplate plain{0x20, 1, 1};
    ASSERT_NE(c->AddTriangleUnit(plain, 0, 0, 1, 2, 3, 0, 0, 0), nullptr);
    EXPECT_EQ(16u * (c->unitDataStart + 1u) + c->unitDataSize, c->totalSize);
    EXPECT_EQ(c->AddTriangleUnit(plain, 0, 0, 1, 2, 3, 0, 0, 0), nullptr);
    EXPECT_EQ(c->WriteUnitIds(0x40, 1, 1, 0, 1), nullptr);
    EXPECT_EQ(c->unitCount, 3u);
    c->unitDataSize = uint16_t(c->unitDataSize - 3);
    EXPECT_EQ(c->WriteUnitIds(0xC0, 0x1234, 2, 0x100, 1), nullptr) << "a surface id too wide";
    EXPECT_NE(c->WriteUnitIds(0xC0, 0x1234, 2, 0x99, 1), nullptr);
    EXPECT_EQ(c->GetUnitData()[c->unitDataSize - 1], 0x99u);
}

TEST(ClusteredMeshBuild, TagBits)
{
    MeshBlock one(1, 2048);
    ClusteredMeshCluster* c = one.mesh->AllocateCluster(Params(0, 0, 250));
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(one.mesh->UpdateTagBits()) << "no unit data yet";
    EXPECT_EQ(one.mesh->mNumClusterTagBits, 0u);
    c->unitDataSize = 1000;
    ASSERT_TRUE(one.mesh->UpdateTagBits());
    EXPECT_EQ(one.mesh->mNumClusterTagBits, 1u);
    EXPECT_EQ(one.mesh->m_numTagBits, 12u);

    MeshBlock none(1, 64);
    EXPECT_FALSE(none.mesh->UpdateTagBits());

    // The float formula, not the exact logarithm: ln(8192)/ln(2) in single precision is just
    // below 13, so 8192 clusters take 12 + 1 bits where 4096 take 12 + 1 as well.
    for (uint32_t count : {2u, 3u, 4u, 4096u, 8192u, 8193u})
    {
        MeshBlock b(count, count * 32);
        for (uint32_t i = 0; i < count; ++i)
            ASSERT_NE(b.mesh->AllocateCluster(ClusterParams{}), nullptr);
        b.mesh->GetCluster(count - 1)->unitDataSize = 16;
        ASSERT_TRUE(b.mesh->UpdateTagBits());
        const float q = float(std::log(double(float(count)))) / float(std::log(2.0));
        EXPECT_EQ(b.mesh->mNumClusterTagBits, uint32_t(q) + 1u) << count;
        EXPECT_EQ(b.mesh->m_numTagBits, uint32_t(q) + 1u + 4u + 2u) << count;
    }
    MeshBlock p13(8192, 8192 * 32);
    for (uint32_t i = 0; i < 8192; ++i)
        p13.mesh->AllocateCluster(ClusterParams{});
    p13.mesh->GetCluster(0)->unitDataSize = 4;
    ASSERT_TRUE(p13.mesh->UpdateTagBits());
    EXPECT_EQ(p13.mesh->mNumClusterTagBits, 13u);
}

TEST(ClusteredMeshBuild, LayoutInsideTheBlock)
{
    for (uint32_t header : {0u, 64u, 96u, 200u})
        for (uint32_t clusters : {1u, 3u, 17u})
            for (uint32_t nodes : {0u, 1u, 5u})
                for (bool subTrees : {false, true})
                {
                    MeshBlock b(clusters, clusters * 48, nodes, header, subTrees);
                    ClusteredMesh* m = b.mesh;
                    ASSERT_NE(m, nullptr);
                    struct Piece
                    {
                        const void* at;
                        size_t size;
                    };
                    std::vector<Piece> pieces = {{m, sizeof(ClusteredMesh)},
                                                 {m->mKDTree, sizeof(KDTreeWithSubTrees)},
                                                 {m->mCluster, 4u * clusters}};
                    if (nodes != 0)
                        pieces.push_back({m->mKDTree->m_branchNodes, sizeof(BranchNode) * nodes});
                    else
                        EXPECT_EQ(m->mKDTree->m_branchNodes, nullptr);
                    if (subTrees)
                        pieces.push_back({m->mKDTree->m_subTrees, sizeof(KDSubTree) * clusters});
                    else
                        EXPECT_EQ(m->mKDTree->m_subTrees, nullptr);
                    for (uint32_t i = 0; i < clusters; ++i)
                    {
                        ClusteredMeshCluster* c = m->AllocateCluster(Params(0, 0, 4));
                        ASSERT_NE(c, nullptr);
                        pieces.push_back({c, c->totalSize});
                    }
                    const uint8_t* base = b.bytes.get();
                    for (size_t i = 0; i < pieces.size(); ++i)
                    {
                        const uint8_t* p = static_cast<const uint8_t*>(pieces[i].at);
                        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) & 15u, 0u) << i;
                        EXPECT_GE(p, base);
                        EXPECT_LE(p + pieces[i].size, base + m->mSizeOfThis) << i;
                        for (size_t j = 0; j < i; ++j)
                        {
                            const uint8_t* q = static_cast<const uint8_t*>(pieces[j].at);
                            EXPECT_TRUE(p + pieces[i].size <= q || q + pieces[j].size <= p)
                                << "pieces " << j << " and " << i << " overlap, header " << header;
                        }
                    }
                    // The record's tail survives the tree's set-up.
                    EXPECT_EQ(m->mReserved2, 0x80u);
                    EXPECT_EQ(m->mNumClusterTagBits, 0u);
                }
}

TEST(ClusteredMeshBuild, SingleClusterMesh)
{
    const ClusterParams p = Params(3, 0, 1);
    const SizeAndAlignment s = SingleClusterMesh::GetMemoryRequirement(p);
    EXPECT_EQ(s.size, GetClusterSize(p) + SingleClusterMesh::ClusterOffset());
    EXPECT_GE(SingleClusterMesh::ClusterOffset(), std::max<size_t>(64, sizeof(SingleClusterMesh)));
    EXPECT_EQ(SingleClusterMesh::ClusterOffset() % 16, 0u);
    auto bytes = AlignedBytes(s.size);
    SingleClusterMesh* m = SingleClusterMesh::InitializeInMemory(MemoryBlock(bytes.get()), p);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->m_descriptor, &SingleClusterMeshDescriptor);
    EXPECT_EQ(m->m_numParts, 1u);
    EXPECT_EQ(m->m_numTagBits, 1u);
    EXPECT_EQ(m->mMeshFlags, 0x10u);
    EXPECT_EQ(m->mGroupIdSize, 0u);
    EXPECT_EQ(m->mVertexGranularity, 0.0f);
    EXPECT_EQ(m->GetSize(), s.size);
    EXPECT_EQ(m->m_descriptor->GetSize(m), s.size);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(m->mCluster) - bytes.get(),
              int64_t(SingleClusterMesh::ClusterOffset()));
    m->mVertexGranularity = 0.01f;
    ASSERT_TRUE(m->mCluster->AddVertex(Vector3(1, 2, 3), 0.01f));
    ASSERT_TRUE(m->mCluster->AddVertex(Vector3(-1, 5, 0), 0.01f));
    ASSERT_TRUE(m->mCluster->AddVertex(Vector3(0, 0, 9), 0.01f));
    ASSERT_NE(m->mCluster->AddTriangleUnit(UnitTemplate{0, 0, 0}, 0, 0, 0, 1, 2, 0, 0, 0), nullptr);
    EXPECT_EQ(m->UpdateBoundingBox(), 2u + 2u);
    EXPECT_EQ(m->m_bbox.m_min.X(), -1.0f);
    EXPECT_EQ(m->m_bbox.m_max.Y(), 5.0f);
    EXPECT_EQ(m->m_bbox.m_max.Z(), 9.0f);
    EXPECT_EQ(SingleClusterMesh::InitializeInMemory(MemoryBlock(nullptr), p), nullptr);
    EXPECT_EQ(SingleClusterMesh::InitializeInMemory(MemoryBlock(bytes.get()), Params(0, 0, 16380)),
              nullptr);
}

class BuiltMeshes : public ::testing::TestWithParam<std::tuple<uint32_t, uint8_t, uint32_t>>
{
protected:
    void SetUp() override { RegisterVolumeTypes(); }
};

TEST_P(BuiltMeshes, SubTreesAndRoundTrip)
{
    const auto [count, mode, maxUnits] = GetParam();
    const float g = 0.01f;
    const std::vector<MeshTriangle> triangles = RandomTriangles(count, 40.0f, count + mode);
    BuiltMesh built = BuildMesh(triangles, maxUnits, mode, g);
    ClusteredMesh* m = built.mesh;
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(built.subTreesComplete);
    EXPECT_EQ(m->mNumUnits, count);
    EXPECT_EQ(m->mKDTree->KDTree::Validate(), 1);

    // Each sub-tree validates and covers exactly its cluster.
    const uint32_t shift = m->GetUnitReferenceShift();
    for (uint32_t c = 0; c < m->mNumClusters; ++c)
    {
        const KDSubTree& s = m->mKDTree->m_subTrees[c];
        EXPECT_EQ(s.Validate(), 1) << c;
        EXPECT_EQ(s.m_numEntries, m->GetClusterUnitCount(c)) << c;
        if (m->mNumClusters == 1)
            continue;
        if (s.m_numBranchNodes == 0)
        {
            EXPECT_EQ(s.m_rootLeafFirstEntry >> shift, c);
            continue;
        }
        uint32_t sum = 0;
        for (uint32_t i = 0; i < s.m_numBranchNodes; ++i)
            for (const NodeRef& ref : s.m_branchNodes[i].m_childRefs)
                if (ref.m_content != NodeRef::BranchContent && ref.m_content != 0)
                {
                    EXPECT_EQ(ref.m_index >> shift, c);
                    sum += ref.m_content;
                }
        EXPECT_EQ(sum, m->GetClusterUnitCount(c)) << c;
    }

    // Every triangle comes out once, in its cluster, within the granularity, by walking units.
    std::vector<int> seen(count, 0);
    const UnitParameters params = m->GetUnitParameters();
    const BoundingBox everything(Vector3(-1e6f, -1e6f, -1e6f), Vector3(1e6f, 1e6f, 1e6f));
    for (uint32_t c = 0; c < m->mNumClusters; ++c)
    {
        const ClusteredMeshCluster* cluster = m->GetCluster(c);
        uint32_t offset = 0;
        for (uint32_t u = 0; u < cluster->unitCount; ++u)
        {
            TriangleVolume volumes[2];
            WorldPrimitive prims[2];
            uint32_t n = 0, np = 0;
            const uint32_t size = m->GetUnitVolumes(c, offset, volumes, &n);
            ASSERT_EQ(cluster->GetUnitPrimitives(offset, everything, nullptr, prims, &np, &params),
                      size);
            ASSERT_EQ(n, 1u);
            ASSERT_EQ(np, 1u);
            uint32_t found = count;
            for (uint32_t t = 0; t < count; ++t)
                if (built.clusterOf[t] == c && built.unitOffsetOf[t] == offset)
                    found = t;
            ASSERT_LT(found, count);
            ++seen[found];
            Vector3 v[3];
            volumes[0].GetVertices(&v[0], &v[1], &v[2], nullptr);
            for (int k = 0; k < 3; ++k)
                for (int a = 0; a < 3; ++a)
                    EXPECT_NEAR(v[k].Lane(a), triangles[found].v[k].Lane(a), 1.01f * g);
            EXPECT_EQ(volumes[0].group, triangles[found].groupId);
            EXPECT_EQ(volumes[0].surface, triangles[found].surfaceId);
            EXPECT_EQ(prims[0].tag, (triangles[found].surfaceId << 16) | triangles[found].groupId);
            EXPECT_EQ(prims[0].GetTriangleVertex1().X(), v[1].X());
            offset += size;
        }
        EXPECT_EQ(offset, cluster->unitDataSize);
        // The sub-tree's box holds the cluster's vertices.
        if (m->mNumClusters > 1)
        {
            const BoundingBox& box = m->mKDTree->m_subTrees[c].m_bbox;
            for (uint32_t i = 0; i < cluster->vertexCount; ++i)
            {
                Vector3 v;
                cluster->GetVertex(&v, i, &m->mVertexGranularity);
                for (int a = 0; a < 3; ++a)
                {
                    EXPECT_LT(box.m_min.Lane(a), v.Lane(a));
                    EXPECT_GT(box.m_max.Lane(a), v.Lane(a));
                }
            }
        }
    }
    for (uint32_t t = 0; t < count; ++t)
        EXPECT_EQ(seen[t], 1) << t;

    // The tags round-trip through their accessors.
    for (uint32_t t = 0; t < count; t += 7)
    {
        const uint32_t tag = m->MakeTag(built.unitOffsetOf[t], 1, built.clusterOf[t]);
        EXPECT_EQ(m->GetTagClusterIndex(tag), built.clusterOf[t]);
        EXPECT_EQ(m->GetTagUnitOffset(tag), built.unitOffsetOf[t]);
        EXPECT_EQ(m->GetTagTriangleIndex(tag), 1u);
    }
    EXPECT_EQ(m->m_bbox.m_min.X(), m->mKDTree->m_bbox.m_min.X());

    // The descriptor's bounding-box slot takes the tree's box and derives the tag bits again.
    const uint32_t tagBits = m->m_numTagBits;
    m->m_bbox = BoundingBox(Vector3(0, 0, 0), Vector3(0, 0, 0));
    m->m_numTagBits = 0;
    m->m_descriptor->UpdateBoundingBox(m);
    EXPECT_EQ(m->m_bbox.m_max.Y(), m->mKDTree->m_bbox.m_max.Y());
    EXPECT_EQ(m->m_numTagBits, tagBits);
}

INSTANTIATE_TEST_SUITE_P(Sizes, BuiltMeshes,
                         ::testing::Values(std::make_tuple(1u, uint8_t(1), 16u),
                                           std::make_tuple(7u, uint8_t(0), 16u),
                                           std::make_tuple(60u, uint8_t(1), 16u),
                                           std::make_tuple(500u, uint8_t(1), 32u),
                                           std::make_tuple(500u, uint8_t(2), 8u),
                                           std::make_tuple(3000u, uint8_t(0), 64u),
                                           std::make_tuple(3000u, uint8_t(1), 85u)));

} // namespace

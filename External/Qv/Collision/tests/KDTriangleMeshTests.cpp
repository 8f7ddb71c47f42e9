#include "External/Qv/Collision/linetests/TriangleLineKernels.h"
#include "KDMeshFixtures.h"
#include "QueryTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <set>
#include <thread>
#include <vector>

using namespace zw::collision;
using namespace zw::collision::test;
using querytest::AllocateBlock;
using querytest::Block;
using querytest::Translation;
using zw::math::vpu::Vector3;

namespace
{

class KDTriangleMeshTest : public ::testing::Test
{
protected:
    void SetUp() override { RegisterVolumeTypes(); }
};

// Two triangles facing +z, the lower (z = 0) first; a split on z puts it in the left leaf.
OwnedKDMesh TwoFloors()
{
    const std::vector<Vector3> vertices = {{0, 0, 0},    {1, 0, 0},    {0, 1, 0},
                                           {0, 0, 0.5f}, {1, 0, 0.5f}, {0, 1, 0.5f}};
    const std::vector<KDMeshTriangle> triangles = {{0, 1, 2, 7}, {3, 4, 5, 8}};
    return MakeKDMesh(vertices, triangles, {Node(0, 2, Leaf(1, 0), Leaf(1, 1), 0.0f, 0.5f)},
                      Box(0, 0, 0, 1, 1, 0.5f));
}

struct LineFixture
{
    Block block;
    VolumeLineQuery* query;
    AggregateVolume aggregate;
    Volume* inputs[1];

    LineFixture(KDTriangleMesh* mesh, uint32_t maxResults, const Vector3& start, const Vector3& end)
        : aggregate(mesh)
    {
        block = AllocateBlock(VolumeLineQuery::GetMemoryRequirement(2, maxResults));
        query = VolumeLineQuery::InitializeInMemory(MemoryBlock(block.get()), 2, maxResults);
        inputs[0] = &aggregate;
        query->Begin(inputs, nullptr, 1, start, end, 0.0f);
    }
};

TEST_F(KDTriangleMeshTest, SizeAndLayout)
{
    const MemoryRequirement r = KDTriangleMesh::GetMemoryRequirement(8, 10, 5);
    const size_t header = (sizeof(KDTriangleMesh) + 15) & ~size_t(15);
    const size_t arrays = (16 * 8 + 16 * 10 + 4 * 2 + 15) & ~size_t(15);
    EXPECT_EQ(r.size, header + arrays + KDTree::GetMemoryRequirement(5).size);
    EXPECT_EQ(r.alignment, 16u);
    OwnedKDMesh owned = AllocateKDMesh(8, 10, 5, Box(0, 0, 0, 1, 1, 1));
    KDTriangleMesh* mesh = owned.mesh;
    EXPECT_EQ(mesh->GetSize(), r.size);
    EXPECT_EQ(mesh->m_descriptor->GetSize(mesh), r.size);
    auto* base = static_cast<uint8_t*>(owned.block.get());
    EXPECT_EQ(reinterpret_cast<uint8_t*>(mesh->m_vertices), base + header);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(mesh->m_triangles), base + header + 128);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(mesh->m_triangleFlags), base + header + 288);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(mesh->m_kdTree), base + header + arrays);
    EXPECT_EQ(mesh->m_kdTree->m_numEntries, 10u);
    EXPECT_EQ(mesh->m_kdTree->m_numBranchNodes, 5u);
    EXPECT_LE(reinterpret_cast<uint8_t*>(mesh->m_kdTree->m_branchNodes + 5), base + r.size);
    EXPECT_EQ(mesh->m_triangleFlags[0], 0xFFFFFFFFu);
    EXPECT_EQ(mesh->m_triangleFlags[1], 0xFFFFFFFFu);
    EXPECT_EQ(mesh->m_numTagBits, 4u);
    EXPECT_EQ(KDTriangleMesh::InitializeInMemory(MemoryBlock(), 8, 10, 5, &mesh->m_bbox,
                                                 &KDTriangleMeshDescriptor, 80),
              nullptr);
    // Without branch nodes the tree has no node array.
    OwnedKDMesh flat = AllocateKDMesh(3, 1, 0, Box(0, 0, 0, 1, 1, 1));
    EXPECT_EQ(flat.mesh->m_kdTree->m_branchNodes, nullptr);
    EXPECT_EQ(flat.mesh->GetSize(), KDTriangleMesh::GetMemoryRequirement(3, 1, 0).size);
}

TEST_F(KDTriangleMeshTest, FlagNibbles)
{
    OwnedKDMesh owned = AllocateKDMesh(3, 10, 0, Box(0, 0, 0, 1, 1, 1));
    KDTriangleMesh* mesh = owned.mesh;
    EXPECT_EQ(mesh->GetTriangleFlags(9), 0xF3u);
    EXPECT_EQ(mesh->SetTriangleFlags(9, 0x0, 0xF), 4u);
    EXPECT_EQ(mesh->GetTriangleFlags(9), 0x003u);
    EXPECT_EQ(mesh->m_triangleFlags[1], 0xFFFFFF0Fu);
    EXPECT_EQ(mesh->SetTriangleFlags(9, 0x2, 0x3), 4u);
    EXPECT_EQ(mesh->GetTriangleNibble(9), 0x2u);
    EXPECT_EQ(mesh->GetTriangleFlags(9) & 0xFF0u,
              uint32_t(VolumeFlag_Edge0Convex)); // nibble bit 1 is edge 0
    // A triangle volume takes the nibble's flags and the id as group and surface.
    mesh->m_vertices[0] = Vector3(0, 0, 0);
    mesh->m_vertices[1] = Vector3(1, 0, 0);
    mesh->m_vertices[2] = Vector3(0, 1, 0);
    mesh->m_triangles[9] = KDTriangle{{0, 1, 2}, 42};
    mesh->SetTriangleFlags(9, 0, 0xF);
    alignas(16) Volume volume;
    mesh->MakeTriangleVolume(9, &volume);
    EXPECT_EQ(volume.GetType(), uint32_t(VolumeType_Triangle));
    EXPECT_EQ(volume.GetFlags(), 0x003u);
    EXPECT_EQ(volume.group, 42u);
    EXPECT_EQ(volume.surface, 42u);
    EXPECT_EQ(volume.radius, 0.0f);
}

TEST_F(KDTriangleMeshTest, LineQueryAllNearestAndReversed)
{
    OwnedKDMesh owned = TwoFloors();
    const Vector3 top(0.25f, 0.25f, 1), bottom(0.25f, 0.25f, -1);
    {
        LineFixture f(owned.mesh, 4, top, bottom);
        ASSERT_EQ(f.query->GetAllIntersections(), 2u);
        EXPECT_TRUE(f.query->IsFinished());
        EXPECT_FLOAT_EQ(f.query->m_results[0].hit.t, 0.25f);
        EXPECT_FLOAT_EQ(f.query->m_results[1].hit.t, 0.5f);
        EXPECT_EQ(f.query->m_results[0].m_primitive->group, 8u);
        EXPECT_EQ(f.query->m_results[1].m_primitive->group, 7u);
        EXPECT_EQ(f.query->m_results[0].m_tag, 2u);
        EXPECT_EQ(f.query->m_results[1].m_tag, 1u);
        EXPECT_EQ(f.query->m_results[0].m_tagBits, 2u);
        EXPECT_EQ(f.query->m_results[0].hit.volume, &f.aggregate);
        EXPECT_FLOAT_EQ(f.query->m_results[0].hit.normal.Z(), 1.0f);
        EXPECT_FLOAT_EQ(f.query->m_results[0].hit.position.Z(), 0.5f);
    }
    {
        LineFixture f(owned.mesh, 4, top, bottom);
        VolumeLineQueryResult* nearest = f.query->GetNearestIntersection();
        ASSERT_NE(nearest, nullptr);
        EXPECT_FLOAT_EQ(nearest->hit.t, 0.25f);
        EXPECT_EQ(nearest->m_primitive->group, 8u);
        EXPECT_FLOAT_EQ(f.query->m_closestT, 0.25f);
    }
    {
        LineFixture f(owned.mesh, 4, bottom, top);
        EXPECT_EQ(f.query->GetAllIntersections(), 0u);
        EXPECT_TRUE(f.query->IsFinished());
    }
}

TEST_F(KDTriangleMeshTest, LineQueryRunsStopAtTheResultLimit)
{
    OwnedKDMesh owned = TwoFloors();
    LineFixture f(owned.mesh, 4, Vector3(0.25f, 0.25f, 1), Vector3(0.25f, 0.25f, -1));
    VolumeLineQuery* query = f.query;
    query->m_mode = LineQueryMode_All;
    query->m_resultLimit = 1;
    const Matrix44Affine identity = Matrix44Affine::Identity();
    std::vector<int> answers;
    std::vector<uint32_t> counts;
    for (int run = 0; run < 3; ++run)
    {
        query->m_resultCount = 0;
        query->m_primitiveCount = 0;
        answers.push_back(owned.mesh->LineQuery(query, &identity));
        counts.push_back(query->m_resultCount);
    }
    EXPECT_EQ(answers, (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(counts, (std::vector<uint32_t>{1, 1, 0}));
}

TEST_F(KDTriangleMeshTest, LineQueryThroughAPlacedAggregate)
{
    OwnedKDMesh owned = TwoFloors();
    LineFixture f(owned.mesh, 4, Vector3(10.25f, 0.25f, 1), Vector3(10.25f, 0.25f, -1));
    f.aggregate.transform = Translation(10, 0, 0);
    ASSERT_EQ(f.query->GetAllIntersections(), 2u);
    EXPECT_FLOAT_EQ(f.query->m_results[0].hit.position.X(), 10.25f);
    ASSERT_NE(f.query->m_results[0].m_transform, nullptr);
    EXPECT_FLOAT_EQ(f.query->m_results[0].m_transform->row[3].X(), 10.0f);
}

// Two sibling leaves of two triangles each, split on x.
OwnedKDMesh FourInTwoLeaves()
{
    std::vector<Vector3> vertices;
    std::vector<KDMeshTriangle> triangles;
    for (uint32_t i = 0; i < 4; ++i)
    {
        const float x = float(i) * 1.0f;
        vertices.insert(vertices.end(), {{x, 0, 0}, {x + 0.5f, 0, 0}, {x, 0.5f, 0}});
        triangles.push_back(KDMeshTriangle{3 * i, 3 * i + 1, 3 * i + 2, i});
    }
    return MakeKDMesh(vertices, triangles, {Node(0, 0, Leaf(2, 0), Leaf(2, 2), 1.5f, 2.0f)},
                      Box(0, 0, 0, 3.5f, 0.5f, 0));
}

struct BoxFixture
{
    Block block;
    VolumeBBoxQuery* query;

    BoxFixture(uint32_t maxPrimitives, uint32_t maxResults, const BoundingBox& box)
    {
        block = AllocateBlock(
            VolumeBBoxQuery::GetMemoryRequirement(2, std::max(maxPrimitives, maxResults)));
        query = VolumeBBoxQuery::InitializeInMemory(MemoryBlock(block.get()), 2, maxResults);
        query->Initialize(2, maxPrimitives, maxResults);
        query->Begin(nullptr, nullptr, 0, box);
    }
};

TEST_F(KDTriangleMeshTest, BoxQueryTagsOfTwoSiblingLeaves)
{
    OwnedKDMesh owned = FourInTwoLeaves();
    EXPECT_EQ(owned.mesh->m_numTagBits, 3u);
    BoxFixture f(8, 8, Box(1.4f, -1, -1, 2.1f, 1, 1));
    f.query->m_parentTag = 5;
    f.query->m_parentTagBits = 3;
    EXPECT_EQ(owned.mesh->BBoxQuery(f.query, nullptr), 1);
    ASSERT_EQ(f.query->m_resultCount, 4u);
    const uint32_t tags[] = {13, 21, 29, 37};
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(f.query->m_results[i].m_volume->group, i);
        EXPECT_EQ(f.query->m_results[i].m_tag, tags[i]);
        EXPECT_EQ(f.query->m_results[i].m_tagBits, 6u);
        EXPECT_EQ(f.query->m_results[i].m_transform, nullptr);
    }
    EXPECT_FLOAT_EQ(f.query->m_results[3].m_bbox.m_min.X(), 3.0f);
    EXPECT_FLOAT_EQ(f.query->m_results[3].m_bbox.m_max.X(), 3.5f);
}

TEST_F(KDTriangleMeshTest, BoxQueryReportsTheWholeLeafAndFlagsFullBuffers)
{
    OwnedKDMesh owned = FourInTwoLeaves();
    {
        // Overlapping the left leaf's region only: triangle 0 lies outside the box but is
        // reported with triangle 1.
        BoxFixture f(8, 8, Box(1.2f, 0, 0, 1.4f, 0.1f, 0));
        EXPECT_EQ(owned.mesh->BBoxQuery(f.query, nullptr), 1);
        ASSERT_EQ(f.query->m_resultCount, 2u);
        EXPECT_EQ(f.query->m_results[0].m_volume->group, 0u);
        EXPECT_EQ(f.query->m_results[1].m_volume->group, 1u);
    }
    {
        BoxFixture f(8, 3, Box(0, 0, 0, 4, 1, 1));
        EXPECT_EQ(owned.mesh->BBoxQuery(f.query, nullptr), 0);
        EXPECT_EQ(f.query->m_flags, uint32_t(BBoxQueryFlag_ResultsFull));
        f.query->m_resultCount = 0;
        f.query->m_primitiveCount = 0;
        f.query->m_flags = 0;
        EXPECT_EQ(owned.mesh->BBoxQuery(f.query, nullptr), 1);
        EXPECT_EQ(f.query->m_resultCount, 1u);
        EXPECT_EQ(f.query->m_results[0].m_volume->group, 3u);
    }
    {
        BoxFixture f(2, 8, Box(0, 0, 0, 4, 1, 1));
        EXPECT_EQ(owned.mesh->BBoxQuery(f.query, nullptr), 0);
        EXPECT_EQ(f.query->m_flags, uint32_t(BBoxQueryFlag_PrimitivesFull));
        EXPECT_EQ(f.query->m_resultCount, 2u);
    }
}

// Brute force over a random mesh: the triangles whose boxes overlap a box, and the nearest
// one-sided hit of a segment.
struct RandomMeshCase : KDTriangleMeshTest
{
    RandomKDTriangles source = MakeRandomKDTriangles(1000, 20.0f, 0.8f, 1234);
    OwnedKDMesh owned = BuildKDMesh(source.vertices, source.triangles);

    BoundingBox TriangleBox(const KDMeshTriangle& t, const Matrix44Affine* transform) const
    {
        BoundingBox box;
        const uint32_t idx[3] = {t.a, t.b, t.c};
        for (uint32_t k = 0; k < 3; ++k)
        {
            Vector3 p = source.vertices[idx[k]];
            if (transform != nullptr)
                p = Vector3(zw::math::vpu::TransformPoint(*transform, p.v));
            if (k == 0)
                box = BoundingBox(p, p);
            else
                box.Grow(p);
        }
        return box;
    }
};

TEST_F(RandomMeshCase, BoxQueryIncludesEveryOverlappingTriangle)
{
    ASSERT_TRUE(owned.mesh->Validate());
    const Matrix44Affine placement = Translation(3, -2, 1);
    AggregateVolume aggregate(owned.mesh);
    aggregate.transform = placement;
    Volume* inputs[] = {&aggregate};
    std::mt19937 random(99);
    std::uniform_real_distribution<float> corner(-2.0f, 22.0f);
    std::uniform_real_distribution<float> side(0.0f, 4.0f);
    for (int round = 0; round < 50; ++round)
    {
        const float x = corner(random), y = corner(random), z = corner(random);
        const BoundingBox box(Vector3(x, y, z),
                              Vector3(x + side(random), y + side(random), z + side(random)));
        std::set<uint32_t> expected;
        for (const KDMeshTriangle& t : source.triangles)
            if (BoxesOverlap(TriangleBox(t, &placement), box))
                expected.insert(t.id);
        // Small buffers: the passes resume inside the mesh.
        BoxFixture f(7, 5, box);
        f.query->Begin(inputs, nullptr, 1, box);
        std::set<uint32_t> got;
        std::vector<uint32_t> tags;
        for (int pass = 0; pass < 10000 && !f.query->IsFinished(); ++pass)
        {
            const uint32_t n = f.query->GetOverlaps();
            for (uint32_t i = 0; i < n; ++i)
            {
                got.insert(f.query->m_results[i].m_volume->group);
                tags.push_back(f.query->m_results[i].m_tag);
            }
        }
        ASSERT_TRUE(f.query->IsFinished());
        std::vector<uint32_t> sortedTags = tags;
        std::sort(sortedTags.begin(), sortedTags.end());
        EXPECT_EQ(std::adjacent_find(sortedTags.begin(), sortedTags.end()), sortedTags.end())
            << "a triangle reported twice";
        for (uint32_t id : expected)
            EXPECT_TRUE(got.count(id) != 0) << "triangle " << id << " missed in round " << round;
    }
}

TEST_F(RandomMeshCase, NearestLineHitMatchesBruteForce)
{
    AggregateVolume aggregate(owned.mesh);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-1.0f, 21.0f);
    uint32_t hits = 0;
    for (int round = 0; round < 300; ++round)
    {
        const Vector3 start(coordinate(random), coordinate(random), coordinate(random));
        const Vector3 end(coordinate(random), coordinate(random), coordinate(random));
        const float fatness = (round % 3 == 0) ? 0.2f : 0.0f;
        const Vector3 delta(zw::math::vpu::Sub(end.v, start.v));
        float best = FLT_MAX;
        for (const KDMeshTriangle& t : source.triangles)
        {
            LineSegmentHit hit;
            if (IntersectFatLineTriangleOneSided(&hit, &start, &delta, &source.vertices[t.a],
                                                 &source.vertices[t.b], &source.vertices[t.c],
                                                 fatness, 0.0f) != 0)
                best = std::min(best, hit.t);
        }
        LineFixture f(owned.mesh, 4, start, end);
        f.query->m_fatness = fatness;
        VolumeLineQueryResult* nearest = f.query->GetNearestIntersection();
        if (best == FLT_MAX)
        {
            EXPECT_EQ(nearest, nullptr) << "round " << round;
            continue;
        }
        ++hits;
        ASSERT_NE(nearest, nullptr) << "round " << round;
        EXPECT_NEAR(nearest->hit.t, best, 1e-5f) << "round " << round;
    }
    EXPECT_GT(hits, 30u);
}

TEST_F(RandomMeshCase, TwoThreadsQueryOneMesh)
{
    AggregateVolume aggregate(owned.mesh);
    auto worker = [&](uint32_t seed, uint32_t* found)
    {
        Volume* inputs[] = {&aggregate};
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> coordinate(0.0f, 20.0f);
        for (int round = 0; round < 200; ++round)
        {
            const Vector3 a(coordinate(random), coordinate(random), coordinate(random));
            const Vector3 b(coordinate(random), coordinate(random), coordinate(random));
            LineFixture line(owned.mesh, 4, a, b);
            if (line.query->GetNearestIntersection() != nullptr)
                ++*found;
            BoxFixture box(8, 8, BoundingBox(a, Vector3(zw::math::vpu::Add(a.v, _mm_set1_ps(1)))));
            box.query->Begin(inputs, nullptr, 1, box.query->m_queryBox);
            while (!box.query->IsFinished())
                *found += box.query->GetOverlaps();
        }
    };
    uint32_t foundA = 0, foundB = 0;
    std::thread first(worker, 1u, &foundA);
    std::thread second(worker, 2u, &foundB);
    first.join();
    second.join();
    EXPECT_GT(foundA, 0u);
    EXPECT_GT(foundB, 0u);
}

} // namespace

namespace
{

#ifndef NDEBUG
TEST(KDTriangleMeshDeathTest, AQueryDuringAWriteAsserts)
{
    RegisterVolumeTypes();
    OwnedKDMesh owned = TwoFloors();
    LineFixture f(owned.mesh, 4, Vector3(0.25f, 0.25f, 1), Vector3(0.25f, 0.25f, -1));
    owned.mesh->m_mutations.store(1);
    EXPECT_DEATH(f.query->GetAllIntersections(), "mesh written during a query");
    owned.mesh->m_mutations.store(0);
}
#endif

} // namespace

// The clustered meshes' query slots against a KD triangle mesh of the same triangles: the same
// triangles with the same meaning of their tags, in fresh and resumed searches.
#include "KDMeshFixtures.h"
#include "MeshFixtures.h"
#include "QueryTestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <map>
#include <set>
#include <vector>

using namespace zw::collision;
using namespace zw::collision::test;
using querytest::AllocateBlock;
using querytest::Block;
using querytest::Translation;

namespace
{

class ClusteredMeshQueries : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterVolumeTypes();
        source = RandomTriangles(600, 12.0f, 5);
        clustered = BuildMesh(source, 40, ClusterCompression_Float, 0.001f);
        ASSERT_NE(clustered.mesh, nullptr);
        clustered.mesh->mMeshFlags |= ClusteredMeshFlag_OneSided;
        std::vector<Vector3> vertices;
        std::vector<KDMeshTriangle> triangles;
        for (uint32_t i = 0; i < source.size(); ++i)
        {
            for (const Vector3& v : source[i].v)
                vertices.push_back(v);
            triangles.push_back(KDMeshTriangle{3 * i, 3 * i + 1, 3 * i + 2, i});
        }
        kd = BuildKDMesh(vertices, triangles);
        for (uint32_t i = 0; i < source.size(); ++i)
            triangleOfUnit[{clustered.clusterOf[i], clustered.unitOffsetOf[i]}] = i;
    }

    // The input triangle a clustered tag names (top level: parent tag bits 0).
    uint32_t FromClusteredTag(uint32_t tag) const
    {
        const ClusteredMesh* m = clustered.mesh;
        EXPECT_EQ(m->GetTagTriangleIndex(tag), 0u);
        return triangleOfUnit.at({m->GetTagClusterIndex(tag), m->GetTagUnitOffset(tag)});
    }
    uint32_t FromKDTag(uint32_t tag) const { return kd.order[tag - 1]; }

    BoundingBox SourceBox(uint32_t i, const Matrix44Affine& placement) const
    {
        BoundingBox box;
        for (int k = 0; k < 3; ++k)
        {
            const Vector3 p(zw::math::vpu::TransformPoint(placement, source[i].v[k].v));
            if (k == 0)
                box = BoundingBox(p, p);
            else
                box.Grow(p);
        }
        return box;
    }

    // Every result of a box search over the aggregate, through passes of the given buffers:
    // input triangles whose reported box overlaps the query box.
    std::set<uint32_t> BoxSearch(AggregateVolume* aggregate, bool isKD, const BoundingBox& box,
                                 uint32_t maxResults)
    {
        Block block = AllocateBlock(VolumeBBoxQuery::GetMemoryRequirement(2, maxResults));
        VolumeBBoxQuery* query =
            VolumeBBoxQuery::InitializeInMemory(MemoryBlock(block.get()), 2, maxResults);
        Volume* inputs[] = {aggregate};
        query->Begin(inputs, nullptr, 1, box);
        std::set<uint32_t> found;
        uint32_t reported = 0;
        for (int pass = 0; pass < 100000 && !query->IsFinished(); ++pass)
        {
            const uint32_t n = query->GetOverlaps();
            for (uint32_t i = 0; i < n; ++i)
            {
                const VolumeQueryEntry& e = query->m_results[i];
                ++reported;
                if (BoxesOverlap(e.m_bbox, box))
                    found.insert(isKD ? FromKDTag(e.m_tag) : FromClusteredTag(e.m_tag));
            }
        }
        EXPECT_TRUE(query->IsFinished());
        if (!isKD)
        {
            EXPECT_EQ(reported, found.size()) << "the clustered mesh reports only overlaps, once";
        }
        return found;
    }

    std::map<uint32_t, float> LineSearch(AggregateVolume* aggregate, bool isKD,
                                         const Vector3& start, const Vector3& end, float fatness,
                                         uint32_t maxResults)
    {
        Block block = AllocateBlock(VolumeLineQuery::GetMemoryRequirement(2, maxResults));
        VolumeLineQuery* query =
            VolumeLineQuery::InitializeInMemory(MemoryBlock(block.get()), 2, maxResults);
        Volume* inputs[] = {aggregate};
        query->Begin(inputs, nullptr, 1, start, end, fatness);
        std::map<uint32_t, float> hits;
        for (int pass = 0; pass < 100000 && !query->IsFinished(); ++pass)
        {
            const uint32_t n = query->GetAllIntersections();
            for (uint32_t i = 0; i < n; ++i)
            {
                const VolumeLineQueryResult& r = query->m_results[i];
                EXPECT_EQ(r.hit.volume, aggregate);
                const uint32_t t = isKD ? FromKDTag(r.m_tag) : FromClusteredTag(r.m_tag);
                EXPECT_EQ(hits.count(t), 0u) << "triangle " << t << " reported twice";
                hits[t] = r.hit.t;
            }
        }
        EXPECT_TRUE(query->IsFinished());
        return hits;
    }

    std::vector<MeshTriangle> source;
    BuiltMesh clustered;
    OwnedKDMesh kd;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> triangleOfUnit;
};

TEST_F(ClusteredMeshQueries, BoxQueriesAgreeWithTheKDMeshFreshAndResumed)
{
    const Matrix44Affine placement = Translation(2, -1, 0.5f);
    AggregateVolume clusteredVolume(clustered.mesh), kdVolume(kd.mesh);
    clusteredVolume.transform = placement;
    kdVolume.transform = placement;
    std::mt19937 random(3);
    std::uniform_real_distribution<float> corner(-6.0f, 6.0f);
    std::uniform_real_distribution<float> side(0.5f, 4.0f);
    for (int round = 0; round < 30; ++round)
    {
        const float x = corner(random), y = corner(random), z = corner(random);
        const BoundingBox box(Vector3(x, y, z),
                              Vector3(x + side(random), y + side(random), z + side(random)));
        std::set<uint32_t> expected;
        for (uint32_t i = 0; i < source.size(); ++i)
            if (BoxesOverlap(SourceBox(i, placement), box))
                expected.insert(i);
        EXPECT_EQ(BoxSearch(&clusteredVolume, false, box, 1024), expected) << round;
        EXPECT_EQ(BoxSearch(&clusteredVolume, false, box, 3), expected) << round;
        EXPECT_EQ(BoxSearch(&kdVolume, true, box, 1024), expected) << round;
        EXPECT_EQ(BoxSearch(&kdVolume, true, box, 3), expected) << round;
    }
}

TEST_F(ClusteredMeshQueries, LineQueriesAgreeWithTheKDMeshFreshAndResumed)
{
    const Matrix44Affine placement = Translation(-1, 0.5f, 2);
    AggregateVolume clusteredVolume(clustered.mesh), kdVolume(kd.mesh);
    clusteredVolume.transform = placement;
    kdVolume.transform = placement;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> coordinate(-7.0f, 7.0f);
    uint32_t total = 0;
    for (int round = 0; round < 60; ++round)
    {
        const Vector3 start(coordinate(random), coordinate(random), coordinate(random));
        const Vector3 end(coordinate(random), coordinate(random), coordinate(random));
        const float fatness = round % 2 == 0 ? 0.0f : 0.3f;
        const auto kdHits = LineSearch(&kdVolume, true, start, end, fatness, 1024);
        const auto clusteredHits = LineSearch(&clusteredVolume, false, start, end, fatness, 1024);
        const auto resumed = LineSearch(&clusteredVolume, false, start, end, fatness, 2);
        total += uint32_t(kdHits.size());
        ASSERT_EQ(clusteredHits.size(), kdHits.size()) << round;
        ASSERT_EQ(resumed.size(), kdHits.size()) << round;
        for (const auto& [triangle, t] : kdHits)
        {
            ASSERT_EQ(clusteredHits.count(triangle), 1u) << round;
            EXPECT_NEAR(clusteredHits.at(triangle), t, 1e-6f);
            EXPECT_NEAR(resumed.at(triangle), t, 1e-6f);
        }
    }
    EXPECT_GT(total, 20u);
}

TEST_F(ClusteredMeshQueries, NearestHitOfAClusteredMesh)
{
    AggregateVolume clusteredVolume(clustered.mesh), kdVolume(kd.mesh);
    std::mt19937 random(17);
    std::uniform_real_distribution<float> coordinate(-7.0f, 7.0f);
    for (int round = 0; round < 40; ++round)
    {
        const Vector3 start(coordinate(random), coordinate(random), coordinate(random));
        const Vector3 end(coordinate(random), coordinate(random), coordinate(random));
        float nearest[2] = {FLT_MAX, FLT_MAX};
        Volume* volumes[2] = {&kdVolume, &clusteredVolume};
        for (int k = 0; k < 2; ++k)
        {
            Block block = AllocateBlock(VolumeLineQuery::GetMemoryRequirement(2, 4));
            VolumeLineQuery* query =
                VolumeLineQuery::InitializeInMemory(MemoryBlock(block.get()), 2, 4);
            Volume* inputs[] = {volumes[k]};
            query->Begin(inputs, nullptr, 1, start, end, 0.1f);
            if (VolumeLineQueryResult* r = query->GetNearestIntersection())
                nearest[k] = r->hit.t;
        }
        EXPECT_NEAR(nearest[0], nearest[1], 1e-6f) << round;
    }
}

TEST_F(ClusteredMeshQueries, SingleClusterMesh)
{
    ClusterParams params{};
    params.vertexCount = 4;
    params.triangleUnitCount = 2;
    const SizeAndAlignment size = SingleClusterMesh::GetMemoryRequirement(params);
    auto bytes = AlignedBytes(size.size);
    SingleClusterMesh* mesh =
        SingleClusterMesh::InitializeInMemory(MemoryBlock(bytes.get()), params);
    ASSERT_NE(mesh, nullptr);
    for (const Vector3& v :
         {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(1, 1, 0)})
        ASSERT_TRUE(mesh->mCluster->AddVertex(v, 0.0f));
    ASSERT_NE(mesh->mCluster->AddTriangleUnit(UnitTemplate{0, 0, 0}, 0, 0, 0, 1, 2, 0, 0, 0),
              nullptr);
    const uint32_t secondUnit = mesh->mCluster->unitDataSize;
    ASSERT_NE(mesh->mCluster->AddTriangleUnit(UnitTemplate{0, 0, 0}, 0, 0, 2, 1, 3, 0, 0, 0),
              nullptr);
    mesh->UpdateBoundingBox();
    AggregateVolume aggregate(mesh);
    Volume* inputs[] = {&aggregate};

    Block lineBlock = AllocateBlock(VolumeLineQuery::GetMemoryRequirement(2, 1));
    VolumeLineQuery* line = VolumeLineQuery::InitializeInMemory(MemoryBlock(lineBlock.get()), 2, 1);
    line->Begin(inputs, nullptr, 1, Vector3(0.75f, 0.75f, 1), Vector3(0.75f, 0.75f, -1), 0);
    ASSERT_EQ(line->GetAllIntersections(), 1u);
    EXPECT_FLOAT_EQ(line->m_results[0].hit.t, 0.5f);
    EXPECT_EQ(line->m_results[0].m_tag, secondUnit);
    EXPECT_EQ(line->m_results[0].m_tagBits, mesh->m_numTagBits);
    EXPECT_EQ(line->GetAllIntersections(), 0u);
    EXPECT_TRUE(line->IsFinished());
    // From below the one-sided mesh is missed.
    line->Begin(inputs, nullptr, 1, Vector3(0.75f, 0.75f, -1), Vector3(0.75f, 0.75f, 1), 0);
    EXPECT_EQ(line->GetAllIntersections(), 0u);

    Block boxBlock = AllocateBlock(VolumeBBoxQuery::GetMemoryRequirement(2, 1));
    VolumeBBoxQuery* box = VolumeBBoxQuery::InitializeInMemory(MemoryBlock(boxBlock.get()), 2, 1);
    box->Begin(inputs, nullptr, 1, BoundingBox(Vector3(-1, -1, -1), Vector3(2, 2, 1)));
    std::vector<uint32_t> tags;
    for (int pass = 0; pass < 10 && !box->IsFinished(); ++pass)
    {
        const uint32_t n = box->GetOverlaps();
        for (uint32_t i = 0; i < n; ++i)
            tags.push_back(box->m_results[i].m_tag);
    }
    EXPECT_EQ(tags, (std::vector<uint32_t>{0u, secondUnit}));
}

} // namespace

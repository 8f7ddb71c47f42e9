#include "QueryTestSupport.h"

#include <gtest/gtest.h>

#include <utility>

using namespace querytest;

namespace
{

class BBoxQueryTest : public ::testing::Test
{
protected:
    void SetUp() override { RegisterVolumeTypes(); }

    VolumeBBoxQuery* Make(uint32_t maxStack, uint32_t maxPrimitives, uint32_t maxResults)
    {
        m_block = AllocateBlock(VolumeBBoxQuery::GetMemoryRequirement(
            maxStack, maxPrimitives > maxResults ? maxPrimitives : maxResults));
        auto* query =
            VolumeBBoxQuery::InitializeInMemory(MemoryBlock(m_block.get()), maxStack, maxResults);
        query->Initialize(maxStack, maxPrimitives, maxResults);
        return query;
    }

    Block m_block;
};

const BoundingBox kUnitBox(Vector3(-1, -1, -1), Vector3(1, 1, 1));

TEST_F(BBoxQueryTest, MemoryFollowsTheRecordInOrder)
{
    const MemoryRequirement r = VolumeBBoxQuery::GetMemoryRequirement(3, 5);
    EXPECT_EQ(r.alignment, 16u);
    EXPECT_EQ(r.size, sizeof(VolumeBBoxQuery) + 8 * sizeof(VolumeQueryEntry) + 5 * sizeof(Volume) +
                          VolumeBBoxQuery::WorkspaceSize);
    Block block = AllocateBlock(r);
    auto* query = VolumeBBoxQuery::InitializeInMemory(MemoryBlock(block.get()), 3, 5);
    auto* base = static_cast<uint8_t*>(block.get());
    EXPECT_EQ(reinterpret_cast<uint8_t*>(query->m_stack), base + sizeof(VolumeBBoxQuery));
    EXPECT_EQ(reinterpret_cast<uint8_t*>(query->m_primitives),
              base + sizeof(VolumeBBoxQuery) + 3 * sizeof(VolumeQueryEntry));
    EXPECT_EQ(reinterpret_cast<uint8_t*>(query->m_workspace) + VolumeBBoxQuery::WorkspaceSize,
              base + r.size);
    EXPECT_EQ(query->m_resultCapacity, 5u);
    EXPECT_EQ(query->m_primitiveCapacity, 5u);
    EXPECT_EQ(VolumeBBoxQuery::InitializeInMemory(MemoryBlock(), 3, 5), nullptr);
    EXPECT_EQ(VolumeBBoxQuery::InitializeInMemory(MemoryBlock(base + 8), 3, 5), nullptr);
}

TEST_F(BBoxQueryTest, TouchingBoxesAreReportedAndDisabledOnesNever)
{
    SphereVolume a = MakeSphere(2, 0, 0, 1); // box x in [1, 3]: touches
    SphereVolume b = MakeSphere(0, -2, 0, 1);
    SphereVolume c = MakeSphere(0, 0, 0, 1);
    c.flags &= ~VolumeFlag_Enabled;
    SphereVolume d = MakeSphere(5, 0, 0, 1);
    Volume* inputs[] = {&a, &b, &c, &d};
    VolumeBBoxQuery* query = Make(4, 4, 4);
    query->Begin(inputs, nullptr, 4, kUnitBox);
    ASSERT_EQ(query->GetOverlaps(), 2u);
    EXPECT_EQ(query->m_results[0].m_volume, &a);
    EXPECT_EQ(query->m_results[1].m_volume, &b);
    EXPECT_EQ(query->m_results[0].m_transform, nullptr);
    EXPECT_EQ(query->m_results[0].m_tag, 0u);
    EXPECT_EQ(query->m_flags, 0u);
    EXPECT_TRUE(query->IsFinished());
}

TEST_F(BBoxQueryTest, TransformArrayAndEntriesMayBeNull)
{
    SphereVolume a = MakeSphere(0, 0, 0, 0.5f);
    SphereVolume b = MakeSphere(0, 0, 0, 0.5f);
    const Matrix44Affine far = Translation(10, 0, 0);
    const Matrix44Affine near = Translation(0.5f, 0, 0);
    Volume* inputs[] = {&a, &b};
    const Matrix44Affine* transforms[] = {nullptr, &near};
    VolumeBBoxQuery* query = Make(2, 2, 2);
    query->Begin(inputs, transforms, 2, kUnitBox);
    ASSERT_EQ(query->GetOverlaps(), 2u);
    EXPECT_EQ(query->m_results[0].m_transform, nullptr);
    ASSERT_EQ(query->m_results[1].m_transform, &query->m_results[1].m_transformCopy);
    EXPECT_FLOAT_EQ(query->m_results[1].m_transformCopy.row[3].X(), 0.5f);
    EXPECT_FLOAT_EQ(query->m_results[1].m_bbox.m_max.X(), 1.0f);

    const Matrix44Affine* farTransforms[] = {&far, nullptr};
    query->Begin(inputs, farTransforms, 2, kUnitBox);
    ASSERT_EQ(query->GetOverlaps(), 1u);
    EXPECT_EQ(query->m_results[0].m_volume, &b);
}

TEST_F(BBoxQueryTest, FullResultsDropLaterInputsAndCompleteTheSearch)
{
    SphereVolume a = MakeSphere(0, 0, 0, 0.5f), b = a, c = a;
    Volume* inputs[] = {&a, &b, &c};
    VolumeBBoxQuery* query = Make(2, 1, 1);
    query->Begin(inputs, nullptr, 3, kUnitBox);
    EXPECT_EQ(query->GetOverlaps(), 1u);
    EXPECT_EQ(query->m_results[0].m_volume, &a);
    EXPECT_EQ(query->m_flags, uint32_t(BBoxQueryFlag_ResultsFull));
    EXPECT_TRUE(query->IsFinished());
    EXPECT_EQ(query->GetOverlaps(), 0u);
}

TEST_F(BBoxQueryTest, AggregatesAreOpenedNotReported)
{
    auto provider = MakeRowProvider(6);
    AggregateVolume aggregate(provider.get());
    Volume* inputs[] = {&aggregate};
    VolumeBBoxQuery* query = Make(2, 8, 8);
    query->Begin(inputs, nullptr, 1, BoundingBox(Vector3(0.9f, -1, -1), Vector3(3.1f, 1, 1)));
    ASSERT_EQ(query->GetOverlaps(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(query->m_results[i].m_volume, &query->m_primitives[i]);
        EXPECT_EQ(query->m_results[i].m_tag, i + 2u); // parts 1, 2, 3
        EXPECT_EQ(query->m_results[i].m_tagBits, provider->m_numTagBits);
    }
    EXPECT_EQ(query->m_aggregateState, nullptr);
    EXPECT_TRUE(query->IsFinished());
}

TEST_F(BBoxQueryTest, NearIdentityPlacementIsHandedOverAsNull)
{
    auto provider = MakeRowProvider(2);
    AggregateVolume aggregate(provider.get());
    aggregate.transform.row[0] = zw::math::vpu::Vector4(1.0f + 5e-8f, 0, 0, 0);
    aggregate.transform.row[3] = zw::math::vpu::Vector4(1e-25f, 0, 0, 1);
    Volume* inputs[] = {&aggregate};
    VolumeBBoxQuery* query = Make(2, 4, 4);
    query->Begin(inputs, nullptr, 1, kUnitBox);
    query->GetOverlaps();
    ASSERT_EQ(provider->bboxTransforms.size(), 1u);
    EXPECT_EQ(provider->bboxTransforms[0], nullptr);

    // A real translation goes over as the volume's own placement, and with an input transform
    // as the product of the two.
    aggregate.transform = Translation(0.5f, 0, 0);
    query->Begin(inputs, nullptr, 1, kUnitBox);
    query->GetOverlaps();
    EXPECT_EQ(provider->bboxTransforms[1], &aggregate.transform);
    const Matrix44Affine frame = Translation(0, 2, 0);
    const Matrix44Affine* transforms[] = {&frame};
    query->Begin(inputs, transforms, 1, BoundingBox(Vector3(-1, 1, -1), Vector3(1, 3, 1)));
    ASSERT_EQ(query->GetOverlaps(), 1u);
    const Matrix44Affine* handed = query->m_results[0].m_transform;
    ASSERT_NE(handed, nullptr);
    EXPECT_FLOAT_EQ(handed->row[3].X(), 0.5f);
    EXPECT_FLOAT_EQ(handed->row[3].Y(), 2.0f);
}

TEST_F(BBoxQueryTest, StackCapacityZeroDropsAggregatesAndGoesOn)
{
    auto provider = MakeRowProvider(3);
    AggregateVolume aggregate(provider.get());
    SphereVolume sphere = MakeSphere(0, 0, 0, 0.5f);
    Volume* inputs[] = {&aggregate, &sphere};
    VolumeBBoxQuery* query = Make(0, 4, 4);
    query->Begin(inputs, nullptr, 2, kUnitBox);
    ASSERT_EQ(query->GetOverlaps(), 1u);
    EXPECT_EQ(query->m_results[0].m_volume, &sphere);
    EXPECT_EQ(query->m_flags, uint32_t(BBoxQueryFlag_StackFull));
    EXPECT_EQ(provider->bboxCalls, 0u);
}

// The results of a search over every pass, as (tag, box minimum x): one part each.
std::vector<std::pair<uint32_t, float>> Collect(VolumeBBoxQuery* query, uint32_t* passes)
{
    std::vector<std::pair<uint32_t, float>> out;
    *passes = 0;
    do
    {
        const uint32_t n = query->GetOverlaps();
        ++*passes;
        for (uint32_t i = 0; i < n; ++i)
            out.emplace_back(query->m_results[i].m_tag, query->m_results[i].m_bbox.m_min.X());
    } while (!query->IsFinished() && *passes < 1000);
    return out;
}

TEST_F(BBoxQueryTest, PassesOverSmallBuffersGiveExactlyTheLargePass)
{
    auto first = MakeRowProvider(23);
    auto second = MakeRowProvider(17);
    AggregateVolume a(first.get()), b(second.get());
    SphereVolume loose = MakeSphere(3, 0, 0, 0.5f);
    const Matrix44Affine shift = Translation(-2, 0, 0);
    // The loose sphere comes first: an input volume that meets full results is dropped by
    // design, aggregates are not.
    Volume* inputs[] = {&loose, &a, &b};
    const Matrix44Affine* transforms[] = {nullptr, nullptr, &shift};
    const BoundingBox box(Vector3(1.5f, -1, -1), Vector3(40, 1, 1));

    VolumeBBoxQuery* large = Make(4, 64, 64);
    large->Begin(inputs, transforms, 3, box);
    uint32_t passes = 0;
    const auto expected = Collect(large, &passes);
    EXPECT_EQ(passes, 1u);
    ASSERT_EQ(expected.size(), 21u + 1u + 13u);

    struct Sizes
    {
        uint32_t primitives, results;
    };
    for (const Sizes sizes : {Sizes{3, 3}, Sizes{2, 5}, Sizes{5, 2}, Sizes{1, 1}})
    {
        VolumeBBoxQuery* small = Make(4, sizes.primitives, sizes.results);
        small->Begin(inputs, transforms, 3, box);
        const auto got = Collect(small, &passes);
        EXPECT_GT(passes, 1u);
        EXPECT_EQ(got, expected) << sizes.primitives << " primitives, " << sizes.results
                                 << " results";
    }
}

} // namespace

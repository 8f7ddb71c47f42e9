#include "QueryTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <vector>

using namespace querytest;

namespace
{

class LineQueryTest : public ::testing::Test
{
protected:
    void SetUp() override { RegisterVolumeTypes(); }

    VolumeLineQuery* Make(uint32_t maxStack, uint32_t maxPending, uint32_t maxResults)
    {
        m_block =
            AllocateBlock(VolumeLineQuery::GetMemoryRequirement(maxStack, maxPending, maxResults));
        return VolumeLineQuery::InitializeInMemory(MemoryBlock(m_block.get()), maxStack, maxPending,
                                                   maxResults);
    }

    Block m_block;
};

const Vector3 kStart(-10, 0, 0);
const Vector3 kEnd(10, 0, 0);

TEST_F(LineQueryTest, RequirementCountsThePendingStackItself)
{
    const MemoryRequirement three = VolumeLineQuery::GetMemoryRequirement(2, 7, 3);
    EXPECT_EQ(three.size, sizeof(VolumeLineQuery) + 9 * sizeof(VolumeQueryEntry) +
                              3 * sizeof(Volume) + 3 * sizeof(VolumeLineQueryResult) +
                              VolumeLineQuery::WorkspaceSize);
    EXPECT_EQ(VolumeLineQuery::GetMemoryRequirement(2, 3).size,
              VolumeLineQuery::GetMemoryRequirement(2, 3, 3).size);
    // A block of exactly that size holds the workspace's last byte.
    Block block = AllocateBlock(three);
    auto* query = VolumeLineQuery::InitializeInMemory(MemoryBlock(block.get()), 2, 7, 3);
    EXPECT_EQ(query->m_pendingCapacity, 7u);
    EXPECT_EQ(static_cast<uint8_t*>(query->m_workspace) + VolumeLineQuery::WorkspaceSize,
              static_cast<uint8_t*>(block.get()) + three.size);
    EXPECT_EQ(VolumeLineQuery::InitializeInMemory(MemoryBlock(), 2, 3), nullptr);
}

TEST_F(LineQueryTest, NoInputsFinishAtOnce)
{
    VolumeLineQuery* query = Make(2, 2, 2);
    query->Begin(nullptr, nullptr, 0, kStart, kEnd, 0);
    EXPECT_EQ(query->GetAllIntersections(), 0u);
    EXPECT_TRUE(query->IsFinished());
}

TEST_F(LineQueryTest, DisabledInputsAndPartsAreSkipped)
{
    SphereVolume a = MakeSphere(0, 0, 0, 1);
    a.flags &= ~VolumeFlag_Enabled;
    auto provider = MakeRowProvider(3);
    provider->parts[1].flags &= ~VolumeFlag_Enabled;
    AggregateVolume aggregate(provider.get());
    Volume* inputs[] = {&a, &aggregate};
    VolumeLineQuery* query = Make(2, 4, 4);
    query->Begin(inputs, nullptr, 2, kStart, kEnd, 0);
    ASSERT_EQ(query->GetAllIntersections(), 2u);
    EXPECT_TRUE(query->IsFinished());
    // The parts are tested last queued first; each names the aggregate input.
    EXPECT_EQ(query->m_results[0].m_primitive, &provider->parts[2]);
    EXPECT_EQ(query->m_results[1].m_primitive, &provider->parts[0]);
    EXPECT_EQ(query->m_results[0].m_tag, 3u);
    EXPECT_EQ(query->m_results[1].m_tag, 1u);
    EXPECT_EQ(query->m_results[1].m_tagBits, provider->m_numTagBits);
    EXPECT_EQ(query->m_results[0].hit.volume, &aggregate);
    EXPECT_EQ(query->m_results[1].hit.volume, &aggregate);
    ASSERT_NE(query->m_results[0].m_transform, nullptr);
    EXPECT_EQ(query->m_results[0].m_transform, &query->m_results[0].m_transformCopy);
}

TEST_F(LineQueryTest, AnyHitStopsAtTheFirstHit)
{
    SphereVolume a = MakeSphere(-5, 0, 0, 1), b = MakeSphere(0, 0, 0, 1),
                 c = MakeSphere(5, 0, 0, 1);
    Volume* inputs[] = {&a, &b, &c};
    VolumeLineQuery* query = Make(2, 1, 4);
    query->Begin(inputs, nullptr, 3, kStart, kEnd, 0);
    VolumeLineQueryResult* result = query->GetAnyIntersection();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->m_primitive, &a);
    EXPECT_EQ(result->hit.volume, &a);
    EXPECT_FLOAT_EQ(query->m_closestT, 0.2f);
    EXPECT_FALSE(query->IsFinished());
}

TEST_F(LineQueryTest, MoreInputsThanPendingSlotsAreAllTested)
{
    std::vector<SphereVolume> spheres;
    for (int i = 0; i < 7; ++i)
        spheres.push_back(MakeSphere(float(2 * i - 6), 0, 0, 0.5f));
    std::vector<Volume*> inputs;
    for (SphereVolume& s : spheres)
        inputs.push_back(&s);
    VolumeLineQuery* query = Make(2, 2, 3);
    query->Begin(inputs.data(), nullptr, 7, kStart, kEnd, 0);
    std::vector<const Volume*> hit;
    for (int pass = 0; pass < 20 && !query->IsFinished(); ++pass)
    {
        const uint32_t n = query->GetAllIntersections();
        for (uint32_t i = 0; i < n; ++i)
        {
            hit.push_back(query->m_results[i].m_primitive);
            // Each result names the input it came from, also when later inputs were queued.
            EXPECT_EQ(query->m_results[i].hit.volume, query->m_results[i].m_primitive);
        }
    }
    EXPECT_TRUE(query->IsFinished());
    std::sort(hit.begin(), hit.end());
    std::vector<const Volume*> all(inputs.begin(), inputs.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(hit, all);
}

TEST_F(LineQueryTest, EachResultNamesItsOwnInputWhenTwoAreQueued)
{
    SphereVolume a = MakeSphere(-5, 0, 0, 1), b = MakeSphere(5, 0, 0, 1);
    Volume* inputs[] = {&a, &b};
    VolumeLineQuery* query = Make(2, 4, 4);
    query->Begin(inputs, nullptr, 2, kStart, kEnd, 0);
    ASSERT_EQ(query->GetAllIntersections(), 2u);
    EXPECT_EQ(query->m_results[0].m_primitive, &b);
    EXPECT_EQ(query->m_results[0].hit.volume, &b);
    EXPECT_EQ(query->m_results[1].m_primitive, &a);
    EXPECT_EQ(query->m_results[1].hit.volume, &a);
}

TEST_F(LineQueryTest, NearestKeepsTheFirstOfEqualHits)
{
    SphereVolume a = MakeSphere(0, 0, 0, 1), b = MakeSphere(0, 0, 0, 1), c = MakeSphere(5, 0, 0, 1);
    Volume* inputs[] = {&c, &a, &b};
    VolumeLineQuery* query = Make(2, 1, 1);
    query->Begin(inputs, nullptr, 3, kStart, kEnd, 0);
    VolumeLineQueryResult* result = query->GetNearestIntersection();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->m_primitive, &a);
    EXPECT_EQ(result->hit.volume, &a);
    EXPECT_FLOAT_EQ(result->hit.t, 0.45f);
    EXPECT_TRUE(query->IsFinished());

    SphereVolume off = MakeSphere(0, 5, 0, 1);
    Volume* misses[] = {&off};
    query->Begin(misses, nullptr, 1, kStart, kEnd, 0);
    EXPECT_EQ(query->GetNearestIntersection(), nullptr);
}

TEST_F(LineQueryTest, AggregatePartsResumeAcrossPasses)
{
    auto provider = MakeRowProvider(9);
    AggregateVolume aggregate(provider.get());
    const Matrix44Affine shift = Translation(-4, 0, 0);
    SphereVolume before = MakeSphere(-8, 0, 0, 0.5f);
    Volume* inputs[] = {&before, &aggregate};
    const Matrix44Affine* transforms[] = {nullptr, &shift};
    VolumeLineQuery* query = Make(1, 2, 2);
    query->Begin(inputs, transforms, 2, kStart, kEnd, 0);
    std::vector<uint32_t> tags;
    std::vector<const Volume*> named;
    for (int pass = 0; pass < 50 && !query->IsFinished(); ++pass)
    {
        const uint32_t n = query->GetAllIntersections();
        for (uint32_t i = 0; i < n; ++i)
        {
            tags.push_back(query->m_results[i].m_tag);
            named.push_back(query->m_results[i].hit.volume);
        }
    }
    EXPECT_TRUE(query->IsFinished());
    std::vector<uint32_t> sorted = tags;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    for (size_t i = 0; i < tags.size(); ++i)
        EXPECT_EQ(named[i], tags[i] == 0 ? static_cast<const Volume*>(&before) : &aggregate);
    // The provider saw the aggregate's placement combined with the input's transform.
    ASSERT_FALSE(provider->lineTransforms.empty());
    EXPECT_GT(provider->lineCalls, 1u);
}

} // namespace

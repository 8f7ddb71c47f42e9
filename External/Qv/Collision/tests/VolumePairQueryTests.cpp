#include "QueryTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace querytest;

namespace
{

class PairQueryTest : public ::testing::Test
{
protected:
    void SetUp() override { RegisterVolumeTypes(); }

    VolumePairQuery* Make(uint32_t maxStack, uint32_t maxPairs)
    {
        m_block = AllocateBlock(VolumePairQuery::GetMemoryRequirement(maxStack, maxPairs));
        VolumePairQuery* query =
            VolumePairQuery::InitializeInMemory(MemoryBlock(m_block.get()), maxStack, maxPairs);
        query->m_transforms = nullptr;
        query->m_volumeTransform = nullptr;
        query->m_nextVolume = 0;
        return query;
    }

    Block m_block;
};

TEST_F(PairQueryTest, InitialisationAndLayout)
{
    VolumePairQuery* query = Make(2, 5);
    EXPECT_EQ(query->m_pairBufferSize, 5u);
    EXPECT_EQ(query->m_contactCapacity, 5u);
    EXPECT_FLOAT_EQ(query->m_snapCosineLimit, -1.0f);
    EXPECT_FLOAT_EQ(query->m_coneSlack, 0.0f);
    EXPECT_EQ(query->m_groupExclusion, nullptr);
    auto* base = static_cast<uint8_t*>(m_block.get());
    EXPECT_EQ(reinterpret_cast<uint8_t*>(query->m_queryA), base + sizeof(VolumePairQuery));
    EXPECT_LT(reinterpret_cast<uint8_t*>(query->m_queryA),
              reinterpret_cast<uint8_t*>(query->m_queryB));
    EXPECT_LT(reinterpret_cast<uint8_t*>(query->m_queryB),
              reinterpret_cast<uint8_t*>(query->m_pairBuffer));
    EXPECT_LE(reinterpret_cast<uint8_t*>(query->m_instances) + 6 * 176,
              base + VolumePairQuery::GetMemoryRequirement(2, 5).size + 6 * 176);
    EXPECT_EQ(query->m_queryA->m_resultCapacity, 5u);
    EXPECT_EQ(VolumePairQuery::InitializeInMemory(MemoryBlock(), 2, 5), nullptr);
}

TEST_F(PairQueryTest, OneMarginOfGapIsAllowed)
{
    // Boxes [-1, 1] and [1.5, 3.5] along x: 0.5 apart.
    SphereVolume list = MakeSphere(0, 0, 0, 1);
    SphereVolume volume = MakeSphere(2.5f, 0, 0, 1);
    Volume* volumes[] = {&list};
    VolumePairQuery* query = Make(2, 4);
    query->m_volumes = volumes;
    query->m_numVolumes = 1;
    query->m_volume = &volume;
    query->m_margin = 0.5f;
    ASSERT_EQ(query->FindPairs(), 1u);
    EXPECT_EQ(query->m_groupCount, 1u);
    EXPECT_EQ(query->GetPairCountOfGroup(0), 1u);
    // Equal box volumes: the list volume is the small side and heads the group.
    EXPECT_EQ(query->GetHeadFlag(0), 0u);
    EXPECT_EQ(query->GetGroupHead(0)->m_volume, &list);
    EXPECT_EQ(query->GetGroupPair(0, 0)->m_volume, &volume);
    EXPECT_EQ(query->m_nextVolume, 1u);

    query->m_nextVolume = 0;
    query->m_margin = 0.4f;
    EXPECT_EQ(query->FindPairs(), 0u);
    EXPECT_EQ(query->m_groupCount, 0u);
}

TEST_F(PairQueryTest, ALargerListVolumeMakesTheHeadTheVolumesPart)
{
    SphereVolume list = MakeSphere(0, 0, 0, 2);
    SphereVolume volume = MakeSphere(2.5f, 0, 0, 1);
    Volume* volumes[] = {&list};
    VolumePairQuery* query = Make(2, 4);
    query->m_volumes = volumes;
    query->m_numVolumes = 1;
    query->m_volume = &volume;
    query->m_margin = 0.0f;
    ASSERT_EQ(query->FindPairs(), 1u);
    EXPECT_EQ(query->GetHeadFlag(0), 1u);
    EXPECT_EQ(query->GetGroupHead(0)->m_volume, &volume);
    EXPECT_EQ(query->GetGroupPair(0, 0)->m_volume, &list);
}

TEST_F(PairQueryTest, AnExclusionBitSuppressesThePair)
{
    SphereVolume list = MakeSphere(0, 0, 0, 1);
    SphereVolume volume = MakeSphere(0.5f, 0, 0, 1);
    list.SetGroup(1);
    volume.SetGroup(2);
    Volume* volumes[] = {&list};
    // Width 4: the pair (head group 1, pair group 2) is bit 6.
    uint32_t words[] = {0, 4, 0, 1u << 6};
    const VolumePairQuery::GroupExclusionTable table{words};
    VolumePairQuery* query = Make(2, 4);
    query->m_volumes = volumes;
    query->m_numVolumes = 1;
    query->m_volume = &volume;
    query->m_margin = 0.0f;
    query->m_groupExclusion = &table;
    EXPECT_EQ(query->FindPairs(), 0u);
    // The head's group is the row: the reversed bit excludes nothing here.
    words[3] = 1u << 9;
    query->m_nextVolume = 0;
    EXPECT_EQ(query->FindPairs(), 1u);
}

TEST_F(PairQueryTest, TwoUnitsHoldOneGroupOfOnePair)
{
    SphereVolume a = MakeSphere(0, 0, 0, 1), b = a, c = a;
    SphereVolume volume = MakeSphere(0.5f, 0, 0, 1);
    Volume* volumes[] = {&a, &b, &c};
    VolumePairQuery* query = Make(2, 4);
    query->m_pairBufferSize = 2;
    query->m_volumes = volumes;
    query->m_numVolumes = 3;
    query->m_volume = &volume;
    query->m_margin = 0.0f;
    EXPECT_EQ(query->FindPairs(), 1u);
    EXPECT_EQ(query->m_groupCount, 1u);
    EXPECT_EQ(query->m_nextVolume, 1u);
    query->m_pairBufferSize = 1;
    EXPECT_EQ(query->FindPairs(), 0u);
    EXPECT_EQ(query->m_nextVolume, 1u);
}

TEST_F(PairQueryTest, ACallEndsAfterTheFirstListVolumeWithGroups)
{
    SphereVolume far = MakeSphere(50, 0, 0, 1);
    SphereVolume a = MakeSphere(0, 0, 0, 1);
    SphereVolume b = MakeSphere(1, 0, 0, 1);
    SphereVolume volume = MakeSphere(0.5f, 0, 0, 1);
    Volume* volumes[] = {&far, &a, &b};
    VolumePairQuery* query = Make(2, 16);
    query->m_volumes = volumes;
    query->m_numVolumes = 3;
    query->m_volume = &volume;
    query->m_margin = 0.0f;
    std::vector<const Volume*> heads;
    for (int call = 0; call < 5 && query->m_nextVolume < query->m_numVolumes; ++call)
    {
        const uint32_t pairs = query->FindPairs();
        uint32_t group = 0;
        for (uint32_t g = 0; g < query->m_groupCount; ++g, group = query->GetNextGroup(group))
        {
            // Every group of a call still refers to its own list volume's results.
            heads.push_back(query->GetGroupHead(group)->m_volume);
            EXPECT_EQ(query->GetGroupPair(group, 0)->m_volume, &volume);
        }
        if (pairs != 0)
        {
            EXPECT_EQ(query->m_groupCount, 1u);
        }
    }
    EXPECT_EQ(heads, (std::vector<const Volume*>{&a, &b}));
    EXPECT_EQ(query->m_nextVolume, 3u);
}

TEST_F(PairQueryTest, AggregatePartsPairWithinTheMargin)
{
    auto provider = MakeRowProvider(8);
    AggregateVolume aggregate(provider.get());
    SphereVolume volume = MakeSphere(3, 0.55f, 0, 0.25f); // box y in [0.3, 0.8]
    Volume* volumes[] = {&aggregate};
    VolumePairQuery* query = Make(2, 16);
    query->m_volumes = volumes;
    query->m_numVolumes = 1;
    query->m_volume = &volume;
    query->m_margin = 0.1f;
    ASSERT_EQ(query->FindPairs(), 1u);
    EXPECT_EQ(query->GetHeadFlag(0), 1u);
    EXPECT_EQ(query->GetGroupHead(0)->m_volume, &volume);
    EXPECT_EQ(query->GetGroupPair(0, 0)->m_tag, 4u); // part 3
}

} // namespace

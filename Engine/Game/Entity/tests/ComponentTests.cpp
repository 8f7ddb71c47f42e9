// Component blocks: records in pre-order, removal with compaction, chain notification, flags
// packed into the record bits and aggregated over subtrees, world transforms and bounds.
#include "TestEntities.h"

#include "Engine/Core/Math/Transform.h"
#include "Engine/Entity/SpatialTransforms.h"

#include <gtest/gtest.h>

#include <cfloat>

namespace km::game::test
{
namespace
{

struct Tree : ::testing::Test
{
    std::vector<std::string> log;
    ComponentBlock* block = nullptr;
    TestComponent* c[5] = {};

    // A(B(C), D), E
    void SetUp() override
    {
        block = makeBlock(8);
        ComponentCreationParams params;
        params.block = block;
        const char* names[5] = {"A", "B", "C", "D", "E"};
        for (uint32_t i = 0; i < 5; ++i)
        {
            params.classId = uint16_t(100 + i);
            c[i] = make<TestComponent>(params, &log, names[i]);
        }
        const uint8_t depths[5] = {0, 1, 2, 1, 0};
        ASSERT_TRUE(block->setTreeFromDepths(depths, 5));
    }
    void TearDown() override
    {
        for (uint32_t i = 0; i < block->m_count; i += block->record(i).subtreeSize + 1u)
            Component::destroy(block->record(i).component);
        g_defaultAllocator.free(block);
    }
};

TEST_F(Tree, RecordsStartAsWrittenAndFollowPreOrder)
{
    EXPECT_EQ(block->m_count, 5);
    EXPECT_EQ(block->m_capacity, 8);
    EXPECT_EQ(block->m_attached, 0);
    const uint8_t parents[5] = {0xff, 0, 1, 0, 0xff};
    const uint8_t subtrees[5] = {3, 1, 0, 0, 0};
    for (uint32_t i = 0; i < 5; ++i)
    {
        const ComponentRecord& r = block->record(i);
        EXPECT_EQ(r.component, c[i]);
        EXPECT_EQ(c[i]->index(), i);
        EXPECT_EQ(r.object, 0u);
        EXPECT_EQ(r.state, 0x1000);
        EXPECT_EQ(r.classId, 100 + i);
        EXPECT_EQ(r.reserved, 0xff);
        EXPECT_EQ(r.flags, 0);
        EXPECT_EQ(r.parent, parents[i]) << i;
        EXPECT_EQ(r.subtreeSize, subtrees[i]) << i;
        EXPECT_FALSE(c[i]->isEnabled());
    }
}

TEST(ComponentBlockTest, RefusesTreesThatDoNotFit)
{
    void* small = g_defaultAllocator.alloc(16, 16);
    EXPECT_EQ(ComponentBlock::init(small, 256, nullptr), nullptr);
    g_defaultAllocator.free(small);
    ComponentBlock* block = makeBlock(4);
    const uint8_t jump[3] = {0, 2, 1};
    const uint8_t notTop[2] = {1, 0};
    const uint8_t five[5] = {0, 0, 0, 0, 0};
    EXPECT_FALSE(block->setTreeFromDepths(jump, 3));
    EXPECT_FALSE(block->setTreeFromDepths(notTop, 2));
    EXPECT_FALSE(block->setTreeFromDepths(five, 5));
    EXPECT_TRUE(block->setTreeFromDepths(five, 4));
    g_defaultAllocator.free(block);
}

TEST_F(Tree, RemovingASubtreeCompactsAndFixesLaterParents)
{
    log.clear();
    Component::removeComponent(c[1]);
    const std::vector<std::string> expected = {"pre B", "~B",        "pre C",
                                               "~C",    "moved D 3", "moved E 4"};
    EXPECT_EQ(log, expected);
    ASSERT_EQ(block->m_count, 3);
    EXPECT_EQ(block->record(0).subtreeSize, 1);
    EXPECT_EQ(block->record(1).component, c[3]);
    EXPECT_EQ(block->record(1).parent, 0);
    EXPECT_EQ(block->record(2).component, c[4]);
    EXPECT_EQ(block->record(2).parent, 0xff);
    EXPECT_EQ(c[3]->index(), 1u);
    EXPECT_EQ(c[4]->index(), 2u);
}

TEST_F(Tree, RemovingTheLastTopLevelComponentMovesNothing)
{
    log.clear();
    Component::removeComponent(c[4]);
    EXPECT_EQ(block->m_count, 4);
    const std::vector<std::string> expected = {"pre E", "~E"};
    EXPECT_EQ(log, expected);
}

TEST_F(Tree, AnEnabledComponentIsDisabledBeforeItGoes)
{
    c[3]->m_status |= ComponentStatus_Enabled;
    log.clear();
    Component::removeComponent(c[3]);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], "D disable+");
}

TEST_F(Tree, NotifyChainReachesTheComponentOrItsTopLevelAncestor)
{
    log.clear();
    c[2]->notifyChain(0, false);
    c[2]->notifyChain(0, true);
    c[0]->notifyChain(0, true);
    c[4]->notifyChain(0, true);
    const std::vector<std::string> expected = {"C chain+", "A chain+", "A chain+", "E chain+"};
    EXPECT_EQ(log, expected);
}

TEST_F(Tree, ForwardingReachesFlaggedDescendantsOnly)
{
    c[2]->enableForwarding();
    c[4]->enableForwarding();
    log.clear();
    c[0]->forwardToDescendants(7);
    const std::vector<std::string> expected = {"C forwarded+"};
    EXPECT_EQ(log, expected);
}

TEST(ComponentFlagsTest, FiveBitValuesPackIntoTheTabledBits)
{
    for (uint32_t v = 0; v < 32; ++v)
    {
        ComponentRecord r{};
        r.state = 0xff00;
        r.flags = 0xfc;
        packOwnFlags(r, v);
        EXPECT_EQ(readOwnFlags(r), v);
        EXPECT_EQ(readSubtreeFlags(r), 0u);
        EXPECT_EQ(r.state & 0xff00, 0xff00);
        EXPECT_EQ(r.flags & 0xfc, 0xfc);
        const uint16_t own = uint16_t(((v & 1) ? 0x2 : 0) | ((v & 2) ? 0x8 : 0) |
                                      ((v & 8) ? 0x20 : 0) | ((v & 16) ? 0x80 : 0));
        EXPECT_EQ(r.state & 0xff, own);
        EXPECT_EQ((r.flags & 0x2) != 0, (v & 4) != 0);
        packSubtreeFlags(r, v);
        EXPECT_EQ(readSubtreeFlags(r), v);
        EXPECT_EQ(r.state & 0xff, own | (own >> 1));
        EXPECT_EQ((r.flags & 0x1) != 0, (v & 4) != 0);
    }
}

struct Flags : Tree
{
    PassEntity* entity = nullptr;
    void SetUp() override
    {
        Tree::SetUp();
        EntityCreationInfo info;
        entity = make<PassEntity>(info, nullptr, 0u, nullptr, block);
    }
    void TearDown() override
    {
        Tree::TearDown();
        Entity::destroy(entity);
    }
};

TEST_F(Flags, AForcedPassRequeriesAllAndNotifiesOnlyChangedBits)
{
    c[0]->own = 1;
    c[1]->own = 2;
    c[2]->own = 16;
    c[3]->own = 4;
    entity->updateComponentFlags(true);
    // E's own value was 0 and stays 0: nothing to tell.
    const std::vector<std::string> expected = {"C f4+", "B f1+", "D f2+", "A f0+"};
    EXPECT_EQ(log, expected);
    // A top-level record keeps its own flags joined with its subtree's; nested records keep the
    // union of their descendants.
    EXPECT_EQ(readSubtreeFlags(block->record(0)), 1u | 2u | 16u | 4u);
    EXPECT_EQ(readSubtreeFlags(block->record(1)), 16u);
    log.clear();
    entity->updateComponentFlags(true);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(readSubtreeFlags(block->record(0)), 23u);
}

TEST_F(Flags, AChangeRisesUntilAUnionStaysAndTellsTheOwnerAtTheTop)
{
    c[1]->own = 2;
    c[2]->own = 16;
    c[3]->own = 2;
    entity->updateComponentFlags(true);
    const uint32_t before = entity->flagsChanged;
    log.clear();
    c[2]->own = 0;
    c[2]->updateFlags(false);
    EXPECT_EQ(log, std::vector<std::string>{"C f4-"});
    EXPECT_EQ(readSubtreeFlags(block->record(1)), 0u);
    EXPECT_EQ(readSubtreeFlags(block->record(0)), 2u);
    EXPECT_EQ(entity->flagsChanged, before + 1);
    // D's own change leaves A's union as it was: the rise stops without telling the owner.
    c[3]->own = 0;
    c[3]->updateFlags(false);
    EXPECT_EQ(readSubtreeFlags(block->record(0)), 2u);
    EXPECT_EQ(entity->flagsChanged, before + 1);
}

TEST_F(Flags, ABoundaryNeitherContributesNorPropagatesButTellsTheOwner)
{
    block->record(3).flags |= ComponentFlag_Boundary;
    c[3]->own = 8;
    entity->updateComponentFlags(true);
    EXPECT_EQ(readSubtreeFlags(block->record(0)), 0u);
    const uint32_t before = entity->flagsChanged;
    c[3]->own = 16;
    c[3]->updateFlags(false);
    EXPECT_EQ(readSubtreeFlags(block->record(0)), 0u);
    EXPECT_EQ(entity->flagsChanged, before + 1);
}

TEST_F(Flags, WorldTransformsComposeFromTheEntityDown)
{
    block->localTransforms()[0] = translation(1, 0, 0);
    block->localTransforms()[1] = makeRotationYMatrix(1.0f);
    block->localTransforms()[2] = translation(0, 0, 3);
    entity->setTransform(translation(10, 0, 0));
    entity->updateComponentWorldTransforms();
    const LinearTransform a = multiplyTransforms(translation(1, 0, 0), translation(10, 0, 0));
    const LinearTransform b = multiplyTransforms(makeRotationYMatrix(1.0f), a);
    const LinearTransform expectC = multiplyTransforms(translation(0, 0, 3), b);
    const LinearTransform& gotC = block->worldTransforms()[2];
    EXPECT_FLOAT_EQ(gotC.trans.x, expectC.trans.x);
    EXPECT_FLOAT_EQ(gotC.trans.y, expectC.trans.y);
    EXPECT_FLOAT_EQ(gotC.trans.z, expectC.trans.z);
    EXPECT_FLOAT_EQ(block->worldTransforms()[4].trans.x, 10.0f);
}

TEST_F(Flags, DeferredRecordsOnlyMarkAPendingNotification)
{
    block->record(2).flags |= ComponentFlag_TransformListener;
    block->record(1).flags |= ComponentFlag_TransformListener;
    log.clear();
    c[1]->setLocalTransform(translation(0, 1, 0));
    const std::vector<std::string> now = {"B moved-now+", "C moved-now+"};
    EXPECT_EQ(log, now);
    EXPECT_EQ(block->record(1).state & ComponentState_DeferredNotify, 0);
    log.clear();
    block->record(1).state |= ComponentState_DeferredNotify;
    c[1]->setLocalTransform(translation(0, 2, 0));
    EXPECT_TRUE(log.empty());
    EXPECT_NE(block->record(1).state & ComponentState_NotifyPending, 0);
    EXPECT_FLOAT_EQ(block->worldTransforms()[2].trans.y, 2.0f);
}

TEST_F(Flags, BoundsWithoutAnyAreTheZeroBox)
{
    AxisAlignedBox box;
    c[0]->computeLocalBounds(&box);
    for (float v : {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z})
        EXPECT_EQ(v, 0.0f);
    entity->getLocalBounds(&box);
    for (float v : {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z})
        EXPECT_EQ(v, 0.0f);
}

TEST_F(Flags, BoundsGatherSubtreesAndFillGroupCaches)
{
    const AxisAlignedBox unit{Vec3{-1, -1, -1, 0}, Vec3{1, 1, 1, 0}};
    block->localTransforms()[1] = translation(0, 2, 0);
    entity->updateComponentWorldTransforms();
    c[0]->hasBounds = true;
    c[0]->bounds = unit;
    c[1]->hasBounds = true;
    c[1]->bounds = unit;
    c[2]->hasBounds = true;
    c[2]->bounds = unit;
    block->record(0).state |= ComponentState_HasBounds;
    block->record(1).state |= ComponentState_HasBounds;
    block->record(2).state |= ComponentState_HasBounds;
    AxisAlignedBox box;
    c[0]->computeLocalBounds(&box);
    EXPECT_FLOAT_EQ(box.min.y, -1.0f);
    EXPECT_FLOAT_EQ(box.max.y, 3.0f);

    c[1]->enableBoundsCache();
    c[1]->setBoundsGroup(true);
    EXPECT_NE(block->record(0).state & ComponentState_BoundsStale, 0);
    c[0]->computeLocalBounds(&box);
    EXPECT_FLOAT_EQ(box.min.y, -1.0f);
    EXPECT_FLOAT_EQ(box.max.y, 3.0f);
    EXPECT_EQ(block->record(1).state & ComponentState_BoundsStale, 0);
    // The group's cache holds its descendants in its own frame; its own bounds join later.
    EXPECT_FLOAT_EQ(c[1]->cache.min.y, -1.0f);
    EXPECT_FLOAT_EQ(c[1]->cache.max.y, 1.0f);
    const uint16_t state = block->record(1).state;
    c[1]->setBoundsGroup(true);
    EXPECT_EQ(block->record(1).state, state);

    const uint32_t before = entity->boundsChanged;
    c[2]->invalidateBounds();
    EXPECT_NE(block->record(1).state & ComponentState_BoundsStale, 0);
    EXPECT_EQ(entity->boundsChanged, before + 1);

    entity->getLocalBounds(&box);
    EXPECT_FLOAT_EQ(box.max.y, 3.0f);
}

TEST(ComponentTransformTest, TheDeepestTreeABlockHoldsIsWalkedWhole)
{
    ComponentBlock* block = makeBlock(kMaxComponentRecords);
    ComponentCreationParams params;
    params.block = block;
    std::vector<TestComponent*> chain;
    uint8_t depths[kMaxComponentRecords];
    for (uint32_t i = 0; i < kMaxComponentRecords; ++i)
    {
        chain.push_back(make<TestComponent>(params, nullptr, "n"));
        depths[i] = uint8_t(i);
        block->localTransforms()[i] = translation(1, 0, 0);
    }
    ASSERT_TRUE(block->setTreeFromDepths(depths, kMaxComponentRecords));
    EXPECT_EQ(block->record(0).subtreeSize, 254);
    chain[0]->updateWorldTransform();
    EXPECT_FLOAT_EQ(block->worldTransforms()[254].trans.x, 255.0f);
    Component::destroy(chain[0]);
    g_defaultAllocator.free(block);
}

} // namespace
} // namespace km::game::test

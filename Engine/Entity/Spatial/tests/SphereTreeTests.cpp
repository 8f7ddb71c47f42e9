#include "Engine/Entity/Spatial/SphereTree.h"

#include "Engine/Core/Memory/EngineHeap.h"
#include "SpatialTestEntity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace km
{
namespace
{

using test::TestSpatialEntity;

Vec3 v3(float x, float y, float z)
{
    return Vec3{x, y, z, 0};
}

bool encloses(const Sphere& outer, const Sphere& inner)
{
    double dx = double(outer.centre.x) - inner.centre.x;
    double dy = double(outer.centre.y) - inner.centre.y;
    double dz = double(outer.centre.z) - inner.centre.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz) + inner.radius <= double(outer.radius);
}

Sphere sphereOf(const SphereTreeNode& n)
{
    return Sphere{v3(n.centre[0], n.centre[1], n.centre[2]), n.radius};
}

// Every inner node encloses its children, links agree both ways, heights add up.
void checkTree(const SphereTree& tree)
{
    if (tree.root() == -1)
        return;
    EXPECT_EQ(tree.parent(tree.root()), -1);
    EXPECT_EQ(tree.countNodes(tree.root()), tree.nodeCount());
    std::vector<int32_t> stack{tree.root()};
    while (!stack.empty())
    {
        int32_t i = stack.back();
        stack.pop_back();
        const SphereTreeNode& n = tree.node(i);
        if (n.flags & SphereTreeNode_Leaf)
            continue;
        int32_t l = tree.left(i), r = tree.right(i);
        EXPECT_EQ(tree.parent(l), i);
        EXPECT_EQ(tree.parent(r), i);
        EXPECT_TRUE(encloses(sphereOf(n), sphereOf(tree.node(l)))) << i;
        EXPECT_TRUE(encloses(sphereOf(n), sphereOf(tree.node(r)))) << i;
        EXPECT_EQ(n.height, 1 + std::max(tree.node(l).height, tree.node(r).height));
        EXPECT_EQ(n.radiusHalf, std::max(tree.node(l).radiusHalf, tree.node(r).radiusHalf));
        stack.push_back(l);
        stack.push_back(r);
    }
}

TEST(MergeSpheres, Cases)
{
    // Same centre: that centre, the larger radius.
    Sphere s = mergeSpheres({v3(1, 2, 3), 1.0f}, {v3(1, 2, 3), 4.0f});
    EXPECT_EQ(s.centre.x, 1.0f);
    EXPECT_EQ(s.radius, 4.0f);
    // One inside the other: the outer one.
    s = mergeSpheres({v3(0, 0, 0), 1.0f}, {v3(0.5f, 0, 0), 5.0f});
    EXPECT_EQ(s.centre.x, 0.5f);
    EXPECT_EQ(s.radius, 5.0f);
    // Apart: the worked example (0,0,0) r1 and (10,0,0) r1 -> (5,0,0) r6.
    s = mergeSpheres({v3(0, 0, 0), 1.0f}, {v3(10, 0, 0), 1.0f});
    EXPECT_NEAR(s.centre.x, 5.0f, 1e-5f);
    EXPECT_NEAR(s.radius, 6.0f, 1e-5f);
}

TEST(MergeSpheres, AlwaysEnclosesBothOnRandomInputs)
{
    // An approximate reciprocal square root without refinement leaves parents smaller than their
    // children by up to about 1/4096 of the distance; the merge must enclose exactly.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> pos(-5000.0f, 5000.0f);
    std::uniform_real_distribution<float> rad(0.0f, 600.0f);
    for (int i = 0; i < 20000; ++i)
    {
        Sphere a{v3(pos(rng), pos(rng), pos(rng)), rad(rng)};
        Sphere b{v3(pos(rng), pos(rng), pos(rng)), rad(rng)};
        Sphere m = mergeSpheres(a, b);
        ASSERT_TRUE(encloses(m, a)) << i;
        ASSERT_TRUE(encloses(m, b)) << i;
    }
}

struct TreeFixture : ::testing::Test
{
    SphereTree tree{&g_defaultAllocator};
    std::vector<std::unique_ptr<TestSpatialEntity>> entities;

    int32_t add(float x, float y, float z, float r, uint32_t shapes = 0)
    {
        entities.push_back(std::make_unique<TestSpatialEntity>());
        entities.back()->place(x, y, z, 1);
        return tree.insertEntity(v3(x, y, z), r, entities.back().get(), shapes);
    }
};

TEST_F(TreeFixture, FirstInsertIsRootLeafSecondMakesEnclosingInnerNode)
{
    int32_t a = add(0, 0, 0, 1);
    EXPECT_EQ(tree.root(), a);
    EXPECT_EQ(tree.nodeCount(), 1u);
    EXPECT_EQ(tree.capacity(), 64u);
    EXPECT_TRUE(tree.node(a).flags & SphereTreeNode_Leaf);
    EXPECT_EQ(tree.node(a).entity(), entities[0].get());
    EXPECT_EQ(tree.node(a).classId, SpatialEntity::s_typeInfo.getClassId());

    int32_t b = add(10, 0, 0, 2);
    EXPECT_EQ(tree.nodeCount(), 3u);
    int32_t root = tree.root();
    EXPECT_NE(root, a);
    EXPECT_EQ(tree.left(root), a);
    EXPECT_EQ(tree.right(root), b);
    EXPECT_EQ(tree.node(root).height, 1u);
    EXPECT_NEAR(tree.node(root).radius, 6.5f, 1e-4f);
    checkTree(tree);
}

TEST_F(TreeFixture, ArrayGrowsBy64WithValidLinks)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-1000.0f, 1000.0f);
    for (int i = 0; i < 33; ++i)
        add(pos(rng), pos(rng), pos(rng), 3);
    // 33 leaves + 32 inner nodes: the 65th node grows the array.
    EXPECT_EQ(tree.taken(), 65u);
    EXPECT_EQ(tree.capacity(), 128u);
    for (int i = 0; i < 300; ++i)
        add(pos(rng), pos(rng), pos(rng), 3);
    EXPECT_EQ(tree.capacity() % 64, 0u);
    EXPECT_EQ(tree.countLeaves(tree.root()), 333u);
    checkTree(tree);
}

TEST_F(TreeFixture, RemoveWithRefitKeepsTreeSoundAndShapeTotal)
{
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> pos(-500.0f, 500.0f);
    std::vector<int32_t> leaves;
    for (int i = 0; i < 100; ++i)
        leaves.push_back(add(pos(rng), pos(rng), pos(rng), 2, 3));
    EXPECT_EQ(tree.shapeTotal(), 300u);
    for (int i = 0; i < 100; i += 2)
        tree.removeLeaf(leaves[i], 3, true);
    EXPECT_EQ(tree.shapeTotal(), 150u);
    EXPECT_EQ(tree.countLeaves(tree.root()), 50u);
    EXPECT_EQ(tree.nodeCount(), 99u);
    checkTree(tree);
    for (int i = 1; i < 100; i += 2)
        tree.removeLeaf(leaves[i], 3, true);
    EXPECT_EQ(tree.root(), -1);
    EXPECT_EQ(tree.nodeCount(), 0u);
    EXPECT_EQ(tree.taken(), 0u);
}

TEST_F(TreeFixture, LeafLeavingItsParentIsReinsertedOneUnitFatter)
{
    int32_t a = add(0, 0, 0, 1);
    add(10, 0, 0, 1);
    // The parent is (5, 0, 0) radius 6: one unit towards its centre stays inside.
    tree.updateLeaf(a, v3(1, 0, 0), 1.0f);
    EXPECT_FLOAT_EQ(tree.node(a).radius, 1.0f); // still inside its parent
    tree.updateLeaf(a, v3(500, 500, 0), 1.0f);
    EXPECT_FLOAT_EQ(tree.node(a).radius, 2.0f);
    checkTree(tree);
    EXPECT_EQ(tree.countLeaves(tree.root()), 2u);
    EXPECT_TRUE(encloses(sphereOf(tree.node(tree.root())), Sphere{v3(500, 500, 0), 2.0f}));
}

TEST_F(TreeFixture, DetachedLeafIgnoresUpdatesAndVisits)
{
    int32_t a = add(0, 0, 0, 1);
    add(10, 0, 0, 1);
    tree.setDetached(a, true);
    tree.updateLeaf(a, v3(100, 0, 0), 1.0f);
    EXPECT_EQ(tree.node(a).centre[0], 0.0f);
    std::vector<SpatialEntity*> seen;
    SpatialVisitor visitor;
    visitor.userData = &seen;
    visitor.callback = [](SpatialEntity* e, void* user)
    {
        static_cast<std::vector<SpatialEntity*>*>(user)->push_back(e);
        return true;
    };
    tree.visit(visitor);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], entities[1].get());
}

TEST_F(TreeFixture, VisitStopsWhenCallbackSaysSo)
{
    for (int i = 0; i < 10; ++i)
        add(float(i * 10), 0, 0, 1);
    int calls = 0;
    SpatialVisitor visitor;
    visitor.userData = &calls;
    visitor.callback = [](SpatialEntity*, void* user) { return ++*static_cast<int*>(user) < 3; };
    tree.visit(visitor);
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(visitor.stop);
}

TEST_F(TreeFixture, MovingLeavesCarryVelocityHalvesUpward)
{
    entities.push_back(std::make_unique<TestSpatialEntity>());
    entities.back()->physics = true;
    entities.back()->velocity = v3(3, 4, 0);
    int32_t moving = tree.insertEntity(v3(0, 0, 0), 1, entities.back().get(), 0);
    entities.push_back(std::make_unique<TestSpatialEntity>());
    entities.back()->physics = true;
    entities.back()->motionByte = 0x23; // kept still
    int32_t still = tree.insertEntity(v3(5, 0, 0), 1, entities.back().get(), 0);
    EXPECT_TRUE(tree.node(moving).flags & SphereTreeNode_Moving);
    EXPECT_FALSE(tree.node(still).flags & SphereTreeNode_Moving);
    EXPECT_EQ(sphereTreeHalfToFloat(tree.node(tree.root()).velocityHalf), 5.0f);
}

TEST_F(TreeFixture, BuildFromLeavesPairsSmallestFirstAndTiesInPairOrder)
{
    // Four leaves on a line at equal spacing: pairs (0,1), (1,2) and (2,3) tie; (0,1) wins.
    std::vector<int32_t> idx;
    for (int i = 0; i < 4; ++i)
    {
        int32_t n = tree.allocNode();
        SphereTreeNode& node = tree.node(n);
        node.centre[0] = float(i * 4);
        node.radius = 1.0f;
        node.flags = SphereTreeNode_Leaf;
        idx.push_back(n);
    }
    std::vector<int32_t> list = idx;
    int32_t root = tree.buildFromLeaves(list.data(), 4);
    ASSERT_NE(root, -1);
    // The first inner node joins leaves 0 and 1.
    int32_t first = tree.parent(idx[0]);
    EXPECT_EQ(tree.parent(idx[1]), first);
    EXPECT_EQ(tree.left(first), idx[0]);
    EXPECT_EQ(tree.right(first), idx[1]);
    EXPECT_EQ(tree.parent(idx[2]), tree.parent(idx[3]));
    EXPECT_EQ(tree.root(), root);
    EXPECT_EQ(tree.countLeaves(root), 4u);
}

TEST_F(TreeFixture, AssignmentCopiesAsOneBlockAndKeepsLinks)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> pos(-100.0f, 100.0f);
    for (int i = 0; i < 40; ++i)
        add(pos(rng), pos(rng), pos(rng), 1, 2);
    SphereTree copy(&g_defaultAllocator);
    copy = tree;
    EXPECT_EQ(copy.root(), tree.root());
    EXPECT_EQ(copy.nodeCount(), tree.nodeCount());
    EXPECT_EQ(copy.shapeTotal(), tree.shapeTotal());
    EXPECT_EQ(std::memcmp(copy.nodes(), tree.nodes(), tree.capacity() * sizeof(SphereTreeNode)), 0);
    checkTree(copy);

    // A larger target keeps its array; its extra nodes join the free list.
    SphereTree big(&g_defaultAllocator);
    for (int i = 0; i < 200; ++i)
        big.allocNode();
    const uint32_t bigCapacity = big.capacity();
    big = tree;
    EXPECT_EQ(big.capacity(), bigCapacity);
    checkTree(big);
    SphereTree small(&g_defaultAllocator);
    small = big;
    uint32_t freeCount = 0;
    for (int32_t f = big.freeHead(); f != -1; f = big.node(f).parent)
        ++freeCount;
    EXPECT_EQ(freeCount, bigCapacity - big.taken());
}

TEST_F(TreeFixture, CollectLeavesNeedsRoomForEveryNode)
{
    for (int i = 0; i < 5; ++i)
        add(float(i), 0, 0, 1);
    std::vector<int32_t> out(9);
    EXPECT_EQ(tree.collectLeaves(out.data(), 8), 0u);
    EXPECT_EQ(tree.collectLeaves(out.data(), 9), 5u);
    for (int i = 1; i < 5; ++i)
        EXPECT_LT(out[i - 1], out[i]);
}

} // namespace
} // namespace km

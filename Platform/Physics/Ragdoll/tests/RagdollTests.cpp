#include "Platform/Physics/Ragdoll/Ragdoll.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Platform::Physics::Ragdoll;
using Platform::Physics::Packfile::PackPtr;

namespace
{

// Bodies and constraints in one block, their pointer words set as a loaded packfile's are
// (self-relative offsets need the targets near).
struct Fixture
{
    explicit Fixture(int n)
    {
        (void)n;
        std::memset(bodies, 0, sizeof(bodies));
        std::memset(constraints, 0, sizeof(constraints));
    }
    template <class T> static void point(PackPtr<T>& ptr, const void* target)
    {
        ptr.offset =
            int32_t(static_cast<const char*>(target) - reinterpret_cast<const char*>(&ptr));
    }
    void join(int c, int child, int parent)
    {
        point(constraints[size_t(c)].child, &bodies[size_t(child)]);
        point(constraints[size_t(c)].parent, &bodies[size_t(parent)]);
    }
    std::vector<PackBody*> bodyList(std::vector<int> order)
    {
        std::vector<PackBody*> out;
        for (int i : order)
            out.push_back(&bodies[size_t(i)]);
        return out;
    }
    std::vector<PackConstraintData*> constraintList(int n)
    {
        std::vector<PackConstraintData*> out;
        for (int i = 0; i < n; ++i)
            out.push_back(&constraints[size_t(i)]);
        return out;
    }
    PackBody bodies[4];
    PackConstraintData constraints[4];
};

} // namespace

TEST(Ragdoll, PrepareOrdersParentsFirstAndPairsConstraints)
{
    // Tree: 2 is the root, 0 and 3 hang from 2, 1 hangs from 0.
    Fixture f(4);
    f.join(0, 1, 0);
    f.join(1, 0, 2);
    f.join(2, 3, 2);
    std::vector<PackBody*> bodies = f.bodyList({0, 1, 2, 3});
    std::vector<PackConstraintData*> constraints = f.constraintList(3);
    ASSERT_TRUE(prepareRagdoll(bodies.data(), 4, constraints.data(), 3));
    EXPECT_EQ(bodies[0], &f.bodies[2]);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(constraints[size_t(i)]->child.get(), bodies[size_t(i) + 1]);
        // The parent comes earlier.
        bool earlier = false;
        for (int k = 0; k <= i; ++k)
            earlier |= bodies[size_t(k)] == constraints[size_t(i)]->parent.get();
        EXPECT_TRUE(earlier);
    }
    Skeleton* skeleton = createSkeleton(bodies.data(), 4, constraints.data(), 3);
    ASSERT_NE(skeleton, nullptr);
    EXPECT_EQ(skeleton->parents[0], -1);
    EXPECT_STREQ(skeleton->boneNames[1], "");
    RagdollInstance instance(bodies.data(), constraints.data(), skeleton);
    EXPECT_EQ(instance.boneCount(), 4);
    EXPECT_EQ(instance.constraintCount(), 3);
    destroySkeleton(skeleton);
}

TEST(Ragdoll, RefusesWhatIsNoTree)
{
    struct Case
    {
        const char* what;
        int bodies, constraints;
        std::vector<std::pair<int, int>> joins; // child, parent
    };
    const Case cases[] = {
        {"too few constraints", 3, 1, {{1, 0}}},
        {"too many constraints", 2, 2, {{1, 0}, {0, 1}}},
        {"cycle", 3, 2, {{1, 2}, {2, 1}}},
        {"self joint", 2, 1, {{1, 1}}},
        {"two parents", 3, 2, {{1, 0}, {1, 2}}},
        {"body outside the ragdoll", 2, 1, {{3, 0}}},
        {"no bodies", 0, 0, {}},
    };
    for (const Case& c : cases)
    {
        Fixture f(4);
        for (size_t i = 0; i < c.joins.size(); ++i)
            f.join(int(i), c.joins[i].first, c.joins[i].second);
        std::vector<int> order;
        for (int i = 0; i < c.bodies; ++i)
            order.push_back(i);
        std::vector<PackBody*> bodies = f.bodyList(order);
        const std::vector<PackBody*> before = bodies;
        std::vector<PackConstraintData*> constraints = f.constraintList(c.constraints);
        EXPECT_FALSE(prepareRagdoll(bodies.data(), c.bodies, constraints.data(), c.constraints))
            << c.what;
        EXPECT_EQ(bodies, before) << c.what;
        EXPECT_EQ(createSkeleton(bodies.data(), c.bodies, constraints.data(), c.constraints),
                  nullptr)
            << c.what;
    }
}

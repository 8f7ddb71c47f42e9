// Box queries over FCL's dynamic AABB tree (fcl::detail::HierarchyTree, the tree under its
// DynamicAABBTreeCollisionManager), the second peer of KDTreeBench's box queries: the same
// scene of 10^5 and 10^6 small triangles' boxes in a cube of 1000 units and 1000 queries of 10
// units per iteration. Built only with QV_COLLISION_PEERS (bench preset).
#include <benchmark/benchmark.h>
#include <fcl/fcl.h>

#include <random>
#include <vector>

namespace
{

using Tree = fcl::detail::HierarchyTree<fcl::AABBd>;
using Node = Tree::NodeType;

fcl::AABBd BoxAt(float x, float y, float z, float size)
{
    return fcl::AABBd(fcl::Vector3d(x, y, z), fcl::Vector3d(x + size, y + size, z + size));
}

void FclHierarchyTreeBoxQueries(benchmark::State& state)
{
    const int count = int(state.range(0));
    std::mt19937 rng{uint32_t(count)};
    std::uniform_real_distribution<float> pos(-500.0f, 500.0f);
    std::uniform_real_distribution<float> offset(-1.0f, 1.0f);
    Tree tree;
    std::vector<Node*> leaves;
    for (int t = 0; t < count; ++t)
    {
        const float cx = pos(rng), cy = pos(rng), cz = pos(rng);
        fcl::AABBd box(fcl::Vector3d(cx, cy, cz));
        for (int v = 0; v < 3; ++v)
        {
            // One draw after the other, as KDTreeBench draws them.
            const float x = cx + offset(rng);
            const float y = cy + offset(rng);
            const float z = cz + offset(rng);
            box += fcl::Vector3d(x, y, z);
        }
        Node* leaf = new Node();
        leaf->bv = box;
        leaf->data = nullptr;
        leaves.push_back(leaf);
    }
    tree.init(leaves, 0);
    std::vector<fcl::AABBd> queries;
    for (int q = 0; q < 1000; ++q)
    {
        const float x = pos(rng), y = pos(rng), z = pos(rng);
        queries.push_back(BoxAt(x, y, z, 10));
    }
    uint64_t hits = 0;
    std::vector<const Node*> stack;
    for (auto _ : state)
    {
        for (const fcl::AABBd& q : queries)
        {
            stack.assign(1, tree.getRoot());
            while (!stack.empty())
            {
                const Node* node = stack.back();
                stack.pop_back();
                if (node == nullptr || !node->bv.overlap(q))
                    continue;
                if (node->isLeaf())
                {
                    ++hits;
                    continue;
                }
                stack.push_back(node->children[0]);
                stack.push_back(node->children[1]);
            }
        }
    }
    state.counters["hits/iter"] = double(hits) / double(state.iterations());
}

} // namespace

BENCHMARK(FclHierarchyTreeBoxQueries)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

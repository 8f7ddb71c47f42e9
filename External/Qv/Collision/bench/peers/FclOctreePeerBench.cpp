// FCL's dynamic AABB tree (fcl::detail::HierarchyTree) on LooseOctreeBench's work: 65,535 small
// boxes in a cube of 1000 units; per iteration 1000 boxes move (update) and 1000 box queries of
// 10 units run. Built only with QV_COLLISION_PEERS (bench preset).
#include <benchmark/benchmark.h>
#include <fcl/fcl.h>

#include <random>
#include <vector>

namespace
{

using Tree = fcl::detail::HierarchyTree<fcl::AABBd>;
using Node = Tree::NodeType;

constexpr int Count = 65535;

fcl::AABBd BoxAt(double x, double y, double z, double size)
{
    return fcl::AABBd(fcl::Vector3d(x, y, z), fcl::Vector3d(x + size, y + size, z + size));
}

void FclHierarchyTreeMoveAndQuery(benchmark::State& state)
{
    std::mt19937 rng{7};
    std::uniform_real_distribution<float> pos(-500.0f, 500.0f);
    std::uniform_real_distribution<float> size(0.5f, 3.0f);
    std::uniform_real_distribution<float> step(-5.0f, 5.0f);
    std::uniform_int_distribution<uint32_t> pick(0, Count - 1);
    Tree tree;
    std::vector<Node*> leaves;
    for (int i = 0; i < Count; ++i)
    {
        const float x = pos(rng), y = pos(rng), z = pos(rng);
        leaves.push_back(tree.insert(BoxAt(x, y, z, size(rng)), nullptr));
    }
    std::vector<std::pair<Node*, fcl::AABBd>> moves;
    for (int i = 0; i < 64000; ++i)
    {
        Node* leaf = leaves[pick(rng)];
        const fcl::Vector3d& m = leaf->bv.min_;
        const float dx = step(rng), dy = step(rng), dz = step(rng);
        moves.emplace_back(leaf, BoxAt(m[0] + dx, m[1] + dy, m[2] + dz, size(rng)));
    }
    std::vector<fcl::AABBd> queries;
    for (int q = 0; q < 1000; ++q)
    {
        const float x = pos(rng), y = pos(rng), z = pos(rng);
        queries.push_back(BoxAt(x, y, z, 10));
    }
    size_t next = 0;
    uint64_t hits = 0;
    std::vector<const Node*> stack;
    for (auto _ : state)
    {
        for (int m = 0; m < 1000; ++m, next = (next + 1) % moves.size())
            tree.update(moves[next].first, moves[next].second);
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

BENCHMARK(FclHierarchyTreeMoveAndQuery)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

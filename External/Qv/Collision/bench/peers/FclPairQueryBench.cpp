// The pair search of QueryBench's FindPairs over FCL's dynamic AABB tree
// (fcl::detail::HierarchyTree): two sets of 10^4 small triangles' boxes in a cube of 30 units,
// drawn as the KD mesh fixtures draw them, and every overlapping pair found by a simultaneous
// descent of the two trees. Built only with QV_COLLISION_PEERS (bench preset).
#include <benchmark/benchmark.h>
#include <fcl/fcl.h>

#include <random>
#include <utility>
#include <vector>

namespace
{

using Tree = fcl::detail::HierarchyTree<fcl::AABBd>;
using Node = Tree::NodeType;

// As MakeRandomKDTriangles(10000, 30, 0.5, seed): a position and three offset vertices each.
void FillTree(Tree* tree, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> position(0.0f, 30.0f);
    std::uniform_real_distribution<float> offset(-0.5f, 0.5f);
    std::vector<Node*> leaves;
    for (int i = 0; i < 10000; ++i)
    {
        const float x = position(random), y = position(random), z = position(random);
        fcl::AABBd box;
        for (int k = 0; k < 3; ++k)
        {
            const float vx = x + offset(random);
            const float vy = y + offset(random);
            const float vz = z + offset(random);
            if (k == 0)
                box = fcl::AABBd(fcl::Vector3d(vx, vy, vz));
            else
                box += fcl::Vector3d(vx, vy, vz);
        }
        Node* leaf = new Node();
        leaf->bv = box;
        leaf->data = nullptr;
        leaves.push_back(leaf);
    }
    tree->init(leaves, 0);
}

void FclHierarchyTreePairs(benchmark::State& state)
{
    Tree a, b;
    FillTree(&a, 1);
    FillTree(&b, 2);
    uint64_t pairs = 0;
    std::vector<std::pair<const Node*, const Node*>> stack;
    for (auto _ : state)
    {
        stack.assign(1, {a.getRoot(), b.getRoot()});
        while (!stack.empty())
        {
            const auto [p, q] = stack.back();
            stack.pop_back();
            if (!p->bv.overlap(q->bv))
                continue;
            if (p->isLeaf() && q->isLeaf())
            {
                ++pairs;
                continue;
            }
            if (q->isLeaf() || (!p->isLeaf() && p->bv.size() > q->bv.size()))
            {
                stack.push_back({p->children[0], q});
                stack.push_back({p->children[1], q});
            }
            else
            {
                stack.push_back({p, q->children[0]});
                stack.push_back({p, q->children[1]});
            }
        }
    }
    state.counters["pairs"] = double(pairs) / double(state.iterations());
}

} // namespace

BENCHMARK(FclHierarchyTreePairs)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

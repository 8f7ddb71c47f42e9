// KD-tree builds over the boxes of 10^5 and 10^6 random triangles beside Bullet's
// btOptimizedBvh::build over the same triangles, and box queries through KDTreeBoxIterator beside
// Bullet's btDbvt (collideTV) over the same boxes. Run by hand (bench preset); FCL's dynamic AABB
// tree is in peers/FclTreeBench.cpp.
#include "External/Qv/Collision/tests/TreeFixtures.h"
#include "External/Qv/Collision/trees/KDTreeIterators.h"

#include <BulletCollision/BroadphaseCollision/btDbvt.h>
#include <BulletCollision/CollisionShapes/btOptimizedBvh.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

using namespace zw::collision;
using namespace zw::collision::test;

namespace
{

constexpr int QueriesPerIteration = 1000;

// Small triangles scattered through a cube of 1000 units, with their boxes.
struct Scene
{
    std::vector<float> vertices; // three per triangle, x y z each
    std::vector<int> indices;
    std::vector<EntryBox> boxes;
    std::vector<EntryBox> queries;
};

const Scene& GetScene(int triangles)
{
    static std::vector<std::unique_ptr<Scene>> scenes;
    for (const auto& s : scenes)
        if (int(s->boxes.size()) == triangles)
            return *s;
    auto scene = std::make_unique<Scene>();
    std::mt19937 rng{uint32_t(triangles)};
    std::uniform_real_distribution<float> pos(-500.0f, 500.0f);
    std::uniform_real_distribution<float> offset(-1.0f, 1.0f);
    for (int t = 0; t < triangles; ++t)
    {
        const float cx = pos(rng), cy = pos(rng), cz = pos(rng);
        EntryBox box{{cx, cy, cz}, {cx, cy, cz}};
        for (int v = 0; v < 3; ++v)
        {
            const float p[3] = {cx + offset(rng), cy + offset(rng), cz + offset(rng)};
            for (int a = 0; a < 3; ++a)
            {
                scene->vertices.push_back(p[a]);
                box.m_min[a] = std::min(box.m_min[a], p[a]);
                box.m_max[a] = std::max(box.m_max[a], p[a]);
            }
            scene->indices.push_back(3 * t + v);
        }
        scene->boxes.push_back(box);
    }
    for (int q = 0; q < QueriesPerIteration; ++q)
    {
        const float x = pos(rng), y = pos(rng), z = pos(rng);
        scene->queries.push_back(EntryBox{{x, y, z}, {x + 10, y + 10, z + 10}});
    }
    scenes.push_back(std::move(scene));
    return *scenes.back();
}

uint32_t Build(KDTreeBuilder& builder, const Scene& scene)
{
    return builder.BuildTree(uint32_t(scene.boxes.size()), scene.boxes.data(), 4, 0.5f, 0.1f, 4,
                             0.2f);
}

void KDTreeBuild(benchmark::State& state)
{
    const Scene& scene = GetScene(int(state.range(0)));
    CountingAllocator allocator;
    for (auto _ : state)
    {
        KDTreeBuilder builder(&allocator);
        Build(builder, scene);
        std::unique_ptr<HandTree> tree = WriteTree(builder, uint32_t(scene.boxes.size()));
        benchmark::DoNotOptimize(tree->tree.m_branchNodes);
        builder.Release();
    }
}

void BulletOptimizedBvhBuild(benchmark::State& state)
{
    const Scene& scene = GetScene(int(state.range(0)));
    btTriangleIndexVertexArray mesh(int(scene.boxes.size()), const_cast<int*>(scene.indices.data()),
                                    3 * sizeof(int), int(scene.vertices.size() / 3),
                                    const_cast<btScalar*>(scene.vertices.data()),
                                    3 * sizeof(btScalar));
    const btVector3 lo(-502, -502, -502), hi(502, 502, 502);
    for (auto _ : state)
    {
        auto* bvh = new btOptimizedBvh();
        bvh->build(&mesh, true, lo, hi);
        benchmark::DoNotOptimize(bvh);
        delete bvh;
    }
}

bool Overlaps(const EntryBox& a, const EntryBox& b)
{
    for (int k = 0; k < 3; ++k)
        if (a.m_min[k] > b.m_max[k] || b.m_min[k] > a.m_max[k])
            return false;
    return true;
}

// Entries of the visited leaves, each tested against the query box as a caller would.
void KDTreeBoxQueries(benchmark::State& state)
{
    const Scene& scene = GetScene(int(state.range(0)));
    CountingAllocator allocator;
    KDTreeBuilder builder(&allocator);
    Build(builder, scene);
    std::unique_ptr<HandTree> tree = WriteTree(builder, uint32_t(scene.boxes.size()));
    std::vector<EntryBox> ordered;
    for (uint32_t p = 0; p < scene.boxes.size(); ++p)
        ordered.push_back(scene.boxes[builder.m_entryOrder[p]]);
    uint64_t hits = 0;
    for (auto _ : state)
    {
        for (const EntryBox& q : scene.queries)
        {
            KDTreeBoxIterator it;
            it.Initialize(&tree->tree, Box(q.m_min[0], q.m_min[1], q.m_min[2], q.m_max[0],
                                           q.m_max[1], q.m_max[2]));
            uint32_t p;
            while (it.NextEntry(&p))
                hits += Overlaps(ordered[p], q) ? 1 : 0;
        }
    }
    state.counters["hits/iter"] = double(hits) / double(state.iterations());
}

struct CountHits : btDbvt::ICollide
{
    uint64_t hits = 0;
    void Process(const btDbvtNode*) override { ++hits; }
};

void BulletDbvtBoxQueries(benchmark::State& state)
{
    const Scene& scene = GetScene(int(state.range(0)));
    btDbvt dbvt;
    for (const EntryBox& b : scene.boxes)
        dbvt.insert(btDbvtVolume::FromMM(btVector3(b.m_min[0], b.m_min[1], b.m_min[2]),
                                         btVector3(b.m_max[0], b.m_max[1], b.m_max[2])),
                    nullptr);
    dbvt.optimizeTopDown();
    CountHits policy;
    for (auto _ : state)
        for (const EntryBox& q : scene.queries)
            dbvt.collideTV(dbvt.m_root,
                           btDbvtVolume::FromMM(btVector3(q.m_min[0], q.m_min[1], q.m_min[2]),
                                                btVector3(q.m_max[0], q.m_max[1], q.m_max[2])),
                           policy);
    state.counters["hits/iter"] = double(policy.hits) / double(state.iterations());
}

} // namespace

BENCHMARK(KDTreeBuild)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BulletOptimizedBvhBuild)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(KDTreeBoxQueries)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BulletDbvtBoxQueries)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

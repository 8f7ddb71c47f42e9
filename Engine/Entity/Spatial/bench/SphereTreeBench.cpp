// Insert, update and ray queries on 10^5 spheres: the bounding-sphere tree beside Bullet's
// dynamic AABB tree (btDbvt) holding the spheres' boxes.
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Entity/Spatial/SphereTree.h"

#include <BulletCollision/BroadphaseCollision/btDbvt.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{

using namespace km;

constexpr int kCount = 100000;

struct Spheres
{
    std::vector<Vec3> centres;
    std::vector<float> radii;
    std::vector<Vec3> moved;

    Spheres()
    {
        std::mt19937 rng(42);
        std::uniform_real_distribution<float> pos(-4000.0f, 4000.0f);
        std::uniform_real_distribution<float> rad(0.5f, 8.0f);
        std::uniform_real_distribution<float> step(-2.0f, 2.0f);
        for (int i = 0; i < kCount; ++i)
        {
            Vec3 c{pos(rng), pos(rng) * 0.05f, pos(rng), 0};
            centres.push_back(c);
            radii.push_back(rad(rng));
            moved.push_back(Vec3{c.x + step(rng), c.y, c.z + step(rng), 0});
        }
    }
};

const Spheres& spheres()
{
    static Spheres s;
    return s;
}

btDbvtVolume box(const Vec3& c, float r)
{
    return btDbvtVolume::FromCR(btVector3(c.x, c.y, c.z), r);
}

void fillSphereTree(SphereTree& tree, std::vector<int32_t>* leaves)
{
    const Spheres& s = spheres();
    LinearTransform t{};
    AxisAlignedBox b{};
    for (int i = 0; i < kCount; ++i)
    {
        int32_t leaf = tree.insertEntity(s.centres[i], s.radii[i], nullptr, 0, &t, &b);
        if (leaves)
            leaves->push_back(leaf);
    }
}

void BM_SphereTreeInsert(benchmark::State& state)
{
    for (auto _ : state)
    {
        SphereTree tree(&g_defaultAllocator);
        fillSphereTree(tree, nullptr);
        benchmark::DoNotOptimize(tree.root());
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_SphereTreeInsert)->Unit(benchmark::kMillisecond);

void BM_DbvtInsert(benchmark::State& state)
{
    const Spheres& s = spheres();
    for (auto _ : state)
    {
        btDbvt tree;
        for (int i = 0; i < kCount; ++i)
            tree.insert(box(s.centres[i], s.radii[i]), nullptr);
        benchmark::DoNotOptimize(tree.m_root);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_DbvtInsert)->Unit(benchmark::kMillisecond);

void BM_SphereTreeUpdate(benchmark::State& state)
{
    const Spheres& s = spheres();
    SphereTree tree(&g_defaultAllocator);
    std::vector<int32_t> leaves;
    fillSphereTree(tree, &leaves);
    LinearTransform t{};
    AxisAlignedBox b{};
    bool flip = false;
    for (auto _ : state)
    {
        const std::vector<Vec3>& to = flip ? s.centres : s.moved;
        for (int i = 0; i < kCount; ++i)
            tree.updateLeaf(leaves[i], to[i], s.radii[i], &t, &b);
        flip = !flip;
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_SphereTreeUpdate)->Unit(benchmark::kMillisecond);

void BM_DbvtUpdate(benchmark::State& state)
{
    const Spheres& s = spheres();
    btDbvt tree;
    std::vector<btDbvtNode*> leaves;
    for (int i = 0; i < kCount; ++i)
        leaves.push_back(tree.insert(box(s.centres[i], s.radii[i]), nullptr));
    bool flip = false;
    for (auto _ : state)
    {
        const std::vector<Vec3>& to = flip ? s.centres : s.moved;
        for (int i = 0; i < kCount; ++i)
        {
            btDbvtVolume v = box(to[i], s.radii[i]);
            tree.update(leaves[i], v, btVector3(0, 0, 0), 1.0f);
        }
        flip = !flip;
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_DbvtUpdate)->Unit(benchmark::kMillisecond);

// 1,000 rays of 500 units across the field; counts the leaves whose spheres they meet.
struct Rays
{
    std::vector<Vec3> from, to;
    Rays()
    {
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> pos(-4000.0f, 4000.0f);
        std::uniform_real_distribution<float> ang(0.0f, 6.2831853f);
        for (int i = 0; i < 1000; ++i)
        {
            Vec3 f{pos(rng), 0, pos(rng), 0};
            float a = ang(rng);
            from.push_back(f);
            to.push_back(Vec3{f.x + 500 * std::cos(a), 0, f.z + 500 * std::sin(a), 0});
        }
    }
};

const Rays& rays()
{
    static Rays r;
    return r;
}

bool rayMeets(const Vec3& f, const Vec3& d, float length, const float* c, float r)
{
    const float vx = c[0] - f.x, vy = c[1] - f.y, vz = c[2] - f.z;
    const float e = vx * vx + vy * vy + vz * vz;
    const float p = vx * d.x + vy * d.y + vz * d.z;
    const float h = e - p * p;
    if ((e > r * r && p < 0) || r * r < h)
        return false;
    return e <= r * r || p - std::sqrt(r * r - h) <= length;
}

void BM_SphereTreeRay(benchmark::State& state)
{
    SphereTree tree(&g_defaultAllocator);
    fillSphereTree(tree, nullptr);
    const Rays& r = rays();
    int64_t hits = 0;
    for (auto _ : state)
        for (size_t i = 0; i < r.from.size(); ++i)
        {
            const Vec3 f = r.from[i];
            float dx = r.to[i].x - f.x, dz = r.to[i].z - f.z;
            float len = std::sqrt(dx * dx + dz * dz);
            Vec3 d{dx / len, 0, dz / len, 0};
            tree.walk(tree.root(),
                      [&](int32_t n)
                      {
                          const SphereTreeNode& node = tree.node(n);
                          if (!rayMeets(f, d, len, node.centre, node.radius))
                              return SphereTreeWalk_Skip;
                          if (node.flags & SphereTreeNode_Leaf)
                              ++hits;
                          return SphereTreeWalk_Descend;
                      });
        }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations() * int64_t(r.from.size()));
}
BENCHMARK(BM_SphereTreeRay)->Unit(benchmark::kMillisecond);

struct CountHits : btDbvt::ICollide
{
    int64_t hits = 0;
    void Process(const btDbvtNode*) override { ++hits; }
};

void BM_DbvtRay(benchmark::State& state)
{
    const Spheres& s = spheres();
    btDbvt tree;
    for (int i = 0; i < kCount; ++i)
        tree.insert(box(s.centres[i], s.radii[i]), nullptr);
    const Rays& r = rays();
    CountHits counter;
    for (auto _ : state)
        for (size_t i = 0; i < r.from.size(); ++i)
            btDbvt::rayTest(tree.m_root, btVector3(r.from[i].x, r.from[i].y, r.from[i].z),
                            btVector3(r.to[i].x, r.to[i].y, r.to[i].z), counter);
    benchmark::DoNotOptimize(counter.hits);
    state.SetItemsProcessed(state.iterations() * int64_t(r.from.size()));
}
BENCHMARK(BM_DbvtRay)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

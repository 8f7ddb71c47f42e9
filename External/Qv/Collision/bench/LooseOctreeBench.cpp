// Moving boxes in the loose octree beside Bullet's btDbvt: per iteration 1000 boxes move (remove
// and insert, against btDbvt::update) and 1000 box queries of 10 units run (walking the reported
// lists and testing each box, against collideTV). The scene is 65,535 small boxes in a cube of
// 1000 units: the octree's 16-bit entry numbers cap its capacity there, so both sides use that
// count. Run by hand (bench preset); FCL's dynamic AABB tree is in peers/FclOctreePeerBench.cpp.
#include "External/Qv/Collision/trees/LooseOctree.h"

#include <BulletCollision/BroadphaseCollision/btDbvt.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

using namespace zw::collision;

namespace
{

constexpr uint32_t Count = LooseOctree::MaxCapacity;
constexpr int MovesPerIteration = 1000;
constexpr int QueriesPerIteration = 1000;

struct Scene
{
    std::vector<BoundingBox> boxes;
    // Per move: the entry and its new box, cycling.
    std::vector<uint32_t> moved;
    std::vector<BoundingBox> movedTo;
    std::vector<BoundingBox> queries;
};

BoundingBox BoxAt(float x, float y, float z, float size)
{
    return BoundingBox(Vector3(x, y, z), Vector3(x + size, y + size, z + size));
}

const Scene& GetScene()
{
    static Scene scene = []
    {
        Scene s;
        std::mt19937 rng{7};
        std::uniform_real_distribution<float> pos(-500.0f, 500.0f);
        std::uniform_real_distribution<float> size(0.5f, 3.0f);
        std::uniform_real_distribution<float> step(-5.0f, 5.0f);
        std::uniform_int_distribution<uint32_t> pick(0, Count - 1);
        for (uint32_t i = 0; i < Count; ++i)
            s.boxes.push_back(BoxAt(pos(rng), pos(rng), pos(rng), size(rng)));
        for (int i = 0; i < 64 * MovesPerIteration; ++i)
        {
            const uint32_t e = pick(rng);
            const BoundingBox& b = s.boxes[e];
            s.moved.push_back(e);
            s.movedTo.push_back(BoxAt(b.m_min.X() + step(rng), b.m_min.Y() + step(rng),
                                      b.m_min.Z() + step(rng), size(rng)));
        }
        for (int q = 0; q < QueriesPerIteration; ++q)
            s.queries.push_back(BoxAt(pos(rng), pos(rng), pos(rng), 10.0f));
        return s;
    }();
    return scene;
}

bool Overlaps(const BoundingBox& a, const BoundingBox& b)
{
    return a.m_min.X() <= b.m_max.X() && b.m_min.X() <= a.m_max.X() && a.m_min.Y() <= b.m_max.Y() &&
           b.m_min.Y() <= a.m_max.Y() && a.m_min.Z() <= b.m_max.Z() && b.m_min.Z() <= a.m_max.Z();
}

void LooseOctreeMoveAndQuery(benchmark::State& state)
{
    const Scene& s = GetScene();
    const OctreeMemoryRequirement r = LooseOctree::GetMemoryRequirement(Count);
    void* memory = std::aligned_alloc(r.alignment, (r.size + 31u) & ~size_t(31));
    LooseOctree* tree = LooseOctree::Construct(
        MemoryBlock(memory), Count, BoundingBox(Vector3(-510, -510, -510), Vector3(510, 510, 510)));
    for (uint32_t i = 0; i < Count; ++i)
        tree->Insert(i, s.boxes[i]);
    size_t next = 0;
    uint64_t hits = 0;
    OctreeBoxQuery query;
    for (auto _ : state)
    {
        for (int m = 0; m < MovesPerIteration; ++m, next = (next + 1) % s.moved.size())
            tree->Move(s.moved[next], s.movedTo[next]);
        for (const BoundingBox& q : s.queries)
        {
            query.Initialize(tree, q);
            while (!query.IsDone())
            {
                query.ProcessNextNode();
                for (int32_t i = 0; i <= query.m_lastList; ++i)
                {
                    for (uint16_t e = query.m_lists[i]; e != OctreeNone;
                         e = tree->GetEntry(e).GetNext())
                        hits += Overlaps(tree->GetEntryBox(e), q) ? 1u : 0u;
                }
            }
        }
    }
    state.counters["hits/iter"] = double(hits) / double(state.iterations());
    std::free(memory);
}

struct CountHits : btDbvt::ICollide
{
    uint64_t hits = 0;
    void Process(const btDbvtNode*) override { ++hits; }
};

btDbvtVolume Volume(const BoundingBox& b)
{
    return btDbvtVolume::FromMM(btVector3(b.m_min.X(), b.m_min.Y(), b.m_min.Z()),
                                btVector3(b.m_max.X(), b.m_max.Y(), b.m_max.Z()));
}

void BulletDbvtMoveAndQuery(benchmark::State& state)
{
    const Scene& s = GetScene();
    btDbvt dbvt;
    std::vector<btDbvtNode*> leaves;
    for (const BoundingBox& b : s.boxes)
        leaves.push_back(dbvt.insert(Volume(b), nullptr));
    size_t next = 0;
    CountHits counter;
    for (auto _ : state)
    {
        for (int m = 0; m < MovesPerIteration; ++m, next = (next + 1) % s.moved.size())
        {
            btDbvtVolume v = Volume(s.movedTo[next]);
            dbvt.update(leaves[s.moved[next]], v);
        }
        for (const BoundingBox& q : s.queries)
            dbvt.collideTV(dbvt.m_root, Volume(q), counter);
    }
    state.counters["hits/iter"] = double(counter.hits) / double(state.iterations());
}

} // namespace

BENCHMARK(LooseOctreeMoveAndQuery)->Unit(benchmark::kMicrosecond);
BENCHMARK(BulletDbvtMoveAndQuery)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

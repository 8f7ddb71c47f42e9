// Line segment tests per volume type, thin and fat, over 1024 segments (about half of them hits),
// beside Bullet's convex casts (btSubsimplexConvexCast and btGjkConvexCast) of a sphere against
// the matching shape rounded by its margin. Run by hand (bench preset); figures are ns per test.
#include "External/Qv/Collision/linetests/VolumeLineTests.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btCylinderShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkConvexCast.h>
#include <BulletCollision/NarrowPhaseCollision/btSubSimplexConvexCast.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

using namespace zw::collision;
using zw::math::vpu::Vector3;

namespace
{

constexpr int Segments = 1024;
constexpr float Fat = 0.25f;

struct SegmentSet
{
    std::vector<Vector3> starts, ends;
};

// Segments from a shell of radius 4 to points near the centre or beside it.
const SegmentSet& Segments1024()
{
    static const SegmentSet set = []
    {
        SegmentSet s;
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> u(-4.0f, 4.0f), near(-1.5f, 1.5f);
        for (int i = 0; i < Segments; ++i)
        {
            s.starts.emplace_back(u(rng), u(rng), 4.0f);
            s.ends.emplace_back(near(rng), near(rng), -4.0f);
        }
        return s;
    }();
    return set;
}

struct alignas(16) VolumeMemory
{
    unsigned char bytes[sizeof(Volume)];
};

Volume* MakeVolume(uint32_t type, VolumeMemory* memory)
{
    RegisterVolumeTypes();
    const MemoryBlock block(memory->bytes);
    switch (type)
    {
    case VolumeType_Sphere:
        return SphereVolume::Construct(block, 1.0f);
    case VolumeType_Capsule:
        return CapsuleVolume::Construct(block, 0.5f, 1.0f);
    case VolumeType_Box:
        return BoxVolume::Construct(block, 1.0f, 0.75f, 0.5f, 0.1f);
    case VolumeType_Cylinder:
        return CylinderVolume::Construct(block, 1.0f, 0.75f, 0.1f);
    default:
        return TriangleVolume::Construct(block, Vector3(-1, -1, 0.2f), Vector3(1.5f, -1, -0.2f),
                                         Vector3(-1, 1.5f, 0), 0.0f);
    }
}

void Ours(benchmark::State& state)
{
    VolumeMemory memory;
    Volume* volume = MakeVolume(uint32_t(state.range(0)), &memory);
    const float fatness = state.range(1) != 0 ? Fat : 0.0f;
    const SegmentSet& set = Segments1024();
    int hits = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < Segments; ++i)
        {
            LineSegmentHit hit;
            hits +=
                volume->IntersectLineSegment(&set.starts[i], &set.ends[i], nullptr, &hit, fatness);
            benchmark::DoNotOptimize(hit);
        }
    }
    state.counters["hits"] = double(hits) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * Segments);
}

std::unique_ptr<btConvexShape> BulletShape(uint32_t type)
{
    switch (type)
    {
    case VolumeType_Sphere:
        return std::make_unique<btSphereShape>(1.0f);
    case VolumeType_Capsule:
        return std::make_unique<btCapsuleShapeZ>(0.5f, 2.0f);
    case VolumeType_Box:
    {
        auto box = std::make_unique<btBoxShape>(btVector3(1.1f, 0.85f, 0.6f));
        box->setMargin(0.1f);
        return box;
    }
    case VolumeType_Cylinder:
    {
        auto cylinder = std::make_unique<btCylinderShapeZ>(btVector3(1.1f, 1.1f, 0.85f));
        cylinder->setMargin(0.1f);
        return cylinder;
    }
    default:
    {
        auto triangle = std::make_unique<btTriangleShape>(
            btVector3(-1, -1, 0.2f), btVector3(1.5f, -1, -0.2f), btVector3(-1, 1.5f, 0));
        triangle->setMargin(0.0f);
        return triangle;
    }
    }
}

template <typename Cast> void Bullet(benchmark::State& state)
{
    const std::unique_ptr<btConvexShape> target = BulletShape(uint32_t(state.range(0)));
    // A thin line is a sphere of no radius and no margin.
    btSphereShape mover(state.range(1) != 0 ? Fat : 0.0f);
    mover.setMargin(state.range(1) != 0 ? Fat : 0.0f);
    const SegmentSet& set = Segments1024();
    btTransform identity;
    identity.setIdentity();
    int hits = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < Segments; ++i)
        {
            btTransform from = identity, to = identity;
            from.setOrigin(btVector3(set.starts[i].X(), set.starts[i].Y(), set.starts[i].Z()));
            to.setOrigin(btVector3(set.ends[i].X(), set.ends[i].Y(), set.ends[i].Z()));
            btVoronoiSimplexSolver simplex;
            Cast cast(&mover, target.get(), &simplex);
            btConvexCast::CastResult result;
            hits += cast.calcTimeOfImpact(from, to, identity, identity, result);
            benchmark::DoNotOptimize(result.m_fraction);
        }
    }
    state.counters["hits"] = double(hits) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * Segments);
}

void Arguments(benchmark::internal::Benchmark* b)
{
    for (int type : {VolumeType_Sphere, VolumeType_Capsule, VolumeType_Box, VolumeType_Cylinder,
                     VolumeType_Triangle})
        for (int fat : {0, 1})
            b->Args({type, fat});
    b->ArgNames({"type", "fat"});
}

} // namespace

BENCHMARK(Ours)->Apply(Arguments);
BENCHMARK_TEMPLATE(Bullet, btSubsimplexConvexCast)->Apply(Arguments);
BENCHMARK_TEMPLATE(Bullet, btGjkConvexCast)->Apply(Arguments);

BENCHMARK_MAIN();

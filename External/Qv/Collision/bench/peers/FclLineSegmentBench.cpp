// FCL's continuousCollide of a sphere moving along the same 1024 segments as LineSegmentBench
// against the matching shapes, the second peer of that benchmark. Built only with
// QV_COLLISION_PEERS (bench preset), never part of the library's link line.
#include <benchmark/benchmark.h>
#include <fcl/fcl.h>

#include <memory>
#include <random>
#include <vector>

namespace
{

constexpr int Segments = 1024;
constexpr double Fat = 0.25;

struct SegmentSet
{
    std::vector<fcl::Vector3d> starts, ends;
};

const SegmentSet& Segments1024()
{
    static const SegmentSet set = []
    {
        SegmentSet s;
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> u(-4.0f, 4.0f), near(-1.5f, 1.5f);
        for (int i = 0; i < Segments; ++i)
        {
            const float x = u(rng), y = u(rng);
            s.starts.emplace_back(x, y, 4.0);
            const float ex = near(rng), ey = near(rng);
            s.ends.emplace_back(ex, ey, -4.0);
        }
        return s;
    }();
    return set;
}

std::shared_ptr<fcl::CollisionGeometryd> Shape(int type)
{
    switch (type)
    {
    case 1:
        return std::make_shared<fcl::Sphered>(1.0);
    case 2:
        return std::make_shared<fcl::Capsuled>(0.5, 2.0);
    case 4:
        return std::make_shared<fcl::Boxd>(2.2, 1.7, 1.2);
    default:
        return std::make_shared<fcl::Cylinderd>(1.1, 1.7);
    }
}

void FclContinuous(benchmark::State& state)
{
    const auto target = Shape(int(state.range(0)));
    const auto mover = std::make_shared<fcl::Sphered>(Fat);
    const SegmentSet& set = Segments1024();
    const fcl::Transform3d identity = fcl::Transform3d::Identity();
    fcl::ContinuousCollisionRequestd request;
    int hits = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < Segments; ++i)
        {
            fcl::Transform3d from = identity, to = identity;
            from.translation() = set.starts[i];
            to.translation() = set.ends[i];
            fcl::ContinuousCollisionResultd result;
            fcl::continuousCollide(mover.get(), from, to, target.get(), identity, identity, request,
                                   result);
            hits += result.is_collide ? 1 : 0;
            benchmark::DoNotOptimize(result.time_of_contact);
        }
    }
    state.counters["hits"] = double(hits) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * Segments);
}

} // namespace

BENCHMARK(FclContinuous)->Arg(1)->Arg(2)->Arg(4)->Arg(5)->ArgName("type");

BENCHMARK_MAIN();

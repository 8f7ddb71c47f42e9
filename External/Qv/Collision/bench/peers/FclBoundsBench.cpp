// FCL's shape bounds (fcl::computeBV into an AABB) over a million placements per shape, the
// second peer of VolumeBoundsBench. Built only with QV_COLLISION_PEERS (bench preset), never part
// of the library's link line.
#include <benchmark/benchmark.h>
#include <fcl/fcl.h>

#include <memory>
#include <vector>

namespace
{

constexpr int Count = 1000000;

std::vector<fcl::Transform3d> Placements()
{
    std::vector<fcl::Transform3d> placements(Count);
    for (int i = 0; i < Count; ++i)
    {
        placements[i] = fcl::Transform3d::Identity();
        placements[i].translation() =
            fcl::Vector3d(double(i % 100) + 1, double((i / 100) % 100) + 2, double(i / 10000) + 3);
    }
    return placements;
}

template <typename Shape> void Run(benchmark::State& state, const Shape& shape)
{
    const std::vector<fcl::Transform3d> placements = Placements();
    for (auto _ : state)
    {
        fcl::AABBd box;
        for (int i = 0; i < Count; ++i)
        {
            fcl::computeBV(shape, placements[i], box);
            benchmark::DoNotOptimize(box);
        }
    }
    state.SetItemsProcessed(state.iterations() * Count);
}

void FclSphere(benchmark::State& state)
{
    Run(state, fcl::Sphered(0.5));
}
void FclCapsule(benchmark::State& state)
{
    Run(state, fcl::Capsuled(0.5, 2.0));
}
void FclTriangle(benchmark::State& state)
{
    Run(state,
        fcl::TrianglePd(fcl::Vector3d(0, 0, 0), fcl::Vector3d(1, 0, 0), fcl::Vector3d(0, 1, 0)));
}
void FclBox(benchmark::State& state)
{
    Run(state, fcl::Boxd(1.0, 2.0, 3.0));
}
void FclCylinder(benchmark::State& state)
{
    Run(state, fcl::Cylinderd(0.5, 2.0));
}

} // namespace

BENCHMARK(FclSphere)->Unit(benchmark::kMillisecond);
BENCHMARK(FclCapsule)->Unit(benchmark::kMillisecond);
BENCHMARK(FclTriangle)->Unit(benchmark::kMillisecond);
BENCHMARK(FclBox)->Unit(benchmark::kMillisecond);
BENCHMARK(FclCylinder)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

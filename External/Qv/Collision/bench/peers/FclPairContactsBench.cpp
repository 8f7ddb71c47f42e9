// FCL's collide per pair over the same 1024 placements as PairContactKernelsBench: sphere-sphere,
// capsule-sphere, capsule-capsule, box-sphere, and a one-triangle mesh against a sphere and a
// capsule, with one contact requested. The peer of our round-shape kernels; built only with
// QV_COLLISION_PEERS (bench preset), never part of the library's link line.
#include "../PairPlacements.h"

#include <benchmark/benchmark.h>
#include <fcl/fcl.h>

#include <memory>
#include <vector>

namespace
{

std::vector<fcl::Transform3d> Transforms()
{
    std::vector<fcl::Transform3d> transforms;
    for (const Placement& p : Placements())
    {
        fcl::Transform3d t = fcl::Transform3d::Identity();
        t.linear() = fcl::Quaterniond::FromTwoVectors(fcl::Vector3d::UnitZ(),
                                                      fcl::Vector3d(p.ax, p.ay, p.az))
                         .toRotationMatrix();
        t.translation() = fcl::Vector3d(p.x, p.y, p.z);
        transforms.push_back(t);
    }
    return transforms;
}

void Run(benchmark::State& state, const fcl::CollisionGeometryd& a,
         const fcl::CollisionGeometryd& b)
{
    const std::vector<fcl::Transform3d> transforms = Transforms();
    const fcl::Transform3d identity = fcl::Transform3d::Identity();
    fcl::CollisionRequestd request(1, true);
    request.gjk_solver_type = fcl::GST_INDEP;
    size_t contacts = 0;
    for (auto _ : state)
    {
        for (const fcl::Transform3d& t : transforms)
        {
            fcl::CollisionResultd result;
            fcl::collide(&a, identity, &b, t, request, result);
            contacts += result.numContacts();
        }
    }
    benchmark::DoNotOptimize(contacts);
    state.SetItemsProcessed(int64_t(state.iterations()) * PairCount);
}

std::shared_ptr<fcl::BVHModel<fcl::OBBRSSd>> Triangle()
{
    auto mesh = std::make_shared<fcl::BVHModel<fcl::OBBRSSd>>();
    mesh->beginModel();
    mesh->addTriangle(fcl::Vector3d(-1, -1, 0), fcl::Vector3d(2, -1, 0), fcl::Vector3d(-1, 2, 0));
    mesh->endModel();
    return mesh;
}

void FclSphereSphere(benchmark::State& state)
{
    Run(state, fcl::Sphered(0.5), fcl::Sphered(0.5));
}
void FclCapsuleSphere(benchmark::State& state)
{
    Run(state, fcl::Capsuled(0.5, 1.0), fcl::Sphered(0.5));
}
void FclCapsuleCapsule(benchmark::State& state)
{
    Run(state, fcl::Capsuled(0.5, 1.0), fcl::Capsuled(0.5, 1.0));
}
void FclBoxSphere(benchmark::State& state)
{
    Run(state, fcl::Boxd(1.0, 1.0, 1.0), fcl::Sphered(0.5));
}
void FclTriangleSphere(benchmark::State& state)
{
    Run(state, *Triangle(), fcl::Sphered(0.5));
}
void FclTriangleCapsule(benchmark::State& state)
{
    Run(state, *Triangle(), fcl::Capsuled(0.5, 1.0));
}

} // namespace

BENCHMARK(FclSphereSphere);
BENCHMARK(FclCapsuleSphere);
BENCHMARK(FclCapsuleCapsule);
BENCHMARK(FclBoxSphere);
BENCHMARK(FclTriangleSphere);
BENCHMARK(FclTriangleCapsule);
BENCHMARK_MAIN();

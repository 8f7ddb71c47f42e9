// FCL's collide per pair over the same box placements as BoxTriangleContactsBench: a box of half
// extents 0.5 turned so that its z axis is the placement's axis, against a one-triangle mesh,
// with up to seven contacts requested. The peer of our box-triangle kernels; built only with
// QV_COLLISION_PEERS (bench preset), never part of the library's link line.
#include "../PairPlacements.h"

#include <benchmark/benchmark.h>
#include <fcl/fcl.h>

#include <memory>
#include <vector>

namespace
{

void FclTriangleBox(benchmark::State& state)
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
    auto mesh = std::make_shared<fcl::BVHModel<fcl::OBBRSSd>>();
    mesh->beginModel();
    mesh->addTriangle(fcl::Vector3d(-1, -1, 0), fcl::Vector3d(2, -1, 0), fcl::Vector3d(-1, 2, 0));
    mesh->endModel();
    const fcl::Boxd box(1.0, 1.0, 1.0);
    const fcl::Transform3d identity = fcl::Transform3d::Identity();
    fcl::CollisionRequestd request(7, true);
    request.gjk_solver_type = fcl::GST_INDEP;
    size_t contacts = 0;
    for (auto _ : state)
        for (const fcl::Transform3d& t : transforms)
        {
            fcl::CollisionResultd result;
            fcl::collide(mesh.get(), identity, &box, t, request, result);
            contacts += result.numContacts();
        }
    benchmark::DoNotOptimize(contacts);
    state.SetItemsProcessed(int64_t(state.iterations()) * PairCount);
}

} // namespace

BENCHMARK(FclTriangleBox);
BENCHMARK_MAIN();

// The peers of the cylinder and triangle kernels over the same 1024 placements: FCL's distance
// between two cylinders moved apart (the peer of the separating-axis search on separated pairs),
// libccd's MPR penetration of two overlapping cylinders (the peer on overlapping pairs), FCL's
// continuousCollide of a sphere moving against a cylinder (the peer of the swept sphere), and
// FCL's collide of two one-triangle meshes (the peer of the triangle-triangle kernel). Built only
// with QV_COLLISION_PEERS (bench preset), never part of the library's link line.
#include "../PairPlacements.h"

#include <benchmark/benchmark.h>
#include <ccd/ccd.h>
#include <ccd/vec3.h>
#include <fcl/fcl.h>

#include <memory>
#include <vector>

namespace
{

fcl::Transform3d Placed(const Placement& p, double scale, double shift)
{
    fcl::Transform3d t = fcl::Transform3d::Identity();
    t.linear() =
        fcl::Quaterniond::FromTwoVectors(fcl::Vector3d::UnitZ(), fcl::Vector3d(p.ax, p.ay, p.az))
            .toRotationMatrix();
    t.translation() = fcl::Vector3d(p.x * scale + shift, p.y * scale, p.z * scale);
    return t;
}

void FclCylinderDistance(benchmark::State& state)
{
    // Cylinders of radius 0.5 and length 1, the second moved 2.5 along x to keep the pairs apart.
    fcl::Cylinderd a(0.5, 1.0), b(0.5, 1.0);
    std::vector<fcl::Transform3d> transforms;
    for (const Placement& p : Placements())
        transforms.push_back(Placed(p, 0.5, 2.5));
    const fcl::Transform3d identity = fcl::Transform3d::Identity();
    fcl::DistanceRequestd request;
    double sum = 0.0;
    for (auto _ : state)
    {
        for (const fcl::Transform3d& t : transforms)
        {
            fcl::DistanceResultd result;
            fcl::distance(&a, identity, &b, t, request, result);
            sum += result.min_distance;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * PairCount);
}

struct CcdCylinder
{
    double centre[3], axis[3], half, radius;
};

void CylinderSupport(const void* object, const ccd_vec3_t* dir, ccd_vec3_t* out)
{
    const CcdCylinder& c = *static_cast<const CcdCylinder*>(object);
    const double d[3] = {ccdVec3X(dir), ccdVec3Y(dir), ccdVec3Z(dir)};
    const double along = d[0] * c.axis[0] + d[1] * c.axis[1] + d[2] * c.axis[2];
    double across[3], l = 0.0;
    for (int i = 0; i < 3; ++i)
    {
        across[i] = d[i] - along * c.axis[i];
        l += across[i] * across[i];
    }
    l = l > 1e-20 ? c.radius / std::sqrt(l) : 0.0;
    const double side = along >= 0.0 ? c.half : -c.half;
    ccdVec3Set(out, c.centre[0] + side * c.axis[0] + l * across[0],
               c.centre[1] + side * c.axis[1] + l * across[1],
               c.centre[2] + side * c.axis[2] + l * across[2]);
}

void CylinderCentre(const void* object, ccd_vec3_t* out)
{
    const CcdCylinder& c = *static_cast<const CcdCylinder*>(object);
    ccdVec3Set(out, c.centre[0], c.centre[1], c.centre[2]);
}

void CcdCylinderPenetration(benchmark::State& state)
{
    std::vector<CcdCylinder> cylinders;
    for (const Placement& p : Placements())
        cylinders.push_back({{p.x * 0.5, p.y * 0.5, p.z * 0.5}, {p.ax, p.ay, p.az}, 0.5, 0.5});
    const CcdCylinder a{{0, 0, 0}, {0, 0, 1}, 0.5, 0.5};
    ccd_t ccd;
    CCD_INIT(&ccd);
    ccd.support1 = CylinderSupport;
    ccd.support2 = CylinderSupport;
    ccd.center1 = CylinderCentre;
    ccd.center2 = CylinderCentre;
    ccd.mpr_tolerance = 1e-6;
    double sum = 0.0;
    for (auto _ : state)
    {
        for (const CcdCylinder& b : cylinders)
        {
            ccd_real_t depth = 0;
            ccd_vec3_t direction, position;
            if (ccdMPRPenetration(&a, &b, &ccd, &depth, &direction, &position) == 0)
                sum += depth;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * PairCount);
}

void FclSweptSphereCylinder(benchmark::State& state)
{
    fcl::Sphered sphere(0.5);
    fcl::Cylinderd cylinder(1.0, 2.0);
    std::vector<std::pair<fcl::Transform3d, fcl::Transform3d>> motions;
    for (const Placement& p : Placements())
    {
        fcl::Transform3d from = fcl::Transform3d::Identity(), to = fcl::Transform3d::Identity();
        const fcl::Vector3d start(p.x * 2.0, p.y * 2.0, p.z * 2.0 + 0.01);
        fcl::Vector3d d = fcl::Vector3d(0.3 * p.ax, 0.3 * p.ay, 0.3 * p.az) - start;
        d.normalize();
        from.translation() = start;
        to.translation() = start + 4.0 * d;
        motions.emplace_back(from, to);
    }
    const fcl::Transform3d identity = fcl::Transform3d::Identity();
    fcl::ContinuousCollisionRequestd request;
    double sum = 0.0;
    for (auto _ : state)
    {
        for (const auto& m : motions)
        {
            fcl::ContinuousCollisionResultd result;
            sum += fcl::continuousCollide(&sphere, m.first, m.second, &cylinder, identity, identity,
                                          request, result);
        }
    }
    benchmark::DoNotOptimize(sum);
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

void FclTriangleTriangle(benchmark::State& state)
{
    const auto a = Triangle(), b = Triangle();
    std::vector<fcl::Transform3d> transforms;
    for (const Placement& p : Placements())
        transforms.push_back(Placed(p, 1.0, 0.0));
    const fcl::Transform3d identity = fcl::Transform3d::Identity();
    fcl::CollisionRequestd request(6, true);
    size_t contacts = 0;
    for (auto _ : state)
    {
        for (const fcl::Transform3d& t : transforms)
        {
            fcl::CollisionResultd result;
            fcl::collide(a.get(), identity, b.get(), t, request, result);
            contacts += result.numContacts();
        }
    }
    benchmark::DoNotOptimize(contacts);
    state.SetItemsProcessed(int64_t(state.iterations()) * PairCount);
}

} // namespace

BENCHMARK(FclCylinderDistance);
BENCHMARK(CcdCylinderPenetration);
BENCHMARK(FclSweptSphereCylinder);
BENCHMARK(FclTriangleTriangle);
BENCHMARK_MAIN();

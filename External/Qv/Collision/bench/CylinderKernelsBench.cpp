// The cylinder kernels per pair over 1024 fixed placements, beside Bullet: the swept sphere
// against a capped cylinder (ours) and btContinuousConvexCollision of a sphere moving against a
// btCylinderShapeZ; and the separating-axis searches of a cylinder against a cylinder, a triangle
// and a box (ours alone; FCL's distance and libccd's MPR penetration run in peers/). Items are
// pairs. Run by hand (bench preset).
#include "External/Qv/Collision/kernels/CylinderSeparation.h"
#include "External/Qv/Collision/linetests/SweptSphereTests.h"
#include "PairPlacements.h"

#include <BulletCollision/CollisionShapes/btCylinderShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/NarrowPhaseCollision/btContinuousConvexCollision.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace zw::collision;

namespace
{

// A sphere of radius 0.5 starting about three units out and moving four units towards the
// cylinder's centre region (half height 1, radius 1, along z at the origin).
struct Sweep
{
    float sx, sy, sz, dx, dy, dz;
};

std::vector<Sweep> Sweeps()
{
    std::vector<Sweep> sweeps;
    for (const Placement& p : Placements())
    {
        Sweep s{p.x * 2.0f, p.y * 2.0f, p.z * 2.0f + 0.01f, 0, 0, 0};
        const float tx = 0.3f * p.ax - s.sx, ty = 0.3f * p.ay - s.sy, tz = 0.3f * p.az - s.sz;
        const float l = std::sqrt(tx * tx + ty * ty + tz * tz) + 1e-6f;
        s.dx = tx / l, s.dy = ty / l, s.dz = tz / l;
        sweeps.push_back(s);
    }
    return sweeps;
}

void OursSweptSphereCylinder(benchmark::State& state)
{
    const std::vector<Sweep> sweeps = Sweeps();
    const Vector3 centre(0, 0, 0), axis(0, 0, 1);
    const VecFloat h(1.0f), r(1.0f), rho(0.5f), distance(4.0f);
    uint64_t hits = 0;
    for (auto _ : state)
    {
        for (const Sweep& s : sweeps)
        {
            const Vector3 start(s.sx, s.sy, s.sz), direction(s.dx, s.dy, s.dz);
            VecFloat travel;
            Vector3 point, normal;
            int32_t touching;
            hits += SweptSphereCylinderHit(&travel, &point, &normal, &touching, &start, &direction,
                                           &distance, &centre, &axis, &h, &r, &rho)
                        ? 1
                        : 0;
            benchmark::DoNotOptimize(travel);
        }
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(int64_t(state.iterations()) * PairCount);
}

void BulletSweptSphereCylinder(benchmark::State& state)
{
    const std::vector<Sweep> sweeps = Sweeps();
    btSphereShape sphere(0.5f);
    btCylinderShapeZ cylinder(btVector3(1.0f, 1.0f, 1.0f));
    btVoronoiSimplexSolver simplex;
    btGjkEpaPenetrationDepthSolver penetration;
    btTransform identity;
    identity.setIdentity();
    uint64_t hits = 0;
    for (auto _ : state)
    {
        for (const Sweep& s : sweeps)
        {
            btContinuousConvexCollision cast(&sphere, &cylinder, &simplex, &penetration);
            btTransform from = identity, to = identity;
            from.setOrigin(btVector3(s.sx, s.sy, s.sz));
            to.setOrigin(btVector3(s.sx + 4.0f * s.dx, s.sy + 4.0f * s.dy, s.sz + 4.0f * s.dz));
            btConvexCast::CastResult result;
            hits += cast.calcTimeOfImpact(from, to, identity, identity, result) ? 1 : 0;
        }
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(int64_t(state.iterations()) * PairCount);
}

template <typename Kernel> void RunSeparation(benchmark::State& state, Kernel kernel)
{
    const std::vector<Placement> placements = Placements();
    float sum = 0.0f;
    for (auto _ : state)
    {
        for (const Placement& p : placements)
        {
            const Vector3 centre(p.x, p.y, p.z), axis(p.ax, p.ay, p.az);
            VecFloat separation;
            Vector3 bestAxis;
            kernel(&separation, &bestAxis, centre, axis);
            sum += separation.Get();
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * PairCount);
}

const Vector3 Origin(0, 0, 0), AxisX(1, 0, 0), AxisY(0, 1, 0), AxisZ(0, 0, 1);
const VecFloat Half(0.5f), Radius(0.5f), Epsilon(1e-6f);

void OursCylinderCylinderSeparation(benchmark::State& state)
{
    RunSeparation(state,
                  [](VecFloat* s, Vector3* a, const Vector3& c, const Vector3& d)
                  {
                      CylinderCylinderSeparation(s, a, &Origin, &AxisZ, &Half, &Radius, &c, &d,
                                                 &Half, &Radius, &Epsilon);
                  });
}
void OursTriangleCylinderSeparation(benchmark::State& state)
{
    static const Vector3 a(-1, -1, 0), b(2, -1, 0), c(-1, 2, 0);
    RunSeparation(state,
                  [](VecFloat* s, Vector3* axis, const Vector3& centre, const Vector3& d) {
                      TriangleCylinderSeparation(s, axis, &centre, &d, &Half, &Radius, &a, &b, &c,
                                                 &Epsilon);
                  });
}
void OursBoxCylinderSeparation(benchmark::State& state)
{
    RunSeparation(state,
                  [](VecFloat* s, Vector3* axis, const Vector3& centre, const Vector3& d)
                  {
                      BoxCylinderSeparation(s, axis, &centre, &d, &Half, &Radius, &Origin, &AxisX,
                                            &AxisY, &AxisZ, &Half, &Half, &Half, &Epsilon);
                  });
}

} // namespace

BENCHMARK(OursSweptSphereCylinder);
BENCHMARK(BulletSweptSphereCylinder);
BENCHMARK(OursCylinderCylinderSeparation);
BENCHMARK(OursTriangleCylinderSeparation);
BENCHMARK(OursBoxCylinderSeparation);
BENCHMARK_MAIN();

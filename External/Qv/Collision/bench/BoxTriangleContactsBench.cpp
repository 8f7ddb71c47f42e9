// Box-triangle contacts per pair over the shared 1024 placements (the box turned so that its z
// axis is the placement's axis): the table-driven kernel, its point-returning form and the
// kernel by feature cases, beside Bullet's btConvexConvexAlgorithm with polyhedral contact
// clipping (a btBoxShape against a btTriangleShape, both with polyhedral features). Items are
// pairs. Run by hand (bench preset).
#include "External/Qv/Collision/kernels/TriangleBoxContact.h"
#include "External/Qv/Collision/kernels/TriangleBoxFeatureContact.h"
#include "PairPlacements.h"

#include <BulletCollision/BroadphaseCollision/btCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <typeinfo>
#include <vector>

using namespace zw::collision;

namespace
{

struct Box
{
    Vector3 c, a0, a1, a2;
};

// An orthonormal frame whose third axis is the placement's axis.
std::vector<Box> Boxes()
{
    std::vector<Box> boxes;
    for (const Placement& p : Placements())
    {
        const float ax = p.ax, ay = p.ay, az = p.az;
        // A helper axis not close to (ax, ay, az).
        const float hx = std::fabs(ax) < 0.5f ? 1.0f : 0.0f, hy = 1.0f - hx;
        float ux = hy * az, uy = -hx * az, uz = hx * ay - hy * ax; // helper x axis
        const float ul = std::sqrt(ux * ux + uy * uy + uz * uz);
        ux /= ul, uy /= ul, uz /= ul;
        const float vx = ay * uz - az * uy, vy = az * ux - ax * uz, vz = ax * uy - ay * ux;
        boxes.push_back({Vector3(p.x, p.y, p.z), Vector3(ux, uy, uz), Vector3(vx, vy, vz),
                         Vector3(ax, ay, az)});
    }
    return boxes;
}

const Vector3 TriA(-1, -1, 0), TriB(2, -1, 0), TriC(-1, 2, 0);
const VecFloat Half(0.5f), Zero(0.0f), Tolerance(0.02f), Parallel(0.99f), MinDistance(1e-8f);

struct Output
{
    alignas(16) Vector3 normal;
    alignas(16) Vector3 onA[16];
    alignas(16) Vector3 onB[16];
    ContactOutput out;

    Output()
    {
        std::memset(static_cast<void*>(&out), 0, sizeof out);
        const VecFloat ks(0.9f), kc(0.0f), kf(GetDefaultFaceCosine()), t(DefaultEdgeTolerance);
        out.SetFilterThresholds(&ks, &kc, &kf, &t);
    }
};

void OursTriangleBox(benchmark::State& state)
{
    const std::vector<Box> boxes = Boxes();
    Output o;
    uint64_t contacts = 0;
    for (auto _ : state)
        for (const Box& b : boxes)
        {
            o.out.Init(&o.normal, o.onA, o.onB, 16, 1);
            TriangleBoxContact(&o.out, &TriA, &TriB, &TriC, &Zero, &b.c, &b.a0, &b.a1, &b.a2, &Half,
                               &Half, &Half, &Zero, &Tolerance, &Parallel, &MinDistance);
            contacts += o.out.GetCount();
        }
    benchmark::DoNotOptimize(contacts);
    state.SetItemsProcessed(int64_t(state.iterations()) * PairCount);
}

void OursTriangleBoxPoints(benchmark::State& state)
{
    const std::vector<Box> boxes = Boxes();
    Vector4 result, m[7];
    Vector3 n, t[7], p[7];
    for (auto _ : state)
        for (const Box& b : boxes)
        {
            TriangleBoxContactPoints(&result, &n, &m[0], &t[0], &p[0], &m[1], &t[1], &p[1], &m[2],
                                     &t[2], &p[2], &m[3], &t[3], &p[3], &m[4], &t[4], &p[4], &m[5],
                                     &t[5], &p[5], &m[6], &t[6], &p[6], &TriA, &TriB, &TriC, &Zero,
                                     &b.c, &b.a0, &b.a1, &b.a2, &Half, &Half, &Half, &Zero,
                                     &Tolerance, &Parallel, &MinDistance);
            benchmark::DoNotOptimize(m);
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * PairCount);
}

void OursTriangleBoxFeature(benchmark::State& state)
{
    const std::vector<Box> boxes = Boxes();
    Output o;
    uint64_t contacts = 0;
    for (auto _ : state)
        for (const Box& b : boxes)
        {
            o.out.Init(&o.normal, o.onA, o.onB, 16, 1);
            TriangleBoxFeatureContact(&o.out, &TriA, &TriB, &TriC, &Zero, &b.c, &b.a0, &b.a1, &b.a2,
                                      &Half, &Half, &Half, &Zero, &Tolerance, &Parallel,
                                      &MinDistance, &Zero);
            contacts += o.out.GetCount();
        }
    benchmark::DoNotOptimize(contacts);
    state.SetItemsProcessed(int64_t(state.iterations()) * PairCount);
}

void BulletTriangleBox(benchmark::State& state)
{
    const std::vector<Box> boxes = Boxes();
    btTriangleShape triangle(btVector3(-1, -1, 0), btVector3(2, -1, 0), btVector3(-1, 2, 0));
    btBoxShape box(btVector3(0.5f, 0.5f, 0.5f));
    triangle.initializePolyhedralFeatures();
    box.initializePolyhedralFeatures();
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btCollisionObject objectA, objectB;
    objectA.setCollisionShape(&triangle);
    objectB.setCollisionShape(&box);
    std::vector<btTransform> transforms;
    for (const Box& b : boxes)
    {
        btMatrix3x3 basis(b.a0.X(), b.a1.X(), b.a2.X(), b.a0.Y(), b.a1.Y(), b.a2.Y(), b.a0.Z(),
                          b.a1.Z(), b.a2.Z());
        transforms.emplace_back(basis, btVector3(b.c.X(), b.c.Y(), b.c.Z()));
    }
    btTransform identity;
    identity.setIdentity();
    objectA.setWorldTransform(identity);
    objectB.setWorldTransform(transforms[0]);
    btCollisionObjectWrapper wrapperA(nullptr, &triangle, &objectA, objectA.getWorldTransform(), -1,
                                      -1);
    btCollisionObjectWrapper probe(nullptr, &box, &objectB, objectB.getWorldTransform(), -1, -1);
    btPersistentManifold* manifold = dispatcher.getNewManifold(&objectA, &objectB);
    btCollisionAlgorithm* algorithm =
        dispatcher.findAlgorithm(&wrapperA, &probe, manifold, BT_CONTACT_POINT_ALGORITHMS);
    state.SetLabel(typeid(*algorithm).name());
    btDispatcherInfo info;
    uint64_t contacts = 0;
    for (auto _ : state)
        for (const btTransform& t : transforms)
        {
            objectB.setWorldTransform(t);
            btCollisionObjectWrapper wrapperB(nullptr, &box, &objectB, objectB.getWorldTransform(),
                                              -1, -1);
            manifold->clearManifold();
            btManifoldResult result(&wrapperA, &wrapperB);
            result.setPersistentManifold(manifold);
            algorithm->processCollision(&wrapperA, &wrapperB, info, &result);
            contacts += manifold->getNumContacts();
        }
    benchmark::DoNotOptimize(contacts);
    state.SetItemsProcessed(int64_t(state.iterations()) * PairCount);
    algorithm->~btCollisionAlgorithm();
    dispatcher.freeCollisionAlgorithm(algorithm);
    dispatcher.releaseManifold(manifold);
}

} // namespace

BENCHMARK(OursTriangleBox);
BENCHMARK(OursTriangleBoxPoints);
BENCHMARK(OursTriangleBoxFeature);
BENCHMARK(BulletTriangleBox);
BENCHMARK_MAIN();

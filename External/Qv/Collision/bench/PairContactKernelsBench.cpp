// The round-shape contact kernels per pair, over 1024 random pairs near touching, beside Bullet:
// btSphereSphereCollisionAlgorithm, btSphereBoxCollisionAlgorithm, SphereTriangleDetector and
// btConvexConvexAlgorithm for the capsule pairs (capsule-capsule, capsule-sphere,
// triangle-capsule) and for two btTriangleShapes against our triangle-triangle kernel. Items are
// pairs, so the rate reads as pairs per second. Run by hand (bench preset).
#include "External/Qv/Collision/kernels/BoxSphereContact.h"
#include "External/Qv/Collision/kernels/SphereCapsuleContacts.h"
#include "External/Qv/Collision/kernels/TriangleCapsuleContact.h"
#include "External/Qv/Collision/kernels/TriangleSphereContacts.h"
#include "External/Qv/Collision/kernels/TriangleTriangleContact.h"
#include "PairPlacements.h"

#include <BulletCollision/BroadphaseCollision/btCollisionAlgorithm.h>
#include <BulletCollision/BroadphaseCollision/btDispatcher.h>
#include <BulletCollision/CollisionDispatch/SphereTriangleDetector.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionDispatch/btSphereBoxCollisionAlgorithm.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <new>
#include <random>
#include <typeinfo>
#include <vector>

using namespace zw::collision;

namespace
{

struct Output
{
    ContactOutput out;
    ContactRecord record;

    Output()
    {
        std::memset(static_cast<void*>(&out), 0, sizeof out);
        const VecFloat ks(0.9f), kc(0.0f), kf(GetDefaultFaceCosine()), t(DefaultEdgeTolerance);
        out.SetFilterThresholds(&ks, &kc, &kf, &t);
    }
};

const VecFloat Radius(0.5f), Half(0.5f), Tolerance(0.02f), MinDistanceSquared(1e-8f),
    ParallelCosineSquared(0.9999f);

template <typename Kernel> void RunOurs(benchmark::State& state, Kernel kernel)
{
    const std::vector<Placement> placements = Placements();
    Output o;
    uint64_t contacts = 0;
    for (auto _ : state)
    {
        for (const Placement& p : placements)
        {
            o.record.InitOutput(&o.out);
            const Vector3 centre(p.x, p.y, p.z), axis(p.ax, p.ay, p.az);
            kernel(&o.out, centre, axis);
            contacts += o.out.GetCount();
        }
        benchmark::DoNotOptimize(o.record);
    }
    benchmark::DoNotOptimize(contacts);
    state.SetItemsProcessed(int64_t(state.iterations()) * PairCount);
}

const Vector3 Origin(0, 0, 0), AxisX(1, 0, 0), AxisY(0, 1, 0), AxisZ(0, 0, 1);
const Vector3 TriA(-1, -1, 0), TriB(2, -1, 0), TriC(-1, 2, 0);

void OursSphereSphere(benchmark::State& state)
{
    RunOurs(state,
            [](ContactOutput* out, const Vector3& c, const Vector3&) {
                SphereSphereContact(out, &Origin, &Radius, &c, &Radius, &Tolerance,
                                    &MinDistanceSquared);
            });
}
void OursCapsuleSphere(benchmark::State& state)
{
    RunOurs(state,
            [](ContactOutput* out, const Vector3& c, const Vector3&)
            {
                CapsuleSphereContact(out, &Origin, &AxisX, &Half, &Radius, &c, &Radius, &Tolerance,
                                     &MinDistanceSquared);
            });
}
void OursCapsuleCapsule(benchmark::State& state)
{
    RunOurs(state,
            [](ContactOutput* out, const Vector3& c, const Vector3& a)
            {
                CapsuleCapsuleContact(out, &Origin, &AxisX, &Half, &Radius, &c, &a, &Half, &Radius,
                                      &Tolerance, &ParallelCosineSquared, &MinDistanceSquared);
            });
}
void OursCapsuleCapsuleUnfiltered(benchmark::State& state)
{
    RunOurs(state,
            [](ContactOutput* out, const Vector3& c, const Vector3& a)
            {
                CapsuleCapsuleContactUnfiltered(out, &Origin, &AxisX, &Half, &Radius, &c, &a, &Half,
                                                &Radius, &Tolerance, &ParallelCosineSquared,
                                                &MinDistanceSquared);
            });
}
void OursBoxSphere(benchmark::State& state)
{
    RunOurs(state,
            [](ContactOutput* out, const Vector3& c, const Vector3&)
            {
                BoxSphereContact(out, &Origin, &AxisX, &AxisY, &AxisZ, &Half, &Half, &Half, &Radius,
                                 &c, &Radius, &Tolerance, &MinDistanceSquared);
            });
}
void OursTriangleSphere(benchmark::State& state)
{
    static const VecFloat zero(0.0f);
    RunOurs(state,
            [](ContactOutput* out, const Vector3& c, const Vector3&)
            {
                TriangleSphereContact(out, &TriA, &TriB, &TriC, &zero, &c, &Radius, &Tolerance,
                                      &MinDistanceSquared);
            });
}
void OursTriangleCapsule(benchmark::State& state)
{
    static const VecFloat zero(0.0f);
    RunOurs(state,
            [](ContactOutput* out, const Vector3& c, const Vector3& a)
            {
                TriangleCapsuleContact(out, &TriA, &TriB, &TriC, &zero, &c, &a, &Half, &Radius,
                                       &Tolerance, &ParallelCosineSquared, &MinDistanceSquared);
            });
}

// Triangle B is triangle A turned so that its local y runs along the placement's axis and moved to
// the placement's centre, as RunBullet places Bullet's second triangle.
void OursTriangleTriangle(benchmark::State& state)
{
    struct Triangle
    {
        Vector3 v[3];
    };
    std::vector<Triangle> triangles;
    for (const Placement& p : Placements())
    {
        // Rodrigues' rotation taking y onto the axis.
        const float cx = p.az, cy = 0.0f, cz = -p.ax; // y x axis
        const float s = std::sqrt(cx * cx + cz * cz), c = p.ay;
        Triangle t;
        const Vector3 local[3] = {TriA, TriB, TriC};
        for (int k = 0; k < 3; ++k)
        {
            float x = local[k].X(), y = local[k].Y(), z = local[k].Z();
            if (s > 1e-6f)
            {
                const float kx = cx / s, ky = cy / s, kz = cz / s;
                const float dot = kx * x + ky * y + kz * z;
                const float rx = ky * z - kz * y, ry = kz * x - kx * z, rz = kx * y - ky * x;
                const float nx = x * c + rx * s + kx * dot * (1 - c);
                const float ny = y * c + ry * s + ky * dot * (1 - c);
                const float nz = z * c + rz * s + kz * dot * (1 - c);
                x = nx, y = ny, z = nz;
            }
            t.v[k] = Vector3(x + p.x, y + p.y, z + p.z);
        }
        triangles.push_back(t);
    }
    static const VecFloat zero(0.0f);
    Output o;
    uint64_t contacts = 0;
    for (auto _ : state)
    {
        for (const Triangle& t : triangles)
        {
            o.record.InitOutput(&o.out);
            TriangleTriangleContact(&o.out, &TriA, &TriB, &TriC, &zero, &t.v[0], &t.v[1], &t.v[2],
                                    &zero, &Tolerance, &ParallelCosineSquared, &MinDistanceSquared);
            contacts += o.out.GetCount();
        }
        benchmark::DoNotOptimize(o.record);
    }
    benchmark::DoNotOptimize(contacts);
    state.SetItemsProcessed(int64_t(state.iterations()) * PairCount);
}

// A Bullet pair through the dispatcher's algorithm for the two shapes, one persistent manifold
// cleared before each pair.
// The default configuration answers sphere-box through btConvexConvexAlgorithm; sphereBox builds
// btSphereBoxCollisionAlgorithm itself. The label names the algorithm that ran.
void RunBullet(benchmark::State& state, btCollisionShape* shapeA, btCollisionShape* shapeB,
               bool placeAxis, bool sphereBox = false)
{
    const std::vector<Placement> placements = Placements();
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btCollisionObject objectA, objectB;
    objectA.setCollisionShape(shapeA);
    objectB.setCollisionShape(shapeB);
    std::vector<btTransform> transforms;
    for (const Placement& p : placements)
    {
        btTransform t;
        t.setIdentity();
        t.setOrigin(btVector3(p.x, p.y, p.z));
        if (placeAxis)
        {
            // The capsule's own axis is its local y: turn y onto the placement's axis.
            const btVector3 from(0, 1, 0), to(p.ax, p.ay, p.az);
            const btVector3 c = from.cross(to);
            const btScalar d = std::fmax(-1.0f, std::fmin(1.0f, from.dot(to)));
            btQuaternion q = btQuaternion::getIdentity();
            if (c.length2() > 1e-12f)
                q = btQuaternion(c.normalized(), std::acos(d));
            t.setRotation(q);
        }
        transforms.push_back(t);
    }
    btTransform identity;
    identity.setIdentity();
    objectA.setWorldTransform(identity);
    btCollisionObjectWrapper wrapperA(nullptr, shapeA, &objectA, objectA.getWorldTransform(), -1,
                                      -1);
    objectB.setWorldTransform(transforms[0]);
    btCollisionObjectWrapper probe(nullptr, shapeB, &objectB, objectB.getWorldTransform(), -1, -1);
    btPersistentManifold* manifold = dispatcher.getNewManifold(&objectA, &objectB);
    btCollisionAlgorithm* algorithm = nullptr;
    if (sphereBox)
    {
        btCollisionAlgorithmConstructionInfo ci(&dispatcher, 0);
        ci.m_manifold = manifold;
        algorithm =
            new (dispatcher.allocateCollisionAlgorithm(sizeof(btSphereBoxCollisionAlgorithm)))
                btSphereBoxCollisionAlgorithm(manifold, ci, &wrapperA, &probe, false);
    }
    else
        algorithm =
            dispatcher.findAlgorithm(&wrapperA, &probe, manifold, BT_CONTACT_POINT_ALGORITHMS);
    state.SetLabel(typeid(*algorithm).name());
    btDispatcherInfo info;
    uint64_t contacts = 0;
    for (auto _ : state)
    {
        for (const btTransform& t : transforms)
        {
            objectB.setWorldTransform(t);
            btCollisionObjectWrapper wrapperB(nullptr, shapeB, &objectB,
                                              objectB.getWorldTransform(), -1, -1);
            manifold->clearManifold();
            btManifoldResult result(&wrapperA, &wrapperB);
            result.setPersistentManifold(manifold);
            algorithm->processCollision(&wrapperA, &wrapperB, info, &result);
            contacts += manifold->getNumContacts();
        }
    }
    benchmark::DoNotOptimize(contacts);
    state.SetItemsProcessed(int64_t(state.iterations()) * PairCount);
    algorithm->~btCollisionAlgorithm();
    dispatcher.freeCollisionAlgorithm(algorithm);
    dispatcher.releaseManifold(manifold);
}

void BulletSphereSphere(benchmark::State& state)
{
    btSphereShape a(0.5f), b(0.5f);
    RunBullet(state, &a, &b, false);
}
void BulletCapsuleSphere(benchmark::State& state)
{
    btCapsuleShapeX a(0.5f, 1.0f);
    btSphereShape b(0.5f);
    RunBullet(state, &a, &b, false);
}
void BulletCapsuleCapsule(benchmark::State& state)
{
    btCapsuleShapeX a(0.5f, 1.0f);
    btCapsuleShape b(0.5f, 1.0f);
    RunBullet(state, &a, &b, true);
}
void BulletSphereBox(benchmark::State& state)
{
    // Our box is fattened by 0.5; Bullet's box carries its margin inside the extents.
    btSphereShape a(0.5f);
    btBoxShape b(btVector3(1.0f, 1.0f, 1.0f));
    RunBullet(state, &a, &b, false, true);
}
void BulletTriangleCapsule(benchmark::State& state)
{
    btTriangleShape a(btVector3(-1, -1, 0), btVector3(2, -1, 0), btVector3(-1, 2, 0));
    btCapsuleShape b(0.5f, 1.0f);
    RunBullet(state, &a, &b, true);
}

void BulletTriangleTriangle(benchmark::State& state)
{
    btTriangleShape a(btVector3(-1, -1, 0), btVector3(2, -1, 0), btVector3(-1, 2, 0));
    btTriangleShape b(btVector3(-1, -1, 0), btVector3(2, -1, 0), btVector3(-1, 2, 0));
    RunBullet(state, &a, &b, true);
}

struct ClosestResult : btDiscreteCollisionDetectorInterface::Result
{
    int m_count = 0;
    void setShapeIdentifiersA(int, int) override {}
    void setShapeIdentifiersB(int, int) override {}
    void addContactPoint(const btVector3&, const btVector3&, btScalar) override { ++m_count; }
};

void BulletSphereTriangle(benchmark::State& state)
{
    const std::vector<Placement> placements = Placements();
    btSphereShape sphere(0.5f);
    btTriangleShape triangle(btVector3(-1, -1, 0), btVector3(2, -1, 0), btVector3(-1, 2, 0));
    SphereTriangleDetector detector(&sphere, &triangle, 0.02f);
    btDiscreteCollisionDetectorInterface::ClosestPointInput input;
    input.m_transformB.setIdentity();
    ClosestResult result;
    for (auto _ : state)
    {
        for (const Placement& p : placements)
        {
            input.m_transformA.setIdentity();
            input.m_transformA.setOrigin(btVector3(p.x, p.y, p.z));
            detector.getClosestPoints(input, result, nullptr);
        }
    }
    benchmark::DoNotOptimize(result.m_count);
    state.SetItemsProcessed(int64_t(state.iterations()) * PairCount);
}

} // namespace

BENCHMARK(OursSphereSphere);
BENCHMARK(BulletSphereSphere);
BENCHMARK(OursCapsuleSphere);
BENCHMARK(BulletCapsuleSphere);
BENCHMARK(OursCapsuleCapsule);
BENCHMARK(OursCapsuleCapsuleUnfiltered);
BENCHMARK(BulletCapsuleCapsule);
BENCHMARK(OursBoxSphere);
BENCHMARK(BulletSphereBox);
BENCHMARK(OursTriangleSphere);
BENCHMARK(BulletSphereTriangle);
BENCHMARK(OursTriangleCapsule);
BENCHMARK(BulletTriangleCapsule);
BENCHMARK(OursTriangleTriangle);
BENCHMARK(BulletTriangleTriangle);
BENCHMARK_MAIN();

// Ray-cast costs on the Bullet back end: a physics entity's castRay over a triangle mesh and over
// a group (a list of boxes) against Bullet's own btBvhTriangleMeshShape::performRaycast on the
// same triangles, and the kit layer's world ray cast against a raw Bullet world's rayTest.
#include "Engine/Physics/Entities/PhysicsEntity.h"
#include "Engine/Physics/Kit/HavokMemory.h"
#include "Engine/Physics/World/HavokPhysicsManager.h"
#include "Platform/Physics/Bullet/BulletPhysics.h"

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <memory>
#include <vector>

using namespace km;
using Platform::Physics::Body;
using Platform::Physics::BodyDescription;
using Platform::Physics::MotionType;
using Platform::Physics::Shape;

namespace
{

constexpr int32_t kGrid = 64; // quads per side of the test terrain
constexpr int32_t kRays = 1024;

struct Terrain
{
    std::vector<float> vertices; // x, y, z
    std::vector<int32_t> triangles;
    Terrain()
    {
        for (int32_t z = 0; z <= kGrid; ++z)
            for (int32_t x = 0; x <= kGrid; ++x)
            {
                vertices.push_back(static_cast<float>(x));
                vertices.push_back(static_cast<float>((x * 7 + z * 13) % 5) * 0.1f);
                vertices.push_back(static_cast<float>(z));
            }
        for (int32_t z = 0; z < kGrid; ++z)
            for (int32_t x = 0; x < kGrid; ++x)
            {
                const int32_t i = z * (kGrid + 1) + x;
                for (int32_t v : {i, i + kGrid + 1, i + 1, i + 1, i + kGrid + 1, i + kGrid + 2})
                    triangles.push_back(v);
            }
    }
};

std::vector<PhysicsRayQuery> rays()
{
    std::vector<PhysicsRayQuery> out(kRays);
    uint32_t seed = 99;
    for (PhysicsRayQuery& q : out)
    {
        seed = seed * 1664525u + 1013904223u;
        const float x = static_cast<float>((seed >> 8) % (kGrid * 100)) * 0.01f;
        const float z = static_cast<float>((seed >> 20) % (kGrid * 10)) * 0.1f;
        q.m_start = Vec4{x, 10.0f, z, 0.0f};
        q.m_end = Vec4{x + 0.5f, -10.0f, z - 0.5f, 0.0f};
        q.m_maxHits = 5;
        q.m_materialMask = ~0u;
        q.m_flags = PhysicsRayFlag_NoCompletion;
    }
    return out;
}

// The engine side: a Bullet-backed manager and entities over a mesh and over a group of boxes.
struct EngineScene
{
    EngineScene(const Terrain& terrain)
    {
        kit = Platform::Physics::createBulletSystem();
        setPhysicsKitBackEnd(kit);
        acquireHavokSystem(1);
        PhysicsWorldCreateInfo info;
        info.realm = kServerRealm;
        manager = std::make_unique<HavokPhysicsManager>(info, nullptr, nullptr);
        Platform::Physics::MeshDescription mesh;
        mesh.vertices = reinterpret_cast<const float(*)[3]>(terrain.vertices.data());
        mesh.vertexCount = static_cast<int32_t>(terrain.vertices.size() / 3);
        mesh.triangles = reinterpret_cast<const int32_t(*)[3]>(terrain.triangles.data());
        mesh.triangleCount = static_cast<int32_t>(terrain.triangles.size() / 3);
        Shape* meshShape = kit->createMesh(mesh);
        meshEntity = entity(meshShape, PhysicsFlag_MeshRayCast);
        meshShape->removeReference();

        std::vector<Shape*> boxes;
        std::vector<float> offsets;
        for (int32_t i = 0; i < 16; ++i)
        {
            const float half[3] = {2.0f, 0.5f, 2.0f};
            boxes.push_back(kit->createBox(half));
            offsets.push_back(static_cast<float>(i % 4) * 16.0f + 8.0f);
            offsets.push_back(0.0f);
            offsets.push_back(static_cast<float>(i / 4) * 16.0f + 8.0f);
        }
        Shape* group =
            kit->createList(boxes.data(), reinterpret_cast<const float(*)[3]>(offsets.data()), 16);
        for (Shape* box : boxes)
            box->removeReference();
        groupEntity = entity(group, 0);
        group->removeReference();
    }
    ~EngineScene()
    {
        meshEntity.reset();
        groupEntity.reset();
        manager.reset();
        releaseHavokSystem();
        setPhysicsKitBackEnd(nullptr);
        Platform::Physics::destroyBulletSystem(kit);
    }
    std::unique_ptr<PhysicsEntity> entity(Shape* shape, uint32_t flags)
    {
        BodyDescription d;
        d.shape = shape;
        d.motion = MotionType::Fixed;
        d.mass = 0.0f;
        PhysicsEntityCreateInfo create;
        create.m_manager = manager.get();
        create.m_rigidBody = manager->getKitWorld()->createBody(d);
        create.m_motionClass = PhysicsMotion_Fixed;
        create.m_flags = flags;
        auto e = std::make_unique<PhysicsEntity>(EntityCreationInfo{}, create, PhysicsKind_Static);
        e->bodyInfo().m_mass = 0.0f;
        e->addToWorld();
        return e;
    }

    Platform::Physics::System* kit;
    std::unique_ptr<HavokPhysicsManager> manager;
    std::unique_ptr<PhysicsEntity> meshEntity;
    std::unique_ptr<PhysicsEntity> groupEntity;
};

const Terrain& terrain()
{
    static const Terrain s_terrain;
    return s_terrain;
}

void EntityCastRayMesh(benchmark::State& state)
{
    EngineScene scene(terrain());
    const std::vector<PhysicsRayQuery> queries = rays();
    PhysicsRayHit hits[5];
    for (auto _ : state)
    {
        uint32_t total = 0;
        for (const PhysicsRayQuery& q : queries)
            total += scene.meshEntity->castRay(hits, q);
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kRays);
}

void EntityCastRayGroup(benchmark::State& state)
{
    EngineScene scene(terrain());
    const std::vector<PhysicsRayQuery> queries = rays();
    PhysicsRayHit hits[5];
    for (auto _ : state)
    {
        uint32_t total = 0;
        for (const PhysicsRayQuery& q : queries)
            total += scene.groupEntity->castRay(hits, q);
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kRays);
}

struct CountingCallback final : btTriangleRaycastCallback
{
    CountingCallback(const btVector3& from, const btVector3& to)
        : btTriangleRaycastCallback(from, to)
    {
    }
    btScalar reportHit(const btVector3&, btScalar fraction, int, int) override
    {
        ++hits;
        return fraction;
    }
    int32_t hits = 0;
};

void BulletPerformRaycast(benchmark::State& state)
{
    const Terrain& t = terrain();
    btTriangleIndexVertexArray array(
        static_cast<int>(t.triangles.size() / 3), const_cast<int32_t*>(t.triangles.data()),
        3 * static_cast<int>(sizeof(int32_t)), static_cast<int>(t.vertices.size() / 3),
        const_cast<float*>(t.vertices.data()), 3 * static_cast<int>(sizeof(float)));
    btBvhTriangleMeshShape shape(&array, true);
    const std::vector<PhysicsRayQuery> queries = rays();
    for (auto _ : state)
    {
        int32_t total = 0;
        for (const PhysicsRayQuery& q : queries)
        {
            const btVector3 from(q.m_start.x, q.m_start.y, q.m_start.z);
            const btVector3 to(q.m_end.x, q.m_end.y, q.m_end.z);
            CountingCallback callback(from, to);
            shape.performRaycast(&callback, from, to);
            total += callback.hits;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kRays);
}

struct ClosestFraction final : Platform::Physics::RayCollector
{
    float addHit(const Platform::Physics::RayHit& hit) override
    {
        if (hit.fraction < best)
            best = hit.fraction;
        return best;
    }
    float best = 1.0f;
};

void LayerWorldCastRay(benchmark::State& state)
{
    EngineScene scene(terrain());
    Platform::Physics::World* world = scene.manager->getKitWorld();
    const std::vector<PhysicsRayQuery> queries = rays();
    for (auto _ : state)
    {
        float total = 0.0f;
        for (const PhysicsRayQuery& q : queries)
        {
            const float from[3] = {q.m_start.x, q.m_start.y, q.m_start.z};
            const float to[3] = {q.m_end.x, q.m_end.y, q.m_end.z};
            ClosestFraction closest;
            world->castRay(from, to, closest);
            total += closest.best;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kRays);
}

void BulletWorldRayTest(benchmark::State& state)
{
    const Terrain& t = terrain();
    btTriangleIndexVertexArray array(
        static_cast<int>(t.triangles.size() / 3), const_cast<int32_t*>(t.triangles.data()),
        3 * static_cast<int>(sizeof(int32_t)), static_cast<int>(t.vertices.size() / 3),
        const_cast<float*>(t.vertices.data()), 3 * static_cast<int>(sizeof(float)));
    btBvhTriangleMeshShape shape(&array, true);
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    btRigidBody body(0.0f, nullptr, &shape);
    world.addRigidBody(&body);
    world.updateAabbs();
    const std::vector<PhysicsRayQuery> queries = rays();
    for (auto _ : state)
    {
        float total = 0.0f;
        for (const PhysicsRayQuery& q : queries)
        {
            const btVector3 from(q.m_start.x, q.m_start.y, q.m_start.z);
            const btVector3 to(q.m_end.x, q.m_end.y, q.m_end.z);
            btCollisionWorld::ClosestRayResultCallback callback(from, to);
            world.rayTest(from, to, callback);
            total += callback.m_closestHitFraction;
        }
        benchmark::DoNotOptimize(total);
    }
    world.removeRigidBody(&body);
    state.SetItemsProcessed(state.iterations() * kRays);
}

} // namespace

BENCHMARK(EntityCastRayMesh);
BENCHMARK(EntityCastRayGroup);
BENCHMARK(BulletPerformRaycast);
BENCHMARK(LayerWorldCastRay);
BENCHMARK(BulletWorldRayTest);
BENCHMARK_MAIN();

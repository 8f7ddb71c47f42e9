// World ray casts over a grid of boxes and over a 64 x 64 heightfield: through our layer
// (closest-hit collector) against btCollisionWorld::rayTest called directly on an equal Bullet
// world.
#include "Platform/Physics/Bullet/BulletPhysics.h"

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <memory>

namespace
{

using namespace Platform::Physics;

constexpr int kGrid = 32;

struct Closest final : RayCollector
{
    float best = 2.0f;
    float addHit(const RayHit& hit) override
    {
        if (hit.fraction < best)
            best = hit.fraction;
        return best;
    }
};

void ray(int i, float from[3], float to[3])
{
    const float x = static_cast<float>(i % kGrid) * 2.0f + 0.3f;
    const float z = static_cast<float>((i / kGrid) % kGrid) * 2.0f + 0.7f;
    from[0] = to[0] = x;
    from[2] = to[2] = z;
    from[1] = 20.0f;
    to[1] = -20.0f;
}

void OurLayerRayCast(benchmark::State& state)
{
    System* system = createBulletSystem();
    World* world = system->createWorld(WorldDescription{});
    const float half[3] = {0.8f, 0.8f, 0.8f};
    Shape* box = system->createBox(half);
    for (int i = 0; i < kGrid * kGrid; ++i)
    {
        BodyDescription description;
        description.shape = box;
        description.motion = MotionType::Fixed;
        description.position[0] = static_cast<float>(i % kGrid) * 2.0f;
        description.position[2] = static_cast<float>(i / kGrid) * 2.0f;
        world->addBody(world->createBody(description));
    }
    int i = 0;
    for (auto _ : state)
    {
        float from[3], to[3];
        ray(i++, from, to);
        Closest closest;
        world->castRay(from, to, closest);
        benchmark::DoNotOptimize(closest.best);
    }
    box->removeReference();
    world->removeReference();
    destroyBulletSystem(system);
}

void BulletRayTest(benchmark::State& state)
{
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    btBoxShape box(btVector3(0.8f, 0.8f, 0.8f));
    std::unique_ptr<std::unique_ptr<btRigidBody>[]> bodies(
        new std::unique_ptr<btRigidBody>[kGrid * kGrid]);
    for (int i = 0; i < kGrid * kGrid; ++i)
    {
        bodies[i].reset(new btRigidBody(0.0f, nullptr, &box));
        btTransform transform;
        transform.setIdentity();
        transform.setOrigin(btVector3(static_cast<float>(i % kGrid) * 2.0f, 0.0f,
                                      static_cast<float>(i / kGrid) * 2.0f));
        bodies[i]->setWorldTransform(transform);
        world.addRigidBody(bodies[i].get());
    }
    int i = 0;
    for (auto _ : state)
    {
        float from[3], to[3];
        ray(i++, from, to);
        btCollisionWorld::ClosestRayResultCallback callback(btVector3(from[0], from[1], from[2]),
                                                            btVector3(to[0], to[1], to[2]));
        world.rayTest(callback.m_rayFromWorld, callback.m_rayToWorld, callback);
        benchmark::DoNotOptimize(callback.m_closestHitFraction);
    }
    for (int j = 0; j < kGrid * kGrid; ++j)
        world.removeRigidBody(bodies[j].get());
}

constexpr int kField = 64;

float fieldHeight(void*, int32_t x, int32_t z)
{
    return 0.1f * static_cast<float>((x * 7 + z * 13) % 17);
}

void OurLayerHeightfieldRayCast(benchmark::State& state)
{
    System* system = createBulletSystem();
    World* world = system->createWorld(WorldDescription{});
    HeightfieldDescription description;
    description.samplesX = kField;
    description.samplesZ = kField;
    description.height = &fieldHeight;
    Shape* field = system->createHeightfield(description);
    BodyDescription body;
    body.shape = field;
    body.motion = MotionType::Fixed;
    world->addBody(world->createBody(body));
    int i = 0;
    for (auto _ : state)
    {
        float from[3], to[3];
        ray(i++, from, to);
        Closest closest;
        world->castRay(from, to, closest);
        benchmark::DoNotOptimize(closest.best);
    }
    field->removeReference();
    world->removeReference();
    destroyBulletSystem(system);
}

void BulletHeightfieldRayTest(benchmark::State& state)
{
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    std::unique_ptr<float[]> heights(new float[kField * kField]);
    float low = 1e9f, high = -1e9f;
    for (int z = 0; z < kField; ++z)
        for (int x = 0; x < kField; ++x)
        {
            const float h = fieldHeight(nullptr, x, z);
            heights[z * kField + x] = h;
            low = h < low ? h : low;
            high = h > high ? h : high;
        }
    btHeightfieldTerrainShape field(kField, kField, heights.get(), 1.0f, low, high, 1, PHY_FLOAT,
                                    false);
    btRigidBody body(0.0f, nullptr, &field);
    btTransform transform;
    transform.setIdentity();
    transform.setOrigin(btVector3(0.5f * (kField - 1), 0.5f * (low + high), 0.5f * (kField - 1)));
    body.setWorldTransform(transform);
    world.addRigidBody(&body);
    int i = 0;
    for (auto _ : state)
    {
        float from[3], to[3];
        ray(i++, from, to);
        btCollisionWorld::ClosestRayResultCallback callback(btVector3(from[0], from[1], from[2]),
                                                            btVector3(to[0], to[1], to[2]));
        world.rayTest(callback.m_rayFromWorld, callback.m_rayToWorld, callback);
        benchmark::DoNotOptimize(callback.m_closestHitFraction);
    }
    world.removeRigidBody(&body);
}

BENCHMARK(OurLayerRayCast);
BENCHMARK(OurLayerHeightfieldRayCast);
BENCHMARK(BulletHeightfieldRayTest);
BENCHMARK(BulletRayTest);

} // namespace

BENCHMARK_MAIN();

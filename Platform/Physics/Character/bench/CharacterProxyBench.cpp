// 64 characters walking for one second (60 steps) over a heightfield scattered with boxes: our
// character proxy over the Bullet back end against Bullet's own btKinematicCharacterController
// doing the same walk in a raw Bullet world.
#include "Platform/Physics/Bullet/BulletPhysics.h"
#include "Platform/Physics/Character/CharacterProxy.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <BulletDynamics/Character/btKinematicCharacterController.h>
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace Platform::Physics;

namespace
{

constexpr int32_t kSamples = 65; // heightfield samples per side, 1 m apart
constexpr int32_t kCharacters = 64;
constexpr int32_t kBoxes = 32;
constexpr int32_t kSteps = 60;
constexpr float kDt = 1.0f / 60.0f;

float terrainHeight(int32_t x, int32_t z)
{
    return 0.5f * std::sin(static_cast<float>(x) * 0.3f) * std::cos(static_cast<float>(z) * 0.2f);
}

float heightCallback(void*, int32_t x, int32_t z)
{
    return terrainHeight(x, z);
}

void boxPlace(int32_t i, float out[3])
{
    out[0] = 8.0f + static_cast<float>((i * 7) % 48);
    out[1] = 1.0f;
    out[2] = 8.0f + static_cast<float>((i * 13) % 48);
}

void characterStart(int32_t i, float out[3])
{
    out[0] = 4.0f + static_cast<float>(i % 8) * 7.0f;
    out[1] = 2.0f;
    out[2] = 4.0f + static_cast<float>(i / 8) * 7.0f;
}

void BM_ProxyOverBullet(benchmark::State& state)
{
    System* system = createBulletSystem();
    World* world = system->createWorld(WorldDescription{});
    HeightfieldDescription hf;
    hf.samplesX = hf.samplesZ = kSamples;
    hf.height = heightCallback;
    Shape* terrain = system->createHeightfield(hf);
    const float half[3] = {0.5f, 1.0f, 0.5f};
    Shape* box = system->createBox(half);
    Shape* sphere = system->createSphere(0.4f);
    std::vector<Body*> bodies;
    BodyDescription d;
    d.motion = MotionType::Fixed;
    d.shape = terrain;
    bodies.push_back(world->createBody(d));
    d.shape = box;
    for (int32_t i = 0; i < kBoxes; ++i)
    {
        boxPlace(i, d.position);
        bodies.push_back(world->createBody(d));
    }
    for (Body* b : bodies)
        world->addBody(b);
    const float gravity[3] = {0.0f, -9.8f, 0.0f};
    const float down[3] = {0.0f, -1.0f, 0.0f};
    for (auto _ : state)
    {
        std::vector<std::unique_ptr<CharacterProxy>> proxies;
        for (int32_t i = 0; i < kCharacters; ++i)
        {
            CharacterProxyDescription pd;
            pd.shape = sphere;
            characterStart(i, pd.position);
            proxies.push_back(std::make_unique<CharacterProxy>(*world, pd));
        }
        for (int32_t step = 0; step < kSteps; ++step)
            for (auto& proxy : proxies)
            {
                proxy->refreshManifold();
                CharacterSurfaceInfo info;
                proxy->checkSupport(down, info);
                float v[3];
                proxy->velocity(v);
                v[0] = 2.0f;
                v[2] = 1.0f;
                v[1] = info.supportState == CharacterSupportState::Supported ? 0.0f
                                                                             : v[1] - 9.8f * kDt;
                proxy->setVelocity(v);
                proxy->integrate(kDt, gravity);
            }
        benchmark::DoNotOptimize(proxies.data());
    }
    for (Body* b : bodies)
    {
        world->removeBody(b);
        world->destroyBody(b);
    }
    sphere->removeReference();
    box->removeReference();
    terrain->removeReference();
    world->removeReference();
    destroyBulletSystem(system);
}
BENCHMARK(BM_ProxyOverBullet)->Unit(benchmark::kMillisecond);

void BM_BulletKinematicCharacter(benchmark::State& state)
{
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btGhostPairCallback ghostCallback;
    broadphase.getOverlappingPairCache()->setInternalGhostPairCallback(&ghostCallback);
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    world.setGravity(btVector3(0, -9.8f, 0));
    std::vector<float> heights(kSamples * kSamples);
    float low = 0.0f, high = 0.0f;
    for (int32_t z = 0; z < kSamples; ++z)
        for (int32_t x = 0; x < kSamples; ++x)
        {
            const float h = terrainHeight(x, z);
            heights[static_cast<size_t>(z * kSamples + x)] = h;
            low = std::min(low, h);
            high = std::max(high, h);
        }
    btHeightfieldTerrainShape terrain(kSamples, kSamples, heights.data(), 1.0f, low, high, 1,
                                      PHY_FLOAT, false);
    btRigidBody terrainBody(0.0f, nullptr, &terrain);
    // Bullet centres a heightfield on its bounds; move it so sample (0, 0) is at the origin.
    btTransform placed;
    placed.setIdentity();
    placed.setOrigin(btVector3((kSamples - 1) * 0.5f, (low + high) * 0.5f, (kSamples - 1) * 0.5f));
    terrainBody.setWorldTransform(placed);
    world.addRigidBody(&terrainBody);
    btBoxShape boxShape(btVector3(0.5f, 1.0f, 0.5f));
    std::vector<std::unique_ptr<btRigidBody>> boxes;
    for (int32_t i = 0; i < kBoxes; ++i)
    {
        float p[3];
        boxPlace(i, p);
        boxes.push_back(std::make_unique<btRigidBody>(0.0f, nullptr, &boxShape));
        btTransform t;
        t.setIdentity();
        t.setOrigin(btVector3(p[0], p[1], p[2]));
        boxes.back()->setWorldTransform(t);
        world.addRigidBody(boxes.back().get());
    }
    btSphereShape sphere(0.4f);
    for (auto _ : state)
    {
        std::vector<std::unique_ptr<btPairCachingGhostObject>> ghosts;
        std::vector<std::unique_ptr<btKinematicCharacterController>> controllers;
        for (int32_t i = 0; i < kCharacters; ++i)
        {
            float p[3];
            characterStart(i, p);
            auto ghost = std::make_unique<btPairCachingGhostObject>();
            btTransform t;
            t.setIdentity();
            t.setOrigin(btVector3(p[0], p[1], p[2]));
            ghost->setWorldTransform(t);
            ghost->setCollisionShape(&sphere);
            ghost->setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
            auto controller =
                std::make_unique<btKinematicCharacterController>(ghost.get(), &sphere, 0.35f);
            world.addCollisionObject(ghost.get(), btBroadphaseProxy::CharacterFilter,
                                     btBroadphaseProxy::StaticFilter |
                                         btBroadphaseProxy::DefaultFilter);
            world.addAction(controller.get());
            controller->setWalkDirection(btVector3(2.0f * kDt, 0.0f, 1.0f * kDt));
            ghosts.push_back(std::move(ghost));
            controllers.push_back(std::move(controller));
        }
        for (int32_t step = 0; step < kSteps; ++step)
            world.stepSimulation(kDt, 0, kDt);
        for (int32_t i = 0; i < kCharacters; ++i)
        {
            world.removeAction(controllers[static_cast<size_t>(i)].get());
            world.removeCollisionObject(ghosts[static_cast<size_t>(i)].get());
        }
    }
    for (auto& b : boxes)
        world.removeRigidBody(b.get());
    world.removeRigidBody(&terrainBody);
}
BENCHMARK(BM_BulletKinematicCharacter)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// Ragdolls stepping and settling on the Bullet back end: 100 ragdolls of 15 bones dropped on a
// floor and stepped for two seconds, through the engine (RagdollEntity over the kit layer) and as
// the same set-up in Bullet's cone-twist and hinge constraints called directly.
#include "Engine/Physics/Entities/RagdollEntity.h"
#include "Engine/Physics/Kit/HavokMemory.h"
#include "Engine/Physics/World/HavokPhysicsManager.h"
#include "Engine/Physics/World/RagdollTemplate.h"
#include "Platform/Physics/Bullet/BulletPhysics.h"
#include "Platform/Physics/Packfile/Packfile.h"
#include "Platform/Physics/Ragdoll/Ragdoll.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

using namespace km;
namespace Pack = Platform::Physics::Packfile;
namespace Rd = Platform::Physics::Ragdoll;

namespace
{

constexpr int32_t kRagdolls = 100;
constexpr int32_t kBones = 15;
constexpr int32_t kSteps = 60;
constexpr float kStep = 1.0f / 30.0f;
constexpr float kBoneLength = 0.3f;

template <class T> void pointAt(Pack::PackPtr<T>& ptr, T* target)
{
    ptr.offset =
        static_cast<int32_t>(reinterpret_cast<char*>(target) - reinterpret_cast<char*>(&ptr));
}

// A chain of 15 boxes along x; joints alternate ragdoll (cone) and limited hinge.
struct ChainTemplate
{
    ChainTemplate()
    {
        for (int32_t i = 0; i < kBones; ++i)
        {
            shapes[i] = Pack::PackShape{4, {kBoneLength / 2.0f, 0.08f, 0.08f, 0.0f}, 0};
            bodies[i] = Pack::PackBody{};
            pointAt(bodies[i].shape, &shapes[i]);
            bodies[i].mass = 4.0f;
            bodies[i].friction = 0.8f;
            bodies[i].position[0] = static_cast<float>(i) * kBoneLength;
            bodies[i].rotation[3] = 1.0f;
            bodyPointers[i] = &bodies[i];
        }
        for (int32_t c = 0; c < kBones - 1; ++c)
        {
            Pack::PackConstraintData& d = constraints[c];
            d = Pack::PackConstraintData{};
            d.dataType = c % 2 == 0 ? 7u : 2u;
            pointAt(d.child, &bodies[c + 1]);
            pointAt(d.parent, &bodies[c]);
            d.pivotChild[0] = -kBoneLength / 2.0f;
            d.pivotParent[0] = kBoneLength / 2.0f;
            d.axis[2] = 1.0f;
            d.minAngle = -0.5f;
            d.maxAngle = 0.5f;
            d.coneAngle = 0.6f;
            d.twistAngle = 0.3f;
            constraintPointers[c] = &constraints[c];
        }
        auto* skeleton = new Rd::Skeleton;
        skeleton->boneCount = kBones;
        for (int32_t i = 0; i < kBones; ++i)
        {
            skeleton->parents.push_back(static_cast<int16_t>(i - 1));
            skeleton->boneNames.push_back("bone");
        }
        skeleton->referencePose.resize(kBones);
        ragdoll.m_skeleton = skeleton;
        ragdoll.m_instance = new Rd::RagdollInstance(bodyPointers, constraintPointers, skeleton);
        ragdoll.m_boneMaterials.resize(kBones, 0);
        ragdoll.m_torsoBones.resize(kBones, 0);
    }

    Pack::PackShape shapes[kBones];
    Pack::PackBody bodies[kBones];
    Pack::PackConstraintData constraints[kBones - 1];
    Pack::PackBody* bodyPointers[kBones];
    Pack::PackConstraintData* constraintPointers[kBones - 1];
    RagdollTemplate ragdoll;
};

void BM_EngineRagdolls(benchmark::State& state)
{
    ChainTemplate chain;
    Platform::Physics::System* kit = Platform::Physics::createBulletSystem();
    setPhysicsKitBackEnd(kit);
    acquireHavokSystem(1);
    int32_t resting = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        PhysicsWorldCreateInfo info;
        info.realm = kClientRealm;
        info.createEffectWorld = 0;
        auto manager = std::make_unique<HavokPhysicsManager>(info, nullptr, nullptr);
        const float floorHalf[3] = {200.0f, 0.5f, 200.0f};
        Platform::Physics::Shape* floorShape = kit->createBox(floorHalf);
        Platform::Physics::BodyDescription floorDescription;
        floorDescription.shape = floorShape;
        floorDescription.motion = Platform::Physics::MotionType::Fixed;
        floorDescription.mass = 0.0f;
        floorDescription.position[1] = -0.5f;
        Platform::Physics::Body* floor = manager->getKitWorld()->createBody(floorDescription);
        floorShape->removeReference();
        manager->getKitWorld()->addBody(floor);
        std::vector<std::unique_ptr<RagdollEntity>> ragdolls;
        for (int32_t r = 0; r < kRagdolls; ++r)
        {
            auto ragdoll = std::make_unique<RagdollEntity>(EntityCreationInfo{}, manager.get(),
                                                           &chain.ragdoll, false, 0u);
            LinearTransform at = LinearTransform::identity();
            for (int32_t i = 0; i < kBones; ++i)
            {
                at.trans = Vec3{static_cast<float>(r % 10) * 6.0f + i * kBoneLength,
                                1.0f + static_cast<float>(r / 10) * 0.1f,
                                static_cast<float>(r / 10) * 6.0f, 1.0f};
                ragdoll->setBodyTransform(i, at);
            }
            ragdoll->addToWorld();
            ragdolls.push_back(std::move(ragdoll));
        }
        state.ResumeTiming();
        for (int32_t s = 0; s < kSteps; ++s)
            manager->getWorld()->step(kStep);
        state.PauseTiming();
        resting = 0;
        for (auto& ragdoll : ragdolls)
        {
            Vec4 v = ragdoll->getBodyLinearVelocity(0);
            resting += v.x * v.x + v.y * v.y + v.z * v.z <= 0.25f ? 1 : 0;
        }
        ragdolls.clear();
        manager->getKitWorld()->removeBody(floor);
        manager->getKitWorld()->destroyBody(floor);
        manager.reset();
        state.ResumeTiming();
    }
    state.counters["resting"] = resting;
    releaseHavokSystem();
    setPhysicsKitBackEnd(nullptr);
    Platform::Physics::destroyBulletSystem(kit);
}
BENCHMARK(BM_EngineRagdolls)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BulletRagdolls(benchmark::State& state)
{
    int32_t resting = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        btDefaultCollisionConfiguration configuration;
        btCollisionDispatcher dispatcher(&configuration);
        btDbvtBroadphase broadphase;
        btSequentialImpulseConstraintSolver solver;
        btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
        world.setGravity(btVector3(0, -9.8f, 0));
        btBoxShape floorShape(btVector3(200, 0.5f, 200));
        btRigidBody floor(0.0f, nullptr, &floorShape);
        floor.getWorldTransform().setOrigin(btVector3(0, -0.5f, 0));
        world.addRigidBody(&floor);
        btBoxShape boneShape(btVector3(kBoneLength / 2.0f, 0.08f, 0.08f));
        btVector3 inertia;
        const float mass = 4.0f / 1.5f;
        boneShape.calculateLocalInertia(mass, inertia);
        std::vector<std::unique_ptr<btDefaultMotionState>> states;
        std::vector<std::unique_ptr<btRigidBody>> bodies;
        std::vector<std::unique_ptr<btTypedConstraint>> joints;
        for (int32_t r = 0; r < kRagdolls; ++r)
        {
            for (int32_t i = 0; i < kBones; ++i)
            {
                btTransform at = btTransform::getIdentity();
                at.setOrigin(btVector3(static_cast<float>(r % 10) * 6.0f + i * kBoneLength,
                                       1.0f + static_cast<float>(r / 10) * 0.1f,
                                       static_cast<float>(r / 10) * 6.0f));
                states.push_back(std::make_unique<btDefaultMotionState>(at));
                bodies.push_back(
                    std::make_unique<btRigidBody>(mass, states.back().get(), &boneShape, inertia));
                world.addRigidBody(bodies.back().get());
                if (i == 0)
                    continue;
                btRigidBody& parent = *bodies[bodies.size() - 2];
                btRigidBody& child = *bodies.back();
                btTransform inParent = btTransform::getIdentity();
                inParent.setOrigin(btVector3(kBoneLength / 2.0f, 0, 0));
                btTransform inChild = btTransform::getIdentity();
                inChild.setOrigin(btVector3(-kBoneLength / 2.0f, 0, 0));
                if ((i - 1) % 2 == 0)
                {
                    auto cone =
                        std::make_unique<btConeTwistConstraint>(child, parent, inChild, inParent);
                    cone->setLimit(0.6f, 0.6f, 0.3f);
                    joints.push_back(std::move(cone));
                }
                else
                {
                    auto hinge = std::make_unique<btHingeConstraint>(
                        child, parent, btVector3(-kBoneLength / 2.0f, 0, 0),
                        btVector3(kBoneLength / 2.0f, 0, 0), btVector3(0, 0, 1),
                        btVector3(0, 0, 1));
                    hinge->setLimit(-0.5f, 0.5f);
                    joints.push_back(std::move(hinge));
                }
                world.addConstraint(joints.back().get(), true);
            }
        }
        state.ResumeTiming();
        for (int32_t s = 0; s < kSteps; ++s)
            world.stepSimulation(kStep, 0);
        state.PauseTiming();
        resting = 0;
        for (int32_t r = 0; r < kRagdolls; ++r)
            resting +=
                bodies[static_cast<size_t>(r * kBones)]->getLinearVelocity().length2() <= 0.25f ? 1
                                                                                                : 0;
        for (auto& joint : joints)
            world.removeConstraint(joint.get());
        for (auto& body : bodies)
            world.removeRigidBody(body.get());
        world.removeRigidBody(&floor);
        state.ResumeTiming();
    }
    state.counters["resting"] = resting;
}
BENCHMARK(BM_BulletRagdolls)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();

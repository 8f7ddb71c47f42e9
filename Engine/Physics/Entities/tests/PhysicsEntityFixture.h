// The physics entity tests' shared fixture: a client manager over the scripted back end, bodies
// and creation records.
#pragma once

#include "Engine/Physics/Entities/PhysicsEntity.h"

#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Entity/MaterialGrid.h"
#include "Engine/Physics/Data/PhysicsData.h"
#include "Engine/Physics/Kit/HavokMemory.h"
#include "Engine/Physics/World/HavokPhysicsManager.h"
#include "Engine/Physics/World/PhysicsCollisionFilter.h"
#include "Engine/Physics/World/PhysicsResources.h"
#include "Platform/Physics/Scripted/ScriptedPhysics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

using namespace km;
using Platform::Physics::Body;
using Platform::Physics::BodyDescription;
using Platform::Physics::MotionType;
using Platform::Physics::ScriptedSystem;
using Platform::Physics::Shape;

namespace physics_entity_test
{

template <class T> T* create()
{
    return static_cast<T*>(T::s_typeInfo.getCreateFunction()(nullptr, &g_defaultAllocator, false));
}

// An entity of the base alone: a phantom-like entity without bodies.
class BareEntity : public PhysicsEntityBase
{
public:
    BareEntity(HavokPhysicsManager* manager)
        : PhysicsEntityBase(EntityCreationInfo{}, manager, 0, PhysicsKind_Phantom, 1)
    {
    }
    float getMass() const override { return 0.0f; }
    float getInverseMass() const override { return 0.0f; }
    bool isStaticOrInactive() const override { return true; }
    bool isInWorld() const override { return false; }
    void removeFromWorld() override {}
    uint32_t getPartCount() const override { return 1; }
    SpatialEntity* getPartEntity(uint32_t) const override { return nullptr; }
};

// A physics data resource over a test engine block (nothing loaded, nothing to free but itself).
struct TestPhysicsData
{
    TestPhysicsData()
    {
        void* block = g_defaultAllocator.alloc(sizeof(HavokPhysicsData), 16);
        data = new (block) HavokPhysicsData(&g_defaultAllocator);
        data->addReference();
        std::memset(engine, 0, sizeof(engine));
        data->m_engineBlock = engine;
        data->m_engineBlockSize = sizeof(engine);
        data->m_entryCount = 4;
    }
    ~TestPhysicsData() { data->releaseReference(); }
    void word(uint32_t offset, uint32_t value) { std::memcpy(engine + offset, &value, 4); }
    // A self-relative word at offset naming target bytes into the block.
    void point(uint32_t offset, uint32_t target)
    {
        const int32_t relative = static_cast<int32_t>(target) - static_cast<int32_t>(offset);
        std::memcpy(engine + offset, &relative, 4);
    }
    void floats(uint32_t offset, std::initializer_list<float> values)
    {
        for (float v : values)
        {
            std::memcpy(engine + offset, &v, 4);
            offset += 4;
        }
    }
    HavokPhysicsData* data;
    alignas(16) uint8_t engine[192];
};

// A material grid of count records (record i at index i) with a default record.
struct TestMaterialGrid
{
    explicit TestMaterialGrid(uint32_t count)
    {
        TypeInfo::initializeAll();
        owner = EntityOwner::create("test", nullptr, &g_defaultAllocator, &g_defaultAllocator, 0);
        data = static_cast<MaterialGridData*>(
            MaterialGridData::s_typeInfo.createInstance(true, false, nullptr, nullptr));
        data->addRef();
        for (uint32_t i = 0; i <= count; ++i)
        {
            auto* p = static_cast<MaterialContainerPair*>(
                MaterialContainerPair::s_typeInfo.createInstance(true, false, nullptr, nullptr));
            p->addRef();
            pairs.push_back(p);
        }
        data->m_materialPairs.assign(pairs.data(), count);
        data->m_defaultMaterial.reset(pairs[count]);
        grid = std::make_unique<MaterialGrid>(data, owner);
    }
    ~TestMaterialGrid()
    {
        grid.reset();
        data->release();
        for (MaterialContainerPair* p : pairs)
            p->release();
        owner->release();
    }
    EntityOwner* owner;
    MaterialGridData* data;
    std::vector<MaterialContainerPair*> pairs;
    std::unique_ptr<MaterialGrid> grid;
};

class PhysicsEntityTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(setPhysicsKitBackEnd(&m_system));
        acquireHavokSystem(1);
        PhysicsWorldCreateInfo info;
        info.realm = kClientRealm;
        info.flag2 = 1;
        m_manager = std::make_unique<HavokPhysicsManager>(info, nullptr, nullptr);
        m_manager->setDelayedWakeUp(false);
        m_sphere = m_system.createSphere(1.0f);
    }
    void TearDown() override
    {
        m_manager.reset();
        m_sphere->removeReference();
        releaseHavokSystem();
        EXPECT_TRUE(setPhysicsKitBackEnd(nullptr));
    }
    Body* body(MotionType motion = MotionType::BoxInertia, float mass = 1.0f,
               Shape* shape = nullptr)
    {
        BodyDescription description;
        description.shape = shape ? shape : m_sphere;
        description.motion = motion;
        description.mass = mass;
        return m_manager->getKitWorld()->createBody(description);
    }
    PhysicsEntityCreateInfo info(Body* main, int32_t motionClass = 1, uint32_t parts = 1)
    {
        PhysicsEntityCreateInfo create;
        create.m_manager = m_manager.get();
        create.m_rigidBody = main;
        create.m_motionClass = motionClass;
        create.m_partCount = parts;
        return create;
    }

    ScriptedSystem m_system;
    std::unique_ptr<HavokPhysicsManager> m_manager;
    Shape* m_sphere = nullptr;
};

} // namespace physics_entity_test

using namespace physics_entity_test;

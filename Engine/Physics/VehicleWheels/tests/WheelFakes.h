// Fakes of what the wheels are built against: an allocator that counts and can refuse, a wheel
// owner with a small material table, and a vehicle with a set transform and kit world.
#pragma once

#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Entity/MaterialGrid.h"
#include "Engine/Physics/Entities/MovingBodies.h"
#include "Engine/Physics/VehicleWheels/VehicleServices.h"

#include <cstdlib>
#include <memory>
#include <vector>

namespace km::test
{

class TestAllocator final : public Allocator
{
public:
    TestAllocator() : Allocator(AllocatorFlags_HandlesSizeAndAlignment) {}
    void* allocRaw(uint32_t size, uint32_t alignment) override
    {
        if (failNext)
            return nullptr;
        ++live;
        return std::aligned_alloc(alignment < 16 ? 16 : alignment, (size + 15u) & ~15u);
    }
    void freeRaw(void* block, uint32_t) override
    {
        if (block)
            --live;
        std::free(block);
    }
    bool failNext = false;
    int live = 0;
};

class FakeOwner final : public WheelOwner
{
public:
    FakeOwner()
    {
        for (uint32_t i = 0; i < 4; ++i)
        {
            materials.push_back(std::make_unique<MaterialContainerPair>());
            materials.back()->m_flagsAndIndex = i;
        }
        materials.push_back(std::make_unique<MaterialContainerPair>());
        materials.back()->m_flagsAndIndex = 300;
    }
    RotationBody* createRotationBody(const RotationBodyData* data, const LinearTransform& start,
                                     uint32_t userWord) override
    {
        ++created;
        lastData = data;
        return new RotationBody(data, start, userWord);
    }
    void destroyRotationBody(RotationBody* body) override
    {
        ++destroyed;
        delete body;
    }
    const MaterialContainerPair* materialAt(int32_t index) const override
    {
        if (index == 300)
            return materials[4].get();
        return index >= 0 && index < 4 ? materials[static_cast<size_t>(index)].get() : nullptr;
    }
    const MaterialContainerPair* defaultMaterial() const override { return materials[0].get(); }
    void setRotationBodyAxisSpin(RotationBody& body, float scalar, const Vec4& axis) override
    {
        ++axisSpins;
        lastSpinBody = &body;
        lastSpinScalar = scalar;
        lastSpinAxis = axis;
    }

    std::vector<std::unique_ptr<MaterialContainerPair>> materials;
    const RotationBodyData* lastData = nullptr;
    int created = 0;
    int destroyed = 0;
    int axisSpins = 0;
    RotationBody* lastSpinBody = nullptr;
    float lastSpinScalar = 0.0f;
    Vec4 lastSpinAxis{};
};

class FakeVehicle final : public VehiclePhysicsObject
{
public:
    PhysicsEntity* getPhysicsEntity() const override { return nullptr; }
    LinearTransform getBodyTransform() const override { return transform; }
    Platform::Physics::World* getKitWorld() const override { return world; }
    float getHeight() const override { return height; }

    LinearTransform transform = LinearTransform::identity();
    Platform::Physics::World* world = nullptr;
    float height = 0.0f;
};

} // namespace km::test

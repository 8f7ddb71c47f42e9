// A spatial entity for the tests: settable transform, bounds, velocity and hit shapes.
#pragma once

#include "Engine/Entity/Entity.h"

#include <vector>

namespace km::test
{

inline LinearTransform translation(float x, float y, float z)
{
    LinearTransform t{};
    t.right = Vec3{1, 0, 0, 0};
    t.up = Vec3{0, 1, 0, 0};
    t.forward = Vec3{0, 0, 1, 0};
    t.trans = Vec3{x, y, z, 0};
    return t;
}

struct TestSpatialEntity : SpatialEntity
{
    explicit TestSpatialEntity(uint32_t flags = EntityFlag_SpatialA | EntityFlag_SpatialQuery)
        : SpatialEntity(EntityCreationInfo{})
    {
        clearFlags(~0u);
        setFlags(flags);
        transform = translation(0, 0, 0);
        bounds.min = Vec3{-1, -1, -1, 0};
        bounds.max = Vec3{1, 1, 1, 0};
    }

    EntityBus* getBus() const override { return nullptr; }
    GameObjectData* getData() const override { return nullptr; }
    LinearTransform* getWorldTransform(LinearTransform* out) override
    {
        *out = transform;
        return out;
    }
    LinearTransform* getTransform(LinearTransform* out) override
    {
        *out = transform;
        return out;
    }
    AxisAlignedBox* getLocalBounds(AxisAlignedBox* out) override
    {
        *out = bounds;
        return out;
    }
    float getCullSize() const override { return cullSize; }
    Vec3 getLinearVelocity() const override { return velocity; }
    uint32_t getHitShapeCount() const override { return uint32_t(shapes.size()); }
    uint32_t writeHitShapes(EntityHitShape* out) override
    {
        ++shapeWrites;
        for (size_t i = 0; i < shapes.size(); ++i)
            out[i] = shapes[i];
        return uint32_t(shapes.size());
    }
    bool getPhysicsMotion(uint8_t* motion) const override
    {
        *motion = motionByte;
        return physics;
    }

    void place(float x, float y, float z, float halfSize)
    {
        transform = translation(x, y, z);
        bounds.min = Vec3{-halfSize, -halfSize, -halfSize, 0};
        bounds.max = Vec3{halfSize, halfSize, halfSize, 0};
    }

    LinearTransform transform;
    AxisAlignedBox bounds;
    float cullSize = 0.02f;
    Vec3 velocity{};
    std::vector<EntityHitShape> shapes;
    bool physics = false;
    uint8_t motionByte = 0;
    int shapeWrites = 0;
};

} // namespace km::test

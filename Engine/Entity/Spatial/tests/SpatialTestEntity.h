// A spatial entity for the tests: settable transform, bounds, velocity and hit shapes.
#pragma once

#include "Engine/Entity/Entity.h"

#include <atomic>
#include <cmath>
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

    // Scripted hits when any are given; otherwise the ray against a sphere of geometryRadius
    // around the entity's position (none when 0).
    uint32_t rayTest(const EntityRayRecord& ray, EntityHit* hits) override
    {
        ++rayTests;
        uint32_t n = 0;
        if (!scriptedHits.empty())
        {
            for (float f : scriptedHits)
                if (n < ray.maxResults && n < kEntityMaxHits)
                {
                    hits[n] = EntityHit{};
                    hits[n].fraction = f;
                    hits[n++].hitFlags = material;
                }
            return n;
        }
        if (geometryRadius <= 0.0f)
            return 0;
        const float dx = ray.to.x - ray.from.x, dy = ray.to.y - ray.from.y,
                    dz = ray.to.z - ray.from.z;
        const float ox = ray.from.x - transform.trans.x, oy = ray.from.y - transform.trans.y,
                    oz = ray.from.z - transform.trans.z;
        const float a = dx * dx + dy * dy + dz * dz;
        const float b = 2 * (ox * dx + oy * dy + oz * dz);
        const float c = ox * ox + oy * oy + oz * oz - geometryRadius * geometryRadius;
        const float disc = b * b - 4 * a * c;
        if (a <= 0.0f || disc < 0.0f)
            return 0;
        const float t = (-b - std::sqrt(disc)) / (2 * a);
        if (t < 0.0f || t > 1.0f)
            return 0;
        hits[0] = EntityHit{};
        hits[0].fraction = t;
        hits[0].hitFlags = material;
        return 1;
    }
    bool rayTestEnabled() const override { return testEnabled; }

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
    float geometryRadius = 0.0f;
    uint32_t material = 1;
    std::vector<float> scriptedHits;
    std::atomic<int> rayTests{0}; // query jobs test one entity from several threads
    bool testEnabled = true;
};

} // namespace km::test

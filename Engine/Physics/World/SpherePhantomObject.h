// Movable overlap volumes that game code owns: the phantom-object interface the manager's shape
// casts sweep, and the sphere phantom object over a kit shape phantom. An object enters and
// leaves the manager's main kit world on request; its kit phantom collects the bodies it
// overlaps while it is there.
//
// Invariants: inWorld is true exactly while the phantom is added to the manager's kit world;
// destroying an object in the world removes its phantom first. The kit's shapes cannot change,
// so a new radius takes effect (a new sphere and phantom in the same place and world) at the
// next move, as a kit phantom's broad-phase entry refreshes only when it moves.
//
// Entry points: PhysicsPhantomObject, SpherePhantomObject.
#pragma once

#include "Engine/Core/Math/MathTypes.h"
#include "Platform/Physics/PhysicsKit.h"

#include <cstdint>

namespace km
{

class HavokPhysicsManager;

class PhysicsPhantomObject
{
public:
    virtual ~PhysicsPhantomObject() = default;
    virtual LinearTransform* getTransform(LinearTransform* out) const = 0;
    virtual void setPosition(const LinearTransform& transform) = 0;
    virtual void setCollisionFilterInfo(uint32_t info) { m_collisionFilterInfo = info; }
    virtual void addToWorld() = 0;
    virtual void removeFromWorld() = 0;
    virtual bool isInWorld() const = 0;
    virtual float getRadius() const = 0;
    virtual void setRadius(float radius) = 0;
    virtual Platform::Physics::Shape* getShape() const = 0;
    // The kit has no collidable apart from its phantom: both answer the phantom.
    virtual Platform::Physics::Phantom* getCollidable() const = 0;
    virtual Platform::Physics::Phantom* getPhantom() const = 0;

    uint32_t collisionFilterInfo() const { return m_collisionFilterInfo; }

protected:
    uint32_t m_collisionFilterInfo = 0;
};

class SpherePhantomObject final : public PhysicsPhantomObject
{
public:
    // A sphere (user data -1) and its phantom at the origin, out of the world. The manager
    // must have a kit world.
    SpherePhantomObject(HavokPhysicsManager* manager, float radius);
    ~SpherePhantomObject() override;
    SpherePhantomObject(const SpherePhantomObject&) = delete;
    SpherePhantomObject& operator=(const SpherePhantomObject&) = delete;

    LinearTransform* getTransform(LinearTransform* out) const override;
    void setPosition(const LinearTransform& transform) override;
    void addToWorld() override;
    void removeFromWorld() override;
    bool isInWorld() const override { return m_inWorld != 0; }
    float getRadius() const override { return m_radius; }
    void setRadius(float radius) override;
    Platform::Physics::Shape* getShape() const override { return m_shape; }
    Platform::Physics::Phantom* getCollidable() const override { return m_phantom; }
    Platform::Physics::Phantom* getPhantom() const override { return m_phantom; }

    const uint64_t* userRecord() const { return m_userRecord; }
    uint32_t bits() const { return m_bits; }

private:
    void rebuild();

    Platform::Physics::Shape* m_shape = nullptr;     // one reference held while the phantom lives
    Platform::Physics::Phantom* m_phantom = nullptr; // owned
    uint64_t m_userRecord[4] = {};
    uint32_t m_bits = 0;
    HavokPhysicsManager* m_manager;
    uint8_t m_inWorld = 0;
    float m_radius;
    bool m_radiusChanged = false;
    float m_position[3] = {0.0f, 0.0f, 0.0f};
};

} // namespace km

// The physics side of an entity as the client entities drive it: the body a game entity reports
// for its bounds, the physics entity it enables, places and adds to the world, and the collision
// listener through which the physics world reports contacts. The physics manager's entities
// implement these; the client entities only call them.
#pragma once

#include "Engine/Core/Math/MathTypes.h"

#include <cstdint>

namespace km
{

class Entity;
class PhysicsEntityInterface;
class SpatialEntity;

// One contact as the physics world reports it to a listener.
struct PhysicsContact
{
    Vec3 position;
    Vec3 normal;
    float impulse = 0.0f;
    int32_t materialA = -1;
    int32_t materialB = -1;
    PhysicsEntityInterface* bodyA = nullptr;
    PhysicsEntityInterface* bodyB = nullptr;
    // Bit 30: the listener's entity is the first body; bit 31: it is the second.
    uint32_t flags = 0;
};

class CollisionListener
{
public:
    virtual ~CollisionListener() = default;
    virtual void onCollision(const PhysicsContact& contact) = 0;
    virtual void onListenerNotifyA(uintptr_t argument) { (void)argument; }
    virtual void onListenerNotifyB(uintptr_t argument) { (void)argument; }
};

// A rigid body as bounds and spatial records read it.
class PhysicsBody
{
public:
    virtual ~PhysicsBody() = default;
    // The shape's box in body space.
    virtual void getShapeBox(AxisAlignedBox* out) const = 0;
    // Two values of the body's description; the spatial record value is their ratio.
    virtual float getDescriptionValue(uint32_t which) const = 0;
};

class PhysicsEntityInterface
{
public:
    static constexpr uint32_t kSpatialQueryFlag = 0x4000;

    virtual ~PhysicsEntityInterface() = default;
    virtual void enablePhysics(bool enable, bool wake) = 0;
    virtual void addCollisionListener(CollisionListener* listener) = 0;
    virtual void setTransform(const LinearTransform& transform) = 0;
    virtual bool isInWorld() const = 0;
    virtual void addToWorld() = 0;
    virtual uintptr_t queryValue() = 0;
    // The value of one part, or 0.
    virtual uintptr_t getPartValue(int32_t part) = 0;
    virtual AxisAlignedBox* getLocalBounds(AxisAlignedBox* out) = 0;
    // The entity the spatial query manager files this physics entity under (null: none).
    virtual SpatialEntity* spatialEntity() = 0;

    uint32_t motionType() const { return m_motion & 0xfu; }

    uint32_t m_flags = 0;
    uint32_t m_motion = 0;
    Entity* m_owner = nullptr; // the game entity that activated it
};

} // namespace km

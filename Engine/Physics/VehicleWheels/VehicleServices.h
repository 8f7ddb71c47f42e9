// What the wheels read of the vehicle they belong to: the wheel tuning record and the two
// objects a wheel is built against, the owner that made it (rotation bodies, the material
// table) and the vehicle physics object it is attached to (body, world, height query). The
// vehicle dynamics derive both; tests use small fakes.
#pragma once

#include "Engine/Core/Math/MathTypes.h"

#include <cstdint>

namespace Platform::Physics
{
class World;
}

namespace km
{

class MaterialContainerPair;
class PhysicsEntity;
class RotationBody;
class RotationBodyData;
class VehicleInputFilter;

struct WheelSphereCollisionData
{
    float extraRadius = 0.0f;
    float counterNormalBrakeForceMod = 0.0f;
    bool enabled = false;
};

struct WheelSpringData
{
    float length = 0.5f;
    float stiffness = 0.0f;
    float damping = 0.0f;
    float progressiveStartRatio = 0.0f;
    float progressiveExponent = 1.0f;
    float visualClipOffset = 0.0f;
    float attachOffsetY = 0.0f;
    float disabledStrenghModifier = 1.0f;
};

// A tuning curve of (x, y) points sorted by x.
struct WheelCurve
{
    const float* x = nullptr;
    const float* y = nullptr;
    uint32_t count = 0;
};

// The curve at x: one point gives its y; otherwise linear on the segment that holds x, the
// first and last segments extended beyond the ends; a segment with equal x values gives its
// upper y. An empty curve gives fallback.
float evaluateCurve(float x, const WheelCurve& curve, float fallback);

// The wheel tuning that the wheel physics reads. Axis indices name x (0), y (1) or z (2).
struct WheelConfigData
{
    Vec3 inertia{1.0f, 1.0f, 1.0f, 0.0f};
    const RotationBodyData* rotationBody = nullptr;
    WheelSphereCollisionData sphereCollision;
    WheelSpringData spring;
    float mass = 10.0f;
    float radius = 0.35f;
    int32_t drivingType = 0;
    int32_t steeringAngleIndex = 1;
    int32_t rotationDirectionIndex = 0;
    float offGroundGravityModifier = 1.0f;
    float wheelTravelLowerLimit = 0.0f;
    float wheelBaseLateral = 0.0f;
    float wheelBaseLongitudinal = 0.0f;
    int32_t steeringType = 0;
    uintptr_t collisionMaterialPair = 0;
    // The drive step's tuning.
    float diffGearRatio = 1.0f;
    float width = 0.2f;
    float rollingResistanceBaseFactor = 0.0f;
    float rollingResistanceVelocityFactor = 0.0f; // km/h
    bool useRollingResistanceVelocityFactor = false;
    bool useEngineBrake = false;
    bool hasSteeringInverted = false;
    bool useLowSpeedAutoBrake = false;
    bool adjustWheelRotation = false;
    WheelCurve transmissionLoss;   // x km/h
    WheelCurve steerInertia;       // x km/h
    WheelCurve trackedSpeedFactor; // x km/h
    float trackedTurnSpeedLimit = 0.0f;
    float trackedForwardSpeedLimit = 0.0f;
    float brakeFactor = 1.0f;
    float handBrakeFactor = 1.0f;
};

// The tracked steering speed factor: the wheel's curve at |speed| x 3.6, 1 without points.
float trackedSteeringSpeedFactor(float speed, const WheelConfigData& config);

// The object that creates a vehicle's wheels.
class WheelOwner
{
public:
    virtual ~WheelOwner() = default;
    // A rotation body for the data at the start transform; null when it cannot be made. The
    // wheel destroys it with destroyRotationBody.
    virtual RotationBody* createRotationBody(const RotationBodyData* data,
                                             const LinearTransform& start, uint32_t userWord) = 0;
    virtual void destroyRotationBody(RotationBody* body) = 0;
    // The rotation-body operation that takes a scalar and an axis vector; the vehicle dynamics
    // give it to the bodies they create. Bodies without it ignore it.
    virtual void setRotationBodyAxisSpin(RotationBody& body, float scalar, const Vec4& axis)
    {
        (void)body;
        (void)scalar;
        (void)axis;
    }
    // The material entry at index (null past the table) and the entry for hits without one.
    virtual const MaterialContainerPair* materialAt(int32_t index) const = 0;
    virtual const MaterialContainerPair* defaultMaterial() const = 0;
};

// The vehicle a wheel is attached to.
class VehiclePhysicsObject
{
public:
    virtual ~VehiclePhysicsObject() = default;
    virtual PhysicsEntity* getPhysicsEntity() const = 0;
    // The body's world transform (the entity's; identity without one).
    virtual LinearTransform getBodyTransform() const;
    // The kit world the body lives in; null without one.
    virtual Platform::Physics::World* getKitWorld() const;
    virtual float getHeight() const { return 0.0f; }
    // The two states that gate the extra off-ground gravity: it acts only while the first is
    // true and the second false.
    virtual bool isOffGroundGravityActive() const { return false; }
    virtual bool isOffGroundGravitySuppressed() const { return false; }

    // The point the wings' forces are taken about (the negated centre vector it keeps), the
    // input filter the wings follow and the vehicle's gravity modifier.
    virtual Vec4 getCentreOffset() const { return Vec4{}; }
    virtual const VehicleInputFilter* getInputFilter() const { return nullptr; }
    virtual float getGravityModifier() const { return 1.0f; }

    // What the wheels need of the body, through the physics entity by default.
    virtual Vec4 getBodyAngularVelocity() const;
    virtual Vec4 getBodyLinearVelocity() const;
    virtual float getBodyMass() const;
    virtual uint32_t getBodyFlags() const;
    virtual float getWorldGravityY() const;
    // The force acts for dt at a world point: an impulse force x dt there.
    virtual void applyBodyForceAtPoint(const Vec4& force, const Vec4& point, float dt);
};

// The material index a material entry carries (low 24 bits of its first word); -1 for none.
int32_t materialIndexOf(const MaterialContainerPair* material);

} // namespace km

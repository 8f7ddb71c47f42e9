// Rigid bodies from physics data: the mapping of a physics asset's shapes onto the rigid-body
// kinds of an entity's data, the body descriptions made from a RigidBodyData or from a bare
// shape, the mass properties both use, and the creation of the kit body from a description.
//
// Motion types and qualities carry the kit's numbers: motion 1 dynamic, 3 box inertia, 4
// keyframed, 5 fixed; quality 0 fixed, 1 keyframed, 4 moving. A description's body keeps its
// engine rigid-body kind (RigidBodyType) in kit property 8193.
#pragma once

#include "Engine/Core/Math/MathTypes.h"
#include "Platform/Physics/Packfile/Packfile.h"

#include <cstdint>

namespace Platform::Physics
{
class Body;
class System;
class World;
} // namespace Platform::Physics

namespace km
{

class RigidBodyData;
template <class T> class RefArray;

constexpr uint32_t kRigidBodyTypeProperty = 8193;
constexpr uint32_t kRigidBodyKindCount = 5; // RBTypeCollision .. RBTypeGroup

constexpr uint8_t kKitMotionDynamic = 1;
constexpr uint8_t kKitMotionBoxInertia = 3;
constexpr uint8_t kKitMotionKeyframed = 4;
constexpr uint8_t kKitMotionFixed = 5;
constexpr uint8_t kKitQualityFixed = 0;
constexpr uint8_t kKitQualityKeyframed = 1;
constexpr uint8_t kKitQualityMoving = 4;
constexpr uint8_t kKitQualityUnset = 0xFF;
constexpr uint32_t kKitShapeHeightfield = 13;

struct RigidBodyDescription
{
    const Platform::Physics::Packfile::PackShape* shape = nullptr;
    float mass = 0.0f;
    float friction = 0.5f;
    float restitution = 0.4f;
    uint8_t shapeKeysPerContact = 255;
    uint8_t motionType = kKitMotionDynamic;
    uint8_t quality = kKitQualityUnset;
    float inertia[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    float centreOfMass[4] = {0, 0, 0, 0};
    float maxAngularVelocity = 200.0f; // the kit's default
    uint32_t rigidBodyType = 0;        // kept in property 8193
};

// Fills the shape table (and the data table) indexed by each RigidBodies entry's kind with the
// container's shape of the same index. Entries past the container's shapes, null or unbound
// entries and kinds outside 0..4 are skipped; a later entry of a kind overwrites an earlier one;
// other slots keep what the caller put there. Answers the array's count.
uint32_t mapShapesToRigidBodyKinds(const Platform::Physics::Packfile::PackContainer& container,
                                   const RefArray<RigidBodyData>& rigidBodies,
                                   const Platform::Physics::Packfile::PackShape** shapes,
                                   RigidBodyData** data);
uint32_t mapShapesToRigidBodyKinds(const Platform::Physics::Packfile::PackContainer& container,
                                   const RefArray<RigidBodyData>& rigidBodies,
                                   const Platform::Physics::Packfile::PackShape** shapes);

// The shape's local bounds (sphere: radius; box: half extents; other kinds: empty at 0).
AxisAlignedBox shapeBounds(const Platform::Physics::Packfile::PackShape& shape);

// Mass > 0: the unit-mass inertia and centre of mass of the shape's volume; else identity and
// 0. A body whose largest inertia is at least ten times its smallest turns at most 10 rad/s.
void computeBodyMassProperties(RigidBodyDescription& description);

RigidBodyDescription
describeBodyFromRigidBodyData(const RigidBodyData& data,
                              const Platform::Physics::Packfile::PackShape* shape, float scale);
// kind 1 and 3 movable, 2 static; boxOut (optional) receives the shape's bounds.
RigidBodyDescription describeBodyForShape(float mass,
                                          const Platform::Physics::Packfile::PackShape* shape,
                                          int32_t kind, AxisAlignedBox* boxOut);

// The kit body of a description (its shape made by the kit), or null when the shape is missing
// or the kit makes none. The caller owns the body.
Platform::Physics::Body* createKitBody(Platform::Physics::System& system,
                                       Platform::Physics::World& world,
                                       const RigidBodyDescription& description);

} // namespace km

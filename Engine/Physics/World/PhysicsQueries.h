// The one hit record of all world ray casts and queries (RayCastHit) and the small routines that
// turn a kit hit into it, name rigid-body types and find a material's physics property. The
// manager's query operations (rayCast, getWaterHeight, shapeCastFrom, shapeCast,
// findEffectBodiesInBox) are declared with the manager and built in PhysicsQueries.cpp.
//
// Invariants: a query never reports an error: a missing target, world or entity is no hit
// (false, kNoWaterHeight or fraction 1). Game code never changes a world from inside a step
// (activation notices, contact handlers): such changes go through the manager's deferred queues.
//
// Entry points: RayCastHit, getRigidBodyTypeName, setRigidBodyType, findMaterialProperty,
// isShapeCastHitAcceptable, kNoWaterHeight.
#pragma once

#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Physics/World/PhysicsBodyInfo.h"
#include "Platform/Physics/PhysicsKit.h"

#include <cstdint>

namespace km
{

class MaterialGrid;
class MaterialContainerPair;
class MaterialPropertyPhysicsData;

// The answer of getWaterHeight where there is no water.
constexpr float kNoWaterHeight = -3.4028235e38f;

struct alignas(16) RayCastHit
{
    Vec4 position{};
    Vec4 normal{};
    PhysicsBodyOwner* entity = nullptr; // the physics entity hit; null for none
    uintptr_t material = 0;
    int32_t partIdA = -1;
    int32_t partIdB = -1;
    float fraction = 0.0f;

    // Fills the record from a kit hit on the ray from -> to. entity is cleared first; a hit
    // without a body or without a physics entity behind it changes nothing else. The entity's
    // completeRayHit then turns the material word into its record.
    void setFromHavokHit(const Platform::Physics::RayHit* kitHit, const Vec4& from, const Vec4& to);
};

// "collision", "detail", "characterCollision", "raycast", else "<unknown>".
const char* getRigidBodyTypeName(int32_t type);
// Kit property 8193 of a body holds its rigid-body type (sign-extended).
void setRigidBodyType(Platform::Physics::Body* body, int32_t type);
// The first MaterialPropertyPhysicsData (or derived) object of the record's property entry (the
// grid's default record for null); null when there is none.
const MaterialPropertyPhysicsData* findMaterialProperty(const MaterialGrid* grid,
                                                        const MaterialContainerPair* material);

// The acceptance rule of the shape casts: with fixedOnly a hit on a body that is not fixed is
// refused (hits on what is not a body, such as phantoms, pass); a hit on either of the two
// ignored entities (ignore may be null) is refused.
bool isShapeCastHitAcceptable(const Platform::Physics::Body* body, bool fixedOnly,
                              PhysicsBodyOwner* const* ignore);

} // namespace km

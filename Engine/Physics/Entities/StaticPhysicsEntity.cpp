// The static physics entity; see the header.
#include "Engine/Physics/Entities/StaticPhysicsEntity.h"

#include "Engine/Physics/World/HavokPhysicsManager.h"
#include "Engine/Physics/World/PhysicsResources.h"

namespace km
{

KM_CLASS(StaticPhysicsEntity, PhysicsEntity, PhysicsWorld, )

void StaticPhysicsEntity::completeRayHit(PhysicsRayHit& hit, const PhysicsRayQuery& query,
                                         const Vec4* rayEnd)
{
    (void)query, (void)rayEnd;
    resolveHitMaterial(hit);
}

} // namespace km

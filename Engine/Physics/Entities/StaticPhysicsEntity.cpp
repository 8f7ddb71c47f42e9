// The static physics entity; see the header.
#include "Engine/Physics/Entities/StaticPhysicsEntity.h"

#include "Engine/Entity/MaterialGrid.h"
#include "Engine/Physics/World/HavokPhysicsManager.h"
#include "Engine/Physics/World/PhysicsResources.h"

namespace km
{

KM_CLASS(StaticPhysicsEntity, PhysicsEntity, PhysicsWorld, )

void StaticPhysicsEntity::completeRayHit(PhysicsRayHit& hit, const PhysicsRayQuery& query,
                                         const Vec4* rayEnd)
{
    (void)query, (void)rayEnd;
    MaterialGrid* grid = m_manager ? m_manager->getMaterialGrid() : nullptr;
    const uint32_t id = static_cast<uint32_t>(hit.m_material);
    hit.m_material = grid ? reinterpret_cast<uintptr_t>(grid->pairOf(id)) : 0;
}

} // namespace km

// The physics entity of a body that never moves under simulation: level geometry and fixed props
// built from a physics asset. Its body is added fixed on layer 1 (motion class 2); it changes
// nothing of PhysicsEntity but the material a ray hit reports.
//
// Entry points: StaticPhysicsEntity.
#pragma once

#include "Engine/Physics/Entities/PhysicsEntity.h"

namespace km
{

class StaticPhysicsEntity final : public PhysicsEntity
{
    KM_REFLECTED_CLASS(StaticPhysicsEntity)
public:
    StaticPhysicsEntity(const EntityCreationInfo& info, const PhysicsEntityCreateInfo& create)
        : PhysicsEntity(info, create, PhysicsKind_Static)
    {
    }

    // The hit's material id word becomes the material grid's record for it (the grid's default
    // record for an id outside its table; null without a grid).
    void completeRayHit(PhysicsRayHit& hit, const PhysicsRayQuery& query,
                        const Vec4* rayEnd) override;
};

} // namespace km

// The dynamic physics entity; see the header.
#include "Engine/Physics/Entities/DynamicPhysicsEntity.h"

#include "Engine/Physics/Data/PhysicsData.h"
#include "Engine/Physics/Entities/FloatPhysics.h"
#include "Engine/Physics/World/HavokPhysicsManager.h"
#include "Engine/Physics/World/PhysicsResources.h"

namespace km
{

KM_CLASS(DynamicPhysicsEntity, PhysicsEntity, PhysicsWorld, )

FloatPhysicsData* findFloatPhysicsData(const PhysicsEntityData* data)
{
    if (!data)
        return nullptr;
    if (RigidBodyData* body = PhysicsEntityData::findCollisionRigidBody(data))
        return body->m_floatPhysics.get();
    return data->m_floatPhysics.get();
}

DynamicPhysicsEntity::DynamicPhysicsEntity(const EntityCreationInfo& info,
                                           const PhysicsEntityCreateInfo& create)
    : PhysicsEntity(info, create, PhysicsKind_Dynamic)
{
    FloatPhysicsData* floatData = findFloatPhysicsData(create.m_entityData);
    if (floatData && floatData->getType()->isKindOf(&BoxFloatPhysicsData::s_typeInfo))
    {
        m_boxFloatData = static_cast<BoxFloatPhysicsData*>(floatData);
        m_floatController = new BoxFloatPhysics(floatData, this);
    }
    m_constraints.wrap(create.m_manager,
                       reinterpret_cast<KitConstraintInstance* const*>(create.m_constraints),
                       create.m_constraints ? static_cast<int32_t>(create.m_constraintCount) : 0);
}

DynamicPhysicsEntity::~DynamicPhysicsEntity()
{
    delete m_floatController;
    m_floatController = nullptr;
    m_constraints.clear();
}

void DynamicPhysicsEntity::reanchorOutsideWorld()
{
    if (m_manager && m_manager->isInWorld(getRigidBody()))
        return;
    for (int32_t i = 0; i < m_constraints.count(); ++i)
        if (PhysicsConstraint* constraint = m_constraints.at(i))
            constraint->reanchorBToA();
}

void DynamicPhysicsEntity::setTransform(const LinearTransform& transform)
{
    PhysicsEntity::setTransform(transform);
    reanchorOutsideWorld();
}

void DynamicPhysicsEntity::moveTo(const Quat& rotation, const Vec4& position, bool teleport)
{
    PhysicsEntity::moveTo(rotation, position, teleport);
    reanchorOutsideWorld();
}

void DynamicPhysicsEntity::completeRayHit(PhysicsRayHit& hit, const PhysicsRayQuery& query,
                                          const Vec4* rayEnd)
{
    (void)query, (void)rayEnd;
    resolveHitMaterial(hit);
}

void DynamicPhysicsEntity::removeConstraintsFromWorld()
{
    for (int32_t i = 0; i < m_constraints.count(); ++i)
        if (PhysicsConstraint* constraint = m_constraints.at(i))
            constraint->removeFromWorld();
}

} // namespace km

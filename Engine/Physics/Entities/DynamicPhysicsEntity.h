// The physics entity of a simulated body (kind 7): a PhysicsEntity that keeps engine wrappers of
// the kit constraints that came with its asset and re-anchors them when it is moved while out of
// a world, and that floats as its box when its entity data asks for box float physics.
//
// Invariants: one wrapper slot per kit constraint instance of the creation record (the record's
// m_constraints are KitConstraintInstance pointers), null where no wrapper fits (a ragdoll
// joint, an unknown kind, cone data with user data); each slot holds one reference, released
// last first at destruction.
//
// Entry points: DynamicPhysicsEntity, findFloatPhysicsData.
#pragma once

#include "Engine/Physics/Entities/PhysicsConstraint.h"
#include "Engine/Physics/Entities/PhysicsEntity.h"

namespace km
{

class FloatPhysicsData;
class BoxFloatPhysicsData;
class FloatPhysicsController;

// The float data of an entity: the FloatPhysics of its first collision rigid body, else the
// entity data's own; null for null data.
FloatPhysicsData* findFloatPhysicsData(const PhysicsEntityData* data);

class DynamicPhysicsEntity final : public PhysicsEntity
{
    KM_REFLECTED_CLASS(DynamicPhysicsEntity)
public:
    DynamicPhysicsEntity(const EntityCreationInfo& info, const PhysicsEntityCreateInfo& create);
    ~DynamicPhysicsEntity() override;

    // PhysicsEntity's placement; then, unless the body is in a world (a pending addition
    // counts), every constraint is re-anchored in slot order.
    void setTransform(const LinearTransform& transform) override;
    void moveTo(const Quat& rotation, const Vec4& position, bool teleport) override;
    // The hit's material id word becomes the material grid's record for it.
    void completeRayHit(PhysicsRayHit& hit, const PhysicsRayQuery& query,
                        const Vec4* rayEnd) override;

    // Takes every wrapper's kit constraint out of its world, in slot order.
    void removeConstraintsFromWorld();

    uint32_t getConstraintCount() const { return static_cast<uint32_t>(m_constraints.count()); }
    PhysicsConstraint* getConstraint(uint32_t index) const
    {
        return m_constraints.at(static_cast<int32_t>(index));
    }
    // The box float data that asked for the float controller, and the controller (owned); null
    // for other float data.
    BoxFloatPhysicsData* getBoxFloatData() const { return m_boxFloatData; }
    FloatPhysicsController* getFloatController() const { return m_floatController; }

private:
    void reanchorOutsideWorld();

    BoxFloatPhysicsData* m_boxFloatData = nullptr;
    FloatPhysicsController* m_floatController = nullptr;
    PhysicsConstraintList m_constraints;
};

} // namespace km

// The physics entity of a character's ragdoll (kind 2, motion class 1): one kit body per bone of
// a shared RagdollTemplate, joined by constraint instances (constraint i - 1 joins bone i to its
// parent; the child is body A, the parent body B). It has no main body: the base class's
// questions are answered through the root body (bone 0) or over all bodies. The soldier code
// places the bodies at an animation pose, reads the pose back, pushes bodies, and calls update,
// which takes a ragdoll at rest out of the simulation and reacts to collision overflow.
//
// Invariants: bone indices outside the bones make the per-bone calls do nothing (the flag-
// returning ones still answer true); the world-from-model transform is the identity until a
// pose sets it; wrappers are made without an owner, so they never add or remove by themselves.
//
// Entry points: RagdollEntity, ragdollFilterWord.
#pragma once

#include "Engine/Physics/Entities/PhysicsConstraint.h"
#include "Engine/Physics/Entities/PhysicsEntity.h"
#include "External/Qv/qvstl/Vector.h"

namespace km
{

class RagdollTemplate;
class CollisionCountingListener;

// The collision filter word of ragdoll bone i: system group, subsystem i + 1, layer 9.
constexpr uint32_t ragdollFilterWord(int32_t systemGroup, int32_t bone, uint32_t layer = 9)
{
    return (static_cast<uint32_t>(systemGroup) << 16) | (static_cast<uint32_t>(bone + 1) << 5) |
           layer;
}

class RagdollEntity final : public PhysicsEntityBase
{
    KM_REFLECTED_CLASS(RagdollEntity)
public:
    static constexpr float kInverseMassFactor = 1.5f;
    static constexpr float kRestSeconds = 0.5f;
    static constexpr float kRestSpeedSquared = 0.25f;
    static constexpr uint16_t kOverflowCollisions = 2000;
    static constexpr uint16_t kOverflowTotal = 200;
    static constexpr float kMinimumForce = 0.1f;

    RagdollEntity(const EntityCreationInfo& info, HavokPhysicsManager* manager,
                  const RagdollTemplate* ragdoll, bool usesEffectWorld, uint32_t flags);
    ~RagdollEntity() override;

    // ---- Interface ----------------------------------------------------------------------------
    float getMass() const override;
    float getInverseMass() const override;
    bool isStaticOrInactive() const override;
    bool isInWorld() const override;
    void addToWorld() override;
    void removeFromWorld() override;
    uint32_t getPartCount() const override { return 1; }
    SpatialEntity* getPartEntity(uint32_t index) const override
    {
        (void)index;
        return m_partEntity;
    }
    uint32_t castRay(PhysicsRayHit* hits, const PhysicsRayQuery& query) override;
    void completeRayHit(PhysicsRayHit& hit, const PhysicsRayQuery& query,
                        const Vec4* rayEnd) override;
    const MaterialContainerPair* getMaterial(uint32_t shapeKey) const override;
    uint32_t getMaterialId(uint32_t shapeKey) const override;

    // Rows normalised, given to the root body alone.
    void setTransform(const LinearTransform& transform);
    void setRootPosition(const Vec4& position);
    void setPartEntity(uint32_t index, SpatialEntity* entity)
    {
        (void)index;
        m_partEntity = entity;
    }
    // The root centre placed by the root body, rotated as the root body.
    const LinearTransform& computeTransform();

    // ---- Poses --------------------------------------------------------------------------------
    // One local pose per bone (translation with the scale in w, rotation); world places the
    // model.
    void setPose(const QuatTransform* localPose, const LinearTransform& world);
    void getPose(QuatTransform* localPose, LinearTransform* world, const Quat& extraRotation) const;
    void setWorldFromModel(const QuatTransform& transform);

    // ---- Bodies -------------------------------------------------------------------------------
    int32_t getBoneCount() const { return m_boneCount; }
    Platform::Physics::Body* getBody(int32_t bone) const;
    bool isAddedToWorld() const { return m_inWorld; }
    void setKeyframed();
    bool setBodyLinearVelocity(const Vec4& velocity, int32_t bone);
    // Linear velocity velocities[0]; angular velocity the Euler angles of velocities[1] read as a
    // quaternion, times its length (zero below a length of 1e-6).
    bool setBodyVelocities(const Vec4* velocities, int32_t bone);
    Vec4 getBodyLinearVelocity(int32_t bone) const;
    bool applyBodyForce(float seconds, const Vec4& force, int32_t bone);
    // mask -1: every bone; 0: the torso bones. Forces shorter than 0.1 do nothing.
    void applyForceToBones(float seconds, const Vec4& force, int32_t mask);
    void setBodyTransform(int32_t bone, const LinearTransform& transform);

    // ---- Per-frame ----------------------------------------------------------------------------
    void addContactListener(PhysicsContactHandler* handler);
    void removeContactListener();
    CollisionCountingListener* listener() const;
    void update(float seconds);

    uint8_t ragdollConstraintCount() const { return m_ragdollConstraintCount; }
    uint8_t hingeConstraintCount() const { return m_hingeConstraintCount; }
    PhysicsConstraint* getConstraintWrapper(int32_t index) const
    {
        return index >= 0 && static_cast<size_t>(index) < m_wrappers.size()
                   ? m_wrappers[static_cast<size_t>(index)]
                   : nullptr;
    }
    KitConstraintInstance* getConstraint(int32_t index) const
    {
        return index >= 0 && static_cast<size_t>(index) < m_constraints.size()
                   ? m_constraints[static_cast<size_t>(index)]
                   : nullptr;
    }
    bool isSettled() const { return m_settled; }
    float restTimer() const { return m_restTimer; }
    uint16_t overflowTotal() const { return m_overflowTotal; }
    int32_t systemGroup() const { return m_systemGroup; }
    const Vec4& rootCentre() const { return m_rootCentre; }

private:
    void alignBodiesToJoints();
    // Takes the constraints and bodies out of their kit world.
    void leaveKitWorld();
    bool jointPoint(int32_t constraint, float out[3]) const;
    Platform::Physics::World* targetWorld() const;

    bool m_poseApplied = false;
    bool m_inWorld = false;
    bool m_usesEffectWorld = false;
    bool m_settled = false;
    float m_restTimer = 0.0f;
    Platform::Physics::Body* m_rootBody = nullptr;
    SpatialEntity* m_partEntity = nullptr;
    KitTransform m_worldFromModel; // identity until a pose sets it
    float m_worldScale = 1.0f;
    Vec4 m_rootCentre{0.0f, 0.0f, 0.0f, 0.0f};
    LinearTransform m_cachedTransform = LinearTransform::identity();
    const RagdollTemplate* m_template;
    int32_t m_boneCount = 0;
    qvstl::vector<Platform::Physics::Body*> m_bodies;
    qvstl::vector<int16_t> m_parents;
    qvstl::vector<KitConstraintInstance*> m_constraints;
    qvstl::vector<PhysicsConstraint*> m_wrappers;
    int32_t m_systemGroup = 0;
    uint16_t m_overflowTotal = 0;
    uint8_t m_ragdollConstraintCount = 0;
    uint8_t m_hingeConstraintCount = 0;
};

} // namespace km

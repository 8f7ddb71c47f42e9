// The physics entity of an overlap volume: a kit shape phantom that reports what overlaps it and
// never collides. It has no body, mass, velocity or materials; rays hit its shape unless the
// query excludes phantoms (flag 0x80). The entity owns the phantom: it leaves the world and is
// destroyed with the entity.
//
// Entry points: PhantomPhysicsEntity, PhantomOverlap.
#pragma once

#include "Engine/Core/Container/Array.h"
#include "Engine/Physics/Entities/PhysicsEntity.h"

namespace Platform::Physics
{
class Phantom;
class Body;
} // namespace Platform::Physics

namespace km
{

// One closest point between the phantom's shape and another entity's body.
struct PhantomOverlap
{
    Vec4 m_point;  // the contact point moved along the normal by its distance
    Vec4 m_normal; // from the other body towards the phantom
    Platform::Physics::Body* m_body;
};

struct PhantomPhysicsEntityCreateInfo
{
    HavokPhysicsManager* m_manager = nullptr;
    // A shape phantom of the manager's main kit world, not yet added; the entity takes it.
    Platform::Physics::Phantom* m_phantom = nullptr;
};

class PhantomPhysicsEntity final : public PhysicsEntityBase
{
    KM_REFLECTED_CLASS(PhantomPhysicsEntity)
public:
    // Query flag that makes a ray pass through every phantom.
    static constexpr uint32_t kRayExcludesPhantoms = 0x80;

    PhantomPhysicsEntity(const EntityCreationInfo& info,
                         const PhantomPhysicsEntityCreateInfo& create);
    ~PhantomPhysicsEntity() override;

    float getMass() const override { return 0.0f; }
    float getInverseMass() const override { return 0.0f; }
    bool isStaticOrInactive() const override { return true; }
    bool isInWorld() const override { return true; }
    void addToWorld() override;
    void removeFromWorld() override;
    uint32_t getPartCount() const override { return 1; }
    SpatialEntity* getPartEntity(uint32_t index) const override;
    AxisAlignedBox* getLocalBounds(AxisAlignedBox* out) override;
    LinearTransform* getTransform(LinearTransform* out) override;
    uint32_t castRay(PhysicsRayHit* hits, const PhysicsRayQuery& query) override;
    void completeRayHit(PhysicsRayHit& hit, const PhysicsRayQuery& query,
                        const Vec4* rayEnd) override;

    // Places the phantom with the rotation rows normalised; getTransform keeps t as given.
    void setTransform(const LinearTransform& t);
    const LinearTransform* getTransformPointer() const { return &m_transform; }
    const Vec3* getPosition() const { return &m_transform.trans; }
    const Vec4* getLinearVelocity(bool) const { return PhysicsEntity::sharedZeroVector(); }
    const Vec4* getAngularVelocity(bool) const { return PhysicsEntity::sharedZeroVector(); }
    void setDeactivated(bool) {}
    // out[0]: the transform with its scale; answers 1.
    uint32_t getPartTransforms(QuatTransform* out) const;
    QuatTransform& getPartTransform(uint32_t index, QuatTransform& out) const;
    // The transform with its scale removed.
    QuatTransform& getQuatTransform(QuatTransform& out) const;
    virtual void setPartOwner(uint32_t index, SpatialEntity* owner);

    // Appends the closest points between the phantom's shape and every body it overlaps that
    // belongs to a physics entity.
    void collectOverlaps(Array<PhantomOverlap>& out) const;

    Platform::Physics::Phantom* phantom() const { return m_phantom; }

private:
    AxisAlignedBox m_localBox{};
    SpatialEntity* m_partOwner = nullptr;
    LinearTransform m_transform;
    Platform::Physics::Phantom* m_phantom = nullptr;
};

} // namespace km

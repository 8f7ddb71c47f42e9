// The base classes of every physics entity. PhysicsEntityBase is the engine entity that owns kit
// objects: the manager it lives in, the body-info record its kit objects name through their user
// data, the flags word, its contact listener and a query-time transform override.
// PhysicsEntity is the base of the entities built over one kit rigid body: it owns the body and
// up to two companion bodies (the effect-world proxy and the character body), the parts (one per
// child shape of a compound asset), the local box and the data it was built from.
//
// Invariants: m_bodyInfo.m_owner is the entity itself, so bodyInfoOf(body)->m_owner finds the
// entity back from any of its kit objects; part storage is inline for one part and one 16-byte
// aligned engine-heap block otherwise; every part index is 0 under the single-part flag and an
// index outside the parts is never read or written. Values from data or streams reach the kit
// only when isValidFloat holds for them.
//
// Entry points: PhysicsEntityBase, PhysicsEntity, PhysicsEntityCreateInfo, PhysicsEntityParts,
// PhysicsEngineBlock, physicsEntityOf, PhysicsEntityRayFilter; the world operations live in
// PhysicsEntityWorld.cpp.
#pragma once

#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Entity/Entity.h"
#include "Engine/Physics/World/PhysicsBodyInfo.h"
#include "Engine/Physics/World/PhysicsRayQuery.h"
#include "Engine/Physics/World/ShapeRayCast.h"
#include "Platform/Physics/PhysicsKit.h"

#include <cstdint>

namespace km
{

class HavokPhysicsManager;
class HavokPhysicsData;
class PhysicsEntityData;
class MaterialContainerPair;
class PhysicsContactListener;
class PhysicsContactHandler;

class PhysicsEntityBase : public SpatialEntity, public PhysicsBodyOwner
{
    KM_REFLECTED_CLASS(PhysicsEntityBase)
public:
    // Entity flag bits every physics entity sets.
    static constexpr uint32_t kEntityFlags = 0x2 | 0x1000;

    PhysicsEntityBase(const EntityCreationInfo& info, HavokPhysicsManager* manager, uint32_t flags,
                      uint32_t kind, uint32_t motionClass);
    ~PhysicsEntityBase() override = default;

    // Physics entities have neither bus nor data of their own.
    EntityBus* getBus() const override { return nullptr; }
    GameObjectData* getData() const override { return nullptr; }
    AxisAlignedBox* getLocalBounds(AxisAlignedBox* out) override;

    PhysicsEntityBodyInfo& bodyInfo() override { return m_bodyInfo; }
    const PhysicsEntityBodyInfo& bodyInfo() const { return m_bodyInfo; }
    uint32_t physicsFlags() const { return m_bodyInfo.m_physicsFlags; }
    uint32_t kind() const { return m_bodyInfo.kind(); }
    uint32_t motionClass() const { return m_bodyInfo.motionClass(); }
    HavokPhysicsManager* getManager() const { return m_manager; }

    void setQueryTransformOverride(const QuatTransform* transforms, uint32_t count)
    {
        m_queryTransforms = transforms;
        m_queryTransformCount = count;
    }
    const QuatTransform* queryTransforms() const { return m_queryTransforms; }
    uint32_t queryTransformCount() const { return m_queryTransformCount; }

    // The physics interface; the base answers as an entity without bodies.
    virtual float getMass() const = 0;
    virtual float getInverseMass() const = 0;
    virtual bool isStaticOrInactive() const = 0;
    virtual bool isInWorld() const = 0;
    virtual void removeFromWorld() = 0;
    virtual uint32_t getPartCount() const = 0;
    virtual SpatialEntity* getPartEntity(uint32_t index) const = 0;
    virtual bool isPartEnabled(uint32_t index) const
    {
        (void)index;
        return true;
    }
    virtual void setUserFloat(float value) { (void)value; }
    virtual float getUserFloat() const { return 0.0f; }
    int32_t getUserWord() const override { return 0; }
    virtual const MaterialContainerPair* getMaterial(uint32_t shapeKey) const
    {
        (void)shapeKey;
        return nullptr;
    }
    virtual uint32_t getMaterialId(uint32_t shapeKey) const
    {
        (void)shapeKey;
        return 0;
    }
    // World membership and ray casts; an entity without bodies is never added and hits nothing.
    virtual void addToWorld() {}
    // castRay and completeRayHit come from PhysicsBodyOwner: no hits, the material word kept.
    virtual bool hasRigidBody() const { return false; }
    virtual bool hasRayCastShape() const { return false; }
    virtual Platform::Physics::Body* getRigidBody() const { return nullptr; }
    virtual Platform::Physics::Shape* getRayCastShape() const { return nullptr; }

protected:
    // The hit's material id word becomes the material grid's record for it (the grid's default
    // record for an id outside its table; null without a grid).
    void resolveHitMaterial(PhysicsRayHit& hit) const;

    PhysicsEntityBodyInfo m_bodyInfo;
    HavokPhysicsManager* m_manager;
    PhysicsContactListener* m_contactListener = nullptr;
    const QuatTransform* m_queryTransforms = nullptr;
    uint32_t m_queryTransformCount = 0;
};

// A local box placed by a transform, as the world-aligned box around it.
AxisAlignedBox placeBox(const AxisAlignedBox& local, const LinearTransform& transform);

// The entity of a body-info record (null for none).
inline PhysicsEntityBase* physicsEntityOf(const PhysicsEntityBodyInfo* info)
{
    return info ? static_cast<PhysicsEntityBase*>(info->m_owner) : nullptr;
}

// The words of a physics data resource's engine block that entities read, bounds-checked
// against the block: counts and arrays that do not fit the block read as absent.
struct PhysicsEngineBlock
{
    uint32_t partCount = 0;
    const float* partBoxes = nullptr; // 8 floats per part: minimum, maximum (x, y, z, w)
    uint32_t shapeKeyCount = 0;
    const uint8_t* materialSlots = nullptr;
    uint32_t materialIdCount = 0;
    const uint32_t* materialIds = nullptr;
    float scale = 1.0f;

    // Reads the block of data; an empty view without data or engine block.
    static PhysicsEngineBlock read(const HavokPhysicsData* data);
    // The material id of a shape key: 0 for a key or slot outside the tables.
    uint32_t materialIdOf(uint32_t shapeKey) const;
};

struct PhysicsEntityCreateInfo
{
    HavokPhysicsManager* m_manager = nullptr;
    PhysicsEntityData* m_entityData = nullptr;
    HavokPhysicsData* m_physicsData = nullptr;
    uint32_t m_hasPhysicsData = 0;
    int32_t m_motionClass = 0;
    uint32_t m_flags = 0;
    Platform::Physics::Body* m_rigidBody = nullptr;
    Platform::Physics::Body* m_effectProxyBody = nullptr;
    Platform::Physics::Shape* m_rayCastShape = nullptr;
    Platform::Physics::Body* m_characterBody = nullptr;
    void* const* m_constraints = nullptr;
    uint32_t m_constraintCount = 0;
    uint32_t m_partCount = 1;
};

// The parts of an entity. With one part the owner, shape and tag live in the inline fields;
// with more, one block holds the bit bytes (beyond 32 parts) and the three arrays.
struct PhysicsEntityParts
{
    uint32_t m_inlineBits = 0;
    uint8_t* m_bits = nullptr; // the inline word's bytes, or the block's
    uint32_t m_count = 0;
    const LinearTransform* m_ownerTransform = nullptr;
    SpatialEntity** m_owners = nullptr;
    Platform::Physics::Shape** m_shapes = nullptr;
    uint8_t* m_tags = nullptr;
    void* m_block = nullptr;
    SpatialEntity* m_inlineOwner = nullptr;
    Platform::Physics::Shape* m_inlineShape = nullptr;
    uint8_t m_inlineTag = 0xFF;

    // Bytes of the block for count parts (0 for one part): the arrays rounded down to 16 after
    // adding 15, plus the bit bytes beyond 32 parts, rounded up to a pointer's size so that the
    // arrays after them stay aligned.
    static uint32_t storageSize(uint32_t count);
    static uint32_t bitBytes(uint32_t count)
    {
        constexpr uint32_t word = sizeof(void*);
        return count > 32 ? ((count + 7) / 8 + word - 1) & ~(word - 1) : 0;
    }
    bool allocate(uint32_t count);
    void release();
};

// Lets an entity's rays pass through its broken parts. Mesh children always pass the test; a
// list's child is the part its user word names; any other container is the part its own user
// word names. Parts outside the entity read as broken.
class PhysicsEntityRayFilter final : public RayShapeCollectionFilter
{
public:
    PhysicsEntityRayFilter(uint32_t physicsFlags, const PhysicsEntityParts* parts)
        : m_physicsFlags(physicsFlags), m_parts(parts)
    {
    }
    bool isCollisionEnabled(const Platform::Physics::Shape& container,
                            uint32_t childKey) const override;

private:
    uint32_t m_physicsFlags;
    const PhysicsEntityParts* m_parts;
};

class PhysicsEntity : public PhysicsEntityBase
{
    KM_REFLECTED_CLASS(PhysicsEntity)
public:
    static constexpr float kMaxLinearVelocity = 140.0f;
    static constexpr float kMaxAngularVelocity = 50.265484f; // 16 pi
    static constexpr float kDefaultMaxAngularVelocity = 4.0f;
    static constexpr float kPerBodyMassThreshold = 1000000.0f;

    // kind: 6 for static, 7 for dynamic entities. The body must not be null.
    PhysicsEntity(const EntityCreationInfo& info, const PhysicsEntityCreateInfo& create,
                  uint32_t kind);
    ~PhysicsEntity() override;

    // ---- Interface ----------------------------------------------------------------------------
    float getMass() const override;
    float getInverseMass() const override;
    bool isStaticOrInactive() const override;
    bool isInWorld() const override;
    void removeFromWorld() override;
    uint32_t getPartCount() const override { return m_parts.m_count; }
    SpatialEntity* getPartEntity(uint32_t index) const override;
    bool isPartEnabled(uint32_t index) const override;
    void setUserFloat(float value) override { m_userFloat = value; }
    float getUserFloat() const override { return m_userFloat; }
    int32_t getUserWord() const override { return m_userWord; }
    const MaterialContainerPair* getMaterial(uint32_t shapeKey) const override;
    uint32_t getMaterialId(uint32_t shapeKey) const override;
    bool hasRigidBody() const override { return true; }
    bool hasRayCastShape() const override { return m_rayCastShape != nullptr; }
    Platform::Physics::Body* getRigidBody() const override { return m_rigidBody; }
    Platform::Physics::Shape* getRayCastShape() const override { return m_rayCastShape; }
    Platform::Physics::Body* effectProxyBody() const override { return m_effectProxyBody; }
    AxisAlignedBox* getLocalBounds(AxisAlignedBox* out) override;
    Vec3 getLinearVelocity() const override;

    // ---- Accessors ----------------------------------------------------------------------------
    // The body's velocity; with zeroWhenResting the shared zero vector for a body that is
    // static or asleep.
    const Vec4* getLinearVelocity(bool zeroWhenResting) const;
    const Vec4* getAngularVelocity(bool zeroWhenResting) const;
    static const Vec4* sharedZeroVector();
    Vec4 getPosition() const;
    // The body's transform (kit bodies have positions only: the rotation is the identity).
    LinearTransform* getTransform(LinearTransform* out) override;
    QuatTransform& getQuatTransform(QuatTransform& out) const;
    // out[0] the body, then each part's owner transform (the body's for parts the entity owns
    // itself); answers count + 1. A part outside the parts writes nothing.
    uint32_t getPartTransforms(QuatTransform* out) const;
    QuatTransform& getPartTransform(uint32_t index, QuatTransform& out) const;
    const MaterialContainerPair* getMaterialAt(uint32_t shapeKey, const Vec3& position) const
    {
        (void)position;
        return getMaterial(shapeKey);
    }
    Platform::Physics::Body* getCharacterBody() const { return m_characterBody; }
    const PhysicsEntityData* getEntityData() const { return m_entityData; }
    int32_t getMotionClassValue() const { return m_motionClass; }

    // ---- Parts --------------------------------------------------------------------------------
    void setOwnerTransform(const LinearTransform* transform)
    {
        m_parts.m_ownerTransform = transform;
    }
    void setPartEntity(uint32_t index, SpatialEntity* owner);
    void setPartShape(uint32_t index, Platform::Physics::Shape* shape);
    void setPartTag(uint32_t index, uint8_t tag);
    uint8_t getPartTag(uint32_t index) const;
    Platform::Physics::Shape* getPartShape(uint32_t index) const;
    // The kit shape of a part: a list body's child, else the body's shape.
    const Platform::Physics::Shape* getPartChildShape(uint32_t index) const;
    // Switches a part off and on; a change wakes the bodies around the part so that what rested
    // on it falls. An already broken (or intact) part is left alone.
    void breakPart(uint32_t index);
    void restorePart(uint32_t index);
    // Wakes the bodies around the entity's local box at its transform.
    void wakeNearbyBodies();
    const PhysicsEntityParts& parts() const { return m_parts; }
    bool getPartLocalBox(AxisAlignedBox& out, uint32_t index) const;
    bool getScaledPartLocalBox(AxisAlignedBox& out, uint32_t index) const;

    // ---- Materials ----------------------------------------------------------------------------
    const MaterialContainerPair* getMaterialById(int64_t id) const;
    const MaterialContainerPair* getMaterialRecord(uint32_t shapeKey) const;

    // ---- Body changes (values that are not valid floats are ignored) ---------------------------
    void setLinearVelocity(const Vec4& velocity);
    void setAngularVelocity(const Vec4& velocity);
    void setLinearVelocityClamped(const Vec4& velocity);
    void stop();
    void applyPointImpulse(const Vec4& impulse, const Vec4& point);
    void applyForce(float deltaSeconds, const Vec4& force);
    void setMass(float mass);
    void setInertiaDiagonal(const Vec3& diagonal);
    Vec4 getInertiaDiagonal() const;
    void setNoGravity(bool noGravity);
    void setFriction(float friction);
    float getFriction() const;
    void setRestitution(float restitution);
    void setAngularDamping(float damping);
    float getAngularDamping() const;
    void setLinearDamping(float damping);
    float getLinearDamping() const;
    void setMaxAngularVelocity(float limit);
    void setMaxLinearVelocity(float limit);
    void enableDeactivation();
    void disableDeactivation();
    // true puts an active body to sleep; false wakes it.
    void setDeactivated(bool deactivated);
    // A fast dynamic body on layer 14 with quality 6, added asleep to the effect or main world.
    void addAsBullet(bool inEffectWorld);
    // 0 fixed, 1 keyframed, 2 dynamic; other kinds keyframed with quality 1.
    void setMotionKind(int32_t kind);
    int32_t getMotionKind() const;
    void setBodyProperty(uint32_t key, int32_t value);
    bool hasBodyProperty(uint32_t key) const;
    int64_t getBodyProperty(uint32_t key) const;

    void refreshBodyInfo();

    // ---- World membership and motion ----------------------------------------------------------
    // Motion type, layer, quality and activation from the realm and the motion class, then the
    // manager adds the bodies.
    void addToWorld() override;
    // Keyframed bodies within 5 m are driven there in one 30 Hz step; others are placed.
    virtual void setTransform(const LinearTransform& transform);
    bool setTransformAndCheckMoved(const LinearTransform& transform, float tolerance);
    // The main body, then the effect proxy, driven over 0.2 s; fixed bodies, bodies farther than
    // 10 m and teleports are placed.
    virtual void moveTo(const Quat& rotation, const Vec4& position, bool teleport);
    // The main body alone: placed and stopped, stopped where it is, or driven over seconds.
    void setTransformSmooth(const LinearTransform& transform, float seconds, bool teleport);
    bool setTransformSmoothAndCheckMoved(const LinearTransform& transform, float seconds,
                                         bool teleport, float tolerance);
    // A client body switches between keyframed (layer 5) and simulated (layer 15).
    void setLocallySimulated(bool on);

    // ---- Contact listeners --------------------------------------------------------------------
    // Creates the listener the motion class and flags choose (replacing any), registered on the
    // main body for contacts and activation; the handler must outlive it.
    void addContactListener(PhysicsContactHandler* handler);
    // Unregisters and deletes the listener and cancels the records it queued.
    void removeContactListener();
    PhysicsContactListener* contactListener() const { return m_contactListener; }
    // The effect proxy's listener (null without a proxy); the caller removes it.
    PhysicsContactListener* addEffectProxyListener(PhysicsContactHandler* handler);
    void removeEffectProxyListener(PhysicsContactListener* listener);

    // ---- Ray casts ----------------------------------------------------------------------------
    uint32_t castRay(PhysicsRayHit* hits, const PhysicsRayQuery& query) override;

    // Kit motion distances and key-framing rates.
    static constexpr float kKeyframeDistanceSq = 25.0f;
    static constexpr float kKeyframeInvDt = 30.0f;
    static constexpr float kMoveDistanceSq = 100.0f;
    static constexpr float kMoveInvDt = 5.0f;

private:
    uint32_t castClosest(PhysicsRayHit* hits, const PhysicsRayQuery& query,
                         const Platform::Physics::Shape& shape, const LinearTransform& at);
    uint32_t castMulti(PhysicsRayHit* hits, const PhysicsRayQuery& query,
                       const Platform::Physics::Shape& shape, const LinearTransform& at);
    uint32_t castPerPart(PhysicsRayHit* hits, const PhysicsRayQuery& query,
                         const Platform::Physics::Shape& shape);
    uint32_t resolveSortedHits(PhysicsRayHit* hits, uint32_t count,
                               const PhysicsRayQuery& query) const;
    uintptr_t resolveMaterial(const PhysicsRayHit& hit) const;
    LinearTransform queryTransform(uint32_t entry, uint32_t part) const;
    void wakeAroundBox(const AxisAlignedBox& local, const LinearTransform& at);
    void wakePart(uint32_t index);
    static void moveBodyTo(const Vec4& position, const Quat& rotation,
                           Platform::Physics::Body* body, bool teleport);

    uint32_t partIndex(uint32_t index) const
    {
        return (m_bodyInfo.m_physicsFlags & PhysicsFlag_SinglePart) ? 0 : index;
    }
    void applyDataValues(bool perBody, float friction, float restitution, float angularDamping,
                         float linearDamping);

    AxisAlignedBox m_localBox{};
    PhysicsEntityParts m_parts;
    PhysicsEntityData* m_entityData = nullptr;
    HavokPhysicsData* m_physicsData = nullptr;
    PhysicsEngineBlock m_engineBlock;
    Platform::Physics::Body* m_rigidBody = nullptr;
    Platform::Physics::Shape* m_rayCastShape = nullptr;
    Platform::Physics::Body* m_effectProxyBody = nullptr;
    Platform::Physics::Body* m_characterBody = nullptr;
    int32_t m_motionClass = 0;
    float m_userFloat = 1.0f;
    int32_t m_userWord = 0;
    mutable Vec4 m_linearVelocity{};
    mutable Vec4 m_angularVelocity{};
};

} // namespace km

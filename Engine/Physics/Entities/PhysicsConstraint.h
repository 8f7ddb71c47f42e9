// Joints between rigid bodies. The kit side is a KitConstraintInstance: the joint's data (kind,
// the joint frames on body A and body B in each body's local space, limits) over two bodies,
// which puts a kit constraint into a world on request. Game code never sees it: it holds a
// reference-counted PhysicsConstraint wrapper, which answers queries about the joint (world
// pivots, hinge angle, ragdoll orientation), can move the bodies into the joint's pose and, when
// made with an owner, keeps the kit constraint in the world exactly while both bodies are in
// one by listening to both bodies (ConstraintEntityListener).
//
// Invariants: a null body B is the world's fixed body, whose local space is world space and which
// is always in the world of A. A wrapper holds a kit reference on its instance for its whole
// life; the instance owns its data (a breakable wrapper owns the data it wraps). A wrapper's
// count starts at 0; release at 1 destroys it. Wrappers are allocated 16-byte aligned from the
// engine heap.
//
// Entry points: KitTransform, KitConstraintData, KitConstraintInstance, PhysicsConstraint and
// its wrappers, makeConeConstraintData, isConeConstraintDataValid, setConeConstraintInWorldSpace,
// wrapConstraint, PhysicsConstraintList.
#pragma once

#include "Platform/Physics/PhysicsKit.h"

#include <cstddef>
#include <cstdint>

namespace km
{

class HavokPhysicsManager;
class PhysicsEntity;

// A rigid transform laid out as the kit keeps it: three rotation columns, then the translation.
struct KitTransform
{
    float col[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    float t[3] = {0.0f, 0.0f, 0.0f};

    void apply(const float p[3], float out[3]) const;
    void rotate(const float v[3], float out[3]) const;
    KitTransform operator*(const KitTransform& rhs) const;
    KitTransform inverse() const;
};

// A body's world transform (its rotation and position); identity for the fixed body (null).
KitTransform bodyTransform(const Platform::Physics::Body* body);
// Sets a body's rotation and position from a transform.
void setBodyTransform(Platform::Physics::Body& body, const KitTransform& transform);
// Conversions between a kit rotation and a unit quaternion (x, y, z, w).
void quaternionFromTransform(const KitTransform& transform, float out[4]);
void transformFromQuaternion(const float q[4], KitTransform& out);

// Kit constraint data kinds.
constexpr int32_t kConstraintBallSocket = 0;
constexpr int32_t kConstraintHinge = 1;
constexpr int32_t kConstraintLimitedHinge = 2;
constexpr int32_t kConstraintRagdoll = 7;
constexpr int32_t kConstraintBreakable = 12;
constexpr int32_t kConstraintCone = 20;

// The cone data's fixed minimum angle, which its validity check requires.
constexpr float kConeMinAngle = -100.0f;

// One kit constraint's data. Ball-and-socket data uses only the frames' translations (the pivots).
struct KitConstraintData
{
    int32_t kind = kConstraintBallSocket;
    uintptr_t userData = 0;
    KitTransform frameA;
    KitTransform frameB;
    // Limited hinge: the angle range; ragdoll: cone and twist half angles; cone: the limit atom.
    float minAngle = 0.0f;
    float maxAngle = 0.0f;
    float coneAngle = 0.0f;
    float twistAngle = 0.0f;
    float atomFactor = 0.0f;
    // A breakable wrapper's impulse threshold and the data it wraps (owned by the instance).
    float breakingImpulse = 0.0f;
    KitConstraintData* wrapped = nullptr;

    // The data inside a breakable wrapper, or this data.
    const KitConstraintData& unwrapped() const;
    KitConstraintData& unwrapped();
};

// The cone joint data as default construction leaves it: identity frames, minimum angle -100,
// maximum cone angle 1 radian, atom factor 0.8.
KitConstraintData makeConeConstraintData();
// Both frames orthonormal within 0.001, the minimum angle exactly -100, the maximum in [0, pi).
bool isConeConstraintDataValid(const KitConstraintData& data);
// Sets the frames from world-space bodies, pivot and axis (see the cone joint's set-up rule).
void setConeConstraintInWorldSpace(KitConstraintData& data, const KitTransform& bodyA,
                                   const KitTransform& bodyB, const float pivot[3],
                                   const float axis[3]);

// A kit constraint instance: data over bodies A (required) and B (null: the world). Reference
// counted from 1 (the creator's); at most one kit constraint in one world at a time.
class KitConstraintInstance
{
public:
    // Null when body A is missing. A breaking impulse above 0 wraps the data in a breakable
    // wrapper.
    static KitConstraintInstance* create(Platform::Physics::Body* a, Platform::Physics::Body* b,
                                         const KitConstraintData& data,
                                         float breakingImpulse = 0.0f);

    int32_t addReference();
    int32_t removeReference();
    int32_t referenceCount() const { return m_references; }

    Platform::Physics::Body* bodyA() const { return m_a; }
    Platform::Physics::Body* bodyB() const { return m_b; }
    void setBodyB(Platform::Physics::Body* body) { m_b = body; }
    KitConstraintData& data() { return m_data; }
    const KitConstraintData& data() const { return m_data; }

    // The world the kit constraint is in (its owner), or null.
    Platform::Physics::World* owner() const { return m_world; }
    Platform::Physics::Constraint* kitConstraint() const { return m_constraint; }
    // Both bodies in a world (the fixed body counts as in A's).
    bool bodiesInWorld() const;
    // Puts the kit constraint into world (nothing when already in one); its description is the
    // data seen in world space now.
    void addTo(Platform::Physics::World& world);
    // Takes the kit constraint out of its world (nothing when in none).
    void removeFromOwner();

private:
    KitConstraintInstance() = default;
    ~KitConstraintInstance();

    Platform::Physics::Body* m_a = nullptr;
    Platform::Physics::Body* m_b = nullptr;
    KitConstraintData m_data;
    KitConstraintData m_inner;
    Platform::Physics::World* m_world = nullptr;
    Platform::Physics::Constraint* m_constraint = nullptr;
    int32_t m_references = 1;
};

// The engine's entity listener on a constraint's bodies: adds the kit constraint when both bodies
// are in a world and removes it (waking A) when either leaves.
class ConstraintEntityListener : public Platform::Physics::EntityListener
{
public:
    ConstraintEntityListener(HavokPhysicsManager* owner, KitConstraintInstance* instance);
    ~ConstraintEntityListener() override;
    ConstraintEntityListener(const ConstraintEntityListener&) = delete;
    ConstraintEntityListener& operator=(const ConstraintEntityListener&) = delete;

    void entityAdded(Platform::Physics::Body& body) override;
    void entityRemoved(Platform::Physics::Body& body) override;

    KitConstraintInstance* instance() const { return m_instance; }
    HavokPhysicsManager* owner() const { return m_owner; }

protected:
    // Add to world / remove from world as the wrappers expose them.
    void addInstance();
    void removeInstance();

private:
    Platform::Physics::World* findWorld() const;

    KitConstraintInstance* m_instance;
    HavokPhysicsManager* m_owner;
};

// The engine's reference-counted joint. Count 0 when constructed.
class PhysicsConstraint
{
public:
    // Null on failure: the wrapper is then not constructed.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    virtual const char* typeName() const { return "PhysicsConstraint"; }
    int32_t addRef();
    // When the count was 1 the wrapper destroys and frees itself; answers the new count.
    int32_t release();
    virtual ~PhysicsConstraint() = default;

    virtual void getWorldPivotA(float out[3]) const = 0;
    virtual void getWorldPivotB(float out[3]) const = 0;
    virtual void reanchorBToA() {}
    virtual void attachBToEntity(PhysicsEntity* entity) { (void)entity; }
    virtual void addToWorld() {}
    virtual void removeFromWorld() {}
    // B is its world's fixed body.
    virtual bool isAttachedToWorld() const { return false; }

    int32_t referenceCount() const;

protected:
    PhysicsConstraint() = default;

private:
    int32_t m_references = 0;
};

class PhysicsHingeConstraint : public PhysicsConstraint
{
public:
    const char* typeName() const override { return "PhysicsHingeConstraint"; }
    virtual float getHingeAngle() const = 0;
    virtual void setHingeAngle(float angle) = 0;
    virtual void setHingeParameter(float value) = 0;
};

class PhysicsRagdollConstraint : public PhysicsConstraint
{
public:
    const char* typeName() const override { return "PhysicsRagdollConstraint"; }
    virtual void getOrientationA(float out[4]) const = 0;
    virtual void placeA(const float orientation[4]) = 0;
    virtual void placeB(const float orientation[4]) = 0;
};

// The variant parent of the ball-socket and cone wrappers: one extra vector query.
class PhysicsPointConstraint : public PhysicsConstraint
{
public:
    virtual void getVector(float out[3]) const;
};

class HavokBallSocketConstraint final : public PhysicsPointConstraint,
                                        public ConstraintEntityListener
{
public:
    HavokBallSocketConstraint(HavokPhysicsManager* owner, KitConstraintInstance* instance);
    void getWorldPivotA(float out[3]) const override;
    void getWorldPivotB(float out[3]) const override;
    void reanchorBToA() override;
    void addToWorld() override { addInstance(); }
    void removeFromWorld() override { removeInstance(); }
    bool isAttachedToWorld() const override;

private:
    KitConstraintData* m_data;
};

class HavokConeConstraint final : public PhysicsPointConstraint, public ConstraintEntityListener
{
public:
    HavokConeConstraint(HavokPhysicsManager* owner, KitConstraintInstance* instance);
    void getWorldPivotA(float out[3]) const override;
    void getWorldPivotB(float out[3]) const override;
    void reanchorBToA() override;
    void addToWorld() override { addInstance(); }
    void removeFromWorld() override { removeInstance(); }
    bool isAttachedToWorld() const override;

private:
    KitConstraintData* m_data;
};

// Hinge wrappers: over hinge data (and limited hinges of ragdolls), and over limited hinges.
class HavokHingeConstraint final : public PhysicsHingeConstraint, public ConstraintEntityListener
{
public:
    const char* typeName() const override { return "HavokHingeConstraint"; }
    explicit HavokHingeConstraint(KitConstraintInstance* instance);
    HavokHingeConstraint(HavokPhysicsManager* owner, KitConstraintInstance* instance);
    void getWorldPivotA(float out[3]) const override;
    void getWorldPivotB(float out[3]) const override;
    void reanchorBToA() override;
    void attachBToEntity(PhysicsEntity* entity) override;
    void addToWorld() override { addInstance(); }
    void removeFromWorld() override { removeInstance(); }
    bool isAttachedToWorld() const override;
    float getHingeAngle() const override;
    void setHingeAngle(float angle) override;
    void setHingeParameter(float value) override { (void)value; }

private:
    KitConstraintData* m_data;
};

class HavokLimitedHingeConstraint final : public PhysicsHingeConstraint,
                                          public ConstraintEntityListener
{
public:
    const char* typeName() const override { return "HavokLimitedHingeConstraint"; }
    explicit HavokLimitedHingeConstraint(KitConstraintInstance* instance);
    HavokLimitedHingeConstraint(HavokPhysicsManager* owner, KitConstraintInstance* instance);
    void getWorldPivotA(float out[3]) const override;
    void getWorldPivotB(float out[3]) const override;
    void reanchorBToA() override;
    void addToWorld() override { addInstance(); }
    void removeFromWorld() override { removeInstance(); }
    bool isAttachedToWorld() const override;
    float getHingeAngle() const override;
    void setHingeAngle(float angle) override;
    void setHingeParameter(float value) override { (void)value; }

private:
    KitConstraintData* m_data;
};

class HavokRagdollConstraint final : public PhysicsRagdollConstraint,
                                     public ConstraintEntityListener
{
public:
    const char* typeName() const override { return "HavokRagdollConstraint"; }
    HavokRagdollConstraint(HavokPhysicsManager* owner, KitConstraintInstance* instance);
    void getWorldPivotA(float out[3]) const override;
    void getWorldPivotB(float out[3]) const override;
    void getOrientationA(float out[4]) const override;
    void placeA(const float orientation[4]) override;
    void placeB(const float orientation[4]) override;

private:
    KitConstraintData* m_data;
};

// The wrapper for one instance by its (unwrapped) data kind: limited hinge, hinge, ball-socket,
// cone with user data 0; null for every other kind and for a null instance.
PhysicsConstraint* wrapConstraint(HavokPhysicsManager* owner, KitConstraintInstance* instance);

// The wrappers of a physics system's constraints, one slot per instance (null where no wrapper
// fits), each holding one reference; released in reverse order.
class PhysicsConstraintList
{
public:
    PhysicsConstraintList() = default;
    ~PhysicsConstraintList() { clear(); }
    PhysicsConstraintList(const PhysicsConstraintList&) = delete;
    PhysicsConstraintList& operator=(const PhysicsConstraintList&) = delete;

    // Replaces the list with wrappers of instances; false when the slots cannot be allocated.
    bool wrap(HavokPhysicsManager* owner, KitConstraintInstance* const* instances, int32_t count);
    void clear();
    int32_t count() const { return m_count; }
    PhysicsConstraint* at(int32_t index) const
    {
        return index >= 0 && index < m_count ? m_slots[index] : nullptr;
    }

private:
    PhysicsConstraint** m_slots = nullptr;
    int32_t m_count = 0;
};

} // namespace km

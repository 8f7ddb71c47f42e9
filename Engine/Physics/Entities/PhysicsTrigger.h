// Trigger phantoms: volumes of the physics world that report what enters and leaves them without
// colliding with anything. A BoxTrigger is a kit AABB phantom; an OrientedBoxTrigger a kit shape
// phantom over a turned box. One target listens to a trigger: the trigger's overlap listener asks
// it whether each new overlap counts, counts the accepted ones and tells it when one leaves.
//
// Invariants: a trigger's body-info record has entity kind 8 and nothing else, so that triggers
// are told apart from entities; a trigger holds at most one listener (attaching another first
// detaches the old one); the phantom is added to and removed from its world by the manager, never
// by the trigger.
//
// The target's operations run inside the world step, from the kit's overlap callbacks: they must
// not change the world (no adds, removes or moves of bodies or phantoms) and only record what
// they are told.
//
// Entry points: PhysicsTriggerTarget, TriggerOverlapListener, PhysicsTrigger, BoxTrigger,
// OrientedBoxTrigger.
#pragma once

#include "Engine/Physics/Entities/PhysicsEntity.h"

namespace km
{

// What listens to a trigger. A null record stands for an owner without one.
class PhysicsTriggerTarget
{
public:
    virtual ~PhysicsTriggerTarget() = default;
    virtual bool acceptTrigger(const PhysicsEntityBodyInfo* trigger) = 0;
    virtual bool acceptEntity(PhysicsEntityBase* entity) = 0;
    virtual void triggerLeft(const PhysicsEntityBodyInfo* trigger) = 0;
    virtual void entityLeft(PhysicsEntityBase* entity) = 0;
};

// The kit overlap listener of a trigger: bodies report as entities; phantom owners report
// through phantomAdded and phantomRemoved (another trigger by its record).
class TriggerOverlapListener final : public Platform::Physics::PhantomListener
{
public:
    explicit TriggerOverlapListener(PhysicsTriggerTarget* target) : m_target(target) {}

    bool overlapAdded(Platform::Physics::Phantom& phantom, Platform::Physics::Body& body) override;
    void overlapRemoved(Platform::Physics::Phantom& phantom,
                        Platform::Physics::Body& body) override;
    bool phantomAdded(const PhysicsEntityBodyInfo* record);
    void phantomRemoved(const PhysicsEntityBodyInfo* record);

    PhysicsTriggerTarget* target() const { return m_target; }
    int32_t count() const { return m_count; }
    bool isOverlapping() const { return m_overlapping; }

private:
    bool counted(bool accepted);
    void left();

    PhysicsTriggerTarget* m_target;
    int32_t m_count = 0;
    bool m_overlapping = false;
};

class PhysicsTrigger
{
public:
    PhysicsTrigger();
    virtual ~PhysicsTrigger();
    PhysicsTrigger(const PhysicsTrigger&) = delete;
    PhysicsTrigger& operator=(const PhysicsTrigger&) = delete;

    // Replaces any listener attached before (which is detached and freed).
    void attachListener(PhysicsTriggerTarget* target);
    // Only the attached target detaches; another target changes nothing.
    void detachListener(PhysicsTriggerTarget* target);
    int32_t getOverlapCount() const { return m_listener ? m_listener->count() : 0; }
    bool isOverlapping() const { return m_listener && m_listener->isOverlapping(); }

    const PhysicsEntityBodyInfo& record() const { return m_record; }
    Platform::Physics::Phantom* phantom() const { return m_phantom; }
    TriggerOverlapListener* listener() const { return m_listener; }

protected:
    PhysicsEntityBodyInfo m_record;
    Platform::Physics::World* m_world = nullptr;
    Platform::Physics::Phantom* m_phantom = nullptr;
    TriggerOverlapListener* m_listener = nullptr;
    AxisAlignedBox m_box{};
};

class BoxTrigger final : public PhysicsTrigger
{
public:
    // An AABB phantom of world over box (not added).
    BoxTrigger(Platform::Physics::World& world, const AxisAlignedBox& box);
    void setBox(const AxisAlignedBox& box);
    const AxisAlignedBox* getBox() const { return &m_box; }
};

class OrientedBoxTrigger final : public PhysicsTrigger
{
public:
    static constexpr float kConvexRadius = 0.02f;

    // A box of the given size turned by transform's rotation (rows normalised) and centred on
    // its translation; without a transform, unturned at the box's own centre.
    OrientedBoxTrigger(Platform::Physics::World& world, const AxisAlignedBox& box,
                       const LinearTransform* transform);
    // The number of body pairs the box penetrates now.
    int32_t countPenetrations() const;
    const float* position() const { return m_position; }

private:
    float m_position[3] = {0.0f, 0.0f, 0.0f};
};

} // namespace km

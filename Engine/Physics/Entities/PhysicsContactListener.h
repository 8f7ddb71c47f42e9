// The contact listeners of physics entities. A listener sits on an entity's kit body, runs
// inside the world step for each new contact of that body, decides whether the kit should ignore
// the contact point, adjusts some contacts (mass scaling, impact pushes, debris marks) and
// copies a contact record into the manager's deferred operation queue, addressed to the game's
// handler, which receives it after the step. Activation and deactivation of the body reach the
// handler during the step.
//
// Invariants: callbacks run on the kit's stepping threads, several at once; they touch only the
// event, the two bodies' kit data and body-info records, the listener's own counters (relaxed
// atomics) and the manager's queue (one atomic increment per record). Handlers must not change
// a world from inside the step: world changes go through the manager's deferred queues. Queued
// records never outlive the listener or an entity they name: removing a listener cancels its
// records and a destroyed entity is cleared from the records that name it.
//
// Entry points: PhysicsContactHandler, PhysicsContactRecord, PhysicsContactSide,
// PhysicsContactListener and its subclasses, forgetEntityInContactRecords.
#pragma once

#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Physics/World/HavokPhysicsManager.h"
#include "Engine/Physics/World/PhysicsBodyInfo.h"
#include "Platform/Physics/PhysicsKit.h"

#include <atomic>
#include <cstdint>

namespace km
{

class PhysicsEntityBase;
class PhysicsEntity;
class MaterialContainerPair;

struct PhysicsContactSide
{
    PhysicsEntityBase* entity = nullptr; // null when the body has no body-info record
    int32_t partIndex = -1;
    const MaterialContainerPair* material = nullptr;
    uint8_t flag = 0; // 1: the debris listener saw this side sink into fixed geometry
    uint8_t reserved[3] = {};
};

// The payload of one deferred operation. Fields keep their order; with 64-bit pointers the
// record is larger than its 96 bytes of old, and the payload still holds it.
struct PhysicsContactRecord
{
    Vec4 position{};       // w: separating velocity (negative while approaching)
    Vec4 normal{};         // from body B towards body A; w: distance (negative when penetrating)
    Vec4 localPosition{};  // the point in the listener body's frame (edge smoothing only)
    uint32_t pushMark = 0; // bit 31: pushed; bit 30: the listener's side; bits 0-23: its part
    PhysicsContactSide sideA;
    PhysicsContactSide sideB;
    uint8_t reserved[12] = {};
};
static_assert(sizeof(PhysicsContactRecord) <= sizeof(DeferredPhysicsOperation::payload));
static_assert(alignof(PhysicsContactRecord) <= 16);

// Implemented by the game's entities: run receives a PhysicsContactRecord after the step;
// activated and deactivated receive the entity whose body changed, during the step.
class PhysicsContactHandler : public DeferredPhysicsHandler
{
public:
    virtual void activated(PhysicsEntityBase* entity) = 0;
    virtual void deactivated(PhysicsEntityBase* entity) = 0;
};

// Material flag bits the contact rules read (the material record's flag word).
constexpr uint32_t kMaterialFlagImpactPush = 1u << 25;
constexpr uint32_t kMaterialFlagNoContact = 1u << 28;
constexpr uint32_t kMaterialFlagSoft = 1u << 29;
// Physics flag bit 17: two such entities never keep a contact point between them.
constexpr uint32_t PhysicsFlag_NoMutualContact = 0x00020000u;
// Kit property a pushed prop carries so that it is pushed once.
constexpr uint32_t kPushedProperty = 2;

// The common listener: fill, the disable test, queue.
class PhysicsContactListener : public Platform::Physics::ContactListener,
                               public Platform::Physics::ActivationListener
{
public:
    // body: the kit body the listener is registered on (its side of every contact).
    PhysicsContactListener(HavokPhysicsManager* manager, PhysicsContactHandler* handler,
                           Platform::Physics::Body* body);
    ~PhysicsContactListener() override = default;

    void contactAdded(Platform::Physics::ContactEvent& event) override;
    void activated(Platform::Physics::Body& body) override;
    void deactivated(Platform::Physics::Body& body) override;
    // The kit's collision added and removed notices (empty but in the counting listener).
    virtual void collisionAdded() {}
    virtual void collisionRemoved() {}

    // Cancels the queued records this listener wrote.
    void cancelQueuedRecords();
    PhysicsContactHandler* handler() const { return m_handler; }
    Platform::Physics::Body* body() const { return m_body; }

    // What one contact looks like from the listener's side.
    struct Contact
    {
        Platform::Physics::ContactEvent* event;
        bool ownIsB;
        Platform::Physics::Body* own;
        Platform::Physics::Body* other;
        PhysicsEntityBodyInfo* ownInfo;
        PhysicsEntityBodyInfo* otherInfo;
        uint32_t ownLayer;
        uint32_t otherLayer;
        uint32_t ownMaterialFlags;
        uint32_t otherMaterialFlags;
        PhysicsContactSide& ownSide(PhysicsContactRecord& r) const
        {
            return ownIsB ? r.sideB : r.sideA;
        }
    };

protected:
    // Fills the record; false (nothing to queue) when the other body is a ragdoll's and
    // excludeRagdolls is set.
    bool fill(Platform::Physics::ContactEvent& event, PhysicsContactRecord& record,
              Contact& contact, bool excludeRagdolls) const;
    static bool disableTest(const Contact& contact);
    static bool impactTest(const Contact& contact, bool otherSide);
    void queue(const PhysicsContactRecord& record);
    // The class's reaction after the fill; the base runs the disable test.
    virtual void react(Contact& contact, PhysicsContactRecord& record);

    HavokPhysicsManager* m_manager;
    PhysicsContactHandler* m_handler;
    Platform::Physics::Body* m_body;
};

class MassRatioContactListener final : public PhysicsContactListener
{
public:
    using PhysicsContactListener::PhysicsContactListener;

protected:
    void react(Contact& contact, PhysicsContactRecord& record) override;
};

class DebrisContactListener final : public PhysicsContactListener
{
public:
    using PhysicsContactListener::PhysicsContactListener;

protected:
    void react(Contact& contact, PhysicsContactRecord& record) override;
};

class ImpactPushContactListener final : public PhysicsContactListener
{
public:
    using PhysicsContactListener::PhysicsContactListener;

protected:
    void react(Contact& contact, PhysicsContactRecord& record) override;
};

// The kit gives no shape chain under a contact, so the thin-box edge correction is not made:
// the listener records the local point and applies its disable rules.
class EdgeSmoothingContactListener final : public PhysicsContactListener
{
public:
    using PhysicsContactListener::PhysicsContactListener;

protected:
    void react(Contact& contact, PhysicsContactRecord& record) override;
};

class CharacterContactListener final : public PhysicsContactListener
{
public:
    using PhysicsContactListener::PhysicsContactListener;

protected:
    void react(Contact& contact, PhysicsContactRecord& record) override;
};

// The ragdoll's listener: armed, it disables every contact and queues nothing.
class CollisionCountingListener final : public PhysicsContactListener
{
public:
    using PhysicsContactListener::PhysicsContactListener;
    void contactAdded(Platform::Physics::ContactEvent& event) override;
    void collisionAdded() override;
    void collisionRemoved() override;

    // Written in callbacks on several threads, read and reset between steps.
    std::atomic<uint16_t> m_collisionsAdded{0};
    std::atomic<uint16_t> m_collisionsRemoved{0};
    std::atomic<uint16_t> m_third{0};
    std::atomic<uint8_t> m_armed{0};
    std::atomic<uint8_t> m_woken{0};
};

// Sits on an entity's effect-proxy body and reports its contacts with dynamic bodies.
class EffectProxyContactListener final : public PhysicsContactListener
{
public:
    EffectProxyContactListener(HavokPhysicsManager* manager, PhysicsContactHandler* handler,
                               Platform::Physics::Body* proxy, PhysicsEntity* owner);
    void contactAdded(Platform::Physics::ContactEvent& event) override;

private:
    PhysicsEntity* m_owner;
};

// Clears an entity from every queued contact record that names it (the entity is going away).
void forgetEntityInContactRecords(HavokPhysicsManager* manager, const PhysicsEntityBase* entity);

} // namespace km

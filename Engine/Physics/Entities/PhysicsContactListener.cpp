// The contact listeners of physics entities; see the header for the invariants.
#include "Engine/Physics/Entities/PhysicsContactListener.h"

#include "Engine/Entity/MaterialGrid.h"
#include "Engine/Physics/Entities/PhysicsEntity.h"

#include <cmath>
#include <cstring>

namespace km
{

using Platform::Physics::Body;
using Platform::Physics::ContactEvent;
using Platform::Physics::kNoShapeKey;
using Platform::Physics::MotionType;
using Platform::Physics::Shape;
using Platform::Physics::ShapeType;

namespace
{

constexpr uint32_t kLayerMask = 31;
constexpr uint32_t kLayerDebrisIgnoredA = 16;
constexpr uint32_t kLayerNoContact = 11;
constexpr uint32_t kLayerNoMassRatio = 19;
constexpr float kDebrisDepth = -0.1f;
constexpr float kDebrisMaxNormalY = 0.9961950f; // 5 degrees from vertical
constexpr float kImpactSpeed = 2.0f;
constexpr float kImpactSpeedSq = 400.0f;
constexpr float kImpactPushFactor = -0.01f;

uint32_t motionClassOf(const PhysicsEntityBodyInfo* info)
{
    return info ? info->motionClass() : 0;
}

uint32_t physicsFlagsOf(const PhysicsEntityBodyInfo* info)
{
    return info ? info->m_physicsFlags : 0;
}

float massOf(const PhysicsEntityBodyInfo* info)
{
    return info ? info->m_mass : 0.0f;
}

// The part a shape key names: the user word the physics asset stores with the part's shape.
int32_t partIndexOf(const Body& body, uint32_t key, uint32_t flags)
{
    if (flags & PhysicsFlag_SinglePart)
        return 0;
    const Shape* shape = body.shape();
    while (shape && shape->type() == ShapeType::Transform && shape->child(0))
        shape = shape->child(0);
    if (!shape)
        return -1;
    if (key != kNoShapeKey && shape->type() == ShapeType::List &&
        static_cast<int64_t>(key) < shape->childCount())
    {
        const Shape* child = shape->child(static_cast<int32_t>(key));
        return child ? static_cast<int32_t>(child->userData()) : -1;
    }
    return static_cast<int32_t>(shape->userData());
}

void fillSide(PhysicsContactSide& side, const Body& body, PhysicsEntityBodyInfo* info, uint32_t key)
{
    side.entity = physicsEntityOf(info);
    const uint32_t flags = physicsFlagsOf(info);
    // Parts of a single-part entity are looked up only when its material depends on the part.
    if (!side.entity || ((flags & PhysicsFlag_SinglePart) && !(flags & PhysicsFlag_Quality3)))
        return;
    side.partIndex = partIndexOf(body, key, flags);
    side.material = side.entity->getMaterial(static_cast<uint32_t>(side.partIndex));
}

uint32_t materialFlags(const PhysicsContactSide& side)
{
    return side.material ? side.material->m_flagsAndIndex : 0;
}

void setScales(ContactEvent& event, bool ownIsB, float own, float other)
{
    if (ownIsB)
        event.setInverseMassScale(other, own);
    else
        event.setInverseMassScale(own, other);
}

PhysicsContactHandler* contactHandlerOf(const DeferredPhysicsOperation& record)
{
    return dynamic_cast<PhysicsContactHandler*>(record.handler);
}

PhysicsContactRecord* contactRecordOf(DeferredPhysicsOperation& record)
{
    return reinterpret_cast<PhysicsContactRecord*>(record.payload);
}

struct CancelContext
{
    const PhysicsContactHandler* handler;
    const PhysicsEntityBase* entity;
};

bool cancelOwnRecord(DeferredPhysicsOperation& record, const void* context)
{
    const CancelContext& c = *static_cast<const CancelContext*>(context);
    if (record.handler != c.handler || !contactHandlerOf(record))
        return false;
    const PhysicsContactRecord* r = contactRecordOf(record);
    return r->sideA.entity == c.entity || r->sideB.entity == c.entity;
}

bool forgetEntity(DeferredPhysicsOperation& record, const void* context)
{
    if (!contactHandlerOf(record))
        return false;
    const PhysicsEntityBase* entity = static_cast<const PhysicsEntityBase*>(context);
    PhysicsContactRecord* r = contactRecordOf(record);
    for (PhysicsContactSide* side : {&r->sideA, &r->sideB})
    {
        if (side->entity == entity)
        {
            side->entity = nullptr;
            side->material = nullptr;
        }
    }
    return false;
}

} // namespace

// ---- Common listener -----------------------------------------------------------------------

PhysicsContactListener::PhysicsContactListener(HavokPhysicsManager* manager,
                                               PhysicsContactHandler* handler, Body* body)
    : m_manager(manager), m_handler(handler), m_body(body)
{
}

bool PhysicsContactListener::fill(ContactEvent& event, PhysicsContactRecord& record,
                                  Contact& contact, bool excludeRagdolls) const
{
    Body& a = event.bodyA();
    Body& b = event.bodyB();
    contact.event = &event;
    contact.ownIsB = &b == m_body && &a != m_body;
    contact.own = contact.ownIsB ? &b : &a;
    contact.other = contact.ownIsB ? &a : &b;
    contact.ownInfo = bodyInfoOf(contact.own);
    contact.otherInfo = bodyInfoOf(contact.other);
    contact.ownLayer = contact.own->filterWord() & kLayerMask;
    contact.otherLayer = contact.other->filterWord() & kLayerMask;
    if (excludeRagdolls && contact.otherInfo && contact.otherInfo->kind() == PhysicsKind_Ragdoll)
        return false;

    float p[3];
    event.position(p);
    record.position = Vec4{p[0], p[1], p[2], event.separatingVelocity()};
    float n[3];
    event.normal(n);
    record.normal = Vec4{n[0], n[1], n[2], event.distance()};
    fillSide(record.sideA, a, bodyInfoOf(&a), event.shapeKey(false));
    fillSide(record.sideB, b, bodyInfoOf(&b), event.shapeKey(true));
    const PhysicsContactSide& own = contact.ownIsB ? record.sideB : record.sideA;
    const PhysicsContactSide& other = contact.ownIsB ? record.sideA : record.sideB;
    contact.ownMaterialFlags = materialFlags(own);
    contact.otherMaterialFlags = materialFlags(other);
    return true;
}

bool PhysicsContactListener::disableTest(const Contact& c)
{
    if ((c.ownMaterialFlags & kMaterialFlagSoft) && (c.otherMaterialFlags & kMaterialFlagSoft) &&
        (motionClassOf(c.ownInfo) != PhysicsMotion_Simulated ||
         motionClassOf(c.otherInfo) != PhysicsMotion_Simulated))
        return true;
    if (c.otherLayer == kLayerNoContact)
        return true;
    if ((c.ownMaterialFlags | c.otherMaterialFlags) & kMaterialFlagNoContact)
        return true;
    return (physicsFlagsOf(c.ownInfo) & PhysicsFlag_NoMutualContact) &&
           (physicsFlagsOf(c.otherInfo) & PhysicsFlag_NoMutualContact);
}

bool PhysicsContactListener::impactTest(const Contact& c, bool otherSide)
{
    const uint32_t flags = otherSide ? c.otherMaterialFlags : c.ownMaterialFlags;
    if (!(flags & kMaterialFlagImpactPush))
        return false;
    if (std::fabs(c.event->separatingVelocity()) > kImpactSpeed)
        return true;
    float v[3];
    (otherSide ? c.other : c.own)->linearVelocity(v);
    return v[0] * v[0] + v[1] * v[1] + v[2] * v[2] > kImpactSpeedSq;
}

void PhysicsContactListener::queue(const PhysicsContactRecord& record)
{
    DeferredPhysicsOperation* operation = m_manager ? m_manager->allocDeferredOperation() : nullptr;
    if (!operation)
        return;
    std::memcpy(operation->payload, &record, sizeof(record));
    operation->handler = m_handler;
}

void PhysicsContactListener::react(Contact& contact, PhysicsContactRecord& record)
{
    (void)record;
    if (disableTest(contact))
        contact.event->disable();
}

void PhysicsContactListener::contactAdded(ContactEvent& event)
{
    PhysicsContactRecord record;
    Contact contact{};
    if (!fill(event, record, contact, true))
        return;
    react(contact, record);
    queue(record);
}

void PhysicsContactListener::activated(Body& body)
{
    if (m_handler)
        m_handler->activated(physicsEntityOf(bodyInfoOf(&body)));
}

void PhysicsContactListener::deactivated(Body& body)
{
    if (m_handler)
        m_handler->deactivated(physicsEntityOf(bodyInfoOf(&body)));
}

void PhysicsContactListener::cancelQueuedRecords()
{
    if (!m_manager)
        return;
    const CancelContext context{m_handler, physicsEntityOf(bodyInfoOf(m_body))};
    m_manager->cancelDeferredOperations(&cancelOwnRecord, &context);
}

void forgetEntityInContactRecords(HavokPhysicsManager* manager, const PhysicsEntityBase* entity)
{
    if (manager && entity)
        manager->cancelDeferredOperations(&forgetEntity, entity);
}

// ---- Subclasses ----------------------------------------------------------------------------

void MassRatioContactListener::react(Contact& c, PhysicsContactRecord& record)
{
    (void)record;
    if (disableTest(c))
    {
        c.event->disable();
        return;
    }
    const float otherMass = massOf(c.otherInfo);
    if (motionClassOf(c.otherInfo) != PhysicsMotion_Simulated ||
        c.otherLayer == kLayerNoMassRatio || !(otherMass > 0.0f))
        return;
    // Never pushed by a prop lighter than twice its mass; cannot push one at least that heavy.
    const float d = otherMass - 2.0f * massOf(c.ownInfo);
    if (d >= 0.0f)
        setScales(*c.event, c.ownIsB, 1.0f, 0.0f);
    else
        setScales(*c.event, c.ownIsB, 0.0f, 1.0f);
}

void DebrisContactListener::react(Contact& c, PhysicsContactRecord& record)
{
    if (disableTest(c))
        c.event->disable();
    if (record.normal.w < kDebrisDepth && record.normal.y < kDebrisMaxNormalY &&
        motionClassOf(c.otherInfo) == PhysicsMotion_Fixed && c.otherLayer != kLayerDebrisIgnoredA &&
        c.otherLayer != kLayerNoContact)
        c.ownSide(record).flag = 1;
}

void ImpactPushContactListener::react(Contact& c, PhysicsContactRecord& record)
{
    if (disableTest(c))
    {
        c.event->disable();
        return;
    }
    if (motionClassOf(c.otherInfo) != PhysicsMotion_Simulated || !impactTest(c, false))
        return;
    const PhysicsContactSide& own = c.ownSide(record);
    record.pushMark = 0x80000000u | (c.ownIsB ? 0x40000000u : 0u) |
                      (static_cast<uint32_t>(own.partIndex) & 0x00FFFFFFu);
    c.event->disable();
    PhysicsEntityBase* other = physicsEntityOf(c.otherInfo);
    uint64_t pushed = 0;
    if (!dynamic_cast<PhysicsEntity*>(other) || c.other->property(kPushedProperty, pushed))
        return;
    // Listeners may change the bodies' velocities: the kit calls them before its solver.
    float v[3];
    c.other->linearVelocity(v);
    const float scale = kImpactPushFactor * c.other->mass();
    const float impulse[3] = {scale * v[0], scale * v[1], scale * v[2]};
    c.other->applyLinearImpulse(impulse);
    c.other->setProperty(kPushedProperty, 1);
}

void EdgeSmoothingContactListener::react(Contact& c, PhysicsContactRecord& record)
{
    float at[3];
    c.own->position(at);
    record.localPosition =
        Vec4{record.position.x - at[0], record.position.y - at[1], record.position.z - at[2], 0.0f};
    if (disableTest(c) ||
        (motionClassOf(c.otherInfo) == PhysicsMotion_Fixed && impactTest(c, true)))
        c.event->disable();
}

void CharacterContactListener::react(Contact& c, PhysicsContactRecord& record)
{
    (void)record;
    if (disableTest(c))
    {
        c.event->disable();
        return;
    }
    const uint32_t otherClass = motionClassOf(c.otherInfo);
    if (otherClass != PhysicsMotion_ClientKeyed && otherClass != PhysicsMotion_Simulated)
        return;
    if (physicsFlagsOf(c.otherInfo) & PhysicsFlag_Quality6)
        setScales(*c.event, c.ownIsB, 0.0f, 1.0f);
    else if (massOf(c.ownInfo) < massOf(c.otherInfo))
        setScales(*c.event, c.ownIsB, 1.0f, 0.0f);
}

void CollisionCountingListener::contactAdded(ContactEvent& event)
{
    if (m_armed.load(std::memory_order_relaxed))
    {
        event.disable();
        return;
    }
    PhysicsContactRecord record;
    Contact contact{};
    fill(event, record, contact, false);
    queue(record);
}

void CollisionCountingListener::collisionAdded()
{
    m_collisionsAdded.fetch_add(1, std::memory_order_relaxed);
}

void CollisionCountingListener::collisionRemoved()
{
    m_collisionsRemoved.fetch_add(1, std::memory_order_relaxed);
    if (m_armed.load(std::memory_order_relaxed))
        m_woken.store(1, std::memory_order_relaxed);
}

EffectProxyContactListener::EffectProxyContactListener(HavokPhysicsManager* manager,
                                                       PhysicsContactHandler* handler, Body* proxy,
                                                       PhysicsEntity* owner)
    : PhysicsContactListener(manager, handler, proxy), m_owner(owner)
{
}

void EffectProxyContactListener::contactAdded(ContactEvent& event)
{
    const bool ownerIsB =
        &event.bodyB() == m_owner->getRigidBody() || &event.bodyB() == m_owner->effectProxyBody();
    const Body& other = ownerIsB ? event.bodyA() : event.bodyB();
    if (other.motionType() != MotionType::BoxInertia)
        return;
    PhysicsContactRecord record;
    Contact contact{};
    if (!fill(event, record, contact, true))
        return;
    if (ownerIsB)
        record.normal = Vec4{-record.normal.x, -record.normal.y, -record.normal.z, record.normal.w};
    queue(record);
}

} // namespace km

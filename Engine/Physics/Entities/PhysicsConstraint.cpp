// Joints between rigid bodies: the kit-side instance, the entity listener that keeps it in the
// world, and the engine's reference-counted wrappers.
#include "Engine/Physics/Entities/PhysicsConstraint.h"

#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Physics/Entities/PhysicsEntity.h"

#include <atomic>
#include <cmath>
#include <new>

namespace km
{

namespace Kit = Platform::Physics;

namespace
{

float dot3(const float a[3], const float b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void cross3(const float a[3], const float b[3], float out[3])
{
    const float x = a[1] * b[2] - a[2] * b[1];
    const float y = a[2] * b[0] - a[0] * b[2];
    const float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

bool normalise3(float v[3])
{
    const float length = std::sqrt(dot3(v, v));
    if (!(length > 0.0f))
        return false;
    for (int32_t i = 0; i < 3; ++i)
        v[i] /= length;
    return true;
}

// Rotation about a unit axis by angle, as a kit transform without translation.
KitTransform axisAngle(const float axis[3], float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float t = 1.0f - c;
    const float x = axis[0], y = axis[1], z = axis[2];
    KitTransform r;
    // Columns of the rotation matrix.
    r.col[0][0] = t * x * x + c;
    r.col[0][1] = t * x * y + s * z;
    r.col[0][2] = t * x * z - s * y;
    r.col[1][0] = t * x * y - s * z;
    r.col[1][1] = t * y * y + c;
    r.col[1][2] = t * y * z + s * x;
    r.col[2][0] = t * x * z + s * y;
    r.col[2][1] = t * y * z - s * x;
    r.col[2][2] = t * z * z + c;
    return r;
}

bool orthonormal(const KitTransform& frame, float tolerance)
{
    for (int32_t i = 0; i < 3; ++i)
    {
        for (int32_t j = 0; j < 3; ++j)
        {
            const float expected = i == j ? 1.0f : 0.0f;
            if (std::fabs(dot3(frame.col[i], frame.col[j]) - expected) > tolerance)
                return false;
        }
    }
    return true;
}

Kit::World* worldOfBodies(const KitConstraintInstance& instance)
{
    Kit::Body* b = instance.bodyB();
    if (b && b->world())
        return b->world();
    return instance.bodyA() ? instance.bodyA()->world() : nullptr;
}

// B-side frame := A's world transform composed with the A-side frame (the fixed body's local
// space is world space).
void reanchorFrame(KitConstraintInstance& instance, KitConstraintData& data)
{
    data.frameB = bodyTransform(instance.bodyA()) * data.frameA;
}

} // namespace

// ---- Kit transforms ---------------------------------------------------------------------------

void KitTransform::rotate(const float v[3], float out[3]) const
{
    float r[3];
    for (int32_t i = 0; i < 3; ++i)
        r[i] = col[0][i] * v[0] + col[1][i] * v[1] + col[2][i] * v[2];
    for (int32_t i = 0; i < 3; ++i)
        out[i] = r[i];
}

void KitTransform::apply(const float p[3], float out[3]) const
{
    rotate(p, out);
    for (int32_t i = 0; i < 3; ++i)
        out[i] += t[i];
}

KitTransform KitTransform::operator*(const KitTransform& rhs) const
{
    KitTransform out;
    for (int32_t c = 0; c < 3; ++c)
        rotate(rhs.col[c], out.col[c]);
    apply(rhs.t, out.t);
    return out;
}

KitTransform KitTransform::inverse() const
{
    KitTransform out;
    for (int32_t i = 0; i < 3; ++i)
        for (int32_t j = 0; j < 3; ++j)
            out.col[i][j] = col[j][i];
    float moved[3];
    out.rotate(t, moved);
    for (int32_t i = 0; i < 3; ++i)
        out.t[i] = -moved[i];
    return out;
}

void transformFromQuaternion(const float q[4], KitTransform& out)
{
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    out.col[0][0] = 1.0f - 2.0f * (y * y + z * z);
    out.col[0][1] = 2.0f * (x * y + w * z);
    out.col[0][2] = 2.0f * (x * z - w * y);
    out.col[1][0] = 2.0f * (x * y - w * z);
    out.col[1][1] = 1.0f - 2.0f * (x * x + z * z);
    out.col[1][2] = 2.0f * (y * z + w * x);
    out.col[2][0] = 2.0f * (x * z + w * y);
    out.col[2][1] = 2.0f * (y * z - w * x);
    out.col[2][2] = 1.0f - 2.0f * (x * x + y * y);
}

void quaternionFromTransform(const KitTransform& m, float out[4])
{
    // m(row, column) = col[column][row].
    const float m00 = m.col[0][0], m11 = m.col[1][1], m22 = m.col[2][2];
    const float trace = m00 + m11 + m22;
    if (trace > 0.0f)
    {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        out[3] = 0.25f * s;
        out[0] = (m.col[1][2] - m.col[2][1]) / s;
        out[1] = (m.col[2][0] - m.col[0][2]) / s;
        out[2] = (m.col[0][1] - m.col[1][0]) / s;
    }
    else if (m00 > m11 && m00 > m22)
    {
        const float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
        out[3] = (m.col[1][2] - m.col[2][1]) / s;
        out[0] = 0.25f * s;
        out[1] = (m.col[1][0] + m.col[0][1]) / s;
        out[2] = (m.col[2][0] + m.col[0][2]) / s;
    }
    else if (m11 > m22)
    {
        const float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
        out[3] = (m.col[2][0] - m.col[0][2]) / s;
        out[0] = (m.col[1][0] + m.col[0][1]) / s;
        out[1] = 0.25f * s;
        out[2] = (m.col[2][1] + m.col[1][2]) / s;
    }
    else
    {
        const float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
        out[3] = (m.col[0][1] - m.col[1][0]) / s;
        out[0] = (m.col[2][0] + m.col[0][2]) / s;
        out[1] = (m.col[2][1] + m.col[1][2]) / s;
        out[2] = 0.25f * s;
    }
}

KitTransform bodyTransform(const Kit::Body* body)
{
    KitTransform out;
    if (!body)
        return out;
    float q[4];
    body->rotation(q);
    transformFromQuaternion(q, out);
    body->position(out.t);
    return out;
}

void setBodyTransform(Kit::Body& body, const KitTransform& transform)
{
    float q[4];
    quaternionFromTransform(transform, q);
    body.setRotation(q);
    body.setPosition(transform.t);
}

// ---- Constraint data --------------------------------------------------------------------------

const KitConstraintData& KitConstraintData::unwrapped() const
{
    return kind == kConstraintBreakable && wrapped ? *wrapped : *this;
}

KitConstraintData& KitConstraintData::unwrapped()
{
    return kind == kConstraintBreakable && wrapped ? *wrapped : *this;
}

KitConstraintData makeConeConstraintData()
{
    KitConstraintData data;
    data.kind = kConstraintCone;
    data.minAngle = kConeMinAngle;
    data.maxAngle = 1.0f;
    data.coneAngle = 1.0f;
    data.atomFactor = 0.8f;
    return data;
}

bool isConeConstraintDataValid(const KitConstraintData& data)
{
    return orthonormal(data.frameA, 0.001f) && orthonormal(data.frameB, 0.001f) &&
           data.minAngle == kConeMinAngle && data.maxAngle >= 0.0f && data.maxAngle < 3.14159265f;
}

void setConeConstraintInWorldSpace(KitConstraintData& data, const KitTransform& bodyA,
                                   const KitTransform& bodyB, const float pivot[3],
                                   const float axis[3])
{
    float d[3] = {axis[0], axis[1], axis[2]};
    normalise3(d);
    float p0[3] = {d[1] - d[2], d[2] - d[0], d[0] - d[1]};
    float p1[3] = {0.0f, d[2], -d[1]};
    float p[3];
    const float* longer = dot3(p0, p0) >= dot3(p1, p1) ? p0 : p1;
    for (int32_t i = 0; i < 3; ++i)
        p[i] = longer[i];
    normalise3(p);
    float q[3];
    cross3(d, p, q);
    KitTransform world;
    for (int32_t i = 0; i < 3; ++i)
    {
        world.col[0][i] = d[i];
        world.col[1][i] = p[i];
        world.col[2][i] = q[i];
        world.t[i] = pivot[i];
    }
    data.frameA = bodyA.inverse() * world;
    data.frameB = bodyB.inverse() * world;
}

// ---- Kit constraint instance ------------------------------------------------------------------

KitConstraintInstance* KitConstraintInstance::create(Kit::Body* a, Kit::Body* b,
                                                     const KitConstraintData& data,
                                                     float breakingImpulse)
{
    if (!a)
        return nullptr;
    void* block = engineAllocAligned(sizeof(KitConstraintInstance), 16);
    if (!block)
        return nullptr;
    KitConstraintInstance* instance = new (block) KitConstraintInstance();
    instance->m_a = a;
    instance->m_b = b;
    if (breakingImpulse > 0.0f)
    {
        instance->m_inner = data.unwrapped();
        instance->m_inner.wrapped = nullptr;
        instance->m_data = KitConstraintData{};
        instance->m_data.kind = kConstraintBreakable;
        instance->m_data.breakingImpulse = breakingImpulse;
        instance->m_data.wrapped = &instance->m_inner;
    }
    else
    {
        instance->m_data = data.unwrapped();
        instance->m_data.wrapped = nullptr;
    }
    return instance;
}

KitConstraintInstance::~KitConstraintInstance()
{
    removeFromOwner();
}

int32_t KitConstraintInstance::addReference()
{
    return ++m_references;
}

int32_t KitConstraintInstance::removeReference()
{
    const int32_t count = --m_references;
    if (count == 0)
    {
        this->~KitConstraintInstance();
        generalHeapFree(this);
    }
    return count;
}

bool KitConstraintInstance::bodiesInWorld() const
{
    return m_a && m_a->world() && (!m_b || m_b->world());
}

void KitConstraintInstance::addTo(Kit::World& world)
{
    if (m_constraint)
        return;
    const KitConstraintData& inner = m_data.unwrapped();
    Kit::ConstraintDescription description;
    switch (inner.kind)
    {
    case kConstraintBallSocket:
        description.kind = Kit::ConstraintKind::Ball;
        break;
    case kConstraintHinge:
        description.kind = Kit::ConstraintKind::Hinge;
        break;
    case kConstraintLimitedHinge:
        description.kind = Kit::ConstraintKind::LimitedHinge;
        break;
    case kConstraintRagdoll:
        description.kind = Kit::ConstraintKind::Ragdoll;
        break;
    case kConstraintCone:
        description.kind = Kit::ConstraintKind::Cone;
        break;
    default:
        return;
    }
    description.a = m_a;
    description.b = m_b;
    const KitTransform a = bodyTransform(m_a);
    a.apply(inner.frameA.t, description.pivot);
    a.rotate(inner.frameA.col[0], description.axis);
    description.minAngle = inner.minAngle;
    description.maxAngle = inner.maxAngle;
    description.coneAngle = inner.kind == kConstraintCone ? inner.maxAngle : inner.coneAngle;
    description.twistAngle = inner.twistAngle;
    description.breakingImpulse =
        m_data.kind == kConstraintBreakable ? m_data.breakingImpulse : 0.0f;
    m_constraint = world.addConstraint(description);
    if (m_constraint)
        m_world = &world;
}

void KitConstraintInstance::removeFromOwner()
{
    if (!m_constraint || !m_world)
        return;
    m_world->removeConstraint(m_constraint);
    m_constraint = nullptr;
    m_world = nullptr;
}

// ---- Entity listener --------------------------------------------------------------------------

ConstraintEntityListener::ConstraintEntityListener(HavokPhysicsManager* owner,
                                                   KitConstraintInstance* instance)
    : m_instance(instance), m_owner(owner)
{
    m_instance->addReference();
    if (!m_owner)
        return;
    // The fixed body (null B) carries no listener.
    m_instance->bodyA()->addEntityListener(this);
    if (m_instance->bodyB())
        m_instance->bodyB()->addEntityListener(this);
}

ConstraintEntityListener::~ConstraintEntityListener()
{
    if (m_owner)
    {
        m_instance->removeFromOwner();
        if (m_instance->bodyA())
            m_instance->bodyA()->removeEntityListener(this);
        if (m_instance->bodyB())
            m_instance->bodyB()->removeEntityListener(this);
    }
    m_instance->removeReference();
}

Kit::World* ConstraintEntityListener::findWorld() const
{
    return worldOfBodies(*m_instance);
}

void ConstraintEntityListener::entityAdded(Kit::Body& body)
{
    (void)body;
    addInstance();
}

void ConstraintEntityListener::entityRemoved(Kit::Body& body)
{
    (void)body;
    removeInstance();
}

void ConstraintEntityListener::addInstance()
{
    if (m_instance->bodiesInWorld())
        m_instance->addTo(*m_instance->bodyA()->world());
}

void ConstraintEntityListener::removeInstance()
{
    if (!m_instance->owner())
        return;
    m_instance->removeFromOwner();
    // A sleeping body wakes; fixed bodies stay as they are.
    Kit::Body* a = m_instance->bodyA();
    if (a && a->motionType() != Kit::MotionType::Fixed)
        a->activate();
}

// ---- Wrappers ---------------------------------------------------------------------------------

void* PhysicsConstraint::operator new(size_t size) noexcept
{
    return engineAllocAligned(size, 16);
}

void PhysicsConstraint::operator delete(void* block)
{
    generalHeapFree(block);
}

int32_t PhysicsConstraint::addRef()
{
    return std::atomic_ref<int32_t>(m_references).fetch_add(1) + 1;
}

int32_t PhysicsConstraint::release()
{
    const int32_t before = std::atomic_ref<int32_t>(m_references).fetch_sub(1);
    if (before == 1)
        delete this;
    return before - 1;
}

int32_t PhysicsConstraint::referenceCount() const
{
    return std::atomic_ref<const int32_t>(m_references).load();
}

void PhysicsPointConstraint::getVector(float out[3]) const
{
    out[0] = out[1] = out[2] = 0.0f;
}

namespace
{

// The data a wrapper reads: the inner data of a breakable wrapper.
KitConstraintData* innerData(KitConstraintInstance* instance)
{
    return &instance->data().unwrapped();
}

bool attachedToWorld(const KitConstraintInstance& instance)
{
    // The fixed body is in the world exactly when A is.
    return !instance.bodyB() && instance.bodyA() && instance.bodyA()->world();
}

void pivotOf(const Kit::Body* body, const KitTransform& frame, float out[3])
{
    bodyTransform(body).apply(frame.t, out);
}

float hingeAngle(const KitConstraintInstance& instance, const KitConstraintData& data)
{
    float a1[3], b0[3], b1[3], axis[3];
    bodyTransform(instance.bodyA()).rotate(data.frameA.col[1], a1);
    const KitTransform b = bodyTransform(instance.bodyB());
    b.rotate(data.frameB.col[0], b0);
    b.rotate(data.frameB.col[1], b1);
    cross3(b1, b0, axis);
    return std::atan2(dot3(axis, a1), dot3(a1, b1));
}

void setHinge(KitConstraintInstance& instance, const KitConstraintData& data, float angle)
{
    const KitTransform b = bodyTransform(instance.bodyB());
    KitTransform target = b * data.frameB * data.frameA.inverse();
    float axis[3];
    target.rotate(data.frameA.col[0], axis);
    normalise3(axis);
    const KitTransform turn = axisAngle(axis, -angle);
    KitTransform turned = turn * target;
    b.apply(data.frameB.t, turned.t);
    setBodyTransform(*instance.bodyA(), turned);
}

} // namespace

HavokBallSocketConstraint::HavokBallSocketConstraint(HavokPhysicsManager* owner,
                                                     KitConstraintInstance* instance)
    : ConstraintEntityListener(owner, instance), m_data(innerData(instance))
{
}

void HavokBallSocketConstraint::getWorldPivotA(float out[3]) const
{
    pivotOf(instance()->bodyA(), m_data->frameA, out);
}

void HavokBallSocketConstraint::getWorldPivotB(float out[3]) const
{
    pivotOf(instance()->bodyB(), m_data->frameB, out);
}

void HavokBallSocketConstraint::reanchorBToA()
{
    pivotOf(instance()->bodyA(), m_data->frameA, m_data->frameB.t);
}

bool HavokBallSocketConstraint::isAttachedToWorld() const
{
    return attachedToWorld(*instance());
}

HavokConeConstraint::HavokConeConstraint(HavokPhysicsManager* owner,
                                         KitConstraintInstance* instance)
    : ConstraintEntityListener(owner, instance), m_data(innerData(instance))
{
}

void HavokConeConstraint::getWorldPivotA(float out[3]) const
{
    pivotOf(instance()->bodyA(), m_data->frameA, out);
}

void HavokConeConstraint::getWorldPivotB(float out[3]) const
{
    pivotOf(instance()->bodyB(), m_data->frameB, out);
}

void HavokConeConstraint::reanchorBToA()
{
    reanchorFrame(*instance(), *m_data);
}

bool HavokConeConstraint::isAttachedToWorld() const
{
    return attachedToWorld(*instance());
}

HavokHingeConstraint::HavokHingeConstraint(KitConstraintInstance* instance)
    : HavokHingeConstraint(nullptr, instance)
{
}

HavokHingeConstraint::HavokHingeConstraint(HavokPhysicsManager* owner,
                                           KitConstraintInstance* instance)
    : ConstraintEntityListener(owner, instance), m_data(innerData(instance))
{
}

void HavokHingeConstraint::getWorldPivotA(float out[3]) const
{
    pivotOf(instance()->bodyA(), m_data->frameA, out);
}

void HavokHingeConstraint::getWorldPivotB(float out[3]) const
{
    pivotOf(instance()->bodyB(), m_data->frameB, out);
}

void HavokHingeConstraint::reanchorBToA()
{
    reanchorFrame(*instance(), *m_data);
}

void HavokHingeConstraint::attachBToEntity(PhysicsEntity* entity)
{
    if (!entity)
        return;
    Kit::Body* body = entity->getRigidBody();
    KitConstraintInstance& kit = *instance();
    if (!body || body == kit.bodyB())
        return;
    // The kit constraint names its bodies: take it out while B changes, and move this listener
    // with B so that it is never left registered on a body it no longer watches.
    const bool wasInWorld = kit.owner() != nullptr;
    kit.removeFromOwner();
    if (owner())
    {
        if (kit.bodyB())
            kit.bodyB()->removeEntityListener(this);
        body->addEntityListener(this);
    }
    kit.setBodyB(body);
    reanchorBToA();
    if (wasInWorld || owner())
        addInstance();
}

bool HavokHingeConstraint::isAttachedToWorld() const
{
    return attachedToWorld(*instance());
}

float HavokHingeConstraint::getHingeAngle() const
{
    return hingeAngle(*instance(), *m_data);
}

void HavokHingeConstraint::setHingeAngle(float angle)
{
    setHinge(*instance(), *m_data, angle);
}

HavokLimitedHingeConstraint::HavokLimitedHingeConstraint(KitConstraintInstance* instance)
    : HavokLimitedHingeConstraint(nullptr, instance)
{
}

HavokLimitedHingeConstraint::HavokLimitedHingeConstraint(HavokPhysicsManager* owner,
                                                         KitConstraintInstance* instance)
    : ConstraintEntityListener(owner, instance), m_data(innerData(instance))
{
}

void HavokLimitedHingeConstraint::getWorldPivotA(float out[3]) const
{
    pivotOf(instance()->bodyA(), m_data->frameA, out);
}

void HavokLimitedHingeConstraint::getWorldPivotB(float out[3]) const
{
    pivotOf(instance()->bodyB(), m_data->frameB, out);
}

void HavokLimitedHingeConstraint::reanchorBToA()
{
    reanchorFrame(*instance(), *m_data);
}

bool HavokLimitedHingeConstraint::isAttachedToWorld() const
{
    return attachedToWorld(*instance());
}

float HavokLimitedHingeConstraint::getHingeAngle() const
{
    return hingeAngle(*instance(), *m_data);
}

void HavokLimitedHingeConstraint::setHingeAngle(float angle)
{
    setHinge(*instance(), *m_data, angle);
}

HavokRagdollConstraint::HavokRagdollConstraint(HavokPhysicsManager* owner,
                                               KitConstraintInstance* instance)
    : ConstraintEntityListener(owner, instance), m_data(&instance->data())
{
}

void HavokRagdollConstraint::getWorldPivotA(float out[3]) const
{
    pivotOf(instance()->bodyA(), m_data->unwrapped().frameA, out);
}

void HavokRagdollConstraint::getWorldPivotB(float out[3]) const
{
    pivotOf(instance()->bodyB(), m_data->unwrapped().frameB, out);
}

void HavokRagdollConstraint::getOrientationA(float out[4]) const
{
    instance()->bodyA()->rotation(out);
}

void HavokRagdollConstraint::placeA(const float orientation[4])
{
    KitTransform target;
    transformFromQuaternion(orientation, target);
    pivotOf(instance()->bodyB(), m_data->unwrapped().frameB, target.t);
    setBodyTransform(*instance()->bodyA(), target);
}

void HavokRagdollConstraint::placeB(const float orientation[4])
{
    Kit::Body* b = instance()->bodyB();
    if (!b)
        return;
    KitTransform target;
    transformFromQuaternion(orientation, target);
    pivotOf(instance()->bodyA(), m_data->unwrapped().frameA, target.t);
    setBodyTransform(*b, target);
}

// ---- Wrapping a system's constraints -----------------------------------------------------------

PhysicsConstraint* wrapConstraint(HavokPhysicsManager* owner, KitConstraintInstance* instance)
{
    if (!instance)
        return nullptr;
    const KitConstraintData& data = instance->data().unwrapped();
    switch (data.kind)
    {
    case kConstraintLimitedHinge:
        return new HavokLimitedHingeConstraint(owner, instance);
    case kConstraintHinge:
        return new HavokHingeConstraint(owner, instance);
    case kConstraintBallSocket:
        return new HavokBallSocketConstraint(owner, instance);
    case kConstraintCone:
        return data.userData == 0 ? new HavokConeConstraint(owner, instance) : nullptr;
    default:
        return nullptr;
    }
}

bool PhysicsConstraintList::wrap(HavokPhysicsManager* owner,
                                 KitConstraintInstance* const* instances, int32_t count)
{
    clear();
    if (count <= 0)
        return true;
    m_slots = static_cast<PhysicsConstraint**>(
        engineAllocAligned(sizeof(PhysicsConstraint*) * static_cast<size_t>(count), 16));
    if (!m_slots)
        return false;
    m_count = count;
    for (int32_t i = 0; i < count; ++i)
        m_slots[i] = nullptr;
    for (int32_t i = 0; i < count; ++i)
    {
        PhysicsConstraint* wrapper = wrapConstraint(owner, instances[i]);
        if (wrapper != m_slots[i])
        {
            if (m_slots[i])
                m_slots[i]->release();
            m_slots[i] = wrapper;
            if (wrapper)
                wrapper->addRef();
        }
    }
    return true;
}

void PhysicsConstraintList::clear()
{
    for (int32_t i = m_count - 1; i >= 0; --i)
        if (m_slots[i])
            m_slots[i]->release();
    generalHeapFree(m_slots);
    m_slots = nullptr;
    m_count = 0;
}

} // namespace km

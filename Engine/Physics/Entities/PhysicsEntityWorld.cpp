// A physics entity's world membership, motion and ray casts: how its bodies enter the worlds
// (motion type, layer, quality and activation by realm and motion class), how game code moves
// them (placing or key-framing), and how rays are cast against its own shape with broken parts
// let through. Everything here runs on the thread that updates the realm; world changes go
// through the manager, which queues them while it batches or steps.
#include "Engine/Core/Math/Quaternion.h"
#include "Engine/Physics/Entities/PhysicsContactListener.h"
#include "Engine/Physics/Entities/PhysicsEntity.h"
#include "Engine/Physics/World/HavokPhysicsManager.h"

#include <cmath>

namespace km
{

using Platform::Physics::Body;
using Platform::Physics::MotionType;
using Platform::Physics::Shape;
using Platform::Physics::ShapeType;

namespace
{

// Collision layers addToWorld and setLocallySimulated choose.
constexpr uint32_t kLayerFixed = 1;
constexpr uint32_t kLayerDynamic = 2;
constexpr uint32_t kLayerKeyframed = 5;
constexpr uint32_t kLayerPhysicsFlag28 = 7;
constexpr uint32_t kLayerPhysicsFlag22 = 10;
constexpr uint32_t kLayerClientKeyed = 12;
constexpr uint32_t kLayerClientKeyedFlag20 = 14;
constexpr uint32_t kLayerLocallySimulated = 15;
constexpr uint32_t kCharacterFilterWord = 18;
// Collision callbacks a simulated body reports (kit event-filter bits 0x1, 0x8 and 0x2).
constexpr uint8_t kSimulatedEventFilter = 0x1 | 0x8 | 0x2;

constexpr float kSmoothSameTolerance = 0.0005f;
constexpr float kSmoothDriveTolerance = 30.0f;

Vec3 normalizedRow(const Vec3& v)
{
    const double length =
        std::sqrt(static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y +
                  static_cast<double>(v.z) * v.z);
    if (length == 0.0)
        return Vec3{v.x, v.y, v.z, 0.0f};
    return Vec3{static_cast<float>(v.x / length), static_cast<float>(v.y / length),
                static_cast<float>(v.z / length), 0.0f};
}

LinearTransform normalizedRows(const LinearTransform& t)
{
    LinearTransform out;
    out.right = normalizedRow(t.right);
    out.up = normalizedRow(t.up);
    out.forward = normalizedRow(t.forward);
    out.trans = Vec3{t.trans.x, t.trans.y, t.trans.z, 1.0f};
    return out;
}

float distanceSq(const float a[3], const float b[3])
{
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    const float dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

void stopBody(Body& body)
{
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    body.activate();
    body.setLinearVelocity(zero);
    body.setAngularVelocity(zero);
}

// The kit's bodies have positions only: their transform is the identity turned to the body's
// position.
LinearTransform bodyTransform(const Body& body)
{
    float p[3];
    body.position(p);
    LinearTransform out = LinearTransform::identity();
    out.trans = Vec3{p[0], p[1], p[2], 1.0f};
    return out;
}

bool within(const LinearTransform& a, const LinearTransform& b, float tolerance)
{
    const float* x = &a.right.x;
    const float* y = &b.right.x;
    for (int32_t row = 0; row < 4; ++row)
        for (int32_t c = 0; c < 3; ++c)
            if (std::fabs(x[row * 4 + c] - y[row * 4 + c]) > tolerance)
                return false;
    return true;
}

bool movedBeyond(const float before[3], const Vec4& after, float tolerance)
{
    return std::fabs(after.x - before[0]) > tolerance ||
           std::fabs(after.y - before[1]) > tolerance || std::fabs(after.z - before[2]) > tolerance;
}

LinearTransform fromQuatTransform(const QuatTransform& q)
{
    LinearTransform out = quatToRows(q.getRotation());
    out.trans = Vec3{q.transAndScale[0], q.transAndScale[1], q.transAndScale[2], 1.0f};
    return out;
}

void sortByFraction(PhysicsRayHit* hits, uint32_t count)
{
    // At most five hits: insertion sort keeps equal fractions in collection order.
    for (uint32_t i = 1; i < count; ++i)
    {
        const PhysicsRayHit hit = hits[i];
        uint32_t j = i;
        for (; j > 0 && hits[j - 1].m_fraction > hit.m_fraction; --j)
            hits[j] = hits[j - 1];
        hits[j] = hit;
    }
}

} // namespace

AxisAlignedBox placeBox(const AxisAlignedBox& local, const LinearTransform& t)
{
    const Vec3* rows[3] = {&t.right, &t.up, &t.forward};
    const float lo[3] = {local.min.x, local.min.y, local.min.z};
    const float hi[3] = {local.max.x, local.max.y, local.max.z};
    float outMin[3] = {t.trans.x, t.trans.y, t.trans.z};
    float outMax[3] = {t.trans.x, t.trans.y, t.trans.z};
    for (int32_t r = 0; r < 3; ++r)
    {
        const float axis[3] = {rows[r]->x, rows[r]->y, rows[r]->z};
        for (int32_t c = 0; c < 3; ++c)
        {
            const float a = axis[c] * lo[r];
            const float b = axis[c] * hi[r];
            outMin[c] += a < b ? a : b;
            outMax[c] += a < b ? b : a;
        }
    }
    AxisAlignedBox out;
    out.min = Vec3{outMin[0], outMin[1], outMin[2], 0.0f};
    out.max = Vec3{outMax[0], outMax[1], outMax[2], 0.0f};
    return out;
}

// ---- Ray filter ----------------------------------------------------------------------------

bool PhysicsEntityRayFilter::isCollisionEnabled(const Shape& container, uint32_t childKey) const
{
    const ShapeType type = container.type();
    if (type == ShapeType::Mesh)
        return true;
    uint64_t part = container.userData();
    if (type == ShapeType::List)
    {
        if (static_cast<int64_t>(childKey) >= container.childCount())
            return false;
        const Shape* child = container.child(static_cast<int32_t>(childKey));
        if (!child)
            return false;
        part = static_cast<uint32_t>(child->userData());
    }
    if (m_physicsFlags & PhysicsFlag_SinglePart)
        part = 0;
    if (!m_parts || part >= m_parts->m_count)
        return false;
    return ((m_parts->m_bits[part >> 3] >> (part & 7)) & 1u) != 0;
}

// ---- World membership ----------------------------------------------------------------------

void PhysicsEntity::addToWorld()
{
    const uint32_t m = motionClass();
    const bool client = m_manager->getRealm() == kClientRealm;
    uint32_t& flags = m_bodyInfo.m_physicsFlags;
    const float mass = getMass();

    if (m == PhysicsMotion_Simulated)
    {
        m_rigidBody->setEventFilter(
            static_cast<uint8_t>(m_rigidBody->eventFilter() | kSimulatedEventFilter));
        if (m_effectProxyBody)
            m_effectProxyBody->setEventFilter(
                static_cast<uint8_t>(m_effectProxyBody->eventFilter() | kSimulatedEventFilter));
    }

    bool hasMotion = true;
    MotionType motion = MotionType::BoxInertia;
    uint32_t layer = kLayerFixed;
    bool activate = false;
    bool keepsImpactPush = false;
    switch (m)
    {
    case PhysicsMotion_Simulated:
        if (client)
        {
            if ((flags & PhysicsFlag_LocallySimulated) && mass != 0.0f)
                layer = kLayerLocallySimulated;
            else
            {
                layer = kLayerDynamic;
                activate = (flags & PhysicsFlag_Quality5) != 0;
            }
        }
        else if (mass == 0.0f)
        {
            motion = MotionType::Fixed;
            keepsImpactPush = true;
        }
        else
        {
            layer = kLayerDynamic;
            activate = true;
        }
        break;
    case PhysicsMotion_Fixed:
        motion = MotionType::Fixed;
        keepsImpactPush = true;
        break;
    case PhysicsMotion_Effect:
        layer = kLayerDynamic;
        activate = !client || !m_manager->usesDelayedWakeUp();
        break;
    case PhysicsMotion_ClientKeyed:
        motion = client ? MotionType::Keyframed : MotionType::BoxInertia;
        layer = (flags & PhysicsFlag_Layer14) ? kLayerClientKeyedFlag20 : kLayerClientKeyed;
        break;
    case PhysicsMotion_Keyframed:
        motion = MotionType::Keyframed;
        layer = kLayerKeyframed;
        break;
    default:
        hasMotion = false;
        break;
    }

    if (!keepsImpactPush)
        flags &= ~PhysicsFlag_ImpactPush;
    if (flags & PhysicsFlag_Layer7)
        layer = kLayerPhysicsFlag28;
    if (flags & PhysicsFlag_Layer10)
        layer = kLayerPhysicsFlag22;
    m_rigidBody->setFilterWord(layer);

    if (hasMotion)
    {
        Platform::Physics::World* world = m_manager->getKitWorld();
        if (client && m == PhysicsMotion_Effect && m_manager->getEffectKitWorld())
            world = m_manager->getEffectKitWorld();
        m_rigidBody->setMotionType(motion);

        uint8_t quality = m_rigidBody->quality();
        if (motion == MotionType::Keyframed)
            quality = 1;
        else if (motion == MotionType::BoxInertia)
            quality = 4;
        if (flags & PhysicsFlag_Quality3)
            quality = 3;
        if (flags & PhysicsFlag_Layer7)
            quality = 3;
        if (flags & PhysicsFlag_Quality3b)
            quality = 3;
        if (flags & PhysicsFlag_Quality6)
            quality = 6;
        if (flags & PhysicsFlag_Quality5)
            quality = 5;
        if (motion == MotionType::Fixed)
            quality = 0;
        m_rigidBody->setQuality(quality);

        m_rigidBody->setUserData(reinterpret_cast<uintptr_t>(&m_bodyInfo));
        m_manager->addEntity(world, m_rigidBody, activate);

        if (m_effectProxyBody)
        {
            m_effectProxyBody->setFilterWord(layer);
            m_effectProxyBody->setMotionType(m == PhysicsMotion_Fixed ? MotionType::Fixed
                                                                      : MotionType::Keyframed);
            float p[3];
            m_rigidBody->position(p);
            m_effectProxyBody->setPosition(p);
            m_manager->addEntity(m_manager->getEffectKitWorld(), m_effectProxyBody, activate);
        }
    }

    if (m_characterBody)
    {
        float p[3];
        m_rigidBody->position(p);
        m_characterBody->setPosition(p);
        m_characterBody->setFilterWord(kCharacterFilterWord);
        m_manager->addEntity(m_manager->getKitWorld(), m_characterBody, true);
    }
}

void PhysicsEntity::setLocallySimulated(bool on)
{
    m_manager->setLocallySimulatedEntity(on ? this : nullptr);
    uint32_t& flags = m_bodyInfo.m_physicsFlags;
    flags = on ? (flags | PhysicsFlag_LocallySimulated) : (flags & ~PhysicsFlag_LocallySimulated);
    if (m_manager->getRealm() == kClientRealm && motionClass() == PhysicsMotion_Simulated &&
        m_rigidBody->world())
    {
        // The entity's own mass: the kit reports none while the body is keyframed.
        const bool simulated = on && m_bodyInfo.m_mass != 0.0f;
        m_rigidBody->setMotionType(simulated ? MotionType::BoxInertia : MotionType::Keyframed);
        m_rigidBody->setFilterWord(simulated ? kLayerLocallySimulated : kLayerKeyframed);
        m_rigidBody->world()->refreshFilter(*m_rigidBody);
    }
    m_rigidBody->setDeactivationEnabled(!on);
}

// ---- Motion --------------------------------------------------------------------------------

void PhysicsEntity::setTransform(const LinearTransform& transform)
{
    const LinearTransform target = normalizedRows(transform);
    const float to[3] = {target.trans.x, target.trans.y, target.trans.z};
    for (Body* body : {m_rigidBody, m_effectProxyBody})
    {
        if (!body)
            continue;
        float at[3];
        body->position(at);
        // Each body is tested against its own position.
        if (body->motionType() == MotionType::Keyframed && distanceSq(to, at) < kKeyframeDistanceSq)
            body->keyframeTo(to, kKeyframeInvDt);
        else
            body->setPosition(to);
    }
}

bool PhysicsEntity::setTransformAndCheckMoved(const LinearTransform& transform, float tolerance)
{
    float before[3] = {};
    if (m_rigidBody)
        m_rigidBody->position(before);
    setTransform(transform);
    return movedBeyond(before, getPosition(), tolerance);
}

void PhysicsEntity::moveBodyTo(const Vec4& position, const Quat& rotation, Body* body,
                               bool teleport)
{
    (void)rotation; // the kit's bodies keep no rotation
    if (!body)
        return;
    const float to[3] = {position.x, position.y, position.z};
    float at[3];
    body->position(at);
    if (body->motionType() == MotionType::Fixed || distanceSq(to, at) > kMoveDistanceSq || teleport)
        body->setPosition(to);
    else
        body->keyframeTo(to, kMoveInvDt);
}

void PhysicsEntity::moveTo(const Quat& rotation, const Vec4& position, bool teleport)
{
    const Vec4 target{position.x, position.y, position.z, 0.0f};
    moveBodyTo(target, rotation, m_rigidBody, teleport);
    moveBodyTo(target, rotation, m_effectProxyBody, teleport);
}

void PhysicsEntity::setTransformSmooth(const LinearTransform& transform, float seconds,
                                       bool teleport)
{
    LinearTransform target = normalizedRows(transform);
    const float to[3] = {target.trans.x, target.trans.y, target.trans.z};
    if (teleport)
    {
        m_rigidBody->setPosition(to);
        stopBody(*m_rigidBody);
        return;
    }
    const LinearTransform current = bodyTransform(*m_rigidBody);
    if (within(current, target, kSmoothSameTolerance))
    {
        stopBody(*m_rigidBody);
        return;
    }
    if (within(current, target, kSmoothDriveTolerance) && seconds > 0.0f)
    {
        m_rigidBody->keyframeTo(to, 1.0f / seconds);
        return;
    }
    m_rigidBody->setPosition(to);
    stopBody(*m_rigidBody);
}

bool PhysicsEntity::setTransformSmoothAndCheckMoved(const LinearTransform& transform, float seconds,
                                                    bool teleport, float tolerance)
{
    float before[3];
    m_rigidBody->position(before);
    setTransformSmooth(transform, seconds, teleport);
    return movedBeyond(before, getPosition(), tolerance);
}

// ---- Waking --------------------------------------------------------------------------------

void PhysicsEntity::wakeAroundBox(const AxisAlignedBox& local, const LinearTransform& at)
{
    const AxisAlignedBox box = placeBox(local, at);
    m_manager->wakeBodiesInAabb(m_rigidBody, box, motionClass() == PhysicsMotion_Effect);
    if (m_effectProxyBody)
        m_manager->wakeBodiesInAabb(m_effectProxyBody, box, true);
}

void PhysicsEntity::wakePart(uint32_t index)
{
    if (!m_rigidBody)
        return;
    AxisAlignedBox local{};
    getPartLocalBox(local, index);
    const uint8_t tag = getPartTag(index);
    LinearTransform at = bodyTransform(*m_rigidBody);
    if (tag != 0xFF && m_parts.m_ownerTransform)
        at = m_parts.m_ownerTransform[tag];
    wakeAroundBox(local, at);
}

void PhysicsEntity::wakeNearbyBodies()
{
    if (!m_rigidBody)
        return;
    AxisAlignedBox local{};
    getLocalBounds(&local);
    wakeAroundBox(local, bodyTransform(*m_rigidBody));
}

// ---- Contact listeners ---------------------------------------------------------------------

void PhysicsEntity::addContactListener(PhysicsContactHandler* handler)
{
    removeContactListener();
    const uint32_t m = motionClass();
    const uint32_t flags = m_bodyInfo.m_physicsFlags;
    PhysicsContactListener* listener;
    if (m == PhysicsMotion_Effect)
        listener = new DebrisContactListener(m_manager, handler, m_rigidBody);
    else if (m == PhysicsMotion_ClientKeyed)
        listener = new MassRatioContactListener(m_manager, handler, m_rigidBody);
    else if (flags & PhysicsFlag_ImpactPush)
        listener = new ImpactPushContactListener(m_manager, handler, m_rigidBody);
    else if (flags & PhysicsFlag_Quality5)
        listener = new EdgeSmoothingContactListener(m_manager, handler, m_rigidBody);
    else
        listener = new PhysicsContactListener(m_manager, handler, m_rigidBody);
    m_contactListener = listener;
    m_rigidBody->addContactListener(listener);
    m_rigidBody->addActivationListener(listener);
}

void PhysicsEntity::removeContactListener()
{
    if (!m_contactListener)
        return;
    m_rigidBody->removeContactListener(m_contactListener);
    m_rigidBody->removeActivationListener(m_contactListener);
    m_contactListener->cancelQueuedRecords();
    delete m_contactListener;
    m_contactListener = nullptr;
}

PhysicsContactListener* PhysicsEntity::addEffectProxyListener(PhysicsContactHandler* handler)
{
    if (!m_effectProxyBody)
        return nullptr;
    auto* listener = new EffectProxyContactListener(m_manager, handler, m_effectProxyBody, this);
    m_effectProxyBody->addContactListener(listener);
    return listener;
}

void PhysicsEntity::removeEffectProxyListener(PhysicsContactListener* listener)
{
    if (!m_effectProxyBody || !listener)
        return;
    m_effectProxyBody->removeContactListener(listener);
    listener->cancelQueuedRecords();
    delete listener;
}

// ---- Ray casts -----------------------------------------------------------------------------

LinearTransform PhysicsEntity::queryTransform(uint32_t entry, uint32_t part) const
{
    if (m_queryTransforms && entry < m_queryTransformCount)
        return fromQuatTransform(m_queryTransforms[entry]);
    if (entry == 0)
        return bodyTransform(*m_rigidBody);
    QuatTransform q;
    q.setIdentity();
    return fromQuatTransform(getPartTransform(part, q));
}

uintptr_t PhysicsEntity::resolveMaterial(const PhysicsRayHit& hit) const
{
    const intptr_t index = static_cast<intptr_t>(hit.m_material);
    if (index != -1)
    {
        // An index past the id table reads as id 0.
        if (!m_engineBlock.materialIds || index < 0 ||
            static_cast<uint64_t>(index) >= m_engineBlock.materialIdCount)
            return 0;
        return m_engineBlock.materialIds[index];
    }
    if (!m_physicsData || hit.m_partIndex < 0)
        return 0;
    return m_engineBlock.materialIdOf(static_cast<uint32_t>(hit.m_partIndex));
}

uint32_t PhysicsEntity::resolveSortedHits(PhysicsRayHit* hits, uint32_t count,
                                          const PhysicsRayQuery& query) const
{
    sortByFraction(hits, count);
    for (uint32_t i = 0; i < count; ++i)
    {
        hits[i].m_material = resolveMaterial(hits[i]);
        // A hit whose material the mask does not admit ends the list (and is kept).
        if ((hits[i].m_material & query.m_materialMask) == 0)
            return i + 1;
    }
    return count;
}

uint32_t PhysicsEntity::castClosest(PhysicsRayHit* hits, const PhysicsRayQuery& query,
                                    const Shape& shape, const LinearTransform& at)
{
    PhysicsEntityRayFilter filter(m_bodyInfo.m_physicsFlags, &m_parts);
    ClosestShapeHitCollector collector;
    castRayOnShape(shape, query, at, &filter, collector);
    if (!collector.m_hit)
        return 0;
    hits[0].m_shapeKey = -1;
    collector.getHit(hits[0], shape);
    hits[0].m_material = resolveMaterial(hits[0]);
    return 1;
}

uint32_t PhysicsEntity::castMulti(PhysicsRayHit* hits, const PhysicsRayQuery& query,
                                  const Shape& shape, const LinearTransform& at)
{
    PhysicsEntityRayFilter filter(m_bodyInfo.m_physicsFlags, &m_parts);
    NearestShapeHitsCollector collector(query.m_maxHits);
    castRayOnShape(shape, query, at, &filter, collector);
    const uint32_t count = collector.getHits(hits, shape);
    return resolveSortedHits(hits, count, query);
}

uint32_t PhysicsEntity::castPerPart(PhysicsRayHit* hits, const PhysicsRayQuery& query,
                                    const Shape& shape)
{
    const uint32_t capacity =
        query.m_maxHits < kShapeRayHitSlots ? query.m_maxHits : kShapeRayHitSlots;
    uint32_t count = 0;
    const uint32_t parts = m_parts.m_count;
    const int32_t children = shape.childCount();
    for (uint32_t part = 0; part < parts && static_cast<int32_t>(part) < children; ++part)
    {
        if (!isPartEnabled(part))
            continue;
        const Shape* child = shape.child(static_cast<int32_t>(part));
        if (!child)
            continue;
        ClosestShapeHitCollector collector;
        castRayOnShape(*child, query, queryTransform(part + 1, part), nullptr, collector);
        if (!collector.m_hit || capacity == 0)
            continue;
        PhysicsRayHit hit;
        hit.m_shapeKey = 0;
        collector.getHit(hit, *child);
        hit.m_shapeKey = 0;
        hit.m_partIndex = static_cast<int32_t>(part);
        if (count < capacity)
        {
            hits[count++] = hit;
            continue;
        }
        // Full: the new hit replaces the farthest kept when it is nearer.
        uint32_t farthest = 0;
        for (uint32_t i = 1; i < count; ++i)
            if (hits[i].m_fraction > hits[farthest].m_fraction)
                farthest = i;
        if (hit.m_fraction < hits[farthest].m_fraction)
            hits[farthest] = hit;
    }
    return resolveSortedHits(hits, count, query);
}

uint32_t PhysicsEntity::castRay(PhysicsRayHit* hits, const PhysicsRayQuery& query)
{
    if (!m_rigidBody || query.m_maxHits == 0)
        return 0;
    if (m_parts.m_count == 1 && !isPartEnabled(0))
        return 0;
    const LinearTransform at = queryTransform(0, 0);
    uint32_t count = 0;
    const Shape* bodyShape = m_rigidBody->shape();
    if ((query.m_flags & PhysicsRayFlag_Detailed) && m_rayCastShape)
    {
        if (m_bodyInfo.m_physicsFlags & PhysicsFlag_MovableParts)
        {
            if (m_rayCastShape->type() == ShapeType::List)
                count = castPerPart(hits, query, *m_rayCastShape);
            else
            {
                count = castMulti(hits, query, *m_rayCastShape, at);
                for (uint32_t i = 0; i < count; ++i)
                    hits[i].m_shapeKey = -1;
            }
        }
        else
            count = castMulti(hits, query, *m_rayCastShape, at);
    }
    else if (!bodyShape)
        return 0;
    else if (m_bodyInfo.m_mass == 0.0f && (m_bodyInfo.m_physicsFlags & PhysicsFlag_MeshRayCast))
        count = castMulti(hits, query, *bodyShape, at);
    else
        count = castClosest(hits, query, *bodyShape, at);

    if (!(query.m_flags & PhysicsRayFlag_NoCompletion))
        for (uint32_t i = 0; i < count; ++i)
            completeRayHit(hits[i], query, &query.m_end);
    return count;
}

} // namespace km

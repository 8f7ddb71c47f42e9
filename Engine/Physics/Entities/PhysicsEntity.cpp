// The physics entity base classes; see the header for the invariants.
#include "Engine/Physics/Entities/PhysicsEntity.h"

#include "Engine/Core/Math/Scalar.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Services/BlobRelocation.h"
#include "Engine/Entity/MaterialGrid.h"
#include "Engine/Physics/Data/PhysicsData.h"
#include "Engine/Physics/Entities/PhysicsContactListener.h"
#include "Engine/Physics/World/HavokPhysicsManager.h"
#include "Engine/Physics/World/PhysicsResources.h"

#include <cmath>
#include <cstring>

namespace km
{

KM_CLASS(PhysicsEntityBase, SpatialEntity, PhysicsWorld, )
KM_CLASS(PhysicsEntity, PhysicsEntityBase, PhysicsWorld, )

using Platform::Physics::Body;
using Platform::Physics::MotionType;
using Platform::Physics::Shape;

namespace
{

// Engine block words read here (byte offsets).
constexpr uint32_t kPartCountOffset = 0;
constexpr uint32_t kPartBoxesOffset = 20;
constexpr uint32_t kShapeKeyCountOffset = 28;
constexpr uint32_t kMaterialSlotsOffset = 32;
constexpr uint32_t kMaterialIdCountOffset = 40;
constexpr uint32_t kMaterialIdsOffset = 44;
constexpr uint32_t kScaleOffset = 52;
constexpr uint32_t kEngineBlockWordsEnd = 56;

// Collidable qualities the entity sets.
constexpr uint8_t kQualityWithMass = 4;

uint32_t readWord(const uint8_t* block, uint32_t offset)
{
    uint32_t value;
    std::memcpy(&value, block + offset, sizeof(value));
    return value;
}

// The array a self-relative word names when count elements of size bytes fit the block and the
// array is aligned for its elements.
const void* arrayInBlock(const uint8_t* block, uint32_t blockSize, uint32_t offset, uint64_t count,
                         uint64_t size, uintptr_t alignment)
{
    const void* target = relocatedTarget(block, offset);
    if (!target || count == 0 || reinterpret_cast<uintptr_t>(target) % alignment != 0)
        return nullptr;
    const uint8_t* start = static_cast<const uint8_t*>(target);
    if (start < block || start > block + blockSize)
        return nullptr;
    const uint64_t available = static_cast<uint64_t>(block + blockSize - start);
    return count * size <= available ? target : nullptr;
}

bool validVector(const Vec4& v)
{
    return isValidFloat(v.x) && isValidFloat(v.y) && isValidFloat(v.z);
}

Vec4 toVec4(const float v[3])
{
    return Vec4{v[0], v[1], v[2], 0.0f};
}

} // namespace

// ---- Engine block view ---------------------------------------------------------------------

PhysicsEngineBlock PhysicsEngineBlock::read(const HavokPhysicsData* data)
{
    PhysicsEngineBlock view;
    if (!data || !data->m_engineBlock || data->m_engineBlockSize < kEngineBlockWordsEnd)
        return view;
    const uint8_t* block = static_cast<const uint8_t*>(data->m_engineBlock);
    const uint32_t size = data->m_engineBlockSize;
    view.partCount = readWord(block, kPartCountOffset);
    view.partBoxes = static_cast<const float*>(
        arrayInBlock(block, size, kPartBoxesOffset, view.partCount, 8 * sizeof(float), 4));
    view.shapeKeyCount = readWord(block, kShapeKeyCountOffset);
    view.materialSlots = static_cast<const uint8_t*>(
        arrayInBlock(block, size, kMaterialSlotsOffset, view.shapeKeyCount, 1, 1));
    if (!view.materialSlots)
        view.shapeKeyCount = 0;
    view.materialIdCount = readWord(block, kMaterialIdCountOffset);
    view.materialIds = static_cast<const uint32_t*>(
        arrayInBlock(block, size, kMaterialIdsOffset, view.materialIdCount, sizeof(uint32_t), 4));
    if (!view.materialIds)
        view.materialIdCount = 0;
    float scale;
    std::memcpy(&scale, block + kScaleOffset, sizeof(scale));
    view.scale = isValidFloat(scale) ? scale : 1.0f;
    return view;
}

uint32_t PhysicsEngineBlock::materialIdOf(uint32_t shapeKey) const
{
    if (!materialSlots || shapeKey >= shapeKeyCount)
        return 0;
    const uint8_t slot = materialSlots[shapeKey];
    return slot < materialIdCount ? materialIds[slot] : 0;
}

// ---- Parts ---------------------------------------------------------------------------------

uint32_t PhysicsEntityParts::storageSize(uint32_t count)
{
    if (count <= 1)
        return 0;
    const uint32_t perPart = 2 * static_cast<uint32_t>(sizeof(void*)) + 1;
    return ((count * perPart + 15) & ~15u) + bitBytes(count);
}

bool PhysicsEntityParts::allocate(uint32_t count)
{
    m_count = count < 1 ? 1 : count;
    if (m_count == 1)
    {
        m_bits = reinterpret_cast<uint8_t*>(&m_inlineBits);
        m_owners = &m_inlineOwner;
        m_shapes = &m_inlineShape;
        m_tags = &m_inlineTag;
        return true;
    }
    m_block = engineAllocAligned(storageSize(m_count), 16);
    if (!m_block)
    {
        m_count = 1;
        return allocate(1);
    }
    uint8_t* cursor = static_cast<uint8_t*>(m_block);
    if (m_count > 32)
    {
        m_bits = cursor;
        cursor += bitBytes(m_count);
    }
    else
        m_bits = reinterpret_cast<uint8_t*>(&m_inlineBits);
    m_owners = reinterpret_cast<SpatialEntity**>(cursor);
    cursor += sizeof(SpatialEntity*) * m_count;
    m_shapes = reinterpret_cast<Shape**>(cursor);
    cursor += sizeof(Shape*) * m_count;
    m_tags = cursor;
    return true;
}

void PhysicsEntityParts::release()
{
    if (m_block)
        generalHeapFree(m_block);
    m_block = nullptr;
}

// ---- PhysicsEntityBase ---------------------------------------------------------------------

PhysicsEntityBase::PhysicsEntityBase(const EntityCreationInfo& info, HavokPhysicsManager* manager,
                                     uint32_t flags, uint32_t kind, uint32_t motionClass)
    : SpatialEntity(info), m_manager(manager)
{
    setFlags(kEntityFlags);
    m_spatialGridHandle = -1;
    m_bodyInfo.m_physicsFlags = makePhysicsFlags(flags, kind, motionClass);
    m_bodyInfo.m_owner = this;
}

AxisAlignedBox* PhysicsEntityBase::getLocalBounds(AxisAlignedBox* out)
{
    out->min = Vec3{-1.0f, -1.0f, -1.0f, 0.0f};
    out->max = Vec3{1.0f, 1.0f, 1.0f, 0.0f};
    return out;
}

// ---- PhysicsEntity -------------------------------------------------------------------------

PhysicsEntity::PhysicsEntity(const EntityCreationInfo& info, const PhysicsEntityCreateInfo& create,
                             uint32_t kind)
    : PhysicsEntityBase(info, create.m_manager, create.m_flags, kind,
                        static_cast<uint32_t>(create.m_motionClass))
{
    // 2. Parts.
    m_parts.allocate(create.m_partCount);
    // 3. Data, resource and bodies.
    m_entityData = create.m_entityData;
    if (m_entityData)
        m_entityData->addRef();
    if (create.m_hasPhysicsData && create.m_physicsData)
    {
        m_physicsData = create.m_physicsData;
        m_physicsData->addRef();
        m_engineBlock = PhysicsEngineBlock::read(m_physicsData);
    }
    m_rigidBody = create.m_rigidBody;
    m_effectProxyBody = create.m_effectProxyBody;
    m_rayCastShape = create.m_rayCastShape;
    m_characterBody = create.m_characterBody;
    m_motionClass = create.m_motionClass;
    for (Body* body : {m_rigidBody, m_effectProxyBody, m_characterBody})
        if (body)
            body->addReference();
    // 4. The local box of the main body's shape.
    if (m_rigidBody && m_rigidBody->shape())
    {
        float lo[3], hi[3];
        m_rigidBody->shape()->localBounds(lo, hi);
        m_localBox.min = Vec3{lo[0], lo[1], lo[2], 0.0f};
        m_localBox.max = Vec3{hi[0], hi[1], hi[2], 0.0f};
    }
    // 5. Angular velocity limit.
    if (m_rigidBody && m_motionClass != static_cast<int32_t>(PhysicsMotion_Fixed))
        m_rigidBody->tuning().maxAngularVelocity = kDefaultMaxAngularVelocity;
    // 6. Reset the parts.
    std::memset(m_parts.m_bits, 0xFF,
                m_parts.m_count > 32 ? PhysicsEntityParts::bitBytes(m_parts.m_count) : 4);
    for (uint32_t i = 0; i < m_parts.m_count; ++i)
    {
        m_parts.m_owners[i] = this;
        m_parts.m_shapes[i] = nullptr;
        m_parts.m_tags[i] = 0xFF;
    }
    // 7.
    refreshBodyInfo();
    // 8. The impact-push listener wish of the resource.
    if (m_physicsData && (m_physicsData->m_flags & 1u) && m_manager &&
        m_manager->getCreateInfo().flag2)
        m_bodyInfo.m_physicsFlags |= PhysicsFlag_ImpactPush;
    if (!m_rigidBody)
        return;
    // 9. Quality, or the massless mesh flag.
    const float mass = m_bodyInfo.m_mass;
    if (mass != 0.0f)
        m_rigidBody->setQuality(kQualityWithMass);
    else
    {
        const Shape* unwrapped = getPartChildShape(0);
        if (unwrapped && unwrapped->type() == Platform::Physics::ShapeType::Mesh)
            m_bodyInfo.m_physicsFlags |= PhysicsFlag_MeshRayCast;
    }
    // 10. Per-part rigid body data with movable parts.
    const RigidBodyData* rigidBody = PhysicsEntityData::findCollisionRigidBody(m_entityData);
    if (rigidBody && m_entityData && m_entityData->m_movableParts)
        m_bodyInfo.m_physicsFlags |= PhysicsFlag_MovableParts;
    // 11. Mass and inertia.
    bool perBody = false;
    if (mass > 0.0f)
    {
        float chosenMass = m_rigidBody->mass();
        Vec3 modifier{1.0f, 1.0f, 1.0f, 0.0f};
        if (m_entityData)
        {
            // A mass that is no valid float counts as none given.
            const float dataMass =
                isValidFloat(m_entityData->m_mass) ? m_entityData->m_mass : -1.0f;
            if (dataMass > 0.0f)
                chosenMass = dataMass;
            modifier = m_entityData->m_inertiaModifier;
            if (dataMass > kPerBodyMassThreshold && rigidBody)
            {
                perBody = true;
                chosenMass = rigidBody->m_mass;
                modifier = rigidBody->m_inertiaModifier;
            }
        }
        const float base[3] = {m_rigidBody->tuning().inertiaDiagonal[0],
                               m_rigidBody->tuning().inertiaDiagonal[1],
                               m_rigidBody->tuning().inertiaDiagonal[2]};
        setInertiaDiagonal(Vec3{base[0] * modifier.x * chosenMass,
                                base[1] * modifier.y * chosenMass,
                                base[2] * modifier.z * chosenMass, 0.0f});
        setMass(chosenMass);
        m_rigidBody->tuning().maxLinearVelocity = kMaxLinearVelocity;
        m_rigidBody->tuning().maxAngularVelocity = kMaxAngularVelocity;
    }
    // 12. Friction, restitution and damping.
    if (m_entityData)
    {
        if (perBody)
            applyDataValues(true, rigidBody->m_friction, rigidBody->m_restitution,
                            rigidBody->m_angularVelocityDamping,
                            rigidBody->m_linearVelocityDamping);
        else
            applyDataValues(false, m_entityData->m_friction, m_entityData->m_restitution,
                            m_entityData->m_angularVelocityDamping,
                            m_entityData->m_linearVelocityDamping);
    }
}

void PhysicsEntity::applyDataValues(bool perBody, float friction, float restitution,
                                    float angularDamping, float linearDamping)
{
    // Per-body data sets friction and restitution as they are; entity data only when not
    // negative. Damping is kept from the body for negative values either way.
    if (perBody || friction >= 0.0f)
        setFriction(friction);
    if (perBody || restitution >= 0.0f)
        setRestitution(restitution);
    if (angularDamping >= 0.0f)
        setAngularDamping(angularDamping);
    if (linearDamping >= 0.0f)
        setLinearDamping(linearDamping);
}

PhysicsEntity::~PhysicsEntity()
{
    removeContactListener();
    // Records other listeners queued may still name this entity.
    forgetEntityInContactRecords(m_manager, this);
    for (Body** body : {&m_effectProxyBody, &m_characterBody, &m_rigidBody})
    {
        if (!*body)
            continue;
        if (m_manager)
            m_manager->releaseEntity(*body);
        else
            releaseBodyReference(*body);
        *body = nullptr;
    }
    if (m_physicsData)
        m_physicsData->release();
    if (m_entityData)
        m_entityData->release();
    m_parts.release();
}

void PhysicsEntity::refreshBodyInfo()
{
    // The part bits are the entity's own: the collision filter reads them through this record
    // whether or not the entity has a physics data resource.
    m_bodyInfo.m_partEnabledBits = m_parts.m_bits;
    m_bodyInfo.m_partCount = static_cast<uint16_t>(m_parts.m_count);
    if (m_physicsData)
    {
        m_bodyInfo.m_materialSlots = m_engineBlock.materialSlots;
        m_bodyInfo.m_materialIds = m_engineBlock.materialIds;
        m_bodyInfo.m_lastMaterialIndex = static_cast<uint8_t>(m_physicsData->m_entryCount - 1);
    }
    m_bodyInfo.m_mass = getMass();
}

float PhysicsEntity::getMass() const
{
    return m_rigidBody ? m_rigidBody->mass() : 0.0f;
}

float PhysicsEntity::getInverseMass() const
{
    const float mass = getMass();
    return mass > 0.0f ? 1.0f / mass : 0.0f;
}

bool PhysicsEntity::isStaticOrInactive() const
{
    return !(getMass() > 0.0f) || !m_rigidBody->isActive();
}

bool PhysicsEntity::isInWorld() const
{
    return m_manager && m_manager->isInWorld(m_rigidBody);
}

void PhysicsEntity::removeFromWorld()
{
    if (!m_manager)
        return;
    for (Body* body : {m_rigidBody, m_effectProxyBody, m_characterBody})
        if (body)
            m_manager->removeEntity(body);
}

AxisAlignedBox* PhysicsEntity::getLocalBounds(AxisAlignedBox* out)
{
    *out = m_localBox;
    return out;
}

Vec3 PhysicsEntity::getLinearVelocity() const
{
    const Vec4* v = getLinearVelocity(false);
    return Vec3{v->x, v->y, v->z, 0.0f};
}

const Vec4* PhysicsEntity::sharedZeroVector()
{
    static const Vec4 s_zero{0.0f, 0.0f, 0.0f, 0.0f};
    return &s_zero;
}

const Vec4* PhysicsEntity::getLinearVelocity(bool zeroWhenResting) const
{
    if (!m_rigidBody || (zeroWhenResting && isStaticOrInactive()))
        return sharedZeroVector();
    float v[3];
    m_rigidBody->linearVelocity(v);
    m_linearVelocity = toVec4(v);
    return &m_linearVelocity;
}

const Vec4* PhysicsEntity::getAngularVelocity(bool zeroWhenResting) const
{
    if (!m_rigidBody || (zeroWhenResting && isStaticOrInactive()))
        return sharedZeroVector();
    float v[3];
    m_rigidBody->angularVelocity(v);
    m_angularVelocity = toVec4(v);
    return &m_angularVelocity;
}

Vec4 PhysicsEntity::getPosition() const
{
    float p[3] = {};
    if (m_rigidBody)
        m_rigidBody->position(p);
    return toVec4(p);
}

LinearTransform* PhysicsEntity::getTransform(LinearTransform* out)
{
    *out = LinearTransform::identity();
    const Vec4 p = getPosition();
    out->trans = Vec3{p.x, p.y, p.z, 1.0f};
    return out;
}

QuatTransform& PhysicsEntity::getQuatTransform(QuatTransform& out) const
{
    const Vec4 p = getPosition();
    out.setIdentity();
    out.transAndScale[0] = p.x;
    out.transAndScale[1] = p.y;
    out.transAndScale[2] = p.z;
    return out;
}

QuatTransform& PhysicsEntity::getPartTransform(uint32_t index, QuatTransform& out) const
{
    index = partIndex(index);
    if (index >= m_parts.m_count)
        return out;
    SpatialEntity* owner = m_parts.m_count == 1 ? m_parts.m_inlineOwner : m_parts.m_owners[index];
    if (!owner || owner == this)
        return getQuatTransform(out);
    LinearTransform transform;
    owner->getTransform(&transform);
    out = QuatTransform::fromLinearTransform(transform, true);
    return out;
}

uint32_t PhysicsEntity::getPartTransforms(QuatTransform* out) const
{
    getQuatTransform(out[0]);
    for (uint32_t i = 0; i < m_parts.m_count; ++i)
        getPartTransform(i, out[i + 1]);
    return m_parts.m_count + 1;
}

// ---- Parts ---------------------------------------------------------------------------------

SpatialEntity* PhysicsEntity::getPartEntity(uint32_t index) const
{
    index = partIndex(index);
    if (m_parts.m_count == 1)
        return m_parts.m_inlineOwner;
    return index < m_parts.m_count ? m_parts.m_owners[index] : nullptr;
}

bool PhysicsEntity::isPartEnabled(uint32_t index) const
{
    index = partIndex(index);
    return index < m_parts.m_count && ((m_parts.m_bits[index >> 3] >> (index & 7)) & 1u) != 0;
}

void PhysicsEntity::setPartEntity(uint32_t index, SpatialEntity* owner)
{
    index = partIndex(index);
    if (index < m_parts.m_count)
        m_parts.m_owners[index] = owner ? owner : this;
}

void PhysicsEntity::setPartShape(uint32_t index, Shape* shape)
{
    if (index < m_parts.m_count)
        m_parts.m_shapes[index] = shape;
}

Shape* PhysicsEntity::getPartShape(uint32_t index) const
{
    return index < m_parts.m_count ? m_parts.m_shapes[index] : nullptr;
}

void PhysicsEntity::setPartTag(uint32_t index, uint8_t tag)
{
    if (index < m_parts.m_count)
        m_parts.m_tags[index] = tag;
}

uint8_t PhysicsEntity::getPartTag(uint32_t index) const
{
    return index < m_parts.m_count ? m_parts.m_tags[index] : 0xFF;
}

const Shape* PhysicsEntity::getPartChildShape(uint32_t index) const
{
    if (!m_rigidBody)
        return nullptr;
    // Parts of a list body are its children; any other shape is the one part.
    const Shape* bodyShape = m_rigidBody->shape();
    if (bodyShape && bodyShape->type() == Platform::Physics::ShapeType::List)
    {
        const int32_t child = static_cast<int32_t>(partIndex(index));
        return child < bodyShape->childCount() ? bodyShape->child(child) : nullptr;
    }
    return bodyShape;
}

void PhysicsEntity::breakPart(uint32_t index)
{
    index = partIndex(index);
    if (index >= m_parts.m_count || !isPartEnabled(index))
        return;
    m_parts.m_bits[index >> 3] &= static_cast<uint8_t>(~(1u << (index & 7)));
    wakePart(index);
}

void PhysicsEntity::restorePart(uint32_t index)
{
    index = partIndex(index);
    if (index >= m_parts.m_count || isPartEnabled(index))
        return;
    m_parts.m_bits[index >> 3] |= static_cast<uint8_t>(1u << (index & 7));
    wakePart(index);
}

bool PhysicsEntity::getPartLocalBox(AxisAlignedBox& out, uint32_t index) const
{
    index = partIndex(index);
    if (!m_physicsData || !m_engineBlock.partBoxes || index >= m_engineBlock.partCount)
    {
        out = m_localBox;
        return m_physicsData == nullptr;
    }
    const float* box = m_engineBlock.partBoxes + index * 8;
    out.min = Vec3{box[0], box[1], box[2], 0.0f};
    out.max = Vec3{box[4], box[5], box[6], 0.0f};
    return true;
}

bool PhysicsEntity::getScaledPartLocalBox(AxisAlignedBox& out, uint32_t index) const
{
    const bool found = getPartLocalBox(out, index);
    if (m_physicsData && found)
    {
        const float s = m_engineBlock.scale;
        out.min = Vec3{out.min.x * s, out.min.y * s, out.min.z * s, 0.0f};
        out.max = Vec3{out.max.x * s, out.max.y * s, out.max.z * s, 0.0f};
    }
    return found;
}

// ---- Materials -----------------------------------------------------------------------------

uint32_t PhysicsEntity::getMaterialId(uint32_t shapeKey) const
{
    return m_physicsData ? m_engineBlock.materialIdOf(shapeKey) : 0;
}

void PhysicsEntityBase::resolveHitMaterial(PhysicsRayHit& hit) const
{
    MaterialGrid* grid = m_manager ? m_manager->getMaterialGrid() : nullptr;
    const uint32_t id = static_cast<uint32_t>(hit.m_material);
    hit.m_material = grid ? reinterpret_cast<uintptr_t>(grid->pairOf(id)) : 0;
}

const MaterialContainerPair* PhysicsEntity::getMaterial(uint32_t shapeKey) const
{
    MaterialGrid* grid = m_manager ? m_manager->getMaterialGrid() : nullptr;
    return grid ? grid->pairOf(getMaterialId(shapeKey)) : nullptr;
}

const MaterialContainerPair* PhysicsEntity::getMaterialById(int64_t id) const
{
    MaterialGrid* grid = m_manager ? m_manager->getMaterialGrid() : nullptr;
    if (id == -1 || !grid)
        return nullptr;
    return grid->pairOf(static_cast<uint32_t>(id));
}

const MaterialContainerPair* PhysicsEntity::getMaterialRecord(uint32_t shapeKey) const
{
    if (!m_physicsData)
        return nullptr;
    return getMaterialById(m_engineBlock.materialIdOf(shapeKey));
}

// ---- Body changes --------------------------------------------------------------------------

void PhysicsEntity::setLinearVelocity(const Vec4& velocity)
{
    if (!m_rigidBody || !validVector(velocity))
        return;
    const float v[3] = {velocity.x, velocity.y, velocity.z};
    m_rigidBody->activate();
    m_rigidBody->setLinearVelocity(v);
}

void PhysicsEntity::setAngularVelocity(const Vec4& velocity)
{
    if (!m_rigidBody || !validVector(velocity))
        return;
    const float v[3] = {velocity.x, velocity.y, velocity.z};
    m_rigidBody->activate();
    m_rigidBody->setAngularVelocity(v);
}

void PhysicsEntity::setLinearVelocityClamped(const Vec4& velocity)
{
    if (!m_rigidBody || !validVector(velocity))
        return;
    const float limit = m_rigidBody->tuning().maxLinearVelocity;
    const float s2 = velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z;
    Vec4 v{velocity.x, velocity.y, velocity.z, 0.0f};
    if (s2 >= limit * limit)
    {
        const float scale = limit / (std::sqrt(s2) + 0.0001f);
        v = Vec4{v.x * scale, v.y * scale, v.z * scale, 0.0f};
    }
    setLinearVelocity(v);
}

void PhysicsEntity::stop()
{
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    for (Body* body : {m_rigidBody, m_effectProxyBody})
    {
        if (!body)
            continue;
        body->activate();
        body->setLinearVelocity(zero);
        body->setAngularVelocity(zero);
    }
}

void PhysicsEntity::applyPointImpulse(const Vec4& impulse, const Vec4& point)
{
    if (!m_rigidBody || !validVector(impulse) || !validVector(point))
        return;
    const float i[3] = {impulse.x, impulse.y, impulse.z};
    const float p[3] = {point.x, point.y, point.z};
    m_rigidBody->activate();
    m_rigidBody->applyPointImpulse(i, p);
}

void PhysicsEntity::applyForce(float deltaSeconds, const Vec4& force)
{
    (void)deltaSeconds;
    if (!m_rigidBody || !validVector(force))
        return;
    const float f[3] = {force.x, force.y, force.z};
    m_rigidBody->activate();
    m_rigidBody->applyForce(f);
}

void PhysicsEntity::setMass(float mass)
{
    if (!m_rigidBody || !isValidFloat(mass))
        return;
    m_rigidBody->setMass(mass);
    refreshBodyInfo();
}

void PhysicsEntity::setInertiaDiagonal(const Vec3& diagonal)
{
    if (!m_rigidBody || !isValidFloat(diagonal.x) || !isValidFloat(diagonal.y) ||
        !isValidFloat(diagonal.z))
        return;
    float* inertia = m_rigidBody->tuning().inertiaDiagonal;
    inertia[0] = diagonal.x;
    inertia[1] = diagonal.y;
    inertia[2] = diagonal.z;
}

Vec4 PhysicsEntity::getInertiaDiagonal() const
{
    return m_rigidBody ? toVec4(m_rigidBody->tuning().inertiaDiagonal) : Vec4{};
}

void PhysicsEntity::setNoGravity(bool noGravity)
{
    if (m_rigidBody)
        m_rigidBody->setGravityFactor(noGravity ? 0.0f : 1.0f);
}

void PhysicsEntity::setFriction(float friction)
{
    if (m_rigidBody && isValidFloat(friction))
        m_rigidBody->tuning().friction = friction;
}

float PhysicsEntity::getFriction() const
{
    return m_rigidBody ? m_rigidBody->tuning().friction : 0.0f;
}

void PhysicsEntity::setRestitution(float restitution)
{
    if (m_rigidBody && isValidFloat(restitution))
        m_rigidBody->tuning().restitution = restitution;
}

void PhysicsEntity::setAngularDamping(float damping)
{
    if (m_rigidBody && isValidFloat(damping))
        m_rigidBody->tuning().angularDamping = damping;
}

float PhysicsEntity::getAngularDamping() const
{
    return m_rigidBody ? m_rigidBody->tuning().angularDamping : 0.0f;
}

void PhysicsEntity::setLinearDamping(float damping)
{
    if (m_rigidBody && isValidFloat(damping))
        m_rigidBody->tuning().linearDamping = damping;
}

float PhysicsEntity::getLinearDamping() const
{
    return m_rigidBody ? m_rigidBody->tuning().linearDamping : 0.0f;
}

void PhysicsEntity::setMaxAngularVelocity(float limit)
{
    if (m_rigidBody && isValidFloat(limit))
        m_rigidBody->tuning().maxAngularVelocity = limit;
}

void PhysicsEntity::setMaxLinearVelocity(float limit)
{
    if (m_rigidBody && isValidFloat(limit))
        m_rigidBody->tuning().maxLinearVelocity = limit;
}

void PhysicsEntity::enableDeactivation()
{
    if (m_rigidBody)
        m_rigidBody->setDeactivationEnabled(true);
}

void PhysicsEntity::disableDeactivation()
{
    if (m_rigidBody)
        m_rigidBody->setDeactivationEnabled(false);
}

void PhysicsEntity::setDeactivated(bool deactivated)
{
    if (!m_rigidBody)
        return;
    if (!deactivated)
        m_rigidBody->activate();
    else if (m_rigidBody->isActive())
        m_rigidBody->deactivate();
}

void PhysicsEntity::addAsBullet(bool inEffectWorld)
{
    if (!m_rigidBody || !m_manager)
        return;
    constexpr uint32_t kBulletLayer = 14;
    constexpr uint8_t kBulletQuality = 6;
    m_rigidBody->setFilterWord((m_rigidBody->filterWord() & ~31u) | kBulletLayer);
    m_rigidBody->setMotionType(MotionType::BoxInertia);
    m_rigidBody->setQuality(kBulletQuality);
    Platform::Physics::World* world =
        inEffectWorld ? m_manager->getEffectKitWorld() : m_manager->getKitWorld();
    m_manager->addEntity(world, m_rigidBody, false);
}

void PhysicsEntity::setMotionKind(int32_t kind)
{
    if (!m_rigidBody || !m_manager || !m_manager->getKitWorld())
        return;
    switch (kind)
    {
    case 0:
        m_rigidBody->setMotionType(MotionType::Fixed);
        m_rigidBody->setQuality(0);
        break;
    case 1:
        m_rigidBody->setMotionType(MotionType::Keyframed);
        m_rigidBody->setQuality(9);
        break;
    case 2:
        m_rigidBody->setMotionType(MotionType::BoxInertia);
        m_rigidBody->setQuality(5);
        break;
    default:
        m_rigidBody->setMotionType(MotionType::Keyframed);
        m_rigidBody->setQuality(1);
        break;
    }
}

int32_t PhysicsEntity::getMotionKind() const
{
    if (!m_rigidBody)
        return -1;
    switch (m_rigidBody->motionType())
    {
    case MotionType::BoxInertia:
        return 2;
    case MotionType::Keyframed:
        return 1;
    case MotionType::Fixed:
        return 0;
    }
    return -1;
}

void PhysicsEntity::setBodyProperty(uint32_t key, int32_t value)
{
    if (m_rigidBody)
        m_rigidBody->setProperty(key, static_cast<uint64_t>(static_cast<int64_t>(value)));
}

bool PhysicsEntity::hasBodyProperty(uint32_t key) const
{
    uint64_t value;
    return m_rigidBody && m_rigidBody->property(key, value);
}

int64_t PhysicsEntity::getBodyProperty(uint32_t key) const
{
    uint64_t value = 0;
    if (!m_rigidBody || !m_rigidBody->property(key, value))
        return 0;
    return static_cast<int64_t>(value);
}

} // namespace km

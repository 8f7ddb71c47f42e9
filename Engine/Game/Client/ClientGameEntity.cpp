// Client game and physics entities: activation on initialisation, component initialisation and
// walks, bounds, physics activation and contacts.
#include "Engine/Game/Client/ClientGameEntity.h"

#include "Engine/Core/Math/Transform.h"
#include "Engine/Entity/EntityBus.h"
#include "Engine/Entity/EntityData.h"
#include "Engine/Game/Client/ClientRealm.h"
#include "Engine/Game/Time/GameTime.h"
#include "Engine/Render/Effects/EffectServices.h"

#include <cmath>

namespace km
{
namespace game
{

KM_CLASS(ClientGameEntity, GameEntity, GameClient, )
KM_CLASS(ClientPhysicsEntity, ClientGameEntity, GameClient, )
KM_CLASS(ClientSoldierEntity, ClientPhysicsEntity, GameClient, )

namespace
{

EntityUpdaterTable s_clientGameEntityUpdaters;
EntityUpdaterTable s_clientPhysicsEntityUpdaters;
DeferredPhysicsActivationQueue s_deferredActivations;

float rowLength(const Vec3& row)
{
    return std::sqrt(row.x * row.x + row.y * row.y + row.z * row.z);
}

void mergeInto(AxisAlignedBox& into, const AxisAlignedBox& box)
{
    into.min.x = std::fmin(into.min.x, box.min.x);
    into.min.y = std::fmin(into.min.y, box.min.y);
    into.min.z = std::fmin(into.min.z, box.min.z);
    into.max.x = std::fmax(into.max.x, box.max.x);
    into.max.y = std::fmax(into.max.y, box.max.y);
    into.max.z = std::fmax(into.max.z, box.max.z);
}

} // namespace

// ---- ClientGameEntity --------------------------------------------------------------------------

ClientGameEntity::ClientGameEntity(const EntityCreationInfo& info, GameObjectData* data,
                                   ComponentBlock* block)
    : GameEntity(info, data, block)
{
}

void ClientGameEntity::onCreate(const EntityCreationInfo& info)
{
    SpatialEntity::onCreate(info);
}

void ClientGameEntity::init(const EntityInitInfo& info)
{
    GameEntity::init(info);
    activateOnInit(info);
}

AxisAlignedBox* ClientGameEntity::getLocalBounds(AxisAlignedBox* out)
{
    GameEntity::getLocalBounds(out);
    PhysicsBody* body = getPhysicsBody();
    if (body == nullptr)
        return out;
    AxisAlignedBox box;
    body->getShapeBox(&box);
    if (hasFlag(ClientEntityFlag_ScaledBody))
    {
        const LinearTransform& t = transform();
        const float sx = rowLength(t.right), sy = rowLength(t.up), sz = rowLength(t.forward);
        box.min.x *= sx;
        box.min.y *= sy;
        box.min.z *= sz;
        box.max.x *= sx;
        box.max.y *= sy;
        box.max.z *= sz;
    }
    mergeInto(*out, box);
    return out;
}

float ClientGameEntity::getSpatialRecordValue()
{
    PhysicsBody* body = getPhysicsBody();
    if (body == nullptr)
        return 0.0f;
    return body->getDescriptionValue(0) / body->getDescriptionValue(1);
}

void ClientGameEntity::enable(const LinearTransform* transform, uintptr_t argument, bool notify)
{
    if (!hasFlag(EntityFlag_Initialised))
    {
        EntityInitInfo info;
        info.m_readEnabled = false;
        info.m_forceActivate = false;
        initialiseOnce(info);
    }
    activateAndNotify(transform, argument, notify);
}

void ClientGameEntity::updatePass3(const UpdateInfo& info)
{
    if (ComponentBlock* block = componentBlock())
        walkPass3(*block, info, nullptr);
}

EntityUpdaterTable* ClientGameEntity::getUpdaterTable()
{
    return &s_clientGameEntityUpdaters;
}

void ClientGameEntity::updateComponentsWithTime(float time)
{
    if (ComponentBlock* block = componentBlock())
        walkTimeUpdate(*block, time, nullptr);
}

void ClientGameEntity::attachToBusDeferred(uintptr_t argument)
{
    (void)argument;
    attachToBus(m_bus, m_data);
}

void ClientGameEntity::activateOnInit(const EntityInitInfo& info)
{
    bool enabled = false;
    if (info.m_readEnabled && m_data != nullptr &&
        m_data->getType()->isKindOf(&GameEntityData::s_typeInfo))
    {
        EntityPropertyContext context;
        if (m_bus != nullptr)
            m_bus->getPropertyContext(context);
        enabled = static_cast<GameEntityData*>(m_data)->getEnabled(context.lookup());
    }
    if (!enabled && !info.m_forceActivate)
        return;
    activateAndNotify(nullptr, 0, true);
}

void ClientGameEntity::initComponents(const EntityInitInfo& info)
{
    ComponentBlock* block = componentBlock();
    if (block == nullptr)
        return;
    EntityInitInfo walkInfo = info;
    for (uint32_t i = 0; i < block->m_count; i += uint32_t(block->record(i).subtreeSize) + 1u)
        initComponentTree(*block, i, i + block->record(i).subtreeSize, walkInfo);
    for (uint32_t i = 0; i < block->m_count; ++i)
    {
        const ComponentRecord& r = block->record(i);
        if ((r.flags & ComponentFlag_PostInit) && r.component != nullptr)
            static_cast<ClientComponent*>(r.component)->onPostInit();
    }
    onComponentFlagsChanged();
}

// ---- Deferred physics activation ---------------------------------------------------------------

void DeferredPhysicsActivationQueue::push(PhysicsEntityInterface* entity)
{
    if (m_count >= kCapacity)
    {
        entity->addToWorld();
        return;
    }
    m_registered = 1;
    m_entries[m_count++] = entity;
}

void DeferredPhysicsActivationQueue::flush()
{
    for (uint32_t i = 0; i < m_count; ++i)
        if (!m_entries[i]->isInWorld())
            m_entries[i]->addToWorld();
    m_count = 0;
}

DeferredPhysicsActivationQueue& deferredPhysicsActivations()
{
    return s_deferredActivations;
}

// ---- ClientPhysicsEntity -----------------------------------------------------------------------

ClientPhysicsEntity::ClientPhysicsEntity(const EntityCreationInfo& info, GameObjectData* data,
                                         ComponentBlock* block)
    : ClientGameEntity(info, data, block)
{
}

AxisAlignedBox* ClientPhysicsEntity::getLocalBounds(AxisAlignedBox* out)
{
    ClientGameEntity::getLocalBounds(out);
    if (PhysicsEntityInterface* physics = getPhysicsEntity())
    {
        AxisAlignedBox box;
        physics->getLocalBounds(&box);
        mergeInto(*out, box);
    }
    return out;
}

void ClientPhysicsEntity::activate(uintptr_t argument)
{
    GameEntity::activate(argument);
    PhysicsEntityInterface* physics = getPhysicsEntity();
    if (physics == nullptr)
        return;
    physics->enablePhysics(true, true);
    physics->m_flags = (physics->m_flags & ~PhysicsEntityInterface::kSpatialQueryFlag) |
                       (flags() & EntityFlag_SpatialQuery);
    physics->m_owner = this;
    physics->addCollisionListener(&m_collisionListener);
    physics->setTransform(transform());
    if (g_clientEntityWorld != nullptr)
        if (SpatialEntity* spatial = physics->spatialEntity())
            g_clientEntityWorld->addSpatialEntity(spatial);
    if (!isDamageable() || physics->isInWorld())
        return;
    PhysicsManager* manager = getClientPhysicsManager();
    DeferredPhysicsActivationQueue& queue = deferredPhysicsActivations();
    if (physics->motionType() == 3 || queue.full() ||
        (manager != nullptr && manager->isDeferringBroadPhaseUpdates()))
        physics->addToWorld();
    else
        queue.push(physics);
}

void ClientPhysicsEntity::onTransformChanged(const LinearTransform& old, bool notify)
{
    GameEntity::onTransformChanged(old, notify);
    PhysicsEntityInterface* physics = getPhysicsEntity();
    if (physics == nullptr || !isActive() || g_clientEntityWorld == nullptr)
        return;
    if (SpatialEntity* spatial = physics->spatialEntity())
        g_clientEntityWorld->updateSpatialEntity(spatial);
}

EntityUpdaterTable* ClientPhysicsEntity::getUpdaterTable()
{
    return &s_clientPhysicsEntityUpdaters;
}

uintptr_t ClientPhysicsEntity::getPhysicsEntityValue()
{
    PhysicsEntityInterface* physics = getPhysicsEntity();
    return physics != nullptr ? physics->queryValue() : 0;
}

uintptr_t ClientPhysicsEntity::getLevelPhysicsValue()
{
    const ClientLevelPhysics* level = g_clientRealmContext.m_levelPhysics;
    return level != nullptr ? level->m_value : 0;
}

float ClientPhysicsEntity::distanceToBounds(const Vec3& point, const LinearTransform& transform)
{
    PhysicsEntityInterface* physics = getPhysicsEntity();
    if (physics == nullptr)
        return 0.0f;
    AxisAlignedBox box;
    physics->getLocalBounds(&box);
    LinearTransform inverse;
    invertScaledRigidTransform(transform, inverse);
    const Vec3 local = transformPoint(point, inverse);
    const float p[3] = {local.x, local.y, local.z};
    const float lo[3] = {box.min.x, box.min.y, box.min.z};
    const float hi[3] = {box.max.x, box.max.y, box.max.z};
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        const float centre = (lo[i] + hi[i]) * 0.5f;
        const float half = (hi[i] - lo[i]) * 0.5f;
        const float offset = p[i] - centre;
        const float clamped = std::fmin(std::fmax(offset, -half), half);
        const float d = offset - clamped;
        sum += d * d;
    }
    return std::sqrt(sum);
}

void ClientPhysicsEntity::onContact(const ContactRecord& contact)
{
    if (!(std::fabs(contact.m_strength) > 0.1f))
        return;
    const Vec3 impulse{-contact.m_normal.x * contact.m_strength,
                       -contact.m_normal.y * contact.m_strength,
                       -contact.m_normal.z * contact.m_strength, 0.0f};
    if (g_effectManager != nullptr)
        g_effectManager->playContactEffect(contact.m_bodyA, contact.m_bodyB, contact.m_position,
                                           contact.m_normal, impulse, this);
}

uintptr_t ClientPhysicsEntity::resolveImpactTarget(int32_t part, uintptr_t argument)
{
    if (part == -1)
        return getLevelPhysicsValue();
    if (PhysicsEntityInterface* physics = getPhysicsEntity())
        if (uintptr_t value = physics->getPartValue(part))
            return value;
    if (uintptr_t value = getLevelPhysicsValueFor(argument))
        return value;
    return getLevelPhysicsValue();
}

void ClientPhysicsEntity::handleCollision(const PhysicsContact& contact)
{
    ContactRecord record;
    const bool second = (contact.flags & 0x80000000u) != 0;
    record.m_bodyA = contact.bodyA;
    record.m_bodyB = contact.bodyB;
    record.m_position = contact.position;
    record.m_normal = contact.normal;
    if (second)
    {
        record.m_normal.x = -record.m_normal.x;
        record.m_normal.y = -record.m_normal.y;
        record.m_normal.z = -record.m_normal.z;
    }
    record.m_strength = std::fabs(contact.impulse);
    record.m_materialA = uintptr_t(contact.materialA < 0 ? 0 : contact.materialA);
    record.m_materialB = uintptr_t(contact.materialB < 0 ? 0 : contact.materialB);
    record.m_owners[0] = contact.bodyA != nullptr ? contact.bodyA->m_owner : nullptr;
    record.m_owners[1] = contact.bodyB != nullptr ? contact.bodyB->m_owner : nullptr;
    record.m_flags = second ? 1 : 0;
    onContact(record);
}

} // namespace game
} // namespace km

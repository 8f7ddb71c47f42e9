// Game entities: construction, activation, events and property, update registration, child
// lists and component walks.
#include "Engine/Game/Entity/GameEntity.h"

#include "Engine/Core/Math/Transform.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Entity/EntityBus.h"
#include "Engine/Entity/EntityData.h"
#include "Engine/Entity/EntityEvent.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Entity/SpatialTransforms.h"
#include "Engine/Game/Entity/Component.h"

#include <cstring>

namespace km
{
namespace game
{

KM_CLASS(GameEntity, SpatialEntity, GameEntity, )

namespace
{

void fireOnBus(EntityBus* bus, GameObjectData* data, int32_t id)
{
    if (bus == nullptr)
        return;
    EntityEvent event(id);
    bus->sendEvent(data, event);
}

} // namespace

GameEntity::GameEntity(const EntityCreationInfo& info, GameObjectData* data, ComponentBlock* block)
    : SpatialEntity(info), m_bus(info.hasBus ? info.bus : nullptr), m_data(data),
      m_ownTransform(LinearTransform::identity())
{
    m_spatialGridHandle = -1;
    addBusAndDataRefs(m_bus, m_data);
    if (block != nullptr)
    {
        setFlags(GameEntityFlag_HasComponents);
        block->m_owner = this;
        m_block = block;
        m_transformStorage = &block->entityTransform();
    }
    else
    {
        m_transformStorage = &m_ownTransform;
    }
    if (info.transform != nullptr)
        *m_transformStorage = *info.transform;
}

GameEntity::~GameEntity()
{
    releaseBusAndDataRefs(m_bus, m_data);
}

LinearTransform* GameEntity::getTransform(LinearTransform* out)
{
    *out = *m_transformStorage;
    return out;
}

void GameEntity::onCreate(const EntityCreationInfo& info)
{
    SpatialEntity::onCreate(info);
    attachToBus(m_bus, m_data);
}

void GameEntity::deinit(EntityDeinitInfo& info)
{
    if (isActive())
        deactivate(DeactivationRecord{1});
    onShutdown(info);
    detachFromBus(m_bus, m_data);
    SpatialEntity::deinit(info);
}

void GameEntity::onPropertyChanged(const PropertyChangeEvent* event)
{
    if (event == nullptr || uint32_t(event->userData) != kEnabledField || m_data == nullptr ||
        !m_data->getType()->isKindOf(&GameEntityData::s_typeInfo))
        return;
    EntityPropertyContext context;
    if (m_bus != nullptr)
        m_bus->getPropertyContext(context);
    const bool enabled = static_cast<GameEntityData*>(m_data)->getEnabled(context.lookup());
    if (enabled && !isActive())
    {
        enable(nullptr, 0, true);
    }
    else if (!enabled && isActive())
    {
        deactivate(DeactivationRecord{0});
        fireOnBus(m_bus, m_data, kOnDisabledEvent);
    }
}

void GameEntity::onEvent(EntityEvent& event)
{
    if (event.m_id == kEnableEvent && !isActive())
    {
        enable(nullptr, 0, true);
    }
    else if (event.m_id == kDisableEvent && isActive())
    {
        deactivate(DeactivationRecord{0});
        fireOnBus(m_bus, m_data, kOnDisabledEvent);
    }
}

AxisAlignedBox* GameEntity::getLocalBounds(AxisAlignedBox* out)
{
    AxisAlignedBox box = emptyBox();
    if (ComponentBlock* block = componentBlock())
    {
        LinearTransform inverse;
        invertScaledRigidTransform(block->entityTransform(), inverse);
        for (uint32_t i = 0; i < block->m_count; i += uint32_t(block->record(i).subtreeSize) + 1u)
            block->accumulateGroupBounds(i, box, &inverse);
    }
    if (isEmptyBox(box))
        std::memset(static_cast<void*>(&box), 0, sizeof(box));
    *out = box;
    return out;
}

void GameEntity::activate(uintptr_t argument)
{
    (void)argument;
    setFlags(EntityFlag_Active);
    km::EntityWorld* world = km::EntityWorld::forRealm(realm());
    if (world != nullptr)
        world->addSpatialEntity(this);
    setEnabledInWorld(true);
    if (m_updateInterval != 0)
        registerUpdaters(realm(), m_updateInterval);
}

void GameEntity::deactivate(const DeactivationRecord& record)
{
    if (m_updateInterval != 0)
        unregisterUpdaters(realm());
    if (km::EntityWorld* world = km::EntityWorld::forRealm(realm()))
        world->removeSpatialEntity(this);
    if (record.destroying == 0)
        setEnabledInWorld(false);
    clearFlags(EntityFlag_Active);
}

void GameEntity::onTransformChanged(const LinearTransform& old, bool notify)
{
    (void)old;
    (void)notify;
    if (!isActive())
        return;
    if (km::EntityWorld* world = km::EntityWorld::forRealm(realm()))
        world->updateSpatialEntity(this);
}

EntityPassUpdater* GameEntity::createUpdater(uint32_t pass)
{
    return EntityPassUpdater::create(getType(), pass, kGameEntityUpdateKind);
}

void GameEntity::initialiseChild(const EntityInitInfo& info, Entity* child)
{
    child->initialiseOnce(info);
}

bool GameEntity::wantsUpdatePass(uint32_t pass) const
{
    switch (pass)
    {
    case 0:
        return wantsUpdatePass0();
    case 1:
        return wantsUpdatePass1();
    case 2:
        return wantsUpdatePass2();
    case 3:
        return wantsUpdatePass3();
    default:
        return false;
    }
}

void GameEntity::runUpdatePass(uint32_t pass, const UpdateInfo& info)
{
    switch (pass)
    {
    case 0:
        updatePass0(info);
        break;
    case 1:
        updatePass1(info);
        break;
    case 2:
        updatePass2(info);
        break;
    case 3:
        updatePass3(info);
        break;
    default:
        break;
    }
}

void GameEntity::setTransform(const LinearTransform& transform, bool notify)
{
    const LinearTransform old = *m_transformStorage;
    *m_transformStorage = transform;
    onTransformChanged(old, notify);
}

void GameEntity::setPosition(const Vec3& position, bool notify)
{
    LinearTransform t = *m_transformStorage;
    t.trans = Vec3{position.x, position.y, position.z, t.trans.w};
    setTransform(t, notify);
}

void GameEntity::activateAndNotify(const LinearTransform* transform, uintptr_t argument,
                                   bool notify)
{
    if (transform != nullptr)
        setTransform(*transform, true);
    activate(argument);
    if (notify)
        fireOnBus(m_bus, m_data, kOnEnabledEvent);
}

void GameEntity::deactivateAndNotify(bool notify)
{
    if (!isActive())
        return;
    deactivate(DeactivationRecord{0});
    if (notify)
        fireOnBus(m_bus, m_data, kOnDisabledEvent);
}

EntityPassUpdater* GameEntity::getUpdater(uint32_t realm, uint32_t pass)
{
    EntityUpdaterTable* table = getUpdaterTable();
    if (table == nullptr || realm > 1 || pass >= kUpdaterIndexCount)
        return nullptr;
    const uint32_t slot = realm * kUpdaterIndexCount + pass;
    if (table->entries[slot] == nullptr)
    {
        EntityPassUpdater* updater = createUpdater(pass);
        if (updater == nullptr)
            return nullptr;
        table->entries[slot] = updater;
        EntityUpdaterQueue::get(int32_t(realm), int32_t(pass)).queueAdd(updater);
    }
    return table->entries[slot];
}

void GameEntity::registerUpdaters(uint32_t realm, uint32_t interval)
{
    for (uint32_t pass = 0; pass < kGameEntityPassCount; ++pass)
        if (wantsUpdatePass(pass))
            if (EntityPassUpdater* updater = getUpdater(realm, pass))
                updater->addEntity(this, interval);
}

void GameEntity::unregisterUpdaters(uint32_t realm)
{
    for (uint32_t pass = 0; pass < kGameEntityPassCount; ++pass)
        if (wantsUpdatePass(pass))
            if (EntityPassUpdater* updater = getUpdater(realm, pass))
                updater->removeEntity(this);
}

void GameEntity::setUpdateInterval(uint32_t interval)
{
    if (interval == m_updateInterval)
        return;
    const uint32_t old = m_updateInterval;
    m_updateInterval = interval;
    if (!isActive())
        return;
    if (old != 0)
        unregisterUpdaters(realm());
    if (interval != 0)
        registerUpdaters(realm(), interval);
}

void GameEntity::initialiseChildren(const EntityInitInfo& info, Entity* const* children,
                                    uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        initialiseChild(info, children[i]);
        children[i]->clearFlags(EntityFlag_WorldOwned);
    }
}

void GameEntity::shutdownChildren(EntityDeinitInfo& info, Entity* const* children, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        children[i]->deinitialise(info);
}

void GameEntity::destroyChildren(Entity**& children, uint8_t& count)
{
    if (children == nullptr)
        return;
    EntityOwner* owner = m_bus != nullptr ? m_bus->owner() : nullptr;
    const bool levelStopping = owner != nullptr && (owner->stopping() || owner->stopped());
    for (uint32_t i = 0; i < count; ++i)
    {
        Entity* child = children[i];
        if (child == nullptr || (child->hasFlag(EntityFlag_WorldOwned) && levelStopping))
            continue;
        EntityRealm{child->realm()}.destroyEntity(child, true);
    }
    if (owner != nullptr)
        owner->allocator()->free(children);
    else
        g_defaultAllocator.free(children);
    children = nullptr;
    count = 0;
}

ComponentBlock* GameEntity::componentBlock() const
{
    return hasFlag(GameEntityFlag_HasComponents) ? m_block : nullptr;
}

void GameEntity::enableComponents()
{
    ComponentBlock* block = componentBlock();
    if (block == nullptr)
        return;
    for (uint32_t i = 0; i < block->m_count; ++i)
        if (Component* c = block->record(i).component)
        {
            c->m_status = uint8_t(c->m_status | ComponentStatus_Enabled);
            c->onEnable();
        }
}

void GameEntity::disableComponents()
{
    ComponentBlock* block = componentBlock();
    if (block == nullptr)
        return;
    for (uint32_t i = block->m_count; i-- > 0;)
        if (Component* c = block->record(i).component)
        {
            c->onDisable();
            c->m_status = uint8_t(c->m_status & ~ComponentStatus_Enabled);
        }
}

void GameEntity::destroyComponents()
{
    ComponentBlock* block = componentBlock();
    if (block == nullptr)
        return;
    for (uint32_t i = 0; i < block->m_count; i += uint32_t(block->record(i).subtreeSize) + 1u)
        Component::destroy(block->record(i).component);
}

void GameEntity::forwardToFlaggedComponents(uintptr_t argument)
{
    ComponentBlock* block = componentBlock();
    if (block == nullptr)
        return;
    for (uint32_t i = 0; i < block->m_count; ++i)
    {
        ComponentRecord& r = block->record(i);
        if ((r.flags & ComponentFlag_Forwarding) && r.component != nullptr)
            r.component->onForwarded(argument);
    }
}

void GameEntity::updateComponentFlags(bool force)
{
    ComponentBlock* block = componentBlock();
    if (block == nullptr)
        return;
    for (uint32_t i = 0; i < block->m_count; i += uint32_t(block->record(i).subtreeSize) + 1u)
    {
        const uint32_t r = block->updateRecordFlags(i, force);
        packSubtreeFlags(block->record(i), r & 0x1fu);
        if (r & 0x80000000u)
            block->propagateFlagsUp(i);
    }
}

void GameEntity::updateComponentWorldTransforms()
{
    ComponentBlock* block = componentBlock();
    if (block == nullptr)
        return;
    for (uint32_t i = 0; i < block->m_count; i += uint32_t(block->record(i).subtreeSize) + 1u)
    {
        ComponentRecord& r = block->record(i);
        if (r.component != nullptr)
            r.component->updateWorldTransform();
        ComponentRecord& after = block->record(i);
        if (after.state & ComponentState_DeferredNotify)
            after.state = uint16_t(after.state | ComponentState_NotifyPending);
        else
            block->notifyTransformListeners(i, false);
    }
}

} // namespace game
} // namespace km

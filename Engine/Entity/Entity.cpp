// The entity base classes: construction, bus attachment, the life-cycle flags, weak handles and
// the path identity.
#include "Engine/Entity/Entity.h"

#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Memory/GlobalNew.h"
#include "Engine/Core/Stream/Digest.h"
#include "Engine/Entity/EntityBus.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Entity/SpatialTransforms.h"

#include <new>

namespace km
{

KM_CLASS(EntityBusPeer, EntityBusPeer, Entity, )
KM_CLASS(Entity, EntityBusPeer, Entity, )
KM_CLASS(SpatialEntity, Entity, Entity, )

namespace
{

constexpr uintptr_t kHolderLock = 1;

uintptr_t lockHolder(std::atomic<uintptr_t>& holder)
{
    for (;;)
    {
        uintptr_t value = holder.load(std::memory_order_relaxed) & ~kHolderLock;
        if (holder.compare_exchange_weak(value, value | kHolderLock, std::memory_order_acquire,
                                         std::memory_order_relaxed))
            return value;
    }
}

void dropBlock(WeakHandleBlock* block)
{
    if (block && block->count.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        block->~WeakHandleBlock();
        g_defaultAllocator.free(block);
    }
}

} // namespace

// ---- Weak handles ------------------------------------------------------------------------------

void WeakHandleOwner::invalidate(std::atomic<uintptr_t>& holder)
{
    auto* block = reinterpret_cast<WeakHandleBlock*>(lockHolder(holder));
    if (block)
    {
        block->target.store(nullptr, std::memory_order_release);
        dropBlock(block);
    }
    holder.store(0, std::memory_order_release);
}

EntityWeakHandle::EntityWeakHandle(const EntityWeakHandle& other) : m_block(other.m_block)
{
    if (m_block)
        m_block->count.fetch_add(1, std::memory_order_relaxed);
}

EntityWeakHandle& EntityWeakHandle::operator=(const EntityWeakHandle& other)
{
    if (other.m_block)
        other.m_block->count.fetch_add(1, std::memory_order_relaxed);
    dropBlock(m_block);
    m_block = other.m_block;
    return *this;
}

void EntityWeakHandle::reset(Entity* entity)
{
    dropBlock(m_block);
    m_block = nullptr;
    if (!entity)
        return;
    // The entity holds one count on its block; each handle one more.
    std::atomic<uintptr_t>& holder = entity->weakHandleHolder();
    auto* block = reinterpret_cast<WeakHandleBlock*>(lockHolder(holder));
    if (!block)
    {
        void* memory = g_defaultAllocator.alloc(sizeof(WeakHandleBlock), alignof(WeakHandleBlock));
        if (!memory)
        {
            holder.store(0, std::memory_order_release);
            return;
        }
        block = new (memory) WeakHandleBlock();
        block->target.store(entity, std::memory_order_relaxed);
        block->count.store(1, std::memory_order_relaxed);
    }
    block->count.fetch_add(1, std::memory_order_relaxed);
    m_block = block;
    holder.store(reinterpret_cast<uintptr_t>(block), std::memory_order_release);
}

// ---- Bus peers ---------------------------------------------------------------------------------

uint8_t EntityBusPeer::connectToBus(EntityBus* bus, GameObjectData* data)
{
    if (!bus || !data)
        return 0;
    if (bus->realmPasses(data->m_isEventConnectionTarget))
        bus->connectEventTarget(data, this);
    return bus->connectPropertyTarget(data, this, data->m_isPropertyConnectionTarget);
}

void EntityBusPeer::disconnectFromBus(EntityBus* bus, GameObjectData* data)
{
    if (!bus || !data)
        return;
    bus->disconnectPropertyTarget(data, this, data->m_isPropertyConnectionTarget);
    if (bus->realmPasses(data->m_isEventConnectionTarget))
        bus->disconnectEventTarget(data, this);
}

// ---- Entity ------------------------------------------------------------------------------------

Entity::Entity(const EntityCreationInfo& info) : m_flags(info.flags)
{
    if (info.identity == 1)
        m_flags |= EntityFlag_HasUid;
    m_flags |= EntityFlag_WorldOwned;
}

Entity::~Entity()
{
    WeakHandleOwner::invalidate(m_weakHandleHolder);
}

void Entity::addBusAndDataRefs(EntityBus* bus, GameObjectData* data)
{
    if (data)
        data->addRef();
    if (bus)
        bus->addRef();
}

void Entity::releaseBusAndDataRefs(EntityBus* bus, GameObjectData* data)
{
    if (bus)
        EntityBus::release(bus);
    if (data)
        data->release();
}

void Entity::destroy(Entity* entity)
{
    if (!entity)
        return;
    entity->~Entity();
    globalRelease(entity);
}

uint8_t Entity::attachToBus(EntityBus* bus, GameObjectData* data)
{
    uint8_t result = 0;
    if (bus && data)
    {
        if (bus->realmPasses(data->m_isEventConnectionTarget))
            bus->connectEventTarget(data, this);
        result = bus->connectPropertyTarget(data, this, data->m_isPropertyConnectionTarget);
    }
    m_flags |= EntityFlag_Attached;
    return result;
}

void Entity::detachFromBus(EntityBus* bus, GameObjectData* data)
{
    if (!(m_flags & EntityFlag_Attached))
        return;
    if (bus && data)
    {
        bus->disconnectPropertyTarget(data, this, data->m_isPropertyConnectionTarget);
        if (bus->realmPasses(data->m_isEventConnectionTarget))
            bus->disconnectEventTarget(data, this);
    }
    m_flags &= ~EntityFlag_Attached;
}

bool Entity::sendEvent(int32_t eventId)
{
    EntityEvent event(eventId);
    return getBus()->sendEvent(getData(), event);
}

bool Entity::sendEventObject(EntityEvent& event)
{
    return getBus()->sendEvent(getData(), event);
}

bool Entity::sendEventWithId(int32_t eventId, EntityEvent& event)
{
    return getBus()->sendEventWithId(getData(), eventId, event);
}

namespace
{

// The table and key a bus's state answers (object, field) under.
PropertyConnectionTable* propertyTableFor(EntityBus* bus, DataContainer*& object)
{
    if (!bus)
        return nullptr;
    EntityPropertyContext context;
    bus->getPropertyContext(context);
    if (!context.state || !context.state->table())
        return nullptr;
    if (context.interfaceData && object == context.creationArgument)
        object = context.interfaceData;
    return context.state->table();
}

} // namespace

ListenerList* readBusProperty(EntityBus* bus, DataContainer* object, int32_t fieldId,
                              const void* initial, const TypeInfo* type, bool notify, bool create)
{
    PropertyConnectionTable* table = propertyTableFor(bus, object);
    PropertyValueRecord* record =
        table ? table->setValue(object, fieldId, initial, type, notify, create) : nullptr;
    return record ? &record->list : nullptr;
}

ListenerList* Entity::readProperty(DataContainer* object, int32_t fieldId, const void* initial,
                                   const TypeInfo* type, bool notify, bool create)
{
    return readBusProperty(getBus(), object, fieldId, initial, type, notify, create);
}

ListenerList* Entity::readPropertyValue(DataContainer* object, int32_t fieldId, void* reference,
                                        bool notify)
{
    PropertyConnectionTable* table = propertyTableFor(getBus(), object);
    PropertyValueRecord* record =
        table ? table->setValuePointer(object, fieldId, reference, notify) : nullptr;
    return record ? &record->list : nullptr;
}

void ParentChainCursor::init(EntityBus* bus, DataContainer* data)
{
    m_start = bus;
    m_data = data;
    m_root = bus;
    while (m_root && m_root->parent())
        m_root = m_root->parent();
    m_rootInterface = m_root ? m_root->getInterfaceData() : nullptr;
}

ListenerList* ParentChainCursor::readProperty(bool useStart, uint32_t fieldNameHash,
                                              const void* initial, const TypeInfo* type,
                                              bool notify, bool create) const
{
    return useStart ? readBusProperty(m_start, m_data, int32_t(fieldNameHash), initial, type,
                                      notify, create)
                    : readBusProperty(m_root, m_rootInterface, int32_t(fieldNameHash), initial,
                                      type, notify, create);
}

EntityUid* Entity::getBusContext(EntityUid* out) const
{
    static const EntityUid s_default{};
    EntityBus* bus = getBus();
    GameObjectData* data = getData();
    if (!(m_flags & EntityFlag_HasUid) || !bus || !data)
    {
        *out = s_default;
        return out;
    }
    RawMd5Buffer md5;
    auto feed = [&md5](uint16_t index)
    {
        const uint8_t bytes[2] = {uint8_t(index >> 8), uint8_t(index)};
        md5.writeBytes(bytes, 2);
    };
    feed(data->m_indexInBlueprint);
    for (EntityBus* b = bus; b->parent(); b = b->parent())
        if (GameObjectData* iface = b->getInterfaceData())
            feed(iface->m_indexInBlueprint);
    uint8_t digest[16];
    md5.digest(digest);
    out->m_id = uint32_t(digest[0]) | uint32_t(digest[1]) << 8 | uint32_t(digest[2]) << 16 |
                uint32_t(digest[3]) << 24;
    return out;
}

uint32_t Entity::initialiseOnce(const EntityInitInfo& info)
{
    if (m_flags & EntityFlag_Initialised)
        return m_flags;
    m_flags |= EntityFlag_Initialised | EntityFlag_WasInitialised;
    init(info);
    return m_flags;
}

bool Entity::deinitialise(EntityDeinitInfo& info)
{
    if ((m_flags & EntityFlag_Deinitialised) && !(m_flags & EntityFlag_Initialised))
        return true;
    m_flags |= EntityFlag_Deinitialised;
    if (m_flags & EntityFlag_DeferredDeinit)
    {
        deinitDeferred(info);
        return false;
    }
    deinit(info);
    m_flags &= ~EntityFlag_Initialised;
    return true;
}

// ---- Spatial entities --------------------------------------------------------------------------

LinearTransform* SpatialEntity::computeTransform(LinearTransform* out)
{
    GameObjectData* data = getData();
    if (!data || !data->getType()->isKindOf(&SpatialEntityData::s_typeInfo))
    {
        *out = LinearTransform::identity();
        return out;
    }
    auto* spatial = static_cast<SpatialEntityData*>(data);
    EntityBus* bus = getBus();
    if (!bus)
    {
        *out = spatial->getTransform(FieldValueLookup{});
        out->trans.w = 1.0f;
        return out;
    }
    EntityPropertyContext context;
    bus->getPropertyContext(context);
    const LinearTransform local = spatial->getTransform(context.lookup());
    LinearTransform parent;
    bus->getWorldTransform(&parent);
    *out = multiplyTransforms(local, parent);
    // An ordinary (unmarked) world transform: the translation row's fourth lane is 1, whatever
    // the fourth lanes the sums carried (the math library's identity holds 0 there).
    out->trans.w = 1.0f;
    return out;
}

void SpatialEntity::init(const EntityInitInfo& info)
{
    if (hasFlag(EntityFlag_SpatialA | EntityFlag_SpatialB))
        if (EntityWorld* world = EntityWorld::forRealm(info.realm))
            world->addSpatialEntity(this);
}

void SpatialEntity::deinit(EntityDeinitInfo& info)
{
    if (hasFlag(EntityFlag_SpatialA | EntityFlag_SpatialB))
        if (EntityWorld* world = EntityWorld::forRealm(info.realm))
            world->removeSpatialEntity(this);
}

} // namespace km

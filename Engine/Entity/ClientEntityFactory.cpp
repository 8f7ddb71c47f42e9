#include "Engine/Entity/ClientEntityFactory.h"

#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Entity/EntityBus.h"
#include "Engine/Entity/EntityData.h"
#include "Engine/Entity/EntityWorld.h"

namespace km
{

namespace
{

const EntityCreationInfo s_noCreationInfo{};

// The allocator entities of this owner come from.
Allocator* entityAllocatorOf(const EntityOwner* owner)
{
    Allocator* allocator = owner ? owner->allocator() : nullptr;
    return allocator ? allocator : &g_defaultAllocator;
}

} // namespace

void ClientEntityFactory::registerForType(const ClassInfo* runtimeType)
{
    if (EntityWorld* world = EntityWorld::forRealm(Realm_Client))
        world->setClassEntry(runtimeType, this);
}

Entity* ClientAllocatingEntityFactory::create(EntityCreationContext& context)
{
    GameObjectData* data = context.data;
    if (!data || !dataType() || !data->getType()->isKindOf(dataType()))
        return nullptr;
    auto& client = static_cast<ClientEntityCreationContext&>(context);
    Allocator* allocator = entityAllocatorOf(context.owner);
    void* memory = allocator->alloc(m_entitySize, 16);
    if (!memory)
        return nullptr;
    Entity* entity = m_construct(memory, client, data);
    entity->onCreate(context.info ? *context.info : s_noCreationInfo);
    if (context.world)
        context.world->addEntity(entity, entity->getBus());
    return entity;
}

void ClientAllocatingEntityFactory::destroyEntity(Entity* entity)
{
    if (!entity)
        return;
    // Read before the destructor: it may drop the last count of the bus.
    EntityBus* bus = entity->getBus();
    Allocator* allocator = entityAllocatorOf(bus ? bus->owner() : nullptr);
    entity->~Entity();
    allocator->free(entity);
}

} // namespace km

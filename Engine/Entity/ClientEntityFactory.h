// Client entity factories: one static factory per data class the client creates, on the client
// list (index 0). registerClass files the factory in the client entity world under the run-time
// class it makes, so the world's destruction reaches it. The allocating factory builds its
// client class from the owner's allocator (16-byte aligned), constructs it with the client
// creation context, attaches it (onCreate) and adds it to the context's world; destroyEntity
// returns the memory to that allocator. Factories of list 0 are handed a
// ClientEntityCreationContext.
#pragma once

#include "Engine/Entity/ClientGameEntity.h"
#include "Engine/Entity/EntityFactory.h"

#include <cstdint>
#include <new>

namespace km
{

class ClassInfo;
class GameObjectData;

class ClientEntityFactory : public EntityFactory
{
public:
    ClientEntityFactory(const ClassInfo* dataType, bool link)
        : EntityFactory(0, link), m_dataType(dataType)
    {
    }
    const ClassInfo* dataType() const { return m_dataType; }
    // Files this factory in the client entity world under the run-time class.
    void registerForType(const ClassInfo* runtimeType);

private:
    const ClassInfo* m_dataType;
};

class ClientAllocatingEntityFactory : public ClientEntityFactory
{
public:
    using ConstructFunction = Entity* (*)(void* memory, const ClientEntityCreationContext& context,
                                          GameObjectData* data);

    ClientAllocatingEntityFactory(const ClassInfo* dataType, const ClassInfo* entityType,
                                  uint32_t entitySize, ConstructFunction construct, bool link)
        : ClientEntityFactory(dataType, link), m_entityType(entityType), m_entitySize(entitySize),
          m_construct(construct)
    {
    }

    // Null when the context carries no data of the factory's data class, or without memory.
    Entity* create(EntityCreationContext& context) override;
    void destroyEntity(Entity* entity) override;
    void registerClass() override { registerForType(m_entityType); }

    const ClassInfo* entityType() const { return m_entityType; }
    uint32_t entitySize() const { return m_entitySize; }

private:
    const ClassInfo* m_entityType;
    uint32_t m_entitySize;
    ConstructFunction m_construct;
};

// The factory of client class E (constructed from the context and a D) for data class D.
template <class E, class D>
class ClientTypedEntityFactory final : public ClientAllocatingEntityFactory
{
public:
    explicit ClientTypedEntityFactory(bool link = true)
        : ClientAllocatingEntityFactory(&D::s_typeInfo, &E::s_typeInfo, uint32_t(sizeof(E)),
                                        &construct, link)
    {
    }

private:
    static Entity* construct(void* memory, const ClientEntityCreationContext& context,
                             GameObjectData* data)
    {
        return new (memory) E(context, static_cast<D*>(data));
    }
};

} // namespace km

// Small fixtures for the entity tests: test entity classes, a world with counted spatial calls,
// owners over the default heap and helpers that make data objects.
#pragma once

#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Entity/BusTables.h"
#include "Engine/Entity/EntityBus.h"
#include "Engine/Entity/EntityFactory.h"
#include "Engine/Entity/EntityWorld.h"

#include <functional>
#include <new>
#include <string>
#include <vector>

namespace km
{

KM_DECLARE_REFLECTION_MODULE(EntityTest)

class TestEntity : public TypedEntity<Entity>
{
    KM_REFLECTED_CLASS(TestEntity)
public:
    TestEntity(const EntityCreationInfo& info, GameObjectData* data) : TypedEntity(info, data) {}

    void onEvent(EntityEvent& event) override { events.push_back(event.m_id); }
    bool wantsPropertyChanges() const override { return wants; }
    void onPropertyChanged(const PropertyChangeEvent* event) override
    {
        propertyChanges.push_back(event->userData);
    }
    void init(const EntityInitInfo& info) override
    {
        ++inits;
        TypedEntity::init(info);
    }
    void deinit(EntityDeinitInfo& info) override
    {
        ++deinits;
        if (onDeinit)
            onDeinit(this);
        info.callback = callback;
        info.argument = argument;
        TypedEntity::deinit(info);
    }
    void deinitDeferred(EntityDeinitInfo& info) override
    {
        ++deferredDeinits;
        (void)info;
    }
    void prepareDestroy() override
    {
        if (log)
            log->push_back("prepare " + name);
    }
    ~TestEntity() override
    {
        if (log)
            log->push_back("destroy " + name);
    }

    std::vector<int32_t> events;
    bool wants = false;
    std::vector<uintptr_t> propertyChanges;
    int inits = 0;
    int deinits = 0;
    int deferredDeinits = 0;
    EntityDestroyCallback callback = nullptr;
    void* argument = nullptr;
    std::vector<std::string>* log = nullptr;
    std::string name;
    std::function<void(TestEntity*)> onDeinit;
};

class TestChildEntity : public TestEntity
{
    KM_REFLECTED_CLASS(TestChildEntity)
public:
    using TestEntity::TestEntity;
};

class OtherEntity : public TypedEntity<Entity>
{
    KM_REFLECTED_CLASS(OtherEntity)
public:
    using TypedEntity::TypedEntity;
};

class TestWorld final : public EntityWorld
{
public:
    using EntityWorld::EntityWorld;
    void addSpatialEntity(Entity*) override { ++spatialAdds; }
    void removeSpatialEntity(Entity*) override { ++spatialRemoves; }
    void updateSpatialEntity(Entity*) override {}
    int spatialAdds = 0;
    int spatialRemoves = 0;
};

template <class T> T* makeData()
{
    T* object = static_cast<T*>(T::s_typeInfo.createInstance(true, false, nullptr, nullptr));
    object->addRef();
    return object;
}

template <class E = TestEntity>
E* newEntity(EntityBus* bus, GameObjectData* data, uint32_t flags = 0, uint32_t identity = 0)
{
    EntityCreationInfo info;
    info.bus = bus;
    info.hasBus = bus ? 1 : 0;
    info.flags = flags;
    info.identity = identity;
    void* memory = g_defaultAllocator.alloc(sizeof(E), 16);
    E* entity = new (memory) E(info, data);
    entity->onCreate(info);
    return entity;
}

inline EntityOwner* newOwner(uint32_t realm, EntityOwner* parent = nullptr)
{
    return EntityOwner::create("test", parent, &g_defaultAllocator, &g_defaultAllocator, realm);
}

} // namespace km

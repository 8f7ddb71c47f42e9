// Entity factories: one static object per creatable entity class and realm, linked at start-up
// at the head of its realm's list (index 0 client, 1 server). Lists are iterated from the most
// recently linked factory to the first linked one. Factories are linked and unlinked by static
// initialisers and at exit, on one thread; nothing here locks.
#pragma once

#include <cstdint>

namespace km
{

class Entity;
class EntityBus;
class EntityOwner;
class EntityWorld;
class GameObjectData;
struct EntityCreationInfo;

// What a factory's create receives (the level code adds its own fields by deriving).
struct EntityCreationContext
{
    EntityCreationInfo* info = nullptr;
    GameObjectData* data = nullptr;
    EntityOwner* owner = nullptr;
    EntityWorld* world = nullptr;
};

namespace game
{
class ClientEntityFactory;
}

class EntityFactory
{
public:
    static constexpr uint32_t kListCount = 2;

    EntityFactory(uint32_t listIndex, bool link);
    virtual ~EntityFactory();
    EntityFactory(const EntityFactory&) = delete;
    EntityFactory& operator=(const EntityFactory&) = delete;

    // Runs the entity's deleting destructor; nothing for null.
    virtual void destroyEntity(Entity* entity);
    virtual void registerClass() {}
    virtual void unregisterClass() {}
    virtual void hook() {}
    // Creates, constructs, attaches (onCreate) and hands the entity to the context; null when
    // this realm does not create it or there is no memory.
    virtual Entity* create(EntityCreationContext& context) = 0;
    // The client runtime's factories answer themselves; any other factory null.
    virtual game::ClientEntityFactory* asClientFactory() { return nullptr; }

    void link();
    void unlink();
    bool linked() const { return m_linked != 0; }
    uint32_t listIndex() const { return m_listIndex; }
    EntityFactory* previous() const { return m_previous; }

    static EntityFactory* listHead(uint32_t listIndex);
    static EntityFactory* next(const EntityFactory* factory) { return factory->m_next; }
    // registerClass (unregisterClass) on every factory of the list, in list order.
    static void registerAll(uint32_t listIndex);
    static void unregisterAll(uint32_t listIndex);

private:
    EntityFactory* m_previous = nullptr;
    EntityFactory* m_next = nullptr;
    uint32_t m_listIndex;
    uint8_t m_linked = 0;
};

} // namespace km

// The registry of a realm's live entities. Entities are filed per (reflected class, owner) in
// collections: positions [0, top) hold the enabled entities, [top, end) the disabled ones, so
// iterating enabled entities touches no disabled ones and enabling or disabling is a swap. The
// collections of one class form a chain whose head is the class's entry in the per-class table;
// that table covers the class ids of Entity and all its descendants, which are consecutive
// because class ids are given depth first. The world runs destruction: deinitialise, remove, and
// hand the entity to its factory once its completion callback (if any) answers true.
//
// Each realm has one world (client at index 0, server at 1); it and its owners are used by the
// realm's thread only. Entities added, removed, enabled or disabled during an iteration move by
// swaps, so they may be skipped or seen twice.
#pragma once

#include "Engine/Core/Container/ContainerAllocator.h"
#include "Engine/Entity/Entity.h"
#include "External/Qv/qvstl/Vector.h"

#include <cstdint>

namespace km
{

class Allocator;
class ClassInfo;
class EntityFactory;
class EntityOwner;
class EntityWorld;

struct EntityCollection
{
    explicit EntityCollection(Allocator* allocator, EntityOwner* owner)
        : entities(ContainerAllocator(allocator)), allocator(allocator), owner(owner)
    {
    }

    uint32_t size() const { return uint32_t(entities.size()); }
    // Removes the entity from its part (enabled when wasEnabled) keeping both parts contiguous;
    // false when it is not there.
    bool remove(Entity* entity, bool wasEnabled);
    // Appends the entity to the enabled or the disabled part.
    void add(Entity* entity, bool enabled);

    qvstl::vector<Entity*, ContainerAllocator> entities;
    Allocator* allocator;
    EntityOwner* owner;
    EntityCollection* previous = nullptr;
    EntityCollection* next = nullptr;
    uint32_t top = 0;
    uint32_t classIndex = 0;
};

// An owner's answer for a class when it shuts down in slices.
enum ShutdownAnswer : int32_t
{
    Shutdown_WithOthers = 0,
    Shutdown_AllAtOnce = 1,
    Shutdown_OnePerStep = 2,
};
using ShutdownClassTest = int32_t (*)(void* argument, const ClassInfo* type);

// The owner of the buses and collections of one level or sub-level. Counted: its creator holds
// one count, every live bus and every child owner one more; the release to 0 destroys it.
class EntityOwner
{
public:
    // A new owner from allocator (which also serves its entities, buses and collections), with
    // one count for the caller; null without memory.
    static EntityOwner* create(const char* name, EntityOwner* parent, Allocator* allocator,
                               Allocator* partAllocator, uint32_t realm);
    void addRef() { ++m_count; }
    void release();

    Allocator* allocator() const { return m_allocator; }
    Allocator* partAllocator() const { return m_partAllocator; }
    uint32_t realm() const { return m_realm; }
    uint32_t count() const { return m_count; }
    uint32_t liveBusCount() const { return m_liveBuses; }
    void busCreated();
    void busDestroyed();
    bool stopping() const { return m_stopping; }
    bool stopped() const { return m_stopped; }
    void setStopped() { m_stopped = true; }
    EntityOwner* parent() const { return m_parent; }
    EntityOwner* firstChild() const { return m_firstChild; }
    EntityOwner* nextSibling() const { return m_nextSibling; }
    const char* name() const { return m_name; }
    // The resource compartment whose content the owner holds (216: none).
    int32_t compartment() const { return m_compartment; }
    void setCompartment(int32_t compartment) { m_compartment = compartment; }
    DataContainer* dataObject() const { return m_dataObject; }
    // On the client the data object is entered in the client bus table's owner map.
    void setDataObject(DataContainer* dataObject);

    EntityCollection* createCollection();
    void freeCollection(EntityCollection* collection);
    uint32_t collectionCount() const { return uint32_t(m_collections.size()); }
    void removeCollection(EntityCollection* collection);

    void recordDestroyedUid(const Entity* entity);
    uint32_t destroyedUidCount() const { return uint32_t(m_destroyedUids.size()); }
    EntityUid destroyedUidAt(uint32_t i) const { return m_destroyedUids[i]; }

    // Shutdown in slices: beginShutdown, then shutdownStep once per frame until it answers true.
    void beginShutdown(void* argument, ShutdownClassTest classTest);
    bool shutdownStep();
    // Unlinks every collection (list and queue) from its class chain and frees it; clears the
    // stopping flag.
    void releaseCollections();

private:
    friend class EntityWorld;

    EntityOwner(const char* name, EntityOwner* parent, Allocator* self, Allocator* allocator,
                Allocator* partAllocator, uint32_t realm);
    ~EntityOwner();
    int32_t classAnswer(const EntityCollection* collection) const;

    char m_name[64] = {};
    Allocator* m_self;
    Allocator* m_allocator;
    Allocator* m_partAllocator;
    uint32_t m_realm;
    uint32_t m_count = 1;
    uint32_t m_liveBuses = 0;
    int32_t m_compartment = 216;
    bool m_stopping = false;
    bool m_stopped = false;
    DataContainer* m_dataObject = nullptr;
    EntityOwner* m_parent;
    EntityOwner* m_firstChild = nullptr;
    EntityOwner* m_nextSibling = nullptr;
    qvstl::vector<EntityCollection*, ContainerAllocator> m_collections;
    qvstl::vector<EntityCollection*, ContainerAllocator> m_queue; // front first
    ShutdownClassTest m_classTest = nullptr;
    void* m_classTestArgument = nullptr;
    qvstl::vector<EntityUid, ContainerAllocator> m_destroyedUids;
};

struct PendingDestruction
{
    Entity* entity;
    EntityDestroyCallback callback;
    EntityFactory* factory;
    void* argument;
};

struct EntityClassEntry
{
    EntityCollection* first = nullptr;
    EntityFactory* factory = nullptr;
};

// Walks the collections of one class (or a class range), enabled entities only when asked.
class EntityIterator
{
public:
    Entity* next();

protected:
    friend class EntityWorld;
    bool advanceCollection();
    void startCollection(EntityCollection* collection);

    EntityClassEntry* m_table = nullptr;
    EntityCollection* m_collection = nullptr;
    uint32_t m_classIndex = 0;
    uint32_t m_endClassIndex = 0;
    uint32_t m_position = 0;
    uint32_t m_limit = 0;
    bool m_enabledOnly = false;
};

class EntityRangeIterator : public EntityIterator
{
public:
    Entity* next();
};

class EntityWorld
{
public:
    EntityWorld(EntityOwner* rootOwner, uintptr_t word0, uintptr_t word1);
    virtual ~EntityWorld();
    EntityWorld(const EntityWorld&) = delete;
    EntityWorld& operator=(const EntityWorld&) = delete;

    virtual void addSpatialEntity(Entity* entity) = 0;
    virtual void removeSpatialEntity(Entity* entity) = 0;
    virtual void updateSpatialEntity(Entity* entity) = 0;
    // Hands every pending entity whose callback answers true (or that has none) to its factory;
    // the others stay pending for the next call.
    virtual void processPendingDestructions();

    // The world of a realm index (0 client, 1 server), or null.
    static EntityWorld* forRealm(uint32_t realm);

    void setClassEntry(const ClassInfo* type, EntityFactory* factory);
    void addEntity(Entity* entity, EntityBus* bus);
    void removeEntity(Entity* entity, EntityBus* bus, bool destroy);
    // Removes and queues up to maximum entities of the collection (-1: all; 0: nothing); an
    // emptied collection is unlinked and freed. Answers how many were removed.
    // freed (when given) tells whether the collection was freed.
    int32_t destroyCollection(EntityCollection* collection, int32_t maximum, bool* freed = nullptr);
    void destroyCollections(EntityCollection* const* collections, uint32_t count);
    void destroyAll();
    bool forEachEntity(bool (*function)(Entity* entity, void* argument), void* argument);

    void beginClassIteration(const ClassInfo* type, EntityIterator& iterator, bool enabledOnly);
    void beginClassRangeIteration(const ClassInfo* type, EntityRangeIterator& iterator,
                                  bool enabledOnly);

    bool shuttingDown() const { return m_shuttingDown; }
    uint32_t realm() const { return m_realm; }
    uint32_t pendingCount() const { return uint32_t(m_pending.size()); }
    EntityOwner* rootOwner() const { return m_rootOwner; }
    // The collection of (class, owner), or null.
    EntityCollection* findCollection(const ClassInfo* type, const EntityOwner* owner) const;
    void unlinkCollection(EntityCollection* collection);

private:
    friend class Entity;
    friend class EntityOwner;

    EntityClassEntry* entryOf(const ClassInfo* type);
    EntityCollection* findOrCreateCollection(const ClassInfo* type, EntityOwner* owner);
    void destroyNow(const PendingDestruction& record);

    uintptr_t m_words[2];
    qvstl::fixed_vector<PendingDestruction, 128, true, ContainerAllocator> m_pending;
    qvstl::vector<EntityClassEntry, ContainerAllocator> m_classes;
    Allocator* m_allocator;
    EntityOwner* m_rootOwner;
    uint16_t m_firstClassId;
    uint32_t m_realm;
    bool m_shuttingDown = false;
};

// Destruction requests of one realm.
struct EntityRealm
{
    uint32_t index; // 0 client, 1 server

    // Nothing for null or while the world shuts down; without force also nothing while the
    // entity's bus owner is stopping or stopped.
    void destroyEntity(Entity* entity, bool force) const;
};

} // namespace km

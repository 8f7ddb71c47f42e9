// The entity world: collections per (class, owner), enabling and disabling, removal and
// destruction, owners and their sliced shutdown, class iteration.
#include "Engine/Entity/EntityWorld.h"

#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Entity/BusTables.h"
#include "Engine/Entity/EntityBus.h"
#include "Engine/Entity/EntityFactory.h"

#include <cstring>
#include <new>

namespace km
{

namespace
{

EntityWorld* s_worlds[2] = {};

template <class V, class T> void eraseValue(V& vector, T value)
{
    for (auto it = vector.begin(); it != vector.end(); ++it)
        if (*it == value)
        {
            vector.erase(it);
            return;
        }
}

EntityOwner* ownerOf(EntityBus* bus, EntityOwner* fallback)
{
    return bus ? bus->owner() : fallback;
}

} // namespace

// ---- Collections -------------------------------------------------------------------------------

void EntityCollection::add(Entity* entity, bool enabled)
{
    entities.push_back(entity);
    if (enabled)
    {
        std::swap(entities[top], entities.back());
        ++top;
    }
}

bool EntityCollection::remove(Entity* entity, bool wasEnabled)
{
    const uint32_t n = size();
    if (wasEnabled)
    {
        for (uint32_t i = 0; i < top; ++i)
            if (entities[i] == entity)
            {
                entities[i] = entities[top - 1];
                entities[top - 1] = entities[n - 1];
                entities.pop_back();
                --top;
                return true;
            }
        return false;
    }
    for (uint32_t i = top; i < n; ++i)
        if (entities[i] == entity)
        {
            entities[i] = entities[n - 1];
            entities.pop_back();
            return true;
        }
    return false;
}

// ---- Owners ------------------------------------------------------------------------------------

EntityOwner* EntityOwner::create(const char* name, EntityOwner* parent, Allocator* allocator,
                                 Allocator* partAllocator, uint32_t realm)
{
    void* memory = allocator->alloc(sizeof(EntityOwner), 16);
    return memory ? new (memory)
                        EntityOwner(name, parent, allocator, allocator, partAllocator, realm)
                  : nullptr;
}

EntityOwner::EntityOwner(const char* name, EntityOwner* parent, Allocator* self,
                         Allocator* allocator, Allocator* partAllocator, uint32_t realm)
    : m_self(self), m_allocator(allocator), m_partAllocator(partAllocator), m_realm(realm),
      m_parent(parent), m_collections(ContainerAllocator(allocator)),
      m_queue(ContainerAllocator(allocator)), m_destroyedUids(ContainerAllocator(allocator))
{
    if (name)
        std::strncpy(m_name, name, sizeof(m_name) - 1);
    if (m_parent)
    {
        m_parent->addRef();
        m_nextSibling = m_parent->m_firstChild;
        m_parent->m_firstChild = this;
    }
}

EntityOwner::~EntityOwner()
{
    releaseCollections();
    if (m_realm == Realm_Client && m_dataObject)
        ClientBusTable::instance().unregisterOwner(m_dataObject);
    if (m_parent)
    {
        EntityOwner** link = &m_parent->m_firstChild;
        while (*link && *link != this)
            link = &(*link)->m_nextSibling;
        if (*link)
            *link = m_nextSibling;
        m_parent->release();
    }
}

void EntityOwner::release()
{
    if (--m_count != 0)
        return;
    Allocator* self = m_self;
    this->~EntityOwner();
    self->free(this);
}

void EntityOwner::busCreated()
{
    ++m_liveBuses;
    addRef();
}

void EntityOwner::busDestroyed()
{
    --m_liveBuses;
    release();
}

void EntityOwner::setDataObject(DataContainer* dataObject)
{
    if (m_realm == Realm_Client)
    {
        if (m_dataObject)
            ClientBusTable::instance().unregisterOwner(m_dataObject);
        if (dataObject)
            ClientBusTable::instance().registerOwner(dataObject, this);
    }
    m_dataObject = dataObject;
}

EntityCollection* EntityOwner::createCollection()
{
    void* memory = m_allocator->alloc(sizeof(EntityCollection), 16);
    if (!memory)
        return nullptr;
    auto* collection = new (memory) EntityCollection(m_allocator, this);
    m_collections.push_back(collection);
    return collection;
}

void EntityOwner::freeCollection(EntityCollection* collection)
{
    collection->~EntityCollection();
    m_allocator->free(collection);
}

void EntityOwner::removeCollection(EntityCollection* collection)
{
    eraseValue(m_collections, collection);
    eraseValue(m_queue, collection);
}

void EntityOwner::recordDestroyedUid(const Entity* entity)
{
    EntityUid uid;
    entity->getBusContext(&uid);
    m_destroyedUids.push_back(uid);
}

int32_t EntityOwner::classAnswer(const EntityCollection* collection) const
{
    if (!m_classTest || collection->size() == 0)
        return Shutdown_WithOthers;
    return m_classTest(m_classTestArgument, collection->entities[0]->getType());
}

void EntityOwner::beginShutdown(void* argument, ShutdownClassTest classTest)
{
    EntityWorld* world = EntityWorld::forRealm(m_realm);
    if (!world || world->shuttingDown())
        return;
    if (m_collections.empty() || (!argument && !classTest))
    {
        m_stopped = true;
        qvstl::vector<EntityCollection*, ContainerAllocator> all(m_collections);
        world->destroyCollections(all.data(), uint32_t(all.size()));
        return;
    }
    m_stopping = true;
    m_classTest = classTest;
    m_classTestArgument = argument;
    m_queue.clear();
    for (EntityCollection* c : m_collections)
        if (classAnswer(c) != Shutdown_WithOthers)
            m_queue.push_back(c);
    for (EntityCollection* c : m_collections)
        if (classAnswer(c) == Shutdown_WithOthers)
            m_queue.push_back(c);
    m_collections.clear();
    shutdownStep();
}

bool EntityOwner::shutdownStep()
{
    EntityWorld* world = EntityWorld::forRealm(m_realm);
    if (!world || world->shuttingDown())
        return true;
    if (!m_stopping)
        return m_stopped;
    if (!m_queue.empty())
    {
        EntityCollection* front = m_queue.front();
        if (front->size() == 0 || classAnswer(front) == Shutdown_WithOthers)
        {
            qvstl::vector<EntityCollection*, ContainerAllocator> batch{
                ContainerAllocator(m_allocator)};
            while (!m_queue.empty() &&
                   (m_queue.front()->size() == 0 || classAnswer(m_queue.front()) == 0))
            {
                batch.push_back(m_queue.front());
                m_queue.erase(m_queue.begin());
            }
            // The survivors (entities that defer their destruction) go back to the front.
            for (EntityCollection* c : batch)
            {
                bool freed = false;
                world->destroyCollection(c, -1, &freed);
                if (!freed)
                    m_queue.insert(m_queue.begin(), c);
            }
        }
        else
        {
            const int32_t answer = classAnswer(front);
            m_queue.erase(m_queue.begin());
            bool freed = false;
            world->destroyCollection(front, answer == Shutdown_OnePerStep ? 1 : -1, &freed);
            if (!freed)
                m_queue.insert(m_queue.begin(), front);
        }
    }
    if (m_queue.empty())
    {
        m_stopping = false;
        m_stopped = true;
        return true;
    }
    return false;
}

void EntityOwner::releaseCollections()
{
    EntityWorld* world = EntityWorld::forRealm(m_realm);
    for (auto* list : {&m_collections, &m_queue})
    {
        for (EntityCollection* c : *list)
        {
            if (world)
                world->unlinkCollection(c);
            freeCollection(c);
        }
        list->clear();
    }
    m_stopping = false;
}

// ---- World -------------------------------------------------------------------------------------

EntityWorld::EntityWorld(EntityOwner* rootOwner, uintptr_t word0, uintptr_t word1)
    : m_words{word0, word1}, m_classes(ContainerAllocator(rootOwner->allocator())),
      m_allocator(rootOwner->allocator()), m_rootOwner(rootOwner), m_realm(rootOwner->realm())
{
    const ClassIdRange range = ClassIdRange::ofType(&Entity::s_typeInfo, true);
    m_firstClassId = uint16_t(range.first);
    m_classes.resize(range.last - range.first + 1);
    if (m_realm < 2)
        s_worlds[m_realm] = this;
}

EntityWorld::~EntityWorld()
{
    if (m_realm < 2 && s_worlds[m_realm] == this)
        s_worlds[m_realm] = nullptr;
}

EntityWorld* EntityWorld::forRealm(uint32_t realm)
{
    return realm < 2 ? s_worlds[realm] : nullptr;
}

EntityClassEntry* EntityWorld::entryOf(const ClassInfo* type)
{
    const uint32_t id = type->getClassId();
    if (id < m_firstClassId || id - m_firstClassId >= m_classes.size())
        return nullptr;
    return &m_classes[id - m_firstClassId];
}

void EntityWorld::setClassEntry(const ClassInfo* type, EntityFactory* factory)
{
    if (EntityClassEntry* entry = entryOf(type))
        entry->factory = factory;
}

EntityCollection* EntityWorld::findCollection(const ClassInfo* type, const EntityOwner* owner) const
{
    const EntityClassEntry* entry = const_cast<EntityWorld*>(this)->entryOf(type);
    for (EntityCollection* c = entry ? entry->first : nullptr; c; c = c->next)
        if (c->owner == owner)
            return c;
    return nullptr;
}

EntityCollection* EntityWorld::findOrCreateCollection(const ClassInfo* type, EntityOwner* owner)
{
    EntityClassEntry* entry = entryOf(type);
    if (!entry)
        return nullptr;
    for (EntityCollection* c = entry->first; c; c = c->next)
        if (c->owner == owner)
            return c;
    EntityCollection* c = owner->createCollection();
    if (!c)
        return nullptr;
    c->next = entry->first;
    if (entry->first)
        entry->first->previous = c;
    entry->first = c;
    c->classIndex = uint32_t(entry - m_classes.data());
    return c;
}

void EntityWorld::unlinkCollection(EntityCollection* collection)
{
    if (collection->previous)
        collection->previous->next = collection->next;
    else if (collection->classIndex < m_classes.size() &&
             m_classes[collection->classIndex].first == collection)
        m_classes[collection->classIndex].first = collection->next;
    if (collection->next)
        collection->next->previous = collection->previous;
    collection->previous = collection->next = nullptr;
}

void EntityWorld::addEntity(Entity* entity, EntityBus* bus)
{
    EntityCollection* c = findOrCreateCollection(entity->getType(), ownerOf(bus, m_rootOwner));
    if (!c)
        return;
    c->add(entity, entity->hasFlag(EntityFlag_Enabled));
    entity->setFlags(EntityFlag_InWorld);
}

void Entity::setEnabledInWorld(bool enabled)
{
    if (enabled == hasFlag(EntityFlag_Enabled))
        return;
    EntityWorld* world = EntityWorld::forRealm(realm());
    if (enabled)
        setFlags(EntityFlag_Enabled);
    else
        clearFlags(EntityFlag_Enabled);
    if (!hasFlag(EntityFlag_InWorld) || !world || (!enabled && world->shuttingDown()))
        return;
    EntityCollection* c = world->findCollection(getType(), ownerOf(getBus(), world->rootOwner()));
    if (!c)
        return;
    auto& v = c->entities;
    if (enabled)
    {
        for (uint32_t i = c->top; i < c->size(); ++i)
            if (v[i] == this)
            {
                std::swap(v[i], v[c->top]);
                ++c->top;
                return;
            }
        return;
    }
    for (uint32_t i = 0; i < c->top; ++i)
        if (v[i] == this)
        {
            std::swap(v[i], v[c->top - 1]);
            --c->top;
            return;
        }
}

void EntityWorld::removeEntity(Entity* entity, EntityBus* bus, bool destroy)
{
    if (m_shuttingDown && !destroy)
        return;
    EntityOwner* owner = ownerOf(bus, m_rootOwner);
    EntityCollection* c = findCollection(entity->getType(), owner);
    if (c && c->remove(entity, entity->hasFlag(EntityFlag_Enabled)))
    {
        entity->clearFlags(EntityFlag_InWorld);
        if (m_realm == Realm_Server && entity->hasFlag(EntityFlag_HasUid))
            owner->recordDestroyedUid(entity);
        if (!destroy)
            return;
        EntityDeinitInfo info{m_realm, nullptr, nullptr};
        if (entity->deinitialise(info))
        {
            EntityClassEntry* entry = entryOf(entity->getType());
            m_pending.push_back(PendingDestruction{
                entity, info.callback, entry ? entry->factory : nullptr, info.argument});
        }
        return;
    }
    if (destroy)
        return;
    for (uint32_t i = 0; i < m_pending.size(); ++i)
        if (m_pending[i].entity == entity)
        {
            m_pending[i] = m_pending.back();
            m_pending.pop_back();
            return;
        }
}

void EntityWorld::destroyNow(const PendingDestruction& record)
{
    record.entity->prepareDestroy();
    if (record.factory)
        record.factory->destroyEntity(record.entity);
    else
        Entity::destroy(record.entity);
}

void EntityWorld::processPendingDestructions()
{
    qvstl::vector<PendingDestruction, ContainerAllocator> kept{ContainerAllocator(m_allocator)};
    while (!m_pending.empty())
    {
        const PendingDestruction record = m_pending.back();
        m_pending.pop_back();
        if (!record.callback || record.callback(record.argument))
            destroyNow(record);
        else
            kept.push_back(record);
    }
    for (size_t i = kept.size(); i-- > 0;)
        m_pending.push_back(kept[i]);
}

int32_t EntityWorld::destroyCollection(EntityCollection* collection, int32_t maximum, bool* freed)
{
    if (freed)
        *freed = false;
    if (maximum == 0)
        return 0;
    EntityFactory* factory = collection->classIndex < m_classes.size()
                                 ? m_classes[collection->classIndex].factory
                                 : nullptr;
    m_pending.reserve(m_pending.size() + collection->size());
    int32_t removed = 0;
    uint32_t i = 0;
    while (i < collection->size())
    {
        Entity* e = collection->entities[i];
        if (!e->hasFlag(EntityFlag_WorldOwned))
        {
            ++i;
            continue;
        }
        EntityDeinitInfo info{m_realm, nullptr, nullptr};
        if (e->hasFlag(EntityFlag_DeferredDeinit) && !e->hasFlag(EntityFlag_Deinitialised))
        {
            e->setFlags(EntityFlag_Deinitialised);
            e->deinitDeferred(info);
            ++i;
            continue;
        }
        if (!(e->hasFlag(EntityFlag_Deinitialised) && !e->hasFlag(EntityFlag_Initialised)))
        {
            e->deinit(info);
            e->setFlags(EntityFlag_Deinitialised);
            e->clearFlags(EntityFlag_Initialised);
        }
        e->clearFlags(EntityFlag_InWorld);
        collection->remove(e, i < collection->top);
        m_pending.push_back(PendingDestruction{e, info.callback, factory, info.argument});
        ++removed;
        if (maximum > 0 && removed >= maximum)
            break;
    }
    if (collection->size() == 0)
    {
        unlinkCollection(collection);
        EntityOwner* owner = collection->owner;
        owner->removeCollection(collection);
        owner->freeCollection(collection);
        if (freed)
            *freed = true;
    }
    return removed;
}

void EntityWorld::destroyCollections(EntityCollection* const* collections, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        destroyCollection(collections[i], -1, nullptr);
}

namespace
{

void stopTree(EntityOwner* owner)
{
    owner->setStopped();
    for (EntityOwner* child = owner->firstChild(); child; child = child->nextSibling())
        stopTree(child);
}

void releaseTree(EntityOwner* owner)
{
    owner->releaseCollections();
    for (EntityOwner* child = owner->firstChild(); child; child = child->nextSibling())
        releaseTree(child);
}

} // namespace

void EntityWorld::destroyAll()
{
    m_shuttingDown = true;
    stopTree(m_rootOwner);
    while (!m_pending.empty())
    {
        const PendingDestruction record = m_pending.back();
        m_pending.pop_back();
        destroyNow(record);
    }
    for (EntityClassEntry& entry : m_classes)
        for (EntityCollection* c = entry.first; c; c = c->next)
            for (Entity* e : c->entities)
            {
                if (e->hasFlag(EntityFlag_Deinitialised) && !e->hasFlag(EntityFlag_Initialised))
                    continue;
                EntityDeinitInfo info{m_realm, nullptr, nullptr};
                e->setFlags(EntityFlag_Deinitialised);
                if (e->hasFlag(EntityFlag_DeferredDeinit))
                    e->deinitDeferred(info);
                else
                {
                    e->deinit(info);
                    e->clearFlags(EntityFlag_Initialised);
                }
            }
    for (EntityClassEntry& entry : m_classes)
        for (EntityCollection* c = entry.first; c; c = c->next)
        {
            for (Entity* e : c->entities)
            {
                e->clearFlags(EntityFlag_InWorld);
                destroyNow(PendingDestruction{e, nullptr, entry.factory, nullptr});
            }
            c->entities.clear();
            c->top = 0;
        }
    releaseTree(m_rootOwner);
}

bool EntityWorld::forEachEntity(bool (*function)(Entity* entity, void* argument), void* argument)
{
    for (EntityClassEntry& entry : m_classes)
        for (EntityCollection* c = entry.first; c; c = c->next)
            for (uint32_t i = 0; i < c->size(); ++i)
                if (!function(c->entities[i], argument))
                    return false;
    return true;
}

// ---- Iteration ---------------------------------------------------------------------------------

void EntityIterator::startCollection(EntityCollection* collection)
{
    m_collection = collection;
    m_position = 0;
    m_limit = collection ? (m_enabledOnly ? collection->top : collection->size()) : 0;
}

Entity* EntityIterator::next()
{
    while (m_collection)
    {
        if (m_position < m_limit && m_position < m_collection->size())
            return m_collection->entities[m_position++];
        startCollection(m_collection->next);
    }
    return nullptr;
}

Entity* EntityRangeIterator::next()
{
    for (;;)
    {
        if (Entity* e = EntityIterator::next())
            return e;
        if (m_classIndex + 1 >= m_endClassIndex)
            return nullptr;
        ++m_classIndex;
        startCollection(m_table[m_classIndex].first);
    }
}

void EntityWorld::beginClassIteration(const ClassInfo* type, EntityIterator& iterator,
                                      bool enabledOnly)
{
    iterator = EntityIterator{};
    iterator.m_enabledOnly = enabledOnly;
    EntityClassEntry* entry = entryOf(type);
    if (!entry)
        return;
    iterator.m_table = m_classes.data();
    iterator.m_classIndex = uint32_t(entry - m_classes.data());
    iterator.m_endClassIndex = iterator.m_classIndex + 1;
    iterator.startCollection(entry->first);
}

void EntityWorld::beginClassRangeIteration(const ClassInfo* type, EntityRangeIterator& iterator,
                                           bool enabledOnly)
{
    beginClassIteration(type, iterator, enabledOnly);
    if (!iterator.m_table)
        return;
    const uint32_t last = type->getLastDescendantId();
    uint32_t end = last - m_firstClassId + 1;
    if (end > m_classes.size())
        end = uint32_t(m_classes.size());
    iterator.m_endClassIndex = end;
}

// ---- Realms ------------------------------------------------------------------------------------

void EntityRealm::destroyEntity(Entity* entity, bool force) const
{
    EntityWorld* world = EntityWorld::forRealm(index);
    if (!entity || !world || world->shuttingDown())
        return;
    EntityBus* bus = entity->getBus();
    EntityOwner* owner = ownerOf(bus, world->rootOwner());
    if (!force && (owner->stopping() || owner->stopped()))
        return;
    world->removeEntity(entity, bus, true);
}

} // namespace km

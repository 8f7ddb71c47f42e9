#include "BlueprintBundleManager.h"

#include "BlueprintBundleCatalogue.h"

#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Resource/ResourceManager.h"
#include "Engine/Entity/BlueprintData.h"
#include "Engine/Entity/EntityBus.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Entity/NetworkIdRegistry.h"

#include <cstring>
#include <new>

namespace km
{

// ---- Assets ------------------------------------------------------------------------------------

BlueprintBundle*
ResourceManagerBlueprintBundleAssets::findBlueprintBundle(const char* partitionName,
                                                          int32_t compartment)
{
    if (!m_resources || !partitionName || compartment == kNoBundleCompartment)
        return nullptr;
    DataContainer* primary = m_resources->findPartitionPrimaryInstance(compartment, partitionName);
    if (!primary || !primary->getType()->isKindOf(&BlueprintBundle::s_typeInfo))
        return nullptr;
    return static_cast<BlueprintBundle*>(primary);
}

// ---- Pooled lists ------------------------------------------------------------------------------

template <class T, uint32_t PoolSize>
PooledList<T, PoolSize>::PooledList(Allocator* allocator)
    : m_allocator(allocator ? allocator : &g_defaultAllocator)
{
    // Thread the pool's slots into the free list (raw storage; nodes are built on use).
    for (uint32_t i = PoolSize; i-- > 0;)
    {
        Node* slot = reinterpret_cast<Node*>(m_pool[i]);
        std::memcpy(static_cast<void*>(&m_pool[i][0]), &m_free, sizeof(Node*));
        m_free = slot;
    }
}

template <class T, uint32_t PoolSize>
typename PooledList<T, PoolSize>::Node* PooledList<T, PoolSize>::pushBack()
{
    void* memory;
    bool pooled = m_free != nullptr;
    if (pooled)
    {
        memory = m_free;
        std::memcpy(&m_free, memory, sizeof(Node*));
    }
    else
    {
        memory = m_allocator->alloc(uint32_t(sizeof(Node)), uint32_t(alignof(Node)));
        if (!memory)
            return nullptr;
    }
    Node* node = new (memory) Node();
    node->pooled = pooled;
    node->previous = m_tail;
    if (m_tail)
        m_tail->next = node;
    else
        m_head = node;
    m_tail = node;
    ++m_size;
    return node;
}

template <class T, uint32_t PoolSize> void PooledList<T, PoolSize>::remove(Node* node)
{
    (node->previous ? node->previous->next : m_head) = node->next;
    (node->next ? node->next->previous : m_tail) = node->previous;
    --m_size;
    const bool pooled = node->pooled;
    node->~Node();
    if (pooled)
    {
        std::memcpy(static_cast<void*>(node), &m_free, sizeof(Node*));
        m_free = node;
    }
    else
        m_allocator->free(node);
}

template <class T, uint32_t PoolSize> void PooledList<T, PoolSize>::clear()
{
    while (m_head)
        remove(m_head);
}

template class PooledList<BlueprintBundleRequest, BlueprintBundleManager::kRequestPoolSize>;
template class PooledList<LoadedBlueprintBundle, BlueprintBundleManager::kEntryPoolSize>;

// ---- Counted references ------------------------------------------------------------------------

void LevelOwnerRef::assign(EntityOwner* owner)
{
    if (owner)
        owner->addRef();
    EntityOwner* old = m_owner;
    m_owner = owner;
    if (old)
        old->release();
}

void BusHold::assign(EntityBus* bus)
{
    if (bus)
        bus->addRef();
    EntityBus* old = m_bus;
    m_bus = bus;
    EntityBus::release(old);
}

// ---- Listeners ---------------------------------------------------------------------------------

void BlueprintBundleManager::LoadListener::onRequested(uint32_t, const char* name,
                                                       int32_t compartment)
{
    m_manager->onBundleRequested(compartment, name);
}

void BlueprintBundleManager::LoadListener::onFinished(uint32_t, const char* name,
                                                      int32_t compartment, bool)
{
    m_manager->onBundleEvent(name, compartment, true);
}

void BlueprintBundleManager::UnloadListener::onFinished(uint32_t, const char* name,
                                                        int32_t compartment, bool)
{
    m_manager->onCompartmentReleased(compartment);
    m_manager->onBundleEvent(name, compartment, false);
}

// ---- Manager -----------------------------------------------------------------------------------

BlueprintBundleManager::BlueprintBundleManager(int32_t realm, IBundleManager* bundleLoader,
                                               BlueprintBundleCatalogue* catalogue,
                                               BlueprintBundleAssets* assets, Allocator* allocator)
    : m_allocator(allocator), m_loaded(allocator), m_requests(allocator), m_realm(realm),
      m_catalogue(catalogue), m_bundleLoader(bundleLoader), m_assets(assets)
{
}

BlueprintBundleManager::~BlueprintBundleManager()
{
    m_requests.clear();
    m_loaded.clear();
    m_releasing.assign(nullptr);
}

void BlueprintBundleManager::onLoadRequested(const char*, int32_t, const char*, EntityBus* bus)
{
    EntityBus::release(bus);
}

void BlueprintBundleManager::onCompartmentReleased(int32_t compartment)
{
    if (compartment != kNoBundleCompartment)
        NetworkIdRegistry::instance().releaseCompartment(uint32_t(compartment));
}

void BlueprintBundleManager::onBundleEvent(const char*, int32_t, bool)
{
    m_loaderBusy = false;
}

void BlueprintBundleManager::onBundleRequested(int32_t, const char* name)
{
    RequestList::Node* head = m_requests.front();
    if (m_processing && head && name && std::strcmp(head->value.name.c_str(), name) == 0)
        head->value.callback.call(name, BlueprintBundleOutcome_LoadStarted);
}

bool BlueprintBundleManager::getCurrentRequest(CString* name, int32_t* kind, int32_t* requestKind,
                                               int32_t* parentCompartment, LevelOwnerRef* owner)
{
    RequestList::Node* head = m_requests.front();
    const bool current = m_processing && head;
    if (name)
        name->assign(current ? head->value.name.c_str() : "");
    if (kind)
        *kind = current ? int32_t(realmKind()) : -1;
    if (requestKind)
        *requestKind = current ? head->value.kind : -1;
    if (parentCompartment)
        *parentCompartment = current ? head->value.parentCompartment : kNoBundleCompartment;
    if (owner)
        owner->assign(current ? m_releasing.get() : nullptr);
    return current;
}

uint32_t BlueprintBundleManager::requestBundleLoad(const char* name, uint32_t kind,
                                                   BundleListener* listener,
                                                   int32_t parentCompartment, int32_t priority)
{
    return m_bundleLoader->load(name, kind, false, 0, listener, parentCompartment, priority);
}

void BlueprintBundleManager::requestBundleRelease(const char* name, uint32_t kind,
                                                  BundleListener* listener)
{
    m_bundleLoader->releaseByName(name, kind, listener);
}

bool BlueprintBundleManager::enqueue(int32_t kind, const char* name, EntityBus* bus, void* context,
                                     BlueprintBundleCallbackFunction function)
{
    if (!name || std::strlen(name) > kMaxBundleNameLength)
        return false;
    RequestList::Node* node = m_requests.pushBack();
    if (!node)
        return false;
    node->value.kind = kind;
    node->value.name.assign(name);
    node->value.bus.assign(bus);
    node->value.callback.function = function;
    node->value.callback.context = context;
    return true;
}

bool BlueprintBundleManager::requestLoad(const char* name, EntityBus* bus, void* context,
                                         BlueprintBundleCallbackFunction function)
{
    return enqueue(BlueprintBundleRequest_Load, name, bus, context, function);
}

bool BlueprintBundleManager::requestUnload(const char* name, void* context,
                                           BlueprintBundleCallbackFunction function)
{
    return enqueue(BlueprintBundleRequest_Unload, name, nullptr, context, function);
}

bool BlueprintBundleManager::cancelLoad(const char* name, uint32_t, void* context,
                                        BlueprintBundleCallbackFunction function, bool detach)
{
    if (!context && !function)
        return false;
    for (RequestList::Node* node = m_requests.front(); node; node = node->next)
    {
        BlueprintBundleRequest& request = node->value;
        if (request.kind != BlueprintBundleRequest_Load ||
            std::strcmp(request.name.c_str(), name ? name : "") != 0 ||
            request.callback.context != context || request.callback.function != function)
            continue;
        if (node == m_requests.front() && m_processing)
        {
            if (detach)
                request.callback = BlueprintBundleCallback{};
            return false;
        }
        m_requests.remove(node);
        return true;
    }
    return false;
}

void BlueprintBundleManager::detachCallbacks(void* context,
                                             BlueprintBundleCallbackFunction function)
{
    for (RequestList::Node* node = m_requests.front(); node; node = node->next)
    {
        BlueprintBundleCallback& callback = node->value.callback;
        if (callback.context == context && callback.function == function)
            callback = BlueprintBundleCallback{};
    }
}

// Removes the head request and reports its outcome; the callback runs after the removal so
// that it may queue further requests.
void BlueprintBundleManager::finishHead(int32_t outcome)
{
    RequestList::Node* head = m_requests.front();
    const BlueprintBundleCallback callback = head->value.callback;
    CString name(head->value.name);
    m_requests.remove(head);
    m_processing = false;
    callback.call(name.c_str(), outcome);
}

void BlueprintBundleManager::processNextRequest()
{
    RequestList::Node* head = m_requests.front();
    // One request at a time: a second start would load or release the head twice.
    if (!head || m_processing)
        return;
    m_processing = true;
    m_loaderBusy = true;
    BlueprintBundleRequest& request = head->value;
    const uint32_t kind = realmKind();

    if (request.kind == BlueprintBundleRequest_Load)
    {
        EntityOwner* parentOwner = request.bus.get() ? request.bus.get()->owner() : nullptr;
        request.parentCompartment = parentOwner ? parentOwner->compartment() : kNoBundleCompartment;
        request.parentName.assign(m_bundleLoader->nameOfCompartment(request.parentCompartment));

        for (Entry* entry = m_loaded.front(); entry; entry = entry->next)
        {
            EntityOwner* owner = entry->value.owner.get();
            if (std::strcmp(entry->value.name.c_str(), request.name.c_str()) == 0 && owner &&
                compartmentKindOf(owner->compartment()) == kind)
            {
                ++entry->value.users;
                m_loaderBusy = false;
                finishHead(BlueprintBundleOutcome_Loaded);
                return;
            }
        }

        m_loadStarted = false;
        // Copies: the loader may call back into the queue while the load starts.
        CString name(request.name);
        const int32_t parentCompartment = request.parentCompartment;
        CString parentName(request.parentName);
        // The count handed to onLoadRequested, taken first so the bus outlives the start.
        EntityBus* bus = request.bus.get();
        if (bus)
            bus->addRef();
        const uint32_t id =
            requestBundleLoad(name.c_str(), kind, &m_loadListener, parentCompartment, -1);
        int32_t compartment = kNoBundleCompartment;
        Allocator* allocator = nullptr;
        bool empty = false;
        m_bundleLoader->getInfo(id, &compartment, &allocator, &empty);
        onLoadRequested(name.c_str(), compartment, parentName.c_str(), bus);
        return;
    }

    Entry* entry = findEntry(request.name.c_str(), kind);
    if (!entry)
    {
        // Nothing of that name is loaded in this realm: there is nothing to count down.
        m_loaderBusy = false;
        finishHead(BlueprintBundleOutcome_Unloaded);
        return;
    }
    if (--entry->value.users > 0)
    {
        m_loaderBusy = false;
        finishHead(BlueprintBundleOutcome_Unloaded);
        return;
    }
    m_releasing.assign(entry->value.owner.get());
    onBundleReleasing(entry->value);
    m_waitingForRelease = true;
    m_loaded.remove(entry);
}

bool BlueprintBundleManager::updateCurrentRequest(float timeStep)
{
    (void)timeStep;
    RequestList::Node* head = m_requests.front();
    if (!m_processing || !head)
        return false;

    if (m_waitingForRelease)
    {
        EntityOwner* owner = m_releasing.get();
        if (owner && owner->count() > 1)
            return true;
        m_waitingForRelease = false;
        const int32_t compartment = owner ? owner->compartment() : kNoBundleCompartment;
        m_releasing.assign(nullptr);
        CString name(m_bundleLoader->nameOfCompartment(compartment));
        requestBundleRelease(name.c_str(), compartmentKindOf(compartment), &m_unloadListener);
        head = m_requests.front();
        if (!head)
            return false;
    }

    BlueprintBundleRequest& request = head->value;
    if (request.kind == BlueprintBundleRequest_Load)
    {
        if (!m_loadStarted)
        {
            if (!canStartLoad())
                return true;
            CString name(request.name);
            CString parentName(request.parentName);
            createLoadedEntry(name.c_str(), realmKind(), false, request.bus.get(),
                              parentName.c_str(), request.parentCompartment);
            m_loadStarted = true;
        }
        if (!isLoadFinished(request.name.c_str()))
            return true;
        finishHead(BlueprintBundleOutcome_Loaded);
        return false;
    }
    if (!isUnloadFinished())
        return true;
    finishHead(BlueprintBundleOutcome_Unloaded);
    return false;
}

void BlueprintBundleManager::createLoadedEntry(const char* name, uint32_t kind, bool preloaded,
                                               EntityBus* bus, const char* parentName,
                                               int32_t parentCompartment)
{
    const BlueprintBundleMetadata* metadata =
        m_catalogue ? m_catalogue->findMetadata(name) : nullptr;
    int32_t compartment = kNoBundleCompartment;
    Allocator* allocator = nullptr;
    bool empty = false;
    m_bundleLoader->getInfoByName(name, kind, &compartment, &allocator, &empty);

    BlueprintBundle* bundle =
        metadata && m_assets
            ? m_assets->findBlueprintBundle(metadata->BundleName.c_str(), compartment)
            : nullptr;
    if (bundle && bundle->m_registryContainer.get())
        NetworkIdRegistry::instance().registerSubWorld(bundle->m_registryContainer.get(),
                                                       uint32_t(compartment));
    Blueprint* blueprint = bundle ? bundle->m_blueprint.get() : nullptr;

    // The compartment's allocator; the manager's when the bundle has no compartment.
    Allocator* ownerAllocator = allocator     ? allocator
                                : m_allocator ? m_allocator
                                              : &g_defaultAllocator;
    EntityOwner* owner =
        EntityOwner::create(name, nullptr, ownerAllocator, ownerAllocator, uint32_t(m_realm));
    if (owner)
    {
        owner->setCompartment(compartment);
        if (blueprint)
            owner->setDataObject(blueprint);
    }

    Entry* entry = m_loaded.pushBack();
    if (entry)
    {
        LoadedBlueprintBundle& value = entry->value;
        value.index = m_count++;
        value.name.assign(name);
        value.parentName.assign(parentName ? parentName : "");
        value.parentCompartment = parentCompartment;
        value.owner.assign(owner);
        value.bus.assign(bus);
        value.preloaded = preloaded;
        value.users = 1;
        onBundleCreated(value, blueprint);
    }
    if (owner)
        owner->release();
}

int32_t BlueprintBundleManager::loadNow(const char* name, int32_t parentCompartment, uint32_t kind,
                                        int32_t priority)
{
    if (!name || m_bundleLoader->isEmptyBundle(name))
        return kNoBundleCompartment;
    const uint32_t id =
        m_bundleLoader->loadAndWait(name, kind, false, 0, parentCompartment, priority);
    int32_t compartment = kNoBundleCompartment;
    Allocator* allocator = nullptr;
    bool empty = false;
    m_bundleLoader->getInfo(id, &compartment, &allocator, &empty);
    if (id == 0)
        return kNoBundleCompartment;
    CString parentName(m_bundleLoader->nameOfCompartment(parentCompartment));
    createLoadedEntry(name, kind, true, nullptr, parentName.c_str(), parentCompartment);
    return compartment;
}

BlueprintBundleManager::Entry* BlueprintBundleManager::findEntry(const char* name,
                                                                 uint32_t kind) const
{
    if (!name)
        return nullptr;
    for (Entry* entry = m_loaded.front(); entry; entry = entry->next)
    {
        EntityOwner* owner = entry->value.owner.get();
        if (owner && compartmentKindOf(owner->compartment()) == kind &&
            std::strcmp(entry->value.name.c_str(), name) == 0)
            return entry;
    }
    return nullptr;
}

bool BlueprintBundleManager::isLoaded(const char* name, uint32_t kind) const
{
    return findEntry(name, kind) != nullptr;
}

EntityOwner* BlueprintBundleManager::findLoaded(const char* name, uint32_t kind,
                                                bool includeReleasing)
{
    if (Entry* entry = findEntry(name, kind))
        return entry->value.owner.get();
    if (!includeReleasing || !name)
        return nullptr;
    CString current;
    int32_t currentKind = -1, requestKind = -1, parent = kNoBundleCompartment;
    LevelOwnerRef owner;
    if (!getCurrentRequest(&current, &currentKind, &requestKind, &parent, &owner))
        return nullptr;
    if (std::strcmp(current.c_str(), name) != 0 || requestKind != BlueprintBundleRequest_Unload ||
        !owner.get() || currentKind != int32_t(kind))
        return nullptr;
    // The reference taken by the query goes when `owner` does; m_releasing still holds one.
    return owner.get();
}

void BlueprintBundleManager::getLoadedBundles(
    bool includeLoading, bool excludeReleasing,
    qvstl::map<uint32_t, LoadedBlueprintBundleRecord>& out)
{
    out.clear();
    for (Entry* entry = m_loaded.front(); entry; entry = entry->next)
    {
        LoadedBlueprintBundleRecord record;
        record.name = entry->value.name.c_str();
        EntityOwner* owner = entry->value.owner.get();
        record.kind = owner ? compartmentKindOf(owner->compartment()) : 0;
        record.parentCompartment = entry->value.parentCompartment;
        record.preloaded = entry->value.preloaded;
        out[entry->value.index] = record;
    }
    CString name;
    int32_t kind = -1, requestKind = -1, parent = kNoBundleCompartment;
    const bool current = getCurrentRequest(&name, &kind, &requestKind, &parent, nullptr);
    const bool listed =
        current && ((requestKind == BlueprintBundleRequest_Load && includeLoading) ||
                    (requestKind == BlueprintBundleRequest_Unload && !excludeReleasing));
    if (listed)
    {
        LoadedBlueprintBundleRecord record;
        record.name = name.c_str();
        record.kind = uint32_t(kind);
        record.parentCompartment = parent;
        record.preloaded = false;
        out[m_count] = record;
    }
    else
        out.erase(m_count);
    for (auto& item : out)
    {
        int32_t compartment = kNoBundleCompartment;
        Allocator* allocator = nullptr;
        bool empty = false;
        if (!m_bundleLoader->getInfoByName(item.second.name.c_str(), item.second.kind, &compartment,
                                           &allocator, &empty))
            compartment = kNoBundleCompartment;
        item.second.compartment = compartment;
    }
}

void BlueprintBundleManager::reset()
{
    RequestList::Node* head = m_requests.front();
    if ((m_processing && head && head->value.kind == BlueprintBundleRequest_Load) ||
        m_waitingForRelease)
    {
        CString name(head ? head->value.name.c_str() : "");
        requestBundleRelease(name.c_str(), realmKind(), &m_unloadListener);
    }
    m_releasing.assign(nullptr);
    m_waitingForRelease = false;
    m_loaderBusy = false;
    m_processing = false;
    m_requests.clear();
    m_count = 0;

    // Note the entries first: a release may call back into the manager.
    qvstl::vector<String> names;
    qvstl::vector<uint32_t> kinds;
    names.reserve(m_loaded.size());
    kinds.reserve(m_loaded.size());
    for (Entry* entry = m_loaded.front(); entry; entry = entry->next)
    {
        EntityOwner* owner = entry->value.owner.get();
        names.push_back(String(entry->value.name.c_str()));
        kinds.push_back(owner ? compartmentKindOf(owner->compartment()) : 0u);
    }
    m_loaded.clear();
    for (uint32_t i = uint32_t(names.size()); i-- > 0;)
        requestBundleRelease(names[i].c_str(), kinds[i], &m_unloadListener);
}

} // namespace km

// The resource manager's compartment table, type registry, clients and named lookups.
#include "Engine/Core/Resource/ResourceManager.h"

#include "Engine/Core/Container/String.h"
#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Partition/DatabaseLock.h"
#include "Engine/Core/Partition/DatabaseManager.h"
#include "Engine/Core/Partition/Partition.h"
#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Core/Resource/ResourceLoader.h"
#include "Engine/Core/Services/PlatformServices.h"
#include "Engine/Core/Settings/Runtime/SettingsManager.h"
#include "Engine/Core/Text/TextUtil.h"

#include <new>

namespace km
{

KM_REFLECTION_MODULE(CoreResource)

KM_CLASS(ResourceManagerSettings, DataContainer, CoreResource,
         KM_FIELD(CasBundleReadBufferSizeKb, "CasBundleReadBufferSizeKb")
             KM_FIELD(CasBundleDecompressBufferSizeKb, "CasBundleDecompressBufferSizeKb")
                 KM_FIELD(CasBundleDecompressBufferCount, "CasBundleDecompressBufferCount")
                     KM_FIELD(BundleProfilingEnable, "BundleProfilingEnable")
                         KM_FIELD(SPUDecompressEnable, "SPUDecompressEnable"))

namespace
{

std::atomic<ResourceManager*> s_instance{nullptr};
std::atomic<int32_t> s_loadingCounter{0};
std::atomic<uint32_t> s_compartmentWords[kResourceSlotCount];

class LockScope
{
public:
    explicit LockScope(CriticalSection& lock) : m_lock(lock) { m_lock.lock(); }
    ~LockScope() { m_lock.unlock(); }
    LockScope(const LockScope&) = delete;
    LockScope& operator=(const LockScope&) = delete;

private:
    CriticalSection& m_lock;
};

const char* dataPlatformName()
{
    return platformDisplayName(Platform_Win32);
}

bool isCompartmentSlot(int32_t slot)
{
    return slot >= 0 && slot < kResourceSlotCount;
}

const char* typeNameOf(const ResourceTypeRecord& record)
{
    if (record.name)
        return record.name;
    return record.type ? record.type->getName() : nullptr;
}

} // namespace

// ---- Loading counter and compartment words ---------------------------------------------------

int32_t globalCounterAdd(int32_t delta)
{
    return s_loadingCounter.fetch_add(delta);
}

bool isGlobalLoadingCounterSet()
{
    return s_loadingCounter.load() != 0;
}

void setCompartmentWord(int32_t slot, uint32_t value)
{
    if (isCompartmentSlot(slot))
        s_compartmentWords[slot].store(value);
}

uint32_t getCompartmentWord(int32_t slot)
{
    return isCompartmentSlot(slot) ? s_compartmentWords[slot].load() : 0;
}

// ---- Construction ----------------------------------------------------------------------------

ResourceManager::ResourceManager(VirtualFileSystem* fileSystem, const char* branch)
    : m_allocator(&g_defaultAllocator), m_fileSystem(fileSystem)
{
    m_kindHashes[0] = hashStringNoCase("NonDynamic");
    m_kindHashes[1] = hashStringNoCase("SynchronizedDynamic");
    m_kindHashes[2] = hashStringNoCase("NonsynchronizedDynamic");
    m_outputPath.assignCString("Output/");
    m_outputPath.appendCString(dataPlatformName());
    m_outputPath.appendCString("/");

    TypeInfo::initializeAll();
    if (auto* settings = static_cast<ResourceManagerSettings*>(
            ResourceManagerSettings::s_typeInfo.createInstance(true, false, nullptr, nullptr)))
        m_settings = static_cast<ResourceManagerSettings*>(
            getSettingsManager().addSettings("ResourceManager", settings));

    void* memory = m_allocator->alloc(sizeof(DatabaseManager), 16);
    if (memory)
        m_databaseManager = new (memory) DatabaseManager(
            fileSystem, fileSystem ? DatabaseManager::kManifestPath : nullptr, branch, 1, true);
    if (m_databaseManager)
    {
        DatabaseLockScope scope(*m_databaseManager);
        m_database = m_databaseManager->findOrCreateDatabase(m_allocator, dataPlatformName(), true,
                                                             uint32_t(kNoResourceSlot));
    }

    for (RequestQueue*& queue : m_requests)
        queue = new (m_allocator->alloc(sizeof(RequestQueue), 16)) RequestQueue(m_allocator);
    m_chunkReads =
        new (m_allocator->alloc(sizeof(BundleChunkReads), 16)) BundleChunkReads(m_allocator);

    if (void* loader = m_allocator->alloc(sizeof(ResourceLoader), 16))
        m_loader = new (loader) ResourceLoader(this, fileSystem, nullptr, nullptr);

    s_instance.store(this);
    static const char* const s_static[] = {"Static", "Frontend", "LoadingScreen", "Game", "HUD"};
    for (int32_t slot = 0; slot < 5; ++slot)
        createCompartment(s_static[slot], slot == 0 ? kNoResourceSlot : 0, nullptr,
                          CompartmentKind_NonDynamic, slot);
}

ResourceManager::~ResourceManager()
{
    if (m_loader)
    {
        m_loader->~ResourceLoader();
        m_allocator->free(m_loader);
    }
    for (int32_t slot = kResourceSlotCount - 1; slot >= 0; --slot)
        destroyCompartment(slot);
    for (RequestQueue* queue : m_requests)
    {
        queue->~RequestQueue();
        m_allocator->free(queue);
    }
    m_chunkReads->~BundleChunkReads();
    m_allocator->free(m_chunkReads);
    if (m_databaseManager)
    {
        if (m_database)
        {
            DatabaseLockScope scope(*m_databaseManager);
            m_databaseManager->destroyDatabase(m_database);
        }
        m_databaseManager->~DatabaseManager();
        m_allocator->free(m_databaseManager);
    }
    ResourceManager* self = this;
    s_instance.compare_exchange_strong(self, nullptr);
}

ResourceManager* ResourceManager::instance()
{
    return s_instance.load();
}

// ---- Compartments ----------------------------------------------------------------------------

int32_t ResourceManager::createCompartment(const char* name, int32_t parentSlot,
                                           Allocator** outAllocator, uint32_t kind, int32_t slot)
{
    if (kind > CompartmentKind_NonsynchronizedDynamic)
        return kNoResourceSlot;
    ResourceCompartment* created = nullptr;
    {
        LockScope scope(m_lock);
        if (slot == -1)
        {
            // Kind 0 has no range of its own; a full range answers "none".
            int32_t first = 0;
            int32_t last = -1;
            if (kind == CompartmentKind_SynchronizedDynamic)
                first = 5, last = 94;
            else if (kind == CompartmentKind_NonsynchronizedDynamic)
                first = 96, last = 215;
            for (int32_t s = first; s <= last && slot == -1; ++s)
                if (!m_compartments[s])
                    slot = s;
            if (slot == -1)
                return kNoResourceSlot;
        }
        // A taken slot is refused: replacing it would lose the compartment that holds it.
        if (!isCompartmentSlot(slot) || slot == kIllegalResourceSlot || m_compartments[slot])
            return kNoResourceSlot;
        void* memory = m_allocator->alloc(sizeof(ResourceCompartment), 16);
        if (!memory)
            return kNoResourceSlot;
        created = new (memory) ResourceCompartment(slot, parentSlot, m_databaseManager, this);
        m_compartments[slot] = created;
        m_slotHashes[slot] = hashStringNoCase(name ? name : "") ^ m_kindHashes[kind];
    }
    if (outAllocator)
        *outAllocator = created->allocator();
    return slot;
}

void ResourceManager::destroyCompartment(int32_t slot)
{
    if (!isCompartmentSlot(slot))
        return;
    ResourceCompartment* compartment = nullptr;
    {
        LockScope scope(m_lock);
        compartment = m_compartments[slot];
        m_compartments[slot] = nullptr;
        m_slotHashes[slot] = 0;
    }
    if (compartment)
    {
        compartment->~ResourceCompartment();
        m_allocator->free(compartment);
    }
    setCompartmentWord(slot, 0);
}

ResourceCompartment* ResourceManager::compartment(int32_t slot) const
{
    return isCompartmentSlot(slot) ? m_compartments[slot] : nullptr;
}

Database* ResourceManager::getCompartmentDatabase(int32_t slot) const
{
    ResourceCompartment* c = compartment(slot);
    return c ? c->database() : nullptr;
}

DataContainer* ResourceManager::findPartitionPrimaryInstance(int32_t slot,
                                                             const char* partitionName)
{
    Database* database = getCompartmentDatabase(slot);
    if (!database || !partitionName || !m_databaseManager)
        return nullptr;
    DatabaseLockScope scope(*m_databaseManager);
    DatabasePartition* partition = database->findPartitionByName(partitionName);
    return partition ? partition->primaryInstance() : nullptr;
}

uint32_t ResourceManager::slotNameHash(int32_t slot) const
{
    return isCompartmentSlot(slot) ? m_slotHashes[slot] : 0;
}

int32_t ResourceManager::findCompartmentByHash(uint32_t hash) const
{
    for (int32_t slot = 0; slot < kResourceSlotCount; ++slot)
        if (m_compartments[slot] && m_slotHashes[slot] == hash)
            return slot;
    return kNoResourceSlot;
}

// ---- Named lookups ---------------------------------------------------------------------------

void ResourceManager::initialiseEntry(ResourceHandle* handle)
{
    m_initialiseLock.lock();
    if ((handle->flags() & ResourceHandle::Flag_Notified) || !handle->provider())
    {
        m_initialiseLock.unlock();
        return;
    }
    m_initialiseLock.unlock();
    handle->provider()->onLoaded(handle->object(), handle, 1);
    m_initialiseLock.lock();
    handle->setFlags(ResourceHandle::Flag_Notified | ResourceHandle::Flag_Listed);
    m_initialiseLock.unlock();
}

ResourceHandle* ResourceManager::findResource(int32_t slot, const char* name)
{
    ResourceCompartment* self = compartment(slot);
    if (!self || !name || !*name)
        return nullptr;
    ResourceHandle* found = nullptr;
    // Ancestors first: content of a longer-lived compartment wins.
    int32_t ancestor = self->parentId();
    for (uint32_t steps = 0; !found && steps < uint32_t(kResourceSlotCount); ++steps)
    {
        ResourceCompartment* a = compartment(ancestor);
        if (!a)
            break;
        found = a->findHandle(name);
        ancestor = a->parentId();
    }
    if (!found)
    {
        found = self->findHandle(name);
        if (!found)
            return nullptr;
        if (!(found->flags() & ResourceHandle::Flag_Notified))
        {
            initialiseEntry(found);
            found->setFlags(ResourceHandle::Flag_Listed);
        }
    }
    if (found->object())
        found->object()->addRef();
    return found;
}

// ---- Resource types --------------------------------------------------------------------------

void ResourceManager::rebuildProviderLists()
{
    m_providers.resize(0);
    m_classProviders.resize(0);
    for (const ResourceTypeEntry& entry : m_types)
    {
        if (!entry.provider)
            continue;
        bool listed = false;
        for (ResourceProvider* p : m_providers)
            listed = listed || p == entry.provider;
        if (!listed)
            m_providers.pushBack(entry.provider);
        if (!entry.type)
            continue;
        ProviderBucket* bucket = nullptr;
        for (ProviderBucket& b : m_classProviders)
            if (b.key == entry.type)
                bucket = &b;
        if (!bucket)
        {
            m_classProviders.pushBack(ProviderBucket{entry.type, Array<ResourceProvider*>()});
            bucket = &m_classProviders[m_classProviders.size() - 1];
        }
        bool inBucket = false;
        for (ResourceProvider* p : bucket->providers)
            inBucket = inBucket || p == entry.provider;
        if (!inBucket)
            bucket->providers.pushBack(entry.provider);
    }
}

void ResourceManager::registerNamedResources(ResourceProvider* provider)
{
    if (!provider)
        return;
    LockScope scope(m_lock);
    for (uint32_t i = 0; i < m_types.size(); ++i)
        if (m_types[i].provider == provider)
        {
            m_types.eraseRange(&m_types[i], &m_types[i] + 1);
            break;
        }
    uint32_t count = 0;
    const ResourceTypeRecord* records = provider->typeTable(&count);
    for (uint32_t i = 0; records && i < count; ++i)
    {
        const char* typeName = typeNameOf(records[i]);
        m_types.pushBack(ResourceTypeEntry{hashStringNoCase(typeName ? typeName : ""), provider,
                                           records[i].type, records[i].scatter, records[i].word2,
                                           records[i].partsCount, nullptr});
    }
    rebuildProviderLists();
}

void ResourceManager::unregisterNamedResources(ResourceProvider* provider)
{
    LockScope scope(m_lock);
    for (uint32_t i = 0; i < m_types.size(); ++i)
        if (m_types[i].provider == provider)
        {
            m_types.eraseRange(&m_types[i], &m_types[i] + 1);
            break;
        }
    rebuildProviderLists();
}

bool ResourceManager::registerNamedResources(StreamLoaderBase& loader)
{
    unregisterNamedResources(loader);
    uint32_t count = 0;
    const ResourceKind* kinds = loader.getResourceKinds(&count);
    if (!kinds || count == 0)
        return false;
    LockScope scope(m_lock);
    for (uint32_t i = 0; i < count; ++i)
        m_types.pushBack(
            ResourceTypeEntry{resourceKindKey(kinds[i]), nullptr, kinds[i].type, 0, 0, 1, &loader});
    return true;
}

void ResourceManager::unregisterNamedResources(StreamLoaderBase& loader)
{
    LockScope scope(m_lock);
    for (uint32_t i = 0; i < m_types.size();)
    {
        if (m_types[i].streamLoader == &loader)
            m_types.eraseRange(&m_types[i], &m_types[i] + 1);
        else
            ++i;
    }
}

StreamLoaderBase* ResourceManager::findStreamLoader(uint32_t typeHash)
{
    LockScope scope(m_lock);
    for (const ResourceTypeEntry& entry : m_types)
        if (entry.nameHash == typeHash)
            return entry.streamLoader;
    return nullptr;
}

void ResourceManager::finishStreamLoaders()
{
    Array<StreamLoaderBase*> loaders;
    m_lock.lock();
    for (const ResourceTypeEntry& entry : m_types)
    {
        bool listed = !entry.streamLoader;
        for (StreamLoaderBase* loader : loaders)
            listed = listed || loader == entry.streamLoader;
        if (!listed)
            loaders.pushBack(entry.streamLoader);
    }
    m_lock.unlock();
    for (StreamLoaderBase* loader : loaders)
        loader->finishLoading(0, 0, 0);
}

void ResourceManager::disableResourceType(const char* typeName)
{
    if (!typeName)
        return;
    LockScope scope(m_lock);
    if (m_disabledCount < kMaxDisabledResourceTypes)
        m_disabled[m_disabledCount++] = hashStringNoCase(typeName);
}

void ResourceManager::disableResourceTypeOf(const TypeInfo* type)
{
    if (type)
        disableResourceType(type->getName());
}

bool ResourceManager::isResourceTypeDisabled(uint32_t typeHash)
{
    LockScope scope(m_lock);
    if (m_types.empty())
        return true;
    for (uint32_t i = 0; i < m_disabledCount; ++i)
        if (m_disabled[i] == typeHash)
            return true;
    return false;
}

ResourceProvider* ResourceManager::findResourceType(uint32_t typeHash, uint32_t* scatter,
                                                    uint32_t* word2, uint32_t* partsCount)
{
    LockScope scope(m_lock);
    for (const ResourceTypeEntry& entry : m_types)
    {
        if (entry.nameHash != typeHash)
            continue;
        if (scatter)
            *scatter = entry.scatter;
        if (word2)
            *word2 = entry.word2;
        if (partsCount)
            *partsCount = entry.partsCount ? entry.partsCount : 1;
        return entry.provider;
    }
    return nullptr;
}

Allocator* ResourceManager::levelAllocator()
{
    return &g_levelAllocator;
}

Allocator* ResourceManager::defaultAllocator()
{
    return &g_defaultAllocator;
}

uint32_t ResourceManager::providersOfClass(const void* classKey, ResourceProvider* const** out)
{
    LockScope scope(m_lock);
    for (const ProviderBucket& bucket : m_classProviders)
        if (bucket.key == classKey)
        {
            *out = bucket.providers.data();
            return bucket.providers.size();
        }
    return 0;
}

uint32_t ResourceManager::allProviders(ResourceProvider* const** out)
{
    LockScope scope(m_lock);
    *out = m_providers.data();
    return m_providers.size();
}

ResourceProvider* ResourceManager::providerOfType(const char* type)
{
    return type ? findResourceType(hashStringNoCase(type)) : nullptr;
}

// ---- Clients ---------------------------------------------------------------------------------

void ResourceManager::addClient(ResourceSystem* client)
{
    LockScope scope(m_lock);
    for (ClientBucket& bucket : m_clients)
        if (bucket.key == client->key())
        {
            bucket.clients.pushBack(client);
            return;
        }
    m_clients.pushBack(ClientBucket{client->key(), Array<ResourceSystem*>()});
    m_clients[m_clients.size() - 1].clients.pushBack(client);
}

void ResourceManager::removeClient(ResourceSystem* client)
{
    LockScope scope(m_lock);
    for (uint32_t b = 0; b < m_clients.size();)
    {
        Array<ResourceSystem*>& clients = m_clients[b].clients;
        for (uint32_t i = 0; i < clients.size(); ++i)
            if (clients[i] == client)
            {
                clients.eraseRange(&clients[i], &clients[i] + 1);
                break;
            }
        if (clients.empty())
            m_clients.eraseRange(&m_clients[b], &m_clients[b] + 1);
        else
            ++b;
    }
}

uint32_t ResourceManager::getClients(const TypeInfo* type, Array<ResourceSystem*>& out)
{
    LockScope scope(m_lock);
    out.resize(0);
    for (const ClientBucket& bucket : m_clients)
        if (bucket.key == type)
            for (ResourceSystem* client : bucket.clients)
                out.pushBack(client);
    return out.size();
}

uint32_t ResourceManager::broadcastBundleMode(uint32_t operation, ResourceCountdown* countdown)
{
    Array<ResourceSystem*> clients;
    {
        LockScope scope(m_lock);
        for (const ClientBucket& bucket : m_clients)
            for (ResourceSystem* client : bucket.clients)
                clients.pushBack(client);
    }
    countdown->lock.lock();
    m_bundleMode.store(operation == ResourceOperation_EnterBundleMode ? 1 : 0);
    // The countdown is set before any client can complete, so none lowers it below the count.
    countdown->value = int32_t(clients.size());
    countdown->lock.unlock();
    for (ResourceSystem* client : clients)
        client->postOperation(operation, kNoResourceSlot, 0, 0, nullptr, 0, nullptr, 0, countdown);
    return clients.size();
}

ResourceSystem::ResourceSystem(const TypeInfo* key, void* owner)
    : m_key(key), m_owner(owner), m_manager(ResourceManager::instance())
{
    if (m_manager)
        m_manager->addClient(this);
}

ResourceSystem::~ResourceSystem()
{
    if (m_manager && ResourceManager::instance() == m_manager)
        m_manager->removeClient(this);
}

void ResourceSystem::postOperation(uint32_t code, int32_t slot, uintptr_t word1, uintptr_t word2,
                                   const void* list16, uint32_t count16, const void* list8,
                                   uint32_t count8, ResourceCountdown* countdown)
{
    LockScope scope(m_lock);
    m_pending = ResourceSystemOperation{code,    slot,  word1,  word2,    list16,
                                        count16, list8, count8, countdown};
}

uint32_t ResourceSystem::pendingOperation()
{
    LockScope scope(m_lock);
    return m_pending.code;
}

ResourceSystemOperation ResourceSystem::pending()
{
    LockScope scope(m_lock);
    return m_pending;
}

void ResourceSystem::completeOperation()
{
    LockScope scope(m_lock);
    if (ResourceCountdown* countdown = m_pending.countdown)
    {
        countdown->lock.lock();
        --countdown->value;
        countdown->lock.unlock();
    }
    m_pending.code = 0;
    m_pending.countdown = nullptr;
}

// ---- References ------------------------------------------------------------------------------

ResourceRef::ResourceRef(const ResourceRef& other)
    : m_object(other.m_object), m_handle(other.m_handle)
{
    if (m_object)
        m_object->addRef();
}

ResourceRef& ResourceRef::operator=(const ResourceRef& other)
{
    if (this != &other)
    {
        if (other.m_object)
            other.m_object->addRef();
        clear();
        m_object = other.m_object;
        m_handle = other.m_handle;
    }
    return *this;
}

void ResourceRef::clear()
{
    if (m_object)
        m_object->release();
    m_object = nullptr;
    m_handle = nullptr;
}

ResourceRef::ResourceRef(int32_t slot, const FileRef* fileRef)
{
    assignFromFileRef(slot, fileRef);
}

void ResourceRef::assignFromFileRef(int32_t slot, const FileRef* fileRef)
{
    if (!fileRef)
    {
        clear();
        return;
    }
    assignByName(slot, fileRef->c_str());
}

void ResourceRef::assignByName(int32_t slot, const char* name)
{
    clear();
    if (!name || !*name)
        return;
    ResourceManager* manager = ResourceManager::instance();
    ResourceHandle* handle = manager ? manager->findResource(slot, name) : nullptr;
    if (!handle)
        return;
    m_handle = handle;
    m_object = handle->object();
}

} // namespace km

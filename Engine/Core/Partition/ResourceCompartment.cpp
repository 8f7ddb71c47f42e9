// Resource compartments: handles, manifests and chunks, provider passes and the load, post-load
// and unload phases.
#include "Engine/Core/Partition/ResourceCompartment.h"

#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Partition/DatabaseManager.h"
#include "Engine/Core/Partition/Partition.h"
#include "Engine/Core/Reflection/DataContainer.h"
#include "Engine/Core/Serialization/DbObject.h"
#include "Engine/Core/Services/PlatformServices.h"
#include "Engine/Core/Settings/Runtime/CorePaths.h"
#include "Engine/Core/Stream/Stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <typeinfo>

namespace km
{

namespace
{

// The lock of every compartment's handle notifications, taken before a compartment's own.
CriticalSection& resourceHandleLock()
{
    static CriticalSection s_lock("ResourceHandle");
    return s_lock;
}

// The lock under which a step reads its outstanding-provider counter.
CriticalSection& resourceSystemSync()
{
    static CriticalSection s_lock("resource system sync");
    return s_lock;
}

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

bool chunkLess(const ChunkId& a, const ChunkId& b)
{
    return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) < 0;
}

bool chunkEqual(const ChunkId& a, const ChunkId& b)
{
    return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

// The data platform name: it names the data, not the host.
const char* dataPlatformName()
{
    return platformDisplayName(Platform_Win32);
}

String compartmentName(int32_t id)
{
    char text[64];
    std::snprintf(text, sizeof text, "Compartment:%s(%d)", ResourceCompartment::idName(id), id);
    return String(text);
}

// Empties an array and gives its storage back.
template <class T> void clearAndFree(Array<T>& array)
{
    Array<T> empty;
    array = empty;
}

} // namespace

// ---- Pass objects and handles ----------------------------------------------------------------

PassObject PassObject::ofResource(ResourceObject* object)
{
    PassObject p;
    p.object = object;
    p.classKey = object ? static_cast<const void*>(&typeid(*object)) : nullptr;
    return p;
}

PassObject PassObject::ofInstance(DataContainer* instance)
{
    PassObject p;
    p.object = instance;
    p.classKey = instance ? static_cast<const void*>(instance->getType()) : nullptr;
    p.isInstance = true;
    return p;
}

ResourceHandle::~ResourceHandle()
{
    setObject(nullptr);
}

void ResourceHandle::setObject(ResourceObject* object)
{
    if (object == m_object)
        return;
    if (m_object)
        m_object->release();
    m_object = object;
    if (object)
        object->addRef();
}

uint32_t ResourceCompartment::HandleTree::nodeSize(uint32_t kind)
{
    return kind == PrefixTreeNodeKind_Terminal
               ? uint32_t(sizeof(PrefixTreeNode) + sizeof(ResourceHandle*))
               : uint32_t(sizeof(PrefixTreeNode));
}

ResourceHandle*& ResourceCompartment::HandleTree::handleOf(PrefixTreeNode* node)
{
    return *reinterpret_cast<ResourceHandle**>(node + 1);
}

void ResourceCompartment::HandleTree::onNodeDestroyed(uint32_t kind, PrefixTreeNode* node)
{
    if (kind != PrefixTreeNodeKind_Terminal)
        return;
    ResourceHandle*& handle = handleOf(node);
    if (handle)
        m_owner->destroyHandle(handle);
    handle = nullptr;
}

// ---- Construction ----------------------------------------------------------------------------

const char* ResourceCompartment::idName(int32_t id)
{
    static const char* const s_fixed[] = {"Static", "Frontend", "LoadingScreen", "Game", "HUD"};
    if (id >= 0 && id <= 4)
        return s_fixed[id];
    if (id >= 5 && id <= 94)
        return "SubLevelSynchronized";
    if (id >= 96 && id <= 215)
        return "SubLevelNonsynchronized";
    return "<illegal>";
}

ResourceCompartment::ResourceCompartment(int32_t id, int32_t parentId,
                                         DatabaseManager* databaseManager,
                                         ResourceProviderRegistry* registry)
    : m_registry(registry), m_databaseManager(databaseManager),
      m_allocator((id == 3 || (id > 4 && parentId != 1)) ? registry->levelAllocator()
                                                         : registry->defaultAllocator()),
      m_entries(registry->defaultAllocator(), this), m_id(id), m_parentId(parentId),
      m_name(compartmentName(id))
{
    m_outputPath.assignCString("Output/");
    m_outputPath.append(dataPlatformName());
    m_flagByte = 0x09;
    if (parentId != kNoParent)
        m_searchList.pushBack(SearchEntry{compartmentName(parentId), true});
    if (id == 0)
        m_searchList.pushBack(SearchEntry{String(dataPlatformName()), true});
    if (m_databaseManager)
    {
        DatabaseLockScope scope(*m_databaseManager);
        const DomainConfig* domain = m_databaseManager->findDomain(m_name.c_str());
        if (!domain)
            domain = m_databaseManager->findDomain(dataPlatformName());
        if (!domain)
            domain = m_databaseManager->findDomain(nullptr);
        m_database = m_databaseManager->createDatabase(m_allocator, domain, true, uint32_t(id));
    }
}

ResourceCompartment::~ResourceCompartment()
{
    releaseObjectList();
    for (ResourceObject* object : m_newResources)
        object->release();
    for (ResourceObject* object : m_postLoadResources)
        object->release();
    for (DataContainer* instance : m_loadReferences)
        instance->release();
    for (DataContainer* instance : m_postLoadInstances)
        instance->release();
    for (DataContainer* instance : m_heldInstances)
        instance->release();
    if (m_database && m_databaseManager)
    {
        DatabaseLockScope scope(*m_databaseManager);
        m_databaseManager->destroyDatabase(m_database);
    }
    m_entries.clear(false, true);
    clearManifest();
}

void ResourceCompartment::releaseObjectList()
{
    for (ResourceObject* object : m_objects)
        object->release();
    clearAndFree(m_objects);
}

void ResourceCompartment::destroyHandle(ResourceHandle* handle)
{
    handle->~ResourceHandle();
    m_allocator->free(handle);
}

// ---- Handles ---------------------------------------------------------------------------------

ResourceHandle* ResourceCompartment::findOrCreateHandle(const char* name,
                                                        ResourceProvider* provider, bool* existed)
{
    const PrefixTree::InsertResult result = m_entries.insert(name);
    if (existed)
        *existed = !result.inserted;
    if (!result.node)
        return nullptr;
    ResourceHandle*& handle = HandleTree::handleOf(result.node);
    if (!handle)
    {
        void* memory = m_allocator->alloc(sizeof(ResourceHandle), alignof(ResourceHandle));
        if (memory)
            handle = new (memory) ResourceHandle(m_id, provider);
    }
    return handle;
}

void ResourceCompartment::findOrCreateHandles(ResourceProvider* provider, uint32_t count,
                                              const char* const* names, ResourceHandle** handles)
{
    for (uint32_t i = 0; i < count; ++i)
        handles[i] = findOrCreateHandle(names[i], provider, nullptr);
}

ResourceObject* ResourceCompartment::createResource(const char* name, const char* type,
                                                    uint32_t word0, uint32_t word1,
                                                    ResourceHandle** handleOut)
{
    ResourceProvider* provider = m_registry->providerOfType(type);
    if (!provider)
        return nullptr;
    LockScope global(m_registry->globalLock());
    LockScope handles(m_lock);
    ResourceHandle* handle = findOrCreateHandle(name, provider, nullptr);
    if (!handle)
        return nullptr;
    if (handleOut)
        *handleOut = handle;
    if (handle->object())
        return handle->object();
    ResourceObject* object = provider->create(m_allocator, type, name, word0, word1);
    if (!object)
    {
        object = provider->createDefault(m_allocator, type);
        if (!object)
            return nullptr;
        handle->setFlags(ResourceHandle::Flag_DefaultObject);
    }
    handle->setObject(object);
    object->addRef();
    m_objects.pushBack(object);
    handle->setFlags(ResourceHandle::Flag_Listed);
    return object;
}

void ResourceCompartment::assignObjects(uint32_t count, ResourceHandle* const* handles,
                                        ResourceObject* const* objects)
{
    LockScope scope(m_lock);
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!handles[i] || !objects[i])
            continue;
        handles[i]->setObject(objects[i]);
        objects[i]->addRef();
        m_objects.pushBack(objects[i]);
        handles[i]->setFlags(ResourceHandle::Flag_Listed);
    }
}

ResourceObject* ResourceCompartment::findObject(const char* name)
{
    LockScope scope(m_lock);
    PrefixTreeNode* node = name ? m_entries.find(name) : nullptr;
    if (!node || node == m_entries.root() || !node->isTerminal())
        return nullptr;
    ResourceHandle* handle = HandleTree::handleOf(node);
    return handle ? handle->object() : nullptr;
}

ResourceHandle* ResourceCompartment::findHandle(const char* name)
{
    LockScope scope(m_lock);
    PrefixTreeNode* node = name && *name ? m_entries.find(name) : nullptr;
    if (!node || node == m_entries.root() || !node->isTerminal())
        return nullptr;
    return HandleTree::handleOf(node);
}

void ResourceCompartment::forEachHandle(HandleFunction function, void* user)
{
    struct Walk
    {
        HandleFunction function;
        void* user;
    } walk{function, user};
    LockScope scope(m_lock);
    m_entries.forEach(
        [](const char* key, PrefixTreeNode* node, void* data)
        {
            auto* w = static_cast<Walk*>(data);
            return w->function(key, HandleTree::handleOf(node), w->user);
        },
        &walk);
}

// ---- Manifest and chunks ---------------------------------------------------------------------

bool ResourceCompartment::setManifest(const void* data, uint32_t size)
{
    LockScope scope(m_lock);
    clearManifest();
    if (!data || size == 0)
        return false;
    m_manifestCopy = static_cast<uint8_t*>(m_allocator->alloc(size, 16));
    if (!m_manifestCopy)
        return false;
    std::memcpy(m_manifestCopy, data, size);
    const DbValidationReporter silent{nullptr, [](void*, const char*) {}};
    if (!validateDbObject(m_manifestCopy, size, silent))
    {
        clearManifest();
        return false;
    }
    DbMemberRange members = DbElement(m_manifestCopy).members();
    // An engine array grows by one element at a time: count first.
    uint32_t count = 0;
    for (DbMemberRange walk = members; !walk.atEnd(); walk.advance())
        ++count;
    m_manifestEntries.resize(count);
    uint32_t kept = 0;
    DbElement object;
    while (members.next(object))
    {
        if (!object.isObject())
            continue;
        uint32_t h32 = 0;
        const uint8_t* meta = nullptr;
        bool hasHash = false;
        DbMemberRange fields = object.members();
        DbElement field;
        while (fields.next(field))
        {
            if (std::strcmp(field.name(), "h32") == 0)
            {
                int64_t value = 0;
                hasHash = field.asInt64(value);
                h32 = uint32_t(value);
            }
            else if (std::strcmp(field.name(), "meta") == 0)
                meta = field.data();
        }
        if (!hasHash || !meta)
            continue;
        if (m_wantedHashes && std::find(m_wantedHashes, m_wantedHashes + m_wantedCount, h32) ==
                                  m_wantedHashes + m_wantedCount)
            continue;
        m_manifestEntries[kept++] = ManifestEntry{h32, meta};
    }
    m_manifestEntries.resize(kept);
    std::stable_sort(m_manifestEntries.begin(), m_manifestEntries.end(),
                     [](const ManifestEntry& a, const ManifestEntry& b) { return a.h32 < b.h32; });
    return true;
}

void ResourceCompartment::clearManifest()
{
    clearAndFree(m_manifestEntries);
    if (m_manifestCopy)
        m_allocator->free(m_manifestCopy);
    m_manifestCopy = nullptr;
}

void ResourceCompartment::setWantedHashes(const uint32_t* hashes, uint32_t count)
{
    m_wantedHashes = hashes;
    m_wantedCount = hashes ? count : 0;
}

void ResourceCompartment::clearWantedHashes()
{
    setWantedHashes(nullptr, 0);
}

void ResourceCompartment::setChunkList(const ChunkId* chunks, uint32_t count)
{
    LockScope scope(m_lock);
    m_chunkList.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        m_chunkList[i] = chunks[i];
    std::sort(m_chunkList.begin(), m_chunkList.end(), chunkLess);
    m_chunkListFlag = 1;
}

bool ResourceCompartment::addChunkRead(uint32_t* handle, const ChunkId& id, void* destination,
                                       uint32_t offset, uint32_t size)
{
    LockScope scope(m_lock);
    // Kept sorted (reads of one chunk in the order they came), so deliveries find them at once.
    ChunkRecord* at = std::upper_bound(m_chunkRecords.begin(), m_chunkRecords.end(), id,
                                       [](const ChunkId& key, const ChunkRecord& record)
                                       { return chunkLess(key, record.id); });
    m_chunkRecords.insertOne(at, ChunkRecord{id, offset, size, destination});
    if (handle)
        *handle = kChunkReadHandle;
    return true;
}

bool ResourceCompartment::deliverChunk(const ChunkId& id, Stream& stream, uint32_t bias)
{
    LockScope scope(m_lock);
    ChunkRecord* first = std::lower_bound(m_chunkRecords.begin(), m_chunkRecords.end(), id,
                                          [](const ChunkRecord& record, const ChunkId& key)
                                          { return chunkLess(record.id, key); });
    ChunkRecord* last = first;
    while (last != m_chunkRecords.end() && chunkEqual(last->id, id))
        ++last;
    if (first == last)
        return false;
    // Every read must lie inside what the stream holds from its position 0.
    const uint64_t streamSize = stream.tell() + stream.remaining();
    bool inside = true;
    for (ChunkRecord* r = first; r != last; ++r)
        inside = inside && r->destination && r->offset >= bias &&
                 uint64_t(r->offset - bias) + r->size <= streamSize;
    if (!inside)
        return false;
    if (last - first == 1)
    {
        stream.seek(first->offset - bias);
        return stream.read(first->destination, first->size) == 0;
    }
    // Several reads: one pass over the rest of the stream, each block copied where it overlaps.
    const uint64_t start = stream.tell();
    uint8_t block[kDeliverBlockSize];
    for (uint64_t position = start; stream.remaining() > 0;)
    {
        const uint64_t left = stream.remaining();
        const uint32_t n = uint32_t(left < kDeliverBlockSize ? left : kDeliverBlockSize);
        if (stream.read(block, n) != 0)
            return false;
        const uint64_t blockEnd = position + n;
        for (ChunkRecord* r = first; r != last; ++r)
        {
            const uint64_t from = r->offset - bias;
            const uint64_t to = from + r->size;
            const uint64_t a = std::max(from, position);
            const uint64_t b = std::min(to, blockEnd);
            if (a < b)
                std::memcpy(static_cast<uint8_t*>(r->destination) + (a - from),
                            block + (a - position), size_t(b - a));
        }
        position = blockEnd;
    }
    return true;
}

// ---- Loading ---------------------------------------------------------------------------------

bool ResourceCompartment::loadPartition(const char* name, Stream& stream, bool binary, bool rebind)
{
    LockScope scope(m_lock);
    if (!m_database || !name)
        return false;
    DatabaseLockScope database(*m_databaseManager);
    DatabasePartition* partition = nullptr;
    const bool loaded = m_database->loadPartitionLocked(name, stream, false, binary, &partition);
    if (loaded && rebind)
        m_database->loadAwaitedPartitions();
    return loaded;
}

void ResourceCompartment::addNewResource(ResourceObject* object)
{
    if (!object)
        return;
    LockScope scope(m_lock);
    object->addRef();
    m_newResources.pushBack(object);
}

// ---- Provider passes -------------------------------------------------------------------------

void ResourceCompartment::prepareProviderPass(uint32_t operation, Array<PassObject>& objects)
{
    // Objects of one class side by side.
    std::sort(objects.begin(), objects.end(),
              [](const PassObject& a, const PassObject& b) { return a.classKey < b.classKey; });
    const int32_t sign = operation == 1 ? 1 : -1;
    m_passPosition = 0;
    m_groupSize = 0;
    m_waiting = false;
    m_providerEntries.resize(0);
    // The entry list grows as it needs: any number of providers fits.
    for (uint32_t i = 0; i < objects.size();)
    {
        uint32_t j = i + 1;
        while (j < objects.size() && objects[j].classKey == objects[i].classKey)
            ++j;
        ResourceProvider* const* providers = nullptr;
        const uint32_t n = m_registry->providersOfClass(objects[i].classKey, &providers);
        for (uint32_t k = 0; k < n; ++k)
            m_providerEntries.pushBack(
                ProviderEntry{providers[k]->priority() * sign, providers[k], &objects[i], j - i});
        i = j;
    }
    if (!m_chunkList.empty())
    {
        ResourceProvider* const* providers = nullptr;
        const uint32_t n = m_registry->allProviders(&providers);
        for (uint32_t k = 0; k < n; ++k)
        {
            bool listed = providers[k]->priority() == 0;
            for (const ProviderEntry& entry : m_providerEntries)
                listed = listed || entry.provider == providers[k];
            if (!listed)
                m_providerEntries.pushBack(
                    ProviderEntry{providers[k]->priority() * sign, providers[k], nullptr, 0});
        }
    }
    std::stable_sort(m_providerEntries.begin(), m_providerEntries.end(),
                     [](const ProviderEntry& a, const ProviderEntry& b) { return a.key < b.key; });
}

bool ResourceCompartment::stepProviderPass(uint32_t operation)
{
    const uint32_t count = m_providerEntries.size();
    while (m_passPosition < count)
    {
        uint32_t end = m_passPosition + 1;
        while (end < count && m_providerEntries[end].key == m_providerEntries[m_passPosition].key)
            ++end;
        if (!m_waiting)
        {
            m_groupSize = end - m_passPosition;
            m_outstanding.store(int32_t(m_groupSize));
            for (uint32_t i = m_passPosition; i < end; ++i)
            {
                const ProviderEntry& entry = m_providerEntries[i];
                ProviderRequest request;
                request.operation = operation;
                request.compartmentId = m_id;
                request.objects = entry.first;
                request.objectCount = entry.count;
                request.chunks = m_chunkList.data();
                request.chunkCount = m_chunkList.size();
                request.manifest = m_manifestEntries.data();
                request.manifestCount = m_manifestEntries.size();
                request.outstanding = &m_outstanding;
                entry.provider->post(request);
            }
        }
        int32_t outstanding;
        {
            LockScope sync(resourceSystemSync());
            outstanding = m_outstanding.load();
        }
        if (outstanding > 0)
        {
            m_waiting = true;
            return false;
        }
        m_waiting = false;
        m_passPosition = end;
    }
    return true;
}

// ---- Phases ----------------------------------------------------------------------------------

void ResourceCompartment::beginLoad()
{
    {
        LockScope handles(resourceHandleLock());
        LockScope compartment(m_lock);
        ThreadContextScope context(static_cast<uint32_t>(m_id));
        Array<DatabasePartition*> partitions;
        if (m_database)
        {
            m_database->loadAwaitedPartitions();
            m_database->dropDeferredReferences();
            m_database->takeRecentlyLoaded(partitions);
        }
        // The new resources first, then the primary instances in the order they loaded.
        m_loadInstances.resize(m_newResources.size());
        m_postLoadResources.resize(m_newResources.size());
        for (uint32_t i = 0; i < m_newResources.size(); ++i)
        {
            m_loadInstances[i] = PassObject::ofResource(m_newResources[i]);
            m_postLoadResources[i] = m_newResources[i];
            m_newResources[i]->addRef();
        }
        for (DatabasePartition* partition : partitions)
        {
            DataContainer* primary = partition->primaryInstance();
            if (!primary)
                continue;
            primary->addRef();
            primary->addRef();
            primary->addRef();
            m_loadInstances.pushBack(PassObject::ofInstance(primary));
            m_postLoadInstances.pushBack(primary);
            m_loadReferences.pushBack(primary);
            m_heldInstances.pushBack(primary);
        }
    }
    m_isLoading = 1;
    m_chunkListFlag = 0;
    prepareProviderPass(2, m_loadInstances);
}

void ResourceCompartment::notifyEntries()
{
    ThreadContextScope context(static_cast<uint32_t>(m_id));
    // The locks in their order: the handles to tell are marked under "ResourceHandle", which is
    // then let go, so the providers run under the compartment lock alone.
    Array<ResourceHandle*> due;
    resourceHandleLock().lock();
    m_lock.lock();
    m_entries.forEach(
        [](const char*, PrefixTreeNode* node, void* data)
        {
            ResourceHandle* handle = HandleTree::handleOf(node);
            if (handle && !(handle->flags() & ResourceHandle::Flag_Notified))
            {
                static_cast<Array<ResourceHandle*>*>(data)->pushBack(handle);
                handle->setFlags(ResourceHandle::Flag_Notified | ResourceHandle::Flag_Listed);
            }
            return true;
        },
        &due);
    resourceHandleLock().unlock();
    for (ResourceHandle* handle : due)
        if (ResourceProvider* provider = handle->provider())
            provider->onLoaded(handle->object(), handle, 0);
    m_lock.unlock();
}

void ResourceCompartment::finishLoad()
{
    notifyEntries();
    m_isLoading = 0;
    for (DataContainer* instance : m_loadReferences)
        instance->release();
    clearAndFree(m_loadReferences);
    for (ResourceObject* object : m_newResources)
        object->release();
    clearAndFree(m_newResources);
}

void ResourceCompartment::completeLoad()
{
    finishLoad();
    LockScope scope(m_lock);
    std::stable_sort(m_chunkRecords.begin(), m_chunkRecords.end(),
                     [](const ChunkRecord& a, const ChunkRecord& b)
                     { return chunkLess(a.id, b.id); });
}

void ResourceCompartment::beginPostLoad()
{
    prepareProviderPass(1, m_loadInstances);
}

void ResourceCompartment::finishPostLoad()
{
    LockScope scope(m_lock);
    for (DataContainer* instance : m_postLoadInstances)
        instance->release();
    for (ResourceObject* object : m_postLoadResources)
        object->release();
    clearAndFree(m_postLoadResources);
    clearAndFree(m_postLoadInstances);
    clearAndFree(m_loadInstances);
    clearAndFree(m_chunkRecords);
    // The entries point into the load list that just went.
    m_providerEntries.resize(0);
    m_passPosition = 0;
    m_waiting = false;
}

void ResourceCompartment::beginUnload()
{
    {
        LockScope scope(m_lock);
        m_unloadInstances.resize(0);
        m_entries.forEach(
            [](const char*, PrefixTreeNode* node, void* data)
            {
                auto* list = static_cast<Array<PassObject>*>(data);
                if (ResourceHandle* handle = HandleTree::handleOf(node))
                    if (handle->object())
                        list->pushBack(PassObject::ofResource(handle->object()));
                return true;
            },
            &m_unloadInstances);
        for (ResourceObject* object : m_objects)
            m_unloadInstances.pushBack(PassObject::ofResource(object));
    }
    prepareProviderPass(3, m_unloadInstances);
}

void ResourceCompartment::finishUnload()
{
    LockScope handles(resourceHandleLock());
    LockScope compartment(m_lock);
    for (DataContainer* instance : m_heldInstances)
        instance->release();
    m_heldInstances.resize(0);
    if (m_database)
    {
        m_database->dropDeferredReferences();
        m_database->unloadAll(true);
    }
    // Every object goes before any handle does.
    forEachHandle(
        [](const char*, ResourceHandle*& handle, void*)
        {
            if (handle)
                handle->setObject(nullptr);
            return true;
        },
        nullptr);
    releaseObjectList();
    forEachHandle(
        [](const char*, ResourceHandle*& handle, void* self)
        {
            if (handle)
                static_cast<ResourceCompartment*>(self)->destroyHandle(handle);
            handle = nullptr;
            return true;
        },
        this);
    m_entries.clear(false, true);
    clearAndFree(m_chunkList);
    clearAndFree(m_manifestEntries);
    clearAndFree(m_unloadInstances);
    m_providerEntries.resize(0);
    m_passPosition = 0;
}

// ---- Providers -------------------------------------------------------------------------------

ResourceObject* ResourceProvider::createFromStream(Allocator* allocator, uint32_t typeHash,
                                                   const char* name, const uint8_t* metadata,
                                                   Stream& stream, ResourceHandle* entry)
{
    const uint64_t remaining = stream.remaining();
    if (remaining > 0xFFFFFFF0u)
        return nullptr;
    const uint32_t size = uint32_t(remaining);
    static const uint8_t s_noMetadata[16] = {};
    const uint32_t zero = 0;
    ResourceBatch batch;
    batch.allocator = allocator;
    batch.typeHash = typeHash;
    batch.count = 1;
    batch.sizes = &size;
    batch.metadata = metadata ? metadata : s_noMetadata;
    batch.names = &name;
    batch.lastWord = &zero;
    ResourceReadItem items[4];
    const uint32_t count = std::min<uint32_t>(fillReadItems(batch, items, 4), 4);
    // Items come in ascending offset order; one that goes back or past the end gets nothing.
    uint64_t position = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        ResourceReadItem& item = items[i];
        if ((item.entry & kSkipReadItem) || item.size == 0 || !item.destination)
            continue;
        if (item.offset < position || item.offset > size)
            continue;
        const uint32_t want = item.size == kReadToEnd ? size - item.offset : item.size;
        if (want > size - item.offset)
            continue;
        stream.skip(item.offset - position);
        if (stream.read(item.destination, want) != 0)
            break;
        position = uint64_t(item.offset) + want;
    }
    ResourceObject* object = nullptr;
    ResourceHandle* const entries[1] = {entry};
    finish(batch, items, count, entries, &object);
    return object;
}

uint32_t ResourceProvider::fillPlainBuffers(const ResourceBatch& batch, ResourceReadItem* items,
                                            uint32_t room)
{
    uint32_t written = 0;
    for (uint32_t i = 0; i < batch.count && written < room; ++i)
    {
        const uint32_t size = batch.sizes[i];
        void* buffer = batch.allocator && size <= 0xFFFFFFF0u
                           ? batch.allocator->alloc((size + 15) & ~15u, 16)
                           : nullptr;
        if (!buffer)
            break;
        items[written++] = ResourceReadItem{i, 0, size, buffer};
    }
    return written;
}

} // namespace km

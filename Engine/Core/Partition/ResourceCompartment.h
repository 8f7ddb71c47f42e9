// Resource compartments: loaded content kept apart by lifetime (the static content, the front
// end, the loading screen, the level, the HUD, every streamed sub-level). A compartment owns a
// partition database, a map of named resource handles with the objects made for them, the lists
// of resources and data chunks a load brings, and the provider passes that hand loaded and
// unloaded objects to the resource providers in priority groups, waiting for each group to finish
// before the next starts.
//
// The resource manager drives it: per load beginLoad, stepLoad until true, completeLoad; per
// post-load beginPostLoad, stepPostLoad until true, finishPostLoad; per unload beginUnload,
// stepUnload until true, finishUnload. Each primary instance a load brings is held three times
// from beginLoad on and loses one hold at the end of each of the three phases.
//
// Locks, always in this order: the process-wide "ResourceHandle" lock, the compartment's
// "ResourceManager_Handles" lock, the database manager's lock. Each compartment has its own
// outstanding-provider counter; a step reads it under the process-wide "resource system sync".
//
// The resource manager itself (compartment table, provider registry, request slots) lives in
// the resource system; the compartment sees it through ResourceProviderRegistry.
#pragma once

#include "Engine/Core/Container/Array.h"
#include "Engine/Core/Container/String.h"
#include "Engine/Core/Stream/PrefixTree.h"
#include "Engine/Core/Thread/Sync.h"

#include <atomic>
#include <cstdint>

namespace km
{

class Allocator;
class DataContainer;
class Database;
class DatabaseManager;
class ResourceHandle;
class ResourceProvider;
class Stream;
class TypeInfo;

// A resource object made by a provider (a texture, a mesh, a sound...), reference counted.
class ResourceObject
{
public:
    virtual ~ResourceObject() = default;
    virtual void addRef() = 0;
    virtual void release() = 0;
};

// One object handed to providers: a resource object or a primary instance, with the key of its
// class (the instance's ClassInfo, or the resource object's dynamic type) that providers are
// registered under.
struct PassObject
{
    void* object = nullptr;
    const void* classKey = nullptr;
    bool isInstance = false;

    static PassObject ofResource(ResourceObject* object);
    static PassObject ofInstance(DataContainer* instance);
};

// The 16-byte id of a data chunk of the loaded bundles.
struct ChunkId
{
    uint8_t bytes[16];
};

// A read queued during a load: the chunk, where its data lies in the chunk, and where it goes.
struct ChunkRecord
{
    ChunkId id;
    uint32_t offset;
    uint32_t size;
    void* destination;
};

// A manifest entry: the "h32" name hash of a resource and its "meta" element.
struct ManifestEntry
{
    uint32_t h32;
    const uint8_t* meta;
};

// What a provider is asked to do in one pass.
struct ProviderRequest
{
    uint32_t operation = 0; // 1 post-load, 2 load, 3 unload
    int32_t compartmentId = 0;
    const PassObject* objects = nullptr;
    uint32_t objectCount = 0;
    const ChunkId* chunks = nullptr;
    uint32_t chunkCount = 0;
    const ManifestEntry* manifest = nullptr;
    uint32_t manifestCount = 0;
    // The compartment's counter of providers still working; the provider lowers it by one when
    // it is done with the request.
    std::atomic<int32_t>* outstanding = nullptr;
};

// One resource type a provider builds, as its type table lists it: the reflected type, the
// type's name (null: the reflected type's own name), and the words the loader reads (whether the
// type's data can be taken through scattered reads, a second provider word, and the number of
// read items per resource, 0 counting as 1).
struct ResourceTypeRecord
{
    const TypeInfo* type = nullptr;
    const char* name = nullptr;
    uint32_t scatter = 0;
    uint32_t word2 = 0;
    uint32_t partsCount = 0;
};

// One piece of a resource's data a provider wants: the resource (its index in the batch, bit 28
// set: nothing wanted, its bytes are dropped), where the piece starts in the resource's
// uncompressed bytes, its size (kReadToEnd: the rest of the resource) and where it goes.
struct ResourceReadItem
{
    uint32_t entry = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
    void* destination = nullptr;
};

constexpr uint32_t kSkipReadItem = 1u << 28;
constexpr uint32_t kReadToEnd = ~uint32_t(0);

// The resources of one type a provider is asked to read and build together: the compartment's
// allocator, the type's name hash, the resource count, one size (uncompressed bytes), 16 bytes of
// metadata and one name per resource, and a word the stream-fed load points at (null in bundle
// batches).
struct ResourceBatch
{
    Allocator* allocator = nullptr;
    uint32_t typeHash = 0;
    uint32_t count = 0;
    const uint32_t* sizes = nullptr;
    const uint8_t* metadata = nullptr;
    const char* const* names = nullptr;
    const uint32_t* lastWord = nullptr;
};

class ResourceProvider
{
public:
    explicit ResourceProvider(int32_t priority) : m_priority(priority) {}
    virtual ~ResourceProvider() = default;
    int32_t priority() const { return m_priority; }
    // Stores the request (under the provider's own lock) and works on it in its own time.
    virtual void post(const ProviderRequest& request) = 0;
    // A new object for a named resource, or null.
    virtual ResourceObject* create(Allocator*, const char* /*type*/, const char* /*name*/,
                                   uint32_t /*word0*/, uint32_t /*word1*/)
    {
        return nullptr;
    }
    // The object standing in for one whose creation failed, or null.
    virtual ResourceObject* createDefault(Allocator*, const char* /*type*/) { return nullptr; }
    // The handle's object was loaded; called once per handle over its life.
    virtual void onLoaded(ResourceObject*, ResourceHandle*, uint32_t) {}
    // The resource types this provider builds; none by default.
    virtual const ResourceTypeRecord* typeTable(uint32_t* count)
    {
        *count = 0;
        return nullptr;
    }
    // Writes at most room read items for the batch's resources (items of one resource in
    // ascending, non-overlapping offset order) and answers their number; none by default.
    virtual uint32_t fillReadItems(const ResourceBatch& /*batch*/, ResourceReadItem* /*items*/,
                                   uint32_t /*room*/)
    {
        return 0;
    }
    // Once the items' data arrived: one object (or null) per resource of the batch into out.
    virtual void finish(const ResourceBatch& /*batch*/, const ResourceReadItem* /*items*/,
                        uint32_t /*itemCount*/, ResourceHandle* const* /*entries*/,
                        ResourceObject** /*out*/)
    {
    }
    // A resource made from a stream holding its bytes (the stream's remaining size is the
    // resource's). By default a batch of that one resource: the read items are filled from the
    // stream in their order and finish builds the object.
    virtual ResourceObject* createFromStream(Allocator* allocator, uint32_t typeHash,
                                             const char* name, const uint8_t* metadata,
                                             Stream& stream, ResourceHandle* entry);
    // For providers that want each resource in one plain buffer: one item per resource (offset
    // 0, its whole size) into a 16-byte aligned buffer of the batch allocator, rounded up to 16,
    // which finish is to free. Answers the number written (fewer when room or memory runs out).
    static uint32_t fillPlainBuffers(const ResourceBatch& batch, ResourceReadItem* items,
                                     uint32_t room);

private:
    int32_t m_priority;
};

// What the compartment needs of the resource manager.
class ResourceProviderRegistry
{
public:
    virtual ~ResourceProviderRegistry() = default;
    // The allocator of level content (the one the per-realm entity updaters use).
    virtual Allocator* levelAllocator() = 0;
    virtual Allocator* defaultAllocator() = 0;
    // The providers registered for a class key, in registration order.
    virtual uint32_t providersOfClass(const void* classKey, ResourceProvider* const** out) = 0;
    // Every provider the manager knows.
    virtual uint32_t allProviders(ResourceProvider* const** out) = 0;
    // The provider of a resource type name, or null.
    virtual ResourceProvider* providerOfType(const char* type) = 0;
    // The manager's global lock, taken before a compartment's own.
    virtual CriticalSection& globalLock() = 0;
};

class ResourceHandle
{
public:
    enum Flag : uint32_t
    {
        Flag_DefaultObject = 1u << 0, // the provider made a default object: creation failed
        Flag_Listed = 1u << 2,        // the object is held by the compartment's object list
        Flag_Notified = 1u << 5,      // the provider heard of the load
    };

    ResourceHandle(int32_t compartmentId, ResourceProvider* provider)
        : m_compartmentId(compartmentId), m_provider(provider)
    {
    }
    ~ResourceHandle();
    ResourceHandle(const ResourceHandle&) = delete;
    ResourceHandle& operator=(const ResourceHandle&) = delete;

    // Holds the object (one reference) instead of the one held before, which is released.
    void setObject(ResourceObject* object);
    ResourceObject* object() const { return m_object; }
    ResourceProvider* provider() const { return m_provider; }
    int32_t compartmentId() const { return m_compartmentId; }
    uint32_t flags() const { return m_flags; }
    void setFlags(uint32_t flags) { m_flags |= flags; }

private:
    ResourceObject* m_object = nullptr;
    int32_t m_compartmentId;
    ResourceProvider* m_provider;
    uint32_t m_flags = 0;
};

class ResourceCompartment
{
public:
    static constexpr int32_t kCompartmentCount = 216;
    static constexpr int32_t kNoParent = 216;
    static constexpr uint32_t kChunkReadHandle = 0x04000001u;
    static constexpr uint32_t kDeliverBlockSize = 16384;

    // The name of a compartment id: "Static", "Frontend", "LoadingScreen", "Game", "HUD",
    // "SubLevelSynchronized" (5-94), "SubLevelNonsynchronized" (96-215), else "<illegal>".
    static const char* idName(int32_t id);

    ResourceCompartment(int32_t id, int32_t parentId, DatabaseManager* databaseManager,
                        ResourceProviderRegistry* registry);
    ~ResourceCompartment();
    ResourceCompartment(const ResourceCompartment&) = delete;
    ResourceCompartment& operator=(const ResourceCompartment&) = delete;

    int32_t id() const { return m_id; }
    int32_t parentId() const { return m_parentId; }
    const String& name() const { return m_name; }
    const String& outputPath() const { return m_outputPath; }
    Allocator* allocator() const { return m_allocator; }
    Database* database() const { return m_database; }
    uint8_t flagByte() const { return m_flagByte; }
    struct SearchEntry
    {
        String name;
        bool flag;
    };
    const Array<SearchEntry>& searchList() const { return m_searchList; }
    CriticalSection& lock() { return m_lock; }

    // ---- Handles (callers of findOrCreateHandle hold the compartment lock) ----
    ResourceHandle* findOrCreateHandle(const char* name, ResourceProvider* provider, bool* existed);
    void findOrCreateHandles(ResourceProvider* provider, uint32_t count, const char* const* names,
                             ResourceHandle** handles);
    // Makes the named resource through the type's provider (a default object when creation
    // fails); the object list holds it. Null when no provider knows the type.
    ResourceObject* createResource(const char* name, const char* type, uint32_t word0,
                                   uint32_t word1, ResourceHandle** handle);
    void assignObjects(uint32_t count, ResourceHandle* const* handles,
                       ResourceObject* const* objects);
    ResourceObject* findObject(const char* name);
    // The handle of a name in this compartment's map (under the compartment lock), or null.
    ResourceHandle* findHandle(const char* name);
    using HandleFunction = bool (*)(const char* name, ResourceHandle*& handle, void* user);
    // Every handle of the map (the slot may be changed), under the compartment lock.
    void forEachHandle(HandleFunction function, void* user);
    uint32_t handleCount() const { return m_entries.count(); }

    // ---- Manifest and chunks ----
    // Copies the manifest (a binary object document whose members are objects with "h32" and
    // "meta") and lists its entries sorted by hash, only the wanted hashes when set. False,
    // with no entries, for a document that is not valid.
    bool setManifest(const void* data, uint32_t size);
    void clearManifest();
    void setWantedHashes(const uint32_t* hashes, uint32_t count);
    void clearWantedHashes();
    const Array<ManifestEntry>& manifestEntries() const { return m_manifestEntries; }
    void setChunkList(const ChunkId* chunks, uint32_t count);
    const Array<ChunkId>& chunkList() const { return m_chunkList; }
    bool chunkListFlag() const { return m_chunkListFlag != 0; }
    // Queues a read of size bytes at offset within the chunk into destination; *handle gets
    // kChunkReadHandle.
    bool addChunkRead(uint32_t* handle, const ChunkId& id, void* destination, uint32_t offset,
                      uint32_t size);
    const Array<ChunkRecord>& chunkRecords() const { return m_chunkRecords; }
    // Fills the destinations of the chunk's queued reads from the stream, whose position 0 is
    // the chunk's offset bias. One read seeks to its place; several share one pass over the
    // rest of the stream. False when a read lies outside the stream (its destination is then
    // left as it was) or the chunk has no queued read.
    bool deliverChunk(const ChunkId& id, Stream& stream, uint32_t bias);

    // ---- Loading ----
    // Loads a partition into the compartment's database (the database of this compartment
    // only); with rebind, awaited partitions are loaded and bound afterwards.
    bool loadPartition(const char* name, Stream& stream, bool binary, bool rebind);
    // A resource object of the current load (one reference held until the load ends).
    void addNewResource(ResourceObject* object);

    // ---- Phases ----
    void beginLoad();
    bool stepLoad() { return stepProviderPass(2); }
    void finishLoad();
    void completeLoad();
    void beginPostLoad();
    bool stepPostLoad() { return stepProviderPass(1); }
    void finishPostLoad();
    void beginUnload();
    bool stepUnload() { return stepProviderPass(3); }
    void finishUnload();
    bool isLoading() const { return m_isLoading != 0; }

    // The provider pass machinery (operation 1, 2 or 3 over a list of objects).
    void prepareProviderPass(uint32_t operation, Array<PassObject>& objects);
    bool stepProviderPass(uint32_t operation);
    int32_t outstanding() const { return m_outstanding.load(); }

    struct ProviderEntry
    {
        int32_t key;
        ResourceProvider* provider;
        const PassObject* first;
        uint32_t count;
    };
    const Array<ProviderEntry>& providerEntries() const { return m_providerEntries; }
    const Array<PassObject>& loadInstances() const { return m_loadInstances; }
    const Array<PassObject>& unloadInstances() const { return m_unloadInstances; }
    const Array<DataContainer*>& heldInstances() const { return m_heldInstances; }
    const Array<DataContainer*>& postLoadInstances() const { return m_postLoadInstances; }
    const Array<DataContainer*>& loadReferences() const { return m_loadReferences; }
    const Array<ResourceObject*>& newResources() const { return m_newResources; }

private:
    // The map of handles by name: each terminal node holds a ResourceHandle pointer.
    class HandleTree final : public PrefixTree
    {
    public:
        HandleTree(Allocator* allocator, ResourceCompartment* owner)
            : PrefixTree(allocator, true), m_owner(owner)
        {
        }
        ~HandleTree() override { clear(true, true); }
        uint32_t nodeSize(uint32_t kind) override;
        void onNodeDestroyed(uint32_t kind, PrefixTreeNode* node) override;
        static ResourceHandle*& handleOf(PrefixTreeNode* node);

    private:
        ResourceCompartment* m_owner;
    };

    void destroyHandle(ResourceHandle* handle);
    void notifyEntries();
    void releaseObjectList();

    ResourceProviderRegistry* m_registry;
    DatabaseManager* m_databaseManager;
    Allocator* m_allocator;
    CriticalSection m_lock{"ResourceManager_Handles"};
    HandleTree m_entries;
    int32_t m_id;
    int32_t m_parentId;
    Database* m_database = nullptr;
    String m_name;
    String m_outputPath;
    uint8_t m_flagByte = 0;
    Array<SearchEntry> m_searchList;

    Array<ResourceObject*> m_objects;      // made in this compartment, one reference each
    Array<ResourceObject*> m_newResources; // of the current load, one reference each
    Array<DataContainer*> m_heldInstances; // until the unload ends, one reference each
    Array<PassObject> m_loadInstances;     // the load and post-load lists, no references
    Array<PassObject> m_unloadInstances;   // the unload list, no references
    Array<DataContainer*> m_loadReferences;
    Array<DataContainer*> m_postLoadInstances;
    Array<ResourceObject*> m_postLoadResources;

    Array<ChunkId> m_chunkList;
    Array<ChunkRecord> m_chunkRecords; // sorted by chunk id
    Array<ProviderEntry> m_providerEntries;
    uint32_t m_passPosition = 0;
    uint32_t m_groupSize = 0;
    bool m_waiting = false;
    std::atomic<int32_t> m_outstanding{0};

    Array<ManifestEntry> m_manifestEntries;
    uint8_t* m_manifestCopy = nullptr;
    const uint32_t* m_wantedHashes = nullptr;
    uint32_t m_wantedCount = 0;
    uint8_t m_chunkListFlag = 0;
    uint8_t m_isLoading = 0;
};

} // namespace km

// The resource manager: the one object through which the engine loads content. It owns the
// compartment table (216 slots; slot 216 means "no compartment"), the registry of resource types
// with the provider that builds each, the disabled type list, and the resource systems (clients)
// that acknowledge compartment-wide operations.
//
// Compartment slots: 0-4 are the static compartments "Static", "Frontend", "LoadingScreen",
// "Game" and "HUD" made at construction (kind 0); kind 1 ("SynchronizedDynamic") takes slots
// 5-94, kind 2 ("NonsynchronizedDynamic") slots 96-215, each the lowest free one; slot 95 is
// never used. A compartment's name hash is the case-folded hash of its name XOR its kind's hash.
//
// Locks: "ResourceManager" guards the table, the type list, the disabled list and the client map;
// each compartment's "ResourceManager_Handles" guards its resource map; each client's
// "ResourceSystem" guards its pending operation, and is taken before the countdown's lock. Slot
// lookups read the table without the lock: creators order creation and destruction with the
// loads that use a slot.
#pragma once

#include "Engine/Core/Container/Array.h"
#include "Engine/Core/Container/String.h"
#include "Engine/Core/Partition/ResourceCompartment.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"
#include "Engine/Core/Resource/ResourceRequests.h"
#include "Engine/Core/Resource/StreamLoader.h"
#include "Engine/Core/Thread/Sync.h"

#include <atomic>
#include <cstdint>

namespace km
{

class Allocator;
class DataContainer;
class FileRef;
class Database;
class DatabaseManager;
class ResourceLoader;
class ResourceSystem;
class TypeInfo;
class VirtualFileSystem;

KM_DECLARE_REFLECTION_MODULE(CoreResource)

// The loader's settings, registered as "ResourceManager". The loader's buffer sizes are fixed and
// do not read them.
class ResourceManagerSettings : public DataContainer
{
    KM_REFLECTED_CLASS(ResourceManagerSettings)
public:
    int32_t CasBundleReadBufferSizeKb = 256;
    int32_t CasBundleDecompressBufferSizeKb = 128;
    int32_t CasBundleDecompressBufferCount = 4;
    bool BundleProfilingEnable = false;
    bool SPUDecompressEnable = true;
};

constexpr int32_t kResourceSlotCount = 216;
constexpr int32_t kNoResourceSlot = 216;
constexpr int32_t kIllegalResourceSlot = 95;
constexpr uint32_t kMaxDisabledResourceTypes = 64;

enum CompartmentKind : uint32_t
{
    CompartmentKind_NonDynamic = 0,
    CompartmentKind_SynchronizedDynamic = 1,
    CompartmentKind_NonsynchronizedDynamic = 2,
};

// The operations posted to resource systems.
enum ResourceOperation : uint32_t
{
    ResourceOperation_None = 0,
    ResourceOperation_BundleResources = 1, // the resources of a bundle were created
    ResourceOperation_BundleEnd = 2,       // a bundle's chunks were loaded: its load ends
    ResourceOperation_Unload = 3,          // a compartment is being unloaded
    ResourceOperation_EnterBundleMode = 4, // bundle loading starts
    ResourceOperation_LeaveBundleMode = 5, // bundle loading has ended
};

// A countdown shared by the clients an operation was posted to; each lowers it once when done.
struct ResourceCountdown
{
    CriticalSection lock{"ResourceCountdown"};
    int32_t value = 0;

    int32_t read()
    {
        lock.lock();
        const int32_t v = value;
        lock.unlock();
        return v;
    }
};

// A registered resource type: made by a provider, or by a stream loader (no provider, no
// scattered reading: its resources are read through a stream one at a time).
struct ResourceTypeEntry
{
    uint32_t nameHash;
    ResourceProvider* provider;
    const TypeInfo* type;
    uint32_t scatter;
    uint32_t word2;
    uint32_t partsCount;
    StreamLoaderBase* streamLoader;
};

// The operation a resource system was asked to carry out.
struct ResourceSystemOperation
{
    uint32_t code = 0;
    int32_t slot = kNoResourceSlot;
    uintptr_t word1 = 0;
    uintptr_t word2 = 0;
    const void* list16 = nullptr; // 16-byte records
    uint32_t count16 = 0;
    const void* list8 = nullptr; // 8-byte records
    uint32_t count8 = 0;
    ResourceCountdown* countdown = nullptr;
};

class ResourceManager final : public ResourceProviderRegistry, public NamedResourceRegistry
{
public:
    // Creates the database manager on "database.dbmanifest" (when a file system is given) with
    // the branch text, registers the settings and makes the five static compartments. Becomes
    // the process's instance.
    ResourceManager(VirtualFileSystem* fileSystem, const char* branch);
    ~ResourceManager() override;
    ResourceManager(const ResourceManager&) = delete;
    ResourceManager& operator=(const ResourceManager&) = delete;

    // The process's manager, or null.
    static ResourceManager* instance();
    static bool exists() { return instance() != nullptr; }

    // A new compartment of the kind: slot -1 takes the lowest free slot of the kind's range (kind
    // 1: 5-94, kind 2: 96-215). Answers the slot and hands back the compartment's allocator, or
    // kNoResourceSlot when the range is full, the slot is taken or not a compartment slot, or
    // kind 0 asks for any slot.
    int32_t createCompartment(const char* name, int32_t parentSlot, Allocator** outAllocator,
                              uint32_t kind, int32_t slot);
    void destroyCompartment(int32_t slot);
    ResourceCompartment* compartment(int32_t slot) const;
    Database* getCompartmentDatabase(int32_t slot) const;
    // The primary instance of a partition loaded into the compartment's database, or null.
    DataContainer* findPartitionPrimaryInstance(int32_t slot, const char* partitionName);
    // The resource handle of a name: the compartment's ancestors first, then the compartment
    // itself (whose entry is initialised and marked referenced by name). The object gets one
    // reference, which the caller owns.
    ResourceHandle* findResource(int32_t slot, const char* name);

    void registerNamedResources(ResourceProvider* provider);
    void unregisterNamedResources(ResourceProvider* provider);
    // NamedResourceRegistry: the loader's kinds become types without scattered reading, keyed
    // by resourceKindKey; an earlier registration of the same loader is replaced.
    bool registerNamedResources(StreamLoaderBase& loader) override;
    void unregisterNamedResources(StreamLoaderBase& loader);
    // The stream loader of a type, or null (also for types a provider makes).
    StreamLoaderBase* findStreamLoader(uint32_t typeHash);
    // Tells every registered stream loader that a pass of loads is over (finishLoading), outside
    // the lock.
    void finishStreamLoaders();
    void disableResourceType(const char* typeName);
    void disableResourceTypeOf(const TypeInfo* type);
    // True for a disabled type, and for every type while no type is registered.
    bool isResourceTypeDisabled(uint32_t typeHash);
    // The provider of a type (outputs optional; a parts count of 0 reads 1), or null.
    ResourceProvider* findResourceType(uint32_t typeHash, uint32_t* scatter = nullptr,
                                       uint32_t* word2 = nullptr, uint32_t* partsCount = nullptr);

    // The clients registered for a resource type (a copy taken under the lock); their number.
    uint32_t getClients(const TypeInfo* type, Array<ResourceSystem*>& out);
    // Enter (4) or leave (5) bundle mode: sets the bundle-mode byte and posts the operation to
    // every client with the countdown, whose value becomes the number of clients posted.
    uint32_t broadcastBundleMode(uint32_t operation, ResourceCountdown* countdown);

    uint32_t slotNameHash(int32_t slot) const;
    uint32_t kindHash(uint32_t kind) const { return kind < 3 ? m_kindHashes[kind] : 0; }
    int32_t findCompartmentByHash(uint32_t hash) const;
    DatabaseManager* databaseManager() const { return m_databaseManager; }
    Database* database() const { return m_database; }
    bool bundleMode() const { return m_bundleMode.load() != 0; }
    ResourceManagerSettings* settings() const { return m_settings; }
    // The compartment pipeline 0 loads bundles into: set when a load request is parsed, cleared
    // when its last bundle is done; null otherwise.
    ResourceCompartment* loadingCompartment() const { return m_loadingCompartment.load(); }
    void setLoadingCompartment(ResourceCompartment* compartment)
    {
        m_loadingCompartment.store(compartment);
    }
    // The loader made at construction over the file system and the compartments.
    ResourceLoader* loader() const { return m_loader; }
    const String& outputPath() const { return m_outputPath; }
    VirtualFileSystem* fileSystem() const { return m_fileSystem; }
    Allocator* allocator() const { return m_allocator; }
    CriticalSection& lock() { return m_lock; }

    // ---- Requests (handles: see ResourceRequests.h) ----
    // Queues the bundles for loading into the compartment (class 1 when highPriority) and adds 1
    // to the outstanding load count; *handle gets 0 without memory.
    void requestLoad(uint32_t* handle, int32_t slot, const char* const* names, uint32_t count,
                     const uint32_t* extra, uint32_t extraCount, bool highPriority);
    // Waits for a pipeline-0 request and collects its result; waitLoad also lowers the
    // outstanding load count. False while the engine quits.
    bool waitLoad(uint32_t handle);
    bool waitRequest(uint32_t handle);
    // Waits for a request of any pipeline and collects its result; a bundle-chunk read answers at
    // once (false only when the engine quits during a bundle load).
    bool waitUntilLoaded(uint32_t handle);
    bool isRequestDone(uint32_t handle);
    // Whether the handle's request completed (not collected); a bundle-chunk read: whether its
    // chunk has streamed past in the bundle being loaded.
    bool isLoaded(uint32_t handle, uint8_t* out = nullptr);
    // Handle 0 and nothing queued while the engine quits.
    void requestUnload(uint32_t* handle, int32_t slot);
    // A read of one range (block size and stride = size, one block). Read kind 2 during a bundle
    // load attaches to the bundle's chunk reads.
    void requestRead(uint32_t* handle, const ChunkId& chunk, void* destination,
                     uint32_t sourceOffset, uint32_t size, uint32_t priorityClass,
                     uint32_t readKind, const char* label, const char* name);
    void requestReadRanges(uint32_t* handle, const ChunkId& chunk, uint32_t count,
                           const ReadRange* ranges, uint32_t priorityClass, uint32_t readKind,
                           const char* label, const char* name);
    // Cancels a queued read (0x2000000-0x2FFFFFF) or pipeline-0 request that has not started.
    void cancelRead(uint32_t handle);
    void cancelLoad(uint32_t handle);
    int32_t outstandingLoads() const { return m_outstandingLoads.load(); }
    RequestQueue& requests(uint32_t pipeline) { return *m_requests[pipeline & 1]; }
    BundleChunkReads& chunkReads() { return *m_chunkReads; }
    // Set by the per-frame I/O loop before it first runs the loader; until then waits and polls
    // step the pipelines themselves.
    bool loaderStarted() const { return m_loaderStarted.load() != 0; }
    void setLoaderStarted() { m_loaderStarted.store(1); }
    // The pipelines' step without a time budget, run by waits before the loader has started; one
    // thread at a time (the others return at once and sleep).
    using PipelineStepper = void (*)(ResourceManager* manager, void* user);
    void setPipelineStepper(PipelineStepper stepper, void* user);
    void stepPipelinesInline();
    // Held by whoever steps the pipelines (an early waiter or the loader's job).
    CriticalSection& stepLock() { return m_stepLock; }

    // Client registration (by ResourceSystem).
    void addClient(ResourceSystem* client);
    void removeClient(ResourceSystem* client);

    // ResourceProviderRegistry
    Allocator* levelAllocator() override;
    Allocator* defaultAllocator() override;
    uint32_t providersOfClass(const void* classKey, ResourceProvider* const** out) override;
    uint32_t allProviders(ResourceProvider* const** out) override;
    ResourceProvider* providerOfType(const char* type) override;
    CriticalSection& globalLock() override { return m_lock; }

private:
    struct ClientBucket
    {
        const TypeInfo* key;
        Array<ResourceSystem*> clients;
    };
    struct ProviderBucket
    {
        const void* key;
        Array<ResourceProvider*> providers;
    };
    void initialiseEntry(ResourceHandle* handle);
    bool waitPipeline(uint32_t pipeline, uint32_t handle);
    void rebuildProviderLists();

    Allocator* m_allocator;
    CriticalSection m_lock{"ResourceManager"};
    CriticalSection m_initialiseLock{"ResourceInitialise"};
    ResourceCompartment* m_compartments[kResourceSlotCount] = {};
    uint32_t m_slotHashes[kResourceSlotCount] = {};
    uint32_t m_kindHashes[3] = {};
    VirtualFileSystem* m_fileSystem;
    String m_outputPath;
    DatabaseManager* m_databaseManager = nullptr;
    Database* m_database = nullptr;
    ResourceManagerSettings* m_settings = nullptr;
    std::atomic<uint8_t> m_bundleMode{0};
    Array<ResourceTypeEntry> m_types;
    uint32_t m_disabled[kMaxDisabledResourceTypes] = {};
    uint32_t m_disabledCount = 0;
    Array<ClientBucket> m_clients;
    // Providers by registration, and per class key (the registered types' reflected types).
    Array<ResourceProvider*> m_providers;
    Array<ProviderBucket> m_classProviders;

    std::atomic<int32_t> m_outstandingLoads{0};
    std::atomic<uint8_t> m_loaderStarted{0};
    RequestQueue* m_requests[2] = {};
    BundleChunkReads* m_chunkReads = nullptr;
    CriticalSection m_stepLock{"ResourceLoaderStep"};
    PipelineStepper m_stepper = nullptr;
    void* m_stepperUser = nullptr;
    ResourceLoader* m_loader = nullptr;
    std::atomic<ResourceCompartment*> m_loadingCompartment{nullptr};
};

// A client of the resource manager for one resource type: compartment synchronisation and the
// bundle-mode protocol post it an operation, which it carries out in its own time and then
// completes, lowering the shared countdown.
class ResourceSystem
{
public:
    // Registers with the process's manager (when there is one).
    ResourceSystem(const TypeInfo* key, void* owner);
    virtual ~ResourceSystem();
    ResourceSystem(const ResourceSystem&) = delete;
    ResourceSystem& operator=(const ResourceSystem&) = delete;

    const TypeInfo* key() const { return m_key; }
    void* owner() const { return m_owner; }

    void postOperation(uint32_t code, int32_t slot, uintptr_t word1, uintptr_t word2,
                       const void* list16, uint32_t count16, const void* list8, uint32_t count8,
                       ResourceCountdown* countdown);
    // The pending operation's code (0 when none).
    uint32_t pendingOperation();
    ResourceSystemOperation pending();
    // Lowers the countdown, then clears the pending operation.
    void completeOperation();

private:
    const TypeInfo* m_key;
    void* m_owner;
    ResourceManager* m_manager;
    CriticalSection m_lock{"ResourceSystem"};
    ResourceSystemOperation m_pending;
};

// A counted reference to a named resource: the cached object and the handle it came from.
class ResourceRef
{
public:
    ResourceRef() = default;
    ResourceRef(const ResourceRef& other);
    ResourceRef& operator=(const ResourceRef& other);
    ~ResourceRef() { clear(); }

    // Starts empty and points at the resource the file reference names.
    ResourceRef(int32_t slot, const FileRef* fileRef);

    // Points at the named resource of the compartment (empty when the name is empty or found
    // nowhere).
    void assignByName(int32_t slot, const char* name);
    // The same with the name a file reference holds; a null reference empties it.
    void assignFromFileRef(int32_t slot, const FileRef* fileRef);
    void clear();
    ResourceObject* object() const { return m_object; }
    ResourceHandle* handle() const { return m_handle; }
    bool empty() const { return m_handle == nullptr; }

private:
    ResourceObject* m_object = nullptr;
    ResourceHandle* m_handle = nullptr;
};

// The global loading counter: level and sub-level loaders add 1 before a load and -1 after it.
// Answers the previous value.
int32_t globalCounterAdd(int32_t delta);
bool isGlobalLoadingCounterSet();

// One word per compartment slot: creators of dynamic compartments set it to 1; destruction
// clears it.
void setCompartmentWord(int32_t slot, uint32_t value);
uint32_t getCompartmentWord(int32_t slot);

} // namespace km

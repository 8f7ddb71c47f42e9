// A realm's blueprint bundles: one FIFO queue of load and unload requests, of which only the
// head is ever in progress, and one counted entry per loaded bundle. Bundles are loaded and
// released through the realm's level bundle loader; each loaded bundle gets a level owner
// (EntityOwner) that carries its compartment, and its unload waits until nobody outside the
// manager still holds that owner. Names compare byte for byte here (the catalogue ignores
// case). Used on its realm's thread only: there is no lock, and the loader calls the two
// listeners on that same thread.
#pragma once

#include "Engine/Core/Container/String.h"
#include "Engine/Game/Level/BundleManager.h"
#include "External/Qv/qvstl/Map.h"

#include <cstdint>

namespace km
{

class Blueprint;
class BlueprintBundle;
class BlueprintBundleCatalogue;
class EntityBus;
class EntityOwner;
class ResourceManager;

// Outcomes handed to a request's callback.
enum BlueprintBundleOutcome : int32_t
{
    BlueprintBundleOutcome_LoadStarted = 0,
    BlueprintBundleOutcome_Loaded = 1,
    BlueprintBundleOutcome_Unloaded = 2,
};

using BlueprintBundleCallbackFunction = void (*)(void* context, const char* name, int32_t outcome);

// The completion callback of a request; a callback without a function calls nothing.
struct BlueprintBundleCallback
{
    BlueprintBundleCallbackFunction function = nullptr;
    void* context = nullptr;

    void call(const char* name, int32_t outcome) const
    {
        if (function)
            function(context, name, outcome);
    }
};

// Where the manager finds a loaded bundle's BlueprintBundle asset: the primary instance of the
// partition with the given name in the compartment (null when there is none).
class BlueprintBundleAssets
{
public:
    virtual ~BlueprintBundleAssets() = default;
    virtual BlueprintBundle* findBlueprintBundle(const char* partitionName,
                                                 int32_t compartment) = 0;
};

// The assets of bundles loaded through the resource manager: the primary instance of the
// partition in the compartment's partition database, when it is a BlueprintBundle.
class ResourceManagerBlueprintBundleAssets final : public BlueprintBundleAssets
{
public:
    explicit ResourceManagerBlueprintBundleAssets(ResourceManager* resources)
        : m_resources(resources)
    {
    }
    BlueprintBundle* findBlueprintBundle(const char* partitionName, int32_t compartment) override;

private:
    ResourceManager* m_resources;
};

// The requests and entries live in lists whose first nodes come from a pool inside the manager.
template <class T, uint32_t PoolSize> class PooledList
{
public:
    struct Node
    {
        T value;
        Node* previous = nullptr;
        Node* next = nullptr;
        bool pooled = false;
    };

    explicit PooledList(Allocator* allocator);
    ~PooledList() { clear(); }
    PooledList(const PooledList&) = delete;
    PooledList& operator=(const PooledList&) = delete;

    Node* front() const { return m_head; }
    Node* back() const { return m_tail; }
    bool empty() const { return m_head == nullptr; }
    uint32_t size() const { return m_size; }
    // A default value at the tail; null without memory.
    Node* pushBack();
    void remove(Node* node);
    void clear();

private:
    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    Node* m_free = nullptr;
    uint32_t m_size = 0;
    Allocator* m_allocator;
    alignas(Node) unsigned char m_pool[PoolSize][sizeof(Node)];
};

// A counted reference to a level owner.
class LevelOwnerRef
{
public:
    LevelOwnerRef() = default;
    LevelOwnerRef(const LevelOwnerRef&) = delete;
    LevelOwnerRef& operator=(const LevelOwnerRef&) = delete;
    ~LevelOwnerRef() { assign(nullptr); }
    void assign(EntityOwner* owner);
    EntityOwner* get() const { return m_owner; }

private:
    EntityOwner* m_owner = nullptr;
};

// A counted entity-bus reference that nodes can hold (EntityBusRef, movable by hand).
class BusHold
{
public:
    BusHold() = default;
    BusHold(const BusHold&) = delete;
    BusHold& operator=(const BusHold&) = delete;
    ~BusHold() { assign(nullptr); }
    void assign(EntityBus* bus);
    EntityBus* get() const { return m_bus; }

private:
    EntityBus* m_bus = nullptr;
};

enum BlueprintBundleRequestKind : int32_t
{
    BlueprintBundleRequest_Load = 1,
    BlueprintBundleRequest_Unload = 2,
};

struct BlueprintBundleRequest
{
    int32_t kind = BlueprintBundleRequest_Load;
    CString name;
    CString parentName;
    int32_t parentCompartment = kNoBundleCompartment;
    BusHold bus;
    BlueprintBundleCallback callback;
};

struct LoadedBlueprintBundle
{
    uint32_t index = 0;
    CString name;
    CString parentName;
    int32_t parentCompartment = kNoBundleCompartment;
    LevelOwnerRef owner;
    BusHold bus;
    bool preloaded = false;
    int32_t users = 1;
};

// What getLoadedBundles reports of one bundle.
struct LoadedBlueprintBundleRecord
{
    String name;
    uint32_t kind = 0;
    int32_t compartment = kNoBundleCompartment;
    int32_t parentCompartment = kNoBundleCompartment;
    bool preloaded = false;
};

class BlueprintBundleManager
{
public:
    static constexpr uint32_t kRequestPoolSize = 16;
    static constexpr uint32_t kEntryPoolSize = 32;
    using RequestList = PooledList<BlueprintBundleRequest, kRequestPoolSize>;
    using EntryList = PooledList<LoadedBlueprintBundle, kEntryPoolSize>;
    using Entry = EntryList::Node;

    // realm 0 is the client (bundle kind 2), 1 the server (kind 1). The loader, catalogue and
    // assets are not owned; assets may be null (no bundle then brings a blueprint).
    BlueprintBundleManager(int32_t realm, IBundleManager* bundleLoader,
                           BlueprintBundleCatalogue* catalogue, BlueprintBundleAssets* assets,
                           Allocator* allocator);
    virtual ~BlueprintBundleManager();
    BlueprintBundleManager(const BlueprintBundleManager&) = delete;
    BlueprintBundleManager& operator=(const BlueprintBundleManager&) = delete;

    virtual bool isBusy() { return m_processing; }
    virtual bool canStartLoad() { return !m_loaderBusy; }
    virtual bool isLoadFinished(const char* name)
    {
        (void)name;
        return true;
    }
    virtual bool isUnloadFinished() { return !m_loaderBusy; }
    // The base drops the bus reference it was given (bus may be null).
    virtual void onLoadRequested(const char* name, int32_t compartment, const char* parentName,
                                 EntityBus* bus);
    // The realms instantiate the bundle's blueprint here.
    virtual void onBundleCreated(LoadedBlueprintBundle& entry, Blueprint* blueprint)
    {
        (void)entry, (void)blueprint;
    }
    virtual void onBundleReleasing(LoadedBlueprintBundle& entry) { (void)entry; }
    virtual void onCompartmentReleased(int32_t compartment);
    virtual void onBundleEvent(const char* name, int32_t compartment, bool loaded);
    virtual void onBundleRequested(int32_t compartment, const char* name);
    virtual bool getCurrentRequest(CString* name, int32_t* realmKind, int32_t* requestKind,
                                   int32_t* parentCompartment, LevelOwnerRef* owner);
    virtual uint32_t requestBundleLoad(const char* name, uint32_t kind, BundleListener* listener,
                                       int32_t parentCompartment, int32_t priority);
    virtual void requestBundleRelease(const char* name, uint32_t kind, BundleListener* listener);

    // Queue a request at the tail; false when the name is refused or there is no memory.
    bool requestLoad(const char* name, EntityBus* bus, void* context,
                     BlueprintBundleCallbackFunction function);
    bool requestUnload(const char* name, void* context, BlueprintBundleCallbackFunction function);
    // Removes the first queued load with this name and callback; the request in progress is
    // never removed, only silenced when detach is set.
    bool cancelLoad(const char* name, uint32_t unused, void* context,
                    BlueprintBundleCallbackFunction function, bool detach);
    // Clears the callback of every queued request (load or unload) with this context and
    // function, so nothing calls back into an owner that is gone; the requests stay.
    void detachCallbacks(void* context, BlueprintBundleCallbackFunction function);
    void processNextRequest();
    // Advances the head request; false when idle or when the head finished in this call.
    bool updateCurrentRequest(float timeStep);
    // A waiting load outside the queue; answers the bundle's compartment (216 for an empty
    // bundle, which gets no entry).
    int32_t loadNow(const char* name, int32_t parentCompartment, uint32_t kind, int32_t priority);

    bool isLoaded(const char* name, uint32_t kind) const;
    // The owner of the first entry of that name and kind, or null; a new reference is not taken.
    EntityOwner* findLoaded(const char* name, uint32_t kind, bool includeReleasing);
    Entry* findEntry(const char* name, uint32_t kind) const;
    void getLoadedBundles(bool includeLoading, bool excludeReleasing,
                          qvstl::map<uint32_t, LoadedBlueprintBundleRecord>& out);
    // Drops every request and entry without callbacks, releasing bundles newest first.
    void reset();

    int32_t realm() const { return m_realm; }
    uint32_t realmKind() const { return m_realm == 0 ? 2u : 1u; }
    BlueprintBundleCatalogue* catalogue() const { return m_catalogue; }
    const EntryList& loaded() const { return m_loaded; }
    const RequestList& requests() const { return m_requests; }
    bool waitingForRelease() const { return m_waitingForRelease; }

private:
    class LoadListener final : public BundleListener
    {
    public:
        explicit LoadListener(BlueprintBundleManager* manager) : m_manager(manager) {}
        void onRequested(uint32_t id, const char* name, int32_t compartment) override;
        void onFinished(uint32_t id, const char* name, int32_t compartment, bool empty) override;

    private:
        BlueprintBundleManager* m_manager;
    };
    class UnloadListener final : public BundleListener
    {
    public:
        explicit UnloadListener(BlueprintBundleManager* manager) : m_manager(manager) {}
        void onRequested(uint32_t, const char*, int32_t) override {}
        void onFinished(uint32_t id, const char* name, int32_t compartment, bool empty) override;

    private:
        BlueprintBundleManager* m_manager;
    };

    bool enqueue(int32_t kind, const char* name, EntityBus* bus, void* context,
                 BlueprintBundleCallbackFunction function);
    void finishHead(int32_t outcome);
    void createLoadedEntry(const char* name, uint32_t kind, bool preloaded, EntityBus* bus,
                           const char* parentName, int32_t parentCompartment);

    Allocator* m_allocator;
    uint32_t m_count = 0;
    EntryList m_loaded;
    RequestList m_requests;
    LevelOwnerRef m_releasing;
    bool m_waitingForRelease = false;
    bool m_loaderBusy = false;
    bool m_loadStarted = false;
    bool m_processing = false;
    int32_t m_realm;
    BlueprintBundleCatalogue* m_catalogue;
    LoadListener m_loadListener{this};
    UnloadListener m_unloadListener{this};
    IBundleManager* m_bundleLoader;
    BlueprintBundleAssets* m_assets;
};

} // namespace km

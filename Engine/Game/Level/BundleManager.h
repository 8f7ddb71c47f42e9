// Named bundles (levels, sub-levels, blueprint bundles) loaded into resource compartments of
// their own. The manager counts the users of each bundle, advances its load and unload requests
// once a frame in update, and tells listeners when a request has finished.
//
// A bundle's id is hashStringNoCase of its name; the kind (0, 1 or 2) chooses the compartment
// range but never changes the id. Listeners are called under the manager's lock: a listener
// must not wait for another thread that needs the manager (debug builds assert that a listener
// does not start a waiting load).
#pragma once

#include "Engine/Core/Thread/Sync.h"
#include "External/Qv/qvstl/HashMap.h"
#include "External/Qv/qvstl/Map.h"
#include "External/Qv/qvstl/Vector.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>

namespace km
{

class Allocator;

constexpr int32_t kNoBundleCompartment = 216;
// A bundle name fits 255 characters; longer names are refused.
constexpr uint32_t kMaxBundleNameLength = 255;
// Files smaller than this many bytes hold no content.
constexpr uint64_t kEmptyBundleFileSize = 64;
// The empty-bundle cache holds at most this many ids.
constexpr uint32_t kEmptyBundleCacheLimit = 256;
// registerEmptyBundles passes names in batches of at most this many.
constexpr uint32_t kEmptyBundleBatch = 20;

// The compartment kind of a slot: 5-94 kind 1, 96-215 kind 2, every other slot kind 0.
uint32_t compartmentKindOf(int32_t compartment);

// What the bundle manager needs of the resource system; ResourceManagerBundleService binds it
// to the resource manager and the file system, tests script their own.
class BundleResourceService
{
public:
    virtual ~BundleResourceService() = default;
    // A compartment for the bundle (kNoBundleCompartment when none could be made).
    virtual int32_t createCompartment(const char* name, int32_t parent, Allocator** outAllocator,
                                      uint32_t kind, int32_t hint, bool hold) = 0;
    virtual void destroyCompartment(int32_t compartment) = 0;
    // Request handles are non-zero; 0 means no request was started.
    virtual uint32_t requestLoad(const char* name, int32_t compartment) = 0;
    virtual uint32_t requestUnload(int32_t compartment) = 0;
    virtual bool isRequestDone(uint32_t handle) = 0;
    // Collects a finished load: false when it failed.
    virtual bool waitLoad(uint32_t handle) = 0;
    virtual void waitUnload(uint32_t handle) = 0;
    virtual bool isQuitting() = 0;
    // The size of a file; false when there is none.
    virtual bool fileSize(const char* path, uint64_t& size) = 0;
    // Lets time pass while a caller waits for a load.
    virtual void sleepMs(uint32_t ms) = 0;
};

// The listener of bundle loads and unloads. Called under the manager's lock: an implementation
// must not wait for another thread that needs the manager.
class BundleListener
{
public:
    virtual ~BundleListener() = default;
    virtual void onRequested(uint32_t id, const char* name, int32_t compartment) = 0;
    virtual void onFinished(uint32_t id, const char* name, int32_t compartment, bool empty) = 0;
    // A waiting load released before it started (the level bundle loader only).
    virtual void onCancelled(uint32_t id, const char* name, uint32_t kind)
    {
        (void)id, (void)name, (void)kind;
    }
    virtual void onStatus(uint32_t id, const char* name, uint32_t kind)
    {
        (void)id, (void)name, (void)kind;
    }
};

// The bundle interface that callers hold without knowing whether the manager or the level
// bundle loader answers. Every by-name operation computes the id and calls the id form.
class IBundleManager
{
public:
    virtual ~IBundleManager() = default;
    virtual uint32_t bundleId(const char* name, uint32_t kind);
    // The id, or 0 for a null name or one longer than kMaxBundleNameLength.
    virtual uint32_t load(const char* name, uint32_t kind, bool hold, int32_t priority,
                          BundleListener* listener, int32_t parent, int32_t hint) = 0;
    // The id, or 0 when the engine quits while it waits (or the name is refused).
    virtual uint32_t loadAndWait(const char* name, uint32_t kind, bool hold, int32_t priority,
                                 int32_t parent, int32_t hint) = 0;
    virtual void reprioritize(uint32_t id, int32_t priority) = 0;
    void reprioritizeByName(const char* name, uint32_t kind, int32_t priority)
    {
        reprioritize(bundleId(name, kind), priority);
    }
    virtual void release(uint32_t id, BundleListener* listener) = 0;
    void releaseByName(const char* name, uint32_t kind, BundleListener* listener)
    {
        release(bundleId(name, kind), listener);
    }
    virtual bool hasPendingLoads() = 0;
    virtual bool isLoading(uint32_t id) = 0;
    bool isLoadingByName(const char* name, uint32_t kind)
    {
        return isLoading(bundleId(name, kind));
    }
    virtual bool isLoaded(uint32_t id) = 0;
    bool isLoadedByName(const char* name, uint32_t kind) { return isLoaded(bundleId(name, kind)); }
    virtual bool isKnown(uint32_t id) = 0;
    bool isKnownByName(const char* name, uint32_t kind) { return isKnown(bundleId(name, kind)); }
    virtual bool getInfo(uint32_t id, int32_t* compartment, Allocator** allocator, bool* empty) = 0;
    bool getInfoByName(const char* name, uint32_t kind, int32_t* compartment, Allocator** allocator,
                       bool* empty)
    {
        return getInfo(bundleId(name, kind), compartment, allocator, empty);
    }
    virtual const char* nameOfCompartment(int32_t compartment) = 0;
    virtual int32_t refCount(uint32_t id) = 0;
    virtual bool hasPendingUnloads() = 0;
    virtual void addEmptyBundles(uint32_t count, const char* const* names) = 0;
    virtual void removeEmptyBundles(uint32_t count, const char* const* names) = 0;
    virtual bool isKnownEmpty(uint32_t id) = 0;
    virtual bool isEmptyBundle(const char* name) = 0;
    virtual void setStatusText(const char* format, ...) = 0;
};

// Pass names to addEmptyBundles / removeEmptyBundles in batches of kEmptyBundleBatch, in order.
void registerEmptyBundles(IBundleManager& manager, uint32_t count, const char* const* names);
void unregisterEmptyBundles(IBundleManager& manager, uint32_t count, const char* const* names);

class BundleManager final : public IBundleManager
{
public:
    BundleManager(BundleResourceService* service, Allocator* allocator);
    ~BundleManager() override;
    BundleManager(const BundleManager&) = delete;
    BundleManager& operator=(const BundleManager&) = delete;

    uint32_t load(const char* name, uint32_t kind, bool hold, int32_t priority,
                  BundleListener* listener, int32_t parent, int32_t hint) override;
    uint32_t loadAndWait(const char* name, uint32_t kind, bool hold, int32_t priority,
                         int32_t parent, int32_t hint) override;
    void reprioritize(uint32_t id, int32_t priority) override { (void)id, (void)priority; }
    void release(uint32_t id, BundleListener* listener) override;
    bool hasPendingLoads() override { return m_pendingLoads.load() != 0; }
    bool isLoading(uint32_t id) override;
    bool isLoaded(uint32_t id) override;
    bool isKnown(uint32_t id) override;
    bool getInfo(uint32_t id, int32_t* compartment, Allocator** allocator, bool* empty) override;
    const char* nameOfCompartment(int32_t compartment) override;
    int32_t refCount(uint32_t id) override;
    bool hasPendingUnloads() override { return m_pendingUnloads.load() != 0; }
    void addEmptyBundles(uint32_t count, const char* const* names) override;
    void removeEmptyBundles(uint32_t count, const char* const* names) override;
    bool isKnownEmpty(uint32_t id) override;
    bool isEmptyBundle(const char* name) override;
    void setStatusText(const char* format, ...) override;
    const char* statusText() const { return m_statusText; }

    // Advances the requests and delivers the finished notifications (once a frame).
    void update();

    // True while this thread delivers notifications of some bundle manager.
    static bool isDeliveringOnThisThread();

private:
    struct BundleRecord
    {
        char name[kMaxBundleNameLength + 1] = {};
        int32_t refCount = 0;
        int32_t reportedCompartment = kNoBundleCompartment;
        // The compartment actually created (kept after a failed load so it can be destroyed).
        int32_t compartment = kNoBundleCompartment;
        Allocator* allocator = nullptr;
        uint32_t loadRequest = 0;
        uint32_t unloadRequest = 0;
        bool emptyFlag = false;
    };
    struct Notification
    {
        BundleListener* listener;
        uint32_t id;
        char name[kMaxBundleNameLength + 1];
        int32_t compartment;
        bool empty;
    };
    using ListenerMap = qvstl::multimap<uint32_t, BundleListener*>;

    void notify(BundleListener* listener, uint32_t id, const BundleRecord& record);
    void moveListeners(ListenerMap& listeners, uint32_t id, const BundleRecord& record);
    void tellRequested(ListenerMap& listeners, uint32_t id, const BundleRecord& record);
    void rememberEmpty(uint32_t id);
    static bool isIdle(const BundleRecord& record);
    void deleteRecord(uint32_t id);

    Allocator* m_allocator;
    BundleResourceService* m_service;
    qvstl::vector<Notification> m_notifications;
    ListenerMap m_loadListeners;
    ListenerMap m_unloadListeners;
    qvstl::hash_set<uint32_t> m_emptyBundles;
    std::atomic<int32_t> m_pendingLoads{0};
    std::atomic<int32_t> m_pendingUnloads{0};
    qvstl::map<uint32_t, BundleRecord*> m_bundles;
    CriticalSection m_lock;
    char m_statusText[256] = {};
};

} // namespace km

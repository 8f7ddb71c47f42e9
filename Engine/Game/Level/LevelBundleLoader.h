// Limits how many sub-level bundle loads (kind 2) run at once. Loads beyond the limit wait in a
// queue ordered by queue priority (ascending, stable on ties) and start one for one as running
// throttled loads finish. Everything else passes straight to the bundle manager.
//
// Lock order: the loader never calls the manager while it holds its own lock, so a finishing
// load (delivered under the manager's lock) may take the loader's lock safely.
#pragma once

#include "BundleManager.h"

namespace km
{

class LevelBundleLoader final : public IBundleManager
{
public:
    LevelBundleLoader(IBundleManager* manager, int32_t maxConcurrent, Allocator* allocator);
    ~LevelBundleLoader() override;
    LevelBundleLoader(const LevelBundleLoader&) = delete;
    LevelBundleLoader& operator=(const LevelBundleLoader&) = delete;

    uint32_t bundleId(const char* name, uint32_t kind) override
    {
        return m_manager->bundleId(name, kind);
    }
    uint32_t load(const char* name, uint32_t kind, bool hold, int32_t priority,
                  BundleListener* listener, int32_t parent, int32_t hint) override;
    uint32_t loadAndWait(const char* name, uint32_t kind, bool hold, int32_t priority,
                         int32_t parent, int32_t hint) override
    {
        return m_manager->loadAndWait(name, kind, hold, priority, parent, hint);
    }
    void reprioritize(uint32_t id, int32_t priority) override;
    void release(uint32_t id, BundleListener* listener) override;
    bool hasPendingLoads() override { return m_manager->hasPendingLoads(); }
    bool isLoading(uint32_t id) override;
    bool isLoaded(uint32_t id) override { return m_manager->isLoaded(id); }
    bool isKnown(uint32_t id) override;
    bool getInfo(uint32_t id, int32_t* compartment, Allocator** allocator, bool* empty) override
    {
        return m_manager->getInfo(id, compartment, allocator, empty);
    }
    const char* nameOfCompartment(int32_t compartment) override
    {
        return m_manager->nameOfCompartment(compartment);
    }
    int32_t refCount(uint32_t id) override { return m_manager->refCount(id); }
    bool hasPendingUnloads() override { return m_manager->hasPendingUnloads(); }
    void addEmptyBundles(uint32_t count, const char* const* names) override
    {
        m_manager->addEmptyBundles(count, names);
    }
    void removeEmptyBundles(uint32_t count, const char* const* names) override
    {
        m_manager->removeEmptyBundles(count, names);
    }
    bool isKnownEmpty(uint32_t id) override { return m_manager->isKnownEmpty(id); }
    bool isEmptyBundle(const char* name) override { return m_manager->isEmptyBundle(name); }
    void setStatusText(const char* format, ...) override;

    int32_t runningCount() const { return m_running.load(); }
    uint32_t queuedCount();

private:
    struct QueuedBundleLoad
    {
        char name[kMaxBundleNameLength + 1];
        uint32_t id;
        uint32_t kind;
        bool hold;
        int32_t hint;
        int32_t priority;
        BundleListener* listener;
        int32_t parent;
    };
    class ThrottledLoadListener;

    void start(const QueuedBundleLoad& load);
    void finishThrottled();

    Allocator* m_allocator;
    IBundleManager* m_manager;
    int32_t m_maxConcurrent;
    std::atomic<int32_t> m_running{0};
    qvstl::vector<QueuedBundleLoad> m_queue;
    CriticalSection m_lock;
};

} // namespace km

// Entity updaters: per-frame work on groups of entities, run by one queue per realm and update
// pass (2 x 7 queues, indexed realm * 7 + pass).
//
// A queue run applies the additions and removals queued since the last run, rewinds the realm's
// "updateManager" arena, asks every registered updater (sorted by order, then name hash) for
// parallel work items, runs the items on the job scheduler as "entityUpdater" jobs (at most the
// processor count, the item count and 32 jobs; each item exactly once), and only then calls every
// updater's update with what its prepareParallelWork answered. Without a job scheduler the items
// run on the calling thread.
//
// queueAdd/queueRemove may come from any thread (under the queue's lock); running and notifying
// a queue is for the game-loop thread only. Two updaters with the same order and name: the first
// stays, the second is dropped. The result words grow with the registry, so a queue has no fixed
// limit on its updaters.
#pragma once

#include "Engine/Core/Container/ContainerAllocator.h"
#include "Engine/Entity/EntityData.h"
#include "Engine/Entity/EntityUtilities.h"
#include "External/Qv/qvstl/Vector.h"
#include "Platform/System/System.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace km
{

class Allocator;
class Entity;
class EntityEvent;

struct UpdateInfo
{
    int32_t reserved = 0;
    float deltaTime = 0;
    float secondaryTime = 0;
    int32_t flag = 0;
    int32_t pass = 0;
};

// A per-frame bump arena over one fixed buffer (128-byte aligned), shared by the seven queues of
// a realm; several updaters may take from it at once (the used count moves by atomic adds).
class UpdateArena
{
public:
    static constexpr uint32_t kDefaultSize = 64 * 1024;

    UpdateArena(const char* name, Allocator* allocator, uint32_t size = kDefaultSize);
    // An arena over the caller's buffer (128-byte aligned), which it does not free.
    UpdateArena(const char* name, void* buffer, uint32_t size);
    ~UpdateArena();
    UpdateArena(const UpdateArena&) = delete;
    UpdateArena& operator=(const UpdateArena&) = delete;

    // size bytes aligned to alignment (a power of two up to 128), or null when the arena is full.
    void* alloc(uint32_t size, uint32_t alignment = 16);
    void rewind() { m_used.store(0, std::memory_order_relaxed); }
    uint32_t used() const { return m_used.load(std::memory_order_relaxed); }
    uint32_t capacity() const { return m_size; }
    const char* name() const { return m_name; }

private:
    const char* m_name;
    Allocator* m_allocator;
    uint8_t* m_buffer;
    uint32_t m_size;
    std::atomic<uint32_t> m_used{0};
};

// A work item: callback(context, userData), where context is the run's const UpdateInfo*.
using UpdaterWorkItem = ParallelItem;
using UpdaterWorkCallback = void (*)(void* info, void* userData);

class UpdaterWorkList
{
public:
    explicit UpdaterWorkList(UpdateArena* arena) : m_arena(arena) {}
    void add(UpdaterWorkCallback callback, void* userData)
    {
        m_items.push_back({callback, userData});
    }
    uint32_t size() const { return uint32_t(m_items.size()); }
    const UpdaterWorkItem* items() const { return m_items.data(); }
    UpdateArena* arena() const { return m_arena; }

private:
    qvstl::fixed_vector<UpdaterWorkItem, 512, true, ContainerAllocator> m_items;
    UpdateArena* m_arena;
};

class EntityUpdater
{
public:
    EntityUpdater(const char* name, uint32_t order) : m_name(name), m_order(order) {}
    virtual ~EntityUpdater() = default;
    EntityUpdater(const EntityUpdater&) = delete;
    EntityUpdater& operator=(const EntityUpdater&) = delete;

    // Adds work items; the answer comes back to update in the same run (pointer-sized).
    virtual intptr_t prepareParallelWork(const UpdateInfo& info, UpdaterWorkList& work);
    virtual void update(const UpdateInfo& info, intptr_t prepared);
    virtual void onLevelFinalized(int32_t realm, int32_t pass);
    virtual void onLevelDestroyed(int32_t realm, int32_t pass);
    virtual void hook() {}

    const char* name() const { return m_name; }
    uint32_t order() const { return m_order; }

private:
    const char* m_name;
    uint32_t m_order;
};

struct UpdaterRecord
{
    uint32_t order;
    uint32_t nameHash;
    EntityUpdater* updater; // null in a removal record
};

class EntityUpdaterQueue
{
public:
    static constexpr int32_t kPassCount = UpdatePass_Count;
    static constexpr uint32_t kMaxJobs = 32;
    static constexpr const char* kJobName = "entityUpdater";
    static constexpr const char* kArenaName = "updateManager";

    // The queue of (realm 0 or 1, pass 0..6).
    static EntityUpdaterQueue& get(int32_t realm, int32_t pass);
    static uint32_t nameHash(const char* name);

    void queueAdd(EntityUpdater* updater);
    void queueRemove(EntityUpdater* updater);
    void applyPending();
    void update(const UpdateInfo& info);
    void notifyLevelFinalized();
    void notifyLevelDestroyed();

    uint32_t registeredCount() const { return uint32_t(m_registry.size()); }
    const UpdaterRecord& registered(uint32_t i) const { return m_registry[i]; }
    UpdateArena* arena() const { return m_arena; }
    int32_t pass() const { return m_pass; }
    int32_t realm() const { return m_realm; }
    // The number of "entityUpdater" jobs the last run started (0 when it had no items).
    uint32_t lastJobCount() const { return m_lastJobCount; }
    // Processor count used to size the jobs (0: the scheduler's).
    static void setProcessorCountForTests(uint32_t count);

    EntityUpdaterQueue() = default;
    EntityUpdaterQueue(const EntityUpdaterQueue&) = delete;
    EntityUpdaterQueue& operator=(const EntityUpdaterQueue&) = delete;

private:
    friend struct UpdaterQueues;
    void runItems(const UpdateInfo& info, const UpdaterWorkList& work);

    Platform::CriticalSection m_lock;
    qvstl::vector<UpdaterRecord, ContainerAllocator> m_registry;
    qvstl::fixed_vector<UpdaterRecord, 6, true, ContainerAllocator> m_pending;
    qvstl::vector<intptr_t, ContainerAllocator> m_results;
    UpdateArena* m_arena = nullptr;
    int32_t m_pass = 0;
    int32_t m_realm = 0;
    uint32_t m_lastJobCount = 0;
};

// One list of entities of one class, registered on one (realm, pass). Adds and removes are
// queued (game-loop thread) and applied before each update; removal swaps in the last entity.
// A removal queued while the list is being updated also empties the entity's entry at once, so
// an entity destroyed by another's update is not visited later in the same run.
class EntityListUpdater : public EntityUpdater
{
public:
    // slot, when given, is the singleton table entry that points at this updater; it is cleared
    // when the level goes.
    EntityListUpdater(const char* name, uint32_t order, int32_t realm, int32_t pass,
                      EntityListUpdater** slot);
    ~EntityListUpdater() override;

    void queueEntityAdd(Entity* entity) { m_pendingOps.push_back({entity, 0}); }
    void queueEntityRemove(Entity* entity);
    void applyPendingOps();
    // True when the entity is in the list once the queued operations are applied.
    bool isMember(const Entity* entity) const;

    void update(const UpdateInfo& info, intptr_t prepared) override;
    // Applies the pending operations, clears the slot and deletes the updater.
    void onLevelDestroyed(int32_t realm, int32_t pass) override;

    uint32_t entityCount() const { return uint32_t(m_entities.size()); }
    Entity* entityAt(uint32_t i) const { return m_entities[i]; }

protected:
    // The class's per-entity step.
    virtual void updateEntity(Entity* entity, const UpdateInfo& info);

private:
    struct PendingOp
    {
        Entity* entity;
        uint32_t op;
    };
    qvstl::vector<Entity*, ContainerAllocator> m_entities;
    qvstl::fixed_vector<PendingOp, 2, true, ContainerAllocator> m_pendingOps;
    int32_t m_realm;
    int32_t m_pass;
    EntityListUpdater** m_slot;
    bool m_running = false;
};

// The timers of delay entities of one class and realm ("DelayEntity" keeps a 7-bit count of its
// scheduled timers in a byte of its own, "RandomDelayEntity" a pending bit, bit 0). A timer whose
// remaining time reaches 0 fires "Out" through the entity's bus and is removed by swapping in
// the last timer.
class DelayTimerUpdater : public EntityUpdater
{
public:
    enum Kind : uint32_t
    {
        Kind_Delay,       // "DelayEntity": the byte's low 7 bits count the timers
        Kind_RandomDelay, // "RandomDelayEntity": bit 0 is the pending bit
        Kind_Count
    };
    static constexpr uint32_t kOrder = 11;
    static constexpr uint32_t kOutEvent = 0x0b87df4b; // "Out"

    // The realm's updater of the kind, made and registered on PostSim when first needed.
    static DelayTimerUpdater* get(int32_t realm, Kind kind);
    static DelayTimerUpdater* find(int32_t realm, Kind kind);

    // Adds a timer with a copy of event (made with the allocator of the entity's bus owner). The
    // caller has already counted it in counterByte.
    bool schedule(Entity* entity, uint8_t* counterByte, float seconds, const EntityEvent& event);
    // Removes the entity's timers (the first only, without all), uncounting each.
    void cancel(Entity* entity, bool all);

    void update(const UpdateInfo& info, intptr_t prepared) override;
    void onLevelDestroyed(int32_t realm, int32_t pass) override;

    uint32_t timerCount() const { return uint32_t(m_timers.size()); }
    Entity* timerEntity(uint32_t i) const { return m_timers[i].entity; }
    float timerRemaining(uint32_t i) const { return m_timers[i].remaining; }
    const EntityEvent* timerEvent(uint32_t i) const { return m_timers[i].event; }

private:
    DelayTimerUpdater(int32_t realm, Kind kind);
    ~DelayTimerUpdater() override;
    struct Timer
    {
        Entity* entity;
        uint8_t* counter;
        float remaining;
        EntityEvent* event;
        Allocator* allocator; // the event copy's
    };
    void uncount(const Timer& timer) const;
    static void releaseEvent(const Timer& timer);

    qvstl::fixed_vector<Timer, 16, true, ContainerAllocator> m_timers;
    int32_t m_realm;
    Kind m_kind;
};

} // namespace km

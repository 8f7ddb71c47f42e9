#include "Engine/Entity/EntityUpdater.h"

#include "Engine/Core/Jobs/JobScheduler.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Reflection/FieldNameHash.h"
#include "Engine/Entity/Entity.h"
#include "Engine/Entity/EntityBus.h"
#include "Engine/Entity/EntityEvent.h"
#include "Engine/Entity/EntityWorld.h"

#include <new>

namespace km
{

// ---- Arena -------------------------------------------------------------------------------------

UpdateArena::UpdateArena(const char* name, Allocator* allocator, uint32_t size)
    : m_name(name), m_allocator(allocator), m_size(size)
{
    m_buffer = static_cast<uint8_t*>(allocator->alloc(size, 128));
    if (!m_buffer)
        m_size = 0;
}

UpdateArena::UpdateArena(const char* name, void* buffer, uint32_t size)
    : m_name(name), m_allocator(nullptr), m_buffer(static_cast<uint8_t*>(buffer)),
      m_size(buffer ? size : 0)
{
}

UpdateArena::~UpdateArena()
{
    if (m_buffer && m_allocator)
        m_allocator->free(m_buffer);
}

void* UpdateArena::alloc(uint32_t size, uint32_t alignment)
{
    if (alignment == 0 || alignment > 128 || (alignment & (alignment - 1)) != 0)
        return nullptr;
    // Blocks of different alignments mix, so each start is rounded inside a compare-exchange
    // loop (the buffer itself is 128-aligned).
    uint32_t used = m_used.load(std::memory_order_relaxed);
    for (;;)
    {
        const uint64_t start = (uint64_t(used) + alignment - 1) & ~uint64_t(alignment - 1);
        const uint64_t end = start + size;
        if (end > m_size)
            return nullptr;
        if (m_used.compare_exchange_weak(used, uint32_t(end), std::memory_order_relaxed))
            return m_buffer + start;
    }
}

// ---- Updater base ----------------------------------------------------------------------------

intptr_t EntityUpdater::prepareParallelWork(const UpdateInfo&, UpdaterWorkList&)
{
    return 0;
}

void EntityUpdater::update(const UpdateInfo&, intptr_t) {}
void EntityUpdater::onLevelFinalized(int32_t, int32_t) {}
void EntityUpdater::onLevelDestroyed(int32_t, int32_t) {}

// ---- Queues ------------------------------------------------------------------------------------

struct UpdaterQueues
{
    EntityUpdaterQueue queues[2 * EntityUpdaterQueue::kPassCount];
    UpdateArena clientArena{EntityUpdaterQueue::kArenaName, &g_defaultAllocator};
    UpdateArena serverArena{EntityUpdaterQueue::kArenaName, &g_defaultAllocator};

    UpdaterQueues()
    {
        for (int32_t realm = 0; realm < 2; ++realm)
            for (int32_t pass = 0; pass < EntityUpdaterQueue::kPassCount; ++pass)
            {
                EntityUpdaterQueue& q = queues[realm * EntityUpdaterQueue::kPassCount + pass];
                q.m_pass = pass;
                q.m_realm = realm;
                q.m_arena = realm == 0 ? &clientArena : &serverArena;
            }
    }
};

namespace
{

UpdaterQueues& allQueues()
{
    static UpdaterQueues queues;
    return queues;
}

std::atomic<uint32_t> s_processorsForTests{0};

struct JobData
{
    ParallelItemRun run;
};

void entityUpdaterJob(uintptr_t data, uintptr_t, uintptr_t, uintptr_t)
{
    runParallelItems(reinterpret_cast<JobData*>(data)->run);
}

bool recordLess(const UpdaterRecord& a, const UpdaterRecord& b)
{
    return a.order != b.order ? a.order < b.order : a.nameHash < b.nameHash;
}

} // namespace

EntityUpdaterQueue& EntityUpdaterQueue::get(int32_t realm, int32_t pass)
{
    return allQueues()
        .queues[(realm & 1) * kPassCount + (pass < 0 || pass >= kPassCount ? 0 : pass)];
}

uint32_t EntityUpdaterQueue::nameHash(const char* name)
{
    return fieldNameHash(name ? name : "");
}

void EntityUpdaterQueue::setProcessorCountForTests(uint32_t count)
{
    s_processorsForTests.store(count, std::memory_order_relaxed);
}

void EntityUpdaterQueue::queueAdd(EntityUpdater* updater)
{
    const UpdaterRecord record = {updater->order(), nameHash(updater->name()), updater};
    m_lock.enter();
    m_pending.push_back(record);
    m_lock.leave();
}

void EntityUpdaterQueue::queueRemove(EntityUpdater* updater)
{
    const UpdaterRecord record = {updater->order(), nameHash(updater->name()), nullptr};
    m_lock.enter();
    m_pending.push_back(record);
    m_lock.leave();
}

void EntityUpdaterQueue::applyPending()
{
    m_lock.enter();
    for (const UpdaterRecord& record : m_pending)
    {
        UpdaterRecord* at = m_registry.begin();
        while (at != m_registry.end() && recordLess(*at, record))
            ++at;
        const bool present = at != m_registry.end() && !recordLess(record, *at);
        if (record.updater)
        {
            if (!present)
                m_registry.insert(at, record);
        }
        else if (present)
            m_registry.erase(at);
    }
    m_pending.clear();
    m_lock.leave();
}

void EntityUpdaterQueue::runItems(const UpdateInfo& info, const UpdaterWorkList& work)
{
    const uint32_t n = work.size();
    JobData data;
    data.run.context = const_cast<UpdateInfo*>(&info);
    data.run.count = n;
    data.run.items = work.items();
    Qv::Jobs::JobScheduler* scheduler = g_jobScheduler;
    uint32_t processors = s_processorsForTests.load(std::memory_order_relaxed);
    if (processors == 0)
        processors = jobProcessorCount();
    uint32_t jobs = processors < n ? processors : n;
    if (jobs > kMaxJobs)
        jobs = kMaxJobs;
    if (jobs == 0)
        jobs = 1;
    m_lastJobCount = jobs;
    if (!scheduler)
    {
        runParallelItems(data.run);
        return;
    }
    Qv::Jobs::JobDeclaration declaration(kJobName, &entityUpdaterJob, Qv::Jobs::kDefaultJobPriority,
                                         63);
    Qv::Jobs::JobInstanceHandle handles[kMaxJobs];
    for (uint32_t j = 0; j < jobs; ++j)
    {
        handles[j] = scheduler->AddJob(declaration, reinterpret_cast<uintptr_t>(&data));
        handles[j].Kick();
    }
    for (uint32_t j = 0; j < jobs; ++j)
        waitForJob(handles[j], 63);
}

void EntityUpdaterQueue::update(const UpdateInfo& info)
{
    applyPending();
    m_arena->rewind();
    UpdaterWorkList work(m_arena);
    // The result words grow with the registry: no updater count overflows them.
    const uint32_t count = uint32_t(m_registry.size());
    if (m_results.size() < count)
        m_results.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        m_results[i] = m_registry[i].updater->prepareParallelWork(info, work);
    m_lastJobCount = 0;
    if (work.size() > 0)
        runItems(info, work);
    for (uint32_t i = 0; i < count; ++i)
        m_registry[i].updater->update(info, m_results[i]);
}

void EntityUpdaterQueue::notifyLevelFinalized()
{
    applyPending();
    for (uint32_t i = 0; i < m_registry.size(); ++i)
        m_registry[i].updater->onLevelFinalized(m_realm, m_pass);
    applyPending();
}

void EntityUpdaterQueue::notifyLevelDestroyed()
{
    applyPending();
    // An updater may queue its own removal and delete itself here: the registry is not changed
    // before the second applyPending, and a deleted updater is not called again.
    const uint32_t count = uint32_t(m_registry.size());
    qvstl::vector<EntityUpdater*, ContainerAllocator> updaters;
    updaters.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        updaters.push_back(m_registry[i].updater);
    for (EntityUpdater* updater : updaters)
        updater->onLevelDestroyed(m_realm, m_pass);
    applyPending();
}

// ---- Entity lists ------------------------------------------------------------------------------

EntityListUpdater::EntityListUpdater(const char* name, uint32_t order, int32_t realm, int32_t pass,
                                     EntityListUpdater** slot)
    : EntityUpdater(name, order), m_realm(realm), m_pass(pass), m_slot(slot)
{
    EntityUpdaterQueue::get(realm, pass).queueAdd(this);
}

EntityListUpdater::~EntityListUpdater()
{
    EntityUpdaterQueue::get(m_realm, m_pass).queueRemove(this);
}

void EntityListUpdater::queueEntityRemove(Entity* entity)
{
    m_pendingOps.push_back({entity, 1});
    if (!m_running)
        return;
    for (Entity*& e : m_entities)
        if (e == entity)
        {
            e = nullptr;
            break;
        }
}

void EntityListUpdater::applyPendingOps()
{
    for (const PendingOp& op : m_pendingOps)
    {
        if (op.op == 0)
        {
            m_entities.push_back(op.entity);
            continue;
        }
        for (uint32_t i = 0; i < m_entities.size(); ++i)
            if (m_entities[i] == op.entity)
            {
                m_entities[i] = m_entities.back();
                m_entities.pop_back();
                break;
            }
    }
    m_pendingOps.clear();
}

bool EntityListUpdater::isMember(const Entity* entity) const
{
    bool member = false;
    for (Entity* e : m_entities)
        member = member || e == entity;
    for (const PendingOp& op : m_pendingOps)
        if (op.entity == entity)
            member = op.op == 0;
    return member;
}

void EntityListUpdater::updateEntity(Entity*, const UpdateInfo&) {}

void EntityListUpdater::update(const UpdateInfo& info, intptr_t)
{
    applyPendingOps();
    m_running = true;
    for (uint32_t i = 0; i < m_entities.size(); ++i)
        if (Entity* entity = m_entities[i])
            updateEntity(entity, info);
    m_running = false;
    // The entries emptied during the run go (their queued removals then find nothing).
    for (uint32_t i = 0; i < m_entities.size();)
        if (m_entities[i] == nullptr)
        {
            m_entities[i] = m_entities.back();
            m_entities.pop_back();
        }
        else
            ++i;
}

void EntityListUpdater::onLevelDestroyed(int32_t, int32_t)
{
    applyPendingOps();
    if (m_slot && *m_slot == this)
        *m_slot = nullptr;
    this->~EntityListUpdater();
    g_defaultAllocator.free(this);
}

// ---- Delay timers ------------------------------------------------------------------------------

namespace
{

DelayTimerUpdater* s_delayUpdaters[2][DelayTimerUpdater::Kind_Count] = {};
const char* const kDelayNames[DelayTimerUpdater::Kind_Count] = {"DelayEntity", "RandomDelayEntity"};

} // namespace

DelayTimerUpdater::DelayTimerUpdater(int32_t realm, Kind kind)
    : EntityUpdater(kDelayNames[kind], kOrder), m_realm(realm & 1), m_kind(kind)
{
    EntityUpdaterQueue::get(m_realm, UpdatePass_PostSim).queueAdd(this);
}

DelayTimerUpdater::~DelayTimerUpdater()
{
    for (const Timer& timer : m_timers)
        releaseEvent(timer);
}

DelayTimerUpdater* DelayTimerUpdater::find(int32_t realm, Kind kind)
{
    return kind < Kind_Count ? s_delayUpdaters[realm & 1][kind] : nullptr;
}

DelayTimerUpdater* DelayTimerUpdater::get(int32_t realm, Kind kind)
{
    if (kind >= Kind_Count)
        return nullptr;
    DelayTimerUpdater*& slot = s_delayUpdaters[realm & 1][kind];
    if (!slot)
    {
        void* memory = g_defaultAllocator.alloc(sizeof(DelayTimerUpdater), 16);
        if (memory)
            slot = new (memory) DelayTimerUpdater(realm, kind);
    }
    return slot;
}

void DelayTimerUpdater::releaseEvent(const Timer& timer)
{
    if (!timer.event)
        return;
    timer.event->~EntityEvent();
    timer.allocator->free(timer.event);
}

void DelayTimerUpdater::uncount(const Timer& timer) const
{
    if (!timer.counter)
        return;
    if (m_kind == Kind_Delay)
    {
        const uint8_t count = *timer.counter & 0x7f;
        *timer.counter = uint8_t((*timer.counter & 0x80) | (count ? count - 1 : 0));
    }
    else
        *timer.counter = uint8_t(*timer.counter & ~1u);
}

bool DelayTimerUpdater::schedule(Entity* entity, uint8_t* counterByte, float seconds,
                                 const EntityEvent& event)
{
    EntityBus* bus = entity->getBus();
    Allocator* allocator = bus && bus->owner() ? bus->owner()->allocator() : &g_defaultAllocator;
    EntityEvent* copy = event.clone(allocator);
    if (!copy)
        return false;
    m_timers.push_back({entity, counterByte, seconds, copy, allocator});
    return true;
}

void DelayTimerUpdater::cancel(Entity* entity, bool all)
{
    for (uint32_t i = 0; i < m_timers.size();)
    {
        if (m_timers[i].entity != entity)
        {
            ++i;
            continue;
        }
        const Timer removed = m_timers[i];
        m_timers[i] = m_timers.back();
        m_timers.pop_back();
        uncount(removed);
        releaseEvent(removed);
        if (!all)
            return;
    }
}

void DelayTimerUpdater::update(const UpdateInfo& info, intptr_t)
{
    qvstl::fixed_vector<Timer, 32, true, ContainerAllocator> fired;
    for (uint32_t i = 0; i < m_timers.size();)
    {
        m_timers[i].remaining -= info.deltaTime;
        if (m_timers[i].remaining > 0)
        {
            ++i;
            continue;
        }
        uncount(m_timers[i]);
        fired.push_back(m_timers[i]);
        m_timers[i] = m_timers.back();
        m_timers.pop_back();
    }
    for (const Timer& timer : fired)
    {
        timer.event->m_id = int32_t(kOutEvent);
        if (EntityBus* bus = timer.entity->getBus())
            bus->sendEvent(timer.entity->getData(), *timer.event);
        releaseEvent(timer);
    }
}

void DelayTimerUpdater::onLevelDestroyed(int32_t, int32_t)
{
    EntityUpdaterQueue::get(m_realm, UpdatePass_PostSim).queueRemove(this);
    if (s_delayUpdaters[m_realm][m_kind] == this)
        s_delayUpdaters[m_realm][m_kind] = nullptr;
    this->~DelayTimerUpdater();
    g_defaultAllocator.free(this);
}

} // namespace km

// The sequence entity, its updater, the compiled-sequence caches and the custom track registry.
#include "Engine/Entity/SequenceEntity.h"

#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Reflection/ListenerList.h"
#include "Engine/Entity/EntityBus.h"
#include "Engine/Entity/EntityEvent.h"
#include "Engine/Entity/GhostStream.h"

#include <cmath>
#include <cstring>
#include <new>

namespace km
{

KM_CLASS(SequenceEntity, Entity, Entity, )

namespace
{

constexpr uint32_t round16(uint64_t n)
{
    return uint32_t((n + 15) & ~uint64_t(15));
}

// Float to unsigned milliseconds for the wrap arithmetic: negative and NaN give 0, values past
// the range saturate, so the conversion is always defined.
uint32_t toUnsigned(float value)
{
    if (!(value > 0.0f))
        return 0;
    if (value >= 4294967040.0f)
        return 0xffffff00u;
    return uint32_t(value);
}

int32_t toInt(float value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483520.0f)
        return 0x7fffff80;
    if (value <= -2147483648.0f)
        return int32_t(-2147483647 - 1);
    return int32_t(value);
}

int32_t realmIndex(int32_t realm)
{
    return realm == 1 ? 1 : 0;
}

int32_t passIndex(int32_t pass)
{
    return pass >= 0 && pass < UpdatePass_Count ? pass : UpdatePass_PreSim;
}

// ---- Compiled-sequence caches -------------------------------------------------------------------

struct CacheEntry
{
    SequenceEntityData* data;
    CompiledSequence* compiled;
};

struct RealmCache
{
    Platform::CriticalSection lock;
    qvstl::vector<CacheEntry, ContainerAllocator> entries;
    AnimTrackKeySource* keys = nullptr;
};

RealmCache& realmCache(int32_t realm)
{
    static RealmCache caches[2];
    return caches[realmIndex(realm)];
}

void destroyCompiled(CompiledSequence* compiled)
{
    compiled->~CompiledSequence();
    g_defaultAllocator.free(compiled);
}

// ---- Custom track factories --------------------------------------------------------------------

struct FactoryEntry
{
    CustomSequenceTrackFactory* factory;
    const ClassInfo* type;
};

qvstl::vector<FactoryEntry, ContainerAllocator>& factories(int32_t realm)
{
    static qvstl::vector<FactoryEntry, ContainerAllocator> lists[2];
    return lists[realmIndex(realm)];
}

// ---- Updater table -----------------------------------------------------------------------------

EntityListUpdater* s_updaters[2][UpdatePass_Count] = {};
std::atomic<bool> s_changeFlag{false};

// Lays out one run in the arena; entityAt answers the i-th entity.
template <class At>
SequenceResults* layOutWork(uint32_t count, At entityAt, UpdateArena& arena, UpdaterWorkList* work,
                            bool sendEvents)
{
    if (count == 0)
        return nullptr;
    auto* entries = static_cast<SequenceEntry*>(
        arena.alloc(round16(uint64_t(count) * sizeof(SequenceEntry)), 16));
    void* resultsMemory = arena.alloc(round16(sizeof(SequenceResults)), 16);
    if (entries == nullptr || resultsMemory == nullptr)
        return nullptr;
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        SequenceEntity* entity = entityAt(i);
        entries[i].entity = entity;
        entries[i].valueOffset = uint32_t(total);
        total += uint64_t(entity->compiled() ? entity->compiled()->recordBytes() : 0);
    }
    if (total > 0xfffffff0u)
        return nullptr;
    uint8_t* buffer = nullptr;
    if (total > 0)
    {
        buffer = static_cast<uint8_t*>(arena.alloc(round16(total), 16));
        if (buffer == nullptr)
            return nullptr;
        // Zero bytes read as empty records without a target, so a short write applies nothing.
        std::memset(buffer, 0, size_t(total));
    }
    const uint32_t batchCount =
        (count + SequenceUpdater::kBatchSize - 1) / SequenceUpdater::kBatchSize;
    auto* batches = static_cast<SequenceBatch*>(
        arena.alloc(round16(uint64_t(batchCount) * sizeof(SequenceBatch)), 16));
    if (batches == nullptr)
        return nullptr;
    auto* results = new (resultsMemory) SequenceResults();
    results->valueBuffer = buffer;
    results->valueSize = uint32_t(total);
    results->entries = entries;
    results->entityCount = count;
    for (uint32_t b = 0; b < batchCount; ++b)
    {
        const uint32_t first = b * SequenceUpdater::kBatchSize;
        const uint32_t n = count - first < SequenceUpdater::kBatchSize
                               ? count - first
                               : SequenceUpdater::kBatchSize;
        batches[b] = SequenceBatch{entries + first, results, n, uint8_t(sendEvents ? 1 : 0)};
        if (work != nullptr)
            work->add(&SequenceUpdater::runBatch, &batches[b]);
    }
    return results;
}

} // namespace

// ---- SequenceResults ----------------------------------------------------------------------------

bool SequenceResults::addEvent(const SequenceEventRecord& record)
{
    const uint32_t slot = eventCount.fetch_add(1, std::memory_order_relaxed);
    if (slot >= kMaxEvents)
        return false;
    events[slot] = record;
    return true;
}

bool SequenceResults::addStateChange(SequenceEntity* entity, int32_t state)
{
    const uint32_t slot = stateChangeCount.fetch_add(1, std::memory_order_relaxed);
    if (slot >= kMaxStateChanges)
        return false;
    stateChanges[slot] = SequenceStateChange{entity, state};
    return true;
}

bool SequenceResults::addCurrentTime(SequenceEntity* entity)
{
    const uint32_t slot = currentTimeCount.fetch_add(1, std::memory_order_relaxed);
    if (slot >= kMaxCurrentTime)
        return false;
    currentTime[slot] = entity;
    return true;
}

uint32_t SequenceResults::eventTotal() const
{
    const uint32_t n = eventCount.load(std::memory_order_acquire);
    return n < kMaxEvents ? n : kMaxEvents;
}

uint32_t SequenceResults::stateChangeTotal() const
{
    const uint32_t n = stateChangeCount.load(std::memory_order_acquire);
    return n < kMaxStateChanges ? n : kMaxStateChanges;
}

uint32_t SequenceResults::currentTimeTotal() const
{
    const uint32_t n = currentTimeCount.load(std::memory_order_acquire);
    return n < kMaxCurrentTime ? n : kMaxCurrentTime;
}

// ---- Registry and caches -----------------------------------------------------------------------

bool CustomSequenceTrackRegistry::registerFactory(CustomSequenceTrackFactory* factory,
                                                  const ClassInfo* type, int32_t realm)
{
    if (factory == nullptr || find(type, realm) != nullptr)
        return false;
    factories(realm).push_back(FactoryEntry{factory, type});
    return true;
}

CustomSequenceTrackFactory* CustomSequenceTrackRegistry::find(const ClassInfo* type, int32_t realm)
{
    for (const FactoryEntry& e : factories(realm))
        if (e.type == type)
            return e.factory;
    return nullptr;
}

void CustomSequenceTrackRegistry::clear(int32_t realm)
{
    factories(realm).clear();
}

void CompiledSequenceCache::setKeySource(int32_t realm, AnimTrackKeySource* source)
{
    RealmCache& cache = realmCache(realm);
    cache.lock.enter();
    cache.keys = source;
    cache.lock.leave();
}

CompiledSequence* CompiledSequenceCache::acquire(int32_t realm, SequenceEntityData* data)
{
    RealmCache& cache = realmCache(realm);
    cache.lock.enter();
    CompiledSequence* found = nullptr;
    for (const CacheEntry& e : cache.entries)
        if (e.data == data)
            found = e.compiled;
    if (found == nullptr)
    {
        void* memory = g_defaultAllocator.alloc(sizeof(CompiledSequence), 16);
        if (memory != nullptr)
        {
            found = new (memory) CompiledSequence(&g_defaultAllocator);
            found->compileTracks(data, cache.keys);
            cache.entries.push_back(CacheEntry{data, found});
        }
    }
    if (found != nullptr)
        found->addRef();
    cache.lock.leave();
    return found;
}

void CompiledSequenceCache::release(int32_t realm, SequenceEntityData* data,
                                    CompiledSequence* compiled)
{
    if (compiled == nullptr)
        return;
    RealmCache& cache = realmCache(realm);
    cache.lock.enter();
    if (compiled->release() <= 0)
    {
        for (size_t i = 0; i < cache.entries.size(); ++i)
        {
            if (cache.entries[i].data == data && cache.entries[i].compiled == compiled)
            {
                cache.entries.erase(cache.entries.begin() + i);
                break;
            }
        }
        destroyCompiled(compiled);
    }
    cache.lock.leave();
}

void CompiledSequenceCache::clear(int32_t realm)
{
    RealmCache& cache = realmCache(realm);
    cache.lock.enter();
    for (const CacheEntry& e : cache.entries)
        destroyCompiled(e.compiled);
    cache.entries.clear();
    cache.lock.leave();
}

uint32_t CompiledSequenceCache::size(int32_t realm)
{
    RealmCache& cache = realmCache(realm);
    cache.lock.enter();
    const uint32_t n = uint32_t(cache.entries.size());
    cache.lock.leave();
    return n;
}

// ---- SequenceUpdater ---------------------------------------------------------------------------

SequenceUpdater::SequenceUpdater(int32_t realm, int32_t pass, EntityListUpdater** slot)
    : EntityListUpdater(kName, kOrder, realm, pass, slot)
{
}

SequenceUpdater* SequenceUpdater::find(int32_t realm, int32_t pass)
{
    return static_cast<SequenceUpdater*>(s_updaters[realmIndex(realm)][passIndex(pass)]);
}

SequenceUpdater* SequenceUpdater::get(int32_t realm, int32_t pass)
{
    EntityListUpdater*& slot = s_updaters[realmIndex(realm)][passIndex(pass)];
    if (slot == nullptr)
    {
        void* memory = g_defaultAllocator.alloc(sizeof(SequenceUpdater), 16);
        if (memory == nullptr)
            return nullptr;
        slot = new (memory) SequenceUpdater(realmIndex(realm), passIndex(pass), &slot);
    }
    return static_cast<SequenceUpdater*>(slot);
}

std::atomic<bool>& SequenceUpdater::changeFlag()
{
    return s_changeFlag;
}

SequenceResults* SequenceUpdater::buildWork(Entity* const* entities, uint32_t count,
                                            UpdateArena& arena, UpdaterWorkList* work,
                                            bool sendEvents)
{
    return layOutWork(
        count, [entities](uint32_t i) { return static_cast<SequenceEntity*>(entities[i]); }, arena,
        work, sendEvents);
}

intptr_t SequenceUpdater::prepareParallelWork(const UpdateInfo& info, UpdaterWorkList& work)
{
    (void)info;
    ++m_busy;
    applyPendingOps();
    s_changeFlag.store(false, std::memory_order_relaxed);
    SequenceResults* results = nullptr;
    if (entityCount() > 0 && work.arena() != nullptr)
        results = layOutWork(
            entityCount(), [this](uint32_t i) { return static_cast<SequenceEntity*>(entityAt(i)); },
            *work.arena(), &work, true);
    --m_busy;
    return reinterpret_cast<intptr_t>(results);
}

void SequenceUpdater::runBatch(void* info, void* batchPointer)
{
    auto* batch = static_cast<SequenceBatch*>(batchPointer);
    const auto* updateInfo = static_cast<const UpdateInfo*>(info);
    for (uint32_t i = 0; i < batch->count; ++i)
        batch->first[i].entity->step(*batch, batch->first[i], *updateInfo);
}

void SequenceUpdater::update(const UpdateInfo& info, intptr_t prepared)
{
    (void)info;
    applyResults(reinterpret_cast<SequenceResults*>(prepared));
    applyDeferred();
}

void SequenceUpdater::applyResults(SequenceResults* results)
{
    if (results == nullptr)
        return;
    ++m_busy;
    for (uint32_t i = 0; i < results->entityCount; ++i)
    {
        SequenceEntity* e = results->entries[i].entity;
        if (e->m_timeStepOutput != nullptr)
            writeProperty(e->m_timeStepOutput, &e->m_timeStep, sizeof(float));
        const float ms = e->m_currentTime * 1000.0f;
        for (uint32_t t = 0; t < e->m_customTrackCount; ++t)
            if (e->m_customTracks[t] != nullptr)
                e->m_customTracks[t]->onSequenceTime(ms);
    }
    if (results->valueBuffer != nullptr)
        applyValueRecords(results->valueBuffer, results->valueBuffer + results->valueSize);
    const uint32_t changes = results->stateChangeTotal();
    for (uint32_t i = 0; i < changes; ++i)
        results->stateChanges[i].entity->setState(results->stateChanges[i].state);
    const uint32_t events = results->eventTotal();
    for (uint32_t i = 0; i < events; ++i)
    {
        const SequenceEventRecord& r = results->events[i];
        if (r.bus != nullptr)
        {
            EntityEvent event(r.id);
            r.bus->sendEvent(r.data, event);
        }
    }
    const uint32_t timed = results->currentTimeTotal();
    for (uint32_t i = 0; i < timed; ++i)
    {
        SequenceEntity* e = results->currentTime[i];
        if (e->m_currentTimeOutput != nullptr)
        {
            const float value = e->m_currentTime - e->startSeconds();
            writeProperty(e->m_currentTimeOutput, &value, sizeof(float));
        }
    }
    --m_busy;
}

void SequenceUpdater::applyDeferred()
{
    // Changes queued while these run wait for the next update.
    qvstl::vector<SequenceStateChange, ContainerAllocator> pending;
    pending.swap(m_deferred);
    for (const SequenceStateChange& change : pending)
        change.entity->setState(change.state);
}

void SequenceUpdater::deferStateChange(SequenceEntity* entity, int32_t state)
{
    m_deferred.push_back(SequenceStateChange{entity, state});
}

void SequenceUpdater::forgetEntity(SequenceEntity* entity)
{
    for (size_t i = 0; i < m_deferred.size();)
    {
        if (m_deferred[i].entity == entity)
            m_deferred.erase(m_deferred.begin() + i);
        else
            ++i;
    }
}

// ---- SequenceEntity ----------------------------------------------------------------------------

SequenceEntity::SequenceEntity(const EntityCreationInfo& info, SequenceEntityData* data,
                               Allocator* levelAllocator)
    : TypedEntity(info, data), m_levelAllocator(levelAllocator)
{
    m_realm = int32_t(realm());
    m_compiled = CompiledSequenceCache::acquire(m_realm, data);
    const int32_t pass = m_realm == 1 ? data->m_serverUpdatePass : data->m_clientUpdatePass;
    m_updater = SequenceUpdater::get(m_realm, passIndex(pass));
    m_currentTime = startSeconds();
    m_currentTimeOutput = readProperty(data, int32_t(SequenceIds::kCurrentTime), &m_currentTime,
                                       typeInfoOf<float>(), false, false);
    m_remainingOutput = readProperty(data, int32_t(SequenceIds::kRemainingTime), &m_currentTime,
                                     typeInfoOf<float>(), false, false);
    m_timeStepOutput = readProperty(data, int32_t(SequenceIds::kTimeStep), &m_timeStep,
                                    typeInfoOf<float>(), false, false);
    if (m_bus != nullptr)
    {
        EntityPropertyContext context;
        m_bus->getPropertyContext(context);
        const float* effective = data->getExternalTime(context.lookup());
        if (effective != &data->m_externalTime)
            m_externalTime = effective;
    }
    m_eventIndex = firstEventAfter(data->m_sequenceStartTime);
    if (m_compiled != nullptr)
    {
        m_bindings = m_compiled->bindSimpleTracks(m_levelAllocator, m_bus, data);
        m_groups = m_compiled->bindTransformGroups(m_levelAllocator, m_bus, data);
        m_customTrackCount = m_compiled->customTrackCount();
        if (m_customTrackCount > 0)
        {
            m_customTracks = static_cast<CustomSequenceTrack**>(m_levelAllocator->alloc(
                uint32_t(sizeof(CustomSequenceTrack*) * m_customTrackCount), 16));
            if (m_customTracks == nullptr)
                m_customTrackCount = 0;
            for (uint32_t i = 0; i < m_customTrackCount; ++i)
            {
                const CustomSequenceTrackData* track = m_compiled->customTrack(i);
                CustomSequenceTrackFactory* factory =
                    track ? CustomSequenceTrackRegistry::find(track->getType(), m_realm) : nullptr;
                m_customTracks[i] = factory ? factory->create(track, data, m_bus) : nullptr;
            }
        }
    }
}

SequenceEntity::~SequenceEntity()
{
    if (m_updater != nullptr)
    {
        m_updater->forgetEntity(this);
        if (m_state == SequenceState_Playing)
            m_updater->queueEntityRemove(this);
    }
    CompiledSequence::freeBindings(m_levelAllocator, m_bindings);
    CompiledSequence::freeBindings(m_levelAllocator, m_groups);
    m_bindings = nullptr;
    m_groups = nullptr;
    for (uint32_t i = 0; i < m_customTrackCount; ++i)
        if (m_customTracks[i] != nullptr)
            m_customTracks[i]->release();
    if (m_customTracks != nullptr)
        m_levelAllocator->free(m_customTracks);
    CompiledSequenceCache::release(m_realm, sequenceData(), m_compiled);
}

int32_t SequenceEntity::firstEventAfter(int32_t time) const
{
    if (time == 0 || m_compiled == nullptr)
        return 0;
    const SequenceEntityData* data = sequenceData();
    uint32_t limit = m_compiled->eventCount();
    if (data->m_events.size() < limit)
        limit = data->m_events.size();
    uint32_t i = 0;
    while (i < limit && data->m_events.data()[m_compiled->eventAt(i)].m_time <= time)
        ++i;
    return int32_t(i);
}

void SequenceEntity::collectEvents(int32_t upTo, int32_t* ids, uint32_t& count, uint32_t capacity)
{
    if (m_compiled == nullptr)
        return;
    const SequenceEntityData* data = sequenceData();
    uint32_t limit = m_compiled->eventCount();
    if (data->m_events.size() < limit)
        limit = data->m_events.size();
    uint32_t position = m_eventIndex < 0 ? 0u : uint32_t(m_eventIndex);
    while (position < limit)
    {
        const SequenceEventData& e = data->m_events.data()[m_compiled->eventAt(position)];
        if (e.m_time > upTo)
            break;
        if (count < capacity)
            ids[count++] = e.m_event.m_id;
        ++position;
    }
    m_eventIndex = int32_t(position);
}

void SequenceEntity::resetToStart()
{
    m_eventIndex = firstEventAfter(sequenceData()->m_sequenceStartTime);
    m_loopCount = 0;
    m_currentTime = startSeconds();
    if (m_compiled != nullptr)
        m_compiled->resetCursors(m_bindings);
}

void SequenceEntity::step(SequenceBatch& batch, const SequenceEntry& entry, const UpdateInfo& info)
{
    preStep(&batch);
    const SequenceEntityData* data = sequenceData();
    const int32_t start = data->m_sequenceStartTime;
    const int32_t end = data->m_sequenceLength;
    const bool looping = data->m_looping;
    float t;
    if (m_externalTime == nullptr)
    {
        t = (m_currentTime + info.deltaTime) * 1000.0f;
    }
    else
    {
        const float u = *m_externalTime * 1000.0f;
        const int64_t span = int64_t(end) - int64_t(start);
        // A span of zero or less cannot be wrapped: follow the clock from the start instead.
        if (looping && span > 0 && u >= float(span))
            t = u + float(toUnsigned(u) / uint32_t(span)) * float(start);
        else
            t = float(start) + u;
    }

    int32_t ti = toInt(t);
    bool finished = false;
    constexpr uint32_t kCapacity = SequenceResults::kMaxEvents;
    int32_t ids[kCapacity];
    uint32_t idCount = 0;
    if (t >= float(end))
    {
        if (looping && end > 0)
        {
            const uint32_t r = toUnsigned(t);
            ti = int32_t(r % uint32_t(end)) + start;
            t = float(ti);
            m_loopCount = int32_t(r / uint32_t(end));
            collectEvents(end, ids, idCount, kCapacity);
            m_eventIndex = firstEventAfter(start);
            if (m_compiled != nullptr)
                m_compiled->resetCursors(m_bindings);
        }
        else
        {
            // Not looping (or a loop of no length, which cannot wrap): hold at the end. Only a
            // sequence that does not loop finishes.
            ti = end;
            t = float(end);
            finished = !looping;
        }
    }
    if (m_currentTimeOutput != nullptr)
        batch.results->addCurrentTime(this);
    const float old = m_currentTime;
    m_currentTime = t * 0.001f;
    m_timeStep = m_currentTime - old;
    if (m_compiled != nullptr && batch.results->valueBuffer != nullptr)
    {
        uint8_t* begin = batch.results->valueBuffer + entry.valueOffset;
        ValueRecordWriter writer{begin, begin + m_compiled->recordBytes()};
        m_compiled->evaluateTransformGroups(m_groups, t / 1000.0f, writer);
        m_compiled->evaluateSimpleTracks(m_bindings, t, ti, start, end, looping, writer);
    }
    if (info.deltaTime == 0.0f)
        return;
    collectEvents(ti, ids, idCount, kCapacity);
    if (finished)
        batch.results->addStateChange(this, SequenceCommand_Finish);
    if (batch.sendEvents)
        for (uint32_t i = 0; i < idCount; ++i)
            batch.results->addEvent(SequenceEventRecord{m_data, m_bus, ids[i]});
}

void SequenceEntity::activate()
{
    if (!m_noUpdate && m_updater != nullptr)
        m_updater->queueEntityAdd(this);
}

void SequenceEntity::deactivate()
{
    if (m_updater != nullptr)
        m_updater->queueEntityRemove(this);
}

void SequenceEntity::sendSequenceEvent(int32_t eventId)
{
    EntityEvent event(eventId);
    if (m_listener != nullptr)
        m_listener->onSequenceEvent(event);
    for (uint32_t i = 0; i < m_customTrackCount; ++i)
        if (m_customTracks[i] != nullptr)
            m_customTracks[i]->onSequenceEvent(eventId);
    if (m_bus != nullptr)
    {
        EntityEvent busEvent(eventId);
        m_bus->sendEvent(m_data, busEvent);
    }
}

void SequenceEntity::setState(int32_t command)
{
    switch (command)
    {
    case SequenceCommand_Play:
    {
        if (m_state == SequenceState_Playing)
            return;
        const bool wasStopped = m_state == SequenceState_Stopped;
        if (wasStopped)
            resetToStart();
        onStateChanged(SequenceState_Playing, 0);
        if (wasStopped)
            seek(m_currentTime, startSeconds(), false);
        activate();
        m_state = SequenceState_Playing;
        sendSequenceEvent(int32_t(SequenceIds::kOnStarted));
        return;
    }
    case SequenceCommand_Pause:
        if (m_state == SequenceState_Playing)
            deactivate();
        if (m_state == SequenceState_Paused)
            return;
        onStateChanged(SequenceState_Paused, SequenceCommand_Pause);
        m_state = SequenceState_Paused;
        sendSequenceEvent(int32_t(SequenceIds::kOnPaused));
        return;
    case SequenceCommand_Stop:
    case SequenceCommand_Finish:
        if (m_state == SequenceState_Playing)
            deactivate();
        if (m_state != SequenceState_Stopped)
        {
            onStateChanged(SequenceState_Stopped, command);
            m_state = SequenceState_Stopped;
        }
        if (command == SequenceCommand_Finish)
            sendSequenceEvent(int32_t(SequenceIds::kOnFinished));
        sendSequenceEvent(int32_t(SequenceIds::kOnStopped));
        return;
    default:
        return;
    }
}

void SequenceEntity::onEvent(EntityEvent& event)
{
    const uint32_t id = uint32_t(event.m_id);
    int32_t command = -1;
    if (id == SequenceIds::kStart)
        command = SequenceCommand_Play;
    else if (id == SequenceIds::kPause)
        command = SequenceCommand_Pause;
    else if (id == SequenceIds::kStop)
        command = SequenceCommand_Stop;
    else if (id == SequenceIds::kPlayFirstFrame)
    {
        seek(startSeconds(), m_currentTime, false);
        return;
    }
    if (command < 0)
        return;
    if (m_updater == nullptr || m_updater->busy())
        setState(command);
    else
        m_updater->deferStateChange(this, command);
}

void SequenceEntity::onPropertyChanged(const PropertyChangeEvent* event)
{
    if (event == nullptr || uint32_t(event->userData) != SequenceIds::kExternalTime)
        return;
    if (m_remainingOutput == nullptr || event->value == nullptr)
        return;
    float external;
    std::memcpy(&external, event->value, sizeof(float));
    float remaining = 0.0f;
    if (!sequenceData()->m_looping && m_state != SequenceState_Playing)
    {
        remaining = external - m_currentTime + startSeconds();
        if (!(remaining > 0.0f))
            remaining = 0.0f;
    }
    writeProperty(m_remainingOutput, &remaining, sizeof(float));
}

void SequenceEntity::setExternalTime(const float* time)
{
    if (time == m_externalTime)
        return;
    m_externalTime = time;
    if (time == nullptr)
        return;
    const SequenceEntityData* data = sequenceData();
    const float e = *time;
    const int32_t start = data->m_sequenceStartTime;
    if (data->m_looping)
    {
        const int64_t span = int64_t(data->m_sequenceLength) - int64_t(start);
        const uint32_t n = span > 0 ? toUnsigned(std::floor(e * 1000.0f)) / uint32_t(span) : 0u;
        m_currentTime = n != 0 ? e + float(start) * float(n) * 0.001f : e + startSeconds();
    }
    else
    {
        const float end = float(data->m_sequenceLength) * 0.001f;
        const float value = e + startSeconds();
        m_currentTime = value < end ? value : end;
    }
}

void SequenceEntity::seek(float target, float reference, bool sendEvents)
{
    float delta;
    if (target >= reference)
    {
        delta = target - reference;
    }
    else
    {
        // Back to the start, then forward to the target: the target is a timeline time, so
        // the step is its distance from the start (a sequence starting later than 0 would
        // otherwise land past the target).
        resetToStart();
        delta = target - startSeconds();
        if (!(delta > 0.0f))
            delta = 0.0f;
    }
    // The step runs here and now over a private arena instead of the queue's.
    constexpr uint32_t kArenaSize = 16 * 1024;
    alignas(128) uint8_t local[kArenaSize];
    const uint64_t records = m_compiled ? uint64_t(m_compiled->recordBytes()) : 0;
    const uint64_t needed = round16(sizeof(SequenceResults)) + records + 256;
    void* heap = nullptr;
    void* memory = local;
    uint32_t size = kArenaSize;
    if (needed > kArenaSize)
    {
        if (needed > 0x7fffffffu)
            return;
        heap = g_defaultAllocator.alloc(uint32_t(needed), 128);
        if (heap == nullptr)
            return;
        memory = heap;
        size = uint32_t(needed);
    }
    {
        UpdateArena arena("SequenceEntity", memory, size);
        SequenceEntity* self = this;
        SequenceResults* results = layOutWork(
            1, [self](uint32_t) { return self; }, arena, nullptr, sendEvents);
        if (results != nullptr)
        {
            UpdateInfo info;
            info.deltaTime = delta;
            SequenceBatch batch{results->entries, results, 1, uint8_t(sendEvents ? 1 : 0)};
            SequenceUpdater::runBatch(&info, &batch);
            if (m_updater != nullptr)
                m_updater->applyResults(results);
            results->~SequenceResults();
        }
    }
    if (heap != nullptr)
        g_defaultAllocator.free(heap);
}

void SequenceEntity::seekPlaying(float time)
{
    if (m_state == SequenceState_Playing)
        seek(time, m_currentTime, true);
}

void SequenceEntity::init(const EntityInitInfo& info)
{
    TypedEntity::init(info);
    if (info.ghostReader != nullptr)
    {
        GhostStreamReader& reader = *info.ghostReader;
        uint32_t state = uint32_t(reader.readRanged(3));
        const float time = reader.readFloat();
        (void)reader.readBool(); // external time in use: not needed here
        // Only the three states exist; anything else (or a short stream) reads as stopped.
        if (state > SequenceState_Paused || reader.overflowed())
            state = SequenceState_Stopped;
        m_state = int32_t(state);
        if (!reader.overflowed() && time > startSeconds())
            seek(time, startSeconds(), false);
        if (m_state == SequenceState_Playing)
            activate();
        return;
    }
    if (shouldAutoStart())
        setState(SequenceCommand_Play);
}

void SequenceEntity::writeGhostState(GhostStreamWriter& writer)
{
    writer.beginCompare(m_state != SequenceState_Stopped || m_currentTime > startSeconds());
    writer.writeRanged(uint32_t(m_state), 3);
    writer.writeFloat(m_currentTime);
    writer.writeBool(m_externalTime != nullptr);
    writer.endCompare();
}

void SequenceEntity::deinit(EntityDeinitInfo& info)
{
    if (m_updater != nullptr)
        m_updater->applyDeferred();
    if (m_state == SequenceState_Playing)
        deactivate();
    if (m_state != SequenceState_Stopped)
    {
        onStateChanged(SequenceState_Stopped, SequenceCommand_Stop);
        m_state = SequenceState_Stopped;
    }
    sendSequenceEvent(int32_t(SequenceIds::kOnStopped));
    CompiledSequence::freeBindings(m_levelAllocator, m_bindings);
    CompiledSequence::freeBindings(m_levelAllocator, m_groups);
    m_bindings = nullptr;
    m_groups = nullptr;
    for (uint32_t i = 0; i < m_customTrackCount; ++i)
    {
        if (m_customTracks[i] != nullptr)
            m_customTracks[i]->release();
        m_customTracks[i] = nullptr;
    }
    TypedEntity::deinit(info);
}

} // namespace km

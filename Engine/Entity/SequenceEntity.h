// The sequence entity: plays the timeline of a SequenceEntityData (property tracks driving
// connected properties, events at set times, custom tracks of other systems), looping or
// following an external clock.
//
// Sequences are stepped in batches of 20 by one SequenceUpdater per realm and update pass. The
// time step, track evaluation and event collection run in parallel jobs, each writing only its
// own entity's fields, its own range of the value-record buffer and bounded appends to the
// shared results block. Everything that touches other entities (property values, events, state
// changes) is applied afterwards on the game-loop thread in SequenceUpdater::update. Play-state
// events that arrive outside the updater's serial phases are deferred to the end of its next
// update.
#pragma once

#include "Engine/Entity/Entity.h"
#include "Engine/Entity/EntityUpdater.h"
#include "Engine/Entity/PropertyTracks.h"
#include "Engine/Entity/SequenceData.h"

#include <atomic>
#include <cstdint>

namespace km
{

class GhostStreamWriter;
class SequenceEntity;

// Event and output ids of sequences.
struct SequenceIds
{
    static constexpr uint32_t kStart = fieldNameHash("Start");
    static constexpr uint32_t kPause = fieldNameHash("Pause");
    static constexpr uint32_t kStop = fieldNameHash("Stop");
    static constexpr uint32_t kPlayFirstFrame = fieldNameHash("PlayFirstFrame");
    static constexpr uint32_t kOnStarted = fieldNameHash("OnStarted");
    static constexpr uint32_t kOnPaused = fieldNameHash("OnPaused");
    static constexpr uint32_t kOnFinished = fieldNameHash("OnFinished");
    static constexpr uint32_t kOnStopped = fieldNameHash("OnStopped");
    static constexpr uint32_t kCurrentTime = fieldNameHash("CurrentTime");
    static constexpr uint32_t kTimeStep = fieldNameHash("TimeStep");
    static constexpr uint32_t kExternalTime = fieldNameHash("ExternalTime");
    // The third output: connections address it by this hash alone (its name is not known).
    static constexpr uint32_t kRemainingTime = 0xb59548e7u;
};

enum SequenceState : int32_t
{
    SequenceState_Stopped = 0,
    SequenceState_Playing = 1,
    SequenceState_Paused = 2,
};

// The values setState takes.
enum SequenceCommand : int32_t
{
    SequenceCommand_Play = 0,
    SequenceCommand_Stop = 1,
    SequenceCommand_Pause = 2,
    SequenceCommand_Finish = 3,
};

// A track of another system that plays along with a sequence.
class CustomSequenceTrack
{
public:
    virtual ~CustomSequenceTrack() = default;
    virtual void onSequenceEvent(int32_t eventId) { (void)eventId; }
    // The sequence's time in milliseconds after each applied step.
    virtual void onSequenceTime(float milliseconds) { (void)milliseconds; }
    virtual void release() = 0;
};

class CustomSequenceTrackFactory
{
public:
    virtual ~CustomSequenceTrackFactory() = default;
    virtual CustomSequenceTrack* create(const CustomSequenceTrackData* track,
                                        SequenceEntityData* data, EntityBus* bus) = 0;
};

class CustomSequenceTrackRegistry
{
public:
    // Appends (factory, type) to the realm's list unless the type is registered there already.
    static bool registerFactory(CustomSequenceTrackFactory* factory, const ClassInfo* type,
                                int32_t realm);
    static CustomSequenceTrackFactory* find(const ClassInfo* type, int32_t realm);
    static void clear(int32_t realm);
};

// The compiled sequences of one realm, shared by the entities of each data object.
class CompiledSequenceCache
{
public:
    // The key blocks transform-part tracks are compiled against (null: none are loaded).
    static void setKeySource(int32_t realm, AnimTrackKeySource* source);
    // Finds or compiles the data's sequence and counts one more holder.
    static CompiledSequence* acquire(int32_t realm, SequenceEntityData* data);
    // Counts one holder less; the last one destroys the compiled sequence.
    static void release(int32_t realm, SequenceEntityData* data, CompiledSequence* compiled);
    // Destroys every compiled sequence of the realm.
    static void clear(int32_t realm);
    static uint32_t size(int32_t realm);
};

// An object that also receives the sequence's own events.
class SequenceListener
{
public:
    virtual ~SequenceListener() = default;
    virtual void onSequenceEvent(EntityEvent& event) = 0;
};

struct SequenceEventRecord
{
    GameObjectData* data;
    EntityBus* bus;
    int32_t id;
};

struct SequenceStateChange
{
    SequenceEntity* entity;
    int32_t state;
};

// One entity of a run and the offset of its value records in the buffer.
struct SequenceEntry
{
    SequenceEntity* entity;
    uint32_t valueOffset;
};

// The results of one updater run, shared by its batches. Appends past a capacity are dropped.
struct SequenceResults
{
    static constexpr uint32_t kMaxEvents = 256;
    static constexpr uint32_t kMaxStateChanges = 128;
    static constexpr uint32_t kMaxCurrentTime = 64;

    uint8_t* valueBuffer = nullptr;
    uint32_t valueSize = 0;
    SequenceEntry* entries = nullptr;
    uint32_t entityCount = 0;
    SequenceEventRecord events[kMaxEvents];
    SequenceStateChange stateChanges[kMaxStateChanges];
    SequenceEntity* currentTime[kMaxCurrentTime];
    std::atomic<uint32_t> eventCount{0};
    std::atomic<uint32_t> stateChangeCount{0};
    std::atomic<uint32_t> currentTimeCount{0};

    bool addEvent(const SequenceEventRecord& record);
    bool addStateChange(SequenceEntity* entity, int32_t state);
    bool addCurrentTime(SequenceEntity* entity);
    // The counts of records written (never above the capacities).
    uint32_t eventTotal() const;
    uint32_t stateChangeTotal() const;
    uint32_t currentTimeTotal() const;
};

struct SequenceBatch
{
    SequenceEntry* first;
    SequenceResults* results;
    uint32_t count;
    uint8_t sendEvents;
};

class SequenceUpdater final : public EntityListUpdater
{
public:
    static constexpr uint32_t kOrder = 2;
    static constexpr uint32_t kBatchSize = 20;
    static constexpr const char* kName = "SequenceEntity";

    // The updater of (realm, pass), made and registered when first needed.
    static SequenceUpdater* get(int32_t realm, int32_t pass);
    static SequenceUpdater* find(int32_t realm, int32_t pass);
    // The process-wide flag a time-driving controller sets when it switches segments.
    static std::atomic<bool>& changeFlag();

    intptr_t prepareParallelWork(const UpdateInfo& info, UpdaterWorkList& work) override;
    void update(const UpdateInfo& info, intptr_t prepared) override;

    // Lays out a run over the entities in the arena and adds one work item per batch; null when
    // there are no entities or the arena is full.
    static SequenceResults* buildWork(Entity* const* entities, uint32_t count, UpdateArena& arena,
                                      UpdaterWorkList* work, bool sendEvents);
    static void runBatch(void* info, void* batch);
    // Applies a run's results (game-loop thread).
    void applyResults(SequenceResults* results);
    void applyDeferred();

    bool busy() const { return m_busy > 0; }
    void deferStateChange(SequenceEntity* entity, int32_t state);
    // Drops the deferred changes of an entity that goes away.
    void forgetEntity(SequenceEntity* entity);
    uint32_t deferredCount() const { return uint32_t(m_deferred.size()); }

private:
    SequenceUpdater(int32_t realm, int32_t pass, EntityListUpdater** slot);

    int32_t m_busy = 0;
    qvstl::vector<SequenceStateChange, ContainerAllocator> m_deferred;
};

class SequenceEntity : public TypedEntity<Entity>
{
    KM_REFLECTED_CLASS(SequenceEntity)
public:
    SequenceEntity(const EntityCreationInfo& info, SequenceEntityData* data,
                   Allocator* levelAllocator);
    ~SequenceEntity() override;

    void onPropertyChanged(const PropertyChangeEvent* event) override;
    bool wantsPropertyChanges() const override { return true; }
    void onEvent(EntityEvent& event) override;
    void init(const EntityInitInfo& info) override;
    void deinit(EntityDeinitInfo& info) override;

    virtual void onStateChanged(int32_t state, int32_t reason)
    {
        (void)state;
        (void)reason;
    }
    virtual bool shouldAutoStart() { return sequenceData()->m_autoStart; }
    virtual void activate();
    virtual void deactivate();
    virtual void preStep(SequenceBatch* batch) { (void)batch; }
    // The state, current time and whether an external time drives the sequence; marks the
    // writer changed when the sequence is not stopped or has moved past its start.
    virtual void writeGhostState(GhostStreamWriter& writer);

    void setState(int32_t command);
    void setExternalTime(const float* time);
    void sendSequenceEvent(int32_t eventId);
    void seek(float target, float reference, bool sendEvents);
    void seekTo(float time) { seek(time, m_currentTime, false); }
    void seekPlaying(float time);
    void setListener(SequenceListener* listener) { m_listener = listener; }
    void setNoUpdate(bool noUpdate) { m_noUpdate = noUpdate ? 1 : 0; }

    // One entity's step inside a batch (job thread).
    void step(SequenceBatch& batch, const SequenceEntry& entry, const UpdateInfo& info);

    SequenceEntityData* sequenceData() const { return static_cast<SequenceEntityData*>(m_data); }
    int32_t state() const { return m_state; }
    float currentTime() const { return m_currentTime; }
    float timeStep() const { return m_timeStep; }
    int32_t eventIndex() const { return m_eventIndex; }
    int32_t loopCount() const { return m_loopCount; }
    const float* externalTime() const { return m_externalTime; }
    const CompiledSequence* compiled() const { return m_compiled; }
    SequenceUpdater* updater() const { return m_updater; }
    ListenerList* currentTimeOutput() const { return m_currentTimeOutput; }
    ListenerList* timeStepOutput() const { return m_timeStepOutput; }
    ListenerList* remainingTimeOutput() const { return m_remainingOutput; }
    SequenceTrackBinding* trackBindings() const { return m_bindings; }

    // The first position in the event order whose event lies after time (ms).
    int32_t firstEventAfter(int32_t time) const;

private:
    friend class SequenceUpdater;
    void resetToStart();
    void collectEvents(int32_t upTo, int32_t* ids, uint32_t& count, uint32_t capacity);
    float startSeconds() const { return float(sequenceData()->m_sequenceStartTime) * 0.001f; }

    Allocator* m_levelAllocator;
    SequenceTrackBinding* m_bindings = nullptr;
    TransformGroupState* m_groups = nullptr;
    CustomSequenceTrack** m_customTracks = nullptr;
    uint32_t m_customTrackCount = 0;
    ListenerList* m_currentTimeOutput = nullptr;
    ListenerList* m_timeStepOutput = nullptr;
    CompiledSequence* m_compiled = nullptr;
    const float* m_externalTime = nullptr;
    SequenceListener* m_listener = nullptr;
    SequenceUpdater* m_updater = nullptr;
    int32_t m_realm = 0;
    int32_t m_state = SequenceState_Stopped;
    float m_currentTime = 0.0f;
    int32_t m_eventIndex = 0;
    int32_t m_loopCount = 0;
    float m_timeStep = 1.0f / 30.0f;
    uint8_t m_noUpdate = 0;
    ListenerList* m_remainingOutput = nullptr;
};

} // namespace km

// The client level: the per-frame hooks the client calls (preFrameUpdate, updateInterpolated,
// runIndex4Updaters), the simulation step (simulate) and the frame's post-simulation update,
// the in-game transitions, the readiness poll of the loading flows, the pending synchronisation
// points other systems ask the level to join, and the scheduled calls of part-destruction
// effects. Everything runs on the game loop thread inside the client's frame; the neighbours
// it drives are reached through the interfaces of ClientLevelServices.h.
#pragma once

#include "Engine/Core/Reflection/ListenerList.h"
#include "Engine/Core/Reflection/Messages.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"
#include "Engine/Game/Client/ClientLevelServices.h"
#include "Engine/Game/Realm/ClientLevel.h"
#include "External/Qv/qvstl/Map.h"
#include "External/Qv/qvstl/Vector.h"

#include <cstdint>

namespace km
{

class GameTime;
class MessageManager;

namespace game
{

// The interpolation factor of the current frame.
extern float g_clientInterpolationFactor;

// The record of one simulation tick, built by the client's tick.
struct SimulationRecord
{
    float timeStep = 0.0f;
    float secondTime = 0.0f;
    float blend = 0.0f;
    float secondBlend = 0.0f;
    uint32_t extra = 0;
    float published = 0.0f; // handed to the step output's listeners
};

// The record of one frame handed to updateInterpolated.
struct InterpolationFrame
{
    float deltaTime = 0.0f;
    float factor = 1.0f; // 1 when the client is not interpolating
    float third = 1.0f;  // subtracted from the factor by the animation hand-off
};

// A point at which the level joins work another system runs on the job scheduler: complete
// waits for that work and finishes its results.
class PendingSync
{
public:
    virtual ~PendingSync() = default;
    virtual void complete() = 0;
};

// What a scheduled call reaches: a physics entity with parts.
class ScheduledCallTarget
{
public:
    virtual ~ScheduledCallTarget() = default;
    virtual void onPartHit(uint32_t part) = 0;
};

// A counted weak handle: it points at its target until the target clears it when it goes.
class ScheduledCallHandle
{
public:
    // One count for the caller; null without memory.
    static ScheduledCallHandle* create(ScheduledCallTarget* target);
    void addRef() { ++m_count; }
    void release();
    ScheduledCallTarget* target() const { return m_target; }
    void clearTarget() { m_target = nullptr; }

private:
    explicit ScheduledCallHandle(ScheduledCallTarget* target) : m_target(target) {}
    uint32_t m_count = 1;
    ScheduledCallTarget* m_target;
};

// The level's render-side object: its wait flag is raised while the level waits for terrain.
struct ClientLevelRenderData
{
    uint8_t waitFlag = 0;
};

class ClientLevel;

constexpr uint32_t kClientLevelMessageCategory = fieldNameHash("ClientLevel");

// Tells the client realm that a level finished loading. It is dispatched synchronously on the
// client's loading thread while the game thread keeps running frames, so its listeners run on
// the loading thread and must guard whatever they share with the game thread.
class ClientLevelFinalizedMessage final : public Message
{
    KM_REFLECTED_ROOT_CLASS(ClientLevelFinalizedMessage)
public:
    static constexpr uint32_t kTypeHash = fieldNameHash("ClientLevelFinalizedMessage");
    explicit ClientLevelFinalizedMessage(ClientLevel* level = nullptr)
        : Message(kClientLevelMessageCategory, kTypeHash), level(level)
    {
    }
    ClientLevel* level;
};

// The neighbours a level is built with; a null one is stood in for by its Null... class.
struct ClientLevelServices
{
    ClientLevelWorld* world = nullptr;
    ClientLevelHost* host = nullptr;
    FadeManager* fade = nullptr;
    ClientLevelCamera* camera = nullptr;
    ClientLevelEffects* effects = nullptr;
    CharacterAnimationWorld* animation = nullptr; // may stay null
    GameTime* gameTime = nullptr;                 // the client realm's; may stay null
    MessageManager* messages = nullptr;           // the client realm's; may stay null
};

class ClientLevel : public km::ClientLevel, public ClientEffectSpawner
{
public:
    static constexpr uint32_t kMaxPendingSyncs = 16;
    static constexpr float kInitialFadeInDelay = 1000.0f;
    static constexpr float kIngameFadeInDelay = 0.3f;

    explicit ClientLevel(const ClientLevelServices& services);
    // Joins the pending synchronisation points and drops the scheduled calls.
    ~ClientLevel() override;
    ClientLevel(const ClientLevel&) = delete;
    ClientLevel& operator=(const ClientLevel&) = delete;

    // ---- Frame hooks ----
    // The delayed fade-in, the bundle manager's and realm's frame updates, and the deferred
    // destructions of a frame in which no time passes.
    void preFrameUpdate(float deltaTime);
    void updateInterpolated(const InterpolationFrame& frame);
    void runIndex4Updaters(float deltaTime);
    void pushAnimationFrameInterpolated(const InterpolationFrame& frame);
    void pushAnimationFrame(const SimulationRecord& record);
    void pushAnimationFrameSimulated(const SimulationRecord& record);
    void enterIngame();
    void exitIngame();
    // Polled once a frame by the loading flows; true from the third consecutive ready poll.
    bool isReadyToPlay(bool requireTerrainStreaming);

    void setEmitterManagerFlag(bool value);
    bool queryWorldPoint(float x, float y);
    int32_t forwardWorldQueryA(uintptr_t argument);
    void forwardWorldQueryB(uintptr_t argument);
    float getInfantryFovMultiplier() const { return m_infantryFovMultiplier; }

    void spawnContactEffect(const Vec3& position, const Vec3& normal, float impulse,
                            uintptr_t bodyA, uintptr_t bodyB, void* entity) override;

    // ---- Simulation ----
    void simulate(const SimulationRecord& record);
    void updatePostSimulation(float timeStep, float secondTime, float blend, uint32_t unused,
                              uint32_t ticks);
    // Appends the point; when the list is full the point is joined at once instead, so no
    // join is ever lost and no result is read while its job still runs.
    void addPendingSync(PendingSync* sync);
    // Joins every listed point in the order added, then empties the list.
    void runPendingSyncs();
    uint32_t pendingSyncCount() const { return m_pendingSyncCount; }
    // Schedules target->onPartHit(argument) for the first post-simulation update at or after
    // the tick. False without memory.
    bool scheduleCall(ScheduledCallHandle* handle, uint32_t dueTick, uint32_t argument);
    void runScheduledCalls();
    uint32_t scheduledCallCount() const;
    void setDebrisManager(DebrisManager* manager);

    // ---- Finalisation ----
    // The end of the level's load, on the loading thread: wires the level into the client's
    // services, announces it with ClientLevelFinalizedMessage, registers the updaters its
    // entities queued and marks it finalized. At shutdown (quit flag) it only marks it.
    void finalize();
    bool isFinalized() const { return m_finalized != 0; }

    // ---- Members the level's load and other subsystems set ----
    DebrisManager* m_debrisManager = nullptr;
    VegetationSystem* m_vegetationSystem = nullptr;
    EffectHelper* m_effectHelper = nullptr;
    SpawnedEntityList* m_spawnedEntityList = nullptr;
    LevelEmitterManager* m_emitterManager = nullptr;
    ClientAIManager* m_aiManager = nullptr;
    WorldQueryService* m_worldQueryService = nullptr;
    ClientLevelRenderData* m_renderData = nullptr;
    // ClientSettings.DebrisClusterEnabled, read once when the level is built.
    bool m_debrisClusterEnabled = false;
    // DefaultFOV and InfantryFOVMultiplier of the level's root data.
    float m_defaultFov = 70.0f;
    float m_infantryFovMultiplier = 1.0f;
    uint8_t m_physicsStepEnabled = 1;
    float m_fadeInDelay = kInitialFadeInDelay;
    int32_t m_waitCount = 0;
    int32_t m_readyStreak = 0;
    // Each simulation step publishes its record's published value to these listeners.
    ListenerList m_stepOutput;

private:
    struct ScheduledCall
    {
        uint32_t dueTick;
        uint32_t argument;
    };
    using CallList = qvstl::vector<ScheduledCall>;

    uint32_t clientTicks() const;
    AnimationFrame baseAnimationFrame() const;

    ClientLevelWorld* m_world;
    ClientLevelHost* m_host;
    FadeManager* m_fade;
    ClientLevelCamera* m_camera;
    ClientLevelEffects* m_effects;
    CharacterAnimationWorld* m_animation;
    GameTime* m_gameTime;
    MessageManager* m_messages;
    uint8_t m_finalized = 0;
    float m_stepOutputValue = 0.0f;
    PendingSync* m_pendingSyncs[kMaxPendingSyncs] = {};
    uint32_t m_pendingSyncCount = 0;
    qvstl::map<ScheduledCallHandle*, CallList> m_scheduledCalls;
};

} // namespace game
} // namespace km

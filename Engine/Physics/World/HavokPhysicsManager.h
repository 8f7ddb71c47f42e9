// The physics manager of one realm and its world wrapper. The manager owns the realm's kit world
// (on the client also the effect world), steps them once per frame in a fixed order, batches
// body adds and removes, wakes bodies added asleep a few per frame, and runs the deferred
// operations and calls queued during the step.
//
// Invariants: the frame update, the flushes and the batching maps run on the stepping thread
// under the manager's lock; the deferred queues are written lock-free from any thread (one
// locked increment per writer, one locked exchange per flush) and a writer past a queue's
// capacity gets no record at all. Every body the manager queues (for adding, removing or waking)
// holds one side reference, dropped when it leaves the queue. Groups of pending adds keep the
// order in which their bodies were queued.
//
// Entry points: PhysicsWorldCreateInfo, HavokPhysicsWorld, HavokPhysicsManager (update,
// updateEffectWorld, addEntity, removeEntity, flushWorldChanges, releaseEntity,
// allocDeferredOperation, allocDeferredCall, cancelDeferredCalls), the client interfaces
// PhysicsPreStepClient, PhysicsCharacterClient, PhysicsTerrainClient, DeferredPhysicsHandler,
// DeferredCallHandler.
#pragma once

#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Core/Thread/Sync.h"
#include "Engine/Entity/Entity.h"
#include "Engine/Physics/NullPhysicsManager.h"
#include "External/Qv/qvstl/Vector.h"
#include "Platform/Physics/PhysicsKit.h"

#include <atomic>
#include <cstdint>

namespace km
{

class MaterialGrid;
class PhysicsSettings;
class PhysicsRenderSettings;
class PhysicsStepRunner;
class PhysicsCollisionFilter;
class DataContainer;
class PhysicsBodyOwner;
class TextStreamWriter;
class PhysicsPhantomObject;

// Realms (0 client, 1 server) are not PhysicsWorldType values: never compare the two.
constexpr int32_t kClientRealm = 0;
constexpr int32_t kServerRealm = 1;

struct PhysicsWorldCreateInfo
{
    Vec4 gravity{0.0f, -9.82f, 0.0f, 0.0f}; // replaced by the world's fixed gravity
    int32_t realm = kServerRealm;
    int32_t worldThreadCount = 1;
    int32_t effectWorldThreadCount = 1;
    uint8_t flag0 = 0;
    uint8_t keepLayer7SelfCollision = 0;
    uint8_t flag2 = 0;
    uint8_t flag3 = 0;
    uint8_t createEffectWorld = 1;
    uint8_t levelFlag = 0;
    float worldSize = 8192.0f;
    uint32_t extra[2] = {};
};

// The world description values the engine asks of the kit. Our kit interface takes the region,
// gravity, tolerance and solver iterations; the rest is kept here for back ends that honour it.
struct KitWorldSettings
{
    float gravity[3] = {0.0f, 0.0f, 0.0f};
    float broadPhaseHalfExtent = 0.0f;
    float collisionTolerance = 0.0f;
    int32_t solverPreset = 0; // 5: four iterations, medium; 1: two iterations, soft
    int32_t solverIterations = 0;
    int32_t borderBehaviour = 0;        // 1: fix the entity; 3: do nothing
    int32_t simulationType = 3;         // multithreaded
    int32_t contactPointGeneration = 0; // 2: reject many
    int32_t minDesiredIslandSize = 0;
    bool enableToiWeldRejection = false;
    bool processActionsInSingleThread = true;
    float toiCollisionResponseRotateNormal = 0.2f;
};

constexpr uint32_t kKitVersionWord = 20100200;
// Report ids the world creation switches off in the kit's error handler.
constexpr uint32_t kWorldDisabledReportIds[3] = {0x4A5454CBu, 0xF0FF0080u, 0xAD811141u};

// Polled before each step: prepare once, then poll until it answers true.
class PhysicsPreStepClient
{
public:
    virtual ~PhysicsPreStepClient() = default;
    virtual void prepare(float dt) = 0;
    virtual bool poll(float dt, bool force) = 0;
};

// A character stepped with the world. After each forward world step the manager gives every
// character its post-step update (index in the list, the update's character argument) and then
// its own step, unless the character asks to be left out of that loop (it can still be
// stepped alone through updateCharacter).
class PhysicsCharacterClient
{
public:
    virtual ~PhysicsCharacterClient() = default;
    virtual void postStepUpdate(int32_t index, void* argument) = 0;
    virtual void step(float dt) = 0;
    virtual bool skipsManagerStep() const { return false; }
};

// The terrain entity's side of the manager: its height-tile cache.
class PhysicsTerrainClient
{
public:
    virtual ~PhysicsTerrainClient() = default;
    virtual void updateTileCache(float dt, bool flag) = 0;
    virtual void markRegion(const AxisAlignedBox& region, int32_t layer) = 0;
};

class DeferredPhysicsHandler
{
public:
    virtual ~DeferredPhysicsHandler() = default;
    virtual void run(void* payload) = 0;
};

class DeferredCallHandler
{
public:
    virtual ~DeferredCallHandler() = default;
    virtual void call(uintptr_t argument) = 0;
};

struct DeferredPhysicsOperation
{
    DeferredPhysicsHandler* handler = nullptr;
    alignas(16) uint8_t payload[160] = {}; // holds a contact record with 64-bit pointers
};

struct DeferredPhysicsCall
{
    DeferredCallHandler* handler = nullptr;
    uintptr_t argument = 0;
};

// The queues hold one record more than ever runs: the last is the old discard record.
constexpr int32_t kDeferredOperationCapacity = 512;
constexpr int32_t kDeferredCallCapacity = 64;
constexpr int32_t kMaxPreStepClients = 64;

using PhysicsBodyList = qvstl::vector<Platform::Physics::Body*>;

// The effect world of a client: its own kit world beside the main one.
struct ClientEffectWorld
{
    Platform::Physics::World* effectWorld = nullptr; // owned
    Platform::Physics::World* mainWorld = nullptr;   // one reference held
    int32_t effectWorldThreadCount = 1;
    KitWorldSettings settings;
};

class HavokPhysicsWorld
{
public:
    explicit HavokPhysicsWorld(const PhysicsWorldCreateInfo& info);
    virtual ~HavokPhysicsWorld();
    HavokPhysicsWorld(const HavokPhysicsWorld&) = delete;
    HavokPhysicsWorld& operator=(const HavokPhysicsWorld&) = delete;

    virtual void step(float dt);
    virtual void stepEffectWorld(float dt);

    // Prepares and polls the pre-step clients (see the manager's update).
    void pollPreStepClients(float dt);
    // False (with a message) when 64 clients are registered already.
    bool addPreStepClient(PhysicsPreStepClient* client);
    void removePreStepClient(PhysicsPreStepClient* client);
    int32_t preStepClientCount() const { return static_cast<int32_t>(m_preStepClients.size()); }

    Platform::Physics::World* kitWorld() const { return m_kitWorld; }
    Platform::Physics::World* effectKitWorld() const
    {
        return m_effectWorld ? m_effectWorld->effectWorld : nullptr;
    }
    const PhysicsWorldCreateInfo& createInfo() const { return m_createInfo; }
    const KitWorldSettings& mainSettings() const { return m_mainSettings; }
    const KitWorldSettings* effectSettings() const
    {
        return m_effectWorld ? &m_effectWorld->settings : nullptr;
    }
    // The before-step island size of both worlds.
    void setIslandSizes();
    PhysicsStepRunner* stepRunner() const { return m_stepRunner; }
    PhysicsCollisionFilter* collisionFilter() const { return m_collisionFilter; }
    const Mat4& transform() const { return m_transform; }
    void setTransform(const Mat4& transform) { m_transform = transform; }

    // The locally simulated entity (a weak reference) and whether it is still alive.
    void setLocallySimulatedEntity(Entity* entity) { m_locallySimulated.reset(entity); }
    Entity* locallySimulatedEntity() const { return m_locallySimulated.get(); }

    // The main world's bodies the manager added; the effect-proxy pass walks them.
    PhysicsBodyList& mainBodies() { return m_mainBodies; }

    // The world's object list: appended to without a capacity test; a removal takes out the
    // first equal entry and the others keep their order (an absent object is ignored).
    void addObject(PhysicsObject* object) { m_objects.push_back(object); }
    void removeObject(PhysicsObject* object);
    size_t objectCount() const { return m_objects.size(); }
    PhysicsObject* objectAt(size_t index) const { return m_objects[index]; }

    CriticalSection m_lock;

private:
    void followEffectProxies(float dt);

    Platform::Physics::World* m_kitWorld = nullptr;
    PhysicsStepRunner* m_stepRunner = nullptr;
    PhysicsCollisionFilter* m_collisionFilter = nullptr;
    ClientEffectWorld* m_effectWorld = nullptr;
    Mat4 m_transform;
    qvstl::fixed_vector<PhysicsPreStepClient*, kMaxPreStepClients, false> m_preStepClients;
    EntityWeakHandle m_locallySimulated;
    PhysicsWorldCreateInfo m_createInfo;
    KitWorldSettings m_mainSettings;
    PhysicsBodyList m_mainBodies;
    qvstl::vector<PhysicsObject*> m_objects;
};

// The game framework reaches the manager through PhysicsManager: the simulation step is the
// frame update (its extra word goes to each character's post-step update), the client step
// is the smoothed effect-world step, broad-phase deferral is the batching of world changes and
// the objects live in the world's object list. The frame step, the client pre-step and the
// frame notice have nothing to do here; no work is ever left pending between frames.
class HavokPhysicsManager : public PhysicsManager
{
public:
    HavokPhysicsManager(const PhysicsWorldCreateInfo& info, MaterialGrid* materialGrid,
                        const char* captureFileName);
    ~HavokPhysicsManager() override;
    HavokPhysicsManager(const HavokPhysicsManager&) = delete;
    HavokPhysicsManager& operator=(const HavokPhysicsManager&) = delete;

    // ---- PhysicsManager (the game framework's calls) -------------------------------------------
    void frameStep(const PhysicsFrameRecord& frame) override { (void)frame; }
    void simulationStep(float timeStep, float secondTime, uint32_t extra) override;
    void clientStep(float timeStep) override { updateEffectWorld(timeStep); }
    void clientPreStep(float timeStep, float secondTime) override
    {
        (void)timeStep, (void)secondTime;
    }
    void setDeferredBroadPhaseUpdates(bool defer) override { setBatchWorldChanges(defer); }
    bool isDeferringBroadPhaseUpdates() const override { return getBatchWorldChanges(); }
    void addObject(PhysicsObject* object) override;
    void removeObject(PhysicsObject* object) override;
    size_t objectCount() const { return m_world ? m_world->objectCount() : 0; }
    void notifyFrame(float time, void* pointer, float a, float b, float c, float d) override
    {
        (void)time, (void)pointer, (void)a, (void)b, (void)c, (void)d;
    }
    bool hasPendingWork() const override { return false; }

    int32_t getRealm() const { return m_world ? m_world->createInfo().realm : kServerRealm; }
    bool addPreStepClient(PhysicsPreStepClient* client);
    void removePreStepClient(PhysicsPreStepClient* client);

    // The frame update; characterArgument goes to each character's post-step update.
    void update(float dt, void* characterArgument = nullptr);
    void updateEffectWorld(float dt);
    void updateCharacter(PhysicsCharacterClient* character, float dt);
    void addCharacter(PhysicsCharacterClient* character);
    // A character leaving the manager (its destruction); unknown ones are ignored.
    void removeCharacter(PhysicsCharacterClient* character);
    size_t characterCount() const { return m_characters.size(); }

    // Deferred work: a record to fill (null when the frame's queue is full: the request is
    // dropped and counted), run after the step.
    DeferredPhysicsOperation* allocDeferredOperation();
    DeferredPhysicsCall* allocDeferredCall();
    void flushDeferredOperations();
    void flushDeferredCalls();
    // Takes the manager's lock, so it never overlaps a step; also cancels records of a flush in
    // progress (a handler may destroy another handler).
    void cancelDeferredCalls(DeferredCallHandler* handler);
    // Shows every queued operation to visit, which may change its payload; those it answers
    // true for are cancelled (skipped at the flush). Runs on the stepping thread outside the
    // step.
    using DeferredOperationVisitor = bool (*)(DeferredPhysicsOperation& record,
                                              const void* context);
    void cancelDeferredOperations(DeferredOperationVisitor visit, const void* context);
    // Requests dropped since the last flush of each queue.
    int32_t droppedDeferredOperations() const { return m_droppedOperations.load(); }
    int32_t droppedDeferredCalls() const { return m_droppedCalls.load(); }

    // Body membership, batched while batchWorldChanges is set.
    void addEntity(Platform::Physics::World* world, Platform::Physics::Body* body, bool activate);
    void removeEntity(Platform::Physics::Body* body);
    void flushWorldChanges();
    void setBatchWorldChanges(bool on);
    bool getBatchWorldChanges() const { return m_batchWorldChanges; }
    bool isInWorld(const Platform::Physics::Body* body) const;
    // The caller gives up its reference to a body (see the five cases in the source).
    void releaseEntity(Platform::Physics::Body* body);

    void wakeBodiesInAabb(Platform::Physics::Body* body, const AxisAlignedBox& box,
                          bool inEffectWorld);
    bool getWakeOnAabbUpdates() const { return m_wakeOnAabbUpdates; }
    void setWakeOnAabbUpdates(bool on) { m_wakeOnAabbUpdates = on; }
    bool usesDelayedWakeUp() const { return m_delayedWakeUp; }
    void setDelayedWakeUp(bool on) { m_delayedWakeUp = on; }
    // One delayed wake-up pass of a world (main or effect).
    void runDelayedWakeUp(bool effect);

    void lockCriticalOperations();
    void unlockCriticalOperations();

    void setLocallySimulatedEntity(Entity* entity);
    void setTerrainEntity(PhysicsTerrainClient* terrain);
    PhysicsTerrainClient* getTerrainEntity() const { return m_terrain; }
    void markTerrainRegion(const AxisAlignedBox& region, int32_t layer);

    // Phantoms: added one at a time to the main or the effect world and tracked, or queued for
    // a batch add to the main world.
    void addPhantom(Platform::Physics::Phantom* phantom, bool toEffectWorld);
    void removePhantom(Platform::Physics::Phantom* phantom);
    void queuePhantom(Platform::Physics::Phantom* phantom);
    void addQueuedPhantoms();
    void removeQueuedPhantoms();
    // Takes every tracked phantom out of its world and forgets the queued ones.
    void removeTrackedObjects();
    int32_t trackedPhantomCount() const { return static_cast<int32_t>(m_phantoms.size()); }
    int32_t queuedPhantomCount() const { return static_cast<int32_t>(m_queuedPhantoms.size()); }

    // Float physics controllers enter themselves under their entity while they live.
    void registerFloatController(const void* entity, void* controller);
    void unregisterFloatController(const void* entity);
    void* findFloatController(const void* entity) const;

    void setWorldTransform(const Mat4& transform)
    {
        if (m_world)
            m_world->setTransform(transform);
    }
    void setRayCastService(void* service) { m_rayCastService = service; }
    void* getRayCastService() const { return m_rayCastService; }
    // The entity that answers the plain ray casts and its material at part 0 (the caller's
    // getMaterialAt); null clears both.
    void setRayCastTarget(PhysicsBodyOwner* target, const void* material);
    PhysicsBodyOwner* getRayCastTarget() const { return m_rayCastTarget; }
    const void* getRayCastTargetMaterial() const { return m_rayCastTargetMaterial; }

    bool registerObject(void* object);
    bool unregisterObject(void* object);

    // ---- Queries (PhysicsQueries.h) -----------------------------------------------------------
    // A ray against the ray-cast target; false without a target or a hit.
    bool rayCast(const Vec4& from, const Vec4& to, Vec4& hitPoint);
    // The water surface under a point (the target's probe), kNoWaterHeight where there is none.
    float getWaterHeight(const Vec4& point);
    // Sweeps the caster's shape from start (shapeCastFrom) or from where it is (shapeCast) to
    // target through the main world; the nearest acceptable hit gives the hit point. ignore
    // names two entities or is null; the first argument is not used.
    bool shapeCastFrom(void* ignored, PhysicsPhantomObject* caster, const Vec4& start,
                       const Vec4& target, Vec4& hitPoint, bool fixedOnly,
                       PhysicsBodyOwner* const* ignore, PhysicsBodyOwner** hitEntity);
    bool shapeCast(void* ignored, PhysicsPhantomObject* caster, const Vec4& target, Vec4& hitPoint,
                   bool fixedOnly, PhysicsBodyOwner* const* ignore);
    // True when no static or dynamic entity of the effect world overlaps the box; otherwise
    // results (emptied first) lists them.
    bool findEffectBodiesInBox(const AxisAlignedBox& box,
                               qvstl::vector<PhysicsBodyOwner*>& results);
    // A sphere phantom object the caller owns (delete it), or null without a kit world.
    PhysicsPhantomObject* createSpherePhantomObject(float radius);

    // How many worlds a debug render would draw with the current render settings (the
    // renderer itself draws nothing).
    int32_t debugRender(void* argument);

    HavokPhysicsWorld* getWorld() const { return m_world; }
    Platform::Physics::World* getKitWorld() const
    {
        return m_world ? m_world->kitWorld() : nullptr;
    }
    Platform::Physics::World* getEffectKitWorld() const
    {
        return m_world ? m_world->effectKitWorld() : nullptr;
    }
    const PhysicsWorldCreateInfo& getCreateInfo() const { return m_world->createInfo(); }

    // Diagnostics (WorldLog.cpp): the statistics of a kit world (nothing for null), and the log
    // files of the main and the effect world, written through the virtual file system.
    static void writeWorldStatistics(Platform::Physics::World* world, TextStreamWriter& out);
    bool writeWorldLog(const char* path);
    bool writeEffectWorldLog(const char* path);

    float getWorldSize() const { return m_world->createInfo().worldSize; }
    MaterialGrid* getMaterialGrid() const { return m_materialGrid; }
    // The object factory is not built yet: always null.
    void* getFactory() const { return nullptr; }
    int32_t getNewSystemGroup();
    bool isBodyFlagged(const Platform::Physics::Body*) const { return false; }
    void setUserFloat(float value) { m_userFloat = value; }
    float getUserFloat() const { return m_userFloat; }
    bool isSteppingBackwards() const { return m_steppingBackwards; }
    float effectTimeStep() const { return m_effectTimeStep; }
    const PhysicsSettings* physicsSettings() const { return m_physicsSettings; }
    const PhysicsRenderSettings* renderSettings() const { return m_renderSettings; }
    const PhysicsBodyList& wakeUpList(bool effect) const
    {
        return effect ? m_wakeUpEffect : m_wakeUpMain;
    }

    CriticalSection m_lock;

private:
    struct PendingAddGroup
    {
        Platform::Physics::World* world;
        bool activate;
        PhysicsBodyList bodies; // insertion order
    };
    struct PendingRemoveGroup
    {
        Platform::Physics::World* world;
        PhysicsBodyList bodies;
    };
    struct TrackedPhantom
    {
        Platform::Physics::Phantom* phantom;
        Platform::Physics::World* world;
    };
    struct WakeRegions
    {
        Platform::Physics::Body* body;
        qvstl::vector<AxisAlignedBox> boxes;
    };

    bool sweepCaster(PhysicsPhantomObject& caster, const Vec4& start, const Vec4& target,
                     Vec4& hitPoint, bool fixedOnly, PhysicsBodyOwner* const* ignore,
                     PhysicsBodyOwner** hitEntity);
    void queueDelayedWakeUp(Platform::Physics::World* world, Platform::Physics::Body* body);
    bool takeFromPendingAdds(Platform::Physics::Body* body);
    bool takeFromPendingRemoves(Platform::Physics::Body* body);
    void dropFromWakeLists(Platform::Physics::Body* body);
    void wakeForRemoval(Platform::Physics::Body* body);
    void reportDrops();

    HavokPhysicsWorld* m_world = nullptr;
    DeferredPhysicsOperation* m_deferredOperations = nullptr;
    DeferredPhysicsCall* m_deferredCalls = nullptr;
    MaterialGrid* m_materialGrid;
    float m_userFloat = 0.0f;
    std::atomic<int32_t> m_deferredOperationCount{0};
    std::atomic<int32_t> m_deferredCallCount{0};
    // Records of the flush in progress (0 outside a flush): a cancel clears their handlers.
    int32_t m_flushingCallCount = 0;
    // The records a flush runs, copied out of the queue when it starts.
    DeferredPhysicsCall m_flushingCalls[kDeferredCallCapacity];
    std::atomic<int32_t> m_droppedOperations{0};
    std::atomic<int32_t> m_droppedCalls{0};
    PhysicsTerrainClient* m_terrain = nullptr;
    qvstl::vector<PhysicsCharacterClient*> m_characters;
    qvstl::vector<PendingAddGroup> m_pendingAdds;
    qvstl::vector<PendingRemoveGroup> m_pendingRemoves;
    bool m_batchWorldChanges = false;
    bool m_steppingBackwards = false;
    bool m_delayedWakeUp = false;
    bool m_wakeOnAabbUpdates = true;
    float m_effectTimeStep = 0.0f;
    int32_t m_nextSystemGroup = 0;
    qvstl::vector<void*> m_registeredObjects;
    qvstl::vector<TrackedPhantom> m_phantoms;
    struct FloatControllerEntry
    {
        const void* entity;
        void* controller;
    };
    qvstl::vector<FloatControllerEntry> m_floatControllers;
    void* m_rayCastService = nullptr;
    PhysicsBodyOwner* m_rayCastTarget = nullptr;
    const void* m_rayCastTargetMaterial = nullptr;
    qvstl::vector<Platform::Physics::Phantom*> m_queuedPhantoms;
    DataContainer* m_physicsSettingsObject = nullptr; // counted reference
    DataContainer* m_renderSettingsObject = nullptr;  // counted reference
    const PhysicsSettings* m_physicsSettings = nullptr;
    const PhysicsRenderSettings* m_renderSettings = nullptr;
    PhysicsBodyList m_wakeUpMain;
    PhysicsBodyList m_wakeUpEffect;
    qvstl::vector<WakeRegions> m_pendingWakeMain;
    qvstl::vector<WakeRegions> m_pendingWakeEffect;
};

// Releases one side reference of a body; the last one destroys it through its creating world.
void releaseBodyReference(Platform::Physics::Body* body);

// Makes the managers of the realms; the application keeps one for the process.
class HavokPhysicsManagerFactory
{
public:
    virtual ~HavokPhysicsManagerFactory() = default;
    // A manager from the physics allocator (16-byte aligned), or null.
    virtual HavokPhysicsManager* createPhysicsManager(const PhysicsWorldCreateInfo& info,
                                                      MaterialGrid* materialGrid,
                                                      const char* captureFileName);
    // Destroys a manager this factory made (null is ignored).
    static void destroyPhysicsManager(HavokPhysicsManager* manager);
};

} // namespace km

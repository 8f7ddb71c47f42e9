// What the client level reaches of its neighbours while it runs its frame: the fade manager,
// the camera manager's frame operations, the debris manager, the client AI manager, the emitter
// manager, the world query service, the character animation world, the level's effect objects,
// the client object and the client entity world. Each is an interface the owning subsystem
// implements; the Null... classes stand in (idle, answering the neutral value) until those
// subsystems exist. The level holds none of them: their owners outlive the level's use.
#pragma once

#include "Engine/Core/Math/MathTypes.h"

#include <cstdint>

namespace km
{
namespace game
{

// One fade request: the fade manager gives the source, mode words and flag bytes their meaning.
struct FadeRequest
{
    const char* name = nullptr;
    uint32_t source = 0;
    uint32_t mode0 = 0;
    uint32_t mode1 = 0;
    uint8_t flag0 = 0;
    uint8_t flag1 = 0;
    float duration = 0.0f;
    uint8_t flag2 = 0;
    void* userData = nullptr;
};

// Takes its own lock for every request.
class FadeManager
{
public:
    virtual ~FadeManager() = default;
    virtual void fadeIn(const FadeRequest& request) = 0;
    virtual void request(const FadeRequest& request) = 0;
};

class NullFadeManager final : public FadeManager
{
public:
    void fadeIn(const FadeRequest&) override {}
    void request(const FadeRequest&) override {}
};

// The camera manager's frame operations the level drives.
class ClientLevelCamera
{
public:
    virtual ~ClientLevelCamera() = default;
    // Hands the interpolation factor to the active camera.
    virtual void interpolate(float factor) = 0;
    virtual void postSimUpdate(float timeStep, float blend, uint32_t word) = 0;
    virtual LinearTransform getCameraTransform() const = 0;
    virtual LinearTransform getStoredMatrix() const = 0;
    // The active camera's value divided by the manager's divisor.
    virtual float getScaledCameraValue() const = 0;
    virtual void setDefaultFov(float fov) = 0;
};

class NullClientLevelCamera final : public ClientLevelCamera
{
public:
    void interpolate(float) override {}
    void postSimUpdate(float, float, uint32_t) override {}
    LinearTransform getCameraTransform() const override { return LinearTransform::identity(); }
    LinearTransform getStoredMatrix() const override { return LinearTransform::identity(); }
    float getScaledCameraValue() const override { return 0.0f; }
    void setDefaultFov(float) override {}
};

// Spawns contact effects for the debris manager and the vegetation system.
class ClientEffectSpawner
{
public:
    virtual ~ClientEffectSpawner() = default;
    virtual void spawnContactEffect(const Vec3& position, const Vec3& normal, float impulse,
                                    uintptr_t bodyA, uintptr_t bodyB, void* entity) = 0;
};

class DebrisManager
{
public:
    virtual ~DebrisManager() = default;
    virtual void simulate(float timeStep, float blend) = 0;
    // Blends every active interpolated instance between its last two simulated transforms.
    virtual void interpolate(float factor) = 0;
    virtual void attach() = 0;
    virtual void setEffectSpawner(ClientEffectSpawner* spawner) = 0;
};

class NullDebrisManager final : public DebrisManager
{
public:
    void simulate(float, float) override {}
    void interpolate(float) override {}
    void attach() override {}
    void setEffectSpawner(ClientEffectSpawner*) override {}
};

class ClientAIManager
{
public:
    virtual ~ClientAIManager() = default;
    virtual void simulate(float timeStep) = 0;
};

class NullClientAIManager final : public ClientAIManager
{
public:
    void simulate(float) override {}
};

class LevelEmitterManager
{
public:
    virtual ~LevelEmitterManager() = default;
    virtual void frameUpdate(float timeStep, const LinearTransform& camera,
                             const LinearTransform& stored) = 0;
    virtual void setFlag(bool value) = 0;
};

class NullLevelEmitterManager final : public LevelEmitterManager
{
public:
    void frameUpdate(float, const LinearTransform&, const LinearTransform&) override {}
    void setFlag(bool) override {}
};

class WorldQueryService
{
public:
    virtual ~WorldQueryService() = default;
    virtual bool isAvailable() const = 0;
    virtual bool isEnabled() const = 0;
    virtual bool queryPoint(float x, float y, int32_t value) = 0;
    // 0, 1 or another value.
    virtual int32_t readinessState() const = 0;
    virtual int32_t operationA(uintptr_t argument) = 0;
    virtual void operationB(uintptr_t argument) = 0;
};

class NullWorldQueryService final : public WorldQueryService
{
public:
    bool isAvailable() const override { return false; }
    bool isEnabled() const override { return false; }
    bool queryPoint(float, float, int32_t) override { return true; }
    int32_t readinessState() const override { return 1; }
    int32_t operationA(uintptr_t) override { return 0; }
    void operationB(uintptr_t) override {}
};

// The record the character animation world takes each frame.
struct AnimationFrame
{
    float scaledStep = 0.0f;
    float tickScaledStep = 0.0f;
    uint32_t tickInFrame = 0;
    float gameDeltaTime = 0.0f;
    float gameTime = 0.0f;
    uint32_t gameTicks = 0;
    uint8_t postSimulation = 0;
    float blend = 0.0f;
    LinearTransform camera = LinearTransform::identity();
    float cameraValue = 0.0f;
    uint32_t extra = 0;
};

class CharacterAnimationWorld
{
public:
    virtual ~CharacterAnimationWorld() = default;
    virtual void frameOperation(const AnimationFrame& frame) = 0;
    virtual void secondFrameOperation(const AnimationFrame& frame) = 0;
};

// The level's effect objects: the effect manager's level hooks, the effect helper, the
// spawned-entity list and the vegetation system.
class ClientLevelEffects
{
public:
    virtual ~ClientLevelEffects() = default;
    virtual void setSpawnTimeParameter(float seconds) = 0;
    virtual void debrisStep(float timeStep) = 0;
    virtual void playContactEffect(uintptr_t bodyA, uintptr_t bodyB, const Vec3& position,
                                   const Vec3& normal, float impulse, void* entity) = 0;
    virtual void applyEmitterParameters(void* entity) = 0;
};

class NullClientLevelEffects final : public ClientLevelEffects
{
public:
    void setSpawnTimeParameter(float) override {}
    void debrisStep(float) override {}
    void playContactEffect(uintptr_t, uintptr_t, const Vec3&, const Vec3&, float, void*) override {}
    void applyEmitterParameters(void*) override {}
};

class EffectHelper
{
public:
    virtual ~EffectHelper() = default;
    virtual void update(float timeStep) = 0;
};

class SpawnedEntityList
{
public:
    virtual ~SpawnedEntityList() = default;
    virtual void update(float timeStep) = 0;
    // Destroys every listed entity (forced) and empties the list.
    virtual void clear() = 0;
};

class VegetationSystem
{
public:
    virtual ~VegetationSystem() = default;
    virtual void frameUpdate(float timeStep) = 0;
    // Spawns the effects the vegetation system queued (with "EmitterParameter1").
    virtual void spawnQueuedEffects() = 0;
};

// The client object as the level sees it.
class ClientLevelHost
{
public:
    virtual ~ClientLevelHost() = default;
    virtual void setInputBlocked(bool blocked) = 0;
    // The client's blueprint bundle manager's and realm's frame updates.
    virtual void updateBundleManager(float deltaTime) = 0;
    virtual void updateRealm(float deltaTime) = 0;
    virtual bool isTerrainStreamingSettled(bool require) const = 0;
    // The level's physics manager's deferral of broad-phase updates.
    virtual void setDeferredBroadPhaseUpdates(bool deferred) = 0;
    // The application's quit flag (set by the main thread, polled by loading code).
    virtual bool isQuitting() const = 0;
    // The client bundle manager's "BlueprintBundle" listener and the client realm's "SubLevel"
    // listener register with the client message manager and mark the registration.
    virtual void registerBundleListener() = 0;
    virtual void registerSubLevelListener() = 0;
    // The client render system takes the level's render-side object.
    virtual void attachLevelRenderData(uint32_t slot, void* renderData) = 0;
};

class NullClientLevelHost final : public ClientLevelHost
{
public:
    void setInputBlocked(bool) override {}
    void updateBundleManager(float) override {}
    void updateRealm(float) override {}
    bool isTerrainStreamingSettled(bool) const override { return true; }
    void setDeferredBroadPhaseUpdates(bool) override {}
    bool isQuitting() const override { return false; }
    void registerBundleListener() override {}
    void registerSubLevelListener() override {}
    void attachLevelRenderData(uint32_t, void*) override {}
};

// The update record an updater driver is run with.
struct UpdaterRunRecord
{
    int32_t result = 0;
    float deltaTime = 0.0f;
    float timeValue = 0.0f;
    int32_t ticks = 0;
    int32_t index = 0;
};

// The client entity world's operations the level's frame runs.
class ClientLevelWorld
{
public:
    virtual ~ClientLevelWorld() = default;
    virtual void runStage1(float timeStep, float secondTime, float blend, uint32_t ticks) = 0;
    virtual void runStage2(float timeStep, float secondTime, float blend, uint32_t ticks,
                           bool physics) = 0;
    virtual void runStage3(float timeStep, float secondTime, float blend, uint32_t ticks) = 0;
    virtual void runStage4(float timeStep, float secondTime, float blend, uint32_t ticks) = 0;
    virtual void commitPendingQueries() = 0;
    virtual void processPendingQueries(int32_t value) = 0;
    virtual void flushDeferredDestroys() = 0;
    virtual void flushDeferredDeletes() = 0;
    virtual void runUpdaters(const UpdaterRunRecord& record) = 0;
    // The load states of the visual terrain resources of the enabled visual terrain entities, in
    // the world's order.
    virtual uint32_t visualTerrainCount() const = 0;
    virtual int32_t visualTerrainLoadState(uint32_t index) const = 0;
    // Registers the updaters queued on the client realm's queue of the pass.
    virtual void flushUpdaterQueue(int32_t pass) = 0;
    // Switches the spatial query manager into its running mode and hands it to the client
    // query service.
    virtual void startSpatialQueries() = 0;
};

class NullClientLevelWorld final : public ClientLevelWorld
{
public:
    void runStage1(float, float, float, uint32_t) override {}
    void runStage2(float, float, float, uint32_t, bool) override {}
    void runStage3(float, float, float, uint32_t) override {}
    void runStage4(float, float, float, uint32_t) override {}
    void commitPendingQueries() override {}
    void processPendingQueries(int32_t) override {}
    void flushDeferredDestroys() override {}
    void flushDeferredDeletes() override {}
    void runUpdaters(const UpdaterRunRecord&) override {}
    uint32_t visualTerrainCount() const override { return 0; }
    int32_t visualTerrainLoadState(uint32_t) const override { return 0; }
    void flushUpdaterQueue(int32_t) override {}
    void startSpatialQueries() override {}
};

} // namespace game
} // namespace km

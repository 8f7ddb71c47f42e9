// The client level's frame hooks, simulation step, pending synchronisation points and
// scheduled calls.
#include "Engine/Game/Client/ClientLevel.h"

#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Messaging/MessageManager.h"
#include "Engine/Game/Time/GameTime.h"

#include <new>

namespace km
{

KM_DECLARE_REFLECTION_MODULE(GameClient)

namespace game
{

KM_CLASS(ClientLevelFinalizedMessage, ClientLevelFinalizedMessage, GameClient)

float g_clientInterpolationFactor = 1.0f;

namespace
{

NullClientLevelWorld s_nullWorld;
NullClientLevelHost s_nullHost;
NullFadeManager s_nullFade;
NullClientLevelCamera s_nullCamera;
NullClientLevelEffects s_nullEffects;

template <class T> T* orNull(T* given, T* standIn)
{
    return given != nullptr ? given : standIn;
}

} // namespace

// ---- ScheduledCallHandle ------------------------------------------------------------------------

ScheduledCallHandle* ScheduledCallHandle::create(ScheduledCallTarget* target)
{
    void* memory = g_defaultAllocator.alloc(uint32_t(sizeof(ScheduledCallHandle)), 16);
    return memory != nullptr ? new (memory) ScheduledCallHandle(target) : nullptr;
}

void ScheduledCallHandle::release()
{
    if (--m_count != 0)
        return;
    this->~ScheduledCallHandle();
    g_defaultAllocator.free(this);
}

// ---- Construction ------------------------------------------------------------------------------

ClientLevel::ClientLevel(const ClientLevelServices& services)
    : m_world(orNull<ClientLevelWorld>(services.world, &s_nullWorld)),
      m_host(orNull<ClientLevelHost>(services.host, &s_nullHost)),
      m_fade(orNull<FadeManager>(services.fade, &s_nullFade)),
      m_camera(orNull<ClientLevelCamera>(services.camera, &s_nullCamera)),
      m_effects(orNull<ClientLevelEffects>(services.effects, &s_nullEffects)),
      m_animation(services.animation), m_gameTime(services.gameTime), m_messages(services.messages)
{
    m_stepOutput.valueWord = reinterpret_cast<uintptr_t>(&m_stepOutputValue);
}

ClientLevel::~ClientLevel()
{
    runPendingSyncs();
    for (auto& entry : m_scheduledCalls)
        entry.first->release();
    m_scheduledCalls.clear();
}

uint32_t ClientLevel::clientTicks() const
{
    return m_gameTime != nullptr ? m_gameTime->getTicks() : 0u;
}

// ---- Frame hooks -------------------------------------------------------------------------------

void ClientLevel::preFrameUpdate(float deltaTime)
{
    if (m_fadeInDelay > 0.0f)
    {
        m_fadeInDelay = float(double(m_fadeInDelay) - double(deltaTime));
        if (m_fadeInDelay < 0.0f)
        {
            FadeRequest request;
            request.name = "ClientLevel::preFrameUpdate";
            request.source = 0;
            request.mode0 = 2;
            request.mode1 = 2;
            request.flag0 = 0;
            request.flag1 = 1;
            request.duration = 0.5f;
            request.flag2 = 0;
            m_fade->fadeIn(request);
        }
    }
    m_host->updateBundleManager(deltaTime);
    m_host->updateRealm(deltaTime);
    if (deltaTime < 1e-6f)
        m_world->flushDeferredDestroys();
}

void ClientLevel::updateInterpolated(const InterpolationFrame& frame)
{
    g_clientInterpolationFactor = frame.factor;
    m_camera->interpolate(frame.factor);
    if (m_debrisManager != nullptr)
        m_debrisManager->interpolate(frame.factor);
    pushAnimationFrameInterpolated(frame);
    UpdaterRunRecord record;
    record.deltaTime = frame.deltaTime;
    record.timeValue = frame.factor;
    record.ticks = 0;
    record.index = 3;
    m_world->runUpdaters(record);
}

void ClientLevel::runIndex4Updaters(float deltaTime)
{
    UpdaterRunRecord record;
    record.deltaTime = deltaTime;
    record.timeValue = 0.0f;
    record.ticks = 1;
    record.index = 4;
    m_world->runUpdaters(record);
}

AnimationFrame ClientLevel::baseAnimationFrame() const
{
    AnimationFrame frame;
    if (m_gameTime != nullptr)
    {
        frame.gameDeltaTime = m_gameTime->getDeltaTime();
        frame.gameTime = m_gameTime->getTime();
        frame.gameTicks = m_gameTime->getTicks();
    }
    frame.camera = m_camera->getCameraTransform();
    return frame;
}

void ClientLevel::pushAnimationFrameInterpolated(const InterpolationFrame& in)
{
    if (m_animation == nullptr)
        return;
    AnimationFrame frame = baseAnimationFrame();
    frame.scaledStep = frame.gameDeltaTime * (in.factor - in.third);
    frame.tickScaledStep = 0.0f;
    frame.tickInFrame = 0;
    frame.postSimulation = 1;
    frame.blend = in.factor;
    m_animation->frameOperation(frame);
}

namespace
{

// The ticks left in the frame after the current one.
float ticksLeftInFrame(const GameTime* time)
{
    if (time == nullptr)
        return 0.0f;
    return float(int64_t(time->getLastTickInFrame()) - int64_t(time->getTickInFrame()));
}

} // namespace

void ClientLevel::pushAnimationFrame(const SimulationRecord& record)
{
    if (m_animation == nullptr)
        return;
    AnimationFrame frame = baseAnimationFrame();
    frame.scaledStep = record.timeStep * (1.0f - record.secondBlend + record.blend);
    frame.tickScaledStep = record.timeStep * ticksLeftInFrame(m_gameTime);
    frame.tickInFrame = m_gameTime != nullptr ? m_gameTime->getTickInFrame() : 0u;
    frame.postSimulation = 0;
    frame.blend = record.blend;
    frame.cameraValue = m_camera->getScaledCameraValue();
    frame.extra = record.extra;
    m_animation->frameOperation(frame);
}

void ClientLevel::pushAnimationFrameSimulated(const SimulationRecord& record)
{
    if (m_animation == nullptr)
        return;
    AnimationFrame frame = baseAnimationFrame();
    frame.scaledStep = frame.gameDeltaTime * (1.0f - record.secondBlend + record.blend);
    frame.tickScaledStep = frame.gameDeltaTime * ticksLeftInFrame(m_gameTime);
    frame.tickInFrame = m_gameTime != nullptr ? m_gameTime->getTickInFrame() : 0u;
    frame.postSimulation = 0;
    frame.blend = record.blend;
    frame.extra = record.extra;
    m_animation->secondFrameOperation(frame);
}

void ClientLevel::enterIngame()
{
    m_effects->setSpawnTimeParameter(2.0f);
    m_host->setInputBlocked(false);
    m_fadeInDelay = kIngameFadeInDelay;
}

void ClientLevel::exitIngame()
{
    FadeRequest request;
    request.name = "ClientLevel::exitIngame";
    request.source = 1;
    request.mode0 = 2;
    request.mode1 = 2;
    request.flag0 = 0;
    request.flag1 = 0;
    request.duration = 0.0f;
    m_fade->request(request);
    if (m_spawnedEntityList != nullptr)
        m_spawnedEntityList->clear();
    m_host->setInputBlocked(true);
}

bool ClientLevel::isReadyToPlay(bool requireTerrainStreaming)
{
    const int32_t state =
        m_worldQueryService != nullptr ? m_worldQueryService->readinessState() : 1;
    bool ready = m_waitCount > 120;
    if (!ready)
    {
        // The last enabled visual terrain decides; without one the level is not ready.
        const uint32_t terrains = m_world->visualTerrainCount();
        for (uint32_t i = 0; i < terrains; ++i)
            ready = m_world->visualTerrainLoadState(i) > 2;
        ready = ready && m_host->isTerrainStreamingSettled(requireTerrainStreaming);
    }
    if (state == 0)
    {
        m_waitCount = 0;
    }
    else if (state == 1 && !ready)
    {
        ++m_waitCount;
        if (m_renderData != nullptr)
            m_renderData->waitFlag = 1;
    }
    if (state != 1 || !ready)
    {
        m_readyStreak = 0;
        return false;
    }
    if (m_renderData != nullptr)
        m_renderData->waitFlag = 0;
    ++m_readyStreak;
    return m_readyStreak > 2;
}

void ClientLevel::setEmitterManagerFlag(bool value)
{
    if (m_emitterManager != nullptr)
        m_emitterManager->setFlag(value);
}

bool ClientLevel::queryWorldPoint(float x, float y)
{
    if (m_worldQueryService == nullptr || !m_worldQueryService->isAvailable())
        return true;
    if (!m_worldQueryService->isEnabled())
        return true;
    return m_worldQueryService->queryPoint(x, y, -1);
}

int32_t ClientLevel::forwardWorldQueryA(uintptr_t argument)
{
    return m_worldQueryService != nullptr ? m_worldQueryService->operationA(argument) : 0;
}

void ClientLevel::forwardWorldQueryB(uintptr_t argument)
{
    if (m_worldQueryService != nullptr)
        m_worldQueryService->operationB(argument);
}

void ClientLevel::spawnContactEffect(const Vec3& position, const Vec3& normal, float impulse,
                                     uintptr_t bodyA, uintptr_t bodyB, void* entity)
{
    m_effects->playContactEffect(bodyA, bodyB, position, normal, impulse, entity);
    m_effects->applyEmitterParameters(entity);
}

// ---- Finalisation ------------------------------------------------------------------------------

void ClientLevel::finalize()
{
    if (m_host->isQuitting())
    {
        // Waits on the flag end and the load thread can leave.
        m_finalized = 1;
        return;
    }
    m_host->registerBundleListener();
    m_host->registerSubLevelListener();
    m_camera->setDefaultFov(float(double(m_defaultFov) * double(m_infantryFovMultiplier)));
    if (m_renderData != nullptr)
        m_host->attachLevelRenderData(1, m_renderData);
    FadeRequest request;
    request.name = "ClientLevel::finalize";
    request.source = 0;
    request.mode0 = 2;
    request.mode1 = 2;
    request.flag0 = 0;
    request.flag1 = 0;
    request.duration = 0.0f;
    m_fade->request(request);
    ClientLevelFinalizedMessage message(this);
    if (m_messages != nullptr)
        m_messages->dispatchMessage(message);
    // Every updater created while the entities were built is registered before the first frame.
    for (int32_t pass = 0; pass < 7; ++pass)
        m_world->flushUpdaterQueue(pass);
    m_world->startSpatialQueries();
    m_finalized = 1;
}

// ---- Simulation --------------------------------------------------------------------------------

void ClientLevel::simulate(const SimulationRecord& r)
{
    runPendingSyncs();
    const uint32_t ticks = clientTicks();
    if (m_stepOutput.listenerWord != 0)
        writeProperty(&m_stepOutput, &r.published, uint32_t(sizeof(r.published)));
    m_world->runStage1(r.timeStep, r.secondTime, r.blend, ticks);
    pushAnimationFrame(r);
    pushAnimationFrameSimulated(r);
    m_world->runStage2(r.timeStep, r.secondTime, r.blend, ticks, m_physicsStepEnabled != 0);
    m_world->runStage3(r.timeStep, r.secondTime, r.blend, ticks);
    m_world->commitPendingQueries();
    m_world->flushDeferredDestroys();
    if (m_debrisManager != nullptr && m_debrisClusterEnabled)
    {
        m_debrisManager->simulate(r.timeStep, r.blend);
        m_effects->debrisStep(r.timeStep);
    }
    m_camera->postSimUpdate(r.timeStep, r.blend, 0);
    m_world->flushDeferredDeletes();
    if (m_aiManager != nullptr)
        m_aiManager->simulate(r.timeStep);
}

void ClientLevel::updatePostSimulation(float timeStep, float secondTime, float blend, uint32_t,
                                       uint32_t ticks)
{
    g_clientInterpolationFactor = blend;
    m_world->runStage4(timeStep, secondTime, blend, ticks);
    if (m_vegetationSystem != nullptr)
    {
        m_vegetationSystem->frameUpdate(timeStep);
        m_vegetationSystem->spawnQueuedEffects();
    }
    if (m_effectHelper != nullptr)
        m_effectHelper->update(timeStep);
    if (m_spawnedEntityList != nullptr)
        m_spawnedEntityList->update(timeStep);
    if (m_emitterManager != nullptr)
        m_emitterManager->frameUpdate(timeStep, m_camera->getCameraTransform(),
                                      m_camera->getStoredMatrix());
    else
        m_world->processPendingQueries(1);
    runScheduledCalls();
}

void ClientLevel::addPendingSync(PendingSync* sync)
{
    if (sync == nullptr)
        return;
    if (m_pendingSyncCount == kMaxPendingSyncs)
    {
        sync->complete();
        return;
    }
    m_pendingSyncs[m_pendingSyncCount++] = sync;
}

void ClientLevel::runPendingSyncs()
{
    // A completion may add a new point: it is joined in this run too.
    for (uint32_t i = 0; i < m_pendingSyncCount; ++i)
        m_pendingSyncs[i]->complete();
    m_pendingSyncCount = 0;
}

bool ClientLevel::scheduleCall(ScheduledCallHandle* handle, uint32_t dueTick, uint32_t argument)
{
    if (handle == nullptr)
        return false;
    auto found = m_scheduledCalls.find(handle);
    if (found == m_scheduledCalls.end())
    {
        found = m_scheduledCalls.insert({handle, CallList()}).first;
        handle->addRef();
    }
    found->second.push_back(ScheduledCall{dueTick, argument});
    return true;
}

void ClientLevel::runScheduledCalls()
{
    if (m_scheduledCalls.empty())
        return;
    const uint32_t now = clientTicks();
    for (auto& entry : m_scheduledCalls)
    {
        CallList& calls = entry.second;
        uint32_t i = 0;
        while (i < calls.size())
        {
            if (now < calls[i].dueTick)
            {
                ++i;
                continue;
            }
            const uint32_t argument = calls[i].argument;
            calls[i] = calls.back();
            calls.pop_back();
            if (ScheduledCallTarget* target = entry.first->target())
                target->onPartHit(argument);
        }
    }
}

uint32_t ClientLevel::scheduledCallCount() const
{
    uint32_t count = 0;
    for (const auto& entry : m_scheduledCalls)
        count += uint32_t(entry.second.size());
    return count;
}

void ClientLevel::setDebrisManager(DebrisManager* manager)
{
    m_debrisManager = manager;
    if (manager == nullptr || !m_debrisClusterEnabled)
        return;
    m_host->setDeferredBroadPhaseUpdates(true);
    manager->attach();
    m_host->setDeferredBroadPhaseUpdates(false);
    manager->setEffectSpawner(this);
}

} // namespace game
} // namespace km

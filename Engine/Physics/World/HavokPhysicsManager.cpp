// The physics manager and its world wrapper; see the header for the invariants.
#include "Engine/Physics/World/HavokPhysicsManager.h"

#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Settings/Runtime/SettingsManager.h"
#include "Engine/Physics/Data/PhysicsData.h"
#include "Engine/Physics/Kit/HavokMemory.h"
#include "Engine/Physics/Kit/PhysicsJobThreadPool.h"
#include "Engine/Physics/World/PhysicsBodyInfo.h"
#include "Engine/Physics/World/PhysicsCollisionFilter.h"

#include <cmath>
#include <cstdio>
#include <new>

namespace km
{

using Platform::Physics::Body;
using Platform::Physics::MotionType;
using Platform::Physics::World;

namespace
{

constexpr float kWorldGravityY = -9.8f;
constexpr int32_t kMainIslandSize = 5;
constexpr int32_t kEffectIslandSize = 64;
constexpr float kEffectProxyTolerance = 10.0f;
// Filter word of a body on its way out of a world: layer 10 meets only layer 0.
constexpr uint32_t kRemovalFilterWord = 10;

Allocator* physicsAllocator()
{
    Allocator* allocator = g_havokPhysicsAllocatorRecord.m_allocator;
    return allocator ? allocator : &g_defaultAllocator;
}

bool isMoving(const Body* body)
{
    return body->motionType() != MotionType::Fixed && body->motionType() != MotionType::Keyframed;
}

template <class List> bool contains(const List& list, const Body* body)
{
    for (const Body* entry : list)
        if (entry == body)
            return true;
    return false;
}

template <class List> bool eraseFirst(List& list, const Body* body)
{
    for (auto it = list.begin(); it != list.end(); ++it)
    {
        if (*it == body)
        {
            list.erase(it);
            return true;
        }
    }
    return false;
}

World* createKitWorld(const KitWorldSettings& settings)
{
    Platform::Physics::System* kit = physicsKitBackEnd();
    if (!kit)
        return nullptr;
    Platform::Physics::WorldDescription description;
    for (int32_t i = 0; i < 3; ++i)
        description.gravity[i] = settings.gravity[i];
    description.broadPhaseHalfExtent = settings.broadPhaseHalfExtent;
    description.tolerance = settings.collisionTolerance;
    description.solverIterations = settings.solverIterations;
    return kit->createWorld(description);
}

// The settings object registered under name when it is of the wanted type; else a default one.
DataContainer* settingsObject(const char* name, const ClassInfo* type)
{
    DataContainer* object = getSettingsManager().findByName(name);
    if (!object || !object->getType()->isKindOf(type))
        object = type->getCreateFunction()(nullptr, &g_defaultAllocator, false);
    if (object)
        object->addRef();
    return object;
}

} // namespace

void releaseBodyReference(Body* body)
{
    if (body && body->removeReference() <= 0 && body->home())
    {
        if (body->world())
            body->world()->removeBody(body);
        body->home()->destroyBody(body);
    }
}

// ---- World wrapper -------------------------------------------------------------------------

HavokPhysicsWorld::HavokPhysicsWorld(const PhysicsWorldCreateInfo& info) : m_createInfo(info)
{
    m_transform.setIdentity();
    if (m_createInfo.worldThreadCount < 1)
        m_createInfo.worldThreadCount = 1;
    if (m_createInfo.effectWorldThreadCount < 1)
        m_createInfo.effectWorldThreadCount = 1;
    m_createInfo.gravity = Vec4{0.0f, kWorldGravityY, 0.0f, 0.0f};

    // The main world.
    acquireHavokSystem(0);
    m_mainSettings.gravity[1] = kWorldGravityY;
    m_mainSettings.broadPhaseHalfExtent = m_createInfo.worldSize * 0.5f;
    m_mainSettings.solverPreset = 5;
    m_mainSettings.solverIterations = 4;
    m_mainSettings.collisionTolerance = 0.01f;
    m_mainSettings.borderBehaviour = 3;
    m_mainSettings.simulationType = 3;
    m_mainSettings.enableToiWeldRejection = true;
    m_mainSettings.toiCollisionResponseRotateNormal = 0.0f;
    m_mainSettings.minDesiredIslandSize = kMainIslandSize;
    m_kitWorld = createKitWorld(m_mainSettings);

    PhysicsStepRunnerDescription runner;
    runner.threadCount = m_createInfo.worldThreadCount > m_createInfo.effectWorldThreadCount
                             ? m_createInfo.worldThreadCount
                             : m_createInfo.effectWorldThreadCount;
    m_stepRunner = createPhysicsStepRunner(runner);

    if (m_createInfo.realm != kServerRealm && m_kitWorld && m_createInfo.createEffectWorld)
    {
        void* block = physicsAllocator()->alloc(sizeof(ClientEffectWorld), 16);
        if (block)
        {
            m_effectWorld = new (block) ClientEffectWorld();
            m_effectWorld->mainWorld = m_kitWorld;
            m_kitWorld->addReference();
            m_effectWorld->effectWorldThreadCount = m_createInfo.effectWorldThreadCount;
            KitWorldSettings& effect = m_effectWorld->settings;
            effect = m_mainSettings;
            effect.solverPreset = 1;
            effect.solverIterations = 2;
            effect.collisionTolerance = 0.2f;
            effect.contactPointGeneration = 2;
            effect.processActionsInSingleThread = false;
            effect.borderBehaviour = 1;
            effect.minDesiredIslandSize = kEffectIslandSize;
            m_effectWorld->effectWorld = createKitWorld(effect);
        }
    }

    void* filterBlock = physicsAllocator()->alloc(sizeof(PhysicsCollisionFilter), 16);
    if (filterBlock)
    {
        m_collisionFilter =
            new (filterBlock) PhysicsCollisionFilter(m_createInfo.keepLayer7SelfCollision != 0);
        if (m_kitWorld)
            m_kitWorld->setCollisionFilter(m_collisionFilter);
        if (World* effect = effectKitWorld())
            effect->setCollisionFilter(m_collisionFilter);
    }

    if (HavokErrorHandler* handler = havokErrorHandler())
        for (uint32_t id : kWorldDisabledReportIds)
            handler->setEnabled(id, false);
}

HavokPhysicsWorld::~HavokPhysicsWorld()
{
    if (m_kitWorld)
        m_kitWorld->setCollisionFilter(nullptr);
    if (World* effect = effectKitWorld())
        effect->setCollisionFilter(nullptr);
    if (m_collisionFilter)
    {
        m_collisionFilter->~PhysicsCollisionFilter();
        physicsAllocator()->free(m_collisionFilter);
    }
    if (m_stepRunner)
        destroyPhysicsStepRunner(m_stepRunner);
    if (m_effectWorld)
    {
        if (m_effectWorld->effectWorld)
            m_effectWorld->effectWorld->removeReference();
        if (m_effectWorld->mainWorld)
            m_effectWorld->mainWorld->removeReference();
        m_effectWorld->~ClientEffectWorld();
        physicsAllocator()->free(m_effectWorld);
    }
    if (m_kitWorld)
        m_kitWorld->removeReference();
    releaseHavokSystem();
}

void HavokPhysicsWorld::removeObject(PhysicsObject* object)
{
    for (auto it = m_objects.begin(); it != m_objects.end(); ++it)
    {
        if (*it == object)
        {
            m_objects.erase(it);
            return;
        }
    }
}

void HavokPhysicsWorld::setIslandSizes()
{
    m_mainSettings.minDesiredIslandSize = kMainIslandSize;
    if (m_effectWorld)
        m_effectWorld->settings.minDesiredIslandSize = kEffectIslandSize;
}

bool HavokPhysicsWorld::addPreStepClient(PhysicsPreStepClient* client)
{
    if (m_preStepClients.size() >= static_cast<size_t>(kMaxPreStepClients))
    {
        std::fprintf(stderr, "Physics world: pre-step client refused, %d are registered\n",
                     kMaxPreStepClients);
        return false;
    }
    m_preStepClients.push_back(client);
    return true;
}

void HavokPhysicsWorld::removePreStepClient(PhysicsPreStepClient* client)
{
    for (auto it = m_preStepClients.begin(); it != m_preStepClients.end(); ++it)
    {
        if (*it == client)
        {
            m_preStepClients.erase(it);
            return;
        }
    }
}

void HavokPhysicsWorld::pollPreStepClients(float dt)
{
    for (PhysicsPreStepClient* client : m_preStepClients)
        client->prepare(dt);
    qvstl::fixed_vector<PhysicsPreStepClient*, kMaxPreStepClients, false> work;
    for (PhysicsPreStepClient* client : m_preStepClients)
        work.push_back(client);
    bool force = false;
    while (!work.empty())
    {
        bool anyLeft = false;
        for (size_t i = 0; i < work.size();)
        {
            if (work[i]->poll(dt, force))
            {
                work.erase(work.begin() + static_cast<std::ptrdiff_t>(i));
                anyLeft = true;
            }
            else
                ++i;
        }
        force = !anyLeft;
    }
}

void HavokPhysicsWorld::step(float dt)
{
    if (m_createInfo.realm == kServerRealm || !m_kitWorld || !m_stepRunner)
        return;
    m_stepRunner->m_flags = 0;
    m_stepRunner->bindWorld(m_kitWorld, m_createInfo.worldThreadCount);
    m_stepRunner->stepWorld(std::fabs(dt), m_locallySimulated.get() ? 1 : 0);
    m_stepRunner->unbindWorld();
}

void HavokPhysicsWorld::followEffectProxies(float dt)
{
    const double invDt = 1.0 / static_cast<double>(dt);
    for (Body* body : m_mainBodies)
    {
        if (!body->isAdded() || !body->isActive())
            continue;
        PhysicsEntityBodyInfo* info = bodyInfoOf(body);
        if (!info || !info->m_owner ||
            (info->kind() != PhysicsKind_Static && info->kind() != PhysicsKind_Dynamic))
            continue;
        Body* proxy = info->m_owner->effectProxyBody();
        if (!proxy)
            continue;
        if (proxy->motionType() == MotionType::Keyframed)
        {
            float target[3], here[3];
            body->position(target);
            proxy->position(here);
            bool near = true;
            for (int32_t i = 0; i < 3; ++i)
                near = near && std::fabs(target[i] - here[i]) <= kEffectProxyTolerance;
            if (near)
                proxy->keyframeTo(target, static_cast<float>(invDt));
            else
            {
                float v[3];
                proxy->setPosition(target);
                body->linearVelocity(v);
                proxy->activate();
                proxy->setLinearVelocity(v);
                body->angularVelocity(v);
                proxy->activate();
                proxy->setAngularVelocity(v);
            }
        }
        else if (proxy->motionType() == MotionType::Fixed && info->m_owner->getUserWord() == 1)
            proxy->setMotionType(MotionType::Keyframed);
    }
}

void HavokPhysicsWorld::stepEffectWorld(float dt)
{
    if (!m_effectWorld || !m_effectWorld->effectWorld || !(dt > 0.0f) || !m_stepRunner)
        return;
    m_stepRunner->m_flags = 1;
    followEffectProxies(dt);
    PhysicsSettings* settings = getSettingsManager().findByType<PhysicsSettings>();
    const int32_t threads =
        settings ? static_cast<int32_t>(settings->m_clientEffectWorldThreadCount) : 1;
    m_stepRunner->bindWorld(m_effectWorld->effectWorld, threads);
    m_stepRunner->stepWorld(dt, 1);
    m_stepRunner->unbindWorld();
}

// ---- Manager -------------------------------------------------------------------------------

HavokPhysicsManager::HavokPhysicsManager(const PhysicsWorldCreateInfo& info,
                                         MaterialGrid* materialGrid, const char* captureFileName)
    : m_lock("HavokPhysicsManager"), m_materialGrid(materialGrid)
{
    (void)captureFileName;
    void* block = physicsAllocator()->alloc(sizeof(HavokPhysicsWorld), 16);
    if (block)
        m_world = new (block) HavokPhysicsWorld(info);
    m_physicsSettingsObject = settingsObject("Physics", &PhysicsSettings::s_typeInfo);
    m_renderSettingsObject = settingsObject("PhysicsRender", &PhysicsRenderSettings::s_typeInfo);
    m_physicsSettings = static_cast<const PhysicsSettings*>(m_physicsSettingsObject);
    m_renderSettings = static_cast<const PhysicsRenderSettings*>(m_renderSettingsObject);
    const PhysicsSettings* typed = getSettingsManager().findByType<PhysicsSettings>();
    if (!typed)
        typed = m_physicsSettings;
    m_delayedWakeUp = getRealm() == kClientRealm && typed && typed->m_useDelayedWakeUpClient;
    void* calls =
        physicsAllocator()->alloc(sizeof(DeferredPhysicsCall) * kDeferredCallCapacity, 16);
    m_deferredCalls = calls ? new (calls) DeferredPhysicsCall[kDeferredCallCapacity] : nullptr;
    void* operations = physicsAllocator()->alloc(
        sizeof(DeferredPhysicsOperation) * kDeferredOperationCapacity, 16);
    m_deferredOperations = operations ? new (operations)
                                            DeferredPhysicsOperation[kDeferredOperationCapacity]
                                      : nullptr;
}

HavokPhysicsManager::~HavokPhysicsManager()
{
    removeTrackedObjects();
    if (m_deferredOperations)
        physicsAllocator()->free(m_deferredOperations);
    if (m_deferredCalls)
        physicsAllocator()->free(m_deferredCalls);
    // Queued bodies give back the references their queues held.
    for (PendingAddGroup& group : m_pendingAdds)
        for (Body* body : group.bodies)
            releaseBodyReference(body);
    m_pendingAdds.clear();
    for (PendingRemoveGroup& group : m_pendingRemoves)
        for (Body* body : group.bodies)
            releaseBodyReference(body);
    m_pendingRemoves.clear();
    for (PhysicsBodyList* list : {&m_wakeUpMain, &m_wakeUpEffect})
    {
        for (Body* body : *list)
            releaseBodyReference(body);
        list->clear();
    }
    for (qvstl::vector<WakeRegions>* map : {&m_pendingWakeMain, &m_pendingWakeEffect})
    {
        for (WakeRegions& entry : *map)
            releaseBodyReference(entry.body);
        map->clear();
    }
    if (m_world)
    {
        m_world->~HavokPhysicsWorld();
        physicsAllocator()->free(m_world);
    }
    if (m_physicsSettingsObject)
        m_physicsSettingsObject->release();
    if (m_renderSettingsObject)
        m_renderSettingsObject->release();
}

bool HavokPhysicsManager::addPreStepClient(PhysicsPreStepClient* client)
{
    return m_world && m_world->addPreStepClient(client);
}

void HavokPhysicsManager::removePreStepClient(PhysicsPreStepClient* client)
{
    if (m_world)
        m_world->removePreStepClient(client);
}

void HavokPhysicsManager::update(float dt, void* characterArgument)
{
    if (!m_world || getRealm() == kServerRealm ||
        (m_physicsSettings && !m_physicsSettings->m_enable))
        return;
    Entity* local = m_world->locallySimulatedEntity();
    if (dt < 0.0f && !local)
        return;
    ScopedLock guard(m_lock);
    bool characterBackwards = false;
    if (dt < 0.0f)
    {
        PhysicsBodyOwner* owner = dynamic_cast<PhysicsBodyOwner*>(local);
        characterBackwards = owner && owner->bodyInfo().kind() == PhysicsKind_Character;
    }
    if (!characterBackwards)
    {
        if (m_delayedWakeUp)
        {
            runDelayedWakeUp(false);
            runDelayedWakeUp(true);
        }
        m_world->setIslandSizes();
        m_world->pollPreStepClients(dt);
        m_steppingBackwards = dt < 0.0f;
        m_world->step(dt);
        if (!m_steppingBackwards)
        {
            // The proxy first catches up with its body, then steps on from there.
            for (size_t i = 0; i < m_characters.size(); ++i)
            {
                PhysicsCharacterClient* character = m_characters[i];
                character->postStepUpdate(static_cast<int32_t>(i), characterArgument);
                if (!character->skipsManagerStep())
                    character->step(dt);
            }
        }
        m_steppingBackwards = false;
        flushDeferredOperations();
        flushDeferredCalls();
        if (m_terrain)
            m_terrain->updateTileCache(dt, false);
    }
    reportDrops();
}

void HavokPhysicsManager::simulationStep(float timeStep, float secondTime, uint32_t extra)
{
    (void)secondTime;
    // The characters read the extra word back from their post-step argument.
    update(timeStep, reinterpret_cast<void*>(static_cast<uintptr_t>(extra)));
}

void HavokPhysicsManager::addObject(PhysicsObject* object)
{
    if (m_world)
        m_world->addObject(object);
}

void HavokPhysicsManager::removeObject(PhysicsObject* object)
{
    if (m_world)
        m_world->removeObject(object);
}

void HavokPhysicsManager::updateEffectWorld(float dt)
{
    float step = 0.0f;
    if (dt > 0.0f)
    {
        const float d = dt < 0.066666f ? dt : 0.066666f;
        const float p = m_effectTimeStep;
        const float allowed = p >= 0.000001f ? p * 0.1f : 0.033333335f;
        float change = d - p;
        if (change > allowed)
            change = allowed;
        if (change < -allowed)
            change = -allowed;
        m_effectTimeStep = p + change;
        step = m_effectTimeStep;
    }
    if (m_world)
        m_world->stepEffectWorld(step);
    flushDeferredOperations();
}

void HavokPhysicsManager::updateCharacter(PhysicsCharacterClient* character, float dt)
{
    if (character)
        character->step(dt);
}

void HavokPhysicsManager::addCharacter(PhysicsCharacterClient* character)
{
    m_characters.push_back(character);
}

void HavokPhysicsManager::removeCharacter(PhysicsCharacterClient* character)
{
    // The others close up in order: their indices pick their post-step turns.
    for (size_t i = 0; i < m_characters.size(); ++i)
        if (m_characters[i] == character)
        {
            m_characters.erase(m_characters.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

// ---- Deferred queues -----------------------------------------------------------------------

DeferredPhysicsOperation* HavokPhysicsManager::allocDeferredOperation()
{
    const int32_t index = m_deferredOperationCount.fetch_add(1);
    if (!m_deferredOperations || index >= kDeferredOperationCapacity - 1)
    {
        m_droppedOperations.fetch_add(1);
        return nullptr;
    }
    return &m_deferredOperations[index];
}

DeferredPhysicsCall* HavokPhysicsManager::allocDeferredCall()
{
    const int32_t index = m_deferredCallCount.fetch_add(1);
    if (!m_deferredCalls || index >= kDeferredCallCapacity - 1)
    {
        m_droppedCalls.fetch_add(1);
        return nullptr;
    }
    return &m_deferredCalls[index];
}

void HavokPhysicsManager::flushDeferredOperations()
{
    int32_t count = m_deferredOperationCount.exchange(0);
    if (count > kDeferredOperationCapacity - 1)
        count = kDeferredOperationCapacity - 1;
    for (int32_t i = 0; i < count; ++i)
    {
        DeferredPhysicsOperation& record = m_deferredOperations[i];
        if (record.handler)
            record.handler->run(record.payload);
        record.handler = nullptr;
    }
}

void HavokPhysicsManager::flushDeferredCalls()
{
    int32_t count = m_deferredCallCount.exchange(0);
    if (count > kDeferredCallCapacity - 1)
        count = kDeferredCallCapacity - 1;
    // The flush runs from a copy, so calls queued by the handlers (which start again at record 0)
    // cannot overwrite records still waiting in this flush; they run at the next flush.
    for (int32_t i = 0; i < count; ++i)
    {
        m_flushingCalls[i] = m_deferredCalls[i];
        m_deferredCalls[i].handler = nullptr;
    }
    m_flushingCallCount = count;
    for (int32_t i = 0; i < count; ++i)
    {
        DeferredPhysicsCall& record = m_flushingCalls[i];
        if (DeferredCallHandler* handler = record.handler)
        {
            record.handler = nullptr;
            handler->call(record.argument);
        }
    }
    m_flushingCallCount = 0;
}

void HavokPhysicsManager::cancelDeferredOperations(DeferredOperationVisitor visit,
                                                   const void* context)
{
    if (!m_deferredOperations || !visit)
        return;
    int32_t n = m_deferredOperationCount.load();
    if (n > kDeferredOperationCapacity - 1)
        n = kDeferredOperationCapacity - 1;
    for (int32_t i = 0; i < n; ++i)
    {
        DeferredPhysicsOperation& record = m_deferredOperations[i];
        if (record.handler && visit(record, context))
            record.handler = nullptr;
    }
}

void HavokPhysicsManager::cancelDeferredCalls(DeferredCallHandler* handler)
{
    if (!m_deferredCalls)
        return;
    ScopedLock guard(m_lock);
    // A cancel from a handler during a flush also drops the handler's records still waiting in it.
    for (int32_t i = 0; i < m_flushingCallCount; ++i)
    {
        if (m_flushingCalls[i].handler == handler)
            m_flushingCalls[i].handler = nullptr;
    }
    int32_t n = m_deferredCallCount.load();
    if (n > kDeferredCallCapacity - 1)
        n = kDeferredCallCapacity - 1;
    for (int32_t i = 0; i < n;)
    {
        if (m_deferredCalls[i].handler == handler)
        {
            m_deferredCalls[i] = m_deferredCalls[n - 1];
            m_deferredCalls[n - 1].handler = nullptr;
            --n;
        }
        else
            ++i;
    }
    m_deferredCallCount.exchange(n);
}

void HavokPhysicsManager::reportDrops()
{
    const int32_t operations = m_droppedOperations.exchange(0);
    const int32_t calls = m_droppedCalls.exchange(0);
#ifndef NDEBUG
    if (operations > 0 || calls > 0)
        std::fprintf(stderr,
                     "Physics manager: %d deferred operations and %d deferred calls dropped "
                     "(queues full)\n",
                     operations, calls);
#else
    (void)operations;
    (void)calls;
#endif
}

// ---- Bodies in and out of worlds -----------------------------------------------------------

void HavokPhysicsManager::queueDelayedWakeUp(World* world, Body* body)
{
    if (!isMoving(body))
        return;
    if (!m_delayedWakeUp)
    {
        body->activate();
        return;
    }
    PhysicsBodyList& list = world && world == getEffectKitWorld() ? m_wakeUpEffect : m_wakeUpMain;
    body->addReference();
    list.push_back(body);
}

void HavokPhysicsManager::addEntity(World* world, Body* body, bool activate)
{
    if (!world || !body)
        return;
    if (m_batchWorldChanges)
    {
        PendingAddGroup* group = nullptr;
        for (PendingAddGroup& candidate : m_pendingAdds)
            if (candidate.world == world && candidate.activate == activate)
                group = &candidate;
        if (!group)
        {
            m_pendingAdds.push_back(PendingAddGroup{world, activate, PhysicsBodyList()});
            group = &m_pendingAdds.back();
        }
        if (!contains(group->bodies, body))
        {
            body->addReference();
            group->bodies.push_back(body);
        }
        return;
    }
    world->addBody(body);
    if (world == getKitWorld() && !contains(m_world->mainBodies(), body))
        m_world->mainBodies().push_back(body);
    if (!activate)
        queueDelayedWakeUp(world, body);
}

void HavokPhysicsManager::wakeForRemoval(Body* body)
{
    if (!body->isAdded())
        return;
    // The kit interface keeps no collision entries: what rests on a fixed body is not woken.
    if (body->motionType() != MotionType::Fixed)
        body->activate();
}

bool HavokPhysicsManager::takeFromPendingAdds(Body* body)
{
    for (PendingAddGroup& group : m_pendingAdds)
    {
        if (eraseFirst(group.bodies, body))
        {
            releaseBodyReference(body);
            return true;
        }
    }
    return false;
}

bool HavokPhysicsManager::takeFromPendingRemoves(Body* body)
{
    for (PendingRemoveGroup& group : m_pendingRemoves)
    {
        if (eraseFirst(group.bodies, body))
        {
            releaseBodyReference(body);
            return true;
        }
    }
    return false;
}

void HavokPhysicsManager::removeEntity(Body* body)
{
    if (!body)
        return;
    wakeForRemoval(body);
    if (!m_batchWorldChanges)
    {
        if (World* world = body->world())
            world->removeBody(body);
        eraseFirst(m_world->mainBodies(), body);
        return;
    }
    World* world = body->world();
    if (!world)
    {
        takeFromPendingAdds(body);
        return;
    }
    PendingRemoveGroup* group = nullptr;
    for (PendingRemoveGroup& candidate : m_pendingRemoves)
        if (candidate.world == world)
            group = &candidate;
    if (!group)
    {
        m_pendingRemoves.push_back(PendingRemoveGroup{world, PhysicsBodyList()});
        group = &m_pendingRemoves.back();
    }
    if (!contains(group->bodies, body))
    {
        body->addReference();
        group->bodies.push_back(body);
    }
    if (body->motionType() != MotionType::Fixed)
    {
        body->setFilterWord(kRemovalFilterWord);
        world->refreshFilter(*body);
    }
}

void HavokPhysicsManager::flushWorldChanges()
{
    for (PendingAddGroup& group : m_pendingAdds)
    {
        PhysicsBodyList batch;
        batch.reserve(group.bodies.size());
        for (Body* body : group.bodies)
            batch.push_back(body);
        group.world->addBodies(batch.data(), static_cast<int32_t>(batch.size()));
        for (Body* body : batch)
        {
            if (group.world == getKitWorld() && !contains(m_world->mainBodies(), body))
                m_world->mainBodies().push_back(body);
            if (!group.activate && m_delayedWakeUp)
                queueDelayedWakeUp(group.world, body);
            releaseBodyReference(body);
        }
    }
    m_pendingAdds.clear();
    for (PendingRemoveGroup& group : m_pendingRemoves)
    {
        PhysicsBodyList batch;
        batch.reserve(group.bodies.size());
        for (Body* body : group.bodies)
            batch.push_back(body);
        group.world->removeBodies(batch.data(), static_cast<int32_t>(batch.size()));
        for (Body* body : batch)
        {
            eraseFirst(m_world->mainBodies(), body);
            releaseBodyReference(body);
        }
    }
    m_pendingRemoves.clear();
}

void HavokPhysicsManager::setBatchWorldChanges(bool on)
{
    flushWorldChanges();
    m_batchWorldChanges = on;
}

bool HavokPhysicsManager::isInWorld(const Body* body) const
{
    if (!body)
        return false;
    if (m_batchWorldChanges)
        for (const PendingAddGroup& group : m_pendingAdds)
            if (contains(group.bodies, body))
                return true;
    return body->isAdded();
}

void HavokPhysicsManager::dropFromWakeLists(Body* body)
{
    for (PhysicsBodyList* list : {&m_wakeUpMain, &m_wakeUpEffect})
        while (eraseFirst(*list, body))
            releaseBodyReference(body);
    for (qvstl::vector<WakeRegions>* map : {&m_pendingWakeMain, &m_pendingWakeEffect})
    {
        for (auto it = map->begin(); it != map->end(); ++it)
        {
            if (it->body == body)
            {
                map->erase(it);
                releaseBodyReference(body);
                break;
            }
        }
    }
}

// The caller gives up its reference: (1) the wake lists drop theirs; (2) a last reference just
// goes; with batching, (3) a body only queued for adding leaves the queue without reaching the
// kit, and (4) a body in a world that is queued for removal leaves that queue; (5) a body in a
// world is removed at once. The caller's reference is released last.
void HavokPhysicsManager::releaseEntity(Body* body)
{
    if (!body)
        return;
    dropFromWakeLists(body);
    if (body->referenceCount() > 1)
    {
        if (m_batchWorldChanges)
        {
            if (!body->isAdded())
                takeFromPendingAdds(body);
            else
                takeFromPendingRemoves(body);
        }
        if (World* world = body->world())
        {
            world->removeBody(body);
            eraseFirst(m_world->mainBodies(), body);
        }
    }
    else
        eraseFirst(m_world->mainBodies(), body);
    releaseBodyReference(body);
}

// ---- Delayed wake-up -----------------------------------------------------------------------

void HavokPhysicsManager::runDelayedWakeUp(bool effect)
{
    World* world = effect ? getEffectKitWorld() : getKitWorld();
    if (!world)
        return;
    const int32_t islands = world->islandCount();
    int32_t budget = islands > 20 ? 0 : (21 - islands) / 2;
    PhysicsBodyList& list = effect ? m_wakeUpEffect : m_wakeUpMain;
    size_t i = 0;
    while (budget > 0 && i < list.size())
    {
        Body* body = list[i];
        if (body->isAdded())
        {
            if (!body->isActive())
            {
                body->activate();
                --budget;
            }
        }
        else if (body->referenceCount() > 1)
        {
            ++i; // still wanted elsewhere: keep waiting
            continue;
        }
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        releaseBodyReference(body);
    }
    qvstl::vector<WakeRegions>& map = effect ? m_pendingWakeEffect : m_pendingWakeMain;
    while (budget > 0 && !map.empty())
    {
        WakeRegions& entry = map.front();
        while (budget > 0 && !entry.boxes.empty())
        {
            const AxisAlignedBox box = entry.boxes.front();
            if (entry.body->isAdded())
                world->refreshFilter(*entry.body);
            const float min[3] = {box.min.x, box.min.y, box.min.z};
            const float max[3] = {box.max.x, box.max.y, box.max.z};
            world->activateInBox(min, max);
            entry.boxes.erase(entry.boxes.begin());
            --budget;
        }
        if (!entry.boxes.empty())
            break;
        Body* body = entry.body;
        map.erase(map.begin());
        releaseBodyReference(body);
    }
}

void HavokPhysicsManager::wakeBodiesInAabb(Body* body, const AxisAlignedBox& box,
                                           bool inEffectWorld)
{
    if (!m_wakeOnAabbUpdates || !body)
        return;
    if (m_delayedWakeUp)
    {
        qvstl::vector<WakeRegions>& map = inEffectWorld ? m_pendingWakeEffect : m_pendingWakeMain;
        for (WakeRegions& entry : map)
        {
            if (entry.body == body)
            {
                entry.boxes.push_back(box);
                return;
            }
        }
        body->addReference();
        map.push_back(WakeRegions{body, qvstl::vector<AxisAlignedBox>()});
        map.back().boxes.push_back(box);
        return;
    }
    if (World* world = body->world())
    {
        world->refreshFilter(*body);
        const float min[3] = {box.min.x, box.min.y, box.min.z};
        const float max[3] = {box.max.x, box.max.y, box.max.z};
        world->activateInBox(min, max);
    }
}

// ---- Other operations ----------------------------------------------------------------------

void HavokPhysicsManager::lockCriticalOperations()
{
    ScopedLock guard(m_lock);
    if (World* world = getKitWorld())
        world->lockCritical();
    if (World* world = getEffectKitWorld())
        world->lockCritical();
}

void HavokPhysicsManager::unlockCriticalOperations()
{
    ScopedLock guard(m_lock);
    if (World* world = getKitWorld())
        world->unlockCritical();
    if (World* world = getEffectKitWorld())
        world->unlockCritical();
}

void HavokPhysicsManager::setLocallySimulatedEntity(Entity* entity)
{
    if (m_world)
        m_world->setLocallySimulatedEntity(entity);
}

void HavokPhysicsManager::setTerrainEntity(PhysicsTerrainClient* terrain)
{
    ScopedLock guard(m_lock);
    if (!m_terrain)
        m_terrain = terrain;
}

void HavokPhysicsManager::markTerrainRegion(const AxisAlignedBox& region, int32_t layer)
{
    if (m_terrain)
        m_terrain->markRegion(region, layer);
}

void HavokPhysicsManager::addPhantom(Platform::Physics::Phantom* phantom, bool toEffectWorld)
{
    World* world = toEffectWorld && getEffectKitWorld() ? getEffectKitWorld() : getKitWorld();
    if (!phantom || phantom->isAdded() || !world)
        return;
    world->addPhantom(phantom);
    m_phantoms.push_back(TrackedPhantom{phantom, world});
}

void HavokPhysicsManager::removePhantom(Platform::Physics::Phantom* phantom)
{
    if (!phantom || !phantom->isAdded())
        return;
    for (size_t i = 0; i < m_phantoms.size(); ++i)
    {
        if (m_phantoms[i].phantom == phantom)
        {
            m_phantoms[i].world->removePhantom(phantom);
            m_phantoms[i] = m_phantoms.back();
            m_phantoms.pop_back();
            return;
        }
    }
}

void HavokPhysicsManager::queuePhantom(Platform::Physics::Phantom* phantom)
{
    if (phantom)
        m_queuedPhantoms.push_back(phantom);
}

void HavokPhysicsManager::addQueuedPhantoms()
{
    World* world = getKitWorld();
    if (!world)
        return;
    for (Platform::Physics::Phantom* phantom : m_queuedPhantoms)
        if (!phantom->isAdded())
            world->addPhantom(phantom);
}

void HavokPhysicsManager::removeQueuedPhantoms()
{
    World* world = getKitWorld();
    for (Platform::Physics::Phantom* phantom : m_queuedPhantoms)
        if (world && phantom->isAdded())
            world->removePhantom(phantom);
    m_queuedPhantoms.clear();
}

void HavokPhysicsManager::removeTrackedObjects()
{
    if (getKitWorld())
        for (TrackedPhantom& tracked : m_phantoms)
            if (tracked.phantom->isAdded())
                tracked.world->removePhantom(tracked.phantom);
    m_phantoms.clear();
    m_queuedPhantoms.clear();
    m_floatControllers.clear();
}

void HavokPhysicsManager::registerFloatController(const void* entity, void* controller)
{
    for (FloatControllerEntry& entry : m_floatControllers)
    {
        if (entry.entity == entity)
        {
            entry.controller = controller;
            return;
        }
    }
    m_floatControllers.push_back(FloatControllerEntry{entity, controller});
}

void HavokPhysicsManager::unregisterFloatController(const void* entity)
{
    for (size_t i = 0; i < m_floatControllers.size(); ++i)
    {
        if (m_floatControllers[i].entity == entity)
        {
            m_floatControllers[i] = m_floatControllers.back();
            m_floatControllers.pop_back();
            return;
        }
    }
}

void* HavokPhysicsManager::findFloatController(const void* entity) const
{
    for (const FloatControllerEntry& entry : m_floatControllers)
        if (entry.entity == entity)
            return entry.controller;
    return nullptr;
}

void HavokPhysicsManager::setRayCastTarget(PhysicsBodyOwner* target, const void* material)
{
    ScopedLock guard(m_lock);
    m_rayCastTarget = target;
    m_rayCastTargetMaterial = target ? material : nullptr;
}

HavokPhysicsManager* HavokPhysicsManagerFactory::createPhysicsManager(
    const PhysicsWorldCreateInfo& info, MaterialGrid* materialGrid, const char* captureFileName)
{
    void* block = physicsAllocator()->alloc(sizeof(HavokPhysicsManager), 16);
    return block ? new (block) HavokPhysicsManager(info, materialGrid, captureFileName) : nullptr;
}

void HavokPhysicsManagerFactory::destroyPhysicsManager(HavokPhysicsManager* manager)
{
    if (!manager)
        return;
    manager->~HavokPhysicsManager();
    physicsAllocator()->free(manager);
}

bool HavokPhysicsManager::registerObject(void* object)
{
    for (void* entry : m_registeredObjects)
        if (entry == object)
            return false;
    m_registeredObjects.push_back(object);
    return true;
}

bool HavokPhysicsManager::unregisterObject(void* object)
{
    for (auto it = m_registeredObjects.begin(); it != m_registeredObjects.end(); ++it)
    {
        if (*it == object)
        {
            m_registeredObjects.erase(it);
            return true;
        }
    }
    return false;
}

int32_t HavokPhysicsManager::getNewSystemGroup()
{
    return m_world && m_world->collisionFilter() ? m_world->collisionFilter()->newSystemGroup()
                                                 : ++m_nextSystemGroup;
}

int32_t HavokPhysicsManager::debugRender(void* argument)
{
    (void)argument;
    if (!m_world || !m_renderSettings)
        return 0;
    const bool isServer = getRealm() == kServerRealm;
    int32_t drawn = 0;
    if ((!isServer && m_renderSettings->m_renderClient && !m_steppingBackwards) ||
        (isServer && m_renderSettings->m_renderServer))
        ++drawn;
    if (!isServer && m_renderSettings->m_renderEffectWorld && getEffectKitWorld() &&
        getEffectKitWorld() != getKitWorld())
        ++drawn;
    return drawn;
}

} // namespace km

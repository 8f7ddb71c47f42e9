#include "Engine/Game/Level/GameRealm.h"

#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Memory/QuitFlag.h"
#include "Engine/Core/Text/TextUtil.h"
#include "Engine/Core/Thread/Sync.h"
#include "Engine/Entity/EntityBus.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Entity/NetworkIdRegistry.h"
#include "Engine/Game/Level/LevelData.h"
#include "Engine/Physics/NullPhysicsManager.h"

#include <cstdio>
#include <cstring>

namespace km
{

static void retainBus(EntityBus* bus)
{
    if (bus)
        bus->addRef();
}

static void releaseBus(EntityBus*& bus)
{
    if (bus)
        EntityBus::release(bus);
    bus = nullptr;
}

static void releaseOwner(EntityOwner*& owner)
{
    if (owner)
        owner->release();
    owner = nullptr;
}

GameRealm::GameRealm(uint32_t realmIndex, IBundleManager* loader)
    : m_realmIndex(realmIndex), m_loader(loader), m_loadListener(*this), m_unloadListener(*this)
{
}

GameRealm::~GameRealm()
{
    for (SubLevelStreamRequest& request : m_requests)
        releaseBus(request.bus);
    m_requests.clear();
    for (SubLevelRecord* record : m_subLevels)
    {
        dropRecordReferences(*record);
        delete record;
    }
    m_subLevels.clear();
    releaseOwner(m_currentLevel);
}

// ---- Base operations --------------------------------------------------------------------

void GameRealm::onSubLevelBundleRequested(const char*, int32_t, const char*) {}

void GameRealm::onSubLevelStreamingOut(const char*, EntityBus*, bool) {}

void GameRealm::onBundleUnloaded(int32_t, bool) {}

void GameRealm::onBundleEvent(const char*, int32_t, bool, bool)
{
    m_bundleBusy = false;
}

bool GameRealm::getCurrentLevelInfo(const char** name, int32_t* outRealmKind, int32_t* requestKind,
                                    EntityOwner** level)
{
    if (!m_active || m_requests.empty())
    {
        *name = "";
        *outRealmKind = -1;
        *requestKind = -1;
        *level = nullptr;
        return false;
    }
    *name = m_requests[0].bundleName.c_str();
    *outRealmKind = int32_t(realmKind());
    *requestKind = m_requests[0].kind;
    *level = m_currentLevel;
    return true;
}

bool GameRealm::createSubLevelContent(SubLevelRecord&, const SubLevelCreationParams&)
{
    return true;
}

bool GameRealm::canRemoveSubLevel(const char*, const SubLevelRemovalParams&)
{
    return true;
}

void GameRealm::destroySubLevelContent(const char*, EntityOwner*, void*) {}

void GameRealm::registerRegistryContainer(RegistryContainer* registry, uint32_t compartment)
{
    if (registry)
        NetworkIdRegistry::instance().registerSubWorld(registry, compartment);
}

bool GameRealm::isLevelReleased(EntityOwner* level)
{
    if (!level || levelFinished(level) || !levelHasPendingObjects(level))
        return true;
    PhysicsManager* physics = getPhysicsManager();
    const bool tracking = isPhysicsTrackingEnabled();
    if (physics)
    {
        physics->setDeferredBroadPhaseUpdates(true);
        setPhysicsTrackingEnabled(false);
    }
    runPendingObjectStep(level);
    if (physics)
    {
        physics->setDeferredBroadPhaseUpdates(false);
        setPhysicsTrackingEnabled(tracking);
    }
    return levelFinished(level);
}

bool GameRealm::levelHasPendingObjects(EntityOwner* level)
{
    return level->stopping();
}

bool GameRealm::levelFinished(EntityOwner* level)
{
    return level->stopped();
}

// ---- Client-system questions ------------------------------------------------------------

bool GameRealm::hasSubLevelRequest(uint32_t nameHash, bool firstOnly,
                                   SubLevelRequestKind kind) const
{
    if (firstOnly)
        return !m_requests.empty() && m_requests[0].nameHash == nameHash &&
               m_requests[0].kind == kind;
    for (const SubLevelStreamRequest& request : m_requests)
        if (request.nameHash == nameHash)
            return request.kind == kind;
    return false;
}

bool GameRealm::isIdle() const
{
    return !m_active && m_requests.empty();
}

bool GameRealm::isSubLevelKnown(uint32_t nameHash) const
{
    return findSubLevelByHash(nameHash) != nullptr || (m_loader && m_loader->isKnown(nameHash));
}

void GameRealm::requestSubLevelStreamIn(const char* name, uint32_t, ClientLevel*, bool,
                                        const SubLevelStreamInParams* params)
{
    requestSubLevelStreamIn(name, false, nullptr, false, params, false);
}

void GameRealm::requestSubLevelStreamOut(const char* name, uint32_t,
                                         const SubLevelStreamOutClassifier* classifier)
{
    requestSubLevelStreamOut(name, false, classifier, false);
}

// ---- Requests ---------------------------------------------------------------------------

void GameRealm::requestSubLevelStreamIn(const char* name, bool explicitRequest, EntityBus* bus,
                                        bool bundleOnly, const SubLevelStreamInParams* params,
                                        bool keepBundle)
{
    SubLevelStreamRequest request;
    request.kind = SubLevelRequest_StreamIn;
    request.bundleName.assign(name);
    request.nameHash = hashStringNoCase(name);
    request.bus = bus;
    request.explicitRequest = explicitRequest;
    request.bundleOnly = bundleOnly;
    request.keepBundle = keepBundle;
    request.inParams.flag = 1;
    if (params)
    {
        request.hasParams = true;
        request.inParams = *params;
    }
    queueRequest(request);
}

void GameRealm::requestSubLevelStreamOut(const char* name, bool explicitRequest,
                                         const SubLevelStreamOutClassifier* params, bool keepBundle)
{
    SubLevelStreamRequest request;
    request.kind = SubLevelRequest_StreamOut;
    request.bundleName.assign(name);
    request.nameHash = hashStringNoCase(name);
    request.explicitRequest = explicitRequest;
    request.keepBundle = keepBundle;
    if (params)
    {
        request.hasParams = true;
        request.outParams = *params;
    }
    queueRequest(request);
}

// The kind of the last queued request for the hash, or -1.
static int32_t lastQueuedKind(const qvstl::vector<SubLevelStreamRequest, ContainerAllocator>& q,
                              uint32_t nameHash)
{
    for (size_t i = q.size(); i-- > 0;)
        if (q[i].nameHash == nameHash)
            return q[i].kind;
    return -1;
}

void GameRealm::requestSubLevelRestart(const char* name, bool explicitRequest, EntityBus* bus,
                                       bool bundleOnly, const SubLevelStreamInParams* params,
                                       const SubLevelStreamOutClassifier* removal)
{
    const int32_t last = lastQueuedKind(m_requests, hashStringNoCase(name));
    bool keepBundle = false;
    if (isSubLevelPresent(name))
    {
        if (last != SubLevelRequest_StreamOut)
            requestSubLevelStreamOut(name, explicitRequest, removal, true);
        keepBundle = true;
    }
    if (last != SubLevelRequest_StreamIn)
        requestSubLevelStreamIn(name, explicitRequest, bus, bundleOnly, params, keepBundle);
}

void GameRealm::queueRequest(const SubLevelStreamRequest& request)
{
    if (!m_loader || m_loader->isEmptyBundle(request.bundleName.c_str()))
        return;
    if (request.kind == SubLevelRequest_StreamOut && !request.explicitRequest)
    {
        // A spatial stream-out cancels its spatial stream-in that has not started yet.
        for (size_t i = 1; i < m_requests.size(); ++i)
        {
            SubLevelStreamRequest& queued = m_requests[i];
            if (queued.kind == SubLevelRequest_StreamIn && queued.nameHash == request.nameHash &&
                !queued.explicitRequest)
            {
                releasePrefetch(queued);
                releaseBus(queued.bus);
                m_requests.erase(m_requests.begin() + i);
                return;
            }
        }
    }
    m_requests.push_back(request);
    retainBus(request.bus);
}

bool GameRealm::isSubLevelPresent(const char* name)
{
    if (m_loader && m_loader->isEmptyBundle(name))
        return true;
    return findSubLevel(name) != nullptr;
}

bool GameRealm::isQueued(const char* name, SubLevelRequestKind kind, bool headOnly) const
{
    return hasSubLevelRequest(hashStringNoCase(name), headOnly, kind);
}

// ---- Records ----------------------------------------------------------------------------

SubLevelRecord* GameRealm::findSubLevelByHash(uint32_t nameHash) const
{
    for (SubLevelRecord* record : m_subLevels)
        if (record->nameHash == nameHash)
            return record;
    return nullptr;
}

SubLevelRecord* GameRealm::findSubLevel(const char* name) const
{
    return findSubLevelByHash(hashStringNoCase(name));
}

SubLevelRecord* GameRealm::resolveSubLevel(const char* name) const
{
    SubLevelRecord* record = findSubLevel(name);
    // A nested sub-level resolves to its deepest first child; the count bounds a broken tree.
    for (size_t steps = 0;
         record && record->level && record->level->firstChild() && steps <= m_subLevels.size();
         ++steps)
    {
        const char* child =
            m_loader->nameOfCompartment(int32_t(record->level->firstChild()->compartment()));
        SubLevelRecord* next = child ? findSubLevel(child) : nullptr;
        if (!next || next == record)
            break;
        record = next;
    }
    return record;
}

SubLevelRecord* GameRealm::registerSubLevel(const char* name, EntityOwner* level, EntityBus* bus,
                                            bool keepBundle, bool noContent)
{
    const uint32_t hash = hashStringNoCase(name);
    SubLevelRecord* record = findSubLevelByHash(hash);
    if (!record)
    {
        record = new SubLevelRecord();
        m_subLevels.push_back(record);
    }
    record->bundleName.assign(name);
    record->nameHash = hash;
    if (level)
        level->addRef();
    releaseOwner(record->level);
    record->level = level;
    retainBus(bus);
    releaseBus(record->bus);
    record->bus = bus;
    record->keepBundle = keepBundle;
    record->noContent = noContent;
    record->inCount = 1;
    const char* parent = nullptr;
    if (bus && bus->owner() && m_loader)
        parent = m_loader->nameOfCompartment(int32_t(bus->owner()->compartment()));
    record->parentBundleName.assign(parent ? parent : "");
    return record;
}

void GameRealm::dropRecordReferences(SubLevelRecord& record)
{
    releaseBus(record.bus);
    releaseOwner(record.level);
}

void GameRealm::removeRecord(SubLevelRecord* record)
{
    for (size_t i = 0; i < m_subLevels.size(); ++i)
        if (m_subLevels[i] == record)
        {
            m_subLevels.erase(m_subLevels.begin() + i);
            break;
        }
    if (m_creatingSubLevel == record)
        m_creatingSubLevel = nullptr;
    if (m_pendingRemoval == record)
        m_pendingRemoval = nullptr;
    dropRecordReferences(*record);
    delete record;
}

EntityOwner* GameRealm::createSubLevelOwner(const char* name, uint32_t kind, EntityBus* bus,
                                            bool registerRegistry)
{
    int32_t compartment = int32_t(kNoCompartment);
    Allocator* allocator = nullptr;
    bool empty = false;
    if (!m_loader || !m_loader->getInfoByName(name, kind, &compartment, &allocator, &empty))
        return nullptr;
    DataContainer* data =
        m_partitions ? m_partitions->findPrimaryInstance(uint32_t(compartment), name) : nullptr;
    if (data && !data->getType()->isKindOf(&SubWorldData::s_typeInfo))
        data = nullptr;
    if (registerRegistry && data)
        registerRegistryContainer(static_cast<SubWorldData*>(data)->m_registryContainer.get(),
                                  uint32_t(compartment));
    if (!allocator)
        allocator = &g_defaultAllocator;
    EntityOwner* owner =
        EntityOwner::create(name, bus ? bus->owner() : nullptr, allocator, allocator, m_realmIndex);
    if (!owner)
        return nullptr;
    owner->setCompartment(compartment);
    if (data)
        owner->setDataObject(data);
    return owner;
}

// ---- Listeners and state queries ----------------------------------------------------------

void GameRealm::registerSubLevelListener(SubLevelListener* listener, const char* name)
{
    const uint32_t hash = hashStringNoCase(name);
    for (ListenerEntry& entry : m_subLevelListeners)
        if (entry.nameHash == hash)
        {
            entry.listener = listener;
            return;
        }
    m_subLevelListeners.push_back(ListenerEntry{hash, listener});
}

void GameRealm::unregisterSubLevelListener(const char* name)
{
    const uint32_t hash = hashStringNoCase(name);
    for (size_t i = 0; i < m_subLevelListeners.size(); ++i)
        if (m_subLevelListeners[i].nameHash == hash)
        {
            m_subLevelListeners.erase(m_subLevelListeners.begin() + i);
            return;
        }
}

SubLevelListener* GameRealm::findSubLevelListenerByHash(uint32_t nameHash) const
{
    for (const ListenerEntry& entry : m_subLevelListeners)
        if (entry.nameHash == nameHash)
            return entry.listener;
    return nullptr;
}

SubLevelListener* GameRealm::findSubLevelListener(const char* name) const
{
    return findSubLevelListenerByHash(hashStringNoCase(name));
}

void GameRealm::queueStateQuery(const char* name)
{
    const uint32_t hash = hashStringNoCase(name);
    if (findSubLevelByHash(hash) || (m_loader && m_loader->isKnownEmpty(hash)))
        return;
    for (uint32_t queued : m_pendingStateQueries)
        if (queued == hash)
            return;
    m_pendingStateQueries.push_back(hash);
}

void GameRealm::answerStateQueries()
{
    // Collect first: a listener may queue another query while it is told.
    qvstl::vector<uint32_t, ContainerAllocator> answered;
    for (size_t i = 0; i < m_pendingStateQueries.size();)
    {
        const uint32_t hash = m_pendingStateQueries[i];
        if (findSubLevelByHash(hash) || (m_loader && m_loader->isKnownEmpty(hash)))
        {
            answered.push_back(hash);
            m_pendingStateQueries.erase(m_pendingStateQueries.begin() + i);
        }
        else
            ++i;
    }
    for (uint32_t hash : answered)
        if (SubLevelListener* listener = findSubLevelListenerByHash(hash))
            listener->onStreamStateQuery();
}

// ---- Preloads ---------------------------------------------------------------------------

void GameRealm::setLevelPreloads(const LevelData* levelData, bool holdFlag)
{
    m_state = RealmState_Idle;
    m_holdBlueprintBundles = holdFlag;
    if (!levelData)
        return;
    for (const SubLevelPreloadInfo& info : levelData->m_preloadInfo.SubLevelPreloadInfoMap)
    {
        PreloadEntry* entry =
            const_cast<PreloadEntry*>(findPreloads(info.SubLevelBundlePath.c_str()));
        if (!entry)
        {
            m_preloads.push_back(PreloadEntry{});
            entry = &m_preloads.back();
            entry->subLevel = info.SubLevelBundlePath;
        }
        for (const CString& bundle : info.PreloadedBlueprintBundles)
        {
            bool known = false;
            for (const CString& have : entry->bundles)
                known = known || std::strcmp(have.c_str(), bundle.c_str()) == 0;
            if (!known)
                entry->bundles.push_back(bundle);
        }
    }
}

const GameRealm::PreloadEntry* GameRealm::findPreloads(const char* subLevel) const
{
    for (const PreloadEntry& entry : m_preloads)
        if (equalsNoCase(entry.subLevel.c_str(), subLevel))
            return &entry;
    return nullptr;
}

void GameRealm::onBlueprintBundleLoaded(void* context, const char* name, int32_t outcome)
{
    if (outcome == 0)
        return;
    auto* realm = static_cast<GameRealm*>(context);
    auto& pending = realm->m_pendingBlueprintBundles;
    for (size_t i = 0; i < pending.size(); ++i)
        if (std::strcmp(pending[i].c_str(), name) == 0)
        {
            pending.erase(pending.begin() + i);
            return;
        }
}

void GameRealm::startBlueprintPreloads(const SubLevelStreamRequest& request)
{
    if (request.keepBundle)
        return;
    const PreloadEntry* entry = findPreloads(request.bundleName.c_str());
    BlueprintBundleRequests* blueprints = getBlueprintBundleManager();
    if (!entry || !blueprints)
        return;
    // Listed before the request: a manager may answer inside requestLoad.
    for (const CString& bundle : entry->bundles)
        m_pendingBlueprintBundles.push_back(bundle);
    m_state = RealmState_WaitingForBlueprints;
    for (const CString& bundle : entry->bundles)
        blueprints->requestLoad(bundle.c_str(), getBlueprintBundleOwner(),
                                &GameRealm::onBlueprintBundleLoaded, this);
}

void GameRealm::releaseBlueprintPreloads(const SubLevelStreamRequest& request)
{
    if (request.keepBundle)
        return;
    const PreloadEntry* entry = findPreloads(request.bundleName.c_str());
    BlueprintBundleRequests* blueprints = getBlueprintBundleManager();
    if (!entry || !blueprints)
        return;
    for (const CString& bundle : entry->bundles)
        blueprints->requestUnload(bundle.c_str());
}

// ---- Bundle loads -----------------------------------------------------------------------

int32_t GameRealm::compartmentOfEither(const char* name, uint32_t first, uint32_t second,
                                       bool* empty) const
{
    int32_t compartment = int32_t(kNoCompartment);
    Allocator* allocator = nullptr;
    bool isEmpty = false;
    if (!m_loader->getInfoByName(name, first, &compartment, &allocator, &isEmpty) &&
        !m_loader->getInfoByName(name, second, &compartment, &allocator, &isEmpty))
        compartment = int32_t(kNoCompartment);
    if (empty)
        *empty = isEmpty;
    return compartment;
}

void GameRealm::releasePrefetch(SubLevelStreamRequest& request)
{
    if (!request.prefetched)
        return;
    m_loader->releaseByName(request.bundleName.c_str(), realmKind(), nullptr);
    request.prefetched = false;
}

bool GameRealm::beginBundleLoad(SubLevelStreamRequest& request, bool prefetch)
{
    const bool hold = m_holdBlueprintBundles && request.bundleOnly;
    if (!request.bus)
    {
        SubLevelListener* listener = findSubLevelListenerByHash(request.nameHash);
        EntityBus* bus = listener ? listener->getOwnerBus() : nullptr;
        if (!bus)
            return false;
        retainBus(bus);
        request.bus = bus;
    }
    const int32_t parent = request.bus->owner() ? int32_t(request.bus->owner()->compartment())
                                                : int32_t(kLevelCompartment);
    const char* name = request.bundleName.c_str();
    if (prefetch)
    {
        if (request.prefetched)
            return true;
        if (findPreloads(name))
            return false;
        m_loader->load(name, realmKind(), hold, 0, nullptr, parent, -1);
        request.prefetched = true;
        return true;
    }
    m_state = RealmState_BundleRequested;
    if (request.keepBundle)
    {
        bool empty = false;
        const int32_t compartment = compartmentOfEither(name, 2, 1, &empty);
        m_loadListener.onRequested(request.nameHash, name, compartment);
        m_loadListener.onFinished(request.nameHash, name, compartment, empty);
        return true;
    }
    const uint32_t id = m_loader->load(name, realmKind(), hold, 0, &m_loadListener, parent, -1);
    int32_t compartment = int32_t(kNoCompartment);
    Allocator* allocator = nullptr;
    bool empty = false;
    m_loader->getInfo(id, &compartment, &allocator, &empty);
    const char* parentName = m_loader->nameOfCompartment(parent);
    onSubLevelBundleRequested(name, compartment, parentName ? parentName : "");
    return true;
}

void GameRealm::LoadListener::onFinished(uint32_t, const char* name, int32_t compartment,
                                         bool empty)
{
    GameRealm& realm = m_realm;
    const int32_t state = realm.m_state;
    if (state == RealmState_BundleRequested || state == RealmState_LevelBundleLoad ||
        state == RealmState_LevelBundleRelease)
    {
        if (state == RealmState_BundleRequested)
            realm.m_state = RealmState_BundleLoaded;
        else if (state == RealmState_LevelBundleLoad)
            realm.m_state = RealmState_Idle;
        if (!realm.m_requests.empty())
            realm.releasePrefetch(realm.m_requests[0]);
    }
    realm.onBundleEvent(name, compartment, true, empty);
}

void GameRealm::UnloadListener::onFinished(uint32_t, const char* name, int32_t compartment,
                                           bool empty)
{
    GameRealm& realm = m_realm;
    if (realm.m_state == RealmState_UnloadRequested)
        realm.m_state = RealmState_Unloaded;
    else if (realm.m_state == RealmState_LevelBundleRelease)
        realm.m_state = RealmState_Idle;
    realm.onBundleUnloaded(compartment, empty);
    realm.onBundleEvent(name, compartment, false, empty);
}

uint32_t GameRealm::loadSubLevelBundle(const char* name, uint32_t parentCompartment, uint32_t kind)
{
    if (!m_loader || m_loader->isEmptyBundle(name))
        return kNoCompartment;
    if (const PreloadEntry* entry = findPreloads(name))
        if (BlueprintBundleRequests* blueprints = getBlueprintBundleManager())
            for (const CString& bundle : entry->bundles)
                blueprints->loadNow(bundle.c_str(), kind, parentCompartment, -1);
    const uint32_t id = m_loader->loadAndWait(name, kind, false, 0, int32_t(parentCompartment), -1);
    if (id == 0)
        return kNoCompartment;
    registerSubLevel(name, nullptr, nullptr, true, false);
    int32_t compartment = int32_t(kNoCompartment);
    Allocator* allocator = nullptr;
    bool empty = false;
    if (!m_loader->getInfo(id, &compartment, &allocator, &empty))
        return kNoCompartment;
    return uint32_t(compartment);
}

void GameRealm::loadLevelBundle(const char* name, int32_t compartmentHint,
                                const char* parentBundleName)
{
    m_state = RealmState_LevelBundleLoad;
    int32_t parent = int32_t(kLevelCompartment);
    if (parentBundleName && parentBundleName[0])
        parent = compartmentOfEither(parentBundleName, 0, 1, nullptr);
    m_loader->load(name, 1, false, 0, &m_loadListener, parent, compartmentHint);
}

void GameRealm::releaseLevelBundle(const char* name)
{
    if (m_state == RealmState_Idle)
    {
        if (SubLevelRecord* record = findSubLevel(name))
            removeRecord(record);
        m_state = RealmState_LevelBundleRelease;
    }
    else if (m_state == RealmState_LevelBundleLoad)
        m_state = RealmState_LevelBundleRelease;
    m_loader->releaseByName(name, 1, &m_unloadListener);
}

void GameRealm::signalBundleEvent(const char* name, bool loaded, bool useLevelKind)
{
    bool empty = false;
    const int32_t compartment = useLevelKind ? compartmentOfEither(name, 1, 2, &empty)
                                             : compartmentOfEither(name, 2, 1, &empty);
    const uint32_t id = hashStringNoCase(name);
    if (loaded)
    {
        m_state = useLevelKind ? RealmState_LevelBundleLoad : RealmState_BundleRequested;
        m_loadListener.onRequested(id, name, compartment);
        m_loadListener.onFinished(id, name, compartment, empty);
    }
    else
    {
        m_state = useLevelKind ? RealmState_LevelBundleRelease : RealmState_UnloadRequested;
        m_unloadListener.onRequested(id, name, compartment);
        m_unloadListener.onFinished(id, name, compartment, empty);
    }
}

// ---- Content creation ---------------------------------------------------------------------

bool GameRealm::streamInSubLevel(const char* name, uint32_t kind, EntityBus* bus,
                                 const SubLevelStreamInParams* params, bool keepBundle)
{
    EntityOwner* owner = createSubLevelOwner(name, kind, bus, true);
    SubLevelRecord* record = registerSubLevel(name, owner, bus, keepBundle, false);
    releaseOwner(owner); // the record holds it now
    m_creatingSubLevel = record;
    SubLevelCreationParams creation;
    creation.ownerData = record->level ? record->level->dataObject() : nullptr;
    creation.bus = bus;
    creation.level = record->level;
    creation.isClient = m_realmIndex == 0;
    if (params)
        creation.params = *params;
    else
        creation.params.flag = 1;
    return createSubLevelContent(*record, creation);
}

void GameRealm::finishCurrentCreation()
{
    if (m_creatingSubLevel)
        m_creatingSubLevel->content = finishCreation(m_creatingSubLevel->content);
    m_creatingSubLevel = nullptr;
    m_state = RealmState_Created;
}

SubLevelListener* GameRealm::streamInSubLevelNow(const char* name, StreamRealm streamRealm,
                                                 EntityBus* bus,
                                                 const SubLevelStreamInParams* params,
                                                 void** outContent)
{
    SubLevelListener* listener = findSubLevelListener(name);
    if (listener)
        bus = listener->getOwnerBus();
    const uint32_t kind = streamRealm == StreamRealm_Both ? 1 : 2;
    if (!streamInSubLevel(name, kind, bus, params, false))
    {
        while (!isCreationDone())
        {
            if (g_quitFlag.load() != 0)
                return nullptr;
            threadSleep(0);
        }
    }
    SubLevelRecord* record = m_creatingSubLevel;
    finishCurrentCreation();
    m_state = RealmState_Idle;
    if (!record)
        return nullptr;
    record->present = true;
    if (outContent)
        *outContent = record->content;
    if (listener && !record->keepBundle)
        listener->onStreamedIn(record->content);
    return listener;
}

uint32_t GameRealm::subLevelKind(const SubLevelRecord& record) const
{
    if (record.level)
        return compartmentKindOf(int32_t(record.level->compartment()));
    if (record.keepBundle)
        return compartmentKindOf(compartmentOfEither(record.bundleName.c_str(), 1, 2, nullptr));
    return realmKind();
}

void GameRealm::getPresentSubLevels(bool includeStreamingIn, bool excludeStreamingOut,
                                    qvstl::vector<PresentSubLevel, ContainerAllocator>& out)
{
    out.clear();
    auto findEntry = [&out](const char* name) -> size_t
    {
        for (size_t i = 0; i < out.size(); ++i)
            if (equalsNoCase(out[i].bundleName.c_str(), name))
                return i;
        return out.size();
    };
    for (SubLevelRecord* record : m_subLevels)
    {
        if (findEntry(record->bundleName.c_str()) != out.size())
            continue;
        PresentSubLevel entry;
        entry.bundleName = record->bundleName;
        entry.kind = subLevelKind(*record);
        entry.keepBundle = record->keepBundle;
        out.push_back(entry);
    }
    const char* name = nullptr;
    int32_t kind = -1, requestKind = -1;
    EntityOwner* level = nullptr;
    if (getCurrentLevelInfo(&name, &kind, &requestKind, &level))
    {
        const size_t at = findEntry(name);
        if (requestKind == SubLevelRequest_StreamIn)
        {
            if (includeStreamingIn && at == out.size())
            {
                PresentSubLevel entry;
                entry.bundleName.assign(name);
                entry.kind = uint32_t(kind);
                out.push_back(entry);
            }
            else if (!includeStreamingIn && at != out.size())
                out.erase(out.begin() + at);
        }
        else if (excludeStreamingOut && at != out.size())
            out.erase(out.begin() + at);
    }
    for (PresentSubLevel& entry : out)
    {
        Allocator* allocator = nullptr;
        bool empty = false;
        int32_t compartment = int32_t(kNoCompartment);
        if (!m_loader->getInfoByName(entry.bundleName.c_str(), entry.kind, &compartment, &allocator,
                                     &empty))
            compartment = int32_t(kNoCompartment);
        entry.compartment = compartment;
    }
}

// ---- Per frame ----------------------------------------------------------------------------

void GameRealm::popHead()
{
    if (!m_requests.empty())
    {
        releaseBus(m_requests[0].bus);
        m_requests.erase(m_requests.begin());
    }
    m_state = RealmState_Idle;
    m_active = false;
}

void GameRealm::startNextRequest()
{
    if (m_requests.empty() || !m_loader)
        return;
    m_active = true;
    m_bundleBusy = true;
    if (m_requests[0].kind == SubLevelRequest_StreamIn)
    {
        for (size_t i = 0; i < m_requests.size(); ++i)
        {
            if (m_requests[i].kind != SubLevelRequest_StreamIn)
                break;
            if (!findSubLevelByHash(m_requests[i].nameHash))
                beginBundleLoad(m_requests[i], true);
        }
        SubLevelStreamRequest& head = m_requests[0];
        SubLevelRecord* record = findSubLevelByHash(head.nameHash);
        if (record && record->present)
        {
            ++record->inCount;
            m_bundleBusy = false;
            releasePrefetch(head);
            popHead();
            return;
        }
        m_creationDone = false;
        startBlueprintPreloads(head);
        if (m_state == RealmState_WaitingForBlueprints)
            return;
        beginBundleLoad(head, false);
        return;
    }

    SubLevelRecord* record = resolveSubLevel(m_requests[0].bundleName.c_str());
    if (!record)
    {
        // Nothing to stream out: drop the request and return to idle.
        m_bundleBusy = false;
        popHead();
        return;
    }
    // A nested sub-level is streamed out first. The records are compared, not the names: a
    // request that names its sub-level in other letter case is the same sub-level.
    if (record != findSubLevelByHash(m_requests[0].nameHash))
    {
        SubLevelStreamRequest nested;
        nested.kind = SubLevelRequest_StreamOut;
        nested.bundleName = record->bundleName;
        nested.nameHash = record->nameHash;
        nested.bus = record->bus;
        retainBus(nested.bus);
        nested.explicitRequest = m_requests[0].explicitRequest;
        m_requests.insert(m_requests.begin(), nested);
    }
    SubLevelStreamRequest& head = m_requests[0];
    if (--record->inCount > 0)
    {
        m_bundleBusy = false;
        popHead();
        return;
    }
    if (record->level)
        record->level->addRef();
    releaseOwner(m_currentLevel);
    m_currentLevel = record->level;
    if (!record->noContent)
    {
        onSubLevelStreamingOut(head.bundleName.c_str(), record->bus, head.keepBundle);
        if (record->present)
        {
            SubLevelRemovalParams removal;
            removal.bus = record->bus;
            removal.level = record->level;
            if (head.hasParams)
            {
                removal.hasCallback = true;
                removal.classifier = head.outParams;
            }
            if (canRemoveSubLevel(head.bundleName.c_str(), removal))
            {
                destroySubLevelContent(head.bundleName.c_str(), record->level, record->content);
                record->present = false;
                record->content = nullptr;
                dropRecordReferences(*record);
            }
            else
                m_pendingRemoval = record;
        }
    }
    m_streamOutStarted = true;
}

bool GameRealm::advanceStreamIn()
{
    if (m_state < RealmState_BundleRequested || m_state > RealmState_Created)
        return true;
    SubLevelStreamRequest& head = m_requests[0];
    if (!m_creationDone)
    {
        if (m_state == RealmState_WaitingForBlueprints)
        {
            if (m_pendingBlueprintBundles.empty())
                beginBundleLoad(head, false);
            return true;
        }
        if (!bundleEventsDone())
            return true;
        if (m_state == RealmState_BundleLoaded)
        {
            if (head.bundleOnly)
            {
                registerSubLevel(head.bundleName.c_str(), nullptr, head.bus, false, true);
                m_state = RealmState_Created;
            }
            else if (streamInSubLevel(head.bundleName.c_str(), realmKind(), head.bus,
                                      head.hasParams ? &head.inParams : nullptr, head.keepBundle))
                finishCurrentCreation();
            else
                m_state = RealmState_Creating;
        }
        else if (m_state == RealmState_Creating && isCreationDone())
            finishCurrentCreation();
        m_creationDone = m_state == RealmState_Created;
        if (!m_creationDone)
            return true;
    }
    if (!isSubLevelReady(head.bundleName.c_str()))
        return true;
    SubLevelRecord* record = findSubLevelByHash(head.nameHash);
    if (record)
    {
        record->present = true;
        if (SubLevelListener* listener = findSubLevelListenerByHash(head.nameHash))
            listener->onStreamedIn(record->content);
    }
    return false;
}

void GameRealm::unloadHeadBundle()
{
    SubLevelStreamRequest& head = m_requests[0];
    const char* name = head.bundleName.c_str();
    if (head.keepBundle)
    {
        bool empty = false;
        const int32_t compartment = compartmentOfEither(name, 2, 1, &empty);
        m_state = RealmState_UnloadRequested;
        m_unloadListener.onRequested(head.nameHash, name, compartment);
        m_unloadListener.onFinished(head.nameHash, name, compartment, empty);
        return;
    }
    if (SubLevelRecord* record = findSubLevelByHash(head.nameHash))
        removeRecord(record);
    m_loader->releaseByName(name, realmKind(), &m_unloadListener);
}

bool GameRealm::updateCurrentRequest(float seconds)
{
    (void)seconds;
    answerStateQueries();
    if (!m_active || m_requests.empty())
        return false;
    if (m_streamOutStarted)
    {
        if (m_currentLevel)
        {
            const bool released = isLevelReleased(m_currentLevel);
            if (released && m_pendingRemoval)
            {
                SubLevelRecord* record = m_pendingRemoval;
                destroySubLevelContent(record->bundleName.c_str(), m_currentLevel, record->content);
                record->present = false;
                record->content = nullptr;
                dropRecordReferences(*record);
                m_pendingRemoval = nullptr;
            }
            if (!released)
                return true;
            if (m_currentLevel->count() > 1)
                return true;
            releaseOwner(m_currentLevel);
        }
        m_streamOutStarted = false;
        m_state = RealmState_UnloadRequested;
        unloadHeadBundle();
        releaseBlueprintPreloads(m_requests[0]);
    }
    SubLevelStreamRequest& head = m_requests[0];
    if (head.kind == SubLevelRequest_StreamIn)
    {
        if (advanceStreamIn())
            return true;
    }
    else
    {
        if (!canFinishStreamOut() || !m_pendingBlueprintBundles.empty())
            return true;
        if (SubLevelListener* listener = findSubLevelListenerByHash(head.nameHash))
            listener->onStreamedOut();
    }
    popHead();
    return false;
}

// ---- Leaving a level ----------------------------------------------------------------------

void GameRealm::clearOwnerTree(EntityOwner* owner)
{
    for (EntityOwner* child = owner->firstChild(); child;)
    {
        EntityOwner* next = child->nextSibling();
        clearOwnerTree(child);
        child = next;
    }
    for (size_t i = 0; i < m_subLevels.size(); ++i)
    {
        SubLevelRecord* record = m_subLevels[i];
        if (record->level == owner)
        {
            m_loader->releaseByName(record->bundleName.c_str(), subLevelKind(*record),
                                    &m_unloadListener);
            removeRecord(record);
            return;
        }
    }
}

void GameRealm::clearAll()
{
    m_pendingStateQueries.clear();
    if (!m_loader)
        return;
    if (m_active && !m_requests.empty() &&
        (m_requests[0].kind == SubLevelRequest_StreamIn || m_streamOutStarted))
    {
        releasePrefetch(m_requests[0]);
        m_loader->releaseByName(m_requests[0].bundleName.c_str(), realmKind(), &m_unloadListener);
    }
    releaseOwner(m_currentLevel);
    m_streamOutStarted = false;
    m_bundleBusy = false;
    m_active = false;
    for (SubLevelStreamRequest& request : m_requests)
    {
        releasePrefetch(request);
        releaseBus(request.bus);
    }
    m_requests.clear();
    if (EntityWorld* world = getEntityWorld())
        if (EntityOwner* root = world->rootOwner())
            for (EntityOwner* child = root->firstChild(); child;)
            {
                EntityOwner* next = child->nextSibling();
                clearOwnerTree(child);
                child = next;
            }
    while (!m_subLevels.empty())
    {
        SubLevelRecord* record = m_subLevels[0];
        m_loader->releaseByName(record->bundleName.c_str(), subLevelKind(*record),
                                &m_unloadListener);
        removeRecord(record);
    }
    m_preloads.clear();
    m_pendingBlueprintBundles.clear();
    m_creatingSubLevel = nullptr;
    m_pendingRemoval = nullptr;
}

void GameRealm::setStatusText(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(m_statusText, sizeof(m_statusText), format, args);
    va_end(args);
    if (m_loader)
        m_loader->setStatusText("%s", m_statusText);
}

} // namespace km

// A realm's sub-level streaming: stream-in and stream-out requests wait in a queue and are
// processed one at a time (the head stays queued until updateCurrentRequest removes it), through
// the states below; each present sub-level has a record that counts the stream-ins holding it.
// The level loads of both realms also use it on their loading thread (loadSubLevelBundle,
// streamInSubLevelNow) while the queue is idle. Everything else runs on the game loop thread;
// the bundle listeners are called by the bundle manager's frame update or at once.
#pragma once

#include "Engine/Core/Container/String.h"
#include "Engine/Entity/EntityData.h"
#include "Engine/Game/Level/BundleManager.h"
#include "Engine/Game/Level/Level.h"
#include "External/Qv/qvstl/Vector.h"

#include <cstdarg>
#include <cstdint>

namespace km
{

class ClientLevel;
class EntityBus;
class EntityOwner;
class EntityWorld;
class LevelData;
class PhysicsManager;
class RegistryContainer;

enum SubLevelRequestKind : int32_t
{
    SubLevelRequest_StreamIn = 0,
    SubLevelRequest_StreamOut = 1,
};

// Parameters of a stream-in: a value (default -1.0), a byte, and a callback with its context
// that the realm hands to its content creation (the spatial streaming manager passes a filter
// that decides from a data object's type name whether the object is taken).
struct SubLevelStreamInParams
{
    float value = -1.0f;
    uint8_t flag = 0;
    bool (*filter)(const void* context, const char* dataTypeName) = nullptr;
    const void* filterContext = nullptr;
};

// Removal parameters of a stream-out: a callback with its context (the spatial streaming
// manager classifies each entity, 0, 1 or 2, by its type name).
struct SubLevelStreamOutClassifier
{
    const void* context = nullptr;
    int32_t (*classify)(const void* context, const char* entityTypeName) = nullptr;
};

enum GameRealmState : int32_t
{
    RealmState_Idle = 0,
    RealmState_BundleRequested = 1,
    RealmState_BundleLoaded = 3,
    RealmState_WaitingForBlueprints = 4,
    RealmState_Creating = 5,
    RealmState_Created = 6,
    RealmState_UnloadRequested = 8,
    RealmState_Unloaded = 9,
    RealmState_LevelBundleLoad = 10,
    RealmState_LevelBundleRelease = 11,
    RealmState_LeftLevel = 12,
};

struct SubLevelStreamRequest
{
    SubLevelRequestKind kind = SubLevelRequest_StreamIn;
    CString bundleName;
    uint32_t nameHash = 0;
    EntityBus* bus = nullptr; // counted
    bool explicitRequest = false;
    bool keepBundle = false;
    bool prefetched = false;
    bool bundleOnly = false;
    bool hasParams = false;
    SubLevelStreamInParams inParams;
    SubLevelStreamOutClassifier outParams;
};

struct SubLevelRecord
{
    CString bundleName;
    CString parentBundleName;
    EntityOwner* level = nullptr; // counted
    EntityBus* bus = nullptr;     // counted
    void* content = nullptr;
    uint32_t nameHash = 0;
    int32_t inCount = 0;
    bool keepBundle = false;
    bool noContent = false;
    bool present = false;
};

// What a realm's content creation receives.
struct SubLevelCreationParams
{
    DataContainer* ownerData = nullptr;
    EntityBus* bus = nullptr;
    EntityOwner* level = nullptr;
    bool isClient = false;
    SubLevelStreamInParams params;
};

// What canRemoveSubLevel receives.
struct SubLevelRemovalParams
{
    EntityBus* bus = nullptr;
    EntityOwner* level = nullptr;
    bool hasCallback = false;
    SubLevelStreamOutClassifier classifier;
};

// Registered by a sub-level entity for its sub-level's name.
class SubLevelListener
{
public:
    virtual ~SubLevelListener() = default;
    virtual EntityOwner* getOwner() { return nullptr; }
    virtual void onSubLevelAttached() {}
    virtual void onSubLevelDetached() {}
    virtual EntityBus* getOwnerBus() = 0;
    virtual DataContainer* getOwnerData() { return nullptr; }
    virtual void onStreamedIn(void* content) { (void)content; }
    virtual void onStreamedOut() {}
    virtual void onStreamStateQuery() {}
};

// What the realm asks of its blueprint bundle manager for sub-level preloads. outcome 0 means
// the load has started; any other outcome ends the wait for that bundle.
using BlueprintPreloadCallback = void (*)(void* context, const char* name, int32_t outcome);
class BlueprintBundleRequests : public BlueprintBundlePreloader
{
public:
    // owner: the bus the bundle is loaded for (getBlueprintBundleOwner).
    virtual void requestLoad(const char* name, EntityBus* owner, BlueprintPreloadCallback callback,
                             void* context) = 0;
    virtual void requestUnload(const char* name) = 0;
};

// A sub-level present in the realm, as getPresentSubLevels lists it.
struct PresentSubLevel
{
    CString bundleName;
    uint32_t kind = 0;
    int32_t compartment = int32_t(kNoCompartment);
    bool keepBundle = false;
};

class GameRealm : public SubLevelBundleSource
{
public:
    // realmIndex: 0 client (kind 2), 1 server (kind 1). Without a loader the realm queues
    // nothing (stand-ins derive from it).
    explicit GameRealm(uint32_t realmIndex = 0, IBundleManager* loader = nullptr);
    GameRealm(const GameRealm&) = delete;
    GameRealm& operator=(const GameRealm&) = delete;
    ~GameRealm() override;

    // ---- Realm operations (the realm objects override these) ----------------------------
    virtual bool hasActiveRequest() const { return m_active; }
    virtual bool bundleEventsDone() const { return !m_bundleBusy; }
    virtual bool isSubLevelReady(const char* name) { return (void)name, true; }
    virtual bool canFinishStreamOut() const { return !m_bundleBusy; }
    virtual void onSubLevelBundleRequested(const char* name, int32_t compartment,
                                           const char* parentBundleName);
    virtual void onSubLevelStreamingOut(const char* name, EntityBus* bus, bool keepBundle);
    virtual void onBundleUnloaded(int32_t compartment, bool empty);
    virtual void onBundleEvent(const char* name, int32_t compartment, bool loaded, bool empty);
    virtual BlueprintBundleRequests* getBlueprintBundleManager() { return nullptr; }
    virtual EntityWorld* getEntityWorld() { return nullptr; }
    virtual EntityBus* getBlueprintBundleOwner() { return nullptr; }
    virtual bool getCurrentLevelInfo(const char** name, int32_t* realmKind, int32_t* requestKind,
                                     EntityOwner** level);
    // True when the content was finished at once.
    virtual bool createSubLevelContent(SubLevelRecord& record,
                                       const SubLevelCreationParams& params);
    virtual bool isCreationDone() { return true; }
    // The content of the record being created.
    virtual void* finishCreation(void* content) { return content; }
    virtual bool canRemoveSubLevel(const char* name, const SubLevelRemovalParams& params);
    virtual bool isLevelReleased(EntityOwner* level);
    virtual void destroySubLevelContent(const char* name, EntityOwner* level, void* content);
    // The physics manager whose broad-phase updates isLevelReleased defers; none by default.
    virtual PhysicsManager* getPhysicsManager() { return nullptr; }
    // The realm's tracking switch of its physics manager (isLevelReleased turns it off).
    virtual bool isPhysicsTrackingEnabled() { return false; }
    virtual void setPhysicsTrackingEnabled(bool enabled) { (void)enabled; }
    // The level-owner's two flags: work pending (its shutdown is in progress) and finished.
    virtual bool levelHasPendingObjects(EntityOwner* level);
    virtual bool levelFinished(EntityOwner* level);
    // Runs the level-owner's pending-object step (entity framework); nothing by default.
    virtual void runPendingObjectStep(EntityOwner* level) { (void)level; }
    // Registers a sub-level's registry with the entity framework for its compartment.
    virtual void registerRegistryContainer(RegistryContainer* registry, uint32_t compartment);

    // ---- What client systems (spatial streaming) ask ------------------------------------
    // firstOnly: whether the head request is for the hash and of the kind; otherwise whether
    // the first queued request for the hash is of the kind.
    virtual bool hasSubLevelRequest(uint32_t nameHash, bool firstOnly,
                                    SubLevelRequestKind kind) const;
    // No request in progress and the queue empty.
    virtual bool isIdle() const;
    // The loader or the present sub-levels know the hash.
    virtual bool isSubLevelKnown(uint32_t nameHash) const;
    // A spatial-streaming stream-in (not explicit).
    virtual void requestSubLevelStreamIn(const char* name, uint32_t nameHash, ClientLevel* level,
                                         bool highPriority, const SubLevelStreamInParams* params);
    // A spatial-streaming stream-out (not explicit).
    virtual void requestSubLevelStreamOut(const char* name, uint32_t nameHash,
                                          const SubLevelStreamOutClassifier* classifier);

    // ---- Requests -----------------------------------------------------------------------
    void requestSubLevelStreamIn(const char* name, bool explicitRequest, EntityBus* bus,
                                 bool bundleOnly, const SubLevelStreamInParams* params,
                                 bool keepBundle);
    void requestSubLevelStreamOut(const char* name, bool explicitRequest,
                                  const SubLevelStreamOutClassifier* params, bool keepBundle);
    void requestSubLevelRestart(const char* name, bool explicitRequest, EntityBus* bus,
                                bool bundleOnly, const SubLevelStreamInParams* params,
                                const SubLevelStreamOutClassifier* removal);
    // Requests for empty bundles are dropped. A spatial-streaming stream-out that finds a
    // matching spatial-streaming stream-in queued behind the head (not started) cancels it and
    // is dropped itself; every other request is appended.
    void queueRequest(const SubLevelStreamRequest& request);
    bool isSubLevelPresent(const char* name);
    bool isQueued(const char* name, SubLevelRequestKind kind, bool headOnly) const;

    // ---- Level loads ----------------------------------------------------------------------
    uint32_t loadSubLevelBundle(const char* name, uint32_t parentCompartment,
                                uint32_t kind) override;
    SubLevelRecord* registerSubLevel(const char* name, EntityOwner* level, EntityBus* bus,
                                     bool keepBundle, bool noContent);
    SubLevelRecord* findSubLevel(const char* name) const;
    SubLevelRecord* findSubLevelByHash(uint32_t nameHash) const;
    SubLevelRecord* resolveSubLevel(const char* name) const;
    // A counted level-owner for the sub-level's compartment, child of the bus's owner.
    EntityOwner* createSubLevelOwner(const char* name, uint32_t kind, EntityBus* bus,
                                     bool registerRegistry);
    void registerSubLevelListener(SubLevelListener* listener, const char* name);
    void unregisterSubLevelListener(const char* name);
    SubLevelListener* findSubLevelListener(const char* name) const;
    SubLevelListener* findSubLevelListenerByHash(uint32_t nameHash) const;
    void queueStateQuery(const char* name);
    void setLevelPreloads(const LevelData* levelData, bool holdFlag);
    // The synchronous stream-in of the level loads. Polls the creation with a yield between
    // polls and gives up (null, content not handed out) when the engine quits.
    SubLevelListener* streamInSubLevelNow(const char* name, StreamRealm streamRealm, EntityBus* bus,
                                          const SubLevelStreamInParams* params, void** outContent);
    void getPresentSubLevels(bool includeStreamingIn, bool excludeStreamingOut,
                             qvstl::vector<PresentSubLevel, ContainerAllocator>& out);
    uint32_t subLevelKind(const SubLevelRecord& record) const;
    void loadLevelBundle(const char* name, int32_t compartmentHint, const char* parentBundleName);
    void releaseLevelBundle(const char* name);
    void signalBundleEvent(const char* name, bool loaded, bool useLevelKind);
    void beginLevelExit() { m_state = RealmState_LeftLevel; }
    void clearAll();

    // ---- Per frame ------------------------------------------------------------------------
    // True while the current request keeps waiting this frame.
    bool updateCurrentRequest(float seconds);
    void startNextRequest();

    void setStatusText(const char* format, ...);

    int32_t state() const { return m_state; }
    uint32_t realmIndex() const { return m_realmIndex; }
    uint32_t realmKind() const { return m_realmIndex == 0 ? 2u : 1u; }
    uint32_t queuedCount() const { return uint32_t(m_requests.size()); }
    const SubLevelStreamRequest* queuedAt(uint32_t i) const
    {
        return i < m_requests.size() ? &m_requests[i] : nullptr;
    }
    uint32_t subLevelCount() const { return uint32_t(m_subLevels.size()); }
    uint32_t pendingStateQueryCount() const { return uint32_t(m_pendingStateQueries.size()); }
    uint32_t pendingBlueprintBundleCount() const
    {
        return uint32_t(m_pendingBlueprintBundles.size());
    }
    const char* statusText() const { return m_statusText; }
    void setPartitionFinder(PartitionFinder* finder) { m_partitions = finder; }
    IBundleManager* loader() const { return m_loader; }

private:
    class LoadListener final : public BundleListener
    {
    public:
        explicit LoadListener(GameRealm& realm) : m_realm(realm) {}
        void onRequested(uint32_t, const char*, int32_t) override {}
        void onFinished(uint32_t id, const char* name, int32_t compartment, bool empty) override;

    private:
        GameRealm& m_realm;
    };
    class UnloadListener final : public BundleListener
    {
    public:
        explicit UnloadListener(GameRealm& realm) : m_realm(realm) {}
        void onRequested(uint32_t, const char*, int32_t) override {}
        void onFinished(uint32_t id, const char* name, int32_t compartment, bool empty) override;

    private:
        GameRealm& m_realm;
    };
    struct PreloadEntry
    {
        CString subLevel;
        qvstl::vector<CString, ContainerAllocator> bundles;
    };
    struct ListenerEntry
    {
        uint32_t nameHash;
        SubLevelListener* listener;
    };

    static void onBlueprintBundleLoaded(void* context, const char* name, int32_t outcome);
    const PreloadEntry* findPreloads(const char* subLevel) const;
    bool beginBundleLoad(SubLevelStreamRequest& request, bool prefetch);
    void startBlueprintPreloads(const SubLevelStreamRequest& request);
    void releaseBlueprintPreloads(const SubLevelStreamRequest& request);
    bool advanceStreamIn();
    bool streamInSubLevel(const char* name, uint32_t kind, EntityBus* bus,
                          const SubLevelStreamInParams* params, bool keepBundle);
    void finishCurrentCreation();
    void unloadHeadBundle();
    void releasePrefetch(SubLevelStreamRequest& request);
    void answerStateQueries();
    void popHead();
    void dropRecordReferences(SubLevelRecord& record);
    void removeRecord(SubLevelRecord* record);
    int32_t compartmentOfEither(const char* name, uint32_t first, uint32_t second,
                                bool* empty) const;
    void clearOwnerTree(EntityOwner* owner);

    uint32_t m_realmIndex;
    IBundleManager* m_loader;
    PartitionFinder* m_partitions = nullptr;
    LoadListener m_loadListener;
    UnloadListener m_unloadListener;
    qvstl::vector<SubLevelStreamRequest, ContainerAllocator> m_requests;
    qvstl::vector<SubLevelRecord*, ContainerAllocator> m_subLevels;
    SubLevelRecord* m_creatingSubLevel = nullptr;
    SubLevelRecord* m_pendingRemoval = nullptr;
    EntityOwner* m_currentLevel = nullptr; // counted
    bool m_active = false;
    bool m_bundleBusy = false;
    bool m_creationDone = false;
    bool m_streamOutStarted = false;
    int32_t m_state = RealmState_Idle;
    bool m_holdBlueprintBundles = false;
    qvstl::vector<ListenerEntry, ContainerAllocator> m_subLevelListeners;
    qvstl::vector<PreloadEntry, ContainerAllocator> m_preloads;
    qvstl::vector<CString, ContainerAllocator> m_pendingBlueprintBundles;
    char m_statusText[256] = {};
    // Grows as needed: no waiting query is ever lost.
    qvstl::vector<uint32_t, ContainerAllocator> m_pendingStateQueries;
};

} // namespace km

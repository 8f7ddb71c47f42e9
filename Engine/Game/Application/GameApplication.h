// The game application object, Main: its initialisation builds the running game in a fixed
// order, its destructor tears it down in a fixed order. Every subsystem it creates or starts is
// reached through ApplicationNeighbours, so the order is one list here and the neighbours can be
// null stand-ins (NullApplicationNeighbours) until they are built, or recording fakes in tests.
//
// Main keeps what it decides itself: the branch and "gamePort" options, the scratch pool size,
// the log channel, the data platform, the module list, console mode, the server job affinity,
// the benchmark and demo set-up, the frame timers and their modes. A member is torn down only
// when it was created, so an initialisation that stopped early (file system, settings, or a quit
// during the client's creation) tears down cleanly, and no frame runs after an early stop.
#pragma once

#include "Engine/Core/Container/String.h"
#include "Engine/Game/Application/GameLoop.h"
#include "Engine/Game/Application/GameModule.h"

#include "Engine/Core/Thread/Sync.h"

#include <atomic>
#include <cstdint>

namespace km
{

class AutomatedBenchmark;
class DemoFileProbe;
class DemoRecord;
class DemoSettings;
class FrameTimer;
class FrameTimerPlatform;
class GameTimeSettings;
class QuitTaskTracker;

// The module start-up hooks, in the order they are called.
enum class ModuleHook : uint32_t
{
    Cameras,
    GameLogicTypes,
    ServerGame,
    RacingAi,
    SocialComparison,
    GameClient,
    Terrain,
    Streaming,
};

// What the client object is created with.
struct ClientCreationRecord
{
    uint32_t ticksPerSecond = 30;
    void* serverHost = nullptr;
    bool consoleMode = false;
    bool multithreaded = true;
    GameModuleList* modules = nullptr;
};

// What the server step reads (the frame's client timing).
struct ServerFrameRecord
{
    GameModuleList* modules = nullptr;
    float clientDelta = 0.0f;
    uint32_t clientTicks = 0;
    float clientInterpolation = 0.0f;
    float clientUnscaledDelta = 0.0f;
    float measuredFrameTime = 0.0f;
    bool runsAsJob = false;
    float timeScale = 1.0f;
};

// What the client step reads.
struct ClientFrameRecord
{
    GameModuleList* modules = nullptr;
    float clientDelta = 0.0f;
    uint32_t clientTicks = 0;
    float serverDelta = 0.0f;
    uint32_t serverTicks = 0;
    float clientInterpolation = 0.0f;
    float clientUnscaledDelta = 0.0f;
    float timeScale = 1.0f;
};

// The name hash of the UI binding that tells the game waits for content.
constexpr uint32_t kWaitingForContentBinding = 0x7819e1bb;

// The subsystems the application builds, starts and tears down. Create operations answer
// whether the object now exists; the application tears down only what exists.
class ApplicationNeighbours
{
public:
    virtual ~ApplicationNeighbours() = default;

    // Initialisation, in call order.
    virtual void createScratchPool(uint32_t blockCount, uint32_t blockSize) = 0;
    virtual void registerPackageListener() = 0;
    virtual void registerLogChannel(const char* name) = 0;
    virtual void selectDataPlatform(const char* name, const char* lowerName) = 0;
    virtual bool startFileSystem() = 0;
    // branch: null when neither "branch" nor "databaseId" is given.
    virtual void createResourceManager(const char* branch) = 0;
    virtual bool runStartupScript() = 0;
    virtual void loadLocalisation() = 0;
    virtual void createCoreAllocator() = 0;
    virtual void createBundleManager() = 0;
    virtual void createLevelBundleLoader(uint32_t loadLimit) = 0;
    virtual void createStreaming() = 0;
    virtual void createRealms() = 0;
    virtual void setServerPort(uint16_t port) = 0;
    virtual void createAttributeManager() = 0;
    virtual void registerResourceProviders() = 0;
    virtual void logInfo(const char* name, const char* text) = 0;
    virtual void runModuleHook(ModuleHook hook) = 0;
    virtual GameModule* createServerGameModule() = 0;
    virtual void registerBookmarkCustomer() = 0;
    virtual void createServerGameStatus() = 0;
    virtual GameModule* createClientGameModule() = 0;
    virtual void mountUserFolders() = 0;
    virtual bool renderEnabled() = 0;
    // Starts the scheduler; answers its worker count.
    virtual uint32_t startJobScheduler() = 0;
    virtual DemoSettings* demoSettings() = 0;
    virtual AutomatedBenchmark& benchmark() = 0;
    virtual DemoFileProbe& demoFiles() = 0;
    virtual GameTimeSettings* gameTimeSettings() = 0;
    virtual FrameTimerPlatform& timerPlatform() = 0;
    virtual void startTerrain(bool serverMode) = 0;
    virtual void startServerSide(bool dedicated) = 0;
    virtual void createCameraShakeAndFade() = 0;
    virtual void installEmptyProfiler() = 0;
    virtual void setToolkitMemory(uint32_t first, uint32_t second) = 0;
    virtual void publishDemo(DemoRecord* record) = 0;
    virtual bool createClient(const ClientCreationRecord& record) = 0;
    virtual void installDefaultHooks() = 0;
    virtual void installPhysicsManagerFactory() = 0;
    virtual void finishDatabaseStartup() = 0;
    virtual void registerCoreListener() = 0;
    virtual void startAnimationToolkit() = 0;

    // The frame, in call order.
    virtual double secondsNow() = 0;
    // True when the named lock of the server manager cannot be opened.
    virtual bool namedLockMissing(const char* name) = 0;
    virtual bool clientExists() = 0;
    virtual bool clientAlive() = 0;
    virtual void updateBase() = 0;
    virtual void updateFileSystem() = 0;
    // Waits for the last server job unless it is done.
    virtual void waitForServerJob() = 0;
    virtual bool clientHasLevel() = 0;
    virtual void clearServerStarted() = 0;
    virtual void updateAnimationToolkit() = 0;
    virtual void applyDebugToggles() = 0;
    virtual void fileSystemIoLoop() = 0;
    virtual void terrainFrame() = 0;
    virtual bool inLoadScreen() = 0;
    virtual bool serverExists() = 0;
    virtual bool serverHasLevel() = 0;
    virtual bool clientWantsSync() = 0;
    // ClientSettings.VsyncSettingsChanged; clearVsyncSettingsChanged clears it.
    virtual bool vsyncSettingsChanged() = 0;
    virtual void clearVsyncSettingsChanged() = 0;
    // The user profile's "VSyncEnabled" (default true).
    virtual bool readVSyncEnabled() = 0;
    // To the client render system and ClientSettings (VsyncEnable, VisualFrameInterpolation).
    virtual void setVSync(bool on) = 0;
    virtual void clientPreUpdate() = 0;
    virtual bool clientInFrontEnd() = 0;
    // ClientSettings.VisualFrameInterpolation or GameTimeSettings.VariableSimTickTimeEnable.
    virtual bool variableFrameRate() = 0;
    virtual bool subLevelsPending() = 0;
    // Advances the streaming focus by delta and tells whether its request blocks the level.
    virtual bool streamingBlocked(float delta) = 0;
    virtual void sendPauseForSubLevel(bool pause) = 0;
    virtual void sendPauseForStreaming(bool pause) = 0;
    virtual void setLevelPhysicsStep(bool enabled) = 0;
    virtual bool clientGameActive() = 0;
    virtual void setUiBinding(uint32_t nameHash, int32_t value) = 0;
    virtual void ioPumpStep() = 0;
    virtual void updateFrameworks(float serverDelta) = 0;
    virtual bool serverStepsAsJob() = 0;
    // Adds the "serverJob" for the record (chained to the client render job when there is one).
    virtual void addServerJob(ServerFrameRecord& record) = 0;
    virtual bool serverAsksToStop() = 0;
    // Server::tryUpdate: true also when the server's lock was busy (the frame is skipped).
    virtual bool serverTryUpdate(const ServerFrameRecord& record) = 0;
    virtual bool serverEndsApplication() = 0;
    // Pre-step, update, frame and the package check; false when any of them fails.
    virtual bool clientStep(const ClientFrameRecord& record) = 0;
    // The social comparison screens' time-scale hook.
    virtual float socialTimeScale(float scale, float delta, float interpolation) = 0;

    // Shutdown, in call order.
    virtual void unregisterCoreListener() = 0;
    virtual void clearSettingsCallback() = 0;
    virtual void stopServer() = 0;
    virtual void shutdownServerSide() = 0;
    virtual void destroyClient() = 0;
    virtual void destroyStreaming() = 0;
    virtual void destroyServerGameStatus() = 0;
    virtual void destroyRealms() = 0;
    virtual void destroyFrameworkObjects() = 0;
    virtual void shutdownTerrain() = 0;
    virtual void releaseGameGlobals() = 0;
    virtual void destroyPhysicsManager() = 0;
    virtual void shutdownUiFlow() = 0;
    virtual void shutdownAnimationToolkit() = 0;
    virtual void stopContentPackageManager() = 0;
    virtual void shutdownJobScheduler() = 0;
    virtual void destroyAttributeManager() = 0;
    virtual void releaseFileSystem() = 0;
};

// Every neighbour a stand-in: creations succeed and do nothing, no scheduler workers, rendering
// off. Subclasses replace what exists.
class NullApplicationNeighbours : public ApplicationNeighbours
{
public:
    NullApplicationNeighbours();
    ~NullApplicationNeighbours() override;

    void createScratchPool(uint32_t, uint32_t) override {}
    void registerPackageListener() override {}
    void registerLogChannel(const char*) override {}
    void selectDataPlatform(const char*, const char*) override {}
    bool startFileSystem() override { return true; }
    void createResourceManager(const char*) override {}
    bool runStartupScript() override { return true; }
    void loadLocalisation() override {}
    void createCoreAllocator() override {}
    void createBundleManager() override {}
    void createLevelBundleLoader(uint32_t) override {}
    void createStreaming() override {}
    void createRealms() override {}
    void setServerPort(uint16_t) override {}
    void createAttributeManager() override {}
    void registerResourceProviders() override {}
    void logInfo(const char*, const char*) override {}
    void runModuleHook(ModuleHook) override {}
    GameModule* createServerGameModule() override { return new GameModule(); }
    void registerBookmarkCustomer() override {}
    void createServerGameStatus() override {}
    GameModule* createClientGameModule() override { return new GameModule(); }
    void mountUserFolders() override {}
    bool renderEnabled() override { return false; }
    uint32_t startJobScheduler() override { return 0; }
    DemoSettings* demoSettings() override;
    AutomatedBenchmark& benchmark() override;
    DemoFileProbe& demoFiles() override;
    GameTimeSettings* gameTimeSettings() override;
    FrameTimerPlatform& timerPlatform() override;
    void startTerrain(bool) override {}
    void startServerSide(bool) override {}
    void createCameraShakeAndFade() override {}
    void installEmptyProfiler() override {}
    void setToolkitMemory(uint32_t, uint32_t) override {}
    void publishDemo(DemoRecord*) override {}
    bool createClient(const ClientCreationRecord&) override { return true; }
    void installDefaultHooks() override {}
    void installPhysicsManagerFactory() override {}
    void finishDatabaseStartup() override {}
    void registerCoreListener() override {}
    void startAnimationToolkit() override {}

    double secondsNow() override;
    bool namedLockMissing(const char*) override { return false; }
    bool clientExists() override { return true; }
    bool clientAlive() override { return true; }
    void updateBase() override {}
    void updateFileSystem() override {}
    void waitForServerJob() override {}
    bool clientHasLevel() override { return false; }
    void clearServerStarted() override {}
    void updateAnimationToolkit() override {}
    void applyDebugToggles() override {}
    void fileSystemIoLoop() override {}
    void terrainFrame() override {}
    bool inLoadScreen() override { return false; }
    bool serverExists() override { return false; }
    bool serverHasLevel() override { return false; }
    bool clientWantsSync() override { return false; }
    bool vsyncSettingsChanged() override { return false; }
    void clearVsyncSettingsChanged() override {}
    bool readVSyncEnabled() override { return true; }
    void setVSync(bool) override {}
    void clientPreUpdate() override {}
    bool clientInFrontEnd() override { return false; }
    bool variableFrameRate() override { return false; }
    bool subLevelsPending() override { return false; }
    bool streamingBlocked(float) override { return false; }
    void sendPauseForSubLevel(bool) override {}
    void sendPauseForStreaming(bool) override {}
    void setLevelPhysicsStep(bool) override {}
    bool clientGameActive() override { return false; }
    void setUiBinding(uint32_t, int32_t) override {}
    void ioPumpStep() override {}
    void updateFrameworks(float) override {}
    bool serverStepsAsJob() override { return false; }
    void addServerJob(ServerFrameRecord&) override {}
    bool serverAsksToStop() override { return false; }
    bool serverTryUpdate(const ServerFrameRecord&) override { return true; }
    bool serverEndsApplication() override { return false; }
    bool clientStep(const ClientFrameRecord&) override { return true; }
    float socialTimeScale(float scale, float, float) override { return scale; }

    void unregisterCoreListener() override {}
    void clearSettingsCallback() override {}
    void stopServer() override {}
    void shutdownServerSide() override {}
    void destroyClient() override {}
    void destroyStreaming() override {}
    void destroyServerGameStatus() override {}
    void destroyRealms() override {}
    void destroyFrameworkObjects() override {}
    void shutdownTerrain() override {}
    void releaseGameGlobals() override {}
    void destroyPhysicsManager() override {}
    void shutdownUiFlow() override {}
    void shutdownAnimationToolkit() override {}
    void stopContentPackageManager() override {}
    void shutdownJobScheduler() override {}
    void destroyAttributeManager() override {}
    void releaseFileSystem() override {}

private:
    struct Defaults;
    Defaults* m_defaults;
};

// The scratch pool: (processors + 8) blocks of 256 KB.
constexpr uint32_t kScratchBlockSize = 0x40000;
constexpr uint32_t kBundleLoadLimit = 5;
constexpr uint32_t kClientTimerMode = 1;
constexpr uint32_t kServerTimerMode = 3;
constexpr uint32_t kTicksPerSecond = 30;

// Vertical sync as the frames leave it (on at start); forced while loading.
extern std::atomic<bool> g_vsyncOn;
extern std::atomic<bool> g_vsyncForced;

// True for a GUID-shaped text: 8-4-4-4-12 hexadecimal digits, braces around it allowed.
bool isGuidShaped(const char* text);

// The branch: "branch", else "databaseId", else null.
const char* selectBranchOption();
// "gamePort" as an unsigned 16-bit number; 0 when absent, 0 or not a number in range.
uint16_t parseGamePortOption();
// The server job affinity for a scheduler of workers: 1 << min(workers, 5).
int32_t serverJobAffinityFor(uint32_t workers);
// "64-bit" or "32-bit" by the word size of the build.
const char* machineInfoText();
// "Physical: <MB>MB. Virtual: <MB>MB." (bytes shifted right by 20).
void memoryTotalText(uint64_t physicalBytes, uint64_t virtualBytes, String& out);

class Main final : public GameApplicationObject
{
public:
    enum class InitResult : uint32_t
    {
        Started,
        FileSystemFailed,
        SettingsFailed,
        QuitDuringClient,
    };

    Main(ApplicationNeighbours& neighbours, uint32_t processorCount);
    ~Main() override;
    Main(const Main&) = delete;
    Main& operator=(const Main&) = delete;

    bool update() override;
    QuitTaskTracker* getQuitTasks() override { return m_quitTasks; }
    bool canRunFrames() const override { return m_started; }

    // The server step job's body (on a worker): steps the server under the application's server
    // lock; a false step leaves the result pending for the next frame.
    void runServerStepJob(ServerFrameRecord& record);

    bool inGame() const { return m_inGame; }
    void setInGame(bool inGame) { m_inGame = inGame; }
    void setPauseFlags(uint32_t flags) { m_pauseFlags = flags; }
    bool pausedForSubLevel() const { return m_pausedForSubLevel; }
    bool pausedForStreaming() const { return m_pausedForStreaming; }
    bool streamingOutsideGame() const { return m_streamingOutsideGame; }
    const ServerFrameRecord& lastServerRecord() const { return m_serverFrame; }
    const ClientFrameRecord& lastClientRecord() const { return m_clientFrame; }
    bool serverJobResultPending() const { return m_serverJobResultPending.load(); }

    InitResult initResult() const { return m_initResult; }
    bool started() const { return m_started; }
    bool consoleMode() const { return m_consoleMode; }
    bool benchmarkMode() const { return m_benchmarkMode; }
    float timeScale() const { return m_timeScale; }
    const GameModuleList& modules() const { return m_modules; }
    DemoRecord* demo() const { return m_demo; }
    FrameTimer* clientTimer() const { return m_clientTimer; }
    FrameTimer* serverTimer() const { return m_serverTimer; }

private:
    InitResult init(uint32_t processorCount);
    void shutdown();
    bool frame();
    bool quitWatch();
    void updateVsyncAndPauses(bool& loading);
    void stepServer(bool& quit);

    // What exists, so shutdown skips the rest.
    enum Created : uint32_t
    {
        Created_FileSystem = 1u << 0,
        Created_ResourceManager = 1u << 1,
        Created_Framework = 1u << 2,
        Created_Streaming = 1u << 3,
        Created_Realms = 1u << 4,
        Created_AttributeManager = 1u << 5,
        Created_ServerGameStatus = 1u << 6,
        Created_JobScheduler = 1u << 7,
        Created_Terrain = 1u << 8,
        Created_ServerSide = 1u << 9,
        Created_Client = 1u << 10,
        Created_PhysicsManager = 1u << 11,
        Created_CoreListener = 1u << 12,
        Created_AnimationToolkit = 1u << 13,
        Created_PackageListener = 1u << 14,
    };

    ApplicationNeighbours* m_neighbours;
    uint32_t m_created = 0;
    uint32_t m_pauseFlags = 0;
    DemoRecord* m_demo = nullptr;
    GameModuleList m_modules;
    QuitTaskTracker* m_quitTasks = nullptr;
    FrameTimer* m_clientTimer = nullptr;
    FrameTimer* m_serverTimer = nullptr;
    float m_timeScale = 1.0f;
    bool m_started = false;
    bool m_inGame = false;
    bool m_consoleMode = false;
    bool m_benchmarkMode = false;
    bool m_benchmarkStarted = false;
    double m_benchmarkStart = 0.0;
    bool m_quitWatchStarted = false;
    double m_lastQuitWatch = 0.0;
    bool m_pausedForSubLevel = false;
    bool m_pausedForStreaming = false;
    bool m_streamingOutsideGame = false;
    bool m_waitingShown = false;
    std::atomic<bool> m_serverJobResultPending{false};
    CriticalSection m_serverLock{"ServerLock"};
    ServerFrameRecord m_serverJobFrame;
    ServerFrameRecord m_serverFrame;
    ClientFrameRecord m_clientFrame;
    InitResult m_initResult = InitResult::Started;
};

} // namespace km

#include "Engine/Game/Application/GameApplication.h"

#include "Engine/Core/Settings/Runtime/CommandLine.h"
#include "Engine/Game/Application/AutomatedBenchmark.h"
#include "Engine/Game/Application/DemoSetup.h"
#include "Engine/Game/Application/QuitTaskTracker.h"
#include "Engine/Game/Application/ServerHost.h"
#include "Engine/Game/Application/ShellState.h"
#include "Engine/Game/Application/StartupScript.h"
#include "Engine/Game/Time/FrameTimer.h"
#include "Platform/System/SystemServices.h"

#include <cstdio>
#include <cstring>

namespace km
{

// ---- Null neighbours --------------------------------------------------------------------------

namespace
{

class NoDemoFiles final : public DemoFileProbe
{
public:
    bool exists(const char*) override { return false; }
};

} // namespace

struct NullApplicationNeighbours::Defaults
{
    DemoSettings demo;
    GameTimeSettings time;
    NullAutomatedBenchmark benchmark;
    NoDemoFiles files;
};

NullApplicationNeighbours::NullApplicationNeighbours() : m_defaults(new Defaults()) {}
NullApplicationNeighbours::~NullApplicationNeighbours()
{
    delete m_defaults;
}
DemoSettings* NullApplicationNeighbours::demoSettings()
{
    return &m_defaults->demo;
}
AutomatedBenchmark& NullApplicationNeighbours::benchmark()
{
    return m_defaults->benchmark;
}
DemoFileProbe& NullApplicationNeighbours::demoFiles()
{
    return m_defaults->files;
}
GameTimeSettings* NullApplicationNeighbours::gameTimeSettings()
{
    return &m_defaults->time;
}
FrameTimerPlatform& NullApplicationNeighbours::timerPlatform()
{
    return systemFrameTimerPlatform();
}

double NullApplicationNeighbours::secondsNow()
{
    return double(systemFrameTimerPlatform().nowNanoseconds()) * 1e-9;
}

std::atomic<bool> g_vsyncOn{true};
std::atomic<bool> g_vsyncForced{false};

bool isGuidShaped(const char* text)
{
    if (!text)
        return false;
    size_t length = strlen(text);
    if (length == 38 && text[0] == '{' && text[37] == '}')
    {
        ++text;
        length = 36;
    }
    if (length != 36)
        return false;
    for (size_t i = 0; i < 36; ++i)
    {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23)
        {
            if (c != '-')
                return false;
        }
        else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

// ---- Decisions of the initialisation ----------------------------------------------------------

const char* selectBranchOption()
{
    return CommandLine::getOption("branch", CommandLine::getOption("databaseId"));
}

uint16_t parseGamePortOption()
{
    const char* text = CommandLine::getOption("gamePort", "0");
    if (!text || !*text)
        return 0;
    uint32_t value = 0;
    for (const char* c = text; *c; ++c)
    {
        if (*c < '0' || *c > '9')
            return 0;
        value = value * 10 + uint32_t(*c - '0');
        if (value > 0xFFFF)
            return 0;
    }
    return uint16_t(value);
}

int32_t serverJobAffinityFor(uint32_t workers)
{
    return 1 << (workers < 5 ? workers : 5);
}

const char* machineInfoText()
{
    return sizeof(void*) == 8 ? "64-bit" : "32-bit";
}

void memoryTotalText(uint64_t physicalBytes, uint64_t virtualBytes, String& out)
{
    out.assignFormat("Physical: %lluMB. Virtual: %lluMB.",
                     static_cast<unsigned long long>(physicalBytes >> 20),
                     static_cast<unsigned long long>(virtualBytes >> 20));
}

// ---- Main -------------------------------------------------------------------------------------

Main::Main(ApplicationNeighbours& neighbours, uint32_t processorCount) : m_neighbours(&neighbours)
{
    m_initResult = init(processorCount);
}

Main::InitResult Main::init(uint32_t processorCount)
{
    ApplicationNeighbours& n = *m_neighbours;
    m_demo = new DemoRecord();
    m_modules.reserve(4);
    m_quitTasks = new QuitTaskTracker();

    n.createScratchPool(processorCount + 8, kScratchBlockSize);
    n.registerPackageListener();
    m_created |= Created_PackageListener;
    n.registerLogChannel("zelq");
    n.selectDataPlatform("Win32", "win32");

    const bool fileSystem = n.startFileSystem();
    if (fileSystem)
        m_created |= Created_FileSystem;
    if (!fileSystem || g_quitting.load() != 0)
    {
        std::fputs("Failed to init file system\n", stdout);
        std::fflush(stdout);
        return InitResult::FileSystemFailed;
    }

    n.createResourceManager(selectBranchOption());
    m_created |= Created_ResourceManager;
    if (!n.runStartupScript())
    {
        std::fputs("Failed to init settings\n", stdout);
        std::fflush(stdout);
        return InitResult::SettingsFailed;
    }

    n.loadLocalisation();
    n.createCoreAllocator();
    n.createBundleManager();
    n.createLevelBundleLoader(kBundleLoadLimit);
    m_created |= Created_Framework;
    n.createStreaming();
    m_created |= Created_Streaming;
    n.createRealms();
    m_created |= Created_Realms;
    if (const uint16_t port = parseGamePortOption())
        n.setServerPort(port);
    n.createAttributeManager();
    m_created |= Created_AttributeManager;
    n.registerResourceProviders();

    n.logInfo("Machine Info", machineInfoText());
    Platform::MemoryStatusEx memory{};
    Platform::globalMemoryStatusEx(memory);
    String memoryText;
    memoryTotalText(memory.totalPhys, memory.totalVirtual, memoryText);
    n.logInfo("Memory Total", memoryText.c_str());

    for (ModuleHook hook : {ModuleHook::Cameras, ModuleHook::GameLogicTypes, ModuleHook::ServerGame,
                            ModuleHook::RacingAi, ModuleHook::SocialComparison,
                            ModuleHook::GameClient, ModuleHook::Terrain, ModuleHook::Streaming})
        n.runModuleHook(hook);
    if (GameModule* server = n.createServerGameModule())
        m_modules.push_back(server);
    n.registerBookmarkCustomer();
    n.createServerGameStatus();
    m_created |= Created_ServerGameStatus;
    if (GameModule* client = n.createClientGameModule())
        m_modules.push_back(client);
    n.mountUserFolders();
    m_consoleMode = !n.renderEnabled();

    const uint32_t workers = n.startJobScheduler();
    m_created |= Created_JobScheduler;
    g_serverJobAffinity.store(serverJobAffinityFor(workers));

    DemoSettings* demo = n.demoSettings();
    m_benchmarkMode = false;
    if (const char* automate = CommandLine::getOption("openautomate"))
    {
        String name;
        startBenchmark(n.benchmark(), automate, m_benchmarkMode, name);
        if (!name.empty() && demo)
            demo->TimeDemo.assign(name.c_str());
    }
    if (demo)
        setupDemo(*demo, *m_demo, n.demoFiles());

    GameTimeSettings* time = n.gameTimeSettings();
    static const GameTimeSettings s_defaultTime{};
    if (time)
    {
        time->clearFlags(0x8000);
        m_timeScale = time->TimeScale;
    }
    const GameTimeSettings& timeSettings = time ? *time : s_defaultTime;
    m_clientTimer =
        new FrameTimer(timeSettings, kTicksPerSecond, int32_t(kClientTimerMode), n.timerPlatform());
    m_serverTimer =
        new FrameTimer(timeSettings, kTicksPerSecond, int32_t(kServerTimerMode), n.timerPlatform());

    n.startTerrain(false);
    m_created |= Created_Terrain;
    n.startServerSide(false);
    m_created |= Created_ServerSide;
    n.createCameraShakeAndFade();
    if (m_consoleMode)
        n.installEmptyProfiler();
    n.setToolkitMemory(32, 240);

    n.publishDemo(m_demo);
    ClientCreationRecord record;
    record.ticksPerSecond = m_clientTimer->getTicksPerSecond();
    record.consoleMode = m_consoleMode;
    record.multithreaded = true;
    record.modules = &m_modules;
    if (n.createClient(record))
        m_created |= Created_Client;
    if (g_quitting.load() != 0)
        return InitResult::QuitDuringClient;

    n.installDefaultHooks();
    for (GameModule* module : m_modules)
        module->onClientCreated();
    n.installPhysicsManagerFactory();
    m_created |= Created_PhysicsManager;
    for (GameModule* module : m_modules)
        module->onStarted();
    n.finishDatabaseStartup();
    n.registerCoreListener();
    m_created |= Created_CoreListener;
    m_clientTimer->start(0);
    m_serverTimer->start(0);
    n.startAnimationToolkit();
    m_created |= Created_AnimationToolkit;
    m_started = true;
    return InitResult::Started;
}

bool Main::update()
{
    // No frame runs on an object whose initialisation stopped early.
    if (!m_started)
        return false;
    return frame();
}

bool Main::quitWatch()
{
    ApplicationNeighbours& n = *m_neighbours;
    const double now = n.secondsNow();
    if (!m_quitWatchStarted)
    {
        m_quitWatchStarted = true;
        m_lastQuitWatch = now;
        return false;
    }
    if (now - m_lastQuitWatch <= 1.0)
        return false;
    m_lastQuitWatch = now;
    const char* guid = CommandLine::getOption("pravoletGuid", "");
    // Only a GUID-shaped value names a lock; anything else could point the lock file anywhere.
    if (!guid || !*guid || !isGuidShaped(guid))
        return false;
    return n.namedLockMissing(guid);
}

void Main::updateVsyncAndPauses(bool& loading)
{
    ApplicationNeighbours& n = *m_neighbours;
    loading = false;
    if (n.inLoadScreen() || (n.serverExists() && !n.serverHasLevel()))
    {
        g_vsyncOn.store(true);
        g_vsyncForced.store(true);
        loading = true;
    }
    else if (n.clientWantsSync())
    {
        g_vsyncOn.store(true);
        g_vsyncForced.store(true);
    }
    else if (n.vsyncSettingsChanged() || g_vsyncForced.load())
    {
        g_vsyncOn.store(n.readVSyncEnabled());
        g_vsyncForced.store(false);
        n.clearVsyncSettingsChanged();
    }
    n.setVSync(g_vsyncOn.load());
    n.clientPreUpdate();

    const bool playing =
        (n.serverExists() && n.serverHasLevel()) || n.clientHasLevel() || n.clientInFrontEnd();
    m_clientTimer->setMode(playing && n.variableFrameRate() ? 4 : 0);

    bool subLevelsPending = n.clientHasLevel() && n.subLevelsPending();
    bool streamingBlocked =
        n.clientHasLevel() && n.streamingBlocked(float(m_clientTimer->getFrameDelta()));
    if (loading)
        subLevelsPending = streamingBlocked = false;

    if (m_pausedForSubLevel && !subLevelsPending)
    {
        n.sendPauseForSubLevel(false);
        m_pausedForSubLevel = false;
    }
    if (m_pausedForStreaming && !streamingBlocked)
    {
        n.sendPauseForStreaming(false);
        m_pausedForStreaming = false;
    }
    if (m_streamingOutsideGame && !streamingBlocked)
    {
        n.setLevelPhysicsStep(true);
        m_streamingOutsideGame = false;
    }
    if (n.clientGameActive())
    {
        if (!m_pausedForSubLevel && subLevelsPending)
        {
            n.sendPauseForSubLevel(true);
            m_pausedForSubLevel = true;
        }
        if (!m_pausedForStreaming && streamingBlocked)
        {
            n.sendPauseForStreaming(true);
            m_pausedForStreaming = true;
        }
    }
    else if (!m_streamingOutsideGame && streamingBlocked)
    {
        n.setLevelPhysicsStep(false);
        m_streamingOutsideGame = true;
    }
    const bool waiting = m_pausedForSubLevel || m_pausedForStreaming || m_streamingOutsideGame;
    if (m_waitingShown != waiting)
    {
        m_waitingShown = waiting;
        n.setUiBinding(kWaitingForContentBinding, waiting ? 1 : 0);
    }
}

void Main::runServerStepJob(ServerFrameRecord& record)
{
    ApplicationNeighbours& n = *m_neighbours;
    ScopedLock scope(m_serverLock);
    record.runsAsJob = true;
    bool ok = false;
    if (g_quitting.load() == 0 && n.serverExists() && !n.serverAsksToStop())
        ok = n.serverTryUpdate(record);
    m_serverJobResultPending.store(!ok);
}

void Main::stepServer(bool& quit)
{
    ApplicationNeighbours& n = *m_neighbours;
    if (!n.serverExists())
        return;
    if (n.serverStepsAsJob())
    {
        if (g_serverJobBusy.load())
            return;
        if (m_serverJobResultPending.load())
        {
            const bool ends = n.serverEndsApplication();
            n.stopServer();
            if (ends)
                quit = true;
            m_serverJobResultPending.store(false);
            return;
        }
        m_serverJobFrame = m_serverFrame;
        n.addServerJob(m_serverJobFrame);
        return;
    }
    bool ok = true;
    if (g_quitting.load() == 0 && !n.serverAsksToStop())
        ok = n.serverTryUpdate(m_serverFrame);
    else
        ok = false;
    if (!ok)
    {
        const bool ends = n.serverEndsApplication();
        n.stopServer();
        if (ends)
            quit = true;
    }
}

bool Main::frame()
{
    ApplicationNeighbours& n = *m_neighbours;
    bool quit = quitWatch();
    if (m_inGame && n.clientExists() && !n.clientAlive())
        m_inGame = false;
    n.updateBase();
    if (m_created & Created_FileSystem)
        n.updateFileSystem();
    if (!g_serverJobBusy.load())
        n.waitForServerJob();
    if (n.clientExists() && !n.clientHasLevel())
        n.clearServerStarted(); // the server host clears it only when it was set
    n.updateAnimationToolkit();
    n.applyDebugToggles();
    n.fileSystemIoLoop();
    n.terrainFrame();

    bool loading = false;
    updateVsyncAndPauses(loading);

    m_clientTimer->setTimeScale(m_pauseFlags == 0 && m_timeScale != 0.0f ? 1.0f : 0.0f);
    struct Pump
    {
        static void step(void* object)
        {
            static_cast<ApplicationNeighbours*>(object)->ioPumpStep();
        }
    };
    m_clientTimer->tick(IdleCallback{&n, &Pump::step});
    float stepC = float(m_clientTimer->getFrameDelta());
    uint32_t ticksC = m_clientTimer->getTicksAdvanced();
    float interpC = float(m_clientTimer->getSmoothedFrameTime());
    if (interpC > 1.0f)
        interpC = 1.0f;

    m_serverTimer->tick();
    if (m_serverTimer->getFrameDelta() > 1.0)
        m_serverTimer->tick();
    const float stepS = float(m_serverTimer->getFrameDelta());
    const uint32_t ticksS = m_serverTimer->getTicksAdvanced();
    float recordScale = m_timeScale;

    if (m_demo && m_demo->m_playing && m_demo->m_forcedTickCount > 0)
    {
        ticksC = uint32_t(m_demo->m_forcedTickCount);
        stepC = float(m_demo->m_forcedTickCount) / float(m_clientTimer->getTicksPerSecond());
        interpC = stepC;
        recordScale = 1.0f;
    }
    const float unscaledC = float(m_clientTimer->getUnscaledFrameDelta());
    n.updateFrameworks(stepS);

    m_serverFrame =
        ServerFrameRecord{&m_modules, stepC,      ticksC,
                          interpC,    unscaledC,  float(m_clientTimer->getMeasuredFrameTime()),
                          false,      recordScale};
    stepServer(quit);

    if (n.clientExists())
    {
        m_clientFrame = ClientFrameRecord{&m_modules, stepC,   ticksC,    stepS,
                                          ticksS,     interpC, unscaledC, recordScale};
        if (!n.clientStep(m_clientFrame))
            quit = true;
    }

    GameTimeSettings* time = n.gameTimeSettings();
    const float settingsScale = time ? time->TimeScale : 1.0f;
    if (n.clientExists() && n.clientAlive() && m_pauseFlags == 0)
        m_timeScale = n.socialTimeScale(settingsScale, stepC, interpC);
    else
        m_timeScale = settingsScale;

    if (m_benchmarkMode && n.clientExists() && n.clientAlive())
    {
        if (!m_benchmarkStarted)
        {
            m_benchmarkStarted = true;
            n.benchmark().benchmarkStarted();
            m_benchmarkStart = n.secondsNow();
        }
        n.benchmark().frameDisplayed(n.secondsNow() - m_benchmarkStart);
    }

    for (GameModule* module : m_modules)
        module->update(stepC);
    if (quit || g_quitting.load() != 0)
        m_quitTasks->requestQuit();
    return m_quitTasks->update(unscaledC);
}

Main::~Main()
{
    shutdown();
}

void Main::shutdown()
{
    ApplicationNeighbours& n = *m_neighbours;
    g_quitting.fetch_add(1);
    if (m_created & Created_CoreListener)
        n.unregisterCoreListener();
    n.clearSettingsCallback();
    for (GameModule* module : m_modules)
        module->onShuttingDown();
    n.stopServer();
    if (m_created & Created_ServerSide)
        n.shutdownServerSide();
    if (m_created & Created_Client)
        n.destroyClient();
    if (m_created & Created_Streaming)
        n.destroyStreaming();
    if (m_created & Created_ServerGameStatus)
        n.destroyServerGameStatus();
    if (m_created & Created_Realms)
        n.destroyRealms();
    if (m_created & Created_Framework)
        n.destroyFrameworkObjects();
    if (m_created & Created_Terrain)
        n.shutdownTerrain();
    for (uint32_t i = uint32_t(m_modules.size()); i > 0; --i)
        delete m_modules[i - 1];
    m_modules.clear();
    n.releaseGameGlobals();
    for (FrameTimer* timer : {m_clientTimer, m_serverTimer})
        if (timer)
        {
            timer->close();
            delete timer;
        }
    m_clientTimer = m_serverTimer = nullptr;
    n.publishDemo(nullptr);
    delete m_demo;
    m_demo = nullptr;
    if (m_created & Created_PhysicsManager)
        n.destroyPhysicsManager();
    n.shutdownUiFlow();
    n.benchmark().cleanup();
    if (m_created & Created_AnimationToolkit)
        n.shutdownAnimationToolkit();
    if (m_created & Created_PackageListener)
        n.stopContentPackageManager();
    if (m_created & Created_JobScheduler)
        n.shutdownJobScheduler();
    if (m_created & Created_AttributeManager)
        n.destroyAttributeManager();
    delete m_quitTasks;
    m_quitTasks = nullptr;
    if (m_created & Created_FileSystem)
        n.releaseFileSystem();
    m_created = 0;
}

} // namespace km

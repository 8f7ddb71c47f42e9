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
    return m_started;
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

#include "Engine/Game/Application/ServerHost.h"

#include "Engine/Core/Jobs/JobScheduler.h"
#include "Engine/Game/Application/MainWindow.h"
#include "Engine/Game/Time/FrameTimer.h"
#include "Engine/Game/Time/GameTime.h"
#include "Engine/Physics/Kit/HavokMemory.h"
#include "Platform/System/System.h"

namespace km
{

std::atomic<bool> g_serverJobBusy{false};
std::atomic<int32_t> g_serverJobAffinity{1};

namespace
{
// Releases every hold this worker has on the physics kit's thread memory.
void releaseKitThreadMemory()
{
    while (havokThreadSlot() > 0)
        releaseHavokThreadMemory();
}

void exitJobEntry(uintptr_t, uintptr_t, uintptr_t, uintptr_t)
{
    releaseKitThreadMemory();
}

class SystemServerHostServices final : public ServerHostServices
{
public:
    // The resource loader's I/O pump is driven by its own thread until it offers a step.
    void ioPumpStep() override {}
    void sleepMilliseconds(uint32_t ms) override { Platform::sleep(ms, false); }
    void runOneJob() override
    {
        if (g_jobScheduler)
            g_jobScheduler->RunOneJob(1);
    }
    void waitForJob(const Qv::Jobs::JobInstanceHandle& handle) override
    {
        waitForJobDefault(handle);
    }
    void runExitJob() override
    {
        if (!g_jobScheduler)
        {
            releaseKitThreadMemory();
            return;
        }
        Qv::Jobs::JobDeclaration declaration(
            "exitJob", &exitJobEntry, Qv::Jobs::kDefaultJobPriority, g_serverJobAffinity.load());
        Qv::Jobs::JobInstanceHandle job = g_jobScheduler->AddJob(declaration);
        waitForJob(job);
    }
    void releasePhysicsThreadMemory() override { releaseKitThreadMemory(); }
};
} // namespace

ServerHostServices& systemServerHostServices()
{
    static SystemServerHostServices s_services;
    return s_services;
}

ServerHost::ServerHost(ServerFactory& factory, ServerHostServices& services,
                       GameModuleList* modules, ApplicationInfo* info)
    : m_factory(&factory), m_services(&services), m_modules(modules), m_info(info)
{
}

uintptr_t ServerHost::startServer(const void*)
{
    g_serverJobBusy.store(false);
    m_serverStarted = false;
    ServerCreationRecord record;
    record.fileSystem = m_fileSystem;
    record.demo = m_demo;
    record.clientTicksPerSecond = m_clientTicksPerSecond;
    record.modules = m_modules;
    setThreadGameContext(&g_serverRealmContext);
    m_server = m_factory->createServer(record, m_info);
    setThreadGameContext(&g_clientRealmContext);
    return m_server ? m_server->getValue() : 0;
}

void ServerHost::loadServerLevel(const void* levelSetup, uintptr_t argument)
{
    if (m_server)
        m_server->loadLevel(levelSetup, argument);
}

void ServerHost::stopServer()
{
    Server* server = m_server;
    if (server)
        server->requestStop();
    while (server && g_serverJobBusy.load() && !server->isLoadFinished())
    {
        m_services->ioPumpStep();
        m_services->sleepMilliseconds(10);
        m_services->runOneJob();
    }
    g_serverJobBusy.store(false);
    m_services->waitForJob(m_serverJob);
    if (!server)
        return;

    m_serverLock.lock();
    const bool hadLevel = server->hasLevel() && !server->wantsApplicationEnd();
    setThreadGameContext(&g_serverRealmContext);
    const bool steppedAsJob = server->stepsAsJob();
    if (m_modules)
        for (GameModule* module : *m_modules)
            module->onServerDestroying();
    m_factory->destroyServer(server);
    m_server = nullptr;
    setThreadGameContext(&g_clientRealmContext);
    if (m_modules)
        for (GameModule* module : *m_modules)
            module->onServerDestroyed();
    setThreadGameContext(nullptr);
    m_serverLock.unlock();

    if (hadLevel)
    {
        if (steppedAsJob)
            m_services->runExitJob();
        else
            m_services->releasePhysicsThreadMemory();
    }
    m_factory->onServerShutdown();
}

void ServerHost::onServerStarted()
{
    if (m_clientTimer)
        m_clientTimer->start(0);
    if (m_serverTimer)
        m_serverTimer->start(0);
    m_serverStarted = true;
    g_serverJobBusy.store(false);
}

void ServerHost::setPauseFlags(bool on, uint32_t mask)
{
    if (on)
        m_pauseFlags |= mask;
    else
        m_pauseFlags &= ~mask;
}

void ServerHost::setWindowTitle(const char* text)
{
    km::setWindowTitle(text);
}

void ServerHost::setInfoPanel(const StringPair* entries, uint32_t count)
{
    km::setInfoPanel(entries, count);
}

bool ServerHost::isServerIdle() const
{
    return m_server ? m_server->isIdle() : true;
}

void ServerHost::markServerLevels()
{
    if (m_server)
        m_server->markLevels();
}

void ServerHost::requestServerLevelExit()
{
    if (m_server)
        m_server->requestLevelExit();
}

void ServerHost::requestClientWindow()
{
    km::requestClientWindow();
}

void ServerHost::broadcastToModules(uintptr_t value)
{
    if (m_modules)
        for (GameModule* module : *m_modules)
            module->onBroadcast(value);
}

} // namespace km

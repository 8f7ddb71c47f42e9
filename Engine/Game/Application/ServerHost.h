// The application's server host: the client starts, loads, stops and queries the local game
// server through it, and it keeps the pause reasons. Used on the game loop thread; the
// "serverJob" body runs on a worker and holds m_serverLock for its whole step, and stopServer
// takes the same lock before it destroys the server, so no server dies during a job's step.
#pragma once

#include "Engine/Core/Thread/Sync.h"
#include "Engine/Game/Application/GameModule.h"
#include "Engine/Server/Server.h"
#include "External/Qv/Jobs/JobScheduler.h"

#include <atomic>
#include <cstdint>

namespace km
{

class FrameTimer;

// Set while a server loop job runs for a server that is still loading.
extern std::atomic<bool> g_serverJobBusy;
// The affinity of the "serverJob" and "exitJob".
extern std::atomic<int32_t> g_serverJobAffinity;

// What stopServer needs of the system; tests use a fake.
class ServerHostServices
{
public:
    virtual void ioPumpStep() = 0;
    virtual void sleepMilliseconds(uint32_t ms) = 0;
    virtual void runOneJob() = 0;
    virtual void waitForJob(const Qv::Jobs::JobInstanceHandle& handle) = 0;
    // Runs "exitJob" (server job affinity) releasing the physics kit's thread memory on a worker,
    // and waits for it.
    virtual void runExitJob() = 0;
    virtual void releasePhysicsThreadMemory() = 0;

protected:
    ~ServerHostServices() = default;
};

// The I/O-free production services: sleeps, the engine's job scheduler, the physics kit.
ServerHostServices& systemServerHostServices();

class ServerHost
{
public:
    ServerHost(ServerFactory& factory, ServerHostServices& services, GameModuleList* modules,
               ApplicationInfo* info);
    virtual ~ServerHost() = default;

    // Creates the server with the creation record; answers its value (0 without a server).
    virtual uintptr_t startServer(const void* params);
    virtual void loadServerLevel(const void* levelSetup, uintptr_t argument);
    virtual void stopServer();
    virtual void onServerStarted();
    virtual void setPauseFlags(bool on, uint32_t mask);
    virtual bool isPaused() const { return m_pauseFlags != 0; }
    virtual void setWindowTitle(const char* text);
    virtual void setInfoPanel(const StringPair* entries, uint32_t count);
    virtual bool hasServer() const { return m_server != nullptr; }
    virtual bool isServerIdle() const;
    virtual void markServerLevels();
    virtual void requestServerLevelExit();
    virtual void requestClientWindow();
    virtual void broadcastToModules(uintptr_t value);

    // What startServer hands the server and onServerStarted restarts.
    void* m_fileSystem = nullptr;
    void* m_demo = nullptr;
    uint32_t m_clientTicksPerSecond = 30;
    FrameTimer* m_clientTimer = nullptr;
    FrameTimer* m_serverTimer = nullptr;

    Server* m_server = nullptr;
    uint32_t m_pauseFlags = 0;
    bool m_serverStarted = false;
    Qv::Jobs::JobInstanceHandle m_serverJob;
    CriticalSection m_serverLock{"ServerLock"};

private:
    ServerFactory* m_factory;
    ServerHostServices* m_services;
    GameModuleList* m_modules;
    ApplicationInfo* m_info;
};

} // namespace km

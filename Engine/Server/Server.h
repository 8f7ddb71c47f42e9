// What the application's server host calls of the local game server: its creation record, the
// server object's operations and the factory that creates and destroys servers. The server itself
// is not built yet: NullServerFactory creates none, so the host never has a server.
#pragma once

#include <cstdint>

namespace km
{

class ApplicationInfo;

// The record a server is created with.
struct ServerCreationRecord
{
    void* fileSystem = nullptr;
    void* demo = nullptr;
    uint32_t clientTicksPerSecond = 0;
    void* modules = nullptr; // the application's module list
};

class Server
{
public:
    // Asks the server to stop at its next update.
    virtual void requestStop() = 0;
    // Whether a level load the server runs has finished (true when none runs).
    virtual bool isLoadFinished() const = 0;
    virtual bool hasLevel() const = 0;
    // The server's end-the-application flag.
    virtual bool wantsApplicationEnd() const = 0;
    // Whether the server's frames step as the "serverJob" on a worker.
    virtual bool stepsAsJob() const = 0;
    virtual void loadLevel(const void* levelSetup, uintptr_t argument) = 0;
    virtual bool isIdle() const = 0;
    // Marks its current and loading level, and the levels it creates later.
    virtual void markLevels() = 0;
    // Leaves the current level at the next update.
    virtual void requestLevelExit() = 0;
    // The value startServer answers.
    virtual uintptr_t getValue() const = 0;

protected:
    ~Server() = default;
};

class ServerFactory
{
public:
    // The new server, or null when none can be created. The creation also tells the modules
    // (onServerCreated) through the record's module list.
    virtual Server* createServer(const ServerCreationRecord& record, ApplicationInfo* info) = 0;
    virtual void destroyServer(Server* server) = 0;
    // The server side's shutdown hook, after a server was destroyed.
    virtual void onServerShutdown() {}

protected:
    ~ServerFactory() = default;
};

// Creates no server (the game server is not part of this build).
class NullServerFactory final : public ServerFactory
{
public:
    Server* createServer(const ServerCreationRecord&, ApplicationInfo*) override { return nullptr; }
    void destroyServer(Server*) override {}
};

NullServerFactory& nullServerFactory();

} // namespace km

// The game's modules (server module first, client module second) as the application calls them,
// and the information interface the server reaches the application through. Every module
// operation does nothing in the base; modules override what they need.
#pragma once

#include "Engine/Core/Container/String.h"
#include "External/Qv/qvstl/Vector.h"

#include <cstdint>

namespace km
{

struct ServerCreationRecord;

class GameModule
{
public:
    virtual ~GameModule() = default;
    virtual void onStarted() {}
    virtual bool initialise(void*, void*) { return true; }
    virtual void onClientCreated() {}
    virtual void onShuttingDown() {}
    virtual void onModuleEvent(uintptr_t, uintptr_t) {}
    virtual void onServerCreated(const ServerCreationRecord&) {}
    virtual void onServerDestroying() {}
    virtual void onServerDestroyed() {}
    virtual void onBroadcast(uintptr_t) {}
    virtual void update(float) {}
    virtual void onClientFrame(const void*) {}
    virtual void onServerFrame(const void*) {}
    virtual void addModuleName(void*) {}
    virtual void onModuleNotice(uintptr_t) {}
    virtual void onPackageEvent(uintptr_t, uintptr_t) {}
};

using GameModuleList = qvstl::vector<GameModule*>;

class ApplicationInfo
{
public:
    // With no client, the server counts as started at once. Answers true.
    virtual bool ensureServerStarted() = 0;
    virtual void setWindowTitle(const char* text) = 0;
    virtual void setInfoPanelWithVersion(const StringPair* entries, uint32_t count) = 0;

protected:
    ~ApplicationInfo() = default;
};

} // namespace km

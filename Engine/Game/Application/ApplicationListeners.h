// What the application object listens to: the "Core" messages of game creation and of entering
// and leaving the game (the process-wide in-game flag and its generation counter, which the
// client runtime reads), the content package manager's events (handed to every module), and the
// information interface the server reaches the application through.
#pragma once

#include "Engine/Core/Messaging/MessageManager.h"
#include "Engine/Game/Application/GameModule.h"

#include <atomic>
#include <cstdint>

namespace km
{

class ServerHost;

// Set while the player is in game; every change of it increments the generation, published in
// g_inGameGeneration.
extern std::atomic<bool> g_inGame;
extern std::atomic<uint32_t> g_inGameGeneration;

class ApplicationCoreListener final : public MessageListener
{
public:
    void onMessage(const Message& message) override;
    bool m_gameCreated = false;
    bool m_inGame = false;
};

class ApplicationPackageListener
{
public:
    explicit ApplicationPackageListener(GameModuleList* modules) : m_modules(modules) {}
    virtual ~ApplicationPackageListener() = default;
    virtual void onPackageEvent(uintptr_t a, uintptr_t b);
    virtual void onPackageNotice() {}

private:
    GameModuleList* m_modules;
};

class ApplicationInfoSink final : public ApplicationInfo
{
public:
    // clientExists: whether the application has a client (the server then starts on its own).
    ApplicationInfoSink(ServerHost& host, const bool& clientExists)
        : m_host(&host), m_clientExists(&clientExists)
    {
    }
    bool ensureServerStarted() override;
    void setWindowTitle(const char* text) override;
    void setInfoPanelWithVersion(const StringPair* entries, uint32_t count) override;

private:
    ServerHost* m_host;
    const bool* m_clientExists;
};

} // namespace km

// The application's "Core" listener, package listener and information sink.
#include "Engine/Game/Application/ApplicationListeners.h"
#include "Engine/Game/Application/CoreMessages.h"
#include "Engine/Game/Application/ServerHost.h"

#include <gtest/gtest.h>

#include <vector>

using namespace km;

namespace
{

TEST(ApplicationCoreListener, GameCreatedAndTheInGameGeneration)
{
    g_inGame.store(false);
    MessageManager messages;
    ApplicationCoreListener listener;
    messages.registerListener(fieldNameHash("Core"), &listener);

    messages.dispatchMessage(CoreGameCreatedMessage());
    EXPECT_TRUE(listener.m_gameCreated);

    const uint32_t start = g_inGameGeneration.load();
    messages.dispatchMessage(CoreEnteredIngameMessage());
    EXPECT_TRUE(listener.m_inGame);
    EXPECT_TRUE(g_inGame.load());
    EXPECT_EQ(start + 1, g_inGameGeneration.load());
    messages.dispatchMessage(CoreEnteredIngameMessage()); // already in game: no new generation
    EXPECT_EQ(start + 1, g_inGameGeneration.load());
    messages.dispatchMessage(CoreExitIngameMessage());
    EXPECT_FALSE(g_inGame.load());
    EXPECT_EQ(start + 2, g_inGameGeneration.load());
    messages.dispatchMessage(CoreExitIngameMessage()); // not in game: nothing
    EXPECT_EQ(start + 2, g_inGameGeneration.load());
    messages.unregisterListener(fieldNameHash("Core"), &listener);
}

struct PackageModule final : GameModule
{
    void onPackageEvent(uintptr_t a, uintptr_t b) override { events.push_back(a * 10 + b); }
    std::vector<uintptr_t> events;
};

TEST(ApplicationPackageListener, HandsEventsToEveryModule)
{
    PackageModule first, second;
    GameModuleList modules;
    modules.push_back(&first);
    modules.push_back(&second);
    ApplicationPackageListener listener(&modules);
    listener.onPackageEvent(3, 4);
    listener.onPackageNotice();
    EXPECT_EQ(std::vector<uintptr_t>{34}, first.events);
    EXPECT_EQ(std::vector<uintptr_t>{34}, second.events);
}

TEST(ApplicationInfoSink, WithoutAClientTheServerCountsAsStarted)
{
    struct NoServices final : ServerHostServices
    {
        void ioPumpStep() override {}
        void sleepMilliseconds(uint32_t) override {}
        void runOneJob() override {}
        void waitForJob(const Qv::Jobs::JobInstanceHandle&) override {}
        void runExitJob() override {}
        void releasePhysicsThreadMemory() override {}
    } services;
    ServerHost host(nullServerFactory(), services, nullptr, nullptr);
    bool clientExists = true;
    ApplicationInfoSink sink(host, clientExists);
    EXPECT_TRUE(sink.ensureServerStarted());
    EXPECT_FALSE(host.m_serverStarted);
    clientExists = false;
    EXPECT_TRUE(sink.ensureServerStarted());
    EXPECT_TRUE(host.m_serverStarted);
}

} // namespace

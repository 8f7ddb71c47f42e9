#include "Engine/Game/Application/ApplicationListeners.h"

#include "Engine/Core/Reflection/Messages.h"
#include "Engine/Game/Application/MainWindow.h"
#include "Engine/Game/Application/ServerHost.h"

namespace km
{

std::atomic<bool> g_inGame{false};
std::atomic<uint32_t> g_inGameGeneration{0};

namespace
{
uint32_t s_inGameCounter = 0; // game loop thread only
}

void ApplicationCoreListener::onMessage(const Message& message)
{
    const uint32_t type = message.typeHash();
    if (type == fieldNameHash("CoreGameCreatedMessage"))
        m_gameCreated = true;
    else if (type == fieldNameHash("CoreEnteredIngameMessage"))
    {
        m_inGame = true;
        if (!g_inGame.load())
        {
            g_inGame.store(true);
            g_inGameGeneration.store(++s_inGameCounter);
        }
    }
    else if (type == fieldNameHash("CoreExitIngameMessage"))
    {
        if (g_inGame.load())
        {
            g_inGame.store(false);
            g_inGameGeneration.store(++s_inGameCounter);
        }
    }
}

void ApplicationPackageListener::onPackageEvent(uintptr_t a, uintptr_t b)
{
    if (m_modules)
        for (GameModule* module : *m_modules)
            module->onPackageEvent(a, b);
}

bool ApplicationInfoSink::ensureServerStarted()
{
    if (!*m_clientExists)
        m_host->onServerStarted();
    return true;
}

void ApplicationInfoSink::setWindowTitle(const char* text)
{
    km::setWindowTitle(text);
}

void ApplicationInfoSink::setInfoPanelWithVersion(const StringPair* entries, uint32_t count)
{
    km::setInfoPanelWithVersion(entries, count);
}

} // namespace km

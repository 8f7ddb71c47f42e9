#include "Engine/Game/Application/ShellNeighbours.h"

#include "Engine/Core/Settings/Runtime/SettingsManager.h"
#include "Engine/Game/Application/StartupScript.h"
#include "Engine/Game/Time/FrameTimer.h"

namespace km
{

ShellNeighbours::ShellNeighbours(VirtualFileSystem& fileSystem, SettingsManager& settings,
                                 ResourceProviderRegistrar& registrar, const char* userFolderName)
    : m_fileSystem(&fileSystem), m_settings(&settings), m_registrar(&registrar),
      m_userFolderName(userFolderName ? userFolderName : ""), m_demoFiles(fileSystem)
{
}

ShellNeighbours::~ShellNeighbours()
{
    m_userFolders.unmount();
    delete m_providers;
}

void ShellNeighbours::registerResourceProviders()
{
    if (!m_providers)
        m_providers = new GameResourceProviders();
    m_providers->registerAll(*m_registrar);
}

void ShellNeighbours::mountUserFolders()
{
    String documents;
    if (userDocumentsFolder(documents))
        m_userFolders.mount(*m_fileSystem, documents.c_str(), m_userFolderName.c_str());
}

DemoSettings* ShellNeighbours::demoSettings()
{
    return m_settings->findByType<DemoSettings>();
}

GameTimeSettings* ShellNeighbours::gameTimeSettings()
{
    return m_settings->findByType<GameTimeSettings>();
}

void ShellNeighbours::shutdownTerrain()
{
    if (m_providers)
        m_providers->releaseTerrainFactories();
}

void ShellNeighbours::releaseFileSystem()
{
    m_userFolders.unmount();
}

} // namespace km

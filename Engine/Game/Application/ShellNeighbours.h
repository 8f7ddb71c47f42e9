// The neighbours of the application that the shell itself provides: the resource providers and
// terrain factories, the user folders, the demo files and the settings objects the
// initialisation reads. Every other neighbour is still the null stand-in.
#pragma once

#include "Engine/Game/Application/DemoSetup.h"
#include "Engine/Game/Application/GameApplication.h"
#include "Engine/Game/Application/ResourceProviders.h"
#include "Engine/Game/Application/UserFolders.h"

namespace km
{

class SettingsManager;
class VirtualFileSystem;

class ShellNeighbours : public NullApplicationNeighbours
{
public:
    // registrar: where the providers go (the resource manager in the game); userFolderName:
    // the profile folder's name inside the documents folder.
    ShellNeighbours(VirtualFileSystem& fileSystem, SettingsManager& settings,
                    ResourceProviderRegistrar& registrar, const char* userFolderName);
    ~ShellNeighbours() override;

    void registerResourceProviders() override;
    void mountUserFolders() override;
    DemoSettings* demoSettings() override;
    DemoFileProbe& demoFiles() override { return m_demoFiles; }
    GameTimeSettings* gameTimeSettings() override;
    void publishDemo(DemoRecord* record) override { publishDemoRecord(record); }
    void shutdownTerrain() override;
    void releaseFileSystem() override;

    const UserFolders& userFolders() const { return m_userFolders; }

private:
    VirtualFileSystem* m_fileSystem;
    SettingsManager* m_settings;
    ResourceProviderRegistrar* m_registrar;
    String m_userFolderName;
    GameResourceProviders* m_providers = nullptr;
    UserFolders m_userFolders;
    VfsDemoFileProbe m_demoFiles;
};

} // namespace km

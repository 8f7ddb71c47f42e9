// The settings bootstrap: a Lua start-up script that gets the command line as the table
// commandLine, the level's settings partition (settings objects stored in the game data) and
// default settings objects, applied in that order. It also mounts the super-bundles the level,
// the UI and the shared game data live in, since the settings partition is found in them.
//
// The command-line table is a chunk of text. An argument is written between level-2 long
// brackets when that reads back exactly; any other text (one holding the closer, ending in
// "]==", holding a carriage return or starting with a newline) is written as a quoted string of
// decimal escapes, so no argument can end its string early or change any other global.
#pragma once

#include "Engine/Core/Container/String.h"
#include "Engine/Core/Settings/Runtime/SystemSettings.h"
#include "External/Qv/qvstl/Vector.h"

#include <cstdint>

namespace km
{

class ScriptContext;
class SettingsManager;
class VirtualFileSystem;

KM_DECLARE_REFLECTION_MODULE(GameApplication)

// The default settings types the bootstrap registers (fields the game reads so far).
class NetworkSettings : public SystemSettings
{
    KM_REFLECTED_CLASS(NetworkSettings)
};
class DemoSettings : public SystemSettings
{
    KM_REFLECTED_CLASS(DemoSettings)
public:
    CString RecordDemoFileName;
    CString PlaybackDemoFileName;
    CString TimeDemo;
    int32_t ForcedDeltaTickCount = 0;
    bool AllowOverwrite = false;
    bool PauseOnStartup = false;
};
class OrlSettings : public SystemSettings
{
    KM_REFLECTED_CLASS(OrlSettings)
};
class OrlMemorySettings : public SystemSettings
{
    KM_REFLECTED_CLASS(OrlMemorySettings)
};
class TextureStreamingSettings : public SystemSettings
{
    KM_REFLECTED_CLASS(TextureStreamingSettings)
public:
    uint32_t MaxFrameTextureCreateSize = 0;
};
class MeshStreamingSettings : public SystemSettings
{
    KM_REFLECTED_CLASS(MeshStreamingSettings)
};
class VisualTerrainSettings : public SystemSettings
{
    KM_REFLECTED_CLASS(VisualTerrainSettings)
public:
    bool CastPlanarReflectionEnable = false;
};
class TerrainStreamingSettings : public SystemSettings
{
    KM_REFLECTED_CLASS(TerrainStreamingSettings)
};

// Writes the commandLine chunk for arguments 1 to count - 1 (argument 0, the program, is left
// out): "commandLine = {" entries "}".
void buildCommandLineChunk(int32_t argumentCount, const char* const* arguments, String& out);

// What the bootstrap needs of the content system; tests use a fake.
class StartupContent
{
public:
    // SuperBundleManager::mount (name, value 0 or 1 for the second flag).
    virtual void mountSuperBundle(const char* name, bool secondFlag) = 0;
    // Requests the bundle in the static compartment and waits for it.
    virtual void loadBundle(const char* bundleName) = 0;
    // The instances of the partition of that name in the static compartment's database, in
    // order; false when it is not there.
    virtual bool findPartitionInstances(const char* partitionName,
                                        qvstl::vector<DataContainer*>& instances) = 0;

protected:
    ~StartupContent() = default;
};

// The production content: the process's super-bundle manager, the resource manager's static
// compartment (slot 0) and its partition database.
class ResourceStartupContent final : public StartupContent
{
public:
    void mountSuperBundle(const char* name, bool secondFlag) override;
    void loadBundle(const char* bundleName) override;
    bool findPartitionInstances(const char* partitionName,
                                qvstl::vector<DataContainer*>& instances) override;
};

struct StartupScriptInput
{
    int32_t argumentCount = 0;
    const char* const* arguments = nullptr;
    // The option "level" (the fallback when the script sets no "Game.Level").
    const char* levelOption = "default";
    VirtualFileSystem* fileSystem = nullptr;
    SettingsManager* settings = nullptr;
    StartupContent* content = nullptr;
    const char* platformName = "Win32";
};

struct StartupScriptOutput
{
    String errors; // the script errors, one per line
    String level;
    String settingsBundle;
    String settingsPartition;
};

// Runs the bootstrap in context (which becomes the settings manager's value provider and stays
// so); true when the settings are in place.
bool runStartupScript(ScriptContext& context, const StartupScriptInput& input,
                      StartupScriptOutput& output);

} // namespace km

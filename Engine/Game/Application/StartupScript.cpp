#include "Engine/Game/Application/StartupScript.h"
#include "Engine/Physics/Data/PhysicsData.h"

#include "Engine/Core/FileSystem/SuperBundleManager.h"
#include "Engine/Core/Partition/DatabaseLock.h"
#include "Engine/Core/Partition/Partition.h"
#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Core/Resource/ResourceManager.h"
#include "Engine/Core/Script/ScriptContext.h"
#include "Engine/Core/Settings/Runtime/CorePaths.h"
#include "Engine/Core/Settings/Runtime/SettingsManager.h"
#include "Engine/Entity/EntityData.h"
#include "Engine/Game/Application/ShellSettings.h"
#include "Engine/Game/Application/ShellState.h"

#include <cstdio>
#include <cstring>

namespace km
{

KM_CLASS(NetworkSettings, SystemSettings, GameApplication)
KM_CLASS(DemoSettings, SystemSettings, GameApplication,
         KM_FIELD(RecordDemoFileName, "RecordDemoFileName")
             KM_FIELD(PlaybackDemoFileName, "PlaybackDemoFileName") KM_FIELD(TimeDemo, "TimeDemo")
                 KM_FIELD(ForcedDeltaTickCount, "ForcedDeltaTickCount")
                     KM_FIELD(AllowOverwrite, "AllowOverwrite")
                         KM_FIELD(PauseOnStartup, "PauseOnStartup"))
KM_CLASS(OrlSettings, SystemSettings, GameApplication)
KM_CLASS(OrlMemorySettings, SystemSettings, GameApplication)
KM_CLASS(TextureStreamingSettings, SystemSettings, GameApplication,
         KM_FIELD(MaxFrameTextureCreateSize, "MaxFrameTextureCreateSize"))
KM_CLASS(MeshStreamingSettings, SystemSettings, GameApplication)
KM_CLASS(VisualTerrainSettings, SystemSettings, GameApplication,
         KM_FIELD(CastPlanarReflectionEnable, "CastPlanarReflectionEnable"))
KM_CLASS(TerrainStreamingSettings, SystemSettings, GameApplication)

namespace
{

// Whether text reads back unchanged between "[==[" and "]==]": the closer must not occur
// before the end (text + "]==]" has its first closer at the end), Lua drops a newline right
// after the opener and turns carriage returns into newlines.
bool fitsLongBracket(const char* text, size_t length)
{
    if (length > 0 && text[0] == '\n')
        return false;
    if (std::memchr(text, '\r', length))
        return false;
    for (size_t i = 0; i < length; ++i)
    {
        if (text[i] != ']')
            continue;
        // "]==]" inside, or "]==" / "]=" / "]" running into the closer, which is fine only when
        // the closer that follows starts at the end.
        size_t j = i + 1;
        size_t equals = 0;
        while (j < length && text[j] == '=' && equals < 2)
        {
            ++j;
            ++equals;
        }
        if (equals == 2 && (j == length || text[j] == ']'))
            return false;
    }
    return true;
}

// Appends text as a Lua string literal that reads back byte for byte.
void appendLuaString(String& out, const char* text, size_t length)
{
    if (fitsLongBracket(text, length))
    {
        out.append("[==[");
        out.append(text, length);
        out.append("]==]");
        return;
    }
    out.append("\"");
    for (size_t i = 0; i < length; ++i)
    {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == ' ' || c == '-' || c == '_' || c == '/' || c == '.')
        {
            out.push_back(static_cast<char>(c));
            continue;
        }
        char escape[5];
        std::snprintf(escape, sizeof(escape), "\\%03u", unsigned(c));
        out.append(escape);
    }
    out.append("\"");
}

void appendIndexEntry(String& out, int32_t index, const char* argument)
{
    char number[16];
    std::snprintf(number, sizeof(number), "[%d] = ", int(index));
    out.append(number);
    appendLuaString(out, argument, std::strlen(argument));
    out.append(",");
}

void collectError(StartupScriptOutput& output, const String& error)
{
    if (error.empty())
        return;
    output.errors.append(error.c_str());
    output.errors.append("\n");
}

template <class T> T* makeDefault(const char* name)
{
    T* object = new T();
    object->Name.assign(name);
    return object;
}

} // namespace

void ResourceStartupContent::mountSuperBundle(const char* name, bool secondFlag)
{
    if (SuperBundleManager* manager = getSuperBundleManager())
        manager->mount(name, secondFlag ? 1u : 0u, 0);
}

void ResourceStartupContent::loadBundle(const char* bundleName)
{
    ResourceManager* manager = ResourceManager::instance();
    if (!manager)
        return;
    uint32_t handle = 0;
    const char* names[] = {bundleName};
    manager->requestLoad(&handle, 0, names, 1, nullptr, 0, false);
    if (handle != 0)
        manager->waitLoad(handle);
}

bool ResourceStartupContent::findPartitionInstances(const char* partitionName,
                                                    qvstl::vector<DataContainer*>& instances)
{
    ResourceManager* manager = ResourceManager::instance();
    Database* database = manager ? manager->getCompartmentDatabase(0) : nullptr;
    if (!database)
        return false;
    DatabaseLockScope lock;
    DatabasePartition* partition = database->findPartitionByName(partitionName);
    if (!partition)
        return false;
    for (DataContainer* instance : partition->instances())
        instances.push_back(instance);
    return true;
}

void buildCommandLineChunk(int32_t argumentCount, const char* const* arguments, String& out)
{
    out.append("commandLine = {");
    for (int32_t i = 1; i < argumentCount; ++i)
    {
        const char* argument = arguments[i];
        if (argument[0] == '-')
        {
            String name;
            name.append(argument + 1);
            for (char& c : name)
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c - 'A' + 'a');
            out.append("[ ");
            appendLuaString(out, name.c_str(), name.size());
            out.append(" ] = ");
            const char* next = i + 1 < argumentCount ? arguments[i + 1] : nullptr;
            if (next && next[0] != '-')
                appendLuaString(out, next, std::strlen(next));
            else
                out.append("true");
            out.append(",");
        }
        appendIndexEntry(out, i, argument);
    }
    out.append("}");
}

bool runStartupScript(ScriptContext& context, const StartupScriptInput& input,
                      StartupScriptOutput& output)
{
    SettingsManager& settings = input.settings ? *input.settings : getSettingsManager();
    context.setCollectGarbage(false);
    settings.setValueProvider(&context, &scriptSettingsValueProvider);

    String error;
    context.executeString(String("package.path='/data/Scripts/Packages/?.lua'"), &error);
    collectError(output, error);

    String chunk;
    buildCommandLineChunk(input.argumentCount, input.arguments, chunk);
    error.clear();
    context.executeString(chunk, &error);
    collectError(output, error);

    error.clear();
    context.executeFile("Scripts/Game/Startup.lua", true, input.fileSystem, &error);
    collectError(output, error);

    String gameLevel;
    if (context.getGlobal("Game.Level", gameLevel) && gameLevel.size() > 255)
        gameLevel.resize(255);
    const bool scriptSetLevel = !gameLevel.empty();
    output.level.assignCString(
        scriptSetLevel ? gameLevel.c_str() : (input.levelOption ? input.levelOption : "default"));
    String terrain(gameLevel.c_str());
    terrain.append("_Terrain");
    output.settingsBundle.assignCString(output.level.c_str());
    output.settingsBundle.append("_Settings_");
    output.settingsBundle.append(input.platformName);
    output.settingsPartition.assignCString(output.level.c_str());
    output.settingsPartition.append("/Settings_");
    output.settingsPartition.append(input.platformName);

    StartupContent* content = input.content;
    if (content)
    {
        content->mountSuperBundle(gameLevel.c_str(), false);
        content->mountSuperBundle(terrain.c_str(), true);
        for (const char* name : {"UI", "Globals", "_k9/GameConfigurations/VrkGame", "Chunks0",
                                 "Chunks1", "Chunks2", "ChunksAudio"})
            content->mountSuperBundle(name, false);
        content->loadBundle(output.settingsBundle.c_str());
    }

    qvstl::vector<DataContainer*> instances;
    if (!content || !content->findPartitionInstances(output.settingsPartition.c_str(), instances))
    {
        std::printf("Failed to find settings partition %s in static compartment \n",
                    output.settingsPartition.c_str());
        return false;
    }
    for (DataContainer* instance : instances)
    {
        if (g_quitting.load() != 0)
            return false;
        if (!instance || !instance->getType()->isKindOf(&SystemSettings::s_typeInfo))
            continue;
        const auto* named = static_cast<const SystemSettings*>(instance);
        if (named->Name.c_str()[0] == '\0')
            continue;
        DataContainer* copy = instance->clone(nullptr, nullptr, true);
        if (copy)
            settings.addSettings(named->Name.c_str(), copy);
    }

    settings.addSettings("Network", makeDefault<NetworkSettings>("Network"));
    settings.addSettings("Demo", makeDefault<DemoSettings>("Demo"));
    // The physics settings are the physics data module's records (they carry no name).
    settings.addSettings("Physics", new PhysicsSettings());
    settings.addSettings("PhysicsDebug", new PhysicsDebugSettings());
    settings.addSettings("PhysicsRender", new PhysicsRenderSettings());
    settings.addSettings("Orl", makeDefault<OrlSettings>("Orl"));
    settings.addSettings("OrlMemory", makeDefault<OrlMemorySettings>("OrlMemory"));
    settings.addSettings("Entity", new EntitySettings());
    TextureStreamingSettings* textures = makeDefault<TextureStreamingSettings>("TextureStreaming");
    textures->MaxFrameTextureCreateSize = 2048;
    settings.addSettings("TextureStreaming", textures);
    settings.addSettings("MeshStreaming", makeDefault<MeshStreamingSettings>("MeshStreaming"));
    GameRenderSettings* render = makeDefault<GameRenderSettings>("Render");
    render->DrawFps = false;
    settings.addSettings("Render", render);
    VisualTerrainSettings* terrainSettings = makeDefault<VisualTerrainSettings>("VisualTerrain");
    terrainSettings->CastPlanarReflectionEnable = true;
    settings.addSettings("VisualTerrain", terrainSettings);
    settings.addSettings("TerrainStreaming",
                         makeDefault<TerrainStreamingSettings>("TerrainStreaming"));

    settings.applyAll();
    context.setCollectGarbage(true);
    return true;
}

} // namespace km

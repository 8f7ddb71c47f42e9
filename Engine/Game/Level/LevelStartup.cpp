#include "Engine/Game/Level/LevelStartup.h"

#include "Engine/Core/FileSystem/SuperBundleManager.h"
#include "Engine/Core/Memory/QuitFlag.h"
#include "Engine/Core/Resource/ResourceManager.h"
#include "Engine/Core/Settings/Runtime/CorePaths.h"
#include "Engine/Core/Text/TextUtil.h"
#include "Engine/Core/Thread/Sync.h"
#include "Engine/Core/Thread/Thread.h"
#include "Engine/Game/Level/Level.h"
#include "Engine/Game/Level/LoadProgress.h"
#include "Engine/Render/Mesh/MeshManager.h"
#include "Engine/Render/Shader/ShaderSystem.h"
#include "Engine/Render/Texture/TextureManager.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace km
{

KM_CLASS(MemoryLevelDescriptionComponent, DataContainer, GameLevel, )
KM_CLASS(LevelDescriptionAsset, DataContainer, GameLevel,
         KM_FIELD(m_levelName, "LevelName") KM_FIELD(m_isTerrainLevel, "IsTerrainLevel")
             KM_FIELD(m_freeStreamingEnableWin32, "FreeStreamingEnableWin32")
                 KM_FIELD(m_components, "Components"))
KM_CLASS(LevelReportingAsset, DataContainer, GameLevel, KM_FIELD(m_builtLevels, "BuiltLevels"))

namespace
{

class ResourceManagerBundles final : public LevelBundleRequests
{
public:
    bool loadAndWait(const char* const* names, uint32_t count, uint32_t compartment) override
    {
        ResourceManager* manager = ResourceManager::instance();
        if (!manager)
            return false;
        uint32_t handle = 0;
        manager->requestLoad(&handle, int32_t(compartment), names, count, nullptr, 0, false);
        return handle != 0 && manager->waitLoad(handle);
    }
};

ResourceManagerBundles s_resourceBundles;
std::atomic<const LevelStartupServices*> s_services{nullptr};

// What one realm has mounted.
struct MountedSuperBundles
{
    String levelName;
    String terrainName;
    bool ui = false;
};

CriticalSection s_mountLock;
MountedSuperBundles s_mounted[2];

} // namespace

LevelStartupServices defaultLevelStartupServices()
{
    LevelStartupServices services;
    services.superBundles = getSuperBundleManager();
    services.bundles = &s_resourceBundles;
    services.texturePool = g_textureStreamingManager;
    services.meshPool = g_meshStreamingManager;
    services.hasShaderSystem = g_shaderSystem != nullptr;
    return services;
}

void setLevelStartupServices(const LevelStartupServices* services)
{
    s_services = services;
}

LevelStartupServices levelStartupServices()
{
    // A copy: both loading threads may ask at once.
    const LevelStartupServices* installed = s_services.load();
    return installed ? *installed : defaultLevelStartupServices();
}

uint64_t texturePoolBytes(const TextureStreamingSettings& settings)
{
    const int64_t kilobytes = int64_t(settings.PoolSize) - int64_t(settings.PoolHeadroomSize);
    return kilobytes > 0 ? uint64_t(kilobytes) * 1024u : 0u;
}

String mountedLevelNameOf(uint32_t realm)
{
    s_mountLock.lock();
    String name(realm < 2 ? s_mounted[realm].levelName.c_str() : "");
    s_mountLock.unlock();
    return name;
}

void resetMountedSuperBundles()
{
    s_mountLock.lock();
    for (MountedSuperBundles& mounted : s_mounted)
        mounted = MountedSuperBundles();
    s_mountLock.unlock();
}

void dumpStreamingPoolsWhenAsked()
{
    const LevelStartupServices services = levelStartupServices();
    if (services.texturePool && services.texturePool->dumpsPoolOnForceLoadNotFitting())
        services.texturePool->dumpPool();
    if (services.meshPool && services.meshPool->dumpsPoolOnForceLoadNotFitting())
        services.meshPool->dumpPool();
}

void Level::applyLevelStreamingMemory()
{
    const LevelStartupServices& services = levelStartupServices();
    if (!services.texturePool && !services.meshPool)
        return;
    bool freeStreaming = true;
    bool terrainLevel = false;
    DataContainer* report =
        m_partitions ? m_partitions->findPrimaryInstance(0, "LevelListReport") : nullptr;
    if (report && report->getType()->isKindOf(&LevelReportingAsset::s_typeInfo))
    {
        // The last matching entry wins.
        for (LevelDescriptionAsset* entry :
             static_cast<LevelReportingAsset*>(report)->m_builtLevels)
        {
            if (!entry || !equalsNoCase(entry->m_levelName.c_str(), m_setup.Name.c_str()))
                continue;
            freeStreaming = entry->m_freeStreamingEnableWin32;
            terrainLevel = entry->m_isTerrainLevel;
        }
    }
    freeStreaming = freeStreaming || services.forceFreeStreaming;

    if (services.terrain)
    {
        services.terrain->resetLevelState();
        if (terrainLevel)
            services.terrain->recreateLevelAllocators();
    }
    if (services.meshPool)
        services.meshPool->setForceLoadNotFitCallback(&dumpStreamingPoolsWhenAsked);
    if (services.texturePool)
        services.texturePool->setForceLoadNotFitCallback(&dumpStreamingPoolsWhenAsked);
    const uint64_t textureBytes =
        services.textureSettings ? texturePoolBytes(*services.textureSettings) : 0;
    if (services.meshSettings)
    {
        services.meshSettings->DynamicLoadingEnable = freeStreaming;
        services.meshSettings->PushBasedLoadingEnable = !freeStreaming;
    }
    if (services.textureSettings)
    {
        services.textureSettings->DynamicLoadingEnable = freeStreaming;
        services.textureSettings->PushBasedLoadingEnable = !freeStreaming;
    }

    // A manager refuses while its old pool still holds data; wait for it, but not past a quit.
    bool texturePending = services.texturePool != nullptr;
    bool meshPending = services.meshPool != nullptr;
    while (true)
    {
        if (texturePending && services.texturePool->recreatePool(textureBytes))
            texturePending = false;
        if (meshPending && services.meshPool->recreatePool(0))
            meshPending = false;
        if (!texturePending && !meshPending)
            return;
        if (g_quitFlag.load() != 0)
            return;
        threadSleep(services.retrySleepMs);
    }
}

bool Level::mountSuperBundle(LoadProgress* progress, bool loadLevelBundles, bool skipUiSuperBundle)
{
    applyLevelStreamingMemory();
    const LevelStartupServices& services = levelStartupServices();
    const char* levelName = m_setup.Name.c_str();
    String terrainName(levelName);
    terrainName.appendCString("_Terrain");

    if (services.superBundles)
    {
        const uint32_t realm = m_realm < 2 ? m_realm : 1;
        s_mountLock.lock();
        MountedSuperBundles& mounted = s_mounted[realm];
        if (std::strcmp(mounted.levelName.c_str(), levelName) != 0)
        {
            // Each mount of this realm is paired with one unmount.
            if (!mounted.levelName.empty())
            {
                services.superBundles->unmount(mounted.levelName.c_str());
                services.superBundles->unmount(mounted.terrainName.c_str());
            }
            mounted.levelName = levelName;
            mounted.terrainName = terrainName.c_str();
            services.superBundles->mount(levelName, 0, 0);
            services.superBundles->mount(terrainName.c_str(), 0, 0);
        }
        if (!skipUiSuperBundle && !mounted.ui)
        {
            services.superBundles->mount("UI", 0, 0);
            mounted.ui = true;
        }
        s_mountLock.unlock();
    }

    if (loadLevelBundles && services.bundles)
    {
        const char* names[1] = {levelName};
        if (!services.bundles->loadAndWait(names, 1, kLevelCompartment))
            return false;
    }
    if (g_quitFlag.load() != 0)
        return false;
    if (Thread* thread = currentThread())
        if (thread->stopRequested())
            return false;

    if (services.hasShaderSystem && loadLevelBundles)
    {
        if (progress)
            progress->reportStep("Loading shaders");
        String shaderDbName(levelName);
        shaderDbName.appendCString("/ShaderDb");
        ResourceRef reference;
        reference.assignByName(int32_t(kLevelCompartment), shaderDbName.c_str());
        m_shaderDatabases.pushBack(reference);
    }
    lookUpRoot();
    return true;
}

} // namespace km

// Level resource start-up: what makes a level's content reachable before its entities are
// created. Level::mountSuperBundle mounts the level's super-bundles, sizes the streaming pools
// from the level list report, loads the level bundle into compartment 3, references the level's
// shader database and looks the root up; it runs on the loading thread of its realm
// ("ClientLoad" or "ServerLoad").
//
// Each realm keeps its own record of the super-bundles it mounted, under one lock: a realm
// mounts a level's pair once and unmounts it once, when it mounts a level of another name, so
// the client and server loads never unmount each other's bundles and mount counts do not grow
// with repeated loads of one level.
#pragma once

#include "Engine/Core/Container/String.h"
#include "Engine/Core/Reflection/DataContainer.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"
#include "Engine/Game/Level/LevelData.h"

#include <cstdint>

namespace km
{

class MeshStreamingManager;
class SuperBundleManager;
class TextureStreamingManager;

// The level list report (the partition "LevelListReport" in compartment 0).
class MemoryLevelDescriptionComponent : public DataContainer
{
    KM_REFLECTED_CLASS(MemoryLevelDescriptionComponent)
};

class LevelDescriptionAsset : public DataContainer
{
    KM_REFLECTED_CLASS(LevelDescriptionAsset)
public:
    CString m_levelName;
    bool m_isTerrainLevel = false;
    bool m_freeStreamingEnableWin32 = true;
    RefArray<DataContainer> m_components;
};

class LevelReportingAsset : public DataContainer
{
    KM_REFLECTED_CLASS(LevelReportingAsset)
public:
    RefArray<LevelDescriptionAsset> m_builtLevels;
};

// The streaming settings the start-up reads and writes (plain records until reflected).
struct TextureStreamingSettings
{
    int32_t PoolSize = 0;         // KB
    int32_t PoolHeadroomSize = 0; // KB
    bool DynamicLoadingEnable = true;
    bool PushBasedLoadingEnable = false;
};

struct MeshStreamingSettings
{
    bool DynamicLoadingEnable = true;
    bool PushBasedLoadingEnable = false;
};

// The terrain system's per-level state.
class TerrainLevelState
{
public:
    virtual ~TerrainLevelState() = default;
    virtual void resetLevelState() = 0;
    virtual void recreateLevelAllocators() = 0;
};

// Loads bundles into a compartment and waits (the resource manager in the game).
class LevelBundleRequests
{
public:
    virtual ~LevelBundleRequests() = default;
    virtual bool loadAndWait(const char* const* names, uint32_t count, uint32_t compartment) = 0;
};

// What the start-up reaches. Absent members are systems that do not exist in this process:
// no streaming manager means no pool to re-create, no terrain means nothing to reset.
struct LevelStartupServices
{
    SuperBundleManager* superBundles = nullptr;
    LevelBundleRequests* bundles = nullptr;
    TextureStreamingManager* texturePool = nullptr;
    MeshStreamingManager* meshPool = nullptr;
    TerrainLevelState* terrain = nullptr;
    TextureStreamingSettings* textureSettings = nullptr;
    MeshStreamingSettings* meshSettings = nullptr;
    bool forceFreeStreaming = false; // GameSettings.ForceFreeStreaming
    // Whether a shader system exists (only a client that renders has one).
    bool hasShaderSystem = false;
    // Pool re-creation waits this long between tries.
    uint32_t retrySleepMs = 5;
};

// The services of the running process: the super-bundle manager, the resource manager, the
// installed texture and mesh streaming managers and whether the shader system exists. Terrain
// and the streaming settings are absent until they land.
LevelStartupServices defaultLevelStartupServices();
// What the start-up of the last level used; tests install fakes.
void setLevelStartupServices(const LevelStartupServices* services);
LevelStartupServices levelStartupServices();

// The new texture pool size in bytes: (PoolSize - PoolHeadroomSize) KB, never below 0.
uint64_t texturePoolBytes(const TextureStreamingSettings& settings);

// For tests: the names a realm (0 client, 1 server) has mounted; empty when none.
String mountedLevelNameOf(uint32_t realm);
// Forgets every realm's mounted names (tests).
void resetMountedSuperBundles();

} // namespace km

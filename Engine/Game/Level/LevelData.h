// The data a level is made of as the level code reads it: the sub-world reference that places a
// sub-level (its bundle name, inclusion settings and auto-load flag), the sub-world and world
// data, and the level's root data with its blueprint bundle preload lists. The inclusion
// settings and preload lists are plain records until the reflection code describes them.
#pragma once

#include "Engine/Core/Container/Array.h"
#include "Engine/Core/Container/String.h"
#include "Engine/Entity/BlueprintData.h"
#include "Engine/Entity/MaterialGrid.h"
#include "Engine/Game/Level/LevelSetup.h"

namespace km
{

KM_DECLARE_REFLECTION_MODULE(GameLevel)

class SubWorldReferenceObjectData : public ReferenceObjectData
{
    KM_REFLECTED_CLASS(SubWorldReferenceObjectData)
public:
    CString m_bundleName;
    bool m_autoLoad = true;
    // Null: accepted by every set of inclusion choices.
    SubWorldInclusionSettings* m_inclusionSettings = nullptr;
};

class SubWorldData : public SpatialPrefabBlueprint
{
    KM_REFLECTED_CLASS(SubWorldData)
public:
    RefPtr<RegistryContainer> m_registryContainer;
};

class WorldData : public SubWorldData
{
    KM_REFLECTED_CLASS(WorldData)
public:
    RefPtr<MaterialGridData> m_runtimeMaterialGrid;
};

struct SubLevelPreloadInfo
{
    CString SubLevelBundlePath;
    Array<CString> PreloadedBlueprintBundles;
};

struct LevelPreloadInfo
{
    Array<CString> PreloadedBlueprintBundles;
    Array<SubLevelPreloadInfo> SubLevelPreloadInfoMap;
};

class LevelData : public WorldData
{
    KM_REFLECTED_CLASS(LevelData)
public:
    LevelPreloadInfo m_preloadInfo;
};

} // namespace km

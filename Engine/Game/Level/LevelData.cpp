#include "Engine/Game/Level/LevelData.h"

#include "Engine/Core/Reflection/ReflectionMacros.h"

namespace km
{

KM_REFLECTION_MODULE(GameLevel)

KM_CLASS(SubWorldReferenceObjectData, ReferenceObjectData, GameLevel,
         KM_FIELD(m_bundleName, "BundleName") KM_FIELD(m_autoLoad, "AutoLoad"))
KM_CLASS(SubWorldData, SpatialPrefabBlueprint, GameLevel,
         KM_FIELD(m_registryContainer, "RegistryContainer"))
KM_CLASS(WorldData, SubWorldData, GameLevel, KM_FIELD(m_runtimeMaterialGrid, "RuntimeMaterialGrid"))
KM_CLASS(LevelData, WorldData, GameLevel, )

} // namespace km

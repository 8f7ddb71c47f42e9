// The mesh manager slots and the "Mesh" settings' reflection.
#include "Engine/Render/Mesh/MeshManager.h"

#include "Engine/Core/Reflection/TypeInfo.h"

namespace km
{

KM_REFLECTION_MODULE(RenderMesh)

KM_CLASS(MeshSettings, DataContainer, RenderMesh,
         KM_FIELD(OverrideShadersShaderName, "OverrideShadersShaderName")
             KM_FIELD(OverrideShadersMeshName, "OverrideShadersMeshName")
                 KM_FIELD(ForceLod, "ForceLod") KM_FIELD(GlobalLodScale, "GlobalLodScale")
                     KM_FIELD(LoadingEnabled, "LoadingEnabled"))

MeshManager* g_meshManager = nullptr;
MeshStreamingManager* g_meshStreamingManager = nullptr;
MeshVariationManager* g_meshVariationManager = nullptr;

MeshSettings* createMeshSettings()
{
    TypeInfo::initializeAll();
    return static_cast<MeshSettings*>(
        MeshSettings::s_typeInfo.createInstance(true, false, nullptr, nullptr));
}

} // namespace km

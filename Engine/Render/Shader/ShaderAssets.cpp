// The reflection of the shader assets.
#include "Engine/Render/Shader/ShaderAssets.h"

#include "Engine/Core/Reflection/TypeInfo.h"

namespace km
{

KM_CLASS(SurfaceShaderBaseAsset, Asset, RenderShader)
KM_CLASS(ShaderGraph, SurfaceShaderBaseAsset, RenderShader,
         KM_FIELD(MaxSubMaterialCount, "MaxSubMaterialCount")
             KM_FIELD(GammaCorrectionEnable, "GammaCorrectionEnable"))
KM_CLASS(SurfaceShaderInstanceData, DataContainer, RenderShader, KM_FIELD(Shader, "Shader"))
KM_CLASS(VertexShaderFragmentAsset, Asset, RenderShader,
         KM_FIELD(SourceFile, "SourceFile") KM_FIELD(Function, "Function"))
KM_CLASS(ShaderDatabaseAsset, Asset, RenderShader, KM_FIELD(LevelName, "LevelName"))

} // namespace km

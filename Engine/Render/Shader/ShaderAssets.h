// The reflected shader data that content authors edit: surface shader assets (shader graphs),
// a material's surface shader instance data, vertex shader fragments and the per-level shader
// database asset. Their parameter values are the types of ShaderTypes.h.
//
// Entry points: SurfaceShaderBaseAsset, ShaderGraph, SurfaceShaderInstanceData,
// VertexShaderFragmentAsset, ShaderDatabaseAsset.
#pragma once

#include "Engine/Core/Container/String.h"
#include "Engine/Core/Reflection/Asset.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"

#include <cstdint>

namespace km
{

KM_DECLARE_REFLECTION_MODULE(RenderShader)

class SurfaceShaderBaseAsset : public Asset
{
    KM_REFLECTED_CLASS(SurfaceShaderBaseAsset)
};

class ShaderGraph : public SurfaceShaderBaseAsset
{
    KM_REFLECTED_CLASS(ShaderGraph)
public:
    uint32_t MaxSubMaterialCount = 0;
    bool GammaCorrectionEnable = false;
};

class SurfaceShaderInstanceData : public DataContainer
{
    KM_REFLECTED_CLASS(SurfaceShaderInstanceData)
public:
    SurfaceShaderBaseAsset* Shader = nullptr;
};

class VertexShaderFragmentAsset : public Asset
{
    KM_REFLECTED_CLASS(VertexShaderFragmentAsset)
public:
    CString SourceFile; // a file name
    CString Function;
};

class ShaderDatabaseAsset : public Asset
{
    KM_REFLECTED_CLASS(ShaderDatabaseAsset)
public:
    CString LevelName;
};

} // namespace km

// Shader reflection over a DXBC container, shaped like the compiler's D3DReflect: the shader's
// description, its resource bindings, constant buffers ("$Globals" among them) with their
// variables, and its input signature.
//
// As in the original, asking for a constant buffer or variable that does not exist answers a
// stand-in object whose GetDesc fails with E_FAIL, so calls can be chained without checks.
//
// Entry points: D3DReflect and the reflection interfaces.
#pragma once

#include "Platform/Graphics/Unknown.h"

#include <cstddef>
#include <cstdint>

namespace Platform
{
struct D3D11_SHADER_DESC
{
    uint32_t Version; // program kind << 16 | major << 4 | minor
    const char* Creator;
    uint32_t Flags;
    uint32_t ConstantBuffers;
    uint32_t BoundResources;
    uint32_t InputParameters;
};

struct D3D11_SHADER_BUFFER_DESC
{
    const char* Name;
    uint32_t Type;
    uint32_t Variables;
    uint32_t Size;
    uint32_t uFlags;
};

struct D3D11_SHADER_VARIABLE_DESC
{
    const char* Name;
    uint32_t StartOffset;
    uint32_t Size;
    uint32_t uFlags;
    const void* DefaultValue;
};

struct D3D11_SHADER_TYPE_DESC
{
    uint32_t Class;
    uint32_t Type;
    uint32_t Rows;
    uint32_t Columns;
    uint32_t Elements;
};

struct D3D11_SHADER_INPUT_BIND_DESC
{
    const char* Name;
    uint32_t Type;
    uint32_t BindPoint;
    uint32_t BindCount;
    uint32_t uFlags;
    uint32_t ReturnType;
    uint32_t Dimension;
    uint32_t NumSamples;
};

struct D3D11_SIGNATURE_PARAMETER_DESC
{
    const char* SemanticName;
    uint32_t SemanticIndex;
    uint32_t Register;
    uint32_t SystemValueType;
    uint32_t ComponentType;
    uint8_t Mask;
    uint8_t ReadWriteMask;
};

class ID3D11ShaderReflectionVariable
{
public:
    virtual HRESULT GetDesc(D3D11_SHADER_VARIABLE_DESC* desc) = 0;
    virtual HRESULT GetTypeDesc(D3D11_SHADER_TYPE_DESC* desc) = 0;

protected:
    ~ID3D11ShaderReflectionVariable() = default;
};

class ID3D11ShaderReflectionConstantBuffer
{
public:
    virtual HRESULT GetDesc(D3D11_SHADER_BUFFER_DESC* desc) = 0;
    virtual ID3D11ShaderReflectionVariable* GetVariableByIndex(uint32_t index) = 0;
    virtual ID3D11ShaderReflectionVariable* GetVariableByName(const char* name) = 0;

protected:
    ~ID3D11ShaderReflectionConstantBuffer() = default;
};

class ID3D11ShaderReflection : public IUnknown
{
public:
    virtual HRESULT GetDesc(D3D11_SHADER_DESC* desc) = 0;
    virtual ID3D11ShaderReflectionConstantBuffer* GetConstantBufferByIndex(uint32_t index) = 0;
    virtual ID3D11ShaderReflectionConstantBuffer* GetConstantBufferByName(const char* name) = 0;
    virtual HRESULT GetResourceBindingDesc(uint32_t index, D3D11_SHADER_INPUT_BIND_DESC* desc) = 0;
    virtual HRESULT GetResourceBindingDescByName(const char* name,
                                                 D3D11_SHADER_INPUT_BIND_DESC* desc) = 0;
    virtual HRESULT GetInputParameterDesc(uint32_t index, D3D11_SIGNATURE_PARAMETER_DESC* desc) = 0;
    // Searches the variables of every constant buffer.
    virtual ID3D11ShaderReflectionVariable* GetVariableByName(const char* name) = 0;
};

// Reads the container; E_INVALIDARG for malformed bytecode or a container without RDEF,
// E_POINTER for a null result pointer. The reflection keeps its own copy of what it read.
HRESULT D3DReflect(const void* data, size_t size, ID3D11ShaderReflection** reflector);
} // namespace Platform

// The reflection objects: one ShaderReflectionImpl owns the parsed description; its constant
// buffer and variable objects live inside it and die with it.
#include "Platform/Graphics/ShaderReflection.h"

#include "Platform/Graphics/Dxbc.h"

#include <memory>
#include <new>

namespace Platform
{
namespace
{
class VariableImpl final : public ID3D11ShaderReflectionVariable
{
public:
    const DxbcVariable* variable = nullptr;

    HRESULT GetDesc(D3D11_SHADER_VARIABLE_DESC* desc) override
    {
        if (!variable || !desc)
        {
            return E_FAIL;
        }
        *desc = {variable->name.c_str(), variable->startOffset, variable->size, variable->flags,
                 nullptr};
        return S_OK;
    }
    HRESULT GetTypeDesc(D3D11_SHADER_TYPE_DESC* desc) override
    {
        if (!variable || !desc)
        {
            return E_FAIL;
        }
        *desc = {variable->typeClass, variable->type, variable->rows, variable->columns,
                 variable->elements};
        return S_OK;
    }
};

class ConstantBufferImpl final : public ID3D11ShaderReflectionConstantBuffer
{
public:
    const DxbcConstantBuffer* buffer = nullptr;
    std::vector<VariableImpl> variables;
    VariableImpl* invalidVariable = nullptr;

    HRESULT GetDesc(D3D11_SHADER_BUFFER_DESC* desc) override
    {
        if (!buffer || !desc)
        {
            return E_FAIL;
        }
        *desc = {buffer->name.c_str(), buffer->type, uint32_t(buffer->variables.size()),
                 buffer->size, buffer->flags};
        return S_OK;
    }
    ID3D11ShaderReflectionVariable* GetVariableByIndex(uint32_t index) override
    {
        return index < variables.size() ? &variables[index] : invalidVariable;
    }
    ID3D11ShaderReflectionVariable* GetVariableByName(const char* name) override
    {
        for (VariableImpl& v : variables)
        {
            if (name && v.variable->name == name)
            {
                return &v;
            }
        }
        return invalidVariable;
    }
};

class ShaderReflectionImpl final : public RefCountedObject<ID3D11ShaderReflection>
{
public:
    explicit ShaderReflectionImpl(DxbcShader shader) : m_shader(std::move(shader))
    {
        m_invalidBuffer.invalidVariable = &m_invalidVariable;
        m_buffers.resize(m_shader.constantBuffers.size());
        for (size_t i = 0; i < m_buffers.size(); ++i)
        {
            ConstantBufferImpl& b = m_buffers[i];
            b.buffer = &m_shader.constantBuffers[i];
            b.invalidVariable = &m_invalidVariable;
            b.variables.resize(b.buffer->variables.size());
            for (size_t j = 0; j < b.variables.size(); ++j)
            {
                b.variables[j].variable = &b.buffer->variables[j];
            }
        }
    }

    HRESULT GetDesc(D3D11_SHADER_DESC* desc) override
    {
        if (!desc)
        {
            return E_INVALIDARG;
        }
        *desc = {m_shader.stage << 16 | uint32_t(m_shader.major) << 4 | m_shader.minor,
                 m_shader.creator.c_str(),
                 0,
                 uint32_t(m_shader.constantBuffers.size()),
                 uint32_t(m_shader.bindings.size()),
                 uint32_t(m_shader.inputs.size())};
        return S_OK;
    }
    ID3D11ShaderReflectionConstantBuffer* GetConstantBufferByIndex(uint32_t index) override
    {
        return index < m_buffers.size() ? &m_buffers[index] : &m_invalidBuffer;
    }
    ID3D11ShaderReflectionConstantBuffer* GetConstantBufferByName(const char* name) override
    {
        for (ConstantBufferImpl& b : m_buffers)
        {
            if (name && b.buffer->name == name)
            {
                return &b;
            }
        }
        return &m_invalidBuffer;
    }
    HRESULT GetResourceBindingDesc(uint32_t index, D3D11_SHADER_INPUT_BIND_DESC* desc) override
    {
        if (!desc || index >= m_shader.bindings.size())
        {
            return E_INVALIDARG;
        }
        fill(m_shader.bindings[index], desc);
        return S_OK;
    }
    HRESULT GetResourceBindingDescByName(const char* name,
                                         D3D11_SHADER_INPUT_BIND_DESC* desc) override
    {
        for (const DxbcBinding& b : m_shader.bindings)
        {
            if (name && desc && b.name == name)
            {
                fill(b, desc);
                return S_OK;
            }
        }
        return E_INVALIDARG;
    }
    HRESULT GetInputParameterDesc(uint32_t index, D3D11_SIGNATURE_PARAMETER_DESC* desc) override
    {
        if (!desc || index >= m_shader.inputs.size())
        {
            return E_INVALIDARG;
        }
        const DxbcSignatureElement& e = m_shader.inputs[index];
        *desc = {e.semanticName.c_str(), e.semanticIndex, e.registerIndex, e.systemValue,
                 e.componentType,        e.mask,          e.readWriteMask};
        return S_OK;
    }
    ID3D11ShaderReflectionVariable* GetVariableByName(const char* name) override
    {
        for (ConstantBufferImpl& b : m_buffers)
        {
            ID3D11ShaderReflectionVariable* v = b.GetVariableByName(name);
            if (v != &m_invalidVariable)
            {
                return v;
            }
        }
        return &m_invalidVariable;
    }

private:
    static void fill(const DxbcBinding& b, D3D11_SHADER_INPUT_BIND_DESC* desc)
    {
        *desc = {b.name.c_str(), b.type,       b.bindPoint, b.bindCount,
                 b.flags,        b.returnType, b.dimension, b.numSamples};
    }

    DxbcShader m_shader;
    std::vector<ConstantBufferImpl> m_buffers;
    ConstantBufferImpl m_invalidBuffer;
    VariableImpl m_invalidVariable;
};
} // namespace

HRESULT D3DReflect(const void* data, size_t size, ID3D11ShaderReflection** reflector)
{
    if (!reflector)
    {
        return E_POINTER;
    }
    *reflector = nullptr;
    DxbcShader shader;
    if (!parseDxbc(data, size, shader) || !shader.hasReflection)
    {
        return E_INVALIDARG;
    }
    ShaderReflectionImpl* impl = new (std::nothrow) ShaderReflectionImpl(std::move(shader));
    if (!impl)
    {
        return E_OUTOFMEMORY;
    }
    *reflector = impl;
    return S_OK;
}
} // namespace Platform

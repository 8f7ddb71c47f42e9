// Reads arbitrary bytes as a shader container, then reflects it.
#include "Platform/Graphics/Dxbc.h"
#include "Platform/Graphics/ShaderReflection.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Platform::DxbcShader shader;
    if (Platform::parseDxbc(data, size, shader))
    {
        const std::vector<uint8_t> again = Platform::writeDxbc(shader);
        Platform::DxbcShader reread;
        if (!Platform::parseDxbc(again.data(), again.size(), reread))
        {
            __builtin_trap(); // what the writer makes must read back
        }
    }
    Platform::ID3D11ShaderReflection* reflection = nullptr;
    if (Platform::D3DReflect(data, size, &reflection) == Platform::S_OK)
    {
        Platform::D3D11_SHADER_DESC desc;
        reflection->GetDesc(&desc);
        reflection->Release();
    }
    return 0;
}

// Hands arbitrary bytes to shader and input layout creation, as content would.
#include "Platform/Graphics/StandInDevice.h"

#include <cstddef>
#include <cstdint>

namespace
{
Platform::ID3D11Device* device()
{
    static Platform::ID3D11Device* s_device = []
    {
        Platform::ID3D11Device* d = nullptr;
        Platform::D3D11CreateDevice(nullptr, Platform::D3D_DRIVER_TYPE_HARDWARE, nullptr, 0,
                                    nullptr, 0, Platform::D3D11_SDK_VERSION, &d, nullptr, nullptr);
        return d;
    }();
    return s_device;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Platform;
    ID3D11Device* d = device();
    ID3D11VertexShader* vs = nullptr;
    if (d->CreateVertexShader(data, size, nullptr, &vs) == S_OK)
    {
        vs->Release();
    }
    ID3D11PixelShader* ps = nullptr;
    if (d->CreatePixelShader(data, size, nullptr, &ps) == S_OK)
    {
        ps->Release();
    }
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    ID3D11InputLayout* layout = nullptr;
    if (d->CreateInputLayout(elements, 2, data, size, &layout) == S_OK)
    {
        layout->Release();
    }
    return 0;
}

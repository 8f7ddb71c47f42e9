// Makes textures from arbitrary texture headers (the 128-byte header texture resources carry)
// on the stand-in device, as the texture provider does. Sizes and formats are kept to what the
// device can make in a fuzzer's memory; mip counts, first mips and mip sizes are the input's.
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Render/Dx11/DxDisplaySettings.h"
#include "Engine/Render/Dx11/DxRenderer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{

km::DxRenderer& renderer()
{
    static km::DxRenderer* s_renderer = []
    {
        km::DxDisplaySettings* settings = km::createDxDisplaySettings();
        auto* made = new km::DxRenderer(km::g_defaultAllocator, settings);
        made->init(nullptr, 0);
        return made;
    }();
    return *s_renderer;
}

constexpr int32_t kFormats[] = {
    km::TextureFormat_DXT1,    km::TextureFormat_DXT3,     km::TextureFormat_DXT5,
    km::TextureFormat_DXT5A,   km::TextureFormat_ARGB8888, km::TextureFormat_L8,
    km::TextureFormat_ABGR16F, km::TextureFormat_R32F,     km::TextureFormat_NormalDXN};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < km::kTextureHeaderSize + 1)
    {
        return 0;
    }
    km::TextureHeader header;
    std::memcpy(&header, data, sizeof header);
    header.format = uint32_t(kFormats[header.format % (sizeof kFormats / sizeof kFormats[0])]);
    header.width = uint16_t(header.width % 257);
    header.height = uint16_t(header.height % 257);
    for (uint32_t& mipSize : header.mipSizes)
    {
        mipSize %= 1u << 20;
    }
    km::TextureImage images[4];
    const uint32_t count = 1 + data[km::kTextureHeaderSize] % 4;
    for (uint32_t i = 0; i < count; ++i)
    {
        images[i].header = &header;
        images[i].usage = km::RenderResourceUsage_Static;
    }
    if (km::DxTexture* texture =
            renderer().createTextureFromImage(km::g_defaultAllocator, images, count))
    {
        texture->release();
    }
    return 0;
}

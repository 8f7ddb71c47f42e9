// The format and query tables of the render enumerations.
#include "Engine/Render/Formats/RenderFormats.h"

namespace km
{

using namespace Platform;

namespace
{

struct FormatRow
{
    uint8_t bits;
    bool block;
    DXGI_FORMAT linear;
    DXGI_FORMAT srgb;
    DXGI_FORMAT typeless;
};

constexpr FormatRow kBc1 = {0, false, DXGI_FORMAT_BC1_UNORM, DXGI_FORMAT_BC1_UNORM_SRGB,
                            DXGI_FORMAT_BC1_TYPELESS};

constexpr FormatRow row(uint8_t bits, bool block, const FormatRow& family)
{
    return {bits, block, family.linear, family.srgb, family.typeless};
}

constexpr FormatRow row(uint8_t bits, bool block, DXGI_FORMAT linear, DXGI_FORMAT srgb,
                        DXGI_FORMAT typeless)
{
    return {bits, block, linear, srgb, typeless};
}

constexpr FormatRow kBc3 = {0, false, DXGI_FORMAT_BC3_UNORM, DXGI_FORMAT_BC3_UNORM_SRGB,
                            DXGI_FORMAT_BC3_TYPELESS};

const FormatRow kFormats[] = {
    row(4, true, kBc1),                                                                 // DXT1
    row(8, true, DXGI_FORMAT_BC2_UNORM, DXGI_FORMAT_BC2_UNORM_SRGB,                     //
        DXGI_FORMAT_BC2_TYPELESS),                                                      // DXT3
    row(8, true, kBc3),                                                                 // DXT5
    row(4, true, DXGI_FORMAT_BC4_UNORM, DXGI_FORMAT_BC4_UNORM,                          //
        DXGI_FORMAT_BC4_TYPELESS),                                                      // DXT5A
    row(8, false, kBc1),                                                                // DXN
    row(16, false, kBc1),                                                               // RGB565
    row(24, false, kBc1),                                                               // RGB888
    row(16, false, kBc1),                                                               // ARGB1555
    row(16, false, kBc1),                                                               // ARGB4444
    row(32, false, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB,         //
        DXGI_FORMAT_R8G8B8A8_TYPELESS),                                                 // ARGB8888
    row(8, false, DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R8_TYPELESS), // L8
    row(16, false, DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_R16_TYPELESS), // L16
    row(64, false, DXGI_FORMAT_R16G16B16A16_UNORM, DXGI_FORMAT_R16G16B16A16_UNORM,
        DXGI_FORMAT_R16G16B16A16_TYPELESS), // ABGR16
    row(64, false, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT,
        DXGI_FORMAT_R16G16B16A16_TYPELESS), // ABGR16F
    row(128, false, DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT,
        DXGI_FORMAT_R32G32B32A32_TYPELESS), // ABGR32F
    row(16, false, DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R16_TYPELESS), // R16F
    row(32, false, DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32_TYPELESS), // R32F
    row(8, true, DXGI_FORMAT_BC5_UNORM, DXGI_FORMAT_BC5_UNORM,
        DXGI_FORMAT_BC5_TYPELESS), // NormalDXN
    row(4, true, kBc1),            // NormalDXT1
    row(8, true, kBc3),            // NormalDXT5
    row(8, true, kBc3),            // NormalDXT5RGA
    row(8, false, kBc1),           // RG8: the device layer maps it itself
    row(32, false, DXGI_FORMAT_R16G16_UNORM, DXGI_FORMAT_R16G16_UNORM,
        DXGI_FORMAT_R16G16_TYPELESS), // GR16
    row(32, false, DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R16G16_FLOAT,
        DXGI_FORMAT_R16G16_TYPELESS),                                                       // GR16F
    row(16, false, DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_R16_TYPELESS), // D16
    row(32, false, DXGI_FORMAT_D24_UNORM_S8_UINT, DXGI_FORMAT_D24_UNORM_S8_UINT,
        DXGI_FORMAT_R24G8_TYPELESS), // D24S8
    row(32, false, kBc1),            // D24FS8
    row(32, false, DXGI_FORMAT_D32_FLOAT, DXGI_FORMAT_D32_FLOAT, DXGI_FORMAT_R32_TYPELESS), // D32F
    row(128, false, DXGI_FORMAT_R32G32B32A32_UINT, DXGI_FORMAT_R32G32B32A32_UINT,
        DXGI_FORMAT_R32G32B32A32_TYPELESS), // ABGR32
    row(64, false, DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_R32G32_FLOAT,
        DXGI_FORMAT_R32G32_TYPELESS), // GR32F
};
constexpr int32_t kFormatCount = int32_t(sizeof kFormats / sizeof kFormats[0]);
static_assert(kFormatCount == TextureFormat_GR32F + 1);

const FormatRow& formatRow(int32_t format)
{
    return format >= 0 && format < kFormatCount ? kFormats[format] : kBc1;
}

} // namespace

uint32_t textureFormatBitsPerPixel(int32_t format)
{
    return formatRow(format).bits;
}

bool isBlockCompressedFormat(int32_t format)
{
    return formatRow(format).block;
}

DXGI_FORMAT textureFormatToDxgi(int32_t format, bool srgb, bool typeless)
{
    const FormatRow& r = formatRow(format);
    if (typeless)
        return r.typeless;
    return srgb ? r.srgb : r.linear;
}

TextureFormat dxgiToTextureFormat(uint32_t format)
{
    switch (format)
    {
    case 71:
    case 72:
        return TextureFormat_DXT1;
    case 74:
    case 75:
        return TextureFormat_DXT3;
    case 77:
    case 78:
        return TextureFormat_DXT5;
    case 80:
    case 81:
        return TextureFormat_DXT5A;
    case 83:
    case 84:
        return TextureFormat_DXN;
    case 85:
        return TextureFormat_RGB565;
    case 86:
        return TextureFormat_ARGB1555;
    case 28:
    case 29:
    case 87:
    case 88:
        return TextureFormat_ARGB8888;
    case 61:
        return TextureFormat_L8;
    case 11:
        return TextureFormat_ABGR16;
    case 10:
        return TextureFormat_ABGR16F;
    case 54:
        return TextureFormat_R16F;
    case 41:
        return TextureFormat_R32F;
    case 35:
        return TextureFormat_GR16;
    case 34:
        return TextureFormat_GR16F;
    case 45:
        return TextureFormat_D24S8;
    case 40:
        return TextureFormat_D32F;
    case 3:
        return TextureFormat_ABGR32;
    case 16:
        return TextureFormat_GR32F;
    default:
        return TextureFormat_ABGR32F;
    }
}

DXGI_FORMAT dxgiLinearFormat(uint32_t format)
{
    switch (format)
    {
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
        return DXGI_FORMAT_R8G8B8A8_UNORM;
    case DXGI_FORMAT_BC1_UNORM_SRGB:
        return DXGI_FORMAT_BC1_UNORM;
    case DXGI_FORMAT_BC2_UNORM_SRGB:
        return DXGI_FORMAT_BC2_UNORM;
    case DXGI_FORMAT_BC3_UNORM_SRGB:
        return DXGI_FORMAT_BC3_UNORM;
    default:
        return DXGI_FORMAT(format);
    }
}

bool isSrgbDxgiFormat(uint32_t format)
{
    return format == DXGI_FORMAT_R8G8B8A8_UNORM_SRGB || format == DXGI_FORMAT_BC1_UNORM_SRGB ||
           format == DXGI_FORMAT_BC2_UNORM_SRGB || format == DXGI_FORMAT_BC3_UNORM_SRGB;
}

namespace
{
// The typeless heads in ascending order; a format belongs to the nearest head at or below it
// within its block (see dxgiTypelessFormat).
constexpr uint32_t kTypelessHeads[] = {1,  5,  9,  15, 23, 27, 33, 39, 44,
                                       48, 53, 60, 70, 73, 76, 79, 82};
// The last member of each head's block.
constexpr uint32_t kBlockEnds[] = {4,  8,  14, 18, 26, 32, 38, 43, 45,
                                   52, 59, 65, 72, 75, 78, 81, 84};
} // namespace

bool isTypelessDxgiFormat(uint32_t format)
{
    for (uint32_t head : kTypelessHeads)
        if (head == format)
            return true;
    return false;
}

DXGI_FORMAT dxgiTypelessFormat(uint32_t format)
{
    for (size_t i = 0; i < sizeof kTypelessHeads / sizeof kTypelessHeads[0]; ++i)
        if (format >= kTypelessHeads[i] && format <= kBlockEnds[i])
            return DXGI_FORMAT(kTypelessHeads[i]);
    return DXGI_FORMAT_UNKNOWN;
}

uint32_t textureSurfaceBytes(int32_t type, int32_t format, uint32_t width, uint32_t height,
                             uint32_t depth, int32_t mipCount)
{
    uint32_t surface = textureFormatBitsPerPixel(format) * width * height / 8;
    if (type == TextureType_Cube)
        surface *= 6;
    else if (type == TextureType_3d || type == TextureType_2dArray)
        surface *= depth;
    uint32_t total = 0;
    for (int32_t mip = 0; mip < mipCount; ++mip)
    {
        total += surface;
        surface >>= 2;
    }
    return total;
}

D3D11_QUERY queryType(int32_t type)
{
    switch (type)
    {
    case RenderQueryType_Occlusion:
        return D3D11_QUERY_OCCLUSION;
    case RenderQueryType_OcclusionPredicate:
        return D3D11_QUERY_OCCLUSION_PREDICATE;
    case RenderQueryType_Timestamp:
        return D3D11_QUERY_TIMESTAMP;
    case RenderQueryType_TimestampDisjoint:
        return D3D11_QUERY_TIMESTAMP_DISJOINT;
    case RenderQueryType_StreamOutStats:
        return D3D11_QUERY_SO_STATISTICS;
    case RenderQueryType_StreamOverflowPredicate:
        return D3D11_QUERY_SO_OVERFLOW_PREDICATE;
    default:
        break;
    }
    if (type >= RenderQueryType_StreamOutStatsStream0 &&
        type <= RenderQueryType_StreamOutStatsStream3)
        return D3D11_QUERY(D3D11_QUERY_SO_STATISTICS_STREAM0 +
                           2 * (type - RenderQueryType_StreamOutStatsStream0));
    if (type >= RenderQueryType_StreamOverflowPredicateStream0 &&
        type <= RenderQueryType_StreamOverflowPredicateStream3)
        return D3D11_QUERY(D3D11_QUERY_SO_OVERFLOW_PREDICATE_STREAM0 +
                           2 * (type - RenderQueryType_StreamOverflowPredicateStream0));
    return D3D11_QUERY_EVENT;
}

Platform::DXGI_FORMAT getVertexElementFormat(uint32_t code)
{
    static const Platform::DXGI_FORMAT s_formats[VertexElementFormatCount] = {
        Platform::DXGI_FORMAT_R32_FLOAT,          Platform::DXGI_FORMAT_R32G32_FLOAT,
        Platform::DXGI_FORMAT_R32G32B32_FLOAT,    Platform::DXGI_FORMAT_R32G32B32A32_FLOAT,
        Platform::DXGI_FORMAT_R8G8B8A8_UINT,      Platform::DXGI_FORMAT_R8G8B8A8_UNORM,
        Platform::DXGI_FORMAT_R8G8B8A8_SNORM,     Platform::DXGI_FORMAT_R16G16_SINT,
        Platform::DXGI_FORMAT_R16G16B16A16_SINT,  Platform::DXGI_FORMAT_R16G16_SNORM,
        Platform::DXGI_FORMAT_R16G16B16A16_SNORM, Platform::DXGI_FORMAT_R16G16_UNORM,
        Platform::DXGI_FORMAT_R16G16B16A16_UNORM, Platform::DXGI_FORMAT_R16G16_FLOAT,
        Platform::DXGI_FORMAT_R16G16B16A16_FLOAT, Platform::DXGI_FORMAT_R10G10B10A2_UNORM,
    };
    return code < VertexElementFormatCount ? s_formats[code] : Platform::DXGI_FORMAT_UNKNOWN;
}

} // namespace km

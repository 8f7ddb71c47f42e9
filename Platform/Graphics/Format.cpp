// The format table (one row per value, in value order) and the pixel encoders of the clears.
#include "Platform/Graphics/Format.h"

#include <cmath>
#include <cstring>

namespace Platform
{
namespace
{
constexpr FormatInfo s_formats[DXGI_FORMAT_COUNT] = {
    {"DXGI_FORMAT_UNKNOWN", 0, 0, FormatKind_Plain},
    {"DXGI_FORMAT_R32G32B32A32_TYPELESS", 128, 1, FormatKind_Plain},
    {"DXGI_FORMAT_R32G32B32A32_FLOAT", 128, 1, FormatKind_Plain},
    {"DXGI_FORMAT_R32G32B32A32_UINT", 128, 1, FormatKind_Plain},
    {"DXGI_FORMAT_R32G32B32A32_SINT", 128, 1, FormatKind_Plain},
    {"DXGI_FORMAT_R32G32B32_TYPELESS", 96, 5, FormatKind_Plain},
    {"DXGI_FORMAT_R32G32B32_FLOAT", 96, 5, FormatKind_Plain},
    {"DXGI_FORMAT_R32G32B32_UINT", 96, 5, FormatKind_Plain},
    {"DXGI_FORMAT_R32G32B32_SINT", 96, 5, FormatKind_Plain},
    {"DXGI_FORMAT_R16G16B16A16_TYPELESS", 64, 9, FormatKind_Plain},
    {"DXGI_FORMAT_R16G16B16A16_FLOAT", 64, 9, FormatKind_Plain},
    {"DXGI_FORMAT_R16G16B16A16_UNORM", 64, 9, FormatKind_Plain},
    {"DXGI_FORMAT_R16G16B16A16_UINT", 64, 9, FormatKind_Plain},
    {"DXGI_FORMAT_R16G16B16A16_SNORM", 64, 9, FormatKind_Plain},
    {"DXGI_FORMAT_R16G16B16A16_SINT", 64, 9, FormatKind_Plain},
    {"DXGI_FORMAT_R32G32_TYPELESS", 64, 15, FormatKind_Plain},
    {"DXGI_FORMAT_R32G32_FLOAT", 64, 15, FormatKind_Plain},
    {"DXGI_FORMAT_R32G32_UINT", 64, 15, FormatKind_Plain},
    {"DXGI_FORMAT_R32G32_SINT", 64, 15, FormatKind_Plain},
    {"DXGI_FORMAT_R32G8X24_TYPELESS", 64, 19, FormatKind_Plain},
    {"DXGI_FORMAT_D32_FLOAT_S8X24_UINT", 64, 19, FormatKind_Depth},
    {"DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS", 64, 19, FormatKind_Plain},
    {"DXGI_FORMAT_X32_TYPELESS_G8X24_UINT", 64, 19, FormatKind_Plain},
    {"DXGI_FORMAT_R10G10B10A2_TYPELESS", 32, 23, FormatKind_Plain},
    {"DXGI_FORMAT_R10G10B10A2_UNORM", 32, 23, FormatKind_Plain},
    {"DXGI_FORMAT_R10G10B10A2_UINT", 32, 23, FormatKind_Plain},
    {"DXGI_FORMAT_R11G11B10_FLOAT", 32, 26, FormatKind_Plain},
    {"DXGI_FORMAT_R8G8B8A8_TYPELESS", 32, 27, FormatKind_Plain},
    {"DXGI_FORMAT_R8G8B8A8_UNORM", 32, 27, FormatKind_Plain},
    {"DXGI_FORMAT_R8G8B8A8_UNORM_SRGB", 32, 27, FormatKind_Plain},
    {"DXGI_FORMAT_R8G8B8A8_UINT", 32, 27, FormatKind_Plain},
    {"DXGI_FORMAT_R8G8B8A8_SNORM", 32, 27, FormatKind_Plain},
    {"DXGI_FORMAT_R8G8B8A8_SINT", 32, 27, FormatKind_Plain},
    {"DXGI_FORMAT_R16G16_TYPELESS", 32, 33, FormatKind_Plain},
    {"DXGI_FORMAT_R16G16_FLOAT", 32, 33, FormatKind_Plain},
    {"DXGI_FORMAT_R16G16_UNORM", 32, 33, FormatKind_Plain},
    {"DXGI_FORMAT_R16G16_UINT", 32, 33, FormatKind_Plain},
    {"DXGI_FORMAT_R16G16_SNORM", 32, 33, FormatKind_Plain},
    {"DXGI_FORMAT_R16G16_SINT", 32, 33, FormatKind_Plain},
    {"DXGI_FORMAT_R32_TYPELESS", 32, 39, FormatKind_Plain},
    {"DXGI_FORMAT_D32_FLOAT", 32, 39, FormatKind_Depth},
    {"DXGI_FORMAT_R32_FLOAT", 32, 39, FormatKind_Plain},
    {"DXGI_FORMAT_R32_UINT", 32, 39, FormatKind_Plain},
    {"DXGI_FORMAT_R32_SINT", 32, 39, FormatKind_Plain},
    {"DXGI_FORMAT_R24G8_TYPELESS", 32, 44, FormatKind_Plain},
    {"DXGI_FORMAT_D24_UNORM_S8_UINT", 32, 44, FormatKind_Depth},
    {"DXGI_FORMAT_R24_UNORM_X8_TYPELESS", 32, 44, FormatKind_Plain},
    {"DXGI_FORMAT_X24_TYPELESS_G8_UINT", 32, 44, FormatKind_Plain},
    {"DXGI_FORMAT_R8G8_TYPELESS", 16, 48, FormatKind_Plain},
    {"DXGI_FORMAT_R8G8_UNORM", 16, 48, FormatKind_Plain},
    {"DXGI_FORMAT_R8G8_UINT", 16, 48, FormatKind_Plain},
    {"DXGI_FORMAT_R8G8_SNORM", 16, 48, FormatKind_Plain},
    {"DXGI_FORMAT_R8G8_SINT", 16, 48, FormatKind_Plain},
    {"DXGI_FORMAT_R16_TYPELESS", 16, 53, FormatKind_Plain},
    {"DXGI_FORMAT_R16_FLOAT", 16, 53, FormatKind_Plain},
    {"DXGI_FORMAT_D16_UNORM", 16, 53, FormatKind_Depth},
    {"DXGI_FORMAT_R16_UNORM", 16, 53, FormatKind_Plain},
    {"DXGI_FORMAT_R16_UINT", 16, 53, FormatKind_Plain},
    {"DXGI_FORMAT_R16_SNORM", 16, 53, FormatKind_Plain},
    {"DXGI_FORMAT_R16_SINT", 16, 53, FormatKind_Plain},
    {"DXGI_FORMAT_R8_TYPELESS", 8, 60, FormatKind_Plain},
    {"DXGI_FORMAT_R8_UNORM", 8, 60, FormatKind_Plain},
    {"DXGI_FORMAT_R8_UINT", 8, 60, FormatKind_Plain},
    {"DXGI_FORMAT_R8_SNORM", 8, 60, FormatKind_Plain},
    {"DXGI_FORMAT_R8_SINT", 8, 60, FormatKind_Plain},
    {"DXGI_FORMAT_A8_UNORM", 8, 65, FormatKind_Plain},
    {"DXGI_FORMAT_R1_UNORM", 1, 66, FormatKind_Plain},
    {"DXGI_FORMAT_R9G9B9E5_SHAREDEXP", 32, 67, FormatKind_Plain},
    {"DXGI_FORMAT_R8G8_B8G8_UNORM", 32, 68, FormatKind_Packed},
    {"DXGI_FORMAT_G8R8_G8B8_UNORM", 32, 69, FormatKind_Packed},
    {"DXGI_FORMAT_BC1_TYPELESS", 64, 70, FormatKind_Block},
    {"DXGI_FORMAT_BC1_UNORM", 64, 70, FormatKind_Block},
    {"DXGI_FORMAT_BC1_UNORM_SRGB", 64, 70, FormatKind_Block},
    {"DXGI_FORMAT_BC2_TYPELESS", 128, 73, FormatKind_Block},
    {"DXGI_FORMAT_BC2_UNORM", 128, 73, FormatKind_Block},
    {"DXGI_FORMAT_BC2_UNORM_SRGB", 128, 73, FormatKind_Block},
    {"DXGI_FORMAT_BC3_TYPELESS", 128, 76, FormatKind_Block},
    {"DXGI_FORMAT_BC3_UNORM", 128, 76, FormatKind_Block},
    {"DXGI_FORMAT_BC3_UNORM_SRGB", 128, 76, FormatKind_Block},
    {"DXGI_FORMAT_BC4_TYPELESS", 64, 79, FormatKind_Block},
    {"DXGI_FORMAT_BC4_UNORM", 64, 79, FormatKind_Block},
    {"DXGI_FORMAT_BC4_SNORM", 64, 79, FormatKind_Block},
    {"DXGI_FORMAT_BC5_TYPELESS", 128, 82, FormatKind_Block},
    {"DXGI_FORMAT_BC5_UNORM", 128, 82, FormatKind_Block},
    {"DXGI_FORMAT_BC5_SNORM", 128, 82, FormatKind_Block},
    {"DXGI_FORMAT_B5G6R5_UNORM", 16, 85, FormatKind_Plain},
    {"DXGI_FORMAT_B5G5R5A1_UNORM", 16, 86, FormatKind_Plain},
    {"DXGI_FORMAT_B8G8R8A8_UNORM", 32, 90, FormatKind_Plain},
    {"DXGI_FORMAT_B8G8R8X8_UNORM", 32, 92, FormatKind_Plain},
    {"DXGI_FORMAT_R10G10B10_XR_BIAS_A2_UNORM", 32, 89, FormatKind_Plain},
    {"DXGI_FORMAT_B8G8R8A8_TYPELESS", 32, 90, FormatKind_Plain},
    {"DXGI_FORMAT_B8G8R8A8_UNORM_SRGB", 32, 90, FormatKind_Plain},
    {"DXGI_FORMAT_B8G8R8X8_TYPELESS", 32, 92, FormatKind_Plain},
    {"DXGI_FORMAT_B8G8R8X8_UNORM_SRGB", 32, 92, FormatKind_Plain},
    {"DXGI_FORMAT_BC6H_TYPELESS", 128, 94, FormatKind_Block},
    {"DXGI_FORMAT_BC6H_UF16", 128, 94, FormatKind_Block},
    {"DXGI_FORMAT_BC6H_SF16", 128, 94, FormatKind_Block},
    {"DXGI_FORMAT_BC7_TYPELESS", 128, 97, FormatKind_Block},
    {"DXGI_FORMAT_BC7_UNORM", 128, 97, FormatKind_Block},
    {"DXGI_FORMAT_BC7_UNORM_SRGB", 128, 97, FormatKind_Block},
};

float clamp01(float v)
{
    return v != v ? 0.0f : (v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v));
}

uint32_t unorm(float v, uint32_t bits)
{
    const float max = static_cast<float>((1u << bits) - 1u);
    return static_cast<uint32_t>(std::lround(clamp01(v) * max));
}

float linearToSrgb(float v)
{
    v = clamp01(v);
    return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

void put16(uint8_t* out, uint16_t v)
{
    std::memcpy(out, &v, 2);
}
void put32(uint8_t* out, uint32_t v)
{
    std::memcpy(out, &v, 4);
}
} // namespace

const FormatInfo* formatInfo(uint32_t format)
{
    return format < DXGI_FORMAT_COUNT ? &s_formats[format] : nullptr;
}

bool isTypeless(uint32_t format)
{
    const FormatInfo* info = formatInfo(format);
    // Only a family's head is typeless: R24_UNORM_X8_TYPELESS and its kind are typed views of a
    // depth family, whatever their names say.
    return info && format != DXGI_FORMAT_UNKNOWN && info->family == format &&
           std::strstr(info->name, "TYPELESS") != nullptr;
}

bool viewFormatFits(uint32_t resource, uint32_t view)
{
    const FormatInfo* r = formatInfo(resource);
    const FormatInfo* v = formatInfo(view);
    if (!r || !v || resource == DXGI_FORMAT_UNKNOWN || view == DXGI_FORMAT_UNKNOWN)
    {
        return false;
    }
    if (resource == view)
    {
        return true;
    }
    return isTypeless(resource) && r->family == v->family && r->family == resource;
}

uint64_t formatRowPitch(uint32_t format, uint32_t width)
{
    const FormatInfo* info = formatInfo(format);
    if (!info || info->bits == 0)
    {
        return 0;
    }
    switch (info->kind)
    {
    case FormatKind_Block:
        return uint64_t((width + 3u) / 4u) * (info->bits / 8u);
    case FormatKind_Packed:
        return uint64_t((width + 1u) / 2u) * 4u;
    default:
        return (uint64_t(width) * info->bits + 7u) / 8u;
    }
}

uint32_t formatRowCount(uint32_t format, uint32_t height)
{
    const FormatInfo* info = formatInfo(format);
    if (info && info->kind == FormatKind_Block)
    {
        return (height + 3u) / 4u;
    }
    return height;
}

uint64_t formatSliceSize(uint32_t format, uint32_t width, uint32_t height)
{
    return formatRowPitch(format, width) * formatRowCount(format, height);
}

uint16_t floatToHalf(float value)
{
    uint32_t f;
    std::memcpy(&f, &value, 4);
    const uint32_t sign = (f >> 16) & 0x8000u;
    const uint32_t exp = (f >> 23) & 0xFFu;
    uint32_t mant = f & 0x7FFFFFu;
    if (exp == 0xFFu)
    {
        return static_cast<uint16_t>(sign | 0x7C00u | (mant ? 0x200u : 0u));
    }
    int32_t e = int32_t(exp) - 127 + 15;
    if (e >= 31)
    {
        return static_cast<uint16_t>(sign | 0x7C00u);
    }
    if (e <= 0)
    {
        if (e < -10)
        {
            return static_cast<uint16_t>(sign);
        }
        mant |= 0x800000u;
        const uint32_t shift = uint32_t(14 - e);
        uint32_t half = mant >> shift;
        const uint32_t rest = mant & ((1u << shift) - 1u);
        const uint32_t halfway = 1u << (shift - 1u);
        if (rest > halfway || (rest == halfway && (half & 1u)))
        {
            ++half;
        }
        return static_cast<uint16_t>(sign | half);
    }
    uint32_t half = (uint32_t(e) << 10) | (mant >> 13);
    const uint32_t rest = mant & 0x1FFFu;
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u)))
    {
        ++half; // may carry into the exponent, up to infinity, as rounding should
    }
    return static_cast<uint16_t>(sign | half);
}

float halfToFloat(uint16_t half)
{
    const uint32_t sign = uint32_t(half & 0x8000u) << 16;
    const uint32_t exp = (half >> 10) & 0x1Fu;
    const uint32_t mant = half & 0x3FFu;
    float value;
    if (exp == 0)
    {
        value = std::ldexp(float(mant), -24);
    }
    else if (exp == 31)
    {
        value = mant ? NAN : INFINITY;
    }
    else
    {
        value = std::ldexp(float(mant | 0x400u), int(exp) - 25);
    }
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    bits |= sign;
    std::memcpy(&value, &bits, 4);
    return value;
}

bool encodeClearColor(uint32_t format, const float c[4], uint8_t* out)
{
    switch (format)
    {
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
        std::memcpy(out, c, 16);
        return true;
    case DXGI_FORMAT_R32G32B32_FLOAT:
        std::memcpy(out, c, 12);
        return true;
    case DXGI_FORMAT_R32G32_FLOAT:
        std::memcpy(out, c, 8);
        return true;
    case DXGI_FORMAT_R32_FLOAT:
        std::memcpy(out, c, 4);
        return true;
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
        for (int i = 0; i < 4; ++i)
        {
            put16(out + 2 * i, floatToHalf(c[i]));
        }
        return true;
    case DXGI_FORMAT_R16G16_FLOAT:
        put16(out, floatToHalf(c[0]));
        put16(out + 2, floatToHalf(c[1]));
        return true;
    case DXGI_FORMAT_R16_FLOAT:
        put16(out, floatToHalf(c[0]));
        return true;
    case DXGI_FORMAT_R16G16B16A16_UNORM:
        for (int i = 0; i < 4; ++i)
        {
            put16(out + 2 * i, static_cast<uint16_t>(unorm(c[i], 16)));
        }
        return true;
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
    case DXGI_FORMAT_B8G8R8X8_UNORM:
    case DXGI_FORMAT_B8G8R8X8_UNORM_SRGB:
    {
        const bool srgb = format == DXGI_FORMAT_R8G8B8A8_UNORM_SRGB ||
                          format == DXGI_FORMAT_B8G8R8A8_UNORM_SRGB ||
                          format == DXGI_FORMAT_B8G8R8X8_UNORM_SRGB;
        const bool bgr = format >= DXGI_FORMAT_B8G8R8A8_UNORM;
        uint8_t rgba[4];
        for (int i = 0; i < 3; ++i)
        {
            rgba[i] = static_cast<uint8_t>(unorm(srgb ? linearToSrgb(c[i]) : c[i], 8));
        }
        const bool noAlpha =
            format == DXGI_FORMAT_B8G8R8X8_UNORM || format == DXGI_FORMAT_B8G8R8X8_UNORM_SRGB;
        rgba[3] = noAlpha ? 0xFFu : static_cast<uint8_t>(unorm(c[3], 8));
        out[0] = bgr ? rgba[2] : rgba[0];
        out[1] = rgba[1];
        out[2] = bgr ? rgba[0] : rgba[2];
        out[3] = rgba[3];
        return true;
    }
    case DXGI_FORMAT_R8G8_UNORM:
        out[0] = static_cast<uint8_t>(unorm(c[0], 8));
        out[1] = static_cast<uint8_t>(unorm(c[1], 8));
        return true;
    case DXGI_FORMAT_R8_UNORM:
    case DXGI_FORMAT_A8_UNORM:
        out[0] = static_cast<uint8_t>(unorm(format == DXGI_FORMAT_A8_UNORM ? c[3] : c[0], 8));
        return true;
    case DXGI_FORMAT_R10G10B10A2_UNORM:
        put32(out, unorm(c[0], 10) | (unorm(c[1], 10) << 10) | (unorm(c[2], 10) << 20) |
                       (unorm(c[3], 2) << 30));
        return true;
    default:
        return false;
    }
}

bool encodeClearDepthStencil(uint32_t format, float depth, uint8_t stencil, bool clearDepth,
                             bool clearStencil, uint8_t* p)
{
    switch (format)
    {
    case DXGI_FORMAT_D32_FLOAT:
        if (clearDepth)
        {
            std::memcpy(p, &depth, 4);
        }
        return true;
    case DXGI_FORMAT_D16_UNORM:
        if (clearDepth)
        {
            put16(p, static_cast<uint16_t>(unorm(depth, 16)));
        }
        return true;
    case DXGI_FORMAT_D24_UNORM_S8_UINT:
    {
        uint32_t v;
        std::memcpy(&v, p, 4);
        if (clearDepth)
        {
            v = (v & 0xFF000000u) | unorm(depth, 24);
        }
        if (clearStencil)
        {
            v = (v & 0x00FFFFFFu) | (uint32_t(stencil) << 24);
        }
        put32(p, v);
        return true;
    }
    case DXGI_FORMAT_D32_FLOAT_S8X24_UINT:
        if (clearDepth)
        {
            std::memcpy(p, &depth, 4);
        }
        if (clearStencil)
        {
            p[4] = stencil;
        }
        return true;
    default:
        return false;
    }
}
} // namespace Platform

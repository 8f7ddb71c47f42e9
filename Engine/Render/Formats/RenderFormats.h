// The engine's platform-neutral render enumerations and their translation to Direct3D 11 values:
// texture formats (bits per texel, block compression, the DXGI formats of a format), the
// typeless and linear relatives of DXGI formats, texture size arithmetic, resource usages and
// query types. All are pure functions without state.
//
// Also the 128-byte texture header stored with every texture resource and the image object the
// device layer makes textures from.
//
// Entry points: TextureFormat, TextureType, RenderResourceUsage, RenderQueryType,
// textureFormatBitsPerPixel, isBlockCompressedFormat, textureFormatToDxgi, dxgiToTextureFormat,
// dxgiLinearFormat, isSrgbDxgiFormat, isTypelessDxgiFormat, dxgiTypelessFormat,
// textureSurfaceBytes, queryType, TextureHeader, TextureImage.
#pragma once

#include "Platform/Graphics/D3D11.h"

#include <cstddef>
#include <cstdint>

namespace km
{

enum TextureFormat : int32_t
{
    TextureFormat_DXT1 = 0,
    TextureFormat_DXT3 = 1,
    TextureFormat_DXT5 = 2,
    TextureFormat_DXT5A = 3,
    TextureFormat_DXN = 4,
    TextureFormat_RGB565 = 5,
    TextureFormat_RGB888 = 6,
    TextureFormat_ARGB1555 = 7,
    TextureFormat_ARGB4444 = 8,
    TextureFormat_ARGB8888 = 9,
    TextureFormat_L8 = 10,
    TextureFormat_L16 = 11,
    TextureFormat_ABGR16 = 12,
    TextureFormat_ABGR16F = 13,
    TextureFormat_ABGR32F = 14,
    TextureFormat_R16F = 15,
    TextureFormat_R32F = 16,
    TextureFormat_NormalDXN = 17,
    TextureFormat_NormalDXT1 = 18,
    TextureFormat_NormalDXT5 = 19,
    TextureFormat_NormalDXT5RGA = 20,
    TextureFormat_RG8 = 21,
    TextureFormat_GR16 = 22,
    TextureFormat_GR16F = 23,
    TextureFormat_D16 = 24,
    TextureFormat_D24S8 = 25,
    TextureFormat_D24FS8 = 26,
    TextureFormat_D32F = 27,
    TextureFormat_ABGR32 = 28,
    TextureFormat_GR32F = 29,
};

enum TextureType : int32_t
{
    TextureType_2d = 0,
    TextureType_Cube = 1,
    TextureType_3d = 2,
    TextureType_2dArray = 3,
    TextureType_1dArray = 4,
    TextureType_1d = 5,
};

enum RenderResourceUsage : int32_t
{
    RenderResourceUsage_Immutable = 0,
    RenderResourceUsage_Static = 1,
    RenderResourceUsage_Dynamic = 2,
    RenderResourceUsage_Staging = 3,
};

enum RenderQueryType : int32_t
{
    RenderQueryType_Event = 0,
    RenderQueryType_Occlusion = 1,
    RenderQueryType_OcclusionPredicate = 2,
    RenderQueryType_Timestamp = 3,
    RenderQueryType_TimestampDisjoint = 4,
    RenderQueryType_StreamOutStats = 5,
    RenderQueryType_StreamOutStatsStream0 = 6,
    RenderQueryType_StreamOutStatsStream1 = 7,
    RenderQueryType_StreamOutStatsStream2 = 8,
    RenderQueryType_StreamOutStatsStream3 = 9,
    RenderQueryType_StreamOverflowPredicate = 10,
    RenderQueryType_StreamOverflowPredicateStream0 = 11,
    RenderQueryType_StreamOverflowPredicateStream1 = 12,
    RenderQueryType_StreamOverflowPredicateStream2 = 13,
    RenderQueryType_StreamOverflowPredicateStream3 = 14,
};

// Bits per texel; 0 for values outside the enumeration.
uint32_t textureFormatBitsPerPixel(int32_t format);
bool isBlockCompressedFormat(int32_t format);
// The typeless request wins over the sRGB one; sRGB changes only the BC1, BC2, BC3 and
// R8G8B8A8 families. Formats without a DXGI form of their own give the BC1 family.
Platform::DXGI_FORMAT textureFormatToDxgi(int32_t format, bool srgb, bool typeless);
TextureFormat dxgiToTextureFormat(uint32_t format);
// The linear twin of an sRGB format; any other format unchanged.
Platform::DXGI_FORMAT dxgiLinearFormat(uint32_t format);
bool isSrgbDxgiFormat(uint32_t format);
bool isTypelessDxgiFormat(uint32_t format);
// The typeless head of a format's family; 0 for formats without one.
Platform::DXGI_FORMAT dxgiTypelessFormat(uint32_t format);
// Bytes of a texture with its mip chain (each mip a quarter of the one above), in 32-bit
// arithmetic; cubes count six faces, 3D and array textures depth surfaces.
uint32_t textureSurfaceBytes(int32_t type, int32_t format, uint32_t width, uint32_t height,
                             uint32_t depth, int32_t mipCount);
// The Direct3D 11 query of an engine query type; unknown types give the event query.
Platform::D3D11_QUERY queryType(int32_t type);

constexpr uint32_t kTextureHeaderSize = 128;
constexpr uint32_t kTextureMaxMips = 15;

// The texture header stored as a texture resource's payload (little-endian, byte for byte).
// mipCount is the length of the full chain and firstMip the number of largest mips a new texture
// leaves out, so a texture made from it has mipCount - firstMip mips.
struct TextureHeader
{
    uint32_t firstWord;
    uint32_t type;
    uint32_t format;
    uint32_t flags; // bit 1: sRGB
    uint16_t width;
    uint16_t height;
    uint16_t depth;
    uint16_t sliceCount;
    uint8_t reserved0[2];
    uint8_t mipCount;
    uint8_t firstMip;
    uint8_t dataId[16];
    uint32_t mipSizes[kTextureMaxMips]; // bytes of one surface of mip i
    uint32_t reserved1;
    uint32_t resourceId;
    uint8_t reserved2[16];
};
static_assert(sizeof(TextureHeader) == kTextureHeaderSize);
static_assert(offsetof(TextureHeader, mipCount) == 26);
static_assert(offsetof(TextureHeader, dataId) == 28);
static_assert(offsetof(TextureHeader, mipSizes) == 44);
static_assert(offsetof(TextureHeader, resourceId) == 108);

constexpr uint32_t kTextureHeaderFlagSrgb = 0x2;

// The format codes of a geometry declaration's vertex elements.
enum VertexElementFormat : uint8_t
{
    VertexElementFormat_Float1 = 0,
    VertexElementFormat_Float2 = 1,
    VertexElementFormat_Float3 = 2,
    VertexElementFormat_Float4 = 3,
    VertexElementFormat_UByte4 = 4,
    VertexElementFormat_UByte4N = 5,
    VertexElementFormat_Byte4N = 6,
    VertexElementFormat_Short2 = 7,
    VertexElementFormat_Short4 = 8,
    VertexElementFormat_Short2N = 9,
    VertexElementFormat_Short4N = 10,
    VertexElementFormat_UShort2N = 11,
    VertexElementFormat_UShort4N = 12,
    VertexElementFormat_Half2 = 13,
    VertexElementFormat_Half4 = 14,
    VertexElementFormat_Dec3N = 15,
    VertexElementFormatCount = 16,
};

// The DXGI format of a vertex element format code; DXGI_FORMAT_UNKNOWN for unknown codes.
Platform::DXGI_FORMAT getVertexElementFormat(uint32_t code);

// A texture asset's image as the device layer reads it: its header and how to create it.
struct TextureImage
{
    const TextureHeader* header = nullptr;
    int32_t usage = RenderResourceUsage_Immutable;
    uint32_t flags = 0;
    bool srgb = false;
    uint32_t bindFlags = Platform::D3D11_BIND_SHADER_RESOURCE;
};

} // namespace km

#include "Engine/Render/Formats/RenderFormats.h"

#include <gtest/gtest.h>

namespace km
{
using namespace Platform;

TEST(RenderFormats, TextureFormatsGiveTheirDxgiFormats)
{
    struct Row
    {
        int32_t format;
        bool srgb;
        bool typeless;
        uint32_t want;
    } rows[] = {
        {TextureFormat_ARGB8888, false, false, 28},
        {TextureFormat_ARGB8888, true, false, 29},
        {TextureFormat_ARGB8888, true, true, 27}, // typeless wins over sRGB
        {TextureFormat_DXT5A, true, false, 80},   // one channel: no sRGB form
        {TextureFormat_DXN, false, false, 71},    // DXN maps to the BC1 family
        {TextureFormat_DXT1, true, false, 72},
        {TextureFormat_NormalDXT5, false, true, 76},
        {TextureFormat_D24S8, false, false, 45},
        {TextureFormat_D24S8, false, true, 44},
        {TextureFormat_R32F, false, true, 39},
        {TextureFormat_GR32F, false, false, 16},
        {77, false, false, 71}, // outside the enumeration: BC1
    };
    for (const Row& r : rows)
        EXPECT_EQ(uint32_t(textureFormatToDxgi(r.format, r.srgb, r.typeless)), r.want)
            << r.format << " " << r.srgb << r.typeless;
}

TEST(RenderFormats, DxgiToTextureFormatIsNotTheInverseForDxn)
{
    EXPECT_EQ(dxgiToTextureFormat(84), TextureFormat_DXN);
    EXPECT_EQ(dxgiToTextureFormat(87), TextureFormat_ARGB8888);
    EXPECT_EQ(dxgiToTextureFormat(45), TextureFormat_D24S8);
    EXPECT_EQ(dxgiToTextureFormat(46), TextureFormat_ABGR32F);
}

TEST(RenderFormats, LinearAndTypelessRelatives)
{
    EXPECT_EQ(dxgiLinearFormat(29), DXGI_FORMAT(28));
    EXPECT_EQ(dxgiLinearFormat(78), DXGI_FORMAT(77));
    EXPECT_EQ(dxgiLinearFormat(99), DXGI_FORMAT(99));
    EXPECT_TRUE(isSrgbDxgiFormat(75));
    EXPECT_FALSE(isSrgbDxgiFormat(99));
    EXPECT_EQ(dxgiTypelessFormat(20), DXGI_FORMAT_UNKNOWN);
    EXPECT_EQ(dxgiTypelessFormat(26), DXGI_FORMAT(23));
    EXPECT_EQ(dxgiTypelessFormat(29), DXGI_FORMAT(27));
    EXPECT_EQ(dxgiTypelessFormat(45), DXGI_FORMAT(44));
    EXPECT_EQ(dxgiTypelessFormat(46), DXGI_FORMAT_UNKNOWN);
    EXPECT_EQ(dxgiTypelessFormat(78), DXGI_FORMAT(76));
    EXPECT_TRUE(isTypelessDxgiFormat(44));
    EXPECT_FALSE(isTypelessDxgiFormat(45));
    // Every typeless head agrees with the graphics layer's own family table.
    for (uint32_t f = 1; f < DXGI_FORMAT_COUNT; ++f)
        if (isTypelessDxgiFormat(f))
        {
            EXPECT_EQ(formatInfo(f)->family, f);
        }
}

TEST(RenderFormats, SurfaceBytesCountTheMipChain)
{
    EXPECT_EQ(textureSurfaceBytes(TextureType_2d, TextureFormat_ARGB8888, 256, 256, 1, 9), 349524u);
    EXPECT_EQ(textureSurfaceBytes(TextureType_Cube, TextureFormat_ARGB8888, 4, 4, 1, 1), 384u);
    EXPECT_EQ(textureSurfaceBytes(TextureType_2dArray, TextureFormat_ARGB8888, 4, 4, 3, 1), 192u);
    EXPECT_EQ(textureSurfaceBytes(TextureType_2d, TextureFormat_ARGB8888, 4, 4, 1, 0), 0u);
    EXPECT_EQ(textureFormatBitsPerPixel(TextureFormat_RG8), 8u);
    EXPECT_TRUE(isBlockCompressedFormat(TextureFormat_NormalDXN));
    EXPECT_FALSE(isBlockCompressedFormat(TextureFormat_DXN));
}

TEST(RenderFormats, QueryTypesMapAsTabled)
{
    const uint32_t want[] = {0, 1, 5, 2, 3, 6, 8, 10, 12, 14, 7, 9, 11, 13, 15};
    for (int32_t type = 0; type < 15; ++type)
        EXPECT_EQ(uint32_t(queryType(type)), want[type]) << type;
    EXPECT_EQ(queryType(15), D3D11_QUERY_EVENT);
    EXPECT_EQ(queryType(-1), D3D11_QUERY_EVENT);
}

} // namespace km

#include "Platform/Graphics/Format.h"
#include "Platform/Graphics/HResult.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace Platform;

TEST(HResult, NamesAndValuesFollowThePublicTable)
{
    struct Row
    {
        HRESULT code;
        uint32_t bits;
        const char* name;
    } rows[] = {
        {S_OK, 0u, "S_OK"},
        {S_FALSE, 1u, "S_FALSE"},
        {E_INVALIDARG, 0x80070057u, "E_INVALIDARG"},
        {E_OUTOFMEMORY, 0x8007000Eu, "E_OUTOFMEMORY"},
        {DXGI_ERROR_NOT_FOUND, 0x887A0002u, "DXGI_ERROR_NOT_FOUND"},
        {DXGI_ERROR_WAS_STILL_DRAWING, 0x887A000Au, "DXGI_ERROR_WAS_STILL_DRAWING"},
        {DXGI_STATUS_OCCLUDED, 0x087A0001u, "DXGI_STATUS_OCCLUDED"},
        {DXGI_ERROR_DEVICE_REMOVED, 0x887A0005u, "DXGI_ERROR_DEVICE_REMOVED"},
    };
    for (const Row& row : rows)
    {
        EXPECT_EQ(static_cast<uint32_t>(row.code), row.bits);
        EXPECT_STREQ(DXGetErrorString(row.code), row.name);
        EXPECT_STRNE(DXGetErrorDescription(row.code), "n/a");
    }
    EXPECT_TRUE(SUCCEEDED(DXGI_STATUS_OCCLUDED));
    EXPECT_TRUE(FAILED(DXGI_ERROR_WAS_STILL_DRAWING));
    EXPECT_STREQ(DXGetErrorString(hresult(0x12345678u)), "Unknown");
    EXPECT_STREQ(DXGetErrorDescription(hresult(0x12345678u)), "n/a");
}

TEST(Format, TableRowsMatchTheirValues)
{
    EXPECT_STREQ(formatInfo(DXGI_FORMAT_R8G8B8A8_UNORM)->name, "DXGI_FORMAT_R8G8B8A8_UNORM");
    EXPECT_STREQ(formatInfo(99)->name, "DXGI_FORMAT_BC7_UNORM_SRGB");
    EXPECT_EQ(formatInfo(DXGI_FORMAT_COUNT), nullptr);
    EXPECT_EQ(uint32_t(DXGI_FORMAT_D24_UNORM_S8_UINT), 45u);
    EXPECT_EQ(uint32_t(DXGI_FORMAT_B8G8R8A8_UNORM), 87u);
    EXPECT_EQ(uint32_t(DXGI_FORMAT_BC3_UNORM), 77u);
    for (uint32_t f = 1; f < DXGI_FORMAT_COUNT; ++f)
    {
        const FormatInfo* info = formatInfo(f);
        ASSERT_NE(info, nullptr);
        // Every family is named by a typeless member, or by the format itself when alone.
        EXPECT_TRUE(info->family == f || isTypeless(info->family)) << info->name;
        EXPECT_GT(info->bits, 0u) << info->name;
    }
}

TEST(Format, DepthViewFormatsWithTypelessInTheirNamesAreTyped)
{
    // Shader views of depth resources read one channel through these formats.
    for (uint32_t f : {DXGI_FORMAT_R24_UNORM_X8_TYPELESS, DXGI_FORMAT_X24_TYPELESS_G8_UINT,
                       DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS, DXGI_FORMAT_X32_TYPELESS_G8X24_UINT})
        EXPECT_FALSE(isTypeless(f)) << formatInfo(f)->name;
    EXPECT_TRUE(isTypeless(DXGI_FORMAT_R24G8_TYPELESS));
    EXPECT_TRUE(isTypeless(DXGI_FORMAT_R32G8X24_TYPELESS));
    EXPECT_TRUE(viewFormatFits(DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_R24_UNORM_X8_TYPELESS));
}

TEST(Format, ViewFormatsStayInsideTheTypelessFamily)
{
    struct Row
    {
        uint32_t resource, view;
        bool fits;
    } rows[] = {
        {DXGI_FORMAT_R8G8B8A8_TYPELESS, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, true},
        {DXGI_FORMAT_R8G8B8A8_TYPELESS, DXGI_FORMAT_R8G8B8A8_UNORM, true},
        {DXGI_FORMAT_R8G8B8A8_TYPELESS, DXGI_FORMAT_B8G8R8A8_UNORM, false},
        {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, false},
        {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM, true},
        {DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_D24_UNORM_S8_UINT, true},
        {DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_R24_UNORM_X8_TYPELESS, true},
        {DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_D32_FLOAT, true},
        {DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_R16G16_FLOAT, false},
        {DXGI_FORMAT_B8G8R8A8_TYPELESS, DXGI_FORMAT_B8G8R8A8_UNORM_SRGB, true},
        {DXGI_FORMAT_BC1_TYPELESS, DXGI_FORMAT_BC1_UNORM_SRGB, true},
        {DXGI_FORMAT_R8G8B8A8_TYPELESS, DXGI_FORMAT_UNKNOWN, false},
        {DXGI_FORMAT_R8G8B8A8_TYPELESS, 500, false},
    };
    for (const Row& row : rows)
    {
        EXPECT_EQ(viewFormatFits(row.resource, row.view), row.fits)
            << row.resource << " " << row.view;
    }
}

TEST(Format, PitchesAndSizes)
{
    EXPECT_EQ(formatRowPitch(DXGI_FORMAT_R8G8B8A8_UNORM, 10), 40u);
    EXPECT_EQ(formatRowPitch(DXGI_FORMAT_R32G32B32_FLOAT, 3), 36u);
    EXPECT_EQ(formatRowPitch(DXGI_FORMAT_BC1_UNORM, 5), 16u); // two blocks of 8 bytes
    EXPECT_EQ(formatRowPitch(DXGI_FORMAT_BC3_UNORM, 4), 16u);
    EXPECT_EQ(formatRowCount(DXGI_FORMAT_BC3_UNORM, 9), 3u);
    EXPECT_EQ(formatSliceSize(DXGI_FORMAT_BC7_UNORM, 8, 8), 64u);
    EXPECT_EQ(formatRowPitch(DXGI_FORMAT_R1_UNORM, 9), 2u);
    EXPECT_EQ(formatRowPitch(DXGI_FORMAT_R8G8_B8G8_UNORM, 3), 8u);
    EXPECT_EQ(formatRowPitch(DXGI_FORMAT_UNKNOWN, 3), 0u);
}

TEST(Format, HalfEncodingMatchesTheCompiler)
{
    const float values[] = {
        0.0f,    -0.0f, 1.0f, -2.5f,    65504.0f, 65520.0f, 1e-8f,
        6.1e-5f, 3e-7f, 0.1f, 1.0f / 3, 1e10f,    -1e10f,   std::numeric_limits<float>::infinity()};
    for (float v : values)
    {
        const _Float16 h = static_cast<_Float16>(v);
        uint16_t bits;
        std::memcpy(&bits, &h, 2);
        EXPECT_EQ(floatToHalf(v), bits) << v;
        EXPECT_EQ(halfToFloat(bits), static_cast<float>(h)) << v;
    }
    EXPECT_TRUE(std::isnan(halfToFloat(floatToHalf(NAN))));
}

TEST(Format, ClearColourEncodings)
{
    const float colour[4] = {1.0f, 0.5f, 0.0f, 0.25f};
    uint8_t px[16] = {};
    ASSERT_TRUE(encodeClearColor(DXGI_FORMAT_R8G8B8A8_UNORM, colour, px));
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[1], 128);
    EXPECT_EQ(px[2], 0);
    EXPECT_EQ(px[3], 64);
    ASSERT_TRUE(encodeClearColor(DXGI_FORMAT_B8G8R8A8_UNORM, colour, px));
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[2], 255);
    ASSERT_TRUE(encodeClearColor(DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, colour, px));
    EXPECT_EQ(px[1], 188); // 0.5 linear is 0.7354 in sRGB
    ASSERT_TRUE(encodeClearColor(DXGI_FORMAT_R16G16B16A16_FLOAT, colour, px));
    uint16_t h;
    std::memcpy(&h, px + 2, 2);
    EXPECT_EQ(h, 0x3800u);
    ASSERT_TRUE(encodeClearColor(DXGI_FORMAT_R10G10B10A2_UNORM, colour, px));
    uint32_t packed;
    std::memcpy(&packed, px, 4);
    EXPECT_EQ(packed, 1023u | (512u << 10) | (0u << 20) | (1u << 30));
    EXPECT_FALSE(encodeClearColor(DXGI_FORMAT_BC1_UNORM, colour, px));
}

TEST(Format, ClearDepthStencilKeepsTheOtherPart)
{
    uint8_t px[8] = {0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0};
    ASSERT_TRUE(encodeClearDepthStencil(DXGI_FORMAT_D24_UNORM_S8_UINT, 1.0f, 7, true, false, px));
    uint32_t v;
    std::memcpy(&v, px, 4);
    EXPECT_EQ(v, 0x44FFFFFFu);
    ASSERT_TRUE(encodeClearDepthStencil(DXGI_FORMAT_D24_UNORM_S8_UINT, 0.0f, 7, false, true, px));
    std::memcpy(&v, px, 4);
    EXPECT_EQ(v, 0x07FFFFFFu);
    ASSERT_TRUE(encodeClearDepthStencil(DXGI_FORMAT_D32_FLOAT, 0.5f, 0, true, true, px));
    float d;
    std::memcpy(&d, px, 4);
    EXPECT_EQ(d, 0.5f);
    EXPECT_FALSE(encodeClearDepthStencil(DXGI_FORMAT_R8G8B8A8_UNORM, 0.5f, 0, true, true, px));
}

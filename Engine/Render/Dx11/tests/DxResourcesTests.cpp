#include "Engine/Render/Dx11/DxRenderer.h"

#include "DxTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace km
{
using namespace Platform;
using test::DxRendererTest;
using test::standIn;

namespace
{

class DxResourcesTest : public DxRendererTest
{
protected:
    void SetUp() override
    {
        DxRendererTest::SetUp();
        renderer = new DxRenderer(g_defaultAllocator, settings);
        renderer->init(nullptr, 0);
    }
    void TearDown() override
    {
        delete renderer;
        DxRendererTest::TearDown();
    }
    StandInDevice& device() { return *standIn(renderer->getDevice()); }

    static D3D11_TEXTURE2D_DESC desc2d(const DxTexture* texture)
    {
        D3D11_TEXTURE2D_DESC desc{};
        static_cast<ID3D11Texture2D*>(texture->getResource())->GetDesc(&desc);
        return desc;
    }
    static D3D11_VIEW_DESC viewOf(ID3D11View* view)
    {
        D3D11_VIEW_DESC desc{};
        view->GetDesc(&desc);
        return desc;
    }

    DxRenderer* renderer = nullptr;
};

TextureCreateDesc plain2d(int32_t format, bool srgb = false)
{
    TextureCreateDesc desc;
    desc.usage = RenderResourceUsage_Static;
    desc.width = 8;
    desc.height = 8;
    desc.format = format;
    desc.srgb = srgb;
    return desc;
}

} // namespace

TEST_F(DxResourcesTest, FormatsGiveTheirResourceAndViewFormats)
{
    struct Row
    {
        const char* what;
        int32_t format;
        bool srgb;
        DXGI_FORMAT resource;
        DXGI_FORMAT view;
        DXGI_FORMAT linearView;
    } rows[] = {
        {"D24S8", TextureFormat_D24S8, false, DXGI_FORMAT_R24G8_TYPELESS,
         DXGI_FORMAT_R24_UNORM_X8_TYPELESS, DXGI_FORMAT_R24_UNORM_X8_TYPELESS},
        {"D16", TextureFormat_D16, false, DXGI_FORMAT_R16_TYPELESS, DXGI_FORMAT_R16_UNORM,
         DXGI_FORMAT_R16_UNORM},
        {"RG8", TextureFormat_RG8, false, DXGI_FORMAT_R8G8_TYPELESS, DXGI_FORMAT_R8G8_UNORM,
         DXGI_FORMAT_R8G8_UNORM},
        {"ARGB8888 sRGB", TextureFormat_ARGB8888, true, DXGI_FORMAT_R8G8B8A8_TYPELESS,
         DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, DXGI_FORMAT_R8G8B8A8_UNORM},
        {"ARGB8888", TextureFormat_ARGB8888, false, DXGI_FORMAT_R8G8B8A8_UNORM,
         DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM},
        {"DXT5 sRGB", TextureFormat_DXT5, true, DXGI_FORMAT_BC3_TYPELESS,
         DXGI_FORMAT_BC3_UNORM_SRGB, DXGI_FORMAT_BC3_UNORM},
        {"R32F", TextureFormat_R32F, false, DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32_FLOAT,
         DXGI_FORMAT_R32_FLOAT},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        TextureCreateDesc desc = plain2d(row.format, row.srgb);
        if (row.format == TextureFormat_D24S8 || row.format == TextureFormat_D16)
            desc.bindFlags |= D3D11_BIND_DEPTH_STENCIL;
        DxTexture* texture = renderer->createTexture(g_defaultAllocator, desc);
        EXPECT_EQ(texture->getResourceFormat(), row.resource);
        EXPECT_EQ(texture->getViewFormat(), row.view);
        EXPECT_EQ(desc2d(texture).Format, row.resource);
        ASSERT_NE(texture->getShaderView(false), nullptr);
        EXPECT_EQ(viewOf(texture->getShaderView(false)).Format, row.view);
        EXPECT_EQ(viewOf(texture->getShaderView(true)).Format, row.linearView);
        // An sRGB format has two views; the others share one.
        EXPECT_EQ(texture->getShaderView(false) == texture->getShaderView(true),
                  row.view == row.linearView);
        texture->release();
    }
}

TEST_F(DxResourcesTest, ExplicitFormatsWin)
{
    TextureCreateDesc desc = plain2d(TextureFormat_D24S8);
    desc.bindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_DEPTH_STENCIL;
    desc.viewFormat = DXGI_FORMAT_R24_UNORM_X8_TYPELESS;
    DxTexture* texture = renderer->createTexture(g_defaultAllocator, desc);
    // A view format asks for the typeless resource of the texture format.
    EXPECT_EQ(texture->getResourceFormat(), DXGI_FORMAT_R24G8_TYPELESS);
    EXPECT_EQ(texture->getViewFormat(), DXGI_FORMAT_R24_UNORM_X8_TYPELESS);
    texture->release();

    desc = plain2d(TextureFormat_ARGB8888);
    desc.resourceFormat = DXGI_FORMAT_B8G8R8A8_UNORM;
    texture = renderer->createTexture(g_defaultAllocator, desc);
    EXPECT_EQ(texture->getResourceFormat(), DXGI_FORMAT_B8G8R8A8_UNORM);
    EXPECT_EQ(texture->getViewFormat(), DXGI_FORMAT_B8G8R8A8_UNORM);
    texture->release();
}

TEST_F(DxResourcesTest, CubesHaveSixSlicesAndTheCubeFlag)
{
    TextureCreateDesc desc = plain2d(TextureFormat_ARGB8888);
    desc.type = TextureType_Cube;
    desc.depth = 3; // ignored for cubes
    DxTexture* cube = renderer->createTexture(g_defaultAllocator, desc);
    const D3D11_TEXTURE2D_DESC d = desc2d(cube);
    EXPECT_EQ(d.ArraySize, 6u);
    EXPECT_EQ(d.MiscFlags, D3D11_RESOURCE_MISC_TEXTURECUBE);
    EXPECT_EQ(viewOf(cube->getShaderView(false)).ViewDimension, D3D11_VIEW_DIMENSION_TEXTURECUBE);
    cube->release();

    desc.type = TextureType_2dArray;
    DxTexture* array = renderer->createTexture(g_defaultAllocator, desc);
    EXPECT_EQ(desc2d(array).ArraySize, 3u);
    EXPECT_EQ(desc2d(array).MiscFlags, 0u);
    const D3D11_VIEW_DESC view = viewOf(array->getShaderView(false));
    EXPECT_EQ(view.ViewDimension, D3D11_VIEW_DIMENSION_TEXTURE2DARRAY);
    EXPECT_EQ(view.ArraySize, 3u);
    array->release();
}

TEST_F(DxResourcesTest, ResourceClampOnlyForStreamableTexturesOnEleven)
{
    struct Row
    {
        uint32_t flags;
        uint32_t level;
        uint32_t misc;
    } rows[] = {
        {kTextureFlagStreamable, D3D_FEATURE_LEVEL_11_0, D3D11_RESOURCE_MISC_RESOURCE_CLAMP},
        {0, D3D_FEATURE_LEVEL_11_0, 0},
        {kTextureFlagStreamable, D3D_FEATURE_LEVEL_10_1, 0},
        {kTextureFlagGenerateMips, D3D_FEATURE_LEVEL_11_0, D3D11_RESOURCE_MISC_GENERATE_MIPS},
    };
    for (const Row& row : rows)
    {
        delete renderer;
        StandInConfig config;
        config.adapters[0].highestFeatureLevel = row.level;
        config.highestFeatureLevel[D3D_DRIVER_TYPE_HARDWARE] = row.level;
        setStandInConfig(config);
        renderer = new DxRenderer(g_defaultAllocator, settings);
        renderer->init(nullptr, 0);
        TextureCreateDesc desc = plain2d(TextureFormat_ARGB8888);
        desc.flags = row.flags;
        desc.bindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
        DxTexture* texture = renderer->createTexture(g_defaultAllocator, desc);
        EXPECT_EQ(desc2d(texture).MiscFlags, row.misc) << row.flags << " " << row.level;
        texture->release();
    }
}

TEST_F(DxResourcesTest, UsageAndCpuAccess)
{
    struct Row
    {
        int32_t usage;
        uint32_t flags;
        uint32_t bind;
        D3D11_USAGE d3d;
        uint32_t cpu;
    } rows[] = {
        {RenderResourceUsage_Static, 0, D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_DEFAULT, 0},
        {RenderResourceUsage_Dynamic, kTextureFlagCpuWrite, D3D11_BIND_SHADER_RESOURCE,
         D3D11_USAGE_DYNAMIC, D3D11_CPU_ACCESS_WRITE},
        {RenderResourceUsage_Staging, kTextureFlagCpuRead | kTextureFlagCpuWrite, 0,
         D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE},
    };
    for (const Row& row : rows)
    {
        TextureCreateDesc desc = plain2d(TextureFormat_ARGB8888);
        desc.usage = row.usage;
        desc.flags = row.flags;
        desc.bindFlags = row.bind;
        DxTexture* texture = renderer->createTexture(g_defaultAllocator, desc);
        EXPECT_EQ(desc2d(texture).Usage, row.d3d);
        EXPECT_EQ(desc2d(texture).CPUAccessFlags, row.cpu);
        texture->release();
    }
}

TEST_F(DxResourcesTest, BuffersTakeTheirDescriptionAndImmutableOnesNoCpuAccess)
{
    const uint8_t data[64] = {1, 2, 3};
    struct Row
    {
        int32_t usage;
        uint32_t flags;
        uint32_t bind;
        const void* data;
        D3D11_USAGE d3d;
        uint32_t cpu;
        uint32_t misc;
    } rows[] = {
        {RenderResourceUsage_Immutable, kBufferFlagCpuRead | kBufferFlagCpuWrite,
         D3D11_BIND_VERTEX_BUFFER, data, D3D11_USAGE_IMMUTABLE, 0, 0},
        {RenderResourceUsage_Dynamic, kBufferFlagCpuWrite, D3D11_BIND_VERTEX_BUFFER, nullptr,
         D3D11_USAGE_DYNAMIC, D3D11_CPU_ACCESS_WRITE, 0},
        {RenderResourceUsage_Static, kBufferFlagRawViews | kBufferFlagDrawIndirect,
         D3D11_BIND_SHADER_RESOURCE, nullptr, D3D11_USAGE_DEFAULT, 0,
         D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS | D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS},
        {RenderResourceUsage_Static, kBufferFlagStructured, D3D11_BIND_SHADER_RESOURCE, nullptr,
         D3D11_USAGE_DEFAULT, 0, D3D11_RESOURCE_MISC_BUFFER_STRUCTURED},
    };
    for (const Row& row : rows)
    {
        BufferCreateDesc desc;
        desc.usage = row.usage;
        desc.flags = row.flags;
        desc.size = 64;
        desc.bindFlags = row.bind;
        desc.indexFormat = 1;
        desc.structureStride = 16;
        desc.initialData = row.data;
        DxRenderBuffer* buffer = renderer->createBuffer(g_defaultAllocator, desc);
        D3D11_BUFFER_DESC d{};
        buffer->getBuffer()->GetDesc(&d);
        EXPECT_EQ(d.ByteWidth, 64u);
        EXPECT_EQ(d.Usage, row.d3d);
        EXPECT_EQ(d.CPUAccessFlags, row.cpu);
        EXPECT_EQ(d.MiscFlags, row.misc);
        EXPECT_EQ(d.StructureByteStride,
                  row.misc == D3D11_RESOURCE_MISC_BUFFER_STRUCTURED ? 16u : 0u);
        EXPECT_EQ(buffer->getSize(), 64u);
        EXPECT_EQ(buffer->getFlags(), row.flags);
        EXPECT_EQ(buffer->getUsage(), row.usage);
        EXPECT_EQ(buffer->getIndexFormat(), 1u);
        EXPECT_EQ(buffer->getReserved(), 0u);
        EXPECT_TRUE(buffer->getType().isKindOf(g_dxRenderBufferType));
        if (row.data)
        {
            EXPECT_EQ(device().resourceBytes(buffer->getBuffer())[2], 3);
        }
        buffer->release();
    }
}

TEST_F(DxResourcesTest, RecreatingIntoATargetKeepsItsIdentity)
{
    DxTexture* texture =
        renderer->createTexture(g_defaultAllocator, plain2d(TextureFormat_ARGB8888));
    ID3D11Resource* before = texture->getResource();
    const uint64_t beforeId = device().objectId(before);
    TextureCreateDesc desc = plain2d(TextureFormat_ARGB8888);
    desc.width = 16;
    desc.target = texture;
    DxTexture* again = renderer->createTexture(g_defaultAllocator, desc);
    EXPECT_EQ(again, texture);
    EXPECT_EQ(texture->getWidth(), 16u);
    EXPECT_NE(device().objectId(texture->getResource()), beforeId);
    EXPECT_EQ(desc2d(texture).Width, 16u);
    EXPECT_EQ(texture->refCount(), 1u);
    texture->release();
}

TEST_F(DxResourcesTest, StreamingBlockOfAStreamableArray)
{
    TextureHeader header{};
    header.type = TextureType_2d;
    header.format = TextureFormat_ARGB8888;
    header.width = 8;
    header.height = 8;
    header.mipCount = 1;
    std::memset(header.dataId, 0xAB, sizeof header.dataId);
    header.mipSizes[0] = 256;
    TextureImage images[2] = {{&header}, {&header}};

    TextureCreateDesc desc = plain2d(TextureFormat_ARGB8888);
    desc.type = TextureType_2dArray;
    desc.depth = 2;
    desc.flags = kTextureFlagStreamable;
    desc.images = images;
    DxTexture* texture = renderer->createTexture(g_defaultAllocator, desc);
    const uint8_t* block = texture->getStreamingInfo();
    ASSERT_NE(block, nullptr);
    TextureHeader copy;
    std::memcpy(&copy, block, sizeof copy);
    EXPECT_EQ(copy.type, uint32_t(TextureType_2dArray));
    EXPECT_EQ(copy.depth, 2u);
    EXPECT_EQ(copy.width, 8u);
    for (uint8_t byte : copy.dataId)
        EXPECT_EQ(byte, 0);
    ASSERT_NE(texture->getImages(), nullptr);
    EXPECT_NE(texture->getImages(), images) << "a kept copy";
    EXPECT_EQ(texture->getImages()[1].header, &header);

    // Re-created without the flag, the block goes.
    desc.flags = 0;
    desc.images = nullptr;
    desc.target = texture;
    renderer->createTexture(g_defaultAllocator, desc);
    EXPECT_EQ(texture->getStreamingInfo(), nullptr);
    texture->release();

    // A plain streamable texture copies the given block.
    uint8_t info[kStreamingBlockSize];
    for (uint32_t i = 0; i < kStreamingBlockSize; ++i)
        info[i] = uint8_t(i);
    desc = plain2d(TextureFormat_ARGB8888);
    desc.flags = kTextureFlagStreamable;
    desc.streamingInfo = info;
    texture = renderer->createTexture(g_defaultAllocator, desc);
    ASSERT_NE(texture->getStreamingInfo(), nullptr);
    EXPECT_EQ(std::memcmp(texture->getStreamingInfo(), info, sizeof info), 0);
    texture->release();
}

TEST_F(DxResourcesTest, NoDeviceObjectMakesOnlyTheRecord)
{
    TextureCreateDesc desc = plain2d(TextureFormat_ARGB8888, true);
    desc.noDeviceObject = true;
    const uint64_t before = device().callCount("CreateTexture2D");
    DxTexture* texture = renderer->createTexture(g_defaultAllocator, desc);
    EXPECT_EQ(device().callCount("CreateTexture2D"), before);
    EXPECT_EQ(texture->getResource(), nullptr);
    EXPECT_EQ(texture->getResourceFormat(), DXGI_FORMAT_R8G8B8A8_TYPELESS);
    texture->release();
}

TEST_F(DxResourcesTest, TextureAccessorsReadTheDescription)
{
    TextureCreateDesc desc = plain2d(TextureFormat_ARGB8888, true);
    desc.type = TextureType_Cube;
    desc.mipCount = 2;
    desc.flags = kTextureFlagGenerateMips;
    desc.bindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    DxTexture* cube = renderer->createTexture(g_defaultAllocator, desc);
    EXPECT_TRUE(cube->getType().isKindOf(g_dxTextureType));
    EXPECT_FALSE(cube->getType().isKindOf(g_dxRenderTargetViewType));
    EXPECT_EQ(cube->getUsage(), RenderResourceUsage_Static);
    EXPECT_EQ(cube->getFlags(), kTextureFlagGenerateMips);
    EXPECT_EQ(cube->getTextureType(), TextureType_Cube);
    EXPECT_EQ(cube->getFormat(), TextureFormat_ARGB8888);
    EXPECT_EQ(cube->getWidth(), 8u);
    EXPECT_EQ(cube->getHeight(), 8u);
    EXPECT_EQ(cube->getDepth(), 1u);
    EXPECT_EQ(cube->getMipCount(), 2u);
    EXPECT_EQ(cube->getElementCount(), 1u);
    EXPECT_TRUE(cube->isSrgb());
    EXPECT_EQ(cube->getStreamingInfo(), nullptr);
    EXPECT_EQ(cube->getImages(), nullptr);
    EXPECT_EQ(cube->getReserved(), 0u);
    // Six faces of 8 x 8 x 4 bytes, and a quarter of that for the second mip.
    EXPECT_EQ(cube->getByteSize(), 6u * 256u + 6u * 64u);
    cube->setStreamingIndex(0xBEEF);
    EXPECT_EQ(cube->getStreamingIndex(), 0xBEEF);
    cube->release();

    // The element count multiplies the size of one image.
    TextureDesc shortDesc;
    shortDesc.usage = RenderResourceUsage_Static;
    shortDesc.width = 4;
    shortDesc.height = 4;
    shortDesc.count = 4; // the short form's sample count
    shortDesc.bindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    DxTexture* samples = renderer->createTexture(g_defaultAllocator, shortDesc);
    EXPECT_EQ(samples->getElementCount(), 4u);
    EXPECT_EQ(samples->getByteSize(), 4u * 64u);
    EXPECT_EQ(desc2d(samples).SampleDesc.Count, 4u);
    EXPECT_EQ(viewOf(samples->getShaderView(false)).ViewDimension,
              D3D11_VIEW_DIMENSION_TEXTURE2DMS);
    samples->release();
}

TEST_F(DxResourcesTest, AssignFromTakesTheOtherTexturesObjects)
{
    DxTexture* a = renderer->createTexture(g_defaultAllocator, plain2d(TextureFormat_ARGB8888));
    TextureCreateDesc other = plain2d(TextureFormat_ARGB8888, true);
    other.width = 4;
    DxTexture* b = renderer->createTexture(g_defaultAllocator, other);
    a->assignFrom(*b);
    EXPECT_EQ(a->getDesc().images, nullptr);
    EXPECT_EQ(a->getDesc().subresourceData, nullptr);
    EXPECT_EQ(a->getResource(), b->getResource());
    EXPECT_EQ(a->getShaderView(false), b->getShaderView(false));
    EXPECT_EQ(a->getWidth(), 4u);
    EXPECT_TRUE(a->ownsResource());
    EXPECT_FALSE(b->ownsResource());
    b->release();
    // a still holds its own references.
    EXPECT_EQ(desc2d(a).Width, 4u);
    a->release();
}

TEST_F(DxResourcesTest, RenderTargetSetsMakeTheirTexturesAndViews)
{
    RenderTargetSetDesc desc;
    desc.width = 16;
    desc.height = 8;
    desc.colorCount = 2;
    desc.colorFormats[1] = TextureFormat_ABGR16F;
    desc.colorSrgb[0] = 1;
    desc.hasDepth = true;
    DxRenderTargetSet* set = renderer->createRenderTargetSet(g_defaultAllocator, desc);
    EXPECT_TRUE(set->getType().isKindOf(g_dxRenderTargetViewType));
    EXPECT_TRUE(set->getType().isKindOf(g_dxRenderTargetSetType));
    EXPECT_FALSE(g_dxRenderTargetViewType.isKindOf(g_dxRenderTargetSetType));
    EXPECT_STREQ(set->getName(), "Unknown");
    EXPECT_EQ(set->getWidth(), 16u);
    EXPECT_EQ(set->getHeight(), 8u);
    EXPECT_EQ(set->getTargetCount(), 2u);
    EXPECT_TRUE(set->hasDepthView());
    EXPECT_EQ(set->getFormat(0), TextureFormat_ARGB8888);
    EXPECT_EQ(set->getFormat(1), TextureFormat_ABGR16F);
    EXPECT_EQ(set->getDepthFormat(), TextureFormat_D24S8);
    // The sRGB colour texture is typeless; its target view is the plain format.
    EXPECT_EQ(set->getColorTexture(0)->getResourceFormat(), DXGI_FORMAT_R8G8B8A8_TYPELESS);
    EXPECT_EQ(viewOf(set->getView().getRenderTargetView(0)).Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(desc2d(set->getColorTexture(1)).BindFlags,
              D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
    EXPECT_EQ(desc2d(set->getDepthTexture()).BindFlags,
              D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE);
    EXPECT_EQ(viewOf(set->getView().getDepthStencilView()).Format, DXGI_FORMAT_D24_UNORM_S8_UINT);
    EXPECT_EQ(set->getColorTexture(2), nullptr);
    set->release();
}

TEST_F(DxResourcesTest, MultisampleDepthOnTenZeroIsNotShaderReadable)
{
    for (uint32_t level : {uint32_t(D3D_FEATURE_LEVEL_10_0), uint32_t(D3D_FEATURE_LEVEL_11_0)})
    {
        delete renderer;
        StandInConfig config;
        config.adapters[0].highestFeatureLevel = level;
        config.highestFeatureLevel[D3D_DRIVER_TYPE_HARDWARE] = level;
        setStandInConfig(config);
        settings->Dx10Dot0Enable = true;
        renderer = new DxRenderer(g_defaultAllocator, settings);
        renderer->init(nullptr, 0);
        RenderTargetSetDesc desc;
        desc.width = 8;
        desc.height = 8;
        desc.colorCount = 1;
        desc.hasDepth = true;
        desc.sampleCount = 4;
        DxRenderTargetSet* set = renderer->createRenderTargetSet(g_defaultAllocator, desc);
        const bool tenZero = level == D3D_FEATURE_LEVEL_10_0;
        EXPECT_EQ(desc2d(set->getDepthTexture()).BindFlags,
                  tenZero ? D3D11_BIND_DEPTH_STENCIL
                          : D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE);
        EXPECT_EQ(viewOf(set->getView().getDepthStencilView()).ViewDimension,
                  D3D11_VIEW_DIMENSION_TEXTURE2DMS);
        set->release();
    }
}

TEST_F(DxResourcesTest, ViewsFromTexturesPickMipAndSlice)
{
    TextureCreateDesc colorDesc = plain2d(TextureFormat_ARGB8888);
    colorDesc.type = TextureType_2dArray;
    colorDesc.depth = 3;
    colorDesc.mipCount = 2;
    colorDesc.bindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    DxTexture* color = renderer->createTexture(g_defaultAllocator, colorDesc);
    TextureCreateDesc depthDesc = plain2d(TextureFormat_D24S8);
    depthDesc.bindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_DEPTH_STENCIL;
    DxTexture* depth = renderer->createTexture(g_defaultAllocator, depthDesc);

    RenderTargetTexturesDesc desc;
    desc.colorTextures[0] = color;
    desc.colorCount = 1;
    desc.depthTexture = depth;
    desc.subresource = 0;
    DxRenderTargetView* view = renderer->createRenderTargetView(g_defaultAllocator, desc);
    EXPECT_EQ(view->getWidth(), 8u);
    EXPECT_EQ(view->getHeight(), 8u);
    EXPECT_EQ(view->getTargetCount(), 1u);
    EXPECT_STREQ(view->getName(), "Unknown");
    view->release();

    desc.depthTexture = nullptr;
    desc.subresource = 5; // mip 1 of slice 2
    view = renderer->createRenderTargetView(g_defaultAllocator, desc);
    const D3D11_VIEW_DESC v = viewOf(view->getRenderTargetView(0));
    EXPECT_EQ(v.ViewDimension, D3D11_VIEW_DIMENSION_TEXTURE2DARRAY);
    EXPECT_EQ(v.MipSlice, 1u);
    EXPECT_EQ(v.FirstArraySlice, 2u);
    EXPECT_EQ(v.ArraySize, 1u);
    EXPECT_FALSE(view->hasDepthView());
    view->release();

    // Only a depth texture: the size comes from it.
    RenderTargetTexturesDesc depthOnly;
    depthOnly.depthTexture = depth;
    view = renderer->createRenderTargetView(g_defaultAllocator, depthOnly);
    EXPECT_EQ(view->getWidth(), 8u);
    EXPECT_EQ(viewOf(view->getDepthStencilView()).Format, DXGI_FORMAT_D24_UNORM_S8_UINT);
    EXPECT_EQ(view->getDepthFormat(), TextureFormat_D24S8);
    view->release();
    color->release();
    depth->release();
}

TEST_F(DxResourcesTest, FailedCreationIsFatalWithItsCallText)
{
    EXPECT_EXIT(
        {
            standIn(renderer->getDevice())->injectFailure("CreateTexture2D", E_OUTOFMEMORY, true);
            renderer->createTexture(g_defaultAllocator, plain2d(TextureFormat_ARGB8888));
        },
        ::testing::ExitedWithCode(1), "DirectX function \"device->CreateTexture2D\\( &texDesc, ");
    EXPECT_EXIT(
        {
            BufferCreateDesc desc;
            desc.usage = RenderResourceUsage_Static;
            desc.size = 16;
            desc.bindFlags = D3D11_BIND_VERTEX_BUFFER;
            standIn(renderer->getDevice())->injectFailure("CreateBuffer", E_OUTOFMEMORY, true);
            renderer->createBuffer(g_defaultAllocator, desc);
        },
        ::testing::ExitedWithCode(1),
        "DirectX function \"device->CreateBuffer\\(&dxDesc, 0, &buffer->m_buffer\\)\"");
}

namespace
{

struct ImageCase
{
    const char* what;
    uint8_t mipCount;
    uint8_t firstMip;
    uint32_t wantMips;
    uint32_t wantWidth;
};

} // namespace

// The image header's mipCount is the whole chain and firstMip the mips left out, so the texture
// has mipCount - firstMip mips: a single-mip chain keeps its one mip.
TEST_F(DxResourcesTest, TextureFromImageTakesTheHeadersMipRange)
{
    const ImageCase cases[] = {
        {"full chain", 4, 0, 4, 32},
        {"one mip", 1, 0, 1, 32},
        {"last mip only", 4, 3, 1, 4},
        {"first two left out", 4, 2, 2, 8},
    };
    for (const ImageCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        TextureHeader header{};
        header.type = TextureType_2d;
        header.format = TextureFormat_ARGB8888;
        header.width = 32;
        header.height = 16;
        header.mipCount = c.mipCount;
        header.firstMip = c.firstMip;
        for (uint32_t mip = 0; mip < c.mipCount; ++mip)
            header.mipSizes[mip] = std::max(32u >> mip, 1u) * std::max(16u >> mip, 1u) * 4u;
        TextureImage images[3];
        for (TextureImage& image : images)
        {
            image.header = &header;
            image.usage = RenderResourceUsage_Static;
        }
        DxTexture* texture = renderer->createTextureFromImage(g_defaultAllocator, images, 3);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->getMipCount(), c.wantMips);
        EXPECT_EQ(texture->getWidth(), c.wantWidth);
        EXPECT_EQ(texture->getDepth(), 3u);
        EXPECT_EQ(texture->getTextureType(), TextureType_2dArray);
        const D3D11_TEXTURE2D_DESC d = desc2d(texture);
        EXPECT_EQ(d.MipLevels, c.wantMips);
        EXPECT_EQ(d.ArraySize, 3u);
        for (uint8_t byte : device().resourceBytes(texture->getResource()))
            ASSERT_EQ(byte, 0);
        texture->release();
    }
    // A header that leaves nothing, or names more mips than it has room for, makes none.
    TextureHeader empty{};
    empty.width = 4;
    empty.height = 4;
    empty.mipCount = 2;
    empty.firstMip = 2;
    TextureImage image{&empty};
    EXPECT_EQ(renderer->createTextureFromImage(g_defaultAllocator, &image, 1), nullptr);
    empty.mipCount = 16;
    empty.firstMip = 0;
    EXPECT_EQ(renderer->createTextureFromImage(g_defaultAllocator, &image, 1), nullptr);
    EXPECT_EQ(renderer->createTextureFromImage(g_defaultAllocator, nullptr, 0), nullptr);
}

// The header comes from content: one that claims fewer bytes than a mip holds, or sizes the
// device cannot make, makes no texture (the zero block would be read past its end).
TEST_F(DxResourcesTest, TextureFromImageRefusesInconsistentHeaders)
{
    TextureHeader header{};
    header.format = TextureFormat_ARGB8888;
    header.width = 16;
    header.height = 16;
    header.mipCount = 2;
    header.mipSizes[0] = 1024;
    header.mipSizes[1] = 256;
    TextureImage image{&header};
    image.usage = RenderResourceUsage_Static;
    DxTexture* good = renderer->createTextureFromImage(g_defaultAllocator, &image, 1);
    ASSERT_NE(good, nullptr);
    good->release();

    struct Row
    {
        const char* what;
        void (*spoil)(TextureHeader&);
    } rows[] = {
        {"first mip short", [](TextureHeader& h) { h.mipSizes[0] = 1023; }},
        {"second mip short", [](TextureHeader& h) { h.mipSizes[1] = 16; }},
        {"no width", [](TextureHeader& h) { h.width = 0; }},
        {"too high", [](TextureHeader& h) { h.height = 16385; }},
        {"more mips than the chain",
         [](TextureHeader& h)
         {
             h.mipCount = 6;
             for (uint32_t mip = 2; mip < 6; ++mip)
                 h.mipSizes[mip] = 1024;
         }},
    };
    for (const Row& row : rows)
    {
        TextureHeader spoilt = header;
        row.spoil(spoilt);
        TextureImage bad{&spoilt};
        bad.usage = RenderResourceUsage_Static;
        EXPECT_EQ(renderer->createTextureFromImage(g_defaultAllocator, &bad, 1), nullptr)
            << row.what;
    }
    // A mip left out is not read.
    TextureHeader skipped = header;
    skipped.mipSizes[0] = 0;
    skipped.firstMip = 1;
    TextureImage second{&skipped};
    second.usage = RenderResourceUsage_Static;
    DxTexture* small = renderer->createTextureFromImage(g_defaultAllocator, &second, 1);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->getWidth(), 8u);
    small->release();
    std::vector<TextureImage> many(kMaxTextureArraySize + 1, image);
    EXPECT_EQ(
        renderer->createTextureFromImage(g_defaultAllocator, many.data(), uint32_t(many.size())),
        nullptr);
}

// A block-compressed mip whose height is no multiple of 4 still has whole block rows: its row
// pitch keeps every row inside the mip's bytes (a sanitizer build catches a read past them).
TEST_F(DxResourcesTest, BlockRowsOfOddHeightsStayInsideTheMip)
{
    TextureHeader header{};
    header.format = TextureFormat_DXT5;
    header.width = 32;
    header.height = 31;
    header.mipCount = 4;
    header.firstMip = 2;
    header.mipSizes[2] = 64; // 8 x 7: 2 x 2 blocks of 16 bytes
    header.mipSizes[3] = 16; // 4 x 3: one block
    TextureImage image{&header};
    image.usage = RenderResourceUsage_Static;
    DxTexture* texture = renderer->createTextureFromImage(g_defaultAllocator, &image, 1);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getHeight(), 7u);
    EXPECT_EQ(texture->getMipCount(), 2u);
    for (uint8_t byte : device().resourceBytes(texture->getResource()))
        ASSERT_EQ(byte, 0);
    texture->release();
}

TEST_F(DxResourcesTest, BlockCompressedImagesGetBlockRowPitches)
{
    TextureHeader header{};
    header.format = TextureFormat_DXT1;
    header.width = 16;
    header.height = 16;
    header.mipCount = 3;
    header.mipSizes[0] = 128; // 4 x 4 blocks of 8 bytes
    header.mipSizes[1] = 32;
    header.mipSizes[2] = 8;
    TextureImage image{&header};
    image.usage = RenderResourceUsage_Static;
    DxTexture* texture = renderer->createTextureFromImage(g_defaultAllocator, &image, 1);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getMipCount(), 3u);
    EXPECT_EQ(desc2d(texture).Format, DXGI_FORMAT_BC1_UNORM);
    texture->release();
}

} // namespace km

#include "Platform/Graphics/Dxbc.h"
#include "Platform/Graphics/StandInDevice.h"
#include "Platform/System/System.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace Platform;

namespace
{
struct DeviceFixture : testing::Test
{
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    StandInDevice* standIn = nullptr;

    void SetUp() override
    {
        setStandInConfig(StandInConfig());
        D3D_FEATURE_LEVEL level;
        ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                    D3D11_SDK_VERSION, &device, &level, &context),
                  S_OK);
        EXPECT_EQ(level, D3D_FEATURE_LEVEL_11_0);
        void* p = nullptr;
        ASSERT_EQ(device->QueryInterface(IID_StandInDevice, &p), S_OK);
        standIn = static_cast<StandInDevice*>(p);
    }
    void TearDown() override
    {
        context->Release();
        EXPECT_EQ(standIn->leakReport(), "");
        EXPECT_EQ(device->Release(), 0u);
        EXPECT_EQ(lastTeardownLeakReport(), "");
    }

    ID3D11Texture2D* texture(uint32_t w, uint32_t h, DXGI_FORMAT format, uint32_t bind,
                             D3D11_USAGE usage = D3D11_USAGE_DEFAULT, uint32_t cpu = 0,
                             const D3D11_SUBRESOURCE_DATA* init = nullptr)
    {
        D3D11_TEXTURE2D_DESC desc = {w, h, 1, 1, format, {1, 0}, usage, bind, cpu, 0};
        ID3D11Texture2D* t = nullptr;
        EXPECT_EQ(device->CreateTexture2D(&desc, init, &t), S_OK);
        return t;
    }
};

std::vector<uint8_t> shaderBytes(uint32_t stage, std::vector<DxbcSignatureElement> inputs = {})
{
    DxbcShader s;
    s.stage = stage;
    s.inputs = std::move(inputs);
    s.payload = {0xAA, 0xBB, 0xCC, 0xDD};
    return writeDxbc(s);
}
} // namespace

TEST(StandInDeviceCreation, FeatureLevelsFollowTheConfig)
{
    StandInConfig config;
    config.highestFeatureLevel[D3D_DRIVER_TYPE_HARDWARE] = D3D_FEATURE_LEVEL_10_0;
    config.highestFeatureLevel[D3D_DRIVER_TYPE_REFERENCE] = 0;
    setStandInConfig(config);
    const D3D_FEATURE_LEVEL wanted[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                        D3D_FEATURE_LEVEL_10_0};
    ID3D11Device* device = nullptr;
    D3D_FEATURE_LEVEL level{};
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr,
                                D3D11_CREATE_DEVICE_DEBUG, wanted, 3, D3D11_SDK_VERSION, &device,
                                &level, nullptr),
              S_OK);
    EXPECT_EQ(level, D3D_FEATURE_LEVEL_10_0);
    EXPECT_EQ(device->GetFeatureLevel(), D3D_FEATURE_LEVEL_10_0);
    EXPECT_EQ(device->GetCreationFlags(), D3D11_CREATE_DEVICE_DEBUG);
    device->Release();
    EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, wanted, 2,
                                D3D11_SDK_VERSION, &device, &level, nullptr),
              DXGI_ERROR_UNSUPPORTED);
    EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_REFERENCE, nullptr, 0, nullptr, 0,
                                D3D11_SDK_VERSION, &device, &level, nullptr),
              DXGI_ERROR_UNSUPPORTED);
    EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, 6,
                                &device, &level, nullptr),
              E_INVALIDARG);
    setStandInConfig(StandInConfig());
}

TEST(StandInDeviceCreation, DevicesAndObjectsAreCreatedFromManyThreads)
{
    setStandInConfig(StandInConfig());
    ID3D11Device* shared = nullptr;
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                D3D11_SDK_VERSION, &shared, nullptr, nullptr),
              S_OK);
    std::vector<std::thread> threads;
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < 50; ++i)
                {
                    ID3D11Device* own = nullptr;
                    if (D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                          D3D11_SDK_VERSION, &own, nullptr, nullptr) != S_OK)
                    {
                        ++failures[t];
                        continue;
                    }
                    own->Release();
                    D3D11_BUFFER_DESC desc = {
                        64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
                    ID3D11Buffer* buffer = nullptr;
                    if (shared->CreateBuffer(&desc, nullptr, &buffer) != S_OK)
                    {
                        ++failures[t];
                        continue;
                    }
                    buffer->Release();
                }
            });
    }
    for (std::thread& t : threads)
    {
        t.join();
    }
    for (int f : failures)
    {
        EXPECT_EQ(f, 0);
    }
    void* p = nullptr;
    ASSERT_EQ(shared->QueryInterface(IID_StandInDevice, &p), S_OK);
    EXPECT_EQ(static_cast<StandInDevice*>(p)->callCount("CreateBuffer"), 400u);
    EXPECT_EQ(static_cast<StandInDevice*>(p)->leakReport(), "");
    EXPECT_EQ(shared->Release(), 0u);
}

TEST_F(DeviceFixture, RegistryRecordsObjectsAndTheLeakReportNamesThem)
{
    ID3D11Texture2D* t = texture(16, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
    ID3D11ShaderResourceView* view = nullptr;
    ASSERT_EQ(device->CreateShaderResourceView(t, nullptr, &view), S_OK);
    uint32_t records = 0;
    for (const StandInObjectRecord& r : standIn->liveObjects())
    {
        if (r.kind == "Texture2D")
        {
            ++records;
            EXPECT_EQ(r.refCount, 2u); // the view holds one
            EXPECT_EQ(r.creatingThread, currentThreadId());
            EXPECT_NE(r.description.find("16x8"), std::string::npos) << r.description;
            EXPECT_NE(r.description.find("R8G8B8A8_UNORM"), std::string::npos);
        }
    }
    EXPECT_EQ(records, 1u);
    const std::string report = standIn->leakReport();
    EXPECT_NE(report.find("Texture2D"), std::string::npos);
    EXPECT_NE(report.find("ShaderResourceView"), std::string::npos);
    view->Release();
    EXPECT_EQ(t->Release(), 0u);
}

TEST(StandInDeviceTeardown, LeaksAreReportedWhenTheDeviceGoes)
{
    setStandInConfig(StandInConfig());
    ID3D11Device* device = nullptr;
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                D3D11_SDK_VERSION, &device, nullptr, nullptr),
              S_OK);
    D3D11_BUFFER_DESC desc = {256, D3D11_USAGE_DEFAULT, D3D11_BIND_INDEX_BUFFER, 0, 0, 0};
    ID3D11Buffer* leaked = nullptr;
    ASSERT_EQ(device->CreateBuffer(&desc, nullptr, &leaked), S_OK);
    testing::internal::CaptureStderr();
    device->Release();
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(lastTeardownLeakReport().find("Buffer (256 bytes"), std::string::npos)
        << lastTeardownLeakReport();
    EXPECT_NE(printed.find("Buffer"), std::string::npos);
    ID3D11Device* gone = reinterpret_cast<ID3D11Device*>(1);
    leaked->GetDevice(&gone);
    EXPECT_EQ(gone, nullptr);
    leaked->Release();
}

TEST_F(DeviceFixture, DescriptionsDirect3DRejects)
{
    const uint8_t pixels[64] = {};
    const D3D11_SUBRESOURCE_DATA init = {pixels, 16, 0};
    struct Case
    {
        const char* what;
        D3D11_TEXTURE2D_DESC desc;
        bool withData;
    } cases[] = {
        {"CPU access on immutable",
         {4,
          4,
          1,
          1,
          DXGI_FORMAT_R8G8B8A8_UNORM,
          {1, 0},
          D3D11_USAGE_IMMUTABLE,
          D3D11_BIND_SHADER_RESOURCE,
          D3D11_CPU_ACCESS_WRITE,
          0},
         true},
        {"immutable without data",
         {4,
          4,
          1,
          1,
          DXGI_FORMAT_R8G8B8A8_UNORM,
          {1, 0},
          D3D11_USAGE_IMMUTABLE,
          D3D11_BIND_SHADER_RESOURCE,
          0,
          0},
         false},
        {"cube array of 8",
         {4,
          4,
          1,
          8,
          DXGI_FORMAT_R8G8B8A8_UNORM,
          {1, 0},
          D3D11_USAGE_DEFAULT,
          D3D11_BIND_SHADER_RESOURCE,
          0,
          D3D11_RESOURCE_MISC_TEXTURECUBE},
         false},
        {"dynamic render target",
         {4,
          4,
          1,
          1,
          DXGI_FORMAT_R8G8B8A8_UNORM,
          {1, 0},
          D3D11_USAGE_DYNAMIC,
          D3D11_BIND_RENDER_TARGET,
          D3D11_CPU_ACCESS_WRITE,
          0},
         false},
        {"staging with a binding",
         {4,
          4,
          1,
          1,
          DXGI_FORMAT_R8G8B8A8_UNORM,
          {1, 0},
          D3D11_USAGE_STAGING,
          D3D11_BIND_SHADER_RESOURCE,
          D3D11_CPU_ACCESS_READ,
          0},
         false},
        {"default with CPU access",
         {4,
          4,
          1,
          1,
          DXGI_FORMAT_R8G8B8A8_UNORM,
          {1, 0},
          D3D11_USAGE_DEFAULT,
          D3D11_BIND_SHADER_RESOURCE,
          D3D11_CPU_ACCESS_READ,
          0},
         false},
        {"depth binding of a colour format",
         {4,
          4,
          1,
          1,
          DXGI_FORMAT_R8G8B8A8_UNORM,
          {1, 0},
          D3D11_USAGE_DEFAULT,
          D3D11_BIND_DEPTH_STENCIL,
          0,
          0},
         false},
        {"compressed render target",
         {4,
          4,
          1,
          1,
          DXGI_FORMAT_BC1_UNORM,
          {1, 0},
          D3D11_USAGE_DEFAULT,
          D3D11_BIND_RENDER_TARGET,
          0,
          0},
         false},
        {"unknown format",
         {4,
          4,
          1,
          1,
          DXGI_FORMAT(200),
          {1, 0},
          D3D11_USAGE_DEFAULT,
          D3D11_BIND_SHADER_RESOURCE,
          0,
          0},
         false},
        {"too many mips",
         {4,
          4,
          4,
          1,
          DXGI_FORMAT_R8G8B8A8_UNORM,
          {1, 0},
          D3D11_USAGE_DEFAULT,
          D3D11_BIND_SHADER_RESOURCE,
          0,
          0},
         false},
        {"zero width",
         {0,
          4,
          1,
          1,
          DXGI_FORMAT_R8G8B8A8_UNORM,
          {1, 0},
          D3D11_USAGE_DEFAULT,
          D3D11_BIND_SHADER_RESOURCE,
          0,
          0},
         false},
    };
    for (const Case& c : cases)
    {
        ID3D11Texture2D* t = nullptr;
        EXPECT_EQ(device->CreateTexture2D(&c.desc, c.withData ? &init : nullptr, &t), E_INVALIDARG)
            << c.what;
        EXPECT_EQ(t, nullptr) << c.what;
    }
    // Sound neighbours of the refused cases.
    D3D11_TEXTURE2D_DESC cube = cases[2].desc;
    cube.ArraySize = 12;
    EXPECT_EQ(device->CreateTexture2D(&cube, nullptr, nullptr), S_FALSE);
    D3D11_TEXTURE2D_DESC depth = cases[6].desc;
    depth.Format = DXGI_FORMAT_R24G8_TYPELESS;
    EXPECT_EQ(device->CreateTexture2D(&depth, nullptr, nullptr), S_FALSE);

    D3D11_BUFFER_DESC constant = {
        20, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
    EXPECT_EQ(device->CreateBuffer(&constant, nullptr, nullptr), E_INVALIDARG);
    constant.ByteWidth = 32;
    EXPECT_EQ(device->CreateBuffer(&constant, nullptr, nullptr), S_FALSE);
}

TEST_F(DeviceFixture, ViewFormatsStayInTheirFamilyAndDepthViewsNeedDepthFormats)
{
    ID3D11Texture2D* typeless = texture(4, 4, DXGI_FORMAT_R8G8B8A8_TYPELESS,
                                        D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET);
    ID3D11Texture2D* depth = texture(4, 4, DXGI_FORMAT_R24G8_TYPELESS,
                                     D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE);
    struct Case
    {
        const char* what;
        ID3D11Texture2D* resource;
        int kind; // 0 shader resource, 1 render target, 2 depth stencil
        DXGI_FORMAT format;
        HRESULT expected;
    } cases[] = {
        {"sRGB view of typeless", typeless, 0, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, S_OK},
        {"other family", typeless, 0, DXGI_FORMAT_B8G8R8A8_UNORM, E_INVALIDARG},
        {"typeless view", typeless, 1, DXGI_FORMAT_R8G8B8A8_TYPELESS, E_INVALIDARG},
        {"render target view", typeless, 1, DXGI_FORMAT_R8G8B8A8_UNORM, S_OK},
        {"depth view on colour", typeless, 2, DXGI_FORMAT_D24_UNORM_S8_UINT, E_INVALIDARG},
        {"depth view", depth, 2, DXGI_FORMAT_D24_UNORM_S8_UINT, S_OK},
        {"colour format as depth", depth, 2, DXGI_FORMAT_R24_UNORM_X8_TYPELESS, E_INVALIDARG},
        {"depth format as texture", depth, 0, DXGI_FORMAT_D24_UNORM_S8_UINT, E_INVALIDARG},
        // Shaders read the depth channel of a depth resource through this typed format.
        {"depth read as texture", depth, 0, DXGI_FORMAT_R24_UNORM_X8_TYPELESS, S_OK},
        {"typeless family head as texture", depth, 0, DXGI_FORMAT_R24G8_TYPELESS, E_INVALIDARG},
    };
    for (const Case& c : cases)
    {
        D3D11_VIEW_DESC desc = {c.format, D3D11_VIEW_DIMENSION_TEXTURE2D, 0, 0, 0};
        HRESULT hr;
        if (c.kind == 0)
        {
            hr = device->CreateShaderResourceView(c.resource, &desc, nullptr);
        }
        else if (c.kind == 1)
        {
            hr = device->CreateRenderTargetView(c.resource, &desc, nullptr);
        }
        else
        {
            hr = device->CreateDepthStencilView(c.resource, &desc, nullptr);
        }
        EXPECT_EQ(hr, c.expected == S_OK ? S_FALSE : c.expected) << c.what;
    }
    // Without a description a typeless resource has no format to view.
    EXPECT_EQ(device->CreateShaderResourceView(typeless, nullptr, nullptr), E_INVALIDARG);
    typeless->Release();
    depth->Release();
}

TEST_F(DeviceFixture, ShaderBytecodeAndLayoutsAreChecked)
{
    const std::vector<uint8_t> vs =
        shaderBytes(D3D11_SHVER_VERTEX_SHADER, {{"POSITION", 0, 0, 3, 0, 0x7, 0x7},
                                                {"TEXCOORD", 0, 0, 3, 1, 0x3, 0x3},
                                                {"SV_VertexID", 0, 6, 1, 2, 0x1, 0x1}});
    const std::vector<uint8_t> ps = shaderBytes(D3D11_SHVER_PIXEL_SHADER);
    ID3D11VertexShader* vertex = nullptr;
    ASSERT_EQ(device->CreateVertexShader(vs.data(), vs.size(), nullptr, &vertex), S_OK);
    ID3D11VertexShader* same = nullptr;
    ASSERT_EQ(device->CreateVertexShader(vs.data(), vs.size(), nullptr, &same), S_OK);
    EXPECT_EQ(vertex->bytecodeHash(), same->bytecodeHash());
    same->Release();
    vertex->Release();

    ID3D11PixelShader* pixel = nullptr;
    EXPECT_EQ(device->CreatePixelShader(vs.data(), vs.size(), nullptr, &pixel), E_INVALIDARG);
    std::vector<uint8_t> broken = ps;
    broken[0] = 'X';
    EXPECT_EQ(device->CreatePixelShader(broken.data(), broken.size(), nullptr, &pixel),
              E_INVALIDARG);
    EXPECT_EQ(device->CreatePixelShader(ps.data(), ps.size() - 1, nullptr, &pixel), E_INVALIDARG);
    EXPECT_EQ(device->CreatePixelShader(nullptr, 0, nullptr, &pixel), E_INVALIDARG);
    EXPECT_EQ(device->CreatePixelShader(ps.data(), ps.size(), nullptr, nullptr), S_FALSE);

    D3D11_INPUT_ELEMENT_DESC full[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"texcoord", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 1, 0, D3D11_INPUT_PER_INSTANCE_DATA, 1},
    };
    ID3D11InputLayout* layout = nullptr;
    ASSERT_EQ(device->CreateInputLayout(full, 3, vs.data(), vs.size(), &layout), S_OK);
    layout->Release();
    // TEXCOORD0 is read by the shader but missing from the layout.
    EXPECT_EQ(device->CreateInputLayout(full, 1, vs.data(), vs.size(), &layout), E_INVALIDARG);
    D3D11_INPUT_ELEMENT_DESC wrongIndex[] = {full[0], full[1]};
    wrongIndex[1].SemanticIndex = 1;
    EXPECT_EQ(device->CreateInputLayout(wrongIndex, 2, vs.data(), vs.size(), &layout),
              E_INVALIDARG);
    EXPECT_EQ(device->CreateInputLayout(full, 3, broken.data(), broken.size(), &layout),
              E_INVALIDARG);
    // No elements: only a shader that reads nothing from the vertex stream accepts them.
    EXPECT_EQ(device->CreateInputLayout(nullptr, 0, vs.data(), vs.size(), &layout), E_INVALIDARG);
    DxbcShader systemOnly;
    systemOnly.stage = D3D11_SHVER_VERTEX_SHADER;
    systemOnly.inputs.push_back({"SV_VertexID", 0, 6});
    const std::vector<uint8_t> noInputs = writeDxbc(systemOnly);
    ASSERT_EQ(device->CreateInputLayout(nullptr, 0, noInputs.data(), noInputs.size(), &layout),
              S_OK);
    layout->Release();
}

TEST_F(DeviceFixture, StorageHoldsInitialDataClearsAndUpdates)
{
    // Initial data with a wider source pitch than the texture's rows.
    uint8_t source[4 * 12] = {};
    for (int y = 0; y < 4; ++y)
    {
        for (int x = 0; x < 8; ++x)
        {
            source[y * 12 + x] = uint8_t(y * 16 + x);
        }
    }
    const D3D11_SUBRESOURCE_DATA init = {source, 12, 0};
    ID3D11Texture2D* t =
        texture(4, 4, DXGI_FORMAT_R8G8_UNORM, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET,
                D3D11_USAGE_DEFAULT, 0, &init);
    std::vector<uint8_t> bytes = standIn->resourceBytes(t);
    ASSERT_EQ(bytes.size(), 32u);
    EXPECT_EQ(bytes[8 + 3], 16 + 3);

    // A box update with its own pitch: two texels of row 2 and 3, from x = 1.
    const uint8_t patch[] = {1, 2, 3, 4, 0, 0, 5, 6, 7, 8};
    const D3D11_BOX box = {1, 2, 0, 3, 4, 1};
    context->UpdateSubresource(t, 0, &box, patch, 6, 0);
    bytes = standIn->resourceBytes(t);
    EXPECT_EQ(bytes[2 * 8 + 2], 1);
    EXPECT_EQ(bytes[2 * 8 + 5], 4);
    EXPECT_EQ(bytes[3 * 8 + 2], 5);
    EXPECT_EQ(bytes[3 * 8 + 6], uint8_t(48 + 6)); // outside the box: unchanged

    ID3D11RenderTargetView* rtv = nullptr;
    ASSERT_EQ(device->CreateRenderTargetView(t, nullptr, &rtv), S_OK);
    const float colour[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    context->ClearRenderTargetView(rtv, colour);
    bytes = standIn->resourceBytes(t);
    for (size_t i = 0; i < bytes.size(); i += 2)
    {
        ASSERT_EQ(bytes[i], 255);
        ASSERT_EQ(bytes[i + 1], 0);
    }
    rtv->Release();

    ID3D11Texture2D* depth = texture(2, 2, DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_BIND_DEPTH_STENCIL);
    ID3D11DepthStencilView* dsv = nullptr;
    ASSERT_EQ(device->CreateDepthStencilView(depth, nullptr, &dsv), S_OK);
    context->ClearDepthStencilView(dsv, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 3);
    context->ClearDepthStencilView(dsv, D3D11_CLEAR_STENCIL, 0.0f, 9);
    bytes = standIn->resourceBytes(depth);
    uint32_t px;
    std::memcpy(&px, bytes.data() + 4, 4);
    EXPECT_EQ(px, 0x09FFFFFFu);
    dsv->Release();
    depth->Release();

    // A copy moves every byte.
    ID3D11Texture2D* staging =
        texture(4, 4, DXGI_FORMAT_R8G8_UNORM, 0, D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ);
    context->CopyResource(staging, t);
    EXPECT_EQ(standIn->resourceBytes(staging), standIn->resourceBytes(t));
    staging->Release();
    t->Release();
    EXPECT_EQ(standIn->callCount("ClearDepthStencilView"), 2u);
}

TEST_F(DeviceFixture, MipChainsAndArraysArePackedBySubresource)
{
    D3D11_TEXTURE2D_DESC desc = {8,
                                 4,
                                 0,
                                 2,
                                 DXGI_FORMAT_R8G8B8A8_UNORM,
                                 {1, 0},
                                 D3D11_USAGE_DEFAULT,
                                 D3D11_BIND_SHADER_RESOURCE,
                                 0,
                                 0};
    ID3D11Texture2D* t = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &t), S_OK);
    // Mips 8x4, 4x2, 2x1, 1x1 = 128 + 32 + 8 + 4 bytes per slice.
    EXPECT_EQ(standIn->resourceBytes(t).size(), 2u * 172u);
    uint64_t offset;
    uint32_t row, slice;
    ASSERT_TRUE(standIn->subresourceLayout(t, 5, offset, row, slice)); // mip 1 of slice 1
    EXPECT_EQ(offset, 172u + 128u);
    EXPECT_EQ(row, 16u);
    EXPECT_EQ(slice, 32u);
    EXPECT_FALSE(standIn->subresourceLayout(t, 8, offset, row, slice));
    t->Release();
}

TEST_F(DeviceFixture, StorageIsCappedNotRefused)
{
    StandInConfig config;
    config.storageCapBytes = 1024;
    setStandInConfig(config);
    ID3D11Device* small = nullptr;
    ID3D11DeviceContext* ctx = nullptr;
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                D3D11_SDK_VERSION, &small, nullptr, &ctx),
              S_OK);
    D3D11_BUFFER_DESC big = {
        4096, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
    ID3D11Buffer* buffer = nullptr;
    ASSERT_EQ(small->CreateBuffer(&big, nullptr, &buffer), S_OK);
    D3D11_MAPPED_SUBRESOURCE mapped;
    EXPECT_EQ(ctx->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), E_OUTOFMEMORY);
    buffer->Release();
    ctx->Release();
    small->Release();
    setStandInConfig(StandInConfig());
}

TEST_F(DeviceFixture, MapDiscardNoOverwriteAndDoNotWait)
{
    D3D11_BUFFER_DESC desc = {
        64, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
    ID3D11Buffer* buffer = nullptr;
    ASSERT_EQ(device->CreateBuffer(&desc, nullptr, &buffer), S_OK);
    D3D11_MAPPED_SUBRESOURCE mapped;
    ASSERT_EQ(context->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
    std::memset(mapped.pData, 0x5A, 64);
    context->Unmap(buffer, 0);
    ASSERT_EQ(context->Map(buffer, 0, D3D11_MAP_WRITE_NO_OVERWRITE, 0, &mapped), S_OK);
    EXPECT_EQ(static_cast<uint8_t*>(mapped.pData)[63], 0x5A); // kept
    context->Unmap(buffer, 0);
    ASSERT_EQ(context->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
    EXPECT_EQ(static_cast<uint8_t*>(mapped.pData)[63], 0); // fresh storage
    EXPECT_EQ(context->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), E_INVALIDARG)
        << "already mapped";
    context->Unmap(buffer, 0);
    EXPECT_EQ(context->Map(buffer, 0, D3D11_MAP_READ, 0, &mapped), E_INVALIDARG);
    buffer->Release();

    // A staging copy target stays busy until the simulated GPU retires its frame.
    ID3D11Texture2D* source = texture(2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
    ID3D11Texture2D* readback =
        texture(2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, 0, D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ);
    context->CopyResource(readback, source);
    EXPECT_EQ(context->Map(readback, 0, D3D11_MAP_READ, D3D11_MAP_FLAG_DO_NOT_WAIT, &mapped),
              DXGI_ERROR_WAS_STILL_DRAWING);
    standIn->presentFrame();
    EXPECT_EQ(context->Map(readback, 0, D3D11_MAP_READ, D3D11_MAP_FLAG_DO_NOT_WAIT, &mapped),
              DXGI_ERROR_WAS_STILL_DRAWING);
    standIn->presentFrame(); // two frames of latency: retired now
    ASSERT_EQ(context->Map(readback, 0, D3D11_MAP_READ, D3D11_MAP_FLAG_DO_NOT_WAIT, &mapped), S_OK);
    EXPECT_EQ(mapped.RowPitch, 8u);
    context->Unmap(readback, 0);
    // A waiting map succeeds at once on a busy resource.
    context->CopyResource(readback, source);
    EXPECT_EQ(context->Map(readback, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    context->Unmap(readback, 0);
    readback->Release();
    source->Release();
}

TEST_F(DeviceFixture, FailureInjectorAnswersTheNextOrEveryCall)
{
    D3D11_BUFFER_DESC desc = {16, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    ID3D11Buffer* buffer = nullptr;
    standIn->injectFailure("CreateBuffer", E_OUTOFMEMORY, false);
    EXPECT_EQ(device->CreateBuffer(&desc, nullptr, &buffer), E_OUTOFMEMORY);
    ASSERT_EQ(device->CreateBuffer(&desc, nullptr, &buffer), S_OK);
    buffer->Release();
    standIn->injectFailure("CreateQuery", DXGI_ERROR_DEVICE_REMOVED, true);
    D3D11_QUERY_DESC query = {D3D11_QUERY_EVENT, 0};
    ID3D11Query* q = nullptr;
    EXPECT_EQ(device->CreateQuery(&query, &q), DXGI_ERROR_DEVICE_REMOVED);
    EXPECT_EQ(device->CreateQuery(&query, &q), DXGI_ERROR_DEVICE_REMOVED);
    standIn->clearFailures();
    ASSERT_EQ(device->CreateQuery(&query, &q), S_OK);
    q->Release();
    EXPECT_EQ(standIn->callCount("CreateQuery"), 3u);
    const std::vector<std::string> log = standIn->callLog();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.back(), "CreateQuery");
}

TEST_F(DeviceFixture, EventQueriesWaitForTheGpuLatencyOtherKindsAnswerAtOnce)
{
    D3D11_QUERY_DESC desc = {D3D11_QUERY_EVENT, 0};
    ID3D11Query* event = nullptr;
    ASSERT_EQ(device->CreateQuery(&desc, &event), S_OK);
    int32_t done = 0;
    EXPECT_EQ(context->GetData(event, &done, 4, 0), DXGI_ERROR_INVALID_CALL);
    context->End(event);
    EXPECT_EQ(context->GetData(event, &done, 4, 0), S_FALSE);
    EXPECT_EQ(context->GetData(event, nullptr, 0, 0), S_FALSE);
    EXPECT_EQ(context->GetData(event, &done, 8, 0), E_INVALIDARG);
    standIn->presentFrame();
    EXPECT_EQ(context->GetData(event, &done, 4, 0), S_FALSE);
    standIn->presentFrame();
    ASSERT_EQ(context->GetData(event, &done, 4, 0), S_OK);
    EXPECT_EQ(done, 1);
    event->Release();

    struct Row
    {
        D3D11_QUERY kind;
        uint32_t size;
    } rows[] = {
        {D3D11_QUERY_OCCLUSION, 8},
        {D3D11_QUERY_TIMESTAMP, 8},
        {D3D11_QUERY_TIMESTAMP_DISJOINT, sizeof(D3D11_QUERY_DATA_TIMESTAMP_DISJOINT)},
        {D3D11_QUERY_PIPELINE_STATISTICS, sizeof(D3D11_QUERY_DATA_PIPELINE_STATISTICS)},
        {D3D11_QUERY_OCCLUSION_PREDICATE, 4},
        {D3D11_QUERY_SO_STATISTICS, sizeof(D3D11_QUERY_DATA_SO_STATISTICS)},
        {D3D11_QUERY_SO_OVERFLOW_PREDICATE, 4},
        {D3D11_QUERY_SO_STATISTICS_STREAM3, sizeof(D3D11_QUERY_DATA_SO_STATISTICS)},
        {D3D11_QUERY_SO_OVERFLOW_PREDICATE_STREAM3, 4},
    };
    for (const Row& row : rows)
    {
        desc.Query = row.kind;
        ID3D11Query* query = nullptr;
        ASSERT_EQ(device->CreateQuery(&desc, &query), S_OK);
        EXPECT_EQ(query->GetDataSize(), row.size);
        context->Begin(query);
        context->End(query);
        uint8_t data[128];
        EXPECT_EQ(context->GetData(query, data, row.size, 0), S_OK) << row.kind;
        if (row.kind == D3D11_QUERY_TIMESTAMP_DISJOINT)
        {
            D3D11_QUERY_DATA_TIMESTAMP_DISJOINT d;
            std::memcpy(&d, data, sizeof d);
            EXPECT_EQ(d.Frequency, 1000000000u);
            EXPECT_EQ(d.Disjoint, 0);
        }
        query->Release();
    }
}

namespace
{
// Holds the first thread inside the context until a second one has come in.
struct Rendezvous
{
    std::atomic<int> inside{0};
    std::atomic<bool> second{false};
};
void holdInside(void* user, const char*)
{
    Rendezvous* r = static_cast<Rendezvous*>(user);
    if (r->inside.fetch_add(1) == 0)
    {
        while (!r->second.load())
        {
            std::this_thread::yield();
        }
    }
    else
    {
        r->second = true;
    }
}
} // namespace

TEST_F(DeviceFixture, TwoThreadsInsideOneContextAreFlagged)
{
    D3D11_QUERY_DESC desc = {D3D11_QUERY_OCCLUSION, 0};
    ID3D11Query* query = nullptr;
    ASSERT_EQ(device->CreateQuery(&desc, &query), S_OK);
    // One thread after another: no violation.
    std::thread([&] { context->End(query); }).join();
    context->End(query);
    EXPECT_EQ(standIn->threadViolations(), 0u);

    Rendezvous rendezvous;
    standIn->setContextCallHook(holdInside, &rendezvous);
    std::thread first([&] { context->End(query); });
    while (rendezvous.inside.load() == 0)
    {
        std::this_thread::yield();
    }
    std::thread second([&] { context->Begin(query); });
    second.join();
    first.join();
    standIn->setContextCallHook(nullptr, nullptr);
    EXPECT_EQ(standIn->threadViolations(), 1u);
    query->Release();
}

TEST_F(DeviceFixture, EachDrawStoresThePipelineState)
{
    const std::vector<uint8_t> vsBytes =
        shaderBytes(D3D11_SHVER_VERTEX_SHADER, {{"POSITION", 0, 0, 3, 0, 0x7, 0x7}});
    const std::vector<uint8_t> psBytes = shaderBytes(D3D11_SHVER_PIXEL_SHADER);
    ID3D11VertexShader* vs = nullptr;
    ID3D11PixelShader* ps = nullptr;
    ASSERT_EQ(device->CreateVertexShader(vsBytes.data(), vsBytes.size(), nullptr, &vs), S_OK);
    ASSERT_EQ(device->CreatePixelShader(psBytes.data(), psBytes.size(), nullptr, &ps), S_OK);
    D3D11_INPUT_ELEMENT_DESC element = {
        "POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0};
    ID3D11InputLayout* layout = nullptr;
    ASSERT_EQ(device->CreateInputLayout(&element, 1, vsBytes.data(), vsBytes.size(), &layout),
              S_OK);
    D3D11_BUFFER_DESC vbDesc = {96, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    ID3D11Buffer* vb = nullptr;
    ASSERT_EQ(device->CreateBuffer(&vbDesc, nullptr, &vb), S_OK);
    D3D11_BUFFER_DESC cbDesc = {
        16, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
    ID3D11Buffer* cb = nullptr;
    ASSERT_EQ(device->CreateBuffer(&cbDesc, nullptr, &cb), S_OK);
    D3D11_SAMPLER_DESC samplerDesc = {21, 1, 1, 1, 0, 1, 0, {0, 0, 0, 0}, 0, 1000};
    ID3D11SamplerState* sampler = nullptr;
    ASSERT_EQ(device->CreateSamplerState(&samplerDesc, &sampler), S_OK);
    D3D11_DEPTH_STENCIL_DESC dsDesc = {1, 1, 2, 1, 0xFF, 0xFF, {1, 1, 1, 8}, {1, 1, 1, 8}};
    ID3D11DepthStencilState* dss = nullptr;
    ASSERT_EQ(device->CreateDepthStencilState(&dsDesc, &dss), S_OK);
    ID3D11Texture2D* target = texture(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM,
                                      D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
    ID3D11RenderTargetView* rtv = nullptr;
    ASSERT_EQ(device->CreateRenderTargetView(target, nullptr, &rtv), S_OK);

    D3D11_MAPPED_SUBRESOURCE mapped;
    ASSERT_EQ(context->Map(cb, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
    const float constants[4] = {1, 2, 3, 4};
    std::memcpy(mapped.pData, constants, 16);
    context->Unmap(cb, 0);

    const uint32_t stride = 12, offset = 24;
    context->IASetInputLayout(layout);
    context->IASetVertexBuffers(1, 1, &vb, &stride, &offset);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->VSSetShader(vs, nullptr, 0);
    context->PSSetShader(ps, nullptr, 0);
    context->VSSetConstantBuffers(2, 1, &cb);
    context->PSSetSamplers(3, 1, &sampler);
    const D3D11_VIEWPORT viewport = {0, 0, 8, 8, 0, 1};
    context->RSSetViewports(1, &viewport);
    const D3D11_RECT scissor = {1, 2, 3, 4};
    context->RSSetScissorRects(1, &scissor);
    context->OMSetDepthStencilState(dss, 0x7F);
    context->OMSetRenderTargets(1, &rtv, nullptr);
    context->Draw(3, 0);
    // Later changes do not alter the stored snapshot.
    const float changed[4] = {9, 9, 9, 9};
    ASSERT_EQ(context->Map(cb, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
    std::memcpy(mapped.pData, changed, 16);
    context->Unmap(cb, 0);
    context->DrawInstanced(6, 2, 0, 1);

    const std::vector<StandInDrawSnapshot> draws = standIn->drawSnapshots();
    ASSERT_EQ(draws.size(), 2u);
    const StandInDrawSnapshot& d = draws[0];
    EXPECT_EQ(d.method, "Draw");
    EXPECT_EQ(d.count, 3u);
    EXPECT_EQ(d.inputLayout, standIn->objectId(layout));
    ASSERT_EQ(d.vertexBuffers.size(), 1u);
    EXPECT_EQ(d.vertexBuffers[0].slot, 1u);
    EXPECT_EQ(d.vertexBuffers[0].buffer, standIn->objectId(vb));
    EXPECT_EQ(d.vertexBuffers[0].stride, 12u);
    EXPECT_EQ(d.vertexBuffers[0].offset, 24u);
    EXPECT_EQ(d.topology, uint32_t(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST));
    EXPECT_EQ(d.stages[D3D11_SHVER_VERTEX_SHADER].shaderHash, vs->bytecodeHash());
    EXPECT_EQ(d.stages[D3D11_SHVER_PIXEL_SHADER].shaderHash, ps->bytecodeHash());
    ASSERT_EQ(d.stages[D3D11_SHVER_VERTEX_SHADER].constantBuffers.size(), 1u);
    EXPECT_EQ(d.stages[D3D11_SHVER_VERTEX_SHADER].constantBuffers[0].first, 2u);
    float seen[4];
    std::memcpy(seen, d.stages[D3D11_SHVER_VERTEX_SHADER].constantBuffers[0].second.data(), 16);
    EXPECT_EQ(seen[3], 4.0f);
    ASSERT_EQ(d.stages[D3D11_SHVER_PIXEL_SHADER].samplers.size(), 1u);
    EXPECT_EQ(d.stages[D3D11_SHVER_PIXEL_SHADER].samplers[0].first, 3u);
    EXPECT_EQ(d.stages[D3D11_SHVER_PIXEL_SHADER].samplers[0].second, standIn->objectId(sampler));
    ASSERT_EQ(d.viewports.size(), 1u);
    EXPECT_EQ(d.viewports[0].Width, 8.0f);
    ASSERT_EQ(d.scissorRects.size(), 1u);
    EXPECT_EQ(d.scissorRects[0].bottom, 4);
    EXPECT_EQ(d.depthStencilState, standIn->objectId(dss));
    EXPECT_EQ(d.stencilRef, 0x7Fu);
    ASSERT_EQ(d.renderTargets.size(), 1u);
    EXPECT_EQ(d.renderTargets[0], standIn->objectId(rtv));
    std::memcpy(seen, draws[1].stages[D3D11_SHVER_VERTEX_SHADER].constantBuffers[0].second.data(),
                16);
    EXPECT_EQ(seen[0], 9.0f);
    EXPECT_EQ(draws[1].instanceCount, 2u);

    // The context holds what it binds until ClearState.
    vb->Release();
    sampler->Release();
    EXPECT_NE(standIn->leakReport().find("Buffer (96 bytes"), std::string::npos);
    context->ClearState();
    context->Draw(1, 0);
    const StandInDrawSnapshot cleared = standIn->drawSnapshots().back();
    EXPECT_EQ(cleared.inputLayout, 0u);
    EXPECT_TRUE(cleared.vertexBuffers.empty());
    EXPECT_EQ(cleared.stages[D3D11_SHVER_VERTEX_SHADER].shaderHash, 0u);
    EXPECT_TRUE(cleared.renderTargets.empty());
    EXPECT_EQ(cleared.stencilRef, 0u);
    EXPECT_EQ(standIn->leakReport().find("Buffer (96 bytes"), std::string::npos);

    rtv->Release();
    target->Release();
    dss->Release();
    cb->Release();
    layout->Release();
    ps->Release();
    vs->Release();
}

TEST_F(DeviceFixture, DeferredContextsRecordAndTheImmediateContextReplays)
{
    ID3D11DeviceContext* deferred = nullptr;
    ASSERT_EQ(device->CreateDeferredContext(0, &deferred), S_OK);
    EXPECT_EQ(deferred->GetType(), D3D11_DEVICE_CONTEXT_DEFERRED);
    EXPECT_EQ(context->GetType(), D3D11_DEVICE_CONTEXT_IMMEDIATE);

    ID3D11Texture2D* target = texture(2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
    ID3D11RenderTargetView* rtv = nullptr;
    ASSERT_EQ(device->CreateRenderTargetView(target, nullptr, &rtv), S_OK);
    D3D11_BUFFER_DESC cbDesc = {
        16, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
    ID3D11Buffer* cb = nullptr;
    ASSERT_EQ(device->CreateBuffer(&cbDesc, nullptr, &cb), S_OK);

    D3D11_MAPPED_SUBRESOURCE mapped;
    EXPECT_EQ(deferred->Map(cb, 0, D3D11_MAP_WRITE_NO_OVERWRITE, 0, &mapped),
              D3D11_ERROR_DEFERRED_CONTEXT_MAP_WITHOUT_INITIAL_DISCARD);
    ASSERT_EQ(deferred->Map(cb, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
    std::memset(mapped.pData, 0x42, 16);
    deferred->Unmap(cb, 0);
    const float red[4] = {1, 0, 0, 1};
    deferred->ClearRenderTargetView(rtv, red);
    deferred->OMSetRenderTargets(1, &rtv, nullptr);
    deferred->OMSetDepthStencilState(nullptr, 5);
    deferred->PSSetConstantBuffers(0, 1, &cb);
    deferred->Draw(3, 0);
    // Nothing reached the resources or the immediate context yet.
    EXPECT_EQ(standIn->resourceBytes(target)[0], 0);
    EXPECT_EQ(standIn->resourceBytes(cb)[0], 0);
    EXPECT_TRUE(standIn->drawSnapshots().empty());
    ID3D11CommandList* list = nullptr;
    EXPECT_EQ(context->FinishCommandList(0, &list), DXGI_ERROR_INVALID_CALL);
    ASSERT_EQ(deferred->FinishCommandList(0, &list), S_OK);

    // The immediate context's own state comes back when asked.
    context->OMSetDepthStencilState(nullptr, 9);
    const size_t logBefore = standIn->callLog().size();
    context->ExecuteCommandList(list, 1);
    EXPECT_EQ(standIn->resourceBytes(target)[0], 255);
    EXPECT_EQ(standIn->resourceBytes(cb)[0], 0x42);
    ASSERT_EQ(standIn->drawSnapshots().size(), 1u);
    const StandInDrawSnapshot replayed = standIn->drawSnapshots()[0];
    EXPECT_EQ(replayed.stencilRef, 5u);
    ASSERT_EQ(replayed.renderTargets.size(), 1u);
    ASSERT_EQ(replayed.stages[D3D11_SHVER_PIXEL_SHADER].constantBuffers.size(), 1u);
    EXPECT_EQ(replayed.stages[D3D11_SHVER_PIXEL_SHADER].constantBuffers[0].second[0], 0x42);
    const std::vector<std::string> log = standIn->callLog();
    const std::vector<std::string> replay(log.begin() + long(logBefore), log.end());
    const std::vector<std::string> expected = {"ExecuteCommandList",
                                               "Map",
                                               "Unmap",
                                               "ClearRenderTargetView",
                                               "OMSetRenderTargets",
                                               "OMSetDepthStencilState",
                                               "PSSetConstantBuffers",
                                               "Draw"};
    EXPECT_EQ(replay, expected);
    EXPECT_EQ(standIn->contextCallCount(deferred, "Draw"), 1u);
    EXPECT_EQ(standIn->contextCallCount(context, "Draw"), 1u); // the replay
    EXPECT_EQ(standIn->contextCallLog(deferred).front(), "Map");
    context->Draw(1, 0);
    EXPECT_EQ(standIn->drawSnapshots().back().stencilRef, 9u);
    EXPECT_TRUE(standIn->drawSnapshots().back().renderTargets.empty());

    // Without restoring, the immediate context ends cleared.
    context->ExecuteCommandList(list, 0);
    context->Draw(1, 0);
    EXPECT_EQ(standIn->drawSnapshots().back().stencilRef, 0u);
    // The deferred context was cleared by its finish.
    deferred->Draw(1, 0);
    ID3D11CommandList* second = nullptr;
    ASSERT_EQ(deferred->FinishCommandList(1, &second), S_OK);
    context->ExecuteCommandList(second, 0);
    EXPECT_TRUE(standIn->drawSnapshots().back().renderTargets.empty());

    second->Release();
    list->Release();
    deferred->Release();
    cb->Release();
    rtv->Release();
    target->Release();
}

TEST_F(DeviceFixture, DeferredUpdateWithoutDriverCommandListsDisplacesItsSource)
{
    for (bool driverLists : {true, false})
    {
        StandInConfig config;
        config.driverCommandLists = driverLists;
        setStandInConfig(config);
        ID3D11Device* dev = nullptr;
        ID3D11DeviceContext* immediate = nullptr;
        ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                    D3D11_SDK_VERSION, &dev, nullptr, &immediate),
                  S_OK);
        D3D11_FEATURE_DATA_THREADING caps{};
        ASSERT_EQ(dev->CheckFeatureSupport(D3D11_FEATURE_THREADING, &caps, sizeof caps), S_OK);
        EXPECT_EQ(caps.DriverCommandLists, driverLists ? 1 : 0);
        ID3D11DeviceContext* deferred = nullptr;
        ASSERT_EQ(dev->CreateDeferredContext(0, &deferred), S_OK);
        D3D11_TEXTURE2D_DESC desc = {4,
                                     4,
                                     1,
                                     1,
                                     DXGI_FORMAT_R8_UNORM,
                                     {1, 0},
                                     D3D11_USAGE_DEFAULT,
                                     D3D11_BIND_SHADER_RESOURCE,
                                     0,
                                     0};
        ID3D11Texture2D* t = nullptr;
        ASSERT_EQ(dev->CreateTexture2D(&desc, nullptr, &t), S_OK);

        // A 4x4 source image; the box covers texels (1..2, 2..3) of it, with the source
        // pointing at the box's first texel as the call's documentation says.
        uint8_t image[16];
        for (int i = 0; i < 16; ++i)
        {
            image[i] = uint8_t(10 + i);
        }
        const D3D11_BOX box = {1, 2, 0, 3, 4, 1};
        const uint8_t* source = image + 2 * 4 + 1;
        // The documented workaround moves the pointer back when the driver lacks lists.
        const uint8_t* adjusted = driverLists ? source : source - (2 * 4 + 1);
        deferred->UpdateSubresource(t, 0, &box, adjusted, 4, 16);
        ID3D11CommandList* list = nullptr;
        ASSERT_EQ(deferred->FinishCommandList(0, &list), S_OK);
        immediate->ExecuteCommandList(list, 0);

        void* p = nullptr;
        ASSERT_EQ(dev->QueryInterface(IID_StandInDevice, &p), S_OK);
        const std::vector<uint8_t> bytes = static_cast<StandInDevice*>(p)->resourceBytes(t);
        EXPECT_EQ(bytes[2 * 4 + 1], 10 + 9) << driverLists;
        EXPECT_EQ(bytes[3 * 4 + 2], 10 + 14) << driverLists;
        EXPECT_EQ(bytes[0], 0);
        list->Release();
        t->Release();
        deferred->Release();
        immediate->Release();
        EXPECT_EQ(dev->Release(), 0u);
        EXPECT_EQ(lastTeardownLeakReport(), "");
    }
    setStandInConfig(StandInConfig());
}

#ifdef KM_FUZZ_CORPUS_DIR
// The bytecode fuzz target's seeds are shaders the device accepts.
TEST_F(DeviceFixture, BytecodeSeedCorpusCreatesShaders)
{
    const std::string dir = std::string(KM_FUZZ_CORPUS_DIR) + "/ShaderBytecodeFuzz/";
    for (const char* name : {"sm4_pixel", "sm5_vertex"})
    {
        FILE* f = std::fopen((dir + name).c_str(), "rb");
        ASSERT_NE(f, nullptr) << name;
        std::vector<uint8_t> bytes(4096);
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
        const HRESULT vs = device->CreateVertexShader(bytes.data(), bytes.size(), nullptr, nullptr);
        const HRESULT ps = device->CreatePixelShader(bytes.data(), bytes.size(), nullptr, nullptr);
        EXPECT_TRUE((vs == S_FALSE) != (ps == S_FALSE)) << name;
    }
}
#endif

TEST(StandInDeviceDebug, DebugInterfacesOnlyOnDebugDevices)
{
    setStandInConfig(StandInConfig());
    for (uint32_t flags : {0u, D3D11_CREATE_DEVICE_DEBUG})
    {
        ID3D11Device* device = nullptr;
        ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, flags, nullptr, 0,
                                    D3D11_SDK_VERSION, &device, nullptr, nullptr),
                  S_OK);
        ID3D11Debug* debug = nullptr;
        ID3D11InfoQueue* queue = nullptr;
        const HRESULT d = device->QueryInterface(IID_ID3D11Debug, reinterpret_cast<void**>(&debug));
        const HRESULT q =
            device->QueryInterface(IID_ID3D11InfoQueue, reinterpret_cast<void**>(&queue));
        if (!flags)
        {
            EXPECT_EQ(d, E_NOINTERFACE);
            EXPECT_EQ(q, E_NOINTERFACE);
            EXPECT_EQ(device->Release(), 0u);
            continue;
        }
        ASSERT_EQ(d, S_OK);
        ASSERT_EQ(q, S_OK);
        EXPECT_EQ(queue->SetBreakOnSeverity(D3D11_MESSAGE_SEVERITY_ERROR, 1), S_OK);
        EXPECT_EQ(queue->GetBreakOnSeverity(D3D11_MESSAGE_SEVERITY_ERROR), 1);
        D3D11_BUFFER_DESC bad = {0, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
        ID3D11Buffer* buffer = nullptr;
        EXPECT_EQ(device->CreateBuffer(&bad, nullptr, &buffer), E_INVALIDARG);
        EXPECT_EQ(queue->GetNumStoredMessages(), 1u);
        queue->ClearStoredMessages();
        EXPECT_EQ(queue->GetNumStoredMessages(), 0u);
        bad.ByteWidth = 16;
        ASSERT_EQ(device->CreateBuffer(&bad, nullptr, &buffer), S_OK);
        testing::internal::CaptureStderr();
        EXPECT_EQ(debug->ReportLiveDeviceObjects(D3D11_RLDO_DETAIL), S_OK);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("Buffer (16 bytes"),
                  std::string::npos);
        buffer->Release();
        // The debug interfaces keep the device alive.
        EXPECT_EQ(device->Release(), 2u);
        queue->Release();
        EXPECT_EQ(debug->Release(), 0u);
        EXPECT_EQ(lastTeardownLeakReport(), "");
    }
}

TEST_F(DeviceFixture, CopySubresourceRegionMovesABox)
{
    uint8_t pixels[16];
    for (int i = 0; i < 16; ++i)
    {
        pixels[i] = uint8_t(i + 1);
    }
    const D3D11_SUBRESOURCE_DATA init = {pixels, 4, 0};
    ID3D11Texture2D* source = texture(4, 4, DXGI_FORMAT_R8_UNORM, D3D11_BIND_SHADER_RESOURCE,
                                      D3D11_USAGE_DEFAULT, 0, &init);
    ID3D11Texture2D* target = texture(4, 4, DXGI_FORMAT_R8_UINT, D3D11_BIND_SHADER_RESOURCE);
    // Texels (1..2, 1..2) of the source to (2, 0) of the target.
    const D3D11_BOX box = {1, 1, 0, 3, 3, 1};
    context->CopySubresourceRegion(target, 0, 2, 0, 0, source, 0, &box);
    const std::vector<uint8_t> bytes = standIn->resourceBytes(target);
    const uint8_t expected[16] = {0, 0, 6, 7, 0, 0, 10, 11, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(expected, expected + 16), bytes);
    // A box that does not fit at the destination changes nothing.
    context->CopySubresourceRegion(target, 0, 3, 3, 0, source, 0, &box);
    EXPECT_EQ(standIn->resourceBytes(target), bytes);
    source->Release();
    target->Release();
}

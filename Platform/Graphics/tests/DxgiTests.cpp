#include "Platform/Graphics/Dxgi.h"
#include "Platform/Graphics/StandInDevice.h"
#include "Platform/System/System.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using namespace Platform;

namespace
{
StandInConfig twoAdapters()
{
    StandInConfig config;
    StandInAdapter second;
    second.vendorId = 0x1002;
    second.description = u"Second adapter";
    second.highestFeatureLevel = D3D_FEATURE_LEVEL_10_0;
    second.outputs.clear();
    config.adapters.push_back(second);
    return config;
}
} // namespace

TEST(Dxgi, AdaptersAndOutputsEnumerateUntilNotFound)
{
    setStandInConfig(twoAdapters());
    IDXGIFactory1* factory = nullptr;
    ASSERT_EQ(CreateDXGIFactory1(&factory), S_OK);
    IDXGIAdapter1* adapter = nullptr;
    uint32_t count = 0;
    while (factory->EnumAdapters1(count, &adapter) == S_OK)
    {
        DXGI_ADAPTER_DESC1 desc;
        ASSERT_EQ(adapter->GetDesc1(&desc), S_OK);
        EXPECT_EQ(desc.VendorId, count == 0 ? 0x10DEu : 0x1002u);
        if (count == 1)
        {
            EXPECT_EQ(std::u16string(desc.Description), u"Second adapter");
            IDXGIOutput* none = nullptr;
            EXPECT_EQ(adapter->EnumOutputs(0, &none), DXGI_ERROR_NOT_FOUND);
        }
        adapter->Release();
        ++count;
    }
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(factory->EnumAdapters1(2, &adapter), DXGI_ERROR_NOT_FOUND);
    EXPECT_EQ(adapter, nullptr);

    // A device on the second adapter gets that adapter's level; the driver type must be unknown.
    ASSERT_EQ(factory->EnumAdapters1(1, &adapter), S_OK);
    ID3D11Device* device = nullptr;
    D3D_FEATURE_LEVEL level{};
    EXPECT_EQ(D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                D3D11_SDK_VERSION, &device, &level, nullptr),
              E_INVALIDARG);
    ASSERT_EQ(D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, nullptr, 0,
                                D3D11_SDK_VERSION, &device, &level, nullptr),
              S_OK);
    EXPECT_EQ(level, D3D_FEATURE_LEVEL_10_0);
    device->Release();
    adapter->Release();
    EXPECT_EQ(factory->Release(), 0u);
    setStandInConfig(StandInConfig());
}

TEST(Dxgi, OutputModesKeepTheDriversOrderAndDuplicates)
{
    setStandInConfig(StandInConfig());
    IDXGIFactory1* factory = nullptr;
    ASSERT_EQ(CreateDXGIFactory1(&factory), S_OK);
    IDXGIAdapter1* adapter = nullptr;
    ASSERT_EQ(factory->EnumAdapters1(0, &adapter), S_OK);
    IDXGIOutput* output = nullptr;
    ASSERT_EQ(adapter->EnumOutputs(0, &output), S_OK);
    IDXGIOutput* past = nullptr;
    EXPECT_EQ(adapter->EnumOutputs(1, &past), DXGI_ERROR_NOT_FOUND);
    DXGI_OUTPUT_DESC desc;
    ASSERT_EQ(output->GetDesc(&desc), S_OK);
    EXPECT_EQ(std::u16string(desc.DeviceName), u"\\\\.\\DISPLAY1");
    EXPECT_EQ(desc.DesktopCoordinates.right, 1920);

    uint32_t count = 0;
    ASSERT_EQ(output->GetDisplayModeList(DXGI_FORMAT_R8G8B8A8_UNORM, 0, &count, nullptr), S_OK);
    EXPECT_EQ(count, 4u);
    DXGI_MODE_DESC modes[4];
    uint32_t small = 2;
    EXPECT_EQ(output->GetDisplayModeList(DXGI_FORMAT_R8G8B8A8_UNORM, 0, &small, modes),
              DXGI_ERROR_MORE_DATA);
    ASSERT_EQ(output->GetDisplayModeList(DXGI_FORMAT_R8G8B8A8_UNORM, 0, &count, modes), S_OK);
    EXPECT_EQ(modes[0].Width, 1280u);
    EXPECT_EQ(modes[1].Width, modes[2].Width); // the duplicate stays
    EXPECT_EQ(modes[3].RefreshRate.Numerator, 144u);

    DXGI_MODE_DESC wanted = {1900, 1000, {120, 1}, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 0};
    DXGI_MODE_DESC closest;
    ASSERT_EQ(output->FindClosestMatchingMode(&wanted, &closest, nullptr), S_OK);
    EXPECT_EQ(closest.Width, 1920u);
    EXPECT_EQ(closest.RefreshRate.Numerator, 144u);
    wanted.Format = DXGI_FORMAT_UNKNOWN;
    EXPECT_EQ(output->FindClosestMatchingMode(&wanted, &closest, nullptr), DXGI_ERROR_INVALID_CALL);
    output->Release();
    adapter->Release();
    factory->Release();
}

TEST(Dxgi, SwapChainRecordsPresentsAndFullscreenChanges)
{
    StandInConfig config;
    setStandInConfig(config);
    IDXGIFactory1* factory = nullptr;
    ASSERT_EQ(CreateDXGIFactory1(&factory), S_OK);
    int window = 0;
    EXPECT_EQ(factory->MakeWindowAssociation(&window, 7), S_OK);
    EXPECT_EQ(factory->MakeWindowAssociation(&window, 8), DXGI_ERROR_INVALID_CALL);
    void* records = nullptr;
    ASSERT_EQ(factory->QueryInterface(IID_StandInFactory, &records), S_OK);
    EXPECT_EQ(static_cast<StandInFactory*>(records)->windowAssociationFlags(), 7u)
        << "the refused call changed nothing";
    EXPECT_EQ(factory->QueryInterface(IID_IDXGIAdapter1, &records), E_NOINTERFACE);
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                D3D11_SDK_VERSION, &device, nullptr, &context),
              S_OK);
    DXGI_SWAP_CHAIN_DESC desc = {{1280, 720, {60, 1}, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 0},
                                 {1, 0},
                                 DXGI_USAGE_RENDER_TARGET_OUTPUT,
                                 2,
                                 &window,
                                 1,
                                 DXGI_SWAP_EFFECT_DISCARD,
                                 0};
    IDXGISwapChain* swapChain = nullptr;
    ASSERT_EQ(factory->CreateSwapChain(device, &desc, &swapChain), S_OK);
    void* p = nullptr;
    ASSERT_EQ(swapChain->QueryInterface(IID_StandInSwapChain, &p), S_OK);
    StandInSwapChain* record = static_cast<StandInSwapChain*>(p);
    ASSERT_EQ(device->QueryInterface(IID_StandInDevice, &p), S_OK);
    StandInDevice* standIn = static_cast<StandInDevice*>(p);

    DXGI_SWAP_CHAIN_DESC got;
    ASSERT_EQ(swapChain->GetDesc(&got), S_OK);
    EXPECT_EQ(got.BufferCount, 2u);
    EXPECT_EQ(got.OutputWindow, &window);

    // The back buffer is a real texture that can be a render target and be cleared.
    ID3D11Texture2D* back = nullptr;
    ASSERT_EQ(swapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&back)), S_OK);
    D3D11_TEXTURE2D_DESC backDesc;
    back->GetDesc(&backDesc);
    EXPECT_EQ(backDesc.Width, 1280u);
    ID3D11RenderTargetView* rtv = nullptr;
    ASSERT_EQ(device->CreateRenderTargetView(back, nullptr, &rtv), S_OK);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    context->ClearRenderTargetView(rtv, grey);
    EXPECT_EQ(standIn->resourceBytes(back)[0], 128);
    rtv->Release();
    back->Release();

    EXPECT_EQ(swapChain->Present(1, 0), S_OK);
    EXPECT_EQ(standIn->presentedFrames(), 1u);
    config.occluded = true;
    setStandInConfig(config);
    EXPECT_EQ(swapChain->Present(0, DXGI_PRESENT_TEST), DXGI_STATUS_OCCLUDED);
    EXPECT_EQ(standIn->presentedFrames(), 1u);
    config.occluded = false;
    config.fullscreenFails = true;
    setStandInConfig(config);
    EXPECT_EQ(swapChain->Present(0, DXGI_PRESENT_TEST), S_OK);
    EXPECT_EQ(standIn->presentedFrames(), 1u);

    uint32_t windowThread = 0;
    std::thread(
        [&]
        {
            windowThread = currentThreadId();
            EXPECT_EQ(swapChain->SetFullscreenState(1, nullptr),
                      DXGI_ERROR_NOT_CURRENTLY_AVAILABLE);
        })
        .join();
    config.fullscreenFails = false;
    setStandInConfig(config);
    EXPECT_EQ(swapChain->SetFullscreenState(1, nullptr), S_OK);
    int32_t fullscreen = 0;
    IDXGIOutput* target = nullptr;
    ASSERT_EQ(swapChain->GetFullscreenState(&fullscreen, &target), S_OK);
    EXPECT_EQ(fullscreen, 1);
    ASSERT_NE(target, nullptr);
    target->Release();

    const std::vector<StandInPresentRecord> presents = record->presents();
    ASSERT_EQ(presents.size(), 3u);
    EXPECT_EQ(presents[0].syncInterval, 1u);
    EXPECT_EQ(presents[1].flags, DXGI_PRESENT_TEST);
    EXPECT_EQ(presents[0].thread, currentThreadId());
    const std::vector<StandInFullscreenRecord> changes = record->fullscreenChanges();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].thread, windowThread);
    EXPECT_TRUE(changes[1].fullscreen);
    EXPECT_EQ(changes[1].thread, currentThreadId());

    // The device's injector and counters reach the swap chain's calls.
    standIn->injectFailure("Present", DXGI_ERROR_DEVICE_REMOVED, false);
    EXPECT_EQ(swapChain->Present(0, 0), DXGI_ERROR_DEVICE_REMOVED);
    EXPECT_EQ(swapChain->Present(0, 0), S_OK);
    EXPECT_EQ(standIn->callCount("Present"), 5u);
    EXPECT_EQ(standIn->callCount("SetFullscreenState"), 2u);

    swapChain->Release();
    context->Release();
    EXPECT_EQ(device->Release(), 0u);
    EXPECT_EQ(lastTeardownLeakReport(), "");
    factory->Release();
    setStandInConfig(StandInConfig());
}

TEST(Dxgi, DisplaySettingsOfAnOutputByName)
{
    StandInConfig config;
    config.adapters[0].outputs[0].desktopMode = {2560, 1440, {120, 1}, DXGI_FORMAT_B8G8R8A8_UNORM,
                                                 0,    0};
    setStandInConfig(config);
    DEVMODEW mode{};
    ASSERT_TRUE(EnumDisplaySettingsW(u"\\\\.\\DISPLAY1", ENUM_REGISTRY_SETTINGS, &mode));
    EXPECT_EQ(mode.dmPelsWidth, 2560u);
    EXPECT_EQ(mode.dmPelsHeight, 1440u);
    EXPECT_EQ(mode.dmDisplayFrequency, 120u);
    EXPECT_EQ(mode.dmBitsPerPel, 32u);
    ASSERT_TRUE(EnumDisplaySettingsW(u"\\\\.\\DISPLAY1", 0, &mode));
    EXPECT_EQ(mode.dmPelsWidth, 1280u);
    EXPECT_FALSE(EnumDisplaySettingsW(u"\\\\.\\DISPLAY1", 5, &mode));
    EXPECT_FALSE(EnumDisplaySettingsW(u"\\\\.\\DISPLAY9", ENUM_CURRENT_SETTINGS, &mode));
    setStandInConfig(StandInConfig());
}

namespace
{
// Puts the default config back, so no test leaves its failures to the next.
struct ConfigGuard
{
    ~ConfigGuard() { setStandInConfig(StandInConfig()); }
};
} // namespace

TEST(Dxgi, ConfigInjectedFailuresHitCallsBeforeAnyDevice)
{
    const ConfigGuard guard;
    StandInConfig config;
    config.injectedFailures = {{"CreateDXGIFactory1", E_OUTOFMEMORY, false},
                               {"GetDesc1", DXGI_ERROR_DEVICE_REMOVED, true},
                               {"D3D11CreateDevice", E_FAIL, false},
                               {"CheckFeatureSupport", E_INVALIDARG, false}};
    setStandInConfig(config);

    IDXGIFactory1* factory = nullptr;
    EXPECT_EQ(CreateDXGIFactory1(&factory), E_OUTOFMEMORY); // once
    EXPECT_EQ(factory, nullptr);
    ASSERT_EQ(CreateDXGIFactory1(&factory), S_OK);
    IDXGIAdapter1* adapter = nullptr;
    ASSERT_EQ(factory->EnumAdapters1(0, &adapter), S_OK);
    DXGI_ADAPTER_DESC1 desc;
    EXPECT_EQ(adapter->GetDesc1(&desc), DXGI_ERROR_DEVICE_REMOVED); // every time
    EXPECT_EQ(adapter->GetDesc1(&desc), DXGI_ERROR_DEVICE_REMOVED);

    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    D3D_FEATURE_LEVEL level{};
    EXPECT_EQ(D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, nullptr, 0,
                                D3D11_SDK_VERSION, &device, &level, &context),
              E_FAIL);
    ASSERT_EQ(D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, nullptr, 0,
                                D3D11_SDK_VERSION, &device, &level, &context),
              S_OK);
    // A new device starts with the list: its first feature query fails, the next answers.
    D3D11_FEATURE_DATA_THREADING caps{};
    EXPECT_EQ(device->CheckFeatureSupport(D3D11_FEATURE_THREADING, &caps, sizeof caps),
              E_INVALIDARG);
    EXPECT_EQ(device->CheckFeatureSupport(D3D11_FEATURE_THREADING, &caps, sizeof caps), S_OK);
    context->Release();
    device->Release();
    adapter->Release();
    factory->Release();
}

TEST(Dxgi, DeviceAnswersItsAdapterAndTheAdapterItsFactory)
{
    const ConfigGuard guard;
    StandInConfig config;
    config.adapters[0].description = u"First";
    setStandInConfig(config);

    // A device made on an adapter answers that adapter.
    IDXGIFactory1* factory = nullptr;
    ASSERT_EQ(CreateDXGIFactory1(&factory), S_OK);
    IDXGIAdapter1* adapter = nullptr;
    ASSERT_EQ(factory->EnumAdapters1(0, &adapter), S_OK);
    ID3D11Device* device = nullptr;
    ASSERT_EQ(D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, nullptr, 0,
                                D3D11_SDK_VERSION, &device, nullptr, nullptr),
              S_OK);
    IDXGIDevice* dxgiDevice = nullptr;
    ASSERT_EQ(device->QueryInterface(IID_IDXGIDevice, reinterpret_cast<void**>(&dxgiDevice)), S_OK);
    IDXGIAdapter* answered = nullptr;
    ASSERT_EQ(dxgiDevice->GetAdapter(&answered), S_OK);
    EXPECT_EQ(answered, adapter);
    answered->Release();
    dxgiDevice->Release();
    device->Release();

    // A null-driver device answers a software adapter with the first adapter's outputs, whose
    // parent is a factory.
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_NULL, nullptr, 0, nullptr, 0,
                                D3D11_SDK_VERSION, &device, nullptr, nullptr),
              S_OK);
    ASSERT_EQ(device->QueryInterface(IID_IDXGIDevice, reinterpret_cast<void**>(&dxgiDevice)), S_OK);
    ASSERT_EQ(dxgiDevice->GetAdapter(&answered), S_OK);
    IDXGIAdapter1* software = static_cast<IDXGIAdapter1*>(answered);
    DXGI_ADAPTER_DESC1 desc;
    ASSERT_EQ(software->GetDesc1(&desc), S_OK);
    EXPECT_EQ(std::u16string(desc.Description), u"Stand-in null driver");
    IDXGIOutput* output = nullptr;
    EXPECT_EQ(software->EnumOutputs(0, &output), S_OK);
    output->Release();
    IDXGIFactory1* parent = nullptr;
    ASSERT_EQ(software->GetParent(IID_IDXGIFactory1, reinterpret_cast<void**>(&parent)), S_OK);
    IDXGIAdapter1* again = nullptr;
    EXPECT_EQ(parent->EnumAdapters1(0, &again), S_OK);
    again->Release();
    parent->Release();
    void* other = nullptr;
    EXPECT_EQ(software->GetParent(IID_IDXGIDevice, &other), E_NOINTERFACE);
    software->Release();
    dxgiDevice->Release();
    device->Release();
    adapter->Release();
    factory->Release();
}

#include "Engine/Render/Dx11/DxRenderer.h"

#include "DxTestSupport.h"
#include "Platform/Window/Window.h"
#include "ScriptedVendor.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace km
{
using namespace Platform;
using test::DxRendererTest;
using test::ScriptedVendor;
using test::standIn;
using test::VendorScope;

namespace
{

DXGI_MODE_DESC mode(uint32_t w, uint32_t h, uint32_t num, uint32_t den,
                    DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM, uint32_t scaling = 0)
{
    return {w, h, {num, den}, format, 0, scaling};
}

} // namespace

TEST_F(DxRendererTest, EnumerationReadsAdapterZeroAndItsOutputs)
{
    StandInConfig config;
    StandInAdapter& first = config.adapters[0];
    first.vendorId = 0x8086;
    first.deviceId = 0x1234;
    first.description = u"Kelmor GPU \u00ae 9000";
    first.dedicatedVideoMemory = 6ull << 30;
    first.dedicatedSystemMemory = 1ull << 20;
    first.sharedSystemMemory = 8ull << 30;
    StandInOutput second;
    second.name = u"\\\\.\\DISPLAY2";
    second.desktopMode = mode(2560, 1440, 144, 1);
    second.modes = {
        mode(1920, 1080, 60, 1),
        mode(1920, 1080, 60, 1, DXGI_FORMAT_R8G8B8A8_UNORM, 1), // differs in scaling only
        mode(1920, 1080, 60000, 1001),                          // 59 Hz
        mode(1920, 1080, 59940, 1000),                          // 59 Hz again
        mode(2560, 1440, 144, 1),
        mode(1920, 1080, 60, 1), // the same triple after another mode: kept
        mode(800, 600, 60, 0),   // no denominator: refresh 0
    };
    first.outputs.push_back(second);
    StandInAdapter other;
    other.vendorId = 0x1002;
    other.description = u"Second";
    config.adapters.push_back(other);
    setStandInConfig(config);

    DxRenderer renderer(g_defaultAllocator, settings);
    EXPECT_EQ(g_dxRenderer, &renderer);
    const DxAdapterInfo& info = renderer.getAdapterInfo();
    EXPECT_EQ(info.vendorId, 0x8086u);
    EXPECT_EQ(info.deviceId, 0x1234u);
    EXPECT_STREQ(info.adapterName, "Kelmor GPU \xc2\xae 9000");
    EXPECT_STREQ(info.driverVersion, "Unknown");
    EXPECT_EQ(info.dedicatedVideoMemory, 6ull << 30);
    EXPECT_EQ(info.dedicatedSystemMemory, 1ull << 20);
    EXPECT_EQ(info.sharedSystemMemory, 8ull << 30);
    EXPECT_EQ(info.gpuCount, 1u);
    EXPECT_EQ(info.afrGroupCount, 1u);
    EXPECT_EQ(info.afrIndex, 0u);

    ASSERT_EQ(info.outputs.size(), 2u);
    const DxOutputInfo& a = info.outputs[0];
    EXPECT_STREQ(a.deviceName, "\\\\.\\DISPLAY1");
    EXPECT_EQ(a.desktopWidth, 1920u);
    EXPECT_EQ(a.desktopHeight, 1080u);
    // The stand-in's default list: 720p, 1080p twice in a row, 1080p at 144, and a BGRA mode
    // that the R8G8B8A8 listing leaves out.
    const std::vector<std::vector<uint32_t>> expectedA = {
        {1280, 720, 60}, {1920, 1080, 60}, {1920, 1080, 144}};
    ASSERT_EQ(a.modes.size(), expectedA.size());
    for (uint32_t i = 0; i < a.modes.size(); ++i)
    {
        EXPECT_EQ(
            (std::vector<uint32_t>{a.modes[i].width, a.modes[i].height, a.modes[i].refreshRate}),
            expectedA[i])
            << i;
    }
    const DxOutputInfo& b = info.outputs[1];
    EXPECT_STREQ(b.deviceName, "\\\\.\\DISPLAY2");
    EXPECT_EQ(b.desktopWidth, 2560u);
    EXPECT_EQ(b.desktopHeight, 1440u);
    const std::vector<std::vector<uint32_t>> expectedB = {
        {1920, 1080, 60}, {1920, 1080, 59}, {2560, 1440, 144}, {1920, 1080, 60}, {800, 600, 0}};
    ASSERT_EQ(b.modes.size(), expectedB.size());
    for (uint32_t i = 0; i < b.modes.size(); ++i)
    {
        EXPECT_EQ(
            (std::vector<uint32_t>{b.modes[i].width, b.modes[i].height, b.modes[i].refreshRate}),
            expectedB[i])
            << i;
    }

    // The settings are held for the renderer's life.
    EXPECT_EQ(settings->getRefCount(), 2u);
    EXPECT_EQ(renderer.getSettings(), settings);
}

TEST_F(DxRendererTest, RendererClearsTheGlobalAndItsReferencesAtDestruction)
{
    {
        DxRenderer renderer(g_defaultAllocator, settings);
        renderer.init(nullptr, 2);
        EXPECT_NE(renderer.getDevice(), nullptr);
        EXPECT_NE(renderer.getDeviceContext(), nullptr);
    }
    EXPECT_EQ(g_dxRenderer, nullptr);
    EXPECT_EQ(settings->getRefCount(), 1u);
    EXPECT_EQ(lastTeardownLeakReport(), "");
}

TEST_F(DxRendererTest, DriverSwitchesFollowTheirPrecedence)
{
    struct Case
    {
        bool nullDriver, ref, warp;
        D3D_DRIVER_TYPE afterEnumeration;
        bool adapterKept;
    };
    const Case cases[] = {
        {false, false, false, D3D_DRIVER_TYPE_UNKNOWN, true},
        {true, true, true, D3D_DRIVER_TYPE_NULL, false},
        {false, true, true, D3D_DRIVER_TYPE_REFERENCE, false},
        {false, false, true, D3D_DRIVER_TYPE_WARP, false},
        {true, false, false, D3D_DRIVER_TYPE_NULL, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.nullDriver << c.ref << c.warp);
        settings->NullDriverEnable = c.nullDriver;
        settings->RefDriverEnable = c.ref;
        settings->WarpDriverEnable = c.warp;
        DxRenderer renderer(g_defaultAllocator, settings);
        EXPECT_EQ(renderer.getDriverType(), c.afterEnumeration);
        EXPECT_EQ(renderer.getAdapter() != nullptr, c.adapterKept);
        EXPECT_NE(renderer.getDxgiFactory(), nullptr);
        // Enumeration still read the adapter and its outputs.
        EXPECT_STREQ(renderer.getAdapterInfo().adapterName, "Stand-in graphics adapter");
        EXPECT_EQ(renderer.getAdapterInfo().outputs.size(), 1u);
    }
}

TEST_F(DxRendererTest, NullDriverTakesAdapterAndFactoryFromTheDeviceAndForcesWindowed)
{
    settings->NullDriverEnable = true;
    settings->Fullscreen = true;
    DxRenderer renderer(g_defaultAllocator, settings);
    IDXGIFactory1* enumerationFactory = renderer.getDxgiFactory();
    enumerationFactory->AddRef(); // keeps its address from being reused
    renderer.init(nullptr, 0);
    EXPECT_FALSE(settings->Fullscreen);
    EXPECT_FALSE(renderer.wantsFullscreen());
    ASSERT_NE(renderer.getAdapter(), nullptr);
    DXGI_ADAPTER_DESC1 desc;
    ASSERT_EQ(renderer.getAdapter()->GetDesc1(&desc), S_OK);
    EXPECT_EQ(std::u16string(desc.Description), u"Stand-in null driver");
    ASSERT_NE(renderer.getDxgiFactory(), nullptr);
    EXPECT_NE(renderer.getDxgiFactory(), enumerationFactory);
    EXPECT_EQ(enumerationFactory->Release(), 0u); // the renderer let it go
}

TEST_F(DxRendererTest, FeatureLevelsAreRequestedInOrderAndGiveTheIndex)
{
    struct Case
    {
        bool dx11, dx10dot1, dx10plus, dx10dot0;
        uint32_t adapterHighest;
        std::vector<D3D_FEATURE_LEVEL> requested;
        uint32_t index;
    };
    const Case cases[] = {
        {true,
         true,
         true,
         false,
         D3D_FEATURE_LEVEL_11_0,
         {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1},
         3},
        {true,
         true,
         true,
         false,
         D3D_FEATURE_LEVEL_10_1,
         {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1},
         2},
        // Dx10PlusEnable alone asks for 10.1, as Dx10Dot1Enable does.
        {false, false, true, false, D3D_FEATURE_LEVEL_11_0, {D3D_FEATURE_LEVEL_10_1}, 2},
        {false, true, false, false, D3D_FEATURE_LEVEL_11_0, {D3D_FEATURE_LEVEL_10_1}, 2},
        {false, false, false, true, D3D_FEATURE_LEVEL_11_0, {D3D_FEATURE_LEVEL_10_0}, 0},
        {true,
         false,
         false,
         true,
         D3D_FEATURE_LEVEL_10_1,
         {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_0},
         0},
        {true,
         true,
         false,
         true,
         D3D_FEATURE_LEVEL_10_0,
         {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0},
         0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.dx11 << c.dx10dot1 << c.dx10plus << c.dx10dot0
                                        << " highest " << std::hex << c.adapterHighest);
        StandInConfig config; // NVIDIA: the NVIDIA path sees the list first, then fails
        config.adapters[0].highestFeatureLevel = c.adapterHighest;
        setStandInConfig(config);
        ScriptedVendor vendor;
        vendor.nvPresent = true;
        VendorScope scope(vendor);
        settings->Dx11Enable = c.dx11;
        settings->Dx10Dot1Enable = c.dx10dot1;
        settings->Dx10PlusEnable = c.dx10plus;
        settings->Dx10Dot0Enable = c.dx10dot0;
        DxRenderer renderer(g_defaultAllocator, settings);
        renderer.init(nullptr, 0);
        EXPECT_EQ(vendor.nvRequestedLevels, c.requested);
        EXPECT_TRUE(vendor.nvRequestedAdapter);
        EXPECT_EQ(vendor.nvRequestedDriverType, D3D_DRIVER_TYPE_UNKNOWN);
        EXPECT_EQ(renderer.getAdapterInfo().featureLevelIndex, c.index);
        // The 10.x hardware options are asked below 11.0; the threading caps always.
        EXPECT_EQ(standIn(renderer.getDevice())->callCount("CheckFeatureSupport"),
                  c.index < 3 ? 2u : 1u);
    }
}

TEST_F(DxRendererTest, CreationFlagsFollowDebugAndThreadingSettings)
{
    struct Case
    {
        bool debugInfo, internalThreading;
        uint32_t flags;
    };
    const Case cases[] = {
        {false, true, 0},
        {true, true, D3D11_CREATE_DEVICE_DEBUG},
        {false, false, D3D11_CREATE_DEVICE_PREVENT_INTERNAL_THREADING_OPTIMIZATIONS},
        {true, false, 2u | 8u}};
    for (const Case& c : cases)
    {
        settings->DebugInfoEnable = c.debugInfo;
        settings->DriverInternalThreadingEnable = c.internalThreading;
        DxRenderer renderer(g_defaultAllocator, settings);
        renderer.init(nullptr, 0);
        EXPECT_EQ(renderer.getDevice()->GetCreationFlags(), c.flags);
    }
}

TEST_F(DxRendererTest, ThreadingCapsAreQueried)
{
    StandInConfig config;
    config.driverConcurrentCreates = true;
    config.driverCommandLists = false;
    setStandInConfig(config);
    DxRenderer renderer(g_defaultAllocator, settings);
    renderer.init(nullptr, 0);
    EXPECT_EQ(renderer.getThreadingCaps().DriverConcurrentCreates, 1);
    EXPECT_EQ(renderer.getThreadingCaps().DriverCommandLists, 0);
}

TEST_F(DxRendererTest, NvidiaPathGivesItsOwnLevelAndIsTakenOnlyForNvidia)
{
    struct Case
    {
        uint32_t vendorId;
        bool nvApiEnable;
        bool nvSucceeds;
        NVAPI_DEVICE_FEATURE_LEVEL nvLevel;
        bool nvTried;
        uint32_t index;
    };
    const Case cases[] = {
        {kVendorNvidia, true, true, 1, true, 1},   {kVendorNvidia, true, true, 2, true, 2},
        {kVendorNvidia, true, true, 3, true, 3},   {kVendorNvidia, true, true, 0, true, 0},
        {kVendorNvidia, true, false, 1, true, 3}, // failure falls through to the plain path
        {kVendorNvidia, false, true, 1, false, 3}, {kVendorAmd, true, true, 1, false, 3},
        {0x8086, true, true, 1, false, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.vendorId << " " << c.nvApiEnable
                                        << c.nvSucceeds << c.nvLevel);
        setStandInConfig(vendorConfig(c.vendorId));
        ScriptedVendor vendor;
        vendor.nvPresent = true;
        vendor.nvCreateSucceeds = c.nvSucceeds;
        vendor.nvLevel = c.nvLevel;
        VendorScope scope(vendor);
        settings->NvApiEnable = c.nvApiEnable;
        DxRenderer renderer(g_defaultAllocator, settings);
        renderer.init(nullptr, 0);
        EXPECT_EQ(!vendor.nvRequestedLevels.empty(), c.nvTried);
        EXPECT_EQ(renderer.getAdapterInfo().featureLevelIndex, c.index);
        EXPECT_NE(renderer.getDevice(), nullptr);
    }
}

TEST_F(DxRendererTest, SliStateAfterCreationSetsTheGpuCounts)
{
    ScriptedVendor vendor;
    vendor.nvPresent = true;
    vendor.sliAnswers = true;
    vendor.sliState.numAFRGroups = 2;
    VendorScope scope(vendor);
    DxRenderer renderer(g_defaultAllocator, settings);
    renderer.init(nullptr, 0);
    EXPECT_EQ(renderer.getAdapterInfo().gpuCount, 2u);
    EXPECT_EQ(renderer.getAdapterInfo().afrGroupCount, 2u);

    // Not asked on other hardware; a state of no groups changes nothing.
    ScriptedVendor none;
    none.nvPresent = true;
    none.sliAnswers = true;
    none.sliState.numAFRGroups = 0;
    setDxVendorLibrary(&none);
    DxRenderer again(g_defaultAllocator, settings);
    again.init(nullptr, 0);
    EXPECT_EQ(again.getAdapterInfo().gpuCount, 1u);
    EXPECT_EQ(again.getAdapterInfo().afrGroupCount, 1u);
}

namespace
{

// Records the steps of init, each with whether another thread could take the ownership lock.
class RecordingSteps : public DxRendererSteps
{
public:
    std::vector<std::string> order;
    std::vector<bool> lockFree;
    uint32_t ringSize = 0;
    uint32_t ringSecondSize = 0;
    uint32_t queriesAtRing = 0;

    void note(DxRenderer& renderer, const char* step)
    {
        order.push_back(step);
        bool taken = false;
        std::thread other(
            [&]
            {
                taken = renderer.getThreadOwnershipLock().tryLock();
                if (taken)
                    renderer.getThreadOwnershipLock().unlock();
            });
        other.join();
        lockFree.push_back(taken);
    }
    void subclassWindow(DxRenderer& r) override
    {
        // The device exists before the window is subclassed.
        order.push_back(r.getDevice() ? "device" : "no device");
        note(r, "subclassWindow");
    }
    void setupDebugLayer(DxRenderer& r) override { note(r, "setupDebugLayer"); }
    void createSwapChain(DxRenderer& r) override { note(r, "createSwapChain"); }
    void createBackBufferResources(DxRenderer& r) override { note(r, "createBackBufferResources"); }
    void createDefaultTextures(DxRenderer& r) override { note(r, "createDefaultTextures"); }
    void bindDefaultTargets(DxRenderer& r) override { note(r, "bindDefaultTargets"); }
    void createRenderContext(DxRenderer& r) override { note(r, "createRenderContext"); }
    void createAsyncResourceManager(DxRenderer& r) override
    {
        note(r, "createAsyncResourceManager");
    }
    void createGpuBufferRing(DxRenderer& r, uint32_t size, uint32_t secondSize) override
    {
        note(r, "createGpuBufferRing");
        ringSize = size;
        ringSecondSize = secondSize;
        for (uint32_t i = 0; i < kFrameDoneQueryCount; ++i)
            queriesAtRing += r.getFrameDoneQuery(i) != nullptr;
    }
    void createRenderWideObjects(DxRenderer& r) override { note(r, "createRenderWideObjects"); }
    void destroyRenderWideObjects(DxRenderer&) override { order.push_back("destroy"); }
};

} // namespace

TEST_F(DxRendererTest, InitRunsItsStepsInOrderUnderTheOwnershipLock)
{
    RecordingSteps steps;
    setDxRendererSteps(&steps);
    {
        DxRenderer renderer(g_defaultAllocator, settings);
        settings->Fullscreen = true;
        renderer.init(nullptr, 2);
        EXPECT_TRUE(renderer.wantsFullscreen());
        EXPECT_EQ(renderer.getWindowThreadAffinity(), 2u);
        const std::vector<std::string> expected = {
            "device",
            "subclassWindow",
            "setupDebugLayer",
            "createSwapChain",
            "createBackBufferResources",
            "createDefaultTextures",
            "bindDefaultTargets",
            "createRenderContext",
            "createAsyncResourceManager",
            "createGpuBufferRing",
            "createRenderWideObjects",
        };
        EXPECT_EQ(steps.order, expected);
        for (bool free : steps.lockFree)
            EXPECT_FALSE(free);
        EXPECT_EQ(steps.ringSize, 0x100000u);
        EXPECT_EQ(steps.ringSecondSize, 240000u);
        EXPECT_EQ(steps.queriesAtRing, 5u);

        // The five frame-done queries are event queries.
        for (uint32_t i = 0; i < kFrameDoneQueryCount; ++i)
        {
            ASSERT_NE(renderer.getFrameDoneQuery(i), nullptr);
            D3D11_QUERY_DESC desc{};
            renderer.getFrameDoneQuery(i)->GetDesc(&desc);
            EXPECT_EQ(desc.Query, D3D11_QUERY_EVENT);
        }
        EXPECT_EQ(standIn(renderer.getDevice())->callCount("CreateQuery"), 5u);
        // The lock is free again and recursive.
        EXPECT_TRUE(renderer.getThreadOwnershipLock().tryLock());
        EXPECT_TRUE(renderer.getThreadOwnershipLock().tryLock());
        renderer.getThreadOwnershipLock().unlock();
        renderer.getThreadOwnershipLock().unlock();
    }
    EXPECT_EQ(steps.order.back(), "destroy");
}

namespace
{
std::vector<uint32_t> s_originalMessages;

LRESULT originalProc(HWND, uint32_t message, WPARAM, LPARAM)
{
    s_originalMessages.push_back(message);
    return 7;
}
} // namespace

TEST_F(DxRendererTest, DefaultStepsSubclassTheWindowAndChainToItsProcedure)
{
    s_originalMessages.clear();
    HWND window = createWindow("Kelmor", 640, 480, &originalProc);
    ASSERT_NE(window, nullptr);
    {
        DxRenderer renderer(g_defaultAllocator, settings);
        renderer.init(window, 0);
        EXPECT_EQ(renderer.getWindow(), window);
        EXPECT_EQ(getWindowLong(window, GWL_WNDPROC),
                  reinterpret_cast<intptr_t>(&DxRenderer::windowProc));
        EXPECT_EQ(renderer.getPreviousWindowProc(), &originalProc);
        s_originalMessages.clear();
        EXPECT_EQ(sendMessage(window, WM_USER + 5, 0, 0), 7);
        EXPECT_EQ(s_originalMessages, std::vector<uint32_t>{WM_USER + 5});
    }
    // The renderer gone, the window has its own procedure back.
    EXPECT_EQ(getWindowLong(window, GWL_WNDPROC), reinterpret_cast<intptr_t>(&originalProc));
    destroyWindow(window);
}

TEST_F(DxRendererTest, FullscreenModeIsWrittenToTheSettingsInOneCall)
{
    DxRenderer renderer(g_defaultAllocator, settings);
    renderer.setFullscreenMode(2560, 1440, 144, 1, true);
    EXPECT_EQ(settings->FullscreenWidth, 2560u);
    EXPECT_EQ(settings->FullscreenHeight, 1440u);
    EXPECT_EQ(settings->FullscreenRefreshRate, 144u);
    EXPECT_EQ(settings->FullscreenOutputIndex, 1);
    EXPECT_TRUE(renderer.isFullscreen());
    renderer.setFullscreen(false);
    EXPECT_FALSE(settings->Fullscreen);
}

} // namespace km

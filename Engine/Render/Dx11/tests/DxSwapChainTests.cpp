#include "Engine/Render/Dx11/DxRenderer.h"

#include "DxTestSupport.h"
#include "Engine/Core/Jobs/JobScheduler.h"
#include "Platform/System/System.h"
#include "Platform/Window/Window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace km
{
using namespace Platform;
using test::DxRendererTest;
using test::standIn;

namespace
{

std::vector<uint32_t> s_messages;

LRESULT recordingProc(HWND, uint32_t message, WPARAM, LPARAM)
{
    s_messages.push_back(message);
    return 0;
}

class DxSwapChainTest : public DxRendererTest
{
protected:
    void SetUp() override
    {
        DxRendererTest::SetUp();
        s_messages.clear();
    }
    void TearDown() override
    {
        delete renderer;
        renderer = nullptr;
        if (window)
            destroyWindow(window);
        DxRendererTest::TearDown();
    }
    DxRenderer& start(int32_t width = 640, int32_t height = 480, uint32_t affinity = 0)
    {
        window = createWindow("Kelmor", width, height, &recordingProc);
        renderer = new DxRenderer(g_defaultAllocator, settings);
        renderer->init(window, affinity);
        return *renderer;
    }
    void frame(bool present = true)
    {
        renderer->beginFrame();
        renderer->endFrame(present);
    }
    // Dispatches the messages queued for this thread.
    void pump()
    {
        MSG message;
        while (peekMessage(message, nullptr, 0, 0, PM_REMOVE))
            dispatchMessage(message);
    }
    StandInDevice& device() { return *standIn(renderer->getDevice()); }
    StandInSwapChain& swapChain()
    {
        void* p = nullptr;
        renderer->getSwapChain()->QueryInterface(IID_StandInSwapChain, &p);
        return *static_cast<StandInSwapChain*>(p);
    }
    DXGI_SWAP_CHAIN_DESC swapChainDesc()
    {
        DXGI_SWAP_CHAIN_DESC desc{};
        renderer->getSwapChain()->GetDesc(&desc);
        return desc;
    }

    HWND window = nullptr;
    DxRenderer* renderer = nullptr;
};

} // namespace

TEST_F(DxSwapChainTest, WindowedSwapChainDescription)
{
    for (bool triple : {true, false})
    {
        settings->TripleBufferingEnable = triple;
        DxRenderer& r = start();
        ASSERT_NE(r.getSwapChain(), nullptr);
        const DXGI_SWAP_CHAIN_DESC desc = swapChainDesc();
        EXPECT_EQ(desc.BufferDesc.Width, 640u);
        EXPECT_EQ(desc.BufferDesc.Height, 480u);
        EXPECT_EQ(desc.BufferDesc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
        EXPECT_EQ(desc.BufferDesc.RefreshRate.Numerator, 0u);
        EXPECT_EQ(desc.BufferDesc.RefreshRate.Denominator, 1u);
        EXPECT_EQ(desc.SampleDesc.Count, 1u);
        EXPECT_EQ(desc.SampleDesc.Quality, 0u);
        EXPECT_EQ(desc.BufferUsage, DXGI_USAGE_RENDER_TARGET_OUTPUT | DXGI_USAGE_SHADER_INPUT);
        EXPECT_EQ(desc.BufferCount, triple ? 3u : 2u);
        EXPECT_EQ(desc.OutputWindow, static_cast<void*>(window));
        EXPECT_EQ(desc.Windowed, 1);
        EXPECT_EQ(desc.SwapEffect, DXGI_SWAP_EFFECT_DISCARD);
        EXPECT_EQ(desc.Flags, 0u) << "no mode switch while windowed";
        void* associated = nullptr;
        r.getDxgiFactory()->GetWindowAssociation(&associated);
        EXPECT_EQ(associated, static_cast<void*>(window));
        void* factory = nullptr;
        ASSERT_EQ(r.getDxgiFactory()->QueryInterface(IID_StandInFactory, &factory), S_OK);
        EXPECT_EQ(static_cast<StandInFactory*>(factory)->windowAssociationFlags(),
                  DXGI_MWA_NO_WINDOW_CHANGES | DXGI_MWA_NO_ALT_ENTER | DXGI_MWA_NO_PRINT_SCREEN);

        const DxBackBufferInfo& info = r.getBackBufferInfo();
        EXPECT_EQ(info.width, 640u);
        EXPECT_EQ(info.height, 480u);
        EXPECT_EQ(info.displayWidth, 640u);
        EXPECT_EQ(info.refreshRate, 0.0f);
        // The back buffer wraps swap-chain buffer 0; depth and the default view sit on it.
        ID3D11Texture2D* buffer0 = nullptr;
        r.getSwapChain()->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&buffer0));
        EXPECT_EQ(r.getBackBufferTexture()->getResource(), buffer0);
        EXPECT_FALSE(r.getBackBufferTexture()->ownsResource());
        buffer0->Release();
        EXPECT_EQ(r.getDepthTexture()->getResourceFormat(), DXGI_FORMAT_R24G8_TYPELESS);
        EXPECT_EQ(r.getDepthTexture()->getViewFormat(), DXGI_FORMAT_R24_UNORM_X8_TYPELESS);
        ASSERT_NE(r.getDefaultRenderTargetView(), nullptr);
        EXPECT_EQ(r.getDefaultRenderTargetView()->getTargetCount(), 1u);
        EXPECT_TRUE(r.getDefaultRenderTargetView()->hasDepthView());
        EXPECT_EQ(r.getRenderTargetSet(), r.getDefaultRenderTargetView());
        EXPECT_EQ(r.getViewport().width, 640u);
        delete renderer;
        renderer = nullptr;
        destroyWindow(window);
        window = nullptr;
    }
}

TEST_F(DxSwapChainTest, MinimalWindowSizes)
{
    settings->CreateMinimalWindow = true;
    DxRenderer& minimal = start();
    EXPECT_EQ(swapChainDesc().BufferDesc.Width, 16u);
    EXPECT_EQ(swapChainDesc().BufferDesc.Height, 16u);
    EXPECT_EQ(minimal.getBackBufferInfo().width, 16u);
    delete renderer;
    renderer = nullptr;
    destroyWindow(window);

    // A zero client dimension becomes 16; the other stays.
    settings->CreateMinimalWindow = false;
    start(300, 0);
    EXPECT_EQ(swapChainDesc().BufferDesc.Width, 300u);
    EXPECT_EQ(swapChainDesc().BufferDesc.Height, 16u);
}

TEST_F(DxSwapChainTest, ResizeWaitsForTheEndOfTheSizeMoveAndTheNextFrame)
{
    DxRenderer& r = start();
    DxTexture* oldBackBuffer = r.getBackBufferTexture();
    s_messages.clear();
    ASSERT_TRUE(simulateUserResize(window, 800, 600));
    frame(); // the messages are not in yet
    EXPECT_EQ(r.getBackBufferInfo().width, 640u);
    EXPECT_EQ(r.getBackBufferInfo().displayWidth, 800u) << "the client area is read each frame";

    MSG message;
    ASSERT_TRUE(peekMessage(message, nullptr, 0, 0, PM_REMOVE));
    dispatchMessage(message); // WM_ENTERSIZEMOVE
    EXPECT_TRUE(r.isInSizeMove());
    ASSERT_TRUE(peekMessage(message, nullptr, 0, 0, PM_REMOVE));
    dispatchMessage(message); // WM_SIZE during the size-move: nothing pending yet
    EXPECT_FALSE(r.isResizePending());
    ASSERT_TRUE(peekMessage(message, nullptr, 0, 0, PM_REMOVE));
    dispatchMessage(message); // WM_EXITSIZEMOVE
    EXPECT_FALSE(r.isInSizeMove());
    EXPECT_TRUE(r.isResizePending());
    EXPECT_EQ(r.getBackBufferInfo().width, 640u) << "never inside the window procedure";
    // The window's own procedure saw every message.
    EXPECT_EQ(s_messages, (std::vector<uint32_t>{WM_ENTERSIZEMOVE, WM_SIZE, WM_EXITSIZEMOVE}));

    frame();
    EXPECT_FALSE(r.isResizePending());
    EXPECT_EQ(r.getBackBufferInfo().width, 800u);
    EXPECT_EQ(r.getBackBufferInfo().height, 600u);
    EXPECT_EQ(swapChainDesc().BufferDesc.Width, 800u);
    EXPECT_NE(r.getBackBufferTexture(), oldBackBuffer);
    EXPECT_EQ(r.getBackBufferTexture()->getWidth(), 800u);
}

TEST_F(DxSwapChainTest, SizeMessagesTrackStatesAndIgnoreEmptyAreas)
{
    DxRenderer& r = start();
    // A plain WM_SIZE of the unchanged size sets nothing.
    sendMessage(window, WM_SIZE, SIZE_RESTORED, makeSizeParam(640, 480));
    EXPECT_FALSE(r.isResizePending());

    sendMessage(window, WM_SIZE, SIZE_MAXIMIZED, 0);
    EXPECT_TRUE(r.isMaximized());
    EXPECT_FALSE(r.isMinimized());
    showWindow(window, SW_MINIMIZE);
    EXPECT_TRUE(r.isMinimized());
    EXPECT_FALSE(r.isMaximized());
    showWindow(window, SW_RESTORE);
    EXPECT_FALSE(r.isMinimized());
    EXPECT_FALSE(r.isMaximized());

    // A zero height sets no pending resize.
    simulateUserResize(window, 640, 0);
    pump();
    EXPECT_FALSE(r.isResizePending());
    frame();
    EXPECT_EQ(r.getBackBufferInfo().height, 480u);

    // WM_SIZE of a new size outside a size-move is pending at once.
    simulateUserResize(window, 320, 240);
    sendMessage(window, WM_SIZE, SIZE_RESTORED, makeSizeParam(320, 240));
    EXPECT_TRUE(r.isResizePending());
    pump();
    frame();
    EXPECT_EQ(r.getBackBufferInfo().width, 320u);
}

TEST_F(DxSwapChainTest, FullScreenIsEnteredOnlyWhenWantedAndForeground)
{
    DxRenderer& r = start();
    settings->Fullscreen = true;
    frame();
    EXPECT_FALSE(r.isFullscreenActive()) << "the window is not in the foreground";
    EXPECT_TRUE(r.wantsFullscreen());

    setForegroundWindow(window);
    frame();
    EXPECT_TRUE(r.isFullscreenActive());
    DXGI_SWAP_CHAIN_DESC desc = swapChainDesc();
    EXPECT_EQ(desc.Windowed, 0);
    EXPECT_EQ(desc.Flags, DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH);
    // FullscreenWidth 0: the desktop size of the first output.
    EXPECT_EQ(desc.BufferDesc.Width, 1920u);
    EXPECT_EQ(desc.BufferDesc.Height, 1080u);
    EXPECT_EQ(r.getBackBufferInfo().refreshRate, 60.0f);
    std::vector<StandInFullscreenRecord> changes = swapChain().fullscreenChanges();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(changes[0].fullscreen);
    EXPECT_EQ(changes[0].thread, currentThreadId());

    // Another application comes to the front: back to windowed, with a new swap chain.
    HWND other = createWindow("Other", 10, 10, &recordingProc);
    setForegroundWindow(other);
    frame();
    EXPECT_FALSE(r.isFullscreenActive());
    EXPECT_EQ(swapChainDesc().Windowed, 1);
    EXPECT_EQ(swapChainDesc().BufferDesc.Width, 640u);
    setForegroundWindow(window);
    frame();
    EXPECT_TRUE(r.isFullscreenActive());
    settings->Fullscreen = false;
    frame();
    EXPECT_FALSE(r.isFullscreenActive());
    destroyWindow(other);
}

TEST_F(DxSwapChainTest, FullScreenModeChangesRebuildOnlyInFullScreen)
{
    DxRenderer& r = start();
    setForegroundWindow(window);
    settings->FullscreenWidth = 1280;
    settings->FullscreenHeight = 720;
    frame();
    EXPECT_EQ(r.getBackBufferInfo().width, 640u) << "windowed: the mode waits";
    settings->Fullscreen = true;
    frame();
    EXPECT_EQ(r.getBackBufferInfo().width, 1280u);
    IDXGISwapChain* before = r.getSwapChain();
    before->AddRef();
    void* p = nullptr;
    before->QueryInterface(IID_StandInSwapChain, &p);
    StandInSwapChain* beforeRecords = static_cast<StandInSwapChain*>(p);
    settings->FullscreenWidth = 1920;
    settings->FullscreenHeight = 1080;
    frame();
    EXPECT_TRUE(r.isFullscreenActive());
    EXPECT_EQ(r.getBackBufferInfo().width, 1920u);
    EXPECT_EQ(swapChainDesc().BufferDesc.Width, 1920u);
    // The old swap chain left full screen; the new one entered it.
    EXPECT_NE(r.getSwapChain(), before);
    EXPECT_FALSE(beforeRecords->fullscreenChanges().back().fullscreen);
    const std::vector<StandInFullscreenRecord> changes = swapChain().fullscreenChanges();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(changes[0].fullscreen);
    before->Release();
}

TEST_F(DxSwapChainTest, OutputChoiceAndTheFirstOutputsDesktopSize)
{
    StandInConfig config;
    StandInOutput second;
    second.name = u"\\\\.\\DISPLAY2";
    second.modes = {{1024, 768, {75, 1}, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 0},
                    {1920, 1080, {50, 1}, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 0}};
    second.desktopMode = {1024, 768, {75, 1}, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 0};
    config.adapters[0].outputs.push_back(second);
    setStandInConfig(config);
    settings->FullscreenOutputIndex = 1;
    settings->Fullscreen = true;
    DxRenderer& r = start();
    setForegroundWindow(window);
    frame();
    ASSERT_TRUE(r.isFullscreenActive());
    DXGI_OUTPUT_DESC output{};
    r.getOutput()->GetDesc(&output);
    EXPECT_EQ(std::u16string(output.DeviceName), u"\\\\.\\DISPLAY2");
    // The wanted size is the first output's desktop (1920 x 1080), found on output 1.
    EXPECT_EQ(r.getBackBufferInfo().width, 1920u);
    EXPECT_EQ(r.getBackBufferInfo().refreshRate, 50.0f);

    // An output that does not exist falls back to output 0.
    settings->FullscreenOutputIndex = 7;
    frame();
    r.getOutput()->GetDesc(&output);
    EXPECT_EQ(std::u16string(output.DeviceName), u"\\\\.\\DISPLAY1");
}

TEST_F(DxSwapChainTest, FailedSwitchInIsSilentAndSwitchOutIsFatal)
{
    StandInConfig config;
    config.fullscreenFails = true;
    setStandInConfig(config);
    DxRenderer& r = start();
    setForegroundWindow(window);
    settings->Fullscreen = true;
    frame();
    EXPECT_FALSE(r.isFullscreenActive());

    setStandInConfig(StandInConfig());
    EXPECT_EXIT(
        {
            frame();
            if (!renderer->isFullscreenActive())
                std::exit(3);
            standIn(renderer->getDevice())
                ->injectFailure("SetFullscreenState", DXGI_ERROR_NOT_CURRENTLY_AVAILABLE, true);
            settings->Fullscreen = false;
            frame();
        },
        ::testing::ExitedWithCode(1),
        "DirectX function \"threadsafeSetFullscreenState\\(false\\)\" failed with "
        "DXGI_ERROR_NOT_CURRENTLY_AVAILABLE");
}

TEST_F(DxSwapChainTest, FullScreenSwitchRunsOnTheWindowsSchedulerThread)
{
    setJobProcessorCountOverride(4);
    startJobScheduler(0);
    {
        DxRenderer& r = start(640, 480, 2);
        setForegroundWindow(window);
        settings->Fullscreen = true;
        frame();
        ASSERT_TRUE(r.isFullscreenActive());
        const std::vector<StandInFullscreenRecord> changes = swapChain().fullscreenChanges();
        ASSERT_EQ(changes.size(), 1u);
        const uint32_t windowThread = getThreadForAffinityBit(0, 1);
        ASSERT_NE(windowThread, 0u);
        EXPECT_EQ(changes[0].thread, windowThread);
        EXPECT_NE(changes[0].thread, currentThreadId());

        // Already on the window's thread: the call is made there directly.
        std::atomic<uint32_t> calledOn{0};
        struct Context
        {
            DxRenderer* renderer;
            std::atomic<uint32_t>* calledOn;
        } context{&r, &calledOn};
        Qv::Jobs::JobDeclaration declaration(
            "direct",
            [](uintptr_t argument, uintptr_t, uintptr_t, uintptr_t)
            {
                auto* c = reinterpret_cast<Context*>(argument);
                c->renderer->threadsafeSetFullscreenState(true);
                c->calledOn->store(currentThreadId());
            },
            128, 2);
        Qv::Jobs::JobInstanceHandle job =
            g_jobScheduler->AddJob(declaration, reinterpret_cast<uintptr_t>(&context));
        job.Kick();
        job.WaitBlocking();
        const std::vector<StandInFullscreenRecord> after = swapChain().fullscreenChanges();
        ASSERT_EQ(after.size(), 2u);
        EXPECT_EQ(after[1].thread, calledOn.load());
        delete renderer;
        renderer = nullptr;
    }
    stopJobScheduler();
    setJobProcessorCountOverride(0);
}

TEST_F(DxSwapChainTest, PresentIntervalFollowsVSyncAndItsSign)
{
    struct Row
    {
        bool vsync;
        int32_t interval;
        uint32_t want;
    } rows[] = {{true, 1, 1}, {false, 1, 0}, {true, 2, 2}, {false, -2, 2}, {true, -3, 3}};
    DxRenderer& r = start();
    for (const Row& row : rows)
    {
        settings->VSyncEnable = row.vsync;
        settings->PresentInterval = row.interval;
        frame();
        const std::vector<StandInPresentRecord> presents = swapChain().presents();
        ASSERT_FALSE(presents.empty());
        EXPECT_EQ(presents.back().syncInterval, row.want) << row.vsync << " " << row.interval;
        EXPECT_EQ(presents.back().flags, 0u);
    }
    const size_t before = swapChain().presents().size();
    // The stand-in's GPU moves on only with presents: no render-ahead wait here.
    settings->RenderAheadLimit = 0;
    frame(false);
    EXPECT_EQ(swapChain().presents().size(), before) << "endFrame(false) presents nothing";
    (void)r;
}

TEST_F(DxSwapChainTest, OccludedFullScreenPresentsOnlyTests)
{
    // Unpresented frames never retire on the stand-in's GPU: no render-ahead wait.
    settings->RenderAheadLimit = 0;
    DxRenderer& r = start();
    setForegroundWindow(window);
    settings->Fullscreen = true;
    frame();
    ASSERT_TRUE(r.isFullscreenActive());

    StandInConfig config;
    config.occluded = true;
    setStandInConfig(config);
    frame();
    EXPECT_TRUE(r.isOccluded());
    frame();
    std::vector<StandInPresentRecord> presents = swapChain().presents();
    EXPECT_EQ(presents.back().syncInterval, 0u);
    EXPECT_EQ(presents.back().flags, DXGI_PRESENT_TEST);
    EXPECT_TRUE(r.isOccluded());

    setStandInConfig(StandInConfig());
    frame(); // the test present sees the output again
    EXPECT_FALSE(r.isOccluded());
    frame();
    presents = swapChain().presents();
    EXPECT_EQ(presents.back().flags, 0u);
    EXPECT_EQ(presents.back().syncInterval, 1u);
}

TEST_F(DxSwapChainTest, WindowedPresentKeepsNoOcclusionState)
{
    // Unpresented frames never retire on the stand-in's GPU: no render-ahead wait.
    settings->RenderAheadLimit = 0;
    StandInConfig config;
    config.occluded = true;
    setStandInConfig(config);
    DxRenderer& r = start();
    frame();
    frame();
    EXPECT_FALSE(r.isOccluded());
    EXPECT_EQ(swapChain().presents().back().flags, 0u);
}

TEST_F(DxSwapChainTest, LostDeviceOnPresentIsFatalOtherResultsAreIgnored)
{
    // Unpresented frames never retire on the stand-in's GPU: no render-ahead wait.
    settings->RenderAheadLimit = 0;
    DxRenderer& r = start();
    standIn(r.getDevice())->injectFailure("Present", E_INVALIDARG, false);
    frame();
    frame();
    for (HRESULT lost : {DXGI_ERROR_DEVICE_REMOVED, DXGI_ERROR_DEVICE_RESET})
    {
        EXPECT_EXIT(
            {
                standIn(renderer->getDevice())->injectFailure("Present", lost, false);
                frame();
            },
            ::testing::ExitedWithCode(1),
            std::string("DirectX function \"m_swapChain->Present\\(syncInterval, presentFlags\\)\" "
                        "failed with ") +
                DXGetErrorString(lost));
    }
}

TEST_F(DxSwapChainTest, RenderAheadLimitPollsTheQueryOfDFramesAgo)
{
    struct Row
    {
        uint32_t limit;
        uint32_t depth; // 0: no queries at all
    } rows[] = {{0, 0}, {1, 1}, {2, 2}, {5, 5}, {7, 5}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.limit);
        StandInConfig config;
        config.gpuLatencyFrames = 1;
        setStandInConfig(config);
        settings->RenderAheadLimit = row.limit;
        DxRenderer& r = start();
        ID3D11DeviceContext* context = r.getDeviceContext();
        const uint64_t ends = device().contextCallCount(context, "End");
        const uint64_t polls = device().contextCallCount(context, "GetData");
        const uint32_t frames = 12;
        for (uint32_t i = 0; i < frames; ++i)
            frame();
        EXPECT_EQ(r.getFrameCount(), frames);
        EXPECT_EQ(device().contextCallCount(context, "End") - ends, row.depth ? frames : 0u);
        if (row.depth == 0)
            EXPECT_EQ(device().contextCallCount(context, "GetData"), polls);
        else // the GPU is one frame behind: each wait's first poll finds its frame done
            EXPECT_EQ(device().contextCallCount(context, "GetData") - polls, frames - row.depth);
        delete renderer;
        renderer = nullptr;
        destroyWindow(window);
        window = nullptr;
    }
}

TEST_F(DxSwapChainTest, RenderAheadWaitEndsWhenTheGpuCatchesUp)
{
    StandInConfig config;
    config.gpuLatencyFrames = 3;
    setStandInConfig(config);
    settings->RenderAheadLimit = 1;
    DxRenderer& r = start();
    frame(false); // issues query 0
    std::atomic<bool> finished{false};
    std::thread gpu(
        [&]
        {
            // The GPU retires frames only while the CPU waits for them.
            for (int i = 0; i < 3 && !finished.load(); ++i)
            {
                sleep(5, false);
                device().presentFrame();
            }
        });
    frame(false); // waits for query 0
    finished = true;
    gpu.join();
    EXPECT_GE(device().presentedFrames(), 3u);
    EXPECT_EQ(r.getFrameCount(), 2u);
}

TEST_F(DxSwapChainTest, NullDriverMakesNoSwapChainAndPresentsNothing)
{
    settings->NullDriverEnable = true;
    settings->Fullscreen = true;
    settings->RenderAheadLimit = 0;
    DxRenderer& r = start();
    EXPECT_EQ(r.getSwapChain(), nullptr);
    EXPECT_FALSE(settings->Fullscreen);
    ASSERT_NE(r.getBackBufferTexture(), nullptr);
    EXPECT_TRUE(r.getBackBufferTexture()->ownsResource());
    EXPECT_EQ(r.getBackBufferTexture()->getWidth(), 640u);
    setForegroundWindow(window);
    settings->Fullscreen = true;
    frame();
    EXPECT_FALSE(r.isFullscreenActive());
}

TEST_F(DxSwapChainTest, DestructorLeavesFullScreenAndLeavesNoLiveObjects)
{
    DxRenderer& r = start();
    setForegroundWindow(window);
    settings->Fullscreen = true;
    frame();
    ASSERT_TRUE(r.isFullscreenActive());
    // Some of everything.
    DxQuery* query = r.createQuery(RenderQueryType_Occlusion);
    RenderTargetSetDesc setDesc;
    setDesc.width = 8;
    setDesc.height = 8;
    setDesc.colorCount = 2;
    setDesc.hasDepth = true;
    DxRenderTargetSet* set = r.createRenderTargetSet(g_defaultAllocator, setDesc);
    r.setRenderTargetSet(set);
    query->release();
    set->release();

    IDXGISwapChain* chain = r.getSwapChain();
    chain->AddRef();
    void* p = nullptr;
    chain->QueryInterface(IID_StandInSwapChain, &p);
    StandInSwapChain* records = static_cast<StandInSwapChain*>(p);
    delete renderer;
    renderer = nullptr;
    const std::vector<StandInFullscreenRecord> changes = records->fullscreenChanges();
    ASSERT_FALSE(changes.empty());
    EXPECT_FALSE(changes.back().fullscreen);
    chain->Release();
    EXPECT_EQ(lastTeardownLeakReport(), "");
    EXPECT_EQ(g_dxRenderer, nullptr);
}

TEST_F(DxSwapChainTest, BeginFrameBindsTheDefaultTargetsAndMarksTheFrame)
{
    DxRenderer& r = start();
    RenderViewport small;
    small.width = 10;
    small.height = 10;
    r.setViewport(small);
    EXPECT_TRUE(r.beginFrame());
    EXPECT_TRUE(r.isInFrame());
    EXPECT_EQ(r.getRenderTargetSet(), r.getDefaultRenderTargetView());
    EXPECT_EQ(r.getViewport().width, 640u);
    EXPECT_EQ(r.getViewport().height, 480u);
    r.endFrame(true);
    EXPECT_FALSE(r.isInFrame());
    EXPECT_EQ(r.getFrameCount(), 1u);
}

} // namespace km

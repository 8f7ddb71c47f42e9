// The game renderer: set-up, registration rules, module slots, the frame's skip rule and job
// graph on the engine's scheduler, the dispatch order and the view overrides.
#include "Engine/Core/Jobs/JobScheduler.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Settings/Runtime/CommandLine.h"
#include "Engine/Core/Settings/Runtime/SettingsManager.h"
#include "Engine/Core/Thread/Sync.h"
#include "Engine/Game/Application/ShellSettings.h"
#include "Engine/Game/Client/Render/GameRenderer.h"
#include "Engine/Render/Dx11/DxDisplaySettings.h"
#include "Engine/Render/Dx11/DxRenderer.h"
#include "Engine/Render/Mesh/MeshManager.h"
#include "Engine/Render/Shader/ShaderSystem.h"
#include "Engine/Render/Texture/TextureManager.h"
#include "Engine/Render/World/WorldRenderer.h"
#include "Platform/Graphics/StandInDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace km
{
namespace
{

Platform::LRESULT quietProc(Platform::HWND, uint32_t, Platform::WPARAM, Platform::LPARAM)
{
    return 0;
}

Platform::StandInDevice* standIn(Platform::ID3D11Device* device)
{
    void* p = nullptr;
    device->QueryInterface(Platform::IID_StandInDevice, &p);
    return static_cast<Platform::StandInDevice*>(p);
}

// Everything the renderer calls out, in order, with the thread.
struct Journal
{
    std::mutex lock;
    std::vector<std::string> calls;
    void add(const std::string& call)
    {
        std::lock_guard<std::mutex> guard(lock);
        calls.push_back(call);
    }
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
};

void noteJob(uintptr_t counter, uintptr_t, uintptr_t, uintptr_t)
{
    reinterpret_cast<std::atomic<int>*>(counter)->fetch_add(1);
}

class RecordingModule final : public RenderModule
{
public:
    explicit RecordingModule(Journal& journal, const char* name) : m_journal(journal), m_name(name)
    {
    }
    void build(uint32_t index, uint32_t frame, float, float, const RenderViewDesc&,
               Qv::Jobs::JobInstanceHandle& sync, Qv::Jobs::JobInstanceHandle& build,
               const Qv::Jobs::JobInstanceHandle&) override
    {
        m_journal.add(m_name + ".build " + std::to_string(index) + " " + std::to_string(frame));
        if (makeJobs)
        {
            sync = g_jobScheduler->AddJobAfter(Qv::Jobs::JobDeclaration("modSync", &noteJob),
                                               reinterpret_cast<uintptr_t>(&syncJobsRun));
            build = g_jobScheduler->AddJobAfter(Qv::Jobs::JobDeclaration("modBuild", &noteJob),
                                                reinterpret_cast<uintptr_t>(&buildJobsRun));
        }
    }
    void beginDispatch(uint32_t frame) override
    {
        m_journal.add(m_name + ".beginDispatch " + std::to_string(frame));
    }
    void dispatch(uint32_t index, uint32_t frame, float, float) override
    {
        // Every build job of the frame has run before any dispatch.
        m_journal.add(m_name + ".dispatch " + std::to_string(index) + " " + std::to_string(frame) +
                      (buildJobsRun.load() == expectedBuilds ? "" : " early"));
        dispatchThread = getCurrentThreadId();
    }
    void endDispatch(uint32_t index, uint32_t frame) override
    {
        m_journal.add(m_name + ".endDispatch " + std::to_string(index) + " " +
                      std::to_string(frame));
    }
    void runPendingUpdate() override { m_journal.add(m_name + ".pendingUpdate"); }

    bool makeJobs = false;
    int expectedBuilds = 0;
    std::atomic<int> syncJobsRun{0};
    std::atomic<int> buildJobsRun{0};
    std::atomic<uint32_t> dispatchThread{0};

private:
    Journal& m_journal;
    std::string m_name;
};

class RecordingRegistration final : public RenderResourceRegistration
{
public:
    void registerHandler(const char* kind) override { calls.push_back(std::string("+") + kind); }
    void ignoreResourceType(const char* type) override { calls.push_back(std::string("-") + type); }
    std::vector<std::string> calls;
};

class RecordingDebugDraw final : public GameRenderDebugDraw
{
public:
    explicit RecordingDebugDraw(Journal& journal) : m_journal(journal) {}
    bool isSwitchedOff() const override { return false; }
    bool drawStatsEnabled() const override { return stats; }
    void updateOutputs(float seconds, const RenderViewDesc&) override
    {
        m_journal.add("debug.update " + std::to_string(seconds));
    }
    void collectStats(DebugRenderStats& s) override
    {
        for (uint32_t k = 0; k < 5; ++k)
        {
            s.vertices[k] = 10 + k;
            s.subsets[k] = k;
        }
        m_journal.add("debug.collect");
    }
    void swapBuffers() override { m_journal.add("debug.swap"); }
    void draw(DebugRenderStats& s) override
    {
        for (uint32_t k = 0; k < 5; ++k)
        {
            s.drawnVertices[k] = 20 + k;
            s.drawCalls[k] = 1;
            s.commands[k] = 30 + k;
            s.commandBytes[k] = 64 * k;
        }
        m_journal.add("debug.draw");
    }
    void drawText(float x, float y, uint32_t color, const char* text) override
    {
        lines.push_back(std::to_string(int(x)) + "," + std::to_string(int(y)) + " " +
                        std::to_string(color == 0xFFFFFFFFu) + " " + text);
    }
    bool stats = false;
    std::vector<std::string> lines;

private:
    Journal& m_journal;
};

class PendingTextureStreaming final : public TextureStreamingManager
{
public:
    bool hasPendingWork() const override { return pending; }
    void update(const TextureStreamingRecord& record) override { updates += record.valid ? 1 : 0; }
    bool pending = false;
    int updates = 0;
};

class GameRendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Platform::setStandInConfig(Platform::StandInConfig());
        CommandLine::reset();
        CommandLine::append("kelmor");
        setJobProcessorCountOverride(4);
        startJobScheduler(0);
        window = Platform::createWindow("Kelmor", 64, 32, &quietProc);
        ASSERT_NE(window, nullptr);
        Platform::showWindow(window, Platform::SW_SHOW);
        Platform::setForegroundWindow(window);
        options.registration = &registration;
        options.debugDraw = &debugDraw;
        options.processorCount = 8;
        g_textureStreamingManager = &textureStreaming;
    }
    void TearDown() override
    {
        delete renderer;
        renderer = nullptr;
        g_textureStreamingManager = nullptr;
        Platform::destroyWindow(window);
        stopJobScheduler();
        setJobProcessorCountOverride(0);
        CommandLine::reset();
        Platform::setStandInConfig(Platform::StandInConfig());
    }
    GameRenderer& start(bool init = true)
    {
        renderer = new GameRenderer(g_defaultAllocator, settings, options);
        if (init)
            renderer->init(window);
        return *renderer;
    }
    GameRenderSettings& render() { return *renderer->getSettings(); }
    void frame(Qv::Jobs::JobInstanceHandle* wait = nullptr,
               Qv::Jobs::JobInstanceHandle* dispatched = nullptr)
    {
        Qv::Jobs::JobInstanceHandle w, d;
        renderer->frame(0.033f, 0.016f, RenderViewDesc(), wait ? wait : &w,
                        dispatched ? dispatched : &d);
        renderer->waitForDispatch();
    }
    std::vector<std::string> moduleCalls()
    {
        std::vector<std::string> out;
        for (const std::string& c : journal.take())
            if (c.rfind("debug.", 0) != 0)
                out.push_back(c);
        return out;
    }

    SettingsManager settings;
    Journal journal;
    RecordingRegistration registration;
    RecordingDebugDraw debugDraw{journal};
    PendingTextureStreaming textureStreaming;
    GameRendererOptions options;
    GameRenderer* renderer = nullptr;
    Platform::HWND window = nullptr;
};

TEST_F(GameRendererTest, RegistersMeshAndEnlightenSettingsWithTheirDefaults)
{
    start(false);
    MeshSettings* mesh = static_cast<MeshSettings*>(settings.findByName("Mesh"));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh, renderer->getMeshSettings());
    EXPECT_STREQ(mesh->OverrideShadersShaderName.c_str(), "");
    EXPECT_STREQ(mesh->OverrideShadersMeshName.c_str(), "");
    EXPECT_EQ(mesh->ForceLod, -1);
    EXPECT_EQ(mesh->GlobalLodScale, 1.0f);
    EXPECT_TRUE(mesh->LoadingEnabled);
    EnlightenRuntimeSettings* enlighten =
        static_cast<EnlightenRuntimeSettings*>(settings.findByName("Enlighten"));
    ASSERT_NE(enlighten, nullptr);
    EXPECT_TRUE(enlighten->Enable);
    EXPECT_EQ(settings.findByName("Render"), renderer->getSettings());
    EXPECT_NE(renderer->getRenderer(), nullptr);
    EXPECT_NE(settings.findByName("RenderDevice"), nullptr);
    EXPECT_EQ(g_renderJob, &renderer->getDispatchJob());
    EXPECT_EQ(renderer->isJobEnabled(), render().JobEnable);
}

TEST_F(GameRendererTest, AThinClientHasNoDeviceAndReportsNoGpu)
{
    CommandLine::append("-thinClient");
    CommandLine::append("1");
    start();
    EXPECT_TRUE(renderer->isThinClient());
    EXPECT_EQ(renderer->getRenderer(), nullptr);
    EXPECT_EQ(settings.findByName("RenderDevice"), nullptr);
    char text[64];
    uint64_t memory = 1;
    uint32_t vendor = 1;
    renderer->getGpuInfo(text, sizeof(text), memory, vendor);
    EXPECT_STREQ(text, "NO-GPU");
    EXPECT_EQ(memory, 0u);
    EXPECT_EQ(vendor, 0u);
    // No terrain for a thin client.
    EXPECT_EQ(registration.calls[3], "-IVisualTerrain");
    frame(); // nothing draws, nothing fails
}

TEST_F(GameRendererTest, GpuInfoComesFromTheAdapter)
{
    start();
    char text[128];
    uint64_t memory = 0;
    uint32_t vendor = 0;
    renderer->getGpuInfo(text, sizeof(text), memory, vendor);
    const DxAdapterInfo& info = renderer->getRenderer()->getAdapterInfo();
    EXPECT_STREQ(text, info.adapterName);
    EXPECT_EQ(memory, info.dedicatedVideoMemory + info.dedicatedSystemMemory);
    EXPECT_EQ(vendor, info.vendorId);
}

TEST_F(GameRendererTest, FewProcessorsClearDriverInternalThreading)
{
    for (uint32_t processors : {1u, 2u, 3u, 8u})
    {
        SettingsManager local;
        options.processorCount = processors;
        GameRenderer r(g_defaultAllocator, local, options);
        DxDisplaySettings* display =
            static_cast<DxDisplaySettings*>(local.findByName("RenderDevice"));
        ASSERT_NE(display, nullptr);
        EXPECT_EQ(display->DriverInternalThreadingEnable, processors > 2) << processors;
    }
}

TEST_F(GameRendererTest, AnEarlierRenderDeviceObjectIsUsed)
{
    DxDisplaySettings* earlier = addDxDisplaySettings(settings);
    earlier->VSyncEnable = false;
    start(false);
    EXPECT_EQ(settings.findByName("RenderDevice"), earlier);
    EXPECT_EQ(renderer->getRenderer()->getSettings(), earlier);
}

TEST_F(GameRendererTest, InitRegistersHandlersInOrderAndIgnoresSwitchedOffTypes)
{
    start();
    const std::vector<std::string> all = {
        "+Texture",         "+RenderDevice",      "+ShaderDatabase",
        "+VisualTerrain",   "+TerrainDecals",     "+Mesh",
        "+OccluderMesh",    "+EnlightenDatabase", "+EnlightenShaderDatabase",
        "+EnlightenSystem", "+EnlightenProbeSet", "+StaticEnlightenDatabase",
        "+MeshArena"};
    EXPECT_EQ(registration.calls, all);
    EXPECT_NE(g_shaderSystem, nullptr);
    EXPECT_EQ(g_shaderSystem->getRenderPath(), ShaderRenderPath_Dx11);
    EXPECT_NE(g_textureManager, nullptr);
    EXPECT_NE(g_meshStreamingManager, nullptr);
    delete renderer;
    renderer = nullptr;
    EXPECT_EQ(g_shaderSystem, nullptr);
    EXPECT_EQ(g_textureManager, nullptr);
    EXPECT_EQ(g_meshStreamingManager, nullptr);

    registration.calls.clear();
    options.terrainEnabled = false;
    options.occludersEnabled = false;
    SettingsManager local;
    EnlightenRuntimeSettings* off = createEnlightenRuntimeSettings();
    off->Enable = false;
    local.addSettings("Enlighten", off);
    GameRenderer r(g_defaultAllocator, local, options);
    r.init(window);
    const std::vector<std::string> reduced = {"+Texture",
                                              "+RenderDevice",
                                              "+ShaderDatabase",
                                              "-IVisualTerrain",
                                              "-VisualTerrain",
                                              "-TerrainDecals",
                                              "+Mesh",
                                              "-OccluderMesh",
                                              "-EnlightenDatabase",
                                              "-EnlightenShaderDatabase",
                                              "-EnlightenSystem",
                                              "-EnlightenProbeSet",
                                              "-StaticEnlightenDatabase",
                                              "+MeshArena"};
    EXPECT_EQ(registration.calls, reduced);
}

TEST_F(GameRendererTest, AModuleSetTwiceIntoOneSlotKeepsOneReference)
{
    start(false);
    RecordingModule* a = new RecordingModule(journal, "a");
    RecordingModule* b = new RecordingModule(journal, "b");
    a->addRef();
    b->addRef();
    renderer->setModule(1, a);
    renderer->setModule(1, a);
    EXPECT_EQ(a->refCount(), 2u);
    renderer->setModule(0, a);
    renderer->setModule(2, a);
    EXPECT_EQ(a->refCount(), 4u);
    renderer->setModule(1, b);
    EXPECT_EQ(a->refCount(), 3u);
    EXPECT_EQ(b->refCount(), 2u);
    renderer->clearModule(1);
    renderer->clearModule(1);
    EXPECT_EQ(b->refCount(), 1u);
    EXPECT_EQ(renderer->getModule(1), nullptr);
    renderer->setModule(7, b); // no such slot
    EXPECT_EQ(b->refCount(), 1u);
    b->release();
    delete renderer; // releases the two slots holding a
    renderer = nullptr;
    EXPECT_EQ(a->refCount(), 1u);
    a->release();
}

TEST_F(GameRendererTest, TheClientModuleInSlotsZeroAndTwoRunsTwicePerFrame)
{
    for (bool jobMode : {false, true})
    {
        journal.take();
        options.processorCount = 8;
        SettingsManager local;
        GameRenderer r(g_defaultAllocator, local, options);
        r.init(window);
        r.setJobEnable(jobMode);
        RecordingModule* client = new RecordingModule(journal, "client");
        RecordingModule* level = new RecordingModule(journal, "level");
        client->makeJobs = true;
        client->expectedBuilds = 2;
        r.setModule(0, client);
        r.setModule(1, level);
        r.setModule(2, client);
        Qv::Jobs::JobInstanceHandle wait, dispatched;
        r.frame(0.033f, 0.016f, RenderViewDesc(), &wait, &dispatched);
        r.waitForDispatch();
        waitForJobDefault(wait);
        const std::string n = std::to_string(r.getFrameCounter());
        std::vector<std::string> expected = {"client.build 0 " + n, "level.build 1 " + n,
                                             "client.build 2 " + n};
        if (jobMode)
            expected.push_back("client.pendingUpdate");
        for (const char* s :
             {"client.beginDispatch ", "level.beginDispatch ", "client.beginDispatch "})
            expected.push_back(s + n);
        expected.insert(expected.end(), {"client.dispatch 0 " + n, "level.dispatch 1 " + n,
                                         "client.dispatch 2 " + n, "client.endDispatch 0 " + n,
                                         "level.endDispatch 1 " + n, "client.endDispatch 2 " + n});
        std::vector<std::string> calls;
        for (const std::string& c : journal.take())
            if (c.rfind("debug.", 0) != 0)
                calls.push_back(c);
        EXPECT_EQ(calls, expected) << jobMode;
        EXPECT_EQ(client->syncJobsRun.load(), 2);
        if (jobMode)
        {
            EXPECT_TRUE(dispatched.IsValid());
            EXPECT_TRUE(dispatched.IsDone());
        }
        else
        {
            EXPECT_EQ(client->dispatchThread.load(), getCurrentThreadId());
        }
    }
}

TEST_F(GameRendererTest, BuildJobSyncEnableChoosesOnlyTheWaitHandle)
{
    start();
    RecordingModule* client = new RecordingModule(journal, "client");
    client->makeJobs = true;
    client->expectedBuilds = 1;
    renderer->setModule(0, client);
    renderer->setJobEnable(true);
    for (bool buildSync : {false, true})
    {
        render().BuildJobSyncEnable = buildSync;
        Qv::Jobs::JobInstanceHandle wait, dispatched;
        client->buildJobsRun = 0;
        renderer->frame(0.033f, 0.016f, RenderViewDesc(), &wait, &dispatched);
        ASSERT_TRUE(wait.IsValid());
        waitForJobDefault(wait);
        renderer->waitForDispatch();
        EXPECT_NE(wait, dispatched);
        EXPECT_EQ(client->buildJobsRun.load(), 1);
        for (const std::string& c : moduleCalls())
            EXPECT_EQ(c.find("early"), std::string::npos) << c;
    }
}

TEST_F(GameRendererTest, WithoutModulesTheFrameStillCompletesAndClears)
{
    start();
    renderer->setJobEnable(true);
    Platform::StandInDevice& device = *standIn(renderer->getRenderer()->getDevice());
    const uint64_t clears = device.callCount("ClearDepthStencilView");
    const uint64_t colourClears = device.callCount("ClearRenderTargetView");
    Qv::Jobs::JobInstanceHandle wait, dispatched;
    renderer->frame(0.033f, 0.016f, RenderViewDesc(), &wait, &dispatched);
    ASSERT_TRUE(wait.IsValid()); // "syncJobs", completed by its one empty job
    waitForJobDefault(wait);
    EXPECT_TRUE(wait.IsDone());
    renderer->waitForDispatch();
    EXPECT_TRUE(dispatched.IsDone());
    EXPECT_EQ(device.callCount("ClearDepthStencilView") - clears, 1u);
    EXPECT_GE(device.callCount("ClearRenderTargetView") - colourClears, 1u);
    // A level module and no InitialClearEnable: no clear.
    RecordingModule* level = new RecordingModule(journal, "level");
    renderer->setModule(1, level);
    frame();
    EXPECT_EQ(device.callCount("ClearDepthStencilView") - clears, 1u);
    render().InitialClearEnable = true;
    frame();
    EXPECT_EQ(device.callCount("ClearDepthStencilView") - clears, 2u);
}

TEST_F(GameRendererTest, SkipRuleFollowsWindowStateAndInactiveSkipCount)
{
    start();
    renderer->setJobEnable(false);
    RecordingModule* level = new RecordingModule(journal, "level");
    renderer->setModule(1, level);
    auto rendered = [&]()
    {
        journal.take();
        frame();
        for (const std::string& c : journal.take())
            if (c.rfind("level.build", 0) == 0)
                return true;
        return false;
    };
    EXPECT_TRUE(rendered());

    // Background with InactiveSkipFrameCount 4: only frames whose counter is a multiple of 4.
    Platform::HWND other = Platform::createWindow("Other", 8, 8, &quietProc);
    Platform::showWindow(other, Platform::SW_SHOW);
    Platform::setForegroundWindow(other);
    render().InactiveSkipFrameCount = 4;
    int count = 0;
    for (int i = 0; i < 12; ++i)
    {
        const bool r = rendered();
        EXPECT_EQ(r, renderer->getFrameCounter() % 4 == 0) << renderer->getFrameCounter();
        count += r;
    }
    EXPECT_EQ(count, 3);
    render().InactiveSkipFrameCount = 0;
    EXPECT_TRUE(rendered());

    // Minimised: nothing, unless streaming work is pending.
    Platform::showWindow(window, Platform::SW_MINIMIZE);
    EXPECT_FALSE(rendered());
    textureStreaming.pending = true;
    EXPECT_TRUE(rendered());
    textureStreaming.pending = false;
    render().Enable = false;
    Platform::showWindow(window, Platform::SW_RESTORE);
    EXPECT_FALSE(rendered());
    Platform::destroyWindow(other);
}

TEST_F(GameRendererTest, SkippedFramesUseTheFrameTimeRenderedOnesTheTimeStep)
{
    start();
    renderer->setJobEnable(false);
    journal.take();
    frame();
    std::vector<std::string> calls = journal.take();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "debug.update " + std::to_string(0.033f)),
              calls.end());
    Platform::showWindow(window, Platform::SW_MINIMIZE);
    frame();
    calls = journal.take();
    EXPECT_EQ(calls, std::vector<std::string>{"debug.update " + std::to_string(0.016f)});
}

TEST_F(GameRendererTest, DebugStatisticsLines)
{
    start();
    renderer->setJobEnable(false);
    debugDraw.stats = true;
    frame();
    const std::vector<std::string> expected = {
        "10,300 1 Debug Triangle3d: 10 vertices, 0 subsets",
        "10,320 1 Debug Line3d: 11 vertices, 1 subsets",
        "10,340 1 Debug Triangle2d: 12 vertices, 2 subsets",
        "10,360 1 Debug Line2d: 13 vertices, 3 subsets",
        "10,380 1 Debug Font2d: 14 vertices, 4 subsets",
        "10,420 1 Debug2 Triangle3d: 20 vertices, 1 draw calls",
        "10,440 1 Debug2 Line3d: 21 vertices, 1 draw calls",
        "10,460 1 Debug2 Triangle2d: 22 vertices, 1 draw calls",
        "10,480 1 Debug2 Line2d: 23 vertices, 1 draw calls",
        "10,500 1 Debug2 Font2d: 24 vertices, 1 draw calls",
        "10,520 1 Debug2 cmd Text3d: 31 commands, 64 bytes",
        "10,540 1 Debug2 cmd TextLog: 32 commands, 128 bytes",
        "10,560 1 Debug2 cmd Vertices: 33 commands, 192 bytes",
        "10,580 1 Debug2 cmd Sphere: 34 commands, 256 bytes",
    };
    EXPECT_EQ(debugDraw.lines, expected);
}

TEST_F(GameRendererTest, DispatchEndsTheShaderFrameAndPresents)
{
    start();
    renderer->setJobEnable(true);
    const uint32_t framesBefore = renderer->getRenderer()->getFrameCount();
    frame();
    EXPECT_EQ(renderer->getRenderer()->getFrameCount(), framesBefore + 1);
    EXPECT_FALSE(renderer->getRenderer()->isInFrame());
    EXPECT_EQ(textureStreaming.updates, 1);
    // The shader frame begun on this thread was ended by the dispatch job: a new one can begin.
    g_shaderSystem->setSettings(nullptr);
    frame();
    EXPECT_EQ(renderer->getRenderer()->getFrameCount(), framesBefore + 2);
    EXPECT_EQ(g_shaderSystem->getTime(0), 2 * 0.033f);
    EXPECT_EQ(g_shaderSystem->getTime(1), 2 * 0.016f);
}

TEST_F(GameRendererTest, ViewOverrides)
{
    start();
    RenderViewDesc view;
    view.fov = 1.0f;
    view.blurAmount = 0.25f;
    view.worldFadeAmount = 0.5f;
    renderer->setView(view);
    EXPECT_EQ(renderer->getView().fov, 1.0f);
    EXPECT_FALSE(renderer->getView().orthographic);

    render().ForceFov = 90.0f;
    render().ForceBlurAmount = 0.75f;
    render().ForceOrthoViewEnable = true;
    render().ForceOrthoViewSize = 10.0f;
    renderer->setView(view);
    EXPECT_FLOAT_EQ(renderer->getView().fov, 3.1415927f / 2);
    EXPECT_EQ(renderer->getView().blurAmount, 0.75f);
    EXPECT_EQ(renderer->getView().worldFadeAmount, 0.5f);
    EXPECT_TRUE(renderer->getView().orthographic);
    const DxBackBufferInfo& info = renderer->getRenderer()->getBackBufferInfo();
    const float aspect = info.displayWidth && info.displayHeight
                             ? float(info.displayWidth) / float(info.displayHeight)
                             : 1.0f;
    EXPECT_FLOAT_EQ(renderer->getView().orthoWidth, 10.0f * aspect);
    EXPECT_EQ(renderer->getView().orthoHeight, 10.0f);
    render().ForceSquareOrthoView = true;
    render().FadeEnable = false;
    renderer->setView(view);
    EXPECT_EQ(renderer->getView().orthoWidth, 10.0f);
    EXPECT_EQ(renderer->getView().worldFadeAmount, 0.0f);
    EXPECT_TRUE(renderer->getView().fadeDisabled);

    view.defaultFlags = RenderViewDefault_NearPlane;
    view.nearPlane = -0.5f;
    renderer->setView(view);
    EXPECT_EQ(renderer->getView().nearPlane, 0.5f);

    render().ForceRoll = 90.0f;
    renderer->setView(RenderViewDesc());
    EXPECT_NEAR(renderer->getView().transform[0].y, 1.0f, 1e-6f);
    EXPECT_NEAR(renderer->getView().transform[1].x, -1.0f, 1e-6f);
}

TEST_F(GameRendererTest, LeavingJobModeWaitsAndCountsAFrame)
{
    start();
    renderer->setJobEnable(true);
    const uint32_t before = renderer->getFrameCounter();
    renderer->setJobEnable(true);
    EXPECT_EQ(renderer->getFrameCounter(), before);
    EXPECT_EQ(renderer->getJobPriority(), 2);
    renderer->setJobEnable(false);
    EXPECT_EQ(renderer->getFrameCounter(), before + 1);
    EXPECT_EQ(renderer->getJobPriority(), 0);
    render().JobEnable = true;
    renderer->onSettingsChanged();
    EXPECT_TRUE(renderer->isJobEnabled());
}

class BusyStreaming final : public MeshStreamingManager
{
public:
    bool hasPending() const override { return false; }
    bool isBusy() const override { return busy; }
    uint32_t requestCount() const override { return 0; }
    Qv::Jobs::JobInstanceHandle frameJob() override { return {}; }
    Qv::Jobs::JobInstanceHandle currentJob() const override { return {}; }
    Qv::Jobs::JobInstanceHandle startStreamingJob(const Qv::Jobs::JobInstanceHandle&) override
    {
        ++started;
        return {};
    }
    bool busy = false;
    int started = 0;
};

class Readiness final : public GameRenderReadiness
{
public:
    bool isLevelLoadingDone() const override { return levelDone; }
    uint32_t lowestTerrainStreamingState() const override { return terrainState; }
    bool levelDone = true;
    uint32_t terrainState = 3;
};

TEST_F(GameRendererTest, ReadinessWaitsOnlyWithFadeWaiting)
{
    BusyStreaming streaming;
    Readiness readiness;
    g_meshStreamingManager = &streaming;
    options.readiness = &readiness;
    start();
    struct Case
    {
        bool fadeWaiting, busy, levelDone;
        uint32_t terrain;
        bool ready;
    };
    const Case cases[] = {
        {false, true, false, 0, true},  {true, false, true, 3, true},  {true, true, true, 3, false},
        {true, false, false, 3, false}, {true, false, true, 2, false}, {true, false, true, 4, true},
    };
    for (const Case& c : cases)
    {
        render().FadeWaitingEnable = c.fadeWaiting;
        streaming.busy = c.busy;
        readiness.levelDone = c.levelDone;
        readiness.terrainState = c.terrain;
        EXPECT_EQ(renderer->isReadyToRender(), c.ready)
            << c.fadeWaiting << c.busy << c.levelDone << c.terrain;
    }
    // A rendered frame starts the next streaming job.
    renderer->setJobEnable(false);
    frame();
    EXPECT_EQ(streaming.started, 1);
    delete renderer;
    renderer = nullptr;
    g_meshStreamingManager = nullptr;
}

class RecordingOverlay final : public GamePerfOverlay, public GameScreenRenderer
{
public:
    explicit RecordingOverlay(Journal& journal) : m_journal(journal) {}
    void beginFrame() override { m_journal.add("overlay.beginFrame"); }
    void begin() override { m_journal.add("overlay.begin"); }
    void end() override { m_journal.add("overlay.end"); }
    void update(uint32_t flag, float frameTime) override
    {
        m_journal.add("overlay.update " + std::to_string(flag) + " " + std::to_string(frameTime));
    }
    void refresh() override { m_journal.add("overlay.refresh"); }
    void drawFullScreen(DxTexture* texture, float sx, float sy, float ox, float oy,
                        uint32_t mask) override
    {
        m_journal.add("screen.draw " + std::to_string(texture != nullptr) + " " +
                      std::to_string(int(sx)) + std::to_string(int(sy)) + std::to_string(int(ox)) +
                      std::to_string(int(oy)) + " " + std::to_string(mask));
    }

private:
    Journal& m_journal;
};

TEST_F(GameRendererTest, PerformanceOverlayAndOverlayTexture)
{
    start();
    renderer->setJobEnable(false);
    RecordingOverlay overlay(journal);
    renderer->setPerfOverlay(&overlay);
    renderer->setScreenRenderer(&overlay);
    render().PerfOverlayEnable = true;
    render().PerfOverlayVisible = true;
    DxTexture* texture = renderer->getRenderer()->getBackBufferTexture();
    renderer->setOverlayTexture(texture);
    EXPECT_EQ(renderer->getOverlayTexture(), texture);
    journal.take();
    frame();
    std::vector<std::string> calls;
    for (const std::string& c : journal.take())
        if (c.rfind("overlay.", 0) == 0 || c.rfind("screen.", 0) == 0)
            calls.push_back(c);
    EXPECT_EQ(calls, (std::vector<std::string>{"overlay.beginFrame", "overlay.begin",
                                               "screen.draw 1 1100 7", "overlay.end"}));
    renderer->setVSync(false);
    render().PerfOverlayLatestFrameTimeEnable = true;
    renderer->updatePerfOverlay(5, 0.5f);
    renderer->setVSync(true);
    render().PerfOverlayLatestFrameTimeEnable = false;
    renderer->updatePerfOverlay(5, 0.5f);
    renderer->refreshPerfOverlay();
    EXPECT_EQ(journal.take(), (std::vector<std::string>{"overlay.update 1 " + std::to_string(0.5f),
                                                        "overlay.update 5 " + std::to_string(0.0f),
                                                        "overlay.refresh"}));
    EXPECT_TRUE(renderer->isVSync());
    float w = 0, h = 0;
    renderer->getBackBufferSize(w, h);
    EXPECT_EQ(w, float(renderer->getRenderer()->getBackBufferInfo().width));
    EXPECT_EQ(h, float(renderer->getRenderer()->getBackBufferInfo().height));
    renderer->setPerfOverlay(nullptr);
    renderer->setScreenRenderer(nullptr);
}

} // namespace
} // namespace km

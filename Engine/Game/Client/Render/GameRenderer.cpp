// The game renderer: set-up, the frame with its jobs, the dispatch and the view overrides.
#include "Engine/Game/Client/Render/GameRenderer.h"

#include "Engine/Core/Jobs/JobScheduler.h"
#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Resource/ResourceManager.h"
#include "Engine/Core/Settings/Runtime/CommandLine.h"
#include "Engine/Core/Settings/Runtime/SettingsManager.h"
#include "Engine/Game/Application/ShellSettings.h"
#include "Engine/Render/Dx11/DxDisplaySettings.h"
#include "Engine/Render/Dx11/DxRenderer.h"
#include "Engine/Render/Mesh/MeshManager.h"
#include "Engine/Render/Shader/ShaderSystem.h"
#include "Engine/Render/Terrain/TerrainStreaming.h"
#include "Engine/Render/Texture/TextureManager.h"
#include "Engine/Render/World/WorldRenderer.h"
#include "Platform/System/SystemServices.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace km
{

GameRenderer* g_gameRenderer = nullptr;
const Qv::Jobs::JobInstanceHandle* g_renderJob = nullptr;

namespace
{

constexpr int32_t kRenderJobPriority = 63;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

const char* const kPrimitiveKindNames[DebugRenderStats::kPrimitiveKinds] = {
    "Triangle3d", "Line3d", "Triangle2d", "Line2d", "Font2d"};
const char* const kCommandKindNames[DebugRenderStats::kCommandKinds] = {
    "Text2d", "Text3d", "TextLog", "Vertices", "Sphere"};

// Resource types of features that may be switched off.
const char* const kTerrainTypes[] = {"IVisualTerrain", "VisualTerrain", "TerrainDecals"};
const char* const kRadiosityTypes[] = {"EnlightenDatabase", "EnlightenShaderDatabase",
                                       "EnlightenSystem", "EnlightenProbeSet",
                                       "StaticEnlightenDatabase"};

void waitIfRunning(const Qv::Jobs::JobInstanceHandle& job)
{
    if (job.IsValid() && !job.IsDone())
        waitForJobDefault(job);
}

} // namespace

struct GameRenderer::OwnedNeighbours
{
    NullTextureManager textureManager;
    NullTextureStreamingManager textureStreaming;
    NullMeshManager meshManager;
    NullMeshStreamingManager meshStreaming;
    NullMeshVariationManager meshVariation;
    bool ownsTextureManager = false;
    bool ownsTextureStreaming = false;
    bool ownsMeshManager = false;
    bool ownsMeshStreaming = false;
    bool ownsMeshVariation = false;
    ShaderSystem* shaderSystem = nullptr;
};

uint32_t RenderModule::release()
{
    const uint32_t left = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

void ResourceManagerRenderRegistration::ignoreResourceType(const char* typeName)
{
    if (ResourceManager* manager = ResourceManager::instance())
        manager->disableResourceType(typeName);
}

// ---- Construction ------------------------------------------------------------------------------

GameRenderer::GameRenderer(Allocator& arena, SettingsManager& settingsManager,
                           const GameRendererOptions& options)
    : m_arena(&arena), m_settingsManager(&settingsManager), m_options(options)
{
    TypeInfo::initializeAll();
    m_settings = static_cast<GameRenderSettings*>(settingsManager.findByName("Render"));
    if (!m_settings || m_settings->getType() != &GameRenderSettings::s_typeInfo)
    {
        m_settings = static_cast<GameRenderSettings*>(
            GameRenderSettings::s_typeInfo.createInstance(true, false, nullptr, nullptr));
        m_settings =
            static_cast<GameRenderSettings*>(settingsManager.addSettings("Render", m_settings));
    }
    m_settings->addRef();

    // The manager takes its own reference; a name already taken keeps the registered object.
    MeshSettings* mesh = createMeshSettings();
    m_meshSettings = static_cast<MeshSettings*>(settingsManager.addSettings("Mesh", mesh));
    m_meshSettings->addRef();
    EnlightenRuntimeSettings* enlighten = createEnlightenRuntimeSettings();
    m_enlightenSettings =
        static_cast<EnlightenRuntimeSettings*>(settingsManager.addSettings("Enlighten", enlighten));
    m_enlightenSettings->addRef();

    m_jobMode = m_settings->JobEnable;

    m_thinClient = std::atoi(CommandLine::getOption("thinClient", "0")) == 1;
    if (!m_thinClient)
    {
        DxDisplaySettings* display = createDxDisplaySettings();
        uint32_t processors = options.processorCount;
        if (processors == 0)
        {
            Platform::SystemInfo info;
            Platform::getSystemInfo(info);
            processors = info.numberOfProcessors;
        }
        if (processors <= 2)
            display->DriverInternalThreadingEnable = false;
        m_displaySettings =
            static_cast<DxDisplaySettings*>(settingsManager.addSettings("RenderDevice", display));
        m_displaySettings->addRef();
        m_renderer = new DxRenderer(arena, m_displaySettings);
    }
    g_renderJob = &m_dispatchJob;
    m_owned = new OwnedNeighbours;
    if (!g_gameRenderer)
        g_gameRenderer = this;
}

GameRenderer::~GameRenderer()
{
    g_renderJob = nullptr;
    if (m_jobMode)
        waitIfRunning(m_dispatchJob);
    waitIfRunning(m_streamingJob);
    for (uint32_t i = 0; i < 3; ++i)
        clearModule(i);
    m_perfOverlay = nullptr;
    m_screenRenderer = nullptr;
    OwnedNeighbours& owned = *m_owned;
    if (owned.ownsMeshVariation)
        g_meshVariationManager = nullptr;
    if (owned.ownsMeshStreaming)
        g_meshStreamingManager = nullptr;
    if (owned.ownsTextureStreaming)
        g_textureStreamingManager = nullptr;
    if (g_meshManager)
        g_meshManager->shutdown();
    if (g_textureManager)
        g_textureManager->shutdown();
    if (owned.ownsMeshManager)
        g_meshManager = nullptr;
    if (owned.shaderSystem)
    {
        if (g_shaderSystem == owned.shaderSystem)
            g_shaderSystem = nullptr;
        delete owned.shaderSystem;
    }
    if (owned.ownsTextureManager)
        g_textureManager = nullptr;
    delete m_owned;
    delete m_renderer;
    if (m_displaySettings)
        m_displaySettings->release();
    m_enlightenSettings->release();
    m_meshSettings->release();
    m_settings->release();
    if (g_gameRenderer == this)
        g_gameRenderer = nullptr;
}

uint32_t GameRenderer::release()
{
    const uint32_t left = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

void GameRenderer::init(Platform::HWND window)
{
    m_window = window;
    if (m_renderer)
        m_renderer->init(window, uint32_t(getJobPriority()));
    RenderResourceRegistration& registration =
        m_options.registration ? *m_options.registration : m_defaultRegistration;
    OwnedNeighbours& owned = *m_owned;

    if (!g_textureManager)
    {
        g_textureManager = &owned.textureManager;
        owned.ownsTextureManager = true;
    }
    registration.registerHandler("Texture");
    registration.registerHandler("RenderDevice");
    registration.registerHandler("ShaderDatabase");

    if (!owned.shaderSystem)
    {
        owned.shaderSystem = new DxShaderSystem(*m_arena, m_settingsManager, m_renderer);
        g_shaderSystem = owned.shaderSystem;
    }
    if (!g_textureStreamingManager)
    {
        g_textureStreamingManager = &owned.textureStreaming;
        owned.ownsTextureStreaming = true;
    }
    if (!g_meshStreamingManager)
    {
        g_meshStreamingManager = &owned.meshStreaming;
        owned.ownsMeshStreaming = true;
    }
    if (!g_meshVariationManager)
    {
        g_meshVariationManager = &owned.meshVariation;
        owned.ownsMeshVariation = true;
    }
    if (!g_meshManager)
    {
        g_meshManager = &owned.meshManager;
        owned.ownsMeshManager = true;
    }

    // A thin client draws no terrain.
    if (m_options.terrainEnabled && !m_thinClient)
    {
        registration.registerHandler("VisualTerrain");
        registration.registerHandler("TerrainDecals");
    }
    else
    {
        for (const char* type : kTerrainTypes)
            registration.ignoreResourceType(type);
    }
    registration.registerHandler("Mesh");
    if (m_options.occludersEnabled)
        registration.registerHandler("OccluderMesh");
    else
        registration.ignoreResourceType("OccluderMesh");
    if (m_enlightenSettings->Enable)
    {
        for (const char* type : kRadiosityTypes)
            registration.registerHandler(type);
    }
    else
    {
        for (const char* type : kRadiosityTypes)
            registration.ignoreResourceType(type);
    }
    registration.registerHandler("MeshArena");

    g_textureManager->startup();
    g_meshManager->startup();
}

void GameRenderer::createScreenObjects()
{
    // The debug renderer and screen renderer belong to subsystems not built yet; the caller
    // installs them (setScreenRenderer, the debug-draw option).
}

// ---- Modules, settings and device queries ------------------------------------------------------

void GameRenderer::setModule(uint32_t index, RenderModule* module)
{
    if (index >= 3 || m_modules[index] == module)
        return;
    if (module)
        module->addRef();
    RenderModule* old = m_modules[index];
    m_modules[index] = module;
    if (old)
        old->release();
}

void GameRenderer::clearModule(uint32_t index)
{
    if (index >= 3 || !m_modules[index])
        return;
    RenderModule* old = m_modules[index];
    m_modules[index] = nullptr;
    old->release();
}

void GameRenderer::onSettingsChanged()
{
    lockExclusive();
    // The settings object is read live; the change itself was written by the settings
    // manager, so there is nothing more to copy under the lock.
    unlockExclusive();
    setJobEnable(m_settings->JobEnable);
}

void GameRenderer::getBackBufferSize(float& width, float& height) const
{
    width = height = 0;
    if (m_renderer)
    {
        width = float(m_renderer->getBackBufferInfo().width);
        height = float(m_renderer->getBackBufferInfo().height);
    }
}

bool GameRenderer::isReadyToRender() const
{
    if (!m_settings->FadeWaitingEnable)
        return true;
    if (g_meshStreamingManager && g_meshStreamingManager->isBusy())
        return false;
    const GameRenderReadiness* readiness = m_options.readiness;
    if (readiness && !readiness->isLevelLoadingDone())
        return false;
    return !readiness || readiness->lowestTerrainStreamingState() >= 3;
}

void GameRenderer::setVSync(bool enable)
{
    if (m_renderer)
        m_renderer->setVSync(enable);
}

bool GameRenderer::isVSync() const
{
    return m_renderer && m_renderer->getVSync();
}

void GameRenderer::updatePerfOverlay(uint32_t flag, float frameTime)
{
    if (!m_settings->PerfOverlayEnable || !m_renderer || !m_perfOverlay)
        return;
    m_perfOverlay->update(isVSync() ? flag : 1,
                          m_settings->PerfOverlayLatestFrameTimeEnable ? frameTime : 0.0f);
}

void GameRenderer::refreshPerfOverlay()
{
    if (m_perfOverlay)
        m_perfOverlay->refresh();
}

void GameRenderer::getGpuInfo(char* text, size_t textSize, uint64_t& memory, uint32_t& vendor) const
{
    if (!m_renderer)
    {
        std::snprintf(text, textSize, "%s", "NO-GPU");
        memory = 0;
        vendor = 0;
        return;
    }
    const DxAdapterInfo& info = m_renderer->getAdapterInfo();
    std::snprintf(text, textSize, "%s", info.adapterName);
    memory = info.dedicatedVideoMemory + info.dedicatedSystemMemory;
    vendor = info.vendorId;
}

// ---- Frame
// ---------------------------------------------------------------------------------------

void GameRenderer::waitForDispatch()
{
    if (m_jobMode)
        waitIfRunning(m_dispatchJob);
}

void GameRenderer::setJobEnable(bool enable)
{
    if (enable == m_jobMode)
        return;
    if (!enable)
        waitForDispatch();
    ++m_frameCounter;
    m_jobMode = enable;
}

void GameRenderer::setView(const RenderViewDesc& view)
{
    m_view = view;
    RenderViewDesc& v = m_view;
    if (v.defaultFlags & RenderViewDefault_NearPlane)
        v.nearPlane = std::fabs(v.nearPlane);
    if (v.defaultFlags & RenderViewDefault_FarPlane)
        v.farPlane = 5.0f;
    if (v.defaultFlags & RenderViewDefault_ViewDistance)
        v.viewDistance = 100.0f;
    if (v.defaultFlags & RenderViewDefault_Fov)
        v.fov = 0.3f;
    if (g_worldRenderer)
    {
        const float nearPlane = g_worldRenderer->environmentNearPlane();
        if (nearPlane > 0 && v.nearPlane > 0)
            v.nearPlane = nearPlane;
        const float distance = g_worldRenderer->environmentViewDistance();
        if (distance > 0 && v.viewDistance > 0)
            v.farPlane = v.nearPlane + distance;
    }
    const GameRenderSettings& s = *m_settings;
    if (s.ForceFov != -1.0f)
        v.fov = s.ForceFov * 3.1415927f / 180.0f;
    if (s.ForceRenderShiftEnabled)
    {
        v.renderShiftEnabled = true;
        v.renderShiftX = s.ForceRenderShiftX;
        v.renderShiftY = s.ForceRenderShiftY;
    }
    if (s.ForceRoll != 0.0f)
        rotateViewRoll(v, s.ForceRoll);
    if (s.ForceOrthoViewEnable)
    {
        float aspect = 1.0f;
        if (m_renderer)
        {
            const DxBackBufferInfo& info = m_renderer->getBackBufferInfo();
            if (info.displayWidth && info.displayHeight)
                aspect = float(info.displayWidth) / float(info.displayHeight);
        }
        v.orthographic = true;
        v.orthoWidth =
            s.ForceSquareOrthoView ? s.ForceOrthoViewSize : s.ForceOrthoViewSize * aspect;
        v.orthoHeight = s.ForceOrthoViewSize;
    }
    else
    {
        v.orthographic = false;
    }
    if (s.ForceBlurAmount != -1.0f)
        v.blurAmount = s.ForceBlurAmount;
    if (s.ForceWorldFadeAmount != -1.0f)
        v.worldFadeAmount = s.ForceWorldFadeAmount;
    if (!s.FadeEnable)
    {
        v.worldFadeAmount = 0;
        v.fadeDisabled = true;
    }
}

void GameRenderer::frame(float timeStep, float frameTime, const RenderViewDesc& view,
                         Qv::Jobs::JobInstanceHandle* waitHandle,
                         Qv::Jobs::JobInstanceHandle* dispatchHandle)
{
    waitForDispatch();
    if (g_meshVariationManager)
        g_meshVariationManager->applyPendingChanges();
    if (g_worldRenderer)
        g_worldRenderer->beginFrame(view);
    setView(view);

    ++m_frameCounter;
    const GameRenderSettings& s = *m_settings;
    const bool renderable = s.Enable && m_window && !Platform::isIconic(m_window) &&
                            Platform::isWindowVisible(m_window);
    bool render = renderable &&
                  (Platform::getForegroundWindow() == m_window || s.InactiveSkipFrameCount == 0 ||
                   m_frameCounter % s.InactiveSkipFrameCount == 0);
    if (!render)
        render = (g_meshStreamingManager && g_meshStreamingManager->hasPending()) ||
                 (g_textureStreamingManager && g_textureStreamingManager->hasPendingWork());

    GameRenderDebugDraw& debug = m_options.debugDraw ? *m_options.debugDraw : m_nullDebugDraw;
    if (!render)
    {
        if (g_textureManager)
            g_textureManager->frame();
        waitIfRunning(m_streamingJob);
        if (g_meshManager)
            g_meshManager->frame();
        if (s.DebugRendererEnable)
        {
            debug.updateOutputs(frameTime, m_view);
            if (g_textureManager)
                g_textureManager->updateDelayedRelease(frameTime);
        }
        return;
    }

    if (s.PerfOverlayEnable && s.PerfOverlayVisible && m_perfOverlay)
        m_perfOverlay->beginFrame();
    m_timeStep = timeStep;
    m_frameTime = frameTime;
    if (m_renderer)
    {
        const DxBackBufferInfo& info = m_renderer->getBackBufferInfo();
        if (info.displayWidth && info.displayHeight)
            m_view.aspectRatio = float(info.displayWidth) / float(info.displayHeight);
    }
    if (g_shaderSystem)
        g_shaderSystem->beginFrame();

    using Qv::Jobs::JobDeclaration;
    using Qv::Jobs::JobInstanceHandle;
    Qv::Jobs::JobScheduler* scheduler = g_jobScheduler;
    JobInstanceHandle syncJobs =
        scheduler->AddJob(JobDeclaration("syncJobs", nullptr, kRenderJobPriority));
    const uint32_t requestsBefore =
        g_meshStreamingManager ? g_meshStreamingManager->requestCount() : 0;
    JobInstanceHandle syncList[4];
    JobInstanceHandle buildList[3];
    int32_t syncCount = 0;
    int32_t buildCount = 0;
    for (uint32_t i = 0; i < 3; ++i)
    {
        if (!m_modules[i])
            continue;
        JobInstanceHandle sync;
        JobInstanceHandle build;
        m_modules[i]->build(i, m_frameCounter, timeStep, frameTime, m_view, sync, build, syncJobs);
        if (sync.IsValid())
            syncList[syncCount++] = sync;
        if (build.IsValid())
            buildList[buildCount++] = build;
    }
    if (g_meshStreamingManager && g_meshStreamingManager->requestCount() == requestsBefore)
    {
        JobInstanceHandle streaming = g_meshStreamingManager->frameJob();
        if (streaming.IsValid())
            syncList[syncCount++] = streaming;
    }
    if (syncCount > 0)
    {
        syncJobs.AddGroupJobs(syncList, syncCount);
    }
    else
    {
        JobInstanceHandle empty = scheduler->AddJob(
            JobDeclaration(Qv::Jobs::kDefaultJobName, nullptr, kRenderJobPriority));
        syncJobs.AddContinuation(empty);
        empty.Kick();
    }
    // A group job over the build jobs; none when there is nothing to wait for.
    JobInstanceHandle buildJobs;
    if (buildCount > 0)
    {
        buildJobs = scheduler->AddJob(JobDeclaration("buildJobs", nullptr, kRenderJobPriority));
        buildJobs.AddGroupJobs(buildList, buildCount);
    }

    if (s.DebugRendererEnable)
    {
        debug.updateOutputs(timeStep, m_view);
        if (g_textureManager)
            g_textureManager->updateDelayedRelease(timeStep);
    }

    if (m_jobMode)
    {
        m_dispatchJob =
            scheduler->AddJob(JobDeclaration("renderDispatch", &dispatchJobEntry, getJobPriority()),
                              reinterpret_cast<uintptr_t>(this));
        if (buildJobs.IsValid())
            m_dispatchJob.AddContinuation(buildJobs);
        else
            m_dispatchJob.Kick();
        if (waitHandle)
            *waitHandle = s.BuildJobSyncEnable ? buildJobs : syncJobs;
        if (dispatchHandle)
            *dispatchHandle = m_dispatchJob;
        return;
    }
    waitIfRunning(buildJobs);
    if (m_renderer)
        m_renderer->lockThreadOwnership();
    dispatch();
    if (m_renderer)
        m_renderer->unlockThreadOwnership();
}

void GameRenderer::dispatchJobEntry(uintptr_t renderer, uintptr_t, uintptr_t, uintptr_t)
{
    GameRenderer& self = *reinterpret_cast<GameRenderer*>(renderer);
    if (self.m_modules[0])
        self.m_modules[0]->runPendingUpdate();
    acquireSRWLockShared(&self.m_lock);
    if (self.m_renderer)
        self.m_renderer->lockThreadOwnership();
    self.dispatch();
    if (self.m_renderer)
        self.m_renderer->unlockThreadOwnership();
    releaseSRWLockShared(&self.m_lock);
}

// ---- Dispatch
// -------------------------------------------------------------------------------------

void GameRenderer::dispatch()
{
    const GameRenderSettings& s = *m_settings;
    if (s.ForceVSyncEnable && m_renderer)
        m_renderer->setVSync(true);
    if (m_renderer)
        m_renderer->beginFrame();
    if (s.PerfOverlayEnable && m_perfOverlay)
        m_perfOverlay->begin();
    if (g_shaderSystem)
        g_shaderSystem->advanceTime(m_timeStep, m_frameTime);
    if (g_textureStreamingManager)
    {
        TextureStreamingRecord record;
        record.frameTime = m_frameTime;
        record.valid = true;
        record.view = &m_view;
        g_textureStreamingManager->update(record);
    }
    if ((!m_modules[1] || s.InitialClearEnable) && m_renderer)
    {
        // The device clear writes depth 1.0 and the given stencil.
        const float black[4] = {0, 0, 0, 0};
        m_renderer->clear(RenderClearMask_All, black, 0);
    }
    for (uint32_t i = 0; i < 3; ++i)
        if (m_modules[i])
            m_modules[i]->beginDispatch(m_frameCounter);
    if (m_overlayTexture && m_screenRenderer)
        m_screenRenderer->drawFullScreen(m_overlayTexture, 1, 1, 0, 0, 7);
    for (uint32_t i = 0; i < 3; ++i)
        if (m_modules[i])
            m_modules[i]->dispatch(i, m_frameCounter, m_frameTime, m_frameTime);
    for (uint32_t i = 0; i < 3; ++i)
        if (m_modules[i])
            m_modules[i]->endDispatch(i, m_frameCounter);
    getTerrainStreaming().dispatch();
    renderDebugDraw();
    if (g_shaderSystem)
        g_shaderSystem->endFrame();
    // The shader system's own job (its dispatch): none while the draw path draws nothing.
    const Qv::Jobs::JobInstanceHandle shaderJob;
    if (s.PerfOverlayEnable && m_perfOverlay)
        m_perfOverlay->end();
    if (g_textureManager)
        g_textureManager->frame();
    waitIfRunning(m_streamingJob);
    if (g_meshStreamingManager)
        waitIfRunning(g_meshStreamingManager->currentJob());
    if (g_meshManager)
        g_meshManager->frame();
    if (m_renderer)
        m_renderer->endFrame(m_present != 0);
    if (g_meshStreamingManager)
        m_streamingJob = g_meshStreamingManager->startStreamingJob(shaderJob);
}

void GameRenderer::renderDebugDraw()
{
    GameRenderDebugDraw& debug = m_options.debugDraw ? *m_options.debugDraw : m_nullDebugDraw;
    if (debug.isSwitchedOff())
        return;
    DebugRenderStats stats;
    debug.collectStats(stats);
    debug.swapBuffers();
    debug.draw(stats);
    if (!debug.drawStatsEnabled())
        return;
    char line[128];
    float y = 300;
    for (uint32_t k = 0; k < DebugRenderStats::kPrimitiveKinds; ++k, y += 20)
    {
        std::snprintf(line, sizeof(line), "Debug %s: %d vertices, %d subsets",
                      kPrimitiveKindNames[k], int(stats.vertices[k]), int(stats.subsets[k]));
        debug.drawText(10, y, kWhite, line);
    }
    y += 20; // one empty line
    for (uint32_t k = 0; k < DebugRenderStats::kPrimitiveKinds; ++k, y += 20)
    {
        std::snprintf(line, sizeof(line), "Debug2 %s: %d vertices, %d draw calls",
                      kPrimitiveKindNames[k], int(stats.drawnVertices[k]), int(stats.drawCalls[k]));
        debug.drawText(10, y, kWhite, line);
    }
    for (uint32_t k = 1; k < DebugRenderStats::kCommandKinds; ++k, y += 20)
    {
        std::snprintf(line, sizeof(line), "Debug2 cmd %s: %d commands, %d bytes",
                      kCommandKindNames[k], int(stats.commands[k]), int(stats.commandBytes[k]));
        debug.drawText(10, y, kWhite, line);
    }
}

} // namespace km

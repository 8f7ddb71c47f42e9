// The game renderer: the client's render front. Construction registers the "Mesh" and
// "Enlighten" settings and, unless the process is a thin client ("thinClient" 1), the
// "RenderDevice" settings and the DxRenderer; init creates the render subsystems (the shader
// system among them) and registers their resource handlers, telling the resource manager to
// ignore the types of switched-off features. Each client frame runs the render modules' build
// jobs under a "syncJobs" parent and a "buildJobs" group, then the dispatch: inline, or in a
// "renderDispatch" job that runs after the build jobs while the game loop goes on.
//
// Threads: frame runs on the game-loop thread and enters the shader system's frame; dispatch
// leaves it, on the game-loop thread (inline) or a job worker. A new frame first waits for the
// previous dispatch, so at most one dispatch runs. The renderer lock is held shared by the
// dispatch job and exclusively by the client around its frame and UI work.
//
// Neighbours that are not built yet are reached through interfaces whose Null versions the
// renderer installs when nothing else is (texture, mesh, world and terrain managers here and
// in their own modules; the debug-draw outputs, performance overlay, screen renderer and
// resource handlers below).
//
// Entry points: GameRenderer, g_gameRenderer, g_renderJob, RenderModule, GameRenderDebugDraw,
// GamePerfOverlay, GameScreenRenderer, RenderResourceRegistration, GameRendererOptions.
#pragma once

#include "Engine/Core/Thread/Sync.h"
#include "Engine/Render/Mesh/RenderView.h"
#include "External/Qv/Jobs/JobScheduler.h"
#include "Platform/Window/Window.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace km
{

class Allocator;
class DxDisplaySettings;
class DxRenderer;
class DxTexture;
class EnlightenRuntimeSettings;
class GameRenderSettings;
class MeshSettings;
class SettingsManager;
class ShaderSystem;

// A render module: the client's own (slots 0 and 2) or the client level's (slot 1).
class RenderModule
{
public:
    virtual ~RenderModule() = default;
    void addRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    uint32_t release();
    uint32_t refCount() const { return m_refCount.load(std::memory_order_relaxed); }

    // Creates this frame's jobs; either handle may stay empty.
    virtual void build(uint32_t index, uint32_t frame, float timeStep, float frameTime,
                       const RenderViewDesc& view, Qv::Jobs::JobInstanceHandle& syncJob,
                       Qv::Jobs::JobInstanceHandle& buildJob,
                       const Qv::Jobs::JobInstanceHandle& parent) = 0;
    virtual void beginDispatch(uint32_t frame) = 0;
    virtual void dispatch(uint32_t index, uint32_t frame, float frameTime, float frameTime2) = 0;
    virtual void endDispatch(uint32_t index, uint32_t frame) = 0;
    // The client's module: an update asked for while a dispatch ran, done before the next one.
    virtual void runPendingUpdate() {}

private:
    std::atomic<uint32_t> m_refCount{0};
};

// The debug-render outputs as the frame and dispatch use them.
struct DebugRenderStats
{
    static constexpr uint32_t kPrimitiveKinds = 5; // Triangle3d, Line3d, Triangle2d, Line2d, Font2d
    static constexpr uint32_t kCommandKinds = 5;   // Text2d, Text3d, TextLog, Vertices, Sphere
    uint32_t vertices[kPrimitiveKinds] = {};
    uint32_t subsets[kPrimitiveKinds] = {};
    uint32_t drawnVertices[kPrimitiveKinds] = {};
    uint32_t drawCalls[kPrimitiveKinds] = {};
    uint32_t commands[kCommandKinds] = {};
    uint32_t commandBytes[kCommandKinds] = {};
};

class GameRenderDebugDraw
{
public:
    virtual ~GameRenderDebugDraw() = default;
    virtual bool isSwitchedOff() const = 0;
    // DrawStatsEnable of the debug-render settings.
    virtual bool drawStatsEnabled() const = 0;
    virtual void updateOutputs(float seconds, const RenderViewDesc& view) = 0;
    // The outputs' primitive statistics (vertices and subsets).
    virtual void collectStats(DebugRenderStats& stats) = 0;
    virtual void swapBuffers() = 0;
    // Draws the current command buffer, filling the drawn counts and the command counts.
    virtual void draw(DebugRenderStats& stats) = 0;
    virtual void drawText(float x, float y, uint32_t color, const char* text) = 0;
};

class NullGameRenderDebugDraw final : public GameRenderDebugDraw
{
public:
    bool isSwitchedOff() const override { return true; }
    bool drawStatsEnabled() const override { return false; }
    void updateOutputs(float, const RenderViewDesc&) override {}
    void collectStats(DebugRenderStats&) override {}
    void swapBuffers() override {}
    void draw(DebugRenderStats&) override {}
    void drawText(float, float, uint32_t, const char*) override {}
};

class GamePerfOverlay
{
public:
    virtual ~GamePerfOverlay() = default;
    virtual void beginFrame() = 0;
    virtual void begin() = 0;
    virtual void end() = 0;
    virtual void update(uint32_t flag, float frameTime) = 0;
    virtual void refresh() = 0;
};

class GameScreenRenderer
{
public:
    virtual ~GameScreenRenderer() = default;
    // Draws texture over the whole screen (scale, offset, blend write mask).
    virtual void drawFullScreen(DxTexture* texture, float scaleX, float scaleY, float offsetX,
                                float offsetY, uint32_t writeMask) = 0;
};

// Where init's resource handlers go: the handler kinds in their order, and the resource types
// to skip when bundles load.
class RenderResourceRegistration
{
public:
    virtual ~RenderResourceRegistration() = default;
    virtual void registerHandler(const char* kind) = 0;
    virtual void ignoreResourceType(const char* typeName) = 0;
};

// Over the process's resource manager: types are ignored there; the handlers themselves
// belong to subsystems not built yet, so nothing is registered.
class ResourceManagerRenderRegistration final : public RenderResourceRegistration
{
public:
    void registerHandler(const char*) override {}
    void ignoreResourceType(const char* typeName) override;
};

// What readiness asks of the client: whether the current level's loading record is marked
// done, and the lowest streaming state of the client world's visual terrain entities (3 or
// more: streamed; none: 3).
class GameRenderReadiness
{
public:
    virtual ~GameRenderReadiness() = default;
    virtual bool isLevelLoadingDone() const = 0;
    virtual uint32_t lowestTerrainStreamingState() const = 0;
};

struct GameRendererOptions
{
    // The processor count the device settings look at; 0 asks the system.
    uint32_t processorCount = 0;
    // ClientSettings.TerrainEnabled and OccludersEnabled.
    bool terrainEnabled = true;
    bool occludersEnabled = true;
    RenderResourceRegistration* registration = nullptr; // null: the resource manager's
    GameRenderDebugDraw* debugDraw = nullptr;           // null: none
    GameRenderReadiness* readiness = nullptr;           // null: no level, no terrain
};

class GameRenderer
{
public:
    GameRenderer(Allocator& arena, SettingsManager& settingsManager,
                 const GameRendererOptions& options = GameRendererOptions());
    virtual ~GameRenderer();
    GameRenderer(const GameRenderer&) = delete;
    GameRenderer& operator=(const GameRenderer&) = delete;

    void addRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    uint32_t release();

    // Device start-up on the main window, subsystems, resource handlers, start-up steps.
    virtual void init(Platform::HWND window);
    virtual void createScreenObjects();

    // One client frame: writes the handle the client waits on and the dispatch handle (left
    // alone for a skipped frame).
    virtual void frame(float timeStep, float frameTime, const RenderViewDesc& view,
                       Qv::Jobs::JobInstanceHandle* waitHandle,
                       Qv::Jobs::JobInstanceHandle* dispatchHandle);
    virtual void waitForDispatch();
    virtual void setJobEnable(bool enable);
    bool isJobEnabled() const { return m_jobMode; }
    const Qv::Jobs::JobInstanceHandle& getDispatchJob() const { return m_dispatchJob; }
    // 2 in job mode, else 0.
    int32_t getJobPriority() const { return m_jobMode ? 2 : 0; }
    void getBackBufferSize(float& width, float& height) const;
    void setModule(uint32_t index, RenderModule* module);
    void clearModule(uint32_t index);
    RenderModule* getModule(uint32_t index) const { return index < 3 ? m_modules[index] : nullptr; }
    GameRenderSettings* getSettings() const { return m_settings; }
    GameScreenRenderer* getScreenRenderer() const { return m_screenRenderer; }
    void updatePerfOverlay(uint32_t flag, float frameTime);
    void refreshPerfOverlay();
    // True unless FadeWaitingEnable is set and mesh streaming is busy, the level is still
    // loading or visual terrain is still streaming.
    bool isReadyToRender() const;
    void setVSync(bool enable);
    bool isVSync() const;
    void setPresentArgument(uint8_t present) { m_present = present; }
    // The adapter's description, dedicated video plus system memory and vendor; "NO-GPU", 0, 0
    // without a device.
    void getGpuInfo(char* text, size_t textSize, uint64_t& memory, uint32_t& vendor) const;
    const RenderViewDesc& getView() const { return m_view; }
    void lockExclusive() { acquireSRWLockExclusive(&m_lock); }
    void unlockExclusive() { releaseSRWLockExclusive(&m_lock); }
    DxTexture* getOverlayTexture() const { return m_overlayTexture; }
    void setOverlayTexture(DxTexture* texture) { m_overlayTexture = texture; }
    // The "Render" settings changed: applied under the exclusive lock, then the job mode.
    void onSettingsChanged();

    // The device-side frame (inline, or the body of "renderDispatch").
    void dispatch();
    // The view step of frame: the copy and its overrides.
    void setView(const RenderViewDesc& view);

    bool isThinClient() const { return m_thinClient; }
    DxRenderer* getRenderer() const { return m_renderer; }
    uint32_t getFrameCounter() const { return m_frameCounter; }
    void setPerfOverlay(GamePerfOverlay* overlay) { m_perfOverlay = overlay; }
    void setScreenRenderer(GameScreenRenderer* screen) { m_screenRenderer = screen; }
    MeshSettings* getMeshSettings() const { return m_meshSettings; }
    EnlightenRuntimeSettings* getEnlightenSettings() const { return m_enlightenSettings; }

private:
    static void dispatchJobEntry(uintptr_t renderer, uintptr_t, uintptr_t, uintptr_t);
    void renderDebugDraw();

    std::atomic<uint32_t> m_refCount{0};
    Allocator* m_arena;
    SettingsManager* m_settingsManager;
    GameRendererOptions m_options;
    GameRenderSettings* m_settings = nullptr;
    MeshSettings* m_meshSettings = nullptr;
    EnlightenRuntimeSettings* m_enlightenSettings = nullptr;
    DxDisplaySettings* m_displaySettings = nullptr;
    DxRenderer* m_renderer = nullptr;
    bool m_thinClient = false;
    Platform::HWND m_window = nullptr;
    RenderViewDesc m_view;
    SRWLock m_lock = {};
    bool m_jobMode = false;
    Qv::Jobs::JobInstanceHandle m_dispatchJob;
    Qv::Jobs::JobInstanceHandle m_streamingJob;
    uint32_t m_frameCounter = 0;
    float m_timeStep = 0;
    float m_frameTime = 0;
    RenderModule* m_modules[3] = {};
    GamePerfOverlay* m_perfOverlay = nullptr;
    GameScreenRenderer* m_screenRenderer = nullptr;
    DxTexture* m_overlayTexture = nullptr;
    uint8_t m_present = 1;
    ResourceManagerRenderRegistration m_defaultRegistration;
    NullGameRenderDebugDraw m_nullDebugDraw;
    // The Null neighbours this renderer installed (and removes again).
    struct OwnedNeighbours;
    OwnedNeighbours* m_owned = nullptr;
};

// The process's game renderer, or null.
extern GameRenderer* g_gameRenderer;
// The last "renderDispatch" job while a game renderer exists, else null.
extern const Qv::Jobs::JobInstanceHandle* g_renderJob;

} // namespace km

// The one Direct3D 11 renderer of the program. It comes to life in two steps: construction
// reads the "RenderDevice" settings and enumerates the DXGI adapters and outputs (adapter 0 is
// the one used), and init creates the device at the best feature level it can get and runs the
// start-up steps in their fixed order under the recursive "DxThreadOwnershipCs" lock, so no
// loading thread can use a half-made device. Every DirectX failure the renderer does not
// handle itself ends in one fatal report (raiseError): a message box in English or French and
// exit code 1. g_dxRenderer points at the renderer from construction to destruction.
//
// The start-up steps that belong to the swap chain, the device services, the render context,
// the asynchronous manager and the GPU buffer ring are reached through DxRendererSteps; the
// vendor driver interfaces through DxVendorLibrary.
//
// Entry points: DxRenderer, g_dxRenderer, checkDxResult, DxRendererSteps, setDxRendererSteps.
#pragma once

#include "Engine/Core/Container/Array.h"
#include "Engine/Core/Thread/Sync.h"
#include "Engine/Render/Dx11/DxDisplaySettings.h"
#include "Engine/Render/Dx11/DxResources.h"
#include "Platform/Graphics/D3D11.h"
#include "Platform/Graphics/Dxgi.h"
#include "Platform/Window/Window.h"

#include <atomic>
#include <cstdint>

namespace km
{

class Allocator;
class DxRenderer;
class DxRenderContext;
class DxAsyncResourceManager;
class DxAsyncRequest;

struct DxDisplayMode
{
    uint32_t width;
    uint32_t height;
    uint32_t refreshRate; // whole hertz: numerator / denominator
};

struct DxOutputInfo
{
    char deviceName[96]; // the output's device name as UTF-8
    void* monitor;
    // The desktop mode the registry holds for the device.
    uint32_t desktopWidth;
    uint32_t desktopHeight;
    // In the driver's order; consecutive equal (width, height, refresh) entries collapse.
    Array<DxDisplayMode> modes;
};

struct DxAdapterInfo
{
    uint32_t gpuCount = 1;
    uint32_t afrGroupCount = 1;
    uint32_t afrIndex = 0;
    // 0 "10.0", 1 "10.0+" (only from the NVIDIA path), 2 "10.1", 3 "11.0".
    uint32_t featureLevelIndex = 0;
    uint32_t vendorId = 0;
    uint32_t deviceId = 0;
    char adapterName[128] = {};
    char driverVersion[128] = {};
    // Bytes, as the adapter description gives them (64-bit: adapters hold more than 4 GiB).
    uint64_t dedicatedVideoMemory = 0;
    uint64_t dedicatedSystemMemory = 0;
    uint64_t sharedSystemMemory = 0;
    Array<DxOutputInfo> outputs;
};

constexpr uint32_t kVendorNvidia = 0x10DE;
constexpr uint32_t kVendorAmd = 0x1002;
constexpr uint32_t kFrameDoneQueryCount = 5;
constexpr uint32_t kGpuBufferRingSize = 0x100000;
constexpr uint32_t kGpuBufferRingSecondSize = 240000;

// The start-up steps of init. init calls them in this order, under the thread-ownership lock;
// the defaults are the renderer's own (the render context, the asynchronous manager, the GPU
// buffer ring and the second render-wide object make nothing yet). Tests replace them.
class DxRendererSteps
{
public:
    virtual ~DxRendererSteps() = default;
    // Step 3: replaces the window's procedure with the renderer's, keeping the previous one.
    virtual void subclassWindow(DxRenderer& renderer);
    // Step 4.
    virtual void setupDebugLayer(DxRenderer& renderer);
    // Step 5: swap chain, back-buffer resources, default textures.
    virtual void createSwapChain(DxRenderer& renderer);
    virtual void createBackBufferResources(DxRenderer& renderer);
    virtual void createDefaultTextures(DxRenderer& renderer);
    // Step 6: the viewport of the back-buffer size and the default render-target set.
    virtual void bindDefaultTargets(DxRenderer& renderer);
    // Step 7: the immediate render context and the asynchronous resource manager, replacing
    // earlier ones.
    virtual void createRenderContext(DxRenderer&) {}
    virtual void createAsyncResourceManager(DxRenderer& renderer);
    // Step 9: the dynamic GPU buffer ring (the renderer, size, second size) and the second
    // render-wide object; both are destroyed by destroyRenderWideObjects from the destructor.
    virtual void createGpuBufferRing(DxRenderer&, uint32_t, uint32_t) {}
    virtual void createRenderWideObjects(DxRenderer&) {}
    virtual void destroyRenderWideObjects(DxRenderer&) {}
};

// The steps init uses (the defaults until set); null puts the defaults back.
void setDxRendererSteps(DxRendererSteps* steps);

// Clear mask bits: colour targets 0 to 7, depth, stencil.
enum RenderClearMask : uint32_t
{
    RenderClearMask_Color0 = 0x1,
    RenderClearMask_Color1 = 0x2,
    RenderClearMask_Color2 = 0x4,
    RenderClearMask_Color3 = 0x8,
    RenderClearMask_Color4 = 0x10,
    RenderClearMask_Color5 = 0x20,
    RenderClearMask_Color6 = 0x40,
    RenderClearMask_Color7 = 0x80,
    RenderClearMask_Color = 0xFF,
    RenderClearMask_Depth = 0x100,
    RenderClearMask_Stencil = 0x200,
    RenderClearMask_All = 0x3FF,
};

struct RenderViewport
{
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t width = 0;
    uint16_t height = 0;
};

struct DxBackBufferInfo
{
    uint32_t width = 0;
    uint32_t height = 0;
    // The mode size; in windowed mode refreshed each frame from the client area.
    uint32_t displayWidth = 0;
    uint32_t displayHeight = 0;
    float refreshRate = 0;
};

// Default texture kinds (TextureType numbering): 2D, cube, 2D array.
constexpr uint32_t kDefaultTextureCount = 8;

// A texture or a buffer, as the copy, update and map services take them.
class DxResourceHandle
{
public:
    DxResourceHandle(DxTexture* texture) : m_resource(texture ? texture->getResource() : nullptr) {}
    DxResourceHandle(DxRenderBuffer* buffer) : m_resource(buffer ? buffer->getBuffer() : nullptr) {}
    Platform::ID3D11Resource* resource() const { return m_resource; }

private:
    Platform::ID3D11Resource* m_resource;
};

// The renderer interface the render subsystems call through g_dxRenderer.
class IRenderer
{
public:
    virtual void setRenderTargetSet(DxRenderTargetView* view) = 0;
    virtual void setRenderTargetSet(DxRenderTargetSet* set) = 0;
    virtual DxRenderTargetView* getRenderTargetSet() const = 0;
    virtual void clear(uint32_t mask, const float* color, uint8_t stencil) = 0;
    virtual void setViewport(const RenderViewport& viewport) = 0;
    virtual RenderViewport getViewport() const = 0;
    virtual DxRenderContext* acquireImmediateRenderContext() = 0;
    virtual void releaseImmediateRenderContext(DxRenderContext* context) = 0;
    virtual void resetState() = 0;
    virtual void copyResource(DxResourceHandle destination, DxResourceHandle source) = 0;
    virtual void copySubresourceRegion(DxResourceHandle, uint32_t, uint32_t, uint32_t, uint32_t,
                                       DxResourceHandle, uint32_t, const Platform::D3D11_BOX*)
    {
    }
    virtual void updateSubresource(DxResourceHandle, uint32_t, const Platform::D3D11_BOX*,
                                   const void*, uint32_t, uint32_t)
    {
    }
    virtual bool map(DxResourceHandle resource, uint32_t subresource, Platform::D3D11_MAP mapType,
                     Platform::D3D11_MAPPED_SUBRESOURCE* mapped) = 0;
    virtual bool tryMap(DxResourceHandle, uint32_t, Platform::D3D11_MAP,
                        Platform::D3D11_MAPPED_SUBRESOURCE*)
    {
        return false;
    }
    virtual void unmap(DxResourceHandle resource, uint32_t subresource) = 0;
    virtual void issueQuery(DxQuery* query) = 0;
    virtual void beginQuery(DxQuery* query) = 0;
    virtual void endQuery(DxQuery* query) = 0;
    virtual bool getQueryData(DxQuery* query, void* data, uint32_t size) = 0;
    virtual ~IRenderer() = default;
    virtual bool beginFrame() = 0;
    virtual void endFrame(bool present) = 0;
    virtual void lockThreadOwnership() = 0;
    virtual void unlockThreadOwnership() = 0;
    virtual const DxBackBufferInfo& getBackBufferInfo() const = 0;
    virtual void setVSync(bool enable) = 0;
    virtual bool getVSync() const = 0;
    virtual DxRenderBuffer* createBuffer(Allocator& allocator, const BufferCreateDesc& desc) = 0;
    virtual DxTexture* createTextureFromImage(Allocator&, const TextureImage*, uint32_t)
    {
        return nullptr;
    }
    virtual DxTexture* createTexture(Allocator& allocator, const TextureDesc& desc) = 0;
    virtual DxRenderTargetSet* createRenderTargetSet(Allocator& allocator,
                                                     const RenderTargetSetShortDesc& desc) = 0;
    virtual DxRenderTargetView* createRenderTargetView(Allocator& allocator,
                                                       const RenderTargetTexturesDesc& desc) = 0;
    virtual DxTexture* createDefaultTexture(Allocator& allocator, uint32_t kind,
                                            uint32_t index) = 0;
    virtual DxTexture* getDefaultTexture(uint32_t kind, uint32_t index) const = 0;
    virtual DxQuery* createQuery(int32_t type) = 0;
    virtual DxTexture* createTexture(Allocator& allocator, const TextureCreateDesc& desc) = 0;
    virtual DxRenderTargetSet* createRenderTargetSet(Allocator& allocator,
                                                     const RenderTargetSetDesc& desc) = 0;
    virtual DxRenderTargetView* createRenderTargetView(Allocator& allocator,
                                                       const RenderTargetViewDesc& desc) = 0;
};

class DxRenderer final : public IRenderer
{
public:
    DxRenderer(Allocator& allocator, DxDisplaySettings* settings);
    ~DxRenderer() override;
    DxRenderer(const DxRenderer&) = delete;
    DxRenderer& operator=(const DxRenderer&) = delete;

    void init(Platform::HWND window, uint32_t windowThreadAffinity);

    Platform::ID3D11Device* getDevice() const { return m_device; }
    Platform::ID3D11DeviceContext* getDeviceContext() const { return m_deviceContext; }
    DxDisplaySettings* getSettings() const { return m_settings; }
    const DxAdapterInfo& getAdapterInfo() const { return m_adapterInfo; }

    void setFullscreen(bool fullscreen) { m_settings->Fullscreen = fullscreen; }
    bool isFullscreen() const { return m_settings->Fullscreen; }
    void setFullscreenMode(uint32_t width, uint32_t height, uint32_t refreshRate,
                           int32_t outputIndex, bool fullscreen);

    // The fatal DirectX failure report: a box with the call text, the result's name and
    // description, the GPU and the driver, then exit code 1.
    [[noreturn]] void raiseError(Platform::HRESULT result, const char* callText);

    // Vendor checks, run by the enumeration; the per-frame NVIDIA upkeep.
    void checkNvidiaDriver();
    void checkAmdDriver();
    void updateAfrIndex();
    void updateStereo();
    void setStereoEye(bool left);

    // ---- Device services -----------------------------------------------------------------------
    void setRenderTargetSet(DxRenderTargetView* view) override;
    void setRenderTargetSet(DxRenderTargetSet* set) override;
    DxRenderTargetView* getRenderTargetSet() const override { return m_currentRenderTargetView; }
    // Clears the bound view's colour targets named by the mask's low 8 bits to color, and its
    // depth (to 1.0) and/or stencil for RenderClearMask_Depth / RenderClearMask_Stencil.
    void clear(uint32_t mask, const float* color, uint8_t stencil) override;
    // Makes a device call only when the viewport changes.
    void setViewport(const RenderViewport& viewport) override;
    RenderViewport getViewport() const override { return m_viewport; }
    DxRenderContext* acquireImmediateRenderContext() override;
    void releaseImmediateRenderContext(DxRenderContext* context) override;
    bool isRenderContextHandedOut() const { return m_renderContextHandedOut; }
    // Takes ownership of the immediate render context (the render-context step calls it),
    // destroying an earlier one; deleted with the renderer under the ownership lock.
    void setRenderContext(DxRenderContext* context);
    DxRenderContext* getRenderContext() const { return m_renderContext; }
    // Takes ownership of the asynchronous resource manager, shutting down and deleting an
    // earlier one; deleted with the renderer.
    void setAsyncResourceManager(DxAsyncResourceManager* manager);
    DxAsyncResourceManager* getAsyncResourceManager() const { return m_asyncResourceManager; }
    // finish on the renderer's manager (none without a manager).
    DxTexture* finishAsyncTexture(DxAsyncRequest* request);
    // Binds the default render-target view and unbinds vertex buffers 0-3, the index buffer and
    // the pixel and vertex shader resources 0-31.
    void resetState() override;
    // Copies, updates and maps take the thread-ownership lock.
    void copyResource(DxResourceHandle destination, DxResourceHandle source) override;
    void copySubresourceRegion(DxResourceHandle destination, uint32_t destinationSubresource,
                               uint32_t x, uint32_t y, uint32_t z, DxResourceHandle source,
                               uint32_t sourceSubresource, const Platform::D3D11_BOX* box) override;
    void updateSubresource(DxResourceHandle destination, uint32_t subresource,
                           const Platform::D3D11_BOX* box, const void* data, uint32_t rowPitch,
                           uint32_t depthPitch) override;
    // UpdateSubresource on any context. A deferred context of a driver without its own command
    // lists reads the source displaced by the box's start, so the source is moved back by it
    // first (in 4x4 blocks of elementSize bytes when compressed).
    void updateSubresourceOnContext(Platform::ID3D11DeviceContext* context,
                                    Platform::ID3D11Resource* resource, uint32_t subresource,
                                    const Platform::D3D11_BOX* box, const void* data,
                                    uint32_t rowPitch, uint32_t depthPitch, bool compressed,
                                    uint32_t elementSize);
    // Waits for the GPU; a failure is fatal ("DxRenderer::map").
    bool map(DxResourceHandle resource, uint32_t subresource, Platform::D3D11_MAP mapType,
             Platform::D3D11_MAPPED_SUBRESOURCE* mapped) override;
    // Does not wait: false while the GPU still uses the resource (or on any other failure).
    bool tryMap(DxResourceHandle resource, uint32_t subresource, Platform::D3D11_MAP mapType,
                Platform::D3D11_MAPPED_SUBRESOURCE* mapped) override;
    void unmap(DxResourceHandle resource, uint32_t subresource) override;
    void issueQuery(DxQuery* query) override;
    void beginQuery(DxQuery* query) override;
    void endQuery(DxQuery* query) override;
    // True exactly when the result is available (the flush is not forced).
    bool getQueryData(DxQuery* query, void* data, uint32_t size) override;
    void lockThreadOwnership() override;
    void unlockThreadOwnership() override;
    uint32_t getThreadOwner() const { return m_threadOwner.load(std::memory_order_relaxed); }
    uint32_t getThreadOwnershipDepth() const { return m_threadOwnershipDepth; }
    const DxBackBufferInfo& getBackBufferInfo() const override { return m_backBufferInfo; }
    void setVSync(bool enable) override { m_settings->VSyncEnable = enable; }
    bool getVSync() const override { return m_settings->VSyncEnable; }
    DxQuery* createQuery(int32_t type) override;
    // With DebugInfoEnable: the info queue's break settings and the debug interface.
    void setupDebugLayer();
    Platform::ID3D11InfoQueue* getInfoQueue() const { return m_infoQueue; }
    Platform::ID3D11Debug* getDebug() const { return m_debug; }
    // Does nothing in this renderer.
    void setDebugObjectName(Platform::IUnknown*, const char*) {}

    // ---- Resources -----------------------------------------------------------------------------
    DxRenderBuffer* createBuffer(Allocator& allocator, const BufferCreateDesc& desc) override;
    // One image per array slice: a 2D-array texture of the first image's size and mip range,
    // with zero contents of the right layout.
    DxTexture* createTextureFromImage(Allocator& allocator, const TextureImage* images,
                                      uint32_t imageCount) override;
    DxTexture* createTexture(Allocator& allocator, const TextureDesc& desc) override;
    DxTexture* createTexture(Allocator& allocator, const TextureCreateDesc& desc) override;
    DxRenderTargetSet* createRenderTargetSet(Allocator& allocator,
                                             const RenderTargetSetShortDesc& desc) override;
    DxRenderTargetSet* createRenderTargetSet(Allocator& allocator,
                                             const RenderTargetSetDesc& desc) override;
    DxRenderTargetView* createRenderTargetView(Allocator& allocator,
                                               const RenderTargetTexturesDesc& desc) override;
    DxRenderTargetView* createRenderTargetView(Allocator& allocator,
                                               const RenderTargetViewDesc& desc) override;
    // Kinds 0 (2D), 1 (cube) and 3 (2D array), indices 0 to 7; none otherwise.
    DxTexture* createDefaultTexture(Allocator& allocator, uint32_t kind, uint32_t index) override;
    DxTexture* getDefaultTexture(uint32_t kind, uint32_t index) const override;
    void createDefaultTextures();

    // ---- Swap chain and presentation -----------------------------------------------------------
    void createSwapChain();
    void createBackBufferResources();
    Platform::HRESULT threadsafeSetFullscreenState(bool fullscreen);
    bool beginFrame() override;
    void endFrame(bool present) override;
    void present();
    Platform::LRESULT handleWindowMessage(Platform::HWND window, uint32_t message,
                                          Platform::WPARAM wParam, Platform::LPARAM lParam);
    DxTexture* getBackBufferTexture() const { return m_backBufferTexture; }
    DxTexture* getDepthTexture() const { return m_depthTexture; }
    DxRenderTargetView* getDefaultRenderTargetView() const { return m_defaultRenderTargetView; }
    Platform::IDXGISwapChain* getSwapChain() const { return m_swapChain; }
    Platform::IDXGIOutput* getOutput() const { return m_output; }
    bool isFullscreenActive() const { return m_fullscreen; }
    bool isOccluded() const { return m_occluded; }
    bool isMinimized() const { return m_minimized.load(std::memory_order_relaxed); }
    bool isMaximized() const { return m_maximized.load(std::memory_order_relaxed); }
    bool isInSizeMove() const { return m_inSizeMove.load(std::memory_order_relaxed); }
    bool isResizePending() const { return m_resizePending.load(std::memory_order_relaxed); }
    bool isInFrame() const { return m_inFrame; }

    // The recursive lock held by init, around dispatches and around immediate-context calls
    // made outside the frame path.
    CriticalSection& getThreadOwnershipLock() { return m_threadOwnershipCs; }

    // State read by the swap chain, device services and tests.
    Platform::IDXGIFactory1* getDxgiFactory() const { return m_dxgiFactory; }
    Platform::IDXGIAdapter1* getAdapter() const { return m_adapter; }
    Platform::D3D_DRIVER_TYPE getDriverType() const { return m_driverType; }
    const Platform::D3D11_FEATURE_DATA_THREADING& getThreadingCaps() const
    {
        return m_threadingCaps;
    }
    Platform::HWND getWindow() const { return m_window; }
    uint32_t getWindowThreadAffinity() const { return m_windowThreadAffinity; }
    bool wantsFullscreen() const { return m_wantFullscreen; }
    Platform::WNDPROC getPreviousWindowProc() const { return m_previousWindowProc; }
    // Also kept process-wide, so the window procedure chains while no renderer exists.
    void setPreviousWindowProc(Platform::WNDPROC procedure);
    Platform::ID3D11Query* getFrameDoneQuery(uint32_t index) const
    {
        return index < kFrameDoneQueryCount ? m_frameDoneQueries[index] : nullptr;
    }
    uint32_t getFrameCount() const { return m_frameCount; }
    void setFrameCount(uint32_t count) { m_frameCount = count; }
    bool isStereoActive() const { return m_stereoActive; }
    float getStereoSeparation() const { return m_stereoSeparation; }
    float getStereoConvergence() const { return m_stereoConvergence; }
    void* getStereoHandle() const { return m_stereoHandle; }
    Allocator& getAllocator() const { return *m_allocator; }

    // The renderer's window procedure: hands the message to the renderer, which chains to the
    // previous procedure.
    static Platform::LRESULT windowProc(Platform::HWND window, uint32_t message,
                                        Platform::WPARAM wParam, Platform::LPARAM lParam);

private:
    void enumerateAdapters();
    void readOutputs();
    void createDevice();
    [[noreturn]] void failDeviceCreation(Platform::HRESULT result);
    void releaseDevice();
    void createTextureResource(DxTexture& texture, const TextureCreateDesc& desc);
    void createShaderViews(DxTexture& texture, const TextureCreateDesc& desc);
    void fillRenderTargetView(DxRenderTargetView& view, const RenderTargetViewDesc& desc);
    void releaseBackBufferResources();
    void checkClientArea();
    void applyFullscreenState();
    void waitForRenderAhead();
    bool windowedSize(uint32_t& width, uint32_t& height) const;

    Allocator* m_allocator;
    DxDisplaySettings* m_settings;
    CriticalSection m_threadOwnershipCs{"DxThreadOwnershipCs"};
    std::atomic<uint32_t> m_threadOwner{0};
    uint32_t m_threadOwnershipDepth = 0;

    Platform::IDXGIFactory1* m_dxgiFactory = nullptr;
    Platform::IDXGIAdapter1* m_adapter = nullptr;
    Platform::ID3D11Device* m_device = nullptr;
    Platform::ID3D11DeviceContext* m_deviceContext = nullptr;
    Platform::D3D11_FEATURE_DATA_THREADING m_threadingCaps = {};
    Platform::D3D_DRIVER_TYPE m_driverType = Platform::D3D_DRIVER_TYPE_HARDWARE;
    void* m_stereoHandle = nullptr;
    bool m_stereoActive = false;
    float m_stereoConvergence = 0;
    float m_stereoSeparation = 0;

    Platform::HWND m_window = nullptr;
    uint32_t m_windowThreadAffinity = 0;
    // Written by endFrame, read by the window procedure.
    std::atomic<bool> m_wantFullscreen{false};
    Platform::WNDPROC m_previousWindowProc = nullptr;
    Platform::ID3D11Query* m_frameDoneQueries[kFrameDoneQueryCount] = {};
    uint32_t m_frameCount = 0;
    bool m_renderWideObjectsMade = false;

    // Device services.
    DxRenderTargetView* m_currentRenderTargetView = nullptr;
    RenderViewport m_viewport;
    DxTexture* m_defaultTextures[3][kDefaultTextureCount] = {};
    DxRenderContext* m_renderContext = nullptr;
    DxAsyncResourceManager* m_asyncResourceManager = nullptr;
    bool m_renderContextHandedOut = false;
    Platform::ID3D11InfoQueue* m_infoQueue = nullptr;
    Platform::ID3D11Debug* m_debug = nullptr;

    // Swap chain and presentation.
    Platform::IDXGISwapChain* m_swapChain = nullptr;
    Platform::IDXGIOutput* m_output = nullptr;
    Platform::DXGI_MODE_DESC m_outputMode = {};
    struct FullscreenMode
    {
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t refreshRate = 0;
        int32_t outputIndex = -1;
        bool operator==(const FullscreenMode&) const = default;
    };
    FullscreenMode m_appliedFullscreenMode;
    DxBackBufferInfo m_backBufferInfo;
    DxTexture* m_backBufferTexture = nullptr;
    DxTexture* m_depthTexture = nullptr;
    DxRenderTargetView* m_defaultRenderTargetView = nullptr;
    bool m_fullscreen = false;
    bool m_occluded = false;
    bool m_inFrame = false;
    // Written on the window's thread, read by endFrame.
    std::atomic<bool> m_minimized{false};
    std::atomic<bool> m_maximized{false};
    std::atomic<bool> m_inSizeMove{false};
    std::atomic<bool> m_resizePending{false};

    DxAdapterInfo m_adapterInfo;
};

extern DxRenderer* g_dxRenderer;

// Passes a failing (negative) result with its call text to the renderer's failure report, when
// there is a renderer; answers the result otherwise.
Platform::HRESULT checkDxResult(Platform::HRESULT result, const char* callText);

} // namespace km

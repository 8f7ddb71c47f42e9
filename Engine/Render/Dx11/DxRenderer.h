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
#include "Platform/Graphics/D3D11.h"
#include "Platform/Graphics/Dxgi.h"
#include "Platform/Window/Window.h"

#include <cstdint>

namespace km
{

class Allocator;
class DxRenderer;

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

// The start-up steps of init that other parts of the device layer fill in. init calls them in
// this order, under the thread-ownership lock; the defaults make the least that later steps
// need (the window is subclassed with a procedure that only chains; the others make nothing).
class DxRendererSteps
{
public:
    virtual ~DxRendererSteps() = default;
    // Step 3: replaces the window's procedure with the renderer's, keeping the previous one.
    virtual void subclassWindow(DxRenderer& renderer);
    // Step 4.
    virtual void setupDebugLayer(DxRenderer&) {}
    // Step 5: swap chain, back-buffer resources, default textures.
    virtual void createSwapChain(DxRenderer&) {}
    virtual void createBackBufferResources(DxRenderer&) {}
    virtual void createDefaultTextures(DxRenderer&) {}
    // Step 6: the viewport of the back-buffer size and the default render-target set.
    virtual void bindDefaultTargets(DxRenderer&) {}
    // Step 7: the immediate render context and the asynchronous resource manager, replacing
    // earlier ones.
    virtual void createRenderContext(DxRenderer&) {}
    virtual void createAsyncResourceManager(DxRenderer&) {}
    // Step 9: the dynamic GPU buffer ring (the renderer, size, second size) and the second
    // render-wide object; both are destroyed by destroyRenderWideObjects from the destructor.
    virtual void createGpuBufferRing(DxRenderer&, uint32_t, uint32_t) {}
    virtual void createRenderWideObjects(DxRenderer&) {}
    virtual void destroyRenderWideObjects(DxRenderer&) {}
};

// The steps init uses (the defaults until set); null puts the defaults back.
void setDxRendererSteps(DxRendererSteps* steps);

class DxRenderer
{
public:
    DxRenderer(Allocator& allocator, DxDisplaySettings* settings);
    ~DxRenderer();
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

    // The renderer's window procedure: chains to the previous one.
    static Platform::LRESULT windowProc(Platform::HWND window, uint32_t message,
                                        Platform::WPARAM wParam, Platform::LPARAM lParam);

private:
    void enumerateAdapters();
    void readOutputs();
    void createDevice();
    [[noreturn]] void failDeviceCreation(Platform::HRESULT result);
    void releaseDevice();

    Allocator* m_allocator;
    DxDisplaySettings* m_settings;
    CriticalSection m_threadOwnershipCs{"DxThreadOwnershipCs"};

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
    bool m_wantFullscreen = false;
    Platform::WNDPROC m_previousWindowProc = nullptr;
    Platform::ID3D11Query* m_frameDoneQueries[kFrameDoneQueryCount] = {};
    uint32_t m_frameCount = 0;
    bool m_renderWideObjectsMade = false;

    DxAdapterInfo m_adapterInfo;
};

extern DxRenderer* g_dxRenderer;

// Passes a failing (negative) result with its call text to the renderer's failure report, when
// there is a renderer; answers the result otherwise.
Platform::HRESULT checkDxResult(Platform::HRESULT result, const char* callText);

} // namespace km

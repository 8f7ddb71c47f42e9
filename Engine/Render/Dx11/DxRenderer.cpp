// The renderer's life from settings to device: adapter and output enumeration, device
// creation with its feature levels and driver switches, the start-up order of init, the fatal
// boxes, the DirectX failure report, and the vendor checks with the per-frame NVIDIA upkeep.
#include "Engine/Render/Dx11/DxRenderer.h"

#include "Engine/Core/Text/TextBuffer.h"
#include "Engine/Render/Dx11/DxAsyncResourceManager.h"
#include "Engine/Render/Dx11/DxMessages.h"
#include "Engine/Render/Dx11/DxVendorLibrary.h"
#include "External/Qv/StdC/Format.h"
#include "External/Qv/StdC/String.h"
#include "Platform/System/SystemServices.h"

#include <atomic>
#include <cstring>

namespace km
{

using namespace Platform;

DxRenderer* g_dxRenderer = nullptr;

namespace
{

DxRendererSteps s_defaultSteps;
std::atomic<DxRendererSteps*> s_steps{nullptr};
// The procedure the window had before the renderer's: kept process-wide for chaining, also
// while no renderer exists.
std::atomic<WNDPROC> s_previousWindowProc{nullptr};
// The NVIDIA driver version is read (and its warning shown) at most once per run.
std::atomic<bool> s_nvidiaVersionRead{false};

DxRendererSteps& steps()
{
    DxRendererSteps* set = s_steps.load(std::memory_order_acquire);
    return set ? *set : s_defaultSteps;
}

template <class T> void releaseAndClear(T*& object)
{
    if (object)
    {
        object->Release();
        object = nullptr;
    }
}

template <size_t N> void copyText(char (&out)[N], const char* text)
{
    std::strncpy(out, text, N - 1);
    out[N - 1] = 0;
}

template <size_t N, size_t M> void narrowName(char (&out)[N], const char16_t (&name)[M])
{
    Qv::Support::Utf16ToUtf8(out, name, N, M);
}

// A fatal box: error icon, then the process ends with exit code 1 and no other clean-up.
[[noreturn]] void fatalBox(const char* text, const char* caption)
{
    messageBoxA(nullptr, text, caption, MB_OK | MB_ICONERROR);
    exitProcess(1);
}

} // namespace

void setDxRendererSteps(DxRendererSteps* steps)
{
    s_steps.store(steps, std::memory_order_release);
}

void DxRendererSteps::createAsyncResourceManager(DxRenderer& renderer)
{
    renderer.setAsyncResourceManager(new DxAsyncResourceManager(renderer.getAllocator(), renderer));
}

void DxRenderer::setAsyncResourceManager(DxAsyncResourceManager* manager)
{
    if (m_asyncResourceManager == manager)
        return;
    if (m_asyncResourceManager)
        m_asyncResourceManager->shutdown();
    delete m_asyncResourceManager;
    m_asyncResourceManager = manager;
}

DxTexture* DxRenderer::finishAsyncTexture(DxAsyncRequest* request)
{
    return m_asyncResourceManager ? m_asyncResourceManager->finish(request) : nullptr;
}

void DxRendererSteps::subclassWindow(DxRenderer& renderer)
{
    if (!renderer.getWindow())
    {
        return;
    }
    const intptr_t previous = setWindowLong(renderer.getWindow(), GWL_WNDPROC,
                                            reinterpret_cast<intptr_t>(&DxRenderer::windowProc));
    renderer.setPreviousWindowProc(reinterpret_cast<WNDPROC>(previous));
}

LRESULT DxRenderer::windowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    if (DxRenderer* renderer = g_dxRenderer)
    {
        return renderer->handleWindowMessage(window, message, wParam, lParam);
    }
    const WNDPROC previous = s_previousWindowProc.load(std::memory_order_acquire);
    return previous ? callWindowProc(previous, window, message, wParam, lParam) : 0;
}

void DxRendererSteps::setupDebugLayer(DxRenderer& renderer)
{
    renderer.setupDebugLayer();
}

void DxRendererSteps::createSwapChain(DxRenderer& renderer)
{
    renderer.createSwapChain();
}

void DxRendererSteps::createBackBufferResources(DxRenderer& renderer)
{
    renderer.createBackBufferResources();
}

void DxRendererSteps::createDefaultTextures(DxRenderer& renderer)
{
    renderer.createDefaultTextures();
}

void DxRendererSteps::bindDefaultTargets(DxRenderer& renderer)
{
    RenderViewport viewport;
    viewport.width = uint16_t(renderer.getBackBufferInfo().width);
    viewport.height = uint16_t(renderer.getBackBufferInfo().height);
    renderer.setViewport(viewport);
    renderer.setRenderTargetSet(static_cast<DxRenderTargetView*>(nullptr));
}

void DxRenderer::setPreviousWindowProc(WNDPROC procedure)
{
    m_previousWindowProc = procedure;
    s_previousWindowProc.store(procedure, std::memory_order_release);
}

HRESULT checkDxResult(HRESULT result, const char* callText)
{
    if (FAILED(result) && g_dxRenderer)
    {
        g_dxRenderer->raiseError(result, callText);
    }
    return result;
}

// ---- Construction and enumeration -------------------------------------------------------------

DxRenderer::DxRenderer(Allocator& allocator, DxDisplaySettings* settings)
    : m_allocator(&allocator), m_settings(settings)
{
    g_dxRenderer = this;
    m_settings->addRef();
    enumerateAdapters();
}

DxRenderer::~DxRenderer()
{
    // Full screen is left before anything is released.
    if (m_swapChain)
    {
        const HRESULT hr = threadsafeSetFullscreenState(false);
        if (FAILED(hr))
        {
            raiseError(hr, "threadsafeSetFullscreenState(false)");
        }
    }
    m_fullscreen = false;
    m_currentRenderTargetView = nullptr;
    setRenderContext(nullptr);
    setAsyncResourceManager(nullptr);
    for (auto& kind : m_defaultTextures)
    {
        for (DxTexture*& texture : kind)
        {
            if (texture)
            {
                texture->release();
                texture = nullptr;
            }
        }
    }
    releaseBackBufferResources();
    if (m_renderWideObjectsMade)
    {
        steps().destroyRenderWideObjects(*this);
    }
    if (m_window && m_previousWindowProc &&
        getWindowLong(m_window, GWL_WNDPROC) == reinterpret_cast<intptr_t>(&windowProc))
    {
        setWindowLong(m_window, GWL_WNDPROC, reinterpret_cast<intptr_t>(m_previousWindowProc));
    }
    for (ID3D11Query*& query : m_frameDoneQueries)
    {
        releaseAndClear(query);
    }
    if (m_stereoHandle)
    {
        dxVendorLibrary().NvAPI_Stereo_DestroyHandle(m_stereoHandle);
        m_stereoHandle = nullptr;
    }
    releaseAndClear(m_infoQueue);
    releaseAndClear(m_debug);
    releaseAndClear(m_swapChain);
    releaseAndClear(m_output);
    releaseDevice();
    releaseAndClear(m_adapter);
    releaseAndClear(m_dxgiFactory);
    m_settings->release();
    if (g_dxRenderer == this)
    {
        g_dxRenderer = nullptr;
    }
}

void DxRenderer::releaseDevice()
{
    releaseAndClear(m_deviceContext);
    releaseAndClear(m_device);
}

void DxRenderer::setFullscreenMode(uint32_t width, uint32_t height, uint32_t refreshRate,
                                   int32_t outputIndex, bool fullscreen)
{
    m_settings->FullscreenWidth = width;
    m_settings->FullscreenHeight = height;
    m_settings->FullscreenRefreshRate = refreshRate;
    m_settings->FullscreenOutputIndex = outputIndex;
    m_settings->Fullscreen = fullscreen;
}

void DxRenderer::enumerateAdapters()
{
    releaseAndClear(m_dxgiFactory);
    checkDxResult(
        CreateDXGIFactory1(&m_dxgiFactory),
        "CreateDXGIFactory1(__uuidof(IDXGIFactory), (void**)(&m_dxgiFactory.assignGet()))");

    IDXGIAdapter1* selectedAdapter = nullptr;
    for (uint32_t adapterIndex = 0;; ++adapterIndex)
    {
        IDXGIAdapter1* adapterPtr = nullptr;
        const HRESULT hr = m_dxgiFactory->EnumAdapters1(adapterIndex, &adapterPtr);
        if (hr == DXGI_ERROR_NOT_FOUND)
        {
            break;
        }
        checkDxResult(hr, "m_dxgiFactory->EnumAdapters1(adapterIndex, &adapterPtr.assignGet())");
        DXGI_ADAPTER_DESC1 adapterDesc;
        checkDxResult(adapterPtr->GetDesc1(&adapterDesc), "adapterPtr->GetDesc(&adapterDesc)");
        if (adapterIndex == 0)
        {
            m_adapterInfo.vendorId = adapterDesc.VendorId;
            m_adapterInfo.deviceId = adapterDesc.DeviceId;
            narrowName(m_adapterInfo.adapterName, adapterDesc.Description);
            selectedAdapter = adapterPtr;
        }
        else
        {
            adapterPtr->Release();
        }
    }
    if (!selectedAdapter)
    {
        const DxBoxText box = noAdapterBox(dxUserIsFrench());
        fatalBox(box.text, box.caption);
    }

    if (m_settings->NullDriverEnable)
    {
        m_driverType = D3D_DRIVER_TYPE_NULL;
    }
    else if (m_settings->RefDriverEnable)
    {
        m_driverType = D3D_DRIVER_TYPE_REFERENCE;
    }
    else if (m_settings->WarpDriverEnable)
    {
        m_driverType = D3D_DRIVER_TYPE_WARP;
    }
    else
    {
        m_driverType = D3D_DRIVER_TYPE_HARDWARE;
    }

    DXGI_ADAPTER_DESC1 adapterDesc;
    checkDxResult(selectedAdapter->GetDesc1(&adapterDesc),
                  "selectedAdapter->GetDesc(&adapterDesc)");
    releaseAndClear(m_adapter);
    m_adapter = selectedAdapter;
    m_adapterInfo.dedicatedVideoMemory = adapterDesc.DedicatedVideoMemory;
    m_adapterInfo.dedicatedSystemMemory = adapterDesc.DedicatedSystemMemory;
    m_adapterInfo.sharedSystemMemory = adapterDesc.SharedSystemMemory;
    copyText(m_adapterInfo.driverVersion, "Unknown");

    readOutputs();

    if (m_driverType != D3D_DRIVER_TYPE_HARDWARE)
    {
        releaseAndClear(m_adapter);
    }
    else
    {
        m_driverType = D3D_DRIVER_TYPE_UNKNOWN;
    }

    if (m_adapterInfo.vendorId != kVendorAmd)
    {
        checkNvidiaDriver();
    }
    if (m_adapterInfo.vendorId != kVendorNvidia)
    {
        checkAmdDriver();
    }
}

void DxRenderer::readOutputs()
{
    m_adapterInfo.outputs.resize(0);
    for (uint32_t outputIndex = 0;; ++outputIndex)
    {
        IDXGIOutput* outputPtr = nullptr;
        const HRESULT hr = m_adapter->EnumOutputs(outputIndex, &outputPtr);
        if (hr == DXGI_ERROR_NOT_FOUND)
        {
            break;
        }
        checkDxResult(hr, "m_adapter->EnumOutputs(outputIndex, &outputPtr.assignGet())");
        DXGI_OUTPUT_DESC outputDesc;
        checkDxResult(outputPtr->GetDesc(&outputDesc), "outputPtr->GetDesc(&outputDesc)");

        DxOutputInfo info{};
        narrowName(info.deviceName, outputDesc.DeviceName);
        info.monitor = outputDesc.Monitor;

        uint32_t modeCount = 0;
        checkDxResult(outputPtr->GetDisplayModeList(DXGI_FORMAT_R8G8B8A8_UNORM,
                                                    DXGI_ENUM_MODES_INTERLACED, &modeCount,
                                                    nullptr),
                      "outputPtr->GetDisplayModeList(DXGI_FORMAT_R8G8B8A8_UNORM, "
                      "DXGI_ENUM_MODES_INTERLACED, &modeCount, NULL)");
        Array<DXGI_MODE_DESC> modeDescs;
        modeDescs.resize(modeCount);
        checkDxResult(outputPtr->GetDisplayModeList(DXGI_FORMAT_R8G8B8A8_UNORM,
                                                    DXGI_ENUM_MODES_INTERLACED, &modeCount,
                                                    modeDescs.data()),
                      "outputPtr->GetDisplayModeList(DXGI_FORMAT_R8G8B8A8_UNORM, "
                      "DXGI_ENUM_MODES_INTERLACED, &modeCount, modeDescs)");

        DEVMODEW registryMode{};
        if (EnumDisplaySettingsW(outputDesc.DeviceName, ENUM_REGISTRY_SETTINGS, &registryMode))
        {
            info.desktopWidth = registryMode.dmPelsWidth;
            info.desktopHeight = registryMode.dmPelsHeight;
        }

        for (uint32_t i = 0; i < modeCount && i < modeDescs.size(); ++i)
        {
            const DXGI_MODE_DESC& desc = modeDescs[i];
            // A driver that lists a mode with no refresh denominator gives refresh 0.
            const DxDisplayMode mode = {desc.Width, desc.Height,
                                        desc.RefreshRate.Denominator
                                            ? desc.RefreshRate.Numerator /
                                                  desc.RefreshRate.Denominator
                                            : 0};
            if (!info.modes.empty())
            {
                const DxDisplayMode& last = info.modes[info.modes.size() - 1];
                if (last.width == mode.width && last.height == mode.height &&
                    last.refreshRate == mode.refreshRate)
                {
                    continue;
                }
            }
            info.modes.pushBack(mode);
        }
        m_adapterInfo.outputs.pushBack(info);
        outputPtr->Release();
    }
}

// ---- Device creation --------------------------------------------------------------------------

void DxRenderer::createDevice()
{
    DxVendorLibrary& vendor = dxVendorLibrary();

    uint32_t flags = 0;
    if (m_settings->DebugInfoEnable)
    {
        flags |= D3D11_CREATE_DEVICE_DEBUG;
    }
    if (!m_settings->DriverInternalThreadingEnable)
    {
        flags |= D3D11_CREATE_DEVICE_PREVENT_INTERNAL_THREADING_OPTIMIZATIONS;
    }

    // Dx10PlusEnable asks for 10.1 like Dx10Dot1Enable; the "10.0+" level comes only from the
    // NVIDIA path's own answer.
    D3D_FEATURE_LEVEL levels[3];
    uint32_t levelCount = 0;
    if (m_settings->Dx11Enable)
    {
        levels[levelCount++] = D3D_FEATURE_LEVEL_11_0;
    }
    if (m_settings->Dx10Dot1Enable || m_settings->Dx10PlusEnable)
    {
        levels[levelCount++] = D3D_FEATURE_LEVEL_10_1;
    }
    if (m_settings->Dx10Dot0Enable)
    {
        levels[levelCount++] = D3D_FEATURE_LEVEL_10_0;
    }
    m_adapterInfo.featureLevelIndex = 0;
    D3D_FEATURE_LEVEL obtained = D3D_FEATURE_LEVEL_10_0;

    if (m_settings->NvApiEnable && m_adapterInfo.vendorId == kVendorNvidia)
    {
        uint8_t stereoEnabled = 0;
        if (m_settings->NvStereoEnable)
        {
            vendor.NvAPI_Stereo_SetDriverMode(NVAPI_STEREO_DRIVER_MODE_DIRECT);
            if (vendor.NvAPI_Stereo_IsEnabled(&stereoEnabled) != NVAPI_OK)
            {
                const DxBoxText box = stereoNotAvailableBox(dxUserIsFrench());
                messageBoxA(nullptr, box.text, box.caption, MB_OK | MB_TOPMOST | MB_SETFOREGROUND);
            }
            else if (!stereoEnabled)
            {
                vendor.NvAPI_Stereo_Enable();
                vendor.NvAPI_Stereo_IsEnabled(&stereoEnabled);
            }
        }
        else
        {
            vendor.NvAPI_Stereo_Disable();
        }
        releaseDevice();
        NVAPI_DEVICE_FEATURE_LEVEL nvLevel = 0;
        if (vendor.NvAPI_D3D11_CreateDevice(m_adapter, m_driverType, flags, levels, levelCount,
                                            D3D11_SDK_VERSION, &m_device, &obtained,
                                            &m_deviceContext, &nvLevel) == NVAPI_OK &&
            m_device && m_deviceContext)
        {
            m_adapterInfo.featureLevelIndex = nvLevel >= 1 && nvLevel <= 3 ? nvLevel : 0;
            if (stereoEnabled &&
                vendor.NvAPI_Stereo_CreateHandleFromIUnknown(m_device, &m_stereoHandle) != NVAPI_OK)
            {
                m_stereoHandle = nullptr;
            }
        }
        else
        {
            releaseDevice();
        }
    }

    if (!m_device)
    {
        HRESULT hr = E_FAIL;
        if (levelCount > 0)
        {
            releaseDevice();
            hr = D3D11CreateDevice(m_adapter, m_driverType, nullptr, flags, levels, levelCount,
                                   D3D11_SDK_VERSION, &m_device, &obtained, &m_deviceContext);
            if (SUCCEEDED(hr))
            {
                m_adapterInfo.featureLevelIndex = obtained == D3D_FEATURE_LEVEL_11_0   ? 3
                                                  : obtained == D3D_FEATURE_LEVEL_10_1 ? 2
                                                                                       : 0;
            }
        }
        if (FAILED(hr) || !m_device)
        {
            releaseDevice();
            failDeviceCreation(FAILED(hr) ? hr : E_FAIL);
        }
    }

    if (m_adapterInfo.featureLevelIndex < 3)
    {
        D3D11_FEATURE_DATA_D3D10_X_HARDWARE_OPTIONS hardwareOptions{};
        checkDxResult(m_device->CheckFeatureSupport(D3D11_FEATURE_D3D10_X_HARDWARE_OPTIONS,
                                                    &hardwareOptions, sizeof(hardwareOptions)),
                      "m_device->CheckFeatureSupport(D3D11_FEATURE_D3D10_X_HARDWARE_OPTIONS, "
                      "&hardwareOptions, sizeof(hardwareOptions))");
    }
    checkDxResult(m_device->CheckFeatureSupport(D3D11_FEATURE_THREADING, &m_threadingCaps,
                                                sizeof(m_threadingCaps)),
                  "m_device->CheckFeatureSupport(D3D11_FEATURE_THREADING , &m_threadingCaps, "
                  "sizeof(m_threadingCaps))");

    if (m_adapterInfo.vendorId == kVendorNvidia)
    {
        NvGetCurrentSliState sliState{};
        sliState.version = NV_GET_CURRENT_SLI_STATE_VER;
        // A state of no AFR groups is no count: the counts stay at least 1.
        if (vendor.NvAPI_D3D_GetCurrentSLIState(m_device, &sliState) == NVAPI_OK &&
            sliState.numAFRGroups > 0)
        {
            m_adapterInfo.gpuCount = sliState.numAFRGroups;
            m_adapterInfo.afrGroupCount = sliState.numAFRGroups;
        }
    }

    if (!m_adapter)
    {
        IDXGIDevice* dxgiDevice = nullptr;
        checkDxResult(
            m_device->QueryInterface(IID_IDXGIDevice, reinterpret_cast<void**>(&dxgiDevice)),
            "m_device->QueryInterface(__uuidof(IDXGIDevice), "
            "(void**)&dxgiDevice.assignGet())");
        IDXGIAdapter* adapter = nullptr;
        checkDxResult(dxgiDevice->GetAdapter(&adapter),
                      "dxgiDevice->GetAdapter(&adapter.assignGet())");
        dxgiDevice->Release();
        const HRESULT hr =
            adapter->QueryInterface(IID_IDXGIAdapter1, reinterpret_cast<void**>(&m_adapter));
        adapter->Release();
        checkDxResult(hr, "adapter->QueryInterface(__uuidof(IDXGIAdapter1), "
                          "(void**)&m_adapter.assignGet())");
        releaseAndClear(m_dxgiFactory);
        checkDxResult(
            m_adapter->GetParent(IID_IDXGIFactory1, reinterpret_cast<void**>(&m_dxgiFactory)),
            "m_adapter->GetParent(__uuidof(IDXGIFactory1), "
            "(void**)&m_dxgiFactory.assignGet())");
    }
}

void DxRenderer::failDeviceCreation(HRESULT result)
{
    const bool french = dxUserIsFrench();
    GrowableTextBuffer<2048> text;
    appendDeviceCreationErrorText(text, french, m_adapterInfo.featureLevelIndex,
                                  m_adapterInfo.adapterName, m_adapterInfo.driverVersion, result,
                                  m_settings->DebugInfoEnable);
    fatalBox(text.c_str(), deviceCreationErrorCaption(french));
}

void DxRenderer::init(HWND window, uint32_t windowThreadAffinity)
{
    lockThreadOwnership();
    DxRendererSteps& step = steps();

    if (m_settings->NullDriverEnable)
    {
        m_settings->Fullscreen = false;
    }
    m_wantFullscreen = m_settings->Fullscreen;
    m_window = window;
    m_windowThreadAffinity = windowThreadAffinity;

    createDevice();
    step.subclassWindow(*this);
    step.setupDebugLayer(*this);
    step.createSwapChain(*this);
    step.createBackBufferResources(*this);
    step.createDefaultTextures(*this);
    step.bindDefaultTargets(*this);
    step.createRenderContext(*this);
    step.createAsyncResourceManager(*this);

    for (uint32_t queryIt = 0; queryIt < kFrameDoneQueryCount; ++queryIt)
    {
        releaseAndClear(m_frameDoneQueries[queryIt]);
        D3D11_QUERY_DESC queryDesc = {D3D11_QUERY_EVENT, 0};
        checkDxResult(m_device->CreateQuery(&queryDesc, &m_frameDoneQueries[queryIt]),
                      "m_device->CreateQuery(&queryDesc, "
                      "&m_frameDoneQueries[queryIt].assignGet())");
    }

    if (m_renderWideObjectsMade)
    {
        step.destroyRenderWideObjects(*this);
    }
    step.createGpuBufferRing(*this, kGpuBufferRingSize, kGpuBufferRingSecondSize);
    step.createRenderWideObjects(*this);
    m_renderWideObjectsMade = true;
    unlockThreadOwnership();
}

// ---- The failure report -----------------------------------------------------------------------

void DxRenderer::raiseError(HRESULT result, const char* callText)
{
    MemoryStatusEx memory{};
    const bool haveMemory = result == E_OUTOFMEMORY && globalMemoryStatusEx(memory);
    GrowableTextBuffer<2048> text;
    appendDxErrorText(text, result, callText ? callText : "", m_adapterInfo.adapterName,
                      m_adapterInfo.driverVersion, haveMemory ? &memory : nullptr);
    fatalBox(text.c_str(), dxErrorCaption(dxUserIsFrench()));
}

// ---- Vendor checks ----------------------------------------------------------------------------

void DxRenderer::checkNvidiaDriver()
{
    DxVendorLibrary& vendor = dxVendorLibrary();
    // No process-wide fault filter stands in the library's way here, so none is lifted around
    // its start-up.
    if (vendor.NvAPI_Initialize() != NVAPI_OK)
    {
        return;
    }
    for (uint32_t index = 0;; ++index)
    {
        NvDisplayHandle handle = nullptr;
        if (vendor.NvAPI_EnumNvidiaDisplayHandle(index, &handle) != NVAPI_OK)
        {
            break;
        }
        NvDisplayDriverVersion version{};
        version.version = NV_DISPLAY_DRIVER_VERSION_VER;
        if (vendor.NvAPI_GetDisplayDriverVersion(handle, &version) != NVAPI_OK)
        {
            continue;
        }
        Qv::Support::FormatToBuffer(m_adapterInfo.driverVersion, sizeof m_adapterInfo.driverVersion,
                                    "%u", version.drvVersion);
        const bool firstRead = !s_nvidiaVersionRead.exchange(true);
        if (firstRead && version.drvVersion < m_settings->NvidiaMinDriverVersion &&
            m_settings->MinDriverRequired)
        {
            const bool french = dxUserIsFrench();
            GrowableTextBuffer<512> text;
            appendNvidiaDriverWarning(text, french, version.drvVersion,
                                      m_settings->NvidiaMinDriverVersion);
            messageBoxA(nullptr, text.c_str(), nvidiaDriverWarningCaption(french),
                        MB_OK | MB_ICONERROR);
        }
    }
    NvPhysicalGpuHandle gpus[NVAPI_MAX_PHYSICAL_GPUS] = {};
    uint32_t gpuCount = 0;
    if (vendor.NvAPI_EnumPhysicalGPUs(gpus, &gpuCount) == NVAPI_OK && gpuCount > 1)
    {
        m_adapterInfo.gpuCount = gpuCount;
        m_adapterInfo.afrGroupCount = gpuCount;
    }
}

void DxRenderer::checkAmdDriver()
{
    DxVendorLibrary& vendor = dxVendorLibrary();
    char driverVersion[256];
    char catalystVersion[256];
    char webLink[256];
    if (getAmdDriverVersions(vendor, driverVersion, catalystVersion, webLink) == AmdVersions_Ok)
    {
        FixedTextBuffer<sizeof m_adapterInfo.driverVersion> text;
        text << catalystVersion << " (" << driverVersion << ")";
        copyText(m_adapterInfo.driverVersion, text.c_str());

        int32_t major = 0;
        int32_t minor = 0;
        int32_t requiredMajor = 0;
        int32_t requiredMinor = 0;
        readDriverVersionPair(catalystVersion, major, minor);
        readDriverVersionPair(m_settings->AmdMinDriverVersion.c_str(), requiredMajor,
                              requiredMinor);
        const bool older =
            major < requiredMajor || (major == requiredMajor && minor < requiredMinor);
        if (older && m_settings->MinDriverRequired)
        {
            const bool french = dxUserIsFrench();
            GrowableTextBuffer<512> warning;
            appendAmdDriverWarning(warning, french, major, minor, requiredMajor, requiredMinor);
            messageBoxA(nullptr, warning.c_str(), amdDriverWarningCaption(french),
                        MB_OK | MB_ICONERROR);
        }
    }
    uint32_t gpuCount = 1;
    if (getAmdGpuCount(vendor, &gpuCount) && gpuCount >= 2 && gpuCount <= 4)
    {
        m_adapterInfo.gpuCount = gpuCount;
        m_adapterInfo.afrGroupCount = gpuCount;
    }
}

void DxRenderer::updateAfrIndex()
{
    if (m_adapterInfo.vendorId == kVendorNvidia && m_adapterInfo.gpuCount > 1 && m_device)
    {
        NvGetCurrentSliState sliState{};
        sliState.version = NV_GET_CURRENT_SLI_STATE_VER;
        if (dxVendorLibrary().NvAPI_D3D_GetCurrentSLIState(m_device, &sliState) == NVAPI_OK &&
            sliState.numAFRGroups > 0)
        {
            m_adapterInfo.afrGroupCount = sliState.numAFRGroups;
            m_adapterInfo.afrIndex = sliState.currentAFRIndex;
            return;
        }
    }
    m_adapterInfo.afrIndex =
        m_adapterInfo.afrGroupCount ? m_frameCount % m_adapterInfo.afrGroupCount : 0;
}

void DxRenderer::updateStereo()
{
    if (!m_stereoHandle)
    {
        return;
    }
    DxVendorLibrary& vendor = dxVendorLibrary();
    if (m_settings->NvStereoEnable)
    {
        vendor.NvAPI_Stereo_Activate(m_stereoHandle);
    }
    else
    {
        vendor.NvAPI_Stereo_Deactivate(m_stereoHandle);
    }
    uint8_t active = 0;
    if (vendor.NvAPI_Stereo_IsActivated(m_stereoHandle, &active) == NVAPI_OK && active)
    {
        m_stereoActive = true;
        float eyeSeparation = 0;
        float percentage = 0;
        vendor.NvAPI_Stereo_GetEyeSeparation(m_stereoHandle, &eyeSeparation);
        vendor.NvAPI_Stereo_GetSeparation(m_stereoHandle, &percentage);
        m_stereoSeparation = percentage * 0.01f * eyeSeparation;
        vendor.NvAPI_Stereo_GetConvergence(m_stereoHandle, &m_stereoConvergence);
    }
    else
    {
        m_stereoActive = false;
    }
}

void DxRenderer::setStereoEye(bool left)
{
    if (m_stereoActive)
    {
        dxVendorLibrary().NvAPI_Stereo_SetActiveEye(m_stereoHandle, left ? NVAPI_STEREO_EYE_LEFT
                                                                         : NVAPI_STEREO_EYE_RIGHT);
    }
}

} // namespace km

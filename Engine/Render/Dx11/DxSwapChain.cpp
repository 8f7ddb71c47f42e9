// Everything between the renderer and the window: the window procedure that notices resizes,
// the swap chain and its mode, the back-buffer, depth and default render-target objects built
// on it, the frame bracket, presentation with vertical sync and occlusion, the render-ahead
// limit, and switches between windowed and full-screen operation on the window's own thread.
//
// The window procedure runs on the window's thread and only sets atomic flags; the swap chain
// is rebuilt only in endFrame. Every rebuild replaces all three back-buffer objects, so their
// users fetch them each frame.
#include "Engine/Core/Jobs/JobScheduler.h"
#include "Engine/Render/Dx11/DxRenderer.h"
#include "Platform/System/System.h"

#include <algorithm>
#include <atomic>

namespace km
{

using namespace Platform;

namespace
{

template <class T> void releaseAndClear(T*& object)
{
    if (object)
    {
        object->Release();
        object = nullptr;
    }
}

template <class T> void releaseObject(T*& object)
{
    if (object)
    {
        object->release();
        object = nullptr;
    }
}

constexpr uint32_t kMinimalWindowSize = 16;
constexpr uint32_t kMaxRenderAhead = 5;

struct FullscreenCall
{
    IDXGISwapChain* swapChain;
    IDXGIOutput* output;
    bool fullscreen;
    HRESULT result;
};

void fullscreenJob(uintptr_t argument, uintptr_t, uintptr_t, uintptr_t)
{
    auto* call = reinterpret_cast<FullscreenCall*>(argument);
    call->result = call->swapChain->SetFullscreenState(call->fullscreen ? 1 : 0,
                                                       call->fullscreen ? call->output : nullptr);
}

} // namespace

// ---- Window messages
// ------------------------------------------------------------------------------

LRESULT DxRenderer::handleWindowMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_SIZE:
        if (wParam == SIZE_MINIMIZED)
        {
            m_minimized = true;
            m_maximized = false;
        }
        else if (wParam == SIZE_MAXIMIZED)
        {
            m_maximized = true;
            m_minimized = false;
        }
        else if (wParam == SIZE_RESTORED)
        {
            m_minimized = false;
            m_maximized = false;
        }
        if (!m_inSizeMove)
        {
            checkClientArea();
        }
        break;
    case WM_ENTERSIZEMOVE:
        m_inSizeMove = true;
        break;
    case WM_EXITSIZEMOVE:
        checkClientArea();
        m_inSizeMove = false;
        break;
    default:
        break;
    }
    return m_previousWindowProc
               ? callWindowProc(m_previousWindowProc, window, message, wParam, lParam)
               : 0;
}

void DxRenderer::checkClientArea()
{
    if (m_wantFullscreen || !m_window)
    {
        return;
    }
    WindowRect rect{};
    if (!getClientRect(m_window, rect))
    {
        return;
    }
    const int32_t width = rect.right - rect.left;
    const int32_t height = rect.bottom - rect.top;
    if (width > 0 && height > 0 &&
        (uint32_t(width) != m_backBufferInfo.width || uint32_t(height) != m_backBufferInfo.height))
    {
        m_resizePending = true;
    }
}

bool DxRenderer::windowedSize(uint32_t& width, uint32_t& height) const
{
    WindowRect rect{};
    if (!m_window || !getClientRect(m_window, rect))
    {
        width = 0;
        height = 0;
        return false;
    }
    width = uint32_t(std::max(rect.right - rect.left, 0));
    height = uint32_t(std::max(rect.bottom - rect.top, 0));
    return true;
}

// ---- Swap chain
// -----------------------------------------------------------------------------------

void DxRenderer::createSwapChain()
{
    if (m_fullscreen)
    {
        m_appliedFullscreenMode = {m_settings->FullscreenWidth, m_settings->FullscreenHeight,
                                   m_settings->FullscreenRefreshRate,
                                   m_settings->FullscreenOutputIndex};
        IDXGIOutput* output = nullptr;
        if (m_settings->FullscreenOutputIndex < 0)
        {
            if (m_swapChain)
            {
                checkDxResult(m_swapChain->GetContainingOutput(&output),
                              "m_swapChain->GetContainingOutput(&m_output)");
            }
        }
        else if (FAILED(
                     m_adapter->EnumOutputs(uint32_t(m_settings->FullscreenOutputIndex), &output)))
        {
            output = nullptr;
        }
        if (!output)
        {
            checkDxResult(m_adapter->EnumOutputs(0, &output),
                          "m_adapter->EnumOutputs(0, &m_output.assignGet())");
        }
        releaseAndClear(m_output);
        m_output = output;

        DXGI_MODE_DESC matchMode = {};
        matchMode.Width = m_settings->FullscreenWidth;
        matchMode.Height = m_settings->FullscreenHeight;
        if ((matchMode.Width == 0 || matchMode.Height == 0) && !m_adapterInfo.outputs.empty())
        {
            matchMode.Width = m_adapterInfo.outputs[0].desktopWidth;
            matchMode.Height = m_adapterInfo.outputs[0].desktopHeight;
        }
        matchMode.RefreshRate = {m_settings->FullscreenRefreshRate, 1};
        matchMode.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        checkDxResult(m_output->FindClosestMatchingMode(&matchMode, &m_outputMode, m_device),
                      "m_output->FindClosestMatchingMode(&matchMode, &m_outputMode, m_device)");
    }
    else
    {
        uint32_t width = kMinimalWindowSize;
        uint32_t height = kMinimalWindowSize;
        if (!m_settings->CreateMinimalWindow)
        {
            windowedSize(width, height);
            width = width ? width : kMinimalWindowSize;
            height = height ? height : kMinimalWindowSize;
        }
        m_outputMode = {width, height, {0, 1}, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 0};
    }

    m_backBufferInfo.width = m_outputMode.Width;
    m_backBufferInfo.height = m_outputMode.Height;
    m_backBufferInfo.displayWidth = m_outputMode.Width;
    m_backBufferInfo.displayHeight = m_outputMode.Height;
    m_backBufferInfo.refreshRate = m_outputMode.RefreshRate.Denominator
                                       ? float(m_outputMode.RefreshRate.Numerator) /
                                             float(m_outputMode.RefreshRate.Denominator)
                                       : 0.0f;

    // Without a window (a renderer for off-screen work) there is nothing to present to.
    if (m_settings->NullDriverEnable || !m_window)
    {
        return;
    }

    releaseAndClear(m_swapChain);
    DXGI_SWAP_CHAIN_DESC sd = {};
    sd.BufferDesc = m_outputMode;
    sd.SampleDesc = {1, 0};
    sd.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT | DXGI_USAGE_SHADER_INPUT;
    sd.BufferCount = m_settings->TripleBufferingEnable ? 3 : 2;
    sd.OutputWindow = m_window;
    sd.Windowed = m_fullscreen ? 0 : 1;
    sd.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    sd.Flags = m_fullscreen ? DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH : 0;
    checkDxResult(m_dxgiFactory->CreateSwapChain(m_device, &sd, &m_swapChain),
                  "m_dxgiFactory->CreateSwapChain( m_device, &sd, &m_swapChain.assignGet())");
    checkDxResult(m_dxgiFactory->MakeWindowAssociation(m_window, DXGI_MWA_NO_WINDOW_CHANGES |
                                                                     DXGI_MWA_NO_ALT_ENTER |
                                                                     DXGI_MWA_NO_PRINT_SCREEN),
                  "m_dxgiFactory->MakeWindowAssociation(m_window, DXGI_MWA_NO_WINDOW_CHANGES | "
                  "DXGI_MWA_NO_ALT_ENTER | DXGI_MWA_NO_PRINT_SCREEN)");
}

void DxRenderer::releaseBackBufferResources()
{
    if (m_currentRenderTargetView == m_defaultRenderTargetView)
    {
        m_currentRenderTargetView = nullptr;
    }
    releaseObject(m_backBufferTexture);
    releaseObject(m_defaultRenderTargetView);
    releaseObject(m_depthTexture);
}

void DxRenderer::createBackBufferResources()
{
    releaseBackBufferResources();
    const uint32_t width = m_backBufferInfo.width;
    const uint32_t height = m_backBufferInfo.height;

    TextureCreateDesc backBufferDesc;
    backBufferDesc.type = TextureType_2d;
    backBufferDesc.usage = RenderResourceUsage_Static;
    backBufferDesc.width = width;
    backBufferDesc.height = height;
    backBufferDesc.format = TextureFormat_ARGB8888;
    backBufferDesc.bindFlags = D3D11_BIND_RENDER_TARGET;
    ID3D11Texture2D* backBuffer = nullptr;
    if (m_swapChain)
    {
        checkDxResult(
            m_swapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&backBuffer)),
            "m_swapChain->GetBuffer(0, __uuidof(ID3D11Texture2D), "
            "(void**)&backBuffer.assignGet())");
        backBufferDesc.resource = backBuffer;
    }
    m_backBufferTexture = createTexture(*m_allocator, backBufferDesc);
    releaseAndClear(backBuffer);

    TextureCreateDesc depthDesc;
    depthDesc.type = TextureType_2d;
    depthDesc.usage = RenderResourceUsage_Static;
    depthDesc.width = width;
    depthDesc.height = height;
    depthDesc.format = TextureFormat_D24S8;
    depthDesc.bindFlags = D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE;
    depthDesc.viewFormat = DXGI_FORMAT_R24_UNORM_X8_TYPELESS;
    m_depthTexture = createTexture(*m_allocator, depthDesc);

    RenderTargetViewDesc viewDesc;
    viewDesc.width = width;
    viewDesc.height = height;
    viewDesc.targetCount = 1;
    viewDesc.renderTargetResources[0] = m_backBufferTexture->getResource();
    viewDesc.renderTargetDescs[0] = {DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_VIEW_DIMENSION_TEXTURE2D, 0,
                                     0, 1};
    viewDesc.depthStencilResource = m_depthTexture->getResource();
    viewDesc.depthStencilDesc = {DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_VIEW_DIMENSION_TEXTURE2D, 0,
                                 0, 1};
    m_defaultRenderTargetView = createRenderTargetView(*m_allocator, viewDesc);
}

// ---- Full screen
// ------------------------------------------------------------------------------------

HRESULT DxRenderer::threadsafeSetFullscreenState(bool fullscreen)
{
    if (!m_swapChain)
    {
        return S_OK;
    }
    FullscreenCall call = {m_swapChain, m_output, fullscreen, S_OK};
    if (m_windowThreadAffinity != 0 && g_jobScheduler)
    {
        int32_t bit = 31;
        while (!(m_windowThreadAffinity & (1u << bit)))
        {
            --bit;
        }
        if (getThreadForAffinityBit(0, bit) != currentThreadId())
        {
            // DXGI wants the switch on the thread that owns the window.
            Qv::Jobs::JobDeclaration declaration("noname-DefaultEP", &fullscreenJob, 128,
                                                 int32_t(m_windowThreadAffinity));
            Qv::Jobs::JobInstanceHandle job =
                g_jobScheduler->AddJob(declaration, reinterpret_cast<uintptr_t>(&call));
            job.Kick();
            job.WaitBlocking();
            return call.result;
        }
    }
    fullscreenJob(reinterpret_cast<uintptr_t>(&call), 0, 0, 0);
    return call.result;
}

void DxRenderer::applyFullscreenState()
{
    m_wantFullscreen = m_settings->Fullscreen;
    const bool active = m_window && getForegroundWindow() == m_window;
    if (m_fullscreen && (!active || !m_wantFullscreen))
    {
        m_fullscreen = false;
        const HRESULT hr = threadsafeSetFullscreenState(false);
        if (FAILED(hr))
        {
            raiseError(hr, "threadsafeSetFullscreenState(false)");
        }
        createSwapChain();
        createBackBufferResources();
    }
    else if (!m_fullscreen && m_wantFullscreen && active)
    {
        m_fullscreen = true;
        createSwapChain();
        createBackBufferResources();
        // A refused switch in is not fatal: the renderer stays windowed.
        if (FAILED(threadsafeSetFullscreenState(true)))
        {
            m_fullscreen = false;
        }
    }
}

// ---- Frame bracket and presentation ------------------------------------------------------------

bool DxRenderer::beginFrame()
{
    m_inFrame = true;
    updateAfrIndex();
    updateStereo();
    setupDebugLayer();
    resetState();
    RenderViewport viewport;
    viewport.width = uint16_t(m_backBufferInfo.width);
    viewport.height = uint16_t(m_backBufferInfo.height);
    setViewport(viewport);
    return true;
}

void DxRenderer::present()
{
    if (m_settings->NullDriverEnable || !m_swapChain)
    {
        return;
    }
    const int32_t setting = m_settings->PresentInterval;
    uint32_t interval =
        setting < 0 ? uint32_t(-setting) : (m_settings->VSyncEnable ? uint32_t(setting) : 0);
    uint32_t flags = 0;
    if (m_fullscreen && m_occluded)
    {
        // Shows nothing; only asks whether the output is visible again.
        interval = 0;
        flags = DXGI_PRESENT_TEST;
    }
    const HRESULT hr = m_swapChain->Present(interval, flags);
    if (m_fullscreen)
    {
        m_occluded = hr == DXGI_STATUS_OCCLUDED;
    }
    // A lost device cannot be presented to again.
    if (hr == DXGI_ERROR_DEVICE_REMOVED || hr == DXGI_ERROR_DEVICE_RESET)
    {
        raiseError(hr, "m_swapChain->Present(syncInterval, presentFlags)");
    }
}

void DxRenderer::waitForRenderAhead()
{
    const uint32_t limit = std::min(m_settings->RenderAheadLimit, kMaxRenderAhead);
    if (limit == 0)
    {
        return;
    }
    ID3D11Query* query = m_frameDoneQueries[m_frameCount % limit];
    if (!query)
    {
        return;
    }
    if (m_frameCount >= limit)
    {
        // The query was issued limit frames ago; the driver may flush while it is polled.
        int32_t done = 0;
        while (m_deviceContext->GetData(query, &done, sizeof done, 0) == S_FALSE)
        {
            (void)performanceCounter();
            yieldThread();
        }
    }
    m_deviceContext->End(query);
}

void DxRenderer::endFrame(bool presentFrame)
{
    if (!m_settings->NullDriverEnable)
    {
        applyFullscreenState();
    }
    if (presentFrame)
    {
        present();
    }
    waitForRenderAhead();
    ++m_frameCount;
    m_inFrame = false;

    if (!m_fullscreen)
    {
        uint32_t width = 0;
        uint32_t height = 0;
        if (windowedSize(width, height))
        {
            m_backBufferInfo.displayWidth = width;
            m_backBufferInfo.displayHeight = height;
        }
        if (m_resizePending && width > 0 && height > 0 &&
            (width != m_backBufferInfo.width || height != m_backBufferInfo.height))
        {
            createSwapChain();
            createBackBufferResources();
        }
        m_resizePending = false;
    }
    else
    {
        const FullscreenMode wanted = {m_settings->FullscreenWidth, m_settings->FullscreenHeight,
                                       m_settings->FullscreenRefreshRate,
                                       m_settings->FullscreenOutputIndex};
        if (!(wanted == m_appliedFullscreenMode))
        {
            const HRESULT hr = threadsafeSetFullscreenState(false);
            if (FAILED(hr))
            {
                raiseError(hr, "threadsafeSetFullscreenState(false)");
            }
            createSwapChain();
            createBackBufferResources();
            if (FAILED(threadsafeSetFullscreenState(true)))
            {
                m_fullscreen = false;
            }
        }
    }
    updateAfrIndex();
}

} // namespace km

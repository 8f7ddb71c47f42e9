// The stand-in DXGI objects: a factory over the configured adapters, outputs with their mode
// lists, and swap chains that record their presents and full-screen changes.
#include "Platform/Graphics/StandInDevice.h"
#include "Platform/Graphics/detail/StandInAdapter.h"
#include "Platform/System/System.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

namespace Platform
{
namespace
{
template <size_t N> void copyName(char16_t (&out)[N], const std::u16string& name)
{
    const size_t n = std::min(name.size(), N - 1);
    std::memcpy(out, name.data(), n * sizeof(char16_t));
    out[n] = 0;
}

class OutputImpl final : public RefCountedObject<IDXGIOutput>
{
public:
    explicit OutputImpl(StandInOutput config) : m_config(std::move(config)) {}

    HRESULT GetDesc(DXGI_OUTPUT_DESC* desc) override
    {
        if (!desc)
        {
            return E_INVALIDARG;
        }
        const HRESULT injected = detail::standInConfigCall("GetDesc");
        if (FAILED(injected))
        {
            return injected;
        }
        *desc = {};
        copyName(desc->DeviceName, m_config.name);
        desc->DesktopCoordinates = {0, 0, int32_t(m_config.desktopMode.Width),
                                    int32_t(m_config.desktopMode.Height)};
        desc->AttachedToDesktop = 1;
        desc->Rotation = 1; // identity
        return S_OK;
    }

    HRESULT GetDisplayModeList(DXGI_FORMAT format, uint32_t, uint32_t* count,
                               DXGI_MODE_DESC* modes) override
    {
        if (!count)
        {
            return E_INVALIDARG;
        }
        const HRESULT injected = detail::standInConfigCall("GetDisplayModeList");
        if (FAILED(injected))
        {
            return injected;
        }
        uint32_t found = 0;
        for (const DXGI_MODE_DESC& mode : m_config.modes)
        {
            if (mode.Format != format)
            {
                continue;
            }
            if (modes)
            {
                if (found >= *count)
                {
                    return DXGI_ERROR_MORE_DATA;
                }
                modes[found] = mode;
            }
            ++found;
        }
        *count = found;
        return S_OK;
    }

    HRESULT FindClosestMatchingMode(const DXGI_MODE_DESC* wanted, DXGI_MODE_DESC* closest,
                                    IUnknown* device) override
    {
        if (!wanted || !closest || (wanted->Format == DXGI_FORMAT_UNKNOWN && !device) ||
            m_config.modes.empty())
        {
            return DXGI_ERROR_INVALID_CALL;
        }
        const DXGI_MODE_DESC* best = nullptr;
        double bestScore = 0;
        for (const DXGI_MODE_DESC& mode : m_config.modes)
        {
            if (wanted->Format != DXGI_FORMAT_UNKNOWN && mode.Format != wanted->Format)
            {
                continue;
            }
            double score = 0;
            if (wanted->Width)
            {
                score += double(mode.Width - double(wanted->Width)) *
                         (mode.Width - double(wanted->Width));
            }
            if (wanted->Height)
            {
                score += double(mode.Height - double(wanted->Height)) *
                         (mode.Height - double(wanted->Height));
            }
            if (wanted->RefreshRate.Numerator && wanted->RefreshRate.Denominator &&
                mode.RefreshRate.Denominator)
            {
                const double want =
                    double(wanted->RefreshRate.Numerator) / wanted->RefreshRate.Denominator;
                const double have =
                    double(mode.RefreshRate.Numerator) / mode.RefreshRate.Denominator;
                score += (want - have) * (want - have) * 1e-3; // size first, then rate
            }
            if (!best || score < bestScore)
            {
                best = &mode;
                bestScore = score;
            }
        }
        if (!best)
        {
            return DXGI_ERROR_NOT_FOUND;
        }
        *closest = *best;
        return S_OK;
    }

private:
    StandInOutput m_config;
};

class AdapterImpl final : public RefCountedObject<IDXGIAdapter1>
{
public:
    AdapterImpl(StandInAdapter config, uint32_t index) : m_config(std::move(config)), m_index(index)
    {
    }

    HRESULT EnumOutputs(uint32_t index, IDXGIOutput** output) override
    {
        if (!output)
        {
            return E_INVALIDARG;
        }
        *output = nullptr;
        const HRESULT injected = detail::standInConfigCall("EnumOutputs");
        if (FAILED(injected))
        {
            return injected;
        }
        if (index >= m_config.outputs.size())
        {
            return DXGI_ERROR_NOT_FOUND;
        }
        *output = new OutputImpl(m_config.outputs[index]);
        return S_OK;
    }

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
        {
            return E_POINTER;
        }
        *object = nullptr;
        if (!(riid == IID_IDXGIAdapter1))
        {
            return E_NOINTERFACE;
        }
        AddRef();
        *object = static_cast<IDXGIAdapter1*>(this);
        return S_OK;
    }

    HRESULT GetParent(REFIID riid, void** parent) override;

    HRESULT GetDesc1(DXGI_ADAPTER_DESC1* desc) override
    {
        if (!desc)
        {
            return E_INVALIDARG;
        }
        const HRESULT injected = detail::standInConfigCall("GetDesc1");
        if (FAILED(injected))
        {
            return injected;
        }
        *desc = {};
        copyName(desc->Description, m_config.description);
        desc->VendorId = m_config.vendorId;
        desc->DeviceId = m_config.deviceId;
        desc->DedicatedVideoMemory = m_config.dedicatedVideoMemory;
        desc->DedicatedSystemMemory = m_config.dedicatedSystemMemory;
        desc->SharedSystemMemory = m_config.sharedSystemMemory;
        desc->AdapterLuid = {0x1000u + m_index, 0};
        return S_OK;
    }

    const StandInAdapter& config() const { return m_config; }

private:
    StandInAdapter m_config;
    uint32_t m_index;
};

class SwapChainImpl final : public RefCountedObject<IDXGISwapChain>, public StandInSwapChain
{
public:
    SwapChainImpl(ID3D11Device* device, const DXGI_SWAP_CHAIN_DESC& desc, StandInOutput output)
        : m_device(device), m_desc(desc), m_output(std::move(output))
    {
        m_device->AddRef();
        void* p = nullptr;
        m_device->QueryInterface(IID_StandInDevice, &p);
        m_standIn = static_cast<StandInDevice*>(p);
    }
    ~SwapChainImpl() override
    {
        if (m_backBuffer)
        {
            m_backBuffer->Release();
        }
        m_device->Release();
    }

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
        {
            return E_POINTER;
        }
        if (riid == IID_StandInSwapChain)
        {
            *object = static_cast<StandInSwapChain*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    HRESULT Present(uint32_t syncInterval, uint32_t flags) override
    {
        const HRESULT injected = detail::standInDeviceCall(m_device, "Present");
        if (FAILED(injected))
        {
            return injected;
        }
        if (syncInterval > 4)
        {
            return DXGI_ERROR_INVALID_CALL;
        }
        const StandInConfig config = standInConfig();
        std::lock_guard<std::mutex> guard(m_lock);
        m_presents.push_back({syncInterval, flags, currentThreadId()});
        if (config.occluded)
        {
            return DXGI_STATUS_OCCLUDED;
        }
        if (flags & DXGI_PRESENT_TEST)
        {
            return S_OK; // a test presents nothing
        }
        if (m_standIn)
        {
            m_standIn->presentFrame();
        }
        return S_OK;
    }

    HRESULT GetBuffer(uint32_t buffer, REFIID riid, void** surface) override
    {
        if (!surface)
        {
            return E_POINTER;
        }
        *surface = nullptr;
        const HRESULT injected = detail::standInDeviceCall(m_device, "GetBuffer");
        if (FAILED(injected))
        {
            return injected;
        }
        if (buffer != 0 || !(riid == IID_ID3D11Texture2D))
        {
            return buffer != 0 ? DXGI_ERROR_INVALID_CALL : E_NOINTERFACE;
        }
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_backBuffer)
        {
            uint32_t bind = 0;
            if (m_desc.BufferUsage & DXGI_USAGE_RENDER_TARGET_OUTPUT)
            {
                bind |= D3D11_BIND_RENDER_TARGET;
            }
            if (m_desc.BufferUsage & DXGI_USAGE_SHADER_INPUT)
            {
                bind |= D3D11_BIND_SHADER_RESOURCE;
            }
            const D3D11_TEXTURE2D_DESC desc = {m_desc.BufferDesc.Width,
                                               m_desc.BufferDesc.Height,
                                               1,
                                               1,
                                               m_desc.BufferDesc.Format,
                                               m_desc.SampleDesc,
                                               D3D11_USAGE_DEFAULT,
                                               bind,
                                               0,
                                               0};
            const HRESULT hr = m_device->CreateTexture2D(&desc, nullptr, &m_backBuffer);
            if (FAILED(hr))
            {
                return hr;
            }
        }
        m_backBuffer->AddRef();
        *surface = m_backBuffer;
        return S_OK;
    }

    HRESULT SetFullscreenState(int32_t fullscreen, IDXGIOutput*) override
    {
        const HRESULT injected = detail::standInDeviceCall(m_device, "SetFullscreenState");
        if (FAILED(injected))
        {
            return injected;
        }
        const StandInConfig config = standInConfig();
        std::lock_guard<std::mutex> guard(m_lock);
        m_fullscreenChanges.push_back({fullscreen != 0, currentThreadId()});
        if (fullscreen && config.fullscreenFails)
        {
            return DXGI_ERROR_NOT_CURRENTLY_AVAILABLE;
        }
        m_desc.Windowed = fullscreen ? 0 : 1;
        return S_OK;
    }

    HRESULT GetFullscreenState(int32_t* fullscreen, IDXGIOutput** target) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (fullscreen)
        {
            *fullscreen = m_desc.Windowed ? 0 : 1;
        }
        if (target)
        {
            *target = m_desc.Windowed ? nullptr : new OutputImpl(m_output);
        }
        return S_OK;
    }

    HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) override
    {
        if (!desc)
        {
            return E_INVALIDARG;
        }
        std::lock_guard<std::mutex> guard(m_lock);
        *desc = m_desc;
        return S_OK;
    }

    HRESULT GetContainingOutput(IDXGIOutput** output) override
    {
        if (!output)
        {
            return E_INVALIDARG;
        }
        *output = new OutputImpl(m_output);
        return S_OK;
    }

    std::vector<StandInPresentRecord> presents() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_presents;
    }
    std::vector<StandInFullscreenRecord> fullscreenChanges() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_fullscreenChanges;
    }

private:
    std::mutex m_lock;
    ID3D11Device* m_device;
    StandInDevice* m_standIn = nullptr;
    DXGI_SWAP_CHAIN_DESC m_desc;
    StandInOutput m_output;
    ID3D11Texture2D* m_backBuffer = nullptr;
    std::vector<StandInPresentRecord> m_presents;
    std::vector<StandInFullscreenRecord> m_fullscreenChanges;
};

class FactoryImpl final : public RefCountedObject<IDXGIFactory1>, public StandInFactory
{
public:
    explicit FactoryImpl(StandInConfig config) : m_config(std::move(config)) {}

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
        {
            return E_POINTER;
        }
        if (riid == IID_StandInFactory)
        {
            *object = static_cast<StandInFactory*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    uint32_t windowAssociationFlags() override { return m_associationFlags; }

    HRESULT EnumAdapters1(uint32_t index, IDXGIAdapter1** adapter) override
    {
        if (!adapter)
        {
            return E_INVALIDARG;
        }
        *adapter = nullptr;
        const HRESULT injected = detail::standInConfigCall("EnumAdapters1");
        if (FAILED(injected))
        {
            return injected;
        }
        if (index >= m_config.adapters.size())
        {
            return DXGI_ERROR_NOT_FOUND;
        }
        *adapter = new AdapterImpl(m_config.adapters[index], index);
        return S_OK;
    }

    HRESULT CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc,
                            IDXGISwapChain** swapChain) override
    {
        if (!device || !desc || !swapChain)
        {
            return DXGI_ERROR_INVALID_CALL;
        }
        *swapChain = nullptr;
        ID3D11Device* d3d = dynamic_cast<ID3D11Device*>(device);
        const FormatInfo* info = formatInfo(desc->BufferDesc.Format);
        if (!d3d || !desc->OutputWindow || desc->BufferCount == 0 || desc->BufferCount > 16 ||
            !info || desc->BufferDesc.Format == DXGI_FORMAT_UNKNOWN ||
            isTypeless(desc->BufferDesc.Format) || desc->SampleDesc.Count == 0)
        {
            return DXGI_ERROR_INVALID_CALL;
        }
        StandInOutput output;
        if (!m_config.adapters.empty() && !m_config.adapters[0].outputs.empty())
        {
            output = m_config.adapters[0].outputs[0];
        }
        if (desc->BufferDesc.Width == 0 || desc->BufferDesc.Height == 0)
        {
            // As the original: zero sizes take the window's size; here the desktop's.
            desc->BufferDesc.Width = output.desktopMode.Width;
            desc->BufferDesc.Height = output.desktopMode.Height;
        }
        *swapChain = new SwapChainImpl(d3d, *desc, output);
        return S_OK;
    }

    HRESULT MakeWindowAssociation(void* window, uint32_t flags) override
    {
        if (flags &
            ~(DXGI_MWA_NO_WINDOW_CHANGES | DXGI_MWA_NO_ALT_ENTER | DXGI_MWA_NO_PRINT_SCREEN))
        {
            return DXGI_ERROR_INVALID_CALL;
        }
        m_window = window;
        m_associationFlags = flags;
        return S_OK;
    }

    HRESULT GetWindowAssociation(void** window) override
    {
        if (!window)
        {
            return DXGI_ERROR_INVALID_CALL;
        }
        *window = m_window;
        return S_OK;
    }

private:
    StandInConfig m_config;
    void* m_window = nullptr;
    uint32_t m_associationFlags = 0;
};

HRESULT AdapterImpl::GetParent(REFIID riid, void** parent)
{
    if (!parent)
    {
        return E_POINTER;
    }
    *parent = nullptr;
    const HRESULT injected = detail::standInConfigCall("GetParent");
    if (FAILED(injected))
    {
        return injected;
    }
    if (!(riid == IID_IDXGIFactory1))
    {
        return E_NOINTERFACE;
    }
    *parent = static_cast<IDXGIFactory1*>(new FactoryImpl(standInConfig()));
    return S_OK;
}
} // namespace

namespace detail
{
IDXGIAdapter1* standInDeviceAdapter(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType)
{
    if (AdapterImpl* impl = dynamic_cast<AdapterImpl*>(adapter))
    {
        impl->AddRef();
        return impl;
    }
    // The software drivers' adapter: the first configured adapter's outputs under a name of
    // the driver type, with no video memory of its own.
    const StandInConfig config = standInConfig();
    StandInAdapter software;
    if (!config.adapters.empty())
    {
        software.outputs = config.adapters[0].outputs;
    }
    software.vendorId = 0x1414;
    software.deviceId = 0x8C;
    software.description = driverType == D3D_DRIVER_TYPE_NULL        ? u"Stand-in null driver"
                           : driverType == D3D_DRIVER_TYPE_REFERENCE ? u"Stand-in reference driver"
                                                                     : u"Stand-in software driver";
    software.dedicatedVideoMemory = 0;
    software.highestFeatureLevel =
        config.highestFeatureLevel[driverType <= 5 ? uint32_t(driverType) : 0u];
    return new AdapterImpl(software, 0xFFu);
}

uint32_t standInAdapterHighestLevel(IDXGIAdapter* adapter)
{
    AdapterImpl* impl = dynamic_cast<AdapterImpl*>(adapter);
    return impl ? impl->config().highestFeatureLevel : 0;
}
} // namespace detail

bool EnumDisplaySettingsW(const char16_t* deviceName, uint32_t index, DEVMODEW* mode)
{
    if (!deviceName || !mode)
    {
        return false;
    }
    const StandInConfig config = standInConfig();
    for (const StandInAdapter& adapter : config.adapters)
    {
        for (const StandInOutput& output : adapter.outputs)
        {
            if (output.name != deviceName)
            {
                continue;
            }
            const DXGI_MODE_DESC* m = nullptr;
            if (index == ENUM_CURRENT_SETTINGS || index == ENUM_REGISTRY_SETTINGS)
            {
                m = &output.desktopMode;
            }
            else if (index < output.modes.size())
            {
                m = &output.modes[index];
            }
            if (!m)
            {
                return false;
            }
            const FormatInfo* info = formatInfo(m->Format);
            const uint32_t rate = m->RefreshRate.Denominator
                                      ? m->RefreshRate.Numerator / m->RefreshRate.Denominator
                                      : 0;
            *mode = {info ? info->bits : 32, m->Width, m->Height, rate};
            return true;
        }
    }
    return false;
}

HRESULT CreateDXGIFactory1(IDXGIFactory1** factory)
{
    if (!factory)
    {
        return E_POINTER;
    }
    *factory = nullptr;
    const HRESULT injected = detail::standInConfigCall("CreateDXGIFactory1");
    if (FAILED(injected))
    {
        return injected;
    }
    *factory = new (std::nothrow) FactoryImpl(standInConfig());
    return *factory ? S_OK : E_OUTOFMEMORY;
}
} // namespace Platform

// The DXGI 1.1 interface of the graphics layer: factory, adapters, outputs with their display
// modes, and swap chains, with the names, structures, flags and codes of the public
// documentation. The stand-in implementation draws its adapters and outputs from the
// StandInConfig (StandInDevice.h).
//
// Entry points: CreateDXGIFactory1 and the IDXGI* interfaces.
#pragma once

#include "Platform/Graphics/D3D11.h"

#include <cstdint>

namespace Platform
{
struct DXGI_RATIONAL
{
    uint32_t Numerator;
    uint32_t Denominator;
};

struct DXGI_MODE_DESC
{
    uint32_t Width;
    uint32_t Height;
    DXGI_RATIONAL RefreshRate;
    DXGI_FORMAT Format;
    uint32_t ScanlineOrdering;
    uint32_t Scaling;
};

struct LUID
{
    uint32_t LowPart;
    int32_t HighPart;
};

struct DXGI_ADAPTER_DESC1
{
    char16_t Description[128];
    uint32_t VendorId;
    uint32_t DeviceId;
    uint32_t SubSysId;
    uint32_t Revision;
    uint64_t DedicatedVideoMemory;
    uint64_t DedicatedSystemMemory;
    uint64_t SharedSystemMemory;
    LUID AdapterLuid;
    uint32_t Flags;
};

struct DXGI_OUTPUT_DESC
{
    char16_t DeviceName[32];
    RECT DesktopCoordinates;
    int32_t AttachedToDesktop;
    uint32_t Rotation;
    void* Monitor;
};

constexpr uint32_t DXGI_USAGE_SHADER_INPUT = 0x10;
constexpr uint32_t DXGI_USAGE_RENDER_TARGET_OUTPUT = 0x20;
constexpr uint32_t DXGI_SWAP_EFFECT_DISCARD = 0;
constexpr uint32_t DXGI_SWAP_EFFECT_SEQUENTIAL = 1;
constexpr uint32_t DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH = 2;
constexpr uint32_t DXGI_PRESENT_TEST = 0x1;
constexpr uint32_t DXGI_MWA_NO_WINDOW_CHANGES = 0x1;
constexpr uint32_t DXGI_MWA_NO_ALT_ENTER = 0x2;
constexpr uint32_t DXGI_MWA_NO_PRINT_SCREEN = 0x4;
constexpr uint32_t DXGI_ENUM_MODES_INTERLACED = 0x1;
constexpr uint32_t DXGI_ENUM_MODES_SCALING = 0x2;

struct DXGI_SWAP_CHAIN_DESC
{
    DXGI_MODE_DESC BufferDesc;
    DXGI_SAMPLE_DESC SampleDesc;
    uint32_t BufferUsage;
    uint32_t BufferCount;
    void* OutputWindow;
    int32_t Windowed;
    uint32_t SwapEffect;
    uint32_t Flags;
};

constexpr IID IID_ID3D11Texture2D = {
    0x6f15aaf2, 0xd208, 0x4e89, {0x9a, 0xb4, 0x48, 0x95, 0x35, 0xd3, 0x4f, 0x9c}};

class IDXGIOutput : public IUnknown
{
public:
    virtual HRESULT GetDesc(DXGI_OUTPUT_DESC* desc) = 0;
    // With modes null: the number of modes of the format in *count. Otherwise fills up to
    // *count modes; DXGI_ERROR_MORE_DATA when there are more.
    virtual HRESULT GetDisplayModeList(DXGI_FORMAT format, uint32_t flags, uint32_t* count,
                                       DXGI_MODE_DESC* modes) = 0;
    // The listed mode nearest to the wanted one; zero fields of the wanted mode match any.
    virtual HRESULT FindClosestMatchingMode(const DXGI_MODE_DESC* wanted, DXGI_MODE_DESC* closest,
                                            IUnknown* device) = 0;
};

constexpr IID IID_IDXGIFactory1 = {
    0x770aae78, 0xf26f, 0x4dba, {0xa8, 0x29, 0x25, 0x3c, 0x83, 0xd1, 0xb3, 0x87}};
constexpr IID IID_IDXGIAdapter1 = {
    0x29038f61, 0x3839, 0x4626, {0x91, 0xfd, 0x08, 0x68, 0x79, 0x01, 0x1a, 0x05}};
constexpr IID IID_IDXGIDevice = {
    0x54ec77fa, 0x1377, 0x44e6, {0x8c, 0x32, 0x88, 0xfd, 0x5f, 0x44, 0xc8, 0x4c}};

class IDXGIAdapter : public IUnknown
{
public:
    // Outputs by index until DXGI_ERROR_NOT_FOUND.
    virtual HRESULT EnumOutputs(uint32_t index, IDXGIOutput** output) = 0;
    // The factory the adapter belongs to (IID_IDXGIFactory1).
    virtual HRESULT GetParent(REFIID riid, void** parent) = 0;
};

class IDXGIAdapter1 : public IDXGIAdapter
{
public:
    virtual HRESULT GetDesc1(DXGI_ADAPTER_DESC1* desc) = 0;
};

// The DXGI side of a device (QueryInterface(IID_IDXGIDevice) on an ID3D11Device): the adapter it
// was created on, or, for a device made without one, the adapter of its driver type.
class IDXGIDevice : public IUnknown
{
public:
    // Adds a reference to the adapter.
    virtual HRESULT GetAdapter(IDXGIAdapter** adapter) = 0;
};

class IDXGISwapChain : public IUnknown
{
public:
    virtual HRESULT Present(uint32_t syncInterval, uint32_t flags) = 0;
    // Buffer 0 as IID_ID3D11Texture2D: the back buffer, a real texture of the device.
    virtual HRESULT GetBuffer(uint32_t buffer, REFIID riid, void** surface) = 0;
    virtual HRESULT SetFullscreenState(int32_t fullscreen, IDXGIOutput* target) = 0;
    virtual HRESULT GetFullscreenState(int32_t* fullscreen, IDXGIOutput** target) = 0;
    virtual HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) = 0;
    virtual HRESULT GetContainingOutput(IDXGIOutput** output) = 0;
};

class IDXGIFactory1 : public IUnknown
{
public:
    // Adapters by index until DXGI_ERROR_NOT_FOUND.
    virtual HRESULT EnumAdapters1(uint32_t index, IDXGIAdapter1** adapter) = 0;
    virtual HRESULT CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc,
                                    IDXGISwapChain** swapChain) = 0;
    virtual HRESULT MakeWindowAssociation(void* window, uint32_t flags) = 0;
    virtual HRESULT GetWindowAssociation(void** window) = 0;
};

HRESULT CreateDXGIFactory1(IDXGIFactory1** factory);

// The display settings of an output by its device name (DXGI_OUTPUT_DESC::DeviceName), as the
// display settings call gives them: ENUM_CURRENT_SETTINGS and ENUM_REGISTRY_SETTINGS give the
// desktop mode, other indices the output's modes in order.
constexpr uint32_t ENUM_CURRENT_SETTINGS = 0xFFFFFFFFu;
constexpr uint32_t ENUM_REGISTRY_SETTINGS = 0xFFFFFFFEu;

struct DEVMODEW
{
    uint32_t dmBitsPerPel;
    uint32_t dmPelsWidth;
    uint32_t dmPelsHeight;
    uint32_t dmDisplayFrequency;
};

// False for an unknown device name or an index past the last mode.
bool EnumDisplaySettingsW(const char16_t* deviceName, uint32_t modeIndex, DEVMODEW* mode);
} // namespace Platform

// The GPU vendors' driver interfaces as the device layer reaches them: NVIDIA's NVAPI (driver
// version, GPU count, SLI state, device creation and stereo), the AMD Display Library (driver
// and Catalyst versions) and the display driver escapes that count AMD GPUs. They sit behind
// this interface so that nothing outside the program is loaded by bare name: the process's
// library is NullDxVendorLibrary, which on this platform finds no vendor at all; tests install
// scripted doubles. A later loader of the real libraries opens them by absolute system path.
//
// Also here: the AMD detection routines over the interface (getAmdDriverVersions,
// getAmdGpuCount), the two escape request layouts and the reader of "major.minor" version texts.
//
// Entry points: DxVendorLibrary, NullDxVendorLibrary, setDxVendorLibrary, dxVendorLibrary,
// getAmdDriverVersions, getAmdGpuCount, buildAmdXpEscapeInput, buildAmdKmtEscapeData,
// readDriverVersionPair.
#pragma once

#include "Platform/Graphics/D3D11.h"
#include "Platform/Graphics/Dxgi.h"

#include <cstdint>

namespace km
{

// ---- NVAPI ------------------------------------------------------------------------------------

using NvAPI_Status = int32_t;
constexpr NvAPI_Status NVAPI_OK = 0;
constexpr NvAPI_Status NVAPI_ERROR = -1;
constexpr NvAPI_Status NVAPI_LIBRARY_NOT_FOUND = -2;
constexpr NvAPI_Status NVAPI_END_ENUMERATION = -7;

using NvDisplayHandle = void*;
using NvPhysicalGpuHandle = void*;
using StereoHandle = void*;
constexpr uint32_t NVAPI_MAX_PHYSICAL_GPUS = 64;

// Structure version words: the size in the low 16 bits, the version above.
constexpr uint32_t nvStructVersion(uint32_t size, uint32_t version)
{
    return size | version << 16;
}

struct NvDisplayDriverVersion
{
    uint32_t version;
    uint32_t drvVersion; // times 100: 28026 is 280.26
    uint32_t bldChangeListNum;
    char szBuildBranchString[64];
    char szAdapterString[64];
};
static_assert(sizeof(NvDisplayDriverVersion) == 140);
constexpr uint32_t NV_DISPLAY_DRIVER_VERSION_VER = nvStructVersion(140, 1);
static_assert(NV_DISPLAY_DRIVER_VERSION_VER == 0x1008C);

struct NvGetCurrentSliState
{
    uint32_t version;
    uint32_t maxNumAFRGroups;
    uint32_t numAFRGroups;
    uint32_t currentAFRIndex;
    uint32_t nextFrameAFRIndex;
    uint32_t previousFrameAFRIndex;
    uint32_t bIsCurAFRGroupNew;
};
static_assert(sizeof(NvGetCurrentSliState) == 28);
constexpr uint32_t NV_GET_CURRENT_SLI_STATE_VER = nvStructVersion(28, 1);
static_assert(NV_GET_CURRENT_SLI_STATE_VER == 0x1001C);

// Stereo driver modes and eyes.
constexpr uint32_t NVAPI_STEREO_DRIVER_MODE_DIRECT = 2;
constexpr uint32_t NVAPI_STEREO_EYE_RIGHT = 1;
constexpr uint32_t NVAPI_STEREO_EYE_LEFT = 2;

// NVAPI's feature level of its own device creation: 0 10.0, 1 10.0+, 2 10.1, 3 11.0.
using NVAPI_DEVICE_FEATURE_LEVEL = uint32_t;

// ---- AMD Display Library and display escapes --------------------------------------------------

constexpr int32_t ADL_OK = 0;
constexpr int32_t ADL_ERR = -1;

struct ADLVersionsInfo
{
    char strDriverVer[256];
    char strCatalystVersion[256];
    char strCatalystWebLink[256];
};

// The library's allocation callback.
using ADL_MAIN_MALLOC_CALLBACK = void* (*)(int32_t size);

// What getAmdDriverVersions answers.
enum AmdVersionsResult : int32_t
{
    AmdVersions_NoLibrary = -2, // neither library file loads
    AmdVersions_MissingEntryPoint = -1,
    AmdVersions_LibraryFailed = 0,
    AmdVersions_Ok = 1,
};

constexpr uint32_t kAmdXpEscapeCode = 0x7306;
constexpr uint32_t kAmdXpEscapeInputSize = 80;
constexpr uint32_t kAmdXpEscapeOutputSize = 320;
constexpr uint32_t kAmdKmtEscapeDataSize = 0x218;
constexpr uint32_t kAmdKmtEscapeCountOffset = 0xDC;
// The display-device state flag of the primary device.
constexpr uint32_t DISPLAY_DEVICE_PRIMARY_DEVICE = 4;

// ---- The interface ----------------------------------------------------------------------------

// Every call answers as the vendor's library does; an absent library answers the failure code
// given with each call. Calls are made on the thread that constructs the renderer, and the
// per-frame ones on the rendering thread.
class DxVendorLibrary
{
public:
    virtual ~DxVendorLibrary() = default;

    // NVAPI (absent: NVAPI_LIBRARY_NOT_FOUND).
    virtual NvAPI_Status NvAPI_Initialize() = 0;
    virtual NvAPI_Status NvAPI_EnumNvidiaDisplayHandle(uint32_t index, NvDisplayHandle* handle) = 0;
    virtual NvAPI_Status NvAPI_GetDisplayDriverVersion(NvDisplayHandle handle,
                                                       NvDisplayDriverVersion* version) = 0;
    virtual NvAPI_Status NvAPI_EnumPhysicalGPUs(NvPhysicalGpuHandle* handles, uint32_t* count) = 0;
    virtual NvAPI_Status NvAPI_D3D_GetCurrentSLIState(Platform::IUnknown* device,
                                                      NvGetCurrentSliState* state) = 0;
    virtual NvAPI_Status NvAPI_D3D11_CreateDevice(
        Platform::IDXGIAdapter* adapter, Platform::D3D_DRIVER_TYPE driverType, uint32_t flags,
        const Platform::D3D_FEATURE_LEVEL* featureLevels, uint32_t featureLevelCount,
        uint32_t sdkVersion, Platform::ID3D11Device** device,
        Platform::D3D_FEATURE_LEVEL* featureLevel, Platform::ID3D11DeviceContext** context,
        NVAPI_DEVICE_FEATURE_LEVEL* nvFeatureLevel) = 0;
    virtual NvAPI_Status NvAPI_Stereo_SetDriverMode(uint32_t mode) = 0;
    virtual NvAPI_Status NvAPI_Stereo_IsEnabled(uint8_t* enabled) = 0;
    virtual NvAPI_Status NvAPI_Stereo_Enable() = 0;
    virtual NvAPI_Status NvAPI_Stereo_Disable() = 0;
    virtual NvAPI_Status NvAPI_Stereo_CreateHandleFromIUnknown(Platform::IUnknown* device,
                                                               StereoHandle* handle) = 0;
    virtual NvAPI_Status NvAPI_Stereo_DestroyHandle(StereoHandle handle) = 0;
    virtual NvAPI_Status NvAPI_Stereo_Activate(StereoHandle handle) = 0;
    virtual NvAPI_Status NvAPI_Stereo_Deactivate(StereoHandle handle) = 0;
    virtual NvAPI_Status NvAPI_Stereo_IsActivated(StereoHandle handle, uint8_t* active) = 0;
    virtual NvAPI_Status NvAPI_Stereo_GetEyeSeparation(StereoHandle handle, float* separation) = 0;
    virtual NvAPI_Status NvAPI_Stereo_GetSeparation(StereoHandle handle, float* percentage) = 0;
    virtual NvAPI_Status NvAPI_Stereo_GetConvergence(StereoHandle handle, float* convergence) = 0;
    virtual NvAPI_Status NvAPI_Stereo_SetActiveEye(StereoHandle handle, uint32_t eye) = 0;

    // The AMD Display Library, by library file name ("atiadlxx.dll", "atiadlxy.dll"): false
    // when it does not load. The entry-point test names "ADL_Main_Control_Create",
    // "ADL_Main_Control_Destroy" and "ADL_Graphics_Versions_Get".
    virtual bool adlLoad(const char* fileName) = 0;
    virtual bool adlHasEntryPoint(const char* name) = 0;
    virtual int32_t ADL_Main_Control_Create(ADL_MAIN_MALLOC_CALLBACK callback,
                                            int32_t connectedAdaptersOnly) = 0;
    virtual int32_t ADL_Graphics_Versions_Get(ADLVersionsInfo* versions) = 0;
    virtual int32_t ADL_Main_Control_Destroy() = 0;
    virtual void adlUnload() = 0;

    // The operating system's major version: above 5 the display escape goes through the
    // kernel-mode thunk, else through the display context.
    virtual uint32_t osMajorVersion() = 0;
    // The display-context escape on a context made for "DISPLAY": 0 on success.
    virtual int32_t ExtEscape(uint32_t code, const void* input, uint32_t inputSize, void* output,
                              uint32_t outputSize) = 0;
    // The system libraries of the kernel-mode path ("user32.dll", "gdi32.dll") and their
    // entry points ("EnumDisplayDevicesA"; "D3DKMTEscape", "D3DKMTOpenAdapterFromHdc").
    virtual bool loadSystemLibrary(const char* fileName) = 0;
    virtual bool hasSystemEntryPoint(const char* fileName, const char* name) = 0;
    virtual void unloadSystemLibrary(const char* fileName) = 0;
    // The display device at index: its name and state flags; false past the last one.
    virtual bool EnumDisplayDevicesA(uint32_t index, char (&deviceName)[32],
                                     uint32_t* stateFlags) = 0;
    // Creates a display context for the device name and opens its adapter: the adapter handle,
    // or false.
    virtual bool openAdapterFromDeviceName(const char* deviceName, uint32_t* adapter) = 0;
    // A driver-private escape with no device and no context, flags 0: a status, negative on
    // failure.
    virtual int32_t D3DKMTEscape(uint32_t adapter, void* privateData, uint32_t size) = 0;
};

// No vendor at all: every NVAPI call answers NVAPI_LIBRARY_NOT_FOUND, no library loads, no
// escape answers. Doubles derive from it and script the calls they need.
class NullDxVendorLibrary : public DxVendorLibrary
{
public:
    NvAPI_Status NvAPI_Initialize() override;
    NvAPI_Status NvAPI_EnumNvidiaDisplayHandle(uint32_t, NvDisplayHandle*) override;
    NvAPI_Status NvAPI_GetDisplayDriverVersion(NvDisplayHandle, NvDisplayDriverVersion*) override;
    NvAPI_Status NvAPI_EnumPhysicalGPUs(NvPhysicalGpuHandle*, uint32_t*) override;
    NvAPI_Status NvAPI_D3D_GetCurrentSLIState(Platform::IUnknown*, NvGetCurrentSliState*) override;
    NvAPI_Status NvAPI_D3D11_CreateDevice(Platform::IDXGIAdapter*, Platform::D3D_DRIVER_TYPE,
                                          uint32_t, const Platform::D3D_FEATURE_LEVEL*, uint32_t,
                                          uint32_t, Platform::ID3D11Device**,
                                          Platform::D3D_FEATURE_LEVEL*,
                                          Platform::ID3D11DeviceContext**,
                                          NVAPI_DEVICE_FEATURE_LEVEL*) override;
    NvAPI_Status NvAPI_Stereo_SetDriverMode(uint32_t) override;
    NvAPI_Status NvAPI_Stereo_IsEnabled(uint8_t*) override;
    NvAPI_Status NvAPI_Stereo_Enable() override;
    NvAPI_Status NvAPI_Stereo_Disable() override;
    NvAPI_Status NvAPI_Stereo_CreateHandleFromIUnknown(Platform::IUnknown*, StereoHandle*) override;
    NvAPI_Status NvAPI_Stereo_DestroyHandle(StereoHandle) override;
    NvAPI_Status NvAPI_Stereo_Activate(StereoHandle) override;
    NvAPI_Status NvAPI_Stereo_Deactivate(StereoHandle) override;
    NvAPI_Status NvAPI_Stereo_IsActivated(StereoHandle, uint8_t*) override;
    NvAPI_Status NvAPI_Stereo_GetEyeSeparation(StereoHandle, float*) override;
    NvAPI_Status NvAPI_Stereo_GetSeparation(StereoHandle, float*) override;
    NvAPI_Status NvAPI_Stereo_GetConvergence(StereoHandle, float*) override;
    NvAPI_Status NvAPI_Stereo_SetActiveEye(StereoHandle, uint32_t) override;

    bool adlLoad(const char*) override;
    bool adlHasEntryPoint(const char*) override;
    int32_t ADL_Main_Control_Create(ADL_MAIN_MALLOC_CALLBACK, int32_t) override;
    int32_t ADL_Graphics_Versions_Get(ADLVersionsInfo*) override;
    int32_t ADL_Main_Control_Destroy() override;
    void adlUnload() override;

    // The running system's (above 5 here: the kernel-mode path, which finds no library).
    uint32_t osMajorVersion() override;
    int32_t ExtEscape(uint32_t, const void*, uint32_t, void*, uint32_t) override;
    bool loadSystemLibrary(const char*) override;
    bool hasSystemEntryPoint(const char*, const char*) override;
    void unloadSystemLibrary(const char*) override;
    bool EnumDisplayDevicesA(uint32_t, char (&)[32], uint32_t*) override;
    bool openAdapterFromDeviceName(const char*, uint32_t*) override;
    int32_t D3DKMTEscape(uint32_t, void*, uint32_t) override;
};

// The process's vendor library (a NullDxVendorLibrary until one is set); null puts the null
// one back. The library must outlive its use.
void setDxVendorLibrary(DxVendorLibrary* library);
DxVendorLibrary& dxVendorLibrary();

// Fills three 256-byte texts (driver version, Catalyst version, web link; each bound to 256
// bytes and terminated) from the AMD Display Library.
AmdVersionsResult getAmdDriverVersions(DxVendorLibrary& library, char (&driverVersion)[256],
                                       char (&catalystVersion)[256], char (&webLink)[256]);

// The AMD GPU count, at least 1; true when the driver gave a count. The kernel-mode path's
// complaints go to standard output.
bool getAmdGpuCount(DxVendorLibrary& library, uint32_t* count);

// The escape requests, byte-exact, little-endian words.
void buildAmdXpEscapeInput(uint8_t (&input)[kAmdXpEscapeInputSize]);
void buildAmdKmtEscapeData(uint8_t (&data)[kAmdKmtEscapeDataSize]);

// Reads "major.minor" as "%d.%d" does: unread parts stay 0, so a text without leading digits
// reads as 0.0. Answers the number of parts read.
int32_t readDriverVersionPair(const char* text, int32_t& major, int32_t& minor);

} // namespace km

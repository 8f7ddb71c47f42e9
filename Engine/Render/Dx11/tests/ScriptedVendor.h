// A scripted vendor library for the tests: NVAPI answers from its fields, the AMD library and
// escapes as configured, and every call is recorded.
#pragma once

#include "Engine/Render/Dx11/DxVendorLibrary.h"

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace km::test
{

class ScriptedVendor : public NullDxVendorLibrary
{
public:
    // ---- NVAPI ----
    bool nvPresent = false;
    std::vector<uint32_t> displayDriverVersions; // one per display handle
    uint32_t physicalGpus = 1;
    bool sliAnswers = false;
    NvGetCurrentSliState sliState{};
    bool nvCreateSucceeds = false;
    NVAPI_DEVICE_FEATURE_LEVEL nvLevel = 3;
    std::vector<Platform::D3D_FEATURE_LEVEL> nvRequestedLevels;
    uint32_t nvRequestedFlags = 0;
    Platform::D3D_DRIVER_TYPE nvRequestedDriverType = Platform::D3D_DRIVER_TYPE_HARDWARE;
    bool nvRequestedAdapter = false;
    NvAPI_Status stereoIsEnabledStatus = NVAPI_OK;
    bool stereoEnabled = false;
    bool stereoEnableWorks = true;
    bool stereoActive = false;
    float eyeSeparation = 0;
    float separationPercent = 0;
    float convergence = 0;
    std::vector<std::string> calls;
    std::vector<uint32_t> activeEyes;

    NvAPI_Status NvAPI_Initialize() override
    {
        calls.push_back("NvAPI_Initialize");
        return nvPresent ? NVAPI_OK : NVAPI_LIBRARY_NOT_FOUND;
    }
    NvAPI_Status NvAPI_EnumNvidiaDisplayHandle(uint32_t index, NvDisplayHandle* handle) override
    {
        if (!nvPresent || index >= displayDriverVersions.size())
            return NVAPI_END_ENUMERATION;
        *handle = reinterpret_cast<NvDisplayHandle>(uintptr_t(index + 1));
        return NVAPI_OK;
    }
    NvAPI_Status NvAPI_GetDisplayDriverVersion(NvDisplayHandle handle,
                                               NvDisplayDriverVersion* version) override
    {
        if (version->version != 0x1008C)
            return NVAPI_ERROR;
        version->drvVersion = displayDriverVersions[uintptr_t(handle) - 1];
        return NVAPI_OK;
    }
    NvAPI_Status NvAPI_EnumPhysicalGPUs(NvPhysicalGpuHandle*, uint32_t* count) override
    {
        if (!nvPresent)
            return NVAPI_LIBRARY_NOT_FOUND;
        *count = physicalGpus;
        return NVAPI_OK;
    }
    NvAPI_Status NvAPI_D3D_GetCurrentSLIState(Platform::IUnknown*,
                                              NvGetCurrentSliState* state) override
    {
        calls.push_back("NvAPI_D3D_GetCurrentSLIState");
        if (!sliAnswers || state->version != 0x1001C)
            return NVAPI_ERROR;
        *state = sliState;
        state->version = 0x1001C;
        return NVAPI_OK;
    }
    NvAPI_Status NvAPI_D3D11_CreateDevice(Platform::IDXGIAdapter* adapter,
                                          Platform::D3D_DRIVER_TYPE driverType, uint32_t flags,
                                          const Platform::D3D_FEATURE_LEVEL* levels,
                                          uint32_t levelCount, uint32_t sdkVersion,
                                          Platform::ID3D11Device** device,
                                          Platform::D3D_FEATURE_LEVEL* level,
                                          Platform::ID3D11DeviceContext** context,
                                          NVAPI_DEVICE_FEATURE_LEVEL* nvFeatureLevel) override
    {
        calls.push_back("NvAPI_D3D11_CreateDevice");
        nvRequestedLevels.assign(levels, levels + levelCount);
        nvRequestedFlags = flags;
        nvRequestedDriverType = driverType;
        nvRequestedAdapter = adapter != nullptr;
        if (!nvCreateSucceeds)
            return NVAPI_ERROR;
        const Platform::HRESULT hr =
            Platform::D3D11CreateDevice(adapter, driverType, nullptr, flags, levels, levelCount,
                                        sdkVersion, device, level, context);
        if (Platform::FAILED(hr))
            return NVAPI_ERROR;
        *nvFeatureLevel = nvLevel;
        return NVAPI_OK;
    }
    NvAPI_Status NvAPI_Stereo_SetDriverMode(uint32_t mode) override
    {
        calls.push_back("NvAPI_Stereo_SetDriverMode " + std::to_string(mode));
        return NVAPI_OK;
    }
    NvAPI_Status NvAPI_Stereo_IsEnabled(uint8_t* enabled) override
    {
        calls.push_back("NvAPI_Stereo_IsEnabled");
        *enabled = stereoEnabled ? 1 : 0;
        return stereoIsEnabledStatus;
    }
    NvAPI_Status NvAPI_Stereo_Enable() override
    {
        calls.push_back("NvAPI_Stereo_Enable");
        stereoEnabled = stereoEnableWorks;
        return NVAPI_OK;
    }
    NvAPI_Status NvAPI_Stereo_Disable() override
    {
        calls.push_back("NvAPI_Stereo_Disable");
        stereoEnabled = false;
        return NVAPI_OK;
    }
    NvAPI_Status NvAPI_Stereo_CreateHandleFromIUnknown(Platform::IUnknown*,
                                                       StereoHandle* handle) override
    {
        calls.push_back("NvAPI_Stereo_CreateHandleFromIUnknown");
        *handle = reinterpret_cast<StereoHandle>(uintptr_t(0x57E0));
        return NVAPI_OK;
    }
    NvAPI_Status NvAPI_Stereo_DestroyHandle(StereoHandle) override
    {
        calls.push_back("NvAPI_Stereo_DestroyHandle");
        return NVAPI_OK;
    }
    NvAPI_Status NvAPI_Stereo_Activate(StereoHandle) override
    {
        calls.push_back("NvAPI_Stereo_Activate");
        return NVAPI_OK;
    }
    NvAPI_Status NvAPI_Stereo_Deactivate(StereoHandle) override
    {
        calls.push_back("NvAPI_Stereo_Deactivate");
        return NVAPI_OK;
    }
    NvAPI_Status NvAPI_Stereo_IsActivated(StereoHandle, uint8_t* active) override
    {
        *active = stereoActive ? 1 : 0;
        return NVAPI_OK;
    }
    NvAPI_Status NvAPI_Stereo_GetEyeSeparation(StereoHandle, float* value) override
    {
        *value = eyeSeparation;
        return NVAPI_OK;
    }
    NvAPI_Status NvAPI_Stereo_GetSeparation(StereoHandle, float* value) override
    {
        *value = separationPercent;
        return NVAPI_OK;
    }
    NvAPI_Status NvAPI_Stereo_GetConvergence(StereoHandle, float* value) override
    {
        *value = convergence;
        return NVAPI_OK;
    }
    NvAPI_Status NvAPI_Stereo_SetActiveEye(StereoHandle, uint32_t eye) override
    {
        activeEyes.push_back(eye);
        return NVAPI_OK;
    }

    // ---- AMD Display Library ----
    std::set<std::string> adlFiles;       // library files that load
    std::set<std::string> adlEntryPoints; // entry points present
    int32_t createResult = ADL_OK;
    int32_t versionsResult = ADL_OK;
    std::string driverText = "8.850-110503a";
    std::string catalystText = "11.5";
    std::string webLink = "http://example.invalid/catalyst";
    int32_t createdConnectedOnly = -1;
    int adlLoaded = 0;
    int adlDestroyed = 0;

    void haveAdl(const char* file = "atiadlxx.dll")
    {
        adlFiles.insert(file);
        adlEntryPoints = {"ADL_Main_Control_Create", "ADL_Main_Control_Destroy",
                          "ADL_Graphics_Versions_Get"};
    }
    bool adlLoad(const char* fileName) override
    {
        calls.push_back(std::string("adlLoad ") + fileName);
        if (!adlFiles.count(fileName))
            return false;
        ++adlLoaded;
        return true;
    }
    bool adlHasEntryPoint(const char* name) override { return adlEntryPoints.count(name) > 0; }
    int32_t ADL_Main_Control_Create(ADL_MAIN_MALLOC_CALLBACK callback,
                                    int32_t connectedOnly) override
    {
        createdConnectedOnly = connectedOnly;
        if (callback)
        {
            void* block = callback(64);
            std::free(block);
        }
        return createResult;
    }
    int32_t ADL_Graphics_Versions_Get(ADLVersionsInfo* versions) override
    {
        std::memset(versions, 'x', sizeof *versions); // unterminated unless the texts end it
        std::memcpy(versions->strDriverVer, driverText.c_str(),
                    std::min<size_t>(driverText.size() + 1, 256));
        std::memcpy(versions->strCatalystVersion, catalystText.c_str(),
                    std::min<size_t>(catalystText.size() + 1, 256));
        std::memcpy(versions->strCatalystWebLink, webLink.c_str(),
                    std::min<size_t>(webLink.size() + 1, 256));
        return versionsResult;
    }
    int32_t ADL_Main_Control_Destroy() override
    {
        ++adlDestroyed;
        return ADL_OK;
    }
    void adlUnload() override { --adlLoaded; }

    // ---- Escapes ----
    uint32_t osMajor = 6;
    int32_t extEscapeResult = 0;
    uint32_t escapeCount = 0; // the count the driver writes
    std::vector<uint8_t> extEscapeInput;
    uint32_t extEscapeCode = 0;
    uint32_t extEscapeOutputSize = 0;
    std::set<std::string> systemLibraries;
    std::map<std::string, std::set<std::string>> systemEntryPoints;
    std::vector<std::pair<std::string, uint32_t>> displayDevices;
    bool adapterOpens = true;
    int32_t kmtStatus = 0;
    std::vector<uint8_t> kmtData;
    std::string openedDevice;
    int systemLoaded = 0;

    void haveKernelEscape()
    {
        systemLibraries = {"user32.dll", "gdi32.dll"};
        systemEntryPoints["user32.dll"] = {"EnumDisplayDevicesA"};
        systemEntryPoints["gdi32.dll"] = {"D3DKMTEscape", "D3DKMTOpenAdapterFromHdc"};
        displayDevices = {{"\\\\.\\DISPLAY1", 0},
                          {"\\\\.\\DISPLAY2", DISPLAY_DEVICE_PRIMARY_DEVICE}};
    }
    uint32_t osMajorVersion() override { return osMajor; }
    int32_t ExtEscape(uint32_t code, const void* input, uint32_t inputSize, void* output,
                      uint32_t outputSize) override
    {
        extEscapeCode = code;
        extEscapeInput.assign(static_cast<const uint8_t*>(input),
                              static_cast<const uint8_t*>(input) + inputSize);
        extEscapeOutputSize = outputSize;
        if (extEscapeResult == 0 && outputSize >= 8)
        {
            std::memcpy(static_cast<uint8_t*>(output) + 4, &escapeCount, 4);
        }
        return extEscapeResult;
    }
    bool loadSystemLibrary(const char* fileName) override
    {
        if (!systemLibraries.count(fileName))
            return false;
        ++systemLoaded;
        return true;
    }
    bool hasSystemEntryPoint(const char* fileName, const char* name) override
    {
        return systemEntryPoints[fileName].count(name) > 0;
    }
    void unloadSystemLibrary(const char*) override { --systemLoaded; }
    bool EnumDisplayDevicesA(uint32_t index, char (&name)[32], uint32_t* flags) override
    {
        if (index >= displayDevices.size())
            return false;
        std::strncpy(name, displayDevices[index].first.c_str(), 31);
        name[31] = 0;
        *flags = displayDevices[index].second;
        return true;
    }
    bool openAdapterFromDeviceName(const char* deviceName, uint32_t* adapter) override
    {
        openedDevice = deviceName;
        *adapter = 0x77;
        return adapterOpens;
    }
    int32_t D3DKMTEscape(uint32_t adapter, void* data, uint32_t size) override
    {
        if (adapter != 0x77)
            return -1;
        kmtData.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        if (kmtStatus >= 0 && size >= 0xE0)
        {
            std::memcpy(static_cast<uint8_t*>(data) + 0xDC, &escapeCount, 4);
        }
        return kmtStatus;
    }
};

// Installs a vendor library for one scope.
struct VendorScope
{
    explicit VendorScope(DxVendorLibrary& library) { setDxVendorLibrary(&library); }
    ~VendorScope() { setDxVendorLibrary(nullptr); }
};

} // namespace km::test

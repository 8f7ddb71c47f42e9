// The null vendor library, the process's library slot, and the AMD detection routines over the
// interface.
#include "Engine/Render/Dx11/DxVendorLibrary.h"

#include "External/Qv/StdC/Scan.h"
#include "Platform/System/SystemServices.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace km
{

// ---- The null library -------------------------------------------------------------------------

NvAPI_Status NullDxVendorLibrary::NvAPI_Initialize()
{
    return NVAPI_LIBRARY_NOT_FOUND;
}
NvAPI_Status NullDxVendorLibrary::NvAPI_EnumNvidiaDisplayHandle(uint32_t, NvDisplayHandle*)
{
    return NVAPI_LIBRARY_NOT_FOUND;
}
NvAPI_Status NullDxVendorLibrary::NvAPI_GetDisplayDriverVersion(NvDisplayHandle,
                                                                NvDisplayDriverVersion*)
{
    return NVAPI_LIBRARY_NOT_FOUND;
}
NvAPI_Status NullDxVendorLibrary::NvAPI_EnumPhysicalGPUs(NvPhysicalGpuHandle*, uint32_t*)
{
    return NVAPI_LIBRARY_NOT_FOUND;
}
NvAPI_Status NullDxVendorLibrary::NvAPI_D3D_GetCurrentSLIState(Platform::IUnknown*,
                                                               NvGetCurrentSliState*)
{
    return NVAPI_LIBRARY_NOT_FOUND;
}
NvAPI_Status NullDxVendorLibrary::NvAPI_D3D11_CreateDevice(
    Platform::IDXGIAdapter*, Platform::D3D_DRIVER_TYPE, uint32_t,
    const Platform::D3D_FEATURE_LEVEL*, uint32_t, uint32_t, Platform::ID3D11Device**,
    Platform::D3D_FEATURE_LEVEL*, Platform::ID3D11DeviceContext**, NVAPI_DEVICE_FEATURE_LEVEL*)
{
    return NVAPI_LIBRARY_NOT_FOUND;
}
NvAPI_Status NullDxVendorLibrary::NvAPI_Stereo_SetDriverMode(uint32_t)
{
    return NVAPI_LIBRARY_NOT_FOUND;
}
NvAPI_Status NullDxVendorLibrary::NvAPI_Stereo_IsEnabled(uint8_t*)
{
    return NVAPI_LIBRARY_NOT_FOUND;
}
NvAPI_Status NullDxVendorLibrary::NvAPI_Stereo_Enable()
{
    return NVAPI_LIBRARY_NOT_FOUND;
}
NvAPI_Status NullDxVendorLibrary::NvAPI_Stereo_Disable()
{
    return NVAPI_LIBRARY_NOT_FOUND;
}
NvAPI_Status NullDxVendorLibrary::NvAPI_Stereo_CreateHandleFromIUnknown(Platform::IUnknown*,
                                                                        StereoHandle*)
{
    return NVAPI_LIBRARY_NOT_FOUND;
}
NvAPI_Status NullDxVendorLibrary::NvAPI_Stereo_DestroyHandle(StereoHandle)
{
    return NVAPI_LIBRARY_NOT_FOUND;
}
NvAPI_Status NullDxVendorLibrary::NvAPI_Stereo_Activate(StereoHandle)
{
    return NVAPI_LIBRARY_NOT_FOUND;
}
NvAPI_Status NullDxVendorLibrary::NvAPI_Stereo_Deactivate(StereoHandle)
{
    return NVAPI_LIBRARY_NOT_FOUND;
}
NvAPI_Status NullDxVendorLibrary::NvAPI_Stereo_IsActivated(StereoHandle, uint8_t*)
{
    return NVAPI_LIBRARY_NOT_FOUND;
}
NvAPI_Status NullDxVendorLibrary::NvAPI_Stereo_GetEyeSeparation(StereoHandle, float*)
{
    return NVAPI_LIBRARY_NOT_FOUND;
}
NvAPI_Status NullDxVendorLibrary::NvAPI_Stereo_GetSeparation(StereoHandle, float*)
{
    return NVAPI_LIBRARY_NOT_FOUND;
}
NvAPI_Status NullDxVendorLibrary::NvAPI_Stereo_GetConvergence(StereoHandle, float*)
{
    return NVAPI_LIBRARY_NOT_FOUND;
}
NvAPI_Status NullDxVendorLibrary::NvAPI_Stereo_SetActiveEye(StereoHandle, uint32_t)
{
    return NVAPI_LIBRARY_NOT_FOUND;
}

bool NullDxVendorLibrary::adlLoad(const char*)
{
    return false;
}
bool NullDxVendorLibrary::adlHasEntryPoint(const char*)
{
    return false;
}
int32_t NullDxVendorLibrary::ADL_Main_Control_Create(ADL_MAIN_MALLOC_CALLBACK, int32_t)
{
    return ADL_ERR;
}
int32_t NullDxVendorLibrary::ADL_Graphics_Versions_Get(ADLVersionsInfo*)
{
    return ADL_ERR;
}
int32_t NullDxVendorLibrary::ADL_Main_Control_Destroy()
{
    return ADL_ERR;
}
void NullDxVendorLibrary::adlUnload() {}

uint32_t NullDxVendorLibrary::osMajorVersion()
{
    Platform::OsVersionInfo info{};
    return Platform::getVersionEx(info) ? info.majorVersion : 6;
}
int32_t NullDxVendorLibrary::ExtEscape(uint32_t, const void*, uint32_t, void*, uint32_t)
{
    return -1;
}
bool NullDxVendorLibrary::loadSystemLibrary(const char*)
{
    return false;
}
bool NullDxVendorLibrary::hasSystemEntryPoint(const char*, const char*)
{
    return false;
}
void NullDxVendorLibrary::unloadSystemLibrary(const char*) {}
bool NullDxVendorLibrary::EnumDisplayDevicesA(uint32_t, char (&)[32], uint32_t*)
{
    return false;
}
bool NullDxVendorLibrary::openAdapterFromDeviceName(const char*, uint32_t*)
{
    return false;
}
int32_t NullDxVendorLibrary::D3DKMTEscape(uint32_t, void*, uint32_t)
{
    return -1;
}

// ---- The process's library --------------------------------------------------------------------

namespace
{

NullDxVendorLibrary s_nullLibrary;
std::atomic<DxVendorLibrary*> s_library{nullptr};

// The library's allocation callback: the process's general heap.
void* adlAllocate(int32_t size)
{
    return size > 0 ? std::malloc(size_t(size)) : nullptr;
}

void copyBounded(char (&out)[256], const char* text)
{
    std::strncpy(out, text, sizeof out);
    out[sizeof out - 1] = 0;
}

void putWord(uint8_t* bytes, uint32_t offset, uint32_t value)
{
    for (uint32_t i = 0; i < 4; ++i)
    {
        bytes[offset + i] = uint8_t(value >> (8 * i));
    }
}

uint32_t getWord(const uint8_t* bytes, uint32_t offset)
{
    return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 |
           uint32_t(bytes[offset + 2]) << 16 | uint32_t(bytes[offset + 3]) << 24;
}

// The display-context path: the count, or 0 when the escape fails.
uint32_t countThroughDisplayContext(DxVendorLibrary& library)
{
    uint8_t input[kAmdXpEscapeInputSize];
    buildAmdXpEscapeInput(input);
    uint8_t output[kAmdXpEscapeOutputSize] = {};
    if (library.ExtEscape(kAmdXpEscapeCode, input, sizeof input, output, sizeof output) != 0)
    {
        return 0;
    }
    return getWord(output, 4);
}

// The kernel-mode path: the count, or 0 when a library, the primary adapter or the escape
// fails.
uint32_t countThroughKernelEscape(DxVendorLibrary& library)
{
    uint32_t count = 0;
    const bool user32 = library.loadSystemLibrary("user32.dll");
    const bool gdi32 = user32 && library.loadSystemLibrary("gdi32.dll");
    if (!user32)
    {
        std::fputs("ERROR: Could Not Load user32.dll\n", stdout);
    }
    else if (!library.hasSystemEntryPoint("user32.dll", "EnumDisplayDevicesA"))
    {
        std::fputs("ERROR: Could Not Find Required procs in user32.dll\n", stdout);
    }
    else if (!gdi32)
    {
        std::fputs("ERROR: Could Not Load gdi32.dll\n", stdout);
    }
    else
    {
        const bool escape = library.hasSystemEntryPoint("gdi32.dll", "D3DKMTEscape");
        const bool open = library.hasSystemEntryPoint("gdi32.dll", "D3DKMTOpenAdapterFromHdc");
        if (!escape || !open)
        {
            std::fputs("ERROR: \n", stdout);
            if (!escape)
            {
                std::fputs("\tCould Not Find D3DKMTEscape in gdi32.dll\n", stdout);
            }
            if (!open)
            {
                std::fputs("\tCould Not Find D3DKMTOpenAdapterFromHdc in gdi32.dll\n", stdout);
            }
        }
        else
        {
            char name[32] = {};
            uint32_t flags = 0;
            bool primary = false;
            for (uint32_t index = 0; library.EnumDisplayDevicesA(index, name, &flags); ++index)
            {
                if (flags & DISPLAY_DEVICE_PRIMARY_DEVICE)
                {
                    primary = true;
                    break;
                }
            }
            name[sizeof name - 1] = 0;
            uint32_t adapter = 0;
            if (!primary || !library.openAdapterFromDeviceName(name, &adapter))
            {
                std::fputs("ERROR: Could Not Get Primary Adapter Handle\n", stdout);
            }
            else
            {
                uint8_t data[kAmdKmtEscapeDataSize];
                buildAmdKmtEscapeData(data);
                if (library.D3DKMTEscape(adapter, data, sizeof data) >= 0)
                {
                    count = getWord(data, kAmdKmtEscapeCountOffset);
                }
            }
        }
    }
    if (gdi32)
    {
        library.unloadSystemLibrary("gdi32.dll");
    }
    if (user32)
    {
        library.unloadSystemLibrary("user32.dll");
    }
    std::fflush(stdout);
    return count;
}

} // namespace

void setDxVendorLibrary(DxVendorLibrary* library)
{
    s_library.store(library, std::memory_order_release);
}

DxVendorLibrary& dxVendorLibrary()
{
    DxVendorLibrary* library = s_library.load(std::memory_order_acquire);
    return library ? *library : s_nullLibrary;
}

// ---- AMD routines -----------------------------------------------------------------------------

AmdVersionsResult getAmdDriverVersions(DxVendorLibrary& library, char (&driverVersion)[256],
                                       char (&catalystVersion)[256], char (&webLink)[256])
{
    if (!library.adlLoad("atiadlxx.dll") && !library.adlLoad("atiadlxy.dll"))
    {
        return AmdVersions_NoLibrary;
    }
    AmdVersionsResult result = AmdVersions_LibraryFailed;
    if (!library.adlHasEntryPoint("ADL_Main_Control_Create") ||
        !library.adlHasEntryPoint("ADL_Main_Control_Destroy") ||
        !library.adlHasEntryPoint("ADL_Graphics_Versions_Get"))
    {
        result = AmdVersions_MissingEntryPoint;
    }
    else if (library.ADL_Main_Control_Create(&adlAllocate, 1) == ADL_OK)
    {
        ADLVersionsInfo versions{};
        if (library.ADL_Graphics_Versions_Get(&versions) == ADL_OK)
        {
            // The library's texts need not be terminated: copy each within its 256 bytes.
            versions.strDriverVer[255] = 0;
            versions.strCatalystVersion[255] = 0;
            versions.strCatalystWebLink[255] = 0;
            copyBounded(driverVersion, versions.strDriverVer);
            copyBounded(catalystVersion, versions.strCatalystVersion);
            copyBounded(webLink, versions.strCatalystWebLink);
            result = AmdVersions_Ok;
        }
        library.ADL_Main_Control_Destroy();
    }
    library.adlUnload();
    return result;
}

bool getAmdGpuCount(DxVendorLibrary& library, uint32_t* count)
{
    const uint32_t found = library.osMajorVersion() > 5 ? countThroughKernelEscape(library)
                                                        : countThroughDisplayContext(library);
    *count = found > 0 ? found : 1;
    return found > 0;
}

void buildAmdXpEscapeInput(uint8_t (&input)[kAmdXpEscapeInputSize])
{
    // Only the first six words carry the request; the rest is cleared rather than left as
    // whatever the stack held.
    std::memset(input, 0, sizeof input);
    const uint32_t words[6] = {16, 0x400134, 0, 0, 64, 1};
    for (uint32_t i = 0; i < 6; ++i)
    {
        putWord(input, 4 * i, words[i]);
    }
}

void buildAmdKmtEscapeData(uint8_t (&data)[kAmdKmtEscapeDataSize])
{
    std::memset(data, 0, sizeof data);
    static const uint32_t kWords[][2] = {{0x00, 0x80}, {0x04, 0x10000}, {0x08, 0x03000003},
                                         {0x80, 0x50}, {0x84, 0x10},    {0x88, 0x400134},
                                         {0x8C, 0},    {0x90, 0},       {0x94, 0x40},
                                         {0x98, 1},    {0xD4, 0x140},   {0xD8, 0x140}};
    for (const auto& word : kWords)
    {
        putWord(data, word[0], word[1]);
    }
}

int32_t readDriverVersionPair(const char* text, int32_t& major, int32_t& minor)
{
    major = 0;
    minor = 0;
    if (!text)
    {
        return 0;
    }
    const int read = Qv::Support::ScanText(text, "%d.%d", &major, &minor);
    return read > 0 ? read : 0;
}

} // namespace km

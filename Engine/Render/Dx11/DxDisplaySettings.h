// The render device's settings, registered with the settings manager as "RenderDevice". The
// renderer holds a counted reference for its whole life and reads the fields live, so a change
// through the console or the options takes effect at the next point that reads it.
//
// Entry points: DxDisplaySettings, createDxDisplaySettings, addDxDisplaySettings.
#pragma once

#include "Engine/Core/Container/Array.h"
#include "Engine/Core/Container/String.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"

#include <cstdint>

namespace km
{

class SettingsManager;

KM_DECLARE_REFLECTION_MODULE(RenderDx11)

class DxDisplaySettings : public DataContainer
{
    KM_REFLECTED_CLASS(DxDisplaySettings)
public:
    // The recommended NVIDIA driver, version times 100.
    uint32_t NvidiaMinDriverVersion = 18585;
    // Negative: the output that holds the window.
    int32_t FullscreenOutputIndex = -1;
    // 0 in width or height: the registry desktop size of the first output listed.
    uint32_t FullscreenWidth = 0;
    // The recommended AMD Catalyst version, "major.minor".
    CString AmdMinDriverVersion{"11.6"};
    uint32_t FullscreenHeight = 0;
    // Debug-layer message ids that never break.
    Array<uint32_t> DebugBreakIgnoredIDs;
    // Frames the CPU may run ahead of the GPU (capped at 5; 0 switches the limit off).
    uint32_t RenderAheadLimit = 2;
    uint32_t FullscreenRefreshRate = 0;
    // A negative value forces its absolute value even with vertical sync off.
    int32_t PresentInterval = 1;
    bool CreateMinimalWindow = false;
    // Adds feature level 10.1 to the request list, as Dx10Dot1Enable does.
    bool Dx10PlusEnable = true;
    bool Dx11Enable = true;
    bool DebugBreakOnInfoEnable = false;
    bool Dx10Dot0Enable = false;
    bool Dx10Dot1Enable = true;
    // False creates the device without the driver's internal threading optimisations.
    bool DriverInternalThreadingEnable = true;
    bool RefDriverEnable = false;
    bool WarpDriverEnable = false;
    bool DebugBreakOnErrorEnable = false;
    // Creates the device with the debug layer.
    bool DebugInfoEnable = false;
    bool DebugBreakOnWarningEnable = false;
    bool VSyncEnable = true;
    bool TripleBufferingEnable = true;
    bool FullscreenModeEnable = true;
    // The NVIDIA device creation path and stereo.
    bool NvApiEnable = true;
    bool NvPerfHudEnable = false;
    bool NvStereoEnable = false;
    // The driver version warnings show only when set.
    bool MinDriverRequired = true;
    // No swap chain, no presentation, full screen forced off.
    bool NullDriverEnable = false;
    bool Fullscreen = false;
    bool MultiGpuValidationEnable = false;
};

// A new settings object with the defaults above (reference count 0).
DxDisplaySettings* createDxDisplaySettings();
// Creates the settings and registers them as "RenderDevice"; answers the registered object
// (the one already registered under that name, if any).
DxDisplaySettings* addDxDisplaySettings(SettingsManager& manager);

} // namespace km

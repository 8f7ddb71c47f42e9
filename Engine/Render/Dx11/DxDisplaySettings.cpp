// The reflection of the render device's settings and their registration.
#include "Engine/Render/Dx11/DxDisplaySettings.h"

#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Core/Settings/Runtime/SettingsManager.h"

namespace km
{

KM_REFLECTION_MODULE(RenderDx11)

#define KM_DX_DISPLAY_SETTINGS_FIELDS                                                              \
    KM_FIELD(NvidiaMinDriverVersion, "NvidiaMinDriverVersion")                                     \
    KM_FIELD(FullscreenOutputIndex, "FullscreenOutputIndex")                                       \
    KM_FIELD(FullscreenWidth, "FullscreenWidth")                                                   \
    KM_FIELD(AmdMinDriverVersion, "AmdMinDriverVersion")                                           \
    KM_FIELD(FullscreenHeight, "FullscreenHeight")                                                 \
    KM_FIELD(DebugBreakIgnoredIDs, "DebugBreakIgnoredIDs")                                         \
    KM_FIELD(RenderAheadLimit, "RenderAheadLimit")                                                 \
    KM_FIELD(FullscreenRefreshRate, "FullscreenRefreshRate")                                       \
    KM_FIELD(PresentInterval, "PresentInterval")                                                   \
    KM_FIELD(CreateMinimalWindow, "CreateMinimalWindow")                                           \
    KM_FIELD(Dx10PlusEnable, "Dx10PlusEnable")                                                     \
    KM_FIELD(Dx11Enable, "Dx11Enable")                                                             \
    KM_FIELD(DebugBreakOnInfoEnable, "DebugBreakOnInfoEnable")                                     \
    KM_FIELD(Dx10Dot0Enable, "Dx10Dot0Enable")                                                     \
    KM_FIELD(Dx10Dot1Enable, "Dx10Dot1Enable")                                                     \
    KM_FIELD(DriverInternalThreadingEnable, "DriverInternalThreadingEnable")                       \
    KM_FIELD(RefDriverEnable, "RefDriverEnable")                                                   \
    KM_FIELD(WarpDriverEnable, "WarpDriverEnable")                                                 \
    KM_FIELD(DebugBreakOnErrorEnable, "DebugBreakOnErrorEnable")                                   \
    KM_FIELD(DebugInfoEnable, "DebugInfoEnable")                                                   \
    KM_FIELD(DebugBreakOnWarningEnable, "DebugBreakOnWarningEnable")                               \
    KM_FIELD(VSyncEnable, "VSyncEnable")                                                           \
    KM_FIELD(TripleBufferingEnable, "TripleBufferingEnable")                                       \
    KM_FIELD(FullscreenModeEnable, "FullscreenModeEnable")                                         \
    KM_FIELD(NvApiEnable, "NvApiEnable")                                                           \
    KM_FIELD(NvPerfHudEnable, "NvPerfHudEnable")                                                   \
    KM_FIELD(NvStereoEnable, "NvStereoEnable")                                                     \
    KM_FIELD(MinDriverRequired, "MinDriverRequired")                                               \
    KM_FIELD(NullDriverEnable, "NullDriverEnable")                                                 \
    KM_FIELD(Fullscreen, "Fullscreen")                                                             \
    KM_FIELD(MultiGpuValidationEnable, "MultiGpuValidationEnable")

KM_CLASS(DxDisplaySettings, DataContainer, RenderDx11, KM_DX_DISPLAY_SETTINGS_FIELDS)

#undef KM_DX_DISPLAY_SETTINGS_FIELDS

DxDisplaySettings* createDxDisplaySettings()
{
    TypeInfo::initializeAll();
    return static_cast<DxDisplaySettings*>(
        DxDisplaySettings::s_typeInfo.createInstance(true, false, nullptr, nullptr));
}

DxDisplaySettings* addDxDisplaySettings(SettingsManager& manager)
{
    return static_cast<DxDisplaySettings*>(
        manager.addSettings("RenderDevice", createDxDisplaySettings()));
}

} // namespace km

#include "Engine/Game/Application/ShellSettings.h"

#include "Engine/Core/Settings/Runtime/SettingsManager.h"

namespace km
{

KM_ENUM(UISystemType, GameApplication, KM_ENUM_VALUE(UISystem_None) KM_ENUM_VALUE(UISystem_Flow))

KM_CLASS(WindowSettings, DataContainer, GameApplication,
         KM_FIELD(PosX, "PosX") KM_FIELD(PosY, "PosY") KM_FIELD(Width, "Width")
             KM_FIELD(Height, "Height") KM_FIELD(FullscreenAutoSize, "FullscreenAutoSize")
                 KM_FIELD(HibernateOnClose, "HibernateOnClose") KM_FIELD(Hidden, "Hidden")
                     KM_FIELD(Minimized, "Minimized"))
KM_CLASS(UISettings, DataContainer, GameApplication, KM_FIELD(System, "System"))
#define KM_GAME_RENDER_SETTINGS_FIELDS                                                             \
    KM_FIELD(Enable, "Enable")                                                                     \
    KM_FIELD(DrawFps, "DrawFps")                                                                   \
    KM_FIELD(JobEnable, "JobEnable")                                                               \
    KM_FIELD(BuildJobSyncEnable, "BuildJobSyncEnable")                                             \
    KM_FIELD(InactiveSkipFrameCount, "InactiveSkipFrameCount")                                     \
    KM_FIELD(ForceVSyncEnable, "ForceVSyncEnable")                                                 \
    KM_FIELD(InitialClearEnable, "InitialClearEnable")                                             \
    KM_FIELD(PerfOverlayEnable, "PerfOverlayEnable")                                               \
    KM_FIELD(PerfOverlayVisible, "PerfOverlayVisible")                                             \
    KM_FIELD(PerfOverlayLatestFrameTimeEnable, "PerfOverlayLatestFrameTimeEnable")                 \
    KM_FIELD(DebugRendererEnable, "DebugRendererEnable")                                           \
    KM_FIELD(EntityRenderEnable, "EntityRenderEnable")                                             \
    KM_FIELD(FadeWaitingEnable, "FadeWaitingEnable")                                               \
    KM_FIELD(FadeEnable, "FadeEnable")                                                             \
    KM_FIELD(ForceFov, "ForceFov")                                                                 \
    KM_FIELD(ForceRenderShiftEnabled, "ForceRenderShiftEnabled")                                   \
    KM_FIELD(ForceRenderShiftX, "ForceRenderShiftX")                                               \
    KM_FIELD(ForceRenderShiftY, "ForceRenderShiftY")                                               \
    KM_FIELD(ForceRoll, "ForceRoll")                                                               \
    KM_FIELD(ForceOrthoViewEnable, "ForceOrthoViewEnable")                                         \
    KM_FIELD(ForceOrthoViewSize, "ForceOrthoViewSize")                                             \
    KM_FIELD(ForceSquareOrthoView, "ForceSquareOrthoView")                                         \
    KM_FIELD(ForceBlurAmount, "ForceBlurAmount")                                                   \
    KM_FIELD(ForceWorldFadeAmount, "ForceWorldFadeAmount")

KM_CLASS(GameRenderSettings, SystemSettings, GameApplication, KM_GAME_RENDER_SETTINGS_FIELDS)

#undef KM_GAME_RENDER_SETTINGS_FIELDS

namespace
{
template <class T> T& registeredOrDefault()
{
    if (T* registered = getSettingsManager().findByType<T>())
        return *registered;
    static T s_default;
    return s_default;
}
} // namespace

WindowSettings& shellWindowSettings()
{
    return registeredOrDefault<WindowSettings>();
}

DxDisplaySettings& shellDisplaySettings()
{
    return registeredOrDefault<DxDisplaySettings>();
}

UISettings& shellUISettings()
{
    return registeredOrDefault<UISettings>();
}

GameRenderSettings& shellRenderSettings()
{
    return registeredOrDefault<GameRenderSettings>();
}

} // namespace km

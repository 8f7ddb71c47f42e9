// The settings objects the shell reads: the main window's (WindowSettings), the display's
// full-screen size (the render device's DxDisplaySettings), the UI system in use (UISettings) and
// whether rendering runs (GameRenderSettings). Each is looked up once through the settings manager;
// until the game registers one, the shell uses a process-wide default object of the type.
#pragma once

#include "Engine/Core/Reflection/ReflectionMacros.h"
#include "Engine/Core/Settings/Runtime/SystemSettings.h"
#include "Engine/Render/Dx11/DxDisplaySettings.h"

#include <cstdint>

namespace km
{

KM_DECLARE_REFLECTION_MODULE(GameApplication)

class WindowSettings : public DataContainer
{
    KM_REFLECTED_CLASS(WindowSettings)
public:
    int32_t PosX = 0;
    int32_t PosY = 0;
    uint32_t Width = 0;  // 0: 1280
    uint32_t Height = 0; // 0: 720
    bool FullscreenAutoSize = false;
    bool HibernateOnClose = false;
    bool Hidden = false;
    bool Minimized = false;
};

enum UISystemType : int32_t
{
    UISystem_None = 0,
    UISystem_Flow = 1,
};
KM_DECLARE_REFLECTED_ENUM(UISystemType)

class UISettings : public DataContainer
{
    KM_REFLECTED_CLASS(UISettings)
public:
    UISystemType System = UISystem_Flow;
};

// The "Render" settings: the shell reads Enable; the game renderer reads the rest.
class GameRenderSettings : public SystemSettings
{
    KM_REFLECTED_CLASS(GameRenderSettings)
public:
    bool Enable = true;
    bool DrawFps = true;
    // The game renderer: dispatch in a "renderDispatch" job; the client waits on "buildJobs"
    // (else "syncJobs").
    bool JobEnable = true;
    bool BuildJobSyncEnable = false;
    // In the background, render every n-th frame (0: every frame).
    uint32_t InactiveSkipFrameCount = 0;
    bool ForceVSyncEnable = false;
    bool InitialClearEnable = false;
    bool PerfOverlayEnable = false;
    bool PerfOverlayVisible = false;
    bool PerfOverlayLatestFrameTimeEnable = false;
    bool DebugRendererEnable = true;
    bool EntityRenderEnable = true;
    bool FadeWaitingEnable = false;
    bool FadeEnable = true;
    // View overrides: -1 (or off) leaves the view's own value.
    float ForceFov = -1.0f; // degrees
    bool ForceRenderShiftEnabled = false;
    float ForceRenderShiftX = 0.0f;
    float ForceRenderShiftY = 0.0f;
    float ForceRoll = 0.0f; // degrees
    bool ForceOrthoViewEnable = false;
    float ForceOrthoViewSize = 100.0f;
    bool ForceSquareOrthoView = false;
    float ForceBlurAmount = -1.0f;
    float ForceWorldFadeAmount = -1.0f;
};

// The registered object of the type, else the shell's default object of it.
WindowSettings& shellWindowSettings();
DxDisplaySettings& shellDisplaySettings();
UISettings& shellUISettings();
GameRenderSettings& shellRenderSettings();

} // namespace km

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

class GameRenderSettings : public SystemSettings
{
    KM_REFLECTED_CLASS(GameRenderSettings)
public:
    bool Enable = true;
    bool DrawFps = true;
};

// The registered object of the type, else the shell's default object of it.
WindowSettings& shellWindowSettings();
DxDisplaySettings& shellDisplaySettings();
UISettings& shellUISettings();
GameRenderSettings& shellRenderSettings();

} // namespace km

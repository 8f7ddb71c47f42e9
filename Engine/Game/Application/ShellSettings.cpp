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
KM_CLASS(GameRenderSettings, SystemSettings, GameApplication,
         KM_FIELD(Enable, "Enable") KM_FIELD(DrawFps, "DrawFps"))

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

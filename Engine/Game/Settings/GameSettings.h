// The game-wide settings objects. GameSettings holds what this process's game reads (loaded from
// the "Game" settings system); SyncedGameSettings holds what the server hands to every client so
// both realms decide alike. Code looks either up through the settings manager on first use.
#pragma once

#include "Engine/Core/Reflection/ReflectionMacros.h"
#include "Engine/Core/Settings/Runtime/SystemSettings.h"

#include <cstdint>

namespace km
{

KM_DECLARE_REFLECTION_MODULE(GameSettingsTypes)

// The platform the game's content and logic are made for.
enum GamePlatform : int32_t
{
    GamePlatform_Ps3 = 0,
    GamePlatform_Win32 = 1,
    GamePlatform_Xenon = 2,
    GamePlatform_Any = 3,
    GamePlatform_Invalid = 4,
    GamePlatform_Count = 5,
};
KM_DECLARE_REFLECTED_ENUM(GamePlatform)

class GameSettings : public DataContainer
{
    KM_REFLECTED_CLASS(GameSettings)
public:
    float TimeToWaitForQuitTaskCompletion = 10.0f;
    // One cycle of weapon slots instead of an even and an odd row.
    bool UseSingleWeaponSelector = false;
    bool DisableDestructionAndDamage = false;
    GamePlatform Platform = GamePlatform_Win32;
};

class SyncedGameSettings : public SystemSettings
{
    KM_REFLECTED_CLASS(SyncedGameSettings)
public:
    uint32_t DifficultyIndex = 0;
};

// The registered objects, looked up on first use and kept; null while none is registered (the
// lookup is retried on the next call until one is).
const GameSettings* findGameSettings();
const SyncedGameSettings* findSyncedGameSettings();

} // namespace km

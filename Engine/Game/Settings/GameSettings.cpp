#include "Engine/Game/Settings/GameSettings.h"

#include "Engine/Core/Settings/Runtime/SettingsManager.h"

#include <atomic>

namespace km
{

KM_REFLECTION_MODULE(GameSettingsTypes)

KM_ENUM(GamePlatform, GameSettingsTypes,
        KM_ENUM_VALUE(GamePlatform_Ps3) KM_ENUM_VALUE(GamePlatform_Win32)
            KM_ENUM_VALUE(GamePlatform_Xenon) KM_ENUM_VALUE(GamePlatform_Any)
                KM_ENUM_VALUE(GamePlatform_Invalid) KM_ENUM_VALUE(GamePlatform_Count))

KM_CLASS(GameSettings, DataContainer, GameSettingsTypes,
         KM_FIELD(TimeToWaitForQuitTaskCompletion, "TimeToWaitForQuitTaskCompletion")
             KM_FIELD(UseSingleWeaponSelector, "UseSingleWeaponSelector")
                 KM_FIELD(DisableDestructionAndDamage, "DisableDestructionAndDamage")
                     KM_FIELD(Platform, "Platform"))

KM_CLASS(SyncedGameSettings, SystemSettings, GameSettingsTypes,
         KM_FIELD(DifficultyIndex, "DifficultyIndex"))

namespace
{
template <class T> const T* findCached(std::atomic<const T*>& cache)
{
    const T* found = cache.load(std::memory_order_acquire);
    if (found == nullptr)
    {
        found = getSettingsManager().findByType<T>();
        cache.store(found, std::memory_order_release);
    }
    return found;
}

std::atomic<const GameSettings*> s_gameSettings{nullptr};
std::atomic<const SyncedGameSettings*> s_syncedGameSettings{nullptr};
} // namespace

const GameSettings* findGameSettings()
{
    return findCached(s_gameSettings);
}

const SyncedGameSettings* findSyncedGameSettings()
{
    return findCached(s_syncedGameSettings);
}

} // namespace km

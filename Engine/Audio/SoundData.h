// The sound data the client reads: the sound settings, the assets a sound, a mixer or an HDR
// setting is made from, and the sound states of a level. Read-only once loaded.
#pragma once

#include "Engine/Core/Container/Array.h"
#include "Engine/Core/Container/String.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"

#include <cstdint>

namespace km
{

KM_DECLARE_REFLECTION_MODULE(Audio)

// The "Sound" settings: whether sound runs and the audio-system asset it is made from.
class SoundSettings : public DataContainer
{
    KM_REFLECTED_CLASS(SoundSettings)
public:
    bool Enable = true;
    CString AudioSystemUri;
};

// An asset of the sound system; its name identifies it.
class SoundDataAsset : public DataContainer
{
    KM_REFLECTED_CLASS(SoundDataAsset)
public:
    CString Name;
};

class AudioSystemAsset : public SoundDataAsset
{
    KM_REFLECTED_CLASS(AudioSystemAsset)
};

class SoundAsset : public SoundDataAsset
{
    KM_REFLECTED_CLASS(SoundAsset)
};

class MixerAsset : public SoundDataAsset
{
    KM_REFLECTED_CLASS(MixerAsset)
};

class HdrSetting : public SoundDataAsset
{
    KM_REFLECTED_CLASS(HdrSetting)
};

class SoundState : public DataContainer
{
    KM_REFLECTED_CLASS(SoundState)
public:
    CString Name;
    float LpCutoffFrequency = 24000.0f; // Hz
    float Duration = 0.0f;              // seconds; 0 = until exited
    float FadeInTime = 0.0f;
    float FadeOutTime = 0.0f;
    RefPtr<SoundAsset> BypassSound;
    RefPtr<km::HdrSetting> HdrSetting;
    RefPtr<MixerAsset> Mixer;
    bool FadeSound = false;
};

class SoundStateSettingsAsset : public SoundDataAsset
{
    KM_REFLECTED_CLASS(SoundStateSettingsAsset)
public:
    RefArray<SoundState> SoundStates;
};

} // namespace km

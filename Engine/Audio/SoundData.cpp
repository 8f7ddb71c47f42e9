// Reflection of the sound data.
#include "Engine/Audio/SoundData.h"

namespace km
{

KM_REFLECTION_MODULE(Audio)

KM_CLASS(SoundSettings, DataContainer, Audio,
         KM_FIELD(Enable, "Enable") KM_FIELD(AudioSystemUri, "AudioSystemUri"))
KM_CLASS(SoundDataAsset, DataContainer, Audio, KM_FIELD(Name, "Name"))
KM_CLASS(AudioSystemAsset, SoundDataAsset, Audio)
KM_CLASS(SoundAsset, SoundDataAsset, Audio)
KM_CLASS(MixerAsset, SoundDataAsset, Audio)
KM_CLASS(HdrSetting, SoundDataAsset, Audio)
KM_CLASS(SoundState, DataContainer, Audio,
         KM_FIELD(Name, "Name") KM_FIELD(LpCutoffFrequency, "LpCutoffFrequency")
             KM_FIELD(Duration, "Duration") KM_FIELD(FadeInTime, "FadeInTime")
                 KM_FIELD(FadeOutTime, "FadeOutTime") KM_FIELD(BypassSound, "BypassSound")
                     KM_FIELD(HdrSetting, "HdrSetting") KM_FIELD(Mixer, "Mixer")
                         KM_FIELD(FadeSound, "FadeSound"))
KM_CLASS(SoundStateSettingsAsset, SoundDataAsset, Audio, KM_FIELD(SoundStates, "SoundStates"))

} // namespace km

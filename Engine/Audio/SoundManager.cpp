// The process's SoundManager, its factory, and the stand-in.
#include "Engine/Audio/SoundManager.h"

#include "Engine/Audio/NullSoundManager.h"

namespace km
{

namespace
{

SoundSystemFactory s_factory = nullptr;
SoundManager* s_manager = nullptr;

} // namespace

uint32_t soundOutputSampleRate(int32_t performance)
{
    return performance <= 0 ? 32000u : 48000u;
}

uint32_t soundSpeakerLayout(int32_t surround)
{
    return surround <= 0 ? 1u : 3u;
}

void NullSoundManager::setAudioSettings(int32_t performance, int32_t surround)
{
    m_sampleRate = soundOutputSampleRate(performance);
    m_speakerLayout = soundSpeakerLayout(surround);
}

void setSoundSystemFactory(SoundSystemFactory factory)
{
    s_factory = factory;
}

SoundManager* createSoundSystem(const AudioSystemAsset* asset, void* context)
{
    destroySoundSystem();
    s_manager = s_factory ? s_factory(asset, context) : new NullSoundManager;
    return s_manager;
}

void destroySoundSystem()
{
    delete s_manager;
    s_manager = nullptr;
}

SoundManager* soundManager()
{
    return s_manager;
}

} // namespace km

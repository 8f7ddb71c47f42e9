// The sound system's stand-in until the sound runtime exists: it keeps the output settings and
// the pause flag, creates no voices and pushes no mixers.
#pragma once

#include "Engine/Audio/SoundManager.h"

namespace km
{

class NullSoundManager final : public SoundManager
{
public:
    void setParameter(uint32_t, float) override {}
    void postEvent(uint32_t) override {}
    SoundHandle* createSound(const SoundAsset*) override { return nullptr; }
    void setHdrSetting(const HdrSetting*) override {}
    uint32_t pushMixer(const MixerAsset*) override { return 0; }
    void popMixer(uint32_t) override {}
    void setPaused(bool paused) override { m_paused = paused; }
    void setAudioSettings(int32_t performance, int32_t surround) override;
    void* getListener() override { return nullptr; }
    void setLevelSoundQuery(LevelSoundQuery*) override {}
    void setHudMessageSink(HudMessageSink*) override {}
    void addRequestHandler(SoundRequestHandler*) override {}
    void setLevel(void*) override {}
    void stopLevelVoices() override {}
    void releaseLevelVoices() override {}
    void unloadLevelBanks(uint32_t) override {}
    void resetLevelMixers(uint32_t) override {}

    bool isPaused() const { return m_paused; }
    uint32_t sampleRate() const { return m_sampleRate; }
    uint32_t speakerLayout() const { return m_speakerLayout; }

private:
    bool m_paused = false;
    uint32_t m_sampleRate = 48000;
    uint32_t m_speakerLayout = 3;
};

} // namespace km

// A sound manager that records what it is asked: parameters, events, HDR settings, mixers,
// pause, output settings, call-back interfaces and the level-end calls; its voices record their
// starts, stops, volumes and release.
#pragma once

#include "Engine/Audio/SoundManager.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace km::test
{

class FakeSound final : public SoundHandle
{
public:
    void start() override
    {
        ++starts;
        playing = true;
    }
    void stop() override
    {
        ++stops;
        playing = false;
    }
    bool isPlaying() const override { return playing; }
    void setVolumeDb(float decibels) override { volumes.push_back(decibels); }
    void release() override { ++releases; }

    int starts = 0;
    int stops = 0;
    int releases = 0;
    bool playing = false;
    std::vector<float> volumes;
};

class FakeSoundManager final : public SoundManager
{
public:
    void setParameter(uint32_t nameHash, float value) override
    {
        parameters.emplace_back(nameHash, value);
    }
    void postEvent(uint32_t nameHash) override { events.push_back(nameHash); }
    SoundHandle* createSound(const SoundAsset* asset) override
    {
        if (!asset)
            return nullptr;
        sounds.push_back(std::make_unique<FakeSound>());
        return sounds.back().get();
    }
    void setHdrSetting(const HdrSetting* setting) override { hdr.push_back(setting); }
    uint32_t pushMixer(const MixerAsset*) override
    {
        pushed.push_back(++nextMixer);
        return nextMixer;
    }
    void popMixer(uint32_t handle) override { popped.push_back(handle); }
    void setPaused(bool value) override { paused.push_back(value); }
    void setAudioSettings(int32_t performance, int32_t surround) override
    {
        audioSettings.emplace_back(performance, surround);
    }
    void* getListener() override { return &listener; }
    void setLevelSoundQuery(LevelSoundQuery* value) override { query = value; }
    void setHudMessageSink(HudMessageSink* value) override { sink = value; }
    void addRequestHandler(SoundRequestHandler* value) override { handler = value; }
    void setLevel(void* level) override { calls.push_back(level ? "setLevel" : "setLevel(null)"); }
    void stopLevelVoices() override { calls.push_back("stopLevelVoices"); }
    void releaseLevelVoices() override { calls.push_back("releaseLevelVoices"); }
    void unloadLevelBanks(uint32_t flags) override
    {
        calls.push_back("unloadLevelBanks(" + std::to_string(flags) + ")");
    }
    void resetLevelMixers(uint32_t flags) override
    {
        calls.push_back("resetLevelMixers(" + std::to_string(flags) + ")");
    }

    // The last value set for a parameter, or -1.
    float lastParameter(uint32_t hash) const
    {
        for (auto it = parameters.rbegin(); it != parameters.rend(); ++it)
            if (it->first == hash)
                return it->second;
        return -1.0f;
    }
    FakeSound* sound(size_t i) const { return sounds[i].get(); }

    std::vector<std::pair<uint32_t, float>> parameters;
    std::vector<uint32_t> events;
    std::vector<const HdrSetting*> hdr;
    std::vector<uint32_t> pushed;
    std::vector<uint32_t> popped;
    std::vector<bool> paused;
    std::vector<std::pair<int32_t, int32_t>> audioSettings;
    std::vector<std::string> calls;
    std::vector<std::unique_ptr<FakeSound>> sounds;
    LevelSoundQuery* query = nullptr;
    HudMessageSink* sink = nullptr;
    SoundRequestHandler* handler = nullptr;
    int listener = 0;
    uint32_t nextMixer = 0;
};

} // namespace km::test

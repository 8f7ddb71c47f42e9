// The sound system as the client sees it: the SoundManager (parameters and events of the sound
// graphs, voices, mixers, HDR, pause and output settings), the voices it creates, and the three
// interfaces through which it calls back into the client (level-sound rays, HUD messages, bundle
// requests).
//
// One SoundManager exists per process while sound runs: createSoundSystem makes it through the
// installed factory (NullSoundManager when none is installed) and destroySoundSystem ends it.
// Callers check soundManager() first: sound is optional. Game loop thread only.
#pragma once

#include "Engine/Core/Math/MathTypes.h"

#include <cstdint>

namespace km
{

class AudioSystemAsset;
class HdrSetting;
class MixerAsset;
class SoundAsset;

// A voice of the sound system. release destroys it; the handle is gone afterwards.
class SoundHandle
{
public:
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
    virtual void setVolumeDb(float decibels) = 0;
    virtual void release() = 0;

protected:
    ~SoundHandle() = default;
};

// Level geometry the sound system casts rays into (occlusion, reflections).
class LevelSoundQuery
{
public:
    virtual bool isReady() = 0;
    // Starts an asynchronous ray; the handle is null when none could be started.
    virtual void* castLevelSoundRay(const Vec4& from, const Vec4& to, uint32_t flags,
                                    uint64_t userValue) = 0;
    // The ray's result: true with the hit distance (0-1 along the ray) when it hit.
    virtual bool collectRayResult(void* ray, float* hitFraction) = 0;

protected:
    ~LevelSoundQuery() = default;
};

class HudMessageSink
{
public:
    virtual void showMessage(const char* text) = 0;

protected:
    ~HudMessageSink() = default;
};

// Bundle requests of the sound system, carried out by the client.
class SoundRequestHandler
{
public:
    virtual void requestLoadBundle(const char* bundle) = 0;
    virtual void requestUnloadBundle(const char* bundle) = 0;
    virtual void requestLoadBundleIntoLevel(const char* bundle) = 0;
    // The text registered for an id, or null.
    virtual const char* nameForId(uint32_t id) = 0;

protected:
    ~SoundRequestHandler() = default;
};

class SoundManager
{
public:
    virtual ~SoundManager() = default;

    // The sound graphs' global parameters and events, by name hash.
    virtual void setParameter(uint32_t nameHash, float value) = 0;
    virtual void postEvent(uint32_t nameHash) = 0;
    // A new voice, or null.
    virtual SoundHandle* createSound(const SoundAsset* asset) = 0;
    // Null: no HDR setting.
    virtual void setHdrSetting(const HdrSetting* setting) = 0;
    // A handle for popMixer; 0 when the mixer could not be pushed.
    virtual uint32_t pushMixer(const MixerAsset* mixer) = 0;
    virtual void popMixer(uint32_t handle) = 0;
    virtual void setPaused(bool paused) = 0;
    // Indices into the output tables: performance 0 = 32000 Hz, 1 = 48000 Hz; surround 0 =
    // speaker layout 1, 1 = layout 3. A change fades the output out and back in.
    virtual void setAudioSettings(int32_t performance, int32_t surround) = 0;
    // The current listener object, or null.
    virtual void* getListener() = 0;

    virtual void setLevelSoundQuery(LevelSoundQuery* query) = 0;
    virtual void setHudMessageSink(HudMessageSink* sink) = 0;
    virtual void addRequestHandler(SoundRequestHandler* handler) = 0;

    // The level-end sequence, in this order: forget the level, stop its voices, release them,
    // unload its banks, reset the level's mixers.
    virtual void setLevel(void* level) = 0;
    virtual void stopLevelVoices() = 0;
    virtual void releaseLevelVoices() = 0;
    virtual void unloadLevelBanks(uint32_t flags) = 0;
    virtual void resetLevelMixers(uint32_t flags) = 0;
};

// Makes the SoundManager of a sound system from its asset; context is the client's sound
// settings context, passed through.
using SoundSystemFactory = SoundManager* (*)(const AudioSystemAsset* asset, void* context);

// The factory createSoundSystem uses from now on (null: NullSoundManager).
void setSoundSystemFactory(SoundSystemFactory factory);
// Creates the process's SoundManager (destroying an earlier one) and answers it, or null when
// the factory made none.
SoundManager* createSoundSystem(const AudioSystemAsset* asset, void* context);
void destroySoundSystem();
// The process's SoundManager, or null while there is no sound.
SoundManager* soundManager();

// The output sample rate and speaker-layout code of the settings indices (clamped to the
// tables).
uint32_t soundOutputSampleRate(int32_t performance);
uint32_t soundSpeakerLayout(int32_t surround);

} // namespace km

// The sound state stack: the level's named sound states (SoundStateSettingsAsset) turned into
// audible effects. While a state is active it pulls the global low-pass cutoff (a sound-graph
// parameter, 24000 Hz = open) towards its LpCutoffFrequency, may switch the HDR setting, push a
// mixer and play a bypass sound that follows its fade.
//
// One entry per state of the current settings, in SoundStates order; the active set holds the
// entered entries ordered by address. reset rebuilds everything; update advances every active
// entry once per sound frame and takes finished ones out of the set (they stay in the entries
// and can be entered again). Game loop thread only; every call is a no-op without a
// SoundManager.
#pragma once

#include "Engine/Audio/SoundData.h"
#include "External/Qv/qvstl/Set.h"
#include "External/Qv/qvstl/Vector.h"

#include <cstdint>

namespace km
{

class SoundHandle;
class SoundManager;

// The fade times are divided by with this floor, so a state without fades switches at once.
constexpr float kSoundStateMinFadeTime = 0.000001f;
constexpr float kSoundStateOpenCutoff = 24000.0f;

class SoundStateStack
{
public:
    struct Entry
    {
        const SoundState* state = nullptr;
        SoundHandle* bypassSound = nullptr;
        uint32_t mixerHandle = 0;
        float cutoff = kSoundStateOpenCutoff; // Hz
        float rate = 0.0f;                    // Hz per second
        float timer = 0.0f;                   // seconds since entered
        bool exiting = false;
    };

    // The name hash of the sound graphs' global low-pass cutoff parameter.
    static constexpr uint32_t kLowPassParameterHash = 0xd57ea62du;

    explicit SoundStateStack(SoundManager* manager);
    ~SoundStateStack();
    SoundStateStack(const SoundStateStack&) = delete;
    SoundStateStack& operator=(const SoundStateStack&) = delete;

    // Rebuilds the entries from settings (null: none) and reopens the cutoff.
    void reset(const SoundStateSettingsAsset* settings);
    // The first entry whose state's Name equals name exactly, or null.
    Entry* findState(const char* name) const;
    // Enters the state of entry (nothing for null or without settings); entering an active
    // state again restarts its fade-in rate and its mixer.
    void enterState(Entry* entry);
    // Starts the fade-out of the state of that name; nothing when it is missing or already
    // leaving.
    void exitState(const char* name);
    void update(float dt);

    // Advances one entry by dt and answers min(lowest, its cutoff); finished is set when its
    // fade-out has ended (the entry is then reset to inactive).
    static float tick(Entry& entry, float dt, float lowest, bool* finished);

    bool isActive(const Entry* entry) const;
    uint32_t entryCount() const { return uint32_t(m_entries.size()); }
    uint32_t activeCount() const { return uint32_t(m_active.size()); }
    const HdrSetting* defaultHdr() const { return m_defaultHdr.get(); }

private:
    void releaseEntries();

    SoundManager* m_manager;
    qvstl::fixed_vector<Entry*, 3> m_entries;
    qvstl::fixed_set<Entry*, 3> m_active;
    // Held counted: the entries point into its states.
    RefPtr<SoundStateSettingsAsset> m_settings;
    RefPtr<HdrSetting> m_defaultHdr;
};

} // namespace km

// The sound state stack: entries, fades and the global low-pass cutoff.
#include "Engine/Game/Client/Sound/SoundStateStack.h"

#include "Engine/Audio/SoundManager.h"

#include <cstring>

namespace km
{

namespace
{

float atLeast(float value, float floor)
{
    return value > floor ? value : floor;
}

} // namespace

SoundStateStack::SoundStateStack(SoundManager* manager) : m_manager(manager) {}

SoundStateStack::~SoundStateStack()
{
    m_active.clear();
    releaseEntries();
}

void SoundStateStack::releaseEntries()
{
    for (Entry* entry : m_entries)
    {
        if (entry->bypassSound)
            entry->bypassSound->release();
        if (entry->mixerHandle && m_manager)
            m_manager->popMixer(entry->mixerHandle);
        delete entry;
    }
    m_entries.clear();
}

void SoundStateStack::reset(const SoundStateSettingsAsset* settings)
{
    releaseEntries();
    m_defaultHdr.reset();
    if (m_manager)
        m_manager->setHdrSetting(nullptr);
    m_active.clear();
    if (m_settings.get() != settings)
        m_settings.reset(const_cast<SoundStateSettingsAsset*>(settings));

    if (m_settings)
    {
        const RefArray<SoundState>& states = m_settings->SoundStates;
        for (uint32_t i = 0; i < states.size(); ++i)
        {
            if (!states[i])
                continue;
            Entry* entry = new Entry;
            entry->state = states[i];
            if (entry->state->BypassSound && m_manager)
                entry->bypassSound = m_manager->createSound(entry->state->BypassSound.get());
            m_entries.push_back(entry);
        }
    }
    if (const Entry* found = findState("Default"))
        if (found->state->HdrSetting)
        {
            m_defaultHdr = found->state->HdrSetting;
            if (m_manager)
                m_manager->setHdrSetting(m_defaultHdr.get());
        }
    if (m_manager)
        m_manager->setParameter(kLowPassParameterHash, kSoundStateOpenCutoff);
}

SoundStateStack::Entry* SoundStateStack::findState(const char* name) const
{
    if (!name)
        return nullptr;
    for (Entry* entry : m_entries)
        if (std::strcmp(entry->state->Name.c_str(), name) == 0)
            return entry;
    return nullptr;
}

bool SoundStateStack::isActive(const Entry* entry) const
{
    return m_active.find(const_cast<Entry*>(entry)) != m_active.end();
}

void SoundStateStack::enterState(Entry* entry)
{
    if (!entry || !m_settings)
        return;
    const SoundState& state = *entry->state;
    if (m_active.insert(entry).second)
    {
        if (entry->bypassSound)
            entry->bypassSound->start();
        if (state.HdrSetting && m_manager)
            m_manager->setHdrSetting(state.HdrSetting.get());
    }
    entry->rate = (state.LpCutoffFrequency - kSoundStateOpenCutoff) /
                  atLeast(state.FadeInTime, kSoundStateMinFadeTime);
    entry->exiting = false;
    if (state.Mixer && m_manager)
    {
        // Entered again while active: the earlier mixer comes off, or it would stay pushed
        // for ever (only the newer handle is kept).
        if (entry->mixerHandle)
            m_manager->popMixer(entry->mixerHandle);
        entry->mixerHandle = m_manager->pushMixer(state.Mixer.get());
    }
}

void SoundStateStack::exitState(const char* name)
{
    Entry* entry = findState(name);
    if (!entry || entry->exiting)
        return;
    const SoundState& state = *entry->state;
    entry->timer = state.FadeInTime + state.Duration;
    entry->rate = (kSoundStateOpenCutoff - state.LpCutoffFrequency) /
                  atLeast(state.FadeOutTime, kSoundStateMinFadeTime);
    entry->exiting = true;
    if (entry->mixerHandle)
    {
        if (m_manager)
            m_manager->popMixer(entry->mixerHandle);
        entry->mixerHandle = 0;
    }
}

float SoundStateStack::tick(Entry& entry, float dt, float lowest, bool* finished)
{
    const SoundState& state = *entry.state;
    *finished = false;
    entry.timer += dt;
    const float fadeIn = atLeast(state.FadeInTime, kSoundStateMinFadeTime);
    const float fadeOut = atLeast(state.FadeOutTime, kSoundStateMinFadeTime);
    const bool fadingOut =
        state.Duration != 0.0f ? entry.timer > state.Duration + fadeIn : entry.exiting;
    float level =
        fadingOut ? 1.0f - (entry.timer - state.Duration - fadeIn) / fadeOut : entry.timer / fadeIn;
    if (level < 0.0f)
        level = 0.0f;
    if (fadingOut)
        entry.rate = (kSoundStateOpenCutoff - state.LpCutoffFrequency) / fadeOut;
    float cutoff = entry.cutoff + entry.rate * dt;
    if (cutoff < state.LpCutoffFrequency)
        cutoff = state.LpCutoffFrequency;
    if (cutoff > kSoundStateOpenCutoff)
        cutoff = kSoundStateOpenCutoff;
    entry.cutoff = cutoff;
    if (fadingOut && entry.timer > fadeIn + state.Duration + fadeOut)
    {
        entry.timer = 0.0f;
        entry.exiting = false;
        if (entry.bypassSound)
            entry.bypassSound->stop();
        *finished = true;
    }
    if (entry.bypassSound && state.FadeSound)
        entry.bypassSound->setVolumeDb((1.0f - (level < 1.0f ? level : 1.0f)) * -60.0f);
    return cutoff < lowest ? cutoff : lowest;
}

void SoundStateStack::update(float dt)
{
    float lowest = 25000.0f;
    qvstl::fixed_vector<Entry*, 3> done;
    for (Entry* entry : m_active)
    {
        bool over = false;
        lowest = tick(*entry, dt, lowest, &over);
        if (over)
        {
            done.push_back(entry);
            if (m_manager)
                m_manager->setHdrSetting(m_defaultHdr.get());
        }
    }
    if (m_manager)
        m_manager->setParameter(kLowPassParameterHash,
                                lowest < kSoundStateOpenCutoff ? lowest : kSoundStateOpenCutoff);
    for (Entry* entry : done)
        m_active.erase(entry);
}

} // namespace km

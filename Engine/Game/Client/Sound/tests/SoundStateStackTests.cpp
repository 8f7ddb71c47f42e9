// The sound state stack: cutoff fades, HDR, mixers, bypass sounds and the fade-time floor.
#include "Engine/Game/Client/Sound/SoundStateStack.h"
#include "FakeSoundManager.h"

#include <gtest/gtest.h>

#include <cmath>

namespace km
{
namespace
{

constexpr uint32_t kCutoff = SoundStateStack::kLowPassParameterHash;

SoundState* addState(SoundStateSettingsAsset& settings, const char* name, float cutoff,
                     float fadeIn, float fadeOut, float duration = 0.0f)
{
    SoundState* state = new SoundState;
    state->Name.assign(name);
    state->LpCutoffFrequency = cutoff;
    state->FadeInTime = fadeIn;
    state->FadeOutTime = fadeOut;
    state->Duration = duration;
    settings.SoundStates.pushBack(state);
    return state;
}

struct StateStack : ::testing::Test
{
    StateStack() : settings(new SoundStateSettingsAsset) {}
    test::FakeSoundManager sound;
    RefPtr<SoundStateSettingsAsset> settings;
};

TEST_F(StateStack, EnteringLowersTheCutoffAtTheFadeInRate)
{
    addState(*settings, "Slow", 1000.0f, 2.0f, 1.0f);
    SoundStateStack stack(&sound);
    stack.reset(settings.get());
    EXPECT_EQ(sound.lastParameter(kCutoff), 24000.0f);
    stack.enterState(stack.findState("Slow"));
    stack.update(0.5f);
    EXPECT_FLOAT_EQ(sound.lastParameter(kCutoff), 24000.0f - 11500.0f * 0.5f);
    stack.update(1.0f);
    EXPECT_FLOAT_EQ(sound.lastParameter(kCutoff), 24000.0f - 11500.0f * 1.5f);
    stack.update(1.0f);
    EXPECT_FLOAT_EQ(sound.lastParameter(kCutoff), 1000.0f);
    stack.update(5.0f);
    EXPECT_FLOAT_EQ(sound.lastParameter(kCutoff), 1000.0f);
    EXPECT_EQ(stack.activeCount(), 1u);
}

TEST_F(StateStack, TheLowestActiveCutoffWinsAndNeverAbove24000)
{
    addState(*settings, "A", 8000.0f, 0.0f, 1.0f);
    addState(*settings, "B", 3000.0f, 0.0f, 1.0f);
    addState(*settings, "High", 30000.0f, 0.0f, 1.0f);
    SoundStateStack stack(&sound);
    stack.reset(settings.get());
    stack.enterState(stack.findState("High"));
    stack.update(0.1f);
    EXPECT_EQ(sound.lastParameter(kCutoff), 24000.0f);
    stack.enterState(stack.findState("A"));
    stack.enterState(stack.findState("B"));
    stack.update(0.1f);
    EXPECT_EQ(sound.lastParameter(kCutoff), 3000.0f);
    EXPECT_EQ(stack.findState("a"), nullptr); // names match exactly
    EXPECT_EQ(stack.findState("Missing"), nullptr);
}

TEST_F(StateStack, ExitingTwiceActsOnceAndTheStateFinishes)
{
    SoundState* state = addState(*settings, "Menu", 2000.0f, 1.0f, 2.0f);
    state->Mixer = new MixerAsset;
    SoundStateStack stack(&sound);
    stack.reset(settings.get());
    SoundStateStack::Entry* entry = stack.findState("Menu");
    stack.enterState(entry);
    stack.update(1.0f); // fully down
    EXPECT_FLOAT_EQ(sound.lastParameter(kCutoff), 2000.0f);
    stack.exitState("Menu");
    const float timerAfterExit = entry->timer;
    stack.exitState("Menu");
    EXPECT_EQ(entry->timer, timerAfterExit);
    EXPECT_EQ(sound.popped, (std::vector<uint32_t>{1}));
    EXPECT_EQ(entry->mixerHandle, 0u);
    stack.update(1.0f); // half way up: 11000 Hz per second
    EXPECT_FLOAT_EQ(sound.lastParameter(kCutoff), 13000.0f);
    EXPECT_TRUE(stack.isActive(entry));
    stack.update(1.5f);
    EXPECT_FALSE(stack.isActive(entry));
    EXPECT_EQ(sound.lastParameter(kCutoff), 24000.0f);
    EXPECT_FALSE(entry->exiting);
    EXPECT_EQ(entry->timer, 0.0f);
    // It can be entered again.
    stack.enterState(entry);
    EXPECT_TRUE(stack.isActive(entry));
}

TEST_F(StateStack, DurationFadesOutWithoutAnExit)
{
    addState(*settings, "Blast", 500.0f, 0.5f, 0.5f, 1.0f);
    SoundStateStack stack(&sound);
    stack.reset(settings.get());
    stack.enterState(stack.findState("Blast"));
    stack.update(0.5f);
    EXPECT_FLOAT_EQ(sound.lastParameter(kCutoff), 500.0f);
    stack.update(1.0f); // fade-in plus duration over: fading out from here
    stack.update(0.25f);
    EXPECT_GT(sound.lastParameter(kCutoff), 500.0f);
    stack.update(0.5f);
    EXPECT_EQ(stack.activeCount(), 0u);
}

TEST_F(StateStack, DefaultHdrAndStateHdr)
{
    SoundState* def = addState(*settings, "Default", 24000.0f, 1.0f, 1.0f);
    def->HdrSetting = new HdrSetting;
    SoundState* loud = addState(*settings, "Loud", 24000.0f, 1.0f, 0.5f);
    loud->HdrSetting = new HdrSetting;
    SoundStateStack stack(&sound);
    stack.reset(settings.get());
    ASSERT_EQ(sound.hdr.size(), 2u);
    EXPECT_EQ(sound.hdr[0], nullptr); // reset first clears
    EXPECT_EQ(sound.hdr[1], def->HdrSetting.get());
    EXPECT_EQ(stack.defaultHdr(), def->HdrSetting.get());
    stack.enterState(stack.findState("Loud"));
    EXPECT_EQ(sound.hdr.back(), loud->HdrSetting.get());
    stack.exitState("Loud");
    stack.update(2.0f);
    EXPECT_EQ(sound.hdr.back(), def->HdrSetting.get()); // back to the default when it ends
}

TEST_F(StateStack, BypassSoundFollowsTheFade)
{
    SoundState* state = addState(*settings, "Under", 1000.0f, 1.0f, 1.0f);
    state->BypassSound = new SoundAsset;
    state->FadeSound = true;
    SoundStateStack stack(&sound);
    stack.reset(settings.get());
    ASSERT_EQ(sound.sounds.size(), 1u);
    test::FakeSound& bypass = *sound.sound(0);
    stack.enterState(stack.findState("Under"));
    EXPECT_EQ(bypass.starts, 1);
    stack.update(0.5f);
    EXPECT_FLOAT_EQ(bypass.volumes.back(), -30.0f);
    stack.update(0.5f);
    EXPECT_FLOAT_EQ(bypass.volumes.back(), 0.0f);
    stack.exitState("Under");
    stack.update(0.5f);
    EXPECT_FLOAT_EQ(bypass.volumes.back(), -30.0f);
    stack.update(0.6f);
    EXPECT_EQ(bypass.stops, 1);
}

TEST_F(StateStack, ResetWhileActivePopsMixersReleasesSoundsAndReopens)
{
    SoundState* state = addState(*settings, "Menu", 1000.0f, 0.0f, 0.0f);
    state->Mixer = new MixerAsset;
    state->BypassSound = new SoundAsset;
    SoundStateStack stack(&sound);
    stack.reset(settings.get());
    stack.enterState(stack.findState("Menu"));
    stack.update(0.1f);
    EXPECT_EQ(sound.lastParameter(kCutoff), 1000.0f);
    stack.reset(nullptr);
    EXPECT_EQ(sound.popped, (std::vector<uint32_t>{1}));
    EXPECT_EQ(sound.sound(0)->releases, 1);
    EXPECT_EQ(sound.lastParameter(kCutoff), 24000.0f);
    EXPECT_EQ(stack.entryCount(), 0u);
    EXPECT_EQ(stack.activeCount(), 0u);
    // Without settings entering does nothing.
    stack.enterState(nullptr);
    stack.update(0.1f);
    EXPECT_EQ(sound.lastParameter(kCutoff), 24000.0f);
}

// Fade times of 0 must not divide by zero: no NaN reaches the sound graphs.
TEST_F(StateStack, ZeroFadeTimesSwitchAtOnceWithoutNaN)
{
    addState(*settings, "Open", 24000.0f, 0.0f, 0.0f);
    addState(*settings, "Shut", 500.0f, 0.0f, 0.0f);
    SoundStateStack stack(&sound);
    stack.reset(settings.get());
    SoundStateStack::Entry* open = stack.findState("Open");
    stack.enterState(open);
    EXPECT_FALSE(std::isnan(open->rate));
    stack.update(0.016f);
    stack.exitState("Open");
    EXPECT_FALSE(std::isnan(open->rate));
    stack.enterState(stack.findState("Shut"));
    stack.update(0.016f);
    EXPECT_EQ(sound.lastParameter(kCutoff), 500.0f);
    stack.exitState("Shut");
    stack.update(0.016f);
    EXPECT_EQ(sound.lastParameter(kCutoff), 24000.0f);
    for (const auto& p : sound.parameters)
        EXPECT_FALSE(std::isnan(p.second));
}

// An active state entered again pushes its mixer again; the earlier one comes off first.
TEST_F(StateStack, ReenteringReplacesTheMixer)
{
    SoundState* state = addState(*settings, "Menu", 1000.0f, 1.0f, 1.0f);
    state->Mixer = new MixerAsset;
    SoundStateStack stack(&sound);
    stack.reset(settings.get());
    SoundStateStack::Entry* entry = stack.findState("Menu");
    stack.enterState(entry);
    stack.enterState(entry);
    EXPECT_EQ(sound.pushed, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(sound.popped, (std::vector<uint32_t>{1}));
    EXPECT_EQ(entry->mixerHandle, 2u);
    EXPECT_EQ(stack.activeCount(), 1u);
}

} // namespace
} // namespace km

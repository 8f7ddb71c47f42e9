// The process's sound system: factory, stand-in and the output tables.
#include "Engine/Audio/NullSoundManager.h"
#include "Engine/Audio/SoundManager.h"

#include <gtest/gtest.h>

namespace km
{
namespace
{

TEST(SoundSystem, StandInUnlessAFactoryIsInstalled)
{
    EXPECT_EQ(soundManager(), nullptr);
    SoundManager* manager = createSoundSystem(nullptr, nullptr);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(soundManager(), manager);
    auto* stand = dynamic_cast<NullSoundManager*>(manager);
    ASSERT_NE(stand, nullptr);
    EXPECT_EQ(stand->sampleRate(), 48000u);
    EXPECT_EQ(stand->speakerLayout(), 3u);
    manager->setAudioSettings(0, 0);
    EXPECT_EQ(stand->sampleRate(), 32000u);
    EXPECT_EQ(stand->speakerLayout(), 1u);
    EXPECT_EQ(manager->createSound(nullptr), nullptr);
    destroySoundSystem();
    EXPECT_EQ(soundManager(), nullptr);

    static int s_made = 0;
    setSoundSystemFactory(
        [](const AudioSystemAsset*, void* context) -> SoundManager*
        {
            ++s_made;
            return context ? new NullSoundManager : nullptr;
        });
    int context = 0;
    EXPECT_NE(createSoundSystem(nullptr, &context), nullptr);
    EXPECT_EQ(createSoundSystem(nullptr, nullptr), nullptr); // the earlier one is destroyed
    EXPECT_EQ(s_made, 2);
    setSoundSystemFactory(nullptr);
    destroySoundSystem();
}

TEST(SoundSystem, OutputTables)
{
    EXPECT_EQ(soundOutputSampleRate(0), 32000u);
    EXPECT_EQ(soundOutputSampleRate(1), 48000u);
    EXPECT_EQ(soundSpeakerLayout(0), 1u);
    EXPECT_EQ(soundSpeakerLayout(1), 3u);
}

} // namespace
} // namespace km

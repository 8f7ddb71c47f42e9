// The options manager: registration from the asset with overrides, the categories each
// operation covers, the network flip options and the quit hold while saving.
#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Game/Client/Profile/ProfileOptionsManager.h"
#include "ProfileTestSupport.h"

#include <gtest/gtest.h>

namespace km
{
namespace
{

template <class T> T* makeOption(ProfileOptionsAsset& asset, const char* name, int32_t category)
{
    T* data = new T;
    data->UniqueId.assign(name);
    data->Category = ProfileOptionsType(category);
    asset.Options.pushBack(data);
    return data;
}

struct OptionsManager : ::testing::Test
{
    OptionsManager()
    {
        asset = new ProfileOptionsAsset;
        asset->FileName.assign("PROFILE");
        asset->ContentName.assign("Player profile");
        makeOption<ProfileOptionDataFloat>(*asset, "MasterVolume", GstAudio)->Value = 0.8f;
        makeOption<ProfileOptionDataInt>(*asset, "AudioPCPerformance", GstAudio)->Value = 1;
        auto* quality = makeOption<ProfileOptionDataEnum>(*asset, "Quality", GstRender);
        quality->Items.resize(3);
        quality->Items[2].Default = true;
        makeOption<ProfileOptionDataBool>(*asset, "Scheme1FlipY", GstInput)->Value = false;
        makeOption<ProfileOptionDataBool>(*asset, "Scheme2FlipY", GstInput)->Value = true;
        makeOption<ProfileOptionDataString>(*asset, "PlayerName", GstPlayerProfile)
            ->Value.assign("Kim");
        makeOption<ProfileOptionDataBinary>(*asset, "Progress", GstBinary);
        makeOption<ProfileOptionLowMedHiAdv>(*asset, "Preset", GstRender);
        makeOption<ProfileOptionDataInt>(*asset, "Difficulty", GstGameplay)->Value = 2;
        makeOption<ProfileOptionDataInt>(*asset, "Stored", GstPersistence)->Value = 5;
    }
    ~OptionsManager() override { clearProfileOptionOverrides(); }

    RefPtr<ProfileOptionsAsset> asset;
    MessageManager main;
    MessageManager second;
    test::FakeMemoryCard card{main};
    test::FakeUi ui;
    test::Recorder options{second, kProfileOptionsCategory};
    test::Recorder core{main, kCoreCategory};
};

TEST_F(OptionsManager, RegisterWritesEveryBankAndAnnouncesTheFirstSixCategories)
{
    ProfileOptionsManager manager(asset.get(), &main, &second, &card, &ui);
    for (uint32_t bank = 0; bank < ProfileBank_Count; ++bank)
    {
        SCOPED_TRACE(bank);
        ProfileOptions& audio = manager.options(bank, GstAudio);
        EXPECT_FLOAT_EQ(audio.getFloat("MasterVolume", -1.0f), 0.8f);
        EXPECT_EQ(manager.options(bank, GstRender).getInt("Quality", -1), 2);
        EXPECT_EQ(manager.options(bank, GstInput).getInt("Scheme2FlipY", -1), 1);
        EXPECT_EQ(manager.options(bank, GstBinary).getType("Progress"),
                  uint32_t(ProfileOptionValue_Blob));
        EXPECT_FALSE(manager.options(bank, GstRender).has("Preset")); // writes nothing
        EXPECT_NE(audio.getDescription("MasterVolume"), nullptr);
        EXPECT_EQ(manager.options(bank, GstPlayerProfile).getDescription("PlayerName"), nullptr);
    }
    EXPECT_EQ(options.applied, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_FALSE(manager.hasUnsavedChanges());
}

TEST_F(OptionsManager, OverridesApplyByKind)
{
    struct Case
    {
        float override;
        int32_t boolValue;
        int32_t enumValue;
        int32_t intValue;
    };
    const Case cases[] = {{0.5f, 1, 0, 0}, {0.0f, 0, 0, 0}, {2.7f, 1, 2, 2}, {-1.0f, 0, -1, -1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.override);
        setProfileOptionOverride("Scheme2FlipY", c.override);
        setProfileOptionOverride("Quality", c.override);
        setProfileOptionOverride("Difficulty", c.override);
        setProfileOptionOverride("MasterVolume", c.override);
        ProfileOptionsManager manager(asset.get(), &main, &second, &card, &ui);
        EXPECT_EQ(manager.current(GstInput).getInt("Scheme2FlipY", -9), c.boolValue);
        EXPECT_EQ(manager.current(GstRender).getInt("Quality", -9), c.enumValue);
        EXPECT_EQ(manager.current(GstGameplay).getInt("Difficulty", -9), c.intValue);
        EXPECT_FLOAT_EQ(manager.current(GstAudio).getFloat("MasterVolume", -9.0f), c.override);
        EXPECT_EQ(manager.options(ProfileBank_Defaults, GstInput).getInt("Scheme2FlipY", -9),
                  c.boolValue);
    }
}

TEST_F(OptionsManager, NotifyRevertAndCommitCoverTheirCategories)
{
    ProfileOptionsManager manager(asset.get(), &main, &second, &card, &ui);
    options.applied.clear();
    for (uint32_t category = 0; category <= 10; ++category)
        manager.notifyChanged(category);
    EXPECT_EQ(options.applied, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 8}));

    // Change every category; revertAll leaves player profile, persistence and binary alone.
    for (uint32_t category = 0; category < GstCount; ++category)
        manager.current(category).setInt("Changed", int32_t(category));
    EXPECT_TRUE(manager.hasUnsavedChanges());
    options.applied.clear();
    manager.revertAll();
    EXPECT_EQ(options.applied, (std::vector<int32_t>{0, 1, 2, 3, 4, 8}));
    for (uint32_t category = 0; category < GstCount; ++category)
    {
        const bool kept =
            category == GstPlayerProfile || category == GstPersistence || category == GstBinary;
        EXPECT_EQ(manager.current(category).has("Changed"), kept) << category;
    }
    EXPECT_FALSE(manager.hasUnsavedChanges());

    // An unchanged category reverts silently.
    options.applied.clear();
    manager.revert(GstAudio);
    EXPECT_TRUE(options.applied.empty());

    // Commit copies all but the three player categories to the saved bank.
    manager.current(GstAudio).setFloat("MasterVolume", 0.1f);
    manager.current(GstPersistence).setInt("Stored", 9);
    manager.commit();
    EXPECT_FLOAT_EQ(manager.options(ProfileBank_Saved, GstAudio).getFloat("MasterVolume"), 0.1f);
    EXPECT_EQ(manager.options(ProfileBank_Saved, GstPersistence).getInt("Stored", -1), 5);

    manager.restoreDefaults(GstAudio);
    EXPECT_FLOAT_EQ(manager.current(GstAudio).getFloat("MasterVolume"), 0.8f);
}

TEST_F(OptionsManager, NetworkSettingTogglesTheThreeFlipOptions)
{
    ProfileOptionsManager manager(asset.get(), &main, &second, &card, &ui);
    NetworkChangeGameSettingMessage other;
    other.SettingType = 2;
    main.dispatchMessage(other);
    EXPECT_EQ(manager.current(GstInput).getInt("Scheme1FlipY", -1), 0);

    NetworkChangeGameSettingMessage flip;
    flip.SettingType = 1;
    main.dispatchMessage(flip);
    ProfileOptions& input = manager.current(GstInput);
    EXPECT_EQ(input.getInt("Scheme1FlipY", -1), 1);
    EXPECT_EQ(input.getInt("Scheme2FlipY", -1), 0);
    EXPECT_EQ(input.getInt("Scheme4FlipY", -1), 1); // absent read as 0
    main.dispatchMessage(flip);
    EXPECT_EQ(input.getInt("Scheme1FlipY", -1), 0);
    EXPECT_EQ(input.getInt("Scheme4FlipY", -1), 0);
}

TEST_F(OptionsManager, QuitWaitsForARunningSave)
{
    ProfileOptionsManager manager(asset.get(), &main, &second, &card, &ui);
    card.announce();
    card.holdSaves = true;
    ASSERT_TRUE(manager.saveProfile(false));
    EXPECT_TRUE(manager.isSaveInProgress());
    EXPECT_FALSE(manager.saveProfile(false)); // one pending save at a time

    test::FakeQuit quit;
    CoreQuittingInitiatedMessage quitting;
    quitting.reply = &quit;
    main.dispatchMessage(quitting);
    EXPECT_EQ(quit.holds, (std::set<std::string>{"ProfileOptionsManager.SaveInProgress"}));

    card.answerSave(card.heldSaveId, false);
    EXPECT_TRUE(quit.holds.empty());
    EXPECT_FALSE(manager.isSaveInProgress());
    EXPECT_EQ(options.saved, (std::vector<bool>{true}));
    EXPECT_EQ(core.saveGameDone, (std::vector<bool>{true}));
}

TEST_F(OptionsManager, QuitWithUnsavedChangesAutoSaves)
{
    asset->AutoSaveOnQuit = true;
    ProfileOptionsManager manager(asset.get(), &main, &second, &card, &ui);
    card.announce();
    card.holdSaves = true;
    manager.current(GstAudio).setFloat("MasterVolume", 0.3f);

    test::FakeQuit quit;
    CoreQuittingInitiatedMessage quitting;
    quitting.reply = &quit;
    main.dispatchMessage(quitting);
    EXPECT_EQ(quit.holds, (std::set<std::string>{"ProfileOptionsManager.AutoSaving"}));
    EXPECT_TRUE(card.lastFinal);
    // Changes after the save started are not in it; the player categories are not saved.
    manager.current(GstAudio).setFloat("MasterVolume", 0.6f);
    manager.current(GstPersistence).setInt("Stored", 8);
    card.answerSave(card.heldSaveId, false);
    EXPECT_TRUE(quit.holds.empty());
    EXPECT_FLOAT_EQ(manager.options(ProfileBank_Saved, GstAudio).getFloat("MasterVolume"), 0.3f);
    EXPECT_EQ(manager.options(ProfileBank_Saved, GstPersistence).getInt("Stored", -1), 5);
    EXPECT_EQ(manager.options(ProfileBank_SaveSnapshot, GstPersistence).getInt("Stored", -1), 5);
}

TEST_F(OptionsManager, QuitWithoutACardIsNotHeldForever)
{
    asset->AutoSaveOnQuit = true;
    ProfileOptionsManager manager(asset.get(), &main, &second, &card, &ui);
    manager.current(GstAudio).setFloat("MasterVolume", 0.3f);
    test::FakeQuit quit;
    CoreQuittingInitiatedMessage quitting;
    quitting.reply = &quit;
    main.dispatchMessage(quitting);
    EXPECT_TRUE(quit.holds.empty());
}

TEST_F(OptionsManager, FailedSaveKeepsTheSavedBankAndCancelEndsASave)
{
    ProfileOptionsManager manager(asset.get(), &main, &second, &card, &ui);
    card.announce();
    card.holdSaves = true;
    manager.current(GstAudio).setFloat("MasterVolume", 0.3f);
    ASSERT_TRUE(manager.saveProfile(false));
    card.answerSave(card.heldSaveId, true);
    EXPECT_FLOAT_EQ(manager.options(ProfileBank_Saved, GstAudio).getFloat("MasterVolume"), 0.8f);
    EXPECT_EQ(options.saved, (std::vector<bool>{false}));

    ASSERT_TRUE(manager.saveProfile(false));
    manager.cancelSave();
    EXPECT_FALSE(manager.isSaveInProgress());
    EXPECT_EQ(manager.pendingSaveId(), 0u);
    manager.cancelSave(); // nothing running: no further message
    EXPECT_EQ(options.saved, (std::vector<bool>{false, false}));
}

} // namespace
} // namespace km

// The client sound manager: set-up with and without sound, the audio options, pause, bundle
// requests, level-sound rays, HUD messages, the level sequence and the indoor attenuation.
#include "Engine/Core/Reflection/FieldNameHash.h"
#include "Engine/Core/Settings/Runtime/SettingsManager.h"
#include "Engine/Game/Client/Profile/ProfileMessages.h"
#include "Engine/Game/Client/Profile/ProfileOptionsManager.h"
#include "Engine/Game/Client/Sound/ClientAmbience.h"
#include "Engine/Game/Client/Sound/ClientSoundManager.h"
#include "Engine/Game/Client/Sound/ClientSoundServices.h"
#include "Engine/Game/Client/Sound/SoundStateStack.h"
#include "FakeSoundManager.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace km
{
namespace
{

test::FakeSoundManager* s_fake = nullptr;

SoundManager* makeFake(const AudioSystemAsset*, void*)
{
    s_fake = new test::FakeSoundManager;
    return s_fake;
}

RefPtr<AudioSystemAsset> s_audioAsset;
DataContainer* findAsset(const char* name)
{
    return std::string(name) == "Sound/AudioSystem" ? s_audioAsset.get() : nullptr;
}

class FakeResources final : public SoundResourceRegistry
{
public:
    void registerBareResourceType(const char* typeName) override { bare.push_back(typeName); }
    void registerSoundResources() override { ++soundResources; }
    std::vector<std::string> bare;
    int soundResources = 0;
};

class FakeWorld final : public LevelSoundWorld
{
public:
    bool isReady() override { return ready; }
    void* castRayAsync(const char* name, const Vec4&, const Vec4&, uint32_t first, uint32_t last,
                       uint32_t flags, uint32_t maxHits, uint32_t layer, uint64_t user) override
    {
        rayName = name;
        range = {first, last};
        this->flags = flags;
        fixed = {maxHits, layer};
        this->user = user;
        return &ray;
    }
    bool collectResult(void* handle, float* hit) override
    {
        *hit = 0.25f;
        return handle == &ray;
    }
    void cancelAsyncQuery(void*) override { ++cancels; }
    bool ready = false;
    std::string rayName;
    std::pair<uint32_t, uint32_t> range;
    std::pair<uint32_t, uint32_t> fixed;
    uint32_t flags = 0;
    uint64_t user = 0;
    int ray = 0;
    int cancels = 0;
};

class HudRecorder final : public MessageListener
{
public:
    void onMessage(const Message& message) override
    {
        if (message.typeHash() == UIHudMessageMessage::kTypeHash)
            texts.push_back(static_cast<const UIHudMessageMessage&>(message).text);
    }
    std::vector<std::string> texts;
};

struct ClientSound : ::testing::Test
{
    ClientSound()
    {
        setSoundSystemFactory(&makeFake);
        s_audioAsset = new AudioSystemAsset;
        soundSettings =
            static_cast<SoundSettings*>(settings.addSettings("Sound", new SoundSettings));
        soundSettings->AudioSystemUri.assign("Sound/AudioSystem");
        context.settings = &settings;
        context.findAssetByName = &findAsset;
        context.resources = &resources;
        context.mainMessages = &main;
        context.profileMessages = &second;
        main.registerListener(fieldNameHash("UI"), &hud);
    }
    ~ClientSound() override
    {
        main.unregisterListener(fieldNameHash("UI"), &hud);
        setSoundSystemFactory(nullptr);
        destroySoundSystem();
        s_fake = nullptr;
        s_audioAsset.reset();
    }

    SettingsManager settings;
    SoundSettings* soundSettings = nullptr;
    FakeResources resources;
    MessageManager main;
    MessageManager second;
    HudRecorder hud;
    ClientSoundContext context;
};

TEST(ClientSoundNames, CategoryHashesComeFromTheirNames)
{
    EXPECT_EQ(fieldNameHash("ProfileOptions"), 0x43fba85eu);
    EXPECT_EQ(kProfileOptionsCategory, 0x43fba85eu);
}

TEST_F(ClientSound, SoundOffRegistersImpulseResponseOnceAndMakesNothing)
{
    soundSettings->Enable = false;
    {
        ClientSoundManager manager(context);
        EXPECT_FALSE(manager.soundEnabled());
        EXPECT_EQ(resources.bare, (std::vector<std::string>{"ImpulseResponse"}));
        EXPECT_EQ(resources.soundResources, 0);
        EXPECT_EQ(soundManager(), nullptr);
        EXPECT_EQ(manager.stateStack(), nullptr);
        EXPECT_EQ(manager.loadScreenBank(), nullptr);
        manager.levelStart();
        EXPECT_EQ(manager.ambience(), nullptr);
        EXPECT_EQ(ClientSoundManager::indoorReverbManager(), nullptr);
        manager.setPaused(true); // nothing to do
        EXPECT_FALSE(manager.pauseSent());
        manager.levelEnd();
        EXPECT_EQ(manager.getListener(), nullptr);
    }
    // The missing asset turns sound off the same way.
    soundSettings->Enable = true;
    soundSettings->AudioSystemUri.assign("Missing");
    ClientSoundManager manager(context);
    EXPECT_FALSE(manager.soundEnabled());
    EXPECT_EQ(resources.bare.size(), 2u);
}

TEST_F(ClientSound, SoundOnCreatesTheSystemAndGivesItTheCallBacks)
{
    ClientSoundManager manager(context);
    ASSERT_TRUE(manager.soundEnabled());
    ASSERT_NE(s_fake, nullptr);
    EXPECT_EQ(soundManager(), s_fake);
    EXPECT_EQ(resources.soundResources, 1);
    EXPECT_TRUE(resources.bare.empty());
    EXPECT_EQ(s_fake->query, static_cast<LevelSoundQuery*>(&manager));
    EXPECT_EQ(s_fake->sink, static_cast<HudMessageSink*>(&manager));
    EXPECT_EQ(s_fake->handler, static_cast<SoundRequestHandler*>(&manager));
    EXPECT_NE(manager.stateStack(), nullptr);
    ASSERT_NE(manager.loadScreenBank(), nullptr);
    EXPECT_EQ(manager.loadScreenBank()->compartment, 216u);
    EXPECT_STREQ(manager.loadScreenBank()->requestedBank, "LoadScreenBundle");
    EXPECT_EQ(manager.getListener(), &s_fake->listener);

    manager.startLoadScreenSound();
    EXPECT_TRUE(manager.loadScreenBank()->startWanted);
    manager.stopLoadScreenSound();
    EXPECT_FALSE(manager.loadScreenBank()->startWanted);
    EXPECT_TRUE(manager.loadScreenBank()->stopWanted);
}

TEST_F(ClientSound, AudioOptionsFollowTheProfileMessages)
{
    RefPtr<ProfileOptionsAsset> asset(new ProfileOptionsAsset);
    ProfileOptionsManager profile(asset.get(), nullptr, nullptr, nullptr, nullptr);
    context.profileOptions = &profile;
    ClientSoundManager manager(context);
    ASSERT_NE(s_fake, nullptr);

    struct Case
    {
        const char* what;
        void (*send)(MessageManager&);
        bool applies;
    };
    const Case cases[] = {
        {"loaded",
         [](MessageManager& m)
         {
             ProfileOptionsSettingsLoadedMessage msg;
             msg.loaded = true;
             m.dispatchMessage(msg);
         },
         true},
        {"not loaded",
         [](MessageManager& m)
         {
             ProfileOptionsSettingsLoadedMessage msg;
             m.dispatchMessage(msg);
         },
         false},
        {"audio applied",
         [](MessageManager& m)
         {
             ProfileOptionsApplyMessage msg;
             msg.category = 0;
             m.dispatchMessage(msg);
         },
         true},
        {"render applied",
         [](MessageManager& m)
         {
             ProfileOptionsApplyMessage msg;
             msg.category = 1;
             m.dispatchMessage(msg);
         },
         false},
        {"saved",
         [](MessageManager& m)
         {
             ProfileOptionsSettingsSavedMessage msg;
             m.dispatchMessage(msg);
         },
         true},
        {"failed save",
         [](MessageManager& m)
         {
             ProfileOptionsSettingsSavedMessage msg;
             msg.success = false;
             m.dispatchMessage(msg);
         },
         true},
        {"pre-save",
         [](MessageManager& m)
         {
             ProfileOptionsSettingsPreSaveMessage msg;
             m.dispatchMessage(msg);
         },
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        s_fake->audioSettings.clear();
        c.send(second);
        EXPECT_EQ(s_fake->audioSettings.size(), c.applies ? 1u : 0u);
    }
    // Absent options give performance 1 and surround 1.
    s_fake->audioSettings.clear();
    cases[0].send(second);
    EXPECT_EQ(s_fake->audioSettings.back(), std::make_pair(1, 1));
    profile.current(GstAudio).setInt("AudioPCPerformance", 0);
    profile.current(GstAudio).setInt("audiosurroundmode", 0);
    cases[0].send(second);
    EXPECT_EQ(s_fake->audioSettings.back(), std::make_pair(0, 0));
}

TEST_F(ClientSound, PauseSetsTheParameterEventsAndTheMenuState)
{
    ClientSoundManager manager(context);
    RefPtr<SoundStateSettingsAsset> states(new SoundStateSettingsAsset);
    SoundState* menu = new SoundState;
    menu->Name.assign("Menu");
    menu->LpCutoffFrequency = 800.0f;
    menu->FadeInTime = 0.5f;
    menu->FadeOutTime = 0.5f;
    states->SoundStates.pushBack(menu);
    manager.resetStates(states.get());
    SoundStateStack::Entry* entry = manager.stateStack()->findState("Menu");
    ASSERT_NE(entry, nullptr);

    // Resume without an earlier pause posts no event.
    manager.setPaused(false);
    EXPECT_TRUE(s_fake->events.empty());
    EXPECT_EQ(s_fake->paused, (std::vector<bool>{false}));

    manager.setPaused(true);
    EXPECT_EQ(s_fake->lastParameter(ClientSoundManager::kPauseParameterHash), 1.0f);
    EXPECT_EQ(s_fake->events, (std::vector<uint32_t>{ClientSoundManager::kPauseEventHash}));
    EXPECT_TRUE(manager.pauseSent());
    EXPECT_TRUE(manager.stateStack()->isActive(entry));
    EXPECT_FALSE(entry->exiting);

    manager.setPaused(false);
    EXPECT_EQ(s_fake->events, (std::vector<uint32_t>{ClientSoundManager::kPauseEventHash,
                                                     ClientSoundManager::kResumeEventHash}));
    EXPECT_FALSE(manager.pauseSent());
    EXPECT_TRUE(entry->exiting);
    EXPECT_EQ(s_fake->paused, (std::vector<bool>{false, true, false}));
}

TEST_F(ClientSound, BundleRequestsQueueUnderTheLockAndNamesAreLookedUp)
{
    ClientSoundManager manager(context);
    SoundRequestHandler& handler = manager;
    handler.requestLoadBundle("Cars");
    handler.requestUnloadBundle("Cars");
    handler.requestLoadBundleIntoLevel("Harbour");
    EXPECT_EQ(manager.pendingRequestCount(), 3u);
    std::vector<std::pair<uint32_t, std::string>> seen;
    manager.drainRequests(
        [](void* context, uint32_t kind, const char* bundle)
        {
            static_cast<std::vector<std::pair<uint32_t, std::string>>*>(context)->emplace_back(
                kind, bundle);
        },
        &seen);
    EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, std::string>>{
                        {0, "Cars"}, {1, "Cars"}, {2, "Harbour"}}));
    EXPECT_EQ(manager.pendingRequestCount(), 0u);

    EXPECT_EQ(handler.nameForId(7), nullptr);
    manager.setNameForId(7, "Engine");
    EXPECT_STREQ(handler.nameForId(7), "Engine");
    manager.levelUnloaded(); // empties the names
    EXPECT_EQ(handler.nameForId(7), nullptr);
}

TEST_F(ClientSound, LevelSoundRaysGoToTheLevelWorld)
{
    ClientSoundManager manager(context);
    LevelSoundQuery& query = manager;
    EXPECT_FALSE(query.isReady());
    EXPECT_EQ(query.castLevelSoundRay(Vec4{}, Vec4{}, 3, 99), nullptr);
    FakeWorld world;
    manager.setLevelSoundWorld(&world);
    EXPECT_FALSE(query.isReady());
    world.ready = true;
    EXPECT_TRUE(query.isReady());
    void* ray = query.castLevelSoundRay(Vec4{0, 1, 2, 1}, Vec4{3, 4, 5, 1}, 0x11, 1234);
    EXPECT_EQ(ray, &world.ray);
    EXPECT_EQ(world.rayName, "levelSound");
    EXPECT_EQ(world.flags, 0x11u);
    EXPECT_EQ(world.fixed, std::make_pair(1u, 47u));
    EXPECT_EQ(world.user, 1234u);
    float hit = 0.0f;
    EXPECT_TRUE(query.collectRayResult(ray, &hit));
    EXPECT_EQ(hit, 0.25f);
}

// The sound system's threads queue requests and register names while the game loop drains.
TEST_F(ClientSound, RequestsFromOtherThreads)
{
    ClientSoundManager manager(context);
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back(
            [&manager, t]
            {
                for (int i = 0; i < 200; ++i)
                {
                    manager.requestLoadBundle("Bundle");
                    manager.setNameForId(uint32_t(t * 1000 + i), "Name");
                    (void)manager.nameForId(uint32_t(i));
                }
            });
    size_t drained = 0;
    auto count = [](void* context, uint32_t, const char*) { ++*static_cast<size_t*>(context); };
    for (int i = 0; i < 50; ++i)
        manager.drainRequests(count, &drained);
    for (std::thread& thread : threads)
        thread.join();
    manager.drainRequests(count, &drained);
    EXPECT_EQ(drained, 600u);
}

TEST_F(ClientSound, LevelSoundRaysHitPhysicsEntitiesAndTheirDescendants)
{
    TypeInfo::initializeAll();
    context.physicsEntityBaseType = &SoundDataAsset::s_typeInfo; // a class with descendants
    ClientSoundManager manager(context);
    FakeWorld world;
    manager.setLevelSoundWorld(&world);
    static_cast<LevelSoundQuery&>(manager).castLevelSoundRay(Vec4{}, Vec4{}, 0, 0);
    const ClassIdRange expected = ClassIdRange::ofType(&SoundDataAsset::s_typeInfo, true);
    EXPECT_EQ(world.range, std::make_pair(expected.first, expected.last));
    EXPECT_LT(world.range.first, world.range.second);
}

TEST_F(ClientSound, HudMessagesGoToTheUiListeners)
{
    ClientSoundManager manager(context);
    static_cast<HudMessageSink&>(manager).showMessage("Bank missing");
    EXPECT_EQ(hud.texts, (std::vector<std::string>{"Bank missing"}));
}

TEST_F(ClientSound, LevelStartEndAndUnload)
{
    ClientSoundManager manager(context);
    FakeWorld world;
    manager.setLevelSoundWorld(&world);
    manager.levelStart();
    ASSERT_NE(manager.ambience(), nullptr);
    ClientIndoorReverbManager* reverb = ClientSoundManager::indoorReverbManager();
    ASSERT_NE(reverb, nullptr);
    EXPECT_FALSE(reverb->m_enabled);
    EXPECT_EQ(reverb->indoorAttenuationDb(), 0.0f);
    manager.ambience()->m_muted = true;

    manager.setPaused(true);
    s_fake->events.clear();
    manager.levelUnloaded();
    EXPECT_EQ(s_fake->calls,
              (std::vector<std::string>{"setLevel(null)", "stopLevelVoices", "releaseLevelVoices",
                                        "unloadLevelBanks(0)", "resetLevelMixers(0)"}));
    EXPECT_FALSE(manager.ambience()->m_muted);
    EXPECT_EQ(s_fake->events, (std::vector<uint32_t>{ClientSoundManager::kResumeEventHash}));
    EXPECT_FALSE(manager.pauseSent());
    EXPECT_EQ(hud.texts, (std::vector<std::string>{""}));

    manager.levelEnd();
    EXPECT_EQ(manager.ambience(), nullptr);
    EXPECT_EQ(ClientSoundManager::indoorReverbManager(), nullptr);
    EXPECT_EQ(world.cancels, 0); // no ray was ever started
    manager.levelEnd();          // without a level start: nothing to free
}

TEST(ClientIndoorReverb, AttenuationByDistance)
{
    struct Case
    {
        bool enabled;
        float distance;
        float amount;
        float db;
    };
    const Case cases[] = {
        {false, 300.0f, 1.0f, 0.0f},  {true, 24.9f, 1.0f, 0.0f},   {true, 25.0f, 0.5f, -5.0f},
        {true, 250.0f, 1.0f, -10.0f}, {true, 250.5f, 0.5f, -9.0f},
    };
    for (const Case& c : cases)
    {
        ClientIndoorReverbManager reverb;
        reverb.m_enabled = c.enabled;
        reverb.m_distance = c.distance;
        reverb.m_amount = c.amount;
        EXPECT_FLOAT_EQ(reverb.indoorAttenuationDb(), c.db) << c.distance;
    }
}

} // namespace
} // namespace km

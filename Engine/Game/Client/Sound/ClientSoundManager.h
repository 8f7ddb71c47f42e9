// The ClientSoundManager: the client's owner of everything sound-related that is not an entity.
// It creates the sound system at client start (unless sound is off), hosts the sound state stack
// and the level's ambience, creates and ends the per-level sound objects, answers the sound
// system's call-backs (level-sound rays, HUD messages, bundle requests) and passes the player's
// audio options to the sound system.
//
// One instance, made by the client at its initialisation and destroyed at its shutdown. The
// lock m_lock guards m_requests and m_idToName, which the sound system's threads fill and query
// while the client's sound frame drains them; everything else runs on the game loop thread.
#pragma once

#include "Engine/Audio/SoundManager.h"
#include "Engine/Core/Container/String.h"
#include "Engine/Core/Messaging/MessageManager.h"
#include "Engine/Core/Reflection/Messages.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"
#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Core/Thread/Sync.h"
#include "External/Qv/qvstl/Map.h"
#include "External/Qv/qvstl/Vector.h"

#include <cstdint>

namespace km
{

class ClientAmbience;
class DataContainer;
class LevelSoundWorld;
class ProfileOptionsManager;
class SettingsManager;
class SoundResourceRegistry;
class SoundStateSettingsAsset;
class SoundStateStack;

KM_DECLARE_REFLECTION_MODULE(ClientSound)

// A HUD message of the sound system, delivered at once to the "UI" listeners.
class UIHudMessageMessage final : public Message
{
    KM_REFLECTED_ROOT_CLASS(UIHudMessageMessage)
public:
    static constexpr uint32_t kTypeHash = fieldNameHash("UIHudMessageMessage");
    UIHudMessageMessage() : Message(fieldNameHash("UI"), kTypeHash) {}
    const char* text = "";
};

// What the client hands the sound manager at construction.
struct ClientSoundContext
{
    SettingsManager* settings = nullptr; // finds SoundSettings
    // The partition database's asset lookup (no reference added), or null.
    DataContainer* (*findAssetByName)(const char* name) = nullptr;
    SoundResourceRegistry* resources = nullptr;
    MessageManager* mainMessages = nullptr;    // HUD messages
    MessageManager* profileMessages = nullptr; // "ProfileOptions" announcements
    ProfileOptionsManager* profileOptions = nullptr;
    // Level-sound rays hit entities of this class and its descendants.
    const ClassInfo* physicsEntityBaseType = nullptr;
    void* soundSettingsContext = nullptr; // passed to createSoundSystem
};

// The level's indoor measure, read by the ambience. Nothing starts its rays or enables it yet,
// so every reader sees it disabled.
struct ClientIndoorReverbManager
{
    float m_distance = 0.0f;
    float m_amount = 0.0f;
    uint32_t m_randomSeed = 0;
    void* m_ceilingRay = nullptr;
    void* m_occlusionRay = nullptr;
    uint8_t m_rayCounter = 0;
    bool m_enabled = false;

    // In decibels: 0 when disabled or nearer than 25; amount x -18 beyond 250, else x -10.
    float indoorAttenuationDb() const;
};

// The load-screen sound bank (compartment 216 = none yet); the sound frame acts on its flags.
struct LoadScreenBankRecord
{
    static constexpr uint32_t kNoCompartment = 216;
    uint32_t compartment = kNoCompartment;
    void* bundleHandle = nullptr;
    const char* requestedBank = nullptr;
    bool startWanted = false;
    bool stopWanted = false;
};

class ClientSoundManager final : public LevelSoundQuery,
                                 public HudMessageSink,
                                 public SoundRequestHandler
{
public:
    // Sound-graph names by hash (the pause parameter and the pause and resume events).
    static constexpr uint32_t kPauseParameterHash = 0x0ab380a1u;
    static constexpr uint32_t kPauseEventHash = 0x4624f01au;
    static constexpr uint32_t kResumeEventHash = 0x47f19b73u;

    enum RequestKind : uint32_t
    {
        Request_LoadBundle = 0,
        Request_UnloadBundle = 1,
        Request_LoadBundleIntoLevel = 2,
    };
    struct Request
    {
        uint32_t kind;
        String bundle;
    };

    explicit ClientSoundManager(const ClientSoundContext& context);
    ~ClientSoundManager();
    ClientSoundManager(const ClientSoundManager&) = delete;
    ClientSoundManager& operator=(const ClientSoundManager&) = delete;

    // True when the set-up created the sound system.
    bool soundEnabled() const { return m_enabled; }

    void levelStart();
    void levelEnd();
    void levelUnloaded();
    void setAmbientSounds(DataContainer* ambientSounds);
    void resetStates(const SoundStateSettingsAsset* settings);
    void setLevelSoundWorld(LevelSoundWorld* world) { m_levelSoundWorld = world; }
    void* getListener() const;
    void startLoadScreenSound();
    void stopLoadScreenSound();
    void setPaused(bool paused);
    // Stores the text the sound system may ask for by id.
    void setNameForId(uint32_t id, const char* text);
    // Hands every pending request to visit (kind, bundle) and empties the list.
    void drainRequests(void (*visit)(void* context, uint32_t kind, const char* bundle),
                       void* context);
    uint32_t pendingRequestCount() const;

    SoundStateStack* stateStack() const { return m_stateStack; }
    ClientAmbience* ambience() const { return m_ambience; }
    const LoadScreenBankRecord* loadScreenBank() const { return m_loadScreenBank; }
    bool pauseSent() const { return m_pauseSent; }
    // The process's indoor reverb manager while a level runs, else null.
    static ClientIndoorReverbManager* indoorReverbManager();

    // LevelSoundQuery
    bool isReady() override;
    void* castLevelSoundRay(const Vec4& from, const Vec4& to, uint32_t flags,
                            uint64_t userValue) override;
    bool collectRayResult(void* ray, float* hitFraction) override;
    // HudMessageSink
    void showMessage(const char* text) override;
    // SoundRequestHandler
    void requestLoadBundle(const char* bundle) override;
    void requestUnloadBundle(const char* bundle) override;
    void requestLoadBundleIntoLevel(const char* bundle) override;
    const char* nameForId(uint32_t id) override;

private:
    class ProfileListener;

    bool setup();
    void addRequest(uint32_t kind, const char* bundle);
    void applyAudioOptions();

    ClientSoundContext m_context;
    SoundStateStack* m_stateStack = nullptr;
    ProfileListener* m_profileListener = nullptr;
    ClientAmbience* m_ambience = nullptr;
    LevelSoundWorld* m_levelSoundWorld = nullptr;
    qvstl::map<uint32_t, String> m_idToName;
    qvstl::vector<Request> m_requests;
    mutable CriticalSection m_lock{"ClientSoundManager"};
    LoadScreenBankRecord* m_loadScreenBank = nullptr;
    bool m_pauseSent = false;
    bool m_levelReady = false;
    bool m_enabled = false;
    String m_text;
};

} // namespace km

// The client sound manager: set-up of the sound system, per-level objects, the sound system's
// call-backs and the player's audio options.
#include "Engine/Game/Client/Sound/ClientSoundManager.h"
#include "Engine/Core/Thread/Sync.h"

#include "Engine/Audio/SoundData.h"
#include "Engine/Core/Settings/Runtime/SettingsManager.h"
#include "Engine/Game/Client/Profile/ProfileMessages.h"
#include "Engine/Game/Client/Profile/ProfileOptionsManager.h"
#include "Engine/Game/Client/Sound/ClientAmbience.h"
#include "Engine/Game/Client/Sound/ClientSoundServices.h"
#include "Engine/Game/Client/Sound/SoundStateStack.h"

namespace km
{

KM_REFLECTION_MODULE(ClientSound)
KM_CLASS(UIHudMessageMessage, UIHudMessageMessage, ClientSound)

namespace
{

ClientIndoorReverbManager* s_indoorReverb = nullptr;

} // namespace

float ClientIndoorReverbManager::indoorAttenuationDb() const
{
    if (!m_enabled || m_distance < 25.0f)
        return 0.0f;
    return m_amount * (m_distance > 250.0f ? -18.0f : -10.0f);
}

// Reapplies the audio options when the profile is loaded, the audio category is applied, or a
// save has ended.
class ClientSoundManager::ProfileListener final : public MessageListener
{
public:
    explicit ProfileListener(ClientSoundManager& owner) : m_owner(owner) {}

    void onMessage(const Message& message) override
    {
        if (!soundManager())
            return;
        const uint32_t type = message.typeHash();
        bool apply = false;
        if (type == ProfileOptionsSettingsLoadedMessage::kTypeHash)
            apply = static_cast<const ProfileOptionsSettingsLoadedMessage&>(message).loaded;
        else if (type == ProfileOptionsApplyMessage::kTypeHash)
            apply = static_cast<const ProfileOptionsApplyMessage&>(message).category == 0;
        else if (type == ProfileOptionsSettingsSavedMessage::kTypeHash)
            apply = true;
        if (apply)
            m_owner.applyAudioOptions();
    }

private:
    ClientSoundManager& m_owner;
};

ClientSoundManager::ClientSoundManager(const ClientSoundContext& context) : m_context(context)
{
    m_enabled = setup();
}

bool ClientSoundManager::setup()
{
    SoundSettings* settings =
        m_context.settings ? m_context.settings->findByType<SoundSettings>() : nullptr;
    RefPtr<AudioSystemAsset> asset;
    if (settings && !settings->AudioSystemUri.empty() && m_context.findAssetByName)
        asset.reset(dynamic_cast<AudioSystemAsset*>(
            m_context.findAssetByName(settings->AudioSystemUri.c_str())));
    if (!settings || !settings->Enable || !asset)
    {
        // No sound: sound entities stay silent, and impulse responses load as bare resources.
        if (m_context.resources)
            m_context.resources->registerBareResourceType("ImpulseResponse");
        return false;
    }

    if (m_context.resources)
        m_context.resources->registerSoundResources();
    SoundManager* manager = createSoundSystem(asset.get(), m_context.soundSettingsContext);
    if (manager)
    {
        manager->setLevelSoundQuery(this);
        manager->setHudMessageSink(this);
        manager->addRequestHandler(this);
    }

    delete m_ambience;
    m_ambience = nullptr;
    SoundStateStack* stack = new SoundStateStack(manager);
    delete m_stateStack;
    m_stateStack = stack;

    ProfileListener* listener = new ProfileListener(*this);
    if (m_context.profileMessages)
        m_context.profileMessages->registerListener(kProfileOptionsCategory, listener);
    if (m_profileListener)
    {
        if (m_context.profileMessages)
            m_context.profileMessages->unregisterListener(kProfileOptionsCategory,
                                                          m_profileListener);
        delete m_profileListener;
    }
    m_profileListener = listener;

    m_loadScreenBank = new LoadScreenBankRecord;
    m_loadScreenBank->requestedBank = "LoadScreenBundle";
    m_text = "";
    return true;
}

ClientSoundManager::~ClientSoundManager()
{
    SoundManager* manager = soundManager();
    if (manager)
    {
        manager->setHudMessageSink(nullptr);
        manager->setLevelSoundQuery(nullptr);
    }
    delete m_stateStack;
    m_stateStack = nullptr;
    delete m_ambience;
    m_ambience = nullptr;
    delete m_loadScreenBank;
    m_loadScreenBank = nullptr;
    if (m_enabled)
        destroySoundSystem();
    m_text = "";
    {
        ScopedLock lock(m_lock);
        m_requests.clear();
        m_idToName.clear();
    }
    if (m_profileListener)
    {
        if (m_context.profileMessages)
            m_context.profileMessages->unregisterListener(kProfileOptionsCategory,
                                                          m_profileListener);
        delete m_profileListener;
        m_profileListener = nullptr;
    }
}

void ClientSoundManager::applyAudioOptions()
{
    SoundManager* manager = soundManager();
    if (!manager)
        return;
    int32_t performance = 1;
    int32_t surround = 1;
    if (m_context.profileOptions)
    {
        ProfileOptions& audio = m_context.profileOptions->current(GstAudio);
        performance = audio.getInt("AudioPCPerformance", 1);
        surround = audio.getInt("AudioSurroundMode", 1);
    }
    manager->setAudioSettings(performance, surround);
}

void ClientSoundManager::levelStart()
{
    if (!soundManager())
        return;
    ClientAmbience* ambience = new ClientAmbience;
    delete m_ambience;
    m_ambience = ambience;
    delete s_indoorReverb;
    s_indoorReverb = new ClientIndoorReverbManager;
}

void ClientSoundManager::levelEnd()
{
    if (ClientIndoorReverbManager* reverb = s_indoorReverb)
    {
        if (m_levelSoundWorld)
        {
            if (reverb->m_ceilingRay)
                m_levelSoundWorld->cancelAsyncQuery(reverb->m_ceilingRay);
            if (reverb->m_occlusionRay)
                m_levelSoundWorld->cancelAsyncQuery(reverb->m_occlusionRay);
        }
        delete reverb;
        s_indoorReverb = nullptr;
    }
    if (soundManager())
    {
        delete m_ambience;
        m_ambience = nullptr;
    }
}

void ClientSoundManager::levelUnloaded()
{
    SoundManager* manager = soundManager();
    if (manager)
    {
        manager->setLevel(nullptr);
        manager->stopLevelVoices();
        manager->releaseLevelVoices();
        manager->unloadLevelBanks(0);
        manager->resetLevelMixers(0);
        ScopedLock lock(m_lock);
        m_idToName.clear();
    }
    if (m_ambience)
        m_ambience->m_muted = false;
    if (manager)
    {
        manager->setParameter(kPauseParameterHash, 1.0f);
        if (m_pauseSent)
            manager->postEvent(kResumeEventHash);
    }
    m_pauseSent = false;
    m_levelReady = false;
    showMessage(m_text.c_str());
}

void ClientSoundManager::setAmbientSounds(DataContainer* ambientSounds)
{
    if (m_ambience)
        m_ambience->setAmbientSounds(ambientSounds);
}

void ClientSoundManager::resetStates(const SoundStateSettingsAsset* settings)
{
    if (m_stateStack)
        m_stateStack->reset(settings);
}

void* ClientSoundManager::getListener() const
{
    SoundManager* manager = soundManager();
    return manager ? manager->getListener() : nullptr;
}

void ClientSoundManager::startLoadScreenSound()
{
    if (m_loadScreenBank && soundManager())
        m_loadScreenBank->startWanted = true;
}

void ClientSoundManager::stopLoadScreenSound()
{
    if (m_loadScreenBank && soundManager())
    {
        m_loadScreenBank->startWanted = false;
        m_loadScreenBank->stopWanted = true;
    }
}

void ClientSoundManager::setPaused(bool paused)
{
    if (SoundManager* manager = soundManager())
    {
        if (paused)
        {
            manager->setParameter(kPauseParameterHash, 1.0f);
            manager->postEvent(kPauseEventHash);
            m_pauseSent = true;
        }
        else if (m_pauseSent)
        {
            manager->setParameter(kPauseParameterHash, 1.0f);
            manager->postEvent(kResumeEventHash);
            m_pauseSent = false;
        }
        manager->setPaused(paused);
    }
    if (m_stateStack)
    {
        if (paused)
        {
            if (SoundStateStack::Entry* menu = m_stateStack->findState("Menu"))
                m_stateStack->enterState(menu);
        }
        else
            m_stateStack->exitState("Menu");
    }
}

ClientIndoorReverbManager* ClientSoundManager::indoorReverbManager()
{
    return s_indoorReverb;
}

bool ClientSoundManager::isReady()
{
    return m_levelSoundWorld && m_levelSoundWorld->isReady();
}

void* ClientSoundManager::castLevelSoundRay(const Vec4& from, const Vec4& to, uint32_t flags,
                                            uint64_t userValue)
{
    if (!m_levelSoundWorld)
        return nullptr;
    ClassIdRange range;
    if (m_context.physicsEntityBaseType)
        range = ClassIdRange::ofType(m_context.physicsEntityBaseType, true);
    return m_levelSoundWorld->castRayAsync("levelSound", from, to, range.first, range.last, flags,
                                           1, 47, userValue);
}

bool ClientSoundManager::collectRayResult(void* ray, float* hitFraction)
{
    return m_levelSoundWorld && m_levelSoundWorld->collectResult(ray, hitFraction);
}

void ClientSoundManager::showMessage(const char* text)
{
    UIHudMessageMessage message;
    message.text = text ? text : "";
    if (m_context.mainMessages)
        m_context.mainMessages->dispatchMessage(message);
}

void ClientSoundManager::addRequest(uint32_t kind, const char* bundle)
{
    ScopedLock lock(m_lock);
    Request request;
    request.kind = kind;
    request.bundle = bundle ? bundle : "";
    m_requests.push_back(request);
}

void ClientSoundManager::requestLoadBundle(const char* bundle)
{
    addRequest(Request_LoadBundle, bundle);
}

void ClientSoundManager::requestUnloadBundle(const char* bundle)
{
    addRequest(Request_UnloadBundle, bundle);
}

void ClientSoundManager::requestLoadBundleIntoLevel(const char* bundle)
{
    addRequest(Request_LoadBundleIntoLevel, bundle);
}

const char* ClientSoundManager::nameForId(uint32_t id)
{
    ScopedLock lock(m_lock);
    auto it = m_idToName.find(id);
    return it == m_idToName.end() ? nullptr : it->second.c_str();
}

void ClientSoundManager::setNameForId(uint32_t id, const char* text)
{
    ScopedLock lock(m_lock);
    m_idToName[id] = text ? text : "";
}

void ClientSoundManager::drainRequests(void (*visit)(void*, uint32_t, const char*), void* context)
{
    qvstl::vector<Request> taken;
    {
        ScopedLock lock(m_lock);
        taken.swap(m_requests);
    }
    for (const Request& request : taken)
        visit(context, request.kind, request.bundle.c_str());
}

uint32_t ClientSoundManager::pendingRequestCount() const
{
    ScopedLock lock(m_lock);
    return uint32_t(m_requests.size());
}

} // namespace km

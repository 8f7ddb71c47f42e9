// The options manager: banks, registration from the asset, revert/commit/save bookkeeping and
// the memory-card conversations of load and save.
#include "Engine/Game/Client/Profile/ProfileOptionsManager.h"

#include "Engine/Core/Thread/Sync.h"
#include "Engine/Game/Client/Profile/ProfileMessages.h"
#include "Engine/Game/Client/Profile/ProfileServices.h"
#include "Platform/System/System.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace km
{

namespace
{

std::atomic<uint64_t> s_requestCounter{0};

// The overrides are few (one per scripted default): a list under one lock.
struct OverrideNode
{
    OverrideNode* next;
    float value;
    char name[1];
};
CriticalSection s_overrideLock{"ProfileOptionOverrides"};
OverrideNode* s_overrides = nullptr;

void copyWide(char16_t* dst, const char16_t* src, uint32_t capacity)
{
    uint32_t i = 0;
    if (src)
        for (; i + 1 < capacity && src[i]; ++i)
            dst[i] = src[i];
    dst[i] = 0;
}

// The categories a revert, commit or save covers: not the player profile, persistence or
// binary data, which change only through their own paths.
bool isSettingsCategory(uint32_t category)
{
    return category != GstPlayerProfile && category != GstPersistence && category != GstBinary;
}

// The content name as a wide text, cut to capacity - 1 characters.
void widenText(char16_t* dst, const char* src, uint32_t capacity)
{
    uint32_t i = 0;
    for (; i + 1 < capacity && src[i]; ++i)
        dst[i] = char16_t(static_cast<unsigned char>(src[i]));
    dst[i] = 0;
}

} // namespace

uint64_t nextMemoryCardRequestId()
{
    uint64_t counter = s_requestCounter.load(std::memory_order_relaxed);
    uint64_t id;
    do
        id = (counter + 1) | 1;
    while (!s_requestCounter.compare_exchange_weak(counter, id, std::memory_order_relaxed));
    return id;
}

void setProfileOptionOverride(const char* name, float value)
{
    s_overrideLock.lock();
    OverrideNode* node = s_overrides;
    for (; node; node = node->next)
        if (std::strcmp(node->name, name) == 0)
            break;
    if (!node)
    {
        const size_t length = std::strlen(name);
        node = static_cast<OverrideNode*>(::operator new(sizeof(OverrideNode) + length));
        std::memcpy(node->name, name, length + 1);
        node->next = s_overrides;
        s_overrides = node;
    }
    node->value = value;
    s_overrideLock.unlock();
}

bool findProfileOptionOverride(const char* name, float* value)
{
    s_overrideLock.lock();
    bool found = false;
    for (OverrideNode* node = s_overrides; node; node = node->next)
        if (std::strcmp(node->name, name) == 0)
        {
            *value = node->value;
            found = true;
            break;
        }
    s_overrideLock.unlock();
    return found;
}

void clearProfileOptionOverrides()
{
    s_overrideLock.lock();
    while (OverrideNode* node = s_overrides)
    {
        s_overrides = node->next;
        ::operator delete(node);
    }
    s_overrideLock.unlock();
}

ProfileOptionsManager::ProfileOptionsManager(ProfileOptionsAsset* asset,
                                             MessageManager* mainManager,
                                             MessageManager* optionsManager,
                                             MemoryCardService* card, ProfileUi* ui)
    : m_asset(asset), m_main(mainManager), m_second(optionsManager), m_card(card), m_ui(ui)
{
    if (m_second)
        m_second->registerListener(kProfileOptionsCategory, this);
    if (m_main)
    {
        m_main->registerListener(kMemoryCardCategory, this);
        m_main->registerListener(kNetworkCategory, this);
        m_main->registerListener(kCoreCategory, this);
    }
    registerOptions();
}

ProfileOptionsManager::~ProfileOptionsManager()
{
    if (m_second)
        m_second->unregisterListener(kProfileOptionsCategory, this);
    if (m_main)
    {
        m_main->unregisterListener(kMemoryCardCategory, this);
        m_main->unregisterListener(kNetworkCategory, this);
        m_main->unregisterListener(kCoreCategory, this);
    }
}

void ProfileOptionsManager::registerOptions()
{
    for (uint32_t category = 0; category < GstCount; ++category)
        m_stores[ProfileBank_Current][category].clear();
    if (m_asset)
    {
        const RefArray<ProfileOptionData>& list = m_asset->Options;
        for (uint32_t i = 0; i < list.size(); ++i)
        {
            const ProfileOptionData* data = list[i];
            if (!data || uint32_t(data->Category) >= GstCount)
                continue; // a description without a valid category has no store
            const char* name = data->UniqueId.c_str();
            float override = 0.0f;
            const bool overridden = findProfileOptionOverride(name, &override);
            const ClassInfo* type = data->getType();
            for (uint32_t bank = 0; bank < ProfileBank_Count; ++bank)
            {
                ProfileOptions& store = m_stores[bank][data->Category];
                bool describe = true;
                if (type == &ProfileOptionDataFloat::s_typeInfo)
                    store.setFloat(
                        name, overridden ? override
                                         : static_cast<const ProfileOptionDataFloat*>(data)->Value);
                else if (type == &ProfileOptionDataInt::s_typeInfo)
                    store.setInt(name, overridden
                                           ? int32_t(override)
                                           : static_cast<const ProfileOptionDataInt*>(data)->Value);
                else if (type == &ProfileOptionDataEnum::s_typeInfo)
                {
                    int32_t value = 0;
                    if (overridden)
                        value = int32_t(override);
                    else
                    {
                        const auto& items = static_cast<const ProfileOptionDataEnum*>(data)->Items;
                        for (uint32_t item = 0; item < items.size(); ++item)
                            if (items[item].Default)
                            {
                                value = int32_t(item);
                                break;
                            }
                    }
                    store.setInt(name, value);
                }
                else if (type == &ProfileOptionDataBool::s_typeInfo)
                    store.setInt(
                        name,
                        overridden
                            ? (override > 0.0f ? 1 : 0)
                            : (static_cast<const ProfileOptionDataBool*>(data)->Value ? 1 : 0));
                else if (type == &ProfileOptionDataString::s_typeInfo)
                {
                    store.setString(
                        name, static_cast<const ProfileOptionDataString*>(data)->Value.c_str());
                    describe = false;
                }
                else if (type == &ProfileOptionDataBinary::s_typeInfo)
                {
                    store.setBlob(name, nullptr, 0);
                    describe = false;
                }
                else
                    describe = false; // the kinds that write nothing
                if (describe)
                    store.setDescription(name, data);
            }
        }
    }
    for (uint32_t category = 0; category <= GstPlayerProfile; ++category)
    {
        ProfileOptionsApplyMessage message;
        message.category = int32_t(category);
        message.options = &m_stores[ProfileBank_Current][category];
        if (m_second)
            m_second->dispatchMessage(message);
    }
}

void ProfileOptionsManager::notifyChanged(uint32_t category)
{
    if (category > GstKeyBinding || category == GstPersistence || category == GstBinary)
        return;
    ProfileOptionsApplyMessage message;
    message.category = int32_t(category);
    message.options = &m_stores[ProfileBank_Current][category];
    if (m_second)
        m_second->dispatchMessage(message);
}

void ProfileOptionsManager::restoreDefaults(uint32_t category)
{
    if (category >= GstCount)
        return;
    m_stores[ProfileBank_Current][category].copyFrom(m_stores[ProfileBank_Defaults][category]);
    notifyChanged(category);
}

void ProfileOptionsManager::revert(uint32_t category)
{
    if (category >= GstCount)
        return;
    ProfileOptions& current = m_stores[ProfileBank_Current][category];
    const ProfileOptions& saved = m_stores[ProfileBank_Saved][category];
    if (current.equals(saved))
        return;
    current.copyFrom(saved);
    notifyChanged(category);
}

void ProfileOptionsManager::revertAll()
{
    for (uint32_t category = 0; category < GstCount; ++category)
        if (isSettingsCategory(category))
            revert(category);
}

void ProfileOptionsManager::copyBank(uint32_t to, uint32_t from, bool skipPlayerData)
{
    for (uint32_t category = 0; category < GstCount; ++category)
        if (!skipPlayerData || isSettingsCategory(category))
            m_stores[to][category].copyFrom(m_stores[from][category]);
}

void ProfileOptionsManager::commit()
{
    copyBank(ProfileBank_Saved, ProfileBank_Current, true);
}

void ProfileOptionsManager::beginSave()
{
    m_saveInProgress = true;
    copyBank(ProfileBank_SaveSnapshot, ProfileBank_Current, true);
}

void ProfileOptionsManager::endSave(bool success)
{
    if (success && m_saveInProgress)
        copyBank(ProfileBank_Saved, ProfileBank_SaveSnapshot, true);
    m_saveInProgress = false;
    m_pendingSave = 0;
    if (QuitRequest* quit = m_heldQuit)
    {
        m_heldQuit = nullptr;
        quit->removeHoldReason(kAutoSavingReason);
        quit->removeHoldReason(kSaveInProgressReason);
    }
    ProfileOptionsSettingsSavedMessage saved;
    saved.success = success;
    if (m_second)
        m_second->dispatchMessage(saved);
    CoreWriteSaveGameDoneMessage done;
    done.result = success;
    if (m_main)
        m_main->dispatchMessage(done);
}

void ProfileOptionsManager::cancelSave()
{
    if (m_saveInProgress)
        endSave(false);
}

bool ProfileOptionsManager::hasUnsavedChanges() const
{
    if (m_saveInProgress)
        return false;
    for (uint32_t category = 0; category < GstCount; ++category)
        if (isSettingsCategory(category) &&
            !m_stores[ProfileBank_Current][category].equals(m_stores[ProfileBank_Saved][category]))
            return true;
    return false;
}

bool ProfileOptionsManager::storageTurnedOff(const char* successFunction)
{
    bool value = false;
    if (!m_ui || !m_ui->findGlobalBool(kProfileStorageOffVariableHash, &value) || !value)
        return false;
    m_ui->invokeFunction(successFunction, "", 0, 0);
    return true;
}

void ProfileOptionsManager::loadProfile()
{
    if (storageTurnedOff("OnLoadSuccess") || !m_asset)
        return;
    char16_t wide[kMaxContentName + 1];
    widenText(wide, m_asset->ContentName.c_str(), kMaxContentName + 1);
    findProfile(m_asset->FileName.c_str(), wide);
}

void ProfileOptionsManager::setContentName(const char16_t* name)
{
    copyWide(m_contentName, name, kMaxContentName + 1);
}

void ProfileOptionsManager::findProfile(const char* fileName, const char16_t* contentName)
{
    m_fileName = fileName ? fileName : "";
    setContentName(contentName);
    MemoryCardFindEntriesMessageBase request;
    request.requestId = nextMemoryCardRequestId();
    request.fileName = m_fileName.c_str();
    request.flags = 1;
    m_pendingFind = request.requestId;
    if (m_main)
        m_main->dispatchMessage(request);
}

bool ProfileOptionsManager::saveProfile(bool finalSave)
{
    if (storageTurnedOff("OnSaveSuccess"))
        return false;
    if (!m_asset)
        return false;
    char16_t wide[kMaxContentName + 1];
    widenText(wide, m_asset->ContentName.c_str(), kMaxContentName + 1);
    return startSave(m_asset->FileName.c_str(), wide, finalSave);
}

bool ProfileOptionsManager::startSave(const char* entryName, const char16_t* displayName,
                                      bool finalSave)
{
    if (m_pendingSave != 0 || !m_cardPresent || !m_card)
        return false;
    ProfileOptionsSettingsPreSaveMessage preSave;
    if (m_second)
        m_second->dispatchMessage(preSave);
    beginSave();

    uint8_t* body = m_card->allocateSaveBuffer(kProfileBodySize);
    ProfileOptions* stores[kProfileCategoryCount];
    for (uint32_t category = 0; category < kProfileCategoryCount; ++category)
        stores[category] = &m_stores[ProfileBank_Current][category];
    if (!body || !writeProfileBody(stores, body, kProfileBodySize))
    {
        // The options do not fit the fixed body: nothing is sent and the save fails.
        Platform::debugOutput("ProfileOptionsManager: the profile does not fit its save buffer\n");
        if (body)
            m_card->releaseSaveBuffer(body);
        endSave(false);
        return false;
    }
    writeProfileHeader(m_header);

    MemoryCardSaveMessageBase request;
    request.requestId = nextMemoryCardRequestId();
    request.entryName = entryName ? entryName : "";
    request.displayName = displayName ? displayName : u"";
    request.extraName = u"";
    request.blobs[0] = MemoryCardBlob{};
    request.blobs[1] = MemoryCardBlob{m_header, kProfileHeaderSize};
    request.blobs[2] = MemoryCardBlob{body, kProfileBodySize};
    request.blobCount = 3;
    request.finalSave = finalSave;
    m_pendingSave = request.requestId;
    if (m_main)
        m_main->dispatchMessage(request);
    return true;
}

void ProfileOptionsManager::dispatchLoaded(bool loaded)
{
    ProfileOptionsSettingsLoadedMessage message;
    message.loaded = loaded;
    if (m_second)
        m_second->dispatchMessage(message);
}

void ProfileOptionsManager::onMessage(const Message& message)
{
    const uint32_t category = message.categoryHash();
    if (category == kMemoryCardCategory)
        onMemoryCardMessage(message);
    else if (category == kCoreCategory)
        onCoreMessage(message);
    else if (category == kNetworkCategory &&
             message.typeHash() == NetworkChangeGameSettingMessage::kTypeHash)
    {
        if (static_cast<const NetworkChangeGameSettingMessage&>(message).SettingType != 1)
            return;
        ProfileOptions& input = m_stores[ProfileBank_Current][GstInput];
        for (const char* name : {"Scheme1FlipY", "Scheme2FlipY", "Scheme4FlipY"})
            input.setInt(name, input.getInt(name, 0) == 0 ? 1 : 0);
    }
}

void ProfileOptionsManager::onMemoryCardMessage(const Message& message)
{
    const uint32_t type = message.typeHash();
    if (type == MemoryCardCreatedMessageBase::kTypeHash)
        m_cardPresent = true;
    else if (type == MemoryCardDestroyedMessageBase::kTypeHash)
        m_cardPresent = false;
    else if (type == MemoryCardFindEntriesDoneMessageBase::kTypeHash)
    {
        const auto& reply = static_cast<const MemoryCardFindEntriesDoneMessageBase&>(message);
        if (reply.requestId != m_pendingFind || m_pendingFind == 0)
            return;
        m_pendingFind = 0;
        if (reply.entryCount == 0)
        {
            dispatchLoaded(false);
            return;
        }
        MemoryCardLoadMessageBase request;
        request.requestId = nextMemoryCardRequestId();
        request.fileName = m_fileName.c_str();
        request.contentName = m_contentName;
        request.flags = 1;
        request.reserved = 0;
        m_pendingLoad = request.requestId;
        if (m_main)
            m_main->dispatchMessage(request);
    }
    else if (type == MemoryCardLoadDoneMessageBase::kTypeHash)
    {
        const auto& reply = static_cast<const MemoryCardLoadDoneMessageBase&>(message);
        if (reply.requestId != m_pendingLoad || m_pendingLoad == 0)
            return;
        m_pendingLoad = 0;
        if (reply.error)
        {
            commit();
            dispatchLoaded(false);
            return;
        }
        const MemoryCardBlob& header = reply.blobs[1];
        const MemoryCardBlob& body = reply.blobs[2];
        uint32_t version = 0;
        if (reply.blobCount >= 2 && header.data && header.size >= 4)
            std::memcpy(&version, header.data, 4); // the checksum is gone: version first
        if (version != kProfileFormatVersion)
        {
            // Callers rely on "loaded" here: the stores keep their values.
            char line[96];
            std::snprintf(line, sizeof(line),
                          "ProfileOptionsManager: saved profile version %u is not %u; not read\n",
                          version, kProfileFormatVersion);
            Platform::debugOutput(line);
        }
        else
        {
            ProfileOptions* stores[kProfileCategoryCount];
            for (uint32_t c = 0; c < kProfileCategoryCount; ++c)
                stores[c] = &m_stores[ProfileBank_Current][c];
            if (reply.blobCount < 3 || !readProfileBody(stores, body.data, body.size))
                Platform::debugOutput("ProfileOptionsManager: saved profile body is damaged; "
                                      "not read\n");
        }
        commit();
        dispatchLoaded(true);
    }
    else if (type == MemoryCardSaveDoneMessageBase::kTypeHash)
    {
        const auto& reply = static_cast<const MemoryCardSaveDoneMessageBase&>(message);
        if (m_pendingSave != 0 && reply.requestId == m_pendingSave)
            endSave(!reply.error);
        else
        {
            CoreWriteSaveGameDoneMessage done;
            done.result = false;
            if (m_main)
                m_main->dispatchMessage(done);
        }
    }
}

void ProfileOptionsManager::onQuitting(QuitRequest* reply)
{
    if (!reply)
        return;
    if (m_saveInProgress)
    {
        reply->addHoldReason(kSaveInProgressReason);
        m_heldQuit = reply;
        return;
    }
    if (!hasUnsavedChanges() || !m_asset || !m_asset->AutoSaveOnQuit)
        return;
    reply->addHoldReason(kAutoSavingReason);
    m_heldQuit = reply;
    if (!saveProfile(true) && m_heldQuit == reply)
    {
        // No save started (no card, storage turned off): nothing would ever withdraw the hold.
        m_heldQuit = nullptr;
        reply->removeHoldReason(kAutoSavingReason);
    }
}

void ProfileOptionsManager::onCoreMessage(const Message& message)
{
    const uint32_t type = message.typeHash();
    if (type == CoreQuittingInitiatedMessage::kTypeHash)
        onQuitting(static_cast<const CoreQuittingInitiatedMessage&>(message).reply);
    else if (type == CoreWriteSaveGameMessage::kTypeHash)
    {
        const auto& save = static_cast<const CoreWriteSaveGameMessage&>(message);
        ProfileOptions& binary = m_stores[ProfileBank_Current][GstBinary];
        ProfileOptions& player = m_stores[ProfileBank_Current][GstPlayerProfile];
        auto copyBlob = [&](const char* name, const MemoryCardBlob& blob)
        {
            uint8_t* copy = nullptr;
            if (blob.data && blob.size)
            {
                copy = ProfileOptions::allocBlob(blob.size);
                std::memcpy(copy, blob.data, blob.size);
            }
            binary.setBlob(name, copy, copy ? blob.size : 0);
        };
        copyBlob("header", save.header);
        player.setString("SpLevelName", save.SpLevelName ? save.SpLevelName : "");
        player.setString("SpSid", save.SpSid ? save.SpSid : "");
        player.setInt("SpDifficulty", save.SpDifficulty);
        copyBlob("body", save.body);
        if (startSave("PROF_SAVE", u"SAVEDATA_PROFILE", true))
            save.accepted = true;
    }
}

} // namespace km

// The ProfileOptionsManager: the player's options in four banks of nine stores (current, last
// saved, defaults, and the snapshot a save writes), filled from the ProfileOptionsAsset, reverted,
// committed, and saved and loaded through the memory-card service.
//
// Conversations: it announces on the second message manager (category "ProfileOptions") and
// talks to the memory-card service and the rest of the game on the main one ("MemoryCard",
// "Core", "Network"). Each memory-card request carries a fresh odd id (nextMemoryCardRequestId);
// a reply is this manager's when its id is the pending one of its kind. Runs on the game loop
// thread; the stores themselves may be used from any thread.
#pragma once

#include "Engine/Core/Container/String.h"
#include "Engine/Core/Messaging/MessageManager.h"
#include "Engine/Game/Client/Profile/ProfileOptions.h"
#include "Engine/Game/Client/Profile/ProfileOptionsData.h"
#include "Engine/Game/Client/Profile/ProfileSaveData.h"

#include <cstdint>

namespace km
{

class MemoryCardService;
class ProfileUi;
class QuitRequest;

enum ProfileOptionsBank : uint32_t
{
    ProfileBank_Current = 0,
    ProfileBank_Saved = 1,
    ProfileBank_Defaults = 2,
    ProfileBank_SaveSnapshot = 3,
    ProfileBank_Count = 4,
};

// A fresh memory-card request id: (counter + 1) with the lowest bit set, which becomes the
// counter. One counter for the process; safe from any thread.
uint64_t nextMemoryCardRequestId();

// The option overrides of the options defaults script (name to value, exact names), read when
// options are registered. Safe from any thread.
void setProfileOptionOverride(const char* name, float value);
bool findProfileOptionOverride(const char* name, float* value);
void clearProfileOptionOverrides();

// The name hash of the UI's boolean global that turns profile storage off (load and save then
// report success to the UI at once).
constexpr uint32_t kProfileStorageOffVariableHash = 0x35AD9E63u;

class ProfileOptionsManager final : public MessageListener
{
public:
    static constexpr const char* kSaveInProgressReason = "ProfileOptionsManager.SaveInProgress";
    static constexpr const char* kAutoSavingReason = "ProfileOptionsManager.AutoSaving";

    // mainManager carries the memory-card, core and network conversations, optionsManager the
    // "ProfileOptions" announcements. card and ui may be null (no card service, no UI).
    ProfileOptionsManager(ProfileOptionsAsset* asset, MessageManager* mainManager,
                          MessageManager* optionsManager, MemoryCardService* card, ProfileUi* ui);
    ~ProfileOptionsManager();
    ProfileOptionsManager(const ProfileOptionsManager&) = delete;
    ProfileOptionsManager& operator=(const ProfileOptionsManager&) = delete;

    ProfileOptions& options(uint32_t bank, uint32_t category) { return m_stores[bank][category]; }
    ProfileOptions& current(uint32_t category) { return m_stores[ProfileBank_Current][category]; }

    void registerOptions();
    void notifyChanged(uint32_t category);
    void restoreDefaults(uint32_t category);
    void revert(uint32_t category);
    void revertAll();
    void commit();
    void beginSave();
    void endSave(bool success);
    void cancelSave();
    bool hasUnsavedChanges() const;

    void loadProfile();
    void findProfile(const char* fileName, const char16_t* contentName);
    bool saveProfile(bool finalSave);
    bool startSave(const char* entryName, const char16_t* displayName, bool finalSave);

    bool isMemoryCardPresent() const { return m_cardPresent; }
    bool isSaveInProgress() const { return m_saveInProgress; }
    uint64_t pendingFindId() const { return m_pendingFind; }
    uint64_t pendingLoadId() const { return m_pendingLoad; }
    uint64_t pendingSaveId() const { return m_pendingSave; }

    void onMessage(const Message& message) override;

private:
    static constexpr uint32_t kMaxContentName = 512;

    bool storageTurnedOff(const char* successFunction);
    void copyBank(uint32_t to, uint32_t from, bool skipPlayerData);
    void dispatchLoaded(bool loaded);
    void onMemoryCardMessage(const Message& message);
    void onCoreMessage(const Message& message);
    void onQuitting(QuitRequest* reply);
    void setContentName(const char16_t* name);

    ProfileOptions m_stores[ProfileBank_Count][GstCount];
    RefPtr<ProfileOptionsAsset> m_asset;
    MessageManager* m_main;
    MessageManager* m_second;
    MemoryCardService* m_card;
    ProfileUi* m_ui;
    uint64_t m_pendingLoad = 0;
    uint64_t m_pendingSave = 0;
    uint64_t m_pendingFind = 0;
    String m_fileName;
    char16_t m_contentName[kMaxContentName + 1] = {};
    bool m_cardPresent = false;
    bool m_saveInProgress = false;
    QuitRequest* m_heldQuit = nullptr;
    uint8_t m_header[kProfileHeaderSize] = {};
};

} // namespace km

// The messages of the options manager's conversations: what it announces ("ProfileOptions"),
// the memory-card requests and replies it exchanges ("MemoryCard"), and the "Core" and "Network"
// messages it handles. Each names its category and class by name hash; the type records are
// written by hand.
//
// Pointers in a message (texts, blobs, stores) belong to the sender and are valid only while
// the message is dispatched.
#pragma once

#include "Engine/Core/Reflection/Messages.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"

#include <cstdint>

namespace km
{

class ProfileOptions;
class QuitRequest;

constexpr uint32_t kProfileOptionsCategory = fieldNameHash("ProfileOptions");
constexpr uint32_t kMemoryCardCategory = fieldNameHash("MemoryCard");
constexpr uint32_t kCoreCategory = fieldNameHash("Core");
constexpr uint32_t kNetworkCategory = fieldNameHash("Network");

// A blob of a memory-card entry.
struct MemoryCardBlob
{
    const uint8_t* data = nullptr;
    uint32_t size = 0;
};

#define KM_PROFILE_MESSAGE_(Name, Category)                                                        \
    KM_REFLECTED_ROOT_CLASS(Name)                                                                  \
public:                                                                                            \
    static constexpr uint32_t kTypeHash = fieldNameHash(#Name);                                    \
    Name() : Message(fieldNameHash(Category), kTypeHash) {}

class ProfileOptionsApplyMessage final : public Message
{
    KM_PROFILE_MESSAGE_(ProfileOptionsApplyMessage, "ProfileOptions")
    int32_t category = 0;
    ProfileOptions* options = nullptr;
};

class ProfileOptionsSettingsLoadedMessage final : public Message
{
    KM_PROFILE_MESSAGE_(ProfileOptionsSettingsLoadedMessage, "ProfileOptions")
    bool loaded = false;
};

class ProfileOptionsSettingsSavedMessage final : public Message
{
    KM_PROFILE_MESSAGE_(ProfileOptionsSettingsSavedMessage, "ProfileOptions")
    bool success = false;
};

class ProfileOptionsSettingsPreSaveMessage final : public Message
{
    KM_PROFILE_MESSAGE_(ProfileOptionsSettingsPreSaveMessage, "ProfileOptions")
};

class MemoryCardCreatedMessageBase final : public Message
{
    KM_PROFILE_MESSAGE_(MemoryCardCreatedMessageBase, "MemoryCard")
};

class MemoryCardDestroyedMessageBase final : public Message
{
    KM_PROFILE_MESSAGE_(MemoryCardDestroyedMessageBase, "MemoryCard")
};

class MemoryCardFindEntriesMessageBase final : public Message
{
    KM_PROFILE_MESSAGE_(MemoryCardFindEntriesMessageBase, "MemoryCard")
    uint64_t requestId = 0;
    const char* fileName = "";
    uint32_t flags = 0;
};

class MemoryCardFindEntriesDoneMessageBase final : public Message
{
    KM_PROFILE_MESSAGE_(MemoryCardFindEntriesDoneMessageBase, "MemoryCard")
    uint64_t requestId = 0;
    bool error = false;
    uint32_t entryCount = 0;
};

class MemoryCardLoadMessageBase final : public Message
{
    KM_PROFILE_MESSAGE_(MemoryCardLoadMessageBase, "MemoryCard")
    uint64_t requestId = 0;
    const char* fileName = "";
    const char16_t* contentName = u"";
    uint32_t flags = 0;
    uint32_t reserved = 0;
};

// The loaded blobs come back without their leading checksums (the service checks them).
class MemoryCardLoadDoneMessageBase final : public Message
{
    KM_PROFILE_MESSAGE_(MemoryCardLoadDoneMessageBase, "MemoryCard")
    uint64_t requestId = 0;
    bool error = false;
    MemoryCardBlob blobs[3];
    uint32_t blobCount = 0;
};

class MemoryCardSaveMessageBase final : public Message
{
    KM_PROFILE_MESSAGE_(MemoryCardSaveMessageBase, "MemoryCard")
    uint64_t requestId = 0;
    const char* entryName = "";
    const char16_t* displayName = u"";
    const char16_t* extraName = u"";
    MemoryCardBlob blobs[3];
    uint32_t blobCount = 0;
    bool finalSave = false;
};

class MemoryCardSaveDoneMessageBase final : public Message
{
    KM_PROFILE_MESSAGE_(MemoryCardSaveDoneMessageBase, "MemoryCard")
    uint64_t requestId = 0;
    bool error = false;
};

class CoreQuittingInitiatedMessage final : public Message
{
    KM_PROFILE_MESSAGE_(CoreQuittingInitiatedMessage, "Core")
    QuitRequest* reply = nullptr;
};

// The single-player save: stored inside the profile. accepted is set by the receiver that
// started the save.
class CoreWriteSaveGameMessage final : public Message
{
    KM_PROFILE_MESSAGE_(CoreWriteSaveGameMessage, "Core")
    MemoryCardBlob header;
    MemoryCardBlob body;
    const char* SpLevelName = "";
    const char* SpSid = "";
    int32_t SpDifficulty = 0;
    mutable bool accepted = false;
};

class CoreWriteSaveGameDoneMessage final : public Message
{
    KM_PROFILE_MESSAGE_(CoreWriteSaveGameDoneMessage, "Core")
    bool result = false;
};

class NetworkChangeGameSettingMessage final : public Message
{
    KM_PROFILE_MESSAGE_(NetworkChangeGameSettingMessage, "Network")
    int32_t SettingType = 0;
};

#undef KM_PROFILE_MESSAGE_

} // namespace km

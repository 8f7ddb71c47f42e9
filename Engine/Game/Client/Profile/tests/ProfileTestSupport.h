// Fakes shared by the options tests: a memory card that keeps entries in memory and answers
// each request at once with its id, a UI with one boolean global, a quit request that records
// its hold reasons, and a listener that records the messages of a category.
#pragma once

#include "Engine/Core/Messaging/MessageManager.h"
#include "Engine/Game/Client/Profile/ProfileMessages.h"
#include "Engine/Game/Client/Profile/ProfileOptionsManager.h"
#include "Engine/Game/Client/Profile/ProfileSaveData.h"
#include "Engine/Game/Client/Profile/ProfileServices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace km::test
{

class FakeMemoryCard final : public MemoryCardService, public MessageListener
{
public:
    struct Entry
    {
        std::u16string displayName;
        std::vector<std::vector<uint8_t>> blobs; // as stored, checksums included
    };

    explicit FakeMemoryCard(MessageManager& manager) : m_manager(manager)
    {
        manager.registerListener(kMemoryCardCategory, this);
    }
    ~FakeMemoryCard() { m_manager.unregisterListener(kMemoryCardCategory, this); }

    void announce()
    {
        MemoryCardCreatedMessageBase created;
        m_manager.dispatchMessage(created);
    }

    uint8_t* allocateSaveBuffer(uint32_t size) override
    {
        ++allocations;
        return new uint8_t[size];
    }
    void releaseSaveBuffer(uint8_t* buffer) override
    {
        ++releases;
        delete[] buffer;
    }

    void onMessage(const Message& message) override
    {
        const uint32_t type = message.typeHash();
        requestTypes.push_back(type);
        if (type == MemoryCardFindEntriesMessageBase::kTypeHash)
        {
            const auto& m = static_cast<const MemoryCardFindEntriesMessageBase&>(message);
            requestIds.push_back(m.requestId);
            MemoryCardFindEntriesDoneMessageBase reply;
            reply.requestId = m.requestId;
            reply.entryCount = entries.count(m.fileName) ? 1 : 0;
            m_manager.dispatchMessage(reply);
        }
        else if (type == MemoryCardLoadMessageBase::kTypeHash)
        {
            const auto& m = static_cast<const MemoryCardLoadMessageBase&>(message);
            requestIds.push_back(m.requestId);
            MemoryCardLoadDoneMessageBase reply;
            reply.requestId = m.requestId;
            auto it = entries.find(m.fileName);
            reply.error = failLoads || it == entries.end();
            if (!reply.error)
            {
                // The card checks each blob's checksum and hands it back without it.
                for (const auto& blob : it->second.blobs)
                {
                    if (!blob.empty() && !checkProfileChecksum(blob.data(), uint32_t(blob.size())))
                        reply.error = true;
                    if (reply.blobCount < 3 && blob.size() >= 4)
                        reply.blobs[reply.blobCount] = {blob.data() + 4, uint32_t(blob.size() - 4)};
                    else if (reply.blobCount < 3)
                        reply.blobs[reply.blobCount] = {};
                    ++reply.blobCount;
                }
            }
            m_manager.dispatchMessage(reply);
        }
        else if (type == MemoryCardSaveMessageBase::kTypeHash)
        {
            const auto& m = static_cast<const MemoryCardSaveMessageBase&>(message);
            requestIds.push_back(m.requestId);
            Entry entry;
            entry.displayName = m.displayName;
            for (uint32_t i = 0; i < m.blobCount; ++i)
                entry.blobs.emplace_back(m.blobs[i].data, m.blobs[i].data + m.blobs[i].size);
            entries[m.entryName] = entry;
            lastFinal = m.finalSave;
            delete[] m.blobs[2].data; // the card owns the save buffer
            ++releases;
            if (holdSaves)
            {
                heldSaveId = m.requestId;
                return;
            }
            answerSave(m.requestId, false);
        }
    }

    size_t count(uint32_t type) const
    {
        size_t n = 0;
        for (uint32_t t : requestTypes)
            n += t == type;
        return n;
    }

    void answerSave(uint64_t id, bool error)
    {
        MemoryCardSaveDoneMessageBase reply;
        reply.requestId = id;
        reply.error = error;
        m_manager.dispatchMessage(reply);
    }

    std::map<std::string, Entry> entries;
    std::vector<uint32_t> requestTypes;
    std::vector<uint64_t> requestIds;
    int allocations = 0;
    int releases = 0;
    bool failLoads = false;
    bool holdSaves = false;
    bool lastFinal = false;
    uint64_t heldSaveId = 0;

private:
    MessageManager& m_manager;
};

class FakeUi final : public ProfileUi
{
public:
    bool findGlobalBool(uint32_t nameHash, bool* value) override
    {
        if (!hasVariable || nameHash != kProfileStorageOffVariableHash)
            return false;
        *value = variable;
        return true;
    }
    void invokeFunction(const char* name, const char* argument, uint32_t valueWord,
                        uint32_t count) override
    {
        calls.push_back(name);
        EXPECT_STREQ(argument, "");
        EXPECT_EQ(valueWord, 0u);
        EXPECT_EQ(count, 0u);
    }
    bool hasVariable = false;
    bool variable = false;
    std::vector<std::string> calls;
};

class FakeQuit final : public QuitRequest
{
public:
    void addHoldReason(const char* reason) override { holds.insert(reason); }
    void removeHoldReason(const char* reason) override { holds.erase(reason); }
    std::set<std::string> holds;
};

class Recorder final : public MessageListener
{
public:
    Recorder(MessageManager& manager, uint32_t category) : m_manager(manager), m_category(category)
    {
        manager.registerListener(category, this);
    }
    ~Recorder() { m_manager.unregisterListener(m_category, this); }
    void onMessage(const Message& message) override
    {
        types.push_back(message.typeHash());
        if (message.typeHash() == ProfileOptionsApplyMessage::kTypeHash)
            applied.push_back(static_cast<const ProfileOptionsApplyMessage&>(message).category);
        else if (message.typeHash() == ProfileOptionsSettingsLoadedMessage::kTypeHash)
            loaded.push_back(
                static_cast<const ProfileOptionsSettingsLoadedMessage&>(message).loaded);
        else if (message.typeHash() == ProfileOptionsSettingsSavedMessage::kTypeHash)
            saved.push_back(
                static_cast<const ProfileOptionsSettingsSavedMessage&>(message).success);
        else if (message.typeHash() == CoreWriteSaveGameDoneMessage::kTypeHash)
            saveGameDone.push_back(
                static_cast<const CoreWriteSaveGameDoneMessage&>(message).result);
    }
    size_t count(uint32_t type) const
    {
        size_t n = 0;
        for (uint32_t t : types)
            n += t == type;
        return n;
    }
    std::vector<uint32_t> types;
    std::vector<int32_t> applied;
    std::vector<bool> loaded;
    std::vector<bool> saved;
    std::vector<bool> saveGameDone;

private:
    MessageManager& m_manager;
    uint32_t m_category;
};

} // namespace km::test

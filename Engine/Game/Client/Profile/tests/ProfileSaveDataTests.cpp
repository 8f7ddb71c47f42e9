// The saved profile: body layout, checksums against zlib, the bounds of writer and reader, and
// the load and save conversations through a memory card kept in memory.
#include "Engine/Game/Client/Profile/ProfileOptionsManager.h"
#include "Engine/Game/Client/Profile/ProfileSaveData.h"
#include "ProfileTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <vector>

namespace km
{
namespace
{

uint32_t word(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void putWord(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

void putText(std::vector<uint8_t>& out, const char* text)
{
    const uint32_t length = uint32_t(std::strlen(text)) + 1;
    putWord(out, length);
    out.insert(out.end(), text, text + length);
}

struct Stores
{
    ProfileOptions stores[kProfileCategoryCount];
    ProfileOptions* pointers[kProfileCategoryCount];
    Stores()
    {
        for (uint32_t i = 0; i < kProfileCategoryCount; ++i)
            pointers[i] = &stores[i];
    }
};

TEST(ProfileSaveData, EmptyProfileIsChecksumNineCountsAndZeroFill)
{
    Stores s;
    std::vector<uint8_t> body(kProfileBodySize, 0xCD);
    ASSERT_TRUE(writeProfileBody(s.pointers, body.data(), kProfileBodySize));
    for (size_t i = 4; i < body.size(); ++i)
        ASSERT_EQ(body[i], 0) << i;
    // zlib's crc32 from the chosen start value over everything behind the checksum word.
    const uLong crc = crc32(kProfileChecksumSeed, body.data() + 4, uInt(body.size() - 4));
    EXPECT_EQ(word(body.data()), uint32_t(crc));
    EXPECT_TRUE(checkProfileChecksum(body.data(), kProfileBodySize));
    body[100] = 1;
    EXPECT_FALSE(checkProfileChecksum(body.data(), kProfileBodySize));
}

TEST(ProfileSaveData, HeaderIsChecksumAndVersion)
{
    uint8_t header[kProfileHeaderSize];
    writeProfileHeader(header);
    EXPECT_EQ(word(header + 4), 58u);
    EXPECT_EQ(word(header), uint32_t(crc32(kProfileChecksumSeed, header + 4, 4)));
    EXPECT_TRUE(checkProfileChecksum(header, kProfileHeaderSize));
    EXPECT_FALSE(checkProfileChecksum(header, 3));
}

TEST(ProfileSaveData, EntriesAreWrittenInTheirLayout)
{
    Stores s;
    s.stores[GstRender].setInt("Q", 3); // a one-character name has length 2
    uint8_t* blob = ProfileOptions::allocBlob(2);
    blob[0] = 0xAB;
    blob[1] = 0xCD;
    s.stores[GstBinary].setBlob("b", blob, 2);
    std::vector<uint8_t> body(kProfileBodySize);
    ASSERT_TRUE(writeProfileBody(s.pointers, body.data(), kProfileBodySize));

    std::vector<uint8_t> expected;
    putWord(expected, 0); // audio
    putWord(expected, 1); // render
    putWord(expected, ProfileOptionValue_Int);
    putText(expected, "Q");
    putText(expected, "3");
    for (int i = 0; i < 5; ++i)
        putWord(expected, 0); // input .. persistence
    putWord(expected, 1);     // binary
    putWord(expected, ProfileOptionValue_Blob);
    putText(expected, "b");
    putWord(expected, 2);
    expected.push_back(0xAB);
    expected.push_back(0xCD);
    putWord(expected, 0); // key bindings
    ASSERT_EQ(std::vector<uint8_t>(body.begin() + 4, body.begin() + 4 + expected.size()), expected);
    EXPECT_EQ(body[4 + expected.size()], 0);
}

TEST(ProfileSaveData, WriterStopsAtCapacity)
{
    Stores s;
    uint8_t* blob = ProfileOptions::allocBlob(kProfileBodySize);
    std::memset(blob, 7, kProfileBodySize);
    s.stores[GstBinary].setBlob("Huge", blob, kProfileBodySize);
    std::vector<uint8_t> body(kProfileBodySize + 64, 0xEE);
    EXPECT_FALSE(writeProfileBody(s.pointers, body.data(), kProfileBodySize));
    for (size_t i = kProfileBodySize; i < body.size(); ++i)
        ASSERT_EQ(body[i], 0xEE); // nothing past the buffer
    s.stores[GstBinary].clear();
    s.stores[GstAudio].setInt("Fits", 1);
    EXPECT_FALSE(writeProfileBody(s.pointers, body.data(), 20)); // 9 counts do not fit 20 bytes
}

TEST(ProfileSaveData, ReaderConvertsThroughTheRegisteredKinds)
{
    std::vector<uint8_t> data;
    putWord(data, 3);
    putWord(data, ProfileOptionValue_String);
    putText(data, "Volume");
    putText(data, "0.500000");
    putWord(data, ProfileOptionValue_Float);
    putText(data, "Unknown");
    putText(data, "0.500000");
    putWord(data, ProfileOptionValue_Blob);
    putText(data, "Empty");
    putWord(data, 0);
    for (int i = 1; i < 9; ++i)
        putWord(data, 0);

    Stores s;
    s.stores[GstAudio].setFloat("Volume", 1.0f);
    ASSERT_TRUE(readProfileBody(s.pointers, data.data(), uint32_t(data.size())));
    EXPECT_EQ(s.stores[GstAudio].getType("Volume"), uint32_t(ProfileOptionValue_Float));
    EXPECT_FLOAT_EQ(s.stores[GstAudio].getFloat("Volume"), 0.5f);
    EXPECT_EQ(s.stores[GstAudio].getType("Unknown"), uint32_t(ProfileOptionValue_String));
    EXPECT_FALSE(s.stores[GstAudio].has("Empty")); // empty blobs are skipped
}

// Each stored length and count is checked against the blob; a blob that fails anywhere loads
// nothing, not even the entries before the fault.
TEST(ProfileSaveData, DamagedBodiesLoadNothing)
{
    auto good = []
    {
        std::vector<uint8_t> data;
        putWord(data, 1);
        putWord(data, ProfileOptionValue_Int);
        putText(data, "A");
        putText(data, "5");
        return data;
    };
    struct Case
    {
        const char* what;
        std::vector<uint8_t> data;
    };
    std::vector<Case> cases;
    {
        auto d = good(); // the other eight counts are missing
        cases.push_back({"truncated categories", d});
    }
    {
        auto d = good();
        d[0] = 200; // count beyond the entries
        for (int i = 1; i < 9; ++i)
            putWord(d, 0);
        cases.push_back({"count too large", d});
    }
    {
        auto d = good();
        d[8] = 0xFF; // name length beyond the data
        for (int i = 1; i < 9; ++i)
            putWord(d, 0);
        cases.push_back({"name length", d});
    }
    {
        auto d = good();
        d[14] = 'x'; // the name's terminator
        for (int i = 1; i < 9; ++i)
            putWord(d, 0);
        cases.push_back({"unterminated name", d});
    }
    {
        auto d = good();
        d[4] = 9; // unknown type
        for (int i = 1; i < 9; ++i)
            putWord(d, 0);
        cases.push_back({"type", d});
    }
    {
        std::vector<uint8_t> d;
        putWord(d, 1);
        putWord(d, ProfileOptionValue_Blob);
        putText(d, "B");
        putWord(d, 0x7FFFFFFF);
        cases.push_back({"blob length", d});
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Stores s;
        EXPECT_FALSE(readProfileBody(s.pointers, c.data.data(), uint32_t(c.data.size())));
        EXPECT_FALSE(s.stores[GstAudio].has("A"));
    }
}

struct SaveFixture : ::testing::Test
{
    SaveFixture()
    {
        asset = new ProfileOptionsAsset;
        asset->FileName.assign("PROFILE");
        asset->ContentName.assign("Player");
        auto* volume = new ProfileOptionDataFloat;
        volume->UniqueId.assign("MasterVolume");
        volume->Value = 0.8f;
        asset->Options.pushBack(volume);
        auto* big = new ProfileOptionDataInt;
        big->UniqueId.assign("Laps");
        big->Category = GstGameplay;
        big->Value = 3;
        asset->Options.pushBack(big);
    }
    RefPtr<ProfileOptionsAsset> asset;
    MessageManager main;
    MessageManager second;
    test::FakeMemoryCard card{main};
    test::FakeUi ui;
    test::Recorder options{second, kProfileOptionsCategory};
    test::Recorder core{main, kCoreCategory};
};

TEST_F(SaveFixture, SavedProfileLoadsBackEqual)
{
    ProfileOptionsManager writer(asset.get(), &main, &second, &card, &ui);
    card.announce();
    writer.current(GstAudio).setFloat("MasterVolume", 0.25f);
    writer.current(GstGameplay).setInt("Laps", 12);
    writer.current(GstPlayerProfile).setString("Name", "Ines");
    writer.current(GstPersistence).setInt64("Seen", 0x89ABCDEFu, 0x01234567u);
    uint8_t* blob = ProfileOptions::allocBlob(3);
    std::memcpy(blob, "\x01\x00\x02", 3);
    writer.current(GstBinary).setBlob("Progress", blob, 3);
    ASSERT_TRUE(writer.saveProfile(false));
    EXPECT_FALSE(writer.isSaveInProgress());
    EXPECT_EQ(options.saved, (std::vector<bool>{true}));
    ASSERT_EQ(card.entries.count("PROFILE"), 1u);
    const auto& entry = card.entries["PROFILE"];
    EXPECT_EQ(entry.displayName, u"Player");
    ASSERT_EQ(entry.blobs.size(), 3u);
    EXPECT_TRUE(entry.blobs[0].empty());
    EXPECT_EQ(entry.blobs[1].size(), 8u);
    EXPECT_EQ(entry.blobs[2].size(), size_t(kProfileBodySize));
    EXPECT_EQ(card.allocations, card.releases);

    ProfileOptionsManager reader(asset.get(), &main, &second, &card, &ui);
    // Values load as text into the kind an option already has; an unknown name stays text.
    reader.current(GstPersistence).setInt64("Seen", 0, 0);
    options.loaded.clear();
    reader.loadProfile();
    EXPECT_EQ(options.loaded, (std::vector<bool>{true}));
    for (uint32_t category = 0; category < GstCount; ++category)
    {
        SCOPED_TRACE(category);
        EXPECT_TRUE(writer.current(category).equals(reader.current(category)));
        EXPECT_TRUE(reader.current(category).equals(writer.current(category)));
    }
    // Loading commits, so the loaded values are the saved ones.
    EXPECT_FALSE(reader.hasUnsavedChanges());
    EXPECT_EQ(reader.pendingFindId(), 0u);
    EXPECT_EQ(reader.pendingLoadId(), 0u);
    // Every request id is odd and they grow.
    ASSERT_GE(card.requestIds.size(), 3u);
    for (size_t i = 0; i < card.requestIds.size(); ++i)
    {
        EXPECT_EQ(card.requestIds[i] & 1, 1u);
        if (i)
        {
            EXPECT_GT(card.requestIds[i], card.requestIds[i - 1]);
        }
    }
}

TEST_F(SaveFixture, RequestIdsAreOddFromOneCounter)
{
    uint64_t last = nextMemoryCardRequestId();
    for (int i = 0; i < 10; ++i)
    {
        const uint64_t id = nextMemoryCardRequestId();
        EXPECT_EQ(id & 1, 1u);
        EXPECT_EQ(id, last + 2);
        last = id;
    }
}

TEST_F(SaveFixture, MissingEntryOrLoadErrorReportsNotLoaded)
{
    ProfileOptionsManager manager(asset.get(), &main, &second, &card, &ui);
    manager.loadProfile();
    EXPECT_EQ(options.loaded, (std::vector<bool>{false}));
    EXPECT_EQ(card.count(MemoryCardLoadMessageBase::kTypeHash), 0u);

    card.entries["PROFILE"] = {};
    card.failLoads = true;
    manager.current(GstAudio).setFloat("MasterVolume", 0.5f);
    manager.loadProfile();
    EXPECT_EQ(options.loaded, (std::vector<bool>{false, false}));
    // The error path commits what is current.
    EXPECT_FLOAT_EQ(manager.options(ProfileBank_Saved, GstAudio).getFloat("MasterVolume"), 0.5f);
}

TEST_F(SaveFixture, OtherVersionIsNotReadButReportedLoaded)
{
    ProfileOptionsManager writer(asset.get(), &main, &second, &card, &ui);
    card.announce();
    writer.current(GstAudio).setFloat("MasterVolume", 0.25f);
    ASSERT_TRUE(writer.saveProfile(false));
    // Rewrite the stored header with version 57 and a valid checksum.
    auto& header = card.entries["PROFILE"].blobs[1];
    header[4] = 57;
    const uint32_t crc = uint32_t(crc32(kProfileChecksumSeed, header.data() + 4, 4));
    for (int i = 0; i < 4; ++i)
        header[i] = uint8_t(crc >> (8 * i));

    ProfileOptionsManager reader(asset.get(), &main, &second, &card, &ui);
    options.loaded.clear();
    reader.loadProfile();
    EXPECT_EQ(options.loaded, (std::vector<bool>{true}));
    EXPECT_FLOAT_EQ(reader.current(GstAudio).getFloat("MasterVolume"), 0.8f);
}

TEST_F(SaveFixture, StorageTurnedOffReportsSuccessToTheUiAndSendsNothing)
{
    ui.hasVariable = true;
    ui.variable = true;
    ProfileOptionsManager manager(asset.get(), &main, &second, &card, &ui);
    card.announce();
    manager.loadProfile();
    EXPECT_FALSE(manager.saveProfile(false));
    EXPECT_EQ(ui.calls, (std::vector<std::string>{"OnLoadSuccess", "OnSaveSuccess"}));
    EXPECT_TRUE(card.requestIds.empty());

    ui.variable = false;
    manager.loadProfile();
    EXPECT_EQ(card.requestIds.size(), 1u);
}

TEST_F(SaveFixture, NoCardOrPendingSaveRefusesToSave)
{
    ProfileOptionsManager manager(asset.get(), &main, &second, &card, &ui);
    EXPECT_FALSE(manager.saveProfile(false));
    EXPECT_EQ(card.allocations, 0);
    card.announce();
    MemoryCardDestroyedMessageBase removed;
    main.dispatchMessage(removed);
    EXPECT_FALSE(manager.isMemoryCardPresent());
    EXPECT_FALSE(manager.saveProfile(false));
    EXPECT_EQ(options.count(ProfileOptionsSettingsPreSaveMessage::kTypeHash), 0u);
}

TEST_F(SaveFixture, OversizedProfileFailsTheSave)
{
    ProfileOptionsManager manager(asset.get(), &main, &second, &card, &ui);
    card.announce();
    uint8_t* blob = ProfileOptions::allocBlob(kProfileBodySize);
    std::memset(blob, 1, kProfileBodySize);
    manager.current(GstBinary).setBlob("Huge", blob, kProfileBodySize);
    EXPECT_FALSE(manager.saveProfile(false));
    EXPECT_EQ(card.count(MemoryCardSaveMessageBase::kTypeHash), 0u);
    EXPECT_EQ(card.allocations, card.releases);
    EXPECT_FALSE(manager.isSaveInProgress());
    EXPECT_EQ(options.saved, (std::vector<bool>{false}));
}

TEST_F(SaveFixture, SinglePlayerSaveStoresItsDataAndSavesUnderItsNames)
{
    ProfileOptionsManager manager(asset.get(), &main, &second, &card, &ui);
    card.announce();
    const uint8_t header[] = {1, 2, 3};
    const uint8_t body[] = {9, 8};
    CoreWriteSaveGameMessage save;
    save.header = {header, 3};
    save.body = {body, 2};
    save.SpLevelName = "Harbour";
    save.SpSid = "sid-1";
    save.SpDifficulty = 2;
    main.dispatchMessage(save);
    EXPECT_TRUE(save.accepted);
    ASSERT_EQ(card.entries.count("PROF_SAVE"), 1u);
    EXPECT_EQ(card.entries["PROF_SAVE"].displayName, u"SAVEDATA_PROFILE");
    EXPECT_TRUE(card.lastFinal);
    String level;
    manager.current(GstPlayerProfile).getString(level, "SpLevelName", "");
    EXPECT_STREQ(level.c_str(), "Harbour");
    EXPECT_EQ(manager.current(GstPlayerProfile).getInt("SpDifficulty", -1), 2);
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(manager.current(GstBinary).getBlob("header", &data, &length));
    EXPECT_EQ(length, 3u);
    ASSERT_TRUE(manager.current(GstBinary).getBlob("body", &data, &length));
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(core.saveGameDone, (std::vector<bool>{true}));

    // A second request while one is pending stays unaccepted.
    card.holdSaves = true;
    CoreWriteSaveGameMessage first;
    main.dispatchMessage(first);
    EXPECT_TRUE(first.accepted);
    CoreWriteSaveGameMessage second2;
    main.dispatchMessage(second2);
    EXPECT_FALSE(second2.accepted);
}

TEST_F(SaveFixture, SaveDoneForAnotherRequestAnswersFailure)
{
    ProfileOptionsManager manager(asset.get(), &main, &second, &card, &ui);
    card.answerSave(nextMemoryCardRequestId(), false);
    EXPECT_EQ(core.saveGameDone, (std::vector<bool>{false}));
    EXPECT_TRUE(options.saved.empty());
}

} // namespace
} // namespace km

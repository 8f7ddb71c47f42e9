#include "LoadGridBuilder.h"
#include "StreamingFakes.h"

#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Messaging/MessageManager.h"
#include "Engine/Core/Resource/ResourceManager.h"
#include "Engine/Core/Stream/MemoryStreams.h"
#include "Engine/Game/Bookmark/LocalBookmark.h"
#include "Engine/Game/Streaming/ClientSpatialStreamingManager.h"
#include "Engine/Render/Terrain/TerrainStreaming.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

using namespace km;
using namespace km::test;

namespace
{

using Items = std::vector<std::tuple<uint32_t, bool, bool>>;

// A row of cells 100 units wide along x (one cell per block), one list per cell.
std::unique_ptr<LoadGridResource> rowGrid(LoadGridBuilder& b, const std::vector<Items>& cells)
{
    b.setFloat(LoadGridResource::InverseCellSize, 0.01f);
    b.header[LoadGridResource::WidthInBlocks] = uint32_t(cells.size());
    b.header[LoadGridResource::DepthInBlocks] = 1;
    for (size_t i = 0; i < cells.size(); ++i)
    {
        b.blocks.push_back(uint16_t(i));
        b.cells.push_back(b.addList(cells[i]));
    }
    const std::vector<uint8_t> bytes = b.build();
    MemoryInBuffer in(bytes.data(), bytes.size(), "grid");
    auto grid = std::make_unique<LoadGridResource>();
    EXPECT_TRUE(grid->load(in, g_defaultAllocator));
    return grid;
}

struct Fixture : ::testing::Test
{
    CountingAllocator heap;
    FakeRealm realm;
    FakeLevel level;
    NullTerrainStreaming terrain;
    TestFocus focus;
    std::unique_ptr<ClientSpatialStreamingManager> manager;
    std::unique_ptr<LoadGridResource> grid;

    void SetUp() override
    {
        setClientLevel(&level);
        setTerrainStreaming(&terrain);
        manager = std::make_unique<ClientSpatialStreamingManager>(&heap);
        manager->setGameRealm(&realm);
        manager->enable();
    }
    void TearDown() override
    {
        manager.reset();
        setClientLevel(nullptr);
        setTerrainStreaming(nullptr);
    }
    // Cell 0 (x 0-100): Harbour (kind 0, LOD 0, area x,z 0-50), Props (kind 1), Decals (kind
    // 2), Base (kind 3). Cell 1 (x 100-200): Props only, not complete.
    void useSampleGrid()
    {
        LoadGridBuilder b;
        GridArea near{25, 25, {0, 0, 50, 0, 50, 50, 0, 50}};
        b.addEntry(0, "Harbour", 0, &near);
        b.addEntry(1, "Props", 1, nullptr);
        b.addEntry(2, "Decals", 0, nullptr);
        b.addEntry(3, "Base", 0, nullptr);
        grid = rowGrid(b, {{{0, true, true}, {1, true, true}, {2, true, true}, {3, true, true}},
                           {{1, true, false}}});
        manager->registerGrid(grid.get());
    }
    bool step(float x, float z, bool force = false)
    {
        focus.moveTo(x, z);
        return manager->update("Level1", &focus, force);
    }
    std::vector<std::string> requested() const
    {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < manager->requestedCount(); ++i)
            out.emplace_back(manager->requestedName(i));
        return out;
    }
};

const char* const kHarbour = "Level1_stream_Win32_Harbour";
const char* const kHarbourLod = "Level1_stream_Win32_Harbour_lod_0_chunks";

} // namespace

TEST_F(Fixture, BuildsEachKindsNames)
{
    useSampleGrid();
    struct Case
    {
        uint32_t entry;
        uint8_t lod;
        uint8_t suppress;
        std::vector<std::pair<uint32_t, std::string>> slots;
    } cases[] = {
        {0, 0, 0, {{2, kHarbour}, {3, kHarbourLod}}},
        {0, 1, 0, {{2, kHarbour}}}, // not LOD 0: no chunk name
        {0, 0, 1, {{2, kHarbour}}}, // suppressed by the level
        {1, 1, 0, {{5, "Props"}}},
        {2, 0, 0, {{6, "Level1_Decals"}}},
        {3, 0, 0, {{0, "Level1_Base"}}},
        {4, 0, 0, {}},
    };
    std::vector<LoadGridEntry> entries;
    grid->collectEntries(50, 50, entries);
    ASSERT_EQ(entries.size(), 4u);
    for (const Case& c : cases)
    {
        LoadGridEntry e = c.entry < 4 ? entries[c.entry] : LoadGridEntry::make(4, 0, 0, 0, 0xFFFF);
        e.lod = c.lod;
        // The suppression byte is copied when the grid becomes current.
        manager->deactivateGrid(grid.get());
        level.suppress = c.suppress;
        manager->activateGrid(grid.get(), LinearTransform::identity());
        StreamingNameSlots slots;
        EXPECT_EQ(manager->buildNames(*grid, "Level1", e, slots), c.lod);
        std::vector<std::pair<uint32_t, std::string>> got;
        for (uint32_t s = 0; s < 7; ++s)
            if (slots.present[s])
                got.emplace_back(s, slots.names[s]);
        EXPECT_EQ(got, c.slots) << c.entry << " lod " << int(c.lod);
    }
}

TEST_F(Fixture, TerrainLayoutNames)
{
    char out[256];
    ClientSpatialStreamingManager::makeTerrainLayoutName(out, sizeof(out), "Level1",
                                                         "levels/a\\Hills", 0);
    EXPECT_STREQ(out, "Level1_terrainlayout_Hills_Win32");
    ClientSpatialStreamingManager::makeTerrainLayoutName(out, sizeof(out), "", "x/Hills", 2);
    EXPECT_STREQ(out, "terrainlayout_Hills_Ps3");
}

TEST_F(Fixture, FirstUpdateRequestsAndBlocksOnTheContainingEntry)
{
    useSampleGrid();
    EXPECT_TRUE(step(20, 20));
    // Load list A (Base, then the blocking Harbour name) goes out whole; load list B gets the
    // budget left by the two pending stream-ins: one name (Props; Decals waits for a load).
    EXPECT_EQ(requested(), (std::vector<std::string>{"Level1_Base", kHarbour, "Props"}));
    // Harbour contains the focus and its look-ahead position: its blocking name counts twice.
    ASSERT_EQ(manager->blockingCount(), 2u);
    EXPECT_STREQ(manager->blockingName(0), kHarbour);
    EXPECT_STREQ(manager->blockingName(1), kHarbour);
    EXPECT_FLOAT_EQ(realm.lastValue, 2.5f);
    EXPECT_TRUE(realm.lastFilterAcceptsGroups);
    for (auto& [name, high] : realm.streamIns)
        EXPECT_FALSE(high) << name;

    // Still loading: the game waits; no best-LOD names while anything is pending.
    EXPECT_TRUE(step(20, 20));
    EXPECT_FALSE(realm.requestedIn(kHarbourLod));

    realm.completeAll();
    realm.clearLog();
    EXPECT_FALSE(step(20, 20));
    // Load list B empty, nothing pending, realm idle: the best-LOD name, high priority.
    ASSERT_EQ(realm.streamIns.size(), 1u);
    EXPECT_EQ(realm.streamIns[0].first, kHarbourLod);
    EXPECT_TRUE(realm.streamIns[0].second);
}

TEST_F(Fixture, BestLodWaitsForAnIdleRealm)
{
    useSampleGrid();
    step(20, 20);
    realm.completeAll();
    realm.busy = true;
    realm.clearLog();
    step(20, 20);
    EXPECT_FALSE(realm.requestedIn(kHarbourLod));
    realm.busy = false;
    step(20, 20);
    EXPECT_TRUE(realm.requestedIn(kHarbourLod));
}

TEST_F(Fixture, SlotSixNamesOnlyWhileLoading)
{
    useSampleGrid();
    step(20, 20);
    realm.completeAll();
    step(20, 20);
    EXPECT_FALSE(realm.requestedIn("Level1_Decals"));
    globalCounterAdd(1);
    step(20, 20);
    globalCounterAdd(-1);
    EXPECT_TRUE(realm.requestedIn("Level1_Decals"));
}

TEST_F(Fixture, RemovedEntriesStreamOutAndTerrainIsHeldInIncompleteCells)
{
    useSampleGrid();
    step(20, 20);
    realm.completeAll();
    step(20, 20);
    EXPECT_EQ(terrain.holdCount(), 0u);
    realm.clearLog();
    // Cell 1 lists only Props, without the complete bit.
    EXPECT_FALSE(step(150, 20));
    EXPECT_TRUE(realm.requestedOut(kHarbour));
    EXPECT_TRUE(realm.requestedOut(kHarbourLod));
    EXPECT_TRUE(realm.requestedOut("Level1_Base"));
    EXPECT_FALSE(realm.requestedOut("Props"));
    EXPECT_EQ(requested(), (std::vector<std::string>{"Props"}));
    EXPECT_EQ(terrain.holdCount(), 1u);
    step(20, 20);
    EXPECT_EQ(terrain.holdCount(), 0u);
}

TEST_F(Fixture, AJumpRequestsNothingThatFrame)
{
    useSampleGrid();
    step(20, 20);
    realm.completeAll();
    realm.clearLog();
    EXPECT_FALSE(step(20 + 401, 20));
    EXPECT_TRUE(realm.streamIns.empty());
    EXPECT_TRUE(realm.streamOuts.empty());
    // The next update streams around the new position: outside the grid everything goes.
    EXPECT_FALSE(step(20 + 401, 20));
    EXPECT_TRUE(realm.requestedOut(kHarbour));
    EXPECT_TRUE(realm.requestedOut("Props"));
    EXPECT_EQ(manager->requestedCount(), 0u);
    // A forced update does not treat a jump as one.
    realm.clearLog();
    EXPECT_TRUE(step(20, 20, true));
    EXPECT_TRUE(realm.requestedIn(kHarbour));
}

TEST_F(Fixture, AFocusThatDoesNotBlockNeverPausesTheGame)
{
    useSampleGrid();
    focus.blocks = false;
    EXPECT_FALSE(step(20, 20));
    EXPECT_EQ(manager->blockingCount(), 2u);
    PositionSpatialStreamingFocus position(20, 20, false, "p");
    EXPECT_FALSE(manager->update("Level1", &position, false));
}

TEST_F(Fixture, LoadListBIsDrainedWithinTheRequestBudget)
{
    LoadGridBuilder b;
    b.addEntry(1, "Solo", 0, nullptr);
    Items second = {{0, true, true}};
    for (int i = 0; i < 5; ++i)
        second.emplace_back(b.addEntry(1, "Extra" + std::to_string(i), 0, nullptr), true, true);
    grid = rowGrid(b, {{{0, true, true}}, second});
    manager->registerGrid(grid.get());
    step(50, 50);
    EXPECT_EQ(requested(), (std::vector<std::string>{"Solo"}));
    // Five names in load list B and one stream-in pending: two go out.
    step(150, 50);
    EXPECT_EQ(manager->requestedCount(), 3u);
    // With three pending, none.
    step(150, 50);
    EXPECT_EQ(manager->requestedCount(), 3u);
}

TEST_F(Fixture, ChangingTheGridKeepsOnlyNamesStillWanted)
{
    useSampleGrid();
    step(20, 20);
    LoadGridBuilder b;
    b.addEntry(1, "Props", 1, nullptr);
    std::unique_ptr<LoadGridResource> other = rowGrid(b, {{{0, true, true}}});
    manager->registerGrid(other.get());
    realm.clearLog();
    manager->activateGrid(other.get(), LinearTransform::identity());
    EXPECT_EQ(manager->currentGrid(), other.get());
    EXPECT_TRUE(realm.requestedOut(kHarbour));
    EXPECT_TRUE(realm.requestedOut("Level1_Base"));
    EXPECT_FALSE(realm.requestedOut("Props"));
    EXPECT_EQ(requested(), (std::vector<std::string>{"Props"}));
    EXPECT_EQ(manager->blockingCount(), 0u);
    manager->unregisterGrid(other.get());
    EXPECT_FALSE(manager->hasGrid());
    EXPECT_STREQ(manager->levelName(), "");
}

TEST_F(Fixture, UnloadedGridsAreNotPickedAndDisabledManagersDoNothing)
{
    LoadGridBuilder b;
    b.addEntry(3, "Base", 0, nullptr);
    b.header[LoadGridResource::Usable] = 0;
    grid = rowGrid(b, {{{0, true, true}}});
    manager->registerGrid(grid.get());
    step(50, 50);
    EXPECT_FALSE(manager->hasGrid());
    manager->disable();
    manager->activateGrid(grid.get(), LinearTransform::identity());
    step(50, 50);
    EXPECT_TRUE(realm.streamIns.empty());
    manager->forbidEnable();
    manager->enable();
    EXPECT_FALSE(manager->isEnabled());
    manager->allowEnable();
    manager->enable();
    EXPECT_TRUE(manager->isEnabled());
}

TEST_F(Fixture, QueryPointsReadyCapsItsCount)
{
    useSampleGrid();
    step(20, 20);
    std::vector<float> points(400, 10.0f);
    std::vector<uint8_t> storage(200, 1);
    bool* results = reinterpret_cast<bool*>(storage.data());
    EXPECT_EQ(manager->queryPointsReady(points.data(), results, 200, 0xFF), 128u);
    for (int i = 0; i < 128; ++i)
        EXPECT_FALSE(results[i]); // Harbour is not loaded yet
    EXPECT_EQ(storage[128], 1);   // beyond the cap: untouched
    realm.completeAll();
    // The stream name is ready; the best-LOD chunk name (slot 3) has not been asked for yet.
    EXPECT_TRUE(manager->isPointReady(10, 10, 1u << 2));
    EXPECT_FALSE(manager->isPointReady(10, 10, 1u << 3));
    EXPECT_FALSE(manager->isPointReady(80, 80, 0xFF)); // in no area
    EXPECT_EQ(manager->queryPointsReady(points.data(), results, 0, 0xFF), 0u);
}

TEST_F(Fixture, BookmarksStreamAroundTheirPositionAndSettle)
{
    useSampleGrid();
    EXPECT_STREQ(manager->getName(), "ClientSpatialStreaming");
    EXPECT_FALSE(manager->applyBookmark(false, 0, 0));
    EXPECT_TRUE(manager->isBookmarkReady());
    EXPECT_FALSE(isGlobalLoadingCounterSet());
    EXPECT_TRUE(manager->applyBookmark(true, 20, 20));
    EXPECT_TRUE(isGlobalLoadingCounterSet());
    EXPECT_EQ(manager->focusStack().top()->getName(),
              std::string("Position Focus( ClientSpatialStreamingManager::Bookmark ):"));
    EXPECT_FALSE(manager->isBookmarkReady());
    manager->activateGrid(grid.get(), LinearTransform::identity());
    // A bookmark focus never blocks the game.
    EXPECT_FALSE(manager->updateWithTopFocus("Level1", false));
    EXPECT_TRUE(realm.requestedIn(kHarbour));
    EXPECT_TRUE(realm.requestedIn("Level1_Decals")); // the loading counter is raised
    realm.completeAll();
    EXPECT_FALSE(manager->isBookmarkReady());
    manager->updateWithTopFocus("Level1", false);
    EXPECT_FALSE(manager->isBookmarkReady());
    manager->updateWithTopFocus("Level1", false);
    realm.completeAll();
    EXPECT_TRUE(manager->isBookmarkReady());
    manager->releaseBookmark();
    EXPECT_FALSE(isGlobalLoadingCounterSet());
    EXPECT_EQ(manager->focusStack().size(), 0u);
}

namespace
{

struct CustomerLog final : MessageListener
{
    void onMessage(const Message& message) override
    {
        if (message.typeHash() == LocalBookmarkRegisterCustomerMessage::kTypeHash)
            registered.push_back(
                static_cast<const LocalBookmarkRegisterCustomerMessage&>(message).customer);
    }
    std::vector<LocalBookmarkCustomer*> registered;
};

} // namespace

TEST_F(Fixture, TheBookmarkCustomerPartDrivesTheSameOperations)
{
    useSampleGrid();
    MessageManager messages;
    CustomerLog log;
    messages.registerListener(kLocalBookmarkCategory, &log);
    registerLocalBookmarkCustomer(messages, manager.get());
    ASSERT_EQ(log.registered.size(), 1u);
    LocalBookmarkCustomer& customer = *log.registered[0];
    EXPECT_STREQ(customer.getName(), "ClientSpatialStreaming");

    LocalBookmarkRestoreRecord record;
    EXPECT_FALSE(customer.restorePhase1(nullptr, record)); // no teleport: no bookmark
    EXPECT_TRUE(customer.isReadyToLeavePhase2());
    record.hasTeleport = 1;
    record.position[0] = 20;
    record.position[1] = 99; // height: not used
    record.position[2] = 20;
    EXPECT_TRUE(customer.restorePhase1(nullptr, record));
    EXPECT_TRUE(manager->isBookmarkActive());
    float x = 0, z = 0;
    manager->focusStack().top()->getPosition(x, z);
    EXPECT_EQ(x, 20.0f);
    EXPECT_EQ(z, 20.0f);
    EXPECT_FALSE(customer.isReadyToLeavePhase2());
    EXPECT_FALSE(customer.isReadyToLeavePhase4());
    EXPECT_TRUE(customer.isReadyToLeavePhase3(0));
    manager->activateGrid(grid.get(), LinearTransform::identity());
    for (int i = 0; i < 3; ++i)
    {
        manager->updateWithTopFocus("Level1", false);
        realm.completeAll();
    }
    EXPECT_TRUE(customer.isReadyToLeavePhase2());
    EXPECT_TRUE(customer.isReadyToLeavePhase4());
    customer.restorePhase5(nullptr);
    EXPECT_FALSE(manager->isBookmarkActive());
    EXPECT_FALSE(isGlobalLoadingCounterSet());
    std::unique_ptr<LocalBookmarkState> state(customer.createState());
    EXPECT_NE(state, nullptr);
    messages.unregisterListener(kLocalBookmarkCategory, &log);
}

TEST_F(Fixture, ResetForgetsWithoutStreamingOut)
{
    useSampleGrid();
    step(20, 20);
    realm.clearLog();
    manager->reset();
    EXPECT_FALSE(manager->hasGrid());
    EXPECT_EQ(manager->requestedCount(), 0u);
    EXPECT_TRUE(realm.streamOuts.empty());
}

TEST_F(Fixture, UpdatesAllocateNothingAfterConstruction)
{
    useSampleGrid();
    const uint64_t before = heap.allocations;
    for (int i = 0; i < 20; ++i)
    {
        step(float(i % 2) * 100 + 20, 20);
        realm.completeAll();
    }
    EXPECT_EQ(heap.allocations, before);
}

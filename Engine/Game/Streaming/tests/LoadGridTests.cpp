#include "LoadGridBuilder.h"

#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Stream/MemoryStreams.h"
#include "Engine/Game/Streaming/LoadGridResource.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

using namespace km;
using km::test::GridArea;
using km::test::LoadGridBuilder;

namespace
{

bool loadFrom(LoadGridResource& grid, const std::vector<uint8_t>& bytes)
{
    MemoryInBuffer in(bytes.data(), bytes.size(), "grid");
    return grid.load(in, g_defaultAllocator);
}

// Two blocks of 2 x 2 cells side by side; the second block is absent. In block 0:
// cell (0,0) -> list 0 {A streamed complete, B complete}, (1,0) empty, (0,1) -> list 1
// {B streamed, not complete}, (1,1) -> list 0.
LoadGridBuilder sampleBuilder()
{
    LoadGridBuilder b;
    GridArea square{1, 1, {0, 0, 2, 0, 2, 2, 0, 2}};
    b.addEntry(0, "Harbour", 0, &square);
    b.addEntry(1, "Bridge", 2, nullptr);
    b.addList({{0, true, true}, {1, false, true}});
    b.addList({{1, true, false}});
    b.header[LoadGridResource::BlockShift] = 1;
    b.header[LoadGridResource::WidthInBlocks] = 2;
    b.header[LoadGridResource::DepthInBlocks] = 1;
    b.blocks = {0, 0xFFFF};
    // Morton order: (0,0), (1,0), (0,1), (1,1).
    b.cells = {0, 0xFFFF, 1, 0};
    return b;
}

} // namespace

TEST(LoadGrid, InterleaveBitsIsMorton)
{
    EXPECT_EQ(interleaveBits(0, 0), 0u);
    EXPECT_EQ(interleaveBits(1, 0), 1u);
    EXPECT_EQ(interleaveBits(0, 1), 2u);
    EXPECT_EQ(interleaveBits(3, 3), 15u);
    EXPECT_EQ(interleaveBits(5, 2), 0b011001u);
}

TEST(LoadGrid, EntryLayoutAndKey)
{
    const LoadGridEntry e = LoadGridEntry::make(3, 0x123456, 7, 5, 0x40);
    uint8_t bytes[8];
    std::memcpy(bytes, &e, 8);
    const uint8_t expected[8] = {0x56, 0x34, 0x12, 0x03, 7, 5, 0x40, 0x00};
    EXPECT_EQ(0, std::memcmp(bytes, expected, 8));
    EXPECT_EQ(loadGridEntryKey(e), 0x0312345607050040ull);
    EXPECT_EQ(e.kind(), 3u);
    EXPECT_EQ(e.nameOffset(), 0x123456u);
}

TEST(LoadGrid, FindsCellsByMortonCode)
{
    LoadGridResource grid;
    ASSERT_TRUE(loadFrom(grid, sampleBuilder().build()));
    EXPECT_TRUE(grid.isLoaded());
    struct Case
    {
        float x, z;
        int32_t list;
    } cases[] = {
        {0.5f, 0.5f, 0},  {1.5f, 1.5f, 0},  {0.5f, 1.5f, 2},   // list 1 starts at item 2
        {1.5f, 0.5f, -1},                                      // empty cell
        {2.5f, 0.5f, -1},                                      // block 0xFFFF
        {4.5f, 0.5f, -1}, {0.5f, 2.5f, -1}, {-0.5f, 0.5f, -1}, // outside
    };
    for (const Case& c : cases)
        EXPECT_EQ(grid.findCellList(c.x, c.z), c.list) << c.x << "," << c.z;
}

TEST(LoadGrid, NegativeOffsetsRoundDownOneMore)
{
    // First cell x -2: x -0.5 is cell -1 (integer part 0, minus 1), x -1.0 is cell -2 (integer
    // part -1, minus 1), x -1.5 is cell -2.
    LoadGridBuilder b;
    b.addEntry(1, "A", 0, nullptr);
    b.addEntry(1, "B", 0, nullptr);
    b.addList({{0, true, true}});
    b.addList({{1, true, true}});
    b.header[LoadGridResource::BlockShift] = 1;
    b.header[LoadGridResource::WidthInBlocks] = 1;
    b.header[LoadGridResource::DepthInBlocks] = 1;
    b.header[LoadGridResource::FirstCellX] = uint32_t(-2);
    b.blocks = {0};
    b.cells = {0, 1, 0xFFFF, 0xFFFF}; // (cx 0, cz 0) -> A, (cx 1, cz 0) -> B
    LoadGridResource grid;
    ASSERT_TRUE(loadFrom(grid, b.build()));
    EXPECT_EQ(grid.findCellList(-0.5f, 0.5f), 1);
    EXPECT_EQ(grid.findCellList(-1.0f, 0.5f), 0);
    EXPECT_EQ(grid.findCellList(-1.5f, 0.5f), 0);
    EXPECT_EQ(grid.findCellList(-2.5f, 0.5f), -1);
    EXPECT_EQ(grid.findCellList(0.5f, 0.5f), -1);
}

TEST(LoadGrid, CollectEntriesFollowsTheItemBits)
{
    LoadGridResource grid;
    ASSERT_TRUE(loadFrom(grid, sampleBuilder().build()));
    std::vector<LoadGridEntry> out;
    EXPECT_TRUE(grid.collectEntries(0.5f, 0.5f, out));
    ASSERT_EQ(out.size(), 1u); // B is listed but not streamed here
    EXPECT_EQ(grid.describeEntry(out[0]).name, std::string("Harbour"));
    out.clear();
    EXPECT_FALSE(grid.collectEntries(0.5f, 1.5f, out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(grid.describeEntry(out[0]).name, std::string("Bridge"));
    out.clear();
    EXPECT_TRUE(grid.collectEntries(1.5f, 0.5f, out)); // empty cell
    EXPECT_TRUE(grid.collectEntries(9.0f, 9.0f, out)); // outside
    EXPECT_TRUE(out.empty());
}

TEST(LoadGrid, DescribesAreasAndTestsThem)
{
    LoadGridResource grid;
    ASSERT_TRUE(loadFrom(grid, sampleBuilder().build()));
    std::vector<LoadGridEntry> out;
    grid.collectEntries(0.5f, 0.5f, out);
    grid.collectEntries(0.5f, 1.5f, out);
    ASSERT_EQ(out.size(), 2u);
    const LoadGridEntryInfo harbour = grid.describeEntry(out[0]);
    EXPECT_EQ(harbour.kind, 0u);
    EXPECT_EQ(harbour.lod, 0u);
    EXPECT_EQ(harbour.centreX, 1.0f);
    EXPECT_EQ(harbour.centreZ, 1.0f);
    EXPECT_EQ(harbour.pointCount, 4u);
    float x, z;
    grid.vertex(out[0], 2, x, z);
    EXPECT_EQ(x, 2.0f);
    EXPECT_EQ(z, 2.0f);
    EXPECT_TRUE(grid.areaContains(out[0], 1.0f, 1.0f));
    EXPECT_FALSE(grid.areaContains(out[0], 3.0f, 1.0f));
    // No area: centre (0, 0), no points, contains nothing.
    const LoadGridEntryInfo bridge = grid.describeEntry(out[1]);
    EXPECT_EQ(bridge.kind, 1u);
    EXPECT_EQ(bridge.lod, 2u);
    EXPECT_EQ(bridge.centreX, 0.0f);
    EXPECT_EQ(bridge.centreZ, 0.0f);
    EXPECT_EQ(bridge.pointCount, 0u);
    EXPECT_FALSE(grid.areaContains(out[1], 0.0f, 0.0f));
}

TEST(LoadGrid, UsableWordZeroLoadsButIsNotLoaded)
{
    LoadGridBuilder b = sampleBuilder();
    b.header[LoadGridResource::Usable] = 0;
    LoadGridResource grid;
    ASSERT_TRUE(loadFrom(grid, b.build()));
    EXPECT_FALSE(grid.isLoaded());
    EXPECT_EQ(grid.findCellList(0.5f, 0.5f), 0);
}

TEST(LoadGrid, StreamEndingEarlyFailsTheLoad)
{
    const std::vector<uint8_t> bytes = sampleBuilder().build();
    for (size_t n = 0; n < bytes.size(); ++n)
    {
        LoadGridResource grid;
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(n));
        EXPECT_FALSE(loadFrom(grid, cut)) << n;
        EXPECT_FALSE(grid.isLoaded()) << n;
        EXPECT_EQ(grid.findCellList(0.5f, 0.5f), -1) << n;
    }
}

TEST(LoadGrid, RefusesIndexesAndOffsetsOutsideTheBlock)
{
    using Mutate = void (*)(LoadGridBuilder&);
    struct Case
    {
        const char* what;
        Mutate mutate;
    } cases[] = {
        {"item names a missing entry", [](LoadGridBuilder& b) { b.listItems[0] = 0xE005; }},
        {"list start past the items", [](LoadGridBuilder& b) { b.listStarts[1] = 9; }},
        {"list without an end", [](LoadGridBuilder& b) { b.listItems[2] &= ~kLoadGridItemLast; }},
        {"cell names a missing list", [](LoadGridBuilder& b) { b.cells[0] = 7; }},
        {"block past the cells", [](LoadGridBuilder& b) { b.blocks[0] = 3; }},
        {"grid larger than its blocks",
         [](LoadGridBuilder& b) { b.header[LoadGridResource::DepthInBlocks] = 5; }},
        {"block shift too large",
         [](LoadGridBuilder& b) { b.header[LoadGridResource::BlockShift] = 40; }},
        {"name past the block",
         [](LoadGridBuilder& b) { b.entries[1] = LoadGridEntry::make(1, 5000, 0, 0, 0xFFFF); }},
        {"area past the block",
         [](LoadGridBuilder& b) { b.entries[0] = LoadGridEntry::make(0, 0, 0, 200, 0); }},
        {"area without a centre",
         [](LoadGridBuilder& b) { b.entries[0] = LoadGridEntry::make(0, 0, 0, 0, 0); }},
    };
    for (const Case& c : cases)
    {
        LoadGridBuilder b = sampleBuilder();
        c.mutate(b);
        LoadGridResource grid;
        EXPECT_FALSE(loadFrom(grid, b.build())) << c.what;
        EXPECT_EQ(grid.findCellList(0.5f, 0.5f), -1) << c.what;
    }
}

TEST(LoadGrid, TablesLargerThanTheBlockAreRefused)
{
    std::vector<uint8_t> bytes = sampleBuilder().build();
    // Word 6 (list items) claims far more items than the block holds.
    bytes[24] = 0xFF;
    bytes[25] = 0xFF;
    LoadGridResource grid;
    EXPECT_FALSE(loadFrom(grid, bytes));
}

TEST(LoadGrid, ReleaseDeletesOnTheLastReference)
{
    LoadGridResource* grid = new LoadGridResource;
    ASSERT_TRUE(loadFrom(*grid, sampleBuilder().build()));
    grid->addRef();
    EXPECT_EQ(grid->refCount(), 2u);
    grid->release();
    EXPECT_EQ(grid->refCount(), 1u);
    grid->release(); // deleted here; the sanitizer builds check the block is freed
}

// With KM_WRITE_SEEDS=1 the fuzz target's seeds are written; otherwise they must be there.
TEST(LoadGrid, FuzzSeeds)
{
#ifdef KM_FUZZ_CORPUS_DIR
    const std::string dir = std::string(KM_FUZZ_CORPUS_DIR) + "/LoadGridFuzz/";
    LoadGridBuilder unusable = sampleBuilder();
    unusable.header[LoadGridResource::Usable] = 0;
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds = {
        {"sample", sampleBuilder().build()},
        {"unusable", unusable.build()},
    };
    if (const char* write = std::getenv("KM_WRITE_SEEDS"); write && *write == '1')
        for (const auto& [name, bytes] : seeds)
        {
            FILE* f = std::fopen((dir + name).c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    for (const auto& [name, bytes] : seeds)
    {
        FILE* f = std::fopen((dir + name).c_str(), "rb");
        ASSERT_NE(f, nullptr) << name;
        std::vector<uint8_t> read(bytes.size() + 1);
        const size_t n = std::fread(read.data(), 1, read.size(), f);
        std::fclose(f);
        read.resize(n);
        EXPECT_EQ(read, bytes) << name;
    }
#endif
}

TEST(LoadGrid, BlocksMayShareTheirCells)
{
    LoadGridBuilder b = sampleBuilder();
    b.blocks = {0, 0};
    LoadGridResource grid;
    ASSERT_TRUE(loadFrom(grid, b.build()));
    EXPECT_EQ(grid.findCellList(2.5f, 0.5f), grid.findCellList(0.5f, 0.5f));
    EXPECT_EQ(grid.findCellList(2.5f, 1.5f), 2);
}

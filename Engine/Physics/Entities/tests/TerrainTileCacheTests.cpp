#include "Engine/Physics/Entities/TerrainTileCache.h"

#include "TerrainTestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace
{

using km::TerrainTileCache;
using terrain_test::GeneratedHeights;

constexpr int32_t kNoSlot = -1;

class TileCacheTest : public testing::Test
{
protected:
    // 256 x 256 samples: 4 x 4 cells, one per tile.
    void make(float fraction)
    {
        heights = std::make_unique<GeneratedHeights>(256, fraction);
        ASSERT_TRUE(cache.acquire(&heights->data, 2.0f, -256.0f, -256.0f));
    }
    void TearDown() override
    {
        while (cache.acquisitions() > 0)
            cache.release();
    }
    const km::TerrainTileRecord& tile(uint32_t cell) const { return heights->tiles[cell]; }
    void request(uint32_t cell, int32_t slot = kNoSlot)
    {
        cache.requestCell(cell, 0, 0, tile(cell), slot);
    }
    // A read inside the cell (raises the use count of a loaded or requested cell).
    float read(uint32_t cell) { return cache.readSample(3, 2, tile(cell), kNoSlot); }
    bool loaded(uint32_t cell) const { return cache.cellState(cell) > 0; }

    std::unique_ptr<GeneratedHeights> heights;
    TerrainTileCache cache;
};

TEST_F(TileCacheTest, AcquireSetsUpTheGridAndTheLastReleaseClearsIt)
{
    make(0.25f);
    EXPECT_EQ(cache.totalCells(), 16u);
    EXPECT_EQ(cache.blockCount(), 4);
    EXPECT_EQ(cache.freeBlockCount(), 4u);
    EXPECT_EQ(cache.cellState(5), TerrainTileCache::kCellIdle);
    EXPECT_TRUE(cache.acquire(&heights->data, 2.0f, 0.0f, 0.0f));
    cache.release();
    EXPECT_EQ(cache.totalCells(), 16u);
    cache.release();
    EXPECT_EQ(cache.totalCells(), 0u);
    EXPECT_EQ(cache.blockCount(), 0);
    // Layouts that cannot be cached are refused.
    km::TerrainHeightData bad;
    bad.m_samplesPerRow = 256;
    bad.m_rowsPerPage = 64;
    bad.m_pageCount = 18;
    EXPECT_FALSE(cache.acquire(&bad, 1.0f, 0.0f, 0.0f));
    EXPECT_EQ(cache.acquisitions(), 0);
}

TEST_F(TileCacheTest, IdleReadAnswersTheCoarseValueAndRequests)
{
    make(0.25f);
    // Coarse size (65 - 1) / 16 = 4; (x, z) = (37, 20) -> (2, 1) -> index 2 * (1 * 4 + 2).
    const float coarse = cache.readSample(37, 20, tile(6), kNoSlot);
    EXPECT_EQ(coarse, float(7000 + 12) * 0.5f);
    EXPECT_EQ(cache.cellState(6), TerrainTileCache::kCellRequested);
    EXPECT_EQ(cache.useCount(6), 1);
    EXPECT_EQ(cache.pendingRequests(), 1);
    // A requested cell answers coarse again and counts the use.
    EXPECT_EQ(cache.readSample(37, 20, tile(6), kNoSlot), coarse);
    EXPECT_EQ(cache.useCount(6), 2);
    EXPECT_EQ(cache.pendingRequests(), 1);
    // Coarse indices clamp to the coarse size.
    EXPECT_EQ(cache.readSample(63, 0, tile(6), kNoSlot), float(7000 + 2 * 3) * 0.5f);

    cache.flush();
    ASSERT_TRUE(loaded(6));
    EXPECT_EQ(cache.pendingRequests(), 0);
    // Cell 6 is column 2, row 1: full-resolution sample (128 + 37, 64 + 20).
    EXPECT_EQ(cache.readSample(37, 20, tile(6), kNoSlot),
              float(GeneratedHeights::defaultHeight(165, 84)) * 0.5f);
    EXPECT_EQ(cache.readAt(165, 84, kNoSlot),
              float(GeneratedHeights::defaultHeight(165, 84)) * 0.5f);
}

TEST_F(TileCacheTest, RequestsOfAnActiveRayAreGatedAfterTheFirstFour)
{
    make(1.0f);
    // Far from every cell of the top row but cell 0's own corner.
    cache.beginRay(0, km::Vec4{-256.0f, 0.0f, -256.0f, 0.0f});
    for (uint32_t cell = 8; cell < 13; ++cell)
        request(cell, 0);
    EXPECT_EQ(cache.pendingRequests(), 4);
    EXPECT_EQ(cache.cellState(12), TerrainTileCache::kCellIdle);
    // Within 128 of the ray start: cell 0 (its corner is the base point).
    request(0, 0);
    EXPECT_EQ(cache.cellState(0), TerrainTileCache::kCellRequested);
    // Slot 1 has no ray: not gated.
    request(12, 1);
    EXPECT_EQ(cache.cellState(12), TerrainTileCache::kCellRequested);
    cache.endRay(0);
    request(13, 0);
    EXPECT_EQ(cache.cellState(13), TerrainTileCache::kCellRequested);
}

TEST_F(TileCacheTest, RequestsStopAtTenAndRepeatsChangeNothing)
{
    make(1.0f);
    for (uint32_t cell = 0; cell < 12; ++cell)
        request(cell);
    EXPECT_EQ(cache.pendingRequests(), 10);
    EXPECT_EQ(cache.requestSetSize(), 10u);
    EXPECT_EQ(cache.cellState(10), TerrainTileCache::kCellIdle);
    read(3);
    read(3);
    EXPECT_EQ(cache.useCount(3), 3);
    request(3);
    EXPECT_EQ(cache.useCount(3), 3);
    cache.flush();
    for (uint32_t cell = 0; cell < 10; ++cell)
        EXPECT_TRUE(loaded(cell)) << cell;
    EXPECT_FALSE(loaded(10));
    // Every loaded cell starts the next round with one use.
    EXPECT_EQ(cache.useCount(3), 1);
    EXPECT_EQ(cache.freeBlockCount(), 6u);
}

TEST_F(TileCacheTest, FlushEvictsTheLeastUsedCells)
{
    make(0.25f);
    for (uint32_t cell = 0; cell < 4; ++cell)
        request(cell);
    cache.flush();
    const int uses[4] = {5, 3, 4, 2};
    for (uint32_t cell = 0; cell < 4; ++cell)
        for (int i = 0; i < uses[cell]; ++i)
            read(cell);
    request(4);
    request(5);
    cache.flush();
    EXPECT_TRUE(loaded(0));
    EXPECT_TRUE(loaded(2));
    EXPECT_TRUE(loaded(4));
    EXPECT_TRUE(loaded(5));
    EXPECT_EQ(cache.cellState(1), TerrainTileCache::kCellIdle);
    EXPECT_EQ(cache.cellState(3), TerrainTileCache::kCellIdle);
    EXPECT_EQ(cache.useCount(1), 0);
    // The new cells hold their own samples (cell 5: column 1, row 1).
    const uint16_t* block = cache.cellBlock(5);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[10 * 64 + 7], GeneratedHeights::defaultHeight(64 + 7, 64 + 10));
}

TEST_F(TileCacheTest, TheMostUsedCellStaysAndRequestsWithoutABlockReturnToIdle)
{
    make(1.0f / 16.0f);
    ASSERT_EQ(cache.blockCount(), 1);
    request(0);
    cache.flush();
    ASSERT_TRUE(loaded(0));
    for (int i = 0; i < 5; ++i)
        read(0);
    request(1);
    request(2);
    cache.flush();
    // Cell 0 stands at position 0 and is never evicted; the requests find no block.
    EXPECT_TRUE(loaded(0));
    EXPECT_EQ(cache.cellState(1), TerrainTileCache::kCellIdle);
    EXPECT_EQ(cache.cellState(2), TerrainTileCache::kCellIdle);
    EXPECT_EQ(cache.requestSetSize(), 0u);
    // A later read requests them again.
    read(1);
    EXPECT_EQ(cache.cellState(1), TerrainTileCache::kCellRequested);
}

TEST_F(TileCacheTest, StaleCellsReloadWithinTheRequestLimit)
{
    make(1.0f);
    for (uint32_t cell = 0; cell < 10; ++cell)
        request(cell);
    cache.flush();
    // New heights under every cell, then the whole grid marked on page 0.
    for (auto& page : heights->pages)
        std::fill(page.begin(), page.end(), uint16_t(42));
    cache.regionChanged(0, 0, 255, 255, 0);
    for (uint32_t cell = 0; cell < 10; ++cell)
        EXPECT_TRUE(cache.isStale(cell)) << cell;
    EXPECT_FALSE(cache.isStale(12)); // holds no block
    for (uint32_t cell = 10; cell < 15; ++cell)
        request(cell);
    cache.flush();
    int stale = 0;
    int fresh = 0;
    for (uint32_t cell = 0; cell < 10; ++cell)
    {
        if (cache.isStale(cell))
            ++stale;
        else if (cache.cellBlock(cell)[0] == 42)
            ++fresh;
    }
    EXPECT_EQ(stale, 5);
    EXPECT_EQ(fresh, 5);
}

TEST_F(TileCacheTest, RegionsOutsideTheGridMarkNothing)
{
    make(1.0f);
    request(3);
    request(15);
    cache.flush();
    struct Case
    {
        int32_t x, z, width, depth, page;
        bool marks3, marks15;
    };
    const Case cases[] = {
        {256, 0, 10, 10, 0, false, false}, // starts past the last column
        {0, 0, 10, 10, 4, false, false},   // page past the last row
        {0, 256, 10, 10, 0, false, false}, // row past the last row
        {-20, 0, 10, 10, 0, false, false}, // ends before the first column
        {255, 0, 10, 10, 0, true, false},  // the last column, clamped
        {200, 10, 10, 10, 3, false, true}, // page 3, row 202
        {-20, 0, 300, 0, 0, true, false},  // the whole first row of cells
    };
    for (const Case& c : cases)
    {
        cache.regionChanged(c.x, c.z, c.width, c.depth, c.page);
        EXPECT_EQ(cache.isStale(3), c.marks3) << c.x << " " << c.z << " " << c.page;
        EXPECT_EQ(cache.isStale(15), c.marks15) << c.x << " " << c.z << " " << c.page;
        cache.flush(); // reloads and clears the marks
    }
}

// The textbook Catmull-Rom spline through p1..p2 at t.
float catmullRom(float p0, float p1, float p2, float p3, float t)
{
    return 0.5f * (2.0f * p1 + (p2 - p0) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t * t +
                   (3.0f * p1 - p0 - 3.0f * p2 + p3) * t * t * t);
}

uint16_t bumpy(int32_t x, int32_t z)
{
    return uint16_t(100 + (x * x * 7 + z * 13 + x * z * 3) % 97);
}

TEST_F(TileCacheTest, SmoothReadMatchesTheCatmullRomSpline)
{
    heights = std::make_unique<GeneratedHeights>(256, 1.0f, &bumpy);
    ASSERT_TRUE(cache.acquire(&heights->data, 1.0f, 0.0f, 0.0f));
    request(0);
    cache.flush();
    km::TerrainTileRecord levelTwo = heights->tiles[0];
    levelTwo.m_level = 2;
    struct Case
    {
        int32_t x, z;
        uint32_t fx, fz;
    };
    const Case cases[] = {{5, 7, 1, 3}, {5, 7, 0, 0}, {20, 11, 2, 1}, {30, 40, 3, 3}};
    for (const Case& c : cases)
    {
        float column[4];
        for (int32_t j = 0; j < 4; ++j)
        {
            float p[4];
            for (int32_t i = 0; i < 4; ++i)
                p[i] = bumpy(c.x - 1 + j, c.z - 1 + i);
            column[j] = catmullRom(p[0], p[1], p[2], p[3], float(c.fz) / 4.0f);
        }
        const float expected =
            0.5f * catmullRom(column[0], column[1], column[2], column[3], float(c.fx) / 4.0f);
        EXPECT_NEAR(cache.smoothRead(c.x, c.z, c.fx, c.fz, levelTwo, 0), expected, 1e-2f)
            << c.x << " " << c.z;
    }
    // The same patch again counts the uses only once.
    const uint16_t before = cache.useCount(0);
    cache.smoothRead(30, 40, 1, 1, levelTwo, 0);
    EXPECT_EQ(cache.useCount(0), before);
    cache.clearPatch(0);
    cache.smoothRead(30, 40, 1, 1, levelTwo, 0);
    EXPECT_EQ(cache.useCount(0), before + 16);
}

TEST(TileCacheOrder, PrefixSortEqualsTheFullSort)
{
    std::mt19937 random(7);
    for (uint32_t prefix : {0u, 1u, 14u, 100u, 4096u})
    {
        std::vector<uint32_t> keys(4096);
        for (uint32_t i = 0; i < keys.size(); ++i)
            keys[i] = (uint32_t(random() % 50) << 16) | i;
        std::vector<uint32_t> full = keys;
        TerrainTileCache::orderKeys(full.data(), uint32_t(full.size()), prefix, true);
        TerrainTileCache::orderKeys(keys.data(), uint32_t(keys.size()), prefix, false);
        ASSERT_TRUE(std::equal(full.begin(), full.begin() + prefix, keys.begin())) << prefix;
        ASSERT_TRUE(std::is_sorted(full.begin(), full.end(), std::greater<uint32_t>()));
    }
}

} // namespace

#include "Engine/Physics/Entities/TerrainHeightfield.h"

#include "Engine/Physics/Entities/TerrainTileCache.h"
#include "Engine/Physics/Kit/HavokMemory.h"
#include "Platform/Physics/Bullet/BulletPhysics.h"
#include "TerrainTestData.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using namespace km;
using terrain_test::GeneratedHeights;

TEST(TerrainHeights, ReadThroughTheTileDirectoryAndLevelShift)
{
    GeneratedHeights heights(128);
    // A tile at level 1: each stored sample covers two directory samples per side.
    std::vector<uint16_t> coarse(64 * 64);
    for (int32_t z = 0; z < 32; ++z)
        for (int32_t x = 0; x < 32; ++x)
            coarse[size_t(z * 64 + x)] = uint16_t(1000 + z * 32 + x);
    heights.tiles[3].m_samples = coarse.data();
    heights.tiles[3].m_level = 0xE1; // only the low 5 bits count
    struct Case
    {
        int32_t x, z;
        float expected;
    };
    const Case cases[] = {
        {0, 0, 0.5f * GeneratedHeights::defaultHeight(0, 0)},
        {70, 5, 0.5f * GeneratedHeights::defaultHeight(70, 5)},
        {63, 127, 0.5f * GeneratedHeights::defaultHeight(63, 127)},
        {64 + 9, 64 + 5, 0.5f * float(1000 + 2 * 32 + 4)},
        {127, 127, 0.5f * float(1000 + 31 * 32 + 31)},
        // Outside the directory: no tile, height 0.
        {128, 0, 0.0f},
        {0, 128, 0.0f},
        {-1, 3, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(terrainHeightAtSample(heights.data, c.x, c.z), c.expected) << c.x << " " << c.z;
}

TEST(TerrainHeights, ContentIndicesAreChecked)
{
    GeneratedHeights heights(128);
    heights.data.m_directory.m_shift = 40;
    EXPECT_EQ(terrainHeightAtSample(heights.data, 1, 1), 0.0f);
    heights.data.m_directory.m_shift = 6;
    heights.tiles[0].m_sampleCount = 10;
    EXPECT_EQ(terrainHeightAtSample(heights.data, 9, 0),
              0.5f * GeneratedHeights::defaultHeight(9, 0));
    EXPECT_EQ(terrainHeightAtSample(heights.data, 10, 0), 0.0f);
    heights.tiles[1].m_xStart = 100; // a tile whose start lies past the sample asked
    EXPECT_EQ(terrainHeightAtSample(heights.data, 70, 0), 0.0f);
    heights.data.m_directory.m_tileCount = 2;
    EXPECT_EQ(terrainHeightAtSample(heights.data, 0, 64), 0.0f);
}

// Heights rising by one unit per sample along x (height scale 1).
uint16_t slope(int32_t x, int32_t z)
{
    (void)z;
    return uint16_t(x);
}

uint16_t flat(int32_t x, int32_t z)
{
    (void)x, (void)z;
    return 4;
}

class HeightfieldTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_kit = Platform::Physics::createBulletSystem();
        ASSERT_TRUE(setPhysicsKitBackEnd(m_kit));
    }
    void TearDown() override
    {
        if (m_shape)
            m_shape->removeReference();
        EXPECT_TRUE(setPhysicsKitBackEnd(nullptr));
        Platform::Physics::destroyBulletSystem(m_kit);
    }
    // A 17 x 17 sample field of spacing 1 over the 64 x 64 data: world size 16, so shape-space
    // (x, z) is world (x - 8, z - 8).
    void build(uint16_t (*height)(int32_t, int32_t))
    {
        m_heights = std::make_unique<GeneratedHeights>(64, 1.0f, height);
        m_heights->data.m_heightScale = 1.0f;
        m_heights->data.m_worldSize = 16.0f;
        TerrainHeightfieldDesc desc;
        desc.samplesX = 17;
        desc.samplesZ = 17;
        desc.spacing = 1.0f;
        m_shape = TerrainHeightfieldShape::create(&m_heights->data, nullptr, desc, 1);
        ASSERT_NE(m_shape, nullptr);
    }

    Platform::Physics::System* m_kit = nullptr;
    std::unique_ptr<GeneratedHeights> m_heights;
    TerrainHeightfieldShape* m_shape = nullptr;
};

TEST_F(HeightfieldTest, ConstructionTakesAReferenceAndTheOffsets)
{
    build(&slope);
    EXPECT_EQ(m_heights->data.m_refCount.load(), 2);
    EXPECT_EQ(m_shape->offsetX(), -8.0f);
    EXPECT_EQ(m_shape->offsetZ(), -8.0f);
    EXPECT_EQ(m_shape->xScale(), 1.0f);
    EXPECT_EQ(m_shape->cacheSlot(), 1);
    EXPECT_TRUE(m_shape->triangleOrientation());
    EXPECT_EQ(m_shape->heightAtSample(5, 2), 5.0f);
    m_shape->removeReference();
    m_shape = nullptr;
    EXPECT_EQ(m_heights->data.m_refCount.load(), 1);
}

TEST_F(HeightfieldTest, ProbeAroundOnLowerGroundAppendsNothing)
{
    build(&flat);
    Array<TerrainProbePoint> out;
    m_shape->probeAround(Vec4{0.0f, 6.0f, 0.0f, 0.0f}, 3.0f, out);
    EXPECT_EQ(out.size(), 0u);
}

TEST_F(HeightfieldTest, ProbeAroundFindsTheRisingSide)
{
    build(&slope);
    Array<TerrainProbePoint> out;
    // Shape-space centre (8, 8.5, 8): the ground passes 8.5 at x = 8.5, so the rays with
    // cos(a) * 4 > 0.5 hit: i = 0..3 and 13..15.
    m_shape->probeAround(Vec4{0.0f, 8.5f, 0.0f, 0.0f}, 4.0f, out);
    ASSERT_EQ(out.size(), 7u);
    for (const TerrainProbePoint& p : out)
    {
        EXPECT_NEAR(p.m_point.y, 8.5f, 1e-3f);
        EXPECT_NEAR(p.m_point.x, 0.5f, 1e-3f);
        EXPECT_NEAR(p.m_normal.x, -std::sqrt(0.5f), 1e-3f);
        EXPECT_NEAR(p.m_normal.y, std::sqrt(0.5f), 1e-3f);
    }
}

TEST_F(HeightfieldTest, ProbeAlongFansAndBisects)
{
    build(&slope);
    Array<TerrainProbePoint> out;
    // From shape x 1 to 5 at height 5.5: every fan ray from x = 5 within 72 degrees of +x
    // reaches x = 5.5 within 2; the side bisections run above the ground and miss at once; the
    // downward one starts 2 below the segment, hits and climbs towards it.
    m_shape->probeAlong(Vec4{-7.0f, 5.5f, 0.0f, 0.0f}, Vec4{-3.0f, 5.5f, 0.0f, 0.0f}, 2.0f, out);
    ASSERT_EQ(out.size(), 10u);
    for (uint32_t i = 0; i < 9; ++i)
    {
        EXPECT_NEAR(out[i].m_point.x, -2.5f, 1e-3f) << i;
        EXPECT_NEAR(out[i].m_point.y, 5.5f, 1e-3f) << i;
    }
    // The last hit of the downward bisection lies on the ground (height = shape x) and below
    // the segment.
    const TerrainProbePoint& last = out[9];
    EXPECT_NEAR(last.m_point.y, last.m_point.x + 8.0f, 1e-3f);
    EXPECT_LT(last.m_point.y, 5.5f);
    EXPECT_GT(last.m_point.y, 3.5f);
}

TEST_F(HeightfieldTest, EndOfStepFlushesTheCacheUnlessSkipped)
{
    m_heights = std::make_unique<GeneratedHeights>(128, 1.0f);
    TerrainTileCache* cache = new TerrainTileCache();
    ASSERT_TRUE(cache->acquire(&m_heights->data, 1.0f, 0.0f, 0.0f));
    TerrainHeightfieldDesc desc;
    m_shape = TerrainHeightfieldShape::create(&m_heights->data, nullptr, desc, 0, cache);
    ASSERT_NE(m_shape, nullptr);
    cache->requestCell(1, 0, 0, m_heights->tiles[1], -1);
    m_shape->endOfStep(0.1f, true);
    EXPECT_EQ(cache->pendingRequests(), 1);
    m_shape->endOfStep(0.1f, false);
    EXPECT_EQ(cache->pendingRequests(), 0);
    EXPECT_GT(cache->cellState(1), 0);
    m_shape->markRegion(0, 0, 100, 10, 0);
    EXPECT_TRUE(cache->isStale(1));
    // The shape's destruction gives its acquisition back.
    m_shape->removeReference();
    m_shape = nullptr;
    EXPECT_EQ(cache->acquisitions(), 0);
    delete cache;
}

} // namespace

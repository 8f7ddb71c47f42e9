#include "Engine/Physics/Entities/TerrainPhysicsEntity.h"

#include "Engine/Physics/Entities/TerrainHeightfield.h"
#include "Engine/Physics/Kit/HavokMemory.h"
#include "Engine/Physics/World/HavokPhysicsManager.h"
#include "Engine/Physics/World/PhysicsRayQuery.h"
#include "Platform/Physics/Bullet/BulletPhysics.h"
#include "TerrainTestData.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

namespace
{

using namespace km;
using terrain_test::GeneratedHeights;

// Distinct record addresses; the lookup never reads through them.
const MaterialContainerPair* record(int i)
{
    static char s_records[32];
    return reinterpret_cast<const MaterialContainerPair*>(&s_records[i]);
}

// A map of 2 x 2 blocks of 8 x 8 cells, one cell per metre from (-8, -8); block 3 is missing.
struct GeneratedMap
{
    GeneratedMap()
    {
        for (int i = 0; i < 16; ++i)
            map.m_palette[i] = record(i);
        map.m_palette[9] = nullptr;
        map.m_defaultMaterial = record(20);
        map.m_baseX = -8.0f;
        map.m_baseZ = -8.0f;
        map.m_cellsPerMetre = 1.0f;
        map.m_largestCell = 15;
        map.m_blockShift = 3;
        map.m_blocksPerRow = 2;
        for (int b = 0; b < 3; ++b)
        {
            // Row r of block b: cells pack palette entries (b * 4 + r + c) % 16 two per byte,
            // coded literally except row 0 of block 0, which is 5 5 3 7 (bytes 0-3 hold 0x55).
            std::vector<uint8_t>& data = rows[b];
            for (int r = 0; r < 8; ++r)
            {
                offsets[b][r] = uint16_t(data.size());
                if (b == 0 && r == 0)
                {
                    data.insert(data.end(), {0x55, 0x55, 3, 0x87});
                    continue;
                }
                for (int c = 0; c < 8; c += 2)
                    data.push_back(
                        uint8_t(((b * 4 + r + c) % 16) | (((b * 4 + r + c + 1) % 16) << 4)));
            }
            TerrainMaterialBlock& block = blocks[b];
            block.m_firstX = (b % 2) * 8;
            block.m_firstZ = (b / 2) * 8;
            block.m_shift = 0;
            block.m_rowCount = 8;
            block.m_rowOffsets = offsets[b];
            block.m_rowData = data.data();
            block.m_rowDataSize = uint32_t(data.size());
            table[b] = &block;
        }
        table[3] = nullptr;
        map.m_blocks = table;
        map.m_blockCount = 4;
    }
    TerrainCollisionData map;
    TerrainMaterialBlock blocks[3];
    const TerrainMaterialBlock* table[4];
    uint16_t offsets[3][8];
    std::vector<uint8_t> rows[3];
};

TEST(TerrainMaterialMap, RunLengthRowsAndPaletteNibbles)
{
    GeneratedMap g;
    struct Case
    {
        float x, z;
        int expected;
    };
    const Case cases[] = {
        // Block 0 row 0: 0x55 for bytes 0 to 3, 0x87 for byte 4 (past the block's 8 cells, read
        // through a cell shift below).
        {-8.0f, -8.0f, 5},
        {-7.5f, -7.9f, 5},
        {-1.0f, -8.0f, 5},
        // Block 0 row 2: entries 2 + c.
        {-8.0f + 3.0f, -8.0f + 2.0f, 5},
        {-8.0f + 4.0f, -8.0f + 2.0f, 6},
        // Block 1 (x 8 to 15), row 1: entries 5 + c.
        {0.0f + 1.0f, -8.0f + 1.0f, 6},
        // Block 2 (z 8 to 15), row 0: entries 8 + c; entry 9 is empty: the default.
        {-8.0f, 0.0f, 8},
        {-7.0f, 0.0f, 20},
        // Block 3 is missing.
        {5.0f, 5.0f, 20},
        // Clamped: far beyond the map reads column 15 (block 1, cell 7 of row 0: entry 11); far
        // before reads column 15 too (negative offsets become large).
        {1000.0f, -8.0f, 11},
        {-1000.0f, -8.0f, 11},
    };
    for (const Case& c : cases)
        EXPECT_EQ(terrainMaterialAt(g.map, c.x, c.z), record(c.expected)) << c.x << " " << c.z;
}

TEST(TerrainMaterialMap, RunsCoverTheBytesTheyRepeat)
{
    GeneratedMap g;
    // One stored cell covers 16 map cells per side: cell c of row 0 is map column c * 16, so
    // column byte 4 (cells 8, 9) is reachable.
    g.blocks[0].m_shift = 0xE0 | 1; // only the low 5 bits count: shift 1
    g.map.m_blockShift = 5;
    g.map.m_largestCell = 31;
    g.map.m_blocksPerRow = 1;
    g.map.m_blockCount = 1;
    g.map.m_cellsPerMetre = 1.0f;
    for (int byte = 0; byte < 5; ++byte)
    {
        const float x = -8.0f + float(byte * 4);
        const int expected = byte < 4 ? 5 : 7;
        EXPECT_EQ(terrainMaterialAt(g.map, x, -8.0f), record(expected)) << byte;
        EXPECT_EQ(terrainMaterialAt(g.map, x + 2.0f, -8.0f), record(byte < 4 ? 5 : 8)) << byte;
    }
}

TEST(TerrainMaterialMap, ContentIndicesAreChecked)
{
    GeneratedMap g;
    const MaterialContainerPair* fallback = record(20);
    GeneratedMap a;
    a.map.m_blockShift = 40;
    EXPECT_EQ(terrainMaterialAt(a.map, -8.0f, -8.0f), fallback);
    GeneratedMap b;
    b.blocks[0].m_rowCount = 2;
    EXPECT_EQ(terrainMaterialAt(b.map, -8.0f, -8.0f + 3.0f), fallback);
    GeneratedMap c;
    c.offsets[0][1] = 200; // past the row data
    EXPECT_EQ(terrainMaterialAt(c.map, -8.0f, -7.0f), fallback);
    GeneratedMap d;
    d.blocks[0].m_rowDataSize = 2; // the row's run count is cut off
    EXPECT_EQ(terrainMaterialAt(d.map, -8.0f + 2.0f, -8.0f), fallback);
    GeneratedMap e;
    e.blocks[1].m_firstX = 12; // the cell lies before the block's first cell
    EXPECT_EQ(terrainMaterialAt(e.map, 1.0f, -8.0f), fallback);
    GeneratedMap f;
    f.map.m_blockCount = 1;
    EXPECT_EQ(terrainMaterialAt(f.map, 1.0f, -8.0f), fallback);
    // Not a number clamps as a position past the map does.
    EXPECT_EQ(terrainMaterialAt(g.map, std::numeric_limits<float>::quiet_NaN(), -8.0f), record(11));
}

uint16_t flat(int32_t x, int32_t z)
{
    (void)x, (void)z;
    return 4;
}

class TerrainEntityTest : public testing::Test
{
protected:
    void start(int32_t realm, bool effectWorld = true)
    {
        m_kit = Platform::Physics::createBulletSystem();
        ASSERT_TRUE(setPhysicsKitBackEnd(m_kit));
        acquireHavokSystem(1);
        PhysicsWorldCreateInfo info;
        info.realm = realm;
        info.createEffectWorld = effectWorld ? 1 : 0;
        m_manager = std::make_unique<HavokPhysicsManager>(info, nullptr, nullptr);
        m_heights = std::make_unique<GeneratedHeights>(64, 1.0f, &flat);
        m_heights->data.m_heightScale = 1.0f;
        m_heights->data.m_worldSize = 16.0f;
        TerrainHeightfieldDesc desc;
        desc.samplesX = 17;
        desc.samplesZ = 17;
        m_shape = TerrainHeightfieldShape::create(&m_heights->data, &m_map.map, desc, 1);
        ASSERT_NE(m_shape, nullptr);
        Platform::Physics::BodyDescription body;
        body.shape = m_shape->kitShape();
        body.motion = Platform::Physics::MotionType::Fixed;
        Platform::Physics::Body* b = m_manager->getKitWorld()->createBody(body);
        const float corner[3] = {-8.0f, 0.0f, -8.0f};
        b->setPosition(corner);
        TerrainPhysicsEntityCreateInfo create;
        create.m_manager = m_manager.get();
        create.m_rigidBody = b;
        create.m_heightfield = m_shape;
        create.m_terrainData = &m_map.map;
        m_entity = std::make_unique<TerrainPhysicsEntity>(EntityCreationInfo{}, create);
        // The entity holds its own reference; the creator's goes.
        m_manager->releaseEntity(b);
    }
    void TearDown() override
    {
        m_entity.reset();
        if (m_shape)
            m_shape->removeReference();
        m_manager.reset();
        if (m_kit)
        {
            releaseHavokSystem();
            EXPECT_TRUE(setPhysicsKitBackEnd(nullptr));
            Platform::Physics::destroyBulletSystem(m_kit);
        }
    }
    uint32_t cast(float fromY, float toY, PhysicsRayHit& hit, uint32_t flags = 0, float x = 0.5f)
    {
        PhysicsRayQuery query;
        query.m_start = Vec4{x, fromY, 0.5f, 0.0f};
        query.m_end = Vec4{x, toY, 0.5f, 0.0f};
        query.m_flags = flags;
        return m_entity->castRay(&hit, query);
    }

    Platform::Physics::System* m_kit = nullptr;
    std::unique_ptr<HavokPhysicsManager> m_manager;
    std::unique_ptr<GeneratedHeights> m_heights;
    GeneratedMap m_map;
    TerrainHeightfieldShape* m_shape = nullptr;
    std::unique_ptr<TerrainPhysicsEntity> m_entity;
};

TEST_F(TerrainEntityTest, KindAndAnswersOfTheTerrain)
{
    start(kServerRealm);
    EXPECT_EQ(m_entity->kind(), PhysicsKind_Terrain);
    EXPECT_EQ(m_entity->motionClass(), 2u);
    EXPECT_EQ(m_entity->getMass(), 0.0f);
    EXPECT_TRUE(m_entity->isStaticOrInactive());
    EXPECT_TRUE(m_entity->hasRigidBody());
    EXPECT_FALSE(m_entity->hasRayCastShape());
    EXPECT_EQ(m_entity->getPartEntity(4), nullptr);
    EXPECT_EQ(m_entity->getPosition().x, -8.0f);
    EXPECT_EQ(m_entity->getMaterialAt(77, Vec3{-8.0f, 0.0f, -8.0f, 0.0f}), record(5));
    EXPECT_EQ(m_entity->getMaterial(3), nullptr);
    m_entity->setBodyProperty(12, -3);
    EXPECT_TRUE(m_entity->hasBodyProperty(12));
    EXPECT_EQ(m_entity->getBodyProperty(12), -3);
}

TEST_F(TerrainEntityTest, RaysEndingOnTheGroundHitWithTheirFractionRemapped)
{
    start(kServerRealm);
    m_entity->addToWorld();
    EXPECT_TRUE(m_entity->isInWorld());
    EXPECT_EQ(m_entity->effectBody(), nullptr); // the server makes no copy
    struct Case
    {
        float from, to;
        uint32_t flags;
        uint32_t hits;
        float fraction;
    };
    const Case cases[] = {
        {10.0f, 4.0f, 0, 1, 1.0f},                              // ends on the ground
        {10.0f, 2.0f, 0, 1, 0.75f},   {4.0f, 0.0f, 0, 1, 0.0f}, // starts on the ground
        {3.95f, 3.0f, 0, 0, 0.0f},    // the hit lies in the rim before the start
        {5.0f, 4.05f, 0, 0, 0.0f},    // ... or after the end
        {10.0f, 2.0f, 0x8, 0, 0.0f},  // the query excludes the terrain
        {10.0f, 2.0f, 0x2, 1, 0.75f}, // no material completion
    };
    for (const Case& c : cases)
    {
        PhysicsRayHit hit;
        hit.m_material = 1;
        ASSERT_EQ(cast(c.from, c.to, hit, c.flags), c.hits) << c.from << " " << c.to;
        if (!c.hits)
            continue;
        EXPECT_NEAR(hit.m_fraction, c.fraction, 1e-3f) << c.from << " " << c.to;
        EXPECT_GE(hit.m_fraction, 0.0f);
        EXPECT_LE(hit.m_fraction, 1.0f);
        EXPECT_NEAR(hit.m_normal.y, 1.0f, 1e-3f);
        // At world (0.5, 0.5): block 3 is missing, the default record.
        EXPECT_EQ(hit.m_material, c.flags & 0x2 ? 0u : reinterpret_cast<uintptr_t>(record(20)));
    }
    PhysicsRayHit hit;
    ASSERT_EQ(cast(10.0f, 2.0f, hit, 0, -7.5f), 1u);
    EXPECT_EQ(hit.m_material,
              reinterpret_cast<uintptr_t>(m_entity->getMaterialAtPosition(-7.5f, 0.5f)));
    m_entity->removeFromWorld();
    EXPECT_FALSE(m_entity->isInWorld());
}

TEST_F(TerrainEntityTest, ClientWithAnEffectWorldCopiesTheBody)
{
    start(kClientRealm);
    ASSERT_NE(m_manager->getEffectKitWorld(), nullptr);
    m_entity->addToWorld();
    Platform::Physics::Body* copy = m_entity->effectBody();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->world(), m_manager->getEffectKitWorld());
    EXPECT_EQ(copy->userData(), m_entity->getRigidBody()->userData());
    EXPECT_EQ(copy->motionType(), Platform::Physics::MotionType::Fixed);
    EXPECT_EQ(m_entity->getRigidBody()->filterWord(), 16u);
    LinearTransform t = LinearTransform::identity();
    t.right.x = 3.0f;
    t.trans = Vec3{-6.0f, 1.0f, -8.0f, 1.0f};
    m_entity->setTransform(t);
    float p[3];
    copy->position(p);
    EXPECT_EQ(p[0], -6.0f);
    m_entity->getRigidBody()->position(p);
    EXPECT_EQ(p[0], -6.0f);
    m_entity->refreshCollision();
    m_entity->removeFromWorld();
    EXPECT_EQ(m_entity->effectBody(), nullptr);
}

TEST_F(TerrainEntityTest, ClientWithoutAnEffectWorldMakesNoCopy)
{
    start(kClientRealm, false);
    m_entity->addToWorld();
    EXPECT_EQ(m_entity->effectBody(), nullptr);
}

} // namespace

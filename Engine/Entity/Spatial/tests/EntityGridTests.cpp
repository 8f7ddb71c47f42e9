#include "Engine/Entity/Spatial/EntityGrid.h"

#include "SpatialTestEntity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace km
{
namespace
{

using test::TestSpatialEntity;

// Four grids over a private pool.
struct GridFixture : ::testing::Test
{
    void SetUp() override
    {
        for (auto& g : storage)
        {
            g = std::make_unique<EntityGrid>();
            g->reset();
        }
        for (int i = 0; i < 4; ++i)
            grids[i] = storage[i].get();
        makePool(1u << 22);
    }

    void makePool(uint32_t size)
    {
        memory.assign(size, 0);
        pool.start = memory.data();
        pool.size = size;
        pool.cursor.store(memory.data());
    }

    SpatialItem itemFor(TestSpatialEntity& e, SpatialItemOp op)
    {
        SpatialItem item{};
        e.getWorldTransform(&item.transform);
        e.getLocalBounds(&item.bounds);
        item.entity = &e;
        item.flags = uint8_t((e.hasFlag(EntityFlag_SpatialA) ? 1 : 0) |
                             (e.hasFlag(EntityFlag_SpatialB) ? 2 : 0) | (op << 2));
        item.bit14 = e.hasFlag(EntityFlag_SpatialQuery) ? 1 : 0;
        item.cullSize = e.getCullSize();
        item.classId = 7;
        item.gridHandle = e.m_spatialGridHandle;
        return item;
    }

    void apply(std::vector<SpatialItem>& items)
    {
        GridFeed feed;
        feed.pool = &pool;
        feed.items = items.data();
        for (int i = 0; i < 4; ++i)
            feed.grids[i] = grids[i];
        feed.itemCount = uint16_t(items.size());
        EntityGrid::applyItems(feed);
    }

    std::unique_ptr<EntityGrid> storage[4];
    EntityGrid* grids[4];
    std::vector<uint8_t> memory;
    GridCellPool pool;
};

TEST_F(GridFixture, GridIndexFromFlagBits13And14)
{
    struct Case
    {
        uint32_t flags;
        uint32_t grid;
    } cases[] = {
        {EntityFlag_SpatialB, 0},
        {EntityFlag_SpatialB | EntityFlag_SpatialQuery, 1},
        {EntityFlag_SpatialA, 2},
        {EntityFlag_SpatialA | EntityFlag_SpatialQuery, 3},
    };
    for (const Case& c : cases)
    {
        TestSpatialEntity e(c.flags);
        std::vector<SpatialItem> items{itemFor(e, SpatialItemOp_Insert)};
        EXPECT_EQ(EntityGrid::gridIndexFor(items[0]), c.grid);
        apply(items);
        EXPECT_EQ(EntityGrid::handleGrid(e.m_spatialGridHandle), c.grid);
        EXPECT_EQ(grids[c.grid]->block(0).counts[0], 1u);
    }
}

TEST(EntityGridHandle, BitLayout)
{
    int32_t h = EntityGrid::makeHandle(3, 0x123, 0x2ab);
    EXPECT_EQ(uint32_t(h), 0x312302abu);
    EXPECT_EQ(EntityGrid::handleGrid(h), 3u);
    EXPECT_EQ(EntityGrid::handleBlock(h), 0x123u);
    EXPECT_EQ(EntityGrid::handleCell(h), 0x2abu);
}

TEST_F(GridFixture, SixtyFifthInsertOpensSecondCellAndPoolAdvances)
{
    std::vector<std::unique_ptr<TestSpatialEntity>> entities;
    std::vector<SpatialItem> items;
    for (int i = 0; i < 65; ++i)
    {
        entities.push_back(std::make_unique<TestSpatialEntity>(EntityFlag_SpatialA));
        entities.back()->place(float(i), 0, 0, 1);
        items.push_back(itemFor(*entities.back(), SpatialItemOp_Insert));
    }
    std::vector<SpatialItem> first(items.begin(), items.begin() + 1);
    apply(first);
    EXPECT_EQ(pool.cursor.load() - pool.start, ptrdiff_t(EntityGrid::firstCellBytes()));
    std::vector<SpatialItem> rest(items.begin() + 1, items.end());
    apply(rest);
    const GridBlock& b = grids[2]->block(0);
    EXPECT_EQ(b.cellsUsed, 2u);
    EXPECT_EQ(b.counts[0], 64u);
    EXPECT_EQ(b.counts[1], 1u);
    EXPECT_EQ(pool.cursor.load() - pool.start,
              ptrdiff_t(EntityGrid::firstCellBytes() + EntityGrid::cellBytes()));
    EXPECT_EQ(EntityGrid::handleCell(entities[64]->m_spatialGridHandle), 1u);
    EXPECT_EQ(b.cells[1]->entries[0].entity, entities[64].get());
}

TEST_F(GridFixture, RemovalMovesLastSlotAndInsertFillsFirstCellWithRoom)
{
    std::vector<std::unique_ptr<TestSpatialEntity>> entities;
    std::vector<SpatialItem> items;
    for (int i = 0; i < 66; ++i)
    {
        entities.push_back(std::make_unique<TestSpatialEntity>(EntityFlag_SpatialA));
        entities.back()->place(float(i), 0, 0, 1);
        items.push_back(itemFor(*entities.back(), SpatialItemOp_Insert));
    }
    apply(items);
    const GridBlock& b = grids[2]->block(0);
    ASSERT_EQ(b.counts[1], 2u);

    // Slot 3 of cell 0 goes; slot 63 (entity 63) moves into it.
    std::vector<SpatialItem> removal{itemFor(*entities[3], SpatialItemOp_Remove)};
    apply(removal);
    EXPECT_EQ(b.counts[0], 63u);
    EXPECT_EQ(b.cells[0]->entries[3].entity, entities[63].get());
    EXPECT_FLOAT_EQ(b.cells[0]->spheres[3].x, 63.0f);

    // Removing the last slot of a cell only shortens it.
    std::vector<SpatialItem> last{itemFor(*entities[65], SpatialItemOp_Remove)};
    apply(last);
    EXPECT_EQ(b.counts[1], 1u);
    EXPECT_EQ(b.cells[1]->entries[0].entity, entities[64].get());

    TestSpatialEntity late(EntityFlag_SpatialA);
    std::vector<SpatialItem> insert{itemFor(late, SpatialItemOp_Insert)};
    apply(insert);
    EXPECT_EQ(EntityGrid::handleCell(late.m_spatialGridHandle), 0u);
    EXPECT_EQ(b.counts[0], 64u);
    EXPECT_EQ(b.cells[0]->entries[63].entity, &late);
}

TEST_F(GridFixture, CancelledInsertAndUnknownEntityChangeNothing)
{
    TestSpatialEntity e(EntityFlag_SpatialA);
    SpatialItem cancelled = itemFor(e, SpatialItemOp_Insert);
    cancelled.entity = nullptr;
    std::vector<SpatialItem> items{cancelled};
    apply(items);
    EXPECT_EQ(grids[2]->block(0).cellsUsed, 0u);

    TestSpatialEntity a(EntityFlag_SpatialA);
    std::vector<SpatialItem> ins{itemFor(a, SpatialItemOp_Insert)};
    apply(ins);
    TestSpatialEntity stranger(EntityFlag_SpatialA);
    stranger.m_spatialGridHandle = a.m_spatialGridHandle;
    std::vector<SpatialItem> rm{itemFor(stranger, SpatialItemOp_Remove),
                                itemFor(stranger, SpatialItemOp_Move)};
    apply(rm);
    EXPECT_EQ(grids[2]->block(0).counts[0], 1u);
    EXPECT_EQ(grids[2]->block(0).cells[0]->entries[0].entity, &a);
}

TEST_F(GridFixture, SphereAndPackedBoxOfRotatedEntity)
{
    TestSpatialEntity e(EntityFlag_SpatialA);
    e.bounds.min = Vec3{-1, -2, -3, 0};
    e.bounds.max = Vec3{1, 2, 3, 0};
    std::vector<SpatialItem> items{itemFor(e, SpatialItemOp_Insert)};
    // A quarter turn about y: right = -z, forward = +x; translation (10, 0, 0).
    items[0].transform.right = Vec3{0, 0, -1, 0};
    items[0].transform.forward = Vec3{1, 0, 0, 0};
    items[0].transform.trans = Vec3{10, 0, 0, 0};
    apply(items);
    const GridCell* cell = grids[2]->block(0).cells[0];
    EXPECT_NEAR(cell->spheres[0].x, 10.0f, 1e-5f);
    EXPECT_NEAR(cell->spheres[0].y, 0.0f, 1e-5f);
    EXPECT_NEAR(cell->spheres[0].z, 0.0f, 1e-5f);
    EXPECT_NEAR(cell->spheres[0].radius, std::sqrt(1.0f + 4.0f + 9.0f), 1e-5f);
    const GridPackedBox& box = cell->boxes[0];
    const float expected[10] = {-1, -2, -3, 1, 1, 2, 3, 1, 1, 1};
    for (int i = 0; i < 10; ++i)
        EXPECT_FLOAT_EQ(EntityGrid::unpackHalf(box.values[i]), expected[i]) << i;
    // sin(45 deg) about y, cos(45 deg) in w (either sign of the quaternion).
    float qy = EntityGrid::dequantiseRotation(box.rotation[1]);
    EXPECT_NEAR(std::fabs(qy), std::sqrt(0.5f), 1e-3f);
    EXPECT_EQ(cell->entries[0].classId, 7u);
}

TEST_F(GridFixture, IdentityRotationPacksToKnownValues)
{
    TestSpatialEntity e(EntityFlag_SpatialA);
    std::vector<SpatialItem> items{itemFor(e, SpatialItemOp_Insert)};
    apply(items);
    const GridPackedBox& box = grids[2]->block(0).cells[0]->boxes[0];
    EXPECT_EQ(box.rotation[0], 16384u);
    EXPECT_EQ(box.rotation[1], 16384u);
    EXPECT_EQ(box.rotation[2], 16384u);
    EXPECT_EQ(box.rotation[3], 32768u);
}

TEST(EntityGridHalf, PackedHalfAgainstIeeeForExactValues)
{
    // Values a binary16 holds exactly convert as IEEE does; tiny ones become 0; the mantissa is
    // truncated, not rounded.
    const float exact[] = {1.0f, -1.0f, 0.5f, 2.0f, 3.0f, 1024.0f, -0.125f, 65504.0f};
    for (float v : exact)
        EXPECT_EQ(EntityGrid::unpackHalf(EntityGrid::packHalf(v)), v) << v;
    EXPECT_EQ(EntityGrid::packHalf(1.0f), 0x3c00u);
    EXPECT_EQ(EntityGrid::packHalf(-2.0f), 0xc000u);
    EXPECT_EQ(EntityGrid::packHalf(1e-6f), 0u);
    EXPECT_EQ(EntityGrid::packHalf(0.0f), 0u);
    // 1 + 2^-11 + 2^-12 rounds up in IEEE, truncates here.
    EXPECT_EQ(EntityGrid::packHalf(1.0f + 0.000732421875f), 0x3c00u);
}

TEST_F(GridFixture, ExhaustedPoolRefusesWithoutWriting)
{
    makePool(EntityGrid::firstCellBytes() - 1);
    TestSpatialEntity e(EntityFlag_SpatialA);
    std::vector<SpatialItem> items{itemFor(e, SpatialItemOp_Insert)};
    apply(items);
    EXPECT_EQ(e.m_spatialGridHandle, -1);
    EXPECT_EQ(grids[2]->block(0).cellsUsed, 0u);
    EXPECT_EQ(pool.cursor.load(), pool.start);
}

TEST_F(GridFixture, FullBlockZeroRefusesTheNextInsert)
{
    // Room for all 1024 cells of block 0.
    makePool(EntityGrid::firstCellBytes() + 1023 * EntityGrid::cellBytes() +
             EntityGrid::cellBytes());
    std::vector<std::unique_ptr<TestSpatialEntity>> entities;
    std::vector<SpatialItem> items;
    const uint32_t capacity = kGridBlockCells * kGridCellSlots;
    entities.reserve(capacity + 1);
    for (uint32_t i = 0; i <= capacity; ++i)
    {
        entities.push_back(std::make_unique<TestSpatialEntity>(EntityFlag_SpatialA));
        items.push_back(itemFor(*entities.back(), SpatialItemOp_Insert));
        if (items.size() == 1024)
        {
            apply(items);
            items.clear();
        }
    }
    apply(items);
    const GridBlock& b = grids[2]->block(0);
    EXPECT_EQ(b.cellsUsed, kGridBlockCells);
    EXPECT_EQ(b.counts[kGridBlockCells - 1], kGridCellSlots);
    EXPECT_NE(entities[capacity - 1]->m_spatialGridHandle, -1);
    EXPECT_EQ(entities[capacity]->m_spatialGridHandle, -1);
}

} // namespace
} // namespace km

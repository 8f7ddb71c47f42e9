#include "Engine/Entity/Spatial/RenderEntityQuery.h"
#include "Engine/Entity/Spatial/SpatialQueryManager.h"

#include "Engine/Core/Jobs/JobScheduler.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "SpatialTestEntity.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace km
{
namespace
{

using test::TestSpatialEntity;

// Grid 0 (flag bit 13, not 14) is what the renderer draws; every entity here lands there.
struct RenderFixture : ::testing::Test
{
    std::unique_ptr<SpatialQueryManager> m =
        std::make_unique<SpatialQueryManager>(&g_defaultAllocator, nullptr, 0.0f, 0);
    std::vector<std::unique_ptr<TestSpatialEntity>> entities;
    std::unique_ptr<RenderEntityQuery> q = std::make_unique<RenderEntityQuery>();
    std::vector<RenderQueryOutput> out;
    std::atomic<uint32_t> count{0};

    void setPlane(uint32_t view, uint32_t i, const Vec4& p)
    {
        float(*v)[4] = &q->views[view].v[(i / 4) * 4];
        v[0][i % 4] = p.x;
        v[1][i % 4] = p.y;
        v[2][i % 4] = p.z;
        v[3][i % 4] = p.w;
    }

    void add(float x, float y, float z, float half)
    {
        entities.push_back(std::make_unique<TestSpatialEntity>(EntityFlag_SpatialB));
        entities.back()->place(x, y, z, half);
        entities.back()->cullSize = 0.0f;
        m->registerEntity(entities.back().get());
    }

    // One view with no planes that cut: everything is in view. Orthographic-like projection:
    // screen = (x, y) / 100.
    void SetUp() override
    {
        q->cameraPosition = Vec4{0, 0, -50, 0};
        q->viewProjection.setZero();
        q->viewProjection.m11 = 0.01f;
        q->viewProjection.m22 = 0.01f;
        q->viewProjection.m33 = 0.01f;
        q->viewProjection.m44 = 1.0f;
        q->sizeScale = 1.0f;
        q->viewCount = 1;
        for (uint32_t i = 0; i < 8; ++i)
            setPlane(0, i, Vec4{0, 0, 0, -1});
        out.resize(8);
        q->output = out.data();
        q->outputCount = &count;
        q->outputCapacity = 8;
    }
};

TEST(RenderEntityQueryStatic, JobCountAndOcclusionGridSize)
{
    EXPECT_EQ(renderQueryJobCount(0), 1u);
    EXPECT_EQ(renderQueryJobCount(5), 6u);
    EXPECT_EQ(renderQueryJobCount(40), 16u);
    EXPECT_EQ(kOcclusionGridWidth * kOcclusionGridHeight, 29184u);
}

TEST_F(RenderFixture, VisibleEntitiesAreWrittenWithTheirViewMask)
{
    add(10, 0, 0, 1);
    add(-20, 5, 0, 2);
    startRenderEntityQuery(*m, *q);
    ASSERT_EQ(count.load(), 2u);
    EXPECT_EQ(out[0].entity, entities[0].get());
    EXPECT_EQ(out[0].viewMask, 1u);
    EXPECT_NEAR(out[0].size, 0.01f, 1e-4f);
    EXPECT_EQ(out[1].entity, entities[1].get());
}

TEST_F(RenderFixture, PlanesCullSpheresPerView)
{
    add(10, 0, 0, 1);
    add(-10, 0, 0, 1);
    q->viewCount = 2;
    q->views[1] = q->views[0];
    setPlane(1, 5, Vec4{-1, 0, 0, 0}); // view 1 keeps x >= 0 only
    startRenderEntityQuery(*m, *q);
    ASSERT_EQ(count.load(), 2u);
    EXPECT_EQ(out[0].viewMask, 3u);
    EXPECT_EQ(out[1].viewMask, 1u);
}

TEST_F(RenderFixture, OutputCountIsClampedToCapacity)
{
    for (int i = 0; i < 20; ++i)
        add(float(i), 0, 0, 1);
    q->outputCapacity = 5;
    startRenderEntityQuery(*m, *q);
    EXPECT_EQ(count.load(), 5u);
}

TEST_F(RenderFixture, CameraInsideSphereGivesSizeOneAndSmallOnesAreDropped)
{
    add(0, 0, -50, 3); // around the camera
    add(30, 0, 0, 0.1f);
    q->minimumSize = 0.05f;
    q->smallObjectViewMask = 1;
    startRenderEntityQuery(*m, *q);
    ASSERT_EQ(count.load(), 1u);
    EXPECT_EQ(out[0].entity, entities[0].get());
    EXPECT_EQ(out[0].size, 1.0f);
}

TEST_F(RenderFixture, WholeOnScreenEntitiesBelowTheirCullSizeAreDropped)
{
    auto make = [&](float x, float half)
    {
        entities.push_back(std::make_unique<TestSpatialEntity>(EntityFlag_SpatialB));
        entities.back()->place(x, 0, 0, half);
        entities.back()->cullSize = 0.5f;
        m->registerEntity(entities.back().get());
    };
    make(10, 1);   // small and wholly on screen: dropped
    make(150, 60); // reaches past the screen edge: kept
    startRenderEntityQuery(*m, *q);
    ASSERT_EQ(count.load(), 1u);
    EXPECT_EQ(out[0].entity, entities[1].get());
}

TEST_F(RenderFixture, OcclusionGridHidesEntitiesBehindNearerDepths)
{
    add(10, 0, 0, 1);
    std::vector<uint16_t> grid(kOcclusionGridWidth * kOcclusionGridHeight, 10);
    q->occlusionGrid = grid.data();
    startRenderEntityQuery(*m, *q);
    EXPECT_EQ(count.load(), 0u); // every cell is nearer than the entity (about 49 away)
    count = 0;
    std::fill(grid.begin(), grid.end(), 1000);
    startRenderEntityQuery(*m, *q);
    EXPECT_EQ(count.load(), 1u);
    count = 0;
    std::fill(grid.begin(), grid.end(), 10);
    q->occlusionExemptMask = 1;
    startRenderEntityQuery(*m, *q);
    EXPECT_EQ(count.load(), 1u);
}

TEST_F(RenderFixture, TerrainTakesExemptViewsOfEntitiesBelowIt)
{
    add(10, 0, 0, 1); // box from y -1 to 1
    std::vector<uint16_t> grid(kOcclusionGridWidth * kOcclusionGridHeight, 10);
    q->occlusionGrid = grid.data();
    q->occlusionExemptMask = 1;
    q->terrainPresent = 1;
    q->terrainTransform.setIdentity();
    for (uint32_t i = 0; i < 8; ++i)
    {
        float(*v)[4] = &q->terrainView.v[(i / 4) * 4];
        v[3][i % 4] = -1.0f; // every point inside
    }
    // A 4 x 4 grid of 10-unit cells from (-20, -20): heights 5 everywhere, above the box.
    std::vector<int16_t> heights(16, 5);
    q->heights = heights.data();
    q->rowLength = 4;
    q->rowCount = 4;
    q->cellSize = 10.0f;
    q->heightScale = 1.0f;
    q->startX = -20.0f;
    q->startZ = -20.0f;
    startRenderEntityQuery(*m, *q);
    EXPECT_EQ(count.load(), 0u);

    // A floor at 0 keeps the upper half of the box, and with it the exempt view.
    count = 0;
    std::fill(heights.begin(), heights.end(), int16_t(0));
    startRenderEntityQuery(*m, *q);
    EXPECT_EQ(count.load(), 1u);

    // A second view mask keeping view 0 keeps the entity even under the terrain.
    count = 0;
    std::fill(heights.begin(), heights.end(), int16_t(5));
    q->terrainViewMask = 1;
    startRenderEntityQuery(*m, *q);
    EXPECT_EQ(count.load(), 1u);

    // Boxes off the height grid skip the test.
    count = 0;
    q->terrainViewMask = 0;
    q->startX = 100.0f;
    startRenderEntityQuery(*m, *q);
    EXPECT_EQ(count.load(), 1u);
}

TEST_F(RenderFixture, JobsShareTheCellsAndTheManagerWaitsForThem)
{
    for (int i = 0; i < 300; ++i)
        add(float(i % 50), float(i / 50), 0, 0.5f);
    q->outputCapacity = 8;
    out.resize(400);
    q->output = out.data();
    q->outputCapacity = 400;
    startJobScheduler(0);
    Qv::Jobs::JobInstanceHandle group = startRenderEntityQuery(*m, *q);
    // A flush waits for the query before it changes the grids.
    add(100, 0, 0, 1);
    EXPECT_TRUE(!group.IsValid() || group.IsDone());
    EXPECT_EQ(count.load(), 300u);
    stopJobScheduler();
}

void parentEntry(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {}

TEST_F(RenderFixture, JobsUnderAParentWaitForIt)
{
    add(10, 0, 0, 1);
    startJobScheduler(0);
    {
        const Qv::Jobs::JobDeclaration declaration("parent", &parentEntry);
        Qv::Jobs::JobInstanceHandle parent = g_jobScheduler->AddJob(declaration);
        Qv::Jobs::JobInstanceHandle group = startRenderEntityQuery(*m, *q, parent);
        EXPECT_FALSE(group.IsDone()); // the parent has not been started
        EXPECT_EQ(count.load(), 0u);
        parent.Kick();
        waitForJob(group, 63);
        EXPECT_EQ(count.load(), 1u);
    }
    stopJobScheduler();
}

} // namespace
} // namespace km

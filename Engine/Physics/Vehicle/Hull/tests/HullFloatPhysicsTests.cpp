#include "Engine/Physics/Vehicle/Hull/HullFloatPhysics.h"

#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Core/Stream/BitStream.h"
#include "Engine/Physics/Entities/PhysicsEntity.h"
#include "Engine/Physics/Kit/HavokMemory.h"
#include "Engine/Physics/World/HavokPhysicsManager.h"
#include "Platform/Physics/Scripted/ScriptedPhysics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>

namespace
{

using namespace km;
using Platform::Physics::Body;
using Platform::Physics::BodyDescription;
using Platform::Physics::ScriptedSystem;
using Platform::Physics::Shape;

class FakeVehicle final : public HullVehicle
{
public:
    float bodyMass() const override { return mass; }
    float steeringValue() const override { return steering; }
    uint32_t stateWord() const override { return 0; }
    void setWaterLevel(float level) override { water = level; }
    uint32_t propulsionUnitCount() const override { return 1; }
    HullPropulsionUnit* propulsionUnit(uint32_t) override { return &unit; }

    float mass = 500.0f;
    float steering = 0.0f;
    float water = 0.0f;
    HullPropulsionUnit unit{0.0f, -10.0f, 40.0f};
};

class HullTest : public testing::Test
{
protected:
    void SetUp() override
    {
        TypeInfo::initializeAll();
        ASSERT_TRUE(setPhysicsKitBackEnd(&m_system));
        acquireHavokSystem(1);
        PhysicsWorldCreateInfo info;
        info.realm = kClientRealm;
        m_manager = std::make_unique<HavokPhysicsManager>(info, nullptr, nullptr);
        const float half[3] = {1.0f, 0.5f, 2.0f};
        m_box = m_system.createBox(half);
        BodyDescription description;
        description.shape = m_box;
        description.mass = 500.0f;
        Body* body = m_manager->getKitWorld()->createBody(description);
        PhysicsEntityCreateInfo create;
        create.m_manager = m_manager.get();
        create.m_rigidBody = body;
        create.m_motionClass = 1;
        m_entity =
            std::make_unique<PhysicsEntity>(EntityCreationInfo{}, create, PhysicsKind_Dynamic);
        body->activate();
    }
    void TearDown() override
    {
        m_hull.reset();
        m_entity.reset();
        m_manager.reset();
        m_box->removeReference();
        releaseHavokSystem();
        EXPECT_TRUE(setPhysicsKitBackEnd(nullptr));
    }
    // The step before moved the body: rest it again.
    void still()
    {
        m_entity->setLinearVelocity(Vec4{});
        m_entity->setAngularVelocity(Vec4{});
    }
    HullFloatPhysics& hull(HullFloatPhysicsData& data)
    {
        m_hull = std::make_unique<HullFloatPhysics>(m_entity.get(), &data, &m_vehicle);
        return *m_hull;
    }

    ScriptedSystem m_system;
    std::unique_ptr<HavokPhysicsManager> m_manager;
    Shape* m_box = nullptr;
    std::unique_ptr<PhysicsEntity> m_entity;
    FakeVehicle m_vehicle;
    std::unique_ptr<HullFloatPhysics> m_hull;
};

std::set<int> sectorsOf(const HullFloatPhysics& h)
{
    std::set<int> sectors;
    for (const HullTriangle& t : h.triangles())
        sectors.insert(t.sector);
    return sectors;
}

TEST_F(HullTest, ZeroSizesComeFromTheBodyBoxAndAreWrittenBack)
{
    BoatFloatPhysicsData data;
    data.m_width = 0.0f;
    data.m_depth = 0.0f;
    data.m_length = 0.0f;
    hull(data);
    EXPECT_FLOAT_EQ(data.m_width, 2.0f);
    EXPECT_FLOAT_EQ(data.m_depth, 0.5f);
    EXPECT_FLOAT_EQ(data.m_length, 4.0f);
    EXPECT_FALSE(m_hull->triangles().empty());
    // Sizes given stay.
    BoatFloatPhysicsData given;
    given.m_width = 3.0f;
    given.m_depth = 1.0f;
    given.m_length = 6.0f;
    hull(given);
    EXPECT_EQ(given.m_width, 3.0f);
    EXPECT_EQ(given.m_length, 6.0f);
}

TEST_F(HullTest, HovercraftEndsAndSidesCarrySectorsSevenAndFive)
{
    HovercraftFloatPhysicsData data;
    data.m_frontLength = 0.5f;
    data.m_sideLength = 0.5f;
    data.m_subSurfaceSplits = 4;
    hull(data);
    EXPECT_EQ(sectorsOf(*m_hull), (std::set<int>{4, 5, 7}));
    for (const HullTriangle& t : m_hull->triangles())
    {
        // End surfaces lie beyond the flat part's z extent, side surfaces beyond its x extent.
        if (t.sector == 7)
        {
            EXPECT_GT(std::fabs(t.centroid.z), 1.5f);
        }
        if (t.sector == 5)
        {
            EXPECT_GT(std::fabs(t.centroid.x), 0.5f);
        }
        if (t.sector == 4)
        {
            EXPECT_LT(t.normal.y, 0.0f);
        }
    }
}

TEST_F(HullTest, BoatTransomHalvesCarrySectorsZeroAndSix)
{
    BoatFloatPhysicsData data;
    data.m_width = 2.0f;
    data.m_depth = 0.5f;
    data.m_length = 4.0f;
    data.m_subSurfaceSplits = 4;
    hull(data);
    const std::set<int> sectors = sectorsOf(*m_hull);
    EXPECT_EQ(sectors.count(1), 0u);
    EXPECT_EQ(sectors.count(2), 0u);
    int zero = 0;
    int transomSix = 0;
    for (const HullTriangle& t : m_hull->triangles())
    {
        const bool transom = t.vertices[0].list >= 2 * 4 + 3;
        if (t.sector == 0)
        {
            ++zero;
            EXPECT_TRUE(transom);
            EXPECT_LT(t.centroid.x, 0.0f);
            EXPECT_FLOAT_EQ(t.centroid.z, -2.0f);
        }
        if (transom && t.sector == 6)
        {
            ++transomSix;
            EXPECT_GT(t.centroid.x, 0.0f);
        }
    }
    EXPECT_EQ(zero, 2);
    EXPECT_EQ(transomSix, 2);
    // The mirror half maps 7 to 7, 6 to 8, 4 to 4 and 3 to 5.
    EXPECT_EQ(sectors, (std::set<int>{0, 3, 4, 5, 6, 7, 8}));
}

TEST_F(HullTest, FewerThanTwoSplitsBuildNoMeshAndOnlyLeaveTheWater)
{
    HovercraftFloatPhysicsData data;
    data.m_frontLength = 0.5f;
    data.m_sideLength = 0.5f;
    for (int32_t splits : {1, 0, -3})
    {
        data.m_subSurfaceSplits = splits;
        hull(data);
        EXPECT_TRUE(m_hull->triangles().empty()) << splits;
        m_hull->setInWater(true);
        m_hull->setWaterLevelOverride(10.0f);
        m_hull->update(0.02f, 0);
        EXPECT_FALSE(m_hull->isInWater());
        EXPECT_TRUE(m_hull->pointForces().empty());
    }
}

TEST_F(HullTest, UpwardTrianglesGetNoBuoyancyAndBrokenSectorsNoForce)
{
    HovercraftFloatPhysicsData data;
    data.m_frontLength = 0.5f;
    data.m_sideLength = 0.5f;
    data.m_subSurfaceSplits = 3;
    hull(data);
    m_hull->setWaterLevelOverride(0.4f);
    m_hull->update(0.02f, 0);
    ASSERT_TRUE(m_hull->isInWater());
    EXPECT_EQ(m_vehicle.water, 0.4f);
    // At rest every force is buoyancy: none from a triangle that faces up.
    float lift = 0.0f;
    for (const FloatPointForce& f : m_hull->pointForces())
    {
        EXPECT_GE(f.force.y, 0.0f);
        lift += f.force.y;
    }
    EXPECT_GT(lift, 0.0f);
    bool facesUp = false;
    for (const HullTriangle& t : m_hull->triangles())
        facesUp = facesUp || t.normal.y > 0.0f;
    if (facesUp)
    {
        uint32_t zero = 0;
        for (const FloatPointForce& f : m_hull->pointForces())
            zero += f.force.y == 0.0f ? 1 : 0;
        EXPECT_GT(zero, 0u);
    }
    // Sectors 0-3, 6 and 8 carry no hovercraft triangle: lowering them changes nothing.
    for (int32_t sector : {0, 1, 2, 3, 6, 8})
        m_hull->reduceIntactAt(sector % 3 - 1, sector / 3 - 1, 1.0f);
    still();
    m_hull->update(0.02f, 0);
    float after = 0.0f;
    for (const FloatPointForce& f : m_hull->pointForces())
        after += f.force.y;
    EXPECT_FLOAT_EQ(after, lift);
    m_hull->reduceIntact(9.0f);
    still();
    m_hull->update(0.02f, 0);
    for (const FloatPointForce& f : m_hull->pointForces())
    {
        EXPECT_EQ(f.force.x, 0.0f);
        EXPECT_EQ(f.force.y, 0.0f);
        EXPECT_EQ(f.force.z, 0.0f);
    }
}

TEST_F(HullTest, WhollySubmergedTrianglesLiftOnlyWhenFacingDown)
{
    BoatFloatPhysicsData data;
    data.m_width = 2.0f;
    data.m_depth = 0.5f;
    data.m_length = 4.0f;
    data.m_subSurfaceSplits = 3;
    hull(data);
    m_hull->setWaterLevelOverride(2.0f);
    m_hull->update(0.02f, 0);
    // Every triangle is under water and at rest: one force each, in mesh order.
    const auto& triangles = m_hull->triangles();
    ASSERT_EQ(m_hull->pointForces().size(), triangles.size());
    uint32_t up = 0;
    for (size_t i = 0; i < triangles.size(); ++i)
    {
        const float lift = m_hull->pointForces()[i].force.y;
        if (triangles[i].normal.y > 0.0f)
        {
            ++up;
            EXPECT_EQ(lift, 0.0f) << i;
        }
        else if (triangles[i].normal.y < 0.0f)
        {
            EXPECT_GT(lift, 0.0f) << i;
        }
    }
    (void)up;
}

TEST(HullLift, TrianglesFacingUpGetNoBuoyancy)
{
    struct Case
    {
        float ny;
        float expected;
    };
    const Case cases[] = {{1.0f, 0.0f},
                          {0.01f, 0.0f},
                          {0.0f, 2.0f * 0.5f * 9820.0f * 1.5f},
                          {-1.0f, 2.0f * 0.5f * 9820.0f * 1.5f}};
    for (const Case& c : cases)
    {
        EXPECT_FLOAT_EQ(hullBuoyancy(Vec4{0.0f, c.ny, 0.0f, 0.0f}, 2.0f, 0.5f, 1.5f), c.expected)
            << c.ny;
    }
}

TEST_F(HullTest, SectorHealthBounds)
{
    BoatFloatPhysicsData data;
    hull(data);
    m_hull->reduceIntact(0.9f);
    EXPECT_FLOAT_EQ(m_hull->health(0), 0.9f);
    m_hull->reduceIntact(100.0f);
    for (uint32_t i = 0; i < 9; ++i)
    {
        EXPECT_EQ(m_hull->health(i), 0.0f);
    }
    m_hull->reduceIntactAt(0, 0, -5.0f);
    EXPECT_EQ(m_hull->health(4), 1.0f);
    m_hull->reduceIntactAt(-1, 1, -0.25f);
    EXPECT_EQ(m_hull->health(6), 0.25f);
    // Outside -1..1: ignored.
    m_hull->reduceIntactAt(2, 0, -1.0f);
    m_hull->reduceIntactAt(0, -2, -1.0f);
    m_hull->reduceIntactAt(-7, 9, -1.0f);
    EXPECT_FLOAT_EQ(m_hull->getAverageHealth(), 1.25f / 9.0f);
}

TEST(HullSteer, NonEngineSteerFadesToZeroAtTheMaximumSpeed)
{
    struct Case
    {
        float min, max, speed, expected;
    };
    const Case cases[] = {{10.0f, 50.0f, 50.0f, 0.0f}, {10.0f, 50.0f, 80.0f, 0.0f},
                          {10.0f, 50.0f, 30.0f, 1.0f}, {10.0f, 50.0f, 10.0f, 2.0f},
                          {10.0f, 50.0f, 0.0f, 2.0f},  {0.0f, 50.0f, 100.0f, 2.0f},
                          {10.0f, 0.0f, 100.0f, 2.0f}};
    for (const Case& c : cases)
    {
        EXPECT_FLOAT_EQ(nonEngineSteerStrength(2.0f, c.min, c.max, c.speed), c.expected) << c.speed;
    }
}

TEST_F(HullTest, StateCodecCarriesTheSectorThirds)
{
    BoatFloatPhysicsData data;
    hull(data);
    m_hull->reduceIntactAt(-1, -1, 1.0f);
    m_hull->reduceIntactAt(1, 1, 0.5f);
    m_hull->reduceIntactAt(0, 1, 0.2f);
    std::unique_ptr<FloatPhysicsState> state(m_hull->allocateState());
    m_hull->captureState(*state);
    const auto& levels = static_cast<HullState&>(*state).levels;
    EXPECT_EQ(levels[0], 0);
    EXPECT_EQ(levels[8], 1); // 0.5 x 3 + 1/6 -> 1
    EXPECT_EQ(levels[7], 2); // 0.8 x 3 + 1/6 -> 2
    EXPECT_EQ(levels[4], 3);
    uint32_t words[4] = {};
    BitStreamUntraced stream;
    stream.attachForWriting(words, sizeof(words));
    m_hull->writeState(stream.writer(), *state);
    stream.writer().flush();
    EXPECT_EQ(stream.bitPosition(), 19u);
    stream.attachForReading(words, 19);
    HullState back;
    ASSERT_TRUE(m_hull->readState(stream.reader(), back));
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ(back.levels[i], levels[i]);
    }
    HullFloatPhysics other(m_entity.get(), &data, &m_vehicle);
    other.applyState(back);
    EXPECT_FLOAT_EQ(other.health(8), 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(other.health(7), 2.0f / 3.0f);
    // A clear first bit reads every level as 4, which applies nothing.
    uint32_t zero[1] = {0};
    stream.attachForReading(zero, 1);
    ASSERT_TRUE(m_hull->readState(stream.reader(), back));
    for (int32_t level : back.levels)
    {
        EXPECT_EQ(level, 4);
    }
    other.applyState(back);
    EXPECT_FLOAT_EQ(other.health(8), 1.0f / 3.0f);
    uint32_t size = 0;
    EXPECT_EQ(m_hull->constructState(nullptr, &size), nullptr);
    EXPECT_EQ(size, sizeof(HullState));
}

// Whether p lies on the triangle (a, b, c): in its plane and inside its edges.
bool onTriangle(const Vec4& p, const Vec4& a, const Vec4& b, const Vec4& c)
{
    auto sub = [](const Vec4& x, const Vec4& y) {
        return Vec4{x.x - y.x, x.y - y.y, x.z - y.z, 0.0f};
    };
    auto dot = [](const Vec4& x, const Vec4& y) { return x.x * y.x + x.y * y.y + x.z * y.z; };
    const Vec4 e0 = sub(b, a);
    const Vec4 e1 = sub(c, a);
    const Vec4 r = sub(p, a);
    const float d00 = dot(e0, e0), d01 = dot(e0, e1), d11 = dot(e1, e1);
    const float d20 = dot(r, e0), d21 = dot(r, e1);
    const float det = d00 * d11 - d01 * d01;
    if (det <= 0.0f)
        return false;
    const float v = (d11 * d20 - d01 * d21) / det;
    const float w = (d00 * d21 - d01 * d20) / det;
    const Vec4 back{a.x + e0.x * v + e1.x * w, a.y + e0.y * v + e1.y * w, a.z + e0.z * v + e1.z * w,
                    0.0f};
    const Vec4 off = sub(p, back);
    return v >= -1e-4f && w >= -1e-4f && v + w <= 1.0f + 1e-4f && dot(off, off) < 1e-8f;
}

bool onHull(const HullFloatPhysics& h, const Vec4& p)
{
    for (const HullTriangle& t : h.triangles())
        if (onTriangle(p, h.vertex(t.vertices[0]), h.vertex(t.vertices[1]),
                       h.vertex(t.vertices[2])))
            return true;
    return false;
}

TEST_F(HullTest, WaterContactNeedsASupportPlane)
{
    BoatFloatPhysicsData data;
    data.m_subSurfaceSplits = 3;
    hull(data);
    const Vec4 points[] = {{0.0f, 0.0f, 0.0f, 0.0f}, {0.5f, 0.2f, 0.0f, 1.0f}};
    m_hull->setSamplePointsA(points, 2);
    m_hull->setSamplePointsB(points, 2);
    EXPECT_TRUE(m_hull->hasSamplePointsA());
    EXPECT_TRUE(m_hull->hasSamplePointsB());
    // No water anywhere and a boat casts for no ground: no plane, and the outputs are emptied.
    qvstl::vector<Vec4> positions(3, Vec4{1.0f, 1.0f, 1.0f, 1.0f});
    qvstl::vector<Vec4> velocities(3, Vec4{1.0f, 1.0f, 1.0f, 1.0f});
    EXPECT_FALSE(m_hull->sampleWaterContactA(positions, velocities));
    EXPECT_TRUE(positions.empty());
    EXPECT_TRUE(velocities.empty());
    positions.resize(2);
    EXPECT_FALSE(m_hull->sampleWaterContactB(positions, velocities));
    EXPECT_TRUE(positions.empty());
    // With water under the hull every point gets an answer.
    m_hull->setWaterLevelOverride(0.4f);
    EXPECT_TRUE(m_hull->sampleWaterContactA(positions, velocities));
    EXPECT_EQ(positions.size(), 2u);
}

TEST_F(HullTest, FreeSamplePointsMeetTheSurfaceWithinOneUnit)
{
    BoatFloatPhysicsData data;
    data.m_subSurfaceSplits = 3;
    hull(data);
    m_hull->setWaterLevelOverride(0.4f);
    m_entity->setLinearVelocity(Vec4{2.0f, 0.0f, 0.0f, 0.0f});
    m_entity->setAngularVelocity(Vec4{0.0f, 1.0f, 0.0f, 0.0f});
    struct Case
    {
        Vec4 point;
        bool found;
        Vec4 position;
        Vec4 velocity; // linear + angular x (position - body origin)
    };
    const Case cases[] = {
        {{0.0f, 0.0f, 0.0f, 0.0f}, true, {0.0f, 0.4f, 0.0f, 0.0f}, {2.0f, 0.0f, 0.0f, 0.0f}},
        {{1.0f, -0.5f, 1.0f, -1.0f}, true, {1.0f, 0.4f, 1.0f, 0.0f}, {3.0f, 0.0f, -1.0f, 0.0f}},
        {{0.0f, 1.4f, 2.0f, 0.0f}, true, {0.0f, 0.4f, 2.0f, 0.0f}, {4.0f, 0.0f, 0.0f, 0.0f}},
        {{0.0f, 1.5f, 0.0f, 0.0f}, false, {}, {}},
        {{3.0f, -0.7f, 0.0f, -2.0f}, false, {}, {}},
    };
    qvstl::vector<Vec4> points;
    for (const Case& c : cases)
        points.push_back(c.point);
    m_hull->setSamplePointsB(points.data(), uint32_t(points.size()));
    qvstl::vector<Vec4> positions;
    qvstl::vector<Vec4> velocities;
    ASSERT_TRUE(m_hull->sampleWaterContactB(positions, velocities));
    ASSERT_EQ(positions.size(), points.size());
    ASSERT_EQ(velocities.size(), points.size());
    for (size_t i = 0; i < points.size(); ++i)
    {
        const Case& c = cases[i];
        EXPECT_NEAR(positions[i].x, c.position.x, 1e-5f) << i;
        EXPECT_NEAR(positions[i].y, c.position.y, 1e-5f) << i;
        EXPECT_NEAR(positions[i].z, c.position.z, 1e-5f) << i;
        EXPECT_NEAR(velocities[i].x, c.velocity.x, 1e-5f) << i;
        EXPECT_NEAR(velocities[i].y, c.velocity.y, 1e-5f) << i;
        EXPECT_NEAR(velocities[i].z, c.velocity.z, 1e-5f) << i;
    }
}

TEST_F(HullTest, HullSamplePointsFindTheWaterLineOnTheHull)
{
    // Side surfaces rise as r^2 over 0.5 to the depth 0.5: at r = 0.25 and 0.5 the mesh has
    // heights 0.125 and 0.5, so the water line at 0.4 crosses the upper side triangles at
    // r = 0.25 + 0.25 * (0.4 - 0.125) / (0.5 - 0.125), i.e. |x| = 0.5 + r.
    HovercraftFloatPhysicsData data;
    data.m_frontLength = 0.5f;
    data.m_sideLength = 0.5f;
    data.m_subSurfaceSplits = 3;
    hull(data);
    m_hull->setWaterLevelOverride(0.4f);
    const float lineX = 0.75f + 0.25f * (0.275f / 0.375f);
    const Vec4 points[] = {{0.9f, 0.3f, 0.0f, 1.0f},
                           {-0.9f, 0.3f, 0.5f, 1.0f},
                           {0.8f, 0.05f, -1.0f, 1.0f},
                           {-0.95f, 0.45f, -0.5f, 1.0f}};
    const float signs[] = {1.0f, -1.0f, 1.0f, -1.0f};
    m_hull->setSamplePointsA(points, 4);
    m_entity->setLinearVelocity(Vec4{0.0f, 0.0f, 3.0f, 0.0f});
    qvstl::vector<Vec4> positions;
    qvstl::vector<Vec4> velocities;
    for (int pass = 0; pass < 2; ++pass) // the second pass starts from the cached triangles
    {
        ASSERT_TRUE(m_hull->sampleWaterContactA(positions, velocities));
        ASSERT_EQ(positions.size(), 4u);
        for (size_t i = 0; i < 4; ++i)
        {
            EXPECT_NEAR(positions[i].x, signs[i] * lineX, 1e-5f) << i;
            EXPECT_NEAR(positions[i].y, 0.4f, 1e-6f) << i;
            EXPECT_LE(std::fabs(positions[i].z), 1.5f) << i;
            EXPECT_TRUE(onHull(*m_hull, positions[i])) << i;
            EXPECT_EQ(velocities[i].z, 3.0f) << i;
        }
    }
    // List B walks on from the previous point's triangle, along one side.
    const Vec4 side[] = {
        {0.9f, 0.3f, -1.0f, 1.0f}, {0.9f, 0.3f, 0.0f, 1.0f}, {0.9f, 0.3f, 1.0f, 1.0f}};
    m_hull->setSamplePointsB(side, 3);
    ASSERT_TRUE(m_hull->sampleWaterContactB(positions, velocities));
    ASSERT_EQ(positions.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(positions[i].x, lineX, 1e-5f) << i;
        EXPECT_NEAR(positions[i].y, 0.4f, 1e-6f) << i;
        EXPECT_TRUE(onHull(*m_hull, positions[i])) << i;
    }
}

TEST_F(HullTest, HullSamplePointsAboveOrBelowTheWholeHullFindNothing)
{
    HovercraftFloatPhysicsData data;
    data.m_frontLength = 0.5f;
    data.m_sideLength = 0.5f;
    data.m_subSurfaceSplits = 3;
    hull(data);
    m_entity->setLinearVelocity(Vec4{1.0f, 2.0f, 3.0f, 0.0f});
    const Vec4 points[] = {{0.9f, 0.3f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}};
    m_hull->setSamplePointsA(points, 2);
    // Water over the whole hull: every chain ends below the surface; water under the hull's
    // bottom: every chain ends above it.
    for (float level : {2.0f, -0.2f})
    {
        m_hull->setWaterLevelOverride(level);
        qvstl::vector<Vec4> positions;
        qvstl::vector<Vec4> velocities;
        ASSERT_TRUE(m_hull->sampleWaterContactA(positions, velocities)) << level;
        ASSERT_EQ(positions.size(), 2u);
        for (size_t i = 0; i < 2; ++i)
        {
            EXPECT_EQ(positions[i].x, 0.0f) << level << " " << i;
            EXPECT_EQ(positions[i].y, 0.0f) << level << " " << i;
            EXPECT_EQ(positions[i].z, 0.0f) << level << " " << i;
            EXPECT_EQ(velocities[i].x, 0.0f) << level << " " << i;
            EXPECT_EQ(velocities[i].y, 0.0f) << level << " " << i;
        }
    }
}

} // namespace

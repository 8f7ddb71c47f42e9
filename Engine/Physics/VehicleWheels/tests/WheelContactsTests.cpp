#include "Engine/Physics/VehicleWheels/WheelContacts.h"
#include "Engine/Physics/VehicleWheels/WheelPhysics.h"
#include "Engine/Physics/World/PhysicsBodyInfo.h"
#include "Engine/Physics/World/PhysicsQueries.h"
#include "Platform/Physics/Scripted/ScriptedPhysics.h"
#include "WheelFakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace km
{
namespace
{

TEST(WheelContacts, ValidNormalsLieStrictlyInsideTheBand)
{
    struct Case
    {
        Vec4 n;
        bool valid;
    };
    const Case cases[] = {
        {{0, 1, 0, 0}, true},      {{0, 0.995f, 0, 0}, true},    {{0, 1.005f, 0, 0}, true},
        {{0, 0.98f, 0, 0}, false}, {{0, 1.02f, 0, 0}, false},    {{0, 0, 0, 0}, false},
        {{NAN, 1, 0, 0}, false},   {{0, INFINITY, 0, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isValidContactNormal(c.n), c.valid) << c.n.x << " " << c.n.y;
    // The band's ends are open: components whose squared length computes to exactly 0.9801
    // or 1.0201 are refused, and their neighbours inside the band accepted.
    for (const float bound : {0.9801f, 1.0201f})
    {
        int found = 0;
        float x = std::sqrt(bound);
        for (float probe = std::nextafter(x, 0.0f); found == 0 && probe < x + 1e-6f;
             probe = std::nextafter(probe, 2.0f))
        {
            if (probe * probe == bound)
            {
                EXPECT_FALSE(isValidContactNormal(Vec4{probe, 0, 0, 0})) << bound;
                ++found;
            }
        }
        const float inside = bound < 1.0f ? std::sqrt(bound) + 1e-5f : std::sqrt(bound) - 1e-5f;
        EXPECT_TRUE(isValidContactNormal(Vec4{0, 0, inside, 0})) << bound;
    }
}

TEST(WheelContacts, CandidateHitsSortAscending)
{
    std::vector<WheelCandidateHit> hits(9);
    const float fractions[] = {0.7f, 0.1f, 1.0f, 0.3f, 0.3f, 0.0f, 0.9f, 0.5f, 0.2f};
    for (size_t i = 0; i < hits.size(); ++i)
        hits[i].fraction = fractions[i];
    sortWheelCandidateHits(hits.data(), static_cast<uint32_t>(hits.size()));
    for (size_t i = 1; i < hits.size(); ++i)
        EXPECT_LE(hits[i - 1].fraction, hits[i].fraction);
}

class SlipTest : public testing::Test
{
protected:
    void SetUp() override
    {
        config.radius = 0.5f;
        wheel = DynamicWheelPhysics::create(allocator, &config, &owner, Vec4{});
        ASSERT_NE(wheel, nullptr);
    }
    void TearDown() override { DynamicWheelPhysics::destroy(wheel); }
    test::TestAllocator allocator;
    test::FakeOwner owner;
    WheelConfigData config;
    DynamicWheelPhysics* wheel = nullptr;
};

TEST_F(SlipTest, LongitudinalDivisorIsTenUpToTwoMetresPerSecond)
{
    struct Case
    {
        float vLong, vLat, angle;
    };
    const Case cases[] = {
        {2.0f, 1.0f, std::atan(0.1f)},   {-2.0f, 1.0f, std::atan(0.1f)},
        {4.0f, 1.0f, std::atan(0.25f)},  {-4.0f, 2.0f, std::atan(0.5f)},
        {0.0f, -3.0f, std::atan(-0.3f)},
    };
    for (const Case& c : cases)
    {
        wheel->resetWheel();
        updateSlipAngle(*wheel, c.vLong, c.vLat, Vec4{1, 0, 0, 0}, Vec4{2, 0, 0, 0});
        EXPECT_NEAR(wheel->getSlipAngle(), c.angle, 1e-6f) << c.vLong;
        EXPECT_FLOAT_EQ(wheel->directionCosine, 1.0f); // clamped
        wheel->setSpinVelocity(10.0f);
        updateSlipRatio(*wheel, c.vLong);
        const float e = 10.0f * 0.5f - c.vLong;
        const float expected = std::fabs(c.vLong) > 2.0f ? e / std::fabs(c.vLong) : e / 10.0f;
        EXPECT_NEAR(wheel->getSlipRatio(), expected, 1e-5f) << c.vLong;
    }
}

class FakeBodyOwner final : public PhysicsBodyOwner
{
public:
    explicit FakeBodyOwner(uint32_t flags)
    {
        info.m_physicsFlags = flags;
        info.m_owner = this;
    }
    PhysicsEntityBodyInfo& bodyInfo() override { return info; }
    PhysicsEntityBodyInfo info;
};

class FakeContactList final : public WheelContactList
{
public:
    WheelContactRecord* nextFree() override { return used < 4 ? &records[used++] : nullptr; }
    bool wantsNoSpeed() const override { return noSpeed; }
    WheelContactRecord records[4];
    int used = 0;
    bool noSpeed = false;
};

class HitSelectionTest : public testing::Test
{
protected:
    void SetUp() override
    {
        Platform::Physics::WorldDescription description{};
        world = system.createWorld(description);
        shape = system.createSphere(0.5f);
        vehicle.velocity = Vec4{3.0f, -4.0f, 0.0f, 0.0f};
    }
    void TearDown() override
    {
        for (Platform::Physics::Body* b : bodies)
            world->destroyBody(b);
        shape->removeReference();
        world->removeReference();
    }
    Platform::Physics::Body* body(FakeBodyOwner* owner, float vy = 0.0f)
    {
        Platform::Physics::BodyDescription d;
        d.shape = shape;
        Platform::Physics::Body* b = world->createBody(d);
        if (owner)
            b->setUserData(reinterpret_cast<uintptr_t>(&owner->info));
        const float v[3] = {0.0f, vy, 0.0f};
        b->setLinearVelocity(v);
        bodies.push_back(b);
        return b;
    }
    Platform::Physics::RayHit kitHit(Platform::Physics::Body* b, float fraction, float ny = 1.0f)
    {
        Platform::Physics::RayHit h{};
        h.body = b;
        h.fraction = fraction;
        h.normal[1] = ny;
        return h;
    }

    struct Vehicle final : VehiclePhysicsObject
    {
        PhysicsEntity* getPhysicsEntity() const override { return nullptr; }
        Vec4 getBodyLinearVelocity() const override { return velocity; }
        uint32_t getBodyFlags() const override { return flags; }
        Vec4 velocity{};
        uint32_t flags = 0;
    } vehicle;
    Platform::Physics::ScriptedSystem system;
    Platform::Physics::World* world = nullptr;
    Platform::Physics::Shape* shape = nullptr;
    std::vector<Platform::Physics::Body*> bodies;
    const Vec4 from{0, 1, 0, 0};
    const Vec4 to{0, -1, 0, 0};
};

TEST_F(HitSelectionTest, NoQualifyingHitLeavesTheHitAtFullLength)
{
    FakeBodyOwner ignored(kWheelIgnoreBodyFlag);
    FakeBodyOwner skipped(kWheelSkipBodyFlag);
    FakeBodyOwner keyed(makePhysicsFlags(0, PhysicsKind_Dynamic, 4));
    FakeBodyOwner plain(0);
    const Platform::Physics::RayHit hits[] = {
        kitHit(nullptr, 0.1f),        kitHit(body(nullptr), 0.2f),
        kitHit(body(&ignored), 0.3f), kitHit(body(&skipped), 0.4f),
        kitHit(body(&keyed), 0.5f),   kitHit(body(&plain), 0.6f, 0.5f), // bad normal
    };
    RayCastHit out;
    EXPECT_FALSE(selectFirstHit(hits, 6, from, to, out));
    EXPECT_FLOAT_EQ(out.fraction, 1.0f);
    EXPECT_FLOAT_EQ(out.position.y, -1.0f);
    EXPECT_EQ(out.entity, nullptr);

    const Platform::Physics::RayHit good[] = {kitHit(body(&skipped), 0.2f),
                                              kitHit(body(&plain), 0.7f)};
    EXPECT_TRUE(selectFirstHit(good, 2, from, to, out));
    EXPECT_FLOAT_EQ(out.fraction, 0.7f);
    EXPECT_EQ(out.entity, &plain);
    EXPECT_NEAR(out.position.y, -0.4f, 1e-6f);
}

TEST_F(HitSelectionTest, RegisteringHitsRecordsRelativeSpeeds)
{
    FakeBodyOwner skipped(kWheelSkipBodyFlag);
    FakeBodyOwner terrain(makePhysicsFlags(0, PhysicsKind_Terrain, 2));
    FakeBodyOwner plain(0);
    const Platform::Physics::RayHit hits[] = {kitHit(body(&skipped), 0.2f),
                                              kitHit(body(&terrain, 5.0f), 0.3f),
                                              kitHit(body(&plain, 2.0f), 0.5f)};
    FakeContactList list;
    RayCastHit out;
    EXPECT_TRUE(selectFirstHitAndRegister(list, vehicle, 77, hits, 3, from, to, out, false));
    EXPECT_EQ(out.entity, &terrain); // terrain is stood on but gets no contact record
    ASSERT_EQ(list.used, 1);
    // The skip-flagged body: the length of the vehicle's speed.
    EXPECT_FLOAT_EQ(list.records[0].point.w, 5.0f);
    EXPECT_EQ(list.records[0].materialPair, 77u);
    EXPECT_EQ(list.records[0].minusOne, -1);

    // Relative normal speed on an ordinary body: vehicle and body velocities along the normal.
    FakeContactList plainList;
    EXPECT_TRUE(addWheelContact(plainList, vehicle, 1, &plain, bodies.back(), 0, 0, Vec4{},
                                Vec4{0, 1, 0, 0}));
    EXPECT_FLOAT_EQ(plainList.records[0].point.w, -4.0f + 2.0f);
    // The skip-flagged body with a list asking for no speed, or a vehicle with bit 29: 0.
    FakeContactList quiet;
    quiet.noSpeed = true;
    addWheelContact(quiet, vehicle, 1, &skipped, bodies.front(), 0, 0, Vec4{}, Vec4{0, 1, 0, 0});
    EXPECT_FLOAT_EQ(quiet.records[0].point.w, 0.0f);
    vehicle.flags = kWheelNoSpeedVehicleFlag;
    FakeContactList flagged;
    addWheelContact(flagged, vehicle, 1, &skipped, bodies.front(), 0, 0, Vec4{}, Vec4{0, 1, 0, 0});
    EXPECT_FLOAT_EQ(flagged.records[0].point.w, 0.0f);

    FakeContactList none;
    EXPECT_TRUE(selectFirstHitAndRegister(none, vehicle, 77, hits, 3, from, to, out, true));
    EXPECT_EQ(none.used, 0);
}

class GravityVehicle final : public VehiclePhysicsObject
{
public:
    PhysicsEntity* getPhysicsEntity() const override { return nullptr; }
    bool isOffGroundGravityActive() const override { return active; }
    bool isOffGroundGravitySuppressed() const override { return suppressed; }
    float getBodyMass() const override { return 1000.0f; }
    void applyBodyForceAtPoint(const Vec4& f, const Vec4& p, float dt) override
    {
        force = f;
        point = p;
        seconds = dt;
        ++calls;
    }
    bool active = true;
    bool suppressed = false;
    Vec4 force{};
    Vec4 point{};
    float seconds = 0.0f;
    int calls = 0;
};

TEST(WheelOffGroundGravity, OnlyForWheelsFarFromTheCentre)
{
    test::TestAllocator allocator;
    test::FakeOwner owner;
    WheelConfigData config;
    config.offGroundGravityModifier = 1.5f;
    struct Case
    {
        float z;
        bool active, suppressed;
        float modifier;
        bool applies;
    };
    const Case cases[] = {
        {2.0f, true, false, 1.5f, true},   {-1.5f, true, false, 1.5f, true},
        {1.0f, true, false, 1.5f, false},  {-0.5f, true, false, 1.5f, false},
        {2.0f, false, false, 1.5f, false}, {2.0f, true, true, 1.5f, false},
        {2.0f, true, false, 1.0f, false},
    };
    for (const Case& c : cases)
    {
        config.offGroundGravityModifier = c.modifier;
        DynamicWheelPhysics* wheel =
            DynamicWheelPhysics::create(allocator, &config, &owner, Vec4{0.5f, 0.0f, c.z, 0});
        GravityVehicle vehicle;
        vehicle.active = c.active;
        vehicle.suppressed = c.suppressed;
        wheel->attachToVehicle(&vehicle);
        LinearTransform t = LinearTransform::identity();
        t.trans = Vec3{0, 10, 0, 1};
        EXPECT_EQ(applyOffGroundGravity(*wheel, 0.02f, Vec4{1, 0, 0, 0}, t), c.applies) << c.z;
        EXPECT_EQ(vehicle.calls, c.applies ? 1 : 0);
        if (c.applies)
        {
            EXPECT_NEAR(vehicle.force.y, -9.8f * 1000.0f * 0.5f, 1e-2f);
            EXPECT_FLOAT_EQ(vehicle.point.y, 10.0f);
            EXPECT_FLOAT_EQ(vehicle.seconds, 0.02f);
        }
        DynamicWheelPhysics::destroy(wheel);
    }
}

TEST(WheelForce, SuspensionAlongTheBodyUpUnlessSuppressed)
{
    test::TestAllocator allocator;
    test::FakeOwner owner;
    test::FakeVehicle vehicle;
    WheelConfigData config;
    DynamicWheelPhysics* wheel = DynamicWheelPhysics::create(allocator, &config, &owner, Vec4{});
    wheel->attachToVehicle(&vehicle);
    wheel->tyreForce = Vec4{1, 2, 3, 0};
    wheel->suspensionForce = 10.0f;
    EXPECT_FLOAT_EQ(getWheelForce(*wheel).y, 12.0f);
    EXPECT_FLOAT_EQ(wheel->getSuspensionForceVector().y, -10.0f);
    wheel->suppressSuspensionForce = 1;
    EXPECT_FLOAT_EQ(getWheelForce(*wheel).y, 2.0f);
    DynamicWheelPhysics::destroy(wheel);
}

TEST(WheelAxisSpin, ValueGoesOnTheRotationAxisWithTheScalar)
{
    struct Case
    {
        int32_t axis;
        bool handed;
        Vec4 vector;
    };
    const Case cases[] = {
        {0, true, {3.5f, 0, 0, 0}},
        {1, true, {0, 3.5f, 0, 0}},
        {2, true, {0, 0, 3.5f, 0}},
        {-1, false, {}},
        {3, false, {}},
    };
    for (const Case& c : cases)
    {
        test::TestAllocator allocator;
        test::FakeOwner owner;
        WheelConfigData config;
        config.rotationDirectionIndex = c.axis;
        DynamicWheelPhysics* wheel =
            DynamicWheelPhysics::create(allocator, &config, &owner, Vec4{});
        ASSERT_NE(wheel, nullptr);
        EXPECT_EQ(setAxisSpin(*wheel, 3.5f, -0.25f), c.handed) << c.axis;
        EXPECT_EQ(owner.axisSpins, c.handed ? 1 : 0) << c.axis;
        if (c.handed)
        {
            EXPECT_EQ(owner.lastSpinBody, wheel->rotationBody());
            EXPECT_FLOAT_EQ(owner.lastSpinScalar, -0.25f);
            EXPECT_FLOAT_EQ(owner.lastSpinAxis.x, c.vector.x);
            EXPECT_FLOAT_EQ(owner.lastSpinAxis.y, c.vector.y);
            EXPECT_FLOAT_EQ(owner.lastSpinAxis.z, c.vector.z);
            EXPECT_FLOAT_EQ(owner.lastSpinAxis.w, 0.0f);
        }
        DynamicWheelPhysics::destroy(wheel);
    }
}

TEST(WheelAxisSpin, WithoutAnOwnerNothingIsHanded)
{
    test::TestAllocator allocator;
    WheelConfigData config;
    DynamicWheelPhysics* wheel = DynamicWheelPhysics::create(allocator, &config, nullptr, Vec4{});
    ASSERT_NE(wheel, nullptr);
    EXPECT_FALSE(setAxisSpin(*wheel, 1.0f, 1.0f));
    DynamicWheelPhysics::destroy(wheel);
}

// A cast collector as the vehicle dynamics would write one: it keeps the nearest point.
class NearestPointCollector final : public WheelCastCollector
{
public:
    using WheelCastCollector::WheelCastCollector;
    void addPoint(const Platform::Physics::ClosestPoint& point) override
    {
        if (point.distance > earlyOutDistance)
            return;
        points.pushBack(point);
        bodies.pushBack(point.body);
        WheelCandidateHit hit;
        hit.fraction = point.distance;
        hit.body = point.body;
        candidates.pushBack(hit);
        if (point.distance < bestFraction)
        {
            bestFraction = point.distance;
            bestMaterialWord = 7;
            bestPartWord = 2;
            bestHit = hit;
            earlyOutDistance = point.distance;
        }
    }
};

TEST(WheelCastCollector, StartsWithNoHitAndKeepsTheCallersValues)
{
    int query = 0;
    const Vec4 down{0, -1, 0, 0};
    NearestPointCollector collector(nullptr, &query, down, 0.25f, 1.5f, 0x1234u);
    EXPECT_EQ(collector.wheel(), nullptr);
    EXPECT_EQ(collector.query(), &query);
    EXPECT_FLOAT_EQ(collector.direction().y, -1.0f);
    EXPECT_FLOAT_EQ(collector.firstValue(), 0.25f);
    EXPECT_FLOAT_EQ(collector.secondValue(), 1.5f);
    EXPECT_EQ(collector.word(), 0x1234u);
    EXPECT_EQ(collector.earlyOutDistance, std::numeric_limits<float>::max());
    EXPECT_EQ(collector.bestFraction, std::numeric_limits<float>::max());
    EXPECT_EQ(collector.bestMaterialWord, -1);
    EXPECT_EQ(collector.bestPartWord, -1);
    EXPECT_EQ(collector.bestHit.body, nullptr);
    EXPECT_TRUE(collector.candidates.empty());
    EXPECT_TRUE(collector.points.empty());
    EXPECT_TRUE(collector.bodies.empty());
}

TEST(WheelCastCollector, GathersThroughTheKitInterfaceAndResets)
{
    test::TestAllocator allocator;
    test::FakeOwner owner;
    WheelConfigData config;
    DynamicWheelPhysics* wheel = DynamicWheelPhysics::create(allocator, &config, &owner, Vec4{});
    ASSERT_NE(wheel, nullptr);
    NearestPointCollector collector(wheel, nullptr, Vec4{0, -1, 0, 0}, 0.0f, 0.0f, 0);
    Platform::Physics::PointCollector& kit = collector;
    const float distances[] = {0.6f, 0.2f, 0.9f, 0.4f};
    for (const float d : distances)
        kit.addPoint(Platform::Physics::ClosestPoint{nullptr, {0, d, 0}, {0, 1, 0}, d});
    EXPECT_EQ(collector.wheel(), wheel);
    EXPECT_FLOAT_EQ(collector.bestFraction, 0.2f);
    EXPECT_FLOAT_EQ(collector.earlyOutDistance, 0.2f);
    EXPECT_EQ(collector.bestMaterialWord, 7);
    EXPECT_EQ(collector.points.size(), 2u); // 0.9 and 0.4 lie past the early-out
    EXPECT_EQ(collector.candidates.size(), 2u);
    EXPECT_EQ(collector.bodies.size(), 2u);

    collector.reset();
    EXPECT_EQ(collector.earlyOutDistance, std::numeric_limits<float>::max());
    EXPECT_EQ(collector.bestFraction, std::numeric_limits<float>::max());
    EXPECT_EQ(collector.bestMaterialWord, -1);
    EXPECT_EQ(collector.bestPartWord, -1);
    EXPECT_TRUE(collector.points.empty());
    EXPECT_TRUE(collector.candidates.empty());
    EXPECT_TRUE(collector.bodies.empty());
    EXPECT_EQ(collector.wheel(), wheel);
    DynamicWheelPhysics::destroy(wheel);
}

} // namespace
} // namespace km

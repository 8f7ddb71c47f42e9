// The character proxy's rules on the scripted back end (scripted closest points and sweeps), and
// a plausibility walk on Bullet.
#include "Platform/Physics/Bullet/BulletPhysics.h"
#include "Platform/Physics/Character/CharacterProxy.h"
#include "Platform/Physics/Scripted/ScriptedPhysics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Platform::Physics;

namespace
{

struct RecordingListener final : CharacterProxyListener
{
    void contactPointAdded(CharacterProxy&, const CharacterContactPoint& p) override
    {
        added.push_back(p.body);
    }
    void contactPointRemoved(CharacterProxy&, const CharacterContactPoint& p) override
    {
        removed.push_back(p.body);
    }
    void characterInteraction(CharacterProxy&, CharacterProxy& other,
                              const CharacterContactPoint& contact) override
    {
        others.push_back(&other);
        normals.push_back({contact.normal[0], contact.normal[1], contact.normal[2]});
    }
    void objectInteraction(CharacterProxy&, CharacterObjectInteraction& event) override
    {
        ++interactions;
        for (float& i : event.impulse)
            i *= impulseScale;
    }
    void processConstraints(CharacterProxy&, const CharacterContactPoint*, int32_t,
                            CharacterConstraintPlane* planes, int32_t count) override
    {
        planeCount = count;
        if (liftPlanes)
            for (int32_t i = 0; i < count; ++i)
                planes[i].velocity[1] = 1.0f;
    }
    std::vector<Body*> added, removed;
    std::vector<CharacterProxy*> others;
    std::vector<std::vector<float>> normals;
    int32_t interactions = 0;
    int32_t planeCount = -1;
    float impulseScale = 1.0f;
    bool liftPlanes = false;
};

class ScriptedProxyTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_world = m_system.createWorld(WorldDescription{});
        m_sphere = m_system.createSphere(0.5f);
    }
    void TearDown() override
    {
        m_proxies.clear();
        for (Body* b : m_bodies)
        {
            if (b->isAdded())
                m_world->removeBody(b);
            m_world->destroyBody(b);
        }
        m_sphere->removeReference();
        m_world->removeReference();
    }
    Body* body(MotionType motion, float mass = 1.0f)
    {
        BodyDescription d;
        d.shape = m_sphere;
        d.motion = motion;
        d.mass = mass;
        Body* b = m_world->createBody(d);
        m_world->addBody(b);
        m_bodies.push_back(b);
        return b;
    }
    CharacterProxy& proxy(CharacterProxyGroup* group = nullptr, float x = 0.0f)
    {
        CharacterProxyDescription d;
        d.shape = m_sphere;
        d.position[0] = x;
        d.position[1] = 1.0f;
        d.group = group;
        m_proxies.push_back(std::make_unique<CharacterProxy>(*m_world, d));
        return *m_proxies.back();
    }
    void points(std::vector<ClosestPoint> list)
    {
        m_system.setClosestPoints(list.data(), static_cast<int32_t>(list.size()));
    }
    static ClosestPoint point(Body* b, float nx, float ny, float nz, float distance)
    {
        const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
        return ClosestPoint{b, {0.0f, 0.5f, 0.0f}, {nx / len, ny / len, nz / len}, distance};
    }

    ScriptedSystem m_system;
    World* m_world = nullptr;
    Shape* m_sphere = nullptr;
    std::vector<Body*> m_bodies;
    std::vector<std::unique_ptr<CharacterProxy>> m_proxies;
};

TEST_F(ScriptedProxyTest, ManifoldTellsListenersOfPointsThatCameAndWent)
{
    Body* floor = body(MotionType::Fixed);
    Body* wall = body(MotionType::Fixed);
    CharacterProxy& p = proxy();
    RecordingListener listener;
    p.addListener(&listener);
    points({point(floor, 0, 1, 0, 0.05f), point(wall, 1, 0, 0, 0.5f)}); // wall beyond tolerance
    p.refreshManifold();
    ASSERT_EQ(p.manifoldCount(), 1);
    EXPECT_EQ(p.manifoldPoint(0).body, floor);
    EXPECT_EQ(listener.added, std::vector<Body*>{floor});
    points({point(wall, 1, 0, 0, 0.02f)});
    p.refreshManifold();
    EXPECT_EQ(listener.removed, std::vector<Body*>{floor});
    EXPECT_EQ(listener.added, (std::vector<Body*>{floor, wall}));
}

TEST_F(ScriptedProxyTest, PointFilterChangesAndRejectsPoints)
{
    struct Filter final : CharacterPointFilter
    {
        bool accept(CharacterProxy&, CharacterContactPoint& p) override
        {
            p.material = 7;
            return p.body != rejected;
        }
        Body* rejected = nullptr;
    } filter;
    Body* a = body(MotionType::Fixed);
    filter.rejected = body(MotionType::Fixed);
    CharacterProxy& p = proxy();
    p.setPointFilter(&filter);
    points({point(a, 0, 1, 0, 0.0f), point(filter.rejected, 0, 1, 0, 0.0f)});
    p.refreshManifold();
    ASSERT_EQ(p.manifoldCount(), 1);
    EXPECT_EQ(p.manifoldPoint(0).material, 7);
}

struct SupportCase
{
    const char* name;
    float nx, ny, nz;
    CharacterSupportState expected;
};

TEST_F(ScriptedProxyTest, SupportFollowsTheSlopeOfThePlanesBelow)
{
    const SupportCase cases[] = {
        {"floor", 0, 1, 0, CharacterSupportState::Supported},
        {"gentle", 0.5f, 1, 0, CharacterSupportState::Supported},
        {"steep", 1, 0.3f, 0, CharacterSupportState::Sliding},
        {"wall", 1, 0, 0, CharacterSupportState::Unsupported},
        {"ceiling", 0, -1, 0, CharacterSupportState::Unsupported},
    };
    Body* b = body(MotionType::Fixed);
    CharacterProxy& p = proxy();
    const float down[3] = {0, -1, 0};
    for (const SupportCase& c : cases)
    {
        points({point(b, c.nx, c.ny, c.nz, 0.08f)});
        p.refreshManifold();
        CharacterSurfaceInfo info;
        p.checkSupport(down, info);
        EXPECT_EQ(info.supportState, c.expected) << c.name;
        if (c.expected != CharacterSupportState::Unsupported)
        {
            EXPECT_NEAR(info.surfaceDistanceExcess, 0.08f - p.keepDistance(), 1e-6f) << c.name;
        }
    }
    points({});
    p.refreshManifold();
    CharacterSurfaceInfo info;
    p.checkSupport(down, info);
    EXPECT_EQ(info.supportState, CharacterSupportState::Unsupported);
}

TEST_F(ScriptedProxyTest, SupportCarriesTheSurfaceVelocityOfAMovingFloor)
{
    Body* lift = body(MotionType::Keyframed);
    const float up[3] = {0.0f, 2.0f, 0.0f};
    lift->setLinearVelocity(up);
    CharacterProxy& p = proxy();
    points({point(lift, 0, 1, 0, 0.05f)});
    p.refreshManifold();
    CharacterSurfaceInfo info;
    const float down[3] = {0, -1, 0};
    p.checkSupport(down, info);
    EXPECT_EQ(info.supportState, CharacterSupportState::Supported);
    EXPECT_FLOAT_EQ(info.surfaceVelocity[1], 2.0f);
    EXPECT_FALSE(info.surfaceIsDynamic);
}

TEST_F(ScriptedProxyTest, IntegrateMovesFreelyWithoutContacts)
{
    CharacterProxy& p = proxy();
    const float v[3] = {1.0f, -2.0f, 0.5f};
    p.setVelocity(v);
    const float g[3] = {0, -9.8f, 0};
    p.integrate(0.5f, g);
    float pos[3];
    p.position(pos);
    EXPECT_FLOAT_EQ(pos[0], 0.5f);
    EXPECT_FLOAT_EQ(pos[1], 0.0f);
    EXPECT_FLOAT_EQ(pos[2], 0.25f);
}

TEST_F(ScriptedProxyTest, FloorTakesAwayTheDownwardVelocityAndKeepsTheSlide)
{
    Body* floor = body(MotionType::Fixed);
    CharacterProxy& p = proxy();
    points({point(floor, 0, 1, 0, 0.05f)}); // exactly at the keep distance
    p.refreshManifold();
    const float v[3] = {2.0f, -5.0f, 0.0f};
    p.setVelocity(v);
    const float g[3] = {0, -9.8f, 0};
    p.integrate(0.1f, g);
    float out[3], pos[3];
    p.velocity(out);
    p.position(pos);
    EXPECT_NEAR(out[0], 2.0f, 1e-5f);
    EXPECT_NEAR(out[1], 0.0f, 1e-5f);
    EXPECT_NEAR(pos[0], 0.2f, 1e-5f);
    EXPECT_NEAR(pos[1], 1.0f, 1e-5f);
}

TEST_F(ScriptedProxyTest, SteepPlaneStopsWalkingUpButAPlaneAtTheLimitIsWalked)
{
    Body* slope = body(MotionType::Fixed);
    CharacterProxy& p = proxy();
    const float g[3] = {0, -9.8f, 0};
    // Walking against a 80-degree wall whose normal faces -x.
    const float steep = std::cos(80.0f * 3.1415927f / 180.0f);
    points({point(slope, -std::sqrt(1 - steep * steep), steep, 0, 0.05f)});
    p.refreshManifold();
    const float walk[3] = {1.0f, 0.0f, 0.0f};
    p.setVelocity(walk);
    p.integrate(0.1f, g);
    float out[3];
    p.velocity(out);
    EXPECT_NEAR(out[0], 0.0f, 1e-4f);
    EXPECT_LE(out[1], 1e-4f); // no climbing
    // The same walk against a plane whose normal is exactly at the slope limit climbs it.
    const float limit = p.maxSlopeCosine();
    points({ClosestPoint{slope, {0, 0.5f, 0}, {-std::sqrt(1 - limit * limit), limit, 0}, 0.05f}});
    p.refreshManifold();
    p.setVelocity(walk);
    p.integrate(0.1f, g);
    p.velocity(out);
    EXPECT_GT(out[0], 0.1f);
    EXPECT_GT(out[1], 0.1f);
}

TEST_F(ScriptedProxyTest, ListenersMayMoveThePlanes)
{
    Body* floor = body(MotionType::Fixed);
    CharacterProxy& p = proxy();
    RecordingListener listener;
    listener.liftPlanes = true;
    p.addListener(&listener);
    points({point(floor, 0, 1, 0, 0.05f)});
    p.refreshManifold();
    const float zero[3] = {0, 0, 0};
    p.setVelocity(zero);
    p.integrate(0.1f, zero);
    float out[3];
    p.velocity(out);
    EXPECT_EQ(listener.planeCount, 1);
    EXPECT_NEAR(out[1], 1.0f, 1e-5f);
}

TEST_F(ScriptedProxyTest, SweepStopsAtTheKeepDistanceAndSlidesAlongTheHit)
{
    Body* wall = body(MotionType::Fixed);
    CharacterProxy& p = proxy();
    RayHit hit{wall, 0.5f, {-1.0f, 0.0f, 0.0f}};
    m_system.setRayHits(&hit, 1);
    const float v[3] = {2.0f, 0.0f, 1.0f}; // 0.2 x and 0.1 z over the step
    p.setVelocity(v);
    const float g[3] = {0, 0, 0};
    p.integrate(0.1f, g);
    float pos[3], out[3];
    p.position(pos);
    p.velocity(out);
    EXPECT_NEAR(out[0], 0.0f, 1e-5f);
    EXPECT_NEAR(out[2], 1.0f, 1e-5f);
    // First move: to the hit less the keep distance along the normal (0.1 - 0.05 in x).
    EXPECT_LT(pos[0], 0.1f);
    EXPECT_GT(pos[0], 0.0f);
    EXPECT_GT(pos[2], 0.05f);
}

TEST_F(ScriptedProxyTest, PushesDynamicBodiesThroughTheListener)
{
    Body* crate = body(MotionType::BoxInertia, 2.0f);
    CharacterProxy& p = proxy();
    RecordingListener listener;
    p.addListener(&listener);
    points({point(crate, -1, 0, 0, 0.05f)});
    p.refreshManifold();
    const float walk[3] = {1.0f, 0.0f, 0.0f};
    const float g[3] = {0, -9.8f, 0};
    p.setVelocity(walk);
    p.integrate(0.1f, g);
    float v[3];
    crate->linearVelocity(v);
    EXPECT_EQ(listener.interactions, 1);
    EXPECT_GT(v[0], 0.0f);
    // A listener that zeroes the impulse leaves the body alone.
    const float still[3] = {0, 0, 0};
    crate->setLinearVelocity(still);
    listener.impulseScale = 0.0f;
    p.setVelocity(walk);
    p.integrate(0.1f, g);
    crate->linearVelocity(v);
    EXPECT_EQ(listener.interactions, 2);
    EXPECT_FLOAT_EQ(v[0], 0.0f);
}

TEST_F(ScriptedProxyTest, ProxiesOfAGroupTellEachOtherSideways)
{
    CharacterProxyGroup group;
    CharacterProxy& a = proxy(&group, 0.0f);
    CharacterProxy& b = proxy(&group, 0.8f);
    proxy(&group, 5.0f); // too far away
    RecordingListener listener;
    a.addListener(&listener);
    points({});
    a.refreshManifold();
    ASSERT_EQ(listener.others.size(), 1u);
    EXPECT_EQ(listener.others[0], &b);
    EXPECT_FLOAT_EQ(listener.normals[0][0], -1.0f);
    EXPECT_FLOAT_EQ(listener.normals[0][1], 0.0f);
    m_proxies.clear(); // before the group goes
    EXPECT_EQ(group.count(), 0);
}

TEST_F(ScriptedProxyTest, SetShapeKeepsThePhantomInTheWorld)
{
    CharacterProxy& p = proxy();
    m_world->addPhantom(p.phantom());
    Shape* box = nullptr;
    const float half[3] = {0.3f, 0.9f, 0.3f};
    box = m_system.createBox(half);
    p.setShape(*box);
    EXPECT_EQ(p.shape(), box);
    EXPECT_TRUE(p.phantom()->isAdded());
    box->removeReference();
}

// On Bullet: a proxy walked by the test's own gravity lands on a floor box and walks into a
// wall without passing it.
TEST(BulletProxyTest, LandsOnTheFloorAndStopsAtAWall)
{
    System* system = createBulletSystem();
    World* world = system->createWorld(WorldDescription{});
    const float floorHalf[3] = {20.0f, 0.5f, 20.0f};
    const float wallHalf[3] = {0.5f, 5.0f, 20.0f};
    Shape* floorShape = system->createBox(floorHalf);
    Shape* wallShape = system->createBox(wallHalf);
    BodyDescription d;
    d.motion = MotionType::Fixed;
    d.shape = floorShape;
    d.position[1] = -0.5f;
    Body* floor = world->createBody(d);
    d.shape = wallShape;
    d.position[0] = 3.0f;
    d.position[1] = 5.0f;
    Body* wall = world->createBody(d);
    world->addBody(floor);
    world->addBody(wall);
    Shape* sphere = system->createSphere(0.5f);
    {
        CharacterProxyDescription pd;
        pd.shape = sphere;
        pd.position[1] = 2.0f;
        CharacterProxy proxy(*world, pd);
        const float g[3] = {0.0f, -9.8f, 0.0f};
        const float dt = 1.0f / 60.0f;
        for (int32_t i = 0; i < 240; ++i)
        {
            proxy.refreshManifold();
            CharacterSurfaceInfo info;
            const float down[3] = {0, -1, 0};
            proxy.checkSupport(down, info);
            float v[3];
            proxy.velocity(v);
            v[0] = 2.0f;
            if (info.supportState == CharacterSupportState::Supported)
                v[1] = 0.0f;
            else
                v[1] += g[1] * dt;
            proxy.setVelocity(v);
            proxy.integrate(dt, g);
        }
        float pos[3];
        proxy.position(pos);
        EXPECT_NEAR(pos[1], 0.5f, 0.15f);
        // The wall's face is at x 2.5: the sphere's centre stays a radius and about the keep
        // distance before it.
        EXPECT_LE(pos[0], 2.0f);
        EXPECT_GT(pos[0], 1.85f);
    }
    world->removeBody(floor);
    world->removeBody(wall);
    world->destroyBody(floor);
    world->destroyBody(wall);
    sphere->removeReference();
    floorShape->removeReference();
    wallShape->removeReference();
    world->removeReference();
    destroyBulletSystem(system);
}

} // namespace

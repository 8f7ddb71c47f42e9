#include "Engine/Entity/EntityUpdater.h"
#include "Engine/Entity/Logic/tests/LogicTestRig.h"
#include "Engine/Entity/Spatial/AsyncEntityQueryManager.h"
#include "Engine/Entity/Spatial/PhysicsEntityTypes.h"
#include "Engine/Entity/Spatial/SpatialQueryManager.h"
#include "Engine/Game/Entity/EntityWorld.h"
#include "Engine/Game/Logic/SnapToGroundEntity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace km
{
namespace
{

using namespace LogicNames;

// Flat ground: a physics box whose top face is at height top, wide in x and z.
class Ground : public PhysicsEntityBase
{
public:
    explicit Ground(float top) : PhysicsEntityBase(infoWith()), m_top(top) {}
    static EntityCreationInfo infoWith()
    {
        EntityCreationInfo info;
        info.flags = EntityFlag_SpatialA | EntityFlag_SpatialQuery;
        return info;
    }
    EntityBus* getBus() const override { return nullptr; }
    GameObjectData* getData() const override { return nullptr; }
    LinearTransform* getWorldTransform(LinearTransform* out) override
    {
        *out = LinearTransform::identity();
        out->trans = Vec3{0, m_top - 0.5f, 0, 1};
        return out;
    }
    AxisAlignedBox* getLocalBounds(AxisAlignedBox* out) override
    {
        out->min = Vec3{-50, -0.5f, -50, 0};
        out->max = Vec3{50, 0.5f, 50, 0};
        return out;
    }
    uint32_t rayTest(const EntityRayRecord& ray, EntityHit* hits) override
    {
        // A vertical ray: where it crosses the top face.
        const float dy = ray.to.y - ray.from.y;
        if (dy == 0.0f || std::max(ray.from.y, ray.to.y) < m_top ||
            std::min(ray.from.y, ray.to.y) > m_top)
            return 0;
        std::memset(hits, 0, sizeof(EntityHit));
        hits[0].fraction = (m_top - ray.from.y) / dy;
        hits[0].data[1] = 1.0f;
        return 1;
    }

private:
    float m_top;
};

LinearTransform placed(float x, float y, float z)
{
    // A rotated frame, so that kept rotation rows are visible.
    LinearTransform t;
    t.right = Vec3{0, 0, -1, 0};
    t.up = Vec3{0, 1, 0, 0};
    t.forward = Vec3{1, 0, 0, 0};
    t.trans = Vec3{x, y, z, 1};
    return t;
}

class SnapToGroundTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TypeInfo::initializeAll();
        worldOwner = EntityOwner::create("level", nullptr, &g_defaultAllocator, &g_defaultAllocator,
                                         Realm_Server);
        world = std::make_unique<game::EntityWorld>(worldOwner, 0, 0);
        ASSERT_TRUE(world->initSpatialQueries(&g_defaultAllocator, 0.0f, 0));
        world->spatialQueryManager()->setImmediateQueries(true);
        rig = std::make_unique<LogicRig>();
        data = rig->keep(makeLogicData<TransformSnapToGroundEntityData>());
        source = rig->keep(makeLogicData<EntityData>());
        rig->connectProperty(source, kIn, data, kIn);
        rig->connectOutput(data, uint32_t(Out));
    }
    void TearDown() override
    {
        rig.reset();
        for (auto& g : grounds)
            world->removeSpatialEntity(g.get());
        grounds.clear();
        for (int32_t realm = 0; realm < 2; ++realm)
            for (int32_t pass = 0; pass < UpdatePass_Count; ++pass)
                EntityUpdaterQueue::get(realm, pass).notifyLevelDestroyed();
        world.reset();
        worldOwner->release();
    }
    void ground(float top)
    {
        grounds.push_back(std::make_unique<Ground>(top));
        world->addSpatialEntity(grounds.back().get());
    }
    TransformSnapToGroundEntity* make()
    {
        rig->start();
        rig->recorder->sizes[uint32_t(Out)] = sizeof(LinearTransform);
        return rig->make<TransformSnapToGroundEntity>(data, EntityFlag_Server);
    }
    // The synchronisation point between frames, then one run of the realm's updater.
    void frame()
    {
        world->spatialQueryManager()->asyncQueries()->fixUpResults(SpatialEntitySet{});
        EntityListUpdater* u = TransformSnapToGroundEntity::updater(1);
        ASSERT_NE(u, nullptr);
        u->update(UpdateInfo{}, 0);
    }
    std::vector<LinearTransform> outs() const
    {
        std::vector<LinearTransform> v;
        for (size_t i = 0; i < rig->recorder->changes.size(); ++i)
            if (rig->recorder->changes[i] == uint32_t(Out))
            {
                LinearTransform t;
                std::memcpy(&t, rig->recorder->snapshots[i].data(), sizeof t);
                v.push_back(t);
            }
        return v;
    }

    const uint32_t kIn = fieldNameHash("In");
    EntityOwner* worldOwner = nullptr;
    std::unique_ptr<game::EntityWorld> world;
    std::vector<std::unique_ptr<Ground>> grounds;
    std::unique_ptr<LogicRig> rig;
    TransformSnapToGroundEntityData* data = nullptr;
    EntityData* source = nullptr;
};

TEST_F(SnapToGroundTest, NamesAndDefaults)
{
    EXPECT_EQ(fieldNameHash("In"), 0x00597302u);
    EXPECT_EQ(fieldNameHash("DistanceToGround"), 0xd8e4a7d8u);
    TransformSnapToGroundEntityData d;
    EXPECT_EQ(d.m_realm, Realm_Server);
    EXPECT_EQ(d.m_distanceToGround, 0.0f);
    EXPECT_EQ(d.m_rayCastLength, 3.0f);
    EXPECT_FLOAT_EQ(d.m_rayCastUpOffset, 0.1f);
    EXPECT_FALSE(d.m_alignWithGroundNormal);
}

TEST_F(SnapToGroundTest, BeforeTheFirstHitOutIsTheInputReadAtConstruction)
{
    data->m_in = placed(1, 2, 3);
    auto* e = make();
    EXPECT_FALSE(e->registered());
    EXPECT_EQ(TransformSnapToGroundEntity::updater(1), nullptr); // made on the first change
    (void)e;
    // The output cell's initial value is the input: nothing is written until a hit.
    EXPECT_TRUE(outs().empty());
}

TEST_F(SnapToGroundTest, OneUpdaterPerRealmInPreSimWithTheQueryValues)
{
    EXPECT_EQ(TransformSnapToGroundEntity::kQueryTag, 1u);
    EXPECT_EQ(TransformSnapToGroundEntity::kQueryFlags, 13u);
    EXPECT_EQ(TransformSnapToGroundEntity::kQueryBlockMask, 0u);
    auto* e = make();
    rig->drive(source, kIn, placed(0, 1, 0));
    EntityListUpdater* u = TransformSnapToGroundEntity::updater(1);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(std::string(u->name()), "TransformSnapToGroundEntity");
    EXPECT_EQ(u->order(), 9u);
    EntityUpdaterQueue& presim = EntityUpdaterQueue::get(1, UpdatePass_PreSim);
    presim.applyPending();
    ASSERT_EQ(presim.registeredCount(), 1u);
    EXPECT_EQ(presim.registered(0).updater, u);
    EXPECT_EQ(e->rayRequest().label(), std::string("TransformSnapToGroundEntity"));
}

struct GroundCase
{
    const char* name;
    float groundTop; // the input stands at y = 10
    float distanceToGround;
    bool hits;
};

TEST_F(SnapToGroundTest, TheRaySpanAndTheLiftDecideTheOutput)
{
    const GroundCase cases[] = {
        {"2 below", 8.0f, 0.0f, true},          {"2 below, lifted 0.5", 8.0f, 0.5f, true},
        {"just above", 10.05f, 0.0f, true},     {"near the span's end", 7.05f, 0.0f, true},
        {"4 below: missed", 6.0f, 0.0f, false}, {"above the start: missed", 10.2f, 0.0f, false},
    };
    for (const GroundCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ground(c.groundTop);
        data->m_distanceToGround = c.distanceToGround;
        auto* e = make();
        rig->drive(source, kIn, placed(4, 10, -2));
        EXPECT_TRUE(e->registered());
        EXPECT_TRUE(e->rayDue());
        frame(); // casts
        EXPECT_FALSE(e->rayDue());
        EXPECT_EQ(e->rayRequest().pendingCount(), 1u);
        frame(); // collects, then leaves
        EXPECT_FALSE(e->registered());
        const auto v = outs();
        if (!c.hits)
        {
            EXPECT_TRUE(v.empty());
            continue;
        }
        ASSERT_EQ(v.size(), 1u);
        EXPECT_NEAR(v[0].trans.y, c.groundTop + c.distanceToGround, 1e-5f);
        EXPECT_FLOAT_EQ(v[0].trans.x, 4.0f);
        EXPECT_FLOAT_EQ(v[0].trans.z, -2.0f);
        // The rotation rows are the input's.
        const LinearTransform in = placed(4, 10, -2);
        EXPECT_EQ(std::memcmp(&v[0].right, &in.right, sizeof(Vec3) * 3), 0);
    }
}

TEST_F(SnapToGroundTest, TwoChangesInOneFrameCastOneRay)
{
    ground(0.0f);
    auto* e = make();
    rig->drive(source, kIn, placed(0, 1, 0));
    rig->drive(source, kIn, placed(5, 2, 0));
    frame();
    frame();
    const auto v = outs();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_FLOAT_EQ(v[0].trans.x, 5.0f);
    EXPECT_FALSE(e->registered());
    EXPECT_EQ(TransformSnapToGroundEntity::updater(1)->entityCount(), 0u);
}

// A change arriving while the ray is still unanswered is cast once the ray is collected,
// instead of being dropped with the entity unregistered.
TEST_F(SnapToGroundTest, AChangeWhileTheRayIsInFlightIsNotLost)
{
    ground(0.0f);
    auto* e = make();
    rig->drive(source, kIn, placed(1, 2, 0));
    frame(); // first ray queued
    rig->drive(source, kIn, placed(7, 2, 0));
    // The first ray is not through the synchronisation point yet: no fix-up before this run.
    TransformSnapToGroundEntity::updater(1)->update(UpdateInfo{}, 0);
    EXPECT_TRUE(e->registered());
    EXPECT_TRUE(e->rayDue()); // refused while the node is busy: still due
    frame();                  // collects the first, casts the second
    frame();                  // collects the second
    const auto v = outs();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_FLOAT_EQ(v[0].trans.x, 1.0f);
    EXPECT_FLOAT_EQ(v[1].trans.x, 7.0f);
    EXPECT_FALSE(e->registered());
}

// An unfinished ray keeps the entity registered until its answer is collected.
TEST_F(SnapToGroundTest, AnUnfinishedRayIsCollectedWithoutAnotherChange)
{
    ground(0.0f);
    auto* e = make();
    rig->drive(source, kIn, placed(3, 1, 0));
    frame();
    TransformSnapToGroundEntity::updater(1)->update(UpdateInfo{}, 0); // not ready yet
    EXPECT_TRUE(e->registered());
    EXPECT_TRUE(outs().empty());
    frame();
    ASSERT_EQ(outs().size(), 1u);
    EXPECT_FALSE(e->registered());
}

TEST_F(SnapToGroundTest, DestructionCancelsTheRayAndUnregisters)
{
    ground(0.0f);
    auto* e = make();
    rig->drive(source, kIn, placed(3, 1, 0));
    frame();
    EXPECT_EQ(e->rayRequest().pendingCount(), 1u);
    rig->destroy(e);
    EntityListUpdater* u = TransformSnapToGroundEntity::updater(1);
    u->update(UpdateInfo{}, 0);
    EXPECT_EQ(u->entityCount(), 0u);
}

} // namespace
} // namespace km

#include "Engine/Camera/Camera.h"
#include "Engine/Entity/Logic/tests/LogicTestRig.h"
#include "Engine/Game/Logic/AreaTriggerEntities.h"
#include "Engine/Game/Logic/ClassEntityUpdater.h"
#include "Engine/Game/Logic/ShapeData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace km
{
namespace
{

using namespace LogicNames;

// A view whose transform and field of view the test sets.
class TestCameraView : public CameraView
{
public:
    LinearTransform getViewTransform() const override { return transform; }
    float getFieldOfView() const override { return fov; }
    void moveTo(float x, float y, float z) { transform.trans = Vec3{x, y, z, 1.0f}; }
    LinearTransform transform = LinearTransform::identity();
    float fov = 70.0f;
};

class AreaTriggerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rig = std::make_unique<LogicRig>();
        setCameraView(&view);
    }
    void TearDown() override
    {
        rig.reset();
        setCameraView(nullptr);
        for (int32_t realm = 0; realm < 2; ++realm)
            for (int32_t pass = 0; pass < UpdatePass_Count; ++pass)
                EntityUpdaterQueue::get(realm, pass).notifyLevelDestroyed();
    }
    SphereData* sphere(float x, float y, float z, float radius)
    {
        auto* s = rig->keep(makeLogicData<SphereData>());
        s->Position = Vec3{x, y, z, 0.0f};
        s->Radius = radius;
        return s;
    }
    void bindGeometry(DataContainer* entityData, DataContainer* shape)
    {
        LinkConnection c;
        c.m_source.reset(entityData);
        c.m_target.reset(shape);
        c.m_sourceFieldId = Geometry;
        c.m_targetFieldId = 0;
        rig->busData->m_linkConnections.pushBack(c);
    }
    static void run(EntityListUpdater* u, float deltaTime = 0.1f)
    {
        ASSERT_NE(u, nullptr);
        UpdateInfo info;
        info.deltaTime = deltaTime;
        u->update(info, 0);
    }
    // The last value the recorder received on "Out".
    float lastOut() const
    {
        float v = -1.0f;
        if (!rig->recorder->snapshots.empty())
            std::memcpy(&v, rig->recorder->snapshots.back().data(), 4);
        return v;
    }

    TestCameraView view;
    std::unique_ptr<LogicRig> rig;
};

TEST_F(AreaTriggerTest, NamesAreTheFieldNameHashes)
{
    const struct
    {
        int32_t id;
        uint32_t expected;
    } cases[] = {{Enable, 0x8ba423e4u}, {Disable, 0xf90216b1u},       {Geometry, 0x31fb3b9fu},
                 {Out, 0x0b87df4bu},    {OnCameraEnter, 0x1787cab5u}, {OnCameraLeave, 0x16e7fae6u}};
    for (const auto& c : cases)
        EXPECT_EQ(uint32_t(c.id), c.expected);
}

TEST_F(AreaTriggerTest, DataDefaults)
{
    AreaProximityEntityData a;
    EXPECT_EQ(a.m_realm, Realm_Client);
    EXPECT_EQ(a.m_proximityDistance, 1.0f);
    EXPECT_EQ(a.m_updatePass, UpdatePass_PostFrame);
    EXPECT_TRUE(a.m_autoStart);
    CameraEnterAreaTriggerEntityData c;
    EXPECT_EQ(c.m_timeTreshold, 2.0f);
    EXPECT_EQ(c.m_updatePass, UpdatePass_PostFrame);
    EXPECT_TRUE(c.m_autoStart);
}

struct ProximityCase
{
    const char* name;
    float proximity;
    float viewX; // sphere of radius 1 at the origin; the view on the x axis
    float expected;
};

TEST_F(AreaTriggerTest, ProximityOutFallsLinearlyToZeroAtTheDistance)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const ProximityCase cases[] = {
        {"inside", 4.0f, 0.5f, 1.0f},          {"on the surface", 4.0f, 1.0f, 1.0f},
        {"a quarter", 4.0f, 2.0f, 0.75f},      {"half", 4.0f, 3.0f, 0.5f},
        {"at the distance", 4.0f, 5.0f, 0.0f}, {"beyond", 4.0f, 9.0f, 0.0f},
        {"zero distance", 0.0f, 0.5f, 0.0f},   {"zero distance outside", 0.0f, 3.0f, 0.0f},
        {"NaN distance", nan, 0.5f, 0.0f},     {"NaN distance outside", nan, 3.0f, 0.0f},
    };
    for (const ProximityCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        auto* data = rig->keep(makeLogicData<AreaProximityEntityData>());
        data->m_proximityDistance = c.proximity;
        bindGeometry(data, sphere(0, 0, 0, 1.0f));
        rig->connectOutput(data, uint32_t(Out));
        rig->start();
        auto* e = rig->make<AreaProximityEntity>(data);
        e->init(EntityInitInfo{});
        view.moveTo(c.viewX, 0, 0);
        run(AreaProximityEntity::updater(0, UpdatePass_PostFrame));
        EXPECT_FLOAT_EQ(lastOut(), c.expected);
        EXPECT_FLOAT_EQ(e->lastDistance(), std::fmax(c.viewX - 1.0f, 0.0f));
    }
}

TEST_F(AreaTriggerTest, ProximityFirstUpdateTestsAndFarViewsSkipTheQuery)
{
    auto* data = rig->keep(makeLogicData<AreaProximityEntityData>());
    data->m_proximityDistance = 2.0f;
    bindGeometry(data, sphere(0, 0, 0, 1.0f));
    rig->connectOutput(data, uint32_t(Out));
    rig->start();
    auto* e = rig->make<AreaProximityEntity>(data);
    e->init(EntityInitInfo{});
    EntityListUpdater* u = AreaProximityEntity::updater(0, UpdatePass_PostFrame);
    view.moveTo(0, 0, 0); // the view has not moved from the initial zero: still tested
    run(u);
    EXPECT_FLOAT_EQ(lastOut(), 1.0f);
    view.moveTo(11, 0, 0);
    run(u);
    EXPECT_FLOAT_EQ(e->lastDistance(), 10.0f);
    const size_t writes = rig->recorder->snapshots.size();
    view.moveTo(14, 0, 0); // moved 3: 10 > 3 + 2, no query
    run(u);
    EXPECT_FLOAT_EQ(e->lastDistance(), 10.0f);
    view.moveTo(9, 0, 0); // moved 8 in all: 10 <= 8 + 2, measured again
    run(u);
    EXPECT_FLOAT_EQ(e->lastDistance(), 8.0f);
    EXPECT_GT(rig->recorder->snapshots.size(), writes);
}

TEST_F(AreaTriggerTest, ProximityWithoutCameraOrGeometryWritesNothing)
{
    auto* data = rig->keep(makeLogicData<AreaProximityEntityData>());
    rig->connectOutput(data, uint32_t(Out));
    rig->start();
    auto* e = rig->make<AreaProximityEntity>(data);
    e->init(EntityInitInfo{});
    const size_t writes = rig->recorder->snapshots.size();
    run(AreaProximityEntity::updater(0, UpdatePass_PostFrame)); // no geometry bound
    setCameraView(nullptr);
    run(AreaProximityEntity::updater(0, UpdatePass_PostFrame)); // no camera
    EXPECT_EQ(rig->recorder->snapshots.size(), writes);
}

TEST_F(AreaTriggerTest, ProximityGuardsDegenerateVectorShapes)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        const char* name;
        std::vector<Vec3> points;
    } cases[] = {
        {"no points", {}},
        {"two points", {{0, 0, 0, 0}, {1, 0, 0, 0}}},
        {"NaN coordinates", {{nan, 0, 0, 0}, {1, 0, nan, 0}, {0, 0, 1, 0}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        auto* shape = rig->keep(makeLogicData<VectorShapeData>());
        for (const Vec3& p : c.points)
            shape->Points.pushBack(p);
        auto* data = rig->keep(makeLogicData<AreaProximityEntityData>());
        bindGeometry(data, shape);
        rig->connectOutput(data, uint32_t(Out));
        rig->start();
        auto* e = rig->make<AreaProximityEntity>(data);
        e->init(EntityInitInfo{});
        view.moveTo(0.2f, 0, 0.2f);
        run(AreaProximityEntity::updater(0, UpdatePass_PostFrame));
        const float out = lastOut();
        EXPECT_TRUE(out >= 0.0f && out <= 1.0f) << out;
    }
}

TEST_F(AreaTriggerTest, UpdaterIsSharedPerRealmAndPassAndRegistrationIsIdempotent)
{
    auto* a = rig->keep(makeLogicData<AreaProximityEntityData>());
    auto* b = rig->keep(makeLogicData<AreaProximityEntityData>());
    auto* other = rig->keep(makeLogicData<AreaProximityEntityData>());
    other->m_updatePass = UpdatePass_PreSim;
    rig->start();
    auto* ea = rig->make<AreaProximityEntity>(a);
    auto* eb = rig->make<AreaProximityEntity>(b);
    auto* eo = rig->make<AreaProximityEntity>(other);
    for (AreaProximityEntity* e : {ea, eb, eo})
        e->init(EntityInitInfo{});
    ea->start(); // already started
    EntityListUpdater* post = AreaProximityEntity::updater(0, UpdatePass_PostFrame);
    EntityListUpdater* pre = AreaProximityEntity::updater(0, UpdatePass_PreSim);
    ASSERT_NE(post, nullptr);
    ASSERT_NE(pre, nullptr);
    EXPECT_NE(post, pre);
    EXPECT_EQ(post->name(), std::string("AreaProximity"));
    EXPECT_EQ(post->order(), 2u);
    run(post);
    run(pre);
    EXPECT_EQ(post->entityCount(), 2u);
    EXPECT_EQ(pre->entityCount(), 1u);

    // Disable on a stopped entity, Enable on a started one: nothing.
    EntityEvent disable(Disable);
    EntityEvent enable(Enable);
    ea->onEvent(disable);
    ea->onEvent(disable);
    eb->onEvent(enable);
    run(post);
    EXPECT_EQ(post->entityCount(), 1u);
    EXPECT_EQ(post->entityAt(0), eb);

    // Stop then start in one frame: registered once.
    eb->stop();
    eb->start();
    run(post);
    EXPECT_EQ(post->entityCount(), 1u);

    // Teardown empties the table entries.
    for (int32_t pass = 0; pass < UpdatePass_Count; ++pass)
        EntityUpdaterQueue::get(0, pass).notifyLevelDestroyed();
    EXPECT_EQ(AreaProximityEntity::updater(0, UpdatePass_PostFrame), nullptr);
    EXPECT_EQ(AreaProximityEntity::updater(0, UpdatePass_PreSim), nullptr);
}

TEST_F(AreaTriggerTest, AutoStartOffWaitsForEnableAndAPassOutsideTheTableNeverRegisters)
{
    auto* data = rig->keep(makeLogicData<AreaProximityEntityData>());
    data->m_autoStart = false;
    auto* odd = rig->keep(makeLogicData<AreaProximityEntityData>());
    odd->m_updatePass = UpdatePass(9);
    rig->start();
    auto* e = rig->make<AreaProximityEntity>(data);
    e->init(EntityInitInfo{});
    EXPECT_FALSE(e->active());
    EXPECT_EQ(AreaProximityEntity::updater(0, UpdatePass_PostFrame), nullptr);
    EntityEvent enable(Enable);
    e->onEvent(enable);
    EXPECT_TRUE(e->active());
    auto* o = rig->make<AreaProximityEntity>(odd);
    o->init(EntityInitInfo{});
    EXPECT_EQ(AreaProximityEntity::updater(0, 9), nullptr);
}

TEST_F(AreaTriggerTest, DestructionUnregisters)
{
    auto* a = rig->keep(makeLogicData<CameraEnterAreaTriggerEntityData>());
    auto* b = rig->keep(makeLogicData<CameraEnterAreaTriggerEntityData>());
    rig->start();
    auto* ea = rig->make<CameraEnterAreaTriggerEntity>(a);
    auto* eb = rig->make<CameraEnterAreaTriggerEntity>(b);
    ea->init(EntityInitInfo{});
    eb->init(EntityInitInfo{});
    EntityListUpdater* u = CameraEnterAreaTriggerEntity::updater(0, UpdatePass_PostFrame);
    run(u);
    ASSERT_EQ(u->entityCount(), 2u);
    rig->destroy(ea);
    run(u);
    ASSERT_EQ(u->entityCount(), 1u);
    EXPECT_EQ(u->entityAt(0), eb);
}

TEST_F(AreaTriggerTest, CameraTriggerFiresEnterAndLeaveAfterTheThreshold)
{
    auto* data = rig->keep(makeLogicData<CameraEnterAreaTriggerEntityData>());
    data->m_timeTreshold = 1.0f;
    bindGeometry(data, sphere(0, 0, 0, 2.0f));
    rig->connectEvent(data, OnCameraEnter);
    rig->connectEvent(data, OnCameraLeave);
    rig->start();
    auto* e = rig->make<CameraEnterAreaTriggerEntity>(data);
    e->init(EntityInitInfo{});
    EXPECT_FLOAT_EQ(e->elapsed(), 10000.0f);
    EntityListUpdater* u = CameraEnterAreaTriggerEntity::updater(0, UpdatePass_PostFrame);
    EXPECT_EQ(u->name(), std::string("CameraEnterAreaTrigger"));
    view.moveTo(0, 0, 0); // already inside at the first test
    run(u, 0.1f);
    ASSERT_EQ(rig->recorder->ids, (std::vector<int32_t>{OnCameraEnter}));
    EXPECT_TRUE(e->inside());
    EXPECT_FLOAT_EQ(e->elapsed(), 0.0f);
    view.moveTo(10, 0, 0);
    run(u, 0.5f); // 0.5 <= 1: waits
    run(u, 0.5f); // 1.0 <= 1: waits
    EXPECT_EQ(rig->recorder->ids.size(), 1u);
    run(u, 0.25f);
    EXPECT_EQ(rig->recorder->ids, (std::vector<int32_t>{OnCameraEnter, OnCameraLeave}));
    EXPECT_FALSE(e->inside());
    // Outside and tested every frame after the threshold: no more events while away.
    run(u, 5.0f);
    run(u, 0.1f);
    EXPECT_EQ(rig->recorder->ids.size(), 2u);
}

TEST_F(AreaTriggerTest, CameraTriggerMovingBetweenOverlappingAreasFiresNoPair)
{
    auto* data = rig->keep(makeLogicData<CameraEnterAreaTriggerEntityData>());
    data->m_timeTreshold = 0.0f;
    bindGeometry(data, sphere(0, 0, 0, 2.0f));
    bindGeometry(data, sphere(3, 0, 0, 2.0f));
    rig->connectEvent(data, OnCameraEnter);
    rig->connectEvent(data, OnCameraLeave);
    rig->start();
    auto* e = rig->make<CameraEnterAreaTriggerEntity>(data);
    e->init(EntityInitInfo{});
    EntityListUpdater* u = CameraEnterAreaTriggerEntity::updater(0, UpdatePass_PostFrame);
    const float path[] = {0.0f, 1.5f, 3.0f, 4.5f};
    for (float x : path)
    {
        view.moveTo(x, 0, 0);
        run(u, 0.1f);
    }
    EXPECT_EQ(rig->recorder->ids, (std::vector<int32_t>{OnCameraEnter}));
    view.moveTo(20, 0, 0);
    run(u, 0.1f);
    EXPECT_EQ(rig->recorder->ids, (std::vector<int32_t>{OnCameraEnter, OnCameraLeave}));
    EXPECT_FALSE(e->inside());
}

TEST_F(AreaTriggerTest, CameraTriggerWithoutCameraSeesNothing)
{
    auto* data = rig->keep(makeLogicData<CameraEnterAreaTriggerEntityData>());
    bindGeometry(data, sphere(0, 0, 0, 2.0f));
    rig->connectEvent(data, OnCameraEnter);
    rig->start();
    auto* e = rig->make<CameraEnterAreaTriggerEntity>(data);
    e->init(EntityInitInfo{});
    setCameraView(nullptr);
    run(CameraEnterAreaTriggerEntity::updater(0, UpdatePass_PostFrame));
    EXPECT_TRUE(rig->recorder->ids.empty());
    EXPECT_FALSE(e->inside());
}

} // namespace
} // namespace km

#include "Engine/Camera/Camera.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Messaging/MessageManager.h"
#include "Engine/Entity/BlueprintData.h"
#include "Engine/Entity/Entity.h"
#include "Engine/Entity/EntityBus.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Game/Gameplay/DynamicEntityManager.h"
#include "Engine/Game/Messages/FrameworkMessages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace km
{
namespace
{

class TestView : public CameraView
{
public:
    LinearTransform getViewTransform() const override { return transform; }
    float getFieldOfView() const override { return fov; }
    LinearTransform transform = LinearTransform::identity();
    float fov = 90.0f; // view scale 1
};

// A managed object: an entity at a position with a bounding box and an optional lifetime.
class Thing : public TypedEntity<Entity>
{
public:
    Thing(EntityBus* bus, float x, float y, float z)
        : TypedEntity(infoFor(bus), nullptr), position{x, y, z, 1.0f}
    {
    }
    static EntityCreationInfo infoFor(EntityBus* bus)
    {
        EntityCreationInfo info;
        info.bus = bus;
        info.hasBus = bus != nullptr;
        return info;
    }
    LinearTransform* getTransform(LinearTransform* out) override
    {
        *out = LinearTransform::identity();
        out->trans = position;
        return out;
    }
    Vec3 position;
    float halfSize = 1.0f;
    float lifetime = 0.0f;
    uint32_t data = 0;
    DynamicEntityHandle handle;
};

class TestManager : public DynamicEntityManager
{
public:
    TestManager(uint32_t flags, MessageManager* messages)
        : DynamicEntityManager(1, 77, flags, messages)
    {
    }
    ~TestManager() override
    {
        for (Thing* t : owned)
            Entity::destroy(t);
    }
    Thing* spawn(float x, float y, float z, float lifetime = 0.0f, EntityBus* bus = nullptr)
    {
        void* memory = g_defaultAllocator.alloc(sizeof(Thing), 16);
        Thing* t = new (memory) Thing(bus, x, y, z);
        t->lifetime = lifetime;
        owned.push_back(t);
        addEntity(&t->handle);
        return t;
    }
    static Thing* thing(DynamicEntityHandle* h)
    {
        return reinterpret_cast<Thing*>(reinterpret_cast<char*>(h) - offsetof(Thing, handle));
    }

    std::vector<std::string> log;
    std::vector<Thing*> owned;
    float lastUpdate = -1.0f;

protected:
    void update(float deltaTime) override
    {
        lastUpdate = deltaTime;
        log.push_back("update");
    }
    void activateRecord(const DynamicEntityRecord& record, uint32_t index) override
    {
        log.push_back("activate " + std::to_string(index));
        // Bring the object back at the record's place into its old slot.
        Thing* t = spawnAt(record.m_sphere.x, record.m_sphere.y, record.m_sphere.z);
        t->handle.index = int32_t(index);
        addEntity(&t->handle);
    }
    void deactivateEntity(DynamicEntityHandle* handle) override
    {
        log.push_back("deactivate");
        removeEntity(handle);
    }
    Entity* getEntity(DynamicEntityHandle* handle) override { return thing(handle); }
    uint32_t getRecordData(DynamicEntityHandle* handle) override { return thing(handle)->data; }
    void getBounds(DynamicEntityHandle* handle, AxisAlignedBox* out) override
    {
        const float h = thing(handle)->halfSize;
        out->min = Vec3{-h, -h, -h, 0};
        out->max = Vec3{h, h, h, 0};
    }
    float getLifetime(DynamicEntityHandle* handle) override { return thing(handle)->lifetime; }
    float getDormantValue(DynamicEntityHandle*) override { return 0.5f; }
    uint32_t getRecordTag(DynamicEntityHandle*) override { return 9; }

private:
    Thing* spawnAt(float x, float y, float z)
    {
        void* memory = g_defaultAllocator.alloc(sizeof(Thing), 16);
        Thing* t = new (memory) Thing(nullptr, x, y, z);
        owned.push_back(t);
        return t;
    }
};

class DynamicEntityManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TypeInfo::initializeAll();
        setCameraView(&view);
    }
    void TearDown() override { setCameraView(nullptr); }
    TestView view;
    MessageManager messages;
};

TEST_F(DynamicEntityManagerTest, BatchSizeAndTimeScaleFollowTheRecordCount)
{
    const struct
    {
        uint32_t n, batch;
    } cases[] = {{1, 1},    {39, 39},  {40, 4},   {79, 4},   {80, 8},
                 {120, 12}, {160, 16}, {400, 16}, {5000, 16}};
    for (const auto& c : cases)
        EXPECT_EQ(DynamicEntityManager::batchSize(c.n), c.batch) << c.n;
}

TEST_F(DynamicEntityManagerTest, CullThresholdsAndTheScreenRatioRule)
{
    const struct
    {
        float distance, radius, scale;
        bool culled;
    } cases[] = {
        {150, 1, 1, false}, {174.9f, 0.001f, 1, false}, {250, 100, 1, true}, {200.5f, 100, 1, true},
        {190, 1, 1, true},  {190, 10, 1, false},        {180, 9, 1, false},  {180, 8.9f, 1, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DynamicEntityManager::culled(c.distance * c.distance, c.radius, c.scale),
                  c.culled)
            << c.distance << " " << c.radius;
}

TEST_F(DynamicEntityManagerTest, ThirtyNineRecordsAreAllVisitedEachFrameInRealTime)
{
    TestManager m(DynamicEntityManager::kFlagProximity, nullptr);
    for (int i = 0; i < 39; ++i)
        m.spawn(float(i), 0, 0);
    // Every record gets the recheck delay by leaving and coming back inside one tick.
    m.tick(0.1f);
    EXPECT_EQ(m.cursor(), 0u); // 39 visited, wrapped to the start
    for (uint32_t i = 0; i < m.recordCount(); ++i)
        EXPECT_FLOAT_EQ(m.record(i).m_sphere.x, float(i)); // real positions replace placeholders
}

TEST_F(DynamicEntityManagerTest, FourHundredRecordsVisitSixteenAFrameAtTwentyFiveTimesTheStep)
{
    TestManager m(DynamicEntityManager::kFlagProximity, nullptr);
    std::vector<DynamicEntityRecord> records(400);
    for (DynamicEntityRecord& r : records)
    {
        r.m_sphere = Vec4{0, 0, 0, 1};
        r.m_timer = 1.0f;
    }
    for (const DynamicEntityRecord& r : records)
        m.addDormantRecord(r);
    m.tick(0.01f);
    EXPECT_EQ(m.cursor(), 16u);
    EXPECT_FLOAT_EQ(m.record(0).m_timer, 1.0f - 0.25f);
    EXPECT_FLOAT_EQ(m.record(15).m_timer, 0.75f);
    EXPECT_FLOAT_EQ(m.record(16).m_timer, 1.0f); // not visited yet
    EXPECT_TRUE(m.log == (std::vector<std::string>{"update"}));
}

TEST_F(DynamicEntityManagerTest, DistantObjectsGoDormantAndComeBackAfterTheRecheckDelay)
{
    TestManager m(DynamicEntityManager::kFlagProximity, nullptr);
    Thing* near = m.spawn(10, 0, 0);
    Thing* far = m.spawn(300, 0, 0);
    m.tick(0.1f);
    EXPECT_EQ(m.log, (std::vector<std::string>{"deactivate", "update"}));
    EXPECT_EQ(m.slot(0), &near->handle);
    EXPECT_EQ(m.slot(1), nullptr);
    EXPECT_EQ(far->handle.index, -1);
    EXPECT_FLOAT_EQ(m.record(1).m_timer, 3.0f);
    EXPECT_FLOAT_EQ(m.record(1).m_sphere.x, 300.0f);
    EXPECT_FLOAT_EQ(m.record(1).m_dormantValue, 0.5f);
    EXPECT_EQ(m.activeCount(), -1);
    // The view moves next to it: nothing before the delay has passed, then it comes back.
    view.transform.trans = Vec3{150, 0, 0, 1}; // 140 from the near one, 150 from the far one
    m.log.clear();
    m.tick(2.0f);
    EXPECT_EQ(m.log, (std::vector<std::string>{"update"}));
    m.tick(1.5f);
    EXPECT_EQ(m.log, (std::vector<std::string>{"update", "activate 1", "update"}));
    ASSERT_NE(m.slot(1), nullptr);
    EXPECT_FLOAT_EQ(m.record(1).m_timer, 3.0f);
    EXPECT_EQ(m.activeCount(), 0);
}

TEST_F(DynamicEntityManagerTest, RemovalInsideATickKeepsTheRecordOutsideDeletesIt)
{
    TestManager m(DynamicEntityManager::kFlagProximity, nullptr);
    Thing* a = m.spawn(1, 0, 0);
    Thing* b = m.spawn(2, 0, 0);
    Thing* c = m.spawn(3, 0, 0);
    m.removeEntity(&a->handle); // outside: slot and record go, the last moves in
    EXPECT_EQ(m.slotCount(), 2u);
    EXPECT_EQ(m.recordCount(), 2u);
    EXPECT_EQ(m.slot(0), &c->handle);
    EXPECT_EQ(c->handle.index, 0);
    EXPECT_EQ(a->handle.index, -1);
    m.removeEntity(&a->handle); // unmanaged: nothing
    EXPECT_EQ(m.slotCount(), 2u);
    (void)b;
}

// A subclass that removes an object from inside its own update, as destruction would.
class RemovingManager : public TestManager
{
public:
    using TestManager::TestManager;
    Thing* victim = nullptr;

protected:
    void update(float deltaTime) override
    {
        TestManager::update(deltaTime);
        if (victim)
            removeEntity(&victim->handle);
        victim = nullptr;
    }
};

TEST_F(DynamicEntityManagerTest, RemovalInsideATickKeepsARecordWithTheRecheckDelay)
{
    RemovingManager m(DynamicEntityManager::kFlagProximity, nullptr);
    m.spawn(1, 0, 0);
    Thing* b = m.spawn(2, 0, 0);
    m.victim = b;
    b->position = Vec3{5, 6, 7, 1};
    m.tick(0.1f);
    EXPECT_EQ(m.slotCount(), 2u);
    EXPECT_EQ(m.slot(1), nullptr);
    EXPECT_FLOAT_EQ(m.record(1).m_timer, 3.0f);
    EXPECT_FLOAT_EQ(m.record(1).m_sphere.y, 6.0f);
    EXPECT_FLOAT_EQ(m.record(1).m_sphere.w, std::sqrt(3.0f));
}

TEST_F(DynamicEntityManagerTest, LifetimesExpireInOrderAndLeaveTheTimedList)
{
    TestManager m(0, nullptr);
    m.spawn(0, 0, 0, 1.0f);
    m.spawn(0, 0, 0, 0.5f);
    m.spawn(0, 0, 0, 0.2f);
    m.spawn(0, 0, 0); // no lifetime: a plain slot
    EXPECT_EQ(m.timedCount(), 3u);
    EXPECT_EQ(m.slotCount(), 1u);
    m.tick(0.3f);
    EXPECT_EQ(m.timedCount(), 2u);
    m.tick(0.3f);
    EXPECT_EQ(m.timedCount(), 1u);
    EXPECT_FLOAT_EQ(m.lifetimeLeft(0), 0.4f);
    m.tick(0.5f);
    EXPECT_EQ(m.timedCount(), 0u);
    EXPECT_EQ(std::count(m.log.begin(), m.log.end(), "deactivate"), 3);
}

TEST_F(DynamicEntityManagerTest, SubLevelDestroyedDropsItsRecordsOnly)
{
    EntityOwner* levelA =
        EntityOwner::create("a", nullptr, &g_defaultAllocator, &g_defaultAllocator, 1);
    EntityOwner* levelB =
        EntityOwner::create("b", nullptr, &g_defaultAllocator, &g_defaultAllocator, 1);
    auto* busData = static_cast<EntityBusData*>(
        EntityBusData::s_typeInfo.createInstance(true, false, nullptr, nullptr));
    busData->addRef();
    {
        EntityBusRef busA, busB;
        busA.assign(EntityBus::create(levelA, nullptr, nullptr, busData, busData->getType()));
        busB.assign(EntityBus::create(levelB, nullptr, nullptr, busData, busData->getType()));
        TestManager m(DynamicEntityManager::kFlagProximity, &messages);
        m.spawn(1, 0, 0, 0.0f, busA.get());
        Thing* kept = m.spawn(2, 0, 0, 0.0f, busB.get());
        m.spawn(3, 0, 0, 0.0f, busA.get());
        SubLevelDestroyedMessage other;
        other.m_subLevel = uintptr_t(0x1234);
        messages.dispatchMessage(other);
        EXPECT_EQ(m.recordCount(), 3u);
        SubLevelDestroyedMessage gone;
        gone.m_subLevel = uintptr_t(levelA);
        messages.dispatchMessage(gone);
        ASSERT_EQ(m.recordCount(), 1u);
        EXPECT_EQ(m.record(0).m_bus, busB.get());
        EXPECT_EQ(m.slot(0), &kept->handle);
        EXPECT_EQ(kept->handle.index, 0);
        m.removeRecord(0, busB.get());
        EXPECT_EQ(m.recordCount(), 0u);
    }
    busData->release();
    levelA->release();
    levelB->release();
}

TEST_F(DynamicEntityManagerTest, ListenerOrderAndRegistration)
{
    auto m = std::make_unique<TestManager>(0, &messages);
    EXPECT_EQ(m->getMessagePriority(), 100);
    EXPECT_FALSE(messages.registerListener(DynamicEntityManager::kSubLevelCategory, m.get()));
    m.reset();
    EXPECT_EQ(fieldNameHash("SubLevel"), DynamicEntityManager::kSubLevelCategory);
}

TEST_F(DynamicEntityManagerTest, FullPassExaminesEveryRecordOnce)
{
    TestManager m(DynamicEntityManager::kFlagProximity, nullptr);
    for (int i = 0; i < 100; ++i)
        m.spawn(float(i % 2 ? 500 : 5), 0, 0);
    m.fullPass();
    EXPECT_EQ(std::count(m.log.begin(), m.log.end(), "deactivate"), 50);
    EXPECT_FALSE(m.updating());
}

} // namespace
} // namespace km

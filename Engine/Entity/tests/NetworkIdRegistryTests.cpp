#include "Engine/Entity/NetworkIdRegistry.h"
#include "EntityTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace km
{
namespace
{

class NetworkIdRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TypeInfo::initializeAll();
        registry.acquire();
    }
    void TearDown() override
    {
        registry.release();
        for (DataContainer* object : objects)
            object->release();
    }
    template <class T> T* make()
    {
        T* object = makeData<T>();
        objects.push_back(object);
        return object;
    }
    RegistryContainer* container(uint32_t entities, uint32_t assets = 0)
    {
        auto* c = make<RegistryContainer>();
        for (uint32_t i = 0; i < entities; ++i)
            c->m_entityRegistry.pushBack(make<EntityData>());
        for (uint32_t i = 0; i < assets; ++i)
            c->m_assetRegistry.pushBack(make<ObjectVariation>());
        return c;
    }

    NetworkIdRegistry registry;
    std::vector<DataContainer*> objects;
};

TEST_F(NetworkIdRegistryTest, FirstIdsPerCompartment)
{
    struct Case
    {
        uint32_t compartment;
        uint32_t firstId;
    };
    const Case cases[] = {{3, 0x00000001},  {7, 0x03000001},  {5, 0x01000001},
                          {94, 0x5a000001}, {95, 0x5b000001}, {96, 0x5c000001}};
    for (const Case& c : cases)
    {
        RegistryContainer* sub = container(2);
        ASSERT_TRUE(registry.registerSubWorld(sub, c.compartment)) << c.compartment;
        DataContainer* first = sub->m_entityRegistry[0];
        EXPECT_EQ(registry.findId(NetworkIdSpace_Entity, first), c.firstId) << c.compartment;
        EXPECT_EQ(registry.findId(NetworkIdSpace_Entity, sub->m_entityRegistry[1]), c.firstId + 1);
        EXPECT_EQ(registry.findObject(NetworkIdSpace_Entity, c.firstId), first);
        EXPECT_EQ(registry.compartmentOfId(c.firstId), c.compartment);
    }
}

TEST_F(NetworkIdRegistryTest, CompartmentsThreeAndFourShareSlotZero)
{
    RegistryContainer* a = container(1);
    RegistryContainer* b = container(1);
    ASSERT_TRUE(registry.registerSubWorld(a, 3));
    ASSERT_TRUE(registry.registerSubWorld(b, 4));
    EXPECT_EQ(registry.findId(NetworkIdSpace_Entity, b->m_entityRegistry[0]), 2u);
}

TEST_F(NetworkIdRegistryTest, RegisteringTwiceGivesNoNewIds)
{
    RegistryContainer* sub = container(3, 2);
    // The same object twice in one list is numbered once.
    sub->m_entityRegistry.pushBack(sub->m_entityRegistry[1]);
    ASSERT_TRUE(registry.registerSubWorld(sub, 9));
    NetworkIdCounters before;
    registry.copyCounters(NetworkIdSpace_Entity, before);
    EXPECT_EQ(before.next[5], 4u);
    ASSERT_TRUE(registry.registerSubWorld(sub, 9));
    NetworkIdCounters after;
    registry.copyCounters(NetworkIdSpace_Entity, after);
    EXPECT_EQ(after.next[5], 4u);
    EXPECT_EQ(registry.findId(NetworkIdSpace_Entity, sub->m_entityRegistry[2]), 0x05000003u);
    EXPECT_EQ(registry.findId(NetworkIdSpace_Asset, sub->m_assetRegistry[1]), 0x05000002u);
    EXPECT_EQ(registry.findObject(NetworkIdSpace_Entity, 0x05000004u), nullptr);
}

TEST_F(NetworkIdRegistryTest, ReleasedDynamicSlotIsReusedAndRenumbered)
{
    RegistryContainer* first = container(2);
    ASSERT_TRUE(registry.registerSubWorld(first, 99));         // slot 91
    ASSERT_TRUE(registry.registerSubWorld(container(1), 100)); // slot 92
    const uint32_t oldId = registry.findId(NetworkIdSpace_Entity, first->m_entityRegistry[1]);
    EXPECT_EQ(oldId, 0x5b000002u);
    registry.releaseCompartment(100);
    registry.releaseCompartment(99);
    EXPECT_EQ(registry.findObject(NetworkIdSpace_Entity, oldId), nullptr);
    EXPECT_EQ(registry.findId(NetworkIdSpace_Entity, first->m_entityRegistry[1]), 0u);
    EXPECT_EQ(registry.compartmentOfId(oldId), NetworkIdRegistry::kNoCompartment);
    // Last released first: compartment 120 gets 99's slot, 121 gets 100's, 122 a new one.
    RegistryContainer* next = container(1);
    ASSERT_TRUE(registry.registerSubWorld(next, 120));
    EXPECT_EQ(registry.findId(NetworkIdSpace_Entity, next->m_entityRegistry[0]), 0x5b000001u);
    RegistryContainer* other = container(1);
    ASSERT_TRUE(registry.registerSubWorld(other, 121));
    EXPECT_EQ(registry.findId(NetworkIdSpace_Entity, other->m_entityRegistry[0]), 0x5c000001u);
    RegistryContainer* third = container(1);
    ASSERT_TRUE(registry.registerSubWorld(third, 122));
    EXPECT_EQ(registry.findId(NetworkIdSpace_Entity, third->m_entityRegistry[0]), 0x5d000001u);
}

TEST_F(NetworkIdRegistryTest, CompartmentsOutsideTheTableGetNoSlot)
{
    EXPECT_FALSE(registry.registerSubWorld(container(1), 2));
    EXPECT_FALSE(registry.registerSubWorld(container(1), 216));
    EXPECT_EQ(registry.compartmentOfId(0x7f000001u), NetworkIdRegistry::kNoCompartment);
}

TEST_F(NetworkIdRegistryTest, DynamicSlotsStopAtTheLastGroup)
{
    // Each dynamic compartment holds a slot; all 121 fit in 91..211 and no id leaves the table.
    for (uint32_t c = 95; c <= 215; ++c)
        ASSERT_TRUE(registry.registerSubWorld(container(1), c)) << c;
    EXPECT_EQ(registry.compartmentOfId(0xd3000001u), 215u);
}

TEST_F(NetworkIdRegistryTest, ASlotsNumberingStopsBeforeTheSlotByte)
{
    registry.setNextNumberForTests(NetworkIdSpace_Entity, 1, 0xffffff);
    RegistryContainer* sub = container(2);
    EXPECT_FALSE(registry.registerSubWorld(sub, 5));
    EXPECT_EQ(registry.findId(NetworkIdSpace_Entity, sub->m_entityRegistry[0]), 0x01ffffffu);
    // The next number would have been 0x02000000: slot 2's first id.
    EXPECT_EQ(registry.findId(NetworkIdSpace_Entity, sub->m_entityRegistry[1]), 0u);
    EXPECT_EQ(registry.findObject(NetworkIdSpace_Entity, 0x02000000u), nullptr);
}

TEST_F(NetworkIdRegistryTest, NullLookupsTakeNoLock)
{
    const uint64_t before = registry.lockCount();
    EXPECT_EQ(registry.findObject(NetworkIdSpace_Entity, 0), nullptr);
    EXPECT_EQ(registry.findId(NetworkIdSpace_Entity, nullptr), 0u);
    EXPECT_EQ(registry.lockCount(), before);
    EXPECT_EQ(registry.findObject(NetworkIdSpace_Entity, 1), nullptr);
    EXPECT_EQ(registry.lockCount(), before + 1);
    EXPECT_STREQ(NetworkIdRegistry::kLockName, "Resources");
}

TEST_F(NetworkIdRegistryTest, LastReleaseResetsCounters)
{
    ASSERT_TRUE(registry.registerSubWorld(container(4), 3));
    registry.acquire();
    registry.release();
    NetworkIdCounters counters;
    registry.copyCounters(NetworkIdSpace_Entity, counters);
    EXPECT_EQ(counters.next[0], 5u);
    registry.release();
    registry.copyCounters(NetworkIdSpace_Entity, counters);
    EXPECT_EQ(counters.next[0], 1u);
    registry.acquire();
}

TEST_F(NetworkIdRegistryTest, SpaceByClass)
{
    EXPECT_EQ(NetworkIdRegistry::spaceOf(make<ReferenceObjectData>()),
              NetworkIdSpace_ReferenceObject);
    EXPECT_EQ(NetworkIdRegistry::spaceOf(make<PrefabBlueprint>()), NetworkIdSpace_Blueprint);
    EXPECT_EQ(NetworkIdRegistry::spaceOf(make<EntityData>()), NetworkIdSpace_Entity);
    EXPECT_EQ(NetworkIdRegistry::spaceOf(make<ObjectVariation>()), NetworkIdSpace_Asset);
}

} // namespace
} // namespace km

#include "Engine/Physics/World/PhysicsCollisionFilter.h"

#include "Engine/Physics/World/PhysicsBodyInfo.h"
#include "Platform/Physics/Scripted/ScriptedPhysics.h"

#include <gtest/gtest.h>

#include <initializer_list>

using namespace km;
using Platform::Physics::Body;
using Platform::Physics::Shape;

namespace
{

uint32_t bits(std::initializer_list<int32_t> layers)
{
    uint32_t mask = 0;
    for (int32_t layer : layers)
        mask |= 1u << layer;
    return mask;
}

} // namespace

// Masks worked out by hand from the layer table's steps.
TEST(PhysicsCollisionFilter, LayerTable)
{
    PhysicsCollisionFilter filter;
    const struct
    {
        int32_t layer;
        uint32_t mask;
    } masks[] = {
        {0, 0xFFFFFFFFu},
        {8, bits({0, 1, 16})},
        {9, bits({0, 1, 2, 5, 15, 16, 18, 22})},
        {10, bits({0})},
        {11, bits({0, 2, 5, 12, 14, 15, 22})},
        {17, bits({0, 16})},
        {18, bits({0, 9, 13, 19})},
        {19, bits({0, 1, 2, 5, 12, 14, 15, 16, 18, 19, 22})},
        {20, ~bits({6, 7, 8, 9, 10, 11, 12, 17, 18, 19, 20, 21, 23})},
        {21, bits({0, 13})},
        {23, bits({0, 1})},
    };
    for (const auto& m : masks)
        EXPECT_EQ(filter.layerMask(m.layer), m.mask) << "layer " << m.layer;
    const struct
    {
        int32_t a, b;
        bool collide;
    } pairs[] = {{1, 19, true},   {19, 20, false}, {0, 31, true},   {5, 5, false},
                 {5, 1, false},   {5, 19, true},   {1, 1, false},   {22, 16, false},
                 {7, 7, false},   {15, 12, false}, {13, 14, false}, {16, 5, false},
                 {20, 20, false}, {20, 6, false},  {2, 2, true},    {31, 31, true}};
    for (const auto& p : pairs)
    {
        EXPECT_EQ(filter.isLayerCollisionEnabled(p.a, p.b), p.collide) << p.a << "-" << p.b;
        EXPECT_EQ(filter.isLayerCollisionEnabled(p.b, p.a), p.collide) << p.b << "-" << p.a;
    }
    for (int32_t a = 0; a < 32; ++a)
        for (int32_t b = 0; b < 32; ++b)
            EXPECT_EQ(filter.isLayerCollisionEnabled(a, b), filter.isLayerCollisionEnabled(b, a));

    PhysicsCollisionFilter keep7(true);
    EXPECT_TRUE(keep7.isLayerCollisionEnabled(7, 7));
    EXPECT_EQ(keep7.layerMask(7) & ~bits({7}), filter.layerMask(7));
}

TEST(PhysicsCollisionFilter, PairRuleOnFilterWords)
{
    PhysicsCollisionFilter filter;
    const uint32_t group = 3u << 16;
    const struct
    {
        uint32_t a, b;
        bool collide;
    } cases[] = {
        {1, 19, true},
        {1, 1, false},
        // One system group: subsystem ids decide, layers do not.
        {group | 1 | (2u << 5) | (3u << 10), group | 1 | (4u << 5), true},
        {group | 1 | (2u << 5) | (4u << 10), group | 1 | (4u << 5), false},
        {group | 2 | (2u << 5), group | 2 | (2u << 5) | (2u << 10), false},
        // Different groups: layers again.
        {group | 1, (4u << 16) | 1, false},
        {group | 1, (4u << 16) | 19, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(filter.isCollisionEnabled(c.a, c.b), c.collide) << std::hex << c.a << " " << c.b;
}

class PartFilter : public testing::Test
{
protected:
    void SetUp() override
    {
        for (int32_t i = 0; i < 4; ++i)
        {
            m_children[i] = m_system.createSphere(1.0f);
            m_children[i]->setUserData(static_cast<uintptr_t>(i));
        }
        const float offsets[4][3] = {};
        m_list = m_system.createList(m_children, offsets, 4);
        m_world = m_system.createWorld(Platform::Physics::WorldDescription{});
        Platform::Physics::BodyDescription description;
        description.shape = m_list;
        m_a = m_world->createBody(description);
        m_b = m_world->createBody(description);
        m_info.m_physicsFlags = PhysicsKind_Static;
        m_info.m_partCount = 4;
        m_info.m_partEnabledBits = &m_bits;
        m_a->setUserData(reinterpret_cast<uintptr_t>(&m_info));
    }
    void TearDown() override
    {
        m_world->destroyBody(m_a);
        m_world->destroyBody(m_b);
        m_world->removeReference();
        m_list->removeReference();
        for (Shape* child : m_children)
            child->removeReference();
    }

    Platform::Physics::ScriptedSystem m_system;
    Shape* m_children[4] = {};
    Shape* m_list = nullptr;
    Platform::Physics::World* m_world = nullptr;
    Body* m_a = nullptr;
    Body* m_b = nullptr;
    uint8_t m_bits = 0x0B; // parts 0, 1 and 3; part 2 switched off
    PhysicsEntityBodyInfo m_info;
};

TEST_F(PartFilter, KeysOfASwitchedOffPartAreFilteredOut)
{
    PhysicsCollisionFilter filter;
    for (uint32_t kind : {PhysicsKind_Static, PhysicsKind_Dynamic})
    {
        m_info.m_physicsFlags = kind;
        for (uint32_t key = 0; key < 4; ++key)
        {
            EXPECT_EQ(isPartKeyEnabled(&m_info, m_list, key), key != 2) << key;
            EXPECT_EQ(filter.isShapeKeyEnabled(*m_b, m_children[0], *m_a, m_list, key), key != 2);
            EXPECT_EQ(filter.isShapeKeyPairEnabled(*m_b, m_list, 0, *m_a, m_list, key), key != 2);
            // A's own leaf shape decides first.
            EXPECT_EQ(filter.isShapeKeyEnabled(*m_a, m_children[key], *m_b, m_list, 0), key != 2);
        }
        // Keys and part indices beyond the parts are disabled.
        EXPECT_FALSE(isPartKeyEnabled(&m_info, m_list, 4));
        m_info.m_partCount = 2;
        EXPECT_FALSE(isPartKeyEnabled(&m_info, m_list, 3));
        m_info.m_partCount = 4;
    }
    // Other kinds and bodies without an entity pass.
    m_info.m_physicsFlags = PhysicsKind_Terrain;
    EXPECT_TRUE(isPartKeyEnabled(&m_info, m_list, 2));
    EXPECT_TRUE(isPartKeyEnabled(nullptr, m_list, 2));
}

TEST_F(PartFilter, SinglePartEntitiesMapEveryKeyToPartZero)
{
    m_info.m_physicsFlags = PhysicsKind_Dynamic | PhysicsFlag_SinglePart;
    for (uint32_t key = 0; key < 4; ++key)
        EXPECT_TRUE(isPartKeyEnabled(&m_info, m_list, key));
    m_bits = 0x0E; // part 0 off
    for (uint32_t key = 0; key < 4; ++key)
        EXPECT_FALSE(isPartKeyEnabled(&m_info, m_list, key));
}

TEST_F(PartFilter, RayCastFormOfThePartRule)
{
    // The shape's part index: a list gives its first child's user data.
    EXPECT_EQ(getShapePartIndex(m_list), 0);
    EXPECT_EQ(getShapePartIndex(m_children[2]), 2);
    EXPECT_TRUE(isCollidableShapeEnabled(m_a, m_children[1], 0));
    EXPECT_FALSE(isCollidableShapeEnabled(m_a, m_children[2], 0));
    // A phantom, a body without an entity and a shape without a part always pass.
    EXPECT_TRUE(isCollidableShapeEnabled(nullptr, m_children[2], 0));
    EXPECT_TRUE(isCollidableShapeEnabled(m_b, m_children[2], 0));
    Shape* noPart = m_system.createSphere(1.0f);
    noPart->setUserData(static_cast<uintptr_t>(0xFFFFFFFFu));
    EXPECT_TRUE(isCollidableShapeEnabled(m_a, noPart, 0));
    noPart->removeReference();
    // A group with no key passes; with a key its part bit decides.
    m_info.m_physicsFlags = PhysicsKind_Group;
    EXPECT_TRUE(isCollidableShapeEnabled(m_a, m_children[2], Platform::Physics::kNoShapeKey));
    EXPECT_FALSE(isCollidableShapeEnabled(m_a, m_children[2], 5));
    EXPECT_FALSE(isPartKeyEnabled(&m_info, m_list, 2));
    EXPECT_TRUE(isPartKeyEnabled(&m_info, m_list, 3));
}

TEST_F(PartFilter, TheFilterIsInstalledOnBodyPairs)
{
    PhysicsCollisionFilter filter;
    m_a->setFilterWord(1);
    m_b->setFilterWord(19);
    EXPECT_TRUE(filter.isCollisionEnabled(*m_a, *m_b));
    m_b->setFilterWord(10);
    EXPECT_FALSE(filter.isCollisionEnabled(*m_a, *m_b));
    m_a->setFilterWord(0);
    EXPECT_TRUE(filter.isCollisionEnabled(*m_a, *m_b));
}

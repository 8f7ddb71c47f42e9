#include "Engine/Physics/Data/CharacterPhysicsData.h"

#include "Engine/Core/Memory/EngineHeap.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace km;

namespace
{

template <class T> T* create()
{
    DataContainer* object = T::s_typeInfo.getCreateFunction()(nullptr, &g_defaultAllocator, false);
    EXPECT_NE(object, nullptr);
    return static_cast<T*>(object);
}

template <class T> void destroy(T* object)
{
    object->addRef();
    object->release();
}

template <class T> T* unresolved()
{
    return reinterpret_cast<T*>(uintptr_t(0x5001));
}

} // namespace

TEST(CharacterPhysicsData, Defaults)
{
    CharacterPhysicsData* d = create<CharacterPhysicsData>();
    EXPECT_TRUE(d->m_poses.empty());
    EXPECT_TRUE(d->m_states.empty());
    EXPECT_EQ(d->m_defaultState, CharacterStateType_OnGround);
    EXPECT_EQ(d->m_sprint.get(), nullptr);
    EXPECT_EQ(d->m_materialPair.get(), nullptr);
    EXPECT_EQ(d->m_pushableObjectWeight, 100);
    EXPECT_FLOAT_EQ(d->m_mass, 100.0f);
    EXPECT_FLOAT_EQ(d->m_maxAscendAngle, 60.0f);
    EXPECT_FLOAT_EQ(d->m_physicalRadius, 0.3f);
    EXPECT_FLOAT_EQ(d->m_waterDepthLimit, 1.0f);
    EXPECT_FLOAT_EQ(d->m_inputAcceleration, 3.0f);
    EXPECT_FLOAT_EQ(d->m_ladderAcceptAngle, 30.0f);
    EXPECT_FLOAT_EQ(d->m_ladderAcceptAnglePitch, -15.0f);
    EXPECT_FLOAT_EQ(d->m_jumpPenaltyTime, 2.0f);
    EXPECT_FLOAT_EQ(d->m_jumpPenaltyFactor, 0.3f);
    EXPECT_FLOAT_EQ(d->m_rumble.m_lowRumbleModifier, 0.0f);
    EXPECT_FLOAT_EQ(d->m_rumble.m_highRumbleModifier, 0.0f);
    EXPECT_FLOAT_EQ(d->m_rumble.m_rumbleDuration, 0.5f);
    EXPECT_FLOAT_EQ(d->m_rumble.m_rumbleImpulseClamp, 500.0f);
    EXPECT_FLOAT_EQ(d->m_speedPenaltyOnDamage, 1.0f);
    EXPECT_FLOAT_EQ(d->m_speedPenaltyOnDamageTime, 0.0f);
    EXPECT_FLOAT_EQ(d->m_radiusToPredictCollisionOnCharacters, 0.0f);
    destroy(d);

    CharacterStateDataContainer* s = create<CharacterStateDataContainer>();
    ASSERT_NE(s, nullptr);
    destroy(s);
}

TEST(CharacterPhysicsData, RecordsInOrderWithTheirBases)
{
    const char* const names[] = {"Poses",
                                 "States",
                                 "DefaultState",
                                 "Sprint",
                                 "MaterialPair",
                                 "PushableObjectWeight",
                                 "Mass",
                                 "MaxAscendAngle",
                                 "PhysicalRadius",
                                 "WaterDepthLimit",
                                 "InputAcceleration",
                                 "LadderAcceptAngle",
                                 "LadderAcceptAnglePitch",
                                 "JumpPenaltyTime",
                                 "JumpPenaltyFactor",
                                 "Rumble",
                                 "SpeedPenaltyOnDamage",
                                 "SpeedPenaltyOnDamageTime",
                                 "RadiusToPredictCollisionOnCharacters"};
    const FieldInfoData* fields = CharacterPhysicsData::s_typeInfo.fieldRecords();
    ASSERT_NE(fields, nullptr);
    size_t i = 0;
    for (const char* name : names)
        EXPECT_STREQ(fields[i++].name, name);
    EXPECT_EQ(fields[i].name, nullptr);
    EXPECT_EQ(CharacterPhysicsData::s_typeInfo.getSuper(), &Asset::s_typeInfo);
    EXPECT_EQ(CharacterStateDataContainer::s_typeInfo.getSuper(), &DataContainer::s_typeInfo);
}

TEST(CharacterPhysicsData, StateTypeNamesParseToTheirSlot)
{
    const struct
    {
        const char* name;
        int32_t value;
    } cases[] = {{"CharacterStateType_OnGround", 0},
                 {"CharacterStateType_Falling", 4},
                 {"CharacterStateType_User_0", 5},
                 {"CharacterStateType_Parachute", 5},
                 {"CharacterStateType_Swimming", 6},
                 {"CharacterStateType_User_2", 7},
                 {"CharacterStateType_AnimationControlled", 7},
                 {"CharacterStateType_Sliding", 8},
                 {"CharacterStateType_User_5", 10},
                 {"CharacterStateType_StateCount", 11}};
    const EnumTypeInfo* type = static_cast<const EnumTypeInfo*>(typeInfoOf<CharacterStateType>());
    for (const auto& c : cases)
    {
        const EnumValueData* v = type->findValueByName(c.name, 0);
        ASSERT_NE(v, nullptr) << c.name;
        EXPECT_EQ(v->value, c.value) << c.name;
    }
    EXPECT_EQ(type->findValueByName("CharacterStateType_Walking", 0), nullptr);
}

TEST(CharacterPhysicsData, DestructionReleasesBoundReferencesAndLeavesUnresolvedOnes)
{
    CharacterPoseData* pose = create<CharacterPoseData>();
    CharacterSprintData* sprint = create<CharacterSprintData>();
    pose->addRef(); // the test's own
    sprint->addRef();

    CharacterPhysicsData* d = create<CharacterPhysicsData>();
    d->m_poses.pushBack(pose);
    d->m_poses.pushBack(unresolved<CharacterPoseData>());
    d->m_states.pushBack(unresolved<CharacterStateDataContainer>());
    d->m_sprint.reset(sprint);
    d->m_materialPair.reset(unresolved<MaterialContainerPair>());
    EXPECT_EQ(pose->getRefCount(), 2);
    destroy(d);
    EXPECT_EQ(pose->getRefCount(), 1);
    EXPECT_EQ(sprint->getRefCount(), 1);
    pose->release();
    sprint->release();
}

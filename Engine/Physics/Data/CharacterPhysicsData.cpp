#include "Engine/Physics/Data/CharacterPhysicsData.h"

namespace km
{

// The user slots list their engine names after the plain ones: a value reads back as its first
// name.
KM_ENUM(CharacterStateType, PhysicsData,
        KM_ENUM_VALUE(CharacterStateType_OnGround) KM_ENUM_VALUE(CharacterStateType_Jumping)
            KM_ENUM_VALUE(CharacterStateType_InAir) KM_ENUM_VALUE(CharacterStateType_Climbing)
                KM_ENUM_VALUE(CharacterStateType_Falling) KM_ENUM_VALUE(CharacterStateType_User_0)
                    KM_ENUM_VALUE(CharacterStateType_Parachute) KM_ENUM_VALUE(
                        CharacterStateType_User_1) KM_ENUM_VALUE(CharacterStateType_Swimming)
                        KM_ENUM_VALUE(CharacterStateType_User_2)
                            KM_ENUM_VALUE(CharacterStateType_AnimationControlled)
                                KM_ENUM_VALUE(CharacterStateType_User_3)
                                    KM_ENUM_VALUE(CharacterStateType_Sliding)
                                        KM_ENUM_VALUE(CharacterStateType_User_4)
                                            KM_ENUM_VALUE(CharacterStateType_User_5)
                                                KM_ENUM_VALUE(CharacterStateType_StateCount))

// clang-format off
KM_CLASS(CharacterStateDataContainer, DataContainer, PhysicsData)
KM_CLASS(CharacterPhysicsData, Asset, PhysicsData,
    KM_FIELD(m_poses, "Poses")
    KM_FIELD(m_states, "States")
    KM_FIELD(m_defaultState, "DefaultState")
    KM_FIELD(m_sprint, "Sprint")
    KM_FIELD(m_materialPair, "MaterialPair")
    KM_FIELD(m_pushableObjectWeight, "PushableObjectWeight")
    KM_FIELD(m_mass, "Mass")
    KM_FIELD(m_maxAscendAngle, "MaxAscendAngle")
    KM_FIELD(m_physicalRadius, "PhysicalRadius")
    KM_FIELD(m_waterDepthLimit, "WaterDepthLimit")
    KM_FIELD(m_inputAcceleration, "InputAcceleration")
    KM_FIELD(m_ladderAcceptAngle, "LadderAcceptAngle")
    KM_FIELD(m_ladderAcceptAnglePitch, "LadderAcceptAnglePitch")
    KM_FIELD(m_jumpPenaltyTime, "JumpPenaltyTime")
    KM_FIELD(m_jumpPenaltyFactor, "JumpPenaltyFactor")
    KM_FIELD(m_rumble, "Rumble")
    KM_FIELD(m_speedPenaltyOnDamage, "SpeedPenaltyOnDamage")
    KM_FIELD(m_speedPenaltyOnDamageTime, "SpeedPenaltyOnDamageTime")
    KM_FIELD(m_radiusToPredictCollisionOnCharacters, "RadiusToPredictCollisionOnCharacters"))
// clang-format on

} // namespace km

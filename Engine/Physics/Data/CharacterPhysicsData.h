// The reflected data of a walking character: its poses, the data its controller states are built
// from, sprint, material and the tuning values the character physics entity reads.
//
// The state data here is only the common base every controller state's data derives from, and the
// enumeration that numbers the states; the states and their own data live with the character.
#pragma once

#include "Engine/Physics/Data/PhysicsData.h"

#include <cstdint>

namespace km
{

// Numbers the controller states; the state manager has one slot per value below the count.
// The user slots 0 to 3 carry the engine's own states and answer to both names.
enum CharacterStateType : int32_t
{
    CharacterStateType_OnGround = 0,
    CharacterStateType_Jumping = 1,
    CharacterStateType_InAir = 2,
    CharacterStateType_Climbing = 3,
    CharacterStateType_Falling = 4,
    CharacterStateType_User_0 = 5,
    CharacterStateType_Parachute = CharacterStateType_User_0,
    CharacterStateType_User_1 = 6,
    CharacterStateType_Swimming = CharacterStateType_User_1,
    CharacterStateType_User_2 = 7,
    CharacterStateType_AnimationControlled = CharacterStateType_User_2,
    CharacterStateType_User_3 = 8,
    CharacterStateType_Sliding = CharacterStateType_User_3,
    CharacterStateType_User_4 = 9,
    CharacterStateType_User_5 = 10,
    CharacterStateType_StateCount = 11,
};
KM_DECLARE_REFLECTED_ENUM(CharacterStateType)

struct SpeedModifierData
{
    KM_REFLECTED_VALUE_TYPE(SpeedModifierData)
    float m_forwardConstant = 1.0f;
    float m_backwardConstant = 1.0f;
    float m_leftConstant = 1.0f;
    float m_rightConstant = 1.0f;
};

// How the character moves in one pose while in a state; a state without one for a pose does not
// allow that pose.
struct CharacterStatePoseInfo
{
    KM_REFLECTED_VALUE_TYPE(CharacterStatePoseInfo)
    CharacterPoseType m_poseType = CharacterPoseType_Stand;
    float m_velocity = 3.5f;
    float m_accelerationGain = 1.0f;
    float m_decelerationGain = 1.0f;
    float m_sprintGain = 1.0f;
    float m_sprintMultiplier = 0.0f;
    SpeedModifierData m_speedModifier;
};

// The base of every controller state's data.
class CharacterStateData : public DataContainer
{
    KM_REFLECTED_CLASS(CharacterStateData)
public:
    Array<CharacterStatePoseInfo> m_poseInfo;
};

class CharacterPhysicsData : public Asset
{
    KM_REFLECTED_CLASS(CharacterPhysicsData)
public:
    RefArray<CharacterPoseData> m_poses;
    RefArray<CharacterStateData> m_states;
    CharacterStateType m_defaultState = CharacterStateType_OnGround;
    RefPtr<CharacterSprintData> m_sprint;
    RefPtr<MaterialContainerPair> m_materialPair;
    int32_t m_pushableObjectWeight = 100;
    float m_mass = 100.0f;
    float m_maxAscendAngle = 60.0f; // degrees
    float m_physicalRadius = 0.3f;
    float m_waterDepthLimit = 1.0f;
    float m_inputAcceleration = 3.0f;
    float m_ladderAcceptAngle = 30.0f;
    float m_ladderAcceptAnglePitch = -15.0f;
    float m_jumpPenaltyTime = 2.0f;
    float m_jumpPenaltyFactor = 0.3f;
    CharacterRumbleData m_rumble;
    float m_speedPenaltyOnDamage = 1.0f;
    float m_speedPenaltyOnDamageTime = 0.0f;
    float m_radiusToPredictCollisionOnCharacters = 0.0f;
};

} // namespace km

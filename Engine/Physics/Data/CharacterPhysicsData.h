// The reflected data of a walking character: its poses, the data its controller states are built
// from, sprint, material and the tuning values the character physics entity reads.
//
// The state data here is only the reflected base of the state data objects, and the enumeration
// that numbers the states; the states and their own tuning records live with the character.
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

// The reflected base of every controller state's data objects as the character data names them
// (the states' own tuning records live with the states).
class CharacterStateDataContainer : public DataContainer
{
    KM_REFLECTED_CLASS(CharacterStateDataContainer)
};

class CharacterPhysicsData : public Asset
{
    KM_REFLECTED_CLASS(CharacterPhysicsData)
public:
    RefArray<CharacterPoseData> m_poses;
    RefArray<CharacterStateDataContainer> m_states;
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

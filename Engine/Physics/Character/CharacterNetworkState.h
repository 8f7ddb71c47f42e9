// The character's replicated physics state: a plain record taken from the character and put
// back, compared, and written and read in four encodings (0 full, 1 delta against a reference,
// 2 compact per frame, 3 recorded); other kinds write and read nothing.
//
// Invariants: the record is copied as a plain block; the reader of each kind mirrors its
// writer bit for bit; applying a record never hands a non-finite float, a pose outside the three
// poses or a state type without a state to the character.
//
// Entry points: CharacterNetworkState, CharacterNetworkScales, writeCharacterNetworkState,
// readCharacterNetworkState, applyCharacterNetworkState.
#pragma once

#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Core/Stream/BitStream.h"
#include "Engine/Physics/Character/CharacterStates.h"

#include <cstdint>

namespace km
{

struct CharacterNetworkState
{
    Quat orientation{0.0f, 0.0f, 0.0f, 1.0f};
    float deployProgress = 0.0f;
    bool parachuteFlying = false;
    Vec4 position{};
    Vec4 surfaceVelocity{};
    Vec4 velocity{};
    Vec4 surfaceNormal{0.0f, 1.0f, 0.0f, 0.0f};
    int32_t currentPose = 0;
    int32_t targetPose = 0;
    float poseTransitionTime = 0.0f;
    uint32_t characterState = 0;
    bool inWorld = true;
    Vec4 eyePosition{};
    uint32_t supportState = 0;
    float distanceExcess = 0.0f;
    float jumpDelayTimer = 0.0f;
    float sprintPower = 1.0f;
    float climbValueA = 0.0f;
    float climbValueB = 0.0f;
    float climbValueC = 0.0f;
    int32_t groundMaterial = -1;
    float jumpPenalty = 1.0f;
    int32_t jumpStepCounter = 0;
    float unsupportedTime = 0.0f;
    bool contextFlag = false;
    bool justJumped = false;
    bool sprinting = false;
    bool sprintLocked = false;

    // Whether any field but position and eye position differs.
    bool compareNetworkState(const CharacterNetworkState& other, bool& poseChanged,
                             bool& stateChanged) const;
};

// What the encodings scale by and rebuild from: the transition time and eye position of each
// pose, and the jump delay.
struct CharacterNetworkScales
{
    float transitionTime[3] = {0.4f, 0.4f, 0.4f};
    Vec4 eyePosition[3] = {
        {0.0f, 1.7f, 0.0f, 0.0f}, {0.0f, 1.7f, 0.0f, 0.0f}, {0.0f, 1.7f, 0.0f, 0.0f}};
    float jumpDelay = 0.0f;
};

// The eye position of a pose change under way: the current pose's eye blended toward the
// target's by the transition's progress.
Vec4 blendEyePosition(const CharacterNetworkScales& scales, int32_t currentPose, int32_t targetPose,
                      float transitionTime);

void writeCharacterNetworkState(BitStreamWriter& stream, const CharacterNetworkState& state,
                                const CharacterNetworkState* previous, uint32_t kind,
                                const CharacterNetworkScales& scales);
void readCharacterNetworkState(BitStreamReader& stream, CharacterNetworkState& out,
                               const CharacterNetworkState* previous, uint32_t kind,
                               const CharacterNetworkScales& scales);

// Puts a record back into the character's host and context: position, poses, state, the
// context's jump, sprint and parachute fields. Non-finite floats are dropped, a pose outside the
// three poses and a state type without a state are ignored with a message.
void applyCharacterNetworkState(const CharacterNetworkState& state, CharacterStateContext& context,
                                const Platform::Physics::CharacterInput& input);

} // namespace km

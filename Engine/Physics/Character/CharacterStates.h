// The walking character's movement states: on ground, jumping, in air, falling, parachute,
// swimming, climbing, sliding and animation controlled. Each step the current state turns the
// character's input into a velocity and may hand over to another state through the context.
//
// Invariants: the states keep per-character data only in the context and in the climbing
// state's climb-off fields; state data outlives the states; a state change bounces back to the
// previous state at most once when the new state has no usable pose.
//
// Entry points: CharacterStateType, characterStateTypeName, the state data types,
// CharacterStateHost, CharacterStateListener, CharacterStateContext, CharacterStepInput,
// CharacterState and its nine states, CharacterStateSet.
#pragma once

#include "Engine/Physics/Data/CharacterPhysicsData.h"
#include "Engine/Physics/Data/PhysicsData.h"
#include "Platform/Physics/Character/CharacterState.h"

#include <cstdint>

namespace km
{

// The reflected name of a state type (the first of two names); "InvalidEnumValue" for values
// without a name.
const char* characterStateTypeName(int32_t value);
// The reflected value of a name (either name of 5..8); false for an unknown name.
bool parseCharacterStateType(const char* name, int32_t& out);

struct SpeedModifierData
{
    float forwardConstant = 1.0f;
    float backwardConstant = 1.0f;
    float leftConstant = 1.0f;
    float rightConstant = 1.0f;
};

struct CharacterStatePoseInfo
{
    CharacterPoseType poseType = CharacterPoseType_Stand;
    float velocity = 3.5f;
    float accelerationGain = 1.0f;
    float decelerationGain = 1.0f;
    float sprintGain = 1.0f;
    float sprintMultiplier = 0.0f;
    SpeedModifierData speedModifier;
};

enum class CharacterStateDataKind : int32_t
{
    Base,
    OnGround,
    Jump,
    InAir,
    Falling,
    Climbing,
    Parachute,
    Swimming,
    AnimationControlled,
    Sliding,
};

// The base of every state's tuning data; the pose infos are not owned.
struct CharacterStateData
{
    explicit CharacterStateData(CharacterStateDataKind k = CharacterStateDataKind::Base) : kind(k)
    {
    }
    CharacterStateDataKind kind;
    const CharacterStatePoseInfo* poseInfo = nullptr;
    uint32_t poseInfoCount = 0;
};

struct OnGroundStateData : CharacterStateData
{
    OnGroundStateData() : CharacterStateData(CharacterStateDataKind::OnGround) {}
    float jumpDelay = 0.2f;
    float jumpStaminaPenalty = 0.25f;
    float allowedDistanceFromGround = 0.2f;
    bool groundHugging = true;
    bool limitDownwardVelocity = false;
};

struct JumpStateData : CharacterStateData
{
    JumpStateData() : CharacterStateData(CharacterStateDataKind::Jump) {}
    float jumpHeight = 1.0f;
    float jumpEffectSize = 0.12f;
};

struct InAirStateData : CharacterStateData
{
    InAirStateData() : CharacterStateData(CharacterStateDataKind::InAir) {}
    float freeFallVelocity = 10.0f;
};

struct FallingStateData : CharacterStateData
{
    FallingStateData() : CharacterStateData(CharacterStateDataKind::Falling) {}
};

struct ClimbingStateData : CharacterStateData
{
    ClimbingStateData() : CharacterStateData(CharacterStateDataKind::Climbing) {}
    float lateralInputScale = 0.3f;
    float downAngleLimit = 35.0f;
    float dropOffAngle = 30.0f;
    float attractionVelocity = 0.1f;
    float pushAwayVelocity = 3.0f;
    float climbHeightOffset = 0.0f;
    float climbOffVerticalDistance = 1.0f;
    float climbOffVerticalTime = 1.0f;
    float climbOffHorizontalDistance = 0.68f;
    float climbOffHorizontalTime = 0.8f;
};

struct ParachuteStateData : CharacterStateData
{
    ParachuteStateData() : CharacterStateData(CharacterStateDataKind::Parachute) {}
    float deployTime = 1.0f;
    float terminalVelocity = 8.0f;
    float forwardDragCoefficient = 0.025f;
    float angleOfAttack = 22.5f;
    float bankOffset = 0.25f;
    float throttleOffset = 1.0f;
    float brakeOffset = 1.0f;
    float maxRollVelocity = 20.0f;
    float maxPitchVelocity = 45.0f;
    float maxYawVelocity = 50.0f;
};

struct SwimmingStateData : CharacterStateData
{
    SwimmingStateData() : CharacterStateData(CharacterStateDataKind::Swimming) {}
    float bodyUnderWater = 0.25f;
};

struct AnimationControlledStateData : CharacterStateData
{
    AnimationControlledStateData() : CharacterStateData(CharacterStateDataKind::AnimationControlled)
    {
    }
    float upNormalTolerance = 0.0f;
};

struct SlidingStateData : CharacterStateData
{
    SlidingStateData() : CharacterStateData(CharacterStateDataKind::Sliding) {}
    float horizontalInputScale = 0.3f;
    float gravityScale = 1.0f;
};

// What the states need of the character entity that owns them.
class CharacterStateHost
{
public:
    virtual ~CharacterStateHost() = default;
    virtual int32_t currentPose() const = 0;
    virtual int32_t targetPose() const = 0;
    virtual void setTargetPose(int32_t pose) = 0;
    // Asks for a pose change; false when refused.
    virtual bool requestPose(int32_t pose, bool immediate, bool force) = 0;
    virtual bool fitsPoseAt(int32_t pose) = 0;
    virtual const CharacterPoseData* poseData(int32_t pose) const = 0;
    virtual bool directDrive() const = 0;
    virtual void position(float out[3]) const = 0;
    virtual void setPosition(const float position[3]) = 0;
    virtual float jumpPenaltyFactor() const = 0;
    virtual float physicalRadius() const = 0;
    virtual float maxAscendAngle() const = 0;
    // The ground probe ray (query flags 20, the character excluded): the hit normal and the
    // 24-bit material index (-1 without material).
    virtual bool castGroundProbe(const float from[3], const float to[3], float normal[3],
                                 int32_t& material) = 0;
    // The material under the character when no probe hit is at hand (-1 when none).
    virtual int32_t groundMaterialBelow(const float up[3], const float position[3]) = 0;
    virtual void setGroundMaterial(int32_t material) = 0;
    virtual int32_t contactCount() const = 0;
    virtual void contactPosition(int32_t index, float out[3]) const = 0;
    // Ladders: the body's position, the top of its bounds and its third rotation axis.
    virtual void ladderPosition(const void* ladder, float out[3]) const = 0;
    virtual float ladderTop(const void* ladder) const = 0;
    virtual void ladderAxisZ(const void* ladder, float out[3]) const = 0;
    virtual void setClimbHeight(float height) = 0;
    virtual void setDistanceToLadderTop(float distance) = 0;
    virtual void setClimbOffProgress(float progress) = 0;
};

class CharacterStateListener
{
public:
    virtual ~CharacterStateListener() = default;
    virtual void jumpDelayStarted() {}
    virtual void jumped() {}
    virtual void landed() {}
    virtual void poseChangeStarted(int32_t oldPose, int32_t newPose)
    {
        (void)oldPose, (void)newPose;
    }
    virtual void poseChanged(int32_t oldPose, int32_t newPose) { (void)oldPose, (void)newPose; }
};

// The inputs of a step beyond the proxy's: filled by the entity before the context's update.
struct CharacterStepInput
{
    float surfaceNormal[3] = {0.0f, 1.0f, 0.0f};
    float surfaceVelocity[3] = {0.0f, 0.0f, 0.0f};
    bool wantParachute = false;
    bool inWater = false;
    float waterSurfaceHeight = 0.0f;
    float inputValueB = 0.0f; // the climbing pitch, radians
    float speedScale = 1.0f;
    float sprintAmount = 1.0f;
};

class CharacterStateContext : public Platform::Physics::CharacterContext
{
public:
    CharacterStateContext(const Platform::Physics::CharacterStateManager& manager,
                          int32_t initialState, CharacterStateHost& host)
        : CharacterContext(manager, initialState), host(&host)
    {
    }
    // Copies the input velocity into the output and runs the current state.
    void step(const Platform::Physics::CharacterInput& input, const CharacterStepInput& extra,
              Platform::Physics::CharacterOutput& output);
    // A state change to an empty slot keeps the current state, with a message.
    bool changeState(int32_t type, const Platform::Physics::CharacterInput& input,
                     Platform::Physics::CharacterOutput& output);

    float parachuteOrientation[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
    float deployProgress = 0.0f;
    bool parachuteFlying = false;
    float ladderNormal[3] = {0.0f, 0.0f, 0.0f};
    CharacterStateListener* listener = nullptr;
    CharacterStateHost* host;
    const void* ladder = nullptr;
    float jumpDelayTimer = 0.0f;
    float jumpDelay = 0.0f;
    float sprintPower = 1.0f;
    float jumpPenalty = 1.0f;
    float unsupportedTime = 0.0f;
    int32_t jumpStepCounter = 0;
    bool spareFlag = false;
    bool sprinting = false;
    bool sprintLocked = false;
    bool justJumped = false;
    const CharacterStepInput* extra = nullptr;
    int32_t enterDepth = 0;
};

// The local frame of a movement request: x along forward, y sideways, z along up.
struct CharacterMovementRequest
{
    float forward[3];
    float up[3];
    float surfaceNormal[3];
    float velocity[3];
    float desired[3];
    float surfaceVelocity[3];
    float gain = 1.0f;
    float maxVelocityChange = 100.0f;
};

// Moves the velocity toward the desired one (relative to the surface) by the gain fraction, the
// change bounded by the maximum velocity change.
void applyMovementRequest(const CharacterMovementRequest& request, float out[3]);

class CharacterState : public Platform::Physics::CharacterState
{
public:
    explicit CharacterState(const CharacterStateData& data);
    void enterState(Platform::Physics::CharacterContext& context, int32_t previous,
                    const Platform::Physics::CharacterInput& input,
                    Platform::Physics::CharacterOutput& output) override;
    void update(Platform::Physics::CharacterContext& context,
                const Platform::Physics::CharacterInput& input,
                Platform::Physics::CharacterOutput& output) final;
    virtual void step(CharacterStateContext& context,
                      const Platform::Physics::CharacterInput& input,
                      const CharacterStepInput& extra,
                      Platform::Physics::CharacterOutput& output) = 0;
    void stepPose(CharacterStateHost& host, bool towardLower) const;

    const CharacterStatePoseInfo* poseInfo(int32_t pose) const
    {
        return pose >= 0 && pose < 3 ? m_poseInfos[pose] : nullptr;
    }
    bool hasPose(int32_t pose) const { return poseInfo(pose) != nullptr; }
    // -1 when none.
    int32_t findNextPose(int32_t pose) const;
    int32_t findLowerPose(int32_t pose) const;

    // The wanted forward and side speeds (f, s) of the input.
    void desiredPlanarVelocity(const CharacterStateHost& host, const CharacterStatePoseInfo& info,
                               bool sprinting, const Platform::Physics::CharacterInput& input,
                               const CharacterStepInput& extra, float forwardScale, float sideScale,
                               float& f, float& s) const;
    static float selectGain(const CharacterStatePoseInfo& info, bool sprinting, float f, float s);

protected:
    // Desired (f, s) and gain with direct drive or the pose info; false without a pose info.
    bool desiredAndGain(CharacterStateContext& context, const Platform::Physics::CharacterInput& in,
                        const CharacterStepInput& extra, float forwardScale, float sideScale,
                        float& f, float& s, float& gain) const;
    void fillMovementRequest(const Platform::Physics::CharacterInput& input, float f, float s,
                             float gain, CharacterMovementRequest& request) const;
    void airControl(CharacterStateContext& context, const Platform::Physics::CharacterInput& input,
                    const CharacterStepInput& extra, Platform::Physics::CharacterOutput& output,
                    bool jumpPenalty) const;

    const CharacterStateData& m_data;
    const CharacterStatePoseInfo* m_poseInfos[3] = {};
};

class OnGroundState final : public CharacterState
{
public:
    explicit OnGroundState(const OnGroundStateData& data);
    int32_t type() const override { return CharacterStateType_OnGround; }
    void step(CharacterStateContext& context, const Platform::Physics::CharacterInput& input,
              const CharacterStepInput& extra, Platform::Physics::CharacterOutput& output) override;
    bool tryJump(CharacterStateContext& context, const Platform::Physics::CharacterInput& input);
    bool wantsGravity(const CharacterStateHost& host, const float position[3],
                      const Platform::Physics::CharacterInput& input) const;
    static void projectOntoGround(float output[3], const float surfaceVelocity[3], const float n[3],
                                  const float up[3]);

private:
    const OnGroundStateData& data() const { return static_cast<const OnGroundStateData&>(m_data); }
    bool m_groundHugging;
    bool m_limitDownwardVelocity;
    float m_jumpDelay;
};

class JumpState final : public CharacterState
{
public:
    explicit JumpState(const JumpStateData& data) : CharacterState(data) {}
    int32_t type() const override { return CharacterStateType_Jumping; }
    void step(CharacterStateContext& context, const Platform::Physics::CharacterInput& input,
              const CharacterStepInput& extra, Platform::Physics::CharacterOutput& output) override;
};

class InAirState final : public CharacterState
{
public:
    explicit InAirState(const InAirStateData& data) : CharacterState(data) {}
    int32_t type() const override { return CharacterStateType_InAir; }
    void step(CharacterStateContext& context, const Platform::Physics::CharacterInput& input,
              const CharacterStepInput& extra, Platform::Physics::CharacterOutput& output) override;
};

class FallingState final : public CharacterState
{
public:
    explicit FallingState(const FallingStateData& data) : CharacterState(data) {}
    int32_t type() const override { return CharacterStateType_Falling; }
    void step(CharacterStateContext& context, const Platform::Physics::CharacterInput& input,
              const CharacterStepInput& extra, Platform::Physics::CharacterOutput& output) override;
};

class ParachuteState final : public CharacterState
{
public:
    explicit ParachuteState(const ParachuteStateData& data) : CharacterState(data) {}
    int32_t type() const override { return CharacterStateType_Parachute; }
    void step(CharacterStateContext& context, const Platform::Physics::CharacterInput& input,
              const CharacterStepInput& extra, Platform::Physics::CharacterOutput& output) override;

private:
    void fly(CharacterStateContext& context, const Platform::Physics::CharacterInput& input,
             Platform::Physics::CharacterOutput& output) const;
};

class ClimbingState final : public CharacterState
{
public:
    explicit ClimbingState(const ClimbingStateData& data) : CharacterState(data) {}
    int32_t type() const override { return CharacterStateType_Climbing; }
    void step(CharacterStateContext& context, const Platform::Physics::CharacterInput& input,
              const CharacterStepInput& extra, Platform::Physics::CharacterOutput& output) override;
    int32_t phase() const { return m_phase; }

private:
    const ClimbingStateData& data() const { return static_cast<const ClimbingStateData&>(m_data); }
    void climbOffVertical(CharacterStateContext& context,
                          const Platform::Physics::CharacterInput& input,
                          Platform::Physics::CharacterOutput& output, float toTop);
    void climbOffHorizontal(CharacterStateContext& context,
                            const Platform::Physics::CharacterInput& input,
                            Platform::Physics::CharacterOutput& output);

    float m_startPosition[3] = {};
    const void* m_ladder = nullptr;
    bool m_started = false;
    int32_t m_phase = 0;
};

class SwimmingState final : public CharacterState
{
public:
    explicit SwimmingState(const SwimmingStateData& data) : CharacterState(data) {}
    int32_t type() const override { return CharacterStateType_Swimming; }
    void step(CharacterStateContext& context, const Platform::Physics::CharacterInput& input,
              const CharacterStepInput& extra, Platform::Physics::CharacterOutput& output) override;
};

class AnimationControlledState final : public CharacterState
{
public:
    explicit AnimationControlledState(const AnimationControlledStateData& data)
        : CharacterState(data)
    {
    }
    int32_t type() const override { return CharacterStateType_AnimationControlled; }
    void step(CharacterStateContext& context, const Platform::Physics::CharacterInput& input,
              const CharacterStepInput& extra, Platform::Physics::CharacterOutput& output) override;
};

class SlidingState final : public CharacterState
{
public:
    explicit SlidingState(const SlidingStateData& data) : CharacterState(data) {}
    int32_t type() const override { return CharacterStateType_Sliding; }
    void step(CharacterStateContext& context, const Platform::Physics::CharacterInput& input,
              const CharacterStepInput& extra, Platform::Physics::CharacterOutput& output) override;
};

// One character's states built from its state data list, registered in its manager. The jump
// delay is that of the last on-ground data met (0 without one).
class CharacterStateSet
{
public:
    CharacterStateSet(const CharacterStateData* const* states, uint32_t count);
    ~CharacterStateSet();
    CharacterStateSet(const CharacterStateSet&) = delete;
    CharacterStateSet& operator=(const CharacterStateSet&) = delete;
    const Platform::Physics::CharacterStateManager& manager() const { return m_manager; }
    float jumpDelay() const { return m_jumpDelay; }
    CharacterState* state(int32_t type) const
    {
        return static_cast<CharacterState*>(m_manager.state(type));
    }

private:
    static constexpr uint32_t kSlotSize = 128;
    Platform::Physics::CharacterStateManager m_manager;
    CharacterState* m_owned[CharacterStateType_StateCount] = {};
    alignas(16) unsigned char m_storage[CharacterStateType_StateCount][kSlotSize];
    float m_jumpDelay = 0.0f;
};

} // namespace km

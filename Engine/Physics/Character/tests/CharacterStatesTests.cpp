// The character's movement states against a scripted host: transitions, jump timing, gains,
// speed modifiers, the parachute's first step, climbing off and the division guards.
#include "Engine/Physics/Character/CharacterStates.h"
#include "ScriptedCharacterHost.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

using namespace km;
using Platform::Physics::CharacterInput;
using Platform::Physics::CharacterOutput;
using Platform::Physics::CharacterSupportState;

namespace
{

struct CountingListener : CharacterStateListener
{
    int delayStarted = 0, jumps = 0, landings = 0;
    void jumpDelayStarted() override { ++delayStarted; }
    void jumped() override { ++jumps; }
    void landed() override { ++landings; }
};

// Every state with a stand pose.
struct Fixture
{
    CharacterStatePoseInfo stand;
    OnGroundStateData onGround;
    JumpStateData jump;
    InAirStateData inAir;
    FallingStateData falling;
    ClimbingStateData climbing;
    ParachuteStateData parachute;
    SwimmingStateData swimming;
    AnimationControlledStateData animation;
    SlidingStateData slidingData;
    std::vector<const CharacterStateData*> list;

    explicit Fixture(bool withOnGround = true)
    {
        CharacterStateData* all[] = {&onGround,  &jump,     &inAir,     &falling,    &climbing,
                                     &parachute, &swimming, &animation, &slidingData};
        for (CharacterStateData* d : all)
        {
            d->poseInfo = &stand;
            d->poseInfoCount = 1;
            if (d != &onGround || withOnGround)
                list.push_back(d);
        }
    }
};

CharacterInput groundInput(float dt = 0.1f)
{
    CharacterInput in;
    in.dt = dt;
    in.invDt = 1.0f / dt;
    in.characterGravity[1] = -9.82f;
    in.surfaceInfo.supportState = CharacterSupportState::Supported;
    return in;
}

struct Runner
{
    Fixture data;
    ScriptedHost host;
    CountingListener listener;
    CharacterStateSet set;
    CharacterStateContext context;
    CharacterStepInput extra;

    explicit Runner(int32_t initial = CharacterStateType_OnGround, bool withOnGround = true)
        : data(withOnGround), set(data.list.data(), static_cast<uint32_t>(data.list.size())),
          context(set.manager(), initial, host)
    {
        context.jumpDelay = set.jumpDelay();
        context.listener = &listener;
    }
    CharacterOutput step(const CharacterInput& in)
    {
        CharacterOutput out;
        context.step(in, extra, out);
        return out;
    }
};

} // namespace

TEST(CharacterStateType, NamesAndAliases)
{
    EXPECT_STREQ(characterStateTypeName(0), "CharacterStateType_OnGround");
    EXPECT_STREQ(characterStateTypeName(5), "CharacterStateType_User_0");
    EXPECT_STREQ(characterStateTypeName(11), "CharacterStateType_StateCount");
    EXPECT_STREQ(characterStateTypeName(12), "InvalidEnumValue");
    EXPECT_STREQ(characterStateTypeName(-1), "InvalidEnumValue");
    const struct
    {
        const char* name;
        int32_t value;
    } cases[] = {{"CharacterStateType_Parachute", 5}, {"CharacterStateType_User_0", 5},
                 {"CharacterStateType_Sliding", 8},   {"CharacterStateType_User_3", 8},
                 {"CharacterStateType_Swimming", 6},  {"CharacterStateType_Falling", 4}};
    for (const auto& c : cases)
    {
        int32_t v = -1;
        EXPECT_TRUE(parseCharacterStateType(c.name, v)) << c.name;
        EXPECT_EQ(v, c.value) << c.name;
    }
    int32_t v = 0;
    EXPECT_FALSE(parseCharacterStateType("Nope", v));
}

TEST(CharacterStates, TransitionTable)
{
    struct Case
    {
        int32_t from;
        CharacterSupportState support;
        bool inWater, atLadder, wantParachute;
        float velocityY;
        int32_t to;
    };
    using S = CharacterSupportState;
    const Case cases[] = {
        {CharacterStateType_OnGround, S::Sliding, false, false, false, 0,
         CharacterStateType_Sliding},
        {CharacterStateType_OnGround, S::Supported, true, false, false, 0,
         CharacterStateType_Swimming},
        {CharacterStateType_OnGround, S::Supported, false, true, false, 0,
         CharacterStateType_Climbing},
        {CharacterStateType_OnGround, S::Unsupported, false, false, false, 0,
         CharacterStateType_InAir},
        {CharacterStateType_InAir, S::Supported, false, false, false, 0,
         CharacterStateType_OnGround},
        {CharacterStateType_InAir, S::Sliding, false, false, false, 0, CharacterStateType_Sliding},
        {CharacterStateType_InAir, S::Unsupported, false, false, false, -11,
         CharacterStateType_Falling},
        {CharacterStateType_InAir, S::Unsupported, false, true, false, 0,
         CharacterStateType_Climbing},
        {CharacterStateType_InAir, S::Unsupported, true, false, false, 0,
         CharacterStateType_Swimming},
        {CharacterStateType_Falling, S::Unsupported, false, false, true, -20,
         CharacterStateType_Parachute},
        {CharacterStateType_Falling, S::Supported, false, false, false, -20,
         CharacterStateType_OnGround},
        {CharacterStateType_Parachute, S::Unsupported, true, false, false, -5,
         CharacterStateType_Swimming},
        {CharacterStateType_Swimming, S::Supported, false, true, false, 0,
         CharacterStateType_Climbing},
        {CharacterStateType_Swimming, S::Supported, false, false, false, 0,
         CharacterStateType_OnGround},
        {CharacterStateType_Sliding, S::Unsupported, false, false, false, 0,
         CharacterStateType_InAir},
        {CharacterStateType_Sliding, S::Supported, false, false, false, 0,
         CharacterStateType_OnGround},
        {CharacterStateType_AnimationControlled, S::Supported, true, false, false, 0,
         CharacterStateType_Swimming},
        {CharacterStateType_Climbing, S::Supported, false, false, false, 0,
         CharacterStateType_InAir},
    };
    for (const Case& c : cases)
    {
        Runner r(c.from);
        CharacterInput in = groundInput();
        in.surfaceInfo.supportState = c.support;
        in.atLadder = c.atLadder;
        in.velocity[1] = c.velocityY;
        r.extra.inWater = c.inWater;
        r.extra.wantParachute = c.wantParachute;
        r.step(in);
        EXPECT_EQ(r.context.stateType(), c.to) << "from " << c.from << " to " << c.to;
    }
}

TEST(CharacterStates, WithoutOnGroundDataJumpDelayIsZero)
{
    Runner r(CharacterStateType_InAir, false);
    EXPECT_EQ(r.set.jumpDelay(), 0.0f);
    EXPECT_EQ(r.set.state(CharacterStateType_OnGround), nullptr);
    Runner withData;
    EXPECT_FLOAT_EQ(withData.set.jumpDelay(), 0.2f);
}

TEST(CharacterStates, ImmediateJumpWithoutDelay)
{
    Fixture f;
    f.onGround.jumpDelay = 0.0f;
    CharacterStateSet set(f.list.data(), static_cast<uint32_t>(f.list.size()));
    ScriptedHost host;
    CharacterStateContext context(set.manager(), CharacterStateType_OnGround, host);
    CharacterInput in = groundInput();
    in.wantJump = true;
    CharacterOutput out;
    context.step(in, CharacterStepInput{}, out);
    EXPECT_EQ(context.stateType(), CharacterStateType_Jumping);
    EXPECT_FLOAT_EQ(context.sprintPower, 0.75f);
}

TEST(CharacterStates, DelayedJumpFiresWhenTimerEndsHeldOrNot)
{
    for (bool held : {true, false})
    {
        Runner r;
        CharacterInput in = groundInput(0.1f);
        in.wantJump = true;
        r.step(in);
        EXPECT_EQ(r.listener.delayStarted, 1);
        EXPECT_EQ(r.context.stateType(), CharacterStateType_OnGround);
        EXPECT_FLOAT_EQ(r.context.jumpDelayTimer, 0.2f);
        in.wantJump = held;
        r.step(in); // 0.1 left
        EXPECT_EQ(r.context.stateType(), CharacterStateType_OnGround);
        in.dt = 0.15f;
        r.step(in); // runs out
        EXPECT_EQ(r.context.stateType(), CharacterStateType_Jumping) << held;
        EXPECT_EQ(r.listener.jumps, 1);
        // Held at the moment it fires: the timer restarts at once.
        EXPECT_EQ(r.listener.delayStarted, held ? 2 : 1);
    }
}

TEST(CharacterStates, JumpLastsTwoUpdatesAtTakeOffSpeed)
{
    Runner r(CharacterStateType_Jumping);
    CharacterInput in = groundInput(0.01f);
    CharacterOutput out = r.step(in);
    const float j = std::sqrt(2.0f * 9.82f * 1.0f);
    EXPECT_NEAR(out.velocity[1], j - 0.5f * 0.01f * 9.82f, 1e-5f);
    EXPECT_EQ(r.context.stateType(), CharacterStateType_Jumping);
    in.surfaceInfo.supportState = CharacterSupportState::Unsupported;
    r.step(in);
    EXPECT_EQ(r.context.stateType(), CharacterStateType_InAir);
    EXPECT_TRUE(r.context.justJumped);
    EXPECT_EQ(r.context.jumpStepCounter, 0);
    // The next on-ground update lowers the jump penalty.
    in.surfaceInfo.supportState = CharacterSupportState::Supported;
    r.step(in);
    EXPECT_EQ(r.context.stateType(), CharacterStateType_OnGround);
    r.step(in);
    EXPECT_FALSE(r.context.justJumped);
    EXPECT_NEAR(r.context.jumpPenalty, 0.7f, 1e-6f);
}

TEST(CharacterStates, GainSelection)
{
    CharacterStatePoseInfo info;
    info.accelerationGain = 2.0f;
    info.decelerationGain = 3.0f;
    info.sprintGain = 4.0f;
    EXPECT_EQ(CharacterState::selectGain(info, false, 0.0f, 0.0f), 3.0f);
    EXPECT_EQ(CharacterState::selectGain(info, false, 0.0f, 1e-20f), 2.0f);
    EXPECT_EQ(CharacterState::selectGain(info, false, -1.0f, 0.0f), 2.0f);
    EXPECT_EQ(CharacterState::selectGain(info, true, 0.0f, 0.0f), 4.0f);
}

TEST(CharacterStates, ZeroAxisUsesLeftAndBackwardConstants)
{
    Fixture f;
    CharacterStateSet set(f.list.data(), static_cast<uint32_t>(f.list.size()));
    ScriptedHost host;
    const CharacterState& state = *set.state(CharacterStateType_OnGround);
    CharacterStatePoseInfo info;
    info.velocity = 2.0f;
    info.speedModifier = {3.0f, 5.0f, 7.0f, 11.0f};
    const struct
    {
        float forward, side, expectF, expectS;
    } cases[] = {
        {1.0f, 0.0f, 2.0f * 3.0f, 0.0f},   // side 0: LeftConstant times 0
        {0.0f, 1.0f, 0.0f, 2.0f * 11.0f},  // forward 0: BackwardConstant times 0
        {-1.0f, 0.0f, -2.0f * 5.0f, 0.0f}, // backward
        {0.0f, -1.0f, 0.0f, -2.0f * 7.0f}, // left
    };
    for (const auto& c : cases)
    {
        CharacterInput in;
        in.inputUD = c.forward;
        in.inputLR = c.side;
        float fo = 0, so = 0;
        state.desiredPlanarVelocity(host, info, false, in, CharacterStepInput{}, 1.0f, 1.0f, fo,
                                    so);
        EXPECT_NEAR(fo, c.expectF, 1e-5f);
        EXPECT_NEAR(so, c.expectS, 1e-5f);
    }
}

TEST(CharacterStates, ParachuteFirstStepHasNoDrag)
{
    Runner r(CharacterStateType_Parachute);
    CharacterInput in = groundInput(0.1f);
    in.surfaceInfo.supportState = CharacterSupportState::Unsupported;
    in.velocity[0] = 20.0f, in.velocity[1] = -30.0f;
    CharacterOutput out = r.step(in);
    EXPECT_TRUE(r.context.parachuteFlying);
    EXPECT_FLOAT_EQ(out.velocity[0], 20.0f);
    EXPECT_NEAR(out.velocity[1], -30.0f - 0.982f, 1e-4f);
    EXPECT_FLOAT_EQ(r.context.deployProgress, 0.1f);
    // Later steps brake the fall.
    out = r.step(in);
    EXPECT_GT(out.velocity[1], -30.0f - 0.982f);
}

TEST(CharacterStates, ParachuteZeroTerminalVelocityDropsVerticalDrag)
{
    Runner r(CharacterStateType_Parachute);
    r.data.parachute.terminalVelocity = 0.0f;
    r.data.parachute.forwardDragCoefficient = 0.0f;
    CharacterInput in = groundInput(0.1f);
    in.surfaceInfo.supportState = CharacterSupportState::Unsupported;
    in.velocity[1] = -30.0f;
    r.step(in);
    CharacterOutput out = r.step(in);
    EXPECT_TRUE(std::isfinite(out.velocity[1]));
    EXPECT_NEAR(out.velocity[1], -30.0f - 0.982f, 1e-3f);
}

TEST(CharacterStates, ClimbOffProgressRunsFromZeroToOne)
{
    Runner r(CharacterStateType_Climbing);
    int ladder = 0;
    r.context.ladder = &ladder;
    r.context.ladderNormal[2] = -1.0f;
    r.host.ladderTopY = 2.0f;
    r.host.pos[1] = 1.0f; // to top = 1.0
    r.host.ladderZ[2] = -1.0f;
    CharacterInput in = groundInput(0.05f);
    in.surfaceInfo.supportState = CharacterSupportState::Unsupported;
    in.atLadder = true;
    in.velocity[1] = 1.0f;
    // Below the climb-off height: not climbing off.
    r.host.pos[1] = 0.5f;
    r.step(in);
    EXPECT_EQ(r.host.climbOffProgress, -1.0f);
    r.host.pos[1] = 1.0f + 1e-4f;
    std::vector<float> progress;
    for (int i = 0; i < 200 && r.context.stateType() == CharacterStateType_Climbing; ++i)
    {
        r.step(in);
        progress.push_back(r.host.climbOffProgress);
        if (r.set.state(CharacterStateType_Climbing) &&
            static_cast<ClimbingState*>(r.set.state(CharacterStateType_Climbing))->phase() == 0 &&
            i > 0)
            break;
    }
    ASSERT_GE(progress.size(), 3u);
    EXPECT_NEAR(progress.front(), 0.0f, 0.05f);
    for (size_t i = 1; i < progress.size(); ++i)
        EXPECT_GE(progress[i], progress[i - 1] - 1e-3f);
    EXPECT_NEAR(progress.back(), 1.0f, 0.05f);
    EXPECT_LE(progress.back(), 1.0f);
}

TEST(CharacterStates, ConstantRateReversalStopsForAStep)
{
    Fixture f;
    f.stand.accelerationGain = -50.0f;
    f.stand.decelerationGain = -50.0f;
    CharacterStateSet set(f.list.data(), static_cast<uint32_t>(f.list.size()));
    ScriptedHost host;
    CharacterStateContext context(set.manager(), CharacterStateType_OnGround, host);
    CharacterInput in = groundInput(0.1f);
    in.forward[0] = 1, in.forward[1] = 0, in.forward[2] = 0;
    // Moving sideways fast, asking for the opposite direction.
    in.velocity[2] = 1.0f;
    in.inputLR = 1.0f;
    CharacterOutput out;
    context.step(in, CharacterStepInput{}, out);
    const float planar =
        std::sqrt(out.velocity[0] * out.velocity[0] + out.velocity[2] * out.velocity[2]);
    EXPECT_NEAR(planar, 0.0f, 1e-4f);
}

TEST(CharacterStates, ProjectOntoGroundGuardsNormalAcrossUp)
{
    const float up[3] = {0, 1, 0}, vs[3] = {0, 0, 0};
    float out[3] = {1.0f, 2.0f, 0.5f};
    const float wall[3] = {1, 0, 0};
    OnGroundState::projectOntoGround(out, vs, wall, up);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 2.0f);
    EXPECT_EQ(out[2], 0.5f);
    const float flat[3] = {0, 1, 0};
    OnGroundState::projectOntoGround(out, vs, flat, up);
    EXPECT_TRUE(std::isfinite(out[0]) && std::isfinite(out[1]));
}

TEST(CharacterStates, SlidingOnFlatNormalStaysFinite)
{
    Runner r(CharacterStateType_Sliding);
    CharacterInput in = groundInput(0.1f);
    in.surfaceInfo.supportState = CharacterSupportState::Sliding;
    in.velocity[0] = 1.0f;
    in.inputUD = 1.0f;
    CharacterOutput out = r.step(in);
    for (float v : out.velocity)
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_FLOAT_EQ(out.velocity[0], 1.0f);
}

TEST(CharacterStates, EnterBouncesBackAtMostOnce)
{
    // Only the in-air state has a stand pose; swimming has none and cannot change pose.
    Fixture f;
    f.swimming.poseInfoCount = 0;
    f.inAir.poseInfoCount = 0;
    CharacterStateSet set(f.list.data(), static_cast<uint32_t>(f.list.size()));
    ScriptedHost host;
    host.refusePose = true;
    CharacterStateContext context(set.manager(), CharacterStateType_InAir, host);
    CharacterInput in = groundInput();
    in.surfaceInfo.supportState = CharacterSupportState::Unsupported;
    CharacterStepInput extra;
    extra.inWater = true;
    CharacterOutput out;
    context.step(in, extra, out); // in air -> swimming -> back, and no further
    EXPECT_EQ(context.stateType(), CharacterStateType_InAir);
}

TEST(CharacterStates, EmptySlotKeepsCurrentState)
{
    Runner r;
    CharacterInput in = groundInput();
    CharacterOutput out;
    EXPECT_FALSE(r.context.changeState(9, in, out));
    EXPECT_FALSE(r.context.changeState(10, in, out));
    EXPECT_EQ(r.context.stateType(), CharacterStateType_OnGround);
}

TEST(CharacterStates, PoseInfoOutsideThreePosesIgnored)
{
    CharacterStatePoseInfo infos[2];
    infos[0].poseType = static_cast<CharacterPoseType>(5);
    infos[1].poseType = CharacterPoseType_Crouch;
    InAirStateData d;
    d.poseInfo = infos;
    d.poseInfoCount = 2;
    InAirState state(d);
    EXPECT_FALSE(state.hasPose(0));
    EXPECT_TRUE(state.hasPose(1));
    EXPECT_EQ(state.findNextPose(0), 1);
    EXPECT_EQ(state.findLowerPose(0), 1);
}

TEST(CharacterStates, OnGroundProbeSetsMaterialOrFallsIntoAir)
{
    Runner r;
    CharacterInput in = groundInput(0.1f);
    in.surfaceInfo.supportState = CharacterSupportState::Unsupported;
    r.host.probeHits = true;
    r.step(in);
    EXPECT_EQ(r.context.stateType(), CharacterStateType_OnGround);
    EXPECT_EQ(r.host.material, 7);
    r.host.probeHits = false;
    in.velocity[1] = -2.0f;
    CharacterOutput out = r.step(in);
    EXPECT_EQ(r.context.stateType(), CharacterStateType_InAir);
    // Ground hugging takes the vertical speed out.
    EXPECT_FLOAT_EQ(out.velocity[1], 0.0f);
    Runner supported;
    supported.step(groundInput());
    EXPECT_EQ(supported.host.material, 3);
    EXPECT_EQ(supported.host.probes, 0);
}

// The character's replicated state: comparison, the four encodings' round trips and widths,
// and applying a record to the states' context.
#include "Engine/Physics/Character/CharacterNetworkState.h"
#include "ScriptedCharacterHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace km;

namespace
{

struct Encoded
{
    std::vector<uint8_t> bytes = std::vector<uint8_t>(1024);
    uint32_t bits = 0;
};

Encoded write(const CharacterNetworkState& st, const CharacterNetworkState* previous, uint32_t kind,
              const CharacterNetworkScales& scales = {})
{
    Encoded e;
    BitStream stream;
    stream.attachForWriting(e.bytes.data(), uint32_t(e.bytes.size()));
    writeCharacterNetworkState(stream.writer(), st, previous, kind, scales);
    e.bits = stream.bitPosition();
    stream.writer().flush();
    EXPECT_FALSE(stream.overflowed());
    return e;
}

void read(const Encoded& e, CharacterNetworkState& out, const CharacterNetworkState* previous,
          uint32_t kind, const CharacterNetworkScales& scales = {})
{
    BitStream stream;
    stream.attachForReading(e.bytes.data(), e.bits);
    readCharacterNetworkState(stream.reader(), out, previous, kind, scales);
    EXPECT_FALSE(stream.overflowed());
    EXPECT_EQ(stream.bitsRemaining(), 0u);
}

CharacterNetworkState sample()
{
    CharacterNetworkState s;
    s.position = {10.5f, 2.25f, -3.0f, 0.0f};
    s.velocity = {1.0f, 0.0f, 2.0f, 0.0f};
    s.eyePosition = {0.0f, 1.7f, 0.0f, 0.0f};
    s.currentPose = 1;
    s.targetPose = 2;
    s.poseTransitionTime = 0.1f;
    s.characterState = CharacterStateType_Parachute;
    s.sprintPower = 0.5f;
    s.jumpPenalty = 0.75f;
    s.jumpStepCounter = 1;
    s.unsupportedTime = 0.25f;
    s.deployProgress = 0.5f;
    s.parachuteFlying = true;
    s.groundMaterial = 300;
    return s;
}

} // namespace

TEST(CharacterNetworkState, CompareIgnoresPositionAndEye)
{
    const CharacterNetworkState a = sample();
    bool pose = true, state = true;
    EXPECT_FALSE(a.compareNetworkState(a, pose, state));
    EXPECT_FALSE(pose);
    EXPECT_FALSE(state);
    CharacterNetworkState b = a;
    b.position.x += 5.0f;
    b.eyePosition.y = 0.3f;
    b.velocity.w = 9.0f; // w is not compared
    EXPECT_FALSE(a.compareNetworkState(b, pose, state));
    b.targetPose = 0;
    EXPECT_TRUE(a.compareNetworkState(b, pose, state));
    EXPECT_TRUE(pose);
    EXPECT_FALSE(state);
    b = a;
    b.characterState = 0;
    EXPECT_TRUE(a.compareNetworkState(b, pose, state));
    EXPECT_TRUE(state);
    b = a;
    b.orientation.w = 0.5f;
    EXPECT_TRUE(a.compareNetworkState(b, pose, state));
}

TEST(CharacterNetworkState, FullRoundTrip)
{
    const CharacterNetworkState a = sample();
    CharacterNetworkState out;
    read(write(a, nullptr, 0), out, nullptr, 0);
    EXPECT_EQ(out.position.x, a.position.x);
    EXPECT_EQ(out.velocity.z, a.velocity.z);
    EXPECT_EQ(out.currentPose, 1);
    EXPECT_EQ(out.targetPose, 2);
    EXPECT_EQ(out.characterState, 5u);
    EXPECT_EQ(out.sprintPower, 0.5f);
    EXPECT_EQ(out.jumpStepCounter, 1);
    EXPECT_TRUE(out.parachuteFlying);
    EXPECT_NEAR(out.deployProgress, 0.5f, 1e-6f);
}

TEST(CharacterNetworkState, DeltaWithOnlyVectorsSendsOneClearBit)
{
    CharacterNetworkState r;
    r.currentPose = 0;
    r.targetPose = 1;
    r.poseTransitionTime = 0.2f;
    CharacterNetworkState s = r;
    s.position = {1.0f, 2.0f, 3.0f, 0.0f};
    s.velocity = {0.5f, 0.0f, 0.0f, 0.0f};
    s.surfaceVelocity = {0.0f, 0.0f, 0.25f, 0.0f};
    s.eyePosition = {9.0f, 9.0f, 9.0f, 0.0f};
    const Encoded e = write(s, &r, 1);
    // The same vectors followed by a set bit are one bit longer... so check the clear bit's place.
    Encoded vectorsOnly;
    {
        BitStream stream;
        stream.attachForWriting(vectorsOnly.bytes.data(), uint32_t(vectorsOnly.bytes.size()));
        const uint32_t widths[] = {1, 3, 5, 7, 9, 11, 14};
        stream.writer().setPositionWidths(widths, 7);
        stream.writer().writePositionInFrame(Vec3{1, 2, 3, 0}, Vec3{0, 0, 0, 0}, 10);
        stream.writer().writePositionInFrame(Vec3{0, 0, 0.25f, 0}, Vec3{0, 0, 0, 0}, 10);
        stream.writer().writePositionInFrame(Vec3{0.5f, 0, 0, 0}, Vec3{0, 0, 0, 0}, 10);
        vectorsOnly.bits = stream.bitPosition();
    }
    EXPECT_EQ(e.bits, vectorsOnly.bits + 1);
    CharacterNetworkScales scales;
    scales.eyePosition[1] = {0.0f, 1.0f, 0.0f, 0.0f};
    scales.transitionTime[0] = 0.4f;
    CharacterNetworkState out;
    read(e, out, &r, 1, scales);
    EXPECT_NEAR(out.position.x, 1.0f, 1e-3f);
    EXPECT_NEAR(out.velocity.x, 0.5f, 1e-3f);
    EXPECT_NEAR(out.surfaceVelocity.z, 0.25f, 1e-3f);
    bool pose, state;
    CharacterNetworkState expected = r;
    expected.velocity = out.velocity;
    expected.surfaceVelocity = out.surfaceVelocity;
    EXPECT_FALSE(out.compareNetworkState(expected, pose, state));
    // Halfway through the change the eye is the average of the two poses' eyes.
    EXPECT_NEAR(out.eyePosition.y, 0.5f * (1.7f + 1.0f), 1e-5f);
}

TEST(CharacterNetworkState, DeltaAndRecordedRoundTripWithScales)
{
    CharacterNetworkScales scales;
    scales.transitionTime[1] = 0.5f;
    scales.jumpDelay = 0.2f;
    CharacterNetworkState s = sample();
    s.poseTransitionTime = 0.25f;
    s.jumpDelayTimer = 0.1f;
    for (uint32_t kind : {1u, 3u})
    {
        CharacterNetworkState out;
        read(write(s, nullptr, kind, scales), out, nullptr, kind, scales);
        EXPECT_NEAR(out.poseTransitionTime, 0.25f, 1e-6f) << kind;
        EXPECT_NEAR(out.jumpDelayTimer, 0.1f, 1e-6f) << kind;
        EXPECT_NEAR(out.sprintPower, 0.5f, 1e-6f) << kind;
        EXPECT_EQ(out.characterState, 5u);
        EXPECT_TRUE(out.parachuteFlying) << kind;
        EXPECT_NEAR(out.position.x, 10.5f, 1e-2f) << kind;
    }
}

TEST(CharacterNetworkState, TinyTransitionTimeSentUnscaled)
{
    CharacterNetworkScales scales;
    scales.transitionTime[0] = 1e-7f;
    CharacterNetworkState s;
    s.poseTransitionTime = 0.375f;
    s.jumpDelayTimer = 0.5f; // jump delay 0: unscaled too
    CharacterNetworkState out;
    read(write(s, nullptr, 3, scales), out, nullptr, 3, scales);
    EXPECT_NEAR(out.poseTransitionTime, 0.375f, 1e-6f);
    EXPECT_NEAR(out.jumpDelayTimer, 0.5f, 1e-6f);
}

TEST(CharacterNetworkState, CompactGroundMaterialWidths)
{
    const struct
    {
        int32_t material;
        uint32_t payloadBits;
    } cases[] = {{-1, 16}, {200, 8}, {256, 16}, {1000, 16}};
    CharacterNetworkState r;
    r.groundMaterial = 5;
    CharacterNetworkState base = r;
    base.groundMaterial = 5;
    const uint32_t unchanged = write(base, &r, 2).bits;
    for (const auto& c : cases)
    {
        CharacterNetworkState s = r;
        s.groundMaterial = c.material;
        const Encoded e = write(s, &r, 2);
        // group bit already counted; ground changed, width, payload and the three other flags.
        EXPECT_EQ(e.bits, unchanged + 1 + 1 + c.payloadBits + 3) << c.material;
        CharacterNetworkState out = r;
        read(e, out, &r, 2);
        EXPECT_EQ(out.groundMaterial, c.material);
    }
}

TEST(CharacterNetworkState, CompactClampsDistanceAndLeavesUnsentFields)
{
    CharacterNetworkState r;
    CharacterNetworkState s;
    s.distanceExcess = 25.0f;
    s.surfaceVelocity = {1.0f, 0.0f, 0.0f, 0.0f};
    s.velocity = {3.0f, 0.0f, 0.0f, 0.0f};
    s.poseTransitionTime = 0.3f;
    s.sprintPower = 0.2f;
    s.inWorld = false;
    s.deployProgress = 0.9f;
    s.jumpPenalty = 0.1f;
    s.justJumped = true;
    const Encoded e = write(s, &r, 2);
    CharacterNetworkState out = r;
    out.poseTransitionTime = 7.0f;
    out.surfaceVelocity = {4.0f, 4.0f, 4.0f, 0.0f};
    read(e, out, &r, 2);
    EXPECT_FLOAT_EQ(out.distanceExcess, 10.0f);
    EXPECT_EQ(out.poseTransitionTime, 7.0f);
    EXPECT_EQ(out.sprintPower, 1.0f);
    EXPECT_TRUE(out.inWorld);
    EXPECT_EQ(out.deployProgress, 0.0f);
    EXPECT_EQ(out.jumpPenalty, 1.0f);
    EXPECT_TRUE(out.justJumped);
    EXPECT_EQ(out.surfaceVelocity.x, 0.0f);
    EXPECT_EQ(out.surfaceVelocity.y, 0.0f);
    EXPECT_NEAR(out.velocity.x, 2.0f, 0.05f);
}

TEST(CharacterNetworkState, FlyingBitPlacedPerKind)
{
    CharacterNetworkState s = sample();
    s.parachuteFlying = true;
    for (uint32_t kind : {0u, 2u})
    {
        const Encoded e = write(s, nullptr, kind);
        s.parachuteFlying = false;
        const Encoded cleared = write(s, nullptr, kind);
        EXPECT_EQ(cleared.bits, e.bits) << kind;
        // Only the flying bit differs, and it is the record's last: reading the cleared record
        // with the other's bits but the last gives the same values.
        int differing = 0;
        for (size_t i = 0; i < e.bytes.size(); ++i)
            differing += __builtin_popcount(unsigned(e.bytes[i] ^ cleared.bytes[i]));
        EXPECT_EQ(differing, 1) << kind;
        {
            Encoded truncated = e;
            truncated.bits = e.bits - 1;
            BitStream stream;
            stream.attachForReading(truncated.bytes.data(), truncated.bits);
            CharacterNetworkState partial;
            readCharacterNetworkState(stream.reader(), partial, nullptr, kind, {});
            EXPECT_TRUE(stream.overflowed()) << kind;
        }
        s.parachuteFlying = true;
        CharacterNetworkState out;
        read(e, out, nullptr, kind);
        EXPECT_TRUE(out.parachuteFlying) << kind;
    }
    // Outside the parachute state kinds 1 and 3 send no flying bit and read it as false.
    s.characterState = 0;
    for (uint32_t kind : {1u, 3u})
    {
        CharacterNetworkState out;
        out.parachuteFlying = true;
        read(write(s, nullptr, kind), out, nullptr, kind);
        EXPECT_FALSE(out.parachuteFlying) << kind;
    }
    const Encoded none = write(s, nullptr, 4);
    EXPECT_EQ(none.bits, 0u);
}

namespace
{

struct ApplyFixture
{
    CharacterStatePoseInfo stand;
    OnGroundStateData onGround;
    ParachuteStateData parachute;
    std::vector<const CharacterStateData*> list;
    ScriptedHost host;
    CharacterStateSet set;
    CharacterStateContext context;

    ApplyFixture()
        : list(makeList()), set(list.data(), uint32_t(list.size())),
          context(set.manager(), CharacterStateType_OnGround, host)
    {
    }
    std::vector<const CharacterStateData*> makeList()
    {
        onGround.poseInfo = parachute.poseInfo = &stand;
        onGround.poseInfoCount = parachute.poseInfoCount = 1;
        return {&onGround, &parachute};
    }
};

} // namespace

TEST(CharacterNetworkState, ApplySetsContextAndHost)
{
    ApplyFixture f;
    CharacterNetworkState s = sample();
    s.currentPose = 0;
    s.targetPose = 0;
    applyCharacterNetworkState(s, f.context, Platform::Physics::CharacterInput{});
    EXPECT_EQ(f.context.stateType(), CharacterStateType_Parachute);
    EXPECT_EQ(f.host.pos[0], 10.5f);
    EXPECT_EQ(f.context.sprintPower, 0.5f);
    EXPECT_EQ(f.context.jumpStepCounter, 1);
    EXPECT_TRUE(f.context.parachuteFlying);
    EXPECT_FLOAT_EQ(f.context.parachuteOrientation[0][0], 1.0f);
}

TEST(CharacterNetworkState, ApplyIgnoresEmptySlotBadPoseAndInvalidFloats)
{
    ApplyFixture f;
    f.host.pos[0] = 4.0f;
    CharacterNetworkState s;
    s.characterState = 9; // no state there
    s.currentPose = 3;
    s.position.x = std::nanf("");
    s.sprintPower = INFINITY;
    applyCharacterNetworkState(s, f.context, Platform::Physics::CharacterInput{});
    EXPECT_EQ(f.context.stateType(), CharacterStateType_OnGround);
    EXPECT_EQ(f.host.current, 0);
    EXPECT_EQ(f.host.pos[0], 4.0f);
    EXPECT_EQ(f.context.sprintPower, 1.0f);
}

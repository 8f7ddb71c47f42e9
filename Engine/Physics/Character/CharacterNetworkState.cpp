// The character's replicated physics state; see CharacterNetworkState.h.
#include "Engine/Physics/Character/CharacterNetworkState.h"

#include "Engine/Core/Math/Quaternion.h"
#include "Engine/Core/Math/Scalar.h"
#include "Engine/Core/Stream/BitCodecs.h"

#include <cmath>
#include <cstdio>

namespace km
{
namespace
{

const uint32_t kDeltaWidths[] = {1, 3, 5, 7, 9, 11, 14};

Vec3 v3(const Vec4& v)
{
    return Vec3{v.x, v.y, v.z, 0.0f};
}
Vec4 v4(const Vec3& v)
{
    return Vec4{v.x, v.y, v.z, 0.0f};
}

bool sameXyz(const Vec4& a, const Vec4& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

int32_t clampPose(int32_t pose)
{
    return pose < 0 ? 0 : (pose > 2 ? 2 : pose);
}

float scaleOf(float value)
{
    return value < 1e-6f ? 1.0f : value;
}

float transitionScale(const CharacterNetworkScales& s, int32_t pose)
{
    return scaleOf(s.transitionTime[clampPose(pose)]);
}

uint32_t clampRange(uint32_t v, uint32_t max)
{
    return v > max ? max : v;
}

// Steps 4 to 6 of the delta form, shared with the recorded form.
void writeTail(BitStreamWriter& s, const CharacterNetworkState& st, const CharacterNetworkScales& k)
{
    s.writeUnitFloat(st.poseTransitionTime / transitionScale(k, st.currentPose), 32);
    s.writeUnitFloat(st.jumpDelayTimer / scaleOf(k.jumpDelay), 32);
    s.writeBool(st.contextFlag);
    s.writeUnitFloat(1.0f - st.sprintPower, 32);
    s.writeBool(st.sprinting);
    s.writeBool(st.sprintLocked);
    s.writeUnitFloat(st.jumpPenalty, 32);
    s.writeRangedUInt(clampRange(uint32_t(st.jumpStepCounter), 2), 0, 2);
    s.writeBool(st.justJumped);
    s.writeUnitFloat(st.unsupportedTime, 32);
    if (st.characterState == CharacterStateType_Parachute)
    {
        s.writeQuat(st.orientation, 32);
        s.writeUnitFloat(st.deployProgress, 32);
        s.writeBool(st.parachuteFlying);
    }
    if (st.characterState == CharacterStateType_Climbing)
    {
        s.writeFloat(st.climbValueA);
        s.writeFloat(st.climbValueB);
    }
}

void readTail(BitStreamReader& s, CharacterNetworkState& st, const CharacterNetworkScales& k)
{
    st.poseTransitionTime = s.readUnitFloat(32) * transitionScale(k, st.currentPose);
    st.jumpDelayTimer = s.readUnitFloat(32) * scaleOf(k.jumpDelay);
    st.contextFlag = s.readBool();
    st.sprintPower = 1.0f - s.readUnitFloat(32);
    st.sprinting = s.readBool();
    st.sprintLocked = s.readBool();
    st.jumpPenalty = s.readUnitFloat(32);
    st.jumpStepCounter = int32_t(s.readRangedUInt(0, 2));
    st.justJumped = s.readBool();
    st.unsupportedTime = s.readUnitFloat(32);
    if (st.characterState == CharacterStateType_Parachute)
    {
        st.orientation = s.readQuat(32);
        st.deployProgress = s.readUnitFloat(32);
        st.parachuteFlying = s.readBool();
    }
    else
        st.parachuteFlying = false;
    if (st.characterState == CharacterStateType_Climbing)
    {
        st.climbValueA = s.readFloat();
        st.climbValueB = s.readFloat();
    }
}

} // namespace

bool CharacterNetworkState::compareNetworkState(const CharacterNetworkState& o, bool& poseChanged,
                                                bool& stateChanged) const
{
    poseChanged = currentPose != o.currentPose || targetPose != o.targetPose;
    stateChanged = characterState != o.characterState;
    const bool quatDiffers = orientation.x != o.orientation.x || orientation.y != o.orientation.y ||
                             orientation.z != o.orientation.z || orientation.w != o.orientation.w;
    return quatDiffers || deployProgress != o.deployProgress ||
           parachuteFlying != o.parachuteFlying || !sameXyz(surfaceVelocity, o.surfaceVelocity) ||
           !sameXyz(velocity, o.velocity) || !sameXyz(surfaceNormal, o.surfaceNormal) ||
           poseChanged || poseTransitionTime != o.poseTransitionTime || stateChanged ||
           inWorld != o.inWorld || supportState != o.supportState ||
           distanceExcess != o.distanceExcess || jumpDelayTimer != o.jumpDelayTimer ||
           sprintPower != o.sprintPower || climbValueA != o.climbValueA ||
           climbValueB != o.climbValueB || climbValueC != o.climbValueC ||
           groundMaterial != o.groundMaterial || jumpPenalty != o.jumpPenalty ||
           jumpStepCounter != o.jumpStepCounter || unsupportedTime != o.unsupportedTime ||
           contextFlag != o.contextFlag || justJumped != o.justJumped || sprinting != o.sprinting ||
           sprintLocked != o.sprintLocked;
}

Vec4 blendEyePosition(const CharacterNetworkScales& scales, int32_t currentPose, int32_t targetPose,
                      float transitionTime)
{
    const Vec4& from = scales.eyePosition[clampPose(currentPose)];
    if (currentPose == targetPose)
        return from;
    const Vec4& to = scales.eyePosition[clampPose(targetPose)];
    const float pi = 3.1415927f;
    const float t = transitionTime / transitionScale(scales, currentPose);
    const float c = 0.5f * std::cos((1.0f - t) * pi + pi) + 0.5f;
    return Vec4{from.x + (to.x - from.x) * c, from.y + (to.y - from.y) * c,
                from.z + (to.z - from.z) * c, 0.0f};
}

void writeCharacterNetworkState(BitStreamWriter& s, const CharacterNetworkState& st,
                                const CharacterNetworkState* previous, uint32_t kind,
                                const CharacterNetworkScales& k)
{
    CharacterNetworkState defaults;
    switch (kind)
    {
    case 0:
        s.writeVec3Raw(v3(st.position));
        s.writeSparseVec3Raw(v3(st.surfaceVelocity));
        s.writeSparseVec3Raw(v3(st.velocity));
        s.writeSparseVec3Raw(v3(st.eyePosition));
        s.writeBool(st.inWorld);
        s.writeRangedUInt(clampRange(uint32_t(st.currentPose), 2), 0, 2);
        s.writeRangedUInt(clampRange(uint32_t(st.targetPose), 2), 0, 2);
        s.writeRangedUInt(clampRange(st.characterState, 10), 0, 10);
        s.writeFloat31(st.poseTransitionTime);
        s.writeFloat31(st.jumpDelayTimer);
        s.writeBool(st.contextFlag);
        s.writeFloat31(st.sprintPower);
        s.writeBool(st.sprinting);
        s.writeBool(st.sprintLocked);
        s.writeFloat31(st.jumpPenalty);
        s.writeRangedUInt(clampRange(uint32_t(st.jumpStepCounter), 2), 0, 2);
        s.writeBool(st.justJumped);
        s.writeFloat31(st.unsupportedTime);
        s.writeQuat(st.orientation, 32);
        s.writeUnitFloat(st.deployProgress, 32);
        s.writeBool(st.parachuteFlying);
        return;
    case 1:
    {
        const CharacterNetworkState& r = previous ? *previous : defaults;
        s.setPositionWidths(kDeltaWidths, 7);
        s.writePositionInFrame(v3(st.position), v3(r.position), 10);
        s.writePositionInFrame(v3(st.surfaceVelocity), v3(r.surfaceVelocity), 10);
        s.writePositionInFrame(v3(st.velocity), v3(r.velocity), 10);
        s.resetPositionWidths();
        // The vectors just sent do not count as a change of the rest.
        CharacterNetworkState rest = st;
        rest.velocity = r.velocity;
        rest.surfaceVelocity = r.surfaceVelocity;
        bool poseChanged = false, stateChanged = false;
        const bool changed = rest.compareNetworkState(r, poseChanged, stateChanged);
        s.writeBool(changed);
        if (!changed)
            return;
        s.writeBool(st.inWorld);
        s.writeBool(poseChanged);
        if (poseChanged)
        {
            s.writeRangedUInt(clampRange(uint32_t(st.currentPose), 2), 0, 2);
            s.writeRangedUInt(clampRange(uint32_t(st.targetPose), 2), 0, 2);
        }
        s.writeBool(stateChanged);
        if (stateChanged)
            s.writeRangedUInt(clampRange(st.characterState, 10), 0, 10);
        writeTail(s, st, k);
        return;
    }
    case 2:
    {
        if (!previous)
            defaults.position = v4(s.getReferencePoint());
        const CharacterNetworkState& r = previous ? *previous : defaults;
        s.writePositionInFrame(v3(st.position), v3(r.position), 7);
        const Vec4 relative{st.velocity.x - st.surfaceVelocity.x,
                            st.velocity.y - st.surfaceVelocity.y,
                            st.velocity.z - st.surfaceVelocity.z, 0.0f};
        s.writePositionInFrame(v3(relative), v3(r.velocity), 5);
        const bool normalChanged =
            unitVectorIndex(v3(st.surfaceNormal), 8) != unitVectorIndex(v3(r.surfaceNormal), 8);
        s.writeBool(normalChanged);
        if (normalChanged)
            s.writeUnitVector(v3(st.surfaceNormal), 8);
        s.writeRangedUInt(clampRange(st.supportState, 2), 0, 2);
        const float distance = st.distanceExcess < 10.0f ? st.distanceExcess : 10.0f;
        const bool distanceChanged = distance != r.distanceExcess;
        s.writeBool(distanceChanged);
        if (distanceChanged)
            s.writeUnitFloat(distance / 10.0f, 8);
        const bool groundChanged = st.groundMaterial != r.groundMaterial;
        const bool poseChanged = st.currentPose != r.currentPose || st.targetPose != r.targetPose;
        const bool stateChanged = st.characterState != r.characterState;
        const bool climb = (st.climbValueA != r.climbValueA || st.climbValueB != r.climbValueB) &&
                           st.characterState == CharacterStateType_Climbing;
        const bool group = groundChanged || poseChanged || stateChanged || climb;
        s.writeBool(group);
        if (group)
        {
            s.writeBool(groundChanged);
            if (groundChanged)
            {
                const bool wide = uint32_t(st.groundMaterial) >= 256;
                s.writeBool(wide);
                s.writeBits(uint32_t(st.groundMaterial) & (wide ? 0xFFFFu : 0xFFu), wide ? 16 : 8);
            }
            s.writeBool(poseChanged);
            if (poseChanged)
            {
                s.writeRangedUInt(clampRange(uint32_t(st.currentPose), 2), 0, 2);
                s.writeRangedUInt(clampRange(uint32_t(st.targetPose), 2), 0, 2);
            }
            s.writeBool(stateChanged);
            if (stateChanged)
                s.writeRangedUInt(clampRange(st.characterState, 10), 0, 10);
            s.writeBool(climb);
            if (climb)
            {
                s.writeFloat(st.climbValueA);
                s.writeFloat(st.climbValueB);
                s.writeFloat(-1.0f);
            }
        }
        s.writeBool(st.sprinting);
        s.writeBool(st.justJumped);
        if (st.characterState == CharacterStateType_Parachute)
        {
            s.writeQuat(st.orientation, 12);
            s.writeBool(st.parachuteFlying);
        }
        return;
    }
    case 3:
    {
        const CharacterNetworkState& r = previous ? *previous : defaults;
        BitStream scratch;
        scratch.setPositionWidths(kDeltaWidths, 7);
        const Vec4* values[3] = {&st.position, &st.surfaceVelocity, &st.velocity};
        const Vec4* refs[3] = {&r.position, &r.surfaceVelocity, &r.velocity};
        for (int i = 0; i < 3; ++i)
            s.writeVec3Raw(loopbackPositionInFrame(scratch, v3(*values[i]), v3(*refs[i]), 10));
        s.writeBool(st.inWorld);
        s.writeRangedUInt(clampRange(uint32_t(st.currentPose), 2), 0, 2);
        s.writeRangedUInt(clampRange(uint32_t(st.targetPose), 2), 0, 2);
        s.writeRangedUInt(clampRange(st.characterState, 10), 0, 10);
        writeTail(s, st, k);
        return;
    }
    default:
        return;
    }
}

void readCharacterNetworkState(BitStreamReader& s, CharacterNetworkState& out,
                               const CharacterNetworkState* previous, uint32_t kind,
                               const CharacterNetworkScales& k)
{
    CharacterNetworkState defaults;
    switch (kind)
    {
    case 0:
        out.position = v4(s.readVec3Raw());
        out.surfaceVelocity = v4(s.readSparseVec3Raw());
        out.velocity = v4(s.readSparseVec3Raw());
        out.eyePosition = v4(s.readSparseVec3Raw());
        out.inWorld = s.readBool();
        out.currentPose = int32_t(s.readRangedUInt(0, 2));
        out.targetPose = int32_t(s.readRangedUInt(0, 2));
        out.characterState = s.readRangedUInt(0, 10);
        out.poseTransitionTime = s.readFloat31();
        out.jumpDelayTimer = s.readFloat31();
        out.contextFlag = s.readBool();
        out.sprintPower = s.readFloat31();
        out.sprinting = s.readBool();
        out.sprintLocked = s.readBool();
        out.jumpPenalty = s.readFloat31();
        out.jumpStepCounter = int32_t(s.readRangedUInt(0, 2));
        out.justJumped = s.readBool();
        out.unsupportedTime = s.readFloat31();
        out.orientation = s.readQuat(32);
        out.deployProgress = s.readUnitFloat(32);
        out.parachuteFlying = s.readBool();
        return;
    case 1:
    {
        const CharacterNetworkState r = previous ? *previous : defaults;
        out = r;
        s.setPositionWidths(kDeltaWidths, 7);
        out.position = v4(s.readPositionInFrame(v3(r.position), 10));
        out.surfaceVelocity = v4(s.readPositionInFrame(v3(r.surfaceVelocity), 10));
        out.velocity = v4(s.readPositionInFrame(v3(r.velocity), 10));
        s.resetPositionWidths();
        if (s.readBool())
        {
            out.inWorld = s.readBool();
            if (s.readBool())
            {
                out.currentPose = int32_t(s.readRangedUInt(0, 2));
                out.targetPose = int32_t(s.readRangedUInt(0, 2));
            }
            if (s.readBool())
                out.characterState = s.readRangedUInt(0, 10);
            readTail(s, out, k);
        }
        out.eyePosition =
            blendEyePosition(k, out.currentPose, out.targetPose, out.poseTransitionTime);
        return;
    }
    case 2:
    {
        if (!previous)
            defaults.position = v4(s.getReferencePoint());
        const CharacterNetworkState r = previous ? *previous : defaults;
        out.position = v4(s.readPositionInFrame(v3(r.position), 7));
        out.velocity = v4(s.readPositionInFrame(v3(r.velocity), 5));
        out.surfaceVelocity = Vec4{};
        out.surfaceNormal = s.readBool() ? v4(s.readUnitVector(8)) : r.surfaceNormal;
        out.supportState = s.readRangedUInt(0, 2);
        out.distanceExcess = s.readBool() ? s.readUnitFloat(8) * 10.0f : r.distanceExcess;
        if (s.readBool())
        {
            if (s.readBool())
            {
                if (s.readBool())
                    out.groundMaterial = int32_t(int16_t(uint16_t(s.readBits(16))));
                else
                    out.groundMaterial = int32_t(s.readBits(8));
            }
            if (s.readBool())
            {
                out.currentPose = int32_t(s.readRangedUInt(0, 2));
                out.targetPose = int32_t(s.readRangedUInt(0, 2));
            }
            if (s.readBool())
                out.characterState = s.readRangedUInt(0, 10);
            if (s.readBool())
            {
                out.climbValueA = s.readFloat();
                out.climbValueB = s.readFloat();
                out.climbValueC = s.readFloat();
            }
        }
        out.sprinting = s.readBool();
        out.justJumped = s.readBool();
        if (out.characterState == CharacterStateType_Parachute)
        {
            out.orientation = s.readQuat(12);
            out.parachuteFlying = s.readBool();
        }
        return;
    }
    case 3:
    {
        const CharacterNetworkState r = previous ? *previous : defaults;
        out = r;
        out.position = v4(s.readVec3Raw());
        out.surfaceVelocity = v4(s.readVec3Raw());
        out.velocity = v4(s.readVec3Raw());
        out.inWorld = s.readBool();
        out.currentPose = int32_t(s.readRangedUInt(0, 2));
        out.targetPose = int32_t(s.readRangedUInt(0, 2));
        out.characterState = s.readRangedUInt(0, 10);
        readTail(s, out, k);
        return;
    }
    default:
        return;
    }
}

void applyCharacterNetworkState(const CharacterNetworkState& st, CharacterStateContext& context,
                                const Platform::Physics::CharacterInput& input)
{
    CharacterStateHost& host = *context.host;
    const auto finite3 = [](const Vec4& v)
    { return isValidFloat(v.x) && isValidFloat(v.y) && isValidFloat(v.z); };
    if (finite3(st.position))
    {
        const float p[3] = {st.position.x, st.position.y, st.position.z};
        host.setPosition(p);
    }
    else
        std::fprintf(stderr, "CharacterPhysicsEntity: invalid position in network state\n");
    if (st.currentPose >= 0 && st.currentPose < 3 && st.targetPose >= 0 && st.targetPose < 3)
    {
        host.setTargetPose(st.targetPose);
        host.requestPose(st.currentPose, true, true);
    }
    else
        std::fprintf(stderr, "CharacterPhysicsEntity: pose %d/%d in network state ignored\n",
                     st.currentPose, st.targetPose);
    Platform::Physics::CharacterOutput output;
    context.changeState(int32_t(st.characterState), input, output);
    const auto keep = [](float& field, float value)
    {
        if (isValidFloat(value))
            field = value;
    };
    keep(context.jumpDelayTimer, st.jumpDelayTimer);
    context.spareFlag = st.contextFlag;
    keep(context.sprintPower, st.sprintPower);
    context.sprinting = st.sprinting;
    context.sprintLocked = st.sprintLocked;
    keep(context.jumpPenalty, st.jumpPenalty);
    context.jumpStepCounter = st.jumpStepCounter;
    context.justJumped = st.justJumped;
    keep(context.unsupportedTime, st.unsupportedTime);
    const Quat& q = st.orientation;
    const float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (isValidFloat(n) && n > 0.0f)
    {
        const LinearTransform m = quatToRows(Quat{q.x, q.y, q.z, q.w});
        const Vec3* rows[3] = {&m.right, &m.up, &m.forward};
        for (int i = 0; i < 3; ++i)
        {
            context.parachuteOrientation[i][0] = rows[i]->x;
            context.parachuteOrientation[i][1] = rows[i]->y;
            context.parachuteOrientation[i][2] = rows[i]->z;
        }
        context.parachuteOrientation[3][0] = context.parachuteOrientation[3][1] =
            context.parachuteOrientation[3][2] = 0.0f;
    }
    keep(context.deployProgress, st.deployProgress);
    context.parachuteFlying = st.parachuteFlying;
}

} // namespace km

// The character's movement states; see CharacterStates.h.
#include "Engine/Physics/Character/CharacterStates.h"

#include "Engine/Physics/Character/CharacterRules.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace km
{
namespace
{

using Platform::Physics::CharacterInput;
using Platform::Physics::CharacterOutput;
using Platform::Physics::CharacterSupportState;

constexpr float kDegToRad = 0.017453292f;

float dot(const float a[3], const float b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void cross(const float a[3], const float b[3], float out[3])
{
    const float x = a[1] * b[2] - a[2] * b[1];
    const float y = a[2] * b[0] - a[0] * b[2];
    const float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x, out[1] = y, out[2] = z;
}

void copy(const float a[3], float out[3])
{
    out[0] = a[0], out[1] = a[1], out[2] = a[2];
}

void addScaled(float out[3], const float a[3], float k)
{
    for (int i = 0; i < 3; ++i)
        out[i] += a[i] * k;
}

// Zero for a zero vector.
void normalize(float v[3])
{
    const float q = dot(v, v);
    if (q <= 0.0f)
    {
        v[0] = v[1] = v[2] = 0.0f;
        return;
    }
    float r = 1.0f / std::sqrt(q);
    r = r * (1.5f - 0.5f * q * r * r);
    for (int i = 0; i < 3; ++i)
        v[i] *= r;
}

CharacterStateContext& engineContext(Platform::Physics::CharacterContext& context)
{
    return static_cast<CharacterStateContext&>(context);
}

bool supported(const CharacterInput& in)
{
    return in.surfaceInfo.supportState == CharacterSupportState::Supported;
}

bool sliding(const CharacterInput& in)
{
    return in.surfaceInfo.supportState == CharacterSupportState::Sliding;
}

void addGravity(const CharacterInput& in, CharacterOutput& out, float scale = 1.0f)
{
    addScaled(out.velocity, in.characterGravity, in.dt * scale);
}

void landed(CharacterStateContext& context)
{
    if (context.listener)
        context.listener->landed();
}

// Row-vector rotations about one axis, as the parachute turns in its own frame.
void rotationX(float a, float m[3][3])
{
    const float c = std::cos(a), s = std::sin(a);
    const float r[3][3] = {{1, 0, 0}, {0, c, s}, {0, -s, c}};
    std::memcpy(m, r, sizeof(r));
}

void rotationY(float a, float m[3][3])
{
    const float c = std::cos(a), s = std::sin(a);
    const float r[3][3] = {{c, 0, -s}, {0, 1, 0}, {s, 0, c}};
    std::memcpy(m, r, sizeof(r));
}

void rotationZ(float a, float m[3][3])
{
    const float c = std::cos(a), s = std::sin(a);
    const float r[3][3] = {{c, s, 0}, {-s, c, 0}, {0, 0, 1}};
    std::memcpy(m, r, sizeof(r));
}

void multiply(const float a[3][3], const float b[3][3], float out[3][3])
{
    float r[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    std::memcpy(out, r, sizeof(r));
}

float clampAbs(float v, float limit)
{
    return v > limit ? limit : (v < -limit ? -limit : v);
}

float sign(float v)
{
    return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f);
}

} // namespace

// CharacterStateType is reflected with the character data.

const char* characterStateTypeName(int32_t value)
{
    const EnumTypeInfo& type = g_kmEnumType_CharacterStateType;
    for (uint32_t i = 0; i < type.valueCount(); ++i)
        if (type.values()[i].value == value)
            return type.values()[i].name;
    return "InvalidEnumValue";
}

bool parseCharacterStateType(const char* name, int32_t& out)
{
    if (!name)
        return false;
    const EnumValueData* v = g_kmEnumType_CharacterStateType.findValueByName(name, 0);
    if (!v)
        return false;
    out = v->value;
    return true;
}

void CharacterStateContext::step(const CharacterInput& input, const CharacterStepInput& stepInput,
                                 CharacterOutput& output)
{
    copy(input.velocity, output.velocity);
    extra = &stepInput;
    update(input, output);
}

bool CharacterStateContext::changeState(int32_t type, const CharacterInput& input,
                                        CharacterOutput& output)
{
    if (!manager().state(type))
    {
        std::fprintf(stderr, "CharacterPhysicsEntity: no state for type %d, state kept\n", type);
        return false;
    }
    return setState(type, input, output);
}

void applyMovementRequest(const CharacterMovementRequest& r, float out[3])
{
    // The local frame: x forward, y sideways (right of forward about up), z up.
    float side[3];
    cross(r.up, r.forward, side);
    float desired[3] = {r.surfaceVelocity[0], r.surfaceVelocity[1], r.surfaceVelocity[2]};
    addScaled(desired, r.forward, r.desired[0]);
    addScaled(desired, side, r.desired[1]);
    addScaled(desired, r.up, r.desired[2]);
    float change[3];
    for (int i = 0; i < 3; ++i)
        change[i] = (desired[i] - r.velocity[i]) * r.gain;
    const float q = dot(change, change);
    if (q > r.maxVelocityChange * r.maxVelocityChange)
        for (float& c : change)
            c *= r.maxVelocityChange / std::sqrt(q);
    for (int i = 0; i < 3; ++i)
        out[i] = r.velocity[i] + change[i];
}

CharacterState::CharacterState(const CharacterStateData& data) : m_data(data)
{
    for (uint32_t i = 0; i < data.poseInfoCount; ++i)
    {
        const CharacterStatePoseInfo& info = data.poseInfo[i];
        if (info.poseType >= 0 && info.poseType < 3)
            m_poseInfos[info.poseType] = &info;
        else
            std::fprintf(stderr, "CharacterState: pose info %u has pose type %d, ignored\n", i,
                         static_cast<int>(info.poseType));
    }
}

int32_t CharacterState::findNextPose(int32_t pose) const
{
    for (int32_t k = 1; k <= 2; ++k)
        if (hasPose((pose + k) % 3))
            return (pose + k) % 3;
    return -1;
}

int32_t CharacterState::findLowerPose(int32_t pose) const
{
    const int32_t top = pose == 0 ? 3 : pose;
    for (int32_t p = top - 1; p >= 0; --p)
        if (hasPose(p))
            return p;
    return -1;
}

void CharacterState::enterState(Platform::Physics::CharacterContext& base, int32_t previous,
                                const CharacterInput& input, CharacterOutput& output)
{
    CharacterStateContext& context = engineContext(base);
    CharacterStateHost& host = *context.host;
    if (hasPose(host.currentPose()))
        return;
    const int32_t next = findNextPose(host.currentPose());
    if (next >= 0 && host.requestPose(next, true, false))
    {
        host.setTargetPose(next);
        return;
    }
    // Back to where we came from, once: a state without a usable pose there stays put.
    if (context.enterDepth > 0)
        return;
    ++context.enterDepth;
    context.changeState(previous, input, output);
    --context.enterDepth;
}

void CharacterState::update(Platform::Physics::CharacterContext& base, const CharacterInput& input,
                            CharacterOutput& output)
{
    CharacterStateContext& context = engineContext(base);
    static const CharacterStepInput kNone;
    step(context, input, context.extra ? *context.extra : kNone, output);
}

void CharacterState::stepPose(CharacterStateHost& host, bool towardLower) const
{
    if (host.currentPose() != host.targetPose() && !towardLower)
        return;
    int32_t candidate;
    if (towardLower)
    {
        if (host.targetPose() == CharacterPoseType_Stand)
            return;
        candidate = findLowerPose(host.targetPose());
    }
    else
        candidate = findNextPose(host.currentPose());
    if (candidate < 0)
        return;
    if (host.fitsPoseAt(candidate))
        host.requestPose(candidate, false, towardLower);
}

void CharacterState::desiredPlanarVelocity(const CharacterStateHost& host,
                                           const CharacterStatePoseInfo& info, bool sprinting,
                                           const CharacterInput& input,
                                           const CharacterStepInput& extra, float forwardScale,
                                           float sideScale, float& f, float& s) const
{
    float b = info.velocity;
    if (sprinting)
        b = extra.sprintAmount * info.sprintMultiplier * info.velocity;
    f = input.inputUD * forwardScale;
    s = input.inputLR * sideScale;
    float h = std::sqrt(f * f + s * s);
    if (h > 1.0f)
    {
        f /= h, s /= h;
        h = 1.0f;
    }
    float m = 1.0f;
    if (h > 1e-6f)
    {
        const SpeedModifierData& k = info.speedModifier;
        const float kf = f > 0.0f ? k.forwardConstant : k.backwardConstant;
        const float ks = s > 0.0f ? k.rightConstant : k.leftConstant;
        m = std::sqrt((f * kf) * (f * kf) + (s * ks) * (s * ks)) / h;
    }
    if (h > 0.0f)
    {
        const float c = evaluateThrottleCurve(host.poseData(host.currentPose()), h) / h;
        f *= c, s *= c;
    }
    f = f * b * m * extra.speedScale;
    s = s * b * m * extra.speedScale;
}

float CharacterState::selectGain(const CharacterStatePoseInfo& info, bool sprinting, float f,
                                 float s)
{
    if (sprinting)
        return info.sprintGain;
    return f * f + s * s == 0.0f ? info.decelerationGain : info.accelerationGain;
}

bool CharacterState::desiredAndGain(CharacterStateContext& context, const CharacterInput& in,
                                    const CharacterStepInput& extra, float forwardScale,
                                    float sideScale, float& f, float& s, float& gain) const
{
    const CharacterStatePoseInfo* info = poseInfo(context.host->currentPose());
    f = s = 0.0f;
    gain = 1.0f;
    if (!info)
        return false;
    if (context.host->directDrive())
        f = in.inputUD, s = in.inputLR;
    else
        desiredPlanarVelocity(*context.host, *info, context.sprinting, in, extra, forwardScale,
                              sideScale, f, s);
    gain = selectGain(*info, context.sprinting, f, s);
    return true;
}

void CharacterState::fillMovementRequest(const CharacterInput& in, float f, float s, float gain,
                                         CharacterMovementRequest& r) const
{
    copy(in.forward, r.forward);
    copy(in.up, r.up);
    copy(in.surfaceInfo.surfaceNormal, r.surfaceNormal);
    copy(in.velocity, r.velocity);
    copy(in.surfaceInfo.surfaceVelocity, r.surfaceVelocity);
    r.desired[0] = f, r.desired[1] = s, r.desired[2] = 0.0f;
    r.gain = gain;
    r.maxVelocityChange = 100.0f;
}

void CharacterState::airControl(CharacterStateContext& context, const CharacterInput& in,
                                const CharacterStepInput& extra, CharacterOutput& out,
                                bool jumpPenalty) const
{
    float f, s, gain;
    desiredAndGain(context, in, extra, 1.0f, 1.0f, f, s, gain);
    if (jumpPenalty && context.jumpPenalty < 1.0f)
        f *= context.jumpPenalty;
    CharacterMovementRequest r;
    fillMovementRequest(in, f, s, gain, r);
    copy(in.up, r.surfaceNormal);
    applyMovementRequest(r, out.velocity);
    const float vertical = dot(out.velocity, in.up);
    addScaled(out.velocity, in.up, -vertical + dot(in.velocity, in.up));
    addGravity(in, out);
}

OnGroundState::OnGroundState(const OnGroundStateData& data)
    : CharacterState(data), m_groundHugging(data.groundHugging),
      m_limitDownwardVelocity(data.limitDownwardVelocity), m_jumpDelay(data.jumpDelay)
{
}

bool OnGroundState::tryJump(CharacterStateContext& context, const CharacterInput& in)
{
    CharacterStateHost& host = *context.host;
    if (host.currentPose() != CharacterPoseType_Stand || host.targetPose() != host.currentPose())
        return false;
    const bool delayed = m_jumpDelay != 0.0f;
    bool expired = false;
    if (delayed && context.jumpDelayTimer > 0.0f)
    {
        context.jumpDelayTimer -= in.dt;
        if (context.jumpDelayTimer <= 0.0f)
            context.jumpDelayTimer = 0.0f, expired = true;
    }
    if (!in.wantJump)
    {
        if (!expired)
            return false;
    }
    else if (delayed)
    {
        if (context.jumpDelayTimer == 0.0f)
        {
            if (context.listener)
                context.listener->jumpDelayStarted();
            context.jumpDelayTimer = m_jumpDelay;
        }
        if (!expired)
            return false;
    }
    context.sprintPower -= data().jumpStaminaPenalty;
    if (context.sprintPower < 0.0f)
        context.sprintPower = 0.0f;
    if (context.listener)
        context.listener->jumped();
    return true;
}

bool OnGroundState::wantsGravity(const CharacterStateHost& host, const float p[3],
                                 const CharacterInput& in) const
{
    if (in.inputLR != 0.0f || in.inputUD != 0.0f)
        return false;
    const CharacterPoseData* pose = host.poseData(host.currentPose());
    const int32_t count = host.contactCount();
    if (!pose || pose->m_collisionType == CharacterPoseCollisionType_Pencil)
    {
        float m = 10.0f;
        for (int32_t i = 0; i < count; ++i)
        {
            float c[3];
            host.contactPosition(i, c);
            const float d[3] = {c[0] - p[0], c[1] - p[1], c[2] - p[2]};
            m = std::fmin(m, dot(d, d));
        }
        return count == 0 || m > 0.035f;
    }
    const float r = host.physicalRadius();
    const float t = (1.0f - std::sin((90.0f - host.maxAscendAngle()) * 3.1415927f / 180.0f)) * r;
    int32_t below = 0;
    float sum = 0.0f;
    for (int32_t i = 0; i < count; ++i)
    {
        float c[3];
        host.contactPosition(i, c);
        const float height = c[1] - p[1];
        if (height < r)
            ++below, sum += height;
    }
    return below == 0 || sum / static_cast<float>(below) > t;
}

void OnGroundState::projectOntoGround(float output[3], const float vs[3], const float n[3],
                                      const float up[3])
{
    float a[3] = {output[0] - vs[0], output[1] - vs[1], output[2] - vs[2]};
    const float nUp = dot(n, up);
    // A normal across up has no ground plane to project onto.
    if (dot(a, up) <= 0.001f || nUp == 0.0f)
        return;
    const float length = std::sqrt(dot(a, a));
    const float unit[3] = {a[0] / length, a[1] / length, a[2] / length};
    float t[3];
    cross(n, unit, t);
    cross(t, up, t);
    for (int i = 0; i < 3; ++i)
        output[i] = t[i] * length / nUp + vs[i];
}

void OnGroundState::step(CharacterStateContext& context, const CharacterInput& in,
                         const CharacterStepInput& extra, CharacterOutput& out)
{
    CharacterStateHost& host = *context.host;
    if (context.justJumped)
    {
        context.justJumped = false;
        const float p = context.jumpPenalty - host.jumpPenaltyFactor();
        context.jumpPenalty = p < 0.0f ? 0.0f : (p > 1.0f ? 1.0f : p);
    }
    if (sliding(in))
        return (void)context.changeState(CharacterStateType_Sliding, in, out);
    if (extra.inWater)
        return (void)context.changeState(CharacterStateType_Swimming, in, out);
    if (tryJump(context, in))
    {
        if (context.jumpPenalty < 1.0f)
            out.velocity[0] *= context.jumpPenalty, out.velocity[2] *= context.jumpPenalty;
        return (void)context.changeState(CharacterStateType_Jumping, in, out);
    }
    if (in.atLadder && in.inputUD >= 0.0f)
        return (void)context.changeState(CharacterStateType_Climbing, in, out);

    float position[3];
    host.position(position);
    const bool isSupported = supported(in);
    context.unsupportedTime = isSupported ? 0.0f : std::fmin(context.unsupportedTime + in.dt, 1.0f);
    bool hit = false;
    float groundNormal[3] = {0.0f, 1.0f, 0.0f};
    int32_t material = -1;
    if (!isSupported)
    {
        const float from[3] = {position[0], position[1] + 0.05f, position[2]};
        const float to[3] = {position[0],
                             position[1] - data().allowedDistanceFromGround *
                                               (1.0f - context.unsupportedTime),
                             position[2]};
        hit = host.castGroundProbe(from, to, groundNormal, material);
        if (!hit)
        {
            if (m_groundHugging)
                addScaled(out.velocity, in.up, -dot(in.velocity, in.up));
            return (void)context.changeState(CharacterStateType_InAir, in, out);
        }
    }
    host.setGroundMaterial(hit ? material : host.groundMaterialBelow(in.up, position));

    float f, s, g;
    desiredAndGain(context, in, extra, 1.0f, 1.0f, f, s, g);
    if (context.jumpPenalty < 1.0f)
        f *= context.jumpPenalty, s *= context.jumpPenalty;
    float n[3];
    copy(hit ? groundNormal : in.surfaceInfo.surfaceNormal, n);

    if (g < 0.0f)
    {
        float a[3], b[3], c[3];
        cross(in.forward, in.up, a);
        normalize(a);
        cross(a, n, b);
        normalize(b);
        cross(b, n, c);
        normalize(c);
        const float j = dot(in.velocity, b), k = dot(in.velocity, c);
        const float df = f - j, ds = s - k;
        const float q = df * df + ds * ds;
        if (q > 1e-6f)
        {
            const float d = std::sqrt(q);
            f = j + in.dt * -g * df / d;
            s = k + in.dt * -g * ds / d;
            g = 1.0f;
            if (j * f + k * s < 0.0f)
                f = s = 0.0f;
        }
    }
    CharacterMovementRequest r;
    fillMovementRequest(in, f, s, g, r);
    copy(n, r.surfaceNormal);
    applyMovementRequest(r, out.velocity);
    if (hit || wantsGravity(host, position, in))
        addGravity(in, out);
    if (m_limitDownwardVelocity)
    {
        const float c = dot(out.velocity, in.up);
        if (c < 0.0f)
        {
            const float e = in.dt * dot(in.characterGravity, in.up);
            const float k = c - dot(in.velocity, in.up);
            if (e > k)
                addScaled(out.velocity, in.up, e - k);
        }
    }
    projectOntoGround(out.velocity, in.surfaceInfo.surfaceVelocity, n, in.up);
}

void JumpState::step(CharacterStateContext& context, const CharacterInput& in,
                     const CharacterStepInput& extra, CharacterOutput& out)
{
    (void)extra;
    float h = static_cast<const JumpStateData&>(m_data).jumpHeight;
    const CharacterStatePoseInfo* info = poseInfo(context.host->currentPose());
    if (context.sprinting && info && info->sprintMultiplier != 0.0f)
        h *= info->sprintMultiplier;
    const float g = std::sqrt(dot(in.characterGravity, in.characterGravity));
    const float j = std::sqrt(std::fabs(h) * 2.0f * g);
    const float rel[3] = {in.velocity[0] - in.surfaceInfo.surfaceVelocity[0],
                          in.velocity[1] - in.surfaceInfo.surfaceVelocity[1],
                          in.velocity[2] - in.surfaceInfo.surfaceVelocity[2]};
    const float u = dot(rel, in.up);
    if (j - in.dt * g > u)
    {
        copy(in.velocity, out.velocity);
        addScaled(out.velocity, in.up, j - u);
        addScaled(out.velocity, in.characterGravity, 0.5f * in.dt);
    }
    else
        addGravity(in, out);
    if (context.jumpStepCounter++ == 1)
    {
        context.jumpStepCounter = 0;
        context.justJumped = true;
        context.changeState(CharacterStateType_InAir, in, out);
    }
}

void InAirState::step(CharacterStateContext& context, const CharacterInput& in,
                      const CharacterStepInput& extra, CharacterOutput& out)
{
    if (supported(in))
    {
        context.changeState(CharacterStateType_OnGround, in, out);
        float position[3];
        context.host->position(position);
        context.host->setGroundMaterial(context.host->groundMaterialBelow(in.up, position));
        return landed(context);
    }
    if (sliding(in))
        return (void)context.changeState(CharacterStateType_Sliding, in, out);
    if (-static_cast<const InAirStateData&>(m_data).freeFallVelocity > in.velocity[1])
        return (void)context.changeState(CharacterStateType_Falling, in, out);
    if (in.atLadder)
        return (void)context.changeState(CharacterStateType_Climbing, in, out);
    if (extra.inWater)
        return (void)context.changeState(CharacterStateType_Swimming, in, out);
    airControl(context, in, extra, out, true);
}

void FallingState::step(CharacterStateContext& context, const CharacterInput& in,
                        const CharacterStepInput& extra, CharacterOutput& out)
{
    if (supported(in))
    {
        context.changeState(CharacterStateType_OnGround, in, out);
        return landed(context);
    }
    if (sliding(in))
        return (void)context.changeState(CharacterStateType_Sliding, in, out);
    if (extra.inWater)
        return (void)context.changeState(CharacterStateType_Swimming, in, out);
    if (extra.wantParachute)
        return (void)context.changeState(CharacterStateType_Parachute, in, out);
    airControl(context, in, extra, out, false);
}

void ParachuteState::step(CharacterStateContext& context, const CharacterInput& in,
                          const CharacterStepInput& extra, CharacterOutput& out)
{
    if (supported(in))
    {
        context.changeState(CharacterStateType_OnGround, in, out);
        landed(context);
        context.parachuteFlying = false;
        return;
    }
    if (sliding(in) || extra.inWater)
    {
        context.changeState(sliding(in) ? CharacterStateType_Sliding : CharacterStateType_Swimming,
                            in, out);
        context.parachuteFlying = false;
        return;
    }
    fly(context, in, out);
    context.parachuteFlying = true;
}

void ParachuteState::fly(CharacterStateContext& context, const CharacterInput& in,
                         CharacterOutput& out) const
{
    const ParachuteStateData& d = static_cast<const ParachuteStateData&>(m_data);
    float(&R)[4][3] = context.parachuteOrientation;
    if (!context.parachuteFlying)
    {
        const LinearTransform t =
            LinearTransform::fromDirection(Vec3{in.forward[0], in.forward[1], in.forward[2], 0});
        const Vec3* rows[3] = {&t.right, &t.up, &t.forward};
        for (int i = 0; i < 3; ++i)
            R[i][0] = rows[i]->x, R[i][1] = rows[i]->y, R[i][2] = rows[i]->z;
        context.deployProgress = 0.0f;
    }
    const float* v = in.velocity;
    const float aa = dot(R[0], R[0]);
    const float l[3] = {dot(v, R[0]) / aa, dot(v, R[1]) / aa, dot(v, R[2]) / aa};
    const float gravity = std::sqrt(dot(in.characterGravity, in.characterGravity));
    // A terminal velocity of 0 has no vertical drag rather than an infinite one.
    const float ky =
        d.terminalVelocity != 0.0f ? gravity / (d.terminalVelocity * d.terminalVelocity) : 0.0f;
    const float k[3] = {1.0f, ky, d.forwardDragCoefficient};
    float A[3];
    for (int i = 0; i < 3; ++i)
        A[i] = sign(l[i]) * l[i] * l[i] * k[i] * context.deployProgress;
    float D[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i)
        addScaled(D, R[i], in.dt * A[i]);
    const float bank = d.bankOffset * in.inputLR * 5.0f;
    const float lever = in.inputUD > 0.0f ? d.throttleOffset : d.brakeOffset;
    const float term[3] = {
        A[1] * (std::sin(d.angleOfAttack * 3.1415927f / 180.0f) + in.inputUD * lever) * 5.0f -
            A[2] * 5.0f,
        bank * 10.0f * A[2], A[0] * 5.0f - A[1] * bank};
    const float rate[3] = {clampAbs(in.dt * term[0], d.maxPitchVelocity * kDegToRad),
                           clampAbs(in.dt * term[1], d.maxRollVelocity * kDegToRad),
                           clampAbs(in.dt * term[2], d.maxYawVelocity * kDegToRad)};
    float rx[3][3], ry[3][3], rz[3][3], m[3][3], rot[3][3];
    rotationX(in.dt * rate[0], rx);
    rotationY(in.dt * rate[1], ry);
    rotationZ(in.dt * rate[2], rz);
    multiply(rx, ry, m);
    multiply(m, rz, m);
    std::memcpy(rot, R, sizeof(rot));
    multiply(m, rot, rot);
    std::memcpy(R, rot, sizeof(rot));
    const float dd = dot(D, D), vv = dot(v, v);
    if (dd > vv)
        for (float& c : D)
            c *= std::sqrt(vv / dd);
    for (int i = 0; i < 3; ++i)
        out.velocity[i] = v[i] - D[i];
    addGravity(in, out);
    context.deployProgress = std::fmin(
        context.deployProgress + (d.deployTime > 1e-6f ? in.dt / d.deployTime : 1.0f), 1.0f);
}

void ClimbingState::step(CharacterStateContext& context, const CharacterInput& in,
                         const CharacterStepInput& extra, CharacterOutput& out)
{
    CharacterStateHost& host = *context.host;
    const ClimbingStateData& d = data();
    if (!poseInfo(host.currentPose()))
        return;
    if (!in.atLadder && m_phase == 0)
    {
        context.changeState(CharacterStateType_InAir, in, out);
        return host.setClimbOffProgress(-1.0f);
    }
    const float* n = context.ladderNormal;
    if (extra.inWater)
    {
        addScaled(out.velocity, n, d.pushAwayVelocity);
        return (void)context.changeState(CharacterStateType_Swimming, in, out);
    }
    const void* ladder = m_phase != 0 ? m_ladder : context.ladder;
    float position[3], ladderPos[3] = {0, 0, 0};
    host.position(position);
    float toTop = 0.0f;
    if (ladder)
    {
        host.ladderPosition(ladder, ladderPos);
        const float height = position[1] - ladderPos[1] + d.climbHeightOffset;
        host.setClimbHeight(height);
        toTop = host.ladderTop(ladder) - height;
        host.setDistanceToLadderTop(toTop);
    }
    if (toTop < d.climbOffVerticalDistance && in.velocity[1] > 0.0f && m_phase == 0)
        m_phase = 1;
    else
        host.setClimbOffProgress(-1.0f);
    if (m_phase == 1)
        return climbOffVertical(context, in, out, toTop);
    if (m_phase == 2)
        return climbOffHorizontal(context, in, out);

    const float sigma = extra.inputValueB < -d.downAngleLimit * 3.1415927f / 180.0f ? -1.0f : 1.0f;
    float w[3];
    cross(n, in.up, w);
    cross(n, w, w);
    if (dot(w, w) > 1.1920929e-7f)
        normalize(w);
    if (supported(in) && in.inputUD < 0.0f)
    {
        addScaled(out.velocity, n, d.pushAwayVelocity);
        return (void)context.changeState(CharacterStateType_OnGround, in, out);
    }
    if (in.wantJump)
    {
        addScaled(out.velocity, n, d.pushAwayVelocity);
        return (void)context.changeState(CharacterStateType_InAir, in, out);
    }
    float f, s, g;
    desiredAndGain(context, in, extra, 1.0f, d.lateralInputScale, f, s, g);
    f *= sigma, s *= sigma;
    g = selectGain(*poseInfo(host.currentPose()), context.sprinting, f, s);
    CharacterMovementRequest r;
    fillMovementRequest(in, f, s, g, r);
    copy(w, r.forward);
    copy(n, r.up);
    copy(n, r.surfaceNormal);
    r.desired[2] = -d.attractionVelocity;
    applyMovementRequest(r, out.velocity);
}

void ClimbingState::climbOffVertical(CharacterStateContext& context, const CharacterInput& in,
                                     CharacterOutput& out, float toTop)
{
    const ClimbingStateData& d = data();
    CharacterStateHost& host = *context.host;
    float position[3];
    host.position(position);
    if (!m_started)
    {
        m_ladder = context.ladder;
        copy(position, m_startPosition);
        m_started = true;
    }
    if (toTop > 0.0f)
    {
        const float v = d.climbOffVerticalTime > 0.0f ? d.climbOffVerticalTime : 1.0f;
        position[1] += d.climbOffVerticalDistance * in.dt / v;
        host.setPosition(position);
    }
    else
        m_phase = 2;
    out.velocity[1] = 0.0f;
    host.setClimbOffProgress((d.climbOffVerticalDistance - toTop) /
                             (d.climbOffHorizontalDistance + d.climbOffVerticalDistance));
}

void ClimbingState::climbOffHorizontal(CharacterStateContext& context, const CharacterInput& in,
                                       CharacterOutput& out)
{
    const ClimbingStateData& d = data();
    CharacterStateHost& host = *context.host;
    float position[3];
    host.position(position);
    const float dx = position[0] - m_startPosition[0], dz = position[2] - m_startPosition[2];
    const float q = dx * dx + dz * dz;
    const float H = d.climbOffHorizontalDistance, V = d.climbOffVerticalDistance;
    const float time = d.climbOffHorizontalTime > 0.0f ? d.climbOffHorizontalTime : 1.0f;
    if (q > H * H)
    {
        m_phase = 0;
        m_started = false;
        m_ladder = nullptr;
        out.velocity[0] = dx / time, out.velocity[1] = 0.0f, out.velocity[2] = dz / time;
    }
    else if (m_ladder)
    {
        float axis[3];
        host.ladderAxisZ(m_ladder, axis);
        addScaled(position, axis, -(H * in.dt / time));
        host.setPosition(position);
    }
    host.setClimbOffProgress(std::fmin(std::sqrt(q) / (V + H) + V / (V + H), 1.0f));
}

void SwimmingState::step(CharacterStateContext& context, const CharacterInput& in,
                         const CharacterStepInput& extra, CharacterOutput& out)
{
    if (in.atLadder)
    {
        out.velocity[1] += 10.0f;
        return (void)context.changeState(CharacterStateType_Climbing, in, out);
    }
    float f, s, g;
    desiredAndGain(context, in, extra, 1.0f, 1.0f, f, s, g);
    CharacterMovementRequest r;
    fillMovementRequest(in, f, s, g, r);
    copy(in.up, r.surfaceNormal);
    applyMovementRequest(r, out.velocity);
    addScaled(out.velocity, in.up, -0.1f * dot(out.velocity, in.up));
    float position[3];
    context.host->position(position);
    if (in.dt > 0.0f)
        out.velocity[1] =
            (extra.waterSurfaceHeight -
             (static_cast<const SwimmingStateData&>(m_data).bodyUnderWater + position[1])) /
            in.dt;
    if (!extra.inWater && supported(in))
        context.changeState(CharacterStateType_OnGround, in, out);
}

void SlidingState::step(CharacterStateContext& context, const CharacterInput& in,
                        const CharacterStepInput& extra, CharacterOutput& out)
{
    const SlidingStateData& d = static_cast<const SlidingStateData&>(m_data);
    if (extra.inWater)
        return (void)context.changeState(CharacterStateType_Swimming, in, out);
    if (supported(in))
    {
        context.changeState(CharacterStateType_OnGround, in, out);
        return landed(context);
    }
    if (!sliding(in))
        return (void)context.changeState(CharacterStateType_InAir, in, out);
    float f, s, g;
    desiredAndGain(context, in, extra, d.horizontalInputScale, d.horizontalInputScale, f, s, g);
    CharacterMovementRequest r;
    fillMovementRequest(in, f, s, g, r);
    applyMovementRequest(r, out.velocity);
    const float* n = in.surfaceInfo.surfaceNormal;
    const float q = n[0] * n[0] + n[2] * n[2];
    // A flat normal has no slope to slide across: only gravity acts.
    if (q > 0.0f)
    {
        const float e[3] = {n[2] / std::sqrt(q), 0.0f, -n[0] / std::sqrt(q)};
        const float delta[3] = {out.velocity[0] - in.velocity[0], out.velocity[1] - in.velocity[1],
                                out.velocity[2] - in.velocity[2]};
        const float along = dot(e, delta);
        copy(in.velocity, out.velocity);
        addScaled(out.velocity, e, along);
    }
    else
        copy(in.velocity, out.velocity);
    addGravity(in, out, d.gravityScale);
}

void AnimationControlledState::step(CharacterStateContext& context, const CharacterInput& in,
                                    const CharacterStepInput& extra, CharacterOutput& out)
{
    if (extra.inWater)
        return (void)context.changeState(CharacterStateType_Swimming, in, out);
    copy(in.velocity, out.velocity);
    if (!supported(in))
        addGravity(in, out);
}

CharacterStateSet::CharacterStateSet(const CharacterStateData* const* states, uint32_t count)
{
    static_assert(sizeof(ClimbingState) <= kSlotSize && sizeof(OnGroundState) <= kSlotSize,
                  "state slot too small");
    for (uint32_t i = 0; i < count; ++i)
    {
        const CharacterStateData* d = states[i];
        if (!d)
            continue;
        int32_t type = -1;
        switch (d->kind)
        {
        case CharacterStateDataKind::OnGround:
            type = CharacterStateType_OnGround;
            break;
        case CharacterStateDataKind::Jump:
            type = CharacterStateType_Jumping;
            break;
        case CharacterStateDataKind::InAir:
            type = CharacterStateType_InAir;
            break;
        case CharacterStateDataKind::Climbing:
            type = CharacterStateType_Climbing;
            break;
        case CharacterStateDataKind::Falling:
            type = CharacterStateType_Falling;
            break;
        case CharacterStateDataKind::Parachute:
            type = CharacterStateType_Parachute;
            break;
        case CharacterStateDataKind::Swimming:
            type = CharacterStateType_Swimming;
            break;
        case CharacterStateDataKind::AnimationControlled:
            type = CharacterStateType_AnimationControlled;
            break;
        case CharacterStateDataKind::Sliding:
            type = CharacterStateType_Sliding;
            break;
        case CharacterStateDataKind::Base:
            break;
        }
        if (type < 0)
            continue;
        if (m_owned[type])
            m_owned[type]->~CharacterState();
        void* slot = m_storage[type];
        CharacterState* state = nullptr;
        switch (d->kind)
        {
        case CharacterStateDataKind::OnGround:
            state = new (slot) OnGroundState(*static_cast<const OnGroundStateData*>(d));
            m_jumpDelay = static_cast<const OnGroundStateData*>(d)->jumpDelay;
            break;
        case CharacterStateDataKind::Jump:
            state = new (slot) JumpState(*static_cast<const JumpStateData*>(d));
            break;
        case CharacterStateDataKind::InAir:
            state = new (slot) InAirState(*static_cast<const InAirStateData*>(d));
            break;
        case CharacterStateDataKind::Climbing:
            state = new (slot) ClimbingState(*static_cast<const ClimbingStateData*>(d));
            break;
        case CharacterStateDataKind::Falling:
            state = new (slot) FallingState(*static_cast<const FallingStateData*>(d));
            break;
        case CharacterStateDataKind::Parachute:
            state = new (slot) ParachuteState(*static_cast<const ParachuteStateData*>(d));
            break;
        case CharacterStateDataKind::Swimming:
            state = new (slot) SwimmingState(*static_cast<const SwimmingStateData*>(d));
            break;
        case CharacterStateDataKind::AnimationControlled:
            state = new (slot)
                AnimationControlledState(*static_cast<const AnimationControlledStateData*>(d));
            break;
        case CharacterStateDataKind::Sliding:
            state = new (slot) SlidingState(*static_cast<const SlidingStateData*>(d));
            break;
        case CharacterStateDataKind::Base:
            break;
        }
        m_owned[type] = state;
        m_manager.registerState(state);
    }
}

CharacterStateSet::~CharacterStateSet()
{
    for (CharacterState* state : m_owned)
        if (state)
            state->~CharacterState();
}

} // namespace km

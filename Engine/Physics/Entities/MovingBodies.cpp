// Rotation and linear moving bodies: midpoint integration of orientation and angular momentum,
// angular limits, end springs and bounces, and the four state kinds. Values read from a stream
// reach a body only through applyState, which refuses floats that are not valid.
#include "Engine/Physics/Entities/MovingBodies.h"

#include "Engine/Core/Math/Quaternion.h"
#include "Engine/Core/Math/Scalar.h"
#include "Engine/Core/Stream/BitRequantize.h"
#include "Engine/Core/Stream/BitStream.h"
#include "Engine/Physics/Data/PhysicsData.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

namespace km
{
namespace
{

constexpr float kPi = 3.1415927f;
constexpr double kTwoPi = 2.0 * 3.14159265358979323846;

bool validVec(const Vec4& v)
{
    return isValidFloat(v.x) && isValidFloat(v.y) && isValidFloat(v.z);
}

bool validQuat(const Quat& q)
{
    return isValidFloat(q.x) && isValidFloat(q.y) && isValidFloat(q.z) && isValidFloat(q.w);
}

bool sameQuat(const Quat& a, const Quat& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

bool sameVec(const Vec4& a, const Vec4& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

Vec4 sub(const Vec4& a, const Vec4& b)
{
    return Vec4{a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}

Vec4 add(const Vec4& a, const Vec4& b)
{
    return Vec4{a.x + b.x, a.y + b.y, a.z + b.z, 0.0f};
}

Vec3 toVec3(const Vec4& v)
{
    return Vec3{v.x, v.y, v.z, 0.0f};
}

Vec4 toVec4(const Vec3& v)
{
    return Vec4{v.x, v.y, v.z, 0.0f};
}

Quat quatFromVec4(const Vec4& v)
{
    return Quat{v.x, v.y, v.z, v.w};
}

Vec4 vec4FromQuat(const Quat& q)
{
    return Vec4{q.x, q.y, q.z, q.w};
}

bool isIdentity(const Quat& q)
{
    return q.x == 0.0f && q.y == 0.0f && q.z == 0.0f && q.w == 1.0f;
}

float inverseOf(float value)
{
    return value > 0.0f && isValidFloat(value) ? 1.0f / value : 0.0f;
}

// Rows r_k of the rotation of q: the body axes in the world. M = sum_k r_k d_k r_k^T.
void rotatedDiagonal(const Quat& q, const Vec4& d, Vec4 out[3])
{
    const LinearTransform rows = quatToRows(q);
    const Vec3* r[3] = {&rows.right, &rows.up, &rows.forward};
    const float dk[3] = {d.x, d.y, d.z};
    for (int i = 0; i < 3; ++i)
    {
        float m[3] = {0.0f, 0.0f, 0.0f};
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                m[j] += (&r[k]->x)[i] * dk[k] * (&r[k]->x)[j];
        out[i] = Vec4{m[0], m[1], m[2], 0.0f};
    }
}

Vec4 times(const Vec4 rows[3], const Vec4& v)
{
    auto dot = [&](const Vec4& r) { return r.x * v.x + r.y * v.y + r.z * v.z; };
    return Vec4{dot(rows[0]), dot(rows[1]), dot(rows[2]), 0.0f};
}

} // namespace

bool RotationBodyState::equals(const RotationBodyState& other) const
{
    return sameQuat(orientation, other.orientation) &&
           sameVec(angularMomentum, other.angularMomentum) &&
           sameVec(angularVelocity, other.angularVelocity) && sameVec(torque, other.torque);
}

float rotationAngleAbout(const Quat& q, const Vec4& axis)
{
    const double w = std::min(std::max(double(q.w), -1.0), 1.0);
    double c = 2.0 * std::acos(w);
    // The vector part on the far side of the axis turns the other way.
    const double side = double(q.x) * axis.x + double(q.y) * axis.y + double(q.z) * axis.z;
    if (side < 0.0)
        c = kTwoPi - c;
    if (c - double(kPi) - 1e-6 >= 0.0)
        c -= kTwoPi;
    return float(std::min(std::max(c, -double(kPi)), double(kPi)));
}

// ---- RotationBody ------------------------------------------------------------------------------

RotationBody::RotationBody(const RotationBodyData* data, const LinearTransform& transform,
                           uint32_t userWord)
    : m_data(data), m_userWord(userWord)
{
    int32_t axis = data != nullptr ? data->m_rotationAxis : -1;
    if (axis < -1 || axis > 2)
    {
        std::fprintf(stderr, "RotationBody: rotation axis %d is not -1, 0, 1 or 2; free body\n",
                     int(axis));
        axis = -1;
    }
    m_axisIndex = axis;
    const float inverseInertia = inverseOf(data != nullptr ? data->m_inertia : 1.0f);
    if (axis < 0)
        m_inverseBodyInertia = Vec4{inverseInertia, inverseInertia, inverseInertia, 0.0f};
    else
    {
        float* a = &m_axis.x;
        a[axis] = 1.0f;
        float* inv = &m_inverseBodyInertia.x;
        inv[0] = inv[1] = inv[2] = 1.0f;
        inv[axis] = inverseInertia;
    }
    const float s = std::sin(0.5f);
    m_signReference = Vec4{m_axis.x * s, m_axis.y * s, m_axis.z * s, std::cos(0.5f)};
    m_inverseMass = inverseOf(data != nullptr ? data->m_mass : 1.0f);
    m_baseOrientation = Quat::fromMatrix(transform);
    setIntegrationState(m_orientation, m_momentum);
    refreshWorldOrientation();
}

RotationBodyState* RotationBody::constructState(void* memory, uint32_t* sizeOut)
{
    if (sizeOut != nullptr)
        *sizeOut = sizeof(RotationBodyState);
    return memory != nullptr ? new (memory) RotationBodyState() : nullptr;
}

RotationBodyState* RotationBody::allocateState()
{
    return new RotationBodyState();
}

float RotationBody::axisComponent(const Vec4& v) const
{
    return m_axisIndex >= 0 ? (&v.x)[m_axisIndex] : 0.0f;
}

Quat RotationBody::quatForAngle(float angle) const
{
    const float s = std::sin(angle * 0.5f);
    return Quat{m_axis.x * s, m_axis.y * s, m_axis.z * s, std::cos(angle * 0.5f)};
}

void RotationBody::setIntegrationState(const Quat& q, const Vec4& momentum)
{
    const double length =
        std::sqrt(double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z + double(q.w) * q.w);
    if (length > 0.0 && std::isfinite(length))
        m_orientation = Quat{float(q.x / length), float(q.y / length), float(q.z / length),
                             float(q.w / length)};
    else
        m_orientation = Quat{0.0f, 0.0f, 0.0f, 1.0f};
    m_momentum = momentum;
    rotatedDiagonal(m_orientation, m_inverseBodyInertia, m_inverseWorldInertia);
    m_velocity = times(m_inverseWorldInertia, m_momentum);
}

Vec4 RotationBody::inverseWorldInertiaTimes(const Vec4& v) const
{
    return times(m_inverseWorldInertia, v);
}

void RotationBody::applyState(const RotationBodyState& state)
{
    if (!validQuat(state.orientation) || !validVec(state.angularMomentum) ||
        !validVec(state.torque))
        return;
    m_torque = state.torque;
    setIntegrationState(state.orientation, state.angularMomentum);
    refreshWorldOrientation();
}

void RotationBody::captureState(RotationBodyState& state) const
{
    state.orientation = m_orientation;
    state.angularMomentum = m_momentum;
    state.angularVelocity = m_velocity;
    state.torque = m_torque;
    state.angle = getAngle();
}

void RotationBody::reset()
{
    m_torque = Vec4{};
    m_lastAngle = 0.0f;
    setIntegrationState(Quat{0.0f, 0.0f, 0.0f, 1.0f}, Vec4{});
    refreshWorldOrientation();
}

void RotationBody::refreshWorldOrientation()
{
    m_worldOrientation = quatHamilton(m_baseOrientation, m_orientation);
}

Quat RotationBody::worldQuatForAngle(float angle) const
{
    return quatHamilton(m_baseOrientation, quatForAngle(angle));
}

void RotationBody::setAngle(float angle)
{
    setIntegrationState(quatForAngle(angle), m_momentum);
    refreshWorldOrientation();
}

void RotationBody::setWorldOrientation(const Quat& world)
{
    if (!validQuat(world))
        return;
    const Quat p = quatHamilton(quatConjugate(m_baseOrientation), world);
    if (m_axisIndex < 0)
        setIntegrationState(p, m_momentum);
    else
        setIntegrationState(quatForAngle(rotationAngleAbout(p, m_axis)), m_momentum);
    refreshWorldOrientation();
}

void RotationBody::setAngularMomentum(const Vec4& momentum)
{
    if (validVec(momentum))
        setIntegrationState(m_orientation, momentum);
}

void RotationBody::setAngularVelocity(const Vec4& velocity)
{
    if (!validVec(velocity))
        return;
    const Vec4 inertia{inverseOf(m_inverseBodyInertia.x), inverseOf(m_inverseBodyInertia.y),
                       inverseOf(m_inverseBodyInertia.z), 0.0f};
    Vec4 worldInertia[3];
    rotatedDiagonal(m_orientation, inertia, worldInertia);
    setIntegrationState(m_orientation, times(worldInertia, velocity));
}

void RotationBody::addTorque(const Vec4& torque)
{
    if (validVec(torque))
        m_torque = add(m_torque, torque);
}

void RotationBody::getAngularLimits(const Vec4& a, const Vec4& b, const Vec4& c, float& minimum,
                                    float& maximum) const
{
    double lo = m_data != nullptr ? m_data->m_angularConstraintMin : 0.0;
    double hi = m_data != nullptr ? m_data->m_angularConstraintMax : 0.0;
    const ExtendedConstraintsData* ext =
        m_data != nullptr ? m_data->m_extendedConstraints.get() : nullptr;
    if (ext != nullptr && m_angleProvider != nullptr)
    {
        const double degrees = double(m_angleProvider->angleFor(a, b, c)) * 180.0 / double(kPi);
        const double d =
            std::fabs(degrees - ext->m_heading) - (double(ext->m_width) - ext->m_falloff) * 0.5;
        if (d <= 0.0)
        {
            lo = ext->m_angularConstraintMin;
            hi = ext->m_angularConstraintMax;
        }
        else if (d < ext->m_falloff)
        {
            const double t = d / ext->m_falloff;
            lo = (lo - ext->m_angularConstraintMin) * t + ext->m_angularConstraintMin;
            hi = (hi - ext->m_angularConstraintMax) * t + ext->m_angularConstraintMax;
        }
    }
    minimum = float(std::min(std::max(lo * double(kPi) / 180.0, -double(kPi)), 0.0));
    maximum = float(std::min(std::max(hi * double(kPi) / 180.0, 0.0), double(kPi)));
}

void RotationBody::step(float dt)
{
    if (m_data == nullptr)
        return;
    const RotationBodyData& d = *m_data;
    if (d.m_useAngularMomentumThreshold)
    {
        const float t = d.m_angularMomentumThreshold;
        m_momentum.x = std::min(std::max(m_momentum.x, -t), t);
        m_momentum.y = std::min(std::max(m_momentum.y, -t), t);
        m_momentum.z = std::min(std::max(m_momentum.z, -t), t);
    }
    if (d.m_useAngularMomentumDamping)
    {
        const float dot =
            m_torque.x * m_momentum.x + m_torque.y * m_momentum.y + m_torque.z * m_momentum.z;
        if (d.m_useAngularMomentumDampingDuringAcceleration || dot <= 0.0f)
        {
            const float k = d.m_angularMomentumDamping;
            m_momentum = Vec4{m_momentum.x * k, m_momentum.y * k, m_momentum.z * k, 0.0f};
        }
    }
    if (d.m_useAngularConstraint)
        m_lastAngle = getAngle();

    // Midpoint method on (q, L): dq = 0.5 (w, 0) (x) q, dL = torque.
    setIntegrationState(m_orientation, m_momentum);
    const Quat q0 = m_orientation;
    const Vec4 l0 = m_momentum;
    const float half = dt * 0.5f;
    Quat k1 = quatHamilton(Quat{m_velocity.x, m_velocity.y, m_velocity.z, 0.0f}, q0);
    k1 = Quat{k1.x * 0.5f, k1.y * 0.5f, k1.z * 0.5f, k1.w * 0.5f};
    setIntegrationState(
        Quat{q0.x + k1.x * half, q0.y + k1.y * half, q0.z + k1.z * half, q0.w + k1.w * half},
        Vec4{l0.x + m_torque.x * half, l0.y + m_torque.y * half, l0.z + m_torque.z * half, 0.0f});
    Quat k2 = quatHamilton(Quat{m_velocity.x, m_velocity.y, m_velocity.z, 0.0f}, m_orientation);
    k2 = Quat{k2.x * 0.5f, k2.y * 0.5f, k2.z * 0.5f, k2.w * 0.5f};
    setIntegrationState(
        Quat{q0.x + k2.x * dt, q0.y + k2.y * dt, q0.z + k2.z * dt, q0.w + k2.w * dt},
        Vec4{l0.x + m_torque.x * dt, l0.y + m_torque.y * dt, l0.z + m_torque.z * dt, 0.0f});
    m_torque = Vec4{};

    if (d.m_useAngularConstraint)
    {
        const float angle = getAngle();
        if (angle != m_lastAngle)
        {
            float lo = 0.0f;
            float hi = 0.0f;
            getAngularLimits(Vec4{}, Vec4{}, Vec4{}, lo, hi);
            const float limited = angle < lo ? lo : (angle > hi ? hi : angle);
            if (limited != angle)
            {
                // Stopped at the limit: no momentum is left to carry it on.
                m_momentum = Vec4{};
                setAngle(limited);
            }
        }
    }
    refreshWorldOrientation();
}

void RotationBody::writeState(BitStreamWriter& writer, const RotationBodyState& state,
                              const RotationBodyState* reference, uint32_t kind) const
{
    const RotationBodyState defaults;
    const RotationBodyState& ref = reference != nullptr ? *reference : defaults;
    const bool axisBody = m_axisIndex >= 0;
    switch (kind)
    {
    case 0:
        writer.writeVec4Raw(vec4FromQuat(state.orientation));
        writer.writeSparseVec3Raw(toVec3(state.angularMomentum));
        writer.writeSparseVec3Raw(toVec3(state.torque));
        break;
    case 1:
        if (!axisBody)
        {
            writer.writeQuatDelta(state.orientation, ref.orientation, 32);
            writer.writeSparseVec3Raw(toVec3(sub(state.angularMomentum, ref.angularMomentum)));
        }
        else
        {
            const bool turned = !sameQuat(state.orientation, ref.orientation);
            writer.writeBool(turned);
            if (turned)
                writer.writeSignedScaledFloat(rotationAngleAbout(state.orientation, m_axis), 16,
                                              kPi);
            const float momentum = axisComponent(state.angularMomentum);
            const bool changed = momentum != axisComponent(ref.angularMomentum);
            writer.writeBool(changed);
            if (changed)
                writer.writeFloat(momentum);
        }
        writer.writeSparseVec3Raw(toVec3(sub(state.torque, ref.torque)));
        break;
    case 2:
        if (!axisBody)
        {
            writer.writeQuatAdaptive(state.orientation, 32);
            writer.writeSparseVec3Raw(toVec3(state.angularMomentum));
        }
        else
        {
            // At rest on its base the orientation relative to it is the identity.
            const bool turned = !isIdentity(state.orientation);
            writer.writeBool(turned);
            if (turned)
                writer.writeSignedScaledFloat(rotationAngleAbout(state.orientation, m_axis), 8,
                                              kPi);
            const float momentum = axisComponent(state.angularMomentum);
            writer.writeBool(momentum != 0.0f);
            if (momentum != 0.0f)
                writer.writeFloat(momentum);
        }
        writer.writeSparseVec3Raw(toVec3(state.torque));
        break;
    case 3:
        if (!axisBody)
        {
            const Quat q = roundTripQuatDelta(state.orientation, ref.orientation, 32);
            writer.writeVec4Raw(vec4FromQuat(q));
            writer.writeVec3Raw(toVec3(state.angularMomentum));
        }
        else
        {
            const bool turned = !isIdentity(state.orientation);
            writer.writeBool(turned);
            if (turned)
                writer.writeSignedScaledFloat(rotationAngleAbout(state.orientation, m_axis), 16,
                                              kPi);
            writer.writeFloat(axisComponent(state.angularMomentum));
        }
        writer.writeVec3Raw(toVec3(state.torque));
        break;
    default:
        break;
    }
}

bool RotationBody::readState(BitStreamReader& reader, RotationBodyState& state,
                             const RotationBodyState* reference, uint32_t kind) const
{
    const RotationBodyState defaults;
    const RotationBodyState& ref = reference != nullptr ? *reference : defaults;
    const bool axisBody = m_axisIndex >= 0;
    auto setAxisMomentum = [&](float value)
    {
        Vec4 l{};
        (&l.x)[m_axisIndex] = value;
        state.angularMomentum = l;
    };
    switch (kind)
    {
    case 0:
        state.orientation = quatFromVec4(reader.readVec4Raw());
        state.angularMomentum = toVec4(reader.readSparseVec3Raw());
        state.torque = toVec4(reader.readSparseVec3Raw());
        break;
    case 1:
        state.orientation = ref.orientation;
        state.angularMomentum = ref.angularMomentum;
        state.angularVelocity = ref.angularVelocity;
        state.torque = ref.torque;
        state.angle = ref.angle;
        if (!axisBody)
        {
            state.orientation = reader.readQuatDelta(ref.orientation, 32);
            state.angularMomentum = add(ref.angularMomentum, toVec4(reader.readSparseVec3Raw()));
        }
        else
        {
            if (reader.readBool())
                state.orientation = quatForAngle(reader.readSignedScaledFloat(16, kPi));
            if (reader.readBool())
                (&state.angularMomentum.x)[m_axisIndex] = reader.readFloat();
        }
        state.torque = add(ref.torque, toVec4(reader.readSparseVec3Raw()));
        break;
    case 2:
        if (!axisBody)
        {
            // The same codec as the writer's: the adaptive quaternion, no reference.
            state.orientation = reader.readQuatAdaptive(32);
            state.angularMomentum = toVec4(reader.readSparseVec3Raw());
        }
        else
        {
            state.orientation = Quat{0.0f, 0.0f, 0.0f, 1.0f};
            if (reader.readBool())
                state.orientation = quatForAngle(reader.readSignedScaledFloat(8, kPi));
            setAxisMomentum(reader.readBool() ? reader.readFloat() : 0.0f);
        }
        state.torque = toVec4(reader.readSparseVec3Raw());
        break;
    case 3:
        if (!axisBody)
        {
            state.orientation = quatFromVec4(reader.readVec4Raw());
            state.angularMomentum = toVec4(reader.readVec3Raw());
        }
        else
        {
            state.orientation = Quat{0.0f, 0.0f, 0.0f, 1.0f};
            if (reader.readBool())
                state.orientation = quatForAngle(reader.readSignedScaledFloat(16, kPi));
            setAxisMomentum(reader.readFloat());
        }
        state.torque = toVec4(reader.readVec3Raw());
        break;
    default:
        break;
    }
    return !reader.overflowed();
}

// ---- LinearMovingBody --------------------------------------------------------------------------

LinearMovingBody::LinearMovingBody(const LinearMovingBodyData* data,
                                   const LinearTransform& transform, uint32_t userWord)
    : m_data(data), m_transform(transform), m_base(transform), m_userWord(userWord)
{
}

LinearMovingBodyState* LinearMovingBody::constructState(void* memory, uint32_t* sizeOut)
{
    if (sizeOut != nullptr)
        *sizeOut = sizeof(LinearMovingBodyState);
    return memory != nullptr ? new (memory) LinearMovingBodyState() : nullptr;
}

LinearMovingBodyState* LinearMovingBody::allocateState()
{
    return new LinearMovingBodyState();
}

void LinearMovingBody::applyState(const LinearMovingBodyState& state)
{
    if (!isValidFloat(state.position) || !isValidFloat(state.velocity))
        return;
    m_velocity = state.velocity;
    setPosition(state.position);
}

void LinearMovingBody::captureState(LinearMovingBodyState& state) const
{
    state.position = m_position;
    state.velocity = m_velocity;
}

void LinearMovingBody::writeState(BitStreamWriter& writer, const LinearMovingBodyState& state,
                                  const LinearMovingBodyState* reference, uint32_t kind) const
{
    if (kind == 1)
    {
        const LinearMovingBodyState defaults;
        const bool changed = !state.equals(reference != nullptr ? *reference : defaults);
        writer.writeBool(changed);
        if (!changed)
            return;
    }
    else if (kind > 3)
        return;
    writer.writeFloat(state.position);
    writer.writeFloat(state.velocity);
}

bool LinearMovingBody::readState(BitStreamReader& reader, LinearMovingBodyState& state,
                                 const LinearMovingBodyState* reference, uint32_t kind) const
{
    if (kind == 1)
    {
        const LinearMovingBodyState defaults;
        const LinearMovingBodyState& ref = reference != nullptr ? *reference : defaults;
        state.position = ref.position;
        state.velocity = ref.velocity;
        if (!reader.readBool())
            return !reader.overflowed();
    }
    else if (kind > 3)
        return !reader.overflowed();
    state.position = reader.readFloat();
    state.velocity = reader.readFloat();
    return !reader.overflowed();
}

void LinearMovingBody::setPosition(float x)
{
    m_position = x;
    updateTransform();
}

void LinearMovingBody::updateTransform()
{
    const Vec3 axis = m_data != nullptr ? m_data->m_axis : Vec3{};
    m_transform = m_base;
    m_transform.trans.x = m_base.trans.x + axis.x * m_position;
    m_transform.trans.y = m_base.trans.y + axis.y * m_position;
    m_transform.trans.z = m_base.trans.z + axis.z * m_position;
}

void LinearMovingBody::step(float dt)
{
    if (m_data == nullptr)
        return;
    const EndPointData* ends[2] = {&m_data->m_start, &m_data->m_end};
    double acceleration = 0.0;
    for (const EndPointData* e : ends)
    {
        const double distance = std::fabs(double(m_position) - e->m_pos);
        if (distance < e->m_springLength)
            acceleration += distance / e->m_springLength * e->m_springAcceleration;
    }
    double v = double(m_velocity) + acceleration * dt;
    double x = double(m_position) + v * dt;
    const EndPointData* crossed = nullptr;
    const EndPointData* high = m_data->m_start.m_pos >= m_data->m_end.m_pos ? ends[0] : ends[1];
    const EndPointData* low = high == ends[0] ? ends[1] : ends[0];
    if (x > high->m_pos)
        crossed = high;
    else if (x < low->m_pos)
        crossed = low;
    if (crossed != nullptr && v != 0.0)
    {
        const double hit = (double(crossed->m_pos) - m_position) / v;
        const double bounced = -(1.0 - double(crossed->m_endDamping)) * v;
        x = double(crossed->m_pos) + bounced * (double(dt) - hit);
        v = bounced;
    }
    m_velocity = float(v);
    setPosition(float(x));
}

} // namespace km

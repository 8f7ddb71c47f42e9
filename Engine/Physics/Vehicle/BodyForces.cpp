// Motion damping and aerodynamic drag on the vehicle's body, and the aero drag state codec.
#include "Engine/Physics/Vehicle/BodyForces.h"

#include "Engine/Core/Math/Scalar.h"
#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Stream/BitStream.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace km
{
namespace
{

double dot3(const Vec3& a, const Vec4& b)
{
    return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}

// v minus, for each body axis, factor x the projection of v on that axis.
Vec4 dampAlongAxes(const Vec4& v, const LinearTransform& t, const double factors[3])
{
    const Vec3* rows[3] = {&t.right, &t.up, &t.forward};
    double out[3] = {v.x, v.y, v.z};
    for (int i = 0; i < 3; ++i)
    {
        const Vec3& r = *rows[i];
        const double lengthSq = double(r.x) * r.x + double(r.y) * r.y + double(r.z) * r.z;
        if (!(lengthSq > 0.0))
            continue;
        const double p = factors[i] * dot3(r, v) / lengthSq;
        out[0] -= p * r.x;
        out[1] -= p * r.y;
        out[2] -= p * r.z;
    }
    return Vec4{float(out[0]), float(out[1]), float(out[2]), v.w};
}

bool isValidVector(const Vec4& v)
{
    return isValidFloat(v.x) && isValidFloat(v.y) && isValidFloat(v.z);
}

Vec4 toVec4(const Vec3& v)
{
    return Vec4{v.x, v.y, v.z, 0.0f};
}

Vec3 toVec3(const Vec4& v)
{
    return Vec3{v.x, v.y, v.z, 0.0f};
}

bool differs(const Vec4& a, const Vec4& b)
{
    return a.x != b.x || a.y != b.y || a.z != b.z;
}

} // namespace

void MotionDampingComponent::update(float dt)
{
    if (m_data == nullptr || m_owner == nullptr || m_owner->skipsMotionDamping())
        return;
    VehicleBody* body = m_owner->getBody();
    if (body == nullptr || body->isStaticOrInactive())
        return;
    const MotionDampingData& d = *m_data;
    const LinearTransform t = body->getTransform();
    const double k = -10.0 * double(dt);
    const double angular[3] = {1.0 - std::exp(k * d.Pitch), 1.0 - std::exp(k * d.Yaw),
                               1.0 - std::exp(k * d.Roll)};
    const double linear[3] = {1.0 - std::exp(k * d.Linear * d.LinearModifier.x),
                              1.0 - std::exp(k * d.Linear * d.LinearModifier.y),
                              1.0 - std::exp(k * d.Linear * d.LinearModifier.z)};
    const Vec4 w = dampAlongAxes(body->getAngularVelocity(), t, angular);
    if (isValidVector(w))
        body->setAngularVelocity(w);
    const Vec4 v = dampAlongAxes(body->getLinearVelocity(), t, linear);
    if (isValidVector(v))
        body->setLinearVelocity(v);
}

AeroDragComponent::AeroDragComponent(const AeroDynamicPhysicsData* data, VehicleBodyOwner* owner)
    : m_data(data), m_owner(owner)
{
}

void AeroDragComponent::setDragOverride(const Vec4& v)
{
    m_overrides.overrideDrag = 1;
    m_overrides.dragOverride = v;
}

void AeroDragComponent::setOffsetYZOverride(const Vec4& v)
{
    m_overrides.overrideOffsetYZ = 1;
    m_overrides.offsetYZOverride = v;
}

void AeroDragComponent::setOffsetXZOverride(const Vec4& v)
{
    m_overrides.overrideOffsetXZ = 1;
    m_overrides.offsetXZOverride = v;
}

void AeroDragComponent::setOffsetXYOverride(const Vec4& v)
{
    m_overrides.overrideOffsetXY = 1;
    m_overrides.offsetXYOverride = v;
}

void AeroDragComponent::clearOverrides()
{
    m_overrides.overrideDrag = 0;
    m_overrides.overrideOffsetYZ = 0;
    m_overrides.overrideOffsetXZ = 0;
    m_overrides.overrideOffsetXY = 0;
}

void AeroDragComponent::update(float dt, const VehicleInputFilter* input)
{
    (void)input;
    if (m_data == nullptr || m_owner == nullptr || !(dt > 0.0f))
        return;
    VehicleBody* body = m_owner->getBody();
    if (body == nullptr || body->isStaticOrInactive())
        return;
    const AeroDragState& o = m_overrides;
    const Vec4 drag = o.overrideDrag ? o.dragOverride : toVec4(m_data->BodyDrag);
    const Vec4 offsets[3] = {
        o.overrideOffsetYZ ? o.offsetYZOverride : toVec4(m_data->BodyDragOffsetYZ),
        o.overrideOffsetXZ ? o.offsetXZOverride : toVec4(m_data->BodyDragOffsetXZ),
        o.overrideOffsetXY ? o.offsetXYOverride : toVec4(m_data->BodyDragOffsetXY)};
    const float coefficients[3] = {drag.x, drag.y, drag.z};
    const LinearTransform t = body->getTransform();
    const Vec3* rows[3] = {&t.right, &t.up, &t.forward};
    const Vec4 v = body->getLinearVelocity();
    const double mass = body->getMass();
    const Vec4 centre = m_owner->getCenterOffset();
    for (int i = 0; i < 3; ++i)
    {
        const Vec3& axis = *rows[i];
        const double along = dot3(axis, v);
        const double h = -along;
        const double s = h > 0.0 ? 1.0 : (h < 0.0 ? -1.0 : 0.0);
        const double limit = std::fabs(mass * along) / double(dt);
        const double magnitude = std::min(double(coefficients[i]) * mass * h * h, limit) * s;
        const Vec4 local{offsets[i].x + centre.x, offsets[i].y + centre.y, offsets[i].z + centre.z,
                         0.0f};
        const Vec4 point{float(double(local.x) * t.right.x + double(local.y) * t.up.x +
                               double(local.z) * t.forward.x + t.trans.x),
                         float(double(local.x) * t.right.y + double(local.y) * t.up.y +
                               double(local.z) * t.forward.y + t.trans.y),
                         float(double(local.x) * t.right.z + double(local.y) * t.up.z +
                               double(local.z) * t.forward.z + t.trans.z),
                         0.0f};
        const Vec4 force{float(magnitude * axis.x), float(magnitude * axis.y),
                         float(magnitude * axis.z), 0.0f};
        if (isValidVector(force) && isValidVector(point))
            body->applyForceAtPoint(dt, force, point);
    }
}

AeroDragState* AeroDragComponent::constructState(void* memory, uint32_t* sizeOut)
{
    if (sizeOut != nullptr)
        *sizeOut = sizeof(AeroDragState);
    return memory != nullptr ? new (memory) AeroDragState() : nullptr;
}

AeroDragState* AeroDragComponent::allocateState(Allocator& allocator)
{
    return constructState(allocator.alloc(sizeof(AeroDragState), alignof(AeroDragState)), nullptr);
}

void AeroDragComponent::restoreState(const AeroDragState& state)
{
    m_overrides.overrideDrag = state.overrideDrag ? 1 : 0;
    m_overrides.overrideOffsetYZ = state.overrideOffsetYZ ? 1 : 0;
    m_overrides.overrideOffsetXZ = state.overrideOffsetXZ ? 1 : 0;
    m_overrides.overrideOffsetXY = state.overrideOffsetXY ? 1 : 0;
    const Vec4* from[4] = {&state.dragOverride, &state.offsetYZOverride, &state.offsetXZOverride,
                           &state.offsetXYOverride};
    Vec4* to[4] = {&m_overrides.dragOverride, &m_overrides.offsetYZOverride,
                   &m_overrides.offsetXZOverride, &m_overrides.offsetXYOverride};
    for (int i = 0; i < 4; ++i)
        if (isValidVector(*from[i]))
            *to[i] = *from[i];
}

namespace
{

struct AeroPairs
{
    uint8_t* selectors[4];
    Vec4* vectors[4];
};

AeroPairs pairsOf(AeroDragState& s)
{
    return {{&s.overrideDrag, &s.overrideOffsetYZ, &s.overrideOffsetXZ, &s.overrideOffsetXY},
            {&s.dragOverride, &s.offsetYZOverride, &s.offsetXZOverride, &s.offsetXYOverride}};
}

} // namespace

void AeroDragComponent::writeState(BitStreamWriter& writer, const AeroDragState& state,
                                   const AeroDragState* baseline, uint32_t mode)
{
    if (mode != 0 && mode != 1)
        return;
    AeroDragState copy = state;
    AeroDragState empty;
    AeroDragState base = baseline != nullptr ? *baseline : empty;
    const AeroPairs p = pairsOf(copy);
    const AeroPairs b = pairsOf(base);
    for (int i = 0; i < 4; ++i)
    {
        const bool selected = *p.selectors[i] != 0;
        writer.writeBool(selected);
        if (mode == 0)
        {
            writer.writeSparseVec3Raw(toVec3(*p.vectors[i]));
            continue;
        }
        if (!selected)
            continue;
        const bool changed = differs(*p.vectors[i], *b.vectors[i]);
        writer.writeBool(changed);
        if (changed)
            writer.writePosition(toVec3(*p.vectors[i]), 8);
    }
}

bool AeroDragComponent::readState(BitStreamReader& reader, AeroDragState& state,
                                  const AeroDragState* baseline, uint32_t mode)
{
    (void)baseline;
    if (mode != 0 && mode != 1)
        return !reader.overflowed();
    const AeroPairs p = pairsOf(state);
    for (int i = 0; i < 4; ++i)
    {
        const bool selected = reader.readBool();
        *p.selectors[i] = selected ? 1 : 0;
        bool sent = mode == 0;
        if (mode == 1 && selected)
            sent = reader.readBool();
        if (!sent)
            continue;
        const Vec3 v = mode == 0 ? reader.readSparseVec3Raw() : reader.readPosition(8);
        const Vec4 value{v.x, v.y, v.z, 0.0f};
        if (isValidVector(value))
            *p.vectors[i] = value;
    }
    return !reader.overflowed();
}

} // namespace km

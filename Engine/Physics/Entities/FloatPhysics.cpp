// Float physics controllers and box buoyancy. Forces are collected as (force, point) records and
// torques, then applied to the entity over the step; stream values are checked before they can
// reach the body.
#include "Engine/Physics/Entities/FloatPhysics.h"

#include "Engine/Core/Math/Scalar.h"
#include "Engine/Core/Math/Transform.h"
#include "Engine/Core/Stream/BitStream.h"
#include "Engine/Physics/Data/PhysicsData.h"
#include "Engine/Physics/Entities/PhysicsEntity.h"
#include "Engine/Physics/World/HavokPhysicsManager.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace km
{
namespace
{

constexpr float kGravity = 9.82f;
constexpr float kWaterDensity = 1000.0f;
constexpr float kOutOfWaterFriction = 20.0f;

Vec4 toVec4(const Vec3& v)
{
    return Vec4{v.x, v.y, v.z, 0.0f};
}

// The intact fraction in whole thirds, as the replicated value carries it.
int32_t intactThirds(float intact)
{
    return int32_t(double(intact) * 3.0 + 1.0 / 6.0);
}

} // namespace

// ---- FloatPhysicsController --------------------------------------------------------------------

FloatPhysicsController::FloatPhysicsController(PhysicsEntity* entity) : m_entity(entity)
{
    if (m_entity != nullptr)
        m_savedFriction = m_entity->getFriction();
}

void FloatPhysicsController::setInWater(bool inWater)
{
    if (m_entity != nullptr)
    {
        if (!m_inWater && inWater)
            m_entity->setFriction(m_savedFriction);
        else if (m_inWater && !inWater)
        {
            m_savedFriction = m_entity->getFriction();
            m_entity->setFriction(kOutOfWaterFriction);
        }
    }
    m_inWater = inWater ? 1 : 0;
}

void FloatPhysicsController::applyAccumulatedForces(float dt)
{
    if (m_entity == nullptr)
        return;
    for (const FloatPointForce& f : m_pointForces)
    {
        const Vec4 impulse{f.force.x * dt, f.force.y * dt, f.force.z * dt, 0.0f};
        m_entity->applyPointImpulse(impulse, f.point);
    }
    if (m_torques.empty())
        return;
    // The kit takes no torques: each becomes the change of angular velocity it causes over dt
    // about the body's principal axes.
    const Vec4 inertia = m_entity->getInertiaDiagonal();
    Vec4 w = *m_entity->getAngularVelocity(false);
    for (const FloatTorque& t : m_torques)
    {
        if (inertia.x > 0.0f)
            w.x += t.torque.x * dt / inertia.x;
        if (inertia.y > 0.0f)
            w.y += t.torque.y * dt / inertia.y;
        if (inertia.z > 0.0f)
            w.z += t.torque.z * dt / inertia.z;
    }
    m_entity->setAngularVelocity(w);
}

void FloatPhysicsController::clearAccumulatedForces()
{
    m_pointForces.clear();
    m_torques.clear();
}

// ---- FloatPhysicsAction ------------------------------------------------------------------------

FloatPhysicsAction::FloatPhysicsAction(FloatPhysicsController* controller)
    : EntityBoundAction(controller != nullptr && controller->getEntity() != nullptr
                            ? controller->getEntity()->getRigidBody()
                            : nullptr,
                        0),
      m_controller(controller)
{
}

void FloatPhysicsAction::applyAction(Platform::Physics::Body& body, float dt)
{
    (void)body;
    if (m_controller != nullptr)
        m_controller->update(dt, 0);
}

// ---- Box buoyancy ------------------------------------------------------------------------------

SubmergedBox submergedBox(const AxisAlignedBox& box, const LinearTransform& transform, float level)
{
    Vec3 corners[8];
    double depth[8];
    double above = 0.0;
    double below = 0.0;
    for (uint32_t i = 0; i < 8; ++i)
    {
        corners[i] = transformPoint(box.getCorner(i), transform);
        depth[i] = double(corners[i].y) - level;
        if (depth[i] > 0.0)
            above += depth[i];
        else
            below -= depth[i];
    }
    const Vec3 localCentre{(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f,
                           (box.min.z + box.max.z) * 0.5f, 0.0f};
    const Vec4 centre = toVec4(transformPoint(localCentre, transform));
    if (below == 0.0)
        return SubmergedBox{0.0f, centre};
    if (above == 0.0)
        return SubmergedBox{1.0f, centre};
    double u[3] = {0, 0, 0};
    double l[3] = {0, 0, 0};
    for (uint32_t i = 0; i < 8; ++i)
    {
        const double p[3] = {corners[i].x, corners[i].y, corners[i].z};
        const double weight = depth[i] > 0.0 ? depth[i] / above : -depth[i] / below;
        double* sum = depth[i] > 0.0 ? u : l;
        for (int k = 0; k < 3; ++k)
            sum[k] += weight * p[k];
    }
    const double t = (double(level) - l[1]) / (u[1] - l[1]) * 0.5;
    const Vec4 c{float(l[0] + (u[0] - l[0]) * t), float(l[1] + (u[1] - l[1]) * t),
                 float(l[2] + (u[2] - l[2]) * t), 0.0f};
    return SubmergedBox{float(1.0 - above / (above + below)), c};
}

BoxFloatPhysics::BoxFloatPhysics(const FloatPhysicsData* data, PhysicsEntity* entity)
    : FloatPhysicsController(entity), m_data(data)
{
    if (m_entity == nullptr)
        return;
    m_manager = m_entity->getManager();
    if (m_manager != nullptr)
        m_manager->registerFloatController(m_entity, this);
    m_action = new FloatPhysicsAction(this);
    m_entity->getLocalBounds(&m_box);
}

BoxFloatPhysics::~BoxFloatPhysics()
{
    if (m_manager != nullptr)
        m_manager->unregisterFloatController(m_entity);
    if (m_action != nullptr)
    {
        m_action->setController(nullptr);
        m_action->removeReference();
    }
}

float BoxFloatPhysics::effectiveDensity() const
{
    const double thirds = double(intactThirds(m_intact)) / 3.0;
    const double density = m_data != nullptr ? m_data->m_density : 0.0;
    const double filled = m_data != nullptr ? m_data->m_filledDensity : 0.0;
    double rho = 1.0 - thirds + density;
    rho = std::max(rho, 0.01);
    rho = std::min(rho, filled);
    return float(rho);
}

void BoxFloatPhysics::leaveWater()
{
    setInWater(false);
    m_entity->setAngularDamping(m_savedAngularDamping);
}

void BoxFloatPhysics::update(float dt, uint32_t word)
{
    (void)word;
    if (m_entity == nullptr || m_data == nullptr)
        return;
    clearAccumulatedForces();
    const Vec4 position = m_entity->getPosition();
    const float query =
        m_waterSource != nullptr ? m_waterSource->waterHeightAt(position) : kNoWaterLevel;
    const float level =
        std::max(isValidFloat(query) ? query : kNoWaterLevel,
                 isValidFloat(m_waterLevelOverride) ? m_waterLevelOverride : kNoWaterLevel);
    m_waterLevelOverride = kNoWaterLevel;
    if (m_receiver != nullptr)
        m_receiver->setWaterLevel(level);

    const double hx = (double(m_box.max.x) - m_box.min.x) * 0.5;
    const double hy = (double(m_box.max.y) - m_box.min.y) * 0.5;
    const double hz = (double(m_box.max.z) - m_box.min.z) * 0.5;
    const double halfDiagonal = std::sqrt(hx * hx + hy * hy + hz * hz);
    if (double(position.y) - halfDiagonal > level)
    {
        leaveWater();
        return;
    }
    LinearTransform transform;
    m_entity->getTransform(&transform);
    const SubmergedBox sub = submergedBox(m_box, transform, level);
    const double ex = hx * 2.0, ey = hy * 2.0, ez = hz * 2.0;
    const double volume = ex * ey * ez;
    // A flat box displaces nothing: it cannot float.
    if (sub.fraction == 0.0f || !(volume > 0.0))
    {
        leaveWater();
        return;
    }
    const double f = sub.fraction;
    const double submerged = volume * f;
    const double rho = effectiveDensity();
    const double mass = m_entity->getMass();
    const double w = mass / (rho * kWaterDensity * volume);
    const double lift = submerged * kWaterDensity * kGravity * w;
    const Vec4 v = *m_entity->getLinearVelocity(false);
    const double verticalDamping = -double(v.y) * f * mass * 0.1 * 5.0;
    const double drag = std::sqrt(submerged) * kWaterDensity * rho;
    const Vec4 horizontal{float(-v.x * drag), 0.0f, float(-v.z * drag), 0.0f};
    const Vec4 omega = *m_entity->getAngularVelocity(false);
    const double m[3] = {std::max(ey, ez), std::max(ex, ez), std::max(ex, ey)};
    const double e[3] = {ex, ey, ez};
    const double om[3] = {omega.x, omega.y, omega.z};
    double torque[3];
    for (int i = 0; i < 3; ++i)
        torque[i] = -om[i] * (m[i] / 4.0) * (m[i] * e[i]) * f * kWaterDensity * rho * 0.2;

    m_savedAngularDamping = m_entity->getAngularDamping();
    m_entity->setAngularDamping(0.2f);
    m_pointForces.push_back(FloatPointForce{horizontal, sub.centre});
    m_pointForces.push_back(
        FloatPointForce{Vec4{0.0f, float(lift + verticalDamping), 0.0f, 0.0f}, sub.centre});
    m_torques.push_back(
        FloatTorque{Vec4{float(torque[0]), float(torque[1]), float(torque[2]), 0.0f}, Vec4{}});
    applyAccumulatedForces(dt);
    setInWater(true);
}

void BoxFloatPhysics::reduceIntact(float amount)
{
    m_intact = float(std::min(std::max(double(m_intact) - amount, 0.0), 1.0));
}

void BoxFloatPhysics::reduceIntactAt(int32_t column, int32_t row, float amount)
{
    // The box has no cells: any cell takes a ninth of the damage from the whole.
    (void)column;
    (void)row;
    m_intact = float(std::min(std::max(double(m_intact) - double(amount) / 9.0, 0.0), 1.0));
}

FloatPhysicsState* BoxFloatPhysics::constructState(void* memory, uint32_t* sizeOut) const
{
    if (sizeOut != nullptr)
        *sizeOut = sizeof(FloatPhysicsState);
    return memory != nullptr ? new (memory) FloatPhysicsState() : nullptr;
}

FloatPhysicsState* BoxFloatPhysics::allocateState() const
{
    return new FloatPhysicsState();
}

void BoxFloatPhysics::applyState(const FloatPhysicsState& state)
{
    // 4 carries no value; nothing outside 0-3 reaches the intact fraction.
    if (state.value >= 0 && state.value <= 3)
        m_intact = float(state.value) / 3.0f;
}

void BoxFloatPhysics::captureState(FloatPhysicsState& state) const
{
    state.value = intactThirds(m_intact);
}

void BoxFloatPhysics::writeState(BitStreamWriter& writer, const FloatPhysicsState& state) const
{
    const bool set = state.value != 4;
    writer.writeBool(set);
    if (set)
        writer.writeBits(uint32_t(state.value) & 3u, 2);
}

bool BoxFloatPhysics::readState(BitStreamReader& reader, FloatPhysicsState& state) const
{
    state.value = reader.readBool() ? int32_t(reader.readBits(2)) : 4;
    return !reader.overflowed();
}

} // namespace km

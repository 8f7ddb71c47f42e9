// A physics entity as the vehicle's body. A missing entity reads as a static body.
#include "Engine/Physics/Entities/VehicleBodyAdapter.h"

#include "Engine/Physics/Entities/PhysicsEntity.h"

namespace km
{

bool PhysicsEntityVehicleBody::isStaticOrInactive() const
{
    return m_entity == nullptr || m_entity->isStaticOrInactive();
}

float PhysicsEntityVehicleBody::getMass() const
{
    return m_entity != nullptr ? m_entity->getMass() : 0.0f;
}

LinearTransform PhysicsEntityVehicleBody::getTransform() const
{
    LinearTransform t = LinearTransform::identity();
    if (m_entity != nullptr)
        m_entity->getTransform(&t);
    return t;
}

Vec4 PhysicsEntityVehicleBody::getLinearVelocity() const
{
    return m_entity != nullptr ? *m_entity->getLinearVelocity(false) : Vec4{};
}

Vec4 PhysicsEntityVehicleBody::getAngularVelocity() const
{
    return m_entity != nullptr ? *m_entity->getAngularVelocity(false) : Vec4{};
}

void PhysicsEntityVehicleBody::setLinearVelocity(const Vec4& velocity)
{
    if (m_entity != nullptr)
        m_entity->setLinearVelocity(velocity);
}

void PhysicsEntityVehicleBody::setAngularVelocity(const Vec4& velocity)
{
    if (m_entity != nullptr)
        m_entity->setAngularVelocity(velocity);
}

void PhysicsEntityVehicleBody::applyForceAtPoint(float dt, const Vec4& force, const Vec4& point)
{
    if (m_entity == nullptr)
        return;
    m_entity->applyPointImpulse(Vec4{force.x * dt, force.y * dt, force.z * dt, 0.0f}, point);
}

} // namespace km

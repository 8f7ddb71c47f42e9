// The vehicle body seen through a physics entity: what the vehicle's body-force components read
// of and do to the body, answered by the entity over its kit body. Forces at a point become the
// impulse they give over the step, applied at the point.
#pragma once

#include "Engine/Physics/Vehicle/BodyForces.h"

namespace km
{

class PhysicsEntity;

class PhysicsEntityVehicleBody : public VehicleBody
{
public:
    explicit PhysicsEntityVehicleBody(PhysicsEntity* entity) : m_entity(entity) {}

    bool isStaticOrInactive() const override;
    float getMass() const override;
    LinearTransform getTransform() const override;
    Vec4 getLinearVelocity() const override;
    Vec4 getAngularVelocity() const override;
    void setLinearVelocity(const Vec4& velocity) override;
    void setAngularVelocity(const Vec4& velocity) override;
    void applyForceAtPoint(float dt, const Vec4& force, const Vec4& point) override;

    PhysicsEntity* entity() const { return m_entity; }

private:
    PhysicsEntity* m_entity;
};

} // namespace km

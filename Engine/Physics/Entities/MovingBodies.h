// Moving bodies: light, kit-free simulations of one moving part of a game object. A
// `RotationBody` turns about its base (freely, or about one body axis) under torques, with
// optional momentum threshold, damping and angular limits; a `LinearMovingBody` slides along one
// axis between two end points with springs near them and a damped bounce past them. Both
// replicate their state in four kinds (0 full, 1 delta against a reference, 2 compact, 3 full
// after the delta codec's round trip).
#pragma once

#include "Engine/Core/Math/MathTypes.h"

#include <cstdint>

namespace km
{

class BitStreamReader;
class BitStreamWriter;
class LinearMovingBodyData;
class RotationBodyData;

// The replicated state of a rotation body. The default state has the identity orientation and
// zeros.
class RotationBodyState
{
public:
    virtual ~RotationBodyState() = default;
    // Orientation, angular momentum, angular velocity and torque, component by component.
    virtual bool equals(const RotationBodyState& other) const;

    Quat orientation{0.0f, 0.0f, 0.0f, 1.0f};
    Vec4 angularMomentum{};
    Vec4 angularVelocity{};
    Vec4 torque{};
    float angle = 0.0f;
};

class LinearMovingBodyState
{
public:
    virtual ~LinearMovingBodyState() = default;
    virtual bool equals(const LinearMovingBodyState& other) const
    {
        return position == other.position && velocity == other.velocity;
    }

    float position = 0.0f;
    float velocity = 0.0f;
};

// Gives the angle (radians) that widens or narrows a body's extended constraints, from three
// vectors the caller passes.
class RotationAngleProvider
{
public:
    virtual ~RotationAngleProvider() = default;
    virtual float angleFor(const Vec4& a, const Vec4& b, const Vec4& c) const = 0;
};

// The angle of q about a body axis, in (-pi, pi]: its sign from the vector part's side of the
// axis, which also decides the sense of rotation.
float rotationAngleAbout(const Quat& q, const Vec4& axis);

class RotationBody
{
public:
    // An axis outside -1..2 is refused with a message and the body is free.
    RotationBody(const RotationBodyData* data, const LinearTransform& transform, uint32_t userWord);
    virtual ~RotationBody() = default;

    // ---- State ----------------------------------------------------------------------------------
    static RotationBodyState* constructState(void* memory, uint32_t* sizeOut);
    static RotationBodyState* allocateState();
    // Takes orientation, momentum and torque and recomputes the rest; a state with values that
    // are not valid floats is refused.
    void applyState(const RotationBodyState& state);
    void captureState(RotationBodyState& state) const;
    void writeState(BitStreamWriter& writer, const RotationBodyState& state,
                    const RotationBodyState* reference, uint32_t kind) const;
    bool readState(BitStreamReader& reader, RotationBodyState& state,
                   const RotationBodyState* reference, uint32_t kind) const;

    // ---- Simulation -----------------------------------------------------------------------------
    void reset();
    void step(float dt);
    void setWorldOrientation(const Quat& world);
    void refreshWorldOrientation();
    Quat worldQuatForAngle(float angle) const;
    void setAngle(float angle);
    float getAngle() const { return rotationAngleAbout(m_orientation, m_axis); }
    void setAngularMomentum(const Vec4& momentum);
    const Vec4& getAngularMomentum() const { return m_momentum; }
    void setAngularVelocity(const Vec4& velocity);
    const Vec4& getAngularVelocity() const { return m_velocity; }
    void setTorque(const Vec4& torque) { m_torque = torque; }
    void addTorque(const Vec4& torque);
    float getInverseMass() const { return m_inverseMass; }
    const RotationBodyData* getData() const { return m_data; }
    // Minimum and maximum angle (radians), from the data and, with extended constraints and a
    // provider, from the provider's angle.
    void getAngularLimits(const Vec4& a, const Vec4& b, const Vec4& c, float& minimum,
                          float& maximum) const;
    void setAngleProvider(const RotationAngleProvider* provider) { m_angleProvider = provider; }
    virtual void notify() {}

    const Quat& getOrientation() const { return m_orientation; }
    const Quat& getWorldOrientation() const { return m_worldOrientation; }
    const Quat& getBaseOrientation() const { return m_baseOrientation; }
    const Vec4& getAxis() const { return m_axis; }
    const Vec4& getInverseBodyInertia() const { return m_inverseBodyInertia; }
    bool isAxisBody() const { return m_axisIndex >= 0; }
    uint32_t getUserWord() const { return m_userWord; }

private:
    // Normalises q, rebuilds the world inverse inertia and the angular velocity.
    void setIntegrationState(const Quat& q, const Vec4& momentum);
    Vec4 inverseWorldInertiaTimes(const Vec4& v) const;
    Quat quatForAngle(float angle) const;
    float axisComponent(const Vec4& v) const;

    const RotationBodyData* m_data;
    Quat m_orientation{0.0f, 0.0f, 0.0f, 1.0f};
    Vec4 m_momentum{};
    Vec4 m_inverseWorldInertia[3]{};
    Vec4 m_velocity{};
    Vec4 m_axis{};
    Vec4 m_signReference{};
    Quat m_worldOrientation{0.0f, 0.0f, 0.0f, 1.0f};
    Vec4 m_torque{};
    Vec4 m_inverseBodyInertia{};
    float m_inverseMass = 0.0f;
    Quat m_baseOrientation{0.0f, 0.0f, 0.0f, 1.0f};
    const RotationAngleProvider* m_angleProvider = nullptr;
    float m_lastAngle = 0.0f;
    uint32_t m_userWord;
    int32_t m_axisIndex = -1;
};

class LinearMovingBody
{
public:
    LinearMovingBody(const LinearMovingBodyData* data, const LinearTransform& transform,
                     uint32_t userWord);
    virtual ~LinearMovingBody() = default;

    static LinearMovingBodyState* constructState(void* memory, uint32_t* sizeOut);
    static LinearMovingBodyState* allocateState();
    // A state with values that are not valid floats is refused.
    void applyState(const LinearMovingBodyState& state);
    void captureState(LinearMovingBodyState& state) const;
    void writeState(BitStreamWriter& writer, const LinearMovingBodyState& state,
                    const LinearMovingBodyState* reference, uint32_t kind) const;
    bool readState(BitStreamReader& reader, LinearMovingBodyState& state,
                   const LinearMovingBodyState* reference, uint32_t kind) const;
    virtual void notify() {}

    void step(float dt);
    void setVelocity(float v) { m_velocity = v; }
    float getVelocity() const { return m_velocity; }
    void addVelocity(float v) { m_velocity += v; }
    void setPosition(float x);
    float getPosition() const { return m_position; }
    const LinearTransform& getTransform() const { return m_transform; }
    uint32_t getUserWord() const { return m_userWord; }

private:
    void updateTransform();

    const LinearMovingBodyData* m_data;
    LinearTransform m_transform;
    LinearTransform m_base;
    float m_velocity = 0.0f;
    float m_position = 0.0f;
    uint32_t m_userWord;
};

} // namespace km

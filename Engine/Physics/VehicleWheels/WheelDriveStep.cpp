// The wheel drive step and the spin limiter; see WheelDriveStep.h.
#include "Engine/Physics/VehicleWheels/WheelDriveStep.h"

#include "Engine/Physics/Data/PhysicsData.h"
#include "Engine/Physics/Entities/MovingBodies.h"
#include "Engine/Physics/VehicleWheels/WheelContacts.h"
#include "Engine/Physics/VehicleWheels/WheelPhysics.h"
#include "Engine/Physics/VehicleWheels/detail/WheelMath.h"

#include <cmath>

namespace km
{

using namespace wheel;

namespace
{

float signOf(float x)
{
    return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f);
}

// Moves value by amount against the sign of speed: negative speeds raise it, others lower it.
float againstSpeed(float value, float amount, float speed)
{
    return speed < 0.0f ? value + amount : value - amount;
}

float rotationInertia(const DynamicWheelPhysics& wheel)
{
    const RotationBody* body = wheel.rotationBody();
    const RotationBodyData* data = body ? body->getData() : nullptr;
    return data ? data->m_inertia : 0.0f;
}

void measureContact(DynamicWheelPhysics& wheel, const LinearTransform& body)
{
    LinearTransform local;
    wheel.computeSpinFreeTransform(local);
    const Vec4 n = wheel.getContactNormal();
    const Vec4 forward = rotateVector(body, v4(local.forward));
    const Vec4 right = rotateVector(body, v4(local.right));
    const Vec4 f = normalizedOrZero(sub(forward, scale(n, dot(forward, n))));
    const Vec4 r = normalizedOrZero(sub(right, scale(n, dot(right, n))));
    const Vec4 m = sub(wheel.motionA, wheel.motionB);
    const Vec4 d = normalizedOrZero(m);
    const float vLong = dot(f, m);
    const float vLat = dot(r, m);
    wheel.longitudinalSpeed = vLong;
    wheel.longitudinalSpeedCopy = vLong;
    wheel.lateralSpeed = vLat;
    wheel.forwardAxis = f;
    wheel.rightAxis = r;
    updateSlipAngle(wheel, vLong, vLat, r, d);
    updateSlipRatio(wheel, vLong);
}

void driveTracked(WheelDriveStep& step, WheelDriveEngine& engine, DynamicWheelPhysics& wheel,
                  float boostFactor, bool& firstTracked)
{
    const WheelConfigData& config = wheel.config();
    const WheelDriveGearbox& gearbox = *step.gearbox;
    const float ratio = gearbox.getGearRatio();
    const float throttle = step.controls.throttle;
    float forward = engine.getEngineTorque(throttle, gearbox.clutch()) * ratio * 0.25f * 0.33f;
    const float direction = (ratio < 0.0f && throttle != 0.0f) ? -1.0f : 1.0f;
    const float side = wheel.attachPoint().x < 0.0f ? 1.0f : -1.0f;
    const float inversion = config.hasSteeringInverted ? -1.0f : 1.0f;
    float target = step.controls.yaw * direction * side * inversion * 800.0f;
    target *= 1.0f - clampf(7.0f * std::fabs(wheel.getSlipRatio()) - 1.0f, 0.0f, 1.0f);
    target *= trackedSteeringSpeedFactor(step.speed, config);

    float current = wheel.trackedSteeringTorque;
    if (signOf(current) != signOf(target))
        current = 0.0f;
    if (std::fabs(current) <= std::fabs(target))
    {
        const float l = evaluateCurve(std::fabs(step.speed) * 3.6f, config.steerInertia, 1.0f);
        const float delta = (target - current) / std::fmax(l, 1.0f);
        current = std::fabs(delta) >= 0.01f ? current + delta : target;
    }
    wheel.trackedSteeringTorque = current;

    const float s = 0.5f * length(step.bodyAngularVelocity);
    const float steering =
        (1.0f - std::fmin(std::fmax(config.trackedTurnSpeedLimit * s, 0.0f), 1.0f)) * current;
    forward *= 1.0f - std::fmin(std::fmax(config.trackedForwardSpeedLimit * s, 0.0f), 1.0f);
    if (firstTracked)
    {
        engine.addRpmOffset(std::exp(-step.dt) * 50.0f *
                            (std::fabs(steering) > std::fabs(forward) ? 1.0f : -1.0f));
        firstTracked = false;
    }
    wheel.driveTorque += forward * boostFactor + steering;
}

void distributeTorque(WheelDriveStep& step)
{
    const WheelDriveGearbox& gearbox = *step.gearbox;
    for (uint32_t e = 0; e < step.engineCount; ++e)
    {
        WheelDriveEngine* engine = step.engines[e];
        if (!engine)
            continue;
        const float multiplier = step.input ? engine->updateBoost(*step.input, step.dt) : 1.0f;
        const float boostFactor = (multiplier - 1.0f) * engine->accelerationScale() + 1.0f;
        const bool inGear = gearbox.getGear() != 0;
        const float torque =
            engine->getEngineTorque(step.controls.throttle, gearbox.clutch()) * 0.075f;
        bool firstTracked = true;
        for (uint32_t i = 0; i < step.wheelCount; ++i)
        {
            DynamicWheelPhysics* wheel = step.wheels[i];
            if (!wheel || wheel->engine != engine || wheel->config().drivingType != 1)
                continue;
            if (wheel->config().steeringType == 2)
                driveTracked(step, *engine, *wheel, boostFactor, firstTracked);
            else if (inGear)
                wheel->driveTorque += wheel->torqueShare * torque * gearbox.getGearRatio() *
                                      wheel->config().diffGearRatio *
                                      gearbox.transmissionEfficiency() * 0.25f;
            if (std::fabs(wheel->driveTorque) > 0.01f)
                step.torqueApplied = true;
        }
    }
}

void addResistance(WheelDriveStep& step, DynamicWheelPhysics& wheel)
{
    const WheelConfigData& config = wheel.config();
    const float n = static_cast<float>(step.wheelCount);
    const float inertia = rotationInertia(wheel);
    // The term divides by the velocity factor and by n x inertia: without either it is left out.
    if (config.useRollingResistanceVelocityFactor &&
        config.rollingResistanceVelocityFactor != 0.0f && n * inertia != 0.0f)
    {
        const float f = clampf(10.0f * wheel.getSpinVelocity() /
                                   (config.rollingResistanceVelocityFactor / 3.6f),
                               -2.0f, 2.0f);
        wheel.resistanceTorque -=
            config.rollingResistanceBaseFactor * config.width * f / (n * inertia);
    }
    if (config.drivingType == 0 || !wheel.isInContact())
        return;
    const float vLong = wheel.longitudinalSpeed;
    const float speed = step.speed;
    if (config.useEngineBrake && wheel.driveTorque == 0.0f && vLong != 0.0f)
    {
        const float k = speed > 10.0f ? 1.0f : 11.0f - speed;
        const float t = std::fmax(speed, 1.0f);
        const float amount = step.bodyMass * k * 0.01f * t * 0.03125f;
        wheel.resistanceTorque = againstSpeed(wheel.resistanceTorque, amount, vLong);
    }
    if (config.transmissionLoss.count > 0)
    {
        float m = 0.0f;
        if (wheel.engine && (step.controls.flags & 4u))
            m = -((step.signedSpeed < 0.0f ? wheel.engine->reverseStrength()
                                           : wheel.engine->forwardStrength()) -
                  1.0f);
        else if (wheel.engine && (step.controls.flags & 8u))
            m = -(wheel.engine->crawlStrength() - 1.0f);
        const float g = evaluateCurve(speed * 3.6f, config.transmissionLoss, 0.0f) + m * 100.0f;
        if (g > 0.0f && n > 0.0f)
            wheel.resistanceTorque =
                againstSpeed(wheel.resistanceTorque, g * step.bodyMass / n / 500.0f, vLong);
    }
}

void applyBrakes(WheelDriveStep& step, DynamicWheelPhysics& wheel)
{
    RotationBody* body = wheel.rotationBody();
    const WheelConfigData& config = wheel.config();
    if (body)
    {
        float factor = 1.0f;
        if (step.controls.brake > 0.0f)
            factor *= clampf(1.0f - config.brakeFactor * step.controls.brake, 0.0f, 1.0f);
        if (step.controls.handbrake > 0.0f)
            factor *= clampf(1.0f - config.handBrakeFactor * step.controls.handbrake, 0.0f, 1.0f);
        if (factor != 1.0f)
            body->setAngularVelocity(scale(body->getAngularVelocity(), factor));
    }
    if (config.drivingType != 0 && step.applyResistance && wheel.isInContact() &&
        config.useLowSpeedAutoBrake && step.speed < 1.0f && wheel.driveTorque == 0.0f)
    {
        wheel.secondForce = Vec4{};
        if (body)
        {
            body->setTorque(Vec4{});
            body->setAngularMomentum(Vec4{});
        }
    }
}

} // namespace

float evaluateCurve(float x, const WheelCurve& curve, float fallback)
{
    if (!curve.x || !curve.y || curve.count == 0)
        return fallback;
    if (curve.count == 1)
        return curve.y[0];
    uint32_t i = 0;
    while (i + 2 < curve.count && curve.x[i + 1] <= x)
        ++i;
    const float x0 = curve.x[i], x1 = curve.x[i + 1];
    if (x1 == x0)
        return curve.y[i + 1];
    return curve.y[i] + (x - x0) * (curve.y[i + 1] - curve.y[i]) / (x1 - x0);
}

float trackedSteeringSpeedFactor(float speed, const WheelConfigData& config)
{
    const WheelCurve& curve = config.trackedSpeedFactor;
    if (!curve.x || !curve.y || curve.count == 0)
        return 1.0f;
    const float kmh = std::fabs(speed) * 3.6f;
    if (kmh < curve.x[0])
        return curve.y[0];
    return evaluateCurve(kmh, curve, 1.0f);
}

void runWheelDriveStep(WheelDriveStep& step)
{
    uint32_t driven = 0;
    for (uint32_t i = 0; i < step.wheelCount; ++i)
    {
        DynamicWheelPhysics* wheel = step.wheels[i];
        if (!wheel)
            continue;
        wheel->driveTorque = wheel->resistanceTorque = wheel->stepValue = 0.0f;
        if (wheel->config().drivingType == 1)
            ++driven;
        if (wheel->isInContact())
        {
            measureContact(*wheel, step.bodyTransform);
            ++step.contacts;
        }
    }
    for (uint32_t i = 0; i < step.differentialCount; ++i)
        if (step.differentials[i])
            step.differentials[i]->recomputeShares();
    if (driven > 0 && step.useGearbox && step.vehicleMode == 4 && step.gearbox)
        distributeTorque(step);
    if (step.bodyStaticOrInactive)
        return;
    for (uint32_t i = 0; i < step.wheelCount; ++i)
        if (step.wheels[i] && step.applyResistance)
            addResistance(step, *step.wheels[i]);
    for (uint32_t i = 0; i < step.wheelCount; ++i)
        if (step.wheels[i])
            applyBrakes(step, *step.wheels[i]);
}

void limitWheelSpin(float a, DynamicWheelPhysics& wheel, const WheelDriveGearbox& gearbox, float dt)
{
    const WheelConfigData& config = wheel.config();
    RotationBody* body = wheel.rotationBody();
    if (!body || config.drivingType == 0 || gearbox.clutchRequest() == 1 || gearbox.getGear() == 0)
        return;
    const int32_t axis = config.rotationDirectionIndex;
    if (axis < 0 || axis > 2)
        return;
    float omega = wheel.getSpinVelocity();
    float v = body->getAngularMomentum().component(axis);
    const float engineSide = std::fabs(omega) * 9.549296f * std::fabs(gearbox.getGearRatio()) *
                             config.diffGearRatio * gearbox.transmissionEfficiency();
    const float rpm = wheel.engine ? wheel.engine->getRpm() : 0.0f;
    if (engineSide <= rpm * a)
        return;
    const float step = 40.0f * dt;
    if (omega > 0.0f)
    {
        omega = std::fmax(omega - step, 0.0f);
        v = std::fmax(v - step, 0.0f);
    }
    else if (omega < 0.0f)
    {
        omega = std::fmin(omega + step, 0.0f);
        v = std::fmin(v + step, 0.0f);
    }
    Vec4 second{};
    (&second.x)[axis] = v;
    body->setAngularMomentum(second);
    wheel.setSpinVelocity(omega);
}

} // namespace km

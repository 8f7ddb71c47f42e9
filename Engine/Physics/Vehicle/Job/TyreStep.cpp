// The tyre slip and force step of one wheel.
#include "Engine/Physics/Vehicle/Job/TyreStep.h"

#include "Engine/Physics/Vehicle/Job/JobMath.h"

#include <algorithm>
#include <cmath>

namespace km
{
namespace
{

constexpr float kEps = kTyreEpsilon;
constexpr float kMph = 2.23699f;

float clampf(float v, float lo, float hi)
{
    return std::min(std::max(v, lo), hi);
}

float dot3(const Vec4& a, const Vec4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

float ramp(float x, float a, float b)
{
    return inverseLerpClampedEpsilon(x, a, b);
}

// Length by reciprocal square root refined with one Newton step.
float planarLength(float squared)
{
    if (squared == 0.0f)
        return 0.0f;
    float r = 1.0f / std::sqrt(squared);
    r = r * (1.5f - 0.5f * squared * r * r);
    return squared * r;
}

void airborneStep(const TyreStepInput& in, TyreStepOutput& out)
{
    out.slipAngle = 0.0f;
    out.brakeModulated = 0;
    out.brakeReleased = 0;
    out.slipVelocity = 0.0f;
    const float sign = in.spin > 0.0f ? -1.0f : 1.0f;
    out.brakingTorque += sign * (in.brakeTorque * in.brakeInput);
    out.brakingTorque += sign * (in.handbrakeTorque * in.handbrakeInput);
    const float drive = in.throttle != 0.0f ? in.driveTorque / 10.0f : 0.0f;
    out.spin = static_cast<float>(static_cast<double>(in.spin) * (1.0 - 0.2 * in.timeStep) +
                                  static_cast<double>(in.timeStep) * drive);
    out.forceLongitudinal = 0.0f;
    out.forceLateral = 0.0f;
    out.aligningMoment = 0.0f;
    out.camber = in.camber;
}

} // namespace

void wheelLockCheck(const WheelLockQuery& q, WheelLockResult& r)
{
    r.modulatedTorque = 0.0f;
    r.modulated = 0;
    r.released = 0;
    if (q.releaseMode == 0.0f)
    {
        if (-q.modulateEnter > q.brakeRatio && q.speed > 0.2f)
        {
            r.modulated = 1;
            r.modulatedTorque = static_cast<float>(
                (static_cast<double>(q.modulateEnter) + q.modulateLevel) * q.frictionTorque * 0.5);
        }
    }
    else if (-q.releaseLevel > q.releaseThreshold)
    {
        r.released = 1;
    }
}

void tyreSlipStep(const WheelTyreState& state, const TyreStepInput& in, const TyreParameters& tyre,
                  const TyreForceQuery& base, TyreStepOutput& out)
{
    if (!(in.load > 0.0f))
    {
        airborneStep(in, out);
        return;
    }

    const float v = dot3(in.contactVelocity, in.forwardAxis);
    const float vLat = dot3(in.contactVelocity, in.sideAxis);
    const Vec4 planar{vLat * in.sideAxis.x + v * in.forwardAxis.x,
                      vLat * in.sideAxis.y + v * in.forwardAxis.y,
                      vLat * in.sideAxis.z + v * in.forwardAxis.z, 0.0f};
    const float planarSpeed = planarLength(dot3(planar, planar));
    float slipAngle = 0.0f;
    if (planarSpeed > kEps)
    {
        slipAngle = std::atan2(vLat, std::fabs(v));
        if (slipAngle > 3.1415927f)
            slipAngle -= 6.2831855f;
        else if (slipAngle <= -3.1415927f)
            slipAngle += 6.2831855f;
        if (in.speed < 1.0f)
            slipAngle *= std::max(0.0f, (in.speed - 0.2f) / 0.8f);
    }

    // Probe evaluation: the friction the tyre offers at a fixed slip.
    TyreForceQuery q = base;
    q.load = in.load;
    q.step = in.timeStep;
    q.speed = in.speed;
    const float k = clampf(in.speed * 0.01f, 0.0f, 1.0f);
    q.gripBlend = (1.0f - k) * in.gripBlend + k;
    q.friction = in.frictionCoefficient;
    q.slipRatio = 0.15f;
    q.slipSecond = 0.15f;
    q.mass = in.mass;
    q.camber = in.camber;
    q.lateralVelocity = vLat;
    q.slipAngle = slipAngle;
    TyreForceResult probe;
    evaluateTyreForce(tyre, q, probe);
    float mu = in.load != 0.0f ? probe.longitudinal / in.load : 0.0f;
    if (mu < kEps || mu > in.frictionCoefficient)
        mu = in.frictionCoefficient;
    q.gripBlend = in.gripBlend;

    float T = std::max(
        static_cast<float>(static_cast<double>(in.load) * mu * static_cast<double>(in.radius)),
        kEps);
    if (std::fabs(in.driveTorque) > kEps)
    {
        const float tilt = in.tiltAngle;
        const float s = approxSin(Vec4{std::fabs(tilt), 0.0f, 0.0f, 0.0f}).x;
        if (tilt > 0.0f)
            T *= 1.0f + 0.25f * s;
        else
            T /= 1.0f + s;
    }

    float Tb = in.brakeInput * in.brakeTorque;
    float Th = in.handbrakeInput * in.handbrakeTorque;
    float D = in.driveTorque;
    float E = 0.0f;
    if (std::fabs(v) < 1.0f && std::fabs(Tb + Th) > std::fabs(D))
    {
        // The brakes hold the car: a torque proportional to the creep, none at rest.
        const float f = static_cast<float>(static_cast<double>(v) * in.load / in.radius);
        Tb = -in.brakeInput * f;
        Th = -in.handbrakeInput * f;
        D = 0.0f;
    }
    else
    {
        E = std::min(D, 0.0f);
        // Opposing the spin; a spin within epsilon of 0 counts as forward unless negative.
        if (in.spin >= 0.0f)
        {
            Tb = -Tb;
            Th = -Th;
        }
    }

    if (in.spin < 0.0f && v < 0.0f && in.gear == 2 && in.throttle < 0.4f && in.brakePedal < 0.999f)
        Tb += static_cast<float>(static_cast<double>(ramp(-in.spin, 0.0f, 8.0f)) * 0.5 *
                                 (0.999 - in.brakePedal) * in.brakeTorque);

    float G = Tb / T;
    if (G < -0.1f && in.brakePedal > kEps && in.brakePedal < 0.95f)
    {
        const float I = clampf((in.brakePedal - 0.1f) / 0.85f, 0.0f, 1.0f);
        G = std::max(G, -(0.1f + 0.3f * I));
        Tb = G * std::max(T - std::fabs(E), 0.0f);
    }

    out.brakingTorque = Th;

    WheelLockQuery lockQuery{state.modulateEnter,
                             state.modulateLevel,
                             state.releaseLevel,
                             static_cast<float>(state.releaseMode),
                             T,
                             Tb / T,
                             in.speed,
                             in.releaseThreshold};
    WheelLockResult lock;
    wheelLockCheck(lockQuery, lock);
    out.brakeModulated = lock.modulated;
    out.brakeReleased = lock.released;
    if (lock.released)
    {
        Tb *= 0.005f;
    }
    else if (lock.modulated)
    {
        const float w =
            evaluatePiecewiseLinear(8, state.lockBlendX, state.lockBlendY, in.speed * kMph);
        float m = std::max(lock.modulatedTorque - std::fabs(E), 0.0f);
        if (!(Tb > 0.0f))
            m = -m;
        Tb = (1.0f - w) * Tb + w * m;
    }

    out.brakingTorque += Tb;
    if (in.speed > 6.0f)
    {
        const float J = -in.driveDrag * D;
        if ((in.spin > 0.0f && J < 0.0f) || (in.spin <= 0.0f && J >= 0.0f))
            out.brakingTorque += J;
    }

    float B = out.brakingTorque + D;
    if (in.gripBoost > kEps && T > B)
        B *= 1.0f + 0.1f * in.gripBoost;
    float ratio = clampf(B / T, -3.0f, 10.0f);
    out.spin = in.spin;

    bool tractionApplied = false;
    if (in.throttle > kEps)
    {
        ratio = std::min(in.tractionCap, std::max(ratio, -3.0f));
        tractionApplied = true;
    }
    if (in.ratioCeiling > 0.0f)
        ratio = std::min(ratio, in.ratioCeiling);

    const float s0 = slipCurve(ratio, in.slipCurveShape, 0.15f, 1.0f);
    float n = s0;
    if (std::fabs(out.brakingTorque) + std::fabs(D) < kEps)
        n = clampf(n, -0.05f, 0.05f);
    q.slipSecond = s0;
    q.slipRatio = n;

    // Target spin.
    const float r = in.radius;
    float target;
    bool forced = false;
    const bool firstOrReverse = in.gear == 2 || (in.gear == 0 && v * kMph > -10.0f);
    if (std::fabs(D) > 0.1f && in.throttle >= 0.7f && firstOrReverse &&
        std::fabs(D) > std::fabs(out.brakingTorque + E))
    {
        const float kl = v * D < 0.0f ? 0.0f : ramp(v, 0.0f, 5.0f);
        target = static_cast<float>(((1.0 - kl) * ratio * 15.0 + static_cast<double>(kl) * v) /
                                    ((1.0 - n) * r));
        forced = true;
    }
    else if (v > 0.0f)
    {
        if (n < 0.0f || n >= 0.9f)
            target = static_cast<float>((1.0 + n) * v / r);
        else
            target = static_cast<float>(v / ((1.0 - n) * static_cast<double>(r)));
    }
    else
    {
        n = std::max(n, -0.9f);
        if (n >= 0.9f)
        {
            n = 0.9f;
            target = static_cast<float>(v / (1.9 * r));
        }
        else if (n < 0.0f)
        {
            target = static_cast<float>((1.0 - n) * v / r);
        }
        else
        {
            target = static_cast<float>(v / ((1.0 + n) * static_cast<double>(r)));
        }
    }

    bool limited = false;
    int bound = 0; // +1 upper, -1 lower
    if (in.spinLimitEnabled != 0 && in.gear != 1)
    {
        const float S = in.spinLimit;
        if (S > kEps)
        {
            bound = 1;
            if (target > S)
            {
                target = S;
                forced = true;
                limited = true;
            }
            else if (target < 0.0f)
            {
                target = 0.0f;
                limited = true;
            }
        }
        else if (S < -kEps)
        {
            bound = -1;
            if (target < S)
            {
                target = S;
                forced = true;
                limited = true;
            }
            else if (target > 0.0f)
            {
                target = 0.0f;
                limited = true;
            }
        }
    }
    if (!limited && !forced)
    {
        q.slipSecond = n;
        q.slipRatio = n;
    }
    else
    {
        float u = r * target;
        const bool z = std::fabs(v) <= kEps;
        float nn = n;
        if (bound != 0)
        {
            if (bound > 0 && v > u)
                nn = z ? u * 8388608.0f - 1.0f : u / v - 1.0f;
            else if (bound < 0 && v < u)
                nn = z ? 1.0f - u * 8388608.0f : 1.0f - u / v;
            else
            {
                if (std::fabs(target) <= kEps)
                    u = r * kEps;
                nn = 1.0f - v / u;
            }
            nn = clampf(nn, -0.99f, 0.99f);
        }
        if (tractionApplied)
        {
            const float cap = slipCurve(in.tractionCap, in.slipCurveShape, 0.15f, 1.0f);
            nn = std::min(cap, std::max(nn, -0.9999999f));
        }
        q.slipSecond = n;
        q.slipRatio = nn;
    }

    q.lateralVelocity = vLat;
    q.slipAngle = clampf(slipAngle, -1.57077f, 1.57077f);
    q.deflectionLoad = in.deflectionLoad;
    if (std::fabs(in.gripBoost) > kEps)
        q.friction *= 1.0f + 0.2f * in.gripBoost;
    TyreForceResult force;
    evaluateTyreForce(tyre, q, force);
    out.forceLongitudinal = force.longitudinal;
    out.forceLateral = force.lateral;
    out.forceReference = force.reference;

    const float acceleration = clampf((target - in.spin) / in.timeStep, -150.0f, 100.0f);
    float spin = in.spin + in.timeStep * acceleration;
    if (v < 0.0f && in.handbrakeInput > 0.5f)
        spin = in.spin >= 0.0f ? clampf(spin, 0.0f, in.spin) : clampf(spin, in.spin, 0.0f);
    out.spin = spin;

    out.slipVelocity = r * spin - v;
    if ((std::fabs(spin) < 0.7f && std::fabs(v) < 0.3f) || std::fabs(v) <= kEps)
        out.slipRatio = 0.0f;
    else
        out.slipRatio = clampf(out.slipVelocity / v, -5.0f, 5.0f);

    out.torqueRatio = ratio;
    out.frictionTorque = T;
    out.slipAngle = slipAngle;
    out.velocityLongitudinal = v;
    out.velocityLateral = vLat;
    out.contactMoving = in.contactMoving;
    out.aligningMoment = tyreAligningMoment(state, in, out);
    out.camber = in.camber;
}

float findPeakSlipAngle(const TyreParameters& tyre, const TyreForceQuery& base, float force[2],
                        float from, float to)
{
    force[0] = 0.0f;
    force[1] = 0.0f;
    float best = 0.0f;
    float bestSquared = -1.0f;
    TyreForceQuery q = base;
    // Bounded so that a huge range cannot stall on float steps that no longer advance.
    for (int i = 0; i < 1000000; ++i)
    {
        const float angle = from + 0.01f * static_cast<float>(i);
        if (!(angle < to))
            break;
        q.slipAngle = angle;
        TyreForceResult r;
        evaluateTyreForce(tyre, q, r);
        const float squared = r.longitudinal * r.longitudinal + r.lateral * r.lateral;
        if (squared > bestSquared)
        {
            bestSquared = squared;
            best = angle;
            force[0] = r.longitudinal;
            force[1] = r.lateral;
        }
    }
    return best;
}

} // namespace km

// The chassis body forces.
#include "Engine/Physics/Vehicle/Job/BodyForces.h"

#include "Engine/Physics/Vehicle/Job/JobMath.h"

#include <algorithm>
#include <cmath>

namespace km
{
namespace
{

constexpr float kEps = 1.1920929e-7f;

float clampf(float v, float lo, float hi)
{
    return std::min(std::max(v, lo), hi);
}

float dot3(const Vec4& a, const Vec4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

float length3(const Vec4& a)
{
    return std::sqrt(dot3(a, a));
}

Vec4 scaled(const Vec4& a, float s)
{
    return Vec4{a.x * s, a.y * s, a.z * s, 0.0f};
}

Vec4 plus(const Vec4& a, const Vec4& b)
{
    return Vec4{a.x + b.x, a.y + b.y, a.z + b.z, 0.0f};
}

Vec4 cross3(const Vec4& a, const Vec4& b)
{
    return Vec4{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

Vec4 toWorld(const BodyForceQuery& q, const Vec4& p)
{
    return plus(plus(plus(scaled(q.right, p.x), scaled(q.up, p.y)), scaled(q.forward, p.z)),
                q.position);
}

void airTorque(const BodyForceQuery& q, SuspensionResult& r)
{
    if (!(std::fabs(q.right.y) < 0.71f))
        return;
    const Vec4& omega = q.angularVelocity;
    const float D = clampf(1.0f - 0.5f * r.airTime, 0.0f, 1.0f);
    const float E = clampf(1.0f - 2.0f * r.airTime, 0.0f, 1.0f);
    if (D > 0.0f && dot3(omega, omega) < 1.0f)
    {
        Vec4 Y{q.right.x, 0.0f, q.right.z, 0.0f};
        const float len = length3(Y);
        if (len > 0.0f)
            Y = scaled(Y, 1.0f / len);
        const Vec4 w = cross3(q.right, Y);
        if (std::fabs(w.x) > kEps || std::fabs(w.y) > kEps || std::fabs(w.z) > kEps)
        {
            const float wl = length3(w);
            const float level = 2.0f * std::asin(std::min(wl, 1.0f)) / wl;
            const Vec4 t = plus(scaled(w, level), scaled(q.forward, -dot3(q.forward, omega)));
            r.airTorque = scaled(t, 1800.0f * D);
        }
        r.airTorque = plus(r.airTorque, scaled(Y, (0.2f - dot3(Y, omega)) * 60000.0f * E));
    }
    r.airTorque = plus(r.airTorque, scaled(omega, -1000.0f));
}

} // namespace

void computeBodyForces(const SuspensionSetup& s, const BodyForceQuery& q, SuspensionResult& r)
{
    r.reset();
    if (q.speed < 4.0f)
        return;
    const bool airborne = q.contactShare <= kEps;
    const float dt = q.timeStep;

    r.holding = q.previousHolding;
    r.holdTime = q.previousHoldTime;
    if (q.jumpActive != 0 && q.assistsActive != 0)
    {
        r.holding = 1;
        r.holdTime = 0.0f;
    }
    if (r.holding != 0)
    {
        r.holdTime += dt;
        if (airborne)
        {
            r.airTime = q.previousAirTime + dt;
        }
        else
        {
            r.airTime = 0.0f;
            if (r.holdTime > 0.25f)
            {
                r.holding = 0;
                r.holdTime = 0.0f;
            }
        }
    }
    else
    {
        r.airTime = airborne ? q.previousAirTime + dt : 0.0f;
    }

    const Vec4& v = q.linearVelocity;
    if (airborne)
    {
        const float n = std::max(length3(v), kEps);
        const Vec4& h = s.halfExtents;
        const Vec4 axes[3] = {q.right, q.up, q.forward};
        const float areas[3] = {h.z * h.y, h.z * h.x, h.y * h.x};
        for (int i = 0; i < 3; ++i)
        {
            const float d = std::fabs(dot3(axes[i], v));
            const float size = static_cast<float>(-0.33 * (static_cast<double>(d) / n) * d * d *
                                                  static_cast<double>(areas[i]));
            r.dragForce = plus(r.dragForce, scaled(axes[i], size));
        }
        airTorque(q, r);
    }
    else
    {
        const float c = static_cast<float>(static_cast<double>(q.speed) *
                                           (static_cast<double>(q.dragCoast) * (1.0 - q.throttle) +
                                            static_cast<double>(q.dragDrive) * q.throttle));
        if (q.extra0 > 0.0f && !(q.previousCharged != 0 && q.extra0 <= 0.999f))
        {
            const float L = q.extra1 < 0.0f ? 1.0f - q.extra0 : 1.0f;
            r.dragForce = scaled(v, -c * L);
            r.charge = q.previousCharge + dt * q.extra0;
            r.charged = r.charge > 3.0f ? 1 : 0;
        }
        else
        {
            const float p = q.previousCharge;
            if (p <= 0.0f)
            {
                r.dragForce = scaled(v, -c);
                r.charged = 0;
            }
            else
            {
                const float k = std::min(p, 1.0f);
                const float J = q.previousCharged != 0 ? 1.5f : 1.0f;
                r.dragForce = scaled(v, -c * (1.0f - k));
                r.releaseFactor = J * (1.0f - k);
                const float P = k * 2500.0f * q.throttle;
                const float speed = length3(v);
                if (P > 1.52587890625e-05f && speed > 0.0f)
                    r.dragForce = plus(r.dragForce, scaled(v, P * J / speed));
                r.charged = q.previousCharged;
            }
            r.charge = p - dt;
        }
        r.charge = clampf(r.charge, 0.0f, 3.0f);
        r.chargeShare = r.charge / 3.0f;
    }

    Vec4 dragPoint = q.massOffset;
    if (q.contactShare >= 0.5f)
        dragPoint.y -= 0.1f * (1.0f - q.throttle);
    r.dragPoint = toWorld(q, dragPoint);

    float T;
    const float mph = q.speed * 2.23699f;
    const float spreadLimit = s.spreadFloats[3];
    if (airborne)
    {
        T = s.airDownforce;
    }
    else
    {
        T = q.downforceCoefficient;
        const float start = s.travelMax + 0.05f * s.travelMin;
        if (q.minAxleSpread > start)
            T += (spreadLimit - T) *
                 inverseLerpClampedEpsilon(q.minAxleSpread, start,
                                           s.spreadFloats[1] * s.travelMin / 100.0f);
        if (q.axleSpreadRatio > 1.2f && q.minAxleSpread > 0.3f * s.travelMin && T > spreadLimit)
            T += (spreadLimit - T) * inverseLerpClampedEpsilon(q.axleSpreadRatio, 1.2f, 1.55f);
        const float b = s.speedCurve.evaluate(mph);
        const float a =
            s.driftCurve.evaluate(std::min(std::fabs(q.driftAngle), 1.5707964f) * 57.29578f);
        T = T * (1.0f - b + b * a);
    }
    if (r.holding != 0)
        T = s.jumpDownforce;
    T = clampf(T, -2.0f, 20.0f);

    const float down = T * 70.0f * q.speed;
    const float side = -approxSin(Vec4{q.driftAngle, 0.0f, 0.0f, 0.0f}).x * q.downforceCoefficient *
                       70.0f * q.speed;

    Vec4 downPoint = q.massOffset;
    Vec4 sidePoint = q.massOffset;
    if (!airborne && (down > kEps || std::fabs(side) > kEps))
    {
        const float span = q.frontMountZ - q.rearMountZ;
        sidePoint.z = q.rearMountZ + span * q.pointShare / 100.0f;
        downPoint.z = q.rearMountZ + span * (down < 0.0f ? 60.0f : q.pointShare) / 100.0f;
    }
    if (airborne)
    {
        r.downForce = Vec4{0.0f, -down, 0.0f, 0.0f};
        r.sideForce = Vec4{};
    }
    else
    {
        r.downForce = scaled(q.up, -down);
        r.sideForce = scaled(q.right, side);
    }
    r.downPoint = toWorld(q, downPoint);
    r.sidePoint = toWorld(q, sidePoint);

    if (q.crashHold != 0)
    {
        r.sideForce = Vec4{};
        r.airTorque = Vec4{};
        const float H = q.assistsActive != 0 ? 1000.0f : 8000.0f;
        r.downForce = v.y > 0.0f ? Vec4{0.0f, -H, 0.0f, 0.0f} : Vec4{};
    }
}

void prepareBodyForceQuery(ChassisStateRegion& chassis, const CarParameters& params,
                           const ChassisInput& in, float minAxleSpread, float axleSpreadRatio,
                           float frontMountZ, float rearMountZ, const SuspensionSetup& setup,
                           SuspensionResult& result)
{
    BodyForceQuery q{};
    q.right = in.getVec(kChassisInputBodyAxes);
    q.up = in.getVec(kChassisInputBodyAxes + 16);
    q.forward = in.getVec(kChassisInputBodyAxes + 32);
    q.position = in.getVec(kChassisInputBodyAxes + 48);
    q.linearVelocity = in.getVec(kChassisInputLinearVelocity);
    q.angularVelocity = in.getVec(kChassisInputAngularVelocity);
    q.massOffset = in.getVec(kChassisInputMassOffset);
    q.throttle = in.getFloat(kChassisInputThrottle);
    q.speed = in.getFloat(kChassisInputSpeed);
    q.extra0 = in.getFloat(kChassisInputExtra0);
    q.extra1 = in.getFloat(kChassisInputExtra1);
    q.contactShare = 0.25f * in.getFloat(kChassisInputContactCount);
    q.driftAngle = in.getFloat(kChassisInputDriftAngle);
    q.minAxleSpread = minAxleSpread;
    q.axleSpreadRatio = axleSpreadRatio;
    q.frontMountZ = frontMountZ;
    q.rearMountZ = rearMountZ;
    q.timeStep = in.getFloat(kChassisInputTimeStep);
    q.dragDrive = params.getFloat(kParamsDragDrive);
    q.dragCoast = params.getFloat(kParamsDragCoast);
    q.jumpActive = in.getByte(kChassisInputJumpActive);
    q.assistsActive = in.getByte(kChassisInputAssistsActive);
    q.crashHold = in.getByte(kChassisInputCrashHold);
    q.previousCharge = in.getFloat(kFeedbackBodyState);
    q.previousHoldTime = in.getFloat(kFeedbackBodyState + 4);
    q.previousAirTime = in.getFloat(kFeedbackBodyState + 8);
    q.previousHolding = in.getByte(kFeedbackBodyState + 12);
    q.previousCharged = in.getByte(kFeedbackBodyState + 13);

    const float mph = q.speed * 2.23699f;
    q.pointShare = params.getRecord<TuningCurve>(kParamsPointShareCurve).evaluate(mph);
    q.downforceCoefficient = params.getRecord<TuningCurve>(kParamsDownforceCurve).evaluate(mph);

    const size_t holdAt = kChassisHeaderRecord + kHeaderSteerHoldTime;
    if (q.assistsActive != 0 && std::fabs(in.getFloat(kChassisInputSteering)) > 0.9f)
    {
        const float hold = chassis.getFloat(holdAt) + q.timeStep;
        chassis.setFloat(holdAt, hold);
        if (hold > 0.2f)
            q.downforceCoefficient *=
                1.0f + (1.0f - q.throttle) * params.getFloat(kParamsSteerHoldDownforce);
    }
    else
    {
        chassis.setFloat(holdAt, 0.0f);
    }
    computeBodyForces(setup, q, result);
}

} // namespace km

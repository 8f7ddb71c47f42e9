// The driving controller: look-ahead, corner speed, mode machine, forces and its step.
#include "Engine/Physics/Vehicle/Job/DrivingController.h"

#include "Engine/Physics/Vehicle/Job/JobMath.h"

#include <cmath>

namespace km
{
namespace
{

constexpr float kDeg = 0.01745329238474369f;
constexpr float kRadToDeg = 57.29578f;
constexpr float kTiny = 1.1920929e-7f;
constexpr float kTinyRate = 1.52587890625e-05f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kOpenSpeed = 200.0f;
constexpr float kCornerAngles[kCornerTableAngles] = {30.0f, 50.0f, 70.0f, 90.0f, 135.0f, 180.0f};

Vec4 toVec4(const Vec3& v)
{
    return Vec4{v.x, v.y, v.z, 0.0f};
}
Vec4 sub(const Vec4& a, const Vec4& b)
{
    return Vec4{a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}
Vec4 add(const Vec4& a, const Vec4& b)
{
    return Vec4{a.x + b.x, a.y + b.y, a.z + b.z, 0.0f};
}
Vec4 scale(const Vec4& a, float k)
{
    return Vec4{a.x * k, a.y * k, a.z * k, 0.0f};
}
Vec4 flat(const Vec4& a)
{
    return Vec4{a.x, 0.0f, a.z, 0.0f};
}
float dot(const Vec4& a, const Vec4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec4 cross(const Vec4& a, const Vec4& b)
{
    return Vec4{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
float length(const Vec4& a)
{
    return std::sqrt(dot(a, a));
}
// A zero (or NaN) length gives the zero vector.
Vec4 normalise(const Vec4& a)
{
    const float l = length(a);
    return l > kTiny ? scale(a, 1.0f / l) : Vec4{};
}
float clampTo(float v, float low, float high)
{
    return std::fmin(std::fmax(v, low), high);
}
float sine(float x)
{
    return approxSin(Vec4{x, x, x, x}).x;
}
float cosine(float x)
{
    return approxCos(Vec4{x, x, x, x}).x;
}
// The unsigned angle between two directions.
float angleBetween(const Vec4& a, const Vec4& b)
{
    const float l = length(a) * length(b);
    if (!(l > kTiny))
        return 0.0f;
    return std::acos(clampTo(dot(a, b) / l, -1.0f, 1.0f));
}
// v turned by psi about the vertical axis (a unit quaternion of half-angle psi / 2).
Vec4 turnAboutVertical(const Vec4& v, float psi)
{
    const float s = sine(psi * 0.5f);
    const float w = cosine(psi * 0.5f);
    const Vec4 q{0.0f, s, 0.0f, 0.0f};
    const Vec4 inner = add(cross(q, v), scale(v, w));
    return add(v, scale(cross(q, inner), 2.0f));
}

// v turned by angle about the unit axis.
Vec4 turnAbout(const Vec4& v, const Vec4& axis, float angle)
{
    const Vec4 q = scale(axis, sine(angle * 0.5f));
    const Vec4 inner = add(cross(q, v), scale(v, cosine(angle * 0.5f)));
    return add(v, scale(cross(q, inner), 2.0f));
}

// The corner's span at the look-ahead speed: (end - start) x a / (a / s), at least 0.1.
float cornerLength(float start, float end, float average, float lookAheadSpeed)
{
    const float l = (end - start) * average / (average / lookAheadSpeed);
    return l >= 0.1f ? l : 0.1f;
}

void finishCorner(ControllerCorner& c, float lengthAtSpeed)
{
    c.turnAngle = signedAngleBetween(c.entryDirection, c.exitDirectionLine);
    c.turnRate = std::fabs(c.turnAngle / lengthAtSpeed);
    c.signedTurnRate = c.turnAngle / lengthAtSpeed;
}

} // namespace

void cornerSpeedFromTable(const TuningCurve* table, float r, float b, float& speed, float& bonus)
{
    int32_t hi = 0;
    while (hi < kCornerTableAngles && !(kCornerAngles[hi] > b))
        ++hi;
    int32_t lo;
    if (hi == kCornerTableAngles)
        lo = hi = kCornerTableAngles - 1;
    else
        lo = hi > 0 ? hi - 1 : 0;
    const TuningCurve* bonusCurves = table;
    const TuningCurve* radiusCurves = table + kCornerTableAngles;
    auto inverse = [&](int32_t i)
    { return evaluatePiecewiseLinear(8, radiusCurves[i].y, radiusCurves[i].x, r); };
    if (kCornerAngles[lo] < b && b < kCornerAngles[hi])
    {
        const float w = (kCornerAngles[hi] - b) / (kCornerAngles[hi] - kCornerAngles[lo]);
        speed = w * inverse(lo) + (1.0f - w) * inverse(hi);
        bonus = w * bonusCurves[lo].evaluate(speed) + (1.0f - w) * bonusCurves[hi].evaluate(speed);
        return;
    }
    speed = inverse(lo);
    bonus = bonusCurves[lo].evaluate(speed);
}

void ControllerOutput::reset()
{
    speedForce = Vec4{};
    lateralForce = Vec4{};
    yawTorque = Vec4{};
    headingError = 0.0f;
    speedLimit = kOpenSpeed;
    forcesApplied = 0;
    ran = 0;
    cornersFound = 0;
    for (uint8_t& p : padding)
        p = 0;
    targetHeading = Vec4{};
    mode = 2;
    timeInMode = 0.0f;
    side = 0.0f;
    targetSpeed = kOpenSpeed;
}

DrivingController::DrivingController()
{
    reset();
}

void DrivingController::reset()
{
    aimDirection = lineDirection = velocityDirection = targetHeading = Vec4{};
    blendedHeading = torqueHeading = edgePoint = Vec4{};
    edgeDirection = Vec4{1.0f, 0.0f, 0.0f, 1.0f};
    for (ControllerCorner& c : corners)
        c = ControllerCorner{};
    speed = timeInMode = side = sideSign = 0.0f;
    targetSpeed = speedLimit = kOpenSpeed;
    cornerCount = chosenIndex = 0;
    edgeSide = cornerFound = 0;
    padding[0] = padding[1] = 0;
    mode = 0;
    unused = 0;
    tail[0] = tail[1] = tail[2] = tail[3] = 0;
}

bool DrivingController::prepare(const ControllerInput& input)
{
    speed = length(input.linearVelocity);
    if (!(speed >= 10.0f))
        return false;
    if (input.path.validCount() < 6)
        return false;
    const Vec4 p0 = toVec4(input.path.points[0]);
    const Vec4 p4 = toVec4(input.path.points[4]);
    const Vec4 a = flat(sub(p4, p0));
    const Vec4 c = flat(sub(p4, input.position));
    if (!(dot(a, c) >= kTinyRate))
        return false;
    velocityDirection = normalise(input.linearVelocity);
    lineDirection = normalise(a);
    aimDirection = normalise(add(scale(normalise(c), 0.5f), scale(lineDirection, 0.5f)));
    return true;
}

bool DrivingController::findCorners(const ControllerInput& input)
{
    for (ControllerCorner& c : corners)
        c = ControllerCorner{};
    cornerCount = 0;
    chosenIndex = 0;
    cornerFound = 0;

    const uint32_t n = input.line.validCount();
    if (n <= 5 || n != input.path.validCount())
        return false;

    const float s = speed > 30.0f ? speed : 30.0f;
    float pathLength = 0.0f;
    float t = 0.0f;
    float threshold = 0.0006f;
    bool open = false;
    float openLength = 0.0f;
    float average = 0.0f;
    Vec4 lastSegment{};
    Vec4 lastPoint{};

    for (uint32_t i = 2; i < n && cornerCount < 3; ++i)
    {
        const Vec4 p0 = toVec4(input.line.points[i - 2]);
        const Vec4 p1 = toVec4(input.line.points[i - 1]);
        const Vec4 p2 = toVec4(input.line.points[i]);
        const Vec4 q0 = toVec4(input.path.points[i - 2]);
        const Vec4 q1 = toVec4(input.path.points[i - 1]);
        const Vec4 q2 = toVec4(input.path.points[i]);

        const float step = length(sub(p1, p0));
        pathLength += step;
        average = pathLength / static_cast<float>(i);
        const float span = length(sub(p2, p0));
        if (span < 0.001f || step * step < 0.001f || dot(sub(p2, p1), sub(p2, p1)) < 0.001f)
            continue;
        t += step / s;

        const float theta = signedAngleBetween(flat(sub(p1, p0)), flat(sub(p2, p1)));
        const float k = theta / span;

        ControllerCorner& current = corners[cornerCount];
        if (open)
        {
            openLength += step;
            if (current.side * k < threshold)
            {
                current.exitPosition = q1;
                current.exitDirectionLine = normalise(sub(p2, p1));
                current.exitDirectionPath = normalise(sub(q2, q1));
                current.endTime = t;
                finishCorner(current, cornerLength(current.startTime, t, average, s));
                if (openLength > 8.0f && current.side * current.turnAngle > 0.1745329201221466f)
                {
                    open = false;
                    threshold = 0.0006f;
                    ControllerCorner* previous =
                        cornerCount > 0 ? &corners[cornerCount - 1] : nullptr;
                    const Vec4 gap =
                        previous ? sub(previous->exitPosition, current.entryPosition) : Vec4{};
                    if (!previous || previous->side * current.side <= 0.0f ||
                        !(dot(gap, gap) < 36.0f))
                    {
                        current.closed = 1;
                        ++cornerCount;
                    }
                    else
                    {
                        previous->exitPosition = current.exitPosition;
                        previous->exitDirectionLine = current.exitDirectionLine;
                        previous->exitDirectionPath = current.exitDirectionPath;
                        previous->endTime = current.endTime;
                        finishCorner(*previous, cornerLength(previous->startTime, t, average, s));
                        current = ControllerCorner{};
                    }
                }
                else if (!(current.side * current.signedTurnRate >= 8.726646046852693e-05f))
                {
                    current = ControllerCorner{};
                    open = false;
                }
            }
        }
        if (!open && std::fabs(k) > 0.004f && cornerCount < 3)
        {
            ControllerCorner& c = corners[cornerCount];
            c = ControllerCorner{};
            c.entryDirection = normalise(sub(q1, q0));
            c.entryPosition = q1;
            c.startTime = t;
            c.side = k > 0.0f ? 1.0f : -1.0f;
            openLength = 0.0f;
            open = true;
        }
        threshold = std::fmax(threshold, 0.1f * std::fabs(k));
        lastSegment = sub(p2, p1);
        lastPoint = p2;
    }

    if (open && cornerCount < 3)
    {
        ControllerCorner& c = corners[cornerCount];
        c.exitPosition = lastPoint;
        c.exitDirectionLine = normalise(lastSegment);
        c.exitDirectionPath = c.exitDirectionLine;
        c.endTime = t;
        c.turnAngle = signedAngleBetween(c.entryDirection, c.exitDirectionLine);
        c.turnRate = c.turnAngle / cornerLength(c.startTime, t, average, s);
        c.signedTurnRate = 0.0f;
        ++cornerCount;
    }

    for (int32_t i = 0; i < cornerCount; ++i)
        if (corners[i].side * sideSign > 0.0f)
        {
            chosenIndex = i;
            cornerFound = 1;
            break;
        }
    return cornerCount > 0;
}

void DrivingController::updateTargetSpeed(const ControllerInput&, const ControllerParams& params)
{
    switch (mode)
    {
    case 0:
    case 2:
        targetSpeed = kOpenSpeed;
        [[fallthrough]];
    case 6:
        if (cornerCount >= 1)
        {
            const ControllerCorner& c = corners[0];
            const float phi = signedAngleBetween(c.entryDirection, c.exitDirectionLine);
            const float chord = length(sub(c.exitPosition, c.entryPosition));
            const float h = sine(std::fabs(phi) * 0.5f);
            const float radius = h > kTinyRate ? clampTo(0.5f * chord / h, 5.0f, 200.0f) : 200.0f;
            float cornerSpeed = 0.0f;
            float bonus = 0.0f;
            // The table is read at twice the turn angle (a 90-degree corner reads the 180 entry),
            // as the controller has always read it; possibly intended, so kept.
            TuningCurve table[2 * kCornerTableAngles];
            for (int32_t i = 0; i < 2 * kCornerTableAngles; ++i)
                table[i] = params.getRecord<TuningCurve>(kControllerParamsCornerTable + 80 * i);
            cornerSpeedFromTable(table, radius, 2.0f * std::fabs(phi) * kRadToDeg, cornerSpeed,
                                 bonus);
            targetSpeed = (0.5f * bonus + 0.5f * cornerSpeed) * 2.0f;
            speedLimit = c.startTime * 10.0f + targetSpeed;
        }
        break;
    case 3:
    case 4:
        speedLimit = targetSpeed;
        break;
    case 5:
        speedLimit = kOpenSpeed;
        break;
    default:
        break;
    }
}

void DrivingController::updateMode(const ControllerInput& input, ControllerOutput& output)
{
    const ControllerCorner& c0 = corners[0];
    const ControllerCorner& c1 = corners[1];
    const int32_t m = mode;
    const bool cornering = m >= 3 && m <= 6;
    const bool committed =
        c0.closed && c0.turnRate > 0.01f &&
        static_cast<double>(c0.endTime) - static_cast<double>(c0.startTime) > 0.7 &&
        c0.startTime < 0.5f;
    float h = 5.0f;
    if (input.fullStrength && c0.closed)
        h = 1.0f;
    else if (committed && !input.driftActive && !cornering)
        h = 18.0f;
    const float absHeading = std::fabs(input.heading);
    const bool sliding = absHeading < kHalfPi && absHeading > h * kDeg;
    const bool yawing = std::fabs(input.angularVelocity.y) > 0.16f;
    const float w = input.previousTimeInMode;
    const float steering = input.steering;

    int32_t next = m;
    switch (m)
    {
    case 0:
    case 2:
        if (input.hold)
            next = 1;
        else if (sliding && committed)
        {
            const float off = angleBetween(input.linearVelocity, c0.exitDirectionLine);
            next = off > 80.0f * kDeg ? 4 : (off > 12.0f * kDeg ? 3 : 2);
        }
        else if (sliding)
            next = 2;
        else if (!yawing)
            next = 0;
        break;
    case 1:
        next = input.hold ? 1 : 0;
        break;
    case 3:
    case 4:
        if (!c0.closed || c0.startTime > 0.5f)
        {
            targetHeading = torqueHeading;
            next = 5;
        }
        else if (c1.closed && c1.startTime < 0.1f && steering * c1.side > 0.0f)
        {
            side = c1.side;
            next = 6;
        }
        else if (!(sliding && c0.endTime > 0.25f))
        {
            targetHeading = c0.exitDirectionLine;
            next = 5;
        }
        break;
    case 5:
        if (w > 2.0f)
            next = sliding ? 2 : 0;
        else if (w < 0.5f && c0.closed && c0.startTime < 0.16f)
        {
            const float linked = 0.6981316804885864f;
            if (std::fabs(c0.turnAngle) > linked && c0.startTime < 0.1f &&
                steering * c0.side > 0.0f)
            {
                side = c0.side;
                next = 6;
            }
            else if (c1.closed && std::fabs(c1.turnAngle) > linked && c1.startTime < 0.1f &&
                     steering * c1.side > 0.0f)
            {
                side = c1.side;
                next = 6;
            }
        }
        else if (committed && (input.driftActive || steering * c0.side > 0.9f))
            next = 0;
        break;
    case 6:
    {
        bool any = false;
        for (int32_t i = 0; i < cornerCount && i < 3; ++i)
            any = any || corners[i].side * side > 0.0f;
        const int32_t chosen = chosenIndex >= 0 && chosenIndex < 3 ? chosenIndex : 0;
        if (!any || !(corners[chosen].startTime < 0.11f))
            next = sliding ? 2 : 0;
        else if (sliding && input.heading * side < 0.0f)
            next = 4;
        else if (w > 1.0f)
            next = 0;
        else if (steering * side < -1.1920928955078125e-07f)
            next = 0;
        break;
    }
    default:
        break;
    }
    if (input.forcedFollow)
        next = 2;

    timeInMode = next != m ? 0.0f : w + input.timeStep;
    mode = next;
    output.mode = mode;
    output.timeInMode = timeInMode;
    output.side = side;
    output.targetHeading = targetHeading;
    output.targetSpeed = targetSpeed;
    output.speedLimit = speedLimit;
    sideSign = mode == 6 ? side : (input.heading < 0.0f ? 1.0f : -1.0f);
}

void DrivingController::applySpeedForce(const ControllerInput& input, ControllerOutput& output,
                                        float drivingGain, float brakingGain) const
{
    const Vec4& a = aimDirection;
    const float u = dot(input.linearVelocity, a);
    const float target = targetSpeed;
    float e = target > u ? std::fmin(u + 8.0f, std::fmax(u - 8.0f, target)) - u : target - u;
    e = clampTo(e, -30.0f, 20.0f);
    float gain;
    float throttleFactor;
    if (e > 0.0f)
    {
        gain = drivingGain * 320.0f * dot(input.forwardAxis, a);
        throttleFactor = input.throttle > 0.5f ? 1.0f : 0.5f;
    }
    else
    {
        gain = brakingGain * 1000.0f;
        throttleFactor = input.throttle < 0.1f ? 1.0f : 0.5f;
    }
    output.speedForce = scale(a, e * gain * throttleFactor * input.forceScale);
}

bool DrivingController::applyLateralDamping(const ControllerInput& input, ControllerOutput& output,
                                            float gain) const
{
    bool result = false;
    const Vec4& v = input.linearVelocity;
    if (gain > kTiny && !input.forcedFollow && dot(v, v) > 1.1920928955078125e-07f)
    {
        const Vec4& a = aimDirection;
        Vec4 sideways = flat(sub(v, scale(a, dot(v, a))));
        output.headingError = std::acos(clampTo(dot(velocityDirection, a), -1.0f, 1.0f));
        Vec4 force{};
        if (output.headingError < 60.0f * kDeg)
        {
            clampVectorLength(sideways, Vec4{20.0f, 20.0f, 20.0f, 20.0f});
            force = scale(sideways, -2400.0f);
            result = true;
        }
        output.lateralForce = scale(force, gain * input.forceScale);
    }
    if (input.fullStrength)
        output.lateralForce = scale(output.lateralForce, 4.0f);
    return result;
}

void DrivingController::applyYawTorque(const ControllerInput& input, const ControllerParams& params,
                                       bool, ControllerOutput& output)
{
    const int32_t pick = cornerFound && chosenIndex >= 0 && chosenIndex < 3 ? chosenIndex : 0;
    const ControllerCorner& p = corners[pick];
    const float c = cornerCount >= 1 ? p.turnRate : 0.0f;

    float rateGain = 2.0f;
    float torqueGain = 20000.0f;
    Vec4 heading;
    switch (mode)
    {
    case 1:
        heading = dot(lineDirection, velocityDirection) > 0.0f ? lineDirection
                                                               : scale(lineDirection, -1.0f);
        rateGain = 16.0f;
        torqueGain = 60000.0f;
        break;
    case 2:
        heading = velocityDirection;
        break;
    case 3:
    {
        const float limit = 0.3490658402442932f;
        heading =
            rotateTowards(p.exitDirectionLine, velocityDirection, Vec4{limit, limit, limit, limit});
        break;
    }
    case 5:
    {
        const float o = clampTo(1.0f - 0.5f * timeInMode, 0.0f, 1.0f);
        heading = normalise(add(scale(velocityDirection, 1.0f - o), scale(targetHeading, o)));
        blendedHeading = heading;
        break;
    }
    case 4:
    case 6:
    {
        const float throttle = input.throttle;
        const float psi = ((1.0f - throttle) * 45.0f + throttle * 60.0f) * kDeg *
                          clampTo(c / 0.02f, 0.0f, 1.0f) * sideSign;
        blendedHeading = turnAboutVertical(velocityDirection, psi);
        const float m = std::fmax((p.endTime - 0.5f) / 3.0f, 0.0f);
        const float exitWeight = 1.0f - std::fmin(m, 1.0f);
        const Vec4 exit =
            normalise(add(scale(p.exitDirectionPath, 0.5f), scale(p.exitDirectionLine, 0.5f)));
        const Vec4 toward =
            normalise(add(scale(exit, exitWeight), scale(blendedHeading, 1.0f - exitWeight)));
        const float limit = 80.0f * kDeg;
        heading = rotateTowards(toward, velocityDirection, Vec4{limit, limit, limit, limit});
        break;
    }
    default:
        heading = p.exitDirectionLine;
        break;
    }
    torqueHeading = heading;

    const Vec4& forward = input.forwardAxis;
    Vec4 rate = scale(cross(forward, heading), rateGain);
    const float rateLimit =
        dot(cross(forward, input.linearVelocity), rate) > 0.0f && mode != 6 ? 0.5f : 4.0f;
    rate.y = clampTo(rate.y, -rateLimit, rateLimit);

    const float torqueLimit = mode == 1 ? 40000.0f : 20000.0f;
    float torque =
        clampTo(torqueGain * (rate.y - input.angularVelocity.y), -torqueLimit, torqueLimit);
    if (std::isnan(torque))
        torque = 0.0f;

    float agreement = 1.0f;
    if (!input.fullStrength && mode != 1)
    {
        const float sigma = input.forcedFollow ? 0.0f : input.steering;
        if (sigma * torque > -1.1920928955078125e-07f)
            agreement = clampTo(0.5f * std::fabs(sigma) + 0.5f, 0.0f, 1.0f);
        else
            agreement = mode == 4 || mode == 5 ? 1.5f : 0.0f;
    }
    const float follow = input.forcedFollow ? 0.5f : 1.0f;
    float y =
        torque * follow * agreement * params.getFloat(kControllerParamsYawGain) * input.torqueScale;
    if (input.fullStrength)
        y *= 3.0f;
    output.yawTorque = Vec4{0.0f, y, 0.0f, 0.0f};
}

void DrivingController::steerAwayFromEdge(const ControllerInput& input,
                                          const ControllerParams& params)
{
    const Vec4 bearing = edgeDirection;
    const Vec4 a = cross(velocityDirection, bearing);
    const float aLength = length(a);
    float theta = params.getRecord<TuningCurve>(4).evaluate(speed * 2.23699f) * kDeg;
    if (!(aLength > kTiny))
        return;
    if (dot(cross(lineDirection, bearing), a) > 0.0f)
        theta += std::asin(std::fmin(aLength, 1.0f));
    const Vec4 r = turnAbout(bearing, scale(a, 1.0f / aLength), theta);
    edgeDirection = r;

    const float sigma = input.heading <= 0.0f ? 1.0f : -1.0f;
    Vec4 h = torqueHeading;
    if (sigma * cross(r, h).y > 0.0f)
    {
        const Vec4& f = input.forwardAxis;
        if (dot(cross(h, f), cross(r, f)) >= 0.0f)
        {
            if (dot(r, f) > dot(h, f))
                h = r;
        }
        else
        {
            h = f;
        }
        if (length(h) > 1.1920928955078125e-07f)
            h = normalise(h);
        torqueHeading = h;
    }
}

void DrivingController::update(const ControllerParams& params, const ControllerInput& input,
                               ControllerOutput& output)
{
    reset();
    output.reset();
    if (!(input.timeStep >= kTiny))
        return;

    side = input.previousSide;
    mode = input.previousMode;
    targetHeading = input.previousTargetHeading;
    targetSpeed = input.previousTargetSpeed;
    speedLimit = input.previousTargetSpeed;
    edgeSide = input.edgeFound;
    edgePoint = input.edgePoint;
    edgeDirection = input.edgeBearing;
    sideSign = mode == 6 ? side : (input.heading < 0.0f ? 1.0f : -1.0f);
    if (mode == 5)
        aimDirection = targetHeading;

    const bool ran = prepare(input);
    const bool found = findCorners(input);
    updateTargetSpeed(input, params);
    output.ran = ran ? 1 : 0;
    output.cornersFound = found ? 1 : 0;
    updateMode(input, output);
    if (!ran)
    {
        mode = 0;
        return;
    }

    const float lateralGain = params.getFloat(kControllerParamsLateralGain);
    switch (mode)
    {
    case 1:
        applyYawTorque(input, params, false, output);
        break;
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
        if (!(found || mode == 2 || mode == 5))
            break;
        output.forcesApplied = 1;
        if (mode == 2 || mode == 5)
        {
            applyLateralDamping(input, output, lateralGain);
            applyYawTorque(input, params, false, output);
            if (mode == 5)
            {
                const float u = clampTo(1.0f - 0.5f * timeInMode, 0.0f, 1.0f);
                output.lateralForce = scale(output.lateralForce, u);
                output.yawTorque =
                    scale(output.yawTorque, u * (input.driverMode != 0 ? 4.0f : 1.0f));
            }
            else if (input.driverMode != 0)
            {
                output.yawTorque = scale(output.yawTorque, 2.0f);
            }
        }
        else
        {
            float e = 1.0f;
            if (mode == 4)
                e = params.getRecord<TuningCurve>(kControllerParamsDampingCurve)
                        .evaluate(input.previousTimeInMode);
            if (applyLateralDamping(input, output, lateralGain * e))
            {
                applySpeedForce(input, output, params.getFloat(kControllerParamsDrivingGain),
                                params.getFloat(kControllerParamsBrakingGain));
                applyYawTorque(input, params, true, output);
            }
        }
        break;
    default:
        break;
    }
}

} // namespace km

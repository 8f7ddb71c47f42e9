// The drivetrain step. The order of its work is fixed: input take-over, timed shift curves, the
// gear decision, the torque multiplier, boost, clutch, the engine input, the engine speed, the
// output, the engine power and the shared head for the next step.
#include "Engine/Physics/Vehicle/Job/Drivetrain.h"
#include "Engine/Physics/Vehicle/LookupTables.h"

#include "Engine/Physics/Vehicle/Job/JobMath.h"

#include <cmath>
#include <cstring>

namespace km
{
namespace
{

constexpr float kEpsilon = 1.1920929e-7f;
constexpr float kRadiansPerRpm = kTwoPi / 60.0f;

// Places in the drivetrain parameters.
constexpr size_t kParamsTractionSpeedCurve = 316; // over mph
constexpr size_t kParamsTractionAngleCurve = 396; // over degrees
constexpr size_t kParamsGearFields = 476;         // lastGearIndex .. value0e44489f
constexpr size_t kParamsShiftCurves = 580;        // four curves: up pair, down pair
constexpr size_t kParamsSlopeCurve = 900;         // upshift raise over the pitch in degrees
constexpr size_t kParamsBoost = 980;
constexpr size_t kParamsClutch = 1020;
constexpr size_t kParamsMultiplierCurves = 1052;
constexpr size_t kParamsShiftTimes = 992; // up, then down at +8

// m_drivetrainOutput
constexpr size_t kOutWheelSpeed = 0;
constexpr size_t kOutWheelSpeedAtLimiter = 4;
constexpr size_t kOutSpinLimit = 8;
constexpr size_t kOutTraction = 24;
constexpr size_t kOutBoostResponse = 40;
constexpr size_t kOutDriveSplit = 48;
constexpr size_t kOutClutchEngaged = 52;
constexpr size_t kOutWheelTorque = 56;
constexpr size_t kOutDriveTorque = 60;
constexpr size_t kOutBoostSpooled = 64;
constexpr size_t kOutBoostSpool = 68;
constexpr size_t kOutBoostFraction = 72;
constexpr size_t kOutBoostGauge = 76;
constexpr size_t kOutPeakPower = 80;
constexpr size_t kOutIdlePower = 84;
constexpr size_t kOutEnginePower = 88;
constexpr size_t kOutPeakPowerRpm = 96;
constexpr size_t kOutPeakTorque = 100;
constexpr size_t kOutPeakTorqueRpm = 104;
constexpr size_t kOutShiftTimer = 108;
constexpr size_t kOutEngineRpm = 116;
constexpr size_t kOutUpshiftRpm = 120;
constexpr size_t kOutShiftRpm = 124;
constexpr size_t kOutClutchValue = 128;
constexpr size_t kOutTargetGear = 132;
constexpr size_t kOutClutchState = 136;
constexpr size_t kOutUpshiftStarted = 140;
constexpr size_t kOutDownshiftStarted = 141;
constexpr size_t kOutChangeInProgress = 142;
constexpr size_t kOutEngineSpeed = 144;
constexpr size_t kOutThrottle = 148;
constexpr size_t kOutAcceleration = 152;
constexpr size_t kOutLimitValue = 156;
constexpr size_t kOutTorqueMultiplier = 160;
constexpr size_t kOutSlip = 164;

float clampf(float v, float low, float high)
{
    return v < low ? low : (v > high ? high : v);
}

float signedRatio(const EngineParams& engine, int32_t gear)
{
    const float ratio = gearRatioOf(engine, gear) * engine.finalDrive;
    return gear == 0 ? -ratio : ratio;
}

// The engine speed of a road speed, with the engine's idle-to-maximum mapping (rpm).
float rpmOfRoadSpeed(const EngineParams& engine, float speed, int32_t gear)
{
    return engineRpmForSpeed(engine, speed, gear, engine.wheelRadius[0], engine.wheelRadius[1]);
}

GearboxQuery fillGearboxInput(const DrivetrainState& state, const DrivetrainInput& in,
                              const ByteRegion<1292>& params)
{
    const EngineParams& engine = state.engine;
    GearboxQuery q{};
    q.clutchValue = state.clutchValue;
    q.throttle = in.throttle;
    q.brake = in.brake;
    q.gearRequested = in.gearRequested;
    q.requestedGear = in.requestedGear;
    q.timeStep = in.timeStep;
    q.manual = in.manual;
    q.currentGear = state.gear;
    q.changeInProgress = state.changeInProgress;
    q.shiftLocked = in.clutchEnabled ? 0 : 1;
    q.demand = in.throttle;
    q.shiftTimer = state.shiftTimer;
    const float pitch = radiansToDegrees(std::asin(clampf(in.forwardAxis.y, -1.0f, 1.0f)));
    q.slopeFactor = params.getRecord<TuningCurve>(kParamsSlopeCurve).evaluate(pitch);
    q.driftAngle = in.driftAngle;

    // Kick-down target: the lowest gear from the eighth down that keeps the engine below the
    // limiter at this speed.
    q.holdGear = 2;
    if (in.speed > 0.0f)
    {
        for (int32_t n = 8; n >= 3; --n)
        {
            if (!(rpmOfRoadSpeed(engine, in.speed, n) < 1.05f * engine.limiterRpm))
                break;
            q.holdGear = n;
        }
    }
    q.kickDownLowest = 2;
    q.engineRpm = state.engineRpm;
    const float radius = engine.frontDriven ? engine.wheelRadius[0] : engine.wheelRadius[1];
    const float along =
        (in.linearVelocity.y * in.forwardAxis.y + in.linearVelocity.x * in.forwardAxis.x) +
        in.linearVelocity.z * in.forwardAxis.z;
    const float wheelSpeed = radius > kEpsilon ? along / radius : 0.0f;
    const float implied = wheelSpeed * signedRatio(engine, state.gear);
    q.wheelRpm = implied / kRadiansPerRpm;
    q.engineSpeedA = state.engineSpeed;
    q.engineSpeedB = std::fabs(implied);
    q.clutchState = state.clutchState;
    q.speed = std::fabs(in.speed);
    q.reverseSpeed = std::fabs(in.speed);
    q.upshiftRequested = in.upshiftRequested;
    q.downshiftRequested = in.downshiftRequested;
    return q;
}

void startShiftCurve(CurveTimer& timer, float duration)
{
    timer.time = 0.0f;
    timer.done = 0;
    timer.rate = 1.0f;
    timer.end = duration;
}

void applyGearDecision(DrivetrainState& state, const GearDecision& d, float dt)
{
    state.shiftTimer = d.shiftTimer;
    state.clutchState = d.clutchState;
    state.clutchValue = d.clutchValue;
    if (d.upshiftStarted || d.downshiftStarted)
    {
        if (d.upshiftStarted)
        {
            state.shiftFlags[1] = 1;
            startShiftCurve(state.shiftCurveTimers[0], d.duration);
        }
        else
        {
            state.shiftFlags[0] = 1;
            startShiftCurve(state.shiftCurveTimers[1], d.duration);
        }
        state.changeInProgress = 1;
        state.pendingGear = d.targetGear;
        state.shiftRemaining = d.duration;
        state.shiftClutchValue = 0.0f;
    }
    else if (state.changeInProgress)
    {
        state.shiftRemaining = state.shiftRemaining - dt;
    }
    else if (d.targetGear != state.gear)
    {
        state.gear = d.targetGear; // a direct request engages at once
    }
    if (state.changeInProgress && !(state.shiftRemaining > 0.0f))
    {
        state.gear = state.pendingGear;
        state.changeInProgress = 0;
        state.clutchState = ClutchEngaged;
        state.clutchValue = 1.0f;
    }
}

void fillDrivetrainOutput(const DrivetrainState& state, const DrivetrainInput& in,
                          const ByteRegion<1292>& params, const BoostState& boost,
                          const EngineStepResult& engineStep, ByteRegion<176>& out)
{
    const EngineParams& engine = state.engine;
    const float ratio = signedRatio(engine, state.gear);
    const float perRoad = std::fmax(ratio, kEpsilon);
    for (int w = 0; w < 4; ++w)
    {
        const bool driven = w < 2 ? engine.frontDriven : engine.rearDriven;
        out.setFloat(kOutSpinLimit + 4 * w, driven ? engineStep.targetSpeed / perRoad : 0.0f);
    }
    const float traction = tractionFactor(params.getRecord<TuningCurve>(kParamsTractionSpeedCurve),
                                          params.getRecord<TuningCurve>(kParamsTractionAngleCurve),
                                          in.speed, std::fabs(in.driftAngle));
    for (int w = 0; w < 4; ++w)
        out.setFloat(kOutTraction + 4 * w, traction);
    const float driveTorque = evaluateRampedCurve(&engine.torqueCurve, state.engineRpm) *
                              kFootPoundsToNewtonMetres * (1.0f + boost.torqueFraction) *
                              state.torqueMultiplier;
    const float diameterFront = 2.0f * engine.wheelRadius[0];
    const float diameterRear = 2.0f * engine.wheelRadius[1];
    out.setFloat(kOutWheelSpeed,
                 speedAtEngineRpm(engine.gearRatio, engine.finalDrive, engine.idleRpm,
                                  engine.maxRpm, 0.0f, diameterFront, diameterRear, state.gear,
                                  state.engineRpm));
    out.setFloat(kOutWheelSpeedAtLimiter,
                 speedAtEngineRpm(engine.gearRatio, engine.finalDrive, engine.idleRpm,
                                  engine.maxRpm, 0.0f, diameterFront, diameterRear, state.gear,
                                  engine.limiterRpm));
    out.setFloat(kOutBoostResponse, boost.response);
    out.setInt(kDrivetrainOutputGear, state.gear);
    out.setFloat(kOutDriveSplit, in.driveSplit);
    out.setByte(kOutClutchEngaged, state.clutchState == ClutchEngaged ? 1 : 0);
    out.setFloat(kOutWheelTorque, engineStep.wheelTorque);
    out.setFloat(kOutDriveTorque, driveTorque);
    out.setByte(kOutBoostSpooled, boost.spooled);
    out.setFloat(kOutBoostSpool, boost.spool);
    out.setFloat(kOutBoostFraction, boost.torqueFraction);
    out.setFloat(kOutBoostGauge, boost.gauge);
    out.setFloat(kOutPeakPower, state.peakPower);
    const float idleTorque = evaluateRampedCurve(&engine.torqueCurve, engine.idleRpm);
    out.setFloat(kOutIdlePower, engine.idleRpm * idleTorque / 5252.0f);
    out.setFloat(kOutPeakPowerRpm, state.peakPowerRpm);
    out.setFloat(kOutPeakTorque, state.peakTorque);
    out.setFloat(kOutPeakTorqueRpm, state.peakTorqueRpm);
    out.setFloat(kOutShiftTimer, state.shiftTimer);
    out.setFloat(kOutEngineRpm, state.engineRpm);
    out.setFloat(kOutClutchValue, state.clutchValue);
    out.setInt(kOutTargetGear, state.changeInProgress ? state.pendingGear : state.gear);
    out.setInt(kOutClutchState, state.clutchState);
    out.setByte(kOutChangeInProgress, state.changeInProgress);
    out.setFloat(kOutEngineSpeed, state.engineSpeed);
    out.setFloat(kOutThrottle, in.throttle);
    out.setFloat(kOutAcceleration, engineStep.acceleration);
    out.setFloat(kOutLimitValue, engineStep.limitValue);
    out.setFloat(kOutTorqueMultiplier, state.torqueMultiplier);
    out.setFloat(kOutSlip, engineStep.slip);
}

void storeDrivetrainShared(const DrivetrainState& state, const DrivetrainInput& in,
                           const BoostInput& boostInput, const BoostState& boost,
                           const ClutchState& clutch, ByteRegion<124>& shared)
{
    shared.setInt(shared::kGear, state.gear);
    shared.setInt(shared::kClutchState, state.clutchState);
    shared.setFloat(shared::kShiftTimer, state.shiftTimer);
    shared.setFloat(shared::kClutchValue, state.clutchValue);
    shared.setFloat(shared::kThrottle, in.throttle);
    shared.setFloat(shared::kSpool, boost.spool);
    shared.setFloat(shared::kGauge, boost.gauge);
    shared.setFloat(shared::kKick, clutch.kick);
    shared.setByte(shared::kDeclutching, clutch.declutching);
    shared.setByte(shared::kRelease, clutch.release);
    shared.setFloat(shared::kEngagement, clutch.engagement);
    shared.setFloat(shared::kShiftTime, clutch.shiftTime);
    shared.setFloat(shared::kEngineRpm, state.engineRpm);
    shared.setFloat(shared::kEngineSpeed, state.engineSpeed);
    shared.setFloat(shared::kSlip, state.slip);
    shared.setRecord(shared::kBoostInput, boostInput);
    shared.setFloat(shared::kStep, in.timeStep);
}

} // namespace

void stepEngineSpeed(const EngineParams& engine, const EngineInput& in, EngineStepResult& r)
{
    r = EngineStepResult{};
    const float idle = engine.idleRpm * kRadiansPerRpm;
    const float limiter = engine.limiterRpm * kRadiansPerRpm;
    const float top = engine.maxRpm * kRadiansPerRpm * 1.01f;
    const float dt = in.timeStep;
    const int32_t gear = in.gear;

    // 1. Throttle cut above the cut speed.
    const float cut = engine.throttleCutSpeed[in.cutFlag ? 1 : 0];
    float throttle = in.throttle;
    float pedal = in.pedal;
    if (cut > 0.0f && std::fabs(in.speed) > cut)
    {
        throttle = 0.0f;
        pedal = 0.0f;
    }

    // 2. Driven wheel speed: the larger in magnitude of the driven axles' means; the signed
    // variant counts only means in the gear's direction.
    float o = 0.0f;
    float t = 0.0f;
    for (int axle = 0; axle < 2; ++axle)
    {
        if (!(axle == 0 ? engine.frontDriven : engine.rearDriven))
            continue;
        const float mean = (in.spin[2 * axle] + in.spin[2 * axle + 1]) * 0.5f;
        if (std::fabs(mean) > std::fabs(o))
            o = mean;
        const bool wanted = gear == 0 ? mean < 0.0f : mean > 0.0f;
        if (wanted && std::fabs(mean) > std::fabs(t))
            t = mean;
    }
    if (std::fabs(o) < 0.01f)
        o = 0.0f;

    // 3, 4. The target engine speed of the driven wheels.
    const float u = std::fmax(static_cast<float>(in.wheelsInContact) * 0.25f, 0.25f);
    const float v = gear == 0 ? -1.0f : 1.0f;
    const float kd = gearRatioOf(engine, gear) * engine.finalDrive * v;
    const float tPrime = std::fabs(t) < 0.01f ? 0.0f : t;
    r.targetSpeed = (limiter - idle) * kd * tPrime / limiter + idle;

    // 5. Engine torque at full load, with the reverse creep.
    const float rpm = in.engineRpm;
    float e0 = evaluateRampedCurve(&engine.torqueCurve, rpm) * kFootPoundsToNewtonMetres *
               in.torqueMultiplier;
    if (gear == 0)
    {
        if (engine.reverseCreepSpeed > -in.speed)
        {
            const float g = clampf(throttle, 0.0f, 1.0f);
            const float f = engine.reverseCreepSpeed > kEpsilon
                                ? clampf(-in.speed / engine.reverseCreepSpeed, 0.0f, 1.0f)
                                : 1.0f;
            e0 = e0 * (f + (1.0f - f) * (g * (engine.reverseCreepGain - 1.0f) + 1.0f));
        }
        else if (e0 > 0.0f)
        {
            e0 = 0.0f;
        }
    }

    // 6. Clutch slip: held at full pedal with the clutch in, otherwise it decays.
    const float h = in.slipValue;
    const float slipStep =
        engine.clutchSlipScale > kEpsilon ? engine.maxRpm / engine.clutchSlipScale * dt : 0.0f;
    if (pedal >= 0.9999999f && std::fabs(in.clutchValue) >= 0.9f && gear > 2 &&
        in.clutchState == ClutchEngaged)
        r.slip = std::fmin(h + slipStep, engine.maxRpm);
    else
        r.slip = h > slipStep ? h - slipStep : (h < -slipStep ? h + slipStep : 0.0f);
    if (r.slip > kEpsilon && gear != 1)
        e0 = e0 * (1.0f + (engine.boostTorqueGain - 1.0f) *
                              inverseLerpClampedEpsilon(h, engine.idleRpm, engine.maxRpm));

    // 7. Engine braking against the direction the wheels turn.
    const float oBraking = std::fabs(o) < 0.1f ? 0.0f : o;
    float j = -engine.engineBrakingCurve.evaluate(static_cast<float>(gear - 1)) * rpm;
    if ((gear == 0 && oBraking > 0.0f) || (gear > 1 && oBraking < 0.0f))
        j = -j;

    // 8. Net engine torque.
    const float lift = 1.0f - throttle;
    const float n = lift * lift * lift * j;
    const float drive = e0 * throttle;
    const float p = n + drive;
    r.acceleration = std::fabs(in.inertia) > kEpsilon ? drive / in.inertia : 0.0f;
    r.braking = p < 0.0f ? 1 : 0;
    float speed = in.engineSpeed;

    // 9. Clutch coupling (none in neutral or with the clutch open).
    float e = 0.0f;
    float f = 0.0f;
    float g = 0.0f;
    if (gear != 1)
    {
        if (in.clutchState == ClutchEngaged)
        {
            e = -p * u;
            f = drive;
            g = n;
        }
        else if (in.clutchState == ClutchUpshifting || in.clutchState == ClutchDownshifting)
        {
            const float difference = clampf(r.targetSpeed - in.engineSpeed, -600.0f, 600.0f);
            float w = in.clutchFactor * drive;
            if (difference < 0.0f)
                w = w * 0.1f;
            e = -w * u;
            g = w;
            f = 0.0f;
            if (w > 0.0f)
            {
                f = w;
                g = 0.0f;
            }
        }
    }

    // 10. An engaged clutch ties the engine to the wheels.
    const float inertia = in.driveInertia > kEpsilon ? in.driveInertia : in.inertia;
    if (gear != 1 && in.clutchState == ClutchEngaged && inertia > kEpsilon && dt > 0.0f)
    {
        float dPrime = (r.targetSpeed - in.previousEngineSpeed) / dt;
        if (std::fabs(dPrime) < 0.1f)
            dPrime = 0.0f;
        float y = 1.0f / inertia;
        const float kd2 = kd * kd;
        if (engine.frontDriven)
            y = y + 2.0f * in.frontShare * kd2 * 0.5f;
        if (engine.rearDriven)
            y = y + 2.0f * (1.0f - in.frontShare) * kd2 * 0.5f;
        const float x = ((e + p) / inertia - dPrime) / y;
        f = f + std::fmin(x, 0.0f);
        e = e - x * u;
        if (in.wheelsInContact != 0)
        {
            if (throttle > 0.2f && v * tPrime > 0.1f)
                speed = r.targetSpeed;
            else
                e = e +
                    clampf((r.targetSpeed - in.engineSpeed) * 20.0f, -std::fabs(p), std::fabs(p));
        }
        if (throttle > 0.0f && gear <= 2 && e * p < 0.0f)
        {
            const float ramp = inverseLerpClampedEpsilon(rpm, engine.idleRpm, engine.coupling[0]);
            const float k = 1.0f - (1.0f - ramp * throttle) * (engine.coupling[1] * throttle);
            e = e * (k * k);
        }
    }

    // 11. The new engine speed.
    if (inertia > kEpsilon)
        speed = (e + p) / inertia * dt + speed;
    r.engineSpeed = clampf(speed, idle, top);

    // 12. Torque at the wheels, the limiter and the limit value.
    r.clutchTorque = g + std::fmax(f, 0.0f);
    r.wheelTorque = r.clutchTorque * kd * gearFactorOf(engine, gear);
    if (r.targetSpeed > limiter && kd != 0.0f && in.clutchState != ClutchOpen)
        r.targetSpeed = limiter;
    r.limitValue = evaluateRampedCurve(&engine.torqueCurve, r.engineSpeed / kRadiansPerRpm);
}

int32_t gearForSpeed(const EngineParams& engine, const GearboxParams& gearbox, float speed,
                     float radiusFront, float radiusRear)
{
    const int32_t count = static_cast<int32_t>(
        engine.gearCount < static_cast<uint32_t>(kGearSlots) ? engine.gearCount : kGearSlots);
    int32_t gear = 2;
    while (gear + 1 < count)
    {
        const float rpm = engineRpmForSpeed(engine, speed, gear + 1, radiusFront, radiusRear);
        if (!(rpm > gearbox.upshiftRpm[gear]))
            break;
        ++gear;
    }
    return gear;
}

float powerAtRpm(const EngineParams& engine, float rpm, float torqueMultiplier)
{
    const float torque = evaluateRampedCurve(&engine.torqueCurve, rpm) * kFootPoundsToNewtonMetres;
    return horsepower(torque * torqueMultiplier, rpm);
}

void Drivetrain::construct(DrivetrainState& state)
{
    std::memset(static_cast<void*>(&state), 0, sizeof(state));
    state.gear = 1;
    state.pendingGear = 1;
    state.clutchState = ClutchOpen;
    state.torqueMultiplier = 1.0f;
    state.timeStep = kDefaultStepTime;
    for (CurveTimer& timer : state.shiftCurveTimers)
        timer = CurveTimer{};
}

void Drivetrain::applyParams(DrivetrainState& state, const ByteRegion<1292>& params,
                             ByteRegion<176>& output)
{
    state.engine = params.getRecord<EngineParams>(0);
    const EngineParams& engine = state.engine;
    state.engineSize = engine.value20;

    state.multiplierCurves.leading = 0;
    for (int i = 0; i < 3; ++i)
        state.multiplierCurves.curves[i] =
            params.getRecord<TuningCurve>(kParamsMultiplierCurves + 80 * i);

    BoostSetup& boost = state.boost;
    boost = BoostSetup{};
    boost.lowRpm = engine.idleRpm;
    boost.highRpm = engine.maxRpm;
    boost.torqueFactorHigh = params.getFloat(kParamsBoost);
    boost.torqueFactorLow = params.getFloat(kParamsBoost + 4);
    boost.mode = params.getInt(kParamsBoost + 8);
    boost.fadeStart = params.getFloat(kParamsBoost + 12);
    boost.fullLoad = params.getFloat(kParamsBoost + 16);
    boost.loadThreshold = params.getFloat(kParamsBoost + 20);
    boost.maxBoost = params.getFloat(kParamsBoost + 24);
    boost.loadRamp = params.getByte(kParamsBoost + 28);
    boost.liftOff = params.getByte(kParamsBoost + 29);
    boost.spoolTime = params.getFloat(kParamsBoost + 32);
    boost.trailing = params.getFloat(kParamsBoost + 36);

    ClutchSetup& clutch = state.clutch;
    clutch = ClutchSetup{};
    clutch.lowRate = params.getFloat(kParamsClutch);
    clutch.highRate = params.getFloat(kParamsClutch + 4);
    clutch.maxEngagement = params.getFloat(kParamsClutch + 12);
    clutch.releaseRate = params.getFloat(kParamsClutch + 16);
    clutch.kickGain = params.getFloat(kParamsClutch + 20);
    clutch.rateSpeedLow = params.getFloat(kParamsClutch + 24);
    clutch.rateSpeedHigh = params.getFloat(kParamsClutch + 28);

    GearboxParams& gearbox = state.gearbox;
    std::memcpy(&gearbox, params.data() + kParamsGearFields, 104);
    gearbox.idleRpm = engine.idleRpm;
    gearbox.shiftRpmCeiling = engine.maxRpm;
    gearbox.upshiftTime = params.getFloat(kParamsShiftTimes);
    gearbox.downshiftTime = params.getFloat(kParamsShiftTimes + 8);

    float rpm = 0.0f;
    state.peakPower = findPeakPowerRpm(engine.torqueCurve, engine.idleRpm, engine.maxRpm,
                                       boost.torqueFactorLow, boost.torqueFactorHigh, rpm);
    state.peakPowerRpm = rpm;
    state.peakTorque = findPeakTorqueRpm(engine.torqueCurve, engine.idleRpm, engine.maxRpm,
                                         boost.torqueFactorLow, boost.torqueFactorHigh, rpm) *
                       kFootPoundsToNewtonMetres;
    state.peakTorqueRpm = rpm;
    output.setFloat(kOutPeakPower, state.peakPower);
    output.setFloat(kOutPeakPowerRpm, state.peakPowerRpm);
    output.setFloat(kOutPeakTorque, state.peakTorque);
    output.setFloat(kOutPeakTorqueRpm, state.peakTorqueRpm);

    // The engine speed is kept; one that never ran starts at idle.
    if (!(state.engineRpm >= engine.idleRpm))
    {
        state.engineRpm = engine.idleRpm;
        state.engineSpeed = engine.idleRpm * kRadiansPerRpm;
        state.previousEngineSpeed = state.engineSpeed;
    }
}

void Drivetrain::update(DrivetrainState& state, DrivetrainInput& in, const ByteRegion<1292>& params,
                        ByteRegion<176>& output, ByteRegion<124>& shared)
{
    const EngineParams& engine = state.engine;
    const float dt = in.timeStep;

    // A set-speed request puts the drivetrain straight into the gear and engine speed of that
    // road speed.
    if (in.setSpeedRequested)
    {
        const int32_t gear = gearForSpeed(engine, state.gearbox, in.setSpeed, engine.wheelRadius[0],
                                          engine.wheelRadius[1]);
        state.gear = gear;
        state.changeInProgress = 0;
        state.engineRpm = rpmOfRoadSpeed(engine, in.setSpeed, gear);
        state.engineSpeed = state.engineRpm * kRadiansPerRpm;
        const float radius = engine.wheelRadius[1];
        for (float& spin : in.wheelSpin)
            spin = radius > kEpsilon ? in.setSpeed / radius : 0.0f;
    }

    // 1. Take over the input's drive values and step.
    const float words[8] = {in.throttle,   in.brake,      in.steering,      in.speed,
                            in.driftAngle, in.driveSplit, in.axleValues[0], in.axleValues[1]};
    std::memcpy(state.inputWords, words, sizeof(words));
    state.timeStep = dt;
    for (int i = 0; i < 2; ++i)
    {
        state.axleHalfSums[i] = 0.5f * in.axleValues[i] + 0.5f * state.axleHalfSums[i];
        state.stepTimers[i] = state.stepTimers[i] + dt;
    }

    // 3. The timed shift curves.
    CurveEffectRecord effect{};
    effect.outputs[0] = &state.shiftEffect[0];
    effect.outputs[1] = &state.shiftEffect[1];
    TuningCurve curves[4];
    for (int i = 0; i < 4; ++i)
        curves[i] = params.getRecord<TuningCurve>(kParamsShiftCurves + 80 * i);
    effect.slots[0] = CurveTimerSlot{{&curves[2], &curves[3]}, &state.shiftCurveTimers[1]};
    effect.slots[1] = CurveTimerSlot{{&curves[0], &curves[1]}, &state.shiftCurveTimers[0]};
    advanceCurveTimerSlots(state.shiftFlags, dt, effect);

    // 4. The gear decision.
    const GearboxQuery query = fillGearboxInput(state, in, params);
    GearDecision decision{};
    decideGearChange(state.gearbox, query, decision);
    applyGearDecision(state, decision, dt);
    output.setFloat(kOutUpshiftRpm, decision.upshiftRpm);
    output.setFloat(kOutShiftRpm, decision.shiftRpm);
    output.setByte(kOutUpshiftStarted, decision.upshiftStarted);
    output.setByte(kOutDownshiftStarted, decision.downshiftStarted);

    // 5, 6. The torque multiplier of this step.
    float spinSum = 0.0f;
    for (float spin : in.wheelSpin)
        spinSum = spinSum + spin;
    const GearCurveQuery multiplierQuery{state.gear, metresPerSecondToMph(std::fabs(in.speed)),
                                         spinSum * 0.25f, in.throttle};
    if (in.torqueCut)
        state.torqueMultiplier = 0.0f;
    else if (!query.shiftLocked)
        state.torqueMultiplier = gearCurveValue(state.multiplierCurves, multiplierQuery);

    // 7. Boost.
    BoostInput boostInput{dt, state.engineRpm, in.throttle, in.shared.getFloat(shared::kGauge),
                          in.shared.getFloat(shared::kSpool)};
    BoostState boost{};
    computeBoost(state.boost, boostInput, boost);

    // 8. Clutch.
    ClutchInput clutchInput{};
    clutchInput.timeStep = dt;
    clutchInput.gear = state.gear;
    clutchInput.throttle = in.throttle;
    clutchInput.speed = in.speed;
    clutchInput.shifting = state.changeInProgress;
    clutchInput.clutchEnabled = in.clutchEnabled;
    clutchInput.releaseRequest = state.changeInProgress;
    clutchInput.engagement = in.shared.getFloat(shared::kEngagement);
    clutchInput.shiftTime = in.shared.getFloat(shared::kShiftTime);
    clutchInput.rateGainScale = 10.0f;
    clutchInput.rateScale = 1.0f;
    clutchInput.kickScale = 1.0f;
    clutchInput.fullEngagement = 1;
    ClutchState clutch{};
    clutchEngagement(state.clutch, clutchInput, clutch);

    // 9. The engine input.
    EngineInput ei;
    resetEngineInput(ei, engine, dt);
    for (int w = 0; w < 4; ++w)
        ei.spin[w] = in.wheelSpin[w];
    const float traction = tractionFactor(params.getRecord<TuningCurve>(kParamsTractionSpeedCurve),
                                          params.getRecord<TuningCurve>(kParamsTractionAngleCurve),
                                          in.speed, std::fabs(in.driftAngle));
    const float ratio = signedRatio(engine, state.gear);
    ei.capacity = drivenTorqueCapacity(engine, in.wheelTorques, ratio, state.gear, traction);
    ei.capacityFull = traction == 1.0f
                          ? ei.capacity
                          : drivenTorqueCapacity(engine, in.wheelTorques, ratio, state.gear, 1.0f);
    const bool coupled = state.gear != 1 && state.clutchState == ClutchEngaged;
    ei.inertia = engineInertia(state.engineSize, coupled);
    ei.engineSpeed = state.engineSpeed;
    ei.engineRpm = state.engineRpm;
    ei.torqueMultiplier = (1.0f + boost.torqueFraction) * clutch.kick * state.torqueMultiplier;
    ei.clutchValues[0] = clutch.engagement;
    ei.clutchValues[1] = clutch.maxEngagement;
    ei.throttle = in.throttle;
    ei.gear = state.gear;
    ei.clutchValue = state.clutchValue;
    ei.wheelsInContact = in.wheelsInContact;
    ei.declutch = clutch.declutching;
    ei.declutching = clutch.declutching;
    ei.cutFlag = in.cutFlag;
    ei.speed = in.speed;
    ei.pedal = in.throttle;
    ei.slipValue = state.slip;
    ei.clutchState = state.clutchState;
    ei.clutchFactor = clutch.engagement;
    ei.driveInertia = ei.inertia;
    ei.frontShare = in.driveSplit;
    ei.previousEngineSpeed = state.previousEngineSpeed;

    // 10. The engine speed; its fall is limited and smoothed.
    EngineStepResult result{};
    stepEngineSpeed(engine, ei, result);
    const float stepped = result.engineSpeed / kRadiansPerRpm;
    float rpm = limitEngineSpeedFall(ei, stepped);
    rpm = clampf(rpm, engine.idleRpm, engine.maxRpm * 1.01f);
    state.previousEngineSpeed = state.engineSpeed;
    state.engineRpm = rpm;
    state.engineSpeed = rpm * kRadiansPerRpm;
    state.slip = result.slip;

    // 11. The output.
    fillDrivetrainOutput(state, in, params, boost, result, output);

    // 12. Engine power.
    const float torque = engineFullLoadTorque(engine, state.boost, boostInput, rpm);
    output.setFloat(kOutEnginePower, torque * state.torqueMultiplier * 0.7376f * rpm / 5252.0f);

    // 13. The shared head for the next step.
    storeDrivetrainShared(state, in, boostInput, boost, clutch, shared);
}

} // namespace km

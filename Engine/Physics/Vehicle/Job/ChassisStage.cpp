// The chassis stage: the order of its parts, the suspension rates, the tyre step inputs, the
// wheel force sum and the wheel placement.
#include "Engine/Physics/Vehicle/Job/ChassisStage.h"

#include "Engine/Physics/Vehicle/Job/BodyForces.h"
#include "Engine/Physics/Vehicle/Job/DriveSplit.h"
#include "Engine/Physics/Vehicle/Job/JobMath.h"
#include "Engine/Physics/Vehicle/Job/SteeringGeometry.h"
#include "Engine/Physics/Vehicle/Job/TyreSetup.h"
#include "Engine/Physics/Vehicle/Job/TyreStep.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace km
{
namespace
{

constexpr float kEps = 1.1920929e-7f;
constexpr float kMph = 2.23699f;
constexpr float kDegrees = 0.017453f;
constexpr float kPoundsPerInch = 12.0f * 14.5939f;

float dot3(const Vec4& a, const Vec4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec4 scaled(const Vec4& a, float s)
{
    return Vec4{a.x * s, a.y * s, a.z * s, 0.0f};
}

Vec4 plus(const Vec4& a, const Vec4& b)
{
    return Vec4{a.x + b.x, a.y + b.y, a.z + b.z, 0.0f};
}

Vec4 minus(const Vec4& a, const Vec4& b)
{
    return Vec4{a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}

Vec4 cross3(const Vec4& a, const Vec4& b)
{
    return Vec4{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

float scalarSin(float a)
{
    return approxSin(Vec4{a, 0.0f, 0.0f, 0.0f}).x;
}

float scalarCos(float a)
{
    return approxCos(Vec4{a, 0.0f, 0.0f, 0.0f}).x;
}

TuningCurve curveAt(const CarParameters& params, size_t offset)
{
    return params.getRecord<TuningCurve>(offset);
}

float clampedAxleCurve(const CarParameters& params, size_t offset, int axle, float x)
{
    return evaluateClampedCurve(curveAt(params, offset + 80 * static_cast<size_t>(axle)), x);
}

size_t headerAt(size_t offset)
{
    return kChassisHeaderRecord + offset;
}

size_t feedbackRecord(size_t wheel, size_t field)
{
    return kFeedbackWheelRecords + kFeedbackWheelRecordSize * wheel + field;
}

void fillBrakeAssist(ChassisStateRegion& chassis, const ChassisInput& in, BrakeAssistInput& assist)
{
    const float dt = in.getFloat(kChassisInputTimeStep);
    const float speed = std::fabs(in.getFloat(kChassisInputSpeed));
    assist.speed = speed;
    // A zero step (a stage run without time) gives no acceleration rather than a division by 0.
    assist.acceleration =
        dt > 0.0f ? (speed - chassis.getFloat(headerAt(kHeaderPreviousSpeed))) / dt : 0.0f;
    assist.step = dt;
    assist.steerAngle = in.getFloat(kChassisInputDriftAngle);
    assist.yawDemand = in.getVec(kChassisInputAngularVelocity).y;
    assist.pedal = in.getFloat(kChassisInputSteering);
    assist.driveBias = in.getFloat(kChassisInputBaseFrontShare);
    assist.grip = in.getFloat(kFeedbackStepFloat);
    chassis.setRecord(kChassisBrakeAssistInput, assist);
}

void suspensionRates(const CarParameters& params, const ChassisInput& in,
                     const ChassisStateRegion& chassis, SuspensionStepInput& s)
{
    s = SuspensionStepInput{};
    const float mph = std::fabs(in.getFloat(kChassisInputSpeed)) * kMph;
    const Vec4 right = in.getVec(kChassisInputBodyAxes);
    const Vec4 up = in.getVec(kChassisInputBodyAxes + 16);
    const Vec4 forward = in.getVec(kChassisInputBodyAxes + 32);
    s.chassisUp = up;
    for (size_t i = 0; i < 4; ++i)
        s.wheelAxis[i] = in.getVec(kChassisInputContactNormals + 16 * i);
    s.wheelLoadAxis[0] = chassis.getVec(headerAt(kHeaderSteerDirections));
    s.wheelLoadAxis[1] = chassis.getVec(headerAt(kHeaderSteerDirections + 16));
    const float beta = clampedAxleCurve(params, kParamsRearToeCurves, 1, mph) * kDegrees;
    const float sb = scalarSin(beta);
    const float cb = scalarCos(beta);
    s.wheelLoadAxis[2] = plus(scaled(right, sb), scaled(forward, cb));
    s.wheelLoadAxis[3] = plus(scaled(right, -sb), scaled(forward, cb));
    for (size_t i = 0; i < 4; ++i)
        s.travelScale[i] = params.getFloat(kParamsTravelScale + 4 * (i / 2));
    for (size_t a = 0; a < 2; ++a)
    {
        s.travelMax[a] = params.getFloat(kParamsAxleTravel + 4 * a);
        s.springRate[a] = params.getFloat(kParamsSpringStiffness + 4 * a);
        s.springProgression[a] = params.getFloat(kParamsSpringProgression + 4 * a);
        s.dampingKnee[a] = params.getFloat(kParamsDampingKnee + 4 * a);
        s.dampingPower[a] = params.getFloat(kParamsDampingPower + 4 * a);
        s.bumpDamping[a] =
            clampedAxleCurve(params, kParamsBumpCurves, static_cast<int>(a), mph) * kPoundsPerInch;
        s.reboundDamping[a] =
            clampedAxleCurve(params, kParamsReboundCurves, static_cast<int>(a), mph) *
            kPoundsPerInch;
    }
    s.antiRollFront = clampedAxleCurve(params, kParamsAntiRollCurves, 0, mph) * kPoundsPerInch;
    s.antiRollRear = clampedAxleCurve(params, kParamsAntiRollCurves, 1, mph) * kPoundsPerInch;
    s.dampingCapScale = params.getFloat(kParamsDampingCapScale);
    s.mass = in.getFloat(kChassisInputMass);
    for (size_t i = 0; i < 4; ++i)
    {
        s.previousTravel[i] = in.getFloat(kFeedbackContactValues + 4 * i);
        s.travelOffset[i] = -in.getFloat(kChassisInputSuspensionValues + 4 * i);
    }
    s.step = in.getFloat(kChassisInputTimeStep);
    const Vec4 worldUp = in.getVec(kChassisInputWorldUp);
    const Vec4 omega = in.getVec(kChassisInputAngularVelocity);
    const bool smoothed =
        std::fabs(in.getFloat(kChassisInputSpeed)) < 0.2f + 0.2f * std::fabs(worldUp.y) &&
        in.getInt(kFeedbackWheelsInContact) == 4 &&
        in.getFloat(kChassisInputBrake) + in.getFloat(kChassisInputHandbrake) > 0.0f &&
        in.getFloat(kChassisInputThrottle) < 0.2f && std::sqrt(dot3(omega, omega)) < 0.25f;
    s.smoothed = smoothed ? 1 : 0;
}

// Each wheel's up, rolling and lateral axes: the chassis up, the steered (front) or toed (rear)
// load axis, and their cross product.
void wheelAxesOf(const SuspensionStepInput& s, Vec4 axes[4][3])
{
    for (int i = 0; i < 4; ++i)
    {
        axes[i][0] = s.chassisUp;
        axes[i][1] = s.wheelLoadAxis[i];
        axes[i][2] = cross3(s.chassisUp, s.wheelLoadAxis[i]);
    }
}

} // namespace

void ChassisState::applyParams(ChassisStateRegion& chassis, const CarParameters& params)
{
    for (size_t i = 0; i < 4; ++i)
    {
        const size_t at = kChassisTyreStates + sizeof(WheelTyreState) * i;
        WheelTyreState state = chassis.getRecord<WheelTyreState>(at);
        state.wheelValue = params.getFloat(kParamsTyreRadius + 4 * (i / 2));
        chassis.setRecord(at, state);
        const size_t tyreAt = kChassisTyreParams + sizeof(TyreParameters) * i;
        TyreParameters tyre = chassis.getRecord<TyreParameters>(tyreAt);
        setupTyreParameters(params, tyre, static_cast<int32_t>(i / 2), static_cast<int32_t>(i),
                            nullptr);
        chassis.setRecord(tyreAt, tyre);
    }
    std::memcpy(chassis.data() + kChassisDifferential, params.data() + kParamsDifferential, 16);
    SuspensionSetup setup{};
    setupSuspension(params, setup);
    chassis.setRecord(kChassisSuspensionSetup, setup);
    chassis.setWord(kChassisWord48, 0);
    for (size_t i = 0; i < 4; ++i)
        chassis.setFloat(kChassisGripRemaining + 4 * i, 1.0f);
}

void ChassisState::stepWheels(ChassisStateRegion& chassis, const CarParameters& params,
                              const ChassisInput& in, const SuspensionStepOutput& sus,
                              const Vec4 axes[4][3], WheelOutput& wheelOutput,
                              TyreStepInput inputs[4], TyreStepOutput outputs[4])
{
    const float speed = in.getFloat(kChassisInputSpeed);
    const float mph = std::fabs(speed) * kMph;
    const float dt = in.getFloat(kChassisInputTimeStep);
    const float throttle = in.getFloat(kChassisInputThrottle);
    const float brake = in.getFloat(kChassisInputBrake);
    chassis.setByte(headerAt(kHeaderWheelsStepped), 1);

    const float alpha = curveAt(params, kParamsWheelTiltCurve).evaluate(mph) * kDegrees;
    float tilt[2];
    for (size_t w = 0; w < 2; ++w)
    {
        const float steer = wheelOutput.getFloat(kWheelOutSteerAngles + 4 * w);
        const float product = std::clamp(scalarSin(alpha) * scalarCos(steer), -1.0f, 1.0f);
        tilt[w] = std::acos(product) - 1.5707964f;
    }
    const float f = clampedAxleCurve(params, kParamsCamberCurves, 0, mph) * kDegrees;
    const float r = clampedAxleCurve(params, kParamsCamberCurves, 1, mph) * kDegrees;
    const float angles[4] = {tilt[0] + f, tilt[1] - f, r, -r};
    for (size_t i = 0; i < 4; ++i)
        chassis.setFloat(headerAt(kHeaderWheelAngles + 4 * i), angles[i]);

    const float H = std::max(0.0f, params.getFloat(kParamsLockRate) * dt / 0.0333333f);

    float loads[4];
    for (int i = 0; i < 4; ++i)
        loads[i] = sus.lateralLoad[i];
    if (sus.loadedWheels != 0)
        for (int a = 0; a < 2; ++a)
            if (std::max(loads[2 * a], loads[2 * a + 1]) < 4000.0f)
                loads[2 * a] = loads[2 * a + 1] = 4000.0f;

    const float steerHoldTime = chassis.getFloat(headerAt(kHeaderSteerHoldTime));
    for (size_t i = 0; i < 4; ++i)
    {
        const int axle = static_cast<int>(i / 2);
        const size_t tyreAt = kChassisTyreParams + sizeof(TyreParameters) * i;
        TyreParameters tyre = chassis.getRecord<TyreParameters>(tyreAt);
        setupTyreParameters(params, tyre, axle, static_cast<int32_t>(i), &in);
        chassis.setRecord(tyreAt, tyre);

        TyreStepInput& t = inputs[i];
        t.upAxis = axes[i][0];
        t.forwardAxis = axes[i][1];
        t.sideAxis = axes[i][2];
        t.contactVelocity = in.getVec(kChassisInputMountVelocities + 16 * i);
        t.spin = in.getFloat(feedbackRecord(i, kFeedbackSpinInRecord));
        t.load = loads[i];
        t.camber = angles[i];
        t.gripBlend = in.getFloat(kChassisInputSurfaceFriction + 4 * i) +
                      chassis.getFloat(headerAt(kHeaderGripBlendOffset));
        t.driveDrag = in.getFloat(kChassisInputSurfaceValues + 4 * i) / 100.0f;
        t.spinLimit = in.getFloat(kChassisInputWheelSpinLimit + 4 * i);
        t.timeStep = dt;
        t.tiltAngle = 0.0f;
        const float c = clampedAxleCurve(params, kParamsFrictionCurves, axle, mph) *
                        in.getFloat(kChassisInputDriftGrip);
        t.radius = params.getFloat(kParamsTyreRadius + 4 * static_cast<size_t>(axle));
        t.slipCurveShape = params.getFloat(kParamsSlipCurveShape);
        t.brakeTorque = clampedAxleCurve(params, kParamsBrakeTorqueCurves, axle, mph) * 1.3558f;
        t.handbrakeTorque = curveAt(params, kParamsHandbrakeCurve).evaluate(mph) * 1.3558f;
        t.tractionCap = curveAt(params, kParamsTractionCapCurve).evaluate(throttle);
        t.ratioCeiling = in.getFloat(kChassisInputRatioCeiling + 4 * i);
        t.throttle = throttle;
        t.brakePedal = brake;
        t.mass = in.getFloat(kChassisInputMass);
        t.speed = speed;
        t.steerAngle = in.getFloat(kChassisInputDriftAngle);
        t.spinLimitEnabled = in.getByte(kChassisInputClutchEngaged);
        t.driveMode = static_cast<uint16_t>(in.getWord(kChassisInputDriveMode) & 0xffffu);
        t.gear = static_cast<uint16_t>(in.getInt(kChassisInputGear));
        t.contactMoving = 0;
        t.deflectionLoad = in.getFloat(kFeedbackForceReference + 4 * i);
        t.gripBoost = chassis.getFloat(headerAt(kHeaderGripBoost));
        t.releaseThreshold = in.getFloat(feedbackRecord(i, kFeedbackSlipRatioInRecord));
        t.freeSpinAcceleration = (in.getByte(kChassisInputChassisFlags) >> 3) & 1u;

        // Lock smoothing toward the brake's lock level.
        const size_t lockAt = kChassisLockValues + 4 * i;
        float L = chassis.getFloat(lockAt);
        L += (curveAt(params, kParamsLockCurve).evaluate(brake) * c - L) * std::min(H, 1.0f);
        chassis.setFloat(lockAt, L);
        t.frictionCoefficient =
            c * (1.0f + curveAt(params, kParamsLockSteerCurve).evaluate(steerHoldTime) *
                            (1.0f - throttle) * params.getFloat(kParamsLockSteerGain)) +
            L;

        if (t.gripBlend > 0.3f && t.gripBlend < 0.8f)
        {
            const float cv = std::sqrt(dot3(t.contactVelocity, t.contactVelocity));
            if (cv > 0.0f)
            {
                const float s = (t.radius * t.spin - dot3(t.forwardAxis, t.contactVelocity)) / cv;
                if (s > 0.6f)
                {
                    const float k = std::clamp((s - 0.6f) / 0.6f, 0.0f, 1.0f);
                    t.gripBlend = (1.0f - k) * t.gripBlend + k * 1.2f;
                }
            }
        }

        const WheelTyreState state =
            chassis.getRecord<WheelTyreState>(kChassisTyreStates + sizeof(WheelTyreState) * i);
        tyreSlipStep(state, t, tyre, TyreForceQuery{}, outputs[i]);
        if (sus.travel[i] == 0.0f)
        {
            outputs[i].forceLongitudinal = 0.0f;
            outputs[i].forceLateral = 0.0f;
        }
        chassis.setFloat(kChassisGripRemaining + 4 * i,
                         std::max(0.0f, 1.0f - std::fabs(outputs[i].slipRatio)));
    }
}

void ChassisState::sumWheelForces(const ChassisInput& in, const TyreStepInput inputs[4],
                                  const TyreStepOutput outputs[4], const SuspensionStepOutput& sus,
                                  WheelOutput& w)
{
    const Vec4 position = in.getVec(kChassisInputBodyAxes + 48);
    const Vec4 forward = in.getVec(kChassisInputBodyAxes + 32);
    Vec4 force{};
    Vec4 torque{};
    bool loaded = false;
    for (size_t i = 0; i < 4; ++i)
    {
        const TyreStepInput& t = inputs[i];
        if (!(t.load > 0.0f))
            continue;
        loaded = true;
        const Vec4 f = plus(plus(scaled(t.forwardAxis, outputs[i].forceLongitudinal),
                                 scaled(t.sideAxis, outputs[i].forceLateral)),
                            scaled(t.upAxis, sus.force[i]));
        force = plus(force, f);
        const Vec4 arm = minus(w.getVec(kWheelOutWorldPoints + 16 * i), position);
        torque = plus(torque, cross3(arm, f));
    }
    if (std::fabs(in.getFloat(kChassisInputSpeed)) < 2.5f)
        torque = minus(torque, scaled(forward, 0.75f * dot3(torque, forward)));
    w.setVec(kWheelOutForce, loaded ? force : Vec4{});
    w.setVec(kWheelOutTorque, loaded ? torque : Vec4{});
    w.setVec(kWheelOutMassOffset, in.getVec(kChassisInputMassOffset));
    const float overTravel = w.getFloat(kWheelOutOverTravel);
    if (overTravel > 0.0f)
        for (size_t i = 0; i < 4; ++i)
        {
            Vec4 p = w.getVec(kWheelOutBodyPoints + 16 * i);
            p.y += overTravel;
            w.setVec(kWheelOutBodyPoints + 16 * i, p);
        }
}

void ChassisState::update(ChassisStateRegion& chassis, const CarParameters& params,
                          const ChassisInput& in, WheelOutput& wheelOutput,
                          ChassisFeedback& feedback)
{
    std::memcpy(chassis.data() + kChassisHeaderRecord, in.data(), kChassisHeaderRecordSize);
    if (in.getByte(kChassisInputActive) == 0)
        return;
    // Rates, spin accelerations and damping divide by the step: a step that is not positive
    // (a frame time of 0 handed in) leaves the chassis where it is.
    if (!(in.getFloat(kChassisInputTimeStep) > 0.0f))
        return;

    applyStepFlags(in, chassis);
    Vec4 directions[2];
    steerFrontWheels(params, in, wheelOutput, directions);
    chassis.setVec(headerAt(kHeaderSteerDirections), directions[0]);
    chassis.setVec(headerAt(kHeaderSteerDirections + 16), directions[1]);

    TyreStepInput inputs[4];
    for (TyreStepInput& t : inputs)
    {
        t = TyreStepInput{};
        t.gear = 1;
    }

    BrakeAssistInput assist{};
    fillBrakeAssist(chassis, in, assist);
    TuningCurve assistCurves[8];
    for (size_t c = 0; c < 8; ++c)
        assistCurves[c] = curveAt(params, kParamsBrakeAssistCurves + 80 * c);
    BrakeAssistOutput assistOut{};
    brakeAssist(assistCurves, assist, assistOut);

    const float throttle = in.getFloat(kChassisInputThrottle);
    const float brake = in.getFloat(kChassisInputBrake);
    const float handbrake = in.getFloat(kChassisInputHandbrake);
    const float driftAngle = in.getFloat(kChassisInputDriftAngle);
    const float driveShare = in.getFloat(kChassisInputBaseFrontShare);
    const float forwardMph = in.getVec(kChassisInputLocalVelocity).z * kMph;
    for (size_t i = 0; i < 4; ++i)
    {
        const float axle = static_cast<float>(i / 2);
        const bool driven = std::fabs(axle - driveShare) > kEps;
        if (throttle > 0.8f && brake > 0.5f && std::fabs(forwardMph) < 10.0f && driven)
            inputs[i].brakeInput = std::fabs(forwardMph) * 0.05f;
        else
            inputs[i].brakeInput = assistOut.wheelBrake[i] > 0.0f ? assistOut.wheelBrake[i] : brake;
        float hand = 0.0f;
        if (i >= 2)
        {
            hand = handbrake;
            if (handbrake > 0.2f && driftAngle > 0.3f && forwardMph < 80.0f)
                hand += 0.5f;
        }
        inputs[i].handbrakeInput = hand;
    }

    DriveSplitInput split;
    resetDriveSplitInput(split);
    for (size_t i = 0; i < 4; ++i)
    {
        split.previousSpin[i] = in.getFloat(feedbackRecord(i, kFeedbackSpinInRecord));
        split.contact[i] = in.getFloat(kFeedbackContactValues + 4 * i) > 0.0f ? 1 : 0;
        split.previousSlipVelocity[i] =
            in.getFloat(feedbackRecord(i, kFeedbackSlipVelocityInRecord));
        split.previousVelocity[i] =
            in.getFloat(feedbackRecord(i, kFeedbackVelocityLongitudinalInRecord));
        split.previousLateralVelocity[i] =
            in.getFloat(feedbackRecord(i, kFeedbackVelocityLateralInRecord));
        split.previousSlipRatio[i] = in.getFloat(feedbackRecord(i, kFeedbackSlipRatioInRecord));
        split.previousFrictionTorque[i] =
            in.getFloat(feedbackRecord(i, kFeedbackFrictionTorqueInRecord));
        split.forcedShares[i] = assistOut.wheelRelease[i];
    }
    split.baseFrontShare = driveShare;
    split.totalDriveTorque = in.getFloat(kChassisInputDriveTorque);
    DriveSplitOutput splitOut;
    distributeDriveTorque(chassis.getRecord<DifferentialSetup>(kChassisDifferential), split,
                          splitOut);
    for (size_t i = 0; i < 4; ++i)
        inputs[i].driveTorque = splitOut.wheelTorque[i];

    SuspensionStepInput susIn;
    suspensionRates(params, in, chassis, susIn);
    SuspensionStepOutput sus{};
    computeSuspensionForces(susIn, sus);
    Vec4 axes[4][3];
    wheelAxesOf(susIn, axes);

    wheelOutput.setByte(kWheelOutByte337, 0);

    TyreStepOutput outputs[4] = {};
    stepWheels(chassis, params, in, sus, axes, wheelOutput, inputs, outputs);

    SuspensionResult body;
    body.reset();
    const SuspensionSetup setup = chassis.getRecord<SuspensionSetup>(kChassisSuspensionSetup);
    prepareBodyForceQuery(chassis, params, in, sus.minAxleSpread, sus.axleSpreadRatio,
                          params.getVec(kChassisParamsWheelMounts).z,
                          params.getVec(kChassisParamsWheelMounts + 32).z, setup, body);

    computeSpinTorque(params, in, outputs, wheelOutput);

    const Vec4 up = in.getVec(kChassisInputBodyAxes + 16);
    const float cosTilt = std::clamp(dot3(up, in.getVec(kChassisInputWorldUp)), -1.0f, 1.0f);
    wheelOutput.setFloat(kWheelOutBodyTilt, std::acos(cosTilt));

    WheelContactSet contact{};
    for (size_t i = 0; i < 4; ++i)
    {
        contact.mountVelocity[i] = in.getVec(kChassisInputMountVelocities + 16 * i);
        contact.contactNormal[i] = in.getVec(kChassisInputContactNormals + 16 * i);
        contact.groundVector[i] = in.getVec(kChassisInputGroundVectors + 16 * i);
        contact.contactValue[i] = in.getFloat(kChassisInputContactValues + 4 * i);
        contact.load[i] = inputs[i].load;
        contact.suspension[i] = in.getFloat(kChassisInputSuspensionValues + 4 * i);
    }
    contact.overTravel = sus.overTravel;
    checkOverturned(in, contact, wheelOutput);

    chassis.setWord(headerAt(kHeaderWord52), 0);
    chassis.setFloat(headerAt(kHeaderPreviousSpeed), in.getFloat(kChassisInputSpeed));

    gatherWheelOutput(in, body, splitOut.cleared, contact, outputs, chassis, susIn.smoothed,
                      wheelOutput);

    // Wheel placement: each touching wheel's point in body axes and in the world.
    const float mph = std::fabs(in.getFloat(kChassisInputSpeed)) * kMph;
    const float alpha = curveAt(params, kParamsWheelTiltCurve).evaluate(mph) * kDegrees;
    const Vec4 rows[4] = {in.getVec(kChassisInputBodyAxes), up,
                          in.getVec(kChassisInputBodyAxes + 32),
                          in.getVec(kChassisInputBodyAxes + 48)};
    for (size_t i = 0; i < 4; ++i)
    {
        const float contactValue = wheelOutput.getFloat(kWheelOutContactValues + 4 * i);
        if (contactValue < 0.0f)
            continue;
        const float c = wheelOutput.getFloat(kWheelOutCamber + 4 * i);
        const float k = wheelOutput.getFloat(kWheelOutWheelValue + 4 * i);
        const Vec4 offset{k * std::sin(c), k * ((1.0f - std::cos(c)) + (1.0f - std::cos(alpha))),
                          i < 2 ? k * std::sin(alpha) : 0.0f, 0.0f};
        Vec4 point = params.getVec(kChassisParamsWheelMounts + 16 * i);
        point.y += contactValue - params.getFloat(kParamsAxleTravel + 4 * (i / 2));
        point = plus(point, offset);
        wheelOutput.setVec(kWheelOutBodyPoints + 16 * i, point);
        const Vec4 world = plus(plus(plus(scaled(rows[0], point.x), scaled(rows[1], point.y)),
                                     scaled(rows[2], point.z)),
                                rows[3]);
        wheelOutput.setVec(kWheelOutWorldPoints + 16 * i, world);
    }

    sumWheelForces(in, inputs, outputs, sus, wheelOutput);

    float gripSum = 0.0f;
    for (size_t i = 0; i < 4; ++i)
        gripSum += chassis.getFloat(kChassisGripRemaining + 4 * i);
    storeWheelFeedback(chassis, contact, outputs, wheelOutput, body, 0.25f * gripSum, feedback);
}

} // namespace km

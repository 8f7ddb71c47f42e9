// The tyre set-up and the wheel results of the chassis stage.
#include "Engine/Physics/Vehicle/Job/TyreSetup.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace km
{
namespace
{

constexpr float kMph = 2.23699f;

float clampf(float v, float lo, float hi)
{
    return std::min(std::max(v, lo), hi);
}

TuningCurve curveAt(const CarParameters& params, size_t offset)
{
    return params.getRecord<TuningCurve>(offset);
}

TuningCurve axleCurve(const CarParameters& params, size_t offset, int32_t axle)
{
    return curveAt(params, offset + (axle == 1 ? sizeof(TuningCurve) : 0));
}

float axleFloat(const CarParameters& params, size_t offset, int32_t wheel)
{
    return params.getFloat(offset + (wheel / 2 == 1 ? 4 : 0));
}

} // namespace

float evaluateClampedCurve(const TuningCurve& curve, float x)
{
    const float at = clampf(x, curve.header[0], curve.header[2]);
    return clampf(curve.evaluate(at), curve.header[1], curve.header[3]);
}

void setupTyreParameters(const CarParameters& params, TyreParameters& tyre, int32_t axle,
                         int32_t wheel, const ChassisInput* input)
{
    const int32_t side = axle == 1 ? 1 : 0;
    float throttle = 0.0f;
    float d = 0.0f;
    float speed = 0.0f;
    float boostInput = 0.0f;
    float loadFactor = 1.0f;
    float gripMode = 1.0f;
    float throttleScale = 1.0f;
    float brakeScale = 1.0f;
    if (input != nullptr)
    {
        throttle = input->getFloat(kChassisInputThrottle);
        d = std::max(input->getFloat(kChassisInputBrake), input->getFloat(kChassisInputHandbrake));
        speed = input->getFloat(kChassisInputSpeed);
        boostInput = input->getFloat(kChassisInputBoostInput);
        loadFactor = input->getFloat(kChassisInputLoadFactor);
        if (input->getByte(kChassisInputGripMode) != 0)
            gripMode = params.getFloat(kParamsGripModeScale);
        const size_t w = static_cast<size_t>(wheel & 3);
        throttleScale = input->getFloat(kChassisInputThrottleScale + 4 * w);
        brakeScale = input->getFloat(kChassisInputBrakeScale + 4 * w);
    }

    tyre.referenceLoad = 810.0f;
    tyre.widthTerm = 6.0f;
    tyre.pressureTerm = 24.0f;
    tyre.deflectionFactor = 0.05f;
    tyre.corneringBase = 914.02f;
    tyre.corneringPeakLoad = 2028.24f;
    tyre.saturationCubic = 1.0f;
    tyre.saturationQuadraticDenominator = 0.57f;
    tyre.saturationLinearDenominator = 0.32f;

    const float mph = speed * kMph;
    tyre.corneringSlope =
        evaluateClampedCurve(axleCurve(params, kParamsTyreSlopeCurves, side), mph);
    tyre.saturationQuadraticNumerator =
        evaluateClampedCurve(axleCurve(params, kParamsTyreSaturationCurves, side), mph);
    tyre.longitudinalStiffness =
        evaluateClampedCurve(axleCurve(params, kParamsTyreLongitudinalCurves, side), mph);
    tyre.spare =
        evaluateClampedCurve(axleCurve(params, kParamsTyreSpareCurves, side), mph) * loadFactor;

    float boost = 1.0f;
    if (throttle > 0.99f)
        boost = curveAt(params, kParamsBoostCurve).evaluate(boostInput);

    const float throttleGrip = axleCurve(params, kParamsThrottleGripCurves, side).evaluate(speed);
    const float brakeGrip = axleCurve(params, kParamsBrakeGripCurves, side).evaluate(speed);
    const float a =
        clampf(static_cast<float>(static_cast<double>(boost) * (static_cast<double>(throttleScale) *
                                                                    throttle * throttleGrip +
                                                                1.0 - throttle) +
                                  1.0 - boost),
               0.0f, 1.0f);
    const float b = static_cast<float>(static_cast<double>(brakeScale) * d * brakeGrip + 1.0 - d);
    tyre.longitudinalScale = (d > 0.5f || b <= a ? b : a) * gripMode;
}

float springDeflection(const CarParameters& params, int32_t wheel, float load)
{
    if (!(load < 0.0f))
        return 0.0f;
    const float c = curveAt(params, kParamsWeightCurve).evaluate(0.0f) / 100.0f;
    const float q = wheel < 2 ? c * load : (1.0f - c) * load;
    const double k = axleFloat(params, kParamsSpringStiffness, wheel);
    const double p = axleFloat(params, kParamsSpringProgression, wheel);
    double root = k * k - 2.0 * q * k * p;
    if (root < 1.1920929e-7)
        root = 1.1920929e-7;
    return static_cast<float>((std::sqrt(root) - k) / (2.0 * k * p));
}

void setupSuspension(const CarParameters& params, SuspensionSetup& setup)
{
    setup.halfExtents = params.getVec(kParamsConstantVector);
    setup.driftCurve = curveAt(params, kParamsDriftDownforceCurve);
    setup.speedCurve = curveAt(params, kParamsSpeedDownforceCurve);
    float travelMax = 0.0f;
    for (int32_t w = 0; w < 4; ++w)
        travelMax = std::max(travelMax, axleFloat(params, kParamsAxleTravel, w) -
                                            springDeflection(params, w, 0.0f));
    setup.travelMax = travelMax;
    for (size_t i = 0; i < 4; ++i)
        setup.spreadFloats[i] = params.getFloat(kParamsSpreadFloats + 4 * i);
    setup.travelMin =
        std::min(params.getFloat(kParamsAxleTravel), params.getFloat(kParamsAxleTravel + 4));
    setup.jumpDownforce = params.getFloat(kParamsJumpDownforce);
    setup.airDownforce = params.getFloat(kParamsAirDownforce);
}

void checkOverturned(const ChassisInput& input, const WheelContactSet& contact, WheelOutput& output)
{
    bool airborne = true;
    for (float value : contact.contactValue)
        airborne = airborne && value == 0.0f;
    const bool overturned = input.getFloat(kChassisInputSpeed) < 0.1f && airborne &&
                            output.getFloat(kWheelOutBodyTilt) > 1.5707964f;
    output.setByte(kWheelOutOverturned, overturned ? 1 : 0);
}

void computeSpinTorque(const CarParameters& params, const ChassisInput& input,
                       const TyreStepOutput wheels[4], WheelOutput& output)
{
    const float a = params.getFloat(kParamsSpinTorqueGain);
    const float b = params.getFloat(kParamsSpinTorqueLimit);
    const float throttle = input.getFloat(kChassisInputThrottle);
    const float speed = input.getFloat(kChassisInputSpeed);
    const int32_t gear = input.getInt(kChassisInputGear);
    float torque = 0.0f;
    if (input.getFloat(kChassisInputBaseFrontShare) != 1.0f && throttle >= 0.7f &&
        input.getByte(kChassisInputAssistsActive) != 0 && a > kTyreEpsilon && b > kTyreEpsilon)
    {
        float h = 0.0f;
        for (int i = 0; i < 4; ++i)
            h = std::max(h, std::fabs(wheels[i].slipRatio));
        float m = h < 0.5f ? inverseLerpClampedEpsilon(h, 0.0f, 0.5f)
                           : 1.0f - inverseLerpClampedEpsilon(h, 0.5f, 1.0f);
        if (speed < 5.0f && throttle > 0.5f && (gear == 2 || gear == 0))
            m = std::max(m, inverseLerpClampedEpsilon(throttle, 0.5f, 1.0f) *
                                (1.0f - inverseLerpClampedEpsilon(speed, 0.0f, 7.0f)) * a);
        torque = inverseLerpClampedEpsilon(throttle, 0.7f, 1.0f) * a * m;
        if (gear == 0)
            torque = -0.5f * torque;
        torque = clampf(torque, -b, b);
    }
    output.setFloat(kWheelOutSpinTorque, torque);
}

void applyStepFlags(const ChassisInput& input, ChassisStateRegion& chassis)
{
    if (input.getByte(kChassisInputGripReset) != 0)
        for (size_t i = 0; i < 4; ++i)
            chassis.setFloat(kChassisGripRemaining + 4 * i, 1.0f);
    for (size_t i = 0; i < 4; ++i)
        if (input.getByte(kChassisInputWheelReset + i) != 0)
            chassis.setByte(kChassisResetFlag, 1);
}

void gatherWheelOutput(const ChassisInput& input, const SuspensionResult& body,
                       const Vec4& stepVector, const WheelContactSet& contact,
                       const TyreStepOutput wheels[4], const ChassisStateRegion& chassis,
                       uint8_t smoothed, WheelOutput& out)
{
    (void)input;
    int32_t inContact = 0;
    for (size_t i = 0; i < 4; ++i)
    {
        const TyreStepOutput& w = wheels[i];
        const WheelTyreState state =
            chassis.getRecord<WheelTyreState>(kChassisTyreStates + sizeof(WheelTyreState) * i);
        out.setVec(kWheelOutThirdVectors + 16 * i, contact.groundVector[i]);
        out.setVec(kWheelOutSecondVectors + 16 * i, contact.contactNormal[i]);
        out.setVec(kWheelOutFirstVectors + 16 * i, contact.mountVelocity[i]);
        out.setFloat(kWheelOutContactValues + 4 * i, contact.contactValue[i]);
        out.setByte(kWheelOutBrakeModulated + i, w.brakeModulated);
        out.setFloat(kWheelOutForceLateral + 4 * i, w.forceLateral);
        out.setFloat(kWheelOutForceLongitudinal + 4 * i, w.forceLongitudinal);
        out.setFloat(kWheelOutSlipAngle + 4 * i, w.slipAngle);
        out.setFloat(kWheelOutCamber + 4 * i, w.camber);
        out.setFloat(kWheelOutSlipVelocity + 4 * i, w.slipVelocity);
        out.setFloat(kWheelOutGripRemaining + 4 * i,
                     chassis.getFloat(kChassisGripRemaining + 4 * i));
        out.setFloat(kWheelOutScaledLongitudinal + 4 * i, w.forceLongitudinal * state.wheelValue);
        out.setFloat(kWheelOutFrictionTorque + 4 * i, w.frictionTorque);
        out.setFloat(kWheelOutBrakingTorque + 4 * i, w.brakingTorque);
        out.setFloat(kWheelOutSpin + 4 * i, w.spin);
        out.setFloat(kWheelOutVelocityLongitudinal + 4 * i, w.velocityLongitudinal);
        out.setFloat(kWheelOutVelocityLateral + 4 * i, w.velocityLateral);
        out.setFloat(kWheelOutSlipRatio + 4 * i, w.slipRatio);
        out.setFloat(kWheelOutWheelValue + 4 * i, state.wheelValue);
        out.setByte(kWheelOutContactMoving + i, w.contactMoving);
        const bool touching = contact.contactValue[i] > 0.0f;
        out.setByte(kWheelOutInContact + i, touching ? 1 : 0);
        inContact += touching ? 1 : 0;
        out.setFloat(kWheelOutContactFirst + 4 * i, contact.contactValue[i]);
        out.setFloat(kWheelOutContactLoad + 4 * i, contact.load[i]);
        out.setFloat(kWheelOutContactFifth + 4 * i, contact.suspension[i]);
    }
    out.setByte(kWheelOutSmoothed, smoothed);
    out.setInt(kWheelOutWheelsInContact, inContact);
    const Vec4 forces[7] = {body.sideForce, body.downForce, body.dragForce, body.downPoint,
                            body.sidePoint, body.dragPoint, body.airTorque};
    for (size_t v = 0; v < 7; ++v)
        out.setVec(kWheelOutBodyForces + 16 * v, forces[v]);
    out.setFloat(kWheelOutAligningFront, wheels[0].aligningMoment + wheels[1].aligningMoment);
    out.setFloat(kWheelOutChargeShare, body.chargeShare);
    out.setFloat(kWheelOutReleaseFactor, body.releaseFactor);
    out.setByte(kWheelOutCharged, body.charged);
    out.setVec(kWheelOutStepVector, stepVector);
    out.setFloat(kWheelOutOverTravel, contact.overTravel);
}

void storeWheelFeedback(const ChassisStateRegion& chassis, const WheelContactSet& contact,
                        const TyreStepOutput wheels[4], const WheelOutput& out,
                        const SuspensionResult& body, float stepFloat, ChassisFeedback& feedback)
{
    std::memcpy(feedback.data() + kFeedbackHeader, chassis.data() + kChassisHeaderRecord,
                kChassisHeaderRecordSize);
    int32_t inContact = 0;
    for (size_t i = 0; i < 4; ++i)
    {
        const TyreStepOutput& w = wheels[i];
        feedback.setVec(kFeedbackContactPoints + 16 * i, out.getVec(kWheelOutWorldPoints + 16 * i));
        feedback.setFloat(kFeedbackContactValues + 4 * i, contact.contactValue[i]);
        const size_t record = kFeedbackWheelRecords + kFeedbackWheelRecordSize * i;
        feedback.setFloat(record + kFeedbackSpinInRecord, w.spin);
        feedback.setFloat(record + kFeedbackSlipRatioInRecord, w.slipRatio);
        feedback.setFloat(record + kFeedbackFrictionTorqueInRecord, w.frictionTorque);
        feedback.setFloat(record + kFeedbackSlipVelocityInRecord, w.slipVelocity);
        feedback.setFloat(record + kFeedbackVelocityLongitudinalInRecord, w.velocityLongitudinal);
        feedback.setFloat(record + kFeedbackVelocityLateralInRecord, w.velocityLateral);
        feedback.setFloat(kFeedbackForceLateral + 4 * i, w.forceLateral);
        feedback.setFloat(kFeedbackSlipAngle + 4 * i, w.slipAngle);
        const bool touching = contact.contactValue[i] > 0.0f;
        feedback.setByte(kFeedbackInContact + i, touching ? 1 : 0);
        inContact += touching ? 1 : 0;
        feedback.setFloat(kFeedbackForceReference + 4 * i, w.forceReference);
    }
    feedback.setInt(kFeedbackWheelsInContact, inContact);
    std::memcpy(feedback.data() + kFeedbackBodyState, &body.charge, 16);
    const size_t arrays[6] = {kWheelOutSlipVelocity,       kWheelOutGripRemaining,
                              kWheelOutScaledLongitudinal, kWheelOutFrictionTorque,
                              kWheelOutBrakingTorque,      kWheelOutSpin};
    for (size_t a = 0; a < 6; ++a)
        std::memcpy(feedback.data() + kFeedbackCopiedArrays + 16 * a, out.data() + arrays[a], 16);
    feedback.setFloat(kFeedbackStepFloat, stepFloat);
}

} // namespace km

// The tyre set-up and wheel-result routines of the chassis stage.
#include "Engine/Physics/Vehicle/Job/TyreSetup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace km
{
namespace
{

TuningCurve flatCurve(float value, float xMax = 200.0f)
{
    TuningCurve c{};
    c.header[0] = 0.0f;
    c.header[1] = -1e9f;
    c.header[2] = xMax;
    c.header[3] = 1e9f;
    for (int i = 0; i < 8; ++i)
    {
        c.x[i] = xMax * static_cast<float>(i) / 7.0f;
        c.y[i] = value;
    }
    return c;
}

std::unique_ptr<CarParameters> defaultParams()
{
    auto p = std::make_unique<CarParameters>();
    p->clearAll();
    for (size_t offset :
         {kParamsTyreSlopeCurves, kParamsTyreSaturationCurves, kParamsTyreLongitudinalCurves,
          kParamsTyreSpareCurves, kParamsThrottleGripCurves, kParamsBrakeGripCurves})
    {
        p->setRecord(offset, flatCurve(1.0f));
        p->setRecord(offset + 80, flatCurve(2.0f));
    }
    p->setRecord(kParamsBoostCurve, flatCurve(1.0f));
    p->setRecord(kParamsWeightCurve, flatCurve(55.0f));
    p->setFloat(kParamsGripModeScale, 1.0f);
    p->setFloat(kParamsAxleTravel, 0.12f);
    p->setFloat(kParamsAxleTravel + 4, 0.1f);
    p->setFloat(kParamsSpringStiffness, 40000.0f);
    p->setFloat(kParamsSpringStiffness + 4, 50000.0f);
    p->setFloat(kParamsSpringProgression, 2.0f);
    p->setFloat(kParamsSpringProgression + 4, 3.0f);
    return p;
}

std::unique_ptr<ChassisInput> input()
{
    auto in = std::make_unique<ChassisInput>();
    in->clearAll();
    in->setFloat(kChassisInputLoadFactor, 1.0f);
    for (size_t w = 0; w < 4; ++w)
    {
        in->setFloat(kChassisInputThrottleScale + 4 * w, 1.0f);
        in->setFloat(kChassisInputBrakeScale + 4 * w, 1.0f);
    }
    return in;
}

TEST(TyreSetup, ConstantsAndCurvesPerAxle)
{
    auto params = defaultParams();
    TyreParameters front{};
    TyreParameters rear{};
    setupTyreParameters(*params, front, 0, 0, nullptr);
    setupTyreParameters(*params, rear, 1, 2, nullptr);
    EXPECT_EQ(front.referenceLoad, 810.0f);
    EXPECT_EQ(front.widthTerm, 6.0f);
    EXPECT_EQ(front.pressureTerm, 24.0f);
    EXPECT_EQ(front.deflectionFactor, 0.05f);
    EXPECT_EQ(front.corneringBase, 914.02f);
    EXPECT_EQ(front.corneringPeakLoad, 2028.24f);
    EXPECT_EQ(front.saturationCubic, 1.0f);
    EXPECT_EQ(front.saturationQuadraticDenominator, 0.57f);
    EXPECT_EQ(front.saturationLinearDenominator, 0.32f);
    EXPECT_EQ(front.corneringSlope, 1.0f);
    EXPECT_EQ(rear.corneringSlope, 2.0f);
    EXPECT_EQ(rear.longitudinalStiffness, 2.0f);
    // A retune reads no pedals: the longitudinal scale is 1.
    EXPECT_EQ(front.longitudinalScale, 1.0f);
}

TEST(TyreSetup, FullBrakeTakesTheBrakeTerm)
{
    auto params = defaultParams();
    params->setRecord(kParamsThrottleGripCurves, flatCurve(0.2f));
    params->setRecord(kParamsBrakeGripCurves, flatCurve(0.9f));
    auto in = input();
    in->setFloat(kChassisInputThrottle, 1.0f);
    in->setFloat(kChassisInputBrake, 0.8f);
    TyreParameters tyre{};
    setupTyreParameters(*params, tyre, 0, 0, in.get());
    // A = 0.2 (throttle term), B = 0.8 x 0.9 + 0.2 = 0.92: the brake term holds for d > 0.5.
    EXPECT_FLOAT_EQ(tyre.longitudinalScale, 0.92f);
    in->setFloat(kChassisInputBrake, 0.3f);
    setupTyreParameters(*params, tyre, 0, 0, in.get());
    // B = 0.97 > A = 0.2: the smaller throttle term.
    EXPECT_FLOAT_EQ(tyre.longitudinalScale, 0.2f);
    in->setByte(kChassisInputGripMode, 1);
    params->setFloat(kParamsGripModeScale, 0.5f);
    setupTyreParameters(*params, tyre, 0, 0, in.get());
    EXPECT_FLOAT_EQ(tyre.longitudinalScale, 0.1f);
}

TEST(TyreSetup, SpringDeflectionSolvesTheProgressiveSpring)
{
    auto params = defaultParams();
    EXPECT_EQ(springDeflection(*params, 0, 0.0f), 0.0f);
    EXPECT_EQ(springDeflection(*params, 3, 10.0f), 0.0f);
    for (int wheel = 0; wheel < 4; ++wheel)
    {
        const float load = -8000.0f;
        const double y = springDeflection(*params, wheel, load);
        const double k = wheel < 2 ? 40000.0 : 50000.0;
        const double p = wheel < 2 ? 2.0 : 3.0;
        const double q = (wheel < 2 ? 0.55 : 0.45) * load;
        EXPECT_NEAR(k * p * y * y + k * y + q / 2.0, 0.0, 1e-2) << wheel;
        EXPECT_GT(y, 0.0);
    }
    SuspensionSetup setup{};
    setupSuspension(*params, setup);
    EXPECT_FLOAT_EQ(setup.travelMax, 0.12f);
    EXPECT_FLOAT_EQ(setup.travelMin, 0.1f);
}

TEST(TyreSetup, OverturnedOnlyAtRestWithNoContactAndTilted)
{
    auto in = input();
    WheelContactSet contact{};
    auto out = std::make_unique<WheelOutput>();
    out->clearAll();
    out->setFloat(kWheelOutBodyTilt, 2.0f);
    struct Case
    {
        float speed;
        float contact;
        float tilt;
        uint8_t overturned;
    };
    const Case cases[] = {{0.0f, 0.0f, 2.0f, 1},
                          {0.1f, 0.0f, 2.0f, 0},
                          {0.05f, 0.0f, 2.0f, 1},
                          {0.0f, 0.2f, 2.0f, 0},
                          {0.0f, 0.0f, 1.5f, 0}};
    for (const Case& c : cases)
    {
        in->setFloat(kChassisInputSpeed, c.speed);
        contact.contactValue[3] = c.contact;
        out->setFloat(kWheelOutBodyTilt, c.tilt);
        checkOverturned(*in, contact, *out);
        EXPECT_EQ(out->getByte(kWheelOutOverturned), c.overturned) << c.speed << " " << c.tilt;
    }
}

TEST(TyreSetup, SpinTorqueNeedsARearDriveAndStaysWithinItsLimit)
{
    auto params = defaultParams();
    params->setFloat(kParamsSpinTorqueGain, 500.0f);
    params->setFloat(kParamsSpinTorqueLimit, 300.0f);
    auto in = input();
    in->setFloat(kChassisInputThrottle, 1.0f);
    in->setByte(kChassisInputAssistsActive, 1);
    in->setInt(kChassisInputGear, 3);
    in->setFloat(kChassisInputSpeed, 20.0f);
    TyreStepOutput wheels[4] = {};
    auto out = std::make_unique<WheelOutput>();
    out->clearAll();
    in->setFloat(kChassisInputBaseFrontShare, 1.0f);
    wheels[2].slipRatio = 0.5f;
    computeSpinTorque(*params, *in, wheels, *out);
    EXPECT_EQ(out->getFloat(kWheelOutSpinTorque), 0.0f);
    in->setFloat(kChassisInputBaseFrontShare, 0.4f);
    computeSpinTorque(*params, *in, wheels, *out);
    EXPECT_EQ(out->getFloat(kWheelOutSpinTorque), 300.0f);
    wheels[2].slipRatio = 0.1f; // tent at 0.2: 0.2 x 500 = 100
    computeSpinTorque(*params, *in, wheels, *out);
    EXPECT_FLOAT_EQ(out->getFloat(kWheelOutSpinTorque), 100.0f);
    in->setInt(kChassisInputGear, 0); // reverse: halved and negated
    computeSpinTorque(*params, *in, wheels, *out);
    EXPECT_FLOAT_EQ(out->getFloat(kWheelOutSpinTorque), -50.0f);
}

TEST(TyreSetup, StepFlagsAndResultGather)
{
    auto in = input();
    auto chassis = std::make_unique<ChassisStateRegion>();
    chassis->clearAll();
    in->setByte(kChassisInputGripReset, 1);
    in->setByte(kChassisInputWheelReset + 2, 1);
    applyStepFlags(*in, *chassis);
    EXPECT_EQ(chassis->getFloat(kChassisGripRemaining + 12), 1.0f);
    EXPECT_EQ(chassis->getByte(kChassisResetFlag), 1);

    WheelContactSet contact{};
    contact.contactValue[0] = 0.1f;
    contact.contactValue[2] = 0.2f;
    TyreStepOutput wheels[4] = {};
    for (int i = 0; i < 4; ++i)
    {
        wheels[i].spin = 10.0f + static_cast<float>(i);
        wheels[i].aligningMoment = 3.0f;
        wheels[i].forceLongitudinal = 100.0f;
        wheels[i].forceReference = 7.0f;
    }
    WheelTyreState state{};
    state.wheelValue = 0.5f;
    chassis->setRecord(kChassisTyreStates + sizeof(WheelTyreState), state);
    SuspensionResult body{};
    body.charge = 1.5f;
    body.holding = 1;
    body.chargeShare = 0.5f;
    body.downForce = Vec4{0.0f, -5.0f, 0.0f, 0.0f};
    auto out = std::make_unique<WheelOutput>();
    out->clearAll();
    gatherWheelOutput(*in, body, Vec4{}, contact, wheels, *chassis, 1, *out);
    EXPECT_EQ(out->getFloat(kWheelOutAligningFront), 6.0f);
    EXPECT_EQ(out->getInt(kWheelOutWheelsInContact), 2);
    EXPECT_EQ(out->getByte(kWheelOutInContact + 2), 1);
    EXPECT_EQ(out->getByte(kWheelOutInContact + 3), 0);
    EXPECT_EQ(out->getFloat(kWheelOutScaledLongitudinal + 4), 50.0f);
    EXPECT_EQ(out->getVec(kWheelOutBodyForces + 16).y, -5.0f);
    EXPECT_EQ(out->getFloat(kWheelOutChargeShare), 0.5f);

    auto feedback = std::make_unique<ChassisFeedback>();
    feedback->clearAll();
    storeWheelFeedback(*chassis, contact, wheels, *out, body, 0.25f, *feedback);
    EXPECT_EQ(feedback->getInt(kFeedbackWheelsInContact), 2);
    EXPECT_EQ(feedback->getFloat(kFeedbackSpinCopy + 12), 13.0f);
    EXPECT_EQ(feedback->getFloat(kFeedbackWheelRecords + 24), 11.0f);
    EXPECT_EQ(feedback->getFloat(kFeedbackBodyState), 1.5f);
    EXPECT_EQ(feedback->getByte(kFeedbackBodyState + 12), 1);
    EXPECT_EQ(feedback->getFloat(kFeedbackForceReference + 8), 7.0f);
    EXPECT_EQ(feedback->getFloat(kFeedbackStepFloat), 0.25f);
    EXPECT_EQ(feedback->getFloat(kHeaderGripRemaining), 1.0f);
}

} // namespace
} // namespace km

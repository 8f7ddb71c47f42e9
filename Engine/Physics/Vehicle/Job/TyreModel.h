// The race car's tyre: a brush-type force model (contact-patch length from the tyre's size terms,
// load-dependent stiffnesses, a combined normalised slip and a rational saturation curve), the
// per-wheel records of the tyre step and the aligning moment it stores beside the forces.
//
// evaluateTyreForce is a pure function of its two inputs; single-precision arithmetic with
// products of several terms formed in double and every named intermediate rounded to float.
// Wheels 0 and 1 are the front axle, 2 and 3 the rear.
#pragma once

#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Physics/Vehicle/TuningCurve.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace km
{

constexpr float kTyreEpsilon = 1.1920929e-7f;

// One evaluation's slip state, built by the caller on its stack.
struct TyreForceQuery
{
    float slipAngle;  // rad
    float slipRatio;  // signed; limited to just under 1 in magnitude inside the model
    float slipSecond; // carried for the caller, not read by the model
    float camber;     // adds a lateral share of -0.2 x camber
    float load;       // scale of the two force outputs
    float lateralVelocity;
    float step;  // s; both only for the low-speed lateral limit
    float mass;  // kg; a quarter of it for the low-speed lateral limit
    float speed; // along the wheel, m/s
    float gripBlend;
    float friction;
    float deflectionLoad;  // shortens the contact patch
    float frictionFallOff; // reduces the friction with the slip direction
};
static_assert(sizeof(TyreForceQuery) == 52);

// A wheel's tyre for this step; four of them live in the chassis state, so the layout is fixed.
struct TyreParameters
{
    float referenceLoad; // must be positive
    float widthTerm;
    float pressureTerm;
    float deflectionFactor;
    float corneringBase;
    float corneringSlope;
    float corneringPeakLoad;
    float longitudinalStiffness; // per load
    float saturationCubic;       // numerator and denominator
    float saturationQuadraticNumerator;
    float saturationQuadraticDenominator;
    float saturationLinearDenominator;
    float spare; // not read by the model
    float longitudinalScale;
};
static_assert(sizeof(TyreParameters) == 56);
static_assert(std::is_trivially_copyable_v<TyreParameters>);

struct TyreForceResult
{
    float longitudinal;
    float lateral;
    float reference; // the longitudinal coefficient times the reference load
};

void evaluateTyreForce(const TyreParameters& params, const TyreForceQuery& query,
                       TyreForceResult& result);
// The same model on the C library's sine and cosine (for comparison runs).
void evaluateTyreForceLibraryTrig(const TyreParameters& params, const TyreForceQuery& query,
                                  TyreForceResult& result);

// Longitudinal force over the query's load (0 for a load that is not positive).
float tyreGripAtQuery(const TyreParameters& params, const TyreForceQuery& query);

// Evaluates the query unchanged into result, then again with the slip ratio and slip angle
// replaced, and returns that second longitudinal force over the load (0 without load).
float tyreGripAtSlip(const TyreParameters& params, const TyreForceQuery& query,
                     TyreForceResult& result, float slipRatio, float slipAngle);

// A wheel's lock-detection state and moment curves; four in a row inside the chassis state.
struct WheelTyreState
{
    float wheelValue; // scales the exported longitudinal force; the wheel placement's lift
    float modulateEnter;
    float modulateLevel;
    float releaseLevel;
    uint8_t releaseMode;
    uint8_t pad[3];
    float lockBlendX[8]; // blending weight of a modulated brake over the speed in mph
    float lockBlendY[8];
    float spare[4];
    TuningCurve slipAngleCurve; // moment over the slip angle in degrees
    TuningCurve speedCurve;     // moment scale over the wheel's speed
};
static_assert(sizeof(WheelTyreState) == 260);
static_assert(offsetof(WheelTyreState, slipAngleCurve) == 100);
static_assert(offsetof(WheelTyreState, speedCurve) == 180);

// A wheel's prepared input for the tyre step.
struct TyreStepInput
{
    Vec4 upAxis; // not read by the step
    Vec4 forwardAxis;
    Vec4 sideAxis;
    Vec4 contactVelocity;
    float spin; // rad/s, positive rolls forward
    float load; // N; 0 or less: in the air
    float camber;
    float driveTorque; // N m at the wheel
    float reserved[2];
    float gripBlend; // also the aligning moment's scale
    float driveDrag;
    float spinLimit; // rad/s, signed; 0 for a wheel that is not driven
    float timeStep;
    float tiltAngle;
    float frictionCoefficient; // the friction ceiling
    float radius;
    float slipCurveShape;
    float brakeInput;
    float handbrakeInput;
    float brakeTorque;
    float handbrakeTorque;
    float tractionRaise;
    float tractionCap;
    float ratioCeiling;
    float throttle;
    float brakePedal;
    float mass;
    float speed; // the car's forward speed
    float steerAngle;
    uint8_t spinLimitEnabled;
    uint8_t pad0;
    uint16_t driveMode;
    uint16_t gear; // 0 reverse, 1 neutral, 2 first gear
    uint8_t contactMoving;
    uint8_t pad1;
    float deflectionLoad;
    float gripBoost;
    float releaseThreshold;
    uint8_t freeSpinAcceleration;
    uint8_t pad2[3];
};
static_assert(offsetof(TyreStepInput, gripBlend) == 88);
static_assert(offsetof(TyreStepInput, gear) == 172);

struct TyreStepOutput
{
    float spin;
    float forceLongitudinal;
    float forceLateral;
    float torqueRatio; // -3 to 10
    float slipRatio;   // -5 to 5
    float frictionTorque;
    float slipVelocity;
    float slipAngle;
    float velocityLongitudinal;
    float velocityLateral;
    float brakingTorque;
    float forceReference;
    float camber;
    float aligningMoment;
    uint8_t contactMoving;
    uint8_t brakeModulated;
    uint8_t brakeReleased;
    uint8_t pad;
};

// The moment term of one wheel: the slip-angle curve (odd in the angle) times the speed curve,
// attenuated by the slip ratio, times the load and the wheel's grip blend (the input's float at
// byte 88). Reads the slip values the step already wrote.
float tyreAligningMoment(const WheelTyreState& state, const TyreStepInput& input,
                         const TyreStepOutput& output);

} // namespace km

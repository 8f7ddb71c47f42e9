#include "Engine/Physics/Vehicle/Job/StateEquality.h"

#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Physics/Vehicle/Job/ChassisRecords.h"
#include "Engine/Physics/Vehicle/Job/DriftAssist.h"
#include "Engine/Physics/Vehicle/Job/Drivetrain.h"
#include "Engine/Physics/Vehicle/Job/DrivingController.h"
#include "Engine/Physics/Vehicle/Job/JobRecords.h"
#include "Engine/Physics/Vehicle/Job/RaceCar.h"
#include "Engine/Physics/Vehicle/Job/TyreModel.h"
#include "Engine/Physics/Vehicle/TuningData.h"

#include <cstring>
#include <type_traits>

namespace km
{
namespace
{

template <class T> const FieldSpecList* recordList();
template <> const FieldSpecList* recordList<TuningData>();
template <> const FieldSpecList* recordList<EngineParams>();
template <> const FieldSpecList* recordList<BoostSetup>();
template <> const FieldSpecList* recordList<ClutchSetup>();
template <> const FieldSpecList* recordList<GearboxParams>();
template <> const FieldSpecList* recordList<GearCurveTable>();
template <> const FieldSpecList* recordList<CurveTimer>();
template <> const FieldSpecList* recordList<DrivetrainState>();
template <> const FieldSpecList* recordList<WheelTyreState>();
template <> const FieldSpecList* recordList<TyreParameters>();
template <> const FieldSpecList* recordList<SuspensionSetup>();
template <> const FieldSpecList* recordList<ControllerCorner>();
template <> const FieldSpecList* recordList<ControllerOutput>();
template <> const FieldSpecList* recordList<DrivingController>();
template <> const FieldSpecList* recordList<DriftKickOutput>();

template <class T> constexpr FieldSpec fieldOf(size_t offset)
{
    if constexpr (std::is_array_v<T>)
    {
        using E = std::remove_extent_t<T>;
        FieldSpec spec = fieldOf<E>(offset);
        spec.count *= static_cast<uint32_t>(std::extent_v<T>);
        spec.stride = static_cast<uint32_t>(sizeof(std::remove_all_extents_t<T>));
        return spec;
    }
    else if constexpr (std::is_same_v<T, float>)
        return FieldSpec{static_cast<uint32_t>(offset), FieldKind::Float};
    else if constexpr (std::is_same_v<T, Vec3> || std::is_same_v<T, Vec4>)
        return FieldSpec{static_cast<uint32_t>(offset), FieldKind::Vector};
    else if constexpr (std::is_same_v<T, TuningCurve>)
        return FieldSpec{static_cast<uint32_t>(offset), FieldKind::Curve};
    else if constexpr ((std::is_integral_v<T> || std::is_enum_v<T>)&&sizeof(T) == 4)
        return FieldSpec{static_cast<uint32_t>(offset), FieldKind::Int};
    else if constexpr ((std::is_integral_v<T> || std::is_enum_v<T>)&&sizeof(T) == 1)
        return FieldSpec{static_cast<uint32_t>(offset), FieldKind::Byte};
    else
        return FieldSpec{static_cast<uint32_t>(offset), FieldKind::Record, 1,
                         static_cast<uint32_t>(sizeof(T)), &recordList<T>};
}

#define KM_FIELD(S, m) fieldOf<decltype(S::m)>(offsetof(S, m))

template <size_t N> constexpr FieldSpecList listOf(const FieldSpec (&fields)[N])
{
    return FieldSpecList{fields, N};
}

constexpr FieldSpec F(uint32_t offset, uint32_t count = 1)
{
    return FieldSpec{offset, FieldKind::Float, count};
}
constexpr FieldSpec I(uint32_t offset, uint32_t count = 1)
{
    return FieldSpec{offset, FieldKind::Int, count};
}
constexpr FieldSpec B(uint32_t offset, uint32_t count = 1)
{
    return FieldSpec{offset, FieldKind::Byte, count};
}
constexpr FieldSpec V(uint32_t offset, uint32_t count = 1)
{
    return FieldSpec{offset, FieldKind::Vector, count};
}
constexpr FieldSpec C(uint32_t offset, uint32_t count = 1)
{
    return FieldSpec{offset, FieldKind::Curve, count};
}
constexpr FieldSpec R(uint32_t offset, const FieldSpecList* (*record)(), uint32_t count = 1,
                      uint32_t stride = 0)
{
    return FieldSpec{offset, FieldKind::Record, count, stride, record};
}
constexpr FieldSpec T(uint32_t offset, uint32_t source, uint32_t length)
{
    return FieldSpec{offset, FieldKind::TuningRange, 1, 0, nullptr, source, length};
}

// Records declared in the job's headers, field by field in declaration order (gaps, padding and
// unused words left out).
const FieldSpec kTuningDataFields[] = {
    KM_FIELD(TuningData, vector868dffdd),
    KM_FIELD(TuningData, inertiaBoxDriving),
    KM_FIELD(TuningData, inertiaBoxNormal),
    KM_FIELD(TuningData, inertiaBoxCrashed),
    KM_FIELD(TuningData, vector6a4ec862),
    KM_FIELD(TuningData, tuningVariant),
    KM_FIELD(TuningData, curveSet),
    KM_FIELD(TuningData, curveSetWord1604),
    KM_FIELD(TuningData, axle104),
    KM_FIELD(TuningData, value7e01b96d),
    KM_FIELD(TuningData, axle72),
    KM_FIELD(TuningData, axle80),
    KM_FIELD(TuningData, axleCurve61ca75f2),
    KM_FIELD(TuningData, axleCurve4bc16211),
    KM_FIELD(TuningData, axleCurve54680830),
    KM_FIELD(TuningData, value42c42b3f),
    KM_FIELD(TuningData, valueaa13ae7b),
    KM_FIELD(TuningData, value54536d38),
    KM_FIELD(TuningData, axleCurve3a377301),
    KM_FIELD(TuningData, curvedc965a0c),
    KM_FIELD(TuningData, tyreRadius),
    KM_FIELD(TuningData, axle32),
    KM_FIELD(TuningData, axle40),
    KM_FIELD(TuningData, axle56),
    KM_FIELD(TuningData, axle48),
    KM_FIELD(TuningData, axle24),
    KM_FIELD(TuningData, axle16),
    KM_FIELD(TuningData, driveSplit),
    KM_FIELD(TuningData, value02e3ddbb),
    KM_FIELD(TuningData, value30b5e627),
    KM_FIELD(TuningData, layout136),
    KM_FIELD(TuningData, axleCurve13e1702a),
    KM_FIELD(TuningData, axleCurvecc29923f),
    KM_FIELD(TuningData, axleCurve4f1a544b),
    KM_FIELD(TuningData, axleCurvee1625a96),
    KM_FIELD(TuningData, axleCurvea045f39e),
    KM_FIELD(TuningData, curvece93749e),
    KM_FIELD(TuningData, curvea2de8aeb),
    KM_FIELD(TuningData, curvee4b47850),
    KM_FIELD(TuningData, curve342052c7),
    KM_FIELD(TuningData, curvea277db4d),
    KM_FIELD(TuningData, curved9f4846e),
    KM_FIELD(TuningData, curve093726d6),
    KM_FIELD(TuningData, curve67cbec62),
    KM_FIELD(TuningData, value9ef72ada),
    KM_FIELD(TuningData, value0c9cf0b0),
    KM_FIELD(TuningData, layout168),
    KM_FIELD(TuningData, layout164),
    KM_FIELD(TuningData, curvea073de78),
    KM_FIELD(TuningData, curvec29b0f17),
    KM_FIELD(TuningData, curve3506476e),
    KM_FIELD(TuningData, curve6c297b51),
    KM_FIELD(TuningData, value8ffa456a),
    KM_FIELD(TuningData, value44523d8b),
    KM_FIELD(TuningData, valuee7d30943),
    KM_FIELD(TuningData, value584e222f),
    KM_FIELD(TuningData, valuec28e9539),
    KM_FIELD(TuningData, layout132),
    KM_FIELD(TuningData, axle64),
    KM_FIELD(TuningData, tyreSectionWidth),
    KM_FIELD(TuningData, layout180),
    KM_FIELD(TuningData, layout176),
    KM_FIELD(TuningData, layout152),
    KM_FIELD(TuningData, curve6702cff9),
    KM_FIELD(TuningData, axleCurve8a1f80f9),
    KM_FIELD(TuningData, axleCurved20d447b),
    KM_FIELD(TuningData, curve07965118),
    KM_FIELD(TuningData, value6e55461d),
    KM_FIELD(TuningData, curvef62cfe82),
    KM_FIELD(TuningData, curveeaa9fc5b),
    KM_FIELD(TuningData, valuec8bfa10a),
    KM_FIELD(TuningData, value46045e43),
    KM_FIELD(TuningData, valuef6a7a4dc),
    KM_FIELD(TuningData, value102ced16),
    KM_FIELD(TuningData, curvee56dee24),
    KM_FIELD(TuningData, chassisMass),
    KM_FIELD(TuningData, value62c4196e),
    KM_FIELD(TuningData, frontAxleDriven),
    KM_FIELD(TuningData, rearAxleDriven),
    KM_FIELD(TuningData, rpmLow),
    KM_FIELD(TuningData, rpmHigh),
    KM_FIELD(TuningData, layout144),
    KM_FIELD(TuningData, layout156),
    KM_FIELD(TuningData, tyreRadiusCopy),
    KM_FIELD(TuningData, torqueCurve),
    KM_FIELD(TuningData, curved6ff993a),
    KM_FIELD(TuningData, gearRatios),
    KM_FIELD(TuningData, gearCount),
    KM_FIELD(TuningData, gearFactors),
    KM_FIELD(TuningData, gearFactorCount),
    KM_FIELD(TuningData, peakTorqueRpm),
    KM_FIELD(TuningData, layout172),
    KM_FIELD(TuningData, layout160),
    KM_FIELD(TuningData, value9c6e288d),
    KM_FIELD(TuningData, valueaefb908f),
    KM_FIELD(TuningData, valuea2d9ecb4),
    KM_FIELD(TuningData, valueca626d7a),
    KM_FIELD(TuningData, valuef3c6ec4f),
    KM_FIELD(TuningData, curve090508d7),
    KM_FIELD(TuningData, curve2ef29d96),
    KM_FIELD(TuningData, lastGearIndex),
    KM_FIELD(TuningData, gearCountB),
    KM_FIELD(TuningData, upshiftRpm),
    KM_FIELD(TuningData, gearCountC),
    KM_FIELD(TuningData, downshiftRpm),
    KM_FIELD(TuningData, value18fb3007),
    KM_FIELD(TuningData, valueb42685cb),
    KM_FIELD(TuningData, value0e44489f),
    KM_FIELD(TuningData, curve069d6c78),
    KM_FIELD(TuningData, curveb48ac480),
    KM_FIELD(TuningData, curvea38daddd),
    KM_FIELD(TuningData, curve567c02d4),
    KM_FIELD(TuningData, curve41413c68),
    KM_FIELD(TuningData, torqueBoostHigh),
    KM_FIELD(TuningData, torqueBoostLow),
    KM_FIELD(TuningData, linkedValue0),
    KM_FIELD(TuningData, linkedValue20),
    KM_FIELD(TuningData, linkedValue28),
    KM_FIELD(TuningData, linkedValue24),
    KM_FIELD(TuningData, linkedValue8),
    KM_FIELD(TuningData, linkedValue16),
    KM_FIELD(TuningData, linkedValue17),
    KM_FIELD(TuningData, linkedValue12),
    KM_FIELD(TuningData, linkedValue4),
    KM_FIELD(TuningData, value0a03c0eb),
    KM_FIELD(TuningData, value12a14452),
    KM_FIELD(TuningData, valueaa032196),
    KM_FIELD(TuningData, value3f3b1976),
    KM_FIELD(TuningData, value8de27c3c),
    KM_FIELD(TuningData, value97a0d2df),
    KM_FIELD(TuningData, value5799043b),
    KM_FIELD(TuningData, value97c30585),
    KM_FIELD(TuningData, curve4a1b1b88),
    KM_FIELD(TuningData, curve450b5a1b),
    KM_FIELD(TuningData, curve0b1b05b7),
    KM_FIELD(TuningData, curvef93bd3f0),
    KM_FIELD(TuningData, curve139e9375),
    KM_FIELD(TuningData, curve139e9375B),
    KM_FIELD(TuningData, curve139e9375C),
    KM_FIELD(TuningData, feedbackRumbleCurveA),
    KM_FIELD(TuningData, feedbackRumbleCurveB),
    KM_FIELD(TuningData, feedbackForceLimitCurve),
    KM_FIELD(TuningData, curve4472995e),
    KM_FIELD(TuningData, curve6749bae7),
    KM_FIELD(TuningData, curve0c290059),
    KM_FIELD(TuningData, curve334eb6c7),
    KM_FIELD(TuningData, curve46fc2274),
    KM_FIELD(TuningData, curvec5cab4e8),
    KM_FIELD(TuningData, curve7cafc471),
    KM_FIELD(TuningData, curvec3b9e855),
    KM_FIELD(TuningData, curvec32859c9),
    KM_FIELD(TuningData, curve574f591a),
    KM_FIELD(TuningData, curvefc9e0da1),
    KM_FIELD(TuningData, curved71061f9),
    KM_FIELD(TuningData, curve4f7e5c13),
    KM_FIELD(TuningData, curve1b4b62d6),
    KM_FIELD(TuningData, curve6f52c179),
    KM_FIELD(TuningData, curveed47e40d),
    KM_FIELD(TuningData, curve8ff962d8),
    KM_FIELD(TuningData, curve41b3e177),
    KM_FIELD(TuningData, curve19282df6),
    KM_FIELD(TuningData, curve581b889a),
    KM_FIELD(TuningData, curve3d0d09b9),
    KM_FIELD(TuningData, feedbackGainCurve),
    KM_FIELD(TuningData, feedbackAngleCurve),
    KM_FIELD(TuningData, feedbackSpeedCurve),
    KM_FIELD(TuningData, feedbackForceCurve),
    KM_FIELD(TuningData, valuee526174f),
    KM_FIELD(TuningData, value965385b4),
    KM_FIELD(TuningData, valued4bb2fda),
    KM_FIELD(TuningData, value89f56cb7),
    KM_FIELD(TuningData, value56e8207a),
    KM_FIELD(TuningData, value88800c0e),
    KM_FIELD(TuningData, curve0cbee2de),
    KM_FIELD(TuningData, value85607aae),
    KM_FIELD(TuningData, valuef69c3955),
    KM_FIELD(TuningData, value06fabadc),
    KM_FIELD(TuningData, value6447e42b),
    KM_FIELD(TuningData, value84f9ec4a),
    KM_FIELD(TuningData, valued8b8d25b),
    KM_FIELD(TuningData, value10de836e),
    KM_FIELD(TuningData, value63bdba63),
    KM_FIELD(TuningData, valueeca779cd),
    KM_FIELD(TuningData, valuefff3bd3b),
    KM_FIELD(TuningData, valueea19db40),
    KM_FIELD(TuningData, value71b3de33),
    KM_FIELD(TuningData, valueb9ac52f7),
    KM_FIELD(TuningData, valued2fbdc85),
    KM_FIELD(TuningData, valued107671e),
    KM_FIELD(TuningData, constantVector),
    KM_FIELD(TuningData, valued065a04f),
    KM_FIELD(TuningData, curve47e193a2),
    KM_FIELD(TuningData, curve21f9f186),
    KM_FIELD(TuningData, value950b4810),
    KM_FIELD(TuningData, value82b57389),
    KM_FIELD(TuningData, value08d81697),
    KM_FIELD(TuningData, valuebd8b18e3),
    KM_FIELD(TuningData, flag42081379),
    KM_FIELD(TuningData, curve6fdfc83e),
    KM_FIELD(TuningData, curveeb1c32ea),
    KM_FIELD(TuningData, curvea22843c1),
    KM_FIELD(TuningData, curve70c27d27),
    KM_FIELD(TuningData, curvee241d438),
    KM_FIELD(TuningData, curve801255e3),
    KM_FIELD(TuningData, curve19d310d5),
    KM_FIELD(TuningData, curveb6f2cc9f),
    KM_FIELD(TuningData, curve701b8fae),
    KM_FIELD(TuningData, curve91805151),
    KM_FIELD(TuningData, layout124),
    KM_FIELD(TuningData, layout120),
    KM_FIELD(TuningData, curve4336af74),
    KM_FIELD(TuningData, valuef6184780),
    KM_FIELD(TuningData, valueee453599),
    KM_FIELD(TuningData, valueeb331b6f),
    KM_FIELD(TuningData, valued01e0636),
    KM_FIELD(TuningData, valued755e047),
    KM_FIELD(TuningData, valued166d46d),
    KM_FIELD(TuningData, valuedaf9ce26),
    KM_FIELD(TuningData, valueead2c7b8),
    KM_FIELD(TuningData, value661a647e),
    KM_FIELD(TuningData, value6a24a042),
    KM_FIELD(TuningData, valueedb8e2a9),
    KM_FIELD(TuningData, value8941d0ba),
    KM_FIELD(TuningData, value1587efc3),
    KM_FIELD(TuningData, value3b64559b),
    KM_FIELD(TuningData, value91ff0129),
    KM_FIELD(TuningData, flag8754e6f4),
    KM_FIELD(TuningData, flagb55c602b),
    KM_FIELD(TuningData, flag2a94ee8d),
    KM_FIELD(TuningData, flag249c0e1c),
    KM_FIELD(TuningData, value7b7db60e),
    KM_FIELD(TuningData, value9cd3d249),
    KM_FIELD(TuningData, value7dbebe30),
    KM_FIELD(TuningData, value98d3e79f),
    KM_FIELD(TuningData, value6f3fe0e9),
    KM_FIELD(TuningData, value2fd33e7a),
    KM_FIELD(TuningData, curve5c5c2d53),
    KM_FIELD(TuningData, curveae5aa3e1),
    KM_FIELD(TuningData, curve60cc8771),
    KM_FIELD(TuningData, curve7b829f61),
};
const FieldSpec kEngineParamsFields[] = {
    KM_FIELD(EngineParams, tuningVariant),    KM_FIELD(EngineParams, frontDriven),
    KM_FIELD(EngineParams, rearDriven),       KM_FIELD(EngineParams, idleRpm),
    KM_FIELD(EngineParams, maxRpm),           KM_FIELD(EngineParams, limiterRpm),
    KM_FIELD(EngineParams, value20),          KM_FIELD(EngineParams, wheelRadius),
    KM_FIELD(EngineParams, torqueCurve),      KM_FIELD(EngineParams, engineBrakingCurve),
    KM_FIELD(EngineParams, gearRatio),        KM_FIELD(EngineParams, gearCount),
    KM_FIELD(EngineParams, gearFactor),       KM_FIELD(EngineParams, gearFactorCount),
    KM_FIELD(EngineParams, coupling),         KM_FIELD(EngineParams, finalDrive),
    KM_FIELD(EngineParams, boostTorqueGain),  KM_FIELD(EngineParams, clutchSlipScale),
    KM_FIELD(EngineParams, throttleCutSpeed), KM_FIELD(EngineParams, reverseCreepSpeed),
    KM_FIELD(EngineParams, reverseCreepGain),
};
const FieldSpec kBoostSetupFields[] = {
    KM_FIELD(BoostSetup, leading),         KM_FIELD(BoostSetup, lowRpm),
    KM_FIELD(BoostSetup, highRpm),         KM_FIELD(BoostSetup, torqueFactorHigh),
    KM_FIELD(BoostSetup, torqueFactorLow), KM_FIELD(BoostSetup, mode),
    KM_FIELD(BoostSetup, fadeStart),       KM_FIELD(BoostSetup, fullLoad),
    KM_FIELD(BoostSetup, loadThreshold),   KM_FIELD(BoostSetup, maxBoost),
    KM_FIELD(BoostSetup, loadRamp),        KM_FIELD(BoostSetup, liftOff),
    KM_FIELD(BoostSetup, spoolTime),       KM_FIELD(BoostSetup, trailing),
};
const FieldSpec kClutchSetupFields[] = {
    KM_FIELD(ClutchSetup, leading),       KM_FIELD(ClutchSetup, lowRate),
    KM_FIELD(ClutchSetup, highRate),      KM_FIELD(ClutchSetup, maxEngagement),
    KM_FIELD(ClutchSetup, releaseRate),   KM_FIELD(ClutchSetup, kickGain),
    KM_FIELD(ClutchSetup, word),          KM_FIELD(ClutchSetup, rateSpeedLow),
    KM_FIELD(ClutchSetup, rateSpeedHigh), KM_FIELD(ClutchSetup, rateGain),
};
const FieldSpec kGearboxParamsFields[] = {
    KM_FIELD(GearboxParams, lastGearIndex), KM_FIELD(GearboxParams, gearCountB),
    KM_FIELD(GearboxParams, upshiftRpm),    KM_FIELD(GearboxParams, gearCountC),
    KM_FIELD(GearboxParams, downshiftRpm),  KM_FIELD(GearboxParams, value18fb3007),
    KM_FIELD(GearboxParams, valueb42685cb), KM_FIELD(GearboxParams, value0e44489f),
    KM_FIELD(GearboxParams, idleRpm),       KM_FIELD(GearboxParams, shiftRpmCeiling),
    KM_FIELD(GearboxParams, upshiftTime),   KM_FIELD(GearboxParams, downshiftTime),
};
const FieldSpec kGearCurveTableFields[] = {
    KM_FIELD(GearCurveTable, leading),
    KM_FIELD(GearCurveTable, curves),
};
const FieldSpec kCurveTimerFields[] = {
    KM_FIELD(CurveTimer, time),
    KM_FIELD(CurveTimer, rate),
    KM_FIELD(CurveTimer, end),
    KM_FIELD(CurveTimer, done),
};
const FieldSpec kDrivetrainStateFields[] = {
    KM_FIELD(DrivetrainState, engine),
    KM_FIELD(DrivetrainState, boost),
    KM_FIELD(DrivetrainState, clutch),
    KM_FIELD(DrivetrainState, gearbox),
    KM_FIELD(DrivetrainState, multiplierCurves),
    KM_FIELD(DrivetrainState, engineSize),
    KM_FIELD(DrivetrainState, engineRpm),
    KM_FIELD(DrivetrainState, engineSpeed),
    KM_FIELD(DrivetrainState, previousEngineSpeed),
    KM_FIELD(DrivetrainState, slip),
    KM_FIELD(DrivetrainState, gear),
    KM_FIELD(DrivetrainState, pendingGear),
    KM_FIELD(DrivetrainState, clutchState),
    KM_FIELD(DrivetrainState, clutchValue),
    KM_FIELD(DrivetrainState, shiftTimer),
    KM_FIELD(DrivetrainState, shiftRemaining),
    KM_FIELD(DrivetrainState, changeInProgress),
    KM_FIELD(DrivetrainState, shiftFlags),
    KM_FIELD(DrivetrainState, shiftCurveTimers),
    KM_FIELD(DrivetrainState, shiftEffect),
    KM_FIELD(DrivetrainState, axleHalfSums),
    KM_FIELD(DrivetrainState, stepTimers),
    KM_FIELD(DrivetrainState, torqueMultiplier),
    KM_FIELD(DrivetrainState, shiftClutchValue),
    KM_FIELD(DrivetrainState, peakPowerRpm),
    KM_FIELD(DrivetrainState, peakPower),
    KM_FIELD(DrivetrainState, peakTorqueRpm),
    KM_FIELD(DrivetrainState, peakTorque),
    KM_FIELD(DrivetrainState, timeStep),
    KM_FIELD(DrivetrainState, inputWords),
};
const FieldSpec kWheelTyreStateFields[] = {
    KM_FIELD(WheelTyreState, wheelValue),     KM_FIELD(WheelTyreState, modulateEnter),
    KM_FIELD(WheelTyreState, modulateLevel),  KM_FIELD(WheelTyreState, releaseLevel),
    KM_FIELD(WheelTyreState, releaseMode),    KM_FIELD(WheelTyreState, lockBlendX),
    KM_FIELD(WheelTyreState, lockBlendY),     KM_FIELD(WheelTyreState, spare),
    KM_FIELD(WheelTyreState, slipAngleCurve), KM_FIELD(WheelTyreState, speedCurve),
};
const FieldSpec kTyreParametersFields[] = {
    KM_FIELD(TyreParameters, referenceLoad),
    KM_FIELD(TyreParameters, widthTerm),
    KM_FIELD(TyreParameters, pressureTerm),
    KM_FIELD(TyreParameters, deflectionFactor),
    KM_FIELD(TyreParameters, corneringBase),
    KM_FIELD(TyreParameters, corneringSlope),
    KM_FIELD(TyreParameters, corneringPeakLoad),
    KM_FIELD(TyreParameters, longitudinalStiffness),
    KM_FIELD(TyreParameters, saturationCubic),
    KM_FIELD(TyreParameters, saturationQuadraticNumerator),
    KM_FIELD(TyreParameters, saturationQuadraticDenominator),
    KM_FIELD(TyreParameters, saturationLinearDenominator),
    KM_FIELD(TyreParameters, spare),
    KM_FIELD(TyreParameters, longitudinalScale),
};
const FieldSpec kSuspensionSetupFields[] = {
    KM_FIELD(SuspensionSetup, halfExtents),   KM_FIELD(SuspensionSetup, driftCurve),
    KM_FIELD(SuspensionSetup, speedCurve),    KM_FIELD(SuspensionSetup, travelMax),
    KM_FIELD(SuspensionSetup, spreadFloats),  KM_FIELD(SuspensionSetup, travelMin),
    KM_FIELD(SuspensionSetup, jumpDownforce), KM_FIELD(SuspensionSetup, airDownforce),
};
const FieldSpec kControllerCornerFields[] = {
    KM_FIELD(ControllerCorner, entryPosition),
    KM_FIELD(ControllerCorner, exitPosition),
    KM_FIELD(ControllerCorner, entryDirection),
    KM_FIELD(ControllerCorner, exitDirectionLine),
    KM_FIELD(ControllerCorner, exitDirectionPath),
    KM_FIELD(ControllerCorner, startTime),
    KM_FIELD(ControllerCorner, endTime),
    KM_FIELD(ControllerCorner, turnAngle),
    KM_FIELD(ControllerCorner, turnRate),
    KM_FIELD(ControllerCorner, signedTurnRate),
    KM_FIELD(ControllerCorner, side),
    KM_FIELD(ControllerCorner, closed),
};
const FieldSpec kControllerOutputFields[] = {
    KM_FIELD(ControllerOutput, speedForce),    KM_FIELD(ControllerOutput, lateralForce),
    KM_FIELD(ControllerOutput, yawTorque),     KM_FIELD(ControllerOutput, headingError),
    KM_FIELD(ControllerOutput, speedLimit),    KM_FIELD(ControllerOutput, forcesApplied),
    KM_FIELD(ControllerOutput, ran),           KM_FIELD(ControllerOutput, cornersFound),
    KM_FIELD(ControllerOutput, targetHeading), KM_FIELD(ControllerOutput, mode),
    KM_FIELD(ControllerOutput, timeInMode),    KM_FIELD(ControllerOutput, side),
    KM_FIELD(ControllerOutput, targetSpeed),
};
const FieldSpec kDrivingControllerFields[] = {
    KM_FIELD(DrivingController, aimDirection),      KM_FIELD(DrivingController, lineDirection),
    KM_FIELD(DrivingController, velocityDirection), KM_FIELD(DrivingController, targetHeading),
    KM_FIELD(DrivingController, blendedHeading),    KM_FIELD(DrivingController, torqueHeading),
    KM_FIELD(DrivingController, edgePoint),         KM_FIELD(DrivingController, edgeDirection),
    KM_FIELD(DrivingController, corners),           KM_FIELD(DrivingController, speed),
    KM_FIELD(DrivingController, timeInMode),        KM_FIELD(DrivingController, side),
    KM_FIELD(DrivingController, sideSign),          KM_FIELD(DrivingController, targetSpeed),
    KM_FIELD(DrivingController, speedLimit),        KM_FIELD(DrivingController, cornerCount),
    KM_FIELD(DrivingController, chosenIndex),       KM_FIELD(DrivingController, edgeSide),
    KM_FIELD(DrivingController, cornerFound),       KM_FIELD(DrivingController, mode),
};
const FieldSpec kDriftKickOutputFields[] = {
    KM_FIELD(DriftKickOutput, yawImpulse),    KM_FIELD(DriftKickOutput, boostForce),
    KM_FIELD(DriftKickOutput, kickDirection), KM_FIELD(DriftKickOutput, kickTime),
    KM_FIELD(DriftKickOutput, boostTime),
};

#define KM_RECORD_LIST(S)                                                                          \
    template <> const FieldSpecList* recordList<S>()                                               \
    {                                                                                              \
        static const FieldSpecList list = listOf(k##S##Fields);                                    \
        return &list;                                                                              \
    }
KM_RECORD_LIST(TuningData)
KM_RECORD_LIST(EngineParams)
KM_RECORD_LIST(BoostSetup)
KM_RECORD_LIST(ClutchSetup)
KM_RECORD_LIST(GearboxParams)
KM_RECORD_LIST(GearCurveTable)
KM_RECORD_LIST(CurveTimer)
KM_RECORD_LIST(DrivetrainState)
KM_RECORD_LIST(WheelTyreState)
KM_RECORD_LIST(TyreParameters)
KM_RECORD_LIST(SuspensionSetup)
KM_RECORD_LIST(ControllerCorner)
KM_RECORD_LIST(ControllerOutput)
KM_RECORD_LIST(DrivingController)
KM_RECORD_LIST(DriftKickOutput)
#undef KM_RECORD_LIST

// Records given by their places.
const FieldSpec kDrivetrainSub20Fields[] = {F(0, 5)};
const FieldSpec kDrivetrainSub36Fields[] = {F(0), I(4), F(8, 3), B(20), F(24, 3)};
const FieldSpec kHeaderWheelFields[] = {F(0), F(16), F(32)};
const FieldSpec kThreeFloatsTwoBytesFields[] = {F(0, 3), B(12, 2)};
const FieldSpec kFeedbackWheelFields[] = {F(0, 6)};

template <const auto& Fields> const FieldSpecList* placedList()
{
    static const FieldSpecList list = listOf(Fields);
    return &list;
}
#define KM_PLACED(name) placedList<name>

const FieldSpec kSteeringParamsFields[] = {
    I(0),
    C(4, 16), // 4, 84, .. 1204; the scheduled-steering curves at 1284, 1364, 1444 are
              // left out
    C(1524, 3),
    F(1764, 5),
    F(1944, 2),
    T(1952, offsetof(TuningData, curve4336af74), 160),
    C(1784, 2),
};
const FieldSpec kSteeringOutputFields[] = {
    F(0), F(8, 3), B(20), I(24, 3), F(36, 10), F(76, 10), F(116, 7), I(144), F(148),
};
const FieldSpec kSteeringSnapshotFields[] = {
    F(0, 5), I(20), I(24, 3), F(36, 10), F(76, 10), F(116, 7), I(144), F(148),
};
const FieldSpec kDrivetrainSharedFields[] = {
    I(0, 2),
    F(8, 6),
    B(32),
    F(36, 6),
    R(60, KM_PLACED(kDrivetrainSub20Fields)),
    R(80, KM_PLACED(kDrivetrainSub36Fields)),
};
const FieldSpec kChassisHeaderFields[] = {
    V(0, 2), F(32, 2), B(40), F(44), I(48), F(52, 2), R(60, KM_PLACED(kHeaderWheelFields), 4, 4),
};
const FieldSpec kChassisStateFields[] = {
    B(kChassisResetFlag),
    F(kChassisBrakeAssistInput),
    I(kChassisWord48),
    R(kChassisTyreStates, &recordList<WheelTyreState>, 4, sizeof(WheelTyreState)),
    R(kChassisSuspensionSetup, &recordList<SuspensionSetup>),
    R(kChassisTyreParams, &recordList<TyreParameters>, 4, sizeof(TyreParameters)),
    R(kChassisHeaderRecord, KM_PLACED(kChassisHeaderFields)),
    F(kChassisDifferential, 4),
};
const FieldSpec kChassisFeedbackFields[] = {
    R(kFeedbackHeader, KM_PLACED(kChassisHeaderFields)),
    V(kFeedbackContactPoints, 4),
    I(kFeedbackWheelsInContact),
    F(kFeedbackContactValues, 4),
    R(kFeedbackWheelRecords, KM_PLACED(kFeedbackWheelFields), 4, kFeedbackWheelRecordSize),
    R(kFeedbackBodyState, KM_PLACED(kThreeFloatsTwoBytesFields)),
    F(kFeedbackForceLateral, 4),
    F(kFeedbackSlipAngle, 4),
    B(kFeedbackInContact, 4),
    F(kFeedbackCopiedArrays, 24),
    F(kFeedbackForceReference, 4),
    F(kFeedbackStepFloat),
};
// Every field but the front aligning moment and the two floats and the byte after it.
const FieldSpec kWheelOutputFields[] = {
    V(kWheelOutForce, 3),         F(kWheelOutSteerAngles, 4),   V(kWheelOutThirdVectors, 4),
    V(kWheelOutSecondVectors, 4), F(kWheelOutContactValues, 4), V(kWheelOutWorldPoints, 4),
    V(kWheelOutBodyPoints, 4),    B(kWheelOutSmoothed, 2),      V(kWheelOutBodyForces, 7),
    B(kWheelOutBrakeModulated),   V(kWheelOutFirstVectors, 4),  V(kWheelOutStepVector),
    F(kWheelOutForceLateral, 56), // fourteen per-wheel arrays up to the contact flags
    B(kWheelOutContactMoving, 4), B(kWheelOutInContact, 4),     I(kWheelOutWheelsInContact),
    F(kWheelOutContactFirst, 12), F(kWheelOutOverTravel, 3),    B(kWheelOutOverturned),
};
const FieldSpec kDriftAssistStateFields[] = {I(0, 2), F(8, 18)};
const FieldSpec kControllerResultFields[] = {V(0), I(kControllerResultMode), F(20, 3)};
const FieldSpec kDrivetrainOutputFields[] = {
    F(0, 2),   F(8, 4),   F(24, 4), F(40),    I(kDrivetrainOutputGear),    F(48),     B(52),
    F(56, 2),  B(64),     F(68, 6), F(96, 4), I(kDrivetrainOutputWord112), F(116, 4), I(132, 2),
    B(140, 3), F(144, 6),
};

uint32_t elementSize(const FieldSpec& field)
{
    switch (field.kind)
    {
    case FieldKind::Byte:
        return 1;
    case FieldKind::Vector:
        return 16;
    case FieldKind::Curve:
        return sizeof(TuningCurve);
    case FieldKind::Record:
    case FieldKind::TuningRange:
        return field.stride;
    default:
        return 4;
    }
}

float loadFloat(const uint8_t* at)
{
    float value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

bool elementEqual(const uint8_t* a, const uint8_t* b, const FieldSpec& field)
{
    switch (field.kind)
    {
    case FieldKind::Float:
        return loadFloat(a) == loadFloat(b);
    case FieldKind::Int:
        return std::memcmp(a, b, 4) == 0;
    case FieldKind::Byte:
        return *a == *b;
    case FieldKind::Vector:
        return loadFloat(a) == loadFloat(b) && loadFloat(a + 4) == loadFloat(b + 4) &&
               loadFloat(a + 8) == loadFloat(b + 8);
    case FieldKind::Curve:
    {
        TuningCurve x;
        TuningCurve y;
        std::memcpy(&x, a, sizeof x);
        std::memcpy(&y, b, sizeof y);
        return x == y;
    }
    case FieldKind::Record:
        return fieldsEqual(a, b, *field.record());
    case FieldKind::TuningRange:
        return tuningRangeEqual(a, b, 0, field.source, field.length);
    }
    return false;
}

} // namespace

bool fieldsEqual(const void* a, const void* b, const FieldSpecList& list)
{
    const auto* pa = static_cast<const uint8_t*>(a);
    const auto* pb = static_cast<const uint8_t*>(b);
    for (size_t i = 0; i < list.count; ++i)
    {
        const FieldSpec& field = list.fields[i];
        const uint32_t stride = field.stride != 0 ? field.stride : elementSize(field);
        for (uint32_t e = 0; e < field.count; ++e)
        {
            const uint32_t at = field.offset + e * stride;
            if (!elementEqual(pa + at, pb + at, field))
            {
                return false;
            }
        }
    }
    return true;
}

bool tuningRangeEqual(const void* a, const void* b, uint32_t offset, uint32_t source,
                      uint32_t length)
{
    const auto* pa = static_cast<const uint8_t*>(a) + offset;
    const auto* pb = static_cast<const uint8_t*>(b) + offset;
    const FieldSpecList& tuning = *recordList<TuningData>();
    for (size_t i = 0; i < tuning.count; ++i)
    {
        const FieldSpec& field = tuning.fields[i];
        const uint32_t size = elementSize(field);
        const uint32_t stride = field.stride != 0 ? field.stride : size;
        for (uint32_t e = 0; e < field.count; ++e)
        {
            const uint32_t at = field.offset + e * stride;
            if (at < source || at + size > source + length)
            {
                continue;
            }
            if (!elementEqual(pa + (at - source), pb + (at - source), field))
            {
                return false;
            }
        }
    }
    return true;
}

#define KM_LIST_FN(fn, name)                                                                       \
    const FieldSpecList& fn()                                                                      \
    {                                                                                              \
        static const FieldSpecList list = listOf(name);                                            \
        return list;                                                                               \
    }
KM_LIST_FN(steeringParamsFields, kSteeringParamsFields)
KM_LIST_FN(steeringOutputFields, kSteeringOutputFields)
KM_LIST_FN(steeringSnapshotFields, kSteeringSnapshotFields)
KM_LIST_FN(drivetrainSharedFields, kDrivetrainSharedFields)
KM_LIST_FN(chassisHeaderFields, kChassisHeaderFields)
KM_LIST_FN(chassisStateFields, kChassisStateFields)
KM_LIST_FN(chassisFeedbackFields, kChassisFeedbackFields)
KM_LIST_FN(wheelOutputFields, kWheelOutputFields)
KM_LIST_FN(driftAssistStateFields, kDriftAssistStateFields)
KM_LIST_FN(controllerResultFields, kControllerResultFields)
KM_LIST_FN(drivetrainOutputFields, kDrivetrainOutputFields)
#undef KM_LIST_FN

const FieldSpecList& drivetrainStateFields()
{
    return *recordList<DrivetrainState>();
}
const FieldSpecList& drivingControllerFields()
{
    return *recordList<DrivingController>();
}
const FieldSpecList& controllerOutputFields()
{
    return *recordList<ControllerOutput>();
}
const FieldSpecList& driftKickOutputFields()
{
    return *recordList<DriftKickOutput>();
}
const FieldSpecList& boostSetupFields()
{
    return *recordList<BoostSetup>();
}
const FieldSpecList& clutchSetupFields()
{
    return *recordList<ClutchSetup>();
}

bool operator==(const BoostSetup& a, const BoostSetup& b)
{
    return fieldsEqual(&a, &b, boostSetupFields());
}
bool operator==(const ClutchSetup& a, const ClutchSetup& b)
{
    return fieldsEqual(&a, &b, clutchSetupFields());
}
bool operator==(const DriftAssistState& a, const DriftAssistState& b)
{
    return fieldsEqual(&a, &b, driftAssistStateFields());
}

namespace
{

template <size_t N>
bool regionEqual(const ByteRegion<N>& a, const ByteRegion<N>& b, const FieldSpecList& list)
{
    return fieldsEqual(a.data(), b.data(), list);
}

template <size_t N>
bool rowsEqual(const ByteRegion<N>& a, const ByteRegion<N>& b, const TuningCopyRows& rows)
{
    for (size_t i = 0; i < rows.count; ++i)
    {
        const TuningCopyRow& row = rows.rows[i];
        if (!tuningRangeEqual(a.data(), b.data(), row.destination, row.source, row.length))
        {
            return false;
        }
    }
    return true;
}

} // namespace

// Region by region in the state's order from the tuning on; the output summary, the drift assist
// object (it keeps no data), the flags and the reserved words are not compared.
bool RaceCar::operator==(const RaceCar& o) const
{
    return m_tuning == o.m_tuning &&
           regionEqual(m_steering, o.m_steering, steeringParamsFields()) &&
           regionEqual(m_chassis, o.m_chassis, chassisStateFields()) &&
           regionEqual(m_drivetrain, o.m_drivetrain, drivetrainStateFields()) &&
           regionEqual(m_driveController, o.m_driveController, drivingControllerFields()) &&
           regionEqual(m_wheelOutput, o.m_wheelOutput, wheelOutputFields()) &&
           regionEqual(m_steeringOutput, o.m_steeringOutput, steeringOutputFields()) &&
           regionEqual(m_driftKick, o.m_driftKick, driftKickOutputFields()) &&
           regionEqual(m_drivetrainOutput, o.m_drivetrainOutput, drivetrainOutputFields()) &&
           regionEqual(m_controllerOutput, o.m_controllerOutput, controllerOutputFields()) &&
           regionEqual(m_driftAssistState, o.m_driftAssistState, driftAssistStateFields()) &&
           rowsEqual(m_chassisParams, o.m_chassisParams, chassisCopyRows()) &&
           rowsEqual(m_drivetrainParams, o.m_drivetrainParams, drivetrainCopyRows()) &&
           rowsEqual(m_controllerParams, o.m_controllerParams, controllerCopyRows()) &&
           rowsEqual(m_driftAssistParams, o.m_driftAssistParams, driftAssistCopyRows()) &&
           regionEqual(m_steeringSnapshot, o.m_steeringSnapshot, steeringSnapshotFields()) &&
           regionEqual(m_drivetrainShared, o.m_drivetrainShared, drivetrainSharedFields()) &&
           regionEqual(m_chassisFeedback, o.m_chassisFeedback, chassisFeedbackFields()) &&
           regionEqual(m_controllerResult, o.m_controllerResult, controllerResultFields()) &&
           regionEqual(m_driftAssistSnapshot, o.m_driftAssistSnapshot, driftAssistStateFields());
}

} // namespace km

// Field-by-field equality of the tuning block and its curves. Floats compare by value (+0 equals
// -0, a NaN equals nothing, so a block holding one is unequal to itself), vectors by x, y and z
// alone, integers and flags exactly; the gap and padding bytes are not compared. Fields go in
// declaration order and the first difference decides.
#include "Engine/Physics/Vehicle/TuningData.h"

#include <cstddef>
#include <type_traits>

namespace km
{
namespace
{

bool same(float a, float b)
{
    return a == b;
}

bool same(const Vec3& a, const Vec3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

bool same(const TuningCurve& a, const TuningCurve& b)
{
    return a == b;
}

template <class I>
requires std::is_integral_v<I>
bool same(I a, I b)
{
    return a == b;
}

template <class T, size_t N> bool same(const T (&a)[N], const T (&b)[N])
{
    for (size_t i = 0; i < N; ++i)
    {
        if (!same(a[i], b[i]))
        {
            return false;
        }
    }
    return true;
}

} // namespace

bool TuningCurve::operator==(const TuningCurve& other) const
{
    for (int32_t i = 0; i < 4; ++i)
    {
        if (!(header[i] == other.header[i]))
        {
            return false;
        }
    }
    for (int32_t i = 0; i < 8; ++i)
    {
        if (!(x[i] == other.x[i]) || !(y[i] == other.y[i]))
        {
            return false;
        }
    }
    return true;
}

bool TuningData::operator==(const TuningData& o) const
{
    return true && same(vector868dffdd, o.vector868dffdd) &&
           same(inertiaBoxDriving, o.inertiaBoxDriving) &&
           same(inertiaBoxNormal, o.inertiaBoxNormal) &&
           same(inertiaBoxCrashed, o.inertiaBoxCrashed) && same(vector6a4ec862, o.vector6a4ec862) &&
           same(tuningVariant, o.tuningVariant) && same(curveSet, o.curveSet) &&
           same(curveSetWord1604, o.curveSetWord1604) && same(axle104, o.axle104) &&
           same(value7e01b96d, o.value7e01b96d) && same(axle72, o.axle72) &&
           same(axle80, o.axle80) && same(axleCurve61ca75f2, o.axleCurve61ca75f2) &&
           same(axleCurve4bc16211, o.axleCurve4bc16211) &&
           same(axleCurve54680830, o.axleCurve54680830) && same(value42c42b3f, o.value42c42b3f) &&
           same(valueaa13ae7b, o.valueaa13ae7b) && same(value54536d38, o.value54536d38) &&
           same(axleCurve3a377301, o.axleCurve3a377301) && same(curvedc965a0c, o.curvedc965a0c) &&
           same(tyreRadius, o.tyreRadius) && same(axle32, o.axle32) && same(axle40, o.axle40) &&
           same(axle56, o.axle56) && same(axle48, o.axle48) && same(axle24, o.axle24) &&
           same(axle16, o.axle16) && same(driveSplit, o.driveSplit) &&
           same(value02e3ddbb, o.value02e3ddbb) && same(value30b5e627, o.value30b5e627) &&
           same(layout136, o.layout136) && same(axleCurve13e1702a, o.axleCurve13e1702a) &&
           same(axleCurvecc29923f, o.axleCurvecc29923f) &&
           same(axleCurve4f1a544b, o.axleCurve4f1a544b) &&
           same(axleCurvee1625a96, o.axleCurvee1625a96) &&
           same(axleCurvea045f39e, o.axleCurvea045f39e) && same(curvece93749e, o.curvece93749e) &&
           same(curvea2de8aeb, o.curvea2de8aeb) && same(curvee4b47850, o.curvee4b47850) &&
           same(curve342052c7, o.curve342052c7) && same(curvea277db4d, o.curvea277db4d) &&
           same(curved9f4846e, o.curved9f4846e) && same(curve093726d6, o.curve093726d6) &&
           same(curve67cbec62, o.curve67cbec62) && same(value9ef72ada, o.value9ef72ada) &&
           same(value0c9cf0b0, o.value0c9cf0b0) && same(layout168, o.layout168) &&
           same(layout164, o.layout164) && same(curvea073de78, o.curvea073de78) &&
           same(curvec29b0f17, o.curvec29b0f17) && same(curve3506476e, o.curve3506476e) &&
           same(curve6c297b51, o.curve6c297b51) && same(value8ffa456a, o.value8ffa456a) &&
           same(value44523d8b, o.value44523d8b) && same(valuee7d30943, o.valuee7d30943) &&
           same(value584e222f, o.value584e222f) && same(valuec28e9539, o.valuec28e9539) &&
           same(layout132, o.layout132) && same(axle64, o.axle64) &&
           same(tyreSectionWidth, o.tyreSectionWidth) && same(layout180, o.layout180) &&
           same(layout176, o.layout176) && same(layout152, o.layout152) &&
           same(curve6702cff9, o.curve6702cff9) && same(axleCurve8a1f80f9, o.axleCurve8a1f80f9) &&
           same(axleCurved20d447b, o.axleCurved20d447b) && same(curve07965118, o.curve07965118) &&
           same(value6e55461d, o.value6e55461d) && same(curvef62cfe82, o.curvef62cfe82) &&
           same(curveeaa9fc5b, o.curveeaa9fc5b) && same(valuec8bfa10a, o.valuec8bfa10a) &&
           same(value46045e43, o.value46045e43) && same(valuef6a7a4dc, o.valuef6a7a4dc) &&
           same(value102ced16, o.value102ced16) && same(curvee56dee24, o.curvee56dee24) &&
           same(chassisMass, o.chassisMass) && same(value62c4196e, o.value62c4196e) &&
           same(frontAxleDriven, o.frontAxleDriven) && same(rearAxleDriven, o.rearAxleDriven) &&
           same(rpmLow, o.rpmLow) && same(rpmHigh, o.rpmHigh) && same(layout144, o.layout144) &&
           same(layout156, o.layout156) && same(tyreRadiusCopy, o.tyreRadiusCopy) &&
           same(torqueCurve, o.torqueCurve) && same(curved6ff993a, o.curved6ff993a) &&
           same(gearRatios, o.gearRatios) && same(gearCount, o.gearCount) &&
           same(gearFactors, o.gearFactors) && same(gearFactorCount, o.gearFactorCount) &&
           same(peakTorqueRpm, o.peakTorqueRpm) && same(layout172, o.layout172) &&
           same(layout160, o.layout160) && same(value9c6e288d, o.value9c6e288d) &&
           same(valueaefb908f, o.valueaefb908f) && same(valuea2d9ecb4, o.valuea2d9ecb4) &&
           same(valueca626d7a, o.valueca626d7a) && same(valuef3c6ec4f, o.valuef3c6ec4f) &&
           same(curve090508d7, o.curve090508d7) && same(curve2ef29d96, o.curve2ef29d96) &&
           same(lastGearIndex, o.lastGearIndex) && same(gearCountB, o.gearCountB) &&
           same(upshiftRpm, o.upshiftRpm) && same(gearCountC, o.gearCountC) &&
           same(downshiftRpm, o.downshiftRpm) && same(value18fb3007, o.value18fb3007) &&
           same(valueb42685cb, o.valueb42685cb) && same(value0e44489f, o.value0e44489f) &&
           same(curve069d6c78, o.curve069d6c78) && same(curveb48ac480, o.curveb48ac480) &&
           same(curvea38daddd, o.curvea38daddd) && same(curve567c02d4, o.curve567c02d4) &&
           same(curve41413c68, o.curve41413c68) && same(torqueBoostHigh, o.torqueBoostHigh) &&
           same(torqueBoostLow, o.torqueBoostLow) && same(linkedValue0, o.linkedValue0) &&
           same(linkedValue20, o.linkedValue20) && same(linkedValue28, o.linkedValue28) &&
           same(linkedValue24, o.linkedValue24) && same(linkedValue8, o.linkedValue8) &&
           same(linkedValue16, o.linkedValue16) && same(linkedValue17, o.linkedValue17) &&
           same(linkedValue12, o.linkedValue12) && same(linkedValue4, o.linkedValue4) &&
           same(value0a03c0eb, o.value0a03c0eb) && same(value12a14452, o.value12a14452) &&
           same(valueaa032196, o.valueaa032196) && same(value3f3b1976, o.value3f3b1976) &&
           same(value8de27c3c, o.value8de27c3c) && same(value97a0d2df, o.value97a0d2df) &&
           same(value5799043b, o.value5799043b) && same(value97c30585, o.value97c30585) &&
           same(curve4a1b1b88, o.curve4a1b1b88) && same(curve450b5a1b, o.curve450b5a1b) &&
           same(curve0b1b05b7, o.curve0b1b05b7) && same(curvef93bd3f0, o.curvef93bd3f0) &&
           same(curve139e9375, o.curve139e9375) && same(curve139e9375B, o.curve139e9375B) &&
           same(curve139e9375C, o.curve139e9375C) &&
           same(feedbackRumbleCurveA, o.feedbackRumbleCurveA) &&
           same(feedbackRumbleCurveB, o.feedbackRumbleCurveB) &&
           same(feedbackForceLimitCurve, o.feedbackForceLimitCurve) &&
           same(curve4472995e, o.curve4472995e) && same(curve6749bae7, o.curve6749bae7) &&
           same(curve0c290059, o.curve0c290059) && same(curve334eb6c7, o.curve334eb6c7) &&
           same(curve46fc2274, o.curve46fc2274) && same(curvec5cab4e8, o.curvec5cab4e8) &&
           same(curve7cafc471, o.curve7cafc471) && same(curvec3b9e855, o.curvec3b9e855) &&
           same(curvec32859c9, o.curvec32859c9) && same(curve574f591a, o.curve574f591a) &&
           same(curvefc9e0da1, o.curvefc9e0da1) && same(curved71061f9, o.curved71061f9) &&
           same(curve4f7e5c13, o.curve4f7e5c13) && same(curve1b4b62d6, o.curve1b4b62d6) &&
           same(curve6f52c179, o.curve6f52c179) && same(curveed47e40d, o.curveed47e40d) &&
           same(curve8ff962d8, o.curve8ff962d8) && same(curve41b3e177, o.curve41b3e177) &&
           same(curve19282df6, o.curve19282df6) && same(curve581b889a, o.curve581b889a) &&
           same(curve3d0d09b9, o.curve3d0d09b9) && same(feedbackGainCurve, o.feedbackGainCurve) &&
           same(feedbackAngleCurve, o.feedbackAngleCurve) &&
           same(feedbackSpeedCurve, o.feedbackSpeedCurve) &&
           same(feedbackForceCurve, o.feedbackForceCurve) && same(valuee526174f, o.valuee526174f) &&
           same(value965385b4, o.value965385b4) && same(valued4bb2fda, o.valued4bb2fda) &&
           same(value89f56cb7, o.value89f56cb7) && same(value56e8207a, o.value56e8207a) &&
           same(value88800c0e, o.value88800c0e) && same(curve0cbee2de, o.curve0cbee2de) &&
           same(value85607aae, o.value85607aae) && same(valuef69c3955, o.valuef69c3955) &&
           same(value06fabadc, o.value06fabadc) && same(value6447e42b, o.value6447e42b) &&
           same(value84f9ec4a, o.value84f9ec4a) && same(valued8b8d25b, o.valued8b8d25b) &&
           same(value10de836e, o.value10de836e) && same(value63bdba63, o.value63bdba63) &&
           same(valueeca779cd, o.valueeca779cd) && same(valuefff3bd3b, o.valuefff3bd3b) &&
           same(valueea19db40, o.valueea19db40) && same(value71b3de33, o.value71b3de33) &&
           same(valueb9ac52f7, o.valueb9ac52f7) && same(valued2fbdc85, o.valued2fbdc85) &&
           same(valued107671e, o.valued107671e) && same(constantVector, o.constantVector) &&
           same(valued065a04f, o.valued065a04f) && same(curve47e193a2, o.curve47e193a2) &&
           same(curve21f9f186, o.curve21f9f186) && same(value950b4810, o.value950b4810) &&
           same(value82b57389, o.value82b57389) && same(value08d81697, o.value08d81697) &&
           same(valuebd8b18e3, o.valuebd8b18e3) && same(flag42081379, o.flag42081379) &&
           same(curve6fdfc83e, o.curve6fdfc83e) && same(curveeb1c32ea, o.curveeb1c32ea) &&
           same(curvea22843c1, o.curvea22843c1) && same(curve70c27d27, o.curve70c27d27) &&
           same(curvee241d438, o.curvee241d438) && same(curve801255e3, o.curve801255e3) &&
           same(curve19d310d5, o.curve19d310d5) && same(curveb6f2cc9f, o.curveb6f2cc9f) &&
           same(curve701b8fae, o.curve701b8fae) && same(curve91805151, o.curve91805151) &&
           same(layout124, o.layout124) && same(layout120, o.layout120) &&
           same(curve4336af74, o.curve4336af74) && same(valuef6184780, o.valuef6184780) &&
           same(valueee453599, o.valueee453599) && same(valueeb331b6f, o.valueeb331b6f) &&
           same(valued01e0636, o.valued01e0636) && same(valued755e047, o.valued755e047) &&
           same(valued166d46d, o.valued166d46d) && same(valuedaf9ce26, o.valuedaf9ce26) &&
           same(valueead2c7b8, o.valueead2c7b8) && same(value661a647e, o.value661a647e) &&
           same(value6a24a042, o.value6a24a042) && same(valueedb8e2a9, o.valueedb8e2a9) &&
           same(value8941d0ba, o.value8941d0ba) && same(value1587efc3, o.value1587efc3) &&
           same(value3b64559b, o.value3b64559b) && same(value91ff0129, o.value91ff0129) &&
           same(flag8754e6f4, o.flag8754e6f4) && same(flagb55c602b, o.flagb55c602b) &&
           same(flag2a94ee8d, o.flag2a94ee8d) && same(flag249c0e1c, o.flag249c0e1c) &&
           same(value7b7db60e, o.value7b7db60e) && same(value9cd3d249, o.value9cd3d249) &&
           same(value7dbebe30, o.value7dbebe30) && same(value98d3e79f, o.value98d3e79f) &&
           same(value6f3fe0e9, o.value6f3fe0e9) && same(value2fd33e7a, o.value2fd33e7a) &&
           same(curve5c5c2d53, o.curve5c5c2d53) && same(curveae5aa3e1, o.curveae5aa3e1) &&
           same(curve60cc8771, o.curve60cc8771) && same(curve7b829f61, o.curve7b829f61);
}

} // namespace km

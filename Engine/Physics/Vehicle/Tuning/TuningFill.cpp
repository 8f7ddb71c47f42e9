#include "Engine/Physics/Vehicle/Tuning/TuningFill.h"

#include "Engine/Core/Attrib/Database.h"
#include "Engine/Physics/Vehicle/Job/Gearbox.h"
#include "Engine/Physics/Vehicle/Tuning/TuningAttributes.h"

#include <cstring>

namespace km
{

namespace
{

// Unit conversions of the fill: each product formed in double precision, stored as float.
float inchesToMetresD(float v)
{
    return float(double(v) * 0.0254);
}
float mphToMetresPerSecondD(float v)
{
    return float(double(v) * 0.44703);
}
float poundsPerInchToNewtonsPerMetreD(float v)
{
    return float(double(v) * 12.0 * 14.5939);
}

// Where the curve set's curves lie in its layout, in the block's order.
constexpr uint32_t kCurveSetOffsets[14] = {1200, 1120, 1040, 960, 1360, 1280, 240,
                                           160,  80,   0,    400, 320,  1520, 1440};

struct Reader
{
    const CarTuningAttributes& car;

    float value(Attrib::Key key, uint32_t index = 0) const
    {
        float v;
        std::memcpy(&v, car.read(key, 4, index), 4);
        return v;
    }
    void curve(Attrib::Key key, TuningCurve& out) const
    {
        std::memcpy(&out, car.read(key, sizeof(TuningCurve), 0), sizeof(TuningCurve));
    }
    void vec3(Attrib::Key key, uint32_t size, Vec3& out) const
    {
        const auto* v = static_cast<const float*>(car.read(key, size, 0));
        out = Vec3{v[0], v[1], v[2], v[0]};
    }
    uint8_t flag(Attrib::Key key) const
    {
        return *static_cast<const uint8_t*>(car.read(key, 1, 0));
    }
};

void copyCurve(TuningCurve& out, const TuningCurve* in)
{
    std::memcpy(&out, in, sizeof(TuningCurve));
}

float readFloat(const void* p)
{
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// Steps 9 and 10: the per-axle values, and the single fields that depend on the layout.
void fillAxles(const CarTuningAttributes& car, TuningData& block)
{
    Reader r{car};
    for (uint32_t i = 0; i < 2; ++i)
    {
        const uint32_t o = 4 * i;
        block.axle104[i] = inchesToMetresD(car.layoutFloat(104 + o));
        block.value7e01b96d[i] = inchesToMetresD(car.value7e01b96d()[i]);
        block.axle72[i] = poundsPerInchToNewtonsPerMetreD(car.layoutFloat(72 + o));
        block.axle80[i] = car.layoutFloat(80 + o);
        block.value42c42b3f[i] = inchesToMetresD(car.value42c42b3f()[i]);
        block.valueaa13ae7b[i] = 1.0f - car.valueaa13ae7b()[i];
        block.tyreRadius[i] = tyreRadiusFromLayout(car.layoutFloat(96 + o), car.layoutFloat(88 + o),
                                                   car.layoutFloat(112 + o));
        block.axle32[i] = car.layoutFloat(32 + o);
        block.axle40[i] = car.layoutFloat(40 + o);
        block.axle56[i] = car.layoutFloat(56 + o);
        block.axle48[i] = car.layoutFloat(48 + o);
        block.axle24[i] = car.layoutFloat(24 + o);
        block.axle16[i] = car.layoutFloat(16 + o);
        block.axle64[i] = car.layoutFloat(64 + o);
        block.tyreSectionWidth[i] = car.layoutFloat(88 + o);
        copyCurve(block.axleCurve61ca75f2[i], car.axleCurve61ca75f2() + i);
        copyCurve(block.axleCurve4bc16211[i], car.axleCurve4bc16211() + i);
        copyCurve(block.axleCurve54680830[i], car.axleCurve54680830() + i);
        copyCurve(block.axleCurve3a377301[i], car.axleCurve3a377301() + i);
        copyCurve(block.axleCurve13e1702a[i], car.axleCurve13e1702a() + i);
        copyCurve(block.axleCurvecc29923f[i], car.axleCurvecc29923f() + i);
        copyCurve(block.axleCurve4f1a544b[i], car.axleCurve4f1a544b() + i);
        copyCurve(block.axleCurvee1625a96[i], car.axleCurvee1625a96() + i);
        copyCurve(block.axleCurvea045f39e[i], car.axleCurvea045f39e() + i);
        copyCurve(block.axleCurve8a1f80f9[i], car.axleCurve8a1f80f9() + i);
        copyCurve(block.axleCurved20d447b[i], car.axleCurved20d447b() + i);
    }

    block.value54536d38 = r.value(0x54536d38u);
    r.curve(0xdc965a0cu, block.curvedc965a0c);
    block.driveSplit = r.value(0x7381ee38u);
    block.value02e3ddbb = r.value(0x02e3ddbbu);
    for (uint32_t i = 0; i < 3; ++i)
        block.value30b5e627[i] = readFloat(car.value30b5e627(i));
    block.layout136 = car.layoutFloat(136);
    r.curve(0xce93749eu, block.curvece93749e);
    r.curve(0xa2de8aebu, block.curvea2de8aeb);
    r.curve(0xe4b47850u, block.curvee4b47850);
    r.curve(0x342052c7u, block.curve342052c7);
    r.curve(0xa277db4du, block.curvea277db4d);
    r.curve(0xd9f4846eu, block.curved9f4846e);
    r.curve(0x093726d6u, block.curve093726d6);
    r.curve(0x67cbec62u, block.curve67cbec62);
    block.value9ef72ada = r.value(0x9ef72adau);
    block.value0c9cf0b0 = r.value(0x0c9cf0b0u);
    block.layout168 = car.layoutFloat(168);
    block.layout164 = car.layoutFloat(164);
    r.curve(0xa073de78u, block.curvea073de78);
    r.curve(0xc29b0f17u, block.curvec29b0f17);
    r.curve(0x3506476eu, block.curve3506476e);
    r.curve(0x6c297b51u, block.curve6c297b51);
    block.value8ffa456a = r.value(0x8ffa456au);
    block.value44523d8b = r.value(0x44523d8bu);
    block.valuee7d30943 = r.value(0xe7d30943u);
    block.value584e222f = r.value(0x584e222fu);
    block.valuec28e9539 = r.value(0xc28e9539u);
    block.layout132 = car.layoutFloat(132);
    block.layout180 = car.layoutFloat(180);
    block.layout176 = car.layoutFloat(176);
    block.layout152 = car.layoutFloat(152);
    r.curve(0x6702cff9u, block.curve6702cff9);
    r.curve(0x07965118u, block.curve07965118);
    block.value6e55461d = r.value(0x6e55461du);
    r.curve(0xf62cfe82u, block.curvef62cfe82);
    r.curve(0xeaa9fc5bu, block.curveeaa9fc5b);
    block.valuec8bfa10a = r.value(0xc8bfa10au);
    block.value46045e43 = r.value(0x46045e43u);
    block.valuef6a7a4dc = r.value(0xf6a7a4dcu);
    block.value102ced16 = r.value(0x102ced16u);
    r.curve(0xe56dee24u, block.curvee56dee24);
    block.chassisMass = car.layoutFloat(148);
    block.value62c4196e = r.value(0x62c4196eu);
    block.frontAxleDriven = r.value(0x7381ee38u) > 0.0f ? 1 : 0;
    block.rearAxleDriven = 1.0f > r.value(0x7381ee38u) ? 1 : 0;
    std::memcpy(&block.rpmLow, car.read(0x9319476au, 4, 0), 4);
    block.rpmHigh = car.layoutFloat(140);
    block.layout144 = car.layoutFloat(144);
    block.layout156 = car.layoutFloat(156);
    for (uint32_t i = 0; i < 2; ++i)
        block.tyreRadiusCopy[i] = tyreRadiusFromLayout(
            car.layoutFloat(96 + 4 * i), car.layoutFloat(88 + 4 * i), car.layoutFloat(112 + 4 * i));
}

// Steps 11 to 14: the engine and gearbox fields.
void fillDrivetrain(const CarTuningAttributes& car, const TuningLinkAttributes& link,
                    TuningData& block)
{
    Reader r{car};
    r.curve(0xafcd67bcu, block.torqueCurve);
    r.curve(0xd6ff993au, block.curved6ff993a);

    uint32_t ratioCount = car.count17144a84();
    if (ratioCount > kMaxTuningGears)
    {
        Attrib::warning("Car tuning %08x has %u gear ratios; only the first %u are used.",
                        car.getCollectionKey(), ratioCount, kMaxTuningGears);
        ratioCount = kMaxTuningGears;
    }
    uint32_t factorCount = car.count5250eb92();
    if (factorCount > kMaxTuningGears)
        factorCount = kMaxTuningGears;
    block.gearCount = ratioCount;
    block.gearFactorCount = factorCount;
    for (uint32_t i = 0; i < kMaxTuningGears; ++i)
    {
        block.gearRatios[i] = i < ratioCount ? readFloat(car.value17144a84(i)) : 0.0f;
        // Bounded by the ratio count: a gear without a ratio has no factor either.
        block.gearFactors[i] = i < ratioCount ? readFloat(car.value5250eb92(i)) : 1.0f;
    }

    block.torqueBoostHigh = r.value(0x7168ef58u);
    block.torqueBoostLow = r.value(0x7a3181c0u);
    const uint8_t* l = link.layout();
    std::memcpy(&block.linkedValue0, l + 0, 4);
    block.linkedValue4 = readFloat(l + 4);
    block.linkedValue8 = readFloat(l + 8);
    block.linkedValue12 = readFloat(l + 12);
    block.linkedValue16 = l[16];
    block.linkedValue17 = l[17];
    block.linkedValue20 = readFloat(l + 20);
    block.linkedValue24 = readFloat(l + 24);
    block.linkedValue28 = readFloat(l + 28);
    float peakRpm = block.rpmLow;
    (void)findPeakTorqueRpm(block.torqueCurve, block.rpmLow, block.rpmHigh, block.torqueBoostLow,
                            block.torqueBoostHigh, peakRpm);
    block.peakTorqueRpm = peakRpm;

    block.layout172 = car.layoutFloat(172);
    block.layout160 = car.layoutFloat(160);
    block.value9c6e288d = r.value(0x9c6e288du);
    block.valueaefb908f = r.value(0xaefb908fu);
    block.valuea2d9ecb4[0] = mphToMetresPerSecondD(readFloat(car.valuea2d9ecb4(0)));
    block.valuea2d9ecb4[1] = mphToMetresPerSecondD(readFloat(car.valuea2d9ecb4(1)));
    block.valueca626d7a = mphToMetresPerSecondD(readFloat(car.valueca626d7a(0)));
    block.valuef3c6ec4f = r.value(0xf3c6ec4fu);
    block.lastGearIndex = int32_t(ratioCount) - 1;
    block.gearCountB = int32_t(ratioCount);
    block.gearCountC = int32_t(ratioCount);
    r.curve(0x2ef29d96u, block.curve2ef29d96);
    r.curve(0x090508d7u, block.curve090508d7);

    float ratios[kMaxTuningGears] = {};
    for (uint32_t i = 0; i < ratioCount; ++i)
        ratios[i] = readFloat(car.value17144a84(i));
    TuningCurve torque;
    r.curve(0xafcd67bcu, torque);
    (void)computeShiftPoints(torque, r.value(0x9319476au), car.layoutFloat(140), ratios,
                             int32_t(ratioCount), r.value(0x7a3181c0u), r.value(0x7168ef58u),
                             block.upshiftRpm, block.downshiftRpm, int32_t(kMaxTuningGears));
}

// Step 15: the remaining CarTuning, PhysicsCurves and constant fields.
void fillRemaining(const CarTuningAttributes& car, const PhysicsCurvesAttributes& physics,
                   TuningData& block)
{
    Reader r{car};
    r.vec3(0x868dffddu, 16, block.vector868dffdd);
    r.vec3(0xe3348dbdu, 12, block.inertiaBoxDriving);
    r.vec3(0xe3881b48u, 12, block.inertiaBoxNormal);
    r.vec3(0x7e8b813fu, 12, block.inertiaBoxCrashed);
    r.vec3(0x6a4ec862u, 12, block.vector6a4ec862);

    block.value18fb3007 = r.value(0x18fb3007u);
    block.valueb42685cb = r.value(0xb42685cbu);
    block.value0e44489f = r.value(0x0e44489fu);
    r.curve(0x069d6c78u, block.curve069d6c78);
    r.curve(0xb48ac480u, block.curveb48ac480);
    r.curve(0xa38dadddu, block.curvea38daddd);
    r.curve(0x567c02d4u, block.curve567c02d4);
    r.curve(0x41413c68u, block.curve41413c68);
    block.value0a03c0eb = r.value(0x0a03c0ebu);
    block.value12a14452 = r.value(0x12a14452u);
    block.valueaa032196 = r.value(0xaa032196u);
    block.value3f3b1976 = r.value(0x3f3b1976u);
    block.value8de27c3c = r.value(0x8de27c3cu);
    block.value97a0d2df = r.value(0x97a0d2dfu);
    block.value5799043b = r.value(0x5799043bu);
    block.value97c30585 = r.value(0x97c30585u);

    copyCurve(block.curve4a1b1b88, physics.curve4a1b1b88());
    copyCurve(block.curve450b5a1b, physics.curve450b5a1b());
    copyCurve(block.curve0b1b05b7, physics.curve0b1b05b7());
    copyCurve(block.curvef93bd3f0, physics.curvef93bd3f0());
    copyCurve(block.curve139e9375, physics.curve139e9375());
    copyCurve(block.curve139e9375B, physics.curve139e9375());
    copyCurve(block.curve139e9375C, physics.curve139e9375());
    copyCurve(block.curve4472995e, physics.curve4472995e());
    copyCurve(block.curve6749bae7, physics.curve6749bae7());
    copyCurve(block.curve0c290059, physics.curve0c290059());
    copyCurve(block.curve334eb6c7, physics.curve334eb6c7());
    copyCurve(block.curve0cbee2de, physics.curve0cbee2de());

    r.curve(0xdef2bf65u, block.feedbackRumbleCurveA);
    r.curve(0xa1fd372fu, block.feedbackRumbleCurveB);
    r.curve(0x7e8430cdu, block.feedbackForceLimitCurve);
    r.curve(0x46fc2274u, block.curve46fc2274);
    r.curve(0xc5cab4e8u, block.curvec5cab4e8);
    r.curve(0x7cafc471u, block.curve7cafc471);
    r.curve(0xc3b9e855u, block.curvec3b9e855);
    r.curve(0xc32859c9u, block.curvec32859c9);
    r.curve(0x574f591au, block.curve574f591a);
    r.curve(0xfc9e0da1u, block.curvefc9e0da1);
    r.curve(0xd71061f9u, block.curved71061f9);
    r.curve(0x4f7e5c13u, block.curve4f7e5c13);
    r.curve(0x1b4b62d6u, block.curve1b4b62d6);
    r.curve(0x6f52c179u, block.curve6f52c179);
    r.curve(0xed47e40du, block.curveed47e40d);
    r.curve(0x8ff962d8u, block.curve8ff962d8);
    r.curve(0x41b3e177u, block.curve41b3e177);
    r.curve(0x19282df6u, block.curve19282df6);
    r.curve(0x581b889au, block.curve581b889a);
    r.curve(0x3d0d09b9u, block.curve3d0d09b9);
    r.curve(0xb316f94cu, block.feedbackGainCurve);
    r.curve(0xa9648124u, block.feedbackAngleCurve);
    r.curve(0x8e3d61e2u, block.feedbackSpeedCurve);
    r.curve(0xcf8ce992u, block.feedbackForceCurve);
    block.valuee526174f = r.value(0xe526174fu);
    block.value965385b4 = r.value(0x965385b4u);
    block.valued4bb2fda = r.value(0xd4bb2fdau);
    block.value89f56cb7 = r.value(0x89f56cb7u);
    block.value56e8207a = r.value(0x56e8207au);
    block.value88800c0e = r.value(0x88800c0eu);
    block.value85607aae = r.value(0x85607aaeu);
    block.valuef69c3955 = r.value(0xf69c3955u);
    block.value06fabadc = r.value(0x06fabadcu);
    block.value6447e42b = r.value(0x6447e42bu);
    block.value84f9ec4a = r.value(0x84f9ec4au);
    block.valued8b8d25b = r.value(0xd8b8d25bu);
    block.value10de836e = r.value(0x10de836eu);
    block.value63bdba63 = r.value(0x63bdba63u);
    block.valueeca779cd = r.value(0xeca779cdu);
    block.valuefff3bd3b = r.value(0xfff3bd3bu);
    block.valueea19db40 = r.value(0xea19db40u);
    block.value71b3de33 = r.value(0x71b3de33u);
    block.valueb9ac52f7 = r.value(0xb9ac52f7u);
    block.valued2fbdc85 = r.value(0xd2fbdc85u);
    block.valued107671e = r.value(0xd107671eu);
    block.constantVector = Vec3{0.98394f, 0.61595f, 2.31081f, 0.98394f};
    block.valued065a04f = r.value(0xd065a04fu);
    r.curve(0x47e193a2u, block.curve47e193a2);
    r.curve(0x21f9f186u, block.curve21f9f186);
    block.value950b4810 = r.value(0x950b4810u);
    block.value82b57389 = r.value(0x82b57389u);
    block.value08d81697 = r.value(0x08d81697u);
    block.valuebd8b18e3 = r.value(0xbd8b18e3u);
    block.flag42081379 = r.flag(0x42081379u);
    r.curve(0x6fdfc83eu, block.curve6fdfc83e);
    r.curve(0xeb1c32eau, block.curveeb1c32ea);
    r.curve(0xa22843c1u, block.curvea22843c1);
    r.curve(0x70c27d27u, block.curve70c27d27);
    r.curve(0xe241d438u, block.curvee241d438);
    r.curve(0x801255e3u, block.curve801255e3);
    r.curve(0x19d310d5u, block.curve19d310d5);
    r.curve(0xb6f2cc9fu, block.curveb6f2cc9f);
    r.curve(0x701b8faeu, block.curve701b8fae);
    r.curve(0x91805151u, block.curve91805151);
    block.layout124 = car.layoutFloat(124);
    block.layout120 = car.layoutFloat(120);
}

} // namespace

float tyreRadiusFromLayout(float rimInches, float sectionWidthMm, float aspectPercent)
{
    return tyreDiameter(inchesToMetresD(rimInches), sectionWidthMm, aspectPercent) * 0.5f;
}

bool fillTuningData(RaceCarTuningValues& car, const TuningSources& sources, TuningData& block)
{
    if (!Attrib::currentDatabase())
        return false;

    const Attrib::Key dataKey = sources.carTuning;
    if (car.tuningCollection == 0 || dataKey != car.tuningLink)
        car.tuningCollection = dataKey;
    car.tuningLink = dataKey;
    if (car.tuningCollection == 0)
        return false;

    CarTuningAttributes tuning(nullptr, 0);
    tuning.changeCollection(
        Attrib::findCollection(CarTuningAttributes::kClassKey, car.tuningCollection));
    if (!tuning.found())
        return false;
    // The curve-set reference lies in the first 16 bytes of the layout (key, cached collection).
    static_assert(sizeof(Attrib::CollectionKeyValue) <= 16);
    uint8_t* own = tuning.ownLayout();
    CurveSetAttributes curveSet(own ? reinterpret_cast<Attrib::CollectionKeyValue*>(own) : nullptr);
    if (!curveSet.found())
        return false;
    CurvePairAttributes curvePair(tuning.refc3f403b0());
    if (!curvePair.found())
        return false;

    const uint8_t* set = curveSet.layout();
    for (uint32_t i = 0; i < 14; ++i)
        std::memcpy(&car.scratch.curves[i], set + kCurveSetOffsets[i], sizeof(TuningCurve));
    copyCurve(car.scratch.curves[14], curvePair.curve3ed35d67());
    copyCurve(car.scratch.curves[15], curvePair.curvec13f8e17());
    std::memcpy(&car.scratch.word1604, set + 1604, 4);
    std::memcpy(&block.curveSet[0], &car.scratch, sizeof(CurveSetCopy));
    block.tuningVariant = car.tuningVariant;

    TuningLinkAttributes link(tuning.typedRef3c0dbbb9());
    if (!link.found() || sources.physicsCurves == 0)
        return false;
    PhysicsCurvesAttributes physics(sources.physicsCurves);
    if (!physics.found())
        return false;

    Reader r{tuning};
    const float damage = r.value(0xad6d253eu);
    car.damageFactor = damage >= kMinDamageFactor ? damage : kMinDamageFactor;
    car.airRollRate = block.valueaa032196;

    fillAxles(tuning, block);
    fillDrivetrain(tuning, link, block);
    fillRemaining(tuning, physics, block);
    return readSteeringFeel(car, sources, block);
}

bool readSteeringFeel(RaceCarTuningValues& car, const TuningSources& sources, TuningData& block)
{
    if (sources.carCommonSteering == 0)
        return false;
    CarCommonSteeringAttributes steering(sources.carCommonSteering);
    if (!steering.found())
        return false;
    copyCurve(block.curve4336af74, steering.curve4336af74());
    block.valuef6184780 = *steering.valuef6184780();
    block.valueee453599 = *steering.valueee453599();
    block.valueeb331b6f = *steering.valueeb331b6f();
    block.valued01e0636 = *steering.valued01e0636();
    block.valued755e047 = *steering.valued755e047();
    block.valued166d46d = *steering.valued166d46d();
    block.valuedaf9ce26 = *steering.valuedaf9ce26();
    block.valueead2c7b8 = *steering.valueead2c7b8();
    block.value661a647e = *steering.value661a647e();
    block.value6a24a042 = *steering.value6a24a042();
    block.valueedb8e2a9 = *steering.valueedb8e2a9();
    block.value8941d0ba = *steering.value8941d0ba();
    block.value1587efc3 = *steering.value1587efc3();
    block.value3b64559b = *steering.value3b64559b();
    block.value91ff0129 = *steering.value91ff0129();
    block.flag8754e6f4 = *steering.flag8754e6f4();
    block.flagb55c602b = *steering.flagb55c602b();
    block.flag2a94ee8d = *steering.flag2a94ee8d();
    block.flag249c0e1c = *steering.flag249c0e1c();
    block.value7b7db60e = *steering.value7b7db60e();
    block.value9cd3d249 = *steering.value9cd3d249();
    block.value7dbebe30 = *steering.value7dbebe30();
    block.value98d3e79f = *steering.value98d3e79f();

    if (sources.carCommon == 0)
        return false;
    CarCommonAttributes common(sources.carCommon);
    if (!common.found())
        return false;
    copyCurve(car.feelCurves[0], common.curve3ac10c7b());
    copyCurve(car.feelCurves[1], common.curvef2d70488());
    copyCurve(car.feelCurves[2], common.curveb5ae4277());
    // Copied as 32-bit words.
    std::memcpy(&block.value6f3fe0e9, common.value6f3fe0e9(), 4);
    std::memcpy(&block.value2fd33e7a, common.value2fd33e7a(), 4);
    copyCurve(block.curve5c5c2d53, common.curve5c5c2d53());
    copyCurve(block.curve60cc8771, common.curve60cc8771());
    copyCurve(block.curveae5aa3e1, common.curveae5aa3e1());
    copyCurve(block.curve7b829f61, common.curve7b829f61());
    return true;
}

float readTrimValue(Attrib::Key tuningCollection)
{
    CarTuningAttributes tuning(nullptr, 0);
    tuning.changeCollection(
        Attrib::findCollection(CarTuningAttributes::kClassKey, tuningCollection));
    if (!tuning.found())
        return kDefaultTrimValue;
    uint8_t* own = tuning.ownLayout();
    CurveSetAttributes curveSet(own ? reinterpret_cast<Attrib::CollectionKeyValue*>(own) : nullptr);
    if (!curveSet.found())
        return kDefaultTrimValue;
    return curveSet.layoutFloat(1600);
}

} // namespace km

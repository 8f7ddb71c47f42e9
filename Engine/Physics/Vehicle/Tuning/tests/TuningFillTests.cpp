#include "TuningCar.h"

#include "Engine/Physics/Vehicle/Job/Gearbox.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tuningtest
{
namespace
{

std::vector<std::string> g_warnings;
void collectWarning(const char* message)
{
    g_warnings.emplace_back(message);
}

class TuningFillTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_warnings.clear();
        Attrib::setWarningListener(collectWarning);
        block = std::make_unique<TuningData>();
        std::memset(static_cast<void*>(block.get()), 0, sizeof(TuningData));
    }
    void TearDown() override { Attrib::setWarningListener(nullptr); }

    std::unique_ptr<TuningData> block;
    RaceCarTuningValues values;
};

TEST_F(TuningFillTest, NoDatabaseFails)
{
    TuningSources sources{kTuningKey, kPhysicsKey, kSteeringKey, kCommonKey};
    EXPECT_FALSE(fillTuningData(values, sources, *block));
}

TEST_F(TuningFillTest, FillsEveryCollectionAndSucceeds)
{
    TuningVault vault;
    TuningCar car = makeCar(vault);
    values.tuningVariant = 4;
    ASSERT_TRUE(fillTuningData(values, car.sources, *block));
    EXPECT_EQ(values.tuningCollection, kTuningKey);
    EXPECT_EQ(values.tuningLink, kTuningKey);
    EXPECT_EQ(block->tuningVariant, 4u);

    // The curve set in its order, then the pair, then the word.
    const uint32_t offsets[14] = {1200, 1120, 1040, 960, 1360, 1280, 240,
                                  160,  80,   0,    400, 320,  1520, 1440};
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(block->curveSet[i].header[0], float(offsets[i])) << i;
    EXPECT_EQ(block->curveSet[14].header[0], 3000.0f);
    EXPECT_EQ(block->curveSet[15].header[0], 3001.0f);
    EXPECT_EQ(block->curveSetWord1604, 0xabcd1234u);
    EXPECT_EQ(std::memcmp(&values.scratch, &block->curveSet[0], sizeof(CurveSetCopy)), 0);

    // The tuning link's layout, field by offset.
    EXPECT_EQ(block->linkedValue0, 3u);
    EXPECT_EQ(block->linkedValue4, 4.5f);
    EXPECT_EQ(block->linkedValue8, 8.5f);
    EXPECT_EQ(block->linkedValue12, 12.5f);
    EXPECT_EQ(block->linkedValue16, 1);
    EXPECT_EQ(block->linkedValue17, 0);
    EXPECT_EQ(block->linkedValue20, 20.5f);
    EXPECT_EQ(block->linkedValue24, 24.5f);
    EXPECT_EQ(block->linkedValue28, 28.5f);

    // Layout fields copied as they are.
    EXPECT_EQ(block->axle16[0], 16.0f);
    EXPECT_EQ(block->axle16[1], 20.0f);
    EXPECT_EQ(block->axle64[1], 68.0f);
    EXPECT_EQ(block->chassisMass, 148.0f);
    EXPECT_EQ(block->rpmHigh, 7000.0f);
    EXPECT_EQ(block->layout144, 144.0f);
    EXPECT_EQ(block->layout120, 120.0f);
    EXPECT_EQ(block->layout124, 124.0f);
    EXPECT_EQ(block->layout180, 180.0f);
    EXPECT_EQ(block->tyreSectionWidth[1], 285.0f);
    EXPECT_EQ(block->rpmLow, 1000.0f);

    // Curves of the pair attributes, the PhysicsCurves copies, vectors.
    EXPECT_EQ(block->axleCurve61ca75f2[0].header[0], 61.0f);
    EXPECT_EQ(block->axleCurve61ca75f2[1].header[0], 62.0f);
    EXPECT_EQ(block->curve139e9375.header[0], 139.0f);
    EXPECT_TRUE(block->curve139e9375 == block->curve139e9375B);
    EXPECT_TRUE(block->curve139e9375 == block->curve139e9375C);
    EXPECT_EQ(block->curve4a1b1b88.header[0], 41.0f);
    EXPECT_EQ(block->feedbackRumbleCurveA.header[0], 77.0f);
    EXPECT_EQ(block->inertiaBoxDriving.x, 2.0f);
    EXPECT_EQ(block->inertiaBoxDriving.y, 0.95f);
    EXPECT_EQ(block->inertiaBoxDriving.z, 4.5f);
    EXPECT_EQ(block->inertiaBoxDriving.w, 2.0f);
    EXPECT_EQ(block->vector868dffdd.w, 1.25f); // the fourth word repeats x
    EXPECT_EQ(block->constantVector.x, 0.98394f);

    // The steering-feel collections.
    EXPECT_EQ(block->valuef6184780, 0.7f);
    EXPECT_EQ(block->flag2a94ee8d, 1);
    EXPECT_EQ(block->curve4336af74.header[0], 4336.0f);
    EXPECT_EQ(block->value6f3fe0e9, -2.0f);
    EXPECT_EQ(block->curve7b829f61.header[0], 7.0f);
    EXPECT_EQ(values.feelCurves[0].header[0], 1.0f);
    EXPECT_EQ(values.feelCurves[1].header[0], 2.0f);
    EXPECT_EQ(values.feelCurves[2].header[0], 3.0f);
}

TEST_F(TuningFillTest, UnitConversionsByTheirFactors)
{
    TuningVault vault;
    TuningCar car = makeCar(vault);
    ASSERT_TRUE(fillTuningData(values, car.sources, *block));
    struct Case
    {
        const char* name;
        float got, source;
        double factor;
    } cases[] = {
        {"axle104[0]", block->axle104[0], 104.0f, 0.0254},
        {"axle104[1]", block->axle104[1], 108.0f, 0.0254},
        {"value7e01b96d[0]", block->value7e01b96d[0], 10.0f, 0.0254},
        {"value7e01b96d[1]", block->value7e01b96d[1], 20.0f, 0.0254},
        {"value42c42b3f[1]", block->value42c42b3f[1], 5.0f, 0.0254},
        {"axle72[0]", block->axle72[0], 72.0f, 12.0 * 14.5939},
        {"axle72[1]", block->axle72[1], 76.0f, 12.0 * 14.5939},
        {"valuea2d9ecb4[0]", block->valuea2d9ecb4[0], 100.0f, 0.44703},
        {"valuea2d9ecb4[1]", block->valuea2d9ecb4[1], 60.0f, 0.44703},
        {"valueca626d7a", block->valueca626d7a, 50.0f, 0.44703},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, float(double(c.source) * c.factor)) << c.name;
    EXPECT_EQ(block->valueaa13ae7b[0], 0.75f);
    EXPECT_EQ(block->valueaa13ae7b[1], 0.25f);
}

TEST_F(TuningFillTest, TyreRadiusIsHalfTheTyreDiameter)
{
    TuningVault vault;
    TuningCar car = makeCar(vault);
    ASSERT_TRUE(fillTuningData(values, car.sources, *block));
    // 18-inch rim, 255 mm section, 35 % aspect: 0.5 x (0.4572 + 2 x 0.255 x 0.35) m.
    EXPECT_NEAR(block->tyreRadius[0], 0.5 * (18 * 0.0254 + 2 * 0.255 * 0.35), 1e-6);
    EXPECT_NEAR(block->tyreRadius[1], 0.5 * (19 * 0.0254 + 2 * 0.285 * 0.30), 1e-6);
    for (int i = 0; i < 2; ++i)
    {
        const float rim = float(double(i ? 19.0f : 18.0f) * 0.0254);
        EXPECT_EQ(block->tyreRadius[i],
                  tyreDiameter(rim, i ? 285.0f : 255.0f, i ? 30.0f : 35.0f) * 0.5f);
        EXPECT_EQ(block->tyreRadiusCopy[i], block->tyreRadius[i]);
    }
}

TEST_F(TuningFillTest, DamageFactorHasAFloor)
{
    for (auto [in, out] : {std::pair{0.05f, 0.1f}, {0.2f, 0.2f}, {-1.0f, 0.1f}, {0.1f, 0.1f}})
    {
        TuningVault vault;
        TuningCar car = makeCar(vault);
        vault.setFloat(car.tuning, 0xad6d253eu, in);
        ASSERT_TRUE(fillTuningData(values, car.sources, *block));
        EXPECT_EQ(values.damageFactor, out) << in;
    }
}

TEST_F(TuningFillTest, AirRollRateIsThePreviousFillsValue)
{
    TuningVault vault;
    TuningCar car = makeCar(vault);
    block->valueaa032196 = 9.0f;
    ASSERT_TRUE(fillTuningData(values, car.sources, *block));
    EXPECT_EQ(values.airRollRate, 9.0f);
    EXPECT_EQ(block->valueaa032196, 2.75f);
    ASSERT_TRUE(fillTuningData(values, car.sources, *block));
    EXPECT_EQ(values.airRollRate, 2.75f);
}

TEST_F(TuningFillTest, GearArraysAreBoundedByTheRatioCount)
{
    TuningVault vault;
    TuningCar car = makeCar(vault);
    car.tuning->removeAttribute(0x17144a84u);
    vault.setFloats(car.tuning, 0x17144a84u, {-3.0f, 0.0f, 3.5f, 2.2f, 1.6f, 1.2f});
    ASSERT_TRUE(fillTuningData(values, car.sources, *block));
    EXPECT_EQ(block->gearCount, 6u);
    EXPECT_EQ(block->gearFactorCount, 10u);
    EXPECT_EQ(block->lastGearIndex, 5);
    EXPECT_EQ(block->gearCountB, 6);
    EXPECT_EQ(block->gearCountC, 6);
    const float factors[6] = {1.1f, 1.2f, 1.3f, 1.4f, 1.5f, 1.6f};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(block->gearFactors[i], factors[i]) << i;
    for (int i = 6; i < 10; ++i)
    {
        EXPECT_EQ(block->gearFactors[i], 1.0f) << i;
        EXPECT_EQ(block->gearRatios[i], 0.0f) << i;
    }
    EXPECT_EQ(block->gearRatios[2], 3.5f);
    EXPECT_TRUE(g_warnings.empty());
}

TEST_F(TuningFillTest, MoreThanTenRatiosAreCutAndReported)
{
    TuningVault vault;
    TuningCar car = makeCar(vault);
    car.tuning->removeAttribute(0x17144a84u);
    vault.setFloats(car.tuning, 0x17144a84u,
                    {-3, 0, 3.5f, 3, 2.5f, 2, 1.6f, 1.3f, 1.1f, 1.0f, 0.9f, 0.8f});
    ASSERT_TRUE(fillTuningData(values, car.sources, *block));
    EXPECT_EQ(block->gearCount, 10u);
    EXPECT_EQ(block->lastGearIndex, 9);
    EXPECT_EQ(block->gearRatios[9], 1.0f);
    ASSERT_EQ(g_warnings.size(), 1u);
    EXPECT_NE(g_warnings[0].find("12 gear ratios"), std::string::npos) << g_warnings[0];
    // The shift tables were computed for the ten gears kept.
    float up[10], down[10], ratios[10] = {-3, 0, 3.5f, 3, 2.5f, 2, 1.6f, 1.3f, 1.1f, 1.0f};
    ASSERT_TRUE(computeShiftPoints(block->torqueCurve, 1000.0f, 7000.0f, ratios, 10, 0.1f, 0.2f, up,
                                   down, 10));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(block->upshiftRpm[i], up[i]) << i;
}

TEST_F(TuningFillTest, ShortIndexedAttributesFallBackPerElement)
{
    TuningVault vault;
    TuningCar car = makeCar(vault);
    car.tuning->removeAttribute(0x30b5e627u);
    car.tuning->removeAttribute(0xa2d9ecb4u);
    vault.setFloats(car.tuning, 0x30b5e627u, {0.6f});
    vault.setFloats(car.tuning, 0xa2d9ecb4u, {10.0f});
    ASSERT_TRUE(fillTuningData(values, car.sources, *block));
    EXPECT_EQ(block->value30b5e627[0], 0.6f);
    EXPECT_EQ(block->value30b5e627[1], 0.0f);
    EXPECT_EQ(block->value30b5e627[2], 0.0f);
    EXPECT_EQ(block->valuea2d9ecb4[0], float(10.0 * 0.44703));
    EXPECT_EQ(block->valuea2d9ecb4[1], 0.0f);
}

TEST_F(TuningFillTest, PeakTorqueAndShiftPointsFollowTheTorqueCurve)
{
    TuningVault vault;
    TuningCar car = makeCar(vault);
    ASSERT_TRUE(fillTuningData(values, car.sources, *block));
    float rpm = 0.0f;
    (void)findPeakTorqueRpm(block->torqueCurve, 1000.0f, 7000.0f, 0.1f, 0.2f, rpm);
    EXPECT_EQ(block->peakTorqueRpm, rpm);
    EXPECT_GE(block->peakTorqueRpm, 1000.0f);
    EXPECT_LE(block->peakTorqueRpm, 7000.0f);
    EXPECT_EQ(block->upshiftRpm[7], 7000.0f); // the top gear shifts at rpmHigh
}

TEST_F(TuningFillTest, DriveSplitFlags)
{
    struct Case
    {
        float split;
        uint8_t front, rear;
    } cases[] = {{0.0f, 0, 1}, {-0.5f, 0, 1}, {1.0f, 1, 0}, {1.5f, 1, 0}, {0.5f, 1, 1}};
    for (const Case& c : cases)
    {
        TuningVault vault;
        TuningCar car = makeCar(vault);
        vault.setFloat(car.tuning, 0x7381ee38u, c.split);
        ASSERT_TRUE(fillTuningData(values, car.sources, *block));
        EXPECT_EQ(block->frontAxleDriven, c.front) << c.split;
        EXPECT_EQ(block->rearAxleDriven, c.rear) << c.split;
        EXPECT_EQ(block->driveSplit, c.split);
    }
}

TEST_F(TuningFillTest, MissingCollectionsFailTheFill)
{
    struct Case
    {
        const char* name;
        CarParts parts;
        TuningSources sources;
    } cases[] = {
        {"CarTuning", {.tuning = false}, {kTuningKey, kPhysicsKey, kSteeringKey, kCommonKey}},
        {"CarTuning key 0", {}, {0, kPhysicsKey, kSteeringKey, kCommonKey}},
        {"curve set", {.curveSet = false}, {kTuningKey, kPhysicsKey, kSteeringKey, kCommonKey}},
        {"curve pair", {.pair = false}, {kTuningKey, kPhysicsKey, kSteeringKey, kCommonKey}},
        {"tuning link", {.link = false}, {kTuningKey, kPhysicsKey, kSteeringKey, kCommonKey}},
        {"PhysicsCurves key 0", {}, {kTuningKey, 0, kSteeringKey, kCommonKey}},
        {"PhysicsCurves", {.physics = false}, {kTuningKey, kPhysicsKey, kSteeringKey, kCommonKey}},
        {"CarCommonSteering key 0", {}, {kTuningKey, kPhysicsKey, 0, kCommonKey}},
        {"CarCommonSteering",
         {.steering = false},
         {kTuningKey, kPhysicsKey, kSteeringKey, kCommonKey}},
        {"CarCommon key 0", {}, {kTuningKey, kPhysicsKey, kSteeringKey, 0}},
        {"CarCommon", {.common = false}, {kTuningKey, kPhysicsKey, kSteeringKey, kCommonKey}},
    };
    for (const Case& c : cases)
    {
        TuningVault vault;
        makeCar(vault, c.parts);
        RaceCarTuningValues v;
        EXPECT_FALSE(fillTuningData(v, c.sources, *block)) << c.name;
    }
}

// The steps run in order: a fill that stops at a step has written what the steps before it
// write and nothing after.
TEST_F(TuningFillTest, StopsAtTheStepThatFails)
{
    {
        TuningVault vault;
        TuningCar car = makeCar(vault, {.link = false});
        values.tuningVariant = 6;
        ASSERT_FALSE(fillTuningData(values, car.sources, *block));
        EXPECT_EQ(block->curveSet[0].header[0], 1200.0f); // the curve set (before the link)
        EXPECT_EQ(block->tuningVariant, 6u);
        EXPECT_EQ(values.damageFactor, 1.0f); // the race-car values come after
        EXPECT_EQ(block->axle104[0], 0.0f);
    }
    {
        TuningVault vault;
        TuningCar car = makeCar(vault, {.steering = false});
        ASSERT_FALSE(fillTuningData(values, car.sources, *block));
        EXPECT_EQ(values.damageFactor, 0.5f);
        EXPECT_EQ(block->axle16[0], 16.0f);
        EXPECT_EQ(block->gearCount, 8u);
        EXPECT_EQ(block->curve139e9375.header[0], 139.0f);
        EXPECT_EQ(block->valuef6184780, 0.0f); // the steering fields come last
    }
}

TEST_F(TuningFillTest, MissingCarCommonKeepsTheFilledCurvesUnderTheDefaults)
{
    TuningVault vault;
    TuningCar car = makeCar(vault, {.common = false});
    values.feelCurves[0] = markedCurve(-5.0f);
    ASSERT_FALSE(fillTuningData(values, car.sources, *block));
    setTuningDefaults(*block);
    EXPECT_EQ(block->curveSet[0].header[0], 1200.0f);
    EXPECT_EQ(block->curveSet[15].header[0], 3001.0f);
    EXPECT_EQ(block->axleCurve61ca75f2[1].header[0], 62.0f);
    EXPECT_EQ(block->valuef6184780, 0.3f); // the defaults' value over the steering field
    EXPECT_EQ(block->gearCount, 8u);
    EXPECT_EQ(values.feelCurves[0].header[0], -5.0f); // kept from before
}

TEST_F(TuningFillTest, DataKeyChoosesTheTuningCollection)
{
    TuningVault vault;
    TuningCar car = makeCar(vault);
    Collection* other = vault.add(vault.carTuning, 0x101);
    (void)other;
    // First fill: the data key is taken.
    ASSERT_TRUE(fillTuningData(values, car.sources, *block));
    EXPECT_EQ(values.tuningCollection, kTuningKey);
    // A key set through the interface stays while the data key is unchanged ...
    values.tuningCollection = 0x101;
    EXPECT_FALSE(fillTuningData(values, car.sources, *block)); // 0x101 has no curve set
    EXPECT_EQ(values.tuningCollection, 0x101u);
    // ... and is replaced when the data key changes.
    car.sources.carTuning = 0x102;
    EXPECT_FALSE(fillTuningData(values, car.sources, *block));
    EXPECT_EQ(values.tuningCollection, 0x102u);
    EXPECT_EQ(values.tuningLink, 0x102u);
    car.sources.carTuning = kTuningKey;
    EXPECT_TRUE(fillTuningData(values, car.sources, *block));
    EXPECT_EQ(values.tuningCollection, kTuningKey);
}

TEST_F(TuningFillTest, TrimValueFromTheCurveSet)
{
    TuningVault vault;
    EXPECT_EQ(readTrimValue(kTuningKey), kDefaultTrimValue);
    makeCar(vault);
    EXPECT_EQ(readTrimValue(kTuningKey), 0.45f);
    EXPECT_EQ(readTrimValue(0x999), 0.3f);
}

TEST_F(TuningFillTest, TrimValueWithoutCurveSetReferenceIsTheDefault)
{
    TuningVault vault;
    TuningCar car = makeCar(vault);
    TuningVault::setCurveSetRef(car.tuning, 0);
    EXPECT_EQ(readTrimValue(kTuningKey), 0.3f);
}

} // namespace
} // namespace tuningtest

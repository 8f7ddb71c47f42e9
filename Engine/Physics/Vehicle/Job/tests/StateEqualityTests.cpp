// Car state equality: region by region from the tuning on, floats by value (NaN unequal to
// itself, +0 equal to -0), vectors by x, y, z, integers and bytes exactly, curves with their
// headers; the output summary, the flags and the fields the records leave out take no part.
#include "Engine/Physics/Vehicle/Job/DriftAssist.h"
#include "Engine/Physics/Vehicle/Job/Drivetrain.h"
#include "Engine/Physics/Vehicle/Job/EngineModel.h"
#include "Engine/Physics/Vehicle/Job/RaceCar.h"
#include "Engine/Physics/Vehicle/Job/StateEquality.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace km
{
namespace
{

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Construction leaves the tuning and parameter regions as it finds them (the owner fills the
// tuning), so the tests start every car from zeroed memory.
struct CarDeleter
{
    void operator()(RaceCar* car) const
    {
        car->~RaceCar();
        std::free(car);
    }
};
using CarPtr = std::unique_ptr<RaceCar, CarDeleter>;

CarPtr makeCar()
{
    void* memory = std::aligned_alloc(alignof(RaceCar), sizeof(RaceCar));
    std::memset(memory, 0, sizeof(RaceCar));
    CarPtr car(new (memory) RaceCar());
    setTuningDefaults(car->m_tuning);
    car->applyTuningChange();
    return car;
}

CarPtr copyCar(const RaceCar& from)
{
    void* memory = std::aligned_alloc(alignof(RaceCar), sizeof(RaceCar));
    return CarPtr(new (memory) RaceCar(from));
}

void putFloat(RaceCar& car, size_t offset, float value)
{
    std::memcpy(reinterpret_cast<uint8_t*>(&car) + offset, &value, sizeof value);
}

float getFloat(const RaceCar& car, size_t offset)
{
    float value;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(&car) + offset, sizeof value);
    return value;
}

void putWord(RaceCar& car, size_t offset, uint32_t value)
{
    std::memcpy(reinterpret_cast<uint8_t*>(&car) + offset, &value, sizeof value);
}

void putByte(RaceCar& car, size_t offset, uint8_t value)
{
    reinterpret_cast<uint8_t*>(&car)[offset] = value;
}

struct Place
{
    const char* what;
    size_t offset; // in RaceCar
};

// One compared float in each region.
const Place kComparedFloats[] = {
    {"tuning chassis mass", offsetof(RaceCar, m_tuning) + offsetof(TuningData, chassisMass)},
    {"steering max rate", offsetof(RaceCar, m_steering) + 1764},
    {"steering sub-record", offsetof(RaceCar, m_steering) + 1952 + 84},
    {"chassis header speed", offsetof(RaceCar, m_chassis) + 1536 + 32},
    {"chassis header wheel value", offsetof(RaceCar, m_chassis) + 1536 + 92 + 12},
    {"chassis differential", offsetof(RaceCar, m_chassis) + 1644},
    {"drivetrain engine rpm",
     offsetof(RaceCar, m_drivetrain) + offsetof(DrivetrainState, engineRpm)},
    {"controller speed", offsetof(RaceCar, m_driveController) + 464},
    {"wheel output lateral force", offsetof(RaceCar, m_wheelOutput) + 576},
    {"wheel output body tilt", offsetof(RaceCar, m_wheelOutput) + 868},
    {"steering output angle", offsetof(RaceCar, m_steeringOutput) + 0},
    {"steering output history", offsetof(RaceCar, m_steeringOutput) + 76 + 36},
    {"drift kick direction", offsetof(RaceCar, m_driftKick) + 32},
    {"drivetrain output slip", offsetof(RaceCar, m_drivetrainOutput) + 164},
    {"controller output heading error", offsetof(RaceCar, m_controllerOutput) + 48},
    {"drift assist state", offsetof(RaceCar, m_driftAssistState) + 76},
    {"chassis params travel", offsetof(RaceCar, m_chassisParams) + 720},
    {"drivetrain params rpm", offsetof(RaceCar, m_drivetrainParams) + 8},
    {"controller params", offsetof(RaceCar, m_controllerParams) + 164},
    {"drift assist params", offsetof(RaceCar, m_driftAssistParams) + 0},
    {"steering snapshot", offsetof(RaceCar, m_steeringSnapshot) + 148},
    {"drivetrain shared", offsetof(RaceCar, m_drivetrainShared) + 112},
    {"chassis feedback step", offsetof(RaceCar, m_chassisFeedback) + 456},
    {"chassis feedback header", offsetof(RaceCar, m_chassisFeedback) + 44},
    {"controller result", offsetof(RaceCar, m_controllerResult) + 28},
    {"drift assist snapshot", offsetof(RaceCar, m_driftAssistSnapshot) + 8},
};

TEST(RaceCarEquality, ACopyEqualsAndAStateEqualsItself)
{
    auto a = makeCar();
    auto b = copyCar(*a);
    EXPECT_TRUE(*a == *a);
    EXPECT_TRUE(*a == *b);
    EXPECT_FALSE(*a != *b);
}

TEST(RaceCarEquality, ANaNInAnyComparedFloatMakesTheStateUnequalToItself)
{
    for (const Place& place : kComparedFloats)
    {
        auto car = makeCar();
        putFloat(*car, place.offset, kNaN);
        EXPECT_FALSE(*car == *car) << place.what;
    }
}

TEST(RaceCarEquality, AChangedComparedFloatMakesStatesUnequal)
{
    for (const Place& place : kComparedFloats)
    {
        auto a = makeCar();
        auto b = copyCar(*a);
        putFloat(*b, place.offset, getFloat(*b, place.offset) + 1.5f);
        EXPECT_FALSE(*a == *b) << place.what;
        EXPECT_TRUE(*a != *b) << place.what;
    }
}

TEST(RaceCarEquality, OutputSummaryFlagsAndLeftOutFieldsTakeNoPart)
{
    const Place ignored[] = {
        {"output summary", offsetof(RaceCar, m_output) + 100},
        {"flags", offsetof(RaceCar, m_flags)},
        {"reserved", offsetof(RaceCar, m_reserved)},
        {"drift assist object", offsetof(RaceCar, m_driftAssist)},
        {"steering output rate", offsetof(RaceCar, m_steeringOutput) + 4},
        {"scheduled steering curve", offsetof(RaceCar, m_steering) + 1284 + 20},
        {"front aligning moment", offsetof(RaceCar, m_wheelOutput) + 464},
        {"charge share", offsetof(RaceCar, m_wheelOutput) + 468},
        {"release factor", offsetof(RaceCar, m_wheelOutput) + 472},
        {"drift assist strength", offsetof(RaceCar, m_driftAssistState) + 80},
        {"drivetrain shared tail", offsetof(RaceCar, m_drivetrainShared) + 116},
    };
    for (const Place& place : ignored)
    {
        auto a = makeCar();
        auto b = copyCar(*a);
        putFloat(*b, place.offset, kNaN);
        EXPECT_TRUE(*a == *b) << place.what;
    }
    auto a = makeCar();
    auto b = copyCar(*a);
    putByte(*b, offsetof(RaceCar, m_wheelOutput) + 476, 1);     // charged
    putByte(*b, offsetof(RaceCar, m_drivetrainShared) + 33, 7); // spare byte
    putByte(*b, offsetof(RaceCar, m_tuning) + offsetof(TuningData, m_padding), 9);
    EXPECT_TRUE(*a == *b);
}

TEST(RaceCarEquality, FourthVectorComponentsAreIgnored)
{
    const Place vectorW[] = {
        {"tuning vector", offsetof(RaceCar, m_tuning) + 12},
        {"chassis header vector", offsetof(RaceCar, m_chassis) + 1536 + 12},
        {"wheel output force", offsetof(RaceCar, m_wheelOutput) + 12},
        {"controller result vector", offsetof(RaceCar, m_controllerResult) + 12},
        {"drift kick yaw impulse", offsetof(RaceCar, m_driftKick) + 12},
        {"feedback contact point", offsetof(RaceCar, m_chassisFeedback) + 112 + 28},
    };
    for (const Place& place : vectorW)
    {
        auto a = makeCar();
        auto b = copyCar(*a);
        putFloat(*b, place.offset, 123.0f);
        EXPECT_TRUE(*a == *b) << place.what;
        putFloat(*b, place.offset - 4, getFloat(*b, place.offset - 4) + 1.0f); // z counts
        EXPECT_FALSE(*a == *b) << place.what;
    }
}

TEST(RaceCarEquality, SignedZerosAreEqualAndIntegersCompareExactly)
{
    auto a = makeCar();
    auto b = copyCar(*a);
    const size_t angle = offsetof(RaceCar, m_steeringOutput) + 0;
    putFloat(*a, angle, 0.0f);
    putFloat(*b, angle, -0.0f);
    EXPECT_TRUE(*a == *b);

    // A word compared as an integer may hold any bit pattern, a NaN's too.
    const size_t variant = offsetof(RaceCar, m_steering) + 0;
    putWord(*a, variant, 0xFFFFFFFFu);
    putWord(*b, variant, 0xFFFFFFFFu);
    EXPECT_TRUE(*a == *b);
    putWord(*b, variant, 0xFFFFFFFEu);
    EXPECT_FALSE(*a == *b);

    auto c = makeCar();
    auto d = copyCar(*c);
    putWord(*d, offsetof(RaceCar, m_drivetrainOutput) + 44, 5); // gear
    EXPECT_FALSE(*c == *d);
}

TEST(RaceCarEquality, CurvesCompareTheirHeadersAndPoints)
{
    // The steering curve at 84: a header float, then a point.
    const size_t curve = offsetof(RaceCar, m_steering) + 84;
    const size_t offsets[] = {curve + 4, curve + 16 + 4 * 3, curve + 48 + 4 * 7};
    for (size_t offset : offsets)
    {
        auto a = makeCar();
        auto b = copyCar(*a);
        putFloat(*b, offset, getFloat(*b, offset) + 0.25f);
        EXPECT_FALSE(*a == *b) << offset - curve;
    }
}

TEST(StateEquality, SubRecordOperators)
{
    BoostSetup boost{};
    BoostSetup boostCopy = boost;
    EXPECT_TRUE(boost == boostCopy);
    boostCopy.maxBoost = kNaN;
    EXPECT_FALSE(boostCopy == boostCopy);

    ClutchSetup clutch{};
    ClutchSetup clutchCopy = clutch;
    EXPECT_TRUE(clutch == clutchCopy);
    clutchCopy.rateGain = 2.0f;
    EXPECT_FALSE(clutch == clutchCopy);

    DriftAssistState state{};
    DriftAssistState stateCopy = state;
    stateCopy.assistStrength = 3.0f; // past the compared 80 bytes
    EXPECT_TRUE(state == stateCopy);
    stateCopy.technique = DriftTechnique_Flick;
    EXPECT_FALSE(state == stateCopy);
    stateCopy = state;
    stateCopy.hardBrakeTime = kNaN;
    EXPECT_FALSE(stateCopy == stateCopy);
}

TEST(StateEquality, TableDrivenListsOfThePlacedRecords)
{
    // Two-record check of the list walker on the drivetrain's shared head: the nested 36-byte
    // sub-record's integer at 4 and its byte at 20 are compared exactly.
    uint8_t a[116] = {};
    uint8_t b[116] = {};
    EXPECT_TRUE(fieldsEqual(a, b, drivetrainSharedFields()));
    b[80 + 4] = 1;
    EXPECT_FALSE(fieldsEqual(a, b, drivetrainSharedFields()));
    b[80 + 4] = 0;
    b[80 + 20] = 1;
    EXPECT_FALSE(fieldsEqual(a, b, drivetrainSharedFields()));
    b[80 + 20] = 0;
    b[33] = 1; // left out
    EXPECT_TRUE(fieldsEqual(a, b, drivetrainSharedFields()));
}

} // namespace
} // namespace km
